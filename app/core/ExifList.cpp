#include "ExifList.h"

#include <type_traits>

#include "rtl/DateUtils.h"

namespace Exifant::Core {

using namespace Tessel::Exif;

// ---------------------------------------------------------------------------------------------
// Converters

namespace {

template <typename TEnum>
struct TEnumText {
    TEnum Value;
    std::string_view Text;
};

template <typename TEnum, size_t N>
std::string EnumToStr(TEnum Value, const TEnumText<TEnum> (&Table)[N])
{
    for (const TEnumText<TEnum>& Entry : Table)
        if (Entry.Value == Value) return std::string(Entry.Text);
    using TUnsigned = std::make_unsigned_t<std::underlying_type_t<TEnum>>;
    return rtl::Format(SUnrecognized, static_cast<TUnsigned>(Value));
}

}  // namespace

std::string ColorSpaceToStr(TExifColorSpace Value)
{
    static constexpr TEnumText<TExifColorSpace> Table[] = {
        {csTagMissing, ""},
        {csRGB, "sRGB"},
        {csAdobeRGB, "Adobe RGB"},
        {csWideGamutRGB, "Wide gamut RGB (Sony)"},
        {csICCProfile, "ICC profile (Sony)"},
        {csUncalibrated, "Uncalibrated (maybe Adobe RGB)"},
    };
    return EnumToStr(Value, Table);
}

std::string DirectionRefToStr(TGPSDirectionRef Value)
{
    static constexpr TEnumText<TGPSDirectionRef> Table[] = {
        {drMissingOrInvalid, "true north"},
        {drTrueNorth, "true north"},
        {drMagneticNorth, "magnetic north"},
    };
    return EnumToStr(Value, Table);
}

std::string DistanceRefToStr(TGPSDistanceRef Value)
{
    static constexpr TEnumText<TGPSDistanceRef> Table[] = {
        {dsMissingOrInvalid, "kilometres"},
        {dsKilometres, "kilometres"},
        {dsMiles, "miles"},
        {dsKnots, "knots"},
    };
    return EnumToStr(Value, Table);
}

std::string ExposureProgramToStr(TExifExposureProgram Value)
{
    static constexpr TEnumText<TExifExposureProgram> Table[] = {
        {eeTagMissing, ""},
        {eeUndefined, "Undefined"},
        {eeManual, "Manual"},
        {eeNormal, "Normal"},
        {eeAperturePriority, "Aperture priority"},
        {eeShutterPriority, "Shutter priority"},
        {eeCreative, "Creative"},
        {eeAction, "Action"},
        {eePortrait, "Portrait"},
        {eeLandscape, "Landscape"},
    };
    return EnumToStr(Value, Table);
}

std::string FileSourceToStr(TExifFileSource Value)
{
    static constexpr TEnumText<TExifFileSource> Table[] = {
        {fsUnknown, ""},
        {fsFilmScanner, "Film scanner"},
        {fsReflectionPrintScanner, "Reflection print scanner"},
        {fsDigitalCamera, "Digital camera"},
    };
    return EnumToStr(Value, Table);
}

std::string FlashModeToStr(TExifFlashMode Value)
{
    static constexpr TEnumText<TExifFlashMode> Table[] = {
        {efUnknown, ""},
        {efCompulsoryFire, "Compulsory fire"},
        {efCompulsorySuppression, "Compulsory suppression"},
        {efAuto, "Auto"},
    };
    return EnumToStr(Value, Table);
}

std::string GainControlToStr(TExifGainControl Value)
{
    static constexpr TEnumText<TExifGainControl> Table[] = {
        {egTagMissing, ""},
        {egNone, "None"},
        {egLowGainUp, "Low gain up"},
        {egHighGainUp, "High gain up"},
        {egLowGainDown, "Low gain down"},
        {egHighGainDown, "High gain down"},
    };
    return EnumToStr(Value, Table);
}

std::string GPSAltitudeRefToStr(TGPSAltitudeRef Value)
{
    static constexpr TEnumText<TGPSAltitudeRef> Table[] = {
        {alTagMissing, ""},
        {alAboveSeaLevel, "above sea level"},
        {alBelowSeaLevel, "below sea level"},
    };
    return EnumToStr(Value, Table);
}

std::string GPSDifferentialToStr(TGPSDifferential Value)
{
    static constexpr TEnumText<TGPSDifferential> Table[] = {
        {dfTagMissing, ""},
        {dfWithoutCorrection, "Without correction"},
        {dfCorrectionApplied, "Correction applied"},
    };
    return EnumToStr(Value, Table);
}

std::string GPSMeasureModeToStr(TGPSMeasureMode Value)
{
    static constexpr TEnumText<TGPSMeasureMode> Table[] = {
        {mmUnknown, ""},
        {mm2D, "2D"},
        {mm3D, "3D"},
    };
    return EnumToStr(Value, Table);
}

std::string GPSSpeedRefToStr(TGPSSpeedRef Value)
{
    static constexpr TEnumText<TGPSSpeedRef> Table[] = {
        {srMissingOrInvalid, "km/h"},
        {srKilometresPerHour, "km/h"},
        {srMilesPerHour, "mph"},
        {srKnots, "knots"},
    };
    return EnumToStr(Value, Table);
}

std::string GPSStatusToStr(TGPSStatus Value)
{
    static constexpr TEnumText<TGPSStatus> Table[] = {
        {stMissingOrInvalid, ""},
        {stMeasurementActive, "Measurement active/in progress"},
        {stMeasurementVoid, "Measurement void/in interop"},
    };
    return EnumToStr(Value, Table);
}

std::string LightSourceToStr(TExifLightSource Value)
{
    static constexpr TEnumText<TExifLightSource> Table[] = {
        {elTagMissing, ""},
        {elUnknown, "Unknown"},
        {elDaylight, "Daylight"},
        {elFluorescent, "Fluorescent"},
        {elTungsten, "Tungsten"},
        {elFlash, "Flash"},
        {elFineWeather, "Fine weather"},
        {elCloudyWeather, "Cloudy weather"},
        {elShade, "Shade"},
        {elDaylightFluorescent, "Daylight fluorescent"},
        {elDayWhiteFluorescent, "DayWhite fluorescent"},
        {elCoolWhiteFluorescent, "Cool white fluorescent"},
        {elWhiteFluorescent, "White fluorescent"},
        {elStandardLightA, "Standard light A"},
        {elStandardLightB, "Standard light B"},
        {elStandardLightC, "Standard light C"},
        {elD55, "D55"},
        {elD65, "D65"},
        {elD75, "D75"},
        {elD50, "D50"},
        {elISOStudioTungsten, "ISO studio tungsten"},
        {elOther, "Other"},
    };
    return EnumToStr(Value, Table);
}

std::string MeteringModeToStr(TExifMeteringMode Value)
{
    static constexpr TEnumText<TExifMeteringMode> Table[] = {
        {emTagMissing, ""},
        {emUnknown, "Unknown"},
        {emAverage, "Average"},
        {emCenterWeightedAverage, "Centre weighted average"},
        {emSpot, "Spot"},
        {emMultiSpot, "Multiple spot"},
        {emPattern, "Pattern"},
        {emPartial, "Partial"},
    };
    return EnumToStr(Value, Table);
}

std::string OrientationToStr(TTiffOrientation Value)
{
    static constexpr TEnumText<TTiffOrientation> Table[] = {
        {toUndefined, ""},
        {toTopLeft, "Normal"},
        {toTopRight, "Mirror horizontal"},
        {toBottomRight, "Rotate 180°"},
        {toBottomLeft, "Mirror vertical"},
        {toLeftTop, "Mirrow horizontal and rotate 270°"},
        {toRightTop, "Rotate 90°"},
        {toRightBottom, "Mirror hotizontal and rotate 90°"},
        {toLeftBottom, "Rotate 270°"},
    };
    return EnumToStr(Value, Table);
}

std::string RenderingToStr(TExifRendering Value)
{
    static constexpr TEnumText<TExifRendering> Table[] = {
        {erTagMissing, ""},
        {erNormal, "Normal"},
        {erCustom, "Custom"},
    };
    return EnumToStr(Value, Table);
}

std::string ResolutionUnitsToStr(TTiffResolutionUnit Value)
{
    static constexpr TEnumText<TTiffResolutionUnit> Table[] = {
        {trNone, ""},
        {trInch, "inches"},
        {trCentimetre, "centimetres"},
    };
    return EnumToStr(Value, Table);
}

std::string SceneCaptureTypeToStr(TExifSceneCaptureType Value)
{
    static constexpr TEnumText<TExifSceneCaptureType> Table[] = {
        {ecTagMissing, ""},
        {ecStandard, "Standard"},
        {ecLandscape, "Landscape"},
        {ecPortrait, "Portrait"},
        {ecNightScene, "NightScene"},
    };
    return EnumToStr(Value, Table);
}

std::string SceneTypeToStr(TExifSceneType Value)
{
    static constexpr TEnumText<TExifSceneType> Table[] = {
        {esUnknown, ""},
        {esDirectlyPhotographed, "Directly photographed"},
    };
    return EnumToStr(Value, Table);
}

std::string SensingMethodToStr(TExifSensingMethod Value)
{
    static constexpr TEnumText<TExifSensingMethod> Table[] = {
        {esTagMissing, ""},
        {esMonochrome, "Monochrome"},
        {esOneChip, "One chip"},
        {esTwoChip, "Two chip"},
        {esThreeChip, "ThreeChip"},
        {esColorSequential, "Colour sequential"},
        {esTrilinear, "Trilinear"},
        {esColorSequentialLinear, "Colour sequential linear"},
    };
    return EnumToStr(Value, Table);
}

std::string StrobeLightToStr(TExifStrobeLight Value)
{
    static constexpr TEnumText<TExifStrobeLight> Table[] = {
        {esNoDetectionFunction, "No detection function"},
        {esUndetected, "Undetected"},
        {esDetected, "Detected"},
    };
    return EnumToStr(Value, Table);
}

std::string SubjectDistanceRangeToStr(TExifSubjectDistanceRange Value)
{
    static constexpr TEnumText<TExifSubjectDistanceRange> Table[] = {
        {edTagMissing, ""},
        {edUnknown, "Unknown"},
        {edMacro, "Macro"},
        {edClose, "Close"},
        {edDistant, "Distant"},
    };
    return EnumToStr(Value, Table);
}

std::string WhiteBalanceModeToStr(TExifWhiteBalanceMode Value)
{
    static constexpr TEnumText<TExifWhiteBalanceMode> Table[] = {
        {ewTagMissing, ""},
        {ewAuto, "Auto"},
        {ewManual, "Manual"},
    };
    return EnumToStr(Value, Table);
}

std::string DateTimeToStr(rtl::TDateTime Value) { return rtl::FormatDateTime("dddddd \"at\" tt", Value); }

// ---------------------------------------------------------------------------------------------
// The list

namespace {

double QuotientOf(TTiffLongWordFraction Value) { return Value.Denominator == 0 ? 0 : double(Value.Numerator) / Value.Denominator; }

std::string_view DirectionWord(char Letter)
{
    switch (Letter) {
    case 'N': return "north";
    case 'S': return "south";
    case 'E': return "east";
    case 'W': return "west";
    default: return "";
    }
}

class TExifListBuilder {
public:
    explicit TExifListBuilder(TExifData& Data) : FData(Data) {}

