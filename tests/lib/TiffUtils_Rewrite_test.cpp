#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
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

class TLambdaCallback : public ITiffRewriteCallback {
public:
    std::function<void(TRewriter&)> OnAddNewTags;
    std::function<void(const ITiffDirectoryPtr&, uint16_t, bool&)> OnOldTag;

    void AddNewTags(TRewriter& Rewriter) override
    {
        if (OnAddNewTags) OnAddNewTags(Rewriter);
    }
    void RewritingOldTag(const ITiffDirectoryPtr& Source, uint16_t TagID, TTiffDataType, bool& Rewrite) override
    {
        if (OnOldTag) OnOldTag(Source, TagID, Rewrite);
    }
};

// A tag whose declared count need not match its data.
class TFakeTag : public TMetadataBlock, public ITiffTag {
public:
    TFakeTag(uint16_t ID, TTiffDataType Type, int32_t Count, std::string_view Bytes) : FID(ID), FType(Type), FCount(Count)
    {
        FData.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
    }
    TTiffDataType GetDataType() override { return FType; }
    ITiffDirectoryPtr GetParent() override { return nullptr; }
    int32_t GetElementCount() override { return FCount; }
    uint16_t GetID() override { return FID; }
    uint32_t GetOriginalDataOffset() override { return 0; }

private:
    uint16_t FID;
    TTiffDataType FType;
    int32_t FCount;
};

void Rewrite(const Writer& W, TMemoryStream& Out, const ITiffRewriteCallbackPtr& Callback = nullptr)
{
    TMemoryStream In;
    W.CopyTo(In);
    RewriteTiff(In, Out, Callback);
}

std::vector<IFoundTiffDirectoryPtr> MainChain(const ITiffParserPtr& Parser)
{
    std::vector<IFoundTiffDirectoryPtr> Dirs;
    auto E = Parser->GetEnumerator();
    while (E.MoveNext()) Dirs.push_back(E.GetCurrent());
    return Dirs;
}

const TTiffTagInfo& TagOf(const IFoundTiffDirectoryPtr& Dir, uint16_t ID)
{
    for (const auto& Info : Dir->GetTagInfo())
        if (Info.ID == ID) return Info;
    throw std::runtime_error("tag " + std::to_string(ID) + " missing");
}

std::vector<uint32_t> ValuesOf(const IFoundTiffDirectoryPtr& Dir, uint16_t ID)
{
    return LoadOffsetArray(*Dir->GetParser(), TagOf(Dir, ID));
}

std::string DataOf(const IFoundTiffDirectoryPtr& Dir, uint16_t ID)
{
    ITiffTagPtr Tag;
    if (!Dir->FindTag(ID, Tag)) return "<missing>";
    return BytesOf(Tag->GetData());
}

IFoundTiffDirectoryPtr SubDirectory(const IFoundTiffDirectoryPtr& Dir, uint16_t ID)
{
    IFoundTiffDirectoryPtr Sub;
    if (!Dir->GetParser()->ParseSubDirectory(Dir, TagOf(Dir, ID), Sub)) throw std::runtime_error("no sub-directory");
    return Sub;
}

// Every directory with its tags and their data in the machine's order; pointer values left out.
void Dump(std::ostream& Os, const IFoundTiffDirectoryPtr& Dir)
{
    Os << "{";
    for (const auto& Info : Dir->GetTagInfo()) {
        Os << Info.ID << ":" << static_cast<int>(Info.DataType) << ":" << Info.ElementCount;
        if (IsSubDirectoryPointer(Info.ID, Info.DataType))
            Dump(Os, SubDirectory(Dir, Info.ID));
        else
            Os << "=" << BinToHexStr(DataOf(Dir, Info.ID).data(), Info.DataSize());
        Os << " ";
    }
    Os << "}";
}

std::string Dump(TStream& S)
{
    S.SetPosition(0);
    std::ostringstream Os;
    for (const auto& Dir : MainChain(ParseTiff(S))) Dump(Os, Dir);
    return Os.str();
}

std::string Dump(const Writer& W)
{
    TMemoryStream S;
    W.CopyTo(S);
    return Dump(S);
}

}  // namespace

