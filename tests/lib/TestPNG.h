// PNG fixtures: chunks with their CRCs, text chunks and raw profiles, a one-pixel picture.
#pragma once

#include <zlib.h>

#include <string>

#include "lib/TestBytes.h"

namespace TestPNG {

// Big-endian, as PNG stores its chunk lengths and CRCs.
inline std::string BE32(uint32_t V) { return Bin({int(V >> 24), int((V >> 16) & 255), int((V >> 8) & 255), int(V & 255)}); }

inline std::string Chunk(const std::string& Type, const std::string& Data)
{
    const std::string Body = Type + Data;
    // The length counts only Data, while the CRC covers the type and the data; for IEND that is
    // length 0, "IEND" and the CRC of those four letters.
    return BE32(static_cast<uint32_t>(Data.size())) + Body +
           BE32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(Body.data()), static_cast<uInt>(Body.size()))));
}

inline std::string Deflate(const std::string& Text)
{
    // compressBound gives the worst-case size; compress lowers Size to the bytes it wrote, and
    // resize then trims the rest.
    uLongf Size = compressBound(static_cast<uLong>(Text.size()));
    std::string Out(Size, '\0');
    compress(reinterpret_cast<Bytef*>(Out.data()), &Size, reinterpret_cast<const Bytef*>(Text.data()), static_cast<uLong>(Text.size()));
    Out.resize(Size);
    return Out;
}

inline std::string Hex(const std::string& Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Out;
    for (size_t I = 0; I < Bytes.size(); ++I) {
        Out += Digits[static_cast<uint8_t>(Bytes[I]) >> 4];
        Out += Digits[static_cast<uint8_t>(Bytes[I]) & 15];
        // A line break after each 36 bytes (72 digits): 40 bytes give one line of 72 digits and
        // one of 8.
        if (I % 36 == 35) Out += '\n';
    }
    return Out;
}

inline std::string RawProfile(const std::string& Name, const std::string& Bytes)
{
    // Newline, name, the byte count in decimal, then the hex lines.
    return "\n" + Name + "\n" + std::to_string(Bytes.size()) + "\n" + Hex(Bytes) + "\n";
}

inline std::string Text(const std::string& Keyword, const std::string& Value) { return Chunk("tEXt", Keyword + Bin({0}) + Value); }
// Keyword, its null separator, compression method 0, then the deflated text.
inline std::string ZText(const std::string& Keyword, const std::string& Value) { return Chunk("zTXt", Keyword + Bin({0, 0}) + Deflate(Value)); }
inline std::string IText(const std::string& Keyword, const std::string& Value, bool Compressed = false)
{
    // After the keyword's null come the compression flag, method 0, and an empty language tag and
    // translated keyword, each ended by a null.
    return Chunk("iTXt", Keyword + Bin({0, Compressed ? 1 : 0, 0, 0, 0}) + (Compressed ? Deflate(Value) : Value));
}

inline const std::string Signature = Bin({0x89, 'P', 'N', 'G', 13, 10, 26, 10});
inline const std::string IHDR = Chunk("IHDR", Bin({0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0}));
inline const std::string IDAT = Chunk("IDAT", Deflate(Bin({0, 0x7F})));
inline const std::string IEND = Chunk("IEND", "");
inline const std::string Time = Chunk("tIME", Bin({7, 0xE8, 1, 2, 3, 4, 5}));

inline std::string Png(const std::string& BeforeIDAT, const std::string& AfterIDAT = "")
{
    // Chunks can sit on either side of the picture data.
    return Signature + IHDR + BeforeIDAT + IDAT + AfterIDAT + IEND;
}

}  // namespace TestPNG

using namespace TestPNG;
