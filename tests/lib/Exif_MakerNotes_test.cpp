#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/TestBytes.h"
#include "lib/TestExifOwner.h"
#include "lib/TestJPEG.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;
using TestExif::IDsOf;
using TestExif::LoadGraphic;

namespace {

using TIDs = std::vector<TTiffTagID>;

using TestTiff::ShortField;

// A maker-note IFD at byte Start of the note: tag 1 SHORT 7 and tag 2 ASCII "Fine" after the IFD.
// The text's offset is stored counted from Origin, the position in the note that offset 0 means.
std::string NoteIFD(TEndianness Order, int64_t Start, int64_t Origin)
{
    TestTiff::Writer W(Order, false);
    const int64_t TextAt = Start + 2 + 2 * 12 + 4;
    W.Directory({{1, 3, 1, ShortField(Order, 7)}, {2, 2, 5, static_cast<uint32_t>(TextAt - Origin)}});
    W.Raw(std::string("Fine\0", 5));
    return W.Str();
}

struct TNoteFile {
    std::string Make = "Acme";
    std::string Model = "Model X";
    TEndianness Order = SmallEndian;
    uint32_t NoteAt = 144;  // where the note lies in the TIFF structure
    int32_t OffsetSchema = 0;

    // Offset 0 of the main IFDs, as a position in the note.
    int64_t ExifOrigin() const { return -int64_t{NoteAt} + OffsetSchema; }
};

constexpr uint32_t MakeAt = 50, ModelAt = 82, ExifAt = 114;

// A JPEG whose EXIF block holds IFD0 (Make, Model, Exif pointer) and the Exif IFD (the maker
// note, OffsetSchema), then the note. Make and Model have 4 letters or more: they lie outside.
std::string NoteFile(const TNoteFile& F, const std::string& Note)
{
    TestTiff::Writer W(F.Order);
    W.Directory({{271, 2, static_cast<uint32_t>(F.Make.size() + 1), MakeAt},
                 {272, 2, static_cast<uint32_t>(F.Model.size() + 1), ModelAt},
                 {34665, 4, 1, ExifAt}});
    W.Raw(F.Make);
    W.PadTo(ModelAt);
    W.Raw(F.Model);
    W.PadTo(ExifAt);
    W.Directory({{37500, 7, static_cast<uint32_t>(Note.size()), F.NoteAt}, {59933, 9, 1, static_cast<uint32_t>(F.OffsetSchema)}});
    W.PadTo(F.NoteAt);
    W.Raw(Note);
    return JPEGFile(ExifSegment(W.Str()));
}

const std::string NikonType3Start = Bin({'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0});
const std::string LittleEndianHeader = Bin({'I', 'I', 0x2A, 0, 8, 0, 0, 0});
const std::string BigEndianHeader = Bin({'M', 'M', 0, 0x2A, 0, 0, 0, 8});

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(MakerNoteLayouts, EachLayoutIsRecognisedAndRead)
{
    struct Case {
        const char* Name;
        TNoteFile File;
        std::string Note;
        std::string_view Class;
        TEndianness NoteOrder;
        TExifDataOffsetsType Origin;
    };
    const TNoteFile LE;
    TNoteFile BE;
    BE.Order = BigEndian;
    auto With = [](std::string Make, std::string Model = "Model X") {
        TNoteFile F;
        F.Make = std::move(Make);
        F.Model = std::move(Model);
        return F;
    };
    const int64_t Exif = LE.ExifOrigin();
    const Case Cases[] = {
        {"Canon", With("Canon"), NoteIFD(SmallEndian, 0, Exif), "TCanonMakerNote", SmallEndian, doFromExifStart},
        {"Canon, big-endian file", [&] { auto F = BE; F.Make = "Canon"; return F; }(), NoteIFD(BigEndian, 0, Exif),
         "TCanonMakerNote", BigEndian, doFromExifStart},
        {"Nikon type 2", With("NIKON CORPORATION"), NoteIFD(SmallEndian, 0, Exif), "TNikonType2MakerNote", SmallEndian,
         doFromExifStart},
        {"make in mixed case", With("Nikon"), NoteIFD(SmallEndian, 0, Exif), "THeaderlessMakerNote", SmallEndian,
         doFromExifStart},
        {"headerless", LE, NoteIFD(SmallEndian, 0, Exif), "THeaderlessMakerNote", SmallEndian, doFromExifStart},
        {"Nikon type 1", With("NIKON"), Bin({'N', 'i', 'k', 'o', 'n', 0, 1, 0}) + NoteIFD(SmallEndian, 8, Exif),
         "TNikonType1MakerNote", SmallEndian, doFromExifStart},
        // Also a type 2 make: the class registered last is tried first.
        {"Nikon type 3", With("NIKON"), NikonType3Start + LittleEndianHeader + NoteIFD(SmallEndian, 18, 10),
         "TNikonType3MakerNote", SmallEndian, doFromIFDStart},
        {"Nikon type 3, big-endian note in a little-endian file", With("NIKON"),
         NikonType3Start + BigEndianHeader + NoteIFD(BigEndian, 18, 10), "TNikonType3MakerNote", BigEndian, doFromIFDStart},
        {"Panasonic", With("Panasonic"), Bin({'P', 'a', 'n', 'a', 's', 'o', 'n', 'i', 'c', 0, 0, 0}) + NoteIFD(SmallEndian, 12, Exif),
         "TPanasonicMakerNote", SmallEndian, doFromExifStart},
        {"Pentax", With("PENTAX"), Bin({'A', 'O', 'C', 0}) + NoteIFD(SmallEndian, 4, Exif), "TPentaxMakerNote",
         SmallEndian, doFromExifStart},
        {"Sony", With("SONY", "DSC-F828"), "SONY DSC " + Bin({0, 0, 0}) + NoteIFD(SmallEndian, 12, Exif),
         "TSonyMakerNote", SmallEndian, doFromExifStart},
        {"Sony DSLR-A100", With("SONY", "DSLR-A100"), "SONY DSC " + Bin({0, 0, 0}) + NoteIFD(SmallEndian, 12, 0),
         "TSonyMakerNote", SmallEndian, doFromMakerNoteStart},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile(C.File, C.Note)));
        EXPECT_EQ(Data.MakerNoteType()->ClassName(), C.Class);
        TExifMakerNote& Note = Data.MakerNote();
        EXPECT_EQ(Note.Endianness(), C.NoteOrder);
        EXPECT_EQ(Note.DataOffsetsType(), C.Origin);
        TExifSection& Section = Data.Sections(esMakerNote);
        EXPECT_EQ(&Note.Tags(), &Section);
        EXPECT_EQ(IDsOf(Section), (TIDs{1, 2}));
        EXPECT_EQ(Section.GetWordValue(1, 0, 0), 7);
        EXPECT_EQ(Section.GetStringValue(2), "Fine");
        EXPECT_TRUE(Section.LoadErrors().Empty());
    }
}

TEST(MakerNoteLayouts, NikonType3TypedValues)
{
    // Quality as text and MiscRatio as a fraction, big-endian, offsets from the note's own header.
    TestTiff::Writer W(BigEndian, false);
    W.Directory({{4, 2, 5, 8 + 2 + 24 + 4}, {10, 5, 1, 8 + 2 + 24 + 4 + 5}});
    W.Raw(std::string("FINE\0", 5));
    W.U32(3);
    W.U32(2);
    TNoteFile F;
    F.Make = "NIKON";
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, NoteFile(F, NikonType3Start + BigEndianHeader + W.Str())));
    auto* Note = dynamic_cast<TNikonType3MakerNote*>(&Data.MakerNote());
    ASSERT_NE(Note, nullptr);
    EXPECT_EQ(Note->Quality(), "FINE");
    EXPECT_EQ(Note->MiscRatio(), TTiffLongWordFraction(3, 2));
    EXPECT_EQ(Note->ColorMode(), "");
    EXPECT_TRUE(Note->DigitalZoom().MissingOrInvalid());
}

