// The in-memory model of an XMP packet: known namespaces, namespace information, the property
// tree (simple values, structures and the three kinds of array), schemas, and the packet with its
// update operations, change notification, lazily parsed data and cached packet text.
//
// Schemas and properties belong to their packet and are handed out by reference; a schema or
// property removed from its list is destroyed with everything below it. Every edit travels
// property -> schema -> packet, where it empties the cached text and fires OnChange.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.TiffUtils.h"

namespace Tessel::Exif {

// ---------------------------------------------------------------------------------------------
// Exceptions

class EInvalidXMPPacket : public ETesselExifException {
public:
    EInvalidXMPPacket();
    using ETesselExifException::ETesselExifException;
};

RTL_DECLARE_EXCEPTION(EInvalidXMPOperation, EInvalidOperation);

// ---------------------------------------------------------------------------------------------
// Enumerations and constants

enum class TXMPNamespace : uint8_t {
    xsUnknown,
    xsRDF,
    xsCameraRaw,
    xsColorant,
    xsDimensions,
    xsDublinCore,
    xsFont,
    xsExif,
    xsExifAux,
    xsIPTC,
    xsJob,
    xsMicrosoftPhoto,
    xsPDF,
    xsPhotoshop,
    xsResourceEvent,
    xsResourceRef,
    xsThumbnail,
    xsTIFF,
    xsVersion,
    xsXMPBasic,
    xsXMPBasicJobTicket,
    xsXMPDynamicMedia,
    xsXMPMediaManagement,
    xsXMPPagedText,
    xsXMPRights,
};
using enum TXMPNamespace;
// The members xsRDF..xsXMPRights: namespaces with a published URI and a preferred prefix.
using TXMPKnownNamespace = TXMPNamespace;

enum class TXMPPropertyKind : uint8_t { xpSimple, xpStructure, xpAltArray, xpBagArray, xpSeqArray };
using enum TXMPPropertyKind;

enum class TXMPWritePolicy : uint8_t { xwAlwaysUpdate, xwUpdateIfExists, xwRemove };
using enum TXMPWritePolicy;

inline constexpr std::string_view XMLLangAttrName = "xml:lang";
inline constexpr std::string_view DefaultLangIdent = "x-default";
// The namespace of the prefix "xml", bound in every XML document.
inline constexpr std::string_view XMLNamespaceURI = "http://www.w3.org/XML/1998/namespace";
// Where a packet in a JPEG file names the GUID of its extension (extended XMP). A packet generated
// for a JPEG file has it only with an extension, and with that extension's GUID.
inline constexpr std::string_view XMPNoteNamespaceURI = "http://ns.adobe.com/xmp/note/";
inline constexpr std::string_view HasExtendedXMPName = "HasExtendedXMP";
inline constexpr std::array<std::string_view, 2> XMPBoolStrs = {"False", "True"};
// Indexed by whether a time-zone offset is zero or positive.
inline constexpr std::array<std::string_view, 2> PlusNegSyms = {"-", "+"};

// ---------------------------------------------------------------------------------------------
// Known namespaces

class TKnownXMPNamespaces {
public:
    static const std::string& GetURI(TXMPKnownNamespace Namespace);
    static const std::string& GetPreferredPrefix(TXMPKnownNamespace Namespace);
    // Ignores letter case; false and xsUnknown for a URI outside the table.
    static bool Find(std::string_view URI, TXMPNamespace& Namespace);
};

// The namespace of a schema or property: a known member, or a custom prefix and URI. A known
// namespace may still carry a prefix of its own.
class TXMPNamespaceInfo {
public:
    using TChangeEvent = std::function<void(TXMPNamespaceInfo& Sender)>;

    explicit TXMPNamespaceInfo(TXMPNamespace AKind = xsUnknown, std::string APreferredPrefix = {},
                               std::string AURI = {});
    TXMPNamespaceInfo(std::string APreferredPrefix, std::string AURI);
    // Copies kind, prefix and URI; the change handler stays with the source.
    TXMPNamespaceInfo(const TXMPNamespaceInfo& ASource);
    TXMPNamespaceInfo& operator=(const TXMPNamespaceInfo&) = delete;

