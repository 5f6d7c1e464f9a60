/*
 * Turns the GPS tags of photos into map documents. PhotoPlace reads one photo's position,
 * altitude, capture time, description and thumbnail into a TPhotoPlace. KMLDocument and
 * GPXDocument write a list of these places as text. WriteDocumentFile stores that text through a
 * replacement file, which is committed only after the whole text has been written.
 */
#include "PlaceExport.h"

#include <cstdio>

#include "GPSText.h"
#include "GeoTagging.h"
#include "rtl/Classes.h"
#include "rtl/DateUtils.h"
#include "rtl/FileUtils.h"

namespace Exifant::Core {

using namespace Tessel::Exif;

namespace {

double Degrees(const TGPSAngle& Angle)
{
    // The angle is held in picoseconds of arc. Dividing by 3600 seconds per degree times
    // PicoPerSecond gives degrees, and the sign is applied afterwards.
    const double Value = static_cast<double>(Angle.PicoSeconds) / (3600.0 * static_cast<double>(TGPSAngle::PicoPerSecond));
    return Angle.Negative ? -Value : Value;
}

// Texts as XML character data, also where they stand in attributes.
std::string Escaped(std::string_view Text) { return EscapeXML(Text); }

// Base64 with padding: every three bytes become four digits. A last group of one byte ends in
// "==", and one of two bytes ends in "=". For example, "M" gives "TQ==".
std::string Base64(std::string_view Bytes)
{
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Result;
    Result.reserve((Bytes.size() + 2) / 3 * 4);
    for (size_t I = 0; I < Bytes.size(); I += 3) {
        // Each byte is cast through uint8_t so that bytes above 127 are not sign-extended into the
        // upper bits of Group.
        uint32_t Group = static_cast<uint8_t>(Bytes[I]) << 16;
        if (I + 1 < Bytes.size()) Group |= static_cast<uint8_t>(Bytes[I + 1]) << 8;
        if (I + 2 < Bytes.size()) Group |= static_cast<uint8_t>(Bytes[I + 2]);
        Result += Digits[Group >> 18 & 63];
        Result += Digits[Group >> 12 & 63];
        Result += I + 1 < Bytes.size() ? Digits[Group >> 6 & 63] : '=';
        Result += I + 2 < Bytes.size() ? Digits[Group & 63] : '=';
    }
    return Result;
}

std::string Number(double Value, int Decimals)
{
    char Buffer[48];
    // Fixed notation with Decimals digits after the point; for example, 48.123456789 with 8
    // decimals gives 48.12345679.
    std::snprintf(Buffer, sizeof Buffer, "%.*f", Decimals, Value);
    return Buffer;
}

// "YYYY-MM-DDThh:mm:ss" of DateTimeOriginal, with OffsetTimeOriginal when the photo names one.
std::string CaptureTimeText(TExifData& Exif)
{
    const TDateTimeTagValue Original = Exif.DateTimeOriginal();
    if (Original.MissingOrInvalid()) return {};
    int Year, Month, Day, Hour, Minute, Second, MSec;
    // Seconds are written whole; the decoded milliseconds are not used.
    rtl::DecodeDateTime(Original.Value(), Year, Month, Day, Hour, Minute, Second, MSec);
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%04d-%02d-%02dT%02d:%02d:%02d", Year, Month, Day, Hour, Minute, Second);
    std::string Result = Buffer;
    // The zone is appended only when CaptureMoment reports it as coming from the photo itself
    // (zsPhoto). Otherwise the time stays without a zone.
    const std::optional<TCaptureMoment> Moment = CaptureMoment(Exif, std::nullopt);
    if (Moment && Moment->Zone == zsPhoto) Result += ZoneText(Moment->ZoneMinutes);
    return Result;
}

}  // namespace

std::optional<TPhotoPlace> PhotoPlace(TExifData& Exif, std::string_view FileName)
{
    const std::optional<TGPSAngle> Latitude = CoordinateAngle(Exif.GPSLatitude(), gaLatitude);
    const std::optional<TGPSAngle> Longitude = CoordinateAngle(Exif.GPSLongitude(), gaLongitude);
    // Both coordinates are required; altitude, time, description and thumbnail are optional.
    if (!Latitude || !Longitude) return std::nullopt;
    TPhotoPlace Place;
    // Only '/' is taken as a folder separator; the name is everything after the last one.
    const size_t Slash = FileName.find_last_of('/');
    Place.Name = FileName.substr(Slash == std::string_view::npos ? 0 : Slash + 1);
    Place.Latitude = Degrees(*Latitude);
    Place.Longitude = Degrees(*Longitude);
    const TTiffLongWordFraction Altitude = Exif.GPSAltitude();
    if (!Altitude.MissingOrInvalid())
        Place.Altitude = Exif.GPSAltitudeRef() == alBelowSeaLevel ? -Altitude.Quotient() : Altitude.Quotient();
    Place.Time = CaptureTimeText(Exif);
    Place.Description = Exif.ImageDescription();
    if (Exif.HasThumbnail()) {
        rtl::TMemoryStream Stream;
        Exif.Thumbnail().SaveToStream(Stream);
        // The thumbnail is copied as raw JPEG bytes from the stream's memory.
        Place.ThumbnailJPEG.assign(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
    }
    return Place;
}

std::string KMLDocument(const std::vector<TPhotoPlace>& Places, std::string_view Title)
{
    std::string Out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n"
        "<Document>\n"
        "  <name>" + Escaped(Title) + "</name>\n";
    for (const TPhotoPlace& Place : Places) {
        Out += "  <Placemark>\n    <name>" + Escaped(Place.Name) + "</name>\n";
        // A TimeStamp is written only when there is a capture time.
        if (!Place.Time.empty()) Out += "    <TimeStamp><when>" + Escaped(Place.Time) + "</when></TimeStamp>\n";
        // The balloon's HTML, escaped once more as the element's text.
        std::string Balloon;
        if (!Place.ThumbnailJPEG.empty()) Balloon += "<img src=\"data:image/jpeg;base64," + Base64(Place.ThumbnailJPEG) + "\"/><br/>";
        if (!Place.Time.empty()) Balloon += Escaped(Place.Time) + "<br/>";
        Balloon += Escaped(Place.Description);
        // Because the texts inside Balloon are escaped once already, a "<" in the description
        // appears as "&amp;lt;" in the file. A reader unescapes it once to HTML, where it shows as
        // "<".
        Out += "    <description>" + Escaped(Balloon) + "</description>\n";
        // KML orders a coordinate as longitude, latitude and, optionally, altitude.
        Out += "    <Point><coordinates>" + Number(Place.Longitude, 8) + "," + Number(Place.Latitude, 8);
        if (Place.Altitude) Out += "," + Number(*Place.Altitude, 3);
        Out += "</coordinates>";
        // The absolute altitude mode is written only together with an altitude.
        if (Place.Altitude) Out += "<altitudeMode>absolute</altitudeMode>";
        Out += "</Point>\n  </Placemark>\n";
    }
    Out += "</Document>\n</kml>\n";
    return Out;
}

std::string GPXDocument(const std::vector<TPhotoPlace>& Places)
{
    std::string Out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<gpx version=\"1.1\" creator=\"Exifant\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    for (const TPhotoPlace& Place : Places) {
        Out += "  <wpt lat=\"" + Number(Place.Latitude, 8) + "\" lon=\"" + Number(Place.Longitude, 8) + "\">\n";
        if (Place.Altitude) Out += "    <ele>" + Number(*Place.Altitude, 3) + "</ele>\n";
        // GPX times are UTC: only a capture time whose zone is known can be one.
        if (const std::optional<TUnixTime> Time = ParseTrackTime(Place.Time); Time && Place.Time.size() > 19)
            Out += "    <time>" + UTCText(*Time) + "</time>\n";
        Out += "    <name>" + Escaped(Place.Name) + "</name>\n";
        if (!Place.Description.empty()) Out += "    <desc>" + Escaped(Place.Description) + "</desc>\n";
        Out += "  </wpt>\n";
    }
    Out += "</gpx>\n";
    return Out;
}

void WriteDocumentFile(const std::string& FileName, std::string_view Text)
{
    // If WriteBuffer throws, Commit is never reached and the old file stays.
    rtl::TReplacementFile File(FileName);
    File.Stream().WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    File.Commit();
}

}  // namespace Exifant::Core
