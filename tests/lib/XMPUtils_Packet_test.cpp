/*
 * Unit tests for the XMP packet: its schema list, the property updates and their write policies,
 * date-time text, change notification, lazily held raw data and the cached XML text. A packet
 * keeps its schemas sorted by URI with case ignored. UpdateProperty and its bag, sequence and
 * date-time variants consult the packet's write policy to create, convert, replace or remove
 * properties. Each real edit calls the virtual Changed with true, and each such call is matched by
 * one OnChange callback. Data given to SetDataToLazyLoad stays unparsed until a schema is needed;
 * if it cannot be parsed, readers throw unless an OnLoadError handler is set, updates skip it, and
 * saving writes it back unchanged.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "Tessel.Exif.XMPUtils.h"
#include "lib/TimeZoneTest.h"

using namespace Tessel::Exif;

namespace {

// Records every change notification with whether it empties the cached text.
class TRecordingPacket : public TXMPPacket {
public:
    // Logs the flag before forwarding, so the base behaviour still runs; tests clear Calls after
    // setup so that only the edit under test is counted.
    void Changed(bool AResetRawXMLCache) override
    {
        Calls.push_back(AResetRawXMLCache);
        TXMPPacket::Changed(AResetRawXMLCache);
    }
    // One entry per notification, in call order; tests compare it with a vector of true values of
    // the expected length.
    std::vector<bool> Calls;
};

// Wraps raw bytes in a new metadata block for SetDataToLazyLoad; the bytes go in as given,
// including a leading segment identifier when a test prepends one.
IMetadataBlockPtr Block(std::string_view Bytes)
{
    auto Result = std::make_shared<TMetadataBlock>();
    Result->Data().WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    return Result;
}

// The JPEG XMP segment identifier as text, used to build lazy data that starts with it and to
// check that saving strips it.
std::string XMPHeaderText()
{
    return std::string(reinterpret_cast<const char*>(TJPEGSegment::XMPHeader.data()), TJPEGSegment::XMPHeader.size());
}

// Captures everything SaveToStream writes as a string, so tests can compare the output byte for
// byte.
std::string Saved(TXMPPacket& Packet)
{
    TMemoryStream Stream;
    Packet.SaveToStream(Stream);
    return std::string(reinterpret_cast<const char*>(Stream.Memory()), static_cast<size_t>(Stream.Size()));
}

// The value of a simple property, or nullopt when the schema or property is missing.
std::optional<std::string> Value(TXMPPacket& Packet, TXMPNamespace Kind, std::string_view Name)
{
    TXMPSchema* Schema;
    TXMPProperty* Prop;
    // Both lookups must succeed, so a schema without the property also gives nullopt; test tables
    // use this to express both removal and non-creation.
    if (!Packet.FindSchema(Kind, Schema) || !Schema->FindProperty(Name, Prop)) return std::nullopt;
    return Prop->ReadValue();
}

// Collects the item values in stored order, so bag and sequence contents compare directly.
std::vector<std::string> Items(TXMPProperty& Prop)
{
    std::vector<std::string> Result;
    for (TXMPProperty& Item : Prop) Result.push_back(Item.ReadValue());
    return Result;
}

// Text that fails parsing; it drives the invalid-packet paths, and as lazy data it must come back
// unchanged from Saved.
const char* const NotAPacket = "this is no packet, and no XML either";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Schemas

TEST(XMPPacketSchemas, KeptInURIOrderIgnoringCase)
{
    // Schemas are kept sorted by URI with case ignored, whatever order they are added in.
    TRecordingPacket Packet;
    for (const char* URI : {"urn:b", "http://purl.org/dc/elements/1.1/", "URN:A", "urn:c"})
        Packet.FindOrAddSchema(URI);
    // Looking up by kind adds the Exif schema when it is missing; its URI sorts first.
    TXMPSchema& Exif = Packet.Schemas(xsExif);
    // URN:A already exists, so urn:a finds it at index 2 instead of adding a second schema; the
    // stored URI keeps the case it was first given.
    EXPECT_EQ(&Packet.FindOrAddSchema("urn:a"), &Packet.Schemas(2));  // no twin differing in case

    std::vector<std::string> URIs;
    for (TXMPSchema& Schema : Packet) URIs.push_back(Schema.URI());
    EXPECT_EQ(URIs, (std::vector<std::string>{"http://ns.adobe.com/exif/1.0/", "http://purl.org/dc/elements/1.1/",
                                              "URN:A", "urn:b", "urn:c"}));
    EXPECT_EQ(&Packet.Schemas(0), &Exif);
    // Lookup by URI ignores case as well.
    EXPECT_EQ(&Packet.Schemas("HTTP://NS.ADOBE.COM/EXIF/1.0/"), &Exif);
    EXPECT_EQ(Packet.SchemaCount(), 5);

    TXMPSchema* Found = nullptr;
    EXPECT_TRUE(Packet.FindSchema("URN:B", Found));
    EXPECT_EQ(Found->URI(), "urn:b");
    EXPECT_TRUE(Packet.FindSchema(xsDublinCore, Found));
    EXPECT_EQ(Found->Kind(), xsDublinCore);
    EXPECT_FALSE(Packet.FindSchema("urn:d", Found));
    // A failed FindSchema leaves the out-pointer as it was, so callers must check the result
    // before using the pointer.
    EXPECT_EQ(Found->Kind(), xsDublinCore);  // untouched
    EXPECT_FALSE(Packet.FindSchema(xsTIFF, Found));

    // Five schemas now exist, yet adding them counts as no change.
    EXPECT_TRUE(Packet.Calls.empty());  // adding schemas notifies nothing
    try {
        // Index 5 equals SchemaCount and is out of range; the EListError message includes the bad
        // index.
        Packet.Schemas(5);
        ADD_FAILURE();
    } catch (const EListError& E) {
        EXPECT_STREQ(E.what(), "Listenindex außerhalb des gültigen Bereichs (5)");
    }
}

TEST(XMPPacketSchemas, EnumeratorWalksSchemasByIndex)
{
    TXMPPacket Packet;
    Packet.FindOrAddSchema(xsTIFF);
    Packet.FindOrAddSchema(xsExif);
    std::vector<TXMPNamespace> Kinds;
    // Even though TIFF was added first, Exif comes out first because of URI order; MoveNext
    // returns false at once on an empty packet.
    for (auto E = Packet.GetEnumerator(); E.MoveNext();) Kinds.push_back(E.GetCurrent().Kind());
    EXPECT_EQ(Kinds, (std::vector<TXMPNamespace>{xsExif, xsTIFF}));
    TXMPPacket Empty;
    EXPECT_FALSE(Empty.GetEnumerator().MoveNext());
}

TEST(XMPPacketSchemas, EmptyMeansNoLazyDataAndNoSchemas)
{
    TXMPPacket Packet;
    EXPECT_TRUE(Packet.GetEmpty());
    // The about value alone is not content; only schemas or lazy data count.
    Packet.SetAboutAttributeValue("about");
    EXPECT_TRUE(Packet.GetEmpty());
    // A schema counts as content even with no properties.
    Packet.FindOrAddSchema(xsExif);  // without properties
    EXPECT_FALSE(Packet.GetEmpty());
    // Clear drops the schemas and also resets the about value.
    Packet.Clear();
    EXPECT_TRUE(Packet.GetEmpty());
    EXPECT_EQ(Packet.AboutAttributeValue(), "");
    // Lazy data counts as content before it is parsed, and even when it cannot be parsed.
    Packet.SetDataToLazyLoad(Block(NotAPacket));
    EXPECT_FALSE(Packet.GetEmpty());

    TContainedXMPPacket Contained;
    // GetEmpty is also reachable through the persistence interface of the contained packet.
    IStreamPersistEx& Persist = Contained;
    EXPECT_TRUE(Persist.GetEmpty());
    static_assert(std::is_base_of_v<TXMPPacket, TContainedXMPPacket>);
}

// ---------------------------------------------------------------------------------------------
// Updates

TEST(XMPPacketUpdate, WritePolicyDecidesWhatIsCreatedOrRemoved)
{
    // Start state of a row: no Exif schema, an empty Exif schema, or UserComment already set to
    // old.
    enum Start { NoSchema, NoProperty, Existing };
    struct Case {
        TXMPWritePolicy Policy;
        Start State;
        const char* NewValue;
        bool SchemaAfter;
        std::optional<std::string> ValueAfter;
    };
    // An empty value acts as a removal under every policy and never creates a schema. Trailing
    // spaces, tabs and line breaks are trimmed and leading ones kept; a two-byte UTF-8 letter
    // followed by a space keeps both of its bytes.
    const Case Cases[] = {
        {xwAlwaysUpdate, NoSchema, "Hi", true, "Hi"},
        {xwAlwaysUpdate, NoProperty, "Hi", true, "Hi"},
        {xwAlwaysUpdate, Existing, "Hi", true, "Hi"},
        {xwUpdateIfExists, NoSchema, "Hi", false, std::nullopt},
        {xwUpdateIfExists, NoProperty, "Hi", true, std::nullopt},
        {xwUpdateIfExists, Existing, "Hi", true, "Hi"},
        {xwRemove, NoSchema, "Hi", false, std::nullopt},
        {xwRemove, Existing, "Hi", true, std::nullopt},  // the schema stays, emptied
        {xwAlwaysUpdate, Existing, "", true, std::nullopt},
        {xwUpdateIfExists, Existing, "", true, std::nullopt},
        {xwAlwaysUpdate, NoSchema, "", false, std::nullopt},
        {xwAlwaysUpdate, Existing, "abc  \t\r\n", true, "abc"},
        {xwAlwaysUpdate, Existing, "  abc", true, "  abc"},
        {xwAlwaysUpdate, Existing, "\xC3\xA4 ", true, "\xC3\xA4"},
    };
    for (size_t I = 0; I < std::size(Cases); ++I) {
        const auto& C = Cases[I];
        TXMPPacket Packet;
        if (C.State != NoSchema) Packet.FindOrAddSchema(xsExif);
        if (C.State == Existing) Packet.Schemas(xsExif).AddProperty("UserComment").WriteValue("old");
        Packet.SetUpdatePolicy(C.Policy);
        Packet.UpdateProperty(xsExif, "UserComment", C.NewValue);
        TXMPSchema* Schema;
        EXPECT_EQ(Packet.FindSchema(xsExif, Schema), C.SchemaAfter) << "case " << I;
        EXPECT_EQ(Value(Packet, xsExif, "UserComment"), C.ValueAfter) << "case " << I;
        // SchemaCount confirms that no other schema was created on the way.
        EXPECT_EQ(Packet.SchemaCount(), C.SchemaAfter ? 1 : 0) << "case " << I;
    }
}

TEST(XMPPacketUpdate, LanguageAlternativeIsCreatedWithItsDefaultItem)
{
    TXMPPacket Packet;
    Packet.SetUpdatePolicy(xwUpdateIfExists);
    // Under UpdateIfExists a missing property is not created, and neither is its schema, so the
    // packet stays empty.
    Packet.UpdateProperty(xsExif, "UserComment", xpAltArray, "Hi");
    EXPECT_TRUE(Packet.GetEmpty());

    Packet.SetUpdatePolicy(xwAlwaysUpdate);
    // A new language alternative gets a single x-default item that holds the value.
    Packet.UpdateProperty(xsExif, "UserComment", xpAltArray, "Hi");
    TXMPProperty& Prop = Packet.Schemas(xsExif).Properties(0);
    EXPECT_EQ(Prop.Name(), "UserComment");
    EXPECT_EQ(Prop.Kind(), xpAltArray);
    ASSERT_EQ(Prop.SubPropertyCount(), 1);
    EXPECT_EQ(Prop.GetSubProperty(0).Name(), "x-default");
    EXPECT_EQ(Prop.GetSubProperty(0).ReadValue(), "Hi");

    // An empty value removes an existing language alternative under any policy; the schema stays,
    // with zero properties.
    for (TXMPWritePolicy Policy : {xwAlwaysUpdate, xwUpdateIfExists, xwRemove}) {
        Packet.SetUpdatePolicy(xwAlwaysUpdate);
        Packet.UpdateProperty(xsDublinCore, "description", xpAltArray, "d");
        Packet.SetUpdatePolicy(Policy);
        Packet.UpdateProperty(xsDublinCore, "description", xpAltArray, "");
        EXPECT_EQ(Packet.Schemas(xsDublinCore).PropertyCount(), 0) << int(Policy);
    }
}

TEST(XMPPacketUpdate, ExistingPropertyOfAnotherKindIsConverted)
{
    TXMPPacket Packet;
    // Schemas by kind creates the Dublin Core schema on demand; the property starts out simple.
    TXMPProperty& Prop = Packet.Schemas(xsDublinCore).AddProperty("subject");
    Prop.WriteValue("old");
    // The same object is converted in place. The text is split at semicolons and commas and each
    // piece is trimmed, so a;b,c with a trailing space gives a, b and c.
    Packet.UpdateBagProperty(xsDublinCore, "subject", "a;b,c ");
    EXPECT_EQ(&Packet.Schemas(xsDublinCore).Properties(0), &Prop);
    EXPECT_EQ(Prop.Kind(), xpBagArray);
    EXPECT_EQ(Items(Prop), (std::vector<std::string>{"a", "b", "c"}));
    Packet.UpdateSeqProperty(xsDublinCore, "subject", "x");
    EXPECT_EQ(Prop.Kind(), xpSeqArray);
    EXPECT_EQ(Items(Prop), (std::vector<std::string>{"x"}));
    // The integer overload writes decimal text; turning the property back into a simple one drops
    // its items.
    Packet.UpdateProperty(xsDublinCore, "subject", 42);
    EXPECT_EQ(Prop.Kind(), xpSimple);
    EXPECT_EQ(Prop.SubPropertyCount(), 0);
    EXPECT_EQ(Prop.ReadValue(), "42");
}

TEST(XMPPacketUpdate, TiffPropertyCarriesItsLowerCaseTwin)
{
    struct Case {
        TXMPWritePolicy Policy;
        bool TwinExists;
        const char* NewValue;
        std::optional<std::string> Main, Twin;
    };
    // A simple TIFF update also writes an existing property whose name is the all-lower-case form,
    // but it never creates that twin. Under UpdateIfExists the missing main property is not
    // created, yet the existing twin is still written. Remove and empty values delete both, and
    // trimming applies to both.
    const Case Cases[] = {
        {xwAlwaysUpdate, true, "v", "v", "v"},
        {xwAlwaysUpdate, false, "v", "v", std::nullopt},  // never created
        {xwUpdateIfExists, true, "v", std::nullopt, "v"},
        {xwUpdateIfExists, false, "v", std::nullopt, std::nullopt},
        {xwRemove, true, "v", std::nullopt, std::nullopt},
        {xwAlwaysUpdate, true, "", std::nullopt, std::nullopt},
        {xwAlwaysUpdate, true, "v  ", "v", "v"},
    };
    for (size_t I = 0; I < std::size(Cases); ++I) {
        const auto& C = Cases[I];
        TXMPPacket Packet;
        if (C.TwinExists) Packet.Schemas(xsTIFF).AddProperty("datetime").WriteValue("old");
        Packet.SetUpdatePolicy(C.Policy);
        Packet.UpdateProperty(xsTIFF, "DateTime", xpSimple, C.NewValue);
        EXPECT_EQ(Value(Packet, xsTIFF, "DateTime"), C.Main) << "case " << I;
        EXPECT_EQ(Value(Packet, xsTIFF, "datetime"), C.Twin) << "case " << I;
    }
}

TEST(XMPPacketUpdate, TwinRuleOnlyForSimpleTiffPropertiesNamedWithoutLeadingLowerCase)
{
    // The twin rule applies only in the TIFF schema, only to simple updates, and only when the
    // given name does not start with a lower-case letter. Each update below breaks one of these
    // conditions, except _X.
    TXMPPacket Packet;
    Packet.Schemas(xsTIFF).AddProperty("datetime").WriteValue("old");
    Packet.Schemas(xsTIFF).AddProperty("datetimex").WriteValue("old");
    Packet.Schemas(xsTIFF).AddProperty("_x").WriteValue("old");
    Packet.Schemas(xsExif).AddProperty("datetime").WriteValue("old");
    Packet.UpdateProperty(xsExif, "DateTime", "v");
    Packet.UpdateProperty(xsTIFF, "DateTime", xpSeqArray, "v");
    Packet.UpdateProperty(xsTIFF, "dateTimeX", "v");
    Packet.UpdateProperty(xsTIFF, "_X", "v");
    EXPECT_EQ(Value(Packet, xsExif, "datetime"), "old");
    EXPECT_EQ(Value(Packet, xsTIFF, "datetime"), "old");
    EXPECT_EQ(Value(Packet, xsTIFF, "datetimex"), "old");
    EXPECT_EQ(Value(Packet, xsTIFF, "_x"), "v");  // "_" is no lower-case letter
}

TEST(XMPPacketUpdate, ArrayOfValuesIsStoredItemByItem)
{
    TXMPPacket Packet;
    // Values given as a list are stored one item each, with no splitting at separators and no
    // trimming, unlike the text overload.
    Packet.UpdateBagProperty(xsDublinCore, "subject", TStrings{"a, b", "c;d", " e "});
    TXMPProperty* Prop;
    ASSERT_TRUE(Packet.Schemas(xsDublinCore).FindProperty("subject", Prop));
    EXPECT_EQ(Prop->Kind(), xpBagArray);
    EXPECT_EQ(Items(*Prop), (std::vector<std::string>{"a, b", "c;d", " e "}));  // neither split nor trimmed

    // The same property becomes a sequence, and its items are replaced, not appended to.
    Packet.UpdateSeqProperty(xsDublinCore, "subject", TStrings{"x", "y"});
    EXPECT_EQ(Prop->Kind(), xpSeqArray);
    EXPECT_EQ(Items(*Prop), (std::vector<std::string>{"x", "y"}));

    // An empty list removes the property, just as empty text does.
    Packet.UpdateBagProperty(xsDublinCore, "subject", TStrings{});
    EXPECT_EQ(Packet.Schemas(xsDublinCore).PropertyCount(), 0);
}

TEST(XMPPacketUpdate, ArrayReplacesStructureOrLanguageAlternativeOfTheName)
{
    // When the name is held by a structure or a language alternative, the array update deletes
    // every property of that name and adds a fresh bag after the remaining properties.
    for (TXMPPropertyKind Kind : {xpStructure, xpAltArray}) {
        TXMPPacket Packet;
        TXMPSchema& DC = Packet.Schemas(xsDublinCore);
        TXMPProperty& Old = DC.AddProperty("subject");
        Old.SetKind(Kind);
        Old.AddSubProperty("de").WriteValue("alt");
        DC.AddProperty("other");
        DC.AddProperty("subject").WriteValue("second of the name");
        Packet.UpdateBagProperty(xsDublinCore, "subject", TStrings{"a"});
        ASSERT_EQ(DC.PropertyCount(), 2) << int(Kind);
        EXPECT_EQ(DC.Properties(0).Name(), "other");
        TXMPProperty& New = DC.Properties(1);
        EXPECT_EQ(New.Name(), "subject");
        EXPECT_EQ(New.Kind(), xpBagArray);
        EXPECT_EQ(Items(New), (std::vector<std::string>{"a"}));
    }
}

// Items a packet read as structures or arrays take the new values as simple ones.
TEST(XMPPacketUpdate, NewValuesReplaceItemsOfAnyKind)
{
    struct Case {
        const char* Name;
        TXMPPropertyKind Kind;
        std::function<void(TXMPPacket&)> Update;
        std::vector<std::string> Items;
    };
    const Case Cases[] = {
        {"bag from an array", xpBagArray, [](TXMPPacket& P) { P.UpdateBagProperty(xsDublinCore, "subject", TStrings{"a", "b"}); },
         {"a", "b"}},
        {"bag from a text", xpBagArray, [](TXMPPacket& P) { P.UpdateBagProperty(xsDublinCore, "subject", "a;b"); }, {"a", "b"}},
        {"sequence from a text", xpSeqArray, [](TXMPPacket& P) { P.UpdateSeqProperty(xsDublinCore, "subject", "a,b"); },
         {"a", "b"}},
        // Only the default language's item is written.
        {"language alternative", xpAltArray,
         [](TXMPPacket& P) { P.UpdateProperty(xsDublinCore, "subject", xpAltArray, "a"); }, {"a"}},
    };
    // Each case starts from a property of the target kind whose two items, x-default first, are
    // structures or bags. The update must not throw and must leave the checked items simple with
    // the new values.
    for (const auto& C : Cases) {
        for (TXMPPropertyKind ItemKind : {xpStructure, xpBagArray}) {
            TXMPPacket Packet;
            TXMPProperty& Old = Packet.Schemas(xsDublinCore).AddProperty("subject");
            Old.SetKind(C.Kind);
            for (const char* Lang : {"x-default", "de"}) {
                TXMPProperty& Item = Old.AddSubProperty(Lang);
                Item.SetKind(ItemKind);
                Item.AddSubProperty("inner").WriteValue("old");
            }
            ASSERT_NO_THROW(C.Update(Packet)) << C.Name;
            TXMPProperty& New = Packet.Schemas(xsDublinCore).Properties(0);
            // Two items remain: the two new values for arrays, and for the alternative x-default
            // plus de in their places.
            ASSERT_EQ(New.SubPropertyCount(), 2) << C.Name;
            for (size_t I = 0; I < C.Items.size(); ++I) {
                TXMPProperty& Item = New.GetSubProperty(static_cast<int>(I));
                EXPECT_EQ(Item.Kind(), xpSimple) << C.Name << ", item " << I;
                EXPECT_EQ(Item.ReadValue(), C.Items[I]) << C.Name << ", item " << I;
            }
        }
    }
}

TEST(XMPPacketUpdate, ArrayFollowsTheWritePolicy)
{
    struct Case {
        TXMPWritePolicy Policy;
        bool Exists;
        std::vector<std::string> ItemsAfter;
        bool PropertyAfter;
    };
    // List updates follow the single-value policy rules: UpdateIfExists does not create, Remove
    // deletes, and an existing four-item sequence is replaced as a whole by the two new items.
    const Case Cases[] = {
        {xwAlwaysUpdate, false, {"a", "b"}, true},
        {xwAlwaysUpdate, true, {"a", "b"}, true},
        {xwUpdateIfExists, false, {}, false},
        {xwUpdateIfExists, true, {"a", "b"}, true},
        {xwRemove, true, {}, false},
    };
    for (const auto& C : Cases) {
        TXMPPacket Packet;
        if (C.Exists) Packet.UpdateSeqProperty(xsExif, "ISOSpeedRatings", TStrings{"1", "2", "3", "4"});
        Packet.SetUpdatePolicy(C.Policy);
        Packet.UpdateSeqProperty(xsExif, "ISOSpeedRatings", TStrings{"a", "b"});
        TXMPSchema* Schema;
        TXMPProperty* Prop = nullptr;
        const bool Found = Packet.FindSchema(xsExif, Schema) && Schema->FindProperty("ISOSpeedRatings", Prop);
        EXPECT_EQ(Found, C.PropertyAfter) << int(C.Policy) << C.Exists;
        if (Found) {
            EXPECT_EQ(Items(*Prop), C.ItemsAfter);
        }
    }
}

TEST(XMPPacketUpdate, RemovingTheLastPropertyKeepsTheSchema)
{
    TXMPPacket Packet;
    // The A and B properties are removed and the missing name C is skipped; the emptied schema
    // stays, so the packet is not empty.
    Packet.UpdateProperty(xsExif, "A", "1");
    Packet.UpdateProperty(xsExif, "B", "2");
    Packet.RemoveProperties(xsExif, {"A", "B", "C"});
    EXPECT_EQ(Packet.SchemaCount(), 1);
    EXPECT_EQ(Packet.Schemas(xsExif).PropertyCount(), 0);
    EXPECT_FALSE(Packet.GetEmpty());
    // With no TIFF schema, removal does nothing and creates no schema.
    Packet.RemoveProperty(xsTIFF, "A");  // no schema: nothing happens
    EXPECT_EQ(Packet.SchemaCount(), 1);
}

// ---------------------------------------------------------------------------------------------
// Date-times

TEST(XMPPacketUpdate, DateTimeIsStoredWithoutBiasOrRemovedWhenMissing)
{
    TXMPPacket Packet;
    // Without bias the text carries date, time and milliseconds but no zone suffix.
    Packet.UpdateDateTimeProperty(xsTIFF, "DateTime", EncodeDateTime(2018, 3, 7, 14, 5, 9, 250), false);
    EXPECT_EQ(Value(Packet, xsTIFF, "DateTime"), "2018-03-07T14:05:09.250");
    // A missing or invalid date-time value removes the property.
    Packet.UpdateDateTimeProperty(xsTIFF, "DateTime", TDateTimeTagValue::CreateMissingOrInvalid(), false);
    EXPECT_EQ(Value(Packet, xsTIFF, "DateTime"), std::nullopt);

    Packet.SetUpdatePolicy(xwUpdateIfExists);
    // Under UpdateIfExists a missing date-time property is not created.
    Packet.UpdateDateTimeProperty(xsExif, "DateTimeOriginal", EncodeDateTime(2018, 3, 7, 0, 0, 0, 0), false);
    EXPECT_EQ(Value(Packet, xsExif, "DateTimeOriginal"), std::nullopt);
}

TEST(XMPDateTimeString, DigitsArePaddedToTheirFullWidth)
{
    // The year is padded to four digits and the milliseconds to three.
    EXPECT_EQ(DateTimeToXMPString(EncodeDateTime(5, 1, 2, 3, 4, 5, 6), false), "0005-01-02T03:04:05.006");
    EXPECT_EQ(DateTimeToXMPString(EncodeDateTime(2018, 12, 31, 23, 59, 59, 999), false), "2018-12-31T23:59:59.999");
}

class XMPDateTimeStringTimeZone : public TimeZoneTest {};

TEST_F(XMPDateTimeStringTimeZone, BiasIsTheOffsetInForceAtThatDate)
{
    struct Case {
        const char* Zone;
        TDateTime Value;
        const char* Text;
    };
    // POSIX TZ rules count offsets west of UTC, so CET-1 is one hour ahead of UTC and EST5 five
    // hours behind; the M fields give the month, week and weekday of each switch.
    const char* const Berlin = "CET-1CEST,M3.5.0,M10.5.0/3";
    const char* const NewYork = "EST5EDT,M3.2.0,M11.1.0";
    const Case Cases[] = {
        {Berlin, EncodeDateTime(2018, 3, 7, 14, 5, 9, 250), "2018-03-07T14:05:09.250+01:00"},
        {Berlin, EncodeDateTime(2018, 7, 7, 14, 5, 9, 250), "2018-07-07T14:05:09.250+02:00"},
        {NewYork, EncodeDateTime(2018, 3, 7, 9, 5, 9, 250), "2018-03-07T09:05:09.250-05:00"},
        {NewYork, EncodeDateTime(2018, 8, 1, 9, 0, 0, 0), "2018-08-01T09:00:00.000-04:00"},
        {"IST-5:30", EncodeDateTime(2018, 8, 1, 0, 0, 0, 0), "2018-08-01T00:00:00.000+05:30"},
        {"NST3:30", EncodeDateTime(2018, 1, 1, 0, 0, 0, 0), "2018-01-01T00:00:00.000-03:30"},
        {"UTC0", EncodeDateTime(2018, 8, 1, 0, 0, 0, 0), "2018-08-01T00:00:00.000+00:00"},
    };
    // With bias the suffix is the UTC offset in force on that date: a July date in the first zone
    // gets +02:00, and half-hour zones give +05:30 or -03:30. Without bias the text is the first
    // 23 characters, up to the milliseconds.
    for (const auto& C : Cases) {
        SetZone(C.Zone);
        EXPECT_EQ(DateTimeToXMPString(C.Value, true), C.Text) << C.Zone;
        EXPECT_EQ(DateTimeToXMPString(C.Value, false), std::string(C.Text).substr(0, 23)) << C.Zone;
    }

    SetZone(Berlin);
    TXMPPacket Packet;
    // Passing true writes the same biased text into the property.
    Packet.UpdateDateTimeProperty(xsXMPBasic, "ModifyDate", EncodeDateTime(2018, 7, 7, 14, 5, 9, 250), true);
    EXPECT_EQ(Value(Packet, xsXMPBasic, "ModifyDate"), "2018-07-07T14:05:09.250+02:00");
}

// ---------------------------------------------------------------------------------------------
// Change notification

TEST(XMPPacketChange, EveryEditEmptiesTheCachedTextAndNotifies)
{
    struct Case {
        const char* Name;
        std::function<void(TXMPPacket&)> Edit;
        size_t Notifications;  // each one emptying the cached text
    };
    // Only real changes notify. Writing the same value, removing a missing property, setting the
    // same about value, adding a schema, changing the policy and reading all notify nothing.
    // Adding a new property notifies twice, once more than changing a value.
    const Case Cases[] = {
        {"new property", [](TXMPPacket& P) { P.UpdateProperty(xsExif, "New", "v"); }, 2},
        {"changed value", [](TXMPPacket& P) { P.UpdateProperty(xsExif, "P", "w"); }, 1},
        {"same value", [](TXMPPacket& P) { P.UpdateProperty(xsExif, "P", "v"); }, 0},
        {"removed property", [](TXMPPacket& P) { P.RemoveProperty(xsExif, "P"); }, 1},
        {"missing property", [](TXMPPacket& P) { P.RemoveProperty(xsExif, "None"); }, 0},
        {"kind", [](TXMPPacket& P) { P.Schemas(xsExif).Properties(0).SetKind(xpBagArray); }, 1},
        {"name", [](TXMPPacket& P) { P.Schemas(xsExif).Properties(0).SetName("Q"); }, 1},
        {"parent namespace", [](TXMPPacket& P) { P.Schemas(xsExif).Properties(0).SetParentNamespace(false); }, 1},
        {"field added", [](TXMPPacket& P) { P.Schemas(xsExif).Properties(1).AddSubProperty("G"); }, 1},
        {"field removed", [](TXMPPacket& P) { P.Schemas(xsExif).Properties(1).RemoveSubProperty("F"); }, 1},
        {"field count", [](TXMPPacket& P) { P.Schemas(xsExif).Properties(1).SetSubPropertyCount(3); }, 1},
        {"field value", [](TXMPPacket& P) { P.Schemas(xsExif).Properties(1).UpdateSubProperty("F", "g"); }, 1},
        {"schema prefix", [](TXMPPacket& P) { P.Schemas(xsExif).NamespaceInfo().SetPrefix("ex"); }, 1},
        {"about value", [](TXMPPacket& P) { P.SetAboutAttributeValue("urn:about"); }, 1},
        {"same about value", [](TXMPPacket& P) { P.SetAboutAttributeValue(""); }, 0},
        {"clear", [](TXMPPacket& P) { P.Clear(); }, 1},
        {"new schema", [](TXMPPacket& P) { P.FindOrAddSchema(xsTIFF); }, 0},
        {"policy", [](TXMPPacket& P) { P.SetUpdatePolicy(xwRemove); }, 0},
        {"reading", [](TXMPPacket& P) { P.Schemas(xsExif).Properties(0).ReadValue(); }, 0},
    };
    for (const auto& C : Cases) {
        TRecordingPacket Packet;
        // The setup leaves simple P = v at index 0 and structure S with field F at index 1; Calls
        // is cleared afterwards.
        Packet.UpdateProperty(xsExif, "P", "v");
        TXMPProperty& Struct = Packet.Schemas(xsExif).AddProperty("S");
        Struct.SetKind(xpStructure);
        Struct.AddSubProperty("F").WriteValue("f");
        std::vector<TXMPPacket*> Senders;
        // Each notification must reach OnChange with the packet itself as sender.
        Packet.SetOnChange([&](TXMPPacket& Sender) { Senders.push_back(&Sender); });
        Packet.Calls.clear();

        C.Edit(Packet);
        EXPECT_EQ(Packet.Calls, std::vector<bool>(C.Notifications, true)) << C.Name;
        EXPECT_EQ(Senders, std::vector<TXMPPacket*>(C.Notifications, &Packet)) << C.Name;
    }
}

TEST(XMPPacketChange, ClearOfAnEmptyPacketNotifiesNothing)
{
    // Clear on a packet without schemas notifies nothing; with only lazy data it drops that data
    // silently as well.
    TRecordingPacket Packet;
    Packet.Clear();
    Packet.SetDataToLazyLoad(Block(NotAPacket));
    Packet.Clear();
    EXPECT_TRUE(Packet.Calls.empty());
    EXPECT_EQ(Packet.DataToLazyLoad(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Lazy data and cached text

TEST(XMPPacketLazyData, HeldUnparsedUntilTheSchemasAreNeeded)
{
    // The block is kept as given; reading the about value does not parse it, and setting the same
    // block again counts as no change.
    TRecordingPacket Packet;
    const IMetadataBlockPtr Data = Block(NotAPacket);
    Packet.SetDataToLazyLoad(Data);
    EXPECT_EQ(Packet.DataToLazyLoad(), Data);
    EXPECT_FALSE(Packet.GetEmpty());
    EXPECT_EQ(Packet.AboutAttributeValue(), "");  // reading it does not parse
    EXPECT_EQ(Packet.DataToLazyLoad(), Data);
    Packet.SetDataToLazyLoad(Data);
    EXPECT_TRUE(Packet.Calls.empty());
}

TEST(XMPPacketLazyData, InvalidDataFailsEveryReadingOperationAndIsKept)
{
    struct Case {
        const char* Name;
        std::function<void(TXMPPacket&)> Operation;
    };
    // Every operation that needs the schemas parses the lazy data first, including FindOrAddSchema
    // and SetAboutAttributeValue, so each one throws on unreadable data.
    const Case Cases[] = {
        {"SchemaCount", [](TXMPPacket& P) { P.SchemaCount(); }},
        {"Schemas by index", [](TXMPPacket& P) { P.Schemas(0); }},
        {"FindSchema", [](TXMPPacket& P) { TXMPSchema* S; P.FindSchema(xsExif, S); }},
        {"FindOrAddSchema", [](TXMPPacket& P) { P.FindOrAddSchema("urn:x"); }},
        {"SetAboutAttributeValue", [](TXMPPacket& P) { P.SetAboutAttributeValue("a"); }},
        {"enumeration", [](TXMPPacket& P) { for (TXMPSchema& S : P) (void)S; }},
    };
    for (const auto& C : Cases) {
        TXMPPacket Packet;
        const IMetadataBlockPtr Data = Block(NotAPacket);
        Packet.SetDataToLazyLoad(Data);
        try {
            C.Operation(Packet);
            ADD_FAILURE() << C.Name;
        } catch (const EInvalidXMPPacket& E) {
            EXPECT_STREQ(E.what(), "XMP packet is not valid") << C.Name;
        }
        EXPECT_THROW(Packet.SchemaCount(), EInvalidXMPPacket) << C.Name;  // parsed once, reported each time
        // Still the file's packet: written back as it was.
        EXPECT_EQ(Packet.DataToLazyLoad(), Data) << C.Name;
        EXPECT_FALSE(Packet.GetEmpty()) << C.Name;
        // The block stays held after the failure, so saving reproduces the original bytes.
        EXPECT_EQ(Saved(Packet), NotAPacket) << C.Name;
    }
}

// Mirrored EXIF values must not fail an edit because of the file's XMP, nor replace a packet we
// cannot read.
TEST(XMPPacketLazyData, UpdatesLeaveInvalidDataAloneWithoutAnError)
{
    struct Case {
        const char* Name;
        std::function<void(TXMPPacket&)> Update;
    };
    // On unreadable lazy data each update is skipped: no throw, no notification, and the block is
    // saved unchanged.
    const Case Cases[] = {
        {"UpdateProperty", [](TXMPPacket& P) { P.UpdateProperty(xsExif, "A", "1"); }},
        {"UpdateProperty with a TIFF twin", [](TXMPPacket& P) { P.UpdateProperty(xsTIFF, "Orientation", "1"); }},
        {"RemoveProperty", [](TXMPPacket& P) { P.RemoveProperty(xsExif, "A"); }},
        {"RemoveProperties", [](TXMPPacket& P) { P.RemoveProperties(xsExif, TStrings{"A"}); }},
        {"UpdateBagProperty", [](TXMPPacket& P) { P.UpdateBagProperty(xsDublinCore, "subject", TStrings{"a"}); }},
        {"UpdateSeqProperty", [](TXMPPacket& P) { P.UpdateSeqProperty(xsDublinCore, "creator", "a;b"); }},
        {"UpdateDateTimeProperty",
         [](TXMPPacket& P) { P.UpdateDateTimeProperty(xsXMPBasic, "CreateDate", TDateTimeTagValue(43000.5), false); }},
    };
    for (const auto& C : Cases) {
        TRecordingPacket Packet;
        Packet.SetDataToLazyLoad(Block(NotAPacket));
        Packet.Calls.clear();
        EXPECT_NO_THROW(C.Update(Packet)) << C.Name;
        EXPECT_TRUE(Packet.Calls.empty()) << C.Name;
        EXPECT_EQ(Saved(Packet), NotAPacket) << C.Name;
        // A reader still learns of the failure.
        EXPECT_THROW(Packet.SchemaCount(), EInvalidXMPPacket) << C.Name;
        // Once the failure is known, a repeated update must skip in the same way.
        C.Update(Packet);
        EXPECT_EQ(Saved(Packet), NotAPacket) << C.Name;
    }
}

TEST(XMPPacketLazyData, LoadErrorHandlerDecidesInsteadOfTheException)
{
    TXMPPacket Packet;
    const IMetadataBlockPtr Data = Block(NotAPacket);
    std::vector<std::pair<TXMPPacket*, TStream*>> Errors;
    // With a handler set, a parse failure goes to the handler together with the block's stream
    // instead of throwing, and the packet then reads as having no schemas.
    Packet.SetOnLoadError([&](TXMPPacket& Sender, TStream& Source) { Errors.emplace_back(&Sender, &Source); });
    Packet.SetDataToLazyLoad(Data);
    EXPECT_EQ(Packet.SchemaCount(), 0);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].first, &Packet);
    EXPECT_EQ(Errors[0].second, &Data->GetData());
    // After the handled failure the block is still held, so saving writes it back.
    EXPECT_EQ(Saved(Packet), NotAPacket);
    // Handled, the packet may be built anew: the new content replaces what could not be read.
    Packet.Schemas(xsExif).AddProperty("A").WriteValue("1");
    // The handler is called again on this access, and the edit drops the lazy data.
    EXPECT_EQ(Errors.size(), 2u);
    EXPECT_EQ(Packet.DataToLazyLoad(), nullptr);
    EXPECT_EQ(Value(Packet, xsExif, "A"), "1");
}

TEST(XMPPacketLazyData, NewBlockReplacesTheContent)
{
    TRecordingPacket Packet;
    Packet.UpdateProperty(xsExif, "A", "1");
    Packet.SetAboutAttributeValue("about");
    Packet.Calls.clear();
    // A new block replaces the schemas and the about value, with one notification that empties the
    // cached text.
    Packet.SetDataToLazyLoad(Block(NotAPacket));
    EXPECT_EQ(Packet.Calls, std::vector<bool>{true});
    EXPECT_EQ(Packet.AboutAttributeValue(), "");
    EXPECT_NE(Packet.DataToLazyLoad(), nullptr);
}

TEST(XMPPacketRawXML, LazyDataIsWrittenWithoutTheSegmentIdentifier)
{
    const std::string Text = "<?xpacket begin=\"\"?><not-parsed/>";
    struct Case {
        std::string Data, Written;
    };
    // A leading segment identifier is stripped before writing. Data that is only the identifier
    // writes nothing, and a truncated copy of the identifier is written as ordinary text.
    const Case Cases[] = {
        {XMPHeaderText() + Text, Text},
        {Text, Text},
        {XMPHeaderText(), ""},
        {XMPHeaderText().substr(0, 28), XMPHeaderText().substr(0, 28)},
        {"", ""},
    };
    for (const auto& C : Cases) {
        TXMPPacket Packet;
        Packet.SetDataToLazyLoad(Block(C.Data));
        EXPECT_EQ(Saved(Packet), C.Written);
        EXPECT_NE(Packet.DataToLazyLoad(), nullptr);  // writing does not parse
    }
}

TEST(XMPPacketRawXML, CachedTextIsWrittenWithOnePaddingSpaceUntilReset)
{
    const std::string Text = "<?xpacket begin=\"\"?><x/><?xpacket end=\"w\"?>";
    TXMPPacket Packet;
    Packet.SetDataToLazyLoad(Block(XMPHeaderText() + Text));
    // GetRawXML returns the text without the identifier and caches it.
    EXPECT_EQ(Packet.GetRawXML(), Text);  // from the lazy data, now cached
    // Cached text is written with one trailing space added, unless it already ends in spaces, as
    // Padded shows.
    EXPECT_EQ(Saved(Packet), Text + " ");
    // Changed(false) keeps the cache and Changed(true) drops it, so saving falls back to the lazy
    // data, which has no added space.
    Packet.Changed(false);
    EXPECT_EQ(Saved(Packet), Text + " ");
    Packet.Changed(true);
    EXPECT_EQ(Saved(Packet), Text);  // from the lazy data again
    Packet.GetRawXML();
    // ResetRawXMLCache also drops the cache.
    Packet.ResetRawXMLCache();
    EXPECT_EQ(Saved(Packet), Text);

    TXMPPacket Padded;
    Padded.SetDataToLazyLoad(Block(Text + "  "));
    Padded.GetRawXML();
    EXPECT_EQ(Saved(Padded), Text + "  ");
}

TEST(XMPPacketRawXML, NewContentNeverWritesTheOldCachedText)
{
    TXMPPacket Packet;
    Packet.SetDataToLazyLoad(Block("<?xpacket old?>"));
    EXPECT_EQ(Packet.GetRawXML(), "<?xpacket old?>");
    // New lazy data empties the cached text, so neither saving nor GetRawXML returns the old text.
    Packet.SetDataToLazyLoad(Block("<?xpacket new?>"));
    EXPECT_EQ(Saved(Packet), "<?xpacket new?>");
    EXPECT_EQ(Packet.GetRawXML(), "<?xpacket new?>");
}

TEST(XMPPacketRawXML, SetRawXMLClearsOnEmptyTextAndKeepsContentOnInvalidText)
{
    TRecordingPacket Packet;
    Packet.UpdateProperty(xsExif, "A", "1");
    Packet.Calls.clear();
    // Unparsable text throws before anything changes: the property survives and nothing is
    // notified.
    EXPECT_THROW(Packet.SetRawXML(NotAPacket), EInvalidXMPPacket);
    EXPECT_EQ(Value(Packet, xsExif, "A"), "1");
    EXPECT_TRUE(Packet.Calls.empty());

    TMemoryStream Stream;
    // Only the first ten bytes are written; LoadFromStream throws on them, while TryLoadFromStream
    // reports failure by returning false.
    Stream.WriteBuffer(NotAPacket, 10);
    Stream.SetPosition(0);
    EXPECT_THROW(Packet.LoadFromStream(Stream), EInvalidXMPPacket);
    EXPECT_FALSE(Packet.TryLoadFromStream(Stream));

    // Empty text clears the packet, with one notification that empties the cache.
    Packet.SetRawXML("");
    EXPECT_TRUE(Packet.GetEmpty());
    EXPECT_EQ(Packet.Calls, std::vector<bool>{true});
}
