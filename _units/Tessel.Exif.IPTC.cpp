/*
 * Holds IPTC metadata as nine numbered sections of data sets, each a byte buffer with a numeric
 * ID, and moves it between raw IPTC streams, image files (JPEG, PSD, TIFF or metadata blocks) and
 * the caller. Tags report each edit to their section, which keeps a modified flag and a sorted
 * flag that lets lookups stop early. TIPTCData can hold a block unparsed until a section, the
 * enumerator, the encoding or the modified state is asked for, and writes such a block back byte
 * for byte if it was never parsed. Saving to an image puts a new IPTC resource in place of the old
 * one and updates Photoshop's MD5 digest resource when it matched the old data.
 */
#include "Tessel.Exif.IPTC.h"
#include "Tessel.Exif.Formats.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "rtl/MD5.h"

namespace Tessel::Exif {

// ---------------------------------------------------------------------------------------------
// TIPTCTag

TIPTCTag::~TIPTCTag() = default;

// Negative sizes become zero. Growing pads with zero bytes and shrinking truncates. An unchanged
// size returns without reporting a change.
void TIPTCTag::SetDataSize(int32_t Value)
{
    if (Value < 0) Value = 0;
    if (Value == DataSize()) return;
    FData.resize(static_cast<size_t>(Value), 0);
    Changed(ctData);
}

// An ID change reports ctID, which clears the section's sorted flag because the tag may now sit
// out of order.
void TIPTCTag::SetID(TIPTCTagID Value)
{
    if (Value == FID) return;
    FID = Value;
    Changed(ctID);
}

// Linear search of the section by pointer. A tag with no section gives -1.
int TIPTCTag::Index() const
{
    if (!FSection) return -1;
    const auto& Tags = FSection->FTags;
    for (size_t I = 0; I < Tags.size(); ++I)
        if (Tags[I].get() == this) return static_cast<int>(I);
    return -1;
}

// A tag with no section is left where it is. NewIndex is checked by the section's Move.
void TIPTCTag::SetIndex(int NewIndex)
{
    if (FSection) FSection->Move(Index(), NewIndex);
}

// Copies exactly DataSize() bytes, so Buffer must hold at least that many. A change is reported
// even when the data is empty.
void TIPTCTag::UpdateData(const void* Buffer)
{
    if (!FData.empty()) std::memcpy(FData.data(), Buffer, FData.size());
    Changed(ctData);
}

void TIPTCTag::UpdateData(int32_t NewDataSize, const void* Buffer)
{
    // A negative size gives empty data. Otherwise Buffer must hold NewDataSize bytes.
    FData.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + std::max(NewDataSize, 0));
    Changed(ctData);
}

void TIPTCTag::UpdateData(int32_t NewDataSize, TStream& Source)
{
    // Never asks for more than the stream still holds. Example: NewDataSize 100 at position 90 of
    // a 150-byte stream gives Available 60, so 60 bytes are requested.
    const int64_t Available = std::max<int64_t>(Source.Size() - Source.Position(), 0);
    FData.resize(static_cast<size_t>(std::clamp<int64_t>(NewDataSize, 0, Available)));
    // The second resize trims the buffer to what Read actually returned, so a short read leaves no
    // zero padding behind.
    FData.resize(static_cast<size_t>(Source.Read(FData.data(), static_cast<int64_t>(FData.size()))));
    Changed(ctData);
}

// A tag with no section, or a section with no owner, counts as code-page text.
bool TIPTCTag::IsUTF8() const { return FSection && FSection->Owner() && FSection->Owner()->UTF8Encoded(); }

std::string TIPTCTag::ReadString() const
{
    const std::string_view Bytes(reinterpret_cast<const char*>(FData.data()), FData.size());
    // The raw bytes go through the UTF-8 routine when the owning data is marked UTF-8, and through
    // the code-page routine otherwise.
    return IsUTF8() ? UTF8ToString(Bytes.data(), static_cast<int64_t>(Bytes.size())) : Win1252ToUTF8(Bytes);
}

// The raw bytes are returned with no conversion, whatever the encoding flag says.
std::string TIPTCTag::ReadUTF8String() const { return std::string(FData.begin(), FData.end()); }

