#include "Tessel.Exif.Formats.PNG.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Tessel.Exif.StreamHelper.h"
#include "rtl/SysUtils.h"

namespace Tessel::Exif {

namespace {

constexpr std::array<uint8_t, 8> Signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// No chunk may be longer (the format's own limit).
constexpr uint32_t MaxChunkLength = 0x7FFFFFFF;
// What a compressed text may inflate to: far beyond any real metadata, well short of harm.
constexpr size_t MaxInflatedSize = 64u << 20;

constexpr std::string_view XMPKeyword = "XML:com.adobe.xmp";
constexpr std::string_view RawProfilePrefix = "Raw profile type ";

struct TChunk {
    int64_t Offset = 0;  // of the length field
    uint32_t Length = 0;
    std::string Type;
    int64_t TotalSize() const { return int64_t{Length} + 12; }
};

uint32_t CrcOf(std::string_view Type, const uint8_t* Data, size_t Size)
{
    uLong Crc = crc32(0, reinterpret_cast<const Bytef*>(Type.data()), 4);
    // zlib takes sizes as uInt: feed large data in pieces.
    while (Size > 0) {
        const uInt Piece = static_cast<uInt>(std::min<size_t>(Size, 1u << 30));
        Crc = crc32(Crc, Data, Piece);
        Data += Piece;
        Size -= Piece;
    }
    return static_cast<uint32_t>(Crc);
}

bool IsChunkType(const uint8_t* Type)
{
    return std::all_of(Type, Type + 4, [](uint8_t C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); });
}

// The chunks from the first behind the signature, as far as they are whole and well-formed; the
// walk ends at IEND. Damage ends it with a warning.
std::vector<TChunk> WalkChunks(TStream& Stream, int64_t Start, std::vector<std::string>& Warnings)
{
    std::vector<TChunk> Result;
    const int64_t Size = Stream.Size();
    int64_t Pos = Start + static_cast<int64_t>(Signature.size());
    while (Pos < Size) {
        uint8_t Header[8];
        Stream.SetPosition(Pos);
        if (Size - Pos < 12 || Stream.Read(Header, 8) != 8) {
            Warnings.push_back(Format("truncated at %d", Pos - Start));
            break;
        }
        TChunk Chunk{Pos, GetLongWord(Header, BigEndian), std::string(reinterpret_cast<char*>(Header + 4), 4)};
        if (Chunk.Length > MaxChunkLength || !IsChunkType(Header + 4)) {
            Warnings.push_back(Format("bad chunk header at %d", Pos - Start));
            break;
        }
        if (Chunk.TotalSize() > Size - Pos) {
            Warnings.push_back(Format("truncated %s at %d", Chunk.Type, Pos - Start));
            break;
        }
        Result.push_back(Chunk);
        Pos += Chunk.TotalSize();
        if (Chunk.Type == "IEND") break;
    }
    return Result;
}

TBytes ChunkData(TStream& Stream, const TChunk& Chunk)
{
    TBytes Data(Chunk.Length);
    Stream.SetPosition(Chunk.Offset + 8);
    Stream.ReadBuffer(Data.data(), Chunk.Length);
    return Data;
}

bool CrcMatches(TStream& Stream, const TChunk& Chunk, const TBytes& Data)
{
    uint8_t Stored[4];
    Stream.SetPosition(Chunk.Offset + 8 + Chunk.Length);
    Stream.ReadBuffer(Stored, 4);
    return GetLongWord(Stored, BigEndian) == CrcOf(Chunk.Type, Data.data(), Data.size());
}

std::optional<std::string> Inflate(std::string_view Compressed)
{
    z_stream Z{};
    if (inflateInit(&Z) != Z_OK) return std::nullopt;
    std::string Result;
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Compressed.data()));
    Z.avail_in = static_cast<uInt>(std::min<size_t>(Compressed.size(), UINT32_MAX));
    int Status = Z_OK;
    while (Status == Z_OK) {
        char Buffer[16384];
        Z.next_out = reinterpret_cast<Bytef*>(Buffer);
        Z.avail_out = sizeof(Buffer);
        Status = inflate(&Z, Z_NO_FLUSH);
        if (Status != Z_OK && Status != Z_STREAM_END) break;
        Result.append(Buffer, sizeof(Buffer) - Z.avail_out);
        if (Result.size() > MaxInflatedSize) Status = Z_MEM_ERROR;
    }
    inflateEnd(&Z);
    if (Status != Z_STREAM_END) return std::nullopt;
    return Result;
}