TEST(TiffRewriter, PlacesDataAtTheRunningOffsetWithoutPadding)
{
    struct Case {
        const char* Name;
        std::vector<std::pair<Entry, std::string>> Tags;  // out-of-line data is put before the directory
        std::vector<uint32_t> NewDataOffsets;             // of the out-of-line data, in ID order
        int64_t Size;
    };
    const Case Cases[] = {
        {"three tags of 4-byte data: IFD0 at 8, 42 bytes long",
         {{{256, 4, 1, 640}, ""}, {{257, 3, 2, 0}, ""}, {{258, 1, 4, 0}, ""}}, {}, 50},
        {"a 5-byte text, then the next item 5 bytes later",
         {{{256, 4, 1, 640}, ""}, {{270, 2, 5, 0}, std::string("abcd\0", 5)}, {{271, 2, 6, 0}, std::string("Canon\0", 6)}},
         {50, 55}, 61},
    };
    for (TEndianness Order : {SmallEndian, BigEndian}) {
        for (const auto& C : Cases) {
            Writer W(Order);
            std::vector<Entry> Entries;
            for (auto [E, Data] : C.Tags) {
                if (!Data.empty()) {
                    E.Value = static_cast<uint32_t>(W.Pos());
                    W.Raw(Data);
                }
                Entries.push_back(E);
            }
            W.SetFirstOffset(static_cast<uint32_t>(W.Pos()));
            W.Directory(Entries);

            TMemoryStream Out;
            Rewrite(W, Out);
            EXPECT_EQ(Out.Size(), C.Size) << C.Name;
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
    const Case Cases[] = {
        {"no OffsetSchema: the next 40-byte item jumps behind the maker note", {}, 500, 600, false},
        {"OffsetSchema -20: the maker note goes to 520", -20, 520, 620, false},
        {"an OffsetSchema that would move it below 8 is kept and ignored", 600, 500, 600, true},
    };
    const std::string MakerNote = "Nikon" + std::string(95, 'm');
    const std::string Comment(40, 'c');
    for (const auto& C : Cases) {
        const uint32_t ExifTags = 3 + (C.SchemaKept ? 1 : 0);
        const uint32_t FillerSize = 480 - (26 + 2 + 12 * ExifTags + 4);
        Writer W(SmallEndian);
        W.Directory({{34665, 4, 1, 26}});
        std::vector<Entry> Exif = {{37000, 7, FillerSize, 1000}, {37500, 7, 100, 500}, {37510, 7, 40, 1600}};
        if (C.Schema) Exif.push_back({59933, 9, 1, static_cast<uint32_t>(*C.Schema)});
        W.Directory(Exif);
        W.PadTo(500);
        W.Raw(MakerNote);
        W.PadTo(1000);
        W.Raw(std::string(FillerSize, 'f'));
        W.PadTo(1600);
        W.Raw(Comment);

        TMemoryStream Out;
        Out.WriteBuffer(std::string(3000, '\xAA').data(), 3000);
        Out.SetPosition(0);
        Rewrite(W, Out);
        EXPECT_EQ(Out.Position(), C.CommentAt + 40) << C.Name;
        Out.SetPosition(0);
        auto ExifDir = SubDirectory(MainChain(ParseTiff(Out)).at(0), 34665);
        EXPECT_EQ(TagOf(ExifDir, 37500).DataOffset, C.MakerNoteAt) << C.Name;
        EXPECT_EQ(TagOf(ExifDir, 37510).DataOffset, C.CommentAt) << C.Name;
        EXPECT_EQ(DataOf(ExifDir, 37500), MakerNote) << C.Name;
        EXPECT_EQ(DataOf(ExifDir, 37510), Comment) << C.Name;
        EXPECT_EQ(ExifDir->TagExists(59933, TTiffDataTypes::All()), C.SchemaKept) << C.Name;
        EXPECT_EQ(BytesOf(Out).substr(480, C.MakerNoteAt - 480), std::string(C.MakerNoteAt - 480, '\0'))
            << C.Name << ": the gap before the maker note is zeroed";
    }
}

TEST(TiffRewriter, PlacementRefusesToPass4GiB)
{
    TRewriter::TNewOffsets Offsets{0xFFFFFFF0};
    EXPECT_EQ(Offsets.Place(0x0F), 0xFFFFFFF0u);
    EXPECT_THROW(Offsets.Place(2), EInvalidTiffData);
}

TEST(TiffRewriter, MovesImageDataBehindTheDirectoryData)
{
    // IFD0 at 8: 256, 257, 273 (2 SHORTs), 279 (2 SHORTs); strips at 300 and 200.
    auto Build = [](uint32_t ByteCountsCount, uint16_t SecondByteCount) {
        Writer W(SmallEndian);
        W.Directory({{256, 4, 1, 2}, {257, 4, 1, 2}, {273, 3, 2, 0}, {279, 3, ByteCountsCount, 0}});
        W.At32(8 + 2 + 24 + 8, 300u | 200u << 16);
        W.At32(8 + 2 + 36 + 8, 5u | uint32_t{SecondByteCount} << 16);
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
        // Directory 8..62, offsets at 62 and counts at 70 as LONGs, then the strips in order.
        EXPECT_EQ(TagOf(IFD0, 273).DataType, tdLongWord);
        EXPECT_EQ(TagOf(IFD0, 279).DataType, tdLongWord);
        EXPECT_EQ(ValuesOf(IFD0, 273), (std::vector<uint32_t>{78, 83}));
        EXPECT_EQ(ValuesOf(IFD0, 279), (std::vector<uint32_t>{5, 3}));
        EXPECT_EQ(BytesOf(Out).substr(78), "AAAAABBB");
    }
    {
        // Counts of different lengths: both copied unchanged, no strip moved.
        TMemoryStream Out;
        Rewrite(Build(1, 3), Out);
        Out.SetPosition(0);
        auto IFD0 = MainChain(ParseTiff(Out)).at(0);
        EXPECT_EQ(TagOf(IFD0, 273).DataType, tdWord);
        EXPECT_EQ(ValuesOf(IFD0, 273), (std::vector<uint32_t>{300, 200}));
        EXPECT_EQ(Out.Size(), 62);
    }
    {
        // A strip reaching past the end of the old stream: refused before anything is written.
        TMemoryStream Out;
        EXPECT_THROW(Rewrite(Build(2, 0xFFFF), Out), EInvalidTiffData);
        EXPECT_EQ(Out.Size(), 0);
    }
}

TEST(TiffRewriter, FollowsOnlyRealSubDirectoryPointers)
{
    // A directory-shaped blob at 100 that RowsPerStrip happens to point at, and a tag of type IFD.
    Writer W(SmallEndian);
    W.Directory({{278, 4, 1, 100}, {50000, 13, 1, 100}});
    W.PadTo(100);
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
    EXPECT_EQ(Sub->GetOffset(), 8 + 2 + 24 + 4);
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
             W.Directory({{34665, 4, 1, 26}});
             W.Directory({{36864, 7, 4, 0x30323330}, {40965, 4, 1, 26}});
         }},
        {"a main chain that loops", [](Writer& W) { W.Directory({{256, 4, 1, 1}}, 8); }},
        {"30 levels of directories, each pointing twice at the next",
         [](Writer& W) {
             for (uint32_t I = 0; I < 30; ++I) {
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
    W.Directory({{256, 4, 1, 0}}, 26);
    W.Directory({{256, 4, 1, 1}}, 44);
    W.Directory({{256, 4, 1, 2}});
    for (const auto& C : Cases) {
        auto Callback = std::make_shared<TLambdaCallback>();
        Callback->OnAddNewTags = [&](TRewriter& R) {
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
    EXPECT_EQ(BytesOf(Out), Bin({'I', 'I', 42, 0, 0, 0, 0, 0}));
}

TEST(TiffRewriter, SimpleCallbackReplacesOrRemovesTheContainerTag)
{
    // IFD0 and IFD1 both hold 700 and 33723; only IFD0's are the container's.
    Writer W(SmallEndian);
    W.Directory({{256, 4, 1, 1}, {700, 7, 4, 0x706D786F}, {33723, 7, 4, 0x63747069}}, 50);
    W.Directory({{700, 7, 4, 0x31313131}, {33723, 7, 4, 0x32323232}});
    for (uint16_t ID : {uint16_t{700}, uint16_t{33723}}) {
        for (const std::string& Data : {std::string(), std::string("new container data")}) {
            TBytesPersist Owner(Data);
            TSimpleTiffRewriteCallbackImpl Callback(Owner, ID);
            TMemoryStream Out;
            Rewrite(W, Out, Callback.InterfaceRef<ITiffRewriteCallback>());
            Out.SetPosition(0);
            const auto Dirs = MainChain(ParseTiff(Out));
            ASSERT_EQ(Dirs.size(), 2u);
            const uint16_t Other = ID == 700 ? 33723 : 700;
            EXPECT_EQ(DataOf(Dirs[0], ID), Data.empty() ? "<missing>" : Data) << ID;
            if (!Data.empty()) {
                EXPECT_EQ(TagOf(Dirs[0], ID).DataType, tdUndefined);
            }
            EXPECT_EQ(DataOf(Dirs[0], Other), ID == 700 ? "iptc" : "oxmp") << "the other tag stays";
            EXPECT_EQ(DataOf(Dirs[1], ID), ID == 700 ? "1111" : "2222") << "IFD1 is not the container's";
        }
    }
}

TEST(TiffRewriter, AddingTags)
{
    auto Callback = std::make_shared<TLambdaCallback>();
    std::string Duplicate;
    Callback->OnAddNewTags = [&](TRewriter& R) {
        for (uint16_t ID : {30, 10, 20}) R.AddTag(std::make_shared<TFakeTag>(ID, tdLongWord, 1, std::string("\1\0\0\0", 4)));
        try {
            R.AddTag(std::make_shared<TFakeTag>(20, tdByte, 1, "x"));
        } catch (const ETagAlreadyExists& E) {
            Duplicate = E.what();
        }
    };
    TRewriter Rewriter(nullptr, Callback);
    EXPECT_EQ(Duplicate, "Tag with ID of \"20\" already exists in section");
    ASSERT_EQ(Rewriter.TagCount(), 3);
    EXPECT_EQ(Rewriter.Tags(0).ID(), 10);
    EXPECT_EQ(Rewriter.Tags(2).ID(), 30);
    try {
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
    for (const Case& C : {Case{5, false, 0}, {10, true, 0}, {25, false, 2}, {30, true, 2}, {40, false, 3}}) {
        int Index = -1;
        EXPECT_EQ(Rewriter.FindTagIndex(C.ID, Index), C.Found) << C.ID;
        EXPECT_EQ(Index, C.Index) << C.ID;
    }
}

TEST(TiffRewriter, CallbackTagsWinAndShortDataIsZeroFilled)
{
    Writer W(SmallEndian);
    W.Directory({{256, 4, 1, 7}, {257, 4, 1, 8}, {258, 3, 1, 9}});
    auto Callback = std::make_shared<TLambdaCallback>();
    Callback->OnAddNewTags = [](TRewriter& R) {
        R.AddTag(std::make_shared<TFakeTag>(256, tdLongWord, 1, std::string("\x2A\0\0\0", 4)));
        // Declares 10 LONGs, holds 2.
        R.AddTag(std::make_shared<TFakeTag>(300, tdLongWord, 10, std::string("\1\0\0\0\2\0\0\0", 8)));
    };
    Callback->OnOldTag = [](const ITiffDirectoryPtr&, uint16_t ID, bool& Rewrite) { Rewrite = ID != 258; };
    TMemoryStream Out;
    Out.WriteBuffer(std::string(200, '\xAA').data(), 200);
    Out.SetPosition(0);
    Rewrite(W, Out, Callback);
    Out.SetPosition(0);
    auto IFD0 = MainChain(ParseTiff(Out)).at(0);
    std::vector<uint16_t> IDs;
    for (const auto& Info : IFD0->GetTagInfo()) IDs.push_back(Info.ID);
    EXPECT_EQ(IDs, (std::vector<uint16_t>{256, 257, 300}));
    EXPECT_EQ(ValuesOf(IFD0, 256), std::vector<uint32_t>{42});
    EXPECT_EQ(ValuesOf(IFD0, 257), std::vector<uint32_t>{8});
    EXPECT_EQ(ValuesOf(IFD0, 300), (std::vector<uint32_t>{1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
}
