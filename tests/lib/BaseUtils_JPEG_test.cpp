#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Tessel.Exif.BaseUtils.h"
#include "lib/TestBytes.h"

using namespace Tessel::Exif;

namespace Tessel::Exif {
// Found by the test framework next to the type.
void PrintTo(const TJPEGJunk& J, std::ostream* Os) { *Os << "{@" << J.Offset << " +" << J.Size << "}"; }
}  // namespace Tessel::Exif

namespace {

// What the walk found of one segment.
struct TFound {
    int Marker;
    int64_t Offset;
    int64_t DataSize;
    bool operator==(const TFound&) const = default;
};

void PrintTo(const TFound& F, std::ostream* Os) { *Os << "{" << std::hex << F.Marker << std::dec << " @" << F.Offset << " +" << F.DataSize << "}"; }

enum class TOutcome { Ends, ReadError, HeaderError };

// Walks the parser to its end, or to the exception that stops it; Junk, when given, receives
// what the walk skipped.
TOutcome Walk(TStream& Stream, const TJPEGMarkers& Markers, std::vector<TFound>& Found,
              std::vector<TJPEGJunk>* Junk = nullptr, int64_t* CutOffAt = nullptr)
{
    IJPEGHeaderParserPtr Parser;
    const auto TakeJunk = [&] {
        if (Junk && Parser) *Junk = Parser->GetSkippedJunk();
        if (CutOffAt && Parser) *CutOffAt = Parser->GetCutOffAt();
    };
    try {
        Parser = JPEGHeader(Stream, Markers);
        for (const auto& S : Enumerate(Parser)) {
            EXPECT_EQ(S->GetOffsetOfData(), S->GetOffset() + 4);
            const int64_t Size = S->GetData().Size();
            EXPECT_EQ(S->GetTotalSize(), Size + (MarkersWithNoData.Contains(S->GetMarkerNum()) ? 2 : 4));
            Found.push_back({S->GetMarkerNum(), S->GetOffset(), Size});
        }
        TakeJunk();
        return TOutcome::Ends;
    } catch (const EInvalidJPEGHeader& E) {
        EXPECT_STREQ(E.what(), "JPEG header is not valid");
        return TOutcome::HeaderError;
    } catch (const EReadError& E) {
        EXPECT_STREQ(E.what(), "Stream-Lesefehler");
        TakeJunk();
        return TOutcome::ReadError;
    }
}

const std::string SOI = Bin({0xFF, 0xD8});
const std::string EOI = Bin({0xFF, 0xD9});

// A segment with its marker and length.
std::string Seg(int Marker, std::string_view Data)
{
    const size_t Length = Data.size() + 2;
    return Bin({0xFF, Marker, static_cast<int>(Length >> 8), static_cast<int>(Length & 0xFF)}) + std::string(Data);
}

const std::string ExifData = "Exif" + Bin({0, 0}) + "MM" + Bin({0, 0x2A, 0, 0, 0, 8});
const std::string SOSHeader = Seg(jmStartOfScan, Bin({1, 1, 0, 0, 0x3F, 0}));

// A stream that is not in memory and records which bytes were read.
class TCountingStream : public TStream {
public:
    explicit TCountingStream(std::string_view Bytes) { SetBytes(FInner, Bytes); }

    int64_t Read(void* Buffer, int64_t Count) override
    {
        const int64_t Pos = FInner.Position();
        const int64_t N = FInner.Read(Buffer, Count);
        FBytesRead += N;
        if (N > 0) FLastByteRead = std::max(FLastByteRead, Pos + N - 1);
        return N;
    }
    int64_t Write(const void* Buffer, int64_t Count) override { return FInner.Write(Buffer, Count); }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FInner.Seek(Offset, Origin); }
    void SetSize(int64_t NewSize) override { FInner.SetSize(NewSize); }

    int64_t FBytesRead = 0;
    int64_t FLastByteRead = -1;

private:
    TMemoryStream FInner;
};

}  // namespace

