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

}  // namespace TestTiff
