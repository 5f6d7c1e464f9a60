// Writing XMP packets: the text read or the lazy data as they were, or a packet generated from the
// model; and storing packets in JPEG, Photoshop and TIFF files.
//
// A generated packet is always well-formed XML, whatever the model holds: every value and attribute
// is escaped, characters XML does not allow are left out, a namespace without a usable prefix gets
// a generated one (ns1, ns2, ...), and a property whose name is no XML name is not written.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Tessel.Exif.XMPUtils.h"
#include "Tessel.Exif.Formats.h"
#include "rtl/MD5.h"

namespace Tessel::Exif {

namespace {

constexpr char PaddingByte = ' ';
constexpr std::string_view MetaNamespaceURI = "adobe:ns:meta/";

bool IsXMLChar(char32_t C)
{
    return C == 0x9 || C == 0xA || C == 0xD || (C >= 0x20 && C <= 0xD7FF) || (C >= 0xE000 && C <= 0xFFFD) ||
           (C >= 0x10000 && C <= 0x10FFFF);
}

bool IsNameStartChar(char32_t C)
{
    return (C >= 'A' && C <= 'Z') || C == '_' || (C >= 'a' && C <= 'z') || (C >= 0xC0 && C <= 0xD6) ||
           (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) || (C >= 0x370 && C <= 0x37D) ||
           (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) || (C >= 0x2070 && C <= 0x218F) ||
           (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) || (C >= 0xF900 && C <= 0xFDCF) ||
           (C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF);
}

bool IsNameChar(char32_t C)
{
    return IsNameStartChar(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 ||
           (C >= 0x300 && C <= 0x36F) || (C >= 0x203F && C <= 0x2040);
}

// A name without a colon, as element names and prefixes must be.
bool IsNCName(std::string_view S)
{
    for (size_t Pos = 0; Pos < S.size();) {
        const bool First = Pos == 0;
        const char32_t C = NextCodePoint(S, Pos);
        if (First ? !IsNameStartChar(C) : !IsNameChar(C)) return false;
    }
    return !S.empty();
}

// Attribute values also keep tabs and line feeds as references: a parser normalises them to
// spaces.
std::string Escaped(std::string_view Source, bool AttributeValue)
{
    const std::string Text = UTF8WithWin1252BytesToUTF8(Source);
    std::string Result;
    Result.reserve(Text.size());
    for (size_t Pos = 0; Pos < Text.size();) {
        const size_t Start = Pos;
        const char32_t C = NextCodePoint(Text, Pos);
        switch (C) {
        case '"': Result += "&quot;"; break;
        case '&': Result += "&amp;"; break;
        case '\'': Result += "&apos;"; break;
        case '<': Result += "&lt;"; break;
        case '>': Result += "&gt;"; break;
        case '\r': Result += "&#xD;"; break;
        case '\t':
        case '\n':
            if (AttributeValue) {
                Result += C == '\t' ? "&#x9;" : "&#xA;";
                break;
            }
            [[fallthrough]];
        default:
            if (IsXMLChar(C)) Result.append(Text, Start, Pos - Start);
        }
    }
    return Result;
}

std::string EscapeAttribute(std::string_view Source) { return Escaped(Source, true); }

// The element of the RDF container that holds the sub-properties of a kind.
std::string_view RDFContainerName(TXMPPropertyKind Kind)
{
    switch (Kind) {
    case xpStructure: return "rdf:Description";
    case xpAltArray: return "rdf:Alt";
    case xpBagArray: return "rdf:Bag";
    case xpSeqArray: return "rdf:Seq";
    case xpSimple: break;
    }
    return {};
}

// Whether a field of a structure is one of the attributes by which RDF names or refers to a
// resource (rdf:about, rdf:resource, rdf:ID, rdf:nodeID), as a nested description or an empty
// property element holds them. They are written back as attributes: as property elements they
// would make the packet invalid RDF.
bool IsRDFNodeAttribute(TXMPProperty& Field)
{
    const std::string& Name = Field.Name();
    return Field.ParentProperty() && Field.ParentProperty()->Kind() == xpStructure && Field.Kind() == xpSimple &&
           (Name == "about" || Name == "resource" || Name == "ID" || Name == "nodeID") &&
           Field.NamespaceInfo().URI() == TKnownXMPNamespaces::GetURI(xsRDF);
}

// The rdf:Name field of a structure.
bool FindRDFField(TXMPProperty& Struct, std::string_view Name, TXMPProperty*& Field)
{
    for (TXMPProperty& Sub : Struct)
        if (Sub.Name() == Name && IsRDFNodeAttribute(Sub)) {
            Field = &Sub;
            return true;
        }
    return false;
}

// Whether a property below Collection names its resource by rdf:about.
bool NamesAResource(IXMPPropertyCollection& Collection)
{
    for (TXMPProperty& Prop : Collection)
        if ((Prop.Name() == "about" && IsRDFNodeAttribute(Prop)) || NamesAResource(Prop)) return true;
    return false;
}

// How a packet is laid out over a JPEG file's XMP segment and its extension. By default the whole
// model makes one packet.
struct TPacketLayout {
    // For a JPEG file the writer keeps xmpNote:HasExtendedXMP itself: the packet names only the
    // extension written with it.
    bool JPEG = false;
    std::set<const TXMPProperty*> Moved;  // top-level properties that go into the extension
    bool Extension = false;               // the text of the extension: the moved properties only
    std::string ExtensionGUID;            // named in the packet when it has an extension
};

// Generates the text of a packet from its model, in the one layout of this library.
class TPacketWriter {
public:
    using TLayout = TPacketLayout;

    explicit TPacketWriter(TXMPPacket& Packet, TLayout Layout = {}) : FPacket(Packet), FLayout(std::move(Layout))
    {
        for (TXMPSchema* Schema : FPacket.SchemasInTextOrder()) CollectPrefixes(*Schema);
    }

    // The sizes of the top-level properties' text, known after Text.
    const std::map<const TXMPProperty*, size_t>& Sizes() const { return FSizes; }

    std::string Text()
    {
        // The extension is a packet of its own, but without the wrapper.
        FText = FLayout.Extension ? "" : "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
        FText += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" TesselExifVersion=\"1.5.1\">\n"
                 "\t<rdf:RDF xmlns:rdf=\"";
        FText += TKnownXMPNamespaces::GetURI(xsRDF);
        FText += "\">\n";
        bool GUIDWritten = FLayout.Extension || FLayout.ExtensionGUID.empty();
        // exiftool takes the first rdf:about that is not empty as the packet's and refuses another
        // one after it: descriptions that name a resource inside come last, as in one description.
        for (const bool Named : {false, true})
            for (TXMPSchema* Schema : FPacket.SchemasInTextOrder()) {
                if (NamesAResource(*Schema) != Named) continue;
                WriteDescription(*Schema, GUIDWritten);
            }
        if (!GUIDWritten) {
            TXMPNamespaceInfo Note("xmpNote", std::string(XMPNoteNamespaceURI));
            const size_t ScopeSize = FScope.size();
            WriteDescriptionStart(Note);
            WriteGUID(Note);
            FText += "\t\t</rdf:Description>\n";
            FScope.resize(ScopeSize);
        }
        FText += "\t</rdf:RDF>\n</x:xmpmeta>\n";
        if (!FLayout.Extension) FText += "<?xpacket end=\"w\"?> ";
        return std::move(FText);
    }

private:
    // The description of a schema. One whose properties all go elsewhere is not written; one
    // without properties is written empty.
    void WriteDescription(TXMPSchema& Schema, bool& GUIDWritten)
    {
        const bool WithGUID = !GUIDWritten && SameText(Schema.URI(), XMPNoteNamespaceURI);
        if (Schema.PropertyCount() > 0 && !WithGUID && !WritesAny(Schema)) return;
        if (Schema.PropertyCount() == 0 && FLayout.Extension) return;
        const size_t ScopeSize = FScope.size();
        WriteDescriptionStart(Schema.NamespaceInfo());
        WriteProps(Schema, 3);
        if (WithGUID) {
            WriteGUID(Schema.NamespaceInfo());
            GUIDWritten = true;
        }
        FText += "\t\t</rdf:Description>\n";
        FScope.resize(ScopeSize);
    }

    void CollectPrefixes(IXMPPropertyCollection& Collection)
    {
        FUsedPrefixes.insert(Collection.GetNamespaceInfo().Prefix());
        for (TXMPProperty& Prop : Collection) CollectPrefixes(Prop);
    }

    // The prefix to write for a namespace: its own when XML takes it, otherwise one generated for
    // its URI. Empty for no namespace (an unprefixed name).
    std::string PrefixFor(TXMPNamespaceInfo& Namespace)
    {
        const std::string URI = Namespace.URI();
        if (URI.empty()) return {};
        if (URI == XMLNamespaceURI) return "xml";
        std::string Prefix = Namespace.Prefix();
        // "xml" and "xmlns" are bound once and for all, and "rdf" must keep meaning RDF for the
        // containers and items inside.
        const bool Reserved = Prefix == "xml" || Prefix == "xmlns" ||
                              (Prefix == "rdf" && URI != TKnownXMPNamespaces::GetURI(xsRDF));
        if (IsNCName(Prefix) && !Reserved) return Prefix;
        auto [It, Added] = FGeneratedPrefixes.try_emplace(URI);
        if (Added)
            do
                It->second = "ns" + std::to_string(++FLastGenerated);
            while (FUsedPrefixes.contains(It->second));
        return It->second;
    }

    // The namespace bound to Prefix where the text now stands.
    std::string_view BoundURI(std::string_view Prefix) const
    {
        for (auto It = FScope.rbegin(); It != FScope.rend(); ++It)
            if (It->first == Prefix) return It->second;
        return {};
    }

    void Declare(const std::string& Prefix, const std::string& URI)
    {
        FText += " xmlns:" + Prefix + "=\"" + EscapeAttribute(URI) + '"';
        FScope.emplace_back(Prefix, URI);
    }

    // The attribute " Prefix:Name=Value" of a simple field, with the namespace it needs declared on
    // the element; false when the field cannot be an attribute there (no namespace, a prefix taken
    // for another, or a name the element already has).
    bool AttributeOf(TXMPProperty& Field, std::string& Attributes, std::vector<std::pair<std::string, std::string>>& Declared,
                     std::set<std::string, std::less<>>& Names)
    {
        const std::string URI = Field.NamespaceInfo().URI();
        if (Field.Kind() != xpSimple || URI.empty()) return false;
        const std::string Prefix = PrefixFor(Field.NamespaceInfo());
        if (BoundURI(Prefix) != URI) {
            const auto Same = std::ranges::find(Declared, Prefix, &std::pair<std::string, std::string>::first);
            if (Same != Declared.end() && Same->second != URI) return false;
            if (Same == Declared.end()) Declared.emplace_back(Prefix, URI);
        }
        const std::string QualName = Prefix + ':' + Field.Name();
        if (!Names.insert(QualName).second) return false;
        Attributes += ' ' + QualName + "=\"" + EscapeAttribute(Field.ReadValue()) + '"';
        return true;
    }

    // A structure that names its resource, all its fields as attributes of an empty element in
    // their order, the way such structures are written: a reference (rdf:resource) as an empty
    // property element, which RDF reads as fields of that resource, or a nested description with
    // rdf:about. False, with nothing written, when a field can be no attribute there.
    bool WriteNamedResource(TXMPProperty& Struct, const std::string& Indent, std::string_view EndTag)
    {
        TXMPProperty* Node;
        const bool Reference = FindRDFField(Struct, "resource", Node);
        if (!Reference && !FindRDFField(Struct, "about", Node)) return false;
        std::string Attributes;
        std::vector<std::pair<std::string, std::string>> Declared;
        std::set<std::string, std::less<>> Names;
        for (TXMPProperty& Field : Struct) {
            const bool RDF = Field.NamespaceInfo().URI() == TKnownXMPNamespaces::GetURI(xsRDF);
            if ((RDF && &Field != Node) || (IsNCName(Field.Name()) && !AttributeOf(Field, Attributes, Declared, Names)))
                return false;
        }
        if (Reference) {
            for (const auto& [Prefix, URI] : Declared) Declare(Prefix, URI);
            FText += Attributes + "/>\n";
        } else {
            FText += ">\n" + Indent + "\t<rdf:Description";
            for (const auto& [Prefix, URI] : Declared) Declare(Prefix, URI);
            FText += Attributes + "/>\n" + Indent + "</" + std::string(EndTag) + ">\n";
        }
        return true;
    }

    // The rdf:Description of a structure, with the fields that name its resource as attributes:
    // those that lead its fields, so that they are read back in their order.
    void WriteDescriptionStart(TXMPProperty& Struct, const std::string& Indent)
    {
        FText += Indent + "\t<rdf:Description";
        std::set<std::string, std::less<>> Names;
        for (TXMPProperty& Field : Struct) {
            if (!IsRDFNodeAttribute(Field) || !Names.insert(Field.Name()).second) break;
            FText += " rdf:" + Field.Name() + "=\"" + EscapeAttribute(Field.ReadValue()) + '"';
            FAttributeFields.insert(&Field);
        }
        FText += ">\n";
    }

    // Whether a top-level property is written in the text being made.
    bool Written(TXMPProperty& Prop) const
    {
        if (FLayout.JPEG && Prop.Name() == HasExtendedXMPName && SameText(Prop.NamespaceInfo().URI(), XMPNoteNamespaceURI))
            return false;
        return FLayout.Moved.contains(&Prop) == FLayout.Extension;
    }

    bool WritesAny(TXMPSchema& Schema) const
    {
        for (TXMPProperty& Prop : Schema)
            if (Written(Prop)) return true;
        return false;
    }

    // The opening of a description of Namespace, which stays declared until its end.
    void WriteDescriptionStart(TXMPNamespaceInfo& Namespace)
    {
        const std::string URI = Namespace.URI();
        FText += "\t\t<rdf:Description rdf:about=\"" + EscapeAttribute(FPacket.AboutAttributeValue()) + '"';
        if (!URI.empty()) Declare(PrefixFor(Namespace), URI);
        FText += ">\n";
    }

    void WriteGUID(TXMPNamespaceInfo& Note)
    {
        const std::string QualName = PrefixFor(Note) + ':' + std::string(HasExtendedXMPName);
        FText += "\t\t\t<" + QualName + '>' + FLayout.ExtensionGUID + "</" + QualName + ">\n";
    }

    void WriteProps(IXMPPropertyCollection& Props, int Level)
    {
        const std::string Indent(static_cast<size_t>(Level), '\t');
        for (TXMPProperty& Prop : Props) {
            if (!Prop.ParentProperty() && !Written(Prop)) continue;
            const size_t StartSize = FText.size();
            const bool IsArrayElem = Prop.ParentProperty() && Prop.ParentProperty()->Kind() != xpStructure;
            // The terms of RDF's own syntax are attributes, never property elements: a structure
            // writes those of its fields on its element.
            if ((!IsArrayElem && !IsNCName(Prop.Name())) || FAttributeFields.contains(&Prop)) continue;
            const size_t ScopeSize = FScope.size();
            std::string QualName;
            if (IsArrayElem) {
                FText += Indent + "<rdf:li";
                if (Prop.ParentProperty()->Kind() == xpAltArray)
                    FText += ' ' + std::string(XMLLangAttrName) + "=\"" + EscapeAttribute(Prop.Name()) + '"';
            } else {
                const std::string URI = Prop.NamespaceInfo().URI();
                const std::string Prefix = PrefixFor(Prop.NamespaceInfo());
                QualName = URI.empty() ? Prop.Name() : Prefix + ':' + Prop.Name();
                FText += Indent + '<' + QualName;
                // A property that shares its parent's namespace relies on the parent's declaration,
                // as long as the prefix still means that namespace here.
                if (!URI.empty() && (!Prop.ParentNamespace() || BoundURI(Prefix) != URI)) Declare(Prefix, URI);
            }
            const std::string_view EndTag = IsArrayElem ? std::string_view("rdf:li") : QualName;
            if (Prop.Kind() == xpSimple) {
                FText += '>' + EscapeXML(Prop.ReadValue()) + "</" + std::string(EndTag) + ">\n";
            } else if (!(Prop.Kind() == xpStructure && WriteNamedResource(Prop, Indent, EndTag))) {
                const std::string_view Container = RDFContainerName(Prop.Kind());
                FText += ">\n";
                if (Prop.Kind() == xpStructure)
                    WriteDescriptionStart(Prop, Indent);
                else
                    FText += Indent + "\t<" + std::string(Container) + ">\n";
                WriteProps(Prop, Level + 2);
                FText += Indent + "\t</" + std::string(Container) + ">\n";
                FText += Indent + "</" + std::string(EndTag) + ">\n";
            }
            FScope.resize(ScopeSize);
            if (!Prop.ParentProperty()) FSizes[&Prop] = FText.size() - StartSize;
        }
    }

    TXMPPacket& FPacket;
    TLayout FLayout;
    std::string FText;
    std::map<const TXMPProperty*, size_t> FSizes;
    std::set<const TXMPProperty*> FAttributeFields;  // written on their structure's description
    // The declarations in force, innermost last; the wrapper's are always there.
    std::vector<std::pair<std::string, std::string>> FScope{
        {"xml", std::string(XMLNamespaceURI)},
        {"x", std::string(MetaNamespaceURI)},
        {"rdf", TKnownXMPNamespaces::GetURI(xsRDF)},
    };
    std::set<std::string, std::less<>> FUsedPrefixes{"xml", "xmlns", "x", "rdf"};
    std::map<std::string, std::string, std::less<>> FGeneratedPrefixes;  // URI -> prefix
    int FLastGenerated = 0;
};

}  // namespace

std::string EscapeXML(std::string_view Source) { return Escaped(Source, false); }

// ---------------------------------------------------------------------------------------------
// Packet text

void TXMPPacket::SaveToStream(TStream& Stream)
{
    if (!FRawXMLCache.empty()) {
        Stream.WriteBuffer(FRawXMLCache.data(), static_cast<int64_t>(FRawXMLCache.size()));
        if (FRawXMLCache.back() != PaddingByte) Stream.WriteBuffer(&PaddingByte, 1);
        return;
    }
    if (FDataToLazyLoad) {
        // Written as held, without the identifier of an XMP APP1 segment.
        TCustomMemoryStream& Data = FDataToLazyLoad->GetData();
        Data.SetPosition(0);
        TryReadHeader(Data, TJPEGSegment::XMPHeader.data(), static_cast<uint8_t>(TJPEGSegment::XMPHeader.size()));
        Stream.WriteBuffer(Data.Memory() + Data.Position(), Data.Size() - Data.Position());
        return;
    }
    const std::string Text = TPacketWriter(*this).Text();
    Stream.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

namespace {

// The most of a packet that the XMP segment holds behind its identifier, and of the extension
// that one extended XMP segment holds behind its fixed fields.
constexpr size_t MaxPacketInSegment = MaxJPEGSegmentDataSize - TJPEGSegment::XMPHeader.size();
constexpr size_t MaxExtensionPiece = MaxJPEGSegmentDataSize - XMPExtensionDataOffset;

// The extended XMP segments that carry Text, named by GUID.
std::vector<std::string> ExtensionSegments(std::string_view Text, std::string_view GUID)
{
    std::vector<std::string> Result;
    for (size_t Offset = 0; Offset < Text.size(); Offset += MaxExtensionPiece) {
        std::string& Data = Result.emplace_back(reinterpret_cast<const char*>(TJPEGSegment::XMPExtensionHeader.data()),
                                                TJPEGSegment::XMPExtensionHeader.size());
        Data += GUID;
        for (const uint32_t Field : {static_cast<uint32_t>(Text.size()), static_cast<uint32_t>(Offset)})
            for (int Shift = 24; Shift >= 0; Shift -= 8) Data += static_cast<char>(Field >> Shift);
        Data += Text.substr(Offset, MaxExtensionPiece);
    }
    return Result;
}

}  // namespace

std::vector<std::string> TXMPPacket::SaveToJPEGSegments(TStream& Packet, bool& KeepExtension)
{
    // Lazy data that does not parse can only be written as it is.
    KeepExtension = FAsRead || !ParseLazyData();
    if (KeepExtension) {
        TMemoryStream Text;
        SaveToStream(Text);
        if (static_cast<size_t>(Text.Size()) <= MaxPacketInSegment || FLazyDataUnparsable) {
            Packet.CopyFrom(Text, 0);
            return {};
        }
        KeepExtension = false;
    }
    TPacketLayout Layout;
    Layout.JPEG = true;
    TPacketWriter Whole(*this, Layout);
    std::string Text = Whole.Text();
    std::vector<std::string> Result;
    if (Text.size() > MaxPacketInSegment) {
        // The largest properties go first, until the rest fits; of equal ones the first.
        std::vector<std::pair<size_t, const TXMPProperty*>> BySize;
        for (TXMPSchema& Schema : *this)
            for (TXMPProperty& Prop : Schema)
                if (const auto It = Whole.Sizes().find(&Prop); It != Whole.Sizes().end()) BySize.emplace_back(It->second, &Prop);
        std::ranges::stable_sort(BySize, std::greater<>(), &std::pair<size_t, const TXMPProperty*>::first);
        Layout.ExtensionGUID = std::string(XMPExtensionGUIDSize, '0');
        // The estimate leaves room for the description that names the extension; a packet that
        // still does not fit gives up one property more at a time.
        size_t Estimate = Text.size() + 256;
        auto Next = BySize.begin();
        for (; Next != BySize.end() && Estimate > MaxPacketInSegment; ++Next) {
            Layout.Moved.insert(Next->second);
            Estimate -= std::min(Estimate, Next->first);
        }
        while (Next != BySize.end() && TPacketWriter(*this, Layout).Text().size() > MaxPacketInSegment)
            Layout.Moved.insert((Next++)->second);
        Layout.Extension = true;
        const std::string Extension = TPacketWriter(*this, Layout).Text();
        Layout.Extension = false;
        Layout.ExtensionGUID = MD5HexDigest(Extension);
        Text = TPacketWriter(*this, Layout).Text();
        Result = ExtensionSegments(Extension, Layout.ExtensionGUID);
    }
    Packet.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
    return Result;
}

std::string TXMPPacket::GetRawXML()
{
    if (FRawXMLCache.empty()) {
        TMemoryStream Stream;
        SaveToStream(Stream);
        FRawXMLCache.assign(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
    }
    return FRawXMLCache;
}

void TXMPPacket::SaveToFile(const std::string& FileName)
{
    TFileStream Stream(FileName, fmCreate);
    SaveToStream(Stream);
}

void TXMPPacket::Assign(TXMPPacket* Source)
{
    if (Source == this) return;
    if (!Source)
        Clear();
    else if (Source->FDataToLazyLoad)
        SetDataToLazyLoad(Source->FDataToLazyLoad, Source->FExtendedXMPBlocks);
    else if (Source->FAsRead && !Source->FExtendedXMPBlocks.empty()) {
        // The text read holds only what the extension does not.
        const std::string Text = Source->GetRawXML();
        TUserMemoryStream Stream(Text.data(), static_cast<int64_t>(Text.size()));
        if (!TryLoadFromStream(Stream, Source->FExtendedXMPBlocks)) LoadError(Stream);
    } else
        SetRawXML(Source->GetRawXML());
}

void TXMPPacket::Assign(const TStrings& Source) { SetRawXML(GetStringsText(Source)); }

void TXMPPacket::AssignTo(TStrings& Dest) { Dest = SetStringsText(GetRawXML()); }

// ---------------------------------------------------------------------------------------------
// Files

void TXMPPacket::GetGraphicSaveMethod(TStream& Stream, TGraphicSaveMethod& Method)
{
    using namespace std::placeholders;
    TGraphicHandlers Handlers;
    Handlers.SaveJPEG = std::bind(&TXMPPacket::DoSaveToJPEG, this, _1, _2);
    Handlers.SavePSD = std::bind(&TXMPPacket::DoSaveToPSD, this, _1, _2);
    Handlers.SaveTIFF = std::bind(&TXMPPacket::DoSaveToTIFF, this, _1, _2);
    Handlers.BlockChanges = [this](TMetadataChanges& Changes) {
        if (GetEmpty()) {
            Changes.XMP = Changes.XMP.Removed();
            return;
        }
        TMemoryStream Packet;
        SaveToStream(Packet);
        Changes.XMP = Changes.XMP.Replaced(std::string(reinterpret_cast<const char*>(Packet.Memory()), static_cast<size_t>(Packet.Size())));
    };
    Tessel::Exif::GetGraphicSaveMethod(Stream, Handlers, Method);
}

void TXMPPacket::SaveToGraphic(const std::string& FileName)
{
    DoSaveToGraphic(FileName, [this](TStream& S, TGraphicSaveMethod& M) { GetGraphicSaveMethod(S, M); });
}

void TXMPPacket::SaveToGraphic(IStreamPersist& Graphic)
{
    DoSaveToGraphic(Graphic, [this](TStream& S, TGraphicSaveMethod& M) { GetGraphicSaveMethod(S, M); });
}

void TXMPPacket::DoSaveToJPEG(TStream& InStream, TStream& OutStream)
{
    UpdateApp1JPEGSegments(InStream, OutStream, nullptr, this);
}

void TXMPPacket::DoSaveToPSD(TStream& InStream, TStream& OutStream)
{
    RewritePSDResources(InStream, OutStream, [this](std::vector<IAdobeResBlockPtr> FileBlocks) {
        std::vector<IAdobeResBlockPtr> Blocks;
        if (!GetEmpty()) Blocks.push_back(CreateAdobeBlock(XMPResourceTypeID, this));
        for (const auto& Block : FileBlocks)
            if (!Block->IsXMPBlock(true)) Blocks.push_back(Block);
        return Blocks;
    });
}

void TXMPPacket::DoSaveToTIFF(TStream& InStream, TStream& OutStream)
{
    FTiffRewriteCallback.Rewrite(InStream, OutStream);
}

}  // namespace Tessel::Exif