TEST(MakerNoteByteOrder, ANoteReadBadlyIsReadAgainInTheOtherOrder)
{
    struct Case {
        const char* Name;
        std::string Note;
        std::string_view Class;
        TIDs IDs;
        TMetadataLoadErrors Errors;
    };
    const Case Cases[] = {
        {"big-endian note in a little-endian file", NoteIFD(BigEndian, 0, TNoteFile().ExifOrigin()),
         "THeaderlessMakerNote", {1, 2}, {}},
        // Nothing readable either way: the headerless type gives up.
        {"no IFD at all", std::string(40, '\xEE'), "TUnrecognizedMakerNote", {}, {leBadOffset}},
        {"IFD beyond the data", NikonType3Start + LittleEndianHeader + Bin({0}), "TNikonType3MakerNote", {}, {leBadOffset}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TNoteFile F;
        if (C.Class == "TNikonType3MakerNote") F.Make = "NIKON";
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile(F, C.Note)));
        TExifSection& Section = Data.Sections(esMakerNote);
        EXPECT_EQ(Data.MakerNoteType()->ClassName(), C.Class);
        EXPECT_EQ(IDsOf(Section), C.IDs);
        EXPECT_EQ(Section.LoadErrors(), C.Errors);
    }
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, NoteFile(TNoteFile(), Cases[0].Note)));
    EXPECT_EQ(Data.MakerNote().Endianness(), BigEndian);
}

