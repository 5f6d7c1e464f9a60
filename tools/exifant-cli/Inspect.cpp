#include "Inspect.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "FileFormat.h"
#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.h"
#include "Tessel.Exif.IPTC.h"
#include "Tessel.Exif.TiffUtils.h"
#include "XMPJson.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

// Each section of the object has its own writer, so commands can add sections independently.

std::string_view SegmentKind(IJPEGSegment& Segment)
{
    if (Segment.IsExifBlock()) return "exif";
    if (Segment.IsXMPBlock()) return "xmp";
    if (IsXMPExtensionSegment(Segment)) return "xmp-extension";
    if (Segment.IsAdobeApp13()) return "adobe";
    return "other";
}

// Every segment after SOI up to and including SOS, then the junk the walk skipped between them
// and where the file ends before its segments do; the picture data after SOS is never read.
void WriteJPEGSegments(TJsonWriter& Writer, TStream& Stream)
{
    // Another program's header before the picture is junk the walk did not see.
    const int64_t Start = FindJPEGStart(Stream);
    std::vector<TJPEGJunk> Skipped;
    if (Start > 0) Skipped.push_back({0, Start});
    Stream.SetPosition(Start);
    auto Parser = JPEGHeader(Stream, AnyJPEGMarker);
    Writer.Key("segments");
    Writer.BeginArray();
    for (const auto& Segment : Enumerate(Parser)) {
        Writer.BeginObject();
        Writer.NumberField("offset", Segment->GetOffset());
        Writer.NumberField("marker", Segment->GetMarkerNum());
        Writer.NumberField("size", Segment->GetTotalSize());
        Writer.StringField("kind", SegmentKind(*Segment));
        Writer.EndObject();
        if (Segment->GetMarkerNum() == jmStartOfScan) break;
    }
    Writer.EndArray();
    Writer.Key("skipped");
    Writer.BeginArray();
    std::ranges::copy(Parser->GetSkippedJunk(), std::back_inserter(Skipped));
    for (const TJPEGJunk& Junk : Skipped) {
        Writer.BeginObject();
        Writer.NumberField("offset", Junk.Offset);
        Writer.NumberField("size", Junk.Size);
        Writer.EndObject();
    }
    Writer.EndArray();
    if (Parser->GetCutOffAt() >= 0) Writer.StringField("warning", "truncated at " + std::to_string(Parser->GetCutOffAt()));
}

// The image resources; "size" is the size of a block's data.
void WritePSDResources(TJsonWriter& Writer, TStream& Stream)
{
    TPSDInfo Info;
    auto Parser = ParsePSDHeader(Stream, Info);
    Writer.Key("resources");
    Writer.BeginArray();
    for (const auto& Block : Enumerate(Parser)) {
        Writer.BeginObject();
        Writer.NumberField("type", Block->GetTypeID());
        Writer.StringField("name", Block->GetName());
        Writer.NumberField("size", Block->GetData().Size());
        Writer.BoolField("clean", Block->GetLoadedCleanly());
        Writer.EndObject();
    }
    Writer.EndArray();
}

std::string_view LoadErrorName(TMetadataLoadError E)
{
    switch (E) {
    case leBadOffset: return "leBadOffset";
    case leBadTagCount: return "leBadTagCount";
    case leBadTagHeader: return "leBadTagHeader";
    }
    return "";
}

void WriteLoadErrors(TJsonWriter& Writer, TMetadataLoadErrors Errors)
{
    Writer.Key("loadErrors");
    Writer.BeginArray();
    for (auto E : {leBadOffset, leBadTagCount, leBadTagHeader})
        if (Errors.Contains(E)) Writer.String(LoadErrorName(E));
    Writer.EndArray();
}

void WriteTiffDirectory(TJsonWriter& Writer, const IFoundTiffDirectoryPtr& Dir)
{
    Writer.BeginObject();
    Writer.NumberField("index", Dir->GetIndex());
    WriteLoadErrors(Writer, Dir->GetLoadErrors());
    Writer.Key("tags");
    Writer.BeginArray();
    for (const auto& Info : Dir->GetTagInfo()) {
        Writer.BeginObject();
        Writer.NumberField("id", Info.ID);
        Writer.NumberField("type", static_cast<uint16_t>(Info.DataType));
        Writer.NumberField("count", Info.ElementCount);
        Writer.NumberField("offset", Info.DataOffset);
        Writer.EndObject();
    }
    Writer.EndArray();
    Writer.EndObject();
}

