// What a drop on the window or the command line hands the program: photos of every format the
// library reads, and folders of them.
#pragma once

#include <string>
#include <vector>

namespace Exifant::Core {

// The name of the format the library reads the file as ("jpeg", "heif", "tiff"...); "unknown"
// for anything else: a file of another kind, one that cannot be opened for reading (missing,
// locked by another program), and whatever is not a regular file (a folder, a pipe, a device),
// which is not opened at all.
std::string ReadableFormat(const std::string& FileName);

// A photo: a file the library reads that is more than an XMP sidecar.
bool IsPhoto(const std::string& FileName);

// The names with each folder replaced by the photos in it and its subfolders, in name order (as
// the list sorts names); files are given as they are, for the caller to judge. Folders reached
// through links are not entered, and those that cannot be read are passed over.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& Names);

}  // namespace Exifant::Core
