#include "rtl/FileUtils.h"

#include "rtl/FileCalls.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <sys/file.h>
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

// The names of the copies beside a target: ".NAME.exifant-" and a suffix, NAME cut so that the
// whole stays within the system's limit of 255 bytes.
constexpr size_t MaxNamePart = 200;
constexpr std::string_view CopyMark = ".exifant-";
constexpr std::string_view ReadyMark = "ready-";
constexpr size_t RandomSuffixSize = 6;

std::string CopyPrefix(const fs::path& Target)
{
    return "." + Target.filename().string().substr(0, MaxNamePart) + std::string(CopyMark);
}

// A copy in the making: six characters of XXXXXX make it unique.
std::string HiddenNameTemplate(const fs::path& Target)
{
    return (FolderOf(Target) / (CopyPrefix(Target) + std::string(RandomSuffixSize, 'X'))).string();
}

// The complete copy for the target with that inode.
std::string ReadyCopyName(const fs::path& Target, ino_t Inode)
{
    char Hex[2 * sizeof(uint64_t) + 1];
    std::snprintf(Hex, sizeof Hex, "%llx", static_cast<unsigned long long>(Inode));
    return (FolderOf(Target) / (CopyPrefix(Target) + std::string(ReadyMark) + Hex)).string();
}

struct TCopyName {
    std::string For;  // the target's name, cut as in CopyPrefix
    bool Ready = false;
    ino_t Inode = 0;  // of the target, for a ready copy
};

// What a folder entry named Name is, when it has the name of a copy.
std::optional<TCopyName> ParseCopyName(std::string_view Name)
{
    const size_t Mark = Name.rfind(CopyMark);
    if (Name.size() < 2 || Name[0] != '.' || Mark == std::string_view::npos || Mark < 2) return std::nullopt;
    TCopyName Result{std::string(Name.substr(1, Mark - 1))};
    const std::string_view Suffix = Name.substr(Mark + CopyMark.size());
    const auto IsAlnum = [](char C) { return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); };
    if (Suffix.size() == RandomSuffixSize && std::ranges::all_of(Suffix, IsAlnum)) return Result;
    if (!Suffix.starts_with(ReadyMark)) return std::nullopt;
    const std::string_view Digits = Suffix.substr(ReadyMark.size());
    uint64_t Inode = 0;
    const auto [End, Err] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Inode, 16);
    // Only the spelling ReadyCopyName writes.
    if (Err != std::errc() || End != Digits.data() + Digits.size() || Digits.empty() || Digits[0] == '0' ||
        std::ranges::any_of(Digits, [](char C) { return C >= 'A' && C <= 'F'; }))
        return std::nullopt;
    Result.Ready = true;
    Result.Inode = static_cast<ino_t>(Inode);
    return Result;
}

// A folder's entries reach the disk with it. Failures are left unreported: the files they name
// are complete already.
void SyncFolder(const fs::path& Folder)
{
    const int Handle = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Handle >= 0) {
        (void)::fsync(Handle);
        ::close(Handle);
    }
}

enum class TCopyLock : uint8_t { clLocked, clMissing, clBusy, clForeign };

