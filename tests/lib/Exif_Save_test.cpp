#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Tessel.Exif.h"
#include "lib/TestBytes.h"
#include "lib/TestCli.h"
#include "lib/TestJPEG.h"
#include "lib/TestPSD.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;

namespace {

using TestTiff::Writer;
using namespace std::literals;

// The EXIF block of Data as SaveToStream writes it.
std::string Saved(TExifData& Data)
{
    TMemoryStream S;
    Data.SaveToStream(S);
    return BytesOf(S);
}

uint16_t Word(const std::string& Bytes, size_t At) { return GetWord(reinterpret_cast<const uint8_t*>(Bytes.data()) + At, SmallEndian); }
uint32_t LongWord(const std::string& Bytes, size_t At)
{
    return GetLongWord(reinterpret_cast<const uint8_t*>(Bytes.data()) + At, SmallEndian);
}

// The value field of the entry ID in the little-endian directory at Directory; none without one.
std::optional<uint32_t> EntryValue(const std::string& Tiff, uint32_t Directory, uint16_t ID)
{
    for (uint16_t I = 0; I < Word(Tiff, Directory); ++I)
        if (const size_t Entry = Directory + 2 + 12 * I; Word(Tiff, Entry) == ID) return LongWord(Tiff, Entry + 8);
    return std::nullopt;
}

// Loads a TIFF structure (an EXIF block without its "Exif" 00 00).
void Load(TExifData& Data, const std::string& Tiff)
{
    TMemoryStream S;
    SetBytes(S, Tiff);
    Data.LoadFromStream(S);
}

// The dc:title of a packet; "" without one.
std::string XMPTitle(TXMPPacket& Packet)
{
    TXMPSchema* Schema;
    TXMPProperty* Title;
    return Packet.FindSchema(xsDublinCore, Schema) && Schema->FindProperty("title", Title) ? Title->ReadValue() : "";
}

std::string Pattern(size_t Size, int Seed)
{
    std::string S(Size, '\0');
    for (size_t I = 0; I < Size; ++I) S[I] = static_cast<char>(Seed + I * 7 % 251);
    return S;
}

// A camera's layout: IFD0 at 8 with a description of DescriptionSize bytes, the Exif IFD behind
// it, the maker note (a byte pattern) at NoteOffset, and the user comment right behind the note.
std::string MakerNoteTiff(uint32_t NoteOffset, uint32_t NoteSize, uint32_t DescriptionSize, uint32_t CommentSize,
                          std::optional<int32_t> Schema)
{
    Writer W(SmallEndian);
    const size_t IFD0 = W.Pos();
    W.Directory({{270, 2, DescriptionSize, 0}, {34665, 4, 1, 0}});
    W.At32(Writer::ValuePos(IFD0, 0), W.Put(std::string(DescriptionSize - 1, 'd') + '\0'));
    const size_t Exif = W.Pos();
    W.At32(Writer::ValuePos(IFD0, 1), static_cast<uint32_t>(Exif));
    std::vector<TestTiff::Entry> Entries = {{37500, 7, NoteSize, NoteOffset}, {37510, 7, CommentSize, 0}};
    if (Schema) Entries.push_back({59933, 9, 1, static_cast<uint32_t>(*Schema)});
    W.Directory(Entries);
    W.PadTo(NoteOffset);
    W.Raw(Pattern(NoteSize, 1));
    W.At32(Writer::ValuePos(Exif, 1), W.Put(std::string(CommentSize, 'c')));
    return W.Str();
}

// A little-endian directory without a header.
std::string IFD(const std::vector<TestTiff::Entry>& Entries)
{
    Writer W(SmallEndian, false);
    W.Directory(Entries);
    return W.Str();
}

// A camera's EXIF block: IFD0 with the make and the Exif pointer, the Exif IFD with the maker
// note, and at NoteAt the note's counted bytes, then Beyond, which its entries reach.
std::string ReachingNoteTiff(const std::string& Make, uint32_t NoteAt, const std::string& Counted, const std::string& Beyond)
{
    Writer W(SmallEndian);
    W.Directory({{271, 2, static_cast<uint32_t>(Make.size() + 1), 0}, {34665, 4, 1, 0}});
    W.At32(Writer::ValuePos(8, 0), W.Put(Make + '\0'));
    W.At32(Writer::ValuePos(8, 1), static_cast<uint32_t>(W.Pos()));
    W.Directory({{37500, 7, static_cast<uint32_t>(Counted.size()), NoteAt}});
    W.PadTo(NoteAt);
    W.Raw(Counted + Beyond);
    return W.Str();
}

struct TReachingNote {
    const char* Name;
    std::string Make;
    std::string Counted;
    std::string Beyond;
};

// Maker notes of several layouts at offset 100 whose entries reach bytes past their count: values,
// previews named by offset and length tags, sub-directories.
std::vector<TReachingNote> ReachingNotes()
{
    constexpr uint32_t At = 100;
    const std::string Preview = Bin({0xFF, 0xD8, 0xFF, 0xDB}) + std::string(10, 'p') + Bin({0xFF, 0xD9});
    return {
        // Offsets from the note's own TIFF header, 10 bytes in: the preview IFD and its JPEG.
        {"Nikon type 3", "NIKON CORPORATION",
         std::string("Nikon\0\x02\x10\0\0II*\0\x08\0\0\0"sv) + IFD({{0x0011, 4, 1, 26}}),
         IFD({{0x0201, 4, 1, 56}, {0x0202, 4, 1, 16}}) + Preview},
        // Offsets from the EXIF block's TIFF header.
        {"Olympus", "OLYMPUS OPTICAL CO.,LTD", std::string("OLYMP\0\x01\0"sv) + IFD({{0x1012, 3, 4, At + 26}}),
         Bin({18, 0, 17, 0, 17, 0, 16, 0})},
        {"Canon", "Canon", IFD({{0x0001, 3, 6, At + 18}}), Pattern(12, 9)},
        {"Pentax", "PENTAX Corporation", std::string("AOC\0II"sv) + IFD({{0x0003, 4, 1, 16}, {0x0004, 4, 1, At + 36}}), Preview},
        {"Casio", "CASIO COMPUTER CO.,LTD.", std::string("QVC\0\0\0"sv) + IFD({{0x0003, 4, 1, 16}, {0x0004, 4, 1, At + 36}}),
         Preview},
        {"Sigma", "SIGMA", std::string("SIGMA\0\0\0\x01\0"sv) + IFD({{0x001A, 4, 1, At + 40}, {0x001B, 4, 1, 16}}), Preview},
        // Offsets from the note: a sub-directory behind the counted bytes, and its value.
        {"Olympus type 2", "OLYMPUS IMAGING CORP.", std::string("OLYMPUS\0II\x03\0"sv) + IFD({{0x2010, 4, 1, 30}}),
         IFD({{0x0100, 7, 8, 48}}) + Pattern(8, 4)},
    };
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The layout of the EXIF block

TEST(ExifSaveLayout, IFD0AloneFollowsTheHeaderWithItsValues)
{
    TExifData Data;
    Data.SetCameraMake("Tessel");
    // A pointer left from an earlier load leads nowhere now.
    Data.Sections(esGeneral).SetLongWordValue(ttExifOffset, 0, 4711);
    const std::string Tiff = Saved(Data);
    EXPECT_EQ(Tiff.substr(0, 8), "II" + Bin({42, 0, 8, 0, 0, 0}));
    EXPECT_EQ(Word(Tiff, 8), 1);
    EXPECT_EQ(EntryValue(Tiff, 8, ttMake), 8u + 2 + 12 + 4);
    EXPECT_EQ(LongWord(Tiff, 8 + 2 + 12), 0u) << "no next directory";
    EXPECT_EQ(Tiff.substr(26), std::string("Tessel\0\0", 8)) << "with a pad byte to an even size";
    EXPECT_FALSE(Data.Sections(esGeneral).TagExists(ttExifOffset, TTiffDataTypes::All()));
}

TEST(ExifSaveLayout, PointersLeadToTheExifAndGPSDirectories)
{
    TExifData Data;
    Data.SetEndianness(BigEndian);
    Data.SetCameraMake("Tessel");
    Data.SetExposureTime({1, 250});
    Data.SetGPSAltitude({100, 1});
    Data.SetInteropTypeName("R98");
    TExifData Loaded;
    {
        TMemoryStream S;
        Data.SaveToStream(S);
        S.SetPosition(0);
        Loaded.LoadFromStream(S);
    }
    EXPECT_EQ(Loaded.Endianness(), BigEndian);
    EXPECT_EQ(Loaded.CameraMake(), "Tessel");
    EXPECT_EQ(Loaded.ExposureTime(), TTiffLongWordFraction(1, 250));
    EXPECT_EQ(Loaded.GPSAltitude(), TTiffLongWordFraction(100, 1));
    EXPECT_EQ(Loaded.InteropTypeName(), "R98");

    // IFD0 (Make and two pointers), Exif (exposure, interop pointer), Interop, GPS: one after the
    // other, the 7 bytes of the make padded to 8.
    const uint32_t ExifAt = 8 + 2 + 3 * 12 + 4 + 8, InteropAt = ExifAt + 2 + 2 * 12 + 4 + 8, GPSAt = InteropAt + 2 + 12 + 4;
    EXPECT_EQ(Loaded.Sections(esGeneral).GetLongWordValue(ttExifOffset, 0, 0), ExifAt);
    EXPECT_EQ(Loaded.Sections(esDetails).GetLongWordValue(ttInteropOffset, 0, 0), InteropAt);
    EXPECT_EQ(Loaded.Sections(esGeneral).GetLongWordValue(ttGPSOffset, 0, 0), GPSAt);

    // An empty GPS directory is not written, and its stale pointer goes.
    Data.SetGPSAltitude({});
    Saved(Data);
    EXPECT_FALSE(Data.Sections(esGeneral).TagExists(ttGPSOffset, TTiffDataTypes::All()));
    EXPECT_TRUE(Data.Sections(esGeneral).TagExists(ttExifOffset, {tdLongWord}));
}

// A pointer whose entry could not be read (an unknown type) is made anew for a directory added.
TEST(ExifSaveLayout, AnUnreadablePointerIsMadeAnew)
{
    Writer W(SmallEndian);
    W.Directory({{34665, 99, 1, 26}});
    TExifData Data;
    Load(Data, W.Str());
    Data.SetExposureTime({1, 60});
    TExifData Reloaded;
    Load(Reloaded, Saved(Data));
    EXPECT_EQ(Reloaded.ExposureTime(), TTiffLongWordFraction(1, 60));
}

// A tag whose entry could not be read (an unknown type, values far past the end) is saved with
// what is set into it afterwards.
TEST(ExifSaveLayout, AnUnreadableTagIsSavedOnceSet)
{
    for (const TestTiff::Entry& Description : {TestTiff::Entry{270, 99, 4, 0}, TestTiff::Entry{270, 1, 1 << 24, 26}}) {
        Writer W(SmallEndian);
        W.Directory({{256, 3, 1, TestTiff::ShortField(SmallEndian, 1)}, Description});
        TExifData Data;
        Load(Data, W.Str());
        TExifTag* Tag;
        ASSERT_TRUE(Data.Sections(esGeneral).Find(270, Tag));
        ASSERT_FALSE(Tag->WellFormed());
        Data.SetImageDescription("Neu");
        TExifData Reloaded;
        Load(Reloaded, Saved(Data));
        EXPECT_EQ(Reloaded.ImageDescription(), "Neu") << Description.Type;
    }
}

// Of two entries with one ID the first is read; the saved file holds it alone, also when it could
// not be read, so that the second does not take its place.
TEST(ExifSaveLayout, OfTwoTagsWithOneIDTheFirstIsSaved)
{
    struct Case {
        uint16_t FirstType;
        std::string Make;
    };
    for (const Case& C : {Case{2, "Aaa"}, Case{99, ""}}) {
        Writer W(SmallEndian);
        W.Directory({{256, 3, 1, TestTiff::ShortField(SmallEndian, 1)},
                     {ttMake, C.FirstType, 4, TestTiff::BytesField(SmallEndian, std::string("Aaa\0", 4))},
                     {ttMake, 2, 4, TestTiff::BytesField(SmallEndian, std::string("Bbb\0", 4))}});
        TExifData Data;
        Load(Data, W.Str());
        ASSERT_EQ(Data.CameraMake(), C.Make);
        Data.SetImageDescription("x");
        TExifData Reloaded;
        Load(Reloaded, Saved(Data));
        EXPECT_EQ(Reloaded.CameraMake(), C.Make) << C.FirstType;
        int Makes = 0;
        for (TExifTag& Tag : Reloaded.Sections(esGeneral)) Makes += Tag.ID() == ttMake ? 1 : 0;
        EXPECT_EQ(Makes, C.Make.empty() ? 0 : 1) << C.FirstType;
    }
}

// A maker note loaded at 700 (1200 bytes) with IFD0's block ending at 300: the Exif directory,
// whose block would end at 1500, moves behind the note. OffsetSchema says how far an earlier
// writer moved the note: going back by it is kept only when it leads towards the header and not
// into it.
TEST(ExifSaveLayout, AMakerNoteKeepsItsPlaceAndTheDirectoriesMoveBehindIt)
{
    struct Case {
        std::optional<int32_t> Schema;
        uint32_t NoteAt;
        uint32_t ExifAt;
        std::optional<int32_t> SchemaAfter;
    };
    const Case Cases[] = {
        {std::nullopt, 700, 1900, std::nullopt},
        {100, 600, 1800, 0},
        {-20, 700, 1900, -20},
        {800, 700, 1900, 800},
    };
    for (const auto& C : Cases) {
        const uint32_t ExifDirectory = 2 + 12 * (C.Schema ? 3 : 2) + 4;
        TExifData Data;
        Load(Data, MakerNoteTiff(700, 1200, 262, 1500 - 300 - ExifDirectory, C.Schema));
        const std::string Tiff = Saved(Data);
        const std::string Context = C.Schema ? std::to_string(*C.Schema) : "no OffsetSchema";
        EXPECT_EQ(LongWord(Tiff, 4), 8u) << Context;
        EXPECT_EQ(EntryValue(Tiff, 8, ttExifOffset), C.ExifAt) << Context;
        EXPECT_EQ(EntryValue(Tiff, C.ExifAt, ttMakerNote), C.NoteAt) << Context;
        EXPECT_EQ(Tiff.substr(C.NoteAt, 1200), Pattern(1200, 1)) << Context;
        EXPECT_EQ(Tiff.substr(300, C.NoteAt - 300), std::string(C.NoteAt - 300, '\0')) << Context << ": the gap is zeros";
        EXPECT_EQ(Tiff.size(), C.ExifAt + ExifDirectory + 1500 - 300 - ExifDirectory) << Context;
        if (C.SchemaAfter) {
            EXPECT_EQ(EntryValue(Tiff, C.ExifAt, ttOffsetSchema), static_cast<uint32_t>(*C.SchemaAfter)) << Context;
        }
    }
}

// A description too long for the space before the note moves IFD0 behind it too, and the header
// names where IFD0 is; the note's own offsets, counted from the TIFF header, still hold.
TEST(ExifSaveLayout, ALongDescriptionMovesIFD0BehindAMakerNoteRightAfterIt)
{
    // A Canon note (an IFD whose values count from the TIFF header) right behind IFD0's block.
    Writer W(SmallEndian);
    W.Directory({{271, 2, 6, 0}, {34665, 4, 1, 0}});
    W.At32(Writer::ValuePos(8, 0), W.Put(std::string("Canon\0", 6)));
    const uint32_t NoteAt = static_cast<uint32_t>(W.Pos());
    W.Directory({{6, 2, 13, NoteAt + 30}, {7, 2, 4, TestTiff::BytesField(SmallEndian, std::string("1.0\0", 4))}});
    W.Raw(std::string("Tessel Model\0", 13));
    const uint32_t NoteSize = static_cast<uint32_t>(W.Pos()) - NoteAt;
    const size_t Exif = W.Pos();
    W.At32(Writer::ValuePos(8, 1), static_cast<uint32_t>(Exif));
    W.Directory({{37500, 7, NoteSize, NoteAt}});

    TExifData Data;
    Load(Data, W.Str());
    ASSERT_EQ(Data.MakerNote().Tags().GetStringValue(6), "Tessel Model");
    const std::string Description(3000, 'x');
    Data.SetImageDescription(Description);
    const std::string Tiff = Saved(Data);
    EXPECT_EQ(Tiff.substr(NoteAt, NoteSize), W.Str().substr(NoteAt, NoteSize));
    EXPECT_GE(LongWord(Tiff, 4), NoteAt + NoteSize) << "IFD0 lies behind the note";

    TExifData Reloaded;
    Load(Reloaded, Tiff);
    EXPECT_EQ(Reloaded.ImageDescription(), Description);
    EXPECT_EQ(Reloaded.CameraMake(), "Canon");
    EXPECT_EQ(Reloaded.MakerNote().Tags().GetStringValue(6), "Tessel Model");
    EXPECT_EQ(Reloaded.MakerNote().Tags().GetStringValue(7), "1.0");
}

// The note keeps the larger of its old and new extent, so that nothing lands on it.
TEST(ExifSaveLayout, ANoteThatGrewOrShrankKeepsItsPlaceAndItsRoom)
{
    for (const uint32_t NewSize : {1300u, 1000u}) {
        TExifData Data;
        Load(Data, MakerNoteTiff(700, 1200, 262, 1170, std::nullopt));
        TExifTag* Note;
        ASSERT_TRUE(Data.Sections(esDetails).Find(ttMakerNote, Note));
        const std::string Bytes = Pattern(NewSize, 3);
        Note->UpdateData(tdUndefined, static_cast<int32_t>(NewSize), Bytes.data());
        const std::string Tiff = Saved(Data);
        const uint32_t ExifAt = *EntryValue(Tiff, 8, ttExifOffset);
        EXPECT_EQ(EntryValue(Tiff, ExifAt, ttMakerNote), 700u) << NewSize;
        EXPECT_EQ(ExifAt, 700 + std::max(NewSize, 1200u)) << NewSize;
        TExifData Reloaded;
        Load(Reloaded, Tiff);
        ASSERT_TRUE(Reloaded.Sections(esDetails).Find(ttMakerNote, Note));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(Note->Data()), static_cast<size_t>(Note->DataSize())), Bytes);
    }
}

