/*
 * Runs each exifant-cli command on PNG, ORF, RW2, CR2 and XMP sidecar files built in memory, and
 * checks through show, the library's reader and, where installed, exiftool that written values
 * read back while the picture data and the file's first four bytes stay. RawFile and CR2File build
 * minimal little-endian TIFF structures with TestTiff::Writer; DescriptionShown reads a
 * description from show's exif object, or from the packet's dc:description for a sidecar.
 */
#include <gtest/gtest.h>

#include "Tessel.Exif.Formats.XMP.h"
#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestPNG.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;

namespace {

// A little-endian TIFF structure with Make and Model in IFD0 and a strip of picture data, under
// the raw file's Magic.
std::string RawFile(const std::string& Magic)
{
    TestTiff::Writer W(SmallEndian);
    const size_t IFD0 = W.Pos();
    // Entries are tag, TIFF type, count and value: width and height 1 as SHORT, Make and Model as
    // 6-character ASCII, one strip offset and a strip byte count of 4.
    W.Directory({{256, 3, 1, 1}, {257, 3, 1, 1}, {271, 2, 6, 0}, {272, 2, 6, 0}, {273, 4, 1, 0}, {279, 4, 1, 4}});
    // Each value field is patched with where Put placed the data; "Maker" plus its NUL is the 6
    // bytes the count names.
    W.At32(TestTiff::Writer::ValuePos(IFD0, 2), W.Put(std::string("Maker") + '\0'));
    W.At32(TestTiff::Writer::ValuePos(IFD0, 3), W.Put(std::string("Model") + '\0'));
    W.At32(TestTiff::Writer::ValuePos(IFD0, 4), W.Put("PIXL"));
    // The magic replaces the TIFF header's first four bytes, so every offset stays right as long
    // as Magic is four bytes long.
    return Magic + W.Str().substr(4);
}

const std::string ORF = RawFile("IIRO");
// The length argument keeps the NUL, which the literal alone would end at.
const std::string RW2 = RawFile(std::string("IIU\0", 4));

// Canon's header: TIFF's, then "CR", the version and the offset of the raw data's directory.
std::string CR2File()
{
    TestTiff::Writer W(SmallEndian);
    W.SetFirstOffset(16);
    // With the 8-byte header, these 8 bytes fill the file up to 16, where IFD0 starts; the raw
    // directory's offset is left zero.
    W.Raw(std::string("CR\x02\0", 4) + std::string(4, '\0'));
    const size_t IFD0 = W.Pos();
    W.Directory({{271, 2, 6, 0}});
    W.At32(TestTiff::Writer::ValuePos(IFD0, 0), W.Put(std::string("Maker") + '\0'));
    return W.Str();
}

// An empty object when show printed anything but exactly one.
TJsonObject ShowOne(const fs::path& File)
{
    const TJsonArray Objects = Parse(RunCli({"show", File.string()}));
    return Objects.size() == 1 ? std::get<TJsonObject>(Objects[0].Value) : TJsonObject{};
}

// Gives "(none)" when neither show's exif object nor the packet holds a description; the result of
// LoadFromGraphic is not checked.
std::string DescriptionShown(const fs::path& File)
{
    const TJsonObject Shown = ShowOne(File);
    const auto Exif = Shown.find("exif");
    if (Exif != Shown.end()) {
        const auto& Values = std::get<TJsonObject>(Exif->second.Value);
        if (const auto It = Values.find("ImageDescription"); It != Values.end()) return TextOf(It->second);
    }
    // A sidecar has only the packet.
    TExifData Data;
    Data.LoadFromGraphic(File.string());
    TXMPSchema* DublinCore;
    TXMPProperty* Description;
    if (Data.XMPPacket().FindSchema(xsDublinCore, DublinCore) && DublinCore->FindProperty("description", Description))
        return Description->ReadValue();
    return "(none)";
}

}  // namespace