void TIPTCTag::WriteString(std::string_view NewValue)
{
    std::string Bytes;
    // A text the 8-bit code page cannot hold switches the data to UTF-8, the other texts with it;
    // only text that is no UTF-8 itself is stored as well as the code page can.
    if (!IsUTF8() && !TryUTF8ToWin1252(NewValue, Bytes)) {
        // Reaching here means the code page failed. Valid UTF-8 in attached data flips the owner
        // to UTF-8, so the next check stores the text unchanged. Otherwise the text is converted
        // with loss.
        if (FSection && FSection->Owner() && IsValidUTF8(NewValue))
            FSection->Owner()->SetUTF8Encoded(true);
        else
            Bytes = UTF8ToWin1252(NewValue);
    }
    // Also covers data that was already UTF-8 on entry, where the code-page attempt was never
    // made.
    if (IsUTF8()) Bytes = NewValue;
    WriteString(std::span(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
}

void TIPTCTag::WriteString(std::span<const uint8_t> NewValue)
{
    FData.assign(NewValue.begin(), NewValue.end());
    Changed(ctData);
}

// A null source empties the data but keeps this tag's ID.
void TIPTCTag::Assign(const TIPTCTag* Source)
{
    if (!Source) {
        SetDataSize(0);
        return;
    }
    FID = Source->FID;
    UpdateData(Source->DataSize(), Source->Data());
}

void TIPTCTag::Delete()
{
    // The section destroys it; an edit that deletes a data set is a change to be saved.
    if (FSection) FSection->Delete(Index());
}

// Only tags still in a section pass changes on.
void TIPTCTag::Changed(TChangeType AType)
{
    if (FSection) FSection->TagChanged(AType);
}

// ---------------------------------------------------------------------------------------------
// TIPTCSection

TIPTCSection::~TIPTCSection() = default;

TIPTCTag* TIPTCSection::GetTag(int Index) const
{
    // Valid indices run from 0 to Count()-1.
    if (Index < 0 || Index >= Count()) ListIndexError(Index);
    return FTags[static_cast<size_t>(Index)].get();
}

void TIPTCSection::TagChanged(TIPTCTag::TChangeType AType)
{
    // Every edit marks the section modified, but only an ID change can break the order. Data edits
    // leave the sorted flag alone.
    FModified = true;
    if (AType == TIPTCTag::ctID) FDefinitelySorted = false;
}

TIPTCTag* TIPTCSection::Insert(int Index, TIPTCTagID ID)
{
    // Index may equal Count(), which appends.
    if (Index < 0 || Index > Count()) ListIndexError(Index);
    // The sorted flag survives only if ID fits between its new neighbours. Example: with IDs 5 and
    // 10, inserting 7 at index 1 keeps it, while 12 at index 1 clears it. This never sets the
    // flag.
    if (FDefinitelySorted && ((Index < Count() && ID > FTags[static_cast<size_t>(Index)]->ID()) ||
                              (Index > 0 && ID < FTags[static_cast<size_t>(Index) - 1]->ID())))
        FDefinitelySorted = false;
    auto Tag = std::unique_ptr<TIPTCTag>(new TIPTCTag(this, ID));
    TIPTCTag* Result = Tag.get();
    FTags.insert(FTags.begin() + Index, std::move(Tag));
    FModified = true;
    return Result;
}

TIPTCTag* TIPTCSection::Add(TIPTCTagID ID)
{
    // ID 0 always goes to the end, outside the ordering.
    if (ID == 0) return Append(ID);
    // Walks back past every tag with an ID not below the new one, so the new tag lands before
    // existing tags with the same ID. Example: IDs 5,25,25,30 and ID 25 stop at index 0, and the
    // tag is inserted at 1.
    int Index = Count() - 1;
    while (Index >= 0 && FTags[static_cast<size_t>(Index)]->ID() >= ID) --Index;
    return Insert(Index + 1, ID);
}

TIPTCTag* TIPTCSection::AddOrUpdate(TIPTCTagID TagID, int32_t NewDataSize, const void* Buffer)
{
    // Only the first tag with this ID is updated. Later repeats stay as they are.
    TIPTCTag* Tag = Find(TagID);
    if (!Tag) Tag = Add(TagID);
    Tag->UpdateData(NewDataSize, Buffer);
    return Tag;
}

// Returns the first match in list order. When the section is known to be sorted, the scan stops at
// the first larger ID.
bool TIPTCSection::Find(TIPTCTagID ID, TIPTCTag*& Tag) const
{
    Tag = nullptr;
    for (const auto& T : FTags) {
        if (T->ID() == ID) {
            Tag = T.get();
            return true;
        }
        if (FDefinitelySorted && T->ID() > ID) break;
    }
    return false;
}

TIPTCTag* TIPTCSection::Find(TIPTCTagID ID) const
{
    TIPTCTag* Tag;
    Find(ID, Tag);
    return Tag;
}

bool TIPTCSection::TagExists(TIPTCTagID ID, int32_t MinSize) const
{
    // A MinSize of 0 or less tests only for presence.
    const TIPTCTag* Tag = Find(ID);
    return Tag && Tag->DataSize() >= MinSize;
}

void TIPTCSection::Delete(int Index)
{
    if (Index < 0 || Index >= Count()) ListIndexError(Index);
    // The tag is held until the end of the function and destroyed when this local goes out of
    // scope. Its section pointer is cleared first, so it no longer reports to this section.
    std::unique_ptr<TIPTCTag> Tag = std::move(FTags[static_cast<size_t>(Index)]);
    FTags.erase(FTags.begin() + Index);
    Tag->FSection = nullptr;
    FModified = true;
    // A list of zero or one tag is sorted by definition.
    if (Count() <= 1) FDefinitelySorted = true;
}

void TIPTCSection::Clear()
{
    // Deleting from the back avoids shifting the rest. A non-empty section ends up marked
    // modified.
    for (int I = Count() - 1; I >= 0; --I) Delete(I);
}

void TIPTCSection::Move(int CurIndex, int NewIndex)
{
    // CurIndex is validated only after this early return.
    if (CurIndex == NewIndex) return;
    if (CurIndex < 0 || CurIndex >= Count()) ListIndexError(CurIndex);
    // NewIndex is the position after removal, so it too must be below Count().
    if (NewIndex < 0 || NewIndex >= Count()) ListIndexError(NewIndex);
    auto Tag = std::move(FTags[static_cast<size_t>(CurIndex)]);
    FTags.erase(FTags.begin() + CurIndex);
    FTags.insert(FTags.begin() + NewIndex, std::move(Tag));
    FModified = true;
    // Cleared on every move, even one that keeps the IDs in order.
    FDefinitelySorted = false;
}

int TIPTCSection::Remove(std::initializer_list<TIPTCTagID> TagIDs)
{
    // The backward scan means the result is the lowest index removed, or -1 when nothing matched.
    int Result = -1;
    for (int I = Count() - 1; I >= 0; --I)
        if (std::find(TagIDs.begin(), TagIDs.end(), FTags[static_cast<size_t>(I)]->ID()) != TagIDs.end()) {
            Delete(I);
            Result = I;
        }
    return Result;
}

void TIPTCSection::UpdateSortedFlag()
{
    // A strict less-than, so runs of equal IDs still count as sorted.
    FDefinitelySorted = std::is_sorted(FTags.begin(), FTags.end(),
                                       [](const auto& A, const auto& B) { return A->ID() < B->ID(); });
}

// ---------------------------------------------------------------------------------------------
// TIPTCData

TIPTCData::TIPTCData()
{
    // Section IDs 1 to 9 live in slots 0 to 8.
    for (TIPTCSectionID ID = 1; ID <= 9; ++ID) FSections[ID - 1] = std::make_unique<TIPTCSection>(this, ID);
}

TIPTCData::~TIPTCData() = default;

TIPTCSection& TIPTCData::GetSectionByID(TIPTCSectionID ID)
{
    // Only IDs 1 to 9 are valid. Any pending block is parsed before the section is handed out.
    if (ID < 1 || ID > 9) ListIndexError(ID);
    NeedLazyLoadedData();
    return *FSections[ID - 1];
}

std::array<TIPTCSection*, 9> TIPTCData::GetEnumerator()
{
    // Pending data is parsed first, so callers see the real sections.
    NeedLazyLoadedData();
    std::array<TIPTCSection*, 9> Result;
    for (size_t I = 0; I < 9; ++I) Result[I] = FSections[I].get();
    return Result;
}

bool TIPTCData::GetEmpty()
{
    // Pending data counts as not empty without being parsed.
    if (FDataToLazyLoad) return false;
    return std::all_of(FSections.begin(), FSections.end(), [](const auto& S) { return S->Count() == 0; });
}

bool TIPTCData::Modified()
{
    // Unparsed data cannot have been edited, so it reports as unmodified without being parsed.
    if (FDataToLazyLoad) return false;
    return std::any_of(FSections.begin(), FSections.end(), [](const auto& S) { return S->Modified(); });
}

void TIPTCData::SetModified(bool Value)
{
    // Parses pending data first, so the flags land on the real sections and not on empty ones.
    NeedLazyLoadedData();
    for (auto& S : FSections) S->SetModified(Value);
}

bool TIPTCData::UTF8Encoded()
{
    NeedLazyLoadedData();
    return FUTF8Encoded;
}

void TIPTCData::SetDataToLazyLoad(const IMetadataBlockPtr& Value)
{
    // Setting the same block again keeps the contents. Clear resets the member, so the new block
    // is stored after it. A null value simply empties the data.
    if (Value == FDataToLazyLoad) return;
    Clear();
    FDataToLazyLoad = Value;
}

void TIPTCData::NeedLazyLoadedData()
{
    if (!FDataToLazyLoad) return;
    // The local copy keeps the block alive after LoadFromStream's Clear has reset the member.
    // Clearing the member first also means the nested NeedLazyLoadedData call in AddFromStream
    // does nothing.
    const IMetadataBlockPtr Block = std::move(FDataToLazyLoad);
    FDataToLazyLoad.reset();
    Block->GetData().SetPosition(0);
    LoadFromStream(Block->GetData());
}

void TIPTCData::Clear()
{
    // The encoding flag is left as is here. LoadFromStream sets it.
    FLoadErrors = {};
    FDataToLazyLoad.reset();
    for (auto& S : FSections) S->Clear();
}

void TIPTCData::Assign(const TIPTCData* Source)
{
    // Self-assignment would otherwise clear the data before it is copied.
    if (Source == this) return;
    if (!Source) {
        Clear();
        return;
    }
    if (Source->FDataToLazyLoad) {
        // A pending source is shared, not parsed. Both objects then hold the same block.
        SetDataToLazyLoad(Source->FDataToLazyLoad);
        return;
    }
    Clear();
    for (size_t I = 0; I < 9; ++I) {
        TIPTCSection& Dest = *FSections[I];
        for (const auto& Tag : *Source->FSections[I]) {
            // Placed after every data set with a number not above its own: repeated data sets
            // (keywords) keep the source's order.
            int Index = Dest.Count();
            while (Index > 0 && Dest.FTags[static_cast<size_t>(Index) - 1]->ID() > Tag->ID()) --Index;
            Dest.Insert(Index, Tag->ID())->UpdateData(Tag->DataSize(), Tag->Data());
        }
    }
}

void TIPTCData::LoadFromStream(TStream& Stream)
{
    Clear();
    // The encoding starts from FAlwaysAssumeUTF8Encoding. Only the envelope marker can turn it on
    // while loading.
    FUTF8Encoded = FAlwaysAssumeUTF8Encoding;
    AddFromStream(Stream);
    // Freshly loaded data is unmodified. The sorted flag is worked out once here because Append
    // does not keep it.
    for (auto& S : FSections) {
        S->SetModified(false);
        S->UpdateSortedFlag();
    }
}

void TIPTCData::AddFromStream(TStream& Stream)
{
    // Adds to what is already held, in file order, without sorting. SectionID from the header
    // indexes the nine sections directly.
    NeedLazyLoadedData();
    TIPTCTagInfo Info;
    while (TAdobeResBlock::TryReadIPTCHeader(Stream, Info)) {
        TIPTCSection& Section = *FSections[Info.SectionID - 1];
        TIPTCTag* Tag = Section.Append(Info.TagID);
        try {
            Tag->UpdateData(Info.DataSize, Stream);
        } catch (...) {
            Section.Delete(Tag->Index());
            throw;
        }
        // Data set 1:90 holding the three-byte marker switches the data to UTF-8. Nothing in
        // loading switches it back.
        if (Info.SectionID == 1 && Info.TagID == 90 && Tag->DataSize() == 3 &&
            std::memcmp(Tag->Data(), UTF8Marker.data(), 3) == 0)
            FUTF8Encoded = true;
    }
}

void TIPTCData::SaveToStream(TStream& Stream)
{
    // Data never parsed is written back byte for byte.
    if (FDataToLazyLoad) {
        TCustomMemoryStream& Data = FDataToLazyLoad->GetData();
        Stream.WriteBuffer(Data.Memory(), Data.Size());
        return;
    }
    TIPTCSection& Envelope = *FSections[0];
    if (FUTF8Encoded) {
        // AddOrUpdate marks the envelope modified when the marker is written.
        Envelope.AddOrUpdate(90, 3, UTF8Marker.data());
    } else if (TIPTCTag* Marker = Envelope.Find(90);
               Marker && Marker->DataSize() == 3 && std::memcmp(Marker->Data(), UTF8Marker.data(), 3) == 0) {
        // Dropping the marker of an encoding no longer used is no edit of the data.
        const bool WasModified = Envelope.Modified();
        Envelope.Delete(Marker->Index());
        Envelope.SetModified(WasModified);
    }
    // Sections go out in order 1 to 9, and tags in their list order, each behind a three-byte
    // header of marker, section and ID.
    for (const auto& Section : FSections)
        for (const auto& Tag : *Section) {
            const uint8_t Header[3] = {TAdobeResBlock::NewIPTCTagMarker, Section->ID(), Tag->ID()};
            Stream.WriteBuffer(Header, 3);
            // Longer data uses the extended form: the marker word, then a four-byte big-endian
            // size. For example, 40000 bytes is written as the marker then 00 00 9C 40. Sizes up
            // to 32767 take one big-endian word, so 300 becomes 01 2C.
            if (Tag->DataSize() > 32767) {
                WriteWord(Stream, BigDataSizeMarker, BigEndian);
                WriteLongInt(Stream, Tag->DataSize(), BigEndian);
            } else {
                WriteWord(Stream, static_cast<uint16_t>(Tag->DataSize()), BigEndian);
            }
            Stream.WriteBuffer(Tag->Data(), Tag->DataSize());
        }
}

bool TIPTCData::LoadFromGraphic(TStream& Stream)
{
    // Only the first IPTC block found is loaded. The result says whether the format was
    // recognised, not whether IPTC data was found.
    bool Loaded = false;
    const auto LoadFirst = [&](const IMetadataBlockPtr& Block) {
        if (Loaded || !Block->IsIPTCBlock(true)) return;
        Block->GetData().SetPosition(0);
        LoadFromStream(Block->GetData());
        Loaded = true;
    };
    TGraphicHandlers Handlers;
    // Stops after the first joined APP13 segment that yielded IPTC data.
    Handlers.LoadJPEG = [&](TStream& File) {
        for (const auto& Segment : Enumerate(JPEGHeaderJoiningAdobeApp13(File, {jmApp13}))) {
            for (const auto& Block : Enumerate(Segment)) LoadFirst(Block);
            if (Loaded) break;
        }
    };
    Handlers.LoadPSD = [&](TStream& File) {
        TPSDInfo Info;
        for (const auto& Block : Enumerate(ParsePSDHeader(File, Info))) LoadFirst(Block);
    };
    // Only the first directory is searched, and only its first well-formed IPTC tag is used.
    Handlers.LoadTIFF = [&](TStream& File) {
        auto Parser = ParseTiff(File);
        auto Chain = Parser->GetEnumerator();
        if (Chain.MoveNext())
            for (const auto& Info : Chain.GetCurrent()->GetTagInfo())
                if (Info.ID == IPTCTiffTagID && Info.IsWellFormed()) {
                    LoadFromStream(LoadTiffTagBytes(*Parser, Info)->Data());
                    Loaded = true;
                    break;
                }
    };
    // Bare data sets, or the IPTC resource among Photoshop's.
    Handlers.LoadBlocks = [&](const TMetadataBlocks& Blocks) {
        // Bare IPTC data wins over Photoshop resources when both are present.
        if (Blocks.IPTC) {
            TUserMemoryStream Data(Blocks.IPTC->data(), static_cast<int64_t>(Blocks.IPTC->size()));
            LoadFromStream(Data);
            Loaded = true;
        } else if (Blocks.Photoshop) {
            TUserMemoryStream Data(Blocks.Photoshop->data(), static_cast<int64_t>(Blocks.Photoshop->size()));
            for (const auto& Block : TEnumeration(std::make_shared<TAdobeResBlockEnumerator>(Data))) LoadFirst(Block);
        }
    };
    const bool Recognised = LoadGraphicMetadata(Stream, Handlers);
    // An image without IPTC data leaves this object empty, not holding what it had before.
    if (!Loaded) Clear();
    return Recognised;
}

bool TIPTCData::LoadFromGraphic(IStreamPersist& Graphic)
{
    // The graphic is serialised to memory and parsed like any image stream.
    TMemoryStream Stream;
    Graphic.SaveToStream(Stream);
    Stream.SetPosition(0);
    return LoadFromGraphic(Stream);
}

bool TIPTCData::LoadFromGraphic(const std::string& FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    const bool Result = LoadFromGraphic(Stream);
    // Data the disk would not give is no end of the file.
    Stream.CheckReads();
    return Result;
}

void TIPTCData::LoadFromJPEG(TStream& JPEGStream)
{
    // Unlike LoadFromGraphic, a stream that is not JPEG throws here. The recognised flag is
    // dropped.
    if (!HasJPEGHeader(JPEGStream)) throw EInvalidJPEGHeader();
    LoadFromGraphic(JPEGStream);
}

void TIPTCData::LoadFromJPEG(const std::string& FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromJPEG(Stream);
}

// ---------------------------------------------------------------------------------------------
// Saving

void TIPTCData::GetGraphicSaveMethod(TStream& Stream, TGraphicSaveMethod& Method)
{
    using namespace std::placeholders;
    // Per-format writers. For formats that take metadata as blocks, empty data removes the IPTC
    // block and anything else replaces it with the serialised data sets.
    TGraphicHandlers Handlers;
    Handlers.SaveJPEG = std::bind(&TIPTCData::DoSaveToJPEG, this, _1, _2);
    Handlers.SavePSD = std::bind(&TIPTCData::DoSaveToPSD, this, _1, _2);
    Handlers.SaveTIFF = std::bind(&TIPTCData::DoSaveToTIFF, this, _1, _2);
    Handlers.BlockChanges = [this](TMetadataChanges& Changes) {
        if (Empty()) {
            Changes.IPTC = Changes.IPTC.Removed();
            return;
        }
        TMemoryStream Data;
        SaveToStream(Data);
        Changes.IPTC = Changes.IPTC.Replaced(TBytes(Data.Memory(), Data.Memory() + Data.Size()));
    };
    Tessel::Exif::GetGraphicSaveMethod(Stream, Handlers, Method);
}

void TIPTCData::SaveToGraphic(const std::string& FileName)
{
    // Both overloads pick the writer for the image through GetGraphicSaveMethod.
    DoSaveToGraphic(FileName, [this](TStream& S, TGraphicSaveMethod& M) { GetGraphicSaveMethod(S, M); });
}

void TIPTCData::SaveToGraphic(IStreamPersist& Graphic)
{
    DoSaveToGraphic(Graphic, [this](TStream& S, TGraphicSaveMethod& M) { GetGraphicSaveMethod(S, M); });
}

namespace {

// The resource the IPTC data goes to, also when it holds none yet: left beside the new one, it
// would be a second resource of that type.
bool IsIPTCResource(IAdobeResBlock& Block) { return Block.GetTypeID() == TIPTCData::IPTCResourceTypeID || Block.HasIPTCData(); }

using TMD5Digest = std::array<uint8_t, 16>;

TMD5Digest MD5Of(TCustomMemoryStream& Data)
{
    // Digests the whole buffer, whatever the stream position is.
    return MD5(std::string_view(reinterpret_cast<const char*>(Data.Memory()), static_cast<size_t>(Data.Size())));
}

// A file's resources with new IPTC data in place of the old. Beside its IPTC resource Photoshop
// keeps the MD5 of that resource's data: a digest that matches says the XMP was written with the
// IPTC data, and readers then prefer the XMP. Such a digest gets the new data's; one that no longer
// matched stays as it is, and with the IPTC data gone the digest goes too.
class TIPTCResourceUpdate {
public:
    // FileBlocks: every resource of the file, in order. Readers take the digest of the IPTC data
    // as stored, so of the zeros that pad them to whole Elements too (a TIFF tag's LONGs).
    TIPTCResourceUpdate(TIPTCData& IPTC, std::span<const IAdobeResBlockPtr> FileBlocks, int64_t Elements = 1)
    {
        // With no data there is no new resource and no new digest, so WithNewDigest then drops
        // every digest resource.
        if (!IPTC.Empty()) {
            FNewIPTC = CreateAdobeBlock(TIPTCData::IPTCResourceTypeID, &IPTC);
            TMemoryStream Stored;
            Stored.CopyFrom(FNewIPTC->GetData(), 0);
            // Rounds up to a whole number of Elements. For example, 10 bytes with Elements 4
            // become 12, the last two zeros.
            Stored.SetSize((Stored.Size() + Elements - 1) / Elements * Elements);
            FNewDigest = MD5Of(Stored);
        }
        // The digest of the first IPTC resource, whatever it holds; without one, that of nothing.
        const auto Old = std::find_if(FileBlocks.begin(), FileBlocks.end(), [](const IAdobeResBlockPtr& Block) {
            return Block->GetTypeID() == TIPTCData::IPTCResourceTypeID;
        });
        // This decides whether an all-zero digest also counts as matching the old data.
        FOldDataEmpty = Old == FileBlocks.end() || (*Old)->GetData().Size() == 0;
        FOldDigest = Old != FileBlocks.end() ? MD5Of((*Old)->GetData()) : MD5("");
    }

    // Blocks, a run of the file's resources, as they are to be written; the new IPTC resource
    // leads the first run asked for.
    std::vector<IAdobeResBlockPtr> Rewrite(std::span<const IAdobeResBlockPtr> Blocks)
    {
        // Every IPTC resource, whether found by type or by content, is dropped. The new one is
        // then placed first.
        std::vector<IAdobeResBlockPtr> Others;
        for (const auto& Block : Blocks)
            if (!IsIPTCResource(*Block)) Others.push_back(Block);
        std::vector<IAdobeResBlockPtr> Result = WithNewDigest(Others);
        // std::exchange hands the new resource out once, so only the first run asked for receives
        // it.
        if (FNewIPTC) Result.insert(Result.begin(), std::exchange(FNewIPTC, nullptr));
        return Result;
    }

    // Blocks with the digest brought up to date, or dropped without IPTC data.
    std::vector<IAdobeResBlockPtr> WithNewDigest(std::span<const IAdobeResBlockPtr> Blocks)
    {
        std::vector<IAdobeResBlockPtr> Result;
        for (const auto& Block : Blocks) {
            // A digest resource is dropped without new data, replaced when it matched the old
            // data, and kept as it is otherwise.
            if (Block->GetTypeID() == TIPTCData::IPTCDigestResourceTypeID) {
                if (!FNewDigest) continue;
                if (IsOldDigest(*Block)) {
                    Result.push_back(NewDigestBlock(*Block));
                    continue;
                }
            }
            Result.push_back(Block);
        }
        return Result;
    }

    // Whether the new IPTC resource still waits for its place.
    bool IPTCPending() const { return FNewIPTC != nullptr; }

private:
    // Photoshop writes zeros as well for no IPTC data.
    bool IsOldDigest(IAdobeResBlock& Block)
    {
        TCustomMemoryStream& Data = Block.GetData();
        // Only a digest of exactly 16 bytes can match.
        if (Data.Size() != static_cast<int64_t>(FOldDigest.size())) return false;
        const uint8_t* P = Data.Memory();
        return std::equal(FOldDigest.begin(), FOldDigest.end(), P) ||
               (FOldDataEmpty && std::all_of(P, P + Data.Size(), [](uint8_t Byte) { return Byte == 0; }));
    }

    IAdobeResBlockPtr NewDigestBlock(IAdobeResBlock& Old)
    {
        // The replacement keeps the old block's signature, type and name, and holds only the new
        // digest.
        auto Result = std::make_shared<TAdobeBlock>(Old.GetSignature(), Old.GetTypeID(), Old.GetName());
        Result->GetData().WriteBuffer(FNewDigest->data(), static_cast<int64_t>(FNewDigest->size()));
        return Result;
    }

    // Null when the data is empty, or once Rewrite has handed it out.
    IAdobeResBlockPtr FNewIPTC;
    // Empty exactly when there is no IPTC data to save.
    std::optional<TMD5Digest> FNewDigest;
    TMD5Digest FOldDigest;
    // True when the file had no IPTC resource or an empty one.
    bool FOldDataEmpty;
};

// Copies InStream's bytes from From up to To.
void CopyRange(TStream& InStream, TStream& OutStream, int64_t From, int64_t To)
{
    // Does nothing for an empty or reversed range. Otherwise it moves InStream to From before
    // copying.
    if (To <= From) return;
    InStream.SetPosition(From);
    OutStream.CopyFrom(InStream, To - From);
}

}  // namespace

void TIPTCData::DoSaveToJPEG(TStream& InStream, TStream& OutStream)
{
    // Example: a file with only APP0 and APP1 before its other segments gets the new APP13 right
    // before the first of those others.
    int64_t StartPos = InStream.Position();
    // Every segment up to the picture data, so that a new APP13 can be placed before the first
    // one that is neither APP0 nor APP1, or after the last when there is none. Photoshop segments
    // come joined, their resources whole.
    struct TPhotoshopSegment {
        IFoundJPEGSegmentPtr Segment;
        std::vector<IAdobeResBlockPtr> Blocks;
    };
    std::vector<TPhotoshopSegment> PhotoshopSegments;
    std::vector<IAdobeResBlockPtr> FileBlocks;
    int64_t InsertPos = -1;
    // Starts just past the two-byte start-of-image marker, so a file with no segments gets its
    // APP13 directly after it.
    int64_t WalkEnd = StartPos + 2;
    for (const auto& Segment : Enumerate(JPEGHeaderJoiningAdobeApp13(InStream, AnyJPEGMarker))) {
        WalkEnd = Segment->GetOffset() + Segment->GetTotalSize();
        if (InsertPos < 0 && Segment->GetMarkerNum() != jmJFIF && Segment->GetMarkerNum() != jmApp1)
            InsertPos = Segment->GetOffset();
        if (Segment->GetMarkerNum() != jmApp13 || !Segment->IsAdobeApp13()) continue;
        auto& Photoshop = PhotoshopSegments.emplace_back(TPhotoshopSegment{Segment, {}});
        for (const auto& Block : Enumerate(Segment)) Photoshop.Blocks.push_back(Block);
        FileBlocks.insert(FileBlocks.end(), Photoshop.Blocks.begin(), Photoshop.Blocks.end());
    }
    if (InsertPos < 0) InsertPos = WalkEnd;
    TIPTCResourceUpdate Resources(*this, FileBlocks);
    // Each Photoshop segment is replaced where it stood, and the bytes between segments are copied
    // unchanged. The first segment receives the new IPTC resource.
    for (const auto& [Segment, Blocks] : PhotoshopSegments) {
        CopyRange(InStream, OutStream, StartPos, Segment->GetOffset());
        WriteAdobeApp13Segments(OutStream, Resources.Rewrite(Blocks));
        StartPos = Segment->GetOffset() + Segment->GetTotalSize();
    }
    // The resource is still pending only when the file had no Photoshop segment. It then goes in
    // at InsertPos, unless that point has already been copied.
    if (Resources.IPTCPending() && InsertPos >= StartPos) {
        CopyRange(InStream, OutStream, StartPos, InsertPos);
        WriteAdobeApp13Segments(OutStream, Resources.Rewrite({}));
        StartPos = InsertPos;
    }
    // Everything left, including the picture data, is copied unchanged.
    InStream.SetPosition(StartPos);
    OutStream.CopyFrom(InStream, InStream.Size() - StartPos);
}

void TIPTCData::DoSaveToPSD(TStream& InStream, TStream& OutStream)
{
    // The whole resource list serves both as the source of the old digest and as the blocks
    // rewritten.
    RewritePSDResources(InStream, OutStream, [this](std::vector<IAdobeResBlockPtr> FileBlocks) {
        return TIPTCResourceUpdate(*this, FileBlocks).Rewrite(FileBlocks);
    });
}

namespace {

constexpr uint16_t PhotoshopResourcesTiffTagID = 34377;

// A TIFF keeps Photoshop's resources, the IPTC digest among them, in a tag of its first
// directory: the IPTC tag is rewritten, and that tag too where its digest changes.
class TTiffIPTCRewrite : public TNoRefCountInterfacedObject, public virtual ITiffRewriteCallback, public IStreamPersist {
public:
    TTiffIPTCRewrite(TIPTCData& IPTC, TSimpleTiffRewriteCallbackImpl& IPTCTag, TStream& InStream) : FIPTCTag(IPTCTag)
    {
        // The position is restored after parsing so that the rewrite which follows reads from the
        // same start.
        const int64_t StartPos = InStream.Position();
        const auto Parser = ParseTiff(InStream);
        auto Chain = Parser->GetEnumerator();
        std::vector<IAdobeResBlockPtr> OldIPTC, Resources;
        if (Chain.MoveNext())
            for (const auto& Info : Chain.GetCurrent()->GetTagInfo()) {
                if (!Info.IsWellFormed()) continue;
                // The first IPTC tag's bytes are wrapped as an IPTC resource so that
                // TIPTCResourceUpdate can digest them as the old data.
                if (Info.ID == TIPTCData::IPTCTiffTagID && OldIPTC.empty()) {
                    auto Block = std::make_shared<TAdobeBlock>("8BIM", TIPTCData::IPTCResourceTypeID, "");
                    Block->GetData().CopyFrom(LoadTiffTagBytes(*Parser, Info)->Data(), 0);
                    OldIPTC.push_back(std::move(Block));
                } else if (Info.ID == PhotoshopResourcesTiffTagID && Resources.empty()) {
                    const auto Bytes = LoadTiffTagBytes(*Parser, Info);
                    Bytes->Data().SetPosition(0);
                    for (const auto& Block : TEnumeration(std::make_shared<TAdobeResBlockEnumerator>(Bytes->Data())))
                        Resources.push_back(Block);
                    FResourcesType = Info.DataType;
                }
            }
        InStream.SetPosition(StartPos);
        // Elements is the size of one element of the IPTC tag's type, so the new digest covers the
        // zero padding the tag will carry.
        const std::vector<IAdobeResBlockPtr> NewResources = TIPTCResourceUpdate(IPTC, OldIPTC, TiffElementSize(MetadataBlockDataType(TIPTCData::IPTCTiffTagID))).WithNewDigest(Resources);
        // The vectors compare by pointer. Unchanged resources keep their pointers, while a
        // replaced or dropped digest does not, which makes the vectors differ.
        FChanged = NewResources != Resources;
        // Serialised once here. SaveToStream later writes these bytes as the tag's value.
        for (const auto& Block : NewResources) Block->SaveToStream(FResources);
    }

    // Whether Photoshop's resources are to be written anew.
    bool Changed() const { return FChanged; }

    void AddNewTags(TTiffDirectoryRewriter& Rewriter) override
    {
        FIPTCTag.AddNewTags(Rewriter);
        // The new resources tag goes only into the top-level first directory, with the data type
        // the old tag had.
        if (IsFirstDirectory(Rewriter.Source())) Rewriter.AddTag(PhotoshopResourcesTiffTagID, this, FResourcesType);
    }

    void RewritingOldTag(const ITiffDirectoryPtr& Source, uint16_t TagID, TTiffDataType DataType, bool& Rewrite) override
    {
        FIPTCTag.RewritingOldTag(Source, TagID, DataType, Rewrite);
        // The old resources tag in that directory is skipped because AddNewTags supplies its
        // replacement.
        if (TagID == PhotoshopResourcesTiffTagID && IsFirstDirectory(Source)) Rewrite = false;
    }

    void LoadFromStream(TStream& Stream) override
    {
        // Replaces the held resources with whatever is left in Stream.
        FResources.Clear();
        FResources.CopyFrom(Stream, Stream.Size() - Stream.Position());
    }
    void SaveToStream(TStream& Stream) override { Stream.WriteBuffer(FResources.Memory(), FResources.Size()); }

private:
    static bool IsFirstDirectory(const ITiffDirectoryPtr& Directory)
    {
        // Only a directory with no parent at index 0 counts.
        return Directory && !Directory->GetParent() && Directory->GetIndex() == 0;
    }

    TSimpleTiffRewriteCallbackImpl& FIPTCTag;
    TMemoryStream FResources;
    TTiffDataType FResourcesType = tdUndefined;
    bool FChanged = false;
};

}  // namespace

void TIPTCData::DoSaveToTIFF(TStream& InStream, TStream& OutStream)
{
    TTiffIPTCRewrite Rewrite(*this, FTiffRewriteCallback, InStream);
    // When no digest changed, only the IPTC tag is rewritten, through the plain callback.
    if (!Rewrite.Changed()) {
        FTiffRewriteCallback.Rewrite(InStream, OutStream);
        return;
    }
    // The resources were found in the first directory, which therefore takes the IPTC tag too.
    RewriteTiff(InStream, OutStream, Rewrite.InterfaceRef<ITiffRewriteCallback>());
}

}  // namespace Tessel::Exif
