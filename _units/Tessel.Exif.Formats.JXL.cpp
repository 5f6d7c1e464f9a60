/*
 * Reads and writes the EXIF and XMP blocks of JPEG XL files. WalkBoxes lists the container's
 * top-level boxes once, checking each against the file size, and both Read and Write work only
 * from that list. Read pulls the first Exif and first XML box, unpacking brob boxes with Unpack
 * and removing the Exif box's offset field with ExifOfBoxData. Write copies every box unchanged
 * except the replaced ones, and puts new boxes before the first codestream box. A bare codestream
 * is either copied as it is or wrapped in a new container.
 */
#include "Tessel.Exif.Formats.JXL.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.StreamHelper.h"
#include "Tessel.Exif.TiffUtils.h"

namespace Tessel::Exif {

namespace {

// StartsWithBytes and HasJXLHeader compare it whole, and WriteBare writes it first. Its leading
// four bytes read as a big-endian size of 12, its own length, so WalkBoxes takes it as the first
// box.
constexpr std::array<uint8_t, 12> SignatureBox = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
// Written only by WriteBare, right after the signature. Its size field of 0x14 is 20, the array's
// length, so the walk reads it as one whole box.
constexpr std::array<uint8_t, 20> FileTypeBox = {0, 0, 0, 0x14, 'f', 't', 'y', 'p', 'j', 'x', 'l', ' ',
                                                 0, 0, 0, 0, 'j', 'x', 'l', ' '};
// Only these two bytes are tested, so any stream that starts with them counts as a bare
// codestream.
constexpr std::array<uint8_t, 2> CodestreamMarker = {0xFF, 0x0A};
// Boxes are no more than this many, or the file is taken for damage; a real one has a handful.
constexpr size_t MaxBoxes = 1 << 16;
// What a brob box may unpack to: far more than any EXIF or XMP block, far less than harm.
constexpr size_t MaxUnpackedSize = 64 << 20;

using TBoxType = std::array<char, 4>;

// The terminating NUL of the literal is dropped, leaving exactly four characters to compare.
constexpr TBoxType ToType(const char (&Name)[5]) { return {Name[0], Name[1], Name[2], Name[3]}; }

constexpr TBoxType ExifType = ToType("Exif"), XMLType = ToType("xml "), BrobType = ToType("brob");

struct TBox {
    TBoxType Type{};
    // Read only when the brob box's data has at least 4 bytes.
    TBoxType InnerType{};  // of a brob box, when it is long enough to name one
    int64_t Offset = 0;
    int64_t HeaderSize = 0;
    int64_t Size = 0;  // header and data

