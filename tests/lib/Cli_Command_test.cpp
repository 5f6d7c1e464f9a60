/*
 * Tests exifant-cli's command line at two levels. ParseArguments is called directly on a sample
 * command to check GNU-style option parsing and the exact EUsage messages, while the built program
 * is run through RunCli to check help, the manual page and exit statuses: 0 for success, 1 when
 * some file failed, 2 for bad usage. A failing file must be named on stderr while the others are
 * still done.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Command.h"
#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestExifFile.h"
#include "lib/TestJPEG.h"

using ExifantCli::EUsage;
using ExifantCli::TArguments;
using ExifantCli::TCommand;

namespace {

// Three options: to takes a value and has the short form t, while dry-run and verbose, with no
// value name, are flags; more than three operands is a usage error.
const TCommand Sample = {
    .Name = "sample",
    .OperandsSynopsis = "FILE...",
    .Summary = "a command for the tests",
    .Description = "Does nothing.",
    .Options = {{"to", 't', "OUT", "where to"}, {"dry-run", 'n', {}, "nothing"}, {"verbose", 'v', {}, "more"}},
    .MaxOperands = 3,
    .Run = {},
};

// The pointers point into Args' own strings, which live until the call returns; the list starts
// with the first argument, with no program name in front.
TArguments Parse(std::vector<std::string> Args)
{
    std::vector<char*> Pointers;
    for (auto& A : Args) Pointers.push_back(A.data());
    return ExifantCli::ParseArguments(Sample, Pointers);
}

}  // namespace

// The cases show the rules: "--to=" sets an empty value, in "-nt" the last letter takes the next
// word, the last repeat wins, "--" ends options, "-" alone is an operand, a value is taken even
// when it looks like an option, and a dash before a digit is an operand, as shift's negative
// offsets need.
TEST(CliArguments, OptionsMayStandAnywhereInTheirGNUForms)
{
    const struct {
        std::vector<std::string> Args;
        std::vector<std::string> Operands;
        std::string To;  // "-" for absent
        bool DryRun;
    } Cases[] = {
        {{"a.jpg", "--to", "out.jpg"}, {"a.jpg"}, "out.jpg", false},
        {{"--to=out.jpg", "a.jpg"}, {"a.jpg"}, "out.jpg", false},
        {{"a.jpg", "--to=", "b.jpg"}, {"a.jpg", "b.jpg"}, "", false},
        {{"-t", "out.jpg", "a.jpg"}, {"a.jpg"}, "out.jpg", false},
        {{"-tout.jpg", "a.jpg"}, {"a.jpg"}, "out.jpg", false},
        {{"-nt", "out.jpg", "a.jpg"}, {"a.jpg"}, "out.jpg", true},
        {{"a.jpg", "--dry-run", "b.jpg"}, {"a.jpg", "b.jpg"}, "-", true},
        {{"--to", "x", "--to", "y", "a.jpg"}, {"a.jpg"}, "y", false},
        {{"--", "--to", "-n"}, {"--to", "-n"}, "-", false},
        {{"-n", "--", "-", "a.jpg"}, {"-", "a.jpg"}, "-", true},
        {{"-", "a.jpg"}, {"-", "a.jpg"}, "-", false},
        {{"--to", "--dry-run", "a.jpg"}, {"a.jpg"}, "--dry-run", false},
        {{"--help"}, {}, "-", false},
        {{"-t", "-h", "a.jpg"}, {"a.jpg"}, "-h", false},
        {{"-1:00:00", "-n", "-2"}, {"-1:00:00", "-2"}, "-", true},
    };
    for (const auto& C : Cases) {
        const TArguments Args = Parse(C.Args);
        const std::string Name = testing::PrintToString(C.Args);
        EXPECT_EQ(Args.Operands, C.Operands) << Name;
        // An absent option maps to "-", as in the table.
        EXPECT_EQ(Args.Has("to") ? Args.Value("to") : "-", C.To) << Name;
        EXPECT_EQ(Args.Has("dry-run"), C.DryRun) << Name;
        EXPECT_FALSE(Args.Has("verbose")) << Name;
    }
}

// An empty Message means no exception is expected: after "--" the second "--" is just an operand.
TEST(CliArguments, BadUsageIsNamed)
{
    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } Cases[] = {
        {{}, "missing operand FILE..."},
        {{"--", "--"}, ""},
        {{"a", "b", "c", "d"}, "unexpected operand 'd'"},
        {{"a.jpg", "--bogus"}, "unrecognized option '--bogus'"},
        {{"a.jpg", "--bogus=1"}, "unrecognized option '--bogus'"},
        {{"a.jpg", "-x"}, "invalid option -- 'x'"},
        {{"a.jpg", "-nx"}, "invalid option -- 'x'"},
        {{"a.jpg", "--to"}, "option '--to' requires a value"},
        {{"a.jpg", "-t"}, "option '--to' requires a value"},
        {{"a.jpg", "--dry-run=yes"}, "option '--dry-run' does not take a value"},
        {{"a.jpg", "--dry"}, "unrecognized option '--dry'"},
    };
    for (const auto& C : Cases) {
        const std::string Name = testing::PrintToString(C.Args);
        try {
            Parse(C.Args);
            // Reached only when parsing did not throw; any exception other than EUsage fails the
            // test.
            EXPECT_EQ(C.Message, "") << Name;
        } catch (const EUsage& E) {
            EXPECT_EQ(E.what(), C.Message) << Name;
        }
    }
}

// Also checks that --help alone ends with status 0, so the missing-operand error seen below
// without arguments does not apply to it.
TEST(CliCommands, EveryCommandHasHelpAndBadUsageEndsWithStatus2)
{
    const TRun Overview = RunCli({"--help"});
    EXPECT_EQ(Overview.ExitCode, 0);
    ASSERT_FALSE(Overview.Lines.empty());
    const std::string Text = [&] {
        std::string T;
        for (const auto& L : Overview.Lines) T += L + "\n";
        return T;
    }();
    // Every command the overview lists.
    std::vector<std::string> Commands;
    // A command is a line indented by exactly two spaces; its first word is taken.
    for (const auto& Line : Overview.Lines)
        if (Line.size() > 2 && Line.starts_with("  ") && Line[2] != ' ') Commands.push_back(Line.substr(2, Line.find(' ', 2) - 2));
    for (const std::string Command : {"inspect", "show", "list", "rewrite", "set", "strip", "shift"})
        EXPECT_NE(std::ranges::find(Commands, Command), Commands.end()) << Command << " is listed";
    for (const std::string& Command : Commands) {
        for (const std::vector<std::string>& Args : {std::vector<std::string>{Command, "--help"}, {Command, "x.jpg", "-h"}}) {
            const TRun Help = RunCli(Args);
            EXPECT_EQ(Help.ExitCode, 0) << Command;
            ASSERT_FALSE(Help.Lines.empty()) << Command;
            // rfind(…, 0) == 0 is a starts-with check: the first help line must start with the
            // command's usage.
            EXPECT_EQ(Help.Lines[0].rfind("usage: exifant-cli " + Command + " ", 0), 0u) << Help.Lines[0];
            EXPECT_EQ(Help.Errors, "") << Command;
        }
        // Bad usage prints nothing on stdout and exactly two lines on stderr: the error and a
        // pointer to the command's help.
        const TRun Bad = RunCli({Command, "--bogus", "x.jpg"});
        EXPECT_EQ(Bad.ExitCode, 2) << Command;
        EXPECT_TRUE(Bad.Lines.empty()) << Command;
        EXPECT_EQ(Bad.Errors, "exifant-cli " + Command + ": unrecognized option '--bogus'\nTry 'exifant-cli " + Command +
                                  " --help'.\n");
    }
    const struct {
        std::vector<std::string> Args;
        std::string FirstError;
    } Cases[] = {
        {{}, "usage: exifant-cli <command> [OPTION]... [FILE]..."},
        {{"frob"}, "exifant-cli: unknown command 'frob'"},
        {{"--frob"}, "exifant-cli: unrecognized option '--frob'"},
        {{"show"}, "exifant-cli show: missing operand FILE..."},
        {{"rewrite", "a.jpg"}, "exifant-cli rewrite: missing --to=OUT"},
        {{"set", "a.jpg"}, "exifant-cli set: nothing to set"},
        {{"strip"}, "exifant-cli strip: missing operand FILE..."},
        {{"shift", "+1:00:00"}, "exifant-cli shift: missing operand ±[D ]HH:MM:SS FILE..."},
        {{"shift", "1 day", "a.jpg"}, "exifant-cli shift: invalid shift '1 day': ±[D ]HH:MM:SS"},
    };
    for (const auto& C : Cases) {
        const TRun Run = RunCli(C.Args);
        EXPECT_EQ(Run.ExitCode, 2) << testing::PrintToString(C.Args);
        EXPECT_EQ(Run.Errors.substr(0, Run.Errors.find('\n')), C.FirstError);
    }
}

TEST(CliCommands, OptionsAfterFileNamesAndTheEndOfOptions)
{
    TTempDir Dir;
    const std::string Picture = JPEGFile("");
    const std::string In = Dir.Write("in.jpg", Picture).string();
    const std::string Odd = Dir.Write("-odd.jpg", Picture).string();
    for (const std::vector<std::string>& Args : {std::vector<std::string>{"rewrite", In, "--to", (Dir.Path() / "a.jpg").string()},
                                                 {"rewrite", "--to=" + (Dir.Path() / "b.jpg").string(), In},
                                                 {"rewrite", In, "-t", (Dir.Path() / "c.jpg").string()}}) {
        EXPECT_EQ(RunCli(Args).ExitCode, 0) << testing::PrintToString(Args);
    }
    // All three places for --to wrote their output, and nothing else appeared in the folder.
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"-odd.jpg", "a.jpg", "b.jpg", "c.jpg", "in.jpg"}));
    // A file whose name starts with "-" after "--" (the working folder is unknown, so by name).
    const TRun Run = RunCli({"show", "--", Odd, In});
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_EQ(Run.Lines.size(), 2u);
}

// A file that cannot be read fails alone: it is named on stderr, the others are still done, and
// the exit status is 1.
TEST(CliCommands, AFileThatFailsIsNamedAndTheExitStatusIs1)
{
    TTempDir Dir;
    Tessel::Exif::TExifData Data;
    Data.SetDateTime(EncodeDateTime(2024, 5, 6, 7, 8, 9, 0));
    const std::string Good = Dir.Write("good.jpg", TestExifFile::JPEGWithExif(Data)).string();
    const std::string Missing = (Dir.Path() / "missing.jpg").string();
    const std::string Text = Dir.Write("text.jpg", "no picture").string();
    // inspect describes any file: only the missing one fails.
    const TRun Inspect = RunCli({"inspect", Missing, Text, Good});
    // inspect accepts the text file, so the errors start with the missing file only.
    EXPECT_EQ(Inspect.ExitCode, 1);
    EXPECT_EQ(Inspect.Errors.rfind("exifant-cli: " + Missing + ": ", 0), 0u) << Inspect.Errors;
    const std::vector<std::vector<std::string>> Cases = {
        {"show"},
        {"list"},
        {"set", "--comment", "x"},
        {"shift", "+1:00:00"},
        {"strip"},  // the last: it takes the dates shift needs
    };
    for (const auto& Command : Cases) {
        std::vector<std::string> Args = Command;
        Args.insert(Args.end(), {Missing, Text, Good});
        const TRun Run = RunCli(Args);
        EXPECT_EQ(Run.ExitCode, 1) << Command[0];
        // Both the missing and the text file are named, each after "exifant-cli: ", while the good
        // file never shows on stderr.
        for (const std::string& File : {Missing, Text})
            EXPECT_NE(Run.Errors.find("exifant-cli: " + File + ": "), std::string::npos) << Command[0] << ": " << Run.Errors;
        EXPECT_EQ(Run.Errors.find(Good), std::string::npos) << Command[0] << ": " << Run.Errors;
    }
    const TRun Run = RunCli({"rewrite", Missing, "--to", (Dir.Path() / "out.jpg").string()});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Errors.find("exifant-cli: " + Missing + ": "), std::string::npos) << Run.Errors;
}

// The manual page holds every command with its options, in roff.
TEST(CliCommands, TheManualPageDescribesEveryCommand)
{
    // Every line starting with "." must be one of the allowed requests, so text lines may not
    // begin with a bare dot.
    const TRun Man = RunCli({"--man"});
    EXPECT_EQ(Man.ExitCode, 0);
    ASSERT_FALSE(Man.Lines.empty());
    EXPECT_EQ(Man.Lines[0], R"(.TH EXIFANT-CLI 1 "" "Exifant" "User Commands")");
    std::string Text;
    for (const auto& L : Man.Lines) {
        Text += L + "\n";
        EXPECT_FALSE(L.starts_with(".") && !L.starts_with(".TH ") && !L.starts_with(".SH ") && !L.starts_with(".SS ") &&
                     !L.starts_with(".TP") && !L.starts_with(".PP") && !L.starts_with(".B ") && !L.starts_with(".I ") &&
                     !L.starts_with(".BR "))
            << "a text line read as a request: " << L;
    }
    // Headings are quoted, and ± and minus signs are written as roff escapes.
    for (const std::string Heading : {".SS \"shift [OPTION]... \\(+-[D ]HH:MM:SS FILE...\"",
                                      ".SS \"set [OPTION]... FILE...\"", ".SH \"EXIT STATUS\""})
        EXPECT_NE(Text.find("\n" + Heading + "\n"), std::string::npos) << Heading;
    EXPECT_NE(Text.find("\n.B \\-n, \\-\\-dry\\-run\n"), std::string::npos) << "options with minus signs";
    EXPECT_NE(Text.find("\n.B \\-o, \\-\\-orientation=N\n"), std::string::npos);
}
