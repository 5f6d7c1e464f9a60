// A GPS position as text, both ways: the degree text of the summary grid and the GPS dialog
// ("48°8'23,4"N", "48° 8'23,40""), the decimal text of clipboards and map links ("48.139833",
// "-33.865000"), and the link to the position in the web map.
//
// Reading is lenient about form and strict about values: a sign or a hemisphere letter in either
// case (before or after the number), blanks between the parts, "." or "," before the decimals of
// a degree text whatever the locale, ′ and ″ for ' and "; degrees up to 90 (latitude) or 180
// (longitude), minutes and seconds below 60. Values are kept exactly, to 10^-12 arc seconds, so
// that cutting to six decimals of a degree never lands one below the true digit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Tessel.Exif.h"

namespace Exifant::Core {

enum class TGPSAxis : uint8_t { gaLatitude, gaLongitude };
using enum TGPSAxis;

enum class TGPSTextForm : uint8_t { gfDegrees, gfDecimal };
using enum TGPSTextForm;

// An angle on one axis.
struct TGPSAngle {
    static constexpr int64_t PicoPerSecond = 1'000'000'000'000;

    int64_t PicoSeconds = 0;  // its size in 10^-12 arc seconds
    bool Negative = false;    // south or west
    bool Lettered = false;    // the text named the hemisphere by its letter

    bool operator==(const TGPSAngle&) const = default;
};

// [sign] D "°" [M "'" [S """]] [letter], or the letter first; D, M and S may carry decimals.
std::optional<TGPSAngle> ReadDegreeText(std::string_view Text, TGPSAxis Axis);
// [sign] D ["." decimals] [letter], or the letter first.
std::optional<TGPSAngle> ReadDecimalText(std::string_view Text, TGPSAxis Axis);
std::optional<TGPSAngle> ReadGPSText(std::string_view Text, TGPSAxis Axis, TGPSTextForm Form);

// Whole degrees, "° ", minutes, "'", the seconds with two decimals and the settings' separator, a
// double quotation mark, and the hemisphere letter for south and west or when the angle was read
// with its letter: 48° 8'23,40" (German), 33° 51'54,00"S.
std::string DegreeText(const TGPSAngle& Angle, TGPSAxis Axis,
                       const rtl::TFormatSettings& Settings = rtl::FormatSettings());
// Signed decimal degrees with "." and six decimals cut, not rounded: 48.139833, -33.865000.
std::string DecimalText(const TGPSAngle& Angle);

// The conversions of the GPS dialog; "" when Text cannot be read.
std::string DecimalToDegreeText(std::string_view Text, TGPSAxis Axis,
                                const rtl::TFormatSettings& Settings = rtl::FormatSettings());
std::string DegreeToDecimalText(std::string_view Text, TGPSAxis Axis);

// „<Text>“ ist keine gültige geographische Breite! (Länge for the longitude); the quotes show an
// empty text too.
std::string UnreadableGPSTextMessage(std::string_view Text, TGPSAxis Axis);

// A latitude and a longitude in one text, in the given form, separated by blanks or a comma:
// the texts of the first split at which both read ("48°8'23,4"N 11°34'12,1"E",
// "48.139833, 11.567250"), trimmed.
std::optional<std::pair<std::string, std::string>> SplitPositionText(std::string_view Text, TGPSTextForm Form);
// Latitude and longitude in decimal or in degree text.
std::optional<std::pair<TGPSAngle, TGPSAngle>> ReadPositionText(std::string_view Text);

// The display text of a coordinate: degrees, "°", minutes, "'", seconds, a double quotation mark
// and the reference letter, each number in general number format (0 for a missing seconds
// value): 48°8'23,4"N. "" when the coordinate is missing or invalid.
std::string GPSCoordinateText(const Tessel::Exif::TGPSCoordinate& Coordinate,
                              const rtl::TFormatSettings& Settings = rtl::FormatSettings());
// The angle a coordinate holds; none when it is missing or invalid, its letter belongs to the
// other axis, or it lies beyond 90 or 180 degrees.
std::optional<TGPSAngle> CoordinateAngle(const Tessel::Exif::TGPSCoordinate& Coordinate, TGPSAxis Axis);

// Sets the coordinate to the angle: whole degrees and minutes over 1, the seconds rounded to four
// decimals (halves to even) as a reduced fraction, the hemisphere's reference letter.
void AssignAngle(Tessel::Exif::TGPSLatitude& Latitude, const TGPSAngle& Angle);
void AssignAngle(Tessel::Exif::TGPSLongitude& Longitude, const TGPSAngle& Angle);

// The web map at the position, "https://www.google.com/maps?q=<lat>,<lon>" in DecimalText; ""
// when either coordinate is missing or invalid.
std::string MapURL(const Tessel::Exif::TGPSLatitude& Latitude, const Tessel::Exif::TGPSLongitude& Longitude);

}  // namespace Exifant::Core
