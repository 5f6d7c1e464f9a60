/*
 * Tests the in-memory model of TXMPPacket, TXMPSchema and TXMPProperty without parsing any XML. It
 * covers how schemas get their namespace and prefix, how properties are found, added, removed and
 * renamed, and how a change of kind renames or drops sub-properties. It also covers how text,
 * integers and booleans are written and read per kind, how the packet's write policy steers
 * UpdateSubProperty, and how namespaces flow from a schema to its properties, including properties
 * built from TXMPSourceNode trees. The XMPModel fixture counts every OnChange that reaches the
 * packet, so most tests also pin down which operations notify and which stay silent.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "Tessel.Exif.XMPUtils.h"

using namespace Tessel::Exif;

namespace {

// A packet with an exif schema that counts the changes reaching the packet.
class XMPModel : public ::testing::Test {
protected:
    XMPModel()
    {
        // Installed after the members are initialised, so adding the exif schema at member
        // initialisation is never counted.
        Packet.SetOnChange([this](TXMPPacket&) { ++Changes; });
    }

    // Resets the counter after adding the property and setting its kind, so a test counts only
    // what it does afterwards.
    TXMPProperty& NewProperty(std::string_view Name, TXMPPropertyKind Kind = xpSimple)
    {
        TXMPProperty& Prop = Exif.AddProperty(Name);
        Prop.SetKind(Kind);
        Changes = 0;
        return Prop;
    }

    // A property with unnamed items holding the given values.
    TXMPProperty& NewArray(std::string_view Name, TXMPPropertyKind Kind, const TStrings& Values)
    {
        TXMPProperty& Prop = NewProperty(Name, Kind);
        for (const auto& V : Values) Prop.AddSubProperty("").WriteValue(V);
        Changes = 0;
        return Prop;
    }

    // Collects sub-property names in iteration order, the form most checks compare against.
    static std::vector<std::string> Names(TXMPProperty& Prop)
    {
        std::vector<std::string> Result;
        for (TXMPProperty& Sub : Prop) Result.push_back(Sub.Name());
        return Result;
    }

    TXMPPacket Packet;
    // Declared after Packet because members initialise in declaration order. Packet must exist
    // before FindOrAddSchema is called on it.
    TXMPSchema& Exif = Packet.FindOrAddSchema(xsExif);
    int Changes = 0;
};

// Returns the message of an EInvalidXMPOperation, or a marker when nothing is thrown. Any other
// exception type propagates and fails the test.
std::string InvalidOperationMessage(const std::function<void()>& Action)
{
    try {
        Action();
    } catch (const EInvalidXMPOperation& E) {
        return E.what();
    }
    return "(no EInvalidXMPOperation)";
}

}  // namespace

TEST_F(XMPModel, SchemaTakesItsNamespaceFromTheURI)
{
    // A known URI gives the schema its kind and preferred prefix. An unknown URI, as below, gives
    // xsUnknown and an empty prefix.
    EXPECT_EQ(Exif.Kind(), xsExif);
    EXPECT_EQ(Exif.PreferredPrefix(), "exif");
    EXPECT_EQ(Exif.URI(), "http://ns.adobe.com/exif/1.0/");
    EXPECT_EQ(&Exif.Owner(), &Packet);

    TXMPSchema& Other = Packet.FindOrAddSchema("urn:example:other");
    EXPECT_EQ(Other.Kind(), xsUnknown);
    EXPECT_EQ(Other.PreferredPrefix(), "");
    EXPECT_EQ(Other.URI(), "urn:example:other");
}

TEST_F(XMPModel, EveryInvalidOperationHasItsMessageAndChangesNothing)
{
    TXMPSchema& Other = Packet.FindOrAddSchema("urn:example:other");
    TXMPProperty& Simple = NewProperty("Simple");
    Simple.WriteValue("v");
    TXMPProperty& Struct = NewProperty("Struct", xpStructure);
    TXMPProperty& Alt = NewProperty("Alt", xpAltArray);
    // Writing "v" above was counted, so the counter is reset before the failing actions.
    Changes = 0;

    struct Case {
        const char* Name;
        std::function<void()> Action;
        const char* Message;
    };
    // The same message covers both an unnamed structure field and an unnamed language item. Both a
    // sub-property and a non-zero count on a simple property are refused.
    const Case Cases[] = {
        {"unnamed field", [&] { Struct.AddSubProperty(""); }, "Sub-properties must be named"},
        {"unnamed language", [&] { Alt.AddSubProperty(""); }, "Sub-properties must be named"},
        {"item of a simple property", [&] { Simple.AddSubProperty("x"); },
         "Property type does not support sub-properties"},
        {"count of a simple property", [&] { Simple.SetSubPropertyCount(2); },
         "Property type does not support sub-properties"},
        {"text into a structure", [&] { Struct.WriteValue("x"); },
         "Cannot assign a single value to a structure property"},
        {"integer into a structure", [&] { Struct.WriteValue(1); },
         "Cannot assign a single value to a structure property"},
        {"property of a schema without prefix", [&] { Other.AddProperty("x"); },
         "The schema's PreferredPrefix property must be set before a new item can be added"},
    };
    for (const auto& C : Cases) EXPECT_EQ(InvalidOperationMessage(C.Action), C.Message) << C.Name;

    // No failing action notified or left a partial change behind.
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(Struct.SubPropertyCount(), 0);
    EXPECT_EQ(Alt.SubPropertyCount(), 0);
    EXPECT_EQ(Simple.ReadValue(), "v");
    EXPECT_EQ(Other.PropertyCount(), 0);
    // Code catching EInvalidOperation also catches these model errors.
    static_assert(std::is_base_of_v<EInvalidOperation, EInvalidXMPOperation>);
}

TEST_F(XMPModel, SchemaWithoutPrefixAcceptsPropertiesOnceItHasOne)
{
    TXMPSchema& Other = Packet.FindOrAddSchema("urn:example:other");
    EXPECT_THROW(Other.AddProperty("x"), EInvalidXMPOperation);
    // Once the namespace has a prefix, AddProperty succeeds, and the new property takes that
    // prefix and the schema URI.
    Other.NamespaceInfo().SetPrefix("o");
    TXMPProperty& Prop = Other.AddProperty("x");
    EXPECT_EQ(Prop.NamespaceInfo().Prefix(), "o");
    EXPECT_EQ(Prop.NamespaceInfo().URI(), "urn:example:other");
}

TEST_F(XMPModel, SchemaFindsAddsAndRemovesPropertiesByExactName)
{
    // AddProperty allows duplicate names, so two properties called Make exist side by side.
    TXMPProperty& First = NewProperty("Make");
    NewProperty("Model");
    TXMPProperty& Second = NewProperty("Make");
    NewProperty("Other");

    TXMPProperty* Found = nullptr;
    // The lookup is exact and case-sensitive and returns the first match; a miss also resets Found
    // to nullptr.
    EXPECT_TRUE(Exif.FindProperty("Make", Found));
    EXPECT_EQ(Found, &First);  // from the first
    EXPECT_FALSE(Exif.FindProperty("make", Found));
    EXPECT_EQ(Found, nullptr);
    EXPECT_EQ(&Exif.FindOrAddProperty("Make"), &First);
    EXPECT_NE(&Second, &First);
    EXPECT_EQ(Changes, 0);

    // When no name matches, the call returns false and does not notify.
    EXPECT_FALSE(Exif.RemoveProperties({"None", "make"}));
    EXPECT_EQ(Changes, 0);
    // Every property named Make goes, and the whole removal notifies once.
    EXPECT_TRUE(Exif.RemoveProperties({"Make", "Other"}));  // both properties named Make go
    EXPECT_EQ(Changes, 1);
    ASSERT_EQ(Exif.PropertyCount(), 1);
    EXPECT_EQ(Exif.Properties(0).Name(), "Model");
    EXPECT_TRUE(Exif.RemoveProperty("Model"));
    EXPECT_EQ(Exif.PropertyCount(), 0);
    Changes = 0;

    TXMPProperty& Added = Exif.FindOrAddProperty("New");
    EXPECT_EQ(Added.Name(), "New");
    // A schema accepts an unnamed property, unlike a structure or a language alternative.
    EXPECT_EQ(Exif.AddProperty("").Name(), "");  // an unnamed property notifies through the schema
    // One change from FindOrAddProperty adding New, one from the unnamed AddProperty.
    EXPECT_EQ(Changes, 2);
    // Only two properties remain, so index 2 is out of range.
    EXPECT_THROW(Exif.Properties(2), EListError);
}

TEST_F(XMPModel, NewPropertiesShareTheirParentsNamespace)
{
    // The prefix is set before the properties exist, so they are created sharing it.
    Exif.NamespaceInfo().SetPrefix("ex");
    TXMPProperty& Prop = NewProperty("Flash", xpStructure);
    TXMPProperty& Field = Prop.AddSubProperty("Fired");
    for (TXMPProperty* P : {&Prop, &Field}) {
        EXPECT_TRUE(P->ParentNamespace());
        EXPECT_EQ(P->NamespaceInfo().Kind(), xsExif);
        EXPECT_EQ(P->NamespaceInfo().Prefix(), "ex");
        EXPECT_EQ(&P->Schema(), &Exif);
    }
    EXPECT_EQ(Prop.ParentProperty(), nullptr);
    EXPECT_EQ(Field.ParentProperty(), &Prop);
}

// The counter is reset after the three items are added, so only the kind and name changes below
// are counted.
TEST_F(XMPModel, KindChangesRenameOrDropItems)
{
    TXMPProperty& Prop = NewProperty("ISO");
    Prop.WriteValue("kept");  // the text stays through every change of kind
    Prop.SetKind(xpBagArray);
    for (const char* V : {"100", "200", "400"}) Prop.AddSubProperty("").WriteValue(V);
    Changes = 0;

    Prop.SetKind(xpStructure);
    // Changing to a structure names each unnamed item SubProp followed by its index.
    EXPECT_EQ(Names(Prop), (std::vector<std::string>{"SubProp0", "SubProp1", "SubProp2"}));
    Prop.SetKind(xpSeqArray);
    // A sequence clears every item name.
    EXPECT_EQ(Names(Prop), (std::vector<std::string>{"", "", ""}));
    Prop.GetSubProperty(1).SetName("de");
    Prop.SetKind(xpAltArray);  // names that are set stay
    EXPECT_EQ(Names(Prop), (std::vector<std::string>{"SubProp0", "de", "SubProp2"}));
    Prop.SetKind(xpAltArray);
    // Four changes: three real kind changes and one rename. The second SetKind(xpAltArray) changes
    // nothing and does not notify.
    EXPECT_EQ(Changes, 4);

    // Back to simple, all items are dropped while the text written at the start survives.
    Prop.SetKind(xpSimple);
    EXPECT_EQ(Prop.SubPropertyCount(), 0);
    EXPECT_EQ(Prop.ReadValue(), "kept");
    EXPECT_EQ(Prop.Kind(), xpSimple);
}

TEST_F(XMPModel, SubPropertyCountAddsNamedOrUnnamedItems)
{
    TXMPProperty& Struct = NewProperty("S", xpStructure);
    Struct.AddSubProperty("A");
    // Growing adds fields named SubProp followed by their index, here 1 and 2 after A.
    Struct.SetSubPropertyCount(3);
    EXPECT_EQ(Names(Struct), (std::vector<std::string>{"A", "SubProp1", "SubProp2"}));
    Struct.SetSubPropertyCount(1);
    EXPECT_EQ(Names(Struct), (std::vector<std::string>{"A"}));
    // One notification per call that changes the count: AddSubProperty, growing to 3, and
    // shrinking to 1.
    EXPECT_EQ(Changes, 3);
    Struct.SetSubPropertyCount(1);
    EXPECT_EQ(Changes, 3);
    // A negative count acts as zero.
    Struct.SetSubPropertyCount(-5);
    EXPECT_EQ(Struct.SubPropertyCount(), 0);

    TXMPProperty& Bag = NewProperty("B", xpBagArray);
    Bag.SetSubPropertyCount(2);
    EXPECT_EQ(Names(Bag), (std::vector<std::string>{"", ""}));
    // Bag items stay unnamed; the name passed in is discarded.
    EXPECT_EQ(Bag.AddSubProperty("ignored").Name(), "");

    TXMPProperty& Simple = NewProperty("P");
    Simple.SetSubPropertyCount(0);  // no change, so no complaint
    // As -5 showed, a negative count means zero, so -1 is no change either and neither throws nor
    // notifies.
    Simple.SetSubPropertyCount(-1);
    EXPECT_EQ(Changes, 0);
}

TEST_F(XMPModel, SubPropertiesAreFoundFromTheEndAndRemovedFromTheStart)
{
    TXMPProperty& Struct = NewProperty("S", xpStructure);
    Struct.AddSubProperty("A");
    Struct.AddSubProperty("B");
    TXMPProperty& Last = Struct.AddSubProperty("A");
    Changes = 0;

    TXMPProperty* Found = nullptr;
    // The search runs from the end, so the later of the two fields named A is found.
    EXPECT_TRUE(Struct.FindSubProperty("A", Found));
    EXPECT_EQ(Found, &Last);
    EXPECT_FALSE(Struct.FindSubProperty("a", Found));
    EXPECT_EQ(Found, nullptr);
    EXPECT_EQ(&Struct.GetSubPropertyByName("A"), &Last);
    EXPECT_EQ(Changes, 0);

    // Removal takes the first A from the start, leaving B and the A found above.
    EXPECT_TRUE(Struct.RemoveSubProperty("A"));
    EXPECT_EQ(Names(Struct), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(&Struct.GetSubProperty(1), &Last);
    EXPECT_FALSE(Struct.RemoveSubProperty("C"));
    EXPECT_EQ(Changes, 1);

    // A name that is missing is added, and this counts as a change.
    TXMPProperty& Added = Struct.GetSubPropertyByName("C");  // reading by name adds
    EXPECT_EQ(Added.Name(), "C");
    EXPECT_EQ(Changes, 2);
    EXPECT_THROW(Struct.GetSubProperty(3), EListError);
    EXPECT_THROW(Struct.GetSubProperty(-1), EListError);
}

TEST_F(XMPModel, WriteValueSplitsArraysAtCommasAndSemicolons)
{
    struct Case {
        const char* Text;
        std::vector<std::string> Items;
    };
    const Case Cases[] = {
        {"a;b,c", {"a", "b", "c"}},
        {"a, b", {"a", " b"}},  // items are not trimmed
        {"a;;b", {"a", "", "b"}},
        {"a,", {"a"}},
        {",a", {"", "a"}},
        {",", {""}},
        {"", {}},
        {"single", {"single"}},
    };
    for (TXMPPropertyKind Kind : {xpBagArray, xpSeqArray})
        for (const auto& C : Cases) {
            // Four old items ensure WriteValue replaces every item and does not merely overwrite
            // the first ones.
            TXMPProperty& Prop = NewArray("List", Kind, {"old1", "old2", "old3", "old4"});
            Prop.WriteValue(C.Text);
            std::vector<std::string> Items;
            for (TXMPProperty& Item : Prop) {
                EXPECT_EQ(Item.Name(), "");
                Items.push_back(Item.ReadValue());
            }
            EXPECT_EQ(Items, C.Items) << C.Text;
            // Removed so the next case's NewArray leaves the schema with a single List.
            EXPECT_TRUE(Exif.RemoveProperty("List"));
        }
}

TEST_F(XMPModel, WriteValueOfSimpleAndLanguageAlternative)
{
    TXMPProperty& Simple = NewProperty("P");
    Simple.WriteValue("x");
    // Writing the same text again is no change and does not notify.
    Simple.WriteValue("x");
    EXPECT_EQ(Changes, 1);
    // Integers are written in decimal and booleans as True or False.
    Simple.WriteValue(-42);
    EXPECT_EQ(Simple.ReadValue(), "-42");
    Simple.WriteValue(true);
    EXPECT_EQ(Simple.ReadValue(), "True");
    Simple.WriteValue(false);
    EXPECT_EQ(Simple.ReadValue(), "False");

    TXMPProperty& Alt = NewProperty("Title", xpAltArray);
    Alt.AddSubProperty("de").WriteValue("Hallo");
    // On a language alternative the text goes to an x-default item, appended after the existing de
    // item.
    Alt.WriteValue("Hello");
    ASSERT_EQ(Alt.SubPropertyCount(), 2);
    EXPECT_EQ(Alt.GetSubProperty(1).Name(), "x-default");
    EXPECT_EQ(Alt.GetSubProperty(1).ReadValue(), "Hello");
    EXPECT_EQ(Alt.GetSubProperty(0).ReadValue(), "Hallo");
}

TEST_F(XMPModel, ReadValueByKindAndDefault)
{
    TXMPProperty& Empty = NewProperty("Empty");
    TXMPProperty& Simple = NewProperty("Simple");
    Simple.WriteValue("v");
    TXMPProperty& Struct = NewProperty("Struct", xpStructure);
    Struct.AddSubProperty("F").WriteValue("f");
    TXMPProperty& NoItems = NewArray("NoItems", xpBagArray, {});
    TXMPProperty& OneEmptyItem = NewArray("OneEmptyItem", xpSeqArray, {""});
    TXMPProperty& TwoItems = NewArray("TwoItems", xpBagArray, {"a", ""});
    TXMPProperty& Alt = NewProperty("Alt", xpAltArray);
    Alt.AddSubProperty("x-default").WriteValue("t");
    Changes = 0;

    struct Case {
        TXMPProperty* Prop;
        const char* Result;
    };
    const Case Cases[] = {
        {&Empty, "d"}, {&Simple, "v"}, {&Struct, "d"}, {&NoItems, "d"},
        {&OneEmptyItem, "d"},  // the item's own default
        {&TwoItems, "a,"},     // items read with an empty default
        {&Alt, "t"},
    };
    // These reads go through the ReadValue overload that takes a text default.
    for (const auto& C : Cases) EXPECT_EQ(C.Prop->ReadValue("d"), C.Result) << C.Prop->Name();
    EXPECT_EQ(Simple.ReadValue(), "v");
    EXPECT_EQ(Empty.ReadValue(), "");
    // Reading notified nothing, since Alt already holds its x-default item.
    EXPECT_EQ(Changes, 0);
}

TEST_F(XMPModel, ReadValueOfLanguageAlternativeAddsTheDefaultItem)
{
    TXMPProperty& Alt = NewProperty("Title", xpAltArray);
    Alt.AddSubProperty("de").WriteValue("Hallo");
    Changes = 0;
    // With no x-default item, the read returns the default, appends an empty x-default item and
    // notifies once.
    EXPECT_EQ(Alt.ReadValue("d"), "d");
    EXPECT_EQ(Changes, 1);
    ASSERT_EQ(Alt.SubPropertyCount(), 2);
    EXPECT_EQ(Alt.GetSubProperty(1).Name(), "x-default");
    EXPECT_EQ(Alt.GetSubProperty(1).ReadValue(), "");
}

TEST_F(XMPModel, ReadValueAsIntegerAndBoolean)
{
    struct Case {
        const char* Text;
        int32_t Int;  // with the default 7
        bool BoolFromFalse, BoolFromTrue;
    };
    // Integers must parse as a whole int32, with a leading space allowed. "12abc" and 2147483648,
    // one past INT32_MAX, give the default 7. Booleans accept only true and false in any case, 1
    // and 0. Anything else, such as "01" or " 1", returns the default.
    const Case Cases[] = {
        {"TRUE", 7, true, true},   {"true", 7, true, true},   {"False", 7, false, false},
        {"fAlSe", 7, false, false}, {"1", 1, true, true},     {"0", 0, false, false},
        {"yes", 7, false, true},   {"01", 1, false, true},    {" 1", 1, false, true},
        {"", 7, false, true},      {"-2147483648", INT32_MIN, false, true},
        {"2147483648", 7, false, true}, {"12abc", 7, false, true},
    };
    TXMPProperty& Prop = NewProperty("P");
    for (const auto& C : Cases) {
        Prop.WriteValue(C.Text);
        EXPECT_EQ(Prop.ReadValue(7), C.Int) << C.Text;
        EXPECT_EQ(Prop.ReadValue(false), C.BoolFromFalse) << C.Text;
        EXPECT_EQ(Prop.ReadValue(true), C.BoolFromTrue) << C.Text;
    }
}

TEST_F(XMPModel, NameChangesNotifyAndMustNotBeEmpty)
{
    TXMPProperty& Prop = NewProperty("A");
    // Setting the current name again does not notify.
    Prop.SetName("A");
    EXPECT_EQ(Changes, 0);
    Prop.SetName("B");
    EXPECT_EQ(Prop.Name(), "B");
    EXPECT_EQ(Changes, 1);
    // An empty name fails an assertion and leaves the name as it was.
    EXPECT_THROW(Prop.SetName(""), EAssertionFailed);
    EXPECT_EQ(Prop.Name(), "B");
}

TEST_F(XMPModel, UpdateSubPropertyFollowsTheWritePolicy)
{
    struct Case {
        TXMPWritePolicy Policy;
        bool Exists;
        const char* Value;
        bool ExistsAfter;
        const char* ValueAfter;
    };
    // Under xwAlwaysUpdate an empty value removes the sub-property, but a value of spaces is
    // stored as it is.
    const Case Cases[] = {
        {xwAlwaysUpdate, true, "new", true, "new"},   {xwAlwaysUpdate, false, "new", true, "new"},
        {xwUpdateIfExists, true, "new", true, "new"}, {xwUpdateIfExists, false, "new", false, ""},
        {xwRemove, true, "new", false, ""},           {xwAlwaysUpdate, true, "", false, ""},
        {xwAlwaysUpdate, true, "  ", true, "  "},     // the property's update does not trim
    };
    for (const auto& C : Cases) {
        TXMPProperty& Flash = NewProperty("Flash", xpStructure);
        if (C.Exists) Flash.AddSubProperty("Mode").WriteValue("old");
        // The policy is set on the packet and applies to updates of its properties.
        Packet.SetUpdatePolicy(C.Policy);
        Flash.UpdateSubProperty("Mode", C.Value);
        TXMPProperty* Mode = nullptr;
        EXPECT_EQ(Flash.FindSubProperty("Mode", Mode), C.ExistsAfter) << int(C.Policy) << C.Value;
        if (Mode) {
            EXPECT_EQ(Mode->ReadValue(), C.ValueAfter);
        }
        // The default policy is restored and Flash removed so each case starts from a fresh
        // structure.
        Packet.SetUpdatePolicy(xwAlwaysUpdate);
        Exif.RemoveProperty("Flash");
    }
}

TEST_F(XMPModel, UpdateSubPropertyTurnsOtherKindsIntoStructures)
{
    TXMPProperty& Prop = NewArray("Flash", xpBagArray, {"a"});
    // Overloads take a bool, an integer, or a kind plus text. With a sequence kind, the text "0;2"
    // splits into two items.
    Prop.UpdateSubProperty("Fired", false);
    Prop.UpdateSubProperty("Mode", 2);
    Prop.UpdateSubProperty("Return", xpSeqArray, "0;2");
    EXPECT_EQ(Prop.Kind(), xpStructure);
    // The bag became a structure, so its unnamed item was renamed SubProp0 as with SetKind.
    EXPECT_EQ(Names(Prop), (std::vector<std::string>{"SubProp0", "Fired", "Mode", "Return"}));
    EXPECT_EQ(Prop.GetSubPropertyByName("Fired").ReadValue(), "False");
    EXPECT_EQ(Prop.GetSubPropertyByName("Mode").ReadValue(), "2");
    EXPECT_EQ(Prop.GetSubPropertyByName("Return").Kind(), xpSeqArray);
    EXPECT_EQ(Prop.GetSubPropertyByName("Return").SubPropertyCount(), 2);

    TXMPProperty& Alt = NewProperty("Title", xpAltArray);  // stays a language alternative
    // A language alternative keeps its kind and gets an item named after the language.
    Alt.UpdateSubProperty("de", "Hallo");
    EXPECT_EQ(Alt.Kind(), xpAltArray);
    EXPECT_EQ(Names(Alt), (std::vector<std::string>{"de"}));

    TXMPProperty& Simple = NewProperty("Simple");
    // A simple property is also turned into a structure to hold the field.
    Simple.UpdateSubProperty("F", "x");
    EXPECT_EQ(Simple.Kind(), xpStructure);
}

TEST_F(XMPModel, ParentNamespaceFollowsTheSchemaUntilAPropertyHasItsOwn)
{
    TXMPProperty& Flash = NewProperty("Flash", xpStructure);
    TXMPProperty& Fired = Flash.AddSubProperty("Fired");
    TXMPProperty& Own = NewProperty("Own", xpStructure);
    TXMPProperty& OwnField = Own.AddSubProperty("F");
    // Own and its field get the aux namespace and stop following the schema before the schema's
    // prefix changes.
    Own.NamespaceInfo().DoAssign(TXMPNamespaceInfo(xsExifAux));
    OwnField.NamespaceInfo().DoAssign(TXMPNamespaceInfo(xsExifAux));
    Own.SetParentNamespace(false);
    Changes = 0;

    // One notification, and the new prefix reaches Flash and Fired but neither Own nor its field.
    Exif.NamespaceInfo().SetPrefix("ex");
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Flash.NamespaceInfo().Prefix(), "ex");
    EXPECT_EQ(Fired.NamespaceInfo().Prefix(), "ex");
    EXPECT_EQ(Own.NamespaceInfo().Prefix(), "aux");
    EXPECT_EQ(OwnField.NamespaceInfo().Prefix(), "aux");

    // Turning ParentNamespace back on copies the schema's namespace into Own and notifies once;
    // repeating it at the next call is no change.
    Own.SetParentNamespace(true);  // takes the schema's namespace again, without touching its field
    EXPECT_EQ(Own.NamespaceInfo().Prefix(), "ex");
    EXPECT_EQ(Own.NamespaceInfo().Kind(), xsExif);
    EXPECT_EQ(OwnField.NamespaceInfo().Prefix(), "aux");
    Own.SetParentNamespace(true);
    EXPECT_EQ(Changes, 2);

    // A property made by the model does not listen to direct changes of its namespace.
    Flash.NamespaceInfo().Assign(xsTIFF);
    EXPECT_TRUE(Flash.ParentNamespace());
    EXPECT_EQ(Fired.NamespaceInfo().Kind(), xsExif);
    EXPECT_EQ(Changes, 2);
}

// ---------------------------------------------------------------------------------------------
// Properties read from a document

namespace {

// Lang is the last parameter but the fifth field of TXMPSourceNode, so the initialiser below
// reorders the arguments.
TXMPSourceNode Node(TXMPPropertyKind Kind, std::string Prefix, std::string URI, std::string LocalName,
                    std::string Value = {}, std::vector<TXMPSourceNode> SubNodes = {}, std::string Lang = {})
{
    return TXMPSourceNode{Kind, std::move(Prefix), std::move(URI), std::move(LocalName), std::move(Lang),
                          std::move(Value), std::move(SubNodes)};
}

// The same exif URI the schema reports at the first test.
const std::string ExifURI = "http://ns.adobe.com/exif/1.0/";
const std::string AuxURI = "http://ns.adobe.com/exif/1.0/aux/";
const std::string RDFURI = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

}  // namespace

TEST_F(XMPModel, LoadedPropertiesTakeNamesAndNamespacesFromTheirNodes)
{
    // The URI is matched regardless of case, so this finds the fixture's exif schema.
    TXMPSchema& Schema = Packet.FindOrAddSchema("HTTP://NS.ADOBE.COM/EXIF/1.0/");
    EXPECT_EQ(&Schema, &Exif);
    const auto Flash = Node(xpStructure, "ex", ExifURI, "Flash", "", {
        Node(xpSimple, "ex", ExifURI, "Mode", "2"),
        Node(xpSimple, "aux", AuxURI, "Fired", "False"),
        Node(xpSimple, "rdf", RDFURI, "about", ""),
    });
    const auto Title = Node(xpAltArray, "ex", ExifURI, "Title", "", {
        Node(xpSimple, "rdf", RDFURI, "li", "Hallo", {}, "de"),
        Node(xpSimple, "rdf", RDFURI, "li", "Hello", {}, "x-default"),
    });
    const auto Bag = Node(xpBagArray, "ex", ExifURI, "ISO", "", {
        Node(xpSimple, "rdf", RDFURI, "li", "100", {}, "en"),
        Node(xpStructure, "rdf", RDFURI, "li", "", {Node(xpSimple, "ex", ExifURI, "F", "f")}),
    });

    TXMPProperty& LoadedFlash = Schema.LoadProperty(Flash);
    TXMPProperty& LoadedTitle = Schema.LoadProperty(Title);
    TXMPProperty& LoadedBag = Schema.LoadProperty(Bag);
    TXMPProperty& Plain = Schema.LoadProperty(Node(xpSimple, "exif", ExifURI, "Plain", "p"));
    // Loading builds properties without notifying.
    EXPECT_EQ(Changes, 0);

    // The schema takes the prefix of its first property; properties in it share its namespace.
    EXPECT_EQ(Schema.PreferredPrefix(), "ex");
    EXPECT_TRUE(LoadedFlash.ParentNamespace());
    EXPECT_EQ(LoadedFlash.NamespaceInfo().Prefix(), "ex");
    // Plain's own prefix exif differs from the schema's ex, so it does not share the schema
    // namespace even though the URI is the same.
    EXPECT_FALSE(Plain.ParentNamespace());  // its own prefix for the same namespace
    EXPECT_EQ(Plain.NamespaceInfo().Prefix(), "exif");
    EXPECT_EQ(Plain.ReadValue(), "p");

    EXPECT_EQ(Names(LoadedFlash), (std::vector<std::string>{"Mode", "Fired", "about"}));
    TXMPProperty& Fired = LoadedFlash.GetSubProperty(1);
    EXPECT_FALSE(Fired.ParentNamespace());
    EXPECT_EQ(Fired.NamespaceInfo().Kind(), xsExifAux);
    EXPECT_EQ(Fired.ReadValue(), "False");
    // A field in the schema's URI shares the parent namespace, while the RDF field keeps its own
    // kind.
    EXPECT_TRUE(LoadedFlash.GetSubProperty(0).ParentNamespace());
    EXPECT_EQ(LoadedFlash.GetSubProperty(2).NamespaceInfo().Kind(), xsRDF);

    // Language items are named by their xml:lang, and the whole property reads as the x-default
    // text.
    EXPECT_EQ(Names(LoadedTitle), (std::vector<std::string>{"de", "x-default"}));
    EXPECT_EQ(LoadedTitle.ReadValue(), "Hello");
    for (TXMPProperty& Item : LoadedTitle) {
        EXPECT_TRUE(Item.ParentNamespace());  // items keep their array's namespace
        EXPECT_EQ(Item.NamespaceInfo().Kind(), xsExif);
    }

    // Bag items stay unnamed even when the node carries a language; a structure item keeps its
    // field.
    EXPECT_EQ(Names(LoadedBag), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(LoadedBag.GetSubProperty(1).Kind(), xpStructure);
    EXPECT_EQ(LoadedBag.GetSubProperty(1).GetSubProperty(0).Name(), "F");
    EXPECT_EQ(Changes, 0);
}

TEST_F(XMPModel, LoadedContainerListensToItsNamespace)
{
    TXMPProperty& Flash = Exif.LoadProperty(Node(xpStructure, "exif", ExifURI, "Flash", "", {
        Node(xpStructure, "exif", ExifURI, "Inner", "", {Node(xpSimple, "exif", ExifURI, "Leaf", "1")}),
        Node(xpSimple, "aux", AuxURI, "Fired", "False"),
    }));
    TXMPProperty& Simple = Exif.LoadProperty(Node(xpSimple, "exif", ExifURI, "Simple", "s"));
    EXPECT_TRUE(Flash.ParentNamespace());
    EXPECT_EQ(Changes, 0);

    // Changing the namespace of a loaded structure detaches it from the schema. The change passes
    // to Inner and Leaf, which share it, but not to the aux field, and notifies once.
    Flash.NamespaceInfo().SetPrefix("f");
    EXPECT_FALSE(Flash.ParentNamespace());
    TXMPProperty& Inner = Flash.GetSubProperty(0);
    EXPECT_EQ(Inner.NamespaceInfo().Prefix(), "f");
    EXPECT_EQ(Inner.GetSubProperty(0).NamespaceInfo().Prefix(), "f");
    EXPECT_EQ(Flash.GetSubProperty(1).NamespaceInfo().Prefix(), "aux");
    EXPECT_EQ(Changes, 1);

    // A loaded simple property ignores a direct namespace change: it keeps following the schema
    // and does not notify.
    Simple.NamespaceInfo().SetPrefix("s");  // a simple property does not listen
    EXPECT_TRUE(Simple.ParentNamespace());
    EXPECT_EQ(Changes, 1);
}

TEST_F(XMPModel, SchemaOfUnknownNamespaceLoadedWithoutPrefixHasNone)
{
    TXMPSchema& Other = Packet.FindOrAddSchema("urn:example:other");
    // Loading, unlike AddProperty, accepts a schema without a prefix and does not give it one.
    TXMPProperty& Prop = Other.LoadProperty(Node(xpSimple, "", "urn:example:other", "P", "v"));
    EXPECT_EQ(Other.PreferredPrefix(), "");
    EXPECT_TRUE(Prop.ParentNamespace());
    EXPECT_EQ(Changes, 0);
}

TEST_F(XMPModel, EnumeratorsWalkPropertiesInListOrder)
{
    TXMPProperty& Bag = NewArray("Bag", xpBagArray, {"a", "b"});
    NewProperty("Second");
    std::vector<std::string> Seen;
    // MoveNext must be called before the first GetCurrent and returns false once the list is
    // exhausted.
    for (auto E = Exif.GetEnumerator(); E->MoveNext();) Seen.push_back(E->GetCurrent().Name());
    for (auto E = Bag.GetEnumerator(); E->MoveNext();) Seen.push_back(E->GetCurrent().ReadValue());
    for (TXMPProperty& Prop : Exif) Seen.push_back(Prop.Name());
    EXPECT_EQ(Seen, (std::vector<std::string>{"Bag", "Second", "a", "b", "Bag", "Second"}));
    TXMPProperty& Empty = NewProperty("Empty", xpStructure);
    // An empty structure's enumerator has no first item.
    EXPECT_FALSE(Empty.GetEnumerator()->MoveNext());
}
