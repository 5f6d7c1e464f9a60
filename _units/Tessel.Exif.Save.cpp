// Saving EXIF data: the TIFF structure of the EXIF block with its fixed layout, the thumbnail
// rules, and the save methods for JPEG, Photoshop and TIFF files.
#include "Tessel.Exif.h"
#include "Tessel.Exif.Formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace Tessel::Exif {

namespace {

constexpr TExifSectionKind WrittenKinds[] = {esGeneral, esDetails, esInterop, esGPS, esThumbnail};

size_t InfoIndex(TExifSectionKind Kind) { return static_cast<size_t>(Kind) - static_cast<size_t>(esGeneral); }

// The tag that points at the directory of Kind (for the thumbnail: at its JPEG data).
TTiffTagID OffsetTagID(TExifSectionKind Kind)
{
    switch (Kind) {
    case esDetails: return ttExifOffset;
    case esInterop: return ttInteropOffset;
    case esGPS: return ttGPSOffset;
    default: return ttJPEGInterchangeFormat;
    }
}

// The section whose directory holds the pointer to Kind's.
TExifSectionKind PointerSectionOf(TExifSectionKind Kind)
{
    switch (Kind) {
    case esDetails:
    case esGPS: return esGeneral;
    case esInterop: return esDetails;
    default: return Kind;
    }
}

// TIFF wants every directory and value at an even offset: a value of odd size is followed by
// a pad byte.
int64_t WordAligned(int64_t Size) { return Size + (Size & 1); }

// Bytes of the loaded block that keep their place: Begin..End of the saved block, taken from
// Shift bytes further on in the loaded one (where FromLoaded).
struct TKeptBytes {
    int64_t Begin;
    int64_t End;
    int64_t Shift;
    bool FromLoaded;
};

// The first offset from Start on where Size bytes overlap no kept bytes.
int64_t PlaceBeside(const std::vector<TKeptBytes>& Kept, int64_t Start, int64_t Size)
{
    // Each range can push the start once: behind it, it no longer overlaps.
    for (bool Moved = true; Moved;) {
        Moved = false;
        for (const TKeptBytes& K : Kept)
            if (Start + Size > K.Begin && Start < K.End) {
                Start = WordAligned(K.End);
                Moved = true;
            }
    }
    return Start;
}

// The Photoshop resource that holds the EXIF block.
constexpr uint16_t ExifResourceTypeID = 0x0422;

// A tag that could not be read has no data to write. Of tags with one ID only the first, the one
// read, is written: a later one would take its place when the file is read again.
bool IsSaved(const TExifTag& Tag)
{
    TExifTag* First;
    return Tag.WellFormed() && (!Tag.Section() || (Tag.Section()->Find(Tag.ID(), First) && First == &Tag));
}

bool HasSavedTags(TExifSection& Section)
{
    for (const TExifTag& Tag : Section)
        if (IsSaved(Tag)) return true;
    return false;
}

// The value of a LONG the saving fills in: no change is reported for it.
void PutSavedLongWord(TExifTag& Tag, uint32_t Value) { std::memcpy(Tag.Data(), &Value, sizeof Value); }

bool IsFirstMainDirectory(const ITiffDirectoryPtr& Directory)
{
    return std::dynamic_pointer_cast<IFoundTiffDirectory>(Directory) && !Directory->GetParent() &&
           Directory->GetIndex() == 0;
}

// The bytes of a picture's JPEG data up to and including its end-of-image marker.
std::vector<uint8_t> JPEGBytes(TJPEGImage& Picture)
{
    TMemoryStream Stream;
    Picture.SaveToStream(Stream);
    Stream.SetPosition(0);
    const int64_t Size = Stream.Size() == 0 ? 0 : GetJPEGDataSize(Stream);
    return std::vector<uint8_t>(Stream.Memory(), Stream.Memory() + Size);
}

}  // namespace

EExifThumbnailTooLarge::EExifThumbnailTooLarge(int64_t Size)
    : ETesselExifException(Format("The thumbnail of %d bytes exceeds the limit of %d bytes of the Exif data even when reduced",
                                  Size, MaxExifThumbnailSize))
{
}

EMakerNoteDataBehindSegment::EMakerNoteDataBehindSegment()
    : ETesselExifException("The maker note refers to data behind the Exif segment, which a larger segment would move")
{
}

// ---------------------------------------------------------------------------------------------
// Thumbnails

