/*
 * Tests format detection by leading bytes, and the Photoshop savers of the IPTC, XMP and EXIF
 * containers. Detection must return the expected name and kind and leave the stream where it was.
 * Each saver must write the same output when the Photoshop file starts 100 bytes into its stream
 * as when it starts at byte 0.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Tessel.Exif.Formats.h"
#include "Tessel.Exif.h"
#include "lib/TestBytes.h"
#include "lib/TestJPEG.h"
#include "lib/TestPersist.h"
#include "lib/TestPSD.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;

namespace {

const std::string Keyword = Bin({0x1C, 2, 0x19, 0, 3}) + "abc";

}  // namespace

TEST(GraphicFormats, EachFileIsToldApartByItsFirstBytesAndThePositionStays)
{
    TestTiff::Writer W(SmallEndian);
    // A single-entry directory, enough for a well-formed TIFF stream to detect.
    W.Directory({{256, 3, 1, 1}});
    TMemoryStream Tiff;
    W.CopyTo(Tiff);
    const struct {
        std::string Bytes;
        std::string Name;
        TGraphicKind Kind;
    } Cases[] = {
        {Bin({0xFF, 0xD8, 0xFF, 0xD9}), "jpeg", gkJPEG},
        {PSDFile({}), "psd", gkPSD},
        {BytesOf(Tiff), "tiff", gkTIFF},
        {"IIRO" + BytesOf(Tiff).substr(4), "orf", gkTIFF},
        {"MMOR" + std::string(4, '\0'), "orf", gkTIFF},
        {std::string("IIU\0", 4) + BytesOf(Tiff).substr(4), "rw2", gkTIFF},
        {Bin({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}), "png", gkBlocks},
        {Bin({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}), "unknown", gkUnknown},
        {"\xEF\xBB\xBF\n <?xpacket begin=''?>", "xmp", gkBlocks},
        {"<?xml version='1.0'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/>", "xmp", gkBlocks},
        {"<?xml version='1.0'?><svg/>", "unknown", gkUnknown},
        {"GIF89a", "unknown", gkUnknown},
        {"", "unknown", gkUnknown},
    };
    // Every input follows two bytes "xy" with the position at 2. Detection must read from there
    // and put the position back.
    for (const auto& Case : Cases) {
        TMemoryStream S;
        SetBytes(S, "xy" + Case.Bytes);
        S.SetPosition(2);
        const TDetectedGraphic Found = DetectGraphicFormat(S);
        EXPECT_EQ(Found.Name(), Case.Name);
        EXPECT_EQ(Found.Kind, Case.Kind) << Case.Name;
        EXPECT_EQ(S.Position(), 2) << Case.Name;
    }
}

// Each container writes a Photoshop file that begins further into its stream as it writes the
// same file at the stream's start: offsets in the header count from the file's start.
TEST(GraphicFormats, EveryContainerSavesAPhotoshopFileThatDoesNotBeginTheStream)
{
    TBytesPersist Other("other");
    const std::string Layers = Bin({0, 0, 0, 4, 0, 0, 0xCA, 0xFE});
    // The file carries one extra resource and ends with layer bytes. The layer bytes must come out
    // unchanged at the end of every output.
    const std::string File = PSDFile({CreateAdobeBlock(1005, &Other)}, Layers);
    TIPTCData IPTC;
    IPTC.ApplicationSection().Append(25)->WriteString("neu");
    TXMPPacket XMP;
    XMP.UpdateProperty(xsDublinCore, "title", "t");
    TExifData Exif;
    Exif.SetImageDescription("d");
    const std::pair<const char*, std::function<void(TStream&, TStream&)>> Savers[] = {
        {"IPTC", [&](TStream& In, TStream& Out) { IPTC.DoSaveToPSD(In, Out); }},
        {"XMP", [&](TStream& In, TStream& Out) { XMP.DoSaveToPSD(In, Out); }},
        {"EXIF", [&](TStream& In, TStream& Out) { Exif.DoSaveToPSD(In, Out); }},
    };
    for (const auto& [Name, Save] : Savers) {
        TMemoryStream Plain, PlainOut, Prefixed, PrefixedOut;
        SetBytes(Plain, File);
        Save(Plain, PlainOut);
        SetBytes(Prefixed, std::string(100, 'p') + File);
        // The Photoshop file now begins at position 100, so header offsets that counted from the
        // stream's start would differ from the plain save.
        Prefixed.SetPosition(100);
        Save(Prefixed, PrefixedOut);
        EXPECT_EQ(BytesOf(PrefixedOut), BytesOf(PlainOut)) << Name;
        EXPECT_EQ(BytesOf(PlainOut).substr(BytesOf(PlainOut).size() - Layers.size()), Layers) << Name;
    }
}
