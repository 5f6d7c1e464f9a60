// Failures of the system's file calls, injected through the platform layer's seam, and files that
// change under a save.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

#include "lib/TestCli.h"
#include "lib/TestFileFaults.h"
#include "rtl/FileCalls.h"
#include "rtl/FileUtils.h"

using namespace rtl;

namespace {

// Writes the bytes through a memory stream's own save, so the file is made without the replacement
// file under test.
void WriteFile(const fs::path& Name, std::string_view Bytes)
{
    TMemoryStream S;
    SetBytes(S, Bytes);
    S.SaveToFile(Name.string());
}

// Makes, fills and commits a replacement; any exception from making or committing passes to the
// caller.
void Replace(const fs::path& Target, std::string_view Content)
{
    TReplacementFile File(Target.string());
    File.Stream().WriteBuffer(Content.data(), static_cast<int64_t>(Content.size()));
    File.Commit();
}

}  // namespace

// A failed read must not pass for the end of the data, either at once or later.
TEST(FileStreamFaults, AReadErrorIsNoEndOfTheData)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("a.bin", "0123456789");
    TFileStream Stream(File.string(), fmOpenRead);
    char Buffer[10];
    {
        const TFileFault Fault(1, EIO, fcRead);
        // With one EIO injected on the next read, Read reports 0 bytes and raises nothing; the
        // error is only kept.
        EXPECT_EQ(Stream.Read(Buffer, 4), 0) << "Read reports what arrived, as for a short stream";
    }
    {
        const TFileFault Fault(1, EIO, fcRead);
        try {
            Stream.ReadBuffer(Buffer, 4);
            ADD_FAILURE() << "no EReadError";
        } catch (const EReadError& E) {
            EXPECT_EQ(E.ErrorCode(), EIO);
            // The message joins the stream's fixed prefix with the system's text for the code.
            EXPECT_EQ(ErrorMessage(E), "Stream-Lesefehler: " + SysErrorMessage(EIO));
        }
    }
    // Later reads that succeed do not clear it: what was taken for the end was none.
    Stream.ReadBuffer(Buffer, 4);
    // The EIO from the earlier failed reads is still on the stream after a read that succeeded,
    // and CheckReads raises it.
    try {
        Stream.CheckReads();
        ADD_FAILURE() << "no EReadError";
    } catch (const EReadError& E) {
        EXPECT_EQ(E.ErrorCode(), EIO);
    }
    // A fresh stream on the same file has no failed read, so CheckReads passes after a full read.
    TFileStream Clean(File.string(), fmOpenRead);
    Clean.ReadBuffer(Buffer, 10);
    EXPECT_NO_THROW(Clean.CheckReads());
    // An interrupted read is repeated.
    const TFileFault Interrupted(1, EINTR, fcRead);
    // The EINTR fault stays armed until the end of the test; Read retries the interrupted call and
    // still returns all 10 bytes.
    TFileStream Again(File.string(), fmOpenRead);
    EXPECT_EQ(Again.Read(Buffer, 10), 10);
    EXPECT_NO_THROW(Again.CheckReads());
}

TEST(FileStreamFaults, WriteAndSyncErrorsCarryTheSystemsReason)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("a.bin", "");
    TFileStream Stream(File.string(), fmOpenWrite);
    // The write fault may surface in WriteBuffer or in Flush; the sync fault can only surface in
    // Flush, so both calls share one try.
    for (const auto& [Kind, Err] : {std::pair{fcWrite, ENOSPC}, {fcSync, EIO}}) {
        const TFileFault Fault(1, Err, Kind);
        try {
            Stream.WriteBuffer("data", 4);
            Stream.Flush();
            ADD_FAILURE() << "no EWriteError";
        } catch (const EWriteError& E) {
            EXPECT_EQ(E.ErrorCode(), Err);
            EXPECT_EQ(ErrorMessage(E), "Stream-Schreibfehler: " + SysErrorMessage(Err));
        }
    }
}

