// The GPS IFD as typed properties of the EXIF container: the coordinates, the letter
// enumerations, altitude, differential and the UTC date and time.
#include "Tessel.Exif.h"

#include <algorithm>
#include <cmath>

#include "rtl/DateUtils.h"

namespace Tessel::Exif {

namespace {

struct TGPSTagXMPName {
    TTiffTagID ID;
    std::string_view Name;
};

// Pairs each GPS tag with its XMP property name in the exif schema. A tag missing from this table
// has no XMP mirror, and GetGPSTagXMPName returns empty for it.
constexpr TGPSTagXMPName GPSTagXMPNames[] = {
    {ttGPSVersionID, "GPSVersionID"},
    {ttGPSLatitude, "GPSLatitude"},
    {ttGPSLongitude, "GPSLongitude"},
    {ttGPSAltitudeRef, "GPSAltitudeRef"},
    {ttGPSAltitude, "GPSAltitude"},
    {ttGPSTimeStamp, "GPSTimeStamp"},
    {ttGPSSatellites, "GPSSatellites"},
    {ttGPSStatus, "GPSStatus"},
    {ttGPSMeasureMode, "GPSMeasureMode"},
    {ttGPSDOP, "GPSDOP"},
    {ttGPSSpeedRef, "GPSSpeedRef"},
    {ttGPSSpeed, "GPSSpeed"},
    {ttGPSTrackRef, "GPSTrackRef"},
    {ttGPSTrack, "GPSTrack"},
    {ttGPSImgDirectionRef, "GPSImgDirectionRef"},
    {ttGPSImgDirection, "GPSImgDirection"},
    {ttGPSMapDatum, "GPSMapDatum"},
    {ttGPSDestLatitude, "GPSDestLatitude"},
    {ttGPSDestLongitude, "GPSDestLongitude"},
    {ttGPSDestBearingRef, "GPSDestBearingRef"},
    {ttGPSDestBearing, "GPSDestBearing"},
    {ttGPSDestDistanceRef, "GPSDestDistanceRef"},
    {ttGPSDestDistance, "GPSDestDistance"},
    {ttGPSDifferential, "GPSDifferential"},
};

// The single XMP property that carries GPS date and time together, so it is removed or rewritten
// whenever the EXIF parts change.
constexpr std::string_view XMPTimeStamp = "GPSTimeStamp";

// ASCII-only upper-casing that does not depend on the locale.
char UpperLetter(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }

// A NUL letter yields an empty string, which callers use to remove a tag.
std::string LetterText(char Letter) { return Letter ? std::string(1, Letter) : std::string(); }

// An XMP GPSCoordinate: "DDD,MM,SSk" when degrees, minutes and seconds are whole numbers, else
// "DDD,MM.mmk" with whole degrees and the rest in decimal minutes; "." in every locale, never an
// exponent. "" without degrees or minutes.
std::string XMPCoordinate(TTiffLongWordFraction Degrees, TTiffLongWordFraction Minutes, TTiffLongWordFraction Seconds,
                          char Letter)
{
    if (Degrees.MissingOrInvalid() || Minutes.MissingOrInvalid()) return {};
    const auto Whole = [](TTiffLongWordFraction F) { return F.Numerator % F.Denominator == 0; };
    // For example, 52/1, 30/1 and 15/1 with 'N' give "52,30,15N".
    if (!Seconds.MissingOrInvalid() && Whole(Degrees) && Whole(Minutes) && Whole(Seconds))
        return Format("%u,%u,%u", Degrees.Numerator / Degrees.Denominator, Minutes.Numerator / Minutes.Denominator,
                      Seconds.Numerator / Seconds.Denominator) +
               LetterText(Letter);
    // For example, degrees 105/2, minutes 10/1 and seconds 30/1 give 52 whole degrees and 0.5*60 +
    // 10 + 30/60 = 40.5 minutes, written as "52,40.5".
    const long double WholeDegrees = std::floor(Degrees.Quotient());
    const long double DecimalMinutes = (Degrees.Quotient() - WholeDegrees) * 60 + Minutes.Quotient() + Seconds.Quotient() / 60;
    // Eight places keep a millimetre; the zeros after the last digit that counts go.
    std::string Text = FormatFS(TFormatSettings::English(), "%.8f", static_cast<double>(DecimalMinutes));
    while (Text.back() == '0' && Text[Text.size() - 2] != '.') Text.pop_back();
    return UIntToStr(static_cast<uint64_t>(WholeDegrees)) + "," + Text + LetterText(Letter);
}

}  // namespace

std::string_view GetGPSTagXMPName(TTiffTagID ID)
{
    // A linear search of the table; a tag that is not in it gives an empty view.
    const auto It = std::ranges::find(GPSTagXMPNames, ID, &TGPSTagXMPName::ID);
    return It == std::end(GPSTagXMPNames) ? std::string_view() : It->Name;
}

bool FindGPSTagXMPName(TTiffTagID ID, std::string& Name)
{
    const std::string_view Found = GetGPSTagXMPName(ID);
    if (Found.empty()) return false;
    Name = Found;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Coordinates

TGPSCoordinate::TGPSCoordinate(TCustomExifData& AOwner, TTiffTagID ATagID)
    : FOwner(&AOwner), FRefTagID(static_cast<TTiffTagID>(ATagID - 1)), FTagID(ATagID), FXMPName(GetGPSTagXMPName(ATagID))
{
}

// Index selects degrees, minutes or seconds among the tag's elements.
TTiffLongWordFraction TGPSCoordinate::GetValue(int Index) const
{
    return FOwner->GetSection(esGPS).GetFractionValue(FTagID, Index);
}

// The reference tag's ID is the coordinate tag's ID minus one. Its ASCII value must hold at least
// a letter and its terminator, otherwise 0 means no direction.
char TGPSCoordinate::DirectionChar() const
{
    TExifTag* Tag;
    if (!FOwner->GetSection(esGPS).Find(FRefTagID, Tag) || Tag->DataType() != tdAscii || Tag->ElementCount() < 2) return 0;
    return UpperLetter(static_cast<char>(Tag->Data()[0]));
}

// The XMP coordinate text contains the letter, so setting the letter rebuilds that text from the
// current numbers. A letter of 0 removes both the reference tag and the XMP property.
void TGPSCoordinate::SetDirectionChar(char Value)
{
    TExifSection& GPS = FOwner->GetSection(esGPS);
    if (Value == 0) {
        WithinUpdate(*FOwner, [&] { GPS.Remove(FRefTagID); });
        FOwner->XMPPacket().RemoveProperty(xsExif, FXMPName);
        return;
    }
    Value = UpperLetter(Value);
    WithinUpdate(*FOwner, [&] { GPS.SetStringValue(FRefTagID, LetterText(Value)); });
    // When degrees or minutes are missing, the XMP property is left as it was rather than written
    // empty.
    const std::string Text = XMPCoordinate(Degrees(), Minutes(), Seconds(), Value);
    if (!Text.empty()) FOwner->XMPPacket().UpdateProperty(xsExif, FXMPName, Text);
}

std::string TGPSCoordinate::AsString() const
{
    const TTiffLongWordFraction D = Degrees(), M = Minutes(), S = Seconds();
    if (D.MissingOrInvalid() || M.MissingOrInvalid()) return {};
    const std::string Letter = LetterText(DirectionChar());
    if (!S.MissingOrInvalid()) return Format("%s,%s,%s%s", D.AsString(), M.AsString(), S.AsString(), Letter);
    // Without seconds, minutes are printed as their decimal quotient through %g.
    return Format("%s,%g%s", D.AsString(), M.Quotient(), Letter);
}

bool TGPSCoordinate::MissingOrInvalid() const
{
    // A coordinate without a direction letter counts as invalid even when its numbers are present.
    return Degrees().MissingOrInvalid() || Minutes().MissingOrInvalid() || DirectionChar() == 0;
}

void TGPSCoordinate::AssignCoordinate(TTiffLongWordFraction Degrees, TTiffLongWordFraction Minutes,
                                      TTiffLongWordFraction Seconds, char Direction)
{
    const TTiffLongWordFraction Values[] = {Degrees, Minutes, Seconds};
    WithinUpdate(*FOwner, [&] {
        // Two elements are stored when seconds are missing. The tag is written before
        // SetDirectionChar so that the XMP text it builds sees the new numbers, and both steps run
        // in one update.
        FOwner->GetSection(esGPS).SetElements(FTagID, tdLongWordFraction, Seconds.MissingOrInvalid() ? 2 : 3, Values);
        SetDirectionChar(Direction);
    });
}

// Copies another coordinate, possibly from another container, as raw tag data. A null source, or
// one without a tag, removes both tags here as well as the XMP property.
void TGPSCoordinate::AssignCoordinate(const TGPSCoordinate* Source)
{
    TExifSection& GPS = FOwner->GetSection(esGPS);
    TExifTag* SourceTag = nullptr;
    if (Source) Source->FOwner->GetSection(esGPS).Find(Source->FTagID, SourceTag);
    if (!SourceTag) {
        WithinUpdate(*FOwner, [&] { GPS.Remove({FTagID, FRefTagID}); });
        FOwner->XMPPacket().RemoveProperty(xsExif, FXMPName);
        return;
    }
    const char Letter = Source->DirectionChar();
    WithinUpdate(*FOwner, [&] {
        // Copying onto itself is skipped, but the letter is still set again, which rebuilds the
        // XMP mirror.
        if (Source != this) GPS.SetElements(FTagID, SourceTag->DataType(), SourceTag->ElementCount(), SourceTag->Data());
        SetDirectionChar(Letter);
    });
}

// ---------------------------------------------------------------------------------------------
// The accessor family of the GPS IFD

TTiffLongWordFraction TCustomExifData::GetGPSFraction(TTiffTagID ID) { return GetSection(esGPS).GetFractionValue(ID, 0); }

// Each setter in this family changes the GPS section inside an update and then updates the XMP
// mirror, when the tag has one.
void TCustomExifData::SetGPSFraction(TTiffTagID ID, TTiffLongWordFraction Value)
{
    WithinUpdate(*this, [&] { GetSection(esGPS).SetFractionValue(ID, 0, Value); });
    if (const std::string_view Name = GetGPSTagXMPName(ID); !Name.empty()) FXMPPacket.UpdateProperty(xsExif, Name, Value.AsString());
}

// UpToNul cuts the ASCII value at its terminator.
std::string TCustomExifData::GetGPSString(TTiffTagID ID) { return UpToNul(GetSection(esGPS).GetStringValue(ID)); }

void TCustomExifData::SetGPSString(TTiffTagID ID, std::string_view Value)
{
    WithinUpdate(*this, [&] { GetSection(esGPS).SetStringValue(ID, Value); });
    if (const std::string_view Name = GetGPSTagXMPName(ID); !Name.empty()) FXMPPacket.UpdateProperty(xsExif, Name, Value);
}

// Returns the position in Letters of the value's upper-cased first character. The search starts at
// 1, so 0 is the answer for a missing, empty or unmatched value.
size_t TCustomExifData::GPSLetterIndex(TTiffTagID ID, const char* Letters, size_t Count)
{
    std::string Text;
    if (!GetSection(esGPS).TryGetStringValue(ID, Text) || Text.empty()) return 0;
    const char Letter = UpperLetter(Text[0]);
    for (size_t I = 1; I < Count; ++I)
        if (Letters[I] == Letter) return I;
    return 0;
}

void TCustomExifData::SetGPSLetter(TTiffTagID ID, char Letter) { SetGPSString(ID, LetterText(Letter)); }

TGPSDirectionRef TCustomExifData::GetGPSDirection(TTiffTagID RefID)
{
    return GetGPSLetter<TGPSDirectionRef>(RefID, GPSDirectionRefChars);
}

void TCustomExifData::SetGPSDirection(TTiffTagID RefID, TGPSDirectionRef Value)
{
    SetGPSLetter(RefID, GPSDirectionRefChars, Value);
}

TTiffLongWordFraction TCustomExifData::GetGPSTimeStamp(int Index)
{
    return GetSection(esGPS).GetFractionValue(ttGPSTimeStamp, Index);
}

void TCustomExifData::SetGPSTimeStamp(int Index, TTiffLongWordFraction Value)
{
    // Alone is decided before the update. Outside any update, changing one part drops the combined
    // XMP time stamp, which one part cannot express. Inside an update, such as SetGPSDateTimeUTC,
    // the caller rewrites that property afterwards.
    const bool Alone = !Updating();
    WithinUpdate(*this, [&] { GetSection(esGPS).SetFractionValue(ttGPSTimeStamp, Index, Value); });
    if (Alone) FXMPPacket.RemoveProperty(xsExif, XMPTimeStamp);
}

// ---------------------------------------------------------------------------------------------
// Properties with rules of their own

TGPSAltitudeRef TCustomExifData::GPSAltitudeRef()
{
    uint8_t Byte;
    if (!GetSection(esGPS).TryGetByteValue(ttGPSAltitudeRef, 0, Byte)) return alTagMissing;
    if (FEnsureEnumsInRange && Byte > 1) return alTagMissing;
    // The enum value is the stored byte plus one; for example, byte 1 reads as enum value 2. With
    // FEnsureEnumsInRange, bytes above 1 read as missing.
    return static_cast<TGPSAltitudeRef>(static_cast<uint8_t>(Byte + 1));
}

void TCustomExifData::SetGPSAltitudeRef(TGPSAltitudeRef Value)
{
    // For alTagMissing the byte is never stored, because the tag is removed instead.
    const auto Byte = static_cast<uint8_t>(static_cast<uint8_t>(Value) - 1);
    WithinUpdate(*this, [&] {
        if (Value == alTagMissing)
            GetSection(esGPS).Remove(ttGPSAltitudeRef);
        else
            GetSection(esGPS).SetElements(ttGPSAltitudeRef, tdByte, 1, &Byte);
    });
    FXMPPacket.UpdateProperty(xsExif, "GPSAltitudeRef", Value == alTagMissing ? std::string() : UIntToStr(Byte));
}

TGPSDifferential TCustomExifData::GPSDifferential()
{
    uint16_t Word;
    if (!GetSection(esGPS).TryGetWordValue(ttGPSDifferential, 0, Word)) return dfTagMissing;
    if (FEnsureEnumsInRange && Word > 1) return dfTagMissing;
    // Unlike the altitude reference, the stored word is the enum value itself.
    return static_cast<TGPSDifferential>(Word);
}

void TCustomExifData::SetGPSDifferential(TGPSDifferential Value)
{
    const auto Word = static_cast<uint16_t>(static_cast<uint8_t>(Value));
    WithinUpdate(*this, [&] {
        if (Value == dfTagMissing)
            GetSection(esGPS).Remove(ttGPSDifferential);
        else
            GetSection(esGPS).SetElements(ttGPSDifferential, tdWord, 1, &Word);
    });
    FXMPPacket.UpdateProperty(xsExif, "GPSDifferential", Value == dfTagMissing ? std::string() : UIntToStr(Word));
}

TDateTimeTagValue TCustomExifData::GPSDateTimeUTC()
{
    // "yyyy:mm:dd"; the separators are not looked at.
    TDateTime Date = 0;
    const std::string Stamp = GPSDateStamp();
    int32_t Year, Month, Day;
    // Reads characters 0-3, 5-6 and 8-9 of "yyyy:mm:dd". Any unparsable or impossible date leaves
    // Date at 0, which means no date.
    if (Stamp.size() != 10 || !TryStrToInt(Stamp.substr(0, 4), Year) || !TryStrToInt(Stamp.substr(5, 2), Month) ||
        !TryStrToInt(Stamp.substr(8, 2), Day) || !TryEncodeDate(Year, Month, Day, Date))
        Date = 0;

    int Parts[3];
    bool HasTime = true;
    for (int I = 0; I < 3 && HasTime; ++I) {
        const TTiffLongWordFraction Part = GetGPSTimeStamp(I);
        // Anything from 60 on is no part of a time; the bound keeps the cast defined.
        HasTime = !Part.MissingOrInvalid() && Part.Quotient() < 100;
        // Each part is truncated to a whole number, so 61/2 seconds counts as 30.
        if (HasTime) Parts[I] = static_cast<int>(Part.Quotient());
    }
    TDateTime Time = 0;
    // Without a usable time, a valid date is returned alone; otherwise the value is missing.
    if (!HasTime || !TryEncodeTime(Parts[0], Parts[1], Parts[2], 0, Time)) return Date != 0 ? TDateTimeTagValue(Date) : TDateTimeTagValue();

    // When there is a time but no GPS date, the day comes from DateTime, falling back to
    // DateTimeOriginal. Only the whole day of that value is used.
    if (Date == 0) {
        TDateTimeTagValue Taken = DateTime();
        if (Taken.MissingOrInvalid()) Taken = DateTimeOriginal();
        if (Taken.MissingOrInvalid()) return {};
        Date = std::trunc(Taken.Value());
    }
    // A TDateTime before its epoch counts its time fraction away from zero, so the time is
    // subtracted from a negative date.
    return Date < 0 ? Date - Time : Date + Time;
}

void TCustomExifData::SetGPSDateTimeUTC(TDateTimeTagValue Value)
{
    // All parts are set inside one update, so SetGPSTimeStamp's removal of the XMP time stamp for
    // each part does not run. The full value is then written once at the end.
    WithinUpdate(*this, [&] {
        if (Value.MissingOrInvalid()) {
            GetSection(esGPS).Remove({ttGPSDateStamp, ttGPSTimeStamp});
            FXMPPacket.RemoveProperty(xsExif, XMPTimeStamp);
            return;
        }
        int Year, Month, Day, Hour, Min, Sec, MSec;
        DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
        SetGPSDateStamp(Format("%.4d:%.2d:%.2d", Year, Month, Day));
        // Milliseconds are dropped, since each part is stored as a whole number over 1.
        SetGPSTimeStampHour({static_cast<uint32_t>(Hour), 1});
        SetGPSTimeStampMinute({static_cast<uint32_t>(Min), 1});
        SetGPSTimeStampSecond({static_cast<uint32_t>(Sec), 1});
        FXMPPacket.UpdateDateTimeProperty(xsExif, XMPTimeStamp, Value, false);
    });
}

}  // namespace Tessel::Exif
