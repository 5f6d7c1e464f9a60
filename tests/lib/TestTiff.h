// Builds small TIFF structures byte by byte for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "Tessel.Exif.StreamHelper.h"

namespace TestTiff {

using Tessel::Exif::TEndianness;

struct Entry {
    uint16_t Id;
    uint16_t Type;
    uint32_t Count;
    uint32_t Value;  // the value field as a 32-bit number (offset or inline data)
};

// The value field of an entry holding one SHORT.
inline uint32_t ShortField(TEndianness Order, uint16_t Value)
{
    return Order == Tessel::Exif::BigEndian ? uint32_t{Value} << 16 : Value;
}

// The value field of an entry holding up to four bytes, as Writer writes it in Order.
inline uint32_t BytesField(TEndianness Order, std::string_view Bytes)
{
    uint8_t Field[4] = {};
    for (size_t I = 0; I < Bytes.size() && I < 4; ++I) Field[I] = static_cast<uint8_t>(Bytes[I]);
    return Tessel::Exif::GetLongWord(Field, Order);
}

class Writer {
public:
    // With a header, the first directory offset is patched by SetFirstOffset.
    explicit Writer(TEndianness Order, bool WithHeader = true) : FOrder(Order)
    {
        if (!WithHeader) return;
        if (Order == Tessel::Exif::SmallEndian)
            Raw({'I', 'I', 0x2A, 0});
        else
            Raw({'M', 'M', 0, 0x2A});
        U32(8);
    }

    size_t Pos() const { return FBytes.size(); }
    void Raw(std::initializer_list<uint8_t> Bytes) { FBytes.insert(FBytes.end(), Bytes); }
    void Raw(const std::string& Bytes) { FBytes.insert(FBytes.end(), Bytes.begin(), Bytes.end()); }
    void U16(uint16_t V)
    {
        FBytes.resize(FBytes.size() + 2);
        Tessel::Exif::PutWord(&FBytes[FBytes.size() - 2], V, FOrder);
    }
    void U32(uint32_t V)
    {
        FBytes.resize(FBytes.size() + 4);
        Tessel::Exif::PutLongWord(&FBytes[FBytes.size() - 4], V, FOrder);
    }
    void At32(size_t Pos, uint32_t V) { Tessel::Exif::PutLongWord(&FBytes[Pos], V, FOrder); }
    void At16(size_t Pos, uint16_t V) { Tessel::Exif::PutWord(&FBytes[Pos], V, FOrder); }
    void SetFirstOffset(uint32_t V) { At32(4, V); }
    void PadTo(size_t Size) { FBytes.resize(Size, 0); }

    // Where the value field of entry Index of the directory at DirectoryPos lies.
    static size_t ValuePos(size_t DirectoryPos, size_t Index) { return DirectoryPos + 2 + 12 * Index + 8; }
    // Writes Bytes at the current position and returns where they went.
    uint32_t Put(const std::string& Bytes)
    {
        const auto At = static_cast<uint32_t>(Pos());
        Raw(Bytes);
        return At;
    }

    // Writes a directory at the current position; returns the position of its next-offset field.
    size_t Directory(std::initializer_list<Entry> Entries, uint32_t Next = 0)
    {
        return Directory(std::vector<Entry>(Entries), Next);
    }
    size_t Directory(const std::vector<Entry>& Entries, uint32_t Next = 0)
    {
        U16(static_cast<uint16_t>(Entries.size()));
        for (const auto& E : Entries) {
            U16(E.Id);
            U16(E.Type);
            U32(E.Count);
            U32(E.Value);
        }
        const size_t NextPos = Pos();
        U32(Next);
        return NextPos;
    }

