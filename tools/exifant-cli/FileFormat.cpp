#include "FileFormat.h"

#include "Tessel.Exif.TiffUtils.h"

namespace ExifantCli {

TFileFormat DetectFileFormat(rtl::TStream& Stream)
{
    if (Tessel::Exif::HasPSDHeader(Stream)) return ffPSD;
    if (Tessel::Exif::HasTiffHeader(Stream)) return ffTIFF;
    if (Tessel::Exif::FindJPEGStart(Stream) >= 0) return ffJPEG;
    return ffUnknown;
}

std::string_view FileFormatName(TFileFormat Format)
{
    switch (Format) {
    case ffJPEG: return "jpeg";
    case ffPSD: return "psd";
    case ffTIFF: return "tiff";
    case ffUnknown: break;
    }
    return "unknown";
}

}  // namespace ExifantCli