TEST(JPEGHeaderParser, WalksTheSegmentsBeforeThePictureData)
{
    const TJPEGMarkers NoEOI = AnyJPEGMarker - TJPEGMarkers{jmEndOfImage};
    const std::string Table = Seg(jmQuantizationTable, Bin({0, 1}));
    const std::string Entropy = Bin({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56});
    struct Case {
        const char* Name;
        std::string Bytes;
        TJPEGMarkers Markers;
        std::vector<TFound> Found;
        TOutcome Outcome;
    };
    const Case Cases[] = {
        {"one EXIF APP1", SOI + Seg(jmApp1, ExifData.substr(0, 6)) + SOSHeader, {jmApp1}, {{0xE1, 2, 6}}, TOutcome::Ends},
        {"fill bytes before a marker", SOI + Bin({0xFF, 0xFF, 0xFF, 0xE1, 0, 2}) + SOSHeader + Entropy, {jmApp1},
         {{0xE1, 4, 0}}, TOutcome::Ends},
        {"unwanted segments are skipped", SOI + Table + Seg(jmApp1, "ab") + Table + SOSHeader, {jmApp1},
         {{0xE1, 8, 2}}, TOutcome::Ends},
        {"SOS ends the walk without EOI wanted", SOI + Table + SOSHeader + Entropy + EOI, NoEOI,
         {{0xDB, 2, 2}, {0xDA, 8, 6}}, TOutcome::Ends},
        {"with EOI wanted the walk finds it", SOI + Table + SOSHeader + Entropy + EOI, AnyJPEGMarker,
         {{0xDB, 2, 2}, {0xDA, 8, 6}, {0xD9, 18 + 7, 0}}, TOutcome::Ends},
        {"EOI wanted alone", SOI + Table + SOSHeader + Entropy + EOI, {jmEndOfImage}, {{0xD9, 25, 0}}, TOutcome::Ends},
        {"no EOI after the picture data", SOI + SOSHeader + Entropy, AnyJPEGMarker, {{0xDA, 2, 6}}, TOutcome::Ends},
        {"EOI before SOS ends the walk", SOI + Table + EOI + Seg(jmApp1, "ab"), {jmApp1}, {}, TOutcome::Ends},
        {"markers without data", SOI + Bin({0xFF, 0xD0}) + Seg(jmApp1, "") + EOI, AnyJPEGMarker,
         {{0xD0, 2, 0}, {0xE1, 4, 0}, {0xD9, 8, 0}}, TOutcome::Ends},
        {"no marker after SOI: the walk goes on at the next one", SOI + Bin({0x00}) + Seg(jmApp1, "ab") + SOSHeader, {jmApp1},
         {{0xE1, 3, 2}}, TOutcome::Ends},
        {"length 1 ends the walk", SOI + Bin({0xFF, 0xE1, 0, 1}) + Seg(jmApp1, "ab") + SOSHeader, {jmApp1}, {},
         TOutcome::Ends},
        {"length 0 ends the walk", SOI + Seg(jmApp1, "ab") + Bin({0xFF, 0xE2, 0, 0}) + Seg(jmApp1, "cd"), {jmApp1},
         {{0xE1, 2, 2}}, TOutcome::Ends},
        {"no FF D8", Bin({0, 0, 0xFF, 0xE1, 0, 2}), AnyJPEGMarker, {}, TOutcome::HeaderError},
        {"one byte", Bin({0xFF}), AnyJPEGMarker, {}, TOutcome::ReadError},
    };
    for (const auto& C : Cases) {
        TMemoryStream Stream;
        SetBytes(Stream, C.Bytes);
        std::vector<TFound> Found;
        EXPECT_EQ(Walk(Stream, C.Markers, Found), C.Outcome) << C.Name;
        EXPECT_EQ(Found, C.Found) << C.Name;
    }
}