// Each command on each format the library writes besides JPEG, TIFF and Photoshop: what inspect
// names it, a set read back by show, and the picture's bytes (strips, IDAT) where they were.
TEST(CliFormats, EveryCommandTakesEveryFormat)
{
    const struct {
        std::string Name, Bytes, Format, Picture;
    } Cases[] = {
        {"a.png", Png(Time), "png", IDAT},
        {"a.orf", ORF, "orf", "PIXL"},
        {"a.rw2", RW2, "rw2", "PIXL"},
        {"a.cr2", CR2File(), "tiff", "CR\x02"},
        {"a.xmp", EmptyXMPSidecar(), "xmp", ""},
    };
    // Each case runs in its own folder, since rename at the end moves the file away.
    for (const auto& Case : Cases) {
        TTempDir Dir;
        const fs::path File = Dir.Write(Case.Name, Case.Bytes);
        const TJsonArray Inspected = Inspect({File.string()});
        ASSERT_EQ(Inspected.size(), 1u) << Case.Name;
        EXPECT_EQ(TextOf(std::get<TJsonObject>(Inspected[0].Value).at("format")), Case.Format);

        TRun Run = RunCli({"set", "--description", "neu", "--datetime", "2024:05:06 07:08:09", File.string()});
        EXPECT_EQ(Run.ExitCode, 0) << Case.Name << Run.Errors;
        EXPECT_EQ(DescriptionShown(File), "neu") << Case.Name;
        // For the sidecar Picture is empty, which find locates at 0, so this check always holds
        // there.
        EXPECT_NE(FileBytes(File).find(Case.Picture), std::string::npos) << Case.Name;
        EXPECT_EQ(FileBytes(File).substr(0, 4), Case.Bytes.substr(0, 4)) << Case.Name << ": the magic stays";

        Run = RunCli({"shift", "+1:00:00", File.string()});
        EXPECT_EQ(Run.ExitCode, 0) << Case.Name << Run.Errors;
        // The sidecar's date is found in the packet's text in ISO form, one hour later; the other
        // formats are read back through the library.
        if (Case.Format == "xmp") {
            EXPECT_NE(FileBytes(File).find("2024-05-06T08:08:09"), std::string::npos) << "the packet's date moved";
        } else {
            TExifData Shifted;
            ASSERT_TRUE(Shifted.LoadFromGraphic(File.string())) << Case.Name;
            EXPECT_EQ(DateTimeToExifString(Shifted.DateTime()), "2024:05:06 08:08:09") << Case.Name;
        }

        EXPECT_EQ(RunCli({"list", File.string()}).ExitCode, 0) << Case.Name;
        const fs::path Copy = Dir.Path() / ("copy-" + Case.Name);
        Run = RunCli({"rewrite", File.string(), "--to", Copy.string()});
        EXPECT_EQ(Run.ExitCode, 0) << Case.Name << Run.Errors;
        EXPECT_EQ(DescriptionShown(Copy), "neu") << Case.Name;

        // A sidecar has no EXIF dates to be named after.
        if (Case.Format == "xmp") continue;
        Run = RunCli({"rename", File.string()});
        EXPECT_EQ(Run.ExitCode, 0) << Case.Name << Run.Errors;
        EXPECT_FALSE(fs::exists(File)) << Case.Name << ": renamed after its time";
    }
}

TEST(CliFormats, StripEmptiesAPNGFileOfEveryBlockAndKeepsThePicture)
{
    TTempDir Dir;
    // A resource block wrapped as a raw iptc profile gives strip an IPTC block to remove besides
    // the XMP chunk.
    const std::string Resources = "8BIM" + Bin({4, 4, 0, 0}) + BE32(4) + Bin({0x1C, 2, 0, 0});
    const fs::path File = Dir.Write("a.png", Png(Time + IText("XML:com.adobe.xmp", "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>") +
                                                   Text("Raw profile type iptc", RawProfile("iptc", Resources))));
    // set first adds a description, so strip must also remove what set wrote.
    ASSERT_EQ(RunCli({"set", "--description", "d", File.string()}).ExitCode, 0);
    const TRun Run = RunCli({"strip", File.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    // Nothing but the picture remains: the file equals, byte for byte, a PNG built from Time
    // alone.
    EXPECT_EQ(FileBytes(File), Png(Time));
}

TEST(CliFormats, SetSidecarWritesBesideThePhotoAndKeepsWhatTheSidecarHad)
{
    TTempDir Dir;
    const fs::path Photo = Dir.Write("IMG_1.orf", ORF);
    const fs::path Sidecar = Dir.Path() / "IMG_1.xmp";
    TRun Run = RunCli({"set", "--sidecar", "--description", "erst", Photo.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    // The photo is only named: its bytes stay as written.
    EXPECT_EQ(FileBytes(Photo), ORF) << "the photo is only named";
    ASSERT_TRUE(fs::exists(Sidecar));
    EXPECT_EQ(DescriptionShown(Sidecar), "erst");

    Run = RunCli({"set", "--sidecar", "--orientation", "6", Photo.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    EXPECT_EQ(DescriptionShown(Sidecar), "erst") << "an update keeps the other values";
    EXPECT_NE(FileBytes(Sidecar).find("Orientation"), std::string::npos);

    Run = RunCli({"set", "--sidecar", "--keywords", "a,b", Photo.string()});
    EXPECT_EQ(Run.ExitCode, 0) << "keywords go into the sidecar's dc:subject" << Run.Errors;
    // The rest needs exiftool, which must read all three values, the keywords as the list "a, b".
    if (!ExiftoolInstalled()) return;
    EXPECT_EQ(CommandOutput("exiftool -s3 -XMP-dc:Description -XMP-tiff:Orientation -XMP-dc:Subject -n " + ShellQuote(Sidecar.string())),
              "erst\n6\na, b\n");
}

TEST(CliFormats, ExiftoolReadsWhatSetWroteIntoPNGAndORFFiles)
{
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    for (const auto& [Name, Bytes, Type] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"a.png", Png(Time), "PNG"}, {"a.orf", ORF, "ORF"}}) {
        TTempDir Dir;
        const fs::path File = Dir.Write(Name, Bytes);
        ASSERT_EQ(RunCli({"set", "--description", "neu", "--orientation", "3", File.string()}).ExitCode, 0) << Name;
        // -n prints the orientation as the number 3; the file type must stay as built.
        EXPECT_EQ(CommandOutput("exiftool -s3 -n -FileType -IFD0:ImageDescription -IFD0:Orientation " + ShellQuote(File.string())),
                  Type + "\nneu\n3\n");
        // -validate's report must start with OK for both files.
        EXPECT_EQ(CommandOutput("exiftool -validate -warning -s3 " + ShellQuote(File.string())).substr(0, 2), "OK") << Name;
    }
}
