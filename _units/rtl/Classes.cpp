/*
 * Implements byte streams over memory and POSIX file descriptors, plus whole-file helpers. TStream
 * builds size queries, exact-count buffer reads and writes, and chunked copying on the Read, Write
 * and Seek that each subclass supplies. The memory streams share pointer, size and position in
 * TCustomMemoryStream; TMemoryStream owns and grows its buffer through Realloc, while
 * TUserMemoryStream views foreign memory and refuses writes. TFileStream turns the mode bits into
 * open flags, keeps an opened existing file only when it is regular, and then takes an advisory
 * flock chosen by the share bits, recording system errors for LastErrorCode and CheckReads.
 */
#include "rtl/Classes.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "rtl/FileCalls.h"
#include "rtl/FileUtils.h"

namespace rtl {

namespace {
// One mebibyte (1 << 20 = 1048576 bytes): CopyFrom never allocates more than this, whatever Count
// is.
constexpr int64_t CopyChunkSize = 1 << 20;
}

// ---------------------------------------------------------------------------------------------
// TStream

int64_t TStream::GetSize()
{
    // Seeking to the end moves the position, so the old one is saved first and restored
    // afterwards; Seek(0, soCurrent) changes nothing.
    const int64_t Pos = Seek(0, soCurrent);
    const int64_t Result = Seek(0, soEnd);
    Seek(Pos, soBeginning);
    return Result;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count)
{
    // Count <= 0 is a no-op. A short read raises EReadError with LastErrorCode, which stays 0 for
    // streams that do not override it.
    if (Count > 0 && Read(Buffer, Count) != Count) throw EReadError(LastErrorCode());
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count)
{
    if (Count > 0 && Write(Buffer, Count) != Count) throw EWriteError(LastErrorCode());
}

// With Count 2.5 MiB the buffer is 1 MiB and the loop copies 1, 1 and then 0.5 MiB. A negative
// Count copies nothing and leaves Source where it was.
int64_t TStream::CopyFrom(TStream& Source, int64_t Count)
{
    if (Count == 0) {
        // Count 0 means the whole of Source, so it is rewound first and its full size becomes the
        // count.
        Source.SetPosition(0);
        Count = Source.Size();
    }
    if (Count <= 0) return 0;
    std::vector<uint8_t> Buffer(static_cast<size_t>(std::min(Count, CopyChunkSize)));
    int64_t Left = Count;
    while (Left > 0) {
        const int64_t N = std::min<int64_t>(Left, static_cast<int64_t>(Buffer.size()));
        Source.ReadBuffer(Buffer.data(), N);
        WriteBuffer(Buffer.data(), N);
        Left -= N;
    }
    return Count;
}

void TStream::RaiseNegativePosition() { throw EStreamError("Ungültige Stream-Position"); }

void RaiseStreamReadOnly() { throw EStreamError("Stream is read-only"); }

// ---------------------------------------------------------------------------------------------
// TCustomMemoryStream

int64_t TCustomMemoryStream::Read(void* Buffer, int64_t Count)
{
    if (Count <= 0 || FPosition >= FSize) return 0;
    const int64_t N = std::min(Count, FSize - FPosition);
    std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(N));
    FPosition += N;
    return N;
}

int64_t TCustomMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t Base = 0;
    switch (Origin) {
    case soBeginning: Base = 0; break;
    case soCurrent: Base = FPosition; break;
    case soEnd: Base = FSize; break;
    }
    int64_t NewPos;
    // The sum is checked for overflow as well as sign, so Offset INT64_MAX from soEnd raises
    // instead of wrapping. Positions past FSize are allowed; Read then returns 0.
    if (__builtin_add_overflow(Base, Offset, &NewPos) || NewPos < 0) RaiseNegativePosition();
    FPosition = NewPos;
    return FPosition;
}

void TCustomMemoryStream::SetPointer(uint8_t* Ptr, int64_t Size)
{
    // FPosition is left as it is; callers that swap the memory reset it themselves.
    FMemory = Ptr;
    FSize = Size;
}

