/*
 * Tests the PNG handler: where it finds EXIF, XMP, Photoshop resources, IPTC and the colour
 * profile among the chunks, how damage becomes a warning on reading and an exception on writing,
 * and where writing puts new chunks while keeping the rest. Files are built from chunk helpers and
 * run through ReadPng and WritePng. ChunkTypes turns a written file back into its chunk order with
 * a CRC check per chunk. The last test reaches the same handler through the metadata classes' own
 * load and save calls.
 */
#include <gtest/gtest.h>

#include "Tessel.Exif.Formats.PNG.h"
#include "Tessel.Exif.h"
#include "lib/TestBytes.h"
#include "lib/TestPNG.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;

namespace {

// Serialises EXIF holding only an image description, so cases differ by that text alone and the
// expected block is the exact saved bytes.
std::string ExifBlock(const std::string& Description)
{
    TExifData Data;
    Data.SetImageDescription(Description);
    TMemoryStream S;
    Data.SaveToStream(S);
    return BytesOf(S);
}

// One IPTC data set: marker 0x1C, record 2, data set 25, a two-byte big-endian length whose high
// byte is always zero, then the keyword. Keywords therefore stay under 256 bytes.
std::string IPTCData(const std::string& Keyword) { return Bin({0x1C, 2, 25, 0, static_cast<int>(Keyword.size())}) + Keyword; }

// Builds one Photoshop image resource: "8BIM", the 16-bit type, two zero bytes for an empty name,
// the 32-bit size and the data, padded to an even length. For "other" that is 12 + 5 + 1 = 18
// bytes.
std::string Resource(int Type, const std::string& Data)
{
    std::string R = "8BIM" + Bin({Type >> 8, Type & 255, 0, 0}) + BE32(static_cast<uint32_t>(Data.size())) + Data;
    if (Data.size() % 2) R += Bin({0});
    return R;
}

const std::string Packet = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";

TMetadataBlocks ReadPng(const std::string& File)
{
    TMemoryStream S;
    SetBytes(S, File);
    return NewPNGFormat()->Read(S);
}

std::string AsString(const std::optional<TBytes>& Bytes) { return Bytes ? std::string(Bytes->begin(), Bytes->end()) : "(none)"; }

// The chunk types in order, each with whether its CRC is right.
std::vector<std::string> ChunkTypes(const std::string& File)
{
    std::vector<std::string> Types;
    // The walk starts past the 8-byte signature. Each chunk is a 4-byte length, a 4-byte type, the
    // data and a 4-byte CRC over type and data. When fewer than 12 bytes remain the walk stops,
    // which is how an 8-byte tail such as "trailing" after IEND is skipped.
    for (size_t Pos = 8; Pos + 12 <= File.size();) {
        const uint32_t Length = GetLongWord(reinterpret_cast<const uint8_t*>(File.data() + Pos), BigEndian);
        const std::string Body = File.substr(Pos + 4, Length + 4);
        const uint32_t Crc = GetLongWord(reinterpret_cast<const uint8_t*>(File.data() + Pos + 8 + Length), BigEndian);
        const bool Good = Crc == crc32(0, reinterpret_cast<const Bytef*>(Body.data()), static_cast<uInt>(Body.size()));
        // A chunk with a wrong CRC is listed as, for example, "IDAT!crc". Comparing against plain
        // types therefore also proves that every CRC was written correctly.
        Types.push_back(Body.substr(0, 4) + (Good ? "" : "!crc"));
        Pos += 12 + Length;
    }
    return Types;
}

std::string WritePng(const std::string& File, const TMetadataChanges& Changes)
{
    TMemoryStream In, Out;
    SetBytes(In, File);
    NewPNGFormat()->Write(In, Out, Changes);
    return BytesOf(Out);
}

}  // namespace

