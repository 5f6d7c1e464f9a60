// The saving commands under failing file calls, concurrent runs and hostile arguments: a file is
// its old self or its new self, and the exit status and message tell which.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <thread>

#include "Command.h"
#include "Rename.h"
#include "Rewrite.h"
#include "Set.h"
#include "Tessel.Exif.IPTC.h"
#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestFileFaults.h"
#include "lib/TestJPEG.h"
#include "rtl/FileUtils.h"

using namespace Tessel::Exif;

namespace {

// Outcome of one in-process run: the exit status RunProgram returns and everything written to
// stderr while it ran.
struct TInProcessRun {
    int ExitCode;
    std::string Errors;
};

// Runs exifant-cli inside the test process, where the file calls can be made to fail.
TInProcessRun RunHere(std::vector<std::string> Args)
{
    // Only these three commands are given to RunProgram, so the args' first word must be set,
    // rename or rewrite.
    const ExifantCli::TCommand Commands[] = {ExifantCli::SetCommand(), ExifantCli::RenameCommand(),
                                             ExifantCli::RewriteCommand()};
    // The program name goes in front so that the options start at index 1, as they would in the
    // argv of a real main.
    Args.insert(Args.begin(), "exifant-cli");
    std::vector<char*> Argv;
    // The pointers point into the strings of Args, which is a by-value parameter, so they stay
    // valid until RunHere returns.
    for (std::string& A : Args) Argv.push_back(A.data());
    // Capturing starts before the run and GetCapturedStderr ends it, so the messages of this run
    // alone land in Errors.
    testing::internal::CaptureStderr();
    const int ExitCode = ExifantCli::RunProgram(Commands, static_cast<int>(Argv.size()), Argv.data());
    return {ExitCode, testing::internal::GetCapturedStderr()};
}

// A JPEG with EXIF, XMP and IPTC data.
std::string PhotoWithMetadata()
{
    // The folder and its file go away on return; only the bytes are kept.
    TTempDir Dir;
    TExifData Exif;
    Exif.SetImageDescription("old description");
    Exif.SetDateTime(EncodeDateTime(2020, 1, 2, 3, 4, 5, 0));
    Exif.XMPPacket().UpdateProperty(xsDublinCore, "title", "a title");
    TMemoryStream Tiff;
    Exif.SaveToStream(Tiff);
    const fs::path File = Dir.Write("a.jpg", JPEGWith(ExifSegment(BytesOf(Tiff))));
    // XMP and then IPTC are written into the file on disk, so the JPEG with its EXIF segment must
    // exist first.
    Exif.XMPPacket().SaveToGraphic(File.string());
    TIPTCData IPTC;
    const std::vector<std::string> Keywords = {"one", "two"};
    IPTC.SetKeywords(Keywords);
    IPTC.SaveToGraphic(File.string());
    return FileBytes(File);
}

}  // namespace

