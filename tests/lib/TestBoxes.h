// Byte builders of RIFF chunks (WebP), JPEG XL boxes and Fujifilm raw files, for the tests and
// the fuzzers' seeds.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestBytes.h"

namespace TestBoxes {

inline std::string U32LE(uint64_t V) { return Bin({int(V & 0xFF), int(V >> 8 & 0xFF), int(V >> 16 & 0xFF), int(V >> 24 & 0xFF)}); }
inline std::string U32BE(uint64_t V) { return Bin({int(V >> 24 & 0xFF), int(V >> 16 & 0xFF), int(V >> 8 & 0xFF), int(V & 0xFF)}); }

inline std::string Padded(std::string S, size_t Size)
{
    S.resize(Size, '\0');
    return S;
}

// ---- Blocks

// A little-endian TIFF structure of one directory with the Artist tag (ASCII, inline), as an
// EXIF block; 26 bytes.
inline std::string ArtistTiff(char Initial = 'A')
{
    return Bin({'I', 'I', 0x2A, 0, 8, 0, 0, 0, 1, 0, 0x3B, 0x01, 2, 0, 4, 0, 0, 0}) + std::string{Initial, 'n', 'n', '\0'} +
           Bin({0, 0, 0, 0});
}

// An XMP packet with a dc:title; its length is odd for odd Title lengths.
inline std::string TitlePacket(const std::string& Title)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
           "<rdf:li xml:lang=\"x-default\">" +
           Title + "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
}

// ---- WebP

// A chunk with its pad byte.
inline std::string Chunk(std::string_view ID, std::string_view Data)
{
    std::string C = std::string(ID) + U32LE(Data.size()) + std::string(Data);
    if (Data.size() & 1) C += '\0';
    return C;
}

inline std::string Riff(const std::string& Chunks) { return "RIFF" + U32LE(Chunks.size() + 4) + "WEBP" + Chunks; }

inline std::string VP8X(uint8_t Flags, uint32_t Width, uint32_t Height)
{
    const auto U24 = [](uint32_t V) { return Bin({int(V & 0xFF), int(V >> 8 & 0xFF), int(V >> 16 & 0xFF)}); };
    return Chunk("VP8X", Bin({Flags, 0, 0, 0}) + U24(Width - 1) + U24(Height - 1));
}

// ---- JPEG XL

inline std::string Box(std::string_view Type, std::string_view Data) { return U32BE(Data.size() + 8) + std::string(Type) + std::string(Data); }

// A box with the 64-bit size field.
inline std::string LongBox(std::string_view Type, std::string_view Data)
{
    return U32BE(1) + std::string(Type) + U32BE(0) + U32BE(Data.size() + 16) + std::string(Data);
}

// Data compressed with brotli; empty when the encoder fails.
inline std::string Packed(std::string_view Data)
{
    std::string Out(BrotliEncoderMaxCompressedSize(Data.size()), '\0');
    size_t Size = Out.size();
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, Data.size(),
                               reinterpret_cast<const uint8_t*>(Data.data()), &Size, reinterpret_cast<uint8_t*>(Out.data())))
        return {};
    Out.resize(Size);
    return Out;
}

inline std::string Brob(std::string_view InnerType, std::string_view Data) { return Box("brob", std::string(InnerType) + Packed(Data)); }

// An Exif box: the offset from the end of the offset field to the TIFF structure, Before, Tiff.
inline std::string ExifBox(const std::string& Tiff, uint32_t Offset = 0, const std::string& Before = "")
{
    return Box("Exif", U32BE(Offset) + Before + Tiff);
}

// The signature and file type boxes that open a container.
inline std::string JXLHead() { return Bin({0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A}) + Box("ftyp", "jxl " + U32BE(0) + "jxl "); }

// ---- Fujifilm raw files

struct TRAFPart {
    uint32_t Offset, Length;
};

// The fixed header fields.
inline std::string RAFHeader(TRAFPart JPEG, TRAFPart Directory, TRAFPart Raw)
{
    return Padded("FUJIFILMCCD-RAW 0201FF129502" + Padded("X-T99", 32) + "0100", 0x54) + U32BE(JPEG.Offset) + U32BE(JPEG.Length) +
           U32BE(Directory.Offset) + U32BE(Directory.Length) + U32BE(Raw.Offset) + U32BE(Raw.Length);
}

// Where the camera puts the preview, after more header fields.
constexpr uint32_t RAFPreviewStart = 0x94;

// A raw file of Preview, a settings directory of one entry and a little TIFF as raw data.
inline std::string RAFFile(const std::string& Preview)
{
    const std::string Directory = U32BE(1) + Bin({0x01, 0x00, 0, 4, 0, 0x10, 0, 0x0C});
    const std::string Raw = Bin({'I', 'I', 0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const auto Length = static_cast<uint32_t>(Preview.size());
    const uint32_t DirectoryStart = RAFPreviewStart + Length, RawStart = DirectoryStart + static_cast<uint32_t>(Directory.size());
    return Padded(RAFHeader({RAFPreviewStart, Length}, {DirectoryStart, static_cast<uint32_t>(Directory.size())},
                            {RawStart, static_cast<uint32_t>(Raw.size())}),
                  RAFPreviewStart) +
           Preview + Directory + Raw;
}

// An APP1 segment of XMP.
inline std::string XMPApp1(const std::string& Packet)
{
    const auto& H = Tessel::Exif::TJPEGSegment::XMPHeader;
    std::string Data(H.begin(), H.end());
    Data += Packet;
    const auto Size = Data.size() + 2;
    return Bin({0xFF, 0xE1, int(Size >> 8 & 0xFF), int(Size & 0xFF)}) + Data;
}

}  // namespace TestBoxes
