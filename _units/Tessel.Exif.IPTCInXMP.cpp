/*
 * Links IPTC property names to the XMP properties that carry the same values, and writes a value
 * into an XMP packet only when it differs from what is already there. FindIPTCInXMP looks a name
 * up in a fixed table. SetIPTCInXMP and SetKeywordsInXMP compare the wanted items with
 * CurrentItems, write through Updating, and return whether they wrote. Updating puts the packet's
 * previous update policy back when it is done, including when the update throws.
 */
#include "Tessel.Exif.IPTCInXMP.h"

#include <algorithm>

namespace Tessel::Exif {

namespace {

// Each row gives an IPTC name with its XMP schema, property name and kind; a name that is not
// listed has no XMP counterpart.
constexpr TIPTCInXMP Counterparts[] = {
    {"ObjectAttributeRef", xsIPTC, "IntellectualGenre", xpSimple},
    {"ObjectName", xsDublinCore, "title", xpAltArray},
    {"CategoryCode", xsPhotoshop, "Category", xpSimple},
    {"SpecialInstructions", xsPhotoshop, "Instructions", xpSimple},
    {"City", xsPhotoshop, "City", xpSimple},
    {"SubLocation", xsIPTC, "Location", xpSimple},
    {"ProvinceOrState", xsPhotoshop, "State", xpSimple},
    {"CountryCode", xsIPTC, "CountryCode", xpSimple},
    {"CountryName", xsPhotoshop, "Country", xpSimple},
    {"OriginalTransmissionRef", xsPhotoshop, "TransmissionReference", xpSimple},
    {"Headline", xsPhotoshop, "Headline", xpSimple},
    {"Credit", xsPhotoshop, "Credit", xpSimple},
    {"Source", xsPhotoshop, "Source", xpSimple},
    {"CopyrightNotice", xsDublinCore, "rights", xpAltArray},
    {"CaptionOrAbstract", xsDublinCore, "description", xpAltArray},
    {"LanguageIdentifier", xsDublinCore, "language", xpBagArray},
};

// The items of an array property, or the value of a simple one, as they are now.
TStrings CurrentItems(TXMPPacket& Packet, TXMPKnownNamespace Schema, std::string_view Name, TXMPPropertyKind Kind)
{
    TXMPSchema* FoundSchema;
    TXMPProperty* Property;
    // A property of an unexpected kind counts as absent, so the setters rewrite it.
    if (!Packet.FindSchema(Schema, FoundSchema) || !FoundSchema->FindProperty(Name, Property) || Property->Kind() != Kind)
        return {};
    if (Kind == xpSimple || Kind == xpAltArray) {
        std::string Value = Property->ReadValue();
        // An empty value yields no items, which equals the Wanted list of an empty text.
        return Value.empty() ? TStrings{} : TStrings{std::move(Value)};
    }
    TStrings Items;
    for (int I = 0; I < Property->SubPropertyCount(); ++I) Items.push_back(Property->GetSubProperty(I).ReadValue());
    return Items;
}

// Runs Update under the policy that writes whether the packet has the property or not.
template <typename F>
void Updating(TXMPPacket& Packet, F Update)
{
    const TXMPWritePolicy Old = Packet.UpdatePolicy();
    Packet.SetUpdatePolicy(xwAlwaysUpdate);
    try {
        Update();
    } catch (...) {
        // Restores the caller's policy before rethrowing, so a failed write leaves the policy as
        // it was.
        Packet.SetUpdatePolicy(Old);
        throw;
    }
    Packet.SetUpdatePolicy(Old);
}

}  // namespace

const TIPTCInXMP* FindIPTCInXMP(std::string_view IPTCName)
{
    // Takes the first row whose IPTCName equals the name.
    const auto It = std::ranges::find(Counterparts, IPTCName, &TIPTCInXMP::IPTCName);
    return It == std::end(Counterparts) ? nullptr : &*It;
}

bool SetIPTCInXMP(TXMPPacket& Packet, const TIPTCInXMP& Where, std::string_view Value)
{
    // Stored as UpdateProperty stores it, so that a value it would not change is left alone.
    const std::string Stored = TrimRight(Value);
    // For example, "Paris  " is stored as "Paris" and wanted as {"Paris"}, while "  " trims to
    // empty and is wanted as no items.
    const TStrings Wanted = Stored.empty() ? TStrings{} : TStrings{Stored};
    if (CurrentItems(Packet, Where.Schema, Where.XMPName, Where.Kind) == Wanted) return false;
    Updating(Packet, [&] {
        if (Where.Kind == xpBagArray)
            Packet.UpdateBagProperty(Where.Schema, Where.XMPName, Wanted);
        else
            Packet.UpdateProperty(Where.Schema, Where.XMPName, Where.Kind, Stored);
    });
    return true;
}

bool SetKeywordsInXMP(TXMPPacket& Packet, std::span<const std::string> Keywords)
{
    const TStrings Wanted(Keywords.begin(), Keywords.end());
    if (CurrentItems(Packet, xsDublinCore, "subject", xpBagArray) == Wanted) return false;
    Updating(Packet, [&] { Packet.UpdateBagProperty(xsDublinCore, "subject", Wanted); });
    return true;
}

}  // namespace Tessel::Exif