// Bytes a camera keeps behind its note without counting them (an empty directory its offsets
// point at) stay free: what followed the note keeps its distance.
TEST(ExifSaveLayout, TheRoomBehindANoteUpToWhatFollowedStaysFree)
{
    // Laid out as the library lays it out, so that the output is the input.
    Writer W(SmallEndian);
    W.Directory({{34665, 4, 1, 38}, {34853, 4, 1, 98}});
    W.Directory({{37500, 7, 16, 76}, {37510, 7, 8, 68}});
    W.Raw("comment!");
    W.Raw(Pattern(16, 5));
    W.Raw(std::string(6, '\0'));  // the note's uncounted empty directory
    W.Directory({{0, 1, 4, TestTiff::BytesField(SmallEndian, std::string("\2\3\0\0", 4))}});
    TExifData Data;
    Load(Data, W.Str());
    EXPECT_EQ(Saved(Data), W.Str());
}

// Cameras count only part of what their note takes; the rest, which its entries reach, keeps its
// place with it, also when the directories move behind it.
TEST(ExifSaveLayout, WhatANoteReachesPastItsCountStaysWithIt)
{
    for (const auto& C : ReachingNotes()) {
        const std::string Old = ReachingNoteTiff(C.Make, 100, C.Counted, C.Beyond);
        const size_t Taken = C.Counted.size() + C.Beyond.size();
        for (const size_t DescriptionSize : {0, 300}) {
            TExifData Data;
            Load(Data, Old);
            if (DescriptionSize > 0) Data.SetImageDescription(std::string(DescriptionSize, 'd'));
            const std::string Tiff = Saved(Data);
            const std::string Context = std::string(C.Name) + ", description of " + std::to_string(DescriptionSize);
            EXPECT_EQ(Tiff.substr(100, Taken), Old.substr(100, Taken)) << Context;
            TExifData Reloaded;
            Load(Reloaded, Tiff);
            EXPECT_EQ(Reloaded.ImageDescription(), std::string(DescriptionSize, 'd')) << Context;
            EXPECT_EQ(Reloaded.MakerNote().Tags().Count(), Data.MakerNote().Tags().Count()) << Context;
        }
    }
}