// A text chunk's keyword and text, inflated where it is compressed; none for damage.
struct TText {
    std::string Keyword;
    std::string Text;
};

std::optional<TText> ReadText(const std::string& Type, const TBytes& Data)
{
    const std::string_view All(reinterpret_cast<const char*>(Data.data()), Data.size());
    const size_t KeywordEnd = All.find('\0');
    if (KeywordEnd == std::string_view::npos) return std::nullopt;
    TText Result{std::string(All.substr(0, KeywordEnd)), {}};
    std::string_view Rest = All.substr(KeywordEnd + 1);
    if (Type == "tEXt") {
        Result.Text = Rest;
        return Result;
    }
    if (Type == "zTXt") {
        if (Rest.empty() || Rest[0] != 0) return std::nullopt;
        auto Text = Inflate(Rest.substr(1));
        if (!Text) return std::nullopt;
        Result.Text = std::move(*Text);
        return Result;
    }
    // iTXt: compression flag and method, language tag, translated keyword, text.
    if (Rest.size() < 2) return std::nullopt;
    const bool Compressed = Rest[0] != 0;
    if (Compressed && Rest[1] != 0) return std::nullopt;
    Rest.remove_prefix(2);
    for (int Field = 0; Field < 2; ++Field) {
        const size_t End = Rest.find('\0');
        if (End == std::string_view::npos) return std::nullopt;
        Rest.remove_prefix(End + 1);
    }
    if (!Compressed) {
        Result.Text = Rest;
        return Result;
    }
    auto Text = Inflate(Rest);
    if (!Text) return std::nullopt;
    Result.Text = std::move(*Text);
    return Result;
}

bool IsTextChunk(const std::string& Type) { return Type == "tEXt" || Type == "zTXt" || Type == "iTXt"; }

// A raw profile: a line with its name, a line with the decimal byte count, then the bytes as hex
// digits in lines. None for a count the digits do not make up.
std::optional<TBytes> DecodeRawProfile(std::string_view Text)
{
    size_t Pos = Text.find_first_not_of("\n\r ");
    Pos = Text.find('\n', Pos == std::string_view::npos ? Text.size() : Pos);
    if (Pos == std::string_view::npos) return std::nullopt;
    Pos = Text.find_first_not_of(" \t\r\n", Pos);
    if (Pos == std::string_view::npos) return std::nullopt;
    uint64_t Count = 0;
    size_t Digits = 0;
    for (; Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9' && Digits < 12; ++Pos, ++Digits)
        Count = Count * 10 + static_cast<uint64_t>(Text[Pos] - '0');
    if (Digits == 0 || Count > Text.size() / 2) return std::nullopt;
    TBytes Result;
    Result.reserve(static_cast<size_t>(Count));
    int High = -1;
    for (; Pos < Text.size() && Result.size() < Count; ++Pos) {
        const char C = Text[Pos];
        int Value;
        if (C >= '0' && C <= '9') Value = C - '0';
        else if (C >= 'a' && C <= 'f') Value = C - 'a' + 10;
        else if (C >= 'A' && C <= 'F') Value = C - 'A' + 10;
        else if (C == '\n' || C == '\r' || C == ' ' || C == '\t') continue;
        else return std::nullopt;
        if (High < 0) {
            High = Value;
        } else {
            Result.push_back(static_cast<uint8_t>(High * 16 + Value));
            High = -1;
        }
    }
    if (Result.size() != Count) return std::nullopt;
    return Result;
}

std::string EncodeRawProfile(std::string_view Name, std::span<const uint8_t> Bytes)
{
    static constexpr char Hex[] = "0123456789abcdef";
    char Count[24];
    std::snprintf(Count, sizeof(Count), "%8zu", Bytes.size());
    std::string Result = "\n" + std::string(Name) + "\n" + Count + "\n";
    for (size_t I = 0; I < Bytes.size(); ++I) {
        Result += Hex[Bytes[I] >> 4];
        Result += Hex[Bytes[I] & 15];
        if (I % 36 == 35 || I + 1 == Bytes.size()) Result += '\n';
    }
    return Result;
}

const uint8_t ExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};

