#include "Tessel.Exif.Formats.WebP.h"

#include <array>
#include <cstring>
#include <string_view>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.StreamHelper.h"
#include "Tessel.Exif.TiffUtils.h"

namespace Tessel::Exif {

namespace {

constexpr int64_t ChunkHeaderSize = 8;
constexpr int64_t RiffHeaderSize = 12;
constexpr int64_t VP8XDataSize = 10;
// A file of more chunks than this is taken for damage: an animation of a million frames is no
// photograph, and the list of chunks must not grow with a hostile file's size.
constexpr size_t MaxChunks = 1 << 20;

enum : uint8_t {
    FlagAnimation = 0x02,
    FlagXMP = 0x04,
    FlagExif = 0x08,
    FlagAlpha = 0x10,
    FlagICC = 0x20,
};

struct TChunk {
    std::array<char, 4> ID{};
    int64_t Offset = 0;  // of the chunk header
    uint32_t DataSize = 0;
    bool PadMissing = false;  // an odd chunk at the end of the file without its pad byte

    bool Is(std::string_view Name) const { return std::string_view(ID.data(), 4) == Name; }
    int64_t DataOffset() const { return Offset + ChunkHeaderSize; }
};

struct TLayout {
    std::vector<TChunk> Chunks;
    std::vector<std::string> Warnings;
    bool Damaged = false;         // the walk stopped before the end of the RIFF data
    int64_t TrailerOffset = 0;    // bytes behind the RIFF data, kept as they are
    int64_t FileSize = 0;
};

std::string ChunkName(const TChunk& Chunk)
{
    std::string Name(Chunk.ID.data(), 4);
    for (char& C : Name)
        if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) > 0x7E) C = '?';
    return Name;
}

bool ReadRiffHeader(TStream& Stream, uint32_t& RiffSize)
{
    uint8_t Header[RiffHeaderSize];
    if (Stream.Read(Header, RiffHeaderSize) != RiffHeaderSize) return false;
    if (std::memcmp(Header, "RIFF", 4) != 0 || std::memcmp(Header + 8, "WEBP", 4) != 0) return false;
    RiffSize = GetLongWord(Header + 4, SmallEndian);
    return true;
}

// The chunks of the RIFF data. Sizes are checked against the bytes really there; a chunk that
// does not fit ends the walk as damage.
TLayout WalkChunks(TStream& Stream)
{
    TLayout Layout;
    Layout.FileSize = Stream.Size();
    Stream.SetPosition(0);
    uint32_t RiffSize = 0;
    if (!ReadRiffHeader(Stream, RiffSize)) throw EUnsupportedGraphicFormat();
    const int64_t RiffEnd = ChunkHeaderSize + int64_t{RiffSize};
    int64_t Limit = RiffEnd;
    if (RiffEnd > Layout.FileSize) {
        Layout.Warnings.push_back(Format("RIFF size %d reaches beyond the end of the file (%d bytes)", int64_t{RiffSize}, Layout.FileSize));
        Limit = Layout.FileSize;
    }
    Layout.TrailerOffset = Limit;
    int64_t Pos = RiffHeaderSize;
    while (Pos < Limit) {
        if (Layout.Chunks.size() >= MaxChunks) {
            Layout.Warnings.push_back(Format("more than %d chunks, walk stopped at %d", int64_t{MaxChunks}, Pos));
            Layout.Damaged = true;
            break;
        }
        uint8_t Header[ChunkHeaderSize];
        Stream.SetPosition(Pos);
        if (Limit - Pos < ChunkHeaderSize || Stream.Read(Header, ChunkHeaderSize) != ChunkHeaderSize) {
            Layout.Warnings.push_back(Format("truncated chunk header at %d", Pos));
            Layout.Damaged = true;
            break;
        }
        TChunk Chunk;
        std::memcpy(Chunk.ID.data(), Header, 4);
        Chunk.Offset = Pos;
        Chunk.DataSize = GetLongWord(Header + 4, SmallEndian);
        const int64_t DataEnd = Chunk.DataOffset() + int64_t{Chunk.DataSize};
        if (DataEnd > Limit) {
            Layout.Warnings.push_back(Format("chunk %s at %d: size %d reaches beyond the end of the data", ChunkName(Chunk), Pos, int64_t{Chunk.DataSize}));
            Layout.Damaged = true;
            break;
        }
        int64_t Next = DataEnd + (Chunk.DataSize & 1);
        if (Next > Limit) {
            // Only the pad byte of the last chunk is missing: the data is whole.
            Layout.Warnings.push_back(Format("chunk %s at %d: pad byte missing at the end", ChunkName(Chunk), Pos));
            Chunk.PadMissing = true;
            Next = DataEnd;
        }
        Layout.Chunks.push_back(Chunk);
        Pos = Next;
    }
    return Layout;
}

