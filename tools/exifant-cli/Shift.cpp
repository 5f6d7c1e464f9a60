#include "Shift.h"

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "Batch.h"
#include "Tessel.Exif.h"
#include "rtl/DateUtils.h"

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

constexpr int64_t SecondsPerDay = 24 * 60 * 60;

// Days since 1970-01-01 of a day of the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t Year, int Month, int Day)
{
    Year -= Month <= 2;
    const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
    const int64_t YearOfEra = Year - Era * 400;
    const int64_t DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146097 + DayOfEra - 719468;
}

void CivilFromDays(int64_t Days, int64_t& Year, int& Month, int& Day)
{
    Days += 719468;
    const int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
    const int64_t DayOfEra = Days - Era * 146097;
    const int64_t YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    const int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    const int64_t MonthIndex = (5 * DayOfYear + 2) / 153;
    Day = static_cast<int>(DayOfYear - (153 * MonthIndex + 2) / 5 + 1);
    Month = static_cast<int>(MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9);
    Year = YearOfEra + Era * 400 + (Month <= 2);
}

// A calendar date and time of day to the second.
struct TCivilTime {
    int64_t Year = 0;
    int Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;

    // Moved by Seconds; false when the result leaves the years 1 to 9999.
    bool Shift(int64_t Seconds)
    {
        const int64_t Total = DaysFromCivil(Year, Month, Day) * SecondsPerDay + Hour * 3600 + Minute * 60 + Second + Seconds;
        int64_t Days = Total / SecondsPerDay;
        int64_t OfDay = Total % SecondsPerDay;
        if (OfDay < 0) {
            OfDay += SecondsPerDay;
            --Days;
        }
        CivilFromDays(Days, Year, Month, Day);
        Hour = static_cast<int>(OfDay / 3600);
        Minute = static_cast<int>(OfDay / 60 % 60);
        Second = static_cast<int>(OfDay % 60);
        return Year >= 1 && Year <= 9999;
    }
};

// Digits at Pos, exactly Count of them (any number, at least one, for Count 0).
bool TakeNumber(std::string_view Text, size_t& Pos, size_t Count, int64_t& Value)
{
    const size_t Start = Pos;
    Value = 0;
    while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9' && (Count == 0 || Pos - Start < Count) && Pos - Start < 12)
        Value = Value * 10 + (Text[Pos++] - '0');
    return Count == 0 ? Pos > Start && (Pos == Text.size() || Text[Pos] < '0' || Text[Pos] > '9') : Pos - Start == Count;
}

bool Take(std::string_view Text, size_t& Pos, char C)
{
    if (Pos >= Text.size() || Text[Pos] != C) return false;
    ++Pos;
    return true;
}

struct TXMPName {
    TXMPKnownNamespace Schema;
    std::string_view Name;
};

// One of the date-times that move together: its EXIF property, its XMP mirror (which the
// property's setter writes) and the XMP property that stands for the same time.
struct TDateTimeField {
    std::string_view Name;
    TTiffTagID SubSecsID;
    std::array<TXMPName, 2> XMP;
    TDateTimeTagValue (TExifData::*Get)();
    void (TExifData::*Set)(TDateTimeTagValue);
};

const std::array<TDateTimeField, 3> DateTimeFields = {{
    {"DateTime", ttSubsecTime, {{{xsTIFF, "DateTime"}, {xsXMPBasic, "ModifyDate"}}}, &TExifData::DateTime,
     &TExifData::SetDateTime},
    {"DateTimeOriginal", ttSubsecTimeOriginal, {{{xsExif, "DateTimeOriginal"}, {xsPhotoshop, "DateCreated"}}},
     &TExifData::DateTimeOriginal, &TExifData::SetDateTimeOriginal},
    {"DateTimeDigitized", ttSubsecTimeDigitized, {{{xsExif, "DateTimeDigitized"}, {xsXMPBasic, "CreateDate"}}},
     &TExifData::DateTimeDigitized, &TExifData::SetDateTimeDigitized},
}};

