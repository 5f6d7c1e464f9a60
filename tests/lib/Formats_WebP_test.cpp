/*
 * Tests the WebP metadata format: reading EXIF, XMP and ICC chunks, warning on malformed sizes and
 * chunks, and writing changes back. Inputs are RIFF files built in memory or cwebp fixtures
 * patched byte by byte. Written files are split back into chunks by ChunksOf, which also checks
 * the RIFF size and the pad bytes. Each write test then compares chunk order, the VP8X flags byte
 * and canvas, and payloads. A simple file gains a VP8X chunk when metadata is added, while an
 * extended file keeps its other chunks in their order. Peer-tool and corpus tests run only when
 * the tools or the folder exist.
 */
#include <gtest/gtest.h>

#include "Tessel.Exif.BaseUtils.h"
#include "Tessel.Exif.Formats.WebP.h"
#include "lib/TestContainers.h"

using namespace TestContainers;

namespace {

// One chunk as read back: its four-character ID, with any trailing space, and its payload without
// the pad byte.
struct TParsedChunk {
    std::string ID;
    std::string Data;
};

// The chunks of a file this test suite wrote, checking the RIFF size and the padding on the way.
std::vector<TParsedChunk> ChunksOf(const std::string& File)
{
    std::vector<TParsedChunk> Chunks;
    EXPECT_EQ(File.substr(0, 4), "RIFF");
    const auto U32 = [&File](size_t At) { return GetLongWord(reinterpret_cast<const uint8_t*>(File.data()) + At, SmallEndian); };
    // The RIFF size counts everything after its own field, so the file is that value plus 8 bytes
    // long.
    EXPECT_EQ(U32(4) + 8, File.size()) << "RIFF size";
    // Chunks start at 12, after "RIFF", the size field and the form type.
    size_t Pos = 12;
    // Fewer than 8 bytes left cannot hold a chunk header; such leftovers make the final check fail
    // instead of being parsed.
    while (Pos + 8 <= File.size()) {
        const uint32_t Size = U32(Pos + 4);
        // substr clamps a size that runs past the end, so a cut chunk yields short data here. The
        // position check at the end then fails.
        Chunks.push_back({File.substr(Pos, 4), File.substr(Pos + 8, Size)});
        // An odd size is followed by one zero pad byte that the size does not count. For example,
        // size 3 advances the position by 8 + 3 + 1 = 12.
        if (Size & 1) {
            EXPECT_EQ(File.at(Pos + 8 + Size), '\0') << "pad byte of " << Chunks.back().ID;
        }
        Pos += 8 + Size + (Size & 1);
    }
    EXPECT_EQ(Pos, File.size());
    return Chunks;
}

std::string IDsOf(const std::vector<TParsedChunk>& Chunks)
{
    std::string IDs;
    // Produces, for example, "VP8X,VP8 ,EXIF". The IDs keep their trailing spaces, so expected
    // strings must include them.
    for (const auto& C : Chunks) IDs += (IDs.empty() ? "" : ",") + C.ID;
    return IDs;
}

// The picture chunk of a fixture made by cwebp.
std::string BitstreamChunk(const std::string& File) { return File.substr(12); }

// The fixtures' bytes, read when a test first asks for them.
const std::string& Lossy()
{
    // A function-local static, so the fixture file is read once, on the first call, and shared by
    // every later test.
    static const std::string Bytes = Fixture("webp-lossy-5x3.webp");
    return Bytes;
}
const std::string& Lossless()
{
    static const std::string Bytes = Fixture("webp-lossless-alpha-4x4.webp");
    return Bytes;
}
const std::string& Animated()
{
    static const std::string Bytes = Fixture("webp-animated-2-frames.webp");
    return Bytes;
}

// The file with its RIFF size set to what follows the size field.
std::string Resized(std::string File)
{
    // Tests call this after cutting or appending bytes, so that the RIFF size is correct and only
    // the intended fault remains.
    File.replace(4, 4, U32LE(static_cast<uint32_t>(File.size() - 8)));
    return File;
}

}  // namespace