void TCustomMemoryStream::SaveToStream(TStream& Stream)
{
    // All FSize bytes are written whatever FPosition is, and the target's position advances by
    // FSize.
    Stream.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName)
{
    // fmCreate truncates or creates the file and takes no share lock.
    TFileStream F(FileName, fmCreate);
    SaveToStream(F);
}

// ---------------------------------------------------------------------------------------------
// TMemoryStream

TMemoryStream::~TMemoryStream() { FreeMemory(); }

void TMemoryStream::FreeMemory()
{
    // FSize is not touched here; SetSize(0), the only caller besides the destructor, sets it to 0
    // afterwards.
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
}

void TMemoryStream::Realloc(int64_t NewCapacity)
{
    // A negative or zero capacity frees the buffer, so Memory() becomes null for an empty stream.
    if (NewCapacity == FCapacity) return;
    if (NewCapacity <= 0) {
        FreeMemory();
        return;
    }
    // Sizes above half the address space are refused before realloc is tried. On any failure the
    // old buffer stays valid and owned, because FMemory is only replaced on success.
    if (static_cast<uint64_t>(NewCapacity) > SIZE_MAX / 2) throw EOutOfMemory("Zu wenig Arbeitsspeicher");
    auto* P = static_cast<uint8_t*>(std::realloc(FMemory, static_cast<size_t>(NewCapacity)));
    if (!P) throw EOutOfMemory("Zu wenig Arbeitsspeicher");
    FMemory = P;
    FCapacity = NewCapacity;
}

void TMemoryStream::SetCapacity(int64_t NewCapacity)
{
    // The capacity never drops below FSize, so SetCapacity cannot cut off content.
    Realloc(std::max(NewCapacity, FSize));
}

void TMemoryStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0) RaiseNegativePosition();
    // Shrinking keeps the allocation; only growth past the capacity, or size 0 (which frees),
    // reallocates.
    if (NewSize > FCapacity || NewSize == 0) Realloc(NewSize);
    // Grown bytes are zeroed: nothing undefined may ever be written back to a file.
    if (NewSize > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(NewSize - FSize));
    FSize = NewSize;
    // The position is clamped so that it never points past a shrunk end.
    if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear()
{
    SetSize(0);
    FPosition = 0;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0) return 0;
    int64_t End;
    // An End beyond INT64_MAX is refused before any memory changes.
    if (__builtin_add_overflow(FPosition, Count, &End)) throw EWriteError();
    if (End > FCapacity) {
        // Grow geometrically so that many small writes stay linear.
        int64_t NewCapacity = std::max<int64_t>(End, FCapacity + FCapacity / 2);
        // Rounds up to a multiple of 0x1000. From capacity 4096, a write ending at 5000 gives
        // max(5000, 6144) = 6144, rounded to 8192.
        NewCapacity = (NewCapacity + 0xFFF) & ~int64_t{0xFFF};
        Realloc(NewCapacity);
    }
    // After a seek past the end the gap is zero-filled: FSize 4, position 10, two bytes written
    // gives zeros at 4..9 and FSize 12.
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
    std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = End;
    if (End > FSize) FSize = End;
    return Count;
}

void TMemoryStream::LoadFromStream(TStream& Stream)
{
    Stream.SetPosition(0);
    const int64_t Count = Stream.Size();
    // SetSize may keep an older, larger allocation, and the bytes it grows are zeroed before
    // ReadBuffer overwrites them.
    SetSize(Count);
    FPosition = 0;
    // A short source raises EReadError, with the size already set to Count.
    if (Count > 0) Stream.ReadBuffer(FMemory, Count);
}

void TMemoryStream::LoadFromFile(const std::string& FileName)
{
    // The shared lock keeps cooperating writers out while the file is read.
    TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(F);
}

// ---------------------------------------------------------------------------------------------
// TUserMemoryStream

TUserMemoryStream::TUserMemoryStream(const void* Memory, int64_t Size) { ChangeMemory(Memory, Size); }

void TUserMemoryStream::ChangeMemory(const void* NewMemory, int64_t NewSize)
{
    // The memory is never written through this stream.
    SetPointer(static_cast<uint8_t*>(const_cast<void*>(NewMemory)), NewSize < 0 ? 0 : NewSize);
    FPosition = 0;
}

