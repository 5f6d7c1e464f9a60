// Rewriting JPEG metadata segments and the save driver shared by the containers.
#include "Tessel.Exif.BaseUtils.h"

#include <algorithm>

#include "rtl/FileUtils.h"

namespace Tessel::Exif {

namespace {

void CopyBytes(TStream& Dest, TStream& Source, int64_t Count)
{
    // CopyFrom takes a count of 0 for "everything".
    if (Count > 0) Dest.CopyFrom(Source, Count);
}

TGraphicSaveMethod DetectSaveMethod(TStream& Stream, const TGetGraphicSaveMethod& DetectTypeFunc)
{
    Stream.SetPosition(0);
    TGraphicSaveMethod Result;
    DetectTypeFunc(Stream, Result);
    if (!Result) throw EUnsupportedGraphicFormat();
    Stream.SetPosition(0);
    return Result;
}

// Memory for what fits comfortably, a file without a name for the rest.
std::unique_ptr<TStream> CreateTempStream(int64_t ExpectedSize)
{
    if (ExpectedSize < MaxInMemoryGraphicSize) return std::make_unique<TMemoryStream>();
    return CreateAnonymousTempFile();
}

// The complete APP1 segment of a source: a segment as it is, anything else saved behind Header.
// Nothing for an absent or empty source.
void MakeApp1Segment(TMemoryStream& Dest, IStreamPersistEx* Source, std::span<const uint8_t> Header)
{
    if (!Source || Source->GetEmpty()) return;
    if (auto* Segment = dynamic_cast<IJPEGSegment*>(Source)) {
        WriteJPEGSegment(Dest, *Segment);
        return;
    }
    TMemoryStream Data;
    Data.WriteBuffer(Header.data(), static_cast<int64_t>(Header.size()));
    Source->SaveToStream(Data);
    WriteJPEGSegment(Dest, jmApp1, Data);
}

// The XMP segment of a source and, for one that lays its packet out itself, its extended XMP
// segments behind it. KeepExtension tells whether the file's extension segments stay: those of a
// segment kept as it is do, those of a packet replaced or removed go, unless the source keeps them.
void MakeXMPSegments(TMemoryStream& Dest, IStreamPersistEx* Source, bool& KeepExtension)
{
    KeepExtension = dynamic_cast<IJPEGSegment*>(Source) != nullptr;
    auto* Layout = dynamic_cast<IJPEGXMPSource*>(Source);
    if (!Layout || Source->GetEmpty()) {
        MakeApp1Segment(Dest, Source, TJPEGSegment::XMPHeader);
        return;
    }
    TMemoryStream Data;
    Data.WriteBuffer(TJPEGSegment::XMPHeader.data(), static_cast<int64_t>(TJPEGSegment::XMPHeader.size()));
    const std::vector<std::string> Extension = Layout->SaveToJPEGSegments(Data, KeepExtension);
    WriteJPEGSegment(Dest, jmApp1, Data);
    for (const std::string& Piece : Extension)
        WriteJPEGSegment(Dest, jmApp1, Piece.data(), static_cast<int64_t>(Piece.size()));
}

// Copies the bytes of a JPEG around the segments a rewrite leaves out. Fill bytes (0xFF) right
// before a segment left out are held back and written only when the next byte written is 0xFF as
// well, so that they stand before a marker again. Before junk they would make a marker of its
// first byte, and the file could no longer be read; at the end they stand before nothing.
class TGapCopier {
public:
    TGapCopier(TStream& In, TStream& Out) : FIn(In), FOut(Out) {}

    // Copies from the current position up to Segment, which is left out, and goes on after it.
    void Skip(IFoundJPEGSegment& Segment)
    {
        const int64_t FillStart = std::max(Segment.GetFillStart(), FIn.Position());
        Copy(FillStart);
        FPendingFill += Segment.GetOffset() - FillStart;
        FIn.SetPosition(Segment.GetOffset() + Segment.GetTotalSize());
    }

    // Copies the rest of the input; fill bytes still held back are dropped.
    void CopyRest() { Copy(FIn.Size()); }

private:
    TStream& FIn;
    TStream& FOut;
    int64_t FPendingFill = 0;

    void Copy(int64_t End)
    {
        const int64_t Count = End - FIn.Position();
        if (Count <= 0) return;
        if (FPendingFill > 0) {
            uint8_t First = 0;
            FIn.ReadBuffer(&First, 1);
            FIn.Seek(-1, soCurrent);
            if (First == 0xFF) WriteFill(FPendingFill);
            FPendingFill = 0;
        }
        CopyBytes(FOut, FIn, Count);
    }