    TXMPNamespace Kind() const { return FKind; }
    std::string Prefix() const;
    void SetPrefix(std::string_view Value);
    std::string URI() const;
    const std::string& CustomPrefix() const { return FCustomPrefix; }
    const std::string& CustomURI() const { return FCustomURI; }

    // The Assign family notifies when something changed; DoAssign never does.
    void Assign(const TXMPNamespaceInfo& Source);
    void Assign(TXMPNamespace AKind);
    void Assign(std::string_view APrefix, std::string_view AURI);
    void DoAssign(const TXMPNamespaceInfo& Source);
    // Whether anything changed.
    bool DoAssign(std::string_view APrefix, std::string_view AURI);

    void Changed();
    const TChangeEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TChangeEvent Value) { FOnChange = std::move(Value); }

private:
    std::string FCustomPrefix;
    std::string FCustomURI;
    TXMPNamespace FKind;
    TChangeEvent FOnChange;
};

// ---------------------------------------------------------------------------------------------
// Property collections

class TXMPProperty;
class TXMPSchema;
class TXMPPacket;

class IXMPPropertyEnumerator {
public:
    virtual ~IXMPPropertyEnumerator() = default;
    virtual TXMPProperty& GetCurrent() = 0;
    virtual bool MoveNext() = 0;
};
using IXMPPropertyEnumeratorPtr = std::shared_ptr<IXMPPropertyEnumerator>;

// Drives range-for with an enumerator of MoveNext and GetCurrent.
template <class TEnumerator>
class TForInIterator {
public:
    explicit TForInIterator(TEnumerator Enumerator) : FEnumerator(std::move(Enumerator)), FValid(FEnumerator.MoveNext()) {}
    decltype(auto) operator*() { return FEnumerator.GetCurrent(); }
    TForInIterator& operator++()
    {
        FValid = FEnumerator.MoveNext();
        return *this;
    }
    bool operator!=(std::default_sentinel_t) const { return FValid; }

private:
    TEnumerator FEnumerator;
    bool FValid;
};

class TXMPPropertyEnumerator;

// A schema's properties or a property's sub-properties.
class IXMPPropertyCollection {
public:
    virtual ~IXMPPropertyCollection() = default;
    virtual TXMPNamespaceInfo& GetNamespaceInfo() = 0;
    virtual TXMPProperty& GetProperty(int Index) = 0;
    virtual int GetPropertyCount() = 0;
    virtual IXMPPropertyEnumeratorPtr GetEnumerator() = 0;

    TForInIterator<TXMPPropertyEnumerator> begin();
    std::default_sentinel_t end() { return {}; }
};

class TXMPPropertyEnumerator : public virtual IXMPPropertyEnumerator {
public:
    explicit TXMPPropertyEnumerator(IXMPPropertyCollection& Collection) : FCollection(&Collection) {}
    TXMPProperty& GetCurrent() override { return FCollection->GetProperty(FIndex); }
    bool MoveNext() override { return ++FIndex < FCollection->GetPropertyCount(); }

private:
    IXMPPropertyCollection* FCollection;
    int FIndex = -1;
};

inline TForInIterator<TXMPPropertyEnumerator> IXMPPropertyCollection::begin()
{
    return TForInIterator<TXMPPropertyEnumerator>(TXMPPropertyEnumerator(*this));
}

// ---------------------------------------------------------------------------------------------
// Properties

// What the packet parser read from one element or attribute of a document; the model builds a
// property from it (TXMPSchema::LoadProperty). The model walks the tree recursively, so the parser
// bounds its depth (MaxXMPPropertyDepth).
inline constexpr int MaxXMPPropertyDepth = 100;

struct TXMPSourceNode {
    TXMPPropertyKind Kind = xpSimple;
    std::string Prefix;
    std::string NamespaceURI;
    std::string LocalName;
    std::string Lang;   // the xml:lang attribute; names an item of a language alternative
    std::string Value;  // the text of a simple property
    std::vector<TXMPSourceNode> SubNodes;
};

class TXMPProperty : public TNoRefCountInterfacedObject, public virtual IXMPPropertyCollection {
public:
    // A simple, unnamed, empty property sharing its parent's namespace (the schema's for a
    // top-level property).
    TXMPProperty(TXMPSchema& ASchema, TXMPProperty* AParentProperty);
    TXMPProperty(const TXMPProperty&) = delete;
    TXMPProperty& operator=(const TXMPProperty&) = delete;