// The text of a simple XMP property; none when the packet lacks it, or cannot be read at all:
// such a packet is kept as found, as set keeps it, and the EXIF dates move all the same.
std::optional<std::string> XMPText(TXMPPacket& Packet, TXMPKnownNamespace Schema, std::string_view Name)
{
    TXMPSchema* FoundSchema;
    TXMPProperty* Property;
    try {
        if (!Packet.FindSchema(Schema, FoundSchema)) return std::nullopt;
    } catch (const EInvalidXMPPacket&) {
        return std::nullopt;
    }
    if (!FoundSchema->FindProperty(Name, Property) || Property->Kind() != xpSimple) return std::nullopt;
    return Property->ReadValue();
}

// The date-time moved by Seconds, to the millisecond as it was.
TDateTimeTagValue ShiftedDateTime(TDateTimeTagValue Value, int64_t Seconds, std::string_view Name)
{
    int Year, Month, Day, Hour, Minute, Second, MSec;
    DecodeDateTime(Value, Year, Month, Day, Hour, Minute, Second, MSec);
    TCivilTime Time{Year, Month, Day, Hour, Minute, Second};
    TDateTime Result;
    if (!Time.Shift(Seconds) || !TryEncodeDateTime(static_cast<int>(Time.Year), Time.Month, Time.Day, Time.Hour, Time.Minute,
                                                   Time.Second, MSec, Result))
        throw std::runtime_error("the shifted " + std::string(Name) + " lies outside the years 1 to 9999");
    return Result;
}

// The EXIF form of a date-time with the file's sub-second text, as the file holds it.
std::string ExifText(TDateTimeTagValue Value, const std::optional<std::string>& SubSecs)
{
    return DateTimeToExifString(Value) + (SubSecs && !SubSecs->empty() ? "." + *SubSecs : "");
}

// An XMP date that moves; New is none for a text that is no date, which stays as it is.
struct TXMPShift {
    TXMPName Property;
    std::string Old;
    std::optional<std::string> New;
};

// What changes in one file.
struct TFieldShift {
    const TDateTimeField* Field = nullptr;
    TDateTimeTagValue Old, New;          // missing when the EXIF tag is
    std::optional<std::string> SubSecs;  // the sub-second text, kept as it is
    std::vector<TXMPShift> XMP;          // the properties the packet has
};

std::unique_ptr<TGraphicReplacement> ShiftFile(const std::string& FileName, int64_t Seconds, bool DryRun)
{
    auto Exif = std::make_unique<TExifData>();
    Exif->SetEnforceASCII(false);
    // The IPTC date and time created follow the capture time; saved with the EXIF data.
    TIPTCData IPTC;
    Exif->SetLinkedIPTC(&IPTC);
    // A dry run changes nothing and needs no more than reading.
    auto Stream = DryRun ? OpenForReading(FileName) : rtl::OpenForSaving(FileName);
    ReadChecked(*Stream, [&] {
        if (!Exif->LoadFromGraphic(*Stream)) throw EUnsupportedGraphicFormat();
        Stream->SetPosition(0);
        IPTC.LoadFromGraphic(*Stream);
    });
    std::vector<TFieldShift> Shifts;
    for (const TDateTimeField& Field : DateTimeFields) {
        TFieldShift Shift;
        Shift.Field = &Field;
        Shift.Old = ((*Exif).*Field.Get)();
        if (!Shift.Old.MissingOrInvalid()) {
            Shift.New = ShiftedDateTime(Shift.Old, Seconds, Field.Name);
            TExifTag* Tag;
            if (Exif->Sections(esDetails).Find(Field.SubSecsID, Tag) && Tag->DataType() == tdAscii)
                Shift.SubSecs = Tag->GetAsString();
        }
        for (const TXMPName& Property : Field.XMP)
            if (auto Old = XMPText(Exif->XMPPacket(), Property.Schema, Property.Name))
                Shift.XMP.push_back({Property, *Old, ShiftXMPDate(*Old, Seconds)});
        if (!Shift.Old.MissingOrInvalid() || !Shift.XMP.empty()) Shifts.push_back(std::move(Shift));
    }
    if (Shifts.empty()) {
        ReportFileError(FileName, "no date and time to shift");
        return nullptr;
    }
    if (DryRun) {
        std::string Text;
        for (const TFieldShift& S : Shifts) {
            if (!S.Old.MissingOrInvalid())
                Text += FileName + ": " + std::string(S.Field->Name) + " " + ExifText(S.Old, S.SubSecs) + " -> " +
                        ExifText(S.New, S.SubSecs) + "\n";
            for (const TXMPShift& X : S.XMP)
                Text += FileName + ": XMP " + TKnownXMPNamespaces::GetPreferredPrefix(X.Property.Schema) + ":" +
                        std::string(X.Property.Name) + " " + X.Old + " -> " + (X.New ? *X.New : "(kept, not a date)") + "\n";
        }
        WriteFileOutput(Text);
        return nullptr;
    }
    if (Seconds == 0) return nullptr;
    WithinUpdate(*Exif, [&] {
        for (const TFieldShift& S : Shifts) {
            if (!S.Old.MissingOrInvalid()) {
                ((*Exif).*S.Field->Set)(S.New);
                // The setter writes milliseconds; the file's own digits stay, as the shift is in
                // whole seconds.
                TExifTag* Tag;
                if (S.SubSecs && Exif->Sections(esDetails).Find(S.Field->SubSecsID, Tag)) Tag->SetAsString(*S.SubSecs);
            }
            // The XMP dates keep their own form and zone; one that is not a date stays as it was,
            // also where the setter wrote the mirror.
            for (const TXMPShift& X : S.XMP) Exif->XMPPacket().UpdateProperty(X.Property.Schema, X.Property.Name, X.New.value_or(X.Old));
        }
        Exif->SetModified(true);
    });
    TExifData* Data = Exif.get();
    auto Replacement = std::make_unique<TGraphicReplacement>(
        std::move(Stream), [Data](TStream& S, TGraphicSaveMethod& Method) { Data->GetGraphicSaveMethod(S, Method); });
    return Replacement;
}

}  // namespace

