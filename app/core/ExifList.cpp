/*
 * Turns parsed EXIF data into the rows of a caption-and-value list, and joins those rows into
 * text. Each enumerated value becomes a word through a small table, and a value missing from its
 * table becomes a numbered "unrecognised" text. TExifListBuilder adds a General group, then one
 * group per section in a fixed order. A row goes into a group only when its property has a
 * positive list order in the expanded property table. The Add overloads, picked by the value's
 * type, format each value and drop any value that stands for "nothing", so absent tags leave no
 * row.
 */
#include "ExifList.h"

#include <algorithm>
#include <type_traits>

#include "rtl/DateUtils.h"

namespace Exifant::Core {

using namespace Tessel::Exif;

// ---------------------------------------------------------------------------------------------
// Converters

namespace {

// Pairs one enumerator with its English text; every converter below keeps a static constexpr array
// of these.
template <typename TEnum>
struct TEnumText {
    TEnum Value;
    std::string_view Text;
};

// Scans the table in order and returns the first match, so a table may give two enumerators the
// same text. Anything unmatched is cast to the unsigned form of the underlying type before
// formatting, so an enumeration over int8_t holding -1 reads as 255.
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
    // The entry for a missing tag gives "", which the builder's string Add takes as "no row".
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
    // These reference tables give a word even for a missing reference, because the Ref list format
    // uses this text as the unit after a number.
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

// The missing entry gives "", so an altitude whose reference is absent still ends in "metres "
// with a trailing space.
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

// toUndefined gives "", so an unset orientation adds no row.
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

// Without an empty entry every value yields text, so the flash group always gets a strobe-light
// row.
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

// The quotes make "at" literal text rather than letters read as date and time format codes.
std::string DateTimeToStr(rtl::TDateTime Value) { return rtl::FormatDateTime("dddddd \"at\" tt", Value); }

// ---------------------------------------------------------------------------------------------
// The list

namespace {

// A zero denominator gives 0 rather than dividing, so a 5/0 minutes part of a coordinate prints as
// 0.
double QuotientOf(TTiffLongWordFraction Value) { return Value.Denominator == 0 ? 0 : double(Value.Numerator) / Value.Denominator; }

// Any other letter gives "", which leaves a trailing space at the end of the coordinate text.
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

// The text of an enumerated value, found by its type.
std::string ValueText(TTiffOrientation Value) { return OrientationToStr(Value); }
// These overloads let the enum template Add and the Ref macro reach the right converter by
// overload resolution; an enumeration without an overload here fails to compile at its use.
std::string ValueText(TExifColorSpace Value) { return ColorSpaceToStr(Value); }
std::string ValueText(TExifExposureProgram Value) { return ExposureProgramToStr(Value); }
std::string ValueText(TExifFileSource Value) { return FileSourceToStr(Value); }
std::string ValueText(TExifGainControl Value) { return GainControlToStr(Value); }
std::string ValueText(TExifLightSource Value) { return LightSourceToStr(Value); }
std::string ValueText(TExifMeteringMode Value) { return MeteringModeToStr(Value); }
std::string ValueText(TExifRendering Value) { return RenderingToStr(Value); }
std::string ValueText(TExifSceneCaptureType Value) { return SceneCaptureTypeToStr(Value); }
std::string ValueText(TExifSceneType Value) { return SceneTypeToStr(Value); }
std::string ValueText(TExifSensingMethod Value) { return SensingMethodToStr(Value); }
std::string ValueText(TExifSubjectDistanceRange Value) { return SubjectDistanceRangeToStr(Value); }
std::string ValueText(TExifWhiteBalanceMode Value) { return WhiteBalanceModeToStr(Value); }
std::string ValueText(TGPSStatus Value) { return GPSStatusToStr(Value); }
std::string ValueText(TGPSMeasureMode Value) { return GPSMeasureModeToStr(Value); }
std::string ValueText(TGPSDifferential Value) { return GPSDifferentialToStr(Value); }
// The unit a GPS reference gives its value.
std::string ValueText(TGPSSpeedRef Value) { return GPSSpeedRefToStr(Value); }
std::string ValueText(TGPSDirectionRef Value) { return DirectionRefToStr(Value); }
std::string ValueText(TGPSDistanceRef Value) { return DistanceRefToStr(Value); }

// Collects Items in the order they are added. ExifListItems moves Items out once the walk is done.
class TExifListBuilder {
public:
    explicit TExifListBuilder(TExifData& Data) : FData(Data) {}

