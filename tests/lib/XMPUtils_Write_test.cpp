/*
 * Tests how TXMPPacket writes XMP text and how it places that text into JPEG, PSD and TIFF data. A
 * packet built in code must come out in one fixed, tab-indented layout, byte for byte. Text that
 * was read in and not changed is written back as read, apart from padding. Once the model changes,
 * the text is generated again from the model alone. Most tests build or load a packet, call Saved,
 * and then compare either the text or the model read back from it through ModelOf. The helpers in
 * the anonymous namespace build the expected packet frame and the JPEG segments that sit around
 * the XMP segment.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Tessel.Exif.h"
#include "Tessel.Exif.XMPUtils.h"
#include "lib/TestCli.h"
#include "lib/TestJPEG.h"
#include "lib/TestPSD.h"
#include "lib/TestPersist.h"
#include "lib/TestTiff.h"
#include "lib/TestXMP.h"

namespace {

// The fixed head of every generated packet: the begin marker, xmpmeta with its TesselExifVersion
// attribute, and an opened rdf:RDF. Expected texts below are Start, then the indented
// descriptions, then End.
const std::string Start = PacketBegin + "\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" TesselExifVersion=\"1.5.1\">\n\t<rdf:RDF xmlns:rdf=\"" +
                          RDFURI + "\">\n";
// Closes rdf:RDF and xmpmeta and adds the end marker and one space. That single space is the
// padding a written packet gets, which is why later tests append " " to the text they read in.
const std::string End = "\t</rdf:RDF>\n</x:xmpmeta>\n" + PacketEnd + " ";

// The packet text written for Model, read back into a new packet.
std::string ModelReadBack(TXMPPacket& Model)
{
    TXMPPacket Back;
    // Saved produces Model's text, and parsing it into a fresh packet means a comparison with
    // ModelOf(Model) tests the written XML rather than the model in memory.
    Back.SetRawXML(Saved(Model));
    return ModelOf(Back);
}

// An APP1 segment whose payload is the XMP header text followed by the packet, the form the JPEG
// tests expect the XMP to take.
std::string XMPSegment(std::string_view Packet) { return JPEGSegment(jmApp1, XMPHeaderText() + std::string(Packet)); }

// App0, Exif and Dqt are the neighbours of the XMP segment; the SaveToJPEG cases check where the
// XMP lands among them.
const std::string App0 = JPEGSegment(jmJFIF, "JFIF");
const std::string Exif = ExifSegment("II" + Bin({0x2A, 0, 8, 0, 0, 0, 0, 0}));
const std::string Dqt = JPEGSegment(jmQuantizationTable, "q");

// Feeds File's bytes through DoSaveToJPEG between two memory streams and returns everything
// written, so a test can compare whole files.
std::string SaveJPEG(TXMPPacket& Packet, const std::string& File)
{
    TMemoryStream In, Out;
    SetBytes(In, File);
    Packet.DoSaveToJPEG(In, Out);
    return BytesOf(Out);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Generated packets

TEST(XMPWrite, GeneratesTheOneLayoutByteForByte)
{
    TXMPPacket Packet;
    // A structure with two fields, which is written as a nested rdf:Description inside exif:Flash.
    TXMPProperty& Flash = Packet.Schemas(xsExif).AddProperty("Flash");
    Flash.SetKind(xpStructure);
    Flash.AddSubProperty("Fired").WriteValue("False");
    Flash.AddSubProperty("Mode").WriteValue("2");
    TXMPProperty& Description = Packet.Schemas(xsDublinCore).AddProperty("description");
    Description.SetKind(xpAltArray);
    // The '<' must come out as &lt;, and a plain value written to an Alt array becomes its
    // x-default item.
    Description.WriteValue("A <b");
    TXMPProperty& Subject = Packet.Schemas(xsDublinCore).AddProperty("subject");
    Subject.SetKind(xpBagArray);
    // The comma-separated value becomes two Bag items, a and b, as the expected text shows.
    Subject.WriteValue("a,b");

    // Each schema gets its own rdf:Description with rdf:about="" and declares its namespace there.
    // Every nesting level adds one tab.
    EXPECT_EQ(Saved(Packet), Start +
                                 "\t\t<rdf:Description rdf:about=\"\" xmlns:exif=\"" + ExifURI + "\">\n"
                                 "\t\t\t<exif:Flash>\n"
                                 "\t\t\t\t<rdf:Description>\n"
                                 "\t\t\t\t\t<exif:Fired>False</exif:Fired>\n"
                                 "\t\t\t\t\t<exif:Mode>2</exif:Mode>\n"
                                 "\t\t\t\t</rdf:Description>\n"
                                 "\t\t\t</exif:Flash>\n"
                                 "\t\t</rdf:Description>\n"
                                 "\t\t<rdf:Description rdf:about=\"\" xmlns:dc=\"" + DcURI + "\">\n"
                                 "\t\t\t<dc:description>\n"
                                 "\t\t\t\t<rdf:Alt>\n"
                                 "\t\t\t\t\t<rdf:li xml:lang=\"x-default\">A &lt;b</rdf:li>\n"
                                 "\t\t\t\t</rdf:Alt>\n"
                                 "\t\t\t</dc:description>\n"
                                 "\t\t\t<dc:subject>\n"
                                 "\t\t\t\t<rdf:Bag>\n"
                                 "\t\t\t\t\t<rdf:li>a</rdf:li>\n"
                                 "\t\t\t\t\t<rdf:li>b</rdf:li>\n"
                                 "\t\t\t\t</rdf:Bag>\n"
                                 "\t\t\t</dc:subject>\n"
                                 "\t\t</rdf:Description>\n" + End);
    // After generation, the cached raw text and the saved text are the same string.
    EXPECT_EQ(Packet.GetRawXML(), Saved(Packet));

    TXMPPacket Empty;
    // A packet with no schemas writes only the frame.
    EXPECT_EQ(Saved(Empty), Start + End);
    Empty.FindOrAddSchema(xsTIFF);
    // A schema with no properties is still written, as an empty Description that declares its
    // namespace.
    EXPECT_EQ(Saved(Empty), Start + "\t\t<rdf:Description rdf:about=\"\" xmlns:tiff=\"" + TiffURI + "\">\n\t\t</rdf:Description>\n" + End);
}

TEST(XMPWrite, AChangedPacketIsRegeneratedWithoutWhatTheModelDoesNotHold)
{
    // The read text carries things the model does not hold: a toolkit attribute, an unused
    // namespace, a comment, a typed node, an unknown rdf element and 100 spaces of padding.
    const std::string Text = PacketBegin + "\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Some Toolkit\" xmlns:unused=\"urn:u\">"
                             "<!-- a comment --><rdf:RDF xmlns:rdf=\"" + RDFURI + "\">\n  <rdf:Description rdf:about=\"urn:a\"\n"
                             "     xmlns:tiff=\"" + TiffURI + "\" tiff:Make=\"M\"/>\n"
                             "  <tiff:Typed xmlns:tiff=\"" + TiffURI + "\"/><rdf:Other/>\n"
                             "</rdf:RDF></x:xmpmeta>\n" + std::string(100, ' ') + PacketEnd;
    TXMPPacket Packet;
    Packet.SetRawXML(Text);
    // While nothing has changed, the text read comes back verbatim, plus one padding space.
    EXPECT_EQ(Saved(Packet), Text + " ");
    Packet.UpdateProperty(xsTIFF, "Model", "X");
    // After the update everything outside the model is gone. The about value "urn:a" survives, the
    // attribute Make becomes an element, and Model follows it.
    EXPECT_EQ(Saved(Packet), Start + "\t\t<rdf:Description rdf:about=\"urn:a\" xmlns:tiff=\"" + TiffURI + "\">\n"
                                     "\t\t\t<tiff:Make>M</tiff:Make>\n"
                                     "\t\t\t<tiff:Model>X</tiff:Model>\n"
                                     "\t\t</rdf:Description>\n" + End);
}

// Readers take the last of two properties that stand for one value, here the same rating under
// the namespace with and without its final slash: a new order would change what they read.
TEST(XMPWrite, ARegeneratedPacketKeepsTheOrderOfItsDescriptionsAndAddsNewOnesBehind)
{
    // The two URIs differ only in the final slash, so they are read as two separate schemas.
    const std::string WithSlash = "http://ns.microsoft.com/photo/1.0/", WithoutSlash = "http://ns.microsoft.com/photo/1.0";
    TXMPPacket Packet;
    Packet.SetRawXML(PacketText("<rdf:Description rdf:about=\"\" xmlns:tiff=\"" + TiffURI + "\" tiff:Make=\"M\"/>"
                                "<rdf:Description rdf:about=\"\" xmlns:MP=\"" + WithSlash + "\" MP:Rating=\"63\"/>"
                                "<rdf:Description rdf:about=\"\" xmlns:MicrosoftPhoto=\"" + WithoutSlash +
                                "\" MicrosoftPhoto:Rating=\"75\"/>"));
    // Editing an existing schema and adding one the text lacks both force the packet to be written
    // again.
    Packet.UpdateProperty(xsTIFF, "Make", "N");
    Packet.UpdateProperty(xsExif, "UserComment", "C");
    const std::string Text = Saved(Packet);
    // NoSlash is searched with its closing quote because WithoutSlash is a prefix of WithSlash. A
    // bare find would stop at the WithSlash declaration and make the order checks meaningless.
    const size_t Tiff = Text.find(TiffURI), Slash = Text.find(WithSlash), NoSlash = Text.find(WithoutSlash + "\""),
                 Exif = Text.find(ExifURI);
    ASSERT_NE(Exif, std::string::npos) << Text;
    // The old descriptions keep the order they had in the text: tiff, then slash, then no slash.
    // The new Exif description comes after all of them.
    EXPECT_LT(Tiff, Slash) << Text;
    EXPECT_LT(Slash, NoSlash) << Text;
    EXPECT_LT(NoSlash, Exif) << Text;
    // Looked up and listed by URI as before.
    EXPECT_EQ(Packet.Schemas(0).URI(), ExifURI);
    // Clear also drops the remembered text order, so only the one schema added afterwards is
    // listed.
    Packet.Clear();
    Packet.UpdateProperty(xsDublinCore, "title", "T");
    EXPECT_EQ(Packet.SchemasInTextOrder().size(), 1u);
}

TEST(XMPWrite, TextReadIsWrittenBackWithOnePaddingSpaceAtMost)
{
    const std::string Body = PacketText(DescriptionText("<exif:Make>M</exif:Make>"));
    struct Case {
        std::string Read, Written;
    };
    // A read text that already ends in spaces is written unchanged. Otherwise exactly one space is
    // appended. A trailing newline does not count as padding, so it gets a space after it. A
    // trailing NUL is not kept and is replaced by the single space.
    const Case Cases[] = {
        {Body + std::string(2000, ' '), Body + std::string(2000, ' ')},
        {Body, Body + " "},
        {Body + "\n", Body + "\n "},
        {Body + std::string(1, '\0'), Body + " "},
    };
    for (const auto& C : Cases) {
        TXMPPacket Packet;
        Packet.SetRawXML(C.Read);
        EXPECT_EQ(Saved(Packet), C.Written);
    }
}

TEST(XMPWrite, ValuesAndAttributesAreEscapedAndKeptWhole)
{
    TXMPPacket Packet;
    // In an attribute, tab, LF and CR are written as character references. XML attribute
    // normalisation would otherwise turn them into spaces on reading, and the read-back check
    // below would fail.
    Packet.SetAboutAttributeValue("a\"<&>'\tb\nc\rd");
    Packet.UpdateProperty(xsExif, "Markup", "x<y>&\"quoted\" 'single'");
    // Line breaks and tabs inside a value stay; only trailing ones are trimmed by updates.
    Packet.Schemas(xsExif).AddProperty("Lines").WriteValue("a\r\nb\tc\nd");
    // The control bytes and the three-byte sequence cannot appear in XML, and the expected
    // fragment "abc" shows that they are dropped.
    Packet.Schemas(xsExif).AddProperty("Controls").WriteValue(std::string("a\x01\x1F") + "b\xEF\xBF\xBE" "c");
    // A byte that is not valid UTF-8 is written as a two-byte UTF-8 sequence, as the expected
    // fragment shows.
    Packet.Schemas(xsExif).AddProperty("Windows").WriteValue("caf\xE9");
    TXMPProperty& Title = Packet.Schemas(xsDublinCore).AddProperty("title");
    Title.SetKind(xpAltArray);
    // The language qualifier contains a quote, which must be escaped inside xml:lang.
    Title.AddSubProperty("x\"y").WriteValue("t");
    // The namespace URI contains &, ? and quotes. It is escaped in the xmlns declaration under the
    // prefix q set here.
    Packet.FindOrAddSchema("urn:a&b?c=\"1\"").NamespaceInfo().SetPrefix("q");
    Packet.Schemas("urn:a&b?c=\"1\"").AddProperty("P").WriteValue("v");

    const std::string Text = Saved(Packet);
    // In element content the CR becomes &#xD;, while LF and tab stay literal. XML line-end
    // handling would turn a literal CR LF into LF, so the CR has to be a reference.
    for (const char* Fragment : {"rdf:about=\"a&quot;&lt;&amp;&gt;&apos;&#x9;b&#xA;c&#xD;d\"",
                                 "<exif:Markup>x&lt;y&gt;&amp;&quot;quoted&quot; &apos;single&apos;</exif:Markup>",
                                 "<exif:Lines>a&#xD;\nb\tc\nd</exif:Lines>", "<exif:Controls>abc</exif:Controls>",
                                 "<exif:Windows>caf\xC3\xA9</exif:Windows>", "<rdf:li xml:lang=\"x&quot;y\">t</rdf:li>",
                                 "xmlns:q=\"urn:a&amp;b?c=&quot;1&quot;\""})
        EXPECT_NE(Text.find(Fragment), std::string::npos) << Fragment;

    TXMPPacket Back;
    Back.SetRawXML(Text);
    // Every escaped character comes back unchanged when the packet is parsed again.
    EXPECT_EQ(Back.AboutAttributeValue(), "a\"<&>'\tb\nc\rd");
    EXPECT_EQ(Back.Schemas(xsExif).Properties(0).ReadValue(), "x<y>&\"quoted\" 'single'");
    EXPECT_EQ(Back.Schemas(xsExif).Properties(1).ReadValue(), "a\r\nb\tc\nd");
    TXMPSchema* Odd;
    // The schema is found by its unescaped URI, so the escaped declaration is decoded when read.
    ASSERT_TRUE(Back.FindSchema("urn:a&b?c=\"1\"", Odd));
    EXPECT_EQ(Odd->Properties(0).ReadValue(), "v");
}

TEST(XMPWrite, NamespacesAreDeclaredWhereTheyChange)
{
    const std::string Text = PacketText(DescriptionText(
        "<ex:Make xmlns:ex=\"" + ExifURI + "\">M</ex:Make>"
        "<exif:Flash rdf:parseType=\"Resource\"><aux:Fired>True</aux:Fired><exif:Mode>2</exif:Mode></exif:Flash>"
        "<exif:S><rdf:Seq><rdf:li>1</rdf:li></rdf:Seq></exif:S>"));
    TXMPPacket Packet;
    Packet.SetRawXML(Text);
    // Without this reset, Saved would return the unchanged read text instead of generating it from
    // the model.
    Packet.ResetRawXMLCache();
    // The schema takes the prefix of its first property; a property of another prefix declares it.
    EXPECT_EQ(Saved(Packet), Start + "\t\t<rdf:Description rdf:about=\"\" xmlns:ex=\"" + ExifURI + "\">\n"
                                     "\t\t\t<ex:Make>M</ex:Make>\n"
                                     "\t\t\t<exif:Flash xmlns:exif=\"" + ExifURI + "\">\n"
                                     "\t\t\t\t<rdf:Description>\n"
                                     "\t\t\t\t\t<aux:Fired xmlns:aux=\"" + AuxURI + "\">True</aux:Fired>\n"
                                     "\t\t\t\t\t<exif:Mode>2</exif:Mode>\n"
                                     "\t\t\t\t</rdf:Description>\n"
                                     "\t\t\t</exif:Flash>\n"
                                     "\t\t\t<exif:S xmlns:exif=\"" + ExifURI + "\">\n"
                                     "\t\t\t\t<rdf:Seq>\n"
                                     "\t\t\t\t\t<rdf:li>1</rdf:li>\n"
                                     "\t\t\t\t</rdf:Seq>\n"
                                     "\t\t\t</exif:S>\n"
                                     "\t\t</rdf:Description>\n" + End);
    EXPECT_EQ(ModelReadBack(Packet), ModelOf(Packet));
}

// Whatever the model holds, the packet written is well-formed XML and reads back as the same
// model, as far as XML can hold it.
TEST(XMPWrite, GeneratedPacketsAreAlwaysWellFormed)
{
    struct Case {
        const char* Name;
        std::function<void(TXMPPacket&)> Build;
        // Each ReadBack string is ModelOf output without its leading about line, which the loop
        // adds.
        std::string ReadBack;  // the lines after the about line
    };
    const Case Cases[] = {
        {"schemas without a prefix get generated ones",
         [](TXMPPacket& P) {
             // A default namespace with no prefix. Generated prefixes skip ns1, which urn:e takes
             // explicitly below, so urn:d becomes ns2.
             P.SetRawXML(PacketText("<rdf:Description xmlns=\"urn:d\"><A>1</A></rdf:Description>"));
             P.FindOrAddSchema("urn:e").NamespaceInfo().SetPrefix("ns1");
             P.Schemas("urn:e").AddProperty("B").WriteValue("2");
             P.FindOrAddSchema("urn:f");
         },
         // A schema without properties has nothing to read back.
         "urn:d ns2\n  A simple = \"1\"\nurn:e ns1\n  B simple = \"2\"\n"},
        {"reserved and unusable prefixes",
         [](TXMPPacket& P) {
             // rdf, xml and xmlns are reserved, "a b" contains a space, and "1a" starts with a
             // digit, so none of them can be used as a prefix and each gets a generated one.
             for (const std::string Prefix : {"rdf", "xml", "xmlns", "a b", "1a"}) {
                 // The space is removed for the URI, so "a b" lives under urn:ab.
                 TXMPSchema& S = P.Schemas("urn:" + StringReplaceAll(Prefix, " ", ""));
                 S.NamespaceInfo().SetPrefix(Prefix);
                 S.AddProperty("P").WriteValue(Prefix);
             }
         },
         // Generated in the order the schemas were added, which the packet keeps.
         "urn:1a ns5\n  P simple = \"1a\"\nurn:ab ns4\n  P simple = \"a b\"\nurn:rdf ns1\n  P simple = \"rdf\"\n"
         "urn:xml ns2\n  P simple = \"xml\"\nurn:xmlns ns3\n  P simple = \"xmlns\"\n"},
        {"properties without an XML name are left out",
         [](TXMPPacket& P) {
             // An empty name, a name starting with a digit, and a name with a colon are not XML
             // names, so only Kept is written.
             P.Schemas(xsExif).AddProperty("");
             P.Schemas(xsExif).AddProperty("2nd").WriteValue("x");
             P.Schemas(xsExif).AddProperty("a:b").WriteValue("x");
             P.Schemas(xsExif).AddProperty("Kept").WriteValue("y");
         },
         ExifURI + " exif\n  Kept simple = \"y\"\n"},
        {"a field without namespace",
         [](TXMPPacket& P) {
             // The read model shows a field with no namespace as empty braces, and writing it must
             // keep it that way.
             P.SetRawXML(PacketText(DescriptionText("<exif:S><rdf:Description><F>1</F></rdf:Description></exif:S>")));
         },
         ExifURI + " exif\n  S struct\n    F simple { } = \"1\"\n"},
        {"a namespace changed behind the parent's back",
         [](TXMPPacket& P) {
             TXMPProperty& S = P.Schemas(xsExif).AddProperty("S");
             S.SetKind(xpStructure);
             S.AddSubProperty("F").WriteValue("1");
             // The field's namespace is changed after it was added, so the writer must declare
             // urn:o on the field itself instead of relying on the parent's exif declaration.
             S.GetSubProperty(0).NamespaceInfo().Assign("o", "urn:o");
         },
         ExifURI + " exif\n  S struct\n    F simple {o urn:o} = \"1\"\n"},
    };
    for (const auto& C : Cases) {
        TXMPPacket Packet;
        C.Build(Packet);
        // Forces generation from the model even in the first case, which starts from read text.
        Packet.ResetRawXMLCache();
        std::string Model;
        // A written packet that fails to parse raises EInvalidXMPPacket. It is reported with the
        // text, and the loop goes on to the next case.
        try {
            Model = ModelReadBack(Packet);
        } catch (const EInvalidXMPPacket&) {
            ADD_FAILURE() << C.Name << ": not well-formed\n" << Saved(Packet);
            continue;
        }
        EXPECT_EQ(Model, "about \"\"\n" + C.ReadBack) << C.Name << '\n' << Saved(Packet);
    }
}

TEST(XMPWrite, LoadEditSaveLoadGivesTheSameModel)
{
    // One text combining many shapes: a structure given as attributes, an Alt with an empty item,
    // a Bag with an empty li, nested arrays and a Resource inside a Seq, an empty Resource, a
    // value of only spaces, an attribute property on the description, and a second Description for
    // another namespace.
    const std::string Text = PacketText(
        DescriptionText("<exif:Flash exif:Fired=\"False\" exif:Mode=\"2\"/>"
                        "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li><rdf:li xml:lang=\"de\"></rdf:li></rdf:Alt></dc:title>"
                        "<dc:subject><rdf:Bag><rdf:li>a</rdf:li><rdf:li/></rdf:Bag></dc:subject>"
                        "<exif:S><rdf:Seq><rdf:li><rdf:Bag><rdf:li>deep</rdf:li></rdf:Bag></rdf:li>"
                        "<rdf:li rdf:parseType=\"Resource\"><aux:F>f</aux:F></rdf:li></rdf:Seq></exif:S>"
                        "<exif:Empty rdf:parseType=\"Resource\"/><exif:Spaces>  </exif:Spaces>",
                        "tiff:Orientation=\"1\"") +
        "<rdf:Description rdf:about=\"\" xmlns:o=\"urn:other\"><o:X>x</o:X></rdf:Description>");
    TXMPPacket Packet;
    Packet.SetRawXML(Text);
    // The edit makes the packet regenerate every one of these shapes from the model.
    Packet.UpdateProperty(xsTIFF, "Make", "edited");
    EXPECT_EQ(ModelReadBack(Packet), ModelOf(Packet));
}

TEST(XMPWrite, RDFAttributesOfNestedElementsStayAttributes)
{
    struct Case {
        const char* Name;
        std::string Content;
        std::string Written;  // a fragment of the regenerated packet
        bool ValidXMP = true;  // what peers read
    };
    const Case Cases[] = {
        {"a licence that refers to a resource",
         "<cc:license rdf:resource=\"http://creativecommons.org/licenses/by/4.0/\"/>",
         "<cc:license rdf:resource=\"http://creativecommons.org/licenses/by/4.0/\"/>"},
        {"items that refer to resources", "<dc:relation><rdf:Bag><rdf:li rdf:resource=\"urn:a\"/><rdf:li>b</rdf:li></rdf:Bag></dc:relation>",
         "<rdf:li rdf:resource=\"urn:a\"/>"},
        {"a reference with fields of its resource", "<exif:Ref rdf:resource=\"urn:r\" aux:Note=\"n &amp; m\"/>",
         "rdf:resource=\"urn:r\" aux:Note=\"n &amp; m\"/>"},
        {"a nested description that names its resource",
         "<exif:Flash><rdf:Description rdf:about=\"urn:f\" exif:Fired=\"False\"/></exif:Flash>",
         "<rdf:Description rdf:about=\"urn:f\" exif:Fired=\"False\"/>"},
        {"a named resource with two fields of one name",
         "<exif:S><rdf:Description rdf:about=\"urn:s\"><exif:A>1</exif:A><exif:A>2</exif:A></rdf:Description></exif:S>",
         "<rdf:Description rdf:about=\"urn:s\">", false},
        {"a reference after other fields", "<exif:Ref aux:Note=\"n\" rdf:resource=\"urn:r\"/>",
         "aux:Note=\"n\" rdf:resource=\"urn:r\"/>"},
    };
    const TTempDir Dir;
    for (const auto& C : Cases) {
        TXMPPacket Packet;
        // The outer Description declares all four namespaces the cases use, so each Content
        // fragment parses on its own.
        Packet.SetRawXML(PacketText("<rdf:Description rdf:about=\"\" xmlns:cc=\"http://creativecommons.org/ns#\" xmlns:exif=\"" +
                                    ExifURI + "\" xmlns:aux=\"" + AuxURI + "\" xmlns:dc=\"" + DcURI + "\">" + C.Content +
                                    "</rdf:Description>"));
        // The edit forces regeneration, so the RDF attributes are written by the generator and not
        // copied from the read text.
        Packet.UpdateProperty(xsTIFF, "Make", "edited");
        const std::string Text = Saved(Packet);
        EXPECT_NE(Text.find(C.Written), std::string::npos) << C.Name << '\n' << Text;
        // rdf:about and rdf:resource must never be turned into child elements the way ordinary
        // attribute properties are.
        for (const char* Element : {"<rdf:about", "<rdf:resource"})
            EXPECT_EQ(Text.find(Element), std::string::npos) << C.Name << '\n' << Text;
        EXPECT_EQ(ModelReadBack(Packet), ModelOf(Packet)) << C.Name;
        // The case with two fields of one name is still checked for round-tripping, but it is not
        // handed to the outside tools.
        if (!C.ValidXMP) continue;
        // The same file is overwritten for each case.
        const fs::path File = Dir.Path() / "packet.xmp";
        Packet.SaveToFile(File.string());
        // The outside checks run only where the tool is installed.
        if (ExiftoolInstalled()) {
            // Another rdf:about after the one that names a resource would make exiftool refuse the packet.
            const std::string Exiftool = CommandOutput("exiftool -validate -warning -a " + ShellQuote(File.string()) + " 2>&1");
            EXPECT_EQ(Exiftool.find("rdf:about"), std::string::npos) << C.Name << '\n' << Exiftool;
        }
        if (!Exiv2Installed()) continue;
        const std::string Exiv2 = CommandOutput("exiv2 -px " + ShellQuote(File.string()) + " 2>&1");
        // Matching "rror" catches both "Error" and "error" in the output.
        EXPECT_EQ(Exiv2.find("rror"), std::string::npos) << C.Name << '\n' << Exiv2;
        // The edited Make appears in the output, which shows the tool actually read the packet.
        EXPECT_NE(Exiv2.find("Xmp.tiff.Make"), std::string::npos) << C.Name << '\n' << Exiv2;
    }
}

// ---------------------------------------------------------------------------------------------
// Lazy data and packets that do not parse

TEST(XMPWriteLazyData, APacketThatDoesNotParseIsWrittenBackUnchanged)
{
    // The xmpmeta element is never closed, so this packet cannot be parsed.
    const std::string Broken = "<?xpacket begin=\"\"?><x:xmpmeta>not closed";
    const std::string File = JPEGFile(App0 + Exif + XMPSegment(Broken) + Dqt);

    TExifData Data;
    TMemoryStream Stream;
    SetBytes(Stream, File);
    // The packet inside the file is not parsed while it loads.
    Data.LoadFromGraphic(Stream);
    // What a typed EXIF setter does: mirror the value under the container's policy.
    TXMPPacket& Packet = Data.XMPPacket();
    // No write policy, including xwRemove, may throw on a packet that cannot be parsed.
    for (TXMPWritePolicy Policy : {xwUpdateIfExists, xwAlwaysUpdate, xwRemove}) {
        Packet.SetUpdatePolicy(Policy);
        EXPECT_NO_THROW(Packet.UpdateProperty(xsDublinCore, "description", xpAltArray, "new"));
        EXPECT_NO_THROW(Packet.UpdateProperty(xsTIFF, "Orientation", "1"));
    }
    EXPECT_FALSE(Packet.GetEmpty());
    // The updates left the broken packet untouched, so the saved JPEG is the input byte for byte.
    EXPECT_EQ(SaveJPEG(Packet, File), File);

    // Unparsed lazy data is written as found too, without a padding space.
    TXMPPacket Lazy;
    // Hands over the same lazy block that the loaded data holds.
    Lazy.SetDataToLazyLoad(Data.XMPPacket().DataToLazyLoad());
    EXPECT_EQ(Saved(Lazy), Broken);
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(XMPSaveToJPEG, PlacesReplacesAndRemovesTheXMPSegment)
{
    // Full holds one property and None holds nothing. Old is a packet with no descriptions. Other
    // is an APP1 segment whose payload does not start with the XMP header, so it is not taken for
    // XMP.
    TXMPPacket Full;
    Full.UpdateProperty(xsTIFF, "Make", "M");
    const std::string New = XMPSegment(Saved(Full));
    const std::string Old = XMPSegment(PacketText(""));
    const std::string Other = JPEGSegment(jmApp1, "http://other/");
    TXMPPacket None;

    struct Case {
        const char* Name;
        TXMPPacket* Packet;
        std::string In, Out;
    };
    // The new segment goes right after APP0 and EXIF, and in the first case EXIF moves ahead of
    // Dqt. Only the first old XMP segment is replaced, and a later duplicate stays.
    const Case Cases[] = {
        {"after APP0 and EXIF", &Full, App0 + Dqt + Exif, App0 + Exif + New + Dqt},
        {"in the place of the old", &Full, App0 + Old + Other + Exif, App0 + Exif + New + Other},
        {"only the first one replaced", &Full, Old + Dqt + Old, New + Dqt + Old},
        {"an empty packet removes it", &None, App0 + Old + Dqt, App0 + Dqt},
        {"an empty packet adds nothing", &None, App0 + Dqt, App0 + Dqt},
    };
    for (const auto& C : Cases) EXPECT_EQ(SaveJPEG(*C.Packet, JPEGFile(C.In)), JPEGFile(C.Out)) << C.Name;
}

TEST(XMPSaveToPSDAndTIFF, ReplacesTheXMPResourceAndTag)
{
    TXMPPacket Packet;
    Packet.UpdateProperty(xsTIFF, "Make", "M");
    const std::string NewText = Saved(Packet);
    // Two old resources with the XMP packet's ID, with an unrelated resource between them.
    TBytesPersist Old1(PacketText("")), Old2(PacketText("")), Other("other");
    TMemoryStream Psd;
    // The bytes after the resources must come through unchanged, which the lambda checks at
    // LayersSectionOffset.
    SetBytes(Psd, PSDFile({CreateAdobeBlock(0x0424, &Old1), CreateAdobeBlock(1005, &Other), CreateAdobeBlock(0x0424, &Old2)},
                          Bin({0, 0, 0, 4, 0xCA, 0xFE, 0xBA, 0xBE})));
    // Saves In to a fresh stream, checks that the tail after the resources is unchanged, and
    // returns the ID and data of each resource in file order.
    const auto Resources = [](TXMPPacket& P, TMemoryStream& In) {
        TMemoryStream Out;
        In.SetPosition(0);
        P.DoSaveToPSD(In, Out);
        Out.SetPosition(0);
        TPSDInfo Info;
        std::vector<std::pair<int, std::string>> Found;
        for (const auto& B : Enumerate(ParsePSDHeader(Out, Info))) Found.emplace_back(B->GetTypeID(), BytesOf(B->GetData()));
        EXPECT_EQ(BytesOf(Out).substr(static_cast<size_t>(Info.LayersSectionOffset())), Bin({0, 0, 0, 4, 0xCA, 0xFE, 0xBA, 0xBE}));
        return Found;
    };
    using TFound = std::vector<std::pair<int, std::string>>;
    // The first old resource is replaced in place by the new text, the second is dropped, and the
    // unrelated one is kept.
    EXPECT_EQ(Resources(Packet, Psd), (TFound{{0x0424, NewText}, {1005, "other"}}));
    TXMPPacket Empty;
    // An empty packet removes every resource of the XMP packet's ID.
    EXPECT_EQ(Resources(Empty, Psd), (TFound{{1005, "other"}}));

    // A file cut off in its resources is saved as far as it goes.
    std::string Cut = PSDFile({CreateAdobeBlock(1005, &Other)}, "");
    Cut[33] = static_cast<char>(Cut[33] + 100);  // the resources length reaches past the end
    TMemoryStream CutIn, CutOut;
    SetBytes(CutIn, Cut);
    Packet.DoSaveToPSD(CutIn, CutOut);
    CutOut.SetPosition(0);
    TXMPPacket CutBack;
    // Loading the cut file's output succeeds and gives the saved model.
    ASSERT_TRUE(CutBack.LoadFromGraphic(CutOut));
    EXPECT_EQ(ModelOf(CutBack), ModelOf(Packet));

    TestTiff::Writer W(BigEndian);
    const std::string OldText = PacketText(DescriptionText("<exif:Make>old</exif:Make>"));
    // A big-endian TIFF whose directory has a tag pointing at the old packet, written as raw bytes
    // after it.
    W.Directory({{256, 3, 1, 0x00010000}, {700, 1, static_cast<uint32_t>(OldText.size()), 38}});
    W.Raw(OldText);
    for (TXMPPacket* P : {&Packet, &Empty}) {
        TMemoryStream Tiff, Out;
        // Each packet starts from the same copy of the TIFF.
        W.CopyTo(Tiff);
        P->DoSaveToTIFF(Tiff, Out);
        Out.SetPosition(0);
        TXMPPacket Back;
        ASSERT_TRUE(Back.LoadFromGraphic(Out));
        // Both the full packet and the empty one read back as their own model.
        EXPECT_EQ(ModelOf(Back), ModelOf(*P));
    }
}

TEST(XMPSaveToGraphic, AFileKeepsEverythingButItsXMP)
{
    TTempDir Dir;
    const std::string Original = JPEGFile(App0 + Exif + XMPSegment(PacketText(DescriptionText("<exif:Make>M</exif:Make>"))) + Dqt);
    const auto File = Dir.Write("a.jpg", Original);
    TXMPPacket Packet;
    ASSERT_TRUE(Packet.LoadFromJPEG(File.string()));
    Packet.SaveToGraphic(File.string());
    // Saving an unchanged packet rewrites the file with the read text plus one padding space, and
    // nothing else changes.
    EXPECT_EQ(FileBytes(File), JPEGFile(App0 + Exif + XMPSegment(PacketText(DescriptionText("<exif:Make>M</exif:Make>")) + " ") + Dqt));
    // Once edited, the text is regenerated, so only the model is compared after reloading.
    Packet.UpdateProperty(xsDublinCore, "description", xpAltArray, "Beschreibung");
    Packet.SaveToGraphic(File.string());
    TXMPPacket Back;
    ASSERT_TRUE(Back.LoadFromGraphic(File.string()));
    EXPECT_EQ(ModelOf(Back), ModelOf(Packet));

    const auto Png = Dir.Write("b.png", Bin({0x89, 'P', 'N', 'G'}));
    // The file is not a supported format. Saving throws and leaves it byte for byte as it was.
    EXPECT_THROW(Packet.SaveToGraphic(Png.string()), EUnsupportedGraphicFormat);
    EXPECT_EQ(FileBytes(Png), Bin({0x89, 'P', 'N', 'G'}));
}

TEST(XMPAssign, SharesLazyDataOrCopiesTheText)
{
    TXMPPacket Source;
    const IMetadataBlockPtr Block = std::make_shared<TMetadataBlock>();
    Source.SetDataToLazyLoad(Block);
    TXMPPacket Dest;
    Dest.UpdateProperty(xsExif, "A", "1");
    // Assigning from a packet that holds lazy data shares the same block pointer. Dest's earlier
    // property does not hold the assignment back.
    Dest.Assign(&Source);
    EXPECT_EQ(Dest.DataToLazyLoad(), Block);

    Source.SetRawXML(PacketText(DescriptionText("<exif:Make>M</exif:Make>")));
    // From a packet with parsed text, Assign copies both the model and the raw text.
    Dest.Assign(&Source);
    EXPECT_EQ(ModelOf(Dest), ModelOf(Source));
    EXPECT_EQ(Dest.GetRawXML(), Source.GetRawXML());

    TStrings Lines;
    Dest.AssignTo(Lines);
    // AssignTo fills the lines with the raw text, which then reads as that text plus one trailing
    // newline.
    EXPECT_EQ(GetStringsText(Lines), Source.GetRawXML() + "\n");
    TXMPPacket FromLines;
    // Assigning from lines parses them again into the same model.
    FromLines.Assign(Lines);
    EXPECT_EQ(ModelOf(FromLines), ModelOf(Source));

    // Assigning nullptr empties the packet.
    Dest.Assign(nullptr);
    EXPECT_TRUE(Dest.GetEmpty());

    TTempDir Dir;
    const auto File = Dir.Path() / "packet.xmp";
    Source.SaveToFile(File.string());
    // SaveToFile writes the raw text with the single padding space that Saved adds.
    EXPECT_EQ(FileBytes(File), Source.GetRawXML() + " ");
}
