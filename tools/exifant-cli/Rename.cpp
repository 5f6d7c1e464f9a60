#include "Rename.h"

#include <cerrno>
#include <filesystem>
#include <set>

#include "Renaming.h"
#include "Tessel.Exif.BaseUtils.h"

namespace ExifantCli {

using namespace Tessel::Exif;
namespace fs = std::filesystem;

namespace {

// What a dry run has done so far: the names it took and those it set free, so that it reports
// what the real run would, collisions among the files of the run included.
class TDryRun {
public:
    void Rename(const std::string& OldPath, const std::string& NewPath)
    {
        const std::string Old = Key(OldPath), New = Key(NewPath);
        if (Old == New) return;
        if (!Exists(Old, OldPath)) throw Exifant::Core::ERenameError(ENOENT, Exifant::Core::RenameFailedMessage(OldPath, ENOENT));
        if (Exists(New, NewPath)) throw Exifant::Core::ERenameError(EEXIST, Exifant::Core::RenameFailedMessage(OldPath, EEXIST));
        FFreed.insert(Old);
        FTaken.erase(Old);
        FTaken.insert(New);
        FFreed.erase(New);
    }

private:
    static std::string Key(const std::string& Path) { return fs::absolute(Path).lexically_normal().string(); }
    bool Exists(const std::string& Key, const std::string& Path) const
    {
        if (FTaken.contains(Key)) return true;
        if (FFreed.contains(Key)) return false;
        // A link that leads nowhere is a name taken all the same.
        std::error_code Ignored;
        return fs::symlink_status(Path, Ignored).type() != fs::file_type::not_found;
    }

    std::set<std::string> FTaken, FFreed;
};

int RunRename(const TArguments& Args)
{
    // The pattern's names of months and days and its separators are the user's.
    rtl::FormatSettings() = rtl::TFormatSettings::FromUserLocale();
    const std::string Pattern = Args.Value("pattern", Exifant::Core::DefaultNamePattern);
    const bool DryRun = Args.Has("dry-run");
    TDryRun Simulation;
    int Result = ExitDone;
    for (const std::string& FileName : Args.Operands) {
        try {
            TDateTimeTagValue Time;
            {
                const auto Stream = OpenForReading(FileName);
                TExifData Data;
                ReadChecked(*Stream, [&] {
                    if (!Data.LoadFromGraphic(*Stream)) throw EUnsupportedGraphicFormat();
                });
                Time = Exifant::Core::CaptureTime(Data);
            }
            if (Time.MissingOrInvalid()) {
                ReportFileError(FileName, "no capture time (neither DateTimeOriginal nor DateTime); not renamed");
                Result = ExitFileFailed;
                continue;
            }
            const std::string NewPath = Exifant::Core::PathByTime(FileName, Pattern, Time);
            // A pattern such as "." or ".." would hide the file, or name its folder.
            const std::string NewName = fs::path(NewPath).filename().string();
            if (NewName.empty() || NewName.starts_with(".")) {
                ReportFileError(FileName, "the pattern gives the name '" + NewName + "', which is empty or hidden; not renamed");
                Result = ExitFileFailed;
                continue;
            }
            if (DryRun)
                Simulation.Rename(FileName, NewPath);
            else
                Exifant::Core::RenameFile(FileName, NewPath);
            std::printf("%s → %s\n", FileName.c_str(), NewPath.c_str());
        } catch (const std::exception& E) {
            ReportFileError(FileName, E);
            Result = ExitFileFailed;
        }
    }
    return Result;
}

}  // namespace

TCommand RenameCommand()
{
    return {
        .Name = "rename",
        .OperandsSynopsis = "FILE...",
        .Summary = "name each file after its capture time, never replacing a file",
        .Description =
            "Renames each FILE in its folder after the time the picture was taken (DateTimeOriginal,\n"
            "else DateTime) and prints \"old → new\". The pattern is a date and time pattern: yyyy year,\n"
            "mm month, dd day, hh hour, nn minute, ss second, text in double quotation marks as it\n"
            "stands, \"/\" and \":\" the separators of the user's locale (LC_ALL, LC_TIME, LANG); the first\n"
            "\"@\" stands for the file's name up to its first \".\", and the rest of the name from that \".\"\n"
            "on is kept. A file is never replaced: when the new name is taken, the file keeps its name.\n"
            "A file without a capture time, or one that could not be renamed, is named on stderr.",
        .Options = {{"pattern", 'p', "P", "the pattern of the new names (default yyyymmdd_hhnnss_@)"},
                    {"dry-run", 'n', {}, "print the new names without renaming anything"}},
        .Run = RunRename,
        // A dry run follows the names taken file by file.
        .Batch = false,
    };
}

}  // namespace ExifantCli
