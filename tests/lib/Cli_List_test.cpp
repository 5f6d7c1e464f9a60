/*
 * Runs the exifant-cli list command through RunCli and checks its output lines, exit code and
 * error text. ListLines builds the expected lines in-process from the same bytes, so CLI output
 * can be compared line for line, and Contains picks single rows out of that output. Files that
 * cannot be read are reported on the error stream while the others are still listed, with exit
 * code 1. A call without files gives exit code 2. A corpus test splits each tab-separated row and
 * compares camera make, model, F number, exposure time and focal length with exiftool's JSON
 * output, then prints how many files agree for each row.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ExifList.h"
#include "lib/TestCli.h"
#include "lib/TestExifFile.h"
#include "lib/TestExifOwner.h"
#include "lib/TestFormatSettings.h"
#include "lib/TestLocale.h"

using namespace Tessel::Exif;
using TestExif::TFormatSettingsScope;
using TestLocale::TEnvironmentLocale;

namespace {

// The lines of the list of a file's bytes, with the settings of the locale named by LC_ALL.
std::vector<std::string> ListLines(const std::string& Bytes)
{
    // The scope installs settings from the user locale, which each test sets through
    // TEnvironmentLocale. The expected lines are then formatted the way the CLI formats them under
    // the same environment. The settings end when the function returns.
    const TFormatSettingsScope Settings(TFormatSettings::FromUserLocale());
    TExifData Data;
    TestExif::LoadGraphic(Data, Bytes);
    // ExifListItems gathers the rows and ExifListText joins them with newlines. SetStringsText
    // splits that text back into separate lines, which have the same shape as TRun::Lines.
    return SetStringsText(Exifant::Core::ExifListText(Exifant::Core::ExifListItems(Data), "\n"));
}

bool Contains(const std::vector<std::string>& Lines, const std::string& Line)
{
    // Matches whole lines only, so callers must give the three leading spaces and the tab exactly
    // as a row prints them.
    return std::ranges::find(Lines, Line) != Lines.end();
}

}  // namespace

TEST(CliList, PrintsTheListOfEachFileWithABlankLineBetween)
{
    // C.UTF-8 fixes the decimal point and the 24-hour clock, so the literal rows below are
    // deterministic.
    const TEnvironmentLocale Locale("C.UTF-8");
    TTempDir Dir;
    const std::string Camera = TestExifFile::CameraJPEG();
    // An 8x8 JPEG without Exif, whose listing is only the no-metadata message.
    const std::string Plain = JPEGPicture(8, 8);
    const TRun Run = RunCli({"list", Dir.Write("camera.jpg", Camera).string(), Dir.Write("plain.jpg", Plain).string()});
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_EQ(Run.Errors, "");
    // The expected output is the first file's list, one empty separator line, then the message for
    // the second file. No blank line follows the last file.
    std::vector<std::string> Expected = ListLines(Camera);
    Expected.push_back("");
    Expected.push_back("No Exif metadata found");
    EXPECT_EQ(Run.Lines, Expected);
    // The C locale's numbers and 24-hour clock.
    for (const char* Line : {"   Exposure time\t0.004 seconds", "   F number\t2.8 ",
                             "   Date/time\tSunday, December 14, 2003 at 12:01:44"})
        EXPECT_TRUE(Contains(Run.Lines, Line)) << Line;
}

TEST(CliList, AFileThatCannotBeReadIsNamedAndTheOthersAreListed)
{
    TTempDir Dir;
    const std::string Text = Dir.Write("notes.txt", "hello").string();
    const std::string Missing = (Dir.Path() / "missing.jpg").string();
    const std::string Camera = Dir.Write("camera.jpg", TestExifFile::CameraJPEG()).string();
    // The unreadable text file comes first and the missing file last, so the one good listing sits
    // between two failures.
    const TRun Run = RunCli({"list", Text, Camera, Missing});
    // One failing file is enough to make the exit code 1, even though another file was listed.
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Errors.find("exifant-cli: " + Text + ": Unsupported graphic format\n"), std::string::npos) << Run.Errors;
    // Only the prefix up to the name is fixed for the missing file; the reason after it is not
    // checked.
    EXPECT_NE(Run.Errors.find("exifant-cli: " + Missing + ": "), std::string::npos) << Run.Errors;
    ASSERT_FALSE(Run.Lines.empty());
    // Failed files add no separator: the output starts with the first heading and does not end on
    // a blank line.
    EXPECT_EQ(Run.Lines.front(), "General") << "no blank line before the first list";
    EXPECT_NE(Run.Lines.back(), "");
}

TEST(CliList, NumbersAndDatesFollowTheUsersLocale)
{
    const std::string German = TestLocale::GermanLocale();
    // GermanLocale gives an empty string when no German locale is available, and the test is then
    // skipped rather than failed.
    if (German.empty()) GTEST_SKIP() << "no German locale and no locale sources";
    const TEnvironmentLocale Locale(German);
    TTempDir Dir;
    const TRun Run = RunCli({"list", Dir.Write("camera.jpg", TestExifFile::CameraJPEG()).string()});
    EXPECT_EQ(Run.ExitCode, 0);
    // Decimal commas and German day and month names are expected, while "at", the units and the
    // labels stay English.
    for (const char* Line : {"   Exposure time\t0,004 seconds", "   F number\t2,8 ", "   Focal length\t6,6875 ",
                             "   Date/time\tSonntag, 14. Dezember 2003 at 12:01:44",
                             "   GPS latitude\t48°, 8 minutes and 23,4 seconds north"})
        EXPECT_TRUE(Contains(Run.Lines, Line)) << Line;
}

TEST(CliList, HelpDescribesTheCommand)
{
    const TRun Run = RunCli({"list", "--help"});
    EXPECT_EQ(Run.ExitCode, 0);
    ASSERT_FALSE(Run.Lines.empty());
    EXPECT_EQ(Run.Lines[0], "usage: exifant-cli list [OPTION]... FILE...");
    // With no file argument the command is a usage error, exit code 2, which differs from a run in
    // which files fail (exit code 1).
    EXPECT_EQ(RunCli({"list"}).ExitCode, 2);
}

// ---------------------------------------------------------------------------------------------
// The sample camera files against exiftool

TEST(CliListCorpus, CameraRowsAgreeWithExiftool)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    const TEnvironmentLocale Locale("C.UTF-8");
    // -n asks for raw numbers instead of formatted text, -j for JSON, and each -q silences one
    // more level of messages. Stderr is discarded below so that warnings never reach the JSON
    // reader.
    std::string Command = "exiftool -n -j -q -q -EXIF:Make -EXIF:Model -EXIF:FNumber -EXIF:ExposureTime -EXIF:FocalLength";
    for (const auto& F : Files) Command += " " + ShellQuote(F);
    const std::string Output = CommandOutput(Command + " 2>/dev/null");
    const TJson Document = TJsonReader(Output).ReadDocument();
    std::map<std::string, TJson> Theirs;
    // Keyed by SourceFile, which holds each path as it was passed on the command line. The same
    // string is used later to look each file up.
    for (const TJson& T : Document.Array()) Theirs[T["SourceFile"].String()] = T;

    // Our row, the unit it ends with, exiftool's tag; numbers are compared as exiftool rounds them.
    const struct {
        const char* Row;
        const char* Unit;
        const char* Tag;
    } Rows[] = {
        {"Camera make", nullptr, "Make"},
        {"Camera model", nullptr, "Model"},
        {"F number", " ", "FNumber"},
        {"Exposure time", " seconds", "ExposureTime"},
        {"Focal length", " ", "FocalLength"},
    };
    std::map<std::string, int> Present, Agreeing;
    for (const std::string& File : Files) {
        const TRun Run = RunCli({"list", File});
        std::map<std::string, std::string> Ours;
        for (const std::string& Line : Run.Lines) {
            const size_t Tab = Line.find('\t');
            // A row is three spaces, the label, a tab and the value. substr(3, Tab - 3) drops the
            // indent, so "   F number\t2.8 " maps "F number" to "2.8 ". Lines without a tab, such
            // as headings, are skipped.
            if (Tab != std::string::npos) Ours.emplace(Line.substr(3, Tab - 3), Line.substr(Tab + 1));
        }
        const auto It = Theirs.find(File);
        for (const auto& Row : Rows) {
            const bool TheyHave = It != Theirs.end() && It->second.Has(Row.Tag);
            const bool WeHave = Ours.contains(Row.Row);
            // A tag exiftool does not report must be absent from our list too. Such files do not
            // count towards Present.
            if (!TheyHave) {
                EXPECT_FALSE(WeHave) << File << " " << Row.Row << ": " << Ours[Row.Row];
                continue;
            }
            ++Present[Row.Row];
            const TJson& Value = It->second[Row.Tag];
            bool Agrees = false;
            // Text rows have no unit (Unit is null). They are compared after trailing blanks are
            // trimmed.
            if (WeHave && !Row.Unit) {
                // exiftool drops the blanks cameras pad their texts with.
                Agrees = TrimRight(Ours[Row.Row]) == TextOf(Value);
            } else if (WeHave && EndsStr(Row.Unit, Ours[Row.Row])) {
                // Strips the unit. For example, "0.004 seconds" minus " seconds" leaves "0.004",
                // which is parsed with English settings to match the C.UTF-8 output.
                const std::string Number = Ours[Row.Row].substr(0, Ours[Row.Row].size() - std::strlen(Row.Unit));
                double Parsed;
                // The tolerance is relative, 1e-9 of exiftool's value, and becomes an absolute
                // 1e-9 for values below 1.
                Agrees = TryStrToFloat(Number, Parsed, TFormatSettings::English()) &&
                         std::abs(Parsed - NumberOf(Value)) <= 1e-9 * std::max(1.0, std::abs(NumberOf(Value)));
            }
            // The bool adds 0 or 1, so Agreeing counts matches while Present counts the files that
            // have the tag.
            Agreeing[Row.Row] += Agrees;
            EXPECT_TRUE(Agrees) << File << " " << Row.Row << ": ours " << (WeHave ? Ours[Row.Row] : "(none)")
                                << ", exiftool " << TextOf(Value);
        }
    }
    // The summary goes to stdout whether or not every row agreed, and records how many files each
    // row was checked on.
    for (const auto& Row : Rows)
        std::printf("%-14s %d of %d files with the value agree with exiftool -n\n", Row.Row, Agreeing[Row.Row],
                    Present[Row.Row]);
}
