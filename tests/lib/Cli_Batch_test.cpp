// exifant-cli over many files: the walk of folders (-r), the work on several cores (-j) and the
// tables of show --csv and set --csv.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Csv.h"
#include "Tessel.Exif.h"
#include "lib/TestCli.h"
#include "lib/TestExifFile.h"
#include "lib/TestJPEG.h"

using namespace Tessel::Exif;

namespace {

// A small JPEG whose description tells it from the others.
std::string PhotoBytes(const std::string& Description)
{
    // Only the description differs between calls, so each record show prints can be traced back to
    // the name passed here; TTree passes each file's own relative path.
    TExifData Data;
    Data.SetCameraMake("Canon");
    Data.SetImageDescription(Description);
    Data.SetOrientation(toTopLeft);
    return TestExifFile::JPEGWithExif(Data);
}

// The files show names, in its order, relative to Base.
std::vector<std::string> ShownFiles(const TRun& Run, const fs::path& Base)
{
    // Takes each parsed object's "file" member in output order and makes it relative with
    // lexically_relative, which works on the path text alone and never resolves links: with Base
    // "/t/tree", "/t/tree/sub/x.jpg" gives "sub/x.jpg", and a file reached through l stays
    // "l/z.jpg".
    std::vector<std::string> Files;
    for (const TJson& Object : Parse(Run)) Files.push_back(fs::path(Object["file"].String()).lexically_relative(Base).string());
    return Files;
}

// Fixed words come first, then every entry of More in order: Args({"show", "-j1"}, Files) gives
// show, -j1 and then each file as written.
std::vector<std::string> Args(std::initializer_list<std::string> Fixed, const std::vector<std::string>& More = {})
{
    std::vector<std::string> Result(Fixed);
    Result.insert(Result.end(), More.begin(), More.end());
    return Result;
}

// A tree with what a photo folder holds besides photos: other files, hidden ones, links.
//   tree/10.jpg 2.jpg B.JPG f.tif (a JPEG by its bytes) notes.txt .h.jpg .hd/y.jpg sub/x.jpg
//   tree/l -> ../outside (outside/z.jpg), tree/sub/up -> .. (a loop)
class TTree {
public:
    // Every name is written below tree with itself as description; the last climbs out to a
    // sibling folder, outside, which only the link l reaches. Parent folders are made before each
    // write, so sub exists by the time sub/up is linked.
    TTree()
    {
        for (const char* Name : {"10.jpg", "2.jpg", "B.JPG", "f.tif", ".h.jpg", ".hd/y.jpg", "sub/x.jpg", "../outside/z.jpg"}) {
            fs::create_directories((Root() / Name).parent_path());
            Dir.Write((fs::path("tree") / Name).string(), PhotoBytes(Name));
        }
        // notes.txt is in no expected list below: a walk never shows it, whatever the options.
        Dir.Write("tree/notes.txt", "not a photo");
        // Link targets are relative to the link's own folder: l resolves to outside next to tree,
        // and sub/up resolves to tree itself, so a walk that follows links meets tree again inside
        // it.
        fs::create_directory_symlink("../outside", Root() / "l");
        fs::create_directory_symlink("..", Root() / "sub" / "up");
    }
    fs::path Root() const { return Dir.Path() / "tree"; }

    // Owns the temporary folder, so the tree lasts as long as the TTree that built it.
    TTempDir Dir;
};

}  // namespace

