/*
 * Checks exifant-cli rewrite, which writes a restructured copy of a JPEG or TIFF to the path given
 * with --to and leaves the input untouched. Small built files fix the exact output: in a JPEG the
 * Exif APP1 segment moves ahead of the XMP one, and a TIFF's first directory moves to offset 8.
 * Data the file does not hold whole is copied as is. An unsupported format fails with no output,
 * and the input may never be the output, even under another spelling. With exiftool installed,
 * built TIFFs and corpus files are compared before and after through ExpectExiftoolReadsTheSame.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.TiffUtils.h"
#include "lib/TestBytes.h"
#include "lib/TestCli.h"
#include "lib/TestExiftool.h"
#include "lib/TestJPEG.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;

TEST(CliRewrite, WritesTheRewrittenFileAndNeverChangesTheInput)
{
    const std::string XMP = JPEGSegment(0xE1, std::string(TJPEGSegment::XMPHeader.begin(), TJPEGSegment::XMPHeader.end()) +
                                              "<?xpacket begin=''?>");
    // An Exif APP1 segment holding only a little-endian TIFF header whose first directory is at 8.
    const std::string Exif = JPEGSegment(0xE1, "Exif" + Bin({0, 0}) + "II" + Bin({42, 0, 8, 0, 0, 0}));
    // A start-of-scan segment, one byte of image data, then the end marker FF D9.
    const std::string Tail = JPEGSegment(0xDA, Bin({1, 1, 0, 0, 0x3F, 0})) + Bin({0x12, 0xFF, 0xD9});
    TestTiff::Writer Tiff(BigEndian);
    // Padding puts the directory at offset 20, leaving a gap the rewrite closes.
    Tiff.PadTo(20);
    Tiff.SetFirstOffset(20);
    // One entry: tag 256 (ImageWidth), type LONG, count 1, value 7.
    Tiff.Directory({{256, 4, 1, 7}});

    struct Case {
        const char* Name;
        std::string In;
        int ExitCode;
        std::string Out;  // for exit code 0
    };
    const Case Cases[] = {
        {"a JPEG: EXIF moves in front of XMP", Bin({0xFF, 0xD8}) + XMP + Exif + Tail, 0, Bin({0xFF, 0xD8}) + Exif + XMP + Tail},
        {"a TIFF: its directory moves to 8", std::string(Tiff.Bytes().begin(), Tiff.Bytes().end()), 0,
         "MM" + Bin({0, 42, 0, 0, 0, 8, 0, 1, 1, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 0})},
        {"a PSD file is not rewritten", "8BPS" + Bin({0, 1, 0, 0, 0, 0, 0, 0}), 1, ""},
        // What the file does not hold whole is copied as it is.
        {"a cut-off JPEG", Bin({0xFF, 0xD8}) + XMP.substr(0, 20), 0, Bin({0xFF, 0xD8}) + XMP.substr(0, 20)},
        {"a cut-off JPEG behind its EXIF segment", Bin({0xFF, 0xD8}) + XMP + Exif + XMP.substr(0, 20), 0,
         Bin({0xFF, 0xD8}) + Exif + XMP + XMP.substr(0, 20)},
    };
    for (const auto& C : Cases) {
        TTempDir Dir;
        const fs::path In = Dir.Write("in", C.In);
        const fs::path Out = Dir.Path() / "out";
        const TRun Run = RunCli({"rewrite", In.string(), "--to", Out.string()});
        EXPECT_EQ(Run.ExitCode, C.ExitCode) << C.Name;
        EXPECT_EQ(FileBytes(In), C.In) << C.Name;
        if (C.ExitCode == 0) {
            EXPECT_EQ(FileBytes(Out), C.Out) << C.Name;
        }
        // The output exists exactly when the run succeeds.
        EXPECT_EQ(fs::exists(Out), C.ExitCode == 0) << C.Name << ": nothing half-written";
    }

    TTempDir Dir;
    const std::string Picture = Bin({0xFF, 0xD8}) + XMP + Exif + Tail;
    const fs::path In = Dir.Write("in.jpg", Picture);
    const fs::path Existing = Dir.Write("existing.jpg", "old content");
    EXPECT_EQ(RunCli({"rewrite", In.string(), "--to", Existing.string()}).ExitCode, 0);
    EXPECT_EQ(FileBytes(Existing), Bin({0xFF, 0xD8}) + Exif + XMP + Tail) << "an existing output is replaced";
    EXPECT_EQ(RunCli({"rewrite", In.string(), "--to", In.string()}).ExitCode, 1) << "the input is never the output";
    // A path through "." still names the input and is refused.
    EXPECT_EQ(RunCli({"rewrite", (Dir.Path() / "." / "in.jpg").string(), "--to", In.string()}).ExitCode, 1);
    EXPECT_EQ(FileBytes(In), Picture);
    EXPECT_EQ(RunCli({"rewrite", (Dir.Path() / "missing.jpg").string(), "--to", Existing.string()}).ExitCode, 1);
    // An output without --to, or --to without a path, is a usage error, exit code 2.
    EXPECT_EQ(RunCli({"rewrite", In.string(), Existing.string()}).ExitCode, 2);
    EXPECT_EQ(RunCli({"rewrite", In.string(), "--to"}).ExitCode, 2);
}

TEST(CliRewrite, ExiftoolReadsSharedDirectoriesAndSubImagesAsBefore)
{
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    TTempDir Dir;
    const fs::path InDir = Dir.Path() / "in", OutDir = Dir.Path() / "out";
    fs::create_directories(InDir);
    fs::create_directories(OutDir);
    for (TEndianness Order : {SmallEndian, BigEndian}) {
        const std::string Suffix = Order == SmallEndian ? "-ii.tif" : "-mm.tif";
        // Each structure is written in both byte orders, four files in all, matching the count
        // passed below.
        for (const auto& [Name, Tiff] : {std::pair{"shared-exif", TestTiff::SharedExifTiff(Order)},
                                         {"sub-images", TestTiff::SubImagesTiff(Order)}}) {
            const fs::path In = InDir / (Name + Suffix);
            Dir.Write(fs::relative(In, Dir.Path()).string(), Tiff.Str());
            EXPECT_EQ(RunCli({"rewrite", In.string(), "--to", (OutDir / In.filename()).string()}).ExitCode, 0) << In;
        }
    }
    // With -b, the pictures exiftool makes of the strips (the sub-images) are compared byte for byte.
    ExpectExiftoolReadsTheSame(InDir, OutDir, 4, "-a -G1 -b");
}

TEST(CliRewriteCorpus, ExiftoolReadsTheSameTagsAndNoNewWarnings)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    // The corpus is read-only: its JPEG and TIFF files are copied and rewritten elsewhere.
    TTempDir Dir;
    const fs::path InDir = Dir.Path() / "in", OutDir = Dir.Path() / "out";
    fs::create_directories(InDir);
    fs::create_directories(OutDir);
    size_t Rewritten = 0;
    for (const auto& File : Files) {
        TFileStream S(File, fmOpenRead);
        // Only files with a JPEG or TIFF header are copied. Other formats are skipped rather than
        // failed.
        if (!HasJPEGHeader(S) && !HasTiffHeader(S)) continue;
        const std::string Name = fs::path(File).filename().string();
        fs::copy_file(File, InDir / Name);
        const TRun Run = RunCli({"rewrite", (InDir / Name).string(), "--to", (OutDir / Name).string()});
        EXPECT_EQ(Run.ExitCode, 0) << Name;
        // Only successful rewrites are counted, and that count is what the comparison is given.
        if (Run.ExitCode == 0) ++Rewritten;
    }

    const TComparison Compared = ExpectExiftoolReadsTheSame(InDir, OutDir, Rewritten);
    // OddOffsets is the number of new odd-offset warnings exiftool gives for the rewritten files.
    std::cout << "[ corpus   ] " << Rewritten << " files rewritten, " << Compared.TagsCompared << " tag values compared, "
              << Compared.OddOffsets << " new odd-offset warnings\n";
}
