#pragma once
// JPEG XL: a bare codestream (FF 0A) or a container of boxes, in which EXIF and XMP live in
// "Exif" and "xml " boxes, either plain or brotli-compressed inside a "brob" box. Writing puts
// plain boxes; a bare codestream is wrapped into a container for them.

#include <memory>

#include "Tessel.Exif.Formats.h"

namespace Tessel::Exif {

// Whether the stream opens with the container's signature box or a bare codestream's marker; the
// position is left where it was.
bool HasJXLHeader(TStream& Stream);

std::unique_ptr<IGraphicFormat> NewJXLFormat();

}  // namespace Tessel::Exif
