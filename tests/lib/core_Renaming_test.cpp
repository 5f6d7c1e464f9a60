#include <gtest/gtest.h>

#include <cerrno>

#include "Renaming.h"
#include "lib/TestCli.h"

using namespace Tessel::Exif;
using namespace Exifant::Core;

namespace {

const TDateTime Taken = EncodeDateTime(2019, 5, 1, 13, 45, 10, 0);

// The message of the rename error Action raises, with its error code; "" when it raises none.
template <typename F>
std::pair<std::string, int> RenameError(F&& Action)
{
    try {
        Action();
    } catch (const ERenameError& E) {
        return {E.what(), E.ErrorCode()};
    }
    return {"", 0};
}

}  // namespace

TEST(BuildFileName, FormatsThePatternAndPutsTheNameInPlaceOfTheFirstAt)
{
    const struct {
        const char* Pattern;
        const char* FileName;
        const char* Expected;
    } Cases[] = {
        {"yyyymmdd_hhnnss_@", "IMG_1234.JPG", "20190501_134510_IMG_1234.JPG"},
        // Only the part before the first "." stands for "@".
        {"yyyymmdd_hhnnss_@", "photo.final.jpg", "20190501_134510_photo.final.jpg"},
        {"yyyymmdd\"_Urlaub_\"@", "IMG_1234.JPG", "20190501_Urlaub_IMG_1234.JPG"},
        // Without "@" the old name is dropped and only its extension survives.
        {"yyyy-mm-dd hh.nn.ss", "IMG_1234.JPG", "2019-05-01 13.45.10.JPG"},
        // Renaming twice prefixes the date twice.
        {"yyyymmdd_hhnnss_@", "20190501_134510_IMG_1234.JPG", "20190501_134510_20190501_134510_IMG_1234.JPG"},
        // The name is copied as it is: its quotes and letters are no pattern.
        {"yyyymmdd_@", "say \"hh\" mm.jpg", "20190501_say \"hh\" mm.jpg"},
        {"yyyymmdd_@", "Ann's yyyy.jpg", "20190501_Ann's yyyy.jpg"},
        {"@_yyyy", "dd.mm.jpg", "dd_2019.mm.jpg"},
        // A name without "." has no extension, so no dot is added.
        {"yyyymmdd_@", "README", "20190501_README"},
        {"yyyymmdd", "README", "20190501"},
        // A dot file is all extension.
        {"yyyymmdd_@", ".hidden", "20190501_.hidden"},
        // The second "@" is text, also inside quotes the first one is the name.
        {"@_@_yy", "a.b", "a_@_19.b"},
        {"yyyy\"_@_\"", "a.b", "2019_a_.b"},
    };
    const TFormatSettings English = TFormatSettings::English();
    for (const auto& C : Cases)
        EXPECT_EQ(BuildFileName(C.Pattern, C.FileName, Taken, English), C.Expected) << C.Pattern << " / " << C.FileName;
    // "/" and ":" are the settings' separators.
    EXPECT_EQ(BuildFileName("dd/mm/yyyy hh:nn_@", "x.jpg", Taken, TFormatSettings::German()), "01.05.2019 13:45_x.jpg");
    EXPECT_EQ(BuildFileName("dd/mm/yyyy_@", "x.jpg", Taken, English), "01/05/2019_x.jpg");
}

TEST(RenamedPath, KeepsTheFolderAndRefusesNamesThatLeaveIt)
{
    EXPECT_EQ(RenamedPath("/photos/2019/IMG_1.JPG", "holiday.jpg"), "/photos/2019/holiday.jpg");
    EXPECT_EQ(RenamedPath("IMG_1.JPG", "holiday.jpg"), "holiday.jpg");
    EXPECT_EQ(RenamedPath("/photos/IMG_1.JPG", "..holiday"), "/photos/..holiday");
    for (const std::string Name : {"", ".", "..", "../IMG_1.JPG", "sub/IMG_1.JPG", "/tmp/x"}) {
        const auto [Message, Code] = RenameError([&] { RenamedPath("/photos/IMG_1.JPG", Name); });
        EXPECT_EQ(Message, Name + " ist kein gültiger Dateiname!") << Name;
        EXPECT_FALSE(IsValidFileName(Name)) << Name;
    }
    // The system would cut the name at a NUL.
    EXPECT_EQ(RenameError([] { RenamedPath("/photos/IMG_1.JPG", std::string("a\0b", 3)); }).second, EINVAL);
    // A pattern whose date separator is "/" makes no file name.
    const auto [Message, Code] =
        RenameError([] { PathByTime("/photos/x.jpg", "dd/mm/yyyy_@", Taken, TFormatSettings::English()); });
    EXPECT_EQ(Message, "01/05/2019_x.jpg ist kein gültiger Dateiname!");
}

