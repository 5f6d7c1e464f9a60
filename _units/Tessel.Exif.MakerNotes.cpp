// Camera maker notes: recognising their layouts and reading their IFD into the maker-note section.
#include "Tessel.Exif.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace Tessel::Exif {

using namespace std::string_view_literals;

namespace {

// The tag's data begins with Header and has more than Header's bytes.
template <size_t N>
bool StartsWithHeader(const TExifTag& Tag, const std::array<uint8_t, N>& Header, size_t MinSize = N + 1)
{
    return static_cast<size_t>(Tag.DataSize()) >= MinSize && std::memcmp(Tag.Data(), Header.data(), N) == 0;
}

// A text tag of the container the tag belongs to; "" without one.
std::string ContainerString(const TExifTag& Tag, TExifSectionKind Kind, TTiffTagID ID)
{
    TExifSection* Section = Tag.Section();
    if (!Section || !Section->Owner()) return {};
    return Section->Owner()->GetSection(Kind).GetStringValue(ID);
}

// The tag's data begins with Prefix (NULs included) and has more than Prefix's bytes.
bool StartsWith(const TExifTag& Tag, std::string_view Prefix)
{
    return static_cast<size_t>(Tag.DataSize()) > Prefix.size() && std::memcmp(Tag.Data(), Prefix.data(), Prefix.size()) == 0;
}

std::string UpperCase(std::string S)
{
    for (char& C : S)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    return S;
}

// The byte order that "II" or "MM" at Pos of the note names; none for other bytes.
std::optional<TEndianness> ByteOrderMark(const TExifTag& Tag, size_t Pos)
{
    if (static_cast<size_t>(Tag.DataSize()) < Pos + 2) return std::nullopt;
    const uint8_t* P = Tag.Data() + Pos;
    if (P[0] == 'I' && P[1] == 'I') return SmallEndian;
    if (P[0] == 'M' && P[1] == 'M') return BigEndian;
    return std::nullopt;
}

void TakeByteOrderMark(const TExifTag& Tag, size_t Pos, TEndianness& Endianness)
{
    if (const auto Order = ByteOrderMark(Tag, Pos)) Endianness = *Order;
}

// Where the IFD at HeaderSize keeps its values of more than 4 bytes, from the first byte of the
// lowest to the end of the highest, as positions in the note when offset 0 means position Origin.
// None when the IFD does not fit into the note or keeps no such values.
struct TValueExtent {
    int64_t Begin;
    int64_t End;
};

std::optional<TValueExtent> ValueExtent(const TExifTag& Tag, int HeaderSize, TEndianness Order, int64_t Origin)
{
    const int64_t Size = Tag.DataSize();
    if (HeaderSize < 0 || HeaderSize + 2 > Size) return std::nullopt;
    const uint8_t* IFD = Tag.Data() + HeaderSize;
    const int Count = GetWord(IFD, Order);
    if (HeaderSize + 2 + 12 * int64_t{Count} > Size) return std::nullopt;
    std::optional<TValueExtent> Result;
    for (int I = 0; I < Count; ++I) {
        const uint8_t* Entry = IFD + 2 + 12 * I;
        TTiffTagInfo Info;
        Info.DataType = static_cast<TTiffDataType>(GetWord(Entry + 2, Order));
        Info.ElementCount = static_cast<int32_t>(GetLongWord(Entry + 4, Order));
        if (Info.DataSize() <= 4) continue;
        const int64_t Begin = Origin + GetLongWord(Entry + 8, Order);
        const int64_t End = Begin + Info.DataSize();
        if (!Result) Result = TValueExtent{Begin, End};
        Result->Begin = std::min(Result->Begin, Begin);
        Result->End = std::max(Result->End, End);
    }
    return Result;
}

// Every value of more than 4 bytes of the IFD at HeaderSize lies behind its entries and inside
// the note, offset 0 meaning position Origin of the note; so does none of an IFD without such values.
bool ValuesFitFrom(const TExifTag& Tag, int HeaderSize, TEndianness Order, int64_t Origin)
{
    const auto Extent = ValueExtent(Tag, HeaderSize, Order, Origin);
    if (!Extent) return true;
    const int64_t EndOfIFD = HeaderSize + 2 + 12 * int64_t{GetWord(Tag.Data() + HeaderSize, Order)};
    return Extent->Begin >= EndOfIFD && Extent->End <= Tag.DataSize();
}

// The bytes at At of the note read as an IFD in Order: 1 to 255 entries inside the note, each of
// a known type and with a count below 2^24. Random bytes hardly ever pass.
bool PlausibleIFD(const TExifTag& Tag, int64_t At, TEndianness Order)
{
    const int64_t Size = Tag.DataSize();
    if (At < 0 || At + 2 > Size) return false;
    const uint8_t* IFD = Tag.Data() + At;
    const int64_t Count = GetWord(IFD, Order);
    if (Count < 1 || Count > 255 || At + 2 + 12 * Count > Size) return false;
    for (int64_t I = 0; I < Count; ++I) {
        const uint8_t* Entry = IFD + 2 + 12 * I;
        if (!IsKnownTiffDataType(static_cast<TTiffDataType>(GetWord(Entry + 2, Order)))) return false;
        if (GetLongWord(Entry + 4, Order) & 0xFF000000) return false;
    }
    return true;
}

// The byte order of the container the note belongs to.
TEndianness ContainerOrder(const TExifTag& Tag)
{
    TExifSection* Section = Tag.Section();
    auto* Container = Section ? dynamic_cast<TCustomExifData*>(Section->Owner()) : nullptr;
    return Container ? Container->Endianness() : SmallEndian;
}

TEndianness OtherOrder(TEndianness Order) { return Order == SmallEndian ? BigEndian : SmallEndian; }

// For a header that names no byte order: Preferred unless only the other one gives a plausible IFD.
TEndianness ProbableIFDOrder(const TExifTag& Tag, int HeaderSize, TEndianness Preferred)
{
    return !PlausibleIFD(Tag, HeaderSize, Preferred) && PlausibleIFD(Tag, HeaderSize, OtherOrder(Preferred))
               ? OtherOrder(Preferred)
               : Preferred;
}

// Offsets from the EXIF block's TIFF header, unless only offsets from the note keep the values
// inside it.
TExifDataOffsetsType OriginWhereValuesFit(const TExifTag& Tag, int HeaderSize, TEndianness Order)
{
    if (!ValuesFitFrom(Tag, HeaderSize, Order, -Tag.OriginalDataOffset()) && ValuesFitFrom(Tag, HeaderSize, Order, 0))
        return doFromMakerNoteStart;
    return doFromExifStart;
}

}  // namespace

