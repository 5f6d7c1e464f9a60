/*
 * Runs exifant-cli rename on JPEGs made with chosen DateTimeOriginal and DateTime values, and
 * checks the new names, the "old → new" lines, the error text and the exit codes. Photo builds the
 * files, May1 and Jan2 are the two times used, and RenameMessage forms the error expected when a
 * rename is refused with a system error code. By default the capture time is put in front of the
 * old name. A pattern replaces the name, with '@' bringing in the old stem and the extension kept.
 * A taken name, a missing time or a name leading into folders fails only that file, overwrites
 * nothing and makes the exit code 1.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "lib/TestCli.h"
#include "lib/TestExifFile.h"
#include "lib/TestLocale.h"

using namespace Tessel::Exif;
using TestLocale::TEnvironmentLocale;

namespace {

// A JPEG taken at Original, last changed at Changed; either may be missing.
std::string Photo(TDateTimeTagValue Original, TDateTimeTagValue Changed)
{
    TExifData Data;
    Data.SetCameraMake("Canon");
    Data.SetDateTimeOriginal(Original);
    Data.SetDateTime(Changed);
    return TestExifFile::JPEGWithExif(Data);
}

const TDateTime May1 = EncodeDateTime(2019, 5, 1, 13, 45, 10, 0);
const TDateTime Jan2 = EncodeDateTime(2020, 1, 2, 3, 4, 5, 0);
const TDateTimeTagValue Missing;

std::string RenameMessage(const fs::path& Old, int Code)
{
    // The message text is German while the rest of the output is English. It ends with the numeric
    // errno, such as EEXIST.
    return "exifant-cli: " + Old.string() + ": Umbenennen von " + Old.string() + " scheiterte mit Fehler: " +
           std::to_string(Code) + "\n";
}

}  // namespace

TEST(CliRename, NamesEachFileAfterItsCaptureTime)
{
    const TEnvironmentLocale Locale("C.UTF-8");
    TTempDir Dir;
    // Taken is named after DateTimeOriginal. Changed has only DateTime, which is used instead.
    const std::string Taken = Photo(May1, Jan2);
    const std::string Changed = Photo(Missing, Jan2);
    const fs::path A = Dir.Write("IMG_1234.JPG", Taken), B = Dir.Write("photo.final.jpg", Changed);
    const TRun Run = RunCli({"rename", A.string(), B.string()});
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_EQ(Run.Errors, "");
    // The default name is yyyymmdd_hhnnss, an underscore, then the whole old name. For example,
    // 2019-05-01 13:45:10 gives "20190501_134510_IMG_1234.JPG".
    const fs::path NewA = Dir.Path() / "20190501_134510_IMG_1234.JPG";
    const fs::path NewB = Dir.Path() / "20200102_030405_photo.final.jpg";
    EXPECT_EQ(Run.Lines, (std::vector<std::string>{A.string() + " → " + NewA.string(), B.string() + " → " + NewB.string()}));
    // Only the two new names remain, so the files were moved, not copied.
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{NewA.filename(), NewB.filename()}));
    EXPECT_EQ(FileBytes(NewA), Taken) << "renaming leaves the content alone";

    // Literal text; the name itself is never read as a pattern.
    const TRun Again = RunCli({"rename", "--pattern", "yyyy\"_Urlaub_\"@", NewA.string()});
    EXPECT_EQ(Again.ExitCode, 0) << Again.Errors;
    // '@' inserts the current stem unchanged and the extension ".JPG" is appended once.
    EXPECT_TRUE(fs::exists(Dir.Path() / "2019_Urlaub_20190501_134510_IMG_1234.JPG"));
}

TEST(CliRename, ACollisionKeepsBothFilesAndFails)
{
    const TEnvironmentLocale Locale("C.UTF-8");
    TTempDir Dir;
    const std::string First = Photo(May1, Missing), Second = Photo(May1, Jan2);
    const fs::path A = Dir.Write("a.jpg", First), B = Dir.Write("b.jpg", Second);
    // A file that already has the name one of them would get.
    const fs::path Other = Dir.Write("2019-05-01 13.45.10.jpg", "other");
    const fs::path C = Dir.Write("c.JPG", First);
    // C keeps its upper-case ".JPG", so its name differs from Other's ".jpg" and is free. A and B
    // both want Other's name.
    const TRun Run = RunCli({"rename", "-p", "yyyy-mm-dd hh.nn.ss", C.string(), A.string(), B.string()});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Lines, (std::vector<std::string>{C.string() + " → " + (Dir.Path() / "2019-05-01 13.45.10.JPG").string()}));
    // Each refused file gets its own line, in argument order, and no existing file is overwritten.
    EXPECT_EQ(Run.Errors, RenameMessage(A, EEXIST) + RenameMessage(B, EEXIST));
    EXPECT_EQ(FileBytes(A), First);
    EXPECT_EQ(FileBytes(B), Second);
    EXPECT_EQ(FileBytes(Other), "other");
}

TEST(CliRename, ADryRunRenamesNothingAndReportsWhatTheRunWould)
{
    const TEnvironmentLocale Locale("C.UTF-8");
    TTempDir Dir;
    // The first rename sets free the name the second takes; the third finds it taken by then.
    const fs::path X = Dir.Write("2019.jpg", Photo(Jan2, Missing));
    const fs::path A = Dir.Write("a.jpg", Photo(May1, Missing)), B = Dir.Write("b.jpg", Photo(May1, Missing));
    const fs::path Y = Dir.Write("y", Photo(Missing, Jan2));
    const std::vector<std::string> Before = FolderContent(Dir.Path());
    // With the pattern "yyyy", X (Jan2) wants "2020.jpg" and A and B (May1) want "2019.jpg". Y has
    // no extension and wants "2020".
    const std::vector<std::string> Args = {"--pattern=yyyy", X.string(), A.string(), B.string(), Y.string()};
    std::vector<std::string> DryArgs = {"rename", "--dry-run"};
    DryArgs.insert(DryArgs.end(), Args.begin(), Args.end());
    const TRun Run = RunCli(DryArgs);
    EXPECT_EQ(Run.ExitCode, 1);
    // X moves first and frees "2019.jpg", which A then takes. B finds the name taken, and Y gets
    // "2020" with nothing appended.
    EXPECT_EQ(Run.Lines, (std::vector<std::string>{X.string() + " → " + (Dir.Path() / "2020.jpg").string(),
                                                    A.string() + " → " + X.string(),
                                                    Y.string() + " → " + (Dir.Path() / "2020").string()}));
    EXPECT_EQ(Run.Errors, RenameMessage(B, EEXIST));
    // The dry run predicts the names as the run would free and take them, yet leaves the folder as
    // it was.
    EXPECT_EQ(FolderContent(Dir.Path()), Before);

    // The same run for real.
    std::vector<std::string> RealArgs = {"rename"};
    RealArgs.insert(RealArgs.end(), Args.begin(), Args.end());
    const TRun Real = RunCli(RealArgs);
    // The real run must print exactly what the dry run predicted.
    EXPECT_EQ(Real.Lines, Run.Lines);
    EXPECT_EQ(Real.Errors, Run.Errors);
    // a.jpg has become 2019.jpg and b.jpg stays where it was.
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"2019.jpg", "2020", "2020.jpg", "b.jpg"}));
}

TEST(CliRename, AFileWithoutCaptureTimeOrMetadataIsNamedAndKeepsItsName)
{
    TTempDir Dir;
    const fs::path Undated = Dir.Write("undated.jpg", Photo(Missing, Missing));
    const fs::path Plain = Dir.Write("plain.jpg", JPEGPicture(8, 8));
    const fs::path Text = Dir.Write("notes.txt", "hello");
    const fs::path Dated = Dir.Write("dated.jpg", Photo(May1, Missing));
    const fs::path Gone = Dir.Path() / "missing.jpg";
    const TRun Run = RunCli({"rename", Undated.string(), Plain.string(), Text.string(), Gone.string(), Dated.string()});
    // Four failures and one rename: the run carries on past each failed file.
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Lines, (std::vector<std::string>{Dated.string() + " → " + (Dir.Path() / "20190501_134510_dated.jpg").string()}));
    const std::string NoTime = ": no capture time (neither DateTimeOriginal nor DateTime); not renamed\n";
    // Both undated JPEGs get the no-time message. For the missing file only the prefix is fixed.
    for (const std::string& Expected : {"exifant-cli: " + Undated.string() + NoTime, "exifant-cli: " + Plain.string() + NoTime,
                                        "exifant-cli: " + Text.string() + ": Unsupported graphic format\n",
                                        "exifant-cli: " + Gone.string() + ": "})
        EXPECT_NE(Run.Errors.find(Expected), std::string::npos) << Expected << " in " << Run.Errors;
    // Failed files keep their names.
    EXPECT_TRUE(fs::exists(Undated));
    EXPECT_TRUE(fs::exists(Plain));
    EXPECT_TRUE(fs::exists(Text));
}

TEST(CliRename, APatternThatMakesNoFileNameIsRefused)
{
    const TEnvironmentLocale Locale("C.UTF-8");
    TTempDir Dir;
    const fs::path A = Dir.Write("a.jpg", Photo(May1, Missing));
    fs::create_directories(Dir.Path() / "05" / "01");
    // The C locale's date separator is "/": the name would lead into the folders.
    const TRun Run = RunCli({"rename", "--pattern", "mm/dd/yyyy", A.string()});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Errors, "exifant-cli: " + A.string() + ": 05/01/2019.jpg ist kein gültiger Dateiname!\n");
    EXPECT_TRUE(fs::exists(A));
    // The folders exist, so the path could resolve, yet the name is refused and nothing is moved
    // into them.
    EXPECT_TRUE(fs::is_empty(Dir.Path() / "05" / "01"));
}

TEST(CliRename, HelpDescribesTheCommand)
{
    const TRun Run = RunCli({"rename", "--help"});
    EXPECT_EQ(Run.ExitCode, 0);
    ASSERT_FALSE(Run.Lines.empty());
    EXPECT_EQ(Run.Lines[0], "usage: exifant-cli rename [OPTION]... FILE...");
    // A call with no file, or with --pattern but no value, is a usage error, exit code 2.
    EXPECT_EQ(RunCli({"rename"}).ExitCode, 2);
    EXPECT_EQ(RunCli({"rename", "--pattern"}).ExitCode, 2);
}