// A note's offsets that lead nowhere (past the block, before the header, into a loop of
// directories) reserve nothing beyond the note.
TEST(ExifSaveLayout, ANoteWhoseOffsetsLeadNowhereKeepsOnlyItself)
{
    const std::string Nikon = "Nikon\0\x02\x10\0\0II*\0\x08\0\0\0"s;
    const TReachingNote Cases[] = {
        {"value before the header", "Canon", IFD({{0x0001, 3, 6, 2}}), ""},
        {"value past the block", "Canon", IFD({{0x0001, 3, 6, 0xFFFFFFF0}}), ""},
        {"huge count", "Canon", IFD({{0x0001, 4, 0x40000000, 120}}), ""},
        {"sub-directory pointing at itself", "NIKON CORPORATION", Nikon + IFD({{0x0011, 4, 1, 8}}), ""},
    };
    for (const auto& C : Cases) {
        const std::string Old = ReachingNoteTiff(C.Make, 100, C.Counted, "");
        TExifData Data;
        Load(Data, Old);
        Data.SetImageDescription(std::string(300, 'd'));
        const std::string Tiff = Saved(Data);
        EXPECT_EQ(Tiff.substr(100, C.Counted.size()), C.Counted) << C.Name;
        EXPECT_EQ(LongWord(Tiff, 4), 100 + ((C.Counted.size() + 1) & ~size_t{1})) << C.Name << ": IFD0 right behind the note";
    }
}

// Kodak's private IFD (tag 33424 in IFD0, offsets from the TIFF header) keeps its place with its
// values; as a plain LONG its pointer would lead into whatever is written there now.
TEST(ExifSaveLayout, KodaksIFDStaysWhereItsPointerSays)
{
    Writer W(SmallEndian);
    W.Directory({{271, 2, 6, 0}, {33424, 4, 1, 0}});
    W.At32(Writer::ValuePos(8, 0), W.Put(std::string("Kodak\0", 6)));
    W.PadTo(60);
    W.At32(Writer::ValuePos(8, 1), 60);
    W.Directory({{0x0001, 2, 12, 90}, {0x0002, 3, 1, 7}});
    const std::string Old = W.Str() + "ProBack 645\0"s;
    TExifData Data;
    Load(Data, Old);
    Data.SetImageDescription(std::string(300, 'd'));
    const std::string Tiff = Saved(Data);
    EXPECT_EQ(EntryValue(Tiff, LongWord(Tiff, 4), 33424), 60u);
    EXPECT_EQ(Tiff.substr(60, Old.size() - 60), Old.substr(60));
    TExifData Reloaded;
    Load(Reloaded, Tiff);
    EXPECT_EQ(Reloaded.ImageDescription(), std::string(300, 'd'));
}

