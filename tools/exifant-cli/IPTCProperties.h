// The typed IPTC properties of a container as one JSON object.
#pragma once

#include <string_view>
#include <vector>

#include "JsonWriter.h"
#include "Tessel.Exif.IPTC.h"

namespace ExifantCli {

// Every typed property that has a value, by its name: texts as strings, lists as arrays, numbers
// as numbers, priorities as their IPTC digit (1 highest .. 8 lowest, 9 user-defined, 0 reserved),
// ActionAdvised as its number, dates as "YYYY-MM-DD", date-times as ISO 8601 with the zone offset
// stored with them. The names Photoshop uses for the same data sets are left out.
void WriteIPTCProperties(TJsonWriter& Writer, Tessel::Exif::TIPTCData& Data);

// Sets the text property of that name (as WriteIPTCProperties names it) unless it has the value
// already; an empty value removes its data sets. False, with nothing changed, for a name that is no
// text property.
bool SetIPTCText(Tessel::Exif::TIPTCData& Data, std::string_view Name, std::string_view Value);
// The names of the text properties, in the order of their data sets.
std::vector<std::string_view> IPTCTextNames();

}  // namespace ExifantCli
