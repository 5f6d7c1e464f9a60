#include <gtest/gtest.h>

#include <sys/stat.h>

#include "lib/TestCli.h"
#include "rtl/FileUtils.h"

using namespace rtl;

TEST(ReplacementFile, IsInvisibleUntilCommittedAndGoneWhenAbandoned)
{
    TTempDir Dir;
    const fs::path Target = Dir.Path() / "new.bin";
    {
        TReplacementFile File(Target.string());
        File.Stream().WriteBuffer("abc", 3);
        struct stat St;
        ASSERT_EQ(fstat(File.Stream().Handle(), &St), 0);
        EXPECT_EQ(St.st_mode & 0777, 0600u) << "owner-only while written";
        EXPECT_FALSE(fs::exists(Target));
    }
    EXPECT_TRUE(FolderContent(Dir.Path()).empty()) << "abandoned: removed";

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