std::optional<int64_t> ParseTimeShift(std::string_view Text)
{
    size_t Pos = 0;
    const bool Negative = Take(Text, Pos, '-');
    if (!Negative) Take(Text, Pos, '+');
    int64_t Days = 0, Hours, Minutes, Seconds;
    // "D HH:MM:SS" or "HH:MM:SS".
    if (Text.find(' ', Pos) != std::string_view::npos && (!TakeNumber(Text, Pos, 0, Days) || !Take(Text, Pos, ' ')))
        return std::nullopt;
    if (!TakeNumber(Text, Pos, 0, Hours) || !Take(Text, Pos, ':') || !TakeNumber(Text, Pos, 2, Minutes) ||
        !Take(Text, Pos, ':') || !TakeNumber(Text, Pos, 2, Seconds) || Pos != Text.size() || Minutes > 59 || Seconds > 59)
        return std::nullopt;
    // Beyond the calendar's 10000 years any shift fails for every file.
    if (Days > 10000 * 366 || Hours > 10000 * 366 * 24) return std::nullopt;
    const int64_t Total = Days * SecondsPerDay + Hours * 3600 + Minutes * 60 + Seconds;
    return Negative ? -Total : Total;
}

std::optional<std::string> ShiftXMPDate(std::string_view Text, int64_t Seconds)
{
    // YYYY-MM-DD, then optionally Thh:mm, :ss, a fraction and a zone (Z or +hh:mm / -hh:mm).
    // Some writers put the EXIF form into the packet, YYYY:MM:DD hh:mm:ss; it stays in its form.
    size_t Pos = 0;
    TCivilTime Time;
    int64_t Number;
    if (!TakeNumber(Text, Pos, 4, Time.Year) || Pos >= Text.size() || (Text[Pos] != '-' && Text[Pos] != ':')) return std::nullopt;
    const char DateSeparator = Text[Pos++];
    if (!TakeNumber(Text, Pos, 2, Number)) return std::nullopt;
    Time.Month = static_cast<int>(Number);
    if (!Take(Text, Pos, DateSeparator) || !TakeNumber(Text, Pos, 2, Number)) return std::nullopt;
    Time.Day = static_cast<int>(Number);
    if (Time.Year < 1 || Time.Month < 1 || Time.Month > 12 || Time.Day < 1 ||
        Time.Day > DaysInAMonth(static_cast<int>(Time.Year), Time.Month))
        return std::nullopt;
    const char TimeSeparator = Pos < Text.size() ? Text[Pos] : 0;
    const bool HasTime = Take(Text, Pos, 'T') || Take(Text, Pos, ' ');
    bool HasSeconds = false;
    std::string_view Fraction, Zone;
    if (HasTime) {
        if (!TakeNumber(Text, Pos, 2, Number) || Number > 23) return std::nullopt;
        Time.Hour = static_cast<int>(Number);
        if (!Take(Text, Pos, ':') || !TakeNumber(Text, Pos, 2, Number) || Number > 59) return std::nullopt;
        Time.Minute = static_cast<int>(Number);
        if (Take(Text, Pos, ':')) {
            if (!TakeNumber(Text, Pos, 2, Number) || Number > 59) return std::nullopt;
            Time.Second = static_cast<int>(Number);
            HasSeconds = true;
            if (Pos < Text.size() && Text[Pos] == '.') {
                const size_t Start = Pos++;
                while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') ++Pos;
                if (Pos == Start + 1) return std::nullopt;
                Fraction = Text.substr(Start, Pos - Start);
            }
        }
        // Z, or an offset of hours with or without minutes; kept as it stands.
        Zone = Text.substr(Pos);
        size_t ZonePos = 1;
        int64_t Ignored;
        const bool ValidZone =
            Zone.empty() || Zone == "Z" ||
            ((Zone[0] == '+' || Zone[0] == '-') && TakeNumber(Zone, ZonePos, 0, Ignored) && ZonePos <= 3 &&
             (ZonePos == Zone.size() || (Take(Zone, ZonePos, ':') && TakeNumber(Zone, ZonePos, 2, Ignored) && ZonePos == Zone.size())));
        if (!ValidZone) return std::nullopt;
    } else if (Pos != Text.size())
        return std::nullopt;
    // A day without a time moves by the whole days of the shift: a correction of a few hours
    // says nothing about which day it was.
    if (!Time.Shift(HasTime ? Seconds : Seconds / SecondsPerDay * SecondsPerDay)) return std::nullopt;
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%04d%c%02d%c%02d", static_cast<int>(Time.Year), DateSeparator, Time.Month,
                  DateSeparator, Time.Day);
    std::string Result = Buffer;
    if (HasTime) {
        std::snprintf(Buffer, sizeof Buffer, "%c%02d:%02d", TimeSeparator, Time.Hour, Time.Minute);
        Result += Buffer;
        if (HasSeconds || Time.Second != 0) {
            std::snprintf(Buffer, sizeof Buffer, ":%02d", Time.Second);
            Result += Buffer;
        }
        Result += std::string(Fraction) + std::string(Zone);
    }
    return Result;
}

