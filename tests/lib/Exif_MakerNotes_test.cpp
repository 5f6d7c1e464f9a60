/*
 * Tests how TExifData picks a maker note class for a given Make, Model and note bytes. They check
 * the byte order and offset origin it settles on and the tags it reads into the esMakerNote
 * section. Notes are built with NoteFile, NoteIFD and TestTiff::Writer, loaded through
 * LoadGraphic, and inspected through MakerNoteType(), MakerNote() and Sections(esMakerNote).
 * Further tests cover fixed-record notes, the generic IFD finder's checks including a run over
 * random bytes, and the retry in the other byte order. They also cover values outside the note,
 * relocation by OffsetSchema or by a footer, the priority order of the class registry, and how
 * editing the MakerNote or Make tag discards what was read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/TestBytes.h"
#include "lib/TestExifOwner.h"
#include "lib/TestJPEG.h"
#include "lib/TestMakerNotes.h"
#include "lib/TestTiff.h"

using namespace Tessel::Exif;
using namespace std::string_view_literals;
using TestExif::IDsOf;
using TestExif::LoadGraphic;

namespace {

using TIDs = std::vector<TTiffTagID>;

using TestTiff::ShortField;
using namespace TestMakerNotes;

// Takes a string_view so that ""sv literals keep their embedded zero bytes. A plain char pointer
// would end the string at the first zero.
std::string Text(std::string_view S) { return std::string(S); }

// Ten bytes that come before the note's own TIFF header. Type 3 cases therefore place the IFD at
// 18 (10 plus the 8-byte header) and count offsets from 10, where that header starts.
const std::string NikonType3Start = Bin({'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0});
// Standard 8-byte TIFF headers in each byte order, each pointing to an IFD directly behind the
// header.
const std::string LittleEndianHeader = Bin({'I', 'I', 0x2A, 0, 8, 0, 0, 0});
const std::string BigEndianHeader = Bin({'M', 'M', 0, 0x2A, 0, 0, 0, 8});

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(MakerNoteLayouts, EachLayoutIsRecognisedAndRead)
{
    // NoteOrder and Origin are the byte order and offset base the chosen class must report after
    // loading.
    struct Case {
        const char* Name;
        TNoteFile File;
        std::string Note;
        std::string_view Class;
        TEndianness NoteOrder;
        TExifDataOffsetsType Origin;
    };
    // A default TNoteFile is little-endian with no Make, as used by the headerless case.
    const TNoteFile LE;
    TNoteFile BE;
    BE.Order = BigEndian;
    auto With = [](std::string Make, std::string Model = "Model X", TEndianness Order = SmallEndian) {
        TNoteFile F;
        F.Make = std::move(Make);
        F.Model = std::move(Model);
        F.Order = Order;
        return F;
    };
    // The origin for offsets counted from the start of the EXIF TIFF data. Cases built with it
    // expect doFromExifStart.
    const int64_t Exif = LE.ExifOrigin();
    // NoteIFD's second argument is where the IFD starts in the note, equal to the header length
    // placed before it (12 after a 12-byte header). Its third argument is the origin its offsets
    // count from: 0 for the note itself (doFromMakerNoteStart), Exif for the TIFF data, or the
    // start of a TIFF header of the note's own. The mixed-case make shows that the make comparison
    // is case-sensitive.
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
        {"Sony, camcorder header", With("SONY", "HDR-HC3"), "SONY CAM " + Bin({0, 0, 0}) + NoteIFD(SmallEndian, 12, Exif),
         "TSonyMakerNote", SmallEndian, doFromExifStart},
        {"Sony, Olympus-made note of 8 header bytes", With("SONY", "DSC-S500"),
         Text("PREMI\0\0\0"sv) + NoteIFD(SmallEndian, 8, Exif), "TSonyMakerNote", SmallEndian, doFromExifStart},
        {"Pentax with a byte order after AOC", With("PENTAX Corporation"),
         "AOC" + Bin({0}) + "MM" + NoteIFD(BigEndian, 6, Exif), "TPentaxMakerNote", BigEndian, doFromExifStart},
        {"Pentax, newer header", With("PENTAX", "PENTAX Q", BigEndian), Text("PENTAX \0II"sv) + NoteIFD(SmallEndian, 10, 0),
         "TPentaxType2MakerNote", SmallEndian, doFromMakerNoteStart},
        {"Ricoh of the Pentax line", With("RICOH IMAGING COMPANY, LTD."), Text("RICOH\0MM"sv) + NoteIFD(BigEndian, 8, 0),
         "TPentaxType2MakerNote", BigEndian, doFromMakerNoteStart},
        // The IFD's offset is little-endian whatever the file's byte order.
        {"Fujifilm in a big-endian file", With("FUJIFILM", "FinePix40i", BigEndian),
         "FUJIFILM" + Bin({12, 0, 0, 0}) + NoteIFD(SmallEndian, 12, 0), "TFujifilmMakerNote", SmallEndian,
         doFromMakerNoteStart},
        {"Fujifilm, IFD further on", With("FUJIFILM"), "FUJIFILM" + Bin({16, 0, 0, 0, 0, 0, 0, 0}) + NoteIFD(SmallEndian, 16, 0),
         "TFujifilmMakerNote", SmallEndian, doFromMakerNoteStart},
        {"Olympus, older header", With("OLYMPUS OPTICAL CO.,LTD"), Text("OLYMP\0\x01\0"sv) + NoteIFD(SmallEndian, 8, Exif),
         "TOlympusMakerNote", SmallEndian, doFromExifStart},
        {"Epson", With("SEIKO EPSON CORP."), Text("EPSON\0\x01\0"sv) + NoteIFD(SmallEndian, 8, Exif), "TOlympusMakerNote",
         SmallEndian, doFromExifStart},
        {"Olympus, newer header", With("OLYMPUS IMAGING CORP.", "E-M5", BigEndian),
         Text("OLYMPUS\0II\x03\0"sv) + NoteIFD(SmallEndian, 12, 0), "TOlympusType2MakerNote", SmallEndian,
         doFromMakerNoteStart},
        {"OM System", With("OM Digital Solutions"), Text("OM SYSTEM\0\0\0MM\x04\0"sv) + NoteIFD(BigEndian, 16, 0),
         "TOlympusType2MakerNote", BigEndian, doFromMakerNoteStart},
        // No byte order in the header: the other one is tried.
        {"Casio type 2, big-endian note in a little-endian file", With("CASIO COMPUTER CO.,LTD"),
         Text("QVC\0\0\0"sv) + NoteIFD(BigEndian, 6, Exif), "TCasioType2MakerNote", BigEndian, doFromExifStart},
        {"Apple", With("Apple", "iPhone 6"), Text("Apple iOS\0\0\x01MM"sv) + NoteIFD(BigEndian, 14, 0), "TAppleMakerNote",
         BigEndian, doFromMakerNoteStart},
        {"Ricoh", With("RICOH", "Caplio GX"), Text("Ricoh\0\0\0"sv) + NoteIFD(SmallEndian, 8, Exif), "TRicohMakerNote",
         SmallEndian, doFromExifStart},
        {"Ricoh, TIFF header", With("RICOH", "Caplio R1"), BigEndianHeader + NoteIFD(BigEndian, 8, Exif),
         "TRicohMakerNote", BigEndian, doFromExifStart},
        {"Sanyo", With("SANYO Electric Co.,Ltd."), Text("SANYO\0\x01\0"sv) + NoteIFD(SmallEndian, 8, Exif),
         "TSanyoMakerNote", SmallEndian, doFromExifStart},
        {"Sigma", With("SIGMA"), Text("SIGMA\0\0\0\x01\0"sv) + NoteIFD(SmallEndian, 10, Exif), "TSigmaMakerNote",
         SmallEndian, doFromExifStart},
        {"Foveon", With("FOVEON"), Text("FOVEON\0\0\x01\0"sv) + NoteIFD(SmallEndian, 10, Exif), "TSigmaMakerNote",
         SmallEndian, doFromExifStart},
        {"Leica made by Panasonic", With("LEICA", "D-LUX 3"), Text("LEICA\0\0\0"sv) + NoteIFD(SmallEndian, 8, Exif),
         "TLeicaMakerNote", SmallEndian, doFromExifStart},
        {"Leica M8", With("Leica Camera AG", "M8 Digital Camera"), Text("LEICA\0\0\0"sv) + NoteIFD(SmallEndian, 8, 0),
         "TLeicaMakerNote", SmallEndian, doFromMakerNoteStart},
        {"Leica X1", With("LEICA CAMERA AG", "LEICA X1"), Text("LEICA\0\x01\0"sv) + NoteIFD(SmallEndian, 8, 0),
         "TLeicaMakerNote", SmallEndian, doFromMakerNoteStart},
        {"Leica Q", With("LEICA CAMERA AG", "LEICA Q (Typ 116)"), Text("LEICA\0\x08\0"sv) + NoteIFD(SmallEndian, 8, Exif),
         "TLeicaMakerNote", SmallEndian, doFromExifStart},
        {"Leica D-Lux 7", With("LEICA CAMERA AG", "D-Lux 7"), Text("LEICA CAMERA AG\0\0\0"sv) + NoteIFD(SmallEndian, 18, Exif),
         "TLeicaMakerNote", SmallEndian, doFromExifStart},
        {"GE", With("General Imaging Co."), Text("GE\0\0"sv) + std::string(14, '\0') + NoteIFD(SmallEndian, 18, Exif),
         "TGEMakerNote", SmallEndian, doFromExifStart},
        {"GE, offsets from the note, big-endian note in a little-endian file", With("GE"),
         Text("GENIC\0"sv) + std::string(12, '\x01') + NoteIFD(BigEndian, 18, 0), "TGEMakerNote", BigEndian,
         doFromMakerNoteStart},
        {"JVC", With("JVC KENWOOD", "GC-QX3HD"), "JVC " + NoteIFD(SmallEndian, 4, Exif), "TJVCMakerNote", SmallEndian,
         doFromExifStart},
        {"JVC, big-endian file", With("Victor", "GR-DV801", BigEndian), "JVC " + NoteIFD(BigEndian, 4, Exif), "TJVCMakerNote",
         BigEndian, doFromExifStart},
        {"Motorola", With("motorola", "XT1635-02"), Text("MOT\0\0\0\0\0"sv) + NoteIFD(SmallEndian, 8, 0),
         "TMotorolaMakerNote", SmallEndian, doFromMakerNoteStart},
        {"Motorola, big-endian note", With("motorola", "XT1635-02"), Text("MOT\0\0\0\0\0"sv) + NoteIFD(BigEndian, 8, 0),
         "TMotorolaMakerNote", BigEndian, doFromMakerNoteStart},
        // No class knows these; the IFD is found by its looks.
        {"generic, offsets from the note", With("Rollei", "Prego dp5200"), Text("ROLL\0\0\0\0"sv) + NoteIFD(SmallEndian, 8, 0),
         "TGenericMakerNote", SmallEndian, doFromMakerNoteStart},
        {"generic, offsets from the TIFF header", With("Rollei", "Prego dp5200"),
         Text("ROLL\0\0"sv) + NoteIFD(SmallEndian, 6, Exif), "TGenericMakerNote", SmallEndian, doFromExifStart},
        {"generic, big-endian IFD behind a byte order (Kodak)", With("EASTMAN KODAK COMPANY", "KODAK Z980"),
         "MM" + NoteIFD(BigEndian, 2, Exif), "TGenericMakerNote", BigEndian, doFromExifStart},
        {"generic, TIFF header of its own (Kodak)", With("EASTMAN KODAK COMPANY", "KODAK Z1015 IS"),
         LittleEndianHeader + NoteIFD(SmallEndian, 8, 0), "TGenericMakerNote", SmallEndian, doFromIFDStart},
        {"generic, TIFF header further on", With("Acme"), Text("ACME\0\0"sv) + BigEndianHeader + NoteIFD(BigEndian, 14, 6),
         "TGenericMakerNote", BigEndian, doFromIFDStart},
    };
    // Every note here carries the same two entries: tag 1 with the value 7, and tag 2 with the
    // text Fine. Each layout must yield exactly those, without load errors.
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile(C.File, C.Note)));
        EXPECT_EQ(Data.MakerNoteType()->ClassName(), C.Class);
        TExifMakerNote& Note = Data.MakerNote();
        EXPECT_EQ(Note.Endianness(), C.NoteOrder);
        EXPECT_EQ(Note.DataOffsetsType(), C.Origin);
        TExifSection& Section = Data.Sections(esMakerNote);
        // The note's Tags() is the esMakerNote section object itself, not a copy.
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
    // Entries are {tag, type, count, value or offset}. Offsets are counted from the prepended
    // 8-byte header: 8 + 2 (count) + 24 (two entries) + 4 (next IFD) = 38 for the 5-byte text, and
    // 38 + 5 = 43 for the rational (type 5).
    W.Directory({{4, 2, 5, 8 + 2 + 24 + 4}, {10, 5, 1, 8 + 2 + 24 + 4 + 5}});
    W.Raw(std::string("FINE\0", 5));
    // A TIFF rational is a numerator followed by a denominator, so these two longs give 3/2.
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
    // Tags that are not present read as an empty text and as a value that reports
    // MissingOrInvalid.
    EXPECT_EQ(Note->ColorMode(), "");
    EXPECT_TRUE(Note->DigitalZoom().MissingOrInvalid());
}

TEST(MakerNoteLayouts, NotesThatAreNoIFDStayUnrecognised)
{
    struct Case {
        const char* Name;
        std::string Make;
        std::string Note;
    };
    // Each of these notes loads without failing, but none yields a tag. In the header case, offset
    // 0xF0 (240) lies past the end of the 42-byte note.
    const Case Cases[] = {
        {"Ricoh's text", "RICOH", "Rev0107;Sf6C84;Rg76;Bg60;Gg42;Ll0;Ld0;Aj0004;Bn0B02900"},
        {"JVC's text without its make", "Acme", "VER:0100QTY:FINE"},
        {"Sony's PIC record", "SONY", Text("SONY PIC\0"sv) + std::string(40, '\x22')},
        {"Fujifilm header with the IFD outside the note", "FUJIFILM", "FUJIFILM" + Bin({0xF0, 0, 0, 0}) + std::string(30, '\x33')},
        {"Olympus header without a byte order", "OLYMPUS IMAGING CORP.", Text("OLYMPUS\0XX"sv) + std::string(30, '\x44')},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile({.Make = C.Make}, C.Note)));
        EXPECT_EQ(Data.Sections(esMakerNote).Count(), 0);
        EXPECT_EQ(Data.MakerNoteType()->ClassName(), "TUnrecognizedMakerNote");
    }
}

namespace {

// A record of Size zero bytes with Fields (offset, bytes) written into it.
std::string Record(size_t Size, std::initializer_list<std::pair<size_t, std::string>> Fields)
{
    // std::string::replace overwrites Bytes.size() characters in place. A field that runs past
    // Size would lengthen the record rather than being cut off.
    std::string R(Size, '\0');
    for (const auto& [Offset, Bytes] : Fields) R.replace(Offset, Bytes.size(), Bytes);
    return R;
}

// What a tag read from a fixed-field note must show: its ID, type, element count and text.
struct TField {
    TTiffTagID ID;
    TTiffDataType DataType;
    int32_t Count;
    std::string Text;

    bool operator==(const TField&) const = default;
};

// Lets gtest print a TField in failure messages, with the ID in hex; std::dec restores decimal
// output before Count.
std::ostream& operator<<(std::ostream& Out, const TField& F)
{
    return Out << "{0x" << std::hex << F.ID << std::dec << ", " << static_cast<int>(F.DataType) << ", " << F.Count << ", \""
               << F.Text << "\"}";
}

}  // namespace

// Notes of fixed fields rather than an IFD: each field is a tag of its type and count, its ID
// the field's offset in the record (JVC's text: the field's place in the note).
TEST(MakerNoteRecords, FieldsBecomeTagsOfTheirTypeAndCount)
{
    // Values are big-endian here: 0x0870 = 2160, 0x07D1 = 2001, 0x00001388 = 5000, and 0xFE0C read
    // as signed is -500. The single byte 0xFF read as a signed byte is -1.
    const std::string KDKRecord =
        Record(0x6C, {{0, "DC4800"}, {0x09, Bin({1})}, {0x0C, Bin({0x08, 0x70})}, {0x10, Bin({0x07, 0xD1})},
                      {0x12, Bin({5, 17})}, {0x20, Bin({0, 0, 0x13, 0x88})}, {0x24, Bin({0xFE, 0x0C})}, {0x6B, Bin({0xFF})}});
    // Layout is checked only for TKodakMakerNote. Count is the number of tags read, and Expected
    // lists a subset of them.
    struct Case {
        const char* Name;
        TNoteFile File;
        std::string Note;
        std::string_view Class;
        std::string_view Layout;  // Kodak's
        TEndianness Order;
        int Count;                     // tags read
        std::vector<TField> Expected;  // some of them
    };
    // The cut-short case reads 0x70, 0x08 little-endian as 2160. Its 16-byte record stops at the
    // field at 0x0E, so only 5 tags fit. In the text notes the IDs are positions (1, 2), and the
    // count is the field's length: 8 for VER:0100 and 7 for QTY:STD.
    const Case Cases[] = {
        {"Kodak KDK, big-endian", {.Make = "EASTMAN KODAK COMPANY", .Model = "KODAK DC4800 ZOOM CAMERA"},
         "KDK INFO" + KDKRecord, "TKodakMakerNote", "KDK", BigEndian, 34,
         {{0x00, tdAscii, 8, "DC4800"}, {0x09, tdByte, 1, "1"}, {0x0C, tdWord, 1, "2160"}, {0x10, tdWord, 1, "2001"},
          {0x12, tdByte, 2, "5,17"}, {0x20, tdLongWord, 1, "5000"}, {0x24, tdSmallInt, 1, "-500"}, {0x6B, tdShortInt, 1, "-1"}}},
        // Fields past the end are left out, the last one that fits is read.
        {"Kodak KDK, little-endian and cut short", {.Make = "EASTMAN KODAK COMPANY", .Model = "KODAK DC3400"},
         "KDK" + Bin({0, 0, 0, 0, 0}) + Record(0x10, {{0x0C, Bin({0x70, 0x08})}}), "TKodakMakerNote", "KDK", SmallEndian, 5,
         {{0x0C, tdWord, 1, "2160"}, {0x0E, tdWord, 1, "0"}}},
        {"Kodak type 2 (also in other makers' files)", {.Make = "Hewlett-Packard", .Model = "HP PhotoSmart C912"},
         Record(0x74, {{0x08, "Eastman Kodak Company"}, {0x28, "KODAK DC265"}, {0x6C, Bin({0, 0, 0x06, 0})}}),
         "TKodakMakerNote", "type 2", BigEndian, 4,
         {{0x08, tdAscii, 32, "Eastman Kodak Company"}, {0x28, tdAscii, 32, "KODAK DC265"}, {0x6C, tdLongWord, 1, "1536"}}},
        {"Kodak type 3, by the year", {.Make = "EASTMAN KODAK COMPANY", .Model = "KODAK DX3600"},
         Record(0x50, {{0x0C, Bin({0x07, 0xD2})}, {0x37, Bin({0xFE})}, {0x3C, Bin({0x01, 0x18})}, {0x4E, Bin({0, 100})}}),
         "TKodakMakerNote", "type 3", BigEndian, 8,
         {{0x0C, tdWord, 1, "2002"}, {0x37, tdShortInt, 1, "-2"}, {0x3C, tdWord, 1, "280"}, {0x4E, tdWord, 1, "100"}}},
        {"Kodak type 5, by the model", {.Make = "EASTMAN KODAK COMPANY", .Model = "KODAK CX4230 ZOOM CAMERA"},
         Record(0x30, {{0x14, Bin({0, 0, 0x03, 0xE8})}, {0x1E, Bin({0, 200})}, {0x2B, Bin({1})}}), "TKodakMakerNote", "type 5",
         BigEndian, 9, {{0x14, tdLongWord, 1, "1000"}, {0x1E, tdWord, 1, "200"}, {0x2B, tdByte, 1, "1"}}},
        {"Kodak type 6, little-endian model", {.Make = "EASTMAN KODAK COMPANY", .Model = "KODAK DX3700 DIGITAL CAMERA"},
         Record(0x24, {{0x18, Bin({0x18, 0x01})}, {0x22, Bin({1, 0})}}), "TKodakMakerNote", "type 6", SmallEndian, 7,
         {{0x18, tdWord, 1, "280"}, {0x22, tdWord, 1, "1"}}},
        {"Kodak type 7, a serial number first", {.Make = "Eastman Kodak Company", .Model = "KODAK EASYSHARE M320"},
         Record(0x40, {{0, "KCXGJ82401234 "}}), "TKodakMakerNote", "type 7", SmallEndian, 1,
         {{0x00, tdAscii, 16, "KCXGJ82401234 "}}},
        {"Kodak type 9, a date at byte 20", {.Make = "Eastman Kodak Company", .Model = "KODAK C1013"},
         Record(0xD0, {{0, Text("IIII\x02\0"sv)}, {0x0C, Bin({0x18, 0x01})}, {0x14, "2010/03/04 12:34:56"}, {0x57, "Fw 1.02"}}),
         "TKodakMakerNote", "type 9", SmallEndian, 7,
         {{0x0C, tdWord, 1, "280"}, {0x14, tdAscii, 20, "2010/03/04 12:34:56"}, {0x57, tdAscii, 16, "Fw 1.02"}}},
        {"JVC text", {.Make = "Victor", .Model = "GR-DV801"}, Text("VER:0100QTY:FINE\0\0"sv), "TJVCTextMakerNote", "",
         SmallEndian, 2, {{1, tdAscii, 8, "VER:0100"}, {2, tdAscii, 8, "QTY:FINE"}}},
        {"JVC text, 3 characters at the end, junk between", {.Make = "JVC KENWOOD", .Model = "GC-X1"},
         Text("VER:0100 \x01QTY:STD"sv), "TJVCTextMakerNote", "", SmallEndian, 2,
         {{1, tdAscii, 8, "VER:0100"}, {2, tdAscii, 7, "QTY:STD"}}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile(C.File, C.Note)));
        EXPECT_EQ(Data.MakerNoteType()->ClassName(), C.Class);
        TExifMakerNote& Note = Data.MakerNote();
        // Every note here is read as fixed fields, not as an IFD, so none of them has an offset
        // origin.
        EXPECT_EQ(Note.DataOffsetsType(), doCustomFormat);
        EXPECT_EQ(Note.Endianness(), C.Order);
        if (auto* Kodak = dynamic_cast<TKodakMakerNote*>(&Note)) {
            EXPECT_EQ(Kodak->Layout(), C.Layout);
        }
        TExifSection& Section = Data.Sections(esMakerNote);
        EXPECT_EQ(Section.Count(), C.Count);
        EXPECT_TRUE(Section.LoadErrors().Empty());
        for (const TField& Want : C.Expected) {
            TExifTag* Tag;
            // Find reports whether the ID exists and, if so, sets Tag.
            ASSERT_TRUE(Section.Find(Want.ID, Tag)) << Want;
            std::string Shown = Tag->GetAsString();
            // ASCII fields are padded with zeros up to their count (8 for the six characters of
            // DC4800), so only the text before the first zero is compared. When there is no zero,
            // find returns npos and min keeps the whole text.
            Shown.resize(std::min(Shown.size(), Shown.find('\0')));
            EXPECT_EQ((TField{Tag->ID(), Tag->DataType(), Tag->ElementCount(), Shown}), Want);
        }
    }
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, NoteFile({.Make = "JVC KENWOOD"}, "VER:0100QTY:FINE")));
    auto* JVC = dynamic_cast<TJVCTextMakerNote*>(&Data.MakerNote());
    ASSERT_NE(JVC, nullptr);
    // Field returns the text after the key and its colon. A key that is only a prefix of one in
    // the note, such as QT, returns an empty text.
    EXPECT_EQ(JVC->Field("QTY"), "FINE");
    EXPECT_EQ(JVC->Field("QT"), "");
}

// The generic reader takes an IFD only where everything about it is sound: what fails one check
// stays unread, and random bytes give no IFD and no fault.
TEST(MakerNoteGeneric, OnlyASoundIFDIsRead)
{
    // An 8-byte lead followed by a little-endian IFD and then Tail. By default the tail is the
    // five bytes of Fine with its terminating zero.
    const auto Note = [](std::vector<TestTiff::Entry> Entries, std::string Tail = std::string("Fine\0", 5)) {
        TestTiff::Writer W(SmallEndian, false);
        W.Directory(Entries);
        W.Raw(Tail);
        return Text("ROLL\0\0\0\0"sv) + W.Str();
    };
    // 8 lead bytes + 2 for the count + 24 for two entries + 4 for the next-IFD offset = 38.
    const uint32_t FineAt = 8 + 2 + 2 * 12 + 4;  // behind two entries, from the note
    struct Case {
        const char* Name;
        std::string Note;
        std::string_view Class;
    };
    // Each bad case breaks one check. With FineAt + 2 = 40, five bytes run to 45, past the 43-byte
    // note. Offset 10 points into the entries. 40 entries would need 480 bytes. A count of 2^24 is
    // too large. Type 0x0E is unknown. A TIFF header that points at no IFD is rejected. An IFD
    // after 34 lead bytes starts beyond where the finder looks.
    const Case Cases[] = {
        {"sound", Note({{1, 3, 1, 7}, {2, 2, 5, FineAt}}), "TGenericMakerNote"},
        {"no entries", Text("ROLL\0\0\0\0"sv) + Bin({0, 0, 0, 0, 0, 0}) + std::string(20, 'x'), "TUnrecognizedMakerNote"},
        {"an unknown type", Note({{1, 3, 1, 7}, {2, 0x0E, 5, FineAt}}), "TUnrecognizedMakerNote"},
        {"a count of 2^24", Note({{1, 3, 1, 7}, {2, 1, 0x01000000, FineAt}}), "TUnrecognizedMakerNote"},
        {"a value past the note", Note({{1, 3, 1, 7}, {2, 2, 5, FineAt + 2}}), "TUnrecognizedMakerNote"},
        {"a value within the entries", Note({{1, 3, 1, 7}, {2, 2, 5, 10}}), "TUnrecognizedMakerNote"},
        {"more entries than the note holds", Note({{1, 3, 1, 7}}).substr(0, 8) + Bin({40, 0}) + std::string(30, '\0'),
         "TUnrecognizedMakerNote"},
        {"a TIFF header over no IFD", Text("ROLL\0\0II\x2A\0\x08\0\0\0"sv) + std::string(30, '\xEE'), "TUnrecognizedMakerNote"},
        {"the IFD beyond the first 32 bytes", std::string(34, 'x') + Note({{1, 3, 1, 7}}).substr(8), "TUnrecognizedMakerNote"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile({.Make = "Rollei"}, C.Note)));
        // The section holds tags exactly when the generic class was chosen.
        EXPECT_EQ(Data.Sections(esMakerNote).Count() > 0, C.Class != "TUnrecognizedMakerNote");
        EXPECT_EQ(Data.MakerNoteType()->ClassName(), C.Class);
    }
    // Whatever random bytes make of it, every value read lies in the note.
    uint32_t Seed = 12345;
    // A linear congruential step. The comma operator stores the new seed and then returns bits 16
    // to 23 of it. The fixed start seed makes every run see the same bytes.
    const auto Next = [&Seed] { return Seed = Seed * 1103515245 + 12345, static_cast<uint8_t>(Seed >> 16); };
    int Generic = 0;
    for (int I = 0; I < 2000; ++I) {
        // Lengths from 10 to 129, since Next() % 120 ranges from 0 to 119.
        std::string Bytes(10 + Next() % 120, '\0');
        // About a quarter of the bytes are forced to zero (64 of 256 values pass % 4 == 0). The
        // others take a fresh random byte, which can itself be zero.
        for (char& B : Bytes) B = static_cast<char>(Next() % 4 == 0 ? 0 : Next());
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile({.Make = "Rollei"}, Bytes)));
        if (Data.MakerNoteType()->ClassName() != "TGenericMakerNote") continue;
        ++Generic;
        // For notes that the generic class did accept, no value may point outside the note.
        EXPECT_FALSE(Data.Sections(esMakerNote).LoadErrors().Contains(leBadOffset));
    }
    // Fewer than 40 of the 2000 random notes, under 2 percent, may pass as an IFD.
    EXPECT_LT(Generic, 40);
}

// Samsung's notes begin with the version entry; the values count from the note when they fit there.
TEST(MakerNoteLayouts, SamsungOffsetsCountFromWhereTheValuesFit)
{
    const TNoteFile F{.Make = "Samsung"};
    const auto Note = [](TEndianness Order, int64_t Origin) {
        TestTiff::Writer W(Order, false);
        // The text sits right behind the directory: 2 + 24 + 4 = 30. There is no lead, because
        // these notes begin with the version entry. The stored offset is TextAt minus Origin, so
        // with Origin 0 it is 30, counted from the note.
        const int64_t TextAt = 2 + 2 * 12 + 4;
        // Entry 1 has type 7 and four bytes, so "0100" fits inline in the value field, built by
        // BytesField in the note's byte order.
        W.Directory({{1, 7, 4, TestTiff::BytesField(Order, "0100")}, {2, 2, 5, static_cast<uint32_t>(TextAt - Origin)}});
        W.Raw(std::string("Fine\0", 5));
        return W.Str();
    };
    struct Case {
        const char* Name;
        std::string Note;
        TEndianness NoteOrder;
        TExifDataOffsetsType Origin;
    };
    const Case Cases[] = {
        {"offsets from the note", Note(SmallEndian, 0), SmallEndian, doFromMakerNoteStart},
        {"offsets from the TIFF header", Note(SmallEndian, F.ExifOrigin()), SmallEndian, doFromExifStart},
        {"big-endian note in a little-endian file", Note(BigEndian, 0), BigEndian, doFromMakerNoteStart},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile(F, C.Note)));
        EXPECT_EQ(Data.MakerNoteType()->ClassName(), "TSamsungMakerNote");
        EXPECT_EQ(Data.MakerNote().Endianness(), C.NoteOrder);
        EXPECT_EQ(Data.MakerNote().DataOffsetsType(), C.Origin);
        EXPECT_EQ(Data.Sections(esMakerNote).GetStringValue(2), "Fine");
    }
    // Without the version entry first it is some other note.
    TExifData Data;
    // The same two entries without the version entry first are not taken by TSamsungMakerNote and
    // fall through to the headerless class.
    ASSERT_TRUE(LoadGraphic(Data, NoteFile(F, NoteIFD(SmallEndian, 0, F.ExifOrigin()))));
    EXPECT_EQ(Data.MakerNoteType()->ClassName(), "THeaderlessMakerNote");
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
    // Only the first case reads after switching byte order. Bytes of 0xEE give nothing in either
    // order. In the type 3 case the class stays chosen by its header, but its IFD offset points
    // past the one following byte.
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
        // That case needs the make NIKON for the type 3 class to be tried. The others use the
        // default file.
        if (C.Class == "TNikonType3MakerNote") F.Make = "NIKON";
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile(F, C.Note)));
        TExifSection& Section = Data.Sections(esMakerNote);
        EXPECT_EQ(Data.MakerNoteType()->ClassName(), C.Class);
        EXPECT_EQ(IDsOf(Section), C.IDs);
        // The load errors are compared as a whole set, so no additional error kind may appear.
        EXPECT_EQ(Section.LoadErrors(), C.Errors);
    }
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, NoteFile(TNoteFile(), Cases[0].Note)));
    // After the retry, the note reports the byte order that succeeded, not the file's.
    EXPECT_EQ(Data.MakerNote().Endianness(), BigEndian);
}

// A camera's values may point anywhere; outside the note they become load errors, not reads.
TEST(MakerNoteByteOrder, OffsetsOutsideTheNoteAreLoadErrors)
{
    const TNoteFile F{.Make = "Canon"};
    // The note's position in the file. Offsets at Base + 500 point 500 bytes beyond where the note
    // begins, past its end.
    const uint32_t Base = F.NoteAt;
    TestTiff::Writer W(SmallEndian, false);
    // Three sound short entries alternate with three bad ones. The last declares 0x40000000 longs
    // of 4 bytes each, which is 2^32 bytes.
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
    // All three bad values are reported as the single error kind leBadTagHeader.
    EXPECT_EQ(Section.LoadErrors(), TMetadataLoadErrors{leBadTagHeader});
    std::vector<bool> WellFormed;
    for (auto& Tag : Section) WellFormed.push_back(Tag.WellFormed());
    // WellFormed is false for exactly the three entries whose values lie outside the note.
    EXPECT_EQ(WellFormed, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST(MakerNoteOffsets, OffsetSchemaSaysHowFarTheNoteWasMoved)
{
    // The note lies at 1200, and OffsetSchema records that it was moved by 1000 bytes.
    TNoteFile Moved{.Make = "Canon", .NoteAt = 1200, .OffsetSchema = 1000};
    // The offsets still point where the note lay before: 1000 bytes earlier.
    const std::string Note = NoteIFD(SmallEndian, 0, Moved.ExifOrigin());
    TExifData Data;
    ASSERT_TRUE(LoadGraphic(Data, NoteFile(Moved, Note)));
    // Adding the recorded 1000 brings the offset of the text back into the note.
    EXPECT_EQ(Data.Sections(esMakerNote).GetStringValue(2), "Fine");

    // Unexplained, the move leaves the text out of reach; the entries themselves are sound.
    TNoteFile Unexplained = Moved;
    Unexplained.OffsetSchema = 0;
    // Loading into the same Data replaces what the first load read.
    ASSERT_TRUE(LoadGraphic(Data, NoteFile(Unexplained, Note)));
    EXPECT_EQ(Data.MakerNoteType()->ClassName(), "TCanonMakerNote");
    TExifSection& Section = Data.Sections(esMakerNote);
    EXPECT_EQ(IDsOf(Section), (TIDs{1, 2}));
    EXPECT_EQ(Section.GetWordValue(1, 0, 0), 7);
    // The text is out of reach, so it reads as empty and is reported as leBadTagHeader. Tag 1
    // still holds 7, because its value is inline.
    EXPECT_EQ(Section.GetStringValue(2), "");
    EXPECT_EQ(Section.LoadErrors(), TMetadataLoadErrors{leBadTagHeader});
}

// Offsets that count from the note itself stay right wherever the note goes.
TEST(MakerNoteOffsets, OffsetSchemaDoesNotMoveOffsetsCountedFromTheNote)
{
    struct Case {
        const char* Name;
        TNoteFile File;
        std::string Note;
    };
    // Both notes count their offsets from the note itself (origin 0), so OffsetSchema's 1000 must
    // not shift them.
    const Case Cases[] = {
        {"Fujifilm", {.Make = "FUJIFILM", .NoteAt = 1200, .OffsetSchema = 1000},
         "FUJIFILM" + Bin({12, 0, 0, 0}) + NoteIFD(SmallEndian, 12, 0)},
        {"Sony DSLR-A100", {.Make = "SONY", .Model = "DSLR-A100", .NoteAt = 1200, .OffsetSchema = 1000},
         "SONY DSC " + Bin({0, 0, 0}) + NoteIFD(SmallEndian, 12, 0)},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile(C.File, C.Note)));
        EXPECT_EQ(Data.Sections(esMakerNote).GetStringValue(2), "Fine");
    }
}

// Canon ends its notes with a TIFF header mark and the offset the note was written at.
TEST(MakerNoteOffsets, ACanonNoteMovedByAnEditorIsReadWhereItsFooterSays)
{
    // The offset at which the note was first written, as recorded in its footer.
    const uint32_t WrittenAt = 144;
    // Eight bytes: the 4-byte mark followed by the offset, both in the given byte order.
    const auto Footer = [](std::string Mark, uint32_t At, TEndianness Order) {
        TestTiff::Writer W(Order, false);
        W.Raw(Mark);
        W.U32(At);
        return W.Str();
    };
    const std::string LittleMark = "II" + Bin({0x2A, 0}), BigMark = "MM" + Bin({0, 0x2A});
    // Moved lies 128 bytes later, at 272. Declared records the same 128-byte move in OffsetSchema
    // as well. It still reads Fine, so the move is counted only once.
    const TNoteFile InPlace{.Make = "Canon", .NoteAt = WrittenAt};
    const TNoteFile Moved{.Make = "Canon", .NoteAt = WrittenAt + 128};
    TNoteFile Declared = Moved;
    Declared.OffsetSchema = 128;
    // Offsets counted with an origin of -WrittenAt, fitting a note that lies at 144.
    const std::string AsWritten = NoteIFD(SmallEndian, 0, -int64_t{WrittenAt});
    struct Case {
        const char* Name;
        TNoteFile File;
        std::string Note;
        std::string Text;
    };
    // In the last case the footer's byte order differs from the note's, so it is ignored. The
    // 128-byte move is then left uncorrected and the text reads as empty.
    const Case Cases[] = {
        {"in place", InPlace, AsWritten + Footer(LittleMark, WrittenAt, SmallEndian), "Fine"},
        {"moved", Moved, AsWritten + Footer(LittleMark, WrittenAt, SmallEndian), "Fine"},
        {"moved, and OffsetSchema says so too", Declared, AsWritten + Footer(LittleMark, WrittenAt, SmallEndian), "Fine"},
        // The editor rewrote the offsets but not the footer: the values end right before it.
        {"moved with its offsets", Moved, NoteIFD(SmallEndian, 0, Moved.ExifOrigin()) + Footer(LittleMark, WrittenAt, SmallEndian),
         "Fine"},
        {"a footer in the other byte order is none", Moved, AsWritten + Footer(BigMark, WrittenAt, BigEndian), ""},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile(C.File, C.Note)));
        TExifSection& Section = Data.Sections(esMakerNote);
        EXPECT_EQ(IDsOf(Section), (TIDs{1, 2}));
        EXPECT_EQ(Section.GetStringValue(2), C.Text);
    }
}

// A value outside the note may lie elsewhere in the EXIF block: it is a load error, but the
// entries after it are read all the same, as they are behind entries whose own fields are bad.
TEST(MakerNoteOffsets, ValuesOutsideTheNoteDoNotEndTheIFD)
{
    const TNoteFile F{.Make = "Canon"};
    // Past lies beyond the note's end. Before points into IFD0, ahead of the note.
    const uint32_t Past = F.NoteAt + 500, Before = MakeAt;
    struct Case {
        const char* Name;
        TEndianness Order;
        std::vector<TestTiff::Entry> Entries;
        TIDs IDs;
        std::vector<bool> WellFormed;
        TMetadataLoadErrors Errors;
    };
    // In the big-endian case, 7 << 16 is written as the bytes 00 07 00 00, whose first two bytes
    // read as the short 7. Entries of the unknown type 0x4242 are kept but are not well formed,
    // and the entries after them are still read.
    const Case Cases[] = {
        {"two values outside in a row",
         SmallEndian,
         {{1, 3, 1, 7}, {2, 2, 8, Past}, {3, 2, 8, Before}, {4, 3, 1, 9}, {5, 3, 1, 11}},
         {1, 2, 3, 4, 5},
         {true, false, false, true, true},
         {leBadTagHeader}},
        // Too short for the count rule alone, and the other byte order reads nothing.
        {"one sound entry and one value outside", SmallEndian, {{1, 3, 1, 7}, {2, 2, 8, Past}}, {1, 2}, {true, false},
         {leBadTagHeader}},
        {"the other byte order, values outside",
         BigEndian,
         {{1, 3, 1, 7 << 16}, {2, 2, 8, Past}, {3, 2, 8, Past}, {4, 3, 1, 9 << 16}},
         {1, 2, 3, 4},
         {true, false, false, true},
         {leBadTagHeader}},
        {"two entries of unknown types in a row",
         SmallEndian,
         {{1, 3, 1, 7}, {2, 3, 1, 8}, {3, 3, 1, 9}, {4, 0x4242, 1, 0}, {5, 0x4242, 1, 0}, {6, 3, 1, 10}},
         {1, 2, 3, 4, 5, 6},
         {true, true, true, false, false, true},
         {leBadTagHeader}},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TestTiff::Writer W(C.Order, false);
        W.Directory(C.Entries);
        TExifData Data;
        ASSERT_TRUE(LoadGraphic(Data, NoteFile(F, W.Str())));
        TExifSection& Section = Data.Sections(esMakerNote);
        EXPECT_EQ(IDsOf(Section), C.IDs);
        std::vector<bool> WellFormed;
        for (auto& Tag : Section) WellFormed.push_back(Tag.WellFormed());
        EXPECT_EQ(WellFormed, C.WellFormed);
        EXPECT_EQ(Section.LoadErrors(), C.Errors);
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// Takes every maker note.
class TCatchAllMakerNote : public THeaderlessMakerNote {
public:
    static constexpr std::string_view ClassName = "TCatchAllMakerNote";
    // Accepts any note and reports no header bytes, so its place in the registry alone decides
    // whether it wins.
    static bool FormatIsOK(TExifTag&, int& HeaderSize)
    {
        HeaderSize = 0;
        return true;
    }
    // Passes its own class descriptor to the base, which is how MakerNoteType() later reports
    // TCatchAllMakerNote.
    explicit TCatchAllMakerNote(TExifSection& ASection) : THeaderlessMakerNote(ASection, MakerNoteClass<TCatchAllMakerNote>()) {}
};

// The registry is the process's: what a test registers goes again at its end.
struct TRegistration {
    // Registers the catch-all class at the given priority for the lifetime of this object.
    explicit TRegistration(TCustomExifData::TMakerNoteTypePriority Priority)
    {
        TCustomExifData::RegisterMakerNoteType(MakerNoteClass<TCatchAllMakerNote>(), Priority);
    }
    // Unregisters in the destructor, so the class leaves the registry however the enclosing scope
    // ends.
    ~TRegistration() { TCustomExifData::UnregisterMakerNoteType(MakerNoteClass<TCatchAllMakerNote>()); }
};

// Uses EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
// return void.
std::string_view ClassChosenFor(const std::string& Make)
{
    TExifData Data;
    EXPECT_TRUE(LoadGraphic(Data, NoteFile({.Make = Make}, NoteIFD(SmallEndian, 0, TNoteFile().ExifOrigin()))));
    return Data.MakerNoteType()->ClassName();
}

}  // namespace

TEST(MakerNoteRegistry, PriorityDecidesWhichClassIsTriedFirst)
{
    // Without the catch-all class, the make Canon gives TCanonMakerNote.
    EXPECT_EQ(ClassChosenFor("Canon"), "TCanonMakerNote");
    {
        // At mtTestForFirst the catch-all class is tried before TCanonMakerNote and takes the
        // note.
        const TRegistration First(TCustomExifData::mtTestForFirst);
        EXPECT_EQ(ClassChosenFor("Canon"), "TCatchAllMakerNote");
        // Registered again it moves: there is one entry, now tried last.
        TCustomExifData::RegisterMakerNoteType(MakerNoteClass<TCatchAllMakerNote>(), TCustomExifData::mtTestForLast);
        EXPECT_EQ(ClassChosenFor("Canon"), "TCanonMakerNote");
        // A make that no registered class matches reaches the catch-all class rather than
        // THeaderlessMakerNote, so the catch-all class is tried first even at the last priority.
        EXPECT_EQ(ClassChosenFor("Acme"), "TCatchAllMakerNote");
    }
    // Once First is destroyed, the catch-all class is gone and Acme falls back to the headerless
    // class.
    EXPECT_EQ(ClassChosenFor("Acme"), "THeaderlessMakerNote");
    // Registering a null class leaves the choice unchanged.
    TCustomExifData::RegisterMakerNoteType(nullptr, TCustomExifData::mtTestForFirst);
    EXPECT_EQ(ClassChosenFor("Canon"), "TCanonMakerNote");
}

// ---------------------------------------------------------------------------------------------

TEST(MakerNoteStages, ReadingTheNoteIsNoChange)
{
    TExifData Data;
    int Changes = 0;
    // Counts every OnChange callback, to show that reading the note triggers none.
    Data.SetOnChange([&](TCustomExifData&) { ++Changes; });
    // Read twice (the other byte order succeeds), which clears the section in between.
    ASSERT_TRUE(LoadGraphic(Data, NoteFile({}, NoteIFD(BigEndian, 0, TNoteFile().ExifOrigin()))));
    EXPECT_EQ(Data.Sections(esMakerNote).Count(), 2);
    // Clearing and refilling the section during the retry does not count as a change.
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
    // The MakerNote tag lives in the esDetails section.
    ASSERT_TRUE(Data.Sections(esDetails).Find(ttMakerNote, Tag));
    // Shortening the raw tag is an edit. It fires OnChange once and discards the parsed note,
    // leaving an unrecognised note with an empty section.
    Tag->SetElementCount(Tag->ElementCount() - 1);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Data.MakerNoteType()->ClassName(), "TUnrecognizedMakerNote");
    EXPECT_EQ(Data.Sections(esMakerNote).Count(), 0);

    ASSERT_TRUE(LoadGraphic(Data, NoteFile({.Make = "Canon"}, NoteIFD(SmallEndian, 0, TNoteFile().ExifOrigin()))));
    // Touching the section first means the removal below acts on a note that was already read.
    Data.Sections(esMakerNote);
    Data.RemoveMakerNote();
    // The second change comes from RemoveMakerNote; the reload itself counted none.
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
    // With the make changed, the Canon layout no longer applies to the same bytes.
    Data.Sections(esGeneral).SetStringValue(ttMake, "Acme");
    // The container reads the note of the class it chose: a getter raises nothing.
    EXPECT_EQ(Data.Sections(esMakerNote).Count(), 0);
    EXPECT_EQ(Data.MakerNoteType()->ClassName(), "TUnrecognizedMakerNote");
    // Made directly, the class refuses.
    try {
        // Constructing the class directly on the section throws EInvalidMakerNoteFormat, because
        // the note no longer fits its layout.
        TCanonMakerNote Note(Data.Sections(esMakerNote));
        // Reached only if the constructor did not throw.
        ADD_FAILURE();
    } catch (const EInvalidMakerNoteFormat& E) {
        EXPECT_STREQ(E.what(), "Invalid MakerNote format");
    }
}