TEST(WebPFormat, HeaderTestLeavesThePosition)
{
    rtl::TMemoryStream S;
    // A two-byte prefix with the position at 2 checks that detection starts at the current
    // position and restores it.
    SetBytes(S, "xx" + Lossy());
    S.SetPosition(2);
    EXPECT_TRUE(HasWebPHeader(S));
    EXPECT_EQ(S.Position(), 2);
    // From position 0 the stream begins with "xx", so no WebP header is found there.
    S.SetPosition(0);
    EXPECT_FALSE(HasWebPHeader(S));
    // A RIFF container whose form type is not WEBP.
    SetBytes(S, "RIFF\4\0\0\0WAVE");
    EXPECT_FALSE(HasWebPHeader(S));
}

TEST(WebPFormat, ReadsTheMetadataChunks)
{
    const std::string Tiff = ArtistTiff(), Packet = TitlePacket("Dawn");
    // Flags 0x2C cover ICC, EXIF and XMP, as the flag values in the replace test below show. The
    // 5x3 canvas matches the lossy fixture.
    const std::string Picture = BitstreamChunk(Lossy()), Flags = VP8X(0x2C, 5, 3);
    struct TCase {
        const char* Name;
        std::string File;
        std::optional<std::string> Exif, XMP, ICC;
        size_t Warnings;
    };
    // With two EXIF chunks only the first is returned and the second adds a warning. An "Exif\0\0"
    // prefix inside the chunk is stripped.
    const TCase Cases[] = {
        {"plain TIFF", Riff(Flags + Chunk("ICCP", "icc!") + Picture + Chunk("EXIF", Tiff) + Chunk("XMP ", Packet)), Tiff, Packet, "icc!", 0},
        {"Exif prefix stripped", Riff(Flags + Picture + Chunk("EXIF", "Exif" + Bin({0, 0}) + Tiff)), Tiff, {}, {}, 0},
        {"no TIFF in EXIF", Riff(Flags + Picture + Chunk("EXIF", "nothing of use")), {}, {}, {}, 1},
        {"first of two counts", Riff(Flags + Picture + Chunk("EXIF", Tiff) + Chunk("EXIF", ArtistTiff('B'))), Tiff, {}, {}, 1},
        {"odd XMP padded", Riff(Flags + Picture + Chunk("XMP ", Packet + "x")), {}, Packet + "x", {}, 0},
        {"simple layout", Lossy(), {}, {}, {}, 0},
    };
    auto Format = NewWebPFormat();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TMetadataBlocks Blocks = ReadBlocks(*Format, Case.File);
        ExpectBlocks(Blocks, Case.Exif, Case.XMP, Case.Warnings);
        // The ICC profile is compared as bytes; cases without one expect no profile at all.
        EXPECT_EQ(Blocks.ICCProfile, Case.ICC ? std::optional(ToBytes(*Case.ICC)) : std::nullopt);
    }
}

TEST(WebPFormat, MalformedFilesWarnAndRefuseToBeWritten)
{
    const std::string Picture = BitstreamChunk(Lossy()), Tiff = ArtistTiff();
    const std::string WithExif = Riff(VP8X(0x08, 5, 3) + Picture + Chunk("EXIF", Tiff));
    struct TCase {
        const char* Name;
        std::string File;
        bool ExifFound;
    };
    // Each case damages a size or cuts bytes. Reading must still warn, and EXIF is found only
    // where its chunk lies wholly before the damage.
    const TCase Cases[] = {
        // The EXIF chunk's size says a gigabyte.
        {"chunk size past the end", WithExif.substr(0, WithExif.size() - Tiff.size() - 4) + U32LE(0x40000000) + Tiff, false},
        {"cut chunk header", Resized(WithExif + "EX"), true},
        {"RIFF size past the end", WithExif.substr(0, 4) + U32LE(0xFFFFFFF0) + WithExif.substr(8) + "XMP " + U32LE(0xFFFFFFFF), true},
        {"chunk cut off", WithExif.substr(0, WithExif.size() - 3), false},
    };
    auto Format = NewWebPFormat();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        const TMetadataBlocks Blocks = ReadBlocks(*Format, Case.File);
        EXPECT_FALSE(Blocks.Warnings.empty());
        EXPECT_EQ(Blocks.Exif.has_value(), Case.ExifFound);
        // Any file that read with warnings is refused for writing rather than rewritten from a
        // damaged layout.
        EXPECT_THROW(WriteBlocks(*Format, Case.File, AddExifAndXMP(Tiff, "x")), ETesselExifException);
    }
    // Four bytes are too short for a RIFF header with its form type.
    EXPECT_THROW(ReadBlocks(*Format, "RIFF"), EUnsupportedGraphicFormat);
    EXPECT_THROW(ReadBlocks(*Format, Bin({0xFF, 0xD8, 0xFF, 0xD9})), EUnsupportedGraphicFormat);
}

