// Which kind of file the library is handed: the one place that tells formats apart.
#pragma once

#include <string_view>

#include "rtl/Classes.h"

namespace ExifantCli {

enum class TFileFormat { ffUnknown, ffJPEG, ffPSD, ffTIFF };
using enum TFileFormat;

// Looks at the first bytes from the stream's position; the position is unchanged.
TFileFormat DetectFileFormat(rtl::TStream& Stream);
// "jpeg", "psd", "tiff" or "unknown".
std::string_view FileFormatName(TFileFormat Format);

}  // namespace ExifantCli