int64_t TUserMemoryStream::Write(const void*, int64_t) { RaiseStreamReadOnly(); }
void TUserMemoryStream::SetSize(int64_t) { RaiseStreamReadOnly(); }

// ---------------------------------------------------------------------------------------------
// TFileStream

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName)
{
    // fmCreate fills the whole high byte, so any share bits combined with it are ignored. For an
    // existing file, bits 0..1 pick the access mode and bits 4..7 the share mode.
    const bool Create = (Mode & 0xFF00) == fmCreate;
    int Flags = O_CLOEXEC;
    if (Create)
        Flags |= O_RDWR | O_CREAT | O_TRUNC;
    else if ((Mode & 3) == fmOpenWrite)
        Flags |= O_WRONLY;
    else if ((Mode & 3) == fmOpenReadWrite)
        Flags |= O_RDWR;
    else
        Flags |= O_RDONLY;
    // An existing file is opened without waiting, so that a named pipe or a device cannot block
    // the open; only a regular file is kept.
    FHandle = ::open(FileName.c_str(), Create ? Flags : Flags | O_NONBLOCK, 0666);
    if (FHandle < 0) {
        const int Err = errno;
        if (Create)
            throw EFCreateError(Format("Datei %s kann nicht erstellt werden. %s", FileName, SysErrorMessage(Err)), Err);
        throw EFOpenError(Format("Datei %s kann nicht geöffnet werden. %s", FileName, SysErrorMessage(Err)), Err);
    }
    if (!Create) {
        struct stat St;
        // fstat failure keeps its errno, a directory gives EISDIR, a regular file 0, and anything
        // else ENXIO.
        const int Err = ::fstat(FHandle, &St) != 0 ? errno : S_ISDIR(St.st_mode) ? EISDIR : S_ISREG(St.st_mode) ? 0 : ENXIO;
        // Non-blocking mode is cleared once the file is known to be regular, so later reads and
        // writes block normally.
        if (Err != 0 || ::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK) != 0) {
            ::close(FHandle);
            FHandle = -1;
            const std::string Reason = Err == ENXIO ? std::string("Not a regular file") : SysErrorMessage(Err ? Err : errno);
            throw EFOpenError(Format("Datei %s kann nicht geöffnet werden. %s", FileName, Reason), Err);
        }
    }
    // fmShareDenyNone and a missing share mode take no lock; for example, fmOpenRead |
    // fmShareDenyWrite opens read-only with LOCK_SH.
    const uint16_t Share = Create ? 0 : (Mode & 0x00F0);
    int Lock = 0;
    if (Share == fmShareExclusive)
        Lock = LOCK_EX;
    else if (Share == fmShareDenyWrite)
        Lock = LOCK_SH;
    if (Lock) TakeLock(Lock);
}

void TakeFileLock(int Handle, int Lock, const std::string& FileName)
{
    // Polled rather than blocking, so that the wait stays bounded.
    const auto Deadline = std::chrono::steady_clock::now() + FileLockWait();
    // The sleep doubles from 1 ms up to a cap of 50 ms between tries (1, 2, 4 ... 32, 50, 50 ...).
    auto Pause = std::chrono::milliseconds(1);
    for (;;) {
        if (::flock(Handle, Lock | LOCK_NB) == 0) return;
        const int Err = errno;
        // An interrupted call is retried at once without counting as a wait.
        if (Err == EINTR) continue;
        // Any error other than contention fails immediately; contention fails only once the
        // deadline has passed.
        if (Err != EWOULDBLOCK || std::chrono::steady_clock::now() >= Deadline) {
            const std::string Reason = Err == EWOULDBLOCK ? std::string("locked by another program") : SysErrorMessage(Err);
            throw EFOpenError(Format("Datei %s kann nicht geöffnet werden. %s", FileName, Reason), Err);
        }
        std::this_thread::sleep_for(Pause);
        Pause = std::min(Pause * 2, std::chrono::milliseconds(50));
    }
}

