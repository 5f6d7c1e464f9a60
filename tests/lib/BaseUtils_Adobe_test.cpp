/*
 * Tests how Adobe resource blocks are read and written, how they are packed into JPEG APP13
 * segments, and how a PSD file header with its resource and layer sections is read and written.
 * Each test builds the exact bytes by hand and feeds them through a TMemoryStream or the sparse
 * stream below. It then compares the result with what the library loads, enumerates or writes
 * back. Most tests run a table of named cases. Round trips check that whatever is saved loads
 * again cleanly and byte for byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestBytes.h"
#include "lib/TestJPEG.h"
#include "lib/TestPersist.h"

using namespace Tessel::Exif;

namespace {

// A resource block: signature "8BIM", type, name with its pad, size, data with its pad.
std::string Block(int Type, std::string_view Name, std::string_view Data)
{
    // The header is the four-byte signature, the type as two big-endian bytes, the length byte of
    // the name, then the name itself.
    std::string S = "8BIM" + Bin({Type >> 8, Type & 0xFF, static_cast<int>(Name.size())}) + std::string(Name);
    // One zero byte follows when the name length is even, so the length byte plus the name always
    // take an even number of bytes. An empty name therefore takes 2 bytes.
    if (Name.size() % 2 == 0) S += '\0';
    // The size field holds the unpadded data length as four big-endian bytes. With no name and no
    // data the whole block is 4+2+2+4 = 12 bytes.
    const auto Size = static_cast<uint32_t>(Data.size());
    S += Bin({static_cast<int>(Size >> 24), static_cast<int>(Size >> 16 & 0xFF), static_cast<int>(Size >> 8 & 0xFF),
              static_cast<int>(Size & 0xFF)});
    S += Data;
    // Odd data gets one trailing zero so the next block starts on an even offset. The size field
    // still counts the data without the pad.
    if (Data.size() % 2 != 0) S += '\0';
    return S;
}

// Drains the enumerator into a vector so tests can count the yielded blocks and index into them.
std::vector<IAdobeResBlockPtr> Blocks(const IAdobeResBlockEnumeratorPtr& Enumerator)
{
    std::vector<IAdobeResBlockPtr> Result;
    for (const auto& B : TEnumeration(Enumerator)) Result.push_back(B);
    return Result;
}

// A persistable object that saves fixed bytes.
const std::string IPTCRecord = Bin({0x1C, 2, 5, 0, 3}) + "abc";

// A stream of a given size holding the given bytes at its start and zeros after them, without
// the memory for the zeros.
class TSparseStream : public TStream {
public:
    // Only Head is stored. Reads past it yield zeros up to Size, so streams near 2^31 bytes cost
    // no memory.
    TSparseStream(std::string Head, int64_t Size) : FHead(std::move(Head)), FSize(Size) {}
    int64_t Read(void* Buffer, int64_t Count) override
    {
        // Clamps to the bytes left before FSize. At or past the end nothing is read and 0 is
        // returned.
        const int64_t N = std::clamp<int64_t>(FSize - FPosition, 0, Count);
        auto* P = static_cast<char*>(Buffer);
        for (int64_t I = 0; I < N; ++I, ++FPosition)
            P[I] = FPosition < static_cast<int64_t>(FHead.size()) ? FHead[static_cast<size_t>(FPosition)] : '\0';
        return N;
    }
    // Writes are dropped and report 0 bytes written. SetSize likewise changes nothing, so the
    // stream only serves reads.
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override
    {
        // soEnd measures from FSize. A seek past the end is allowed, and a later Read then returns
        // 0.
        const int64_t Base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : FSize;
        if (Base + Offset < 0) RaiseNegativePosition();
        return FPosition = Base + Offset;
    }
    void SetSize(int64_t) override {}

private:
    std::string FHead;
    int64_t FSize;
    int64_t FPosition = 0;
};

// Most significant byte first, e.g. 6 becomes 00 00 00 06. The PSD length fields are written this
// way.
std::string BigEndian32(uint32_t V)
{
    return Bin({static_cast<int>(V >> 24), static_cast<int>(V >> 16 & 0xFF), static_cast<int>(V >> 8 & 0xFF),
                static_cast<int>(V & 0xFF)});
}

// The PSD header fields after the fixed 12 bytes: 3 channels, 4 rows, 8 columns, depth 8, RGB.
const std::string PSDFields = Bin({0, 3, 0, 0, 0, 4, 0, 0, 0, 8, 0, 8, 0, 3});
// Per the comment above, this is the 12 fixed bytes plus the 14 field bytes, so 26 bytes. The
// later offsets 30 and 798 are built on this length.
const std::string PSDStart = std::string(FixedPSDHeader.begin(), FixedPSDHeader.end()) + PSDFields;

}  // namespace

TEST(AdobeBlock, LoadsTheWireFormat)
{
    struct Case {
        const char* Name;
        std::string Bytes;
        bool Clean;
        int Type;
        std::string BlockName;
        std::string Data;
    };
    // Cases without Clean still check what was read before the fault. In "data pad missing" the
    // one data byte is kept, and in "header cut off" the type stays 0. Four 0xFF size bytes count
    // as a negative size, and a size near 2^31 is longer than the bytes that follow.
    const Case Cases[] = {
        {"IPTC, odd data with pad", "8BIM" + Bin({4, 4, 0, 0, 0, 0, 0, 5}) + "12345" + Bin({0}), true, 1028, "", "12345"},
        {"one-byte name, no name pad", "8BIM" + Bin({4, 4, 1}) + "a" + Bin({0, 0, 0, 0}), true, 1028, "a", ""},
        {"two-byte name and its pad", "8BIM" + Bin({4, 0x24, 2}) + "ab" + Bin({0, 0, 0, 0, 2}) + "xy", true, 1060, "ab", "xy"},
        {"any signature is read", "MeSa" + Bin({4, 0x22, 0, 0, 0, 0, 0, 0}), true, 1058, "", ""},
        {"negative size", "8BIM" + Bin({4, 4, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}), false, 1028, "", ""},
        {"more data claimed than there is", "8BIM" + Bin({4, 4, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}) + "abc", false, 1028, "", ""},
        {"data pad missing", "8BIM" + Bin({4, 4, 0, 0, 0, 0, 0, 1}) + "a", false, 1028, "", "a"},
        {"name cut off", "8BIM" + Bin({4, 4, 5}) + "ab", false, 1028, "", ""},
        {"size cut off", "8BIM" + Bin({4, 4, 0, 0, 0, 0}), false, 1028, "", ""},
        {"header cut off", "8BIM" + Bin({4, 4}), false, 0, "", ""},
    };
    for (const auto& C : Cases) {
        TMemoryStream In;
        SetBytes(In, C.Bytes);
        TAdobeBlock B(In);
        EXPECT_EQ(B.GetLoadedCleanly(), C.Clean) << C.Name;
        EXPECT_EQ(B.GetTypeID(), C.Type) << C.Name;
        EXPECT_EQ(B.GetName(), C.BlockName) << C.Name;
        EXPECT_EQ(BytesOf(B.Data()), C.Data) << C.Name;
        // Only cleanly loaded blocks must consume the whole stream and report that length as their
        // total size. They must also save back the identical bytes, pads included.
        if (C.Clean) {
            EXPECT_EQ(In.Position(), In.Size()) << C.Name;
            EXPECT_EQ(B.GetTotalSize(), In.Size()) << C.Name;
            TMemoryStream Out;
            B.SaveToStream(Out);
            EXPECT_EQ(BytesOf(Out), C.Bytes) << C.Name;
        }
    }
}

TEST(AdobeBlock, SavesWhatTotalSizeCounts)
{
    struct Case {
        std::string Signature, Name, Data;
        std::string ValidSignature;
    };
    // The signature is kept to exactly four bytes. A longer one is cut to its first four. A
    // shorter one gets a zero byte and then spaces, so "" becomes a zero plus three spaces and
    // "AB" becomes "AB", a zero and one space.
    const Case Cases[] = {
        {"8BIM", "", "12345", "8BIM"},
        {"", "a", "", Bin({0}) + "   "},
        {"AB", "ab", "x", "AB" + Bin({0}) + " "},
        {"TOOLONG", std::string(300, 'n'), "xy", "TOOL"},  // the name is cut to 255 bytes
    };
    for (const auto& C : Cases) {
        TBytesPersist Source(C.Data);
        TAdobeBlock B(C.Signature, 0x0404, C.Name, &Source);
        EXPECT_EQ(B.GetSignature(), C.ValidSignature);
        TMemoryStream Out;
        B.SaveToStream(Out);
        // GetTotalSize must match what SaveToStream really writes, and the result is always even
        // because of the name and data pads.
        EXPECT_EQ(Out.Size(), B.GetTotalSize()) << C.Name.size();
        EXPECT_EQ(Out.Size() % 2, 0);
        Out.SetPosition(0);
        TAdobeBlock Loaded(Out);
        EXPECT_TRUE(Loaded.GetLoadedCleanly());
        // The 300-byte name comes back as its first 255 bytes, since one length byte holds at most
        // 255.
        EXPECT_EQ(Loaded.GetName(), C.Name.substr(0, 255));
        EXPECT_EQ(BytesOf(Loaded.Data()), C.Data);
    }
    // A default block has the padded empty signature and totals 12 bytes, the same as the smallest
    // written block.
    TAdobeBlock Empty;
    EXPECT_EQ(Empty.GetSignature(), Bin({0}) + "   ");
    EXPECT_EQ(Empty.GetTotalSize(), 12);
}

TEST(AdobeBlock, KnowsItsContentByTypeID)
{
    TBytesPersist Source(IPTCRecord);
    // CreateAdobeBlock fills in the "8BIM" signature and an empty name.
    auto IPTC = CreateAdobeBlock(0x0404, &Source);
    EXPECT_EQ(IPTC->GetSignature(), "8BIM");
    EXPECT_EQ(IPTC->GetName(), "");
    EXPECT_TRUE(IPTC->HasIPTCData());
    // Type 0x0405 has no IPTC data, although IsIPTCBlock(false) still reports true for it.
    auto Other = CreateAdobeBlock(0x0405, &Source);
    EXPECT_FALSE(Other->HasIPTCData());
    EXPECT_TRUE(Other->IsIPTCBlock(false));
}

TEST(AdobeResBlockEnumerator, VisitsEveryBlockOfTheRegion)
{
    // Twelve bytes is the smallest possible block, so it marks the boundary the cases below probe.
    const std::string Smallest = Block(0x0400, "", "");  // 12 bytes
    ASSERT_EQ(Smallest.size(), 12u);
    struct Case {
        const char* Name;
        std::string Bytes;
        std::vector<bool> Clean;  // one entry per block yielded
    };
    // A region shorter than 12 bytes yields nothing, and so do trailing bytes after the last whole
    // block. The bad block's size bytes claim 256 bytes where only 12 remain. It is yielded
    // unclean, and the walk stops, so the final Smallest is never visited.
    const Case Cases[] = {
        {"a final block of exactly 12 bytes", Block(0x0404, "", IPTCRecord) + Smallest, {true, true}},
        {"a region of 12 bytes", Smallest, {true}},
        {"a region of 11 bytes", Smallest.substr(0, 11), {}},
        {"trailing bytes too few for a block", Block(0x0404, "", "ab") + Bin({0, 0, 0}), {true}},
        {"a bad block ends the walk", Block(0x0404, "", "ab") + "8BIM" + Bin({4, 4, 0, 0, 0, 0, 1, 0}) + Smallest,
         {true, false}},
        {"empty", "", {}},
    };
    for (const auto& C : Cases) {
        TMemoryStream Region;
        SetBytes(Region, C.Bytes);
        std::vector<bool> Clean;
        for (const auto& B : Blocks(std::make_shared<TAdobeResBlockEnumerator>(Region))) Clean.push_back(B->GetLoadedCleanly());
        EXPECT_EQ(Clean, C.Clean) << C.Name;
    }
    // A default-constructed enumerator has no region, so its first MoveNext already fails.
    EXPECT_FALSE(TAdobeResBlockEnumerator().MoveNext());
}

TEST(AdobeApp13Segment, CarriesTheBlocksAfterThePhotoshopHeader)
{
    TBytesPersist IPTCSource(IPTCRecord), OtherSource("xyz");
    const std::vector<IAdobeResBlockPtr> List = {CreateAdobeBlock(0x0404, &IPTCSource), CreateAdobeBlock(0x040C, &OtherSource)};
    auto Segment = CreateAdobeApp13Segment(List);
    EXPECT_EQ(Segment->GetMarkerNum(), jmApp13);
    // The segment data is the header text with its terminating zero, followed by each block in
    // list order.
    EXPECT_EQ(BytesOf(Segment->Data()),
              "Photoshop 3.0" + Bin({0}) + Block(0x0404, "", IPTCRecord) + Block(0x040C, "", "xyz"));
    EXPECT_TRUE(Segment->IsAdobeApp13());
    EXPECT_TRUE(Segment->IsIPTCBlock());
    const auto Found = Blocks(Segment->GetEnumerator());
    ASSERT_EQ(Found.size(), 2u);
    EXPECT_EQ(BytesOf(Found[0]->GetData()), IPTCRecord);
    EXPECT_EQ(BytesOf(Found[1]->GetData()), "xyz");

    // From a list of any blocks: those that are resource blocks.
    const std::vector<IMetadataBlockPtr> Mixed = {List[1], std::make_shared<TUserJPEGSegment>(jmApp1), List[0]};
    EXPECT_EQ(BytesOf(CreateAdobeApp13Segment(Mixed)->Data()),
              "Photoshop 3.0" + Bin({0}) + Block(0x040C, "", "xyz") + Block(0x0404, "", IPTCRecord));
}

// Resource data too big for one segment go into as many as they need, each as full as a segment
// can be, cut wherever the size says, also inside a block; the joining walk reads them as one.
TEST(AdobeApp13Segment, BigResourcesAreCutIntoSegmentsAndReadBackJoined)
{
    const std::string Big(150000, 'b');
    TBytesPersist BigSource(Big), IPTCSource(IPTCRecord);
    const std::vector<IAdobeResBlockPtr> List = {CreateAdobeBlock(0x0409, &BigSource), CreateAdobeBlock(0x0404, &IPTCSource)};
    const std::string Header = "Photoshop 3.0" + Bin({0});
    const std::string Resources = Block(0x0409, "", Big) + Block(0x0404, "", IPTCRecord);

    TMemoryStream Written;
    WriteAdobeApp13Segments(Written, List);
    // The header is 14 bytes, so each piece carries 65519 resource bytes. The 0x0409 block is
    // 12+150000 bytes and the IPTC block 12+8, which gives 150032 in all. That splits into 65519 +
    // 65519 + 18994, i.e. three segments.
    const size_t Piece = 65533 - Header.size();
    std::string Expected;
    // Each segment repeats the Photoshop header before its slice. The slices are cut at fixed
    // sizes, even through the middle of a block.
    for (size_t Pos = 0; Pos < Resources.size(); Pos += Piece) Expected += JPEGSegment(jmApp13, Header + Resources.substr(Pos, Piece));
    ASSERT_EQ(BytesOf(Written), Expected);

    TMemoryStream File;
    // The file starts with the two start-of-image bytes and ends with a start-of-scan segment, so
    // that the header walk has a stopping point.
    SetBytes(File, Bin({0xFF, 0xD8}) + BytesOf(Written) + JPEGSegment(jmStartOfScan, "s"));
    size_t Pieces = 0;
    for ([[maybe_unused]] const auto& Segment : Enumerate(JPEGHeader(File, {jmApp13}))) ++Pieces;
    EXPECT_EQ(Pieces, 3u);
    std::vector<IFoundJPEGSegmentPtr> Joined;
    File.SetPosition(0);
    // The joining walk must return the three pieces as one segment. It starts at offset 2 and
    // spans every written byte, and its data is the header once followed by all the resources.
    for (const auto& Segment : Enumerate(JPEGHeaderJoiningAdobeApp13(File, {jmApp13}))) Joined.push_back(Segment);
    ASSERT_EQ(Joined.size(), 1u);
    EXPECT_EQ(Joined[0]->GetOffset(), 2);
    EXPECT_EQ(Joined[0]->GetTotalSize(), Written.Size());
    EXPECT_EQ(BytesOf(Joined[0]->GetData()), Header + Resources);
    EXPECT_TRUE(Joined[0]->IsIPTCBlock());
    const auto Found = Blocks(Joined[0]->GetEnumerator());
    ASSERT_EQ(Found.size(), 2u);
    EXPECT_EQ(BytesOf(Found[0]->GetData()), Big);
    EXPECT_EQ(BytesOf(Found[1]->GetData()), IPTCRecord);

    // No blocks: one segment of the header alone.
    TMemoryStream Empty;
    // With no blocks, a single APP13 segment is still written, holding only the header.
    WriteAdobeApp13Segments(Empty, {});
    EXPECT_EQ(BytesOf(Empty), JPEGSegment(jmApp13, Header));
}

TEST(AdobeApp13Segment, OnlyPhotoshopPiecesDirectlyAfterOneAnotherAreJoined)
{
    const std::string Header = "Photoshop 3.0" + Bin({0});
    // This block claims 4 data bytes but holds only "ab". Its missing "cd" arrives in Second, so
    // the block is only whole after joining.
    const std::string First = JPEGSegment(jmApp13, Header + "8BIM" + Bin({4, 4, 0, 0, 0, 0, 0, 4}) + "ab");
    const std::string Second = JPEGSegment(jmApp13, Header + "cd");
    const std::string Other = JPEGSegment(0xDB, "q");
    const std::string Old = JPEGSegment(jmApp13, "Adobe_Photoshop2.5:" + std::string(8, 'x'));
    const std::string App1 = JPEGSegment(jmApp1, "a");
    struct Case {
        const char* Name;
        std::string Segments;
        TJPEGMarkers Markers;
        std::vector<std::pair<int64_t, uint32_t>> Found;  // offset and total size
    };
    const int64_t F = static_cast<int64_t>(First.size()), S = static_cast<int64_t>(Second.size());
    const int64_t O = static_cast<int64_t>(Other.size());
    // Offsets start at 2, after the start-of-image bytes. 0xFF fill bytes between the pieces are
    // counted into the joined size. Another segment or stray bytes in between split the pieces
    // into separate results. A segment with the older Photoshop header is never joined. When APP13
    // is not asked for, its pieces are skipped and only the APP1 segment is reported.
    const Case Cases[] = {
        {"two pieces", First + Second, {jmApp13}, {{2, static_cast<uint32_t>(F + S)}}},
        {"fill bytes between them", First + Bin({0xFF, 0xFF}) + Second, {jmApp13}, {{2, static_cast<uint32_t>(F + 2 + S)}}},
        {"another segment between them", First + Other + Second, {jmApp13}, {{2, F}, {2 + F + O, S}}},
        {"junk between them", First + "jk" + Second, {jmApp13}, {{2, F}, {2 + F + 2, S}}},
        {"an old Photoshop segment stands alone", Old + Second, {jmApp13},
         {{2, static_cast<uint32_t>(Old.size())}, {2 + static_cast<int64_t>(Old.size()), S}}},
        {"pieces not asked for are passed over, what follows is found", First + Second + App1, {jmApp1},
         {{2 + F + S, static_cast<uint32_t>(App1.size())}}},
    };
    for (const auto& C : Cases) {
        TMemoryStream File;
        SetBytes(File, Bin({0xFF, 0xD8}) + C.Segments + JPEGSegment(jmStartOfScan, "s"));
        std::vector<std::pair<int64_t, uint32_t>> Found;
        for (const auto& Segment : Enumerate(JPEGHeaderJoiningAdobeApp13(File, C.Markers)))
            Found.emplace_back(Segment->GetOffset(), Segment->GetTotalSize());
        EXPECT_EQ(Found, C.Found) << C.Name;
    }
}

TEST(PSDHeader, RoundTripsThroughTheWriters)
{
    TPSDHeaderInfo Header;
    Header.Width = 640;
    Header.Height = 480;
    Header.Channels = 3;
    Header.Depth = 8;
    // The value is not one of the named colour modes. It must survive the round trip unchanged.
    Header.ColorMode = static_cast<TAdobeColorMode>(0x1234);  // kept whatever its value
    Header.PaletteData.assign(768, 7);
    TBytesPersist IPTCSource(IPTCRecord), OtherSource("xyz");
    // The null entry is skipped when writing, so only two blocks are found again.
    const std::vector<IAdobeResBlockPtr> Resources = {CreateAdobeBlock(0x0404, &IPTCSource), nullptr,
                                                      CreateAdobeBlock(0x040C, &OtherSource)};
    TMemoryStream File;
    WritePSDHeader(File, Header);
    WritePSDResourceSection(File, Resources);
    // The layer section is a four-byte length of 6 followed by 6 bytes, so its size with the
    // length field is 10.
    const std::string Layers = BigEndian32(6) + "layers";
    File.WriteBuffer(Layers.data(), static_cast<int64_t>(Layers.size()));
    File.WriteBuffer("pixels", 6);

    File.SetPosition(0);
    // HasPSDHeader only peeks, and the position stays at 0 for ParsePSDHeader.
    EXPECT_TRUE(HasPSDHeader(File));
    EXPECT_EQ(File.Position(), 0);
    TPSDInfo Info;
    const auto Found = Blocks(ParsePSDHeader(File, Info)->GetEnumerator());
    EXPECT_EQ(Info.Header.Width, 640);
    EXPECT_EQ(Info.Header.Height, 480);
    EXPECT_EQ(Info.Header.Channels, 3);
    EXPECT_EQ(Info.Header.Depth, 8);
    EXPECT_EQ(static_cast<uint16_t>(Info.Header.ColorMode), 0x1234);
    EXPECT_EQ(Info.Header.PaletteData, Header.PaletteData);
    // 798 = 26 header bytes + the 4-byte colour data length + the 768 palette bytes.
    EXPECT_EQ(Info.ResourceSectionOffset(), 798);
    const int64_t ResourcesLength = Resources[0]->GetTotalSize() + Resources[2]->GetTotalSize();
    // The section size includes its own four-byte length field, on top of both blocks' total
    // sizes.
    EXPECT_EQ(Info.ResourceSectionSize, ResourcesLength + 4);
    EXPECT_EQ(Info.LayersSectionOffset(), 798 + 4 + ResourcesLength);
    EXPECT_EQ(Info.LayersSectionSize, 10);
    ASSERT_EQ(Found.size(), 2u);
    EXPECT_EQ(Found[0]->GetTypeID(), 0x0404);
    EXPECT_EQ(Found[1]->GetTypeID(), 0x040C);

    // Entries that are not resource blocks count as absent.
    TMemoryStream Section;
    WritePSDResourceSection(Section, std::vector<IMetadataBlockPtr>{std::make_shared<TUserJPEGSegment>(jmApp1), Resources[2]});
    // The section length is 16, the size of the one block: 12 bytes of header plus "xyz" and its
    // pad byte.
    EXPECT_EQ(BytesOf(Section), BigEndian32(12 + 4) + Block(0x040C, "", "xyz"));
    Section.Clear();
    WritePSDResourceSection(Section, std::vector<IAdobeResBlockPtr>{});
    // An empty list still writes the length field, as four zero bytes.
    EXPECT_EQ(BytesOf(Section), Bin({0, 0, 0, 0}));
}

TEST(PSDHeader, ResourcesEndWithTheirSection)
{
    // The last block claims more data than its section holds: it must not take the layers.
    const std::string Resources = Block(0x0404, "", "ab") + "8BIM" + Bin({4, 5, 0, 0}) + BigEndian32(8) + "cd";
    // The section length is set to exactly Resources.size(). That makes the section end right
    // after "cd", before the layer length and "lay!".
    const std::string File = PSDStart + BigEndian32(0) + BigEndian32(static_cast<uint32_t>(Resources.size())) +
                             Resources + BigEndian32(4) + "lay!";
    TMemoryStream Stream;
    SetBytes(Stream, File);
    TPSDInfo Info;
    const auto Found = Blocks(ParsePSDHeader(Stream, Info)->GetEnumerator());
    ASSERT_EQ(Found.size(), 2u);
    EXPECT_TRUE(Found[0]->GetLoadedCleanly());
    // The second block has only 2 of its claimed 8 bytes inside the section. It comes back unclean
    // with no data, rather than reaching into the layer bytes.
    EXPECT_FALSE(Found[1]->GetLoadedCleanly());
    EXPECT_EQ(Found[1]->GetData().Size(), 0);
}

TEST(PSDHeader, RefusesHeadersThatDoNotFitTheFile)
{
    enum class TError { Header, Read };
    struct Case {
        const char* Name;
        std::string Bytes;
        TError Error;
    };
    const std::string Zero = BigEndian32(0);
    // Every case except "fields cut off" must fail header validation. That case stops after 20 of
    // the 26 header bytes, so the stream read itself fails.
    const Case Cases[] = {
        {"no PSD signature", "8BPS" + Bin({0, 2}) + std::string(30, '\0'), TError::Header},
        {"fields cut off", PSDStart.substr(0, 20), TError::Read},
        {"colour data length missing", PSDStart + Bin({0, 0}), TError::Header},
        {"colour data length negative", PSDStart + BigEndian32(0x80000000) + Zero + Zero, TError::Header},
        {"colour data longer than the file", PSDStart + BigEndian32(0x7FFFFFFF) + Zero + Zero, TError::Header},
        {"resources length missing", PSDStart + Zero + Bin({0, 0}), TError::Header},
        {"resources length negative", PSDStart + Zero + BigEndian32(0x80000000) + Zero, TError::Header},
        {"layer section length negative", PSDStart + Zero + Zero + BigEndian32(0xFFFFFFFF), TError::Header},
    };
    // Each case must throw. Reaching ADD_FAILURE means the parser accepted bytes it should refuse.
    for (const auto& C : Cases) {
        TMemoryStream Stream;
        SetBytes(Stream, C.Bytes);
        TPSDInfo Info;
        try {
            ParsePSDHeader(Stream, Info);
            ADD_FAILURE() << C.Name;
        } catch (const EInvalidPSDHeader& E) {
            EXPECT_EQ(C.Error, TError::Header) << C.Name;
            EXPECT_STREQ(E.what(), "Photoshop (PSD) file header is not valid");
        } catch (const EReadError&) {
            EXPECT_EQ(C.Error, TError::Read) << C.Name;
        }
    }
}

TEST(PSDHeader, ReadsACutOffFileAsFarAsItGoes)
{
    const std::string IPTC = Block(0x0404, "", "ab");
    const std::string Cut = "8BIM" + Bin({4, 5, 0, 0}) + BigEndian32(8) + "cd";
    struct Case {
        const char* Name;
        std::string Bytes;
        size_t Blocks;
        int64_t ResourceSectionSize, LayersSectionSize;
    };
    const auto Length = [](const std::string& S) { return BigEndian32(static_cast<uint32_t>(S.size())); };
    // Sizes are taken from the length fields even when the file is shorter. In the first case 100
    // + 4 = 104 is reported, though only 28 resource bytes follow. In the second, 50 + 4 = 54 is
    // reported for 3 layer bytes. When the file ends inside the layer length field, the layer size
    // is 0.
    const Case Cases[] = {
        {"resources cut off in their second block", PSDStart + BigEndian32(0) + BigEndian32(100) + IPTC + Cut, 2, 104, 0},
        {"a layer section longer than the file", PSDStart + BigEndian32(0) + Length(IPTC) + IPTC + BigEndian32(50) + "lay",
         1, static_cast<int64_t>(IPTC.size()) + 4, 54},
        {"the file ends before the layer section's length", PSDStart + BigEndian32(0) + Length(IPTC) + IPTC + Bin({0, 0}),
         1, static_cast<int64_t>(IPTC.size()) + 4, 0},
    };
    for (const auto& C : Cases) {
        TMemoryStream Stream;
        SetBytes(Stream, C.Bytes);
        TPSDInfo Info;
        const auto Found = Blocks(ParsePSDHeader(Stream, Info)->GetEnumerator());
        ASSERT_EQ(Found.size(), C.Blocks) << C.Name;
        // In every case the first block, which lies wholly inside the file, still loads cleanly
        // with its "ab".
        EXPECT_TRUE(Found[0]->GetLoadedCleanly()) << C.Name;
        EXPECT_EQ(BytesOf(Found[0]->GetData()), "ab") << C.Name;
        EXPECT_EQ(Info.ResourceSectionSize, C.ResourceSectionSize) << C.Name;
        EXPECT_EQ(Info.LayersSectionSize, C.LayersSectionSize) << C.Name;
    }
}

TEST(PSDHeader, SectionsNearTwoGigabytesKeepTheirOffsets)
{
    // A resources length just below 2^31: with the length fields and the header the layer
    // section starts beyond what 32 bits hold.
    const uint32_t ResourcesLength = 0x7FFFFFF0;
    // Head is 26 + 4 + 4 = 34 bytes: the header, the zero colour data length and the resources
    // length.
    const std::string Head = PSDStart + BigEndian32(0) + BigEndian32(ResourcesLength);
    // The stream ends right after the layer length field, which reads as four zero bytes, so the
    // layer section size is just 4.
    TSparseStream Stream(Head, static_cast<int64_t>(Head.size()) + ResourcesLength + 4);
    TPSDInfo Info;
    ParsePSDHeader(Stream, Info);
    EXPECT_EQ(Info.ResourceSectionSize, int64_t{ResourcesLength} + 4);
    // 30 + 0x7FFFFFF4 = 2147483666, which is above 2147483647. The offset only comes out right if
    // it is computed in 64 bits.
    EXPECT_EQ(Info.LayersSectionOffset(), 30 + int64_t{ResourcesLength} + 4);
    EXPECT_EQ(Info.LayersSectionSize, 4);
}
