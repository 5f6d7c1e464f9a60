/*
 * Tests the JPEG XL handler on its two inputs, a bare codestream and a box container: it reads
 * Exif and XMP blocks, warns on damage and writes changes back. Files are built in memory around
 * one fixture codestream and passed through ReadBlocks and WriteBlocks on a format from
 * NewJXLFormat. BoxesOf splits each written file again, so box order and each payload can be
 * compared. One test also hands the files to exiftool and djxl, and is skipped when either is
 * absent.
 */
#include <gtest/gtest.h>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.Formats.JXL.h"
#include "lib/TestContainers.h"

using namespace TestContainers;

namespace {

// Loaded on the first call and shared after that, so every container built here holds the same
// codestream bytes.
const std::string& Codestream()
{
    static const std::string Bytes = Fixture("jxl-codestream-5x3.jxl");
    return Bytes;
}

// A container of the fixture's codestream with Boxes before it.
std::string Container(const std::string& Boxes) { return JXLHead() + Boxes + Box("jxlc", Codestream()); }

struct TParsedBox {
    std::string Type, Data;
};

// Splits a file into its top-level boxes, keeping each four-character type and the payload after
// the header, so tests can compare box order and contents.
std::vector<TParsedBox> BoxesOf(const std::string& File)
{
    std::vector<TParsedBox> Boxes;
    const auto U32 = [&File](size_t At) { return GetLongWord(reinterpret_cast<const uint8_t*>(File.data()) + At, BigEndian); };
    size_t Pos = 0;
    while (Pos + 8 <= File.size()) {
        uint64_t Size = U32(Pos), Header = 8;
        // A 32-bit size of 1 means the real size is the 64-bit value in the next eight bytes, and
        // the header becomes 16 bytes. If the next words are 0 and 100, the box is 100 bytes long
        // with 84 bytes of payload.
        if (Size == 1) Size = uint64_t{U32(Pos + 8)} << 32 | U32(Pos + 12), Header = 16;
        // A size of 0 makes the box run to the end of the file. The "last box to the end" read
        // case depends on this.
        if (Size == 0) Size = File.size() - Pos;
        Boxes.push_back({File.substr(Pos + 4, 4), File.substr(Pos + Header, Size - Header)});
        Pos += Size;
    }
    // The boxes must cover the file exactly. A last size that runs past the end leaves Pos beyond
    // File.size() and fails here.
    EXPECT_EQ(Pos, File.size());
    return Boxes;
}

std::string TypesOf(const std::vector<TParsedBox>& Boxes)
{
    std::string Types;
    for (const auto& B : Boxes) Types += (Types.empty() ? "" : ",") + B.Type;
    return Types;
}

}  // namespace

TEST(JXLFormat, HeaderTestKnowsContainerAndCodestream)
{
    // Accepted are a full container, a bare codestream and the two bytes FF 0A alone. Refused are
    // the start of a JPEG and a container header cut to eleven bytes.
    const std::pair<std::string, bool> Cases[] = {
        {Container(""), true}, {Codestream(), true}, {Bin({0xFF, 0x0A}), true}, {Bin({0xFF, 0xD8, 0xFF}), false}, {JXLHead().substr(0, 11), false},
    };
    for (const auto& [Bytes, Expected] : Cases) {
        rtl::TMemoryStream S;
        // With a leading "x" and the stream at position 1, the check must look from the current
        // position, not from the start of the stream.
        SetBytes(S, "x" + Bytes);
        S.SetPosition(1);
        EXPECT_EQ(HasJXLHeader(S), Expected);
        EXPECT_EQ(S.Position(), 1);
    }
}