// TIFF wants directories and values at even offsets: a value of odd size gets a pad byte, also
// behind a maker note at an odd offset, and everything reads back the same.
TEST(ExifSaveLayout, DirectoriesAndValuesStartAtEvenOffsets)
{
    const std::string Old = ReachingNoteTiff("Canon", 101, IFD({{0x0001, 3, 3, 119}}), "abcdef");
    for (const bool WithNote : {false, true}) {
        TExifData Data;
        Load(Data, Old);
        if (!WithNote) Data.RemoveMakerNote();
        Data.SetImageDescription("odd!");
        Data.SetCameraModel("Tessel 1");
        Data.SetCameraOwnerName("Owner");
        Data.Sections(esGPS).SetStringValue(0x0012, "WGS-84");
        Data.SetGPSAltitude({12, 1});
        Data.CreateThumbnail(TBitmap(17, 9, clWhite));
        const std::string Tiff = Saved(Data);
        std::vector<uint32_t> Directories = {LongWord(Tiff, 4)};
        for (size_t I = 0; I < Directories.size(); ++I) {
            const uint32_t Directory = Directories[I];
            EXPECT_EQ(Directory % 2, 0u) << WithNote << ": directory at " << Directory;
            for (uint16_t E = 0; E < Word(Tiff, Directory); ++E) {
                const size_t Entry = Directory + 2 + 12 * E;
                const uint16_t ID = Word(Tiff, Entry);
                const int64_t Size = int64_t{TiffElementSize(static_cast<TTiffDataType>(Word(Tiff, Entry + 2)))} * LongWord(Tiff, Entry + 4);
                if (ID == ttExifOffset || ID == ttGPSOffset) Directories.push_back(LongWord(Tiff, Entry + 8));
                if (ID != ttMakerNote && (Size > 4 || ID == ttJPEGInterchangeFormat)) {
                    EXPECT_EQ(LongWord(Tiff, Entry + 8) % 2, 0u) << WithNote << ": value of tag " << ID;
                }
            }
            if (I == 0 && LongWord(Tiff, Directory + 2 + 12 * Word(Tiff, Directory)) != 0)
                Directories.push_back(LongWord(Tiff, Directory + 2 + 12 * Word(Tiff, Directory)));
        }
        EXPECT_EQ(Directories.size(), 4u) << WithNote;
        TExifData Reloaded;
        Load(Reloaded, Tiff);
        EXPECT_EQ(Reloaded.ImageDescription(), "odd!");
        EXPECT_EQ(Reloaded.CameraModel(), "Tessel 1");
        EXPECT_EQ(Reloaded.CameraOwnerName(), "Owner");
        EXPECT_EQ(Reloaded.GPSAltitude(), TTiffLongWordFraction(12, 1));
        EXPECT_TRUE(Reloaded.HasThumbnail());
        if (WithNote) {
            EXPECT_EQ(Tiff.substr(101, 24), Old.substr(101, 24));
        }
    }
}

TEST(ExifSaveLayout, DataWithoutMakerNoteIsPackedAndReadsTheSame)
{
    TExifData Data;
    Load(Data, MakerNoteTiff(700, 1200, 262, 1170, std::nullopt));
    Data.RemoveMakerNote();
    const std::string Tiff = Saved(Data);
    EXPECT_EQ(Tiff.size(), 300u + 2 + 12 + 4 + 1170);
    TExifData Reloaded;
    Load(Reloaded, Tiff);
    EXPECT_EQ(Reloaded.ImageDescription(), std::string(261, 'd'));
    TExifTag* Comment;
    ASSERT_TRUE(Reloaded.Sections(esDetails).Find(0x9286, Comment));
    EXPECT_EQ(Comment->DataSize(), 1170);
}

TEST(ExifSaveLayout, PaddingTagsGoUnlessKept)
{
    for (const bool Remove : {true, false}) {
        TExifData Data;
        Data.SetRemovePaddingTagsOnSave(Remove);
        Data.SetCameraMake("Tessel");
        Data.Sections(esGeneral).AddOrUpdate(ttPadding, tdUndefined, 0).SetAsPadding(20);
        Saved(Data);
        EXPECT_EQ(Data.Sections(esGeneral).TagExists(ttPadding, {tdUndefined}), !Remove);
    }
}

// ---------------------------------------------------------------------------------------------
// Thumbnails

TEST(ExifSaveThumbnail, SizesKeepTheirProportions)
{
    struct Case {
        int Width, Height, MaxWidth, MaxHeight;
        TSize Expected;
    };
    const Case Cases[] = {
        {200, 100, 160, 120, {160, 80}}, {100, 200, 160, 120, {60, 120}}, {4000, 3000, 160, 120, {160, 120}},
        {120, 120, 160, 120, {120, 120}}, {1000, 100, 160, 120, {160, 16}}, {0, 50, 160, 120, {0, 0}},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(ProportionallyResizeExtents(C.Width, C.Height, C.MaxWidth, C.MaxHeight), C.Expected) << C.Width << "x" << C.Height;
}

TEST(ExifSaveThumbnail, MadeFromAPictureFitsTheStandardSize)
{
    for (const auto& [Width, Height, ThumbWidth, ThumbHeight] : {std::tuple{200, 100, 160, 80}, {100, 200, 60, 120}}) {
        TJPEGImage Picture;
        TMemoryStream S;
        SetBytes(S, JPEGPicture(Width, Height));
        Picture.LoadFromStream(S);
        TExifData Data;
        Data.CreateThumbnail(Picture);
        ASSERT_TRUE(Data.HasThumbnail());
        EXPECT_EQ(Data.Thumbnail().Width(), ThumbWidth);
        EXPECT_EQ(Data.Thumbnail().Height(), ThumbHeight);
    }
    TExifData Data;
    Data.CreateThumbnail(TJPEGImage());
    EXPECT_FALSE(Data.HasThumbnail());
}

namespace {

// A picture of noise, which JPEG cannot compress much.
void AssignNoise(TJPEGImage& Picture, int Width, int Height)
{
    TBitmap Bitmap(Width, Height);
    std::mt19937 Random(42);
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width * 3; ++X) Bitmap.ScanLine(Y)[X] = static_cast<uint8_t>(Random());
    Picture.SetCompressionQuality(100);
    Picture.Assign(Bitmap);
}

}  // namespace

// IFD1 points at the JPEG bytes at the end of its block (and its pad byte after an odd size) and
// gives their length; a thumbnail
// beyond 61440 bytes is made anew at 160 x 120 at most, at quality 90.
TEST(ExifSaveThumbnail, IFD1PointsAtTheThumbnailWhichIsReducedWhenTooLarge)
{
    TJPEGImage Small;
    TMemoryStream S;
    SetBytes(S, JPEGPicture(80, 60));
    Small.LoadFromStream(S);
    struct Case {
        const char* Name;
        TJPEGImage Thumbnail;
        int Width, Height;
    };
    Case Cases[] = {{"a small one as it is", {}, 80, 60}, {"a large one reduced", {}, 160, 120}};
    Cases[0].Thumbnail.Assign(Small);
    AssignNoise(Cases[1].Thumbnail, 640, 480);
    for (auto& C : Cases) {
        TExifData Data;
        Data.SetCameraMake("Tessel");
        Data.SetThumbnail(&C.Thumbnail);
        const std::string Tiff = Saved(Data);
        const uint32_t IFD1 = LongWord(Tiff, 8 + 2 + 12);
        ASSERT_GT(IFD1, 0u) << C.Name;
        EXPECT_EQ(EntryValue(Tiff, IFD1, ttCompression).value_or(0) & 0xFFFF, 6u) << C.Name;
        const uint32_t At = *EntryValue(Tiff, IFD1, ttJPEGInterchangeFormat), Length = *EntryValue(Tiff, IFD1, ttJPEGInterchangeFormatLength);
        EXPECT_LE(Length, MaxExifThumbnailSize) << C.Name;
        EXPECT_EQ(At + Length + Length % 2, Tiff.size()) << C.Name;
        TExifData Reloaded;
        Load(Reloaded, Tiff);
        ASSERT_TRUE(Reloaded.HasThumbnail()) << C.Name;
        EXPECT_EQ(Reloaded.Thumbnail().Width(), C.Width) << C.Name;
        EXPECT_EQ(Reloaded.Thumbnail().Height(), C.Height) << C.Name;
        EXPECT_EQ(Data.Thumbnail().Width(), C.Width) << C.Name << ": the container holds what was saved";
    }
}

