/*
 * Turns a picture's parsed EXIF data into what the main window shows: a sort key, the texts of the
 * summary grid and an upright bitmap. SummaryRows draws on the text helpers above it. Each helper
 * maps a missing or invalid tag to a fixed fallback instead of failing: the sentinel date, an
 * empty coordinate, zero dimensions or orientation entry 0. TurnForOrientation and Rotate work as
 * a pair: the first picks the clockwise angle and the second applies it to three-byte pixels.
 */
#include "ExifSummary.h"

#include <cstring>

#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

namespace Exifant::Core {

using namespace Tessel::Exif;

rtl::TDateTime CaptureTimeKey(TExifData& ExifData)
{
    const TDateTimeTagValue Value = ExifData.DateTime();
    // Every missing date gets the same sentinel, so they all sort together, ahead of real dates.
    return Value.MissingOrInvalid() ? TDateTimeTagValue::MissingOrInvalidValue : Value.Value();
}

std::string GPS_String(const TGPSCoordinate& Coordinate, TEdition Edition)
{
    if (Coordinate.MissingOrInvalid()) return {};
    // A fraction is shown by its quotient, so 234/10 seconds appears as 23.4.
    const auto Number = [](TTiffLongWordFraction F) { return static_cast<double>(F.Quotient()); };
    // The reduced edition spells the direction out; a letter outside N, S, E and W leaves the word
    // empty but keeps the blank before it.
    if (Edition == TEdition::Exifette) {
        const char* Word = "";
        switch (Coordinate.DirectionChar()) {
        case 'N': Word = "Nord"; break;
        case 'S': Word = "Süd"; break;
        case 'E': Word = "Ost"; break;
        case 'W': Word = "West"; break;
        }
        return rtl::Format("%g°, %g Minuten, %g Sekunden %s", Number(Coordinate.Degrees()),
                           Number(Coordinate.Minutes()), Number(Coordinate.Seconds()), std::string(Word));
    }
    return rtl::Format("%g°%g'%g\"%s", Number(Coordinate.Degrees()), Number(Coordinate.Minutes()),
                       Number(Coordinate.Seconds()), std::string(1, Coordinate.DirectionChar()));
}

std::string OrientationText(TTiffOrientation Value)
{
    const auto Number = static_cast<size_t>(Value);
    // The value indexes OrientationString directly. A value past its end falls back to entry 0, so
    // the number still shows while the text is entry 0's.
    const std::string_view Text = Number < OrientationString.size() ? OrientationString[Number] : OrientationString[0];
    return std::to_string(Number) + ": " + std::string(Text);
}

std::string CaptureDateText(TDateTimeTagValue Value)
{
    // A missing date converts to a day no calendar field can show: zeros in the date's pattern.
    return rtl::DateTimeToStr(Value.MissingOrInvalid() ? TDateTimeTagValue::MissingOrInvalidValue : Value.Value());
}

TSummaryRows SummaryRows(TExifData& E, TEdition Edition)
{
    // A missing width or height shows as 0, as in "0 x 480".
    const auto Dimension = [](TLongWordTagValue V) { return std::to_string(V.MissingOrInvalid() ? 0u : V.Value()); };
    const TTiffLongWordFraction Altitude = E.GPSAltitude();
    // The order of the entries fixes the row numbers, which must stay in step with TSummaryRow
    // (latitude 5, longitude 6, altitude 7, capture date 8) and with SummaryRowCount. The altitude
    // shows only the fraction's quotient; its reference tag is not applied.
    return {{
        {"Beschreibung:", "Werte"},
        {"Kamera-Hersteller:", E.CameraMake()},
        {"Kamera-Modell", E.CameraModel()},
        {"Orientierung", OrientationText(E.Orientation())},
        {"Ausdehnung (B x H)", Dimension(E.ExifImageWidth()) + " x " + Dimension(E.ExifImageHeight())},
        {"Geographische Breite", GPS_String(E.GPSLatitude(), Edition)},
        {"Geographische Länge", GPS_String(E.GPSLongitude(), Edition)},
        {"Geographische Höhe", rtl::Format("%g Meter", static_cast<double>(Altitude.Quotient()))},
        {"Aufnahmedatum", CaptureDateText(E.DateTime())},
        {"Bildbeschreibung", E.ImageDescription()},
        {"Auflösung", E.Resolution().ToString()},
        {"Kommentar", E.Comments()},
    }};
}

int TurnForOrientation(TTiffOrientation Value)
{
    switch (Value) {
    case toBottomRight:
        return 180;
    case toRightTop:
        return 90;
    case toLeftBottom:
        return 270;
    default:
        return 0;
    }
}

rtl::TBitmap Rotate(const rtl::TBitmap& Source, int Winkel)
{
    const int W = Source.Width();
    const int H = Source.Height();
    // Angles other than the three quarter turns give an empty bitmap, and no pixel is copied.
    if (Winkel != 90 && Winkel != 180 && Winkel != 270) return {};
    // Quarter turns swap width and height, so a 4x2 source becomes a 2x4 result.
    const bool Sideways = Winkel != 180;
    rtl::TBitmap Result(Sideways ? H : W, Sideways ? W : H);
    for (int Y = 0; Y < H; ++Y) {
        const uint8_t* Row = Source.ScanLine(Y);
        for (int X = 0; X < W; ++X) {
            int DX = 0, DY = 0;
            // Turning by 90, source pixel (X, Y) lands in column H-1-Y of row X. In a 4x2 source,
            // (0,0) goes to (1,0), the new top-right corner.
            if (Winkel == 90) {
                DX = H - 1 - Y;
                DY = X;
            } else if (Winkel == 180) {
                DX = W - 1 - X;
                DY = H - 1 - Y;
            } else {
                DX = Y;
                DY = W - 1 - X;
            }
            // Each pixel is three bytes, copied in order. Rows are reached through ScanLine, so no
            // row is assumed to follow the one before it in memory.
            uint8_t* To = Result.ScanLine(DY) + static_cast<size_t>(DX) * 3;
            To[0] = Row[X * 3];
            To[1] = Row[X * 3 + 1];
            To[2] = Row[X * 3 + 2];
        }
    }
    return Result;
}

bool HasExifSegment(TJPEGImageEx& Picture)
{
    if (Picture.Empty()) return false;
    // By its ID: a block whose TIFF structure is unreadable is still the picture's EXIF block.
    const auto& ID = TJPEGSegment::ExifHeader;
    // Only APP1 segments are checked. One counts if the library recognises it as EXIF or if its
    // raw data begin with the EXIF header bytes.
    for (const auto& Segment : Enumerate(Picture.Segments({jmApp1}))) {
        TCustomMemoryStream& Data = Segment->GetData();
        if (Segment->IsExifBlock() ||
            (Data.Size() >= static_cast<int64_t>(ID.size()) && std::memcmp(Data.Memory(), ID.data(), ID.size()) == 0))
            return true;
    }
    return false;
}

TTiffOrientation NextOrientation(TTiffOrientation Value, TEdition Edition)
{
    // In the reduced edition an undefined orientation is never advanced, so repeated calls keep
    // returning it.
    if (Value == toUndefined && Edition == TEdition::Exifette) return toUndefined;
    switch (Value) {
    case toUndefined:
    case toTopLeft:
        return toRightTop;
    case toRightTop:
        return toBottomRight;
    case toBottomRight:
        return toLeftBottom;
    case toLeftBottom:
        return toTopLeft;
    default:
        return toUndefined;
    }
}

}  // namespace Exifant::Core
