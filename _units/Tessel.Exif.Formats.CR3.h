#pragma once
// Canon's ISO-based raw files: the TIFF blocks of the camera's `uuid` box in `moov` (IFD0, the
// Exif IFD, the maker note and the GPS IFD, one block each) and the XMP `uuid` box. Read only.

#include <memory>

#include "Tessel.Exif.Formats.h"

namespace Tessel::Exif {

// Whether the stream begins with an `ftyp` box of brand "crx ". The position stays where it was.
bool HasCR3Header(TStream& Stream);
std::unique_ptr<IGraphicFormat> NewCR3Format();

}  // namespace Tessel::Exif