// Where a marker should begin, the walk skips to the next 0xFF that starts one, as the peers do.
TEST(JPEGHeaderParser, SkipsJunkToTheNextMarkerAndRemembersIt)
{
    const TJPEGMarkers NoEOI = AnyJPEGMarker - TJPEGMarkers{jmEndOfImage};
    const std::string Table = Seg(jmQuantizationTable, Bin({0, 1}));
    struct Case {
        const char* Name;
        std::string Bytes;
        TJPEGMarkers Markers;
        std::vector<TFound> Found;
        std::vector<TJPEGJunk> Junk;
        TOutcome Outcome;
    };
    const Case Cases[] = {
        {"bytes after a segment's declared end", SOI + Seg(jmApp1, "ab") + "junk" + Seg(jmApp1, "cd") + SOSHeader, {jmApp1},
         {{0xE1, 2, 2}, {0xE1, 12, 2}}, {{8, 4}}, TOutcome::Ends},
        {"bytes after SOI", SOI + Bin({0, 0}) + Seg(jmApp1, "ab") + SOSHeader, {jmApp1}, {{0xE1, 4, 2}}, {{2, 2}},
         TOutcome::Ends},
        // Where a marker is due, FF 00 and FF 01 are markers without data, as the peers list them.
        {"FF 00 after SOI", SOI + Bin({0xFF, 0x00}) + Seg(jmApp1, "ab") + SOSHeader, NoEOI,
         {{0x00, 2, 0}, {0xE1, 4, 2}, {0xDA, 10, 6}}, {}, TOutcome::Ends},
        {"FF 01 after SOI", SOI + Bin({0xFF, 0x01}) + Seg(jmApp1, "ab") + SOSHeader, {jmApp1}, {{0xE1, 4, 2}}, {},
         TOutcome::Ends},
        {"bytes before SOS", SOI + Table + Bin({0x11, 0x22, 0x33}) + SOSHeader + Bin({0x44}) + EOI, AnyJPEGMarker,
         {{0xDB, 2, 2}, {0xDA, 11, 6}, {0xD9, 22, 0}}, {{8, 3}}, TOutcome::Ends},
        // FF 00 inside junk is a marker as well; fill bytes before a marker are no junk.
        {"FF 00 and fill bytes inside junk",
         SOI + Seg(jmApp1, "ab") + "x" + Bin({0xFF, 0x00}) + "y" + Bin({0xFF}) + Seg(jmApp1, "cd") + SOSHeader, NoEOI,
         {{0xE1, 2, 2}, {0x00, 9, 0}, {0xE1, 13, 2}, {0xDA, 19, 6}}, {{8, 1}, {11, 1}}, TOutcome::Ends},
        {"junk up to the end ends the walk", SOI + Seg(jmApp1, "ab") + "trailing" + Bin({0xFF}), {jmApp1}, {{0xE1, 2, 2}},
         {{8, 9}}, TOutcome::Ends},
        {"an RST marker inside junk is a marker", SOI + "x" + Bin({0xFF, 0xD0}) + Seg(jmApp1, "ab") + SOSHeader, NoEOI,
         {{0xD0, 3, 0}, {0xE1, 5, 2}, {0xDA, 11, 6}}, {{2, 1}}, TOutcome::Ends},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream Stream;
        SetBytes(Stream, C.Bytes);
        std::vector<TFound> Found;
        std::vector<TJPEGJunk> Junk;
        EXPECT_EQ(Walk(Stream, C.Markers, Found, &Junk), C.Outcome);
        EXPECT_EQ(Found, C.Found);
        EXPECT_EQ(Junk, C.Junk);
    }

    // A stream not in memory is searched piece by piece: the marker's FF ends the first piece.
    const std::string Bytes = SOI + Seg(jmApp1, "ab") + std::string(65535, '\x11') + Seg(jmApp1, "cd") + SOSHeader;
    TMemoryStream Memory;
    SetBytes(Memory, Bytes);
    TCountingStream NotInMemory(Bytes);
    for (TStream* Stream : {static_cast<TStream*>(&Memory), static_cast<TStream*>(&NotInMemory)}) {
        std::vector<TFound> Found;
        std::vector<TJPEGJunk> Junk;
        EXPECT_EQ(Walk(*Stream, {jmApp1}, Found, &Junk), TOutcome::Ends);
        EXPECT_EQ(Found, (std::vector<TFound>{{0xE1, 2, 2}, {0xE1, 8 + 65535, 2}}));
        EXPECT_EQ(Junk, (std::vector<TJPEGJunk>{{8, 65535}}));
    }
}

