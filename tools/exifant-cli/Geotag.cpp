/*
 * Reads track logs into one sorted track, then matches each photo's capture moment against it and
 * writes the GPS position. The Run lambda parses the options into TGeotagSettings, reads every log
 * and stops at the first that fails, sorts the track, and hands each operand to GeotagFile through
 * SaveFiles. GeotagFile builds a one-line report for the file and returns a replacement only when
 * the position was written and changed the metadata. On a dry run or when nothing matches it
 * returns none, and the file is left as it is.
 */
#include "Geotag.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "Batch.h"
#include "GeoTagging.h"
#include "Shift.h"
#include "Tessel.Exif.h"
#include "rtl/FileUtils.h"

namespace ExifantCli {

using namespace Tessel::Exif;
using namespace Exifant::Core;

namespace {

// Fixed-point text with the given number of decimals: 48.1234567891 with 7 gives "48.1234568",
// 12.4 with 0 gives "12".
std::string Decimal(double Value, int Decimals)
{
    char Buffer[48];
    std::snprintf(Buffer, sizeof Buffer, "%.*f", Decimals, Value);
    return Buffer;
}

// Text for the zone part of the report; the final return covers a value outside the three cases
// and adds nothing to the line.
const char* ZoneSourceText(TZoneSource Source)
{
    switch (Source) {
    case zsPhoto: return "the photo's zone";
    case zsGiven: return "the given zone";
    case zsSystem: return "the system's zone";
    }
    return "";
}

// Accepts only a whole, finite, non-negative number: "90" gives 90, while "", "90s" (text left
// over), "-5" or "inf" throw EUsage.
double ParseMaxGap(const std::string& Text)
{
    double Value;
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size() || !std::isfinite(Value) || Value < 0)
        throw EUsage("invalid --max-gap '" + Text + "': a number of seconds, 0 or more");
    return Value;
}

}  // namespace

std::unique_ptr<TGraphicReplacement> GeotagFile(const std::string& FileName, const TGeotagSettings& Settings, std::string& Report)
{
    auto Exif = std::make_unique<TExifData>();
    Exif->SetEnforceASCII(false);
    // Outside a dry run the file is opened for saving from the start, because this same stream is
    // later moved into the replacement that rewrites it.
    auto Stream = Settings.DryRun ? OpenForReading(FileName) : rtl::OpenForSaving(FileName);
    ReadChecked(*Stream, [&] {
        if (!Exif->LoadFromGraphic(*Stream)) throw EUnsupportedGraphicFormat();
    });
    // A photo without DateTimeOriginal yields no match, and the throw makes the file be reported
    // with the reason instead of a line.
    const std::optional<TPhotoMatch> Matched = MatchPhoto(*Exif, Settings.Track, Settings.Options);
    if (!Matched) throw std::runtime_error("no DateTimeOriginal to match with the track");
    const TTrackMatch& Match = Matched->Match;
    // The report opens with the UTC moment, its zone and where the zone came from, and is set
    // before any return, so even an untagged photo gets its line.
    Report = FileName + ": " + UTCText(Matched->Time) + " (" + ZoneText(Matched->Moment.ZoneMinutes) + ", " +
             ZoneSourceText(Matched->Moment.Zone) + "): ";
    // No fix is near enough: the line ends with the reason, judged against MaxGap, and nothing is
    // written.
    if (!Match.Found()) {
        Report += "not tagged, " + MatchReasonText(Match, Settings.Options.MaxGap) + "\n";
        return nullptr;
    }
    const TTrackFix& P = Match.Position;
    Report += Decimal(P.Latitude, 7) + ", " + Decimal(P.Longitude, 7);
    if (P.Altitude) Report += ", " + Decimal(*P.Altitude, 1) + " m";
    // Distance is counted in seconds from a fix: 0 means the moment fell on a fix, while 42.6 with
    // an interpolated match reads " (interpolated, 43 s from a fix)".
    if (Match.Distance == 0)
        Report += " (on a fix)\n";
    else
        Report += std::string(Match.Kind == tmInterpolated ? " (interpolated, " : " (nearest fix, ") + Decimal(Match.Distance, 0) +
                  " s from a fix)\n";
    // A dry run stops after the report; the stream was opened for reading only.
    if (Settings.DryRun) return nullptr;
    WriteGeoPosition(*Exif, P);
    // When writing the position leaves the metadata unmodified, no replacement is returned and the
    // file is not rewritten.
    if (!Exif->Modified()) return nullptr;
    // The replacement writes the new content before it returns.
    TExifData* Data = Exif.get();
    return std::make_unique<TGraphicReplacement>(
        std::move(Stream), [Data](TStream& S, TGraphicSaveMethod& Method) { Data->GetGraphicSaveMethod(S, Method); });
}

