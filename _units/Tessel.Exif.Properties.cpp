// The typed properties of the EXIF container: texts, date-times, fractions, enumerations and the
// values with rules of their own, each written with its XMP mirror.
#include "Tessel.Exif.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace Tessel::Exif {

namespace {

// One XMP property that follows a tag.
struct TMirror {
    TXMPKnownNamespace Schema;
    std::string_view Name;
    TXMPPropertyKind Kind;
};

struct TMirroredTag {
    TTiffTagID ID;
    TMirror First;
    TMirror Second;  // none when its name is empty
};

// The tags of IFD0 and the Exif IFD that have XMP mirrors written from their text form. IDs do
// not repeat between the two directories. The rating (two value tables), the subject location
// (an array of two items) and the thumbnail orientation (no mirror) are handled where they are
// set.
constexpr TMirroredTag MirroredTags[] = {
    {ttImageDescription, {xsDublinCore, "description", xpAltArray}, {}},
    {ttMake, {xsTIFF, "Make", xpSimple}, {}},
    {ttModel, {xsTIFF, "Model", xpSimple}, {}},
    {ttOrientation, {xsTIFF, "Orientation", xpSimple}, {}},
    // The XMP Basic name is CreatorTool; no reader knows a property of another spelling.
    {ttSoftware, {xsXMPBasic, "CreatorTool", xpSimple}, {xsTIFF, "Software", xpSimple}},
    {ttDateTime, {xsTIFF, "DateTime", xpSimple}, {}},
    {ttCopyright, {xsDublinCore, "rights", xpAltArray}, {}},
    {ttExposureTime, {xsExif, "ExposureTime", xpSimple}, {}},
    {ttFNumber, {xsExif, "FNumber", xpSimple}, {}},
    {ttExposureProgram, {xsExif, "ExposureProgram", xpSimple}, {}},
    {ttSpectralSensitivity, {xsExif, "SpectralSensitivity", xpSimple}, {}},
    {ttDateTimeOriginal, {xsExif, "DateTimeOriginal", xpSimple}, {}},
    {ttDateTimeDigitized, {xsExif, "DateTimeDigitized", xpSimple}, {}},
    {ttCompressedBitsPerPixel, {xsExif, "CompressedBitsPerPixel", xpSimple}, {}},
    {ttShutterSpeedValue, {xsExif, "ShutterSpeedValue", xpSimple}, {}},
    {ttApertureValue, {xsExif, "ApertureValue", xpSimple}, {}},
    {ttBrightnessValue, {xsExif, "BrightnessValue", xpSimple}, {}},
    {ttExposureBiasValue, {xsExif, "ExposureBiasValue", xpSimple}, {}},
    {ttMaxApertureValue, {xsExif, "MaxApertureValue", xpSimple}, {}},
    {ttSubjectDistance, {xsExif, "SubjectDistance", xpSimple}, {}},
    {ttMeteringMode, {xsExif, "MeteringMode", xpSimple}, {}},
    {ttLightSource, {xsExif, "LightSource", xpSimple}, {}},
    {ttUserComment, {xsExif, "UserComment", xpAltArray}, {}},
    {ttWindowsTitle, {xsDublinCore, "title", xpAltArray}, {}},
    {ttWindowsAuthor, {xsDublinCore, "creator", xpSeqArray}, {xsTIFF, "Artist", xpSimple}},
    {ttWindowsKeywords, {xsDublinCore, "subject", xpBagArray}, {xsMicrosoftPhoto, "LastKeywordXMP", xpBagArray}},
    {ttWindowsSubject, {xsDublinCore, "description", xpAltArray}, {}},
    {ttColorSpace, {xsExif, "ColorSpace", xpSimple}, {}},
    {ttPixelXDimension, {xsExif, "PixelXDimension", xpSimple}, {}},
    {ttPixelYDimension, {xsExif, "PixelYDimension", xpSimple}, {}},
    {ttRelatedSoundFile, {xsExif, "RelatedSoundFile", xpSimple}, {}},
    {ttFileSource, {xsExif, "FileSource", xpSimple}, {}},
    {ttSceneType, {xsExif, "SceneType", xpSimple}, {}},
    {ttCustomRendered, {xsExif, "CustomRendered", xpSimple}, {}},
    {ttExposureMode, {xsExif, "ExposureMode", xpSimple}, {}},
    {ttDigitalZoomRatio, {xsExif, "DigitalZoomRatio", xpSimple}, {}},
    {ttFocalLengthIn35mmFilm, {xsExif, "FocalLengthIn35mmFilm", xpSimple}, {}},
    {ttSceneCaptureType, {xsExif, "SceneCaptureType", xpSimple}, {}},
    {ttGainControl, {xsExif, "GainControl", xpSimple}, {}},
    {ttContrast, {xsExif, "Contrast", xpSimple}, {}},
    {ttSaturation, {xsExif, "Saturation", xpSimple}, {}},
    {ttSharpness, {xsExif, "Sharpness", xpSimple}, {}},
    {ttSensingMethod, {xsExif, "SensingMethod", xpSimple}, {}},
    {ttSubjectDistanceRange, {xsExif, "SubjectDistanceRange", xpSimple}, {}},
    {ttImageUniqueID, {xsExif, "ImageUniqueID", xpSimple}, {}},
};

// The character-code prefixes of a user comment.
constexpr std::string_view UCID_Unicode{"UNICODE\0", 8};
constexpr std::string_view UCID_ASCI{"ASCII\0\0\0", 8};

// The sub-second tag that goes with a date-time of the Exif IFD; 0 for none.
TTiffTagID SubSecsTagOf(TTiffTagID ID)
{
    switch (ID) {
    case ttDateTimeOriginal: return ttSubsecTimeOriginal;
    case ttDateTimeDigitized: return ttSubsecTimeDigitized;
    default: return 0;
    }
}

// The offset tag (time zone) that goes with a date-time; 0 for none.
TTiffTagID OffsetTimeTagOf(TTiffTagID ID)
{
    switch (ID) {
    case ttDateTime: return ttOffsetTime;
    case ttDateTimeOriginal: return ttOffsetTimeOriginal;
    case ttDateTimeDigitized: return ttOffsetTimeDigitized;
    default: return 0;
    }
}

// The IPTC data sets that hold the description and the capture time.
constexpr TIPTCTagID IPTCCaption = 120, IPTCDateCreated = 55, IPTCTimeCreated = 60;

// "Z", or a sign, two digits, ":" and two digits: the zones of XMP and of the offset tags.
bool IsZone(std::string_view Text)
{
    const auto Digit = [Text](size_t I) { return Text[I] >= '0' && Text[I] <= '9'; };
    return Text == "Z" ||
           (Text.size() == 6 && (Text[0] == '+' || Text[0] == '-') && Digit(1) && Digit(2) && Text[3] == ':' && Digit(4) && Digit(5));
}

// The zone that ends an XMP date-time; empty for none.
std::string_view XMPDateZone(std::string_view Text)
{
    // Searched behind the date, whose "-" are no sign.
    const size_t Start = Text.size() > 11 ? Text.find_first_of("Z+-", 11) : std::string_view::npos;
    if (Start == std::string_view::npos || !IsZone(Text.substr(Start))) return {};
    return Text.substr(Start);
}

// The XMP form of a date-time: milliseconds only when there are any, then the zone.
std::string DateTimeMirrorText(TDateTimeTagValue Value, std::string_view Zone)
{
    if (Value.MissingOrInvalid()) return {};
    const std::string_view Format = MilliSecondOf(Value) != 0 ? "yyyy'-'mm'-'dd'T'hh':'nn':'ss'.'zzz" : "yyyy'-'mm'-'dd'T'hh':'nn':'ss";
    return FormatDateTime(Format, Value) + std::string(Zone);
}

// A property of the packet, looked up without adding anything; none in a packet that cannot be
// read, which keeps its bytes for the next save.
TXMPProperty* FindXMPProperty(TXMPPacket& Packet, TXMPKnownNamespace SchemaKind, std::string_view Name)
{
    TXMPSchema* Schema;
    TXMPProperty* Property;
    try {
        if (!Packet.FindSchema(SchemaKind, Schema)) return nullptr;
    } catch (const EInvalidXMPPacket&) {
        return nullptr;
    }
    return Schema->FindProperty(Name, Property) ? Property : nullptr;
}

// The word an enumeration member is stored as: the missing member (-1) is 0xFFFF; others keep
// their value, those of a one-byte enumeration as an unsigned byte.
template <typename TEnum>
uint16_t WordOf(TEnum Value)
{
    using TUnderlying = std::underlying_type_t<TEnum>;
    const auto Number = static_cast<TUnderlying>(Value);
    if constexpr (std::is_signed_v<TUnderlying>)
        if (Number == -1) return 0xFFFF;
    return static_cast<std::make_unsigned_t<TUnderlying>>(Number);
}

// The text after a user comment's 8-byte prefix, without trailing blanks and control characters.
// UTF-16 stands in the byte order of its TIFF structure unless a byte-order mark says otherwise.
std::string UserCommentText(const TExifTag& Tag, TEndianness FileOrder)
{
    const std::string_view Bytes(reinterpret_cast<const char*>(Tag.Data()), static_cast<size_t>(Tag.DataSize()));
    const std::string_view Prefix = Bytes.substr(0, 8);
    std::string_view Text = Bytes.substr(8);
    if (Prefix == UCID_Unicode) {
        TEndianness Order = FileOrder;
        if (Text.starts_with("\xFE\xFF") || Text.starts_with("\xFF\xFE")) {
            Order = Text[0] == '\xFE' ? BigEndian : SmallEndian;
            Text.remove_prefix(2);
        }
        std::u16string Units;
        for (size_t I = 0; I + 1 < Text.size(); I += 2)
            Units.push_back(GetWord(reinterpret_cast<const uint8_t*>(Text.data()) + I, Order));
        while (!Units.empty() && Units.back() <= u' ') Units.pop_back();
        return UTF16ToUTF8(Units);
    }
    if (Prefix == UCID_ASCI) {
        std::string_view Chars = Text;
        while (!Chars.empty() && static_cast<unsigned char>(Chars.back()) <= ' ') Chars.remove_suffix(1);
        return UTF8OrWin1252ToUTF8(Chars);
    }
    return {};
}

}  // namespace