// A file that ends before its segments do gives what came before, as decoders and the peers
// read it, and tells where it was cut.
TEST(JPEGHeaderParser, ACutOffFileEndsTheWalkAndTellsWhere)
{
    const std::string Entropy = Bin({0x12, 0xFF, 0x00, 0x34});
    struct Case {
        const char* Name;
        std::string Bytes;
        std::vector<TFound> Found;
        int64_t CutOffAt;
        std::vector<TJPEGJunk> Junk = {};
    };
    const Case Cases[] = {
        {"whole", SOI + Seg(jmApp1, "ab") + SOSHeader + Entropy + EOI, {{0xE1, 2, 2}}, -1},
        {"picture data cut off: the segments are whole", SOI + Seg(jmApp1, "ab") + SOSHeader + Entropy, {{0xE1, 2, 2}}, -1},
        {"length field cut off", SOI + Seg(jmApp1, "ab") + Bin({0xFF, 0xE1, 0}), {{0xE1, 2, 2}}, 8},
        {"wanted data cut off", SOI + Bin({0xFF, 0xE1, 0, 16, 'a'}), {}, 2},
        {"skipped data runs past the end", SOI + Seg(jmApp1, "ab") + Bin({0xFF, 0xE2, 0, 40, 'x'}), {{0xE1, 2, 2}}, 8},
        {"a length past the end behind fill bytes", SOI + Bin({0xFF, 0xFF, 0xE1, 0xFF, 0xFF}), {}, 3},
        {"a length past the end behind junk", SOI + "junk" + Bin({0xFF, 0xE1, 0, 40}), {}, 6, {{2, 4}}},
        {"end of stream at a marker", SOI + Seg(jmApp1, "") + Bin({0xFF}), {{0xE1, 2, 0}}, 6},
        {"end of stream at fill bytes", SOI + Seg(jmApp1, "") + Bin({0xFF, 0xFF, 0xFF}), {{0xE1, 2, 0}}, 6},
        {"end of stream after a segment", SOI + Seg(jmApp1, "ab"), {{0xE1, 2, 2}}, 8},
        {"end of stream after SOI", SOI, {}, 2},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        // In memory and not: both walks end alike.
        TMemoryStream Memory;
        SetBytes(Memory, C.Bytes);
        TCountingStream NotInMemory(C.Bytes);
        for (TStream* Stream : {static_cast<TStream*>(&Memory), static_cast<TStream*>(&NotInMemory)}) {
            std::vector<TFound> Found;
            std::vector<TJPEGJunk> Junk;
            int64_t CutOffAt = -2;
            EXPECT_EQ(Walk(*Stream, {jmApp1}, Found, &Junk, &CutOffAt), TOutcome::Ends);
            EXPECT_EQ(Found, C.Found);
            EXPECT_EQ(CutOffAt, C.CutOffAt);
            EXPECT_EQ(Junk, C.Junk);
        }
    }
    // Photoshop pieces are joined on the same walk, which tells the same.
    TMemoryStream Stream;
    SetBytes(Stream, SOI + Seg(jmApp1, "ab") + Bin({0xFF, 0xED, 0, 40}));
    const auto Joining = JPEGHeaderJoiningAdobeApp13(Stream, {jmApp1});
    int Count = 0;
    for ([[maybe_unused]] const auto& Segment : Enumerate(Joining)) ++Count;
    EXPECT_EQ(Count, 1);
    EXPECT_EQ(Joining->GetCutOffAt(), 8);
}

TEST(JPEGHeaderParser, FoundSegmentsCarryTheirData)
{
    TMemoryStream Stream;
    SetBytes(Stream, SOI + Seg(jmApp1, ExifData) + SOSHeader);
    auto Parser = JPEGHeader(Stream, {jmApp1});
    ASSERT_TRUE(Parser->MoveNext());
    const IFoundJPEGSegmentPtr Segment = Parser->GetCurrent();
    EXPECT_FALSE(Parser->MoveNext());
    EXPECT_EQ(Parser->GetCurrent(), nullptr);
    EXPECT_FALSE(Parser->MoveNext()) << "a finished walk stays finished";
    Parser.reset();
    Stream.Clear();
    // The segment keeps its own copy.
    EXPECT_EQ(BytesOf(Segment->GetData()), ExifData);
    EXPECT_TRUE(Segment->IsExifBlock());
    EXPECT_EQ(Segment->GetTotalSize(), ExifData.size() + 4);
}

TEST(JPEGHeaderParser, RestoresItsPositionOnEveryStep)
{
    TMemoryStream Stream;
    SetBytes(Stream, SOI + Seg(jmApp1, "a") + Seg(jmComment, "xyz") + Seg(jmApp1, "b") + SOSHeader);
    std::vector<int64_t> Offsets;
    for (const auto& S : Enumerate(JPEGHeader(Stream, {jmApp1}))) {
        Offsets.push_back(S->GetOffset());
        // A caller reading elsewhere between the steps does not disturb the walk.
        Stream.SetPosition(0);
        ReadByte(Stream);
    }
    EXPECT_EQ(Offsets, (std::vector<int64_t>{2, 14}));
}