TEST(PNGFormat, FindsEachKindOfMetadataChunkBeforeAndAfterTheImageData)
{
    const std::string Exif = ExifBlock("d");
    const std::string ExifWithHeader = "Exif" + Bin({0, 0}) + Exif;
    const std::string Photoshop = Resource(0x0404, IPTCData("k")) + Resource(1005, "other");
    // An empty expected string means the block is absent. The "Exif" plus two zeros prefix is
    // stripped from eXIf chunks and raw profiles alike. A raw iptc profile goes to Photoshop when
    // it holds 8BIM resources and to IPTC when it holds bare data sets. Where two sources compete,
    // iTXt beats tEXt and eXIf beats a raw profile.
    const struct {
        const char* Name;
        std::string File;
        std::string Exif, XMP, Photoshop, IPTC;
    } Cases[] = {
        {"eXIf", Png(Chunk("eXIf", Exif)), Exif, "", "", ""},
        {"eXIf with JPEG's identifier", Png(Chunk("eXIf", ExifWithHeader)), Exif, "", "", ""},
        {"eXIf behind IDAT", Png("", Chunk("eXIf", Exif)), Exif, "", "", ""},
        {"iTXt XMP", Png(IText("XML:com.adobe.xmp", Packet)), "", Packet, "", ""},
        {"compressed iTXt XMP behind IDAT", Png("", IText("XML:com.adobe.xmp", Packet, true)), "", Packet, "", ""},
        {"XMP in tEXt", Png(Text("XML:com.adobe.xmp", Packet)), "", Packet, "", ""},
        {"XMP in zTXt", Png(ZText("XML:com.adobe.xmp", Packet)), "", Packet, "", ""},
        {"iTXt XMP wins over tEXt", Png(Text("XML:com.adobe.xmp", "<old/>") + IText("XML:com.adobe.xmp", Packet)), "", Packet, "", ""},
        {"raw profile exif in tEXt", Png(Text("Raw profile type exif", RawProfile("exif", ExifWithHeader))), Exif, "", "", ""},
        {"raw profile APP1 in zTXt", Png(ZText("Raw profile type APP1", RawProfile("APP1", ExifWithHeader))), Exif, "", "", ""},
        {"raw profile xmp in iTXt", Png(IText("Raw profile type xmp", RawProfile("xmp", Packet))), "", Packet, "", ""},
        {"raw profile iptc of Photoshop resources", Png(ZText("Raw profile type iptc", RawProfile("iptc", Photoshop))), "", "", Photoshop, ""},
        {"raw profile iptc of bare data sets", Png(Text("Raw profile type iptc", RawProfile("iptc", IPTCData("k")))), "", "", "", IPTCData("k")},
        {"eXIf wins over a raw profile", Png(Text("Raw profile type exif", RawProfile("exif", ExifBlock("old"))) + Chunk("eXIf", Exif)), Exif, "", "", ""},
    };
    for (const auto& Case : Cases) {
        const TMetadataBlocks Blocks = ReadPng(Case.File);
        EXPECT_EQ(AsString(Blocks.Exif), Case.Exif.empty() ? "(none)" : Case.Exif) << Case.Name;
        EXPECT_EQ(Blocks.XMP.value_or("(none)"), Case.XMP.empty() ? "(none)" : Case.XMP) << Case.Name;
        EXPECT_EQ(AsString(Blocks.Photoshop), Case.Photoshop.empty() ? "(none)" : Case.Photoshop) << Case.Name;
        EXPECT_EQ(AsString(Blocks.IPTC), Case.IPTC.empty() ? "(none)" : Case.IPTC) << Case.Name;
        // The message after << is evaluated only when the expectation fails, that is when Warnings
        // is not empty. So front() is never called on an empty vector.
        EXPECT_TRUE(Blocks.Warnings.empty()) << Case.Name << ": " << Blocks.Warnings.front();
    }
}

