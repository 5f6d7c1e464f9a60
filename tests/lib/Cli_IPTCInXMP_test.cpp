// Keywords and IPTC texts on formats without IPTC data: written where XMP keeps them.
#include <gtest/gtest.h>

#include "Tessel.Exif.Formats.XMP.h"
#include "Tessel.Exif.IPTCInXMP.h"
#include "lib/TestCli.h"
#include "lib/TestContainers.h"
#include "lib/TestPNG.h"

using namespace Tessel::Exif;
using TestContainers::Fixture;

namespace {

struct TFormatCase {
    std::string Name, Bytes;
};

std::vector<TFormatCase> FormatsWithoutIPTC()
{
    return {{"a.png", Png(Time)},
            {"a.webp", Fixture("webp-lossy-5x3.webp")},
            {"a.jxl", Fixture("jxl-codestream-5x3.jxl")},
            {"a.heic", Fixture("heif/tiny.heic")},
            {"a.xmp", EmptyXMPSidecar()}};
}

}  // namespace

TEST(CliIPTCInXMP, KeywordsAndIPTCTextsGoIntoXMPWhereReadersLookForThem)
{
    for (const auto& [Name, Bytes] : FormatsWithoutIPTC()) {
        TTempDir Dir;
        const fs::path File = Dir.Write(Name, Bytes);
        const TRun Run = RunCli({"set", "--keywords", "Berg, Tal", "--iptc", "City=Bern", "--iptc", "SubLocation=Altstadt",
                                 "--iptc", "CaptionOrAbstract=Über den Dächern", "--iptc", "CopyrightNotice=© Ann",
                                 File.string()});
        ASSERT_EQ(Run.ExitCode, 0) << Name << Run.Errors;
        if (!ExiftoolInstalled()) continue;
        EXPECT_EQ(CommandOutput("exiftool -s3 -sep '|' -XMP-dc:Subject -XMP-photoshop:City -XMP-iptcCore:Location "
                                "-XMP-dc:Description -XMP-dc:Rights " +
                                ShellQuote(File.string())),
                  "Berg|Tal\nBern\nAltstadt\nÜber den Dächern\n© Ann\n")
            << Name;
        EXPECT_EQ(CommandOutput("exiftool -validate -warning -s3 " + ShellQuote(File.string())).substr(0, 2), "OK") << Name;

        // Empty values remove what they set; the other values stay.
        ASSERT_EQ(RunCli({"set", "--keywords", "", "--iptc", "City=", File.string()}).ExitCode, 0) << Name;
        EXPECT_EQ(CommandOutput("exiftool -s3 -XMP-dc:Subject -XMP-photoshop:City -XMP-iptcCore:Location " + ShellQuote(File.string())),
                  "Altstadt\n")
            << Name;
    }
}

// A value XMP has no place for would be dropped without a word: the file is refused and left as
// it was, and the other files of the call are still written.
TEST(CliIPTCInXMP, ATextWithoutAnXMPCounterpartIsRefusedForThatFile)
{
    TTempDir Dir;
    const fs::path Png1 = Dir.Write("a.png", Png(Time));
    const fs::path Jpeg = Dir.Write("b.jpg", Fixture("iptc-split-app13.jpg"));
    const TRun Run = RunCli({"set", "--iptc", "EditStatus=Final", Png1.string(), Jpeg.string()});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Errors.find("EditStatus"), std::string::npos) << Run.Errors;
    EXPECT_EQ(FileBytes(Png1), Png(Time));
    EXPECT_NE(FileBytes(Jpeg), Fixture("iptc-split-app13.jpg")) << "the JPEG file keeps IPTC and gets the value there";
}

TEST(IPTCInXMP, SettingWhatThePacketHoldsChangesNothing)
{
    TXMPPacket Packet;
    const std::vector<std::string> Keywords{"a", "b"};
    EXPECT_TRUE(SetKeywordsInXMP(Packet, Keywords));
    EXPECT_FALSE(SetKeywordsInXMP(Packet, Keywords));
    const TIPTCInXMP* Caption = FindIPTCInXMP("CaptionOrAbstract");
    ASSERT_NE(Caption, nullptr);
    EXPECT_TRUE(SetIPTCInXMP(Packet, *Caption, "Text "));
    EXPECT_FALSE(SetIPTCInXMP(Packet, *Caption, "Text")) << "stored without the trailing space";
    EXPECT_FALSE(SetIPTCInXMP(Packet, *FindIPTCInXMP("City"), "")) << "nothing to remove";
    EXPECT_EQ(FindIPTCInXMP("EditStatus"), nullptr);
    // Under a policy that only updates, new properties are still made: the user asked for them.
    TXMPPacket OnlyUpdates;
    OnlyUpdates.SetUpdatePolicy(xwUpdateIfExists);
    EXPECT_TRUE(SetIPTCInXMP(OnlyUpdates, *FindIPTCInXMP("City"), "Bern"));
    EXPECT_EQ(OnlyUpdates.UpdatePolicy(), xwUpdateIfExists);
    EXPECT_NE(OnlyUpdates.GetRawXML().find("Bern"), std::string::npos);
}
