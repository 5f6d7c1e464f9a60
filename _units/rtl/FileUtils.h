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
    // goes nowhere. A target with more than one hard link keeps them: its space is reserved
    // first, then the complete content, synced and named beside it, is copied over the target in
    // place and synced; the copy is removed after that. When the space cannot be had, EOSError and
    // the target keeps its old bytes; when the copy over it fails, EOSError names the file that
    // holds the new content, which is left there.
    void Commit();

private:
    void GiveName();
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
