// Any bytes as a GPS track log (GPX, KML or NMEA). A log either reads or is refused with the
// reader's own error; every fix read has a finite time and a position on the globe, the fixes
// sort into time order, and a position matched between or beside them lies on the globe too.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzSupport.h"
#include "GeoTrack.h"

using namespace Exifant::Core;
using TesselFuzz::Check;

namespace {

bool OnTheGlobe(const TTrackFix& Fix)
{
    return std::isfinite(Fix.Time) && std::abs(Fix.Latitude) <= 90 && std::abs(Fix.Longitude) <= 180 &&
           (!Fix.Altitude || std::isfinite(*Fix.Altitude));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    TTrack Track;
    try {
        ReadTrack(std::string_view(reinterpret_cast<const char*>(Data), Size), Track);
    } catch (const ETrackError&) {
        return 0;
    }
    Track.Sort();
    for (size_t I = 0; I < Track.Fixes.size(); ++I) {
        Check(OnTheGlobe(Track.Fixes[I]), "a fix read has a finite time and lies on the globe");
        Check(I == 0 || Track.Fixes[I - 1].Time <= Track.Fixes[I].Time, "the fixes sort into time order");
    }
    if (Track.Fixes.empty()) return 0;
    const TUnixTime First = Track.Fixes.front().Time, Last = Track.Fixes.back().Time;
    for (const TUnixTime Time : {First - 1000, First, (First + Last) / 2 + 0.5, Last + 1000}) {
        const TTrackMatch Match = MatchTrack(Track.Fixes, Time);
        Check(!Match.Found() || OnTheGlobe(Match.Position), "a matched position lies on the globe");
    }
    return 0;
}