    std::vector<TExifListItem> Items;

    // A heading has no value, which is how ExifListText and the list view tell it from a value
    // row.
    void AddHeading(std::string_view Caption) { Items.push_back({std::string(Caption), std::nullopt}); }
    // Always indents the caption and adds the row, even when Value is empty; the filtering lives
    // in the Add overloads.
    void AddValue(std::string_view Name, std::string Value)
    {
        Items.push_back({std::string(SValueIndent) + std::string(Name), std::move(Value)});
    }
    void AddLoadErrorsValue(TExifSection& Section);
    void LoadStandardValues();

    // The formatting rules, by the value's type; a row whose value is "nothing" is not added.
    void Add(std::string_view Name, std::string Value)
    {
        // An empty text means the value stood for an absent tag, for example the "" of a
        // converter's missing entry.
        if (!Value.empty()) AddValue(Name, std::move(Value));
    }
    void Add(std::string_view Name, TDateTimeTagValue Value)
    {
        // Absent or unparsable dates add no row.
        if (!Value.MissingOrInvalid()) AddValue(Name, DateTimeToStr(Value.Value()));
    }
    template <typename T>
    void Add(std::string_view Name, const TIntegerTagValue<T>& Value)
    {
        // Zero is treated as absent, so a stored 0 is never listed.
        if (const int64_t Number = Value.Value(); Number != 0) AddValue(Name, rtl::IntToStr(Number));
    }
    template <typename TEnum>
        requires std::is_enum_v<TEnum>
    void Add(std::string_view Name, TEnum Value)
    {
        // Goes through the string overload, so an enumerator whose text is "" adds nothing.
        Add(Name, ValueText(Value));
    }
    void Add(std::string_view Name, TTiffLongWordFraction Value, std::string_view Unit = {})
    {
        // Only a zero denominator drops the row, so 0/1 still shows. With Unit "seconds", 1/250
        // gives "0.004 seconds"; with no unit the text ends in a space.
        if (Value.Denominator != 0) AddValue(Name, rtl::Format("%g %s", QuotientOf(Value), Unit));
    }
    void Add(std::string_view Name, TTiffLongIntFraction Value)
    {
        // Signed fractions print with %g's six significant digits; -1/3 gives "-0.333333".
        if (Value.Denominator != 0) AddValue(Name, rtl::Format("%g", double(Value.Numerator) / Value.Denominator));
    }
    void Add(std::string_view Name, const TGPSCoordinate& Value)
    {
        if (Value.MissingOrInvalid()) return;
        // For 51/1 degrees, 30/1 minutes, 2646/100 seconds and 'N', this gives "51°, 30 minutes
        // and 26.46 seconds north".
        AddValue(Name, rtl::Format("%g°, %g minutes and %g seconds %s", QuotientOf(Value.Degrees()),
                                   QuotientOf(Value.Minutes()), QuotientOf(Value.Seconds()),
                                   DirectionWord(Value.DirectionChar())));
    }
    void Add(std::string_view Name, const TCustomExifResolution& Value)
    {
        if (Value.MissingOrInvalid()) return;
        // For 72/1 by 72/1 in inches, this gives "72 x 72 inches".
        AddValue(Name, rtl::Format("%g x %g %s", QuotientOf(Value.X()), QuotientOf(Value.Y()),
                                   ResolutionUnitsToStr(Value.Unit())));
    }
    // An empty version string adds no row, through the string overload.
    void Add(std::string_view Name, const TCustomExifVersion& Value) { Add(Name, Value.AsString()); }
    void Add(std::string_view Name, const TISOSpeedRatings& Value)
    {
        if (!Value.MissingOrInvalid()) Add(Name, Value.AsString());
    }
    void Add(std::string_view Name, TSmallPoint Value)
    {
        // Only the InvalidSmallPoint sentinel is skipped; (0, 0) is listed.
        if (Value != InvalidSmallPoint) AddValue(Name, rtl::Format("(%d, %d)", Value.X, Value.Y));
    }
    // A row for each field.
    void Add(std::string_view, const TExifFlashInfo& Flash)
    {
        // Ignores the caption it is given and writes up to six rows under fixed captions. The
        // three yes/no rows are always added once the flash info is valid, while the mode row is
        // dropped for efUnknown through FlashModeToStr's "".
        if (Flash.MissingOrInvalid()) return;
        // Indexing SNoYes with a bool picks "No" for false and "Yes" for true.
        AddValue("Flash present", std::string(SNoYes[Flash.Present()]));
        Add("Flash mode", FlashModeToStr(Flash.Mode()));
        AddValue("Flash fired", std::string(SNoYes[Flash.Fired()]));
        AddValue("Flash red eye reduction", std::string(SNoYes[Flash.RedEyeReduction()]));
        Add("Flash strobe energy", Flash.StrobeEnergy());
        Add("Flash strobe light", StrobeLightToStr(Flash.StrobeLight()));
    }

private:
    // A group is shown when its section holds a tag or had trouble loading.
    bool BeginSection(TExifSectionKind Kind, std::string_view Heading)
    {
        // The group appears when its section holds a tag or recorded load errors; the "Loaded
        // cleanly" row then comes straight after its heading.
        TExifSection& Section = FData.Sections(Kind);
        if (Section.Count() == 0 && Section.LoadErrors().Empty()) return false;
        AddHeading(Heading);
        AddLoadErrorsValue(Section);
        return true;
    }
    void AddGeneral();
    // The properties of the section with a place in the list, in their order.
    void AddProperties(TExifSectionKind Kind, std::string_view Heading);

