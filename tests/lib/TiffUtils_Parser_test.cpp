/*
 * Tests for the TIFF reading layer: header detection, ParseTiff and its main chain of directories,
 * the load errors LoadTiffDirectory reports, which sub-directories get followed, and loading the
 * Exif thumbnail. Each test builds its bytes with TestTiff::Writer and copies them into a
 * TMemoryStream with CopyTo, which rewinds it to 0. The test then parses the stream and checks
 * what comes back. MainChain and TagIDs turn enumerations into vectors so whole results can be
 * compared at once. TRecordingPersist records which stream a thumbnail load was given, so a test
 * can tell an in-place load from a copied one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Tessel.Exif.TiffUtils.h"
#include "TestTiff.h"

using namespace Tessel::Exif;
using TestTiff::Entry;
using TestTiff::Writer;

namespace {

// Walks the parser's enumerator once and keeps the directories in the order it yields them, IFD0
// first.
std::vector<IFoundTiffDirectoryPtr> MainChain(const ITiffParserPtr& Parser)
{
    std::vector<IFoundTiffDirectoryPtr> Dirs;
    auto E = Parser->GetEnumerator();
    while (E.MoveNext()) Dirs.push_back(E.GetCurrent());
    return Dirs;
}

// IDs in the order GetTagInfo lists them; tests compare them with the order the entries were
// written.
std::vector<uint16_t> TagIDs(const IFoundTiffDirectoryPtr& Dir)
{
    std::vector<uint16_t> IDs;
    for (const auto& Info : Dir->GetTagInfo()) IDs.push_back(Info.ID);
    return IDs;
}

// Remembers what it was asked to load.
class TRecordingPersist : public IStreamPersist {
public:
    // Keeps the stream's address, compared only by identity, and everything from the current
    // position to the end.
    void LoadFromStream(TStream& Stream) override
    {
        Source = &Stream;
        Bytes.resize(static_cast<size_t>(Stream.Size() - Stream.Position()));
        Stream.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    }
    void SaveToStream(TStream&) override {}
    TStream* Source = nullptr;
    std::vector<uint8_t> Bytes;
};

}  // namespace

TEST(TiffHeader, TheMagicDecidesTheByteOrder)
{
    struct Case {
        std::vector<uint8_t> Bytes;
        bool Ok;
        TEndianness Order;
    };
    // Only the 16-bit magic's layout decides the order: "II" followed by 00 2A still gives
    // BigEndian, and "MM" followed by 2A 00 gives SmallEndian. Mixed letters, a wrong magic, or
    // fewer than 4 bytes fail; 4 bytes are enough to pass.
    const Case Cases[] = {
        {{'I', 'I', 0x2A, 0, 8, 0, 0, 0}, true, SmallEndian},
        {{'M', 'M', 0, 0x2A, 0, 0, 0, 8}, true, BigEndian},
        {{'I', 'I', 0, 0x2A}, true, BigEndian},
        {{'M', 'M', 0x2A, 0}, true, SmallEndian},
        {{'I', 'M', 0x2A, 0}, false, SmallEndian},
        {{'I', 'I', 0x2B, 0}, false, SmallEndian},
        {{'I', 'I', 0x2A}, false, SmallEndian},
    };
    for (size_t I = 0; I < std::size(Cases); ++I) {
        const auto& C = Cases[I];
        TMemoryStream S;
        S.WriteBuffer(C.Bytes.data(), static_cast<int64_t>(C.Bytes.size()));
        S.SetPosition(0);
        TEndianness Order = SmallEndian;
        // With the third argument true, a match leaves the stream after the 4 magic bytes and a
        // miss puts it back at 0.
        EXPECT_EQ(HasTiffHeader(S, Order, true), C.Ok) << "case " << I;
        EXPECT_EQ(S.Position(), C.Ok ? 4 : 0) << "case " << I;
        if (C.Ok) {
            EXPECT_EQ(Order, C.Order) << "case " << I;
        }
        S.SetPosition(0);
        // With the defaults, the position is restored whether or not the header matched.
        EXPECT_EQ(HasTiffHeader(S), C.Ok);
        EXPECT_EQ(S.Position(), 0) << "case " << I;
    }
}

TEST(TiffParser, RefusesAStreamWithoutHeaderOrFirstOffset)
{
    // Wrong byte-order letters, then a valid magic whose first-offset field is cut to two bytes;
    // both must throw.
    for (const std::vector<uint8_t>& Bytes :
         {std::vector<uint8_t>{'X', 'X', 0x2A, 0, 8, 0, 0, 0}, std::vector<uint8_t>{'I', 'I', 0x2A, 0, 8, 0}}) {
        TMemoryStream S;
        S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        S.SetPosition(0);
        try {
            ParseTiff(S);
            FAIL();
        } catch (const EInvalidTiffData& E) {
            EXPECT_STREQ(E.what(), "Invalid TIFF data");
        }
    }
}

TEST(TiffParser, ReadsTagsAndDataInBothByteOrders)
{
    for (TEndianness Order : {SmallEndian, BigEndian}) {
        Writer W(Order);
        // An inline SHORT sits in the first two bytes of the value field, so for big-endian the
        // 32-bit field is 6 << 16.
        const bool BE = Order == BigEndian;
        // 271 ASCII "Canon" (outside), 282 RATIONAL 72/1 (outside), 274 SHORT 6 (inline), 34665 -> Exif IFD
        const size_t NextPos = W.Directory({{271, 2, 6, 0}, {274, 3, 1, BE ? 0x00060000u : 6u}, {282, 5, 1, 0}, {34665, 4, 1, 0}});
        (void)NextPos;
        const uint32_t MakeOffset = static_cast<uint32_t>(W.Pos());
        W.Raw(std::string("Canon\0", 6));
        const uint32_t RationalOffset = static_cast<uint32_t>(W.Pos());
        W.U32(72);
        W.U32(1);
        const uint32_t ExifOffset = static_cast<uint32_t>(W.Pos());
        // 36864 keeps its 4 UNDEFINED bytes inline, 37386 points at the same 72/1 rational as 282,
        // and 41987 is an inline SHORT.
        W.Directory({{36864, 7, 4, 0x30323330}, {37386, 5, 1, RationalOffset}, {41987, 3, 1, 0}});
        // Value fields of IFD0 lie at 8 + 2 + 12 * index + 8: entry 0 at 18, entry 2 at 42, entry
        // 3 at 54, the same as Writer::ValuePos(8, index).
        W.At32(8 + 2 + 8, MakeOffset);
        W.At32(8 + 2 + 24 + 8, RationalOffset);
        W.At32(8 + 2 + 36 + 8, ExifOffset);

        TMemoryStream S;
        W.CopyTo(S);
        auto Parser = ParseTiff(S);
        EXPECT_EQ(Parser->GetEndianness(), Order);
        auto Dirs = MainChain(Parser);
        ASSERT_EQ(Dirs.size(), 1u);
        auto IFD0 = Dirs[0];
        EXPECT_EQ(IFD0->GetIndex(), 0);
        EXPECT_TRUE(IFD0->GetLoadErrors().Empty());
        EXPECT_TRUE(IFD0->IsLastDirectoryInFile());
        EXPECT_EQ(TagIDs(IFD0), (std::vector<uint16_t>{271, 274, 282, 34665}));

        ITiffTagPtr Tag;
        ASSERT_TRUE(IFD0->FindTag(271, Tag));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(Tag->GetData().Memory()), 6), std::string("Canon\0", 6));
        EXPECT_EQ(Tag->GetOriginalDataOffset(), MakeOffset);
        // Data found in the file can only be read; a write throws EStreamError.
        EXPECT_THROW(Tag->GetData().WriteBuffer("x", 1), EStreamError) << "found data is read-only";
        ASSERT_TRUE(IFD0->FindTag(274, Tag));
        uint16_t Orientation;
        // The same 6 is expected for both byte orders, so the test reads GetData's bytes in the
        // machine's own order.
        std::memcpy(&Orientation, Tag->GetData().Memory(), 2);
        EXPECT_EQ(Orientation, 6);
        // For inline data the original offset is the value field itself: 8 + 2 + 12 + 8 = 30.
        EXPECT_EQ(Tag->GetOriginalDataOffset(), 8u + 2 + 12 + 8);
        ASSERT_TRUE(IFD0->FindTag(282, Tag));
        uint32_t Fraction[2];
        std::memcpy(Fraction, Tag->GetData().Memory(), 8);
        EXPECT_EQ(Fraction[0], 72u);
        EXPECT_EQ(Fraction[1], 1u);

        ASSERT_TRUE(IFD0->FindTag(34665, Tag));
        IFoundTiffDirectoryPtr Exif;
        // A sub-directory takes the ID of the tag that led to it as its index and points back to
        // IFD0 as its parent.
        ASSERT_TRUE(Parser->ParseSubDirectory(Tag, Exif));
        EXPECT_EQ(Exif->GetIndex(), 34665);
        EXPECT_EQ(Exif->GetParent().get(), static_cast<ITiffDirectory*>(IFD0.get()));
        EXPECT_TRUE(Exif->IsLastDirectoryInFile());
        // The count 4 lies within a minimum and maximum of 4; the wrong type, or a minimum of 5,
        // fails.
        EXPECT_TRUE(Exif->TagExists(36864, {tdUndefined}, 4, 4));
        EXPECT_FALSE(Exif->TagExists(36864, {tdAscii}));
        EXPECT_FALSE(Exif->TagExists(36864, {tdUndefined}, 5));
        IFoundTiffDirectoryPtr Again;
        // The TTiffTagInfo overload reaches the same Exif directory again, with its 3 entries.
        ASSERT_TRUE(Parser->ParseSubDirectory(IFD0, IFD0->GetTagInfo()[3], Again));
        EXPECT_EQ(Again->GetTagCount(), 3);

        // Enumeration yields every tag with its data.
        auto E = IFD0->GetEnumerator();
        int Count = 0;
        while (E->MoveNext()) {
            EXPECT_EQ(E->GetCurrent()->GetID(), TagIDs(IFD0)[Count]);
            ++Count;
        }
        EXPECT_EQ(Count, 4);
    }
}

// 273 lies between 272 and 274, so a search relying on sorted IDs can tell it is missing without
// reading further.
TEST(TiffParser, FindTagReliesOnAscendingIDs)
{
    Writer W(SmallEndian);
    W.Directory({{271, 3, 1, 1}, {272, 3, 1, 2}, {274, 3, 1, 3}});
    TMemoryStream S;
    W.CopyTo(S);
    auto IFD0 = MainChain(ParseTiff(S)).at(0);
    ITiffTagPtr Tag;
    EXPECT_TRUE(IFD0->FindTag(272, Tag));
    EXPECT_EQ(Tag->GetID(), 272);
    EXPECT_FALSE(IFD0->FindTag(273, Tag));
    // A miss clears the output pointer rather than leaving the earlier 272 tag in it.
    EXPECT_FALSE(Tag);
    EXPECT_FALSE(IFD0->FindTag(300, Tag));
}

TEST(TiffDirectory, LoadErrorsForBadCountsAndEntries)
{
    struct Case {
        const char* Name;
        std::function<void(Writer&)> Build;  // writes the directory at offset 8
        std::vector<uint16_t> IDs;
        TMetadataLoadErrors Errors;
        std::vector<int32_t> Counts;
    };
    // An ElementCount of -1 marks an entry whose data lies outside the stream. An unknown type
    // such as 0, 14 or 99 keeps its count but still adds leBadTagHeader. Once more malformed
    // entries than MaxBadTiffEntries appear, the directory stops after ID 11 and leBadTagCount is
    // added. A count of 5 with only one entry in the stream is cut down, and its one malformed
    // entry leaves no tags at all. 0x20000001 RATIONALs need 0x100000008 bytes, which overflows 32
    // bits; the count is kept but flagged.
    const Case Cases[] = {
        {"count larger than the stream",
         [](Writer& W) {
             W.U16(100);
             for (uint16_t Id : {1, 2, 3}) {
                 W.U16(Id);
                 W.U16(3);
                 W.U32(1);
                 W.U32(0);
             }
         },
         {1, 2, 3}, {leBadTagCount}, {1, 1, 1}},
        {"a rational pointing past the end",
         [](Writer& W) { W.Directory({{1, 3, 1, 0}, {2, 5, 1, 0xFFFF}, {3, 3, 1, 0}}); },
         {1, 2, 3}, {leBadTagHeader}, {1, -1, 1}},
        {"malformed entries in a row are kept as such and the good ones behind them too",
         [](Writer& W) { W.Directory({{1, 3, 1, 0}, {2, 5, 1, 0xFFFF}, {3, 0, 1, 0}, {4, 3, 1, 0}}); },
         {1, 2, 3, 4}, {leBadTagHeader}, {1, -1, 1, 1}},
        {"more malformed entries than a directory may have end it",
         [](Writer& W) {
             std::vector<TestTiff::Entry> Entries = {{1, 3, 1, 0}};
             for (uint16_t Id = 2; Id <= MaxBadTiffEntries + 3; ++Id) Entries.push_back({Id, 0, 1, 0});
             W.Directory(Entries);
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {leBadTagHeader, leBadTagCount}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"first entry malformed after a reduced count",
         [](Writer& W) {
             W.U16(5);
             W.U16(1);
             W.U16(99);
             W.U32(1);
             W.U32(0);
         },
         {}, {leBadTagCount, leBadTagHeader}, {}},
        {"an unknown type in the first entry",
         [](Writer& W) { W.Directory({{1, 14, 1, 0}, {2, 3, 1, 0}}); },
         {1, 2}, {leBadTagHeader}, {1, 1}},
        {"an offset below 8",
         [](Writer& W) { W.Directory({{1, 5, 1, 4}, {2, 3, 1, 0}}); },
         {1, 2}, {leBadTagHeader}, {-1, 1}},
        {"a count whose byte size overflows",
         [](Writer& W) { W.Directory({{1, 5, 0x20000001, 8}, {2, 3, 1, 0}}); },
         {1, 2}, {leBadTagHeader}, {0x20000001, 1}},
    };
    for (const auto& C : Cases) {
        Writer W(SmallEndian);
        C.Build(W);
        TMemoryStream S;
        W.CopyTo(S);
        TMetadataLoadErrors Errors;
        // Reads the directory at stream offset 8, as every Build lambda writes it there.
        const auto Tags = LoadTiffDirectory(S, SmallEndian, 0, 8, 0, Errors);
        std::vector<uint16_t> IDs;
        std::vector<int32_t> Counts;
        for (const auto& T : Tags) {
            IDs.push_back(T.ID);
            Counts.push_back(T.ElementCount);
        }
        EXPECT_EQ(IDs, C.IDs) << C.Name;
        EXPECT_EQ(Errors, C.Errors) << C.Name;
        EXPECT_EQ(Counts, C.Counts) << C.Name;
    }
}

TEST(TiffDirectory, MalformedTagsHaveNoDataAndNoOffsets)
{
    Writer W(SmallEndian);
    // 0x40000000 LONGs would claim 4 GiB; the stream holds only 42 bytes.
    W.Directory({{1, 5, 0x20000001, 8}, {2, 3, 1, 0}, {330, 4, 0x40000000, 8}});
    TMemoryStream S;
    W.CopyTo(S);
    auto IFD0 = MainChain(ParseTiff(S)).at(0);
    ASSERT_EQ(IFD0->GetTagCount(), 3);
    auto E = IFD0->GetEnumerator();
    ASSERT_TRUE(E->MoveNext());
    // The overflowing RATIONAL entry comes first and yields no bytes.
    EXPECT_EQ(E->GetCurrent()->GetData().Size(), 0);
    auto Parser = IFD0->GetParser();
    EXPECT_TRUE(LoadOffsetArray(*Parser, IFD0->GetTagInfo()[2]).empty()) << "no 4 GiB array for a lying count";
    TTiffTagInfo Bad;
    Bad.DataType = tdAscii;
    Bad.ElementCount = 1;
    // LoadOffsetArray treats an ASCII tag as a broken precondition and throws EAssertionFailed.
    EXPECT_THROW(LoadOffsetArray(*Parser, Bad), EAssertionFailed);
}

TEST(TiffDirectory, BadDirectoryOffset)
{
    Writer W(SmallEndian);
    // The stream is only the 8-byte header, so offset 1000 lies past its end; one empty directory
    // is still reported, carrying leBadOffset.
    W.SetFirstOffset(1000);
    TMemoryStream S;
    W.CopyTo(S);
    auto Dirs = MainChain(ParseTiff(S));
    ASSERT_EQ(Dirs.size(), 1u);
    EXPECT_EQ(Dirs[0]->GetLoadErrors(), TMetadataLoadErrors{leBadOffset});
    EXPECT_EQ(Dirs[0]->GetTagCount(), 0);
}

TEST(TiffParser, MainChainBoundsAndCycles)
{
    // IFD0 at 8 (one entry, 18 bytes), IFD1 at 26.
    auto Build = [](uint32_t Ifd0Next, uint32_t Ifd1Next, size_t Padding) {
        Writer W(SmallEndian);
        W.Directory({{256, 3, 1, 1}}, Ifd0Next);
        W.Directory({{256, 3, 1, 2}}, Ifd1Next);
        W.PadTo(W.Pos() + Padding);
        return W;
    };
    struct Case {
        const char* Name;
        uint32_t Ifd0Next, Ifd1Next;
        size_t Padding;
        size_t Directories;
    };
    // Each bad next offset ends the chain at the directory holding it. A cycle back to IFD0 stops
    // after 2 directories, and a self-reference stops after 1. 0x80000000 counts as negative when
    // taken as a signed 32-bit value.
    const Case Cases[] = {
        {"two directories", 26, 0, 0, 2},
        {"a cycle back to IFD0", 26, 8, 0, 2},
        {"a directory pointing at itself", 8, 0, 0, 1},
        {"a next offset below 8", 4, 0, 0, 1},
        {"a negative next offset", 0x80000000u, 0, 0, 1},
        {"a next offset beyond the stream", 1000, 0, 0, 1},
    };
    for (const auto& C : Cases) {
        const Writer W = Build(C.Ifd0Next, C.Ifd1Next, C.Padding);
        TMemoryStream S;
        W.CopyTo(S);
        const auto Dirs = MainChain(ParseTiff(S));
        EXPECT_EQ(Dirs.size(), C.Directories) << C.Name;
        // Whatever ended the chain, its last directory reports itself as the last in the file.
        EXPECT_TRUE(Dirs.back()->IsLastDirectoryInFile()) << C.Name;
    }

    // The largest acceptable next offset is size - base - 4.
    for (int Extra : {0, 1}) {
        Writer W(SmallEndian);
        const size_t NextPos = W.Directory({{256, 3, 1, 1}});
        W.PadTo(W.Pos() + 10);
        // 8 + 18 + 10 = 36 bytes, so a next offset of 32 is still accepted and 33 is not.
        const uint32_t Size = static_cast<uint32_t>(W.Pos());
        W.At32(NextPos, Size - 4 + Extra);
        TMemoryStream S;
        W.CopyTo(S);
        const auto Dirs = MainChain(ParseTiff(S));
        EXPECT_EQ(Dirs.size(), Extra == 0 ? 2u : 1u);
        EXPECT_EQ(Dirs[0]->IsLastDirectoryInFile(), Extra != 0);
    }
}

TEST(TiffParser, ChainEndsAfterATruncatedDirectory)
{
    // IFD0 is cut short after too many malformed entries; the bytes after the kept entries would
    // otherwise be read as a next offset.
    Writer W(SmallEndian);
    // Every bad entry holds 26 and the directory's own next offset is 8; the chain must still stop
    // at one directory.
    std::vector<TestTiff::Entry> Entries = {{1, 3, 1, 0}};
    for (uint16_t Id = 2; Id <= MaxBadTiffEntries + 3; ++Id) Entries.push_back({Id, 0, 1, 26});
    W.Directory(Entries, 8);
    TMemoryStream S;
    W.CopyTo(S);
    const auto Dirs = MainChain(ParseTiff(S));
    ASSERT_EQ(Dirs.size(), 1u);
    EXPECT_TRUE(Dirs[0]->GetLoadErrors().Contains(leBadTagCount));
    EXPECT_TRUE(Dirs[0]->IsLastDirectoryInFile());
}

TEST(TiffParser, SubDirectoriesThatLeadBackAreNotFollowed)
{
    // IFD0 at 8: 34665 -> A (at 26). A: 40965 -> B. B: 330 -> A (on the path), 34853 -> B
    // (itself), 34665 -> IFD0 (the main chain).
    Writer W(SmallEndian);
    W.Directory({{34665, 4, 1, 26}});
    // These asserts pin the offsets 26 and 44, which the entries hold as fixed values.
    ASSERT_EQ(W.Pos(), 26u);
    W.Directory({{40965, 4, 1, 44}});
    ASSERT_EQ(W.Pos(), 44u);
    W.Directory({{330, 4, 1, 26}, {34665, 4, 1, 8}, {34853, 13, 1, 44}});
    TMemoryStream S;
    W.CopyTo(S);
    auto Parser = ParseTiff(S);
    auto IFD0 = MainChain(Parser).at(0);
    IFoundTiffDirectoryPtr A, B, Loop;
    ASSERT_TRUE(Parser->ParseSubDirectory(IFD0, IFD0->GetTagInfo()[0], A));
    ASSERT_TRUE(Parser->ParseSubDirectory(A, A->GetTagInfo()[0], B));
    EXPECT_EQ(B->GetIndex(), 40965);
    for (const auto& Info : B->GetTagInfo()) {
        // 330 leads back to A, which is on the path, 34653 leads to B itself, and 34665 leads to
        // IFD0 in the main chain; each is refused and Loop stays empty.
        EXPECT_FALSE(Parser->ParseSubDirectory(B, Info, Loop)) << Info.ID;
        EXPECT_FALSE(Loop);
    }
}

// A sub-directory with load errors is taken when at least half of its entries are well formed: an
// offset into other data gives mostly malformed ones, a real directory a bad entry or two.
TEST(TiffParser, SubDirectoryWithErrorsNeedsMostlyGoodEntries)
{
    struct Case {
        const char* Name;
        std::function<void(Writer&)> Build;  // writes the sub-directory at offset 26
        bool Taken;
    };
    const auto Good = [](uint16_t Id) { return TestTiff::Entry{Id, 3, 1, 0}; };
    const auto Bad = [](uint16_t Id) { return TestTiff::Entry{Id, 0, 1, 0}; };
    // A count of 50 past the end still leaves two good entries, which is taken. One good entry in
    // two is half, which is taken; one in three is not. The 0xEE bytes give a count of 0xEEEE and
    // no well-formed entry.
    const Case Cases[] = {
        {"a count beyond the stream before two good entries",
         [](Writer& W) {
             W.U16(50);
             for (uint16_t Id : {1, 2}) {
                 W.U16(Id);
                 W.U16(3);
                 W.U32(1);
                 W.U32(0);
             }
         },
         true},
        {"one good entry and one of type 0", [&](Writer& W) { W.Directory({Good(0), Bad(1)}); }, true},
        {"one good entry behind two bad ones", [&](Writer& W) { W.Directory({Bad(1), Bad(2), Good(3)}); }, false},
        {"a bad entry alone", [&](Writer& W) { W.Directory({Bad(1)}); }, false},
        {"bytes that are no directory", [](Writer& W) { W.Raw(std::string(200, '\xEE')); }, false},
    };
    for (const auto& C : Cases) {
        Writer W(SmallEndian);
        W.Directory({{34665, 4, 1, 26}});
        C.Build(W);
        TMemoryStream S;
        W.CopyTo(S);
        auto Parser = ParseTiff(S);
        auto IFD0 = MainChain(Parser).at(0);
        IFoundTiffDirectoryPtr Sub;
        EXPECT_EQ(Parser->ParseSubDirectory(IFD0, IFD0->GetTagInfo()[0], Sub), C.Taken) << C.Name;
    }
}

TEST(TiffParser, PossibleSubIFDOffset)
{
    struct Case {
        uint16_t ID;
        TTiffDataType Type;
        int32_t Count;
        bool Expected;
    };
    // Of the LONG cases, only 34665 with count 1 passes; 513, 273 and 40963 do not, nor does count
    // 2 or a SHORT. tdSubDirectory passes even for the unlisted ID 999.
    const Case Cases[] = {
        {34665, tdLongWord, 1, true}, {513, tdLongWord, 1, false}, {330, tdSubDirectory, 1, true},
        {34665, tdLongWord, 2, false}, {273, tdLongWord, 1, false}, {40963, tdLongWord, 1, false},
        {34665, tdWord, 1, false},     {999, tdSubDirectory, 1, true},
    };
    for (const auto& C : Cases) EXPECT_EQ(PossibleSubIFDOffset(C.ID, C.Type, C.Count), C.Expected) << C.ID;
}

TEST(TiffParser, ADirectoryWithoutHeaderAndAnInternalOffset)
{
    // A maker-note-like directory at stream offset 20 whose data offsets count from 10 bytes
    // before the directory's base.
    Writer W(BigEndian, false);
    // Without a header, 20 zero bytes stand before the directory so that its base is not 0.
    W.PadTo(20);
    W.Directory({{1, 2, 8, 0}});
    const size_t DataPos = W.Pos();
    W.Raw(std::string("ABCDEFG\0", 8));
    // The directory takes 2 + 12 + 4 bytes, so DataPos is 38 and the stored value is 28; with base
    // 20 and internal offset -10, 20 + 28 - 10 gives 38 again.
    W.At32(20 + 2 + 8, static_cast<uint32_t>(DataPos - 20 + 10));
    TMemoryStream S;
    W.CopyTo(S);
    auto Dir = ParseTiffDirectory(S, BigEndian, 20, 0, -10);
    // A directory parsed on its own, outside any chain, has index -1.
    EXPECT_EQ(Dir->GetIndex(), -1);
    ITiffTagPtr Tag;
    ASSERT_TRUE(Dir->FindTag(1, Tag));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Tag->GetData().Memory())), "ABCDEFG");
}

TEST(TiffThumbnail, RecognisesAndLoadsTheExifThumbnail)
{
    // Starts with FF D8 and ends with FF D9, 16 bytes in all, matching the count in tag 514.
    const std::vector<uint8_t> Jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 1, 2, 0xFF, 0xDA, 0x00, 0x02, 0x11, 0x22, 0xFF, 0xD9};
    for (bool AtEnd : {true, false}) {
        Writer W(SmallEndian);
        W.Directory({{256, 3, 1, 1}}, 26);
        W.Directory({{259, 3, 1, 6}, {513, 4, 1, 0}, {514, 4, 1, static_cast<uint32_t>(Jpeg.size())}});
        const uint32_t JpegOffset = static_cast<uint32_t>(W.Pos());
        // The value field of entry 1 (tag 513) in IFD1, at 26 + 2 + 12 + 8 = 48.
        W.At32(26 + 2 + 12 + 8, JpegOffset);
        W.Raw(std::string(Jpeg.begin(), Jpeg.end()));
        // Four trailing bytes keep the JPEG from ending the stream, so it must be loaded from
        // another stream.
        if (!AtEnd) W.Raw({0, 0, 0, 0});
        TMemoryStream S;
        W.CopyTo(S);
        const auto Dirs = MainChain(ParseTiff(S));
        ASSERT_EQ(Dirs.size(), 2u);
        EXPECT_FALSE(Dirs[0]->IsExifThumbailDirectory());
        ASSERT_TRUE(Dirs[1]->IsExifThumbailDirectory());
        TRecordingPersist Thumb;
        ASSERT_TRUE(Dirs[1]->TryLoadExifThumbnail(Thumb));
        EXPECT_EQ(Thumb.Bytes, Jpeg);
        EXPECT_EQ(Thumb.Source == &S, AtEnd) << "a thumbnail that ends the stream is loaded in place";
    }
}

TEST(TiffThumbnail, StripsOrABadOffsetAreNoExifThumbnail)
{
    Writer W(SmallEndian);
    W.Directory({{256, 3, 1, 1}}, 26);
    // The 273 entry makes this a strip image rather than a thumbnail directory, and offset 8 holds
    // IFD0, not FF D8.
    W.Directory({{273, 4, 1, 8}, {513, 4, 1, 8}});
    TMemoryStream S;
    W.CopyTo(S);
    auto Dirs = MainChain(ParseTiff(S));
    EXPECT_FALSE(Dirs.at(1)->IsExifThumbailDirectory());
    TRecordingPersist Thumb;
    EXPECT_FALSE(Dirs.at(1)->TryLoadExifThumbnail(Thumb)) << "offset 8 holds a directory, not FF D8";

    Writer W2(SmallEndian);
    W2.Directory({{256, 3, 1, 1}}, 26);
    // 513 alone is enough to be taken as a thumbnail directory, but its offset lies far past the
    // end, so loading fails.
    W2.Directory({{513, 4, 1, 0xFFFFFF00u}});
    TMemoryStream S2;
    W2.CopyTo(S2);
    Dirs = MainChain(ParseTiff(S2));
    EXPECT_TRUE(Dirs.at(1)->IsExifThumbailDirectory());
    EXPECT_FALSE(Dirs.at(1)->TryLoadExifThumbnail(Thumb));
}
