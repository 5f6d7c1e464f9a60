#include "Sidecar.h"

#include <filesystem>

#include "DropFiles.h"
#include "Tessel.Exif.Formats.XMP.h"
#include "rtl/FileUtils.h"
#include "rtl/SysUtils.h"

namespace Exifant::Core {

namespace fs = std::filesystem;

bool IsRawFile(const std::string& FileName)
{
    const std::string Format = ReadableFormat(FileName);
    if (Format == "orf" || Format == "rw2" || Format == "raf" || Format == "cr3") return true;
    // Most raw files are TIFF inside; a TIFF picture keeps its own name.
    const std::string Extension = rtl::LowerCase(fs::path(FileName).extension().string());
    return Format == "tiff" && Extension != ".tif" && Extension != ".tiff";
}

std::string SidecarName(const std::string& FileName) { return fs::path(FileName).replace_extension(".xmp").string(); }

void SaveIntoSidecar(Tessel::Exif::TExifData& Data, const std::string& FileName)
{
    const std::string Name = SidecarName(FileName);
    std::error_code Error;
    if (!fs::exists(fs::symlink_status(Name, Error))) {
        rtl::TReplacementFile File(Name);
        const std::string Empty = Tessel::Exif::EmptyXMPSidecar();
        File.Stream().WriteBuffer(Empty.data(), static_cast<int64_t>(Empty.size()));
        File.Commit();
    }
    Tessel::Exif::TExifData Sidecar;
    Sidecar.LoadFromGraphic(Name);
    // The values the window edits become the sidecar's properties, written whether it held them or
    // not; the raw file's other values stay where they are.
    Sidecar.SetXMPWritePolicy(Tessel::Exif::xwAlwaysUpdate);
    Sidecar.SetImageDescription(Data.ImageDescription());
    Sidecar.SetComments(Data.Comments());
    Sidecar.SetDateTime(Data.DateTime());
    Sidecar.SetOrientation(Data.Orientation());
    Sidecar.SetGPSLatitude(&Data.GPSLatitude());
    Sidecar.SetGPSLongitude(&Data.GPSLongitude());
    Sidecar.SetGPSAltitudeRef(Data.GPSAltitudeRef());
    Sidecar.SetGPSAltitude(Data.GPSAltitude());
    Sidecar.SaveToGraphic(Name);
}

}  // namespace Exifant::Core
