// The values of the EXIF container that span several tags or pack several fields into one: the
// flash information, the versions, the resolutions, the ISO speed ratings and the factor to the
// 35 mm equivalent focal length.
#include "Tessel.Exif.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <regex>

namespace Tessel::Exif {

namespace {

// The fields of the flash tag's flag word.
constexpr TWordBitSet FiredBit = 1 << 0;
// Bits 1 and 2 hold the strobe-return state and bits 3 and 4 the mode. These masks are shared by
// the readers below and by the setters, which clear a field's mask before OR-ing in the new bits.
constexpr TWordBitSet StrobeLightBits = 3 << 1;
constexpr TWordBitSet ModeBits = 3 << 3;
constexpr TWordBitSet NoFunctionBit = 1 << 5;
constexpr TWordBitSet RedEyeBit = 1 << 6;

bool FiredOf(TWordBitSet Word) { return (Word & FiredBit) != 0; }
// The two mode bits are the member's number: bit 3 compulsory fire, bit 4 compulsory
// suppression, both auto.
TExifFlashMode ModeOf(TWordBitSet Word) { return static_cast<TExifFlashMode>((Word & ModeBits) >> 3); }
// Bit 5 set means the camera has no flash function, so presence is that bit being clear.
bool PresentOf(TWordBitSet Word) { return (Word & NoFunctionBit) == 0; }
bool RedEyeReductionOf(TWordBitSet Word) { return (Word & RedEyeBit) != 0; }
// 00 and 01 both mean that there is no detection function.
TExifStrobeLight StrobeLightOf(TWordBitSet Word)
{
    // The two strobe bits are shifted down to 0–3, so a word with bits 1 and 2 both set gives 3
    // and reads as detected.
    switch ((Word & StrobeLightBits) >> 1) {
    case 2: return esUndetected;
    case 3: return esDetected;
    default: return esNoDetectionFunction;
    }
}

// The property to write under the packet's policy, found or added; null when the policy leaves
// it alone.
TXMPProperty* PropertyToWrite(TXMPPacket& Packet, TXMPKnownNamespace SchemaKind, std::string_view Name)
{
    TXMPSchema* Schema;
    TXMPProperty* Prop;
    // Each policy gives a different result. Always-update creates the schema and property when
    // missing. Update-if-exists returns a property only when both schema and property are already
    // there. Remove returns null.
    switch (Packet.UpdatePolicy()) {
    case xwAlwaysUpdate: return &Packet.FindOrAddSchema(SchemaKind).FindOrAddProperty(Name);
    case xwUpdateIfExists:
        return Packet.FindSchema(SchemaKind, Schema) && Schema->FindProperty(Name, Prop) ? Prop : nullptr;
    case xwRemove: break;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Flash

TWordBitSet TExifFlashInfo::BitSet() const { return FOwner->GetSection(esDetails).GetWordValue(ttFlash, 0, 0); }

// The tag word is written first, inside the owner's update bracket. The XMP Flash structure is
// then rebuilt from that same word, so both stores describe identical bits.
void TExifFlashInfo::SetBitSet(TWordBitSet Value)
{
    WithinUpdate(*FOwner, [&] { FOwner->GetSection(esDetails).SetElements(ttFlash, tdWord, 1, &Value); });
    TXMPPacket& Packet = FOwner->XMPPacket();
    // Under the remove policy, any existing XMP Flash property is dropped instead of rewritten.
    // The EXIF tag has already been written at this point.
    if (Packet.UpdatePolicy() == xwRemove) {
        Packet.RemoveProperty(xsExif, "Flash");
        return;
    }
    TXMPProperty* Flash = PropertyToWrite(Packet, xsExif, "Flash");
    if (!Flash) return;
    Flash->SetKind(xpStructure);
    // Each sub-field is forced to a simple property before its text is written, whatever kind it
    // had before.
    const auto Field = [Flash](std::string_view Name, std::string_view Text) {
        TXMPProperty& Sub = Flash->GetSubPropertyByName(Name);
        Sub.SetKind(xpSimple);
        Sub.WriteValue(Text);
    };
    Field("Fired", XMPBoolStrs[FiredOf(Value)]);
    // XMP Function is true when the flash function is absent, so the no-function bit is negated
    // through PresentOf.
    Field("Function", XMPBoolStrs[!PresentOf(Value)]);
    Field("Mode", IntToStr(static_cast<int>(ModeOf(Value))));
    Field("RedEyeMode", XMPBoolStrs[RedEyeReductionOf(Value)]);
    // The decoded strobe state is mapped through StrobeLightValues to get the number written as
    // Return.
    Field("Return", IntToStr(StrobeLightValues[static_cast<size_t>(StrobeLightOf(Value))]));
}

// The current word is read, the field's mask is cleared, and the new bits are OR-ed in. For
// example, word 0x19 with SetFired(false) becomes (0x19 & ~1) | 0 = 0x18, which leaves the mode
// bits untouched.
void TExifFlashInfo::SetBits(TWordBitSet Mask, TWordBitSet Bits) { SetBitSet(static_cast<TWordBitSet>((BitSet() & ~Mask) | Bits)); }

bool TExifFlashInfo::Fired() const { return FiredOf(BitSet()); }
void TExifFlashInfo::SetFired(bool Value) { SetBits(FiredBit, Value ? FiredBit : 0); }

TExifFlashMode TExifFlashInfo::Mode() const { return ModeOf(BitSet()); }
// The mode's enumeration number is shifted into bits 3 and 4. A mode numbered 3 therefore sets
// both bits, giving 0x18.
void TExifFlashInfo::SetMode(TExifFlashMode Value) { SetBits(ModeBits, static_cast<TWordBitSet>(static_cast<int>(Value) << 3)); }

bool TExifFlashInfo::Present() const { return PresentOf(BitSet()); }
void TExifFlashInfo::SetPresent(bool Value) { SetBits(NoFunctionBit, Value ? 0 : NoFunctionBit); }

bool TExifFlashInfo::RedEyeReduction() const { return RedEyeReductionOf(BitSet()); }
void TExifFlashInfo::SetRedEyeReduction(bool Value) { SetBits(RedEyeBit, Value ? RedEyeBit : 0); }

TExifStrobeLight TExifFlashInfo::StrobeLight() const { return StrobeLightOf(BitSet()); }
void TExifFlashInfo::SetStrobeLight(TExifStrobeLight Value)
{
    // The table is indexed by the enumeration value. It gives 0 for the first member, bit pattern
    // 2 for the second and 3 for the third, shifted into bits 1 and 2.
    constexpr TWordBitSet Bits[] = {0, 2 << 1, 3 << 1};
    SetBits(StrobeLightBits, Bits[static_cast<size_t>(Value)]);
}

TTiffLongWordFraction TExifFlashInfo::StrobeEnergy() const
{
    return FOwner->GetSection(esDetails).GetFractionValue(ttFlashEnergy, 0);
}

void TExifFlashInfo::SetStrobeEnergy(TTiffLongWordFraction Value)
{
    // The energy is written to the details section first, then mirrored as text through the
    // packet's UpdateProperty.
    WithinUpdate(*FOwner, [&] { FOwner->GetSection(esDetails).SetFractionValue(ttFlashEnergy, 0, Value); });
    FOwner->XMPPacket().UpdateProperty(xsExif, "FlashEnergy", Value.AsString());
}

bool TExifFlashInfo::MissingOrInvalid() const
{
    TExifSection& Details = FOwner->GetSection(esDetails);
    // True only when neither the flash word nor the flash energy exists with an accepted type.
    // Either one alone makes the info count as present.
    return !Details.TagExists(ttFlash, {tdWord, tdSmallInt}) && !Details.TagExists(ttFlashEnergy, {tdLongWordFraction, tdLongIntFraction});
}

void TExifFlashInfo::Assign(const TExifFlashInfo* Source)
{
    uint16_t Word = 0;
    // The source's word and energy are read before any write. A null source yields no word and
    // NullFraction for the energy.
    const bool HasWord = Source && Source->FOwner->GetSection(esDetails).TryGetWordValue(ttFlash, 0, Word);
    const TTiffLongWordFraction Energy = Source ? Source->StrobeEnergy() : NullFraction;
    // All writes share one update bracket. Without a source word, both the tag and the XMP Flash
    // property are removed. The energy is always set, even when it is NullFraction.
    WithinUpdate(*FOwner, [&] {
        if (HasWord)
            SetBitSet(Word);
        else {
            FOwner->GetSection(esDetails).Remove(ttFlash);
            FOwner->XMPPacket().RemoveProperty(xsExif, "Flash");
        }
        SetStrobeEnergy(Energy);
    });
}

// ---------------------------------------------------------------------------------------------
// Versions

TCustomExifVersion::TCustomExifVersion(TCustomExifData& AOwner, TExifSectionKind ASectionKind, TTiffTagID ATagID,
                                       int AMajorIndex, bool AStoreAsChar, TTiffDataType ATiffDataType)
    : FOwner(&AOwner), FMajorIndex(AMajorIndex), FSectionKind(ASectionKind), FStoreAsChar(AStoreAsChar), FTagID(ATagID),
      FTiffDataType(ATiffDataType)
{
}

// Any one-byte type: some writers store the digits as an ASCII text.
bool TCustomExifVersion::TryGetByte(int Index, uint8_t& Byte) const
{
    TExifTag* Tag;
    // Fails when the tag is absent, its elements are not one byte wide, or Index is outside 0 to
    // ElementCount - 1.
    if (!FOwner->GetSection(FSectionKind).Find(FTagID, Tag) || TiffElementSize(Tag->DataType()) != 1 || Index < 0 ||
        Index >= Tag->ElementCount())
        return false;
    Byte = Tag->Data()[Index];
    return true;
}

TExifVersionElement TCustomExifVersion::GetValue(int Index) const
{
    uint8_t Byte;
    if (!TryGetByte(Index, Byte)) return 0;
    // Bytes at or above '0' are treated as ASCII digits, so '2' gives 2. Lower bytes are taken as
    // raw numbers, so a stored byte 2 also gives 2. A missing element reads as 0.
    return Byte >= '0' ? static_cast<TExifVersionElement>(Byte - '0') : Byte;
}

void TCustomExifVersion::SetValue(int Index, TExifVersionElement Value)
{
    TExifSection& Section = FOwner->GetSection(FSectionKind);
    // Zero is '0' for text storage and 0 for binary storage. The element value is added to it, so
    // 2 is stored as '2' or as 2.
    const uint8_t Zero = FStoreAsChar ? '0' : 0;
    const auto Byte = static_cast<uint8_t>(Value + Zero);
    WithinUpdate(*FOwner, [&] {
        // A version has four elements, and a new one starts as "0000": NULs before the major
        // digit would make "\0" "2" no version any reader knows.
        TExifTag* Tag;
        // A missing or short tag is first rebuilt as four elements. Each element keeps any byte
        // already readable and defaults to Zero. Only after that is the single element at Index
        // forced.
        if (!Section.Find(FTagID, Tag) || Tag->ElementCount() < 4) {
            std::array<uint8_t, 4> Elements;
            Elements.fill(Zero);
            for (int I = 0; I < 4; ++I) TryGetByte(I, Elements[static_cast<size_t>(I)]);
            Section.SetElements(FTagID, FTiffDataType, 4, Elements.data());
        }
        Section.ForceSetElement(FTagID, FTiffDataType, Index, &Byte);
    });
}

// Because GetValue returns 0 for a missing tag or element, an absent version also counts as
// missing or invalid here.
bool TCustomExifVersion::MissingOrInvalid() const { return Major() == 0; }

std::string TCustomExifVersion::AsString() const
{
    if (MissingOrInvalid()) return {};
    // The locale's decimal separator goes between major and minor. For example, elements 2, 2, 1
    // give "2.21" where the separator is '.'.
    return Format("%d%s%d%d", int{Major()}, std::string(1, FormatSettings().DecimalSeparator), int{Minor()}, int{Release()});
}

void TCustomExifVersion::SetAsString(std::string_view Value)
{
    if (Value.empty()) {
        Assign(nullptr);
        return;
    }
    const auto Digit = [](char C) {
        // Any non-digit throws ERangeError. This happens while the digits are parsed, before the
        // update bracket opens, so the tag is left unchanged.
        if (C < '0' || C > '9') throw ERangeError();
        return static_cast<TExifVersionElement>(C - '0');
    };
    // The major digit, a separator, then minor and release.
    TExifVersionElement Digits[3] = {Digit(Value[0]), 0, 0};
    // Index 1 is skipped as the separator, and characters after index 3 are ignored. "2.21" gives
    // {2, 2, 1}, "2" gives {2, 0, 0}, and "22" also gives {2, 0, 0}.
    for (size_t I = 2; I < Value.size() && I < 4; ++I) Digits[I - 1] = Digit(Value[I]);
    WithinUpdate(*FOwner, [&] {
        SetMajor(Digits[0]);
        SetMinor(Digits[1]);
        SetRelease(Digits[2]);
    });
}

void TCustomExifVersion::Assign(const TCustomExifVersion* Source)
{
    if (!Source || Source->MissingOrInvalid()) {
        // A null or invalid source removes this version's tag rather than writing zeros.
        WithinUpdate(*FOwner, [&] { FOwner->GetSection(FSectionKind).Remove(FTagID); });
        return;
    }
    // The source digits are copied before the update opens. Each is then written through the
    // setters, which pad the tag to four elements as needed.
    const TExifVersionElement Digits[3] = {Source->Major(), Source->Minor(), Source->Release()};
    WithinUpdate(*FOwner, [&] {
        SetMajor(Digits[0]);
        SetMinor(Digits[1]);
        SetRelease(Digits[2]);
    });
}

// ---------------------------------------------------------------------------------------------
// Resolutions

TCustomExifResolution::TCustomExifResolution(TCustomExifData& AOwner, TExifSectionKind ASection, TTiffTagID AXTagID,
                                             TTiffTagID AYTagID, TTiffTagID AUnitTagID, TXMPNamespace ASchema,
                                             std::string_view AXName, std::string_view AYName, std::string_view AUnitName)
    : FOwner(&AOwner), FSchema(ASchema), FSection(ASection), FXTagID(AXTagID), FYTagID(AYTagID), FUnitTagID(AUnitTagID),
      FXName(AXName), FYName(AYName), FUnitName(AUnitName)
{
}

TExifSection& TCustomExifResolution::Section() const { return FOwner->GetSection(FSection); }

void TCustomExifResolution::Mirror(std::string_view Name, std::string_view Text)
{
    // XMP mirroring happens only when a schema was given at construction. Resolutions built with
    // xsUnknown touch the EXIF section alone.
    if (FSchema != xsUnknown) FOwner->XMPPacket().UpdateProperty(FSchema, Name, Text);
}

TTiffLongWordFraction TCustomExifResolution::X() const { return Section().GetFractionValue(FXTagID, 0); }

void TCustomExifResolution::SetX(TTiffLongWordFraction Value)
{
    WithinUpdate(*FOwner, [&] { Section().SetFractionValue(FXTagID, 0, Value); });
    Mirror(FXName, Value.AsString());
}

TTiffLongWordFraction TCustomExifResolution::Y() const { return Section().GetFractionValue(FYTagID, 0); }

void TCustomExifResolution::SetY(TTiffLongWordFraction Value)
{
    WithinUpdate(*FOwner, [&] { Section().SetFractionValue(FYTagID, 0, Value); });
    Mirror(FYName, Value.AsString());
}

TTiffResolutionUnit TCustomExifResolution::Unit() const
{
    // An absent unit tag reads as trNone.
    return static_cast<TTiffResolutionUnit>(Section().GetWordValue(FUnitTagID, 0, static_cast<uint16_t>(trNone)));
}

void TCustomExifResolution::SetUnit(TTiffResolutionUnit Value)
{
    const auto Word = static_cast<uint16_t>(Value);
    WithinUpdate(*FOwner, [&] { Section().SetElements(FUnitTagID, tdWord, 1, &Word); });
    // The unit trNone is mirrored as empty text. Any other unit is mirrored as its number.
    Mirror(FUnitName, Value == trNone ? std::string() : UIntToStr(Word));
}

bool TCustomExifResolution::MissingOrInvalid() const
{
    // Both X and Y must exist as unsigned fractions. The unit tag is not required.
    return !Section().TagExists(FXTagID, {tdLongWordFraction}) || !Section().TagExists(FYTagID, {tdLongWordFraction});
}

std::string TCustomExifResolution::ToString() const
{
    if (MissingOrInvalid()) return {};
    std::string_view UnitText;
    switch (Unit()) {
    // Inches are shown with a double-quote mark and centimetres as "cm". Any other unit adds no
    // text.
    case trInch: UnitText = "\""; break;
    case trCentimetre: UnitText = "cm"; break;
    default: break;
    }
    return Format("%g%s x %g%1:s", X().Quotient(), UnitText, Y().Quotient());
}

void TCustomExifResolution::Assign(const TCustomExifResolution* Source)
{
    WithinUpdate(*FOwner, [&] {
        if (!Source || Source->MissingOrInvalid()) {
            // An invalid or null source clears all three tags and empties all three mirrored names
            // inside one update.
            Section().Remove({FXTagID, FYTagID, FUnitTagID});
            for (const std::string_view Name : {FXName, FYName, FUnitName}) Mirror(Name, "");
            return;
        }
        uint16_t Unit;
        // The source's unit is read before this object's tags are written. A source without a unit
        // removes this object's unit tag and its mirror, rather than defaulting the unit.
        const bool HasUnit = Source->Section().TryGetWordValue(Source->FUnitTagID, 0, Unit);
        SetX(Source->X());
        SetY(Source->Y());
        if (HasUnit)
            SetUnit(static_cast<TTiffResolutionUnit>(Unit));
        else {
            Section().Remove(FUnitTagID);
            Mirror(FUnitName, "");
        }
    });
}

// ---------------------------------------------------------------------------------------------
// ISO speed ratings

TExifTag* TISOSpeedRatings::ValidTag() const
{
    TExifTag* Tag;
    if (!FOwner->GetSection(esDetails).Find(ttISOSpeedRatings, Tag)) return nullptr;
    // Only word and small-integer tags are accepted. A tag of any other type is treated as absent
    // by every member below.
    return Tag->DataType() == tdWord || Tag->DataType() == tdSmallInt ? Tag : nullptr;
}

void TISOSpeedRatings::MirrorList()
{
    TStrings Items;
    // The XMP sequence is rebuilt from each element's text. An invalid or missing tag gives an
    // empty list.
    if (TExifTag* Tag = ValidTag())
        for (int I = 0; I < Tag->ElementCount(); ++I) Items.push_back(Tag->GetElementAsString(I));
    FOwner->XMPPacket().UpdateSeqProperty(xsExif, "ISOSpeedRatings", Items);
}

std::string TISOSpeedRatings::AsString() const
{
    TExifTag* Tag = ValidTag();
    return Tag ? Tag->GetAsString() : std::string();
}

void TISOSpeedRatings::SetAsString(std::string_view Value)
{
    if (Value.empty()) {
        Clear();
        return;
    }
    const TExifTag* Tag = ValidTag();
    // Parsed apart first: a text that is no list leaves the tag as it was.
    TExifTag Parsed(nullptr, ttISOSpeedRatings, Tag ? Tag->DataType() : tdWord, 0);
    Parsed.SetAsString(Value);
    WithinUpdate(*FOwner, [&] {
        FOwner->GetSection(esDetails).SetElements(ttISOSpeedRatings, Parsed.DataType(), Parsed.ElementCount(), Parsed.Data());
    });
    MirrorList();
}

int TISOSpeedRatings::Count() const
{
    const TExifTag* Tag = ValidTag();
    return Tag ? Tag->ElementCount() : 0;
}

void TISOSpeedRatings::SetCount(int Value)
{
    // A zero or negative count removes the tag and its XMP property.
    if (Value <= 0) {
        Clear();
        return;
    }
    WithinUpdate(*FOwner, [&] {
        if (TExifTag* Tag = ValidTag()) {
            // An existing valid tag is resized in place, and its type is kept.
            Tag->SetElementCount(Value);
            return;
        }
        TExifSection& Details = FOwner->GetSection(esDetails);
        // A tag of an unaccepted type is removed first. A zero word is then forced at index Value
        // - 1, which is how the new word tag gets Value elements.
        Details.Remove(ttISOSpeedRatings);
        const uint16_t Zero = 0;
        Details.ForceSetElement(ttISOSpeedRatings, tdWord, Value - 1, &Zero);
    });
}

uint16_t TISOSpeedRatings::Items(int Index) const
{
    const TExifTag* Tag = ValidTag();
    // A negative index or a missing tag reads as 0. ReadWord is also passed 0 as its default.
    return Tag && Index >= 0 ? Tag->ReadWord(Index, 0) : 0;
}

void TISOSpeedRatings::SetItems(int Index, uint16_t Value)
{
    // Out-of-range indexes and an invalid tag both raise through ListIndexError. Setting an item
    // never grows the list.
    if (Index < 0 || Index >= Count() || MissingOrInvalid()) ListIndexError(Index);
    WithinUpdate(*FOwner, [&] { FOwner->GetSection(esDetails).ForceSetElement(ttISOSpeedRatings, tdWord, Index, &Value); });
    MirrorList();
}

void TISOSpeedRatings::Clear()
{
    WithinUpdate(*FOwner, [&] { FOwner->GetSection(esDetails).Remove(ttISOSpeedRatings); });
    FOwner->XMPPacket().RemoveProperty(xsExif, "ISOSpeedRatings");
}

void TISOSpeedRatings::Assign(const TISOSpeedRatings* Source)
{
    const TExifTag* SourceTag = Source ? Source->ValidTag() : nullptr;
    if (!SourceTag) {
        Clear();
        return;
    }
    // A small integer has the bits of its word.
    WithinUpdate(*FOwner, [&] {
        // The source bytes are stored with the word type even when the source is a small-integer
        // tag.
        FOwner->GetSection(esDetails).SetElements(ttISOSpeedRatings, tdWord, SourceTag->ElementCount(), SourceTag->Data());
    });
    MirrorList();
}

// ---------------------------------------------------------------------------------------------
// The 35 mm equivalent

namespace {

// The diagonal of a 36 x 24 mm frame.
const double FullFrameDiagonal = std::hypot(36.0, 24.0);

// A sensor diagonal in millimetres that can be a camera's; the bounds keep a nonsense value (a
// resolution tag that counts something else) out of the grid.
bool PlausibleDiagonal(double Diagonal) { return Diagonal > 1 && Diagonal < 100; }

std::string Trimmed(std::string Text)
{
    while (!Text.empty() && Text.back() == ' ') Text.pop_back();
    return Text;
}

// Canon writes the focal-plane resolutions as (pixels x 1000) / (sensor inches x 1000): the
// denominators give the sensor, whatever the picture was resized to since. Only fractions that
// have that form are taken, not ones some program has reduced.
std::optional<double> CanonDiagonalOfResolutions(TTiffLongWordFraction X, TTiffLongWordFraction Y)
{
    // The numerators must be whole multiples of 1000, and numerators and denominators must fall
    // inside fixed bounds. Any fraction outside these returns nullopt, so other sources are tried.
    if (X.Numerator % 1000 != 0 || Y.Numerator % 1000 != 0) return std::nullopt;
    if (X.Numerator < 640000 || Y.Numerator < 480000 || X.Numerator >= 10000000 || Y.Numerator >= 10000000)
        return std::nullopt;
    if (X.Denominator < 61 || X.Denominator >= 1500 || Y.Denominator < 61 || Y.Denominator >= 1000) return std::nullopt;
    // Equal X and Y denominators are not taken as a sensor size.
    if (X.Denominator == Y.Denominator) return std::nullopt;
    // The denominators are sensor sides in thousandths of an inch, so their hypotenuse times
    // 0.0254 gives millimetres. For example, 880 and 587 give about 1057.8, which is 26.87 mm.
    return std::hypot(static_cast<double>(X.Denominator), static_cast<double>(Y.Denominator)) * 0.0254;
}

// The models whose Canon note holds the sensor size in its focal-length record (in 1/1000 inch):
// the compact cameras and the early EOS bodies.
bool CanonNoteHasSensorSize(const std::string& Model)
{
    static const std::regex EarlyEOS(R"(\b(1DS?|5D|D30|D60|10D|20D|30D|K236)$|\b((300D|350D|400D) DIGITAL|REBEL( XTi?)?|Kiss Digital( [NX])?)$)");
    // Any model without "EOS" qualifies. An EOS model qualifies only if it ends in one of the
    // listed early body names.
    return Model.find("EOS") == std::string::npos || std::regex_search(Model, EarlyEOS);
}

// A width and height whose sides are in a camera's proportions.
bool PictureProportions(double Width, double Height)
{
    if (Width <= 0 || Height <= 0) return false;
    const double Ratio = Width / Height;
    // The width-to-height ratio must lie strictly between 0.5 and 2. For example, 4000 by 3000
    // gives 1.33 and passes.
    return Ratio > 0.5 && Ratio < 2;
}

// Newer Olympus notes keep the focal-plane diagonal (0x0103) in their equipment directory, whose
// offset, counted from the note's start, tag 0x2010 gives. Returns 0 where there is none.
double OlympusEquipmentDiagonal(TExifSection& Note, const TExifTag& NoteTag, TEndianness Order)
{
    TExifTag* Pointer;
    // The pointer tag must be a subdirectory or long word with at least four bytes of data.
    // Otherwise the function returns 0.
    if (!Note.Find(0x2010, Pointer) || (Pointer->DataType() != tdSubDirectory && Pointer->DataType() != tdLongWord) ||
        Pointer->DataSize() < 4)
        return 0;
    uint32_t Offset;
    std::memcpy(&Offset, Pointer->Data(), sizeof Offset);
    // An offset at or past the end of the note's bytes returns 0 before any parsing.
    if (Offset >= static_cast<uint32_t>(NoteTag.DataSize())) return 0;
    TUserMemoryStream Bytes(NoteTag.Data(), NoteTag.DataSize());
    ITiffTagPtr Tag;
    // The directory is parsed from the note's bytes at that offset. Tag 0x0103 must be an unsigned
    // fraction with at least eight bytes of data.
    if (!ParseTiffDirectory(Bytes, Order, 0, Offset, 0, false)->FindTag(0x0103, Tag) ||
        Tag->GetDataType() != tdLongWordFraction || Tag->GetData().Size() < 8)
        return 0;
    uint32_t Fraction[2];
    std::memcpy(Fraction, Tag->GetData().Memory(), sizeof Fraction);
    // A zero denominator yields 0, which callers read as no diagonal.
    return Fraction[1] == 0 ? 0 : static_cast<double>(Fraction[0]) / Fraction[1];
}

}  // namespace

double TCustomExifData::FocalLength35mmScale()
{
    TExifSection& Details = GetSection(esDetails);
    const double Focal = static_cast<double>(FocalLength().Quotient());
    uint16_t Focal35 = 0;
    // The 35 mm focal length tag wins whenever it and the focal length are both nonzero. For
    // example, 75 over 50 gives 1.5.
    if (Focal > 0 && Details.TryGetWordValue(ttFocalLengthIn35mmFilm, 0, Focal35) && Focal35 != 0)
        return Focal35 / Focal;

    const TTiffLongWordFraction XRes = Details.GetFractionValue(ttFocalPlaneXResolution, 0);
    const TTiffLongWordFraction YRes = Details.GetFractionValue(ttFocalPlaneYResolution, 0);
    double DigitalZoom = 1;
    double Diagonal = 0;
    // For Canon, the focal-plane resolution fractions are tried first. The maker-note paths below
    // run only while the diagonal is still 0, except the Canon zoom.
    if (Trimmed(CameraMake()) == "Canon")
        if (const auto Canonical = CanonDiagonalOfResolutions(XRes, YRes)) Diagonal = *Canonical;
    // The maker note, where it tells the sensor's size; a resized picture leaves that alone.
    if (HasMakerNote()) {
        TExifSection& Note = GetMakerNote().Tags();
        const TExifMakerNoteClass Class = MakerNoteType();
        uint16_t A = 0, B = 0;
        if (Class == MakerNoteClass<TCanonMakerNote>()) {
            // Digital zoom "other": the crop's width over the sensor's.
            uint16_t Zoom = 0;
            // The zoom is read only when element 12 of record 0x0001 is 3. Then DigitalZoom is B /
            // A, from elements 37 and 36. For example, A = 1000 and B = 2000 give 2, which doubles
            // the final scale.
            if (Note.TryGetWordValue(0x0001, 12, Zoom) && Zoom == 3 && Note.TryGetWordValue(0x0001, 36, A) &&
                Note.TryGetWordValue(0x0001, 37, B) && A != 0 && B != 0)
                DigitalZoom = static_cast<double>(B) / A;
            // Elements 2 and 3 of record 0x0002 are used only when both are at least 40, in
            // thousandths of an inch. For example, 880 and 587 give a ratio of 1.499, which passes
            // the 3:2 test.
            if (Diagonal == 0 && CanonNoteHasSensorSize(Trimmed(CameraModel())) && Note.TryGetWordValue(0x0002, 2, A) &&
                Note.TryGetWordValue(0x0002, 3, B) && A >= 40 && B >= 40) {
                // The record is not always the sensor: only the proportions of a photo count.
                const double Ratio = static_cast<double>(A) / B;
                if (std::abs(Ratio - 1.3333) < 0.1 || std::abs(Ratio - 1.5) < 0.1)
                    Diagonal = std::hypot(static_cast<double>(A), static_cast<double>(B)) * 0.0254;
            }
        } else if (Diagonal == 0 && (Class == MakerNoteClass<TOlympusMakerNote>() ||
                                     Class == MakerNoteClass<TOlympusType2MakerNote>())) {
            // Olympus tag 0x0205 is tried first. When it reads 0, the equipment directory inside
            // the raw maker-note bytes is searched instead.
            Diagonal = static_cast<double>(Note.GetFractionValue(0x0205, 0).Quotient());
            TExifTag* NoteTag;
            if (Diagonal == 0 && Details.Find(ttMakerNote, NoteTag))
                Diagonal = OlympusEquipmentDiagonal(Note, *NoteTag, GetMakerNote().Endianness());
        } else if (Diagonal == 0 &&
                   (Class == MakerNoteClass<TPentaxMakerNote>() || Class == MakerNoteClass<TPentaxType2MakerNote>()) &&
                   Note.TryGetWordValue(0x0035, 0, A) && Note.TryGetWordValue(0x0035, 1, B)) {
            // In steps of 2 micrometres.
            Diagonal = std::hypot(static_cast<double>(A), static_cast<double>(B)) / 500;
        }
    }
    if (Diagonal == 0) {
        // The focal-plane resolution over the size the camera wrote: pixels per inch unless the
        // unit says otherwise.
        double UnitMM = 25.4;
        // UnitMM is millimetres per resolution unit: 10 for unit 3, 1 for 4 and 0.001 for 5. Every
        // other value, including a missing tag, keeps inches.
        switch (Details.GetWordValue(ttFocalPlaneResolutionUnit, 0, 0)) {
        case 3: UnitMM = 10; break;
        case 4: UnitMM = 1; break;
        case 5: UnitMM = 0.001; break;
        default: break;
        }
        const double X = static_cast<double>(XRes.Quotient());
        // A missing Y resolution reuses X. Without a positive X and Y, the result is 0 at once.
        const double Y = YRes.MissingOrInvalid() ? X : static_cast<double>(YRes.Quotient());
        if (!(X > 0 && Y > 0)) return 0;
        const double Width = ExifImageWidth().Value(), Height = ExifImageHeight().Value();
        const double FallbackWidth = GetSection(esGeneral).GetLongWordValue(ttImageWidth, 0, 0);
        const double FallbackHeight = GetSection(esGeneral).GetLongWordValue(ttImageHeight, 0, 0);
        // The EXIF pixel dimensions are tried first, then the general image width and height. For
        // example, 4000 by 3000 pixels at 5000 pixels per inch give 20.32 by 15.24 mm, a diagonal
        // of 25.4 mm.
        if (PictureProportions(Width, Height))
            Diagonal = std::hypot(Width * UnitMM / X, Height * UnitMM / Y);
        else if (PictureProportions(FallbackWidth, FallbackHeight))
            Diagonal = std::hypot(FallbackWidth * UnitMM / X, FallbackHeight * UnitMM / Y);
    }
    // A diagonal of 0, or one outside 1 to 100 mm, gives 0. Otherwise the scale is the 36 by 24 mm
    // diagonal, about 43.27, times the zoom over the diagonal. For example, 25.4 mm with no zoom
    // gives about 1.70.
    if (!PlausibleDiagonal(Diagonal)) return 0;
    return FullFrameDiagonal * DigitalZoom / Diagonal;
}

}  // namespace Tessel::Exif
