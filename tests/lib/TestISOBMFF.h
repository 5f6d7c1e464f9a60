// Byte fixtures of ISO base media files: boxes, and HEIF files laid out as a test asks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TestISOBMFF {

inline std::string BE(uint64_t Value, int Bytes)
{
    std::string S;
    // Fields wider than the value are zero in front.
    for (int I = Bytes - 1; I >= 0; --I) S += static_cast<char>(I < 8 ? Value >> (8 * I) : 0);
    return S;
}

inline std::string Box(std::string_view Type, std::string_view Body)
{
    return BE(Body.size() + 8, 4) + std::string(Type) + std::string(Body);
}

inline std::string FullBox(std::string_view Type, int Version, uint32_t Flags, std::string_view Body)
{
    return Box(Type, BE(static_cast<uint64_t>(Version), 1) + BE(Flags, 3) + std::string(Body));
}

// A little-endian TIFF structure whose IFD0 holds Artist.
inline std::string TiffWithArtist(const std::string& Artist)
{
    const std::string Text = Artist + '\0';
    std::string S = std::string("II*\0", 4) + BE(0x08000000, 4) + std::string("\1\0", 2);
    const uint32_t ValueAt = 8 + 2 + 12 + 4;
    S += std::string("\x3B\x01\x02\x00", 4) + static_cast<char>(Text.size()) + std::string(3, '\0');
    S += Text.size() <= 4 ? Text + std::string(4 - Text.size(), '\0')
                          : std::string{static_cast<char>(ValueAt), 0, 0, 0};
    S += std::string(4, '\0');
    if (Text.size() > 4) S += Text;
    return S;
}

inline std::string ExifItemData(const std::string& Tiff, bool ExifHeader = true)
{
    return ExifHeader ? BE(6, 4) + std::string("Exif\0\0", 6) + Tiff : BE(0, 4) + Tiff;
}

inline const std::string PictureBytes = "PICTURE-BYTES-0123456789";

struct TItemSpec {
    uint32_t ID = 0;
    std::string Type;  // "hvc1", "Exif", "mime"
    std::string Data;
    int Method = 0;    // 0 in mdat, 1 in idat
    int Pieces = 1;    // extents, with other bytes between them
    std::string ContentType;
    bool Describes = true;  // with a cdsc reference to the primary item
    bool OpenEnded = false; // its one extent stored with length 0: to the end of the file or `idat`
};

struct THeifLayout {
    std::vector<TItemSpec> Items;
    int IlocVersion = 1;
    int OffsetSize = 4, LengthSize = 4, BaseSize = 0;
    int IinfVersion = 0, InfeVersion = 2, IrefVersion = 0;
    std::optional<uint32_t> Primary = 1;
    bool Describes = true;     // cdsc references of the metadata items to the primary item
    int FreeAfterMeta = 0;     // size of a `free` box behind `meta`, 0 for none
    bool MdatFirst = false;    // `mdat` before `meta`
    bool MdatToEnd = false;    // `mdat` last with size 0
    std::string Moov;          // a `moov` box placed after `meta`; "@@@@" in it becomes the data start
    std::string Properties;    // boxes put into `meta` as they are, such as `iprp`
};

inline TItemSpec Picture() { return {1, "hvc1", PictureBytes, 0, 1, "", true}; }
inline TItemSpec ExifItem(const std::string& Tiff, int Method = 0, int Pieces = 1)
{
    return {2, "Exif", ExifItemData(Tiff), Method, Pieces, "", true};
}
inline TItemSpec XMPItem(const std::string& Packet, int Method = 0)
{
    return {3, "mime", Packet, Method, 1, "application/rdf+xml", true};
}

