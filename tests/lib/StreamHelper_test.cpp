/*
 * Tests the byte-order readers and writers of the stream helper on in-memory streams. Fixed byte
 * patterns are read back in both orders, and short reads must fail without moving the position.
 * Writers are checked byte by byte, and a user memory stream must reject writes. Fill and Bytes
 * load and dump a TMemoryStream for the tests.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Tessel.Exif.StreamHelper.h"

using namespace Tessel::Exif;

namespace {

// Writes one byte at a time, then rewinds so the test's reads start at the first byte.
void Fill(TMemoryStream& S, std::initializer_list<uint8_t> Bytes)
{
    for (uint8_t B : Bytes) S.WriteBuffer(&B, 1);
    S.SetPosition(0);
}

std::vector<uint8_t> Bytes(TMemoryStream& S)
{
    // Copies the whole buffer from its start, whatever the current position is.
    return {S.Memory(), S.Memory() + S.Size()};
}

}  // namespace

TEST(StreamHelper, ReadsInBothByteOrders)
{
    TMemoryStream S;
    Fill(S, {0x12, 0x34, 0x56, 0x78});
    uint16_t W;
    ASSERT_TRUE(ReadWord(S, BigEndian, W));
    EXPECT_EQ(W, 0x1234);
    S.SetPosition(0);
    ASSERT_TRUE(ReadWord(S, SmallEndian, W));
    EXPECT_EQ(W, 0x3412);
    uint32_t L;
    S.SetPosition(0);
    ASSERT_TRUE(ReadLongWord(S, BigEndian, L));
    EXPECT_EQ(L, 0x12345678u);
    S.SetPosition(0);
    ASSERT_TRUE(ReadLongWord(S, SmallEndian, L));
    EXPECT_EQ(L, 0x78563412u);
    int32_t I;
    TMemoryStream N;
    // FF FF FF FE read big-endian is 0xFFFFFFFE, which is -2 as a signed 32-bit value.
    Fill(N, {0xFF, 0xFF, 0xFF, 0xFE});
    ASSERT_TRUE(ReadLongInt(N, BigEndian, I));
    EXPECT_EQ(I, -2);
}

TEST(StreamHelper, ShortReadsReturnFalseAndKeepThePosition)
{
    TMemoryStream S;
    Fill(S, {1, 2, 3, 4});
    // From position 1 only three bytes remain, one fewer than a 4-byte read needs.
    S.SetPosition(1);
    uint32_t L;
    EXPECT_FALSE(ReadLongWord(S, BigEndian, L));
    EXPECT_EQ(S.Position(), 1);
    int32_t I;
    EXPECT_FALSE(ReadLongInt(S, SmallEndian, I));
    EXPECT_EQ(S.Position(), 1);
    S.SetPosition(3);
    uint16_t W;
    EXPECT_FALSE(ReadWord(S, SmallEndian, W));
    EXPECT_EQ(S.Position(), 3);
    EXPECT_EQ(ReadByte(S), 4);
    // With the last byte consumed, ReadByte throws EReadError rather than returning a flag.
    EXPECT_THROW(ReadByte(S), EReadError);
    S.SetPosition(0);
    // Four bytes are fewer than the eight a double needs, so this throws too.
    EXPECT_THROW(ReadDouble(S, BigEndian), EReadError);
}

TEST(StreamHelper, DoublesInBothByteOrders)
{
    TMemoryStream S;
    // These eight bytes are the IEEE 754 double 1.0 in big-endian order.
    Fill(S, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(ReadDouble(S, BigEndian), 1.0);
    TMemoryStream W;
    WriteDouble(W, -2.5, SmallEndian);
    WriteDouble(W, -2.5, BigEndian);
    W.SetPosition(0);
    EXPECT_EQ(ReadDouble(W, SmallEndian), -2.5);
    EXPECT_EQ(ReadDouble(W, BigEndian), -2.5);
    // The big-endian copy starts at offset 8, and its first byte, 0xC0, holds the sign and the
    // high exponent bits of -2.5.
    EXPECT_EQ(W.Memory()[8], 0xC0);
    EXPECT_EQ(SwapDouble(SwapDouble(3.25)), 3.25);
    EXPECT_EQ(SwapLongWord(0x12345678u), 0x78563412u);
    // Swapping -2 (FF FF FF FE) moves FE into the top byte.
    EXPECT_EQ(SwapLongInt(-2), static_cast<int32_t>(0xFEFFFFFF));
}

TEST(StreamHelper, TryReadHeaderPositions)
{
    const uint8_t Header[] = {0xFF, 0xD8};
    TMemoryStream S;
    Fill(S, {0xFF, 0xD8, 0xFF});
    // With true as the fourth argument, a matching header still leaves the position at 0.
    EXPECT_TRUE(TryReadHeader(S, Header, 2, true));
    EXPECT_EQ(S.Position(), 0);
    EXPECT_TRUE(TryReadHeader(S, Header, 2));
    EXPECT_EQ(S.Position(), 2);
    // At position 2 only one byte remains, too few for the two-byte header.
    EXPECT_FALSE(TryReadHeader(S, Header, 2));
    EXPECT_EQ(S.Position(), 2) << "a short or different header leaves the position";
    TMemoryStream One;
    Fill(One, {0xFF});
    EXPECT_FALSE(TryReadHeader(One, Header, 2));
    EXPECT_EQ(One.Position(), 0);
}

TEST(StreamHelper, WritersProduceTheDeclaredBytes)
{
    struct Case {
        std::function<void(TStream&)> Write;
        std::vector<uint8_t> Expected;
    };
    // The last case shows that WriteUTF8Chars formats printf-style before writing; "ä" becomes its
    // two UTF-8 bytes.
    const Case Cases[] = {
        {[](TStream& S) { WriteLongInt(S, -2, BigEndian); }, {0xFF, 0xFF, 0xFF, 0xFE}},
        {[](TStream& S) { WriteLongInt(S, -2, SmallEndian); }, {0xFE, 0xFF, 0xFF, 0xFF}},
        {[](TStream& S) { WriteLongWord(S, 0x01020304, BigEndian); }, {1, 2, 3, 4}},
        {[](TStream& S) { WriteWord(S, 0x0102, SmallEndian); }, {2, 1}},
        {[](TStream& S) { WriteSmallInt(S, -1, BigEndian); }, {0xFF, 0xFF}},
        {[](TStream& S) { WriteWideChars(S, u"AB", BigEndian); }, {0, 0x41, 0, 0x42}},
        {[](TStream& S) { WriteWideChars(S, u"AB", SmallEndian); }, {0x41, 0, 0x42, 0}},
        {[](TStream& S) { WriteWideChars(S, u"", SmallEndian); }, {}},
        {[](TStream& S) { WriteUTF8Chars(S, ""); }, {}},
        {[](TStream& S) { WriteUTF8Chars(S, "ä"); }, {0xC3, 0xA4}},
        {[](TStream& S) { WriteUTF8Chars(S, "<%s n=\"%d\"/>", "x", 3); }, {'<', 'x', ' ', 'n', '=', '"', '3', '"', '/', '>'}},
    };
    // Each case gets a fresh stream, so Expected holds only that writer's bytes.
    for (size_t I = 0; I < std::size(Cases); ++I) {
        TMemoryStream S;
        Cases[I].Write(S);
        EXPECT_EQ(Bytes(S), Cases[I].Expected) << "case " << I;
    }
}

TEST(StreamHelper, WritesToAReadOnlyStreamFail)
{
    // The stream wraps the four given bytes, and a write to it throws EStreamError.
    TUserMemoryStream U("abcd", 4);
    EXPECT_THROW(WriteLongWord(U, 1, BigEndian), EStreamError);
}
