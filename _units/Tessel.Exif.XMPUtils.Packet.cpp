// The XMP packet: schemas, update operations, change notification, lazy data and cached text.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Tessel.Exif.XMPUtils.h"

namespace Tessel::Exif {

// ---------------------------------------------------------------------------------------------
// Schemas

std::vector<TXMPPacket::TSchemaEntry>::iterator TXMPPacket::LowerBound(std::string_view URI)
{
    // Binary search by CompareText. FSchemas must stay sorted that way, and FindOrAddSchema keeps
    // it sorted by inserting at this bound. The result is only the first entry not ordered before
    // URI, so callers still test for a match with SameText.
    return std::ranges::lower_bound(FSchemas, URI, [](std::string_view A, std::string_view B) {
        return CompareText(A, B) < 0;
    }, [](const TSchemaEntry& Entry) -> std::string_view { return Entry.URI; });
}

int TXMPPacket::SchemaCount()
{
    // Reading the count parses pending lazy data first. A block that cannot be parsed goes to
    // LoadError, which throws EInvalidXMPPacket when FOnLoadError is not set.
    NeedLazyLoadedData();
    return static_cast<int>(FSchemas.size());
}

TXMPSchema& TXMPPacket::Schemas(int Index)
{
    NeedLazyLoadedData();
    // With three schemas, Index -1 or 3 goes to ListIndexError instead of reading past the vector.
    if (Index < 0 || Index >= static_cast<int>(FSchemas.size())) ListIndexError(Index);
    return *FSchemas[static_cast<size_t>(Index)].Schema;
}

bool TXMPPacket::FindSchema(std::string_view URI, TXMPSchema*& Schema)
{
    NeedLazyLoadedData();
    const auto It = LowerBound(URI);
    // A miss is either the end of the vector or an entry with another URI at the insertion point.
    if (It == FSchemas.end() || !SameText(It->URI, URI)) return false;
    Schema = It->Schema.get();
    return true;
}

bool TXMPPacket::FindSchema(TXMPKnownNamespace Kind, TXMPSchema*& Schema)
{
    return FindSchema(TKnownXMPNamespaces::GetURI(Kind), Schema);
}

TXMPSchema& TXMPPacket::FindOrAddSchema(std::string_view URI)
{
    NeedLazyLoadedData();
    auto It = LowerBound(URI);
    // The new entry goes in at the lower bound, which keeps FSchemas sorted. The unique_ptr keeps
    // the schema's address fixed when the vector moves its entries, and FSchemasInTextOrder relies
    // on that.
    if (It == FSchemas.end() || !SameText(It->URI, URI)) {
        It = FSchemas.insert(It, TSchemaEntry{std::string(URI), std::make_unique<TXMPSchema>(*this, URI)});
        // Text order is the order of creation, so the writer emits schemas as they were read or
        // added, not sorted by URI.
        FSchemasInTextOrder.push_back(It->Schema.get());
    }
    return *It->Schema;
}

TXMPSchema& TXMPPacket::FindOrAddSchema(TXMPKnownNamespace Kind)
{
    return FindOrAddSchema(TKnownXMPNamespaces::GetURI(Kind));
}

const std::vector<TXMPSchema*>& TXMPPacket::SchemasInTextOrder()
{
    NeedLazyLoadedData();
    return FSchemasInTextOrder;
}

void TXMPPacket::SetAboutAttributeValue(std::string_view Value)
{
    NeedLazyLoadedData();
    // An unchanged value fires no change event and leaves the cached text as it is.
    if (Value == FAboutAttributeValue) return;
    FAboutAttributeValue = Value;
    Changed(true);
}

// ---------------------------------------------------------------------------------------------
// Clearing and notification

void TXMPPacket::Clear(bool StillUpdating)
{
    FDataToLazyLoad.reset();
    FLazyDataUnparsable = false;
    FExtendedXMPBlocks.clear();
    FAsRead = false;
    // Even without schemas the text may stem from earlier content; writing it now would bring
    // that content back.
    ResetRawXMLCache();
    // Nothing to clear means no event, although the cached text and the lazy blocks above are
    // already gone.
    if (FSchemas.empty() && FAboutAttributeValue.empty()) return;
    FAboutAttributeValue.clear();
    FSchemasInTextOrder.clear();
    FSchemas.clear();
    // TryLoadFromStream passes true, fills the model and then sends its own Changed(false), so
    // listeners hear of a load only once.
    if (!StillUpdating) Changed(true);
}

void TXMPPacket::Changed(bool AResetRawXMLCache)
{
    // Only edits pass true. A load passes false and keeps the text just read as the text to write.
    if (AResetRawXMLCache) {
        ResetRawXMLCache();
        FAsRead = false;
        // After an edit the model must be written. Without this, SaveToStream would still write
        // the unparsable block, which it prefers over the model when no text is cached.
        if (FLazyDataUnparsable) {
            FDataToLazyLoad.reset();
            FLazyDataUnparsable = false;
        }
    }
    if (FOnChange) FOnChange(*this);
}

// ---------------------------------------------------------------------------------------------
// Updates

void TXMPPacket::RemoveProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName)
{
    TXMPSchema* Schema;
    // When the lazy data does not parse, nothing is removed and no load error is raised.
    // FindSchema would raise one, but the && never reaches it.
    if (ParseLazyData() && FindSchema(SchemaKind, Schema)) Schema->RemoveProperty(PropName);
}

