/*
 * Checks the summary helpers built on TExifData. SummaryRows gives twelve caption/value pairs,
 * with row 0 as a header; the captions and unit words are German, while numbers and dates follow
 * the current format settings. GPS_String writes a coordinate compactly or, for the Exifette
 * edition, in words. Orientation helpers give a text, a turn angle and the next value after a
 * click. Rotate turns bitmaps, CaptureTimeKey gives a sort key, and HasExifSegment looks for an
 * Exif segment in a loaded JPEG.
 */
#include <gtest/gtest.h>

#include "ExifSummary.h"
#include "TestFormatSettings.h"
#include "lib/TestJPEG.h"
#include "rtl/DateUtils.h"

using namespace Tessel::Exif;
using namespace Exifant::Core;

namespace {

// What a German locale gives, with the number forms that matter here.
rtl::TFormatSettings German() { return rtl::TFormatSettings::German(); }

}  // namespace

TEST(ExifSummary, TheGridShowsTheTwelveRowsInTheLocalesForms)
{
    // German settings give a comma as decimal separator and day.month.year dates, as the expected
    // rows show.
    TestExif::TFormatSettingsScope Locale(German());
    TExifData E;
    E.SetCameraMake("Kamerawerk");
    E.SetCameraModel("KW 10");
    E.SetOrientation(toRightTop);
    E.SetExifImageWidth(4000);
    E.SetExifImageHeight(3000);
    // The seconds are 234/10, which shows as 23,4; the longitude seconds of 5/4 show as 1,25.
    E.GPSLatitude().Assign(TTiffLongWordFraction(48, 1), TTiffLongWordFraction(8, 1), TTiffLongWordFraction(234, 10),
                           ltNorth);
    E.GPSLongitude().Assign(TTiffLongWordFraction(11, 1), TTiffLongWordFraction(34, 1), TTiffLongWordFraction(5, 4),
                            lnEast);
    // 5195/10 = 519,5 metres.
    E.SetGPSAltitude(TTiffLongWordFraction(5195, 10));
    E.SetDateTime(rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0));
    E.SetImageDescription("Am See");
    E.SetComments("Sonnig");
    const TSummaryRows Rows = SummaryRows(E);
    // Orientation shows the number, then its text. The "Auflösung" row stays empty here.
    const TSummaryRows Expected = {{
        {"Beschreibung:", "Werte"},
        {"Kamera-Hersteller:", "Kamerawerk"},
        {"Kamera-Modell", "KW 10"},
        {"Orientierung", "6: um 90° gedreht"},
        {"Ausdehnung (B x H)", "4000 x 3000"},
        {"Geographische Breite", "48°8'23,4\"N"},
        {"Geographische Länge", "11°34'1,25\"E"},
        {"Geographische Höhe", "519,5 Meter"},
        {"Aufnahmedatum", "01.05.2019 13:45:10"},
        {"Bildbeschreibung", "Am See"},
        {"Auflösung", ""},
        {"Kommentar", "Sonnig"},
    }};
    EXPECT_EQ(Rows, Expected);
}

TEST(ExifSummary, MissingValuesShowAsEmptyZeroOrTheZeroDate)
{
    TestExif::TFormatSettingsScope Locale(German());
    TExifData E;
    const TSummaryRows Rows = SummaryRows(E);
    // Index 1 is the make, 3 the orientation, 4 the size, 5 and 6 the coordinates, 7 the altitude,
    // 8 the date and 11 the comment.
    EXPECT_EQ(Rows[1].second, "");
    EXPECT_EQ(Rows[3].second, "0: unbekannt");
    EXPECT_EQ(Rows[4].second, "0 x 0");
    EXPECT_EQ(Rows[5].second, "");
    EXPECT_EQ(Rows[6].second, "");
    EXPECT_EQ(Rows[7].second, "0 Meter");
    // A missing date shows as the zero date "00.00.0000", with no time part.
    EXPECT_EQ(Rows[8].second, "00.00.0000");
    EXPECT_EQ(Rows[11].second, "");
    // The date at midnight has no time; in the English forms the separators change.
    E.SetDateTime(rtl::EncodeDate(2020, 2, 29));
    // A value at exactly midnight shows the date alone.
    EXPECT_EQ(SummaryRows(E)[8].second, "29.02.2020");
    // This scope is created after the German one and lasts to the end of the test, so the altitude
    // below uses a decimal point while "Meter" stays German.
    TestExif::TFormatSettingsScope English(rtl::TFormatSettings::English());
    E.SetGPSAltitude(TTiffLongWordFraction(5195, 10));
    EXPECT_EQ(SummaryRows(E)[7].second, "519.5 Meter");
}

