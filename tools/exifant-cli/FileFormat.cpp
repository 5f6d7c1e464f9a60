#include "FileFormat.h"

#include "Tessel.Exif.BaseUtils.h"

namespace ExifantCli {

namespace {

// The byte-order mark and 42 of a TIFF header, in either order.
bool HasTiffSignature(rtl::TStream& Stream)
{
    static constexpr uint8_t Intel[4] = {'I', 'I', 42, 0};
    static constexpr uint8_t Motorola[4] = {'M', 'M', 0, 42};
    return Tessel::Exif::TryReadHeader(Stream, Intel, 4, true) || Tessel::Exif::TryReadHeader(Stream, Motorola, 4, true);
}

}  // namespace

TFileFormat DetectFileFormat(rtl::TStream& Stream)
{
    if (Tessel::Exif::HasJPEGHeader(Stream)) return ffJPEG;
    if (Tessel::Exif::HasPSDHeader(Stream)) return ffPSD;
    if (HasTiffSignature(Stream)) return ffTIFF;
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