TEST(JPEGHeaderParser, TheSearchForEOITakesEachFFAsAPossibleStart)
{
    struct Case {
        std::string Entropy;
        int64_t EOIOffset;  // in the entropy data; -1 when none is found
    };
    const Case Cases[] = {
        {Bin({0x11, 0xFF, 0xFF, 0xD9}), 2},  // a fill byte before EOI
        {Bin({0x11, 0xFF, 0x00, 0xFF, 0xD9, 0xFF, 0xD9}), 3},
        {Bin({0xFF, 0xD9}), 0},
        {Bin({0x11, 0xD9, 0x22, 0xFF}), -1},
        {Bin({0xFF, 0xFF, 0xFF}), -1},
        {"", -1},
    };
    for (const auto& C : Cases) {
        const std::string Bytes = SOI + SOSHeader + C.Entropy;
        const int64_t EntropyStart = static_cast<int64_t>(SOI.size() + SOSHeader.size());
        TMemoryStream Memory;
        SetBytes(Memory, Bytes);
        TCountingStream NotInMemory(Bytes);
        for (TStream* Stream : {static_cast<TStream*>(&Memory), static_cast<TStream*>(&NotInMemory)}) {
            std::vector<TFound> Found;
            EXPECT_EQ(Walk(*Stream, {jmEndOfImage}, Found), TOutcome::Ends);
            if (C.EOIOffset < 0) {
                EXPECT_TRUE(Found.empty()) << testing::PrintToString(C.Entropy);
            } else {
                const TFound Expected{jmEndOfImage, EntropyStart + C.EOIOffset, 0};
                EXPECT_EQ(Found, std::vector<TFound>{Expected}) << testing::PrintToString(C.Entropy);
            }
        }
    }
}

TEST(JPEGHeaderParser, SearchesAStreamNotInMemoryPieceByPiece)
{
    // The FF of EOI ends one piece of the search and the D9 starts the next; pieces are 64 KiB.
    const std::string Head = SOI + SOSHeader;
    std::string Entropy(2 * 65536, '\x11');
    const size_t FFAt = 65536 - 1;
    Entropy[FFAt] = '\xFF';
    Entropy[FFAt + 1] = '\xD9';
    TCountingStream Stream(Head + Entropy + "tail");
    std::vector<TFound> Found;
    EXPECT_EQ(Walk(Stream, {jmEndOfImage}, Found), TOutcome::Ends);
    EXPECT_EQ(Found, (std::vector<TFound>{{jmEndOfImage, static_cast<int64_t>(Head.size() + FFAt), 0}}));
    Stream.SetPosition(0);
    EXPECT_EQ(GetJPEGDataSize(Stream), static_cast<int64_t>(Head.size() + FFAt + 2));
}

TEST(JPEGHeaderParser, ReadsOnlyTheHeadersAndTheWantedData)
{
    std::string Entropy(10000, '\x5A');
    const std::string Head = SOI + Seg(jmJFIF, std::string(14, 'j')) + Seg(jmApp1, ExifData) +
                             Seg(jmQuantizationTable, std::string(65, 'q')) +
                             Seg(jmStartOfFrame0, Bin({8, 0, 16, 0, 32, 1, 1, 0x11, 0})) +
                             Seg(jmHuffmanTable, std::string(30, 'h')) + SOSHeader;
    const std::string Bytes = Head + Entropy + EOI;
    const int64_t SegmentCount = 6;

    TCountingStream Stream(Bytes);
    std::vector<TFound> Found;
    EXPECT_EQ(Walk(Stream, {jmApp1}, Found), TOutcome::Ends);
    ASSERT_EQ(Found.size(), 1u);
    EXPECT_EQ(Stream.FBytesRead, 2 + 4 * SegmentCount + static_cast<int64_t>(ExifData.size()));
    EXPECT_LT(Stream.FLastByteRead, static_cast<int64_t>(Head.size())) << "the picture data is never read";

    // Every segment up to SOS: still not a byte of the picture data.
    TCountingStream All(Bytes);
    Found.clear();
    EXPECT_EQ(Walk(All, AnyJPEGMarker - TJPEGMarkers{jmEndOfImage}, Found), TOutcome::Ends);
    EXPECT_EQ(Found.size(), static_cast<size_t>(SegmentCount));
    EXPECT_EQ(All.FBytesRead, static_cast<int64_t>(Head.size()));
}

TEST(JPEGHeaderParser, JPEGDataSizeEndsWithEOI)
{
    const std::string Picture = SOI + Seg(jmApp1, "ab") + SOSHeader + Bin({1, 2, 3}) + EOI;
    TMemoryStream Stream;
    SetBytes(Stream, "pre" + Picture + "trailing");
    Stream.SetPosition(3);
    EXPECT_EQ(GetJPEGDataSize(Stream, true), static_cast<int64_t>(Picture.size()));
    EXPECT_EQ(Stream.Position(), 3);

    const std::string NoEOI = SOI + SOSHeader + Bin({1, 2, 3});
    SetBytes(Stream, "pre" + NoEOI);
    Stream.SetPosition(3);
    EXPECT_EQ(GetJPEGDataSize(Stream, true), 0);
    EXPECT_EQ(GetJPEGDataSize(Stream, false), static_cast<int64_t>(NoEOI.size()));
    Stream.SetPosition(0);
    EXPECT_THROW(GetJPEGDataSize(Stream), EInvalidJPEGHeader);
}

