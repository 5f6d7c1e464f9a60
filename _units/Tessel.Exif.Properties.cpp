// The typed properties of the EXIF container: texts, date-times, fractions, enumerations and the
// values with rules of their own, each written with its XMP mirror.
#include "Tessel.Exif.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace Tessel::Exif {

namespace {

// The first row of the property table whose tag is ID and that has XMP mirrors; none for a tag
// without. IDs with mirrors do not repeat between IFD0 and the Exif IFD; the rating (two value
// tables), the subject location (an array of two items), composites and GPS values write their
// XMP properties themselves.
const TExifPropertyInfo* MirroredProperty(TTiffTagID ID)
{
    for (const TExifPropertyInfo& Property : ExifPropertyTable())
        if (Property.Tag == ID && !Property.Mirrors[0].Name.empty()) return &Property;
    return nullptr;
}

// The character-code prefixes of a user comment.
constexpr std::string_view UCID_Unicode{"UNICODE\0", 8};
// Both prefixes are built with an explicit length of 8 so that their padding NULs stay part of the
// view. Built from the literal alone, a view would end at the first NUL and never equal the 8
// bytes taken from a tag.
constexpr std::string_view UCID_ASCI{"ASCII\0\0\0", 8};

// The sub-second tag that goes with a date-time of the Exif IFD; 0 for none.
TTiffTagID SubSecsTagOf(TTiffTagID ID)
{
    // IFD0's date-time is absent here because its sub-second tag sits in the general section, and
    // DateTime and SetDateTime pass it by name. Any other tag gets 0.
    switch (ID) {
    case ttDateTimeOriginal: return ttSubsecTimeOriginal;
    case ttDateTimeDigitized: return ttSubsecTimeDigitized;
    default: return 0;
    }
}

// The offset tag (time zone) that goes with a date-time; 0 for none.
TTiffTagID OffsetTimeTagOf(TTiffTagID ID)
{
    // MirrorDateTime reads all three offsets from the Exif IFD, including ttOffsetTime for IFD0's
    // date-time. A 0 result goes on to GetStringValue as it stands.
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
    // Digit indexes without bounds checks. The size test before it is evaluated first by &&, which
    // keeps every index below 6. For example, "+05:30" passes, while "+0530" (five characters)
    // fails.
    const auto Digit = [Text](size_t I) { return Text[I] >= '0' && Text[I] <= '9'; };
    return Text == "Z" ||
           (Text.size() == 6 && (Text[0] == '+' || Text[0] == '-') && Digit(1) && Digit(2) && Text[3] == ':' && Digit(4) && Digit(5));
}

// The zone that ends an XMP date-time; empty for none.
std::string_view XMPDateZone(std::string_view Text)
{
    // Searched behind the date, whose "-" are no sign.
    const size_t Start = Text.size() > 11 ? Text.find_first_of("Z+-", 11) : std::string_view::npos;
    // The search starts at index 11, past "yyyy-mm-dd" and the 'T'. In "yyyy-mm-ddThh:nn:ss+02:00"
    // it finds '+' at 19 and returns "+02:00". Only the first of 'Z', '+' or '-' is tried: if the
    // rest is not a whole zone, no further candidate is looked for. Texts of 11 characters or
    // fewer have none.
    if (Start == std::string_view::npos || !IsZone(Text.substr(Start))) return {};
    return Text.substr(Start);
}

// The XMP form of a date-time: milliseconds only when there are any, then the zone.
std::string DateTimeMirrorText(TDateTimeTagValue Value, std::string_view Zone)
{
    // The empty result is what MirrorText receives for a missing value, the same empty text the
    // other setters pass when they clear a tag.
    if (Value.MissingOrInvalid()) return {};
    // A value with 250 ms ends in ":ss.250", and one with 0 ms ends at the seconds, so
    // whole-second times keep their shorter form.
    const std::string_view Format = MilliSecondOf(Value) != 0 ? "yyyy'-'mm'-'dd'T'hh':'nn':'ss'.'zzz" : "yyyy'-'mm'-'dd'T'hh':'nn':'ss";
    // The zone follows the seconds or milliseconds directly, for example "…:ss.250+02:00". An
    // empty zone leaves the text without one.
    return FormatDateTime(Format, Value) + std::string(Zone);
}

// A property of the packet, looked up without adding anything; none in a packet that cannot be
// read, which keeps its bytes for the next save.
TXMPProperty* FindXMPProperty(TXMPPacket& Packet, TXMPKnownNamespace SchemaKind, std::string_view Name)
{
    TXMPSchema* Schema;
    TXMPProperty* Property;
    // Only the schema lookup sits in the try. An unreadable packet thus turns into "none", and the
    // getter that asked falls back to its default instead of failing.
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
    // Number has the enumeration's own underlying type, so a one-byte enumeration stays one byte
    // wide here.
    const auto Number = static_cast<TUnderlying>(Value);
    // The -1 test is compiled only for signed underlying types. Unsigned ones have no -1 member to
    // map.
    if constexpr (std::is_signed_v<TUnderlying>)
        if (Number == -1) return 0xFFFF;
    // Casting through the unsigned type of the same width keeps a negative one-byte value within a
    // byte. For example, -2 in an int8_t enumeration becomes 254, not 65534.
    return static_cast<std::make_unsigned_t<TUnderlying>>(Number);
}

// The text after a user comment's 8-byte prefix, without trailing blanks and control characters.
// UTF-16 stands in the byte order of its TIFF structure unless a byte-order mark says otherwise.
std::string UserCommentText(const TExifTag& Tag, TEndianness FileOrder)
{
    // Bytes.substr(8) below throws std::out_of_range on data shorter than 8 bytes. Comments calls
    // this only for BYTE or UNDEFINED tags of more than 9 elements.
    const std::string_view Bytes(reinterpret_cast<const char*>(Tag.Data()), static_cast<size_t>(Tag.DataSize()));
    const std::string_view Prefix = Bytes.substr(0, 8);
    std::string_view Text = Bytes.substr(8);
    if (Prefix == UCID_Unicode) {
        TEndianness Order = FileOrder;
        // A leading FE FF selects big-endian and FF FE selects little-endian. The mark is dropped
        // so that it does not become a character of the text.
        if (Text.starts_with("\xFE\xFF") || Text.starts_with("\xFF\xFE")) {
            Order = Text[0] == '\xFE' ? BigEndian : SmallEndian;
            Text.remove_prefix(2);
        }
        std::u16string Units;
        // The loop reads whole 2-byte units only. With 5 bytes of text, two units are read and the
        // odd last byte is ignored.
        for (size_t I = 0; I + 1 < Text.size(); I += 2)
            Units.push_back(GetWord(reinterpret_cast<const uint8_t*>(Text.data()) + I, Order));
        while (!Units.empty() && Units.back() <= u' ') Units.pop_back();
        // Trailing units at or below the space (NUL padding, blanks, line ends) are already gone,
        // so the UTF-8 result ends at the last visible character.
        return UTF16ToUTF8(Units);
    }
    if (Prefix == UCID_ASCI) {
        // The same trimming as for UTF-16, done on bytes: every trailing byte at or below 0x20 is
        // cut before decoding.
        std::string_view Chars = Text;
        while (!Chars.empty() && static_cast<unsigned char>(Chars.back()) <= ' ') Chars.remove_suffix(1);
        return UTF8OrWin1252ToUTF8(Chars);
    }
    // Any other prefix yields an empty text, which Comments returns as no comment.
    return {};
}

}  // namespace