// A camera's values may point anywhere; outside the note they become load errors, not reads.
TEST(MakerNoteByteOrder, OffsetsOutsideTheNoteAreLoadErrors)
{
    const TNoteFile F{.Make = "Canon"};
    const uint32_t Base = F.NoteAt;
    TestTiff::Writer W(SmallEndian, false);
    W.Directory({
        {1, 3, 1, 7},
        {2, 2, 8, MakeAt},  // into IFD0, before the note
        {3, 3, 1, 9},
        {4, 2, 8, Base + 500},  // past the end
        {5, 3, 1, 11},
        {6, 4, 0x40000000, Base},  // a size beyond 31 bits
    });
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, NoteFile(F, W.Str())));
    TExifSection& Section = Data.Sections(esMakerNote);
    // Three good tags: the note is taken as read, errors and all.
    EXPECT_EQ(IDsOf(Section), (TIDs{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Section.LoadErrors(), TMetadataLoadErrors{leBadTagHeader});
    std::vector<bool> WellFormed;
    for (auto& Tag : Section) WellFormed.push_back(Tag.WellFormed());
    EXPECT_EQ(WellFormed, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST(MakerNoteOffsets, OffsetSchemaSaysHowFarTheNoteWasMoved)
{
    TNoteFile Moved{.Make = "Canon", .NoteAt = 1200, .OffsetSchema = 1000};
    // The offsets still point where the note lay before: 1000 bytes earlier.
    const std::string Note = NoteIFD(SmallEndian, 0, Moved.ExifOrigin());
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, NoteFile(Moved, Note)));
    EXPECT_EQ(Data.Sections(esMakerNote).GetStringValue(2), "Fine");

    TNoteFile Unexplained = Moved;
    Unexplained.OffsetSchema = 0;
    ASSERT_TRUE(LoadGraphic(Data, NoteFile(Unexplained, Note)));
    EXPECT_EQ(Data.MakerNoteType()->ClassName(), "TCanonMakerNote");
    EXPECT_EQ(Data.Sections(esMakerNote).Count(), 0);
    EXPECT_EQ(Data.Sections(esMakerNote).LoadErrors(), TMetadataLoadErrors{leBadOffset});
}

// ---------------------------------------------------------------------------------------------

namespace {

// Takes every maker note.
class TCatchAllMakerNote : public THeaderlessMakerNote {
public:
    static constexpr std::string_view ClassName = "TCatchAllMakerNote";
    static bool FormatIsOK(TExifTag&, int& HeaderSize)
    {
        HeaderSize = 0;
        return true;
    }
    explicit TCatchAllMakerNote(TExifSection& ASection) : THeaderlessMakerNote(ASection, MakerNoteClass<TCatchAllMakerNote>()) {}
};

// The registry is the process's: what a test registers goes again at its end.
struct TRegistration {
    explicit TRegistration(TCustomExifData::TMakerNoteTypePriority Priority)
    {
        TCustomExifData::RegisterMakerNoteType(MakerNoteClass<TCatchAllMakerNote>(), Priority);
    }
    ~TRegistration() { TCustomExifData::UnregisterMakerNoteType(MakerNoteClass<TCatchAllMakerNote>()); }
};

std::string_view ClassChosenFor(const std::string& Make)
{
    TExifData Data;
    EXPECT_TRUE(LoadGraphic(Data, NoteFile({.Make = Make}, NoteIFD(SmallEndian, 0, TNoteFile().ExifOrigin()))));
    return Data.MakerNoteType()->ClassName();
}

}  // namespace

TEST(MakerNoteRegistry, PriorityDecidesWhichClassIsTriedFirst)
{
    EXPECT_EQ(ClassChosenFor("Canon"), "TCanonMakerNote");
    {
        const TRegistration First(TCustomExifData::mtTestForFirst);
        EXPECT_EQ(ClassChosenFor("Canon"), "TCatchAllMakerNote");
        // Registered again it moves: there is one entry, now tried last.
        TCustomExifData::RegisterMakerNoteType(MakerNoteClass<TCatchAllMakerNote>(), TCustomExifData::mtTestForLast);
        EXPECT_EQ(ClassChosenFor("Canon"), "TCanonMakerNote");
        EXPECT_EQ(ClassChosenFor("Acme"), "TCatchAllMakerNote");
    }
    EXPECT_EQ(ClassChosenFor("Acme"), "THeaderlessMakerNote");
    TCustomExifData::RegisterMakerNoteType(nullptr, TCustomExifData::mtTestForFirst);
    EXPECT_EQ(ClassChosenFor("Canon"), "TCanonMakerNote");
}

// ---------------------------------------------------------------------------------------------

TEST(MakerNoteStages, ReadingTheNoteIsNoChange)
{
    TExifData Data;
    int Changes = 0;
    Data.SetOnChange([&](TCustomExifData&) { ++Changes; });
    // Read twice (the other byte order succeeds), which clears the section in between.
    ASSERT_TRUE(LoadGraphic(Data, NoteFile({}, NoteIFD(BigEndian, 0, TNoteFile().ExifOrigin()))));
    EXPECT_EQ(Data.Sections(esMakerNote).Count(), 2);
    EXPECT_EQ(Changes, 0);
    EXPECT_FALSE(Data.Modified());
}

TEST(MakerNoteStages, AnEditOfTheMakerNoteTagForgetsWhatWasRead)
{
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, NoteFile({.Make = "Canon"}, NoteIFD(SmallEndian, 0, TNoteFile().ExifOrigin()))));
    ASSERT_EQ(Data.Sections(esMakerNote).Count(), 2);
    int Changes = 0;
    Data.SetOnChange([&](TCustomExifData&) { ++Changes; });
    TExifTag* Tag;
    ASSERT_TRUE(Data.Sections(esDetails).Find(ttMakerNote, Tag));
    Tag->SetElementCount(Tag->ElementCount() - 1);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Data.MakerNoteType()->ClassName(), "TUnrecognizedMakerNote");
    EXPECT_EQ(Data.Sections(esMakerNote).Count(), 0);

    ASSERT_TRUE(LoadGraphic(Data, NoteFile({.Make = "Canon"}, NoteIFD(SmallEndian, 0, TNoteFile().ExifOrigin()))));
    Data.Sections(esMakerNote);
    Data.RemoveMakerNote();
    EXPECT_EQ(Changes, 2);
    EXPECT_FALSE(Data.HasMakerNote());
    EXPECT_EQ(Data.MakerNoteType()->ClassName(), "TUnrecognizedMakerNote");
    EXPECT_EQ(Data.Sections(esMakerNote).Count(), 0);
}

TEST(MakerNoteStages, ALayoutThatNoLongerFitsIsNoneRatherThanAnError)
{
    const std::string File = NoteFile({.Make = "Canon"}, NoteIFD(SmallEndian, 0, TNoteFile().ExifOrigin()));
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, File));
    Data.Sections(esGeneral).SetStringValue(ttMake, "Acme");
    // The container reads the note of the class it chose: a getter raises nothing.
    EXPECT_EQ(Data.Sections(esMakerNote).Count(), 0);
    EXPECT_EQ(Data.MakerNoteType()->ClassName(), "TUnrecognizedMakerNote");
    // Made directly, the class refuses.
    try {
        TCanonMakerNote Note(Data.Sections(esMakerNote));
        ADD_FAILURE();
    } catch (const EInvalidMakerNoteFormat& E) {
        EXPECT_STREQ(E.what(), "Invalid MakerNote format");
    }
}
