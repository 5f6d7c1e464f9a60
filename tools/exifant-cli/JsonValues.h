// How the typed metadata values go into JSON: each WriteValue writes "Name": value, and nothing for
// a missing value. Texts are strings, numbers and enumerations their stored numbers, fractions
// "N/D" as stored, date-times ISO 8601 local time (milliseconds only when there are any), lists
// arrays.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "JsonWriter.h"
#include "Tessel.Exif.h"

namespace ExifantCli {

void WriteValue(TJsonWriter& Writer, std::string_view Name, const std::string& Value);
void WriteValue(TJsonWriter& Writer, std::string_view Name, const std::vector<std::string>& Values);
void WriteValue(TJsonWriter& Writer, std::string_view Name, Tessel::Exif::TTiffLongWordFraction Value);
void WriteValue(TJsonWriter& Writer, std::string_view Name, Tessel::Exif::TTiffLongIntFraction Value);
void WriteValue(TJsonWriter& Writer, std::string_view Name, Tessel::Exif::TDateTimeTagValue Value);
// [X, Y]; the invalid point is missing.
void WriteValue(TJsonWriter& Writer, std::string_view Name, Tessel::Exif::TSmallPoint Value);

template <typename T>
void WriteValue(TJsonWriter& Writer, std::string_view Name, const Tessel::Exif::TIntegerTagValue<T>& Value)
{
    if (!Value.MissingOrInvalid()) Writer.NumberField(Name, Value.Value());
}

// The member standing for an absent tag (-1, or 0 of an unsigned enumeration) is missing.
template <typename TEnum>
    requires std::is_enum_v<TEnum>
void WriteValue(TJsonWriter& Writer, std::string_view Name, TEnum Value)
{
    using TUnderlying = std::underlying_type_t<TEnum>;
    const auto Number = static_cast<TUnderlying>(Value);
    if (std::is_signed_v<TUnderlying> ? Number == -1 : Number == 0) return;
    Writer.NumberField(Name, Number);
}

}  // namespace ExifantCli
