#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Tessel.Exif.IPTC.h"
#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestExiftool.h"
#include "lib/TestJPEG.h"

using namespace Tessel::Exif;

namespace {

mode_t PermissionBits(const fs::path& File)
{
    struct stat St;
    return ::stat(File.c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
}

ino_t Inode(const fs::path& File)
{
    struct stat St;
    return ::stat(File.c_str(), &St) == 0 ? St.st_ino : 0;
}

// A JPEG of the codec with the EXIF data Prepare makes.
std::string JPEGWithExif(const std::function<void(TExifData& Data)>& Prepare)
{
    TExifData Data;
    Prepare(Data);
    if (Data.Empty()) return JPEGPicture(16, 8);
    TMemoryStream S;
    Data.SaveToStream(S);
    return JPEGWith(ExifSegment(BytesOf(S)));
}

void LoadFile(TExifData& Data, const fs::path& File) { Data.LoadFromGraphic(File.string()); }

}  // namespace

TEST(CliSet, WritesTheValuesGivenAndAnEmptyOneRemovesItsValue)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("a.jpg", JPEGWithExif([](TExifData& Data) {
        Data.SetImageDescription("alt");
        Data.SetOrientation(toTopLeft);
    }));
    ::chmod(File.c_str(), 0640);
    const std::vector<std::string> Args = {"set", File.string(), "--orientation=8", "-d", "2024:05:06 07:08:09",
                                           "--description", "", "--comment", "Kommentar – gut"};
    const TRun Run = RunCli(Args);
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    EXPECT_EQ(Run.Errors, "");
    TExifData Data;
    LoadFile(Data, File);
    EXPECT_EQ(Data.Orientation(), toLeftBottom);
    EXPECT_EQ(Data.DateTime(), TDateTimeTagValue(EncodeDateTime(2024, 5, 6, 7, 8, 9, 0)));
    EXPECT_FALSE(Data.Sections(esGeneral).TagExists(ttImageDescription, TTiffDataTypes::All()));
    EXPECT_EQ(Data.Comments(), "Kommentar – gut");
    EXPECT_EQ(PermissionBits(File), 0640u);
    EXPECT_EQ(FolderContent(Dir.Path()), std::vector<std::string>{"a.jpg"});

    // Values the file already has: it is not written again.
    const ino_t Before = Inode(File);
    EXPECT_EQ(RunCli(Args).ExitCode, 0);
    EXPECT_EQ(Inode(File), Before);
    // A file without EXIF data gets a block with the tags a JPEG's must have.
    const fs::path Plain = Dir.Write("plain.jpg", JPEGPicture(16, 8));
    EXPECT_EQ(RunCli({"set", "--description", "neu", Plain.string()}).ExitCode, 0);
    LoadFile(Data, Plain);
    EXPECT_EQ(Data.ImageDescription(), "neu");
    EXPECT_EQ(Data.Resolution().X(), TTiffLongWordFraction(72, 1)) << "the codec's JFIF segment gives no density";
    EXPECT_EQ(Data.Sections(esGeneral).GetWordValue(ttYCbCrPositioning, 0, 0), 1);
}

TEST(CliSet, BadUsageTouchesNoFile)
{
    TTempDir Dir;
    const std::string JPEG = JPEGWithExif([](TExifData& Data) { Data.SetImageDescription("alt"); });
    const fs::path File = Dir.Write("a.jpg", JPEG);
    const std::vector<std::vector<std::string>> Cases = {
        {},
        {"--orientation", "9"},
        {"--orientation", "x"},
        {"--datetime", "2024-05-06 07:08:09"},
        {"--datetime", "2024:02:30 07:08:09"},
        {"--title", "x"},
        {"--description"},
    };
    for (const auto& Options : Cases) {
        std::vector<std::string> Args = {"set"};
        Args.insert(Args.end(), Options.begin(), Options.end());
        Args.push_back(File.string());
        const TRun Run = RunCli(Args);
        EXPECT_EQ(Run.ExitCode, 2) << (Options.empty() ? "no option" : Options[0]);
        EXPECT_NE(Run.Errors.find("--help"), std::string::npos);
        EXPECT_EQ(FileBytes(File), JPEG);
    }
    const TRun Help = RunCli({"set", "--help"});
    EXPECT_EQ(Help.ExitCode, 0);
    EXPECT_NE(Help.Lines.at(0).find("usage: exifant-cli set"), std::string::npos);
}