void TXMPPacket::RemoveProperties(TXMPKnownNamespace SchemaKind, const TStrings& PropNames)
{
    TXMPSchema* Schema;
    if (ParseLazyData() && FindSchema(SchemaKind, Schema)) Schema->RemoveProperties(PropNames);
}

TXMPProperty* TXMPPacket::FindPropertyToUpdate(TXMPWritePolicy Policy, TXMPKnownNamespace SchemaKind,
                                               std::string_view PropName)
{
    TXMPSchema* Schema;
    // xwUpdateIfExists never creates a schema or a property. The other policies that reach here
    // create both.
    if (Policy == xwUpdateIfExists) {
        if (!FindSchema(SchemaKind, Schema)) return nullptr;
    } else
        Schema = &FindOrAddSchema(SchemaKind);
    TXMPProperty* Prop;
    if (Schema->FindProperty(PropName, Prop)) return Prop;
    return Policy == xwUpdateIfExists ? nullptr : &Schema->AddProperty(PropName);
}

void TXMPPacket::DoUpdateProperty(TXMPWritePolicy Policy, TXMPKnownNamespace SchemaKind, std::string_view PropName,
                                  TXMPPropertyKind PropKind, std::string_view NewValue)
{
    // An empty value removes the property, so an empty string can never be stored.
    if (Policy == xwRemove || NewValue.empty()) {
        RemoveProperty(SchemaKind, PropName);
        return;
    }
    if (!ParseLazyData()) return;
    TXMPProperty* Prop = FindPropertyToUpdate(Policy, SchemaKind, PropName);
    if (!Prop) return;
    Prop->SetKind(PropKind);
    // The value is written with its trailing whitespace trimmed.
    Prop->WriteValue(TrimRight(NewValue));
}

void TXMPPacket::UpdateProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, TXMPPropertyKind PropKind,
                                std::string_view NewValue)
{
    DoUpdateProperty(FUpdatePolicy, SchemaKind, PropName, PropKind, NewValue);
    // Some writers store TIFF properties under all-lower-case names: such a twin follows the
    // update but is never created.
    if (SchemaKind == xsTIFF && PropKind == xpSimple && !PropName.empty() && !(PropName[0] >= 'a' && PropName[0] <= 'z'))
        DoUpdateProperty(FUpdatePolicy == xwAlwaysUpdate ? xwUpdateIfExists : FUpdatePolicy, SchemaKind,
                         LowerCase(PropName), PropKind, NewValue);
}

void TXMPPacket::UpdateProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, std::string_view NewValue)
{
    UpdateProperty(SchemaKind, PropName, xpSimple, NewValue);
}

void TXMPPacket::UpdateProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, int32_t NewValue)
{
    UpdateProperty(SchemaKind, PropName, xpSimple, IntToStr(NewValue));
}

void TXMPPacket::DoUpdateArrayProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName,
                                       TXMPPropertyKind ArrayPropKind, const TStrings& NewValues)
{
    // An empty list removes the property, just as an empty value does above.
    if (FUpdatePolicy == xwRemove || NewValues.empty()) {
        RemoveProperty(SchemaKind, PropName);
        return;
    }
    if (!ParseLazyData()) return;
    TXMPProperty* Prop = FindPropertyToUpdate(FUpdatePolicy, SchemaKind, PropName);
    if (!Prop) return;
    // A structure is removed and added afresh, so that none of its named fields remain among the
    // new array items.
    if (Prop->HasNamedSubProperties()) {
        TXMPSchema& Schema = Prop->Schema();
        Schema.RemoveProperty(PropName);
        Prop = &Schema.AddProperty(PropName);
    }
    Prop->SetKind(ArrayPropKind);
    // The item count is set first, then each item is written by index; three values give items 0
    // to 2.
    Prop->SetSubPropertyCount(static_cast<int>(NewValues.size()));
    for (size_t I = 0; I < NewValues.size(); ++I) TXMPProperty::WriteItem(Prop->GetSubProperty(static_cast<int>(I)), NewValues[I]);
}

