// Photoshop fixtures: a small grayscale PSD file as bytes.
#pragma once

#include <string>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestBytes.h"

// Header, the resource section with the blocks, then LayersSection as it is (by default an empty
// section: a zero length).
inline std::string PSDFile(const std::vector<Tessel::Exif::IAdobeResBlockPtr>& Resources,
                           const std::string& LayersSection = Bin({0, 0, 0, 0}))
{
    Tessel::Exif::TPSDHeaderInfo Header;
    Header.Channels = 1;
    Header.Depth = 8;
    Header.ColorMode = Tessel::Exif::cmGrayscale;
    rtl::TMemoryStream S;
    Tessel::Exif::WritePSDHeader(S, Header);
    Tessel::Exif::WritePSDResourceSection(S, Resources);
    S.WriteBuffer(LayersSection.data(), static_cast<int64_t>(LayersSection.size()));
    return BytesOf(S);
}