TBytes ReadChunkData(TStream& Stream, const TChunk& Chunk)
{
    TBytes Data(Chunk.DataSize);
    Stream.SetPosition(Chunk.DataOffset());
    Stream.ReadBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    return Data;
}

// Some writers put "Exif\0\0" before the TIFF structure, as in a JPEG's APP1 segment.
std::optional<TBytes> ExifFromChunk(TBytes Data, std::vector<std::string>& Warnings, int64_t Offset)
{
    const auto& Prefix = TJPEGSegment::ExifHeader;
    size_t Start = 0;
    if (Data.size() >= Prefix.size() && std::equal(Prefix.begin(), Prefix.end(), Data.begin())) Start = Prefix.size();
    TUserMemoryStream Tiff(Data.data() + Start, static_cast<int64_t>(Data.size() - Start));
    if (!HasTiffHeader(Tiff)) {
        Warnings.push_back(Format("EXIF chunk at %d holds no TIFF structure", Offset));
        return std::nullopt;
    }
    Data.erase(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Start));
    return Data;
}

struct TCanvas {
    uint32_t Width = 0, Height = 0;
    bool Alpha = false;
};

// The picture's size from the VP8 key frame header or the VP8L header, which a VP8X chunk must
// repeat; nothing when the bitstream does not show it.
std::optional<TCanvas> CanvasOfBitstream(TStream& Stream, const TChunk& Chunk)
{
    uint8_t H[10] = {};
    Stream.SetPosition(Chunk.DataOffset());
    if (Chunk.Is("VP8 ")) {
        if (Chunk.DataSize < 10 || Stream.Read(H, 10) != 10) return std::nullopt;
        const bool KeyFrame = (H[0] & 1) == 0;
        if (!KeyFrame || H[3] != 0x9D || H[4] != 0x01 || H[5] != 0x2A) return std::nullopt;
        TCanvas Canvas{static_cast<uint32_t>(GetWord(H + 6, SmallEndian) & 0x3FFF), static_cast<uint32_t>(GetWord(H + 8, SmallEndian) & 0x3FFF), false};
        if (Canvas.Width == 0 || Canvas.Height == 0) return std::nullopt;
        return Canvas;
    }
    if (Chunk.Is("VP8L")) {
        if (Chunk.DataSize < 5 || Stream.Read(H, 5) != 5 || H[0] != 0x2F) return std::nullopt;
        const uint32_t Bits = GetLongWord(H + 1, SmallEndian);
        if (Bits >> 29 != 0) return std::nullopt;  // a version this layout does not know
        return TCanvas{(Bits & 0x3FFF) + 1, ((Bits >> 14) & 0x3FFF) + 1, ((Bits >> 28) & 1) != 0};
    }
    return std::nullopt;
}

void WritePadByte(TStream& Out)
{
    const uint8_t Zero = 0;
    Out.WriteBuffer(&Zero, 1);
}

void WriteChunkHeader(TStream& Out, std::string_view ID, uint32_t DataSize)
{
    Out.WriteBuffer(ID.data(), 4);
    WriteLongWord(Out, DataSize, SmallEndian);
}

// A chunk of new data, with the pad byte an odd size asks for.
template <typename TData>
void WriteNewChunk(TStream& Out, std::string_view ID, const TData& Data)
{
    if (Data.size() > 0xFFFFFFFEu) throw ETesselExifException("metadata block too large for a WebP chunk");
    WriteChunkHeader(Out, ID, static_cast<uint32_t>(Data.size()));
    Out.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    if (Data.size() & 1) WritePadByte(Out);
}

void CopyChunk(TStream& In, TStream& Out, const TChunk& Chunk)
{
    In.SetPosition(Chunk.Offset);
    Out.CopyFrom(In, ChunkHeaderSize + int64_t{Chunk.DataSize});
    // The pad byte is always zero in what we write, also where the file lacked it.
    if (Chunk.DataSize & 1) WritePadByte(Out);
}