void TFileStream::TakeLock(int Lock)
{
    // A file is brought to the end of a killed save first: by a save under the lock it holds until
    // it replaces the file, by others before their lock, which would keep the completion's out.
    const bool Save = Lock == LOCK_EX && (::fcntl(FHandle, F_GETFL) & O_ACCMODE) != O_RDONLY;
    // On any failure the handle is closed before the exception leaves the constructor, since no
    // destructor will run for it.
    try {
        if (!Save) CompleteInterruptedSave(FHandle, FFileName, false);
        TakeFileLock(FHandle, Lock, FFileName);
        if (Save) CompleteInterruptedSave(FHandle, FFileName, true);
    } catch (...) {
        ::close(FHandle);
        FHandle = -1;
        throw;
    }
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count)
{
    int64_t Total = 0;
    auto* P = static_cast<uint8_t*>(Buffer);
    while (Total < Count) {
        // Each call asks for at most 1 << 30 bytes, so a larger Count is read in several calls.
        const ssize_t N = FileCalls::Read(FHandle, P + Total, static_cast<size_t>(std::min<int64_t>(Count - Total, 1 << 30)));
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) {
            FLastError = errno;
            // Only the first failure is kept for CheckReads; FLastError follows the latest one.
            if (FReadError == 0) FReadError = errno;
        }
        // Zero means end of file; a refused read also ends the loop, giving a short count.
        if (N <= 0) break;
        Total += N;
    }
    return Total;
}

int64_t TFileStream::Write(const void* Buffer, int64_t Count)
{
    int64_t Total = 0;
    const auto* P = static_cast<const uint8_t*>(Buffer);
    while (Total < Count) {
        const ssize_t N = FileCalls::Write(FHandle, P + Total, static_cast<size_t>(std::min<int64_t>(Count - Total, 1 << 30)));
        if (N < 0 && errno == EINTR) continue;
        // A short return lets WriteBuffer raise EWriteError carrying this errno.
        if (N < 0) FLastError = errno;
        if (N <= 0) break;
        Total += N;
    }
    return Total;
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int Whence = SEEK_SET;
    if (Origin == soCurrent) Whence = SEEK_CUR;
    if (Origin == soEnd) Whence = SEEK_END;
    const off_t Result = ::lseek(FHandle, static_cast<off_t>(Offset), Whence);
    if (Result < 0) {
        // lseek reports a negative resulting offset as EINVAL, which becomes the same error the
        // memory streams raise.
        if (errno == EINVAL) RaiseNegativePosition();
        throw EStreamError(SysErrorMessage(errno));
    }
    return Result;
}

int64_t TFileStream::GetSize()
{
    struct stat St;
    if (FileCalls::FStat(FHandle, &St) != 0) throw EStreamError(SysErrorMessage(errno));
    return St.st_size;
}

void TFileStream::SetSize(int64_t NewSize)
{
    if (NewSize < 0) RaiseNegativePosition();
    if (FileCalls::Truncate(FHandle, static_cast<off_t>(NewSize)) != 0) throw EStreamError(SysErrorMessage(errno));
    // The position is pulled back to the new end, as TMemoryStream::SetSize does.
    if (Position() > NewSize) Seek(NewSize, soBeginning);
}

void TFileStream::Flush()
{
    // A write the system accepted may still fail here (delayed allocation on a full disk, EIO).
    if (FileCalls::Sync(FHandle) != 0) {
        // The errno is also kept for LastErrorCode.
        FLastError = errno;
        throw EWriteError(FLastError);
    }
}

void TFileStream::CheckReads() const
{
    if (FReadError != 0) throw EReadError(FReadError);
}

// ---------------------------------------------------------------------------------------------

bool FileExists(const std::string& FileName)
{
    struct stat St;
    // stat follows symbolic links; directories, devices and missing paths all give false.
    return ::stat(FileName.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

std::vector<uint8_t> ReadAllBytes(const std::string& FileName)
{
    TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
    const int64_t Size = F.Size();
    // The size is taken once under the shared lock; ReadBuffer raises EReadError if fewer bytes
    // arrive.
    std::vector<uint8_t> Bytes(static_cast<size_t>(Size));
    F.ReadBuffer(Bytes.data(), Size);
    return Bytes;
}

}  // namespace rtl