TSize ProportionallyResizeExtents(int Width, int Height, int MaxWidth, int MaxHeight)
{
    if (Width == 0 || Height == 0) return {};
    const double Ratio = static_cast<double>(Width) / Height;
    const auto Round = [](double V) { return static_cast<int>(std::lround(V)); };
    if (Width > Height) {
        const TSize Result{MaxWidth, Round(MaxWidth / Ratio)};
        return Result.cy > MaxHeight ? TSize{Round(Ratio * MaxHeight), MaxHeight} : Result;
    }
    const TSize Result{Round(Ratio * MaxHeight), MaxHeight};
    return Result.cx > MaxWidth ? TSize{MaxWidth, Round(MaxWidth / Ratio)} : Result;
}

void CreateExifThumbnail(const TBitmap& Source, TJPEGImage& Dest, int MaxWidth, int MaxHeight)
{
    const TSize Size = ProportionallyResizeExtents(Source.Width(), Source.Height(), MaxWidth, MaxHeight);
    TBitmap Thumbnail(Size.cx, Size.cy);
    Thumbnail.StretchDraw({0, 0, Size.cx, Size.cy}, Source);
    Dest.Assign(Thumbnail);
}

void CreateExifThumbnail(const TJPEGImage& Source, TJPEGImage& Dest, int MaxWidth, int MaxHeight)
{
    const TSize Size = ProportionallyResizeExtents(Source.Width(), Source.Height(), MaxWidth, MaxHeight);
    // The codec's reduced decode covers the small size at a fraction of the cost.
    CreateExifThumbnail(Source.Decode(Source.ScaleToCover(Size.cx, Size.cy)), Dest, MaxWidth, MaxHeight);
}

void TExifData::CreateThumbnail(const TJPEGImage& Source, int ThumbnailWidth, int ThumbnailHeight)
{
    if (Source.Empty())
        SetThumbnail(nullptr);
    else
        CreateExifThumbnail(Source, GetThumbnail(), ThumbnailWidth, ThumbnailHeight);
}

void TExifData::CreateThumbnail(const TBitmap& Source, int ThumbnailWidth, int ThumbnailHeight)
{
    if (Source.Empty())
        SetThumbnail(nullptr);
    else
        CreateExifThumbnail(Source, GetThumbnail(), ThumbnailWidth, ThumbnailHeight);
}

void TExifData::StandardizeThumbnail()
{
    if (!HasThumbnail()) return;
    TJPEGImage& Thumbnail = GetThumbnail();
    if (Thumbnail.Width() > StandardExifThumbnailWidth || Thumbnail.Height() > StandardExifThumbnailHeight)
        CreateExifThumbnail(Thumbnail, Thumbnail, StandardExifThumbnailWidth, StandardExifThumbnailHeight);
}

int64_t TExifData::OriginalExtentOf(TExifTag& Tag)
{
    const int64_t Start = Tag.OriginalDataOffset(), End = Start + Tag.OriginalDataSize();
    int64_t Next = INT64_MAX;
    const auto Note = [&](int64_t Offset) {
        if (Offset >= End) Next = std::min(Next, Offset);
    };
    for (TExifSectionKind Kind : WrittenKinds) {
        TExifSection& Section = GetSection(Kind);
        if (Section.Count() > 0 && Section.FirstTagHeaderOffset() > 0) Note(Section.FirstTagHeaderOffset() - 2);
        for (const TExifTag& Other : Section)
            if (&Other != &Tag && Other.DataSize() > 4 && Other.OriginalDataOffset() > 0) Note(Other.OriginalDataOffset());
    }
    if (uint32_t Thumbnail; GetSection(esThumbnail).TryGetLongWordValue(ttJPEGInterchangeFormat, 0, Thumbnail)) Note(Thumbnail);
    return Next == INT64_MAX ? Tag.OriginalDataSize() : Next - Start;
}

bool TExifData::MakerNoteIsAsLoaded(TExifTag& Note)
{
    const auto Loaded = LoadedBlock();
    const int64_t Offset = Note.OriginalDataOffset();
    return Offset >= 0 && Offset + Note.DataSize() <= static_cast<int64_t>(Loaded.size()) &&
           std::memcmp(Loaded.data() + Offset, Note.Data(), static_cast<size_t>(Note.DataSize())) == 0;
}

TTiffExtent TExifData::MakerNoteExtent(TExifTag& Note)
{
    // The extent it had when loaded stays reserved, also when the note has shrunk since, and so
    // do the bytes up to what followed it: makers keep data there that the note's size leaves
    // out (Nikon's empty scan directory).
    const int64_t Offset = Note.OriginalDataOffset();
    TTiffExtent Result{Offset, Offset + std::max<int64_t>(OriginalExtentOf(Note), Note.DataSize()), false};
    if (!MakerNoteIsAsLoaded(Note)) return Result;
    // What its directories and values reach, also past its size, as loaded.
    const TTiffExtent Reach = GetMakerNote().Extent(LoadedBlock(), Offset, Note.DataSize());
    Result.Begin = std::min(Result.Begin, Reach.Begin);
    Result.End = std::max(Result.End, Reach.End);
    Result.PastBlock = Reach.PastBlock;
    Result.Behind = Reach.Behind;
    return Result;
}

