// Saves of files with hard links killed at every step, and what the next open or `recover` makes
// of the copies they leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/TestCli.h"
#include "rtl/FileCalls.h"
#include "rtl/FileUtils.h"

using namespace rtl;

namespace {

constexpr int KilledStatus = 77;

// Content of Size bytes that differs from any other Seed's at every 4 KB block.
std::string Content(size_t Size, char Seed)
{
    std::string Result(Size, Seed);
    for (size_t I = 0; I < Size; I += 4096) Result[I] = static_cast<char>(Seed + I / 4096);
    return Result;
}

// Replaces Target with Content in a child process that dies before its Nth file call, as a kill
// there would leave it: true when the child was killed, false when it completed the save.
bool SaveKilledAtCall(const fs::path& Target, const std::string& NewContent, int64_t N)
{
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        int64_t Calls = 0;
        SetFileCallFault([&](TFileCall) {
            if (++Calls == N) ::_exit(KilledStatus);
            return 0;
        });
        try {
            TReplacementFile File(Target.string());
            File.Stream().WriteBuffer(NewContent.data(), static_cast<int64_t>(NewContent.size()));
            File.Commit();
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    EXPECT_TRUE(WIFEXITED(Status) && (WEXITSTATUS(Status) == 0 || WEXITSTATUS(Status) == KilledStatus)) << Status;
    return WIFEXITED(Status) && WEXITSTATUS(Status) == KilledStatus;
}

std::string ReadyCopyOf(const fs::path& Target)
{
    char Hex[32];
    struct stat St {};
    ::stat(Target.c_str(), &St);
    std::snprintf(Hex, sizeof Hex, "%llx", static_cast<unsigned long long>(St.st_ino));
    return "." + Target.filename().string() + ".exifant-ready-" + Hex;
}

struct TRecovery {
    const char* Name;
    std::function<void(const fs::path& Target)> Run;
};

const TRecovery Recoveries[] = {
    {"load", [](const fs::path& Target) { (void)ReadAllBytes(Target.string()); }},
    {"save", [](const fs::path& Target) { (void)OpenForSaving(Target.string()); }},
    {"recover", [](const fs::path& Target) { (void)RecoverLeftovers(Target.parent_path().string()); }},
};

}  // namespace

// A kill before each file call of a save of a hard-linked file, then the next open or `recover`:
// both names hold the old content or the new one, and nothing else is left in the folder.
TEST(SaveRecovery, AKillAtEachStepOfAnOverwriteInPlaceIsCompletedOrLeavesTheOldFile)
{
    // More than one write of the copy over the file (1 MB each), growing and shrinking it.
    const struct {
        size_t OldSize, NewSize;
    } Sizes[] = {{1500000, 2500000}, {2500000, 1500000}};
    for (const auto& Size : Sizes) {
        const std::string Old = Content(Size.OldSize, 'a'), New = Content(Size.NewSize, 'b');
        for (const TRecovery& Recovery : Recoveries) {
            int HalfWritten = 0;
            for (int64_t N = 1;; ++N) {
                SCOPED_TRACE(std::string(Recovery.Name) + ", killed before call " + std::to_string(N) + ", " +
                             std::to_string(Size.OldSize) + " -> " + std::to_string(Size.NewSize));
                TTempDir Dir;
                const fs::path Target = Dir.Write("photo.jpg", Old);
                fs::create_hard_link(Target, Dir.Path() / "album.jpg");
                const bool Killed = SaveKilledAtCall(Target, New, N);
                std::string Raw;
                {
                    std::ifstream In(Target, std::ios::binary);
                    Raw.assign(std::istreambuf_iterator<char>(In), {});
                }
                if (Raw != Old && Raw != New) ++HalfWritten;
                Recovery.Run(Target);
                const std::string Now = FileBytes(Target);
                EXPECT_TRUE(Now == Old || Now == New);
                // A kill after the copy had its name completes the save.
                if (Raw != Old) {
                    EXPECT_EQ(Now, New);
                }
                EXPECT_EQ(FileBytes(Dir.Path() / "album.jpg"), Now);
                EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"album.jpg", "photo.jpg"}));
                if (!Killed) break;
            }
            EXPECT_GT(HalfWritten, 0) << "no kill came in the middle of the overwrite";
        }
    }
}

