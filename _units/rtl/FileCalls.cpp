/*
 * Wraps the file system calls the platform layer makes so that a test can make them fail. Each
 * wrapper first asks Injected for an errno. If it gets one, the real call is skipped and the
 * failure is reported the way that call reports one: -1 with errno set, except Allocate, which
 * returns the error itself. The hook sits in an atomic shared pointer, so SetFileCallFault may
 * replace it while other threads are calling. The lock wait is a separate atomic setting that is
 * only stored and read back here.
 */
#include "rtl/FileCalls.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace rtl {

namespace {

// Read on every call, set only by tests: a shared pointer swapped atomically keeps the hook alive
// for a call that runs while it is replaced.
std::atomic<std::shared_ptr<const TFileCallFault>> Fault;
// Milliseconds, 10000 by default; atomic so a test can change it while other threads read it.
std::atomic<int64_t> LockWaitMs = 10000;

// The injected errno for Call, 0 for none.
int Injected(TFileCall Call)
{
    // The loaded copy holds its own reference, so a hook replaced during the call stays alive
    // until the call returns.
    const auto Hook = Fault.load();
    return Hook && *Hook ? (*Hook)(Call) : 0;
}

template <typename TResult>
TResult Fail(int Err)
{
    // Sets errno before returning -1, as the wrapped system calls do on failure.
    errno = Err;
    return TResult(-1);
}

}  // namespace

void SetFileCallFault(TFileCallFault Hook)
{
    // An empty hook is stored as null, so Injected skips the call entirely.
    Fault.store(Hook ? std::make_shared<const TFileCallFault>(std::move(Hook)) : nullptr);
}

void SetFileLockWait(std::chrono::milliseconds Wait) { LockWaitMs = Wait.count(); }
std::chrono::milliseconds FileLockWait() { return std::chrono::milliseconds(LockWaitMs.load()); }

namespace FileCalls {

ssize_t Read(int Handle, void* Buffer, size_t Count)
{
    if (const int Err = Injected(fcRead)) return Fail<ssize_t>(Err);
    return ::read(Handle, Buffer, Count);
}

ssize_t Write(int Handle, const void* Buffer, size_t Count)
{
    if (const int Err = Injected(fcWrite)) return Fail<ssize_t>(Err);
    return ::write(Handle, Buffer, Count);
}

ssize_t PWrite(int Handle, const void* Buffer, size_t Count, off_t Offset)
{
    // Shares fcWrite with Write, so a hook that counts writes sees both kinds.
    if (const int Err = Injected(fcWrite)) return Fail<ssize_t>(Err);
    return ::pwrite(Handle, Buffer, Count, Offset);
}

int Sync(int Handle)
{
    if (const int Err = Injected(fcSync)) return Fail<int>(Err);
    return ::fsync(Handle);
}

int Truncate(int Handle, off_t Size)
{
    if (const int Err = Injected(fcTruncate)) return Fail<int>(Err);
    return ::ftruncate(Handle, Size);
}

int Allocate(int Handle, off_t Size)
{
    // posix_fallocate returns its error instead of setting errno, so the injected error is
    // returned the same way.
    if (const int Err = Injected(fcAllocate)) return Err;
    return ::posix_fallocate(Handle, 0, Size);
}

int Rename(const char* OldName, const char* NewName)
{
    if (const int Err = Injected(fcRename)) return Fail<int>(Err);
    return ::rename(OldName, NewName);
}

int RenameNoReplace(const char* OldName, const char* NewName)
{
    if (const int Err = Injected(fcRename)) return Fail<int>(Err);
    // RENAME_NOREPLACE makes the rename fail with EEXIST when NewName already exists.
    return ::renameat2(AT_FDCWD, OldName, AT_FDCWD, NewName, RENAME_NOREPLACE);
}

int LinkAt(const char* Source, const char* NewName, int Flags)
{
    if (const int Err = Injected(fcLink)) return Fail<int>(Err);
    return ::linkat(AT_FDCWD, Source, AT_FDCWD, NewName, Flags);
}

int Stat(const char* FileName, struct stat* St)
{
    if (const int Err = Injected(fcStat)) return Fail<int>(Err);
    return ::stat(FileName, St);
}

int FStat(int Handle, struct stat* St)
{
    if (const int Err = Injected(fcStat)) return Fail<int>(Err);
    return ::fstat(Handle, St);
}

int FSetXattr(int Handle, const char* Name, const void* Value, size_t Size)
{
    if (const int Err = Injected(fcXattr)) return Fail<int>(Err);
    return ::fsetxattr(Handle, Name, Value, Size, 0);
}

}  // namespace FileCalls

}  // namespace rtl
