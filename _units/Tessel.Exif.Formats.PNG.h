#pragma once
// PNG files: EXIF in eXIf, XMP in an iTXt chunk, and the older text chunks that carry EXIF, XMP,
// IPTC or Photoshop resources as hex dumps ("Raw profile type ...").

#include <memory>

#include "Tessel.Exif.Formats.h"

namespace Tessel::Exif {

// The signature followed by the IHDR chunk's header; the position is unchanged.
bool HasPNGHeader(TStream& Stream);
std::unique_ptr<IGraphicFormat> NewPNGFormat();

}  // namespace Tessel::Exif
