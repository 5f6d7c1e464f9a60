// `exifant-cli export --kml OUT | --gpx OUT FILE...`: the photos that have a GPS position as places
// of a map: KML placemarks or GPX way points.
#pragma once

#include "Command.h"

namespace ExifantCli {

TCommand ExportCommand();

}  // namespace ExifantCli