    std::vector<TExifListItem> Items;

    void AddHeading(std::string_view Caption) { Items.push_back({std::string(Caption), std::nullopt}); }
    void AddValue(std::string_view Name, std::string Value)
    {
        Items.push_back({std::string(SValueIndent) + std::string(Name), std::move(Value)});
    }
    void AddLoadErrorsValue(TExifSection& Section);
    void LoadStandardValues();

private:
    // The formatting rules; a row whose value is "nothing" is not added.
    void AddString(std::string_view Name, std::string Value)
    {
        if (!Value.empty()) AddValue(Name, std::move(Value));
    }
    void AddDateTime(std::string_view Name, TDateTimeTagValue Value)
    {
        if (!Value.MissingOrInvalid()) AddValue(Name, DateTimeToStr(Value.Value()));
    }
    void AddInteger(std::string_view Name, int64_t Value)
    {
        if (Value != 0) AddValue(Name, rtl::IntToStr(Value));
    }
    void AddBoolean(std::string_view Name, bool Value) { AddValue(Name, std::string(SNoYes[Value])); }
    void AddFraction(std::string_view Name, TTiffLongWordFraction Value, std::string_view Unit = {})
    {
        if (Value.Denominator != 0) AddValue(Name, rtl::Format("%g %s", QuotientOf(Value), Unit));
    }
    void AddSignedFraction(std::string_view Name, TTiffLongIntFraction Value)
    {
        if (Value.Denominator != 0) AddValue(Name, rtl::Format("%g", double(Value.Numerator) / Value.Denominator));
    }
    void AddCoordinate(std::string_view Name, const TGPSCoordinate& Value)
    {
        if (Value.MissingOrInvalid()) return;
        AddValue(Name, rtl::Format("%g°, %g minutes and %g seconds %s", QuotientOf(Value.Degrees()),
                                   QuotientOf(Value.Minutes()), QuotientOf(Value.Seconds()),
                                   DirectionWord(Value.DirectionChar())));
    }
    void AddResolution(std::string_view Name, const TCustomExifResolution& Value)
    {
        if (Value.MissingOrInvalid()) return;
        AddValue(Name, rtl::Format("%g x %g %s", QuotientOf(Value.X()), QuotientOf(Value.Y()),
                                   ResolutionUnitsToStr(Value.Unit())));
    }
    void AddPoint(std::string_view Name, TSmallPoint Value)
    {
        if (Value != InvalidSmallPoint) AddValue(Name, rtl::Format("(%d, %d)", Value.X, Value.Y));
    }

