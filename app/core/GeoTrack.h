// GPS track logs and the position they give for a moment: the fixes of GPX files (track, route
// and way points), of KML files (tracks with their "when" and "coord" lists, and time-stamped
// points) and of NMEA 0183 logs (RMC for the date and position, GGA for the altitude), merged into
// one list in time order, and the position at a given time between or beside them.
//
// Logs come from devices and programs of every quality: a fix that cannot be read is skipped and
// counted, never the end of the log. A file that is no log of any of these kinds is an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Exifant::Core {

// A time in seconds since 1970-01-01 00:00 UTC, with its fraction.
using TUnixTime = double;

struct TTrackFix {
    TUnixTime Time = 0;
    double Latitude = 0;   // degrees, negative south
    double Longitude = 0;  // degrees, negative west
    std::optional<double> Altitude;  // metres above sea level
};

enum class TTrackFormat : uint8_t { tfUnknown, tfGPX, tfKML, tfNMEA };
using enum TTrackFormat;

// The fixes of one or more logs, sorted by time once Sort has been called.
struct TTrack {
    std::vector<TTrackFix> Fixes;
    size_t Skipped = 0;  // fixes and lines that could not be read, or had no time or no valid position

    // In time order; fixes of the same time keep the order in which they were read.
    void Sort();
};

// A file that is no track log of the known kinds, or one too large to be read.
class ETrackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The kind of log Bytes hold, judged from their start: an XML document whose root is "gpx" or
// "kml", or text with a "$" sentence of NMEA 0183.
TTrackFormat DetectTrackFormat(std::string_view Bytes);

// Adds the fixes of a log to Track (not sorted); ETrackError when Bytes are no log.
void ReadTrack(std::string_view Bytes, TTrack& Track);
// The same for a file; ETrackError also when it cannot be opened or is larger than MaxTrackFileSize.
inline constexpr int64_t MaxTrackFileSize = int64_t{1} << 30;
void ReadTrackFile(const std::string& FileName, TTrack& Track);

// An ISO 8601 date and time as GPX and KML write it: "YYYY-MM-DDThh:mm:ss", optionally with a
// fraction of a second, and "Z" or an offset "±hh:mm" / "±hhmm"; without a zone the time is UTC,
// as both formats prescribe. None for anything else.
std::optional<TUnixTime> ParseTrackTime(std::string_view Text);
// A zone offset "±hh:mm", "±hhmm", "±hh" or "Z" in minutes east of UTC; none for anything else.
std::optional<int> ParseZoneOffset(std::string_view Text);

// Seconds since 1970 of a calendar date and time; none for a date that does not exist.
std::optional<TUnixTime> UnixTime(int Year, int Month, int Day, int Hour, int Minute, double Second);

// How a moment was matched with the track.
enum class TTrackMatchKind : uint8_t {
    tmInterpolated,  // between two fixes at most MaxGap apart (or on a fix)
    tmNearest,       // the nearest fix, at most MaxGap away
    tmNoFixes,       // the track is empty
    tmBeforeTrack,   // more than MaxGap before the first fix
    tmAfterTrack,    // more than MaxGap after the last fix
    tmInGap,         // between fixes more than MaxGap apart, and more than MaxGap from both
};
using enum TTrackMatchKind;

inline constexpr double DefaultMaxGap = 1800;

struct TTrackMatch {
    TTrackMatchKind Kind = tmNoFixes;
    TTrackFix Position;   // for the first two kinds; its Time is the moment matched
    double Distance = 0;  // seconds to the nearest fix
    bool Found() const { return Kind == tmInterpolated || Kind == tmNearest; }
};

// The position at Time on the sorted fixes: interpolated linearly (latitude, longitude and
// altitude) between the fixes around it when they are at most MaxGap seconds apart, else the
// nearest fix when it is at most MaxGap away (the earlier one of two as far). The longitude takes
// the short way across the 180th meridian.
TTrackMatch MatchTrack(const std::vector<TTrackFix>& Fixes, TUnixTime Time, double MaxGap = DefaultMaxGap);

}  // namespace Exifant::Core
