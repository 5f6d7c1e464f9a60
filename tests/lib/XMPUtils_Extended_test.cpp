// Packets continued in extended XMP segments of JPEG files: reading them whole, writing the
// packet and its extension consistent, removing both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel.Exif.h"
#include "Tessel.Exif.XMPUtils.h"
#include "lib/TestCli.h"
#include "lib/TestJPEG.h"
#include "lib/TestXMP.h"
#include "rtl/MD5.h"

namespace {

// The namespace through which the main packet names its extension's GUID in
// xmpNote:HasExtendedXMP.
const std::string NoteURI = "http://ns.adobe.com/xmp/note/";
const std::string App0 = JPEGSegment(jmJFIF, "JFIF");
const std::string Dqt = JPEGSegment(jmQuantizationTable, "q");

// Most significant byte first, the order used by the extension segment's length and offset fields.
std::string BigEndian32(uint32_t Value)
{
    return Bin({static_cast<uint8_t>(Value >> 24), static_cast<uint8_t>(Value >> 16), static_cast<uint8_t>(Value >> 8),
                static_cast<uint8_t>(Value)});
}

// Builds one APP1 extension segment: the extension identifier, a zero byte, the 32-character GUID,
// then the full extension length and this piece's offset, both 32-bit big-endian, then the piece
// itself. The GUID therefore starts at byte 35 of the segment data, the length at 67 and the
// offset at 71, as the write test checks.
std::string ExtensionSegment(const std::string& GUID, uint32_t FullLength, uint32_t Offset, std::string_view Piece)
{
    return JPEGSegment(jmApp1, "http://ns.adobe.com/xmp/extension/" + Bin({0}) + GUID + BigEndian32(FullLength) +
                                   BigEndian32(Offset) + std::string(Piece));
}

std::string XMPSegment(std::string_view Packet) { return JPEGSegment(jmApp1, XMPHeaderText() + std::string(Packet)); }

// The main packet: a title, and the GUID of the extension when given; with the padding space
// that a packet written as read gets.
std::string MainPacket(const std::string& GUID)
{
    // With an empty GUID the packet carries no xmpNote namespace, so no extension segment in the
    // file is linked to it.
    const std::string Note = GUID.empty() ? "" : " xmlns:xmpNote=\"" + NoteURI + "\" xmpNote:HasExtendedXMP=\"" + GUID + '"';
    return PacketText("<rdf:Description rdf:about=\"\" xmlns:dc=\"" + DcURI + "\"" + Note +
                      "><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title></rdf:Description>") +
           " ";
}

// An extension holding a description of Text.
std::string ExtensionText(std::string_view Text)
{
    return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + RDFURI + "\"><rdf:Description rdf:about=\"\" xmlns:dc=\"" +
           DcURI + "\"><dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + std::string(Text) +
           "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
}

std::string ValueOf(TXMPPacket& Packet, TXMPNamespace Kind, std::string_view Name)
{
    TXMPSchema* Schema;
    TXMPProperty* Prop;
    // Gives "(none)" when the schema or the property is missing, so a test can compare absence as
    // an ordinary string.
    if (!Packet.FindSchema(Kind, Schema) || !Schema->FindProperty(Name, Prop)) return "(none)";
    return Prop->ReadValue();
}

// The data of the file's APP1 segments, in file order.
std::vector<std::string> App1Data(const std::string& File)
{
    TMemoryStream Stream;
    SetBytes(Stream, File);
    std::vector<std::string> Result;
    // Only APP1 segments are listed, so the main packet and every extension piece appear in file
    // order, and the JFIF and quantization segments do not.
    for (const auto& Segment : Enumerate(JPEGHeader(Stream, {jmApp1}))) Result.push_back(BytesOf(Segment->GetData()));
    return Result;
}

std::string SaveJPEG(TXMPPacket& Packet, const std::string& File)
{
    TMemoryStream In, Out;
    SetBytes(In, File);
    // Writes the packet into a copy of File's bytes and returns the whole resulting file.
    Packet.DoSaveToJPEG(In, Out);
    return BytesOf(Out);
}

void LoadJPEG(TXMPPacket& Packet, const std::string& File)
{
    TMemoryStream Stream;
    SetBytes(Stream, File);
    Packet.LoadFromGraphic(Stream);
}

const std::string Extension = ExtensionText("long description");
// The GUID is the MD5 hex digest of the whole extension text, the same name the main packet gives
// it.
const std::string GUID = MD5HexDigest(Extension);

}  // namespace