std::string TCustomExifData::UpToNul(std::string Text)
{
    Text.resize(std::min(Text.size(), Text.find('\0')));
    return Text;
}

// ---------------------------------------------------------------------------------------------
// Mirrors and enumerations

void TCustomExifData::MirrorText(TTiffTagID ID, std::string_view Text)
{
    const auto It = std::ranges::find(MirroredTags, ID, &TMirroredTag::ID);
    if (It == std::end(MirroredTags)) return;
    for (const TMirror& Mirror : {It->First, It->Second})
        if (!Mirror.Name.empty()) FXMPPacket.UpdateProperty(Mirror.Schema, Mirror.Name, Mirror.Kind, Text);
}

void TCustomExifData::MirrorDateTime(TTiffTagID ID, TDateTimeTagValue Value)
{
    const auto It = std::ranges::find(MirroredTags, ID, &TMirroredTag::ID);
    if (It == std::end(MirroredTags)) return;
    std::string Zone;
    if (!Value.MissingOrInvalid()) {
        if (TXMPProperty* Old = FindXMPProperty(FXMPPacket, It->First.Schema, It->First.Name); Old && Old->Kind() == xpSimple)
            Zone = XMPDateZone(Old->ReadValue());
        if (const std::string Offset = UpToNul(GetSection(esDetails).GetStringValue(OffsetTimeTagOf(ID)));
            Zone.empty() && IsZone(Offset))
            Zone = Offset;
    }
    MirrorText(ID, DateTimeMirrorText(Value, Zone));
}

