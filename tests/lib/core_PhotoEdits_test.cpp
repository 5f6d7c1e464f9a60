/*
 * Tests for editing photo metadata. A chosen capture time is written to every capture time the
 * file already has, in whole seconds. Keyword text is split and joined. A batch of edits is
 * applied to a JPEG file and checked by reading the file back and, where exiftool is installed, by
 * its tag values and warnings. A file that cannot be edited must throw and keep its bytes.
 */
#include <gtest/gtest.h>

#include "PhotoEdits.h"
#include "Tessel.Exif.TagIDs.h"
#include "lib/TestCli.h"
#include "lib/TestExifFile.h"
#include "lib/TestExiftool.h"

using namespace Tessel::Exif;
using namespace Exifant::Core;

namespace {

// The shared starting time for every capture-time tag set in these tests.
const rtl::TDateTime Old = rtl::EncodeDateTime(2019, 5, 1, 8, 0, 0, 0);
// As a time picker hands it over, with milliseconds nobody chose.
const rtl::TDateTime Chosen = rtl::EncodeDateTime(2021, 7, 3, 13, 45, 10, 53);

// Empty text stands both for a tag that is absent and for one that is empty.
std::string ExifText(TExifData& Data, TTiffTagID ID)
{
    std::string Value;
    Data.Sections(esDetails).TryGetStringValue(ID, Value);
    return Value;
}

}  // namespace

TEST(WriteCaptureTime, WritesEveryCaptureTimeTheFileHasToTheWholeSecond)
{
    struct TCase {
        bool Original, Digitized;
    };
    // All four combinations of the original and digitized tags being present. DateTime is always
    // set.
    for (const TCase C : {TCase{false, false}, TCase{true, false}, TCase{true, true}, TCase{false, true}}) {
        SCOPED_TRACE(testing::Message() << "original " << C.Original << ", digitized " << C.Digitized);
        TExifData Data;
        Data.SetDateTime(Old);
        if (C.Original) Data.SetDateTimeOriginal(Old);
        if (C.Digitized) Data.SetDateTimeDigitized(Old);
        for (const TTiffTagID SubSecs : {ttSubsecTime, ttSubsecTimeOriginal, ttSubsecTimeDigitized})
            Data.Sections(esDetails).SetStringValue(SubSecs, "053");
        // The 53 milliseconds are dropped. DateTime is always written, while the original and
        // digitized times are written only where they already exist. Each time that is written
        // loses its sub-second tag.
        WriteCaptureTime(Data, Chosen);
        const TDateTimeTagValue Expected(rtl::EncodeDateTime(2021, 7, 3, 13, 45, 10, 0));
        EXPECT_EQ(Data.DateTime(), Expected);
        EXPECT_EQ(Data.DateTimeOriginal(), C.Original ? Expected : TDateTimeTagValue::CreateMissingOrInvalid());
        EXPECT_EQ(Data.DateTimeDigitized(), C.Digitized ? Expected : TDateTimeTagValue::CreateMissingOrInvalid());
        EXPECT_EQ(ExifText(Data, ttSubsecTime), "");
        EXPECT_EQ(ExifText(Data, ttSubsecTimeOriginal), C.Original ? "" : "053") << "only the times written lose theirs";
        EXPECT_EQ(ExifText(Data, ttSubsecTimeDigitized), C.Digitized ? "" : "053");
    }
}

TEST(KeywordList, SplitsAtCommasAndDropsEmptyWords)
{
    // Words are trimmed of blanks, and empty pieces between commas are dropped. Joining puts a
    // comma and a blank between words.
    EXPECT_EQ(KeywordList(" Berlin, Brücke ,,Spree "), (std::vector<std::string>{"Berlin", "Brücke", "Spree"}));
    EXPECT_EQ(KeywordList(""), std::vector<std::string>{});
    EXPECT_EQ(KeywordText({"Berlin", "Brücke"}), "Berlin, Brücke");
}