// Opens the copy Name, never through a symbolic link nor a special file, and takes its writer's
// lock: clLocked (Copy open and locked) only for a regular file on Device made by this user or
// Owner, still under that name, that no writer holds.
TCopyLock LockDeadCopy(const std::string& Name, dev_t Device, uid_t Owner, std::unique_ptr<TFileStream>& Copy)
{
    struct stat Named, Opened;
    if (::lstat(Name.c_str(), &Named) != 0) return errno == ENOENT ? TCopyLock::clMissing : TCopyLock::clForeign;
    if (!S_ISREG(Named.st_mode)) return TCopyLock::clForeign;
    const int Handle = ::open(Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (Handle < 0) return errno == ENOENT ? TCopyLock::clMissing : TCopyLock::clForeign;
    Copy = std::make_unique<TFileStream>(Handle, Name);
    if (::fstat(Handle, &Opened) != 0 || !S_ISREG(Opened.st_mode) || Opened.st_dev != Device ||
        (Opened.st_uid != ::geteuid() && Opened.st_uid != Owner))
        return TCopyLock::clForeign;
    if (::flock(Handle, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? TCopyLock::clBusy : TCopyLock::clForeign;
    // A writer that finished meanwhile has removed it, and another copy may have its name now.
    if (::fstat(Handle, &Opened) != 0 || Opened.st_nlink == 0 || ::lstat(Name.c_str(), &Named) != 0 ||
        Named.st_ino != Opened.st_ino || Named.st_dev != Opened.st_dev)
        return TCopyLock::clMissing;
    return TCopyLock::clLocked;
}

// The space for Size bytes in Target, whose size is OldSize: a full disk then refuses before any
// old byte has changed. A reservation that failed half-way may have grown the file; the old size
// gives back its old bytes.
void ReserveSpace(TFileStream& Target, int64_t OldSize, int64_t Size, const std::string& TargetName)
{
    if (Size <= OldSize) return;
    if (const int Err = FileCalls::Allocate(Target.Handle(), static_cast<off_t>(Size))) {
        (void)FileCalls::Truncate(Target.Handle(), static_cast<off_t>(OldSize));
        throw EOSError(Err, Format("Datei %s kann nicht überschrieben werden. %s", TargetName, SysErrorMessage(Err)));
    }
}

// Writes the Size bytes of Content over Target in place, cuts and syncs it. EOSError naming
// CopyName, which holds the new content, when that fails.
void CopyOver(TFileStream& Target, TStream& Content, int64_t Size, const std::string& TargetName, const std::string& CopyName)
{
    try {
        Content.SetPosition(0);
        Target.SetPosition(0);
        if (Size > 0) Target.CopyFrom(Content, Size);
        Target.SetSize(Size);
        Target.Flush();
        Target.SetPosition(0);
    } catch (const std::exception& E) {
        int Err = 0;
        if (const auto* Failure = dynamic_cast<const EWriteError*>(&E)) Err = Failure->ErrorCode();
        if (const auto* Failure = dynamic_cast<const EReadError*>(&E)) Err = Failure->ErrorCode();
        throw EOSError(Err, Format("Datei %s kann nicht überschrieben werden; ihr neuer Inhalt steht in %s. %s", TargetName,
                                   CopyName, ErrorMessage(E)));
    }
}

// Completes the overwrite of the file on Target (TargetSt its state, under an exclusive lock)
// from the ready copy CopyName of a gone writer, and removes the copy.
TCopyLock ApplyReadyCopy(TFileStream& Target, const struct stat& TargetSt, const std::string& TargetName,
                         const std::string& CopyName)
{
    std::unique_ptr<TFileStream> Copy;
    const TCopyLock Lock = LockDeadCopy(CopyName, TargetSt.st_dev, TargetSt.st_uid, Copy);
    if (Lock != TCopyLock::clLocked) return Lock;
    const int64_t Size = Copy->Size();
    ReserveSpace(Target, TargetSt.st_size, Size, TargetName);
    CopyOver(Target, *Copy, Size, TargetName, CopyName);
    // Removed under its lock: no one takes it for a live writer's meanwhile.
    if (::unlink(CopyName.c_str()) != 0) {
        const int Err = errno;
        throw EOSError(Err, Format("Datei %s kann nicht gelöscht werden. %s", CopyName, SysErrorMessage(Err)));
    }
    return TCopyLock::clLocked;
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
            LockAsWriter();
            return;
        }
        if (!NoUnnamedFiles(errno)) RaiseCreateError(FTargetFileName, errno);
    }
    FStream = CreateUniqueFile(HiddenNameTemplate(FTargetFileName), FTargetFileName);
    FTempName = FStream->FileName();
    LockAsWriter();
}

void TReplacementFile::LockAsWriter()
{
    // Tells RecoverLeftovers and CompleteInterruptedSave that the copy's writer is alive. Nothing
    // else locks a file this new.
    if (::flock(FStream->Handle(), LOCK_EX | LOCK_NB) != 0) {
        const int Err = errno;
        if (!FTempName.empty()) ::unlink(FTempName.c_str());
        RaiseCreateError(FTargetFileName, Err);
    }
}

TReplacementFile::~TReplacementFile()
{
    // Removed before its lock goes with the stream, so that no one takes it for a gone writer's.
    if (!FDone && !FTempName.empty()) ::unlink(FTempName.c_str());
    FStream.reset();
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
    // The rename itself reaches the disk with the folder.
    SyncFolder(FolderOf(FTargetFileName));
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

void TReplacementFile::NameReady(ino_t TargetInode)
{
    const std::string Ready = ReadyCopyName(FTargetFileName, TargetInode);
    const auto Name = [&] {
        if (!FTempName.empty()) {
            RenameFileNoReplace(FTempName, Ready);
        } else if (FileCalls::LinkAt(ProcFdPath(FStream->Handle()).c_str(), Ready.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int Err = errno;
            throw EOSError(Err, Format("Datei %s kann nicht überschrieben werden. %s", FTargetFileName, SysErrorMessage(Err)));
        }
    };
    try {
        Name();
    } catch (const EOSError& E) {
        if (E.ErrorCode() != EEXIST) throw;
        // Our content replaces the whole target: a ready copy a gone writer left is of no use.
        std::unique_ptr<TFileStream> Stale;
        struct stat Folder;
        if (::stat(FolderOf(FTargetFileName).c_str(), &Folder) != 0 ||
            LockDeadCopy(Ready, Folder.st_dev, ::geteuid(), Stale) != TCopyLock::clLocked || ::unlink(Ready.c_str()) != 0)
            throw EOSError(EBUSY, Format("Datei %s kann nicht überschrieben werden: %s wird gerade von einem anderen Programm gespeichert.",
                                         FTargetFileName, Ready));
        Stale.reset();
        Name();
    }
    FTempName = Ready;
    // The name must outlive a crash during the overwrite, or the new content would be lost.
    SyncFolder(FolderOf(FTargetFileName));
}

void TReplacementFile::CopyInPlace()
{
    TFileStream Target(FTargetFileName, fmOpenWrite);
    struct stat Old;
    if (FileCalls::FStat(Target.Handle(), &Old) != 0) throw EOSError(errno, SysErrorMessage(errno));
    CheckTargetUnchanged(true, Old);
    const int64_t Size = FStream->Size();
    // The complete content gets its name before the target changes (the reservation may grow
    // it), so that it survives whatever happens next; the destructor removes it again while the
    // target keeps its old bytes.
    NameReady(Old.st_ino);
    ReserveSpace(Target, Old.st_size, Size, FTargetFileName);
    FDone = true;
    CopyOver(Target, *FStream, Size, FTargetFileName, FTempName);
    ::unlink(FTempName.c_str());
    FStream.reset();
}

void CompleteInterruptedSave(int Handle, const std::string& FileName, bool Locked)
{
    struct stat St;
    if (::fstat(Handle, &St) != 0 || !S_ISREG(St.st_mode)) return;
    std::string Resolved = FileName;
    struct stat Probe;
    if (::lstat(FileName.c_str(), &Probe) == 0 && S_ISLNK(Probe.st_mode)) {
        std::error_code Failed;
        Resolved = fs::canonical(FileName, Failed).string();
        if (Failed) return;
    }
    const std::string CopyName = ReadyCopyName(Resolved, St.st_ino);
    if (::lstat(CopyName.c_str(), &Probe) != 0) return;
    if (!Locked) {
        try {
            // Its constructor completes the save under its lock.
            TFileStream Writer(FileName, fmOpenReadWrite | fmShareExclusive);
        } catch (const std::exception&) {
            // A file the user may only read, or one locked too long: read as it is.
        }
        return;
    }
    try {
        // The caller's stream keeps its handle; this one shares its lock and position.
        const int Own = ::fcntl(Handle, F_DUPFD_CLOEXEC, 0);
        if (Own < 0) throw EOSError(errno, SysErrorMessage(errno));
        TFileStream Target(Own, FileName);
        (void)ApplyReadyCopy(Target, St, FileName, CopyName);
    } catch (const std::exception& E) {
        const auto* Failure = dynamic_cast<const EOSError*>(&E);
        throw EFOpenError(Format("Datei %s kann nicht geöffnet werden. An interrupted save cannot be completed: %s", FileName,
                                 ErrorMessage(E)),
                          Failure ? Failure->ErrorCode() : 0);
    }
}

std::vector<TLeftover> RecoverLeftovers(const std::string& Folder, const std::string& OnlyFor)
{
    const auto Raise = [&](int Err) {
        throw EOSError(Err, Format("Ordner %s kann nicht gelesen werden. %s", Folder, SysErrorMessage(Err)));
    };
    struct stat FolderSt;
    if (::stat(Folder.c_str(), &FolderSt) != 0) Raise(errno);
    std::vector<std::string> Names;
    std::error_code Failed;
    for (fs::directory_iterator It(Folder, Failed), End; !Failed && It != End; It.increment(Failed))
        Names.push_back(It->path().filename().string());
    if (Failed) Raise(Failed.value());
    std::ranges::sort(Names);
    const std::string Only = OnlyFor.substr(0, MaxNamePart);
    std::vector<TLeftover> Result;
    for (const std::string& Name : Names) {
        const auto Parsed = ParseCopyName(Name);
        if (!Parsed || (!OnlyFor.empty() && Parsed->For != Only)) continue;
        const std::string CopyPath = (fs::path(Folder) / Name).string();
        TLeftover Entry{Name, TLeftoverAction::laFailed, {}};
        try {
            // The file it was made for: of its name (or beginning so, when cut), and of its
            // inode for a ready copy.
            std::string TargetPath;
            struct stat TargetSt {};
            for (const std::string& Candidate : Names) {
                const bool Cut = Parsed->For.size() == MaxNamePart;
                if (Candidate == Name || !(Cut ? Candidate.starts_with(Parsed->For) : Candidate == Parsed->For)) continue;
                const std::string Path = (fs::path(Folder) / Candidate).string();
                struct stat St;
                if (::lstat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) continue;
                if (Parsed->Ready ? St.st_ino != Parsed->Inode : Cut) continue;
                TargetPath = Path;
                TargetSt = St;
                break;
            }
            if (Parsed->Ready && TargetPath.empty()) {
                Result.push_back({Name, TLeftoverAction::laKept, "the file it was made for is not in this folder"});
                continue;
            }
            // Under the file's lock: no save of it is making a copy meanwhile.
            std::unique_ptr<TFileStream> Target;
            if (!TargetPath.empty()) {
                Target = std::make_unique<TFileStream>(TargetPath, Parsed->Ready ? fmOpenReadWrite : fmOpenRead);
                TakeFileLock(Target->Handle(), LOCK_EX, TargetPath);
                if (FileCalls::FStat(Target->Handle(), &TargetSt) != 0) throw EOSError(errno, SysErrorMessage(errno));
                if (TargetSt.st_ino != Parsed->Inode && Parsed->Ready) {
                    Result.push_back({Name, TLeftoverAction::laKept, "the file it was made for was replaced meanwhile"});
                    continue;
                }
            }
            std::unique_ptr<TFileStream> Copy;
            TCopyLock Lock;
            if (Parsed->Ready) {
                Lock = ApplyReadyCopy(*Target, TargetSt, TargetPath, CopyPath);
            } else {
                Lock = LockDeadCopy(CopyPath, FolderSt.st_dev, Target ? TargetSt.st_uid : ::geteuid(), Copy);
                if (Lock == TCopyLock::clLocked && ::unlink(CopyPath.c_str()) != 0) throw EOSError(errno, SysErrorMessage(errno));
            }
            switch (Lock) {
                case TCopyLock::clLocked:
                    Entry.Action = Parsed->Ready ? TLeftoverAction::laCompleted : TLeftoverAction::laRemoved;
                    Entry.Detail = Parsed->Ready ? fs::path(TargetPath).filename().string() : std::string();
                    break;
                case TCopyLock::clMissing:
                    continue;  // its writer finished meanwhile
                case TCopyLock::clBusy:
                    Entry = {Name, TLeftoverAction::laBusy, "a running save writes it"};
                    break;
                case TCopyLock::clForeign:
                    Entry = {Name, TLeftoverAction::laKept, "not a file of this user"};
                    break;
            }
        } catch (const std::exception& E) {
            Entry.Detail = ErrorMessage(E);
        }
        Result.push_back(std::move(Entry));
    }
    return Result;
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