std::vector<uint8_t> TExifData::ThumbnailToSave()
{
    if (!HasThumbnail()) return {};
    std::vector<uint8_t> Bytes = JPEGBytes(GetThumbnail());
    if (static_cast<int64_t>(Bytes.size()) <= MaxExifThumbnailSize) return Bytes;
    // Reduced on a copy: a thumbnail that does not fit even then leaves everything as it was.
    TJPEGImage& Thumbnail = GetThumbnail();
    TJPEGImage Reduced;
    Reduced.SetCompressionQuality(std::min(Thumbnail.CompressionQuality(), 90));
    if (Thumbnail.Width() > StandardExifThumbnailWidth || Thumbnail.Height() > StandardExifThumbnailHeight)
        CreateExifThumbnail(Thumbnail, Reduced, StandardExifThumbnailWidth, StandardExifThumbnailHeight);
    else
        CreateExifThumbnail(Thumbnail, Reduced, Thumbnail.Width(), Thumbnail.Height());
    Bytes = JPEGBytes(Reduced);
    if (static_cast<int64_t>(Bytes.size()) > MaxExifThumbnailSize) throw EExifThumbnailTooLarge(static_cast<int64_t>(Bytes.size()));
    Thumbnail.Assign(Reduced);
    return Bytes;
}

std::optional<TCustomExifData::TThumbnailImageData> TExifData::ThumbnailDataToSave()
{
    if (LoadedThumbnailData()) return LoadedThumbnailData();
    std::vector<uint8_t> Bytes = ThumbnailToSave();
    if (Bytes.empty()) return std::nullopt;
    TThumbnailImageData Result;
    Result.OffsetsID = ttJPEGInterchangeFormat;
    Result.Pieces.push_back(std::move(Bytes));
    return Result;
}

void TExifData::PrepareThumbnailTags(const TThumbnailImageData& Data)
{
    TExtendableExifSection& Section = Sections(esThumbnail);
    if (Data.OffsetsID == 0) return;
    const TTiffTagID LengthsID = Data.OffsetsID == ttStripOffsets ? ttStripByteCounts : ttJPEGInterchangeFormatLength;
    std::vector<uint32_t> Lengths;
    for (const auto& Piece : Data.Pieces) Lengths.push_back(static_cast<uint32_t>(Piece.size()));
    // A tag that could not be read is made anew. Offsets are LONGs wherever the data lands; the
    // lengths keep their tag unless data was missing from what they claimed.
    for (TTiffTagID ID : {Data.OffsetsID, LengthsID}) {
        TExifTag* Tag;
        if (Section.Find(ID, Tag) && !IsSaved(*Tag)) Section.Remove(ID);
    }
    const auto Count = static_cast<int32_t>(Lengths.size());
    TExifTag* Offsets;
    if (!Section.Find(Data.OffsetsID, Offsets) || Offsets->DataType() != tdLongWord || Offsets->ElementCount() != Count)
        Section.AddOrUpdate(Data.OffsetsID, tdLongWord, Count);
    TExifTag* Stored = nullptr;
    bool Same = Section.Find(LengthsID, Stored) && Stored->ElementCount() == Count;
    for (int32_t I = 0; Same && I < Count; ++I) Same = Stored->ReadLongWord(I, 0) == Lengths[static_cast<size_t>(I)];
    if (!Same && (Stored || Data.Size() > 0)) Section.AddOrUpdate(LengthsID, tdLongWord, Count, Lengths.data());
}

void TExifData::PlaceThumbnailData(const TThumbnailImageData& Data, int64_t Start)
{
    TExifTag* Offsets;
    if (Data.OffsetsID == 0 || !Sections(esThumbnail).Find(Data.OffsetsID, Offsets)) return;
    for (size_t I = 0; I < Data.Pieces.size(); ++I) {
        const auto Offset = static_cast<uint32_t>(Start);
        std::memcpy(Offsets->Data() + 4 * I, &Offset, sizeof Offset);
        Start += static_cast<int64_t>(Data.Pieces[I].size());
    }
}

// ---------------------------------------------------------------------------------------------
// The TIFF structure

