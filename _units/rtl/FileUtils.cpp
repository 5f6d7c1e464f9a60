#include "rtl/FileUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void RaiseCreateError(const std::string& FileName, int Err)
{
    throw EFCreateError(Format("Datei %s kann nicht erstellt werden. %s", FileName, SysErrorMessage(Err)), Err);
}

// A new file with a unique name from Template (ending in XXXXXX), readable by its owner only.
std::unique_ptr<TFileStream> CreateUniqueFile(std::string Template, const std::string& NameForErrors)
{
    const int Handle = ::mkostemp(Template.data(), O_CLOEXEC);
    if (Handle < 0) RaiseCreateError(NameForErrors, errno);
    return std::make_unique<TFileStream>(Handle, Template);
}

fs::path FolderOf(const fs::path& FileName)
{
    const fs::path Folder = FileName.parent_path();
    return Folder.empty() ? fs::path(".") : Folder;
}

// The permission bits a new file gets: the process creates its files one at a time on one thread,
// so reading the mask by setting it back at once is safe.
mode_t NewFileMode()
{
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return 0666 & ~Mask;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TReplacementFile

TReplacementFile::TReplacementFile(const std::string& TargetFileName)
{
    std::error_code Ignored;
    // Resolves the links of the existing part of the path; a new name stays as given.
    const fs::path Target = fs::weakly_canonical(TargetFileName, Ignored);
    FTargetFileName = Target.empty() ? TargetFileName : Target.string();
    const fs::path Name = fs::path(FTargetFileName);
    // Hidden and named after the target; cut so that the name stays within the system's limit.
    const std::string Base = "." + Name.filename().string().substr(0, 200) + ".XXXXXX";
    FStream = CreateUniqueFile((FolderOf(Name) / Base).string(), FTargetFileName);
}

TReplacementFile::~TReplacementFile()
{
    if (FCommitted) return;
    const std::string TempName = FStream->FileName();
    FStream.reset();
    ::unlink(TempName.c_str());
}

void TReplacementFile::Commit()
{
    FStream->Flush();
    const int Handle = FStream->Handle();
    struct stat Old;
    if (::stat(FTargetFileName.c_str(), &Old) == 0) {
        // Owner and group go first: changing them may clear set-id bits. Only a privileged user
        // may give a file away; otherwise it belongs to whoever saved it, as a new file would.
        (void)::fchown(Handle, Old.st_uid, Old.st_gid);
        if (::fchmod(Handle, Old.st_mode & 07777) != 0) throw EOSError(errno, SysErrorMessage(errno));
    } else if (::fchmod(Handle, NewFileMode()) != 0) {
        throw EOSError(errno, SysErrorMessage(errno));
    }
    const std::string TempName = FStream->FileName();
    if (::rename(TempName.c_str(), FTargetFileName.c_str()) != 0) {
        const int Err = errno;
        throw EOSError(Err, Format("Datei %s kann nicht ersetzt werden. %s", FTargetFileName, SysErrorMessage(Err)));
    }
    FCommitted = true;
    FStream.reset();
    // The rename itself reaches the disk with the folder. The file is already replaced at this
    // point, so a folder that cannot be synced is no failure of the save.
    const int Folder = ::open(FolderOf(FTargetFileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Folder >= 0) {
        (void)::fsync(Folder);
        ::close(Folder);
    }
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TFileStream> CreateAnonymousTempFile(const std::string& Folder)
{
    std::error_code Ignored;
    const std::string Dir = Folder.empty() ? fs::temp_directory_path(Ignored).string() : Folder;
    const int Handle = ::open(Dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (Handle >= 0) return std::make_unique<TFileStream>(Handle, Dir);
    // File systems without unnamed files: a named one, unlinked at once.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) RaiseCreateError(Dir, errno);
    auto Result = CreateUniqueFile((fs::path(Dir) / "tessel.XXXXXX").string(), Dir);
    ::unlink(Result->FileName().c_str());
    return Result;
}

void RenameFileNoReplace(const std::string& OldName, const std::string& NewName)
{
    auto Raise = [&](int Err) {
        throw EOSError(Err, Format("Datei %s kann nicht in %s umbenannt werden. %s", OldName, NewName, SysErrorMessage(Err)));
    };
    if (::renameat2(AT_FDCWD, OldName.c_str(), AT_FDCWD, NewName.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) Raise(errno);
    // link() never replaces an existing name either.
    if (::link(OldName.c_str(), NewName.c_str()) != 0) Raise(errno);
    if (::unlink(OldName.c_str()) != 0) {
        const int Err = errno;
        ::unlink(NewName.c_str());
        Raise(Err);
    }
}

}  // namespace rtl
