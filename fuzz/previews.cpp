// Any bytes as a raw file whose embedded JPEGs the window shows: the walk over its directories,
// maker notes and header ends, and every JPEG it gives lies wholly in the bytes and begins with
// SOI.
#include <cstddef>
#include <cstdint>

#include "EmbeddedPreview.h"
#include "FuzzSupport.h"

using TesselFuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    Tessel::Exif::TUserMemoryStream Stream(Data, static_cast<int64_t>(Size));
    for (const Exifant::Core::TEmbeddedJPEG& J : Exifant::Core::EmbeddedJPEGs(Stream)) {
        Check(J.Offset >= 0 && J.Length >= 4 && J.Offset <= static_cast<int64_t>(Size) - J.Length, "within the file");
        Check(Data[J.Offset] == 0xFF && Data[J.Offset + 1] == 0xD8, "begins with SOI");
    }
    return 0;
}
