/*
 * Computes file names from a capture time and renames files without replacing others. PathByTime
 * picks PrefixedFileName or BuildFileName by edition and validates the result through RenamedPath.
 * RenameByTime then passes both paths to RenameFile, which turns the library's OS error into an
 * ERenameError with a user message. CaptureTime chooses the tag the time comes from.
 */
#include "Renaming.h"

#include <cerrno>

#include "rtl/FileUtils.h"

namespace Exifant::Core {

using namespace Tessel::Exif;

std::string BuildFileName(std::string_view Pattern, std::string_view FileName, rtl::TDateTime Time,
                          const rtl::TFormatSettings& Settings)
{
    // The extension starts at the first ".". So "IMG.1.jpg" keeps ".1.jpg" and only "IMG" replaces
    // the "@", while ".hidden" gives an empty Base.
    const size_t Dot = FileName.find('.');
    const std::string_view Base = FileName.substr(0, Dot);
    const std::string_view Extension = Dot == std::string_view::npos ? std::string_view() : FileName.substr(Dot);
    // The pattern is formatted with a NUL in place of the "@": the formatting copies it like any
    // other character that is no pattern letter, and no name and no text of the settings holds
    // one. The name put in its place afterwards is never read as a pattern.
    std::string Format(Pattern);
    const size_t At = Format.find('@');
    // Only the first "@" becomes the placeholder; any later "@" goes through the formatting as it
    // stands.
    if (At != std::string::npos) Format[At] = '\0';
    std::string Result = rtl::FormatDateTime(Format, Time, Settings);
    if (At != std::string::npos) {
        // The first NUL in the result is the one the placeholder left.
        const size_t Mark = Result.find('\0');
        if (Mark != std::string::npos) Result.replace(Mark, 1, Base);
    }
    return Result.append(Extension);
}

std::string PrefixedFileName(std::string_view Pattern, std::string_view FileName, rtl::TDateTime Time,
                             const rtl::TFormatSettings& Settings)
{
    // Nothing in the pattern is replaced by the name; FileName is simply appended.
    return rtl::FormatDateTime(Pattern, Time, Settings).append(FileName);
}

bool IsValidFileName(std::string_view Name)
{
    return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string_view::npos &&
           Name.find('\0') == std::string_view::npos;
}

std::string InvalidFileNameMessage(std::string_view Name) { return std::string(Name) + " ist kein gültiger Dateiname!"; }

std::string ExtractFilePath(std::string_view Path)
{
    const size_t Slash = Path.rfind('/');
    // The closing "/" is kept, so appending a name gives a full path.
    return std::string(Slash == std::string_view::npos ? std::string_view() : Path.substr(0, Slash + 1));
}

std::string ExtractFileName(std::string_view Path)
{
    const size_t Slash = Path.rfind('/');
    return std::string(Slash == std::string_view::npos ? Path : Path.substr(Slash + 1));
}

std::string RenamedPath(std::string_view Path, std::string_view NewName)
{
    // Checked before joining, so a name holding "/" or ".." is refused rather than placed into
    // another folder.
    if (!IsValidFileName(NewName)) throw ERenameError(EINVAL, InvalidFileNameMessage(NewName));
    return ExtractFilePath(Path).append(NewName);
}

std::string RenameFailedMessage(std::string_view OldPath, int ErrorCode)
{
    return "Umbenennen von " + std::string(OldPath) + " scheiterte mit Fehler: " + std::to_string(ErrorCode);
}

void RenameFile(const std::string& OldPath, const std::string& NewPath)
{
    // A rename to the very same name would find its target taken.
    if (OldPath == NewPath) return;
    try {
        // Fails instead of overwriting when NewPath already exists.
        rtl::RenameFileNoReplace(OldPath, NewPath);
    } catch (const rtl::EOSError& E) {
        // The system's error code is kept both in the exception and in its message.
        throw ERenameError(E.ErrorCode(), RenameFailedMessage(OldPath, E.ErrorCode()));
    }
}

TDateTimeTagValue CaptureTime(TCustomExifData& Data)
{
    const TDateTimeTagValue Original = Data.DateTimeOriginal();
    // Falls back to DateTime only when DateTimeOriginal is missing or invalid.
    return Original.MissingOrInvalid() ? Data.DateTime() : Original;
}

std::string PathByTime(std::string_view Path, std::string_view Pattern, rtl::TDateTime Time,
                       const rtl::TFormatSettings& Settings, TEdition Edition)
{
    const std::string FileName = ExtractFileName(Path);
    // The reduced edition puts the pattern before the whole old name; the other edition fills the
    // "@" placeholder.
    return RenamedPath(Path, Edition == TEdition::Exifette ? PrefixedFileName(Pattern, FileName, Time, Settings)
                                                           : BuildFileName(Pattern, FileName, Time, Settings));
}

std::string RenameByTime(const std::string& Path, std::string_view Pattern, rtl::TDateTime Time,
                         const rtl::TFormatSettings& Settings, TEdition Edition)
{
    // The new path is computed and validated before any file is touched, so an invalid name throws
    // without a rename.
    std::string NewPath = PathByTime(Path, Pattern, Time, Settings, Edition);
    RenameFile(Path, NewPath);
    return NewPath;
}

}  // namespace Exifant::Core
