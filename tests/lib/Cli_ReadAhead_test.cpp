// The stream exifant-cli reads files through: blocks read ahead must give the bytes of the file at
// every position, and a read the system refuses must still be the failure of the file.
#include <gtest/gtest.h>

#include <cerrno>

#include "ReadAheadStream.h"
#include "lib/TestCli.h"
#include "lib/TestFileFaults.h"

using ExifantCli::TReadAheadStream;

namespace {

// Bytes that differ at nearby positions, so that a read from the wrong place shows.
std::string Pattern(size_t Size)
{
    std::string Bytes(Size, '\0');
    for (size_t I = 0; I < Size; ++I) Bytes[I] = static_cast<char>((I * 7 + I / 251) & 0xFF);
    return Bytes;
}

}  // namespace

TEST(CliReadAhead, GivesTheFilesBytesAtEveryPositionAndAcrossBlocks)
{
    constexpr int64_t Block = TReadAheadStream::BlockSize;
    const std::string Bytes = Pattern(static_cast<size_t>(3 * Block + 100));
    const int64_t Size = static_cast<int64_t>(Bytes.size());
    TTempDir Dir;
    const std::string Name = Dir.Write("file", Bytes).string();
    const struct {
        int64_t Offset;
        rtl::TSeekOrigin Origin;
        int64_t Count;
    } Reads[] = {
        {0, rtl::soBeginning, 2},             // a signature
        {0, rtl::soCurrent, 10},              // on from there, in the same block
        {Block - 3, rtl::soBeginning, 8},     // across the end of a block
        {-20, rtl::soCurrent, 4},             // back into the block before
        {5, rtl::soBeginning, 2 * Block},     // larger than a block
        {-50, rtl::soEnd, 100},               // over the end of the file
        {Size + 10, rtl::soBeginning, 4},     // past the end
        {Block, rtl::soBeginning, 0},         // nothing
    };
    TReadAheadStream Stream(Name, rtl::fmOpenRead);
    EXPECT_EQ(Stream.Size(), Size);
    for (const auto& R : Reads) {
        const int64_t Position = Stream.Seek(R.Offset, R.Origin);
        std::string Got(static_cast<size_t>(R.Count), '\0');
        const int64_t N = Stream.Read(Got.data(), R.Count);
        const int64_t Expected = std::clamp<int64_t>(Size - Position, 0, R.Count);
        ASSERT_EQ(N, Expected) << "at " << Position;
        EXPECT_EQ(Got.substr(0, static_cast<size_t>(N)), Bytes.substr(static_cast<size_t>(std::min(Position, Size)), static_cast<size_t>(N)))
            << "at " << Position;
        EXPECT_EQ(Stream.Position(), Position + N);
    }
    EXPECT_NO_THROW(Stream.CheckReads());
    // Positions from a file that would go before the start or wrap are refused.
    EXPECT_THROW(Stream.Seek(-1, rtl::soBeginning), rtl::EStreamError);
    Stream.SetPosition(INT64_MAX - 1);
    EXPECT_THROW(Stream.Seek(10, rtl::soCurrent), rtl::EStreamError);
}

TEST(CliReadAhead, AReadTheSystemRefusesFailsTheFile)
{
    TTempDir Dir;
    const std::string Name = Dir.Write("file", Pattern(1000)).string();
    TReadAheadStream Stream(Name, rtl::fmOpenRead);
    const TFileFault Fault(1, EIO, rtl::fcRead);
    char Buffer[16];
    EXPECT_EQ(Stream.Read(Buffer, sizeof Buffer), 0);
    EXPECT_THROW(Stream.CheckReads(), rtl::EReadError);
}