    static bool HasNamedSubProperties(TXMPPropertyKind Kind) { return Kind == xpStructure || Kind == xpAltArray; }
    static bool SupportsSubProperties(TXMPPropertyKind Kind) { return Kind != xpSimple; }
    bool HasNamedSubProperties() const { return HasNamedSubProperties(FKind); }
    bool SupportsSubProperties() const { return SupportsSubProperties(FKind); }

    TXMPPropertyKind Kind() const { return FKind; }
    void SetKind(TXMPPropertyKind Value);
    // The local name; the language of an item of a language alternative; empty for an item of a
    // bag or sequence.
    const std::string& Name() const { return FName; }
    void SetName(std::string_view Value);
    TXMPNamespaceInfo& NamespaceInfo() { return FNamespaceInfo; }
    // Whether the namespace is the parent's; only then is no namespace declared for the property.
    bool ParentNamespace() const { return FParentNamespace; }
    void SetParentNamespace(bool Value);
    TXMPProperty* ParentProperty() const { return FParentProperty; }
    TXMPSchema& Schema() const { return *FSchema; }

    int SubPropertyCount() const { return static_cast<int>(FSubProperties.size()); }
    void SetSubPropertyCount(int NewCount);
    TXMPProperty& GetSubProperty(int Index);
    // Adds the sub-property when there is none of that name.
    TXMPProperty& GetSubPropertyByName(std::string_view AName);
    // Searches from the last sub-property; Prop is null when there is none.
    bool FindSubProperty(std::string_view AName, TXMPProperty*& Prop);
    TXMPProperty& AddSubProperty(std::string_view AName);
    bool RemoveSubProperty(std::string_view AName);

    // A language alternative reads and writes its x-default item, adding it when missing; a bag
    // or sequence reads its items joined by "," and is written from a text split at "," and ";".
    std::string ReadValue(std::string_view Default = {});
    int32_t ReadValue(int32_t Default);
    template <std::same_as<bool> B>
    bool ReadValue(B Default) { return ReadBoolValue(Default); }
    void WriteValue(std::string_view NewValue);
    void WriteValue(int32_t NewValue);
    template <std::same_as<bool> B>
    void WriteValue(B NewValue) { WriteValue(XMPBoolStrs[NewValue]); }
    // Writes NewValue into an item of an array, which becomes a simple value whatever it was.
    static void WriteItem(TXMPProperty& Item, std::string_view NewValue);

    // Under the packet's write policy: an empty value or xwRemove removes the sub-property.
    void UpdateSubProperty(std::string_view SubPropName, TXMPPropertyKind SubPropKind, std::string_view NewValue);
    void UpdateSubProperty(std::string_view SubPropName, std::string_view NewValue);
    void UpdateSubProperty(std::string_view SubPropName, int32_t NewValue);
    template <std::same_as<bool> B>
    void UpdateSubProperty(std::string_view SubPropName, B NewValue) { UpdateSubProperty(SubPropName, XMPBoolStrs[NewValue]); }

    TXMPNamespaceInfo& GetNamespaceInfo() override { return FNamespaceInfo; }
    TXMPProperty& GetProperty(int Index) override { return GetSubProperty(Index); }
    int GetPropertyCount() override { return SubPropertyCount(); }
    IXMPPropertyEnumeratorPtr GetEnumerator() override;

private:
    friend class TXMPSchema;
    TXMPProperty(TXMPSchema& ASchema, TXMPProperty* AParentProperty, const TXMPSourceNode& ASourceNode);

    bool ReadBoolValue(bool Default);
    void Changed();
    void NamespaceInfoChanged();
    TXMPProperty& AppendSubProperty();

    TXMPPropertyKind FKind = xpSimple;
    std::string FName;
    TXMPNamespaceInfo FNamespaceInfo;
    bool FParentNamespace = true;
    TXMPProperty* FParentProperty;
    TXMPSchema* FSchema;
    std::vector<std::unique_ptr<TXMPProperty>> FSubProperties;
    std::string FValue;
};

// ---------------------------------------------------------------------------------------------
// Schemas

