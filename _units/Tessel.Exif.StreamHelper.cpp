/*
 * Byte-order helpers for reading and writing integers, doubles and text through a TStream in
 * either endianness. The Try and bool-returning readers report a short read by returning false and
 * seek back by whatever they consumed, so a failed read leaves the stream where it was. ReadByte
 * and ReadDouble instead go through ReadBuffer and return no status. Every writer builds its bytes
 * in a local buffer and hands them to WriteBuffer in one call.
 */
#include "Tessel.Exif.StreamHelper.h"

#include <cstring>

namespace Tessel::Exif {

int32_t SwapLongInt(int32_t Value) { return static_cast<int32_t>(SwapLongWord(static_cast<uint32_t>(Value))); }

uint32_t SwapLongWord(uint32_t Value)
{
    // Reverses the four bytes: 0x11223344 becomes 0x44332211.
    return (Value >> 24) | ((Value >> 8) & 0xFF00) | ((Value << 8) & 0xFF0000) | (Value << 24);
}

double SwapDouble(double Value)
{
    // The bytes are moved with memcpy rather than by pointer casts, avoiding type punning of the
    // double.
    uint8_t Bytes[8], Swapped[8];
    std::memcpy(Bytes, &Value, 8);
    for (int I = 0; I < 8; ++I) Swapped[I] = Bytes[7 - I];
    double Result;
    std::memcpy(&Result, Swapped, 8);
    return Result;
}

uint8_t ReadByte(TStream& Stream)
{
    uint8_t B;
    Stream.ReadBuffer(&B, 1);
    return B;
}

bool TryReadBuffer(TStream& Stream, void* Buffer, int32_t Count)
{
    // On a short read, the stream seeks back by the bytes actually read: asking for 4 and getting
    // 2 seeks back 2.
    const int64_t BytesRead = Stream.Read(Buffer, Count);
    if (BytesRead != Count) Stream.Seek(-BytesRead, soCurrent);
    return BytesRead == Count;
}

bool ReadWord(TStream& Stream, TEndianness Endianness, uint16_t& Value)
{
    uint8_t B[2];
    if (!TryReadBuffer(Stream, B, 2)) return false;
    Value = GetWord(B, Endianness);
    return true;
}

bool ReadLongWord(TStream& Stream, TEndianness Endianness, uint32_t& Value)
{
    uint8_t B[4];
    if (!TryReadBuffer(Stream, B, 4)) return false;
    Value = GetLongWord(B, Endianness);
    return true;
}

bool ReadLongInt(TStream& Stream, TEndianness Endianness, int32_t& Value)
{
    uint32_t V;
    if (!ReadLongWord(Stream, Endianness, V)) return false;
    Value = static_cast<int32_t>(V);
    return true;
}

double ReadDouble(TStream& Stream, TEndianness Endianness)
{
    uint8_t B[8];
    Stream.ReadBuffer(B, 8);
    uint64_t Bits = 0;
    for (int I = 0; I < 8; ++I) {
        // Bits is built most-significant byte first, so big-endian input takes B[0] first and
        // little-endian input takes B[7] first.
        const int K = Endianness == BigEndian ? I : 7 - I;
        Bits = Bits << 8 | B[K];
    }
    double Result;
    std::memcpy(&Result, &Bits, 8);
    return Result;
}

bool TryReadHeader(TStream& Stream, const void* Header, uint8_t HeaderSize, bool AlwaysResetPosition)
{
    // HeaderSize is a uint8_t, so it is at most 255 and always fits the buffer.
    uint8_t Buffer[256];
    const int64_t BytesRead = Stream.Read(Buffer, HeaderSize);
    const bool Result = BytesRead == HeaderSize && std::memcmp(Buffer, Header, HeaderSize) == 0;
    // With AlwaysResetPosition, a matching header is only peeked at; a mismatch always rewinds.
    if (AlwaysResetPosition || !Result) Stream.Seek(-BytesRead, soCurrent);
    return Result;
}

void WriteWord(TStream& Stream, uint16_t Value, TEndianness Endianness)
{
    uint8_t B[2];
    PutWord(B, Value, Endianness);
    Stream.WriteBuffer(B, 2);
}

void WriteSmallInt(TStream& Stream, int16_t Value, TEndianness Endianness)
{
    WriteWord(Stream, static_cast<uint16_t>(Value), Endianness);
}

void WriteLongWord(TStream& Stream, uint32_t Value, TEndianness Endianness)
{
    uint8_t B[4];
    PutLongWord(B, Value, Endianness);
    Stream.WriteBuffer(B, 4);
}

void WriteLongInt(TStream& Stream, int32_t Value, TEndianness Endianness)
{
    WriteLongWord(Stream, static_cast<uint32_t>(Value), Endianness);
}

void WriteDouble(TStream& Stream, double Value, TEndianness Endianness)
{
    uint64_t Bits;
    std::memcpy(&Bits, &Value, 8);
    uint8_t B[8];
    for (int I = 0; I < 8; ++I) {
        // Big-endian output puts the top byte first (shift 56); little-endian puts the lowest byte
        // first (shift 0).
        const int Shift = Endianness == BigEndian ? 56 - 8 * I : 8 * I;
        B[I] = static_cast<uint8_t>(Bits >> Shift);
    }
    Stream.WriteBuffer(B, 8);
}

void WriteWideChars(TStream& Stream, std::u16string_view S, TEndianness Endianness)
{
    if (S.empty()) return;
    // Each UTF-16 code unit becomes two bytes in the chosen order, with no terminator, and is
    // written in one call.
    std::string Bytes(S.size() * 2, '\0');
    for (size_t I = 0; I < S.size(); ++I)
        PutWord(reinterpret_cast<uint8_t*>(Bytes.data()) + 2 * I, S[I], Endianness);
    Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

void WriteUTF8Chars(TStream& Stream, std::string_view S)
{
    // The bytes are written as they are, with no terminator or byte-order mark.
    Stream.WriteBuffer(S.data(), static_cast<int64_t>(S.size()));
}

}  // namespace Tessel::Exif