// The expected lists show the walk's order as byte order of the relative path: ".h.jpg" comes
// before "10.jpg" because '.' sorts before digits, "10.jpg" before "2.jpg", "B.JPG" before "f.tif"
// because capitals sort first, and "l/z.jpg" falls between "f.tif" and "sub/x.jpg".
TEST(CliBatch, TheWalkTakesFilesInNameOrderAndPassesOverWhatWasNotAskedFor)
{
    const TTree Tree;
    const std::string Root = Tree.Root().string();
    // --ext ignores case, so jpg takes B.JPG but not f.tif, whose bytes are a JPEG; repeated --ext
    // options, a leading dot and comma lists add up, and of tif, png and jpeg only f.tif is
    // present.
    const struct {
        std::vector<std::string> Options;
        std::vector<std::string> Files;
    } Cases[] = {
        {{"-r"}, {"10.jpg", "2.jpg", "B.JPG", "f.tif", "sub/x.jpg"}},
        {{"-r", "--hidden"}, {".h.jpg", ".hd/y.jpg", "10.jpg", "2.jpg", "B.JPG", "f.tif", "sub/x.jpg"}},
        // The loop back to the tree is walked once.
        {{"-r", "--follow"}, {"10.jpg", "2.jpg", "B.JPG", "f.tif", "l/z.jpg", "sub/x.jpg"}},
        {{"-r", "--ext", "jpg"}, {"10.jpg", "2.jpg", "B.JPG", "sub/x.jpg"}},
        {{"-r", "--ext=.TIF", "--ext", "png,jpeg"}, {"f.tif"}},
        {{"--recursive", "-j3"}, {"10.jpg", "2.jpg", "B.JPG", "f.tif", "sub/x.jpg"}},
    };
    // Each run is show, the case's options, then the root; A[1], the first option, labels a
    // failure, and since most cases start with "-r" it only narrows the case down.
    for (const auto& Case : Cases) {
        std::vector<std::string> A = {"show"};
        A.insert(A.end(), Case.Options.begin(), Case.Options.end());
        A.push_back(Root);
        const TRun R = RunCli(A);
        EXPECT_EQ(R.ExitCode, 0) << A[1];
        EXPECT_EQ(R.Errors, "") << A[1];
        EXPECT_EQ(ShownFiles(R, Tree.Root()), Case.Files) << A[1];
    }
}

TEST(CliBatch, NamedFilesKeepTheirPlaceAndAFolderWithoutRIsAFailedFile)
{
    const TTree Tree;
    const fs::path Root = Tree.Root();
    // Named files are taken whatever their extension; the walk fills in where the folder stands.
    TRun Run = RunCli({"show", "-r", "--ext=tif", (Root / "2.jpg").string(), (Root / "sub").string(), (Root / "B.JPG").string()});
    // The walk of sub under --ext=tif finds nothing, x.jpg being no .tif, so only the two named
    // files are shown, in the order they were named.
    EXPECT_EQ(Run.ExitCode, 0);
    EXPECT_EQ(ShownFiles(Run, Root), (std::vector<std::string>{"2.jpg", "B.JPG"}));
    // With sub named first, its walk's x.jpg comes before 2.jpg: a folder's files take the
    // folder's place among the operands.
    Run = RunCli({"show", "-r", (Root / "sub").string(), (Root / "2.jpg").string()});
    EXPECT_EQ(ShownFiles(Run, Root), (std::vector<std::string>{"sub/x.jpg", "2.jpg"}));

    // A text file named is refused as before; in a walk it is passed over.
    Run = RunCli({"show", (Root / "notes.txt").string(), (Root / "sub").string(), (Root / "2.jpg").string()});
    // Status 1 marks files that failed while the rest was done; stderr names both the text file
    // and the folder given without -r.
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_EQ(Run.Lines.size(), 3u);
    EXPECT_NE(Run.Errors.find("notes.txt"), std::string::npos);
    EXPECT_NE(Run.Errors.find("sub: "), std::string::npos) << Run.Errors;

    // Zero, a word and 1000 are all usage errors with status 2; 64 is accepted in a later test, so
    // the highest count taken lies between 64 and 999.
    for (const std::string Jobs : {"0", "x", "1000"}) {
        Run = RunCli({"show", "-j", Jobs, (Root / "2.jpg").string()});
        EXPECT_EQ(Run.ExitCode, 2) << Jobs;
        EXPECT_NE(Run.Errors.find("invalid number of jobs"), std::string::npos);
    }
    // Commands whose operands are no photos to walk do not take the options.
    EXPECT_EQ(RunCli({"rewrite", "-r", "--to", "x", (Root / "2.jpg").string()}).ExitCode, 2);
}