namespace {

// IFD1 of a TIFF structure as text: its entries but those that say where its image data lie (their
// type and value change as the data move), then that data. "(none)" without IFD1.
std::string IFD1Text(const std::string& Tiff)
{
    TMemoryStream S;
    SetBytes(S, Tiff);
    const ITiffParserPtr Parser = ParseTiff(S);
    auto Chain = Parser->GetEnumerator();
    if (!Chain.MoveNext() || !Chain.MoveNext()) return "(none)";
    const IFoundTiffDirectoryPtr IFD1 = Chain.GetCurrent();
    std::string Text;
    std::vector<uint32_t> Starts, Lengths;
    for (const TTiffTagInfo& Info : IFD1->GetTagInfo()) {
        if (Info.ID == ttStripOffsets || Info.ID == ttJPEGInterchangeFormat) {
            Starts = LoadOffsetArray(*Parser, Info);
            continue;
        }
        if (Info.ID == ttStripByteCounts || Info.ID == ttJPEGInterchangeFormatLength) Lengths = LoadOffsetArray(*Parser, Info);
        std::string Data(static_cast<size_t>(Info.DataSize()), '\0');
        Parser->LoadTagData(Info, Data.data());
        Text += std::to_string(Info.ID) + ' ' + std::to_string(static_cast<int>(Info.DataType)) + ' ' +
                std::to_string(Info.ElementCount) + ' ' + Data + '\n';
    }
    for (size_t I = 0; I < Starts.size() && I < Lengths.size(); ++I) Text += "data " + Tiff.substr(Starts[I], Lengths[I]) + '\n';
    return Text;
}

// IFD0 with a make at 8, the IFD1 Build writes right behind it at 26.
std::string WithIFD1(TEndianness Order, const std::function<void(Writer&)>& Build)
{
    Writer W(Order);
    W.Directory({{ttMake, 2, 4, TestTiff::BytesField(Order, std::string("Cam\0", 4))}}, 26);
    Build(W);
    return W.Str();
}

// An uncompressed thumbnail of 4 x 2 pixels in two strips, the offsets as SHORTs, with a byte
// between the strips.
std::string StripThumbnailTiff(TEndianness Order)
{
    using TestTiff::ShortField;
    return WithIFD1(Order, [Order](Writer& W) {
        const size_t Dir = W.Pos();
        W.Directory({{256, 3, 1, ShortField(Order, 4)}, {257, 3, 1, ShortField(Order, 2)}, {259, 3, 1, ShortField(Order, 1)},
                     {262, 3, 1, ShortField(Order, 2)}, {273, 3, 2, 0}, {277, 3, 1, ShortField(Order, 3)},
                     {278, 3, 1, ShortField(Order, 1)}, {279, 4, 2, 0}});
        W.At32(Writer::ValuePos(Dir, 7), static_cast<uint32_t>(W.Pos()));
        W.U32(12);
        W.U32(12);
        const auto First = static_cast<uint16_t>(W.Put(Pattern(12, 1)));
        W.Raw({0});
        const auto Second = static_cast<uint16_t>(W.Put(Pattern(12, 50)));
        W.At16(Writer::ValuePos(Dir, 4), First);
        W.At16(Writer::ValuePos(Dir, 4) + 2, Second);
    });
}

// IFD1 with a JPEG thumbnail of Bytes.
std::string JPEGThumbnailTiff(TEndianness Order, const std::string& Bytes)
{
    return WithIFD1(Order, [&](Writer& W) {
        const size_t Dir = W.Pos();
        W.Directory({{259, 3, 1, TestTiff::ShortField(Order, 6)}, {513, 4, 1, 0}, {514, 4, 1, static_cast<uint32_t>(Bytes.size())}});
        W.At32(Writer::ValuePos(Dir, 1), W.Put(Bytes));
    });
}

}  // namespace

// IFD1 is written back with its own tags and the image data it points at, whatever that data is,
// as long as the thumbnail was not changed.
TEST(ExifSaveThumbnail, AnUnchangedIFD1KeepsItsTagsAndImageData)
{
    const std::string Picture = JPEGPicture(8, 8);
    struct Case {
        const char* Name;
        std::string Tiff;
        bool Decodes;
    };
    const Case Cases[] = {
        {"an uncompressed thumbnail in strips", StripThumbnailTiff(SmallEndian), false},
        {"strips in a big-endian block", StripThumbnailTiff(BigEndian), false},
        {"a placeholder the codec cannot read", JPEGThumbnailTiff(SmallEndian, Bin({0xFF, 0xD8, 0xFF}) + Pattern(37, 3)), false},
        {"a JPEG thumbnail with bytes behind its end", JPEGThumbnailTiff(SmallEndian, Picture + std::string(6, '\0')), true},
        {"the camera's tags without image data", WithIFD1(BigEndian, [](Writer& W) {
             const size_t Dir = W.Pos();
             W.Directory({{ttMake, 2, 4, TestTiff::BytesField(BigEndian, std::string("Cam\0", 4))}, {ttModel, 2, 8, 0},
                          {ttDateTime, 2, 20, 0}});
             W.At32(Writer::ValuePos(Dir, 1), W.Put(std::string("Model 1\0", 8)));
             W.At32(Writer::ValuePos(Dir, 2), W.Put(std::string("2004:01:02 03:04:05\0", 20)));
         }), false},
    };
    for (const auto& C : Cases) {
        const std::string Before = IFD1Text(C.Tiff);
        ASSERT_NE(Before, "(none)") << C.Name;
        TExifData Data;
        Load(Data, C.Tiff);
        EXPECT_EQ(Data.HasThumbnail(), C.Decodes) << C.Name;
        Data.SetImageDescription("edited");
        const std::string Tiff = Saved(Data);
        EXPECT_EQ(IFD1Text(Tiff), Before) << C.Name;
        TExifData Reloaded;
        Load(Reloaded, Tiff);
        EXPECT_EQ(Reloaded.ImageDescription(), "edited") << C.Name;
        EXPECT_EQ(IFD1Text(Saved(Reloaded)), Before) << C.Name << ": and again";
    }
}

// Lengths and offsets are the file's word: image data cut off by the end of the block, or lying
// behind it, is kept as far as it is there, and the lengths say so.
TEST(ExifSaveThumbnail, ImageDataCutOffIsKeptAsFarAsItIsThere)
{
    const struct {
        const char* Name;
        uint32_t OffsetShift, ClaimedLength;
        std::string Kept;
    } Cases[] = {
        {"a length past the end", 0, 1000000, "abcdef"},
        {"an offset past the end", 5000, 6, ""},
    };
    for (const auto& C : Cases) {
        Writer W(SmallEndian);
        W.Directory({{ttMake, 2, 4, TestTiff::BytesField(SmallEndian, std::string("Cam\0", 4))}}, 26);
        const size_t Dir = W.Pos();
        W.Directory({{513, 4, 1, 0}, {514, 4, 1, C.ClaimedLength}});
        W.At32(Writer::ValuePos(Dir, 0), W.Put("abcdef") + C.OffsetShift);
        TExifData Data;
        Load(Data, W.Str());
        const std::string Tiff = Saved(Data);
        EXPECT_LT(Tiff.size(), 100u) << C.Name;
        const uint32_t IFD1 = LongWord(Tiff, 8 + 2 + 12);
        ASSERT_GT(IFD1, 0u) << C.Name;
        EXPECT_EQ(EntryValue(Tiff, IFD1, ttJPEGInterchangeFormatLength), C.Kept.size()) << C.Name;
        EXPECT_EQ(Tiff.substr(*EntryValue(Tiff, IFD1, ttJPEGInterchangeFormat)), C.Kept) << C.Name;
    }
}