// EXIF as a TIFF structure: writers put JPEG's identifier before it now and then.
TBytes WithoutExifIdentifier(TBytes Bytes)
{
    if (Bytes.size() >= 6 && std::equal(ExifIdentifier, ExifIdentifier + 6, Bytes.begin())) Bytes.erase(Bytes.begin(), Bytes.begin() + 6);
    return Bytes;
}

// What a metadata chunk holds; ckNone for every other chunk.
enum class TChunkKind { ckNone, ckExif, ckXMP, ckIPTC, ckPhotoshop, ckICC };
using enum TChunkKind;

struct TChunkContent {
    TChunkKind Kind = ckNone;
    std::string RawProfile;  // the profile's name for a raw profile, else empty
    TBytes Bytes;
};

TChunkKind KindOfRawProfile(std::string_view Name)
{
    if (Name == "exif" || Name == "APP1") return ckExif;
    if (Name == "xmp") return ckXMP;
    if (Name == "iptc") return ckIPTC;
    if (Name == "8bim") return ckPhotoshop;
    if (Name == "icc" || Name == "icm") return ckICC;
    return ckNone;
}

// The kind of a chunk by its type and keyword alone, without its content; for the writer.
TChunkKind KindOfChunk(TStream& Stream, const TChunk& Chunk)
{
    if (Chunk.Type == "eXIf") return ckExif;
    if (!IsTextChunk(Chunk.Type)) return ckNone;
    char Keyword[80] = {};
    Stream.SetPosition(Chunk.Offset + 8);
    const int64_t Got = Stream.Read(Keyword, std::min<int64_t>(Chunk.Length, 79));
    const std::string_view Name(Keyword, static_cast<size_t>(std::max<int64_t>(Got, 0)));
    const std::string_view Key = Name.substr(0, Name.find('\0'));
    // Some programs put the packet into tEXt or zTXt; a new one must take its place, not stand beside it.
    if (Key == XMPKeyword) return ckXMP;
    if (!Key.starts_with(RawProfilePrefix)) return ckNone;
    return KindOfRawProfile(Key.substr(RawProfilePrefix.size()));
}