// A file that cannot be saved is named with the reason and stays as it was; the others are saved.
TEST(CliSet, AFileThatCannotBeSavedIsNamedAndLeftAsItWas)
{
    TTempDir Dir;
    const std::string Full = JPEGWithExif([](TExifData& Data) { Data.SetImageDescription(std::string(65000, 'x')); });
    const fs::path Good = Dir.Write("good.jpg", JPEGPicture(16, 8));
    const fs::path Text = Dir.Write("text.jpg", "no picture");
    const fs::path TooLarge = Dir.Write("full.jpg", Full);
    const fs::path Missing = Dir.Path() / "missing.jpg";
    const TRun Run = RunCli({"set", "--comment", std::string(1000, 'c'), Text.string(), Missing.string(), TooLarge.string(),
                             Good.string()});
    EXPECT_EQ(Run.ExitCode, 1);
    for (const fs::path& Failed : {Text, Missing, TooLarge})
        EXPECT_NE(Run.Errors.find("exifant-cli: " + Failed.string() + ": "), std::string::npos) << Failed;
    EXPECT_NE(Run.Errors.find("Unsupported graphic format"), std::string::npos);
    EXPECT_EQ(FileBytes(Text), "no picture");
    EXPECT_EQ(FileBytes(TooLarge), Full);
    TExifData Data;
    LoadFile(Data, Good);
    EXPECT_EQ(Data.Comments(), std::string(1000, 'c'));
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"full.jpg", "good.jpg", "text.jpg"}));
}

