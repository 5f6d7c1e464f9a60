/*
 * Tests the TIFF rewriter. Each test builds an input structure with the TestTiff writer, rewrites
 * it through the Rewrite helper, then parses the output and checks it against the input or an
 * expected structure. Dump prints every directory tree without offsets, and Pictures gathers the
 * bytes each image-data pair refers to, so a test passes when the layout moved but the content
 * stayed. Callbacks are built from TLambdaCallback, whose hooks the rewriter calls per directory
 * and per old tag. TFakeTag and TFakeDirectory let those callbacks add data-model tags and
 * directories.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "Tessel.Exif.TiffUtils.h"
#include "TestBytes.h"
#include "TestPersist.h"
#include "TestTiff.h"

using namespace Tessel::Exif;
using TestTiff::Entry;
using TestTiff::Writer;
using TRewriter = TTiffDirectoryRewriter;

namespace {

// Adapts the two rewrite hooks to optional std::function members, so each test sets only the hook
// it needs. An unset OnOldTag leaves Rewrite exactly as the rewriter passed it in.
class TLambdaCallback : public ITiffRewriteCallback {
public:
    std::function<void(TRewriter&)> OnAddNewTags;
    std::function<void(const ITiffDirectoryPtr&, uint16_t, bool&)> OnOldTag;

    void AddNewTags(TRewriter& Rewriter) override
    {
        if (OnAddNewTags) OnAddNewTags(Rewriter);
    }
    // The tag's data type is not forwarded; the tests decide only by source directory and tag ID.
    void RewritingOldTag(const ITiffDirectoryPtr& Source, uint16_t TagID, TTiffDataType, bool& Rewrite) override
    {
        if (OnOldTag) OnOldTag(Source, TagID, Rewrite);
    }
};

// A tag whose declared count need not match its data.
class TFakeTag : public TMetadataBlock, public ITiffTag {
public:
    // Count is stored apart from Bytes, so a tag can declare more elements than its data holds.
    // OriginalOffset is what GetOriginalDataOffset reports, which the far-away maker note test
    // sets.
    TFakeTag(uint16_t ID, TTiffDataType Type, int32_t Count, std::string_view Bytes, uint32_t OriginalOffset = 0)
        : FID(ID), FType(Type), FCount(Count), FOriginalOffset(OriginalOffset)
    {
        FData.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    }
    TTiffDataType GetDataType() override { return FType; }
    ITiffDirectoryPtr GetParent() override { return nullptr; }
    int32_t GetElementCount() override { return FCount; }
    uint16_t GetID() override { return FID; }
    uint32_t GetOriginalDataOffset() override { return FOriginalOffset; }

private:
    uint16_t FID;
    TTiffDataType FType;
    int32_t FCount;
    uint32_t FOriginalOffset;
};

// A directory of the data model: its tags in the order given.
class TFakeDirectory : public ITiffDirectory {
public:
    // Tags are enumerated in the vector's order, unsorted. FindTag and TagExists always report
    // absence, so the tags can only be seen by enumerating.
    explicit TFakeDirectory(std::vector<ITiffTagPtr> ATags) : FTags(std::move(ATags)) {}
    ITiffDirectoryEnumeratorPtr GetEnumerator() override { return std::make_shared<TEnumerator>(FTags); }
    // Reports index 34665 rather than 0, so a callback that acts only on directory 0 skips this
    // directory.
    int32_t GetIndex() override { return 34665; }
    ITiffDirectoryPtr GetParent() override { return nullptr; }
    int32_t GetTagCount() override { return static_cast<int32_t>(FTags.size()); }
    bool FindTag(uint16_t, ITiffTagPtr&) override { return false; }
    bool TagExists(uint16_t, TTiffDataTypes, int32_t, int32_t) override { return false; }

private:
    // Holds a reference to the owner's vector, so the directory must outlive every enumerator it
    // hands out.
    class TEnumerator : public ITiffDirectoryEnumerator {
    public:
        explicit TEnumerator(const std::vector<ITiffTagPtr>& ATags) : FTags(ATags) {}
        ITiffTagPtr GetCurrent() override { return FTags[FIndex - 1]; }
        // FIndex starts at 0 and is incremented before the bound check, so after the first
        // MoveNext GetCurrent yields element 0. An empty vector returns false at once.
        bool MoveNext() override { return ++FIndex <= FTags.size(); }

    private:
        const std::vector<ITiffTagPtr>& FTags;
        size_t FIndex = 0;
    };
    std::vector<ITiffTagPtr> FTags;
};

// Serialises the writer into a fresh input stream and rewrites it into Out. A null callback gives
// a plain rewrite with no tags added or dropped.
void Rewrite(const Writer& W, TMemoryStream& Out, const ITiffRewriteCallbackPtr& Callback = nullptr)
{
    TMemoryStream In;
    W.CopyTo(In);
    RewriteTiff(In, Out, Callback);
}

// Follows only the main chain of directories; sub-directories are reached through SubDirectory or
// WalkTiffDirectories.
std::vector<IFoundTiffDirectoryPtr> MainChain(const ITiffParserPtr& Parser)
{
    std::vector<IFoundTiffDirectoryPtr> Dirs;
    auto E = Parser->GetEnumerator();
    while (E.MoveNext()) Dirs.push_back(E.GetCurrent());
    return Dirs;
}

// Returns the raw entry info of the tag, or throws with the ID in the message, so a missing tag
// fails the test instead of yielding a default.
const TTiffTagInfo& TagOf(const IFoundTiffDirectoryPtr& Dir, uint16_t ID)
{
    for (const auto& Info : Dir->GetTagInfo())
        if (Info.ID == ID) return Info;
    throw std::runtime_error("tag " + std::to_string(ID) + " missing");
}

// Loads the tag's values widened to uint32_t whatever their stored type, so SHORT and LONG arrays
// compare alike.
std::vector<uint32_t> ValuesOf(const IFoundTiffDirectoryPtr& Dir, uint16_t ID)
{
    return LoadOffsetArray(*Dir->GetParser(), TagOf(Dir, ID));
}

// The "<missing>" marker compares unequal to any real data, including empty data, so a removed tag
// is told apart from an empty one.
std::string DataOf(const IFoundTiffDirectoryPtr& Dir, uint16_t ID)
{
    ITiffTagPtr Tag;
    if (!Dir->FindTag(ID, Tag)) return "<missing>";
    return BytesOf(Tag->GetData());
}

// Throws when the pointer tag is absent or its target does not parse, so callers never get a null
// directory.
IFoundTiffDirectoryPtr SubDirectory(const IFoundTiffDirectoryPtr& Dir, uint16_t ID)
{
    IFoundTiffDirectoryPtr Sub;
    if (!Dir->GetParser()->ParseSubDirectory(Dir, TagOf(Dir, ID), Sub)) throw std::runtime_error("no sub-directory");
    return Sub;
}

// The three TIFF tags whose values are positions of image data: strip offsets, tile offsets and
// the JPEG thumbnail offset.
bool IsImageOffsets(uint16_t ID) { return ID == 273 || ID == 324 || ID == 513; }

// Every directory with its tags and their data in the machine's order. Offsets are left out: a
// pointer shows each directory it leads to ("?" for none), image offsets show nothing (their
// bytes are compared by Pictures).
void Dump(std::ostream& Os, const IFoundTiffDirectoryPtr& Dir)
{
    Os << "{";
    ITiffParser& Parser = *Dir->GetParser();
    for (const auto& Info : Dir->GetTagInfo()) {
        Os << Info.ID << ":" << static_cast<int>(Info.DataType) << ":" << Info.ElementCount;
        // Pointer tags recurse into every directory they reach, so two dumps compare trees rather
        // than positions; an offset that does not parse prints "?".
        if (IsSubDirectoryPointer(Info.ID, Info.DataType)) {
            for (const uint32_t Offset : SubDirectoryOffsets(Parser, Info)) {
                IFoundTiffDirectoryPtr Sub;
                if (Parser.ParseSubDirectoryAt(Dir, Info.ID, Offset, Sub))
                    Dump(Os, Sub);
                else
                    Os << "?";
            }
        } else if (!IsImageOffsets(Info.ID)) {
            // Prints DataSize bytes as hex, so a change of type or of length shows up even where
            // the values would load alike.
            Os << "=" << BinToHexStr(DataOf(Dir, Info.ID).data(), Info.DataSize());
        }
        Os << " ";
    }
    Os << "}";
}

std::string Dump(TStream& S)
{
    // Starts at 0 so the result does not depend on where a rewrite left the stream.
    S.SetPosition(0);
    std::ostringstream Os;
    for (const auto& Dir : MainChain(ParseTiff(S))) Dump(Os, Dir);
    return Os.str();
}

// The dump of the input, used as the expectation for a rewrite that must keep content unchanged.
std::string Dump(const Writer& W)
{
    TMemoryStream S;
    W.CopyTo(S);
    return Dump(S);
}

// The bytes each pair of image-data tags of each directory refers to, as far as the stream goes.
std::vector<std::string> Pictures(TCustomMemoryStream& S)
{
    S.SetPosition(0);
    const std::string All = BytesOf(S);
    std::vector<std::string> Result;
    WalkTiffDirectories(ParseTiff(S), [&](const IFoundTiffDirectoryPtr& Dir) {
        // Each pair is an offsets tag with its byte-counts tag. A directory lacking either tag of
        // a pair adds no entry for that pair.
        for (const auto& [OffsetsID, ByteCountsID] : {std::pair{273, 279}, {324, 325}, {513, 514}}) {
            if (!Dir->TagExists(OffsetsID, TTiffDataTypes::All()) || !Dir->TagExists(ByteCountsID, TTiffDataTypes::All()))
                continue;
            const auto Offsets = ValuesOf(Dir, OffsetsID), ByteCounts = ValuesOf(Dir, ByteCountsID);
            std::string Picture;
            // substr clamps at the end of the stream, so data declared past the end yields only
            // the bytes that exist. ByteCounts.at throws when there are fewer counts than offsets.
            // The "|" keeps two adjacent pieces distinct from one joined piece.
            for (size_t I = 0; I < Offsets.size(); ++I) Picture += "|" + All.substr(Offsets[I], ByteCounts.at(I));
            Result.push_back(Picture);
        }
    });
    return Result;
}

std::vector<std::string> Pictures(const Writer& W)
{
    TMemoryStream S;
    W.CopyTo(S);
    return Pictures(S);
}

// Whether every pointer of the structure leads to one of its directories.
bool EveryPointerLeadsToADirectory(TStream& S)
{
    S.SetPosition(0);
    auto Parser = ParseTiff(S);
    // Offsets of every directory the walk reaches, compared against every sub-directory pointer
    // value collected below.
    std::set<int64_t> Directories;
    std::vector<uint32_t> Pointers;
    WalkTiffDirectories(Parser, [&](const IFoundTiffDirectoryPtr& Dir) {
        Directories.insert(Dir->GetOffset());
        for (const auto& Info : Dir->GetTagInfo())
            for (const uint32_t Offset : SubDirectoryOffsets(*Parser, Info)) Pointers.push_back(Offset);
    });
    // Also true when the structure holds no pointers at all.
    return std::all_of(Pointers.begin(), Pointers.end(), [&](uint32_t P) { return Directories.contains(P); });
}

}  // namespace

// TIFF wants every directory and value at an even offset: a value of odd size is followed by a
// pad byte.
TEST(TiffRewriter, PlacesDataAtTheRunningOffsetAlignedToWords)
{
    struct Case {
        const char* Name;
        // Tags with data get it written into the input ahead of the directory, so the rewrite has
        // to move it behind.
        std::vector<std::pair<Entry, std::string>> Tags;  // out-of-line data is put before the directory
        std::vector<uint32_t> NewDataOffsets;             // of the out-of-line data, in ID order
        int64_t Size;
    };
    // First case: IFD0 at 8 holds 2 + 3*12 + 4 = 42 bytes, ending at 50, with every value inline.
    // Second: the 5-byte text goes to 50 and ends at 55, a pad byte brings the next item to 56,
    // and the 6-byte text ends at 62.
    const Case Cases[] = {
        {"three tags of 4-byte data: IFD0 at 8, 42 bytes long",
         {{{256, 4, 1, 640}, ""}, {{257, 3, 2, 0}, ""}, {{258, 1, 4, 0}, ""}}, {}, 50},
        {"a 5-byte text, then a pad byte and the next item",
         {{{256, 4, 1, 640}, ""}, {{270, 2, 5, 0}, std::string("abcd\0", 5)}, {{271, 2, 6, 0}, std::string("Canon\0", 6)}},
         {50, 56}, 62},
    };
    for (TEndianness Order : {SmallEndian, BigEndian}) {
        for (const auto& C : Cases) {
            Writer W(Order);
            std::vector<Entry> Entries;
            for (auto [E, Data] : C.Tags) {
                if (!Data.empty()) {
                    // The entry's value becomes the input offset of its data, which Raw writes
                    // next.
                    E.Value = static_cast<uint32_t>(W.Pos());
                    W.Raw(Data);
                }
                Entries.push_back(E);
            }
            // The header points past the data written so far, at the directory about to be
            // written.
            W.SetFirstOffset(static_cast<uint32_t>(W.Pos()));
            W.Directory(Entries);

            TMemoryStream Out;
            Rewrite(W, Out);
            EXPECT_EQ(Out.Size(), C.Size) << C.Name;
            // The stream is left at the end of what was written, which here is also its size.
            EXPECT_EQ(Out.Position(), C.Size) << C.Name;
            EXPECT_EQ(Dump(Out), Dump(W)) << C.Name;
            Out.SetPosition(0);
            auto Parser = ParseTiff(Out);
            EXPECT_EQ(Parser->GetEndianness(), Order);
            auto IFD0 = MainChain(Parser).at(0);
            EXPECT_EQ(IFD0->GetOffset(), 8) << C.Name;
            std::vector<uint32_t> Offsets;
            for (const auto& Info : IFD0->GetTagInfo())
                if (Info.DataSize() > 4) Offsets.push_back(Info.DataOffset);
            EXPECT_EQ(Offsets, C.NewDataOffsets) << C.Name;
        }
    }
}

TEST(TiffRewriter, MakerNoteKeepsItsPlaceOrGoesBackByItsOffsetSchema)
{
    // IFD0 (18 bytes at 8) -> Exif IFD at 26: a filler that brings the running offset to 480,
    // the maker note (100 bytes at old offset 500), a 40-byte comment, perhaps an OffsetSchema.
    struct Case {
        const char* Name;
        std::optional<int32_t> Schema;
        uint32_t MakerNoteAt;
        uint32_t CommentAt;
        bool SchemaKept;
    };
    // The maker note's place is its old offset minus OffsetSchema: 500 - (-20) = 520. 500 - 600 =
    // -100 falls below 8, and 500 + 300000000 lies far beyond the old structure, so in those cases
    // the tag is kept and the old offset 500 is used.
    const Case Cases[] = {
        {"no OffsetSchema: the next 40-byte item jumps behind the maker note", {}, 500, 600, false},
        {"OffsetSchema -20: the maker note goes to 520", -20, 520, 620, false},
        {"an OffsetSchema that would move it below 8 is kept and ignored", 600, 500, 600, true},
        {"one that would move it 300 MB beyond the old structure too", -300000000, 500, 600, true},
    };
    const std::string MakerNote = "Nikon" + std::string(95, 'm');
    const std::string Comment(40, 'c');
    for (const auto& C : Cases) {
        // A kept OffsetSchema adds a fourth entry to the Exif directory, 12 bytes more.
        const uint32_t ExifTags = 3 + (C.SchemaKept ? 1 : 0);
        // Sized so the output's running offset reaches exactly 480. With three entries the Exif
        // directory at 26 spans 2 + 36 + 4 = 42 bytes, ending at 68, so the filler is 412 bytes.
        // With four entries it ends at 80 and the filler is 400. A schema the rewriter drops does
        // not count here.
        const uint32_t FillerSize = 480 - (26 + 2 + 12 * ExifTags + 4);
        Writer W(SmallEndian);
        W.Directory({{34665, 4, 1, 26}});
        // The maker note (37500) sits at old offset 500, and IDs ascend, so the filler, maker note
        // and comment are written in that order.
        std::vector<Entry> Exif = {{37000, 7, FillerSize, 1000}, {37500, 7, 100, 500}, {37510, 7, 40, 1600}};
        // Signed LONG whose value fits inline; a negative schema is stored as its two's-complement
        // bit pattern.
        if (C.Schema) Exif.push_back({59933, 9, 1, static_cast<uint32_t>(*C.Schema)});
        W.Directory(Exif);
        // The filler sits at 1000 in the input, so only the rewrite brings it ahead of the maker
        // note.
        W.PadTo(500);
        W.Raw(MakerNote);
        W.PadTo(1000);
        W.Raw(std::string(FillerSize, 'f'));
        W.PadTo(1600);
        W.Raw(Comment);

        TMemoryStream Out;
        // Out is prefilled with 0xAA, so zeros in the gap before the maker note prove they were
        // written and are not leftovers.
        Out.WriteBuffer(std::string(3000, '\xAA').data(), 3000);
        Out.SetPosition(0);
        Rewrite(W, Out);
        // Writing stops right after the comment, for example at 600 + 40 = 640 without a schema.
        EXPECT_EQ(Out.Position(), C.CommentAt + 40) << C.Name;
        Out.SetPosition(0);
        auto ExifDir = SubDirectory(MainChain(ParseTiff(Out)).at(0), 34665);
        EXPECT_EQ(TagOf(ExifDir, 37500).DataOffset, C.MakerNoteAt) << C.Name;
        EXPECT_EQ(TagOf(ExifDir, 37510).DataOffset, C.CommentAt) << C.Name;
        EXPECT_EQ(DataOf(ExifDir, 37500), MakerNote) << C.Name;
        EXPECT_EQ(DataOf(ExifDir, 37510), Comment) << C.Name;
        EXPECT_EQ(ExifDir->TagExists(59933, TTiffDataTypes::All()), C.SchemaKept) << C.Name;
        // The gap runs from 480 to the maker note: 20 bytes without a schema, 40 with the -20
        // schema.
        EXPECT_EQ(BytesOf(Out).substr(480, C.MakerNoteAt - 480), std::string(C.MakerNoteAt - 480, '\0'))
            << C.Name << ": the gap before the maker note is zeroed";
    }
}

TEST(TiffRewriter, PlacementRefusesToPass4GiB)
{
    // 15 bytes placed at 0xFFFFFFF0 end at 0xFFFFFFFF, which leaves no room below 4 GiB for two
    // more bytes, so the second Place throws EInvalidTiffData.
    TRewriter::TNewOffsets Offsets{0xFFFFFFF0};
    EXPECT_EQ(Offsets.Place(0x0F), 0xFFFFFFF0u);
    EXPECT_THROW(Offsets.Place(2), EInvalidTiffData);
}

TEST(TiffRewriter, MovesImageDataBehindTheDirectoryData)
{
    // IFD0 at 8: 256, 257, 273 (2 SHORTs), 279 (2 SHORTs); strips at 300 and 200.
    auto Build = [](uint32_t ByteCountsCount, uint16_t SecondByteCount) {
        Writer W(SmallEndian);
        // Both 273 and 279 are declared as SHORTs, and two SHORTs fit in the 4-byte value field,
        // so one At32 sets both values of a tag.
        W.Directory({{256, 4, 1, 2}, {257, 4, 1, 2}, {273, 3, 2, 0}, {279, 3, ByteCountsCount, 0}});
        // Entry 2 starts at 8 + 2 + 24 = 34 and its value field at 42. In little-endian order the
        // low half, 300, is the first strip's offset.
        W.At32(8 + 2 + 24 + 8, 300u | 200u << 16);
        // Entry 3's value field is at 54: the counts are 5 and SecondByteCount.
        W.At32(8 + 2 + 36 + 8, 5u | uint32_t{SecondByteCount} << 16);
        // BBB is at 200 and AAAAA at 300, so the input ends at 305.
        W.PadTo(200);
        W.Raw("BBB");
        W.PadTo(300);
        W.Raw("AAAAA");
        return W;
    };
    {
        TMemoryStream Out;
        Rewrite(Build(2, 3), Out);
        Out.SetPosition(0);
        auto IFD0 = MainChain(ParseTiff(Out)).at(0);
        // Directory 8..62, offsets at 62 and counts at 70 as LONGs, then the strips in order, each
        // at an even offset.
        EXPECT_EQ(TagOf(IFD0, 273).DataType, tdLongWord);
        EXPECT_EQ(TagOf(IFD0, 279).DataType, tdLongWord);
        // Four entries make the directory 2 + 48 + 4 = 54 bytes, 8..62. The offsets take 62..70
        // and the counts 70..78. AAAAA lands at 78 and ends at 83, a pad byte brings BBB to 84.
        EXPECT_EQ(ValuesOf(IFD0, 273), (std::vector<uint32_t>{78, 84}));
        EXPECT_EQ(ValuesOf(IFD0, 279), (std::vector<uint32_t>{5, 3}));
        EXPECT_EQ(BytesOf(Out).substr(78), std::string("AAAAA\0BBB", 9));
    }
    {
        // Counts of different lengths: both copied unchanged, no strip moved.
        TMemoryStream Out;
        // One count for two offsets: the pair is copied unchanged and no strip is copied, so the
        // output ends at 62 and the old offsets point past it.
        Rewrite(Build(1, 3), Out);
        Out.SetPosition(0);
        auto IFD0 = MainChain(ParseTiff(Out)).at(0);
        EXPECT_EQ(TagOf(IFD0, 273).DataType, tdWord);
        EXPECT_EQ(ValuesOf(IFD0, 273), (std::vector<uint32_t>{300, 200}));
        EXPECT_EQ(Out.Size(), 62);
    }
    {
        // The second strip declares 65535 bytes from 200; the old stream ends at 305, so it
        // covers the first strip too: the 105 bytes there are copied once, for both strips, and
        // the declared count stays.
        const Writer W = Build(2, 0xFFFF);
        TMemoryStream Out;
        Rewrite(W, Out);
        Out.SetPosition(0);
        auto IFD0 = MainChain(ParseTiff(Out)).at(0);
        // The second strip's 105 bytes (200..305) land at 78. The first strip at 300 lies 100
        // bytes into that range, so its new offset is 178.
        EXPECT_EQ(ValuesOf(IFD0, 273), (std::vector<uint32_t>{78 + 100, 78}));
        EXPECT_EQ(ValuesOf(IFD0, 279), (std::vector<uint32_t>{5, 0xFFFF}));
        // The whole output tail must equal the input from 200 on: the shared range is copied once.
        EXPECT_EQ(BytesOf(Out).substr(78), W.Str().substr(200));
        EXPECT_EQ(Out.Size(), 78 + 105);
    }
}

TEST(TiffRewriter, FollowsOnlyRealSubDirectoryPointers)
{
    // A directory-shaped blob at 100 that RowsPerStrip happens to point at, and a tag of type IFD.
    Writer W(SmallEndian);
    // Both tags hold 100, but only the tag of type 13 (IFD) counts as a pointer.
    W.Directory({{278, 4, 1, 100}, {50000, 13, 1, 100}});
    W.PadTo(100);
    // The directory-shaped blob the two tags point at.
    W.Directory({{1, 3, 1, 7}, {2, 3, 1, 8}, {3, 3, 1, 9}});
    TMemoryStream Out;
    Rewrite(W, Out);
    Out.SetPosition(0);
    auto IFD0 = MainChain(ParseTiff(Out)).at(0);
    EXPECT_EQ(TagOf(IFD0, 278).DataType, tdLongWord);
    EXPECT_EQ(ValuesOf(IFD0, 278), std::vector<uint32_t>{100}) << "RowsPerStrip keeps its value";
    EXPECT_EQ(TagOf(IFD0, 50000).DataType, tdSubDirectory) << "still known as a pointer";
    const auto Sub = SubDirectory(IFD0, 50000);
    EXPECT_EQ(Sub->GetTagCount(), 3);
    // The output IFD0 has two entries, 2 + 24 + 4 = 30 bytes from 8, so the sub-directory follows
    // at 38 while RowsPerStrip still holds 100.
    EXPECT_EQ(Sub->GetOffset(), 8 + 2 + 24 + 4);
}

// Kodak's private IFD (33424) is a directory with its values: as a plain LONG, its pointer would
// lead into whatever the rewrite puts where it was.
TEST(TiffRewriter, KodaksIFDIsRewrittenAsADirectory)
{
    Writer W(SmallEndian);
    W.Directory({{270, 2, 40, 0}, {33424, 4, 1, 0}});
    // ValuePos(8, 0) is where entry 0's value field lies. Put appends the 40-byte text and returns
    // its offset, which is patched in.
    W.At32(Writer::ValuePos(8, 0), W.Put(std::string(39, 'd') + '\0'));
    // Tag 33424 points at the nested directory written next.
    W.At32(Writer::ValuePos(8, 1), static_cast<uint32_t>(W.Pos()));
    const size_t Kodak = W.Pos();
    // Its 12-byte string is appended after it, and the returned offset is patched into its first
    // entry.
    W.Directory({{1, 2, 12, 0}, {2, 3, 1, 7}});
    W.At32(Writer::ValuePos(Kodak, 0), W.Put(std::string("ProBack 645\0", 12)));
    TMemoryStream Out;
    Rewrite(W, Out);
    Out.SetPosition(0);
    // Parsing the output as a sub-directory shows the nested directory was rewritten with its data
    // moved along.
    const auto Sub = SubDirectory(MainChain(ParseTiff(Out)).at(0), 33424);
    ASSERT_TRUE(Sub);
    EXPECT_EQ(DataOf(Sub, 1), std::string("ProBack 645\0", 12));
    EXPECT_EQ(ValuesOf(Sub, 2), std::vector<uint32_t>{7});
}

TEST(TiffRewriter, EveryWalkOfTheInputEnds)
{
    struct Case {
        const char* Name;
        std::function<void(Writer&)> Build;
    };
    const Case Cases[] = {
        {"an Exif IFD whose Interop pointer leads back to itself",
         [](Writer& W) {
             // IFD0 at 8 spans 18 bytes, so the Exif directory starts at 26.
             W.Directory({{34665, 4, 1, 26}});
             // Tag 40965 holds 26, the Exif directory's own offset.
             W.Directory({{36864, 7, 4, 0x30323330}, {40965, 4, 1, 26}});
         }},
        {"a main chain that loops", [](Writer& W) { W.Directory({{256, 4, 1, 1}}, 8); }},
        {"30 levels of directories, each pointing twice at the next",
         [](Writer& W) {
             for (uint32_t I = 0; I < 30; ++I) {
                 // Each two-entry directory is 2 + 24 + 4 = 30 bytes, so Pos() + 30 is where the
                 // next one starts; the last holds 0. A walk that followed each pointer anew would
                 // reach the last level 2^29 times.
                 const uint32_t Next = I + 1 < 30 ? static_cast<uint32_t>(W.Pos()) + 30 : 0;
                 W.Directory({{50001, 13, 1, Next}, {50002, 13, 1, Next}});
             }
         }},
    };
    for (const auto& C : Cases) {
        Writer W(SmallEndian);
        C.Build(W);
        TMemoryStream Out;
        Rewrite(W, Out);
        Out.SetPosition(0);
        // In every case the output main chain holds IFD0 alone.
        EXPECT_EQ(MainChain(ParseTiff(Out)).size(), 1u) << C.Name;
    }
}

TEST(TiffRewriter, IgnoredDirectoriesLeaveTheChain)
{
    struct Case {
        const char* Name;
        std::vector<int> Ignored;
        std::vector<uint32_t> Kept;  // the value of tag 256 of each directory left
    };
    const Case Cases[] = {
        {"none", {}, {0, 1, 2}},
        {"directory 1", {1}, {0, 2}},
        {"directory 0", {0}, {1, 2}},
        {"the last two: directory 0 ends the chain", {1, 2}, {0}},
    };
    Writer W(SmallEndian);
    // The second argument is the next-directory offset: 8 + 18 = 26, then 26 + 18 = 44. Tag 256
    // holds each directory's position in the chain.
    W.Directory({{256, 4, 1, 0}}, 26);
    W.Directory({{256, 4, 1, 1}}, 44);
    W.Directory({{256, 4, 1, 2}});
    for (const auto& C : Cases) {
        auto Callback = std::make_shared<TLambdaCallback>();
        Callback->OnAddNewTags = [&](TRewriter& R) {
            // GetIndex gives the directory's position in the main chain, which is matched against
            // the ignored list.
            if (std::find(C.Ignored.begin(), C.Ignored.end(), R.Source()->GetIndex()) != C.Ignored.end()) R.IgnoreDirectory();
        };
        TMemoryStream Out;
        Rewrite(W, Out, Callback);
        Out.SetPosition(0);
        std::vector<uint32_t> Kept;
        for (const auto& Dir : MainChain(ParseTiff(Out))) Kept.push_back(ValuesOf(Dir, 256).at(0));
        EXPECT_EQ(Kept, C.Kept) << C.Name;
    }
    // Nothing left: a header without directories.
    auto DropAll = std::make_shared<TLambdaCallback>();
    DropAll->OnAddNewTags = [](TRewriter& R) { R.IgnoreDirectory(); };
    TMemoryStream Out;
    Rewrite(W, Out, DropAll);
    // With every directory dropped only the header is left: byte order, 42, and a first-directory
    // offset of 0.
    EXPECT_EQ(BytesOf(Out), Bin({'I', 'I', 42, 0, 0, 0, 0, 0}));
}

TEST(TiffRewriter, SimpleCallbackReplacesOrRemovesTheContainerTag)
{
    // IFD0 and IFD1 both hold 700 and 33723; only IFD0's are the container's.
    Writer W(SmallEndian);
    // Three entries make IFD0 2 + 36 + 4 = 42 bytes, so IFD1 starts at 50.
    W.Directory({{256, 4, 1, 1}, {700, 7, 4, 0x706D786F}, {33723, 7, 4, 0x63747069}}, 50);
    W.Directory({{700, 7, 4, 0x31313131}, {33723, 7, 4, 0x32323232}});
    for (uint16_t ID : {uint16_t{700}, uint16_t{33723}}) {
        // Empty data removes the container tag; non-empty data replaces it.
        for (const std::string& Data : {std::string(), std::string("new container data")}) {
            TBytesPersist Owner(Data);
            TSimpleTiffRewriteCallbackImpl Callback(Owner, ID);
            TMemoryStream Out;
            Rewrite(W, Out, Callback.InterfaceRef<ITiffRewriteCallback>());
            Out.SetPosition(0);
            const auto Dirs = MainChain(ParseTiff(Out));
            ASSERT_EQ(Dirs.size(), 2u);
            const uint16_t Other = ID == 700 ? 33723 : 700;
            // Written in the type its readers check: XMP as BYTEs, IPTC as LONGs, padded to a whole one.
            const std::string Written = ID == 700 || Data.empty() ? Data : Data + std::string(2, '\0');
            EXPECT_EQ(DataOf(Dirs[0], ID), Data.empty() ? "<missing>" : Written) << ID;
            if (!Data.empty()) {
                EXPECT_EQ(TagOf(Dirs[0], ID).DataType, ID == 700 ? tdByte : tdLongWord);
            }
            EXPECT_EQ(DataOf(Dirs[0], Other), ID == 700 ? "iptc" : "oxmp") << "the other tag stays";
            EXPECT_EQ(DataOf(Dirs[1], ID), ID == 700 ? "1111" : "2222") << "IFD1 is not the container's";
        }
    }
}

TEST(TiffRewriter, SimpleCallbackRefusesAFileWithoutADirectoryForItsData)
{
    // A header whose first-directory offset is 0.
    const std::string NoDirectory = Bin({'I', 'I', 42, 0, 0, 0, 0, 0});
    for (const std::string& Data : {std::string(), std::string("container data")}) {
        TBytesPersist Owner(Data);
        TSimpleTiffRewriteCallbackImpl Callback(Owner, 700);
        TMemoryStream In, Out;
        SetBytes(In, NoDirectory);
        if (Data.empty()) {
            // With nothing to store the output is the header unchanged; with data there is no
            // directory to hold it, so the rewrite throws.
            Callback.Rewrite(In, Out);
            EXPECT_EQ(BytesOf(Out), NoDirectory) << "nothing to store";
        } else {
            EXPECT_THROW(Callback.Rewrite(In, Out), EInvalidTiffData);
        }
    }
}

TEST(TiffRewriter, AddingTags)
{
    auto Callback = std::make_shared<TLambdaCallback>();
    std::string Duplicate;
    Callback->OnAddNewTags = [&](TRewriter& R) {
        // Added out of order as 30, 10, 20; the rewriter keeps them sorted by ID.
        for (uint16_t ID : {30, 10, 20}) R.AddTag(std::make_shared<TFakeTag>(ID, tdLongWord, 1, std::string("\1\0\0\0", 4)));
        try {
            // A second tag 20 throws ETagAlreadyExists, and the first one stays, which keeps the
            // count at 3.
            R.AddTag(std::make_shared<TFakeTag>(20, tdByte, 1, "x"));
        } catch (const ETagAlreadyExists& E) {
            Duplicate = E.what();
        }
    };
    // The constructor runs AddNewTags, here with a null source, so the callback's tags are in
    // place once it returns.
    TRewriter Rewriter(nullptr, Callback);
    EXPECT_EQ(Duplicate, "Tag with ID of \"20\" already exists in section");
    ASSERT_EQ(Rewriter.TagCount(), 3);
    EXPECT_EQ(Rewriter.Tags(0).ID(), 10);
    EXPECT_EQ(Rewriter.Tags(2).ID(), 30);
    try {
        // Once construction is over, adding a tag throws EInvalidOperation.
        Rewriter.AddTag(std::make_shared<TFakeTag>(40, tdByte, 1, "x"));
        FAIL();
    } catch (const EInvalidOperation& E) {
        EXPECT_STREQ(E.what(), "Tags can only be added during AddTagsToWrite");
    }
    struct Case {
        uint16_t ID;
        bool Found;
        int Index;
    };
    // When the ID is not found, FindTagIndex gives its insertion index: 5 goes before 10 at 0, 25
    // between 20 and 30 at 2, and 40 after everything at 3.
    for (const Case& C : {Case{5, false, 0}, {10, true, 0}, {25, false, 2}, {30, true, 2}, {40, false, 3}}) {
        int Index = -1;
        EXPECT_EQ(Rewriter.FindTagIndex(C.ID, Index), C.Found) << C.ID;
        EXPECT_EQ(Index, C.Index) << C.ID;
    }
}

TEST(TiffRewriter, CallbackTagsWinAndShortDataIsZeroFilled)
{
    Writer W(SmallEndian);
    // Input values 7, 8 and 9; tag 258 is a SHORT.
    W.Directory({{256, 4, 1, 7}, {257, 4, 1, 8}, {258, 3, 1, 9}});
    auto Callback = std::make_shared<TLambdaCallback>();
    Callback->OnAddNewTags = [](TRewriter& R) {
        R.AddTag(std::make_shared<TFakeTag>(256, tdLongWord, 1, std::string("\x2A\0\0\0", 4)));
        // Declares 10 LONGs, holds 2.
        R.AddTag(std::make_shared<TFakeTag>(300, tdLongWord, 10, std::string("\1\0\0\0\2\0\0\0", 8)));
    };
    // Returning false for 258 drops that old tag from the output.
    Callback->OnOldTag = [](const ITiffDirectoryPtr&, uint16_t ID, bool& Rewrite) { Rewrite = ID != 258; };
    TMemoryStream Out;
    // Out is prefilled with 0xAA, so zero elements of tag 300 prove the filling was written.
    Out.WriteBuffer(std::string(200, '\xAA').data(), 200);
    Out.SetPosition(0);
    Rewrite(W, Out, Callback);
    Out.SetPosition(0);
    auto IFD0 = MainChain(ParseTiff(Out)).at(0);
    std::vector<uint16_t> IDs;
    for (const auto& Info : IFD0->GetTagInfo()) IDs.push_back(Info.ID);
    EXPECT_EQ(IDs, (std::vector<uint16_t>{256, 257, 300}));
    // The callback's 256 with value 42 replaces the old value 7.
    EXPECT_EQ(ValuesOf(IFD0, 256), std::vector<uint32_t>{42});
    EXPECT_EQ(ValuesOf(IFD0, 257), std::vector<uint32_t>{8});
    // 8 bytes of data against 10 declared LONGs: the remaining 8 elements are zero.
    EXPECT_EQ(ValuesOf(IFD0, 300), (std::vector<uint32_t>{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TiffRewriter, MakerNoteOfTheDataModelFromFarAwayIsWrittenLikeOtherData)
{
    // The callback adds an Exif directory whose maker note says it came from offset 300 MB, and
    // an OffsetSchema that would not bring it back into the old structure either: keeping that
    // place would make an 88-byte structure 300 MB long.
    const std::string Note = "Maker" + std::string(20, 'n');
    for (const bool WithSchema : {false, true}) {
        Writer W(SmallEndian);
        W.Directory({{256, 4, 1, 7}});
        // The input structure is 88 bytes long.
        W.PadTo(88);
        auto Callback = std::make_shared<TLambdaCallback>();
        Callback->OnAddNewTags = [&](TRewriter& R) {
            // The added directory reports index 34665, so this guard adds the Exif directory to
            // directory 0 only.
            if (R.Source()->GetIndex() != 0) return;
            std::vector<ITiffTagPtr> Tags = {std::make_shared<TFakeTag>(37500, tdUndefined, 25, Note, 300000000)};
            if (WithSchema) Tags.push_back(std::make_shared<TFakeTag>(59933, tdLongInt, 1, std::string("\xEC\xFF\xFF\xFF", 4)));
            R.AddSubDirectory(34665, std::make_shared<TFakeDirectory>(Tags), nullptr);
        };
        TMemoryStream Out;
        Rewrite(W, Out, Callback);
        // Under 200 bytes shows the maker note was not placed near its claimed original offset.
        EXPECT_LT(Out.Size(), 200) << WithSchema;
        Out.SetPosition(0);
        auto Exif = SubDirectory(MainChain(ParseTiff(Out)).at(0), 34665);
        EXPECT_EQ(DataOf(Exif, 37500), Note) << WithSchema;
        if (WithSchema) {
            EXPECT_EQ(DataOf(Exif, 59933), std::string(4, '\0')) << "no earlier move is left to undo";
        }
    }
}

TEST(TiffRewriter, EveryPointerLeadsToAWrittenDirectory)
{
    struct Case {
        const char* Name;
        Writer Input;
        std::optional<Writer> Expected;  // what the output holds, when not the input
    };
    auto Padded = [](auto Build) {
        // The old directories start at 40, so an offset copied unchanged points elsewhere.
        Writer W(SmallEndian);
        // Padding puts the first directory at 40, so an offset copied unchanged into the output
        // would point somewhere else.
        W.PadTo(40);
        W.SetFirstOffset(40);
        Build(W);
        return W;
    };
    std::vector<Case> Cases;
    Cases.push_back({"IFD0 and IFD1 share one Exif directory", TestTiff::SharedExifTiff(SmallEndian), {}});
    Cases.push_back({"an Interop pointer back to its own Exif directory", Padded([](Writer& W) {
                         // IFD0 at 40 spans 18 bytes, so the Exif directory is at 58, and its
                         // Interop pointer leads back to 58.
                         W.Directory({{34665, 4, 1, 58}});
                         W.Directory({{36864, 7, 4, 0x30323330}, {40965, 4, 1, 58}});
                     }), {}});
    Cases.push_back({"IFD1's Exif pointer back to IFD0", Padded([](Writer& W) {
                         // IFD0 at 40 links to 58, and IFD1 there has an Exif pointer to 40, which
                         // is IFD0 itself.
                         W.Directory({{256, 4, 1, 1}}, 58);
                         W.Directory({{256, 4, 1, 2}, {34665, 4, 1, 40}});
                     }), {}});
    Cases.push_back({"an Exif pointer to bytes that are no directory is left out",
                     Padded([](Writer& W) { W.Directory({{256, 4, 1, 1}, {34665, 4, 1, 5000}}); }),
                     Padded([](Writer& W) { W.Directory({{256, 4, 1, 1}}); })});
    Cases.push_back({"of two SubIFDs, the one that is no directory is left out", Padded([](Writer& W) {
                         // IFD0 at 40 and the directory at 58 are 18 bytes each, so the array of
                         // two LONGs at 76 holds 58 and 5000.
                         W.Directory({{330, 4, 2, 76}});
                         W.Directory({{256, 4, 1, 3}});
                         W.U32(58);
                         W.U32(5000);
                     }),
                     Padded([](Writer& W) {
                         W.Directory({{330, 4, 1, 58}});
                         W.Directory({{256, 4, 1, 3}});
                     })});
    Cases.push_back({"a directory the callback drops leaves the pointer array", Padded([](Writer& W) {
                         // The directories are at 58 and 76, and the pointer array follows at 94.
                         W.Directory({{330, 4, 2, 94}});
                         W.Directory({{256, 4, 1, 3}});
                         W.Directory({{256, 4, 1, 4}});
                         W.U32(58);
                         W.U32(76);
                     }),
                     Padded([](Writer& W) {
                         W.Directory({{330, 4, 1, 58}});
                         W.Directory({{256, 4, 1, 4}});
                     })});
    for (const auto& C : Cases) {
        // In the last case, the directory whose tag 256 holds 3 is dropped.
        auto Callback = std::make_shared<TLambdaCallback>();
        // The last case is recognised by address, so only it gets the dropping callback.
        if (&C == &Cases.back())
            Callback->OnAddNewTags = [](TRewriter& R) {
                ITiffTagPtr Tag;
                if (R.Source()->FindTag(256, Tag) && LoadOffsetArray(*Tag) == std::vector<uint32_t>{3}) R.IgnoreDirectory();
            };
        TMemoryStream Out;
        Rewrite(C.Input, Out, Callback);
        EXPECT_TRUE(EveryPointerLeadsToADirectory(Out)) << C.Name;
        EXPECT_EQ(Dump(Out), Dump(C.Expected ? *C.Expected : C.Input)) << C.Name;
    }

    // The shared Exif directory is written once, so nothing grows but for a pad byte to an even size.
    TMemoryStream Out;
    Rewrite(TestTiff::SharedExifTiff(BigEndian), Out);
    // Expected size is the input's size rounded up to an even number.
    EXPECT_EQ(Out.Size(), static_cast<int64_t>((TestTiff::SharedExifTiff(BigEndian).Pos() + 1) & ~size_t{1}));
    Out.SetPosition(0);
    const auto Dirs = MainChain(ParseTiff(Out));
    // Both IFDs still point at one and the same Exif directory.
    EXPECT_EQ(ValuesOf(Dirs.at(0), 34665), ValuesOf(Dirs.at(1), 34665));
}

TEST(TiffRewriter, OldBytesAreCopiedOnceAndNoFurtherThanTheyGo)
{
    auto Strip = [](char First, size_t Size) {
        std::string S(Size, '\0');
        // Bytes cycle through 19 values from First, so strips built with different First values
        // differ.
        for (size_t I = 0; I < Size; ++I) S[I] = static_cast<char>(First + I % 19);
        return S;
    };
    // Pages of the main chain, each with the entries given; Next is patched in.
    auto Pages = [](Writer& W, int Count, const std::vector<Entry>& Entries) {
        for (int I = 0; I < Count; ++I) {
            // Directory returns the position of its next-offset field; every page but the last is
            // linked to the one written after it.
            const size_t NextPos = W.Directory(Entries);
            if (I + 1 < Count) W.At32(NextPos, static_cast<uint32_t>(W.Pos()));
        }
    };
    // A directory with one pair of image-data arrays. Each item is its bytes and declared byte
    // count, or, without bytes, an empty item at Offset (at the end of the file when none).
    struct Item {
        std::string Bytes;
        uint32_t ByteCount;
        std::optional<uint32_t> Offset = {};
    };
    auto Images = [](Writer& W, uint16_t OffsetsID, uint16_t ByteCountsID, const std::vector<Item>& Items) {
        const auto N = static_cast<uint32_t>(Items.size());
        // Two entries make this directory 2 + 24 + 4 = 30 bytes at 8, with the arrays out of line.
        W.Directory({{OffsetsID, 4, N, 0}, {ByteCountsID, 4, N, 0}});
        // Reserves the offsets array and then the counts array, 4N bytes each, zeroed until
        // patched.
        const uint32_t Arrays = W.Put(std::string(8 * N, '\0'));
        W.At32(W.ValuePos(8, 0), Arrays);
        W.At32(W.ValuePos(8, 1), Arrays + 4 * N);
        for (uint32_t I = 0; I < N; ++I) {
            W.At32(Arrays + 4 * N + 4 * I, Items[I].ByteCount);
            // Items with bytes are appended in order and their offsets patched in.
            if (!Items[I].Bytes.empty()) W.At32(Arrays + 4 * I, W.Put(Items[I].Bytes));
        }
        // A second pass, so an item without bytes and without Offset gets the end of the file
        // after all data is written.
        for (uint32_t I = 0; I < N; ++I)
            if (Items[I].Bytes.empty()) W.At32(Arrays + 4 * I, Items[I].Offset.value_or(static_cast<uint32_t>(W.Pos())));
    };
    struct Case {
        const char* Name;
        std::function<void(Writer&)> Build;
    };
    const Case Cases[] = {
        {"20 pages whose strips are the same 600 bytes",
         [&](Writer& W) {
             W.Raw(Strip('a', 600));
             W.SetFirstOffset(static_cast<uint32_t>(W.Pos()));
             // Every page points at the same 600 bytes at 8, so copying them once per page would
             // break the size check below.
             Pages(W, 20, {{256, 4, 1, 10}, {273, 4, 1, 8}, {279, 4, 1, 600}});
         }},
        {"strips that overlap",
         [&](Writer& W) {
             W.Raw(Strip('a', 300));
             W.SetFirstOffset(static_cast<uint32_t>(W.Pos()));
             // The 300 strip bytes are 8..308 and the directory 308..338, so the offsets array is
             // at 338 and the counts array at 350.
             W.Directory({{273, 4, 3, 338}, {279, 4, 3, 350}});
             // Strips 8..208, 108..308 and 58..68 overlap one another.
             for (uint32_t V : {8, 108, 58, 200, 200, 10}) W.U32(V);
         }},
        {"a last strip that reaches past the end",
         [&](Writer& W) { Images(W, 273, 279, {{Strip('a', 50), 50}, {Strip('A', 40), 100}}); }},
        {"an empty last strip at the very end", [&](Writer& W) { Images(W, 273, 279, {{Strip('a', 50), 50}, {"", 0}}); }},
        {"tiles left out at offset 0 between tiles with data",
         [&](Writer& W) { Images(W, 324, 325, {{Strip('a', 40), 40}, {"", 0, 0}, {Strip('A', 30), 30}}); }},
        {"a thumbnail whose length reaches past the end",
         [&](Writer& W) {
             // IFD0 with one entry ends at 26, where IFD1 is written.
             const size_t Next = W.Directory({{256, 4, 1, 1}});
             W.At32(Next, static_cast<uint32_t>(W.Pos()));
             const size_t IFD1 = W.Pos();
             W.Directory({{259, 3, 1, 6}, {513, 4, 1, 0}, {514, 4, 1, 1000}});
             // 300 bytes of JPEG data are written against a declared length of 1000.
             W.At32(W.ValuePos(IFD1, 1), W.Put(Bin({0xFF, 0xD8}) + Strip('t', 298)));
         }},
        {"strips and a JPEG thumbnail over the same bytes",
         [&](Writer& W) {
             W.Raw(Strip('j', 200));
             W.SetFirstOffset(static_cast<uint32_t>(W.Pos()));
             // The strip and the thumbnail both cover the 200 bytes at 8.
             W.Directory({{259, 3, 1, 6}, {273, 4, 1, 8}, {279, 4, 1, 200}, {513, 4, 1, 8}, {514, 4, 1, 200}});
         }},
        {"20 pages sharing one 500-byte profile",
         [&](Writer& W) {
             W.Raw(Strip('p', 500));
             W.SetFirstOffset(static_cast<uint32_t>(W.Pos()));
             // Every page's tag 34675 points at the same 500 bytes at 8.
             Pages(W, 20, {{256, 4, 1, 10}, {34675, 7, 500, 8}});
         }},
        {"10 pages sharing their arrays of 50 strips",
         [&](Writer& W) {
             // Offsets and counts take 400 bytes from 8, so the strip bytes start at 408; 50
             // strips of 10 bytes exactly cover those 500 bytes.
             for (uint32_t I = 0; I < 50; ++I) W.U32(8 + 400 + I * 10);
             for (uint32_t I = 0; I < 50; ++I) W.U32(10);
             W.Raw(Strip('s', 500));
             W.SetFirstOffset(static_cast<uint32_t>(W.Pos()));
             // Every page points at the same offsets array at 8 and counts array at 208.
             Pages(W, 10, {{273, 4, 50, 8}, {279, 4, 50, 208}});
         }},
    };
    for (TEndianness Order : {SmallEndian, BigEndian}) {
        for (const auto& C : Cases) {
            Writer W(Order);
            C.Build(W);
            TMemoryStream Out;
            Rewrite(W, Out);
            EXPECT_EQ(Dump(Out), Dump(W)) << C.Name;
            EXPECT_EQ(Pictures(Out), Pictures(W)) << C.Name;
            // Output no larger than input shows that no shared or overlapping range was written
            // twice.
            EXPECT_LE(Out.Size(), static_cast<int64_t>(W.Pos())) << C.Name << ": nothing is copied twice";
            // Data reaching past the end covers what follows it once rewritten; the rest is final.
            if (std::string_view(C.Name).find("past the end") != std::string_view::npos) continue;
            TMemoryStream Again;
            Out.SetPosition(0);
            // Rewriting the output again must give the same bytes, so the first rewrite's layout
            // is already final.
            RewriteTiff(Out, Again, nullptr);
            EXPECT_EQ(BytesOf(Again), BytesOf(Out)) << C.Name << ": a second rewrite changes nothing";
        }
    }
}

TEST(TiffRewriter, KeepsEverySubImageOfAPointerArray)
{
    // SubIFDs as LONGs and as the IFD type, and a private pointer array of the IFD type.
    for (TEndianness Order : {SmallEndian, BigEndian}) {
        for (const auto& [ID, Type] : {std::pair<uint16_t, uint16_t>{330, 4}, {330, 13}, {50000, 13}}) {
            Writer W = TestTiff::SubImagesTiff(Order);
            // Patches the tag ID, and at +2 the type, of entry 11 of IFD0, at 8 + 2 + 12*11.
            W.At16(8 + 2 + 12 * 11, ID);
            W.At16(8 + 2 + 12 * 11 + 2, Type);
            TMemoryStream Out;
            Rewrite(W, Out);
            const std::string Name = std::to_string(ID) + "/" + std::to_string(Type);
            EXPECT_EQ(Dump(Out), Dump(W)) << Name;
            ASSERT_EQ(Pictures(W).size(), 3u);
            EXPECT_EQ(Pictures(Out), Pictures(W)) << Name << ": the preview, the raw image and the large preview";
            // Input size rounded up to even: at most one pad byte more.
            EXPECT_EQ(Out.Size(), static_cast<int64_t>((W.Pos() + 1) & ~size_t{1})) << Name << ": at most a pad byte more";
            EXPECT_TRUE(EveryPointerLeadsToADirectory(Out)) << Name;
        }
    }
}

TEST(TiffRewriter, RefusesAStructureThatWouldMultiplyItself)
{
    // 40 pages whose strip arrays of 200 SHORTs start 2 bytes apart: each page's arrays are
    // others' shifted by one element, so none is shared, and written out as LONGs they would
    // take 40 times what the old arrays hold.
    Writer W(SmallEndian);
    // The offsets array holds 240 SHORTs of 8 at offset 8, 480 bytes, so the counts array starts
    // at 488.
    const uint32_t Offsets = 8, ByteCounts = Offsets + 2 * 240;
    for (int I = 0; I < 240; ++I) W.U16(8);
    for (int I = 0; I < 240; ++I) W.U16(1);
    W.SetFirstOffset(static_cast<uint32_t>(W.Pos()));
    for (uint32_t I = 0; I < 40; ++I) {
        const size_t NextPos = W.Directory({{273, 3, 200, Offsets + 2 * I}, {279, 3, 200, ByteCounts + 2 * I}});
        if (I + 1 < 40) W.At32(NextPos, static_cast<uint32_t>(W.Pos()));
    }
    TMemoryStream Out;
    EXPECT_THROW(Rewrite(W, Out), EInvalidTiffData);
    // The refusal comes before any output byte is written.
    EXPECT_EQ(Out.Size(), 0) << "refused before anything is written";
}

TEST(TiffRewriter, TakesTagsInAnyOrderAndWritesThemInIDOrder)
{
    // Descending IDs, and a second tag 300 that loses to the first.
    Writer W(SmallEndian);
    // Four entries make the directory 2 + 48 + 4 = 54 bytes, 8..62, and the 6-byte text follows at
    // 62.
    W.Directory({{300, 4, 1, 1}, {270, 2, 6, 62}, {200, 4, 1, 2}, {300, 4, 1, 3}});
    W.Raw(std::string("Hello\0", 6));
    TMemoryStream Out;
    Rewrite(W, Out);
    Out.SetPosition(0);
    auto IFD0 = MainChain(ParseTiff(Out)).at(0);
    std::vector<uint16_t> IDs;
    for (const auto& Info : IFD0->GetTagInfo()) IDs.push_back(Info.ID);
    EXPECT_EQ(IDs, (std::vector<uint16_t>{200, 270, 300}));
    EXPECT_EQ(ValuesOf(IFD0, 200), std::vector<uint32_t>{2});
    EXPECT_EQ(DataOf(IFD0, 270), std::string("Hello\0", 6));
    // The first tag 300, with value 1, wins over the later duplicate with value 3.
    EXPECT_EQ(ValuesOf(IFD0, 300), std::vector<uint32_t>{1});
}
