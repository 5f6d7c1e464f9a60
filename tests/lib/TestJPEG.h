// JPEG fixtures: segments as bytes.
#pragma once

#include <string>
#include <string_view>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestBytes.h"
#include "rtl/JPEGImage.h"

// Marker, length field and data.
inline std::string JPEGSegment(int Marker, std::string_view Data)
{
    rtl::TMemoryStream S;
    Tessel::Exif::WriteJPEGSegment(S, static_cast<Tessel::Exif::TJPEGMarker>(Marker), Data.data(),
                                   static_cast<int64_t>(Data.size()));
    return BytesOf(S);
}

// A JPEG of SOI, the segments given (with their markers and lengths) and EOI.
inline std::string JPEGFile(std::string_view Segments) { return Bin({0xFF, 0xD8}) + std::string(Segments) + Bin({0xFF, 0xD9}); }

// An EXIF APP1 segment holding the TIFF structure Tiff.
inline std::string ExifSegment(std::string_view Tiff) { return JPEGSegment(0xE1, Bin({'E', 'x', 'i', 'f', 0, 0}) + std::string(Tiff)); }

// A white picture encoded by the codec, e.g. for a thumbnail.
inline std::string JPEGPicture(int Width, int Height)
{
    rtl::TJPEGImage Image;
    Image.Assign(rtl::TBitmap(Width, Height, rtl::clWhite));
    rtl::TMemoryStream S;
    Image.SaveToStream(S);
    return BytesOf(S);
}

// A picture of the codec with Segments right after its JFIF segment, as cameras place theirs.
inline std::string JPEGWith(const std::string& Segments, int Width = 16, int Height = 8)
{
    const std::string Picture = JPEGPicture(Width, Height);
    constexpr size_t JFIFEnd = 2 + 18;  // SOI and the codec's JFIF segment
    return Picture.substr(0, JFIFEnd) + Segments + Picture.substr(JFIFEnd);
}