void TExifData::InitSavingInfo(TSavingInfos& Infos, TExifSectionKind Kind, std::initializer_list<TExifSectionKind> PointerKinds)
{
    TExtendableExifSection& Section = Sections(Kind);
    for (TExifSectionKind Pointer : PointerKinds) {
        // A pointer that could not be read is made anew: updated, it would still not be written.
        TExifTag* Tag;
        if (Section.Find(OffsetTagID(Pointer), Tag) && !IsSaved(*Tag)) Section.Remove(OffsetTagID(Pointer));
        if (Pointer == Kind || Infos[InfoIndex(Pointer)].DirectorySize != 0)
            Section.AddOrUpdate(OffsetTagID(Pointer), tdLongWord, 1);
        else
            Section.Remove(OffsetTagID(Pointer));
    }
    TSavingInfo& Info = Infos[InfoIndex(Kind)];
    Info = {};
    int64_t Count = 0;
    for (const TExifTag& Tag : Section) {
        if (!IsSaved(Tag)) continue;
        ++Count;
        if (Tag.DataSize() > 4) Info.OffsettedDataSize += WordAligned(Tag.DataSize());
    }
    if (Kind != esGeneral && Count == 0) {
        Info.OffsettedDataSize = 0;
        return;
    }
    Info.DirectorySize = 2 + 12 * Count + 4;
}