void TCustomExifData::UpdateIPTCMirrors(const std::function<void(TIPTCSection& Application)>& Update)
{
    Update(FEmbeddedIPTC.ApplicationSection());
    if (FLinkedIPTC && FLinkedIPTC != &FEmbeddedIPTC) Update(FLinkedIPTC->ApplicationSection());
}

void TCustomExifData::MirrorCaptureTimeIntoIPTC(TDateTimeTagValue Value)
{
    const std::string Offset = UpToNul(GetSection(esDetails).GetStringValue(ttOffsetTimeOriginal));
    UpdateIPTCMirrors([&](TIPTCSection& Application) {
        const bool HasDate = Application.TagExists(IPTCDateCreated), HasTime = Application.TagExists(IPTCTimeCreated);
        if (Value.MissingOrInvalid()) {
            if (HasDate || HasTime) Application.Remove({IPTCDateCreated, IPTCTimeCreated});
            return;
        }
        if (HasDate) Application.SetDateValue(IPTCDateCreated, Value);
        if (!HasTime) return;
        // The zone the time had, else the one of the capture time; IPTC writes it without ":".
        std::string Zone;
        if (const auto Old = Application.GetTimeValue(IPTCTimeCreated); Old && Old->UtcOffsetMinutes) {
            const int Minutes = *Old->UtcOffsetMinutes;
            Zone = Format("%s%.2d%.2d", PlusOrMinus[Minutes >= 0], std::abs(Minutes) / 60, std::abs(Minutes) % 60);
        } else if (Offset == "Z")
            Zone = "+0000";
        else if (IsZone(Offset))
            Zone = Offset.substr(0, 3) + Offset.substr(4);
        Application.SetStringValue(IPTCTimeCreated, FormatDateTime("hhnnss", Value) + Zone);
    });
}

template <typename TEnum>
TEnum TCustomExifData::GetWordEnum(TExifSectionKind Kind, TTiffTagID ID, TEnum Missing, uint16_t Min, uint16_t Max)
{
    uint16_t Value;
    if (!GetSection(Kind).TryGetWordValue(ID, 0, Value)) return Missing;
    // The whole word is checked: 257 is no orientation, although its low byte is.
    if (FEnsureEnumsInRange && (Value < Min || Value > Max)) return Missing;
    return static_cast<TEnum>(Value);
}

template <typename TEnum>
TEnum TCustomExifData::GetDetailsByteEnum(TTiffTagID ID, TEnum Missing, uint8_t Max)
{
    uint8_t Value;
    if (!GetSection(esDetails).TryGetByteValue(ID, 0, Value)) return Missing;
    if (FEnsureEnumsInRange && Value > Max) return Missing;
    return static_cast<TEnum>(Value);
}

void TCustomExifData::SetDetailsWordEnum(TTiffTagID ID, uint16_t Value)
{
    WithinUpdate(*this, [&] {
        if (Value == 0xFFFF)
            GetSection(esDetails).Remove(ID);
        else
            GetSection(esDetails).SetWordValue(ID, 0, Value);
    });
    MirrorText(ID, Value == 0xFFFF ? std::string() : IntToStr(Value));
}