TEST(WebPFormat, MissingPadByteAtTheEndIsReadAndMended)
{
    const std::string Packet = TitlePacket("Odds");  // odd length
    ASSERT_EQ(Packet.size() % 2, 1u);
    std::string File = Riff(VP8X(0x04, 5, 3) + BitstreamChunk(Lossy()) + Chunk("XMP ", Packet));
    // Dropping the last byte removes the pad byte of the odd-length XMP chunk. Resized then
    // corrects the RIFF size, so the missing pad is the only fault.
    File.pop_back();
    File = Resized(File);
    auto Format = NewWebPFormat();
    const TMetadataBlocks Blocks = ReadBlocks(*Format, File);
    EXPECT_EQ(Blocks.XMP, Packet);
    EXPECT_EQ(Blocks.Warnings.size(), 1u);
    TMetadataChanges Changes;
    Changes.Exif = TBlockChange<TBytes>::Replaced(ToBytes(ArtistTiff()));
    // The rewrite puts the pad byte back, which ChunksOf checks, and places the new EXIF before
    // the kept XMP.
    const auto Chunks = ChunksOf(WriteBlocks(*Format, File, Changes));
    EXPECT_EQ(IDsOf(Chunks), "VP8X,VP8 ,EXIF,XMP ");
    EXPECT_EQ(Chunks.back().Data, Packet);
}

// Metadata turns a simple file into the extended layout: VP8X with the bitstream's canvas and the
// flags of what follows, the picture chunk as it was, then EXIF and XMP.
TEST(WebPFormat, AddingMetadataToASimpleFileMakesItExtended)
{
    struct TCase {
        const char* Name;
        std::string File;
        bool Exif, XMP;
        uint8_t Flags;
        uint32_t Width, Height;
    };
    const TCase Cases[] = {
        {"lossy, both", Lossy(), true, true, 0x0C, 5, 3},
        {"lossy, XMP only", Lossy(), false, true, 0x04, 5, 3},
        {"lossless with alpha, EXIF only", Lossless(), true, false, 0x18, 4, 4},
    };
    const std::string Tiff = ArtistTiff(), Packet = TitlePacket("Added");
    auto Format = NewWebPFormat();
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TMetadataChanges Changes;
        if (Case.Exif) Changes.Exif = TBlockChange<TBytes>::Replaced(ToBytes(Tiff));
        if (Case.XMP) Changes.XMP = TBlockChange<std::string>::Replaced(Packet);
        const std::string Written = WriteBlocks(*Format, Case.File, Changes);
        const auto Chunks = ChunksOf(Written);
        ASSERT_GE(Chunks.size(), 2u);
        EXPECT_EQ(Chunks[0].ID, "VP8X");
        const auto* V = reinterpret_cast<const uint8_t*>(Chunks[0].Data.data());
        // The flag values add up from single bits: 0x0C is EXIF 0x08 plus XMP 0x04, and 0x18 is
        // EXIF plus the lossless fixture's alpha bit 0x10.
        EXPECT_EQ(V[0], Case.Flags);
        // The canvas width and height are stored minus one as 24-bit little-endian values: 5x3 is
        // stored as 4 and 2.
        EXPECT_EQ((V[4] | V[5] << 8 | V[6] << 16) + 1u, Case.Width);
        EXPECT_EQ((V[7] | V[8] << 8 | V[9] << 16) + 1u, Case.Height);
        // Compares the ID and payload with the fixture's chunk from offset 12, skipping its 4-byte
        // size field, whose value ChunksOf already checked.
        EXPECT_EQ(Chunks[1].ID + Chunks[1].Data, BitstreamChunk(Case.File).substr(0, 4) + BitstreamChunk(Case.File).substr(8));
        const TMetadataBlocks Back = ReadBlocks(*Format, Written);
        EXPECT_EQ(Back.Exif, Case.Exif ? std::optional(ToBytes(Tiff)) : std::nullopt);
        EXPECT_EQ(Back.XMP, Case.XMP ? std::optional(Packet) : std::nullopt);
        EXPECT_TRUE(Back.Warnings.empty());
    }
}

