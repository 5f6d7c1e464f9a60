/*
 * Tests how TXMPPacket turns XMP text into its model of schemas and properties. It covers which
 * roots and description elements count, how each RDF form becomes a simple, structure or array
 * property, which text is kept for writing back, which byte encodings load, how the first packet
 * is taken from JPEG, Photoshop and TIFF files, and how entity expansion, nesting depth and large
 * attribute lists are bounded. Most checks load text through Loaded and compare the dump from
 * ModelOf. One string compare then covers every schema, prefix, kind and value, and a failed load
 * shows as the word fails.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Tessel.Exif.XMPUtils.h"
#include "lib/TestCli.h"
#include "lib/TestJPEG.h"
#include "lib/TestPSD.h"
#include "lib/TestPersist.h"
#include "lib/TestTiff.h"
#include "lib/TestXMP.h"

namespace {

// The model read from Text; "fails" when the text does not load.
std::string Loaded(const std::string& Text)
{
    // A new packet for each call, so a dump never carries content from an earlier case.
    TXMPPacket Packet;
    try {
        // A text that does not load throws EInvalidXMPPacket. Checking the message here means
        // every failing case in the file also confirms the one shared message.
        Packet.SetRawXML(Text);
    } catch (const EInvalidXMPPacket& E) {
        EXPECT_STREQ(E.what(), "XMP packet is not valid");
        // Every model dump expected in this file begins with an about line, so this marker cannot
        // match a real dump.
        return "fails";
    }
    return ModelOf(Packet);
}

// The model of one exif property in a standard packet.
std::string ExifModel(std::string_view Lines) { return "about \"\"\n" + ExifURI + " exif\n" + std::string(Lines); }

// One description binding exif and holding Make = M. Wrapped by PacketText it loads to ExifModel("
// Make simple = \"M\"\n"), which several tests reuse as their expected result.
const std::string SimpleDescription = "<rdf:Description xmlns:exif=\"" + ExifURI + "\"><exif:Make>M</exif:Make></rdf:Description>";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Where the descriptions are

TEST(XMPParseRoot, FoundInTheWrapperOrAsTheDocumentElementOnly)
{
    // Built without an x:xmpmeta wrapper so that each case below can wrap it in its own way, or
    // not at all.
    const std::string RDF = "<rdf:RDF xmlns:rdf=\"" + RDFURI + "\">" + SimpleDescription + "</rdf:RDF>";
    // The dump every accepted root must give: the exif schema with Make = M and an empty about
    // value.
    const std::string Model = ExifModel("  Make simple = \"M\"\n");
    struct Case {
        const char* Name;
        std::string Text;
        std::string Expected;
    };
    // Together the cases show that rdf:RDF is found only as the document element or as the direct
    // child of the wrapper. Its name must be exactly rdf:RDF in prefix and case, while the wrapper
    // may use any prefix. The UTF-16 case has no rdf:RDF at all, so it fails even though the bytes
    // decode.
    const Case Cases[] = {
        {"x:xmpmeta in the packet wrapper", PacketText(SimpleDescription), Model},
        {"the older x:xapmeta", "<x:xapmeta xmlns:x=\"adobe:ns:meta/\">" + RDF + "</x:xapmeta>", Model},
        {"rdf:RDF as the document", RDF, Model},
        {"a wrapper of any prefix", "<meta:xmpmeta xmlns:meta=\"urn:m\">" + RDF + "</meta:xmpmeta>", Model},
        {"a document type declaration", "<!DOCTYPE rdf:RDF>" + RDF, Model},
        {"rdf:RDF inside an unrelated root", "<root>" + RDF + "</root>", "fails"},
        {"rdf:RDF deeper inside the wrapper", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><x:a>" + RDF + "</x:a></x:xmpmeta>", "fails"},
        {"another prefix for RDF", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><r:RDF xmlns:r=\"" + RDFURI + "\"/></x:xmpmeta>", "fails"},
        {"other letter case", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:rdf xmlns:rdf=\"" + RDFURI + "\"/></x:xmpmeta>", "fails"},
        {"no XML", "this is no packet", "fails"},
        {"not well-formed", PacketText(SimpleDescription).substr(0, 150), "fails"},
        {"UTF-16", Bin({0xFF, 0xFE}) + std::string("<\0r\0/\0>\0", 8), "fails"},
    };
    // Each case adds its name to a failure message, so one failing row does not hide the others.
    for (const auto& C : Cases) EXPECT_EQ(Loaded(C.Text), C.Expected) << C.Name;
}

// libxml2 reads on past a prefix no declaration binds and past a second colon; the model could not
// write such a name back.
TEST(XMPParseRoot, APacketWithNamesThatAreNoQualifiedNamesFails)
{
    // Both exif and st are declared, so in every case below only the un prefix or the second colon
    // is what differs.
    const std::string Declared = "xmlns:exif=\"" + ExifURI + "\" xmlns:st=\"urn:st\"";
    const struct {
        const char* Name;
        std::string Content;
        bool Loads;
    } Cases[] = {
        {"declared prefixes", "<exif:Flash st:Fired=\"True\"/><st:Make>M</st:Make>", true},
        {"a field attribute of an undeclared prefix", "<exif:Flash un:Fired=\"True\"/>", false},
        {"a field element of an undeclared prefix", "<exif:Flash rdf:parseType=\"Resource\"><un:Fired>True</un:Fired></exif:Flash>", false},
        {"a property of an undeclared prefix", "<un:Make>M</un:Make>", false},
        {"a property name of two colons", "<exif:Lens:Model>M</exif:Lens:Model>", false},
        {"a field attribute name of two colons", "<exif:Flash st:Fired:x=\"True\"/>", false},
    };
    // Each content goes inside the same declaring description. Only whether the text loads is
    // compared, not the resulting dump.
    for (const auto& C : Cases) {
        const std::string Text = PacketText("<rdf:Description " + Declared + ">" + C.Content + "</rdf:Description>");
        EXPECT_EQ(Loaded(Text) != "fails", C.Loads) << C.Name;
    }
}

// Only A and C survive. RDF:DESCRIPTION is accepted despite its upper case, r:Description is
// skipped although it carries the RDF URI, and rdf:Bag is not a description, so D is dropped.
TEST(XMPParseRoot, DescriptionsAreElementsOfTheRDFNamespaceNamedRdfDescriptionInAnyCase)
{
    // The third description rebinds exif to urn:other, so only e:C falls into the exif schema. The
    // dump shows e in braces because C's prefix differs from exif, the prefix the schema took from
    // A.
    const std::string Text =
        PacketText("<RDF:DESCRIPTION xmlns:RDF=\"" + RDFURI + "\" xmlns:exif=\"" + ExifURI + "\" exif:A=\"1\"/>" +
                   "<r:Description xmlns:r=\"" + RDFURI + "\" xmlns:exif=\"" + ExifURI + "\" exif:B=\"2\"/>" +
                   "<rdf:Description xmlns:exif=\"urn:other\" xmlns:e=\"" + ExifURI + "\" e:C=\"3\"/>" +
                   "<rdf:Bag xmlns:exif=\"" + ExifURI + "\" exif:D=\"4\"/>");
    EXPECT_EQ(Loaded(Text), "about \"\"\n" + ExifURI + " exif\n  A simple = \"1\"\n  C simple {e " + ExifURI + "} = \"3\"\n");
}

// Three descriptions carry the about values "", urn:plain and urn:later, and the dump expects
// urn:plain.
TEST(XMPParseRoot, DescriptionsGiveTheAboutValueAndTheirPropertiesBySchema)
{
    // Inside the second description, B has no namespace and is dropped. rdf:type becomes a
    // property of an rdf schema, while loose text and the comment add nothing. The xml:lang on the
    // first description does not become a property.
    const std::string Text = PacketText(
        "<rdf:Description rdf:about=\"\" xml:lang=\"de\" xmlns:tiff=\"" + TiffURI + "\" tiff:Orientation=\"1\"/>" +
        "<rdf:Description about=\"urn:plain\" xmlns:exif=\"" + ExifURI + "\"><exif:A>1</exif:A><B>no namespace</B>" +
        "<rdf:type>in RDF</rdf:type>text<!--comment--></rdf:Description>" +
        "<rdf:Description rdf:about=\"urn:later\" xmlns:exif=\"" + ExifURI + "\"><exif:C>2</exif:C></rdf:Description>");
    // The exif properties of two descriptions merge into one schema. The dump lists exif before
    // tiff although the tiff description comes first.
    EXPECT_EQ(Loaded(Text), "about \"urn:plain\"\n" + ExifURI + " exif\n  A simple = \"1\"\n  C simple = \"2\"\n" +
                                TiffURI + " tiff\n  Orientation simple = \"1\"\n" + RDFURI + " rdf\n" +
                                "  type simple = \"in RDF\"\n");
}

// ---------------------------------------------------------------------------------------------
// Properties

TEST(XMPParseProperty, KindsAndValuesOfEachForm)
{
    // Every Expected here is passed through ExifModel, so it holds only the lines under the exif
    // schema.
    struct Case {
        const char* Name;
        std::string Content;
        std::string Expected;  // the lines of the exif schema, or the whole model
    };
    // Three structure forms (parseType, a nested description, field attributes) must give this
    // same dump.
    const std::string Fired = "  Flash struct\n    Fired simple = \"False\"\n";
    // The cases fix several rules. Language alternatives keep only items with xml:lang, and arrays
    // keep only rdf:li items. The first element child decides a structure over text. Text beats
    // field attributes, a zero byte becomes a space, and text across comments and CDATA joins into
    // one value.
    const Case Cases[] = {
        {"simple", "<exif:Make>M</exif:Make>", "  Make simple = \"M\"\n"},
        {"empty", "<exif:Make/>", "  Make simple = \"\"\n"},
        {"language alternative: items without a language are dropped",
         "<exif:T><rdf:Alt><rdf:li xml:lang=\"x-default\">A</rdf:li><rdf:li>B</rdf:li><rdf:li xml:lang=\"de\"/></rdf:Alt></exif:T>",
         "  T alt\n    x-default simple = \"A\"\n    de simple = \"\"\n"},
        {"bag: only rdf:li items",
         "<exif:S><rdf:Bag><rdf:li>a</rdf:li><exif:X>x</exif:X><rdf:li>b</rdf:li></rdf:Bag></exif:S>",
         "  S bag\n    - simple = \"a\"\n    - simple = \"b\"\n"},
        {"sequence of structures",
         "<exif:S><rdf:Seq><rdf:li exif:A=\"1\"/><rdf:li rdf:parseType=\"Resource\"><exif:B>2</exif:B></rdf:li></rdf:Seq></exif:S>",
         "  S seq\n    - struct\n      A simple = \"1\"\n    - struct\n      B simple = \"2\"\n"},
        {"structure by parseType", "<exif:Flash rdf:parseType=\"Resource\"><exif:Fired>False</exif:Fired></exif:Flash>", Fired},
        {"structure by a description", "<exif:Flash><rdf:Description exif:Fired=\"False\"/></exif:Flash>", Fired},
        {"structure by attributes", "<exif:Flash exif:Fired=\"False\"/>", Fired},
        {"structure by parseType holding only white space", "<exif:Flash rdf:parseType=\"Resource\">\n  </exif:Flash>",
         "  Flash struct\n"},
        {"the first element child decides", "<exif:Foo>t<o:Bar xmlns:o=\"urn:o\">x</o:Bar></exif:Foo>", "  Foo simple = \"\"\n"},
        {"text wins over field attributes", "<exif:Foo exif:Bar=\"1\">t</exif:Foo>", "  Foo simple = \"t\"\n"},
        {"a field in another namespace",
         "<exif:Flash><rdf:Description><aux:Fired>True</aux:Fired><exif:Mode>2</exif:Mode></rdf:Description></exif:Flash>",
         "  Flash struct\n    Fired simple {aux " + AuxURI + "} = \"True\"\n    Mode simple = \"2\"\n"},
        {"a zero byte reads as a space", "<exif:Make>a" + std::string(1, '\0') + "b</exif:Make>", "  Make simple = \"a b\"\n"},
        {"text around comments and CDATA is one value", "<exif:Make>a<!--c--><![CDATA[<b>]]>c</exif:Make>",
         "  Make simple = \"a<b>c\"\n"},
        {"xml:lang is no field", "<exif:Make xml:lang=\"de\"/>", "  Make simple = \"\"\n"},
    };
    // Each content is wrapped in DescriptionText and then PacketText, so only the exif lines vary
    // between cases.
    for (const auto& C : Cases) EXPECT_EQ(Loaded(PacketText(DescriptionText(C.Content))), ExifModel(C.Expected)) << C.Name;

    // A bag read as one value joins its items with commas: a and b read as "a,b".
    TXMPPacket Bag;
    Bag.SetRawXML(PacketText(DescriptionText("<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li>b</rdf:li></rdf:Bag></dc:subject>")));
    EXPECT_EQ(Bag.Schemas(xsDublinCore).Properties(0).ReadValue(), "a,b");
}

// ex and exif are both bound to the exif URI. The first property A uses ex, so ex becomes the
// schema's prefix, and B keeps its own exif prefix, shown in braces.
TEST(XMPParseProperty, TheFirstPropertyGivesTheSchemaItsPrefix)
{
    // C in the default namespace urn:default forms a schema of its own whose prefix is empty,
    // which is why its header line ends in a space.
    const std::string Text = PacketText("<rdf:Description xmlns:ex=\"" + ExifURI + "\" xmlns:exif=\"" + ExifURI +
                                        "\" xmlns=\"urn:default\"><ex:A>1</ex:A><exif:B>2</exif:B><C>3</C></rdf:Description>");
    EXPECT_EQ(Loaded(Text), "about \"\"\n" + ExifURI + " ex\n  A simple = \"1\"\n  B simple {exif " + ExifURI +
                                "} = \"2\"\nurn:default \n  C simple = \"3\"\n");
}

// ---------------------------------------------------------------------------------------------
// The text kept for writing back

TEST(XMPParseRawXML, TheBytesReadWhenTheTextStartsWithThePacketWrapper)
{
    // Three zero bytes follow the packet. GetRawXML at the next check shows them as three spaces.
    const std::string Text = PacketText(SimpleDescription) + std::string(3, '\0');
    TXMPPacket Packet;
    TMemoryStream Segment;
    // The segment starts with the XMP header text, as it does inside a file, and LoadFromStream
    // reads past it.
    SetBytes(Segment, XMPHeaderText() + Text);
    Packet.LoadFromStream(Segment);
    EXPECT_EQ(Packet.GetRawXML(), PacketText(SimpleDescription) + "   ");

    // Without the wrapper too: an unchanged packet is written back as it was read.
    const std::string Unwrapped = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + RDFURI + "\">" +
                                  SimpleDescription + "</rdf:RDF></x:xmpmeta>";
    // Text starting at x:xmpmeta, with no packet wrapper, is still kept byte for byte.
    Packet.SetRawXML(Unwrapped);
    EXPECT_EQ(Packet.GetRawXML(), Unwrapped);
}

TEST(XMPParseRawXML, LoadingNotifiesOnceAndKeepsTheText)
{
    TXMPPacket Packet;
    int Changes = 0;
    // The handler counts notifications, so the check below confirms one load gives exactly one
    // change.
    Packet.SetOnChange([&](TXMPPacket&) { ++Changes; });
    Packet.SetRawXML(PacketText(SimpleDescription));
    EXPECT_EQ(Changes, 1);
    // Saving the unchanged packet gives the loaded text back with one trailing space.
    EXPECT_EQ(Saved(Packet), PacketText(SimpleDescription) + " ");
}

// ---------------------------------------------------------------------------------------------
// Encodings

namespace {

// UTF-8 text in UTF-16 or UTF-32 (LE or BE).
std::string Encoded(std::string_view UTF8, int UnitSize, bool BigEndian)
{
    // Converts through UTF-16 first. For four-byte units, each surrogate pair is joined into one
    // code point, so a UTF-32 result holds one unit per character.
    std::string Result;
    const std::u16string Units = UTF8ToUTF16(UTF8);
    for (size_t I = 0; I < Units.size(); ++I) {
        char32_t Value = Units[I];
        // Example: the pair D801 DC37 gives 0x10000 + (0x01 << 10) + 0x37 = 0x10437. The low unit
        // is consumed by ++I, so the loop skips it.
        if (UnitSize == 4 && Value >= 0xD800 && Value <= 0xDBFF)
            Value = 0x10000 + ((Value - 0xD800) << 10) + (Units[++I] - 0xDC00);
        // Little-endian writes the low byte first (shift 8·K); big-endian starts at the top byte.
        // 'M' as UTF-16BE becomes 00 4D.
        for (int K = 0; K < UnitSize; ++K)
            Result += static_cast<char>(Value >> (8 * (BigEndian ? UnitSize - 1 - K : K)));
    }
    return Result;
}

}  // namespace

TEST(XMPParseEncodings, UTF16AndUTF32PacketsAreReadAsTheirText)
{
    // The Make value holds bytes beyond ASCII, so every encoding below must carry multibyte
    // characters through to the same UTF-8 dump.
    const std::string Description = "<rdf:Description xmlns:exif=\"" + ExifURI + "\"><exif:Make>M\xC3\xBC\xF0\x9F\x98\x80</exif:Make></rdf:Description>";
    const std::string Text = PacketText(Description);
    // This text declares UTF-16 and has no packet wrapper, so it tests decoding that rests on the
    // declaration alone.
    const std::string Unwrapped = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" +
                                  RDFURI + "\">" + Description + "</rdf:RDF></x:xmpmeta>";
    const std::string Model = ExifModel("  Make simple = \"M\xC3\xBC\xF0\x9F\x98\x80\"\n");
    // The rows mix both byte orders, with and without a byte-order mark, for both unit sizes.
    const std::pair<const char*, std::string> Cases[] = {
        {"UTF-16LE with a byte-order mark", Bin({0xFF, 0xFE}) + Encoded(Text, 2, false)},
        {"UTF-16BE without", Encoded(Text, 2, true)},
        {"UTF-32BE with", Bin({0, 0, 0xFE, 0xFF}) + Encoded(Text, 4, true)},
        {"UTF-32LE without", Encoded(Text, 4, false)},
        {"UTF-16LE declared, without the wrapper", Encoded(Unwrapped, 2, false)},
    };
    // Each encoding is loaded twice: as raw text and from a JPEG APP1 segment found by
    // LoadFromGraphic.
    for (const auto& [Name, Bytes] : Cases) {
        EXPECT_EQ(Loaded(Bytes), Model) << Name;
        // In a JPEG file, behind the segment's identifier.
        TXMPPacket Packet;
        TMemoryStream Stream;
        SetBytes(Stream, JPEGFile(JPEGSegment(jmApp1, XMPHeaderText() + Bytes)));
        EXPECT_TRUE(Packet.LoadFromGraphic(Stream)) << Name;
        EXPECT_EQ(ModelOf(Packet), Model) << Name;
    }
    // The text kept is UTF-8: the text itself behind the wrapper, the serialisation otherwise.
    TXMPPacket Packet;
    // With the wrapper, the kept raw text is the decoded UTF-8 text itself.
    Packet.SetRawXML(Encoded(Text, 2, true));
    EXPECT_EQ(Packet.GetRawXML(), Text);
    // Without the wrapper, the kept text is a new serialisation. It must no longer claim UTF-16,
    // yet it must still load to the same model.
    Packet.SetRawXML(Encoded(Unwrapped, 2, false));
    EXPECT_EQ(Packet.GetRawXML().find("UTF-16"), std::string::npos) << Packet.GetRawXML();
    EXPECT_EQ(Loaded(Packet.GetRawXML()), Model);
}

// ---------------------------------------------------------------------------------------------
// Packets in files

TEST(XMPLoadFromGraphic, TakesTheFirstPacketOfAJPEGPhotoshopOrTiffFile)
{
    // Two distinct packets let each file type show that the first one found wins.
    const std::string First = PacketText(SimpleDescription);
    const std::string Second = PacketText(DescriptionText("<exif:Make>second</exif:Make>"));
    const std::string FirstModel = ExifModel("  Make simple = \"M\"\n");

    TestTiff::Writer Tiff(SmallEndian);
    // Tag 700 holds First's bytes, and its offset 38 is 8 header bytes plus a two-entry directory
    // (2 + 2×12 + 4). The packet data therefore begins just past the directory.
    Tiff.Directory({{256, 3, 1, 1}, {700, 1, static_cast<uint32_t>(First.size()), 38}});
    Tiff.Raw(First);
    TBytesPersist FirstSource(First), SecondSource(Second);
    // A block of another id holds Second ahead of the two 0x0424 blocks. Only the first 0x0424
    // block is read, so First wins.
    const std::string PSD = PSDFile({CreateAdobeBlock(1005, &SecondSource), CreateAdobeBlock(0x0424, &FirstSource),
                                     CreateAdobeBlock(0x0424, &SecondSource)});

    struct Case {
        const char* Name;
        std::string File;
        bool Recognised;
        std::string Model;
    };
    // The JPEG case puts an Exif segment and an XMP segment holding only "<?xml?>" before First;
    // both are passed over. An APP13 segment with the XMP header is not read, so the packet is
    // emptied. PNG is not recognised and returns false, but the old content is still cleared.
    const Case Cases[] = {
        {"JPEG", JPEGFile(JPEGSegment(jmApp1, "Exif" + Bin({0, 0})) + JPEGSegment(jmApp1, XMPHeaderText() + "<?xml?>") +
                          JPEGSegment(jmApp1, XMPHeaderText() + First) + JPEGSegment(jmApp1, XMPHeaderText() + Second)),
         true, FirstModel},
        {"JPEG without XMP", JPEGFile(JPEGSegment(jmApp13, XMPHeaderText() + First)), true, "about \"\"\n"},
        {"Photoshop", PSD, true, FirstModel},
        {"TIFF", Tiff.Str(), true, FirstModel},
        {"PNG", Bin({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), false, "about \"\"\n"},
    };
    for (const auto& C : Cases) {
        TXMPPacket Packet;
        // Old content is set before each load so every row shows whether it is replaced or
        // cleared.
        Packet.UpdateProperty(xsDublinCore, "title", "old content");
        TMemoryStream Stream;
        SetBytes(Stream, C.File);
        EXPECT_EQ(Packet.LoadFromGraphic(Stream), C.Recognised) << C.Name;
        EXPECT_EQ(ModelOf(Packet), C.Model) << C.Name;
        // Every case leaves the stream back at position 0.
        EXPECT_EQ(Stream.Position(), 0) << C.Name;
    }
}

TEST(XMPLoadFromGraphic, APacketThatDoesNotParseFailsAndLeavesTheContent)
{
    TXMPPacket Packet;
    Packet.UpdateProperty(xsDublinCore, "title", "old content");
    const std::string Before = ModelOf(Packet);
    TMemoryStream Stream;
    SetBytes(Stream, JPEGFile(JPEGSegment(jmApp1, XMPHeaderText() + "<?xpacket begin=''?><broken")));
    // A packet that fails to parse throws and leaves the earlier model untouched.
    EXPECT_THROW(Packet.LoadFromGraphic(Stream), EInvalidXMPPacket);
    EXPECT_EQ(ModelOf(Packet), Before);

    TTempDir Dir;
    const auto File = Dir.Write("packet.xmp", PacketText(SimpleDescription));
    // A plain packet file on disk loads through LoadFromFile to the usual dump.
    Packet.LoadFromFile(File.string());
    EXPECT_EQ(ModelOf(Packet), ExifModel("  Make simple = \"M\"\n"));
}

// ---------------------------------------------------------------------------------------------
// Hostile packets: nothing from outside the packet, no blow-up, no deep recursion

TEST(XMPParseHostile, EntitiesNeverBringOutsideContentIn)
{
    TTempDir Dir;
    const std::string Secret = "secret-file-content-4711";
    const auto SecretFile = Dir.Write("secret.txt", Secret);
    const std::string URL = "file://" + SecretFile.string();
    // The doctype declares an external general entity, an external parameter entity that it also
    // references, and an internal entity own.
    const std::string Doctype = "<!DOCTYPE x:xmpmeta [<!ENTITY xxe SYSTEM \"" + URL + "\"><!ENTITY % pe SYSTEM \"" + URL +
                                "\"> %pe; <!ENTITY own \"inner\">]>";
    const std::string Text = PacketBegin + Doctype + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + RDFURI +
                             "\">" + DescriptionText("<exif:A>x&xxe;y&own;z&amp;</exif:A>", "exif:B=\"b&own;\"") +
                             "</rdf:RDF></x:xmpmeta>" + PacketEnd;
    const std::string ExternalSubset = "<!DOCTYPE x:xmpmeta SYSTEM \"" + URL + "\">" + PacketText(SimpleDescription).substr(PacketBegin.size());

    TXMPPacket Packet;
    Packet.SetRawXML(Text);
    // Only the predefined &amp; expands. Both the external xxe and the internal own vanish, which
    // gives "xyz&" and "b".
    EXPECT_EQ(ModelOf(Packet), ExifModel("  B simple = \"b\"\n  A simple = \"xyz&\"\n"));
    // An edit forces the packet to be regenerated rather than written back from the kept text. The
    // next checks then prove the new text holds neither the file's content nor any doctype.
    Packet.UpdateProperty(xsExif, "C", "edited");
    const std::string Regenerated = Saved(Packet);
    EXPECT_EQ(Regenerated.find(Secret), std::string::npos);
    EXPECT_EQ(Regenerated.find("DOCTYPE"), std::string::npos);

    // An external subset pointing at the file does not stop the packet from loading, and the kept
    // text holds none of the file's content.
    Packet.SetRawXML(ExternalSubset);
    EXPECT_EQ(ModelOf(Packet), ExifModel("  Make simple = \"M\"\n"));
    EXPECT_EQ(Packet.GetRawXML().find(Secret), std::string::npos);
}

TEST(XMPParseHostile, BombsDeepNestingAndHugeAttributeListsFailFastOrLoadWhatIsSound)
{
    std::string Laughs = "<!ENTITY l0 \"lollollollollollollollollollol\">";
    // Each level names the one below it ten times, so &l9; would stand for 10^9 copies of l0.
    for (int I = 1; I <= 9; ++I) {
        Laughs += "<!ENTITY l" + std::to_string(I) + " \"";
        for (int K = 0; K < 10; ++K) Laughs += "&l" + std::to_string(I - 1) + ';';
        Laughs += "\">";
    }
    const auto WithDoctype = [&](const std::string& Content, const std::string& Attributes) {
        // The doctype goes in front of the packet text with its begin instruction cut off, so the
        // doctype precedes the root element.
        return "<!DOCTYPE x:xmpmeta [" + Laughs + "]>" + PacketText(DescriptionText(Content, Attributes)).substr(PacketBegin.size());
    };
    // Levels structure properties nest around one more property V, giving Levels + 1 property
    // levels in all.
    const auto Nested = [](int Levels) {
        std::string Open, Close;
        for (int I = 0; I < Levels; ++I) {
            Open += "<exif:P rdf:parseType=\"Resource\">";
            Close += "</exif:P>";
        }
        return PacketText(DescriptionText(Open + "<exif:V>v</exif:V>" + Close));
    };
    std::string Attributes, Namespaces;
    // Attributes puts 5000 exif properties on one description. Namespaces binds 5000 distinct
    // prefixes, each with one property, so it yields 5000 schemas.
    for (int I = 0; I < 5000; ++I) {
        Attributes += " exif:A" + std::to_string(I) + "=\"" + std::to_string(I) + '"';
        Namespaces += " xmlns:p" + std::to_string(I) + "=\"urn:" + std::to_string(I) + "\" p" + std::to_string(I) + ":A=\"1\"";
    }

    struct Case {
        const char* Name;
        std::string Text;
        int Schemas;  // -1: the packet fails
        int Properties;
    };
    // The depth limit sits exactly at 100 property levels: Nested(99) makes 100 levels and loads,
    // while Nested(100) makes 101 and fails.
    const Case Cases[] = {
        {"entity bomb in text", WithDoctype("<exif:A>&l9;</exif:A>", ""), -1, 0},
        {"entity bomb in an attribute", WithDoctype("", "exif:A=\"&l9;\""), -1, 0},
        {"1,500 nested elements", Nested(1500), -1, 0},
        {"properties nested 101 deep", Nested(100), -1, 0},
        {"properties nested 100 deep", Nested(99), 1, 1},
        {"5,000 attributes", PacketText(DescriptionText("", Attributes)), 1, 5000},
        {"5,000 namespaces", PacketText("<rdf:Description" + Namespaces + "/>"), 5000, 5000},
    };
    for (const auto& C : Cases) {
        TXMPPacket Packet;
        // Old content is set first so the failing rows can prove a rejected packet changes
        // nothing.
        Packet.UpdateProperty(xsDublinCore, "title", "old content");
        if (C.Schemas < 0) {
            EXPECT_THROW(Packet.SetRawXML(C.Text), EInvalidXMPPacket) << C.Name;
            // After a rejected packet, the title written before the load must still read back.
            EXPECT_EQ(Packet.Schemas(xsDublinCore).Properties(0).ReadValue(), "old content") << C.Name;
            continue;
        }
        Packet.SetRawXML(C.Text);
        EXPECT_EQ(Packet.SchemaCount(), C.Schemas) << C.Name;
        int Properties = 0;
        // The packet is iterated for its schemas, and their property counts are summed.
        for (TXMPSchema& Schema : Packet) Properties += Schema.PropertyCount();
        EXPECT_EQ(Properties, C.Properties) << C.Name;
    }
}
