// Platform layer: replacing and renaming files without ever leaving a half-written one behind.
#pragma once

#include <memory>
#include <string>

#include "rtl/Classes.h"

namespace rtl {

// The new content of a file, written beside it and put in its place in one step: a failure at any
// point, a full disk or a crash included, leaves the old file as it was. The temporary file is
// created exclusively with owner-only permissions in the target's folder (a rename never crosses
// file systems) and removed again unless Commit succeeded.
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

    // Forces the content to the disk, gives it the target's permission bits (for a new target
    // those of any new file), renames it over the target and closes it. EWriteError or EOSError
    // when the system refuses; the target is then unchanged.
    void Commit();

private:
    std::string FTargetFileName;
    std::unique_ptr<TFileStream> FStream;
    bool FCommitted = false;
};

// A temporary file without a name in Folder (the system's temporary folder when empty): it never
// needs removing and vanishes when the stream is freed. EFCreateError when none can be made.
std::unique_ptr<TFileStream> CreateAnonymousTempFile(const std::string& Folder = {});

// Renames a file unless NewName exists; EOSError (EEXIST and others) otherwise, with both names
// unchanged. Where the file system cannot rename that way, a hard link to the new name and the
// removal of the old one do the same.
void RenameFileNoReplace(const std::string& OldName, const std::string& NewName);

}  // namespace rtl
