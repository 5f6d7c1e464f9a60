#pragma once
// XMP sidecar files: a packet alone in a file, beside the photo it describes.

#include <memory>

#include "Tessel.Exif.Formats.h"

namespace Tessel::Exif {

// A packet's opening ("<?xpacket", "<x:xmpmeta", or an XML declaration before one) after an
// optional byte-order mark and white space; the position is unchanged.
bool HasXMPSidecarHeader(TStream& Stream);
std::unique_ptr<IGraphicFormat> NewXMPSidecarFormat();
// The content of a sidecar that holds no properties yet.
std::string EmptyXMPSidecar();

}  // namespace Tessel::Exif
