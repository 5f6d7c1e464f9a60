// Platform layer: byte streams.
//
// Positions, sizes and seek offsets are signed 64-bit. Read returns the count obtained and never
// fails for a short stream; ReadBuffer/WriteBuffer fail with EReadError/EWriteError. A seek to a
// negative position raises EStreamError; a position beyond the end is allowed (reads give 0 bytes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "rtl/SysUtils.h"

namespace rtl {

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };
using enum TSeekOrigin;

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to Count bytes; returns how many arrived (0 at or past the end, 0 for Count <= 0).
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    // Writes up to Count bytes; returns how many were written.
    virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
    // Returns the new position. Raises EStreamError when the result would be negative.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

    virtual int64_t GetSize();
    virtual void SetSize(int64_t NewSize) = 0;

    int64_t Size() { return GetSize(); }
    int64_t Position() { return Seek(0, soCurrent); }
    void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }

    void ReadBuffer(void* Buffer, int64_t Count);        // EReadError when short
    void WriteBuffer(const void* Buffer, int64_t Count);  // EWriteError when short

    // The errno of the last read or write the system refused, 0 while none was.
    virtual int LastErrorCode() const { return 0; }

    // Copies Count bytes from Source's position in bounded chunks; Count 0 copies the whole of
    // Source from its beginning. Returns the count copied. EReadError when Source is short.
    int64_t CopyFrom(TStream& Source, int64_t Count);

protected:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    [[noreturn]] static void RaiseNegativePosition();
};

// Memory-backed stream whose bytes can be reached directly.
class TCustomMemoryStream : public TStream {
public:
    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override { return FSize; }

    uint8_t* Memory() { return FMemory; }
    const uint8_t* Memory() const { return FMemory; }

    void SaveToStream(TStream& Stream);
    void SaveToFile(const std::string& FileName);

protected:
    void SetPointer(uint8_t* Ptr, int64_t Size);

    uint8_t* FMemory = nullptr;
    int64_t FSize = 0;
    int64_t FPosition = 0;
};

// Growable memory stream owning its bytes.
class TMemoryStream : public TCustomMemoryStream {
public:
    TMemoryStream() = default;
    ~TMemoryStream() override;

    int64_t Write(const void* Buffer, int64_t Count) override;
    void SetSize(int64_t NewSize) override;
    void Clear();

    int64_t Capacity() const { return FCapacity; }
    void SetCapacity(int64_t NewCapacity);

    void LoadFromStream(TStream& Stream);  // replaces the content with the whole of Stream
    void LoadFromFile(const std::string& FileName);

protected:
    // Every change of the allocated memory passes here; subclasses may refuse it.
    virtual void Realloc(int64_t NewCapacity);

private:
    void FreeMemory();
    int64_t FCapacity = 0;
};

// Read-only view of memory that belongs to someone else.
class TUserMemoryStream : public TCustomMemoryStream {
public:
    TUserMemoryStream(const void* Memory, int64_t Size);
    void ChangeMemory(const void* NewMemory, int64_t NewSize);

    int64_t Write(const void* Buffer, int64_t Count) override;  // "Stream is read-only"
    void SetSize(int64_t NewSize) override;                      // "Stream is read-only"
};

// Raises EStreamError "Stream is read-only".
[[noreturn]] void RaiseStreamReadOnly();

// File modes, combined as in Delphi: an access mode or fmCreate, plus a share mode.
enum : uint16_t {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

// File stream. Sharing is advisory on this platform: fmShareDenyWrite takes a shared lock and
// fmShareExclusive an exclusive one (flock), so cooperating programs respect it. A lock held by
// another program is waited for up to FileLockWait(); then EFOpenError "locked by another program"
// (ErrorCode EWOULDBLOCK).
//
// A read the system refuses (an I/O error) ends the data as a short stream would, as Read promises;
// it is remembered, and CheckReads raises it, so that what was read is not taken for the whole file.
class TFileStream : public TStream {
public:
    TFileStream(const std::string& FileName, uint16_t Mode);
    // Takes over a handle opened elsewhere (for files that need flags the modes do not offer).
    TFileStream(int AHandle, const std::string& FileName) : FFileName(FileName), FHandle(AHandle) {}
    ~TFileStream() override;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t GetSize() override;
    void SetSize(int64_t NewSize) override;

    const std::string& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }
    // Forces written data to the disk (fsync); EWriteError when the system refuses.
    void Flush();

    int LastErrorCode() const override { return FLastError; }
    // EReadError with the system's error when any read of this stream failed.
    void CheckReads() const;

private:
    std::string FFileName;
    int FHandle = -1;
    int FLastError = 0;
    int FReadError = 0;  // of the first read that failed

    void TakeLock(int Lock);
};

// Objects that load themselves from a stream and save themselves to one.
class IStreamPersist {
public:
    virtual ~IStreamPersist() = default;
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
};

// Whole-file helpers.
bool FileExists(const std::string& FileName);
std::vector<uint8_t> ReadAllBytes(const std::string& FileName);  // EFOpenError / EReadError

}  // namespace rtl
