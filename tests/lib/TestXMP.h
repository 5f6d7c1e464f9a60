// XMP fixtures: packet texts and the model of a packet as comparable text.
#pragma once

#include <string>
#include <string_view>

#include "Tessel.Exif.XMPUtils.h"
#include "lib/TestBytes.h"

namespace TestXMP {

using namespace Tessel::Exif;

inline const std::string RDFURI = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline const std::string ExifURI = "http://ns.adobe.com/exif/1.0/";
inline const std::string AuxURI = "http://ns.adobe.com/exif/1.0/aux/";
inline const std::string DcURI = "http://purl.org/dc/elements/1.1/";
inline const std::string TiffURI = "http://ns.adobe.com/tiff/1.0/";

inline const std::string PacketBegin = "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
inline const std::string PacketEnd = "<?xpacket end=\"w\"?>";

// A whole packet: wrapper, x:xmpmeta and rdf:RDF around Descriptions.
inline std::string PacketText(std::string_view Descriptions)
{
    return PacketBegin + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + RDFURI + "\">" +
           std::string(Descriptions) + "</rdf:RDF></x:xmpmeta>" + PacketEnd;
}

// One description declaring the exif, aux, dc and tiff namespaces, with Attributes and Content.
inline std::string DescriptionText(std::string_view Content, std::string_view Attributes = "")
{
    return "<rdf:Description rdf:about=\"\" xmlns:exif=\"" + ExifURI + "\" xmlns:aux=\"" + AuxURI + "\" xmlns:dc=\"" +
           DcURI + "\" xmlns:tiff=\"" + TiffURI + "\" " + std::string(Attributes) + ">" + std::string(Content) +
           "</rdf:Description>";
}

inline std::string XMPHeaderText()
{
    return std::string(reinterpret_cast<const char*>(TJPEGSegment::XMPHeader.data()), TJPEGSegment::XMPHeader.size());
}

inline std::string Saved(TXMPPacket& Packet)
{
    rtl::TMemoryStream Stream;
    Packet.SaveToStream(Stream);
    return BytesOf(Stream);
}

inline std::string_view KindName(TXMPPropertyKind Kind)
{
    switch (Kind) {
    case xpSimple: return "simple";
    case xpStructure: return "struct";
    case xpAltArray: return "alt";
    case xpBagArray: return "bag";
    case xpSeqArray: return "seq";
    }
    return "?";
}

inline void AppendModel(std::string& Text, TXMPProperty& Prop, int Level)
{
    Text += std::string(static_cast<size_t>(Level) * 2, ' ') + (Prop.Name().empty() ? "-" : Prop.Name()) + ' ' +
            std::string(KindName(Prop.Kind()));
    if (!Prop.ParentNamespace()) Text += " {" + Prop.NamespaceInfo().Prefix() + ' ' + Prop.NamespaceInfo().URI() + '}';
    if (Prop.Kind() == xpSimple) Text += " = \"" + Prop.ReadValue() + '"';
    Text += '\n';
    for (TXMPProperty& Sub : Prop) AppendModel(Text, Sub, Level + 1);
}

// The about value, then each schema (URI and prefix) with its properties indented: name (- for
// none), kind, the namespace when it is not the parent's, and the value of a simple property.
inline std::string ModelOf(TXMPPacket& Packet)
{
    std::string Text = "about \"" + Packet.AboutAttributeValue() + "\"\n";
    for (TXMPSchema& Schema : Packet) {
        Text += Schema.URI() + ' ' + Schema.PreferredPrefix() + '\n';
        for (TXMPProperty& Prop : Schema) AppendModel(Text, Prop, 1);
    }
    return Text;
}

}  // namespace TestXMP

using namespace TestXMP;
