// The "xmp" member of the JSON objects exifant-cli prints.
#pragma once

#include <string_view>

#include "JsonWriter.h"
#include "Tessel.Exif.XMPUtils.h"

namespace ExifantCli {

// "xmp": {"about", "schemas": [{"uri", "prefix", "properties": [...]}]}, or "xmp": {"error"} when
// lazy data of the packet does not parse. Nothing for an empty packet.
void WriteXMPPacket(TJsonWriter& Writer, Tessel::Exif::TXMPPacket& Packet);
// "xmp": {"error": Message}.
void WriteXMPError(TJsonWriter& Writer, std::string_view Message);

}  // namespace ExifantCli
