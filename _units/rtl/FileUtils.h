// Platform layer: replacing and renaming files without ever leaving a half-written one behind.
#pragma once

#include <memory>
#include <string>

#include "rtl/Classes.h"

namespace rtl {

// The new content of a file, written beside it and put in its place in one step: a failure at any
// point, a full disk or a crash included, leaves the old file as it was. The replacement is made
// in the target's folder (a rename never crosses file systems) as a file without a name, which a
// killed process leaves nothing of; where the file system has none, as a hidden file created
// exclusively with owner-only permissions, removed again unless Commit succeeded. Replacements of
// different files may be committed on different threads at once.
class TReplacementFile {
public:
    // Symbolic links in TargetFileName are followed: the file they lead to is replaced.
    // EFCreateError when the folder refuses a new file.
    explicit TReplacementFile(const std::string& TargetFileName);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    TFileStream& Stream() { return *FStream; }
    const std::string& TargetFileName() const { return FTargetFileName; }

    // Forces the content to the disk and puts it in the target's place. It takes the target's
    // owner, group, permission bits and extended attributes (ACLs, labels, tags of file managers)
    // and is renamed over it; a new target gets the bits of any new file. EOSError when the
    // owner of a file the user does not own cannot be kept, or an attribute cannot be copied; the
    // target is then unchanged. A target with more than one hard link keeps them: the complete
    // content, synced and named beside it, is copied over the target in place; when that fails,
    // EOSError names the file that holds the new content, which is left there.
    void Commit();

private:
    void GiveName();
    void CopyInPlace();

    std::string FTargetFileName;
    std::string FTempName;  // empty while the replacement has no name
    std::unique_ptr<TFileStream> FStream;
    bool FDone = false;  // committed, or left beside the target on purpose
};

// A temporary file without a name in Folder (the system's temporary folder when empty): it never
// needs removing and vanishes when the stream is freed. EFCreateError when none can be made.
std::unique_ptr<TFileStream> CreateAnonymousTempFile(const std::string& Folder = {});

// Renames a file unless NewName exists; EOSError (EEXIST and others) otherwise, with both names
// unchanged. Where the file system cannot rename that way, a hard link to the new name and the
// removal of the old one do the same.
void RenameFileNoReplace(const std::string& OldName, const std::string& NewName);

}  // namespace rtl