TEST(CliBatch, AFolderThatCannotBeReadFailsAndTheRestIsDone)
{
    const TTree Tree;
    const fs::path Locked = Tree.Root() / "sub";
    // With no permissions at all, sub cannot be listed, so its walk fails while the rest of the
    // tree is still shown.
    fs::permissions(Locked, fs::perms::none);
    // Root reads every folder, unless it gives up the capabilities that let it.
    const std::vector<std::string> AsUser =
        geteuid() == 0 ? std::vector<std::string>{"setpriv", "--bounding-set=-dac_override,-dac_read_search"}
                       : std::vector<std::string>{};
    const TRun Run = RunCli({"show", "-r", Tree.Root().string()}, AsUser);
    // Access is given back before any check, so the tree is readable again whatever the checks
    // find.
    fs::permissions(Locked, fs::perms::owner_all);
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Errors.find("sub: "), std::string::npos) << Run.Errors;
    // Everything but sub/x.jpg is shown in walk order; the failed folder shows only on stderr and
    // in status 1.
    EXPECT_EQ(ShownFiles(Run, Tree.Root()), (std::vector<std::string>{"10.jpg", "2.jpg", "B.JPG", "f.tif"}));
}

// The files are worked on in any order, the output and the errors come in the order of the files.
TEST(CliBatch, OutputAndErrorsKeepTheOrderOfTheFilesWhateverTheJobs)
{
    TTempDir Dir;
    std::vector<std::string> Files;
    for (int I = 0; I < 60; ++I) {
        const std::string Name = "f" + std::to_string(1000 + I) + ".jpg";
        // Files of several sizes, so that they take different times; every seventh is no photo and fails.
        const std::string Bytes = I % 7 == 3 ? "no photo" : PhotoBytes(std::string(static_cast<size_t>(I % 5) * 2000, 'x') + Name);
        // I % 7 == 3 picks 9 of the 60 files to fail (3, 10, …, 59); the others carry (I % 5) *
        // 2000 'x' before their name, so file 4 has 8000 and file 5 none.
        Files.push_back(Dir.Write(Name, Bytes).string());
    }
    // The one-job run is the reference: it fails because of the nine, yet has one line per file,
    // and every file, failed or not, is found at its own index.
    const TRun One = RunCli(Args({"show", "-j1"}, Files));
    EXPECT_EQ(One.ExitCode, 1);
    ASSERT_EQ(One.Lines.size(), Files.size());
    for (size_t I = 0; I < Files.size(); ++I) EXPECT_EQ(Parse(One)[I]["file"].String(), Files[I]);
    // 2, 5 and 64 jobs, the last more than there are files, must match one job exactly in stdout,
    // stderr and status, for show, inspect and list alike.
    for (const std::string Jobs : {"2", "5", "64"}) {
        for (const std::string Command : {"show", "inspect", "list"}) {
            const TRun Reference = Command == "show" ? One : RunCli(Args({Command, "-j1"}, Files));
            const TRun Many = RunCli(Args({Command, "-j", Jobs}, Files));
            EXPECT_EQ(Many.ExitCode, Reference.ExitCode) << Command << " -j" << Jobs;
            EXPECT_EQ(Many.Lines, Reference.Lines) << Command << " -j" << Jobs;
            EXPECT_EQ(Many.Errors, Reference.Errors) << Command << " -j" << Jobs;
        }
    }
}

