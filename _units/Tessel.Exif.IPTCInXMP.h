// IPTC values for formats that hold no IPTC block: their XMP counterparts.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "Tessel.Exif.XMPUtils.h"

namespace Tessel::Exif {

// Where an IPTC text property lives in XMP, as the IPTC photo metadata standard maps its data
// sets: the caption is dc:description, the city photoshop:City, the sub-location
// Iptc4xmpCore:Location and so on.
struct TIPTCInXMP {
    std::string_view IPTCName;  // the property's name at TIPTCData (City, CaptionOrAbstract...)
    TXMPKnownNamespace Schema;
    std::string_view XMPName;
    TXMPPropertyKind Kind;  // language alternatives for the dc texts, a bag for the language
};

// The counterpart of the IPTC text property of that name; none for one that XMP has no place for
// (envelope data, codes of the wire services...).
const TIPTCInXMP* FindIPTCInXMP(std::string_view IPTCName);

// Writes Value where the counterpart keeps it (its x-default item, a bag of one for a bag), or
// removes the property for an empty Value, whatever the packet's write policy; a value it has
// already leaves the packet untouched. True when the packet changed.
bool SetIPTCInXMP(TXMPPacket& Packet, const TIPTCInXMP& Where, std::string_view Value);
// The keywords as the items of dc:subject, in place of the old ones; none removes it.
bool SetKeywordsInXMP(TXMPPacket& Packet, std::span<const std::string> Keywords);

}  // namespace Tessel::Exif
