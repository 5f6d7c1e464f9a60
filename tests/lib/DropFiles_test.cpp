/*
 * Tests folder expansion and format detection for dropped paths against real files in a
 * per-process temporary folder. The fixture clears that folder before and after each test. It
 * offers Write for made-up content and Copy for stored fixtures, and both create any parent
 * folders the name needs. ExpandFolders is checked for order, recursion and what it leaves out.
 * ReadableFormat and IsPhoto are checked against content, special files and missing paths.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "DropFiles.h"
#include "lib/TestJPEG.h"

using namespace Exifant::Core;
namespace fs = std::filesystem;

namespace {

class DropFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes from sharing a folder, and removing it first clears
        // whatever an aborted run left there.
        FDir = fs::temp_directory_path() / ("drop-files-" + std::to_string(::getpid()));
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    std::string Write(const std::string& Name, const std::string& Bytes)
    {
        const fs::path Path = FDir / Name;
        fs::create_directories(Path.parent_path());
        std::ofstream(Path, std::ios::binary) << Bytes;
        return Path.string();
    }
    std::string Copy(const std::string& Fixture, const std::string& Name)
    {
        const fs::path Path = FDir / Name;
        fs::create_directories(Path.parent_path());
        // copy_file fails when the target exists, so each name can be copied to only once per
        // test.
        fs::copy_file(fs::path(TESSEL_FIXTURES_DIR) / Fixture, Path);
        return Path.string();
    }

    fs::path FDir;
};

}  // namespace

TEST_F(DropFiles, AFolderGivesItsPhotosOfEveryFormatRecursivelyInNameOrder)
{
    const std::string Jpeg = JPEGPicture(8, 8);
    const std::string B = Write("B.jpg", Jpeg);
    const std::string Heic = Copy("heif/tiny.heic", "a/c.heic");
    const std::string Webp = Copy("webp-lossy-5x3.webp", "a/b.webp");
    const std::string Deep = Write("a/sub/deeper/d.JPG", Jpeg);
    Write("a/notes.txt", "not a photo");
    Write("a/b.xmp", "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>"
                     "<?xpacket end='w'?>");
    Write("a/empty.jpg", "");
    // A link back up would make the walk endless if it were followed.
    fs::create_directory_symlink(FDir, FDir / "a" / "loop");
    const std::string Loose = Write("loose.bin", "given by name");
    // Named files come back as given even when they are not photos. The folder adds only its
    // photos, at any depth and with any extension case. It leaves out the text, the sidecar, the
    // empty JPEG and the link. B.jpg sorts after the a folder, so the order is not plain byte
    // order, in which "B" precedes "a".
    EXPECT_EQ(ExpandFolders({Loose, FDir.string()}), (std::vector<std::string>{Loose, Webp, Heic, Deep, B}));
}

TEST_F(DropFiles, ReadableFormatTellsPhotosFromEverythingElse)
{
    const std::string Fifo = (FDir / "pipe.jpg").string();
    // A FIFO named like a JPEG must be reported as unknown. Opening it for reading would block, so
    // the test only completes if the check does not wait on it.
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    struct TCase {
        std::string Path;
        std::string Format;
        bool Photo;
    };
    for (const TCase& C : {TCase{Write("p.jpg", JPEGPicture(8, 8)), "jpeg", true},
                           TCase{Copy("heif/tiny.avif", "p.avif"), "heif", true},
                           TCase{Copy("jxl-codestream-5x3.jxl", "p.jxl"), "jxl", true},
                           TCase{Write("s.xmp", "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                                                "xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>"),
                                 "xmp", false},
                           TCase{Write("t.txt", "text"), "unknown", false}, TCase{Fifo, "unknown", false},
                           TCase{FDir.string(), "unknown", false}, TCase{(FDir / "missing.jpg").string(), "unknown", false}}) {
        // XMP is readable but is no photo; the folder and the missing path are unknown, like text.
        EXPECT_EQ(ReadableFormat(C.Path), C.Format) << C.Path;
        EXPECT_EQ(IsPhoto(C.Path), C.Photo) << C.Path;
    }
}