void TCustomExifData::SetDetailsByteEnum(TTiffTagID ID, uint8_t Value)
{
    WithinUpdate(*this, [&] {
        if (Value == 0)
            GetSection(esDetails).Remove(ID);
        else
            GetSection(esDetails).SetElements(ID, tdUndefined, 1, &Value);
    });
    MirrorText(ID, Value == 0 ? std::string() : IntToStr(Value));
}

// ---------------------------------------------------------------------------------------------
// The accessor family

std::string TCustomExifData::GetGeneralString(TTiffTagID ID) { return UpToNul(GetSection(esGeneral).GetStringValue(ID)); }

void TCustomExifData::SetGeneralString(TTiffTagID ID, std::string_view Value)
{
    TExifSection& General = GetSection(esGeneral);
    WithinUpdate(*this, [&] { General.SetStringValue(ID, Value); });
    if (ID == ttImageDescription)
        UpdateIPTCMirrors([Value](TIPTCSection& Application) {
            if (Application.TagExists(IPTCCaption)) Application.SetStringValue(IPTCCaption, Value);
        });
    // The Windows subject feeds the XMP description too: an empty description leaves it there.
    TExifTag* Subject;
    if (ID == ttImageDescription && Value.empty() && XMPWritePolicy() != xwRemove &&
        General.Find(ttWindowsSubject, Subject) && Subject->ElementCount() > 0)
        return;
    MirrorText(ID, Value);
}

std::string TCustomExifData::GetGeneralWinString(TTiffTagID ID)
{
    return UpToNul(GetSection(esGeneral).GetWindowsStringValue(ID));
}

void TCustomExifData::SetGeneralWinString(TTiffTagID ID, std::string_view Value)
{
    WithinUpdate(*this, [&] { GetSection(esGeneral).SetWindowsStringValue(ID, Value); });
    MirrorText(ID, Value);
}

std::string TCustomExifData::GetDetailsString(TTiffTagID ID) { return UpToNul(GetSection(esDetails).GetStringValue(ID)); }

void TCustomExifData::SetDetailsString(TTiffTagID ID, std::string_view Value)
{
    WithinUpdate(*this, [&] { GetSection(esDetails).SetStringValue(ID, Value); });
    MirrorText(ID, Value);
}

TTiffLongWordFraction TCustomExifData::GetDetailsFraction(TTiffTagID ID)
{
    return GetSection(esDetails).GetFractionValue(ID, 0);
}

void TCustomExifData::SetDetailsFraction(TTiffTagID ID, TTiffLongWordFraction Value)
{
    WithinUpdate(*this, [&] { GetSection(esDetails).SetFractionValue(ID, 0, Value); });
    MirrorText(ID, Value.AsString());
}

TTiffLongIntFraction TCustomExifData::GetDetailsSFraction(TTiffTagID ID)
{
    const TTiffLongWordFraction Stored = GetSection(esDetails).GetFractionValue(ID, 0);
    return {static_cast<int32_t>(Stored.Numerator), static_cast<int32_t>(Stored.Denominator)};
}

void TCustomExifData::SetDetailsSFraction(TTiffTagID ID, TTiffLongIntFraction Value)
{
    WithinUpdate(*this, [&] { GetSection(esDetails).SetSignedFractionValue(ID, 0, Value); });
    MirrorText(ID, Value.AsString());
}

TLongWordTagValue TCustomExifData::GetDetailsLongWord(TTiffTagID ID) { return GetSection(esDetails).GetLongWordValue(ID, 0); }

void TCustomExifData::SetExifImageSize(TTiffTagID ID, TLongWordTagValue Value)
{
    TExifSection& Details = GetSection(esDetails);
    WithinUpdate(*this, [&] {
        TExifTag* Tag;
        if (Value.MissingOrInvalid())
            Details.Remove(ID);
        else if (Value.Value() <= 0xFFFF && Details.Find(ID, Tag) && Tag->DataType() == tdWord && Tag->ElementCount() == 1)
            Details.SetWordValue(ID, 0, static_cast<uint16_t>(Value.Value()));
        else {
            const uint32_t LongWord = Value.Value();
            Details.SetElements(ID, tdLongWord, 1, &LongWord);
        }
    });
    // Unsigned: a width beyond 2^31 is no negative number.
    MirrorText(ID, Value.MissingOrInvalid() ? std::string() : UIntToStr(Value.Value()));
}

TDateTimeTagValue TCustomExifData::GetDetailsDateTime(TTiffTagID ID)
{
    return GetSection(esDetails).GetDateTimeValue(ID, SubSecsTagOf(ID));
}

void TCustomExifData::SetDetailsDateTime(TTiffTagID ID, TDateTimeTagValue Value)
{
    WithinUpdate(*this, [&] { GetSection(esDetails).SetDateTimeValue(ID, SubSecsTagOf(ID), Value); });
    MirrorDateTime(ID, Value);
    if (ID == ttDateTimeOriginal) MirrorCaptureTimeIntoIPTC(Value);
}

TTiffOrientation TCustomExifData::GetOrientation(TExifSectionKind Kind)
{
    return GetWordEnum(Kind, ttOrientation, toUndefined, 0, 8);
}

