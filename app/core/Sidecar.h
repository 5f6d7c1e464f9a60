// Raw files whose owners keep them untouched and put their edits into an XMP sidecar beside them.
#pragma once

#include <string>

#include "Tessel.Exif.h"

namespace Exifant::Core {

// A raw camera file (TIFF-based raw, RAF, CR3): one whose edits may go into a sidecar instead.
bool IsRawFile(const std::string& FileName);

// NAME.xmp beside NAME.EXT.
std::string SidecarName(const std::string& FileName);

// Writes the values of Data (as their XMP properties) into the sidecar of FileName, made when
// missing; the other properties the sidecar holds stay. The raw file is not touched. File errors
// as the library raises them; a failed write leaves the sidecar as it was (one just made, empty).
void SaveIntoSidecar(Tessel::Exif::TExifData& Data, const std::string& FileName);

}  // namespace Exifant::Core
