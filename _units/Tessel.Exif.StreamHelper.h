// Byte-order aware reading and writing on any stream. Multi-byte values are assembled and split
// byte by byte, so the results never depend on the byte order of the machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/Classes.h"
#include "rtl/CodePages.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

namespace Tessel::Exif {

using namespace rtl;

enum class TEndianness : uint8_t { SmallEndian, BigEndian };
using enum TEndianness;

enum class TStreamOwnership : uint8_t { soReference, soOwned };
using enum TStreamOwnership;

int32_t SwapLongInt(int32_t Value);
uint32_t SwapLongWord(uint32_t Value);
double SwapDouble(double Value);

template <typename... Args>
std::string UnicodeFormat(std::string_view S, Args&&... A)
{
    return Format(S, std::forward<Args>(A)...);
}

// The stream helper operations. The Boolean readers return false on a short stream and leave
// the position where it was; ReadByte and ReadDouble raise EReadError instead.
uint8_t ReadByte(TStream& Stream);
bool ReadWord(TStream& Stream, TEndianness Endianness, uint16_t& Value);
bool ReadLongInt(TStream& Stream, TEndianness Endianness, int32_t& Value);
bool ReadLongWord(TStream& Stream, TEndianness Endianness, uint32_t& Value);
double ReadDouble(TStream& Stream, TEndianness Endianness);
bool TryReadBuffer(TStream& Stream, void* Buffer, int32_t Count);
// Whether the next HeaderSize bytes equal Header. The stream stays just after the header only on
// success without AlwaysResetPosition; otherwise it is where it was.
bool TryReadHeader(TStream& Stream, const void* Header, uint8_t HeaderSize, bool AlwaysResetPosition = false);

void WriteWord(TStream& Stream, uint16_t Value, TEndianness Endianness);
void WriteSmallInt(TStream& Stream, int16_t Value, TEndianness Endianness);
void WriteLongWord(TStream& Stream, uint32_t Value, TEndianness Endianness);
void WriteLongInt(TStream& Stream, int32_t Value, TEndianness Endianness);
void WriteDouble(TStream& Stream, double Value, TEndianness Endianness);
void WriteWideChars(TStream& Stream, std::u16string_view S, TEndianness Endianness);
void WriteUTF8Chars(TStream& Stream, std::string_view S);

template <typename... Args>
    requires(sizeof...(Args) > 0)
void WriteUTF8Chars(TStream& Stream, std::string_view S, Args&&... A)
{
    WriteUTF8Chars(Stream, UnicodeFormat(S, std::forward<Args>(A)...));
}

// Plain byte-order conversions of values already in memory.
inline uint16_t GetWord(const uint8_t* P, TEndianness Endianness)
{
    return Endianness == BigEndian ? static_cast<uint16_t>(P[0] << 8 | P[1])
                                   : static_cast<uint16_t>(P[1] << 8 | P[0]);
}
inline uint32_t GetLongWord(const uint8_t* P, TEndianness Endianness)
{
    return Endianness == BigEndian
               ? (uint32_t{P[0]} << 24 | uint32_t{P[1]} << 16 | uint32_t{P[2]} << 8 | P[3])
               : (uint32_t{P[3]} << 24 | uint32_t{P[2]} << 16 | uint32_t{P[1]} << 8 | P[0]);
}
inline void PutWord(uint8_t* P, uint16_t Value, TEndianness Endianness)
{
    if (Endianness == BigEndian) {
        P[0] = static_cast<uint8_t>(Value >> 8);
        P[1] = static_cast<uint8_t>(Value);
    } else {
        P[0] = static_cast<uint8_t>(Value);
        P[1] = static_cast<uint8_t>(Value >> 8);
    }
}
inline void PutLongWord(uint8_t* P, uint32_t Value, TEndianness Endianness)
{
    for (int I = 0; I < 4; ++I) {
        const int Shift = Endianness == BigEndian ? 24 - 8 * I : 8 * I;
        P[I] = static_cast<uint8_t>(Value >> Shift);
    }
}

}  // namespace Tessel::Exif
