/*
 * Checks the TIFF part of the inspect command's JSON: for each file, the byte order and a list of
 * directories. Each directory carries the index of the tag that pointed to it (0 for IFD0), its
 * tags as id, type, count and offset, and its load errors. Small files built with TestTiff::Writer
 * cover a pointer cycle, a short directory, a fan of pointers that reach one directory many times,
 * and SubIFDs. A corpus test maps directories to exiv2's groups and checks that every tag exiv2
 * lists is also one of ours.
 */
#include <gtest/gtest.h>

#include <set>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestCli.h"
#include "lib/TestExiv2.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;
using namespace TestExiv2;

namespace {

// A big-endian TIFF whose Exif directory points back at itself through tag 34853. The Make value
// is 6 ASCII bytes, more than the 4 that fit in an entry, so it sits at 38, just past IFD0: 8 + 2
// + 2 × 12 + 4.
std::string TiffWithExifAndACycle()
{
    // IFD0 at 8: Make (ASCII, 6 bytes outside), 34665 -> Exif at 44. Exif: 41987 and a pointer
    // back to itself, which is not followed.
    TestTiff::Writer W(BigEndian);
    W.Directory({{271, 2, 6, 38}, {34665, 4, 1, 44}});
    W.Raw(std::string("Canon\0", 6));
    // The second entry has type 13 (IFD) and offset 44, the start of this same directory.
    W.Directory({{41987, 3, 1, 0x00010000}, {34853, 13, 1, 44}});
    return std::string(W.Bytes().begin(), W.Bytes().end());
}

}  // namespace

TEST(CliInspectTiff, ListsTheMainChainAndItsSubDirectories)
{
    TTempDir Dir;
    const std::string Tiff = TiffWithExifAndACycle();
    const auto TiffFile = Dir.Write("a.tif", Tiff);
    // The same structure as the EXIF segment of a JPEG.
    TMemoryStream Jpeg;
    WriteJPEGFileHeader(Jpeg);
    // The EXIF payload is the "Exif\0\0" header followed by the same TIFF bytes, so both files
    // must give identical directories.
    const std::string Exif = Bin({'E', 'x', 'i', 'f', 0, 0}) + Tiff;
    WriteJPEGSegment(Jpeg, jmApp1, Exif.data(), static_cast<int64_t>(Exif.size()));
    WriteJPEGSegment(Jpeg, jmStartOfScan, "\x00\x00\x00", 3);
    const auto JpegFile = Dir.Write("a.jpg", BytesOf(Jpeg));

    const auto Objects = Parse(RunCli({"inspect", TiffFile.string(), JpegFile.string()}));
    ASSERT_EQ(Objects.size(), 2u);
    for (const auto& O : Objects) {
        const auto& T = O["tiff"];
        EXPECT_EQ(T["byteOrder"].String(), "MM");
        const auto& Dirs = T["directories"].Array();
        // Two directories, not three: the Exif directory's pointer to itself does not list it a
        // second time.
        ASSERT_EQ(Dirs.size(), 2u) << O["file"].String();
        EXPECT_EQ(Dirs[0]["index"].Number(), 0);
        EXPECT_EQ(Dirs[1]["index"].Number(), 34665);
        EXPECT_TRUE(Dirs[0]["loadErrors"].Array().empty());
        const auto& Make = Dirs[0]["tags"].Array()[0];
        EXPECT_EQ(Make["id"].Number(), 271);
        EXPECT_EQ(Make["type"].Number(), 2);
        EXPECT_EQ(Make["count"].Number(), 6);
        EXPECT_EQ(Make["offset"].Number(), 38);
        // Both Exif entries are listed, the self-pointer included, even though its target is not
        // listed again.
        EXPECT_EQ(Dirs[1]["tags"].Array().size(), 2u);
    }
}

