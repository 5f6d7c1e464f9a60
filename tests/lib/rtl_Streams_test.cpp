/*
 * Tests TMemoryStream as a growable buffer, TUserMemoryStream as a read-only view of caller
 * memory, and TFileStream and ReadAllBytes over regular files. Read and Write return short counts,
 * while ReadBuffer, WriteBuffer, Seek and failed opens raise EStreamError or its subclasses. The
 * tests pin the edge cases: seeks past the end, negative or overflowing targets, zero-filled
 * growth, shrinking below the position and share modes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <string>

#include "rtl/Classes.h"

using namespace rtl;

TEST(Streams, ReadStopsAtTheEndAndReturnsTheCount)
{
    TMemoryStream S;
    S.WriteBuffer("abcde", 5);
    S.SetPosition(3);
    char Buf[10] = {};
    // From position 3 of 5 only 2 bytes remain, so the short count is no error; a negative count
    // reads nothing.
    EXPECT_EQ(S.Read(Buf, 10), 2);
    EXPECT_EQ(std::string(Buf, 2), "de");
    EXPECT_EQ(S.Read(Buf, 10), 0);
    EXPECT_EQ(S.Read(Buf, -1), 0);
}

TEST(Streams, ReadBufferAndWriteBufferFailWithTheGermanMessages)
{
    TMemoryStream S;
    S.WriteBuffer("ab", 2);
    S.SetPosition(0);
    char Buf[3];
    try {
        // Asking for 3 bytes when 2 remain raises instead of returning a short count.
        S.ReadBuffer(Buf, 3);
        FAIL();
    } catch (const EReadError& E) {
        EXPECT_STREQ(E.what(), "Stream-Lesefehler");
    }
    TUserMemoryStream U("xy", 2);
    EXPECT_THROW(U.WriteBuffer("a", 1), EStreamError);
    EXPECT_STREQ(EWriteError().what(), "Stream-Schreibfehler");
}

TEST(Streams, SeekFromEachOriginAndNeverToANegativePosition)
{
    TMemoryStream S;
    S.WriteBuffer("0123456789", 10);
    EXPECT_EQ(S.Seek(2, soBeginning), 2);
    EXPECT_EQ(S.Seek(3, soCurrent), 5);
    EXPECT_EQ(S.Seek(-1, soEnd), 9);
    EXPECT_THROW(S.Seek(-11, soEnd), EStreamError);
    EXPECT_EQ(S.Position(), 9) << "a refused seek leaves the position";
    // 9 + INT64_MIN is negative and 10 + INT64_MAX overflows int64; both are refused.
    EXPECT_THROW(S.Seek(INT64_MIN, soCurrent), EStreamError);
    EXPECT_THROW(S.Seek(INT64_MAX, soEnd), EStreamError) << "overflow is no wrap";
    // Past the end is allowed; reading there gives nothing, writing there fills with zeros.
    EXPECT_EQ(S.Seek(12, soBeginning), 12);
    char C;
    EXPECT_EQ(S.Read(&C, 1), 0);
    S.WriteBuffer("x", 1);
    ASSERT_EQ(S.Size(), 13);
    EXPECT_EQ(S.Memory()[10], 0);
    EXPECT_EQ(S.Memory()[11], 0);
    EXPECT_EQ(S.Memory()[12], 'x');
}

TEST(Streams, MemoryStreamGrowsAndShrinks)
{
    TMemoryStream S;
    for (int I = 0; I < 100000; ++I) S.WriteBuffer("ab", 2);
    EXPECT_EQ(S.Size(), 200000);
    EXPECT_EQ(S.Memory()[199999], 'b');
    // Shrinking below the position moves the position to the new end, 10.
    S.SetSize(10);
    EXPECT_EQ(S.Position(), 10);
    S.SetSize(20);
    EXPECT_EQ(S.Memory()[15], 0) << "grown bytes are zeroed";
    S.Clear();
    EXPECT_EQ(S.Size(), 0);
    EXPECT_EQ(S.Position(), 0);
}

TEST(Streams, UserMemoryStreamIsAReadOnlyView)
{
    const char Bytes[] = "hello";
    TUserMemoryStream U(Bytes, 5);
    char Buf[5];
    U.ReadBuffer(Buf, 5);
    EXPECT_EQ(std::string(Buf, 5), "hello");
    try {
        U.SetSize(2);
        FAIL();
    } catch (const EStreamError& E) {
        EXPECT_STREQ(E.what(), "Stream is read-only");
    }
    // ChangeMemory points the view at new memory and resets the position to 0.
    U.ChangeMemory(Bytes + 1, 2);
    EXPECT_EQ(U.Position(), 0);
    EXPECT_EQ(U.Size(), 2);
    EXPECT_EQ(U.Read(Buf, 5), 2);
}

TEST(Streams, CopyFromCopiesTheWholeSourceForCountZero)
{
    TMemoryStream Src;
    Src.WriteBuffer("abcdef", 6);
    Src.SetPosition(4);
    TMemoryStream Dst;
    // Count 0 copies from the start of the source, ignoring its position 4, and returns 6.
    EXPECT_EQ(Dst.CopyFrom(Src, 0), 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Dst.Memory()), 6), "abcdef");
    Src.SetPosition(4);
    // A positive count reads from the current position, where only 2 of the 3 bytes remain.
    EXPECT_THROW(Dst.CopyFrom(Src, 3), EReadError);
}

TEST(Streams, FileStreamCreatesOpensAndReportsErrors)
{
    const auto Dir = std::filesystem::temp_directory_path() / ("rtl_streams_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    const std::string Path = (Dir / "a.bin").string();
    {
        TFileStream F(Path, fmCreate);
        F.WriteBuffer("0123456789", 10);
        // Shrinking moves the position back to the new end, as for memory streams.
        F.SetSize(4);
        EXPECT_EQ(F.Size(), 4);
        EXPECT_EQ(F.Position(), 4);
    }
    {
        TFileStream F(Path, fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(F.Size(), 4);
        char Buf[8];
        EXPECT_EQ(F.Read(Buf, 8), 4);
        EXPECT_THROW(F.Seek(-1, soBeginning), EStreamError);
        // Write returns 0 on a read-only handle, while WriteBuffer raises.
        EXPECT_EQ(F.Write("x", 1), 0) << "a read-only handle writes nothing";
        EXPECT_THROW(F.WriteBuffer("x", 1), EWriteError);
        // Another writer is kept out while a reader holds the file.
        EXPECT_THROW(TFileStream(Path, fmOpenReadWrite | fmShareExclusive), EFOpenError);
    }
    EXPECT_THROW(TFileStream((Dir / "missing.bin").string(), fmOpenRead), EFOpenError);
    // A missing folder makes the create fail with EFCreateError, while a missing file makes the
    // open fail with EFOpenError.
    EXPECT_THROW(TFileStream((Dir / "no" / "dir.bin").string(), fmCreate), EFCreateError);
    EXPECT_EQ(ReadAllBytes(Path).size(), 4u);
    std::filesystem::remove_all(Dir);
}

TEST(Streams, FileStreamOpensOnlyRegularFilesAndNeverWaitsOnAPipe)
{
    const auto Dir = std::filesystem::temp_directory_path() / ("rtl_special_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    const std::string Fifo = (Dir / "pipe.jpg").string();
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    // Without a writer, a blocking open of the pipe would never return.
    for (const std::string& Path : {Fifo, Dir.string(), std::string("/dev/null")})
        for (uint16_t Mode : {uint16_t(fmOpenRead | fmShareDenyWrite), uint16_t(fmOpenReadWrite)}) {
            try {
                // The pipe, the folder and the device are each refused in both modes, and each
                // message names the path.
                TFileStream F(Path, Mode);
                ADD_FAILURE() << Path << " was opened";
            } catch (const EFOpenError& E) {
                EXPECT_NE(std::string(E.what()).find(Path), std::string::npos) << E.what();
            }
        }
    // ReadAllBytes refuses the pipe as well.
    EXPECT_THROW(ReadAllBytes(Fifo), EFOpenError);
    std::filesystem::remove_all(Dir);
}
