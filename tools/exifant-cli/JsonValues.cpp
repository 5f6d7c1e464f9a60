/*
 * Writes each typed metadata value as one named JSON member through TJsonWriter, and writes
 * nothing at all when the value is empty or missing, so a caller can hand over every property and
 * only those present appear.
 */
#include "JsonValues.h"

#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

namespace ExifantCli {

using namespace Tessel::Exif;

void WriteValue(TJsonWriter& Writer, std::string_view Name, const std::string& Value)
{
    if (!Value.empty()) Writer.StringField(Name, Value);
}

void WriteValue(TJsonWriter& Writer, std::string_view Name, const std::vector<std::string>& Values)
{
    if (Values.empty()) return;
    Writer.Key(Name);
    Writer.BeginArray();
    for (const std::string& Value : Values) Writer.String(Value);
    Writer.EndArray();
}

void WriteValue(TJsonWriter& Writer, std::string_view Name, TTiffLongWordFraction Value)
{
    // The stored numerator and denominator are written as they are, not reduced: 10/20 stays
    // "10/20".
    if (!Value.MissingOrInvalid()) Writer.StringField(Name, UIntToStr(Value.Numerator) + "/" + UIntToStr(Value.Denominator));
}

void WriteValue(TJsonWriter& Writer, std::string_view Name, TTiffLongIntFraction Value)
{
    if (!Value.MissingOrInvalid()) Writer.StringField(Name, IntToStr(Value.Numerator) + "/" + IntToStr(Value.Denominator));
}

void WriteValue(TJsonWriter& Writer, std::string_view Name, TDateTimeTagValue Value)
{
    if (Value.MissingOrInvalid()) return;
    // A fraction is added only when the milliseconds are nonzero, so 12:30:05 exactly has none,
    // while 12:30:05.250 gets "." and GetExifSubSecsString of 250.
    std::string Text = FormatDateTime("yyyy'-'mm'-'dd'T'hh':'nn':'ss", Value);
    if (const int MSecs = MilliSecondOf(Value); MSecs != 0) Text += "." + GetExifSubSecsString(MSecs);
    Writer.StringField(Name, Text);
}

void WriteValue(TJsonWriter& Writer, std::string_view Name, TSmallPoint Value)
{
    if (Value == InvalidSmallPoint) return;
    Writer.Key(Name);
    Writer.BeginArray();
    Writer.Number(Value.X);
    Writer.Number(Value.Y);
    Writer.EndArray();
}

}  // namespace ExifantCli
