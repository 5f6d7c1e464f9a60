// Platform layer: the system calls on files that can fail in ways a test cannot easily provoke
// (a full disk, an I/O error, an interrupted call). Every such call of the platform layer goes
// through here, so that a test can make the Nth of them fail with an error of its choice.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

namespace rtl {

enum class TFileCall : uint8_t { fcRead, fcWrite, fcSync, fcTruncate, fcAllocate, fcRename, fcLink, fcStat, fcXattr };
using enum TFileCall;

// When set, asked before each call; a result other than 0 is the errno the call then fails with,
// without doing anything. May be asked from several threads at once. Empty to end the faults.
using TFileCallFault = std::function<int(TFileCall Call)>;
void SetFileCallFault(TFileCallFault Fault);

namespace FileCalls {
ssize_t Read(int Handle, void* Buffer, size_t Count);
ssize_t Write(int Handle, const void* Buffer, size_t Count);
ssize_t PWrite(int Handle, const void* Buffer, size_t Count, off_t Offset);
int Sync(int Handle);
int Truncate(int Handle, off_t Size);
// The errno value, as posix_fallocate gives it; 0 when the space is reserved.
int Allocate(int Handle, off_t Size);
int Rename(const char* OldName, const char* NewName);
int RenameNoReplace(const char* OldName, const char* NewName);
int LinkAt(const char* Source, const char* NewName, int Flags);
int Stat(const char* FileName, struct stat* St);
int FStat(int Handle, struct stat* St);
int FSetXattr(int Handle, const char* Name, const void* Value, size_t Size);
}  // namespace FileCalls

// How long opening a file waits for a lock another program holds on it before it fails.
void SetFileLockWait(std::chrono::milliseconds Wait);
std::chrono::milliseconds FileLockWait();

}  // namespace rtl