EInvalidMakerNoteFormat::EInvalidMakerNoteFormat() : EInvalidTiffData(std::string(SInvalidMakerNoteFormat)) {}

bool TExifMakerNoteClassInfo::FormatIsOK(TExifTag& SourceTag) const
{
    int HeaderSize;
    return SourceTag.DataType() == tdUndefined && SourceTag.ElementCount() > 1 && FormatIsOK(SourceTag, HeaderSize);
}

// ---------------------------------------------------------------------------------------------
// TExifMakerNote

TExifMakerNote::TExifMakerNote(TExifSection& ASection, TExifMakerNoteClass AClass) : FTags(&ASection)
{
    if (!AClass) return;
    auto* Container = dynamic_cast<TCustomExifData*>(ASection.Owner());
    TExifTag* Source = SourceTag(ASection);
    int HeaderSize = 0;
    if (!Container || !Source || !AClass->FormatIsOK(*Source, HeaderSize)) throw EInvalidMakerNoteFormat();
    FEndianness = Container->Endianness();
    FHeaderSize = HeaderSize;
    AClass->GetIFDInfo(*Source, FEndianness, FDataOffsetsType);
    FLayoutEndianness = FEndianness;
    int64_t BasePosition = 0;
    switch (FDataOffsetsType) {
    case doFromExifStart:
        // Offsets count from the TIFF header, which lay this far before the maker note.
        BasePosition = -Source->OriginalDataOffset();
        break;
    case doFromMakerNoteStart: BasePosition = 0; break;
    case doFromIFDStart: BasePosition = HeaderSize; break;
    case doCustomFormat: ASection.Clear(); return;
    }
    const int64_t OffsetSchema = Container->GetSection(esDetails).GetLongIntValue(ttOffsetSchema, 0, 0);
    TUserMemoryStream Data(Source->Data(), Source->DataSize());
    // Reads the IFD in the byte order FEndianness.
    const auto Read = [&] {
        int64_t InternalOffset = 0;
        switch (FDataOffsetsType) {
        case doFromIFDStart: InternalOffset = -8; break;
        // Offsets within the note stay right wherever the note is moved.
        case doFromMakerNoteStart: break;
        default:
            // An earlier writer may have moved the maker note away from where its offsets
            // point; the OffsetSchema tag says how far, unless the note itself knows better.
            InternalOffset = OffsetSchema;
            AClass->GetInternalOffset(*Source, FEndianness, InternalOffset);
        }
        FInternalOffset = InternalOffset;
        LoadIFD(Data, HeaderSize, BasePosition, InternalOffset);
    };
    Read();
    const TMetadataLoadErrors Errors = ASection.LoadErrors();
    if (ASection.Count() > 0 && (Errors.Empty() || Errors.Contains(leBadOffset) || ASection.Count() >= 3)) return;
    // Read in the wrong byte order, an IFD gives no tags or a few bad ones: its entry count does
    // not fit, its types are unknown. An IFD whose count fits and which has sound entries may
    // be right all the same, with values kept elsewhere; the order that gives more of them wins.
    const auto SoundEntries = [&ASection] {
        int Count = 0;
        if (!ASection.LoadErrors().Contains(leBadTagCount))
            for (TExifTag& Tag : ASection) Count += Tag.WellFormed() ? 1 : 0;
        return Count;
    };
    const int First = SoundEntries();
    const auto Flip = [this] { FEndianness = FEndianness == SmallEndian ? BigEndian : SmallEndian; };
    Flip();
    Read();
    if (ASection.Count() > 0 && ASection.LoadErrors().Empty()) return;
    if (SoundEntries() > First) return;
    if (First > 0) {
        Flip();
        Read();
        return;
    }
    ASection.Clear();
    ASection.SetLoadErrors({leBadOffset});
}

TExifTag* TExifMakerNote::SourceTag(TExifSection& ASection)
{
    auto* Container = dynamic_cast<TCustomExifData*>(ASection.Owner());
    TExifTag* Source = nullptr;
    return Container && Container->GetSection(esDetails).Find(ttMakerNote, Source) ? Source : nullptr;
}

void TExifMakerNote::LoadFields(std::span<const TNoteField> Fields, TEndianness Order)
{
    // The fields laid out as an IFD at offset 8, their values behind it: the section reads them
    // as it reads any directory.
    std::vector<uint8_t> IFD(8 + 2 + 12 * Fields.size() + 4, 0);
    size_t Count = 0;
    for (const TNoteField& Field : Fields) {
        if (Count == UINT16_MAX) break;
        const int64_t Size = int64_t{TiffElementSize(Field.DataType)} * Field.ElementCount;
        if (Size <= 0 || Size != static_cast<int64_t>(Field.Bytes.size())) continue;
        uint8_t* Entry = IFD.data() + 8 + 2 + 12 * Count++;
        PutWord(Entry, Field.ID, Order);
        PutWord(Entry + 2, static_cast<uint16_t>(Field.DataType), Order);
        PutLongWord(Entry + 4, static_cast<uint32_t>(Field.ElementCount), Order);
        if (Size <= 4) {
            std::memcpy(Entry + 8, Field.Bytes.data(), Field.Bytes.size());
            continue;
        }
        PutLongWord(Entry + 8, static_cast<uint32_t>(IFD.size()), Order);
        IFD.insert(IFD.end(), Field.Bytes.begin(), Field.Bytes.end());
        if (IFD.size() % 2) IFD.push_back(0);
    }
    PutWord(IFD.data() + 8, static_cast<uint16_t>(Count), Order);
    TUserMemoryStream Data(IFD.data(), static_cast<int64_t>(IFD.size()));
    FTags->Load(*ParseTiffDirectory(Data, Order, 0, 8, 0), false);
}

void TExifMakerNote::LoadIFD(TCustomMemoryStream& Data, int HeaderSize, int64_t BasePosition, int64_t InternalOffset)
{
    const auto Directory = ParseTiffDirectory(Data, FEndianness, BasePosition, HeaderSize - BasePosition, InternalOffset, true);
    FTags->Load(*Directory, false);
}