    int64_t DataOffset() const { return Offset + HeaderSize; }
    int64_t DataSize() const { return Size - HeaderSize; }
    // The type of what it holds: a brob box's inner type, any other box's own.
    const TBoxType& ContentType() const { return Type == BrobType ? InnerType : Type; }
    bool IsCodestream() const { return Type == ToType("jxlc") || Type == ToType("jxlp"); }
};

// When Bare is set, Boxes stays empty and only FileSize is filled in.
struct TLayout {
    bool Bare = false;
    std::vector<TBox> Boxes;
    std::vector<std::string> Warnings;
    std::string Damage;  // the warning that ended the walk early, empty when it went to the end
    int64_t FileSize = 0;
};

// Puts '?' in place of bytes outside printable ASCII, so warnings stay readable. For example, type
// bytes 00 'a' 'b' 'c' become "?abc".
std::string TypeName(const TBoxType& Type)
{
    std::string Name(Type.data(), 4);
    for (char& C : Name)
        if (static_cast<unsigned char>(C) < 0x20 || static_cast<unsigned char>(C) > 0x7E) C = '?';
    return Name;
}

// Always seeks to 0, whatever the caller's position, and leaves the position moved. Bytes must not
// be longer than Head's 16 bytes.
bool StartsWithBytes(TStream& Stream, std::span<const uint8_t> Bytes)
{
    uint8_t Head[16];
    Stream.SetPosition(0);
    return Stream.Read(Head, static_cast<int64_t>(Bytes.size())) == static_cast<int64_t>(Bytes.size()) &&
           std::memcmp(Head, Bytes.data(), Bytes.size()) == 0;
}

// The boxes of the container, each checked to lie within the file; the first that does not
// ends the walk as damage.
TLayout WalkBoxes(TStream& Stream)
{
    TLayout Layout;
    Layout.FileSize = Stream.Size();
    if (!StartsWithBytes(Stream, SignatureBox)) {
        if (!StartsWithBytes(Stream, CodestreamMarker)) throw EUnsupportedGraphicFormat();
        Layout.Bare = true;
        return Layout;
    }
    int64_t Pos = 0;
    while (Pos < Layout.FileSize) {
        // The walk breaks right after each Stop, so Damage holds the single warning that ended it.
        const auto Stop = [&](const std::string& Warning) {
            Layout.Warnings.push_back(Warning);
            Layout.Damage = Warning;
        };
        // Checked before the next header is read, so at most MaxBoxes boxes are kept.
        if (Layout.Boxes.size() >= MaxBoxes) {
            Stop(Format("more than %d boxes, walk stopped at %d", int64_t{MaxBoxes}, Pos));
            break;
        }
        TBox Box;
        Box.Offset = Pos;
        Box.HeaderSize = 8;
        uint8_t Header[16];
        Stream.SetPosition(Pos);
        if (Layout.FileSize - Pos < 8 || Stream.Read(Header, 8) != 8) {
            Stop(Format("truncated box header at %d", Pos));
            break;
        }
        std::memcpy(Box.Type.data(), Header + 4, 4);
        const uint32_t Size32 = GetLongWord(Header, BigEndian);
        uint64_t Size = Size32;
        // A size field of 1 means a 64-bit size follows, and the header grows to 16 bytes. For
        // example, the words 00000001 00000010 give 2^32+16.
        if (Size32 == 1) {
            Box.HeaderSize = 16;
            if (Layout.FileSize - Pos < 16 || Stream.Read(Header + 8, 8) != 8) {
                Stop(Format("truncated box header at %d", Pos));
                break;
            }
            Size = uint64_t{GetLongWord(Header + 8, BigEndian)} << 32 | GetLongWord(Header + 12, BigEndian);
        } else if (Size32 == 0) {
            Size = static_cast<uint64_t>(Layout.FileSize - Pos);  // the last box, to the end of the file
        }
        // Every box that is kept has Size of at least 8, so Pos always moves forward and the loop
        // ends.
        if (Size < static_cast<uint64_t>(Box.HeaderSize)) {
            Stop(Format("box %s at %d: size %d is smaller than its header", TypeName(Box.Type), Pos, static_cast<int64_t>(Size)));
            break;
        }
        // The comparison is done unsigned, so a huge 64-bit size cannot turn negative and slip
        // past the check.
        if (Size > static_cast<uint64_t>(Layout.FileSize - Pos)) {
            Stop(Format("box %s at %d: size %s reaches beyond the end of the file", TypeName(Box.Type), Pos, std::to_string(Size)));
            break;
        }
        Box.Size = static_cast<int64_t>(Size);
        // The inner type is read here so that ContentType can treat a compressed Exif or XML box
        // like a plain one.
        if (Box.Type == BrobType && Box.DataSize() >= 4) {
            Stream.SetPosition(Box.DataOffset());
            Stream.ReadBuffer(Box.InnerType.data(), 4);
        }
        Layout.Boxes.push_back(Box);
        Pos += Box.Size;
    }
    // This adds a warning only and leaves Damage unset, so Write still goes ahead.
    if (Layout.Boxes.size() < 2 || Layout.Boxes[1].Type != ToType("ftyp"))
        Layout.Warnings.push_back("no file type box after the signature");
    return Layout;
}

// No range check is done here; callers pass only boxes the walk has already checked.
TBytes ReadBytes(TStream& Stream, int64_t Offset, int64_t Count)
{
    TBytes Data(static_cast<size_t>(Count));
    Stream.SetPosition(Offset);
    Stream.ReadBuffer(Data.data(), Count);
    return Data;
}

// The brotli stream after a brob box's inner type, unpacked; nothing, with the reason in Error,
// when it is broken or unpacks to more than MaxUnpackedSize.
std::optional<TBytes> Unpack(const TBytes& Packed, std::string& Error)
{
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> State(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!State) throw EOutOfMemory("brotli decoder");
    // The first four bytes are the inner type, which is not part of the brotli stream.
    size_t AvailableIn = Packed.size() - 4;
    const uint8_t* NextIn = Packed.data() + 4;
    TBytes Result;
    std::vector<uint8_t> Buffer(1 << 16);
    for (;;) {
        size_t AvailableOut = Buffer.size();
        uint8_t* NextOut = Buffer.data();
        const BrotliDecoderResult Status = BrotliDecoderDecompressStream(State.get(), &AvailableIn, &NextIn, &AvailableOut, &NextOut, nullptr);
        Result.insert(Result.end(), Buffer.data(), NextOut);
        // The check runs after each 64 KiB piece is appended, so the limit can be passed by at
        // most one piece before the unpack stops.
        if (Result.size() > MaxUnpackedSize) {
            Error = "unpacks to more than " + std::to_string(MaxUnpackedSize) + " bytes";
            return std::nullopt;
        }
        switch (Status) {
            case BROTLI_DECODER_RESULT_SUCCESS: return Result;
            // A full output buffer only means there is more to come. The loop hands the decoder a
            // fresh buffer.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: continue;
            // Every byte of input has been consumed but the stream has not ended.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT: Error = "brotli data cut off"; return std::nullopt;
            default: Error = "brotli data damaged"; return std::nullopt;
        }
    }
}

// An Exif box's data: the offset from its end to the TIFF structure, then that structure.
std::optional<TBytes> ExifOfBoxData(const TBytes& Data, std::string& Error)
{
    if (Data.size() < 4) {
        Error = "too short";
        return std::nullopt;
    }
    // Offset 0 puts the TIFF structure at byte 4; offset 6 puts it at byte 10. Adding in 64 bits
    // keeps an offset of 0xFFFFFFFF from wrapping.
    const uint64_t Start = uint64_t{4} + GetLongWord(Data.data(), BigEndian);
    std::optional<TUserMemoryStream> Tiff;
    // If Start equals the size, the stream is empty and fails HasTiffHeader; if Start is past the
    // size, no stream is made.
    if (Start <= Data.size()) Tiff.emplace(Data.data() + Start, static_cast<int64_t>(Data.size() - Start));
    if (!Tiff || !HasTiffHeader(*Tiff)) {
        Error = "holds no TIFF structure where its offset points";
        return std::nullopt;
    }
    // Only the TIFF structure is returned, without the offset field or any bytes it skips.
    return TBytes(Data.begin() + static_cast<std::ptrdiff_t>(Start), Data.end());
}

void WriteBoxHeader(TStream& Out, const TBoxType& Type, uint64_t DataSize)
{
    // The compact header is used while data plus its 8 header bytes fits in 32 bits; for example,
    // 100 bytes of data give a size field of 108. Anything larger uses size 1 followed by a 64-bit
    // size that counts the 16-byte header.
    if (DataSize <= 0xFFFFFFFFu - 8) {
        WriteLongWord(Out, static_cast<uint32_t>(DataSize + 8), BigEndian);
        Out.WriteBuffer(Type.data(), 4);
    } else {
        WriteLongWord(Out, 1, BigEndian);
        Out.WriteBuffer(Type.data(), 4);
        WriteLongWord(Out, static_cast<uint32_t>((DataSize + 16) >> 32), BigEndian);
        WriteLongWord(Out, static_cast<uint32_t>(DataSize + 16), BigEndian);
    }
}

// The new boxes of the changes that replace a block.
void WriteNewBoxes(TStream& Out, const TMetadataChanges& Changes)
{
    if (Changes.Exif.Action == Changes.Exif.Replace) {
        // The TIFF structure follows the offset field directly.
        WriteBoxHeader(Out, ExifType, uint64_t{4} + Changes.Exif.Value.size());
        // An offset of 0 puts the TIFF structure directly after this field.
        WriteLongWord(Out, 0, BigEndian);
        Out.WriteBuffer(Changes.Exif.Value.data(), static_cast<int64_t>(Changes.Exif.Value.size()));
    }
    if (Changes.XMP.Action == Changes.XMP.Replace) {
        WriteBoxHeader(Out, XMLType, Changes.XMP.Value.size());
        Out.WriteBuffer(Changes.XMP.Value.data(), static_cast<int64_t>(Changes.XMP.Value.size()));
    }
}

class TJXLFormat : public IGraphicFormat {
public:
    const char* Name() const override { return "JPEG XL"; }
    bool CanWrite() const override { return true; }

