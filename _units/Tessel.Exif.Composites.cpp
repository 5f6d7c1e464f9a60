// The values of the EXIF container that span several tags or pack several fields into one: the
// flash information, the versions, the resolutions and the ISO speed ratings.
#include "Tessel.Exif.h"

namespace Tessel::Exif {

namespace {

// The fields of the flash tag's flag word.
constexpr TWordBitSet FiredBit = 1 << 0;
constexpr TWordBitSet StrobeLightBits = 3 << 1;
constexpr TWordBitSet ModeBits = 3 << 3;
constexpr TWordBitSet NoFunctionBit = 1 << 5;
constexpr TWordBitSet RedEyeBit = 1 << 6;

bool FiredOf(TWordBitSet Word) { return (Word & FiredBit) != 0; }
// The two mode bits are the member's number: bit 3 compulsory fire, bit 4 compulsory
// suppression, both auto.
TExifFlashMode ModeOf(TWordBitSet Word) { return static_cast<TExifFlashMode>((Word & ModeBits) >> 3); }
bool PresentOf(TWordBitSet Word) { return (Word & NoFunctionBit) == 0; }
bool RedEyeReductionOf(TWordBitSet Word) { return (Word & RedEyeBit) != 0; }
// 00 and 01 both mean that there is no detection function.
TExifStrobeLight StrobeLightOf(TWordBitSet Word)
{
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

void TExifFlashInfo::SetBitSet(TWordBitSet Value)
{
    WithinUpdate(*FOwner, [&] { FOwner->GetSection(esDetails).SetElements(ttFlash, tdWord, 1, &Value); });
    TXMPPacket& Packet = FOwner->XMPPacket();
    if (Packet.UpdatePolicy() == xwRemove) {
        Packet.RemoveProperty(xsExif, "Flash");
        return;
    }
    TXMPProperty* Flash = PropertyToWrite(Packet, xsExif, "Flash");
    if (!Flash) return;
    Flash->SetKind(xpStructure);
    const auto Field = [Flash](std::string_view Name, std::string_view Text) {
        TXMPProperty& Sub = Flash->GetSubPropertyByName(Name);
        Sub.SetKind(xpSimple);
        Sub.WriteValue(Text);
    };
    Field("Fired", XMPBoolStrs[FiredOf(Value)]);
    Field("Function", XMPBoolStrs[!PresentOf(Value)]);
    Field("Mode", IntToStr(static_cast<int>(ModeOf(Value))));
    Field("RedEyeMode", XMPBoolStrs[RedEyeReductionOf(Value)]);
    Field("Return", IntToStr(StrobeLightValues[static_cast<size_t>(StrobeLightOf(Value))]));
}

void TExifFlashInfo::SetBits(TWordBitSet Mask, TWordBitSet Bits) { SetBitSet(static_cast<TWordBitSet>((BitSet() & ~Mask) | Bits)); }

bool TExifFlashInfo::Fired() const { return FiredOf(BitSet()); }
void TExifFlashInfo::SetFired(bool Value) { SetBits(FiredBit, Value ? FiredBit : 0); }

TExifFlashMode TExifFlashInfo::Mode() const { return ModeOf(BitSet()); }
void TExifFlashInfo::SetMode(TExifFlashMode Value) { SetBits(ModeBits, static_cast<TWordBitSet>(static_cast<int>(Value) << 3)); }

bool TExifFlashInfo::Present() const { return PresentOf(BitSet()); }
void TExifFlashInfo::SetPresent(bool Value) { SetBits(NoFunctionBit, Value ? 0 : NoFunctionBit); }

bool TExifFlashInfo::RedEyeReduction() const { return RedEyeReductionOf(BitSet()); }
void TExifFlashInfo::SetRedEyeReduction(bool Value) { SetBits(RedEyeBit, Value ? RedEyeBit : 0); }

TExifStrobeLight TExifFlashInfo::StrobeLight() const { return StrobeLightOf(BitSet()); }
void TExifFlashInfo::SetStrobeLight(TExifStrobeLight Value)
{
    constexpr TWordBitSet Bits[] = {0, 2 << 1, 3 << 1};
    SetBits(StrobeLightBits, Bits[static_cast<size_t>(Value)]);
}

TTiffLongWordFraction TExifFlashInfo::StrobeEnergy() const
{
    return FOwner->GetSection(esDetails).GetFractionValue(ttFlashEnergy, 0);
}

void TExifFlashInfo::SetStrobeEnergy(TTiffLongWordFraction Value)
{
    WithinUpdate(*FOwner, [&] { FOwner->GetSection(esDetails).SetFractionValue(ttFlashEnergy, 0, Value); });
    FOwner->XMPPacket().UpdateProperty(xsExif, "FlashEnergy", Value.AsString());
}

bool TExifFlashInfo::MissingOrInvalid() const
{
    TExifSection& Details = FOwner->GetSection(esDetails);
    return !Details.TagExists(ttFlash, {tdWord, tdSmallInt}) && !Details.TagExists(ttFlashEnergy, {tdLongWordFraction, tdLongIntFraction});
}

void TExifFlashInfo::Assign(const TExifFlashInfo* Source)
{
    uint16_t Word = 0;
    const bool HasWord = Source && Source->FOwner->GetSection(esDetails).TryGetWordValue(ttFlash, 0, Word);
    const TTiffLongWordFraction Energy = Source ? Source->StrobeEnergy() : NullFraction;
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
    return Byte >= '0' ? static_cast<TExifVersionElement>(Byte - '0') : Byte;
}

void TCustomExifVersion::SetValue(int Index, TExifVersionElement Value)
{
    TExifSection& Section = FOwner->GetSection(FSectionKind);
    const uint8_t Zero = FStoreAsChar ? '0' : 0;
    const auto Byte = static_cast<uint8_t>(Value + Zero);
    WithinUpdate(*FOwner, [&] {
        // A version has four elements, and a new one starts as "0000": NULs before the major
        // digit would make "\0" "2" no version any reader knows.
        TExifTag* Tag;
        if (!Section.Find(FTagID, Tag) || Tag->ElementCount() < 4) {
            std::array<uint8_t, 4> Elements;
            Elements.fill(Zero);
            for (int I = 0; I < 4; ++I) TryGetByte(I, Elements[static_cast<size_t>(I)]);
            Section.SetElements(FTagID, FTiffDataType, 4, Elements.data());
        }
        Section.ForceSetElement(FTagID, FTiffDataType, Index, &Byte);
    });
}

bool TCustomExifVersion::MissingOrInvalid() const { return Major() == 0; }

std::string TCustomExifVersion::AsString() const
{
    if (MissingOrInvalid()) return {};
    return Format("%d%s%d%d", int{Major()}, std::string(1, FormatSettings().DecimalSeparator), int{Minor()}, int{Release()});
}

void TCustomExifVersion::SetAsString(std::string_view Value)
{
    if (Value.empty()) {
        Assign(nullptr);
        return;
    }
    const auto Digit = [](char C) {
        if (C < '0' || C > '9') throw ERangeError();
        return static_cast<TExifVersionElement>(C - '0');
    };
    // The major digit, a separator, then minor and release.
    TExifVersionElement Digits[3] = {Digit(Value[0]), 0, 0};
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
        WithinUpdate(*FOwner, [&] { FOwner->GetSection(FSectionKind).Remove(FTagID); });
        return;
    }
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
    return static_cast<TTiffResolutionUnit>(Section().GetWordValue(FUnitTagID, 0, static_cast<uint16_t>(trNone)));
}

void TCustomExifResolution::SetUnit(TTiffResolutionUnit Value)
{
    const auto Word = static_cast<uint16_t>(Value);
    WithinUpdate(*FOwner, [&] { Section().SetElements(FUnitTagID, tdWord, 1, &Word); });
    Mirror(FUnitName, Value == trNone ? std::string() : UIntToStr(Word));
}

bool TCustomExifResolution::MissingOrInvalid() const
{
    return !Section().TagExists(FXTagID, {tdLongWordFraction}) || !Section().TagExists(FYTagID, {tdLongWordFraction});
}

std::string TCustomExifResolution::ToString() const
{
    if (MissingOrInvalid()) return {};
    std::string_view UnitText;
    switch (Unit()) {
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
            Section().Remove({FXTagID, FYTagID, FUnitTagID});
            for (const std::string_view Name : {FXName, FYName, FUnitName}) Mirror(Name, "");
            return;
        }
        uint16_t Unit;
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
    return Tag->DataType() == tdWord || Tag->DataType() == tdSmallInt ? Tag : nullptr;
}

void TISOSpeedRatings::MirrorList()
{
    TStrings Items;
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
    if (Value <= 0) {
        Clear();
        return;
    }
    WithinUpdate(*FOwner, [&] {
        if (TExifTag* Tag = ValidTag()) {
            Tag->SetElementCount(Value);
            return;
        }
        TExifSection& Details = FOwner->GetSection(esDetails);
        Details.Remove(ttISOSpeedRatings);
        const uint16_t Zero = 0;
        Details.ForceSetElement(ttISOSpeedRatings, tdWord, Value - 1, &Zero);
    });
}

uint16_t TISOSpeedRatings::Items(int Index) const
{
    const TExifTag* Tag = ValidTag();
    return Tag && Index >= 0 ? Tag->ReadWord(Index, 0) : 0;
}

void TISOSpeedRatings::SetItems(int Index, uint16_t Value)
{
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
        FOwner->GetSection(esDetails).SetElements(ttISOSpeedRatings, tdWord, SourceTag->ElementCount(), SourceTag->Data());
    });
    MirrorList();
}

}  // namespace Tessel::Exif
