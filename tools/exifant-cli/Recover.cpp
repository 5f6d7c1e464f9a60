/*
 * Registers the recover command, which runs Recover on each operand through ProcessFiles. Recover
 * passes a folder, or a file's folder with that file's name as the filter, to
 * rtl::RecoverLeftovers and prints a line for each leftover copy it reports. A copy that failed is
 * reported on stderr and makes Recover return false, which the command turns into an exception for
 * that path.
 */
#include "Recover.h"

#include <cerrno>
#include <filesystem>

#include "rtl/FileUtils.h"

namespace ExifantCli {

namespace {

namespace fs = std::filesystem;

// One line per copy on stdout, failures on stderr: false when any failed.
bool Recover(const std::string& Path)
{
    // Errors are dropped: a path whose status cannot be read counts as missing.
    std::error_code Ignored;
    if (!fs::exists(Path, Ignored)) throw rtl::EFOpenError(rtl::SysErrorMessage(ENOENT), ENOENT);
    std::string Folder = Path;
    std::string Only;
    // For a folder, Only stays empty and Folder is the path itself.
    if (!fs::is_directory(Path, Ignored)) {
        // The copies lie beside the file a symbolic link leads to.
        const fs::path File = fs::weakly_canonical(Path, Ignored);
        // A bare name such as "a.jpg" has an empty parent, so its folder becomes ".".
        Folder = File.parent_path().empty() ? "." : File.parent_path().string();
        Only = File.filename().string();
    }
    bool Done = true;
    for (const rtl::TLeftover& Copy : rtl::RecoverLeftovers(Folder, Only)) {
        // Copy names are relative to Folder, so each is joined to it before printing.
        const std::string CopyPath = (fs::path(Folder) / Copy.CopyName).string();
        switch (Copy.Action) {
            case rtl::TLeftoverAction::laCompleted:
                // For a completed copy, Detail is the completed file's name in the same folder.
                std::printf("%s: completed %s\n", CopyPath.c_str(), (fs::path(Folder) / Copy.Detail).c_str());
                break;
            case rtl::TLeftoverAction::laRemoved:
                std::printf("%s: removed\n", CopyPath.c_str());
                break;
            // A busy copy and a kept copy both print Detail as the reason.
            case rtl::TLeftoverAction::laBusy:
            case rtl::TLeftoverAction::laKept:
                std::printf("%s: kept, %s\n", CopyPath.c_str(), Copy.Detail.c_str());
                break;
            case rtl::TLeftoverAction::laFailed:
                ReportFileError(CopyPath, Copy.Detail);
                Done = false;
                break;
        }
    }
    return Done;
}

}  // namespace

TCommand RecoverCommand()
{
    return {
        .Name = "recover",
        .OperandsSynopsis = "PATH...",
        .Summary = "completes saves that were killed and removes the copies they left",
        .Description =
            "A file with several hard links is saved by overwriting it in place from a complete copy\n"
            "beside it (.NAME.exifant-ready-INODE); a save killed during that leaves the file half\n"
            "written and the copy. Every later open of the file by exifant-cli completes it; this\n"
            "command does so for each FILE, or for every file of a FOLDER (not its subfolders), and\n"
            "removes the other copies killed saves left (.NAME.exifant-XXXXXX).\n"
            "Prints one line per copy: completed, removed, or kept with the reason (a running save\n"
            "writes it, or the file it was made for is not there). Copies of other users, symbolic\n"
            "links and other names are never touched.",
        .Run =
            [](const TArguments& Args) {
                return ProcessFiles(Args.Operands, [](const std::string& Path) {
                    // Error code 0, since the failures were already reported one by one.
                    if (!Recover(Path)) throw rtl::EOSError(0, "not every copy could be handled (named above)");
                });
            },
        // A folder here is a folder of copies, never walked further.
        .Batch = false,
    };
}

}  // namespace ExifantCli