TEST(XMPExtended, TheExtensionTheMainPacketNamesIsReadWhenItIsWhole)
{
    const uint32_t Size = static_cast<uint32_t>(Extension.size());
    const std::string Head = Extension.substr(0, 100), Tail = Extension.substr(100);
    struct Case {
        const char* Name;
        std::string Segments;
        bool Read;
    };
    // An extension is read only when the main packet names its GUID and the pieces carrying that
    // GUID all declare the same full length. Those pieces must also cover every byte from 0 to
    // that length and parse. Piece order, other segments between pieces and overlap do not matter,
    // and a declared length far past the bytes present only stops the read. In every case the
    // title from the main packet is still read.
    const Case Cases[] = {
        {"pieces in any order, anywhere among the segments",
         ExtensionSegment(GUID, Size, 100, Tail) + XMPSegment(MainPacket(GUID)) + Dqt + ExtensionSegment(GUID, Size, 0, Head), true},
        {"pieces that overlap", XMPSegment(MainPacket(GUID)) + ExtensionSegment(GUID, Size, 0, Extension.substr(0, 150)) +
                                    ExtensionSegment(GUID, Size, 90, Extension.substr(90)), true},
        {"no GUID in the packet", XMPSegment(MainPacket("")) + ExtensionSegment(GUID, Size, 0, Extension), false},
        {"another GUID", XMPSegment(MainPacket(GUID)) + ExtensionSegment(MD5HexDigest("x"), Size, 0, Extension), false},
        {"a piece missing", XMPSegment(MainPacket(GUID)) + ExtensionSegment(GUID, Size, 100, Tail), false},
        {"a gap between pieces", XMPSegment(MainPacket(GUID)) + ExtensionSegment(GUID, Size, 0, Head.substr(0, 50)) +
                                     ExtensionSegment(GUID, Size, 100, Tail), false},
        {"lengths that disagree", XMPSegment(MainPacket(GUID)) + ExtensionSegment(GUID, Size, 0, Head) +
                                      ExtensionSegment(GUID, Size + 1, 100, Tail), false},
        {"a piece beyond the length", XMPSegment(MainPacket(GUID)) + ExtensionSegment(GUID, 100, 0, Head) +
                                          ExtensionSegment(GUID, 100, 100, Tail), false},
        {"a length far beyond the bytes there", XMPSegment(MainPacket(GUID)) + ExtensionSegment(GUID, 0xFFFFFFFF, 0, Extension), false},
        {"an extension that does not parse", XMPSegment(MainPacket(GUID)) + ExtensionSegment(GUID, 5, 0, "<a><b"), false},
        {"fixed fields cut short", XMPSegment(MainPacket(GUID)) + JPEGSegment(jmApp1, "http://ns.adobe.com/xmp/extension/" + Bin({0}) + GUID), false},
    };
    for (const auto& C : Cases) {
        const std::string File = JPEGFile(App0 + C.Segments);
        // Read at once, and lazily by the EXIF data, as show and set do.
        TXMPPacket Packet;
        LoadJPEG(Packet, File);
        TExifData Data;
        TMemoryStream Stream;
        SetBytes(Stream, File);
        Data.LoadFromGraphic(Stream);
        // The packet loaded directly and the one the EXIF data loads lazily must follow the same
        // rules.
        for (TXMPPacket* P : {&Packet, static_cast<TXMPPacket*>(&Data.XMPPacket())}) {
            EXPECT_EQ(ValueOf(*P, xsDublinCore, "title"), "T") << C.Name;
            EXPECT_EQ(ValueOf(*P, xsDublinCore, "description"), C.Read ? "long description" : "(none)") << C.Name;
        }
        // A copy holds the extension too.
        TXMPPacket Copy;
        // Assign must carry the merged extension content as well, so the copy's model matches the
        // source's.
        Copy.Assign(&Packet);
        EXPECT_EQ(ModelOf(Copy), ModelOf(Packet)) << C.Name;
    }
}