std::string TCustomExifData::UpToNul(std::string Text)
{
    // find gives npos when there is no NUL, and std::min then keeps the whole size. For example,
    // "abc\0def" becomes "abc" and "abc" stays "abc".
    Text.resize(std::min(Text.size(), Text.find('\0')));
    return Text;
}

// ---------------------------------------------------------------------------------------------
// Mirrors and enumerations

void TCustomExifData::MirrorText(TTiffTagID ID, std::string_view Text)
{
    // Tags without a mirrored row write nothing to XMP. Their setters call here all the same, so
    // this test is what keeps them tag-only.
    const TExifPropertyInfo* Property = MirroredProperty(ID);
    if (!Property) return;
    // Both mirrors get the same text, each with its own schema and kind. An empty text is passed
    // on too, and is how a cleared tag reaches XMP.
    for (const TExifPropertyMirror& Mirror : Property->Mirrors)
        if (!Mirror.Name.empty()) FXMPPacket.UpdateProperty(Mirror.Schema, Mirror.Name, Mirror.Kind, Text);
}

void TCustomExifData::MirrorDateTime(TTiffTagID ID, TDateTimeTagValue Value)
{
    // A missing or invalid value skips the zone lookup below and ends as an empty mirror text.
    const TExifPropertyInfo* Property = MirroredProperty(ID);
    if (!Property) return;
    // Only the first mirror is read back for an existing zone, although MirrorText writes both.
    const TExifPropertyMirror& Mirror = Property->Mirrors[0];
    std::string Zone;
    if (!Value.MissingOrInvalid()) {
        // The zone already in XMP wins. For example, with "…+02:00" in the packet and "-05:00" in
        // the offset tag, the new text keeps "+02:00". Only a simple property can hold such a
        // text.
        if (TXMPProperty* Old = FindXMPProperty(FXMPPacket, Mirror.Schema, Mirror.Name); Old && Old->Kind() == xpSimple)
            Zone = XMPDateZone(Old->ReadValue());
        // The offset tag is a fallback only. UpToNul drops its terminating NUL, without which
        // IsZone would reject the 7-byte text.
        if (const std::string Offset = UpToNul(GetSection(esDetails).GetStringValue(OffsetTimeTagOf(ID)));
            Zone.empty() && IsZone(Offset))
            Zone = Offset;
    }
    MirrorText(ID, DateTimeMirrorText(Value, Zone));
}

