// The TIFF directory rewriter: a new layout of the directories, their data and image data.
#include "Tessel.Exif.TiffUtils.h"

#include <algorithm>
#include <cstring>

namespace Tessel::Exif {

namespace {

constexpr char UnitName[] = "Tessel.Exif.TiffUtils";

constexpr uint16_t ExifOffsetTagID = 34665;
constexpr uint16_t MakerNoteTagID = 37500;
constexpr uint16_t OffsetSchemaTagID = 59933;
// The largest offset OffsetSchema may move a maker note to.
constexpr int64_t MaxMakerNoteOffset = 4294967280;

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

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tags to write

void TTiffDirectoryRewriter::TInternaTiffTagToWrite::WriteData(TStream& Stream, TEndianness Endianness)
{
    const auto& Items = FParent->FImageInfo;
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

TTiffDirectoryRewriter::TExternalTiffTagToWrite::TExternalTiffTagToWrite(TTiffDirectoryRewriter& AParent, ITiffTagPtr ATag)
    : TTagToWrite(AParent, TTiffTagInfo{0, ATag->GetOriginalDataOffset(), ATag->GetID(), ATag->GetDataType(),
                                        ATag->GetElementCount()}),
      FTag(std::move(ATag))
{
}

void TTiffDirectoryRewriter::TExternalTiffTagToWrite::WriteData(TStream& Stream, TEndianness Endianness)
{
    TCustomMemoryStream& Data = FTag->GetData();
    const int64_t Available = Data.Size() / std::max(TiffElementSize(FInfo.DataType), 1);
    const auto Count = static_cast<int32_t>(std::min<int64_t>(FInfo.ElementCount, Available));
    WriteTiffTagData(FInfo.DataType, Count, Data.Memory(), Stream, Endianness);
}

TTiffDirectoryRewriter::TTiffSubDirToWrite::TTiffSubDirToWrite(TTiffDirectoryRewriter& AParent, uint16_t AOffsetID,
                                                               std::unique_ptr<TTiffDirectoryRewriter> ADirectory,
                                                               TTiffDataType ADataType)
    : TTagToWrite(AParent, TTiffTagInfo{0, 0, AOffsetID, ADataType == tdSubDirectory ? tdSubDirectory : tdLongWord, 1}),
      FDirectory(std::move(ADirectory))
{
}

void TTiffDirectoryRewriter::TTiffSubDirToWrite::WriteData(TStream& Stream, TEndianness Endianness)
{
    WriteLongWord(Stream, FDirectory->NewIFDOffset(), Endianness);
}

// ---------------------------------------------------------------------------------------------
// Layout

uint32_t TTiffDirectoryRewriter::TNewOffsets::Place(int64_t Size)
{
    if (ProtectedTag) {
        const int64_t Start = ProtectedTag->NewDataOffset();
        const int64_t End = Start + ProtectedTag->ElementCount();
        if (NextOffset < End && NextOffset + Size >= Start) {
            JumpedFrom = NextOffset;
            NextOffset = End;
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
                                               std::shared_ptr<TTakenDirectories> ATaken)
    : FSource(std::move(ASource)), FTaken(ATaken ? std::move(ATaken) : std::make_shared<TTakenDirectories>())
{
    if (Callback) Callback->AddNewTags(*this);
    FDoneInitialization = true;
    if (!FRewriteSource || !FSource) return;
    if (auto Found = std::dynamic_pointer_cast<IFoundTiffDirectory>(FSource)) {
        FSourceInfo = Found->GetTagInfo();
        FSourceParser = Found->GetParser();
        for (const auto& Info : FSourceInfo)
            if (RewriteOldTag(Info, Callback)) TakeOverFoundTag(Info, Callback);
    } else {
        // Sub-directories of the data model are the callback's to add.
        for (const auto& Tag : TEnumeration(FSource->GetEnumerator()))
            if (RewriteOldTag(TTiffTagInfo{0, 0, Tag->GetID(), Tag->GetDataType(), Tag->GetElementCount()}, Callback))
                InsertTag(std::make_unique<TExternalTiffTagToWrite>(*this, Tag));
    }
}

bool TTiffDirectoryRewriter::RewriteOldTag(const TTiffTagInfo& Info, const ITiffRewriteCallbackPtr& Callback)
{
    int Index;
    if (!Info.IsWellFormed() || FindTagIndex(Info.ID, Index)) return false;
    bool Rewrite = true;
    if (Callback) Callback->RewritingOldTag(FSource, Info.ID, Info.DataType, Rewrite);
    return Rewrite;
}

void TTiffDirectoryRewriter::TakeOverFoundTag(const TTiffTagInfo& Info, const ITiffRewriteCallbackPtr& Callback)
{
    // Only real pointers are followed: a count or size read as an offset would replace the
    // tag by a pointer to whatever lies there. A directory met before is not written twice.
    IFoundTiffDirectoryPtr SubDir;
    if (IsSubDirectoryPointer(Info.ID, Info.DataType) && FSourceParser->ParseSubDirectory(FSource, Info, SubDir) &&
        FTaken->insert({FSourceParser.get(), SubDir->GetOffset()}).second) {
        auto Sub = std::make_unique<TTiffDirectoryRewriter>(SubDir, Callback, FTaken);
        if (Sub->RewriteSource())
            InsertTag(std::make_unique<TTiffSubDirToWrite>(*this, Info.ID, std::move(Sub), Info.DataType));
        return;
    }
    auto Tag = std::make_unique<TInternaTiffTagToWrite>(*this, Info, FSourceParser);
    auto& Ref = *Tag;
    InsertTag(std::move(Tag));
    TryTakeImageData(Ref);
}

void TTiffDirectoryRewriter::TryTakeImageData(TInternaTiffTagToWrite& ByteCounts)
{
    uint16_t OffsetsID;
    switch (ByteCounts.ID()) {
    case 279: OffsetsID = 273; break;  // strips
    case 325: OffsetsID = 324; break;  // tiles
    case 514: OffsetsID = 513; break;  // JPEG thumbnail
    default: return;
    }
    TTagToWrite* Found;
    if (HasImageData() || !FindTagToWrite(OffsetsID, Found)) return;
    auto* Offsets = dynamic_cast<TInternaTiffTagToWrite*>(Found);
    const int32_t Count = ByteCounts.ElementCount();
    // Rewritten as LONGs, the arrays must still have a size that fits.
    if (!Offsets || Offsets->ElementCount() != Count || Count > INT32_MAX / 4) return;
    if (!TTiffDataTypes{tdWord, tdLongWord, tdSubDirectory}.Contains(Offsets->DataType()) ||
        !TTiffDataTypes{tdWord, tdLongWord, tdLongInt}.Contains(ByteCounts.DataType()))
        return;
    const int64_t OldSize = FSourceParser->GetStream().Size() - FSourceParser->GetBasePosition();
    const auto OffsetValues = LoadImageValues(*FSourceParser, Offsets->Info());
    if (!std::all_of(OffsetValues.begin(), OffsetValues.end(), [&](uint32_t V) { return V >= 8 && V < OldSize; })) return;
    const auto ByteCountValues = LoadImageValues(*FSourceParser, ByteCounts.Info());
    // Data reaching past the end of the old stream cannot be copied: refused before anything is
    // written, rather than a half-written output.
    for (size_t I = 0; I < OffsetValues.size(); ++I)
        if (int64_t{OffsetValues[I]} + ByteCountValues[I] > OldSize) throw EInvalidTiffData();
    InitializeImageInfo(OffsetValues, ByteCountValues);
    for (auto* Tag : {Offsets, &ByteCounts}) Tag->FInfo.DataType = tdLongWord;
    Offsets->FKind = itImageOffsets;
    ByteCounts.FKind = itImageByteCounts;
}

void TTiffDirectoryRewriter::InitializeImageInfo(const std::vector<uint32_t>& Offsets, const std::vector<uint32_t>& ByteCounts)
{
    RTL_ASSERT(Offsets.size() == ByteCounts.size(), UnitName);
    FImageInfo.resize(Offsets.size());
    for (size_t I = 0; I < Offsets.size(); ++I) FImageInfo[I] = {ByteCounts[I], Offsets[I], 0};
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
    AddTag(std::make_shared<TFoundTiffTag>(ID, DataType, DataSource));
}

void TTiffDirectoryRewriter::AddSubDirectory(uint16_t OffsetID, const ITiffDirectoryPtr& SubDirectory,
                                             const ITiffRewriteCallbackPtr& Callback)
{
    auto Sub = std::make_unique<TTiffDirectoryRewriter>(SubDirectory, Callback, FTaken);
    if (Sub->RewriteSource()) AddTag(std::make_unique<TTiffSubDirToWrite>(*this, OffsetID, std::move(Sub)));
}

bool TTiffDirectoryRewriter::FindTagIndex(uint16_t AID, int& Index) const
{
    for (int I = TagCount() - 1; I >= 0; --I) {
        const uint16_t ID = FTagsToWrite[static_cast<size_t>(I)]->ID();
        if (ID == AID) {
            Index = I;
            return true;
        }
        if (ID < AID) {
            Index = I + 1;
            return false;
        }
    }
    Index = 0;
    return false;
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

void TTiffDirectoryRewriter::RemoveTag(int Index) { FTagsToWrite.erase(FTagsToWrite.begin() + Index); }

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

bool TTiffDirectoryRewriter::ProtectMakerNote(TTagToWrite*& MakerNoteTag)
{
    MakerNoteTag = nullptr;
    TTagToWrite* Found;
    if (!FindTagToWrite(ExifOffsetTagID, Found)) return false;
    auto* ExifPointer = dynamic_cast<TTiffSubDirToWrite*>(Found);
    if (!ExifPointer) return false;
    TTiffDirectoryRewriter& Exif = ExifPointer->Directory();
    TTagToWrite* MakerNote;
    if (!Exif.FindTagToWrite(MakerNoteTagID, MakerNote) || MakerNote->DataType() != tdUndefined ||
        MakerNote->ElementCount() <= 4 || MakerNote->OldDataOffset() < 8)
        return false;
    MakerNote->FNewDataOffset = MakerNote->OldDataOffset();
    MakerNoteTag = MakerNote;
    int SchemaIndex;
    int32_t Schema;
    if (Exif.FindTagIndex(OffsetSchemaTagID, SchemaIndex) && TryReadLongInt(Exif.Tags(SchemaIndex), Schema)) {
        // The value says how far an earlier writer moved the maker note: it goes back by as much.
        const int64_t Moved = int64_t{MakerNote->OldDataOffset()} - Schema;
        if (Moved >= 8 && Moved <= MaxMakerNoteOffset) {
            MakerNote->FNewDataOffset = static_cast<uint32_t>(Moved);
            Exif.RemoveTag(SchemaIndex);
        }
    }
    return true;
}

void TTiffDirectoryRewriter::InitializeNewOffsets(TNewOffsets& Offsets)
{
    FNewIFDOffset = Offsets.Place(2 + 12 * int64_t{TagCount()} + 4);
    for (int I = 0; I < TagCount(); ++I) {
        TTagToWrite& Tag = *FTagsToWrite[static_cast<size_t>(I)];
        if (&Tag == Offsets.ProtectedTag) continue;
        if (Tag.DataSize() > 4) {
            Tag.FNewDataOffset = Offsets.Place(Tag.DataSize());
            continue;
        }
        Tag.FNewDataOffset = FNewIFDOffset + 12 * static_cast<uint32_t>(I) + 10;
        if (auto* SubDir = dynamic_cast<TTiffSubDirToWrite*>(&Tag)) SubDir->Directory().InitializeNewOffsets(Offsets);
    }
    for (auto& Item : FImageInfo) Item.NewOffset = Offsets.Place(Item.ByteCount);
}

void TTiffDirectoryRewriter::Write(TStream& AStream, int64_t ABasePosition, TEndianness AEndianness, uint32_t ANextIFDOffset)
{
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
        if (Tag->DataSize() > 4) {
            const int64_t Start = ABasePosition + Tag->NewDataOffset();
            AStream.SetPosition(Start);
            Tag->WriteData(AStream, AEndianness);
            PadTo(AStream, Start, Tag->DataSize());
        } else if (auto* SubDir = dynamic_cast<TTiffSubDirToWrite*>(Tag.get())) {
            SubDir->Directory().Write(AStream, ABasePosition, AEndianness, 0);
        }
    }
    for (const auto& Item : FImageInfo) {
        if (Item.ByteCount == 0) continue;
        TStream& Old = FSourceParser->GetStream();
        Old.SetPosition(FSourceParser->GetBasePosition() + Item.OldOffset);
        AStream.SetPosition(ABasePosition + Item.NewOffset);
        AStream.CopyFrom(Old, Item.ByteCount);
    }
}

// ---------------------------------------------------------------------------------------------
// TSimpleTiffRewriteCallbackImpl

void TSimpleTiffRewriteCallbackImpl::AddNewTags(TTiffDirectoryRewriter& Rewriter)
{
    if (IsFirstMainDirectory(Rewriter.Source()) && !FOwner->GetEmpty())
        Rewriter.AddTag(FMetadataTagID, FOwner, tdUndefined);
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
    auto Taken = std::make_shared<TRewriter::TTakenDirectories>();
    std::vector<std::unique_ptr<TRewriter>> Rewriters;
    // The parser's walk of the chain ends at a directory it has met before.
    auto Chain = Parser->GetEnumerator();
    while (Chain.MoveNext()) {
        auto Rewriter = std::make_unique<TRewriter>(Chain.GetCurrent(), Callback, Taken);
        if (Rewriter->RewriteSource()) Rewriters.push_back(std::move(Rewriter));
    }
    if (Rewriters.empty()) {
        WriteTiffHeader(OutStream, Endianness, 0);
        return;
    }

    TRewriter::TTagToWrite* MakerNote;
    Rewriters.front()->ProtectMakerNote(MakerNote);
    TRewriter::TNewOffsets Offsets{8, MakerNote};
    for (auto& Rewriter : Rewriters) Rewriter->InitializeNewOffsets(Offsets);
    // A maker note kept behind everything else still belongs to the structure.
    int64_t End = Offsets.NextOffset;
    if (MakerNote) End = std::max<int64_t>(End, int64_t{MakerNote->NewDataOffset()} + MakerNote->ElementCount());
    if (End > UINT32_MAX) throw EInvalidTiffData();

    WriteTiffHeader(OutStream, Endianness, Rewriters.front()->NewIFDOffset());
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
