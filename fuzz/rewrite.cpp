// Any bytes through the JPEG segment walk and the rewriters, writing into memory: the walk of every
// segment with its Photoshop blocks, the JPEG rewrite that moves the EXIF and XMP segments up, the
// removal of segments, the TIFF rewriter, and the saving of an XMP packet and of IPTC data into
// JPEG, Photoshop and TIFF files, and the writers of the block formats (PNG, sidecars). What a
// rewrite writes is a file of its kind that holds what was written: rewriting it once more gives
// the same bytes, and the saved metadata reads back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "IPTCProperties.h"
#include "Tessel.Exif.Formats.h"
#include "Tessel.Exif.IPTC.h"
#include "Tessel.Exif.TagIDs.h"
#include "Tessel.Exif.TiffUtils.h"

using namespace Tessel::Exif;
using TesselFuzz::BytesOf;
using TesselFuzz::Check;
using TesselFuzz::Survives;

namespace {

// Every segment with its Photoshop blocks and frame fields, also with Photoshop pieces joined,
// then the search for EOI.
void Walk(TStream& Stream)
{
    using TWalker = IJPEGHeaderParserPtr (*)(TStream&, const TJPEGMarkers&);
    for (const TWalker Walker : {TWalker{JPEGHeader}, TWalker{JPEGHeaderJoiningAdobeApp13}}) {
        Stream.SetPosition(0);
        Survives([&] {
            const IJPEGHeaderParserPtr Parser = Walker(Stream, AnyJPEGMarker);
            for (const auto& Segment : Enumerate(Parser)) {
                Segment->GetOffsetOfData();
                Segment->GetTotalSize();
                Segment->IsExifBlock();
                Segment->IsXMPBlock();
                Segment->IsIPTCBlock();
                TJPEGStartOfFrameData::TryRead(*Segment);
                if (!Segment->IsAdobeApp13()) continue;
                for (const auto& Block : Enumerate(Segment)) {
                    Block->GetName();
                    Block->GetTotalSize();
                    Block->HasIPTCData();
                }
            }
            Parser->GetSkippedJunk();
        });
    }
    Stream.SetPosition(0);
    Survives([&] { GetJPEGDataSize(Stream, true); });
}

// The JPEG rewrite without changes, once; when that works, a second pass over its output must work
// and change nothing.
void CheckJPEGRewrite(TStream& In)
{
    const auto Rewrite = [](TStream& From, TStream& To) { UpdateApp1JPEGSegments(From, To, nullptr, nullptr); };
    TMemoryStream Once, Twice;
    In.SetPosition(0);
    if (!Survives([&] { Rewrite(In, Once); })) return;
    Once.SetPosition(0);
    Check(Survives([&] { Rewrite(Once, Twice); }), "a rewritten JPEG rewrites");
    Check(BytesOf(Once) == BytesOf(Twice), "a second JPEG rewrite changes nothing");
}

bool IsDataOffsetTag(uint16_t ID) { return ID == 273 || ID == 324 || ID == 513; }
bool IsDataSizeTag(uint16_t ID) { return ID == 279 || ID == 325 || ID == 514; }

// The directories of a TIFF structure with their tags: ID, type, count and, but for the offsets
// of directories and data and the maker note's OffsetSchema, which a rewrite changes, the value.
// With AnyImageArrayWidth, offsets and sizes of image data read as numbers whether SHORT or LONG.
std::string TiffText(TStream& Stream, bool AnyImageArrayWidth = false)
{
    Stream.SetPosition(0);
    const ITiffParserPtr Parser = ParseTiff(Stream);
    std::string Text;
    WalkTiffDirectories(Parser, [&](const IFoundTiffDirectoryPtr& Dir) {
        Text += "IFD\n";
        for (const TTiffTagInfo& Info : Dir->GetTagInfo()) {
            const bool Numbers = AnyImageArrayWidth && (IsDataOffsetTag(Info.ID) || IsDataSizeTag(Info.ID)) &&
                                 (Info.DataType == tdWord || Info.DataType == tdLongWord) && Info.IsWellFormed();
            Text += std::to_string(Info.ID) + ' ' + (Numbers ? "n" : std::to_string(static_cast<int>(Info.DataType))) +
                    ' ' + std::to_string(Info.ElementCount) + '\n';
            if (!Info.IsWellFormed() || IsSubDirectoryPointer(Info.ID, Info.DataType) || IsDataOffsetTag(Info.ID) ||
                Info.ID == ttOffsetSchema)
                continue;
            if (Numbers) {
                for (const uint32_t Value : LoadOffsetArray(*Parser, Info)) Text += std::to_string(Value) + ' ';
                Text += '\n';
                continue;
            }
            std::string Data(static_cast<size_t>(Info.DataSize()), '\0');
            Parser->LoadTagData(Info, Data.data());
            Text += Data + '\n';
        }
    });
    return Text;
}

// Whether strips, tiles or a thumbnail reach past the end of the stream. The rewriter keeps their
// declared length and copies what there is, so that in its output they reach over what follows
// them, and a second rewrite copies that as well.
bool ImageDataPastEnd(TStream& Stream)
{
    Stream.SetPosition(0);
    const ITiffParserPtr Parser = ParseTiff(Stream);
    const auto Values = [&](const IFoundTiffDirectoryPtr& Dir, uint16_t ID) {
        for (const TTiffTagInfo& Info : Dir->GetTagInfo())
            if (Info.ID == ID && Info.IsWellFormed() && (Info.DataType == tdWord || Info.DataType == tdLongWord))
                return LoadOffsetArray(*Parser, Info);
        return std::vector<uint32_t>();
    };
    bool Result = false;
    WalkTiffDirectories(Parser, [&](const IFoundTiffDirectoryPtr& Dir) {
        static constexpr std::pair<uint16_t, uint16_t> Pairs[] = {{273, 279}, {324, 325}, {513, 514}};
        for (const auto& [OffsetsID, SizesID] : Pairs) {
            const auto Offsets = Values(Dir, OffsetsID), Sizes = Values(Dir, SizesID);
            for (size_t I = 0; I < std::min(Offsets.size(), Sizes.size()); ++I)
                if (int64_t{Offsets[I]} + Sizes[I] > Stream.Size()) Result = true;
        }
    });
    return Result;
}

// The TIFF rewrite without changes, once; when that works, a second pass over its output must
// work and keep every directory and tag, and, unless image data of the input reaches past its
// end, every byte, or else a third pass every byte of the second: a directory that several
// pointers reach, or bytes that several entries share, are written once, where the walk first
// meets them, and the walk of the output may meet them elsewhere first. Image data that lies
// wholly past the end of the input is no image data to the rewriter, and its offsets and sizes
// are copied as they are; in the longer output they may point at bytes that are there, and the
// second pass takes them as image data, whose arrays it writes as LONGs.
void CheckTiffRewrite(TStream& In)
{
    TMemoryStream Once, Twice;
    In.SetPosition(0);
    if (!Survives([&] { RewriteTiff(In, Once, nullptr); })) return;
    Once.SetPosition(0);
    Check(Survives([&] { RewriteTiff(Once, Twice, nullptr); }), "a rewritten TIFF rewrites");
    const bool PastEnd = ImageDataPastEnd(In);
    Check(TiffText(Once, PastEnd) == TiffText(Twice, PastEnd), "a second TIFF rewrite keeps every directory and tag");
    if (PastEnd || BytesOf(Once) == BytesOf(Twice)) return;
    TMemoryStream Thrice;
    Twice.SetPosition(0);
    Check(Survives([&] { RewriteTiff(Twice, Thrice, nullptr); }), "a TIFF rewritten twice rewrites");
    Check(BytesOf(Twice) == BytesOf(Thrice), "a third TIFF rewrite changes nothing");
}

// The segments left out are gone from the copy.
void CheckRemoval(TStream& In)
{
    const TJPEGMarkers Removed = {jmApp1, jmApp13, jmComment};
    TMemoryStream Out;
    In.SetPosition(0);
    if (!Survives([&] { DoRemoveJPEGSegments(In, Out, Removed); })) return;
    Out.SetPosition(0);
    for (const auto& Segment : Enumerate(JPEGHeader(Out, Removed))) {
        (void)Segment;
        Check(false, "removed segments are gone");
    }
}

// Saves Data with the container's save method for In's format into memory; false when the format
// is none the container saves into or the file is refused.
template <typename TContainer>
bool SaveInto(TContainer& Data, TStream& In, TMemoryStream& Out)
{
    TGraphicSaveMethod Method;
    In.SetPosition(0);
    Data.GetGraphicSaveMethod(In, Method);
    if (!Method) return false;
    In.SetPosition(0);
    if (!Survives([&] { Method(In, Out); })) return false;
    Out.SetPosition(0);
    return true;
}

void CheckXMPSaved(TStream& In)
{
    TXMPPacket Packet;
    Packet.UpdateProperty(xsXMPBasic, "Rating", 4);
    Packet.UpdateBagProperty(xsDublinCore, "subject", "fuzz, test");
    TMemoryStream Out;
    if (!SaveInto(Packet, In, Out)) return;
    TXMPPacket Reloaded;
    Check(Survives([&] { Check(Reloaded.LoadFromGraphic(Out), "a file the packet was saved into is of a known format"); }),
          "a file the packet was saved into loads");
    Check(TesselFuzz::ModelText(Reloaded) == TesselFuzz::ModelText(Packet), "the saved packet reads back");
}

std::string IPTCText(TIPTCData& Data)
{
    ExifantCli::TJsonWriter Writer;
    ExifantCli::WriteIPTCProperties(Writer, Data);
    return Writer.Text();
}

void CheckIPTCSaved(TStream& In)
{
    TIPTCData Data;
    Data.SetObjectName("Fuzz");
    Data.SetApplicationStrings(25, std::vector<std::string>{"one", "two"});
    TMemoryStream Out;
    if (!SaveInto(Data, In, Out)) return;
    TIPTCData Reloaded;
    Check(Survives([&] { Check(Reloaded.LoadFromGraphic(Out), "a file the IPTC data was saved into is of a known format"); }),
          "a file the IPTC data was saved into loads");
    Check(IPTCText(Reloaded) == IPTCText(Data), "the saved IPTC data reads back");
}

}  // namespace