void TCustomExifData::SetOrientation(TExifSectionKind Kind, TTiffOrientation Value)
{
    WithinUpdate(*this, [&] {
        if (Value == toUndefined)
            GetSection(Kind).Remove(ttOrientation);
        else
            GetSection(Kind).SetWordValue(ttOrientation, 0, WordOf(Value));
    });
    if (Kind == esGeneral) MirrorText(ttOrientation, Value == toUndefined ? std::string() : IntToStr(WordOf(Value)));
}

// ---------------------------------------------------------------------------------------------
// IFD0

TDateTimeTagValue TCustomExifData::DateTime() { return GetSection(esGeneral).GetDateTimeValue(ttDateTime, ttSubsecTime); }

void TCustomExifData::SetDateTime(TDateTimeTagValue Value)
{
    WithinUpdate(*this, [&] { GetSection(esGeneral).SetDateTimeValue(ttDateTime, ttSubsecTime, Value); });
    MirrorDateTime(ttDateTime, Value);
}

void TCustomExifData::SetAllDateTimeValues(TDateTimeTagValue NewValue)
{
    WithinUpdate(*this, [&] {
        SetDateTime(NewValue);
        SetDateTimeOriginal(NewValue);
        SetDateTimeDigitized(NewValue);
    });
}

std::string TCustomExifData::Author()
{
    std::string Result = GetGeneralWinString(ttWindowsAuthor);
    return Result.empty() ? GetGeneralString(ttArtist) : Result;
}

void TCustomExifData::SetAuthor(std::string_view Value)
{
    MirrorText(ttWindowsAuthor, Value);
    TExifSection& General = GetSection(esGeneral);
    WithinUpdate(*this, [&] {
        TExifTag* Tag;
        if (Value.empty())
            General.Remove({ttArtist, ttWindowsAuthor});
        else if (!ContainsOnlyASCII(Value)) {
            General.Remove(ttArtist);
            General.SetWindowsStringValue(ttWindowsAuthor, Value);
        } else if (General.Find(ttArtist, Tag)) {
            Tag->SetAsciiText(Value);
            if (General.Find(ttWindowsAuthor, Tag)) General.SetWindowsStringValue(ttWindowsAuthor, Value);
        } else
            General.SetWindowsStringValue(ttWindowsAuthor, Value);
    });
}

std::string TCustomExifData::Comments()
{
    std::string Result = GetGeneralWinString(ttWindowsComments);
    if (!Result.empty()) return Result;
    TExifTag* Tag;
    if (!GetSection(esDetails).Find(ttUserComment, Tag) || (Tag->DataType() != tdByte && Tag->DataType() != tdUndefined) ||
        Tag->ElementCount() <= 9)
        return {};
    return UserCommentText(*Tag, FEndianness);
}

void TCustomExifData::SetComments(std::string_view Value)
{
    MirrorText(ttUserComment, Value);
    TExifSection& Details = GetSection(esDetails);
    WithinUpdate(*this, [&] {
        if (Value.empty()) {
            GetSection(esGeneral).Remove(ttWindowsComments);
            Details.Remove(ttUserComment);
            return;
        }
        GetSection(esGeneral).SetWindowsStringValue(ttWindowsComments, Value);
        TExifTag* Tag;
        if (!Details.Find(ttUserComment, Tag)) return;
        const std::u16string Units = UTF8ToUTF16(Value);
        const int64_t NewSize = 8 + 2 * static_cast<int64_t>(Units.size());
        if (NewSize > Tag->OriginalDataSize() && !Details.IsExtendable()) {
            Tag->SetElementCount(0);
            return;
        }
        std::string Bytes(UCID_Unicode);
        Bytes.resize(static_cast<size_t>(NewSize));
        // In the structure's byte order, as readers take UTF-16 without a byte-order mark.
        for (size_t I = 0; I < Units.size(); ++I) PutWord(reinterpret_cast<uint8_t*>(&Bytes[8 + 2 * I]), Units[I], FEndianness);
        // UNDEFINED, as the user comment is defined: readers take a BYTE one for a list of numbers.
        Tag->UpdateData(tdUndefined, static_cast<int32_t>(NewSize), Bytes.data());
    });
}

void TCustomExifData::GetKeywords(TStrings& Dest)
{
    const std::string Text = Keywords();
    Dest.clear();
    for (size_t Start = 0;;) {
        const size_t End = Text.find(';', Start);
        Dest.push_back(Text.substr(Start, End - Start));
        if (End == std::string::npos) return;
        Start = End + 1;
    }
}

void TCustomExifData::SetKeywords(const TStrings& NewWords)
{
    std::string Text;
    for (size_t I = 0; I < NewWords.size(); ++I) {
        if (I > 0) Text += ';';
        Text += NewWords[I];
    }
    SetKeywords(std::string_view(Text));
}

