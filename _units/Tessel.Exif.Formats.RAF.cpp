/*
 * Reads Fujifilm raw files only. The fixed header is checked against the signature and split into
 * text fields and three offset/length parts. Each part is checked against the file size. The
 * embedded JPEG preview is then walked through a bounded window for the EXIF and XMP of its APP1
 * segments. Problems in the file become warnings on the returned blocks rather than errors, unless
 * the header itself is missing.
 */
#include "Tessel.Exif.Formats.RAF.h"

#include <algorithm>
#include <cstring>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.StreamHelper.h"
#include "Tessel.Exif.TiffUtils.h"

namespace Tessel::Exif {

namespace {

constexpr char Signature[] = "FUJIFILMCCD-RAW ";
constexpr int64_t SignatureSize = 16;
// The raw data part's length field sits at 0x64 + 4, so its four bytes end at 0x6C.
constexpr int64_t HeaderSize = 0x6C;  // up to the end of the raw data's length field

// A read-only view of a stretch of another stream, so that the JPEG walk cannot leave the
// preview whatever its segment lengths say.
class TWindowStream : public TStream {
public:
    // Positions are relative to Start. The base stream is shared, and each read moves its
    // position.
    TWindowStream(TStream& Base, int64_t Start, int64_t Size) : FBase(Base), FStart(Start), FSize(Size) {}

    int64_t Read(void* Buffer, int64_t Count) override
    {
        // A seek may put the position past the window; reads there return nothing rather than
        // failing.
        if (Count <= 0 || FPosition >= FSize) return 0;
        FBase.SetPosition(FStart + FPosition);
        const int64_t Got = FBase.Read(Buffer, std::min(Count, FSize - FPosition));
        FPosition += Got;
        return Got;
    }
    int64_t Write(const void*, int64_t) override { RaiseStreamReadOnly(); }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override
    {
        // soEnd counts from the window's size, not from the base stream's size.
        const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : FSize;
        int64_t NewPosition;
        if (__builtin_add_overflow(Base, Offset, &NewPosition) || NewPosition < 0) RaiseNegativePosition();
        FPosition = NewPosition;
        return FPosition;
    }
    int64_t GetSize() override { return FSize; }
    void SetSize(int64_t) override { RaiseStreamReadOnly(); }

private:
    TStream& FBase;
    int64_t FStart, FSize, FPosition = 0;
};

// Stops at the first zero byte, or takes all Size bytes when the field fills them without a
// terminator.
std::string TextField(const uint8_t* P, size_t Size)
{
    const auto End = std::find(P, P + Size, uint8_t{0});
    return std::string(P, End);
}

bool StartsWith(TCustomMemoryStream& Data, std::span<const uint8_t> Prefix)
{
    // Data shorter than the prefix never matches, so the comparison never reads past the segment.
    return Data.Size() >= static_cast<int64_t>(Prefix.size()) && std::memcmp(Data.Memory(), Prefix.data(), Prefix.size()) == 0;
}

// The EXIF and XMP of the preview's APP1 segments; the first of each counts.
void ReadPreviewMetadata(TStream& Preview, TMetadataBlocks& Blocks)
{
    const IJPEGHeaderParserPtr Parser = JPEGHeader(Preview, {jmApp1});
    for (const auto& Segment : Enumerate(Parser)) {
        TCustomMemoryStream& Data = Segment->GetData();
        // Once an EXIF block is held, later EXIF segments are passed over without a warning. The
        // block is stored without its "Exif\0\0" prefix, starting at the TIFF header.
        if (!Blocks.Exif && StartsWith(Data, TJPEGSegment::ExifHeader)) {
            const auto Start = static_cast<int64_t>(TJPEGSegment::ExifHeader.size());
            TUserMemoryStream Tiff(Data.Memory() + Start, Data.Size() - Start);
            if (HasTiffHeader(Tiff))
                Blocks.Exif = TBytes(Data.Memory() + Start, Data.Memory() + Data.Size());
            else
                Blocks.Warnings.push_back(Format("EXIF segment of the preview at %d holds no TIFF structure", Segment->GetOffset()));
        } else if (!Blocks.XMP && StartsWith(Data, TJPEGSegment::XMPHeader)) {
            const size_t Start = TJPEGSegment::XMPHeader.size();
            // The XMP packet is copied as raw bytes after its namespace prefix, without checking
            // the text.
            Blocks.XMP.emplace(reinterpret_cast<const char*>(Data.Memory()) + Start, static_cast<size_t>(Data.Size()) - Start);
        }
    }
    // The walk ends at a segment the preview does not hold whole, keeping those before it.
    if (Parser->GetCutOffAt() >= 0)
        Blocks.Warnings.push_back(Format("JPEG preview cut off at %d", Parser->GetCutOffAt()));
}

class TRAFFormat : public IGraphicFormat {
public:
    const char* Name() const override { return "Fujifilm RAF"; }
    bool CanWrite() const override { return false; }