TEST(FileStreamLocks, ALockHeldElsewhereIsWaitedForABoundedTime)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("a.bin", "x");
    // The lock wait is held in an optional so that a longer wait can replace it later with
    // emplace.
    std::optional<TFileLockWait> Wait(std::in_place, std::chrono::milliseconds(50));
    auto Holder = std::make_unique<TFileStream>(File.string(), fmOpenReadWrite | fmShareExclusive);
    // Both share modes collide with the exclusive holder, and each must give up after the 50 ms
    // wait with EWOULDBLOCK and a message that says the file is locked.
    for (const uint16_t Share : {fmShareExclusive, fmShareDenyWrite}) {
        try {
            TFileStream Other(File.string(), fmOpenRead | Share);
            ADD_FAILURE() << "the lock was not respected";
        } catch (const EFOpenError& E) {
            EXPECT_EQ(E.ErrorCode(), EWOULDBLOCK);
            EXPECT_NE(std::string(E.what()).find("locked by another program"), std::string::npos) << E.what();
        }
    }
    // A lock given up within the wait is taken.
    Wait.emplace(std::chrono::seconds(10));
    // With the wait now 10 s, the thread drops the holder after 100 ms, well inside the wait, so
    // the open below must succeed once the lock is gone.
    std::thread Releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Holder.reset();
    });
    EXPECT_NO_THROW(TFileStream(File.string(), fmOpenReadWrite | fmShareExclusive));
    Releaser.join();
}

// A second save waiting on a file that the first save replaces must end up locking and reading the
// new file, not the old one it waited on.
TEST(OpenForSaving, TakesTheLockOnTheFileThatASaveBeforeItWrote)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("a.bin", "old");
    auto First = OpenForSaving(File.string());
    // The second save blocks on the lock that First holds; once it gets it, the file it reads must
    // hold "new".
    std::thread Second([&] {
        const auto Stream = OpenForSaving(File.string());
        char Buffer[3];
        Stream->ReadBuffer(Buffer, 3);
        EXPECT_EQ(std::string(Buffer, 3), "new");
    });
    // The first save replaces the file while the second waits on the old one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The 100 ms sleep gives the second thread time to start waiting before the file is replaced
    // and First lets go of its lock.
    Replace(File, "new");
    First.reset();
    Second.join();
}

TEST(ReplacementFile, RefusesToPutAFileInPlaceOfAnythingButAFile)
{
    TTempDir Dir;
    const fs::path Folder = Dir.Path() / "folder";
    fs::create_directory(Folder);
    const fs::path Fifo = Dir.Path() / "fifo";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    const fs::path Dangling = Dir.Path() / "dangling";
    fs::create_symlink(Dir.Path() / "nowhere", Dangling);
    // A directory, a fifo and a symlink that points nowhere must each be refused when the
    // replacement is made.
    for (const fs::path& Target : {Folder, Fifo, Dangling}) {
        EXPECT_THROW(TReplacementFile{Target.string()}, EFCreateError) << Target;
    }
    EXPECT_TRUE(fs::is_directory(Folder));
    EXPECT_TRUE(fs::is_empty(Folder));
    EXPECT_TRUE(fs::is_fifo(Fifo));
    EXPECT_TRUE(fs::is_symlink(Dangling));
    // Apart from the three entries made above, the folder holds nothing, so no temporary file was
    // left behind.
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"dangling", "fifo", "folder"}));
}

// What happens to the target between making the replacement and committing it.
TEST(ReplacementFile, ATargetThatChangedMeanwhileIsLeftAsItIs)
{
    // Each case changes the target between making the replacement and committing it, and lists the
    // folder's entries that must remain.
    struct TCase {
        const char* Name;
        bool Exists;  // when the replacement is made
        std::function<void(const fs::path& Target)> Change;
        std::vector<std::string> Left;  // the folder afterwards
    };
    // In "replaced" the old file is moved aside and a new one is written under the target's name,
    // so the commit must leave that other file alone.
    const TCase Cases[] = {
        {"deleted", true, [](const fs::path& T) { fs::remove(T); }, {}},
        {"moved away", true, [](const fs::path& T) { fs::rename(T, T.parent_path() / "moved.jpg"); }, {"moved.jpg"}},
        {"replaced", true,
         [](const fs::path& T) {
             fs::rename(T, T.parent_path() / "moved.jpg");
             WriteFile(T, "other");
         },
         {"moved.jpg", "photo.jpg"}},
        {"created under a free name", false, [](const fs::path& T) { WriteFile(T, "other"); }, {"photo.jpg"}},
    };
    for (const TCase& Case : Cases) {
        for (const bool HardLinked : {false, true}) {
            // A hard link needs an existing target, so cases without one only run unlinked.
            if (HardLinked && !Case.Exists) continue;
            SCOPED_TRACE(std::string(Case.Name) + (HardLinked ? ", hard-linked" : ""));
            TTempDir Dir;
            const fs::path Target = Dir.Path() / "photo.jpg";
            const fs::path Other = Dir.Path() / "other-dir";
            fs::create_directory(Other);
            if (Case.Exists) Dir.Write("photo.jpg", "old");
            // The link sits in its own subfolder so it stays out of the listing checked below, and
            // it is removed before that check.
            if (HardLinked) fs::create_hard_link(Target, Other / "link.jpg");
            TReplacementFile File(Target.string());
            File.Stream().WriteBuffer("new", 3);
            Case.Change(Target);
            // Before is taken after the change, so the check is that the failing commit writes
            // nothing into whatever now holds the name.
            const auto Before = fs::exists(Target) ? FileBytes(Target) : std::string("(none)");
            EXPECT_THROW(File.Commit(), EOSError);
            EXPECT_EQ(fs::exists(Target) ? FileBytes(Target) : std::string("(none)"), Before);
            fs::remove_all(Other);
            EXPECT_EQ(FolderContent(Dir.Path()), Case.Left);
        }
    }
}