std::optional<TChunkContent> ReadContent(TStream& Stream, const TChunk& Chunk, std::vector<std::string>& Warnings, int64_t Start)
{
    const TBytes Data = ChunkData(Stream, Chunk);
    if (!CrcMatches(Stream, Chunk, Data)) {
        Warnings.push_back(Format("bad CRC in %s at %d", Chunk.Type, Chunk.Offset - Start));
        return std::nullopt;
    }
    if (Chunk.Type == "eXIf") return TChunkContent{ckExif, {}, WithoutExifIdentifier(Data)};
    if (Chunk.Type == "iCCP") {
        const auto End = std::find(Data.begin(), Data.end(), uint8_t{0});
        if (End == Data.end() || End + 1 == Data.end() || End[1] != 0) return std::nullopt;
        const auto Profile = Inflate(std::string_view(reinterpret_cast<const char*>(&*(End + 2)), static_cast<size_t>(Data.end() - End - 2)));
        if (!Profile) return std::nullopt;
        return TChunkContent{ckICC, {}, TBytes(Profile->begin(), Profile->end())};
    }
    if (!IsTextChunk(Chunk.Type)) return std::nullopt;
    const auto Text = ReadText(Chunk.Type, Data);
    if (!Text) {
        Warnings.push_back(Format("unreadable %s at %d", Chunk.Type, Chunk.Offset - Start));
        return std::nullopt;
    }
    if (Text->Keyword == XMPKeyword) return TChunkContent{ckXMP, {}, TBytes(Text->Text.begin(), Text->Text.end())};
    if (!Text->Keyword.starts_with(RawProfilePrefix)) return std::nullopt;
    const std::string Name = Text->Keyword.substr(RawProfilePrefix.size());
    const TChunkKind Kind = KindOfRawProfile(Name);
    if (Kind == ckNone) return std::nullopt;
    auto Bytes = DecodeRawProfile(Text->Text);
    if (!Bytes) {
        Warnings.push_back(Format("bad raw profile in %s at %d", Chunk.Type, Chunk.Offset - Start));
        return std::nullopt;
    }
    return TChunkContent{Kind, Name, Kind == ckExif ? WithoutExifIdentifier(std::move(*Bytes)) : std::move(*Bytes)};
}

bool IsPhotoshopResources(const TBytes& Bytes) { return Bytes.size() >= 4 && std::memcmp(Bytes.data(), "8BIM", 4) == 0; }

void WriteChunk(TStream& Stream, std::string_view Type, std::span<const uint8_t> Data)
{
    if (Data.size() > MaxChunkLength) throw EInvalidGraphicData("block too large for a PNG chunk");
    WriteLongWord(Stream, static_cast<uint32_t>(Data.size()), BigEndian);
    Stream.WriteBuffer(Type.data(), 4);
    Stream.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    WriteLongWord(Stream, CrcOf(Type, Data.data(), Data.size()), BigEndian);
}

void WriteTextChunk(TStream& Stream, std::string_view Type, std::string_view Keyword, std::string_view Text)
{
    std::string Data(Keyword);
    Data += '\0';
    // iTXt: uncompressed, no language, no translated keyword.
    if (Type == "iTXt") Data.append(4, '\0');
    Data += Text;
    WriteChunk(Stream, Type, std::span(reinterpret_cast<const uint8_t*>(Data.data()), Data.size()));
}

// Photoshop resources (Old, or none) with IPTC as their IPTC resource, or without one when IPTC
// is none.
TBytes PhotoshopWithIPTC(const TBytes* Old, const TBytes* IPTC)
{
    TMemoryStream Out;
    if (IPTC) {
        TAdobeBlock Block("8BIM", 0x0404, "");
        Block.GetData().WriteBuffer(IPTC->data(), static_cast<int64_t>(IPTC->size()));
        Block.SaveToStream(Out);
    }
    if (Old) {
        TUserMemoryStream In(Old->data(), static_cast<int64_t>(Old->size()));
        int64_t Clean = 0;
        for (const auto& Block : TEnumeration(std::make_shared<TAdobeResBlockEnumerator>(In))) {
            if (!Block->GetLoadedCleanly()) break;
            Clean = In.Position();
            // Without IPTC data their digest goes too, as from a JPEG file.
            if (Block->GetTypeID() != 0x0404 && !(!IPTC && Block->GetTypeID() == 0x0425)) Block->SaveToStream(Out);
        }
        // Whatever does not read as resources stays behind them as it was.
        if (Clean < In.Size()) Out.WriteBuffer(Old->data() + Clean, In.Size() - Clean);
    }
    return TBytes(Out.Memory(), Out.Memory() + Out.Size());
}

class TPNGFormat : public IGraphicFormat {
public:
    const char* Name() const override { return "png"; }

    void OmitICCProfile() override { FOmitICCProfile = true; }

