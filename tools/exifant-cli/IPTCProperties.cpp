/*
 * Lists the IPTC properties as JSON and sets the text ones by name, both driven by one table. Each
 * Properties entry names a property and a writer function; the template writers call a TIPTCData
 * getter and write a field, most of them skipping missing values. Text entries also carry the
 * getter and setter that SetIPTCText looks up by name and IPTCTextNames lists. Adding an IPTC_TEXT
 * entry therefore makes a property both shown and settable, while entries of any other kind are
 * only shown.
 */
#include "IPTCProperties.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "JsonValues.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

using TWrite = void (*)(TJsonWriter& Writer, TIPTCData& Data, std::string_view Name);

// One row of the table: Write is set in every entry, GetText and SetText only in IPTC_TEXT
// entries, and a null SetText makes SetIPTCText refuse the name.
struct TIPTCProperty {
    std::string_view Name;
    TWrite Write;
    // A text property's getter and setter; "" removes its data sets.
    std::string (TIPTCData::*GetText)() = nullptr;
    void (TIPTCData::*SetText)(std::string_view Value) = nullptr;
};

// Writes whatever the getter returns and leaves the JSON form to the WriteValue that matches the
// getter's return type.
template <auto Getter>
void Value(TJsonWriter& Writer, TIPTCData& Data, std::string_view Name)
{
    WriteValue(Writer, Name, (Data.*Getter)());
}

template <auto Getter>
void Priority(TJsonWriter& Writer, TIPTCData& Data, std::string_view Name)
{
    // A missing priority writes no field; otherwise the priority's character in PriorityChars
    // becomes a number by subtracting '0'.
    if (const TIPTCPriority Value = (Data.*Getter)(); Value != ipTagMissing)
        Writer.NumberField(Name, PriorityChars[static_cast<size_t>(Value)] - '0');
}

std::string DateText(TDateTime Value)
{
    int Year, Month, Day;
    DecodeDate(Value, Year, Month, Day);
    // Zero-padded date: year 987, month 3 and day 5 give "0987-03-05".
    return Format("%.4d-%.2d-%.2d", Year, Month, Day);
}

template <auto Getter>
void Date(TJsonWriter& Writer, TIPTCData& Data, std::string_view Name)
{
    // Only a date that is present and valid gets a field.
    if (const TDateTimeTagValue Value = (Data.*Getter)(); !Value.MissingOrInvalid()) Writer.StringField(Name, DateText(Value));
}

// The date and time of two data sets with the offset of the time text when it has one: the date
// alone when there is no valid time, the time alone when there is no valid date.
template <auto SectionGetter, TIPTCTagID DateID, TIPTCTagID TimeID>
void DateTime(TJsonWriter& Writer, TIPTCData& Data, std::string_view Name)
{
    TIPTCSection& Section = (Data.*SectionGetter)();
    const TDateTimeTagValue Value = Section.GetDateTimeValue(DateID, TimeID, false);
    // When the combined value is missing or invalid, no field is written.
    if (Value.MissingOrInvalid()) return;
    const std::optional<TIPTCTimeValue> Time = Section.GetTimeValue(TimeID);
    // Without a time the field holds the date alone.
    if (!Time) {
        Writer.StringField(Name, DateText(Value));
        return;
    }
    int Hour, Min, Sec, MSec;
    DecodeTime(Time->Time, Hour, Min, Sec, MSec);
    std::string Text = Format("%.2d:%.2d:%.2d", Hour, Min, Sec);
    // The sign is taken from PlusOrMinus and the magnitude is split into hours and minutes: -90
    // takes index 0 and appends "01:30".
    if (const std::optional<int> Offset = Time->UtcOffsetMinutes)
        Text += Format("%s%.2d:%.2d", PlusOrMinus[*Offset >= 0 ? 1 : 0], std::abs(*Offset) / 60, std::abs(*Offset) % 60);
    const TDateTimeTagValue Day = Section.GetDateValue(DateID);
    // A time whose date is missing or invalid is written alone; otherwise the two are joined as
    // date, "T", time.
    Writer.StringField(Name, Day.MissingOrInvalid() ? Text : DateText(Day) + "T" + Text);
}

void ActionAdvised(TJsonWriter& Writer, TIPTCData& Data, std::string_view Name)
{
    // The advised action is written as the enum's integer value and is left out when missing.
    if (const auto Action = Data.ActionAdvised(); Action != iaTagMissing) Writer.NumberField(Name, static_cast<int>(Action));
}

