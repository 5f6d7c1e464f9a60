/*
 * Tests the geotag and export commands of the command line tool on JPEGs built in memory and on
 * one list of fixes written out as GPX, KML or NMEA. All tests share the Photos table and
 * TrackFixes. The CliGeotag fixture sets a central European zone before each test, so photos
 * without an offset of their own are read as UTC+2. The tests check the line printed for each
 * photo, the tags written, refused arguments and the places exported. Where exiftool is installed,
 * they also check that it reads our tags and tags the same photos at the same positions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestExifFile.h"
#include "lib/TestExiftool.h"
#include "lib/TimeZoneTest.h"

using namespace Tessel::Exif;

namespace {

// A small JPEG taken at Original (EXIF form), with sub-seconds and a zone when given.
std::string PhotoAt(const std::string& Original, const std::string& SubSecs = "", const std::string& Offset = "")
{
    // DateTimeOriginal is always set. The sub-second and offset tags are left out when their text
    // is empty, so the zone then comes from --tz or the system.
    TExifData Data;
    Data.SetCameraMake("Test");
    Data.Sections(esDetails).SetStringValue(ttDateTimeOriginal, Original);
    if (!SubSecs.empty()) Data.Sections(esDetails).SetStringValue(ttSubsecTimeOriginal, SubSecs);
    if (!Offset.empty()) Data.Sections(esDetails).SetStringValue(ttOffsetTimeOriginal, Offset);
    return TestExifFile::JPEGWithExif(Data);
}

// The photos of the comparison, in a zone of UTC+2 unless they name theirs. The track runs from
// 14:30 to 14:50 UTC and from 16:00 to 16:10 UTC, a fix a minute.
struct TPhoto {
    const char* Name;
    const char* Original;
    const char* SubSecs;
    const char* Offset;
    bool Tagged;  // without a camera offset
};
// Taking two hours off the local time, or nine for +09:00, gives UTC. between.jpg is at 14:35:30,
// between the fixes of minutes 5 and 6. midnight.jpg is at 16:05:20 on the day before.
// aftersegment.jpg is at 14:51, one minute past the first segment. ingap.jpg is at 15:25, 35
// minutes from both 14:50 and 16:00. before.jpg is at 13:00, ahead of 14:30, and onfix.jpg is at
// exactly 16:10.
const TPhoto Photos[] = {
    {"between.jpg", "2024:05:01 16:35:30", "", "", true},
    {"fraction.jpg", "2024:05:01 16:40:00", "5", "", true},
    {"ownzone.jpg", "2024:05:01 23:45:10", "", "+09:00", true},
    {"midnight.jpg", "2024:05:02 01:05:20", "", "+09:00", true},  // the day before in UTC
    {"aftersegment.jpg", "2024:05:01 16:51:00", "", "", true},   // the nearest fix, in the gap
    {"ingap.jpg", "2024:05:01 17:25:00", "", "", false},         // 2100 s from both ends of the gap
    {"before.jpg", "2024:05:01 15:00:00", "", "", false},
    {"after.jpg", "2024:05:01 18:20:00", "", "", true},  // 600 s after the last fix
    {"onfix.jpg", "2024:05:01 18:10:00", "", "", true},   // on the last fix
};

struct TFix {
    int Minute;  // after 14:30 UTC
    double Latitude, Longitude, Altitude;
};

std::vector<TFix> TrackFixes()
{
    std::vector<TFix> Fixes;
    // Gives 21 fixes, from minute 0 (14:30) to minute 20 (14:50). The (M % 3) term makes the
    // latitude step unevenly, so the fixes don't lie on one line and a position between two fixes
    // depends on which pair is used.
    for (int M = 0; M <= 20; ++M) Fixes.push_back({M, 48.1 + M * 0.00123457 + (M % 3) * 0.0001, 11.5 - M * 0.00234567, 500 + M * 1.37});
    // Gives 11 fixes, from 16:00 to 16:10, south of the equator and east of Greenwich, with
    // altitudes from -11 m to -10 m.
    for (int M = 90; M <= 100; ++M) Fixes.push_back({M, -33.86 - M * 0.0001, 151.2 + M * 0.0002, -20 + M * 0.1});
    return Fixes;
}

// The hour and minute of a fix go into Format in that order. Minute 95 gives 30 + 95 = 125, so
// hour 14 + 2 = 16 and minute 5, which is 16:05.
std::string TimeText(int Minute, const char* Format)
{
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, Format, 14 + (30 + Minute) / 60, (30 + Minute) % 60);
    return Buffer;
}

std::string GPXTrack()
{
    std::string Text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (const TFix& F : TrackFixes()) {
        char Line[256];
        // Eight decimals lie well below the 1e-6 degree tolerance of the exiftool comparison.
        std::snprintf(Line, sizeof Line, "<trkpt lat=\"%.8f\" lon=\"%.8f\"><ele>%.2f</ele><time>%s</time></trkpt>\n", F.Latitude,
                      F.Longitude, F.Altitude, TimeText(F.Minute, "2024-05-01T%02d:%02d:00Z").c_str());
        Text += Line;
    }
    return Text + "</trkseg></trk></gpx>\n";
}

std::string KMLTrack()
{
    // gx:Track pairs the n-th when with the n-th gx:coord, so all times are collected first and
    // then all coordinates, and KML puts longitude before latitude.
    std::string Whens, Coords;
    for (const TFix& F : TrackFixes()) {
        char Line[128];
        Whens += "<when>" + TimeText(F.Minute, "2024-05-01T%02d:%02d:00Z") + "</when>\n";
        std::snprintf(Line, sizeof Line, "<gx:coord>%.8f %.8f %.2f</gx:coord>\n", F.Longitude, F.Latitude, F.Altitude);
        Coords += Line;
    }
    return "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">"
           "<Document><Placemark><gx:Track>\n" +
           Whens + Coords + "</gx:Track></Placemark></Document></kml>\n";
}

// The NMEA 0183 checksum is the XOR of every byte between $ and *, written as two hex digits, and
// the line ends with CR LF.
std::string NMEASentence(const std::string& Body)
{
    unsigned Sum = 0;
    for (const char C : Body) Sum ^= static_cast<unsigned char>(C);
    char Tail[8];
    std::snprintf(Tail, sizeof Tail, "*%02X\r\n", Sum);
    return "$" + Body + Tail;
}

// Writes degrees and decimal minutes plus a hemisphere letter, padding the degrees to 2 digits for
// latitude and 3 for longitude. For -33.869, 33 degrees and 0.869 × 60 = 52.14 minutes give
// 3352.1400,S. The %07.4f keeps a leading zero, so 48.1 gives 4806.0000,N.
std::string NMEAAngle(double Degrees, int DegreeDigits, char Positive, char Negative)
{
    const double A = std::abs(Degrees);
    const int D = static_cast<int>(A);
    char Text[64];
    std::snprintf(Text, sizeof Text, "%0*d%07.4f,%c", DegreeDigits, D, (A - D) * 60, Degrees < 0 ? Negative : Positive);
    return Text;
}

std::string NMEATrack()
{
    std::string Text;
    for (const TFix& F : TrackFixes()) {
        const std::string Time = TimeText(F.Minute, "%02d%02d00.00");
        const std::string Position = NMEAAngle(F.Latitude, 2, 'N', 'S') + "," + NMEAAngle(F.Longitude, 3, 'E', 'W');
        char Altitude[32];
        std::snprintf(Altitude, sizeof Altitude, "%.1f", F.Altitude);
        // RMC carries the date 010524 (day, month, year) and the position. GGA repeats the time
        // and position and adds the altitude that RMC lacks.
        Text += NMEASentence("GPRMC," + Time + ",A," + Position + ",0.0,0.0,010524,,,A");
        Text += NMEASentence("GPGGA," + Time + "," + Position + ",1,08,0.9," + Altitude + ",M,46.9,M,,");
    }
    return Text;
}

// With -n, exiftool prints plain numbers, and its composite GPS tags fold the N/S, E/W and
// altitude references into the sign. This lets the values of both tools be subtracted directly.
const std::string ExiftoolGPSTags = "-n -Composite:GPSLatitude -Composite:GPSLongitude -Composite:GPSAltitude";

class CliGeotag : public TimeZoneTest {
protected:
    // This POSIX rule keeps summer time from the last Sunday of March to the last Sunday of
    // October, so 1 May 2024 is at UTC+2.
    void SetUp() override { SetZone("CET-1CEST,M3.5.0,M10.5.0/3"); }

    // Folder is relative to Dir and has to exist already.
    void WritePhotos(const fs::path& Folder) const
    {
        for (const TPhoto& P : Photos) Dir.Write((Folder / P.Name).string(), PhotoAt(P.Original, P.SubSecs, P.Offset));
    }

    TTempDir Dir;
};

}  // namespace

TEST_F(CliGeotag, TagsPhotosAndSaysWhyNot)
{
    const fs::path Track = Dir.Write("track.gpx", GPXTrack());
    fs::create_directory(Dir.Path() / "p");
    WritePhotos("p");
    std::vector<std::string> Args = {"geotag", "--track", Track.string()};
    for (const TPhoto& P : Photos) Args.push_back((Dir.Path() / "p" / P.Name).string());
    // A dry run changes nothing.
    const std::string Before = FileBytes(Dir.Path() / "p" / "between.jpg");
    // before.jpg stays untagged, so it must keep the same bytes after the real run.
    const std::string Untagged = FileBytes(Dir.Path() / "p" / "before.jpg");
    std::vector<std::string> DryArgs = Args;
    DryArgs.push_back("--dry-run");
    const TRun Dry = RunCli(DryArgs);
    EXPECT_EQ(Dry.ExitCode, 0) << Dry.Errors;
    EXPECT_EQ(FileBytes(Dir.Path() / "p" / "between.jpg"), Before);
    const TRun Run = RunCli(Args);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    // 21 + 11 = 32 fixes are read, and none are refused.
    EXPECT_NE(Run.Errors.find("32 fixes, 0 skipped"), std::string::npos) << Run.Errors;
    // Each photo gets one line, in argument order, so Lines[I] belongs to Photos[I].
    ASSERT_EQ(Run.Lines.size(), std::size(Photos));
    EXPECT_EQ(Run.Lines, Dry.Lines);
    for (size_t I = 0; I < std::size(Photos); ++I)
        EXPECT_EQ(Run.Lines[I].find("not tagged") == std::string::npos, Photos[I].Tagged) << Run.Lines[I];
    // fraction.jpg at 16:40:00 with sub-seconds 5 is 14:40:00.500 UTC, on the fix of minute 10.
    EXPECT_NE(Run.Lines[1].find("2024-05-01T14:40:00.500Z (+02:00, the system's zone)"), std::string::npos) << Run.Lines[1];
    // 01:05:20 on 2 May at +09:00 is 16:05:20 on 1 May in UTC, in the second segment.
    EXPECT_NE(Run.Lines[3].find("2024-05-01T16:05:20Z (+09:00, the photo's zone)"), std::string::npos) << Run.Lines[3];
    EXPECT_NE(Run.Lines[6].find("before the track begins"), std::string::npos) << Run.Lines[6];
    EXPECT_EQ(FileBytes(Dir.Path() / "p" / "before.jpg"), Untagged);

    // The tags read back in exiftool, and nothing else changed.
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    fs::create_directory(Dir.Path() / "orig");
    WritePhotos("orig");
    const auto Written = ExiftoolJson("-n -GPS:all", Dir.Path() / "p");
    const TJsonObject& Fraction = Written.at("fraction.jpg");
    EXPECT_EQ(TextOf(Fraction.at("GPSVersionID")), "2 3 0 0");
    EXPECT_EQ(TextOf(Fraction.at("GPSDateStamp")), "2024:05:01");
    EXPECT_EQ(TextOf(Fraction.at("GPSTimeStamp")), "14:40:00.5");
    EXPECT_EQ(TextOf(Fraction.at("GPSLatitudeRef")), "N");
    // midnight.jpg lies in the southern segment at about -10.5 m, which gives S and altitude
    // reference 1.
    EXPECT_EQ(TextOf(Written.at("midnight.jpg").at("GPSLatitudeRef")), "S");
    EXPECT_EQ(TextOf(Written.at("midnight.jpg").at("GPSAltitudeRef")), "1");
    EXPECT_FALSE(Written.at("ingap.jpg").contains("GPSLatitude"));
    // orig holds fresh untagged copies, so comparing it with p under -a -G1 shows what geotagging
    // changed. The lambda selects the GPS group keys and exiftool's GPS composites.
    ExpectExiftoolReadsTheSame(Dir.Path() / "orig", Dir.Path() / "p", std::size(Photos), "-a -G1",
                               [](const TJsonObject&, const TJsonObject&, const std::string& Key) {
                                   return StartsStr("GPS:", Key) || StartsStr("Composite:GPS", Key);
                               });
}

TEST_F(CliGeotag, RefusesBadArgumentsAndBadLogs)
{
    const fs::path Photo = Dir.Write("a.jpg", PhotoAt("2024:05:01 16:35:30"));
    const fs::path Track = Dir.Write("t.gpx", GPXTrack());
    const fs::path NoLog = Dir.Write("t.txt", "just text\n");
    const std::string Before = FileBytes(Photo);
    // Exit code 2 covers refused arguments: no --track, the bare numbers 2 and 90 for --tz and
    // --offset, and a negative --max-gap. Exit code 1 covers a text that is no track and a missing
    // second log.
    const struct {
        std::vector<std::string> Args;
        int ExitCode;
    } Cases[] = {
        {{"geotag", Photo.string()}, 2},
        {{"geotag", "--track", Track.string(), "--tz", "2", Photo.string()}, 2},
        {{"geotag", "--track", Track.string(), "--offset", "90", Photo.string()}, 2},
        {{"geotag", "--track", Track.string(), "--max-gap", "-1", Photo.string()}, 2},
        {{"geotag", "--track", NoLog.string(), Photo.string()}, 1},
        {{"geotag", "--track", Track.string(), "--track", (Dir.Path() / "missing.gpx").string(), Photo.string()}, 1},
    };
    for (const auto& Case : Cases) {
        const TRun Run = RunCli(Case.Args);
        EXPECT_EQ(Run.ExitCode, Case.ExitCode) << Case.Args[2] << Run.Errors;
        EXPECT_EQ(FileBytes(Photo), Before);
    }
    // A photo without a capture time fails alone.
    const fs::path Undated = Dir.Write("u.jpg", JPEGWith(""));
    // The undated photo fails and makes the exit code 1, but a.jpg after it, at 14:35:30 UTC, is
    // still tagged.
    const TRun Run = RunCli({"geotag", "--track", Track.string(), Undated.string(), Photo.string()});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Errors.find("no DateTimeOriginal"), std::string::npos) << Run.Errors;
    EXPECT_NE(FileBytes(Photo), Before);
}

TEST_F(CliGeotag, TheGivenZoneAndTheCameraOffsetMoveTheMoment)
{
    const fs::path Track = Dir.Write("t.gpx", GPXTrack());
    const fs::path Photo = Dir.Write("a.jpg", PhotoAt("2024:05:01 14:35:30"));
    // 14:35:30 in UTC+0, 90 s late: 14:34:00 UTC.
    const TRun Run = RunCli({"geotag", "-n", "--track", Track.string(), "--tz", "+00:00", "--offset", "-0:01:30", Photo.string()});
    ASSERT_EQ(Run.Lines.size(), 1u) << Run.Errors;
    EXPECT_NE(Run.Lines[0].find("2024-05-01T14:34:00Z (+00:00, the given zone)"), std::string::npos) << Run.Lines[0];
    // 14:34:00 is minute 4 of the track, so the moment falls exactly on a fix.
    EXPECT_NE(Run.Lines[0].find("on a fix"), std::string::npos) << Run.Lines[0];
}

TEST_F(CliGeotag, ExportsPlacesOfTaggedPhotos)
{
    const fs::path Track = Dir.Write("t.gpx", GPXTrack());
    const fs::path A = Dir.Write("a.jpg", PhotoAt("2024:05:01 16:35:30"));
    const fs::path B = Dir.Write("b.jpg", PhotoAt("2024:05:01 15:00:00"));
    // a.jpg, at 14:35:30 UTC, gets tagged. b.jpg, at 13:00 UTC, lies before the track and does
    // not.
    ASSERT_EQ(RunCli({"geotag", "--track", Track.string(), A.string(), B.string()}).ExitCode, 0);
    const fs::path KML = Dir.Path() / "out.kml", GPX = Dir.Path() / "out.gpx";
    const TRun Run = RunCli({"export", "--kml", KML.string(), "--gpx", GPX.string(), A.string(), B.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    // The untagged photo is reported and left out of both outputs without failing the command.
    EXPECT_NE(Run.Errors.find("b.jpg: no GPS position"), std::string::npos) << Run.Errors;
    const std::string KMLText = FileBytes(KML);
    EXPECT_NE(KMLText.find("<name>a.jpg</name>"), std::string::npos);
    // The KML time is the photo's local capture time, with no zone.
    EXPECT_NE(KMLText.find("<when>2024-05-01T16:35:30</when>"), std::string::npos);
    EXPECT_EQ(KMLText.find("b.jpg"), std::string::npos);
    // Minutes 5 and 6 both have latitudes starting with 48.10.
    EXPECT_NE(FileBytes(GPX).find("<wpt lat=\"48.1"), std::string::npos);
    // export with neither --kml nor --gpx is a usage error.
    EXPECT_EQ(RunCli({"export", A.string()}).ExitCode, 2);
}

// The same photos and logs through exiftool's own geotagging: the same positions, to 1e-6
// degrees and 0.1 m, and the same photos left untagged. exiftool takes DateTimeOriginal alone
// unless told; the composite with sub-seconds and zone, where a photo has them, comes second and
// wins there.
TEST_F(CliGeotag, AgreesWithExiftool)
{
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    // The same offset goes to our --offset and to exiftool's -geosync.
    const struct {
        const char* Log;
        std::string Text;
        const char* Offset;  // the camera's error; empty: none
    } Cases[] = {
        {"track.gpx", GPXTrack(), ""},
        {"track.kml", KMLTrack(), ""},
        {"track.nmea", NMEATrack(), ""},
        {"track.gpx", GPXTrack(), "+0:01:30"},
        {"track.kml", KMLTrack(), "-0:20:00"},
    };
    size_t Tagged = 0, Untagged = 0;
    double MostDegrees = 0, MostMetres = 0;
    for (const auto& Case : Cases) {
        TTempDir Work;
        const fs::path Log = Work.Write(Case.Log, Case.Text);
        fs::create_directory(Work.Path() / "ours");
        fs::create_directory(Work.Path() / "theirs");
        std::vector<std::string> Args = {"geotag", "--track", Log.string()};
        if (*Case.Offset) Args.insert(Args.end(), {"--offset", Case.Offset});
        for (const TPhoto& P : Photos) {
            // ours and theirs start from the same bytes; only the tool that tags them differs.
            const std::string Bytes = PhotoAt(P.Original, P.SubSecs, P.Offset);
            Work.Write((fs::path("ours") / P.Name).string(), Bytes);
            Work.Write((fs::path("theirs") / P.Name).string(), Bytes);
            Args.push_back((Work.Path() / "ours" / P.Name).string());
        }
        const TRun Run = RunCli(Args);
        EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
        // -q -q silences exiftool's messages, and -overwrite_original leaves no backup files
        // beside the photos.
        std::string Exiftool = "exiftool -q -q -overwrite_original -geotag " + ShellQuote(Log.string()) +
                               " '-geotime<DateTimeOriginal' '-geotime<SubSecDateTimeOriginal' ";
        if (*Case.Offset) Exiftool += "-geosync=" + std::string(Case.Offset) + " ";
        CommandOutput(Exiftool + ShellQuote((Work.Path() / "theirs").string()) + " 2>&1");
        const auto Ours = ExiftoolJson(ExiftoolGPSTags, Work.Path() / "ours");
        const auto Theirs = ExiftoolJson(ExiftoolGPSTags, Work.Path() / "theirs");
        for (const TPhoto& P : Photos) {
            const TJsonObject& O = Ours.at(P.Name);
            const TJsonObject& T = Theirs.at(P.Name);
            const std::string What = std::string(Case.Log) + " " + Case.Offset + " " + P.Name;
            // The tools must agree on whether a photo is tagged, and if they don't, the values
            // below have nothing to compare.
            ASSERT_EQ(O.contains("GPSLatitude"), T.contains("GPSLatitude")) << What;
            if (!T.contains("GPSLatitude")) {
                ++Untagged;
                continue;
            }
            ++Tagged;
            for (const char* Axis : {"GPSLatitude", "GPSLongitude"}) {
                const double Difference = std::abs(NumberOf(O.at(Axis)) - NumberOf(T.at(Axis)));
                EXPECT_LE(Difference, 1e-6) << What << " " << Axis;
                MostDegrees = std::max(MostDegrees, Difference);
            }
            // Altitude must be present on both sides or on neither, and is compared only when
            // present.
            ASSERT_EQ(O.contains("GPSAltitude"), T.contains("GPSAltitude")) << What;
            if (T.contains("GPSAltitude")) {
                const double Difference = std::abs(NumberOf(O.at("GPSAltitude")) - NumberOf(T.at("GPSAltitude")));
                EXPECT_LE(Difference, 0.1) << What;
                MostMetres = std::max(MostMetres, Difference);
            }
        }
    }
    std::printf("exiftool comparison: %zu tagged alike, %zu untagged alike; at most %.3g degrees and %.3g m apart\n", Tagged,
                Untagged, MostDegrees, MostMetres);
}
