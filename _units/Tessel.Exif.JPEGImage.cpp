// The JPEG picture with its metadata, and removing metadata from JPEG data.
#include "Tessel.Exif.h"

#include <algorithm>
#include <string_view>

namespace Tessel::Exif {

namespace {

// The segments that may carry metadata; APP0 belongs to the encoding.
constexpr TJPEGMarkers MetadataSegmentMarkers = TJPEGMarkers::Range(jmApp1, jmAppSpecificLast);
// Adobe's APP14 says how the encoding's colours were transformed: wrong for any other encoding.
constexpr TJPEGMarker jmAdobe = 0xEE;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TJPEGImageEx

TJPEGImageEx::TJPEGImageEx()
{
    FExifData.SetOnChange([this](TCustomExifData&) { Changed(); });
    FExifData.SetLinkedIPTC(&FIPTCData);
}

void TJPEGImageEx::Changed()
{
    FChangedSinceLastLoad = true;
    TJPEGImage::Changed();
}

void TJPEGImageEx::LoadFromStream(TStream& Stream)
{
    TJPEGImage::LoadFromStream(Stream);
    ReloadTags();
}

void TJPEGImageEx::ReloadTags()
{
    if (Empty()) {
        FExifData.Clear(true);
        FIPTCData.Clear();
    } else {
        TMemoryStream Stream;
        SaveHeldData(Stream);
        Stream.SetPosition(0);
        FExifData.LoadFromGraphic(Stream);
        Stream.SetPosition(0);
        FIPTCData.LoadFromGraphic(Stream);
    }
    FChangedSinceLastLoad = false;
}

void TJPEGImageEx::SaveToStream(TStream& Stream)
{
    // IPTC data changes on their own, without a change event.
    const bool IPTCChanged = FIPTCData.Modified();
    if (Empty() || (!FChangedSinceLastLoad && !IPTCChanged)) {
        SaveHeldData(Stream);
        return;
    }
    TMemoryStream Held;
    SaveHeldData(Held);
    Held.SetPosition(0);
    // Saving fills in pointer tags and the like: no change of the picture.
    auto OnChange = FExifData.OnChange();
    FExifData.SetOnChange(nullptr);
    try {
        // What did not change is not rewritten.
        if (!FChangedSinceLastLoad) {
            FIPTCData.DoSaveToJPEG(Held, Stream);
        } else if (!IPTCChanged) {
            FExifData.DoSaveToJPEG(Held, Stream);
        } else {
            TMemoryStream WithExif;
            FExifData.DoSaveToJPEG(Held, WithExif);
            WithExif.SetPosition(0);
            FIPTCData.DoSaveToJPEG(WithExif, Stream);
        }
    } catch (...) {
        FExifData.SetOnChange(std::move(OnChange));
        throw;
    }
    FExifData.SetOnChange(std::move(OnChange));
}

void TJPEGImageEx::Assign(const TJPEGImage& Source)
{
    TJPEGImage::Assign(Source);
    ReloadTags();
}

void TJPEGImageEx::Assign(const TBitmap& Source)
{
    TJPEGImage::Assign(Source);
    FExifData.Clear(true);
    FIPTCData.Clear();
    FChangedSinceLastLoad = false;
}

void TJPEGImageEx::Assign(const TBitmap& Source, TAssignOptions Options)
{
    if (!Options.Contains(jaPreserveMetadata)) {
        Assign(Source);
        return;
    }
    TMemoryStream Old;
    SaveToStream(Old);
    Old.SetPosition(0);
    std::vector<IFoundJPEGSegmentPtr> Kept;
    for (const auto& Segment : Enumerate(JPEGHeader(Old, MetadataSegmentMarkers - TJPEGMarkers{jmAdobe})))
        Kept.push_back(Segment);

    TJPEGImage::Assign(Source);
    TMemoryStream New;
    SaveHeldData(New);
    New.SetPosition(0);
    // Behind the encoding's JFIF segment; right behind SOI should a codec write none.
    int64_t InsertAt = 2;
    for (const auto& Segment : Enumerate(JPEGHeader(New, {jmJFIF}))) {
        InsertAt = Segment->GetOffset() + Segment->GetTotalSize();
        break;
    }
    TMemoryStream Combined;
    Combined.WriteBuffer(New.Memory(), InsertAt);
    for (const auto& Segment : Kept) WriteJPEGSegment(Combined, *Segment);
    Combined.WriteBuffer(New.Memory() + InsertAt, New.Size() - InsertAt);
    Combined.SetPosition(0);
    LoadFromStream(Combined);
}

void TJPEGImageEx::CreateThumbnail(int ThumbnailWidth, int ThumbnailHeight)
{
    FExifData.CreateThumbnail(static_cast<const TJPEGImage&>(*this), ThumbnailWidth, ThumbnailHeight);
}

IJPEGHeaderParserPtr TJPEGImageEx::Segments(const TJPEGMarkers& MarkersToLookFor)
{
    auto Stream = std::make_shared<TMemoryStream>();
    SaveHeldData(*Stream);
    Stream->SetPosition(0);
    return std::make_shared<TJPEGHeaderParser>(*Stream, MarkersToLookFor, Stream);
}

TJPEGMarkers TJPEGImageEx::RemoveSegments(const TJPEGMarkers& Markers) { return RemoveJPEGSegments(*this, Markers); }

TJPEGMetadataKinds TJPEGImageEx::RemoveMetadata(TJPEGMetadataKinds Kinds) { return RemoveMetadataFromJPEG(*this, Kinds); }

// ---------------------------------------------------------------------------------------------
// Removing metadata

namespace {

// Camera data some cameras write into an APP0 segment beside the JFIF one: a heap of records with
// the picture's settings, which readers list with the maker notes.
bool IsCameraHeapSegment(IFoundJPEGSegment& Segment)
{
    static constexpr std::string_view Signature("II\x1A\0\0\0HEAPJPGM", 14);
    TCustomMemoryStream& Data = Segment.GetData();
    return Segment.GetMarkerNum() == jmJFIF && Data.Size() >= static_cast<int64_t>(Signature.size()) &&
           std::equal(Signature.begin(), Signature.end(), reinterpret_cast<const char*>(Data.Memory()));
}

}  // namespace

TJPEGMetadataKinds DoRemoveMetaDataFromJPEG(TStream& InStream, TStream& OutStream, TJPEGMetadataKinds Kinds)
{
    TJPEGMetadataKinds Result;
    TJPEGMarkers Examined = {jmApp1};
    if (Kinds.Contains(mkExif)) Examined.Include(jmJFIF);
    if (Kinds.Contains(mkIPTC)) Examined.Include(jmApp13);
    int64_t CopyFrom = InStream.Position();
    // The input from the copy position up to the segment, which is then passed over.
    const auto SkipSegment = [&](IFoundJPEGSegment& Segment) {
        InStream.SetPosition(CopyFrom);
        if (Segment.GetOffset() > CopyFrom) OutStream.CopyFrom(InStream, Segment.GetOffset() - CopyFrom);
        CopyFrom = Segment.GetOffset() + Segment.GetTotalSize();
    };
    // Photoshop segments come joined, their resources whole.
    for (const auto& Segment : Enumerate(JPEGHeaderJoiningAdobeApp13(InStream, Examined))) {
        if (Kinds.Contains(mkExif) && (IsCameraHeapSegment(*Segment) || Segment->IsExifBlock(true))) {
            Result.Include(mkExif);
            SkipSegment(*Segment);
        } else if (Kinds.Contains(mkXMP) && (Segment->IsXMPBlock(true) || IsXMPExtensionSegment(*Segment))) {
            Result.Include(mkXMP);
            SkipSegment(*Segment);
        } else if (Kinds.Contains(mkIPTC) && Segment->IsAdobeApp13()) {
            std::vector<IAdobeResBlockPtr> Others;
            bool HadIPTC = false;
            // An IPTC resource without data sets is still read as IPTC; its digest goes with it.
            for (const auto& Block : Enumerate(Segment))
                if (Block->GetTypeID() == TIPTCData::IPTCResourceTypeID ||
                    Block->GetTypeID() == TIPTCData::IPTCDigestResourceTypeID)
                    HadIPTC = true;
                else
                    Others.push_back(Block);
            if (!HadIPTC) continue;
            Result.Include(mkIPTC);
            SkipSegment(*Segment);
            if (!Others.empty()) WriteAdobeApp13Segments(OutStream, Others);
        }
    }
    InStream.SetPosition(CopyFrom);
    if (InStream.Size() > CopyFrom) OutStream.CopyFrom(InStream, InStream.Size() - CopyFrom);
    return Result;
}

TJPEGMetadataKinds RemoveMetadataFromJPEG(TJPEGImage& JPEGImage, TJPEGMetadataKinds Kinds)
{
    if (Kinds.Empty()) return {};
    TMemoryStream Source, Dest;
    JPEGImage.SaveToStream(Source);
    Source.SetPosition(0);
    const TJPEGMetadataKinds Result = DoRemoveMetaDataFromJPEG(Source, Dest, Kinds);
    if (!Result.Empty()) {
        Dest.SetPosition(0);
        JPEGImage.LoadFromStream(Dest);
    }
    return Result;
}

}  // namespace Tessel::Exif