// Copies that the next open and `recover` must not apply or remove, beside a file whose old
// content must stay.
TEST(SaveRecovery, CopiesOfLiveWritersOtherFilesAndOtherNamesAreLeftAlone)
{
    const std::string Old = "the old content", New = "the new content, which is longer";
    struct TCase {
        const char* Name;
        // Makes the copy beside Target; returns the names it added to the folder.
        std::function<std::vector<std::string>(const fs::path& Target)> Make;
        TLeftoverAction Action;  // what RecoverLeftovers reports; laFailed for nothing
    };
    int Held = -1;  // the lock of a live writer
    const auto Write = [&](const fs::path& Name) {
        std::ofstream(Name, std::ios::binary) << New;
        return Name.filename().string();
    };
    // A copy its writer is making.
    const auto WriteHeld = [&](const fs::path& Name) {
        Write(Name);
        Held = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::flock(Held, LOCK_EX), 0);
        return std::vector<std::string>{Name.filename().string()};
    };
    const TCase Cases[] = {
        {"ready copy of a live writer",
         [&](const fs::path& Target) { return WriteHeld(Target.parent_path() / ReadyCopyOf(Target)); },
         TLeftoverAction::laBusy},
        {"ready copy of another inode",
         [&](const fs::path& Target) {
             struct stat St {};
             ::stat(Target.c_str(), &St);
             char Name[64];
             std::snprintf(Name, sizeof Name, ".photo.jpg.exifant-ready-%llx", static_cast<unsigned long long>(St.st_ino + 1));
             return std::vector<std::string>{Write(Target.parent_path() / Name)};
         },
         TLeftoverAction::laKept},
        {"symbolic link named as the ready copy",
         [&](const fs::path& Target) {
             const std::string Other = Write(Target.parent_path() / "other.jpg");
             fs::create_symlink(Target.parent_path() / Other, Target.parent_path() / ReadyCopyOf(Target));
             return std::vector<std::string>{Other, ReadyCopyOf(Target)};
         },
         TLeftoverAction::laKept},
        {"folder named as a copy",
         [&](const fs::path& Target) {
             fs::create_directory(Target.parent_path() / ".photo.jpg.exifant-Ab3dE9");
             return std::vector<std::string>{".photo.jpg.exifant-Ab3dE9"};
         },
         TLeftoverAction::laKept},
        {"copy in the making of a live writer",
         [&](const fs::path& Target) { return WriteHeld(Target.parent_path() / ".photo.jpg.exifant-Ab3dE9"); },
         TLeftoverAction::laBusy},
        {"names not of the pattern",
         [&](const fs::path& Target) {
             std::vector<std::string> Names;
             for (const std::string& Name : std::vector<std::string>{
                      ".photo.jpg.exifant-Ab3dE", ".photo.jpg.exifant-Ab3dE9x", "photo.jpg.exifant-Ab3dE9", ".photo.jpg.exifant-ready-",
                   ".photo.jpg.exifant-ready-0" + ReadyCopyOf(Target).substr(25), ".photo.jpg.exifant-ready-x1", ".photo.jpg.exifant-Ab-dE9"})
                 Names.push_back(Write(Target.parent_path() / Name));
             return Names;
         },
         TLeftoverAction::laFailed},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TTempDir Dir;
        const fs::path Target = Dir.Write("photo.jpg", Old);
        fs::create_hard_link(Target, Dir.Path() / "album.jpg");
        std::vector<std::string> Expected = Case.Make(Target);
        Expected.insert(Expected.end(), {"album.jpg", "photo.jpg"});
        std::sort(Expected.begin(), Expected.end());
        EXPECT_EQ(FileBytes(Target), Old);
        (void)OpenForSaving(Target.string());
        EXPECT_EQ(FileBytes(Target), Old);
        const auto Leftovers = RecoverLeftovers(Dir.Path().string());
        if (Case.Action == TLeftoverAction::laFailed) {
            EXPECT_TRUE(Leftovers.empty());
        } else {
            ASSERT_EQ(Leftovers.size(), 1u);
            EXPECT_EQ(Leftovers[0].Action, Case.Action) << Leftovers[0].Detail;
        }
        EXPECT_EQ(FileBytes(Target), Old);
        EXPECT_EQ(FolderContent(Dir.Path()), Expected);
        if (Held >= 0) {
            // Once its writer is gone, the copy is taken.
            ::close(Held);
            Held = -1;
            EXPECT_EQ(RecoverLeftovers(Dir.Path().string()).size(), 1u);
            EXPECT_EQ(FolderContent(Dir.Path()).size(), 2u);
        }
    }
}

// A ready copy that a killed save left is no obstacle to the next save, which replaces it.
TEST(SaveRecovery, ASaveOfAHardLinkedFileTakesTheNameOfAStaleCopy)
{
    TTempDir Dir;
    const fs::path Target = Dir.Write("photo.jpg", "the old content");
    fs::create_hard_link(Target, Dir.Path() / "album.jpg");
    std::ofstream(Dir.Path() / ReadyCopyOf(Target), std::ios::binary) << "stale";
    TReplacementFile File(Target.string());
    File.Stream().WriteBuffer("new", 3);
    File.Commit();
    EXPECT_EQ(FileBytes(Dir.Path() / "album.jpg"), "new");
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"album.jpg", "photo.jpg"}));
}

TEST(SaveRecovery, RecoverCommandCompletesAFolderAndReportsEachCopy)
{
    TTempDir Dir;
    const std::string Old = Content(1500000, 'a'), New = Content(2500000, 'b');
    const fs::path Target = Dir.Write("photo.jpg", Old);
    fs::create_hard_link(Target, Dir.Path() / "album.jpg");
    // Killed in the middle of the overwrite: after the copy's writes, its link and the first
    // write over the file.
    for (int64_t N = 1;; ++N) {
        ASSERT_TRUE(SaveKilledAtCall(Target, New, N)) << N;
        std::ifstream In(Target, std::ios::binary);
        const std::string Raw(std::istreambuf_iterator<char>(In), {});
        if (Raw != Old && Raw != New) break;
        fs::remove(Dir.Path() / ReadyCopyOf(Target));
        std::ofstream(Target, std::ios::binary | std::ios::trunc) << Old;
    }
    std::ofstream(Dir.Path() / ".photo.jpg.exifant-Ab3dE9") << "a copy in the making of a gone writer";
    const TRun Run = RunCli({"recover", Dir.Path().string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    EXPECT_EQ(Run.Lines, (std::vector<std::string>{(Dir.Path() / ".photo.jpg.exifant-Ab3dE9").string() + ": removed",
                                                   (Dir.Path() / ReadyCopyOf(Target)).string() + ": completed " + Target.string()}));
    EXPECT_EQ(FileBytes(Dir.Path() / "album.jpg"), New);
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"album.jpg", "photo.jpg"}));
    const TRun Again = RunCli({"recover", Target.string()});
    EXPECT_EQ(Again.ExitCode, 0);
    EXPECT_TRUE(Again.Lines.empty());
}