void TCustomExifData::UpdateIPTCMirrors(const std::function<void(TIPTCSection& Application)>& Update)
{
    // The embedded section is always updated. The linked one is updated only when it exists and is
    // a different object, so a linked pointer to the embedded section is not updated twice.
    Update(FEmbeddedIPTC.ApplicationSection());
    if (FLinkedIPTC && FLinkedIPTC != &FEmbeddedIPTC) Update(FLinkedIPTC->ApplicationSection());
}

void TCustomExifData::MirrorCaptureTimeIntoIPTC(TDateTimeTagValue Value)
{
    // The offset is read once, outside the lambda, because it is the same for every IPTC section
    // updated.
    const std::string Offset = UpToNul(GetSection(esDetails).GetStringValue(ttOffsetTimeOriginal));
    UpdateIPTCMirrors([&](TIPTCSection& Application) {
        const bool HasDate = Application.TagExists(IPTCDateCreated), HasTime = Application.TagExists(IPTCTimeCreated);
        // A missing value removes both data sets at once, even when only one of them existed.
        if (Value.MissingOrInvalid()) {
            if (HasDate || HasTime) Application.Remove({IPTCDateCreated, IPTCTimeCreated});
            return;
        }
        // Existing data sets are only rewritten, never added. A section with a time but no date
        // gets only its time updated.
        if (HasDate) Application.SetDateValue(IPTCDateCreated, Value);
        if (!HasTime) return;
        // The zone the time had, else the one of the capture time; IPTC writes it without ":".
        std::string Zone;
        // The zone of the old IPTC time wins over the offset tag, as the zone of XMP does in
        // MirrorDateTime.
        if (const auto Old = Application.GetTimeValue(IPTCTimeCreated); Old && Old->UtcOffsetMinutes) {
            const int Minutes = *Old->UtcOffsetMinutes;
            // The sign is picked from PlusOrMinus by Minutes >= 0, followed by hours and minutes
            // of the absolute value. For example, -330 minutes gives the sign of index 0, then
            // "05" and "30".
            Zone = Format("%s%.2d%.2d", PlusOrMinus[Minutes >= 0], std::abs(Minutes) / 60, std::abs(Minutes) % 60);
        } else if (Offset == "Z")
            Zone = "+0000";
        else if (IsZone(Offset))
            Zone = Offset.substr(0, 3) + Offset.substr(4);
        // The time is written as "hhnnss" plus the zone, for example "hhnnss+0530" from an offset
        // tag of "+05:30". With no zone known, the time ends at the seconds.
        Application.SetStringValue(IPTCTimeCreated, FormatDateTime("hhnnss", Value) + Zone);
    });
}

template <typename TEnum>
TEnum TCustomExifData::GetWordEnum(TExifSectionKind Kind, TTiffTagID ID, TEnum Missing, uint16_t Min, uint16_t Max)
{
    uint16_t Value;
    // Only element 0 is read. A missing tag, or one that cannot be read as a word, gives the
    // missing member.
    if (!GetSection(Kind).TryGetWordValue(ID, 0, Value)) return Missing;
    // The whole word is checked: 257 is no orientation, although its low byte is.
    if (FEnsureEnumsInRange && (Value < Min || Value > Max)) return Missing;
    return static_cast<TEnum>(Value);
}

template <typename TEnum>
TEnum TCustomExifData::GetDetailsByteEnum(TTiffTagID ID, TEnum Missing, uint8_t Max)
{
    uint8_t Value;
    // A one-byte enumeration has 0 as its low bound, so only Max is tested.
    if (!GetSection(esDetails).TryGetByteValue(ID, 0, Value)) return Missing;
    if (FEnsureEnumsInRange && Value > Max) return Missing;
    return static_cast<TEnum>(Value);
}

void TCustomExifData::SetDetailsWordEnum(TTiffTagID ID, uint16_t Value)
{
    WithinUpdate(*this, [&] {
        // 0xFFFF is the missing member as WordOf gives it. The tag is removed and the mirror
        // cleared, instead of storing 0xFFFF.
        if (Value == 0xFFFF)
            GetSection(esDetails).Remove(ID);
        else
            GetSection(esDetails).SetWordValue(ID, 0, Value);
    });
    // The mirror is written after the tag and in decimal. For example, a word of 2 becomes "2".
    MirrorText(ID, Value == 0xFFFF ? std::string() : IntToStr(Value));
}