    TMetadataBlocks Read(TStream& Stream) override
    {
        TLayout Layout = WalkBoxes(Stream);
        TMetadataBlocks Blocks;
        Blocks.Warnings = std::move(Layout.Warnings);
        for (const TBox& Box : Layout.Boxes) {
            const TBoxType& Content = Box.ContentType();
            if (Content != ExifType && Content != XMLType) {
                // Only one level of brob is unpacked, so an inner brob is reported and skipped.
                if (Box.Type == BrobType && Content == BrobType)
                    Blocks.Warnings.push_back(Format("brob box at %d holds another brob box", Box.Offset));
                continue;
            }
            // Only the first box of each kind counts, whether it is plain or compressed.
            if (Content == ExifType ? Blocks.Exif.has_value() : Blocks.XMP.has_value()) {
                Blocks.Warnings.push_back(Format("second %s box at %d ignored", TypeName(Content), Box.Offset));
                continue;
            }
            std::string Error;
            std::optional<TBytes> Data = ReadBytes(Stream, Box.DataOffset(), Box.DataSize());
            // Each step either passes its bytes on or empties Data and leaves its reason in Error.
            if (Box.Type == BrobType) Data = Unpack(*Data, Error);
            if (Data && Content == ExifType) Data = ExifOfBoxData(*Data, Error);
            if (!Data)
                Blocks.Warnings.push_back(Format("%s box at %d: %s", TypeName(Box.Type), Box.Offset, Error));
            else if (Content == ExifType)
                Blocks.Exif = std::move(Data);
            else
                Blocks.XMP.emplace(Data->begin(), Data->end());
        }
        return Blocks;
    }

