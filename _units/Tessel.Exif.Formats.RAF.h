#pragma once
// Fujifilm's raw files: a header of fixed fields that point to an embedded JPEG preview, which
// carries the EXIF (and any XMP) of the shot, to a directory of raw settings and to the raw data,
// which some models store as a TIFF structure. Read only.

#include <memory>
#include <optional>
#include <string>

#include "Tessel.Exif.Formats.h"

namespace Tessel::Exif {

// The fixed fields of the header. The parts are as the header gives them, unchecked.
struct TRAFHeader {
    struct TPart {
        uint32_t Offset = 0;
        uint32_t Length = 0;
    };
    std::string FormatVersion;     // "0100", "0201"...
    std::string CameraID;          // eight characters
    std::string CameraModel;
    std::string DirectoryVersion;  // of the raw settings directory
    TPart JPEG;
    TPart Directory;  // the raw settings directory
    TPart RawData;    // the raw picture data, a TIFF structure in some models
};

// Whether the stream opens with the signature of a Fujifilm raw file; the position is left where
// it was.
bool HasRAFHeader(TStream& Stream);

// The header from the stream's start; nothing when the stream is no such file or too short.
std::optional<TRAFHeader> ReadRAFHeader(TStream& Stream);

std::unique_ptr<IGraphicFormat> NewRAFFormat();

}  // namespace Tessel::Exif
