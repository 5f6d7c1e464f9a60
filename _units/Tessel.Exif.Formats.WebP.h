#pragma once
// WebP: a RIFF file of chunks. EXIF and XMP live in chunks of their own, which only the extended
// layout (a VP8X chunk first) may carry; a simple file of one VP8 or VP8L chunk is turned into
// that layout when metadata is added to it.

#include <memory>

#include "Tessel.Exif.Formats.h"

namespace Tessel::Exif {

// Whether the stream opens with "RIFF", a size and "WEBP"; the position is left where it was.
bool HasWebPHeader(TStream& Stream);

std::unique_ptr<IGraphicFormat> NewWebPFormat();

}  // namespace Tessel::Exif
