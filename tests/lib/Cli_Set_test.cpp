#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "GPSText.h"
#include "Tessel.Exif.IPTC.h"
#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestCorpusCopies.h"
#include "lib/TestExifFile.h"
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

// A UTF-16 comment written into a big-endian file is big-endian, as peers read it.
TEST(CliSet, AUnicodeCommentInABigEndianFileReadsRightInPeers)
{
    if (!Exiv2Installed() || !ExiftoolInstalled()) GTEST_SKIP() << "exiv2 or exiftool is not installed";
    TTempDir Dir;
    TExifData Data;
    Data.Sections(esGeneral).SetStringValue(ttMake, "Maker");
    Data.Sections(esDetails).AddOrUpdate(ttUserComment, tdUndefined, 10, std::string("ASCII\0\0\0ab", 10).data());
    const fs::path File = Dir.Write("mm.jpg", TestExifFile::JPEGWithExif(Data, BigEndian));
    const TRun Run = RunCli({"set", "--comment", "Grüße", File.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    EXPECT_EQ(Trim(CommandOutput("exiv2 -q -Pv -K Exif.Photo.UserComment " + ShellQuote(File.string()))), "charset=Unicode Grüße");
    EXPECT_EQ(Trim(CommandOutput("exiftool -s3 -UserComment " + ShellQuote(File.string()))), "Grüße");
    TExifData Reloaded;
    LoadFile(Reloaded, File);
    EXPECT_EQ(Reloaded.Endianness(), BigEndian);
    Reloaded.Sections(esGeneral).Remove(ttWindowsComments);
    EXPECT_EQ(Reloaded.Comments(), "Grüße");
}

// The description updates an IPTC caption the file has (and only then), and with it the file's
// IPTC data are written; the other IPTC values stay.
TEST(CliSet, TheDescriptionUpdatesTheIPTCCaptionWhereTheFileHasOne)
{
    TTempDir Dir;
    const auto WithIPTC = [](const std::function<void(TIPTCData&)>& Fill) {
        TIPTCData IPTC;
        Fill(IPTC);
        TMemoryStream In, Out;
        SetBytes(In, JPEGPicture(16, 8));
        IPTC.DoSaveToJPEG(In, Out);
        return BytesOf(Out);
    };
    const fs::path Captioned = Dir.Write("caption.jpg", WithIPTC([](TIPTCData& IPTC) {
        IPTC.SetCaptionOrAbstract("alt");
        IPTC.SetCity("Bonn");
    }));
    const fs::path Uncaptioned = Dir.Write("city.jpg", WithIPTC([](TIPTCData& IPTC) { IPTC.SetCity("Bonn"); }));
    const TRun Run = RunCli({"set", "--description", "Rückblick", Captioned.string(), Uncaptioned.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    TIPTCData IPTC;
    IPTC.LoadFromGraphic(Captioned.string());
    EXPECT_EQ(IPTC.CaptionOrAbstract(), "Rückblick");
    EXPECT_EQ(IPTC.City(), "Bonn");
    IPTC.LoadFromGraphic(Uncaptioned.string());
    EXPECT_FALSE(IPTC.ApplicationSection().TagExists(120, 0));
    EXPECT_EQ(IPTC.City(), "Bonn");
    TExifData Data;
    LoadFile(Data, Captioned);
    EXPECT_EQ(Data.ImageDescription(), "Rückblick");
    // An --iptc value for the caption has the last word.
    EXPECT_EQ(RunCli({"set", "--description", "Neu", "--iptc", "CaptionOrAbstract=Eigen", Captioned.string()}).ExitCode, 0);
    IPTC.LoadFromGraphic(Captioned.string());
    EXPECT_EQ(IPTC.CaptionOrAbstract(), "Eigen");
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
        {"--gps", "91,0"},
        {"--gps", "48.1"},
        {"--gps", "48°8'61\"N 11°E"},
        {"--gps-altitude", "hoch"},
        {"--gps-altitude", "1.2.3"},
        {"--gps-altitude", "9999999999"},
        {"--rating", "6"},
        {"--rating", "drei"},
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

// Rating, creator and copyright as the program's batch edits set them, in UTF-8.
TEST(CliSet, RatingCreatorAndCopyright)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("r.jpg", JPEGWithExif([](TExifData& Data) { Data.SetImageDescription("alt"); }));
    const TRun Run = RunCli({"set", "--rating", "4", "--creator", "Jörg Müller", "--copyright", "© Jörg Müller", File.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    TExifData Data;
    Data.SetEnforceASCII(false);
    LoadFile(Data, File);
    EXPECT_EQ(Data.UserRating(), urFourStars);
    EXPECT_EQ(Data.Author(), "Jörg Müller");
    EXPECT_EQ(Data.Copyright(), "© Jörg Müller");
    EXPECT_EQ(Data.ImageDescription(), "alt");
    EXPECT_EQ(RunCli({"set", "--rating", "0", File.string()}).ExitCode, 0);
    LoadFile(Data, File);
    EXPECT_EQ(Data.UserRating(), urUndefined);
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

// A damaged file keeps every byte the save does not change: what stands behind the EXIF segment
// (junk, a segment the file does not hold whole, cut-off picture data) is its new end, or the
// save is refused and the file left as it was. It is never shortened.
TEST(CliSet, ADamagedFileKeepsWhatTheSaveDoesNotChange)
{
    TExifData Camera;
    Camera.SetCameraMake("Acme");
    const std::string Exif = ExifSegment(TestExifFile::TiffOf(Camera, SmallEndian));
    const std::string SOI = Bin({0xFF, 0xD8});
    const std::string SOS = JPEGSegment(jmStartOfScan, Bin({1, 1, 0, 0, 0x3F, 0}));
    const std::string Scan = Bin({0x12, 0xFF, 0x00, 0x34});
    struct Case {
        const char* Name;
        std::string Head;  // replaced by the save
        std::string Tail;  // to be kept
    };
    const Case Cases[] = {
        {"junk and a length past the end", SOI + Exif, "junk" + Bin({0xFF, 0xE2, 0xFF, 0x00}) + "ICC" + Scan},
        {"cut off in a length field", SOI + Exif, Bin({0xFF, 0xDB, 0x00})},
        {"cut off inside the old EXIF segment", SOI, Exif.substr(0, Exif.size() / 2)},
        {"cut off inside the picture data", SOI + Exif, SOS + Scan},
        // Read behind another program's header, but never written.
        {"SOI behind junk", "", "junk" + SOI + Exif + SOS + Scan},
    };
    TTempDir Dir;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const fs::path File = Dir.Write("a.jpg", C.Head + C.Tail);
        const TRun Run = RunCli({"set", "--description", "neu", File.string()});
        const std::string After = FileBytes(File);
        if (Run.ExitCode != 0) {
            EXPECT_EQ(After, C.Head + C.Tail);
            continue;
        }
        ASSERT_GE(After.size(), C.Tail.size());
        EXPECT_EQ(After.substr(After.size() - C.Tail.size()), C.Tail);
        TExifData Data;
        LoadFile(Data, File);
        EXPECT_EQ(Data.ImageDescription(), "neu");
    }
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

// Sets a description and the orientation in copies of the corpus files Accept takes: exiftool reads
// the new values and everything else as before.
void ExpectSetKeepsEverythingElse(const std::function<bool(TStream& File)>& Accept, const std::string& Kind,
                                  const std::vector<std::string>& Files = CorpusFiles())
{
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    const TCorpusCopies Copies(Accept, Files);
    const fs::path &InDir = Copies.InDir, &OutDir = Copies.OutDir;
    const std::vector<std::string>& Names = Copies.Names;
    // Bits a new file would not get, so that keeping them is seen.
    for (const auto& Name : Names)
        fs::permissions(OutDir / Name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const TRun Run = RunCli(Copies.Arguments("set", {"--description", "Rückblick – 2024", "--orientation", "6"}));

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

    const auto Before = ExiftoolJson("-a -G1 -n", InDir), After = ExiftoolJson("-a -G1 -n", OutDir);
    size_t Captions = 0;
    for (const auto& Name : Names) {
        if (Run.Errors.find((OutDir / Name).string() + ":") != std::string::npos) continue;
        const TJsonObject& Tags = After.at(Name);
        EXPECT_EQ(Tags.at("IFD0:ImageDescription"), TJson{std::string("Rückblick – 2024")}) << Name;
        EXPECT_EQ(Tags.at("IFD0:Orientation"), TJson{int64_t{6}}) << Name;
        // An empty caption is a placeholder, no caption the file has.
        const auto Caption = Before.at(Name).find("IPTC:Caption-Abstract");
        if (Caption == Before.at(Name).end() || Caption->second == TJson{std::string()}) continue;
        ++Captions;
        EXPECT_EQ(Tags.at("IPTC:Caption-Abstract"), TJson{std::string("Rückblick – 2024")}) << Name;
    }
    // The values set and their XMP mirrors may differ, and so may what saving changes by design.
    const auto MayDiffer = [](const TJsonObject& Before, const TJsonObject& After, const std::string& Key) {
        static const std::set<std::string> Set = {"IFD0:ImageDescription", "IFD0:Orientation", "XMP-dc:Description",
                                                  "XMP-tiff:Orientation", "IPTC:Caption-Abstract", "File:CurrentIPTCDigest",
                                                  "Photoshop:IPTCDigest"};
        return Set.contains(Key) || ChangedBySaving(Before, After, Key);
    };
    const std::map<std::string, std::string> KnownExceptions = CorpusFilesWithBrokenMakerNotes();
    std::set<std::string> Known;
    for (const auto& [Name, Reason] : KnownExceptions) Known.insert(Name);
    // The IPTC digest Photoshop keeps follows the caption where it was current: no new warning.
    const TComparison Compared = ExpectExiftoolReadsTheSame(InDir, OutDir, Names.size(), "-a -G1", MayDiffer, Known, {});
    std::cout << "[ corpus   ] " << Saved << " of " << Names.size() << " " << Kind << " files set; "
              << Names.size() - Compared.KnownDiffering.size() << " read exactly as before otherwise ("
              << Compared.TagsCompared << " other tag values compared, " << Compared.OddOffsets
              << " new odd-offset warnings); " << Captions << " IPTC captions updated\n";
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

// The photo formats that keep their metadata in blocks of their own, as far as this build writes
// them (a sidecar keeps the values in XMP alone: CliFormats).
TEST(CliSetCorpus, FilesOfTheBlockFormatsToo)
{
    ExpectSetKeepsEverythingElse(
        [](TStream& File) {
            const TDetectedGraphic Format = DetectGraphicFormat(File);
            return Format.Kind == gkBlocks && std::string_view(Format.Name()) != "xmp" && Format.Entry->New()->CanWrite();
        },
        "block-format", FormatCorpusFiles());
}

// New keywords, or a city in letters the 8-bit code page lacks: exiftool reads them, every other
// IPTC value and everything else as before, and the digest Photoshop keeps of the IPTC data is
// current where it was.
TEST(CliSetCorpus, IPTCEditsChangeTheirValueAndNothingElse)
{
    if (CorpusFiles().empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    const auto Text = [](const char* S) { return TJson{std::string(S)}; };
    const struct {
        std::vector<std::string> Options;
        std::string Tag;
        TJson Expected;
        bool UTF8;  // the data become UTF-8
    } Cases[] = {
        {{"--keywords", "eins, zwei, Rückblick – 2024"}, "IPTC:Keywords",
         TJson{TJsonArray{Text("eins"), Text("zwei"), Text("Rückblick – 2024")}}, false},
        {{"--iptc", "City=Καλημέρα"}, "IPTC:City", Text("Καλημέρα"), true},
    };
    for (const auto& C : Cases) {
        const TCorpusCopies Copies(
            [](TStream& File) { return HasJPEGHeader(File) || HasTiffHeader(File) || HasPSDHeader(File); });
        const fs::path &InDir = Copies.InDir, &OutDir = Copies.OutDir;
        const size_t Count = Copies.Names.size();
        const TRun Run = RunCli(Copies.Arguments("set", C.Options));
        EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;

        const auto After = ExiftoolJson("-IPTC:all -Photoshop:IPTCDigest -CurrentIPTCDigest -a -G1", OutDir);
        size_t WithIPTCBefore = 0;
        for (const auto& [Name, Tags] : ExiftoolJson("-IPTC:all -a -G1", InDir)) {
            const TJsonObject& New = After.at(Name);
            EXPECT_EQ(New.at(C.Tag), C.Expected) << Name;
            if (C.UTF8) {
                EXPECT_EQ(New.at("IPTC:CodedCharacterSet"), Text("UTF8")) << Name;
            }
            if (New.contains("Photoshop:IPTCDigest")) {
                EXPECT_EQ(New.at("Photoshop:IPTCDigest"), New.at("File:CurrentIPTCDigest")) << Name;
            }
            if (Tags.size() > 1) ++WithIPTCBefore;
        }
        // The value, and the character set where it was absent or the data became UTF-8; the
        // digest of the IPTC data with Photoshop's copy of it. A TIFF's IPTC tag is UNDEFINED,
        // which exiftool takes for non-standard (Photoshop writes LONG).
        const auto MayDiffer = [&C](const TJsonObject& Before, const TJsonObject&, const std::string& Key) {
            const bool HadIPTC =
                std::any_of(Before.begin(), Before.end(), [](const auto& Tag) { return StartsStr("IPTC:", Tag.first); });
            return Key == C.Tag || Key == "File:CurrentIPTCDigest" || Key == "Photoshop:IPTCDigest" ||
                   Key == "ExifTool:Warning" || ((!HadIPTC || C.UTF8) && Key == "IPTC:CodedCharacterSet");
        };
        const TComparison Compared = ExpectExiftoolReadsTheSame(InDir, OutDir, Count, "-a -G1", MayDiffer, {},
                                                                {"Non-standard format (undef) for IFD0 0x83bb IPTC-NAA"});
        std::cout << "[ corpus   ] " << C.Options[0] << " set in " << Count << " files (" << WithIPTCBefore
                  << " with IPTC data before), " << Compared.TagsCompared << " other tag values compared\n";
    }
}

// exiftool split the Photoshop resources of this file over two segments, the city in the
// second: it is read, set as UTF-8, the pieces written back and the digest kept current.
TEST(CliSet, IPTCInPhotoshopSegmentsAPeerSplit)
{
    const std::string Fixture = FileBytes(fs::path(TESSEL_FIXTURES_DIR) / "iptc-split-app13.jpg");
    TTempDir Dir;
    fs::create_directories(Dir.Path() / "in");
    fs::create_directories(Dir.Path() / "out");
    Dir.Write("in/a.jpg", Fixture);
    const fs::path File = Dir.Write("out/a.jpg", Fixture);
    TIPTCData Before;
    ASSERT_TRUE(Before.LoadFromGraphic(File.string()));
    EXPECT_EQ(Before.City(), "Bonn");
    ASSERT_EQ(Before.Keywords().size(), 1200u);

    const TRun Run = RunCli({"set", "--iptc", "City=Καλημέρα", File.string()});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    TIPTCData After;
    ASSERT_TRUE(After.LoadFromGraphic(File.string()));
    EXPECT_EQ(After.City(), "Καλημέρα");
    EXPECT_TRUE(After.UTF8Encoded());
    EXPECT_EQ(After.Keywords(), Before.Keywords());
    TMemoryStream Saved;
    Saved.LoadFromFile(File.string());
    size_t Pieces = 0;
    for ([[maybe_unused]] const auto& Segment : Enumerate(JPEGHeader(Saved, {jmApp13}))) ++Pieces;
    EXPECT_EQ(Pieces, 2u);

    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    const TJsonObject Read = ExiftoolJson("-a -G1", Dir.Path() / "out").at("a.jpg");
    EXPECT_EQ(Read.at("IPTC:City"), TJson{std::string("Καλημέρα")});
    EXPECT_EQ(Read.at("Photoshop:IPTCDigest"), Read.at("File:CurrentIPTCDigest"));
    const auto MayDiffer = [](const TJsonObject&, const TJsonObject&, const std::string& Key) {
        return Key == "IPTC:City" || Key == "IPTC:CodedCharacterSet" || Key == "File:CurrentIPTCDigest" ||
               Key == "Photoshop:IPTCDigest";
    };
    ExpectExiftoolReadsTheSame(Dir.Path() / "in", Dir.Path() / "out", 1, "-a -G1", MayDiffer);
}

// The position in either form and the altitude on both sides of sea level: our reading and
// exiftool's signed numbers; empty values remove them.
TEST(CliSet, GPSPositionAndAltitude)
{
    struct TCase {
        std::string Position, Altitude;
        std::string Latitude, Longitude;  // as decimal text
        double ExiftoolAltitude;
    };
    const std::vector<TCase> Cases = {
        {"48.139833, 11.567250", "519.5", "48.139833", "11.567250", 519.5},
        {"-33.865,-70.5", "-12,25", "-33.865000", "-70.500000", -12.25},
        {"33°51'54\"S 151°12'34,5\"E", "0", "-33.865000", "151.209583", 0},
        {"48° 8'23,40\" 11°34'2\"w", "+8848", "48.139833", "-11.567222", 8848},
    };
    TTempDir Dir;
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Position);
        const fs::path File = Dir.Write("a.jpg", JPEGWithExif([](TExifData& Data) { Data.SetImageDescription("alt"); }));
        const TRun Run = RunCli({"set", "--gps", Case.Position, "--gps-altitude", Case.Altitude, File.string()});
        EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
        TExifData Data;
        LoadFile(Data, File);
        using namespace Exifant::Core;
        const auto Latitude = CoordinateAngle(Data.GPSLatitude(), gaLatitude);
        const auto Longitude = CoordinateAngle(Data.GPSLongitude(), gaLongitude);
        ASSERT_TRUE(Latitude && Longitude);
        EXPECT_EQ(DecimalText(*Latitude), Case.Latitude);
        EXPECT_EQ(DecimalText(*Longitude), Case.Longitude);
        EXPECT_EQ(Data.GPSAltitudeRef(), Case.ExiftoolAltitude < 0 ? alBelowSeaLevel : alAboveSeaLevel);
        EXPECT_EQ(Data.ImageDescription(), "alt");
        // Values the file already has: it is not written again.
        const ino_t Before = Inode(File);
        EXPECT_EQ(RunCli({"set", "--gps", Case.Position, "--gps-altitude", Case.Altitude, File.string()}).ExitCode, 0);
        EXPECT_EQ(Inode(File), Before);

        if (ExiftoolInstalled()) {
            const TJsonObject Tags = ExiftoolJson("-GPS:all -a -G1 -n", Dir.Path()).at("a.jpg");
            EXPECT_NEAR(NumberOf(Tags.at("GPS:GPSLatitude")) * (TextOf(Tags.at("GPS:GPSLatitudeRef")) == "S" ? -1 : 1),
                        std::stod(Case.Latitude), 1.5e-6);
            EXPECT_NEAR(NumberOf(Tags.at("GPS:GPSLongitude")) * (TextOf(Tags.at("GPS:GPSLongitudeRef")) == "W" ? -1 : 1),
                        std::stod(Case.Longitude), 1.5e-6);
            EXPECT_NEAR(NumberOf(Tags.at("GPS:GPSAltitude")) * (NumberOf(Tags.at("GPS:GPSAltitudeRef")) == 1 ? -1 : 1),
                        Case.ExiftoolAltitude, 1e-9);
            EXPECT_EQ(TextOf(Tags.at("GPS:GPSVersionID")), "2 3 0 0");
        }
    }
    const fs::path File = Dir.Path() / "a.jpg";
    EXPECT_EQ(RunCli({"set", "--gps", "", "--gps-altitude", "", File.string()}).ExitCode, 0);
    TExifData Data;
    LoadFile(Data, File);
    EXPECT_TRUE(Data.GPSLatitude().MissingOrInvalid());
    EXPECT_TRUE(Data.GPSLongitude().MissingOrInvalid());
    EXPECT_TRUE(Data.GPSAltitude().MissingOrInvalid());
    EXPECT_EQ(Data.GPSAltitudeRef(), alTagMissing);
}

// A southern and western position below sea level in copies of the corpus JPEGs: exiftool reads
// it with its signs, and everything else as before.
TEST(CliSetCorpus, GPSPositionWithItsSigns)
{
    if (CorpusFiles().empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    const TCorpusCopies Copies([](TStream& File) { return HasJPEGHeader(File); });
    const fs::path &InDir = Copies.InDir, &OutDir = Copies.OutDir;
    const TRun Run = RunCli(Copies.Arguments("set", {"--gps", "-22.951916,-43.210487", "--gps-altitude", "-3,5"}));

    size_t Saved = 0;
    const auto After = ExiftoolJson("-Composite:GPSPosition -Composite:GPSAltitude -a -G1 -n", OutDir);
    for (const auto& Name : Copies.Names) {
        if (Run.Errors.find((OutDir / Name).string() + ":") != std::string::npos) continue;
        ++Saved;
        const TJsonObject& Tags = After.at(Name);
        if (!Tags.contains("Composite:GPSPosition") || !Tags.contains("Composite:GPSAltitude")) {
            ADD_FAILURE() << Name << ": exiftool reads no position";
            continue;
        }
        const std::string Position = TextOf(Tags.at("Composite:GPSPosition"));
        EXPECT_NEAR(std::stod(Position), -22.951916, 1e-7) << Name;
        EXPECT_NEAR(std::stod(Position.substr(Position.find(' '))), -43.210487, 1e-7) << Name;
        EXPECT_EQ(NumberOf(Tags.at("Composite:GPSAltitude")), -3.5) << Name;
    }
    // The GPS tags, their XMP mirrors and what exiftool derives from them may differ, and what
    // saving changes by design.
    const auto MayDiffer = [](const TJsonObject& Before, const TJsonObject& After, const std::string& Key) {
        return StartsStr("GPS:", Key) || StartsStr("XMP-exif:GPS", Key) || StartsStr("Composite:GPS", Key) ||
               ChangedBySaving(Before, After, Key);
    };
    std::set<std::string> Known;
    for (const auto& [Name, Reason] : CorpusFilesWithBrokenMakerNotes()) Known.insert(Name);
    const TComparison Compared = ExpectExiftoolReadsTheSame(InDir, OutDir, Copies.Names.size(), "-a -G1", MayDiffer, Known);
    std::cout << "[ corpus   ] position set in " << Saved << " of " << Copies.Names.size() << " JPEG files, "
              << Compared.TagsCompared << " other tag values compared\n"
              << Run.Errors;
}