void TExifData::SaveToStream(TStream& Stream)
{
    // First what may fail on its own: nothing has changed yet.
    const std::optional<TThumbnailImageData> Thumbnail = ThumbnailDataToSave();
    const int64_t ThumbnailSize = Thumbnail ? Thumbnail->Size() : 0;

    if (FRemovePaddingTagsOnSave) RemovePaddingTags();
    TSavingInfos Infos{};
    InitSavingInfo(Infos, esInterop, {});
    InitSavingInfo(Infos, esGPS, {});

    // A maker note read from a file stays where its own offsets expect it, and so does all it
    // reaches. Its place must lie after the header; going back by OffsetSchema is only ever
    // towards the header, so that a bad value cannot push it far away.
    TExtendableExifSection& Details = Sections(esDetails);
    TExifTag* MakerNote = nullptr;
    int64_t MakerNoteOffset = 0;
    std::vector<TKeptBytes> Kept;
    if (Details.Find(ttMakerNote, MakerNote) && IsSaved(*MakerNote) && MakerNote->DataSize() > 4 &&
        MakerNote->OriginalDataOffset() >= 8) {
        MakerNoteOffset = MakerNote->OriginalDataOffset();
        const TTiffExtent Extent = MakerNoteExtent(*MakerNote);
        int64_t Shift = 0;
        TExifTag* Schema;
        if (Details.Find(ttOffsetSchema, Schema) && Schema->DataType() == tdLongInt && Schema->ElementCount() == 1) {
            int32_t Moved;
            std::memcpy(&Moved, Schema->Data(), sizeof Moved);
            if (const int64_t Back = MakerNoteOffset - Moved; Moved > 0 && Back >= 8) {
                MakerNoteOffset = Back;
                Shift = Moved;
                PutSavedLongWord(*Schema, 0);
            }
        }
        Kept.push_back({std::max<int64_t>(Extent.Begin - Shift, 8), Extent.End - Shift, Shift, MakerNoteIsAsLoaded(*MakerNote)});
    } else {
        MakerNote = nullptr;
    }
    // Kodak's private IFD in IFD0 stays where its pointer says, with all its offsets reach.
    if (TExifTag* Kodak; Sections(esGeneral).Find(ttKodakIFD, Kodak) && IsSaved(*Kodak) && Kodak->ElementCount() == 1 &&
                         (Kodak->DataType() == tdLongWord || Kodak->DataType() == tdSubDirectory)) {
        uint32_t Offset;
        std::memcpy(&Offset, Kodak->Data(), sizeof Offset);
        if (const TTiffExtent Extent = DirectoryExtent(LoadedBlock(), Offset, 0, Endianness()); Extent.End > Extent.Begin)
            Kept.push_back({Extent.Begin, Extent.End, 0, true});
    }

    InitSavingInfo(Infos, esDetails, {esInterop});
    if (MakerNote) Infos[InfoIndex(esDetails)].OffsettedDataSize -= WordAligned(MakerNote->DataSize());
    if (Thumbnail) {
        // IFD1 as loaded keeps its tags and data; a new thumbnail replaces whatever data it had.
        TExtendableExifSection& Section = Sections(esThumbnail);
        if (!LoadedThumbnailData()) {
            const uint16_t JPEGCompression = 6;
            Section.Remove({ttStripOffsets, ttStripByteCounts});
            Section.SetElements(ttCompression, tdWord, 1, &JPEGCompression);
        }
        PrepareThumbnailTags(*Thumbnail);
        InitSavingInfo(Infos, esThumbnail, {});
        Infos[InfoIndex(esThumbnail)].OffsettedDataSize += WordAligned(ThumbnailSize);
    }
    InitSavingInfo(Infos, esGeneral, {esDetails, esGPS});

    // The directories one after the other from just behind the header, each with its values;
    // one that would overlap kept bytes goes behind them.
    int64_t NextOffset = 8;
    for (TExifSectionKind Kind : WrittenKinds) {
        TSavingInfo& Info = Infos[InfoIndex(Kind)];
        if (Info.DirectorySize == 0) continue;
        Info.StartOffset = PlaceBeside(Kept, NextOffset, Info.DirectorySize + Info.OffsettedDataSize);
        NextOffset = Info.End();
        if (Kind == esGeneral) continue;
        if (Kind == esThumbnail) {
            PlaceThumbnailData(*Thumbnail, Info.End() - WordAligned(ThumbnailSize));
            continue;
        }
        TExifTag* Pointer;
        if (Sections(PointerSectionOf(Kind)).Find(OffsetTagID(Kind), Pointer))
            PutSavedLongWord(*Pointer, static_cast<uint32_t>(Info.StartOffset));
    }
    int64_t Size = MakerNote ? std::max(NextOffset, MakerNoteOffset + MakerNote->DataSize()) : NextOffset;
    for (const TKeptBytes& K : Kept) Size = std::max(Size, K.End);
    if (Size > UINT32_MAX) throw EInvalidTiffData();

    // Made in memory, where every byte no directory or value fills is a zero.
    const TEndianness Order = Endianness();
    TMemoryStream Block;
    Block.SetSize(Size);
    const TSavingInfo& Thumbnails = Infos[InfoIndex(esThumbnail)];
    WriteTiffHeader(Block, Order, static_cast<uint32_t>(Infos[InfoIndex(esGeneral)].StartOffset));
    for (TExifSectionKind Kind : WrittenKinds) {
        const TSavingInfo& Info = Infos[InfoIndex(Kind)];
        if (Info.DirectorySize == 0) continue;
        TExifSection& Section = GetSection(Kind);
        Block.SetPosition(Info.StartOffset);
        WriteWord(Block, static_cast<uint16_t>((Info.DirectorySize - 6) / 12), Order);
        int64_t DataOffset = Info.StartOffset + Info.DirectorySize;
        for (const TExifTag& Tag : Section) {
            if (!IsSaved(Tag)) continue;
            if (&Tag == MakerNote) {
                Tag.WriteHeader(Block, Order, static_cast<uint32_t>(MakerNoteOffset));
                continue;
            }
            Tag.WriteHeader(Block, Order, static_cast<uint32_t>(DataOffset));
            if (Tag.DataSize() > 4) DataOffset += WordAligned(Tag.DataSize());
        }
        WriteLongWord(Block, Kind == esGeneral ? static_cast<uint32_t>(Thumbnails.StartOffset) : 0, Order);
        for (const TExifTag& Tag : Section) {
            if (!IsSaved(Tag) || &Tag == MakerNote || Tag.DataSize() <= 4) continue;
            Tag.WriteOffsettedData(Block, Order);
            Block.SetPosition(WordAligned(Block.Position()));
        }
    }
    if (ThumbnailSize > 0) {
        Block.SetPosition(Thumbnails.End() - WordAligned(ThumbnailSize));
        for (const auto& Piece : Thumbnail->Pieces) Block.WriteBuffer(Piece.data(), static_cast<int64_t>(Piece.size()));
    }
    const auto Loaded = LoadedBlock();
    for (const TKeptBytes& K : Kept) {
        const int64_t End = std::min<int64_t>(K.End + K.Shift, static_cast<int64_t>(Loaded.size()));
        if (!K.FromLoaded || K.Begin + K.Shift >= End) continue;
        Block.SetPosition(K.Begin);
        Block.WriteBuffer(Loaded.data() + K.Begin + K.Shift, End - K.Begin - K.Shift);
    }
    if (MakerNote) {
        Block.SetPosition(MakerNoteOffset);
        Block.WriteBuffer(MakerNote->Data(), MakerNote->DataSize());
    }
    Stream.WriteBuffer(Block.Memory(), Size);
}

// ---------------------------------------------------------------------------------------------
// Files