TEST(CliInspectTiff, ReportsLoadErrors)
{
    TestTiff::Writer W(SmallEndian);
    // The count claims 9 entries, but only one 12-byte little-endian entry follows: tag 0x0101,
    // type 3, count 1, value 0.
    W.U16(9);  // nine entries claimed, one present
    W.Raw({1, 1, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    TTempDir Dir;
    const auto File = Dir.Write("bad.tif", std::string(W.Bytes().begin(), W.Bytes().end()));
    const auto Objects = Parse(RunCli({"inspect", File.string()}));
    ASSERT_EQ(Objects.size(), 1u);
    const auto& D = Objects[0]["tiff"]["directories"].Array().at(0);
    ASSERT_EQ(D["loadErrors"].Array().size(), 1u);
    // The bad count is reported as a load error, while the one whole entry is still listed.
    EXPECT_EQ(D["loadErrors"].Array()[0].String(), "leBadTagCount");
    EXPECT_EQ(D["tags"].Array().size(), 1u);
}

TEST(CliInspectTiff, ListsADirectoryThatManyPointersReachOnce)
{
    // 30 levels, each pointing twice at the next: listed naively, 2^30 directories.
    TestTiff::Writer W(SmallEndian);
    for (uint32_t I = 0; I < 30; ++I) {
        // Each directory takes 2 + 2 × 12 + 4 = 30 bytes, so the next one starts 30 bytes on; the
        // last level points at 0.
        const uint32_t Next = I + 1 < 30 ? static_cast<uint32_t>(W.Pos()) + 30 : 0;
        W.Directory({{50001, 13, 1, Next}, {50002, 13, 1, Next}});
    }
    TTempDir Dir;
    const auto File = Dir.Write("fan.tif", std::string(W.Bytes().begin(), W.Bytes().end()));
    const auto Objects = Parse(RunCli({"inspect", File.string()}));
    ASSERT_EQ(Objects.size(), 1u);
    // Thirty means each directory is listed once, however many paths reach it.
    EXPECT_EQ(Objects[0]["tiff"]["directories"].Array().size(), 30u);
}

TEST(CliInspectTiff, ListsEverySubImageOfTheSubIFDs)
{
    TTempDir Dir;
    const auto File = Dir.Write("raw.tif", TestTiff::SubImagesTiff(SmallEndian).Str());
    const auto Objects = Parse(RunCli({"inspect", File.string()}));
    ASSERT_EQ(Objects.size(), 1u);
    std::vector<int64_t> Indexes;
    for (const auto& D : Objects[0]["tiff"]["directories"].Array()) Indexes.push_back(D["index"].Number());
    // After IFD0 come both sub-images, each with index 330, the SubIFDs tag that points to them.
    EXPECT_EQ(Indexes, (std::vector<int64_t>{0, 330, 330}));
}

namespace {

// Maps a directory's index to the exiv2 group of its tags; any other index, such as SubIFDs, gets
// an empty name and is left out of the comparison.
std::string GroupOf(int64_t Index)
{
    switch (Index) {
    case 0: return "Image";
    case 34665: return "Photo";
    case 34853: return "GPSInfo";
    case 40965: return "Iop";
    default: return "";
    }
}

// Collects the tags of the mapped directories as (group, id, type name, count) rows. A std::set
// keeps them sorted and unique, as std::set_difference needs. An object without a tiff member
// gives no rows.
std::set<TTagRow> OurTags(const TJson& Object)
{
    std::set<TTagRow> Rows;
    if (!Object.Has("tiff")) return Rows;
    for (const auto& D : Object["tiff"]["directories"].Array()) {
        const std::string Group = GroupOf(D["index"].Number());
        if (Group.empty()) continue;
        for (const auto& T : D["tags"].Array()) {
            const int64_t Type = T["type"].Number();
            Rows.insert({Group, static_cast<int>(T["id"].Number()), TypeName(Type), T["count"].Number()});
        }
    }
    return Rows;
}

}  // namespace

// exiv2 hides a few tags we list (the padding tags, and Exif tags that stray into IFD0), so a
// file agrees when exiv2 lists nothing that we miss or read differently and nothing else.
TEST(CliInspectTiffCorpus, DirectoriesAgreeWithExiv2)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!Exiv2Installed()) GTEST_SKIP() << "exiv2 is not installed";
    const TJsonArray Objects = Inspect(Files);
    ASSERT_EQ(Objects.size(), Files.size());
    size_t Compared = 0, Identical = 0;
    for (size_t I = 0; I < Files.size(); ++I) {
        // Files where no TIFF structure was found are not compared.
        if (!Objects[I].Has("tiff")) continue;
        const auto Ours = OurTags(Objects[I]);
        const auto Theirs = Exiv2Tags(Files[I], {"Image", "Photo", "GPSInfo", "Iop"});
        ++Compared;
        std::vector<TTagRow> Missing;
        // These are the rows exiv2 lists that are not among ours, whether absent or differing in
        // id, type or count; rows that only we list do not count.
        std::set_difference(Theirs.begin(), Theirs.end(), Ours.begin(), Ours.end(), std::back_inserter(Missing));
        EXPECT_TRUE(Missing.empty()) << Files[I] << ": " << Missing.size() << " tags of exiv2 missing or different";
        // Identical files only feed the printed summary.
        if (Ours == Theirs) ++Identical;
    }
    std::printf("TIFF directories of %zu files compared with exiv2 -pv: %zu identical, the rest list tags exiv2 hides\n",
                Compared, Identical);
    EXPECT_GT(Compared, 0u);
}
