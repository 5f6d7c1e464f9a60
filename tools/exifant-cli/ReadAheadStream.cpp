/*
 * Serves reads from one cached block of BlockSize bytes starting at FBlockStart. It keeps its own
 * position in FPosition and seeks the underlying file only when a block or a large read has to go
 * through to it. Writes and size changes drop the block and the cached size, so later reads see
 * the new bytes.
 */
#include "ReadAheadStream.h"

#include <algorithm>
#include <cstring>

namespace ExifantCli {

int64_t TReadAheadStream::ReadThrough(void* Buffer, int64_t Count)
{
    TFileStream::Seek(FPosition, rtl::soBeginning);
    return TFileStream::Read(Buffer, Count);
}

int64_t TReadAheadStream::Read(void* Buffer, int64_t Count)
{
    auto* P = static_cast<uint8_t*>(Buffer);
    int64_t Total = 0;
    while (Total < Count) {
        // Bytes the block holds are copied first; a read that starts in the block and runs past
        // its end gets the rest on a later pass of the loop.
        if (FPosition >= FBlockStart && FPosition < FBlockStart + FBlockLength) {
            const int64_t N = std::min(Count - Total, FBlockStart + FBlockLength - FPosition);
            std::memcpy(P + Total, FBlock.get() + (FPosition - FBlockStart), static_cast<size_t>(N));
            Total += N;
            FPosition += N;
            continue;
        }
        // A remainder of a whole block or more bypasses the block: with BlockSize 65536, a
        // 100000-byte read that nothing cached covers goes straight to the file.
        if (Count - Total >= BlockSize) {
            const int64_t N = ReadThrough(P + Total, Count - Total);
            FPosition += N;
            return Total + N;
        }
        if (!FBlock) FBlock = std::make_unique<uint8_t[]>(BlockSize);
        FBlockStart = FPosition;
        FBlockLength = 0;
        // Zeroed before the read, so that if ReadThrough throws, stale contents are not taken as
        // the block at the new start.
        FBlockLength = ReadThrough(FBlock.get(), BlockSize);
        // Zero bytes means end of file, and the read returns short of Count with what it got.
        if (FBlockLength == 0) break;
    }
    return Total;
}

int64_t TReadAheadStream::Seek(int64_t Offset, rtl::TSeekOrigin Origin)
{
    int64_t Base = 0;
    if (Origin == rtl::soCurrent) Base = FPosition;
    if (Origin == rtl::soEnd) Base = GetSize();
    // Positions from a file are untrusted: no wrap past the ends of int64_t.
    int64_t Position;
    if (__builtin_add_overflow(Base, Offset, &Position) || Position < 0) RaiseNegativePosition();
    FPosition = Position;
    return FPosition;
}

int64_t TReadAheadStream::GetSize()
{
    if (FSize < 0) FSize = TFileStream::GetSize();
    return FSize;
}

int64_t TReadAheadStream::Write(const void* Buffer, int64_t Count)
{
    FBlockLength = 0;
    FSize = -1;
    TFileStream::Seek(FPosition, rtl::soBeginning);
    const int64_t N = TFileStream::Write(Buffer, Count);
    FPosition += N;
    return N;
}

void TReadAheadStream::SetSize(int64_t NewSize)
{
    FBlockLength = 0;
    FSize = -1;
    TFileStream::SetSize(NewSize);
    FPosition = std::min(FPosition, NewSize);
}

}  // namespace ExifantCli