void TExifData::GetGraphicSaveMethod(TStream& Stream, TGraphicSaveMethod& Method)
{
    using namespace std::placeholders;
    TGraphicHandlers Handlers;
    Handlers.SaveJPEG = std::bind(&TExifData::DoSaveToJPEG, this, _1, _2);
    Handlers.SavePSD = std::bind(&TExifData::DoSaveToPSD, this, _1, _2);
    Handlers.SaveTIFF = std::bind(&TExifData::DoSaveToTIFF, this, _1, _2);
    Handlers.BlockChanges = [this](TMetadataChanges& Changes) { GetBlockChanges(Changes); };
    Tessel::Exif::GetGraphicSaveMethod(Stream, Handlers, Method);
    // The linked IPTC data changed with ours: both go into the file, or neither.
    TGraphicSaveMethod IPTCMethod;
    if (Method && LinkedIPTC() && LinkedIPTC()->Modified()) LinkedIPTC()->GetGraphicSaveMethod(Stream, IPTCMethod);
    if (!IPTCMethod) return;
    Method = [ExifMethod = std::move(Method), IPTCMethod](TStream& InStream, TStream& OutStream) {
        TMemoryStream WithExif;
        ExifMethod(InStream, WithExif);
        WithExif.SetPosition(0);
        IPTCMethod(WithExif, OutStream);
    };
}

void TExifData::SaveToGraphic(const std::string& FileName)
{
    DoSaveToGraphic(FileName, [this](TStream& S, TGraphicSaveMethod& M) { GetGraphicSaveMethod(S, M); });
}

void TExifData::SaveToGraphic(IStreamPersist& Graphic)
{
    DoSaveToGraphic(Graphic, [this](TStream& S, TGraphicSaveMethod& M) { GetGraphicSaveMethod(S, M); });
}

void TExifData::GetBlockChanges(TMetadataChanges& Changes)
{
    // The block is the TIFF structure alone: formats that keep it in a block of their own need
    // no JPEG identifier.
    if (GetEmpty()) {
        Changes.Exif = Changes.Exif.Removed();
    } else {
        TMemoryStream Block;
        SaveToStream(Block);
        Changes.Exif = Changes.Exif.Replaced(TBytes(Block.Memory(), Block.Memory() + Block.Size()));
    }
    if (XMPPacket().GetEmpty()) {
        Changes.XMP = Changes.XMP.Removed();
    } else {
        TMemoryStream Packet;
        XMPPacket().SaveToStream(Packet);
        Changes.XMP = Changes.XMP.Replaced(std::string(reinterpret_cast<const char*>(Packet.Memory()), static_cast<size_t>(Packet.Size())));
    }
}