TEST(RenameFile, NeverReplacesAFileAndNamesTheErrorCode)
{
    TTempDir Dir;
    const std::string A = Dir.Write("a.jpg", "A").string();
    const std::string B = Dir.Write("b.jpg", "B").string();
    const auto [Message, Code] = RenameError([&] { RenameFile(A, B); });
    EXPECT_EQ(Code, EEXIST);
    EXPECT_EQ(Message, "Umbenennen von " + A + " scheiterte mit Fehler: " + std::to_string(EEXIST));
    EXPECT_EQ(FileBytes(A), "A");
    EXPECT_EQ(FileBytes(B), "B");

    const std::string Missing = (Dir.Path() / "missing.jpg").string();
    EXPECT_EQ(RenameError([&] { RenameFile(Missing, (Dir.Path() / "c.jpg").string()); }).second, ENOENT);

    // Keeping the name (a cancelled input) changes nothing and is no error.
    EXPECT_EQ(RenameError([&] { RenameFile(A, A); }).first, "");
    RenameFile(A, (Dir.Path() / "c.jpg").string());
    EXPECT_EQ(FolderContent(Dir.Path()), (std::vector<std::string>{"b.jpg", "c.jpg"}));
}

TEST(RenameByTime, TwoPicturesOfTheSameSecondKeepBothFiles)
{
    TTempDir Dir;
    const std::string First = Dir.Write("IMG_1.JPG", "1").string();
    const std::string Second = Dir.Write("IMG_2.JPG", "2").string();
    const TFormatSettings English = TFormatSettings::English();
    EXPECT_EQ(RenameByTime(First, "yyyy-mm-dd hh.nn.ss", Taken, English), (Dir.Path() / "2019-05-01 13.45.10.JPG").string());
    const auto [Message, Code] = RenameError([&] { RenameByTime(Second, "yyyy-mm-dd hh.nn.ss", Taken, English); });
    EXPECT_EQ(Message, "Umbenennen von " + Second + " scheiterte mit Fehler: " + std::to_string(EEXIST));
    EXPECT_EQ(FileBytes(Dir.Path() / "2019-05-01 13.45.10.JPG"), "1");
    EXPECT_EQ(FileBytes(Second), "2");
}

TEST(CaptureTime, IsTheOriginalTimeElseTheFileTime)
{
    const TDateTime Original = EncodeDateTime(2019, 5, 1, 13, 45, 10, 0);
    const TDateTime Changed = EncodeDateTime(2020, 1, 2, 3, 4, 5, 0);
    TExifData Data;
    EXPECT_TRUE(CaptureTime(Data).MissingOrInvalid());
    Data.SetDateTime(Changed);
    EXPECT_EQ(CaptureTime(Data).Value(), Changed);
    Data.SetDateTimeOriginal(Original);
    EXPECT_EQ(CaptureTime(Data).Value(), Original);
}

TEST(PrefixedFileName, PutsTheFormattedPatternBeforeTheWholeName)
{
    const TFormatSettings English = TFormatSettings::English();
    const struct {
        std::string_view Pattern, FileName, Expected;
    } Cases[] = {
        {ReducedNamePattern, "IMG_1234.JPG", "20190501_134510_IMG_1234.JPG"},
        {"yyyy-@-", "a.b.jpg", "2019-@-a.b.jpg"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(PrefixedFileName(C.Pattern, C.FileName, Taken, English), C.Expected) << C.Pattern;
    EXPECT_EQ(PathByTime("/photos/IMG_1234.JPG", ReducedNamePattern, Taken, English, TEdition::Exifette),
              "/photos/20190501_134510_IMG_1234.JPG");
    EXPECT_EQ(PathByTime("/photos/IMG_1234.JPG", DefaultNamePattern, Taken, English),
              "/photos/20190501_134510_IMG_1234.JPG");
    // A pattern that leads out of the folder is refused as in the full edition.
    EXPECT_EQ(RenameError([&] { PathByTime("/photos/x.jpg", "dd/mm_", Taken, English, TEdition::Exifette); }).second,
              EINVAL);
}
