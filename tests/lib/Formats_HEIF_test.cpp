/*
 * Tests the HEIF reader and writer on files that HeifFile builds from a THeifLayout, read and
 * written through in-memory streams. Read-back checks compare the Exif and XMP blocks, the primary
 * item's data and the warnings, both from the HEIF layer and from the plain box walker. Write
 * tests run every change over every layout, cover in-place replacement, added items, growth of
 * meta into a free box or past track chunks, and refusals. Damage tests cut and overwrite bytes.
 * Peer-tool tests, skipped without exiftool or heif-convert, rewrite fixtures and a sample corpus
 * and compare what exiftool reads and the decoded pixels.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Tessel.Exif.Formats.HEIF.h"
#include "lib/TestISOBMFF.h"
#include "lib/TestBytes.h"
#include "lib/TestExiftool.h"

using namespace Tessel::Exif;
using namespace TestISOBMFF;

namespace {

// The artist text is searched for in written files to prove the old Exif bytes are gone, so it
// must not occur anywhere else in a test file.
const std::string Tiff = TiffWithArtist("Ann Example");
const std::string Packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";

TBytes AsBytes(const std::string& S)
{
    return TBytes(S.begin(), S.end());
}

// "(none)" keeps an absent block apart from an empty one in the expectation messages.
std::string Text(const std::optional<TBytes>& B)
{
    return B ? std::string(B->begin(), B->end()) : "(none)";
}

TMetadataBlocks ReadBlocks(const std::string& File)
{
    TUserMemoryStream S(File.data(), static_cast<int64_t>(File.size()));
    return NewHEIFFormat()->Read(S);
}

std::string WriteBlocks(const std::string& File, const TMetadataChanges& Changes)
{
    TUserMemoryStream In(File.data(), static_cast<int64_t>(File.size()));
    TMemoryStream Out;
    NewHEIFFormat()->Write(In, Out, Changes);
    return BytesOf(Out);
}

// Uses the first item flagged primary; its data lets tests prove the picture survived a rewrite
// byte for byte.
std::string PrimaryData(const std::string& File)
{
    TUserMemoryStream S(File.data(), static_cast<int64_t>(File.size()));
    for (const THEIFItem& I : ReadHEIFItems(S))
        if (I.Primary) return Text(I.Data);
    return "(no primary item)";
}

// Walks the top-level boxes with the generic box reader alone, so box-level damage is caught
// independently of the HEIF item parsing.
std::vector<std::string> BoxWarnings(const std::string& File)
{
    TUserMemoryStream S(File.data(), static_cast<int64_t>(File.size()));
    std::vector<std::string> Warnings;
    Boxes::ReadBoxes(S, 0, S.Size(), Warnings);
    return Warnings;
}

// Item order is picture, Exif, XMP; other tests index Items[1] as the Exif item and Items[2] as
// the XMP item, so this order must be kept.
THeifLayout Basic()
{
    THeifLayout L;
    L.Items = {Picture(), ExifItem(Tiff), XMPItem(Packet)};
    return L;
}

// The layouts the reader and the writer must both handle, each with an Exif and an XMP item.
std::vector<std::pair<std::string, THeifLayout>> Layouts()
{
    std::vector<std::pair<std::string, THeifLayout>> R;
    R.push_back({"iloc v1 with 4-byte fields", Basic()});
    auto L = Basic();
    // After this first variant, each one starts again from Basic(), so settings never carry over
    // from one layout to the next.
    L.IlocVersion = 0, L.OffsetSize = 8, L.LengthSize = 8, L.BaseSize = 8;
    R.push_back({"iloc v0 with 8-byte fields and a base offset", L});
    L = Basic();
    L.IlocVersion = 2, L.InfeVersion = 3, L.IinfVersion = 1, L.IrefVersion = 1;
    R.push_back({"32-bit item IDs", L});
    L = Basic();
    // Construction method 1 takes the item's extents from the idat box inside meta instead of from
    // the file.
    L.Items[1].Method = L.Items[2].Method = 1;
    R.push_back({"metadata in idat", L});
    L = Basic();
    L.Items[1].Pieces = 3;
    R.push_back({"Exif in three extents", L});
    L = Basic();
    L.MdatFirst = true;
    R.push_back({"meta behind the picture", L});
    L = Basic();
    // Swapping puts Exif behind XMP, so the Exif data is what ends the mdat whose size field is 0.
    std::swap(L.Items[1], L.Items[2]);
    L.MdatToEnd = true;
    R.push_back({"Exif at the end of a size-0 mdat", L});
    L = Basic();
    L.FreeAfterMeta = 200;
    R.push_back({"free box behind meta", L});
    return R;
}

TEST(HEIFFormat, ReadsExifAndXMPItemsOfEveryLayout)
{
    for (const auto& [Name, Layout] : Layouts()) {
        SCOPED_TRACE(Name);
        const TMetadataBlocks B = ReadBlocks(HeifFile(Layout));
        EXPECT_EQ(Text(B.Exif), Tiff);
        EXPECT_EQ(B.XMP.value_or("(none)"), Packet);
        EXPECT_TRUE(B.Warnings.empty()) << B.Warnings.front();
    }
}

TEST(HEIFFormat, HonoursTheOffsetBeforeTheTiffHeader)
{
    struct TCase {
        const char* Name;
        std::string ItemData;
        std::string Expected;
        bool Warned;
    };
    // Exif item data starts with a 4-byte big-endian offset to the TIFF header. An offset of 9999
    // points past the data, yet the TIFF that follows the field is still expected, with a warning.
    // Data with no TIFF header at all, or the 2 bytes "ab" that cannot even hold the field, yield
    // no block and a warning.
    const TCase Cases[] = {
        {"offset 6 over Exif\\0\\0", ExifItemData(Tiff), Tiff, false},
        {"offset 0", ExifItemData(Tiff, false), Tiff, false},
        {"offset pointing nowhere", BE(9999, 4) + Tiff, Tiff, true},
        {"no TIFF header", BE(0, 4) + "nothing here", "(none)", true},
        {"shorter than its offset field", "ab", "(none)", true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto L = Basic();
        L.Items[1].Data = C.ItemData;
        const TMetadataBlocks B = ReadBlocks(HeifFile(L));
        EXPECT_EQ(Text(B.Exif), C.Expected);
        EXPECT_EQ(!B.Warnings.empty(), C.Warned);
    }
}

TEST(HEIFFormat, FindsXMPInItemInformationOfTheOldestForm)
{
    // Entries of version 1 have no item type: the content type alone marks the packet.
    auto L = Basic();
    L.InfeVersion = 1;
    const TMetadataBlocks B = ReadBlocks(HeifFile(L));
    EXPECT_EQ(B.XMP.value_or("(none)"), Packet);
    // Without item types, the Exif item cannot be recognised, so no Exif block is expected.
    EXPECT_FALSE(B.Exif);
}

TEST(HEIFFormat, PrefersTheMetadataItemDescribingThePrimaryItem)
{
    auto L = Basic();
    L.Describes = false;
    // A second Exif item, ID 7, holding a thumbnail's TIFF, is placed ahead of the real one.
    // Without description references the first Exif item wins; with them, the one describing the
    // primary item wins.
    L.Items.insert(L.Items.begin() + 1, TItemSpec{7, "Exif", ExifItemData(TiffWithArtist("thumbnail")), 0, 1, "", false});
    EXPECT_EQ(Text(ReadBlocks(HeifFile(L)).Exif), TiffWithArtist("thumbnail"));
    L.Describes = true;
    EXPECT_EQ(Text(ReadBlocks(HeifFile(L)).Exif), Tiff);
}

// Properties of item ID: the first one `colr` with Profile, the second one ignored.
std::string PropertiesOf(uint32_t ID, const std::string& Profile)
{
    // ipma version 0: 1 entry; a 16-bit item ID; 2 associations; 0x81 is the essential bit plus
    // property index 1 (colr); 2 is index 2 (ispe). The colr type "prof" marks the payload as an
    // ICC profile.
    return Box("iprp", Box("ipco", Box("colr", "prof" + Profile) + Box("ispe", std::string(12, '\0'))) +
                           FullBox("ipma", 0, 0, BE(1, 4) + BE(ID, 2) + BE(2, 1) + BE(0x81, 1) + BE(2, 1)));
}

TEST(HEIFFormat, ReadsTheColourProfileOfThePrimaryItem)
{
    auto L = Basic();
    L.Properties = PropertiesOf(1, "PROFILE");
    EXPECT_EQ(Text(ReadBlocks(HeifFile(L)).ICCProfile), "PROFILE");
    // The profile now belongs to item 2, not the primary item, so no profile may be reported.
    L.Properties = PropertiesOf(2, "PROFILE");
    EXPECT_EQ(Text(ReadBlocks(HeifFile(L)).ICCProfile), "(none)");
}

TEST(HEIFFormat, WriteWithoutChangesCopiesTheFile)
{
    const std::string File = HeifFile(Basic());
    // An empty change set must reproduce the input byte for byte.
    EXPECT_EQ(WriteBlocks(File, {}), File);
}

struct TWriteCase {
    const char* Name;
    std::function<void(TMetadataChanges&)> Change;
    // std::nullopt means the block must be absent after the write.
    std::optional<std::string> Exif, XMP;  // expected afterwards
};

// 300 and 500 extra characters are more than the original blocks hold, so these force the writer
// to grow the file instead of overwriting in place.
const std::string LongTiff = TiffWithArtist(std::string(300, 'L'));
const std::string LongPacket = Packet + std::string(500, ' ');

const TWriteCase WriteCases[] = {
    {"smaller Exif in place", [](auto& C) { C.Exif = TBlockChange<TBytes>::Replaced(AsBytes(TiffWithArtist("Al"))); },
     TiffWithArtist("Al"), Packet},
    {"larger Exif", [](auto& C) { C.Exif = TBlockChange<TBytes>::Replaced(AsBytes(LongTiff)); }, LongTiff, Packet},
    {"larger XMP", [](auto& C) { C.XMP = TBlockChange<std::string>::Replaced(LongPacket); }, Tiff, LongPacket},
    {"both larger", [](auto& C) {
         C.Exif = TBlockChange<TBytes>::Replaced(AsBytes(LongTiff));
         C.XMP = TBlockChange<std::string>::Replaced(LongPacket);
     }, LongTiff, LongPacket},
    {"Exif removed", [](auto& C) { C.Exif = TBlockChange<TBytes>::Removed(); }, std::nullopt, Packet},
    {"both removed", [](auto& C) {
         C.Exif = TBlockChange<TBytes>::Removed();
         C.XMP = TBlockChange<std::string>::Removed();
     }, std::nullopt, std::nullopt},
};

void ExpectWritten(const std::string& Before, const std::string& After, const TWriteCase& C)
{
    EXPECT_TRUE(BoxWarnings(After).empty());
    const TMetadataBlocks B = ReadBlocks(After);
    EXPECT_TRUE(B.Warnings.empty()) << B.Warnings.front();
    EXPECT_EQ(Text(B.Exif), C.Exif.value_or("(none)"));
    EXPECT_EQ(B.XMP.value_or("(none)"), C.XMP.value_or("(none)"));
    // However the metadata moved, the primary item's data must read back unchanged.
    EXPECT_EQ(PrimaryData(After), PrimaryData(Before));
    // What was replaced or removed is gone from the file, not only from the item table.
    if (C.Exif != Tiff) {
        EXPECT_EQ(After.find("Ann Example"), std::string::npos);
    }
}

TEST(HEIFFormat, WritesEveryChangeIntoEveryLayout)
{
    for (const auto& [Name, Layout] : Layouts()) {
        const std::string Before = HeifFile(Layout);
        for (const TWriteCase& C : WriteCases) {
            SCOPED_TRACE(Name + ": " + C.Name);
            TMetadataChanges Changes;
            C.Change(Changes);
            const std::string After = WriteBlocks(Before, Changes);
            ExpectWritten(Before, After, C);
            // Rewriting the output with no changes must pass the same checks, so a written file is
            // itself valid input for the writer.
            ExpectWritten(After, WriteBlocks(After, {}), C);
        }
    }
}

TEST(HEIFFormat, ReplacesInPlaceWhenTheNewBlockFits)
{
    for (const auto& [Name, Layout] : Layouts()) {
        SCOPED_TRACE(Name);
        const std::string Before = HeifFile(Layout);
        TMetadataChanges Changes;
        Changes.Exif = TBlockChange<TBytes>::Replaced(AsBytes(TiffWithArtist("Bob Example")));
        const std::string After = WriteBlocks(Before, Changes);
        // "Bob Example" and "Ann Example" are both 11 characters, so the new TIFF has the old
        // size. An equal file size and an unmoved picture show that the block was overwritten
        // where it lay.
        EXPECT_EQ(After.size(), Before.size());
        EXPECT_EQ(After.find(PictureBytes), Before.find(PictureBytes));
    }
}

TEST(HEIFFormat, AddsMissingItemsDescribingThePrimaryItem)
{
    for (auto [Name, Layout] : Layouts()) {
        SCOPED_TRACE(Name);
        // Keeps only item 1, the picture, so both metadata items must be created from scratch.
        std::erase_if(Layout.Items, [](const TItemSpec& I) { return I.ID != 1; });
        const std::string Before = HeifFile(Layout);
        TMetadataChanges Changes;
        Changes.Exif = TBlockChange<TBytes>::Replaced(AsBytes(Tiff));
        Changes.XMP = TBlockChange<std::string>::Replaced(Packet);
        const std::string After = WriteBlocks(Before, Changes);
        ExpectWritten(Before, After, {"added", {}, Tiff, Packet});
        TUserMemoryStream S(After.data(), static_cast<int64_t>(After.size()));
        std::string Types;
        for (const THEIFItem& I : ReadHEIFItems(S)) Types += I.Type + "/" + I.ContentType + " ";
        // Each item contributes "Type/ContentType "; only the XMP item carries a content type, and
        // the order shows the new items follow the picture.
        EXPECT_EQ(Types, "hvc1/ Exif/ mime/application/rdf+xml ");
        // A cdsc reference must be present, linking the new items to the primary item they
        // describe.
        EXPECT_NE(After.find("cdsc"), std::string::npos);
    }
}

TEST(HEIFFormat, GrowthOfMetaIsTakenUpByAFreeBoxBehindIt)
{
    auto L = Basic();
    // Dropping the XMP item and adding it back makes meta grow, with a 300-byte free box placed
    // behind meta.
    L.FreeAfterMeta = 300;
    L.Items.pop_back();
    const std::string Before = HeifFile(L);
    TMetadataChanges Changes;
    Changes.XMP = TBlockChange<std::string>::Replaced(Packet);
    const std::string After = WriteBlocks(Before, Changes);
    EXPECT_EQ(After.find(PictureBytes), Before.find(PictureBytes));
    // The picture stays at its offset, and the file grows by exactly the packet plus 8 bytes.
    EXPECT_EQ(After.size(), Before.size() + 8 + Packet.size());
    EXPECT_EQ(ReadBlocks(After).XMP, Packet);
}

TEST(HEIFFormat, GrowthOfMetaMendsTheChunkOffsetsOfATrack)
{
    auto L = Basic();
    L.Items.pop_back();
    // A track whose stco holds one chunk offset; the writer must correct that offset when meta
    // grows ahead of the picture.
    L.Moov = Box("moov", Box("trak", Box("mdia", Box("minf", Box("stbl", FullBox("stco", 0, 0, BE(1, 4) + "@@@@"))))));
    const std::string Before = HeifFile(L);
    TMetadataChanges Changes;
    Changes.XMP = TBlockChange<std::string>::Replaced(Packet);
    const std::string After = WriteBlocks(Before, Changes);
    const auto ChunkOffset = [](const std::string& File) {
        // find returns the type field; +4 skips version and flags, +8 the entry count, so +12 is
        // the first chunk offset.
        const size_t At = File.find("stco") + 12;
        return static_cast<size_t>(GetLongWord(reinterpret_cast<const uint8_t*>(File.data() + At), BigEndian));
    };
    // The picture moved later in the file, yet the corrected chunk offset still lands on its
    // bytes.
    EXPECT_GT(After.find(PictureBytes), Before.find(PictureBytes));
    EXPECT_EQ(After.substr(ChunkOffset(After), PictureBytes.size()), PictureBytes);
    EXPECT_EQ(PrimaryData(After), PictureBytes);
}

TEST(HEIFFormat, ExtentsRunningToTheEndKeepTheirDataWhenDataIsAppended)
{
    // Run once with extents in the file and once in idat. In both, the picture's extent runs to
    // the end of its container, inside an mdat that runs to the end of the file, so data the
    // writer appends must not become part of the picture.
    for (const int Method : {0, 1}) {
        SCOPED_TRACE(Method);
        THeifLayout L;
        L.Items = {ExifItem(Tiff, Method), Picture()};
        L.Items[1].Method = Method;
        L.Items[1].OpenEnded = true;
        L.MdatToEnd = true;
        const std::string Before = HeifFile(L);
        ASSERT_EQ(PrimaryData(Before), PictureBytes);
        TMetadataChanges Changes;
        Changes.Exif = TBlockChange<TBytes>::Replaced(AsBytes(LongTiff));
        Changes.XMP = TBlockChange<std::string>::Replaced(Packet);
        const std::string After = WriteBlocks(Before, Changes);
        EXPECT_EQ(PrimaryData(After), PictureBytes);
        EXPECT_EQ(Text(ReadBlocks(After).Exif), LongTiff);
    }
}

TEST(HEIFFormat, RefusesChangesItCannotWriteSoundly)
{
    struct TCase {
        const char* Name;
        std::function<void(THeifLayout&)> Layout;
        std::string Appended;  // top-level boxes behind the file
    };
    const TCase Cases[] = {
        {"no primary item to describe", [](auto& L) { L.Primary.reset(), L.Items = {Picture()}; }, ""},
        {"fragments behind a growing meta", [](auto& L) { L.Items.erase(L.Items.begin() + 1); }, Box("moof", "")},
        {"track nested past any real file",
         [](auto& L) {
             L.Items.erase(L.Items.begin() + 1);
             std::string Nest = FullBox("stco", 0, 0, BE(0, 4));
             // 40 nested trak boxes around the stco; the writer is expected to refuse such depth
             // rather than follow it.
             for (int I = 0; I < 40; ++I) Nest = Box("trak", Nest);
             L.Moov = Box("moov", Nest);
         },
         ""},
        {"file cut inside the last item", [](auto& L) { L.Items[2].Data = "x"; }, ""},
        {"XMP item with properties of its own", [](auto& L) { L.Properties = PropertiesOf(3, "P"); }, ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        auto L = Basic();
        C.Layout(L);
        std::string File = HeifFile(L) + C.Appended;
        // The last item's data is the single byte "x", so cutting one byte ends the file inside
        // that item's extent.
        if (std::string_view(C.Name) == "file cut inside the last item") File.resize(File.size() - 1);
        TMetadataChanges Changes;
        Changes.Exif = TBlockChange<TBytes>::Replaced(AsBytes(LongTiff));
        // When the XMP item has properties of its own, the change also asks to remove XMP, so the
        // writer has to touch that item.
        if (!L.Properties.empty()) Changes.XMP = TBlockChange<std::string>::Removed();
        EXPECT_THROW(WriteBlocks(File, Changes), EInvalidBoxData);
    }
}

TEST(HEIFFormat, MalformedStructureGivesWarningsNotFaults)
{
    const std::string Good = HeifFile(Basic());
    // The found index is the box type; the box itself starts 4 bytes earlier, at its size field.
    const size_t Meta = Good.find("meta") - 4;
    const size_t Iloc = Good.find("iloc") - 4;
    struct TCase {
        const char* Name;
        std::function<void(std::string&)> Damage;
    };
    // In iloc, +12 is the byte holding offset_size and length_size, +14 the item count, and +22
    // the first item's extent count. Setting the byte to 0x34 gives an offset size of 3, which is
    // none of 0, 4 or 8. In iinf, +8 is the entry count.
    const TCase Cases[] = {
        {"meta reaching past the end", [&](auto& F) { F.replace(Meta, 4, BE(0x7FFFFFF0, 4)); }},
        {"meta with a 64-bit size past the end", [&](auto& F) { F.replace(Meta, 8, BE(1, 4) + "meta" + BE(1ull << 40, 8)); }},
        {"meta smaller than its header", [&](auto& F) { F.replace(Meta, 4, BE(7, 4)); }},
        {"huge iloc item count", [&](auto& F) { F.replace(Iloc + 14, 2, BE(0xFFFF, 2)); }},
        {"iloc fields of size 0 and a huge extent count",
         [&](auto& F) { F.replace(Iloc + 12, 2, BE(0, 2)), F.replace(Iloc + 22, 2, BE(0xFFFF, 2)); }},
        {"iloc field size 3", [&](auto& F) { F.replace(Iloc + 12, 1, BE(0x34, 1)); }},
        {"huge iinf count", [&](auto& F) { F.replace(F.find("iinf") + 8, 2, BE(0xFFFF, 2)); }},
        {"cut in the middle", [&](auto& F) { F.resize(F.size() / 2); }},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        std::string File = Good;
        C.Damage(File);
        const TMetadataBlocks B = ReadBlocks(File);
        EXPECT_FALSE(B.Warnings.empty());
        TMetadataChanges Changes;
        Changes.Exif = TBlockChange<TBytes>::Replaced(AsBytes(LongTiff));
        // The writer must refuse with EInvalidBoxData every structure the reader had to warn
        // about.
        EXPECT_THROW(WriteBlocks(File, Changes), EInvalidBoxData);
    }
}

TEST(HEIFFormat, AnyDamageToTheBoxesEndsSoftly)
{
    // Every cut and every overwritten byte of the meta box: reading never raises, writing raises
    // only the library's refusal, and what it writes reads back.
    for (const auto& [Name, Layout] : Layouts()) {
        SCOPED_TRACE(Name);
        const std::string Good = HeifFile(Layout);
        const size_t Meta = Good.find("meta") - 4;
        TMetadataChanges Changes;
        Changes.Exif = TBlockChange<TBytes>::Replaced(AsBytes(LongTiff));
        Changes.XMP = TBlockChange<std::string>::Removed();
        for (size_t At = 0; At < Good.size(); ++At) {
            std::vector<std::string> Damaged = {Good.substr(0, At)};
            for (const char Value : {'\x00', '\xFF', '\x01'})
                if (At >= Meta && At < Meta + 400) Damaged.push_back(Good), Damaged.back()[At] = Value;
            for (const std::string& File : Damaged) {
                try {
                    ReadBlocks(File);
                } catch (const EUnsupportedGraphicFormat&) {
                    // Input that is not recognised as HEIF cannot be written either, so it is
                    // skipped.
                    continue;
                }
                try {
                    // The library's own exceptions and read errors count as refusals; any other
                    // exception fails the test.
                    ReadBlocks(WriteBlocks(File, Changes));
                } catch (const ETesselExifException&) {
                } catch (const EReadError&) {
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Real files and peer tools

bool HeifToolsInstalled()
{
    // Only a result of 127 from the shell counts as heif-convert missing; other results, such as
    // for --help, are accepted.
    return ExiftoolInstalled() && std::system("heif-convert --help >/dev/null 2>&1") != 127;
}

std::string DecodedPixels(const fs::path& File)
{
    // A file of several top-level pictures decodes into one file each.
    const TTempDir Scratch;
    const fs::path Y4m = Scratch.Path() / "decoded.y4m";
    CommandOutput("heif-convert --quiet " + ShellQuote(File.string()) + " " + ShellQuote(Y4m.string()) + " 2>&1");
    std::string Pixels;
    // Each output file contributes its name and bytes, so the comparison covers how many pictures
    // were decoded as well as their pixels.
    for (const std::string& Name : FolderContent(Scratch.Path())) Pixels += Name + ":" + FileBytes(Scratch.Path() / Name);
    return Pixels.empty() ? "(not decoded)" : Pixels;
}

TEST(HEIFFormat, WrittenFilesReadBackInPeerTools)
{
    if (!HeifToolsInstalled()) GTEST_SKIP() << "exiftool or heif-convert missing";
    const fs::path Fixtures = fs::path(TESSEL_FIXTURES_DIR) / "heif";
    const std::string ArtistTiff = TiffWithArtist("Peer Check");
    const std::string Xmp =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
        "<rdf:li xml:lang='x-default'>Peer title</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
    struct TCase {
        const char* Fixture;
        bool Remove;
        // 5000 zero bytes behind the TIFF make the Exif block larger than the one in the fixture.
        std::string Padding;  // after the TIFF block, to make it grow
    };
    const TCase Cases[] = {
        {"tiny.heic", false, ""},        {"tiny.avif", false, ""},
        {"tiny-tagged.heic", false, ""}, {"tiny-tagged.heic", false, std::string(5000, '\0')},
        {"tiny-tagged.heic", true, ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Fixture) + (C.Remove ? " removed" : C.Padding.empty() ? "" : " grown"));
        TTempDir Dir;
        const fs::path In = Fixtures / C.Fixture;
        TMetadataChanges Changes;
        if (C.Remove) {
            Changes.Exif = TBlockChange<TBytes>::Removed();
            Changes.XMP = TBlockChange<std::string>::Removed();
        } else {
            Changes.Exif = TBlockChange<TBytes>::Replaced(AsBytes(ArtistTiff + C.Padding));
            Changes.XMP = TBlockChange<std::string>::Replaced(Xmp);
        }
        const fs::path Out = Dir.Write(In.filename().string(), WriteBlocks(FileBytes(In), Changes));
        const auto Json = ExiftoolJson("-a -G1", Dir.Path());
        ASSERT_EQ(Json.size(), 1u);
        const TJsonObject& Tags = Json.begin()->second;
        EXPECT_EQ(Tags.contains("IFD0:Artist") ? TextOf(Tags.at("IFD0:Artist")) : "", C.Remove ? "" : "Peer Check");
        EXPECT_EQ(Tags.contains("XMP-dc:Title") ? TextOf(Tags.at("XMP-dc:Title")) : "", C.Remove ? "" : "Peer title");
        // After writing, no GPS tags may be present.
        EXPECT_EQ(Tags.contains("GPS:GPSLatitude"), false);
        EXPECT_TRUE(ExiftoolWarnings(Dir.Path()).empty());
        EXPECT_EQ(DecodedPixels(Out), DecodedPixels(In));
        const std::string Info = CommandOutput("heif-info " + ShellQuote(Out.string()) + " 2>&1");
        // heif-info must list an Exif block exactly when it was not removed.
        EXPECT_EQ(Info.find("Exif:") != std::string::npos, !C.Remove) << Info;
    }
}

// Every HEIF file of the sample corpus: read without a fault; where the metadata can be written,
// putting the same blocks back, once in place and once grown, leaves what exiftool reads and the
// pixels as they were.
TEST(HEIFFormat, CorpusFilesReadAndRewriteLosslessly)
{
    const fs::path Corpus = fs::path(TESSEL_CORPUS_DIR) / "formats";
    std::error_code Error;
    if (!fs::is_directory(Corpus, Error) || !HeifToolsInstalled()) GTEST_SKIP() << "no corpus or tools";
    TTempDir InDir, InPlaceDir, GrownDir;
    size_t Written = 0;
    for (const auto& Entry : fs::directory_iterator(Corpus)) {
        const std::string Name = Entry.path().filename().string();
        if (!StartsStr("heic_", Name) && !StartsStr("avif_", Name)) continue;
        SCOPED_TRACE(Name);
        const std::string File = FileBytes(Entry.path());
        TMetadataBlocks B;
        try {
            B = ReadBlocks(File);
        } catch (const EUnsupportedGraphicFormat&) {
            continue;
        }
        // Only files that read without warnings and carry Exif are rewritten; the others are only
        // read.
        if (!B.Warnings.empty() || !B.Exif) continue;
        TMetadataChanges Same, Grown;
        Same.Exif = TBlockChange<TBytes>::Replaced(*B.Exif);
        TBytes Padded = *B.Exif;
        // 4096 zero bytes make the grown Exif too large to fit in place.
        Padded.resize(Padded.size() + 4096);
        Grown.Exif = TBlockChange<TBytes>::Replaced(Padded);
        if (B.XMP) {
            Same.XMP = TBlockChange<std::string>::Replaced(*B.XMP);
            Grown.XMP = TBlockChange<std::string>::Replaced(*B.XMP + std::string(2048, ' '));
        }
        InDir.Write(Name, File);
        const fs::path A = InPlaceDir.Write(Name, WriteBlocks(File, Same));
        const fs::path G = GrownDir.Write(Name, WriteBlocks(File, Grown));
        // Writing the same blocks back must keep the file size, proving that the in-place path was
        // taken.
        EXPECT_EQ(FileBytes(A).size(), File.size());
        // Decoding takes long: the smaller files stand for the rest.
        if (File.size() < 1000000) {
            EXPECT_EQ(DecodedPixels(G), DecodedPixels(Entry.path()));
        }
        ++Written;
    }
    // Only media data entries and the file size may change between input and output; every other
    // tag exiftool reports must match.
    const auto MayDiffer = [](const TJsonObject&, const TJsonObject&, const std::string& Key) {
        return StartsStr("QuickTime:MediaData", Key) || Key == "File:FileSize";
    };
    ExpectExiftoolReadsTheSame(InDir.Path(), InPlaceDir.Path(), Written, "-a -G1 -n", MayDiffer);
    ExpectExiftoolReadsTheSame(InDir.Path(), GrownDir.Path(), Written, "-a -G1 -n", MayDiffer);
    // Guards against a corpus that offered no writable HEIF file, which would make the comparisons
    // above vacuous.
    EXPECT_GT(Written, 0u);
}

}  // namespace