TEST(CliBatch, SavesOnSeveralCoresChangeEveryFileAndOnlyWhatWasAsked)
{
    TTempDir Dir;
    std::vector<std::string> Files;
    for (int I = 0; I < 24; ++I) Files.push_back(Dir.Write("p" + std::to_string(I) + ".jpg", PhotoBytes("photo " + std::to_string(I))).string());
    // set walks the folder and so takes the files in name order (p0, p1, p10, …), while Files and
    // the show below keep index order; the check does not depend on either.
    const TRun Set = RunCli({"set", "-j4", "-r", "--orientation=6", Dir.Path().string()});
    EXPECT_EQ(Set.ExitCode, 0) << Set.Errors;
    const TJsonArray Shown = Parse(RunCli(Args({"show", "-j3"}, Files)));
    ASSERT_EQ(Shown.size(), Files.size());
    for (size_t I = 0; I < Files.size(); ++I) {
        EXPECT_EQ(Shown[I]["exif"]["Orientation"].Number(), 6);
        EXPECT_EQ(Shown[I]["exif"]["ImageDescription"].String(), "photo " + std::to_string(I));
    }
}

// ---------------------------------------------------------------------------------------------
// Tables

TEST(CliCsv, FieldsAreQuotedAsRFC4180AndReadBack)
{
    // A value is quoted when it holds a comma, a quote, a line end or a space at either end, with
    // inner quotes doubled; the empty value and UTF-8 letters stay bare. So say "hi" becomes "say
    // ""hi""".
    const struct {
        std::string Value, Field;
    } Cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r\nlf", "\"cr\r\nlf\""},
        {" padded ", "\" padded \""},
        {"J\xC3\xB6rg", "J\xC3\xB6rg"},
    };
    // The quoted line ends inside this one record must not end it when it is read back.
    std::string Record;
    for (const auto& Case : Cases) {
        EXPECT_EQ(ExifantCli::CsvField(Case.Value), Case.Field);
        Record += (Record.empty() ? "" : ",") + Case.Field;
    }
    // Two records, the first ending in CR LF.
    const std::string Text = Record + "\r\n" + Record;
    // Each successful ReadCsvRecord fills Fields and moves Pos past the record; the read after the
    // second record returns false.
    size_t Pos = 0;
    std::vector<std::string> Fields;
    for (int I = 0; I < 2; ++I) {
        ASSERT_TRUE(ExifantCli::ReadCsvRecord(Text, Pos, Fields));
        ASSERT_EQ(Fields.size(), std::size(Cases));
        for (size_t K = 0; K < Fields.size(); ++K) EXPECT_EQ(Fields[K], Cases[K].Value);
    }
    EXPECT_FALSE(ExifantCli::ReadCsvRecord(Text, Pos, Fields));

    // An unclosed quote and text after a closing quote both throw EConvertError; Pos is reset each
    // time, since the reads above left it at the end of Text.
    for (const std::string Bad : {"\"never closed", "\"a\"b,c"}) {
        Pos = 0;
        EXPECT_THROW(ExifantCli::ReadCsvRecord(Bad, Pos, Fields), rtl::EConvertError) << Bad;
    }
}

namespace {

using TTable = std::vector<std::map<std::string, std::string>>;

// Joins the lines with "\n", takes the first record as header and maps each later field to its
// column name; no header gives an empty table. A record of one empty field, such as a blank line,
// is skipped; a row with a different field count is flagged but kept, filled up to the shorter
// length.
TTable ReadTable(const std::vector<std::string>& Lines)
{
    std::string Text;
    for (const std::string& Line : Lines) Text += Line + "\n";
    std::vector<std::string> Header, Fields;
    size_t Pos = 0;
    TTable Table;
    if (!ExifantCli::ReadCsvRecord(Text, Pos, Header)) return Table;
    while (ExifantCli::ReadCsvRecord(Text, Pos, Fields)) {
        if (Fields.size() == 1 && Fields[0].empty()) continue;
        EXPECT_EQ(Fields.size(), Header.size());
        auto& Row = Table.emplace_back();
        for (size_t I = 0; I < Header.size() && I < Fields.size(); ++I) Row[Header[I]] = Fields[I];
    }
    return Table;
}

// Truncates Name and writes the header, then each row, every cell through CsvField and every
// record ended by CR LF; binary mode keeps "\r\n" untranslated. The first loop runs once, over the
// header alone.
void WriteTable(const fs::path& Name, const std::vector<std::string>& Header, const std::vector<std::vector<std::string>>& Rows)
{
    std::ofstream Out(Name, std::ios::binary);
    for (const auto* Row : {&Header}) {
        std::string Line;
        for (const std::string& Cell : *Row) Line += (Line.empty() ? "" : ",") + ExifantCli::CsvField(Cell);
        Out << Line << "\r\n";
    }
    for (const auto& Row : Rows) {
        std::string Line;
        for (const std::string& Cell : Row) Line += (Line.empty() ? "" : ",") + ExifantCli::CsvField(Cell);
        Out << Line << "\r\n";
    }
}

}  // namespace