namespace {

// Directories a walk over a note reads at most: sub-directories may point at each other.
constexpr size_t MaxNoteDirectories = 64;

// Tags that give the offset and the length of a block the note keeps apart from its values (a
// preview), both as one LONG, in the notes of Nikon (preview IFD), Olympus and Minolta, Pentax
// and Casio, and Sigma. Minolta's cameras put their preview behind the EXIF segment, where
// readers look for it in the file; other blocks behind it are read by no one.
struct TOffsetPair {
    uint16_t OffsetID;
    uint16_t LengthID;
    bool ReadFromFile;
};
constexpr TOffsetPair OffsetPairs[] = {
    {0x0201, 0x0202, false}, {0x0088, 0x0089, true},  {0x0101, 0x0102, false},
    {0x0004, 0x0003, false}, {0x001A, 0x001B, false}, {0x001C, 0x001D, false},
};

// Tags that point at a sub-directory as one LONG: Nikon's preview IFD, Olympus's setting IFDs.
bool IsNoteSubDirectory(uint16_t ID)
{
    return ID == 0x0011 || (ID >= 0x2010 && ID <= 0x5000 && (ID & 0x000F) == 0) || ID == 0x2031;
}

class TExtentWalk {
public:
    TExtentWalk(std::span<const uint8_t> Block, int64_t Origin, TEndianness Order, TTiffExtent& Extent)
        : FBlock(Block), FOrigin(Origin), FOrder(Order), FExtent(Extent)
    {
    }

    // The IFD at Pos of the block and the sub-directories it names, each once.
    void Walk(int64_t Pos)
    {
        std::vector<int64_t> Pending{Pos};
        std::vector<int64_t> Visited;
        while (!Pending.empty() && Visited.size() < MaxNoteDirectories) {
            const int64_t IFD = Pending.back();
            Pending.pop_back();
            if (std::find(Visited.begin(), Visited.end(), IFD) != Visited.end()) continue;
            Visited.push_back(IFD);
            WalkDirectory(IFD, Pending);
        }
    }

private:
    int64_t Size() const { return static_cast<int64_t>(FBlock.size()); }

    // Bytes at a note offset, taken where the block has them; behind the structure, noted when
    // readers look for them in the file. An offset that would lead before the TIFF header is no
    // place at all.
    void Take(int64_t Offset, int64_t Length, bool ReadFromFile = false, int64_t ValueAt = 0)
    {
        const int64_t Begin = FOrigin + Offset, End = Begin + Length;
        if (Length <= 0 || Begin < 8) return;
        if (End > Size() && ReadFromFile) {
            FExtent.PastBlock = true;
            FExtent.Behind.push_back({ValueAt, FOrder, Begin, Length});
        }
        if (Begin >= Size()) return;
        FExtent.Begin = std::min(FExtent.Begin, Begin);
        FExtent.End = std::max(FExtent.End, std::min(End, Size()));
    }

    void WalkDirectory(int64_t IFD, std::vector<int64_t>& Pending)
    {
        if (IFD < 8 || IFD + 2 > Size()) return;
        const uint8_t* P = FBlock.data() + IFD;
        const int64_t Count = std::min<int64_t>(GetWord(P, FOrder), (Size() - IFD - 2) / 12);
        FExtent.Begin = std::min(FExtent.Begin, IFD);
        FExtent.End = std::max(FExtent.End, std::min(IFD + 2 + 12 * Count + 4, Size()));
        struct TLongWord {
            uint16_t ID;
            uint32_t Value;
            int64_t At;
        };
        std::vector<TLongWord> LongWords;
        for (int64_t I = 0; I < Count; ++I) {
            const uint8_t* Entry = P + 2 + 12 * I;
            const uint16_t ID = GetWord(Entry, FOrder);
            const auto DataType = static_cast<TTiffDataType>(GetWord(Entry + 2, FOrder));
            const uint32_t ElementCount = GetLongWord(Entry + 4, FOrder);
            const uint32_t Value = GetLongWord(Entry + 8, FOrder);
            const int64_t DataSize = int64_t{TiffElementSize(DataType)} * ElementCount;
            if (DataSize > 4) {
                Take(Value, DataSize);
                continue;
            }
            if (ElementCount != 1 || !(DataType == tdLongWord || DataType == tdSubDirectory)) continue;
            LongWords.push_back({ID, Value, IFD + 2 + 12 * I + 8});
            if (DataType == tdSubDirectory || IsNoteSubDirectory(ID)) Pending.push_back(FOrigin + Value);
        }
        const auto Find = [&LongWords](uint16_t ID) -> const TLongWord* {
            for (const TLongWord& Entry : LongWords)
                if (Entry.ID == ID) return &Entry;
            return nullptr;
        };
        for (const auto& Pair : OffsetPairs) {
            const TLongWord *Offset = Find(Pair.OffsetID), *Length = Find(Pair.LengthID);
            if (Offset && Length) Take(Offset->Value, Length->Value, Pair.ReadFromFile, Offset->At);
        }
    }

    std::span<const uint8_t> FBlock;
    int64_t FOrigin;  // where offset 0 of the note lies in the block
    TEndianness FOrder;
    TTiffExtent& FExtent;
};

}  // namespace

TTiffExtent DirectoryExtent(std::span<const uint8_t> Block, int64_t Offset, int64_t Origin, TEndianness Order)
{
    TTiffExtent Result{Offset, Offset, false};
    TExtentWalk(Block, Origin, Order, Result).Walk(Offset);
    return Result;
}

TTiffExtent TExifMakerNote::Extent(std::span<const uint8_t> Block, int64_t NoteOffset, int64_t NoteSize) const
{
    TTiffExtent Result{NoteOffset, NoteOffset + NoteSize, false};
    int64_t Origin = 0;
    switch (FDataOffsetsType) {
    case doFromExifStart: Origin = FInternalOffset; break;
    case doFromMakerNoteStart: Origin = NoteOffset; break;
    case doFromIFDStart: Origin = NoteOffset + FHeaderSize - 8; break;
    case doCustomFormat: return Result;
    }
    if (FSelfContained) return Result;
    // A note of no known layout has no IFD to walk. One whose tags all keep their values past its
    // own bytes reads none, in either byte order: its layout's order is the one to walk it in.
    if (!FLayoutEndianness) return Result;
    TExtentWalk(Block, Origin, FTags->Count() > 0 ? FEndianness : *FLayoutEndianness, Result).Walk(NoteOffset + FHeaderSize);
    return Result;
}

TTiffLongWordFraction TExifMakerNote::GetFractionValue(TTiffTagID TagID) { return FTags->GetFractionValue(TagID, 0); }

std::string TExifMakerNote::GetTagAsString(TTiffTagID TagID)
{
    TExifTag* Tag;
    return FTags->Find(TagID, Tag) ? Tag->GetAsString() : std::string();
}

// ---------------------------------------------------------------------------------------------
// The classes

bool THeaderlessMakerNote::FormatIsOK(TExifTag&, int& HeaderSize)
{
    HeaderSize = 0;
    return true;
}

THeaderlessMakerNote::THeaderlessMakerNote(TExifSection& ASection)
    : THeaderlessMakerNote(ASection, MakerNoteClass<THeaderlessMakerNote>())
{
}

