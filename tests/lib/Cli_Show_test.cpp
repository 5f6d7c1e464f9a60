#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestJPEG.h"
#include "rtl/DateUtils.h"

using namespace Tessel::Exif;

namespace {

// The TIFF structure of IFD0, the Exif IFD and the interoperability IFD of Data, each directory
// followed by its values.
std::string TiffOf(TExifData& Data, TEndianness Order)
{
    TExtendableExifSection& General = Data.Sections(esGeneral);
    TExtendableExifSection& Details = Data.Sections(esDetails);
    TExtendableExifSection& Interop = Data.Sections(esInterop);
    if (Interop.Count() > 0) Details.SetLongWordValue(ttInteropOffset, 0, 0);
    if (Details.Count() > 0) General.SetLongWordValue(ttExifOffset, 0, 0);
    std::vector<TExifSection*> Written = {&General};
    for (TExifSection* S : {&Details, &Interop})
        if (S->Count() > 0) Written.push_back(S);
    std::map<TExifSection*, uint32_t> Starts;
    uint32_t Next = 8;
    for (TExifSection* S : Written) {
        Starts[S] = Next;
        Next += 2 + 12 * S->Count() + 4;
        for (TExifTag& Tag : *S)
            if (Tag.DataSize() > 4) Next += Tag.DataSize();
    }
    if (Starts.contains(&Details)) General.SetLongWordValue(ttExifOffset, 0, Starts[&Details]);
    if (Starts.contains(&Interop)) Details.SetLongWordValue(ttInteropOffset, 0, Starts[&Interop]);
    TMemoryStream S;
    WriteTiffHeader(S, Order, 8);
    for (TExifSection* Section : Written) {
        WriteWord(S, static_cast<uint16_t>(Section->Count()), Order);
        uint32_t DataOffset = Starts[Section] + 2 + 12 * Section->Count() + 4;
        for (TExifTag& Tag : *Section) {
            Tag.WriteHeader(S, Order, DataOffset);
            if (Tag.DataSize() > 4) DataOffset += Tag.DataSize();
        }
        WriteLongWord(S, 0, Order);
        for (TExifTag& Tag : *Section) Tag.WriteOffsettedData(S, Order);
    }
    return BytesOf(S);
}

TJson Str(const char* S) { return {std::string(S)}; }
TJson Num(int64_t N) { return {N}; }
TJson Arr(std::initializer_list<int64_t> Items)
{
    TJsonArray A;
    for (int64_t I : Items) A.push_back(Num(I));
    return {A};
}

}  // namespace

TEST(CliShow, PrintsEveryPropertyInItsValueForm)
{
    TExifData Data;
    Data.SetEnforceASCII(false);
    Data.SetCameraMake("Canon");
    Data.SetOrientation(toRightTop);
    Data.SetAuthor("J\xC3\xB6rg");
    Data.SetUserRating(urThreeStars);
    Data.SetDateTimeOriginal(EncodeDateTime(2019, 5, 1, 13, 45, 10, 0));
    Data.Sections(esDetails).SetStringValue(ttSubsecTime, "25");
    Data.SetDateTime(EncodeDateTime(2019, 5, 2, 8, 0, 0, 250));
    Data.SetExposureTime({1, 250});
    Data.SetFNumber({28, 10});
    Data.SetFocalLength({50, 1});
    Data.SetBrightnessValue({-3, 2});
    Data.SetContrast(cnNormal);
    Data.SetFileSource(fsDigitalCamera);
    Data.SetExifImageWidth(70000);
    Data.SetOffsetSchema(-100);
    Data.SetSubjectLocation({10, 20});
    Data.SetInteropTypeName("R98");
    const uint16_t ISO[] = {200, 400};
    Data.Sections(esDetails).AddOrUpdate(ttISOSpeedRatings, tdWord, 2, ISO);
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
    };
    TTempDir Dir;
    std::vector<std::string> Args = {"show"};
    for (const TEndianness Order : {SmallEndian, BigEndian})
        Args.push_back(Dir.Write(Order == SmallEndian ? "ii.jpg" : "mm.jpg", JPEGFile(ExifSegment(TiffOf(Data, Order)))).string());
    const TRun Run = RunCli(Args);
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_EQ(Run.Errors, "");
    const TJsonArray Objects = Parse(Run);
    ASSERT_EQ(Objects.size(), 2u);
    for (size_t I = 0; I < Objects.size(); ++I) {
        EXPECT_EQ(Objects[I]["file"].String(), Args[I + 1]);
        EXPECT_EQ(std::get<TJsonObject>(Objects[I]["exif"].Value), Expected) << Args[I + 1];
    }
}

