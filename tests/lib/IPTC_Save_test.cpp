#include <gtest/gtest.h>

#include <filesystem>

#include "Tessel.Exif.IPTC.h"
#include "lib/TestBytes.h"
#include "lib/TestCli.h"
#include "lib/TestJPEG.h"
#include "lib/TestPersist.h"
#include "lib/TestPSD.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;

namespace {

const std::string Keyword = Bin({0x1C, 2, 0x19, 0, 3}) + "abc";

std::string Resource(int Type, std::string_view Data)
{
    TBytesPersist Source{std::string(Data)};
    TMemoryStream S;
    CreateAdobeBlock(static_cast<uint16_t>(Type), &Source)->SaveToStream(S);
    return BytesOf(S);
}

std::string App13(std::string_view Resources) { return JPEGSegment(jmApp13, std::string("Photoshop 3.0") + Bin({0}) + std::string(Resources)); }

const std::string App0 = JPEGSegment(jmJFIF, "JFIF");
const std::string App1 = JPEGSegment(jmApp1, "Exif" + Bin({0, 0}) + "II" + Bin({0x2A, 0, 8, 0, 0, 0, 0, 0}));
const std::string Dqt = JPEGSegment(0xDB, "q");
const std::string Sos = JPEGSegment(jmStartOfScan, Bin({1, 2, 3})) + "picture" + Bin({0xFF, 0xD9});
const std::string Soi = Bin({0xFF, 0xD8});

std::string SaveJPEG(TIPTCData& Data, const std::string& File)
{
    TMemoryStream In, Out;
    SetBytes(In, File);
    Data.DoSaveToJPEG(In, Out);
    return BytesOf(Out);
}

}  // namespace

TEST(IPTCSaveToJPEG, PlacesReplacesAndRemovesIPTCBlocks)
{
    TIPTCData Full;
    Full.SetAlwaysAssumeUTF8Encoding(false);
    {
        TMemoryStream S;
        SetBytes(S, Keyword);
        Full.LoadFromStream(S);
    }
    const std::string NewIPTC = Resource(0x0404, Keyword);
    const std::string OtherBlock = Resource(0x03ED, "resolution");
    const std::string OldIPTC = Resource(0x0404, Bin({0x1C, 2, 5, 0, 1}) + "x");
    TIPTCData None;

    struct Case {
        const char* Name;
        TIPTCData* Data;
        std::string In, Out;
    };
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
        {"a second Adobe segment gets no second IPTC block", &Full, Soi + App13(OldIPTC) + App13(OtherBlock + OldIPTC) + Sos,
         Soi + App13(NewIPTC) + App13(OtherBlock) + Sos},
        {"other APP13 content stays", &Full, Soi + JPEGSegment(jmApp13, "not Adobe data at all") + Sos,
         Soi + App13(NewIPTC) + JPEGSegment(jmApp13, "not Adobe data at all") + Sos},
        // Where the walk meets nothing but APP0 and APP1, the new segment follows them.
        {"after the last segment, junk behind it kept", &Full, Soi + App0 + App1 + "junk", Soi + App0 + App1 + App13(NewIPTC) + "junk"},
    };
    for (const auto& C : Cases) EXPECT_EQ(SaveJPEG(*C.Data, C.In), C.Out) << C.Name;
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
    EXPECT_EQ(BytesOf(PsdOut).substr(static_cast<size_t>(Info.LayersSectionOffset())), Bin({0, 0, 0, 4, 0, 0, 0xCA, 0xFE}));

    // A cut-off file is saved as far as it goes: a layer section shorter than its length is
    // copied as it is; after resources that end early there is nothing to copy.
    for (const bool ResourcesCut : {false, true}) {
        std::string Cut = PSDFile({CreateAdobeBlock(1005, &Other)}, ResourcesCut ? "" : Bin({0, 0, 0, 50, 1, 2}));
        if (ResourcesCut) Cut[33] = static_cast<char>(Cut[33] + 100);
        SetBytes(Psd, Cut);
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
    Data.SaveToJPEG(File.string());
    TIPTCData Back;
    ASSERT_TRUE(Back.LoadFromGraphic(File.string()));
    EXPECT_EQ(Back.ApplicationSection().Find(120)->ReadString(), "Bildunterschrift");
    EXPECT_TRUE(Back.UTF8Encoded());

    const auto Png = Dir.Write("b.png", Bin({0x89, 'P', 'N', 'G'}));
    EXPECT_THROW(Data.SaveToGraphic(Png.string()), EUnsupportedGraphicFormat);
}

// Loading and saving an unchanged container keeps what exiftool reads from the IPTC data.
TEST(IPTCSaveCorpus, AnUnchangedContainerKeepsExiftoolsIPTCValues)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (std::system("exiftool -ver >/dev/null 2>&1") != 0) GTEST_SKIP() << "exiftool is not installed";
    TTempDir Dir;
    size_t Checked = 0;
    for (const auto& F : Files) {
        TIPTCData Data;
        if (!Data.LoadFromGraphic(F) || Data.Empty()) continue;
        const auto Copy = Dir.Path() / std::filesystem::path(F).filename();
        std::filesystem::copy_file(F, Copy);
        Data.SaveToGraphic(Copy.string());
        const auto Before = CommandOutput("exiftool -IPTC:all -a -G1 -s -n " + ShellQuote(F) + " 2>&1");
        const auto After = CommandOutput("exiftool -IPTC:all -a -G1 -s -n " + ShellQuote(Copy.string()) + " 2>&1");
        EXPECT_FALSE(Before.empty()) << F;
        EXPECT_EQ(After, Before) << F;
        ++Checked;
    }
    std::printf("IPTC of %zu corpus files saved unchanged and read back alike by exiftool\n", Checked);
}
