#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestExiv2.h"
#include "lib/TestJPEG.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;
using namespace TestExiv2;

namespace {

const std::string Thumbnail = JPEGPicture(16, 8);

// IFD0 (Make, Exif pointer; IFD1 next) at 8, Make at 38, the Exif IFD at 44 with a Canon maker
// note, a SHORT and a RATIONAL whose offset is far outside; the note (one SHORT) at 86, IFD1
// with a JPEG thumbnail at 104, the thumbnail at 146.
std::string CanonFile()
{
    TestTiff::Writer W(SmallEndian);
    W.Directory({{271, 2, 6, 38}, {34665, 4, 1, 44}}, 104);
    W.Raw(std::string("Canon\0", 6));
    W.Directory({{37500, 7, 18, 86}, {41987, 3, 1, 1}, {33434, 5, 1, 0xFFFFFF00}});
    W.Directory({{1, 3, 1, 7}});
    W.Directory({{259, 3, 1, 6}, {513, 4, 1, 146}, {514, 4, 1, static_cast<uint32_t>(Thumbnail.size())}});
    W.Raw(Thumbnail);
    return JPEGFile(ExifSegment(W.Str()));
}

std::vector<std::tuple<int64_t, int64_t, int64_t, std::string>> TagsOf(const TJson& Section)
{
    std::vector<std::tuple<int64_t, int64_t, int64_t, std::string>> Tags;
    for (const auto& T : Section["tags"].Array())
        Tags.emplace_back(T["id"].Number(), T["type"].Number(), T["count"].Number(), T["value"].String());
    return Tags;
}

}  // namespace

TEST(CliInspectSections, ListsTheSectionsTheMakerNoteAndTheThumbnail)
{
    TTempDir Dir;
    const auto File = Dir.Write("canon.jpg", CanonFile());
    const auto Objects = Parse(RunCli({"inspect", File.string()}));
    ASSERT_EQ(Objects.size(), 1u);
    const TJson& O = Objects[0];
    ASSERT_TRUE(O.Has("sections")) << O["error"].String();
    const TJson& Sections = O["sections"];
    using TTags = decltype(TagsOf(Sections));
    EXPECT_EQ(TagsOf(Sections["General"]), (TTags{{271, 2, 6, "Canon"}, {34665, 4, 1, "44"}}));
    EXPECT_TRUE(Sections["General"]["loadErrors"].Array().empty());
    // The entry whose value lies outside is kept as an empty UNDEFINED.
    const std::string Note = "0100" "010003000100000007000000" "00000000";
    EXPECT_EQ(TagsOf(Sections["Details"]), (TTags{{33434, 7, 0, ""}, {37500, 7, 18, Note}, {41987, 3, 1, "1"}}));
    ASSERT_EQ(Sections["Details"]["loadErrors"].Array().size(), 1u);
    EXPECT_EQ(Sections["Details"]["loadErrors"].Array()[0].String(), "leBadTagHeader");
    EXPECT_EQ(TagsOf(Sections["MakerNote"]), (TTags{{1, 3, 1, "7"}}));
    EXPECT_EQ(Sections["Thumbnail"]["tags"].Array().size(), 3u);
    EXPECT_FALSE(Sections.Has("GPS"));
    EXPECT_FALSE(Sections.Has("Interop"));
    EXPECT_EQ(O["makerNote"].String(), "TCanonMakerNote");
    EXPECT_EQ(O["thumbnail"]["width"].Number(), 16);
    EXPECT_EQ(O["thumbnail"]["height"].Number(), 8);
    EXPECT_EQ(O["thumbnail"]["bytes"].Number(), static_cast<int64_t>(Thumbnail.size()));
}

namespace {

const std::map<std::string, std::string> GroupOfSection = {
    {"General", "Image"}, {"Details", "Photo"}, {"GPS", "GPSInfo"}, {"Interop", "Iop"}, {"Thumbnail", "Thumbnail"}};

std::set<TTagRow> OurRows(const TJson& Object)
{
    std::set<TTagRow> Rows;
    if (!Object.Has("sections")) return Rows;
    for (const auto& [Section, Group] : GroupOfSection) {
        if (!Object["sections"].Has(Section)) continue;
        for (const auto& T : Object["sections"][Section]["tags"].Array())
            Rows.insert({Group, static_cast<int>(T["id"].Number()), TypeName(T["type"].Number()), T["count"].Number()});
    }
    return Rows;
}

TTiffDataType TypeOfName(const std::string& Name)
{
    for (uint16_t Code = 1; Code <= 13; ++Code)
        if (TypeName(Code) == Name) return static_cast<TTiffDataType>(Code);
    return static_cast<TTiffDataType>(0);
}

// Tags exiv2 does not list: padding and OffsetSchema, and tags of the Exif or Interop IFD that
// a writer put into IFD0.
bool HiddenByExiv2(const TTagRow& Row)
{
    const auto& [Group, ID, Type, Count] = Row;
    if (ID == ttPadding || ID == ttOffsetSchema) return true;
    constexpr int Gamma = 0xA500;  // the last tag of the Exif IFD
    const bool ExifRange = ID >= ttExposureTime && ID <= Gamma && !IsKnownExifTagInMainIFD(ID, TypeOfName(Type));
    return Group == "Image" && (ExifRange || (ID >= 0x1000 && ID <= 0x1002));
}

}  // namespace

