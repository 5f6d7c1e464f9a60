// The TIFF directory rewriter: a new layout of the directories, their data and image data.
#include "Tessel.Exif.TiffUtils.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <span>
#include <tuple>

namespace Tessel::Exif {

namespace {

constexpr char UnitName[] = "Tessel.Exif.TiffUtils";

constexpr uint16_t ExifOffsetTagID = 34665;
constexpr uint16_t MakerNoteTagID = 37500;
constexpr uint16_t OffsetSchemaTagID = 59933;
// Panasonic's IFD0: single offsets to its sensor data and to a directory of the maker's.
constexpr uint16_t PanasonicRawDataOffsetTagID = 0x118;
constexpr uint16_t PanasonicCameraIFDTagID = 0x120;
constexpr uint16_t PanasonicRawDataOffset2TagID = 0x122;

// Zeros for the bytes of the output that no data fills.
void WriteZeros(TStream& Stream, int64_t Count)
{
    static constexpr uint8_t Zeros[4096] = {};
    while (Count > 0) {
        const int64_t N = std::min<int64_t>(Count, sizeof Zeros);
        Stream.WriteBuffer(Zeros, N);
        Count -= N;
    }
}

// Pads what was written since Start up to Size bytes.
void PadTo(TStream& Stream, int64_t Start, int64_t Size)
{
    WriteZeros(Stream, Start + Size - Stream.Position());
}

// Offsets and byte counts of image data, read as unsigned 32-bit values whatever their type.
std::vector<uint32_t> LoadImageValues(ITiffParser& Parser, TTiffTagInfo Info)
{
    if (Info.DataType == tdLongInt) Info.DataType = tdLongWord;
    return LoadOffsetArray(Parser, Info);
}

bool IsFirstMainDirectory(const ITiffDirectoryPtr& Directory)
{
    return Directory && !Directory->GetParent() && Directory->GetIndex() == 0;
}

bool IDLess(const std::unique_ptr<TTiffDirectoryRewriter::TTagToWrite>& A, uint16_t ID) { return A->ID() < ID; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// What the rewriters of one rewrite share

// A run of old bytes that tags or image items refer to, copied as one piece.
struct TTiffDirectoryRewriter::TOldBlock {
    const ITiffParser* Parser;
    int64_t OldStart;
    int64_t Size;
    int64_t NewStart = -1;  // until placed
};

class TTiffDirectoryRewriter::TRewriteContext {
public:
    using TKey = std::pair<const ITiffParser*, int64_t>;

    // The old directories taken over, by parser and offset: the rewriter that writes each, or
    // none when it cannot be written (unreadable, refused as a loop, or dropped by the callback).
    std::map<TKey, TTiffDirectoryRewriter*> Directories;
    // Where the image-data arrays made from one pair of old arrays went.
    std::map<std::tuple<const ITiffParser*, TInternalTiffTagKind, TImageArrays>, uint32_t> ImageArrays;
    // A Panasonic raw file ("IIU\0"), whose IFD0 holds offsets of the maker's own.
    bool PanasonicRaw = false;

    // Old bytes a rewriter copies along, known once all rewriters are made.
    void NoteOldBytes(const ITiffParser* Parser, int64_t Start, int64_t Size, const TTagToWrite* Tag)
    {
        FRanges.push_back({Parser, Start, Size, Tag});
    }

    // Where the old bytes of Parser noted so far begin, in ascending order.
    std::vector<int64_t> NotedStarts(const ITiffParser* Parser) const
    {
        std::vector<int64_t> Result;
        for (const TRange& R : FRanges)
            if (R.Parser == Parser) Result.push_back(R.Start);
        std::ranges::sort(Result);
        return Result;
    }

    // The block that holds Size old bytes at Start. Overlapping ranges form one block, so that
    // old bytes shared by tags or image items are copied once. None for an empty range outside
    // every block.
    TOldBlock* BlockOf(const TTagToWrite* ProtectedTag, const ITiffParser* Parser, int64_t Start, int64_t Size)
    {
        if (!FBlocksMade) MakeBlocks(ProtectedTag);
        auto It = std::upper_bound(FBlocks.begin(), FBlocks.end(), TKey{Parser, Start},
                                   [](const TKey& K, const TOldBlock& B) { return K < TKey{B.Parser, B.OldStart}; });
        if (It != FBlocks.begin()) {
            --It;
            if (It->Parser == Parser && Start + Size <= It->OldStart + It->Size && (Size > 0 || Start < It->OldStart + It->Size))
                return &*It;
        }
        if (Size == 0) return nullptr;
        // Bytes no rewriter noted (one made after the layout began) get a block of their own.
        return &FExtraBlocks.emplace_back(TOldBlock{Parser, Start, Size});
    }

private:
    struct TRange {
        const ITiffParser* Parser;
        int64_t Start;
        int64_t Size;
        const TTagToWrite* Tag;
    };

    // The protected maker note keeps its own place and is no part of any block.
    void MakeBlocks(const TTagToWrite* ProtectedTag)
    {
        FBlocksMade = true;
        std::sort(FRanges.begin(), FRanges.end(),
                  [](const TRange& A, const TRange& B) { return TKey{A.Parser, A.Start} < TKey{B.Parser, B.Start}; });
        for (const TRange& R : FRanges) {
            if (R.Tag && R.Tag == ProtectedTag) continue;
            if (!FBlocks.empty() && FBlocks.back().Parser == R.Parser && R.Start < FBlocks.back().OldStart + FBlocks.back().Size)
                FBlocks.back().Size = std::max(FBlocks.back().Size, R.Start + R.Size - FBlocks.back().OldStart);
            else
                FBlocks.push_back({R.Parser, R.Start, R.Size});
        }
        FRanges.clear();
        FRanges.shrink_to_fit();
    }

    std::vector<TRange> FRanges;
    bool FBlocksMade = false;
    std::vector<TOldBlock> FBlocks;  // sorted, never resized once made
    std::deque<TOldBlock> FExtraBlocks;
};

// ---------------------------------------------------------------------------------------------
// Tags to write

void TTiffDirectoryRewriter::TInternaTiffTagToWrite::WriteData(TStream& Stream, TEndianness Endianness)
{
    const auto Items = std::span(FParent->FImageInfo).subspan(FFirstItem, FKind == itNormal ? 0 : ElementCount());
    switch (FKind) {
    case itImageOffsets:
        for (const auto& Item : Items) WriteLongWord(Stream, Item.NewOffset, Endianness);
        break;
    case itImageByteCounts:
        for (const auto& Item : Items) WriteLongWord(Stream, Item.ByteCount, Endianness);
        break;
    case itNormal: {
        // The parser checked at load time that the data lies within the stream.
        std::vector<uint8_t> Buffer(static_cast<size_t>(DataSize()));
        FParser->LoadTagData(FInfo, Buffer.data());
        WriteTiffTagData(FInfo.DataType, FInfo.ElementCount, Buffer.data(), Stream, Endianness);
        break;
    }
    }
}

TTiffDirectoryRewriter::TExternalTiffTagToWrite::TExternalTiffTagToWrite(TTiffDirectoryRewriter& AParent, ITiffTagPtr ATag,
                                                                         bool AAsBytes)
    : TTagToWrite(AParent, TTiffTagInfo{0, ATag->GetOriginalDataOffset(), ATag->GetID(), ATag->GetDataType(),
                                        ATag->GetElementCount()}),
      FTag(std::move(ATag)),
      FAsBytes(AAsBytes)
{
}

void TTiffDirectoryRewriter::TExternalTiffTagToWrite::WriteData(TStream& Stream, TEndianness Endianness)
{
    TCustomMemoryStream& Data = FTag->GetData();
    const int64_t Available = Data.Size() / std::max(TiffElementSize(FInfo.DataType), 1);
    const auto Count = static_cast<int32_t>(std::min<int64_t>(FInfo.ElementCount, Available));
    if (FAsBytes)
        Stream.WriteBuffer(Data.Memory(), int64_t{Count} * TiffElementSize(FInfo.DataType));
    else
        WriteTiffTagData(FInfo.DataType, Count, Data.Memory(), Stream, Endianness);
}

TTiffDirectoryRewriter::TTiffSubDirToWrite::TTiffSubDirToWrite(TTiffDirectoryRewriter& AParent, uint16_t AOffsetID,
                                                               TTiffDataType ADataType)
    : TTagToWrite(AParent, TTiffTagInfo{0, 0, AOffsetID, ADataType == tdSubDirectory ? tdSubDirectory : tdLongWord, 0})
{
}

TTiffDirectoryRewriter::TTiffSubDirToWrite::TTiffSubDirToWrite(TTiffDirectoryRewriter& AParent, uint16_t AOffsetID,
                                                               std::unique_ptr<TTiffDirectoryRewriter> ADirectory,
                                                               TTiffDataType ADataType)
    : TTiffSubDirToWrite(AParent, AOffsetID, ADataType)
{
    AddDirectory(std::move(ADirectory));
}

void TTiffDirectoryRewriter::TTiffSubDirToWrite::AddDirectory(std::unique_ptr<TTiffDirectoryRewriter> ADirectory)
{
    TTiffDirectoryRewriter* Target = ADirectory.get();
    FElements.push_back({Target, std::move(ADirectory)});
    ++FInfo.ElementCount;
}

void TTiffDirectoryRewriter::TTiffSubDirToWrite::AddReference(TTiffDirectoryRewriter& ADirectory)
{
    FElements.push_back({&ADirectory, nullptr});
    ++FInfo.ElementCount;
}

TTiffDirectoryRewriter& TTiffDirectoryRewriter::TTiffSubDirToWrite::Directory(int Index) const
{
    if (Index < 0 || Index >= DirectoryCount()) ListIndexError(Index);
    return *FElements[static_cast<size_t>(Index)].Target;
}

bool TTiffDirectoryRewriter::TTiffSubDirToWrite::OwnsDirectory(int Index) const
{
    if (Index < 0 || Index >= DirectoryCount()) ListIndexError(Index);
    return FElements[static_cast<size_t>(Index)].Owned != nullptr;
}

void TTiffDirectoryRewriter::TTiffSubDirToWrite::WriteData(TStream& Stream, TEndianness Endianness)
{
    for (const auto& Element : FElements) WriteLongWord(Stream, Element.Target->NewIFDOffset(), Endianness);
}

// ---------------------------------------------------------------------------------------------
// Layout

uint32_t TTiffDirectoryRewriter::TNewOffsets::Place(int64_t Size)
{
    // TIFF wants every directory and value at an even offset.
    NextOffset += NextOffset & 1;
    if (ProtectedTag) {
        const int64_t Start = ProtectedTag->NewDataOffset();
        const int64_t End = Start + ProtectedTag->ElementCount();
        if (NextOffset < End && NextOffset + Size >= Start) {
            JumpedFrom = NextOffset;
            NextOffset = End + (End & 1);
        }
    }
    const int64_t Result = NextOffset;
    NextOffset += Size;
    // TIFF offsets have 32 bits: a larger structure cannot be written.
    if (NextOffset > UINT32_MAX) throw EInvalidTiffData();
    return static_cast<uint32_t>(Result);
}

// ---------------------------------------------------------------------------------------------
// TTiffDirectoryRewriter

TTiffDirectoryRewriter::TTiffDirectoryRewriter(ITiffDirectoryPtr ASource, const ITiffRewriteCallbackPtr& Callback,
                                               std::shared_ptr<TRewriteContext> AContext)
    : FSource(std::move(ASource)), FContext(AContext ? std::move(AContext) : std::make_shared<TRewriteContext>())
{
    if (Callback) Callback->AddNewTags(*this);
    FDoneInitialization = true;
    if (!FRewriteSource || !FSource) return;
    std::unordered_set<uint16_t> Taken;
    for (const auto& Tag : FTagsToWrite) Taken.insert(Tag->ID());
    if (auto Found = std::dynamic_pointer_cast<IFoundTiffDirectory>(FSource)) {
        FSourceInfo = Found->GetTagInfo();
        FSourceParser = Found->GetParser();
        FOldSize = FSourceParser->GetStream().Size() - FSourceParser->GetBasePosition();
        // From here on, pointers to this directory (also from below it) lead to this rewriter.
        auto [It, New] = FContext->Directories.emplace(TRewriteContext::TKey{FSourceParser.get(), Found->GetOffset()}, this);
        if (!New && !It->second) It->second = this;
        for (const auto& Info : FSourceInfo)
            if (RewriteOldTag(Info, Callback, Taken)) TakeOverFoundTag(Info, Callback);
    } else {
        // Sub-directories of the data model are the callback's to add.
        for (const auto& Tag : TEnumeration(FSource->GetEnumerator()))
            if (RewriteOldTag(TTiffTagInfo{0, 0, Tag->GetID(), Tag->GetDataType(), Tag->GetElementCount()}, Callback, Taken))
                FTagsToWrite.push_back(std::make_unique<TExternalTiffTagToWrite>(*this, Tag));
    }
    // Taken over in stored order and sorted once: a directory in any order costs n log n.
    std::sort(FTagsToWrite.begin(), FTagsToWrite.end(), [](const auto& A, const auto& B) { return A->ID() < B->ID(); });
    if (!FSourceParser) return;
    TryTakeImageData(273, 279);  // strips
    TryTakeImageData(324, 325);  // tiles
    TryTakeImageData(513, 514);  // JPEG thumbnail
    for (const auto& Tag : FTagsToWrite)
        if (auto* Internal = dynamic_cast<TInternaTiffTagToWrite*>(Tag.get());
            Internal && Internal->FKind == itNormal && Internal->DataSize() > 4)
            FContext->NoteOldBytes(FSourceParser.get(), Internal->OldDataOffset(), Internal->DataSize(), Internal);
    for (const auto& Item : FImageInfo)
        if (const int64_t Size = PresentImageSize(Item); Size > 0)
            FContext->NoteOldBytes(FSourceParser.get(), Item.OldOffset, Size, nullptr);
    // Sized by what else lies in the file, so taken once everything else is noted.
    if (FContext->PanasonicRaw && IsFirstMainDirectory(FSource)) TakePanasonicOffsets();
}

void TTiffDirectoryRewriter::TakePanasonicOffsets()
{
    // The sensor data have no byte count of their own (StripByteCounts may count the unpacked
    // picture, or be 0): from any offset that leads to them they run up to whatever comes next,
    // or to the end. The strips keep their byte counts; only their bytes are carried so far.
    const std::vector<int64_t> Starts = FContext->NotedStarts(FSourceParser.get());
    const auto SensorDataSize = [&](uint32_t Offset) {
        const auto Next = std::ranges::upper_bound(Starts, int64_t{Offset});
        return std::min<int64_t>((Next == Starts.end() ? FOldSize : *Next) - Offset, UINT32_MAX);
    };
    std::vector<TImageItem> Reaches;
    for (const auto& Item : FImageInfo)
        if (Item.OldOffset >= 8 && Item.OldOffset < FOldSize)
            Reaches.push_back({static_cast<uint32_t>(SensorDataSize(Item.OldOffset)), Item.OldOffset});
    for (const uint16_t ID : {PanasonicRawDataOffsetTagID, PanasonicRawDataOffset2TagID, PanasonicCameraIFDTagID}) {
        TTagToWrite* Found;
        if (!FindTagToWrite(ID, Found)) continue;
        auto* Tag = dynamic_cast<TInternaTiffTagToWrite*>(Found);
        if (!Tag || Tag->FKind != itNormal || Tag->ElementCount() != 1 ||
            !TTiffDataTypes{tdLongWord, tdSubDirectory}.Contains(Tag->DataType()))
            continue;
        const uint32_t Offset = LoadImageValues(*FSourceParser, Tag->Info()).at(0);
        // One pointing nowhere is left as it is: there is nothing to carry along.
        if (Offset < 8 || Offset >= FOldSize) continue;
        const int64_t Size = ID == PanasonicCameraIFDTagID ? SelfRelativeDirectorySize(Offset) : SensorDataSize(Offset);
        Tag->FFirstItem = FImageInfo.size();
        Tag->FKind = itImageOffsets;
        FImageInfo.push_back({static_cast<uint32_t>(Size), Offset, 0});
        Reaches.push_back(FImageInfo.back());
    }
    for (const auto& Item : Reaches) FContext->NoteOldBytes(FSourceParser.get(), Item.OldOffset, Item.ByteCount, nullptr);
}

int64_t TTiffDirectoryRewriter::SelfRelativeDirectorySize(uint32_t Offset) const
{
    // The directory's values lie at offsets from its own start: it moves as one piece.
    TStream& Stream = FSourceParser->GetStream();
    const TEndianness Endianness = FSourceParser->GetEndianness();
    const int64_t Start = FSourceParser->GetBasePosition() + Offset;
    const int64_t Available = FOldSize - Offset;
    uint8_t Bytes[12];
    Stream.SetPosition(Start);
    if (Available < 2 || Stream.Read(Bytes, 2) != 2) return Available;
    const int64_t Count = GetWord(Bytes, Endianness);
    int64_t Size = std::min(Available, 2 + 12 * Count + 4);
    for (int64_t I = 0; I < Count && 2 + 12 * (I + 1) <= Available; ++I) {
        if (Stream.Read(Bytes, 12) != 12) break;
        TTiffTagInfo Info;
        Info.DataType = static_cast<TTiffDataType>(GetWord(Bytes + 2, Endianness));
        Info.ElementCount = static_cast<int32_t>(GetLongWord(Bytes + 4, Endianness));
        if (!Info.IsWellFormed() || Info.DataSize() <= 4) continue;
        const int64_t End = int64_t{GetLongWord(Bytes + 8, Endianness)} + Info.DataSize();
        if (End <= Available) Size = std::max(Size, End);
    }
    return std::min<int64_t>(Size, UINT32_MAX);
}

bool TTiffDirectoryRewriter::RewriteOldTag(const TTiffTagInfo& Info, const ITiffRewriteCallbackPtr& Callback,
                                           std::unordered_set<uint16_t>& Taken)
{
    if (!Info.IsWellFormed() || Taken.contains(Info.ID)) return false;
    bool Rewrite = true;
    if (Callback) Callback->RewritingOldTag(FSource, Info.ID, Info.DataType, Rewrite);
    if (Rewrite) Taken.insert(Info.ID);
    return Rewrite;
}

void TTiffDirectoryRewriter::TakeOverFoundTag(const TTiffTagInfo& Info, const ITiffRewriteCallbackPtr& Callback)
{
    // Only real pointers are followed: a count or size read as an offset would replace the tag
    // by a pointer to whatever lies there. Panasonic's camera directory counts its offsets from
    // its own start: it moves as one piece (TakePanasonicOffsets).
    const bool PanasonicCameraIFD =
        FContext->PanasonicRaw && Info.ID == PanasonicCameraIFDTagID && IsFirstMainDirectory(FSource);
    if (IsSubDirectoryPointer(Info.ID, Info.DataType) && !PanasonicCameraIFD) {
        if (const auto Offsets = SubDirectoryOffsets(*FSourceParser, Info); !Offsets.empty()) {
            TakeOverPointer(Info, Offsets, Callback);
            return;
        }
    }
    FTagsToWrite.push_back(std::make_unique<TInternaTiffTagToWrite>(*this, Info, FSourceParser));
}

void TTiffDirectoryRewriter::TakeOverPointer(const TTiffTagInfo& Info, const std::vector<uint32_t>& Offsets,
                                             const ITiffRewriteCallbackPtr& Callback)
{
    auto Pointer = std::make_unique<TTiffSubDirToWrite>(*this, Info.ID, Info.DataType);
    for (const uint32_t Offset : Offsets) {
        // Looked up before anything is read: many pointers to one directory read it once.
        const auto [It, New] = FContext->Directories.emplace(TRewriteContext::TKey{FSourceParser.get(), Offset}, nullptr);
        if (!New) {
            if (It->second) Pointer->AddReference(*It->second);
            continue;
        }
        IFoundTiffDirectoryPtr SubDir;
        if (!FSourceParser->ParseSubDirectoryAt(FSource, Info.ID, Offset, SubDir)) continue;
        auto Sub = std::make_unique<TTiffDirectoryRewriter>(SubDir, Callback, FContext);
        if (Sub->RewriteSource()) Pointer->AddDirectory(std::move(Sub));
    }
    // Elements whose directory is not written are left out, and with them a pointer that has none.
    if (Pointer->DirectoryCount() > 0) FTagsToWrite.push_back(std::move(Pointer));
}

int64_t TTiffDirectoryRewriter::PresentImageSize(const TImageItem& Item) const
{
    return std::clamp<int64_t>(FOldSize - Item.OldOffset, 0, Item.ByteCount);
}

void TTiffDirectoryRewriter::TryTakeImageData(uint16_t OffsetsID, uint16_t ByteCountsID)
{
    TTagToWrite *FoundOffsets, *FoundByteCounts;
    if (!FindTagToWrite(OffsetsID, FoundOffsets) || !FindTagToWrite(ByteCountsID, FoundByteCounts)) return;
    auto* Offsets = dynamic_cast<TInternaTiffTagToWrite*>(FoundOffsets);
    auto* ByteCounts = dynamic_cast<TInternaTiffTagToWrite*>(FoundByteCounts);
    if (!Offsets || !ByteCounts) return;
    const int32_t Count = ByteCounts->ElementCount();
    // Rewritten as LONGs, the arrays must still have a size that fits.
    if (Offsets->ElementCount() != Count || Count > INT32_MAX / 4) return;
    if (!TTiffDataTypes{tdWord, tdLongWord, tdSubDirectory}.Contains(Offsets->DataType()) ||
        !TTiffDataTypes{tdWord, tdLongWord, tdLongInt}.Contains(ByteCounts->DataType()))
        return;
    const auto OffsetValues = LoadImageValues(*FSourceParser, Offsets->Info());
    const auto ByteCountValues = LoadImageValues(*FSourceParser, ByteCounts->Info());
    if (ByteCountValues.size() != OffsetValues.size()) return;
    // An empty item may stand anywhere, also at offset 0 (a tile left out of a sparse picture)
    // or at the very end, where a rewrite puts an empty last strip.
    for (size_t I = 0; I < OffsetValues.size(); ++I)
        if (ByteCountValues[I] > 0 && (OffsetValues[I] < 8 || OffsetValues[I] >= FOldSize)) return;
    // Data reaching past the end of the old stream keeps its declared length; what is there is
    // copied (PresentImageSize), nothing beyond.
    const TImageArrays Arrays{Offsets->OldDataOffset(), ByteCounts->OldDataOffset(), Offsets->DataType(),
                              ByteCounts->DataType(), Count};
    Offsets->FFirstItem = ByteCounts->FFirstItem = FImageInfo.size();
    InitializeImageInfo(OffsetValues, ByteCountValues);
    for (auto* Tag : {Offsets, ByteCounts}) {
        Tag->FInfo.DataType = tdLongWord;
        Tag->FOldArrays = Arrays;
    }
    Offsets->FKind = itImageOffsets;
    ByteCounts->FKind = itImageByteCounts;
}

void TTiffDirectoryRewriter::InitializeImageInfo(const std::vector<uint32_t>& Offsets, const std::vector<uint32_t>& ByteCounts)
{
    RTL_ASSERT(Offsets.size() == ByteCounts.size(), UnitName);
    FImageInfo.reserve(FImageInfo.size() + Offsets.size());
    for (size_t I = 0; I < Offsets.size(); ++I) FImageInfo.push_back({ByteCounts[I], Offsets[I], 0});
}

void TTiffDirectoryRewriter::InsertTag(std::unique_ptr<TTagToWrite> Tag)
{
    int Index;
    if (FindTagIndex(Tag->ID(), Index)) throw ETagAlreadyExists(Tag->ID());
    FTagsToWrite.insert(FTagsToWrite.begin() + Index, std::move(Tag));
}

void TTiffDirectoryRewriter::AddTag(std::unique_ptr<TTagToWrite> Tag)
{
    if (FDoneInitialization) throw EInvalidOperation("Tags can only be added during AddTagsToWrite");
    InsertTag(std::move(Tag));
}

void TTiffDirectoryRewriter::AddTag(const ITiffTagPtr& Source)
{
    AddTag(std::make_unique<TExternalTiffTagToWrite>(*this, Source));
}

void TTiffDirectoryRewriter::AddTag(uint16_t ID, IStreamPersist* DataSource, TTiffDataType DataType)
{
    AddTag(std::make_unique<TExternalTiffTagToWrite>(*this, std::make_shared<TFoundTiffTag>(ID, DataType, DataSource), true));
}

void TTiffDirectoryRewriter::AddSubDirectory(uint16_t OffsetID, const ITiffDirectoryPtr& SubDirectory,
                                             const ITiffRewriteCallbackPtr& Callback)
{
    auto Sub = std::make_unique<TTiffDirectoryRewriter>(SubDirectory, Callback, FContext);
    if (Sub->RewriteSource()) AddTag(std::make_unique<TTiffSubDirToWrite>(*this, OffsetID, std::move(Sub)));
}

bool TTiffDirectoryRewriter::FindTagIndex(uint16_t AID, int& Index) const
{
    const auto It = std::lower_bound(FTagsToWrite.begin(), FTagsToWrite.end(), AID, IDLess);
    Index = static_cast<int>(It - FTagsToWrite.begin());
    return It != FTagsToWrite.end() && (*It)->ID() == AID;
}

bool TTiffDirectoryRewriter::FindTagToWrite(uint16_t ID, TTagToWrite*& Tag) const
{
    int Index;
    const bool Result = FindTagIndex(ID, Index);
    Tag = Result ? FTagsToWrite[static_cast<size_t>(Index)].get() : nullptr;
    return Result;
}

TTiffDirectoryRewriter::TTagToWrite& TTiffDirectoryRewriter::Tags(int Index) const
{
    if (Index < 0 || Index >= TagCount()) ListIndexError(Index);
    return *FTagsToWrite[static_cast<size_t>(Index)];
}

namespace {

// The single SLONG of an OffsetSchema tag, from the data model or from the old stream.
bool TryReadLongInt(const TTiffDirectoryRewriter::TTagToWrite& Tag, int32_t& Value)
{
    if (Tag.DataType() != tdLongInt || Tag.ElementCount() != 1) return false;
    if (auto* Internal = dynamic_cast<const TTiffDirectoryRewriter::TInternaTiffTagToWrite*>(&Tag)) {
        Internal->Parser()->LoadTagData(Tag.Info(), &Value);
        return true;
    }
    if (auto* External = dynamic_cast<const TTiffDirectoryRewriter::TExternalTiffTagToWrite*>(&Tag)) {
        TCustomMemoryStream& Data = External->Tag()->GetData();
        if (Data.Size() < 4) return false;
        std::memcpy(&Value, Data.Memory(), 4);
        return true;
    }
    return false;
}

}  // namespace

bool TTiffDirectoryRewriter::ProtectMakerNote(TTagToWrite*& MakerNoteTag, int64_t HeaderSize)
{
    MakerNoteTag = nullptr;
    TTagToWrite* Found;
    if (!FindTagToWrite(ExifOffsetTagID, Found)) return false;
    auto* ExifPointer = dynamic_cast<TTiffSubDirToWrite*>(Found);
    if (!ExifPointer) return false;
    TTiffDirectoryRewriter& Exif = ExifPointer->Directory();
    TTagToWrite* MakerNote;
    if (!Exif.FindTagToWrite(MakerNoteTagID, MakerNote) || MakerNote->DataType() != tdUndefined ||
        MakerNote->ElementCount() <= 4 || MakerNote->OldDataOffset() < HeaderSize)
        return false;
    // A fixed place lies after the header and starts within the old structure, so that keeping
    // it adds at most the maker note itself to the output.
    const auto Fits = [this, HeaderSize](int64_t Place) { return Place >= HeaderSize && Place <= FOldSize; };
    int SchemaIndex;
    int32_t Schema;
    const bool HasSchema = Exif.FindTagIndex(OffsetSchemaTagID, SchemaIndex) && TryReadLongInt(Exif.Tags(SchemaIndex), Schema);
    // The value says how far an earlier writer moved the maker note: it goes back by as much.
    if (const int64_t Back = int64_t{MakerNote->OldDataOffset()} - (HasSchema ? Schema : 0); HasSchema && Fits(Back)) {
        MakerNote->FNewDataOffset = static_cast<uint32_t>(Back);
        Exif.RemoveTag(SchemaIndex);
    } else if (Fits(MakerNote->OldDataOffset())) {
        MakerNote->FNewDataOffset = MakerNote->OldDataOffset();
    } else {
        // Moved like any other data: no earlier move is left to undo.
        if (HasSchema)
            Exif.FTagsToWrite[static_cast<size_t>(SchemaIndex)] =
                std::make_unique<TExternalTiffTagToWrite>(Exif, std::make_shared<TFoundTiffTag>(OffsetSchemaTagID, tdLongInt));
        return false;
    }
    MakerNoteTag = MakerNote;
    return true;
}

void TTiffDirectoryRewriter::RemoveTag(int Index) { FTagsToWrite.erase(FTagsToWrite.begin() + Index); }

uint32_t TTiffDirectoryRewriter::PlaceOldBytes(TNewOffsets& Offsets, uint32_t OldOffset, int64_t Size)
{
    TOldBlock* Block = FContext->BlockOf(Offsets.ProtectedTag, FSourceParser.get(), OldOffset, Size);
    if (!Block) return Offsets.Place(Size);
    if (Block->NewStart < 0) {
        Block->NewStart = Offsets.Place(Block->Size);
        FOldBlocks.push_back(Block);
    }
    return static_cast<uint32_t>(Block->NewStart + (OldOffset - Block->OldStart));
}

void TTiffDirectoryRewriter::InitializeNewOffsets(TNewOffsets& Offsets)
{
    const int64_t DirectorySize = 2 + 12 * int64_t{TagCount()} + 4;
    FNewIFDOffset = Offsets.Place(DirectorySize);
    // Entries beyond the old ones, or a whole directory of the data model, are new.
    Offsets.AddedSize += FSourceParser ? 12 * std::max<int64_t>(TagCount() - std::ssize(FSourceInfo), 0) : DirectorySize;
    for (int I = 0; I < TagCount(); ++I) {
        TTagToWrite& Tag = *FTagsToWrite[static_cast<size_t>(I)];
        if (&Tag == Offsets.ProtectedTag) continue;
        auto* Internal = dynamic_cast<TInternaTiffTagToWrite*>(&Tag);
        auto* SubDir = dynamic_cast<TTiffSubDirToWrite*>(&Tag);
        if (Tag.DataSize() <= 4) {
            Tag.FNewDataOffset = FNewIFDOffset + 12 * static_cast<uint32_t>(I) + 10;
        } else if (Internal && Internal->FKind == itNormal) {
            Tag.FNewDataOffset = PlaceOldBytes(Offsets, Tag.OldDataOffset(), Tag.DataSize());
            Internal->FDataWrittenElsewhere = true;
        } else if (Internal) {
            // Directories sharing their old arrays share the new ones.
            const auto [It, New] = FContext->ImageArrays.emplace(std::tuple{FSourceParser.get(), Internal->FKind, Internal->FOldArrays}, 0);
            if (New) It->second = Offsets.Place(Tag.DataSize());
            Internal->FDataWrittenElsewhere = !New;
            Tag.FNewDataOffset = It->second;
        } else {
            Tag.FNewDataOffset = Offsets.Place(Tag.DataSize());
            if (!SubDir) Offsets.AddedSize += Tag.DataSize();
        }
        if (SubDir)
            for (int J = 0; J < SubDir->DirectoryCount(); ++J)
                if (SubDir->OwnsDirectory(J)) SubDir->Directory(J).InitializeNewOffsets(Offsets);
    }
    // An empty item outside the old data keeps its offset: there is nothing there to point at.
    for (auto& Item : FImageInfo)
        Item.NewOffset = Item.ByteCount == 0 && (Item.OldOffset < 8 || Item.OldOffset >= FOldSize)
                             ? Item.OldOffset
                             : PlaceOldBytes(Offsets, Item.OldOffset, PresentImageSize(Item));
}

void TTiffDirectoryRewriter::Write(TStream& AStream, int64_t ABasePosition, TEndianness AEndianness, uint32_t ANextIFDOffset)
{
    // Old bytes are copied as they are: in another byte order they would be wrong.
    RTL_ASSERT(!FSourceParser || AEndianness == FSourceParser->GetEndianness(), UnitName);
    AStream.SetPosition(ABasePosition + FNewIFDOffset);
    WriteWord(AStream, static_cast<uint16_t>(TagCount()), AEndianness);
    for (const auto& Tag : FTagsToWrite) {
        WriteWord(AStream, Tag->ID(), AEndianness);
        WriteWord(AStream, static_cast<uint16_t>(Tag->DataType()), AEndianness);
        WriteLongWord(AStream, static_cast<uint32_t>(Tag->ElementCount()), AEndianness);
        if (Tag->DataSize() > 4) {
            WriteLongWord(AStream, Tag->NewDataOffset(), AEndianness);
        } else {
            const int64_t Start = AStream.Position();
            Tag->WriteData(AStream, AEndianness);
            PadTo(AStream, Start, 4);
        }
    }
    WriteLongWord(AStream, ANextIFDOffset, AEndianness);
    for (const auto& Tag : FTagsToWrite) {
        auto* Internal = dynamic_cast<TInternaTiffTagToWrite*>(Tag.get());
        if (Tag->DataSize() > 4 && !(Internal && Internal->FDataWrittenElsewhere)) {
            const int64_t Start = ABasePosition + Tag->NewDataOffset();
            AStream.SetPosition(Start);
            Tag->WriteData(AStream, AEndianness);
            PadTo(AStream, Start, Tag->DataSize());
        }
        if (auto* SubDir = dynamic_cast<TTiffSubDirToWrite*>(Tag.get()))
            for (int J = 0; J < SubDir->DirectoryCount(); ++J)
                if (SubDir->OwnsDirectory(J)) SubDir->Directory(J).Write(AStream, ABasePosition, AEndianness, 0);
    }
    for (const TOldBlock* Block : FOldBlocks) {
        TStream& Old = FSourceParser->GetStream();
        Old.SetPosition(FSourceParser->GetBasePosition() + Block->OldStart);
        AStream.SetPosition(ABasePosition + Block->NewStart);
        AStream.CopyFrom(Old, Block->Size);
    }
}

// ---------------------------------------------------------------------------------------------
// TSimpleTiffRewriteCallbackImpl

void TSimpleTiffRewriteCallbackImpl::AddNewTags(TTiffDirectoryRewriter& Rewriter)
{
    if (IsFirstMainDirectory(Rewriter.Source()) && !FOwner->GetEmpty()) {
        Rewriter.AddTag(FMetadataTagID, FOwner, MetadataBlockDataType(FMetadataTagID));
        FStoredData = true;
    }
}

void TSimpleTiffRewriteCallbackImpl::Rewrite(TStream& InStream, TStream& OutStream)
{
    FStoredData = false;
    RewriteTiff(InStream, OutStream, InterfaceRef<ITiffRewriteCallback>());
    if (!FStoredData && !FOwner->GetEmpty()) throw EInvalidTiffData();
}

void TSimpleTiffRewriteCallbackImpl::RewritingOldTag(const ITiffDirectoryPtr& Source, uint16_t TagID, TTiffDataType,
                                                     bool& Rewrite)
{
    if (TagID == FMetadataTagID && IsFirstMainDirectory(Source)) Rewrite = false;
}

// ---------------------------------------------------------------------------------------------
// Unit functions

void WriteTiffHeader(TStream& Stream, TEndianness Endianness, uint32_t FirstDirectoryOffset)
{
    WriteWord(Stream, Endianness == SmallEndian ? TiffSmallEndianCode : TiffBigEndianCode, SmallEndian);
    WriteWord(Stream, TiffMagicNum, Endianness);
    WriteLongWord(Stream, FirstDirectoryOffset, Endianness);
}

void RewriteTiff(TStream& InStream, TStream& OutStream, const ITiffRewriteCallbackPtr& Callback)
{
    using TRewriter = TTiffDirectoryRewriter;
    const int64_t NewBasePosition = OutStream.Position();
    const ITiffParserPtr Parser = ParseTiff(InStream);
    const TEndianness Endianness = Parser->GetEndianness();
    // A raw file keeps its maker's magic, which readers tell it by, and the header bytes behind
    // TIFF's: Canon's hold "CR", a version and the offset of the raw data's directory, which
    // moves with it; Panasonic's first directory follows 16 bytes of the maker's.
    uint8_t Header[24] = {};
    InStream.SetPosition(Parser->GetBasePosition());
    const int64_t HeaderRead = InStream.Read(Header, sizeof(Header));
    const uint8_t Magic[2] = {Header[2], Header[3]};
    // Only bytes before the first directory are header bytes.
    const uint32_t FirstDirectory = GetLongWord(Header + 4, Endianness);
    const bool Canon = HeaderRead >= 16 && FirstDirectory >= 16 && std::memcmp(Header + 8, "CR\x02", 3) == 0;
    const bool Panasonic = Magic[0] == 'U' && Magic[1] == 0;
    int64_t HeaderSize = 8;
    if (Canon) HeaderSize = 16;
    if (Panasonic && HeaderRead == 24 && FirstDirectory >= 24) HeaderSize = 24;
    auto Context = std::make_shared<TRewriter::TRewriteContext>();
    Context->PanasonicRaw = Panasonic;
    std::vector<std::unique_ptr<TRewriter>> Rewriters;
    // The parser's walk of the chain ends at a directory it has met before.
    auto Chain = Parser->GetEnumerator();
    // A raw file's directories hold where its sensor data lie, in entries of the maker's own: one
    // of them that does not read may be one of those, and the data would be lost with it.
    const bool TiffMagic = (Magic[0] == 0x2A && Magic[1] == 0) || (Magic[0] == 0 && Magic[1] == 0x2A);
    const bool RawFile = Canon || !TiffMagic;
    while (Chain.MoveNext()) {
        if (RawFile && Chain.GetCurrent()->GetLoadErrors().Contains(leBadTagHeader))
            throw EInvalidTiffData("A directory of the raw file has entries that do not read; it is not rewritten");
        auto Rewriter = std::make_unique<TRewriter>(Chain.GetCurrent(), Callback, Context);
        if (Rewriter->RewriteSource()) Rewriters.push_back(std::move(Rewriter));
    }
    if (Rewriters.empty()) {
        WriteTiffHeader(OutStream, Endianness, 0);
        OutStream.SetPosition(NewBasePosition + 2);
        OutStream.WriteBuffer(Magic, 2);
        OutStream.SetPosition(NewBasePosition + 8);
        return;
    }

    TRewriter::TTagToWrite* MakerNote;
    Rewriters.front()->ProtectMakerNote(MakerNote, HeaderSize);
    TRewriter::TNewOffsets Offsets{HeaderSize, MakerNote};
    for (auto& Rewriter : Rewriters) Rewriter->InitializeNewOffsets(Offsets);
    // A maker note kept behind everything else still belongs to the structure.
    int64_t End = Offsets.NextOffset;
    if (MakerNote) End = std::max<int64_t>(End, int64_t{MakerNote->NewDataOffset()} + MakerNote->ElementCount());
    if (End > UINT32_MAX) throw EInvalidTiffData();
    // Every directory, array and run of old bytes is written once, so the new structure holds
    // each old byte at most three times (a short array grown to longs, a jump over the maker
    // note) besides what the rewrite adds and the maker note at its fixed place. Old directories
    // or arrays laid over each other can multiply it: such a structure is refused before
    // anything is written.
    const int64_t OldSize = InStream.Size() - Parser->GetBasePosition();
    if (End > HeaderSize + 3 * OldSize + Offsets.AddedSize + (MakerNote ? MakerNote->DataSize() : 0)) throw EInvalidTiffData();
    // Without the raw data's directory the file would no longer be Canon's: refused.
    uint32_t RawDirectory = 0;
    if (Canon) {
        if (const uint32_t Old = GetLongWord(Header + 12, Endianness); Old != 0) {
            const auto It = Context->Directories.find({Parser.get(), Old});
            if (It == Context->Directories.end() || !It->second) throw EInvalidTiffData();
            RawDirectory = It->second->NewIFDOffset();
        }
    }

    WriteTiffHeader(OutStream, Endianness, Rewriters.front()->NewIFDOffset());
    OutStream.SetPosition(NewBasePosition + 2);
    OutStream.WriteBuffer(Magic, 2);
    OutStream.SetPosition(NewBasePosition + 8);
    OutStream.WriteBuffer(Header + 8, HeaderSize - 8);
    if (Canon) {
        OutStream.SetPosition(NewBasePosition + 12);
        WriteLongWord(OutStream, RawDirectory, Endianness);
    }
    if (OutStream.Size() < NewBasePosition + End) OutStream.SetSize(NewBasePosition + End);
    if (MakerNote) {
        // Nothing is placed between the last item before the maker note and the maker note.
        const int64_t GapStart = Offsets.JumpedFrom >= 0 ? Offsets.JumpedFrom : Offsets.NextOffset;
        OutStream.SetPosition(NewBasePosition + GapStart);
        WriteZeros(OutStream, MakerNote->NewDataOffset() - GapStart);
    }
    for (size_t I = 0; I < Rewriters.size(); ++I)
        Rewriters[I]->Write(OutStream, NewBasePosition, Endianness,
                            I + 1 < Rewriters.size() ? Rewriters[I + 1]->NewIFDOffset() : 0);
    OutStream.SetPosition(NewBasePosition + End);
}

}  // namespace Tessel::Exif