// Every file call of a commit failing in turn: the target is the old file or the new one, and
// nothing is left beside it. A file with hard links may be left half overwritten, with the copy
// the message names, which the next read completes.
TEST(ReplacementFile, EachFailingFileCallLeavesTheOldFileOrTheNewOne)
{
    for (const bool HardLinked : {false, true}) {
        for (const int Err : {ENOSPC, EIO, EINTR}) {
            // Call N of the commit fails with Err; N grows until a run makes fewer than N file
            // calls, which means every call has had its turn at failing.
            for (int64_t N = 1;; ++N) {
                SCOPED_TRACE("call " + std::to_string(N) + ", " + SysErrorMessage(Err) + (HardLinked ? ", hard-linked" : ""));
                TTempDir Dir;
                const fs::path Target = Dir.Write("photo.jpg", "the old content");
                if (HardLinked) fs::create_hard_link(Target, Dir.Path() / "album.jpg");
                std::string Message;
                int64_t Calls;
                {
                    const TFileFault Fault(N, Err);
                    try {
                        Replace(Target, "the new content, which is longer");
                    } catch (const std::exception& E) {
                        Message = E.what();
                    }
                    Calls = Fault.Calls();
                }
                const std::string Now = FileBytes(Target);
                // An empty message means the save went through, which also covers an EINTR that
                // was retried.
                if (Message.empty()) {
                    EXPECT_EQ(Now, "the new content, which is longer");
                } else if (Message.find(".photo.jpg.exifant-ready-") != std::string::npos) {
                    // The overwrite in place failed: the new content waited in the copy named, and
                    // the read above completed the file from it.
                    EXPECT_TRUE(HardLinked) << Message;
                    // This branch is taken only for hard-linked files, where the message names the
                    // ready copy, and the FileBytes read above completed the target from it.
                    EXPECT_EQ(Now, "the new content, which is longer") << Message;
                } else {
                    EXPECT_EQ(Now, "the old content") << Message;
                }
                if (HardLinked) {
                    EXPECT_EQ(FileBytes(Dir.Path() / "album.jpg"), Now);
                }
                // Besides the target and, when hard-linked, the link, no file may remain.
                EXPECT_EQ(FolderContent(Dir.Path()).size(), HardLinked ? 2u : 1u) << Message;
                if (Calls < N) break;  // no call failed: every one has had its turn
            }
        }
    }
}

// A failed space allocation for a hard-linked target must raise ENOSPC before the file is touched,
// leaving the old content and no copy.
TEST(ReplacementFile, AFullDiskLeavesAHardLinkedFileWhole)
{
    TTempDir Dir;
    const fs::path Target = Dir.Write("photo.jpg", "the old content");
    fs::create_hard_link(Target, Dir.Path() / "album.jpg");
    {
        const TFileFault Fault(1, ENOSPC, fcAllocate);
        try {
            Replace(Target, "the new content, which is longer");
            ADD_FAILURE() << "no error";
        } catch (const EOSError& E) {
            EXPECT_EQ(E.ErrorCode(), ENOSPC);
            EXPECT_NE(std::string(E.what()).find(SysErrorMessage(ENOSPC)), std::string::npos) << E.what();
        }
    }
    EXPECT_EQ(FileBytes(Target), "the old content");
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"album.jpg", "photo.jpg"}));
}