bool TCanonMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 0;
    return ContainerString(SourceTag, esGeneral, ttMake) == "Canon";
}

void TCanonMakerNote::GetIFDInfo(TExifTag&, TEndianness&, TExifDataOffsetsType& DataOffsetsType)
{
    DataOffsetsType = doFromExifStart;
}

void TCanonMakerNote::GetInternalOffset(TExifTag& SourceTag, TEndianness Endianness, int64_t& InternalOffset)
{
    const int64_t Size = SourceTag.DataSize();
    if (Size < 2 + 8 || ByteOrderMark(SourceTag, static_cast<size_t>(Size - 8)) != Endianness) return;
    const uint8_t* Footer = SourceTag.Data() + Size - 8;
    if (GetWord(Footer + 2, Endianness) != 0x2A) return;
    const int64_t MovedBy = SourceTag.OriginalDataOffset() - GetLongWord(Footer + 4, Endianness);
    if (MovedBy == InternalOffset) return;
    // Some editors moved the note and rewrote its offsets, but left the footer as it was: then
    // the values, read where the note lies now, end right before the footer.
    const auto Extent = ValueExtent(SourceTag, 0, Endianness, InternalOffset - SourceTag.OriginalDataOffset());
    if (Extent && (Extent->End == Size - 8 || Extent->End == Size - 7)) return;
    InternalOffset = MovedBy;
}

TCanonMakerNote::TCanonMakerNote(TExifSection& ASection) : THeaderlessMakerNote(ASection, MakerNoteClass<TCanonMakerNote>()) {}

bool TNikonType2MakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 0;
    return ContainerString(SourceTag, esGeneral, ttMake).starts_with("NIKON");
}

TNikonType2MakerNote::TNikonType2MakerNote(TExifSection& ASection)
    : THeaderlessMakerNote(ASection, MakerNoteClass<TNikonType2MakerNote>())
{
}

const std::array<uint8_t, 12> TPanasonicMakerNote::Header = {'P', 'a', 'n', 'a', 's', 'o', 'n', 'i', 'c', 0, 0, 0};

bool TPanasonicMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = static_cast<int>(Header.size());
    return StartsWithHeader(SourceTag, Header);
}

void TPanasonicMakerNote::GetIFDInfo(TExifTag&, TEndianness&, TExifDataOffsetsType& DataOffsetsType)
{
    DataOffsetsType = doFromExifStart;
}

TPanasonicMakerNote::TPanasonicMakerNote(TExifSection& ASection)
    : TExifMakerNote(ASection, MakerNoteClass<TPanasonicMakerNote>())
{
}

const std::array<uint8_t, 4> TPentaxMakerNote::Header = {'A', 'O', 'C', 0};

bool TPentaxMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = static_cast<int>(Header.size()) + (ByteOrderMark(SourceTag, Header.size()) ? 2 : 0);
    return StartsWithHeader(SourceTag, Header);
}

void TPentaxMakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType&)
{
    TakeByteOrderMark(SourceTag, Header.size(), ProbableEndianness);
}

TPentaxMakerNote::TPentaxMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TPentaxMakerNote>()) {}

const std::array<uint8_t, 8> TNikonType1MakerNote::Header = {'N', 'i', 'k', 'o', 'n', 0, 1, 0};

bool TNikonType1MakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = static_cast<int>(Header.size());
    return StartsWithHeader(SourceTag, Header);
}

TNikonType1MakerNote::TNikonType1MakerNote(TExifSection& ASection)
    : TExifMakerNote(ASection, MakerNoteClass<TNikonType1MakerNote>())
{
}

const std::array<uint8_t, 7> TNikonType3MakerNote::HeaderStart = {'N', 'i', 'k', 'o', 'n', 0, 2};

// The TIFF header of the maker note stands at byte 10, its IFD at byte 18.
bool TNikonType3MakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 18;
    return StartsWithHeader(SourceTag, HeaderStart, 19);
}

void TNikonType3MakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness,
                                      TExifDataOffsetsType& DataOffsetsType)
{
    const uint8_t* P = SourceTag.Data();
    ProbableEndianness = SourceTag.DataSize() > 11 && P[10] == 'M' && P[11] == 'M' ? BigEndian : SmallEndian;
    DataOffsetsType = doFromIFDStart;
}

TNikonType3MakerNote::TNikonType3MakerNote(TExifSection& ASection)
    : TExifMakerNote(ASection, MakerNoteClass<TNikonType3MakerNote>())
{
}

const std::array<uint8_t, 8> TSonyMakerNote::Header = {'S', 'O', 'N', 'Y', ' ', 'D', 'S', 'C'};

bool TSonyMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    static constexpr std::pair<std::string_view, int> OtherHeaders[] = {
        {"SONY CAM "sv, 12}, {"SONY MOBILE"sv, 12}, {"\0\0SONY PIC\0"sv, 12},
        {"VHAB     \0"sv, 12}, {"SONY PI\0"sv, 12},   {"PREMI\0"sv, 8},
    };
    HeaderSize = 12;
    if (StartsWithHeader(SourceTag, Header, 13)) return true;
    for (const auto& [Start, Size] : OtherHeaders) {
        HeaderSize = Size;
        if (StartsWith(SourceTag, Start) && SourceTag.DataSize() > Size) return true;
    }
    return false;
}

void TSonyMakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness&, TExifDataOffsetsType& DataOffsetsType)
{
    DataOffsetsType = ContainerString(SourceTag, esGeneral, ttModel) == "DSLR-A100" ? doFromMakerNoteStart : doFromExifStart;
}

TSonyMakerNote::TSonyMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TSonyMakerNote>()) {}

// ---------------------------------------------------------------------------------------------
// Further layouts

bool TFujifilmMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    if (!(StartsWith(SourceTag, "FUJIFILM"sv) || StartsWith(SourceTag, "GENERALE"sv)) || SourceTag.DataSize() < 12)
        return false;
    // The IFD follows the 12 header bytes as a rule; wherever it is, it lies inside the note.
    const uint32_t IFDOffset = GetLongWord(SourceTag.Data() + 8, SmallEndian);
    if (IFDOffset < 12 || IFDOffset >= static_cast<uint32_t>(SourceTag.DataSize())) return false;
    HeaderSize = static_cast<int>(IFDOffset);
    return true;
}

void TFujifilmMakerNote::GetIFDInfo(TExifTag&, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType)
{
    ProbableEndianness = SmallEndian;
    DataOffsetsType = doFromMakerNoteStart;
}

TFujifilmMakerNote::TFujifilmMakerNote(TExifSection& ASection)
    : TExifMakerNote(ASection, MakerNoteClass<TFujifilmMakerNote>())
{
}

