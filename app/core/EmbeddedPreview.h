// The pictures a raw file carries beside its sensor data: cameras store one or more finished JPEGs
// (a thumbnail, a screen-sized preview, often a full-sized one) that a viewer can show without
// developing the raw data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Classes.h"

namespace Exifant::Core {

// Where an embedded JPEG lies in its file.
struct TEmbeddedJPEG {
    int64_t Offset = 0;
    int64_t Length = 0;
    bool operator==(const TEmbeddedJPEG&) const = default;
};

// Every embedded JPEG of a TIFF-based raw file (IFD0 and the chain after it, SubIFDs and the Exif
// IFD: JPEGInterchangeFormat, single JPEG strips, Panasonic's JpgFromRaw; Nikon's PreviewIFD and
// Olympus' preview in the maker note) and of a Fujifilm RAF (the JPEG its header points at).
// Only candidates that lie wholly in the stream and begin as a JPEG that a common decoder reads
// (baseline or progressive frame; not the lossless JPEG of raw sensor data) are given. None for
// anything else. Malformed structure ends the search where it is; nothing raises.
std::vector<TEmbeddedJPEG> EmbeddedJPEGs(rtl::TStream& Stream);

// The largest of them; none when there is none.
std::optional<TEmbeddedJPEG> LargestEmbeddedJPEG(rtl::TStream& Stream);

// The bytes of the largest embedded JPEG of the file; empty when there is none or the file cannot
// be read.
std::vector<uint8_t> LargestEmbeddedJPEGBytes(const std::string& FileName);

}  // namespace Exifant::Core