    TMetadataBlocks Read(TStream& Stream) override
    {
        const int64_t Start = Stream.Position();
        if (!HasPNGHeader(Stream)) throw EUnsupportedGraphicFormat();
        TMetadataBlocks Result;
        for (const TChunk& Chunk : WalkChunks(Stream, Start, Result.Warnings)) {
            if (Chunk.Type == "IDAT" || Chunk.Type == "IEND") continue;
            // A profile is often larger than all other metadata together, and must be inflated.
            if (Chunk.Type == "iCCP" && FOmitICCProfile) continue;
            auto Content = ReadContent(Stream, Chunk, Result.Warnings, Start);
            if (!Content) continue;
            switch (Content->Kind) {
            case ckExif:
                // eXIf is the format's own place; an old raw profile only stands in for it.
                if (!Result.Exif || Chunk.Type == "eXIf") Result.Exif = std::move(Content->Bytes);
                break;
            case ckXMP:
                if (!Result.XMP || Chunk.Type == "iTXt") Result.XMP = std::string(Content->Bytes.begin(), Content->Bytes.end());
                break;
            case ckIPTC:
                // The IPTC profile's resources are the ones IPTC data are written to.
                if (IsPhotoshopResources(Content->Bytes))
                    Result.Photoshop = std::move(Content->Bytes);
                else if (!Result.IPTC)
                    Result.IPTC = std::move(Content->Bytes);
                break;
            case ckPhotoshop:
                if (!Result.Photoshop) Result.Photoshop = std::move(Content->Bytes);
                break;
            case ckICC:
                if (!Result.ICCProfile) Result.ICCProfile = std::move(Content->Bytes);
                break;
            case ckNone: break;
            }
        }
        return Result;
    }

    bool CanWrite() const override { return true; }

    void Write(TStream& InStream, TStream& OutStream, const TMetadataChanges& Changes) override
    {
        const int64_t Start = InStream.Position();
        if (!HasPNGHeader(InStream)) throw EUnsupportedGraphicFormat();
        std::vector<std::string> Warnings;
        const std::vector<TChunk> Chunks = WalkChunks(InStream, Start, Warnings);
        // A file whose chunks do not all read would be written without what they hide.
        if (!Warnings.empty() || Chunks.empty() || Chunks.back().Type != "IEND")
            throw EInvalidGraphicData("the PNG file is damaged: " + (Warnings.empty() ? std::string("no IEND") : Warnings.front()));
        const bool NewPhotoshop = Changes.IPTC.Action != Changes.IPTC.Keep || Changes.Photoshop.Action != Changes.Photoshop.Keep;
        // The resources of the IPTC profile, which the new data join.
        std::optional<TBytes> OldPhotoshop;
        for (const TChunk& Chunk : Chunks)
            if (NewPhotoshop && !OldPhotoshop && KindOfChunk(InStream, Chunk) == ckIPTC)
                if (auto Content = ReadContent(InStream, Chunk, Warnings, Start); Content && IsPhotoshopResources(Content->Bytes))
                    OldPhotoshop = std::move(Content->Bytes);
        const auto Replaced = [&](TChunkKind Kind) {
            switch (Kind) {
            case ckExif: return Changes.Exif.Action != Changes.Exif.Keep;
            case ckXMP: return Changes.XMP.Action != Changes.XMP.Keep;
            case ckIPTC: return NewPhotoshop;
            default: return false;
            }
        };
        InStream.SetPosition(Start);
        OutStream.CopyFrom(InStream, static_cast<int64_t>(Signature.size()));
        bool Inserted = false;
        for (const TChunk& Chunk : Chunks) {
            if (!Inserted && (Chunk.Type == "IDAT" || Chunk.Type == "IEND")) {
                WriteNewChunks(OutStream, Changes, OldPhotoshop, NewPhotoshop);
                Inserted = true;
            }
            const TChunkKind Kind = KindOfChunk(InStream, Chunk);
            // An XMP chunk that does not read was never shown, so no change asked for by the user
            // can be about it: it stays, and a new packet beside it would contradict it.
            std::vector<std::string> Damage;
            const bool DamagedXMP = Kind == ckXMP && Replaced(Kind) && !ReadContent(InStream, Chunk, Damage, Start) && !Damage.empty();
            if (DamagedXMP && Changes.XMP.Action == Changes.XMP.Replace)
                throw EInvalidGraphicData("the PNG file's XMP chunk is damaged: " + Damage.front());
            if (Replaced(Kind) && !DamagedXMP) continue;
            // Photoshop's resources of their own keep everything but IPTC data that would
            // contradict the new ones.
            if (Kind == ckPhotoshop && Changes.IPTC.Action != Changes.IPTC.Keep && WithoutIPTC(InStream, OutStream, Chunk, Start))
                continue;
            InStream.SetPosition(Chunk.Offset);
            OutStream.CopyFrom(InStream, Chunk.TotalSize());
        }
        // Bytes behind IEND are no part of the picture, but they are the file's.
        const int64_t End = Chunks.back().Offset + Chunks.back().TotalSize();
        InStream.SetPosition(End);
        if (End < InStream.Size()) OutStream.CopyFrom(InStream, InStream.Size() - End);
    }

private:
    bool FOmitICCProfile = false;