void TCustomExifData::SetDetailsByteEnum(TTiffTagID ID, uint8_t Value)
{
    WithinUpdate(*this, [&] {
        // For byte enumerations the missing member is 0, so 0 removes the tag rather than storing
        // it.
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
    // The IPTC caption is only rewritten when it exists. The image description never adds one.
    if (ID == ttImageDescription)
        UpdateIPTCMirrors([Value](TIPTCSection& Application) {
            if (Application.TagExists(IPTCCaption)) Application.SetStringValue(IPTCCaption, Value);
        });
    // The Windows subject feeds the XMP description too: an empty description leaves it there.
    TExifTag* Subject;
    // The mirror is skipped only for an empty description while the Windows subject has elements
    // and XMP is not being removed. The subject then keeps feeding the XMP description.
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
    // The Windows string is stored by SetWindowsStringValue. The mirror gets the same UTF-8 text
    // the caller passed.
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
    // Element 0 of the tag is read, in the form the section's GetFractionValue gives.
    return GetSection(esDetails).GetFractionValue(ID, 0);
}

void TCustomExifData::SetDetailsFraction(TTiffTagID ID, TTiffLongWordFraction Value)
{
    WithinUpdate(*this, [&] { GetSection(esDetails).SetFractionValue(ID, 0, Value); });
    // AsString gives the mirror the fraction's own text form.
    MirrorText(ID, Value.AsString());
}

TTiffLongIntFraction TCustomExifData::GetDetailsSFraction(TTiffTagID ID)
{
    // A signed fraction is read through the unsigned accessor, and each half is cast back. A
    // stored numerator of 4294967295 becomes -1.
    const TTiffLongWordFraction Stored = GetSection(esDetails).GetFractionValue(ID, 0);
    return {static_cast<int32_t>(Stored.Numerator), static_cast<int32_t>(Stored.Denominator)};
}

void TCustomExifData::SetDetailsSFraction(TTiffTagID ID, TTiffLongIntFraction Value)
{
    // The signed setter stores the halves as signed values, so the getter above reads back what
    // was set.
    WithinUpdate(*this, [&] { GetSection(esDetails).SetSignedFractionValue(ID, 0, Value); });
    MirrorText(ID, Value.AsString());
}

TLongWordTagValue TCustomExifData::GetDetailsLongWord(TTiffTagID ID) { return GetSection(esDetails).GetLongWordValue(ID, 0); }

void TCustomExifData::SetExifImageSize(TTiffTagID ID, TLongWordTagValue Value)
{
    // Details is taken before WithinUpdate so the lambda and the checks share one reference.
    TExifSection& Details = GetSection(esDetails);
    WithinUpdate(*this, [&] {
        TExifTag* Tag;
        if (Value.MissingOrInvalid())
            Details.Remove(ID);
        else if (Value.Value() <= 0xFFFF && Details.Find(ID, Tag) && Tag->DataType() == tdWord && Tag->ElementCount() == 1)
            Details.SetWordValue(ID, 0, static_cast<uint16_t>(Value.Value()));
        else {
            // New tags, multi-element tags and other types are always written as one LONG.
            const uint32_t LongWord = Value.Value();
            Details.SetElements(ID, tdLongWord, 1, &LongWord);
        }
    });
    // Unsigned: a width beyond 2^31 is no negative number.
    MirrorText(ID, Value.MissingOrInvalid() ? std::string() : UIntToStr(Value.Value()));
}

TDateTimeTagValue TCustomExifData::GetDetailsDateTime(TTiffTagID ID)
{
    // For tags other than the two capture times, SubSecsTagOf gives 0, so only the main tag is
    // read.
    return GetSection(esDetails).GetDateTimeValue(ID, SubSecsTagOf(ID));
}

void TCustomExifData::SetDetailsDateTime(TTiffTagID ID, TDateTimeTagValue Value)
{
    // The sub-second tag is passed alongside, so the milliseconds of Value are stored with the
    // date-time.
    WithinUpdate(*this, [&] { GetSection(esDetails).SetDateTimeValue(ID, SubSecsTagOf(ID), Value); });
    MirrorDateTime(ID, Value);
    // The order is tag, XMP, then IPTC. Only the original capture time reaches the IPTC date and
    // time data sets.
    if (ID == ttDateTimeOriginal) MirrorCaptureTimeIntoIPTC(Value);
}

TTiffOrientation TCustomExifData::GetOrientation(TExifSectionKind Kind)
{
    // Orientation is valid from 0 to 8. Anything else is toUndefined while the range check is on.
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
    // Only the orientation in esGeneral is mirrored. Other sections change their tag only.
    if (Kind == esGeneral) MirrorText(ttOrientation, Value == toUndefined ? std::string() : IntToStr(WordOf(Value)));
}

// ---------------------------------------------------------------------------------------------
// IFD0

TDateTimeTagValue TCustomExifData::DateTime() { return GetSection(esGeneral).GetDateTimeValue(ttDateTime, ttSubsecTime); }

void TCustomExifData::SetDateTime(TDateTimeTagValue Value)
{
    // IFD0 uses ttSubsecTime for the milliseconds.
    WithinUpdate(*this, [&] { GetSection(esGeneral).SetDateTimeValue(ttDateTime, ttSubsecTime, Value); });
    // The offset for this mirror's zone comes from ttOffsetTime in the Exif IFD.
    MirrorDateTime(ttDateTime, Value);
}

void TCustomExifData::SetAllDateTimeValues(TDateTimeTagValue NewValue)
{
    // The three setters run inside one WithinUpdate call. Each one still writes its own XMP and,
    // for the original time, IPTC mirrors.
    WithinUpdate(*this, [&] {
        SetDateTime(NewValue);
        SetDateTimeOriginal(NewValue);
        SetDateTimeDigitized(NewValue);
    });
}

std::string TCustomExifData::Author()
{
    std::string Result = GetGeneralWinString(ttWindowsAuthor);
    // The Windows author wins. Artist is read only when the Windows author is empty or absent.
    return Result.empty() ? GetGeneralString(ttArtist) : Result;
}

void TCustomExifData::SetAuthor(std::string_view Value)
{
    // The mirror is written before the tags, through the ttWindowsAuthor row.
    MirrorText(ttWindowsAuthor, Value);
    TExifSection& General = GetSection(esGeneral);
    WithinUpdate(*this, [&] {
        TExifTag* Tag;
        // An empty author removes both tags.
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
    // Windows comments win over the user comment.
    std::string Result = GetGeneralWinString(ttWindowsComments);
    if (!Result.empty()) return Result;
    TExifTag* Tag;
    // The user comment must be BYTE or UNDEFINED with at least 10 elements: the 8-byte prefix plus
    // at least one UTF-16 unit. Anything else reads as no comment.
    if (!GetSection(esDetails).Find(ttUserComment, Tag) || (Tag->DataType() != tdByte && Tag->DataType() != tdUndefined) ||
        Tag->ElementCount() <= 9)
        return {};
    return UserCommentText(*Tag, FEndianness);
}

void TCustomExifData::SetComments(std::string_view Value)
{
    MirrorText(ttWindowsComments, Value);
    TExifSection& Details = GetSection(esDetails);
    WithinUpdate(*this, [&] {
        // An empty value removes both the Windows comments and the user comment.
        if (Value.empty()) {
            GetSection(esGeneral).Remove(ttWindowsComments);
            Details.Remove(ttUserComment);
            return;
        }
        GetSection(esGeneral).SetWindowsStringValue(ttWindowsComments, Value);
        TExifTag* Tag;
        // The user comment is only rewritten when it exists. Setting comments never adds one.
        if (!Details.Find(ttUserComment, Tag)) return;
        const std::u16string Units = UTF8ToUTF16(Value);
        // The new size is 8 bytes of prefix plus 2 per UTF-16 unit. For example, "Hi" needs 8 + 4
        // = 12 bytes.
        const int64_t NewSize = 8 + 2 * static_cast<int64_t>(Units.size());
        // When the new text would outgrow the tag's original bytes in a section that cannot be
        // extended, the user comment is emptied instead of being written.
        if (NewSize > Tag->OriginalDataSize() && !Details.IsExtendable()) {
            Tag->SetElementCount(0);
            return;
        }
        // The string starts as the 8-byte prefix, and resize fills the rest with zeros before the
        // units are written over them.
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
    // Keywords is split at each ';'.
    const std::string Text = Keywords();
    Dest.clear();
    // Each ';' ends one entry, and the text after the last one is the final entry. For example,
    // "a;;b" gives "a", "" and "b", and an empty text gives one empty entry.
    for (size_t Start = 0;;) {
        const size_t End = Text.find(';', Start);
        // At npos, End - Start is still larger than the remaining length, so substr takes the rest
        // of the text.
        Dest.push_back(Text.substr(Start, End - Start));
        if (End == std::string::npos) return;
        Start = End + 1;
    }
}

void TCustomExifData::SetKeywords(const TStrings& NewWords)
{
    std::string Text;
    for (size_t I = 0; I < NewWords.size(); ++I) {
        // A word that contains ';' reads back from GetKeywords as two words.
        if (I > 0) Text += ';';
        Text += NewWords[I];
    }
    // The explicit string_view picks the text overload rather than this list overload.
    SetKeywords(std::string_view(Text));
}

TWindowsStarRating TCustomExifData::UserRating()
{
    TExifSection& General = GetSection(esGeneral);
    TExifTag* Tag;
    // With the range check off, Max lets any stored word through.
    const uint16_t Max = FEnsureEnumsInRange ? static_cast<uint16_t>(urFiveStars) : UINT16_MAX;
    // The tag wins when present. XMP is consulted only for files without ttRating.
    if (General.Find(ttRating, Tag)) return static_cast<TWindowsStarRating>(General.GetWordValue(ttRating, 0, 0, 0, Max));
    // Looked up without adding anything: a read that added the schema or the property would
    // turn into an XMP rewrite at the next save.
    TXMPProperty* Rating = FindXMPProperty(FXMPPacket, xsXMPBasic, "Rating");
    int32_t Value;
    // Only a simple XMP Rating that parses as an integer counts. Anything else is urUndefined.
    if (!Rating || Rating->Kind() != xpSimple || !TryStrToInt(Rating->ReadValue(), Value)) return urUndefined;
    // Negative XMP values are rejected along with those above five stars while the check is on.
    if (FEnsureEnumsInRange && (Value < 0 || Value > Max)) return urUndefined;
    return static_cast<TWindowsStarRating>(Value);
}

void TCustomExifData::SetUserRating(TWindowsStarRating Value)
{
    // The enumeration's value indexes both XMP value tables.
    const auto Index = static_cast<size_t>(Value);
    WithinUpdate(*this, [&] {
        if (Value == urUndefined)
            GetSection(esGeneral).Remove(ttRating);
        else
            GetSection(esGeneral).SetWordValue(ttRating, 0, static_cast<uint16_t>(Index));
    });
    // A stored rating beyond five stars, read with the range check off, has no XMP form.
    if (Index >= MSPhotoValues.size()) return;
    // The Microsoft Photo and XMP basic ratings are both written from the same index, so they
    // always change together.
    FXMPPacket.UpdateProperty(xsMicrosoftPhoto, "Rating", MSPhotoValues[Index]);
    FXMPPacket.UpdateProperty(xsXMPBasic, "Rating", XMPBasicValues[Index]);
}

// ---------------------------------------------------------------------------------------------
// The Exif IFD

TExifColorSpace TCustomExifData::ColorSpace()
{
    uint16_t Value;
    if (!GetSection(esDetails).TryGetWordValue(ttColorSpace, 0, Value)) return csTagMissing;
    // Accepted values are 1, 2 and everything from 0xFFFD up. For example, 3 is csTagMissing with
    // the check on, while 0xFFFF passes.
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
    // The mirror text is the decimal word, for example "65535" for 0xFFFF.
    MirrorText(ttColorSpace, Value == csTagMissing ? std::string() : IntToStr(WordOf(Value)));
}















// White balance is valid as 0 or 1. Other words are ewTagMissing while the range check is on.
TExifWhiteBalanceMode TCustomExifData::WhiteBalance() { return GetWordEnum(esDetails, ttWhiteBalance, ewTagMissing, 0, 1); }

TWordTagValue TCustomExifData::FocalLengthIn35mmFilm()
{
    uint16_t Stored;
    // A stored non-zero value wins. A stored 0 is treated like a missing tag.
    if (GetSection(esDetails).TryGetWordValue(ttFocalLengthIn35mmFilm, 0, Stored) && Stored != 0) return Stored;
    // Otherwise the value is derived from the focal length. For example, 6.1 mm times a scale of
    // 5.6 is 34.16, which rounds to 34.
    const double Result = std::round(static_cast<double>(FocalLength().Quotient()) * FocalLength35mmScale());
    // The negated form also rejects a NaN result, so no value is given instead of a wrapped word.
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
    // The mirror carries the decimal value that was set, or an empty text when clearing.
    MirrorText(ttFocalLengthIn35mmFilm, Value.MissingOrInvalid() ? std::string() : IntToStr(Value.Value()));
}

TLongIntTagValue TCustomExifData::OffsetSchema() { return GetSection(esDetails).GetLongIntValue(ttOffsetSchema, 0); }

void TCustomExifData::SetOffsetSchema(TLongIntTagValue Value)
{
    WithinUpdate(*this, [&] {
        // Value() is taken before the missing check and is used only when the tag is written.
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
    // A zero denominator gives 0 rather than dividing by zero.
    if (Tv.Denominator == 0) return 0;
    // The speed is 1000 / 2^Tv milliseconds, with Tv as a floating quotient. For example, Tv = 7/1
    // gives 1000 / 128 = 7.8125 ms, and Tv = -1 gives 2000 ms.
    return 1000 / std::pow(2.0, static_cast<double>(Tv.Numerator) / Tv.Denominator);
}

TSmallPoint TCustomExifData::SubjectLocation()
{
    TExifTag* Tag;
    // WORD or SSHORT with at least two elements are accepted. Only the first two are read.
    if (!GetSection(esDetails).Find(ttSubjectLocation, Tag) || (Tag->DataType() != tdWord && Tag->DataType() != tdSmallInt) ||
        Tag->ElementCount() < 2)
        return InvalidSmallPoint;
    // Each word is reinterpreted as signed, so 65535 becomes -1.
    return {static_cast<int16_t>(Tag->ReadWord(0, 0)), static_cast<int16_t>(Tag->ReadWord(1, 0))};
}

void TCustomExifData::SetSubjectLocation(TSmallPoint Value)
{
    TExifSection& Details = GetSection(esDetails);
    // InvalidSmallPoint clears the tag and removes the XMP sequence.
    if (Value == InvalidSmallPoint) {
        WithinUpdate(*this, [&] { Details.Remove(ttSubjectLocation); });
        FXMPPacket.RemoveProperty(xsExif, "SubjectLocation");
        return;
    }
    WithinUpdate(*this, [&] {
        const uint16_t Words[] = {static_cast<uint16_t>(Value.X), static_cast<uint16_t>(Value.Y)};
        TExifTag* Tag;
        // An existing tag gets its data replaced by the two words as WORD. Otherwise the two
        // elements are added one by one.
        if (Details.Find(ttSubjectLocation, Tag))
            Tag->UpdateData(tdWord, 2, Words);
        else
            for (int I = 0; I < 2; ++I) Details.SetWordValue(ttSubjectLocation, I, Words[I]);
    });
    // The XMP form is a sequence of X then Y in decimal.
    FXMPPacket.UpdateSeqProperty(xsExif, "SubjectLocation", TStrings{IntToStr(Value.X), IntToStr(Value.Y)});
}

// ---------------------------------------------------------------------------------------------
// Interoperability IFD

std::string TCustomExifData::InteropTypeName() { return UpToNul(GetSection(esInterop).GetStringValue(ttInteropTypeName)); }

void TCustomExifData::SetInteropTypeName(std::string_view Value)
{
    // The interoperability name has no XMP mirror.
    WithinUpdate(*this, [&] { GetSection(esInterop).SetStringValue(ttInteropTypeName, Value); });
}

// ---------------------------------------------------------------------------------------------
// The accessors of the standard shapes, from the property table

#define TESSEL_EXIF_DEFINE_TEXT(Name, Getter, Setter)                     \
    std::string TCustomExifData::Name() { return Getter; }                 \
    void TCustomExifData::Set##Name(std::string_view Value) { Setter; }
// Each access kind names a macro that expands to one getter and one setter through the helpers
// above.
#define TESSEL_EXIF_DEFINE_GeneralString(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_TEXT(Name, GetGeneralString(Tag), SetGeneralString(Tag, Value))
#define TESSEL_EXIF_DEFINE_GeneralWinString(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_TEXT(Name, GetGeneralWinString(Tag), SetGeneralWinString(Tag, Value))
#define TESSEL_EXIF_DEFINE_DetailsString(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_TEXT(Name, GetDetailsString(Tag), SetDetailsString(Tag, Value))
#define TESSEL_EXIF_DEFINE_GPSString(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_TEXT(Name, GetGPSString(Tag), SetGPSString(Tag, Value))
#define TESSEL_EXIF_DEFINE_VALUE(Name, Type, Getter, Setter) \
    Type TCustomExifData::Name() { return Getter; }          \
    void TCustomExifData::Set##Name(Type Value) { Setter; }
// Fraction and date-time kinds reuse the same value shape with their own accessors.
#define TESSEL_EXIF_DEFINE_DetailsFraction(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_VALUE(Name, Type, GetDetailsFraction(Tag), SetDetailsFraction(Tag, Value))
#define TESSEL_EXIF_DEFINE_DetailsSFraction(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_VALUE(Name, Type, GetDetailsSFraction(Tag), SetDetailsSFraction(Tag, Value))
#define TESSEL_EXIF_DEFINE_DetailsDateTime(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_VALUE(Name, Type, GetDetailsDateTime(Tag), SetDetailsDateTime(Tag, Value))
#define TESSEL_EXIF_DEFINE_ExifImageSize(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_VALUE(Name, Type, GetDetailsLongWord(Tag), SetExifImageSize(Tag, Value))
#define TESSEL_EXIF_DEFINE_Orientation(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_VALUE(Name, Type, GetOrientation(Section), SetOrientation(Section, Value))
// The missing member is -1 and stored as 0xFFFF; valid values are 0..Extra.
#define TESSEL_EXIF_DEFINE_WordEnum(Name, Type, Section, Tag, Extra)                                       \
    TESSEL_EXIF_DEFINE_VALUE(Name, Type, GetWordEnum(Section, Tag, static_cast<Type>(-1), 0, Extra), \
                             SetDetailsWordEnum(Tag, WordOf(Value)))
// The missing member is 0; valid values are 0..Extra.
#define TESSEL_EXIF_DEFINE_ByteEnum(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_VALUE(Name, Type, GetDetailsByteEnum(Tag, Type{}, Extra), SetDetailsByteEnum(Tag, static_cast<uint8_t>(Value)))
#define TESSEL_EXIF_DEFINE_GPSFraction(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_VALUE(Name, Type, GetGPSFraction(Tag), SetGPSFraction(Tag, Value))
#define TESSEL_EXIF_DEFINE_GPSDirection(Name, Type, Section, Tag, Extra) \
    TESSEL_EXIF_DEFINE_VALUE(Name, Type, GetGPSDirection(Tag), SetGPSDirection(Tag, Value))
#define TESSEL_EXIF_DEFINE_GPSLetter(Name, Type, Section, Tag, Extra)                                   \
    TESSEL_EXIF_DEFINE_VALUE(Name, Type, GetGPSLetter<Type>(Tag, GPSLettersOf(Type{})), \
                             SetGPSLetter(Tag, GPSLettersOf(Type{}), Value))
// Objects are returned by reference to the container's member F##Name. The setter copies from the
// pointed-to object through Assign.
#define TESSEL_EXIF_DEFINE_Object(Name, Type, Section, Tag, Extra) \
    Type& TCustomExifData::Name() { return F##Name; }             \
    void TCustomExifData::Set##Name(const Type* Value) { F##Name.Assign(Value); }
// Own rows expand to nothing here.
#define TESSEL_EXIF_DEFINE_Own(Name, Type, Section, Tag, Extra)

// The property table header is included three times, for accessors, data and rewriting. Every
// definition of TESSEL_EXIF_PROPERTY must therefore take the columns in the same order.
#define TESSEL_EXIF_PROPERTY(Name, Type, Section, Tag, Access, Extra, ...) \
    TESSEL_EXIF_DEFINE_##Access(Name, Type, Section, Tag, Extra)
#include "Tessel.Exif.PropertyTable.h"
#undef TESSEL_EXIF_PROPERTY

// ---------------------------------------------------------------------------------------------
// The table as data

#define TESSEL_EXIF_MIRROR(...) {__VA_ARGS__}
// Each mirror column is a parenthesised list, so TESSEL_EXIF_MIRROR placed before it turns (a, b,
// c) into {a, b, c}. The rewrite and list format columns are dropped here.
#define TESSEL_EXIF_PROPERTY(Name, Type, Section, Tag, Access, Extra, Mirror1, Mirror2, Rewrite, ListOrder, ListCaption, \
                             ListFormat)                                                                              \
    {#Name, Section, Tag, {{TESSEL_EXIF_MIRROR Mirror1, TESSEL_EXIF_MIRROR Mirror2}}, ListOrder, ListCaption},

namespace {
// The rows follow the header's order, which is the order MirroredProperty scans.
constexpr TExifPropertyInfo PropertyTable[] = {
#include "Tessel.Exif.PropertyTable.h"
};
}  // namespace

#undef TESSEL_EXIF_PROPERTY
#undef TESSEL_EXIF_MIRROR

// The span views a static array, so it stays valid for the program's lifetime.
std::span<const TExifPropertyInfo> ExifPropertyTable() { return PropertyTable; }

// ---------------------------------------------------------------------------------------------
// Rewriting

// Value: what is read is set. Object: the container's own composite is assigned to itself.
// StoredWord: the tag as it is. OwnObject: the setter leaves the container's own object alone;
// rewritten, the list is all words and its mirror up to date. MirrorOnly: the GPS stamps are
// written as their mirror only.
#define TESSEL_EXIF_REWRITE_Value(Name, Section, Tag) Set##Name(Name());
#define TESSEL_EXIF_REWRITE_Object(Name, Section, Tag) Set##Name(&Name());
#define TESSEL_EXIF_REWRITE_None(Name, Section, Tag)
// The raw stored word is passed on, so the setter writes back exactly what is there, even outside
// the enumeration's range.
#define TESSEL_EXIF_REWRITE_StoredWord(Name, Section, Tag) Set##Name(GetSection(Section).GetWordValue(Tag, 0));
#define TESSEL_EXIF_REWRITE_OwnObject(Name, Section, Tag) F##Name.Assign(&F##Name);
// Every MirrorOnly row writes the same XMP property name, "GPSTimeStamp".
#define TESSEL_EXIF_REWRITE_MirrorOnly(Name, Section, Tag) FXMPPacket.UpdateDateTimeProperty(xsExif, "GPSTimeStamp", Name(), false);

void TCustomExifData::Rewrite()
{
    // Each row runs its rewrite in table order inside one WithinUpdate. A Value row sets what its
    // getter reads, which writes its tag and mirrors again.
    WithinUpdate(*this, [&] {
#define TESSEL_EXIF_PROPERTY(Name, Type, Section, Tag, Access, Extra, Mirror1, Mirror2, Rewrite, ...) \
    TESSEL_EXIF_REWRITE_##Rewrite(Name, Section, Tag)
#include "Tessel.Exif.PropertyTable.h"
#undef TESSEL_EXIF_PROPERTY
    });
}

}  // namespace Tessel::Exif