TEST(WebPFormat, ASimpleFileWithoutNewMetadataStaysAsItIs)
{
    auto Format = NewWebPFormat();
    TMetadataChanges Changes;
    Changes.Exif = TBlockChange<TBytes>::Removed();
    // Removing an EXIF block the file never had, or asking for no change at all, returns the
    // simple file byte for byte, with no VP8X added.
    EXPECT_EQ(WriteBlocks(*Format, Lossy(), Changes), Lossy());
    EXPECT_EQ(WriteBlocks(*Format, Lossless(), {}), Lossless());
}

// Kept, replaced and removed blocks in an extended file; every other chunk (unknown ones too)
// keeps its bytes and its order, metadata comes last once anything changes, and the flags follow
// what is there.
TEST(WebPFormat, ReplacesKeepsAndRemovesInAnExtendedFile)
{
    // The unknown chunk's odd 3-byte payload also checks that its pad byte is kept.
    const std::string Picture = BitstreamChunk(Lossy()), Unknown = Chunk("ABCD", "odd");
    const std::string OldTiff = ArtistTiff('O'), NewTiff = ArtistTiff('N');
    const std::string OldPacket = TitlePacket("Old"), NewPacket = TitlePacket("New!");
    // The XMP chunk before EXIF and an unknown chunk between them, as careless writers leave them.
    const std::string File = Riff(VP8X(0x2C, 5, 3) + Chunk("ICCP", "icc") + Picture + Chunk("XMP ", OldPacket) + Unknown +
                                  Chunk("EXIF", "Exif" + Bin({0, 0}) + OldTiff)) + "trailing";
    struct TCase {
        const char* Name;
        TBlockChange<TBytes> Exif;
        TBlockChange<std::string> XMP;
        std::string IDs;
        uint8_t Flags;
        std::optional<std::string> ExifData, XMPData;
    };
    const TCase Cases[] = {
        {"replace EXIF", TBlockChange<TBytes>::Replaced(ToBytes(NewTiff)), {}, "VP8X,ICCP,VP8 ,ABCD,EXIF,XMP ", 0x2C, NewTiff, OldPacket},
        {"replace XMP, remove EXIF", TBlockChange<TBytes>::Removed(), TBlockChange<std::string>::Replaced(NewPacket),
         "VP8X,ICCP,VP8 ,ABCD,XMP ", 0x24, {}, NewPacket},
        {"remove both", TBlockChange<TBytes>::Removed(), TBlockChange<std::string>::Removed(), "VP8X,ICCP,VP8 ,ABCD", 0x20, {}, {}},
    };
    auto Format = NewWebPFormat();
    // Nothing asked, nothing changed: the careless order and all.
    EXPECT_EQ(WriteBlocks(*Format, File, {}), File);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TMetadataChanges Changes;
        Changes.Exif = Case.Exif;
        Changes.XMP = Case.XMP;
        std::string Written = WriteBlocks(*Format, File, Changes);
        // Bytes after the RIFF data are kept at the very end. They are cut off before ChunksOf,
        // whose size check covers only the RIFF part.
        ASSERT_TRUE(Written.ends_with("trailing"));
        Written.resize(Written.size() - 8);
        const auto Chunks = ChunksOf(Written);
        EXPECT_EQ(IDsOf(Chunks), Case.IDs);
        // Removing EXIF clears 0x08 (0x2C becomes 0x24), and removing XMP as well leaves only
        // ICC's 0x20.
        EXPECT_EQ(static_cast<uint8_t>(Chunks[0].Data[0]), Case.Flags);
        // Everything after the flags byte is unchanged. substr(9) skips VP8X's 8-byte chunk header
        // and its flags byte.
        EXPECT_EQ(Chunks[0].Data.substr(1), VP8X(0, 5, 3).substr(9));
        // Index 1 is ICCP and index 3 is the unknown ABCD chunk, in every case, because only the
        // metadata chunks move.
        EXPECT_EQ(Chunks[1].Data, "icc");
        EXPECT_EQ(Chunks[3].Data, "odd");
        std::optional<std::string> ExifData, XMPData;
        for (const auto& C : Chunks) {
            if (C.ID == "EXIF") ExifData = C.Data;
            if (C.ID == "XMP ") XMPData = C.Data;
        }
        EXPECT_EQ(ExifData, Case.ExifData);
        EXPECT_EQ(XMPData, Case.XMPData);
    }
}

