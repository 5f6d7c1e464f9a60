/*
 * Tests the show command, which prints a JSON object for each file with its name and either its
 * EXIF, GPS and IPTC properties or an error. Synthetic JPEGs with known values check the value
 * forms: rationals as unreduced "N/D" texts, enumerations as numbers, dates in ISO form, compound
 * properties as nested objects, and positions as signed decimals. The corpus tests run show and
 * exiftool -n over the same files through ShowAndExiftool, compare field by field with the Same
 * functions, and print how many files agree. Failing files are named both in the JSON and on
 * standard error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestExifFile.h"
#include "lib/TestJPEG.h"
#include "rtl/DateUtils.h"

using namespace Tessel::Exif;
using TestExifFile::TiffOf;

namespace {

// Short builders for the JSON values of the expected objects.
TJson Str(const char* S) { return {std::string(S)}; }
TJson Num(int64_t N) { return {N}; }
TJson Bool(bool B) { return {B}; }
TJson Obj(TJsonObject O) { return {std::move(O)}; }

TJson Arr(std::initializer_list<int64_t> Items)
{
    TJsonArray A;
    // Each integer becomes a JSON number, so Arr({10, 20}) is the array [10, 20].
    for (int64_t I : Items) A.push_back(Num(I));
    return {A};
}

}  // namespace

TEST(CliShow, PrintsEveryPropertyInItsValueForm)
{
    TExifData Data;
    // Without ASCII enforcement, the UTF-8 author text below can be stored as it is.
    Data.SetEnforceASCII(false);
    Data.SetCameraMake("Canon");
    Data.SetOrientation(toRightTop);
    // These are the UTF-8 bytes of an o with diaeresis, and show prints them back unchanged.
    Data.SetAuthor("J\xC3\xB6rg");
    Data.SetUserRating(urThreeStars);
    Data.SetDateTimeOriginal(EncodeDateTime(2019, 5, 1, 13, 45, 10, 0));
    // The SetDateTime call after this replaces these sub-seconds: its 250 milliseconds appear as
    // SubsecTime "250".
    Data.Sections(esDetails).SetStringValue(ttSubsecTime, "25");
    Data.SetDateTime(EncodeDateTime(2019, 5, 2, 8, 0, 0, 250));
    Data.SetExposureTime({1, 250});
    // 28/10 is kept as written, not reduced to 14/5.
    Data.SetFNumber({28, 10});
    Data.SetFocalLength({50, 1});
    Data.SetBrightnessValue({-3, 2});
    Data.SetContrast(cnNormal);
    Data.SetFileSource(fsDigitalCamera);
    // 70000 exceeds 16 bits, so the width needs a wider integer to read back whole.
    Data.SetExifImageWidth(70000);
    Data.SetOffsetSchema(-100);
    Data.SetSubjectLocation({10, 20});
    Data.SetInteropTypeName("R98");
    Data.ISOSpeedRatings().SetAsString("200,400");
    // 0x19 sets bits 0, 3 and 4, which the expected object reads as Fired true, Mode 3,
    // StrobeLight 0 and no red-eye reduction, next to the raw BitSet.
    Data.Flash().SetBitSet(0x19);
    Data.Flash().SetStrobeEnergy({5, 2});
    // The version texts come out as four digits: "2.3" as "0230" and "1.0" as "0100".
    Data.ExifVersion().SetAsString("2.3");
    Data.InteropVersion().SetAsString("1.0");
    Data.Resolution().SetX({72, 1});
    Data.Resolution().SetY({72, 1});
    Data.Resolution().SetUnit(trInch);
    Data.FocalPlaneResolution().SetX({4000, 9});
    Data.FocalPlaneResolution().SetY({4000, 9});
    const TJsonObject Expected = {
        {"CameraMake", Str("Canon")},
        {"Orientation", Num(6)},
        {"Author", Str("J\xC3\xB6rg")},
        {"UserRating", Num(3)},
        {"DateTime", Str("2019-05-02T08:00:00.250")},
        {"DateTimeOriginal", Str("2019-05-01T13:45:10")},
        {"SubsecTime", Str("250")},
        {"ExposureTime", Str("1/250")},
        {"FNumber", Str("28/10")},
        {"FocalLength", Str("50/1")},
        {"BrightnessValue", Str("-3/2")},
        {"Contrast", Num(0)},
        {"FileSource", Num(3)},
        {"ExifImageWidth", Num(70000)},
        {"OffsetSchema", Num(-100)},
        {"SubjectLocation", Arr({10, 20})},
        {"ISOSpeedRatings", Arr({200, 400})},
        {"InteropTypeName", Str("R98")},
        {"Flash", Obj({{"BitSet", Num(0x19)},
                       {"Fired", Bool(true)},
                       {"Mode", Num(3)},
                       {"Present", Bool(true)},
                       {"RedEyeReduction", Bool(false)},
                       {"StrobeLight", Num(0)},
                       {"StrobeEnergy", Str("5/2")}})},
        {"ExifVersion", Str("0230")},
        {"InteropVersion", Str("0100")},
        {"Resolution", Obj({{"X", Str("72/1")}, {"Y", Str("72/1")}, {"Unit", Num(2)}})},
        // No unit tag, no unit.
        {"FocalPlaneResolution", Obj({{"X", Str("4000/9")}, {"Y", Str("4000/9")}})},
    };
    TTempDir Dir;
    std::vector<std::string> Args = {"show"};
    // The same data in little- and big-endian files must show the same values.
    for (const TEndianness Order : {SmallEndian, BigEndian})
        Args.push_back(Dir.Write(Order == SmallEndian ? "ii.jpg" : "mm.jpg", JPEGFile(ExifSegment(TiffOf(Data, Order)))).string());
    const TRun Run = RunCli(Args);
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_EQ(Run.Errors, "");
    // Parse yields the JSON array of per-file objects, in the order of the file arguments.
    const TJsonArray Objects = Parse(Run);
    ASSERT_EQ(Objects.size(), 2u);
    for (size_t I = 0; I < Objects.size(); ++I) {
        EXPECT_EQ(Objects[I]["file"].String(), Args[I + 1]);
        EXPECT_EQ(std::get<TJsonObject>(Objects[I]["exif"].Value), Expected) << Args[I + 1];
        // A file without GPS tags shows an empty gps object rather than none.
        EXPECT_EQ(Objects[I]["gps"], Obj({})) << Args[I + 1];
    }
}

// The expected positions follow from the written values: latitude 50 + 12/60 + 31.5/3600 =
// 50.20875, longitude 8 + 30/60 = 8.5 and altitude 681/2 = 340.5, each negated for south, west and
// below sea level. A missing altitude reference counts as above sea level.
TEST(CliShow, PrintsTheGPSPropertiesAndThePositionInNumbers)
{
    const struct {
        const char* Name;
        TGPSLatitudeRef Latitude;
        TGPSLongitudeRef Longitude;
        TGPSAltitudeRef AltitudeRef;
        double SignedLatitude, SignedLongitude, SignedAltitude;
    } Cases[] = {
        {"north east above", ltNorth, lnEast, alAboveSeaLevel, 50.20875, 8.5, 340.5},
        {"south west below", ltSouth, lnWest, alBelowSeaLevel, -50.20875, -8.5, -340.5},
        {"no altitude reference", ltNorth, lnEast, alTagMissing, 50.20875, 8.5, 340.5},
    };
    TTempDir Dir;
    std::vector<std::string> Args = {"show"};
    for (const auto& C : Cases) {
        TExifData Data;
        Data.GPSVersion().SetAsString("2.2");
        // 50 deg 12.525 min; 8 deg 30 min without seconds.
        Data.GPSLatitude().Assign(50u, 12u, TTiffLongWordFraction(63, 2), C.Latitude);
        // NullFraction leaves the seconds out, so the longitude object has no Seconds key.
        Data.GPSLongitude().Assign(TTiffLongWordFraction(8, 1), TTiffLongWordFraction(30, 1), NullFraction, C.Longitude);
        Data.SetGPSAltitudeRef(C.AltitudeRef);
        Data.SetGPSAltitude({681, 2});
        Data.SetGPSStatus(stMeasurementActive);
        Data.SetGPSImgDirectionRef(drMagneticNorth);
        Data.SetGPSDifferential(dfWithoutCorrection);
        // One UTC date-time is stored as a date stamp and three time-stamp rationals, and show
        // prints both those tags and the joined GPSDateTimeUTC.
        Data.SetGPSDateTimeUTC(EncodeDateTime(2015, 3, 14, 10, 20, 30, 0));
        Args.push_back(Dir.Write(std::string(C.Name) + ".jpg", JPEGFile(ExifSegment(TiffOf(Data, SmallEndian)))).string());
    }
    const TRun Run = RunCli(Args);
    EXPECT_EQ(Run.ExitCode, 0);
    const TJsonArray Objects = Parse(Run);
    ASSERT_EQ(Objects.size(), std::size(Cases));
    for (size_t I = 0; I < Objects.size(); ++I) {
        const auto& C = Cases[I];
        const TJson& GPS = Objects[I]["gps"];
        TJsonObject Expected = {
            {"GPSVersion", Str("2200")},
            {"GPSLatitude", Obj({{"Degrees", Str("50/1")}, {"Minutes", Str("12/1")}, {"Seconds", Str("63/2")},
                                 {"Direction", Str(C.Latitude == ltNorth ? "N" : "S")}})},
            {"GPSLongitude", Obj({{"Degrees", Str("8/1")}, {"Minutes", Str("30/1")}, {"Direction", Str(C.Longitude == lnEast ? "E" : "W")}})},
            {"GPSAltitude", Str("681/2")},
            {"GPSStatus", Str("A")},
            {"GPSImgDirectionRef", Str("M")},
            {"GPSDateStamp", Str("2015:03:14")},
            {"GPSTimeStampHour", Str("10/1")},
            {"GPSTimeStampMinute", Str("20/1")},
            {"GPSTimeStampSecond", Str("30/1")},
            {"GPSDateTimeUTC", Str("2015-03-14T10:20:30")},
            {"GPSDifferential", Num(0)},
            {"Latitude", {C.SignedLatitude}},
            {"Longitude", {C.SignedLongitude}},
            {"Altitude", {C.SignedAltitude}},
        };
        // GPSAltitudeRef is expected only when the tag was written; above sea level reads 0 and
        // below reads 1.
        if (C.AltitudeRef != alTagMissing) Expected["GPSAltitudeRef"] = Num(C.AltitudeRef == alBelowSeaLevel ? 1 : 0);
        for (const char* Key : {"Latitude", "Longitude", "Altitude"}) {
            ASSERT_TRUE(GPS.Has(Key)) << C.Name << " " << Key;
            // The decimal values are compared with EXPECT_DOUBLE_EQ and then removed, so the rest
            // of the gps object can be compared exactly.
            EXPECT_DOUBLE_EQ(NumberOf(GPS[Key]), std::get<double>(Expected[Key].Value)) << C.Name << " " << Key;
            Expected.erase(Key);
        }
        TJsonObject Rest = std::get<TJsonObject>(GPS.Value);
        // The same three keys are removed from the shown object before the exact comparison.
        for (const char* Key : {"Latitude", "Longitude", "Altitude"}) Rest.erase(Key);
        EXPECT_EQ(Rest, Expected) << C.Name;
    }
}

TEST(CliShow, FilesThatCannotBeShownAreNamedOnStandardError)
{
    TTempDir Dir;
    const std::string NoExif = Dir.Write("plain.jpg", JPEGFile("")).string();
    const std::string Text = Dir.Write("notes.txt", "hello").string();
    const std::string Missing = (Dir.Path() / "missing.jpg").string();
    const std::string Folder = Dir.Path().string();
    // The TIFF header is cut short after its byte-order mark and one byte, which gives "Invalid
    // TIFF data".
    const std::string Broken = Dir.Write("broken.jpg", JPEGFile(ExifSegment("II*" + Bin({0})))).string();
    const TRun Run = RunCli({"show", NoExif, Text, Missing, Folder, Broken});
    // A JPEG without EXIF is no failure, but the text, missing, folder and broken cases make the
    // exit code 1.
    EXPECT_EQ(Run.ExitCode, 1);
    const TJsonArray Objects = Parse(Run);
    ASSERT_EQ(Objects.size(), 5u);
    // plain.jpg shows an empty exif object and no error.
    EXPECT_EQ(Objects[0]["exif"], TJson{TJsonObject{}});
    EXPECT_FALSE(Objects[0].Has("error"));
    EXPECT_EQ(Objects[1]["error"].String(), "Unsupported graphic format");
    EXPECT_EQ(Objects[4]["error"].String(), "Invalid TIFF data");
    for (size_t I = 1; I < Objects.size(); ++I) {
        EXPECT_FALSE(Objects[I].Has("exif")) << I;
        const std::string& File = Objects[I]["file"].String();
        EXPECT_NE(Run.Errors.find("exifant-cli: " + File + ": " + Objects[I]["error"].String() + "\n"), std::string::npos)
            << Run.Errors;
    }
}

// ---------------------------------------------------------------------------------------------
// The sample camera files against exiftool

namespace {

// "N/D" as a number.
double Quotient(const std::string& Fraction)
{
    // The text is split at its first slash; std::stod throws on a part that is not a number.
    const size_t Slash = Fraction.find('/');
    return std::stod(Fraction.substr(0, Slash)) / std::stod(Fraction.substr(Slash + 1));
}

// How a value of show reads in exiftool's -n form.
using TCompare = bool (*)(const TJson& Ours, const TJson& Theirs);

// exiftool drops the blanks cameras pad their texts with.
bool SameText(const TJson& Ours, const TJson& Theirs) { return TrimRight(TextOf(Ours)) == TextOf(Theirs); }
// Exact equality of the two numbers, used for integer values.
bool SameNumber(const TJson& Ours, const TJson& Theirs) { return NumberOf(Ours) == NumberOf(Theirs); }
// Our ISO is a list, and only its first entry is compared with exiftool's single number.
bool SameFirstNumber(const TJson& Ours, const TJson& Theirs) { return NumberOf(Ours.Array().at(0)) == NumberOf(Theirs); }
// exiftool rounds to about ten significant digits.
bool SameQuotient(const TJson& Ours, const TJson& Theirs)
{
    const double A = Quotient(Ours.String()), B = NumberOf(Theirs);
    // The tolerance is relative for values above 1 and an absolute 1e-9 below, so 1/250 against
    // 0.004 passes while a differing tenth digit fails.
    return std::abs(A - B) <= 1e-9 * std::max(1.0, std::abs(B));
}
// The flag word of the flash object against exiftool's number.
bool SameFlagWord(const TJson& Ours, const TJson& Theirs) { return Ours.Has("BitSet") && SameNumber(Ours["BitSet"], Theirs); }
// The X of a resolution object.
bool SameX(const TJson& Ours, const TJson& Theirs) { return SameQuotient(Ours["X"], Theirs); }
// "2019-05-01T13:45:10" against "2019:05:01 13:45:10".
bool SameDateTime(const TJson& Ours, const TJson& Theirs)
{
    std::string Text = Ours.String().substr(0, 19);
    // Offsets 4 and 7 hold the date separators and 10 holds the T, so "2019-05-01T13:45:10" turns
    // into "2019:05:01 13:45:10"; the 19-character cut drops fractions and zones on both sides.
    Text[4] = Text[7] = ':';
    Text[10] = ' ';
    return Text == TextOf(Theirs).substr(0, 19);
}

// show and exiftool (-n -j -q -q and ExiftoolOptions) over Files; exiftool's objects by file.
struct TCorpusOutputs {
    TJsonArray Ours;
    TJsonArray Theirs;
    // Points into Theirs, keyed by exiftool's SourceFile.
    std::map<std::string, const TJson*> TheirsByFile;
};

TCorpusOutputs ShowAndExiftool(const std::vector<std::string>& Files, const std::string& ExiftoolOptions)
{
    TCorpusOutputs Result;
    std::vector<std::string> Args = {"show"};
    Args.insert(Args.end(), Files.begin(), Files.end());
    Result.Ours = Parse(RunCli(Args));
    // -n gives numbers instead of printed forms, -j gives JSON, and -q -q silences warnings;
    // standard error is dropped as well.
    std::string Command = "exiftool -n -j -q -q " + ExiftoolOptions;
    for (const auto& F : Files) Command += " " + ShellQuote(F);
    Result.Theirs = TJsonReader(CommandOutput(Command + " 2>/dev/null")).ReadDocument().Array();
    // Our objects later find exiftool's by their "file" value through this map.
    for (const TJson& T : Result.Theirs) Result.TheirsByFile[T["SourceFile"].String()] = &T;
    return Result;
}

}  // namespace

TEST(CliShowCorpus, AgreesWithExiftool)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    // Only the compared tags are requested, each from the EXIF group or IFD0.
    const TCorpusOutputs Run = ShowAndExiftool(
        Files, "-EXIF:Make -EXIF:Model -EXIF:Orientation -EXIF:DateTimeOriginal -EXIF:ExposureTime -EXIF:FNumber "
               "-EXIF:ISO -EXIF:FocalLength -EXIF:Flash -EXIF:ExifVersion -EXIF:FlashpixVersion -EXIF:InteropVersion "
               "-IFD0:XResolution -EXIF:FocalPlaneXResolution");
    const TJsonArray& Ours = Run.Ours;
    const auto& TheirsByFile = Run.TheirsByFile;
    ASSERT_EQ(Ours.size(), Files.size());

    const struct {
        const char* Ours;
        const char* Theirs;
        TCompare Compare;
    } Fields[] = {
        {"CameraMake", "Make", SameText},
        {"CameraModel", "Model", SameText},
        {"Orientation", "Orientation", SameNumber},
        {"DateTimeOriginal", "DateTimeOriginal", SameDateTime},
        {"ExposureTime", "ExposureTime", SameQuotient},
        {"FNumber", "FNumber", SameQuotient},
        {"ISOSpeedRatings", "ISO", SameFirstNumber},
        {"FocalLength", "FocalLength", SameQuotient},
        {"Flash", "Flash", SameFlagWord},
        {"ExifVersion", "ExifVersion", SameText},
        {"FlashPixVersion", "FlashpixVersion", SameText},
        {"InteropVersion", "InteropVersion", SameText},
        {"Resolution", "XResolution", SameX},
        {"FocalPlaneResolution", "FocalPlaneXResolution", SameX},
    };
    for (const auto& Field : Fields) {
        // Present counts the files where exiftool has the value, and Agreeing those where ours
        // matches too.
        int Present = 0, Agreeing = 0;
        for (const TJson& O : Ours) {
            const auto It = TheirsByFile.find(O["file"].String());
            const bool TheirsHas = It != TheirsByFile.end() && It->second->Has(Field.Theirs);
            if (!TheirsHas) {
                // Nor do we make one up.
                EXPECT_FALSE(O.Has("exif") && O["exif"].Has(Field.Ours)) << O["file"].String() << " " << Field.Ours;
                continue;
            }
            ++Present;
            const TJson& Theirs = (*It->second)[Field.Theirs];
            // A missing exif object or field counts as disagreement, not as skipped.
            const bool Agrees = O.Has("exif") && O["exif"].Has(Field.Ours) && Field.Compare(O["exif"][Field.Ours], Theirs);
            Agreeing += Agrees;
            EXPECT_TRUE(Agrees) << O["file"].String() << " " << Field.Ours << ": exiftool " << TextOf(Theirs);
        }
        // The summary is printed for each field, even when all agree.
        std::printf("%-18s %d of %d files with the value agree with exiftool -n\n", Field.Ours, Agreeing, Present);
    }
}

// Where exiftool works a 35 mm equivalent out, ours is within 5 % of it; where it finds nothing
// to go by, we show none.
TEST(CliShowCorpus, FocalLength35mmAgreesWithExiftool)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    const TCorpusOutputs Run = ShowAndExiftool(Files, "-Composite:FocalLength35efl -Composite:ScaleFactor35efl");
    ASSERT_EQ(Run.Ours.size(), Files.size());
    int Computed = 0, Within = 0, OutsideExif = 0;
    for (const TJson& O : Run.Ours) {
        SCOPED_TRACE(O["file"].String());
        const auto It = Run.TheirsByFile.find(O["file"].String());
        const bool Ours = O.Has("exif") && O["exif"].Has("FocalLengthIn35mmFilm");
        // Without exiftool's scale factor there is nothing to go by, and show must not print a 35
        // mm value.
        if (It == Run.TheirsByFile.end() || !It->second->Has("ScaleFactor35efl")) {
            EXPECT_FALSE(Ours);
            continue;
        }
        // exiftool also reads Canon's older camera data (a heap in APP0) that holds no EXIF.
        if (!O.Has("exif") || !O["exif"].Has("FocalLength")) {
            ++OutsideExif;
            continue;
        }
        ++Computed;
        const double Theirs = NumberOf((*It->second)["FocalLength35efl"]);
        // The 5 % is taken of exiftool's value, and a missing value of ours fails.
        const bool Agrees = Ours && std::abs(NumberOf(O["exif"]["FocalLengthIn35mmFilm"]) - Theirs) <= 0.05 * Theirs;
        Within += Agrees;
        EXPECT_TRUE(Agrees) << "exiftool " << Theirs;
    }
    std::printf("35 mm equivalent: %d of %d files where exiftool computes one from EXIF are within 5 %% (%d from other data)\n",
                Within, Computed, OutsideExif);
}

// Every file from which exiftool reads EXIF data shows values, damaged ones too.
TEST(CliShowCorpus, ShowsTheExifOfEveryFileExiftoolReadsItFrom)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    // -G0 prefixes each key with its group, so EXIF tags start with "EXIF:".
    const TCorpusOutputs Run = ShowAndExiftool(Files, "-G0 -EXIF:All");
    ASSERT_EQ(Run.Ours.size(), Files.size());
    int WithExif = 0, Shown = 0;
    for (const TJson& O : Run.Ours) {
        const auto It = Run.TheirsByFile.find(O["file"].String());
        if (It == Run.TheirsByFile.end()) continue;
        bool TheirsHas = false;
        // A file counts when any of exiftool's keys is from the EXIF group.
        for (const auto& [Key, Value] : std::get<TJsonObject>(It->second->Value)) TheirsHas |= StartsStr("EXIF:", Key);
        if (!TheirsHas) continue;
        ++WithExif;
        // Values need no error and a non-empty exif object; an empty one counts as not shown.
        const bool Values = !O.Has("error") && O.Has("exif") && !std::get<TJsonObject>(O["exif"].Value).empty();
        Shown += Values;
        EXPECT_TRUE(Values) << O["file"].String();
    }
    std::printf("show gives EXIF values for %d of %d files exiftool reads EXIF from\n", Shown, WithExif);
}

TEST(CliShowCorpus, GPSPositionAgreesWithExiftool)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    // exiftool's composite tags are signed by the references. It makes no altitude without a
    // reference, where the standard's default says above sea level: that one is compared with
    // the unsigned altitude.
    const TCorpusOutputs Run = ShowAndExiftool(
        Files, "-G1 -Composite:GPSLatitude -Composite:GPSLongitude -Composite:GPSAltitude -GPS:GPSAltitude -GPS:GPSAltitudeRef");
    const TJsonArray& Ours = Run.Ours;
    const auto& TheirsByFile = Run.TheirsByFile;
    ASSERT_EQ(Ours.size(), Files.size());
    // Returns the signed composite value, or for an altitude without a reference the plain GPS
    // altitude, which show treats as above sea level; it returns nullptr when exiftool has
    // neither.
    const auto TheirValue = [](const TJson& T, const std::string& Key) -> const TJson* {
        if (T.Has("Composite:GPS" + Key)) return &T["Composite:GPS" + Key];
        if (Key == "Altitude" && T.Has("GPS:GPSAltitude") && !T.Has("GPS:GPSAltitudeRef")) return &T["GPS:GPSAltitude"];
        return nullptr;
    };

    for (const std::string Key : {"Latitude", "Longitude", "Altitude"}) {
        int Present = 0, Agreeing = 0;
        double Worst = 0;
        for (const TJson& O : Ours) {
            const auto It = TheirsByFile.find(O["file"].String());
            const TJson* Their = It == TheirsByFile.end() ? nullptr : TheirValue(*It->second, Key);
            const bool OursHas = O.Has("gps") && O["gps"].Has(Key);
            if (!Their) {
                EXPECT_FALSE(OursHas) << O["file"].String() << " " << Key;
                continue;
            }
            ++Present;
            // A value we lack becomes an infinite difference, which fails the check and shows as
            // the largest difference.
            const double Difference = OursHas ? std::abs(NumberOf(O["gps"][Key]) - NumberOf(*Their)) : INFINITY;
            Worst = std::max(Worst, Difference);
            Agreeing += Difference <= 1e-6;
            EXPECT_LE(Difference, 1e-6) << O["file"].String() << " " << Key;
        }
        std::printf("%-9s %d of %d files with a position agree with exiftool -n to 1e-6 (largest difference %g)\n",
                    Key.c_str(), Agreeing, Present, Worst);
    }
}

TEST(CliShow, PrintsTheIPTCPropertiesOfEachFormat)
{
    TIPTCData IPTC;
    IPTC.SetKeywords(TStrings{"eins", "zwei"});
    IPTC.SetCity("Köln");
    TMemoryStream Data;
    // The IPTC data is saved as an Adobe resource block.
    CreateAdobeBlock(TIPTCData::IPTCResourceTypeID, &IPTC)->SaveToStream(Data);
    const std::string Resource = BytesOf(Data);
    TTempDir Dir;
    // 0xED marks the JPEG APP13 segment, whose payload here is "Photoshop 3.0", a zero byte and
    // the resource.
    const fs::path WithIPTC = Dir.Write("a.jpg", JPEGWith(JPEGSegment(0xED, "Photoshop 3.0" + Bin({0}) + Resource)));
    const fs::path Without = Dir.Write("b.jpg", JPEGWith(""));
    const TJsonArray Objects = Parse(RunCli({"show", WithIPTC.string(), Without.string()}));
    ASSERT_EQ(Objects.size(), 2u);
    // The two keywords come out as a list and the single city as a text.
    EXPECT_EQ(Objects[0]["iptc"], Obj({{"Keywords", TJson{TJsonArray{Str("eins"), Str("zwei")}}}, {"City", Str("Köln")}}));
    // A file without IPTC shows an empty iptc object.
    EXPECT_EQ(Objects[1]["iptc"], Obj({}));
}

namespace {

// A text or a list of texts as a list.
std::vector<std::string> TextsOf(const TJson& Value)
{
    std::vector<std::string> Result;
    // A JSON array yields each item's text and any other value a single text, so one value and a
    // one-item list compare equal.
    if (const auto* Items = std::get_if<TJsonArray>(&Value.Value))
        for (const TJson& Item : *Items) Result.push_back(TextOf(Item));
    else
        Result.push_back(TextOf(Value));
    return Result;
}

}  // namespace

TEST(CliShowCorpus, IPTCAgreesWithExiftool)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    struct Field {
        const char* Ours;
        const char* Theirs;
    };
    const Field Fields[] = {
        {"Keywords", "Keywords"}, {"ObjectName", "ObjectName"}, {"Bylines", "By-line"},
        {"City", "City"}, {"CountryName", "Country-PrimaryLocationName"}, {"Headline", "Headline"},
        {"Credit", "Credit"}, {"Source", "Source"}, {"CopyrightNotice", "CopyrightNotice"},
        {"CaptionOrAbstract", "Caption-Abstract"},
    };
    std::string Options;
    // Each field is requested from exiftool's IPTC group.
    for (const Field& F : Fields) Options += std::string(" -IPTC:") + F.Theirs;
    const TCorpusOutputs Outputs = ShowAndExiftool(Files, Options);
    int Compared = 0;
    std::set<std::string> FilesWithValues;
    for (const TJson& O : Outputs.Ours) {
        // Objects without iptc, such as those of files that failed, are skipped.
        if (!O.Has("iptc")) continue;
        // at throws when exiftool gave no object for the file.
        const TJson& Theirs = *Outputs.TheirsByFile.at(O["file"].String());
        for (const Field& F : Fields) {
            const bool OursHas = O["iptc"].Has(F.Ours), TheirsHas = Theirs.Has(F.Theirs);
            // A value must be present in both outputs or in neither.
            EXPECT_EQ(OursHas, TheirsHas) << O["file"].String() << " " << F.Ours;
            if (!OursHas || !TheirsHas) continue;
            // TextsOf turns single values and lists alike into lists before comparing.
            EXPECT_EQ(TextsOf(O["iptc"][F.Ours]), TextsOf(Theirs[F.Theirs])) << O["file"].String() << " " << F.Ours;
            ++Compared;
            FilesWithValues.insert(O["file"].String());
        }
    }
    std::printf("%d IPTC values of %zu files agree with exiftool\n", Compared, FilesWithValues.size());
}
