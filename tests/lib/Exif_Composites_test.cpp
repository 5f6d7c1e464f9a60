/*
 * Tests the composite values of TExifData: flash, versions, resolutions, ISO speed list and the
 * derived 35 mm focal length. Each composite reads from and writes to tags of one section and
 * mirrors itself into the XMP packet as the write policy allows. Every setter or assignment
 * notifies once, which TChangeCounter counts. Bytes and FieldOf read results back as text, with
 * "-" for absence. LensFile and the maker-note builders lay out JPEGs whose offsets must line up,
 * so the focal-length derivation can be driven through the normal loading path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/TestBytes.h"
#include "lib/TestExifOwner.h"
#include "lib/TestFormatSettings.h"
#include "lib/TestJPEG.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;
using TestExif::AddXMP;
using TestExif::FindXMP;
using TestExif::IDsOf;
using TestExif::TChangeCounter;
using TSettings = TestExif::TFormatSettingsScope;

namespace {

using TIDs = std::vector<TTiffTagID>;

// Returns the tag's raw data as characters, or "-" when the section lacks it. This lets a version
// tag compare directly with texts such as "0231" and a removed tag with "-".
std::string Bytes(TExifSection& Section, TTiffTagID ID)
{
    TExifTag* Tag;
    if (!Section.Find(ID, Tag)) return "-";
    return std::string(reinterpret_cast<const char*>(Tag->Data()), static_cast<size_t>(Tag->DataSize()));
}

// The value of a field of an XMP structure, "-" when absent.
std::string FieldOf(TXMPProperty* Structure, std::string_view Name)
{
    TXMPProperty* Field;
    // A null structure also gives "-", so FindXMP's result can be passed straight in without a
    // check.
    return Structure && Structure->FindSubProperty(Name, Field) ? Field->ReadValue() : "-";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Flash

TEST(ExifFlash, FieldsOfTheFlagWord)
{
    // Each row is a flag word and the fields it must read back as. For example, 0x19 is fired in
    // auto mode, 0x20 is no flash function present, and 0x41 is fired with red-eye reduction.
    const struct {
        uint16_t Word;
        bool Fired;
        TExifFlashMode Mode;
        bool Present;
        TExifStrobeLight StrobeLight;
        bool RedEye;
    } Cases[] = {
        {0x19, true, efAuto, true, esNoDetectionFunction, false},
        {0x09, true, efCompulsoryFire, true, esNoDetectionFunction, false},
        {0x10, false, efCompulsorySuppression, true, esNoDetectionFunction, false},
        {0x03, true, efUnknown, true, esNoDetectionFunction, false},  // strobe bits 01 read as 00
        {0x05, true, efUnknown, true, esUndetected, false},
        {0x07, true, efUnknown, true, esDetected, false},
        {0x20, false, efUnknown, false, esNoDetectionFunction, false},
        {0x41, true, efUnknown, true, esNoDetectionFunction, true},
        {0x00, false, efUnknown, true, esNoDetectionFunction, false},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        Data.Sections(esDetails).SetWordValue(ttFlash, 0, C.Word);
        const TExifFlashInfo& Flash = Data.Flash();
        EXPECT_EQ(Flash.BitSet(), C.Word);
        EXPECT_EQ(Flash.Fired(), C.Fired) << C.Word;
        EXPECT_EQ(Flash.Mode(), C.Mode) << C.Word;
        EXPECT_EQ(Flash.Present(), C.Present) << C.Word;
        EXPECT_EQ(Flash.StrobeLight(), C.StrobeLight) << C.Word;
        EXPECT_EQ(Flash.RedEyeReduction(), C.RedEye) << C.Word;
        // Every word in the table is a valid flag word whatever its bits say, so none counts as
        // missing.
        EXPECT_FALSE(Flash.MissingOrInvalid()) << C.Word;
    }
}

TEST(ExifFlash, EachFieldSetsOnlyItsBitsAndTheXMPStructure)
{
    // Each setter starts from 0x19 and may change only its own bits. Clearing fired takes bit 0
    // off (0x18), suppression turns mode bits 11 into 10 (0x11), and no flash sets 0x20 (0x39).
    // Red-eye sets 0x40 (0x59), and the strobe values put 11 or 10 into bits 1 and 2 (0x1F, 0x1D).
    const struct {
        const char* Name;
        void (*Set)(TExifFlashInfo&);
        uint16_t After;  // from 0x19
    } Cases[] = {
        {"Fired", [](TExifFlashInfo& F) { F.SetFired(false); }, 0x18},
        {"Mode", [](TExifFlashInfo& F) { F.SetMode(efCompulsorySuppression); }, 0x11},
        {"Present", [](TExifFlashInfo& F) { F.SetPresent(false); }, 0x39},
        {"RedEye", [](TExifFlashInfo& F) { F.SetRedEyeReduction(true); }, 0x59},
        {"Detected", [](TExifFlashInfo& F) { F.SetStrobeLight(esDetected); }, 0x1F},
        {"Undetected", [](TExifFlashInfo& F) { F.SetStrobeLight(esUndetected); }, 0x1D},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        // xwAlwaysUpdate makes each setter also write the XMP structure, so the single counted
        // change covers tag and mirror together.
        Data.SetXMPWritePolicy(xwAlwaysUpdate);
        Data.Sections(esDetails).SetWordValue(ttFlash, 0, 0x19);
        // The counter is created after the setup writes, so only the setter's own notifications
        // are counted.
        TChangeCounter Changes(Data);
        C.Set(Data.Flash());
        EXPECT_EQ(Changes.Count, 1) << C.Name;
        EXPECT_EQ(Data.Flash().BitSet(), C.After) << C.Name;
    }

    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.Flash().SetBitSet(0x19);
    TXMPProperty* Flash = FindXMP(Data.XMPPacket(), xsExif, "Flash");
    ASSERT_NE(Flash, nullptr);
    EXPECT_EQ(Flash->Kind(), xpStructure);
    // 0x19 splits into fired 1, return 00, mode 11, function bit 0 and red-eye bit 0, and the XMP
    // fields spell out each of these.
    const std::pair<const char*, const char*> Fields19[] = {
        {"Fired", "True"}, {"Function", "False"}, {"Mode", "3"}, {"RedEyeMode", "False"}, {"Return", "0"}};
    for (const auto& [Name, Value] : Fields19) EXPECT_EQ(FieldOf(Flash, Name), Value) << Name;
    Data.Flash().SetBitSet(0x67);
    // 0x67 is binary 1100111: fired 1, return 11, mode 00, function bit 1 and red-eye bit 1. The
    // test reads through the pointer found for 0x19, so the update must keep that property object.
    const std::pair<const char*, const char*> Fields67[] = {
        {"Fired", "True"}, {"Function", "True"}, {"Mode", "0"}, {"RedEyeMode", "True"}, {"Return", "3"}};
    for (const auto& [Name, Value] : Fields67) EXPECT_EQ(FieldOf(Flash, Name), Value) << Name;
}

TEST(ExifFlash, AFlagWordOfNoFlashFiredIsKept)
{
    // "No flash fired" is information: the tag stays, with its XMP structure.
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    // 0x01 with fired cleared leaves the word 0, which is still a word tag and not an absent one.
    Data.Flash().SetBitSet(0x01);
    Data.Flash().SetFired(false);
    TExifTag* Tag;
    ASSERT_TRUE(Data.Sections(esDetails).Find(ttFlash, Tag));
    EXPECT_EQ(Tag->DataType(), tdWord);
    EXPECT_EQ(Data.Flash().BitSet(), 0);
    EXPECT_FALSE(Data.Flash().MissingOrInvalid());
    EXPECT_EQ(FieldOf(FindXMP(Data.XMPPacket(), xsExif, "Flash"), "Fired"), "False");

    // Only a missing source removes it.
    TExifData Empty;
    // A source whose flash is missing clears both the tag and its XMP structure.
    Data.SetFlash(&Empty.Flash());
    EXPECT_FALSE(Data.Sections(esDetails).Find(ttFlash, Tag));
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "Flash"), nullptr);
    EXPECT_TRUE(Data.Flash().MissingOrInvalid());
}

TEST(ExifFlash, AssignCopiesWhatTheSourceHasAndRemovesTheRest)
{
    // Data always starts with a flag word and an energy fraction, so each row shows which of the
    // two the assignment keeps and which it removes.
    const struct {
        const char* Name;
        bool SourceWord, SourceEnergy;
    } Cases[] = {{"both", true, true}, {"word only", true, false}, {"energy only", false, true}, {"nothing", false, false}};
    for (const auto& C : Cases) {
        TExifData Source;
        if (C.SourceWord) Source.Sections(esDetails).SetWordValue(ttFlash, 0, 0x19);
        if (C.SourceEnergy) Source.Sections(esDetails).SetFractionValue(ttFlashEnergy, 0, {5, 2});
        TExifData Data;
        Data.SetXMPWritePolicy(xwAlwaysUpdate);
        Data.Flash().SetBitSet(0x10);
        Data.Flash().SetStrobeEnergy({1, 1});
        TChangeCounter Changes(Data);
        Data.SetFlash(&Source.Flash());
        // Assignment counts as a single change whether it copies, removes or does both.
        EXPECT_EQ(Changes.Count, 1) << C.Name;
        TExifTag* Tag;
        EXPECT_EQ(Data.Sections(esDetails).Find(ttFlash, Tag), C.SourceWord) << C.Name;
        EXPECT_EQ(Data.Flash().BitSet(), C.SourceWord ? 0x19 : 0) << C.Name;
        // A missing energy reads back as NullFraction.
        EXPECT_EQ(Data.Flash().StrobeEnergy(), C.SourceEnergy ? TTiffLongWordFraction(5, 2) : NullFraction) << C.Name;
        // The XMP Flash structure follows the word, and FlashEnergy follows the fraction, written
        // as "5/2".
        EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "Flash") != nullptr, C.SourceWord) << C.Name;
        TXMPProperty* Energy = FindXMP(Data.XMPPacket(), xsExif, "FlashEnergy");
        EXPECT_EQ(Energy ? Energy->ReadValue() : "-", C.SourceEnergy ? "5/2" : "-") << C.Name;
        EXPECT_EQ(Data.Flash().MissingOrInvalid(), !C.SourceWord && !C.SourceEnergy) << C.Name;
    }
    TExifData Data;
    Data.Flash().SetBitSet(0x19);
    // A null source removes the flash tags just as a missing one does.
    Data.SetFlash(nullptr);
    EXPECT_EQ(IDsOf(Data.Sections(esDetails)), TIDs{});
}

TEST(ExifFlash, TheXMPStructureFollowsThePolicy)
{
    {
        TExifData Data;
        // Under xwUpdateIfExists no structure is created when none exists, but an existing simple
        // property is turned into the structure.
        Data.SetXMPWritePolicy(xwUpdateIfExists);
        Data.Flash().SetBitSet(0x19);
        EXPECT_EQ(Data.XMPPacket().SchemaCount(), 0);
        // An existing property becomes the structure.
        AddXMP(Data.XMPPacket(), xsExif, "Flash", xpSimple, "old");
        Data.Flash().SetBitSet(0x01);
        EXPECT_EQ(FieldOf(FindXMP(Data.XMPPacket(), xsExif, "Flash"), "Fired"), "True");
    }
    TExifData Data;
    AddXMP(Data.XMPPacket(), xsExif, "Flash", xpSimple, "old");
    // xwRemove deletes the mirror, while the tag itself still takes the new word.
    Data.SetXMPWritePolicy(xwRemove);
    Data.Flash().SetBitSet(0x19);
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "Flash"), nullptr);
    EXPECT_EQ(Data.Flash().BitSet(), 0x19);
}

TEST(ExifFlash, MissingUnlessAWordOrAFractionIsThere)
{
    // The flash counts as present only with a word or small-integer flag word, or an unsigned or
    // signed energy fraction. Any other type reads as missing.
    const struct {
        TTiffTagID ID;
        TTiffDataType Type;
        bool Missing;
    } Cases[] = {
        {ttFlash, tdWord, false},           {ttFlash, tdSmallInt, false},         {ttFlash, tdAscii, true},
        {ttFlash, tdLongWord, true},        {ttFlashEnergy, tdLongWordFraction, false},
        {ttFlashEnergy, tdLongIntFraction, false}, {ttFlashEnergy, tdWord, true},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        // AddOrUpdate without data makes one element of the given type, so only the type decides
        // each row.
        Data.Sections(esDetails).AddOrUpdate(C.ID, C.Type, 1);
        EXPECT_EQ(Data.Flash().MissingOrInvalid(), C.Missing) << C.ID << " " << static_cast<int>(C.Type);
    }
    TExifData Empty;
    // With neither tag the flash is missing.
    EXPECT_TRUE(Empty.Flash().MissingOrInvalid());
}

// ---------------------------------------------------------------------------------------------
// Versions

TEST(ExifVersions, ReadFromCharactersOrNumbers)
{
    // Each row stores a version in one tag type and reads it through the member pointer. Digits
    // come from characters for undefined and ASCII data and from byte values for the GPS tag. Two
    // characters read as 2.0.0, and word data does not parse and gives 0.0.0.
    const struct {
        const char* Name;
        TCustomExifVersion& (TCustomExifData::*Version)();
        TExifSectionKind Section;
        TTiffTagID ID;
        TTiffDataType Type;
        std::string Stored;
        int Major, Minor, Release;
    } Cases[] = {
        {"Exif 0230", &TCustomExifData::ExifVersion, esDetails, ttExifVersion, tdUndefined, "0230", 2, 3, 0},
        {"FlashPix 0100", &TCustomExifData::FlashPixVersion, esDetails, ttFlashPixVersion, tdUndefined, "0100", 1, 0, 0},
        {"Interop 0100", &TCustomExifData::InteropVersion, esInterop, ttInteropVersion, tdUndefined, "0100", 1, 0, 0},
        {"GPS 2.2.0.0", &TCustomExifData::GPSVersion, esGPS, ttGPSVersionID, tdByte, std::string("\2\2\0\0", 4), 2, 2, 0},
        {"GPS 2.3.1.0", &TCustomExifData::GPSVersion, esGPS, ttGPSVersionID, tdByte, std::string("\2\3\1\0", 4), 2, 3, 1},
        {"short", &TCustomExifData::ExifVersion, esDetails, ttExifVersion, tdUndefined, "02", 2, 0, 0},
        {"ASCII", &TCustomExifData::ExifVersion, esDetails, ttExifVersion, tdAscii, std::string("0220\0", 5), 2, 2, 0},
        {"words", &TCustomExifData::ExifVersion, esDetails, ttExifVersion, tdWord, "02300000", 0, 0, 0},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        // The count is the byte length over the element size, so "02300000" as words makes 4
        // elements and the ASCII "0220\0" makes 5.
        const int32_t Count = static_cast<int32_t>(C.Stored.size()) / TiffElementSize(C.Type);
        Data.Sections(C.Section).AddOrUpdate(C.ID, C.Type, Count, C.Stored.data());
        const TCustomExifVersion& Version = (Data.*C.Version)();
        EXPECT_EQ(Version.Major(), C.Major) << C.Name;
        EXPECT_EQ(Version.Minor(), C.Minor) << C.Name;
        EXPECT_EQ(Version.Release(), C.Release) << C.Name;
        // In these rows a major of 0 is exactly the sign of an invalid version.
        EXPECT_EQ(Version.MissingOrInvalid(), C.Major == 0) << C.Name;
    }
}

// The separator follows the active format settings, and an absent version gives an empty text.
TEST(ExifVersions, TextUsesTheLocaleSeparator)
{
    TExifData Data;
    Data.Sections(esDetails).AddOrUpdate(ttExifVersion, tdUndefined, 4, "0230");
    {
        TSettings English(TFormatSettings::English());
        EXPECT_EQ(Data.ExifVersion().AsString(), "2.30");
    }
    {
        TSettings German(TFormatSettings::German());
        EXPECT_EQ(Data.ExifVersion().AsString(), "2,30");
    }
    EXPECT_EQ(Data.FlashPixVersion().AsString(), "");
}

TEST(ExifVersions, SetAsStringWritesAllFourElements)
{
    // The text is parsed into four digits: "2" pads to "0200", "2.3" to "0230" and "2.21" to
    // "0221". A two-character tag is widened to four, and an empty text removes the tag.
    const struct {
        std::string Text;
        std::string Before;  // "-" for no tag
        std::string After;
    } Cases[] = {
        {"2.21", "-", "0221"},     {"2.21", "0230", "0221"}, {"2", "-", "0200"},
        {"2.3", "-", "0230"},      {"1", "02", "0100"},       {"", "0230", "-"},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        if (C.Before != "-")
            Data.Sections(esDetails).AddOrUpdate(ttExifVersion, tdUndefined, static_cast<int32_t>(C.Before.size()), C.Before.data());
        TChangeCounter Changes(Data);
        Data.ExifVersion().SetAsString(C.Text);
        EXPECT_EQ(Changes.Count, 1) << C.Text;
        EXPECT_EQ(Bytes(Data.Sections(esDetails), ttExifVersion), C.After) << C.Text << " over " << C.Before;
    }
    // A character that is no digit: a range error, and nothing is written.
    TExifData Data;
    Data.Sections(esDetails).AddOrUpdate(ttExifVersion, tdUndefined, 4, "0230");
    // Each text with a bad character makes SetAsString throw before the tag changes, so "0230"
    // stays.
    for (const std::string_view Text : {"x.1", "2.x", "2.1x"}) {
        EXPECT_THROW(Data.ExifVersion().SetAsString(Text), ERangeError) << Text;
        EXPECT_EQ(Bytes(Data.Sections(esDetails), ttExifVersion), "0230") << Text;
    }
}

// A version created from nothing gets four elements in the type its tag uses: undefined characters
// for Exif, bytes for GPS.
TEST(ExifVersions, ANewVersionHasFourElements)
{
    TExifData Data;
    Data.ExifVersion().SetMajor(2);
    EXPECT_EQ(Bytes(Data.Sections(esDetails), ttExifVersion), "0200");
    TExifTag* Tag;
    ASSERT_TRUE(Data.Sections(esDetails).Find(ttExifVersion, Tag));
    EXPECT_EQ(Tag->DataType(), tdUndefined);

    Data.GPSVersion().SetMajor(2);
    Data.GPSVersion().SetMinor(2);
    // Setting major and minor on an absent GPS version yields the bytes 2, 2, 0, 0, because every
    // unset digit is 0.
    EXPECT_EQ(Bytes(Data.Sections(esGPS), ttGPSVersionID), std::string("\2\2\0\0", 4));
    ASSERT_TRUE(Data.Sections(esGPS).Find(ttGPSVersionID, Tag));
    EXPECT_EQ(Tag->DataType(), tdByte);
}

TEST(ExifVersions, AssignCopiesAllThreeDigits)
{
    TExifData Source;
    Source.Sections(esDetails).AddOrUpdate(ttExifVersion, tdUndefined, 4, "0231");
    Source.Sections(esGPS).AddOrUpdate(ttGPSVersionID, tdByte, 4, "\2\3\1\0");
    TExifData Data;
    TChangeCounter Changes(Data);
    // Major, minor and release are copied, so "0231" keeps its release digit. The GPS bytes 2, 3,
    // 1, 0 become the characters "0231", and back again.
    Data.SetExifVersion(&Source.ExifVersion());
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_EQ(Bytes(Data.Sections(esDetails), ttExifVersion), "0231");
    // From numbers into characters and back.
    Data.SetFlashPixVersion(&Source.GPSVersion());
    EXPECT_EQ(Bytes(Data.Sections(esDetails), ttFlashPixVersion), "0231");
    Data.SetGPSVersion(&Source.ExifVersion());
    EXPECT_EQ(Bytes(Data.Sections(esGPS), ttGPSVersionID), std::string("\2\3\1\0", 4));

    // None, or a source without a version, removes the tag.
    TExifData Empty;
    // An empty source and null both remove the tag. FlashPix stays as the only details tag because
    // neither call touched it.
    Data.SetExifVersion(&Empty.ExifVersion());
    Data.SetGPSVersion(nullptr);
    EXPECT_EQ(IDsOf(Data.Sections(esDetails)), TIDs{ttFlashPixVersion});
    EXPECT_EQ(IDsOf(Data.Sections(esGPS)), TIDs{});
}

// ---------------------------------------------------------------------------------------------
// Resolutions

TEST(ExifResolutions, TextWithTheUnit)
{
    // Unit 2 writes an inch mark and 3 writes "cm"; no unit tag, or unit 1, writes no unit at all.
    // 145/2 is 72.5 and takes the German comma.
    const struct {
        TTiffLongWordFraction X, Y;
        int Unit;  // 0: no unit tag
        bool German;
        std::string Text;
    } Cases[] = {
        {{300, 1}, {300, 1}, 2, false, "300\" x 300\""},
        {{300, 1}, {300, 1}, 3, false, "300cm x 300cm"},
        {{300, 1}, {300, 1}, 0, false, "300 x 300"},
        {{300, 1}, {300, 1}, 1, false, "300 x 300"},
        {{145, 2}, {72, 1}, 2, true, "72,5\" x 72\""},
    };
    for (const auto& C : Cases) {
        TSettings Settings(C.German ? TFormatSettings::German() : TFormatSettings::English());
        TExifData Data;
        // The image resolution lives in the general section.
        TExtendableExifSection& General = Data.Sections(esGeneral);
        General.SetFractionValue(ttXResolution, 0, C.X);
        General.SetFractionValue(ttYResolution, 0, C.Y);
        if (C.Unit != 0) General.SetWordValue(ttResolutionUnit, 0, static_cast<uint16_t>(C.Unit));
        EXPECT_FALSE(Data.Resolution().MissingOrInvalid()) << C.Text;
        EXPECT_EQ(Data.Resolution().ToString(), C.Text);
        EXPECT_EQ(Data.Resolution().Unit(), C.Unit == 0 ? trNone : static_cast<TTiffResolutionUnit>(C.Unit)) << C.Text;
    }
}

TEST(ExifResolutions, MissingUnlessBothAreUnsignedFractions)
{
    // X and Y must both be unsigned fractions. One missing, or a signed X, makes the whole
    // resolution missing, and ToString is then empty.
    const struct {
        const char* Name;
        TTiffDataType XType, YType;  // tdUndefined: no tag
        bool Missing;
    } Cases[] = {
        {"both", tdLongWordFraction, tdLongWordFraction, false},
        {"no Y", tdLongWordFraction, tdUndefined, true},
        {"signed X", tdLongIntFraction, tdLongWordFraction, true},
        {"none", tdUndefined, tdUndefined, true},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        // The same two 32-bit values serve as the content of both fraction types.
        const uint32_t Value[2] = {72, 1};
        if (C.XType != tdUndefined) Data.Sections(esThumbnail).AddOrUpdate(ttXResolution, C.XType, 1, Value);
        if (C.YType != tdUndefined) Data.Sections(esThumbnail).AddOrUpdate(ttYResolution, C.YType, 1, Value);
        EXPECT_EQ(Data.ThumbnailResolution().MissingOrInvalid(), C.Missing) << C.Name;
        EXPECT_EQ(Data.ThumbnailResolution().ToString().empty(), C.Missing) << C.Name;
    }
}

TEST(ExifResolutions, EachHasItsSectionTagsAndMirrors)
{
    // The three accessors share one type but are bound to different sections. Only image and focal
    // plane have XMP mirrors, in different schemas; the thumbnail has none.
    const struct {
        const char* Name;
        TCustomExifResolution& (TCustomExifData::*Resolution)();
        TExifSectionKind Section;
        TTiffTagID X, Y, Unit;
        TXMPKnownNamespace Schema;  // xsUnknown: no mirror
        std::string_view XName, YName, UnitName;
    } Cases[] = {
        {"image", &TCustomExifData::Resolution, esGeneral, ttXResolution, ttYResolution, ttResolutionUnit, xsTIFF,
         "XResolution", "YResolution", "ResolutionUnit"},
        {"focal plane", &TCustomExifData::FocalPlaneResolution, esDetails, ttFocalPlaneXResolution, ttFocalPlaneYResolution,
         ttFocalPlaneResolutionUnit, xsExif, "FocalPlaneXResolution", "FocalPlaneYResolution", "FocalPlaneResolutionUnit"},
        {"thumbnail", &TCustomExifData::ThumbnailResolution, esThumbnail, ttXResolution, ttYResolution, ttResolutionUnit,
         xsUnknown, "", "", ""},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        Data.SetXMPWritePolicy(xwAlwaysUpdate);
        TCustomExifResolution& Resolution = (Data.*C.Resolution)();
        TChangeCounter Changes(Data);
        Resolution.SetX({300, 1});
        Resolution.SetY({150, 2});
        Resolution.SetUnit(trCentimetre);
        // Each of the three setters counts as one change.
        EXPECT_EQ(Changes.Count, 3) << C.Name;
        // Section() exposes which section each accessor is bound to.
        EXPECT_EQ(&Resolution.Section(), &Data.Sections(C.Section)) << C.Name;
        EXPECT_EQ(IDsOf(Data.Sections(C.Section)), (TIDs{C.X, C.Y, C.Unit})) << C.Name;
        EXPECT_EQ(Resolution.Y(), TTiffLongWordFraction(150, 2)) << C.Name;
        EXPECT_EQ(Resolution.Unit(), trCentimetre) << C.Name;
        if (C.Schema == xsUnknown) {
            EXPECT_EQ(Data.XMPPacket().SchemaCount(), 0) << C.Name;
            continue;
        }
        EXPECT_EQ(FindXMP(Data.XMPPacket(), C.Schema, C.XName)->ReadValue(), "300") << C.Name;
        // Y is mirrored as stored, 150/2, without being reduced, while 300/1 is written as "300".
        EXPECT_EQ(FindXMP(Data.XMPPacket(), C.Schema, C.YName)->ReadValue(), "150/2") << C.Name;
        EXPECT_EQ(FindXMP(Data.XMPPacket(), C.Schema, C.UnitName)->ReadValue(), "3") << C.Name;
        // No unit: the tag says so, the mirror goes.
        Resolution.SetUnit(trNone);
        // trNone is stored as the word 1, so the tag stays while its mirror is removed.
        EXPECT_EQ(Data.Sections(C.Section).GetWordValue(C.Unit, 0, 0), 1) << C.Name;
        EXPECT_EQ(FindXMP(Data.XMPPacket(), C.Schema, C.UnitName), nullptr) << C.Name;
    }
}

TEST(ExifResolutions, AssignKeepsAnAbsentUnitAbsent)
{
    // Without a unit tag a resolution is per inch; a unit tag "none" would say something else.
    TExifData Source;
    Source.Sections(esGeneral).SetFractionValue(ttXResolution, 0, {72, 1});
    Source.Sections(esGeneral).SetFractionValue(ttYResolution, 0, {72, 1});
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.Resolution().SetUnit(trCentimetre);
    TChangeCounter Changes(Data);
    // The source has no unit tag, so the copy writes none and drops the centimetre unit set above.
    // Each of the two assignments is one change.
    Data.SetThumbnailResolution(&Source.Resolution());
    Data.SetResolution(&Source.Resolution());
    EXPECT_EQ(Changes.Count, 2);
    EXPECT_EQ(IDsOf(Data.Sections(esGeneral)), (TIDs{ttXResolution, ttYResolution}));
    EXPECT_EQ(IDsOf(Data.Sections(esThumbnail)), (TIDs{ttXResolution, ttYResolution}));
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsTIFF, "ResolutionUnit"), nullptr);
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsTIFF, "XResolution")->ReadValue(), "72");

    // Once the source holds unit 2, the copy carries it and reads back as inches.
    Source.Sections(esGeneral).SetWordValue(ttResolutionUnit, 0, 2);
    Data.SetResolution(&Source.Resolution());
    EXPECT_EQ(Data.Resolution().Unit(), trInch);

    // None, or a source without X and Y, removes the three tags and their mirrors.
    TExifData Empty;
    Data.SetResolution(&Empty.Resolution());
    Data.SetThumbnailResolution(nullptr);
    EXPECT_EQ(IDsOf(Data.Sections(esGeneral)), TIDs{});
    EXPECT_EQ(IDsOf(Data.Sections(esThumbnail)), TIDs{});
    // Removing the image resolution takes every tiff-schema mirror with it, the unit's included.
    EXPECT_EQ(Data.XMPPacket().Schemas(xsTIFF).PropertyCount(), 0);
}

// ---------------------------------------------------------------------------------------------
// ISO speed ratings

TEST(ExifISOSpeedRatings, TextIsAListOfWords)
{
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    TISOSpeedRatings& ISO = Data.ISOSpeedRatings();
    TChangeCounter Changes(Data);
    // The text is split at commas with surrounding spaces dropped, and stored as two words.
    ISO.SetAsString("100, 200");
    EXPECT_EQ(Changes.Count, 1);
    TExifTag* Tag;
    ASSERT_TRUE(Data.Sections(esDetails).Find(ttISOSpeedRatings, Tag));
    EXPECT_EQ(Tag->DataType(), tdWord);
    EXPECT_EQ(Tag->ElementCount(), 2);
    // AsString joins with bare commas, whatever spacing the input had.
    EXPECT_EQ(ISO.AsString(), "100,200");
    EXPECT_EQ(ISO.Count(), 2);
    EXPECT_EQ(ISO.Items(1), 200);
    // Reading an item outside the list gives 0 instead of throwing; only SetItems throws.
    EXPECT_EQ(ISO.Items(2), 0);
    EXPECT_EQ(ISO.Items(-1), 0);
    TXMPProperty* Mirror = FindXMP(Data.XMPPacket(), xsExif, "ISOSpeedRatings");
    ASSERT_NE(Mirror, nullptr);
    // The mirror is an ordered XMP array whose value reads back comma-joined.
    EXPECT_EQ(Mirror->Kind(), xpSeqArray);
    EXPECT_EQ(Mirror->ReadValue(), "100,200");

    // Texts that are no list of words change nothing.
    for (const std::string_view Text : {"100,abc", "70000"}) {
        // A non-number and a value above a word's 65535 both throw and leave the list unchanged.
        EXPECT_ANY_THROW(ISO.SetAsString(Text)) << Text;
        EXPECT_EQ(ISO.AsString(), "100,200") << Text;
    }
    // An empty text removes both the tag and the mirror.
    ISO.SetAsString("");
    EXPECT_TRUE(ISO.MissingOrInvalid());
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "ISOSpeedRatings"), nullptr);
}

TEST(ExifISOSpeedRatings, ItemsOutsideTheListRaiseTheListIndexError)
{
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    TISOSpeedRatings& ISO = Data.ISOSpeedRatings();
    ISO.SetAsString("100,200");
    // Index 2 is one past the end of a two-item list; the message names the offending index in
    // parentheses.
    try {
        ISO.SetItems(2, 400);
        ADD_FAILURE() << "no error";
    } catch (const EListError& E) {
        EXPECT_STREQ(E.what(), "Listenindex au\xC3\x9F" "erhalb des g\xC3\xBCltigen Bereichs (2)");
    }
    EXPECT_THROW(ISO.SetItems(-1, 400), EListError);
    TExifData Empty;
    // On a missing list even index 0 is out of range, and the failed call adds no tag.
    EXPECT_THROW(Empty.ISOSpeedRatings().SetItems(0, 400), EListError);
    EXPECT_EQ(IDsOf(Empty.Sections(esDetails)), TIDs{});

    // Index 1 is the last valid one, and changing it updates tag and mirror together.
    ISO.SetItems(1, 400);
    EXPECT_EQ(ISO.AsString(), "100,400");
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "ISOSpeedRatings")->ReadValue(), "100,400");
}

TEST(ExifISOSpeedRatings, OnlyWordsAndSmallIntegersCount)
{
    // Only word and small-integer tags are read as a list. Any other type reads as missing, with a
    // count of 0 and empty text.
    const struct {
        TTiffDataType Type;
        bool Missing;
    } Cases[] = {{tdWord, false}, {tdSmallInt, false}, {tdShortInt, true}, {tdLongWord, true}, {tdByte, true}};
    for (const auto& C : Cases) {
        TExifData Data;
        Data.Sections(esDetails).AddOrUpdate(ttISOSpeedRatings, C.Type, 1);
        EXPECT_EQ(Data.ISOSpeedRatings().MissingOrInvalid(), C.Missing) << static_cast<int>(C.Type);
        EXPECT_EQ(Data.ISOSpeedRatings().Count(), C.Missing ? 0 : 1) << static_cast<int>(C.Type);
        EXPECT_EQ(Data.ISOSpeedRatings().AsString(), C.Missing ? "" : "0") << static_cast<int>(C.Type);
    }
}

TEST(ExifISOSpeedRatings, CountAndAssign)
{
    TExifData Data;
    TISOSpeedRatings& ISO = Data.ISOSpeedRatings();
    // SetCount grows the list with zeros and shrinks it from the end; a count of 0 leaves no list.
    ISO.SetCount(3);
    EXPECT_EQ(ISO.AsString(), "0,0,0");
    ISO.SetItems(0, 64);
    ISO.SetCount(1);
    EXPECT_EQ(ISO.AsString(), "64");
    ISO.SetCount(0);
    EXPECT_TRUE(ISO.MissingOrInvalid());

    // A small-integer list arrives as words, with its mirror.
    TExifData Source;
    const int16_t Values[] = {100, 800};
    // The source stores small integers, and assignment rewrites them as words.
    Source.Sections(esDetails).AddOrUpdate(ttISOSpeedRatings, tdSmallInt, 2, Values);
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    TChangeCounter Changes(Data);
    Data.SetISOSpeedRatings(&Source.ISOSpeedRatings());
    EXPECT_EQ(Changes.Count, 1);
    TExifTag* Tag;
    ASSERT_TRUE(Data.Sections(esDetails).Find(ttISOSpeedRatings, Tag));
    EXPECT_EQ(Tag->DataType(), tdWord);
    EXPECT_EQ(ISO.AsString(), "100,800");
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "ISOSpeedRatings")->ReadValue(), "100,800");

    // The container's own object changes nothing.
    Changes.Count = 0;
    // Assigning the object to itself is recognised and sends no notification.
    Data.SetISOSpeedRatings(&Data.ISOSpeedRatings());
    EXPECT_EQ(Changes.Count, 0);

    TExifData Empty;
    // An empty source removes the tag and its mirror.
    Data.SetISOSpeedRatings(&Empty.ISOSpeedRatings());
    EXPECT_TRUE(ISO.MissingOrInvalid());
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "ISOSpeedRatings"), nullptr);
}

TEST(ExifISOSpeedRatings, TheMirrorFollowsThePolicy)
{
    // xwAlwaysUpdate creates the mirror, and xwUpdateIfExists rewrites it only if it already
    // exists. xwRemove deletes an existing one.
    const struct {
        TXMPWritePolicy Policy;
        bool Existing;
        const char* Mirror;  // "-": none
    } Cases[] = {
        {xwAlwaysUpdate, false, "100,400"}, {xwUpdateIfExists, false, "-"}, {xwUpdateIfExists, true, "100,400"},
        {xwRemove, true, "-"},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        // The list 100,200 is built before the policy is set, so only the SetItems call below is
        // subject to it.
        Data.Sections(esDetails).SetWordValue(ttISOSpeedRatings, 0, 100);
        Data.Sections(esDetails).SetWordValue(ttISOSpeedRatings, 1, 200);
        if (C.Existing) AddXMP(Data.XMPPacket(), xsExif, "ISOSpeedRatings", xpSeqArray, "1,2");
        Data.SetXMPWritePolicy(C.Policy);
        Data.ISOSpeedRatings().SetItems(1, 400);
        TXMPProperty* Mirror = FindXMP(Data.XMPPacket(), xsExif, "ISOSpeedRatings");
        EXPECT_EQ(Mirror ? Mirror->ReadValue() : "-", C.Mirror) << static_cast<int>(C.Policy) << " " << C.Existing;
    }
}

// ---------------------------------------------------------------------------------------------
// Rewriting

TEST(ExifComposites, RewriteWritesTheirMirrorsAndKeepsTheirTags)
{
    TExifData Data;
    TExtendableExifSection& General = Data.Sections(esGeneral);
    TExtendableExifSection& Details = Data.Sections(esDetails);
    General.SetFractionValue(ttXResolution, 0, {72, 1});
    General.SetFractionValue(ttYResolution, 0, {72, 1});
    Details.AddOrUpdate(ttExifVersion, tdUndefined, 4, "0231");
    // A flag word of 0 is a value like any other and must survive.
    Details.SetWordValue(ttFlash, 0, 0);
    const int16_t ISO[] = {100};
    Details.AddOrUpdate(ttISOSpeedRatings, tdSmallInt, 1, ISO);
    // The policy is set after the tags exist, so the mirrors can appear only through Rewrite.
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    TChangeCounter Changes(Data);
    Data.Rewrite();
    // The whole rewrite counts as one change.
    EXPECT_EQ(Changes.Count, 1);
    // No unit tag is made up, the flag word 0 stays, the version keeps its release digit.
    EXPECT_EQ(IDsOf(General), (TIDs{ttXResolution, ttYResolution}));
    EXPECT_EQ(IDsOf(Details), (TIDs{ttISOSpeedRatings, ttExifVersion, ttFlash}));
    EXPECT_EQ(Bytes(Details, ttExifVersion), "0231");
    EXPECT_EQ(Data.Flash().BitSet(), 0);
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsTIFF, "XResolution")->ReadValue(), "72");
    EXPECT_EQ(FieldOf(FindXMP(Data.XMPPacket(), xsExif, "Flash"), "Fired"), "False");
    EXPECT_EQ(FindXMP(Data.XMPPacket(), xsExif, "ISOSpeedRatings")->ReadValue(), "100");
}

// ---------------------------------------------------------------------------------------------
// The 35 mm equivalent

namespace {

// What a camera wrote of the focal length and its sensor; 0/0 fractions and 0 words are left out.
struct TLensData {
    std::string Make = "Acme";
    std::string Model = "Model X";
    TTiffLongWordFraction Focal = {50, 1};
    uint16_t Focal35 = 0;
    // 4000 x 3000 pixels at 40000/9 pixels per inch give a sensor of 0.9 x 0.675 inches.
    uint32_t Width = 4000, Height = 3000;
    TTiffLongWordFraction XRes = {40000, 9}, YRes = {40000, 9};
    uint16_t Unit = 2;
    std::string Note = {};  // the maker note, laid out to lie at NoteAt of the TIFF structure
};

// Offset of the maker note from the start of the TIFF structure; the note builders below compute
// their absolute offsets from it.
constexpr uint32_t NoteAt = 256;

// A JPEG whose EXIF block holds IFD0 (Make, Model, Exif pointer), the Exif IFD with the lens
// data, its fractions behind it and the maker note at NoteAt.
std::string LensFile(const TLensData& L)
{
    using TestTiff::ShortField;
    // IFD0 with three entries ends at 8 + 2 + 36 + 4 = 50, and make and model each get 32 bytes.
    // The Exif IFD has at most eight entries and ends by 114 + 2 + 96 + 4 = 216. That is before
    // the three fractions at 224, 232 and 240, which end at 248, before NoteAt.
    constexpr uint32_t MakeAt = 50, ModelAt = 82, ExifAt = 114, FractionsAt = 224;
    TestTiff::Writer W(SmallEndian);
    W.Directory({{271, 2, static_cast<uint32_t>(L.Make.size() + 1), MakeAt},
                 {272, 2, static_cast<uint32_t>(L.Model.size() + 1), ModelAt},
                 {34665, 4, 1, ExifAt}});
    W.Raw(L.Make);
    W.PadTo(ModelAt);
    W.Raw(L.Model);
    W.PadTo(ExifAt);
    std::vector<TestTiff::Entry> Entries;
    // Entries are left out for zero or invalid values. All three fraction slots are still written,
    // so every offset stays fixed.
    if (!L.Focal.MissingOrInvalid()) Entries.push_back({0x920A, 5, 1, FractionsAt});
    if (!L.Note.empty()) Entries.push_back({37500, 7, static_cast<uint32_t>(L.Note.size()), NoteAt});
    if (L.Width) Entries.push_back({0xA002, 4, 1, L.Width});
    if (L.Height) Entries.push_back({0xA003, 4, 1, L.Height});
    if (L.Focal35) Entries.push_back({0xA405, 3, 1, ShortField(SmallEndian, L.Focal35)});
    if (!L.XRes.MissingOrInvalid()) Entries.push_back({0xA20E, 5, 1, FractionsAt + 8});
    if (!L.YRes.MissingOrInvalid()) Entries.push_back({0xA20F, 5, 1, FractionsAt + 16});
    if (L.Unit) Entries.push_back({0xA210, 3, 1, ShortField(SmallEndian, L.Unit)});
    W.Directory(Entries);
    W.PadTo(FractionsAt);
    for (const TTiffLongWordFraction& F : {L.Focal, L.XRes, L.YRes}) {
        W.U32(F.Numerator);
        W.U32(F.Denominator);
    }
    W.PadTo(NoteAt);
    W.Raw(L.Note);
    return JPEGFile(ExifSegment(W.Str()));
}

// A Canon note: the camera settings (digital zoom mode at 12, the zoom's source and target widths
// at 36 and 37) and the focal-length record (the sensor in 1/1000 inch at 2 and 3).
std::string CanonNote(uint16_t SensorX, uint16_t SensorY, uint16_t Zoom = 0, uint16_t ZoomSource = 0, uint16_t ZoomTarget = 0)
{
    TestTiff::Writer W(SmallEndian, false);
    // Offsets count from the TIFF start. The note's two-entry directory takes 2 + 24 + 4 = 30
    // bytes, so the settings start at 286 and, after 38 words, the focal record at 362.
    constexpr uint32_t SettingsAt = NoteAt + 2 + 2 * 12 + 4, FocalAt = SettingsAt + 38 * 2;
    W.Directory({{0x0001, 3, 38, SettingsAt}, {0x0002, 3, 4, FocalAt}});
    for (int I = 0; I < 38; ++I) W.U16(I == 12 ? Zoom : I == 36 ? ZoomSource : I == 37 ? ZoomTarget : 0);
    for (uint16_t V : {uint16_t{0}, uint16_t{0}, SensorX, SensorY}) W.U16(V);
    return W.Str();
}

// An older Olympus note with the focal-plane diagonal in millimetres.
std::string OlympusNote(TTiffLongWordFraction Diagonal)
{
    TestTiff::Writer W(SmallEndian, false);
    W.Raw(std::string("OLYMP\0\x01\0", 8));
    // The fraction follows the 8-byte header and a one-entry directory of 18 bytes, so it lies at
    // NoteAt + 26.
    W.Directory({{0x0205, 5, 1, NoteAt + 8 + 2 + 12 + 4}});
    W.U32(Diagonal.Numerator);
    W.U32(Diagonal.Denominator);
    return W.Str();
}

// A newer Olympus note with the diagonal in its equipment directory, offsets from the note's start.
std::string OlympusEquipmentNote(TTiffLongWordFraction Diagonal)
{
    TestTiff::Writer W(SmallEndian, false);
    W.Raw(std::string("OLYMPUS\0II\x03\0", 12));
    // This entry points 30 bytes into the note, where the next directory begins: 12 + 18 = 30.
    W.Directory({{0x2010, 13, 1, 30}});
    // That directory's fraction then lies at 30 + 18 = 48.
    W.Directory({{0x0103, 5, 1, 48}});
    W.U32(Diagonal.Numerator);
    W.U32(Diagonal.Denominator);
    return W.Str();
}

}  // namespace

TEST(ExifFocalLength35mm, FromTheTagTheMakerNoteOrTheSensorThePictureSizeGives)
{
    const TLensData FullSize;  // a sensor of 22.86 x 17.145 mm: 50 mm are 75.7 mm
    // A Canon compact, resized from 2272 x 1704 to 640 x 480: the resolutions still tell the
    // sensor (2.8 x 2.1 inches / 10), 21 mm are 102 mm.
    TLensData CanonResized{.Make = "Canon", .Model = "Canon PowerShot G2", .Focal = {21, 1}, .Width = 640,
                           .Height = 480, .XRes = {2272000, 280}, .YRes = {1704000, 210}};
    // Its sensor from the note: 0.286 x 0.215 inches.
    TLensData CanonNoteSensor{.Make = "Canon", .Model = "Canon PowerShot S40", .Focal = {7, 1}, .XRes = {}, .YRes = {},
                              .Note = CanonNote(286, 215)};
    // Copies a lens description and applies one change, so each row differs from its base only in
    // what it names.
    const auto With = [](TLensData L, auto Change) {
        Change(L);
        return L;
    };
    struct Case {
        const char* Name;
        TLensData Lens;
        TWordTagValue Expected;
    };
    // Worked numbers: centimetres make the sensor 9 x 6.75 mm with a diagonal of 11.25 mm, so 50
    // mm become 192. The resized compact's 0.28 x 0.21 inches (8.89 mm diagonal) turn 21 mm into
    // 102. At 8114 pixels per inch, 640 x 480 spans 2.5 mm, giving 363. A 0.286 x 0.215 inch
    // sensor turns 7 mm into 33, and zooming 1136 to 2272 doubles it to 67. Diagonals of 6.64 and
    // 21.6 mm turn 8 and 14 mm into 52 and 28.
    const Case Cases[] = {
        {"full size, inches", FullSize, TWordTagValue(76)},
        {"centimetres", With(FullSize, [](TLensData& L) { L.Unit = 3; }), TWordTagValue(192)},
        {"unit none counts as inches", With(FullSize, [](TLensData& L) { L.Unit = 1; }), TWordTagValue(76)},
        {"no unit counts as inches", With(FullSize, [](TLensData& L) { L.Unit = 0; }), TWordTagValue(76)},
        {"only an X resolution", With(FullSize, [](TLensData& L) { L.YRes = {}; }), TWordTagValue(76)},
        {"the tag wins", With(FullSize, [](TLensData& L) { L.Focal35 = 28; }), TWordTagValue(28)},
        {"a tag of 0 is unknown", With(FullSize, [](TLensData& L) { L.Focal35 = 0; }), TWordTagValue(76)},
        {"Canon, resized", CanonResized, TWordTagValue(102)},
        // Reduced by a program, they no longer tell the sensor: the picture size is all there is.
        {"Canon, resolutions a program reduced", With(CanonResized, [](TLensData& L) { L.XRes = L.YRes = {8114, 1}; }),
         TWordTagValue(363)},
        {"Canon note's sensor", CanonNoteSensor, TWordTagValue(33)},
        {"Canon note's sensor with 2x digital zoom",
         With(CanonNoteSensor, [](TLensData& L) { L.Note = CanonNote(286, 215, 3, 1136, 2272); }), TWordTagValue(67)},
        {"Canon note's sensor, not of a photo's proportions",
         With(CanonNoteSensor, [](TLensData& L) { L.Note = CanonNote(286, 100); }), TWordTagValue()},
        {"Canon note of an EOS body that has no sensor there",
         With(CanonNoteSensor, [](TLensData& L) { L.Model = "Canon EOS 40D"; }), TWordTagValue()},
        {"Canon note's sensor of an early EOS body",
         With(CanonNoteSensor, [](TLensData& L) { L.Model = "Canon EOS 10D"; }), TWordTagValue(33)},
        {"Olympus note's diagonal",
         With(FullSize, [](TLensData& L) {
             L.Make = "OLYMPUS OPTICAL CO.,LTD";
             L.Focal = {8, 1};
             L.Note = OlympusNote({664, 100});
         }),
         TWordTagValue(52)},
        {"Olympus equipment directory's diagonal",
         With(FullSize, [](TLensData& L) {
             L.Make = "OLYMPUS IMAGING CORP.";
             L.Focal = {14, 1};
             L.Note = OlympusEquipmentNote({216, 10});
         }),
         TWordTagValue(28)},
        {"nothing known", With(FullSize, [](TLensData& L) { L.XRes = L.YRes = {}; }), TWordTagValue()},
        {"no focal length", With(FullSize, [](TLensData& L) { L.Focal = {}; }), TWordTagValue()},
        {"focal length 0", With(FullSize, [](TLensData& L) { L.Focal = {0, 1}; }), TWordTagValue()},
        {"no width", With(FullSize, [](TLensData& L) { L.Width = 0; }), TWordTagValue()},
        {"no photo's proportions", With(FullSize, [](TLensData& L) { L.Height = 1000; }), TWordTagValue()},
        {"resolution 0", With(FullSize, [](TLensData& L) { L.XRes = {0, 1}; }), TWordTagValue()},
        {"a sensor of no camera", With(FullSize, [](TLensData& L) { L.XRes = L.YRes = {1, 1}; }), TWordTagValue()},
        {"beyond a word", With(FullSize, [](TLensData& L) { L.Focal = {5000000, 1}; }), TWordTagValue()},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData Data;
        // The value is derived on reading, from the tags and maker note LensFile laid out.
        ASSERT_TRUE(TestExif::LoadGraphic(Data, LensFile(C.Lens)));
        // An empty TWordTagValue means no value could be derived.
        EXPECT_EQ(Data.FocalLengthIn35mmFilm(), C.Expected);
        // Reading it leaves the data as it was.
        EXPECT_FALSE(Data.Modified());
    }
}

TEST(ExifFocalLength35mm, RewriteKeepsADerivedValueOutOfTheFile)
{
    TExifData Data;
    ASSERT_TRUE(TestExif::LoadGraphic(Data, LensFile({})));
    ASSERT_EQ(Data.FocalLengthIn35mmFilm(), TWordTagValue(76));
    // The derived 76 must stay a computed value and not become a stored tag, so the file gains no
    // value the camera never wrote.
    Data.Rewrite();
    TExifTag* Tag;
    EXPECT_FALSE(Data.Sections(esDetails).Find(ttFocalLengthIn35mmFilm, Tag));
}