// The colour profile is inflated only for a caller that asks for it; the containers do not.
TEST(PNGFormat, TheColourProfileIsReadOnlyWhenAskedFor)
{
    const std::string Profile(3000, 'p');
    TMemoryStream S;
    // The iCCP chunk holds a name, its null terminator, a zero compression method and the deflated
    // 3000-byte profile. The eXIf chunk after it must be read whether or not the profile is.
    SetBytes(S, Png(Chunk("iCCP", "name" + Bin({0, 0}) + Deflate(Profile)) + Chunk("eXIf", ExifBlock("d"))));
    const TDetectedGraphic Format = DetectGraphicFormat(S);
    EXPECT_EQ(AsString(ReadMetadataBlocks(S, Format).ICCProfile), Profile);
    const TMetadataBlocks Without = ReadMetadataBlocks(S, Format, false);
    EXPECT_FALSE(Without.ICCProfile);
    EXPECT_EQ(AsString(Without.Exif), ExifBlock("d"));
}

TEST(PNGFormat, DamageIsSkippedWithAWarningAndEndsNoReadEarlierThanItMust)
{
    const std::string Good = Chunk("eXIf", ExifBlock("d"));
    // The five zero bytes end the keyword, mark the text uncompressed with method 0, and leave the
    // language and translated keyword empty. Flipping the last bit of the CRC then damages the
    // chunk.
    std::string BadCrc = Chunk("iTXt", "XML:com.adobe.xmp" + Bin({0, 0, 0, 0, 0}) + Packet);
    BadCrc.back() = static_cast<char>(BadCrc.back() ^ 1);
    // Warning offsets count from the start of the file: the 8-byte signature and the 25-byte IHDR
    // chunk put the first chunk after them at 33. Cutting the file at 40 ends it seven bytes into
    // the eXIf header. A bad header placed before eXIf loses eXIf too. A length of 0xFFFFFFFF
    // exceeds the format's limit, while 0x7FFFFFF0 only runs past the file.
    const struct {
        const char* Name;
        std::string File;
        bool ExifFound;
        std::string Warning;
    } Cases[] = {
        {"a bad CRC skips that chunk only", Png(BadCrc + Good), true, "bad CRC in iTXt at 33"},
        {"a length beyond the file", Signature + IHDR + Good + BE32(0x7FFFFFF0) + "IDAT" + std::string(8, 0), true, "truncated IDAT at"},
        {"a length beyond the format's limit", Signature + IHDR + Good + BE32(0xFFFFFFFF) + "IDAT" + std::string(8, 0), true, "bad chunk header at"},
        {"a type that is no type", Signature + IHDR + BE32(0) + "I\x01" "AT" + BE32(0) + Good + IEND, false, "bad chunk header at 33"},
        {"a cut-off file", (Signature + IHDR + Good).substr(0, 40), false, "truncated"},
        {"a raw profile counting more bytes than it has", Png(Text("Raw profile type exif", "\nexif\n999\nabcd\n")), false, "bad raw profile in tEXt at 33"},
        {"a raw profile with a count too large for memory", Png(Text("Raw profile type exif", "\nexif\n99999999999999999999\nab\n")), false, "bad raw profile"},
        {"compressed XMP that does not inflate", Png(Chunk("iTXt", "XML:com.adobe.xmp" + Bin({0, 1, 0, 0, 0}) + "garbage")), false, "unreadable iTXt at 33"},
    };
    for (const auto& Case : Cases) {
        TMetadataBlocks Blocks;
        // Damage must never escape as an exception when reading. Each case gives exactly one
        // warning, and only its start is compared.
        ASSERT_NO_THROW(Blocks = ReadPng(Case.File)) << Case.Name;
        EXPECT_EQ(Blocks.Exif.has_value(), Case.ExifFound) << Case.Name;
        ASSERT_EQ(Blocks.Warnings.size(), 1u) << Case.Name;
        EXPECT_EQ(Blocks.Warnings[0].substr(0, Case.Warning.size()), Case.Warning) << Case.Name;
    }
}

TEST(PNGFormat, TheHeaderNeedsTheSignatureAndIHDR)
{
    // The signature alone, or followed by just two bytes, is refused, because an IHDR chunk must
    // follow it.
    for (const auto& [Bytes, Expected] : std::vector<std::pair<std::string, bool>>{
             {Png(""), true}, {Signature, false}, {Signature + Bin({0, 0}), false}, {"GIF89a", false}}) {
        TMemoryStream S;
        SetBytes(S, Bytes);
        EXPECT_EQ(HasPNGHeader(S), Expected);
        EXPECT_EQ(S.Position(), 0);
    }
}