TWindowsStarRating TCustomExifData::UserRating()
{
    TExifSection& General = GetSection(esGeneral);
    TExifTag* Tag;
    const uint16_t Max = FEnsureEnumsInRange ? static_cast<uint16_t>(urFiveStars) : UINT16_MAX;
    if (General.Find(ttRating, Tag)) return static_cast<TWindowsStarRating>(General.GetWordValue(ttRating, 0, 0, 0, Max));
    // Looked up without adding anything: a read that added the schema or the property would
    // turn into an XMP rewrite at the next save.
    TXMPProperty* Rating = FindXMPProperty(FXMPPacket, xsXMPBasic, "Rating");
    int32_t Value;
    if (!Rating || Rating->Kind() != xpSimple || !TryStrToInt(Rating->ReadValue(), Value)) return urUndefined;
    if (FEnsureEnumsInRange && (Value < 0 || Value > Max)) return urUndefined;
    return static_cast<TWindowsStarRating>(Value);
}

void TCustomExifData::SetUserRating(TWindowsStarRating Value)
{
    const auto Index = static_cast<size_t>(Value);
    WithinUpdate(*this, [&] {
        if (Value == urUndefined)
            GetSection(esGeneral).Remove(ttRating);
        else
            GetSection(esGeneral).SetWordValue(ttRating, 0, static_cast<uint16_t>(Index));
    });
    // A stored rating beyond five stars, read with the range check off, has no XMP form.
    if (Index >= MSPhotoValues.size()) return;
    FXMPPacket.UpdateProperty(xsMicrosoftPhoto, "Rating", MSPhotoValues[Index]);
    FXMPPacket.UpdateProperty(xsXMPBasic, "Rating", XMPBasicValues[Index]);
}

// ---------------------------------------------------------------------------------------------
// The Exif IFD

TExifColorSpace TCustomExifData::ColorSpace()
{
    uint16_t Value;
    if (!GetSection(esDetails).TryGetWordValue(ttColorSpace, 0, Value)) return csTagMissing;
    if (FEnsureEnumsInRange && Value != 1 && Value != 2 && Value < 0xFFFD) return csTagMissing;
    return static_cast<TExifColorSpace>(Value);
}

void TCustomExifData::SetColorSpace(TExifColorSpace Value)
{
    WithinUpdate(*this, [&] {
        if (Value == csTagMissing)
            GetSection(esDetails).Remove(ttColorSpace);
        else
            GetSection(esDetails).SetWordValue(ttColorSpace, 0, WordOf(Value));
    });
    MirrorText(ttColorSpace, Value == csTagMissing ? std::string() : IntToStr(WordOf(Value)));
}

TExifContrast TCustomExifData::Contrast() { return GetWordEnum(esDetails, ttContrast, cnTagMissing, 0, 2); }
void TCustomExifData::SetContrast(TExifContrast Value) { SetDetailsWordEnum(ttContrast, WordOf(Value)); }

TExifExposureMode TCustomExifData::ExposureMode() { return GetWordEnum(esDetails, ttExposureMode, exTagMissing, 0, 2); }
void TCustomExifData::SetExposureMode(TExifExposureMode Value) { SetDetailsWordEnum(ttExposureMode, WordOf(Value)); }

TExifExposureProgram TCustomExifData::ExposureProgram()
{
    return GetWordEnum(esDetails, ttExposureProgram, eeTagMissing, 0, 8);
}
void TCustomExifData::SetExposureProgram(TExifExposureProgram Value)
{
    SetDetailsWordEnum(ttExposureProgram, WordOf(Value));
}

TExifFileSource TCustomExifData::FileSource() { return GetDetailsByteEnum(ttFileSource, fsUnknown, 3); }
void TCustomExifData::SetFileSource(TExifFileSource Value) { SetDetailsByteEnum(ttFileSource, static_cast<uint8_t>(Value)); }

TExifGainControl TCustomExifData::GainControl() { return GetWordEnum(esDetails, ttGainControl, egTagMissing, 0, 4); }
void TCustomExifData::SetGainControl(TExifGainControl Value) { SetDetailsWordEnum(ttGainControl, WordOf(Value)); }

TExifLightSource TCustomExifData::LightSource() { return GetWordEnum(esDetails, ttLightSource, elTagMissing, 0, 255); }
void TCustomExifData::SetLightSource(TExifLightSource Value) { SetDetailsWordEnum(ttLightSource, WordOf(Value)); }

TExifMeteringMode TCustomExifData::MeteringMode() { return GetWordEnum(esDetails, ttMeteringMode, emTagMissing, 0, 6); }
void TCustomExifData::SetMeteringMode(TExifMeteringMode Value) { SetDetailsWordEnum(ttMeteringMode, WordOf(Value)); }

TExifRendering TCustomExifData::Rendering() { return GetWordEnum(esDetails, ttCustomRendered, erTagMissing, 0, 1); }
void TCustomExifData::SetRendering(TExifRendering Value) { SetDetailsWordEnum(ttCustomRendered, WordOf(Value)); }

TExifSaturation TCustomExifData::Saturation() { return GetWordEnum(esDetails, ttSaturation, euTagMissing, 0, 2); }
void TCustomExifData::SetSaturation(TExifSaturation Value) { SetDetailsWordEnum(ttSaturation, WordOf(Value)); }