void Put24(uint8_t* P, uint32_t Value)
{
    P[0] = static_cast<uint8_t>(Value);
    P[1] = static_cast<uint8_t>(Value >> 8);
    P[2] = static_cast<uint8_t>(Value >> 16);
}

// The metadata chunks a write keeps as they are.
struct TKept {
    std::vector<const TChunk*> Exif, XMP;
};

void RefuseBlock(bool Replaced, const char* What)
{
    if (Replaced) throw ETesselExifException(Format("a WebP file cannot hold %s", What));
}

class TWebPFormat : public IGraphicFormat {
public:
    const char* Name() const override { return "WebP"; }
    bool CanWrite() const override { return true; }

    TMetadataBlocks Read(TStream& Stream) override
    {
        TLayout Layout = WalkChunks(Stream);
        TMetadataBlocks Blocks;
        Blocks.Warnings = std::move(Layout.Warnings);
        for (const TChunk& Chunk : Layout.Chunks) {
            const auto Duplicate = [&](bool Present) {
                if (Present) Blocks.Warnings.push_back(Format("second %s chunk at %d ignored", ChunkName(Chunk), Chunk.Offset));
                return Present;
            };
            if (Chunk.Is("EXIF")) {
                if (!Duplicate(Blocks.Exif.has_value())) Blocks.Exif = ExifFromChunk(ReadChunkData(Stream, Chunk), Blocks.Warnings, Chunk.Offset);
            } else if (Chunk.Is("XMP ")) {
                if (Duplicate(Blocks.XMP.has_value())) continue;
                const TBytes Data = ReadChunkData(Stream, Chunk);
                Blocks.XMP.emplace(Data.begin(), Data.end());
            } else if (Chunk.Is("ICCP")) {
                if (!Duplicate(Blocks.ICCProfile.has_value())) Blocks.ICCProfile = ReadChunkData(Stream, Chunk);
            }
        }
        return Blocks;
    }