TEST(ExifSaveThumbnail, ANewThumbnailReplacesTheStripsAndARemovedOneTakesIFD1Along)
{
    TMemoryStream S;
    SetBytes(S, JPEGPicture(16, 8));
    TJPEGImage Picture;
    Picture.LoadFromStream(S);

    TExifData Replaced;
    Load(Replaced, StripThumbnailTiff(SmallEndian));
    Replaced.SetThumbnail(&Picture);
    const std::string Tiff = Saved(Replaced);
    const uint32_t IFD1 = LongWord(Tiff, 8 + 2 + 12);
    ASSERT_GT(IFD1, 0u);
    EXPECT_FALSE(EntryValue(Tiff, IFD1, ttStripOffsets));
    EXPECT_FALSE(EntryValue(Tiff, IFD1, ttStripByteCounts));
    EXPECT_EQ(EntryValue(Tiff, IFD1, ttCompression).value_or(0) & 0xFFFF, 6u);
    TExifData Reloaded;
    Load(Reloaded, Tiff);
    ASSERT_TRUE(Reloaded.HasThumbnail());
    EXPECT_EQ(Reloaded.Thumbnail().Width(), 16);

    TExifData Removed;
    Load(Removed, StripThumbnailTiff(SmallEndian));
    Removed.SetThumbnail(nullptr);
    EXPECT_TRUE(Removed.Modified());
    EXPECT_EQ(LongWord(Saved(Removed), 8 + 2 + 12), 0u) << "no IFD1";
}

// ---------------------------------------------------------------------------------------------
// JPEG files

namespace {

std::string ExifOf(TExifData& Data) { return ExifSegment(Saved(Data)); }

std::string SavedInto(TExifData& Data, const std::string& JPEG)
{
    TMemoryStream In, Out;
    SetBytes(In, JPEG);
    Data.DoSaveToJPEG(In, Out);
    return BytesOf(Out);
}

}  // namespace

TEST(ExifSaveJPEG, TheImageSizeTagsTakeTheFrameSize)
{
    TExifData Old;
    Old.SetExifImageWidth(2000);
    Old.SetExifImageHeight(1500);
    // A frame segment of 4000 x 3000 in front of the codec's own.
    const std::string Frame = JPEGSegment(0xC0, Bin({8, 3000 >> 8, 3000 & 0xFF, 4000 >> 8, 4000 & 0xFF, 1, 1, 0x11, 0}));
    const std::string JPEG = JPEGWith(ExifOf(Old) + Frame);
    TExifData Data;
    TMemoryStream S;
    SetBytes(S, JPEG);
    Data.LoadFromGraphic(S);
    TExifData Reloaded;
    SetBytes(S, SavedInto(Data, JPEG));
    Reloaded.LoadFromGraphic(S);
    EXPECT_EQ(Reloaded.ExifImageWidth(), TLongWordTagValue(4000));
    EXPECT_EQ(Reloaded.ExifImageHeight(), TLongWordTagValue(3000));

    // Without the tags nothing is added.
    TExifData Plain;
    Plain.SetCameraMake("Tessel");
    SetBytes(S, SavedInto(Plain, JPEG));
    Reloaded.LoadFromGraphic(S);
    EXPECT_TRUE(Reloaded.ExifImageWidth().MissingOrInvalid());
}

TEST(ExifSaveJPEG, DataWithoutTagsRemovesTheExifSegment)
{
    TExifData Old;
    Old.SetCameraMake("Tessel");
    const std::string JPEG = JPEGWith(ExifOf(Old));
    TExifData Empty;
    const std::string Out = SavedInto(Empty, JPEG);
    EXPECT_EQ(Out, JPEGWith(""));
}

// A shorter EXIF block keeps the old segment's size: what follows keeps its place.
TEST(ExifSaveJPEG, AShorterBlockIsPaddedToTheOldSegmentSize)
{
    TExifData Old;
    Old.SetImageDescription(std::string(500, 'x'));
    const std::string JPEG = JPEGWith(ExifOf(Old));
    TExifData Data;
    Data.SetImageDescription("short");
    const std::string Out = SavedInto(Data, JPEG);
    EXPECT_EQ(Out.size(), JPEG.size());
    EXPECT_EQ(Out.substr(Out.size() - 100), JPEG.substr(JPEG.size() - 100));
    TMemoryStream S;
    SetBytes(S, Out);
    TExifData Reloaded;
    Reloaded.LoadFromGraphic(S);
    EXPECT_EQ(Reloaded.ImageDescription(), "short");
}

// A block beyond one segment is refused before anything is written, and the file stays as it was.
TEST(ExifSaveJPEG, ABlockTooLargeForOneSegmentIsRefused)
{
    TTempDir Dir;
    const std::string JPEG = JPEGWith("");
    const fs::path File = Dir.Write("a.jpg", JPEG);
    TExifData Data;
    Data.SetImageDescription(std::string(70000, 'x'));
    EXPECT_THROW(Data.SaveToGraphic(File.string()), EInvalidJPEGSegmentSize);
    EXPECT_EQ(FileBytes(File), JPEG);
    EXPECT_EQ(FolderContent(Dir.Path()), std::vector<std::string>{"a.jpg"});
}

TEST(ExifSaveJPEG, SaveToGraphicWritesTheFileAndItsXMPPacket)
{
    TTempDir Dir;
    const fs::path File = Dir.Write("a.jpg", JPEGWith(""));
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.XMPPacket().UpdateProperty(xsDublinCore, "title", xpSimple, "Titel");
    Data.SetCameraModel("Tessel");
    Data.SaveToGraphic(File.string());
    TExifData Reloaded;
    Reloaded.LoadFromGraphic(File.string());
    EXPECT_EQ(Reloaded.CameraModel(), "Tessel");
    EXPECT_EQ(XMPTitle(Reloaded.XMPPacket()), "Titel");
    EXPECT_THROW(Data.SaveToGraphic(Dir.Write("b.png", "\x89PNG").string()), EUnsupportedGraphicFormat);
}