TEST(PNGFormat, NewBlocksGoBeforeTheImageDataInPlaceOfTheOldAndEveryOtherChunkStays)
{
    const std::string OldExif = Text("Raw profile type exif", RawProfile("exif", "Exif" + Bin({0, 0}) + ExifBlock("old")));
    // A packet some program put into tEXt is replaced too: two packets would contradict each other.
    const std::string OldXMP = IText("XML:com.adobe.xmp", Packet) + Text("XML:com.adobe.xmp", Packet);
    const std::string Comment = Text("Comment", "kept");
    // Png takes the chunks before IDAT and the chunks after it. So the old EXIF appears on both
    // sides (a raw profile before, an eXIf after), with two XMP packets after. The bytes past IEND
    // check that the tail is copied.
    const std::string File = Png(Time + OldExif + Comment, Chunk("eXIf", ExifBlock("older")) + OldXMP) + "trailing";
    const std::string NewExif = ExifBlock("new");
    const std::string NewPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    TMetadataChanges Changes;
    Changes.Exif = Changes.Exif.Replaced(TBytes(NewExif.begin(), NewExif.end()));
    Changes.XMP = Changes.XMP.Replaced(NewPacket);
    const std::string Out = WritePng(File, Changes);
    // Every old metadata chunk is gone, the new eXIf and iTXt stand just before IDAT, and tIME and
    // the Comment tEXt keep their places.
    EXPECT_EQ(ChunkTypes(Out), (std::vector<std::string>{"IHDR", "tIME", "tEXt", "eXIf", "iTXt", "IDAT", "IEND"}));
    EXPECT_NE(Out.find(IHDR + Time + Comment), std::string::npos);
    EXPECT_NE(Out.find(IDAT + IEND + "trailing"), std::string::npos);
    const TMetadataBlocks Back = ReadPng(Out);
    EXPECT_EQ(AsString(Back.Exif), NewExif);
    EXPECT_EQ(Back.XMP.value_or(""), NewPacket);

    // Removing drops them all; keeping copies the file as it is.
    TMetadataChanges Remove;
    Remove.Exif = Remove.Exif.Removed();
    Remove.XMP = Remove.XMP.Removed();
    EXPECT_EQ(WritePng(File, Remove), Png(Time + Comment) + "trailing");
    EXPECT_EQ(WritePng(File, {}), File);
}

TEST(PNGFormat, IPTCReplacesItsResourceAmongPhotoshopsAndKeepsTheOthers)
{
    // The raw iptc profile holds two resources: the IPTC data under type 0x0404 and an unrelated
    // resource of type 1005.
    const std::string Old = Png(ZText("Raw profile type iptc", RawProfile("iptc", Resource(0x0404, IPTCData("old")) + Resource(1005, "other"))));
    const std::string NewIPTC = IPTCData("new");
    TMetadataChanges Changes;
    Changes.IPTC = Changes.IPTC.Replaced(TBytes(NewIPTC.begin(), NewIPTC.end()));
    TMetadataBlocks Back = ReadPng(WritePng(Old, Changes));
    EXPECT_EQ(AsString(Back.Photoshop), Resource(0x0404, NewIPTC) + Resource(1005, "other"));

    Changes.IPTC = Changes.IPTC.Removed();
    Back = ReadPng(WritePng(Old, Changes));
    EXPECT_EQ(AsString(Back.Photoshop), Resource(1005, "other"));

    // Into a file without any, as Photoshop's resources too.
    Changes.IPTC = Changes.IPTC.Replaced(TBytes(NewIPTC.begin(), NewIPTC.end()));
    // Png("") has no metadata, so the new IPTC is written as a Photoshop resource block that holds
    // just this one resource.
    Back = ReadPng(WritePng(Png(""), Changes));
    EXPECT_EQ(AsString(Back.Photoshop), Resource(0x0404, NewIPTC));
}

