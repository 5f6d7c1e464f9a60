// The full-EXIF list: every standard EXIF value of a picture as English captions and texts,
// grouped by the directories they come from, each group with a line that says whether its
// directory loaded cleanly. The list view of the main window shows these items; exifant-cli
// prints them.
//
// Numbers and dates follow the process-wide format settings (rtl::FormatSettings()), which the
// programs take from the user's locale.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Tessel.Exif.h"

namespace Exifant::Core {

// ---------------------------------------------------------------------------------------------
// Enumerated values as English words. The value standing for an absent tag gives ""; a value
// outside the table gives SUnrecognized with the number (unsigned, in the enumeration's width).

inline constexpr std::string_view SUnrecognized = "[Unrecognised value (%d)]";

std::string ColorSpaceToStr(Tessel::Exif::TExifColorSpace Value);
// A missing reference reads as true north.
std::string DirectionRefToStr(Tessel::Exif::TGPSDirectionRef Value);
// A missing reference reads as kilometres.
std::string DistanceRefToStr(Tessel::Exif::TGPSDistanceRef Value);
std::string ExposureProgramToStr(Tessel::Exif::TExifExposureProgram Value);
std::string FileSourceToStr(Tessel::Exif::TExifFileSource Value);
std::string FlashModeToStr(Tessel::Exif::TExifFlashMode Value);
std::string GainControlToStr(Tessel::Exif::TExifGainControl Value);
std::string GPSAltitudeRefToStr(Tessel::Exif::TGPSAltitudeRef Value);
std::string GPSDifferentialToStr(Tessel::Exif::TGPSDifferential Value);
std::string GPSMeasureModeToStr(Tessel::Exif::TGPSMeasureMode Value);
// A missing reference reads as km/h.
std::string GPSSpeedRefToStr(Tessel::Exif::TGPSSpeedRef Value);
std::string GPSStatusToStr(Tessel::Exif::TGPSStatus Value);
std::string LightSourceToStr(Tessel::Exif::TExifLightSource Value);
std::string MeteringModeToStr(Tessel::Exif::TExifMeteringMode Value);
std::string OrientationToStr(Tessel::Exif::TTiffOrientation Value);
std::string RenderingToStr(Tessel::Exif::TExifRendering Value);
std::string ResolutionUnitsToStr(Tessel::Exif::TTiffResolutionUnit Value);
std::string SceneCaptureTypeToStr(Tessel::Exif::TExifSceneCaptureType Value);
std::string SceneTypeToStr(Tessel::Exif::TExifSceneType Value);
std::string SensingMethodToStr(Tessel::Exif::TExifSensingMethod Value);
// Every value has a text or is unrecognised; none stands for an absent tag.
std::string StrobeLightToStr(Tessel::Exif::TExifStrobeLight Value);
std::string SubjectDistanceRangeToStr(Tessel::Exif::TExifSubjectDistanceRange Value);
std::string WhiteBalanceModeToStr(Tessel::Exif::TExifWhiteBalanceMode Value);

// The locale's long date, " at ", and its long time.
std::string DateTimeToStr(rtl::TDateTime Value);

// ---------------------------------------------------------------------------------------------
// The items of the list

inline constexpr std::string_view SGeneral = "General";
inline constexpr std::string_view SEndiannessCaption = "Byte order";
// Indexed by TEndianness.
inline constexpr std::array<std::string_view, 2> SEndianness = {"Small endian", "Big endian"};
// Indexed by a boolean.
inline constexpr std::array<std::string_view, 2> SNoYes = {"No", "Yes"};
inline constexpr std::string_view SNoExifMetadata = "No Exif metadata found";
// A value row's caption starts with this, a heading's does not.
inline constexpr std::string_view SValueIndent = "   ";

// A group heading (no value) or a value row.
struct TExifListItem {
    std::string Caption;
    std::optional<std::string> Value;

    bool operator==(const TExifListItem&) const = default;
};

// What the list shows of Data: the single heading "No Exif metadata found" when Data is empty,
// else the groups. Switches Data's EnsureEnumsInRange off, so that values outside an
// enumeration's range show as unrecognised; the setting stays on Data. Of the maker note only its
// offset is listed: its tags mean something different for every maker, and `inspect` shows them.
std::vector<TExifListItem> ExifListItems(Tessel::Exif::TExifData& Data);

// The items as text: a line per item, the caption followed by a tab and the value when it has
// one; every line, the last too, ends with LineBreak.
std::string ExifListText(std::span<const TExifListItem> Items, std::string_view LineBreak);

}  // namespace Exifant::Core