TExifSceneCaptureType TCustomExifData::SceneCaptureType()
{
    return GetWordEnum(esDetails, ttSceneCaptureType, ecTagMissing, 0, 3);
}
void TCustomExifData::SetSceneCaptureType(TExifSceneCaptureType Value)
{
    SetDetailsWordEnum(ttSceneCaptureType, WordOf(Value));
}

TExifSceneType TCustomExifData::SceneType() { return GetDetailsByteEnum(ttSceneType, esUnknown, 1); }
void TCustomExifData::SetSceneType(TExifSceneType Value) { SetDetailsByteEnum(ttSceneType, static_cast<uint8_t>(Value)); }

TExifSensingMethod TCustomExifData::SensingMethod()
{
    return GetWordEnum(esDetails, ttSensingMethod, esTagMissing, 0, 8);
}
void TCustomExifData::SetSensingMethod(TExifSensingMethod Value) { SetDetailsWordEnum(ttSensingMethod, WordOf(Value)); }

TExifSharpness TCustomExifData::Sharpness() { return GetWordEnum(esDetails, ttSharpness, ehTagMissing, 0, 2); }
void TCustomExifData::SetSharpness(TExifSharpness Value) { SetDetailsWordEnum(ttSharpness, WordOf(Value)); }

TExifSubjectDistanceRange TCustomExifData::SubjectDistanceRange()
{
    return GetWordEnum(esDetails, ttSubjectDistanceRange, edTagMissing, 0, 3);
}
void TCustomExifData::SetSubjectDistanceRange(TExifSubjectDistanceRange Value)
{
    SetDetailsWordEnum(ttSubjectDistanceRange, WordOf(Value));
}

TExifWhiteBalanceMode TCustomExifData::WhiteBalance() { return GetWordEnum(esDetails, ttWhiteBalance, ewTagMissing, 0, 1); }

TWordTagValue TCustomExifData::FocalLengthIn35mmFilm()
{
    uint16_t Stored;
    if (GetSection(esDetails).TryGetWordValue(ttFocalLengthIn35mmFilm, 0, Stored) && Stored != 0) return Stored;
    const double Result = std::round(static_cast<double>(FocalLength().Quotient()) * FocalLength35mmScale());
    if (!(Result > 0 && Result <= UINT16_MAX)) return {};
    return static_cast<uint16_t>(Result);
}

void TCustomExifData::SetFocalLengthIn35mmFilm(TWordTagValue Value)
{
    WithinUpdate(*this, [&] {
        if (Value.MissingOrInvalid())
            GetSection(esDetails).Remove(ttFocalLengthIn35mmFilm);
        else
            GetSection(esDetails).SetWordValue(ttFocalLengthIn35mmFilm, 0, Value.Value());
    });
    MirrorText(ttFocalLengthIn35mmFilm, Value.MissingOrInvalid() ? std::string() : IntToStr(Value.Value()));
}

TLongIntTagValue TCustomExifData::OffsetSchema() { return GetSection(esDetails).GetLongIntValue(ttOffsetSchema, 0); }

void TCustomExifData::SetOffsetSchema(TLongIntTagValue Value)
{
    WithinUpdate(*this, [&] {
        const int32_t Stored = Value.Value();
        if (Value.MissingOrInvalid())
            GetSection(esDetails).Remove(ttOffsetSchema);
        else
            GetSection(esDetails).SetElements(ttOffsetSchema, tdLongInt, 1, &Stored);
    });
}

double TCustomExifData::ShutterSpeedInMSecs()
{
    const TTiffLongIntFraction Tv = ShutterSpeedValue();
    if (Tv.Denominator == 0) return 0;
    return 1000 / std::pow(2.0, static_cast<double>(Tv.Numerator) / Tv.Denominator);
}

TSmallPoint TCustomExifData::SubjectLocation()
{
    TExifTag* Tag;
    if (!GetSection(esDetails).Find(ttSubjectLocation, Tag) || (Tag->DataType() != tdWord && Tag->DataType() != tdSmallInt) ||
        Tag->ElementCount() < 2)
        return InvalidSmallPoint;
    return {static_cast<int16_t>(Tag->ReadWord(0, 0)), static_cast<int16_t>(Tag->ReadWord(1, 0))};
}

void TCustomExifData::SetSubjectLocation(TSmallPoint Value)
{
    TExifSection& Details = GetSection(esDetails);
    if (Value == InvalidSmallPoint) {
        WithinUpdate(*this, [&] { Details.Remove(ttSubjectLocation); });
        FXMPPacket.RemoveProperty(xsExif, "SubjectLocation");
        return;
    }
    WithinUpdate(*this, [&] {
        const uint16_t Words[] = {static_cast<uint16_t>(Value.X), static_cast<uint16_t>(Value.Y)};
        TExifTag* Tag;
        if (Details.Find(ttSubjectLocation, Tag))
            Tag->UpdateData(tdWord, 2, Words);
        else
            for (int I = 0; I < 2; ++I) Details.SetWordValue(ttSubjectLocation, I, Words[I]);
    });
    FXMPPacket.UpdateSeqProperty(xsExif, "SubjectLocation", TStrings{IntToStr(Value.X), IntToStr(Value.Y)});
}