// The maker note's preview lies behind its segment (in the file, counted from the TIFF header):
// a block that fits the old segment keeps the segment's size and place, and so the preview's. A
// larger one moves the preview, and the note's offset to it is mended by as much; one that begins
// in the segment or is not all in the file cannot follow and is refused before anything is
// written. A plain value behind the segment is not read there by anyone and refuses nothing.
TEST(ExifSaveJPEG, ANotesPreviewBehindItsSegmentKeepsTheSegmentInPlace)
{
    enum class TOutcome { Kept, Mended, Refused };
    struct Case {
        const char* Name;
        std::vector<TestTiff::Entry> Entries;  // the first one's value is patched to lead behind
        int Lead;                              // from the end of the block to where that leads
        size_t DescriptionSize;
        TOutcome Outcome;
    };
    const Case Cases[] = {
        {"preview, block fits", {{0x0088, 4, 1, 0}, {0x0089, 4, 1, 16}}, 40, 3, TOutcome::Kept},
        {"preview, block grows", {{0x0088, 4, 1, 0}, {0x0089, 4, 1, 16}}, 40, 200, TOutcome::Mended},
        {"preview begins in the segment, block grows", {{0x0088, 4, 1, 0}, {0x0089, 4, 1, 16}}, -8, 200, TOutcome::Refused},
        {"preview past the file's end, block grows", {{0x0088, 4, 1, 0}, {0x0089, 4, 1, 16}}, 100000, 200, TOutcome::Refused},
        {"plain value, block grows", {{0x1012, 3, 4, 0}}, 40, 200, TOutcome::Kept},
    };
    constexpr size_t NoteAt = 100, ValueAt = NoteAt + 8 + 2 + 8;
    const auto LongAt = [](const std::string& Bytes, size_t At) {
        return GetLongWord(reinterpret_cast<const uint8_t*>(Bytes.data() + At), SmallEndian);
    };
    for (const auto& C : Cases) {
        // The block ends in 64 spare bytes; the note's offset leads Lead bytes behind it.
        const std::string Counted = std::string("OLYMP\0\x01\0"sv) + IFD(C.Entries);
        Writer Patch(SmallEndian, false);
        Patch.Raw(ReachingNoteTiff("OLYMPUS OPTICAL CO.,LTD", NoteAt, Counted, std::string(64, '\0')));
        Patch.At32(ValueAt, static_cast<uint32_t>(static_cast<int64_t>(Patch.Pos()) + C.Lead));
        const std::string Tiff = Patch.Str();
        const std::string JPEG = JPEGWith(ExifSegment(Tiff));
        const size_t SegmentEnd = JPEG.find(Tiff) + Tiff.size();
        TMemoryStream In;
        SetBytes(In, JPEG);
        TExifData Data;
        Data.LoadFromGraphic(In);
        Data.SetImageDescription(std::string(C.DescriptionSize, 'd'));
        if (C.Outcome == TOutcome::Refused) {
            EXPECT_THROW(SavedInto(Data, JPEG), EMakerNoteDataBehindSegment) << C.Name;
            continue;
        }
        const std::string Out = SavedInto(Data, JPEG);
        const std::string Note = Tiff.substr(NoteAt, Counted.size());
        if (C.Outcome == TOutcome::Mended) {
            // The note keeps its place in the block; only the preview's offset differs, and the
            // preview's bytes are found there.
            const size_t OldTiff = JPEG.find(Tiff), NewTiff = Out.find(std::string("Exif\0\0", 6)) + 6;
            const uint32_t Old = LongAt(Tiff, ValueAt), New = LongAt(Out, NewTiff + ValueAt);
            EXPECT_GT(New, Old) << C.Name;
            std::string Mended = Note;
            Mended.replace(ValueAt - NoteAt, 4, Out.substr(NewTiff + ValueAt, 4));
            EXPECT_EQ(Out.substr(NewTiff + NoteAt, Note.size()), Mended) << C.Name;
            EXPECT_EQ(Out.substr(NewTiff + New, 16), JPEG.substr(OldTiff + Old, 16)) << C.Name;
            EXPECT_TRUE(Out.ends_with(JPEG.substr(SegmentEnd))) << C.Name;
            continue;
        }
        EXPECT_NE(Out.find(Note), std::string::npos) << C.Name;
        if (C.DescriptionSize > 64) continue;
        EXPECT_EQ(Out.find(std::string("Exif\0\0", 6)), JPEG.find(std::string("Exif\0\0", 6))) << C.Name;
        EXPECT_EQ(Out.substr(SegmentEnd), JPEG.substr(SegmentEnd)) << C.Name;
    }
}

// ---------------------------------------------------------------------------------------------
// Photoshop and TIFF files

TEST(ExifSavePSD, TheBlocksGoInFrontAndTheRestStays)
{
    const auto Other = CreateAdobeBlock(0x03ED, nullptr);
    TExifData Old;
    Old.SetCameraMake("Old");
    const std::string Layers = Bin({0, 0, 0, 4, 1, 2, 3, 4}) + "image data";
    const std::string PSD = PSDFile({CreateAdobeBlock(0x0422, &Old), Other}, Layers);

    TExifData Data;
    TMemoryStream In, Out;
    SetBytes(In, PSD);
    Data.LoadFromGraphic(In);
    Data.SetCameraMake("New");
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.XMPPacket().UpdateProperty(xsDublinCore, "title", xpSimple, "Titel");
    Data.EmbeddedIPTC().SetCity("Bonn");
    In.SetPosition(0);
    Data.DoSaveToPSD(In, Out);

    const std::string Result = BytesOf(Out);
    EXPECT_EQ(Result.substr(Result.size() - Layers.size()), Layers);
    Out.SetPosition(0);
    TPSDInfo Info;
    std::vector<uint16_t> Types;
    for (const auto& Block : Enumerate(ParsePSDHeader(Out, Info))) Types.push_back(Block->GetTypeID());
    EXPECT_EQ(Types, (std::vector<uint16_t>{0x0422, 0x0404, 0x0424, 0x03ED}));
    Out.SetPosition(0);
    TExifData Reloaded;
    Reloaded.LoadFromGraphic(Out);
    EXPECT_EQ(Reloaded.CameraMake(), "New");
    EXPECT_EQ(XMPTitle(Reloaded.XMPPacket()), "Titel");
}

// A block whose size runs past the end of the resources ends the walk; it and what follows it
// are written back as they were, and the section's length counts them.
TEST(ExifSavePSD, AResourceThatCannotBeReadIsKeptWithWhatFollowsIt)
{
    const auto First = CreateAdobeBlock(0x03ED, nullptr);
    const auto XMP = std::make_shared<TAdobeBlock>("8BIM", 0x0424, "");
    XMP->Data().WriteBuffer("<x:xmpmeta>damaged", 18);
    const auto Last = CreateAdobeBlock(0x0408, nullptr);
    const std::string Layers = Bin({0, 0, 0, 4, 1, 2, 3, 4}) + "image data";
    std::string PSD = PSDFile({First, XMP, Last}, Layers);
    // The XMP block's size field claims 64 KB more than there is.
    const size_t SizeField = PSD.find("8BIM\x04\x24") + 8;
    PSD[SizeField + 1] = '\x01';
    const size_t ResourcesStart = 34;
    const std::string Damaged = PSD.substr(SizeField - 8, PSD.size() - Layers.size() - (SizeField - 8));

    TExifData Data;
    TMemoryStream In, Out;
    SetBytes(In, PSD);
    Data.LoadFromGraphic(In);
    Data.SetCameraMake("New");
    In.SetPosition(0);
    Data.DoSaveToPSD(In, Out);

    const std::string Result = BytesOf(Out);
    ASSERT_GT(Result.size(), Layers.size() + Damaged.size());
    EXPECT_EQ(Result.substr(Result.size() - Layers.size()), Layers);
    EXPECT_EQ(Result.substr(Result.size() - Layers.size() - Damaged.size(), Damaged.size()), Damaged);
    EXPECT_EQ(GetLongWord(reinterpret_cast<const uint8_t*>(Result.data()) + ResourcesStart - 4, BigEndian),
              Result.size() - Layers.size() - ResourcesStart);
    Out.SetPosition(0);
    TExifData Reloaded;
    Reloaded.LoadFromGraphic(Out);
    EXPECT_EQ(Reloaded.CameraMake(), "New");
}