TEST(CliShow, FilesThatCannotBeShownAreNamedOnStandardError)
{
    TTempDir Dir;
    const std::string NoExif = Dir.Write("plain.jpg", JPEGFile("")).string();
    const std::string Text = Dir.Write("notes.txt", "hello").string();
    const std::string Missing = (Dir.Path() / "missing.jpg").string();
    const std::string Folder = Dir.Path().string();
    const std::string Broken = Dir.Write("broken.jpg", JPEGFile(ExifSegment("II*" + Bin({0})))).string();
    const TRun Run = RunCli({"show", NoExif, Text, Missing, Folder, Broken});
    EXPECT_EQ(Run.ExitCode, 1);
    const TJsonArray Objects = Parse(Run);
    ASSERT_EQ(Objects.size(), 5u);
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

// A JSON value as text: exiftool prints texts that look like numbers as numbers.
std::string TextOf(const TJson& Value)
{
    if (const auto* S = std::get_if<std::string>(&Value.Value)) return *S;
    if (const auto* I = std::get_if<int64_t>(&Value.Value)) return std::to_string(*I);
    if (const auto* D = std::get_if<double>(&Value.Value)) return FloatToStr(*D);
    return "";
}

double NumberOf(const TJson& Value)
{
    if (const auto* I = std::get_if<int64_t>(&Value.Value)) return static_cast<double>(*I);
    if (const auto* D = std::get_if<double>(&Value.Value)) return *D;
    return std::nan("");
}

// "N/D" as a number.
double Quotient(const std::string& Fraction)
{
    const size_t Slash = Fraction.find('/');
    return std::stod(Fraction.substr(0, Slash)) / std::stod(Fraction.substr(Slash + 1));
}

// How a value of show reads in exiftool's -n form.
using TCompare = bool (*)(const TJson& Ours, const TJson& Theirs);

// exiftool drops the blanks cameras pad their texts with.
bool SameText(const TJson& Ours, const TJson& Theirs) { return TrimRight(TextOf(Ours)) == TextOf(Theirs); }
bool SameNumber(const TJson& Ours, const TJson& Theirs) { return NumberOf(Ours) == NumberOf(Theirs); }
bool SameFirstNumber(const TJson& Ours, const TJson& Theirs) { return NumberOf(Ours.Array().at(0)) == NumberOf(Theirs); }
// exiftool rounds to about ten significant digits.
bool SameQuotient(const TJson& Ours, const TJson& Theirs)
{
    const double A = Quotient(Ours.String()), B = NumberOf(Theirs);
    return std::abs(A - B) <= 1e-9 * std::max(1.0, std::abs(B));
}
// "2019-05-01T13:45:10" against "2019:05:01 13:45:10".
bool SameDateTime(const TJson& Ours, const TJson& Theirs)
{
    std::string Text = Ours.String().substr(0, 19);
    Text[4] = Text[7] = ':';
    Text[10] = ' ';
    return Text == TextOf(Theirs).substr(0, 19);
}

}  // namespace

TEST(CliShowCorpus, AgreesWithExiftool)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    std::vector<std::string> Args = {"show"};
    Args.insert(Args.end(), Files.begin(), Files.end());
    const TJsonArray Ours = Parse(RunCli(Args));
    ASSERT_EQ(Ours.size(), Files.size());
    std::string Command = "exiftool -n -j -q -q -EXIF:Make -EXIF:Model -EXIF:Orientation -EXIF:DateTimeOriginal "
                          "-EXIF:ExposureTime -EXIF:FNumber -EXIF:ISO -EXIF:FocalLength";
    for (const auto& F : Files) Command += " " + ShellQuote(F);
    const TJsonArray Theirs = TJsonReader(CommandOutput(Command + " 2>/dev/null")).ReadDocument().Array();
    std::map<std::string, const TJson*> TheirsByFile;
    for (const TJson& T : Theirs) TheirsByFile[T["SourceFile"].String()] = &T;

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
    };
    for (const auto& Field : Fields) {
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
            const bool Agrees = O.Has("exif") && O["exif"].Has(Field.Ours) && Field.Compare(O["exif"][Field.Ours], Theirs);
            Agreeing += Agrees;
            EXPECT_TRUE(Agrees) << O["file"].String() << " " << Field.Ours << ": exiftool " << TextOf(Theirs);
        }
        std::printf("%-18s %d of %d files with the value agree with exiftool -n\n", Field.Ours, Agreeing, Present);
    }
}
