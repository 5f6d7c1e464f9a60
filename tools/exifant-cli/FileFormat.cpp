/*
 * Forwards detection to the library's own graphic detection, adding nothing.
 */
#include "FileFormat.h"

namespace ExifantCli {

TFileFormat DetectFileFormat(rtl::TStream& Stream) { return Tessel::Exif::DetectGraphicFormat(Stream); }

}  // namespace ExifantCli
