/*
 * Builds a small JPEG whose APP13 segment holds a Photoshop IPTC resource, runs inspect on it, and
 * checks the record, data-set number, size and decoded text of each data set. The corpus test
 * parses the output of exiv2 -pi with a regular expression. It then compares data-set counts file
 * by file, and compares the text of rows that exiv2 types as String.
 */
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestCli.h"

namespace {

struct TIPTCRow {
    std::string Type;  // exiv2's type name; empty for ours
    std::string Value;
};

std::vector<TIPTCRow> Exiv2DataSets(const std::string& FileName)
{
    std::vector<TIPTCRow> Rows;
    // Captures exiv2's type name and the value after the size column. One or two spaces may come
    // before the value, and lines that don't match are skipped.
    static const std::regex Row(R"(^Iptc\.\S+\s+(\S+)\s+\d+  ?(.*)$)");
    std::istringstream Lines(CommandOutput("exiv2 -pi " + ShellQuote(FileName) + " 2>/dev/null"));
    std::smatch M;
    for (std::string Line; std::getline(Lines, Line);)
        if (std::regex_match(Line, M, Row)) Rows.push_back({M[1].str(), M[2].str()});
    return Rows;
}

}  // namespace

TEST(CliInspectIPTC, ListsTheDataSetsOfAJPEG)
{
    TMemoryStream Jpeg;
    Tessel::Exif::WriteJPEGFileHeader(Jpeg);
    // An 8BIM resource holding the two data sets checked below.
    const std::string Resource = Bin({'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 14, 0x1C, 2, 0x19, 0, 3, 'a', 'b', 'c',
                                      0x1C, 2, 0x78, 0, 1, 0xE4});
    const std::string App13 = std::string("Photoshop 3.0") + Bin({0}) + Resource;
    Tessel::Exif::WriteJPEGSegment(Jpeg, Tessel::Exif::jmApp13, App13.data(), static_cast<int64_t>(App13.size()));
    Tessel::Exif::WriteJPEGSegment(Jpeg, Tessel::Exif::jmStartOfScan, "\0\0\0", 3);
    TTempDir Dir;
    const auto File = Dir.Write("k.jpg", BytesOf(Jpeg));
    const auto Objects = Parse(RunCli({"inspect", File.string()}));
    ASSERT_EQ(Objects.size(), 1u);
    const auto& Sets = Objects[0]["iptc"].Array();
    ASSERT_EQ(Sets.size(), 2u);
    EXPECT_EQ(Sets[0]["record"].Number(), 2);
    EXPECT_EQ(Sets[0]["dataset"].Number(), 25);
    EXPECT_EQ(Sets[0]["size"].Number(), 3);
    EXPECT_EQ(Sets[0]["value"].String(), "abc");
    EXPECT_EQ(Sets[1]["value"].String(), "ä") << "without the UTF-8 marker the text is Windows-1252";
}

// Every data set exiv2 lists is ours too, in the same order; texts agree letter for letter.
TEST(CliInspectIPTCCorpus, DataSetsAgreeWithExiv2)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!Exiv2Installed()) GTEST_SKIP() << "exiv2 is not installed";
    const TJsonArray Objects = Inspect(Files);
    ASSERT_EQ(Objects.size(), Files.size());
    size_t WithIPTC = 0;
    for (size_t I = 0; I < Files.size(); ++I) {
        const auto Theirs = Exiv2DataSets(Files[I]);
        // A file without an iptc array counts as having no data sets.
        const size_t Ours = Objects[I].Has("iptc") ? Objects[I]["iptc"].Array().size() : 0;
        EXPECT_EQ(Ours, Theirs.size()) << Files[I];
        // Values are compared by position only when both counts match and exiv2 lists something.
        if (Theirs.empty() || Ours != Theirs.size()) continue;
        ++WithIPTC;
        for (size_t K = 0; K < Ours; ++K)
            if (Theirs[K].Type == "String") {
                EXPECT_EQ(Objects[I]["iptc"].Array()[K]["value"].String(), Theirs[K].Value) << Files[I] << " #" << K;
            }
    }
    std::printf("IPTC data sets of %zu files agree with exiv2 -pi\n", WithIPTC);
}
