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

// Generates the text of a packet from its model, in the one layout of this library.
class TPacketWriter {
public:
    explicit TPacketWriter(TXMPPacket& Packet) : FPacket(Packet)
    {
        for (TXMPSchema* Schema : FPacket.SchemasInTextOrder()) CollectPrefixes(*Schema);
    }

    std::string Text()
    {
        FText = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" TesselExifVersion=\"1.5.1\">\n"
                "\t<rdf:RDF xmlns:rdf=\"";
        FText += TKnownXMPNamespaces::GetURI(xsRDF);
        FText += "\">\n";
        const std::string About = EscapeAttribute(FPacket.AboutAttributeValue());
        for (TXMPSchema* Schema : FPacket.SchemasInTextOrder()) {
            const std::string URI = Schema->URI();
            const std::string Prefix = PrefixFor(Schema->NamespaceInfo());
            FText += "\t\t<rdf:Description rdf:about=\"" + About + '"';
            const size_t ScopeSize = FScope.size();
            if (!URI.empty()) Declare(Prefix, URI);
            FText += ">\n";
            WriteProps(*Schema, 3);
            FScope.resize(ScopeSize);
            FText += "\t\t</rdf:Description>\n";
        }
        FText += "\t</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?> ";
        return std::move(FText);
    }

private:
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

    void WriteProps(IXMPPropertyCollection& Props, int Level)
    {
        const std::string Indent(static_cast<size_t>(Level), '\t');
        for (TXMPProperty& Prop : Props) {
            const bool IsArrayElem = Prop.ParentProperty() && Prop.ParentProperty()->Kind() != xpStructure;
            if (!IsArrayElem && !IsNCName(Prop.Name())) continue;
            const size_t ScopeSize = FScope.size();
            std::string QualName;
            if (IsArrayElem) {
                FText += Indent + "<rdf:li";
                if (Prop.ParentProperty()->Kind() == xpAltArray)
                    FText += ' ' + std::string(XMLLangAttrName) + "=\"" + EscapeAttribute(Prop.Name()) + '"';
                FText += '>';
            } else {
                const std::string URI = Prop.NamespaceInfo().URI();
                const std::string Prefix = PrefixFor(Prop.NamespaceInfo());
                QualName = URI.empty() ? Prop.Name() : Prefix + ':' + Prop.Name();
                FText += Indent + '<' + QualName;
                // A property that shares its parent's namespace relies on the parent's declaration,
                // as long as the prefix still means that namespace here.
                if (!URI.empty() && (!Prop.ParentNamespace() || BoundURI(Prefix) != URI)) Declare(Prefix, URI);
                FText += '>';
            }
            const std::string_view EndTag = IsArrayElem ? std::string_view("rdf:li") : QualName;
            if (Prop.Kind() == xpSimple) {
                FText += EscapeXML(Prop.ReadValue()) + "</" + std::string(EndTag) + ">\n";
            } else {
                const std::string_view Container = RDFContainerName(Prop.Kind());
                FText += '\n';
                FText += Indent + "\t<" + std::string(Container) + ">\n";
                WriteProps(Prop, Level + 2);
                FText += Indent + "\t</" + std::string(Container) + ">\n";
                FText += Indent + "</" + std::string(EndTag) + ">\n";
            }
            FScope.resize(ScopeSize);
        }
    }

    TXMPPacket& FPacket;
    std::string FText;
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
        SetDataToLazyLoad(Source->FDataToLazyLoad);
    else
        SetRawXML(Source->GetRawXML());
}

void TXMPPacket::Assign(const TStrings& Source) { SetRawXML(GetStringsText(Source)); }

void TXMPPacket::AssignTo(TStrings& Dest) { Dest = SetStringsText(GetRawXML()); }

// ---------------------------------------------------------------------------------------------
// Files

void TXMPPacket::GetGraphicSaveMethod(TStream& Stream, TGraphicSaveMethod& Method)
{
    using namespace std::placeholders;
    if (HasJPEGHeader(Stream))
        Method = std::bind(&TXMPPacket::DoSaveToJPEG, this, _1, _2);
    else if (HasPSDHeader(Stream))
        Method = std::bind(&TXMPPacket::DoSaveToPSD, this, _1, _2);
    else if (HasTiffHeader(Stream))
        Method = std::bind(&TXMPPacket::DoSaveToTIFF, this, _1, _2);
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
    const int64_t StartPos = InStream.Position();
    TPSDInfo Info;
    std::vector<IAdobeResBlockPtr> Blocks;
    if (!GetEmpty()) Blocks.push_back(CreateAdobeBlock(XMPResourceTypeID, this));
    for (const auto& Block : Enumerate(ParsePSDHeader(InStream, Info)))
        if (!Block->IsXMPBlock(true)) Blocks.push_back(Block);
    WritePSDHeader(OutStream, Info.Header);
    WritePSDResourceSection(OutStream, Blocks);
    // The rest as it is, as far as a cut-off file has it.
    const int64_t Rest = std::min(StartPos + Info.LayersSectionOffset(), InStream.Size());
    InStream.SetPosition(Rest);
    if (Rest < InStream.Size()) OutStream.CopyFrom(InStream, InStream.Size() - Rest);
}

void TXMPPacket::DoSaveToTIFF(TStream& InStream, TStream& OutStream)
{
    FTiffRewriteCallback.Rewrite(InStream, OutStream);
}

}  // namespace Tessel::Exif