TEST(JPEGHeaderParser, WalksTheSavedFormOfAPicture)
{
    // A picture object that saves a JPEG; the parser owns the stream it saves into.
    class TPicture : public IStreamPersist {
    public:
        void LoadFromStream(TStream&) override {}
        void SaveToStream(TStream& Stream) override
        {
            const std::string Bytes = SOI + Seg(jmComment, "c") + Seg(jmApp1, "x") + SOSHeader;
            Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        }
    } Picture;
    std::vector<int64_t> Offsets;
    for (const auto& S : Enumerate(JPEGHeader(Picture, {jmApp1}))) Offsets.push_back(S->GetOffset());
    EXPECT_EQ(Offsets, std::vector<int64_t>{7});
}

TEST(JPEGHeader, IsRecognisedByItsFirstTwoBytes)
{
    TMemoryStream Stream;
    SetBytes(Stream, "x" + SOI);
    EXPECT_FALSE(HasJPEGHeader(Stream));
    Stream.SetPosition(1);
    EXPECT_TRUE(HasJPEGHeader(Stream));
    EXPECT_EQ(Stream.Position(), 1);
    SetBytes(Stream, Bin({0xFF}));
    EXPECT_FALSE(HasJPEGHeader(Stream));

    const auto Path = std::filesystem::temp_directory_path() / "tessel_has_jpeg_header.jpg";
    SetBytes(Stream, SOI + EOI);
    Stream.SaveToFile(Path.string());
    EXPECT_TRUE(HasJPEGHeader(Path.string()));
    std::filesystem::remove(Path);
    EXPECT_THROW(HasJPEGHeader(Path.string()), EFOpenError);
}