    void Write(TStream& In, TStream& Out, const TMetadataChanges& Changes) override
    {
        if (Changes.Photoshop.Action == Changes.Photoshop.Replace || Changes.IPTC.Action == Changes.IPTC.Replace)
            throw ETesselExifException("a JPEG XL file cannot hold Photoshop resources or IPTC data");
        const TLayout Layout = WalkBoxes(In);
        if (Layout.Bare) {
            WriteBare(In, Out, Layout, Changes);
            return;
        }
        // The copy loop only knows the boxes that come before the damage, so everything after it
        // would be lost.
        if (!Layout.Damage.empty()) throw ETesselExifException("JPEG XL file damaged: " + Layout.Damage);
        // The JPEG reconstruction data counts on the EXIF and XMP boxes as they are: the original
        // JPEG could no longer be restored.
        const bool Changing = Changes.Exif.Action != Changes.Exif.Keep || Changes.XMP.Action != Changes.XMP.Keep;
        // A jbrd box refuses the write only when EXIF or XMP is changing; with both kept, the file
        // is copied through.
        if (Changing && std::any_of(Layout.Boxes.begin(), Layout.Boxes.end(), [](const TBox& Box) { return Box.Type == ToType("jbrd"); }))
            throw ETesselExifException("JPEG XL file holds the data to restore a JPEG, which its EXIF and XMP belong to");
        // The first jxlc or jxlp box. New boxes go in front of it, and later jxlp parts stay where
        // they are.
        const auto Codestream = std::find_if(Layout.Boxes.begin(), Layout.Boxes.end(), [](const TBox& Box) { return Box.IsCodestream(); });
        if (Codestream == Layout.Boxes.end()) throw ETesselExifException("JPEG XL container without a codestream");
        // This matches brob boxes by their inner type too, so a compressed block is dropped along
        // with plain ones. On Remove, WriteNewBoxes writes nothing in its place.
        const auto Replaced = [&](const TBox& Box) {
            const TBoxType& Content = Box.ContentType();
            return (Content == ExifType && Changes.Exif.Action != Changes.Exif.Keep) ||
                   (Content == XMLType && Changes.XMP.Action != Changes.XMP.Keep);
        };
        for (auto Box = Layout.Boxes.begin(); Box != Layout.Boxes.end(); ++Box) {
            // New metadata goes before the picture, where a reader streaming the file meets it first.
            if (Box == Codestream) WriteNewBoxes(Out, Changes);
            if (Replaced(*Box)) continue;
            In.SetPosition(Box->Offset);
            // Each box is copied with its own header, keeping its order and content exactly.
            Out.CopyFrom(In, Box->Size);
        }
    }

private:
    // A bare codestream can hold no metadata: it goes into a container of its own when a block is
    // added, and stays as it is otherwise.
    static void WriteBare(TStream& In, TStream& Out, const TLayout& Layout, const TMetadataChanges& Changes)
    {
        In.SetPosition(0);
        if (Changes.Exif.Action != Changes.Exif.Replace && Changes.XMP.Action != Changes.XMP.Replace) {
            Out.CopyFrom(In, Layout.FileSize);
            return;
        }
        Out.WriteBuffer(SignatureBox.data(), SignatureBox.size());
        Out.WriteBuffer(FileTypeBox.data(), FileTypeBox.size());
        WriteNewBoxes(Out, Changes);
        // The jxlc box takes the whole file as its data; a 1000-byte codestream gets a size field
        // of 1008.
        WriteBoxHeader(Out, ToType("jxlc"), static_cast<uint64_t>(Layout.FileSize));
        Out.CopyFrom(In, Layout.FileSize);
    }
};

}  // namespace

// Unlike StartsWithBytes, this reads from the current position and puts the position back.
bool HasJXLHeader(TStream& Stream)
{
    const int64_t Pos = Stream.Position();
    // Zero-filled so a short read cannot leave stale bytes to compare.
    uint8_t Head[SignatureBox.size()] = {};
    const int64_t Count = Stream.Read(Head, SignatureBox.size());
    Stream.SetPosition(Pos);
    return (Count == static_cast<int64_t>(SignatureBox.size()) && std::memcmp(Head, SignatureBox.data(), SignatureBox.size()) == 0) ||
           (Count >= 2 && Head[0] == CodestreamMarker[0] && Head[1] == CodestreamMarker[1]);
}

std::unique_ptr<IGraphicFormat> NewJXLFormat() { return std::make_unique<TJXLFormat>(); }

}  // namespace Tessel::Exif
