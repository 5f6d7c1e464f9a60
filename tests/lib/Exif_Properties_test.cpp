/*
 * Checks how the property getters and setters of the EXIF data classes map onto tags in their
 * sections and onto mirror properties in the XMP packet. A table of rows, one per property, gives
 * a sample value and a missing value, the section, tag ID, data type and element count a setter
 * must produce, and the XMP mirrors with the text ReadValue must return. Table-driven tests loop
 * over the rows to check writing, reading back, change counting and the three XMP write policies.
 * A second table of enumerated properties stores raw words or bytes to check range checking. The
 * remaining tests pin down the rules of single properties, such as comment encodings, author and
 * artist, keywords, image size types, date mirrors and their zones, IPTC follow-up and Rewrite.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/TestBytes.h"
#include "lib/TestCli.h"
#include "lib/TestExifOwner.h"
#include "lib/TestJPEG.h"
#include "lib/TestTiff.h"
#include "rtl/DateUtils.h"

using namespace Tessel::Exif;
using TestExif::AddXMP;
using TestExif::FindXMP;
using TestExif::IDsOf;
using TestExif::LoadGraphic;
using TestExif::TChangeCounter;

namespace {

using TIDs = std::vector<TTiffTagID>;

// Builds a TDateTime from its parts. A date that fails to encode marks the running test as failed
// through EXPECT_TRUE but does not stop it.
TDateTime When(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec = 0)
{
    TDateTime Result;
    EXPECT_TRUE(TryEncodeDateTime(Year, Month, Day, Hour, Min, Sec, MSec, Result));
    return Result;
}

// Copies exactly DataSize bytes of the tag's raw data, so embedded NULs and padding are kept and a
// comparison sees the whole payload.
std::string Bytes(TExifTag& Tag) { return std::string(reinterpret_cast<const char*>(Tag.Data()), static_cast<size_t>(Tag.DataSize())); }

// Each UTF-16 code unit becomes two bytes with the low byte first; for example, 0x0041 gives the
// bytes 0x41, 0x00. No terminator or byte-order mark is added.
std::string UTF16LE(std::u16string_view Text)
{
    std::string Result;
    for (char16_t C : Text) Result += Bin({C & 0xFF, C >> 8});
    return Result;
}

// Same as UTF16LE but with the high byte first, so 0x0041 gives 0x00, 0x41.
std::string UTF16BE(std::u16string_view Text)
{
    std::string Result;
    for (char16_t C : Text) Result += Bin({C >> 8, C & 0xFF});
    return Result;
}

// ---------------------------------------------------------------------------------------------
// The property table

struct TMirrorRow {
    TXMPKnownNamespace Schema;
    std::string_view Name;
    TXMPPropertyKind Kind;
    std::string Value;  // as ReadValue gives it; items of arrays joined by ","
};

// One property under test. Set and Reads come from the PROPERTY macro, Section and ID say where
// the tag must be found, and Mirrors is left empty for properties that have no XMP counterpart.
struct TPropertyRow {
    std::string_view Name;
    // Sets the sample value, or the missing value.
    std::function<void(TCustomExifData&, bool Missing)> Set;
    // Whether the getter gives the sample value, or the missing value.
    std::function<bool(TCustomExifData&, bool Missing)> Reads;
    TExifSectionKind Section;
    TTiffTagID ID;
    TTiffDataType Type;  // as written into a new tag
    // For ASCII tags the count includes the terminating NUL ("Canon" gives 6, a date 19 + 1 = 20).
    // For the Windows BYTE tags it is two bytes per UTF-16 unit plus a two-byte terminator ("Ann"
    // gives 3 * 2 + 2 = 8, "Holiday" gives 16).
    int32_t Count;
    std::vector<TMirrorRow> Mirrors = {};
};

// Expands to three initializers: the stringized property name, a lambda calling Set<Name> with the
// sample or the missing value, and a lambda comparing <Name>() against the same choice. Sample and
// Missing are pasted into both lambdas, so they are evaluated afresh on every call and must be
// valid expressions in both.
#define PROPERTY(Name, Sample, Missing)                                                                                  \
    #Name, [](TCustomExifData& D, bool M) { D.Set##Name(M ? Missing : Sample); },                                        \
        [](TCustomExifData& D, bool M) { return D.Name() == (M ? Missing : Sample); }

// Taken and TakenXMP describe the same moment. The EXIF tag holds it as 19 characters plus a NUL,
// and the mirrors read back in the XMP form, here without fraction or zone.
const TDateTime Taken = When(2019, 5, 1, 13, 45, 10);
// Default-constructed values act as the missing value for dates and for unsigned and signed
// fractions. Setting them must remove the tag.
const TDateTimeTagValue NoDate;
const std::string TakenXMP = "2019-05-01T13:45:10";
constexpr TTiffLongWordFraction NoFraction;
constexpr TTiffLongIntFraction NoSFraction;

// The table is a function-local static, so it is built once on first call and then shared by every
// test. Rows read as follows. A fraction with denominator 1 reads back in its mirror as the
// numerator alone (4/1 gives "4"), while others keep their terms unreduced ("28/10", "99837/469").
// Keywords "a;b" become the bag items a and b, joined by "," in Value. The two Rating mirrors use
// different scales for the same star rating. ThumbnailOrientation uses the same tag ID as
// Orientation but in the thumbnail section, and it has no mirror.
const std::vector<TPropertyRow>& PropertyRows()
{
    static const std::vector<TPropertyRow> Rows = {
        {PROPERTY(CameraMake, "Canon", ""), esGeneral, ttMake, tdAscii, 6, {{xsTIFF, "Make", xpSimple, "Canon"}}},
        {PROPERTY(CameraModel, "EOS 5D", ""), esGeneral, ttModel, tdAscii, 7, {{xsTIFF, "Model", xpSimple, "EOS 5D"}}},
        {PROPERTY(Copyright, "(c) Ann", ""), esGeneral, ttCopyright, tdAscii, 8, {{xsDublinCore, "rights", xpAltArray, "(c) Ann"}}},
        {PROPERTY(DateTime, TDateTimeTagValue(Taken), NoDate), esGeneral, ttDateTime, tdAscii, 20,
         {{xsTIFF, "DateTime", xpSimple, TakenXMP}}},
        {PROPERTY(ImageDescription, "A lake", ""), esGeneral, ttImageDescription, tdAscii, 7,
         {{xsDublinCore, "description", xpAltArray, "A lake"}}},
        {PROPERTY(Orientation, toRightTop, toUndefined), esGeneral, ttOrientation, tdWord, 1,
         {{xsTIFF, "Orientation", xpSimple, "6"}}},
        {PROPERTY(Software, "Exifant", ""), esGeneral, ttSoftware, tdAscii, 8,
         {{xsXMPBasic, "CreatorTool", xpSimple, "Exifant"}, {xsTIFF, "Software", xpSimple, "Exifant"}}},
        {PROPERTY(Author, "Ann", ""), esGeneral, ttWindowsAuthor, tdByte, 8,
         {{xsDublinCore, "creator", xpSeqArray, "Ann"}, {xsTIFF, "Artist", xpSimple, "Ann"}}},
        {PROPERTY(Comments, "Hi", ""), esGeneral, ttWindowsComments, tdByte, 6, {{xsExif, "UserComment", xpAltArray, "Hi"}}},
        {PROPERTY(Keywords, "a;b", ""), esGeneral, ttWindowsKeywords, tdByte, 8,
         {{xsDublinCore, "subject", xpBagArray, "a,b"}, {xsMicrosoftPhoto, "LastKeywordXMP", xpBagArray, "a,b"}}},
        {PROPERTY(Subject, "Lake", ""), esGeneral, ttWindowsSubject, tdByte, 10,
         {{xsDublinCore, "description", xpAltArray, "Lake"}}},
        {PROPERTY(Title, "Holiday", ""), esGeneral, ttWindowsTitle, tdByte, 16, {{xsDublinCore, "title", xpAltArray, "Holiday"}}},
        {PROPERTY(UserRating, urThreeStars, urUndefined), esGeneral, ttRating, tdWord, 1,
         {{xsMicrosoftPhoto, "Rating", xpSimple, "50"}, {xsXMPBasic, "Rating", xpSimple, "3"}}},
        {PROPERTY(ApertureValue, TTiffLongWordFraction(28, 10), NoFraction), esDetails, ttApertureValue, tdLongWordFraction, 1,
         {{xsExif, "ApertureValue", xpSimple, "28/10"}}},
        {PROPERTY(BodySerialNumber, "0815", ""), esDetails, ttBodySerialNumber, tdAscii, 5},
        {PROPERTY(BrightnessValue, TTiffLongIntFraction(-3, 2), NoSFraction), esDetails, ttBrightnessValue, tdLongIntFraction, 1,
         {{xsExif, "BrightnessValue", xpSimple, "-3/2"}}},
        {PROPERTY(CameraOwnerName, "Ann", ""), esDetails, ttCameraOwnerName, tdAscii, 4},
        {PROPERTY(ColorSpace, csAdobeRGB, csTagMissing), esDetails, ttColorSpace, tdWord, 1, {{xsExif, "ColorSpace", xpSimple, "2"}}},
        {PROPERTY(CompressedBitsPerPixel, TTiffLongWordFraction(4, 1), NoFraction), esDetails, ttCompressedBitsPerPixel,
         tdLongWordFraction, 1, {{xsExif, "CompressedBitsPerPixel", xpSimple, "4"}}},
        {PROPERTY(Contrast, cnHard, cnTagMissing), esDetails, ttContrast, tdWord, 1, {{xsExif, "Contrast", xpSimple, "2"}}},
        {PROPERTY(DateTimeOriginal, TDateTimeTagValue(Taken), NoDate), esDetails, ttDateTimeOriginal, tdAscii, 20,
         {{xsExif, "DateTimeOriginal", xpSimple, TakenXMP}}},
        {PROPERTY(DateTimeDigitized, TDateTimeTagValue(Taken), NoDate), esDetails, ttDateTimeDigitized, tdAscii, 20,
         {{xsExif, "DateTimeDigitized", xpSimple, TakenXMP}}},
        {PROPERTY(DigitalZoomRatio, TTiffLongWordFraction(2, 1), NoFraction), esDetails, ttDigitalZoomRatio, tdLongWordFraction, 1,
         {{xsExif, "DigitalZoomRatio", xpSimple, "2"}}},
        {PROPERTY(ExifImageWidth, TLongWordTagValue(4000), TLongWordTagValue()), esDetails, ttPixelXDimension, tdLongWord, 1,
         {{xsExif, "PixelXDimension", xpSimple, "4000"}}},
        {PROPERTY(ExifImageHeight, TLongWordTagValue(3000), TLongWordTagValue()), esDetails, ttPixelYDimension, tdLongWord, 1,
         {{xsExif, "PixelYDimension", xpSimple, "3000"}}},
        {PROPERTY(ExposureBiasValue, TTiffLongIntFraction(-1, 3), NoSFraction), esDetails, ttExposureBiasValue,
         tdLongIntFraction, 1, {{xsExif, "ExposureBiasValue", xpSimple, "-1/3"}}},
        {PROPERTY(ExposureIndex, TTiffLongWordFraction(100, 1), NoFraction), esDetails, ttExposureIndex, tdLongWordFraction, 1},
        {PROPERTY(ExposureMode, exManual, exTagMissing), esDetails, ttExposureMode, tdWord, 1, {{xsExif, "ExposureMode", xpSimple, "1"}}},
        {PROPERTY(ExposureProgram, eeAperturePriority, eeTagMissing), esDetails, ttExposureProgram, tdWord, 1,
         {{xsExif, "ExposureProgram", xpSimple, "3"}}},
        {PROPERTY(ExposureTime, TTiffLongWordFraction(1, 250), NoFraction), esDetails, ttExposureTime, tdLongWordFraction, 1,
         {{xsExif, "ExposureTime", xpSimple, "1/250"}}},
        {PROPERTY(FileSource, fsDigitalCamera, fsUnknown), esDetails, ttFileSource, tdUndefined, 1,
         {{xsExif, "FileSource", xpSimple, "3"}}},
        {PROPERTY(FNumber, TTiffLongWordFraction(28, 10), NoFraction), esDetails, ttFNumber, tdLongWordFraction, 1,
         {{xsExif, "FNumber", xpSimple, "28/10"}}},
        {PROPERTY(FocalLength, TTiffLongWordFraction(50, 1), NoFraction), esDetails, ttFocalLength, tdLongWordFraction, 1},
        {PROPERTY(FocalLengthIn35mmFilm, TWordTagValue(75), TWordTagValue()), esDetails, ttFocalLengthIn35mmFilm, tdWord, 1,
         {{xsExif, "FocalLengthIn35mmFilm", xpSimple, "75"}}},
        {PROPERTY(GainControl, egHighGainDown, egTagMissing), esDetails, ttGainControl, tdWord, 1,
         {{xsExif, "GainControl", xpSimple, "4"}}},
        {PROPERTY(ImageUniqueID, "abc123", ""), esDetails, ttImageUniqueID, tdAscii, 7, {{xsExif, "ImageUniqueID", xpSimple, "abc123"}}},
        {PROPERTY(LensMake, "Zeiss", ""), esDetails, ttLensMake, tdAscii, 6},
        {PROPERTY(LensModel, "Planar", ""), esDetails, ttLensModel, tdAscii, 7},
        {PROPERTY(LensSerialNumber, "42", ""), esDetails, ttLensSerialNumber, tdAscii, 3},
        {PROPERTY(LightSource, elD65, elTagMissing), esDetails, ttLightSource, tdWord, 1, {{xsExif, "LightSource", xpSimple, "21"}}},
        {PROPERTY(MaxApertureValue, TTiffLongWordFraction(3, 1), NoFraction), esDetails, ttMaxApertureValue, tdLongWordFraction, 1,
         {{xsExif, "MaxApertureValue", xpSimple, "3"}}},
        {PROPERTY(MeteringMode, emPattern, emTagMissing), esDetails, ttMeteringMode, tdWord, 1, {{xsExif, "MeteringMode", xpSimple, "5"}}},
        {PROPERTY(OffsetSchema, TLongIntTagValue(-100), TLongIntTagValue()), esDetails, ttOffsetSchema, tdLongInt, 1},
        {PROPERTY(RelatedSoundFile, "SND00001.WAV", ""), esDetails, ttRelatedSoundFile, tdAscii, 13,
         {{xsExif, "RelatedSoundFile", xpSimple, "SND00001.WAV"}}},
        {PROPERTY(Rendering, erCustom, erTagMissing), esDetails, ttCustomRendered, tdWord, 1, {{xsExif, "CustomRendered", xpSimple, "1"}}},
        {PROPERTY(Saturation, euHigh, euTagMissing), esDetails, ttSaturation, tdWord, 1, {{xsExif, "Saturation", xpSimple, "2"}}},
        {PROPERTY(SceneCaptureType, ecNightScene, ecTagMissing), esDetails, ttSceneCaptureType, tdWord, 1,
         {{xsExif, "SceneCaptureType", xpSimple, "3"}}},
        {PROPERTY(SceneType, esDirectlyPhotographed, esUnknown), esDetails, ttSceneType, tdUndefined, 1,
         {{xsExif, "SceneType", xpSimple, "1"}}},
        {PROPERTY(SensingMethod, esOneChip, esTagMissing), esDetails, ttSensingMethod, tdWord, 1, {{xsExif, "SensingMethod", xpSimple, "2"}}},
        {PROPERTY(Sharpness, ehSoft, ehTagMissing), esDetails, ttSharpness, tdWord, 1, {{xsExif, "Sharpness", xpSimple, "1"}}},
        {PROPERTY(ShutterSpeedValue, TTiffLongIntFraction(8, 1), NoSFraction), esDetails, ttShutterSpeedValue, tdLongIntFraction, 1,
         {{xsExif, "ShutterSpeedValue", xpSimple, "8"}}},
        {PROPERTY(SpectralSensitivity, "ASTM", ""), esDetails, ttSpectralSensitivity, tdAscii, 5,
         {{xsExif, "SpectralSensitivity", xpSimple, "ASTM"}}},
        {PROPERTY(SubjectDistance, TTiffLongWordFraction(5, 2), NoFraction), esDetails, ttSubjectDistance, tdLongWordFraction, 1,
         {{xsExif, "SubjectDistance", xpSimple, "5/2"}}},
        {PROPERTY(SubjectDistanceRange, edClose, edTagMissing), esDetails, ttSubjectDistanceRange, tdWord, 1,
         {{xsExif, "SubjectDistanceRange", xpSimple, "2"}}},
        {PROPERTY(SubjectLocation, TSmallPoint(10, 20), InvalidSmallPoint), esDetails, ttSubjectLocation, tdWord, 2,
         {{xsExif, "SubjectLocation", xpSeqArray, "10,20"}}},
        {PROPERTY(SubsecTime, "5", ""), esDetails, ttSubsecTime, tdAscii, 2},
        {PROPERTY(SubsecTimeOriginal, "25", ""), esDetails, ttSubsecTimeOriginal, tdAscii, 3},
        {PROPERTY(SubsecTimeDigitized, "125", ""), esDetails, ttSubsecTimeDigitized, tdAscii, 4},
        {PROPERTY(InteropTypeName, "R98", ""), esInterop, ttInteropTypeName, tdAscii, 4},
        {PROPERTY(ThumbnailOrientation, toLeftBottom, toUndefined), esThumbnail, ttOrientation, tdWord, 1},
        {PROPERTY(GPSAltitudeRef, alBelowSeaLevel, alTagMissing), esGPS, ttGPSAltitudeRef, tdByte, 1,
         {{xsExif, "GPSAltitudeRef", xpSimple, "1"}}},
        {PROPERTY(GPSAltitude, TTiffLongWordFraction(340, 1), NoFraction), esGPS, ttGPSAltitude, tdLongWordFraction, 1,
         {{xsExif, "GPSAltitude", xpSimple, "340"}}},
        {PROPERTY(GPSSatellites, "06", ""), esGPS, ttGPSSatellites, tdAscii, 3, {{xsExif, "GPSSatellites", xpSimple, "06"}}},
        {PROPERTY(GPSStatus, stMeasurementVoid, stMissingOrInvalid), esGPS, ttGPSStatus, tdAscii, 2,
         {{xsExif, "GPSStatus", xpSimple, "V"}}},
        {PROPERTY(GPSMeasureMode, mm3D, mmUnknown), esGPS, ttGPSMeasureMode, tdAscii, 2, {{xsExif, "GPSMeasureMode", xpSimple, "3"}}},
        {PROPERTY(GPSDOP, TTiffLongWordFraction(12, 10), NoFraction), esGPS, ttGPSDOP, tdLongWordFraction, 1,
         {{xsExif, "GPSDOP", xpSimple, "12/10"}}},
        {PROPERTY(GPSSpeedRef, srKnots, srMissingOrInvalid), esGPS, ttGPSSpeedRef, tdAscii, 2, {{xsExif, "GPSSpeedRef", xpSimple, "N"}}},
        {PROPERTY(GPSSpeed, TTiffLongWordFraction(5, 1), NoFraction), esGPS, ttGPSSpeed, tdLongWordFraction, 1,
         {{xsExif, "GPSSpeed", xpSimple, "5"}}},
        {PROPERTY(GPSTrackRef, drMagneticNorth, drMissingOrInvalid), esGPS, ttGPSTrackRef, tdAscii, 2,
         {{xsExif, "GPSTrackRef", xpSimple, "M"}}},
        {PROPERTY(GPSTrack, TTiffLongWordFraction(90, 1), NoFraction), esGPS, ttGPSTrack, tdLongWordFraction, 1,
         {{xsExif, "GPSTrack", xpSimple, "90"}}},
        {PROPERTY(GPSImgDirectionRef, drTrueNorth, drMissingOrInvalid), esGPS, ttGPSImgDirectionRef, tdAscii, 2,
         {{xsExif, "GPSImgDirectionRef", xpSimple, "T"}}},
        {PROPERTY(GPSImgDirection, TTiffLongWordFraction(99837, 469), NoFraction), esGPS, ttGPSImgDirection, tdLongWordFraction, 1,
         {{xsExif, "GPSImgDirection", xpSimple, "99837/469"}}},
        {PROPERTY(GPSMapDatum, "WGS-84", ""), esGPS, ttGPSMapDatum, tdAscii, 7, {{xsExif, "GPSMapDatum", xpSimple, "WGS-84"}}},
        {PROPERTY(GPSDestBearingRef, drTrueNorth, drMissingOrInvalid), esGPS, ttGPSDestBearingRef, tdAscii, 2,
         {{xsExif, "GPSDestBearingRef", xpSimple, "T"}}},
        {PROPERTY(GPSDestBearing, TTiffLongWordFraction(15, 1), NoFraction), esGPS, ttGPSDestBearing, tdLongWordFraction, 1,
         {{xsExif, "GPSDestBearing", xpSimple, "15"}}},
        {PROPERTY(GPSDestDistanceRef, dsMiles, dsMissingOrInvalid), esGPS, ttGPSDestDistanceRef, tdAscii, 2,
         {{xsExif, "GPSDestDistanceRef", xpSimple, "M"}}},
        {PROPERTY(GPSDestDistance, TTiffLongWordFraction(3, 2), NoFraction), esGPS, ttGPSDestDistance, tdLongWordFraction, 1,
         {{xsExif, "GPSDestDistance", xpSimple, "3/2"}}},
        {PROPERTY(GPSDateStamp, "2015:03:14", ""), esGPS, ttGPSDateStamp, tdAscii, 11},
        {PROPERTY(GPSDifferential, dfCorrectionApplied, dfTagMissing), esGPS, ttGPSDifferential, tdWord, 1,
         {{xsExif, "GPSDifferential", xpSimple, "1"}}},
    };
    return Rows;
}

#undef PROPERTY

// Sets the row's sample in fresh data under Policy, with the row's mirrors present beforehand
// (holding "old") or not.
void SetSample(TExifData& Data, const TPropertyRow& Row, TXMPWritePolicy Policy, bool MirrorsExist)
{
    // The policy is set before anything is written, so it governs both the preparation and the
    // setter call.
    Data.SetXMPWritePolicy(Policy);
    // Each mirror is created with the kind it would get from the setter but holds "old". A later
    // read of the sample value then proves the setter updated it rather than leaving it alone.
    if (MirrorsExist)
        for (const auto& M : Row.Mirrors) AddXMP(Data.XMPPacket(), M.Schema, M.Name, M.Kind, "old");
    Row.Set(Data, false);
}

}  // namespace

TEST(ExifProperties, EachWritesItsTagAndReadsItBackWithOneChange)
{
    // Each row gets fresh data, so tags and mirrors from one property cannot affect the next.
    for (const auto& Row : PropertyRows()) {
        TExifData Data;
        // With no tag present, the getter must already return the missing value.
        EXPECT_TRUE(Row.Reads(Data, true)) << Row.Name << ": an absent tag reads as missing";
        // Changes.Count is checked as the number of change notifications since setup or the last
        // reset. One setter call must count once, even when it writes a tag and its mirrors.
        TChangeCounter Changes(Data);
        Row.Set(Data, false);
        EXPECT_EQ(Changes.Count, 1) << Row.Name;
        EXPECT_TRUE(Row.Reads(Data, false)) << Row.Name;
        TExifTag* Tag;
        // ASSERT rather than EXPECT, because the next lines dereference Tag.
        ASSERT_TRUE(Data.Sections(Row.Section).Find(Row.ID, Tag)) << Row.Name;
        EXPECT_EQ(Tag->DataType(), Row.Type) << Row.Name;
        EXPECT_EQ(Tag->ElementCount(), Row.Count) << Row.Name;

        // Reset so the removal is counted on its own.
        Changes.Count = 0;
        Row.Set(Data, true);
        EXPECT_EQ(Changes.Count, 1) << Row.Name;
        // Writing the missing value must delete the tag rather than keep an empty or zero one.
        EXPECT_FALSE(Data.Sections(Row.Section).Find(Row.ID, Tag)) << Row.Name << ": the missing value removes the tag";
        EXPECT_TRUE(Row.Reads(Data, true)) << Row.Name;
    }
}

// Runs every row under each write policy. xwAlwaysUpdate creates each mirror with its kind and the
// value. xwUpdateIfExists creates nothing but overwrites the "old" values, and the missing value
// then deletes them. xwRemove deletes existing mirrors while the tag itself is still written.
TEST(ExifProperties, MirrorsAreWrittenUnderTheWritePolicy)
{
    for (const auto& Row : PropertyRows()) {
        {
            // Always: created with their kind and the value.
            TExifData Data;
            SetSample(Data, Row, xwAlwaysUpdate, false);
            for (const auto& M : Row.Mirrors) {
                TXMPProperty* P = FindXMP(Data.XMPPacket(), M.Schema, M.Name);
                ASSERT_NE(P, nullptr) << Row.Name << " " << M.Name;
                EXPECT_EQ(P->Kind(), M.Kind) << Row.Name << " " << M.Name;
                EXPECT_EQ(P->ReadValue(), M.Value) << Row.Name << " " << M.Name;
            }
            // A row listed without mirrors must create no schema at all, so a mirror missing from
            // the table shows up here.
            if (Row.Mirrors.empty()) {
                EXPECT_EQ(Data.XMPPacket().SchemaCount(), 0) << Row.Name << ": no mirror";
            }
        }
        {
            // If exists: nothing new, but what is there follows.
            TExifData Data;
            SetSample(Data, Row, xwUpdateIfExists, false);
            EXPECT_EQ(Data.XMPPacket().SchemaCount(), 0) << Row.Name;
            // A second data object keeps the "nothing new" check above apart from the packet that
            // had mirrors placed in advance.
            TExifData Existing;
            SetSample(Existing, Row, xwUpdateIfExists, true);
            for (const auto& M : Row.Mirrors) {
                TXMPProperty* P = FindXMP(Existing.XMPPacket(), M.Schema, M.Name);
                ASSERT_NE(P, nullptr) << Row.Name << " " << M.Name;
                EXPECT_EQ(P->ReadValue(), M.Value) << Row.Name << " " << M.Name;
            }
            // The missing value removes them.
            Row.Set(Existing, true);
            for (const auto& M : Row.Mirrors)
                EXPECT_EQ(FindXMP(Existing.XMPPacket(), M.Schema, M.Name), nullptr) << Row.Name << " " << M.Name;
        }
        {
            // Remove: the mirrors go, the tag is written.
            TExifData Data;
            SetSample(Data, Row, xwRemove, true);
            for (const auto& M : Row.Mirrors)
                EXPECT_EQ(FindXMP(Data.XMPPacket(), M.Schema, M.Name), nullptr) << Row.Name << " " << M.Name;
            // Removing the mirrors must not keep the tag from being written.
            EXPECT_TRUE(Row.Reads(Data, false)) << Row.Name;
        }
    }
}

TEST(ExifProperties, RefusedWritesLeaveTagAndMirrorAlone)
{
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.SetCameraMake("Canon");
    // Bytes above 0x7F in an ASCII tag are refused with ENotOnlyASCIIError while ASCII enforcement
    // is on. The throw leaves both the tag and its tiff:Make mirror holding "Canon".
    EXPECT_THROW(Data.SetCameraMake("Caf\xC3\xA9"), ENotOnlyASCIIError);
    EXPECT_EQ(Data.CameraMake(), "Canon");
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsTIFF, "Make")->ReadValue(), "Canon");
    // With enforcement off, the same bytes are stored in the ASCII tag as given.
    Data.SetEnforceASCII(false);
    Data.SetCameraMake("Caf\xC3\xA9");
    EXPECT_EQ(Data.CameraMake(), "Caf\xC3\xA9");

    // Plain sections keep the file structure: no tag can be added.
    TCustomExifData Plain;
    Plain.SetXMPWritePolicy(xwAlwaysUpdate);
    EXPECT_THROW(Plain.SetExposureTime({1, 250}), EIllegalEditOfExifData);
    EXPECT_THROW(Plain.SetContrast(cnHard), EIllegalEditOfExifData);
    // No schema appears even under xwAlwaysUpdate, so an edit that throws writes no mirror either.
    EXPECT_EQ(Plain.XMPPacket().SchemaCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// Enumerations

namespace {

// One enumerated property. Get returns the member's number. Min to Max is the range accepted while
// range checking is on (Min is 0 in every row). Missing is the number the getter returns for an
// absent or out-of-range value.
struct TEnumRow {
    std::string_view Name;
    std::function<int(TCustomExifData&)> Get;  // the member's number
    TExifSectionKind Section;
    TTiffTagID ID;
    bool Byte;  // stored as one byte of UNDEFINED, not as a word
    int Min, Max;
    int Missing;
};

// Stringizes the name and wraps the getter so any enumeration type comes back as an int.
#define GETTER(Name) #Name, [](TCustomExifData& D) { return static_cast<int>(D.Name()); }

// Missing is 0 for Orientation, ThumbnailOrientation, UserRating, FileSource and SceneType, and -1
// for the rest. WhiteBalance is checked only here and not in the property table.
const TEnumRow EnumRows[] = {
    {GETTER(Orientation), esGeneral, ttOrientation, false, 0, 8, 0},
    {GETTER(ThumbnailOrientation), esThumbnail, ttOrientation, false, 0, 8, 0},
    {GETTER(UserRating), esGeneral, ttRating, false, 0, 5, 0},
    {GETTER(Contrast), esDetails, ttContrast, false, 0, 2, -1},
    {GETTER(ExposureMode), esDetails, ttExposureMode, false, 0, 2, -1},
    {GETTER(ExposureProgram), esDetails, ttExposureProgram, false, 0, 8, -1},
    {GETTER(GainControl), esDetails, ttGainControl, false, 0, 4, -1},
    {GETTER(LightSource), esDetails, ttLightSource, false, 0, 255, -1},
    {GETTER(MeteringMode), esDetails, ttMeteringMode, false, 0, 6, -1},
    {GETTER(Rendering), esDetails, ttCustomRendered, false, 0, 1, -1},
    {GETTER(Saturation), esDetails, ttSaturation, false, 0, 2, -1},
    {GETTER(SceneCaptureType), esDetails, ttSceneCaptureType, false, 0, 3, -1},
    {GETTER(SensingMethod), esDetails, ttSensingMethod, false, 0, 8, -1},
    {GETTER(Sharpness), esDetails, ttSharpness, false, 0, 2, -1},
    {GETTER(SubjectDistanceRange), esDetails, ttSubjectDistanceRange, false, 0, 3, -1},
    {GETTER(WhiteBalance), esDetails, ttWhiteBalance, false, 0, 1, -1},
    {GETTER(FileSource), esDetails, ttFileSource, true, 0, 3, 0},
    {GETTER(SceneType), esDetails, ttSceneType, true, 0, 1, 0},
    {GETTER(GPSDifferential), esGPS, ttGPSDifferential, false, 0, 1, -1},
};

#undef GETTER

// Writes one element straight into the section, bypassing the setter, so out-of-range numbers can
// be stored. The casts keep the low 8 or 16 bits of Value, and both locals outlive the AddOrUpdate
// call that reads through the pointer.
void Store(TExifData& Data, const TEnumRow& Row, int Value)
{
    const auto Byte = static_cast<uint8_t>(Value);
    const auto Word = static_cast<uint16_t>(Value);
    // The conditional needs a common pointer type, hence the cast to const void* on one branch.
    Data.Sections(Row.Section).AddOrUpdate(Row.ID, Row.Byte ? tdUndefined : tdWord, 1, Row.Byte ? static_cast<const void*>(&Byte) : &Word);
}

}  // namespace

TEST(ExifPropertyEnums, OutOfRangeValuesReadAsMissingOnlyWithTheCheckOn)
{
    for (const auto& Row : EnumRows) {
        // Each probe builds fresh data with its own check setting, so no stored value or cached
        // result carries over to the next probe.
        const auto Get = [&](bool Check, int Stored) {
            TExifData Data;
            Data.SetEnsureEnumsInRange(Check);
            Store(Data, Row, Stored);
            return Row.Get(Data);
        };
        for (const bool Check : {true, false}) {
            EXPECT_EQ(Get(Check, Row.Min), Row.Min) << Row.Name;
            EXPECT_EQ(Get(Check, Row.Max), Row.Max) << Row.Name;
        }
        // Max + 1 is the first number outside the range. It reads as Missing only while checking
        // is on; with checking off the stored number comes through unchanged.
        EXPECT_EQ(Get(true, Row.Max + 1), Row.Missing) << Row.Name;
        EXPECT_EQ(Get(false, Row.Max + 1), Row.Max + 1) << Row.Name << ": the stored value as it is";
        // The whole word (or byte) comes through, not its low bits: 255 is a real metering mode.
        const int Largest = Row.Byte ? 0xFF : 0xFFFE;
        EXPECT_EQ(Get(false, Largest), Largest) << Row.Name << ": the stored value as it is";
        // Data with no tag reads as Missing under the default check setting.
        TExifData Empty;
        EXPECT_EQ(Row.Get(Empty), Row.Missing) << Row.Name;
    }
}

TEST(ExifPropertyEnums, TheWholeStoredWordIsChecked)
{
    // 257 has the low byte of a valid orientation, but is none.
    TExifData Data;
    // SetWordValue writes element 0 as a word. 257 is 0x0101, whose low byte alone would pass as
    // an orientation.
    Data.Sections(esGeneral).SetWordValue(ttOrientation, 0, 257);
    EXPECT_EQ(Data.Orientation(), toUndefined);
    // 256 is 0x0100. Its low byte 0 is a valid contrast, but the whole word is out of range.
    Data.Sections(esDetails).SetWordValue(ttContrast, 0, 256);
    EXPECT_EQ(Data.Contrast(), cnTagMissing);
}

// Writers store small numbers such as the orientation and the rating in other integer types than
// SHORT. They read from any of them, and an edit keeps the type the file has.
TEST(ExifPropertyEnums, AnyIntegerTypeIsReadAndAnEditKeepsIt)
{
    // Each case gives the tag's data type, the raw number stored and whether it must be read. The
    // final case stores 0x10006 as a LONG: its low 16 bits are 6, but the whole value is out of
    // range, so it must not be read.
    const struct {
        TTiffDataType Type;
        uint32_t Stored;
        bool Read;
    } Cases[] = {
        {tdByte, 6, true},      {tdShortInt, 6, true}, {tdWord, 6, true}, {tdSmallInt, 6, true},
        {tdLongWord, 6, true},  {tdLongInt, 6, true},  {tdLongWord, 0x10006, false},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        for (const TTiffTagID ID : {ttOrientation, ttRating}) {
            TExifTag& Tag = Data.Sections(esGeneral).AddOrUpdate(ID, C.Type, 1);
            // The rating tag gets half the number, so 6 becomes 3 and reads as urThreeStars, while
            // 0x10006 becomes 0x8003, which is also out of range.
            const uint32_t Value = ID == ttRating ? C.Stored / 2 : C.Stored;
            const auto Word = static_cast<uint16_t>(Value);
            // memcpy copies TiffElementSize bytes: all four bytes of Value for the long types,
            // otherwise the first one or two bytes of Word in host memory order.
            std::memcpy(Tag.Data(), TiffElementSize(C.Type) == 4 ? static_cast<const void*>(&Value) : &Word,
                        static_cast<size_t>(TiffElementSize(C.Type)));
        }
        // The label for failure messages is the numeric data type followed by the stored number.
        const auto Name = std::to_string(static_cast<int>(C.Type)) + " " + std::to_string(C.Stored);
        EXPECT_EQ(Data.Orientation(), C.Read ? toRightTop : toUndefined) << Name;
        EXPECT_EQ(Data.UserRating(), C.Read ? urThreeStars : urUndefined) << Name;
        // Unreadable cases stop here; only readable ones go on to check that an edit keeps the
        // type.
        if (!C.Read) continue;
        // After the edit each tag must keep the file's type with one element, rather than being
        // switched to SHORT.
        Data.SetOrientation(toBottomRight);
        Data.SetUserRating(urFiveStars);
        for (const TTiffTagID ID : {ttOrientation, ttRating}) {
            TExifTag* Tag;
            ASSERT_TRUE(Data.Sections(esGeneral).Find(ID, Tag)) << Name;
            EXPECT_EQ(Tag->DataType(), C.Type) << Name;
            EXPECT_EQ(Tag->ElementCount(), 1) << Name;
        }
        EXPECT_EQ(Data.Orientation(), toBottomRight) << Name;
        EXPECT_EQ(Data.UserRating(), urFiveStars) << Name;
    }
}

// Colour space has two valid ranges, 1 to 2 and 0xFFFD to 0xFFFF. With checking on, 0, 3 and
// 0xFFFC fall outside both and read as csTagMissing. With checking off, every stored word comes
// back through the uint16_t cast, 0 included.
TEST(ExifPropertyEnums, ColorSpaceHasTwoRanges)
{
    const struct {
        uint16_t Stored;
        TExifColorSpace Checked;
    } Cases[] = {
        {0, csTagMissing}, {1, csRGB}, {2, csAdobeRGB}, {3, csTagMissing}, {0xFFFC, csTagMissing},
        {0xFFFD, csWideGamutRGB}, {0xFFFE, csICCProfile}, {0xFFFF, csUncalibrated},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        Data.Sections(esDetails).SetWordValue(ttColorSpace, 0, C.Stored);
        EXPECT_EQ(Data.ColorSpace(), C.Checked) << C.Stored;
        // The same Data is read a second time after the check is turned off, so the earlier
        // checked result must not stick.
        Data.SetEnsureEnumsInRange(false);
        EXPECT_EQ(static_cast<uint16_t>(Data.ColorSpace()), C.Stored) << C.Stored;
    }
}

// The thumbnail orientation lives in its own section and gets no XMP mirror, even under
// xwAlwaysUpdate. Setting the main orientation writes tiff:Orientation ("3" for toBottomRight) and
// leaves the thumbnail value alone.
TEST(ExifPropertyEnums, OrientationOfTheThumbnailHasNoMirror)
{
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.SetThumbnailOrientation(toRightTop);
    EXPECT_EQ(Data.XMPPacket().SchemaCount(), 0);
    EXPECT_EQ(Data.Orientation(), toUndefined) << "IFD0 is another section";
    Data.SetOrientation(toBottomRight);
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsTIFF, "Orientation")->ReadValue(), "3");
    EXPECT_EQ(Data.ThumbnailOrientation(), toRightTop);
}

// ---------------------------------------------------------------------------------------------
// The rules of single properties

TEST(ExifPropertyRules, ShutterSpeedInMSecsFromTheApexValue)
{
    // The result is 1000 / 2^Tv milliseconds. Tv 6 gives 1000 / 64 = 15.625, Tv 0 gives 1000, Tv
    // -1 gives 2000, and 13/2 = 6.5 gives about 11.05. The empty fraction gives 0.
    const struct {
        TTiffLongIntFraction Tv;
        double MSecs;
    } Cases[] = {{{6, 1}, 15.625}, {{0, 1}, 1000}, {{-1, 1}, 2000}, {{13, 2}, 1000 / std::pow(2.0, 6.5)}, {{}, 0}};
    for (const auto& C : Cases) {
        TExifData Data;
        Data.SetShutterSpeedValue(C.Tv);
        EXPECT_DOUBLE_EQ(Data.ShutterSpeedInMSecs(), C.MSecs) << C.Tv.AsString();
    }
}

TEST(ExifPropertyRules, CommentsReadTheWindowsCommentOrTheUserComment)
{
    // A user comment is an 8-byte character code followed by the text. UNICODE text is converted
    // to UTF-8 and ASCII text is read, both with trailing spaces and NULs dropped. BYTE is
    // accepted as well as UNDEFINED. An all-zero code, a 9-byte comment and an ASCII-typed tag all
    // read as empty.
    const struct {
        const char* Name;
        std::string UserComment;
        TTiffDataType Type;
        std::string Expected;
    } Cases[] = {
        {"Unicode", std::string("UNICODE\0", 8) + UTF16LE(u"Hi  "), tdUndefined, "Hi"},
        {"Unicode umlaut", std::string("UNICODE\0", 8) + UTF16LE(u"Gr\u00FC\u00DF"), tdUndefined, "Gr\xC3\xBC\xC3\x9F"},
        {"ASCII", std::string("ASCII\0\0\0", 8) + std::string("Hi\0\0", 4), tdUndefined, "Hi"},
        {"ASCII as bytes", std::string("ASCII\0\0\0", 8) + "Hi there ", tdByte, "Hi there"},
        {"undefined code", std::string(8, '\0') + "Hi", tdUndefined, ""},
        {"too short", std::string("ASCII\0\0\0", 8) + "H", tdUndefined, ""},
        {"text type", std::string("ASCII\0\0\0", 8) + "Hi", tdAscii, ""},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        // The count equals the byte count because BYTE, UNDEFINED and ASCII elements are all one
        // byte wide.
        Data.Sections(esDetails).AddOrUpdate(ttUserComment, C.Type, static_cast<int32_t>(C.UserComment.size()), C.UserComment.data());
        EXPECT_EQ(Data.Comments(), C.Expected) << C.Name;
        // Once a Windows comment exists, it is returned instead of any user comment.
        Data.Sections(esGeneral).SetWindowsStringValue(ttWindowsComments, "Windows");
        EXPECT_EQ(Data.Comments(), "Windows") << C.Name;
    }
}

TEST(ExifPropertyRules, CommentsWriteTheWindowsCommentAndAnExistingUserComment)
{
    TExifData Data;
    // On data without a user comment, only the Windows comment is written.
    Data.SetComments("Hi");
    TExifTag* Tag;
    EXPECT_FALSE(Data.Sections(esDetails).Find(ttUserComment, Tag)) << "no user comment is created";

    // An existing 10-byte ASCII user comment must be rewritten by the setter, not left holding
    // "ab".
    Data.Sections(esDetails).AddOrUpdate(ttUserComment, tdUndefined, 10, std::string("ASCII\0\0\0ab", 10).data());
    TChangeCounter Changes(Data);
    // Both tags are written by one setter call, which must count as a single change.
    Data.SetComments("Gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_EQ(Data.Sections(esGeneral).GetWindowsStringValue(ttWindowsComments), "Gr\xC3\xBC\xC3\x9F");
    ASSERT_TRUE(Data.Sections(esDetails).Find(ttUserComment, Tag));
    // UNDEFINED, as the user comment is defined: exiv2 shows a BYTE one as a list of numbers.
    EXPECT_EQ(Tag->DataType(), tdUndefined);
    // The existing ASCII comment is replaced by the UNICODE code and UTF-16 text with no
    // terminator. It is little-endian here because that is the order this default-constructed data
    // uses.
    EXPECT_EQ(Bytes(*Tag), std::string("UNICODE\0", 8) + UTF16LE(u"Gr\u00FC\u00DF"));
    // With the Windows tag gone, the user comment alone must still return the same text.
    Data.Sections(esGeneral).Remove(ttWindowsComments);
    EXPECT_EQ(Data.Comments(), "Gr\xC3\xBC\xC3\x9F");

    // An empty value removes both tags, leaving both sections with no tags at all.
    Data.SetComments("");
    EXPECT_EQ(IDsOf(Data.Sections(esGeneral)), TIDs{});
    EXPECT_EQ(IDsOf(Data.Sections(esDetails)), TIDs{});
}

// UTF-16 without a byte-order mark stands in the structure's byte order, as peers read it.
TEST(ExifPropertyRules, UnicodeUserCommentsFollowTheByteOrderUnlessAMarkSaysOtherwise)
{
    const std::string Unicode("UNICODE\0", 8);
    const struct {
        const char* Name;
        TEndianness Order;
        std::string Text;
    } Cases[] = {
        {"big-endian", BigEndian, UTF16BE(u"Gr\u00FC\u00DF ")},
        {"little-endian", SmallEndian, UTF16LE(u"Gr\u00FC\u00DF")},
        {"big-endian mark in a little-endian file", SmallEndian, Bin({0xFE, 0xFF}) + UTF16BE(u"Gr\u00FC\u00DF")},
        {"little-endian mark in a big-endian file", BigEndian, Bin({0xFF, 0xFE}) + UTF16LE(u"Gr\u00FC\u00DF")},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        Data.SetEndianness(C.Order);
        const std::string Comment = Unicode + C.Text;
        Data.Sections(esDetails).AddOrUpdate(ttUserComment, tdUndefined, static_cast<int32_t>(Comment.size()), Comment.data());
        EXPECT_EQ(Data.Comments(), "Gr\xC3\xBC\xC3\x9F") << C.Name;
    }
    // When writing, the text follows the data's byte order and gets no mark.
    for (const TEndianness Order : {BigEndian, SmallEndian}) {
        TExifData Data;
        Data.SetEndianness(Order);
        Data.Sections(esDetails).AddOrUpdate(ttUserComment, tdUndefined, 10, std::string("ASCII\0\0\0ab", 10).data());
        Data.SetComments("Gr\xC3\xBC\xC3\x9F");
        TExifTag* Tag;
        ASSERT_TRUE(Data.Sections(esDetails).Find(ttUserComment, Tag));
        EXPECT_EQ(Bytes(*Tag), Unicode + (Order == BigEndian ? UTF16BE(u"Gr\u00FC\u00DF") : UTF16LE(u"Gr\u00FC\u00DF")));
    }
}

TEST(ExifPropertyRules, CommentsInAFixedStructureEmptyAUserCommentTooSmallForThem)
{
    // IFD0 with a 10-byte Windows comment, the Exif IFD with a 12-byte user comment.
    TestTiff::Writer W(SmallEndian);
    W.Directory({{ttWindowsComments, 1, 10, 38}, {ttExifOffset, 4, 1, 48}});
    W.Raw(std::string(10, '\0'));
    W.Directory({{ttUserComment, 7, 12, 66}});
    W.Raw(std::string("ASCII\0\0\0abcd", 12));
    const std::string File = JPEGFile(ExifSegment(W.Str()));
    const struct {
        std::string Value;
        int32_t Count;
    } Cases[] = {{"ab", 12}, {"abc", 0}};
    for (const auto& C : Cases) {
        TCustomExifData Plain;
        ASSERT_TRUE(LoadGraphic(Plain, File));
        Plain.SetComments(C.Value);
        TExifTag* Tag;
        ASSERT_TRUE(Plain.Sections(esDetails).Find(ttUserComment, Tag));
        EXPECT_EQ(Tag->ElementCount(), C.Count) << C.Value;
    }
}

TEST(ExifPropertyRules, TextsEndAtTheirFirstNul)
{
    // Cameras pad fixed-size fields with NULs; no reader shows them.
    TExifData Data;
    const std::string Model("CYBERSHOT\0\0\0\0", 14);
    Data.Sections(esGeneral).AddOrUpdate(ttModel, tdAscii, static_cast<int32_t>(Model.size()), Model.data());
    Data.Sections(esDetails).AddOrUpdate(ttLensModel, tdAscii, static_cast<int32_t>(Model.size()), Model.data());
    // The Windows title is UTF-16 "Hi" followed by six NUL bytes, which must also be cut at the
    // first NUL character.
    const std::string Title = UTF16LE(u"Hi") + std::string(6, '\0');
    Data.Sections(esGeneral).AddOrUpdate(ttWindowsTitle, tdByte, static_cast<int32_t>(Title.size()), Title.data());
    EXPECT_EQ(Data.CameraModel(), "CYBERSHOT");
    EXPECT_EQ(Data.LensModel(), "CYBERSHOT");
    EXPECT_EQ(Data.Title(), "Hi");
}

TEST(ExifPropertyRules, AuthorKeepsAnArtistTagOnlyForASCIIText)
{
    // Artist and Windows say whether those tags exist before the call; "-" in the expected values
    // means the tag must be absent afterwards. The ASCII Artist tag survives only ASCII values,
    // and non-ASCII deletes it. The Windows author is updated if present and created when no
    // Artist tag can hold the value. An empty value removes both.
    const struct {
        const char* Name;
        bool Artist, Windows;  // present before
        std::string Value;
        std::string ArtistAfter, WindowsAfter;  // "-" for absent
    } Cases[] = {
        {"umlaut over both", true, true, "J\xC3\xB6rg", "-", "J\xC3\xB6rg"},
        {"umlaut over the artist", true, false, "J\xC3\xB6rg", "-", "J\xC3\xB6rg"},
        {"ASCII over the artist", true, false, "Ann", "Ann", "-"},
        {"ASCII over both", true, true, "Ann", "Ann", "Ann"},
        {"ASCII over none", false, false, "Ann", "-", "Ann"},
        {"empty", true, true, "", "-", "-"},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        Data.SetXMPWritePolicy(xwAlwaysUpdate);
        if (C.Artist) Data.Sections(esGeneral).SetStringValue(ttArtist, "Old");
        if (C.Windows) Data.Sections(esGeneral).SetWindowsStringValue(ttWindowsAuthor, "Old");
        Data.SetAuthor(C.Value);
        TExifSection& General = Data.Sections(esGeneral);
        EXPECT_EQ(General.GetStringValue(ttArtist, "-"), C.ArtistAfter) << C.Name;
        EXPECT_EQ(General.GetWindowsStringValue(ttWindowsAuthor, "-"), C.WindowsAfter) << C.Name;
        EXPECT_EQ(Data.Author(), C.Value) << C.Name;
        TXMPProperty* Artist = FindXMP(Data.XMPPacket(), xsTIFF, "Artist");
        // The tiff:Artist mirror gets any non-empty value, even one the Artist tag itself could
        // not keep.
        EXPECT_EQ(Artist ? Artist->ReadValue() : "-", C.Value.empty() ? "-" : C.Value) << C.Name;
    }
}

TEST(ExifPropertyRules, KeywordsAreSeparatedBySemicolons)
{
    TExifData Data;
    // A list is joined with ";" into one string.
    Data.SetKeywords(TStrings{"a", "b", "c"});
    EXPECT_EQ(Data.Keywords(), "a;b;c");
    const struct {
        std::string Text;
        TStrings Words;
    } Cases[] = {{"a;b;c", {"a", "b", "c"}}, {"", {""}}, {" a ;", {" a ", ""}}, {";", {"", ""}}};
    for (const auto& C : Cases) {
        Data.SetKeywords(std::string_view(C.Text));
        TStrings Words = {"stale"};
        Data.GetKeywords(Words);
        EXPECT_EQ(Words, C.Words) << C.Text;
    }
}

TEST(ExifPropertyRules, ImageSizeTakesALongWordWhenAWordIsTooSmall)
{
    // Before tdUndefined means no tag exists before the call. An existing SHORT tag is kept while
    // the value fits in 16 bits (640), and 70000 > 65535 switches it to LONG. An existing LONG
    // stays LONG, and a new tag is LONG.
    const struct {
        const char* Name;
        TTiffDataType Before;  // tdUndefined: no tag
        uint32_t Value;
        TTiffDataType After;
    } Cases[] = {
        {"70000 into a word", tdWord, 70000, tdLongWord},
        {"640 into a word", tdWord, 640, tdWord},
        {"640 into a long word", tdLongWord, 640, tdLongWord},
        {"640 into none", tdUndefined, 640, tdLongWord},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        Data.SetXMPWritePolicy(xwAlwaysUpdate);
        if (C.Before != tdUndefined) Data.Sections(esDetails).AddOrUpdate(ttPixelXDimension, C.Before, 1);
        Data.SetExifImageWidth(C.Value);
        TExifTag* Tag;
        ASSERT_TRUE(Data.Sections(esDetails).Find(ttPixelXDimension, Tag)) << C.Name;
        EXPECT_EQ(Tag->DataType(), C.After) << C.Name;
        EXPECT_EQ(Tag->ElementCount(), 1) << C.Name;
        EXPECT_EQ(Data.ExifImageWidth(), TLongWordTagValue(C.Value)) << C.Name;
        EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "PixelXDimension")->ReadValue(), UIntToStr(C.Value)) << C.Name;
    }
    // Unsigned in the mirror too.
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.SetExifImageHeight(3000000000u);
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "PixelYDimension")->ReadValue(), "3000000000");
}

TEST(ExifPropertyRules, SubjectLocationIsAPointOfTwoWords)
{
    // The point comes from the first two elements of a SHORT or SSHORT tag, and extra elements are
    // ignored. Under SSHORT, 0xFFFE reads as -2. A single element or a LONG tag gives
    // InvalidSmallPoint.
    const struct {
        const char* Name;
        TTiffDataType Type;
        std::vector<uint16_t> Words;
        TSmallPoint Expected;
    } Cases[] = {
        {"words", tdWord, {10, 20}, {10, 20}},
        {"a circle", tdWord, {10, 20, 5}, {10, 20}},
        {"signed", tdSmallInt, {0xFFFE, 3}, {-2, 3}},
        {"one word", tdWord, {10}, InvalidSmallPoint},
        {"long words", tdLongWord, {10, 20}, InvalidSmallPoint},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        // A widened copy, so the LONG case gets 4-byte elements to point at.
        std::vector<uint32_t> Longs(C.Words.begin(), C.Words.end());
        Data.Sections(esDetails).AddOrUpdate(ttSubjectLocation, C.Type, static_cast<int32_t>(C.Words.size()),
                                             C.Type == tdLongWord ? static_cast<const void*>(Longs.data()) : C.Words.data());
        EXPECT_EQ(Data.SubjectLocation(), C.Expected) << C.Name;
    }
    // A circle becomes a point.
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    const uint16_t Circle[] = {10, 20, 5};
    Data.Sections(esDetails).AddOrUpdate(ttSubjectLocation, tdWord, 3, Circle);
    // Setting a point on a three-element tag shrinks it to two elements. The mirror becomes an
    // ordered array with one item per coordinate.
    Data.SetSubjectLocation({-3, 4});
    TExifTag* Tag;
    ASSERT_TRUE(Data.Sections(esDetails).Find(ttSubjectLocation, Tag));
    EXPECT_EQ(Tag->ElementCount(), 2);
    EXPECT_EQ(Data.SubjectLocation(), TSmallPoint(-3, 4));
    TXMPProperty* Mirror = FindXMP(Data.XMPPacket(), xsExif, "SubjectLocation");
    ASSERT_NE(Mirror, nullptr);
    ASSERT_EQ(Mirror->SubPropertyCount(), 2);
    EXPECT_EQ(Mirror->GetSubProperty(0).ReadValue(), "-3");
    EXPECT_EQ(Mirror->GetSubProperty(1).ReadValue(), "4");
}

TEST(ExifPropertyRules, AnEmptyDescriptionLeavesTheXMPDescriptionToTheWindowsSubject)
{
    // An empty description removes the ImageDescription tag. The dc:description mirror stays
    // whenever a Windows subject exists, even under xwAlwaysUpdate, and is removed when there is
    // no subject or the policy is xwRemove.
    const struct {
        const char* Name;
        bool Subject;
        TXMPWritePolicy Policy;
        bool Kept;
    } Cases[] = {
        {"subject", true, xwUpdateIfExists, true},
        {"subject, always", true, xwAlwaysUpdate, true},
        {"no subject", false, xwUpdateIfExists, false},
        {"subject, remove", true, xwRemove, false},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        // The packet holds the description before the policy is set, so the case depends only on
        // the subject and the policy.
        AddXMP(Data.XMPPacket(), xsDublinCore, "description", xpAltArray, "Lake");
        if (C.Subject) Data.Sections(esGeneral).SetWindowsStringValue(ttWindowsSubject, "Lake");
        Data.Sections(esGeneral).SetStringValue(ttImageDescription, "Old");
        Data.SetXMPWritePolicy(C.Policy);
        Data.SetImageDescription("");
        EXPECT_EQ(Data.ImageDescription(), "") << C.Name;
        EXPECT_EQ(FindXMP(Data.XMPPacket(), xsDublinCore, "description") != nullptr, C.Kept) << C.Name;
    }
}

TEST(ExifPropertyRules, UserRatingFromTheTagOrTheXMPBasicRating)
{
    // Tag is -1 for no tag, and a null XMP means no xmp:Rating. The tag wins when both exist (4
    // over "2"). Without a tag, the XMP Basic number is used. Values beyond five read as
    // urUndefined when checked and come through raw when unchecked, and text that is not a number
    // reads as urUndefined either way.
    const struct {
        const char* Name;
        int Tag;  // -1: none
        const char* XMP;  // null: none
        TWindowsStarRating Checked, Unchecked;
    } Cases[] = {
        {"tag", 4, "2", urFourStars, urFourStars},
        {"tag beyond five", 7, "2", urUndefined, static_cast<TWindowsStarRating>(7)},
        {"XMP", -1, "2", urTwoStars, urTwoStars},
        {"XMP beyond five", -1, "9", urUndefined, static_cast<TWindowsStarRating>(9)},
        {"XMP no number", -1, "two", urUndefined, urUndefined},
        {"none", -1, nullptr, urUndefined, urUndefined},
    };
    for (const auto& C : Cases) {
        for (const bool Check : {true, false}) {
            TExifData Data;
            Data.SetEnsureEnumsInRange(Check);
            if (C.Tag >= 0) Data.Sections(esGeneral).SetWordValue(ttRating, 0, static_cast<uint16_t>(C.Tag));
            if (C.XMP) AddXMP(Data.XMPPacket(), xsXMPBasic, "Rating", xpSimple, C.XMP);
            EXPECT_EQ(Data.UserRating(), Check ? C.Checked : C.Unchecked) << C.Name << " " << Check;
        }
    }
}

TEST(ExifPropertyRules, ReadingUserRatingLeavesThePacketAsItIs)
{
    {
        TExifData Data;
        int PacketChanges = 0;
        // Any change to the packet would bump PacketChanges, which must stay 0 through both reads
        // below.
        Data.XMPPacket().SetOnChange([&](TXMPPacket&) { ++PacketChanges; });
        EXPECT_EQ(Data.UserRating(), urUndefined);
        EXPECT_EQ(Data.XMPPacket().SchemaCount(), 0) << "no Basic schema added";
        EXPECT_TRUE(Data.XMPPacket().GetEmpty());
        // Even an existing XMP Basic schema must not get a Rating property added by a read.
        Data.XMPPacket().FindOrAddSchema(xsXMPBasic);
        EXPECT_EQ(Data.UserRating(), urUndefined);
        EXPECT_EQ(Data.XMPPacket().Schemas(xsXMPBasic).PropertyCount(), 0) << "no Rating added";
        EXPECT_EQ(PacketChanges, 0);
    }
    {
        // A packet that cannot be read stays held as it was, to be saved unchanged.
        TExifData Data;
        // The nine bytes "no packet" are not an XMP packet, so reading the rating cannot use them.
        auto Block = std::make_shared<TMetadataBlock>();
        Block->Data().WriteBuffer("no packet", 9);
        Data.XMPPacket().SetDataToLazyLoad(Block);
        EXPECT_EQ(Data.UserRating(), urUndefined);
        // The same block object is still held, so the unreadable bytes stay in place to be saved
        // unchanged.
        EXPECT_EQ(Data.XMPPacket().DataToLazyLoad(), Block);
    }
}

TEST(ExifPropertyRules, DateTimesKeepTheirMillisecondsInTheMirror)
{
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    // With precise times on, the 250 ms go into SubsecTimeOriginal as "250" and into each of the
    // three mirrors as ".250".
    Data.SetAlwaysWritePreciseTimes(true);
    const TDateTime Value = When(2018, 3, 7, 14, 5, 9, 250);
    TChangeCounter Changes(Data);
    // Three date tags, their sub-second tags and three mirrors are written in one call that must
    // count as a single change.
    Data.SetAllDateTimeValues(Value);
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_EQ(Data.DateTimeOriginal(), TDateTimeTagValue(Value));
    EXPECT_EQ(Data.SubsecTimeOriginal(), "250");
    for (const auto& [Schema, Name] : {std::pair{xsTIFF, "DateTime"}, {xsExif, "DateTimeOriginal"}, {xsExif, "DateTimeDigitized"}})
        EXPECT_EQ(FindXMP(Data.XMPPacket(), Schema, Name)->ReadValue(), "2018-03-07T14:05:09.250") << Name;
    // Clearing all dates removes every mirror, leaving the Exif and TIFF schemas with no
    // properties.
    Data.SetAllDateTimeValues(TDateTimeTagValue());
    EXPECT_EQ(Data.XMPPacket().Schemas(xsExif).PropertyCount(), 0);
    EXPECT_EQ(Data.XMPPacket().Schemas(xsTIFF).PropertyCount(), 0);
}

// The zone of the value replaced, else of the offset tag; fractions only when there are any.
TEST(ExifPropertyRules, DateTimeMirrorsKeepTheirZone)
{
    const TDateTime Whole = When(2024, 5, 6, 7, 8, 9), Fraction = When(2024, 5, 6, 7, 8, 9, 20);
    // Old is the mirror's value before the write and Offset is OffsetTimeOriginal; null means
    // absent. The old value's zone wins over the offset tag, and a "Z" is kept. An old value
    // without a zone falls back to the offset tag, as does a new mirror. A blank offset ("  :  ")
    // gives no zone. The EXIF colon form of the old value is read for its zone too. A fraction
    // appears only when the time has milliseconds (20 ms gives ".020").
    const struct {
        const char* Name;
        const char* Old;     // the mirror's value before; null: none
        const char* Offset;  // OffsetTimeOriginal; null: none
        TDateTime Value;
        std::string Expected;
    } Cases[] = {
        {"zone of the old value", "2008-03-15T17:27:03.02+02:00", "-05:00", Whole, "2024-05-06T07:08:09+02:00"},
        {"UTC", "2008-03-15T17:27:03Z", nullptr, Fraction, "2024-05-06T07:08:09.020Z"},
        {"offset tag", "2008-03-15T17:27:03", "-05:00", Whole, "2024-05-06T07:08:09-05:00"},
        {"offset tag for a new mirror", nullptr, "+09:30", Whole, "2024-05-06T07:08:09+09:30"},
        {"no zone anywhere", "2008-03-15", "  :  ", Fraction, "2024-05-06T07:08:09.020"},
        {"EXIF form with zone", "2008:03:15 17:27:03-07:00", nullptr, Whole, "2024-05-06T07:08:09-07:00"},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        Data.SetXMPWritePolicy(xwAlwaysUpdate);
        Data.SetAlwaysWritePreciseTimes(true);
        if (C.Old) AddXMP(Data.XMPPacket(), xsExif, "DateTimeOriginal", xpSimple, C.Old);
        if (C.Offset) Data.Sections(esDetails).SetStringValue(ttOffsetTimeOriginal, C.Offset);
        Data.SetDateTimeOriginal(C.Value);
        EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "DateTimeOriginal")->ReadValue(), C.Expected) << C.Name;
    }
    // DateTime goes with OffsetTime.
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    // OffsetTime is kept in the details section even though DateTime itself is in the general
    // section.
    Data.Sections(esDetails).SetStringValue(ttOffsetTime, "+01:00");
    Data.SetDateTime(Whole);
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsTIFF, "DateTime")->ReadValue(), "2024-05-06T07:08:09+01:00");
}

// The caption and the date and time created follow where the IPTC data hold them, in the
// embedded data and in the data linked from the same file; nothing is added.
TEST(ExifPropertyRules, IPTCValuesFollowTheDescriptionAndTheCaptureTime)
{
    // Linked already holds data sets 120, 55 and 60 (caption, date created, time created); the
    // embedded data holds only 120 and 60. The modified flags are cleared afterwards, so
    // Modified() later shows that the setters marked the data.
    TExifData Data;
    TIPTCData Linked, Bare;
    Data.SetLinkedIPTC(&Linked);
    Data.Sections(esDetails).SetStringValue(ttOffsetTimeOriginal, "+09:00");
    TIPTCSection& App = Linked.ApplicationSection();
    App.SetStringValue(120, "old caption");
    App.SetStringValue(55, "20010203");
    App.SetStringValue(60, "101112-0500");
    Data.EmbeddedIPTC().ApplicationSection().SetStringValue(120, "embedded");
    Data.EmbeddedIPTC().ApplicationSection().SetStringValue(60, "101112");
    Data.EmbeddedIPTC().SetModified(false);
    Linked.SetModified(false);

    Data.SetImageDescription("Neu");
    // IPTC keeps the date as CCYYMMDD and the time as HHMMSS with a zone; the 500 ms are dropped.
    Data.SetDateTimeOriginal(When(2024, 5, 6, 7, 8, 9, 500));
    EXPECT_TRUE(Linked.Modified());
    EXPECT_EQ(Linked.CaptionOrAbstract(), "Neu");
    EXPECT_EQ(App.GetStringValue(55), "20240506");
    // The linked time keeps its own -0500 zone rather than the +09:00 of OffsetTimeOriginal.
    EXPECT_EQ(App.GetStringValue(60), "070809-0500") << "the zone the time had";
    TIPTCSection& Embedded = Data.EmbeddedIPTC().ApplicationSection();
    EXPECT_EQ(Embedded.GetStringValue(120), "Neu");
    EXPECT_FALSE(Embedded.TagExists(55)) << "a date created is not made";
    // The embedded time had no zone, so it takes the capture zone +09:00 with the colon dropped.
    EXPECT_EQ(Embedded.GetStringValue(60), "070809+0900") << "the zone of the capture time";

    // Without those data sets nothing is written.
    Data.SetLinkedIPTC(&Bare);
    Data.SetImageDescription("Anders");
    EXPECT_TRUE(Bare.Empty());
    EXPECT_FALSE(Bare.Modified());

    // Removing the values removes the data sets.
    Data.SetLinkedIPTC(&Linked);
    // Empty or missing values delete the data sets instead of storing empty ones.
    Data.SetImageDescription("");
    Data.SetDateTimeOriginal(TDateTimeTagValue());
    EXPECT_FALSE(App.TagExists(120, 0));
    EXPECT_FALSE(App.TagExists(55, 0));
    EXPECT_FALSE(App.TagExists(60, 0));
}

// A JPEG picture's EXIF data are linked to its IPTC data; saving the EXIF data into the file
// saves the IPTC values that followed, as the program's save does.
TEST(ExifPropertyRules, SavingTheEXIFDataOfAPictureSavesTheIPTCValuesThatFollowed)
{
    TTempDir Dir;
    TIPTCData IPTC;
    IPTC.SetCaptionOrAbstract("alt");
    TMemoryStream In, Out;
    // Builds a 16 by 8 JPEG that carries an IPTC caption "alt" and writes it into the temporary
    // directory.
    SetBytes(In, JPEGPicture(16, 8));
    IPTC.DoSaveToJPEG(In, Out);
    const fs::path File = Dir.Write("a.jpg", BytesOf(Out));

    TJPEGImageEx Picture;
    Picture.LoadFromFile(File.string());
    // Loading the picture links its EXIF data to its own IPTC data, so EXIF setters reach that
    // caption.
    ASSERT_EQ(Picture.ExifData().LinkedIPTC(), &Picture.IPTCData());
    Picture.ExifData().SetImageDescription("neu");
    // Only the EXIF data are saved. Reloading the IPTC and the EXIF data separately checks that
    // both reached the file.
    Picture.ExifData().SaveToGraphic(File.string());
    TIPTCData Reloaded;
    Reloaded.LoadFromGraphic(File.string());
    EXPECT_EQ(Reloaded.CaptionOrAbstract(), "neu");
    TExifData Exif;
    Exif.LoadFromGraphic(File.string());
    EXPECT_EQ(Exif.ImageDescription(), "neu");
}

TEST(ExifPropertyRules, RewriteBringsTheMirrorsUpToDateAsOneChange)
{
    // The tags are set directly through the sections, and the write policy is turned on only
    // afterwards, so only Rewrite can have produced the mirrors.
    TExifData Data;
    Data.Sections(esGeneral).SetStringValue(ttMake, "Canon");
    Data.Sections(esGeneral).SetWordValue(ttOrientation, 0, 6);
    Data.Sections(esDetails).SetFractionValue(ttExposureTime, 0, {1, 250});
    Data.Sections(esDetails).SetStringValue(ttDateTimeOriginal, "2019:05:01 13:45:10");
    Data.Sections(esThumbnail).SetWordValue(ttOrientation, 0, 1);
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    TChangeCounter Changes(Data);
    // Rewrite writes a mirror for each present tag under the policy as one change. The thumbnail
    // orientation gets no mirror, and its stored 1 reads as toTopLeft.
    Data.Rewrite();
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsTIFF, "Make")->ReadValue(), "Canon");
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsTIFF, "Orientation")->ReadValue(), "6");
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "ExposureTime")->ReadValue(), "1/250");
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "DateTimeOriginal")->ReadValue(), TakenXMP);
    EXPECT_EQ(Data.CameraMake(), "Canon");
    EXPECT_EQ(Data.ThumbnailOrientation(), toTopLeft);
    // Nothing else was made up.
    EXPECT_EQ(IDsOf(Data.Sections(esGeneral)), (TIDs{ttMake, ttOrientation}));
    EXPECT_EQ(IDsOf(Data.Sections(esDetails)), (TIDs{ttExposureTime, ttDateTimeOriginal}));

    // On empty data, Rewrite must produce no change and leave the data empty.
    TExifData Empty;
    TChangeCounter NoChanges(Empty);
    Empty.Rewrite();
    EXPECT_EQ(NoChanges.Count, 0);
    EXPECT_TRUE(Empty.Empty());
}
