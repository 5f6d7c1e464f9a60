/*
 * Decides which files count as photos and expands folders into the photos below them.
 * ExpandFolders asks IsPhoto for each file it finds. IsPhoto asks ReadableFormat, which opens the
 * file and lets the library detect its format.
 */
#include "DropFiles.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "Tessel.Exif.Formats.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

namespace Exifant::Core {

namespace fs = std::filesystem;

std::string ReadableFormat(const std::string& FileName)
{
    // The error_code overloads report a missing or unreadable path as false instead of throwing.
    std::error_code Error;
    if (!fs::is_regular_file(FileName, Error)) return "unknown";
    try {
        // Opened as the library opens it for reading: a file another program holds locked fails
        // here as it would there.
        rtl::TFileStream Stream(FileName, rtl::fmOpenRead | rtl::fmShareDenyWrite);
        return Tessel::Exif::DetectGraphicFormat(Stream).Name();
    } catch (const std::exception&) {
        return "unknown";
    }
}

bool IsPhoto(const std::string& FileName)
{
    const std::string Format = ReadableFormat(FileName);
    return Format != "unknown" && Format != "xmp";
}

std::vector<std::string> ExpandFolders(const std::vector<std::string>& Names)
{
    std::vector<std::string> Result;
    for (const std::string& Name : Names) {
        std::error_code Error;
        // A name that is not a folder, even one that does not exist, is passed through unchanged.
        if (!fs::is_directory(Name, Error)) {
            Result.push_back(Name);
            continue;
        }
        std::vector<std::string> Found;
        fs::recursive_directory_iterator It(Name, fs::directory_options::skip_permission_denied, Error);
        // One Error serves both the iterator and the file check, so a failure in either ends this
        // folder's walk; what was found so far is kept.
        for (; !Error && It != fs::recursive_directory_iterator(); It.increment(Error))
            if (It->is_regular_file(Error) && IsPhoto(It->path().string())) Found.push_back(It->path().string());
        // Each folder is sorted on its own and inserted where it was named, so the order of the
        // given names is kept.
        std::ranges::sort(Found, [](const std::string& A, const std::string& B) { return rtl::CompareText(A, B) < 0; });
        Result.insert(Result.end(), Found.begin(), Found.end());
    }
    return Result;
}

}  // namespace Exifant::Core