void TExifData::DoSaveToJPEG(TStream& InStream, TStream& OutStream)
{
    // The first EXIF segment, the first frame, and where the last APP0 or APP1 segment ends: the
    // rewrite moves those, and copies everything behind them as one run to the end.
    IFoundJPEGSegmentPtr OldExif;
    int64_t SegmentsEnd = 0;
    std::optional<TJPEGStartOfFrameData> Frame;
    const int64_t StartPos = InStream.Position();
    for (const auto& Segment : Enumerate(JPEGHeader(InStream, StartOfFrameMarkers + TJPEGMarkers{jmJFIF, jmApp1}))) {
        if (Segment->GetMarkerNum() == jmJFIF || Segment->GetMarkerNum() == jmApp1) {
            SegmentsEnd = std::max(SegmentsEnd, Segment->GetOffset() + int64_t{Segment->GetTotalSize()});
            if (!OldExif && Segment->GetMarkerNum() == jmApp1 && Segment->IsExifBlock(true)) OldExif = Segment;
        } else if (!Frame) {
            Frame = TJPEGStartOfFrameData::TryRead(*Segment);
        }
    }
    const int64_t OldExifSize = OldExif ? OldExif->GetData().Size() : 0;
    InStream.SetPosition(StartPos);
    TExifTag* Tag;
    if (Frame && (Sections(esDetails).Find(ttPixelXDimension, Tag) || Sections(esDetails).Find(ttPixelYDimension, Tag))) {
        // Only a size that differs is written: its XMP mirror stays as it was otherwise.
        if (ExifImageWidth() != TLongWordTagValue(Frame->ImageWidth())) SetExifImageWidth(Frame->ImageWidth());
        if (ExifImageHeight() != TLongWordTagValue(Frame->ImageHeight())) SetExifImageHeight(Frame->ImageHeight());
    }
    if (GetEmpty()) {
        UpdateApp1JPEGSegments(InStream, OutStream, this, &XMPPacket());
        return;
    }
    // A shorter block is padded to the old segment's size: whatever follows keeps its place, and
    // with it what maker notes point at behind the segment (previews counted from the TIFF
    // header). The segment keeps its place too where cameras put it, first or behind the JFIF
    // segment.
    TExifTag* Note;
    const bool NoteFromFile = Sections(esDetails).Find(ttMakerNote, Note) && IsSaved(*Note) &&
                              Note->OriginalDataOffset() >= 8;
    const TTiffExtent Reach = NoteFromFile ? MakerNoteExtent(*Note) : TTiffExtent{};
    TUserJPEGSegment Segment(jmApp1);
    auto& Data = Segment.Data();
    Data.WriteBuffer(TJPEGSegment::ExifHeader.data(), static_cast<int64_t>(TJPEGSegment::ExifHeader.size()));
    SaveToStream(Data);
    if (Data.Size() < OldExifSize) Data.SetSize(OldExifSize);
    if (!Reach.PastBlock || Data.Size() <= OldExifSize) {
        UpdateApp1JPEGSegments(InStream, OutStream, &Segment, &XMPPacket());
        return;
    }
    // A larger block moves what follows. A preview behind every segment the rewrite moves is
    // copied in one run with the rest of the file, and the note's offset to it can follow it;
    // anything else the note points at there would be lost. The block must be the one loaded
    // from this file's segment, the note must lie in the new block as it was loaded, and an IPTC
    // save following ours would move the preview again.
    const int64_t HeaderSize = static_cast<int64_t>(TJPEGSegment::ExifHeader.size());
    const auto Bytes = [](const TCustomMemoryStream& Stream, int64_t At, int64_t Size) {
        return std::span<const uint8_t>(Stream.Memory() + At, static_cast<size_t>(Size));
    };
    const auto Written = [&](int64_t At, int64_t Size) { return Bytes(Data, At, Size); };
    const auto Loaded = LoadedBlock();
    const bool FromThisFile = OldExif && OldExifSize - HeaderSize == static_cast<int64_t>(Loaded.size()) &&
                              std::ranges::equal(Bytes(OldExif->GetData(), HeaderSize, OldExifSize - HeaderSize), Loaded);
    const int64_t OldTiff = OldExif ? OldExif->GetOffsetOfData() + HeaderSize : 0;
    const TFilePointer* Preview = Reach.Behind.size() == 1 ? &Reach.Behind.front() : nullptr;
    const int64_t NoteAt = HeaderSize + Note->OriginalDataOffset();
    const int64_t OldEnd = OldExif ? std::max(SegmentsEnd, OldExif->GetOffset() + int64_t{OldExif->GetTotalSize()}) : 0;
    const std::span<const uint8_t> NoteBytes(Note->Data(), static_cast<size_t>(Note->DataSize()));
    const bool Mendable =
        FromThisFile && Preview && !(LinkedIPTC() && LinkedIPTC()->Modified()) &&
        OldTiff + Preview->Begin >= OldEnd &&
        OldTiff + Preview->Begin + Preview->Length <= InStream.Size() &&
        Preview->ValueAt >= Note->OriginalDataOffset() &&
        Preview->ValueAt + 4 <= Note->OriginalDataOffset() + Note->DataSize() &&
        NoteAt + Note->DataSize() <= Data.Size() &&
        std::ranges::equal(Written(NoteAt, Note->DataSize()), NoteBytes);
    if (!Mendable) throw EMakerNoteDataBehindSegment();
    const int64_t ExifAt = UpdateApp1JPEGSegments(InStream, OutStream, &Segment, &XMPPacket());
    // The run behind the moved segments ends where the file does, in both.
    const int64_t End = OutStream.Position();
    const int64_t NewTiff = ExifAt + 4 + HeaderSize;
    const int64_t NewOffset = GetLongWord(Written(HeaderSize + Preview->ValueAt, 4).data(), Preview->Order) +
                              (End - InStream.Size()) - (NewTiff - OldTiff);
    if (ExifAt < 0 || NewOffset < 0 || NewOffset > UINT32_MAX) throw EMakerNoteDataBehindSegment();
    OutStream.SetPosition(NewTiff + Preview->ValueAt);
    WriteLongWord(OutStream, static_cast<uint32_t>(NewOffset), Preview->Order);
    OutStream.SetPosition(End);
}