TEST(JXLFormat, ReadsPlainAndPackedBoxes)
{
    const std::string Tiff = ArtistTiff(), Packet = TitlePacket("Box");
    struct TCase {
        const char* Name;
        std::string File;
        std::optional<std::string> Exif, XMP;
        size_t Warnings;
    };
    // Each case gives the expected EXIF and XMP ({} means none) and a warning count. An Exif
    // payload starts with a four-byte big-endian offset to the TIFF header, so an offset of 6
    // skips "Exif" and two zeros. An offset past the box, or one that points at no TIFF, drops the
    // block with one warning. A damaged brob, or a brob inside a brob, also costs one warning.
    // Only the first of two XMP blocks is used.
    const TCase Cases[] = {
        {"plain", Container(ExifBox(Tiff) + Box("xml ", Packet)), Tiff, Packet, 0},
        {"offset to the TIFF header", Container(ExifBox(Tiff, 6, "Exif" + Bin({0, 0}))), Tiff, {}, 0},
        {"offset past the box", Container(ExifBox(Tiff, 0x7FFFFFFF)), {}, {}, 1},
        {"no TIFF where the offset points", Container(ExifBox("nothing at all")), {}, {}, 1},
        {"Exif box too short", Container(Box("Exif", "ab")), {}, {}, 1},
        {"packed", Container(Brob("Exif", U32BE(0) + Tiff) + Brob("xml ", Packet)), Tiff, Packet, 0},
        {"packed data damaged", Container(Box("brob", "xml " + Packed(Packet).substr(0, 10))), {}, {}, 1},
        {"packed in packed", Container(Box("brob", "brob" + Packed(Packet))), {}, {}, 1},
        {"64-bit sizes, after the codestream", Container("") + LongBox("xml ", Packet), {}, Packet, 0},
        {"last box to the end", JXLHead() + Box("jxlc", Codestream()) + U32BE(0) + "Exif" + U32BE(0) + Tiff, Tiff, {}, 0},
        {"first of two counts", Container(Box("xml ", Packet) + Brob("xml ", "second")), {}, Packet, 1},
        {"bare codestream", Codestream(), {}, {}, 0},
    };
    auto Format = NewJXLFormat();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        ExpectBlocks(ReadBlocks(*Format, Case.File), Case.Exif, Case.XMP, Case.Warnings);
    }
}

TEST(JXLFormat, MalformedBoxesWarnAndRefuseToBeWritten)
{
    const std::string Packet = TitlePacket("x"), Tiff = ArtistTiff();
    const std::string Good = Container(Box("xml ", Packet));
    struct TCase {
        const char* Name;
        std::string File;
        bool XMPFound;
    };
    // XMPFound is true where the good xml box comes before the damage and false where the damage
    // comes first.
    const TCase Cases[] = {
        {"size past the end", Container(Box("xml ", Packet)) + U32BE(0x7FFFFFFF) + "Exif" + Tiff, true},
        {"64-bit size past the end", Good + U32BE(1) + "xml " + U32BE(0xFFFFFFFF) + U32BE(0xFFFFFFFF) + Packet, true},
        {"size smaller than the header", JXLHead() + U32BE(4) + "xml " + Packet + Box("jxlc", Codestream()), false},
        {"64-bit size smaller than the header", JXLHead() + U32BE(1) + "xml " + U32BE(0) + U32BE(12) + Box("jxlc", Codestream()), false},
        {"cut header", Good + Bin({0, 0, 0}), true},
        {"cut box", Good.substr(0, Good.size() - 5), true},
    };
    auto Format = NewJXLFormat();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TMetadataBlocks Blocks = ReadBlocks(*Format, Case.File);
        EXPECT_FALSE(Blocks.Warnings.empty());
        EXPECT_EQ(Blocks.XMP.has_value(), Case.XMPFound);
        // Reading accepts each damaged file with a warning, but writing one throws instead of
        // producing output.
        EXPECT_THROW(WriteBlocks(*Format, Case.File, AddExifAndXMP(Tiff, Packet)), ETesselExifException);
    }
    EXPECT_THROW(ReadBlocks(*Format, "RIFF"), EUnsupportedGraphicFormat);
    EXPECT_THROW(ReadBlocks(*Format, ""), EUnsupportedGraphicFormat);
    // Changed EXIF would break the restoring of the JPEG the file was made of.
    const std::string FromJPEG = Container(Box("jbrd", "reconstruction") + ExifBox(Tiff));
    EXPECT_THROW(WriteBlocks(*Format, FromJPEG, AddExifAndXMP(Tiff, Packet)), ETesselExifException);
    // With no changes the file comes back byte for byte, so the jbrd refusal applies only when
    // metadata would change.
    EXPECT_EQ(WriteBlocks(*Format, FromJPEG, {}), FromJPEG);
    // A container whose codestream is missing has no picture to keep; one without a file type box
    // is read with a warning.
    EXPECT_THROW(WriteBlocks(*Format, JXLHead() + Box("xml ", Packet), AddExifAndXMP(Tiff, Packet)), ETesselExifException);
    // Only the first 12 of the 32 header bytes are kept, which drops the ftyp box that follows the
    // signature box.
    EXPECT_EQ(ReadBlocks(*Format, JXLHead().substr(0, 12) + Box("jxlc", Codestream())).Warnings.size(), 1u);
}

