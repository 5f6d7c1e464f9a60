/*
 * Tests the module's file helpers against the real file system: a replacement file that stays
 * unseen until committed, a rename that refuses to overwrite, a temporary file with no name, and
 * how a replacement treats hard links, extended attributes and the owner. InChild runs a save in a
 * forked process, so a save can be killed or run as another user without touching the test
 * process. Replace makes, fills and commits a replacement in one go, and StatOf reads a file's
 * inode, link count and owner. The tests that change users or owners are skipped unless the test
 * runs as root.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "lib/TestCli.h"
#include "rtl/FileUtils.h"

using namespace rtl;

namespace {

constexpr uid_t Nobody = 65534;

// Runs Body in a child process, as the user nobody when AsNobody (which needs root): true when
// Body returned true. A child killed by a signal counts as false.
bool InChild(const std::function<bool()>& Body, bool AsNobody = false)
{
    // The child never returns into the test: it always ends in _exit, with 2 when it could not
    // switch users.
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        // A process that changed its user may no longer reach its own files in /proc.
        if (AsNobody && (::setgid(Nobody) != 0 || ::setuid(Nobody) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0)) ::_exit(2);
        bool Result = false;
        try {
            // An exception thrown by Body counts as false, just as a false result does.
            Result = Body();
        } catch (...) {
        }
        ::_exit(Result ? 0 : 1);
    }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    // Both a nonzero exit and a death by signal make the result false.
    return WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

void Replace(const fs::path& Target, std::string_view Content)
{
    TReplacementFile File(Target.string());
    File.Stream().WriteBuffer(Content.data(), static_cast<int64_t>(Content.size()));
    File.Commit();
}

struct stat StatOf(const fs::path& Name)
{
    struct stat St {};
    ::stat(Name.c_str(), &St);
    return St;
}

}  // namespace

TEST(ReplacementFile, IsInvisibleUntilCommittedAndGoneWhenAbandoned)
{
    TTempDir Dir;
    const fs::path Target = Dir.Path() / "new.bin";
    {
        TReplacementFile File(Target.string());
        File.Stream().WriteBuffer("abc", 3);
        struct stat St;
        // The unfinished file must be readable and writable by its owner only.
        ASSERT_EQ(fstat(File.Stream().Handle(), &St), 0);
        EXPECT_EQ(St.st_mode & 0777, 0600u) << "owner-only while written";
        EXPECT_FALSE(fs::exists(Target));
    }
    EXPECT_TRUE(FolderContent(Dir.Path()).empty()) << "abandoned: removed";

    // With umask 022 a new file gets 0666 & ~022 = 0644, which is checked below; the old mask is
    // put back after the commit.
    const mode_t Mask = umask(022);
    {
        TReplacementFile File(Target.string());
        File.Stream().WriteBuffer("abc", 3);
        File.Commit();
    }
    umask(Mask);
    EXPECT_EQ(FileBytes(Target), "abc");
    EXPECT_EQ(fs::status(Target).permissions(), fs::perms(0644)) << "a new file gets the usual bits";
    EXPECT_EQ(FolderContent(Dir.Path()), std::vector<std::string>{"new.bin"});

    // A target in a folder that does not exist is refused when the replacement is made.
    EXPECT_THROW(TReplacementFile((Dir.Path() / "missing" / "x").string()), EFCreateError);
}

TEST(RenameFileNoReplace, NeverReplacesAnExistingFile)
{
    TTempDir Dir;
    const fs::path A = Dir.Write("a", "A");
    const fs::path B = Dir.Write("b", "B");
    try {
        RenameFileNoReplace(A.string(), B.string());
        FAIL();
    } catch (const EOSError& E) {
        EXPECT_EQ(E.ErrorCode(), EEXIST);
    }
    EXPECT_EQ(FileBytes(A), "A");
    EXPECT_EQ(FileBytes(B), "B");
    RenameFileNoReplace(A.string(), (Dir.Path() / "c").string());
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(FileBytes(Dir.Path() / "c"), "A");
}

TEST(AnonymousTempFile, LeavesNoNameBehind)
{
    TTempDir Dir;
    {
        // The file must be usable for writing and reading while no name for it appears in the
        // folder.
        auto File = CreateAnonymousTempFile(Dir.Path().string());
        File->WriteBuffer("data", 4);
        File->SetPosition(0);
        char Back[4];
        File->ReadBuffer(Back, 4);
        EXPECT_EQ(std::string(Back, 4), "data");
        EXPECT_TRUE(FolderContent(Dir.Path()).empty());
    }
    EXPECT_TRUE(FolderContent(Dir.Path()).empty());
    EXPECT_THROW(CreateAnonymousTempFile((Dir.Path() / "missing").string()), EFCreateError);
}

TEST(ReplacementFile, AKilledSaveLeavesNothingBehind)
{
    TTempDir Dir;
    // O_TMPFILE is probed directly so that a file system without unnamed files skips the test
    // rather than failing it.
    const int Probe = ::open(Dir.Path().c_str(), O_TMPFILE | O_RDWR, 0600);
    if (Probe < 0) GTEST_SKIP() << "the file system has no unnamed files";
    ::close(Probe);
    const fs::path Target = Dir.Write("photo.jpg", "old");
    // SIGKILL ends the child before any destructor runs, so only a file that never had a name can
    // leave no trace; the child's result is not checked.
    InChild([&] {
        TReplacementFile File(Target.string());
        File.Stream().WriteBuffer("half of the new content", 23);
        ::kill(::getpid(), SIGKILL);
        return true;
    });
    EXPECT_EQ(FolderContent(Dir.Path()), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(FileBytes(Target), "old");
}

TEST(ReplacementFile, KeepsExtendedAttributes)
{
    TTempDir Dir;
    const fs::path Target = Dir.Write("photo.jpg", "old");
    // The attribute is set on the old file; a file system that refuses user attributes skips the
    // test.
    if (::setxattr(Target.c_str(), "user.xdg.tags", "holiday", 7, 0) != 0) GTEST_SKIP() << "no user attributes here";
    Replace(Target, "new");
    EXPECT_EQ(FileBytes(Target), "new");
    char Value[16];
    const ssize_t Size = ::getxattr(Target.c_str(), "user.xdg.tags", Value, sizeof Value);
    ASSERT_GE(Size, 0);
    EXPECT_EQ(std::string(Value, static_cast<size_t>(Size)), "holiday");
}

TEST(ReplacementFile, AFileWithHardLinksKeepsThemAndGetsTheNewContent)
{
    TTempDir Dir;
    const fs::path Target = Dir.Write("photo.jpg", "the old content");
    const fs::path Link = Dir.Path() / "album.jpg";
    fs::create_hard_link(Target, Link);
    // The inode must stay the same, which shows the file was overwritten in place rather than
    // renamed over.
    const ino_t Inode = StatOf(Target).st_ino;
    Replace(Target, "new");
    EXPECT_EQ(FileBytes(Target), "new");
    EXPECT_EQ(FileBytes(Link), "new");
    EXPECT_EQ(StatOf(Target).st_ino, Inode);
    EXPECT_EQ(StatOf(Target).st_nlink, 2u);
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"album.jpg", "photo.jpg"}));

    // A file the user may not write is refused before anything is made; no copy is left. (A copy
    // over the file that fails half-way is named in the message: see the fault sweeps.)
    if (::geteuid() != 0) GTEST_SKIP() << "a file the user may not write needs another user";
    // The folder is opened to everyone so the refusal can only come from the file, which the other
    // user may not write.
    fs::permissions(Dir.Path(), fs::perms::all);
    const bool Refused = InChild([&] {
        try {
            Replace(Target, "newer");
        } catch (const EFOpenError& E) {
            return E.ErrorCode() == EACCES;
        }
        return false;
    }, true);
    EXPECT_TRUE(Refused);
    EXPECT_EQ(FileBytes(Target), "new");
    EXPECT_EQ(FolderContent(Dir.Path()).size(), 2u);
}

TEST(ReplacementFile, KeepsTheOwnerOrRefusesToReplace)
{
    if (::geteuid() != 0) GTEST_SKIP() << "files of other users need root";
    TTempDir Dir;
    fs::permissions(Dir.Path(), fs::perms::all);
    const fs::path Target = Dir.Write("photo.jpg", "old");
    // The file is given to another owner and made writable for all, so a user without root may
    // write it but could not keep its owner.
    ASSERT_EQ(::chown(Target.c_str(), 12345, 12345), 0);
    fs::permissions(Target, fs::perms(0666));
    Replace(Target, "new");
    // Running as root, the replacement takes over the old owner and group.
    EXPECT_EQ(StatOf(Target).st_uid, 12345u) << "a privileged user keeps the owner";
    EXPECT_EQ(StatOf(Target).st_gid, 12345u);

    // Another user could replace the file, but it would then be theirs.
    const bool Refused = InChild([&] {
        try {
            Replace(Target, "newer");
        } catch (const EOSError&) {
            return true;
        }
        return false;
    }, true);
    EXPECT_TRUE(Refused);
    EXPECT_EQ(FileBytes(Target), "new");
    EXPECT_EQ(StatOf(Target).st_uid, 12345u);
    EXPECT_EQ(FolderContent(Dir.Path()), std::vector<std::string>{"photo.jpg"});
}