bool TOlympusMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 8;
    return SourceTag.DataSize() > HeaderSize &&
           (StartsWith(SourceTag, "OLYMP\0"sv) || StartsWith(SourceTag, "EPSON\0"sv) ||
            StartsWith(SourceTag, "MINOL\0"sv) || StartsWith(SourceTag, "CAMER\0"sv));
}

TOlympusMakerNote::TOlympusMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TOlympusMakerNote>())
{
}

namespace {

// Where the newer Olympus headers keep their byte order.
size_t OlympusByteOrderPos(const TExifTag& Tag) { return StartsWith(Tag, "OLYMPUS\0"sv) ? 8 : 12; }

}  // namespace

bool TOlympusType2MakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    if (StartsWith(SourceTag, "OLYMPUS\0"sv))
        HeaderSize = 12;
    else if (StartsWith(SourceTag, "OM SYSTEM\0"sv))
        HeaderSize = 16;
    else
        return false;
    return SourceTag.DataSize() > HeaderSize && ByteOrderMark(SourceTag, OlympusByteOrderPos(SourceTag));
}

void TOlympusType2MakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness,
                                        TExifDataOffsetsType& DataOffsetsType)
{
    TakeByteOrderMark(SourceTag, OlympusByteOrderPos(SourceTag), ProbableEndianness);
    DataOffsetsType = doFromMakerNoteStart;
}

TOlympusType2MakerNote::TOlympusType2MakerNote(TExifSection& ASection)
    : TExifMakerNote(ASection, MakerNoteClass<TOlympusType2MakerNote>())
{
}

bool TCasioType2MakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 6;
    return SourceTag.DataSize() > HeaderSize && (StartsWith(SourceTag, "QVC\0"sv) || StartsWith(SourceTag, "DCI\0"sv));
}

TCasioType2MakerNote::TCasioType2MakerNote(TExifSection& ASection)
    : TExifMakerNote(ASection, MakerNoteClass<TCasioType2MakerNote>())
{
}

bool TAppleMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 14;
    return SourceTag.DataSize() > HeaderSize && StartsWith(SourceTag, "Apple iOS\0"sv);
}

void TAppleMakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType)
{
    ProbableEndianness = BigEndian;
    TakeByteOrderMark(SourceTag, 12, ProbableEndianness);
    DataOffsetsType = doFromMakerNoteStart;
}

TAppleMakerNote::TAppleMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TAppleMakerNote>()) {}

namespace {

// Where the byte order of a newer Pentax header stands; 0 when the note has none of them.
size_t PentaxByteOrderPos(const TExifTag& Tag)
{
    if (StartsWith(Tag, "PENTAX \0"sv)) return 8;
    if (StartsWith(Tag, "RICOH\0"sv) && ByteOrderMark(Tag, 6)) return 6;
    return 0;
}

}  // namespace

bool TPentaxType2MakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    const size_t Pos = PentaxByteOrderPos(SourceTag);
    HeaderSize = static_cast<int>(Pos) + 2;
    return Pos != 0 && SourceTag.DataSize() > HeaderSize && ByteOrderMark(SourceTag, Pos);
}

void TPentaxType2MakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness,
                                       TExifDataOffsetsType& DataOffsetsType)
{
    TakeByteOrderMark(SourceTag, PentaxByteOrderPos(SourceTag), ProbableEndianness);
    DataOffsetsType = doFromMakerNoteStart;
}

TPentaxType2MakerNote::TPentaxType2MakerNote(TExifSection& ASection)
    : TExifMakerNote(ASection, MakerNoteClass<TPentaxType2MakerNote>())
{
}

namespace {

// A TIFF header of offset 8 and two NULs more after the IFD's entry count: a layout of Ricoh's
// that is no IFD.
bool RicohPaddedCount(const TExifTag& Tag)
{
    if (Tag.DataSize() < 12) return false;
    const uint8_t* P = Tag.Data();
    if (StartsWith(Tag, "MM\0\x2A\0\0\0\x08"sv)) return P[8] == 0 && P[10] == 0 && P[11] == 0;
    if (StartsWith(Tag, "II\x2A\0\x08\0\0\0"sv)) return P[9] == 0 && P[10] == 0 && P[11] == 0;
    return false;
}

}  // namespace

bool TRicohMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 8;
    const std::string Make = ContainerString(SourceTag, esGeneral, ttMake);
    if (!(Make.starts_with("RICOH") || Make.starts_with("PENTAX RICOH")) || SourceTag.DataSize() <= HeaderSize) return false;
    const std::string Start(reinterpret_cast<const char*>(SourceTag.Data()), 6);
    if (UpperCase(Start.substr(0, 5)) == "RICOH") return PentaxByteOrderPos(SourceTag) == 0;
    if (Start == "      ") return true;
    return (StartsWith(SourceTag, "MM\0\x2A"sv) || StartsWith(SourceTag, "II\x2A\0"sv)) && !RicohPaddedCount(SourceTag);
}

TRicohMakerNote::TRicohMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TRicohMakerNote>()) {}

bool TSanyoMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 8;
    return SourceTag.DataSize() > HeaderSize && StartsWith(SourceTag, "SANYO\0"sv);
}

TSanyoMakerNote::TSanyoMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TSanyoMakerNote>()) {}

bool TSigmaMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 10;
    return SourceTag.DataSize() > HeaderSize && (StartsWith(SourceTag, "SIGMA\0\0\0"sv) || StartsWith(SourceTag, "FOVEON\0\0"sv));
}

TSigmaMakerNote::TSigmaMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TSigmaMakerNote>()) {}

namespace {

// The byte order in which the note's first entry is tag 1, 4 UNDEFINED bytes "0100".
std::optional<TEndianness> SamsungVersionEntryOrder(const TExifTag& Tag)
{
    if (Tag.DataSize() < 14 || std::memcmp(Tag.Data() + 10, "0100", 4) != 0) return std::nullopt;
    for (TEndianness Order : {SmallEndian, BigEndian}) {
        const uint8_t* Entry = Tag.Data() + 2;
        if (GetWord(Entry, Order) == 1 && GetWord(Entry + 2, Order) == static_cast<uint16_t>(tdUndefined) &&
            GetLongWord(Entry + 4, Order) == 4)
            return Order;
    }
    return std::nullopt;
}

}  // namespace

bool TSamsungMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 0;
    return UpperCase(ContainerString(SourceTag, esGeneral, ttMake)) == "SAMSUNG" && SamsungVersionEntryOrder(SourceTag);
}

void TSamsungMakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness,
                                   TExifDataOffsetsType& DataOffsetsType)
{
    if (const auto Order = SamsungVersionEntryOrder(SourceTag)) ProbableEndianness = *Order;
    DataOffsetsType = ValuesFitFrom(SourceTag, 0, ProbableEndianness, 0) ? doFromMakerNoteStart : doFromExifStart;
}

TSamsungMakerNote::TSamsungMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TSamsungMakerNote>())
{
}

namespace {

struct TLeicaLayout {
    int HeaderSize;
    TExifDataOffsetsType Origin;
};

// The layout of a Leica note by its header and the make; none for a note of another kind.
std::optional<TLeicaLayout> LeicaLayout(const TExifTag& Tag)
{
    if (StartsWith(Tag, "LEICA CAMERA AG\0"sv)) return TLeicaLayout{18, doFromExifStart};
    if (!StartsWith(Tag, "LEICA"sv) || Tag.DataSize() < 8) return std::nullopt;
    const std::string Make = ContainerString(Tag, esGeneral, ttMake);
    const bool CameraAG = Make.starts_with("Leica Camera AG");
    const uint8_t* P = Tag.Data();
    const uint8_t Version = P[6];
    if (P[5] == 0 && Version == 0 && P[7] == 0) {
        // The M8 counts from the note; Leica's cameras made by Panasonic from the TIFF header.
        if (CameraAG) return TLeicaLayout{8, doFromMakerNoteStart};
        if (Make == "LEICA") return TLeicaLayout{8, doFromExifStart};
        return std::nullopt;
    }
    if (P[5] == '0' && CameraAG) return TLeicaLayout{8, doFromMakerNoteStart};
    if (P[5] != 0 || P[7] != 0) return std::nullopt;
    switch (Version) {
    case 0x01:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x10:
    case 0x1A: return TLeicaLayout{8, doFromMakerNoteStart};
    case 0x08:
    case 0x09: return TLeicaLayout{8, doFromExifStart};
    case 0x02:
        if (CameraAG) return TLeicaLayout{8, doFromExifStart};
        break;
    }
    return std::nullopt;
}

}  // namespace

bool TLeicaMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    const auto Layout = LeicaLayout(SourceTag);
    if (!Layout || SourceTag.DataSize() <= Layout->HeaderSize) return false;
    HeaderSize = Layout->HeaderSize;
    return true;
}

void TLeicaMakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness&, TExifDataOffsetsType& DataOffsetsType)
{
    if (const auto Layout = LeicaLayout(SourceTag)) DataOffsetsType = Layout->Origin;
}

TLeicaMakerNote::TLeicaMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TLeicaMakerNote>()) {}

// ---------------------------------------------------------------------------------------------
// GE, JVC, Motorola

namespace {

constexpr int GEHeaderSize = 18;

}  // namespace

bool TGEMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = GEHeaderSize;
    return SourceTag.DataSize() > HeaderSize && (StartsWith(SourceTag, "GE\0\0"sv) || StartsWith(SourceTag, "GENIC\0"sv));
}

void TGEMakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType)
{
    ProbableEndianness = ProbableIFDOrder(SourceTag, GEHeaderSize, ProbableEndianness);
    DataOffsetsType = OriginWhereValuesFit(SourceTag, GEHeaderSize, ProbableEndianness);
}

TGEMakerNote::TGEMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TGEMakerNote>()) {}

bool TJVCMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 4;
    return SourceTag.DataSize() > HeaderSize && StartsWith(SourceTag, "JVC "sv);
}

void TJVCMakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType&)
{
    ProbableEndianness = ProbableIFDOrder(SourceTag, 4, ProbableEndianness);
}

TJVCMakerNote::TJVCMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TJVCMakerNote>()) {}

namespace {

bool IsCapital(uint8_t C) { return C >= 'A' && C <= 'Z'; }

// The fields of JVC's text note: a run of capitals, a colon and the 4 bytes after it, or the 3
// that are left at the end; bytes between fields are skipped. As many as a directory has room for.
std::vector<std::span<const uint8_t>> JVCTextFields(std::span<const uint8_t> Note)
{
    std::vector<std::span<const uint8_t>> Result;
    size_t Pos = 0;
    while (Pos < Note.size() && Result.size() < UINT16_MAX) {
        if (!IsCapital(Note[Pos])) {
            ++Pos;
            continue;
        }
        size_t Colon = Pos;
        while (Colon < Note.size() && IsCapital(Note[Colon])) ++Colon;
        if (Colon < Note.size() && Note[Colon] == ':' && Note.size() - Colon - 1 >= 3) {
            const size_t End = Colon + 1 + std::min<size_t>(4, Note.size() - Colon - 1);
            Result.push_back(Note.subspan(Pos, End - Pos));
            Pos = End;
        } else {
            Pos = Colon;
        }
    }
    return Result;
}

}  // namespace

bool TJVCTextMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 0;
    const std::string Make = ContainerString(SourceTag, esGeneral, ttMake);
    return (Make.starts_with("JVC") || Make.starts_with("Victor")) && StartsWith(SourceTag, "VER:"sv);
}

void TJVCTextMakerNote::GetIFDInfo(TExifTag&, TEndianness&, TExifDataOffsetsType& DataOffsetsType)
{
    DataOffsetsType = doCustomFormat;
}

TJVCTextMakerNote::TJVCTextMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TJVCTextMakerNote>())
{
    TExifTag* Source = SourceTag(ASection);
    if (!Source) return;
    std::vector<TNoteField> Fields;
    for (const auto Field : JVCTextFields({Source->Data(), static_cast<size_t>(Source->DataSize())}))
        Fields.push_back({static_cast<TTiffTagID>(Fields.size() + 1), tdAscii, static_cast<int32_t>(Field.size()), Field});
    LoadFields(Fields, Endianness());
}

std::string TJVCTextMakerNote::Field(std::string_view Key)
{
    for (TExifTag& Tag : Tags()) {
        const std::string Text = Tag.GetAsString();
        if (Text.size() > Key.size() && Text.starts_with(Key) && Text[Key.size()] == ':') return Text.substr(Key.size() + 1);
    }
    return {};
}

bool TMotorolaMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    HeaderSize = 8;
    return SourceTag.DataSize() > HeaderSize && StartsWith(SourceTag, "MOT\0"sv);
}

void TMotorolaMakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType)
{
    ProbableEndianness = ProbableIFDOrder(SourceTag, 8, ProbableEndianness);
    DataOffsetsType = doFromMakerNoteStart;
}

TMotorolaMakerNote::TMotorolaMakerNote(TExifSection& ASection)
    : TExifMakerNote(ASection, MakerNoteClass<TMotorolaMakerNote>())
{
}

// ---------------------------------------------------------------------------------------------
// Kodak's records

