/*
 * Reads and rewrites the metadata of HEIF-family files. ReadBoxes walks box headers, and ParseMeta
 * loads the whole `meta` box into memory and decodes its item boxes into a TMeta. Readers pick the
 * Exif and XMP items with FindMetadataItem and fetch their bytes through ItemRanges and ReadItem,
 * along with the primary item's ICC profile. THEIFWriter copies the input with byte patches, fits
 * new data into an item's extents or appends it to `idat` or a new trailing `mdat`, and rebuilds
 * `meta`. A change in meta's size is absorbed by a following `free` box or by moving every later
 * offset in `iloc` and the track chunk tables.
 */
#include "Tessel.Exif.Formats.HEIF.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace Tessel::Exif {

namespace Boxes {

namespace {

// More boxes than any real file has on one level; a walk over a crafted file stops here.
constexpr size_t MaxBoxes = 100000;

// Bytes is at most 8 here, so the value fits.
uint64_t BigEndianValue(const uint8_t* P, unsigned Bytes)
{
    uint64_t V = 0;
    for (unsigned I = 0; I < Bytes; ++I) V = V << 8 | P[I];
    return V;
}

}  // namespace

// Bytes outside printable ASCII, including those that read as negative chars, become '?', so the
// text is safe in a warning.
std::string FourCCText(uint32_t Type)
{
    std::string S;
    for (int Shift = 24; Shift >= 0; Shift -= 8) {
        const char C = static_cast<char>(Type >> Shift);
        S += C >= 0x20 && C < 0x7F ? C : '?';
    }
    return S;
}

// Only headers are read, never bodies. The walk stops at the first damaged header with a warning
// giving its position, and returns the boxes before it. A size of 1 means a 64-bit size follows,
// and 0 means the box runs to End. For a `uuid` box the 16-byte uuid is counted in HeaderSize, so
// DataOffset skips it.
std::vector<TBox> ReadBoxes(TStream& Stream, int64_t Begin, int64_t End, std::vector<std::string>& Warnings)
{
    std::vector<TBox> Result;
    int64_t Pos = Begin;
    const auto Stop = [&](const std::string& Why) { Warnings.push_back(Why + " at " + std::to_string(Pos)); };
    while (Pos < End) {
        if (Result.size() >= MaxBoxes) {
            Stop("too many boxes");
            break;
        }
        uint8_t H[16];
        Stream.SetPosition(Pos);
        // Checking the range first keeps a header from being read out of bytes past End.
        if (End - Pos < 8 || Stream.Read(H, 8) != 8) {
            Stop("box header cut off");
            break;
        }
        TBox Box;
        Box.Offset = Pos;
        Box.Type = static_cast<uint32_t>(BigEndianValue(H + 4, 4));
        Box.HeaderSize = 8;
        uint64_t Size = BigEndianValue(H, 4);
        if (Size == 1) {
            if (End - Pos < 16 || Stream.Read(H + 8, 8) != 8) {
                Stop("box header cut off");
                break;
            }
            Size = BigEndianValue(H + 8, 8);
            Box.HeaderSize = 16;
        } else if (Size == 0) {
            Size = static_cast<uint64_t>(End - Pos);
            Box.SizeToEnd = true;
        }
        if (Box.Type == FourCC("uuid")) {
            // Measured from Pos with the header read so far, so the uuid follows a 64-bit size
            // when there is one.
            if (End - Pos < Box.HeaderSize + 16 || Stream.Read(Box.Uuid.data(), 16) != 16) {
                Stop("box header cut off");
                break;
            }
            Box.HeaderSize += 16;
        }
        // Requiring Size to be at least HeaderSize makes Pos advance by 8 or more each time, so
        // the loop ends; a 16-byte `free` at 100 puts the next box at 116.
        if (Size < static_cast<uint64_t>(Box.HeaderSize) || Size > static_cast<uint64_t>(End - Pos)) {
            Stop("box '" + FourCCText(Box.Type) + "' reaches past its end");
            break;
        }
        Box.Size = static_cast<int64_t>(Size);
        Result.push_back(Box);
        Pos += Box.Size;
    }
    return Result;
}

// The pointer points into Boxes and is valid only while that vector is neither changed nor
// destroyed.
const TBox* FindBox(const std::vector<TBox>& Boxes, uint32_t Type)
{
    for (const TBox& Box : Boxes)
        if (Box.Type == Type) return &Box;
    return nullptr;
}

// Returns fewer than Count bytes when the stream is shorter, and restores the position either way.
TBytes PeekStart(TStream& Stream, int64_t Count)
{
    const int64_t Pos = Stream.Position();
    TBytes Bytes(static_cast<size_t>(Count));
    Stream.SetPosition(0);
    Bytes.resize(static_cast<size_t>(Stream.Read(Bytes.data(), Count)));
    Stream.SetPosition(Pos);
    return Bytes;
}

// The body after the header, uuid included in the header.
TBytes ReadBoxData(TStream& Stream, const TBox& Box)
{
    TBytes Data(static_cast<size_t>(Box.DataSize()));
    Stream.SetPosition(Box.DataOffset());
    Stream.ReadBuffer(Data.data(), Box.DataSize());
    return Data;
}

}  // namespace Boxes

namespace {

using namespace Boxes;

constexpr uint32_t MaxU32 = std::numeric_limits<uint32_t>::max();
// The most extents one file may declare: far above real files, low enough to bound the memory of
// an `iloc` whose fields all have size 0.
constexpr size_t MaxExtents = 1 << 18;
constexpr std::string_view XMPContentType = "application/rdf+xml";
// The explicit length keeps the two NULs that the literal would otherwise end at.
constexpr std::string_view ExifHeader{"Exif\0\0", 6};

// Every parse failure raises EInvalidBoxData, which callers catch to turn into a warning or let
// through to refuse a write.
[[noreturn]] void Refuse(const std::string& Why)
{
    throw EInvalidBoxData("Invalid HEIF data: " + Why);
}

// Big-endian fields of a box held in memory; running short raises.
class TByteReader {
public:
    // The data is not owned and must outlive the reader.
    TByteReader(const uint8_t* Data, size_t Size, const char* What) : FData(Data), FSize(Size), FWhat(What) {}

    // A width of 0 returns 0 and consumes nothing, which is how `iloc` fields of size 0 are read.
    // The length check comes before any byte is taken.
    uint64_t Take(unsigned Bytes)
    {
        if (Bytes > Left()) Refuse(std::string(FWhat) + " is cut off");
        uint64_t V = 0;
        for (unsigned I = 0; I < Bytes; ++I) V = V << 8 | FData[FPos++];
        return V;
    }
    uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    // Item IDs are 32-bit in the wide versions of a box, 16-bit otherwise.
    uint32_t Id(bool Wide) { return Wide ? U32() : U16(); }
    // The NUL is consumed when present; without one, the rest of the data is returned and the
    // reader ends at FSize without raising.
    std::string CString()
    {
        const uint8_t* Begin = FData + FPos;
        const uint8_t* End = std::find(Begin, FData + FSize, 0);
        FPos = static_cast<size_t>(End - FData) + (End < FData + FSize ? 1 : 0);
        return std::string(Begin, End);
    }
    size_t Left() const { return FSize - FPos; }
    size_t Pos() const { return FPos; }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
    const char* FWhat;
};

// Writes the low Bytes bytes of Value big-endian; a width of 0 writes nothing.
void Put(TBytes& Out, uint64_t Value, unsigned Bytes)
{
    for (unsigned I = Bytes; I-- > 0;) Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
}

// A box around Body; the 64-bit size form only where the 32-bit one cannot count it.
TBytes MakeBox(uint32_t Type, const TBytes& Body)
{
    TBytes Box;
    // The size counts the 8-byte header, so a 4-byte body makes a box of 12. The 64-bit form adds
    // 8 more bytes for its size field.
    const uint64_t Size = Body.size() + 8;
    if (Size > MaxU32) {
        Put(Box, 1, 4);
        Put(Box, Type, 4);
        Put(Box, Size + 8, 8);
    } else {
        Put(Box, Size, 4);
        Put(Box, Type, 4);
    }
    Box.insert(Box.end(), Body.begin(), Body.end());
    return Box;
}

// The version byte and 24-bit flags that open a full box.
TBytes FullBoxHead(uint8_t Version, uint32_t Flags)
{
    TBytes Body;
    Put(Body, Version, 1);
    Put(Body, Flags, 3);
    return Body;
}

struct TExtent {
    uint64_t Index = 0;
    uint64_t Offset = 0;
    uint64_t Length = 0;  // 0: to the end of the file or of `idat`
};

// Base is added to every extent's offset.
struct TLocation {
    uint32_t ID = 0;
    uint8_t Method = 0;  // 0 file offsets, 1 `idat` offsets, 2 item offsets
    uint16_t DataRef = 0;
    uint64_t Base = 0;
    std::vector<TExtent> Extents;
    // Written by this save into the `mdat` appended to the file, at this position of its data.
    std::optional<uint64_t> TailPos;
};

// Type stays 0 for `infe` versions below 2, which carry no item type.
struct TItem {
    uint32_t ID = 0;
    uint32_t Type = 0;
    std::string ContentType;
    std::string ContentEncoding;
    TBytes Infe;  // the whole box, written back as it was
};

// One child of `iref`: Type is the child's box type, such as `cdsc`.
struct TReference {
    uint32_t Type = 0;
    uint32_t From = 0;
    std::vector<uint32_t> To;
};

struct TPropertyAssociation {
    uint32_t Item = 0;
    std::vector<uint16_t> Properties;  // 1-based indexes into `ipco`
};

// A byte range: of the file for construction method 0, of the `idat` content for method 1.
struct TRange {
    uint64_t Offset = 0;
    uint64_t Length = 0;
};

// Iloc, Iinf, Iref and Idat index the first child of each kind in Children, or are -1 when there
// is none; BuildMeta rebuilds just those children. Offsets in Children and Properties count from
// the start of Bytes, not of the file.
struct TMeta {
    TBox Box;
    TBytes Bytes;                // the whole box, header included
    std::vector<TBox> Children;  // offsets into Bytes
    std::vector<std::string> Warnings;

