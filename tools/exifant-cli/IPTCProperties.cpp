#include "IPTCProperties.h"

#include <cstdlib>

#include "JsonValues.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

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
    WriteValue(Writer, "ModelVersion", Data.ModelVersion());
    WriteValue(Writer, "Destination", Data.Destination());
    WriteValue(Writer, "FileFormat", Data.FileFormat());
    WriteValue(Writer, "FileFormatVersion", Data.FileFormatVersion());
    WriteValue(Writer, "ServiceIdentifier", Data.ServiceIdentifier());
    WriteValue(Writer, "EnvelopeNumberString", Data.EnvelopeNumberString());
    WriteValue(Writer, "ProductID", Data.ProductID());
    Priority(Writer, "EnvelopePriority", Data.EnvelopePriority());
    Date(Writer, "DateSent", Data.DateSent());
    WriteValue(Writer, "TimeSent", Data.TimeSent());
    DateTime(Writer, "DateTimeSent", Data.EnvelopeSection(), 70, 80);
    WriteValue(Writer, "UNOCode", Data.UNOCode());
    WriteValue(Writer, "ARMIdentifier", Data.ARMIdentifier());
    WriteValue(Writer, "ARMVersion", Data.ARMVersion());

    WriteValue(Writer, "RecordVersion", Data.RecordVersion());
    WriteValue(Writer, "ObjectTypeRef", Data.ObjectTypeRef());
    WriteValue(Writer, "ObjectAttributeRef", Data.ObjectAttributeRef());
    WriteValue(Writer, "ObjectName", Data.ObjectName());
    WriteValue(Writer, "EditStatus", Data.EditStatus());
    Priority(Writer, "Urgency", Data.Urgency());
    WriteValue(Writer, "SubjectRefs", Data.SubjectRefs());
    WriteValue(Writer, "CategoryCode", Data.CategoryCode());
    WriteValue(Writer, "SupplementaryCategories", Data.SupplementaryCategories());
    WriteValue(Writer, "FixtureIdentifier", Data.FixtureIdentifier());
    WriteValue(Writer, "Keywords", Data.Keywords());
    WriteValue(Writer, "ContentLocationCodes", Data.ContentLocationCodes());
    WriteValue(Writer, "ContentLocationNames", Data.ContentLocationNames());
    Date(Writer, "ReleaseDate", Data.ReleaseDate());
    Date(Writer, "ExpirationDate", Data.ExpirationDate());
    WriteValue(Writer, "SpecialInstructions", Data.SpecialInstructions());
    if (const auto Action = Data.ActionAdvised(); Action != iaTagMissing)
        Writer.NumberField("ActionAdvised", static_cast<int>(Action));
    Date(Writer, "DateCreated", Data.DateCreated());
    DateTime(Writer, "DateTimeCreated", Data.ApplicationSection(), 55, 60);
    Date(Writer, "DigitalCreationDate", Data.DigitalCreationDate());
    WriteValue(Writer, "OriginatingProgram", Data.OriginatingProgram());
    WriteValue(Writer, "ProgramVersion", Data.ProgramVersion());
    WriteValue(Writer, "ObjectCycleCode", Data.ObjectCycleCode());
    WriteValue(Writer, "Bylines", Data.Bylines());
    WriteValue(Writer, "BylineTitles", Data.BylineTitles());
    WriteValue(Writer, "City", Data.City());
    WriteValue(Writer, "SubLocation", Data.SubLocation());
    WriteValue(Writer, "ProvinceOrState", Data.ProvinceOrState());
    WriteValue(Writer, "CountryCode", Data.CountryCode());
    WriteValue(Writer, "CountryName", Data.CountryName());
    WriteValue(Writer, "OriginalTransmissionRef", Data.OriginalTransmissionRef());
    WriteValue(Writer, "Headline", Data.Headline());
    WriteValue(Writer, "Credit", Data.Credit());
    WriteValue(Writer, "Source", Data.Source());
    WriteValue(Writer, "CopyrightNotice", Data.CopyrightNotice());
    WriteValue(Writer, "Contacts", Data.Contacts());
    WriteValue(Writer, "CaptionOrAbstract", Data.CaptionOrAbstract());
    WriteValue(Writer, "WritersOrEditors", Data.WritersOrEditors());
    WriteValue(Writer, "ImageTypeCode", Data.ImageTypeCode());
    WriteValue(Writer, "LanguageIdentifier", Data.LanguageIdentifier());
    WriteValue(Writer, "AudioTypeCode", Data.AudioTypeCode());
    Writer.EndObject();
}

}  // namespace ExifantCli