namespace {

struct TBinaryField {
    uint16_t Offset;
    TTiffDataType DataType;
    int32_t Count;
};

// The common fields of each record, from its first byte.
constexpr TBinaryField KodakKDKFields[] = {
    {0x00, tdAscii, 8},  {0x09, tdByte, 1},     {0x0A, tdByte, 1},     {0x0C, tdWord, 1},     {0x0E, tdWord, 1},
    {0x10, tdWord, 1},   {0x12, tdByte, 2},     {0x14, tdByte, 4},     {0x18, tdWord, 1},     {0x1B, tdByte, 1},
    {0x1C, tdByte, 1},   {0x1D, tdByte, 1},     {0x1E, tdWord, 1},     {0x20, tdLongWord, 1}, {0x24, tdSmallInt, 1},
    {0x26, tdWord, 1},   {0x28, tdLongWord, 1}, {0x2C, tdLongWord, 1}, {0x30, tdLongWord, 1}, {0x34, tdLongWord, 1},
    {0x38, tdByte, 1},   {0x3A, tdWord, 1},     {0x3C, tdWord, 1},     {0x3E, tdWord, 1},     {0x40, tdByte, 1},
    {0x5C, tdByte, 1},   {0x5D, tdByte, 1},     {0x5E, tdWord, 1},     {0x60, tdWord, 1},     {0x62, tdWord, 1},
    {0x64, tdWord, 1},   {0x66, tdWord, 1},     {0x68, tdWord, 1},     {0x6B, tdShortInt, 1},
};
constexpr TBinaryField KodakType2Fields[] = {
    {0x08, tdAscii, 32}, {0x28, tdAscii, 32}, {0x6C, tdLongWord, 1}, {0x70, tdLongWord, 1}};
constexpr TBinaryField KodakType3Fields[] = {
    {0x0C, tdWord, 1},       {0x0E, tdByte, 2},     {0x10, tdByte, 4}, {0x1E, tdWord, 1},
    {0x37, tdShortInt, 1},   {0x38, tdLongWord, 1}, {0x3C, tdWord, 1}, {0x4E, tdWord, 1},
};
constexpr TBinaryField KodakType4Fields[] = {{0x20, tdAscii, 12}};
constexpr TBinaryField KodakType5Fields[] = {
    {0x14, tdLongWord, 1}, {0x1A, tdByte, 1}, {0x1C, tdWord, 1}, {0x1E, tdWord, 1}, {0x20, tdWord, 1},
    {0x22, tdWord, 1},     {0x27, tdByte, 1}, {0x2A, tdByte, 1}, {0x2B, tdByte, 1},
};
constexpr TBinaryField KodakType6Fields[] = {
    {0x10, tdLongWord, 1}, {0x14, tdLongWord, 1}, {0x18, tdWord, 1}, {0x1A, tdWord, 1},
    {0x1C, tdWord, 1},     {0x1E, tdWord, 1},     {0x22, tdWord, 1},
};
constexpr TBinaryField KodakType7Fields[] = {{0x00, tdAscii, 16}};
constexpr TBinaryField KodakType9Fields[] = {
    {0x0C, tdWord, 1},  {0x10, tdLongWord, 1}, {0x14, tdAscii, 20}, {0x34, tdWord, 1},
    {0x57, tdAscii, 16}, {0xA8, tdAscii, 12},  {0xC4, tdAscii, 12},
};

struct TKodakLayout {
    std::string_view Name;
    int Start;  // where the record begins in the note
    TEndianness Order;
    std::span<const TBinaryField> Fields;
};

bool IsDigit(uint8_t C) { return C >= '0' && C <= '9'; }
bool IsCapitalOrDigit(uint8_t C) { return IsCapital(C) || IsDigit(C); }

// A serial number first in the note: C or K, 3 capitals or digits, an optional space, 1 or 2
// capitals or digits, 2 digits, a capital or digit, 4 digits, then a space or NUL.
bool StartsWithKodakSerial(const TExifTag& Tag)
{
    const size_t Size = static_cast<size_t>(Tag.DataSize());
    const uint8_t* P = Tag.Data();
    if (Size < 4 || (P[0] != 'C' && P[0] != 'K') || !IsCapitalOrDigit(P[1]) || !IsCapitalOrDigit(P[2]) ||
        !IsCapitalOrDigit(P[3]))
        return false;
    for (size_t Space : {0, 1}) {
        if (Space && (Size < 5 || P[4] != ' ')) continue;
        for (size_t Lead : {1, 2}) {
            const size_t Start = 4 + Space, End = Start + Lead + 8;
            if (End > Size) continue;
            const uint8_t* Q = P + Start;
            bool Match = true;
            for (size_t I = 0; I < Lead; ++I) Match = Match && IsCapitalOrDigit(Q[I]);
            Q += Lead;
            Match = Match && IsDigit(Q[0]) && IsDigit(Q[1]) && IsCapitalOrDigit(Q[2]);
            for (size_t I = 3; I < 7; ++I) Match = Match && IsDigit(Q[I]);
            if (Match && (Q[7] == ' ' || Q[7] == 0)) return true;
        }
    }
    return false;
}

// "IIII", 2 or 3, NUL, 14 bytes, then a date "YYYY/MM/DD ".
bool StartsWithKodakType9Header(const TExifTag& Tag)
{
    if (Tag.DataSize() < 31 || !StartsWith(Tag, "IIII"sv)) return false;
    const uint8_t* P = Tag.Data();
    if ((P[4] != 2 && P[4] != 3) || P[5] != 0) return false;
    const uint8_t* Date = P + 20;
    for (size_t I = 0; I < 10; ++I)
        if (I == 4 || I == 7 ? Date[I] != '/' : !IsDigit(Date[I])) return false;
    return Date[10] == ' ';
}

std::optional<TKodakLayout> KodakLayout(const TExifTag& Tag)
{
    const std::string Make = ContainerString(Tag, esGeneral, ttMake);
    const std::string Model = ContainerString(Tag, esGeneral, ttModel);
    const bool EastmanKodak = Make.starts_with("EASTMAN KODAK");
    const int64_t Size = Tag.DataSize();
    const uint8_t* P = Tag.Data();
    const bool TiffLike = StartsWith(Tag, "MM"sv) || StartsWith(Tag, "II"sv) || StartsWith(Tag, "AOC"sv);
    if (EastmanKodak && StartsWith(Tag, "KDK INFO"sv)) return TKodakLayout{"KDK", 8, BigEndian, KodakKDKFields};
    if (EastmanKodak && StartsWith(Tag, "KDK"sv) && Size > 8) return TKodakLayout{"KDK", 8, SmallEndian, KodakKDKFields};
    // Some of HP's, Pentax's and Minolta's cameras wrote this one too.
    const bool Type2 = (Size > 21 && std::memcmp(P + 8, "Eastman Kodak", 13) == 0) ||
                       (Size >= 12 && StartsWith(Tag, "\x01\0"sv) && (P[2] == 0 || P[2] == 1) &&
                        std::memcmp(P + 3, "\0\0\0\x04\0", 5) == 0 &&
                        std::all_of(P + 8, P + 12, [](uint8_t C) { return IsCapital(C) || (C >= 'a' && C <= 'z'); }));
    if (Type2) return TKodakLayout{"type 2", 0, BigEndian, KodakType2Fields};
    // Byte 12 is the upper byte of the year.
    if (EastmanKodak && Size > 12 && P[12] == 0x07 && !TiffLike) return TKodakLayout{"type 3", 0, BigEndian, KodakType3Fields};
    if (Make.starts_with("Eastman Kodak") && Size > 44 && std::memcmp(P + 41, "JPG", 3) == 0 && !TiffLike)
        return TKodakLayout{"type 4", 0, BigEndian, KodakType4Fields};
    if (EastmanKodak) {
        static constexpr std::string_view Type5Models[] = {"CX4200", "CX4230", "CX4300", "CX4310", "CX6200", "CX6230"};
        static constexpr std::string_view Type5Starts[] = {"\0\x1a\x18\0"sv, "\0\x3a\x08\0"sv, "\0\x59\xf8\0"sv, "\0\x14\x80\0"sv};
        const bool Type5 = std::any_of(std::begin(Type5Models), std::end(Type5Models),
                                       [&Model](std::string_view M) { return Model.find(M) != std::string::npos; }) ||
                           std::any_of(std::begin(Type5Starts), std::end(Type5Starts),
                                       [&Tag](std::string_view S) { return StartsWith(Tag, S); });
        if (Type5) return TKodakLayout{"type 5", 0, BigEndian, KodakType5Fields};
        if (Model.find("DX3215") != std::string::npos) return TKodakLayout{"type 6", 0, BigEndian, KodakType6Fields};
        if (Model.find("DX3700") != std::string::npos) return TKodakLayout{"type 6", 0, SmallEndian, KodakType6Fields};
    }
    if (UpperCase(Make).find("KODAK") != std::string::npos && StartsWithKodakSerial(Tag))
        return TKodakLayout{"type 7", 0, SmallEndian, KodakType7Fields};
    if (StartsWithKodakType9Header(Tag)) return TKodakLayout{"type 9", 0, SmallEndian, KodakType9Fields};
    return std::nullopt;
}

}  // namespace

