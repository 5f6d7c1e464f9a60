#include "IPTCProperties.h"

#include <cstdlib>

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

void Text(TJsonWriter& Writer, std::string_view Name, const std::string& Value)
{
    if (!Value.empty()) Writer.StringField(Name, Value);
}

void Number(TJsonWriter& Writer, std::string_view Name, TWordTagValue Value)
{
    if (!Value.MissingOrInvalid()) Writer.NumberField(Name, Value.Value());
}

void List(TJsonWriter& Writer, std::string_view Name, const TStringDynArray& Values)
{
    if (Values.empty()) return;
    Writer.Key(Name);
    Writer.BeginArray();
    for (const std::string& Value : Values) Writer.String(Value);
    Writer.EndArray();
}

void Priority(TJsonWriter& Writer, std::string_view Name, TIPTCPriority Value)
{
    if (Value != ipTagMissing) Writer.NumberField(Name, PriorityChars[static_cast<size_t>(Value)] - '0');
}

std::string DateText(TDateTime Value)
{
    int Year, Month, Day;
    DecodeDate(Value, Year, Month, Day);
    return Format("%.4d-%.2d-%.2d", Year, Month, Day);
}

void Date(TJsonWriter& Writer, std::string_view Name, TDateTimeTagValue Value)
{
    if (!Value.MissingOrInvalid()) Writer.StringField(Name, DateText(Value));
}

// The date and time of two data sets with the offset of the time text when it has one: the date
// alone when there is no valid time, the time alone when there is no valid date.
void DateTime(TJsonWriter& Writer, std::string_view Name, TIPTCSection& Section, TIPTCTagID DateID, TIPTCTagID TimeID)
{
    const TDateTimeTagValue Value = Section.GetDateTimeValue(DateID, TimeID, false);
    if (Value.MissingOrInvalid()) return;
    const std::optional<TIPTCTimeValue> Time = Section.GetTimeValue(TimeID);
    if (!Time) {
        Writer.StringField(Name, DateText(Value));
        return;
    }
    int Hour, Min, Sec, MSec;
    DecodeTime(Time->Time, Hour, Min, Sec, MSec);
    std::string Text = Format("%.2d:%.2d:%.2d", Hour, Min, Sec);
    if (const std::optional<int> Offset = Time->UtcOffsetMinutes)
        Text += Format("%s%.2d:%.2d", PlusOrMinus[*Offset >= 0 ? 1 : 0], std::abs(*Offset) / 60, std::abs(*Offset) % 60);
    const TDateTimeTagValue Day = Section.GetDateValue(DateID);
    Writer.StringField(Name, Day.MissingOrInvalid() ? Text : DateText(Day) + "T" + Text);
}

}  // namespace

void WriteIPTCProperties(TJsonWriter& Writer, TIPTCData& Data)
{
    Writer.BeginObject();
    Number(Writer, "ModelVersion", Data.ModelVersion());
    Text(Writer, "Destination", Data.Destination());
    Number(Writer, "FileFormat", Data.FileFormat());
    Number(Writer, "FileFormatVersion", Data.FileFormatVersion());
    Text(Writer, "ServiceIdentifier", Data.ServiceIdentifier());
    Text(Writer, "EnvelopeNumberString", Data.EnvelopeNumberString());
    Text(Writer, "ProductID", Data.ProductID());
    Priority(Writer, "EnvelopePriority", Data.EnvelopePriority());
    Date(Writer, "DateSent", Data.DateSent());
    Text(Writer, "TimeSent", Data.TimeSent());
    DateTime(Writer, "DateTimeSent", Data.EnvelopeSection(), 70, 80);
    Text(Writer, "UNOCode", Data.UNOCode());
    Number(Writer, "ARMIdentifier", Data.ARMIdentifier());
    Number(Writer, "ARMVersion", Data.ARMVersion());

    Number(Writer, "RecordVersion", Data.RecordVersion());
    Text(Writer, "ObjectTypeRef", Data.ObjectTypeRef());
    Text(Writer, "ObjectAttributeRef", Data.ObjectAttributeRef());
    Text(Writer, "ObjectName", Data.ObjectName());
    Text(Writer, "EditStatus", Data.EditStatus());
    Priority(Writer, "Urgency", Data.Urgency());
    List(Writer, "SubjectRefs", Data.SubjectRefs());
    Text(Writer, "CategoryCode", Data.CategoryCode());
    List(Writer, "SupplementaryCategories", Data.SupplementaryCategories());
    Text(Writer, "FixtureIdentifier", Data.FixtureIdentifier());
    List(Writer, "Keywords", Data.Keywords());
    List(Writer, "ContentLocationCodes", Data.ContentLocationCodes());
    List(Writer, "ContentLocationNames", Data.ContentLocationNames());
    Date(Writer, "ReleaseDate", Data.ReleaseDate());
    Date(Writer, "ExpirationDate", Data.ExpirationDate());
    Text(Writer, "SpecialInstructions", Data.SpecialInstructions());
    if (const auto Action = Data.ActionAdvised(); Action != iaTagMissing)
        Writer.NumberField("ActionAdvised", static_cast<int>(Action));
    Date(Writer, "DateCreated", Data.DateCreated());
    DateTime(Writer, "DateTimeCreated", Data.ApplicationSection(), 55, 60);
    Date(Writer, "DigitalCreationDate", Data.DigitalCreationDate());
    Text(Writer, "OriginatingProgram", Data.OriginatingProgram());
    Text(Writer, "ProgramVersion", Data.ProgramVersion());
    Text(Writer, "ObjectCycleCode", Data.ObjectCycleCode());
    List(Writer, "Bylines", Data.Bylines());
    List(Writer, "BylineTitles", Data.BylineTitles());
    Text(Writer, "City", Data.City());
    Text(Writer, "SubLocation", Data.SubLocation());
    Text(Writer, "ProvinceOrState", Data.ProvinceOrState());
    Text(Writer, "CountryCode", Data.CountryCode());
    Text(Writer, "CountryName", Data.CountryName());
    Text(Writer, "OriginalTransmissionRef", Data.OriginalTransmissionRef());
    Text(Writer, "Headline", Data.Headline());
    Text(Writer, "Credit", Data.Credit());
    Text(Writer, "Source", Data.Source());
    Text(Writer, "CopyrightNotice", Data.CopyrightNotice());
    List(Writer, "Contacts", Data.Contacts());
    Text(Writer, "CaptionOrAbstract", Data.CaptionOrAbstract());
    List(Writer, "WritersOrEditors", Data.WritersOrEditors());
    Text(Writer, "ImageTypeCode", Data.ImageTypeCode());
    Text(Writer, "LanguageIdentifier", Data.LanguageIdentifier());
    Text(Writer, "AudioTypeCode", Data.AudioTypeCode());
    Writer.EndObject();
}

}  // namespace ExifantCli