// For a TIFF file the general section keeps only IFD0's metadata tags, so exiv2's rows are
// compared through the same filter.
TEST(CliInspectSectionsCorpus, SectionsAgreeWithExiv2)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!Exiv2Installed()) GTEST_SKIP() << "exiv2 is not installed";
    const TJsonArray Objects = Inspect(Files);
    ASSERT_EQ(Objects.size(), Files.size());
    size_t Compared = 0, Identical = 0, Agreeing = 0;
    for (size_t I = 0; I < Files.size(); ++I) {
        const std::string Format = Objects[I]["format"].String();
        if (Format != "jpeg" && Format != "psd" && Format != "tiff") continue;
        ++Compared;
        const auto Ours = OurRows(Objects[I]);
        auto Theirs = Exiv2Tags(Files[I], {"Image", "Photo", "GPSInfo", "Iop", "Thumbnail"});
        if (Format == "tiff")
            std::erase_if(Theirs, [](const TTagRow& R) {
                return std::get<0>(R) == "Image" && !IsKnownExifTagInMainIFD(static_cast<TTiffTagID>(std::get<1>(R)), TypeOfName(std::get<2>(R)));
            });
        std::vector<TTagRow> Missing, Extra;
        std::set_difference(Theirs.begin(), Theirs.end(), Ours.begin(), Ours.end(), std::back_inserter(Missing));
        std::set_difference(Ours.begin(), Ours.end(), Theirs.begin(), Theirs.end(), std::back_inserter(Extra));
        if (Missing.empty() && Extra.empty()) ++Identical;
        if (Missing.empty() && std::all_of(Extra.begin(), Extra.end(), HiddenByExiv2)) {
            ++Agreeing;
            continue;
        }
        std::printf("disagrees: %s: %zu rows of exiv2 missing or different, %zu more of ours\n", Files[I].c_str(),
                    Missing.size(), Extra.size());
    }
    std::printf("sections of %zu files compared with exiv2 -pv: %zu identical, %zu agree but for tags exiv2 hides\n",
                Compared, Identical, Agreeing - Identical);
    ASSERT_GT(Compared, 0u);
    EXPECT_GE(Agreeing * 100, Compared * 95);
}

namespace {

// The entry count of the first maker-note directory `exiftool -v2` reads in each file, by path;
// files whose maker note it reads as no directory are not listed.
std::map<std::string, int64_t> ExiftoolMakerNoteEntries(const std::vector<std::string>& Files)
{
    std::string Command = "exiftool -v2";
    for (const auto& F : Files) Command += " " + ShellQuote(F);
    std::istringstream Lines(CommandOutput(Command + " 2>/dev/null"));
    static const std::regex FileLine(R"(^======== (.*)$)"), Directory(R"(\+ \[MakerNotes directory with (\d+) entries\])");
    std::map<std::string, int64_t> Result;
    std::string File = Files.size() == 1 ? Files[0] : "";
    std::smatch M;
    for (std::string Line; std::getline(Lines, Line);) {
        if (std::regex_search(Line, M, FileLine))
            File = M[1].str();
        else if (std::regex_search(Line, M, Directory))
            Result.emplace(File, std::stoll(M[1].str()));
    }
    return Result;
}

}  // namespace

// exiftool counts the entries a maker-note IFD declares; we list every one of them, sound or not.
TEST(CliInspectSectionsCorpus, MakerNoteEntriesAgreeWithExiftool)
{
    std::vector<std::string> JPEGs;
    for (const auto& F : CorpusFiles())
        if (HasJPEGHeader(F)) JPEGs.push_back(F);
    if (JPEGs.empty()) GTEST_SKIP() << "no JPEG files at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    const TJsonArray Objects = Inspect(JPEGs);
    ASSERT_EQ(Objects.size(), JPEGs.size());
    const auto Entries = ExiftoolMakerNoteEntries(JPEGs);
    size_t Compared = 0;
    for (size_t I = 0; I < JPEGs.size(); ++I) {
        const auto It = Entries.find(JPEGs[I]);
        if (It == Entries.end()) continue;
        ++Compared;
        const TJson& Sections = Objects[I]["sections"];
        const int64_t Ours = Sections.Has("MakerNote") ? static_cast<int64_t>(Sections["MakerNote"]["tags"].Array().size()) : 0;
        EXPECT_EQ(Ours, It->second) << JPEGs[I] << " (" << Objects[I]["makerNote"].String() << ")";
    }
    std::printf("maker notes of %zu files compared with exiftool -v2\n", Compared);
    EXPECT_GT(Compared, 0u);
}