TEST(JXLFormat, ABareCodestreamIsWrappedForNewMetadata)
{
    auto Format = NewJXLFormat();
    const std::string Tiff = ArtistTiff(), Packet = TitlePacket("Wrapped");
    // Writing into a bare codestream wraps it: JXLHead, an Exif box holding a zero offset and the
    // TIFF, the packet in an xml box, then the codestream unchanged in a jxlc box.
    const std::string Written = WriteBlocks(*Format, Codestream(), AddExifAndXMP(Tiff, Packet));
    const auto Boxes = BoxesOf(Written);
    ASSERT_EQ(TypesOf(Boxes), "JXL ,ftyp,Exif,xml ,jxlc");
    EXPECT_EQ(Written.substr(0, 32), JXLHead());
    EXPECT_EQ(Boxes[2].Data, U32BE(0) + Tiff);
    EXPECT_EQ(Boxes[3].Data, Packet);
    EXPECT_EQ(Boxes[4].Data, Codestream());
    const TMetadataBlocks Back = ReadBlocks(*Format, Written);
    EXPECT_EQ(Back.Exif, ToBytes(Tiff));
    EXPECT_EQ(Back.XMP, Packet);
    EXPECT_TRUE(Back.Warnings.empty());

    TMetadataChanges Removal;
    Removal.XMP = TBlockChange<std::string>::Removed();
    // A bare codestream has no XMP to remove, so nothing is written and it comes back unwrapped
    // and unchanged.
    EXPECT_EQ(WriteBlocks(*Format, Codestream(), Removal), Codestream());
}