// IPTC_TEXT also records the getter and its Set-prefixed setter, so City pairs City() with
// SetCity(); the other macros give a writer only.
#define IPTC_VALUE(Name) {#Name, &Value<&TIPTCData::Name>}
#define IPTC_TEXT(Name) {#Name, &Value<&TIPTCData::Name>, &TIPTCData::Name, &TIPTCData::Set##Name}
#define IPTC_PRIORITY(Name) {#Name, &Priority<&TIPTCData::Name>}
#define IPTC_DATE(Name) {#Name, &Date<&TIPTCData::Name>}

// In the order of the data sets; the names Photoshop uses for the same data sets are left out.
constexpr TIPTCProperty Properties[] = {
    IPTC_VALUE(ModelVersion),
    IPTC_TEXT(Destination),
    IPTC_VALUE(FileFormat),
    IPTC_VALUE(FileFormatVersion),
    IPTC_TEXT(ServiceIdentifier),
    IPTC_TEXT(EnvelopeNumberString),
    IPTC_TEXT(ProductID),
    IPTC_PRIORITY(EnvelopePriority),
    IPTC_DATE(DateSent),
    IPTC_TEXT(TimeSent),
    {"DateTimeSent", &DateTime<&TIPTCData::EnvelopeSection, 70, 80>},
    IPTC_TEXT(UNOCode),
    IPTC_VALUE(ARMIdentifier),
    IPTC_VALUE(ARMVersion),

    IPTC_VALUE(RecordVersion),
    IPTC_TEXT(ObjectTypeRef),
    IPTC_TEXT(ObjectAttributeRef),
    IPTC_TEXT(ObjectName),
    IPTC_TEXT(EditStatus),
    IPTC_PRIORITY(Urgency),
    IPTC_VALUE(SubjectRefs),
    IPTC_TEXT(CategoryCode),
    IPTC_VALUE(SupplementaryCategories),
    IPTC_TEXT(FixtureIdentifier),
    IPTC_VALUE(Keywords),
    IPTC_VALUE(ContentLocationCodes),
    IPTC_VALUE(ContentLocationNames),
    IPTC_DATE(ReleaseDate),
    IPTC_DATE(ExpirationDate),
    IPTC_TEXT(SpecialInstructions),
    {"ActionAdvised", &ActionAdvised},
    IPTC_DATE(DateCreated),
    {"DateTimeCreated", &DateTime<&TIPTCData::ApplicationSection, 55, 60>},
    IPTC_DATE(DigitalCreationDate),
    IPTC_TEXT(OriginatingProgram),
    IPTC_TEXT(ProgramVersion),
    IPTC_TEXT(ObjectCycleCode),
    IPTC_VALUE(Bylines),
    IPTC_VALUE(BylineTitles),
    IPTC_TEXT(City),
    IPTC_TEXT(SubLocation),
    IPTC_TEXT(ProvinceOrState),
    IPTC_TEXT(CountryCode),
    IPTC_TEXT(CountryName),
    IPTC_TEXT(OriginalTransmissionRef),
    IPTC_TEXT(Headline),
    IPTC_TEXT(Credit),
    IPTC_TEXT(Source),
    IPTC_TEXT(CopyrightNotice),
    IPTC_VALUE(Contacts),
    IPTC_TEXT(CaptionOrAbstract),
    IPTC_VALUE(WritersOrEditors),
    IPTC_TEXT(ImageTypeCode),
    IPTC_TEXT(LanguageIdentifier),
    IPTC_TEXT(AudioTypeCode),
};

#undef IPTC_VALUE
#undef IPTC_TEXT
#undef IPTC_PRIORITY
#undef IPTC_DATE

}  // namespace

void WriteIPTCProperties(TJsonWriter& Writer, TIPTCData& Data)
{
    Writer.BeginObject();
    // Each property writes its own field in table order; whether a field appears is up to its
    // writer.
    for (const TIPTCProperty& Property : Properties) Property.Write(Writer, Data, Property.Name);
    Writer.EndObject();
}

bool SetIPTCText(TIPTCData& Data, std::string_view Name, std::string_view Value)
{
    // Names are matched exactly; an unknown name, or one without a setter, returns false so the
    // caller can reject it.
    const auto It = std::ranges::find(Properties, Name, &TIPTCProperty::Name);
    if (It == std::end(Properties) || !It->SetText) return false;
    // The setter runs only when the text differs, so setting the current value leaves the data
    // untouched.
    if ((Data.*It->GetText)() != Value) (Data.*It->SetText)(Value);
    return true;
}

std::vector<std::string_view> IPTCTextNames()
{
    // Same order as the table, holding only the entries that have a setter.
    std::vector<std::string_view> Names;
    for (const TIPTCProperty& Property : Properties)
        if (Property.SetText) Names.push_back(Property.Name);
    return Names;
}

}  // namespace ExifantCli