void TExifData::DoSaveToPSD(TStream& InStream, TStream& OutStream)
{
    RewritePSDResources(InStream, OutStream, [this](std::vector<IAdobeResBlockPtr> FileBlocks) {
        std::vector<IAdobeResBlockPtr> Blocks;
        const bool HasIPTC = !EmbeddedIPTC().Empty();
        if (HasIPTC) Blocks.push_back(CreateAdobeBlock(TIPTCData::IPTCResourceTypeID, &EmbeddedIPTC()));
        if (!XMPPacket().GetEmpty()) Blocks.push_back(CreateAdobeBlock(TXMPPacket::XMPResourceTypeID, &XMPPacket()));
        // The file's own IPTC resource stays unless ours replaces it: two would contradict each other.
        for (const auto& Block : FileBlocks)
            if (!Block->IsExifBlock(true) && !Block->IsXMPBlock(true) &&
                !(HasIPTC && Block->GetTypeID() == TIPTCData::IPTCResourceTypeID))
                Blocks.push_back(Block);
        Sections(esGeneral).Remove({ttXMP, ttIPTC});
        if (!GetEmpty()) Blocks.insert(Blocks.begin(), CreateAdobeBlock(ExifResourceTypeID, this));
        return Blocks;
    });
}

void TExifData::DoSaveToTIFF(TStream& InStream, TStream& OutStream)
{
    if (FRemovePaddingTagsOnSave) RemovePaddingTags();
    FFirstDirectoryRewritten = false;
    RewriteTiff(InStream, OutStream, InterfaceRef<ITiffRewriteCallback>());
    if (FFirstDirectoryRewritten) return;
    const bool HasData = HasSavedTags(GetSection(esGeneral)) || HasSavedTags(GetSection(esDetails)) ||
                         HasSavedTags(GetSection(esGPS)) || !EmbeddedIPTC().Empty() || !XMPPacket().GetEmpty();
    if (HasData) throw EInvalidTiffData();
}

bool TExifData::IsOwnSection(const ITiffDirectoryPtr& Directory, TExifSectionKind Kind)
{
    return Directory.get() == static_cast<ITiffDirectory*>(&GetSection(Kind));
}

void TExifData::AddNewTags(TTiffDirectoryRewriter& Rewriter)
{
    const ITiffDirectoryPtr& Source = Rewriter.Source();
    const auto HasTags = [this](TExifSectionKind Kind) { return HasSavedTags(GetSection(Kind)); };
    if (IsOwnSection(Source, esDetails)) {
        if (HasTags(esInterop))
            Rewriter.AddSubDirectory(ttInteropOffset, GetSection(esInterop).InterfaceRef<ITiffDirectory>(), nullptr);
        return;
    }
    if (!IsFirstMainDirectory(Source)) return;
    FFirstDirectoryRewritten = true;
    // The metadata of IFD0; the tags that describe the picture are the file's own.
    for (TExifTag& Tag : GetSection(esGeneral))
        if (IsSaved(Tag) && IsKnownExifTagInMainIFD(Tag.ID(), Tag.DataType()) && Tag.ID() != ttExifOffset &&
            Tag.ID() != ttGPSOffset && !(Tag.ID() == ttIPTC && !EmbeddedIPTC().Empty()))
            Rewriter.AddTag(Tag.InterfaceRef<ITiffTag>());
    if (!EmbeddedIPTC().Empty()) Rewriter.AddTag(ttIPTC, &EmbeddedIPTC(), MetadataBlockDataType(ttIPTC));
    if (!XMPPacket().GetEmpty()) Rewriter.AddTag(ttXMP, &XMPPacket(), MetadataBlockDataType(ttXMP));
    const auto Callback = InterfaceRef<ITiffRewriteCallback>();
    if (HasTags(esDetails)) Rewriter.AddSubDirectory(ttExifOffset, GetSection(esDetails).InterfaceRef<ITiffDirectory>(), Callback);
    if (HasTags(esGPS)) Rewriter.AddSubDirectory(ttGPSOffset, GetSection(esGPS).InterfaceRef<ITiffDirectory>(), Callback);
}

void TExifData::RewritingOldTag(const ITiffDirectoryPtr& Source, uint16_t TagID, TTiffDataType DataType, bool& Rewrite)
{
    if (IsFirstMainDirectory(Source)) {
        // This data's metadata replace the old ones, also where they are gone here. A packet that
        // is empty may be one the file holds in a form not read as XMP: that stays.
        if (IsKnownExifTagInMainIFD(TagID, DataType) || (TagID == ttXMP && !XMPPacket().GetEmpty())) Rewrite = false;
        return;
    }
    for (TExifSectionKind Kind : {esDetails, esGPS, esInterop}) {
        if (!IsOwnSection(Source, Kind)) continue;
        TExifTag* Tag;
        // The interoperability pointer is the callback's to add; a stale one is not kept.
        if ((Kind == esDetails && TagID == ttInteropOffset) || (GetSection(Kind).Find(TagID, Tag) && !IsSaved(*Tag)))
            Rewrite = false;
        return;
    }
}

}  // namespace Tessel::Exif
