/*
 * Checks the inspect command's output: one JSON object per argument, in order, with the detected
 * format, JPEG segments as offset, marker, size and kind, skipped junk, PSD resources, truncation
 * warnings and errors, and the exit status. TJPEGFixture builds JPEGs segment by segment and
 * records the rows inspect should print, and the tests compare SegmentsOf the output with them.
 * Damaged files must give the segments that are whole, and show and list must agree with inspect.
 * Where exiv2 is installed, the segment lists of built and corpus files are compared with exiv2
 * -pS.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <variant>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestBytes.h"
#include "lib/TestCli.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;
namespace fs = std::filesystem;

namespace {

// One segment as inspect lists it. Offset is where its marker begins, and Size is the whole
// segment as WriteJPEGSegment writes it, which exiv2's length column plus 2 must match.
struct TSegmentRow {
    int64_t Offset;
    int Marker;
    int64_t Size;  // -1 where it is not known
    bool operator==(const TSegmentRow&) const = default;
};

// gtest calls this to print rows in failure messages, with the marker in hex.
void PrintTo(const TSegmentRow& R, std::ostream* Os) { *Os << R.Offset << ":" << std::hex << R.Marker << std::dec << ":" << R.Size; }

// A JPEG built segment by segment, remembering where each one went.
struct TJPEGFixture {
    // Starts with SOI, for which no row is recorded.
    std::string Bytes = Bin({0xFF, 0xD8});
    std::vector<std::pair<TSegmentRow, std::string>> Segments;  // with their kind

    // The offset is taken before the bytes are appended, so it points at the segment's marker;
    // Kind is the kind inspect should report.
    void Add(int Marker, std::string_view Data, const std::string& Kind)
    {
        TMemoryStream S;
        WriteJPEGSegment(S, static_cast<TJPEGMarker>(Marker), Data.data(), static_cast<int64_t>(Data.size()));
        Segments.push_back({{static_cast<int64_t>(Bytes.size()), Marker, S.Size()}, Kind});
        Bytes += BytesOf(S);
    }
    // Bytes that are no segment; returns where they went.
    int64_t Raw(std::string_view Data)
    {
        // Bytes added here get no row.
        const auto At = static_cast<int64_t>(Bytes.size());
        Bytes += Data;
        return At;
    }
};

// Reads the offset, marker and size of each entry of the segments member; kind is compared
// separately.
std::vector<TSegmentRow> SegmentsOf(const TJson& Object)
{
    std::vector<TSegmentRow> Rows;
    for (const auto& S : Object["segments"].Array())
        Rows.push_back({S["offset"].Number(), static_cast<int>(S["marker"].Number()), S["size"].Number()});
    return Rows;
}

}  // namespace

TEST(CliInspect, PrintsOneObjectPerFileWithItsSegmentsOrResources)
{
    TTempDir Dir;
    TJPEGFixture JPEG;
    JPEG.Add(jmJFIF, "JFIF" + Bin({0, 1, 2}), "other");
    JPEG.Add(jmApp1, "Exif" + Bin({0, 0}) + "II" + Bin({0x2A, 0, 8, 0, 0, 0}), "exif");
    JPEG.Add(jmApp1, std::string(TJPEGSegment::XMPHeader.begin(), TJPEGSegment::XMPHeader.end()) + "<?xpacket begin=''?>", "xmp");
    JPEG.Add(jmApp13, "Photoshop 3.0" + Bin({0}) + "8BIM" + Bin({4, 4, 0, 0, 0, 0, 0, 0}), "adobe");
    JPEG.Add(jmQuantizationTable, std::string(65, 'q'), "other");
    JPEG.Add(jmStartOfScan, Bin({1, 1, 0, 0, 0x3F, 0}), "other");
    // Scan data with a stuffed FF 00, then EOI; these bytes follow SOS and give no rows.
    const std::string Picture = JPEG.Bytes + Bin({0xFF, 0x00, 0x12, 0xFF, 0xD9});

    TMemoryStream PSD;
    TPSDHeaderInfo Header;
    Header.Channels = 1;
    WritePSDHeader(PSD, Header);
    // The name byte E4 must come out as ä when read as Windows-1252.
    auto Named = std::make_shared<TAdobeBlock>("8BIM", 1005, "n\xE4me");
    Named->Data().WriteBuffer("abc", 3);
    const std::vector<IAdobeResBlockPtr> Resources = {Named};
    WritePSDResourceSection(PSD, Resources);
    PSD.WriteBuffer("\0\0\0\0", 4);

    struct Case {
        std::string Name;
        std::string Bytes;
        std::string Format;
        bool Error;
    };
    // The second name holds a stray FF byte, quotes, a newline and a control character; its file
    // member must equal the argument passed through UTF8WithWin1252BytesToUTF8. Text and empty
    // files are unknown, without an error.
    const Case Cases[] = {
        {"photo.jpg", Picture, "jpeg", false},
        {"odd \xFF 'name' \"q\"\n\x01.jpg", Picture, "jpeg", false},
        {"image.psd", BytesOf(PSD), "psd", false},
        {"intel.tif", "II*" + Bin({0, 8, 0, 0, 0}), "tiff", false},
        {"motorola.tif", "MM" + Bin({0, 42, 0, 0, 0, 8}), "tiff", false},
        {"text.txt", "hello", "unknown", false},
        {"empty", "", "unknown", false},
        // Cut off at the XMP segment: what came before is printed, with a warning.
        {"cut.jpg", Picture.substr(0, 32), "jpeg", false},
        {"bad.psd", BytesOf(PSD).substr(0, 28), "psd", true},
    };
    std::vector<std::string> Args = {"inspect"};
    for (const auto& C : Cases) Args.push_back(Dir.Write(C.Name, C.Bytes).string());
    // A file that does not exist still gets an object, with format unknown and an error.
    Args.push_back((Dir.Path() / "missing.jpg").string());

    const TRun Run = RunCli(Args);
    // The exit status is 1 because bad.psd and the missing file fail; the text, empty and cut
    // files do not.
    EXPECT_EQ(Run.ExitCode, 1) << "files raised";
    const TJsonArray Objects = Parse(Run);
    ASSERT_EQ(Objects.size(), std::size(Cases) + 1);
    for (size_t I = 0; I < std::size(Cases); ++I) {
        const auto& C = Cases[I];
        const TJson& O = Objects[I];
        EXPECT_EQ(O["file"].String(), UTF8WithWin1252BytesToUTF8(Args[I + 1])) << C.Name;
        EXPECT_EQ(O["format"].String(), C.Format) << C.Name;
        EXPECT_EQ(O.Has("error"), C.Error) << C.Name;
        EXPECT_EQ(O.Has("segments"), C.Format == "jpeg") << C.Name;
        EXPECT_EQ(O.Has("warning"), C.Name == "cut.jpg") << C.Name;
    }
    // The JPEG: every segment through SOS.
    std::vector<TSegmentRow> Expected;
    for (const auto& [Row, Kind] : JPEG.Segments) Expected.push_back(Row);
    EXPECT_EQ(SegmentsOf(Objects[0]), Expected);
    for (size_t I = 0; I < JPEG.Segments.size(); ++I)
        EXPECT_EQ(Objects[0]["segments"].Array()[I]["kind"].String(), JPEG.Segments[I].second) << I;
    // The cut-off JPEG gives what was read before the cut and says where it was.
    EXPECT_EQ(SegmentsOf(Objects[7]), std::vector<TSegmentRow>(Expected.begin(), Expected.begin() + 2));
    // SOI takes bytes 0–1, JFIF 2–12 (4 + 7 bytes) and the EXIF segment 13–30 (4 + 14), so the XMP
    // marker is at 31. The cut at 32 leaves only its first byte, and the warning names 31.
    EXPECT_EQ(Objects[7]["warning"].String(), "truncated at 31");
    EXPECT_TRUE(Objects[7].Has("tiff"));
    // The PSD: its resources, the name read as Windows-1252.
    const auto& Resource = Objects[2]["resources"].Array().at(0);
    EXPECT_EQ(Resource["type"].Number(), 1005);
    EXPECT_EQ(Resource["name"].String(), "näme");
    EXPECT_EQ(Resource["size"].Number(), 3);
    EXPECT_TRUE(Resource["clean"].Bool());
    EXPECT_EQ(Objects[8]["error"].String(), "Photoshop (PSD) file header is not valid");
    EXPECT_EQ(Objects.back()["format"].String(), "unknown");
    EXPECT_TRUE(Objects.back().Has("error"));
}

// Exit 0 when every file is read, and 1 when any file fails, while each file still gets its line.
// Exit 2 is for bad usage, which prints nothing: no command, no file, or an unknown command.
TEST(CliInspect, ExitStatusTellsFailureAndBadUsage)
{
    TTempDir Dir;
    const std::string Good = Dir.Write("a.jpg", Bin({0xFF, 0xD8, 0xFF, 0xD9})).string();
    const std::string Bad = (Dir.Path() / "missing.jpg").string();
    struct Case {
        std::vector<std::string> Args;
        int ExitCode;
        size_t Lines;
    };
    const Case Cases[] = {
        {{"inspect", Good}, 0, 1},
        {{"inspect", Bad, Good}, 1, 2},
        {{}, 2, 0},
        {{"inspect"}, 2, 0},
        {{"unknown", Good}, 2, 0},
    };
    for (const auto& C : Cases) {
        const TRun Run = RunCli(C.Args);
        EXPECT_EQ(Run.ExitCode, C.ExitCode) << testing::PrintToString(C.Args);
        EXPECT_EQ(Run.Lines.size(), C.Lines) << testing::PrintToString(C.Args);
    }
}

// ---------------------------------------------------------------------------------------------
// Against exiv2, on built files and on the sample camera files

namespace {

// The segments exiv2 -pS lists after SOI; its length column is the length field. Markers it has
// no name for (FF 00, FF 01) stand without one.
std::vector<TSegmentRow> Exiv2Segments(const std::string& FileName)
{
    std::vector<TSegmentRow> Rows;
    const std::string Output = CommandOutput("exiv2 -pS " + ShellQuote(FileName) + " 2>/dev/null");
    // Captures the offset, the two hex digits after 0xff and an optional length column, skipping
    // an optional marker name; regex_search lets the line go on after the length.
    static const std::regex Row(R"(^\s*(\d+) \| 0xff([0-9a-f]{2})(?: \S+)?\s*(?:\|\s*(\d+))?)");
    std::istringstream Lines(Output);
    std::smatch M;
    for (std::string Line; std::getline(Lines, Line);) {
        if (!std::regex_search(Line, M, Row)) continue;
        const int Marker = std::stoi(M[2].str(), nullptr, 16);
        // Fixture rows start after SOI, so exiv2's SOI row is dropped.
        if (Marker == jmStartOfImage) continue;
        // A missing length, as exiv2 gives for SOS, becomes -1.
        Rows.push_back({std::stoll(M[1].str()), Marker, M[3].matched ? std::stoll(M[3].str()) + 2 : -1});
    }
    return Rows;
}

}  // namespace

// Junk between segments is skipped as the peers skip it; inspect says where it was.
TEST(CliInspect, ReportsTheJunkItSkippedAndListsTheSegmentsAsExiv2Does)
{
    // An EXIF segment whose TIFF holds one directory with no entries and no next pointer.
    const std::string Exif = "Exif" + Bin({0, 0}) + "II" + Bin({0x2A, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Scan data with a stuffed FF 00, then EOI, appended after each fixture.
    const std::string Scan = Bin({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9});
    struct Case {
        const char* Name;
        TJPEGFixture JPEG;
        std::vector<std::pair<int64_t, int64_t>> Skipped;
    };
    std::vector<Case> Cases;
    {
        Case C{"junk after a segment", {}, {}};
        C.JPEG.Add(jmJFIF, "JFIF" + Bin({0, 1, 2}), "other");
        // Raw returns the junk's offset, which is recorded with its length as the skipped entry
        // inspect must report.
        C.Skipped.push_back({C.JPEG.Raw("junk"), 4});
        C.JPEG.Add(jmApp1, Exif, "exif");
        C.JPEG.Add(jmStartOfScan, Bin({1, 1, 0, 0, 0x3F, 0}), "other");
        Cases.push_back(C);
    }
    {
        Case C{"FF 00 after SOI", {}, {}};
        // FF 00 right after SOI is listed as a segment with marker 0, not skipped as junk.
        C.JPEG.Add(0x00, "", "other");
        C.JPEG.Add(jmApp1, Exif, "exif");
        C.JPEG.Add(jmStartOfScan, Bin({1, 1, 0, 0, 0x3F, 0}), "other");
        Cases.push_back(C);
    }
    {
        Case C{"junk before SOS", {}, {}};
        C.JPEG.Add(jmApp1, Exif, "exif");
        C.JPEG.Add(jmQuantizationTable, std::string(65, 'q'), "other");
        C.Skipped.push_back({C.JPEG.Raw(Bin({0x11, 0x22, 0x33})), 3});
        C.JPEG.Add(jmStartOfScan, Bin({1, 1, 0, 0, 0x3F, 0}), "other");
        Cases.push_back(C);
    }
    TTempDir Dir;
    std::vector<std::string> Files;
    for (const auto& C : Cases) Files.push_back(Dir.Write(std::string(C.Name) + ".jpg", C.JPEG.Bytes + Scan).string());
    const TJsonArray Objects = Inspect(Files);
    ASSERT_EQ(Objects.size(), Cases.size());
    const bool WithExiv2 = Exiv2Installed();
    for (size_t I = 0; I < Cases.size(); ++I) {
        SCOPED_TRACE(Cases[I].Name);
        const TJson& O = Objects[I];
        EXPECT_FALSE(O.Has("error"));
        std::vector<TSegmentRow> Expected;
        for (const auto& [Row, Kind] : Cases[I].JPEG.Segments) Expected.push_back(Row);
        auto Found = SegmentsOf(O);
        EXPECT_EQ(Found, Expected);
        std::vector<std::pair<int64_t, int64_t>> Skipped;
        for (const auto& J : O["skipped"].Array()) Skipped.push_back({J["offset"].Number(), J["size"].Number()});
        EXPECT_EQ(Skipped, Cases[I].Skipped);
        // The EXIF segment after the junk is read.
        EXPECT_TRUE(O.Has("tiff"));
        if (!WithExiv2) continue;
        const auto ByExiv2 = Exiv2Segments(Files[I]);
        // Where exiv2 gives no size, ours is blanked before comparing. The loop stops at the
        // shorter list, so a different count still fails below.
        for (size_t K = 0; K < Found.size() && K < ByExiv2.size(); ++K)
            if (ByExiv2[K].Size < 0) Found[K].Size = -1;
        EXPECT_EQ(Found, ByExiv2);
    }
}

// Damaged files are read as far as they hold whole segments, as decoders and the peers read
// them: show, list and inspect give what is there, and inspect tells where a file was cut.
TEST(CliInspect, DamagedFilesGiveWhatTheyHold)
{
    // Make "Acme" is 5 bytes, too long to fit in the entry, so it follows the header and directory
    // at 26: 8 + 2 + 12 + 4.
    TestTiff::Writer Tiff(SmallEndian);
    Tiff.Directory({{271, 2, 5, 26}});
    Tiff.Raw(std::string("Acme\0", 5));
    const std::string Exif = "Exif" + Bin({0, 0}) + Tiff.Str();
    const std::string JFIF = "JFIF" + Bin({0, 1, 2});
    const std::string SOSData = Bin({1, 1, 0, 0, 0x3F, 0});
    const std::string Scan = Bin({0x12, 0xFF, 0x00, 0x34});
    const std::string EOI = Bin({0xFF, 0xD9});
    struct Case {
        const char* Name;
        TJPEGFixture JPEG;
        int64_t CutOffAt = -1;
        bool ExifRead = true;
        std::vector<std::pair<int64_t, int64_t>> Skipped = {};
    };
    std::vector<Case> Cases;
    // The other members keep their defaults: no cut, EXIF read, nothing skipped.
    const auto Start = [](const char* Name) { return Case{Name, {}}; };
    const auto ExifAndPicture = [&](Case& C) {
        C.JPEG.Add(jmApp1, Exif, "exif");
        C.JPEG.Add(jmStartOfScan, SOSData, "other");
        C.JPEG.Raw(Scan + EOI);
    };
    {
        Case C = Start("junk between segments");
        C.JPEG.Add(jmJFIF, JFIF, "other");
        C.Skipped.push_back({C.JPEG.Raw("junk"), 4});
        ExifAndPicture(C);
        Cases.push_back(C);
    }
    {
        Case C = Start("fill bytes before segments");
        // FF fill bytes before a marker count neither as junk nor as a segment: Skipped stays
        // empty and the rows still start at the markers.
        C.JPEG.Raw(Bin({0xFF, 0xFF}));
        C.JPEG.Add(jmApp1, Exif, "exif");
        C.JPEG.Raw(Bin({0xFF}));
        C.JPEG.Add(jmStartOfScan, SOSData, "other");
        C.JPEG.Raw(Scan + EOI);
        Cases.push_back(C);
    }
    {
        Case C = Start("a length past the end");
        C.JPEG.Add(jmJFIF, JFIF, "other");
        C.JPEG.Add(jmApp1, Exif, "exif");
        // An APP2 whose length field FF 00 runs past the end of the file. The warning names its
        // marker's offset, and only the two earlier segments are listed.
        C.CutOffAt = C.JPEG.Raw(Bin({0xFF, 0xE2, 0xFF, 0x00}) + "ICC" + Scan + EOI);
        Cases.push_back(C);
    }
    {
        Case C = Start("cut off in a length field");
        C.JPEG.Add(jmApp1, Exif, "exif");
        // Only one of the two length bytes is present.
        C.CutOffAt = C.JPEG.Raw(Bin({0xFF, 0xDB, 0x00}));
        Cases.push_back(C);
    }
    {
        Case C = Start("cut off inside the EXIF segment");
        C.JPEG.Add(jmJFIF, JFIF, "other");
        // The length field claims the whole EXIF payload, which is small enough here for the low
        // byte alone, but only 16 bytes follow. So no row is recorded and no TIFF is read.
        C.CutOffAt = C.JPEG.Raw(Bin({0xFF, 0xE1, 0, static_cast<int>(Exif.size() + 2)}) + Exif.substr(0, 16));
        C.ExifRead = false;
        Cases.push_back(C);
    }
    {
        // Another program's header before SOI: the picture behind it is read, the header listed
        // as junk.
        Case C = Start("SOI behind junk");
        // Replaced before any Add, so every recorded offset already counts the four junk bytes.
        C.JPEG.Bytes = "junk" + C.JPEG.Bytes;
        C.Skipped.push_back({0, 4});
        ExifAndPicture(C);
        Cases.push_back(C);
    }
    {
        // The segments are whole: no warning.
        Case C = Start("cut off inside the picture data");
        C.JPEG.Add(jmApp1, Exif, "exif");
        C.JPEG.Add(jmStartOfScan, SOSData, "other");
        // No EOI follows the scan data.
        C.JPEG.Raw(Scan);
        Cases.push_back(C);
    }
    TTempDir Dir;
    std::vector<std::string> Files;
    for (const auto& C : Cases) Files.push_back(Dir.Write(std::string(C.Name) + ".jpg", C.JPEG.Bytes).string());
    const TRun InspectRun = RunCli([&] {
        std::vector<std::string> Args = {"inspect"};
        Args.insert(Args.end(), Files.begin(), Files.end());
        return Args;
    }());
    // Every damaged file still exits 0.
    EXPECT_EQ(InspectRun.ExitCode, 0) << InspectRun.Errors;
    const TJsonArray Inspected = Parse(InspectRun);
    ASSERT_EQ(Inspected.size(), Cases.size());
    for (size_t I = 0; I < Cases.size(); ++I) {
        const Case& C = Cases[I];
        SCOPED_TRACE(C.Name);
        const TJson& O = Inspected[I];
        EXPECT_FALSE(O.Has("error"));
        std::vector<TSegmentRow> Expected;
        for (const auto& [Row, Kind] : C.JPEG.Segments) Expected.push_back(Row);
        EXPECT_EQ(SegmentsOf(O), Expected);
        if (C.CutOffAt >= 0) {
            ASSERT_TRUE(O.Has("warning"));
            EXPECT_EQ(O["warning"].String(), "truncated at " + std::to_string(C.CutOffAt));
        } else {
            EXPECT_FALSE(O.Has("warning"));
        }
        EXPECT_EQ(O.Has("tiff"), C.ExifRead);
        std::vector<std::pair<int64_t, int64_t>> Skipped;
        for (const auto& J : O["skipped"].Array()) Skipped.push_back({J["offset"].Number(), J["size"].Number()});
        EXPECT_EQ(Skipped, C.Skipped);

        const TRun Show = RunCli({"show", Files[I]});
        EXPECT_EQ(Show.ExitCode, 0) << Show.Errors;
        const TJsonArray Shown = Parse(Show);
        ASSERT_EQ(Shown.size(), 1u);
        // show and list must agree with inspect on whether the EXIF segment was read: the Make tag
        // appears once or not at all.
        EXPECT_EQ(Shown[0].Has("exif") && Shown[0]["exif"].Has("CameraMake"), C.ExifRead);
        const TRun List = RunCli({"list", Files[I]});
        EXPECT_EQ(List.ExitCode, 0) << List.Errors;
        EXPECT_EQ(std::ranges::count(List.Lines, std::string("   Camera make\tAcme")), C.ExifRead ? 1 : 0);
    }
}

TEST(CliInspectCorpus, ReadsEveryFileWithoutACrash)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    std::vector<std::string> Args = {"inspect"};
    Args.insert(Args.end(), Files.begin(), Files.end());
    const TRun Run = RunCli(Args);
    // Status 1 is allowed because a corpus file may fail to read; any other status fails.
    EXPECT_TRUE(Run.ExitCode == 0 || Run.ExitCode == 1) << Run.ExitCode;
    const TJsonArray Objects = Parse(Run);
    ASSERT_EQ(Objects.size(), Files.size());
    // Each file member must equal its argument exactly.
    for (size_t I = 0; I < Files.size(); ++I) EXPECT_EQ(Objects[I]["file"].String(), Files[I]);
}

TEST(CliInspectCorpus, JPEGSegmentsAgreeWithExiv2)
{
    std::vector<std::string> JPEGs;
    for (const auto& F : CorpusFiles())
        if (HasJPEGHeader(F)) JPEGs.push_back(F);
    if (JPEGs.empty()) GTEST_SKIP() << "no JPEG files at " << TESSEL_CORPUS_DIR;
    if (!Exiv2Installed()) GTEST_SKIP() << "exiv2 is not installed";
    const TJsonArray Objects = Inspect(JPEGs);
    ASSERT_EQ(Objects.size(), JPEGs.size());
    size_t Compared = 0;
    for (size_t I = 0; I < JPEGs.size(); ++I) {
        const auto Expected = Exiv2Segments(JPEGs[I]);
        // Files for which exiv2 lists no segment are not compared.
        if (Expected.empty()) continue;  // nothing exiv2 could list
        ++Compared;
        auto Found = SegmentsOf(Objects[I]);
        // Where exiv2 gives up before SOS, our list begins with its.
        if (Expected.back().Marker != jmStartOfScan && Found.size() > Expected.size()) Found.resize(Expected.size());
        // exiv2 gives no length for SOS.
        for (size_t K = 0; K < Found.size() && K < Expected.size(); ++K)
            if (Expected[K].Size < 0) Found[K].Size = -1;
        EXPECT_EQ(Found, Expected) << JPEGs[I];
    }
    // The count of compared files is printed for the run log.
    std::printf("compared the segments of %zu of %zu JPEG files with exiv2 -pS\n", Compared, JPEGs.size());
    EXPECT_GT(Compared, 0u);
}