// A block format's writer: keeping every block copies the file as it is, new blocks read back as
// they were written, and a file written so is written the same way again.
void CheckBlockFormatRewrite(TCustomMemoryStream& In)
{
    In.SetPosition(0);
    const TDetectedGraphic Format = DetectGraphicFormat(In);
    if (Format.Kind != gkBlocks) return;
    TMetadataBlocks Blocks;
    if (!Survives([&] { Blocks = ReadMetadataBlocks(In, Format); })) return;
    const auto Writer = Format.Entry->New();
    if (!Writer->CanWrite()) return;
    TMemoryStream Kept;
    In.SetPosition(0);
    if (!Survives([&] { Writer->Write(In, Kept, {}); })) return;
    Check(BytesOf(Kept) == BytesOf(In), "keeping every block copies the file");
    // A TIFF structure with one empty directory (the literal holds NULs: its size is given).
    const std::string NewExif("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
    TMetadataChanges Changes;
    Changes.Exif = Changes.Exif.Replaced(TBytes(NewExif.begin(), NewExif.end()));
    Changes.XMP = Changes.XMP.Replaced("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    TMemoryStream Once, Twice;
    In.SetPosition(0);
    if (!Survives([&] { Writer->Write(In, Once, Changes); })) return;
    Once.SetPosition(0);
    const TMetadataBlocks Back = ReadMetadataBlocks(Once, Format);
    Check(Back.XMP == Changes.XMP.Value, "the new packet reads back");
    Check(std::string(Format.Name()) == "xmp" || (Back.Exif && *Back.Exif == Changes.Exif.Value), "the new EXIF block reads back");
    Once.SetPosition(0);
    Check(Survives([&] { Writer->Write(Once, Twice, Changes); }), "a written file is written again");
    Check(BytesOf(Once) == BytesOf(Twice), "a second write changes nothing");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TUserMemoryStream In(Data, static_cast<int64_t>(Size));
    if (HasJPEGHeader(In)) {
        Walk(In);
        CheckJPEGRewrite(In);
        CheckRemoval(In);
    }
    In.SetPosition(0);
    if (HasTiffHeader(In)) CheckTiffRewrite(In);
    CheckXMPSaved(In);
    CheckIPTCSaved(In);
    CheckBlockFormatRewrite(In);
    return 0;
}
