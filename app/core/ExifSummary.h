// What the main window shows of a picture's metadata: the capture-time key of a list entry, the
// twelve rows of the summary grid, and the picture turned upright.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "Edition.h"
#include "Tessel.Exif.h"
#include "rtl/Graphics.h"

namespace Exifant::Core {

// The key a list entry is sorted by: DateTime of the main directory (not DateTimeOriginal);
// -700000.0 when it is missing or invalid, which sorts before every date.
rtl::TDateTime CaptureTimeKey(Tessel::Exif::TExifData& ExifData);

// "48°8'23,4\"N": degrees, minutes and seconds in the general number format of the format
// settings, then the direction letter; a fraction with denominator 0 counts as 0. Empty for a
// missing or invalid coordinate. The reduced edition words it: "48°, 8 Minuten, 23,4 Sekunden Nord"
// ("Nord", "Süd", "Ost", "West"; nothing for another letter).
std::string GPS_String(const Tessel::Exif::TGPSCoordinate& Coordinate, TEdition Edition = TEdition::Exifant);

// "6: um 90° gedreht"; a value without a text of its own is "n: unbekannt".
std::string OrientationText(Tessel::Exif::TTiffOrientation Value);

// The date and time in the short date and long time format of the format settings, the time left
// out at exactly midnight; a missing date shows its day, month and year as zeros.
std::string CaptureDateText(Tessel::Exif::TDateTimeTagValue Value);

inline constexpr int SummaryRowCount = 12;
// Row numbers of the summary grid that other parts of the window read or write.
enum TSummaryRow {
    srHeader = 0,
    srLatitude = 5,
    srLongitude = 6,
    srAltitude = 7,
    srCaptureDate = 8,
};

using TSummaryRows = std::array<std::pair<std::string, std::string>, SummaryRowCount>;
// Caption and value of each row of the summary grid; row 0 is the header.
TSummaryRows SummaryRows(Tessel::Exif::TExifData& ExifData, TEdition Edition = TEdition::Exifant);

// The turn (clockwise, in degrees) that shows a picture of this orientation upright: 180 for 3,
// 90 for 6, 270 for 8; 0 for every other value, the mirrored ones included.
int TurnForOrientation(Tessel::Exif::TTiffOrientation Value);

// Source turned clockwise by Winkel degrees (90, 180 or 270); any other angle gives an empty
// bitmap.
rtl::TBitmap Rotate(const rtl::TBitmap& Source, int Winkel);

// Whether the JPEG data hold an EXIF segment at all, whether or not its data could be read.
bool HasExifSegment(Tessel::Exif::TJPEGImageEx& Picture);

// The orientation one quarter turn further clockwise: 0 counts as 1, then 1 -> 6 -> 3 -> 8 -> 1;
// a mirrored orientation (or any other value) gives 0. In the reduced edition 0 stays 0.
Tessel::Exif::TTiffOrientation NextOrientation(Tessel::Exif::TTiffOrientation Value,
                                               TEdition Edition = TEdition::Exifant);

}  // namespace Exifant::Core
