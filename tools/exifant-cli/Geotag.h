// `exifant-cli geotag --track LOG... FILE...`: gives each photo the position a GPS track log had at
// the moment it was taken, and saves it in place.
#pragma once

#include <optional>
#include <string>

#include "Command.h"
#include "GeoTagging.h"

namespace ExifantCli {

struct TGeotagSettings {
    Exifant::Core::TTrack Track;  // sorted
    Exifant::Core::TGeotagOptions Options;
    bool DryRun = false;
};

// One photo: the line it reports (the position taken or why none) and its new content, none when
// it stays as it is. Raises for a file that cannot be read or has no capture time.
std::unique_ptr<Tessel::Exif::TGraphicReplacement> GeotagFile(const std::string& FileName, const TGeotagSettings& Settings,
                                                              std::string& Report);

TCommand GeotagCommand();

}  // namespace ExifantCli
