// Camera maker notes: recognising their layouts and reading their IFD into the maker-note section.
#include "Tessel.Exif.h"

#include <algorithm>
#include <cstring>

namespace Tessel::Exif {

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
    TExifTag* Source = nullptr;
    int HeaderSize = 0;
    if (!Container || !Container->GetSection(esDetails).Find(ttMakerNote, Source) ||
        !AClass->FormatIsOK(*Source, HeaderSize))
        throw EInvalidMakerNoteFormat();
    FEndianness = Container->Endianness();
    AClass->GetIFDInfo(*Source, FEndianness, FDataOffsetsType);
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
    // An earlier writer may have moved the maker note away from where its offsets point; the
    // OffsetSchema tag says how far.
    const int64_t InternalOffset =
        FDataOffsetsType == doFromIFDStart ? -8 : Container->GetSection(esDetails).GetLongIntValue(ttOffsetSchema, 0, 0);
    TUserMemoryStream Data(Source->Data(), Source->DataSize());
    LoadIFD(Data, HeaderSize, BasePosition, InternalOffset);
    const TMetadataLoadErrors Errors = ASection.LoadErrors();
    if (ASection.Count() > 0 && (Errors.Empty() || Errors.Contains(leBadOffset) || ASection.Count() >= 3)) return;
    // Read in the wrong byte order, an IFD gives no tags or a few bad ones.
    FEndianness = FEndianness == SmallEndian ? BigEndian : SmallEndian;
    LoadIFD(Data, HeaderSize, BasePosition, InternalOffset);
    if (!ASection.LoadErrors().Empty()) ASection.Clear();
    if (ASection.Count() == 0) ASection.SetLoadErrors({leBadOffset});
}

void TExifMakerNote::LoadIFD(TCustomMemoryStream& Data, int HeaderSize, int64_t BasePosition, int64_t InternalOffset)
{
    const auto Directory = ParseTiffDirectory(Data, FEndianness, BasePosition, HeaderSize - BasePosition, InternalOffset);
    FTags->Load(*Directory, false);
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
    HeaderSize = static_cast<int>(Header.size());
    return StartsWithHeader(SourceTag, Header);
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
    HeaderSize = 12;
    return StartsWithHeader(SourceTag, Header, 13);
}

void TSonyMakerNote::GetIFDInfo(TExifTag& SourceTag, TEndianness&, TExifDataOffsetsType& DataOffsetsType)
{
    DataOffsetsType = ContainerString(SourceTag, esGeneral, ttModel) == "DSLR-A100" ? doFromMakerNoteStart : doFromExifStart;
}

TSonyMakerNote::TSonyMakerNote(TExifSection& ASection) : TExifMakerNote(ASection, MakerNoteClass<TSonyMakerNote>()) {}

}  // namespace Tessel::Exif