// ---------------------------------------------------------------------------------------------
// Interoperability IFD

std::string TCustomExifData::InteropTypeName() { return UpToNul(GetSection(esInterop).GetStringValue(ttInteropTypeName)); }

void TCustomExifData::SetInteropTypeName(std::string_view Value)
{
    WithinUpdate(*this, [&] { GetSection(esInterop).SetStringValue(ttInteropTypeName, Value); });
}

// ---------------------------------------------------------------------------------------------
// Rewriting

void TCustomExifData::Rewrite()
{
    WithinUpdate(*this, [&] {
        SetCameraMake(CameraMake());
        SetCameraModel(CameraModel());
        SetCopyright(Copyright());
        SetDateTime(DateTime());
        SetImageDescription(ImageDescription());
        SetOrientation(Orientation());
        SetResolution(&Resolution());
        SetSoftware(Software());
        SetAuthor(Author());
        SetComments(Comments());
        SetKeywords(Keywords());
        SetSubject(Subject());
        SetTitle(Title());
        SetUserRating(UserRating());
        SetApertureValue(ApertureValue());
        SetBrightnessValue(BrightnessValue());
        SetColorSpace(ColorSpace());
        SetContrast(Contrast());
        SetCompressedBitsPerPixel(CompressedBitsPerPixel());
        SetDateTimeOriginal(DateTimeOriginal());
        SetDateTimeDigitized(DateTimeDigitized());
        SetDigitalZoomRatio(DigitalZoomRatio());
        SetExifVersion(&ExifVersion());
        SetExifImageWidth(ExifImageWidth());
        SetExifImageHeight(ExifImageHeight());
        SetExposureBiasValue(ExposureBiasValue());
        SetExposureIndex(ExposureIndex());
        SetExposureMode(ExposureMode());
        SetExposureProgram(ExposureProgram());
        SetExposureTime(ExposureTime());
        SetFileSource(FileSource());
        SetFlash(&Flash());
        SetFlashPixVersion(&FlashPixVersion());
        SetFNumber(FNumber());
        SetFocalLength(FocalLength());
        // The tag as it is: a value derived from the sensor is no fact of the camera's.
        SetFocalLengthIn35mmFilm(GetSection(esDetails).GetWordValue(ttFocalLengthIn35mmFilm, 0));
        SetFocalPlaneResolution(&FocalPlaneResolution());
        SetGainControl(GainControl());
        SetImageUniqueID(ImageUniqueID());
        // The setter leaves the container's own object alone; rewritten, the list is all words
        // and its mirror up to date.
        FISOSpeedRatings.Assign(&FISOSpeedRatings);
        SetLightSource(LightSource());
        SetMaxApertureValue(MaxApertureValue());
        SetMeteringMode(MeteringMode());
        SetRelatedSoundFile(RelatedSoundFile());
        SetRendering(Rendering());
        SetSaturation(Saturation());
        SetSceneCaptureType(SceneCaptureType());
        SetSceneType(SceneType());
        SetSensingMethod(SensingMethod());
        SetSharpness(Sharpness());
        SetShutterSpeedValue(ShutterSpeedValue());
        SetSpectralSensitivity(SpectralSensitivity());
        SetSubjectDistance(SubjectDistance());
        SetSubjectDistanceRange(SubjectDistanceRange());
        SetSubjectLocation(SubjectLocation());
        SetGPSVersion(&GPSVersion());
        SetGPSLatitude(&GPSLatitude());
        SetGPSLongitude(&GPSLongitude());
        SetGPSAltitudeRef(GPSAltitudeRef());
        SetGPSAltitude(GPSAltitude());
        SetGPSSatellites(GPSSatellites());
        SetGPSStatus(GPSStatus());
        SetGPSMeasureMode(GPSMeasureMode());
        SetGPSDOP(GPSDOP());
        SetGPSSpeedRef(GPSSpeedRef());
        SetGPSSpeed(GPSSpeed());
        SetGPSTrackRef(GPSTrackRef());
        SetGPSTrack(GPSTrack());
        SetGPSImgDirectionRef(GPSImgDirectionRef());
        SetGPSImgDirection(GPSImgDirection());
        SetGPSMapDatum(GPSMapDatum());
        SetGPSDestLatitude(&GPSDestLatitude());
        SetGPSDestLongitude(&GPSDestLongitude());
        SetGPSDestBearingRef(GPSDestBearingRef());
        SetGPSDestBearing(GPSDestBearing());
        SetGPSDestDistanceRef(GPSDestDistanceRef());
        SetGPSDestDistance(GPSDestDistance());
        SetGPSDifferential(GPSDifferential());
        // Only the mirror: written back, the stamps would lose their fractions of a second, and
        // a time stamp alone would gain a date stamp made from DateTime.
        FXMPPacket.UpdateDateTimeProperty(xsExif, "GPSTimeStamp", GPSDateTimeUTC(), false);
        SetThumbnailOrientation(ThumbnailOrientation());
        SetThumbnailResolution(&ThumbnailResolution());
    });
}

}  // namespace Tessel::Exif
