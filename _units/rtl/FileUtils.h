// Platform layer: replacing and renaming files without ever leaving a half-written one behind.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#include "rtl/Classes.h"

namespace rtl {

// The new content of a file, written beside it and put in its place in one step: a failure at any
// point, a full disk or a crash included, leaves the old file as it was. The replacement is made
// in the target's folder (a rename never crosses file systems) as a file without a name, which a
// killed process leaves nothing of; where the file system has none, as a hidden file
// ".NAME.exifant-XXXXXX" created exclusively with owner-only permissions, removed again unless
// Commit succeeded. A file without a name gets that name only for the moment of the rename.
// Replacements of different files may be committed on different threads at once.
class TReplacementFile {
public:
    // Symbolic links in TargetFileName are followed: the file they lead to is replaced. The target
    // is what the name leads to now: an existing regular file, or nothing. EFCreateError when the
    // folder refuses a new file, when the name is a folder or another special file (which a rename
    // would put a regular file in place of), or a symbolic link that leads nowhere.
    explicit TReplacementFile(const std::string& TargetFileName);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    TFileStream& Stream() { return *FStream; }
    const std::string& TargetFileName() const { return FTargetFileName; }

    // Forces the content to the disk and puts it in the target's place. It takes the target's
    // owner, group, permission bits and extended attributes (ACLs, labels, tags of file managers)
    // and is renamed over it; a new target gets the bits of any new file. EOSError when the
    // owner of a file the user does not own cannot be kept, or an attribute cannot be copied, and
    // when the target is no longer the file it was (moved, deleted or replaced meanwhile, or a new
    // one created under a name that was free): the target is then unchanged, and the new content
    // goes nowhere.
    //
    // A target with more than one hard link keeps them: it is overwritten in place. The complete,
    // synced content first gets its name as a ready copy (".NAME.exifant-ready-INODE", see
    // CompleteInterruptedSave) and the folder is synced, so that the name outlives a crash; then
    // the target's space is reserved, the content copied over it and synced, and the copy removed.
    // When the space cannot be had, EOSError and the target keeps its old bytes; when the copy
    // over it fails, or the process is killed during it, the ready copy stays, and the next open
    // of the target completes the overwrite (EOSError names the copy).
    void Commit();

private:
    void LockAsWriter();
    void GiveName();
    void NameReady(ino_t TargetInode);
    void CheckTargetUnchanged(bool Exists, const struct stat& Now) const;
    void PublishNew();
    void CopyInPlace();

    std::string FTargetFileName;
    std::string FTempName;  // empty while the replacement has no name
    std::unique_ptr<TFileStream> FStream;
    bool FDone = false;  // committed, or left beside the target on purpose
    // The file the target name led to when the replacement was made.
    bool FTargetExisted = false;
    dev_t FTargetDevice = 0;
    ino_t FTargetInode = 0;
};

// A save of a file with hard links overwrites it in place, which a killed process leaves half
// done. Its complete new content is then beside the file as ".NAME.exifant-ready-INODE" (NAME
// cut to 200 bytes, INODE the file's inode number in hexadecimal; a copy in the file's folder is
// on its file system), on which its writer holds an flock until it is removed. A copy whose lock
// can be had was left by a writer that is gone.
//
// Every TFileStream opened by name with a share mode calls this first, so that no one reads or
// saves on top of half-written content.
//
// Completes such a save of the file open on Handle, opened by FileName (the copy lies beside the
// file a symbolic link leads to): the copy's content is written over the file in place, synced,
// and the copy removed. Only a regular file of this user or the file's owner, on the file's file
// system, reached without a symbolic link, is taken; a copy of a live writer is left alone. With
// Locked, Handle is open for writing under the caller's exclusive lock, and a copy that cannot be
// written over the file is EFOpenError; without it, the file is opened once more for writing
// under an exclusive lock to complete it, and a failure leaves it to be read as it is. One failed
// lookup where there is nothing to complete.
void CompleteInterruptedSave(int Handle, const std::string& FileName, bool Locked);

// Takes the flock Lock (LOCK_SH or LOCK_EX) on Handle, waiting up to FileLockWait() for other
// programs that hold one; EFOpenError naming FileName ("locked by another program" when the wait
// ends). The handle stays open either way.
void TakeFileLock(int Handle, int Lock, const std::string& FileName);

// What RecoverLeftovers did with a copy a save left beside a file.
enum class TLeftoverAction : uint8_t { laCompleted, laRemoved, laBusy, laKept, laFailed };

struct TLeftover {
    std::string CopyName;  // in the folder
    TLeftoverAction Action;
    std::string Detail;  // the file completed, or why the copy was kept or could not be handled
};

// The copies saves left in Folder (not its subfolders), only those of the file named OnlyFor
// when not empty: a ready copy whose writer is gone completes its file (the one of its name and
// inode; under that file's exclusive lock); any other copy of a gone writer (a save killed before
// it renamed its content into place, or while it wrote it where the file system has no files
// without a name) is removed; the file it was made for is then whole. Copies of live writers,
// ready copies whose file is not in the folder, and copies of other users are kept. Names not of
// the copies' pattern and symbolic links are never touched. EOSError when Folder cannot be read.
std::vector<TLeftover> RecoverLeftovers(const std::string& Folder, const std::string& OnlyFor = {});

// Opens FileName for a save in place: for reading and writing (a file the user may not change is
// refused before anything is made), under an exclusive lock that keeps other saves and readers
// that lock out until the stream is freed. A lock that was won on a file replaced meanwhile is let
// go and taken on the file the name leads to now, so that a save always reads what the save
// before it wrote. EFOpenError as TFileStream raises it.
std::unique_ptr<TFileStream> OpenForSaving(const std::string& FileName);

// The message of E, with the system's reason behind it where E carries an errno that its message
// does not name (the stream read and write errors).
std::string ErrorMessage(const std::exception& E);

// A temporary file without a name in Folder (the system's temporary folder when empty): it never
// needs removing and vanishes when the stream is freed. EFCreateError when none can be made.
std::unique_ptr<TFileStream> CreateAnonymousTempFile(const std::string& Folder = {});

// Renames a file unless NewName exists; EOSError (EEXIST and others) otherwise, with both names
// unchanged. Where the file system cannot rename that way, a hard link to the new name and the
// removal of the old one do the same.
void RenameFileNoReplace(const std::string& OldName, const std::string& NewName);

}  // namespace rtl