TEST(WebPFormat, KeptBlocksKeepEveryChunk)
{
    const std::string File = Riff(VP8X(0x0C, 5, 3) + BitstreamChunk(Lossy()) + Chunk("EXIF", ArtistTiff('A')) + Chunk("EXIF", ArtistTiff('B')));
    TMetadataChanges Changes;
    Changes.XMP = TBlockChange<std::string>::Replaced(TitlePacket("x"));
    const auto Chunks = ChunksOf(WriteBlocks(*NewWebPFormat(), File, Changes));
    ASSERT_EQ(IDsOf(Chunks), "VP8X,VP8 ,EXIF,EXIF,XMP ");
    // Only XMP changed, so both EXIF chunks stay, the second with its own bytes, even though a
    // read returns just the first.
    EXPECT_EQ(Chunks[3].Data, ArtistTiff('B'));
}

TEST(WebPFormat, AnAnimationKeepsEveryFrame)
{
    auto Format = NewWebPFormat();
    const auto Before = ChunksOf(Animated());
    ASSERT_EQ(IDsOf(Before), "VP8X,ANIM,ANMF,ANMF");
    const auto After = ChunksOf(WriteBlocks(*Format, Animated(), AddExifAndXMP(ArtistTiff(), TitlePacket("Anim"))));
    ASSERT_EQ(IDsOf(After), "VP8X,ANIM,ANMF,ANMF,EXIF,XMP ");
    // The EXIF and XMP bits (0x0C) are added to the animation's own flags, which stay set.
    EXPECT_EQ(static_cast<uint8_t>(After[0].Data[0]), static_cast<uint8_t>(Before[0].Data[0]) | 0x0C);
    // Starts at 1 because VP8X's flags change. ANIM and every frame must keep their bytes.
    for (size_t I = 1; I < Before.size(); ++I) EXPECT_EQ(After[I].Data, Before[I].Data) << Before[I].ID;
}

TEST(WebPFormat, RefusesWhatItCannotWrite)
{
    auto Format = NewWebPFormat();
    TMetadataChanges IPTC;
    IPTC.IPTC = TBlockChange<TBytes>::Replaced(ToBytes("\x1C\x02\x00\x00\x02\x00\x04"));
    // WebP has no IPTC block, so asking to replace one throws instead of being ignored.
    EXPECT_THROW(WriteBlocks(*Format, Lossy(), IPTC), ETesselExifException);
    // A VP8 chunk that is no key frame does not tell the canvas size.
    std::string NoKeyFrame = Lossy();
    // Byte 20 is the first payload byte of the VP8 chunk (12-byte RIFF header plus 8-byte chunk
    // header). Setting its bit 0 marks a frame that is not a key frame.
    NoKeyFrame[20] = static_cast<char>(NoKeyFrame[20] | 1);
    EXPECT_THROW(WriteBlocks(*Format, NoKeyFrame, AddExifAndXMP(ArtistTiff(), "x")), ETesselExifException);
    // A file with no picture chunk gives no canvas for a new VP8X, so adding metadata throws.
    EXPECT_THROW(WriteBlocks(*Format, Riff(Chunk("ICCP", "icc")), AddExifAndXMP(ArtistTiff(), "x")), ETesselExifException);
}