// The TIFF structure at the stream's position: the main chain and the sub-directories.
void WriteTiffStructure(TJsonWriter& Writer, TStream& Stream)
{
    auto Parser = ParseTiff(Stream);
    Writer.Key("tiff");
    Writer.BeginObject();
    Writer.StringField("byteOrder", Parser->GetEndianness() == SmallEndian ? "II" : "MM");
    Writer.Key("directories");
    Writer.BeginArray();
    // Each directory once, also when many pointers lead to it.
    WalkTiffDirectories(Parser, [&](const IFoundTiffDirectoryPtr& Dir) { WriteTiffDirectory(Writer, Dir); });
    Writer.EndArray();
    Writer.EndObject();
}

// The TIFF structure of the first EXIF segment, if any.
void WriteJPEGExifStructure(TJsonWriter& Writer, TStream& Stream)
{
    Stream.SetPosition(0);
    Stream.SetPosition(FindJPEGStart(Stream));
    for (const auto& Segment : Enumerate(JPEGHeader(Stream, {jmApp1}))) {
        if (!Segment->IsExifBlock()) continue;
        TCustomMemoryStream& Data = Segment->GetData();
        Data.SetPosition(TryReadHeader(Data, TJPEGSegment::ExifHeader.data(), 6) ? 6 : 0);
        WriteTiffStructure(Writer, Data);
        return;
    }
}

// The IPTC data sets, when the file carries any; "value" is the data set read as text.
void WriteIPTC(TJsonWriter& Writer, TStream& Stream)
{
    Stream.SetPosition(0);
    TIPTCData Data;
    if (!Data.LoadFromGraphic(Stream) || Data.Empty()) return;
    Writer.Key("iptc");
    Writer.BeginArray();
    for (TIPTCSection* Section : Data.GetEnumerator())
        for (const auto& Tag : *Section) {
            Writer.BeginObject();
            Writer.NumberField("record", Section->ID());
            Writer.NumberField("dataset", Tag->ID());
            Writer.NumberField("size", Tag->DataSize());
            Writer.StringField("value", Tag->ReadString());
            Writer.EndObject();
        }
    Writer.EndArray();
}

// The first XMP packet of the file, when it has one.
void WriteXMP(TJsonWriter& Writer, TStream& Stream)
{
    Stream.SetPosition(0);
    TXMPPacket Packet;
    try {
        Packet.LoadFromGraphic(Stream);
    } catch (const EInvalidXMPPacket& E) {
        Writer.Key("xmp");
        WriteXMPError(Writer, E.what());
        return;
    }
    if (Packet.GetEmpty()) return;
    Writer.Key("xmp");
    WriteXMPPacket(Writer, Packet);
}

void WriteExifSection(TJsonWriter& Writer, std::string_view Name, TExifSection& Section)
{
    if (Section.Count() == 0 && Section.LoadErrors().Empty()) return;
    Writer.Key(Name);
    Writer.BeginObject();
    WriteLoadErrors(Writer, Section.LoadErrors());
    Writer.Key("tags");
    Writer.BeginArray();
    for (TExifTag& Tag : Section) {
        Writer.BeginObject();
        Writer.NumberField("id", Tag.ID());
        Writer.NumberField("type", static_cast<uint16_t>(Tag.DataType()));
        Writer.NumberField("count", Tag.ElementCount());
        Writer.StringField("value", Tag.GetAsString());
        Writer.EndObject();
    }
    Writer.EndArray();
    Writer.EndObject();
}

// The blocks a block format's reader found, with their sizes, and what it had to skip.
void WriteMetadataBlocks(TJsonWriter& Writer, TStream& Stream, const TFileFormat& Format)
{
    const TMetadataBlocks Blocks = ReadMetadataBlocks(Stream, Format);
    const auto Size = [&](std::string_view Name, const auto& Block) {
        if (Block) Writer.NumberField(Name, static_cast<int64_t>(Block->size()));
    };
    Writer.Key("blocks");
    Writer.BeginObject();
    Size("exif", Blocks.Exif);
    Size("xmp", Blocks.XMP);
    Size("photoshop", Blocks.Photoshop);
    Size("iptc", Blocks.IPTC);
    Size("icc", Blocks.ICCProfile);
    Writer.EndObject();
    Writer.Key("warnings");
    Writer.BeginArray();
    for (const std::string& Warning : Blocks.Warnings) Writer.String(Warning);
    Writer.EndArray();
}

