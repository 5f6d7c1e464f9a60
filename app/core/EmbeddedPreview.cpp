#include "EmbeddedPreview.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <string_view>

#include "Tessel.Exif.TagIDs.h"
#include "Tessel.Exif.TiffUtils.h"

namespace Exifant::Core {

using namespace Tessel::Exif;

namespace {

constexpr uint16_t ttJpgFromRaw = 0x002E;           // Panasonic's full-size JPEG, as bytes of the entry
constexpr uint16_t ttNikonPreviewIFD = 0x0011;      // in Nikon's maker note
constexpr uint16_t ttOlympusCameraSettings = 0x2020;  // in Olympus' maker note
constexpr uint16_t ttOlympusPreviewStart = 0x0101;
constexpr uint16_t ttOlympusPreviewLength = 0x0102;

// A JPEG no camera would embed beside its raw data is no preview either; more would only cost
// memory.
constexpr int64_t MaxPreviewLength = int64_t{256} << 20;

bool ReadAt(TStream& Stream, int64_t Offset, void* Buffer, int64_t Count)
{
    if (Offset < 0 || Count < 0 || Offset > Stream.Size() - Count) return false;
    Stream.SetPosition(Offset);
    return Stream.Read(Buffer, Count) == Count;
}

// The JPEG at Offset opens with a frame a common decoder reads: the markers before it are walked
// up to the frame header, which must be baseline, extended or progressive Huffman.
bool IsDecodableJPEG(TStream& Stream, int64_t Offset, int64_t Length)
{
    if (Length < 4 || Length > MaxPreviewLength || Offset < 0 || Offset > Stream.Size() - Length) return false;
    const int64_t End = Offset + Length;
    uint8_t Head[2];
    if (!ReadAt(Stream, Offset, Head, 2) || Head[0] != 0xFF || Head[1] != 0xD8) return false;
    int64_t Pos = Offset + 2;
    for (int Segments = 0; Segments < 256 && Pos + 4 <= End; ++Segments) {
        uint8_t Marker[4];
        if (!ReadAt(Stream, Pos, Marker, 4) || Marker[0] != 0xFF) return false;
        const uint8_t Kind = Marker[1];
        if (Kind == 0xFF) {  // fill byte
            ++Pos;
            continue;
        }
        if (Kind == 0xC0 || Kind == 0xC1 || Kind == 0xC2) return true;
        if ((Kind >= 0xC3 && Kind <= 0xCF && Kind != 0xC4 && Kind != 0xC8 && Kind != 0xCC) || Kind == 0xDA ||
            Kind == 0xD9)
            return false;
        Pos += 2 + ((Marker[2] << 8) | Marker[3]);
    }
    return false;
}

// The first value of an entry of one SHORT or LONG.
std::optional<uint32_t> UnsignedValue(ITiffParser& Parser, const TTiffTagInfo& Info)
{
    if (Info.ElementCount != 1) return std::nullopt;
    if (Info.DataType == tdWord) {
        uint16_t Value = 0;
        Parser.LoadTagData(Info, &Value);
        return Value;
    }
    if (Info.DataType == tdLongWord || Info.DataType == tdSubDirectory) {
        uint32_t Value = 0;
        Parser.LoadTagData(Info, &Value);
        return Value;
    }
    return std::nullopt;
}

const TTiffTagInfo* FindInfo(const std::vector<TTiffTagInfo>& Infos, uint16_t ID)
{
    const auto Found = std::ranges::find_if(Infos, [ID](const TTiffTagInfo& I) { return I.ID == ID; });
    return Found == Infos.end() ? nullptr : &*Found;
}

class TCollector {
public:
    explicit TCollector(TStream& Stream) : FStream(Stream) {}

    // An offset counted from Base with its length, taken when it holds a decodable JPEG.
    void Add(int64_t Base, int64_t Offset, int64_t Length)
    {
        const TEmbeddedJPEG Candidate{Base + Offset, Length};
        if (std::ranges::find(FFound, Candidate) != FFound.end()) return;
        if (IsDecodableJPEG(FStream, Candidate.Offset, Candidate.Length)) FFound.push_back(Candidate);
    }

    // The JPEGs a directory points at by an offset tag and a length tag.
    void AddPair(IFoundTiffDirectory& Directory, uint16_t OffsetID, uint16_t LengthID, int64_t Base)
    {
        const std::vector<TTiffTagInfo>& Infos = Directory.GetTagInfo();
        const TTiffTagInfo* OffsetInfo = FindInfo(Infos, OffsetID);
        const TTiffTagInfo* LengthInfo = FindInfo(Infos, LengthID);
        if (!OffsetInfo || !LengthInfo) return;
        ITiffParser& Parser = *Directory.GetParser();
        const auto Offset = UnsignedValue(Parser, *OffsetInfo);
        const auto Length = UnsignedValue(Parser, *LengthInfo);
        if (Offset && Length) Add(Base, *Offset, *Length);
    }

    void Directory(IFoundTiffDirectory& Directory)
    {
        const int64_t Base = Directory.GetParser()->GetBasePosition();
        AddPair(Directory, ttJPEGInterchangeFormat, ttJPEGInterchangeFormatLength, Base);
        // A picture of one strip is a JPEG when its compression says so; the check of its frame
        // leaves out the lossless JPEG of sensor data.
        AddPair(Directory, ttStripOffsets, ttStripByteCounts, Base);
        const std::vector<TTiffTagInfo>& Infos = Directory.GetTagInfo();
        if (const TTiffTagInfo* Raw = FindInfo(Infos, ttJpgFromRaw); Raw && Raw->IsWellFormed())
            Add(Base, Raw->DataOffset, Raw->DataSize());
        if (const TTiffTagInfo* Note = FindInfo(Infos, ttMakerNote); Note && Note->IsWellFormed())
            MakerNote(Base + Note->DataOffset, Note->DataSize());
    }

