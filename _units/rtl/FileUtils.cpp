#include "rtl/FileUtils.h"

#include "rtl/FileCalls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace rtl {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void RaiseCreateError(const std::string& FileName, int Err, const std::string& Reason)
{
    throw EFCreateError(Format("Datei %s kann nicht erstellt werden. %s", FileName, Reason), Err);
}

[[noreturn]] void RaiseCreateError(const std::string& FileName, int Err)
{
    RaiseCreateError(FileName, Err, SysErrorMessage(Err));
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

// The permission bits a new file gets. The mask can only be read by setting it; replacements
// committed on several threads at once read it one at a time. (Files this unit creates meanwhile
// ask for owner-only bits, which no mask widens.)
mode_t NewFileMode()
{
    static std::mutex Lock;
    const std::lock_guard Guard(Lock);
    const mode_t Mask = ::umask(0);
    ::umask(Mask);
    return 0666 & ~Mask;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TReplacementFile

namespace {

// Errors of open() with O_TMPFILE that mean the file system has no unnamed files.
bool NoUnnamedFiles(int Err) { return Err == EOPNOTSUPP || Err == EISDIR || Err == EINVAL; }

// An unnamed file gets its name through its entry in /proc.
std::string ProcFdPath(int Handle) { return "/proc/self/fd/" + std::to_string(Handle); }

// The hidden name of a replacement: after the target, cut so that it stays within the system's
// limit, with the six characters of XXXXXX to make it unique.
std::string HiddenNameTemplate(const fs::path& Target)
{
    return (FolderOf(Target) / ("." + Target.filename().string().substr(0, 200) + ".exifant-XXXXXX")).string();
}

std::string WithRandomSuffix(std::string Template)
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 Random{std::random_device{}()};
    for (size_t I = Template.size() - 6; I < Template.size(); ++I) Template[I] = Letters[Random() % (sizeof Letters - 1)];
    return Template;
}

// Copies every extended attribute of File onto Handle. Attributes of the system that only it may
// set (security labels, trusted ones) are left to it: the new file gets the folder's defaults.
void CopyExtendedAttributes(const std::string& File, int Handle)
{
    const auto Raise = [&](int Err) {
        throw EOSError(Err, Format("Die erweiterten Attribute von %s können nicht übernommen werden. %s", File,
                                   SysErrorMessage(Err)));
    };
    std::vector<char> Names;
    for (;;) {
        const ssize_t Size = ::listxattr(File.c_str(), nullptr, 0);
        if (Size < 0 && (errno == ENOTSUP || errno == ENOSYS)) return;
        if (Size < 0) Raise(errno);
        Names.resize(static_cast<size_t>(Size));
        const ssize_t Got = ::listxattr(File.c_str(), Names.data(), Names.size());
        if (Got >= 0) {
            Names.resize(static_cast<size_t>(Got));
            break;
        }
        // ERANGE: an attribute came in meanwhile.
        if (errno != ERANGE) Raise(errno);
    }
    std::vector<char> Value;
    for (size_t At = 0; At < Names.size(); At += std::strlen(&Names[At]) + 1) {
        const char* Name = &Names[At];
        ssize_t Size = ::getxattr(File.c_str(), Name, nullptr, 0);
        if (Size >= 0) {
            Value.resize(static_cast<size_t>(Size));
            Size = ::getxattr(File.c_str(), Name, Value.data(), Value.size());
        }
        if (Size < 0) {
            if (errno == ENODATA) continue;  // removed meanwhile
            Raise(errno);
        }
        if (FileCalls::FSetXattr(Handle, Name, Value.data(), static_cast<size_t>(Size)) == 0) continue;
        const int Err = errno;
        const std::string_view N(Name);
        const bool TheUsers = N.starts_with("user.") || N.starts_with("system.posix_acl_");
        if (TheUsers || (Err != EPERM && Err != EACCES && Err != ENOTSUP)) Raise(Err);
    }
}

}  // namespace

TReplacementFile::TReplacementFile(const std::string& TargetFileName)
{
    std::error_code Ignored;
    // Resolves the links of the existing part of the path; a new name stays as given.
    const fs::path Target = fs::weakly_canonical(TargetFileName, Ignored);
    FTargetFileName = Target.empty() ? TargetFileName : Target.string();
    struct stat St;
    if (FileCalls::Stat(FTargetFileName.c_str(), &St) == 0) {
        if (S_ISDIR(St.st_mode)) RaiseCreateError(FTargetFileName, EISDIR);
        if (!S_ISREG(St.st_mode)) RaiseCreateError(FTargetFileName, EEXIST, "Not a regular file");
        FTargetExisted = true;
        FTargetDevice = St.st_dev;
        FTargetInode = St.st_ino;
    } else if (errno != ENOENT) {
        RaiseCreateError(FTargetFileName, errno);
    } else if (::lstat(FTargetFileName.c_str(), &St) == 0) {
        // A rename would put a file in place of the link, not where it leads.
        RaiseCreateError(FTargetFileName, ENOENT, "Symbolic link to a file that does not exist");
    }
    const fs::path Folder = FolderOf(FTargetFileName);
    // Naming an unnamed file goes through /proc; without it, the file is named from the start.
    if (fs::exists("/proc/self/fd", Ignored)) {
        const int Handle = ::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (Handle >= 0) {
            FStream = std::make_unique<TFileStream>(Handle, Folder.string());
            return;
        }
        if (!NoUnnamedFiles(errno)) RaiseCreateError(FTargetFileName, errno);
    }
    FStream = CreateUniqueFile(HiddenNameTemplate(FTargetFileName), FTargetFileName);
    FTempName = FStream->FileName();
}

TReplacementFile::~TReplacementFile()
{
    FStream.reset();
    if (!FDone && !FTempName.empty()) ::unlink(FTempName.c_str());
}

void TReplacementFile::GiveName()
{
    if (!FTempName.empty()) return;
    const std::string Template = HiddenNameTemplate(FTargetFileName);
    const std::string Source = ProcFdPath(FStream->Handle());
    for (int Attempt = 0;; ++Attempt) {
        std::string Name = WithRandomSuffix(Template);
        if (FileCalls::LinkAt(Source.c_str(), Name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            FTempName = std::move(Name);
            return;
        }
        // Named after the target: the name tried is gone.
        if (errno != EEXIST || Attempt == 100) RaiseCreateError(FTargetFileName, errno);
    }
}

void TReplacementFile::CheckTargetUnchanged(bool Exists, const struct stat& Now) const
{
    if (Exists == FTargetExisted && (!Exists || (Now.st_dev == FTargetDevice && Now.st_ino == FTargetInode))) return;
    const int Err = Exists ? EEXIST : ENOENT;
    throw EOSError(Err, Format(FTargetExisted ? "Datei %s kann nicht ersetzt werden: sie wurde inzwischen verschoben, gelöscht oder ersetzt."
                                              : "Datei %s kann nicht erstellt werden: sie ist inzwischen von einem anderen Programm angelegt worden.",
                               FTargetFileName));
}

void TReplacementFile::Commit()
{
    FStream->Flush();
    const int Handle = FStream->Handle();
    struct stat Old {};
    const bool Exists = FileCalls::Stat(FTargetFileName.c_str(), &Old) == 0;
    if (!Exists && errno != ENOENT) {
        const int Err = errno;
        throw EOSError(Err, Format("Datei %s kann nicht ersetzt werden. %s", FTargetFileName, SysErrorMessage(Err)));
    }
    CheckTargetUnchanged(Exists, Old);
    if (!Exists) {
        if (::fchmod(Handle, NewFileMode()) != 0) throw EOSError(errno, SysErrorMessage(errno));
        PublishNew();
    } else if (Old.st_nlink > 1) {
        // A rename would part the name from the file's other links.
        CopyInPlace();
        return;
    } else {
        // Owner and group go first: changing them may clear set-id bits. Only a privileged user
        // may give a file away; the user's own file whose group the user is no member of takes
        // the user's group, as a new file would.
        if (::fchown(Handle, Old.st_uid, Old.st_gid) != 0 && Old.st_uid != ::geteuid()) {
            const int Err = errno;
            throw EOSError(Err, Format("Datei %s kann nicht ersetzt werden: sie gehört einem anderen Benutzer. %s",
                                       FTargetFileName, SysErrorMessage(Err)));
        }
        if (::fchmod(Handle, Old.st_mode & 07777) != 0) throw EOSError(errno, SysErrorMessage(errno));
        CopyExtendedAttributes(FTargetFileName, Handle);
        GiveName();
        if (FileCalls::Rename(FTempName.c_str(), FTargetFileName.c_str()) != 0) {
            const int Err = errno;
            throw EOSError(Err, Format("Datei %s kann nicht ersetzt werden. %s", FTargetFileName, SysErrorMessage(Err)));
        }
    }
    FDone = true;
    FStream.reset();
    // The rename itself reaches the disk with the folder. The file is already replaced at this
    // point, so a folder that cannot be synced is no failure of the save.
    const int Folder = ::open(FolderOf(FTargetFileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Folder >= 0) {
        (void)::fsync(Folder);
        ::close(Folder);
    }
}

void TReplacementFile::PublishNew()
{
    // Neither a link nor this rename replaces a name: a file another program made there meanwhile
    // stays.
    try {
        if (!FTempName.empty()) {
            RenameFileNoReplace(FTempName, FTargetFileName);
            FTempName.clear();
        } else if (FileCalls::LinkAt(ProcFdPath(FStream->Handle()).c_str(), FTargetFileName.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int Err = errno;
            throw EOSError(Err, Format("Datei %s kann nicht erstellt werden. %s", FTargetFileName, SysErrorMessage(Err)));
        }
    } catch (const EOSError& E) {
        if (E.ErrorCode() == EEXIST) CheckTargetUnchanged(true, {});
        throw;
    }
}

void TReplacementFile::CopyInPlace()
{
    TFileStream Target(FTargetFileName, fmOpenWrite);
    struct stat Old;
    if (FileCalls::FStat(Target.Handle(), &Old) != 0) throw EOSError(errno, SysErrorMessage(errno));
    CheckTargetUnchanged(true, Old);
    const int64_t Size = FStream->Size();
    // The complete content gets a name first, so that it survives whatever happens next.
    GiveName();
    // The space first: a full disk then refuses before any old byte has changed. A reservation
    // that failed half-way may have grown the file; the old size gives back its old bytes.
    if (Size > Old.st_size) {
        if (const int Err = FileCalls::Allocate(Target.Handle(), static_cast<off_t>(Size))) {
            (void)FileCalls::Truncate(Target.Handle(), Old.st_size);
            throw EOSError(Err, Format("Datei %s kann nicht überschrieben werden. %s", FTargetFileName, SysErrorMessage(Err)));
        }
    }
    try {
        FStream->SetPosition(0);
        if (Size > 0) Target.CopyFrom(*FStream, Size);
        Target.SetSize(Size);
        Target.Flush();
    } catch (const std::exception& E) {
        FDone = true;
        const auto* Failure = dynamic_cast<const EWriteError*>(&E);
        throw EOSError(Failure ? Failure->ErrorCode() : 0,
                       Format("Datei %s kann nicht überschrieben werden; ihr neuer Inhalt steht in %s. %s", FTargetFileName,
                              FTempName, ErrorMessage(E)));
    }
    FDone = true;
    FStream.reset();
    ::unlink(FTempName.c_str());
}

std::unique_ptr<TFileStream> OpenForSaving(const std::string& FileName)
{
    // Each round that finds the file replaced follows a save that completed; far more of them
    // than programs could take turns means the name keeps changing under us.
    for (int Round = 0; Round < 1000; ++Round) {
        auto Stream = std::make_unique<TFileStream>(FileName, fmOpenReadWrite | fmShareExclusive);
        struct stat Locked, Named;
        if (FileCalls::FStat(Stream->Handle(), &Locked) != 0 || FileCalls::Stat(FileName.c_str(), &Named) != 0) {
            const int Err = errno;
            throw EFOpenError(Format("Datei %s kann nicht geöffnet werden. %s", FileName, SysErrorMessage(Err)), Err);
        }
        if (Locked.st_dev == Named.st_dev && Locked.st_ino == Named.st_ino) return Stream;
    }
    throw EFOpenError(Format("Datei %s kann nicht geöffnet werden. %s", FileName, "replaced again and again by another program"), EAGAIN);
}

std::string ErrorMessage(const std::exception& E)
{
    int Err = 0;
    if (const auto* Read = dynamic_cast<const EReadError*>(&E)) Err = Read->ErrorCode();
    if (const auto* Write = dynamic_cast<const EWriteError*>(&E)) Err = Write->ErrorCode();
    return Err ? std::string(E.what()) + ": " + SysErrorMessage(Err) : std::string(E.what());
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
    if (FileCalls::RenameNoReplace(OldName.c_str(), NewName.c_str()) == 0) return;
    if (errno != EINVAL && errno != ENOSYS) Raise(errno);
    // link() never replaces an existing name either.
    if (FileCalls::LinkAt(OldName.c_str(), NewName.c_str(), 0) != 0) Raise(errno);
    if (::unlink(OldName.c_str()) != 0) {
        const int Err = errno;
        ::unlink(NewName.c_str());
        Raise(Err);
    }
}

}  // namespace rtl