namespace {

// A TIFF picture of 4 x 2 grey pixels in one strip with some metadata in IFD0, an old Exif IFD and
// a second page.
Writer PictureTiff()
{
    Writer W(SmallEndian);
    const auto Short = [](uint16_t V) { return TestTiff::ShortField(SmallEndian, V); };
    const size_t IFD0 = W.Pos();
    const size_t Next = W.Directory({{256, 3, 1, Short(4)}, {257, 3, 1, Short(2)}, {258, 3, 1, Short(8)},
                                     {262, 3, 1, Short(1)}, {271, 2, 4, TestTiff::BytesField(SmallEndian, std::string("Old\0", 4))},
                                     {273, 4, 1, 0}, {278, 3, 1, Short(2)}, {279, 4, 1, 8}, {305, 2, 7, 0}, {34665, 4, 1, 0}});
    W.At32(Writer::ValuePos(IFD0, 8), W.Put(std::string("Editor\0", 7)));
    const size_t Exif = W.Pos();
    W.At32(Writer::ValuePos(IFD0, 9), static_cast<uint32_t>(Exif));
    W.Directory({{41728, 7, 1, 3}});
    W.At32(Writer::ValuePos(IFD0, 5), W.Put("stripdat"));
    const size_t Page = W.Pos();
    W.At32(Next, static_cast<uint32_t>(Page));
    W.Directory({{256, 3, 1, Short(1)}, {257, 3, 1, Short(1)}, {273, 4, 1, 0}, {279, 4, 1, 1}});
    W.At32(Writer::ValuePos(Page, 2), W.Put("p"));
    return W;
}

}  // namespace

// The first directory takes this data's metadata in place of its own, with the Exif, interop and
// GPS directories and the XMP packet; the picture and the second page stay.
TEST(ExifSaveTIFF, TheMetadataOfTheFirstDirectoryIsReplaced)
{
    const Writer Tiff = PictureTiff();
    TMemoryStream In, Out;
    Tiff.CopyTo(In);
    TExifData Data;
    Data.LoadFromGraphic(In);
    ASSERT_EQ(Data.CameraMake(), "Old");
    Data.SetCameraMake("");
    Data.SetImageDescription("Beschreibung");
    Data.SetDateTimeOriginal(EncodeDateTime(2024, 5, 6, 7, 8, 9, 0));
    Data.SetGPSAltitude({12, 1});
    Data.SetInteropTypeName("R98");
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.XMPPacket().UpdateProperty(xsDublinCore, "title", xpSimple, "Titel");
    In.SetPosition(0);
    Data.DoSaveToTIFF(In, Out);

    Out.SetPosition(0);
    TExifData Reloaded;
    Reloaded.LoadFromGraphic(Out);
    EXPECT_EQ(Reloaded.CameraMake(), "");
    EXPECT_EQ(Reloaded.ImageDescription(), "Beschreibung");
    EXPECT_EQ(Reloaded.Software(), "Editor");
    EXPECT_EQ(Reloaded.DateTimeOriginal(), TDateTimeTagValue(EncodeDateTime(2024, 5, 6, 7, 8, 9, 0)));
    EXPECT_EQ(Reloaded.FileSource(), fsDigitalCamera);
    EXPECT_EQ(Reloaded.GPSAltitude(), TTiffLongWordFraction(12, 1));
    EXPECT_EQ(Reloaded.InteropTypeName(), "R98");
    EXPECT_EQ(XMPTitle(Reloaded.XMPPacket()), "Titel");

    // The picture's tags and its strip, and the second page with its strip.
    Out.SetPosition(0);
    const auto Parser = ParseTiff(Out);
    auto Chain = Parser->GetEnumerator();
    std::vector<std::string> Strips;
    int Pages = 0;
    while (Chain.MoveNext()) {
        ++Pages;
        const auto Directory = Chain.GetCurrent();
        EXPECT_TRUE(Directory->TagExists(256, {tdWord})) << Pages;
        for (const auto& Info : Directory->GetTagInfo()) {
            if (Info.ID == 273) {
                const uint32_t Offset = LongWord(BytesOf(Out), Info.HeaderOffset + 8);
                Strips.push_back(BytesOf(Out).substr(Offset, Pages == 1 ? 8 : 1));
            }
            // The type readers check for a packet.
            if (Info.ID == 700) {
                EXPECT_EQ(Info.DataType, tdByte);
            }
        }
    }
    EXPECT_EQ(Pages, 2);
    EXPECT_EQ(Strips, (std::vector<std::string>{"stripdat", "p"}));
}

// A packet the file holds in a form not read as XMP is kept when the packet is empty.
TEST(ExifSaveTIFF, AnEmptyPacketLeavesTheFilesXMPTag)
{
    Writer W(SmallEndian);
    W.Directory({{256, 3, 1, TestTiff::ShortField(SmallEndian, 1)}, {257, 3, 1, TestTiff::ShortField(SmallEndian, 1)},
                 {273, 4, 1, 0}, {279, 4, 1, 1}, {700, 7, 9, 0}});
    W.At32(Writer::ValuePos(8, 2), W.Put("p"));
    W.At32(Writer::ValuePos(8, 4), W.Put("not XMP!!"));
    TMemoryStream In, Out;
    W.CopyTo(In);
    TExifData Data;
    Data.LoadFromGraphic(In);
    ASSERT_TRUE(Data.XMPPacket().GetEmpty());
    Data.SetImageDescription("x");
    In.SetPosition(0);
    Data.DoSaveToTIFF(In, Out);
    const std::string Result = BytesOf(Out);
    EXPECT_NE(Result.find("not XMP!!"), std::string::npos);
}

// Readers check the types of the metadata blocks in a TIFF file: the XMP packet is written as
// BYTEs, the IPTC block as LONGs (its bytes as they are in either byte order, its last ones
// padded to a whole LONG).
TEST(ExifSaveTIFF, XMPIsWrittenAsBytesAndIPTCAsLongs)
{
    for (const TEndianness Order : {SmallEndian, BigEndian}) {
        const int O = static_cast<int>(Order);
        Writer W(Order);
        W.Directory({{256, 3, 1, TestTiff::ShortField(Order, 1)}, {257, 3, 1, TestTiff::ShortField(Order, 1)},
                     {273, 4, 1, 0}, {279, 4, 1, 1}});
        W.At32(Writer::ValuePos(8, 2), W.Put("p"));
        TMemoryStream In, Out;
        W.CopyTo(In);
        TExifData Data;
        Data.LoadFromGraphic(In);
        Data.EmbeddedIPTC().SetCity("Bonn");
        Data.SetXMPWritePolicy(xwAlwaysUpdate);
        Data.XMPPacket().UpdateProperty(xsDublinCore, "title", xpSimple, "Titel");
        In.SetPosition(0);
        Data.DoSaveToTIFF(In, Out);

        Out.SetPosition(0);
        auto Chain = ParseTiff(Out)->GetEnumerator();
        ASSERT_TRUE(Chain.MoveNext());
        std::map<uint16_t, TTiffDataType> Types;
        for (const auto& Info : Chain.GetCurrent()->GetTagInfo()) Types[Info.ID] = Info.DataType;
        EXPECT_EQ(Types[ttXMP], tdByte) << O;
        EXPECT_EQ(Types[ttIPTC], tdLongWord) << O;
        Out.SetPosition(0);
        TExifData Reloaded;
        Reloaded.LoadFromGraphic(Out);
        EXPECT_EQ(Reloaded.EmbeddedIPTC().City(), "Bonn") << O;
        EXPECT_EQ(XMPTitle(Reloaded.XMPPacket()), "Titel") << O;
    }
}

// A TIFF file without a first directory has nowhere to hold the metadata: saving them into it
// fails instead of reporting success without them; with nothing to save it stays as it is.
TEST(ExifSaveTIFF, AFileWithoutADirectoryTakesNoMetadata)
{
    const std::string NoDirectory = Bin({'I', 'I', 42, 0, 0, 0, 0, 0});
    TMemoryStream In;
    SetBytes(In, NoDirectory);
    TExifData Data;
    ASSERT_TRUE(Data.LoadFromGraphic(In));
    {
        TMemoryStream Out;
        In.SetPosition(0);
        Data.DoSaveToTIFF(In, Out);
        EXPECT_EQ(BytesOf(Out), NoDirectory);
    }
    Data.SetGPSAltitude({12, 1});
    TMemoryStream Out;
    In.SetPosition(0);
    EXPECT_THROW(Data.DoSaveToTIFF(In, Out), EInvalidTiffData);
}