// Readers find a JPEG behind another program's header of up to 1024 bytes; TIFF and Photoshop
// files hold previews of their own and are no such thing.
TEST(JPEGHeader, IsFoundBehindJunkAtTheStart)
{
    const std::string Picture = SOI + Seg(jmApp1, "ab") + EOI;
    struct Case {
        const char* Name;
        std::string Bytes;
        int64_t From;
        int64_t Expected;
    };
    const Case Cases[] = {
        {"right at the position", Picture, 0, 0},
        {"behind junk", "junk!" + Picture, 0, 5},
        {"behind 1024 bytes of junk", std::string(1024, 'j') + Picture, 0, 1024},
        {"behind 1025 bytes of junk", std::string(1025, 'j') + Picture, 0, -1},
        {"counted from the position", "abc" + std::string("junk") + Picture, 3, 7},
        {"FF D8 without a marker behind it", "junk" + SOI + "xx", 0, -1},
        {"cut off after FF D8", "junk" + SOI, 0, -1},
        {"a TIFF file with a preview", "II" + Bin({0x2A, 0}) + Picture, 0, -1},
        {"a big-endian TIFF file", "MM" + Bin({0, 0x2A}) + Picture, 0, -1},
        {"a Photoshop file", "8BPS" + Picture, 0, -1},
        {"nothing", "", 0, -1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TMemoryStream Stream;
        SetBytes(Stream, C.Bytes);
        Stream.SetPosition(C.From);
        EXPECT_EQ(FindJPEGStart(Stream), C.Expected);
        EXPECT_EQ(Stream.Position(), C.From);
    }
}

TEST(UserJPEGSegment, LoadsOneSegmentAndSavesItBack)
{
    struct Case {
        std::string Bytes;
        int Marker;
        std::string Data;
        std::string Saved;  // what SaveToStream writes
    };
    const Case Cases[] = {
        {Seg(jmApp1, "abc"), 0xE1, "abc", Seg(jmApp1, "abc")},
        {Bin({0xFF, 0xFF}) + Seg(jmComment, "c"), 0xFE, "c", Seg(jmComment, "c")},
        {Bin({0xE1, 0, 3, 'x'}), 0xE1, "x", Seg(jmApp1, "x")},  // standing on the marker byte
        {Seg(jmApp13, ""), 0xED, "", Seg(jmApp13, "")},
        {EOI + "rest", 0xD9, "", EOI},  // a bare marker has no length field
    };
    for (const auto& C : Cases) {
        TMemoryStream In;
        SetBytes(In, C.Bytes);
        TUserJPEGSegment Segment;
        Segment.LoadFromStream(In);
        EXPECT_EQ(Segment.GetMarkerNum(), C.Marker);
        EXPECT_EQ(BytesOf(Segment.Data()), C.Data);
        EXPECT_EQ(Segment.GetEmpty(), C.Data.empty());
        TMemoryStream Out;
        Segment.SaveToStream(Out);
        EXPECT_EQ(BytesOf(Out), C.Saved) << testing::PrintToString(C.Bytes);
    }
}

TEST(UserJPEGSegment, ACutOffSegmentLeavesNoData)
{
    for (const std::string& Bytes : {Bin({0xFF, 0xE1, 0, 9, 'a', 'b'}), Bin({0xFF, 0xE1, 0}), Bin({0xFF, 0xE1, 0, 1}),
                                     Bin({0xFF, 0xE1, 0, 0}), Bin({0xFF, 0xFF})}) {
        TMemoryStream In;
        SetBytes(In, Bytes);
        TUserJPEGSegment Segment(jmApp1);
        Segment.Data().WriteBuffer("old", 3);
        EXPECT_THROW(Segment.LoadFromStream(In), EReadError) << testing::PrintToString(Bytes);
        EXPECT_TRUE(Segment.GetEmpty());
    }
}

TEST(UserJPEGSegment, IsAnAdobeSegmentFromTwentyBytesOn)
{
    const std::string Adobe = "Photoshop 3.0" + Bin({0});
    const std::string Old = "Adobe_Photoshop2.5:";
    struct Case {
        int Marker;
        std::string Data;
        bool Result;
    };
    const Case Cases[] = {
        {jmApp13, Adobe + "12345", false},  // 19 bytes
        {jmApp13, Adobe + "123456", true},
        {jmApp13, Old, false},
        {jmApp13, Old + "x", true},
        {jmApp1, Adobe + "123456", false},
        {jmApp13, "Photoshop 3.1" + Bin({0}) + "123456", false},
    };
    for (const auto& C : Cases) {
        TUserJPEGSegment Segment(static_cast<TJPEGMarker>(C.Marker));
        Segment.Data().WriteBuffer(C.Data.data(), static_cast<int64_t>(C.Data.size()));
        EXPECT_EQ(Segment.IsAdobeApp13(), C.Result) << C.Data;
    }
}

TEST(UserJPEGSegment, EnumeratesTheResourceBlocksOfAnAdobeSegment)
{
    const std::string IPTCBlock = "8BIM" + Bin({0x04, 0x04, 0, 0, 0, 0, 0, 5, 0x1C, 2, 5, 0, 0, 0});
    const std::string OtherBlock = "8BIM" + Bin({0x04, 0x0C, 0, 0, 0, 0, 0, 2, 'x', 'y'});
    for (const std::string& Header : {"Photoshop 3.0" + Bin({0}), std::string("Adobe_Photoshop2.5:")}) {
        TMemoryStream In;
        SetBytes(In, Seg(jmApp13, Header + OtherBlock + IPTCBlock));
        auto Segment = std::make_shared<TUserJPEGSegment>();
        Segment->LoadFromStream(In);
        auto Blocks = Segment->GetEnumerator();
        Segment.reset();  // the enumerator keeps the segment's data alive
        std::vector<int> Types;
        while (Blocks->MoveNext()) Types.push_back(Blocks->GetCurrent()->GetTypeID());
        EXPECT_EQ(Types, (std::vector<int>{0x040C, 0x0404}));
    }

    TUserJPEGSegment WithIPTC(jmApp13);
    const std::string Data = "Photoshop 3.0" + Bin({0}) + OtherBlock + IPTCBlock;
    WithIPTC.Data().WriteBuffer(Data.data(), static_cast<int64_t>(Data.size()));
    EXPECT_TRUE(WithIPTC.IsIPTCBlock());
    TUserJPEGSegment WithoutIPTC(jmApp13);
    const std::string Other = "Photoshop 3.0" + Bin({0}) + OtherBlock;
    WithoutIPTC.Data().WriteBuffer(Other.data(), static_cast<int64_t>(Other.size()));
    EXPECT_FALSE(WithoutIPTC.IsIPTCBlock());
    TUserJPEGSegment NotAdobe(jmApp1);
    EXPECT_FALSE(NotAdobe.GetEnumerator()->MoveNext());
}

TEST(JPEGStartOfFrameData, ReadsTheFrameSizeOfSOFnSegments)
{
    struct Case {
        int Marker;
        std::string Data;
        bool Found;
    };
    const Case Cases[] = {
        {jmStartOfFrame0, Bin({8, 0x01, 0x02, 0x03, 0x04, 3, 1, 0x22, 0}), true},
        {jmStartOfFrame2, Bin({8, 0x01, 0x02, 0x03, 0x04, 3}), true},
        {jmStartOfFrame0, Bin({8, 0x01, 0x02, 0x03, 0x04}), false},
        {jmHuffmanTable, Bin({8, 0x01, 0x02, 0x03, 0x04, 3}), false},
    };
    for (const auto& C : Cases) {
        TUserJPEGSegment Segment(static_cast<TJPEGMarker>(C.Marker));
        Segment.Data().WriteBuffer(C.Data.data(), static_cast<int64_t>(C.Data.size()));
        const auto Frame = TJPEGStartOfFrameData::TryRead(Segment);
        ASSERT_EQ(Frame.has_value(), C.Found) << C.Marker;
        if (Frame) {
            EXPECT_EQ(Frame->ImageHeight(), 0x0102);
            EXPECT_EQ(Frame->ImageWidth(), 0x0304);
            EXPECT_EQ(Frame->SamplePrecision, 8);
            EXPECT_EQ(Frame->ComponentCount, 3);
        }
    }
}

TEST(JPEGSegmentWriters, WriteMarkerLengthAndData)
{
    TMemoryStream Out;
    WriteJPEGFileHeader(Out);
    WriteJPEGSegment(Out, jmApp1, "abc", 3);
    WriteJPEGSegment(Out, jmComment, nullptr, 0);
    TMemoryStream Empty;
    WriteJPEGSegment(Out, jmApp13, Empty);
    TMemoryStream Source;
    SetBytes(Source, "0123456789");
    Source.SetPosition(4);
    WriteJPEGSegment(Out, jmApp1, Source, 3);  // from the position
    EXPECT_EQ(Source.Position(), 7);
    WriteJPEGSegment(Out, 0xE2, Source);  // 0: the whole source
    TCountingStream NotInMemory("wxyz");
    WriteJPEGSegment(Out, jmApp1, NotInMemory, 2);
    TUserJPEGSegment Segment(jmComment);
    Segment.Data().WriteBuffer("seg", 3);
    WriteJPEGSegment(Out, Segment);
    WriteJPEGSegment(Out, jmEndOfImage, nullptr, 0);
    EXPECT_EQ(BytesOf(Out), SOI + Seg(jmApp1, "abc") + Seg(jmComment, "") + Seg(jmApp13, "") + Seg(jmApp1, "456") +
                                Seg(0xE2, "0123456789") + Seg(jmApp1, "wx") + Seg(jmComment, "seg") + EOI);
}

TEST(JPEGSegmentWriters, NeverWriteALengthThatDisagreesWithTheData)
{
    const std::string Largest(MaxJPEGSegmentDataSize, 'd');
    TMemoryStream Out;
    WriteJPEGSegment(Out, jmApp1, Largest.data(), MaxJPEGSegmentDataSize);
    EXPECT_EQ(BytesOf(Out).substr(0, 4), Bin({0xFF, 0xE1, 0xFF, 0xFF}));
    EXPECT_EQ(Out.Size(), MaxJPEGSegmentDataSize + 4);

    const std::string TooLarge = Largest + "e";
    TMemoryStream Source;
    SetBytes(Source, TooLarge);
    Out.Clear();
    try {
        WriteJPEGSegment(Out, jmApp1, TooLarge.data(), static_cast<int64_t>(TooLarge.size()));
        FAIL();
    } catch (const EInvalidJPEGSegmentSize& E) {
        EXPECT_NE(std::string(E.what()).find("65534"), std::string::npos) << E.what();
    }
    EXPECT_THROW(WriteJPEGSegment(Out, jmApp1, Source), EInvalidJPEGSegmentSize);
    EXPECT_THROW(WriteJPEGSegment(Out, jmApp1, TooLarge.data(), 65535 + 2), ETesselExifException);
    TUserJPEGSegment Segment(jmApp1, nullptr);
    Segment.Data().WriteBuffer(TooLarge.data(), static_cast<int64_t>(TooLarge.size()));
    EXPECT_THROW(Segment.SaveToStream(Out), EInvalidJPEGSegmentSize);
    // A marker without a length field cannot carry data.
    EXPECT_THROW(WriteJPEGSegment(Out, jmEndOfImage, "x", 1), EInvalidJPEGSegmentSize);
    // A source shorter than asked for.
    Source.SetPosition(Source.Size() - 2);
    EXPECT_THROW(WriteJPEGSegment(Out, jmApp1, Source, 3), EReadError);
    EXPECT_EQ(Out.Size(), 0) << "nothing was written";
}
