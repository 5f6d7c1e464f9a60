/*
 * Checks the Exif list, which turns a TExifData into caption/value items, and the converters that
 * feed it: enumeration values become texts, and dates use the long date and long time of the
 * current format settings. ExifListItems yields group headings with no value and rows whose
 * caption starts with an indent. ExifListText joins those items into lines, putting a tab before
 * each value. Tests either load a sample camera JPEG or build data by hand through its sections,
 * and they fix the format settings with a scope object. They then compare the whole joined text or
 * single rows found by caption.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ExifList.h"
#include "lib/TestExifFile.h"
#include "lib/TestExifOwner.h"
#include "lib/TestFormatSettings.h"

using namespace Tessel::Exif;
using namespace Exifant::Core;
using TestExif::LoadGraphic;
using TestExif::TFormatSettingsScope;

namespace {

// The list as the clipboard would get it, with LF line ends.
std::string ListOf(TExifData& Data) { return ExifListText(ExifListItems(Data), "\n"); }

// Matches the whole caption exactly, so it suits group headings, which carry no indent; a row
// would need its indent in the search text.
bool HasCaption(const std::vector<TExifListItem>& Items, std::string_view Caption)
{
    return std::ranges::any_of(Items, [&](const TExifListItem& I) { return I.Caption == Caption; });
}

// Callers pass the bare row name and the indent is added here. A nullopt result means no item has
// that caption, or the matching item has no value; tests rely on this to assert that a row is left
// out.
std::optional<std::string> ValueOf(const std::vector<TExifListItem>& Items, std::string_view Name)
{
    const std::string Caption = std::string(SValueIndent) + std::string(Name);
    // The projection compares each item's Caption with the built text, and the first match wins if
    // captions repeat.
    const auto It = std::ranges::find(Items, Caption, &TExifListItem::Caption);
    return It == Items.end() ? std::nullopt : It->Value;
}

// Lets a test feed a converter a number that none of the enumeration's named values has, for
// example Raw<TExifColorSpace>(3).
template <typename TEnum>
TEnum Raw(int Value)
{
    // The cast keeps the number as it is, so the converter can print it back as "[Unrecognised
    // value (3)]".
    return static_cast<TEnum>(Value);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Converters

TEST(ExifListConverters, EveryTableValueHasItsTextAndOthersAreUnrecognised)
{
    // Call keeps the source text of the call for the failure message. Got holds the converter's
    // result, computed once when the array is built, and Expected holds the text that result must
    // equal.
    struct Case {
        const char* Call;
        std::string Got;
        std::string_view Expected;
    };
// #Call stringizes the argument, so a failing row reports, for example, "ColorSpaceToStr(csRGB)"
// together with the text that call returned.
#define ROW(Call, Expected) {#Call, Call, Expected}
    // Tag-missing values give an empty text, while the missing-or-invalid references for
    // direction, distance and speed fall back to their default unit ("true north", "kilometres",
    // "km/h"). Numbers outside a table give "[Unrecognised value (n)]" with the raw number n.
    const Case Cases[] = {
        ROW(ColorSpaceToStr(csTagMissing), ""),
        ROW(ColorSpaceToStr(csRGB), "sRGB"),
        ROW(ColorSpaceToStr(csAdobeRGB), "Adobe RGB"),
        ROW(ColorSpaceToStr(csWideGamutRGB), "Wide gamut RGB (Sony)"),
        ROW(ColorSpaceToStr(csICCProfile), "ICC profile (Sony)"),
        ROW(ColorSpaceToStr(csUncalibrated), "Uncalibrated (maybe Adobe RGB)"),
        ROW(ColorSpaceToStr(Raw<TExifColorSpace>(3)), "[Unrecognised value (3)]"),
        ROW(ColorSpaceToStr(Raw<TExifColorSpace>(65532)), "[Unrecognised value (65532)]"),

        ROW(DirectionRefToStr(drMissingOrInvalid), "true north"),
        ROW(DirectionRefToStr(drTrueNorth), "true north"),
        ROW(DirectionRefToStr(drMagneticNorth), "magnetic north"),
        ROW(DirectionRefToStr(Raw<TGPSDirectionRef>(3)), "[Unrecognised value (3)]"),

        ROW(DistanceRefToStr(dsMissingOrInvalid), "kilometres"),
        ROW(DistanceRefToStr(dsKilometres), "kilometres"),
        ROW(DistanceRefToStr(dsMiles), "miles"),
        ROW(DistanceRefToStr(dsKnots), "knots"),
        ROW(DistanceRefToStr(Raw<TGPSDistanceRef>(4)), "[Unrecognised value (4)]"),

        ROW(ExposureProgramToStr(eeTagMissing), ""),
        ROW(ExposureProgramToStr(eeUndefined), "Undefined"),
        ROW(ExposureProgramToStr(eeManual), "Manual"),
        ROW(ExposureProgramToStr(eeNormal), "Normal"),
        ROW(ExposureProgramToStr(eeAperturePriority), "Aperture priority"),
        ROW(ExposureProgramToStr(eeShutterPriority), "Shutter priority"),
        ROW(ExposureProgramToStr(eeCreative), "Creative"),
        ROW(ExposureProgramToStr(eeAction), "Action"),
        ROW(ExposureProgramToStr(eePortrait), "Portrait"),
        ROW(ExposureProgramToStr(eeLandscape), "Landscape"),
        ROW(ExposureProgramToStr(Raw<TExifExposureProgram>(200)), "[Unrecognised value (200)]"),

        ROW(FileSourceToStr(fsUnknown), ""),
        ROW(FileSourceToStr(fsFilmScanner), "Film scanner"),
        ROW(FileSourceToStr(fsReflectionPrintScanner), "Reflection print scanner"),
        ROW(FileSourceToStr(fsDigitalCamera), "Digital camera"),
        ROW(FileSourceToStr(Raw<TExifFileSource>(4)), "[Unrecognised value (4)]"),

        ROW(FlashModeToStr(efUnknown), ""),
        ROW(FlashModeToStr(efCompulsoryFire), "Compulsory fire"),
        ROW(FlashModeToStr(efCompulsorySuppression), "Compulsory suppression"),
        ROW(FlashModeToStr(efAuto), "Auto"),

        ROW(GainControlToStr(egTagMissing), ""),
        ROW(GainControlToStr(egNone), "None"),
        ROW(GainControlToStr(egLowGainUp), "Low gain up"),
        ROW(GainControlToStr(egHighGainUp), "High gain up"),
        ROW(GainControlToStr(egLowGainDown), "Low gain down"),
        ROW(GainControlToStr(egHighGainDown), "High gain down"),
        ROW(GainControlToStr(Raw<TExifGainControl>(5)), "[Unrecognised value (5)]"),

        ROW(GPSAltitudeRefToStr(alTagMissing), ""),
        ROW(GPSAltitudeRefToStr(alAboveSeaLevel), "above sea level"),
        ROW(GPSAltitudeRefToStr(alBelowSeaLevel), "below sea level"),
        ROW(GPSAltitudeRefToStr(Raw<TGPSAltitudeRef>(3)), "[Unrecognised value (3)]"),

        ROW(GPSDifferentialToStr(dfTagMissing), ""),
        ROW(GPSDifferentialToStr(dfWithoutCorrection), "Without correction"),
        ROW(GPSDifferentialToStr(dfCorrectionApplied), "Correction applied"),
        ROW(GPSDifferentialToStr(Raw<TGPSDifferential>(2)), "[Unrecognised value (2)]"),

        ROW(GPSMeasureModeToStr(mmUnknown), ""),
        ROW(GPSMeasureModeToStr(mm2D), "2D"),
        ROW(GPSMeasureModeToStr(mm3D), "3D"),

        ROW(GPSSpeedRefToStr(srMissingOrInvalid), "km/h"),
        ROW(GPSSpeedRefToStr(srKilometresPerHour), "km/h"),
        ROW(GPSSpeedRefToStr(srMilesPerHour), "mph"),
        ROW(GPSSpeedRefToStr(srKnots), "knots"),

        ROW(GPSStatusToStr(stMissingOrInvalid), ""),
        ROW(GPSStatusToStr(stMeasurementActive), "Measurement active/in progress"),
        ROW(GPSStatusToStr(stMeasurementVoid), "Measurement void/in interop"),

        ROW(LightSourceToStr(elTagMissing), ""),
        ROW(LightSourceToStr(elUnknown), "Unknown"),
        ROW(LightSourceToStr(elDaylight), "Daylight"),
        ROW(LightSourceToStr(elFluorescent), "Fluorescent"),
        ROW(LightSourceToStr(elTungsten), "Tungsten"),
        ROW(LightSourceToStr(elFlash), "Flash"),
        ROW(LightSourceToStr(elFineWeather), "Fine weather"),
        ROW(LightSourceToStr(elCloudyWeather), "Cloudy weather"),
        ROW(LightSourceToStr(elShade), "Shade"),
        ROW(LightSourceToStr(elDaylightFluorescent), "Daylight fluorescent"),
        ROW(LightSourceToStr(elDayWhiteFluorescent), "DayWhite fluorescent"),
        ROW(LightSourceToStr(elCoolWhiteFluorescent), "Cool white fluorescent"),
        ROW(LightSourceToStr(elWhiteFluorescent), "White fluorescent"),
        ROW(LightSourceToStr(elStandardLightA), "Standard light A"),
        ROW(LightSourceToStr(elStandardLightB), "Standard light B"),
        ROW(LightSourceToStr(elStandardLightC), "Standard light C"),
        ROW(LightSourceToStr(elD55), "D55"),
        ROW(LightSourceToStr(elD65), "D65"),
        ROW(LightSourceToStr(elD75), "D75"),
        ROW(LightSourceToStr(elD50), "D50"),
        ROW(LightSourceToStr(elISOStudioTungsten), "ISO studio tungsten"),
        ROW(LightSourceToStr(elOther), "Other"),
        ROW(LightSourceToStr(Raw<TExifLightSource>(16)), "[Unrecognised value (16)]"),
        ROW(LightSourceToStr(Raw<TExifLightSource>(5)), "[Unrecognised value (5)]"),

        ROW(MeteringModeToStr(emTagMissing), ""),
        ROW(MeteringModeToStr(emUnknown), "Unknown"),
        ROW(MeteringModeToStr(emAverage), "Average"),
        ROW(MeteringModeToStr(emCenterWeightedAverage), "Centre weighted average"),
        ROW(MeteringModeToStr(emSpot), "Spot"),
        ROW(MeteringModeToStr(emMultiSpot), "Multiple spot"),
        ROW(MeteringModeToStr(emPattern), "Pattern"),
        ROW(MeteringModeToStr(emPartial), "Partial"),
        ROW(MeteringModeToStr(Raw<TExifMeteringMode>(255)), "[Unrecognised value (255)]"),

        ROW(OrientationToStr(toUndefined), ""),
        ROW(OrientationToStr(toTopLeft), "Normal"),
        ROW(OrientationToStr(toTopRight), "Mirror horizontal"),
        ROW(OrientationToStr(toBottomRight), "Rotate 180°"),
        ROW(OrientationToStr(toBottomLeft), "Mirror vertical"),
        ROW(OrientationToStr(toLeftTop), "Mirrow horizontal and rotate 270°"),
        ROW(OrientationToStr(toRightTop), "Rotate 90°"),
        ROW(OrientationToStr(toRightBottom), "Mirror hotizontal and rotate 90°"),
        ROW(OrientationToStr(toLeftBottom), "Rotate 270°"),
        ROW(OrientationToStr(Raw<TTiffOrientation>(9)), "[Unrecognised value (9)]"),

        ROW(RenderingToStr(erTagMissing), ""),
        ROW(RenderingToStr(erNormal), "Normal"),
        ROW(RenderingToStr(erCustom), "Custom"),
        ROW(RenderingToStr(Raw<TExifRendering>(2)), "[Unrecognised value (2)]"),

        ROW(ResolutionUnitsToStr(trNone), ""),
        ROW(ResolutionUnitsToStr(trInch), "inches"),
        ROW(ResolutionUnitsToStr(trCentimetre), "centimetres"),
        ROW(ResolutionUnitsToStr(Raw<TTiffResolutionUnit>(0)), "[Unrecognised value (0)]"),

        ROW(SceneCaptureTypeToStr(ecTagMissing), ""),
        ROW(SceneCaptureTypeToStr(ecStandard), "Standard"),
        ROW(SceneCaptureTypeToStr(ecLandscape), "Landscape"),
        ROW(SceneCaptureTypeToStr(ecPortrait), "Portrait"),
        ROW(SceneCaptureTypeToStr(ecNightScene), "NightScene"),
        ROW(SceneCaptureTypeToStr(Raw<TExifSceneCaptureType>(4)), "[Unrecognised value (4)]"),

        ROW(SceneTypeToStr(esUnknown), ""),
        ROW(SceneTypeToStr(esDirectlyPhotographed), "Directly photographed"),
        ROW(SceneTypeToStr(Raw<TExifSceneType>(2)), "[Unrecognised value (2)]"),

        ROW(SensingMethodToStr(esTagMissing), ""),
        ROW(SensingMethodToStr(esMonochrome), "Monochrome"),
        ROW(SensingMethodToStr(esOneChip), "One chip"),
        ROW(SensingMethodToStr(esTwoChip), "Two chip"),
        ROW(SensingMethodToStr(esThreeChip), "ThreeChip"),
        ROW(SensingMethodToStr(esColorSequential), "Colour sequential"),
        ROW(SensingMethodToStr(esTrilinear), "Trilinear"),
        ROW(SensingMethodToStr(esColorSequentialLinear), "Colour sequential linear"),
        ROW(SensingMethodToStr(Raw<TExifSensingMethod>(0)), "[Unrecognised value (0)]"),
        ROW(SensingMethodToStr(Raw<TExifSensingMethod>(6)), "[Unrecognised value (6)]"),

        ROW(StrobeLightToStr(esNoDetectionFunction), "No detection function"),
        ROW(StrobeLightToStr(esUndetected), "Undetected"),
        ROW(StrobeLightToStr(esDetected), "Detected"),
        ROW(StrobeLightToStr(Raw<TExifStrobeLight>(3)), "[Unrecognised value (3)]"),

        ROW(SubjectDistanceRangeToStr(edTagMissing), ""),
        ROW(SubjectDistanceRangeToStr(edUnknown), "Unknown"),
        ROW(SubjectDistanceRangeToStr(edMacro), "Macro"),
        ROW(SubjectDistanceRangeToStr(edClose), "Close"),
        ROW(SubjectDistanceRangeToStr(edDistant), "Distant"),
        ROW(SubjectDistanceRangeToStr(Raw<TExifSubjectDistanceRange>(4)), "[Unrecognised value (4)]"),

        ROW(WhiteBalanceModeToStr(ewTagMissing), ""),
        ROW(WhiteBalanceModeToStr(ewAuto), "Auto"),
        ROW(WhiteBalanceModeToStr(ewManual), "Manual"),
        ROW(WhiteBalanceModeToStr(Raw<TExifWhiteBalanceMode>(2)), "[Unrecognised value (2)]"),
    };
#undef ROW
    // EXPECT rather than ASSERT, so that every failing row is reported in one run, each tagged
    // with its call.
    for (const Case& C : Cases) EXPECT_EQ(C.Got, C.Expected) << C.Call;
}

// The word " at " between the date and the time stays the same in both locales; only the date and
// time parts follow the settings.
TEST(ExifListConverters, DateTimeToStrIsTheLongDateAtTheLongTime)
{
    // 12:01:44 in the afternoon: English shows it as "12:01:44 PM", while German uses the 24-hour
    // form with no suffix.
    const TDateTime Value = EncodeDateTime(2003, 12, 14, 12, 1, 44, 0);
    {
        // The braces end the English scope before the German one is created, so the two scopes
        // never overlap.
        const TFormatSettingsScope English(TFormatSettings::English());
        // The qualification selects the Exifant::Core function, since both namespaces are opened
        // with using-directives.
        EXPECT_EQ(Exifant::Core::DateTimeToStr(Value), "Sunday, December 14, 2003 at 12:01:44 PM");
    }
    const TFormatSettingsScope German(TFormatSettings::German());
    EXPECT_EQ(Exifant::Core::DateTimeToStr(Value), "Sonntag, 14. Dezember 2003 at 12:01:44");
}

// ---------------------------------------------------------------------------------------------
// The list

TEST(ExifList, ACameraFileListsItsGroupsInOrder)
{
    // English settings fix the day and month names and the decimal point that appear in the
    // expected text.
    const TFormatSettingsScope English(TFormatSettings::English());
    TExifData Data;
    // ASSERT ends the test if the sample cannot be loaded, because every expectation below depends
    // on its tags.
    ASSERT_TRUE(LoadGraphic(Data, TestExifFile::CameraJPEG()));
    // Headings stand alone, and rows have three blanks of indent and a tab before the value.
    // Groups come in a fixed order, and every IFD group opens with "Loaded cleanly". "F number"
    // and "Focal length" end in a blank where a unit would follow. Resolution joins X, Y and the
    // unit text into "180 x 180 inches".
    EXPECT_EQ(ListOf(Data),
              "General\n"
              "   Byte order\tSmall endian\n"
              "Main IFD\n"
              "   Loaded cleanly\tYes\n"
              "   Camera make\tCanon\n"
              "   Camera model\tCanon PowerShot S40\n"
              "   Date/time\tSunday, December 14, 2003 at 12:01:44 PM\n"
              "   Orientation\tNormal\n"
              "   Resolution\t180 x 180 inches\n"
              "Exif sub-IFD\n"
              "   Loaded cleanly\tYes\n"
              "   Exif version\t2.20\n"
              "   Colour space\tsRGB\n"
              "   Date/time original\tSunday, December 14, 2003 at 12:01:44 PM\n"
              "   Exif image width\t2272\n"
              "   Exif image height\t1704\n"
              "   Exposure time\t0.004 seconds\n"
              "   Flash present\tYes\n"
              "   Flash mode\tAuto\n"
              "   Flash fired\tNo\n"
              "   Flash red eye reduction\tNo\n"
              "   Flash strobe light\tNo detection function\n"
              "   F number\t2.8 \n"
              "   Focal length\t6.6875 \n"
              "   ISO speed rating(s)\t100\n"
              "   Metering mode\tPattern\n"
              "Interoperability sub-IFD\n"
              "   Loaded cleanly\tYes\n"
              "   Interoperability type\tR98\n"
              "   Interoperability version\t1.00\n"
              "GPS sub-IFD\n"
              "   Loaded cleanly\tYes\n"
              "   GPS version\t2.20\n"
              "   GPS latitude\t48°, 8 minutes and 23.4 seconds north\n"
              "   GPS longitude\t11°, 34 minutes and 0 seconds east\n"
              "   GPS altitude\t519 metres above sea level\n"
              "Thumbnail IFD\n"
              "   Loaded cleanly\tYes\n"
              "   Thumbnail resolution\t180 x 180 inches\n");
}

TEST(ExifList, APictureWithoutExifDataSaysSo)
{
    // A default TExifData lists a single item with no value, shaped like a heading.
    TExifData Empty;
    EXPECT_EQ(ExifListItems(Empty), (std::vector<TExifListItem>{{"No Exif metadata found", std::nullopt}}));
    TExifData Loaded;
    // A JPEG without Exif data lists the same single item, which ListOf closes with one line end.
    ASSERT_TRUE(LoadGraphic(Loaded, JPEGPicture(8, 8)));
    EXPECT_EQ(ListOf(Loaded), "No Exif metadata found\n");
}

TEST(ExifList, AGroupIsShownForTagsOrLoadErrorsOnly)
{
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, TestExifFile::CameraJPEG()));
    // Clearing the GPS section removes its tags. With no tags and no load errors, neither its
    // heading nor any of its rows appear, while later groups such as the thumbnail still do.
    Data.Sections(esGPS).Clear();
    const auto Items = ExifListItems(Data);
    EXPECT_FALSE(HasCaption(Items, "GPS sub-IFD"));
    EXPECT_FALSE(ValueOf(Items, "GPS altitude"));
    EXPECT_TRUE(HasCaption(Items, "Thumbnail IFD"));

    // Errors alone show the group: its heading and what went wrong, nothing else.
    Data.Sections(esGPS).SetLoadErrors({leBadOffset});
    // The search text requires the GPS heading to sit right after the last Interoperability row
    // and right before the Thumbnail heading, with only the "Loaded cleanly" row between them.
    const std::string Text = ListOf(Data);
    EXPECT_NE(
        Text.find("   Interoperability version\t1.00\nGPS sub-IFD\n   Loaded cleanly\tNo: bad IFD offset\nThumbnail IFD\n"),
        std::string::npos)
        << Text;
}

TEST(ExifList, LoadedCleanlyNamesEveryLoadError)
{
    // Each case gives one section a tag and the listed load errors, and may attach a thumbnail
    // image. The row text names errors in a fixed order (offset, tag count, tag headers) whatever
    // order they were set in. A thumbnail section without an image adds "bad image offset", after
    // any other errors.
    const struct {
        TExifSectionKind Kind;
        TMetadataLoadErrors Errors;
        bool Thumbnail;
        const char* Value;
    } Cases[] = {
        {esGPS, {}, false, "Yes"},
        {esGPS, {leBadOffset}, false, "No: bad IFD offset"},
        {esGPS, {leBadTagCount}, false, "No: bad tag count"},
        {esGPS, {leBadTagHeader}, false, "No: one or more bad tag headers"},
        {esGPS, {leBadTagHeader, leBadOffset, leBadTagCount}, false,
         "No: bad IFD offset, bad tag count, one or more bad tag headers"},
        {esThumbnail, {}, true, "Yes"},
        {esThumbnail, {}, false, "No: bad image offset"},
        {esThumbnail, {leBadTagCount}, false, "No: bad tag count, bad image offset"},
        {esGeneral, {}, false, "Yes"},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        // One word value makes the section non-empty, so its group and its "Loaded cleanly" row
        // appear.
        Data.Sections(C.Kind).SetWordValue(0x0111, 0, 1);
        Data.Sections(C.Kind).SetLoadErrors(C.Errors);
        if (C.Thumbnail) {
            TJPEGImage Thumbnail;
            // A 4 by 4 white bitmap is enough to give the data a thumbnail image.
            Thumbnail.Assign(TBitmap(4, 4, clWhite));
            Data.SetThumbnail(&Thumbnail);
        }
        const auto Items = ExifListItems(Data);
        // Only one section holds a tag, so exactly one "Loaded cleanly" row must appear in the
        // whole list.
        EXPECT_EQ(std::ranges::count(Items, std::string("   Loaded cleanly"), &TExifListItem::Caption), 1) << C.Value;
        EXPECT_EQ(ValueOf(Items, "Loaded cleanly"), C.Value);
    }
}

// Each case stores a value that its row cannot show; the row is left out, while its group is
// there for the tag.
TEST(ExifList, RowsWithNothingToShowAreLeftOut)
{
    // Store returns a setter that writes its values as one tag. std::array deduces the element
    // type and the count from the values, so two values give a tag of count 2. The setter captures
    // by copy, so it stays usable after Store returns.
    const auto Store = [](TExifSectionKind Kind, TTiffTagID ID, TTiffDataType Type, auto... Values) {
        return [=](TExifData& Data) {
            const std::array Elements{Values...};
            // The element count is passed as int32_t, next to a pointer to the first element.
            Data.Sections(Kind).AddOrUpdate(ID, Type, int32_t(Elements.size()), Elements.data());
        };
    };
    // Stored values include an empty string, a date with month 13, zero orientation or width,
    // fractions with a zero denominator, an X resolution alone, a subject location of 0xFFFF
    // pairs, and ASCII text where a number is expected.
    const struct {
        const char* Caption;
        std::function<void(TExifData&)> Set;
    } Cases[] = {
        {"Camera make", Store(esGeneral, ttMake, tdAscii, '\0')},
        {"Date/time", [](TExifData& D) { D.Sections(esGeneral).SetStringValue(ttDateTime, "2003:13:45 12:00:00"); }},
        {"Orientation", Store(esGeneral, ttOrientation, tdWord, uint16_t(0))},
        {"Resolution", Store(esGeneral, ttXResolution, tdLongWordFraction, TTiffLongWordFraction{72, 1})},
        {"Exif image width", Store(esDetails, ttPixelXDimension, tdWord, uint16_t(0))},
        {"F number", Store(esDetails, ttFNumber, tdLongWordFraction, TTiffLongWordFraction{28, 0})},
        {"Brightness value", Store(esDetails, ttBrightnessValue, tdLongIntFraction, TTiffLongIntFraction{-5, 0})},
        {"Shutter speed", Store(esDetails, ttShutterSpeedValue, tdLongIntFraction, TTiffLongIntFraction{8, 0})},
        {"Subject location", Store(esDetails, ttSubjectLocation, tdWord, uint16_t(0xFFFF), uint16_t(0xFFFF))},
        {"ISO speed rating(s)", Store(esDetails, ttISOSpeedRatings, tdAscii, '1', '\0')},
        {"Metering mode", Store(esDetails, ttMeteringMode, tdAscii, '5', '\0')},
        {"MakerNote data offset", Store(esDetails, ttOffsetSchema, tdLongInt, int32_t(0))},
        {"GPS latitude", Store(esGPS, ttGPSLatitude, tdLongWordFraction, TTiffLongWordFraction{48, 1},
                               TTiffLongWordFraction{8, 1}, TTiffLongWordFraction{0, 1})},
        {"GPS status", Store(esGPS, ttGPSStatus, tdAscii, 'X', '\0')},
        {"GPS altitude", Store(esGPS, ttGPSAltitude, tdLongWordFraction, TTiffLongWordFraction{5000, 0})},
        {"Thumbnail orientation", Store(esThumbnail, ttOrientation, tdWord, uint16_t(0))},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        C.Set(Data);
        const auto Items = ExifListItems(Data);
        // gtest builds the streamed message only when the expectation fails, that is, only when
        // the row exists, so the dereference has a value to read.
        EXPECT_FALSE(ValueOf(Items, C.Caption)) << C.Caption << " = " << *ValueOf(Items, C.Caption);
        // Exactly two items have no value: the General heading and the heading of the tag's group.
        // So the group is shown even though its only row is dropped.
        EXPECT_EQ(std::ranges::count_if(Items, [](const TExifListItem& I) { return !I.Value; }), 2)
            << C.Caption << ": General and the group of the tag";
    }
}

TEST(ExifList, FlashRowsComeAllOrNone)
{
    // The data has a make and an exposure time but no flash tag, so the list has content while all
    // six flash rows are absent.
    TExifData Data;
    Data.SetCameraMake("Canon");
    Data.SetExposureTime({1, 60});
    const char* Captions[] = {"Flash present", "Flash mode", "Flash fired", "Flash red eye reduction",
                              "Flash strobe energy", "Flash strobe light"};
    for (const char* Caption : Captions) EXPECT_FALSE(ValueOf(ExifListItems(Data), Caption)) << Caption;

    // Fired, strobe return detected, compulsory, red-eye reduction; and an energy.
    Data.Sections(esDetails).SetWordValue(ttFlash, 0, 0x4F);
    // The energy 25/10 shows as "2.5 ", with the trailing blank where a unit would follow.
    Data.Flash().SetStrobeEnergy({25, 10});
    // In the Exif flash word 0x4F, bit 0 (fired) is set, bits 1 and 2 are 11 (strobe return
    // detected), bits 3 and 4 are 01 (compulsory fire), bit 5 is clear (a flash function is
    // present) and bit 6 (red-eye reduction) is set.
    const auto Items = ExifListItems(Data);
    // Values[I] is the expected value for Captions[I].
    const char* Values[] = {"Yes", "Compulsory fire", "Yes", "Yes", "2.5 ", "Detected"};
    for (size_t I = 0; I < std::size(Captions); ++I) EXPECT_EQ(ValueOf(Items, Captions[I]), Values[I]) << Captions[I];

    // A flash that reports nothing: no function, no mode.
    Data.Flash().SetStrobeEnergy({});
    // 0x20 sets only bit 5, the no-flash-function bit. "Flash present" reads "No", the mode row is
    // left out, and bits 1 and 2 being zero give "No detection function".
    Data.Sections(esDetails).SetWordValue(ttFlash, 0, 0x20);
    const auto Bare = ExifListItems(Data);
    // With the flash tag still stored, four rows remain; the mode row and the energy row, whose
    // value was cleared above, are left out.
    const std::optional<std::string> BareValues[] = {"No", std::nullopt, "No", "No", std::nullopt, "No detection function"};
    for (size_t I = 0; I < std::size(Captions); ++I) EXPECT_EQ(ValueOf(Bare, Captions[I]), BareValues[I]) << Captions[I];
}

TEST(ExifList, NumbersAndDatesFollowTheFormatSettings)
{
    TExifData Data;
    Data.SetExposureTime({1, 250});
    Data.SetFNumber({28, 10});
    Data.SetBrightnessValue({-37, 10});
    // The shutter speed is an APEX value: 13/2 = 6.5, and 2^-6.5 s ≈ 0.01105 s, which shows as
    // "11.05 milliseconds".
    Data.SetShutterSpeedValue({13, 2});
    Data.SetSubjectLocation({12, -3});
    Data.SetDateTimeOriginal(EncodeDateTime(2024, 5, 6, 19, 8, 9, 0));
    Data.FocalPlaneResolution().SetX({2000, 1});
    Data.FocalPlaneResolution().SetY({25, 2});
    Data.FocalPlaneResolution().SetUnit(trCentimetre);
    // The seconds are 234/10 = 23.4, so the decimal separator shows up in the latitude text.
    Data.GPSLatitude().Assign(48, 8, TTiffLongWordFraction{234, 10}, ltSouth);
    Data.SetGPSAltitude({5000, 10});
    Data.SetGPSAltitudeRef(alBelowSeaLevel);
    Data.SetGPSSpeed({40, 1});
    Data.SetGPSSpeedRef(srKnots);
    // No track reference is set, so 1805/10 = 180.5 takes the default "true north".
    Data.SetGPSTrack({1805, 10});
    // With no distance reference, 3/2 = 1.5 falls back to "kilometres".
    Data.SetGPSDestDistance({3, 2});
    const struct {
        const char* Caption;
        const char* English;
        const char* German;
    } Cases[] = {
        {"Exposure time", "0.004 seconds", "0,004 seconds"},
        {"F number", "2.8 ", "2,8 "},
        {"Brightness value", "-3.7", "-3,7"},
        {"Shutter speed", "11.05 milliseconds", "11,05 milliseconds"},
        {"Subject location", "(12, -3)", "(12, -3)"},
        {"Date/time original", "Monday, May 6, 2024 at 7:08:09 PM", "Montag, 6. Mai 2024 at 19:08:09"},
        {"Focal plane resolution", "2000 x 12.5 centimetres", "2000 x 12,5 centimetres"},
        {"GPS latitude", "48°, 8 minutes and 23.4 seconds south", "48°, 8 minutes and 23,4 seconds south"},
        {"GPS altitude", "500 metres below sea level", "500 metres below sea level"},
        {"GPS speed", "40 knots", "40 knots"},
        {"GPS track", "180.5 true north", "180,5 true north"},
        {"GPS destination distance", "1.5 kilometres", "1,5 kilometres"},
    };
    // Each scope lasts one loop pass, and the items are rebuilt inside it, so each pass sees only
    // its own settings. Integer values such as the subject location and the altitude read the same
    // in both locales.
    for (const bool German : {false, true}) {
        const TFormatSettingsScope Scope(German ? TFormatSettings::German() : TFormatSettings::English());
        const auto Items = ExifListItems(Data);
        for (const auto& C : Cases) EXPECT_EQ(ValueOf(Items, C.Caption), German ? C.German : C.English) << C.Caption;
    }

    // Without a reference the unit text still ends in its blank.
    Data.SetGPSAltitudeRef(alTagMissing);
    // No scope is active here, but 5000/10 = 500 has no decimal part, so the settings do not
    // change the text.
    EXPECT_EQ(ValueOf(ExifListItems(Data), "GPS altitude"), "500 metres ");
}

TEST(ExifList, ValuesOutsideAnEnumerationShowAsUnrecognised)
{
    TExifData Data;
    // 255 and 9 lie outside the metering mode and orientation enumerations, as the converter table
    // shows.
    Data.Sections(esDetails).SetWordValue(ttMeteringMode, 0, 255);
    Data.Sections(esGeneral).SetWordValue(ttOrientation, 0, 9);
    // The first call returns true. The final expectation shows that a second call returns false
    // once the setting is on the data.
    ASSERT_TRUE(Data.EnsureEnumsInRange());
    const auto Items = ExifListItems(Data);
    // The rows are not dropped; they show the raw number in brackets.
    EXPECT_EQ(ValueOf(Items, "Metering mode"), "[Unrecognised value (255)]");
    EXPECT_EQ(ValueOf(Items, "Orientation"), "[Unrecognised value (9)]");
    EXPECT_FALSE(Data.EnsureEnumsInRange()) << "the setting stays on the data";
}

TEST(ExifList, MakerNoteTagsAndTheNoteClassAreNotShown)
{
    TExifData Data;
    TExtendableExifSection& Note = Data.Sections(esMakerNote);
    // 558 bytes of 'x' are stored as an undefined-type tag in the maker note section. The byte
    // count is something the list might print, so the test searches for it.
    const std::string Bytes(558, 'x');
    Note.AddOrUpdate(0x0002, tdUndefined, int32_t(Bytes.size()), Bytes.data());
    // The make gives the list visible content, so the absent texts are checked against a non-empty
    // list.
    Data.SetCameraMake("Test");
    const std::string Text = ListOf(Data);
    // None of the maker note heading, the tag label, the byte count, the note type row or the note
    // class name may appear anywhere in the text.
    for (const char* Internal : {"MakerNote IFD", "Tag 0x0002", "558 bytes", "MakerNote type", "TUnrecognizedMakerNote"})
        EXPECT_EQ(Text.find(Internal), std::string::npos) << Internal << "\n" << Text;
}

TEST(ExifListText, LinesInListOrderWithATabBeforeTheValue)
{
    // An item without a value becomes its caption alone; an item with a value gets a tab and then
    // the value.
    const std::vector<TExifListItem> Items = {{"Main IFD", std::nullopt}, {"   Camera make", "Canon"}};
    // The caller chooses the line end, and it follows every line, including the last.
    EXPECT_EQ(ExifListText(Items, "\r\n"), "Main IFD\r\n   Camera make\tCanon\r\n");
    EXPECT_EQ(ExifListText(Items, "\n"), "Main IFD\n   Camera make\tCanon\n");
    // An empty item list joins to an empty string, with no line end.
    EXPECT_EQ(ExifListText({}, "\r\n"), "");
}
