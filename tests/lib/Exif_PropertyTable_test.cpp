// The property table against the documented property list, and the rules its rows must keep for
// the code made from them.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <type_traits>

#include "Tessel.Exif.h"

namespace {

using namespace Tessel::Exif;

// The Type column is what the getter gives: a wrong one would go unnoticed in the rows whose
// accessors are written by hand.
#define TESSEL_EXIF_PROPERTY(Name, Type, ...)                                                                   \
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(std::declval<TCustomExifData&>().Name())>, Type>, \
                  #Name " does not give " #Type);
#include "Tessel.Exif.PropertyTable.h"
#undef TESSEL_EXIF_PROPERTY

// One expected row: the property's name, its section, its tag, and at most two XMP mirrors, where
// `{}` stands for no mirror.
struct TDocumentedProperty {
    std::string_view Name;
    TExifSectionKind Section;
    TTiffTagID Tag;
    // These are compared with `Row.Mirrors[0]` and `Row.Mirrors[1]` through `SameMirror`, so an
    // empty `{}` only asks that the row's mirror have no name.
    TExifPropertyMirror First, Second;
};

// The documented typed properties outside the GPS IFD: section, tag (the first, for values of
// several tags) and the XMP properties the setter writes from the value's text. The rating and
// the subject location write theirs in forms of their own, composites through their objects.
// CreatorTool is spelt as XMP readers know it.
const TDocumentedProperty DocumentedProperties[] = {
    {"CameraMake", esGeneral, 0x010F, {xsTIFF, "Make", xpSimple}, {}},
    {"CameraModel", esGeneral, 0x0110, {xsTIFF, "Model", xpSimple}, {}},
    {"Copyright", esGeneral, 0x8298, {xsDublinCore, "rights", xpAltArray}, {}},
    {"DateTime", esGeneral, 0x0132, {xsTIFF, "DateTime", xpSimple}, {}},
    {"ImageDescription", esGeneral, 0x010E, {xsDublinCore, "description", xpAltArray}, {}},
    {"Orientation", esGeneral, 0x0112, {xsTIFF, "Orientation", xpSimple}, {}},
    {"Resolution", esGeneral, 0x011A, {}, {}},
    {"Software", esGeneral, 0x0131, {xsXMPBasic, "CreatorTool", xpSimple}, {xsTIFF, "Software", xpSimple}},
    {"Author", esGeneral, 0x9C9D, {xsDublinCore, "creator", xpSeqArray}, {xsTIFF, "Artist", xpSimple}},
    {"Comments", esGeneral, 0x9C9C, {xsExif, "UserComment", xpAltArray}, {}},
    {"Keywords", esGeneral, 0x9C9E, {xsDublinCore, "subject", xpBagArray}, {xsMicrosoftPhoto, "LastKeywordXMP", xpBagArray}},
    {"Subject", esGeneral, 0x9C9F, {xsDublinCore, "description", xpAltArray}, {}},
    {"Title", esGeneral, 0x9C9B, {xsDublinCore, "title", xpAltArray}, {}},
    {"UserRating", esGeneral, 0x4746, {}, {}},
    {"ApertureValue", esDetails, 0x9202, {xsExif, "ApertureValue", xpSimple}, {}},
    {"BodySerialNumber", esDetails, 0xA431, {}, {}},
    {"BrightnessValue", esDetails, 0x9203, {xsExif, "BrightnessValue", xpSimple}, {}},
    {"CameraOwnerName", esDetails, 0xA430, {}, {}},
    {"ColorSpace", esDetails, 0xA001, {xsExif, "ColorSpace", xpSimple}, {}},
    {"CompressedBitsPerPixel", esDetails, 0x9102, {xsExif, "CompressedBitsPerPixel", xpSimple}, {}},
    {"Contrast", esDetails, 0xA408, {xsExif, "Contrast", xpSimple}, {}},
    {"DateTimeOriginal", esDetails, 0x9003, {xsExif, "DateTimeOriginal", xpSimple}, {}},
    {"DateTimeDigitized", esDetails, 0x9004, {xsExif, "DateTimeDigitized", xpSimple}, {}},
    {"DigitalZoomRatio", esDetails, 0xA404, {xsExif, "DigitalZoomRatio", xpSimple}, {}},
    {"ExifVersion", esDetails, 0x9000, {}, {}},
    {"ExifImageWidth", esDetails, 0xA002, {xsExif, "PixelXDimension", xpSimple}, {}},
    {"ExifImageHeight", esDetails, 0xA003, {xsExif, "PixelYDimension", xpSimple}, {}},
    {"ExposureBiasValue", esDetails, 0x9204, {xsExif, "ExposureBiasValue", xpSimple}, {}},
    {"ExposureIndex", esDetails, 0xA215, {}, {}},
    {"ExposureMode", esDetails, 0xA402, {xsExif, "ExposureMode", xpSimple}, {}},
    {"ExposureProgram", esDetails, 0x8822, {xsExif, "ExposureProgram", xpSimple}, {}},
    {"ExposureTime", esDetails, 0x829A, {xsExif, "ExposureTime", xpSimple}, {}},
    {"FileSource", esDetails, 0xA300, {xsExif, "FileSource", xpSimple}, {}},
    {"Flash", esDetails, 0x9209, {}, {}},
    {"FlashPixVersion", esDetails, 0xA000, {}, {}},
    {"FNumber", esDetails, 0x829D, {xsExif, "FNumber", xpSimple}, {}},
    {"FocalLength", esDetails, 0x920A, {}, {}},
    {"FocalLengthIn35mmFilm", esDetails, 0xA405, {xsExif, "FocalLengthIn35mmFilm", xpSimple}, {}},
    {"FocalPlaneResolution", esDetails, 0xA20E, {}, {}},
    {"GainControl", esDetails, 0xA407, {xsExif, "GainControl", xpSimple}, {}},
    {"ImageUniqueID", esDetails, 0xA420, {xsExif, "ImageUniqueID", xpSimple}, {}},
    {"ISOSpeedRatings", esDetails, 0x8827, {}, {}},
    {"LensMake", esDetails, 0xA433, {}, {}},
    {"LensModel", esDetails, 0xA434, {}, {}},
    {"LensSerialNumber", esDetails, 0xA435, {}, {}},
    {"LightSource", esDetails, 0x9208, {xsExif, "LightSource", xpSimple}, {}},
    {"MaxApertureValue", esDetails, 0x9205, {xsExif, "MaxApertureValue", xpSimple}, {}},
    {"MeteringMode", esDetails, 0x9207, {xsExif, "MeteringMode", xpSimple}, {}},
    {"OffsetSchema", esDetails, 0xEA1D, {}, {}},
    {"RelatedSoundFile", esDetails, 0xA004, {xsExif, "RelatedSoundFile", xpSimple}, {}},
    {"Rendering", esDetails, 0xA401, {xsExif, "CustomRendered", xpSimple}, {}},
    {"Saturation", esDetails, 0xA409, {xsExif, "Saturation", xpSimple}, {}},
    {"SceneCaptureType", esDetails, 0xA406, {xsExif, "SceneCaptureType", xpSimple}, {}},
    {"SceneType", esDetails, 0xA301, {xsExif, "SceneType", xpSimple}, {}},
    {"SensingMethod", esDetails, 0xA217, {xsExif, "SensingMethod", xpSimple}, {}},
    {"Sharpness", esDetails, 0xA40A, {xsExif, "Sharpness", xpSimple}, {}},
    {"ShutterSpeedValue", esDetails, 0x9201, {xsExif, "ShutterSpeedValue", xpSimple}, {}},
    {"SpectralSensitivity", esDetails, 0x8824, {xsExif, "SpectralSensitivity", xpSimple}, {}},
    {"SubjectDistance", esDetails, 0x9206, {xsExif, "SubjectDistance", xpSimple}, {}},
    {"SubjectDistanceRange", esDetails, 0xA40C, {xsExif, "SubjectDistanceRange", xpSimple}, {}},
    {"SubjectLocation", esDetails, 0xA214, {}, {}},
    {"SubsecTime", esDetails, 0x9290, {}, {}},
    {"SubsecTimeOriginal", esDetails, 0x9291, {}, {}},
    {"SubsecTimeDigitized", esDetails, 0x9292, {}, {}},
    {"WhiteBalance", esDetails, 0xA403, {}, {}},
    {"InteropTypeName", esInterop, 0x0001, {}, {}},
    {"InteropVersion", esInterop, 0x0002, {}, {}},
    {"ThumbnailOrientation", esThumbnail, 0x0112, {}, {}},
    {"ThumbnailResolution", esThumbnail, 0x011A, {}, {}},
};

// The documented GPS properties: tag and the name of their mirror in the exif schema, which
// GetGPSTagXMPName gives ("" for none).
const std::map<std::string_view, std::pair<TTiffTagID, std::string_view>> DocumentedGPSProperties = {
    {"GPSVersion", {0x00, "GPSVersionID"}},         {"GPSLatitude", {0x02, "GPSLatitude"}},
    {"GPSLongitude", {0x04, "GPSLongitude"}},       {"GPSAltitudeRef", {0x05, "GPSAltitudeRef"}},
    {"GPSAltitude", {0x06, "GPSAltitude"}},         {"GPSSatellites", {0x08, "GPSSatellites"}},
    {"GPSStatus", {0x09, "GPSStatus"}},             {"GPSMeasureMode", {0x0A, "GPSMeasureMode"}},
    {"GPSDOP", {0x0B, "GPSDOP"}},                   {"GPSSpeedRef", {0x0C, "GPSSpeedRef"}},
    {"GPSSpeed", {0x0D, "GPSSpeed"}},               {"GPSTrackRef", {0x0E, "GPSTrackRef"}},
    {"GPSTrack", {0x0F, "GPSTrack"}},               {"GPSImgDirectionRef", {0x10, "GPSImgDirectionRef"}},
    {"GPSImgDirection", {0x11, "GPSImgDirection"}}, {"GPSMapDatum", {0x12, "GPSMapDatum"}},
    {"GPSDestLatitude", {0x14, "GPSDestLatitude"}}, {"GPSDestLongitude", {0x16, "GPSDestLongitude"}},
    {"GPSDestBearingRef", {0x17, "GPSDestBearingRef"}}, {"GPSDestBearing", {0x18, "GPSDestBearing"}},
    {"GPSDestDistanceRef", {0x19, "GPSDestDistanceRef"}}, {"GPSDestDistance", {0x1A, "GPSDestDistance"}},
    {"GPSDateStamp", {0x1D, ""}},                   {"GPSTimeStampHour", {0x07, "GPSTimeStamp"}},
    {"GPSTimeStampMinute", {0x07, "GPSTimeStamp"}}, {"GPSTimeStampSecond", {0x07, "GPSTimeStamp"}},
    {"GPSDateTimeUTC", {0x1D, ""}},                 {"GPSDifferential", {0x1E, "GPSDifferential"}},
};

// Two mirrors match when their names are equal and, unless both names are empty, their schema and
// kind are equal too. An absent mirror on either side therefore matches whatever schema and kind
// the row leaves in its unused slot: `{}` against a nameless mirror with schema `xsExif` is still
// a match.
bool SameMirror(const TExifPropertyMirror& A, const TExifPropertyMirror& B)
{
    return A.Name == B.Name && (A.Name.empty() || (A.Schema == B.Schema && A.Kind == B.Kind));
}

// Checks the table against both documented lists in both directions: every documented name has a
// row with the stated section, tag and mirrors, and every row has a documented name.
TEST(ExifPropertyTable, HoldsTheDocumentedPropertiesWithTheirTagsAndMirrors)
{
    // Maps each row's name to the row. A second row with the same name fails `emplace` and is
    // reported as "twice"; it stays out of the map, so the checks below see only the first row of
    // that name.
    std::map<std::string_view, const TExifPropertyInfo*> Rows;
    // Streaming `Row.Name` after the expectation puts the duplicated name into the failure
    // message.
    for (const TExifPropertyInfo& Row : ExifPropertyTable()) EXPECT_TRUE(Rows.emplace(Row.Name, &Row).second) << Row.Name << " twice";

    // Gathers every documented name from both lists so that the last loop can name rows that
    // neither list holds.
    std::set<std::string_view> Documented;
    for (const TDocumentedProperty& Expected : DocumentedProperties) {
        // The trace adds the property's name to every failure reported inside this iteration.
        SCOPED_TRACE(Expected.Name);
        Documented.insert(Expected.Name);
        const auto It = Rows.find(Expected.Name);
        // A missing row ends the whole test here, because `ASSERT_NE` returns from the test body.
        // Properties later in the list then go unchecked until this one is added.
        ASSERT_NE(It, Rows.end());
        const TExifPropertyInfo& Row = *It->second;
        EXPECT_EQ(Row.Section, Expected.Section);
        EXPECT_EQ(Row.Tag, Expected.Tag);
        // The actual mirror name is streamed so that the failure message shows what the row holds
        // instead.
        EXPECT_TRUE(SameMirror(Row.Mirrors[0], Expected.First)) << Row.Mirrors[0].Name;
        EXPECT_TRUE(SameMirror(Row.Mirrors[1], Expected.Second)) << Row.Mirrors[1].Name;
    }
    // GPS rows are checked only for section, tag and the name `GetGPSTagXMPName` gives, not
    // through their mirrors. Tags repeat in this list: the three time-stamp parts share 0x07, and
    // the date stamp and the UTC date-time share 0x1D.
    for (const auto& [Name, Expected] : DocumentedGPSProperties) {
        SCOPED_TRACE(Name);
        Documented.insert(Name);
        const auto It = Rows.find(Name);
        ASSERT_NE(It, Rows.end());
        EXPECT_EQ(It->second->Section, esGPS);
        EXPECT_EQ(It->second->Tag, Expected.first);
        // An expected "" asserts that `GetGPSTagXMPName` gives an empty name for a tag, as it must
        // here for 0x1D.
        EXPECT_EQ(GetGPSTagXMPName(It->second->Tag), Expected.second);
    }
    // The reverse direction: a row added to the table without a matching documented entry fails
    // here.
    for (const auto& [Name, Row] : Rows) EXPECT_TRUE(Documented.contains(Name)) << Name << " is not documented";
}

// The list orders each group by ListOrder and the mirrors are found by tag: a place given twice
// or a mirrored tag in two rows would make one of them depend on the table's order.
TEST(ExifPropertyTable, ListPlacesAndMirroredTagsAreUnique)
{
    // Places are keyed by section and order together, so two rows in different sections may share
    // a `ListOrder` value.
    std::set<std::pair<TExifSectionKind, int>> Places;
    // Keyed by tag alone, not by section: a mirrored tag must be unique across the general and
    // details sections combined.
    std::set<TTiffTagID> MirroredTags;
    for (const TExifPropertyInfo& Row : ExifPropertyTable()) {
        SCOPED_TRACE(Row.Name);
        // A row has a positive `ListOrder` exactly when it has a caption, so it is either listed
        // with both or with neither.
        EXPECT_EQ(Row.ListOrder > 0, !Row.ListCaption.empty());
        if (Row.ListOrder > 0) {
            // A failed insert means two listed rows in one section share the same `ListOrder`.
            EXPECT_TRUE(Places.insert({Row.Section, Row.ListOrder}).second);
        }
        // A second mirror is only allowed when there is a first one.
        EXPECT_TRUE(Row.Mirrors[1].Name.empty() || !Row.Mirrors[0].Name.empty());
        if (!Row.Mirrors[0].Name.empty()) {
            // Only rows of the general and details sections may carry mirrors. This keeps tag
            // clashes across IFDs out of the mirror lookup: Orientation (general) and
            // ThumbnailOrientation (thumbnail) both use 0x0112, and only the general row is
            // mirrored.
            EXPECT_TRUE(Row.Section == esGeneral || Row.Section == esDetails);
            // A second mirrored row with the same tag fails here. For example, a mirror given to a
            // details row reusing a general row's mirrored tag would be caught.
            EXPECT_TRUE(MirroredTags.insert(Row.Tag).second);
        }
    }
}

}  // namespace
