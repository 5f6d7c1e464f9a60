/*
 * Tests for the geotagging path. Track logs (GPX 1.0 and 1.1, KML, NMEA) are read into
 * time-ordered fixes. A photo's capture moment is turned into UTC using its own zone, a given zone
 * or the system's. The photo is matched against the track, by interpolation or by the nearest fix
 * within a maximum gap, and the position is written back into EXIF. Photo places are exported as
 * KML and GPX, which the track reader must read again. Clock offset text is parsed and formatted
 * both ways.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "GeoTagging.h"
#include "GeoTrack.h"
#include "PlaceExport.h"
#include "lib/TimeZoneTest.h"

using namespace Exifant::Core;

namespace {

// 2024-05-01 00:00:00 UTC.
constexpr TUnixTime May1 = 1714521600;

// Reads a log and sorts it, so the fixes are in time order whatever order the file had.
TTrack Read(const std::string& Log)
{
    TTrack Track;
    ReadTrack(Log, Track);
    Track.Sort();
    return Track;
}

// Fix times in seconds after May1, which keeps the expected values small.
std::vector<TUnixTime> Times(const TTrack& Track)
{
    std::vector<TUnixTime> Result;
    for (const TTrackFix& Fix : Track.Fixes) Result.push_back(Fix.Time - May1);
    return Result;
}

}  // namespace

TEST(GeoTrack, ReadsTrackTimes)
{
    const struct {
        const char* Text;
        std::optional<TUnixTime> Expected;  // seconds after May1
    } Cases[] = {
        {"2024-05-01T10:00:00Z", 36000},
        {"2024-05-01T10:00:00.25Z", 36000.25},
        {"2024-05-01T10:00:00", 36000},  // no zone: UTC
        {"2024-05-01T12:00:00+02:00", 36000},
        {"2024-05-01T05:30:00-0430", 36000},
        {" 2024-05-01T10:00:00Z\n", 36000},
        {"2024-05-02T01:00:00+09:00", 57600},  // the day before in UTC
        {"2024-02-30T10:00:00Z", std::nullopt},
        {"2024-05-01 10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00.Z", std::nullopt},
        {"2024-05-01T10:00:00+2", std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& Case : Cases) {
        // Offsets are subtracted to reach UTC: 05:30 at -04:30 is 10:00 UTC, and 01:00 at +09:00
        // is 16:00 UTC, which is 57600 s. An impossible day, a blank instead of T, an empty
        // fraction, a one-digit offset or hour 24 gives no time.
        const std::optional<TUnixTime> Time = ParseTrackTime(Case.Text);
        ASSERT_EQ(Time.has_value(), Case.Expected.has_value()) << Case.Text;
        if (Time) {
            EXPECT_DOUBLE_EQ(*Time - May1, *Case.Expected) << Case.Text;
        }
    }
}

TEST(GeoTrack, ReadsGPXPointsOfAllKindsInTimeOrder)
{
    // Two segments, the second earlier than the first; a point with a zone and one with a
    // fraction; a point with a bad latitude and one without a time are skipped and counted.
    const TTrack Track = Read(R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="test" xmlns="http://www.topografix.com/GPX/1/1">
  <wpt lat="48.5" lon="11.5"><time>2024-05-01T09:00:00Z</time><name>start</name></wpt>
  <wpt lat="48.6" lon="11.6"><name>no time</name></wpt>
  <rte><rtept lat="48.0" lon="11.0"><time>2024-05-01T08:00:00Z</time></rtept></rte>
  <trk>
    <trkseg>
      <trkpt lat="48.2" lon="11.2"><ele>520.5</ele><time>2024-05-01T12:00:10+02:00</time></trkpt>
      <trkpt lat="north" lon="11.3"><time>2024-05-01T10:00:20Z</time></trkpt>
    </trkseg>
    <trkseg>
      <trkpt lat="-33.865" lon="-151.25"><ele>-3</ele><time>2024-05-01T10:00:00.5Z</time></trkpt>
    </trkseg>
  </trk>
</gpx>)");
    // The route point at 08:00 and the waypoint at 09:00 come first. The second segment's
    // 10:00:00.5 sorts before 12:00:10+02:00, which is 10:00:10 UTC. The waypoint without a time
    // and the point with latitude "north" are the two skipped.
    EXPECT_EQ(Times(Track), (std::vector<TUnixTime>{28800, 32400, 36000.5, 36010}));
    EXPECT_EQ(Track.Skipped, 2u);
    EXPECT_DOUBLE_EQ(Track.Fixes[2].Latitude, -33.865);
    EXPECT_DOUBLE_EQ(Track.Fixes[2].Longitude, -151.25);
    EXPECT_EQ(Track.Fixes[2].Altitude, -3);
    EXPECT_EQ(Track.Fixes[3].Altitude, 520.5);
    // The route point has no ele element, so its altitude is empty rather than 0.
    EXPECT_FALSE(Track.Fixes[0].Altitude);
}

TEST(GeoTrack, ReadsGPX10)
{
    const TTrack Track = Read(R"(<gpx version="1.0" xmlns="http://www.topografix.com/GPX/1/0">
<trk><trkseg><trkpt lat="1" lon="2"><ele>3</ele><time>2024-05-01T00:00:01Z</time></trkpt></trkseg></trk></gpx>)");
    ASSERT_EQ(Track.Fixes.size(), 1u);
    EXPECT_EQ(Track.Fixes[0].Altitude, 3);
}

TEST(GeoTrack, ReadsKMLTracksAndPlacemarks)
{
    const TTrack Track = Read(R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2" xmlns:gx="http://www.google.com/kml/ext/2.2">
<Document><Folder>
  <Placemark><gx:Track>
    <when>2024-05-01T10:00:10Z</when><when>2024-05-01T10:00:00.5Z</when><when>2024-05-01T10:00:20Z</when>
    <gx:coord>11.2 48.2 520</gx:coord><gx:coord>11.1  48.1</gx:coord><gx:coord>11.3 north 5</gx:coord>
  </gx:Track></Placemark>
  <Placemark><TimeStamp><when>2024-05-01T11:00:00+01:00</when></TimeStamp>
    <Point><coordinates>-0.5, 51.5, 12</coordinates></Point></Placemark>
  <Placemark><name>no time</name><Point><coordinates>1,2</coordinates></Point></Placemark>
</Folder></Document></kml>)");
    // The when and coord elements of a gx:Track pair up in order, and each coord gives longitude
    // first. The placemark at 11:00+01:00 is 10:00 UTC, so it sorts first. The coord with "north"
    // gives no fix.
    EXPECT_EQ(Times(Track), (std::vector<TUnixTime>{36000, 36000.5, 36010}));
    EXPECT_EQ(Track.Skipped, 1u);
    EXPECT_DOUBLE_EQ(Track.Fixes[0].Longitude, -0.5);
    EXPECT_EQ(Track.Fixes[0].Altitude, 12);
    EXPECT_FALSE(Track.Fixes[1].Altitude);
    EXPECT_DOUBLE_EQ(Track.Fixes[2].Latitude, 48.2);
}

TEST(GeoTrack, ReadsNMEASentencesOfAnyTalker)
{
    // A GGA before the first RMC takes its date; RMC and GGA of one second make one fix; the
    // logger's own line, a wrong checksum, a void fix, a broken line and a latitude beyond the
    // pole are skipped; other sentences are passed over; the date turns at midnight.
    const TTrack Track = Read(
        "logger v1\r\n"
        "$GPGGA,235959.00,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*65\r\n"
        "$GPRMC,235959.00,A,4807.0380,N,01131.0000,E,0.0,0.0,300424,,,A*5C\r\n"
        "$GNGSA,A,3,01,02,03*02\r\n"
        "$GNGGA,000001.50,4807.0400,N,01131.0100,E,1,08,0.9,546.0,M,46.9,M,,*77\r\n"
        "$GPRMC,000002.00,A,3351.9000,S,15112.0000,W,0.0,0.0,010524,,,A*5A\r\n"
        "$GPRMC,000003.00,A,3351.9000,S,15112.0000,W,0.0,0.0,010524,,,A*00\r\n"
        "$GPRMC,000004.00,V,,,,,,,010524,,,N*7B\r\n"
        "$GPRMC,000005.00,A,48x7.0000,N\r\n"
        "$GPRMC,000006.00,A,9107.0000,N,01131.0000,E,0.0,0.0,010524,,,A*57\r\n");
    // The first GGA falls at 23:59:59 on the day before the RMC date, so it lands at -1. The GGA
    // at 00:00:01.5 after midnight moves on to the next day. The GSA line is neither read nor
    // counted. The five skipped are the logger line, the bad checksum, the void fix, the broken
    // line and latitude 91.
    EXPECT_EQ(Times(Track), (std::vector<TUnixTime>{-1, 1.5, 2}));
    EXPECT_EQ(Track.Skipped, 5u);
    // NMEA gives degrees and minutes as one number: 4807.0380 is 48° plus 7.038 minutes.
    EXPECT_NEAR(Track.Fixes[0].Latitude, 48 + 7.038 / 60, 1e-12);
    EXPECT_NEAR(Track.Fixes[0].Longitude, 11 + 31.0 / 60, 1e-12);
    EXPECT_EQ(Track.Fixes[0].Altitude, 545.4);
    EXPECT_EQ(Track.Fixes[1].Altitude, 546.0);
    EXPECT_NEAR(Track.Fixes[2].Latitude, -(33 + 51.9 / 60), 1e-12);
    EXPECT_NEAR(Track.Fixes[2].Longitude, -(151 + 12.0 / 60), 1e-12);
    EXPECT_FALSE(Track.Fixes[2].Altitude);
}

TEST(GeoTrack, RefusesWhatIsNoTrackLog)
{
    for (const char* Bytes : {"", "hello", "<html><body/></html>", "<gpx><trk>", "\x89PNG\r\n"}) {
        TTrack Track;
        // Empty text, plain text, other XML, an unfinished GPX document and binary bytes all throw
        // ETrackError and give no empty track.
        EXPECT_THROW(ReadTrack(Bytes, Track), ETrackError) << Bytes;
    }
    // Entities stay unexpanded and nothing is fetched: the point reads, its text does not grow.
    const TTrack Track = Read(R"(<?xml version="1.0"?>
<!DOCTYPE gpx [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY e SYSTEM "file:///etc/passwd">]>
<gpx><wpt lat="1" lon="2"><time>2024-05-01T00:00:00Z</time><name>&b;&e;</name></wpt></gpx>)");
    // The one point is still read, even though its name uses internal and external entities.
    EXPECT_EQ(Track.Fixes.size(), 1u);
}

TEST(GeoTrack, MatchesAtTheBordersOfTheRules)
{
    // Fixes at 0 and 600 s (interpolated between), then a gap to 5000 s, then two fixes exactly
    // 1800 s apart; the last fix has no altitude.
    const std::vector<TTrackFix> Fixes = {
        {0, 10, 20, 100}, {600, 11, 22, 200}, {5000, 12, 24, 300}, {10000, 13, 26, 400}, {11800, 14, 28, std::nullopt},
    };
    const struct {
        TUnixTime Time;
        TTrackMatchKind Kind;
        double Latitude;
        std::optional<double> Altitude;
    } Cases[] = {
        {0, tmInterpolated, 10, 100},        // on the first fix
        {300, tmInterpolated, 10.5, 150},    // halfway
        {600, tmInterpolated, 11, 200},      // on a fix
        {-1800, tmNearest, 10, 100},         // before the track, as far as allowed
        {-1800.5, tmBeforeTrack, 0, {}},     // too far before
        {2400, tmNearest, 11, 200},          // in the gap, 1800 s after a fix
        {2400.5, tmInGap, 0, {}},            // in the gap, too far from both
        {3200, tmNearest, 12, 300},          // in the gap, 1800 s before a fix
        {10900, tmInterpolated, 13.5, {}},   // between fixes 1800 s apart; one without altitude
        {13600, tmNearest, 14, {}},          // after the track, as far as allowed
        {13600.5, tmAfterTrack, 0, {}},      // too far after
    };
    for (const auto& Case : Cases) {
        // The default maximum gap here is 1800 s. From 600 to 5000 is 4400 s, so there is no
        // interpolation there, only the nearest fix within 1800 s. From 10000 to 11800 is exactly
        // 1800 s, so 10900 is interpolated to latitude 13.5, with no altitude because one end has
        // none. The match always carries the requested time.
        const TTrackMatch Match = MatchTrack(Fixes, Case.Time);
        EXPECT_EQ(Match.Kind, Case.Kind) << Case.Time;
        if (!Match.Found()) {
            // Every kind of failed match has a reason text.
            EXPECT_FALSE(MatchReasonText(Match, DefaultMaxGap).empty());
            continue;
        }
        EXPECT_DOUBLE_EQ(Match.Position.Latitude, Case.Latitude) << Case.Time;
        EXPECT_EQ(Match.Position.Altitude, Case.Altitude) << Case.Time;
        EXPECT_EQ(Match.Position.Time, Case.Time);
    }
    EXPECT_EQ(MatchTrack({}, 0).Kind, tmNoFixes);
    // A smaller limit turns interpolation into the nearest fix.
    EXPECT_EQ(MatchTrack(Fixes, 100, 500).Kind, tmNearest);
    EXPECT_DOUBLE_EQ(MatchTrack(Fixes, 100, 500).Position.Latitude, 10);
}

TEST(GeoTrack, InterpolatesTheShortWayAcrossTheDateLine)
{
    const std::vector<TTrackFix> Fixes = {{0, 0, 179.5, {}}, {100, 0, -179.5, {}}};
    // From 179.5 to -179.5 the short way is 1 degree across 180. At 25 s this gives 179.75, and at
    // 75 s it gives 180.25, which wraps to -179.75.
    EXPECT_DOUBLE_EQ(MatchTrack(Fixes, 25).Position.Longitude, 179.75);
    EXPECT_DOUBLE_EQ(MatchTrack(Fixes, 75).Position.Longitude, -179.75);
}

// The fixture lets each test set the system time zone.
class GeoCaptureMoment : public TimeZoneTest {};

TEST_F(GeoCaptureMoment, TakesThePhotosZoneElseTheGivenElseTheSystems)
{
    // The POSIX zone is one hour east in winter and two in summer, with the rules for the last
    // Sundays of March and October.
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const struct {
        const char* Original;
        const char* SubSecs;  // nullptr: none
        const char* Offset;   // nullptr: none
        std::optional<int> Given;
        int Zone;
        TZoneSource Source;
        double SecondsAfterMay1UTC;
    } Cases[] = {
        {"2024:05:01 12:00:00", "25", nullptr, std::nullopt, 120, zsSystem, 36000.25},  // summer time
        {"2024:01:01 12:00:00", nullptr, nullptr, std::nullopt, 60, zsSystem, -10414800},  // winter time
        {"2024:05:01 12:00:00", "5", nullptr, -300, -300, zsGiven, 61200.5},
        {"2024:05:02 01:00:00", nullptr, "+09:00", -300, 540, zsPhoto, 57600},  // the day before in UTC
        {"2024:05:01 12:00:00", nullptr, "bad", 0, 0, zsGiven, 43200},
    };
    for (const auto& Case : Cases) {
        Tessel::Exif::TExifData Exif;
        Exif.Sections(Tessel::Exif::esDetails).SetStringValue(Tessel::Exif::ttDateTimeOriginal, Case.Original);
        if (Case.SubSecs) Exif.Sections(Tessel::Exif::esDetails).SetStringValue(Tessel::Exif::ttSubsecTimeOriginal, Case.SubSecs);
        if (Case.Offset) Exif.Sections(Tessel::Exif::esDetails).SetStringValue(Tessel::Exif::ttOffsetTimeOriginal, Case.Offset);
        // An offset stored in the photo wins over the given zone, which in turn wins over the
        // system zone. An offset that cannot be read falls back to the given zone. For example,
        // 12:00:00.5 at -300 minutes is 17:00:00.5 UTC, which is 61200.5 s. The sub-second text
        // "5" reads as 0.5 and "25" as 0.25.
        const std::optional<TCaptureMoment> Moment = CaptureMoment(Exif, Case.Given);
        ASSERT_TRUE(Moment) << Case.Original;
        EXPECT_EQ(Moment->ZoneMinutes, Case.Zone) << Case.Original;
        EXPECT_EQ(Moment->Zone, Case.Source) << Case.Original;
        EXPECT_NEAR(Moment->UTC(0) - May1, Case.SecondsAfterMay1UTC, 1e-6) << Case.Original;
        // The camera's clock 90 s slow.
        EXPECT_NEAR(Moment->UTC(90) - Moment->UTC(0), 90, 1e-9);
    }
    Tessel::Exif::TExifData Empty;
    // Without a capture time there is no moment, even when a zone is given.
    EXPECT_FALSE(CaptureMoment(Empty, 0));
}

TEST_F(GeoCaptureMoment, FindsTheCameraOffsetFromAPhotoOfTheClock)
{
    SetZone("UTC0");
    Tessel::Exif::TExifData Exif;
    Exif.Sections(Tessel::Exif::esDetails).SetStringValue(Tessel::Exif::ttDateTimeOriginal, "2024:05:01 10:00:00");
    const std::optional<TCaptureMoment> Moment = CaptureMoment(Exif, std::nullopt);
    ASSERT_TRUE(Moment);
    // The device showed 10:01:30: the camera is 90 s slow.
    EXPECT_DOUBLE_EQ(CameraClockOffset(*Moment, May1 + 36090), 90);
}

TEST(GeoTagging, WritesThePositionAndRemovesAnOldAltitude)
{
    Tessel::Exif::TExifData Exif;
    Exif.SetGPSAltitude({999, 1});
    Exif.SetGPSAltitudeRef(Tessel::Exif::alAboveSeaLevel);
    // The position has no altitude, so the altitude stored before must go. The GPS date and time
    // stamps get the fix's UTC, 10:00:00.25.
    WriteGeoPosition(Exif, {May1 + 36000.25, -33.865, 151.2094, std::nullopt});
    EXPECT_EQ(Exif.GPSLatitude().DirectionChar(), 'S');
    EXPECT_EQ(Exif.GPSLongitude().DirectionChar(), 'E');
    EXPECT_TRUE(Exif.GPSAltitude().MissingOrInvalid());
    EXPECT_EQ(Exif.GPSDateStamp(), "2024:05:01");
    EXPECT_EQ(Exif.GetGPSTimeStamp(0).Quotient(), 10);
    EXPECT_DOUBLE_EQ(Exif.GetGPSTimeStamp(2).Quotient(), 0.25);
    EXPECT_FALSE(Exif.GPSVersion().MissingOrInvalid());
    // The place is named after the last part of the path.
    const std::optional<TPhotoPlace> Place = PhotoPlace(Exif, "/a/b.jpg");
    ASSERT_TRUE(Place);
    EXPECT_EQ(Place->Name, "b.jpg");
    EXPECT_NEAR(Place->Latitude, -33.865, 1e-8);
    EXPECT_NEAR(Place->Longitude, 151.2094, 1e-8);
    // Below sea level.
    WriteGeoPosition(Exif, {May1, 1, 2, -12.5});
    EXPECT_EQ(PhotoPlace(Exif, "b.jpg")->Altitude, -12.5);
}

TEST(PlaceExport, WritesDocumentsTheTrackReaderReadsBack)
{
    // Names and descriptions with markup stay text; the thumbnail goes in as base64.
    const std::vector<TPhotoPlace> Places = {
        {"a<&>.jpg", 48.1, 11.5, 520.25, "2024-05-01T12:00:00+02:00", "Tom & \"Jerry\"", std::string("\xFF\xD8\xFF\xD9", 4)},
        {"b.jpg", -33.865, -151.25, std::nullopt, "2024-05-01T12:00:00", "", ""},
    };
    const std::string KML = KMLDocument(Places, "Fotos");
    EXPECT_NE(KML.find("a&lt;&amp;&gt;.jpg"), std::string::npos);
    EXPECT_NE(KML.find("data:image/jpeg;base64,/9j/2Q=="), std::string::npos);
    // The description is escaped twice, so its ampersand appears as &amp;amp; in the document.
    EXPECT_NE(KML.find("Tom &amp;amp; &amp;quot;Jerry&amp;quot;"), std::string::npos);
    TTrack FromKML = Read(KML);
    ASSERT_EQ(FromKML.Fixes.size(), 2u);
    EXPECT_DOUBLE_EQ(FromKML.Fixes[0].Latitude, 48.1);
    EXPECT_EQ(FromKML.Fixes[0].Altitude, 520.25);
    // GPX times are UTC: the photo without a zone gets none.
    TTrack FromGPX = Read(GPXDocument(Places));
    ASSERT_EQ(FromGPX.Fixes.size(), 1u);
    EXPECT_DOUBLE_EQ(FromGPX.Fixes[0].Time, May1 + 36000);
    EXPECT_EQ(FromGPX.Skipped, 1u);
}

TEST(GeoTagging, ReadsAndWritesClockOffsets)
{
    const struct {
        const char* Text;
        std::optional<double> Seconds;
        const char* Written;
    } Cases[] = {
        {"+0:01:30", 90, "+0:01:30"},
        {"-0:01:30", -90, "-0:01:30"},
        {"1:00:00", 3600, "+1:00:00"},
        {"-2 03:04:05", -(2 * 86400 + 3 * 3600 + 4 * 60 + 5), "-2 03:04:05"},
        {" +0:00:00 ", 0, "+0:00:00"},
        {"0:60:00", std::nullopt, nullptr},
        {"1:2:3", std::nullopt, nullptr},
        {"--0:01:30", std::nullopt, nullptr},
        {"0:01:30x", std::nullopt, nullptr},
        {"", std::nullopt, nullptr},
    };
    for (const auto& Case : Cases) {
        // The accepted form is an optional sign, optional days and a blank, then hours, two-digit
        // minutes and two-digit seconds below 60. Written text always carries a sign and pads the
        // minutes and seconds.
        EXPECT_EQ(ParseClockOffset(Case.Text), Case.Seconds) << Case.Text;
        if (Case.Written) {
            EXPECT_EQ(ClockOffsetText(*Case.Seconds), Case.Written) << Case.Text;
        }
    }
}
