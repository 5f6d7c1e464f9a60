// JPEG fixtures: segments as bytes.
#pragma once

#include <string>
#include <string_view>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestBytes.h"

// Marker, length field and data.
inline std::string JPEGSegment(int Marker, std::string_view Data)
{
    rtl::TMemoryStream S;
    Tessel::Exif::WriteJPEGSegment(S, static_cast<Tessel::Exif::TJPEGMarker>(Marker), Data.data(),
                                   static_cast<int64_t>(Data.size()));
    return BytesOf(S);
}