// Changed blocks leave their boxes, plain or packed, wherever they were; the new ones stand
// before the codestream. Every other box keeps its bytes and its place.
TEST(JXLFormat, ReplacesKeepsAndRemovesBoxes)
{
    const std::string OldTiff = ArtistTiff('O'), NewTiff = ArtistTiff('N');
    const std::string OldPacket = TitlePacket("Old"), NewPacket = TitlePacket("New");
    // The writer must pass these through untouched: a jxll box, an opaque jumb box between the two
    // jxlp parts of the split codestream, and metadata both packed (EXIF in brob) and plain (XMP
    // after the codestream).
    const std::string Level = Box("jxll", Bin({10})), Jumbf = Box("jumb", "opaque");
    const std::string PackedExif = Brob("Exif", U32BE(0) + OldTiff);
    const std::string Part1 = Box("jxlp", U32BE(0) + Codestream().substr(0, 50));
    const std::string Part2 = Box("jxlp", U32BE(0x80000001) + Codestream().substr(50));
    const std::string File = JXLHead() + Level + PackedExif + Part1 + Jumbf + Part2 + Box("xml ", OldPacket);
    struct TCase {
        const char* Name;
        TBlockChange<TBytes> Exif;
        TBlockChange<std::string> XMP;
        std::string Types;
    };
    // Types is the expected top-level order. A replaced packed EXIF becomes a plain Exif box where
    // the brob was. A replaced XMP moves from behind the codestream to before the first jxlp.
    const TCase Cases[] = {
        {"keep both", {}, {}, "JXL ,ftyp,jxll,brob,jxlp,jumb,jxlp,xml "},
        {"replace the packed EXIF", TBlockChange<TBytes>::Replaced(ToBytes(NewTiff)), {}, "JXL ,ftyp,jxll,Exif,jxlp,jumb,jxlp,xml "},
        {"replace XMP, remove EXIF", TBlockChange<TBytes>::Removed(), TBlockChange<std::string>::Replaced(NewPacket),
         "JXL ,ftyp,jxll,xml ,jxlp,jumb,jxlp"},
        {"remove both", TBlockChange<TBytes>::Removed(), TBlockChange<std::string>::Removed(), "JXL ,ftyp,jxll,jxlp,jumb,jxlp"},
    };
    auto Format = NewJXLFormat();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TMetadataChanges Changes;
        Changes.Exif = Case.Exif;
        Changes.XMP = Case.XMP;
        const std::string Written = WriteBlocks(*Format, File, Changes);
        EXPECT_EQ(TypesOf(BoxesOf(Written)), Case.Types);
        for (const std::string& Kept : {Level, Part1, Jumbf, Part2}) EXPECT_NE(Written.find(Kept), std::string::npos);
        const TMetadataBlocks Back = ReadBlocks(*Format, Written);
        // Gives the block expected on reading back: the old value when kept, the new value when
        // replaced, and none when removed.
        const auto Expected = [](const auto& Change, const auto& Old) {
            using T = std::decay_t<decltype(Old)>;
            return Change.Action == Change.Keep ? std::optional<T>(Old) : Change.Action == Change.Replace ? std::optional<T>(Change.Value) : std::nullopt;
        };
        EXPECT_EQ(Back.Exif, Expected(Case.Exif, ToBytes(OldTiff)));
        EXPECT_EQ(Back.XMP, Expected(Case.XMP, OldPacket));
        if (Case.Exif.Action == Case.Exif.Keep) {
            // A kept EXIF must stay in its original brob box, not be unpacked and written again as
            // a plain box.
            EXPECT_NE(Written.find(PackedExif), std::string::npos);
        }
    }
}

TEST(JXLFormat, PeersReadTheNewMetadataAndDecodeTheSamePixels)
{
    if (!ExiftoolInstalled() || !ToolInstalled("djxl")) GTEST_SKIP() << "exiftool or djxl missing";
    TTempDir Dir;
    auto Format = NewJXLFormat();
    const std::pair<const char*, std::string> Files[] = {
        {"bare.jxl", Codestream()},
        {"packed.jxl", Container(Brob("Exif", U32BE(0) + ArtistTiff('O')) + Brob("xml ", TitlePacket("Old")))},
    };
    for (const auto& [Name, Bytes] : Files) {
        SCOPED_TRACE(Name);
        const fs::path Before = Dir.Write(std::string("before-") + Name, Bytes);
        const fs::path After = Dir.Write(std::string("after-") + Name, WriteBlocks(*Format, Bytes, AddExifAndXMP(ArtistTiff(), TitlePacket("Peers"))));
        const TExiftoolView Old = ExiftoolView(Before), New = ExiftoolView(After);
        EXPECT_EQ(New.Artist, "Ann");
        EXPECT_EQ(New.Title, "Peers");
        // Compares the exiftool views so that the written file raises no warning the original did
        // not.
        ExpectNoNewWarning(Old, New);
        const std::string Pixels = DecodedPixels("djxl %1 %2", Before, ".ppm");
        EXPECT_FALSE(Pixels.empty());
        // djxl must decode identical pixels before and after, which shows the codestream came
        // through the rewrite intact.
        EXPECT_EQ(DecodedPixels("djxl %1 %2", After, ".ppm"), Pixels);
    }
}