TEST(EditFile, SetsEveryValueAsOtherProgramsReadIt)
{
    TTempDir Dir;
    TExifData Source;
    TestExifFile::FillCameraData(Source);
    Source.SetDateTimeOriginal(Old);
    const fs::path File = Dir.Write("photo.jpg", TestExifFile::JPEGWithExif(Source));
    TBatchEdit Edit;
    Edit.Description = "Brücke über die Spree";
    Edit.Comment = "Abendlicht";
    Edit.Keywords = {"Berlin", "Brücke"};
    Edit.Rating = urFourStars;
    Edit.Creator = "Jörg Müller";
    Edit.Copyright = "© 2021 Jörg Müller";
    // West longitude, read from decimal text.
    Edit.Position = ReadPositionText("52.518611, -13.408333");
    // The shift of -3600 moves DateTimeOriginal from 08:00 to 07:00.
    Edit.ShiftSeconds = -3600;
    EditFile(File.string(), Edit);

    TPhotoMetadata Back;
    ASSERT_TRUE(Back.Load(File.string()));
    EXPECT_EQ(Back.Exif.ImageDescription(), "Brücke über die Spree");
    EXPECT_EQ(Back.Exif.Comments(), "Abendlicht");
    EXPECT_EQ(Back.IPTC.Keywords(), (std::vector<std::string>{"Berlin", "Brücke"}));
    EXPECT_EQ(Back.Exif.UserRating(), urFourStars);
    EXPECT_EQ(Back.Exif.Author(), "Jörg Müller");
    EXPECT_EQ(Back.Exif.DateTimeOriginal(), TDateTimeTagValue(rtl::EncodeDateTime(2019, 5, 1, 7, 0, 0, 0)));
    EXPECT_EQ(Back.Exif.DateTime(), TDateTimeTagValue(rtl::EncodeDateTime(2003, 12, 14, 11, 1, 44, 0)));
    EXPECT_EQ(Back.Exif.CameraModel(), "Canon PowerShot S40") << "what was not asked for stays";

    if (!ExiftoolInstalled()) GTEST_SKIP() << "exiftool is not installed";
    // With -n exiftool gives raw values, -G1 prefixes each tag with its group as in "IFD0:", and
    // -a keeps duplicate tags.
    auto Json = TestExiftool::ExiftoolJson("-n -G1 -a", Dir.Path());
    const TJsonObject& Tags = Json.at("photo.jpg");
    const auto Text = [&](const char* Key) { return Tags.count(Key) ? Tags.at(Key).String() : std::string("<none>"); };
    EXPECT_EQ(Text("IFD0:ImageDescription"), "Brücke über die Spree");
    EXPECT_EQ(Text("IFD0:Copyright"), "© 2021 Jörg Müller");
    EXPECT_EQ(Text("ExifIFD:DateTimeOriginal"), "2019:05:01 07:00:00");
    EXPECT_EQ(Text("GPS:GPSLongitudeRef"), "W");
    // No new warnings but the one for the Windows rating tag, which exiftool's check does not list.
    TTempDir Before;
    Before.Write("photo.jpg", TestExifFile::JPEGWithExif(Source));
    // The warnings the unedited file already has are the baseline. After the edit only the rating
    // warning may be added.
    std::multiset<std::string> Expected = TestExiftool::ExiftoolWarnings(Before.Path())["photo.jpg"];
    Expected.insert("[minor] Non-standard IFD0 tag 0x4746 Rating");
    EXPECT_EQ(TestExiftool::ExiftoolWarnings(Dir.Path())["photo.jpg"], Expected);
}

TEST(EditFile, AFileItCannotEditStaysAsItWas)
{
    TTempDir Dir;
    const fs::path Text = Dir.Write("notes.txt", "not a picture");
    TBatchEdit Edit;
    Edit.Description = "x";
    // Text that is no picture must throw EUnsupportedGraphicFormat, and its bytes must stay as
    // they were.
    EXPECT_THROW(EditFile(Text.string(), Edit), EUnsupportedGraphicFormat);
    EXPECT_EQ(FileBytes(Text), "not a picture");
    // A missing file must throw too.
    EXPECT_ANY_THROW(EditFile((Dir.Path() / "gone.jpg").string(), Edit));
}