// Each file call of one set failing in turn, with a single name and with hard links: the file is
// the old one (exit 1, the system's reason named) or exactly what the undisturbed run writes
// (exit 0), or the next read completes it from the copy the message names; nothing else is left.
TEST(CliSaveFaults, EachFailingFileCallLeavesTheOldFileOrTheNewOne)
{
    const TFileLockWait ShortWait(std::chrono::milliseconds(100));
    const std::string Old = PhotoWithMetadata();
    TTempDir Reference;
    const fs::path Expected = Reference.Write("a.jpg", Old);
    const std::vector<std::string> Edit = {"set", "--description", "new description", "--keywords", "three"};
    auto WithFile = [&](const fs::path& File) {
        auto Args = Edit;
        Args.push_back(File.string());
        return Args;
    };
    // The undisturbed run on a separate copy gives New, the only result besides Old that a faulted
    // run may leave.
    ASSERT_EQ(RunHere(WithFile(Expected)).ExitCode, 0);
    const std::string New = FileBytes(Expected);
    ASSERT_NE(New, Old);
    for (const bool HardLinked : {false, true}) {
        for (const int Err : {EIO, ENOSPC, EINTR}) {
            // N has no upper bound: the loop ends when a run makes fewer than N calls. If the save
            // makes 7 calls, N = 1 to 7 each make one of them fail, and N = 8 sees Calls = 7 and
            // stops.
            for (int64_t N = 1;; ++N) {
                SCOPED_TRACE("call " + std::to_string(N) + ", " + SysErrorMessage(Err) + (HardLinked ? ", hard-linked" : ""));
                TTempDir Dir;
                const fs::path File = Dir.Write("a.jpg", Old);
                if (HardLinked) fs::create_hard_link(File, Dir.Path() / "b.jpg");
                TInProcessRun Run;
                int64_t Calls;
                {
                    // The fault lives only for this block, so Calls is read while it exists, and
                    // the bytes below are read after it has ended.
                    const TFileFault Fault(N, Err);
                    Run = RunHere(WithFile(File));
                    Calls = Fault.Calls();
                }
                const std::string Now = FileBytes(File);
                // A copy named in the message starts with this prefix; the test uses it to tell a
                // half-done overwrite from a refused save.
                const auto Copy = Run.Errors.find(".a.jpg.exifant-ready-");
                if (Run.ExitCode == 0) {
                    EXPECT_EQ(Now, New);
                    EXPECT_EQ(Run.Errors, "");
                } else {
                    EXPECT_EQ(Run.ExitCode, 1);
                    EXPECT_NE(Run.Errors.find(SysErrorMessage(Err)), std::string::npos) << Run.Errors;
                    // No copy was named, so the failed run must have left the old bytes.
                    if (Copy == std::string::npos) {
                        EXPECT_EQ(Now, Old) << Run.Errors;
                    } else {
                        // The read above completed the overwrite from the copy named.
                        EXPECT_TRUE(HardLinked) << Run.Errors;
                        EXPECT_EQ(Now, New);
                    }
                }
                // Both names must still show the same bytes, so the save kept the hard link
                // instead of replacing one name with a new file.
                if (HardLinked) {
                    EXPECT_EQ(FileBytes(Dir.Path() / "b.jpg"), Now);
                }
                // No temporary or ready copy may stay in the folder, whether the run succeeded or
                // failed.
                EXPECT_EQ(FolderContent(Dir.Path()).size(), HardLinked ? 2u : 1u) << Run.Errors;
                if (Calls < N) break;  // no call failed: every one has had its turn
            }
        }
    }
}

TEST(CliSaveFaults, AFileLockedByAnotherSaveIsNamedAndLeftAsItWas)
{
    const TFileLockWait ShortWait(std::chrono::milliseconds(100));
    TTempDir Dir;
    const fs::path File = Dir.Write("a.jpg", PhotoWithMetadata());
    const std::string Old = FileBytes(File);
    // The handle is held across the run and released only after it, so the run meets the lock and
    // must give up after the short wait.
    auto Lock = rtl::OpenForSaving(File.string());
    const TInProcessRun Run = RunHere({"set", "--comment", "x", File.string()});
    Lock.reset();
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Errors.find("locked by another program"), std::string::npos) << Run.Errors;
    EXPECT_EQ(FileBytes(File), Old);
}

// Two runs with different fields on the same files at once: every file keeps both edits.
TEST(CliSaveFaults, ConcurrentRunsKeepEachOthersEdits)
{
    TTempDir Dir;
    const std::string Photo = PhotoWithMetadata();
    std::string Files;
    // Twenty copies of one photo, each path quoted for the shell and led by a space.
    for (int I = 0; I < 20; ++I) Files += " " + ShellQuote(Dir.Write("p" + std::to_string(I) + ".jpg", Photo).string());
    const std::string Cli = ShellQuote(TESSEL_CLI_PATH);
    int ExitCode = -1;
    // The first run goes to the background. r keeps the second run's status, and wait $! gives the
    // first run's status. The subshell exits 0 only if both runs did.
    CommandOutput("(" + Cli + " set --description A" + Files + " & " + Cli + " set --comment B" + Files +
                      "; r=$?; wait $! && exit $r)",
                  &ExitCode);
    EXPECT_EQ(ExitCode, 0);
    for (const std::string& Name : FolderContent(Dir.Path())) {
        TExifData Data;
        Data.LoadFromGraphic((Dir.Path() / Name).string());
        EXPECT_EQ(Data.ImageDescription(), "A") << Name;
        EXPECT_EQ(Data.Comments(), "B") << Name;
    }
}