TEST(PNGFormat, ADamagedFileIsNotWritten)
{
    std::string BadCrc = IDAT;
    BadCrc.back() = static_cast<char>(BadCrc.back() ^ 1);
    // The three files are cut at 45 bytes, end after IDAT with no IEND, and carry a length over
    // the limit. Writing any of them throws EInvalidGraphicData.
    for (const std::string& File : {(Png("")).substr(0, 45), Signature + IHDR + IDAT, Signature + IHDR + BE32(0xFFFFFFFF) + "IDAT" + IEND}) {
        TMetadataChanges Changes;
        Changes.XMP = Changes.XMP.Replaced(Packet);
        EXPECT_THROW(WritePng(File, Changes), EInvalidGraphicData);
    }
    // An XMP chunk that does not read is neither replaced, nor joined by a second packet, nor
    // removed with the packet that was not there.
    for (const std::string& Old : {Text("XML:com.adobe.xmp", Packet), IText("XML:com.adobe.xmp", Packet)}) {
        std::string Damaged = Old;
        Damaged.back() = static_cast<char>(Damaged.back() ^ 1);
        TMetadataChanges Changes;
        Changes.XMP = Changes.XMP.Replaced(Packet);
        EXPECT_THROW(WritePng(Png(Damaged), Changes), EInvalidGraphicData);
        Changes.XMP = Changes.XMP.Removed();
        // A removal leaves the damaged file unchanged instead of throwing.
        EXPECT_EQ(WritePng(Png(Damaged), Changes), Png(Damaged));
    }
}

// The containers take their blocks through the one dispatch, and save them back through it.
TEST(PNGFormat, EveryContainerLoadsAndSavesAPNGFile)
{
    // The description's mirror is updated where the packet has one.
    const std::string WithDescription =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt>"
        "<rdf:li xml:lang='x-default'>old</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
    TMemoryStream File;
    SetBytes(File, Png(Time, IText("XML:com.adobe.xmp", WithDescription)));
    TExifData Exif;
    ASSERT_TRUE(Exif.LoadFromGraphic(File));
    Exif.SetImageDescription("png description");
    // DoSaveToGraphic gets the save method from the object through the callback and rewrites File
    // in place. So the IPTC load below sees the file as changed by the EXIF save.
    DoSaveToGraphic(File, [&](TStream& S, TGraphicSaveMethod& M) { Exif.GetGraphicSaveMethod(S, M); });
    TIPTCData IPTC;
    File.SetPosition(0);
    ASSERT_TRUE(IPTC.LoadFromGraphic(File));
    IPTC.SetKeywords(std::vector<std::string>{"png keyword"});
    DoSaveToGraphic(File, [&](TStream& S, TGraphicSaveMethod& M) { IPTC.GetGraphicSaveMethod(S, M); });

    File.SetPosition(0);
    TExifData ExifBack;
    ASSERT_TRUE(ExifBack.LoadFromGraphic(File));
    EXPECT_EQ(ExifBack.ImageDescription(), "png description");
    File.SetPosition(0);
    TXMPPacket XMPBack;
    ASSERT_TRUE(XMPBack.LoadFromGraphic(File));
    EXPECT_NE(XMPBack.GetRawXML().find("png description"), std::string::npos) << "the description's mirror";
    File.SetPosition(0);
    TIPTCData IPTCBack;
    ASSERT_TRUE(IPTCBack.LoadFromGraphic(File));
    ASSERT_EQ(IPTCBack.Keywords().size(), 1u);
    EXPECT_EQ(IPTCBack.Keywords()[0], "png keyword");
    // Every metadata chunk now stands ahead of IDAT, including the iTXt that started behind it.
    // The tEXt, which the starting file lacked, follows the IPTC save, and every CRC checks out.
    EXPECT_EQ(ChunkTypes(BytesOf(File)), (std::vector<std::string>{"IHDR", "tIME", "eXIf", "iTXt", "tEXt", "IDAT", "IEND"}));
}