    void MakerNote(int64_t Start, int64_t Size)
    {
        uint8_t Header[18] = {};
        if (Size < static_cast<int64_t>(sizeof Header) || !ReadAt(FStream, Start, Header, sizeof Header)) return;
        const std::string_view Text(reinterpret_cast<const char*>(Header), sizeof Header);
        if (Text.starts_with(std::string_view("Nikon\0\x02", 7))) {
            // A TIFF structure of its own behind the ten bytes of header; the preview directory
            // and its offsets count from that structure's header.
            const int64_t Base = Start + 10;
            TEndianness Order;
            FStream.SetPosition(Base);
            if (!HasTiffHeader(FStream, Order)) return;
            const auto First = DirectoryAt(Base, Order, Order == SmallEndian ? GetLE32(Header + 14) : GetBE32(Header + 14));
            if (!First) return;
            const TTiffTagInfo* Pointer = FindInfo(First->GetTagInfo(), ttNikonPreviewIFD);
            if (!Pointer) return;
            if (const auto Offset = UnsignedValue(*First->GetParser(), *Pointer))
                if (const auto Preview = DirectoryAt(Base, Order, *Offset))
                    AddPair(*Preview, ttJPEGInterchangeFormat, ttJPEGInterchangeFormatLength, Base);
        } else if (Text.starts_with(std::string_view("OLYMPUS\0", 8)) || Text.starts_with(std::string_view("OM SYSTEM\0", 10))) {
            // Offsets count from the note's first byte; the directory follows the header and
            // its byte order mark.
            const bool OM = Text[0] == 'O' && Text[1] == 'M';
            const int64_t MarkAt = OM ? 12 : 8;
            const TEndianness Order = Header[MarkAt] == 'M' ? BigEndian : SmallEndian;
            const auto First = DirectoryAt(Start, Order, MarkAt + 4);
            if (!First) return;
            const TTiffTagInfo* Pointer = FindInfo(First->GetTagInfo(), ttOlympusCameraSettings);
            if (!Pointer) return;
            if (const auto Offset = UnsignedValue(*First->GetParser(), *Pointer))
                if (const auto Settings = DirectoryAt(Start, Order, *Offset))
                    AddPair(*Settings, ttOlympusPreviewStart, ttOlympusPreviewLength, Start);
        }
    }

    std::vector<TEmbeddedJPEG> Take() { return std::move(FFound); }

private:
    static uint32_t GetLE32(const uint8_t* P) { return P[0] | P[1] << 8 | P[2] << 16 | uint32_t{P[3]} << 24; }
    static uint32_t GetBE32(const uint8_t* P) { return uint32_t{P[0]} << 24 | P[1] << 16 | P[2] << 8 | P[3]; }

    IFoundTiffDirectoryPtr DirectoryAt(int64_t Base, TEndianness Order, int64_t Offset)
    {
        if (Offset < 8 || Offset >= FStream.Size() - Base) return nullptr;
        try {
            return ParseTiffDirectory(FStream, Order, Base, Offset, 0, true);
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    TStream& FStream;
    std::vector<TEmbeddedJPEG> FFound;
};

std::vector<TEmbeddedJPEG> RAFJPEGs(TStream& Stream)
{
    // The header names the JPEG's offset and length, big-endian, at byte 84.
    uint8_t Header[92];
    if (!ReadAt(Stream, 0, Header, sizeof Header) ||
        std::memcmp(Header, "FUJIFILMCCD-RAW", 15) != 0)
        return {};
    const auto BE32 = [&](int At) {
        return int64_t{Header[At]} << 24 | Header[At + 1] << 16 | Header[At + 2] << 8 | Header[At + 3];
    };
    const TEmbeddedJPEG Candidate{BE32(84), BE32(88)};
    if (IsDecodableJPEG(Stream, Candidate.Offset, Candidate.Length)) return {Candidate};
    return {};
}

}  // namespace

std::vector<TEmbeddedJPEG> EmbeddedJPEGs(TStream& Stream)
{
    try {
        if (auto Raf = RAFJPEGs(Stream); !Raf.empty()) return Raf;
        Stream.SetPosition(0);
        if (!HasTiffHeader(Stream)) return {};
        TCollector Collector(Stream);
        const ITiffParserPtr Parser = ParseTiff(Stream);
        // A fault deep in the structure keeps what was found before it.
        try {
            WalkTiffDirectories(Parser, [&](const IFoundTiffDirectoryPtr& Directory) { Collector.Directory(*Directory); });
        } catch (const std::exception&) {
        }
        return Collector.Take();
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<TEmbeddedJPEG> LargestEmbeddedJPEG(TStream& Stream)
{
    const std::vector<TEmbeddedJPEG> All = EmbeddedJPEGs(Stream);
    if (All.empty()) return std::nullopt;
    return *std::ranges::max_element(All, {}, &TEmbeddedJPEG::Length);
}

std::vector<uint8_t> LargestEmbeddedJPEGBytes(const std::string& FileName)
{
    try {
        rtl::TFileStream Stream(FileName, rtl::fmOpenRead | rtl::fmShareDenyNone);
        const auto Found = LargestEmbeddedJPEG(Stream);
        if (!Found) return {};
        std::vector<uint8_t> Bytes(static_cast<size_t>(Found->Length));
        Stream.SetPosition(Found->Offset);
        Stream.ReadBuffer(Bytes.data(), Found->Length);
        return Bytes;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace Exifant::Core