TEST(CliSaveFaults, TextsThatAreNoUTF8AreBadUsage)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("a.jpg", PhotoWithMetadata());
    const std::string Old = FileBytes(File);
    // Each value holds a byte that cannot stand in valid UTF-8. The file is compared once after
    // all four runs, so none of them may write it.
    for (const std::vector<std::string>& Option :
         {std::vector<std::string>{"--description", "caf\xE9"}, {"--comment", "\xC3"}, {"--keywords", "a,\xFF"},
          {"--iptc", "City=K\xF6ln"}}) {
        const TRun Run = RunCli({"set", Option[0], Option[1], File.string()});
        EXPECT_EQ(Run.ExitCode, 2) << Option[0];
        EXPECT_NE(Run.Errors.find("not UTF-8"), std::string::npos) << Run.Errors;
    }
    EXPECT_EQ(FileBytes(File), Old);
}

TEST(CliSaveFaults, APatternThatGivesAHiddenOrEmptyNameRenamesNothing)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("a.jpg", PhotoWithMetadata());
    // Going by the test's name, each of these patterns gives a hidden or an empty name. Each must
    // fail with exit 1 and leave a.jpg alone in the folder.
    for (const std::string Pattern : {".", "..", "\".\"yyyy", "\"\""}) {
        const TRun Run = RunCli({"rename", "--pattern", Pattern, File.string()});
        EXPECT_EQ(Run.ExitCode, 1) << Pattern;
        EXPECT_EQ(FolderContent(Dir.Path()), std::vector<std::string>{"a.jpg"}) << Pattern;
    }
}

TEST(CliRewriteTo, StreamsAreWrittenAndOtherSpecialFilesRefused)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("a.jpg", PhotoWithMetadata());
    const fs::path Expected = Dir.Path() / "expected.jpg";
    // The rewrite into a regular file is the reference that the pipe and FIFO outputs must match
    // byte for byte.
    ASSERT_EQ(RunCli({"rewrite", File.string(), "--to", Expected.string()}).ExitCode, 0);
    const std::string Cli = ShellQuote(TESSEL_CLI_PATH);

    int ExitCode = -1;
    // "-" sends the output to stdout; cat makes stdout a pipe, so the output cannot be a file it
    // is able to seek in.
    EXPECT_EQ(CommandOutput(Cli + " rewrite " + ShellQuote(File.string()) + " --to - | cat", &ExitCode), FileBytes(Expected));
    EXPECT_EQ(ExitCode, 0);

    const fs::path Fifo = Dir.Path() / "fifo";
    // cat reads the FIFO in the background. With no operands, wait returns 0, so ExitCode is
    // nonzero only if the rewrite itself failed.
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    EXPECT_EQ(CommandOutput("cat " + ShellQuote(Fifo.string()) + " & " + Cli + " rewrite " + ShellQuote(File.string()) +
                                " --to " + ShellQuote(Fifo.string()) + " && wait",
                            &ExitCode),
              FileBytes(Expected));
    EXPECT_EQ(ExitCode, 0);
    // The FIFO must still be a FIFO afterwards, not replaced by a regular file.
    EXPECT_TRUE(fs::is_fifo(Fifo));

    // A link is followed to its file; one that leads nowhere and a folder are refused.
    const fs::path Target = Dir.Write("target.jpg", "old");
    const fs::path Link = Dir.Path() / "link.jpg";
    // The rewrite must write through the link: the link stays a link, and the target gets the new
    // bytes.
    fs::create_symlink(Target, Link);
    EXPECT_EQ(RunCli({"rewrite", File.string(), "--to", Link.string()}).ExitCode, 0);
    EXPECT_TRUE(fs::is_symlink(Link));
    EXPECT_EQ(FileBytes(Target), FileBytes(Expected));
    const fs::path Dangling = Dir.Path() / "dangling.jpg";
    fs::create_symlink(Dir.Path() / "nowhere.jpg", Dangling);
    const fs::path Folder = Dir.Path() / "folder";
    fs::create_directory(Folder);
    const auto Before = FolderContent(Dir.Path());
    // Folder / "" is the folder's path with a trailing separator. Each of the three is refused
    // with exit 1.
    for (const fs::path& Out : {Dangling, Folder, Folder / ""}) {
        const TRun Run = RunCli({"rewrite", File.string(), "--to", Out.string()});
        EXPECT_EQ(Run.ExitCode, 1) << Out;
    }
    EXPECT_TRUE(fs::is_symlink(Dangling));
    EXPECT_TRUE(fs::is_empty(Folder));
    // No file was created anywhere in the folder by the refused rewrites.
    EXPECT_EQ(FolderContent(Dir.Path()), Before);
}