    // Writes the 8bim profile of Chunk without its IPTC resource (nothing when none is left); false,
    // having written nothing, for a profile without one or one that does not read.
    static bool WithoutIPTC(TStream& InStream, TStream& OutStream, const TChunk& Chunk, int64_t Start)
    {
        std::vector<std::string> Ignored;
        const auto Content = ReadContent(InStream, Chunk, Ignored, Start);
        if (!Content || !IsPhotoshopResources(Content->Bytes)) return false;
        const TBytes Rest = PhotoshopWithIPTC(&Content->Bytes, nullptr);
        if (Rest == Content->Bytes) return false;
        if (!Rest.empty()) WriteTextChunk(OutStream, "tEXt", std::string(RawProfilePrefix) + "8bim", EncodeRawProfile("8bim", Rest));
        return true;
    }

    static void WriteNewChunks(TStream& Out, const TMetadataChanges& Changes, const std::optional<TBytes>& OldPhotoshop, bool NewPhotoshop)
    {
        if (Changes.Exif.Action == Changes.Exif.Replace) WriteChunk(Out, "eXIf", Changes.Exif.Value);
        if (Changes.XMP.Action == Changes.XMP.Replace) WriteTextChunk(Out, "iTXt", XMPKeyword, Changes.XMP.Value);
        if (!NewPhotoshop) return;
        // IPTC goes among Photoshop's resources, the form readers expect in this chunk.
        const TBytes* Base = OldPhotoshop ? &*OldPhotoshop : nullptr;
        if (Changes.Photoshop.Action == Changes.Photoshop.Replace) Base = &Changes.Photoshop.Value;
        if (Changes.Photoshop.Action == Changes.Photoshop.Remove) Base = nullptr;
        const TBytes Resources = Changes.IPTC.Action == Changes.IPTC.Keep
                                     ? (Base ? *Base : TBytes())
                                     : PhotoshopWithIPTC(Base, Changes.IPTC.Action == Changes.IPTC.Replace ? &Changes.IPTC.Value : nullptr);
        if (!Resources.empty()) WriteTextChunk(Out, "tEXt", std::string(RawProfilePrefix) + "iptc", EncodeRawProfile("iptc", Resources));
    }
};

}  // namespace

bool HasPNGHeader(TStream& Stream)
{
    static constexpr uint8_t Header[16] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    return TryReadHeader(Stream, Header, sizeof(Header), true);
}

std::unique_ptr<IGraphicFormat> NewPNGFormat() { return std::make_unique<TPNGFormat>(); }

}  // namespace Tessel::Exif