// Values must appear under exiftool's names and in its forms: the date as 2003-12-14T12:01:44, the
// resolution as the fraction 180/1 and GPSLatitude as decimal degrees, 48 + 8/60 + 23.4/3600 =
// 48.13983….
TEST(CliCsv, ShowWritesAColumnPerValueOfAnyFileInExiftoolsNames)
{
    TTempDir Dir;
    TExifData Data;
    TestExifFile::FillCameraData(Data);
    Data.SetImageDescription("a \"quoted\", listed\ntext");
    const std::string First = Dir.Write("a.jpg", TestExifFile::JPEGWithExif(Data)).string();
    const std::string Second = Dir.Write("b.jpg", PhotoBytes("second")).string();
    const TRun Run = RunCli({"show", "--csv", First, Second});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    // at throws on a missing column, so each check also demands that the column exists.
    const TTable Table = ReadTable(Run.Lines);
    ASSERT_EQ(Table.size(), 2u);
    EXPECT_EQ(Table[0].at("SourceFile"), First);
    EXPECT_EQ(Table[0].at("Make"), "Canon");
    EXPECT_EQ(Table[0].at("Model"), "Canon PowerShot S40");
    EXPECT_EQ(Table[0].at("ImageDescription"), "a \"quoted\", listed\ntext");
    EXPECT_EQ(Table[0].at("DateTimeOriginal"), "2003-12-14T12:01:44");
    EXPECT_EQ(Table[0].at("ISO"), "100");
    EXPECT_EQ(Table[0].at("Flash"), "24");
    EXPECT_EQ(Table[0].at("XResolution"), "180/1");
    EXPECT_EQ(Table[0].at("GPSVersionID"), "2200");
    EXPECT_NEAR(std::stod(Table[0].at("GPSLatitude")), 48 + 8 / 60.0 + 23.4 / 3600, 1e-9);
    EXPECT_NEAR(std::stod(Table[0].at("GPSAltitude")), 519, 1e-9);
    // The second file has no model: an empty cell in the same column.
    EXPECT_EQ(Table[1].at("Model"), "");
    EXPECT_EQ(Table[1].at("ImageDescription"), "second");
}

