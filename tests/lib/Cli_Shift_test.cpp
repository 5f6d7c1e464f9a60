/*
 * Tests the shift command of the command-line tool, which moves a file's date-times by a signed
 * amount. The text helpers ParseTimeShift and ShiftXMPDate are checked directly. The command
 * itself runs through RunCli on JPEGs that DatedJPEG builds in a temporary folder; the files are
 * then reloaded and read back with TagText and XMPText. Further cases cover dry runs, per-file
 * failures, usage errors and IPTC dates, plus a corpus run that exiftool reads before and after.
 * Each test writes its own files, so the cases share no state.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Shift.h"
#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestCorpusCopies.h"
#include "lib/TestExifFile.h"
#include "lib/TestExiftool.h"
#include "lib/TestJPEG.h"
#include "lib/TestXMP.h"

using namespace Tessel::Exif;

namespace {

// A JPEG with the EXIF date-times given (empty: absent; the original one with the sub-seconds
// "68") and an XMP packet with the attributes Mirrors (empty: no packet).
std::string DatedJPEG(const std::string& DateTime, const std::string& Original, const std::string& Digitized,
                      const std::string& Mirrors)
{
    // Only the sections that a non-empty argument names are filled, so a call with all texts empty
    // leaves Data empty.
    TExifData Data;
    if (!DateTime.empty()) Data.Sections(esGeneral).SetStringValue(ttDateTime, DateTime);
    if (!Original.empty()) {
        Data.Sections(esDetails).SetStringValue(ttDateTimeOriginal, Original);
        // The sub-seconds go with the original time only; the tests later expect them unchanged as
        // "68" and read back as 680 milliseconds.
        Data.Sections(esDetails).SetStringValue(ttSubsecTimeOriginal, "68");
    }
    if (!Digitized.empty()) Data.Sections(esDetails).SetStringValue(ttDateTimeDigitized, Digitized);
    // With no date at all, no EXIF segment is written, which gives the undated files of the
    // failure tests; the TIFF block is little-endian.
    std::string Segments = Data.Empty() ? "" : ExifSegment(TestExifFile::TiffOf(Data, SmallEndian));
    // The XMP packet is its own APP1 segment after the EXIF one, with the Mirrors text placed as
    // attributes of its description.
    if (!Mirrors.empty()) Segments += JPEGSegment(0xE1, XMPHeaderText() + PacketText(DescriptionText("", Mirrors)));
    return JPEGWith(Segments);
}

// The text of a tag; "-" when absent.
std::string TagText(TExifData& Data, TExifSectionKind Section, TTiffTagID ID)
{
    TExifTag* Tag;
    // Find sets Tag only when it returns true, so Tag is read only on that branch; "-" lets tests
    // assert absence with a plain string comparison.
    return Data.Sections(Section).Find(ID, Tag) ? Tag->GetAsString() : "-";
}

// The text of a simple XMP property; "-" when absent.
std::string XMPText(TExifData& Data, TXMPKnownNamespace Schema, std::string_view Name)
{
    TXMPSchema* Found;
    TXMPProperty* Property;
    // The && short-circuits, so FindProperty is never called on an unset Found.
    return Data.XMPPacket().FindSchema(Schema, Found) && Found->FindProperty(Name, Property) ? Property->ReadValue() : "-";
}

// Two mirrors and an XMP date for the digitized time; no mirror of it.
const std::string Mirrors = "exif:DateTimeOriginal=\"2008-02-28T23:59:59.68+09:00\" tiff:DateTime=\"2008-12-31T23:30\" "
                            "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:CreateDate=\"2008-03-01T00:00:00Z\"";

}  // namespace

// The accepted form is an optional single sign, an optional day count followed by exactly one
// space, then hours of any size and two-digit minutes and seconds below 60. For example, "2
// 03:04:05" gives 2*86400 + 3*3600 + 4*60 + 5 = 183845 seconds. A trailing blank, a second sign,
// two day counts or a value too large for the result all yield nullopt.
TEST(CliShift, ParsesTheAmount)
{
    // nullopt in Seconds marks a text that must be rejected.
    const struct {
        std::string Text;
        std::optional<int64_t> Seconds;
    } Cases[] = {
        {"+1:00:00", 3600},
        {"1:00:00", 3600},
        {"-0:00:01", -1},
        {"+36:30:15", 36 * 3600 + 30 * 60 + 15},
        {"2 03:04:05", 2 * 86400 + 3 * 3600 + 4 * 60 + 5},
        {"-400 00:00:00", -400 * 86400},
        {"+0:00:00", 0},
        {"", std::nullopt},
        {"1:00", std::nullopt},
        {"1:60:00", std::nullopt},
        {"1:00:60", std::nullopt},
        {"1:0:00", std::nullopt},
        {"+-1:00:00", std::nullopt},
        {"1 2 00:00:00", std::nullopt},
        {"1  00:00:00", std::nullopt},
        {"1:00:00 ", std::nullopt},
        {"x 1:00:00", std::nullopt},
        {"99999999999999:00:00", std::nullopt},
    };
    // The quotes in the failure message make empty texts and trailing blanks visible.
    for (const auto& C : Cases) EXPECT_EQ(ExifantCli::ParseTimeShift(C.Text), C.Seconds) << "'" << C.Text << "'";
}

// Shifted values keep their separators, fraction digits and zone text, with no conversion between
// zones. A value without seconds stays so when the result's seconds are zero ("23:30" plus 1800
// gives "00:00") and gains them otherwise ("23:30" plus 1 gives "23:30:01"). A date alone moves
// only by the whole days in the shift, counted toward zero: minus 93600 seconds is minus one day,
// while plus or minus 3600 leaves it. Years outside 1 to 9999, impossible dates, hour 24 and
// malformed zones or fractions give nullopt.
TEST(CliShift, XMPDatesKeepTheirFormAndZone)
{
    const struct {
        std::string Text;
        int64_t Seconds;
        std::optional<std::string> Result;
    } Cases[] = {
        {"2008-02-28T23:59:59.68+09:00", 1, "2008-02-29T00:00:00.68+09:00"},
        {"2009-03-01T00:00:00Z", -1, "2009-02-28T23:59:59Z"},
        {"2014-09-21T16:00:56.000000+02:00", 3600, "2014-09-21T17:00:56.000000+02:00"},
        {"2008-12-31T23:30", 1800, "2009-01-01T00:00"},
        {"2008-12-31T23:30-07:00", 1, "2008-12-31T23:30:01-07:00"},
        {"2003-08-31", 3600, "2003-08-31"},
        {"2003-08-31", -3600, "2003-08-31"},
        {"2003-08-31", -(86400 + 7200), "2003-08-30"},
        {"2003-12-31", 2 * 86400 + 3600, "2004-01-02"},
        {"0001-01-01T00:00:00", -1, std::nullopt},
        {"9999-12-31T23:59:59", 1, std::nullopt},
        {"2003", 3600, std::nullopt},
        {"2003-02-29", 1, std::nullopt},
        {"2012:07:14 16:30:12", -1, "2012:07:14 16:30:11"},
        {"2008-05-25T19:31:26.0+1:00", 3600, "2008-05-25T20:31:26.0+1:00"},
        {"2008-05-25T19:31:26+0100", 3600, std::nullopt},
        {"2008:05-04T16:47:24", 1, std::nullopt},
        {"2008-05-04T16:47:24 CET", 1, std::nullopt},
        {"2008-05-04T16:47:24.", 1, std::nullopt},
        {"2008-05-04T24:00:00", 1, std::nullopt},
    };
    // The message names both text and amount, since one text appears with several amounts.
    for (const auto& C : Cases) EXPECT_EQ(ExifantCli::ShiftXMPDate(C.Text, C.Seconds), C.Result) << C.Text << " " << C.Seconds;
}

// All cases start from one file: DateTime 2008:12:31 23:30:00, original 2008:02:28 23:59:59 with
// sub-seconds, digitized 2008:03:01 00:00:00, plus Mirrors. With "+0:30:00" the original lands on
// 2008's leap day, and the XMP tiff:DateTime, written without seconds, becomes "2009-01-01T00:00".
// With "-1 00:00:01" it gains seconds as "2008-12-30T23:29:59". xmp:CreateDate moves with the
// digitized time although no exif:DateTimeDigitized mirror exists.
TEST(CliShift, MovesTheThreeDateTimesAndTheirMirrorsTogether)
{
    const struct {
        std::string Shift;
        std::string DateTime, Original, Digitized, XMPOriginal, XMPDateTime, XMPCreateDate;
    } Cases[] = {
        {"+0:30:00", "2009:01:01 00:00:00", "2008:02:29 00:29:59", "2008:03:01 00:30:00", "2008-02-29T00:29:59.68+09:00",
         "2009-01-01T00:00", "2008-03-01T00:30:00Z"},
        {"-1 00:00:01", "2008:12:30 23:29:59", "2008:02:27 23:59:58", "2008:02:28 23:59:59", "2008-02-27T23:59:58.68+09:00",
         "2008-12-30T23:29:59", "2008-02-28T23:59:59Z"},
        {"+36:00:00", "2009:01:02 11:30:00", "2008:03:01 11:59:59", "2008:03:02 12:00:00", "2008-03-01T11:59:59.68+09:00",
         "2009-01-02T11:30", "2008-03-02T12:00:00Z"},
        {"400 00:00:00", "2010:02:04 23:30:00", "2009:04:03 23:59:59", "2009:04:05 00:00:00", "2009-04-03T23:59:59.68+09:00",
         "2010-02-04T23:30", "2009-04-05T00:00:00Z"},
    };
    for (const auto& C : Cases) {
        TTempDir Dir;
        // Each case gets a fresh folder and file, because the command rewrites the file in place
        // and the shifts must not add up.
        const fs::path File =
            Dir.Write("a.jpg", DatedJPEG("2008:12:31 23:30:00", "2008:02:28 23:59:59", "2008:03:01 00:00:00", Mirrors));
        const TRun Run = RunCli({"shift", C.Shift, File.string()});
        EXPECT_EQ(Run.ExitCode, 0) << C.Shift << ": " << Run.Errors;
        EXPECT_EQ(Run.Errors, "");
        // A successful shift prints nothing on standard output.
        EXPECT_TRUE(Run.Lines.empty());
        TExifData Data;
        Data.LoadFromGraphic(File.string());
        EXPECT_EQ(TagText(Data, esGeneral, ttDateTime), C.DateTime) << C.Shift;
        EXPECT_EQ(TagText(Data, esDetails, ttDateTimeOriginal), C.Original) << C.Shift;
        EXPECT_EQ(TagText(Data, esDetails, ttDateTimeDigitized), C.Digitized) << C.Shift;
        EXPECT_EQ(TagText(Data, esDetails, ttSubsecTimeOriginal), "68") << "the sub-seconds as they were";
        // Sub-seconds exist only for the original time, and shifting adds none for the digitized
        // one.
        EXPECT_EQ(TagText(Data, esDetails, ttSubsecTimeDigitized), "-") << "no sub-seconds made up";
        // The reloaded original time carries the "68" sub-seconds as 680 milliseconds.
        EXPECT_EQ(MilliSecondOf(Data.DateTimeOriginal()), 680);
        EXPECT_EQ(XMPText(Data, xsExif, "DateTimeOriginal"), C.XMPOriginal) << C.Shift;
        EXPECT_EQ(XMPText(Data, xsTIFF, "DateTime"), C.XMPDateTime) << C.Shift;
        EXPECT_EQ(XMPText(Data, xsXMPBasic, "CreateDate"), C.XMPCreateDate) << C.Shift;
        EXPECT_EQ(XMPText(Data, xsExif, "DateTimeDigitized"), "-") << "a mirror the file lacks stays absent";
        EXPECT_EQ(XMPText(Data, xsXMPBasic, "ModifyDate"), "-");
    }
}

TEST(CliShift, DatesTheFileLacksStayAbsentAndAMirrorAloneMovesToo)
{
    TTempDir Dir;
    const fs::path OriginalOnly = Dir.Write("original.jpg", DatedJPEG("", "2020:01:01 00:00:00", "", ""));
    const fs::path MirrorOnly = Dir.Write("mirror.jpg", DatedJPEG("", "", "", "exif:DateTimeDigitized=\"2020-01-01T00:00:00Z\""));
    // One run shifts both files one second backwards, across the year boundary.
    EXPECT_EQ(RunCli({"shift", "-0:00:01", OriginalOnly.string(), MirrorOnly.string()}).ExitCode, 0);
    TExifData Data;
    Data.LoadFromGraphic(OriginalOnly.string());
    EXPECT_EQ(TagText(Data, esDetails, ttDateTimeOriginal), "2019:12:31 23:59:59");
    EXPECT_EQ(TagText(Data, esGeneral, ttDateTime), "-");
    EXPECT_EQ(TagText(Data, esDetails, ttDateTimeDigitized), "-");
    Data.LoadFromGraphic(MirrorOnly.string());
    EXPECT_EQ(XMPText(Data, xsExif, "DateTimeDigitized"), "2019-12-31T23:59:59Z");
    // Data.Empty() confirms that the file still has no EXIF after only its XMP date moved.
    EXPECT_TRUE(Data.Empty()) << "no EXIF block made for the packet's date";
}

// A packet that does not parse is no reason to leave the EXIF dates: they move, and the packet
// stays as found, as set keeps it.
TEST(CliShift, APacketThatDoesNotParseIsKeptAsFound)
{
    TTempDir Dir;
    // The rdf:RDF element is never closed, so the packet does not parse.
    const std::string Packet = PacketBegin + "<x:xmpmeta><rdf:RDF></x:xmpmeta>" + PacketEnd;
    TExifData Data;
    Data.Sections(esGeneral).SetStringValue(ttDateTime, "2008:12:31 23:30:00");
    // The EXIF block with only DateTime and the damaged packet share the file.
    const fs::path Damaged = Dir.Write("a.jpg", JPEGWith(ExifSegment(TestExifFile::TiffOf(Data, SmallEndian)) +
                                                        JPEGSegment(0xE1, XMPHeaderText() + Packet)));

    const TRun Run = RunCli({"shift", "+1:00:00", Damaged.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    Data.LoadFromGraphic(Damaged.string());
    // One hour later, 2008:12:31 23:30:00 becomes the first half-hour of the next year.
    EXPECT_EQ(TagText(Data, esGeneral, ttDateTime), "2009:01:01 00:30:00");
    // The packet is searched as raw bytes in the rewritten file, so any rewriting of it would fail
    // this check.
    EXPECT_NE(FileBytes(Damaged).find(Packet), std::string::npos) << "the packet as found";
}

// IPTC date and time created follow the capture time, keeping their zone.
TEST(CliShift, TheIPTCDateAndTimeCreatedFollowTheCaptureTime)
{
    TTempDir Dir;
    TIPTCData IPTC;
    // Date "20080228" and time "235959+0900" match the EXIF original time 2008:02:28 23:59:59, so
    // they count as standing for the capture time.
    IPTC.ApplicationSection().SetStringValue(55, "20080228");
    IPTC.ApplicationSection().SetStringValue(60, "235959+0900");
    TMemoryStream In, Out;
    SetBytes(In, DatedJPEG("", "2008:02:28 23:59:59", "", ""));
    // DoSaveToJPEG copies the JPEG from In to Out with the IPTC data added.
    IPTC.DoSaveToJPEG(In, Out);
    const fs::path File = Dir.Write("a.jpg", BytesOf(Out));
    EXPECT_EQ(RunCli({"shift", "+0:00:01", File.string()}).ExitCode, 0);
    TIPTCData Reloaded;
    Reloaded.LoadFromGraphic(File.string());
    EXPECT_EQ(Reloaded.ApplicationSection().GetStringValue(55), "20080229");
    // One second on rolls both the date and the time, while the "+0900" zone text is kept.
    EXPECT_EQ(Reloaded.ApplicationSection().GetStringValue(60), "000000+0900");
}

// Each existing date prints one line, followed by its XMP mirror; the original shows its
// sub-seconds as ".68". xmp:CreateDate is listed although the file has no digitized EXIF time.
TEST(CliShift, DryRunPrintsOldAndNewTimesAndWritesNothing)
{
    TTempDir Dir;
    const std::string JPEG = DatedJPEG("2008:12:31 23:30:00", "2008:02:28 23:59:59", "", Mirrors);
    const fs::path File = Dir.Write("a.jpg", JPEG);
    const std::string Name = File.string();
    const TRun Run = RunCli({"shift", "--dry-run", "+1:00:00", Name});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    EXPECT_EQ(Run.Lines, (std::vector<std::string>{
                             Name + ": DateTime 2008:12:31 23:30:00 -> 2009:01:01 00:30:00",
                             Name + ": XMP tiff:DateTime 2008-12-31T23:30 -> 2009-01-01T00:30",
                             Name + ": DateTimeOriginal 2008:02:28 23:59:59.68 -> 2008:02:29 00:59:59.68",
                             Name + ": XMP exif:DateTimeOriginal 2008-02-28T23:59:59.68+09:00 -> 2008-02-29T00:59:59.68+09:00",
                             Name + ": XMP xmp:CreateDate 2008-03-01T00:00:00Z -> 2008-03-01T01:00:00Z",
                         }));
    // The file stays byte-identical, and no other file, such as a temporary copy, is left in the
    // folder.
    EXPECT_EQ(FileBytes(File), JPEG);
    EXPECT_EQ(FolderContent(Dir.Path()), std::vector<std::string>{"a.jpg"});
}

// A file without dates is named and left alone, one that fails is named and stays as it was, and
// the others are shifted all the same.
TEST(CliShift, FilesWithoutDatesOrThatFailAreNamedAndTheOthersShifted)
{
    TTempDir Dir;
    const std::string Undated = DatedJPEG("", "", "", "");
    // One day on pushes DateTime past 9999 while the original would still fit; the test expects
    // neither to move, so a file is shifted whole or not at all.
    const std::string Late = DatedJPEG("9999:12:31 12:00:00", "9999:12:30 12:00:00", "", "");
    const fs::path UndatedFile = Dir.Write("undated.jpg", Undated);
    const fs::path LateFile = Dir.Write("late.jpg", Late);
    const fs::path Good = Dir.Write("good.jpg", DatedJPEG("2020:01:01 00:00:00", "", "", ""));
    // A file named .jpg that holds plain text, and a path that is never written.
    const fs::path Text = Dir.Write("text.jpg", "no picture");
    const fs::path Missing = Dir.Path() / "missing.jpg";

    // The first run mixes an undated file with a good one: a notice appears on standard error, but
    // the exit code is 0 and the undated file stays untouched.
    TRun Run = RunCli({"shift", "+1 00:00:00", UndatedFile.string(), Good.string()});
    EXPECT_EQ(Run.ExitCode, 0) << "a file without dates is no failure";
    EXPECT_EQ(Run.Errors, "exifant-cli: " + UndatedFile.string() + ": no date and time to shift\n");
    EXPECT_EQ(FileBytes(UndatedFile), Undated);

    Run = RunCli({"shift", "+1 00:00:00", LateFile.string(), Text.string(), Missing.string(), Good.string()});
    // Any failing file makes the exit code 1, yet the remaining files are still shifted.
    EXPECT_EQ(Run.ExitCode, 1);
    for (const fs::path& File : {LateFile, Text, Missing})
        EXPECT_NE(Run.Errors.find("exifant-cli: " + File.string() + ": "), std::string::npos) << Run.Errors;
    EXPECT_NE(Run.Errors.find("the shifted DateTime lies outside the years 1 to 9999"), std::string::npos) << Run.Errors;
    EXPECT_EQ(FileBytes(LateFile), Late) << "none of its dates moved";
    TExifData Data;
    Data.LoadFromGraphic(Good.string());
    // Each of the two runs added one day, so 2020:01:01 became 2020:01:03.
    EXPECT_EQ(TagText(Data, esGeneral, ttDateTime), "2020:01:03 00:00:00") << "shifted by both runs";
    // The missing file was not created, and no temporary files remain.
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"good.jpg", "late.jpg", "text.jpg", "undated.jpg"}));
}

// Every usage error exits with 2 before any file is changed. A first argument that is a file name
// fails as a shift, and "-x" counts as an option, while "-0:00:01" elsewhere is taken as an
// amount.
TEST(CliShift, BadUsageTouchesNoFile)
{
    TTempDir Dir;
    const std::string JPEG = DatedJPEG("2020:01:01 00:00:00", "", "", "");
    const fs::path File = Dir.Write("a.jpg", JPEG);
    const struct {
        std::vector<std::string> Args;
        std::string Error;
    } Cases[] = {
        {{"shift"}, "missing operand"},
        {{"shift", "+1:00:00"}, "missing operand"},
        {{"shift", "1:00", File.string()}, "invalid shift '1:00'"},
        {{"shift", File.string(), "+1:00:00"}, "invalid shift"},
        {{"shift", "--dry-run=yes", "+1:00:00", File.string()}, "does not take a value"},
        {{"shift", "-x", "+1:00:00", File.string()}, "invalid option -- 'x'"},
    };
    for (const auto& C : Cases) {
        const TRun Run = RunCli(C.Args);
        EXPECT_EQ(Run.ExitCode, 2) << testing::PrintToString(C.Args);
        EXPECT_NE(Run.Errors.find(C.Error), std::string::npos) << Run.Errors;
        EXPECT_EQ(FileBytes(File), JPEG);
    }
}

// Copies of the corpus files shifted back by a day and a bit: exiftool reads every date-time and
// its XMP counterparts moved by that much, and everything else as before.
TEST(CliShiftCorpus, ExiftoolReadsTheDatesMovedAndEverythingElseAsBefore)
{
    // Corpus tests skip rather than fail when the corpus or exiftool is absent.
    if (CorpusFiles().empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    // Only copies of files with a JPEG, TIFF or PSD header take part.
    const TCorpusCopies Copies([](TStream& File) { return HasJPEGHeader(File) || HasTiffHeader(File) || HasPSDHeader(File); });
    const TRun Run = RunCli(Copies.Arguments("shift", {"-1 02:03:04"}));
    // The amount "-1 02:03:04" in seconds: -(86400 + 7200 + 180 + 4) = -93784.
    constexpr int64_t Shift = -(86400 + 2 * 3600 + 3 * 60 + 4);

    // exiftool's date-time form, "2008:05:04 16:47:24" with an optional fraction and zone, moved.
    const auto Moved = [&](const std::string& Text) {
        // ShiftXMPDate also takes exiftool's colon form; a value it rejects becomes a text that no
        // real value equals, so the expectation fails with the original shown.
        const auto Result = ExifantCli::ShiftXMPDate(Text, Shift);
        return Result ? *Result : "unmoved " + Text;
    };
    static const std::set<std::string> Dates = {
        "IFD0:ModifyDate",           "ExifIFD:DateTimeOriginal", "ExifIFD:CreateDate",        "XMP-tiff:DateTime",
        "XMP-exif:DateTimeOriginal", "XMP-exif:DateTimeDigitized", "XMP-xmp:ModifyDate",      "XMP-xmp:CreateDate",
        "XMP-photoshop:DateCreated"};
    // Before reads the untouched copies in InDir and After the shifted ones in OutDir, one JSON
    // object per file name.
    const auto Before = ExiftoolJson("-a -G1", Copies.InDir), After = ExiftoolJson("-a -G1", Copies.OutDir);
    size_t Shifted = 0, DatesMoved = 0, IPTCMoved = 0, Undated = 0, Failed = 0;
    for (const auto& Name : Copies.Names) {
        const std::string OutName = (Copies.OutDir / Name).string();
        const bool HasNoDates = Run.Errors.find(OutName + ": no date and time to shift") != std::string::npos;
        // A file named on standard error, whether undated or failed, must be byte-identical to its
        // untouched copy.
        if (HasNoDates || Run.Errors.find(OutName + ":") != std::string::npos) {
            Undated += HasNoDates;
            Failed += !HasNoDates;
            EXPECT_EQ(FileBytes(Copies.OutDir / Name), FileBytes(Copies.InDir / Name)) << Name;
            continue;
        }
        ++Shifted;
        for (const std::string& Key : Dates) {
            const auto Old = Before.at(Name).find(Key);
            // Values shorter than 19 characters hold no full date and time and are not checked.
            if (Old == Before.at(Name).end() || TextOf(Old->second).size() < 19) continue;
            ASSERT_TRUE(After.at(Name).contains(Key)) << Name << " " << Key;
            EXPECT_EQ(TextOf(After.at(Name).at(Key)), Moved(TextOf(Old->second))) << Name << " " << Key;
            ++DatesMoved;
        }
        // IPTC date and time created that stood for the capture time moved with it.
        const TJsonObject &Old = Before.at(Name), &New = After.at(Name);
        const auto IPTCTime = [](const TJsonObject& Tags) {
            return TextOf(Tags.at("IPTC:DateCreated")) + " " + TextOf(Tags.at("IPTC:TimeCreated"));
        };
        // IPTC dates are checked only where date and time, joined by a blank, match the first 19
        // characters of the original EXIF time, that is, where they stood for the capture time.
        if (Old.contains("IPTC:DateCreated") && Old.contains("IPTC:TimeCreated") && Old.contains("ExifIFD:DateTimeOriginal") &&
            IPTCTime(Old).substr(0, 19) == TextOf(Old.at("ExifIFD:DateTimeOriginal")).substr(0, 19)) {
            EXPECT_EQ(IPTCTime(New), Moved(IPTCTime(Old))) << Name;
            ++IPTCMoved;
        }
    }
    // Tags allowed to change are the shifted dates, the IPTC date and time, the IPTC digests,
    // exiftool's composite tags and whatever saving alone changes.
    const auto MayDiffer = [](const TJsonObject& Before, const TJsonObject& After, const std::string& Key) {
        return Dates.contains(Key) || Key == "IPTC:DateCreated" || Key == "IPTC:TimeCreated" ||
               Key == "File:CurrentIPTCDigest" || Key == "Photoshop:IPTCDigest" || StartsStr("Composite:", Key) || ChangedBySaving(Before, After, Key);
    };
    std::set<std::string> Known;
    // Files with known broken maker notes are collected by name and passed on to the comparison.
    for (const auto& [Name, Reason] : CorpusFilesWithBrokenMakerNotes()) Known.insert(Name);
    // The IPTC digest Photoshop keeps follows the IPTC dates where it was current: no new warning.
    const TComparison Compared = ExpectExiftoolReadsTheSame(Copies.InDir, Copies.OutDir, Copies.Names.size(), "-a -G1", MayDiffer,
                                                            Known, {});
    std::cout << "[ corpus   ] " << Shifted << " of " << Copies.Names.size() << " files shifted (" << Undated
              << " without dates, " << Failed << " failed), " << DatesMoved << " date-times and " << IPTCMoved
              << " IPTC dates read moved; "
              << Compared.TagsCompared << " other tag values compared\n"
              << Run.Errors;
    // Undated files do not count as failures, so only a failed file gives exit code 1.
    EXPECT_EQ(Run.ExitCode, Failed == 0 ? 0 : 1);
    // Every file shifted shows exiftool at least one date moved.
    EXPECT_GT(Shifted, 0u);
    EXPECT_GE(DatesMoved, Shifted);
}