// All properties of one namespace URI in a packet.
class TXMPSchema : public TNoRefCountInterfacedObject, public virtual IXMPPropertyCollection {
public:
    // A URI of the known table gives that member; any other an unknown namespace without prefix.
    TXMPSchema(TXMPPacket& AOwner, std::string_view AURI);
    TXMPSchema(const TXMPSchema&) = delete;
    TXMPSchema& operator=(const TXMPSchema&) = delete;

    TXMPPacket& Owner() const { return *FOwner; }
    TXMPNamespace Kind() const { return FNamespaceInfo.Kind(); }
    std::string PreferredPrefix() const { return FNamespaceInfo.Prefix(); }
    std::string URI() const { return FNamespaceInfo.URI(); }
    TXMPNamespaceInfo& NamespaceInfo() { return FNamespaceInfo; }

    int PropertyCount() const { return static_cast<int>(FProperties.size()); }
    TXMPProperty& Properties(int Index);
    // EInvalidXMPOperation while the schema has no prefix.
    TXMPProperty& AddProperty(std::string_view AName);
    // Searches from the first property; AProperty is null when there is none.
    bool FindProperty(std::string_view AName, TXMPProperty*& AProperty);
    TXMPProperty& FindOrAddProperty(std::string_view AName);
    bool RemoveProperty(std::string_view AName);
    // Removes every property of one of the names; whether any was removed.
    bool RemoveProperties(const TStrings& ANames);
    // Appends a property read from a document, without notification. The first one loaded gives
    // the schema the prefix the document uses.
    TXMPProperty& LoadProperty(const TXMPSourceNode& ASourceNode);

    // Tells the packet that the schema's content changed.
    void Changed();

    TXMPNamespaceInfo& GetNamespaceInfo() override { return FNamespaceInfo; }
    TXMPProperty& GetProperty(int Index) override { return Properties(Index); }
    int GetPropertyCount() override { return PropertyCount(); }
    IXMPPropertyEnumeratorPtr GetEnumerator() override;

private:
    void NamespaceInfoChanged();

    bool FLoadingProperty = false;
    TXMPNamespaceInfo FNamespaceInfo;
    TXMPPacket* FOwner;
    std::vector<std::unique_ptr<TXMPProperty>> FProperties;
};

// ---------------------------------------------------------------------------------------------
// Packets

class TXMPPacket : public TNoRefCountInterfacedObject, public virtual IStreamPersistEx, public IJPEGXMPSource {
public:
    using TChangeEvent = std::function<void(TXMPPacket& Sender)>;
    using TLoadErrorEvent = std::function<void(TXMPPacket& Sender, TStream& Source)>;

    // Where a packet is kept in a TIFF file and among Photoshop image resources.
    static constexpr uint16_t XMPTiffTagID = 700;
    static constexpr uint16_t XMPResourceTypeID = 0x0424;

    // Enumerates the schemas in packet order.
    class TEnumerator {
    public:
        explicit TEnumerator(TXMPPacket& Packet) : FPacket(&Packet) {}
        TXMPSchema& GetCurrent() { return FPacket->Schemas(FIndex); }
        bool MoveNext() { return ++FIndex < FPacket->SchemaCount(); }

    private:
        TXMPPacket* FPacket;
        int FIndex = -1;
    };

    TXMPPacket() = default;
    TXMPPacket(const TXMPPacket&) = delete;
    TXMPPacket& operator=(const TXMPPacket&) = delete;

    // Does not parse lazy data.
    const std::string& AboutAttributeValue() const { return FAboutAttributeValue; }
    void SetAboutAttributeValue(std::string_view Value);
    const IMetadataBlockPtr& DataToLazyLoad() const { return FDataToLazyLoad; }
    // Clears the packet and keeps the block, to be parsed when the schemas are first needed; with
    // the extended XMP segments of a JPEG file, whose pieces of the extension the packet names
    // are read with it.
    void SetDataToLazyLoad(IMetadataBlockPtr Value, std::vector<IMetadataBlockPtr> ExtendedXMP = {});
    // How the update operations treat missing and empty properties; changing it notifies nothing.
    TXMPWritePolicy UpdatePolicy() const { return FUpdatePolicy; }
    void SetUpdatePolicy(TXMPWritePolicy Value) { FUpdatePolicy = Value; }