TEST(CliCsv, SetWritesTheChangedCellsOfEachRowIntoItsFile)
{
    TTempDir Dir;
    TExifData Data;
    TestExifFile::FillCameraData(Data);
    const std::string Camera = Dir.Write("camera.jpg", TestExifFile::JPEGWithExif(Data)).string();
    const std::string Plain = Dir.Write("plain.jpg", PhotoBytes("plain")).string();
    const std::string Other = Dir.Write("other.jpg", PhotoBytes("other")).string();
    const TRun Shown = RunCli({"show", "--csv", Camera, Plain});
    const fs::path Table = Dir.Path() / "table.csv";
    {
        // show's own lines ended by "\n" alone, where WriteTable below ends them with CR LF; set
        // reads both.
        std::ofstream Out(Table, std::ios::binary);
        for (const std::string& Line : Shown.Lines) Out << Line << "\n";
    }
    // The table as show wrote it changes nothing.
    const std::string CameraBefore = FileBytes(Camera);
    TRun Run = RunCli({"set", "--csv", Table.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    // No cell differs from the file, so camera.jpg stays byte for byte as it was.
    EXPECT_EQ(FileBytes(Camera), CameraBefore);

    WriteTable(Table,
               {"SourceFile", "ImageDescription", "Orientation", "Keywords", "City", "GPSLatitude", "GPSLatitudeRef", "GPSLongitude",
                "Model", "FileSize"},
               {{Camera, "new, with \"quotes\"", "", "red, green", "Lyon", "45.75", "N", "4.85", "", "12 kB"},
                {Plain, "-", "8", "", "", "", "", "", "", ""},
                {Other, "not asked for", "", "", "", "", "", "", "", ""}});
    const std::string OtherBefore = FileBytes(Other);
    // Naming Camera and Plain after the table limits set to their rows, so the Other row is not
    // applied.
    Run = RunCli({"set", "--csv", Table.string(), Camera, Plain});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    // A column no file has is named once, and written nowhere.
    EXPECT_NE(Run.Errors.find("FileSize"), std::string::npos);
    EXPECT_EQ(FileBytes(Other), OtherBefore);
    const TJsonArray After = Parse(RunCli({"show", Camera, Plain}));
    ASSERT_EQ(After.size(), 2u);
    EXPECT_EQ(After[0]["exif"]["ImageDescription"].String(), "new, with \"quotes\"");
    // An empty cell leaves its value alone: Orientation stays 1 and Model stays as FillCameraData
    // set it.
    EXPECT_EQ(After[0]["exif"]["Orientation"].Number(), 1);
    EXPECT_EQ(After[0]["exif"]["CameraModel"].String(), "Canon PowerShot S40");
    // The cell "red, green" becomes two IPTC keywords, and City goes to IPTC as well.
    const TJsonArray& Keywords = After[0]["iptc"]["Keywords"].Array();
    ASSERT_EQ(Keywords.size(), 2u);
    EXPECT_EQ(Keywords[0].String(), "red");
    EXPECT_EQ(Keywords[1].String(), "green");
    EXPECT_EQ(After[0]["iptc"]["City"].String(), "Lyon");
    EXPECT_NEAR(NumberOf(After[0]["gps"]["Latitude"]), 45.75, 1e-6);
    EXPECT_NEAR(NumberOf(After[0]["gps"]["Longitude"]), 4.85, 1e-6);
    // A cell holding "-" removes the value, so Plain loses its ImageDescription while its
    // Orientation cell 8 is written.
    EXPECT_FALSE(After[1]["exif"].Has("ImageDescription"));
    EXPECT_EQ(After[1]["exif"]["Orientation"].Number(), 8);

    // A change set cannot write fails its file, which stays as it was; the others are written.
    WriteTable(Table, {"SourceFile", "Model", "ImageDescription"}, {{Camera, "Other Camera", "x"}, {Plain, "", "y"}});
    // Model cannot be written, so Camera's whole row fails, description "x" included, while
    // Plain's row is still written.
    const std::string CameraNow = FileBytes(Camera);
    Run = RunCli({"set", "--csv", Table.string()});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Errors.find("Model"), std::string::npos) << Run.Errors;
    EXPECT_EQ(FileBytes(Camera), CameraNow);
    EXPECT_EQ(Parse(RunCli({"show", Plain}))[0]["exif"]["ImageDescription"].String(), "y");

    // Bad tables and bad values.
    WriteTable(Table, {"File", "ImageDescription"}, {{Plain, "z"}});
    // No SourceFile column is a usage error (2); an orientation given as text fails its file (1);
    // --csv mixed with other set options is 2; a missing table is 1.
    EXPECT_EQ(RunCli({"set", "--csv", Table.string()}).ExitCode, 2);
    WriteTable(Table, {"SourceFile", "Orientation"}, {{Plain, "Rotate 90 CW"}});
    Run = RunCli({"set", "--csv", Table.string()});
    EXPECT_EQ(Run.ExitCode, 1);
    EXPECT_NE(Run.Errors.find("invalid orientation"), std::string::npos) << Run.Errors;
    EXPECT_EQ(RunCli({"set", "--csv", Table.string(), "--orientation=1", Plain}).ExitCode, 2);
    EXPECT_EQ(RunCli({"set", "--csv", (Dir.Path() / "missing.csv").string()}).ExitCode, 1);
}

TEST(CliCsv, TablesMoveBetweenExiftoolAndSet)
{
    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    TTempDir Dir;
    TExifData Data;
    TestExifFile::FillCameraData(Data);
    // The picture's size, which a save would otherwise put right.
    Data.SetExifImageWidth(16);
    Data.SetExifImageHeight(12);
    const std::string Ours = Dir.Write("ours.jpg", TestExifFile::JPEGWithExif(Data)).string();
    const std::string Theirs = Dir.Write("theirs.jpg", TestExifFile::JPEGWithExif(Data)).string();
    // exiftool's table, with a new description: only that is written.
    const fs::path Table = Dir.Path() / "exiftool.csv";
    // -n has exiftool write numbers instead of printed forms; Before lists every tag with its
    // group to compare against.
    std::string Text = CommandOutput("exiftool -csv -n " + ShellQuote(Ours));
    const std::string Before = CommandOutput("exiftool -a -G1 -n -s " + ShellQuote(Ours));
    {
        std::vector<std::string> Lines;
        // exiftool's whole output goes in as one line; the map sorts columns by name, so set gets
        // them in another order than exiftool wrote them.
        const TTable Rows = ReadTable({Text});
        ASSERT_EQ(Rows.size(), 1u);
        std::vector<std::string> Header;
        std::vector<std::string> Row;
        for (const auto& [Name, Value] : Rows[0]) {
            Header.push_back(Name);
            Row.push_back(Name == "ImageDescription" ? "from exiftool's table" : Value);
        }
        if (!Rows[0].contains("ImageDescription")) {
            Header.push_back("ImageDescription");
            Row.push_back("from exiftool's table");
        }
        WriteTable(Table, Header, {Row});
    }
    const TRun Run = RunCli({"set", "--csv", Table.string()});
    EXPECT_EQ(Run.ExitCode, 0) << Run.Errors;
    EXPECT_EQ(CommandOutput("exiftool -s3 -ImageDescription " + ShellQuote(Ours)), "from exiftool's table\n");
    const std::string After = CommandOutput("exiftool -a -G1 -n -s " + ShellQuote(Ours));
    std::vector<std::string> Changed;
    std::set<std::string> BeforeLines;
    // Before is split at each "\n" into a set of lines; a line of After missing from it counts as
    // changed unless it holds File or ThumbnailOffset.
    for (size_t S = 0, E; S < Before.size(); S = E + 1) BeforeLines.insert(Before.substr(S, (E = Before.find('\n', S)) - S));
    for (size_t S = 0, E; S < After.size(); S = E + 1) {
        const std::string Line = After.substr(S, (E = After.find('\n', S)) - S);
        // The file's own values and where the thumbnail moved to are no metadata of the photo.
        if (!BeforeLines.contains(Line) && Line.find("File") == std::string::npos && Line.find("ThumbnailOffset") == std::string::npos)
            Changed.push_back(Line);
    }
    ASSERT_EQ(Changed.size(), 1u) << ::testing::PrintToString(Changed);
    EXPECT_NE(Changed[0].find("ImageDescription"), std::string::npos);

    // Our table, with a new description, written by exiftool.
    const TRun Shown = RunCli({"show", "--csv", Theirs});
    const TTable Rows = ReadTable(Shown.Lines);
    ASSERT_EQ(Rows.size(), 1u);
    // Our exported table, with a new description and Make as show printed it, is written back by
    // exiftool, and both must read back.
    WriteTable(Table, {"SourceFile", "ImageDescription", "Make"}, {{Theirs, "from our table", Rows[0].at("Make")}});
    CommandOutput("exiftool -q -overwrite_original -csv=" + ShellQuote(Table.string()) + " " + ShellQuote(Theirs));
    EXPECT_EQ(CommandOutput("exiftool -s3 -ImageDescription -Make " + ShellQuote(Theirs)), "from our table\nCanon\n");
}
