// Renaming files after their capture time: the name a date-time pattern gives a file, the check of
// a name typed by the user, and renames that never replace a file.
#pragma once

#include <string>
#include <string_view>

#include "Edition.h"
#include "Tessel.Exif.h"
#include "rtl/DateUtils.h"

namespace Exifant::Core {

// The pattern the program starts with.
inline constexpr std::string_view DefaultNamePattern = "yyyymmdd_hhnnss_@";
// The reduced edition's, which always keeps the whole old name after it.
inline constexpr std::string_view ReducedNamePattern = "yyyymmdd_hhnnss_";
inline constexpr std::string_view NamePattern(TEdition Edition)
{
    return Edition == TEdition::Exifette ? ReducedNamePattern : DefaultNamePattern;
}

// A rename that was refused or failed; the message is the one the user sees.
class ERenameError : public rtl::EOSError {
public:
    using EOSError::EOSError;
};

// The new name of the file FileName (without folder) taken at Time: Pattern formatted as a date
// and time pattern with Settings, the first "@" standing for FileName up to its first "." (copied
// as it is, whatever letters or quotes it holds), followed by the rest of FileName from that "."
// on. A name without "." has no extension to keep.
std::string BuildFileName(std::string_view Pattern, std::string_view FileName, rtl::TDateTime Time,
                          const rtl::TFormatSettings& Settings = rtl::FormatSettings());
// The reduced edition's name: Pattern formatted as a date and time pattern, then the whole of
// FileName, extension included; an "@" is no placeholder there.
std::string PrefixedFileName(std::string_view Pattern, std::string_view FileName, rtl::TDateTime Time,
                             const rtl::TFormatSettings& Settings = rtl::FormatSettings());

// A name a file can be given in its folder: not empty, not "." or "..", no "/" and no NUL.
bool IsValidFileName(std::string_view Name);
// "<Name> ist kein gültiger Dateiname!"
std::string InvalidFileNameMessage(std::string_view Name);

// The folder part of Path with its closing "/" ("" for a bare name), and the name after it.
std::string ExtractFilePath(std::string_view Path);
std::string ExtractFileName(std::string_view Path);

// Path's folder followed by NewName. ERenameError with InvalidFileNameMessage when NewName is not
// a valid file name, so that it cannot lead out of the folder.
std::string RenamedPath(std::string_view Path, std::string_view NewName);

// "Umbenennen von <OldPath> scheiterte mit Fehler: <ErrorCode>"
std::string RenameFailedMessage(std::string_view OldPath, int ErrorCode);

// Renames OldPath to NewPath unless NewPath exists; the same path twice is no change. ERenameError
// with RenameFailedMessage and the system's error code otherwise, both names left as they were.
void RenameFile(const std::string& OldPath, const std::string& NewPath);

// When the picture was taken: DateTimeOriginal, else DateTime; missing when both are.
Tessel::Exif::TDateTimeTagValue CaptureTime(Tessel::Exif::TCustomExifData& Data);

// The path the file at Path gets when it is named after Time by Pattern (BuildFileName, in the
// same folder). ERenameError when the pattern makes no valid file name.
std::string PathByTime(std::string_view Path, std::string_view Pattern, rtl::TDateTime Time,
                       const rtl::TFormatSettings& Settings = rtl::FormatSettings(),
                       TEdition Edition = TEdition::Exifant);

// Renames the file at Path after Time by Pattern (PathByTime, RenameFile); returns its new path.
std::string RenameByTime(const std::string& Path, std::string_view Pattern, rtl::TDateTime Time,
                         const rtl::TFormatSettings& Settings = rtl::FormatSettings(),
                         TEdition Edition = TEdition::Exifant);

}  // namespace Exifant::Core