TEST(ExifSummary, OrientationTextsCoverEveryValue)
{
    const struct {
        uint16_t Value;
        const char* Text;
    } Cases[] = {{0, "0: unbekannt"}, {1, "1: normal"}, {2, "2: horizontal gespiegelt"}, {8, "8: um 270° gedreht"},
                 {9, "9: unbekannt"}, {65535, "65535: unbekannt"}};
    // Values with no text (0, 9 and 65535 here) show their number followed by "unbekannt".
    for (const auto& C : Cases) EXPECT_EQ(OrientationText(static_cast<TTiffOrientation>(C.Value)), C.Text);
}

TEST(ExifSummary, GPSTextTakesAZeroDenominatorAsZeroAndNeedsDegreesMinutesAndLetter)
{
    TestExif::TFormatSettingsScope Locale(German());
    TExifData E;
    E.GPSLatitude().Assign(TTiffLongWordFraction(48, 1), TTiffLongWordFraction(8, 1), TTiffLongWordFraction(7, 0),
                           ltSouth);
    // Seconds of 7/0 count as 0, and the rest of the text stays.
    EXPECT_EQ(GPS_String(E.GPSLatitude()), "48°8'0\"S");
    // Minutes with denominator 0: missing or invalid.
    E.GPSLatitude().Assign(TTiffLongWordFraction(48, 1), TTiffLongWordFraction(8, 0), TTiffLongWordFraction(1, 1),
                           ltSouth);
    // A zero denominator in the minutes empties the whole text.
    EXPECT_EQ(GPS_String(E.GPSLatitude()), "");
    // No letter.
    E.GPSLongitude().Assign(TTiffLongWordFraction(11, 1), TTiffLongWordFraction(34, 1), TTiffLongWordFraction(1, 1),
                            lnEast);
    // Clearing the direction letter also gives an empty text.
    E.GPSLongitude().SetDirectionChar('\0');
    EXPECT_EQ(GPS_String(E.GPSLongitude()), "");
    // Fifteen significant digits at most.
    E.GPSLongitude().Assign(TTiffLongWordFraction(1, 3), TTiffLongWordFraction(0, 1), TTiffLongWordFraction(0, 1),
                            lnWest);
    // 1/3 degree prints with 15 significant digits and the German comma.
    EXPECT_EQ(GPS_String(E.GPSLongitude()), "0,333333333333333°0'0\"W");
}

TEST(ExifSummary, TheReducedEditionWordsTheDirection)
{
    TestExif::TFormatSettingsScope Locale(German());
    TExifData E;
    const TTiffLongWordFraction Seconds(2340, 100);
    // 2340/100 and 1210/100 show as 23,4 and 12,1 seconds; the direction is written as a German
    // word.
    E.GPSLatitude().Assign(48, 8, Seconds, ltNorth);
    E.GPSLongitude().Assign(11, 34, TTiffLongWordFraction(1210, 100), lnWest);
    EXPECT_EQ(GPS_String(E.GPSLatitude(), TEdition::Exifette), "48°, 8 Minuten, 23,4 Sekunden Nord");
    EXPECT_EQ(GPS_String(E.GPSLongitude(), TEdition::Exifette), "11°, 34 Minuten, 12,1 Sekunden West");
    // This overload takes whole-number seconds, for example 54u.
    E.GPSLatitude().Assign(33, 51, 54u, ltSouth);
    E.GPSLongitude().Assign(151, 12, 34u, lnEast);
    EXPECT_EQ(GPS_String(E.GPSLatitude(), TEdition::Exifette), "33°, 51 Minuten, 54 Sekunden Süd");
    EXPECT_EQ(GPS_String(E.GPSLongitude(), TEdition::Exifette), "151°, 12 Minuten, 34 Sekunden Ost");
    // SummaryRows passes the edition on to the latitude in row 5; without an edition the row uses
    // the compact form.
    EXPECT_EQ(SummaryRows(E, TEdition::Exifette)[5].second, "33°, 51 Minuten, 54 Sekunden Süd");
    EXPECT_EQ(SummaryRows(E)[5].second, "33°51'54\"S");
    // Missing stays empty.
    EXPECT_EQ(GPS_String(TExifData().GPSLatitude(), TEdition::Exifette), "");
}

TEST(ExifSummary, CaptureTimeKeyIsDateTimeOrTheMissingValue)
{
    TExifData E;
    // Without DateTime the key is the fixed -700000.0.
    EXPECT_EQ(CaptureTimeKey(E), -700000.0);
    // The original capture time is not the key.
    E.SetDateTimeOriginal(rtl::EncodeDate(2001, 1, 1));
    EXPECT_EQ(CaptureTimeKey(E), -700000.0);
    E.SetDateTime(rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0));
    EXPECT_EQ(CaptureTimeKey(E), rtl::EncodeDateTime(2019, 5, 1, 13, 45, 10, 0));
}

