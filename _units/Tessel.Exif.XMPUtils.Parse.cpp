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
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "Tessel.Exif.XMPUtils.h"
#include "Tessel.Exif.Formats.h"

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

// The block of the file's first XMP packet, and the extended XMP segments of a JPEG file;
// Recognised is false for a format not known.
IMetadataBlockPtr FindXMPBlock(TStream& Stream, bool& Recognised, std::vector<IMetadataBlockPtr>& ExtendedXMP)
{
    IMetadataBlockPtr Result;
    TGraphicHandlers Handlers;
    Handlers.LoadJPEG = [&](TStream& File) {
        for (const auto& Segment : Enumerate(JPEGHeader(File, {jmApp1})))
            if (IsXMPExtensionSegment(*Segment))
                ExtendedXMP.push_back(Segment);
            else if (!Result && Segment->IsXMPBlock(true))
                Result = Segment;
    };
    Handlers.LoadPSD = [&](TStream& File) {
        TPSDInfo Info;
        for (const auto& Block : Enumerate(ParsePSDHeader(File, Info)))
            if (Block->IsXMPBlock(true)) {
                Result = Block;
                return;
            }
    };
    Handlers.LoadTIFF = [&](TStream& File) {
        const ITiffParserPtr Parser = ParseTiff(File);
        auto Chain = Parser->GetEnumerator();
        if (Chain.MoveNext())
            for (const auto& Info : Chain.GetCurrent()->GetTagInfo())
                if (Info.ID == TXMPPacket::XMPTiffTagID && Info.IsWellFormed()) {
                    auto Block = LoadTiffTagBytes(*Parser, Info);
                    if (Block->IsXMPBlock(false)) Result = Block;
                    return;
                }
    };
    Handlers.LoadBlocks = [&](const TMetadataBlocks& Blocks) {
        if (Blocks.XMP) Result = NewMetadataBlock(Blocks.XMP->data(), Blocks.XMP->size());
    };
    Recognised = LoadGraphicMetadata(Stream, Handlers);
    return Result;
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

// Parses the bytes of a packet, in any Unicode form, into its descriptions. Text is what the
// packet keeps as the text read, to write it back unchanged: the bytes themselves, or their text
// in UTF-8. Only a text converted from UTF-16 or UTF-32 that may declare its old encoding (it
// does not begin with the packet wrapper) is kept as the document's serialisation.
bool ParsePacket(std::string Bytes, std::string& Text, TDescriptions& Descriptions)
{
    size_t BOMSize;
    const TUnicodeForm Form = DetectUnicodeForm(Bytes, BOMSize);
    // UTF-16 and UTF-32 are read in UTF-8, so that zero bytes are known as such; a declaration of
    // the old encoding no longer holds then.
    const bool Converted = Form != TUnicodeForm::UTF8;
    if (Converted) Bytes = UnicodeToUTF8(std::string_view(Bytes).substr(BOMSize), Form);
    // A packet padded or ended with zero bytes is still read.
    std::ranges::replace(Bytes, '\0', ' ');
    if (Bytes.empty() || Bytes.size() > INT_MAX) return false;
    const TXmlDocPtr Doc(xmlReadMemory(Bytes.data(), static_cast<int>(Bytes.size()), nullptr,
                                       Converted ? "UTF-8" : nullptr, ParseOptions));
    xmlNode* Root;
    if (!Doc || HasMalformedName(Doc->children) || !FindRootRDFNode(Doc.get(), Root)) return false;
    if (!ReadDescriptions(Root, Descriptions)) return false;
    Text = !Converted || Bytes.starts_with(PacketWrapperStart) ? std::move(Bytes) : Serialised(Doc.get());
    return true;
}

// The GUID of the extension a packet announces (xmpNote:HasExtendedXMP); empty for none.
std::string ExtendedXMPGUID(const TDescriptions& Descriptions)
{
    for (const auto& [URI, Node] : Descriptions.Properties)
        if (URI == XMPNoteNamespaceURI && Node.LocalName == HasExtendedXMPName && Node.Kind == xpSimple) return Node.Value;
    return {};
}

// The extension with GUID put together from the pieces in Blocks (extended XMP segments); empty
// when they do not make up the whole of it. Pieces of another GUID, or whose length disagrees with
// the first piece's, are passed over; what pieces overlap is taken from either.
std::string AssembleExtendedXMP(const std::vector<IMetadataBlockPtr>& Blocks, std::string_view GUID)
{
    struct TPiece {
        uint32_t Offset;
        std::string_view Bytes;
    };
    std::vector<TPiece> Pieces;
    std::optional<uint32_t> FullLength;
    uint64_t Total = 0;
    for (const auto& Block : Blocks) {
        TCustomMemoryStream& Data = Block->GetData();
        if (Data.Size() < XMPExtensionDataOffset) continue;
        const std::string_view Bytes(reinterpret_cast<const char*>(Data.Memory()), static_cast<size_t>(Data.Size()));
        const size_t GUIDOffset = TJPEGSegment::XMPExtensionHeader.size();
        if (Bytes.substr(GUIDOffset, XMPExtensionGUIDSize) != GUID) continue;
        const auto* Fields = Data.Memory() + GUIDOffset + XMPExtensionGUIDSize;
        const uint32_t Length = GetLongWord(Fields, BigEndian);
        const uint32_t Offset = GetLongWord(Fields + 4, BigEndian);
        if (!FullLength) FullLength = Length;
        const std::string_view Piece = Bytes.substr(XMPExtensionDataOffset);
        if (Length != *FullLength || Offset > Length || Piece.size() > Length - Offset) continue;
        Pieces.push_back({Offset, Piece});
        Total += Piece.size();
    }
    // Only the bytes really there are ever allocated.
    if (!FullLength || Total < *FullLength) return {};
    std::ranges::sort(Pieces, {}, &TPiece::Offset);
    std::string Result(*FullLength, '\0');
    uint64_t Covered = 0;
    for (const auto& Piece : Pieces) {
        if (Piece.Offset > Covered) return {};
        Result.replace(Piece.Offset, Piece.Bytes.size(), Piece.Bytes);
        Covered = std::max<uint64_t>(Covered, Piece.Offset + Piece.Bytes.size());
    }
    return Covered == *FullLength ? Result : std::string();
}

// The properties of the extension a packet announces, added to its own; nothing when the
// extension is incomplete or does not parse, as for the other readers.
void AddExtendedXMP(const std::vector<IMetadataBlockPtr>& Blocks, TDescriptions& Descriptions)
{
    if (Blocks.empty()) return;
    const std::string GUID = ExtendedXMPGUID(Descriptions);
    if (GUID.size() != XMPExtensionGUIDSize) return;
    std::string Text;
    TDescriptions Extension;
    if (!ParsePacket(AssembleExtendedXMP(Blocks, GUID), Text, Extension)) return;
    std::ranges::move(Extension.Properties, std::back_inserter(Descriptions.Properties));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TXMPPacket

bool TXMPPacket::TryLoadFromStream(TStream& Stream) { return TryLoadFromStream(Stream, {}); }

bool TXMPPacket::TryLoadFromStream(TStream& Stream, const std::vector<IMetadataBlockPtr>& ExtendedXMP)
{
    TryReadHeader(Stream, TJPEGSegment::XMPHeader.data(), static_cast<uint8_t>(TJPEGSegment::XMPHeader.size()));
    const int64_t Size = Stream.Size() - Stream.Position();
    if (Size <= 0 || Size > INT_MAX) return false;
    std::string Buffer(static_cast<size_t>(Size), '\0');
    Stream.ReadBuffer(Buffer.data(), Size);

    std::string Text;
    TDescriptions Descriptions;
    if (!ParsePacket(std::move(Buffer), Text, Descriptions)) return false;
    AddExtendedXMP(ExtendedXMP, Descriptions);

    // The blocks may be this packet's own, which Clear lets go of.
    std::vector<IMetadataBlockPtr> Extension = ExtendedXMP;
    Clear(true);
    FRawXMLCache = std::move(Text);
    FExtendedXMPBlocks = std::move(Extension);
    FAboutAttributeValue = std::move(Descriptions.About);
    for (const auto& [URI, Node] : Descriptions.Properties) FindOrAddSchema(URI).LoadProperty(Node);
    FAsRead = true;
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
    std::vector<IMetadataBlockPtr> ExtendedXMP;
    const IMetadataBlockPtr Block = FindXMPBlock(Stream, Recognised, ExtendedXMP);
    Stream.SetPosition(StartPos);
    if (!Block) {
        Clear();
        return Recognised;
    }
    TCustomMemoryStream& Data = Block->GetData();
    Data.SetPosition(0);
    if (!TryLoadFromStream(Data, ExtendedXMP)) LoadError(Data);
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