void TXMPPacket::UpdateBagProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, const TStrings& NewValues)
{
    DoUpdateArrayProperty(SchemaKind, PropName, xpBagArray, NewValues);
}

void TXMPPacket::UpdateBagProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, std::string_view NewValueList)
{
    // This goes through UpdateProperty with an array kind: an empty list removes the property, and
    // no TIFF twin is made because the kind is not xpSimple.
    UpdateProperty(SchemaKind, PropName, xpBagArray, NewValueList);
}

void TXMPPacket::UpdateSeqProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, const TStrings& NewValues)
{
    DoUpdateArrayProperty(SchemaKind, PropName, xpSeqArray, NewValues);
}

void TXMPPacket::UpdateSeqProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName, std::string_view NewValueList)
{
    UpdateProperty(SchemaKind, PropName, xpSeqArray, NewValueList);
}

void TXMPPacket::UpdateDateTimeProperty(TXMPKnownNamespace SchemaKind, std::string_view PropName,
                                        TDateTimeTagValue NewValue, bool ApplyLocalBias)
{
    // A missing or invalid date removes the property instead of writing a placeholder.
    if (NewValue.MissingOrInvalid())
        RemoveProperty(SchemaKind, PropName);
    else
        UpdateProperty(SchemaKind, PropName, xpSimple, DateTimeToXMPString(NewValue, ApplyLocalBias));
}

std::string DateTimeToXMPString(TDateTime Value, bool ApplyLocalBias)
{
    std::string Result = FormatDateTime("yyyy'-'mm'-'dd'T'hh':'nn':'ss'.'zzz", Value);
    if (!ApplyLocalBias) return Result;
    // A Bias of -330 minutes gives the non-negative-false sign from PlusNegSyms, then 330 / 60 =
    // 05 and 330 % 60 = 30.
    const int Bias = LocalUTCOffsetMinutes(Value);
    return Format("%s%s%.2d:%.2d", Result, PlusNegSyms[Bias >= 0], std::abs(Bias) / 60, std::abs(Bias) % 60);
}

// ---------------------------------------------------------------------------------------------
// Lazy data

void TXMPPacket::SetDataToLazyLoad(IMetadataBlockPtr Value, std::vector<IMetadataBlockPtr> ExtendedXMP)
{
    // Handing over the same blocks again keeps the parsed model. Any other pair goes through
    // Clear, which raises a change event if there was content.
    if (Value == FDataToLazyLoad && ExtendedXMP == FExtendedXMPBlocks) return;
    Clear();
    FDataToLazyLoad = std::move(Value);
    FExtendedXMPBlocks = std::move(ExtendedXMP);
    // A packet that holds a block counts as read and unchanged, so it is written as it was found.
    FAsRead = FDataToLazyLoad != nullptr;
}

bool TXMPPacket::ParseLazyData()
{
    // Without pending data the model is already current.
    if (!FDataToLazyLoad) return true;
    // A failed parse is remembered and not tried again until an edit or a new block drops the
    // data.
    if (FLazyDataUnparsable) return false;
    // A successful parse lets go of the block; it stays alive until the parse is done.
    const IMetadataBlockPtr Block = FDataToLazyLoad;
    TCustomMemoryStream& Data = Block->GetData();
    // Rewound because an earlier parse or save may have moved the position.
    Data.SetPosition(0);
    if (TryLoadFromStream(Data, FExtendedXMPBlocks)) return true;
    // Kept to be written back as found: a packet we cannot read is still the file's.
    FLazyDataUnparsable = true;
    return false;
}

void TXMPPacket::NeedLazyLoadedData()
{
    // On failure FDataToLazyLoad is still set, since an unparsable block is kept. Every accessor
    // that calls this may therefore raise a load error or throw.
    if (!ParseLazyData()) LoadError(FDataToLazyLoad->GetData());
}

}  // namespace Tessel::Exif
