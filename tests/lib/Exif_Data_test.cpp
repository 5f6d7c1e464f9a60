/*
 * Tests how TExifData loads EXIF data from JPEG, TIFF and PSD files, files on disk, picture
 * objects and raw streams, and how it reports changes while it is edited. The helpers build TIFF
 * structures in memory with TestTiff::Writer at fixed offsets. They wrap them in APP1 segments or
 * Photoshop resources, load them through LoadGraphic, LoadFromGraphic or LoadFromStream, and check
 * which tags land in which section, plus the XMP packet, the thumbnail and the Modified flag.
 * TChangeCounter counts change notifications, so the tests can tell loads and clears, which report
 * nothing, apart from edits, update brackets, endianness changes, thumbnail changes and Assign.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lib/TestBytes.h"
#include "lib/TestExifOwner.h"
#include "lib/TestJPEG.h"
#include "lib/TestPersist.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;
using TestExif::IDsOf;
using TestExif::LoadGraphic;
using TestExif::TChangeCounter;
using TestTiff::BytesField;
using TestTiff::ShortField;

namespace {

using TIDs = std::vector<TTiffTagID>;

// Puts a fixed xpacket header before Marker, so a test can tell which packet was loaded by
// comparing the tail.
std::string XMPText(std::string_view Marker) { return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>" + std::string(Marker); }

std::string XMPSegment(std::string_view Marker)
{
    // Builds an APP1 (0xE1) segment in the same marker as EXIF, told apart only by the XMPHeader
    // prefix in front of the packet.
    return JPEGSegment(0xE1, std::string(TJPEGSegment::XMPHeader.begin(), TJPEGSegment::XMPHeader.end()) + XMPText(Marker));
}

// IFD0 with Make alone.
std::string MakeOnly(const std::string& Make, TEndianness Order = SmallEndian)
{
    // The single entry ends at 8 + 2 + 12 + 4 = 26, which is where Raw places the text; the count
    // adds 1 for the terminator.
    TestTiff::Writer W(Order);
    W.Directory({{271, 2, static_cast<uint32_t>(Make.size() + 1), 26}});
    W.Raw(Make + '\0');
    return W.Str();
}

// Shared by FullExif and TiffFiles; its byte size goes into tag 514, and its 16x8 size is what
// Thumbnail() reports.
const std::string Thumbnail = JPEGPicture(16, 8);

// IFD0 (Make, Exif and GPS pointers) at 8, Exif IFD (ExifVersion, Interop pointer) at 56,
// Interop IFD at 86, GPS IFD at 104, IFD1 (size, compression, the JPEG thumbnail) at 122,
// the thumbnail at 188.
std::string FullExif(TEndianness Order)
{
    // Three IFD0 entries end at 8 + 2 + 36 + 4 = 50, where the 6 bytes of "Maker\0" sit, so the
    // Exif IFD starts at 56; the last argument, 122, links IFD1.
    TestTiff::Writer W(Order);
    W.Directory({{271, 2, 6, 50}, {34665, 4, 1, 56}, {34853, 4, 1, 104}}, 122);
    W.Raw(std::string("Maker\0", 6));
    // Two entries end at 56 + 2 + 24 + 4 = 86, the Interop IFD; the four version bytes fit inline.
    W.Directory({{36864, 7, 4, BytesField(Order, "0230")}, {40965, 4, 1, 86}});
    // One entry ends at 86 + 18 = 104, the GPS IFD; "R98" with its terminator fits in the 4-byte
    // value field.
    W.Directory({{1, 2, 4, BytesField(Order, std::string("R98\0", 4))}});
    // Ends at 104 + 18 = 122, where IFD1 begins; byte 1 of the inline value is the 2 that the
    // tests read back.
    W.Directory({{0, 1, 4, BytesField(Order, Bin({2, 2, 0, 0}))}});
    // Five entries end at 122 + 2 + 60 + 4 = 188, the thumbnail offset; the 160x120 in the tags
    // differ on purpose from the 16x8 picture.
    W.Directory({{256, 3, 1, ShortField(Order, 160)},
                 {257, 3, 1, ShortField(Order, 120)},
                 {259, 3, 1, ShortField(Order, 6)},
                 {513, 4, 1, 188},
                 {514, 4, 1, static_cast<uint32_t>(Thumbnail.size())}});
    W.Raw(Thumbnail);
    return W.Str();
}

// Yields "(none)" for a null block, so a failed comparison prints text instead of dereferencing
// null.
std::string DataOf(const IMetadataBlockPtr& Block)
{
    return Block ? BytesOf(Block->GetData()) : "(none)";
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(ExifDataLoadJPEG, OnlyTheFirstExifAndXMPSegmentsAreTaken)
{
    struct Case {
        const char* Name;
        std::string File;
        std::string Make;
        std::string XMP;
    };
    // An APP0 segment, so the case "no APP1 at all" still has a segment that the loader must skip.
    const std::string App0 = JPEGSegment(0xE0, "JFIF" + Bin({0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    const Case Cases[] = {
        {"two of each", JPEGFile(App0 + ExifSegment(MakeOnly("First")) + XMPSegment("A") + ExifSegment(MakeOnly("Second")) + XMPSegment("B")),
         "First", "A"},
        {"XMP before EXIF", JPEGFile(XMPSegment("A") + ExifSegment(MakeOnly("Only", BigEndian))), "Only", "A"},
        {"EXIF alone", JPEGFile(ExifSegment(MakeOnly("Only"))), "Only", ""},
        {"no APP1 at all", JPEGFile(App0), "", ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData Data;
        EXPECT_TRUE(LoadGraphic(Data, C.File));
        EXPECT_EQ(Data.Sections(esGeneral).GetStringValue(ttMake), C.Make);
        // DataToLazyLoad stays null when no XMP segment was found; that is the check for the cases
        // without XMP.
        const IMetadataBlockPtr& XMP = Data.XMPPacket().DataToLazyLoad();
        if (C.XMP.empty())
            EXPECT_EQ(XMP, nullptr);
        else
            EXPECT_TRUE(DataOf(XMP).ends_with(XMPText(C.XMP)));
        // The only tag is Make, so Empty must follow whether a Make was loaded.
        EXPECT_EQ(Data.Empty(), C.Make.empty());
        // Loading must not count as an edit.
        EXPECT_FALSE(Data.Modified());
    }
}

TEST(ExifDataLoadJPEG, EveryDirectoryGoesToItsSection)
{
    for (TEndianness Order : {SmallEndian, BigEndian}) {
        SCOPED_TRACE(Order == SmallEndian ? "II" : "MM");
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, JPEGFile(ExifSegment(FullExif(Order)))));
        EXPECT_EQ(Data.Endianness(), Order);
        // The pointer tags 34665 and 34853 stay as entries of the general section next to Make.
        EXPECT_EQ(IDsOf(Data.Sections(esGeneral)), (TIDs{271, 34665, 34853}));
        EXPECT_EQ(IDsOf(Data.Sections(esDetails)), (TIDs{36864, 40965}));
        EXPECT_EQ(Data.Sections(esInterop).GetStringValue(1), "R98");
        EXPECT_EQ(Data.Sections(esGPS).GetByteValue(0, 1, 0), 2);
        EXPECT_EQ(IDsOf(Data.Sections(esThumbnail)), (TIDs{256, 257, 259, 513, 514}));
        EXPECT_FALSE(Data.HasMakerNote());
        ASSERT_TRUE(Data.HasThumbnail());
        // The size comes from the picture itself (16x8), not from the 160x120 stored in the IFD1
        // tags.
        EXPECT_EQ(Data.Thumbnail().Width(), 16);
        EXPECT_EQ(Data.Thumbnail().Height(), 8);
        // The sections in kind order.
        std::vector<TExifSectionKindEx> Kinds;
        // Iteration visits every section in kind order, including the empty maker note section.
        for (TExifSection& Section : Data) Kinds.push_back(Section.Kind());
        EXPECT_EQ(Kinds, (std::vector<TExifSectionKindEx>{esGeneral, esDetails, esInterop, esGPS, esThumbnail, esMakerNote}));
    }
}

// Pointers that lead back to a directory on the way there are not followed.
TEST(ExifDataLoadJPEG, SubDirectoryCyclesEnd)
{
    TestTiff::Writer W(SmallEndian);
    // IFD0 has one entry and ends at 26, so the Exif IFD is written there.
    W.Directory({{34665, 4, 1, 26}});
    // The Exif IFD points back to IFD0 (8) and to itself (26); both targets are already on the
    // path, so neither loads, and the Interop section stays empty.
    W.Directory({{34665, 4, 1, 8}, {40965, 4, 1, 26}});
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, JPEGFile(ExifSegment(W.Str()))));
    EXPECT_EQ(IDsOf(Data.Sections(esDetails)), (TIDs{34665, 40965}));
    EXPECT_EQ(Data.Sections(esInterop).Count(), 0);

    TestTiff::Writer Self(SmallEndian);
    // The Exif pointer leads to IFD0 itself, so the details section stays empty; reusing Data also
    // shows that the first load's tags are replaced.
    Self.Directory({{34665, 4, 1, 8}});
    ASSERT_TRUE(LoadGraphic(Data, JPEGFile(ExifSegment(Self.Str()))));
    EXPECT_EQ(Data.Sections(esDetails).Count(), 0);
}

namespace {

// Loads a JPEG whose EXIF block is Tiff, saves it after an edit and loads the result: the second
// container, and the first for a look at what was loaded.
void LoadSaveAndReload(const std::string& Tiff, TExifData& Data, TExifData& Back)
{
    ASSERT_TRUE(LoadGraphic(Data, JPEGFile(ExifSegment(Tiff))));
    // The edit gives Back a value to check, which proves that Back read the saved stream rather
    // than keeping an old one.
    Data.SetImageDescription("edited");
    TMemoryStream Saved;
    Data.SaveToStream(Saved);
    // Rewinds so that LoadFromStream reads from the first saved byte.
    Saved.SetPosition(0);
    Back.LoadFromStream(Saved);
    ASSERT_EQ(Back.ImageDescription(), "edited");
}

}  // namespace

// Writers store the pointers to the Exif, GPS and interoperability directories as LONG, SLONG or
// IFD; each leads to its directory, and a save keeps it.
TEST(ExifDataLoadJPEG, PointersOfEveryTypeAreFollowed)
{
    // Types 4, 9 and 13 are the LONG, SLONG and IFD pointer types named in the comment above.
    for (const uint16_t Type : {4, 9, 13}) {
        SCOPED_TRACE(Type);
        // IFD0 at 8, the Exif IFD at 50, the interoperability IFD at 80, the GPS IFD at 98.
        TestTiff::Writer W(BigEndian);
        // Three entries end at 8 + 2 + 36 + 4 = 50; "Ab" and its terminator fit inline.
        W.Directory({{271, 2, 3, BytesField(BigEndian, std::string("Ab\0", 3))}, {34665, Type, 1, 50}, {34853, Type, 1, 98}});
        // ColorSpace 1 is what csRGB is checked against. The two entries end at 50 + 2 + 24 + 4 =
        // 80, the Interop IFD, whose 18 bytes end at 98, the GPS IFD.
        W.Directory({{40961, 3, 1, ShortField(BigEndian, 1)}, {40965, Type, 1, 80}});
        W.Directory({{1, 2, 4, BytesField(BigEndian, std::string("R98\0", 4))}});
        W.Directory({{0, 1, 4, BytesField(BigEndian, Bin({2, 2, 0, 0}))}});
        TExifData Data, Back;
        LoadSaveAndReload(W.Str(), Data, Back);
        for (TExifData* Loaded : {&Data, &Back}) {
            EXPECT_EQ(Loaded->ColorSpace(), csRGB);
            EXPECT_EQ(Loaded->Sections(esInterop).GetStringValue(1), "R98");
            EXPECT_EQ(Loaded->Sections(esGPS).GetByteValue(0, 1, 0), 2);
        }
    }
}

// A malformed entry costs only itself: the entries behind it are loaded and saved.
TEST(ExifDataLoadJPEG, EntriesBehindMalformedOnesAreKept)
{
    // IFD0 at 8, the Exif IFD at 38: a rational past the end and an entry of type 0 in front of
    // three good ones; the GPS IFD at 112: the version and an entry of type 0, as a Nikon D1X
    // writes it.
    TestTiff::Writer W(SmallEndian);
    // Two entries end at 8 + 2 + 24 + 4 = 38.
    W.Directory({{34665, 4, 1, 38}, {34853, 4, 1, 112}});
    const size_t Exif = W.Pos();
    ASSERT_EQ(Exif, 38u);
    // The Exif IFD: 0xFFFF points past the data, entry 1 has type 0, and the 0 offset of 37386 is
    // patched below. Five entries end at 38 + 66 = 104.
    W.Directory({{33434, 5, 1, 0xFFFF}, {33437, 0, 1, 0}, {34855, 3, 1, ShortField(SmallEndian, 100)}, {37386, 5, 1, 0},
                 {40961, 3, 1, ShortField(SmallEndian, 1)}});
    // Stores the 8 bytes of 71/10 at 104 and writes their offset into the value field of entry
    // index 3 (37386), which FocalLength reads.
    W.At32(TestTiff::Writer::ValuePos(Exif, 3), W.Put(Bin({71, 0, 0, 0, 10, 0, 0, 0})));
    // 104 + 8 rational bytes = 112, the GPS offset given in IFD0.
    ASSERT_EQ(W.Pos(), 112u);
    // The second GPS entry has type 0 and count 0, the malformed entry placed after the good
    // version tag.
    W.Directory({{0, 1, 4, BytesField(SmallEndian, Bin({2, 2, 0, 0}))}, {1, 0, 0, 0}});
    TExifData Data, Back;
    LoadSaveAndReload(W.Str(), Data, Back);
    for (TExifData* Loaded : {&Data, &Back}) {
        EXPECT_EQ(Loaded->ISOSpeedRatings().AsString(), "100");
        EXPECT_EQ(Loaded->FocalLength(), TTiffLongWordFraction(71, 10));
        EXPECT_EQ(Loaded->ColorSpace(), csRGB);
        EXPECT_EQ(Loaded->Sections(esGPS).GetByteValue(0, 1, 0), 2);
    }
}

TEST(ExifDataLoadJPEG, ABlockWithoutItsFirstOffsetRaisesAndReportsNothing)
{
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, JPEGFile(ExifSegment(MakeOnly("Old")))));
    TChangeCounter Changes(Data);
    try {
        // The block has only the byte order mark and 42, with no IFD0 offset; the XMP segment
        // comes first, so it is read before the EXIF parse throws.
        LoadGraphic(Data, JPEGFile(XMPSegment("A") + ExifSegment(Bin({'I', 'I', 0x2A, 0}))));
        ADD_FAILURE();
    } catch (const EInvalidTiffData& E) {
        EXPECT_STREQ(E.what(), "Invalid TIFF data");
    }
    // The tags of the earlier load are gone even though the load threw, while the XMP packet read
    // before the throw stays.
    EXPECT_EQ(Data.Sections(esGeneral).Count(), 0);
    EXPECT_NE(Data.XMPPacket().DataToLazyLoad(), nullptr);
    // Neither the failed load nor the clearing marks the data modified or notifies the counter.
    EXPECT_FALSE(Data.Modified());
    EXPECT_EQ(Changes.Count, 0);
}

TEST(ExifDataLoad, OtherDataIsNoGraphicAndClearsEverything)
{
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, JPEGFile(XMPSegment("A") + ExifSegment(FullExif(SmallEndian)))));
    // Data that is not a recognised graphic makes LoadGraphic return false and clears the tags and
    // the XMP packet.
    EXPECT_FALSE(LoadGraphic(Data, "GIF89a and more"));
    EXPECT_TRUE(Data.Empty());
    EXPECT_EQ(Data.XMPPacket().DataToLazyLoad(), nullptr);

    TMemoryStream Text;
    SetBytes(Text, "not a JPEG");
    try {
        // Unlike LoadGraphic, LoadFromJPEG throws on a stream without a JPEG header instead of
        // returning false.
        Data.LoadFromJPEG(Text);
        ADD_FAILURE();
    } catch (const EInvalidJPEGHeader& E) {
        EXPECT_STREQ(E.what(), "JPEG header is not valid");
    }
}

TEST(ExifDataLoad, PhotoshopResources)
{
    TBytesPersist Exif(MakeOnly("Photoshop")), XMP(XMPText("P"));
    // Resource 0x0424 holds the XMP packet and 0x0422 the TIFF block, written in that order.
    const std::vector<IAdobeResBlockPtr> Blocks = {CreateAdobeBlock(0x0424, &XMP), CreateAdobeBlock(0x0422, &Exif)};
    TPSDHeaderInfo Header;
    Header.Width = Header.Height = 1;
    Header.Channels = 1;
    Header.Depth = 8;
    TMemoryStream File;
    WritePSDHeader(File, Header);
    WritePSDResourceSection(File, Blocks);
    WriteLongWord(File, 0, BigEndian);
    // Rewinds so that LoadFromGraphic sees the PSD header first.
    File.SetPosition(0);
    TExifData Data;
    ASSERT_TRUE(Data.LoadFromGraphic(File));
    EXPECT_EQ(Data.Sections(esGeneral).GetStringValue(ttMake), "Photoshop");
    // The packet is taken whole, with no JPEG-style prefix, so it must equal XMPText exactly.
    EXPECT_EQ(DataOf(Data.XMPPacket().DataToLazyLoad()), XMPText("P"));
}

TEST(ExifDataLoad, TiffFiles)
{
    // IFD0 of a big-endian file: picture tags, Make, XMP (BYTE) and IPTC (LONG, so that a byte
    // order applied to it would scramble it).
    const std::string XMP = XMPText("T");
    // The IPTC record marker 0x1C, record 2, dataset 5 and a two-byte length of 3, then "abc": 8
    // bytes, stored below as two LONGs.
    const std::string IPTC = Bin({0x1C, 2, 5, 0, 3}) + "abc";
    struct Case {
        const char* Name;
        std::vector<TestTiff::Entry> IFD1;
        bool Thumbnail;
    };
    const Case Cases[] = {
        {"second page", {{256, 3, 1, ShortField(BigEndian, 4)}, {273, 4, 1, 8}, {279, 4, 1, 4}}, false},
        {"JPEG thumbnail", {{259, 3, 1, ShortField(BigEndian, 6)}, {513, 4, 1, 0}, {514, 4, 1, static_cast<uint32_t>(Thumbnail.size())}}, true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TestTiff::Writer W(BigEndian);
        // The end of IFD0 with 5 entries: 8 + 2 + 60 + 4 = 74, where the Make text starts.
        const uint32_t Values = 8 + 2 + 5 * 12 + 4;
        // After the 6 bytes of "Maker\0", then the XMP and IPTC bytes, comes IFD1.
        const uint32_t IFD1At = Values + 6 + static_cast<uint32_t>(XMP.size() + IPTC.size());
        // The thumbnail follows IFD1's count, its 12-byte entries and its next-IFD pointer.
        const uint32_t ThumbnailAt = IFD1At + 2 + 12 * static_cast<uint32_t>(C.IFD1.size()) + 4;
        // Tags 256 and 273 describe the picture and must not reach the general section; 700 holds
        // the XMP bytes, and 33723 holds the IPTC block as 2 LONGs.
        W.Directory({{256, 3, 1, ShortField(BigEndian, 8)},
                     {271, 2, 6, Values},
                     {273, 4, 1, 8},
                     {700, 1, static_cast<uint32_t>(XMP.size()), Values + 6},
                     {33723, 4, 2, Values + 6 + static_cast<uint32_t>(XMP.size())}},
                    IFD1At);
        W.Raw(std::string("Maker\0", 6) + XMP + IPTC);
        auto IFD1 = C.IFD1;
        // Only the JPEG case has tag 513; its placeholder 0 becomes the real offset, and the case
        // without it is unchanged.
        for (auto& E : IFD1)
            if (E.Id == 513) E.Value = ThumbnailAt;
        W.Directory(IFD1);
        W.Raw(Thumbnail);

        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, W.Str()));
        // Only the tags that are metadata; the rest of IFD0 describes the picture.
        EXPECT_EQ(IDsOf(Data.Sections(esGeneral)), (TIDs{271, 33723}));
        EXPECT_EQ(DataOf(Data.XMPPacket().DataToLazyLoad()), XMP);
        TIPTCTag* Tag = Data.EmbeddedIPTC().ApplicationSection().Find(5);
        ASSERT_NE(Tag, nullptr);
        EXPECT_EQ(Tag->ReadString(), "abc");
        // Strip tags in IFD1 make a second page, not a thumbnail, so nothing goes into the
        // thumbnail section.
        EXPECT_EQ(Data.Sections(esThumbnail).Count(), C.Thumbnail ? 3 : 0);
        EXPECT_EQ(Data.HasThumbnail(), C.Thumbnail);

        // The IPTC block belongs to this file alone.
        ASSERT_TRUE(LoadGraphic(Data, JPEGFile(ExifSegment(MakeOnly("Next")))));
        EXPECT_TRUE(Data.EmbeddedIPTC().Empty());
    }
}

TEST(ExifDataLoad, FileNamesAndPictures)
{
    const std::string File = JPEGFile(ExifSegment(MakeOnly("Named")));
    const auto Path = std::filesystem::temp_directory_path() / "tessel_exif_data_test.jpg";
    {
        TMemoryStream S;
        SetBytes(S, File);
        S.SaveToFile(Path.string());
    }
    TExifData Data;
    EXPECT_TRUE(Data.LoadFromGraphic(Path.string()));
    EXPECT_EQ(Data.Sections(esGeneral).GetStringValue(ttMake), "Named");
    std::filesystem::remove(Path);
    // A missing file throws EFOpenError instead of returning false.
    EXPECT_THROW(Data.LoadFromGraphic(Path.string()), EFOpenError);

    TBytesPersist Picture(JPEGFile(ExifSegment(MakeOnly("Picture"))));
    Data.Clear();
    EXPECT_TRUE(Data.LoadFromGraphic(Picture));
    EXPECT_EQ(Data.Sections(esGeneral).GetStringValue(ttMake), "Picture");
}

// A TIFF structure alone replaces the tags but keeps the XMP packet.
TEST(ExifDataLoad, LoadFromStreamKeepsTheXMPPacket)
{
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, JPEGFile(XMPSegment("A") + ExifSegment(FullExif(SmallEndian)))));
    TMemoryStream Block;
    // An "Exif" header and two zero bytes come before the big-endian TIFF data; the sections are
    // replaced and the byte order is taken from the block.
    SetBytes(Block, "Exif" + Bin({0, 0}) + MakeOnly("Stream", BigEndian));
    Data.LoadFromStream(Block);
    EXPECT_EQ(IDsOf(Data.Sections(esGeneral)), (TIDs{271}));
    EXPECT_EQ(Data.Sections(esDetails).Count(), 0);
    EXPECT_FALSE(Data.HasThumbnail());
    EXPECT_EQ(Data.Endianness(), BigEndian);
    EXPECT_NE(Data.XMPPacket().DataToLazyLoad(), nullptr);
}

// ---------------------------------------------------------------------------------------------

TEST(ExifDataChanges, LoadsAndClearsReportNothingAndUpdatesReportOnce)
{
    TExifData Data;
    TChangeCounter Changes(Data);
    // Loading notifies nothing.
    ASSERT_TRUE(LoadGraphic(Data, JPEGFile(ExifSegment(FullExif(SmallEndian)))));
    EXPECT_EQ(Changes.Count, 0);
    EXPECT_FALSE(Data.Modified());

    Data.Sections(esGeneral).SetStringValue(ttMake, "Other");
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_TRUE(Data.Modified());

    // Brackets nest: the ten edits and the inner EndUpdate notify nothing, and only the outer
    // EndUpdate reports them, once.
    Data.BeginUpdate();
    Data.BeginUpdate();
    for (int I = 0; I < 10; ++I) Data.Sections(esDetails).SetWordValue(0x9999, 0, static_cast<uint16_t>(I));
    Data.EndUpdate();
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_TRUE(Data.Updating());
    Data.EndUpdate();
    EXPECT_EQ(Changes.Count, 2);

    Data.SetModified(false);
    EXPECT_FALSE(Data.Modified());
    // FullExif is little-endian, so setting SmallEndian is no change; BigEndian is one.
    Data.SetEndianness(SmallEndian);
    EXPECT_EQ(Changes.Count, 2);
    Data.SetEndianness(BigEndian);
    EXPECT_EQ(Changes.Count, 3);

    // Modified is reset first, so the check after Clear shows that Clear neither sets it nor
    // notifies.
    Data.SetModified(false);
    Data.Clear();
    EXPECT_TRUE(Data.Empty());
    EXPECT_EQ(Changes.Count, 3);
    EXPECT_FALSE(Data.Modified());
}

TEST(ExifDataThumbnail, ChangesUpdateTheSizeTagsAndReportOnce)
{
    TExifData Data;
    TChangeCounter Changes(Data);
    ASSERT_TRUE(LoadGraphic(Data, JPEGFile(ExifSegment(FullExif(BigEndian)))));
    TJPEGImage Bigger;
    TMemoryStream Bytes;
    SetBytes(Bytes, JPEGPicture(40, 30));
    Bigger.LoadFromStream(Bytes);
    // One notification, and the thumbnail size tags are rewritten from the new 40x30 picture.
    Data.SetThumbnail(&Bigger);
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_EQ(Data.Thumbnail().Width(), 40);
    EXPECT_EQ(Data.Sections(esThumbnail).GetWordValue(ttImageWidth, 0, 0), 40);
    EXPECT_EQ(Data.Sections(esThumbnail).GetWordValue(ttImageHeight, 0, 0), 30);

    // Dropping it is a change too, or a save would keep it.
    Data.SetThumbnail(nullptr);
    EXPECT_EQ(Changes.Count, 2);
    EXPECT_FALSE(Data.HasThumbnail());
    // Dropping a thumbnail that is already gone is no change.
    Data.SetThumbnail(nullptr);
    EXPECT_EQ(Changes.Count, 2);

    // A thumbnail alone makes the data not empty.
    TExifData Fresh;
    EXPECT_TRUE(Fresh.Empty());
    // The picture alone makes the data not empty, without any thumbnail tags being added.
    Fresh.SetThumbnail(&Bigger);
    EXPECT_FALSE(Fresh.Empty());
    EXPECT_EQ(Fresh.Sections(esThumbnail).Count(), 0);
}

TEST(ExifDataEdits, AssignCopiesTheTagsOfEverySection)
{
    TExifData Source;
    ASSERT_TRUE(LoadGraphic(Source, JPEGFile(ExifSegment(FullExif(SmallEndian)))));
    // A maker note tag, so the copy is checked in the one section that FullExif leaves empty.
    Source.Sections(esMakerNote).Add(7, tdWord, 1);
    TExifData Copy;
    TChangeCounter Changes(Copy);
    Copy.Assign(&Source);
    EXPECT_EQ(Changes.Count, 1);
    for (TExifSectionKind Kind : {esGeneral, esDetails, esInterop, esGPS, esThumbnail, esMakerNote})
        EXPECT_EQ(IDsOf(Copy.Sections(Kind)), IDsOf(Source.Sections(Kind))) << static_cast<int>(Kind);
    EXPECT_EQ(Copy.Sections(esGeneral).GetStringValue(ttMake), "Maker");
    // The tags are copied but the source's thumbnail picture is not.
    EXPECT_FALSE(Copy.HasThumbnail());

    // A null source empties the copy.
    Copy.Assign(nullptr);
    EXPECT_TRUE(Copy.Empty());
}

TEST(ExifDataEdits, SetAllDateTimeValuesWritesTheThreeDateTimes)
{
    TExifData Data;
    TChangeCounter Changes(Data);
    // An existing sub-second tag is kept up to date.
    Data.Sections(esDetails).SetStringValue(ttSubsecTimeOriginal, "99");
    Changes.Count = 0;
    TDateTime When;
    // 5 milliseconds, which become the three-digit "005" below.
    ASSERT_TRUE(TryEncodeDateTime(2015, 3, 14, 10, 20, 30, 5, When));
    Data.SetAllDateTimeValues(When);
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_EQ(Data.Sections(esGeneral).GetStringValue(ttDateTime), "2015:03:14 10:20:30");
    EXPECT_EQ(Data.Sections(esDetails).GetStringValue(ttDateTimeOriginal), "2015:03:14 10:20:30");
    EXPECT_EQ(Data.Sections(esDetails).GetStringValue(ttDateTimeDigitized), "2015:03:14 10:20:30");
    EXPECT_EQ(Data.Sections(esDetails).GetStringValue(ttSubsecTimeOriginal), "005");
    EXPECT_EQ(Data.Sections(esDetails).GetDateTimeValue(ttDateTimeOriginal, ttSubsecTimeOriginal), TDateTimeTagValue(When));

    // An empty value removes all three date tags and the sub-second tag.
    Data.SetAllDateTimeValues(TDateTimeTagValue());
    EXPECT_EQ(IDsOf(Data.Sections(esGeneral)), TIDs{});
    EXPECT_EQ(IDsOf(Data.Sections(esDetails)), TIDs{});
}

TEST(ExifDataEdits, RemovePaddingTagsRemovesTheFirstOfEachSection)
{
    // Files may hold two padding tags in one directory.
    const uint32_t Padding = BytesField(SmallEndian, Bin({0x1C, 0xEA, 0, 0}));
    TestTiff::Writer W(SmallEndian);
    // Four entries end at 8 + 2 + 48 + 4 = 62, the Exif IFD offset.
    W.Directory({{1, 3, 1, 1}, {ttPadding, 7, 4, Padding}, {ttPadding, 7, 4, Padding}, {34665, 4, 1, 62}});
    W.Directory({{ttPadding, 7, 4, Padding}});
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, JPEGFile(ExifSegment(W.Str()))));
    Data.RemovePaddingTags();
    // Only the first padding tag of IFD0 is removed; the section lists it after 34665.
    EXPECT_EQ(IDsOf(Data.Sections(esGeneral)), (TIDs{1, 34665, ttPadding}));
    EXPECT_EQ(IDsOf(Data.Sections(esDetails)), TIDs{});
}

TEST(ExifDataEdits, OnlyTheApplicationsContainerChangesTheFileStructure)
{
    TCustomExifData Plain;
    EXPECT_FALSE(Plain.Sections(esGeneral).IsExtendable());
    // The base container cannot add tags and throws on the attempt.
    EXPECT_THROW(Plain.Sections(esGeneral).SetStringValue(ttMake, "New"), EIllegalEditOfExifData);
    TExifData Data;
    EXPECT_TRUE(Data.Sections(esGeneral).IsExtendable());
    EXPECT_TRUE(Data.EnforceASCII());
    EXPECT_TRUE(Data.EnsureEnumsInRange());
    EXPECT_FALSE(Data.AlwaysWritePreciseTimes());
    EXPECT_TRUE(Data.RemovePaddingTagsOnSave());
    EXPECT_EQ(Data.XMPWritePolicy(), xwUpdateIfExists);
}

TEST(ExifDataEdits, HasMakerNoteWantsFiveUndefinedBytes)
{
    struct Case {
        TTiffDataType Type;
        int32_t Count;
        bool Expected;
    };
    // An undefined maker note of 5 elements counts, 4 does not, and a BYTE note of 8 does not
    // count either.
    for (const Case C : {Case{tdUndefined, 5, true}, Case{tdUndefined, 4, false}, Case{tdByte, 8, false}}) {
        TExifData Data;
        Data.Sections(esDetails).Add(ttMakerNote, C.Type, C.Count);
        EXPECT_EQ(Data.HasMakerNote(), C.Expected) << C.Count;
    }
}
