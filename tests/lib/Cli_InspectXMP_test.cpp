/*
 * Checks the xmp member that inspect and show print for a JPEG's XMP packet: schemas with their
 * URI and prefix, and properties as simple values, structures with fields, or arrays with items. A
 * built packet fixes the exact JSON. A broken packet fixes the error message, and a file without
 * XMP fixes the absence of the member. The corpus test flattens our properties into values the way
 * exiv2 -PXkycv prints them, then compares both lists sorted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestCli.h"
#include "lib/TestJPEG.h"
#include "lib/TestXMP.h"

namespace {

// Builds an APP1 segment holding the XMP header and the packet, then a three-byte scan segment,
// both wrapped by JPEGFile.
std::string JPEGWithXMP(std::string_view Packet)
{
    return JPEGFile(JPEGSegment(jmApp1, XMPHeaderText() + std::string(Packet)) + JPEGSegment(jmStartOfScan, Bin({0, 0, 0})));
}

// The values of a property as exiv2 -PXkycv prints them: a simple value; the items of an array
// of simple values joined by ", " (a language alternative's as lang="..." value); the values of
// the fields and items of anything else, each on its own.
void CollectValues(const TJson& Prop, std::vector<std::string>& Values)
{
    const std::string& Kind = Prop["kind"].String();
    if (Kind == "xpSimple") {
        Values.push_back(Prop["value"].String());
        return;
    }
    // Structures recurse through their fields; every other kind recurses through its items.
    const TJsonArray& Subs = Prop[Kind == "xpStructure" ? "fields" : "items"].Array();
    // An array is flat only when every item is simple; an empty array counts as flat and gives one
    // empty value.
    const bool Flat = Kind != "xpStructure" &&
                      std::ranges::all_of(Subs, [](const TJson& Sub) { return Sub["kind"].String() == "xpSimple"; });
    if (!Flat) {
        for (const TJson& Sub : Subs) CollectValues(Sub, Values);
        return;
    }
    std::string Joined;
    for (const TJson& Sub : Subs) {
        // For example, a bag of "a" and "b" gives "a, b", and a language alternative with
        // x-default "T" gives lang="x-default" T. An item without a name gets lang="".
        if (!Joined.empty()) Joined += ", ";
        if (Kind == "xpAltArray") Joined += "lang=\"" + (Sub.Has("name") ? Sub["name"].String() : "") + "\" ";
        Joined += Sub["value"].String();
    }
    Values.push_back(Joined);
}

// The first line of each value exiv2 lists; nothing when exiv2 cannot decode the packet. Rows of
// structures and arrays that hold rows of their own are no values.
std::vector<std::string> Exiv2Values(const std::string& FileName)
{
    // Standard error is merged into the output so that exiv2's decode failure can be found in it.
    const std::string Output = CommandOutput("exiv2 -PXkycv " + ShellQuote(FileName) + " 2>&1");
    if (Output.find("Failed to decode XMP") != std::string::npos) return {};
    // A row is the key, a type word and a count, then optionally two spaces and the value. An
    // unmatched group 3 gives an empty value, and lines that do not match are dropped.
    static const std::regex Row(R"(^(Xmp\.\S+)\s+\S+\s+\d+(  (.*))?$)");
    std::vector<std::pair<std::string, std::string>> Rows;
    std::istringstream Lines(Output);
    std::smatch M;
    for (std::string Line; std::getline(Lines, Line);)
        if (std::regex_match(Line, M, Row)) Rows.emplace_back(M[1], M[3]);
    std::vector<std::string> Values;
    for (const auto& [Key, Value] : Rows) {
        // A key is a container when another row's key extends it right at '/' or '[', as
        // Xmp.dc.subject[1] extends Xmp.dc.subject. Checking the next character keeps a key that
        // merely shares a prefix from counting.
        const bool Container = std::ranges::any_of(Rows, [&Key](const auto& Other) {
            return Other.first.size() > Key.size() && Other.first.starts_with(Key) &&
                   (Other.first[Key.size()] == '/' || Other.first[Key.size()] == '[');
        });
        if (!Container) Values.push_back(Value);
    }
    return Values;
}

// Returns the whole string when it has no newline.
std::string FirstLine(const std::string& S) { return S.substr(0, S.find('\n')); }

}  // namespace

TEST(CliInspectXMP, InspectAndShowListTheSchemasAndPropertiesOfThePacket)
{
    const std::string Packet = PacketText(
        "<rdf:Description rdf:about=\"urn:a\" xmlns:dc=\"" + DcURI + "\" xmlns:exif=\"" + ExifURI + "\" xmlns:aux=\"" +
        AuxURI + "\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>"
        "<dc:subject><rdf:Bag><rdf:li>a</rdf:li></rdf:Bag></dc:subject>"
        "<exif:Flash exif:Fired=\"False\" aux:Mode=\"2\"/></rdf:Description>");
    TTempDir Dir;
    const auto WithXMP = Dir.Write("x.jpg", JPEGWithXMP(Packet));
    // A packet cut off inside its root element.
    const auto Broken = Dir.Write("b.jpg", JPEGWithXMP("<?xpacket begin=''?><x:xmpmeta"));
    const auto Without = Dir.Write("n.jpg", JPEGFile(JPEGSegment(jmStartOfScan, Bin({0, 0, 0}))));
    const TRun Run = RunCli({"inspect", WithXMP.string(), Broken.string(), Without.string()});
    EXPECT_EQ(Run.ExitCode, 0);
    const TJsonArray Objects = Parse(Run);
    ASSERT_EQ(Objects.size(), 3u);

    // exif:Flash has only attributes, so it becomes a structure; its field Mode carries its own
    // aux URI and prefix, and aux gets no schema of its own.
    const TJson Expected = TJsonReader(R"({"about": "urn:a", "schemas": [
        {"uri": "http://ns.adobe.com/exif/1.0/", "prefix": "exif", "properties": [
            {"name": "Flash", "kind": "xpStructure", "fields": [
                {"name": "Fired", "kind": "xpSimple", "value": "False"},
                {"name": "Mode", "uri": "http://ns.adobe.com/exif/1.0/aux/", "prefix": "aux", "kind": "xpSimple", "value": "2"}]}]},
        {"uri": "http://purl.org/dc/elements/1.1/", "prefix": "dc", "properties": [
            {"name": "title", "kind": "xpAltArray", "items": [{"name": "x-default", "kind": "xpSimple", "value": "T"}]},
            {"name": "subject", "kind": "xpBagArray", "items": [{"kind": "xpSimple", "value": "a"}]}]}]})")
                                .ReadDocument();
    EXPECT_EQ(Objects[0]["xmp"], Expected);
    // The parse failure stays inside the xmp member: the file object has no error and the run
    // exits 0.
    EXPECT_EQ(Objects[1]["xmp"]["error"].String(), "XMP packet is not valid");
    EXPECT_FALSE(Objects[1].Has("error"));
    EXPECT_FALSE(Objects[2].Has("xmp"));

    // show reads the packet the EXIF container found and always has the member.
    const TRun Show = RunCli({"show", WithXMP.string(), Broken.string(), Without.string()});
    EXPECT_EQ(Show.ExitCode, 0);
    const TJsonArray Shown = Parse(Show);
    ASSERT_EQ(Shown.size(), 3u);
    EXPECT_EQ(Shown[0]["xmp"], Expected);
    EXPECT_EQ(Shown[1]["xmp"]["error"].String(), "XMP packet is not valid");
    // Without a packet, show still prints the member, with an empty about and no schemas.
    EXPECT_EQ(Shown[2]["xmp"], TJsonReader(R"({"about": "", "schemas": []})").ReadDocument());
}

// The values exiv2 reads from each packet are ours, in the same numbers.
TEST(CliInspectXMPCorpus, ValuesAgreeWithExiv2)
{
    const auto Files = CorpusFiles();
    if (Files.empty()) GTEST_SKIP() << "no corpus at " << TESSEL_CORPUS_DIR;
    if (!Exiv2Installed()) GTEST_SKIP() << "exiv2 is not installed";
    const TJsonArray Objects = Inspect(Files);
    ASSERT_EQ(Objects.size(), Files.size());
    size_t Compared = 0, WithXMP = 0;
    for (size_t I = 0; I < Files.size(); ++I) {
        if (!Objects[I].Has("xmp")) continue;
        ++WithXMP;
        const TJson& XMP = Objects[I]["xmp"];
        // A packet we could not parse fails the test for any corpus file that has one.
        ASSERT_FALSE(XMP.Has("error")) << Files[I];
        auto Theirs = Exiv2Values(Files[I]);
        // exiv2 gave no values, either because it failed to decode the packet or because it listed
        // nothing.
        if (Theirs.empty()) continue;  // a packet exiv2 refuses
        std::vector<std::string> Ours;
        for (const TJson& Schema : XMP["schemas"].Array())
            for (const TJson& Prop : Schema["properties"].Array()) CollectValues(Prop, Ours);
        // exiv2 reports an about value of the form "uuid:..." as the instance ID.
        if (Theirs.size() == Ours.size() + 1 && std::ranges::count(Theirs, XMP["about"].String()) == 1)
            Ours.push_back(XMP["about"].String());
        // Each exiv2 row holds only the first line of a value, so ours are cut the same way; both
        // are then sorted so that order does not matter.
        for (auto& V : Ours) V = FirstLine(V);
        std::ranges::sort(Ours);
        std::ranges::sort(Theirs);
        EXPECT_EQ(Ours, Theirs) << Files[I];
        ++Compared;
    }
    std::printf("the XMP values of %zu of %zu files with XMP agree with exiv2 -PXkycv\n", Compared, WithXMP);
    EXPECT_GT(Compared, 0u);
}