TEST(ExifSummary, OnlyTheQuarterTurnsTurnThePicture)
{
    // Only orientations 3, 6 and 8 turn the picture, by 180, 90 and 270 degrees; mirrored and
    // unknown values give 0.
    const int Expected[] = {0, 0, 0, 180, 0, 0, 90, 0, 270, 0};
    for (uint16_t V = 0; V < 10; ++V)
        EXPECT_EQ(TurnForOrientation(static_cast<TTiffOrientation>(V)), Expected[V]) << V;
}

TEST(ExifSummary, RotateTurnsClockwiseAndLeavesTheSource)
{
    // 3 x 2: pixel (x, y) has red 10x + y.
    rtl::TBitmap Source(3, 2);
    for (int Y = 0; Y < 2; ++Y)
        for (int X = 0; X < 3; ++X) Source.SetPixel(X, Y, {static_cast<uint8_t>(10 * X + Y), 0, 0});
    const auto Reds = [](const rtl::TBitmap& B) {
        std::vector<std::vector<int>> Rows(B.Height(), std::vector<int>(B.Width()));
        for (int Y = 0; Y < B.Height(); ++Y)
            for (int X = 0; X < B.Width(); ++X) Rows[Y][X] = B.Pixel(X, Y).R;
        return Rows;
    };
    using TRows = std::vector<std::vector<int>>;
    // After a clockwise quarter turn, the 3 by 2 bitmap is 2 by 3, and its first row is the
    // source's left column read from bottom to top: 1, then 0.
    EXPECT_EQ(Reds(Rotate(Source, 90)), (TRows{{1, 0}, {11, 10}, {21, 20}}));
    EXPECT_EQ(Reds(Rotate(Source, 180)), (TRows{{21, 11, 1}, {20, 10, 0}}));
    EXPECT_EQ(Reds(Rotate(Source, 270)), (TRows{{20, 21}, {10, 11}, {0, 1}}));
    // An angle that is not a quarter turn gives an empty bitmap.
    EXPECT_TRUE(Rotate(Source, 45).Empty());
    // The source bitmap is unchanged by the three turns.
    EXPECT_EQ(Reds(Source), (TRows{{0, 10, 20}, {1, 11, 21}}));
}

TEST(ExifSummary, OrientationClicksTurnAQuarterFurther)
{
    const struct {
        std::vector<uint16_t> Cycle;
    } Cases[] = {{{1, 6, 3, 8, 1}}, {{2, 0, 6}}, {{0, 6}}, {{4, 0}}, {{5, 0}}, {{7, 0}}, {{9, 0}}};
    for (const auto& C : Cases)
        for (size_t I = 1; I < C.Cycle.size(); ++I)
            EXPECT_EQ(NextOrientation(static_cast<TTiffOrientation>(C.Cycle[I - 1])),
                      static_cast<TTiffOrientation>(C.Cycle[I]))
                << C.Cycle[I - 1];
}

TEST(ExifSummary, TheReducedEditionLeavesAMissingOrientationAtZero)
{
    // The Exifette edition leaves 0 at 0 and otherwise follows the same cycle.
    const uint16_t Next[][2] = {{0, 0}, {1, 6}, {6, 3}, {3, 8}, {8, 1}, {2, 0}, {9, 0}};
    for (const auto& [From, To] : Next)
        EXPECT_EQ(NextOrientation(static_cast<TTiffOrientation>(From), TEdition::Exifette),
                  static_cast<TTiffOrientation>(To))
            << From;
}

TEST(ExifSummary, AnExifSegmentCountsEvenWhenItsDataCannotBeRead)
{
    const struct {
        const char* Name;
        std::string Segments;
        bool Expected;
    } Cases[] = {
        {"none", "", false},
        {"XMP only", JPEGSegment(0xE1, "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + "<x/>"), false},
        {"unreadable EXIF", ExifSegment("garbage, no TIFF header"), true},
    };
    for (const auto& C : Cases) {
        TJPEGImageEx Picture;
        rtl::TMemoryStream S;
        const std::string Bytes = JPEGWith(C.Segments);
        S.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
        // The stream is rewound so that loading starts at the first byte written.
        S.SetPosition(0);
        Picture.LoadFromStream(S);
        EXPECT_TRUE(Picture.ExifData().Empty()) << C.Name;
        EXPECT_EQ(HasExifSegment(Picture), C.Expected) << C.Name;
    }
    TJPEGImageEx Empty;
    // An image that was never loaded has no Exif segment.
    EXPECT_FALSE(HasExifSegment(Empty));
}
