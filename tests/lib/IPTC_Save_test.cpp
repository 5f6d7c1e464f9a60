/*
 * Checks writing IPTC into existing JPEG, PSD and TIFF files: where the new data go and what of
 * the old file stays. It also checks how Photoshop's digest of the IPTC data is kept in step, and
 * how oversized data are split across APP13 segments. The helpers build Adobe resources and
 * segments as byte strings, and SaveJPEG runs DoSaveToJPEG from one memory stream into another so
 * each case compares whole files. Tests on files on disk, or on a corpus compared with exiftool,
 * skip when either is absent.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Tessel.Exif.IPTC.h"
#include "lib/TestBytes.h"
#include "lib/TestCli.h"
#include "lib/TestJPEG.h"
#include "lib/TestPersist.h"
#include "lib/TestPSD.h"
#include "lib/TestTiff.h"
#include "rtl/MD5.h"

using namespace Tessel::Exif;

namespace {

// One 2:25 keyword, "abc".
const std::string Keyword = Bin({0x1C, 2, 0x19, 0, 3}) + "abc";

// The bytes of one Adobe resource of the given type holding Data, as CreateAdobeBlock saves it.
std::string Resource(int Type, std::string_view Data)
{
    TBytesPersist Source{std::string(Data)};
    TMemoryStream S;
    CreateAdobeBlock(static_cast<uint16_t>(Type), &Source)->SaveToStream(S);
    return BytesOf(S);
}

// An APP13 segment: the Photoshop 3.0 signature with its zero byte, then the resources as given.
std::string App13(std::string_view Resources) { return JPEGSegment(jmApp13, std::string("Photoshop 3.0") + Bin({0}) + std::string(Resources)); }

// The resources cut at Cut into two segments, as Photoshop splits big ones.
std::string App13Pieces(const std::string& Resources, size_t Cut) { return App13(Resources.substr(0, Cut)) + App13(Resources.substr(Cut)); }

// The 16-byte MD5 of Data as raw bytes.
std::string MD5Of(std::string_view Data)
{
    const auto Bytes = MD5(Data);
    return std::string(Bytes.begin(), Bytes.end());
}

// A digest resource: the MD5 of Data.
std::string Digest(std::string_view Data) { return Resource(0x0425, MD5Of(Data)); }

// The container's IPTC bytes as SaveToStream writes them.
std::string BytesOfIPTC(TIPTCData& Data)
{
    TMemoryStream S;
    Data.SaveToStream(S);
    return BytesOf(S);
}

// Pieces of test files: APP0, a minimal little-endian Exif APP1, a quantisation-table segment, and
// a start of scan followed by image bytes and the end marker.
const std::string App0 = JPEGSegment(jmJFIF, "JFIF");
const std::string App1 = JPEGSegment(jmApp1, "Exif" + Bin({0, 0}) + "II" + Bin({0x2A, 0, 8, 0, 0, 0, 0, 0}));
const std::string Dqt = JPEGSegment(0xDB, "q");
const std::string Sos = JPEGSegment(jmStartOfScan, Bin({1, 2, 3})) + "picture" + Bin({0xFF, 0xD9});
const std::string Soi = Bin({0xFF, 0xD8});

std::string SaveJPEG(TIPTCData& Data, const std::string& File)
{
    TMemoryStream In, Out;
    SetBytes(In, File);
    // DoSaveToJPEG reads the whole of In and writes the complete new file to Out.
    Data.DoSaveToJPEG(In, Out);
    return BytesOf(Out);
}

}  // namespace

TEST(IPTCSaveToJPEG, PlacesReplacesAndRemovesIPTCBlocks)
{
    TIPTCData Full;
    // With UTF-8 not assumed, the saved IPTC of Full is just Keyword, with no 1:90 marker added.
    Full.SetAlwaysAssumeUTF8Encoding(false);
    {
        TMemoryStream S;
        SetBytes(S, Keyword);
        Full.LoadFromStream(S);
    }
    // 0x0404 is the IPTC resource type; 0x03ED is another resource that must survive untouched.
    const std::string NewIPTC = Resource(0x0404, Keyword);
    const std::string OtherBlock = Resource(0x03ED, "resolution");
    const std::string OldIPTC = Resource(0x0404, Bin({0x1C, 2, 5, 0, 1}) + "x");
    TIPTCData None;

    struct Case {
        const char* Name;
        TIPTCData* Data;
        std::string In, Out;
    };
    // Full replaces or adds exactly one IPTC resource, while None only removes. A new APP13 goes
    // after APP0 and APP1, before the first other segment. Inside an existing Adobe segment the
    // IPTC resource comes first and other resources keep their order. Split segments are joined
    // and written back as one. A non-Adobe APP13 stays, with the new segment put in front of it.
    const Case Cases[] = {
        {"a new APP13 after APP0 and APP1", &Full, Soi + App0 + App1 + Dqt + Sos, Soi + App0 + App1 + App13(NewIPTC) + Dqt + Sos},
        {"the new IPTC block first, other blocks kept", &Full, Soi + App0 + App13(OldIPTC + OtherBlock) + Dqt + Sos,
         Soi + App0 + App13(NewIPTC + OtherBlock) + Dqt + Sos},
        {"an empty container removes IPTC blocks only", &None, Soi + App0 + App13(OtherBlock + OldIPTC) + Sos,
         Soi + App0 + App13(OtherBlock) + Sos},
        {"a segment left without blocks keeps its header", &None, Soi + App13(OldIPTC) + Sos, Soi + App13("") + Sos},
        {"an empty container adds nothing", &None, Soi + App0 + Dqt + Sos, Soi + App0 + Dqt + Sos},
        {"an empty IPTC resource is replaced, not kept beside the new one", &Full, Soi + App13(Resource(0x0404, "") + OtherBlock) + Sos,
         Soi + App13(NewIPTC + OtherBlock) + Sos},
        {"a second Adobe segment gets no second IPTC block", &Full, Soi + App13(OldIPTC) + Dqt + App13(OtherBlock + OldIPTC) + Sos,
         Soi + App13(NewIPTC) + Dqt + App13(OtherBlock) + Sos},
        // Photoshop cuts resources too big for one segment anywhere, here inside the IPTC block.
        {"IPTC in the second piece of a split segment", &Full,
         Soi + App0 + App13Pieces(OtherBlock + OldIPTC, OtherBlock.size() + 5) + Dqt + Sos,
         Soi + App0 + App13(NewIPTC + OtherBlock) + Dqt + Sos},
        {"an empty container removes IPTC from a split segment", &None, Soi + App13Pieces(OtherBlock + OldIPTC, 3) + Sos,
         Soi + App13(OtherBlock) + Sos},
        {"other APP13 content stays", &Full, Soi + JPEGSegment(jmApp13, "not Adobe data at all") + Sos,
         Soi + App13(NewIPTC) + JPEGSegment(jmApp13, "not Adobe data at all") + Sos},
        // Where the walk meets nothing but APP0 and APP1, the new segment follows them.
        {"after the last segment, junk behind it kept", &Full, Soi + App0 + App1 + "junk", Soi + App0 + App1 + App13(NewIPTC) + "junk"},
    };
    for (const auto& C : Cases) EXPECT_EQ(SaveJPEG(*C.Data, C.In), C.Out) << C.Name;
}

// A digest that matched the old IPTC data says the XMP was written with it: it follows the new
// data. One that no longer matched stays as the file had it; none is made where there was none.
TEST(IPTCSaveToJPEG, TheIPTCDigestFollowsTheDataWhereItWasCurrent)
{
    TIPTCData Full;
    Full.SetAlwaysAssumeUTF8Encoding(false);
    {
        TMemoryStream S;
        SetBytes(S, Keyword);
        Full.LoadFromStream(S);
    }
    TIPTCData None;
    const std::string OldData = Bin({0x1C, 2, 5, 0, 1}) + "x";
    const std::string OldIPTC = Resource(0x0404, OldData);
    const std::string NewIPTC = Resource(0x0404, Keyword);
    const std::string OtherBlock = Resource(0x03ED, "resolution");
    // A digest of bytes that no IPTC data here match.
    const std::string Stale = Digest("other data");
    struct Case {
        const char* Name;
        TIPTCData* Data;
        std::string In, Out;
    };
    // A digest counts as current when it equals the MD5 of the old IPTC bytes or, where there were
    // none, the MD5 of nothing or sixteen zeros. A current digest is replaced by Digest(Keyword),
    // and any other is kept as it is. Zeros next to real old data are therefore stale and stay.
    const Case Cases[] = {
        {"a current digest gets the new data's", &Full, Soi + App13(OldIPTC + OtherBlock + Digest(OldData)) + Sos,
         Soi + App13(NewIPTC + OtherBlock + Digest(Keyword)) + Sos},
        {"the digest of no IPTC data is current too", &Full, Soi + App13(OtherBlock + Digest("")) + Sos,
         Soi + App13(NewIPTC + OtherBlock + Digest(Keyword)) + Sos},
        {"so are zeros for no IPTC data", &Full, Soi + App13(Resource(0x0404, "") + Resource(0x0425, std::string(16, '\0'))) + Sos,
         Soi + App13(NewIPTC + Digest(Keyword)) + Sos},
        {"but not for some", &Full, Soi + App13(OldIPTC + Resource(0x0425, std::string(16, '\0'))) + Sos,
         Soi + App13(NewIPTC + Resource(0x0425, std::string(16, '\0'))) + Sos},
        {"a digest in a segment of its own", &Full, Soi + App13(OldIPTC) + Dqt + App13(Digest(OldData)) + Sos,
         Soi + App13(NewIPTC) + Dqt + App13(Digest(Keyword)) + Sos},
        {"a stale digest stays", &Full, Soi + App13(OldIPTC + Stale) + Sos, Soi + App13(NewIPTC + Stale) + Sos},
        {"none is added", &Full, Soi + App13(OldIPTC + OtherBlock) + Sos, Soi + App13(NewIPTC + OtherBlock) + Sos},
        {"the digest goes with the IPTC data", &None, Soi + App13(OldIPTC + OtherBlock + Digest(OldData)) + Sos,
         Soi + App13(OtherBlock) + Sos},
    };
    for (const auto& C : Cases) EXPECT_EQ(SaveJPEG(*C.Data, C.In), C.Out) << C.Name;

    // The same in a Photoshop file.
    TBytesPersist Old(OldData), OldDigest(MD5Of(OldData));
    TMemoryStream Psd, PsdOut;
    // A PSD with the old IPTC resource, its current digest, and a four-byte empty layer section.
    SetBytes(Psd, PSDFile({CreateAdobeBlock(0x0404, &Old), CreateAdobeBlock(0x0425, &OldDigest)}, Bin({0, 0, 0, 0})));
    Full.DoSaveToPSD(Psd, PsdOut);
    PsdOut.SetPosition(0);
    TPSDInfo Info;
    std::string Resources;
    // Gathers the resources of the written PSD in order, to compare them as bytes.
    for (const auto& B : Enumerate(ParsePSDHeader(PsdOut, Info))) {
        TMemoryStream S;
        B->SaveToStream(S);
        Resources += BytesOf(S);
    }
    // The same rule holds as in JPEG: the current digest is replaced by that of the new data.
    EXPECT_EQ(Resources, NewIPTC + Digest(Keyword));
}

// A TIFF keeps Photoshop's resources, the digest among them, in tag 34377 of its first directory.
TEST(IPTCSaveToTIFF, TheIPTCDigestInPhotoshopsResourcesFollowsTheData)
{
    TIPTCData Data;
    Data.SetCity("Bonn");
    // The tag holds whole LONGs; the digest is that of the bytes stored, padding included, as
    // exiftool computes it.
    std::string NewData = BytesOfIPTC(Data);
    // Rounds up to a multiple of four; for example 17 bytes become (17+3)/4*4 = 20.
    NewData.resize((NewData.size() + 3) / 4 * 4, '\0');
    ASSERT_NE(NewData, BytesOfIPTC(Data)) << "the case needs padding";
    const std::string OldData = Bin({0x1C, 2, 5, 0, 3}) + "old";
    const std::string OtherBlock = Resource(0x03ED, "resolution");
    struct Case {
        const char* Name;
        std::string OldResources, NewResources;
    };
    const Case Cases[] = {
        {"a current digest follows", OtherBlock + Digest(OldData), OtherBlock + Digest(NewData)},
        {"a stale one stays", OtherBlock + Digest("other"), OtherBlock + Digest("other")},
        {"none is added", OtherBlock, OtherBlock},
    };
    for (const auto& C : Cases) {
        TestTiff::Writer W(BigEndian);
        // The directory starts at 8 and holds 2 count bytes, three 12-byte entries and the 4-byte
        // next offset, so its data begin at 50, where the 8 bytes of OldData go. The resources
        // follow at 58.
        const uint32_t ResourcesAt = 8 + 2 + 3 * 12 + 4 + static_cast<uint32_t>(OldData.size());
        // Tag 33723 is UNDEFINED here and tag 34377 is BYTE.
        W.Directory({{256, 3, 1, 0x00010000},
                     {33723, 7, static_cast<uint32_t>(OldData.size()), 50},
                     {34377, 1, static_cast<uint32_t>(C.OldResources.size()), ResourcesAt}});
        W.Raw(OldData);
        W.Raw(C.OldResources);
        TMemoryStream In, Out;
        W.CopyTo(In);
        Data.DoSaveToTIFF(In, Out);
        Out.SetPosition(0);
        const auto Parser = ParseTiff(Out);
        auto Chain = Parser->GetEnumerator();
        ASSERT_TRUE(Chain.MoveNext());
        std::map<int, std::pair<TTiffDataType, std::string>> Tags;
        // Maps every tag of the first directory to its type and its bytes.
        for (const auto& Info : Chain.GetCurrent()->GetTagInfo())
            Tags[Info.ID] = {Info.DataType, BytesOf(LoadTiffTagBytes(*Parser, Info)->Data())};
        // The IPTC tag holds the padded bytes, and 34377 keeps type BYTE.
        EXPECT_EQ(Tags[33723].second, NewData) << C.Name;
        EXPECT_EQ(Tags[34377], std::make_pair(tdByte, C.NewResources)) << C.Name;
    }
}

// IPTC data beyond what one segment holds are split over several and read back whole.
TEST(IPTCSaveToJPEG, DataTooBigForOneSegmentAreSplitAndReadBack)
{
    // 100000 bytes need more than one segment.
    const std::string Caption(100000, 'c');
    TIPTCData Data;
    Data.SetCaptionOrAbstract(Caption);
    TMemoryStream Out;
    {
        TMemoryStream In;
        SetBytes(In, Soi + App0 + App13(Resource(0x03ED, "resolution")) + Dqt + Sos);
        Data.DoSaveToJPEG(In, Out);
    }
    std::vector<int64_t> Sizes;
    Out.SetPosition(0);
    // Segment sizes as JPEGHeader reads them, one per APP13 piece, without joining.
    for (const auto& Segment : Enumerate(JPEGHeader(Out, {jmApp13}))) Sizes.push_back(Segment->GetData().Size());
    ASSERT_EQ(Sizes.size(), 2u);
    // The first piece is full: 65535, the largest segment length, less the two bytes of the length
    // field itself.
    EXPECT_EQ(Sizes[0], 65533);
    TIPTCData Back;
    Out.SetPosition(0);
    ASSERT_TRUE(Back.LoadFromGraphic(Out));
    EXPECT_EQ(Back.CaptionOrAbstract(), Caption);
    Out.SetPosition(0);
    std::vector<int> Types;
    // Joining the pieces shows one Adobe segment with IPTC first and the old resource after it.
    for (const auto& Segment : Enumerate(JPEGHeaderJoiningAdobeApp13(Out, {jmApp13})))
        for (const auto& Block : Enumerate(Segment)) Types.push_back(Block->GetTypeID());
    EXPECT_EQ(Types, (std::vector<int>{0x0404, 0x03ED}));

    // A second save finds the pieces as one and writes them once.
    TIPTCData Again;
    Again.SetCity("Bonn");
    TMemoryStream Twice;
    Out.SetPosition(0);
    Again.DoSaveToJPEG(Out, Twice);
    // The big IPTC is replaced by Again's bytes, and the pieces become one APP13 in the old place.
    EXPECT_EQ(BytesOf(Twice), Soi + App0 + App13(Resource(0x0404, BytesOfIPTC(Again)) + Resource(0x03ED, "resolution")) + Dqt + Sos);
}

TEST(IPTCSaveToPSDAndTIFF, ReplacesTheIPTCResourceAndTag)
{
    TIPTCData Data;
    Data.ApplicationSection().Append(25)->WriteString("neu");

    TBytesPersist Old(Keyword), Other("other");
    TMemoryStream Psd;
    // The layers section is copied as it is.
    SetBytes(Psd, PSDFile({CreateAdobeBlock(0x0404, &Old), CreateAdobeBlock(1005, &Other)}, Bin({0, 0, 0, 4, 0, 0, 0xCA, 0xFE})));
    TMemoryStream PsdOut;
    Data.DoSaveToPSD(Psd, PsdOut);
    PsdOut.SetPosition(0);
    TPSDInfo Info;
    std::vector<std::pair<int, std::string>> Found;
    for (const auto& B : Enumerate(ParsePSDHeader(PsdOut, Info))) Found.emplace_back(B->GetTypeID(), BytesOf(B->GetData()));
    ASSERT_EQ(Found.size(), 2u);
    EXPECT_EQ(Found[0].first, 0x0404);
    EXPECT_EQ(Found[1], (std::pair<int, std::string>{1005, "other"}));
    // Everything from the layer section's offset on is copied unchanged.
    EXPECT_EQ(BytesOf(PsdOut).substr(static_cast<size_t>(Info.LayersSectionOffset())), Bin({0, 0, 0, 4, 0, 0, 0xCA, 0xFE}));

    // A cut-off file is saved as far as it goes: a layer section shorter than its length is
    // copied as it is; after resources that end early there is nothing to copy.
    for (const bool ResourcesCut : {false, true}) {
        std::string Cut = PSDFile({CreateAdobeBlock(1005, &Other)}, ResourcesCut ? "" : Bin({0, 0, 0, 50, 1, 2}));
        // Raising this header byte by 100 leaves the resource section cut off.
        if (ResourcesCut) Cut[33] = static_cast<char>(Cut[33] + 100);
        SetBytes(Psd, Cut);
        // Clear empties the output stream between passes.
        PsdOut.Clear();
        Data.DoSaveToPSD(Psd, PsdOut);
        PsdOut.SetPosition(0);
        Found.clear();
        for (const auto& B : Enumerate(ParsePSDHeader(PsdOut, Info))) Found.emplace_back(B->GetTypeID(), BytesOf(B->GetData()));
        ASSERT_EQ(Found.size(), 2u) << ResourcesCut;
        EXPECT_EQ(Found[1], (std::pair<int, std::string>{1005, "other"})) << ResourcesCut;
        EXPECT_EQ(BytesOf(PsdOut).substr(static_cast<size_t>(Info.LayersSectionOffset())),
                  ResourcesCut ? "" : Bin({0, 0, 0, 50, 1, 2}));
    }

    // Tag 33723 holds the 8 bytes of Keyword at offset 38, laid out as in the earlier TIFF.
    TestTiff::Writer W(BigEndian);
    W.Directory({{256, 3, 1, 0x00010000}, {33723, 7, 8, 38}});
    W.Raw(Keyword);
    TMemoryStream Tiff, TiffOut;
    W.CopyTo(Tiff);
    Data.DoSaveToTIFF(Tiff, TiffOut);
    TIPTCData Back;
    TiffOut.SetPosition(0);
    ASSERT_TRUE(Back.LoadFromGraphic(TiffOut));
    EXPECT_EQ(Back.ApplicationSection().Find(25)->ReadString(), "neu");

    TIPTCData Empty;
    TMemoryStream TiffEmpty;
    Tiff.SetPosition(0);
    // An empty container saving over the same TIFF.
    Empty.DoSaveToTIFF(Tiff, TiffEmpty);
    TiffEmpty.SetPosition(0);
    auto Chain = ParseTiff(TiffEmpty)->GetEnumerator();
    ASSERT_TRUE(Chain.MoveNext());
    EXPECT_FALSE(Chain.GetCurrent()->TagExists(33723, TTiffDataTypes::All(), 0)) << "an empty container removes the tag";
}

TEST(IPTCSaveToGraphic, AFileKeepsEverythingButItsIPTC)
{
    TTempDir Dir;
    const auto File = Dir.Write("a.jpg", Soi + App0 + Dqt + Sos);
    TIPTCData Data;
    Data.ApplicationSection().Append(120)->WriteString("Bildunterschrift");
    // SaveToJPEG rewrites the file in place.
    Data.SaveToJPEG(File.string());
    TIPTCData Back;
    ASSERT_TRUE(Back.LoadFromGraphic(File.string()));
    EXPECT_EQ(Back.ApplicationSection().Find(120)->ReadString(), "Bildunterschrift");
    // A container created fresh saves as UTF-8 and reads back marked as such.
    EXPECT_TRUE(Back.UTF8Encoded());

    const auto Png = Dir.Write("b.png", Bin({0x89, 'P', 'N', 'G'}));
    // Unlike loading, which returns false, saving to an unrecognised file throws.
    EXPECT_THROW(Data.SaveToGraphic(Png.string()), EUnsupportedGraphicFormat);
}

// Loading and saving an unchanged container keeps what exiftool reads from the IPTC data.
TEST(IPTCSaveCorpus, AnUnchangedContainerKeepsExiftoolsIPTCValues)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    TTempDir Dir;
    size_t Checked = 0;
    for (const auto& F : Files) {
        TIPTCData Data;
        // Files that do not load, or that hold no IPTC, are skipped.
        if (!Data.LoadFromGraphic(F) || Data.Empty()) continue;
        // Each save goes to a copy in the temporary folder, so the corpus files stay as they are.
        const auto Copy = Dir.Path() / std::filesystem::path(F).filename();
        std::filesystem::copy_file(F, Copy);
        Data.SaveToGraphic(Copy.string());
        // Tags are listed by group with numeric values, and stderr is included, so warnings must
        // match too.
        const auto Before = CommandOutput("exiftool -IPTC:all -a -G1 -s -n " + ShellQuote(F) + " 2>&1");
        const auto After = CommandOutput("exiftool -IPTC:all -a -G1 -s -n " + ShellQuote(Copy.string()) + " 2>&1");
        EXPECT_FALSE(Before.empty()) << F;
        EXPECT_EQ(After, Before) << F;
        ++Checked;
    }
    std::printf("IPTC of %zu corpus files saved unchanged and read back alike by exiftool\n", Checked);
}