TEST(CliSet, KeywordsAndIPTCTextsGoToTheIPTCData)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("a.jpg", JPEGWithExif([](TExifData& Data) { Data.SetImageDescription("alt"); }));
    const TRun Run = RunCli({"set", "--keywords", " eins, zwei ,,drei ", "--iptc", "City=Bonn", "-i", "Headline=Über – alles",
                             "--description", "neu", File.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    TIPTCData IPTC;
    IPTC.LoadFromGraphic(File.string());
    EXPECT_EQ(IPTC.Keywords(), (TStringDynArray{"eins", "zwei", "drei"}));
    EXPECT_EQ(IPTC.City(), "Bonn");
    EXPECT_EQ(IPTC.Headline(), "Über – alles");
    TExifData Exif;
    LoadFile(Exif, File);
    EXPECT_EQ(Exif.ImageDescription(), "neu");
    const ino_t Written = Inode(File);
    EXPECT_EQ(RunCli({"set", "--keywords", "eins,zwei,drei", "--iptc", "City=Bonn", File.string()}).ExitCode, 0);
    EXPECT_EQ(Inode(File), Written) << "the same values again";

    EXPECT_EQ(RunCli({"set", "--iptc", "City=", "--keywords", "", File.string()}).ExitCode, 0);
    IPTC.LoadFromGraphic(File.string());
    EXPECT_EQ(IPTC.City(), "");
    EXPECT_TRUE(IPTC.Keywords().empty());
    EXPECT_EQ(IPTC.Headline(), "Über – alles");

    const std::string Before = FileBytes(File);
    for (const char* Bad : {"Town=Bonn", "City", "Keywords=a"}) {
        const TRun Refused = RunCli({"set", "--iptc", Bad, File.string()});
        EXPECT_EQ(Refused.ExitCode, 2) << Bad;
        EXPECT_NE(Refused.Errors.find("CaptionOrAbstract"), std::string::npos) << "the names are listed";
    }
    EXPECT_EQ(FileBytes(File), Before);
}

namespace {

// Two copies of the corpus files Accept takes, in "in" (to compare with) and "out" (to set).
struct TCorpusCopies {
    TTempDir Dir;
    fs::path InDir = Dir.Path() / "in", OutDir = Dir.Path() / "out";
    std::vector<std::string> Names;

    explicit TCorpusCopies(const std::function<bool(TStream& File)>& Accept)
    {
        fs::create_directories(InDir);
        fs::create_directories(OutDir);
        for (const auto& File : CorpusFiles()) {
            if (TFileStream Stream(File, fmOpenRead); !Accept(Stream)) continue;
            const std::string Name = fs::path(File).filename().string();
            fs::copy_file(File, InDir / Name);
            fs::copy_file(File, OutDir / Name);
            Names.push_back(Name);
        }
    }
    // "set", Options, then the files to set.
    std::vector<std::string> SetArguments(const std::vector<std::string>& Options) const
    {
        std::vector<std::string> Args = {"set"};
        Args.insert(Args.end(), Options.begin(), Options.end());
        for (const auto& Name : Names) Args.push_back((OutDir / Name).string());
        return Args;
    }
};

// Sets a description and the orientation in copies of the corpus files Accept takes: exiftool reads
// the new values and everything else as before.
void ExpectSetKeepsEverythingElse(const std::function<bool(TStream& File)>& Accept, const std::string& Kind)
{
    if (CorpusFiles().empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    const TCorpusCopies Copies(Accept);
    const fs::path &InDir = Copies.InDir, &OutDir = Copies.OutDir;
    const std::vector<std::string>& Names = Copies.Names;
    // Bits a new file would not get, so that keeping them is seen.
    for (const auto& Name : Names)
        fs::permissions(OutDir / Name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const TRun Run = RunCli(Copies.SetArguments({"--description", "Rückblick – 2024", "--orientation", "6"}));

    // The files that could not be saved are named and left as they were; they are compared as
    // they are, along with the others.
    size_t Saved = 0;
    for (const auto& Name : Names) {
        EXPECT_EQ(PermissionBits(OutDir / Name), 0604) << Name;
        if (Run.Errors.find((OutDir / Name).string() + ":") == std::string::npos) {
            ++Saved;
            continue;
        }
        EXPECT_EQ(FileBytes(OutDir / Name), FileBytes(InDir / Name)) << Name;
    }
    EXPECT_EQ(FolderContent(OutDir), FolderContent(InDir)) << "no file left behind";
    EXPECT_EQ(Run.ExitCode, Saved == Names.size() ? 0 : 1);

    const auto After = ExiftoolJson("-a -G1 -n", OutDir);
    for (const auto& Name : Names) {
        if (Run.Errors.find((OutDir / Name).string() + ":") != std::string::npos) continue;
        const TJsonObject& Tags = After.at(Name);
        EXPECT_EQ(Tags.at("IFD0:ImageDescription"), TJson{std::string("Rückblick – 2024")}) << Name;
        EXPECT_EQ(Tags.at("IFD0:Orientation"), TJson{int64_t{6}}) << Name;
    }
    // The values set and their XMP mirrors may differ, and so may what saving changes by design:
    // the thumbnail directory (its offset and size follow the layout), the padding tags (removed),
    // OffsetSchema (0 once the maker note is back where its offsets point), the image size (the
    // frame's) with what exiftool derives from it, the toolkit named in a packet written anew, and
    // the tags of an EXIF block made anew. Warnings are compared through -validate.
    const auto MayDiffer = [](const TJsonObject& Before, const TJsonObject& After, const std::string& Key) {
        static const std::set<std::string> Set = {"IFD0:ImageDescription", "IFD0:Orientation", "XMP-dc:Description",
                                                  "XMP-tiff:Orientation", "XMP-x:XMPToolkit", "ExifTool:Warning",
                                                  "ExifIFD:OffsetSchema"};
        static const std::set<std::string> RequiredInNewBlock = {"File:ExifByteOrder", "IFD0:XResolution", "IFD0:YResolution",
                                                                 "IFD0:ResolutionUnit", "IFD0:YCbCrPositioning"};
        const auto FrameSize = [&](const std::string& Dimension) {
            return After.contains("ExifIFD:ExifImage" + Dimension) && After.contains("File:Image" + Dimension) &&
                   After.at("ExifIFD:ExifImage" + Dimension) == After.at("File:Image" + Dimension);
        };
        const bool SizeCorrected = (FrameSize("Width") && FrameSize("Height")) &&
                                   (!Before.contains("ExifIFD:ExifImageWidth") || !Before.contains("ExifIFD:ExifImageHeight") ||
                                    Before.at("ExifIFD:ExifImageWidth") != After.at("ExifIFD:ExifImageWidth") ||
                                    Before.at("ExifIFD:ExifImageHeight") != After.at("ExifIFD:ExifImageHeight"));
        return Set.contains(Key) || StartsStr("IFD1:", Key) || EndsStr(":Padding", Key) ||
               (!Before.contains("File:ExifByteOrder") && RequiredInNewBlock.contains(Key)) ||
               (SizeCorrected && (EndsStr(":ExifImageWidth", Key) || EndsStr(":ExifImageHeight", Key) || StartsStr("Composite:", Key)));
    };
    // Values that maker notes keep outside their own bytes depend on the layout around them; in
    // these files exiftool finds the maker note broken already.
    const std::map<std::string, std::string> KnownExceptions = {
        {"jpg_Konica_Minolta_DiMAGE_Z3.jpg",
         "an earlier writer moved the maker note without saying so (exiftool: \"fix by -76?\"), so its offsets lead "
         "outside it"},
        {"jpg_tests_32-lens_data.jpeg",
         "the maker note's preview directory lies outside it (exiftool: \"Bad PreviewIFD directory\"), and exiftool "
         "reads the white space inside the packet's empty structures as their values"},
    };
    std::set<std::string> Known;
    for (const auto& [Name, Reason] : KnownExceptions) Known.insert(Name);
    const TComparison Compared = ExpectExiftoolReadsTheSame(InDir, OutDir, Names.size(), "-a -G1", MayDiffer, Known);
    std::cout << "[ corpus   ] " << Saved << " of " << Names.size() << " " << Kind << " files set; "
              << Names.size() - Compared.KnownDiffering.size() << " read exactly as before otherwise ("
              << Compared.TagsCompared << " other tag values compared, " << Compared.OddOffsets
              << " new odd-offset warnings)\n";
    for (const auto& Name : Compared.KnownDiffering) std::cout << "[ corpus   ] " << Name << ": " << KnownExceptions.at(Name) << "\n";
    std::cout << Run.Errors;
}

}  // namespace

TEST(CliSetCorpus, ExiftoolReadsTheNewValuesAndEverythingElseAsBefore)
{
    ExpectSetKeepsEverythingElse([](TStream& File) { return HasJPEGHeader(File); }, "JPEG");
}

TEST(CliSetCorpus, TIFFAndPhotoshopFilesToo)
{
    ExpectSetKeepsEverythingElse([](TStream& File) { return HasTiffHeader(File) || HasPSDHeader(File); }, "TIFF and PSD");
}

// New keywords: exiftool reads them, and every other IPTC value and everything else as before.
TEST(CliSetCorpus, KeywordsReplaceTheListAndNothingElse)
{
    if (CorpusFiles().empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    const TCorpusCopies Copies([](TStream& File) { return HasJPEGHeader(File) || HasTiffHeader(File) || HasPSDHeader(File); });
    const fs::path &InDir = Copies.InDir, &OutDir = Copies.OutDir;
    const size_t Count = Copies.Names.size();
    const TRun Run = RunCli(Copies.SetArguments({"--keywords", "eins, zwei, Rückblick – 2024"}));
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;

    const auto After = ExiftoolJson("-IPTC:Keywords -a -G1", OutDir);
    const TJson Expected{TJsonArray{TJson{std::string("eins")}, TJson{std::string("zwei")}, TJson{std::string("Rückblick – 2024")}}};
    size_t WithIPTCBefore = 0;
    for (const auto& [Name, Tags] : ExiftoolJson("-IPTC:all -a -G1", InDir)) {
        EXPECT_EQ(After.at(Name).at("IPTC:Keywords"), Expected) << Name;
        if (Tags.size() > 1) ++WithIPTCBefore;
    }
    // The keywords, and for a file that had no IPTC data the character set of the new data; the
    // digest of the IPTC data (exiftool: the digest Photoshop keeps no longer matches, which is
    // how it learns that the keywords changed). A TIFF's IPTC tag is UNDEFINED, which exiftool
    // takes for non-standard (Photoshop writes LONG).
    const auto MayDiffer = [](const TJsonObject& Before, const TJsonObject&, const std::string& Key) {
        const bool HadIPTC = std::any_of(Before.begin(), Before.end(), [](const auto& Tag) { return StartsStr("IPTC:", Tag.first); });
        return Key == "IPTC:Keywords" || Key == "File:CurrentIPTCDigest" || Key == "ExifTool:Warning" ||
               (!HadIPTC && Key == "IPTC:CodedCharacterSet");
    };
    const TComparison Compared = ExpectExiftoolReadsTheSame(InDir, OutDir, Count, "-a -G1", MayDiffer, {},
                                                            {"IPTCDigest is not current. XMP may be out of sync",
                                                             "Non-standard format (undef) for IFD0 0x83bb IPTC-NAA"});
    std::cout << "[ corpus   ] keywords set in " << Count << " files (" << WithIPTCBefore << " with IPTC data before), "
              << Compared.TagsCompared << " other tag values compared\n";
}
