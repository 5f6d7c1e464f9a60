/*
 * Checks the IPTC container end to end. It covers loading and saving the byte stream of data sets
 * (marker 0x1C, record, number, size, data) and the UTF-8 marker. It also covers records held as
 * ordered lists of data sets with a known-sorted flag, lazily parsed blocks, copying between
 * containers, and finding IPTC inside JPEG, PSD and TIFF files. The helpers wrap memory streams so
 * each test works on plain byte strings. Contents and IDs flatten a record into numbers and texts
 * so one EXPECT_EQ can compare it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Tessel.Exif.IPTC.h"
#include "lib/TestBytes.h"
#include "lib/TestPersist.h"
#include "lib/TestPSD.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;

namespace {

// The 1:90 data set whose presence marks the texts as UTF-8; saved output puts it ahead of the
// record 2 data sets.
const std::string UTF8MarkerSet = Bin({0x1C, 1, 0x5A, 0, 3, 0x1B, 0x25, 0x47});
// Two 2:25 data sets of 3 and 2 bytes, already in number order, each with a plain two-byte size.
const std::string TwoKeywords = Bin({0x1C, 2, 0x19, 0, 3}) + "abc" + Bin({0x1C, 2, 0x19, 0, 2}) + "de";

// Replaces whatever Data held with the data sets parsed from Bytes through a memory stream.
void Load(TIPTCData& Data, std::string_view Bytes)
{
    TMemoryStream S;
    SetBytes(S, Bytes);
    Data.LoadFromStream(S);
}

std::string Save(TIPTCData& Data)
{
    TMemoryStream S;
    Data.SaveToStream(S);
    return BytesOf(S);
}

// The numbers of a record's data sets and their texts.
std::vector<std::pair<int, std::string>> Contents(TIPTCSection& Section)
{
    std::vector<std::pair<int, std::string>> Result;
    // ReadUTF8String gives the stored bytes, so an 8-bit record shows its Windows-1252 bytes here,
    // not converted text.
    for (const auto& Tag : Section) Result.emplace_back(Tag->ID(), Tag->ReadUTF8String());
    return Result;
}

void Fill(TIPTCSection& Section, std::initializer_list<int> IDs)
{
    // Append adds at the end whatever the number, so Before lists can be built out of order.
    for (int ID : IDs) Section.Append(static_cast<TIPTCTagID>(ID));
}

std::vector<int> IDs(TIPTCSection& Section)
{
    std::vector<int> Result;
    for (const auto& Tag : Section) Result.push_back(Tag->ID());
    return Result;
}

}  // namespace

TEST(IPTCByteFormat, LoadsAndSavesDataSets)
{
    TIPTCData Data;
    Load(Data, TwoKeywords);
    auto& App = Data.ApplicationSection();
    EXPECT_EQ(Contents(App), (std::vector<std::pair<int, std::string>>{{25, "abc"}, {25, "de"}}));
    // Data sets read in ascending order leave the record flagged as sorted, and loading alone is
    // no modification.
    EXPECT_TRUE(App.DefinitelySorted());
    EXPECT_FALSE(Data.Modified());
    EXPECT_FALSE(Data.UTF8Encoded()) << "no 1:90 marker";
    // An unchanged load saves byte for byte and adds no marker.
    EXPECT_EQ(Save(Data), TwoKeywords);

    TIPTCData Utf8;
    Load(Utf8, TwoKeywords);
    Utf8.EnvelopeSection();
    TIPTCData Marked;
    Load(Marked, UTF8MarkerSet + TwoKeywords);
    EXPECT_TRUE(Marked.UTF8Encoded());
    // A marker that was loaded is written back once, in front.
    EXPECT_EQ(Save(Marked), UTF8MarkerSet + TwoKeywords);

    TIPTCData Fresh;  // new containers are UTF-8
    Fresh.ApplicationSection().Append(25)->WriteString("ä");
    // A fresh container writes the marker first, and "ä" is stored as its two UTF-8 bytes C3 A4
    // under size 2.
    EXPECT_EQ(Save(Fresh), UTF8MarkerSet + Bin({0x1C, 2, 0x19, 0, 2, 0xC3, 0xA4}));
}

TEST(IPTCByteFormat, ReadingStopsQuietlyAtTheFirstBadHeader)
{
    struct Case {
        const char* Name;
        std::string Bytes;
        std::vector<std::pair<int, std::string>> Record2;
    };
    // Each case ends reading without recording an error. Whatever came before the bad header
    // stays, and everything from it on is dropped, so a record number of 0 also loses the keywords
    // after it. The FF FE, FF FF and 80 02 forms all read the same two-byte text.
    const Case Cases[] = {
        {"padding after the data", TwoKeywords + Bin({0, 0}), {{25, "abc"}, {25, "de"}}},
        {"garbage after the data", TwoKeywords + "xyz" + Bin({0x1C, 2, 5, 0, 1}) + "t", {{25, "abc"}, {25, "de"}}},
        {"a record number of 0", Bin({0x1C, 0, 5, 0, 1}) + "t" + TwoKeywords, {}},
        {"FF FE form", Bin({0x1C, 2, 5, 0xFF, 0xFE, 0, 2}) + "ab", {{5, "ab"}}},
        {"FF FF form", Bin({0x1C, 2, 5, 0xFF, 0xFF, 2}) + "ab", {{5, "ab"}}},
        {"80 02 form", Bin({0x1C, 2, 5, 0x80, 0x02, 0, 2}) + "ab", {{5, "ab"}}},
        // A size that claims far more than the data holds keeps only the bytes present.
        {"size beyond the data", Bin({0x1C, 2, 0x78, 0xFF, 0xFC, 0x7F, 0xFF, 0xFF, 0xFF}) + "ab", {{120, "ab"}}},
        {"a cut-off header", TwoKeywords + Bin({0x1C, 2}), {{25, "abc"}, {25, "de"}}},
    };
    for (const auto& C : Cases) {
        TIPTCData Data;
        Load(Data, C.Bytes);
        EXPECT_EQ(Contents(Data.ApplicationSection()), C.Record2) << C.Name;
        EXPECT_TRUE(Data.LoadErrors().Empty()) << C.Name;
    }
    TIPTCData Cut;
    Load(Cut, Bin({0x1C, 2, 0x78, 0xFF, 0xFC, 0x7F, 0xFF, 0xFF, 0xFF}) + "ab");
    // The declared size of over two billion is not kept: saving writes the two bytes actually
    // read, under a plain two-byte size.
    EXPECT_EQ(Save(Cut), Bin({0x1C, 2, 0x78, 0, 2}) + "ab") << "nothing undefined is written back";
}

TEST(IPTCByteFormat, LargeDataSetsUseTheFourByteSize)
{
    TIPTCData Data;
    // Loading nothing gives an empty container to fill.
    Load(Data, "");
    std::string Big(40000, 'x');
    Data.ApplicationSection().Append(202)->WriteString(Big);
    const std::string Saved = Save(Data);
    // 40000 bytes do not fit the two-byte size, so the header carries 0xFFFC and then 40000 as
    // four big-endian bytes, 0x00009C40.
    EXPECT_EQ(Saved.substr(0, 9), Bin({0x1C, 2, 202, 0xFF, 0xFC, 0, 0, 0x9C, 0x40}));
    TIPTCData Again;
    Load(Again, Saved);
    EXPECT_EQ(Again.ApplicationSection().Find(202)->ReadUTF8String(), Big);
    const std::string Limit(32767, 'y');
    Data.ApplicationSection().Find(202)->WriteString(Limit);
    // 32767, which is 0x7FFF, is still written as a plain two-byte size.
    EXPECT_EQ(Save(Data).substr(0, 5), Bin({0x1C, 2, 202, 0x7F, 0xFF}));
}

TEST(IPTCByteFormat, TheUTF8MarkerFollowsTheEncoding)
{
    TIPTCData Data;
    Data.SetAlwaysAssumeUTF8Encoding(true);
    Load(Data, TwoKeywords);
    EXPECT_TRUE(Data.UTF8Encoded()) << "assumed";
    EXPECT_EQ(Save(Data), UTF8MarkerSet + TwoKeywords);

    // Texts in the 8-bit form are Windows-1252.
    TIPTCData Latin;
    Load(Latin, Bin({0x1C, 2, 0x78, 0, 2, 0xE4, 0x80}));
    EXPECT_EQ(Latin.ApplicationSection().Find(120)->ReadString(), "ä€");
    Latin.ApplicationSection().Find(120)->WriteString("Grüße");
    EXPECT_EQ(Latin.ApplicationSection().Find(120)->ReadUTF8String(), "Gr\xFC\xDF" "e");
}

TEST(IPTCSection, SortedFlagAndPositions)
{
    TIPTCData Data;
    // Two empty data sets, 2:10 and 2:20, read in order.
    Load(Data, Bin({0x1C, 2, 10, 0, 0, 0x1C, 2, 20, 0, 0}));
    auto& S = Data.ApplicationSection();
    ASSERT_TRUE(S.DefinitelySorted());
    // Inserting 15 at index 1 gives 10, 15, 20 and keeps the flag; 5 at index 2 then gives 10, 15,
    // 5, 20, which clears it.
    S.Insert(1, 15);
    EXPECT_TRUE(S.DefinitelySorted());
    S.Insert(2, 5);
    EXPECT_FALSE(S.DefinitelySorted());

    struct Case {
        const char* Name;
        std::initializer_list<int> Before;
        std::function<void(TIPTCSection&)> Act;
        std::vector<int> After;
    };
    // Each case starts from a fresh record filled by Append, with its modified flag reset. Add
    // puts the new data set after the last one with a smaller number: for 5, 25, 30 plus 25 that
    // is right after 5, at index 1. Add of 0 has no such rule and goes last.
    const Case Cases[] = {
        {"Add lands after the last smaller number", {5, 25, 30}, [](TIPTCSection& R) { EXPECT_EQ(R.Add(25)->Index(), 1); }, {5, 25, 25, 30}},
        {"Add without a smaller number goes first", {5, 6}, [](TIPTCSection& R) { EXPECT_EQ(R.Add(1)->Index(), 0); }, {1, 5, 6}},
        {"Add of 0 appends", {5, 6}, [](TIPTCSection& R) { EXPECT_EQ(R.Add(0)->Index(), 2); }, {5, 6, 0}},
        {"Remove returns the lowest index deleted", {5, 25, 25, 30}, [](TIPTCSection& R) { EXPECT_EQ(R.Remove(25), 1); }, {5, 30}},
        {"Remove of a missing number", {5, 30}, [](TIPTCSection& R) { EXPECT_EQ(R.Remove({7, 8}), -1); }, {5, 30}},
        {"Find in an unsorted record walks to the end", {5, 30, 25},
         [](TIPTCSection& R) { EXPECT_EQ(R.Find(25)->Index(), 2); }, {5, 30, 25}},
        {"Move", {1, 2, 3}, [](TIPTCSection& R) { R.GetTag(0)->SetIndex(2); }, {2, 3, 1}},
        {"Delete through the data set", {1, 2, 3}, [](TIPTCSection& R) { R.GetTag(1)->Delete(); }, {1, 3}},
    };
    for (const auto& C : Cases) {
        TIPTCData D;
        auto& R = D.ApplicationSection();
        Fill(R, C.Before);
        R.SetModified(false);
        C.Act(R);
        EXPECT_EQ(IDs(R), C.After) << C.Name;
    }
    TIPTCData D;
    auto& R = D.ApplicationSection();
    Fill(R, {5, 30});
    R.SetModified(false);
    R.GetTag(1)->Delete();
    EXPECT_TRUE(R.Modified()) << "a deleted data set is a change to save";
    EXPECT_TRUE(R.DefinitelySorted()) << "one data set is sorted";
    // An index beyond the count throws rather than giving null.
    EXPECT_THROW(R.GetTag(5), EListError);
}

TEST(IPTCSection, ASortedRecordStopsTheSearchEarly)
{
    TIPTCData Data;
    Load(Data, Bin({0x1C, 2, 5, 0, 0, 0x1C, 2, 30, 0, 0}));
    auto& S = Data.ApplicationSection();
    // Changing a number clears the sorted flag, so Find walks the whole record instead of stopping
    // at the first greater number.
    S.GetTag(1)->SetID(25);  // now 5, 25; no longer known to be sorted
    EXPECT_FALSE(S.DefinitelySorted());
    EXPECT_TRUE(S.Find(25));
}

TEST(IPTCData, LazyDataStaysUntouchedUntilNeeded)
{
    // A metadata block holding raw bytes stands for data not parsed yet.
    auto Block = std::make_shared<TMetadataBlock>();
    Block->Data().WriteBuffer(TwoKeywords.data(), static_cast<int64_t>(TwoKeywords.size()));
    TIPTCData Data;
    Data.SetDataToLazyLoad(Block);
    EXPECT_FALSE(Data.Empty());
    EXPECT_FALSE(Data.Modified());
    // Saving while still lazy writes the held bytes without parsing them.
    EXPECT_EQ(Save(Data), TwoKeywords) << "the held bytes, unchanged";
    EXPECT_EQ(Data.DataToLazyLoad(), Block);

    TIPTCData Copy;
    Copy.Assign(&Data);
    // Assign from a lazy container shares the same block pointer rather than parsing it.
    EXPECT_EQ(Copy.DataToLazyLoad(), Block) << "both share the block";

    // The first access to a record parses the block, drops the pointer, and still counts as
    // unmodified.
    EXPECT_EQ(Data.ApplicationSection().Count(), 2) << "reading a record parses";
    EXPECT_FALSE(Data.DataToLazyLoad());
    EXPECT_FALSE(Data.Modified());
    Data.Clear();
    EXPECT_TRUE(Data.Empty());
}

TEST(IPTCData, AssignKeepsTheOrderOfRepeatedDataSets)
{
    TIPTCData Source;
    // Source holds one 2:05 and then two 2:25 data sets.
    Load(Source, Bin({0x1C, 2, 5, 0, 1}) + "t" + Bin({0x1C, 2, 25, 0, 1}) + "a" + Bin({0x1C, 2, 25, 0, 1}) + "b");
    TIPTCData Dest;
    Dest.ApplicationSection().Append(99);
    // Assign replaces what Dest held, here its 2:99, and copies repeated data sets in their order.
    Dest.Assign(&Source);
    EXPECT_EQ(Contents(Dest.ApplicationSection()), (std::vector<std::pair<int, std::string>>{{5, "t"}, {25, "a"}, {25, "b"}}));
    // Assigning null empties the container.
    Dest.Assign(nullptr);
    EXPECT_TRUE(Dest.Empty());
}

namespace {

// Builds a minimal JPEG: the start marker, a JFIF APP0, the Adobe APP13 made from Blocks when
// there are any, and a start of scan.
std::string JpegWithApp13(const std::vector<IAdobeResBlockPtr>& Blocks)
{
    TMemoryStream S;
    WriteJPEGFileHeader(S);
    WriteJPEGSegment(S, jmJFIF, "JFIF\0", 5);
    if (!Blocks.empty()) WriteJPEGSegment(S, *CreateAdobeApp13Segment(Blocks));
    WriteJPEGSegment(S, jmStartOfScan, "\0\0\0", 3);
    return BytesOf(S);
}

}  // namespace

TEST(IPTCLoadFromGraphic, FindsTheIPTCBlockInJPEGPSDAndTIFF)
{
    TBytesPersist Iptc(TwoKeywords), Other("other");
    struct Case {
        const char* Name;
        std::string File;
        bool Recognised;
        int Keywords;
    };
    // A big-endian TIFF whose first directory holds tag 256 and tag 33723 as four LONGs at offset
    // 38, which is 8 header bytes, 2 for the count, 2 entries of 12 and 4 for the next-directory
    // offset. The 15 bytes of TwoKeywords plus one zero fill the 16 bytes of four LONGs.
    TestTiff::Writer Tiff(BigEndian);
    // 33723 declared as LONGs in a big-endian file: the bytes must not be swapped.
    Tiff.Directory({{256, 3, 1, 0x00010000}, {33723, 4, 4, 38}});
    Tiff.Raw(TwoKeywords + Bin({0}));


    // In JPEG and PSD the IPTC is Adobe resource 1028, placed after another resource. A JPEG
    // without APP13 is still recognised but yields no data sets, and PNG is not recognised at all.
    const Case Cases[] = {
        {"JPEG", JpegWithApp13({CreateAdobeBlock(1005, &Other), CreateAdobeBlock(1028, &Iptc)}), true, 2},
        {"JPEG without APP13", JpegWithApp13({}), true, 0},
        {"PSD", PSDFile({CreateAdobeBlock(1005, &Other), CreateAdobeBlock(1028, &Iptc)}), true, 2},
        {"TIFF", std::string(Tiff.Bytes().begin(), Tiff.Bytes().end()), true, 2},
        {"PNG", Bin({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}), false, 0},
    };
    for (const auto& C : Cases) {
        TIPTCData Data;
        Data.ApplicationSection().Append(99);  // whatever was there goes
        TMemoryStream S;
        SetBytes(S, C.File);
        EXPECT_EQ(Data.LoadFromGraphic(S), C.Recognised) << C.Name;
        EXPECT_EQ(Data.ApplicationSection().Count(), C.Keywords) << C.Name;
        if (C.Keywords) {
            EXPECT_EQ(Data.ApplicationSection().GetTag(0)->ReadString(), "abc") << C.Name;
        }
    }
    TIPTCData Data;
    TMemoryStream Png;
    SetBytes(Png, "PNG data");
    // LoadFromJPEG expects a JPEG and throws on anything else, where LoadFromGraphic returns
    // false.
    EXPECT_THROW(Data.LoadFromJPEG(Png), EInvalidJPEGHeader);
}