bool TKodakMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    const auto Layout = KodakLayout(SourceTag);
    HeaderSize = Layout ? Layout->Start : 0;
    return Layout.has_value();
}

void TKodakMakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType)
{
    if (const auto Layout = KodakLayout(SourceTag)) ProbableEndianness = Layout->Order;
    DataOffsetsType = doCustomFormat;
}

TKodakMakerNote::TKodakMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TKodakMakerNote>())
{
    TExifTag* Source = SourceTag(ASection);
    const auto Layout = Source ? KodakLayout(*Source) : std::nullopt;
    if (!Layout) return;
    FLayout = Layout->Name;
    const std::span<const uint8_t> Note(Source->Data(), static_cast<size_t>(Source->DataSize()));
    std::vector<TNoteField> Fields;
    for (const TBinaryField& Field : Layout->Fields) {
        const size_t Begin = static_cast<size_t>(Layout->Start) + Field.Offset;
        const size_t Size = static_cast<size_t>(TiffElementSize(Field.DataType)) * static_cast<size_t>(Field.Count);
        if (Begin + Size > Note.size()) continue;
        Fields.push_back({Field.Offset, Field.DataType, Field.Count, Note.subspan(Begin, Size)});
    }
    LoadFields(Fields, Layout->Order);
}

// ---------------------------------------------------------------------------------------------
// Notes of no known layout

namespace {

struct TLocatedIFD {
    int HeaderSize;
    TEndianness Order;
    TExifDataOffsetsType Origin;
};

// Where cameras of no known layout put their IFD: see TGenericMakerNote.
std::optional<TLocatedIFD> LocateIFD(const TExifTag& Tag)
{
    constexpr int64_t LastStart = 32, SmallestIFD = 2 + 12 + 4;
    const int64_t Size = Tag.DataSize();
    const TEndianness Preferred = ContainerOrder(Tag);
    for (int64_t Pos = 0; Pos <= LastStart && Pos + SmallestIFD <= Size; Pos += 2) {
        const int HeaderSize = static_cast<int>(Pos);
        if (const auto Order = ByteOrderMark(Tag, static_cast<size_t>(Pos));
            Order && GetWord(Tag.Data() + Pos + 2, *Order) == 0x2A) {
            // Its offsets count from the TIFF header; the IFD must follow it.
            if (Pos + 8 + SmallestIFD <= Size && GetLongWord(Tag.Data() + Pos + 4, *Order) == 8 &&
                PlausibleIFD(Tag, Pos + 8, *Order) && ValuesFitFrom(Tag, HeaderSize + 8, *Order, Pos))
                return TLocatedIFD{HeaderSize + 8, *Order, doFromIFDStart};
            continue;
        }
        for (TEndianness Order : {Preferred, OtherOrder(Preferred)}) {
            if (!PlausibleIFD(Tag, Pos, Order)) continue;
            // That one is the headerless class's, as it always was.
            if (Pos == 0) return std::nullopt;
            if (ValuesFitFrom(Tag, HeaderSize, Order, -Tag.OriginalDataOffset()))
                return TLocatedIFD{HeaderSize, Order, doFromExifStart};
            if (ValuesFitFrom(Tag, HeaderSize, Order, 0)) return TLocatedIFD{HeaderSize, Order, doFromMakerNoteStart};
        }
    }
    return std::nullopt;
}

}  // namespace

bool TGenericMakerNote::FormatIsOK(TExifTag& SourceTag, int& HeaderSize)
{
    const auto Found = LocateIFD(SourceTag);
    HeaderSize = Found ? Found->HeaderSize : 0;
    return Found.has_value();
}

void TGenericMakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness& ProbableEndianness, TExifDataOffsetsType& DataOffsetsType)
{
    if (const auto Found = LocateIFD(SourceTag)) {
        ProbableEndianness = Found->Order;
        DataOffsetsType = Found->Origin;
    }
}

TGenericMakerNote::TGenericMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TGenericMakerNote>())
{
    SetSelfContained();
}

}  // namespace Tessel::Exif
