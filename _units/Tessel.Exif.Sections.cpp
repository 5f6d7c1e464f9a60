// EXIF sections: the sorted tag list, loading, the structure checks, change notification and the
// typed reads and writes.
#include "Tessel.Exif.h"

#include <algorithm>
#include <cstring>

namespace Tessel::Exif {

namespace {

constexpr char UnitName[] = "Tessel.Exif";

// Comparator for std::lower_bound over FTagList, which is kept sorted by ascending tag ID.
bool IDLess(const std::unique_ptr<TExifTag>& Tag, TTiffTagID ID) { return Tag->ID() < ID; }

// The directory as seen through the section's interface.
class TSectionTagEnumerator : public ITiffDirectoryEnumerator {
public:
    explicit TSectionTagEnumerator(TExifSection& Section) : FEnumerator(Section) {}
    // FValid keeps GetCurrent null both before the first MoveNext and after MoveNext has returned
    // false.
    ITiffTagPtr GetCurrent() override { return FValid ? FEnumerator.GetCurrent().InterfaceRef<ITiffTag>() : nullptr; }
    bool MoveNext() override { return FValid = FEnumerator.MoveNext(); }

private:
    TExifSection::TEnumerator FEnumerator;
    bool FValid = false;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Enumeration

bool TExifSection::TEnumerator::MoveNext()
{
    // FIndex stays on the current tag rather than moving past it, so each step checks whether that
    // tag is still in place. Before the first call FCurrent is null, so the tag at FIndex is taken
    // without advancing.
    const auto& Tags = FSection->FTagList;
    // When the current tag was deleted, its successor has moved into its place.
    if (FCurrent && FIndex < Tags.size() && Tags[FIndex].get() == FCurrent) ++FIndex;
    FCurrent = FIndex < Tags.size() ? Tags[FIndex].get() : nullptr;
    return FCurrent != nullptr;
}

// The enumerator walks this section's live FTagList, not a copy, so tags deleted during the walk
// are handled by TEnumerator::MoveNext.
ITiffDirectoryEnumeratorPtr TExifSection::GetEnumerator() { return std::make_shared<TSectionTagEnumerator>(*this); }

// ---------------------------------------------------------------------------------------------
// Lifetime and structure

TExifSection::TExifSection(IExifSectionOwner* AOwner, TExifSectionKindEx AKind) : FKind(AKind), FOwner(AOwner) {}

TExifSection::~TExifSection()
{
    // Back-pointers are cleared first, so no tag refers to this section while the list is being
    // torn down.
    for (auto& Tag : FTagList) Tag->FSection = nullptr;
    while (!FTagList.empty()) FTagList.pop_back();
}

template <typename F>
void TExifSection::WithinUpdate(F&& Action)
{
    // With an owner, the action runs inside the owner's update bracket; a section without an owner
    // simply runs it.
    if (FOwner)
        Exif::WithinUpdate(*FOwner, Action);
    else
        Action();
}

// A section without an owner never enforces ASCII.
bool TExifSection::EnforceASCII() const { return FOwner && FOwner->EnforceASCII(); }

// Extendability depends only on the dynamic type, not on any flag.
bool TExifSection::IsExtendable() const { return dynamic_cast<const TExtendableExifSection*>(this) != nullptr; }

// Guard for every structural edit: adding a tag, renaming one, or growing out-of-line data past
// its original size. A plain TExifSection always throws here.
TExtendableExifSection& TExifSection::CheckExtendable()
{
    auto* Result = dynamic_cast<TExtendableExifSection*>(this);
    if (!Result) throw EIllegalEditOfExifData();
    return *Result;
}

void TExifSection::Changed()
{
    // The flag is set for every kind, but user-defined sections never forward the change to the
    // owner.
    FModified = true;
    if (FOwner && FKind != esUserDefined) FOwner->Changed(this);
}

bool TExifSection::FindIndex(TTiffTagID ID, int& Index)
{
    // Index is the insertion point when the ID is absent. For IDs 10, 20, 30, looking up 25 gives
    // Index 2 and false; looking up 20 gives Index 1 and true.
    const auto It = std::lower_bound(FTagList.begin(), FTagList.end(), ID, IDLess);
    Index = static_cast<int>(It - FTagList.begin());
    return It != FTagList.end() && (*It)->ID() == ID;
}

bool TExifSection::Find(TTiffTagID ID, TExifTag*& Tag)
{
    int Index;
    const bool Result = FindIndex(ID, Index);
    // Tag is set to null whenever the ID is absent, so callers may test either the result or the
    // pointer.
    Tag = Result ? FTagList[static_cast<size_t>(Index)].get() : nullptr;
    return Result;
}

int TExifSection::IndexOf(const TExifTag& Tag) const
{
    // The search is linear and goes by identity, because in TagChanged the tag's new ID no longer
    // matches its sorted position, so a binary search by ID could miss it.
    const auto It = std::find_if(FTagList.begin(), FTagList.end(), [&](const auto& T) { return T.get() == &Tag; });
    return It == FTagList.end() ? -1 : static_cast<int>(It - FTagList.begin());
}

TExifTag& TExifSection::Add(TTiffTagID ID, TTiffDataType DataType, int32_t ElementCount)
{
    // Both checks throw before the list is touched, so a refused add leaves the section unchanged.
    CheckExtendable();
    int Index;
    if (FindIndex(ID, Index)) throw ETagAlreadyExists(ID);
    // Inserting at the lower_bound position keeps FTagList sorted without a re-sort.
    auto& Tag = *FTagList.insert(FTagList.begin() + Index, std::make_unique<TExifTag>(this, ID, DataType, ElementCount));
    Changed();
    return *Tag;
}

TExifTag& TExifSection::FindOrAdd(TTiffTagID ID, TTiffDataType DataType)
{
    TExifTag* Tag;
    // An existing tag is returned unchanged: DataType only applies to a new tag, which starts with
    // zero elements.
    return Find(ID, Tag) ? *Tag : Add(ID, DataType, 0);
}

void TExifSection::DoDelete(int Index)
{
    // The tag is taken out of the list and detached before it is destroyed, and Changed runs last,
    // so any listener sees the list already without it. Index must be a valid position.
    std::unique_ptr<TExifTag> Tag = std::move(FTagList[static_cast<size_t>(Index)]);
    FTagList.erase(FTagList.begin() + Index);
    Tag->FSection = nullptr;
    // Dropping the maker note from the details section invalidates the owner's idea of the maker
    // note type.
    if (Tag->ID() == ttMakerNote && FKind == esDetails && FOwner) FOwner->ResetMakerNoteType();
    Tag.reset();
    Changed();
}

void TExifSection::Clear()
{
    // Load errors describe the last load, so clearing the tags discards them too.
    FLoadErrors = {};
    WithinUpdate([this] {
        while (!FTagList.empty()) DoDelete(Count() - 1);
    });
}

// Returns false without any notification when the ID is absent.
bool TExifSection::Remove(TTiffTagID ID)
{
    int Index;
    if (!FindIndex(ID, Index)) return false;
    DoDelete(Index);
    return true;
}

void TExifSection::Remove(std::span<const TTiffTagID> IDs)
{
    WithinUpdate([&] {
        for (int I = Count() - 1; I >= 0; --I)
            if (std::find(IDs.begin(), IDs.end(), FTagList[static_cast<size_t>(I)]->ID()) != IDs.end()) DoDelete(I);
    });
}

bool TExifSection::RemovePaddingTag()
{
    // Only the first padding tag is removed per call.
    const auto It = std::find_if(FTagList.begin(), FTagList.end(), [](const auto& Tag) { return Tag->IsPadding(); });
    if (It == FTagList.end()) return false;
    DoDelete(static_cast<int>(It - FTagList.begin()));
    return true;
}

void TExifSection::Load(IFoundTiffDirectory& Directory, bool TiffImageSource)
{
    // Clear calls Changed, which is why FModified is reset once loading ends.
    Clear();
    FLoadErrors = Directory.GetLoadErrors();
    const auto& Infos = Directory.GetTagInfo();
    // Keeps the file position of the first entry, or 0 for an empty directory.
    FFirstTagHeaderOffset = Infos.empty() ? 0 : Infos.front().HeaderOffset;
    // Valid out-of-line values do not overlap, so together they fit the stream. Entries that all
    // point at the same large block would otherwise copy it once each.
    const int64_t DataBudget = Directory.GetParser()->GetStream().Size();
    // Only out-of-line data counts against the budget. With a 1000-byte stream and three entries
    // of 600 bytes each, the first loads (600), and the second and third each give 1200 > 1000, so
    // they become placeholders.
    int64_t DataLoaded = 0;
    for (size_t I = 0; I < Infos.size(); ++I) {
        const TTiffTagInfo& Info = Infos[I];
        // For a TIFF image source, the general section keeps only tags recognised as EXIF tags of
        // the main IFD; the rest are skipped entirely.
        if (TiffImageSource && FKind == esGeneral && !IsKnownExifTagInMainIFD(Info.ID, Info.DataType)) continue;
        const int32_t Size = Info.DataSize();
        if (Size > 4 && DataLoaded + Size > DataBudget) {
            // The placeholder keeps its ID and original data offset but has no data and is marked
            // not well-formed, so the tag still shows in the list.
            auto Tag = std::make_unique<TExifTag>(this, Info.ID, tdUndefined, 0);
            Tag->FWellFormed = false;
            Tag->FOriginalDataOffset = Info.DataOffset;
            FTagList.push_back(std::move(Tag));
            continue;
        }
        if (Size > 4) DataLoaded += Size;
        // Tags are appended directly, without Add, CheckExtendable or Changed, so even a
        // non-extendable section can be loaded.
        FTagList.push_back(std::make_unique<TExifTag>(this, Directory, static_cast<int>(I)));
    }
    // A stable sort restores ID order while keeping entries with the same ID in file order.
    std::stable_sort(FTagList.begin(), FTagList.end(), [](const auto& A, const auto& B) { return A->ID() < B->ID(); });
    FModified = false;
}

// ---------------------------------------------------------------------------------------------
// Notification from the tags

void TExifSection::TagChanging(TExifTag& Tag, TTiffTagID NewID, TTiffDataType NewDataType, int32_t NewElementCount)
{
    // Renaming is a structural edit and must not create a duplicate ID; it throws before the tag
    // is changed.
    if (NewID != Tag.ID()) {
        CheckExtendable();
        int Index;
        if (FindIndex(NewID, Index)) throw ETagAlreadyExists(NewID);
    }
    // Inline data (up to 4 bytes) may change freely; out-of-line data may not outgrow its place.
    const int64_t NewSize = int64_t{TiffElementSize(NewDataType)} * NewElementCount;
    // The product is taken in 64 bits so a large element count cannot overflow. A tag originally 8
    // bytes long may become tdWord x2 (4 bytes, inline) anywhere, but tdLongWord x3 (12 bytes)
    // only in an extendable section.
    if (NewSize > 4 && NewSize > Tag.OriginalDataSize()) CheckExtendable();
    // Any change to the maker note of the details section resets the owner's maker note type,
    // whether or not it is a rename.
    if (FKind == esDetails && FOwner && Tag.ID() == ttMakerNote) FOwner->ResetMakerNoteType();
}

void TExifSection::TagChanged(TExifTag& Tag, TExifTagChangeType ChangeType)
{
    // Only a rename can break the sort order. The tag is found by identity and re-inserted at the
    // lower_bound of its new ID.
    if (ChangeType == tcID) {
        const int Index = IndexOf(Tag);
        if (Index >= 0) {
            auto Moved = std::move(FTagList[static_cast<size_t>(Index)]);
            FTagList.erase(FTagList.begin() + Index);
            FTagList.insert(std::lower_bound(FTagList.begin(), FTagList.end(), Tag.ID(), IDLess), std::move(Moved));
        }
    }
    // Every change type ends in Changed, including the rename.
    Changed();
}

TExifTag& TExifSection::ForceSetElement(TTiffTagID ID, TTiffDataType DataType, int Index, const void* Value)
{
    // The bound keeps Index + 1 from overflowing the element count.
    RTL_ASSERT(Index >= 0 && Index < INT32_MAX, UnitName);
    TExifTag* Tag;
    if (Find(ID, Tag))
        Tag->UpdateData(DataType, std::max(Index + 1, Tag->ElementCount()), nullptr);
    else
        Tag = &Add(ID, DataType, Index + 1);
    // Value must point to one element of DataType's size; exactly that many bytes are compared and
    // copied.
    const size_t Size = static_cast<size_t>(TiffElementSize(DataType));
    uint8_t* Element = Tag->Data() + static_cast<size_t>(Index) * Size;
    // An equal value produces no notification. Changing runs before the copy, so a refusal there
    // leaves the bytes as they were.
    if (std::memcmp(Element, Value, Size) != 0) {
        Tag->Changing(ID, DataType, Tag->ElementCount());
        std::memcpy(Element, Value, Size);
        Tag->Changed(tcData);
    }
    return *Tag;
}

TExifTag& TExifSection::SetElements(TTiffTagID ID, TTiffDataType DataType, int32_t Count, const void* Data)
{
    TExifTag* Tag = nullptr;
    // Find, Add and UpdateData run in one update bracket. A new tag is created with Count elements
    // and then filled from Data.
    WithinUpdate([&] {
        if (!Find(ID, Tag)) Tag = &Add(ID, DataType, Count);
        Tag->UpdateData(DataType, Count, Data);
    });
    return *Tag;
}

// ---------------------------------------------------------------------------------------------
// Typed reads

bool TExifSection::TryGetByteValue(TTiffTagID ID, int Index, uint8_t& Value)
{
    TExifTag* Tag;
    // Index is bounds-checked against the element count before any byte is read.
    if (!Find(ID, Tag) || Index < 0 || Index >= Tag->ElementCount()) return false;
    const TTiffDataType DataType = Tag->DataType();
    // Only the three single-byte types are accepted; the raw byte is returned without sign
    // conversion.
    if (DataType != tdByte && DataType != tdShortInt && DataType != tdUndefined) return false;
    Value = Tag->Data()[Index];
    return true;
}

bool TExifSection::TryGetWordValue(TTiffTagID ID, int Index, uint16_t& Value)
{
    TExifTag* Tag;
    return Find(ID, Tag) && Tag->TryReadWord(Index, Value);
}

bool TExifSection::TryGetLongWordValue(TTiffTagID ID, int Index, uint32_t& Value)
{
    TExifTag* Tag;
    return Find(ID, Tag) && Tag->TryReadLongWord(Index, Value);
}

bool TExifSection::TryGetStringValue(TTiffTagID ID, std::string& Value)
{
    TExifTag* Tag;
    // An ASCII tag with no elements counts as absent, which also keeps back() below from reading
    // an empty view.
    if (!Find(ID, Tag) || Tag->DataType() != tdAscii || Tag->ElementCount() == 0) return false;
    std::string_view Bytes(reinterpret_cast<const char*>(Tag->Data()), static_cast<size_t>(Tag->DataSize()));
    // At most one trailing byte at or below space is dropped, so "ABC" followed by NUL reads as
    // "ABC", while two trailing NULs leave one.
    if (static_cast<unsigned char>(Bytes.back()) <= ' ') Bytes.remove_suffix(1);
    Value = UTF8OrWin1252ToUTF8(Bytes);
    return true;
}

bool TExifSection::TryGetWindowsStringValue(TTiffTagID ID, std::string& Value)
{
    TExifTag* Tag;
    // Requires the byte type and at least two elements.
    if (!Find(ID, Tag) || Tag->DataType() != tdByte || Tag->ElementCount() < 2) return false;
    Value = Tag->GetWindowsText();
    return true;
}

uint8_t TExifSection::GetByteValue(TTiffTagID ID, int Index, uint8_t Default, uint8_t MinValue, uint8_t MaxValue)
{
    uint8_t Value;
    // A value outside MinValue..MaxValue (inclusive) is treated like a missing one: with range
    // 1..8, a stored 9 returns Default.
    return TryGetByteValue(ID, Index, Value) && Value >= MinValue && Value <= MaxValue ? Value : Default;
}

uint16_t TExifSection::GetWordValue(TTiffTagID ID, int Index, uint16_t Default, uint16_t MinValue, uint16_t MaxValue)
{
    uint16_t Value;
    return TryGetWordValue(ID, Index, Value) && Value >= MinValue && Value <= MaxValue ? Value : Default;
}

int16_t TExifSection::GetSmallIntValue(TTiffTagID ID, int Index, int16_t Default, int16_t MinValue, int16_t MaxValue)
{
    uint16_t Word;
    if (!TryGetWordValue(ID, Index, Word)) return Default;
    // The stored word is reinterpreted as signed, so 0xFFFF reads as -1 before the range check.
    const auto Value = static_cast<int16_t>(Word);
    return Value >= MinValue && Value <= MaxValue ? Value : Default;
}

TWordTagValue TExifSection::GetWordValue(TTiffTagID ID, int Index)
{
    uint16_t Value;
    // Absence is carried in the returned value, not as a sentinel number.
    return TryGetWordValue(ID, Index, Value) ? TWordTagValue(Value) : TWordTagValue();
}

uint32_t TExifSection::GetLongWordValue(TTiffTagID ID, int Index, uint32_t Default)
{
    uint32_t Value;
    return TryGetLongWordValue(ID, Index, Value) ? Value : Default;
}

int32_t TExifSection::GetLongIntValue(TTiffTagID ID, int Index, int32_t Default)
{
    // Round-trips through the unsigned read, so a stored 0xFFFFFFFF reads as -1 and Default passes
    // through unchanged.
    return static_cast<int32_t>(GetLongWordValue(ID, Index, static_cast<uint32_t>(Default)));
}

TLongWordTagValue TExifSection::GetLongWordValue(TTiffTagID ID, int Index)
{
    uint32_t Value;
    return TryGetLongWordValue(ID, Index, Value) ? TLongWordTagValue(Value) : TLongWordTagValue();
}

TLongIntTagValue TExifSection::GetLongIntValue(TTiffTagID ID, int Index)
{
    uint32_t Value;
    return TryGetLongWordValue(ID, Index, Value) ? TLongIntTagValue(static_cast<int32_t>(Value)) : TLongIntTagValue();
}

TTiffLongWordFraction TExifSection::GetFractionValue(TTiffTagID ID, int Index, TTiffLongWordFraction Default)
{
    TExifTag* Tag;
    // Range and type handling for fractions is left to the tag's ReadFraction.
    return Find(ID, Tag) ? Tag->ReadFraction(Index, Default) : Default;
}

std::string TExifSection::GetStringValue(TTiffTagID ID, std::string_view Default)
{
    std::string Value;
    return TryGetStringValue(ID, Value) ? Value : std::string(Default);
}

std::string TExifSection::GetWindowsStringValue(TTiffTagID ID, std::string_view Default)
{
    std::string Value;
    return TryGetWindowsStringValue(ID, Value) ? Value : std::string(Default);
}

TExifTag* TExifSection::FindSubSecsTag(TTiffTagID SubSecsID)
{
    TExifTag* Tag = nullptr;
    // Sub-second tags are always looked up in the owner's details section, whichever section holds
    // the main value. An ID of 0 means there is none.
    if (FOwner && SubSecsID != 0) FOwner->GetSection(esDetails).Find(SubSecsID, Tag);
    return Tag;
}

TDateTimeTagValue TExifSection::GetDateTimeValue(TTiffTagID MainID, TTiffTagID SubSecsID)
{
    std::string Text;
    TDateTime Result;
    // Returns an empty value when the text is missing or does not parse.
    if (!TryGetStringValue(MainID, Text) || !TryExifStringToDateTime(Text, Result)) return {};
    const TExifTag* SubSecs = FindSubSecsTag(SubSecsID);
    if (!SubSecs || SubSecs->DataType() != tdAscii) return Result;
    // The digits are a decimal fraction of the second: "5" is 500 ms, "05" 50 ms. Only a NUL
    // ends them, so that "12" written without one is still 120 ms.
    std::string_view Digits(reinterpret_cast<const char*>(SubSecs->Data()), static_cast<size_t>(SubSecs->DataSize()));
    if (!Digits.empty() && Digits.back() == '\0') Digits.remove_suffix(1);
    std::string MSecsText = "000";
    // At most three digits are used, so "1234" gives 123 ms. Text that is not digits, such as
    // "ab", fails TryStrToInt, and the whole seconds are returned.
    MSecsText.replace(0, std::min<size_t>(Digits.size(), 3), Digits.substr(0, 3));
    int32_t MSecs;
    if (!TryStrToInt(MSecsText, MSecs) || MSecs <= 0) return Result;
    // Encoded again rather than added: before 1899-12-30 the time of day counts backwards.
    int Year, Month, Day, Hour, Min, Sec, Unused;
    DecodeDateTime(Result, Year, Month, Day, Hour, Min, Sec, Unused);
    TryEncodeDateTime(Year, Month, Day, Hour, Min, Sec, MSecs, Result);
    return Result;
}

// ---------------------------------------------------------------------------------------------
// Typed writes

TExifTag& TExifSection::SetByteValue(TTiffTagID ID, int Index, uint8_t Value)
{
    // Always writes tdByte; an existing tag of another type is converted by ForceSetElement.
    return ForceSetElement(ID, tdByte, Index, &Value);
}

TExifTag& TExifSection::SetWordValue(TTiffTagID ID, int Index, uint16_t Value)
{
    // A number stays in the integer type the file has it in, where it fits there: readers may
    // check the type, and the edit should change the value only.
    TExifTag* Tag;
    if (Find(ID, Tag)) {
        const TTiffDataType Stored = Tag->DataType();
        const auto Put = [&](auto Element) -> TExifTag& { return ForceSetElement(ID, Stored, Index, &Element); };
        switch (Stored) {
        // When the value does not fit, the switch breaks and the tag is rewritten as tdWord: 300
        // in a tdByte tag, or 200 in a tdShortInt tag, becomes a Word.
        case tdByte: if (Value <= UINT8_MAX) return Put(static_cast<uint8_t>(Value)); break;
        case tdShortInt: if (Value <= INT8_MAX) return Put(static_cast<int8_t>(Value)); break;
        case tdSmallInt: if (Value <= INT16_MAX) return Put(static_cast<int16_t>(Value)); break;
        // Both 32-bit types hold any 16-bit word, so they never fall back.
        case tdLongWord: return Put(uint32_t{Value});
        case tdLongInt: return Put(int32_t{Value});
        default: break;
        }
    }
    return ForceSetElement(ID, tdWord, Index, &Value);
}

TExifTag& TExifSection::SetLongWordValue(TTiffTagID ID, int Index, uint32_t Value)
{
    // Always stored as tdLongWord, whatever type the tag had.
    return ForceSetElement(ID, tdLongWord, Index, &Value);
}

namespace {

// A missing fraction clears its element: the last one shortens the tag, the only one removes it.
template <typename TFraction>
void SetFractionElement(TExifSection& Section, TTiffTagID ID, int Index, TTiffDataType DataType, TFraction Value)
{
    // A valid value is written (and the tag grown) exactly like any other element.
    if (!Value.MissingOrInvalid()) {
        Section.ForceSetElement(ID, DataType, Index, &Value);
        return;
    }
    TExifTag* Tag;
    // Clearing a missing tag or an element past its end is a no-op rather than growing the tag.
    if (!Section.Find(ID, Tag) || Index >= Tag->ElementCount()) return;
    // With three elements, clearing index 2 shortens the tag to two, while clearing index 1 writes
    // the missing value in place, so later indices keep their positions.
    if (Index == 0 && Tag->ElementCount() == 1)
        Tag->Delete();
    else if (Index == Tag->ElementCount() - 1)
        Tag->SetElementCount(Index);
    else
        Section.ForceSetElement(ID, DataType, Index, &Value);
}

}  // namespace

void TExifSection::SetFractionValue(TTiffTagID ID, int Index, TTiffLongWordFraction Value)
{
    SetFractionElement(*this, ID, Index, tdLongWordFraction, Value);
}

void TExifSection::SetSignedFractionValue(TTiffTagID ID, int Index, TTiffLongIntFraction Value)
{
    SetFractionElement(*this, ID, Index, tdLongIntFraction, Value);
}

void TExifSection::SetStringValue(TTiffTagID ID, std::string_view Value)
{
    // An empty text removes the tag rather than storing a zero-length string.
    if (Value.empty()) {
        Remove(ID);
        return;
    }
    // Checked before a tag is added, so that a refused text leaves nothing behind.
    if (EnforceASCII() && !ContainsOnlyASCII(Value)) throw ENotOnlyASCIIError();
    FindOrAdd(ID, tdAscii).SetAsciiText(Value);
}

void TExifSection::SetWindowsStringValue(TTiffTagID ID, std::string_view Value)
{
    // As for ASCII strings, an empty text removes the tag; no ASCII check applies to this
    // byte-typed form.
    if (Value.empty())
        Remove(ID);
    else
        FindOrAdd(ID, tdByte).SetWindowsText(Value);
}

void TExifSection::SetDateTimeValue(TTiffTagID MainID, TTiffTagID SubSecsID, TDateTimeTagValue Value)
{
    TExifTag* SubSecs = FindSubSecsTag(SubSecsID);
    // A sub-second tag is created only for a valid value, a nonzero ID, and an owner that asks for
    // precise times. It goes into the details section with four ASCII elements, so a
    // non-extendable details section throws here.
    if (!SubSecs && FOwner && SubSecsID != 0 && !Value.MissingOrInvalid() && FOwner->AlwaysWritePreciseTimes())
        SubSecs = &FOwner->GetSection(esDetails).Add(SubSecsID, tdAscii, 4);
    // A missing value removes both the main tag and any sub-second tag found or created above.
    if (Value.MissingOrInvalid()) {
        Remove(MainID);
        if (SubSecs) SubSecs->Delete();
        return;
    }
    SetStringValue(MainID, DateTimeToExifString(Value));
    if (SubSecs) {
        // The type is forced to ASCII because an existing sub-second tag may have been stored with
        // another type.
        SubSecs->SetDataType(tdAscii);
        SubSecs->SetAsString(GetExifSubSecsString(Value));
    }
}

// ---------------------------------------------------------------------------------------------
// ITiffDirectory

int32_t TExifSection::GetIndex()
{
    // The two IFDs in the main chain are numbered 0 and 1, and sub-IFDs are identified by the ID
    // of the tag pointing at them; any other kind gives -1.
    switch (FKind) {
    case esGeneral: return 0;
    case esDetails: return ttExifOffset;
    case esInterop: return ttInteropOffset;
    case esGPS: return ttGPSOffset;
    case esThumbnail: return 1;
    default: return -1;
    }
}

ITiffDirectoryPtr TExifSection::GetParent()
{
    if (!FOwner) return nullptr;
    // Details and GPS hang off the general section, while interop and maker note hang off details;
    // every other kind, and any section without an owner, has no parent.
    switch (FKind) {
    case esDetails:
    case esGPS: return FOwner->GetSection(esGeneral).InterfaceRef<ITiffDirectory>();
    case esInterop:
    case esMakerNote: return FOwner->GetSection(esDetails).InterfaceRef<ITiffDirectory>();
    default: return nullptr;
    }
}

bool TExifSection::FindTag(uint16_t TagID, ITiffTagPtr& ParsedTag)
{
    TExifTag* Tag;
    const bool Result = Find(TagID, Tag);
    ParsedTag = Result ? Tag->InterfaceRef<ITiffTag>() : nullptr;
    return Result;
}

bool TExifSection::TagExists(uint16_t TagID, TTiffDataTypes ValidDataTypes, int32_t MinElementCount,
                             int32_t MaxElementCount)
{
    TExifTag* Tag;
    // Both element-count bounds are inclusive.
    return Find(TagID, Tag) && ValidDataTypes.Contains(Tag->DataType()) && Tag->ElementCount() >= MinElementCount &&
           Tag->ElementCount() <= MaxElementCount;
}

// ---------------------------------------------------------------------------------------------
// TExtendableExifSection

TExifTag& TExtendableExifSection::AddOrUpdate(TTiffTagID ID, TTiffDataType DataType, int32_t ElementCount)
{
    return AddOrUpdate(ID, DataType, ElementCount, nullptr);
}

TExifTag& TExtendableExifSection::AddOrUpdate(TTiffTagID ID, TTiffDataType DataType, int32_t ElementCount,
                                              const void* Data)
{
    // An existing tag is retyped and refilled by UpdateData; a new one is first added empty.
    TExifTag& Tag = FindOrAdd(ID, DataType);
    Tag.UpdateData(DataType, ElementCount, Data);
    return Tag;
}

TExifTag& TExtendableExifSection::AddOrUpdate(TTiffTagID ID, TTiffDataType DataType, IStreamPersist& Source)
{
    RTL_ASSERT(IsKnownTiffDataType(DataType), UnitName);
    TMemoryStream Stream;
    Source.SaveToStream(Stream);
    const int64_t ElementSize = TiffElementSize(DataType);
    // The count is rounded up. A 10-byte stream stored as 4-byte elements gives 3 elements, so the
    // data becomes 12 bytes with 2 bytes of padding.
    const int64_t Count = (Stream.Size() + ElementSize - 1) / ElementSize;
    // The byte size must fit an int32 element count before the stream is resized.
    if (Count * ElementSize > INT32_MAX) throw ERangeError();
    // The memory stream zeroes what it grows by: the last element is padded, not read past.
    Stream.SetSize(Count * ElementSize);
    return AddOrUpdate(ID, DataType, static_cast<int32_t>(Count), Stream.Memory());
}

void TExtendableExifSection::Assign(const TExifSection* Source)
{
    // Self-assignment returns at once, because Clear would otherwise empty the source before
    // copying. A null source just clears.
    if (Source == this) return;
    WithinUpdate([&] {
        Clear();
        if (Source) CopyTags(*Source);
    });
}

void TExtendableExifSection::CopyTags(const TExifSection& Section)
{
    // Tags are copied through AddOrUpdate, so when the source holds two tags with the same ID, the
    // second overwrites the first.
    for (const auto& Tag : Section.FTagList) AddOrUpdate(Tag->ID(), Tag->DataType(), Tag->ElementCount(), Tag->Data());
}

}  // namespace Tessel::Exif