    const std::vector<uint8_t>& Bytes() const { return FBytes; }
    std::string Str() const { return std::string(FBytes.begin(), FBytes.end()); }
    void CopyTo(Tessel::Exif::TMemoryStream& S) const
    {
        S.Clear();
        S.WriteBuffer(FBytes.data(), static_cast<int64_t>(FBytes.size()));
        S.SetPosition(0);
    }

private:
    TEndianness FOrder;
    std::vector<uint8_t> FBytes;
};

// A picture with a thumbnail directory whose Exif pointers, in IFD0 and IFD1, both lead to one
// Exif directory.
inline Writer SharedExifTiff(TEndianness Order)
{
    Writer W(Order);
    const size_t IFD0 = W.Pos();
    const size_t IFD0Next = W.Directory({{256, 3, 1, ShortField(Order, 4)}, {257, 3, 1, ShortField(Order, 2)},
                                         {271, 2, 7, 0}, {34665, 4, 1, 0}});
    const size_t IFD1 = W.Pos();
    W.At32(IFD0Next, static_cast<uint32_t>(IFD1));
    W.Directory({{256, 3, 1, ShortField(Order, 2)}, {257, 3, 1, ShortField(Order, 1)}, {34665, 4, 1, 0}});
    W.At32(Writer::ValuePos(IFD0, 2), W.Put(std::string("Tessel\0", 7)));
    const size_t Exif = W.Pos();
    W.At32(Writer::ValuePos(IFD0, 3), static_cast<uint32_t>(Exif));
    W.At32(Writer::ValuePos(IFD1, 2), static_cast<uint32_t>(Exif));
    W.Directory({{33434, 5, 1, 0}, {36867, 2, 20, 0}});
    const size_t ExposureAt = W.Pos();
    W.U32(1);
    W.U32(250);
    W.At32(Writer::ValuePos(Exif, 0), static_cast<uint32_t>(ExposureAt));
    W.At32(Writer::ValuePos(Exif, 1), W.Put(std::string("2024:05:06 07:08:09\0", 20)));
    return W;
}

// The layout of a raw camera file: IFD0 holds a small preview in one strip, and its SubIFDs
// (tag 330, two elements) lead to the raw image (16-bit samples in two strips) and to a larger
// preview. Every picture's bytes are distinct.
inline Writer SubImagesTiff(TEndianness Order)
{
    auto Pattern = [](char First, size_t Size) {
        std::string S(Size, '\0');
        for (size_t I = 0; I < Size; ++I) S[I] = static_cast<char>(First + I % 23);
        return S;
    };
    const auto Short = [Order](uint16_t V) { return ShortField(Order, V); };
    Writer W(Order);
    const size_t IFD0 = W.Pos();
    W.Directory({{254, 4, 1, 1}, {256, 3, 1, Short(4)}, {257, 3, 1, Short(4)}, {258, 3, 1, Short(8)},
                 {259, 3, 1, Short(1)}, {262, 3, 1, Short(1)}, {271, 2, 7, 0}, {273, 4, 1, 0},
                 {277, 3, 1, Short(1)}, {278, 3, 1, Short(4)}, {279, 4, 1, 16}, {330, 4, 2, 0},
                 {50706, 1, 4, BytesField(Order, std::string("\1\4\0\0", 4))}});
    const size_t Raw = W.Pos();
    W.Directory({{254, 4, 1, 0}, {256, 3, 1, Short(8)}, {257, 3, 1, Short(4)}, {258, 3, 1, Short(16)},
                 {259, 3, 1, Short(1)}, {262, 3, 1, Short(32803)}, {273, 4, 2, 0}, {277, 3, 1, Short(1)},
                 {278, 3, 1, Short(2)}, {279, 4, 2, 0}});
    const size_t Preview = W.Pos();
    W.Directory({{254, 4, 1, 1}, {256, 3, 1, Short(8)}, {257, 3, 1, Short(8)}, {258, 3, 1, Short(8)},
                 {259, 3, 1, Short(1)}, {262, 3, 1, Short(1)}, {273, 4, 1, 0}, {277, 3, 1, Short(1)},
                 {278, 3, 1, Short(8)}, {279, 4, 1, 64}});
    W.At32(Writer::ValuePos(IFD0, 6), W.Put(std::string("Tessel\0", 7)));
    const size_t SubIFDs = W.Pos();
    W.U32(static_cast<uint32_t>(Raw));
    W.U32(static_cast<uint32_t>(Preview));
    W.At32(Writer::ValuePos(IFD0, 11), static_cast<uint32_t>(SubIFDs));
    const size_t RawArrays = W.Pos();
    W.U32(0);
    W.U32(0);
    W.U32(32);
    W.U32(32);
    W.At32(Writer::ValuePos(Raw, 6), static_cast<uint32_t>(RawArrays));
    W.At32(Writer::ValuePos(Raw, 9), static_cast<uint32_t>(RawArrays + 8));
    W.At32(Writer::ValuePos(IFD0, 7), W.Put(Pattern('a', 16)));
    W.At32(RawArrays, W.Put(Pattern('A', 32)));
    W.At32(RawArrays + 4, W.Put(Pattern('0', 32)));
    W.At32(Writer::ValuePos(Preview, 6), W.Put(Pattern('!', 64)));
    return W;
}

}  // namespace TestTiff
