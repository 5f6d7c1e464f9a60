// Reading XMP packets: the XML is parsed by libxml2, then the RDF of the packet is walked into
// the model.
//
// Packets come from files and are hostile until proven otherwise. The parser never substitutes
// entities, never loads a DTD or anything else from outside and never touches the network, and
// keeps libxml2's limits on depth and sizes (no XML_PARSE_HUGE). Entity references stay
// references; their text never reaches the model. The walk bounds the nesting of properties.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "Tessel.Exif.XMPUtils.h"

namespace Tessel::Exif {

namespace {

// Deliberately without XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR, XML_PARSE_DTDVALID,
// XML_PARSE_XINCLUDE and XML_PARSE_HUGE. Errors are the caller's to report, not libxml2's to print.
constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

constexpr std::string_view PacketWrapperStart = "<?xpacket ";

struct TXmlDocDeleter {
    void operator()(xmlDoc* Doc) const { xmlFreeDoc(Doc); }
};
using TXmlDocPtr = std::unique_ptr<xmlDoc, TXmlDocDeleter>;

std::string_view Str(const xmlChar* S) { return S ? reinterpret_cast<const char*>(S) : std::string_view(); }

// Elements and attributes share these fields in libxml2 without sharing a type.
template <class TNode>
std::string NamespaceURI(const TNode* Node)
{
    if (!Node->ns) return {};
    // Without entity substitution libxml2 leaves an escaped ampersand of a namespace declaration
    // as a character reference.
    return StringReplaceAll(Str(Node->ns->href), "&#38;", "&");
}

template <class TNode>
std::string_view Prefix(const TNode* Node)
{
    return Node->ns ? Str(Node->ns->prefix) : std::string_view();
}

// The name as written: prefix, colon, local name.
template <class TNode>
std::string QualifiedName(const TNode* Node)
{
    const std::string_view P = Prefix(Node);
    std::string Result(P);
    if (!P.empty()) Result += ':';
    Result += Str(Node->name);
    return Result;
}

bool IsElement(const xmlNode* Node, std::string_view QualName)
{
    return Node->type == XML_ELEMENT_NODE && QualifiedName(Node) == QualName;
}

// The text of a node's children: text and CDATA sections. Entity references are not expanded.
std::string TextOf(const xmlNode* FirstChild, bool* HasText = nullptr)
{
    std::string Result;
    for (const xmlNode* Child = FirstChild; Child; Child = Child->next)
        if (Child->type == XML_TEXT_NODE || Child->type == XML_CDATA_SECTION_NODE) {
            Result += Str(Child->content);
            if (HasText) *HasText = true;
        }
    return Result;
}

const xmlAttr* FindAttribute(const xmlNode* Element, std::string_view LocalName, std::string_view URI)
{
    for (const xmlAttr* Attr = Element->properties; Attr; Attr = Attr->next)
        if (Str(Attr->name) == LocalName && NamespaceURI(Attr) == URI) return Attr;
    return nullptr;
}

std::string AttributeValue(const xmlNode* Element, std::string_view LocalName, std::string_view URI)
{
    const xmlAttr* Attr = FindAttribute(Element, LocalName, URI);
    return Attr ? TextOf(Attr->children) : std::string();
}

// Whether a name below Node is no qualified name of a bound prefix. libxml2 reads on past such a
// name and keeps a colon in its local name: an unbound prefix, or a second colon. A property of
// that name could never be written again, so the packet is one we cannot read, as for a parser
// that stops at the error.
bool HasMalformedName(const xmlNode* Node)
{
    const auto Malformed = [](const xmlChar* LocalName) { return Str(LocalName).find(':') != std::string_view::npos; };
    for (; Node; Node = Node->next) {
        if (Node->type != XML_ELEMENT_NODE) continue;
        if (Malformed(Node->name)) return true;
        for (const xmlAttr* Attr = Node->properties; Attr; Attr = Attr->next)
            if (Malformed(Attr->name)) return true;
        // libxml2 bounds the depth of a document without XML_PARSE_HUGE.
        if (HasMalformedName(Node->children)) return true;
    }
    return false;
}

// Attributes that can be properties. libxml2 keeps namespace declarations apart from the
// attributes; xml:lang and the other attributes of the XML namespace qualify their element and are
// no properties of it.
bool IsPropertyAttribute(const xmlAttr* Attr) { return NamespaceURI(Attr) != XMLNamespaceURI; }

bool HasPropertyAttribute(const xmlNode* Element)
{
    for (const xmlAttr* Attr = Element->properties; Attr; Attr = Attr->next)
        if (IsPropertyAttribute(Attr)) return true;
    return false;
}

void ReadName(const xmlAttr* Source, TXMPSourceNode& Node)
{
    Node.Prefix = Prefix(Source);
    Node.NamespaceURI = NamespaceURI(Source);
    Node.LocalName = Str(Source->name);
}

void ReadName(const xmlNode* Source, TXMPSourceNode& Node)
{
    Node.Prefix = Prefix(Source);
    Node.NamespaceURI = NamespaceURI(Source);
    Node.LocalName = Str(Source->name);
    Node.Lang = AttributeValue(Source, "lang", XMLNamespaceURI);
}

// A property written as an attribute: always a simple value.
TXMPSourceNode ReadProperty(const xmlAttr* Source)
{
    TXMPSourceNode Node;
    ReadName(Source, Node);
    Node.Value = TextOf(Source->children);
    return Node;
}

TXMPPropertyKind KindOfContainer(const xmlNode* Element)
{
    const std::string Name = QualifiedName(Element);
    if (Name == "rdf:Alt") return xpAltArray;
    if (Name == "rdf:Bag") return xpBagArray;
    if (Name == "rdf:Seq") return xpSeqArray;
    if (Name == "rdf:Description") return xpStructure;
    return xpSimple;
}

// Whether Child is a sub-property of a property of Kind.
bool IsSubPropertyElement(const xmlNode* Child, TXMPPropertyKind Kind)
{
    if (Child->type != XML_ELEMENT_NODE) return false;
    if (Kind == xpStructure) return true;
    if (!IsElement(Child, "rdf:li")) return false;
    return Kind != xpAltArray || FindAttribute(Child, "lang", XMLNamespaceURI);
}

// A property written as an element, with its sub-properties; false when they nest deeper than
// MaxXMPPropertyDepth.
bool ReadProperty(const xmlNode* Source, int Depth, TXMPSourceNode& Node)
{
    if (Depth > MaxXMPPropertyDepth) return false;
    ReadName(Source, Node);
    const xmlNode* DataNode = nullptr;
    const bool ParseTypeResource = AttributeValue(Source, "parseType", TKnownXMPNamespaces::GetURI(xsRDF)) == "Resource";
    const xmlNode* FirstElement = Source->children;
    while (FirstElement && FirstElement->type != XML_ELEMENT_NODE) FirstElement = FirstElement->next;
    if (ParseTypeResource) {
        Node.Kind = xpStructure;
        DataNode = Source;
    } else if (FirstElement) {
        Node.Kind = KindOfContainer(FirstElement);
        DataNode = FirstElement;
    } else {
        bool HasText = false;
        Node.Value = TextOf(Source->children, &HasText);
        // Fields written as attributes of an otherwise empty element.
        if (!HasText && HasPropertyAttribute(Source)) {
            Node.Kind = xpStructure;
            DataNode = Source;
        }
    }
    if (Node.Kind == xpSimple) return true;
    if (!ParseTypeResource)
        for (const xmlAttr* Attr = DataNode->properties; Attr; Attr = Attr->next)
            if (IsPropertyAttribute(Attr)) Node.SubNodes.push_back(ReadProperty(Attr));
    for (const xmlNode* Child = DataNode->children; Child; Child = Child->next)
        if (IsSubPropertyElement(Child, Node.Kind) && !ReadProperty(Child, Depth + 1, Node.SubNodes.emplace_back()))
            return false;
    return true;
}

// Everything a packet's descriptions hold, read before the model is touched, so that a packet
// that fails leaves the model as it was.
struct TDescriptions {
    std::string About;
    std::vector<std::pair<std::string, TXMPSourceNode>> Properties;  // schema URI, property
};

bool ReadDescriptions(const xmlNode* Root, TDescriptions& Result)
{
    const std::string& RDFURI = TKnownXMPNamespaces::GetURI(xsRDF);
    for (const xmlNode* Desc = Root->children; Desc; Desc = Desc->next) {
        if (Desc->type != XML_ELEMENT_NODE || NamespaceURI(Desc) != RDFURI ||
            !SameText(QualifiedName(Desc), "rdf:Description"))
            continue;
        if (Result.About.empty()) {
            Result.About = AttributeValue(Desc, "about", RDFURI);
            if (Result.About.empty()) Result.About = AttributeValue(Desc, "about", "");
        }
        for (const xmlAttr* Attr = Desc->properties; Attr; Attr = Attr->next) {
            const std::string URI = NamespaceURI(Attr);
            if (!URI.empty() && URI != RDFURI && IsPropertyAttribute(Attr))
                Result.Properties.emplace_back(URI, ReadProperty(Attr));
        }
        for (const xmlNode* Child = Desc->children; Child; Child = Child->next) {
            if (Child->type != XML_ELEMENT_NODE || NamespaceURI(Child).empty()) continue;
            auto& [URI, Node] = Result.Properties.emplace_back(NamespaceURI(Child), TXMPSourceNode());
            if (!ReadProperty(Child, 1, Node)) return false;
        }
    }
    return true;
}

// The document's own serialisation, in UTF-8.
std::string Serialised(xmlDoc* Doc)
{
    xmlChar* Text = nullptr;
    int Size = 0;
    xmlDocDumpMemoryEnc(Doc, &Text, &Size, "UTF-8");
    std::string Result(reinterpret_cast<const char*>(Text), Text ? static_cast<size_t>(Size) : 0);
    xmlFree(Text);
    return Result;
}

// The block of the first XMP packet in a JPEG, Photoshop or TIFF file; Recognised is false for
// any other format.
IMetadataBlockPtr FindXMPBlock(TStream& Stream, bool& Recognised)
{
    Recognised = true;
    if (HasJPEGHeader(Stream)) {
        for (const auto& Segment : Enumerate(JPEGHeader(Stream, {jmApp1})))
            if (Segment->IsXMPBlock(true)) return Segment;
    } else if (HasPSDHeader(Stream)) {
        TPSDInfo Info;
        for (const auto& Block : Enumerate(ParsePSDHeader(Stream, Info)))
            if (Block->IsXMPBlock(true)) return Block;
    } else if (HasTiffHeader(Stream)) {
        const ITiffParserPtr Parser = ParseTiff(Stream);
        auto Chain = Parser->GetEnumerator();
        if (Chain.MoveNext())
            for (const auto& Info : Chain.GetCurrent()->GetTagInfo())
                if (Info.ID == TXMPPacket::XMPTiffTagID && Info.IsWellFormed()) {
                    auto Block = LoadTiffTagBytes(*Parser, Info);
                    return Block->IsXMPBlock(false) ? Block : nullptr;
                }
    } else {
        Recognised = false;
    }
    return nullptr;
}

// The element that holds the descriptions: a document element named RDF, or the first child
// named exactly "rdf:RDF" of an xmpmeta (or older xapmeta) wrapper.
bool FindRootRDFNode(xmlDoc* Document, xmlNode*& Node)
{
    for (xmlNode* Top = Document->children; Top; Top = Top->next) {
        if (Top->type != XML_ELEMENT_NODE) continue;
        const std::string_view Name = Str(Top->name);
        if (Name == "RDF") {
            Node = Top;
            return true;
        }
        if (Name != "xmpmeta" && Name != "xapmeta") continue;
        for (xmlNode* Child = Top->children; Child; Child = Child->next)
            if (IsElement(Child, "rdf:RDF")) {
                Node = Child;
                return true;
            }
        return false;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TXMPPacket

bool TXMPPacket::TryLoadFromStream(TStream& Stream)
{
    TryReadHeader(Stream, TJPEGSegment::XMPHeader.data(), static_cast<uint8_t>(TJPEGSegment::XMPHeader.size()));
    const int64_t Size = Stream.Size() - Stream.Position();
    if (Size <= 0 || Size > INT_MAX) return false;
    std::string Buffer(static_cast<size_t>(Size), '\0');
    Stream.ReadBuffer(Buffer.data(), Size);
    // A packet padded or ended with zero bytes is still read; UTF-16 and UTF-32 are not.
    std::ranges::replace(Buffer, '\0', ' ');

    const TXmlDocPtr Doc(xmlReadMemory(Buffer.data(), static_cast<int>(Size), nullptr, nullptr, ParseOptions));
    xmlNode* Root;
    if (!Doc || HasMalformedName(Doc->children) || !FindRootRDFNode(Doc.get(), Root)) return false;
    TDescriptions Descriptions;
    if (!ReadDescriptions(Root, Descriptions)) return false;

    Clear(true);
    FRawXMLCache = Buffer.starts_with(PacketWrapperStart) ? std::move(Buffer) : Serialised(Doc.get());
    FAboutAttributeValue = std::move(Descriptions.About);
    for (const auto& [URI, Node] : Descriptions.Properties) FindOrAddSchema(URI).LoadProperty(Node);
    Changed(false);
    return true;
}

void TXMPPacket::LoadFromStream(TStream& Stream)
{
    if (!TryLoadFromStream(Stream)) LoadError(Stream);
}

void TXMPPacket::LoadError(TStream& Source)
{
    if (FOnLoadError)
        FOnLoadError(*this, Source);
    else
        throw EInvalidXMPPacket();
}

void TXMPPacket::LoadFromFile(const std::string& FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(Stream);
}

void TXMPPacket::SetRawXML(std::string_view XML)
{
    if (XML.empty()) {
        Clear();
        return;
    }
    TUserMemoryStream Stream(XML.data(), static_cast<int64_t>(XML.size()));
    LoadFromStream(Stream);
}

bool TXMPPacket::LoadFromGraphic(TStream& Stream)
{
    const int64_t StartPos = Stream.Position();
    bool Recognised;
    const IMetadataBlockPtr Block = FindXMPBlock(Stream, Recognised);
    Stream.SetPosition(StartPos);
    if (!Block) {
        Clear();
        return Recognised;
    }
    Block->GetData().SetPosition(0);
    LoadFromStream(Block->GetData());
    return true;
}

bool TXMPPacket::LoadFromGraphic(IStreamPersist& Graphic)
{
    TMemoryStream Stream;
    Graphic.SaveToStream(Stream);
    Stream.SetPosition(0);
    return LoadFromGraphic(Stream);
}

bool TXMPPacket::LoadFromGraphic(const std::string& FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    const bool Result = LoadFromGraphic(Stream);
    // Data the disk would not give is no end of the file.
    Stream.CheckReads();
    return Result;
}

}  // namespace Tessel::Exif
