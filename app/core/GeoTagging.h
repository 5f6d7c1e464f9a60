// Giving photos the positions of a GPS track: the moment a photo was taken in UTC (its capture
// time, the zone it was taken in and the error of the camera's clock), the position the track
// gives for it, and the GPS tags that record it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "GeoTrack.h"
#include "Tessel.Exif.h"

namespace Exifant::Core {

// Where the zone of a capture time came from.
enum class TZoneSource : uint8_t { zsPhoto, zsGiven, zsSystem };
using enum TZoneSource;

struct TCaptureMoment {
    TUnixTime Camera = 0;  // the camera's local time read as if it were UTC, with sub-seconds
    int ZoneMinutes = 0;   // east of UTC
    TZoneSource Zone = zsSystem;
    // The moment in UTC after correcting the camera's clock by Offset seconds.
    TUnixTime UTC(double Offset) const { return Camera - ZoneMinutes * 60.0 + Offset; }
};

// DateTimeOriginal with SubSecTimeOriginal, in the zone of OffsetTimeOriginal when the photo
// names one, else in GivenZoneMinutes, else in the system's zone in force at that date and time.
// None without a readable DateTimeOriginal.
std::optional<TCaptureMoment> CaptureMoment(Tessel::Exif::TExifData& Exif, std::optional<int> GivenZoneMinutes);

// The error of the camera's clock, from a photo of the GPS device's clock: the time the device
// showed (its local time, in the zone the photo was taken in) minus the camera's time of that
// photo, in seconds. Add it to the camera's times to get the true ones.
double CameraClockOffset(const TCaptureMoment& PhotoOfClock, TUnixTime ShownLocalTime);

// Writes the position into the GPS tags (and their XMP mirrors, as the packet's policy says):
// GPSLatitude and GPSLongitude with their references, GPSAltitude and its reference (both
// removed when the position has no altitude, so that no altitude of another place stays),
// GPSDateStamp and GPSTimeStamp of the moment (UTC) and GPSVersionID when missing.
void WriteGeoPosition(Tessel::Exif::TExifData& Exif, const TTrackFix& Position);

// How photos are matched with a track.
struct TGeotagOptions {
    std::optional<int> ZoneMinutes;  // for photos that name no zone of their own; none: the system's
    double Offset = 0;               // seconds added to the camera's times
    double MaxGap = DefaultMaxGap;
};

struct TPhotoMatch {
    TCaptureMoment Moment;
    TUnixTime Time = 0;  // the moment in UTC, the camera's clock corrected
    TTrackMatch Match;
};

// The position of the track for the photo; none when it has no capture time.
std::optional<TPhotoMatch> MatchPhoto(Tessel::Exif::TExifData& Exif, const TTrack& Track, const TGeotagOptions& Options);

// Writes the position into the file and saves it in place, all or nothing; the file's other
// metadata stay as they are. Exceptions of the library for a file it cannot read or save.
void SavePhotoPosition(const std::string& FileName, const TTrackFix& Position);

// A clock offset "±[D ]HH:MM:SS" (sign and days optional) in seconds; none for anything else.
std::optional<double> ParseClockOffset(std::string_view Text);
// The same form of Seconds, whole seconds: "+0:01:30", "-1 02:00:00".
std::string ClockOffsetText(double Seconds);

// Why a photo got no position, in English for the command line and in German for the program.
std::string MatchReasonText(const TTrackMatch& Match, double MaxGap);
std::string MatchReasonTextDE(const TTrackMatch& Match, double MaxGap);

// "+02:00" for 120 minutes.
std::string ZoneText(int Minutes);
// "2024-05-01 10:00:00.5 UTC"-like text of a moment: "YYYY-MM-DDThh:mm:ss[.fff]Z".
std::string UTCText(TUnixTime Time);

}  // namespace Exifant::Core