TCommand ShiftCommand()
{
    return {
        .Name = "shift",
        .OperandsSynopsis = "±[D ]HH:MM:SS FILE...",
        .Summary = "moves the capture and change times of each file by the same amount",
        .Description =
            "Moves DateTime, DateTimeOriginal and DateTimeDigitized of each FILE (any format the library writes)\n"
            "by the given amount, later with \"+\" or none, earlier with \"-\": the fix for a camera whose\n"
            "clock was wrong. \"+1:00:00\" is one hour, \"-2 00:30:00\" two days and half an hour back\n"
            "(quote it for the blank). Their XMP counterparts move too (tiff:DateTime and xmp:ModifyDate,\n"
            "exif:DateTimeOriginal and photoshop:DateCreated, exif:DateTimeDigitized and xmp:CreateDate),\n"
            "keeping their form and time zone, and so do the IPTC date and time created; sub-seconds stay\n"
            "as they are. Dates the file does not have stay absent; an XMP packet that cannot be read stays\n"
            "as it is. The file is saved in place like with set. A file without any of these dates is\n"
            "named and left as it is; a file whose dates would leave the years 1 to 9999, or that cannot\n"
            "be saved, is named with the reason and stays as it was; the other files are still processed.",
        .Options =
            {
                {"dry-run", 'n', {}, "only print the old and new times of each file, change nothing"},
            },
        .MinOperands = 2,
        .Run =
            [](const TArguments& Args) {
                const std::string& ShiftText = Args.Operands[0];
                const std::optional<int64_t> Seconds = ParseTimeShift(ShiftText);
                if (!Seconds) throw EUsage("invalid shift '" + ShiftText + "': ±[D ]HH:MM:SS");
                const bool DryRun = Args.Has("dry-run");
                const std::span<const std::string> Files(Args.Operands.data() + 1, Args.Operands.size() - 1);
                return SaveFiles(Files, [&](const std::string& FileName) { return ShiftFile(FileName, *Seconds, DryRun); });
            },
    };
}

}  // namespace ExifantCli
