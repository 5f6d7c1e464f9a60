/*
 * Builds a small raw file whose only directory entry, tag 0x002E, holds a JPEG at offset 26, and
 * checks exifant-cli preview against it. It checks listing, extraction byte for byte without
 * changing the source, and failure with no output file when there is no embedded JPEG.
 */
#include <gtest/gtest.h>

#include "lib/TestCli.h"
#include "lib/TestJPEG.h"
#include "lib/TestTiff.h"

TEST(CliPreview, WritesOrListsTheLargestEmbeddedJPEGAndSaysWhenThereIsNone)
{
    const std::string Jpeg = JPEGPicture(32, 16);
    TestTiff::Writer W(Tessel::Exif::SmallEndian, false);
    W.Raw({'I', 'I', 'U', 0, 8, 0, 0, 0});
    W.Directory({{0x002E, 7, uint32_t(Jpeg.size()), 26}});
    W.Raw(Jpeg);
    TTempDir Dir;
    const fs::path Raw = Dir.Write("p.rw2", W.Str());
    const std::string Before = FileBytes(Raw);

    const TRun List = RunCli({"preview", "--list", Raw.string()});
    EXPECT_EQ(List.ExitCode, 0);
    // The list line gives the embedded JPEG's offset, 26, and then its length.
    EXPECT_EQ(List.Lines, std::vector<std::string>{"26 " + std::to_string(Jpeg.size())});

    const fs::path Out = Dir.Path() / "p.jpg";
    EXPECT_EQ(RunCli({"preview", Raw.string(), Out.string()}).ExitCode, 0);
    EXPECT_EQ(FileBytes(Out), Jpeg);
    EXPECT_EQ(FileBytes(Raw), Before);

    const fs::path Plain = Dir.Write("plain.jpg", Jpeg);
    const TRun None = RunCli({"preview", Plain.string(), (Dir.Path() / "none.jpg").string()});
    EXPECT_EQ(None.ExitCode, 1);
    EXPECT_NE(None.Errors.find("no embedded JPEG"), std::string::npos);
    EXPECT_FALSE(fs::exists(Dir.Path() / "none.jpg"));
    // Without an output path the call is a usage error, exit code 2.
    EXPECT_EQ(RunCli({"preview", Raw.string()}).ExitCode, 2);
}
