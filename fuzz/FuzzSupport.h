// What the harnesses share: the line between what malformed input may do to the library and what
// it must never do, and the checks of what the library writes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Tessel.Exif.XMPUtils.h"
#include "rtl/Classes.h"
#include "rtl/JPEGImage.h"

namespace TesselFuzz {

// Runs Action and tells whether it finished. Data the library cannot use ends it with one of the
// library's own exceptions, a read error for data that is cut off, or the codec's refusal of a
// picture; those end it quietly. Anything else (a stream error from a wrong offset, a list index
// error, a failed assertion, a standard exception such as bad_alloc) escapes to libFuzzer, which
// reports it as a crash.
template <typename F>
bool Survives(F&& Action)
{
    try {
        Action();
        return true;
    } catch (const Tessel::Exif::ETesselExifException&) {
    } catch (const rtl::EReadError&) {
    } catch (const rtl::EInvalidGraphic&) {
    }
    return false;
}

// A property the library must keep; a broken one stops the run as a crash, with What said.
inline void Check(bool Condition, const char* What)
{
    if (Condition) return;
    std::fprintf(stderr, "check failed: %s\n", What);
    std::abort();
}

inline std::string BytesOf(rtl::TCustomMemoryStream& Stream)
{
    return std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
}

// The prefix of a namespace as a written packet keeps it. "rdf" for another namespace than RDF's
// (and "xml" or "xmlns" for another than XML's) cannot be written; the writer gives such a
// namespace a prefix ns1, ns2... of its own, so these all read as "~".
inline std::string PrefixText(const std::string& Prefix, const std::string& URI)
{
    const bool Generated = Prefix.size() > 2 && Prefix.starts_with("ns") &&
                           Prefix.find_first_not_of("0123456789", 2) == std::string::npos;
    const bool Reserved = (Prefix == "rdf" && URI != Tessel::Exif::TKnownXMPNamespaces::GetURI(Tessel::Exif::xsRDF)) ||
                          (Prefix == "xml" && URI != Tessel::Exif::XMLNamespaceURI) || Prefix == "xmlns";
    return Generated || Reserved ? "~" : Prefix;
}

// A property with its sub-properties as text: name, kind, namespace (whether or not it is the
// parent's) and value.
inline void AppendModel(std::string& Text, Tessel::Exif::TXMPProperty& Prop, int Level)
{
    Text += std::string(static_cast<size_t>(Level), ' ') + Prop.Name() + ' ' + std::to_string(static_cast<int>(Prop.Kind())) +
            " {" + PrefixText(Prop.NamespaceInfo().Prefix(), Prop.NamespaceInfo().URI()) + ' ' + Prop.NamespaceInfo().URI() + "} ";
    if (Prop.Kind() == Tessel::Exif::xpSimple) Text += '"' + Prop.ReadValue() + '"';
    Text += '\n';
    for (Tessel::Exif::TXMPProperty& Sub : Prop) AppendModel(Text, Sub, Level + 1);
}

// The model of a packet as text, for comparisons: its about value, schemas and properties. Raises
// EInvalidXMPPacket for lazy data that does not parse.
inline std::string ModelText(Tessel::Exif::TXMPPacket& Packet)
{
    // The about value stands on the descriptions of the schemas; a packet without any is written
    // without it.
    std::string Text = Packet.SchemaCount() == 0 ? std::string() : "about \"" + Packet.AboutAttributeValue() + "\"\n";
    for (Tessel::Exif::TXMPSchema& Schema : Packet) {
        Text += Schema.URI() + ' ' + PrefixText(Schema.PreferredPrefix(), Schema.URI()) + '\n';
        for (Tessel::Exif::TXMPProperty& Prop : Schema) AppendModel(Text, Prop, 1);
    }
    return Text;
}

}  // namespace TesselFuzz
