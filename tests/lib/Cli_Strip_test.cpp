/*
 * Runs the command line's strip command on JPEG files in temporary folders and checks the
 * rewritten bytes, exit codes and error text. Expected output is built from the same segment
 * builders as the input, so each case states exactly which segments must go and which must stay.
 * The inode helper shows whether a file was written at all. The last test compares the command's
 * output with the library's own segment removal and, when the tool is present, with what an
 * external metadata reader still finds.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestJPEG.h"
#include "lib/TestXMP.h"

using namespace Tessel::Exif;

namespace {

// Returns the file's inode number, or 0 when stat fails. An unchanged number together with
// unchanged bytes is what the test takes as proof that the file was left untouched.
ino_t Inode(const fs::path& File)
{
    struct stat St;
    return ::stat(File.c_str(), &St) == 0 ? St.st_ino : 0;
}

}  // namespace

TEST(CliStrip, RemovesTheKindsAskedForAndAllWithoutOptions)
{
    const std::string Exif = ExifSegment("II" + Bin({42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const std::string XMP = JPEGSegment(jmApp1, XMPHeaderText() + PacketText(""));
    const std::string IPTC = JPEGSegment(jmApp13, "Photoshop 3.0" + Bin({0, '8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 5,
                                                                          0x1C, 2, 5, 0, 0, 0}));
    const std::string Comment = JPEGSegment(jmComment, "stays");
    const std::string All = JPEGWith(Exif + XMP + IPTC + Comment);
    struct Case {
        std::vector<std::string> Options;
        std::string Expected;
    };
    // Without options the Exif, XMP and IPTC segments all go; naming kinds removes only those
    // kinds. The comment segment is kept in every case.
    const Case Cases[] = {
        {{}, JPEGWith(Comment)},
        {{"--exif"}, JPEGWith(XMP + IPTC + Comment)},
        {{"--xmp", "--iptc"}, JPEGWith(Exif + Comment)},
    };
    for (const auto& C : Cases) {
        TTempDir Dir;
        const fs::path File = Dir.Write("a.jpg", All);
        std::vector<std::string> Args = {"strip"};
        Args.insert(Args.end(), C.Options.begin(), C.Options.end());
        Args.push_back(File.string());
        const TRun Run = RunCli(Args);
        EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
        EXPECT_EQ(FileBytes(File), C.Expected) << (C.Options.empty() ? "all" : C.Options[0]);
        // The folder must hold only the original name afterwards, so no temporary or backup file
        // may be left behind.
        EXPECT_EQ(FolderContent(Dir.Path()), std::vector<std::string>{"a.jpg"});
    }
}

TEST(CliStrip, OtherFilesAreNamedAndFilesWithoutMetadataLeftAlone)
{
    TTempDir Dir;
    const fs::path Plain = Dir.Write("plain.jpg", JPEGWith(""));
    const fs::path Tiff = Dir.Write("a.tif", "II" + Bin({42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    const ino_t Before = Inode(Plain);
    const TRun Run = RunCli({"strip", Tiff.string(), Plain.string()});
    // One unsupported file makes the exit code 1, while the other files named are still handled.
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Errors, "exifant-cli: " + Tiff.string() + ": Unsupported graphic format\n");
    EXPECT_EQ(Inode(Plain), Before) << "not written";
    EXPECT_EQ(FileBytes(Plain), JPEGWith(""));
    // "--all" is rejected as an option, and the run ends with code 2.
    EXPECT_EQ(RunCli({"strip", "--all", Plain.string()}).ExitCode, 2);
}

// exiftool split the Photoshop resources of this file over two segments, which hold nothing but
// the IPTC data and its digest: all of them go.
TEST(CliStrip, IPTCInPhotoshopSegmentsAPeerSplit)
{
    const std::string Fixture = FileBytes(fs::path(TESSEL_FIXTURES_DIR) / "iptc-split-app13.jpg");
    TTempDir Dir;
    const fs::path File = Dir.Write("a.jpg", Fixture);
    const TRun Run = RunCli({"strip", "--iptc", File.string()});
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    TMemoryStream In, Expected;
    SetBytes(In, Fixture);
    // The expected result comes from the library's own routine removing every APP13 segment, which
    // must also report APP13 as the marker it removed.
    EXPECT_EQ(DoRemoveJPEGSegments(In, Expected, {jmApp13}), TJPEGMarkers{jmApp13});
    EXPECT_EQ(FileBytes(File), BytesOf(Expected));
    // Without the external tool, the byte comparison above stands alone. With it, the file must
    // show no IPTC, Photoshop or digest tags.
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    EXPECT_EQ(CommandOutput("exiftool -q -IPTC:all -Photoshop:all -CurrentIPTCDigest " + ShellQuote(File.string())), "");
}