    // Schemas are kept in ascending URI order, letter case ignored; every access below first
    // parses lazy data.
    int SchemaCount();
    TXMPSchema& Schemas(int Index);
    TXMPSchema& Schemas(TXMPKnownNamespace Kind) { return FindOrAddSchema(Kind); }
    TXMPSchema& Schemas(std::string_view URI) { return FindOrAddSchema(URI); }
    // Schema is left untouched when there is none.
    bool FindSchema(std::string_view URI, TXMPSchema*& Schema);
    bool FindSchema(TXMPKnownNamespace Kind, TXMPSchema*& Schema);
    // Adding a schema notifies nothing.
    TXMPSchema& FindOrAddSchema(std::string_view URI);
    TXMPSchema& FindOrAddSchema(TXMPKnownNamespace Kind);
    TEnumerator GetEnumerator() { return TEnumerator(*this); }
    TForInIterator<TEnumerator> begin() { return TForInIterator<TEnumerator>(GetEnumerator()); }
    std::default_sentinel_t end() { return {}; }
    // The schemas in the order the packet text had them, those added since behind them: the order
    // a regenerated packet keeps. Readers take the last of two properties that mean the same (a
    // namespace written with and without its final slash), so a new order would change values.
    const std::vector<TXMPSchema*>& SchemasInTextOrder();

    // Drops lazy data, the about value, all schemas and the cached text; notifies only when there
    // were schemas or an about value.
    void Clear() { Clear(false); }
    // Empties the cached packet text when asked to, then fires OnChange. A change of the model
    // also lets go of lazy data that did not parse: the model is what is written from then on.
    virtual void Changed(bool AResetRawXMLCache);
    void ResetRawXMLCache() { FRawXMLCache.clear(); }

    // The update and remove operations mirror values into the packet. Lazy data that does not
    // parse is left alone by them, without an error: it is written back as it was read.
    void RemoveProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName);
    void RemoveProperties(TXMPKnownNamespace SchemaKind, const TStrings& PropNames);
    // Under the write policy; the value loses trailing white space and control characters. A
    // simple TIFF property also updates or removes an existing all-lower-case twin.
    void UpdateProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, TXMPPropertyKind PropKind,
                        std::string_view NewValue);
    void UpdateProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, std::string_view NewValue);
    void UpdateProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, int32_t NewValue);
    // An array of values is stored item by item, untrimmed; one text is split as WriteValue does.
    void UpdateBagProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, const TStrings& NewValues);
    void UpdateBagProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, std::string_view NewValueList);
    void UpdateSeqProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, const TStrings& NewValues);
    void UpdateSeqProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, std::string_view NewValueList);
    // A missing date removes the property.
    void UpdateDateTimeProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName,
                                TDateTimeTagValue NewValue, bool ApplyLocalBias);

    // Loading. The bytes from the stream's position to its end are one packet, with or without
    // the identifier of an XMP APP1 segment before it. A failed load leaves the packet as it was;
    // LoadFromStream then reports through LoadError.
    void LoadFromStream(TStream& Stream) override;
    bool TryLoadFromStream(TStream& Stream);
    // Calls OnLoadError when set, otherwise raises EInvalidXMPPacket.
    virtual void LoadError(TStream& Source);
    // A file holding the bare packet.
    void LoadFromFile(const std::string& FileName);
    // The first XMP packet of a JPEG, Photoshop or TIFF file; false for any other format. A file
    // without a packet leaves the packet empty.
    bool LoadFromGraphic(TStream& Stream);
    bool LoadFromGraphic(IStreamPersist& Graphic);
    bool LoadFromGraphic(const std::string& FileName);
    bool LoadFromJPEG(const std::string& JPEGFileName) { return LoadFromGraphic(JPEGFileName); }
    // Parses the block held for lazy loading, once. A block that does not parse stays held, to be
    // written back unchanged, and every operation that needs the schemas reports it through
    // LoadError until the packet is cleared or changed.
    void NeedLazyLoadedData();

    // The packet text as UTF-8: the text read or written last, regenerated after a change.
    std::string GetRawXML();
    // Empty text clears the packet; any other is parsed.
    void SetRawXML(std::string_view XML);
    // The text read (with one padding space when it ends in none), lazy data as it was found, or
    // a packet generated from the model.
    void SaveToStream(TStream& Stream) override;
    void SaveToFile(const std::string& FileName);
    // For a JPEG file. A packet written as it was read keeps the file's extension segments, as long
    // as it fits its segment. A packet generated from the model moves its largest properties into
    // a new extension when it does not fit, named by the MD5 digest of the extension's text.
    std::vector<std::string> SaveToJPEGSegments(TStream& Packet, bool& KeepExtension) override;
    // No lazy data and no schemas.
    bool GetEmpty() override { return !FDataToLazyLoad && FSchemas.empty(); }

    // None clears the packet; a packet with lazy data shares its block; otherwise its text is
    // parsed into this one.
    void Assign(TXMPPacket* Source);
    // The lines' text as the packet text.
    void Assign(const TStrings& Source);
    void AssignTo(TStrings& Dest);

    // Replaces the XMP packet of a JPEG, Photoshop or TIFF file (removes it when the packet is
    // empty); EUnsupportedGraphicFormat for any other format.
    void SaveToGraphic(const std::string& FileName);
    void SaveToGraphic(IStreamPersist& Graphic);
    void GetGraphicSaveMethod(TStream& Stream, TGraphicSaveMethod& Method);
    void DoSaveToJPEG(TStream& InStream, TStream& OutStream);
    void DoSaveToPSD(TStream& InStream, TStream& OutStream);
    void DoSaveToTIFF(TStream& InStream, TStream& OutStream);
    TSimpleTiffRewriteCallbackImpl& TiffRewriteCallback() { return FTiffRewriteCallback; }

    const TChangeEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TChangeEvent Value) { FOnChange = std::move(Value); }
    const TLoadErrorEvent& OnLoadError() const { return FOnLoadError; }
    void SetOnLoadError(TLoadErrorEvent Value) { FOnLoadError = std::move(Value); }