    void WriteFill(int64_t Count)
    {
        const std::vector<uint8_t> Chunk(static_cast<size_t>(std::min<int64_t>(Count, 4096)), 0xFF);
        for (; Count > 0; Count -= static_cast<int64_t>(Chunk.size()))
            FOut.WriteBuffer(Chunk.data(), std::min(Count, static_cast<int64_t>(Chunk.size())));
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The save driver

void DoSaveToGraphic(TStream& GraphicStream, const TGetGraphicSaveMethod& DetectTypeFunc)
{
    const TGraphicSaveMethod SaveMethod = DetectSaveMethod(GraphicStream, DetectTypeFunc);
    const auto TempStream = CreateTempStream(GraphicStream.Size());
    SaveMethod(GraphicStream, *TempStream);
    const int64_t NewSize = TempStream->Size();
    if (NewSize > GraphicStream.Size()) GraphicStream.SetSize(NewSize);
    GraphicStream.SetPosition(0);
    if (auto* Memory = dynamic_cast<TCustomMemoryStream*>(TempStream.get()))
        GraphicStream.WriteBuffer(Memory->Memory(), NewSize);
    else
        GraphicStream.CopyFrom(*TempStream, 0);
    GraphicStream.SetSize(NewSize);
}

void DoSaveToGraphic(const std::string& FileName, const TGetGraphicSaveMethod& DetectTypeFunc)
{
    TGraphicReplacement(FileName, DetectTypeFunc).Commit();
}

void DoSaveToGraphic(IStreamPersist& Graphic, const TGetGraphicSaveMethod& DetectTypeFunc)
{
    TMemoryStream Stream;
    Graphic.SaveToStream(Stream);
    DoSaveToGraphic(Stream, DetectTypeFunc);
    Stream.SetPosition(0);
    Graphic.LoadFromStream(Stream);
}

void SaveGraphicAs(const std::string& SourceFileName, const std::string& DestFileName,
                   const TGetGraphicSaveMethod& DetectTypeFunc)
{
    TGraphicReplacement(SourceFileName, DestFileName, DetectTypeFunc).Commit();
}

TGraphicReplacement::TGraphicReplacement(const std::string& FileName, const TGetGraphicSaveMethod& DetectTypeFunc)
    : TGraphicReplacement(OpenForSaving(FileName), DetectTypeFunc)
{
}

TGraphicReplacement::TGraphicReplacement(std::unique_ptr<TFileStream> Source, const TGetGraphicSaveMethod& DetectTypeFunc)
    : TGraphicReplacement(std::move(Source), {}, DetectTypeFunc)
{
}

TGraphicReplacement::TGraphicReplacement(const std::string& SourceFileName, const std::string& DestFileName,
                                         const TGetGraphicSaveMethod& DetectTypeFunc)
    : TGraphicReplacement(std::make_unique<TFileStream>(SourceFileName, fmOpenRead | fmShareDenyWrite), DestFileName,
                          DetectTypeFunc)
{
}

// An empty DestFileName names the source's own file.
TGraphicReplacement::TGraphicReplacement(std::unique_ptr<TFileStream> Source, const std::string& DestFileName,
                                         const TGetGraphicSaveMethod& DetectTypeFunc)
    : FFileName(DestFileName.empty() ? Source->FileName() : DestFileName), FSource(std::move(Source))
{
    // The save methods take data that ends early as they find it: data the disk would not give
    // must not be taken for a file that ends there, nor for one of another format.
    try {
        // The format is known before anything is made.
        const TGraphicSaveMethod SaveMethod = DetectSaveMethod(*FSource, DetectTypeFunc);
        FReplacement = std::make_unique<TReplacementFile>(FFileName);
        SaveMethod(*FSource, FReplacement->Stream());
    } catch (...) {
        FSource->CheckReads();
        throw;
    }
    FSource->CheckReads();
}

// ---------------------------------------------------------------------------------------------
// JPEG segments

int64_t UpdateApp1JPEGSegments(TStream& InStream, TStream& OutStream, IStreamPersistEx* NewExifSource,
                               IStreamPersistEx* NewXMPSource)
{
    if (!HasJPEGHeader(InStream)) throw EInvalidJPEGHeader();
    const int64_t InStreamStartPos = InStream.Position();
    bool FoundExif = false;
    bool FoundXMP = false;
    // A later EXIF or XMP block stays behind the new one, which readers take first. Where no new
    // block is written, a later one would be read in place of the removed one, metadata the save
    // was to remove: it goes too.
    const bool RemoveAllExif = NewExifSource && NewExifSource->GetEmpty();
    const bool RemoveAllXMP = NewXMPSource && NewXMPSource->GetEmpty();
    std::vector<IFoundJPEGSegmentPtr> SegmentsToSkip, ExtensionSegments;
    for (const auto& Segment : Enumerate(JPEGHeader(InStream, {jmJFIF, jmApp1}))) {
        if (Segment->GetMarkerNum() == jmJFIF) {
            SegmentsToSkip.push_back(Segment);
        } else if ((!FoundExif || RemoveAllExif) && Segment->IsExifBlock(true)) {
            FoundExif = true;
            if (!NewExifSource) NewExifSource = dynamic_cast<IStreamPersistEx*>(Segment.get());
            SegmentsToSkip.push_back(Segment);
        } else if ((!FoundXMP || RemoveAllXMP) && Segment->IsXMPBlock(true)) {
            FoundXMP = true;
            if (!NewXMPSource) NewXMPSource = dynamic_cast<IStreamPersistEx*>(Segment.get());
            SegmentsToSkip.push_back(Segment);
        } else if (IsXMPExtensionSegment(*Segment)) {
            ExtensionSegments.push_back(Segment);
        }
    }
    // Both segments are made first: one that does not fit stops the rewrite before it begins.
    TMemoryStream ExifSegment, XMPSegment;
    MakeApp1Segment(ExifSegment, NewExifSource, TJPEGSegment::ExifHeader);
    bool KeepExtension;
    MakeXMPSegments(XMPSegment, NewXMPSource, KeepExtension);
    // Without a packet that names them, extension segments are left as they are.
    if (FoundXMP && !KeepExtension) {
        SegmentsToSkip.insert(SegmentsToSkip.end(), ExtensionSegments.begin(), ExtensionSegments.end());
        std::ranges::sort(SegmentsToSkip, {}, [](const IFoundJPEGSegmentPtr& Segment) { return Segment->GetOffset(); });
    }

    WriteJPEGFileHeader(OutStream);
    for (const auto& Segment : SegmentsToSkip)
        if (Segment->GetMarkerNum() == jmJFIF) WriteJPEGSegment(OutStream, *Segment);
    const int64_t ExifAt = ExifSegment.Size() > 0 ? OutStream.Position() : -1;
    ExifSegment.SaveToStream(OutStream);
    XMPSegment.SaveToStream(OutStream);
    InStream.SetPosition(InStreamStartPos + 2);
    TGapCopier Gaps(InStream, OutStream);
    for (const auto& Segment : SegmentsToSkip) Gaps.Skip(*Segment);
    Gaps.CopyRest();
    OutStream.SetSize(OutStream.Position());
    return ExifAt;
}

TJPEGMarkers DoRemoveJPEGSegments(TStream& InStream, TStream& OutStream, const TJPEGMarkers& Markers)
{
    TJPEGMarkers Result;
    int64_t StartPos = InStream.Position();
    TGapCopier Gaps(InStream, OutStream);
    // Without EOI the walk ends at SOS: the picture data is never searched.
    for (const auto& Segment : Enumerate(JPEGHeader(InStream, Markers - TJPEGMarkers{jmEndOfImage}))) {
        Result.Include(Segment->GetMarkerNum());
        InStream.SetPosition(StartPos);
        Gaps.Skip(*Segment);
        StartPos = InStream.Position();
    }
    InStream.SetPosition(StartPos);
    Gaps.CopyRest();
    return Result;
}

TJPEGMarkers RemoveJPEGSegments(IStreamPersist& JPEGImage, const TJPEGMarkers& Markers)
{
    if (Markers.Empty()) return {};
    TMemoryStream Source, Dest;
    JPEGImage.SaveToStream(Source);
    Source.SetPosition(0);
    const TJPEGMarkers Result = DoRemoveJPEGSegments(Source, Dest, Markers);
    if (!Result.Empty()) {
        Dest.SetPosition(0);
        JPEGImage.LoadFromStream(Dest);
    }
    return Result;
}

}  // namespace Tessel::Exif