    TExifData& FData;
};

// How each property goes into the list (see the ListFormat column of the property table).
#define TESSEL_EXIF_LIST_Value(Name, Caption) List.Add(Caption, E.Name());
// Adds "seconds" as the unit of a fraction.
#define TESSEL_EXIF_LIST_Seconds(Name, Caption) List.Add(Caption, E.Name(), "seconds");
#define TESSEL_EXIF_LIST_Milliseconds(Name, Caption) \
    if (const double Time = E.ShutterSpeedInMSecs(); Time != 0) List.AddValue(Caption, rtl::Format("%.4g milliseconds", Time));
// Token pasting takes the unit from the accessor named Name followed by Ref, for example a speed
// and its speed reference.
#define TESSEL_EXIF_LIST_Ref(Name, Caption) List.Add(Caption, E.Name(), ValueText(E.Name##Ref()));
// An altitude of 120/1 below sea level reads "120 metres below sea level".
#define TESSEL_EXIF_LIST_Altitude(Name, Caption) List.Add(Caption, E.Name(), "metres " + GPSAltitudeRefToStr(E.Name##Ref()));
// Properties with this format expand to an empty lambda and add nothing.
#define TESSEL_EXIF_LIST_None(Name, Caption)

// One entry per property. A zero or negative Order keeps it out of the list, and Add is a
// captureless lambda turned into a function pointer, so the whole array can be constexpr.
struct TListRow {
    TExifSectionKind Section;
    int Order;
    void (*Add)(TExifListBuilder& List, TExifData& E);
};

// Expands each line of the property table into a row. Only the section, the list order, the
// caption and the list format are used; the other columns are ignored here.
#define TESSEL_EXIF_PROPERTY(Name, Type, Section, Tag, Access, Extra, Mirror1, Mirror2, Rewrite, ListOrder, ListCaption, \
                             ListFormat)                                                                              \
    {Section, ListOrder, []([[maybe_unused]] TExifListBuilder& List, [[maybe_unused]] TExifData& E) {                \
         TESSEL_EXIF_LIST_##ListFormat(Name, ListCaption)                                                          \
     }},

// Built once at compile time in the table's order; AddProperties filters and sorts it each time it
// is called.
constexpr TListRow PropertyRows[] = {
#include "Tessel.Exif.PropertyTable.h"
};

#undef TESSEL_EXIF_PROPERTY

// Each fault is added with a leading comma and space, and substr(1) drops only the first comma. A
// bad offset plus a bad tag count therefore gives "No: bad IFD offset, bad tag count".
void TExifListBuilder::AddLoadErrorsValue(TExifSection& Section)
{
    std::string Text;
    const TMetadataLoadErrors Errors = Section.LoadErrors();
    if (Errors.Contains(leBadOffset)) Text += ", bad IFD offset";
    if (Errors.Contains(leBadTagCount)) Text += ", bad tag count";
    if (Errors.Contains(leBadTagHeader)) Text += ", one or more bad tag headers";
    // A thumbnail section whose image could not be located counts as unclean even when its
    // directory parsed without error.
    if (Section.Kind() == esThumbnail && !FData.HasThumbnail()) Text += ", bad image offset";
    AddValue("Loaded cleanly", Text.empty() ? std::string(SNoYes[true]) : "No:" + Text.substr(1));
}

void TExifListBuilder::AddGeneral()
{
    AddHeading(SGeneral);
    // SEndianness is indexed by the enumerator's value, so the byte order enumeration must keep
    // small endian at 0 and big endian at 1.
    Add(SEndiannessCaption, std::string(SEndianness[static_cast<size_t>(FData.Endianness())]));
}

void TExifListBuilder::AddProperties(TExifSectionKind Kind, std::string_view Heading)
{
    // Returns before collecting any rows when the section is neither filled nor faulty, so empty
    // sections add nothing at all.
    if (!BeginSection(Kind, Heading)) return;
    std::vector<const TListRow*> Rows;
    for (const TListRow& Row : PropertyRows)
        if (Row.Section == Kind && Row.Order > 0) Rows.push_back(&Row);
    // A stable sort keeps properties that share an Order in the table's own order.
    std::ranges::stable_sort(Rows, {}, &TListRow::Order);
    for (const TListRow* Row : Rows) Row->Add(*this, FData);
}

void TExifListBuilder::LoadStandardValues()
{
    // The General group always comes first, and the sections always follow in this order, whatever
    // order they had in the file.
    AddGeneral();
    AddProperties(esGeneral, "Main IFD");
    AddProperties(esDetails, "Exif sub-IFD");
    AddProperties(esInterop, "Interoperability sub-IFD");
    AddProperties(esGPS, "GPS sub-IFD");
    AddProperties(esThumbnail, "Thumbnail IFD");
}

}  // namespace

std::vector<TExifListItem> ExifListItems(TExifData& Data)
{
    // Set before the emptiness test, so it is switched off even when only the no-metadata heading
    // results.
    Data.SetEnsureEnumsInRange(false);
    TExifListBuilder Builder(Data);
    if (Data.Empty())
        Builder.AddHeading(SNoExifMetadata);
    else
        Builder.LoadStandardValues();
    // Items are moved out, leaving the builder's vector empty as it goes out of scope.
    return std::move(Builder.Items);
}

std::string ExifListText(std::span<const TExifListItem> Items, std::string_view LineBreak)
{
    std::string Text;
    for (const TExifListItem& Item : Items) {
        Text += Item.Caption;
        // Headings have no value, so their lines carry no tab.
        if (Item.Value) Text += '\t' + *Item.Value;
        Text += LineBreak;
    }
    return Text;
}

}  // namespace Exifant::Core
