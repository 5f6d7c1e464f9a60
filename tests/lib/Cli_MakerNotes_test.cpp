/*
 * Builds JPEG files that carry maker notes of several makers, each from raw note bytes plus a
 * camera make and model, and checks how exifant-cli handles them. NoteSamples supplies each file,
 * the class its note should be read as, and exiftool's group:tag names for selected entries.
 * NoteBytes reads a saved file's maker-note bytes back through TExifData, and AsExiftoolShows
 * reshapes an inspect value into exiftool's printed form. Inspect must report the expected class
 * and every listed entry, with values matching exiftool when it is installed. Setting the
 * description must leave each note byte for byte as it was, including a generic note whose entries
 * look like preview offsets.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/TestCli.h"
#include "lib/TestExifOwner.h"
#include "lib/TestExiftool.h"
#include "lib/TestMakerNotes.h"

using namespace Tessel::Exif;
using namespace std::string_view_literals;
using namespace TestMakerNotes;

namespace {

// A file with each of the notes read as a class of their own or as a generic IFD, and how
// exiftool names the entries `inspect` shows (by ID; "KEY:" before a value is JVC's field name).
struct TNoteSample {
    // The name written in the temp folder. exiftool's results are looked up by it.
    std::string FileName;
    TNoteFile File;
    // The raw bytes of the maker-note tag. They are written into the file unchanged and must come
    // back identical after a save.
    std::string Note;
    // The class name TExifData must report for this note. It views a string literal, so it never
    // dangles.
    std::string_view Class;
    // Pairs of an entry ID as inspect reports it and exiftool's name for that entry, read with -G1
    // group prefixes.
    std::vector<std::pair<TTiffTagID, std::string>> ExiftoolKeys;
};

std::vector<TNoteSample> NoteSamples()
{
    // Only this default file's ExifOrigin is used. It is handed to NoteIFD for the GE and JVC
    // samples, while the Motorola and generic samples pass 0.
    const TNoteFile LE;
    const int64_t Exif = LE.ExifOrigin();
    // The Kodak notes are plain byte buffers. The IDs listed for the Kodak samples below are
    // exactly the offsets filled in here.
    std::string KDK(0x6C, '\0');
    KDK.replace(0, 6, "DC4800");
    KDK[0x09] = 1;
    KDK.replace(0x0C, 2, Bin({0x08, 0x70}));
    KDK.replace(0x10, 2, Bin({0x07, 0xD1}));
    KDK[0x6B] = static_cast<char>(0xFF);
    std::string Type3(0x50, '\0');
    Type3.replace(0x0C, 2, Bin({0x07, 0xD2}));
    Type3[0x37] = static_cast<char>(0xFE);
    Type3.replace(0x4E, 2, Bin({0, 100}));
    std::string Type9(0xD0, '\0');
    Type9.replace(0, 6, Bin({'I', 'I', 'I', 'I', 2, 0}));
    // Each replace count equals the length of its text, so the buffer keeps its size of 0xD0.
    Type9.replace(0x14, 19, "2010/03/04 12:34:56");
    Type9.replace(0x34, 2, Bin({100, 0}));
    Type9.replace(0x57, 7, "Fw 1.02");
    // Each entry is file name, make and model, note bytes, expected class and exiftool keys. The
    // Rollei sample must fall back to TGenericMakerNote, which exiftool reports under
    // MakerUnknown.
    return {
        {"ge.jpg", {.Make = "General Imaging Co.", .Model = "E1050"}, std::string("GE\0\0", 4) + std::string(14, '\0') + NoteIFD(SmallEndian, 18, Exif),
         "TGEMakerNote", {{1, "GE:GE_0x0001"}, {2, "GE:GE_0x0002"}}},
        {"jvc.jpg", {.Make = "JVC KENWOOD", .Model = "GC-QX3HD"}, "JVC " + NoteIFD(BigEndian, 4, Exif), "TJVCMakerNote",
         {{1, "JVC:JVC_0x0001"}, {2, "JVC:CPUVersions"}}},
        {"jvc-text.jpg", {.Make = "Victor", .Model = "GR-DV801"}, "VER:0100QTY:FINE", "TJVCTextMakerNote",
         {{1, "JVC:MakerNoteVersion"}, {2, "JVC:Quality"}}},
        {"motorola.jpg", {.Make = "motorola", .Model = "XT1635-02"}, std::string("MOT\0\0\0\0\0", 8) + NoteIFD(SmallEndian, 8, 0),
         "TMotorolaMakerNote", {{1, "Motorola:Motorola_0x0001"}, {2, "Motorola:Motorola_0x0002"}}},
        {"kodak.jpg", {.Make = "EASTMAN KODAK COMPANY", .Model = "KODAK DC4800 ZOOM CAMERA"}, "KDK INFO" + KDK,
         "TKodakMakerNote",
         {{0x00, "Kodak:KodakModel"}, {0x09, "Kodak:Quality"}, {0x0C, "Kodak:KodakImageWidth"}, {0x10, "Kodak:YearCreated"},
          {0x6B, "Kodak:Sharpness"}}},
        {"kodak-type3.jpg", {.Make = "EASTMAN KODAK COMPANY", .Model = "KODAK DX3600"}, Type3, "TKodakMakerNote",
         {{0x0C, "Kodak:YearCreated"}, {0x37, "Kodak:Sharpness"}, {0x4E, "Kodak:ISO"}}},
        {"kodak-type9.jpg", {.Make = "Eastman Kodak Company", .Model = "KODAK C1013"}, Type9, "TKodakMakerNote",
         {{0x34, "Kodak:ISO"}, {0x57, "Kodak:FirmwareVersion"}}},
        {"generic.jpg", {.Make = "Rollei", .Model = "Prego dp5200"}, std::string("ROLL\0\0\0\0", 8) + NoteIFD(SmallEndian, 8, 0),
         "TGenericMakerNote", {{1, "MakerUnknown:Unknown_0x0001"}, {2, "MakerUnknown:Unknown_0x0002"}}},
    };
}

// The maker-note tag's bytes of a file; "" without one.
std::string NoteBytes(const fs::path& File)
{
    TExifData Data;
    Data.LoadFromGraphic(File.string());
    TExifTag* Note;
    // Without a maker-note tag the result is empty, which never equals a sample's note because
    // every sample note is non-empty.
    if (!Data.Sections(esDetails).Find(ttMakerNote, Note)) return {};
    // Copies DataSize bytes out of the tag into an owning string, so the result outlives Data.
    return std::string(reinterpret_cast<const char*>(Note->Data()), static_cast<size_t>(Note->DataSize()));
}

// A value as exiftool prints it: several numbers separated by spaces, a text up to its first NUL,
// without the field name of a text note.
std::string AsExiftoolShows(std::string Value)
{
    // Without a NUL, find gives npos and min keeps the full size. With one, the text is cut there,
    // so "Fw 1.02" followed by NUL padding becomes "Fw 1.02".
    Value.resize(std::min(Value.size(), Value.find('\0')));
    // A leading run of capitals ending in a colon is dropped, so "VER:0100" becomes "0100". Colon
    // > 0 spares a value that starts with ':'. A date such as "2010/03/04 12:34:56" starts with a
    // digit and stays whole.
    if (const size_t Colon = Value.find(':'); Colon != std::string::npos && Colon > 0 &&
        std::all_of(Value.begin(), Value.begin() + static_cast<std::ptrdiff_t>(Colon), [](char C) { return C >= 'A' && C <= 'Z'; }))
        Value.erase(0, Colon + 1);
    // Commas become spaces, so "1,2,3" compares equal to exiftool's "1 2 3".
    std::replace(Value.begin(), Value.end(), ',', ' ');
    return Value;
}

}  // namespace

TEST(CliMakerNotes, InspectShowsTheEntriesOfEachNoteAndExiftoolReadsTheSame)
{
    const TTempDir Dir;
    const auto Samples = NoteSamples();
    std::vector<std::string> Files;
    for (const auto& S : Samples) Files.push_back(Dir.Write(S.FileName, NoteFile(S.File, S.Note, true)).string());
    // The loop pairs Objects[I] with Samples[I], so the objects must come in the order the files
    // were given.
    const TJsonArray Objects = Inspect(Files);
    ASSERT_EQ(Objects.size(), Samples.size());
    const bool Oracle = ExiftoolInstalled();
    // -a keeps duplicate tags, -G1 prefixes each name with its group such as "Kodak:", -n prints
    // raw numbers, and -u includes unknown tags such as "GE:GE_0x0001". Without exiftool the map
    // stays empty and only our side is checked.
    const auto Exiftool = Oracle ? ExiftoolJson("-a -G1 -n -u", Dir.Path()) : std::map<std::string, TJsonObject>{};
    for (size_t I = 0; I < Samples.size(); ++I) {
        const TNoteSample& S = Samples[I];
        SCOPED_TRACE(S.FileName);
        const TJson& O = Objects[I];
        ASSERT_TRUE(O.Has("sections"));
        EXPECT_EQ(O["makerNote"].String(), S.Class);
        ASSERT_TRUE(O["sections"].Has("MakerNote"));
        std::map<int64_t, std::string> Values;
        // Maps entry id to printed value. A repeated id keeps its last value.
        for (const TJson& Tag : O["sections"]["MakerNote"]["tags"].Array()) Values[Tag["id"].Number()] = Tag["value"].String();
        // A note may hold more entries than those that have exiftool names listed.
        EXPECT_GE(Values.size(), S.ExiftoolKeys.size());
        for (const auto& [ID, Key] : S.ExiftoolKeys) {
            ASSERT_TRUE(Values.contains(ID)) << ID;
            // The entry's presence in inspect output has still been checked when exiftool is
            // missing.
            if (!Oracle) continue;
            const TJsonObject& Read = Exiftool.at(S.FileName);
            ASSERT_TRUE(Read.contains(Key)) << Key;
            EXPECT_EQ(AsExiftoolShows(Values[ID]), TextOf(Read.at(Key))) << Key;
        }
    }
}

// The notes are kept as they are, byte for byte, and exiftool reads everything but the new
// description as before.
TEST(CliMakerNotes, SettingTheDescriptionKeepsEachNote)
{
    const TTempDir InDir, OutDir;
    const auto Samples = NoteSamples();
    // One run sets the description on every sample at once. The copies in InDir are never touched
    // and serve as exiftool's reference.
    std::vector<std::string> Args = {"set", "--description", "Neu"};
    for (const auto& S : Samples) {
        const std::string Bytes = NoteFile(S.File, S.Note, true);
        InDir.Write(S.FileName, Bytes);
        Args.push_back(OutDir.Write(S.FileName, Bytes).string());
    }
    const TRun Run = RunCli(Args);
    ASSERT_EQ(Run.ExitCode, 0) << Run.Errors;
    for (const auto& S : Samples) {
        SCOPED_TRACE(S.FileName);
        // Compares the raw tag bytes, so any re-encoding or moved offset inside the note would
        // show.
        EXPECT_EQ(NoteBytes(OutDir.Path() / S.FileName), S.Note);
        TExifData Saved;
        ASSERT_TRUE(Saved.LoadFromGraphic((OutDir.Path() / S.FileName).string()));
        EXPECT_EQ(Saved.ImageDescription(), "Neu");
        EXPECT_EQ(Saved.MakerNoteType()->ClassName(), S.Class);
    }
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    // Keys containing "Description" are excluded from the comparison, since the new description is
    // meant to differ.
    const auto IsDescription = [](const TJsonObject&, const TJsonObject&, const std::string& Key) {
        return Key.find("Description") != std::string::npos;
    };
    ExpectExiftoolReadsTheSame(InDir.Path(), OutDir.Path(), Samples.size(), "-a -G1 -n -u", IsDescription);
}

// Offset and length tags that would name a preview behind the segment in another maker's note
// mean nothing in a note of no known layout: a save that moves what follows the segment goes
// ahead, and the note stays as it is.
TEST(CliMakerNotes, AGenericNoteNeverRefusesASave)
{
    TestTiff::Writer W(SmallEndian, false);
    // Tags 0x0088 and 0x0089 (type 4, LONG) name 100 bytes at 4000, far outside the note; 0x0001
    // is a SHORT of 7. A generic note must not treat these as something it has to relocate.
    W.Directory({{0x0088, 4, 1, 4000}, {0x0089, 4, 1, 100}, {0x0001, 3, 1, 7}});
    const std::string Note = std::string("ROLL\0\0\0\0", 8) + W.Str();
    const TTempDir Dir;
    const fs::path File = Dir.Write("generic.jpg", NoteFile({.Make = "Rollei", .Model = "Prego dp5200"}, Note, true));
    // A 400-byte description grows the Exif data, so everything behind it moves.
    const TRun Run = RunCli({"set", "--description", std::string(400, 'D'), File.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    // The offsets inside the note are not adjusted: its bytes come back unchanged.
    EXPECT_EQ(NoteBytes(File), Note);
    TExifData Saved;
    ASSERT_TRUE(Saved.LoadFromGraphic(File.string()));
    EXPECT_EQ(Saved.MakerNoteType()->ClassName(), "TGenericMakerNote");
    EXPECT_EQ(Saved.ImageDescription(), std::string(400, 'D'));
}