inline std::string HeifFile(const THeifLayout& L)
{
    // Data of the items: the pieces of one item lie apart, with other bytes between them.
    std::string Mdat, Idat;
    std::map<uint32_t, std::vector<std::pair<uint64_t, uint64_t>>> Extents;
    for (const TItemSpec& I : L.Items) {
        std::string& Into = I.Method == 1 ? Idat : Mdat;
        const size_t Piece = (I.Data.size() + static_cast<size_t>(I.Pieces) - 1) / static_cast<size_t>(I.Pieces);
        for (size_t At = 0; At < I.Data.size(); At += Piece) {
            if (At > 0) Into += "~~~";
            const size_t N = std::min(Piece, I.Data.size() - At);
            Extents[I.ID].push_back({Into.size(), N});
            Into += I.Data.substr(At, N);
        }
    }
    const bool WideIds = L.IlocVersion == 2;
    const auto Meta = [&](uint64_t MdatData) {
        std::string Body = FullBox("hdlr", 0, 0, BE(0, 4) + "pict" + BE(0, 12) + std::string(1, '\0'));
        if (L.Primary) Body += FullBox("pitm", *L.Primary > 0xFFFF ? 1 : 0, 0, BE(*L.Primary, *L.Primary > 0xFFFF ? 4 : 2));
        std::string Infos = BE(L.Items.size(), L.IinfVersion == 0 ? 2 : 4);
        for (const TItemSpec& I : L.Items) {
            std::string E = BE(I.ID, L.InfeVersion >= 3 ? 4 : 2) + BE(0, 2) + I.Type + std::string(1, '\0');
            if (I.Type == "mime") E += I.ContentType + std::string(1, '\0');
            Infos += FullBox("infe", L.InfeVersion, 0, E);
        }
        Body += FullBox("iinf", L.IinfVersion, 0, Infos);
        if (L.Describes && L.Primary) {
            std::string Refs;
            const int W = L.IrefVersion == 0 ? 2 : 4;
            for (const TItemSpec& I : L.Items)
                if (I.ID != *L.Primary && I.Describes) Refs += Box("cdsc", BE(I.ID, W) + BE(1, 2) + BE(*L.Primary, W));
            Body += FullBox("iref", L.IrefVersion, 0, Refs);
        }
        const uint64_t Base = L.BaseSize > 0 ? MdatData : 0;
        std::string Iloc = BE(static_cast<uint64_t>(L.OffsetSize << 4 | L.LengthSize), 1) +
                           BE(static_cast<uint64_t>(L.BaseSize << 4), 1) + BE(L.Items.size(), WideIds ? 4 : 2);
        for (const TItemSpec& I : L.Items) {
            Iloc += BE(I.ID, WideIds ? 4 : 2);
            if (L.IlocVersion >= 1) Iloc += BE(static_cast<uint64_t>(I.Method), 2);
            Iloc += BE(0, 2) + BE(I.Method == 0 ? Base : 0, L.BaseSize) + BE(Extents[I.ID].size(), 2);
            for (const auto& [Offset, Length] : Extents[I.ID])
                Iloc += BE(I.Method == 0 ? MdatData + Offset - Base : Offset, L.OffsetSize) +
                        BE(I.OpenEnded ? 0 : Length, L.LengthSize);
        }
        Body += FullBox("iloc", L.IlocVersion, 0, Iloc);
        if (!Idat.empty()) Body += Box("idat", Idat);
        Body += L.Properties;
        return FullBox("meta", 0, 0, Body);
    };
    const std::string Ftyp = Box("ftyp", std::string("heic") + BE(0, 4) + "mif1heic");
    const std::string Free = L.FreeAfterMeta ? Box("free", std::string(static_cast<size_t>(L.FreeAfterMeta) - 8, '\0')) : "";
    const std::string MdatBox = L.MdatToEnd ? BE(0, 4) + "mdat" + Mdat : Box("mdat", Mdat);
    const size_t MetaSize = Meta(0).size();
    if (L.MdatFirst) return Ftyp + MdatBox + Meta(Ftyp.size() + 8);
    const uint64_t MdatData = Ftyp.size() + MetaSize + Free.size() + L.Moov.size() + 8;
    std::string Moov = L.Moov;
    if (const size_t At = Moov.find("@@@@"); At != std::string::npos) Moov.replace(At, 4, BE(MdatData, 4));
    return Ftyp + Meta(MdatData) + Free + Moov + MdatBox;
}

// ---------------------------------------------------------------------------------------------
// Canon raw files

struct TTag {
    uint16_t ID;
    uint16_t Type;
    uint32_t Count;
    std::string Value;  // already in the block's byte order
};

// A camera block: a TIFF header and one directory with its values behind it.
inline std::string CameraBlock(bool BigEndian, const std::vector<TTag>& Tags)
{
    const auto N = [&](uint64_t V, int Bytes) {
        const std::string S = BE(V, Bytes);
        return BigEndian ? S : std::string(S.rbegin(), S.rend());
    };
    std::string Head = std::string(BigEndian ? "MM" : "II") + N(42, 2) + N(8, 4) + N(Tags.size(), 2);
    std::string Values;
    const size_t ValuesAt = Head.size() + 12 * Tags.size() + 4;
    for (const TTag& T : Tags) {
        Head += N(T.ID, 2) + N(T.Type, 2) + N(T.Count, 4);
        if (T.Value.size() <= 4) {
            Head += T.Value + std::string(4 - T.Value.size(), '\0');
        } else {
            Head += N(ValuesAt + Values.size(), 4);
            Values += T.Value;
        }
    }
    return Head + N(0, 4) + Values;
}

inline std::string LE(uint64_t V, int Bytes)
{
    const std::string S = BE(V, Bytes);
    return std::string(S.rbegin(), S.rend());
}

inline const std::string CanonUuid = "\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48";
inline const std::string XMPUuid = "\xbe\x7a\xcf\xcb\x97\xa9\x42\xe8\x9c\x71\x99\x94\x91\xe3\xaf\xac";
inline const std::string CR3Packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";

inline std::string CR3File(const std::string& CanonBoxes)
{
    return Box("ftyp", std::string("crx ") + BE(1, 4) + "crx isom") +
           Box("moov", Box("uuid", CanonUuid + CanonBoxes)) + Box("uuid", XMPUuid + CR3Packet) + Box("mdat", "RAW");
}

inline std::string CanonBoxes()
{
    const std::string Cmt1 = CameraBlock(false, {{0x010F, 2, 6, std::string("Canon\0", 6)},
                                                 {0x0110, 2, 13, std::string("Canon EOS R5\0", 13)},
                                                 {0x0112, 3, 1, LE(1, 2)},
                                                 {0x8769, 4, 1, LE(0x1234, 4)}});
    const std::string Cmt2 = CameraBlock(false, {{0x829A, 5, 1, LE(1, 4) + LE(250, 4)}, {0x8827, 3, 1, LE(100, 2)}});
    // The maker note in the other byte order: its values must come over converted.
    const std::string Cmt3 = CameraBlock(true, {{0x0006, 2, 18, std::string("Canon EOS R5 test\0", 18)},
                                                {0x0010, 4, 1, BE(0x80000421, 4)}});
    const std::string Cmt4 = CameraBlock(false, {{0x0001, 2, 2, std::string("N\0", 2)},
                                                 {0x0002, 5, 3, LE(48, 4) + LE(1, 4) + LE(30, 4) + LE(1, 4) + LE(0, 4) + LE(1, 4)}});
    return Box("CNCV", "CanonCR3_001/00.09.00/00.00.00") + Box("CMT1", Cmt1) + Box("CMT2", Cmt2) + Box("CMT3", Cmt3) +
           Box("CMT4", Cmt4) + Box("THMB", "thumbnail");
}

}  // namespace TestISOBMFF