// The peers read back what was written and find nothing new to complain about, and the decoder
// makes the same pixels of the new file.
TEST(WebPFormat, PeersReadTheNewMetadataAndDecodeTheSamePixels)
{
    if (!ExiftoolInstalled() || !ToolInstalled("dwebp") || !ToolInstalled("webpmux")) GTEST_SKIP() << "exiftool or libwebp's tools missing";
    TTempDir Dir;
    auto Format = NewWebPFormat();
    for (const char* Name : {"webp-lossy-5x3.webp", "webp-lossless-alpha-4x4.webp", "webp-animated-2-frames.webp"}) {
        SCOPED_TRACE(Name);
        const fs::path Before = Dir.Write(std::string("before-") + Name, Fixture(Name));
        const fs::path After = Dir.Write(std::string("after-") + Name,
                                         WriteBlocks(*Format, Fixture(Name), AddExifAndXMP(ArtistTiff(), TitlePacket("Peers"))));
        const TExiftoolView Old = ExiftoolView(Before), New = ExiftoolView(After);
        EXPECT_EQ(New.Artist, "Ann");
        EXPECT_EQ(New.Title, "Peers");
        // Warnings are compared with those the peer tool gives for the original, so a fixture's
        // own warnings do not fail the test.
        ExpectNoNewWarning(Old, New);
        // dwebp decodes no animation: each frame is taken out first.
        const bool Animated = std::string_view(Name).find("animated") != std::string_view::npos;
        // Both frames are decoded for the animation; a still image breaks out after the first
        // pass.
        for (const std::string Frame : {"1", "2"}) {
            const std::string Decode = Animated ? "webpmux -get frame " + Frame + " %1 -o %2.webp && dwebp -pam %2.webp -o %2" : "dwebp -pam %1 -o %2";
            const std::string Pixels = DecodedPixels(Decode, Before, ".pam");
            EXPECT_FALSE(Pixels.empty());
            EXPECT_EQ(DecodedPixels(Decode, After, ".pam"), Pixels);
            if (!Animated) break;
        }
    }
}

// The sample WebP files: read without a fault, and a new XMP packet goes in and out again with
// every other block as it was.
TEST(WebPFormat, CorpusFilesTakeNewXMP)
{
    const fs::path Folder = fs::path(TESSEL_CORPUS_DIR) / "formats";
    // The error_code overload reports a missing or unreadable folder instead of throwing, and the
    // test is then skipped.
    std::error_code Error;
    if (!fs::is_directory(Folder, Error)) GTEST_SKIP() << "no corpus";
    auto Format = NewWebPFormat();
    size_t Files = 0;
    for (const auto& Entry : fs::directory_iterator(Folder)) {
        // The extension is compared case-sensitively, so a file named with ".WEBP" is not tested.
        if (Entry.path().extension() != ".webp") continue;
        SCOPED_TRACE(Entry.path().filename().string());
        ++Files;
        const std::string File = FileBytes(Entry.path());
        const TMetadataBlocks Before = ReadBlocks(*Format, File);
        TMetadataChanges Changes;
        Changes.XMP = TBlockChange<std::string>::Replaced(TitlePacket("Corpus"));
        const TMetadataBlocks After = ReadBlocks(*Format, WriteBlocks(*Format, File, Changes));
        EXPECT_EQ(After.XMP, TitlePacket("Corpus"));
        // After a round trip with only XMP replaced, EXIF and the ICC profile must read back
        // exactly as before.
        EXPECT_EQ(After.Exif, Before.Exif);
        EXPECT_EQ(After.ICCProfile, Before.ICCProfile);
    }
    // Fails when the folder holds no WebP file, so an emptied corpus cannot pass unnoticed.
    EXPECT_GT(Files, 0u);
}