TCommand GeotagCommand()
{
    return {
        .Name = "geotag",
        .OperandsSynopsis = "FILE...",
        .Summary = "gives each photo the position of GPS track logs at its capture time",
        .Description =
            "Reads the track logs (GPX 1.0 and 1.1 track, route and way points; KML tracks and time-stamped\n"
            "placemarks; NMEA 0183 logs with RMC and GGA sentences of any talker) and gives each FILE the\n"
            "position the tracks had when it was taken: DateTimeOriginal with SubSecTimeOriginal, in the\n"
            "zone of OffsetTimeOriginal when the photo names one, else in the zone of --tz, else in the\n"
            "system's zone at that date; plus --offset, the error of the camera's clock (the true time\n"
            "minus the camera's). Between two fixes at most --max-gap seconds apart (1800 unless given) the\n"
            "position is interpolated; otherwise the nearest fix is taken when it is at most --max-gap\n"
            "away; otherwise the photo stays as it is and the reason is printed.\n"
            "Writes GPSLatitude, GPSLongitude, GPSAltitude (removed when the track has no altitude there)\n"
            "with their references, GPSDateStamp and GPSTimeStamp of the moment in UTC and GPSVersionID\n"
            "when missing, and their XMP counterparts where the file has them; the file is saved in place\n"
            "like with set. Each file's line names the moment, the zone and the position taken or why none.\n"
            "Fixes that could not be read are counted on stderr. A file without DateTimeOriginal, or that\n"
            "cannot be saved, is named with the reason and stays as it was; the other files are still\n"
            "processed.",
        .Options =
            {
                {"track", 't', "LOG", "a GPX, KML or NMEA track log (may be given more than once)"},
                {"tz", 0, "[+-]HH:MM", "the zone of capture times that name none (default: the system's zone)"},
                {"offset", 0, "[+-][D ]HH:MM:SS", "added to the camera's times: the true time minus the camera's"},
                {"max-gap", 0, "SECONDS", "the longest gap to interpolate across and the farthest fix to take (1800)"},
                {"dry-run", 'n', {}, "only print what each file would get, change nothing"},
            },
        .Run =
            [](const TArguments& Args) {
                TGeotagSettings Settings;
                const std::vector<std::string> Logs = Args.Values("track");
                // At least one log is required, since without fixes no photo could be tagged.
                if (Logs.empty()) throw EUsage("no --track given");
                if (Args.Has("tz")) {
                    Settings.Options.ZoneMinutes = ParseZoneOffset(Args.Value("tz"));
                    // ParseZoneOffset signals bad text by an empty result, which becomes a usage
                    // error here.
                    if (!Settings.Options.ZoneMinutes) throw EUsage("invalid --tz '" + Args.Value("tz") + "': ±HH:MM");
                }
                if (Args.Has("offset")) {
                    const std::optional<int64_t> Offset = ParseTimeShift(Args.Value("offset"));
                    if (!Offset) throw EUsage("invalid --offset '" + Args.Value("offset") + "': ±[D ]HH:MM:SS");
                    Settings.Options.Offset = static_cast<double>(*Offset);
                }
                // Without --max-gap, MaxGap keeps the default held by TGeotagOptions.
                if (Args.Has("max-gap")) Settings.Options.MaxGap = ParseMaxGap(Args.Value("max-gap"));
                Settings.DryRun = Args.Has("dry-run");
                // A log that cannot be read leaves every photo as it is: positions from the other
                // logs alone could be wrong where the missing one had fixes.
                for (const std::string& Log : Logs) {
                    // All logs fill the same track, so the sizes taken before each log let the
                    // stderr line count only that log's fixes and skipped entries.
                    const size_t Before = Settings.Track.Fixes.size(), SkippedBefore = Settings.Track.Skipped;
                    try {
                        ReadTrackFile(Log, Settings.Track);
                    } catch (const std::exception& E) {
                        ReportFileError(Log, E);
                        return ExitFileFailed;
                    }
                    std::fprintf(stderr, "exifant-cli: %s: %zu fixes, %zu skipped\n", Log.c_str(),
                                 Settings.Track.Fixes.size() - Before, Settings.Track.Skipped - SkippedBefore);
                }
                // Sorting once after every log is read merges them into one time order, which
                // TGeotagSettings expects of its track before matching.
                Settings.Track.Sort();
                // The report is written even when GeotagFile returns no replacement, so dry runs
                // and untagged photos still print their line.
                return SaveFiles(Args.Operands, [&](const std::string& FileName) {
                    std::string Report;
                    auto Replacement = GeotagFile(FileName, Settings, Report);
                    WriteFileOutput(Report);
                    return Replacement;
                });
            },
    };
}

}  // namespace ExifantCli