TEST(XMPExtended, APacketAsReadKeepsItsExtensionAndAChangedOneGetsItsOwn)
{
    const uint32_t Size = static_cast<uint32_t>(Extension.size());
    const std::string Pieces = ExtensionSegment(GUID, Size, 0, Extension.substr(0, 100)) +
                               ExtensionSegment(GUID, Size, 100, Extension.substr(100));
    const std::string File = JPEGFile(App0 + XMPSegment(MainPacket(GUID)) + Pieces + Dqt);

    // Read and written unchanged: byte for byte.
    TXMPPacket AsRead;
    LoadJPEG(AsRead, File);
    // An unchanged packet writes back the main segment and the original pieces exactly, with their
    // place among the other segments kept.
    EXPECT_EQ(SaveJPEG(AsRead, File), File);

    // A change that fits one segment: no extension and no GUID any more.
    TXMPPacket Small;
    LoadJPEG(Small, File);
    // After a change that fits one segment, the whole packet goes into that segment, the old
    // pieces are dropped and the HasExtendedXMP note disappears.
    Small.UpdateProperty(xsDublinCore, "description", xpAltArray, "short");
    const std::string SmallFile = SaveJPEG(Small, File);
    EXPECT_EQ(SmallFile.find("http://ns.adobe.com/xmp/extension/"), std::string::npos);
    EXPECT_EQ(SmallFile.find("HasExtendedXMP"), std::string::npos);
    TXMPPacket SmallBack;
    LoadJPEG(SmallBack, SmallFile);
    EXPECT_EQ(ValueOf(SmallBack, xsDublinCore, "description"), "short");
    EXPECT_EQ(ValueOf(SmallBack, xsDublinCore, "title"), "T");

    // A change too large for one segment: the largest property goes into a new extension named
    // by its digest, split into pieces that each fit a segment.
    const std::string Long = std::string(150000, 'x') + "<&>";
    TXMPPacket Large;
    LoadJPEG(Large, File);
    Large.UpdateProperty(xsDublinCore, "description", xpAltArray, Long);
    Large.UpdateProperty(xsTIFF, "Make", "M");
    const std::string LargeFile = SaveJPEG(Large, File);
    const std::vector<std::string> App1 = App1Data(LargeFile);
    // The first APP1 segment is the main packet, which has to fit one segment. The extension
    // holding the 150003-character description takes three pieces.
    ASSERT_EQ(App1.size(), 4u);  // the packet and three pieces; the old pieces are gone
    EXPECT_LE(App1[0].size(), static_cast<size_t>(MaxJPEGSegmentDataSize));
    std::string Assembled;
    // Strips the fixed fields from each piece and joins the rest in file order; the digest of the
    // result must be the new GUID named in the main packet.
    for (size_t I = 1; I < App1.size(); ++I) Assembled += App1[I].substr(XMPExtensionDataOffset);
    const std::string NewGUID = MD5HexDigest(Assembled);
    EXPECT_NE(NewGUID, GUID);
    EXPECT_NE(App1[0].find("<xmpNote:HasExtendedXMP>" + NewGUID + "</xmpNote:HasExtendedXMP>"), std::string::npos);
    for (size_t I = 1; I < App1.size(); ++I) {
        EXPECT_EQ(App1[I].substr(35, 32), NewGUID);
        EXPECT_EQ(App1[I].substr(67, 4), BigEndian32(static_cast<uint32_t>(Assembled.size())));
        // Every piece declares the total length, and its offset is the size of all full pieces
        // before it. The second piece starts at MaxJPEGSegmentDataSize minus
        // XMPExtensionDataOffset, and the third at twice that.
        EXPECT_EQ(App1[I].substr(71, 4), BigEndian32(static_cast<uint32_t>((I - 1) * (MaxJPEGSegmentDataSize - XMPExtensionDataOffset))));
    }
    TXMPPacket LargeBack;
    LoadJPEG(LargeBack, LargeFile);
    EXPECT_EQ(ValueOf(LargeBack, xsDublinCore, "description"), Long);
    EXPECT_EQ(ValueOf(LargeBack, xsDublinCore, "title"), "T");
    EXPECT_EQ(ValueOf(LargeBack, xsTIFF, "Make"), "M");
    // Read back and saved unchanged, it stays as it is.
    EXPECT_EQ(SaveJPEG(LargeBack, LargeFile), LargeFile);

    // An empty packet removes the extension with the packet.
    TXMPPacket Empty;
    // A packet with no content drops the main segment and the pieces it named, leaving only the
    // JFIF and quantization segments.
    EXPECT_EQ(SaveJPEG(Empty, File), JPEGFile(App0 + Dqt));
    // Extension segments that no packet names are left alone.
    EXPECT_EQ(SaveJPEG(Empty, JPEGFile(App0 + Pieces + Dqt)), JPEGFile(App0 + Pieces + Dqt));
}

TEST(XMPExtended, StripRemovesThePacketAndItsExtension)
{
    const std::string Pieces = ExtensionSegment(GUID, static_cast<uint32_t>(Extension.size()), 0, Extension);
    // Stripping XMP removes the extension pieces whether or not a main packet names them, and
    // reports XMP as removed in both cases.
    for (const std::string& Segments : {XMPSegment(MainPacket(GUID)) + Pieces, Pieces}) {
        TMemoryStream In, Out;
        SetBytes(In, JPEGFile(App0 + Segments + Dqt));
        EXPECT_EQ(DoRemoveMetaDataFromJPEG(In, Out, {mkXMP}), TJPEGMetadataKinds{mkXMP});
        EXPECT_EQ(BytesOf(Out), JPEGFile(App0 + Dqt));
    }
}

TEST(XMPExtended, PeersReadTheExtensionWritten)
{
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    // A JPEG segment holds under 65536 bytes, so a 100000-character description forces an
    // extension. With -validate, exiftool must read both values and print no warning.
    const std::string Long(100000, 'y');
    TXMPPacket Packet;
    Packet.UpdateProperty(xsDublinCore, "description", xpAltArray, Long);
    Packet.UpdateProperty(xsTIFF, "Make", "M");
    const TTempDir Dir;
    const fs::path File = Dir.Write("extended.jpg", SaveJPEG(Packet, JPEGWith("")));
    const std::string Output = CommandOutput("exiftool -j -G1 -XMP:all -validate -warning " + ShellQuote(File.string()) + " 2>&1");
    EXPECT_NE(Output.find("\"XMP-dc:Description\": \"" + Long + "\""), std::string::npos) << Output.substr(0, 400);
    EXPECT_NE(Output.find("\"XMP-tiff:Make\": \"M\""), std::string::npos) << Output.substr(0, 400);
    EXPECT_EQ(Output.find("Warning"), std::string::npos) << Output.substr(0, 400);
}
