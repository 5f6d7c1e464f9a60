// Photos on a map: one place per photo that has a GPS position, written as a KML document
// (placemarks with name, capture time, description and a small thumbnail, for the globe and map
// programs) or as GPX way points.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tessel.Exif.h"

namespace Exifant::Core {

struct TPhotoPlace {
    std::string Name;  // the photo's file name, without folders
    double Latitude = 0, Longitude = 0;  // degrees, negative south and west
    std::optional<double> Altitude;      // metres, negative below sea level
    // The capture time as xsd:dateTime: "YYYY-MM-DDThh:mm:ss" with the photo's zone when it
    // names one; empty when the photo has none.
    std::string Time;
    std::string Description;    // the image description
    std::string ThumbnailJPEG;  // the bytes of the EXIF thumbnail; empty without one
};

// The place of a photo; none when its latitude or longitude is missing or invalid.
std::optional<TPhotoPlace> PhotoPlace(Tessel::Exif::TExifData& Exif, std::string_view FileName);

// A KML 2.2 document with one placemark per place; the thumbnail goes into the description as
// an embedded picture.
std::string KMLDocument(const std::vector<TPhotoPlace>& Places, std::string_view Title);
// A GPX 1.1 document with one way point per place.
std::string GPXDocument(const std::vector<TPhotoPlace>& Places);

// Writes a document, all or nothing: an old file of the name stays until the new one is
// complete. The library's file errors.
void WriteDocumentFile(const std::string& FileName, std::string_view Text);

}  // namespace Exifant::Core