// What the EXIF container makes of the file: its sections, the class of the maker note and the
// thumbnail.
void WriteExifData(TJsonWriter& Writer, TStream& Stream)
{
    Stream.SetPosition(0);
    TExifData Data;
    Data.LoadFromGraphic(Stream);
    TExifTag* MakerNoteTag;
    const bool HasMakerNoteTag = Data.Sections(esDetails).Find(ttMakerNote, MakerNoteTag);
    // Read now, so that the type is final: a headerless note without tags is none.
    if (HasMakerNoteTag) Data.MakerNote();
    static constexpr std::pair<TExifSectionKind, std::string_view> Names[] = {
        {esGeneral, "General"}, {esDetails, "Details"},     {esInterop, "Interop"},
        {esGPS, "GPS"},         {esThumbnail, "Thumbnail"}, {esMakerNote, "MakerNote"},
    };
    Writer.Key("sections");
    Writer.BeginObject();
    for (const auto& [Kind, Name] : Names) WriteExifSection(Writer, Name, Data.Sections(Kind));
    Writer.EndObject();
    if (HasMakerNoteTag) Writer.StringField("makerNote", Data.MakerNoteType()->ClassName());
    if (Data.HasThumbnail()) {
        TMemoryStream Thumbnail;
        Data.Thumbnail().SaveToStream(Thumbnail);
        Writer.Key("thumbnail");
        Writer.BeginObject();
        Writer.NumberField("width", Data.Thumbnail().Width());
        Writer.NumberField("height", Data.Thumbnail().Height());
        Writer.NumberField("bytes", Thumbnail.Size());
        Writer.EndObject();
    }
}

}  // namespace

void InspectFile(const std::string& FileName, TJsonWriter& Writer)
{
    std::exception_ptr OpenError;
    std::unique_ptr<TFileStream> Stream;
    TFileFormat Format;
    try {
        Stream = OpenForReading(FileName);
        Format = DetectFileFormat(*Stream);
    } catch (const std::exception&) {
        OpenError = std::current_exception();
    }
    Writer.StringField("format", Format.Name());
    if (OpenError) std::rethrow_exception(OpenError);
    // A part that fails does not hide the others: each is written as far as it was read, and the
    // first error stands beside them.
    std::exception_ptr FirstError;
    const size_t Depth = Writer.Depth();
    const auto Part = [&](const auto& Write) {
        try {
            Write(Writer, *Stream);
        } catch (const std::exception&) {
            Writer.CloseTo(Depth);
            if (!FirstError) FirstError = std::current_exception();
        }
    };
    switch (Format.Kind) {
    case gkJPEG:
        Part(WriteJPEGSegments);
        Part(WriteJPEGExifStructure);
        break;
    case gkPSD: Part(WritePSDResources); break;
    case gkTIFF: Part(WriteTiffStructure); break;
    case gkBlocks: Part([&](TJsonWriter& W, TStream& S) { WriteMetadataBlocks(W, S, Format); }); break;
    case gkUnknown: Stream->CheckReads(); return;
    }
    Part(WriteIPTC);
    Part(WriteXMP);
    Part(WriteExifData);
    if (FirstError) std::rethrow_exception(FirstError);
    Stream->CheckReads();
}

TCommand InspectCommand()
{
    return {
        .Name = "inspect",
        .OperandsSynopsis = "FILE...",
        .Summary = "the structure of each file as the library reads it, one JSON object per line",
        .Description = "Prints one JSON object per FILE and line: the format, the JPEG segments or Photoshop\n"
                       "resources, the TIFF directories and tags, or for another format (PNG, an XMP sidecar...)\n"
                       "the sizes of the blocks its reader found and its warnings, the IPTC data sets, the XMP\n"
                       "packet's schemas and properties (or \"error\" when it does not parse), and the EXIF\n"
                       "sections with the maker-note class and the thumbnail. A JPEG whose segments the file\n"
                       "does not hold whole gets \"warning\": \"truncated at N\", N the offset of the first\n"
                       "segment cut off. A file that cannot be read gets \"error\", beside whatever of it could\n"
                       "be read.",
        .Run = [](const TArguments& Args) { return WriteFileObjects(Args.Operands, stdout, InspectFile); },
    };
}

}  // namespace ExifantCli
