#include "XMPJson.h"

#include <exception>

namespace ExifantCli {

using namespace Tessel::Exif;

namespace {

std::string_view KindName(TXMPPropertyKind Kind)
{
    switch (Kind) {
    case xpSimple: return "xpSimple";
    case xpStructure: return "xpStructure";
    case xpAltArray: return "xpAltArray";
    case xpBagArray: return "xpBagArray";
    case xpSeqArray: return "xpSeqArray";
    }
    return "";
}

// A property: its name (the language of an item of a language alternative; none for an item of a
// bag or sequence), its namespace when it is not its parent's, and its value, items or fields. A
// namespace of its own that names the parent's URI and prefix is not told: a saved packet writes
// such a property in its parent's namespace, and it reads the same.
void WriteProperty(TJsonWriter& Writer, TXMPProperty& Prop, const std::string& ParentURI,
                   const std::string& ParentPrefix)
{
    Writer.BeginObject();
    if (!Prop.Name().empty()) Writer.StringField("name", Prop.Name());
    const std::string URI = Prop.NamespaceInfo().URI();
    const std::string Prefix = Prop.NamespaceInfo().Prefix();
    if (!Prop.ParentNamespace() && (URI != ParentURI || Prefix != ParentPrefix)) {
        Writer.StringField("uri", URI);
        Writer.StringField("prefix", Prefix);
    }
    Writer.StringField("kind", KindName(Prop.Kind()));
    if (Prop.Kind() == xpSimple) {
        Writer.StringField("value", Prop.ReadValue());
    } else {
        Writer.Key(Prop.Kind() == xpStructure ? "fields" : "items");
        Writer.BeginArray();
        for (TXMPProperty& Sub : Prop) WriteProperty(Writer, Sub, URI, Prefix);
        Writer.EndArray();
    }
    Writer.EndObject();
}

}  // namespace

void WriteXMPError(TJsonWriter& Writer, std::string_view Message)
{
    Writer.BeginObject();
    Writer.StringField("error", Message);
    Writer.EndObject();
}

void WriteXMPPacket(TJsonWriter& Writer, TXMPPacket& Packet)
{
    try {
        // Parses lazy data, which may fail.
        Packet.SchemaCount();
    } catch (const std::exception& E) {
        WriteXMPError(Writer, E.what());
        return;
    }
    Writer.BeginObject();
    Writer.StringField("about", Packet.AboutAttributeValue());
    Writer.Key("schemas");
    Writer.BeginArray();
    for (TXMPSchema& Schema : Packet) {
        Writer.BeginObject();
        Writer.StringField("uri", Schema.URI());
        Writer.StringField("prefix", Schema.PreferredPrefix());
        Writer.Key("properties");
        Writer.BeginArray();
        for (TXMPProperty& Prop : Schema) WriteProperty(Writer, Prop, Schema.URI(), Schema.PreferredPrefix());
        Writer.EndArray();
        Writer.EndObject();
    }
    Writer.EndArray();
    Writer.EndObject();
}

}  // namespace ExifantCli