private:
    struct TSchemaEntry {
        std::string URI;  // the key the schema was added under
        std::unique_ptr<TXMPSchema> Schema;
    };

    // StillUpdating: no notification, for a parse that fills the packet at once.
    void Clear(bool StillUpdating);
    bool TryLoadFromStream(TStream& Stream, const std::vector<IMetadataBlockPtr>& ExtendedXMP);
    // Parses pending lazy data; false while the packet holds lazy data that did not parse.
    bool ParseLazyData();
    std::vector<TSchemaEntry>::iterator LowerBound(std::string_view URI);
    void DoUpdateProperty(TXMPWritePolicy Policy, TXMPKnownNamespace SchemaKind, std::string_view PropName,
                          TXMPPropertyKind PropKind, std::string_view NewValue);
    void DoUpdateArrayProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName,
                               TXMPPropertyKind ArrayPropKind, const TStrings& NewValues);
    // The property to update under Policy, found or added; null when the policy leaves it alone.
    TXMPProperty* FindPropertyToUpdate(TXMPWritePolicy Policy, TXMPKnownNamespace SchemaKind, std::string_view PropName);

    std::string FAboutAttributeValue;
    IMetadataBlockPtr FDataToLazyLoad;
    bool FLazyDataUnparsable = false;  // the block held did not parse
    std::vector<IMetadataBlockPtr> FExtendedXMPBlocks;
    // Lazy data, or the text read and not changed since: what the file holds is written back.
    bool FAsRead = false;
    std::string FRawXMLCache;
    std::vector<TSchemaEntry> FSchemas;
    std::vector<TXMPSchema*> FSchemasInTextOrder;
    TSimpleTiffRewriteCallbackImpl FTiffRewriteCallback{*this, XMPTiffTagID};
    TXMPWritePolicy FUpdatePolicy = xwAlwaysUpdate;
    TChangeEvent FOnChange;
    TLoadErrorEvent FOnLoadError;
};

// The packet of an EXIF data object.
class TContainedXMPPacket : public TXMPPacket {
public:
    using TXMPPacket::TXMPPacket;
};

// Text as XML character data: the five markup characters as entity references, a carriage return
// as a character reference (a parser would turn it into a line feed), characters that XML does not
// allow left out, and bytes that are not UTF-8 taken as Windows-1252 characters.
std::string EscapeXML(std::string_view Source);

// "yyyy-mm-ddThh:nn:ss.zzz", followed by the local offset from UTC at that time ("+01:00") when
// ApplyLocalBias is set.
std::string DateTimeToXMPString(TDateTime Value, bool ApplyLocalBias);

}  // namespace Tessel::Exif
