// Which kind of file the library is handed: the library's own detection, so that the commands
// and the containers never disagree about a file.
#pragma once

#include "Tessel.Exif.Formats.h"

namespace ExifantCli {

using TFileFormat = Tessel::Exif::TDetectedGraphic;

// Looks at the first bytes from the stream's position; the position is unchanged.
TFileFormat DetectFileFormat(rtl::TStream& Stream);

}  // namespace ExifantCli