    void Write(TStream& In, TStream& Out, const TMetadataChanges& Changes) override
    {
        // Nothing asked, nothing changed: not even flags that disagree with the chunks.
        if (Changes.Exif.Action == Changes.Exif.Keep && Changes.XMP.Action == Changes.XMP.Keep &&
            Changes.Photoshop.Action == Changes.Photoshop.Keep && Changes.IPTC.Action == Changes.IPTC.Keep) {
            In.SetPosition(0);
            Out.CopyFrom(In, In.Size());
            return;
        }
        RefuseBlock(Changes.Photoshop.Action == Changes.Photoshop.Replace, "Photoshop resources");
        RefuseBlock(Changes.IPTC.Action == Changes.IPTC.Replace, "IPTC data");
        const TLayout Layout = WalkChunks(In);
        if (Layout.Damaged) throw ETesselExifException("WebP file damaged: " + Layout.Warnings.back());
        if (Layout.Chunks.empty()) throw ETesselExifException("WebP file without a picture");

        // Kept blocks keep all their chunks, also a second one that readers pass over.
        TKept Kept;
        bool HasICC = false;
        for (const TChunk& Chunk : Layout.Chunks) {
            if (Chunk.Is("EXIF") && Changes.Exif.Action == Changes.Exif.Keep) Kept.Exif.push_back(&Chunk);
            if (Chunk.Is("XMP ") && Changes.XMP.Action == Changes.XMP.Keep) Kept.XMP.push_back(&Chunk);
            HasICC = HasICC || Chunk.Is("ICCP");
        }
        const bool WithExif = !Kept.Exif.empty() || Changes.Exif.Action == Changes.Exif.Replace;
        const bool WithXMP = !Kept.XMP.empty() || Changes.XMP.Action == Changes.XMP.Replace;

        const TChunk& First = Layout.Chunks.front();
        std::array<uint8_t, VP8XDataSize> VP8X{};
        std::vector<const TChunk*> Others;  // every chunk but VP8X, EXIF and XMP, in file order
        for (const TChunk& Chunk : Layout.Chunks)
            if (!Chunk.Is("EXIF") && !Chunk.Is("XMP ") && &Chunk != &First) Others.push_back(&Chunk);
        TBytes VP8XTail;  // bytes of a longer VP8X chunk than we know, kept
        if (First.Is("VP8X")) {
            if (First.DataSize < VP8XDataSize) throw ETesselExifException("WebP VP8X chunk too short");
            TBytes Data = ReadChunkData(In, First);
            std::copy_n(Data.begin(), VP8XDataSize, VP8X.begin());
            VP8XTail.assign(Data.begin() + VP8XDataSize, Data.end());
        } else if (First.Is("VP8 ") || First.Is("VP8L")) {
            if (!WithExif && !WithXMP) {
                // Nothing to add: the simple layout stays as it is.
                CopyWhole(In, Out, Layout, Others, First, {}, Kept, Changes);
                return;
            }
            const auto Canvas = CanvasOfBitstream(In, First);
            if (!Canvas) throw ETesselExifException("WebP bitstream header unreadable: the canvas size is unknown");
            bool Alpha = Canvas->Alpha;
            for (const TChunk* Chunk : Others) Alpha = Alpha || Chunk->Is("ALPH");
            VP8X[0] = static_cast<uint8_t>((Alpha ? FlagAlpha : 0) | (HasICC ? FlagICC : 0));
            Put24(&VP8X[4], Canvas->Width - 1);
            Put24(&VP8X[7], Canvas->Height - 1);
            Others.insert(Others.begin(), &First);
        } else {
            throw ETesselExifException("WebP file begins with chunk " + ChunkName(First) + ", which is no picture");
        }
        VP8X[0] = static_cast<uint8_t>((VP8X[0] & ~(FlagExif | FlagXMP)) | (WithExif ? FlagExif : 0) | (WithXMP ? FlagXMP : 0));
        TBytes VP8XData(VP8X.begin(), VP8X.end());
        VP8XData.insert(VP8XData.end(), VP8XTail.begin(), VP8XTail.end());
        CopyWhole(In, Out, Layout, Others, First, VP8XData, Kept, Changes);
    }

private:
    // Writes the RIFF header, VP8X (when given), Others, then EXIF and XMP as the container asks,
    // the bytes behind the RIFF data, and finally the RIFF size.
    static void CopyWhole(TStream& In, TStream& Out, const TLayout& Layout, const std::vector<const TChunk*>& Others,
                          const TChunk& First, const TBytes& VP8XData, const TKept& Kept, const TMetadataChanges& Changes)
    {
        const int64_t Start = Out.Position();
        WriteUTF8Chars(Out, "RIFF");
        WriteLongWord(Out, 0, SmallEndian);
        WriteUTF8Chars(Out, "WEBP");
        if (!VP8XData.empty())
            WriteNewChunk(Out, "VP8X", VP8XData);
        else
            CopyChunk(In, Out, First);
        for (const TChunk* Chunk : Others) CopyChunk(In, Out, *Chunk);
        for (const TChunk* Chunk : Kept.Exif) CopyChunk(In, Out, *Chunk);
        if (Changes.Exif.Action == Changes.Exif.Replace) WriteNewChunk(Out, "EXIF", Changes.Exif.Value);
        for (const TChunk* Chunk : Kept.XMP) CopyChunk(In, Out, *Chunk);
        if (Changes.XMP.Action == Changes.XMP.Replace) WriteNewChunk(Out, "XMP ", Changes.XMP.Value);
        const int64_t RiffSize = Out.Position() - Start - ChunkHeaderSize;
        if (RiffSize > 0xFFFFFFFF) throw ETesselExifException("WebP file too large for its RIFF size field");
        if (Layout.TrailerOffset < Layout.FileSize) {
            In.SetPosition(Layout.TrailerOffset);
            Out.CopyFrom(In, Layout.FileSize - Layout.TrailerOffset);
        }
        const int64_t End = Out.Position();
        Out.SetPosition(Start + 4);
        WriteLongWord(Out, static_cast<uint32_t>(RiffSize), SmallEndian);
        Out.SetPosition(End);
    }
};

}  // namespace

bool HasWebPHeader(TStream& Stream)
{
    const int64_t Pos = Stream.Position();
    uint32_t RiffSize = 0;
    const bool Result = ReadRiffHeader(Stream, RiffSize);
    Stream.SetPosition(Pos);
    return Result;
}

std::unique_ptr<IGraphicFormat> NewWebPFormat() { return std::make_unique<TWebPFormat>(); }

}  // namespace Tessel::Exif