    // A group is shown when its section holds a tag or had trouble loading.
    bool BeginSection(TExifSectionKind Kind, std::string_view Heading)
    {
        TExifSection& Section = FData.Sections(Kind);
        if (Section.Count() == 0 && Section.LoadErrors().Empty()) return false;
        AddHeading(Heading);
        AddLoadErrorsValue(Section);
        return true;
    }
    void AddGeneral();
    void AddMainIFD();
    void AddExifSubIFD();
    void AddInterop();
    void AddGPS();
    void AddThumbnail();

    TExifData& FData;
};

void TExifListBuilder::AddLoadErrorsValue(TExifSection& Section)
{
    std::string Text;
    const TMetadataLoadErrors Errors = Section.LoadErrors();
    if (Errors.Contains(leBadOffset)) Text += ", bad IFD offset";
    if (Errors.Contains(leBadTagCount)) Text += ", bad tag count";
    if (Errors.Contains(leBadTagHeader)) Text += ", one or more bad tag headers";
    if (Section.Kind() == esThumbnail && !FData.HasThumbnail()) Text += ", bad image offset";
    AddValue("Loaded cleanly", Text.empty() ? std::string(SNoYes[true]) : "No:" + Text.substr(1));
}

void TExifListBuilder::AddGeneral()
{
    AddHeading(SGeneral);
    AddString(SEndiannessCaption, std::string(SEndianness[static_cast<size_t>(FData.Endianness())]));
}

void TExifListBuilder::AddMainIFD()
{
    if (!BeginSection(esGeneral, "Main IFD")) return;
    TExifData& E = FData;
    AddString("Camera make", E.CameraMake());
    AddString("Camera model", E.CameraModel());
    AddString("Software", E.Software());
    AddDateTime("Date/time", E.DateTime());
    AddString("Image description", E.ImageDescription());
    AddString("Copyright", E.Copyright());
    AddString("Orientation", OrientationToStr(E.Orientation()));
    AddResolution("Resolution", E.Resolution());
    AddString("Author", E.Author());
    AddString("Comments", E.Comments());
    AddString("Keywords", E.Keywords());
    AddString("Subject", E.Subject());
    AddString("Title", E.Title());
}

void TExifListBuilder::AddExifSubIFD()
{
    if (!BeginSection(esDetails, "Exif sub-IFD")) return;
    TExifData& E = FData;
    AddString("Exif version", E.ExifVersion().AsString());
    AddFraction("Aperture value", E.ApertureValue());
    AddString("Body serial number", E.BodySerialNumber());
    AddSignedFraction("Brightness value", E.BrightnessValue());
    AddString("Camera owner", E.CameraOwnerName());
    AddString("Colour space", ColorSpaceToStr(E.ColorSpace()));
    AddFraction("Compressed bits per pixel", E.CompressedBitsPerPixel());
    AddDateTime("Date/time original", E.DateTimeOriginal());
    AddDateTime("Date/time digitised", E.DateTimeDigitized());
    AddFraction("Digital zoom ratio", E.DigitalZoomRatio());
    AddInteger("Exif image width", E.ExifImageWidth().Value());
    AddInteger("Exif image height", E.ExifImageHeight().Value());
    AddString("Exposure programme", ExposureProgramToStr(E.ExposureProgram()));
    AddFraction("Exposure time", E.ExposureTime(), "seconds");
    AddFraction("Exposure index", E.ExposureIndex());
    AddSignedFraction("Exposure bias value", E.ExposureBiasValue());
    AddString("File source", FileSourceToStr(E.FileSource()));
    if (const TExifFlashInfo& Flash = E.Flash(); !Flash.MissingOrInvalid()) {
        AddBoolean("Flash present", Flash.Present());
        AddString("Flash mode", FlashModeToStr(Flash.Mode()));
        AddBoolean("Flash fired", Flash.Fired());
        AddBoolean("Flash red eye reduction", Flash.RedEyeReduction());
        AddFraction("Flash strobe energy", Flash.StrobeEnergy());
        AddString("Flash strobe light", StrobeLightToStr(Flash.StrobeLight()));
    }
    AddFraction("F number", E.FNumber());
    AddFraction("Focal length", E.FocalLength());
    AddInteger("Focal length in 35mm film", E.FocalLengthIn35mmFilm().Value());
    AddResolution("Focal plane resolution", E.FocalPlaneResolution());
    AddString("Gain control", GainControlToStr(E.GainControl()));
    AddString("Image unique ID", E.ImageUniqueID());
    if (const TISOSpeedRatings& ISO = E.ISOSpeedRatings(); !ISO.MissingOrInvalid())
        AddString("ISO speed rating(s)", ISO.AsString());
    AddString("Lens make", E.LensMake());
    AddString("Lens model", E.LensModel());
    AddString("Lens serial number", E.LensSerialNumber());
    AddString("Light source", LightSourceToStr(E.LightSource()));
    AddInteger("MakerNote data offset", E.OffsetSchema().Value());
    AddFraction("Max aperture value", E.MaxApertureValue());
    AddString("Metering mode", MeteringModeToStr(E.MeteringMode()));
    AddString("Related sound file", E.RelatedSoundFile());
    AddString("Rendering", RenderingToStr(E.Rendering()));
    AddString("Scene capture type", SceneCaptureTypeToStr(E.SceneCaptureType()));
    AddString("Scene type", SceneTypeToStr(E.SceneType()));
    AddString("Sensing method", SensingMethodToStr(E.SensingMethod()));
    if (const double ShutterSpeed = E.ShutterSpeedInMSecs(); ShutterSpeed != 0)
        AddValue("Shutter speed", rtl::Format("%.4g milliseconds", ShutterSpeed));
    AddString("Spectral sensitivity", E.SpectralSensitivity());
    AddFraction("Subject distance", E.SubjectDistance());
    AddString("Subject distance range", SubjectDistanceRangeToStr(E.SubjectDistanceRange()));
    AddPoint("Subject location", E.SubjectLocation());
    AddString("White balance mode", WhiteBalanceModeToStr(E.WhiteBalance()));
}

void TExifListBuilder::AddInterop()
{
    if (!BeginSection(esInterop, "Interoperability sub-IFD")) return;
    AddString("Interoperability type", FData.InteropTypeName());
    AddString("Interoperability version", FData.InteropVersion().AsString());
}

void TExifListBuilder::AddGPS()
{
    if (!BeginSection(esGPS, "GPS sub-IFD")) return;
    TExifData& E = FData;
    AddString("GPS version", E.GPSVersion().AsString());
    AddDateTime("GPS date/time (UTC)", E.GPSDateTimeUTC());
    AddCoordinate("GPS latitude", E.GPSLatitude());
    AddCoordinate("GPS longitude", E.GPSLongitude());
    AddFraction("GPS altitude", E.GPSAltitude(), "metres " + GPSAltitudeRefToStr(E.GPSAltitudeRef()));
    AddString("GPS satellites", E.GPSSatellites());
    AddString("GPS status", GPSStatusToStr(E.GPSStatus()));
    AddString("GPS measure mode", GPSMeasureModeToStr(E.GPSMeasureMode()));
    AddFraction("GPS DOP", E.GPSDOP());
    AddFraction("GPS speed", E.GPSSpeed(), GPSSpeedRefToStr(E.GPSSpeedRef()));
    AddFraction("GPS track", E.GPSTrack(), DirectionRefToStr(E.GPSTrackRef()));
    AddFraction("GPS image direction", E.GPSImgDirection(), DirectionRefToStr(E.GPSImgDirectionRef()));
    AddString("GPS map datum", E.GPSMapDatum());
    AddCoordinate("GPS destination latitude", E.GPSDestLatitude());
    AddCoordinate("GPS destination longitude", E.GPSDestLongitude());
    AddFraction("GPS destination bearing", E.GPSDestBearing(), DirectionRefToStr(E.GPSDestBearingRef()));
    AddFraction("GPS destination distance", E.GPSDestDistance(), DistanceRefToStr(E.GPSDestDistanceRef()));
    AddString("GPS differential", GPSDifferentialToStr(E.GPSDifferential()));
}

void TExifListBuilder::AddThumbnail()
{
    if (!BeginSection(esThumbnail, "Thumbnail IFD")) return;
    AddString("Thumbnail orientation", OrientationToStr(FData.ThumbnailOrientation()));
    AddResolution("Thumbnail resolution", FData.ThumbnailResolution());
}

void TExifListBuilder::LoadStandardValues()
{
    AddGeneral();
    AddMainIFD();
    AddExifSubIFD();
    AddInterop();
    AddGPS();
    AddThumbnail();
}

}  // namespace

std::vector<TExifListItem> ExifListItems(TExifData& Data)
{
    Data.SetEnsureEnumsInRange(false);
    TExifListBuilder Builder(Data);
    if (Data.Empty())
        Builder.AddHeading(SNoExifMetadata);
    else
        Builder.LoadStandardValues();
    return std::move(Builder.Items);
}

std::string ExifListText(std::span<const TExifListItem> Items, std::string_view LineBreak)
{
    std::string Text;
    for (const TExifListItem& Item : Items) {
        Text += Item.Caption;
        if (Item.Value) Text += '\t' + *Item.Value;
        Text += LineBreak;
    }
    return Text;
}

}  // namespace Exifant::Core
