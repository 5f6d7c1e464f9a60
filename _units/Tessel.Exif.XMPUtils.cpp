// Namespaces, properties and schemas of the XMP model.
#include "Tessel.Exif.XMPUtils.h"

#include <algorithm>

namespace Tessel::Exif {

namespace {

constexpr std::string_view UnitName = "Tessel.Exif.XMPUtils";

constexpr char SSubPropertiesMustBeNamed[] = "Sub-properties must be named";
constexpr char SSubPropertiesNotSupported[] = "Property type does not support sub-properties";
constexpr char SCannotWriteSingleValueToStructureProperty[] =
    "Cannot assign a single value to a structure property";
constexpr char SPreferredPrefixMustBeSet[] =
    "The schema's PreferredPrefix property must be set before a new item can be added";

struct TKnownNamespaceEntry {
    std::string URI;
    std::string PreferredPrefix;
};

// Indexed by member - 1; the published URIs of the namespaces.
const std::array<TKnownNamespaceEntry, 24>& KnownNamespaces()
{
    static const std::array<TKnownNamespaceEntry, 24> Table = {{
        {"http://www.w3.org/1999/02/22-rdf-syntax-ns#", "rdf"},
        {"http://ns.adobe.com/camera-raw-settings/1.0/", "crs"},
        {"http://ns.adobe.com/xap/1.0/g/", "xmpG"},
        {"http://ns.adobe.com/xap/1.0/sType/Dimensions#", "stDim"},
        {"http://purl.org/dc/elements/1.1/", "dc"},
        {"http://ns.adobe.com/xap/1.0/sType/Font#", "stFnt"},
        {"http://ns.adobe.com/exif/1.0/", "exif"},
        {"http://ns.adobe.com/exif/1.0/aux/", "aux"},
        {"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/", "Iptc4xmpCore"},
        {"http://ns.adobe.com/xap/1.0/sType/Job#", "stJob"},
        {"http://ns.microsoft.com/photo/1.0", "MicrosoftPhoto"},
        {"http://ns.adobe.com/pdf/1.3/", "pdf"},
        {"http://ns.adobe.com/photoshop/1.0/", "photoshop"},
        {"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#", "stEvt"},
        {"http://ns.adobe.com/xap/1.0/sType/ResourceRef#", "stRef"},
        {"http://ns.adobe.com/xap/1.0/g/img/", "xmpGImg"},
        {"http://ns.adobe.com/tiff/1.0/", "tiff"},
        {"http://ns.adobe.com/xap/1.0/sType/Version#", "stVer"},
        {"http://ns.adobe.com/xap/1.0/", "xmp"},
        {"http://ns.adobe.com/xap/1.0/bj/", "xmpBJ"},
        {"http://ns.adobe.com/xmp/1.0/DynamicMedia/", "xmpDM"},
        {"http://ns.adobe.com/xap/1.0/mm/", "xmpMM"},
        {"http://ns.adobe.com/xap/1.0/t/pg/", "xmpTPg"},
        {"http://ns.adobe.com/xap/1.0/rights/", "xmpRights"},
    }};
    return Table;
}

const TKnownNamespaceEntry& KnownNamespace(TXMPKnownNamespace Namespace)
{
    // Only members from xsRDF through xsXMPRights have a row, so xsUnknown or any other value
    // fails this assert instead of reading outside the table.
    RTL_ASSERT(Namespace >= xsRDF && Namespace <= xsXMPRights, UnitName);
    return KnownNamespaces()[static_cast<size_t>(Namespace) - 1];
}

// The known members sorted by URI, letter case ignored, for the lookups by URI.
const std::vector<TXMPKnownNamespace>& KnownURIOrder()
{
    // Built once, on first use, by listing each member from xsRDF to xsXMPRights and sorting the
    // list with the same case-insensitive CompareText that Find passes to lower_bound. The binary
    // search is only valid because both use the same ordering.
    static const std::vector<TXMPKnownNamespace> Order = [] {
        std::vector<TXMPKnownNamespace> Result;
        for (auto NS = static_cast<uint8_t>(xsRDF); NS <= static_cast<uint8_t>(xsXMPRights); ++NS)
            Result.push_back(static_cast<TXMPKnownNamespace>(NS));
        std::ranges::sort(Result, [](TXMPKnownNamespace A, TXMPKnownNamespace B) {
            return CompareText(KnownNamespace(A).URI, KnownNamespace(B).URI) < 0;
        });
        return Result;
    }();
    return Order;
}

// Gives every item of Parent that shares its namespace the parent's namespace again, depth first.
void UpdateChildNamespaceInfos(IXMPPropertyCollection& Parent)
{
    // Only items still flagged as following their parent are updated. A child that took its own
    // prefix or URI keeps it, and its subtree is not visited either.
    for (TXMPProperty& Item : Parent)
        if (Item.ParentNamespace()) {
            // DoAssign copies without calling Changed, so refreshing a whole subtree raises no
            // change notification per item.
            Item.NamespaceInfo().DoAssign(Parent.GetNamespaceInfo());
            UpdateChildNamespaceInfos(Item);
        }
}

}  // namespace

EInvalidXMPPacket::EInvalidXMPPacket() : ETesselExifException("XMP packet is not valid") {}

// ---------------------------------------------------------------------------------------------
// TKnownXMPNamespaces

const std::string& TKnownXMPNamespaces::GetURI(TXMPKnownNamespace Namespace) { return KnownNamespace(Namespace).URI; }

const std::string& TKnownXMPNamespaces::GetPreferredPrefix(TXMPKnownNamespace Namespace)
{
    return KnownNamespace(Namespace).PreferredPrefix;
}

bool TKnownXMPNamespaces::Find(std::string_view URI, TXMPNamespace& Namespace)
{
    // Binary search on the URI-sorted list: the projection maps each member to its table URI.
    // SameText then confirms the hit, because lower_bound only gives the first entry not less than
    // URI.
    const auto& Order = KnownURIOrder();
    const auto It = std::ranges::lower_bound(Order, URI, [](std::string_view A, std::string_view B) {
        return CompareText(A, B) < 0;
    }, [](TXMPKnownNamespace NS) -> std::string_view { return KnownNamespace(NS).URI; });
    const bool Found = It != Order.end() && SameText(KnownNamespace(*It).URI, URI);
    // Namespace is always written, even on a miss, so callers such as DoAssign get xsUnknown
    // rather than a stale kind.
    Namespace = Found ? *It : xsUnknown;
    return Found;
}

// ---------------------------------------------------------------------------------------------
// TXMPNamespaceInfo

TXMPNamespaceInfo::TXMPNamespaceInfo(TXMPNamespace AKind, std::string APreferredPrefix, std::string AURI)
    : FCustomPrefix(std::move(APreferredPrefix)), FCustomURI(std::move(AURI)), FKind(AKind)
{
}

// A namespace built this way is treated as unknown even when AURI matches a table entry, because
// no lookup is done here.
TXMPNamespaceInfo::TXMPNamespaceInfo(std::string APreferredPrefix, std::string AURI)
    : TXMPNamespaceInfo(xsUnknown, std::move(APreferredPrefix), std::move(AURI))
{
}

// The initializer list leaves out FOnChange, so a copy starts with no change handler and the
// source's handler is not carried over.
TXMPNamespaceInfo::TXMPNamespaceInfo(const TXMPNamespaceInfo& ASource)
    : FCustomPrefix(ASource.FCustomPrefix), FCustomURI(ASource.FCustomURI), FKind(ASource.FKind)
{
}

std::string TXMPNamespaceInfo::Prefix() const
{
    // A custom prefix overrides the table. For an unknown kind the custom prefix is the only
    // source, so the result may be empty.
    if (!FCustomPrefix.empty() || FKind == xsUnknown) return FCustomPrefix;
    return TKnownXMPNamespaces::GetPreferredPrefix(FKind);
}

void TXMPNamespaceInfo::SetPrefix(std::string_view Value)
{
    // The comparison is against the effective prefix. Setting a known namespace's preferred prefix
    // while no custom prefix is stored changes nothing and fires no notification.
    if (Value == Prefix()) return;
    FCustomPrefix = Value;
    Changed();
}

std::string TXMPNamespaceInfo::URI() const
{
    // For a known kind, any stored custom URI is ignored and the table URI is returned.
    return FKind == xsUnknown ? FCustomURI : TKnownXMPNamespaces::GetURI(FKind);
}

void TXMPNamespaceInfo::Assign(const TXMPNamespaceInfo& Source)
{
    DoAssign(Source);
    Changed();
}

void TXMPNamespaceInfo::Assign(TXMPNamespace AKind)
{
    // Returns early when the kind already matches, so custom prefix and URI strings stored under
    // that same kind are kept.
    if (AKind == FKind) return;
    FCustomPrefix.clear();
    FCustomURI.clear();
    FKind = AKind;
    Changed();
}

void TXMPNamespaceInfo::Assign(std::string_view APrefix, std::string_view AURI)
{
    if (DoAssign(APrefix, AURI)) Changed();
}

void TXMPNamespaceInfo::DoAssign(const TXMPNamespaceInfo& Source)
{
    FCustomPrefix = Source.FCustomPrefix;
    FCustomURI = Source.FCustomURI;
    FKind = Source.FKind;
}

bool TXMPNamespaceInfo::DoAssign(std::string_view APrefix, std::string_view AURI)
{
    // Compares against the effective values, not the stored strings. A packet that repeats the
    // inherited namespace exactly leaves the info untouched and returns false.
    if (AURI == URI() && APrefix == Prefix()) return false;
    // Find overwrites FKind on every call, and sets it to xsUnknown when the URI is not in the
    // table.
    const bool Known = TKnownXMPNamespaces::Find(AURI, FKind);
    // For example, the dc URI with prefix "dc" clears both custom strings, so reads go back
    // through the table. The same URI with "dcx" keeps kind dc but stores "dcx" as a custom
    // prefix.
    if (Known && APrefix == TKnownXMPNamespaces::GetPreferredPrefix(FKind)) {
        FCustomPrefix.clear();
        FCustomURI.clear();
    } else {
        FCustomPrefix = APrefix;
        FCustomURI = AURI;
    }
    return true;
}

void TXMPNamespaceInfo::Changed()
{
    // Owners install the handler: a schema or property forwards the change down its tree and up to
    // the packet.
    if (FOnChange) FOnChange(*this);
}

// ---------------------------------------------------------------------------------------------
// TXMPProperty

TXMPProperty::TXMPProperty(TXMPSchema& ASchema, TXMPProperty* AParentProperty)
    : FNamespaceInfo(AParentProperty ? AParentProperty->FNamespaceInfo : ASchema.NamespaceInfo()),
      FParentProperty(AParentProperty),
      FSchema(&ASchema)
{
}

// Builds a property and, recursively, its whole subtree from a parsed node. The namespace starts
// as a copy of the parent's or the schema's through the delegated constructor.
TXMPProperty::TXMPProperty(TXMPSchema& ASchema, TXMPProperty* AParentProperty, const TXMPSourceNode& ASourceNode)
    : TXMPProperty(ASchema, AParentProperty)
{
    FKind = ASourceNode.Kind;
    FValue = ASourceNode.Value;
    // Only top-level properties and structure fields carry a qualified name. Items of an alt array
    // are keyed by their language, and bag or seq items stay unnamed.
    if (!AParentProperty || AParentProperty->FKind == xpStructure) {
        FName = ASourceNode.LocalName;
        // A node whose prefix or URI differs from the inherited namespace stops following its
        // parent. Later changes to the parent's namespace then skip it.
        if (FNamespaceInfo.DoAssign(ASourceNode.Prefix, ASourceNode.NamespaceURI)) FParentNamespace = false;
    } else if (AParentProperty->FKind == xpAltArray)
        FName = ASourceNode.Lang;
    if (!SupportsSubProperties()) return;
    // Children are built before the handler is installed, so DoAssign calls made while loading
    // never reach NamespaceInfoChanged.
    for (const TXMPSourceNode& SubNode : ASourceNode.SubNodes)
        FSubProperties.push_back(std::unique_ptr<TXMPProperty>(new TXMPProperty(ASchema, this, SubNode)));
    FNamespaceInfo.SetOnChange([this](TXMPNamespaceInfo&) { NamespaceInfoChanged(); });
}

void TXMPProperty::Changed() { FSchema->Changed(); }

void TXMPProperty::NamespaceInfoChanged()
{
    // Once this property's namespace has been edited on its own, it stops following the parent.
    // Its children that still follow it get the new namespace.
    FParentNamespace = false;
    UpdateChildNamespaceInfos(*this);
    Changed();
}

void TXMPProperty::SetKind(TXMPPropertyKind Value)
{
    if (Value == FKind) return;
    // Existing items are kept when the new kind still holds sub-properties; only their names are
    // brought in line. For example, a bag with two unnamed items turned into a structure gets
    // fields "SubProp0" and "SubProp1".
    if (SupportsSubProperties(Value)) {
        for (size_t I = FSubProperties.size(); I-- > 0;) {
            TXMPProperty& Sub = *FSubProperties[I];
            if (!HasNamedSubProperties(Value))
                Sub.FName.clear();
            else if (Sub.FName.empty())
                Sub.FName = "SubProp" + std::to_string(I);
        }
    } else
        SetSubPropertyCount(0);
    FKind = Value;
    Changed();
}

void TXMPProperty::SetName(std::string_view Value)
{
    if (Value == FName) return;
    // An empty name is rejected by assertion, but only when it differs from the current name.
    RTL_ASSERT(!Value.empty(), UnitName);
    FName = Value;
    Changed();
}

void TXMPProperty::SetParentNamespace(bool Value)
{
    if (Value == FParentNamespace) return;
    FParentNamespace = Value;
    // Turning the flag on copies the parent's or schema's current namespace without notification.
    // Turning it off keeps whatever namespace is stored.
    if (Value) FNamespaceInfo.DoAssign(FParentProperty ? FParentProperty->FNamespaceInfo : FSchema->NamespaceInfo());
    Changed();
}

TXMPProperty& TXMPProperty::AppendSubProperty()
{
    FSubProperties.push_back(std::make_unique<TXMPProperty>(*FSchema, this));
    return *FSubProperties.back();
}

void TXMPProperty::SetSubPropertyCount(int NewCount)
{
    // Negative counts clamp to zero. Because the equality check comes before the kind check,
    // asking for the current count never throws, even on a simple property.
    const size_t Count = static_cast<size_t>(std::max(NewCount, 0));
    if (Count == FSubProperties.size()) return;
    if (!SupportsSubProperties()) throw EInvalidXMPOperation(SSubPropertiesNotSupported);
    if (Count < FSubProperties.size())
        FSubProperties.resize(Count);
    else
        while (FSubProperties.size() < Count) {
            const size_t Index = FSubProperties.size();
            TXMPProperty& Sub = AppendSubProperty();
            // New items of a named kind get "SubProp" plus their index. For example, growing a
            // structure from 1 to 3 adds "SubProp1" and "SubProp2".
            if (HasNamedSubProperties()) Sub.FName = "SubProp" + std::to_string(Index);
        }
    Changed();
}

TXMPProperty& TXMPProperty::GetSubProperty(int Index)
{
    if (Index < 0 || Index >= SubPropertyCount()) ListIndexError(Index);
    return *FSubProperties[static_cast<size_t>(Index)];
}

TXMPProperty& TXMPProperty::GetSubPropertyByName(std::string_view AName)
{
    TXMPProperty* Prop;
    // A missing name is created rather than reported, so this throws on kinds without
    // sub-properties and notifies a change when it adds.
    return FindSubProperty(AName, Prop) ? *Prop : AddSubProperty(AName);
}

bool TXMPProperty::FindSubProperty(std::string_view AName, TXMPProperty*& Prop)
{
    // Searches from the back, so when names repeat, the last item with that name is the one found.
    const auto It = std::find_if(FSubProperties.rbegin(), FSubProperties.rend(),
                                 [AName](const auto& Sub) { return Sub->FName == AName; });
    Prop = It == FSubProperties.rend() ? nullptr : It->get();
    return Prop != nullptr;
}

TXMPProperty& TXMPProperty::AddSubProperty(std::string_view AName)
{
    if (!SupportsSubProperties()) throw EInvalidXMPOperation(SSubPropertiesNotSupported);
    // For kinds whose items are unnamed, AName is accepted but not stored.
    if (HasNamedSubProperties() && AName.empty()) throw EInvalidXMPOperation(SSubPropertiesMustBeNamed);
    TXMPProperty& Sub = AppendSubProperty();
    if (HasNamedSubProperties()) Sub.FName = AName;
    Changed();
    return Sub;
}

bool TXMPProperty::RemoveSubProperty(std::string_view AName)
{
    // Unlike FindSubProperty, this removes the first matching item, and only one of them.
    const auto It = std::ranges::find_if(FSubProperties, [AName](const auto& Sub) { return Sub->FName == AName; });
    if (It == FSubProperties.end()) return false;
    FSubProperties.erase(It);
    Changed();
    return true;
}

std::string TXMPProperty::ReadValue(std::string_view Default)
{
    switch (FKind) {
    case xpSimple:
        return FValue.empty() ? std::string(Default) : FValue;
    case xpAltArray:
        // Reading an alt array looks up the default-language item and appends it when absent, so a
        // read can change the tree and notify.
        return GetSubPropertyByName(DefaultLangIdent).ReadValue(Default);
    case xpBagArray:
    case xpSeqArray: {
        if (FSubProperties.empty()) return std::string(Default);
        // A single item is read with the caller's default. With several items, each is read with
        // the parameterless overload and the results are joined: items "a" and "b" give "a,b".
        if (FSubProperties.size() == 1) return FSubProperties.front()->ReadValue(Default);
        std::string Result;
        for (size_t I = 0; I < FSubProperties.size(); ++I) {
            if (I > 0) Result += ',';
            Result += FSubProperties[I]->ReadValue();
        }
        return Result;
    }
    case xpStructure:
        break;
    }
    return std::string(Default);
}

int32_t TXMPProperty::ReadValue(int32_t Default)
{
    int32_t Value;
    // Any text that TryStrToInt rejects, including the empty result of a structure, yields
    // Default.
    return TryStrToInt(ReadValue(), Value) ? Value : Default;
}

bool TXMPProperty::ReadBoolValue(bool Default)
{
    const std::string S = ReadValue();
    // The words in XMPBoolStrs match with case ignored, and "1" and "0" are also accepted.
    // Anything else returns Default.
    if (SameText(S, XMPBoolStrs[true]) || S == "1") return true;
    if (SameText(S, XMPBoolStrs[false]) || S == "0") return false;
    return Default;
}

// A text written into an array replaces its items, whatever they held: an item that a packet
// read as a structure or an array becomes a simple value.
void TXMPProperty::WriteItem(TXMPProperty& Item, std::string_view NewValue)
{
    Item.SetKind(xpSimple);
    Item.WriteValue(NewValue);
}

void TXMPProperty::WriteValue(std::string_view NewValue)
{
    switch (FKind) {
    case xpSimple:
        if (NewValue == FValue) return;
        FValue = NewValue;
        Changed();
        return;
    case xpStructure:
        // A structure has no single text to hold, so writing one is refused rather than spread
        // over its fields.
        throw EInvalidXMPOperation(SCannotWriteSingleValueToStructureProperty);
    case xpAltArray:
        WriteItem(GetSubPropertyByName(DefaultLangIdent), NewValue);
        return;
    case xpBagArray:
    case xpSeqArray: {
        // Every "," or ";" ends an item, empty or not; text after the last one only when present.
        TStrings Items;
        // For example, ",a" gives "" and "a", "a,,b" gives three items, and "a;b," gives only "a"
        // and "b". An empty string gives no items and empties the array.
        size_t Start = 0;
        for (size_t I = 0; I < NewValue.size(); ++I)
            if (NewValue[I] == ',' || NewValue[I] == ';') {
                Items.emplace_back(NewValue.substr(Start, I - Start));
                Start = I + 1;
            }
        if (Start < NewValue.size()) Items.emplace_back(NewValue.substr(Start));
        // The count is adjusted first, so surplus items are dropped and new ones appended before
        // each item is overwritten in order.
        SetSubPropertyCount(static_cast<int>(Items.size()));
        for (size_t I = 0; I < Items.size(); ++I) WriteItem(*FSubProperties[I], Items[I]);
        return;
    }
    }
}

void TXMPProperty::WriteValue(int32_t NewValue) { WriteValue(IntToStr(NewValue)); }

void TXMPProperty::UpdateSubProperty(std::string_view SubPropName, TXMPPropertyKind SubPropKind, std::string_view NewValue)
{
    // The packet's write policy decides here: xwRemove deletes the field whatever the value. Under
    // any policy, an empty value also deletes it.
    const TXMPWritePolicy Policy = FSchema->Owner().UpdatePolicy();
    if (Policy == xwRemove || NewValue.empty()) {
        RemoveSubProperty(SubPropName);
        return;
    }
    TXMPProperty* Sub;
    if (!FindSubProperty(SubPropName, Sub)) {
        // Under xwUpdateIfExists a missing field is left missing. Other policies create it.
        if (Policy == xwUpdateIfExists) return;
        // A property whose kind does not name its items is turned into a structure first. Any
        // existing items are kept and named "SubProp" plus their index.
        if (!HasNamedSubProperties()) SetKind(xpStructure);
        Sub = &AddSubProperty(SubPropName);
    }
    Sub->SetKind(SubPropKind);
    Sub->WriteValue(NewValue);
}

void TXMPProperty::UpdateSubProperty(std::string_view SubPropName, std::string_view NewValue)
{
    UpdateSubProperty(SubPropName, xpSimple, NewValue);
}

void TXMPProperty::UpdateSubProperty(std::string_view SubPropName, int32_t NewValue)
{
    UpdateSubProperty(SubPropName, xpSimple, IntToStr(NewValue));
}

IXMPPropertyEnumeratorPtr TXMPProperty::GetEnumerator() { return std::make_shared<TXMPPropertyEnumerator>(*this); }

// ---------------------------------------------------------------------------------------------
// TXMPSchema

namespace {

TXMPNamespaceInfo SchemaNamespaceInfo(std::string_view AURI)
{
    TXMPNamespace Kind;
    // A URI found in the table keeps only its kind, so prefix and URI come from the table. Any
    // other URI is stored with an empty prefix, and AddProperty then refuses until a prefix is
    // set.
    if (TKnownXMPNamespaces::Find(AURI, Kind)) return TXMPNamespaceInfo(Kind);
    return TXMPNamespaceInfo(std::string(), std::string(AURI));
}

}  // namespace

TXMPSchema::TXMPSchema(TXMPPacket& AOwner, std::string_view AURI)
    : FNamespaceInfo(SchemaNamespaceInfo(AURI)), FOwner(&AOwner)
{
    FNamespaceInfo.SetOnChange([this](TXMPNamespaceInfo&) { NamespaceInfoChanged(); });
}

void TXMPSchema::NamespaceInfoChanged()
{
    UpdateChildNamespaceInfos(*this);
    // While LoadProperty runs, the packet is not told, so reading a packet does not mark it as
    // changed. The children are still updated.
    if (!FLoadingProperty) Changed();
}

// Every change to a property or namespace in this schema ends up here, through
// TXMPProperty::Changed and NamespaceInfoChanged.
void TXMPSchema::Changed() { FOwner->Changed(true); }

TXMPProperty& TXMPSchema::Properties(int Index)
{
    if (Index < 0 || Index >= PropertyCount()) ListIndexError(Index);
    return *FProperties[static_cast<size_t>(Index)];
}

TXMPProperty& TXMPSchema::AddProperty(std::string_view AName)
{
    // Properties are written with the schema's prefix, so an unknown namespace needs one first.
    if (PreferredPrefix().empty()) throw EInvalidXMPOperation(SPreferredPrefixMustBeSet);
    FProperties.push_back(std::make_unique<TXMPProperty>(*this, nullptr));
    TXMPProperty& Prop = *FProperties.back();
    // SetName already notifies, so each path raises exactly one change notification for the new
    // property.
    if (!AName.empty())
        Prop.SetName(AName);
    else
        Changed();
    return Prop;
}

bool TXMPSchema::FindProperty(std::string_view AName, TXMPProperty*& AProperty)
{
    // Names are compared exactly, case included, and the first match wins.
    const auto It = std::ranges::find_if(FProperties, [AName](const auto& Prop) { return Prop->Name() == AName; });
    AProperty = It == FProperties.end() ? nullptr : It->get();
    return AProperty != nullptr;
}

TXMPProperty& TXMPSchema::FindOrAddProperty(std::string_view AName)
{
    TXMPProperty* Prop;
    return FindProperty(AName, Prop) ? *Prop : AddProperty(AName);
}

bool TXMPSchema::RemoveProperty(std::string_view AName) { return RemoveProperties({std::string(AName)}); }

bool TXMPSchema::RemoveProperties(const TStrings& ANames)
{
    // Removes every property whose name is listed, duplicates included, and notifies once at most.
    const auto Removed = std::erase_if(FProperties, [&ANames](const auto& Prop) {
        return std::ranges::find(ANames, Prop->Name()) != ANames.end();
    });
    if (Removed > 0) Changed();
    return Removed > 0;
}

TXMPProperty& TXMPSchema::LoadProperty(const TXMPSourceNode& ASourceNode)
{
    FLoadingProperty = true;
    try {
        // The first property read from a packet sets the schema's prefix from the packet's own
        // prefix.
        if (FProperties.empty()) FNamespaceInfo.SetPrefix(ASourceNode.Prefix);
        FProperties.push_back(std::unique_ptr<TXMPProperty>(new TXMPProperty(*this, nullptr, ASourceNode)));
    } catch (...) {
        FLoadingProperty = false;
        throw;
    }
    FLoadingProperty = false;
    return *FProperties.back();
}

IXMPPropertyEnumeratorPtr TXMPSchema::GetEnumerator() { return std::make_shared<TXMPPropertyEnumerator>(*this); }

}  // namespace Tessel::Exif
