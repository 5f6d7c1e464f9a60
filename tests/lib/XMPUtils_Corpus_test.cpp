// The XMP packets of the sample camera files: every one loads, is written back as it was read,
// and after an edit keeps every other value exiftool reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Tessel.Exif.h"
#include "Tessel.Exif.XMPUtils.h"
#include "lib/TestCli.h"
#include "lib/TestXMP.h"

namespace {

struct TCorpusPacket {
    std::string File;
    std::string Stored;  // the packet bytes in the file, without the identifier of an APP1 segment
};

// The files of the corpus with an XMP packet, found the way the EXIF container finds it.
std::vector<TCorpusPacket> CorpusPackets()
{
    std::vector<TCorpusPacket> Result;
    for (const auto& F : CorpusFiles()) {
        TExifData Data;
        try {
            Data.LoadFromGraphic(F);
        } catch (const std::exception&) {
            continue;  // files the EXIF container refuses are its tests' business
        }
        const IMetadataBlockPtr Block = Data.XMPPacket().DataToLazyLoad();
        if (!Block) continue;
        std::string Stored = BytesOf(Block->GetData());
        if (Stored.starts_with(XMPHeaderText())) Stored.erase(0, XMPHeaderText().size());
        Result.push_back({F, std::move(Stored)});
    }
    return Result;
}

// What exiftool reads from the XMP of each file, one "[group] name : value" line each; one run
// for all files.
std::map<std::string, std::vector<std::string>> ExiftoolXMP(const std::vector<std::string>& Files)
{
    std::string Command = "exiftool -XMP:all -a -G1 -s -n";
    for (const auto& F : Files) Command += ' ' + ShellQuote(F);
    std::map<std::string, std::vector<std::string>> Result;
    std::vector<std::string>* Lines = nullptr;
    std::istringstream Output(CommandOutput(Command + " 2>&1"));
    for (std::string Line; std::getline(Output, Line);) {
        if (Line.starts_with("======== "))
            Lines = &Result[Line.substr(9)];
        else if (Lines && Line.starts_with("["))
            Lines->push_back(Line);
    }
    return Result;
}

}  // namespace

TEST(XMPCorpus, EveryPacketLoadsAndAnUnchangedOneIsWrittenBackAsRead)
{
    const auto Packets = CorpusPackets();
    if (Packets.empty()) GTEST_SKIP() << "no XMP packets in a corpus at " << TESSEL_CORPUS_DIR;
    size_t PaddingAdded = 0;
    for (const auto& [File, Stored] : Packets) {
        // Never parsed: the block itself, in the file written too.
        TExifData Data;
        Data.LoadFromGraphic(File);
        EXPECT_EQ(Saved(Data.XMPPacket()), Stored) << File;
        TMemoryStream In, Out;
        In.LoadFromFile(File);
        TGraphicSaveMethod Save;
        Data.XMPPacket().GetGraphicSaveMethod(In, Save);
        Save(In, Out);
        Out.SetPosition(0);
        TExifData Written;
        Written.LoadFromGraphic(Out);
        ASSERT_NE(Written.XMPPacket().DataToLazyLoad(), nullptr) << File;
        EXPECT_EQ(Saved(Written.XMPPacket()), Stored) << File;

        // Parsed but unchanged: the text read, zero bytes as spaces, one padding space at most.
        TXMPPacket Packet;
        ASSERT_NO_THROW(Packet.LoadFromGraphic(File)) << File;
        std::string Expected = Stored;
        std::ranges::replace(Expected, '\0', ' ');
        if (!Expected.ends_with(' ')) {
            Expected += ' ';
            ++PaddingAdded;
        }
        EXPECT_EQ(Saved(Packet), Expected) << File;

        // Regenerated: the same model again.
        Packet.ResetRawXMLCache();
        TXMPPacket Back;
        ASSERT_NO_THROW(Back.SetRawXML(Saved(Packet))) << File;
        EXPECT_EQ(ModelOf(Back), ModelOf(Packet)) << File;
    }
    std::printf("%zu corpus XMP packets loaded; written back unparsed byte for byte, and parsed with the same bytes "
                "(%zu with one padding space added); regenerated to the same model\n",
                Packets.size(), PaddingAdded);
}

TEST(XMPCorpus, ADescriptionEditedThroughTheExifMirrorKeepsEveryOtherValueForExiftool)
{
    const auto Packets = CorpusPackets();
    if (Packets.empty()) GTEST_SKIP() << "no XMP packets in a corpus at " << TESSEL_CORPUS_DIR;
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    TTempDir Dir;
    const std::string NewDescription = "Edited \"description\" <&>";
    // The regenerated packet keeps the model, not the toolkit attribute of the wrapper, and orders
    // the schemas by namespace. exiftool takes the line break inside an empty structure written
    // with rdf:parseType="Resource" for a value (shown as "."); the structure written holds none.
    const auto Comparable = [](std::vector<std::string> Lines) {
        std::erase_if(Lines, [](const std::string& L) {
            return L.starts_with("[XMP-dc]        Description ") || L.starts_with("[XMP-x]         XMPToolkit ");
        });
        for (std::string& L : Lines)
            if (L.ends_with(" : .")) L.pop_back();
        std::ranges::sort(Lines);
        return Lines;
    };
    std::vector<std::string> Originals, Copies;
    for (const auto& Packet : Packets) {
        Originals.push_back(Packet.File);
        const auto Copy = Dir.Path() / std::filesystem::path(Packet.File).filename();
        std::filesystem::copy_file(Packet.File, Copy);
        // The description edited as the program does, through the EXIF container's mirror; the
        // policy makes the mirror create the XMP description where the packet has none.
        TExifData Edited;
        Edited.LoadFromGraphic(Copy.string());
        Edited.SetXMPWritePolicy(xwAlwaysUpdate);
        Edited.SetImageDescription(NewDescription);
        Edited.XMPPacket().SaveToGraphic(Copy.string());
        Copies.push_back(Copy.string());
    }
    auto Before = ExiftoolXMP(Originals), After = ExiftoolXMP(Copies);
    for (size_t I = 0; I < Originals.size(); ++I) {
        const auto& Read = After[Copies[I]];
        EXPECT_NE(std::ranges::find(Read, "[XMP-dc]        Description                     : " + NewDescription), Read.end())
            << Originals[I];
        const auto Old = Comparable(Before[Originals[I]]), New = Comparable(Read);
        std::vector<std::string> Lost, Gained;
        std::ranges::set_difference(Old, New, std::back_inserter(Lost));
        std::ranges::set_difference(New, Old, std::back_inserter(Gained));
        EXPECT_TRUE(!Old.empty() && Lost.empty() && Gained.empty())
            << Originals[I] << "\nlost:\n" << GetStringsText(Lost) << "gained:\n" << GetStringsText(Gained);
    }
    std::printf("%zu corpus files with a description edited through the EXIF mirror read alike by exiftool otherwise\n",
                Packets.size());
}
