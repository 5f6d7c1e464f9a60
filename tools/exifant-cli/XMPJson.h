// The "xmp" member of the JSON objects exifant-cli prints.
#pragma once

#include <string_view>

#include "JsonWriter.h"
#include "Tessel.Exif.XMPUtils.h"

namespace ExifantCli {

// The value of an "xmp" member: {"about", "schemas": [{"uri", "prefix", "properties": [...]}]}, or
// {"error"} when lazy data of the packet does not parse.
void WriteXMPPacket(TJsonWriter& Writer, Tessel::Exif::TXMPPacket& Packet);
// {"error": Message}.
void WriteXMPError(TJsonWriter& Writer, std::string_view Message);

}  // namespace ExifantCli