    TMetadataBlocks Read(TStream& Stream) override
    {
        Stream.SetPosition(0);
        const std::optional<TRAFHeader> Header = ReadRAFHeader(Stream);
        if (!Header) throw EUnsupportedGraphicFormat();
        TMetadataBlocks Blocks;
        const int64_t FileSize = Stream.Size();
        // The sum is taken in 64 bits so two 32-bit fields cannot wrap. For example, offset
        // 0xFFFFFFF0 with length 0x20 gives 0x100000010, which exceeds any smaller file and is
        // warned about.
        const auto Check = [&](const TRAFHeader::TPart& Part, const char* What) {
            const int64_t End = int64_t{Part.Offset} + int64_t{Part.Length};
            if (End <= FileSize) return true;
            Blocks.Warnings.push_back(Format("%s at %d with %d bytes reaches beyond the end of the file", What, int64_t{Part.Offset}, int64_t{Part.Length}));
            return false;
        };
        const bool JPEGWhole = Check(Header->JPEG, "JPEG preview");
        Check(Header->Directory, "raw settings directory");
        Check(Header->RawData, "raw data");
        // An offset below HeaderSize would point into the header itself. A length of zero means
        // there is no preview.
        if (Header->JPEG.Offset < HeaderSize || Header->JPEG.Length == 0) {
            Blocks.Warnings.push_back("no JPEG preview");
            return Blocks;
        }
        // Check has already warned here, because a nonzero length starting at or past the end must
        // exceed the file size.
        if (Header->JPEG.Offset >= FileSize) return Blocks;
        // A cut-off preview is still walked as far as it goes.
        const int64_t Length = JPEGWhole ? Header->JPEG.Length : FileSize - Header->JPEG.Offset;
        TWindowStream Preview(Stream, Header->JPEG.Offset, Length);
        // Blocks found before a failure stay in Blocks, since the walk fills it in place.
        try {
            ReadPreviewMetadata(Preview, Blocks);
        } catch (const ETesselExifException& E) {
            Blocks.Warnings.push_back(Format("JPEG preview at %d: %s", int64_t{Header->JPEG.Offset}, std::string(E.what())));
        } catch (const EStreamError& E) {
            Blocks.Warnings.push_back(Format("JPEG preview at %d: %s", int64_t{Header->JPEG.Offset}, std::string(E.what())));
        }
        return Blocks;
    }

    void Write(TStream&, TStream&, const TMetadataChanges&) override
    {
        throw ETesselExifException("Fujifilm raw files are read only");
    }
};

}  // namespace

bool HasRAFHeader(TStream& Stream)
{
    return TryReadHeader(Stream, Signature, SignatureSize, true);
}

std::optional<TRAFHeader> ReadRAFHeader(TStream& Stream)
{
    uint8_t H[HeaderSize];
    // Reads from the current position, so Read sets it to zero first. A short stream or a
    // different signature gives nothing.
    if (Stream.Read(H, HeaderSize) != HeaderSize || std::memcmp(H, Signature, SignatureSize) != 0) return std::nullopt;
    TRAFHeader Header;
    Header.FormatVersion = TextField(H + 0x10, 4);
    Header.CameraID = TextField(H + 0x14, 8);
    Header.CameraModel = TextField(H + 0x1C, 32);
    Header.DirectoryVersion = TextField(H + 0x3C, 4);
    // Each part is two big-endian 32-bit words, offset then length, taken straight from the header
    // without checks.
    const auto Part = [&H](int At) { return TRAFHeader::TPart{GetLongWord(H + At, BigEndian), GetLongWord(H + At + 4, BigEndian)}; };
    Header.JPEG = Part(0x54);
    Header.Directory = Part(0x5C);
    Header.RawData = Part(0x64);
    return Header;
}

std::unique_ptr<IGraphicFormat> NewRAFFormat() { return std::make_unique<TRAFFormat>(); }

}  // namespace Tessel::Exif
