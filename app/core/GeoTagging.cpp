/*
 * Ties photos to GPS track positions. CaptureMoment reads the camera's original capture time and
 * settles its time zone. MatchPhoto turns that moment into UTC with the user's clock offset and
 * asks MatchTrack for a position. WriteGeoPosition or SavePhotoPosition then write the chosen fix
 * back into the EXIF data. Times are TUnixTime seconds with fractions kept, converted to
 * rtl::TDateTime only where the library takes one; the remaining functions format and parse the
 * offset, zone, UTC and reason texts the user sees.
 */
#include "GeoTagging.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "GPSText.h"
#include "rtl/DateUtils.h"
#include "rtl/FileUtils.h"

namespace Exifant::Core {

using namespace Tessel::Exif;

namespace {

constexpr double SecondsPerDay = 24 * 60 * 60;
constexpr double UnixEpochDays = 25569;

// Seconds become days, shifted by UnixEpochDays onto the TDateTime day count; for example, 43200
// seconds adds half a day.
rtl::TDateTime ToDateTime(TUnixTime Time) { return Time / SecondsPerDay + UnixEpochDays; }

// "0.<digits>" of a sub-second text; 0 for one without digits.
double SubSeconds(std::string Text)
{
    // Trace: "45" gives 0.45. A blank ends the digits, and any other non-digit makes the whole
    // value 0.
    double Value = 0, Scale = 0.1;
    for (const char C : Text) {
        if (C == ' ') break;
        if (C < '0' || C > '9') return 0;
        Value += (C - '0') * Scale;
        Scale /= 10;
    }
    return Value;
}

TGPSAngle AngleOf(double Degrees)
{
    TGPSAngle Angle;
    Angle.Negative = Degrees < 0;
    // The magnitude is rounded to pico arc seconds. Lettered stays false, which AssignAngle does
    // not read.
    Angle.PicoSeconds = std::llround(std::abs(Degrees) * 3600 * static_cast<double>(TGPSAngle::PicoPerSecond));
    return Angle;
}

// Metres as a reduced fraction to the millimetre, or to the metre where millimetres do not fit.
TTiffLongWordFraction AltitudeFraction(double Metres)
{
    // Clamping to 4e9 metres keeps the whole-metre fallback within 32 bits.
    const double Size = std::min(std::abs(Metres), 4.0e9);
    uint64_t Numerator = static_cast<uint64_t>(std::llround(Size * 1000));
    uint64_t Denominator = 1000;
    // Trace: 523.25 m gives 523250/1000, reduced by 250 to 2093/4. 5,000,000 m is too many
    // millimetres for 32 bits and becomes 5000000/1.
    if (Numerator > UINT32_MAX) {
        Numerator = static_cast<uint64_t>(std::llround(Size));
        Denominator = 1;
    }
    const uint64_t Divisor = std::gcd(Numerator, Denominator);
    // The sign is dropped here; WriteGeoPosition stores it as the altitude reference.
    return {static_cast<uint32_t>(Numerator / Divisor), static_cast<uint32_t>(Denominator / Divisor)};
}

std::string Seconds(double Value)
{
    char Buffer[32];
    // Rounds to whole seconds with no fraction, so 119.6 becomes "120".
    std::snprintf(Buffer, sizeof Buffer, "%.0f", Value);
    return Buffer;
}

}  // namespace

std::optional<TCaptureMoment> CaptureMoment(TExifData& Exif, std::optional<int> GivenZoneMinutes)
{
    const TDateTimeTagValue Original = Exif.DateTimeOriginal();
    if (Original.MissingOrInvalid()) return std::nullopt;
    int Year, Month, Day, Hour, Minute, Second, MSec;
    rtl::DecodeDateTime(Original.Value(), Year, Month, Day, Hour, Minute, Second, MSec);
    // The sub-seconds from their own text: the date-time holds them only to the millisecond.
    const std::optional<TUnixTime> Camera = UnixTime(Year, Month, Day, Hour, Minute, Second + SubSeconds(Exif.SubsecTimeOriginal()));
    if (!Camera) return std::nullopt;
    TCaptureMoment Moment;
    Moment.Camera = *Camera;
    std::string OffsetText;
    std::optional<int> Zone;
    // Only OffsetTimeOriginal of the details section is consulted, and trailing blanks and NULs
    // are cut before parsing.
    if (Exif.Sections(esDetails).TryGetStringValue(ttOffsetTimeOriginal, OffsetText)) {
        while (!OffsetText.empty() && (OffsetText.back() == ' ' || OffsetText.back() == '\0')) OffsetText.pop_back();
        Zone = ParseZoneOffset(OffsetText);
    }
    // Precedence: the photo's own offset, then the caller's, then the system offset at the camera
    // time; Zone records which was used.
    if (Zone) {
        Moment.ZoneMinutes = *Zone;
        Moment.Zone = zsPhoto;
    } else if (GivenZoneMinutes) {
        Moment.ZoneMinutes = *GivenZoneMinutes;
        Moment.Zone = zsGiven;
    } else {
        Moment.ZoneMinutes = rtl::LocalUTCOffsetMinutes(ToDateTime(*Camera));
        Moment.Zone = zsSystem;
    }
    return Moment;
}

double CameraClockOffset(const TCaptureMoment& PhotoOfClock, TUnixTime ShownLocalTime)
{
    // Positive when the camera runs slow: if the clock photo shows 12:00:30 and the camera
    // recorded 12:00:00, the result is +30.
    return ShownLocalTime - PhotoOfClock.Camera;
}

void WriteGeoPosition(TExifData& Exif, const TTrackFix& Position)
{
    WithinUpdate(Exif, [&] {
        AssignAngle(Exif.GPSLatitude(), AngleOf(Position.Latitude));
        AssignAngle(Exif.GPSLongitude(), AngleOf(Position.Longitude));
        if (Position.Altitude) {
            Exif.SetGPSAltitude(AltitudeFraction(*Position.Altitude));
            Exif.SetGPSAltitudeRef(*Position.Altitude < 0 ? alBelowSeaLevel : alAboveSeaLevel);
        } else {
            // Without an altitude, the fix writes a {0,0} fraction and marks the reference tag
            // missing, replacing any earlier altitude.
            Exif.SetGPSAltitude({0, 0});
            Exif.SetGPSAltitudeRef(alTagMissing);
        }
        const double Whole = std::floor(Position.Time);
        Exif.SetGPSDateTimeUTC(ToDateTime(Whole));
        // The stamp keeps the moment's fraction of a second, to the millisecond.
        const auto Millis = static_cast<uint32_t>(std::llround((Position.Time - Whole) * 1000));
        // For a whole-second time, the timestamp is left as SetGPSDateTimeUTC wrote it.
        if (Millis != 0) {
            // fmod of a negative Whole is negative, and adding 60 before the modulo keeps the
            // result in 0..59. Trace: Time 1000.25 gives Millis 250 and Second 40, so the stamp is
            // 40250/1000.
            const auto Second = static_cast<uint32_t>(std::llround(std::fmod(Whole, 60) + 60)) % 60;
            Exif.SetGPSTimeStampSecond({Second * 1000 + Millis, 1000});
        }
        // The version is set only when absent; an existing one is kept.
        if (Exif.GPSVersion().MissingOrInvalid()) Exif.GPSVersion().SetAsString("2.30");
    });
}

std::optional<TPhotoMatch> MatchPhoto(TExifData& Exif, const TTrack& Track, const TGeotagOptions& Options)
{
    const std::optional<TCaptureMoment> Moment = CaptureMoment(Exif, Options.ZoneMinutes);
    if (!Moment) return std::nullopt;
    // The result keeps the moment and the UTC time even when the match fails; only a missing
    // capture time gives none.
    TPhotoMatch Result{*Moment, Moment->UTC(Options.Offset), {}};
    Result.Match = MatchTrack(Track.Fixes, Result.Time, Options.MaxGap);
    return Result;
}

void SavePhotoPosition(const std::string& FileName, const TTrackFix& Position)
{
    TExifData Exif;
    Exif.SetEnforceASCII(false);
    // Locked from reading to replacing, so that no other save comes between.
    auto Stream = rtl::OpenForSaving(FileName);
    if (!Exif.LoadFromGraphic(*Stream)) throw EUnsupportedGraphicFormat();
    WriteGeoPosition(Exif, Position);
    // An unchanged file is not rewritten.
    if (!Exif.Modified()) return;
    // The save callback captures Exif by reference, so Exif must outlive Replacement, which holds
    // within this scope.
    TGraphicReplacement Replacement(std::move(Stream),
                                    [&Exif](TStream& S, TGraphicSaveMethod& Method) { Exif.GetGraphicSaveMethod(S, Method); });
    Replacement.Commit();
}

std::optional<double> ParseClockOffset(std::string_view Text)
{
    while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
    while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
    bool Negative = false;
    if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
        Negative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    // Digits up to a separator: at least one, at most Most.
    const auto Number = [&Text](size_t Most, char Separator, long long& Value) {
        size_t Length = 0;
        Value = 0;
        // The loop may read one digit past Most, so an overlong field is seen and rejected.
        while (Length < Text.size() && Length <= Most && Text[Length] >= '0' && Text[Length] <= '9')
            Value = Value * 10 + (Text[Length++] - '0');
        // With a separator, the digits must be followed by it; with separator 0 they must end the
        // text.
        if (Length == 0 || Length > Most || (Separator ? Length >= Text.size() || Text[Length] != Separator : Length != Text.size()))
            return false;
        Text.remove_prefix(Separator ? Length + 1 : Length);
        return true;
    };
    long long Days = 0, Hours, Minutes, Seconds;
    // A blank left after trimming means a day count of up to three digits comes first.
    if (Text.find(' ') != std::string_view::npos && !Number(3, ' ', Days)) return std::nullopt;
    const std::string_view Clock = Text;
    // Hours take up to four digits with no upper bound. The position checks pin minutes and
    // seconds to exactly two digits each, so "1:2:03" fails on its length of 6.
    if (!Number(4, ':', Hours) || !Number(2, ':', Minutes) || !Number(2, 0, Seconds) || Clock.size() < 7 ||
        Clock[Clock.size() - 3] != ':' || Clock[Clock.size() - 6] != ':' || Minutes > 59 || Seconds > 59)
        return std::nullopt;
    // Trace: "-1 02:03:04" gives 86400 + 7200 + 180 + 4 = 93784, returned as -93784.
    const double Total = static_cast<double>(Days * 86400 + Hours * 3600 + Minutes * 60 + Seconds);
    return Negative ? -Total : Total;
}

std::string ClockOffsetText(double Seconds)
{
    // The value is rounded to whole seconds before it is split into fields.
    const long long Total = std::llabs(std::llround(Seconds));
    const long long Days = Total / 86400;
    char Buffer[48];
    // Trace: 93784 gives "+1 02:03:04", -3600 gives "-1:00:00" and 0 gives "+0:00:00"; this is the
    // form ParseClockOffset reads.
    if (Days != 0)
        std::snprintf(Buffer, sizeof Buffer, "%c%lld %02lld:%02lld:%02lld", Seconds < 0 ? '-' : '+', Days, Total / 3600 % 24,
                      Total / 60 % 60, Total % 60);
    else
        std::snprintf(Buffer, sizeof Buffer, "%c%lld:%02lld:%02lld", Seconds < 0 ? '-' : '+', Total / 3600, Total / 60 % 60, Total % 60);
    return Buffer;
}

namespace {

// The reasons in one language: no fixes, before, after, in a gap; each of the last three is
// followed by the distance, a middle part, the limit and the end.
struct TReasonTexts {
    const char* NoFixes;
    const char* Before[2];
    const char* After[2];
    const char* Gap[2];
    const char* Limit[2];
};

constexpr TReasonTexts EnglishReasons = {
    "the tracks hold no fixes",
    {"taken ", " s before the track begins"},
    {"taken ", " s after the track ends"},
    {"taken in a gap of the track, ", " s from the nearest fix"},
    {" (more than ", " s)"},
};
constexpr TReasonTexts GermanReasons = {
    "Die Tracks enthalten keine Punkte",
    {"Aufgenommen ", " s vor Beginn des Tracks"},
    {"Aufgenommen ", " s nach Ende des Tracks"},
    {"Aufgenommen in einer Lücke des Tracks, ", " s vom nächsten Punkt"},
    {" (mehr als ", " s)"},
};

std::string ReasonText(const TTrackMatch& Match, double MaxGap, const TReasonTexts& Texts)
{
    const char* const* Parts = nullptr;
    switch (Match.Kind) {
    case tmInterpolated:
    // A photo that got a position has no reason text.
    case tmNearest: return {};
    case tmNoFixes: return Texts.NoFixes;
    case tmBeforeTrack: Parts = Texts.Before; break;
    case tmAfterTrack: Parts = Texts.After; break;
    case tmInGap: Parts = Texts.Gap; break;
    }
    // Trace: 120 s before the track with a limit of 60 gives "taken 120 s before the track begins
    // (more than 60 s)".
    return Parts[0] + Seconds(Match.Distance) + Parts[1] + Texts.Limit[0] + Seconds(MaxGap) + Texts.Limit[1];
}

}  // namespace

std::string MatchReasonText(const TTrackMatch& Match, double MaxGap) { return ReasonText(Match, MaxGap, EnglishReasons); }

std::string MatchReasonTextDE(const TTrackMatch& Match, double MaxGap) { return ReasonText(Match, MaxGap, GermanReasons); }

std::string ZoneText(int Minutes)
{
    char Buffer[16];
    // Trace: -330 gives "-05:30".
    std::snprintf(Buffer, sizeof Buffer, "%c%02d:%02d", Minutes < 0 ? '-' : '+', std::abs(Minutes) / 60, std::abs(Minutes) % 60);
    return Buffer;
}

std::string UTCText(TUnixTime Time)
{
    // Rounding to milliseconds before the split lets 59.9996 s carry into the next second instead
    // of producing a fraction of 1000.
    const double Millis = std::round(Time * 1000);
    const double Whole = std::floor(Millis / 1000);
    int Year, Month, Day, Hour, Minute, Second, MSec;
    rtl::DecodeDateTime(ToDateTime(Whole), Year, Month, Day, Hour, Minute, Second, MSec);
    const int Fraction = static_cast<int>(Millis - Whole * 1000);
    char Buffer[48];
    // The fraction is printed only when it is not zero, as in ".500Z".
    if (Fraction != 0)
        std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", Year, Month, Day, Hour, Minute, Second, Fraction);
    else
        std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", Year, Month, Day, Hour, Minute, Second);
    return Buffer;
}

}  // namespace Exifant::Core