    std::optional<uint32_t> Primary;

    int Iloc = -1;
    uint8_t IlocVersion = 0, OffsetSize = 0, LengthSize = 0, BaseSize = 0, IndexSize = 0;
    uint32_t IlocFlags = 0;
    std::vector<TLocation> Locations;

    int Iinf = -1;
    uint8_t IinfVersion = 0;
    uint32_t IinfFlags = 0;
    std::vector<TItem> Items;

    int Iref = -1;
    uint8_t IrefVersion = 0;
    uint32_t IrefFlags = 0;
    std::vector<TReference> References;

    int Idat = -1;
    std::vector<TBox> Properties;  // children of `ipco`, offsets into Bytes
    std::vector<TPropertyAssociation> Associations;

    TByteReader Reader(const TBox& Child, const char* What) const
    {
        return TByteReader(Bytes.data() + Child.DataOffset(), static_cast<size_t>(Child.DataSize()), What);
    }
    // An empty span without `idat`; otherwise a view into Bytes, valid while this TMeta lives
    // unchanged.
    std::span<const uint8_t> IdatData() const
    {
        if (Idat < 0) return {};
        const TBox& B = Children[static_cast<size_t>(Idat)];
        return {Bytes.data() + B.DataOffset(), static_cast<size_t>(B.DataSize())};
    }
    const TItem* FindItem(uint32_t ID) const
    {
        for (const TItem& I : Items)
            if (I.ID == ID) return &I;
        return nullptr;
    }
    const TLocation* FindLocation(uint32_t ID) const
    {
        for (const TLocation& L : Locations)
            if (L.ID == ID) return &L;
        return nullptr;
    }
};

// Reuses the stream walker on memory, so the offsets found count from the start of Bytes.
std::vector<TBox> ChildBoxes(const TBytes& Bytes, int64_t Begin, int64_t End, std::vector<std::string>& Warnings)
{
    TUserMemoryStream Stream(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    return ReadBoxes(Stream, Begin, End, Warnings);
}

// Field widths are packed in nibbles: offset and length in one byte, base and index in the next,
// with index only from version 1. Only 0, 4 or 8 pass, so Take never reads past 8 bytes. Bytes
// 0x44 0x40 mean offset 4, length 4, base 4 and index 0. Version 2 widens the count and IDs to 32
// bits.
void ParseIloc(TMeta& M, TByteReader R)
{
    M.IlocVersion = R.U8();
    M.IlocFlags = static_cast<uint32_t>(R.Take(3));
    if (M.IlocVersion > 2) Refuse("iloc version " + std::to_string(M.IlocVersion));
    uint8_t B = R.U8();
    M.OffsetSize = B >> 4;
    M.LengthSize = B & 15;
    B = R.U8();
    M.BaseSize = B >> 4;
    M.IndexSize = M.IlocVersion >= 1 ? B & 15 : 0;
    for (const uint8_t Size : {M.OffsetSize, M.LengthSize, M.BaseSize, M.IndexSize})
        if (Size != 0 && Size != 4 && Size != 8) Refuse("iloc field size " + std::to_string(Size));
    const bool Wide = M.IlocVersion == 2;
    const uint32_t Count = Wide ? R.U32() : R.U16();
    size_t Extents = 0;
    for (uint32_t I = 0; I < Count; ++I) {
        TLocation L;
        L.ID = R.Id(Wide);
        // The construction method is the low 4 bits of a 16-bit field; version 0 has no such field
        // and leaves method 0.
        if (M.IlocVersion >= 1) L.Method = R.U16() & 15;
        L.DataRef = R.U16();
        L.Base = R.Take(M.BaseSize);
        const uint16_t ExtentCount = R.U16();
        for (uint16_t E = 0; E < ExtentCount; ++E) {
            if (++Extents > MaxExtents) Refuse("too many extents in iloc");
            TExtent X;
            X.Index = R.Take(M.IndexSize);
            X.Offset = R.Take(M.OffsetSize);
            X.Length = R.Take(M.LengthSize);
            L.Extents.push_back(X);
        }
        M.Locations.push_back(std::move(L));
    }
}

// Keeps the whole box, so an unchanged item is written back byte for byte. Versions 0 and 1 give
// name, content type and encoding without an item type. From version 2 a type precedes the name,
// and only `mime` items go on to a content type. Version 3 has 32-bit IDs.
TItem ParseInfe(const TBytes& Bytes, const TBox& Box)
{
    TItem Item;
    Item.Infe.assign(Bytes.begin() + Box.Offset, Bytes.begin() + Box.End());
    TByteReader R(Bytes.data() + Box.DataOffset(), static_cast<size_t>(Box.DataSize()), "infe");
    const uint8_t Version = R.U8();
    R.Take(3);
    Item.ID = R.Id(Version >= 3);
    R.U16();  // protection index
    if (Version >= 2) {
        Item.Type = R.U32();
        R.CString();  // name
        if (Item.Type != FourCC("mime")) return Item;
    } else {
        R.CString();
    }
    Item.ContentType = R.CString();
    // The encoding is optional, so a box ending after the content type leaves it empty.
    if (R.Left() > 0) Item.ContentEncoding = R.CString();
    return Item;
}

// The entry count is 16-bit in version 0 and 32-bit otherwise. The entries are child boxes
// starting after it, and non-`infe` children are skipped. A count that disagrees with the entries
// found only adds a warning. An `infe` that raises ends the walk, keeping the items parsed before
// it.
void ParseIinf(TMeta& M, const TBox& Box)
{
    TByteReader R = M.Reader(Box, "iinf");
    M.IinfVersion = R.U8();
    M.IinfFlags = static_cast<uint32_t>(R.Take(3));
    const uint32_t Count = M.IinfVersion == 0 ? R.U16() : R.U32();
    const int64_t Begin = Box.DataOffset() + static_cast<int64_t>(R.Pos());
    for (const TBox& Entry : ChildBoxes(M.Bytes, Begin, Box.End(), M.Warnings)) {
        if (Entry.Type != FourCC("infe")) continue;
        M.Items.push_back(ParseInfe(M.Bytes, Entry));
    }
    if (M.Items.size() != Count) M.Warnings.push_back("iinf counts " + std::to_string(Count) + " items but holds " +
                                                      std::to_string(M.Items.size()));
}

// IDs are 16-bit in version 0 and 32-bit otherwise; each child holds one source ID, a 16-bit count
// and that many target IDs.
void ParseIref(TMeta& M, const TBox& Box)
{
    TByteReader R = M.Reader(Box, "iref");
    M.IrefVersion = R.U8();
    M.IrefFlags = static_cast<uint32_t>(R.Take(3));
    const bool Wide = M.IrefVersion != 0;
    const int64_t Begin = Box.DataOffset() + static_cast<int64_t>(R.Pos());
    for (const TBox& Ref : ChildBoxes(M.Bytes, Begin, Box.End(), M.Warnings)) {
        TByteReader E = M.Reader(Ref, "iref");
        TReference Reference;
        Reference.Type = Ref.Type;
        Reference.From = E.Id(Wide);
        const uint16_t Count = E.U16();
        for (uint16_t I = 0; I < Count; ++I) Reference.To.push_back(E.Id(Wide));
        M.References.push_back(std::move(Reference));
    }
}

// The children of the last `ipco` found are kept as boxes. For `ipma`, flag bit 0 chooses 16-bit
// entries with a 15-bit index over 8-bit entries with a 7-bit index; the top bit, which is not
// part of the index, is masked off. Item IDs are 32-bit from version 1.
void ParseIprp(TMeta& M, const TBox& Box)
{
    for (const TBox& Child : ChildBoxes(M.Bytes, Box.DataOffset(), Box.End(), M.Warnings)) {
        if (Child.Type == FourCC("ipco")) {
            M.Properties = ChildBoxes(M.Bytes, Child.DataOffset(), Child.End(), M.Warnings);
        } else if (Child.Type == FourCC("ipma")) {
            TByteReader R = M.Reader(Child, "ipma");
            const uint8_t Version = R.U8();
            const uint32_t Flags = static_cast<uint32_t>(R.Take(3));
            const uint32_t Count = R.U32();
            for (uint32_t I = 0; I < Count; ++I) {
                TPropertyAssociation A;
                A.Item = R.Id(Version >= 1);
                const uint8_t N = R.U8();
                for (uint8_t J = 0; J < N; ++J)
                    A.Properties.push_back((Flags & 1) ? R.U16() & 0x7FFF : R.U8() & 0x7F);
                M.Associations.push_back(std::move(A));
            }
        }
    }
}

// The `meta` box and what it says about its items. Damage inside one child box ends with a
// warning for that box; the others are still read.
TMeta ParseMeta(TStream& Stream, const TBox& Box)
{
    TMeta M;
    M.Box = Box;
    // The whole box is held in memory so children can be parsed and copied back without touching
    // the stream again.
    M.Bytes.resize(static_cast<size_t>(Box.Size));
    Stream.SetPosition(Box.Offset);
    Stream.ReadBuffer(M.Bytes.data(), Box.Size);
    // `meta` is a full box: its 4 version and flag bytes come before the children, hence
    // HeaderSize + 4.
    if (Box.DataSize() < 4) Refuse("meta box is cut off");
    M.Children = ChildBoxes(M.Bytes, Box.HeaderSize + 4, Box.Size, M.Warnings);
    for (size_t I = 0; I < M.Children.size(); ++I) {
        const TBox& Child = M.Children[I];
        const int Index = static_cast<int>(I);
        try {
            switch (Child.Type) {
            case FourCC("pitm"): {
                TByteReader R = M.Reader(Child, "pitm");
                const uint8_t Version = R.U8();
                R.Take(3);
                // The primary ID is 16-bit in version 0.
                M.Primary = R.Id(Version != 0);
                break;
            }
            case FourCC("iloc"):
                // Only the first `iloc`, `iinf`, `iref` and `idat` are parsed; later ones are
                // copied verbatim when meta is rebuilt.
                if (M.Iloc < 0) {
                    M.Iloc = Index;
                    ParseIloc(M, M.Reader(Child, "iloc"));
                }
                break;
            case FourCC("iinf"):
                if (M.Iinf < 0) {
                    M.Iinf = Index;
                    ParseIinf(M, Child);
                }
                break;
            case FourCC("iref"):
                if (M.Iref < 0) {
                    M.Iref = Index;
                    ParseIref(M, Child);
                }
                break;
            case FourCC("idat"):
                if (M.Idat < 0) M.Idat = Index;
                break;
            case FourCC("iprp"):
                // Every `iprp` is parsed: associations add up, and a later `ipco` replaces the
                // properties of an earlier one.
                ParseIprp(M, Child);
                break;
            default:
                break;
            }
        } catch (const EInvalidBoxData& E) {
            M.Warnings.push_back(E.Message());
        }
    }
    return M;
}

// Where the item's extents lie; raises for extents outside the file or `idat`, and for data this
// reader does not fetch (other files, items built from other items).
std::vector<TRange> ItemRanges(const TMeta& M, const TLocation& L, uint64_t FileSize)
{
    // For method 1, offsets count within the `idat` content, so Limit is its size. A length of 0
    // runs to Limit. With file size 1000 and base 900, an extent at offset 50 of length 0 becomes
    // {950, 50}, and the same extent with length 60 is refused.
    if (L.DataRef != 0) Refuse("item " + std::to_string(L.ID) + " lies in another file");
    if (L.Method > 1) Refuse("item " + std::to_string(L.ID) + " is built from other items");
    if (L.Method == 1 && M.Idat < 0) Refuse("item " + std::to_string(L.ID) + " lies in a missing idat");
    const uint64_t Limit = L.Method == 0 ? FileSize : M.IdatData().size();
    std::vector<TRange> Ranges;
    uint64_t Total = 0;
    for (const TExtent& X : L.Extents) {
        // Base + offset is checked for overflow before it is added.
        if (X.Offset > std::numeric_limits<uint64_t>::max() - L.Base) Refuse("extent offset overflows");
        const uint64_t Start = L.Base + X.Offset;
        if (Start > Limit || X.Length > Limit - Start)
            Refuse("item " + std::to_string(L.ID) + " reaches past the end of its data");
        const uint64_t Length = X.Length == 0 ? Limit - Start : X.Length;
        Total += Length;
        // The total is capped by the data size, which bounds what ReadItem allocates for repeated
        // extents.
        if (Total > Limit) Refuse("item " + std::to_string(L.ID) + " is larger than its data");
        Ranges.push_back({Start, Length});
    }
    return Ranges;
}

// The extents are joined in their order: `idat` bytes come from memory, file bytes from the
// stream.
TBytes ReadItem(TStream& Stream, const TMeta& M, const TLocation& L)
{
    const uint64_t FileSize = static_cast<uint64_t>(Stream.Size());
    TBytes Data;
    for (const TRange& R : ItemRanges(M, L, FileSize)) {
        const size_t At = Data.size();
        Data.resize(At + static_cast<size_t>(R.Length));
        if (L.Method == 1) {
            std::memcpy(Data.data() + At, M.IdatData().data() + R.Offset, static_cast<size_t>(R.Length));
        } else {
            Stream.SetPosition(static_cast<int64_t>(R.Offset));
            Stream.ReadBuffer(Data.data() + At, static_cast<int64_t>(R.Length));
        }
    }
    return Data;
}

// A type of 0 admits `infe` versions 0 and 1, which name no type; the content type must match
// exactly.
bool IsXMPItem(const TItem& I)
{
    return (I.Type == FourCC("mime") || I.Type == 0) && I.ContentType == XMPContentType;
}

bool IsExifItem(const TItem& I)
{
    return I.Type == FourCC("Exif");
}

// The metadata item of a kind: the one describing the primary item where several are there.
const TItem* FindMetadataItem(const TMeta& M, bool (*Matches)(const TItem&))
{
    const TItem* First = nullptr;
    for (const TItem& I : M.Items) {
        if (!Matches(I)) continue;
        if (!First) First = &I;
        for (const TReference& R : M.References)
            if (R.Type == FourCC("cdsc") && R.From == I.ID && M.Primary &&
                std::find(R.To.begin(), R.To.end(), *M.Primary) != R.To.end())
                return &I;
    }
    return First;
}

bool IsTiffHeaderAt(const TBytes& Data, size_t At)
{
    // Testing At against the size first keeps the subtraction from wrapping.
    if (At > Data.size() || Data.size() - At < 4) return false;
    const uint8_t* P = Data.data() + At;
    return (P[0] == 'I' && P[1] == 'I' && P[2] == 42 && P[3] == 0) ||
           (P[0] == 'M' && P[1] == 'M' && P[2] == 0 && P[3] == 42);
}

// The TIFF block of an Exif item, found where the item's leading offset says; writers that got
// the offset wrong still put the block within the first bytes.
std::optional<TBytes> TiffOfExifItem(const TBytes& Data, std::vector<std::string>& Warnings)
{
    if (Data.size() >= 4) {
        // The first four bytes give, big-endian, how many bytes lie between them and the TIFF
        // header: 00 00 00 06 then "Exif\0\0" puts the header at 10.
        const uint64_t Offset = uint64_t{Data[0]} << 24 | uint64_t{Data[1]} << 16 | uint64_t{Data[2]} << 8 | Data[3];
        // Offset at most size - 4 makes 4 + Offset at most the size, so IsTiffHeaderAt is handed a
        // position within the data.
        if (Offset <= Data.size() - 4 && IsTiffHeaderAt(Data, static_cast<size_t>(4 + Offset)))
            return TBytes(Data.begin() + static_cast<ptrdiff_t>(4 + Offset), Data.end());
        for (size_t At = 0; At < std::min<size_t>(Data.size(), 64); ++At)
            if (IsTiffHeaderAt(Data, At)) {
                Warnings.push_back("Exif item: TIFF header not where its offset says");
                return TBytes(Data.begin() + static_cast<ptrdiff_t>(At), Data.end());
            }
    }
    Warnings.push_back("Exif item holds no TIFF header");
    return std::nullopt;
}

// Walks the primary item's associations in order. Index 0 means no property and indexes past
// `ipco` are skipped. The first `colr` of kind `prof` or `rICC` yields the bytes after its 4-byte
// kind; other kinds are passed over.
std::optional<TBytes> PrimaryICCProfile(const TMeta& M)
{
    if (!M.Primary) return std::nullopt;
    for (const TPropertyAssociation& A : M.Associations) {
        if (A.Item != *M.Primary) continue;
        for (uint16_t Index : A.Properties) {
            if (Index == 0 || Index > M.Properties.size()) continue;
            const TBox& P = M.Properties[Index - 1u];
            if (P.Type != FourCC("colr") || P.DataSize() < 4) continue;
            const uint8_t* D = M.Bytes.data() + P.DataOffset();
            const uint32_t Kind = static_cast<uint32_t>(D[0]) << 24 | D[1] << 16 | D[2] << 8 | D[3];
            if (Kind == FourCC("prof") || Kind == FourCC("rICC")) return TBytes(D + 4, D + P.DataSize());
        }
    }
    return std::nullopt;
}

// Brands accepted as the major brand or as any compatible brand.
const std::set<uint32_t>& HEIFBrands()
{
    static const std::set<uint32_t> Brands{FourCC("mif1"), FourCC("msf1"), FourCC("mif2"), FourCC("heic"),
                                           FourCC("heix"), FourCC("heim"), FourCC("heis"), FourCC("hevc"),
                                           FourCC("hevx"), FourCC("hevm"), FourCC("hevs"), FourCC("avif"),
                                           FourCC("avis"), FourCC("avio"), FourCC("miaf")};
    return Brands;
}

// Meta points into Top, so a TFile can be moved but a copy's Meta still points into the original's
// vector.
struct TFile {
    int64_t Size = 0;
    std::vector<TBox> Top;
    const TBox* Meta = nullptr;
    std::vector<std::string> Warnings;
};

// Damaged top-level headers end in warnings, not an error; Write turns any of them into a refusal.
TFile WalkFile(TStream& Stream)
{
    if (!HasHEIFHeader(Stream)) throw EUnsupportedGraphicFormat();
    TFile F;
    F.Size = Stream.Size();
    F.Top = ReadBoxes(Stream, 0, F.Size, F.Warnings);
    F.Meta = FindBox(F.Top, FourCC("meta"));
    return F;
}

// ---------------------------------------------------------------------------------------------
// Writing

// Bytes of the input replaced while it is copied, at offsets of the input.
using TPatches = std::map<int64_t, TBytes>;

// Copies [From, To) in 1 MiB chunks and overlays the part of each patch that falls in the chunk,
// so a patch may straddle chunks. Patch keys are input offsets, and where patches overlap the one
// with the higher key is applied last.
void CopyRange(TStream& In, TStream& Out, int64_t From, int64_t To, const TPatches& Patches)
{
    constexpr int64_t Chunk = 1 << 20;
    TBytes Buffer;
    for (int64_t Pos = From; Pos < To; Pos += Chunk) {
        const int64_t N = std::min(Chunk, To - Pos);
        Buffer.resize(static_cast<size_t>(N));
        In.SetPosition(Pos);
        In.ReadBuffer(Buffer.data(), N);
        for (const auto& [At, Bytes] : Patches) {
            const int64_t PatchEnd = At + static_cast<int64_t>(Bytes.size());
            const int64_t Lo = std::max(At, Pos);
            const int64_t Hi = std::min(PatchEnd, Pos + N);
            if (Lo < Hi)
                std::memcpy(Buffer.data() + (Lo - Pos), Bytes.data() + (Lo - At), static_cast<size_t>(Hi - Lo));
        }
        Out.WriteBuffer(Buffer.data(), N);
    }
}

unsigned FieldSize(uint8_t Given, uint64_t Largest)
{
    // Never narrows a width the file used: Given 0 with Largest 5 gives 4, and Given 4 with
    // Largest 2^32 gives 8.
    const unsigned Needed = Largest == 0 ? 0 : Largest <= MaxU32 ? 4 : 8;
    return std::max<unsigned>(Given, Needed);
}

// One writer serves one save. Write walks and checks the input, applies the Exif and then the XMP
// change to FMeta, FIdat, FTail and FPatches, then builds meta and streams the output.
class THEIFWriter {
public:
    THEIFWriter(TStream& In, TStream& Out) : FIn(In), FOut(Out) {}
    void Write(const TMetadataChanges& Changes);

private:
    TStream& FIn;
    TStream& FOut;
    TFile FFile;
    TMeta FMeta;
    TBytes FIdat;   // the content of `idat` as it will be written
    TBytes FTail;   // data of the `mdat` box appended to the file
    TPatches FPatches;
    // Which children of meta BuildMeta must rebuild rather than copy.
    bool FItemsChanged = false, FLocationsChanged = false, FReferencesChanged = false, FIdatChanged = false;

    void ChangeItem(bool (*Matches)(const TItem&), const TBlockChange<TBytes>& Change, bool IsExif);
    void ReplaceItem(TLocation& L, const TBytes& Payload);
    void AddItem(uint32_t Type, const TBytes& Payload);
    void RemoveItem(uint32_t ID);
    void ClearOldData(const TLocation& L);
    bool DataIn(uint8_t Method, const TRange& R, std::optional<uint32_t> Except = std::nullopt) const;
    bool FileDataIn(const TBox& Box) const
    {
        return DataIn(0, {static_cast<uint64_t>(Box.Offset), static_cast<uint64_t>(Box.Size)});
    }
    TBytes ExifPayload(const TBytes& Tiff, const TItem* Old);

    int64_t MetaEnd() const { return FFile.Meta->End(); }
    std::vector<TLocation> PlacedLocations(int64_t Shift, int64_t TailData) const;
    TBytes BuildMeta(int64_t Shift, int64_t TailData) const;
    TBytes BuildIloc(const std::vector<TLocation>& Locations) const;
    TBytes BuildIinf() const;
    TBytes BuildIref() const;
    void PatchStructure(int64_t At, TBytes Bytes);
    void MendChunkOffsets(int64_t Shift);
    void MendChunkOffsetsIn(const TBox& Parent, int64_t Shift, int Depth);
};

TBytes THEIFWriter::ExifPayload(const TBytes& Tiff, const TItem* Old)
{
    // The file's own form of the leading offset is kept; a new item gets the "Exif\0\0" form that
    // cameras write and careless readers expect.
    TBytes Prefix(ExifHeader.begin(), ExifHeader.end());
    // The old item's bytes between its offset field and the TIFF header, at most 64, become the
    // prefix: an old item starting 00 00 00 00 keeps an empty prefix. A new item, or an old one
    // that cannot be read, gets the 6-byte prefix and a payload starting 00 00 00 06.
    if (const TLocation* L = Old ? FMeta.FindLocation(Old->ID) : nullptr) {
        try {
            const TBytes Data = ReadItem(FIn, FMeta, *L);
            const uint32_t Offset = static_cast<uint32_t>(Data.size() >= 4 ? TByteReader(Data.data(), 4, "Exif").U32() : 0);
            if (Data.size() >= 4 && Offset <= 64 && Offset <= Data.size() - 4)
                Prefix.assign(Data.begin() + 4, Data.begin() + 4 + Offset);
        } catch (const EInvalidBoxData&) {
        }
    }
    TBytes Payload;
    Put(Payload, Prefix.size(), 4);
    Payload.insert(Payload.end(), Prefix.begin(), Prefix.end());
    Payload.insert(Payload.end(), Tiff.begin(), Tiff.end());
    return Payload;
}

// Whether an item other than Except keeps data in R: of the file for construction method 0, of
// `idat` for method 1. An item whose extents cannot be told counts as keeping data everywhere.
bool THEIFWriter::DataIn(uint8_t Method, const TRange& R, std::optional<uint32_t> Except) const
{
    // Items whose data goes into the appended tail are skipped, since their bytes are not in the
    // input; Except names the item whose own ranges are being tested. Two ranges overlap when each
    // starts before the other ends.
    for (const TLocation& Other : FMeta.Locations) {
        if (Other.ID == Except || Other.Method != Method || Other.DataRef != 0 || Other.TailPos) continue;
        try {
            for (const TRange& O : ItemRanges(FMeta, Other, static_cast<uint64_t>(FFile.Size)))
                if (O.Offset < R.Offset + R.Length && R.Offset < O.Offset + O.Length) return true;
        } catch (const EInvalidBoxData&) {
            return true;
        }
    }
    return false;
}

// The old bytes of a replaced or removed block must not linger in the file where another reader
// still finds them.
void THEIFWriter::ClearOldData(const TLocation& L)
{
    // Only ranges no other item shares are zeroed: in FIdat for `idat` data, by a patch for file
    // data. The `idat` ranges were checked against the original size, and FIdat only grows, so
    // they lie within it.
    for (const TRange& R : ItemRanges(FMeta, L, static_cast<uint64_t>(FFile.Size))) {
        if (DataIn(L.Method, R, L.ID)) continue;
        if (L.Method == 1) {
            std::fill_n(FIdat.begin() + static_cast<ptrdiff_t>(R.Offset), R.Length, 0);
            FIdatChanged = true;
        } else {
            FPatches[static_cast<int64_t>(R.Offset)] = TBytes(static_cast<size_t>(R.Length), 0);
        }
    }
}

// The payload moves to new space when it is larger than all extents together, when extents
// overlap, or when another item shares any of them; the old bytes are cleared first. Otherwise it
// fills the extents in order, each padded with zeros: extents of 10 and 10 with a 14-byte payload
// keep lengths 10 and 4. An 8-byte payload leaves the second extent all zero and drops it.
void THEIFWriter::ReplaceItem(TLocation& L, const TBytes& Payload)
{
    const std::vector<TRange> Ranges = ItemRanges(FMeta, L, static_cast<uint64_t>(FFile.Size));
    uint64_t Capacity = 0;
    for (const TRange& R : Ranges) Capacity += R.Length;
    // Extents that overlap one another cannot take different bytes.
    std::vector<TRange> Sorted = Ranges;
    std::sort(Sorted.begin(), Sorted.end(), [](const TRange& A, const TRange& B) { return A.Offset < B.Offset; });
    bool Overlapping = false;
    for (size_t I = 1; I < Sorted.size(); ++I)
        Overlapping = Overlapping || Sorted[I].Offset < Sorted[I - 1].Offset + Sorted[I - 1].Length;
    if (Payload.size() > Capacity || Overlapping || std::any_of(Ranges.begin(), Ranges.end(), [&](const TRange& R) {
            return DataIn(L.Method, R, L.ID);
        })) {
        ClearOldData(L);
        TExtent X;
        X.Length = Payload.size();
        // The new single extent is counted from the start of `idat` or of the tail, so the base is
        // cleared; file positions for tail data are set later by PlacedLocations.
        L.Base = 0;
        if (L.Method == 1) {
            X.Offset = FIdat.size();
            FIdat.insert(FIdat.end(), Payload.begin(), Payload.end());
            FIdatChanged = true;
        } else {
            L.TailPos = FTail.size();
            FTail.insert(FTail.end(), Payload.begin(), Payload.end());
        }
        L.Extents = {X};
        FLocationsChanged = true;
        return;
    }
    // In place: the extents are filled in order, the rest of them cleared.
    std::vector<TExtent> Used;
    uint64_t Done = 0;
    for (size_t I = 0; I < Ranges.size(); ++I) {
        const TRange& R = Ranges[I];
        const uint64_t N = std::min<uint64_t>(R.Length, Payload.size() - Done);
        TBytes Bytes(static_cast<size_t>(R.Length), 0);
        std::copy_n(Payload.begin() + static_cast<ptrdiff_t>(Done), N, Bytes.begin());
        Done += N;
        if (L.Method == 1) {
            std::copy(Bytes.begin(), Bytes.end(), FIdat.begin() + static_cast<ptrdiff_t>(R.Offset));
            FIdatChanged = true;
        } else {
            FPatches[static_cast<int64_t>(R.Offset)] = std::move(Bytes);
        }
        // An extent that receives nothing is still cleared but no longer listed.
        if (N == 0) continue;
        TExtent X = L.Extents[I];
        X.Length = N;
        Used.push_back(X);
    }
    // Only lengths can differ, since kept extents keep their offsets.
    if (Used.size() != L.Extents.size() ||
        !std::equal(Used.begin(), Used.end(), L.Extents.begin(), [](const TExtent& A, const TExtent& B) {
            return A.Length == B.Length;
        })) {
        L.Extents = std::move(Used);
        FLocationsChanged = true;
    }
}

// The new ID is one past the largest found among the primary item, the items and the locations.
// The `infe` has version 2, or 3 when the ID needs 32 bits, and no name; a `mime` item names the
// XMP content type. Its data goes to the tail, and a `cdsc` reference to the primary item makes
// FindMetadataItem prefer it.
void THEIFWriter::AddItem(uint32_t Type, const TBytes& Payload)
{
    if (!FMeta.Primary) Refuse("no primary item to describe");
    if (FMeta.Iinf < 0 || FMeta.Iloc < 0) Refuse("no item information or location box");
    uint32_t Largest = *FMeta.Primary;
    for (const TItem& I : FMeta.Items) Largest = std::max(Largest, I.ID);
    for (const TLocation& L : FMeta.Locations) Largest = std::max(Largest, L.ID);
    if (Largest == MaxU32) Refuse("no free item ID");
    const uint32_t ID = Largest + 1;

    TItem Item;
    Item.ID = ID;
    Item.Type = Type;
    TBytes Body = FullBoxHead(ID > 0xFFFF ? 3 : 2, 0);
    Put(Body, ID, ID > 0xFFFF ? 4 : 2);
    Put(Body, 0, 2);
    Put(Body, Type, 4);
    Body.push_back(0);  // no name
    if (Type == FourCC("mime")) {
        Item.ContentType = XMPContentType;
        Body.insert(Body.end(), XMPContentType.begin(), XMPContentType.end());
        Body.push_back(0);
    }
    Item.Infe = MakeBox(FourCC("infe"), Body);
    FMeta.Items.push_back(std::move(Item));

    TLocation L;
    L.ID = ID;
    L.TailPos = FTail.size();
    L.Extents = {TExtent{0, 0, Payload.size()}};
    FTail.insert(FTail.end(), Payload.begin(), Payload.end());
    FMeta.Locations.push_back(std::move(L));

    FMeta.References.push_back({FourCC("cdsc"), ID, {*FMeta.Primary}});
    FItemsChanged = FLocationsChanged = FReferencesChanged = true;
}

// The primary item and items with properties are refused. Otherwise the data is cleared and the
// item's `infe`, location and outgoing references go, as do references left with no targets.
void THEIFWriter::RemoveItem(uint32_t ID)
{
    if (FMeta.Primary == ID) Refuse("the primary item cannot be removed");
    for (const TPropertyAssociation& A : FMeta.Associations)
        if (A.Item == ID) Refuse("item " + std::to_string(ID) + " has properties");
    if (const TLocation* L = FMeta.FindLocation(ID)) ClearOldData(*L);
    std::erase_if(FMeta.Items, [&](const TItem& I) { return I.ID == ID; });
    std::erase_if(FMeta.Locations, [&](const TLocation& L) { return L.ID == ID; });
    for (TReference& R : FMeta.References) std::erase(R.To, ID);
    std::erase_if(FMeta.References, [&](const TReference& R) { return R.From == ID || R.To.empty(); });
    FItemsChanged = FLocationsChanged = FReferencesChanged = true;
}

void THEIFWriter::ChangeItem(bool (*Matches)(const TItem&), const TBlockChange<TBytes>& Change, bool IsExif)
{
    // With Remove, the search runs again after each RemoveItem, since erasing from Items leaves
    // the old pointer dangling.
    if (Change.Action == TBlockChange<TBytes>::Keep) return;
    const TItem* Item = FindMetadataItem(FMeta, Matches);
    if (Change.Action == TBlockChange<TBytes>::Remove) {
        // Every item of the kind goes, so that no reader finds an older block in its place.
        for (; Item; Item = FindMetadataItem(FMeta, Matches)) RemoveItem(Item->ID);
        return;
    }
    const TBytes Payload = IsExif ? ExifPayload(Change.Value, Item) : Change.Value;
    if (!Item) {
        AddItem(IsExif ? FourCC("Exif") : FourCC("mime"), Payload);
        return;
    }
    // An item with any content encoding is refused rather than overwritten.
    if (!Item->ContentEncoding.empty()) Refuse("the XMP item is encoded");
    auto L = std::find_if(FMeta.Locations.begin(), FMeta.Locations.end(),
                          [&](const TLocation& X) { return X.ID == Item->ID; });
    if (L == FMeta.Locations.end()) Refuse("item " + std::to_string(Item->ID) + " has no location");
    ReplaceItem(*L, Payload);
}

// The item locations once the meta box has grown by Shift and the appended data begins at
// TailData: offsets into the file behind the meta box move with it. An extent that ran to the end
// of the file or of `idat` gets its length, for data may now follow it.
std::vector<TLocation> THEIFWriter::PlacedLocations(int64_t Shift, int64_t TailData) const
{
    // Tail items get one extent at TailData plus their tail position. Zero-length extents get
    // their length from the original file or `idat` size. Method-0 bases and extents at or past
    // meta's end move by Shift and are re-expressed against the new base. With meta ending at 500
    // and Shift 20, base 0 with offset 800 becomes offset 820, and base 600 becomes 620 keeping
    // its offset. Anything based in or overlapping meta is refused.
    const uint64_t MetaStart = static_cast<uint64_t>(FFile.Meta->Offset);
    const uint64_t End = static_cast<uint64_t>(MetaEnd());
    std::vector<TLocation> Result = FMeta.Locations;
    for (TLocation& L : Result) {
        if (L.TailPos) {
            L.Base = 0;
            L.Extents[0].Offset = static_cast<uint64_t>(TailData) + *L.TailPos;
            continue;
        }
        // Items in other files or built from other items keep their entries as they are.
        if (L.Method > 1 || L.DataRef != 0) continue;
        const uint64_t Limit = L.Method == 0 ? static_cast<uint64_t>(FFile.Size) : FMeta.IdatData().size();
        for (TExtent& X : L.Extents) {
            if (X.Length != 0) continue;
            const uint64_t At = L.Base + X.Offset;
            if (At >= Limit) Refuse("item " + std::to_string(L.ID) + " has an empty extent");
            X.Length = Limit - At;
        }
        if (L.Method != 0 || Shift == 0) continue;
        const uint64_t NewBase = L.Base >= End ? L.Base + static_cast<uint64_t>(Shift) : L.Base;
        if (L.Base >= MetaStart && L.Base < End) Refuse("item " + std::to_string(L.ID) + " is based inside meta");
        for (TExtent& X : L.Extents) {
            const uint64_t At = L.Base + X.Offset;
            if (At < End && At + X.Length > MetaStart)
                Refuse("item " + std::to_string(L.ID) + " overlaps the meta box");
            const uint64_t NewAt = At >= End ? At + static_cast<uint64_t>(Shift) : At;
            X.Offset = NewAt - NewBase;
        }
        L.Base = NewBase;
    }
    return Result;
}

TBytes THEIFWriter::BuildIloc(const std::vector<TLocation>& Locations) const
{
    uint64_t MaxOffset = 0, MaxLength = 0, MaxBase = 0, MaxID = 0;
    for (const TLocation& L : Locations) {
        MaxBase = std::max(MaxBase, L.Base);
        MaxID = std::max<uint64_t>(MaxID, L.ID);
        for (const TExtent& X : L.Extents) {
            MaxOffset = std::max(MaxOffset, X.Offset);
            MaxLength = std::max(MaxLength, X.Length);
        }
    }
    // The file's version and widths are kept unless the values need more: version 2 for IDs or
    // counts past 16 bits, and wider offset, length and base fields as FieldSize decides.
    uint8_t Version = FMeta.IlocVersion;
    if (MaxID > 0xFFFF || Locations.size() > 0xFFFF) Version = 2;
    const unsigned OffsetSize = FieldSize(FMeta.OffsetSize, MaxOffset);
    const unsigned LengthSize = FieldSize(FMeta.LengthSize, MaxLength);
    const unsigned BaseSize = FieldSize(FMeta.BaseSize, MaxBase);
    const unsigned IndexSize = Version >= 1 ? FMeta.IndexSize : 0;
    TBytes Body = FullBoxHead(Version, FMeta.IlocFlags);
    Put(Body, OffsetSize << 4 | LengthSize, 1);
    Put(Body, BaseSize << 4 | IndexSize, 1);
    const unsigned IDSize = Version == 2 ? 4 : 2;
    Put(Body, Locations.size(), IDSize);
    for (const TLocation& L : Locations) {
        Put(Body, L.ID, IDSize);
        if (Version >= 1) Put(Body, L.Method, 2);
        Put(Body, L.DataRef, 2);
        Put(Body, L.Base, BaseSize);
        Put(Body, L.Extents.size(), 2);
        for (const TExtent& X : L.Extents) {
            Put(Body, X.Index, IndexSize);
            Put(Body, X.Offset, OffsetSize);
            Put(Body, X.Length, LengthSize);
        }
    }
    return MakeBox(FourCC("iloc"), Body);
}

TBytes THEIFWriter::BuildIinf() const
{
    // Version 0 counts items in 16 bits, so more than 65535 items raise the version to at least 1;
    // the `infe` boxes are written as stored.
    const uint8_t Version = FMeta.Items.size() > 0xFFFF ? std::max<uint8_t>(FMeta.IinfVersion, 1) : FMeta.IinfVersion;
    TBytes Body = FullBoxHead(Version, FMeta.IinfFlags);
    Put(Body, FMeta.Items.size(), Version == 0 ? 2 : 4);
    for (const TItem& I : FMeta.Items) Body.insert(Body.end(), I.Infe.begin(), I.Infe.end());
    return MakeBox(FourCC("iinf"), Body);
}

TBytes THEIFWriter::BuildIref() const
{
    // Version 1 with 32-bit IDs is used when the file had it or any ID needs it; every reference
    // then takes that width, as the version covers the whole box.
    bool Wide = FMeta.IrefVersion != 0;
    for (const TReference& R : FMeta.References) {
        Wide = Wide || R.From > 0xFFFF || std::any_of(R.To.begin(), R.To.end(), [](uint32_t ID) { return ID > 0xFFFF; });
        // Each reference counts its targets in 16 bits.
        if (R.To.size() > 0xFFFF) Refuse("too many references");
    }
    TBytes Body = FullBoxHead(Wide ? 1 : 0, FMeta.IrefFlags);
    for (const TReference& R : FMeta.References) {
        TBytes Ref;
        Put(Ref, R.From, Wide ? 4 : 2);
        Put(Ref, R.To.size(), 2);
        for (uint32_t ID : R.To) Put(Ref, ID, Wide ? 4 : 2);
        const TBytes Box = MakeBox(R.Type, Ref);
        Body.insert(Body.end(), Box.begin(), Box.end());
    }
    return MakeBox(FourCC("iref"), Body);
}

TBytes THEIFWriter::BuildMeta(int64_t Shift, int64_t TailData) const
{
    // The 4 version and flag bytes of the old meta are kept; the children follow in their old
    // order, each rebuilt only when its flag is set and otherwise copied.
    const TBytes& Old = FMeta.Bytes;
    const int64_t Head = FFile.Meta->HeaderSize;
    TBytes Body(Old.begin() + Head, Old.begin() + Head + 4);
    const auto Append = [&](const TBytes& B) { Body.insert(Body.end(), B.begin(), B.end()); };
    for (size_t I = 0; I < FMeta.Children.size(); ++I) {
        const TBox& Child = FMeta.Children[I];
        const int Index = static_cast<int>(I);
        // `iloc` is rebuilt whenever offsets move, even with no item changed.
        if (Index == FMeta.Iloc && (FLocationsChanged || Shift != 0))
            Append(BuildIloc(PlacedLocations(Shift, TailData)));
        else if (Index == FMeta.Iinf && FItemsChanged)
            Append(BuildIinf());
        else if (Index == FMeta.Iref && FReferencesChanged) {
            // An `iref` left without references is omitted.
            if (!FMeta.References.empty()) Append(BuildIref());
        } else if (Index == FMeta.Idat && FIdatChanged)
            Append(MakeBox(FourCC("idat"), FIdat));
        else
            Append(TBytes(Old.begin() + Child.Offset, Old.begin() + Child.End()));
        // When the file had no `iref` and references now exist, a new one is placed right after
        // `iinf`.
        if (Index == FMeta.Iinf && FMeta.Iref < 0 && !FMeta.References.empty()) Append(BuildIref());
    }
    return MakeBox(FourCC("meta"), Body);
}

void THEIFWriter::MendChunkOffsetsIn(const TBox& Parent, int64_t Shift, int Depth)
{
    // Boxes that hold other boxes; offset tables are looked for only inside them, read from the
    // input.
    static const std::set<uint32_t> Containers{FourCC("moov"), FourCC("trak"), FourCC("mdia"), FourCC("minf"),
                                               FourCC("stbl"), FourCC("edts"), FourCC("dinf"), FourCC("udta"),
                                               FourCC("mvex")};
    if (Depth > 16) Refuse("boxes nested too deep");
    // A nested `meta` is a full box, so its children start 4 bytes into its body.
    const int64_t Begin = Parent.DataOffset() + (Parent.Type == FourCC("meta") ? 4 : 0);
    std::vector<std::string> Warnings;
    const std::vector<TBox> Children = ReadBoxes(FIn, Begin, Parent.End(), Warnings);
    // Any damage refuses the save rather than leave an unmended offset.
    if (!Warnings.empty()) Refuse("damaged box structure in " + FourCCText(Parent.Type));
    for (const TBox& Box : Children) {
        if (Containers.contains(Box.Type) || Box.Type == FourCC("meta")) {
            MendChunkOffsetsIn(Box, Shift, Depth + 1);
        } else if (Box.Type == FourCC("iloc") || Box.Type == FourCC("saio")) {
            Refuse("offsets in a track's " + FourCCText(Box.Type) + " box cannot be mended");
        } else if (Box.Type == FourCC("stco") || Box.Type == FourCC("co64")) {
            const unsigned Width = Box.Type == FourCC("stco") ? 4 : 8;
            TBytes Data = ReadBoxData(FIn, Box);
            TByteReader R(Data.data(), Data.size(), "chunk offsets");
            // Skips version and flags; the count test ensures the whole table fits in the box.
            R.Take(4);
            const uint32_t Count = R.U32();
            if (Count > R.Left() / Width) Refuse("chunk offset table is cut off");
            TBytes Mended(Data.begin(), Data.begin() + 8);
            for (uint32_t I = 0; I < Count; ++I) {
                uint64_t Offset = R.Take(Width);
                // Only offsets at or past the old end of meta point behind it and move.
                if (Offset >= static_cast<uint64_t>(MetaEnd())) Offset += static_cast<uint64_t>(Shift);
                if (Width == 4 && Offset > MaxU32) Refuse("chunk offset outgrows its field");
                Put(Mended, Offset, Width);
            }
            // Bytes after the table, if any, are kept as they were.
            Mended.insert(Mended.end(), Data.begin() + static_cast<ptrdiff_t>(Mended.size()), Data.end());
            PatchStructure(Box.DataOffset(), std::move(Mended));
        }
    }
}

// A change to the boxes themselves, which no item may count among its data.
void THEIFWriter::PatchStructure(int64_t At, TBytes Bytes)
{
    // A later patch at the same offset replaces an earlier one.
    if (DataIn(0, {static_cast<uint64_t>(At), Bytes.size()})) Refuse("item data overlaps box headers or tables");
    FPatches[At] = std::move(Bytes);
}

void THEIFWriter::MendChunkOffsets(int64_t Shift)
{
    // Fragment boxes hold offsets that are not mended, so their presence refuses a shift; only
    // `moov` is walked.
    for (const TBox& Box : FFile.Top) {
        if (Box.Type == FourCC("moof") || Box.Type == FourCC("mfra") || Box.Type == FourCC("sidx") ||
            Box.Type == FourCC("ssix"))
            Refuse("a fragmented file cannot grow its meta box");
        if (Box.Type == FourCC("moov")) MendChunkOffsetsIn(Box, Shift, 0);
    }
}

void THEIFWriter::Write(const TMetadataChanges& Changes)
{
    FFile = WalkFile(FIn);
    // Any damage in the top-level walk refuses the save.
    if (!FFile.Warnings.empty()) Refuse(FFile.Warnings.front());
    const bool Changing = Changes.Exif.Action != TBlockChange<TBytes>::Keep ||
                          Changes.XMP.Action != TBlockChange<std::string>::Keep;
    // Only a Replace is refused; a Remove of either block passes with nothing done.
    if (Changes.Photoshop.Action == TBlockChange<TBytes>::Replace || Changes.IPTC.Action == TBlockChange<TBytes>::Replace)
        Refuse("this format holds no Photoshop or IPTC block");
    // With no Exif or XMP change the input is copied byte for byte.
    if (!Changing) {
        FIn.SetPosition(0);
        CopyRange(FIn, FOut, 0, FFile.Size, {});
        return;
    }
    if (!FFile.Meta) Refuse("no meta box");
    if (std::count_if(FFile.Top.begin(), FFile.Top.end(), [](const TBox& B) { return B.Type == FourCC("meta"); }) > 1)
        Refuse("more than one meta box");
    FMeta = ParseMeta(FIn, *FFile.Meta);
    if (!FMeta.Warnings.empty()) Refuse(FMeta.Warnings.front());
    // Duplicate IDs would make FindItem and FindLocation pick one entry of several.
    std::set<uint32_t> Seen;
    for (const TItem& I : FMeta.Items)
        if (!Seen.insert(I.ID).second) Refuse("item " + std::to_string(I.ID) + " is declared twice");
    Seen.clear();
    for (const TLocation& L : FMeta.Locations)
        if (!Seen.insert(L.ID).second) Refuse("item " + std::to_string(L.ID) + " is located twice");
    // Extents past the end of their data would reach what this save appends.
    for (const TLocation& L : FMeta.Locations)
        if (L.Method <= 1 && L.DataRef == 0) ItemRanges(FMeta, L, static_cast<uint64_t>(FFile.Size));
    // The meta box is written anew, so no item may keep its data there but through `idat`.
    if (FileDataIn(*FFile.Meta)) Refuse("item data lies inside the meta box");
    // FIdat is the working copy of `idat`, changed in place and by appending.
    const std::span<const uint8_t> Idat = FMeta.IdatData();
    FIdat.assign(Idat.begin(), Idat.end());

    ChangeItem(IsExifItem, Changes.Exif, true);
    TBlockChange<TBytes> XMP;
    if (Changes.XMP.Action == TBlockChange<std::string>::Replace)
        XMP = TBlockChange<TBytes>::Replaced(TBytes(Changes.XMP.Value.begin(), Changes.XMP.Value.end()));
    else if (Changes.XMP.Action == TBlockChange<std::string>::Remove)
        XMP = TBlockChange<TBytes>::Removed();
    ChangeItem(IsXMPItem, XMP, false);

    // The appended data goes into an `mdat` box at the end; a last box that ran to the end of the
    // file gets its true size first.
    const TBox& Last = FFile.Top.back();
    // Data is appended after the last box, so one sized to the end gets its true 32-bit size
    // written over its size field. A meta box is left out, as it is rewritten with an explicit
    // size.
    if (!FTail.empty() && Last.SizeToEnd && Last.Type != FourCC("meta")) {
        if (Last.Size > MaxU32) Refuse("the last box is too large to be given a size");
        TBytes Size;
        Put(Size, static_cast<uint64_t>(Last.Size), 4);
        PatchStructure(Last.Offset, std::move(Size));
    }
    // The `mdat` header length, following the same rule as MakeBox: 16 when the 64-bit form is
    // needed.
    const int64_t TailHead = FTail.size() + 8 > MaxU32 ? 16 : 8;
    const int64_t OldMetaSize = FFile.Meta->Size;

    // The growth of meta is taken up by a `free` box behind it where there is one, so that nothing
    // behind moves; otherwise every offset behind it is mended.
    TBytes Meta = BuildMeta(0, FFile.Size + TailHead);
    // The first build assumes nothing moves: when the growth is absorbed, the bytes before the
    // tail still total the input size, so tail data starts at the file size plus the `mdat`
    // header.
    int64_t Growth = static_cast<int64_t>(Meta.size()) - OldMetaSize;
    const auto Next = std::find_if(FFile.Top.begin(), FFile.Top.end(), [&](const TBox& B) { return B.Offset == MetaEnd(); });
    const bool FreeNext = Next != FFile.Top.end() && (Next->Type == FourCC("free") || Next->Type == FourCC("skip")) &&
                          Next->HeaderSize == 8 && !Next->SizeToEnd && !FileDataIn(*Next);
    int64_t Shift = 0;
    int64_t CopyFrom = MetaEnd();
    TBytes Filler;
    // The free box must keep room for its 8-byte header or vanish exactly, and fit a 32-bit size.
    // A free box of 100 with growth 30 becomes 70; growth 100 removes it; growth 95 leaves 5 and
    // falls through to shifting. A shrinking meta makes the free box larger.
    if (Growth != 0 && FreeNext && (Next->Size - Growth >= 8 || Next->Size == Growth) && Next->Size - Growth <= MaxU32) {
        CopyFrom = Next->End();
        if (Next->Size != Growth) Filler = MakeBox(Next->Type, TBytes(static_cast<size_t>(Next->Size - Growth - 8), 0));
    } else if (Growth <= -8) {
        Filler = MakeBox(FourCC("free"), TBytes(static_cast<size_t>(-Growth - 8), 0));
    } else if (Growth != 0) {
        // Shifting moves offsets, which can widen `iloc` fields and change meta's size again, so
        // meta is rebuilt until the shift equals the growth. A growth of 12 that widens offsets
        // from 4 to 8 bytes needs another round.
        for (int Round = 0; Round < 4 && Shift != Growth; ++Round) {
            Shift = Growth;
            Meta = BuildMeta(Shift, FFile.Size + Shift + TailHead);
            Growth = static_cast<int64_t>(Meta.size()) - OldMetaSize;
        }
        if (Shift != Growth) Refuse("the item locations do not settle");
        // Chunk offsets are mended only once the shift has settled; they are recorded as patches
        // before any output is written.
        MendChunkOffsets(Shift);
    }

    // Patches carry input offsets, so they apply to both copied ranges; those inside the old meta
    // are never written, as that range is not copied.
    CopyRange(FIn, FOut, 0, FFile.Meta->Offset, FPatches);
    FOut.WriteBuffer(Meta.data(), static_cast<int64_t>(Meta.size()));
    FOut.WriteBuffer(Filler.data(), static_cast<int64_t>(Filler.size()));
    // CopyFrom lies past an absorbed free box, which the filler replaces.
    CopyRange(FIn, FOut, CopyFrom, FFile.Size, FPatches);
    if (!FTail.empty()) {
        const TBytes Tail = MakeBox(FourCC("mdat"), FTail);
        FOut.WriteBuffer(Tail.data(), static_cast<int64_t>(Tail.size()));
    }
}

class THEIFFormat : public IGraphicFormat {
public:
    const char* Name() const override { return "HEIF"; }
    bool CanWrite() const override { return true; }

    // Unlike Write, damage here ends in warnings. A damaged meta still returns the file-level
    // warnings, and the Exif and XMP items are read independently, each failure adding its own
    // warning.
    TMetadataBlocks Read(TStream& Stream) override
    {
        TFile F = WalkFile(Stream);
        TMetadataBlocks Blocks;
        Blocks.Warnings = std::move(F.Warnings);
        if (!F.Meta) {
            Blocks.Warnings.push_back("no meta box");
            return Blocks;
        }
        TMeta M;
        try {
            M = ParseMeta(Stream, *F.Meta);
        } catch (const EInvalidBoxData& E) {
            Blocks.Warnings.push_back(E.Message());
            return Blocks;
        }
        Blocks.Warnings.insert(Blocks.Warnings.end(), M.Warnings.begin(), M.Warnings.end());
        const auto ItemData = [&](const TItem& Item) -> std::optional<TBytes> {
            const TLocation* L = M.FindLocation(Item.ID);
            try {
                if (!L) Refuse("item " + std::to_string(Item.ID) + " has no location");
                return ReadItem(Stream, M, *L);
            } catch (const EInvalidBoxData& E) {
                Blocks.Warnings.push_back(E.Message());
            }
            return std::nullopt;
        };
        if (const TItem* Exif = FindMetadataItem(M, IsExifItem))
            if (auto Data = ItemData(*Exif)) Blocks.Exif = TiffOfExifItem(*Data, Blocks.Warnings);
        if (const TItem* XMP = FindMetadataItem(M, IsXMPItem)) {
            if (!XMP->ContentEncoding.empty())
                Blocks.Warnings.push_back("XMP item encoded as " + XMP->ContentEncoding);
            else if (auto Data = ItemData(*XMP))
                Blocks.XMP = std::string(Data->begin(), Data->end());
        }
        Blocks.ICCProfile = PrimaryICCProfile(M);
        return Blocks;
    }

    void Write(TStream& InStream, TStream& OutStream, const TMetadataChanges& Changes) override
    {
        THEIFWriter(InStream, OutStream).Write(Changes);
    }
};

}  // namespace

bool HasHEIFHeader(TStream& Stream)
{
    // Only the first 64 bytes are examined. A `ftyp` of at least 16 bytes is needed, and the `crx
    // ` major brand is refused so that CR3 files go to their own format.
    const TBytes H = PeekStart(Stream, 64);
    const auto N = static_cast<uint32_t>(H.size());
    if (N < 16) return false;
    TByteReader R(H.data(), H.size(), "ftyp");
    const uint32_t Size = R.U32();
    if (R.U32() != FourCC("ftyp") || Size < 16) return false;
    const uint32_t Major = R.U32();
    if (Major == FourCC("crx ")) return false;
    if (HEIFBrands().contains(Major)) return true;
    // Skips the minor version; the compatible brands from byte 16 are read while they lie within
    // both the box and the bytes read, so a 24-byte box gives two.
    R.U32();
    for (uint32_t At = 16; At + 4 <= std::min(Size, N); At += 4)
        if (HEIFBrands().contains(R.U32())) return true;
    return false;
}

std::vector<THEIFItem> ReadHEIFItems(TStream& Stream)
{
    // A missing meta, or damage to the meta box as a whole, raises here. Damage within its
    // children only drops what they describe, and their warnings are not reported. Unreadable item
    // data leaves Data empty without a warning.
    const TFile F = WalkFile(Stream);
    if (!F.Meta) Refuse("no meta box");
    const TMeta M = ParseMeta(Stream, *F.Meta);
    std::vector<THEIFItem> Items;
    for (const TItem& I : M.Items) {
        THEIFItem Item{I.ID, I.Type ? FourCCText(I.Type) : "", I.ContentType, M.Primary == I.ID, std::nullopt};
        if (const TLocation* L = M.FindLocation(I.ID)) {
            try {
                Item.Data = ReadItem(Stream, M, *L);
            } catch (const EInvalidBoxData&) {
            }
        }
        Items.push_back(std::move(Item));
    }
    return Items;
}

std::unique_ptr<IGraphicFormat> NewHEIFFormat()
{
    return std::make_unique<THEIFFormat>();
}

}  // namespace Tessel::Exif
