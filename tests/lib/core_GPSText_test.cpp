/*
 * Tests for converting GPS coordinates between signed decimal text and degree text, for reading
 * and splitting whole positions, and for turning stored EXIF coordinates into text, fractions and
 * map links. Reading accepts a sign or a hemisphere letter, either decimal separator and
 * typographic primes, and refuses out-of-range values. The decimal results always have six digits
 * that are cut off, not rounded. The tests also check that EXIF degrees, minutes and seconds
 * survive being shown as text, read back and assigned again.
 */
#include <gtest/gtest.h>

#include "GPSText.h"
#include "rtl/SysUtils.h"

using namespace Tessel::Exif;
using namespace Exifant::Core;

namespace {

// The settings only choose the decimal mark of the text that is written: German writes "23,40" and
// English writes "23.40". Reading accepts either mark.
const TFormatSettings German = TFormatSettings::German();
const TFormatSettings English = TFormatSettings::English();

// Gives fraction text as the tests expect it: whole values as "48", others reduced, such as
// "117/5" for 23.4 seconds.
std::string Fraction(TTiffLongWordFraction F) { return F.AsString(); }

}  // namespace

TEST(GPSText, DecimalAndDegreeTextConvertBothWays)
{
    // Decimal text, the degree text made from it (German), and the decimal text read back from that.
    const struct {
        TGPSAxis Axis;
        const char* Decimal;
        const char* Degrees;
        const char* Back;
    } Cases[] = {
        {gaLatitude, "48.139833", "48° 8'23,40\"", "48.139833"},
        {gaLongitude, "11.567250", "11° 34'2,10\"", "11.567250"},
        // South and west carry a sign in decimal text and their letter in degree text.
        {gaLatitude, "-33.865", "33° 51'54,00\"S", "-33.865000"},
        {gaLongitude, "-70.5", "70° 30'0,00\"W", "-70.500000"},
        // A letter in either case, before or after, is kept.
        {gaLatitude, "33.865s", "33° 51'54,00\"S", "-33.865000"},
        {gaLatitude, "S 33.865", "33° 51'54,00\"S", "-33.865000"},
        {gaLatitude, "48.139833 N", "48° 8'23,40\"N", "48.139833"},
        {gaLongitude, "e151.2", "151° 12'0,00\"E", "151.200000"},
        {gaLongitude, "+151.2", "151° 12'0,00\"", "151.200000"},
        // Seconds that round up to a whole minute or degree carry over, never to 60.
        {gaLatitude, "48.9999999", "49° 0'0,00\"", "49.000000"},
        {gaLatitude, "90", "90° 0'0,00\"", "90.000000"},
        {gaLongitude, "-180", "180° 0'0,00\"W", "-180.000000"},
        {gaLatitude, "0", "0° 0'0,00\"", "0.000000"},
        {gaLatitude, "48.", "48° 0'0,00\"", "48.000000"},
    };
    // Each case makes a round trip. For 48.139833, 0.139833 × 60 = 8.38998 minutes, and 0.38998 ×
    // 60 = 23.3988 seconds, which shows as 23,40. Reading that text back must give the six
    // decimals in Back.
    for (const auto& C : Cases) {
        const std::string Degrees = DecimalToDegreeText(C.Decimal, C.Axis, German);
        EXPECT_EQ(Degrees, C.Degrees) << C.Decimal;
        EXPECT_EQ(DegreeToDecimalText(Degrees, C.Axis), C.Back) << C.Decimal;
    }
    // With English settings only the decimal mark of the seconds changes.
    EXPECT_EQ(DecimalToDegreeText("48.139833", gaLatitude, English), "48° 8'23.40\"");
}

TEST(GPSText, DegreeTextBecomesSixDecimalsCutNeverAnExponent)
{
    const struct {
        const char* Degrees;
        const char* Decimal;
    } Cases[] = {
        {"48°8'23,4\"N", "48.139833"},   // 48.1398333...
        {"48°8'23.4\"N", "48.139833"},   // either separator, whatever the locale
        {"48° 8'23,40\"", "48.139833"},
        {"48°0'0\"N", "48.000000"},      // no fraction: still six digits
        {"48°", "48.000000"},
        {"0°6'0\"N", "0.100000"},        // 0.1 exactly, which binary floating point cuts to 0.099999
        {"0°0'0,0036\"", "0.000001"},
        {"0°0'0,0035\"", "0.000000"},
        {"0°0'0,00000001\"", "0.000000"}, // never 9.7e-12
        {"33°51'54\"S", "-33.865000"},
        {"33°51'54\"s", "-33.865000"},
        {"-33°51'54\"", "-33.865000"},
        {"S33°51'54\"", "-33.865000"},
        {"33° 51′ 54″ S", "-33.865000"},  // typographic primes
        {"33°51'54''S", "-33.865000"},
        {"48°8,5'N", "48.141666"},        // decimal minutes, as some cameras store them
        {"48,5°", "48.500000"},
        {"89°59'59,9999\"N", "89.999999"},
    };
    // Six decimals are cut, not rounded. 89°59'59,9999" is 89.99999997, which gives 89.999999 and
    // not 90.000000. 0,0035 seconds is 0.00000097, which gives 0.000000, while 0,0036 seconds is
    // exactly 0.000001.
    for (const auto& C : Cases) EXPECT_EQ(DegreeToDecimalText(C.Degrees, gaLatitude), C.Decimal) << C.Degrees;
    // 11 + 34/60 + 12.1/3600 = 11.5700278. Cut to 11.570027 and negated for west.
    EXPECT_EQ(DegreeToDecimalText("11°34'12,1\"W", gaLongitude), "-11.570027");
    EXPECT_EQ(DegreeToDecimalText("179°59'59\"E", gaLongitude), "179.999722");
}

TEST(GPSText, UnreadableOrOutOfRangeTextIsRefused)
{
    const struct {
        TGPSAxis Axis;
        TGPSTextForm Form;
        const char* Text;
    } Cases[] = {
        {gaLatitude, gfDegrees, ""},
        {gaLatitude, gfDegrees, "abc"},
        {gaLatitude, gfDegrees, "48"},                 // no degree sign: not degree text
        {gaLatitude, gfDegrees, "48°8'23,4"},          // seconds without their mark
        {gaLatitude, gfDegrees, "48°8'23,4\"N x"},
        {gaLatitude, gfDegrees, "48°8'23,4\"E"},       // a longitude's letter
        {gaLongitude, gfDegrees, "11°34'12\"N"},
        {gaLatitude, gfDegrees, "-33°51'54\"S"},       // a sign and a letter
        {gaLatitude, gfDegrees, "--33°"},
        {gaLatitude, gfDegrees, "91°"},
        {gaLatitude, gfDegrees, "90°0'0,5\""},
        {gaLongitude, gfDegrees, "181°"},
        {gaLatitude, gfDegrees, "48°60'"},
        {gaLatitude, gfDegrees, "48°8'60\""},
        {gaLatitude, gfDegrees, "48°8'59,99999999999999999\""},  // rounds to 60
        {gaLatitude, gfDegrees, "1e1°"},
        {gaLatitude, gfDegrees, "9999999999999999999999999°"},
        {gaLatitude, gfDecimal, ""},
        {gaLatitude, gfDecimal, "48,139833"},          // "," separates latitude from longitude
        {gaLatitude, gfDecimal, "4.8e1"},
        {gaLatitude, gfDecimal, "90.000001"},
        {gaLatitude, gfDecimal, ".5"},
        {gaLongitude, gfDecimal, "-180.5"},
        {gaLongitude, gfDecimal, "12.5N"},
        {gaLatitude, gfDecimal, "N-12.5"},
    };
    // Each text must be refused for its axis and form. Note that 59,99999999999999999 seconds
    // rounds to 60 and counts as out of range; it does not carry over into the minutes.
    for (const auto& C : Cases) EXPECT_FALSE(ReadGPSText(C.Text, C.Axis, C.Form)) << C.Text;
    // The converters report text they cannot read as an empty string.
    EXPECT_EQ(DegreeToDecimalText("91°", gaLatitude), "");
    EXPECT_EQ(DecimalToDegreeText("x", gaLatitude), "");
    // The message quotes the text and names the axis it was read for.
    EXPECT_EQ(UnreadableGPSTextMessage("91°", gaLatitude), "„91°“ ist keine gültige geographische Breite!");
    EXPECT_EQ(UnreadableGPSTextMessage("x", gaLongitude), "„x“ ist keine gültige geographische Länge!");
}

TEST(GPSText, APositionTextSplitsWhereBothHalvesRead)
{
    const struct {
        TGPSTextForm Form;
        const char* Text;
        const char* Latitude;
        const char* Longitude;
    } Cases[] = {
        {gfDegrees, "48°8'23,4\"N 11°34'12,1\"E", "48°8'23,4\"N", "11°34'12,1\"E"},
        // Degree text made from decimal text has blanks of its own.
        {gfDegrees, "48° 8'23,40\" 11° 34'2,10\"", "48° 8'23,40\"", "11° 34'2,10\""},
        {gfDegrees, "33° 51'54,00\"S 151° 12'0,00\"W", "33° 51'54,00\"S", "151° 12'0,00\"W"},
        {gfDegrees, "  33°51'54\"S,151°12'\n", "33°51'54\"S", "151°12'"},
        {gfDecimal, "48.139833, 11.567250", "48.139833", "11.567250"},
        {gfDecimal, "-33.865,-151.2", "-33.865", "-151.2"},
        {gfDecimal, "48.139833 11.567250", "48.139833", "11.567250"},
    };
    // The split must fall where each half reads as the given form, latitude first. Blanks inside a
    // degree half do not divide it, and leading or trailing white space is dropped.
    for (const auto& C : Cases) {
        const auto Parts = SplitPositionText(C.Text, C.Form);
        ASSERT_TRUE(Parts) << C.Text;
        EXPECT_EQ(Parts->first, C.Latitude);
        EXPECT_EQ(Parts->second, C.Longitude);
    }
    // Refused: a single half, a half that cannot be read, decimal commas that make the divider
    // ambiguous, and a latitude of 91.
    for (const char* Text : {"", "48.1", "48.1, x", "48,139833, 11,567250", "91.0, 11.0"})
        EXPECT_FALSE(SplitPositionText(Text, gfDecimal)) << Text;
    // A single coordinate in degree form is no position.
    EXPECT_FALSE(SplitPositionText("48°8'23,4\"N", gfDegrees));

    // Decimal or degree text, whichever reads.
    for (const char* Text : {"-33.865,-151.2", "33°51'54\"S 151°12'0\"W", "33°51'54,0\"S,151°12'0,0\"W"}) {
        // ReadPositionText accepts either form and gives both coordinates as signed decimals, with
        // south and west negative.
        const auto Position = ReadPositionText(Text);
        ASSERT_TRUE(Position) << Text;
        EXPECT_EQ(DecimalText(Position->first), "-33.865000") << Text;
        EXPECT_EQ(DecimalText(Position->second), "-151.200000") << Text;
    }
    EXPECT_FALSE(ReadPositionText("somewhere"));
}

TEST(GPSCoordinateText, ShowsEachFractionInGeneralNumberFormatWithTheLetter)
{
    TExifData Data;
    // A fresh TExifData has no latitude, and its text is empty.
    EXPECT_EQ(GPSCoordinateText(Data.GPSLatitude(), German), "");
    // Assign takes degrees, minutes and seconds as numerator/denominator pairs, plus the
    // hemisphere.
    Data.GPSLatitude().Assign({48, 1}, {8, 1}, {2340, 100}, ltNorth);
    EXPECT_EQ(GPSCoordinateText(Data.GPSLatitude(), German), "48°8'23,4\"N");
    EXPECT_EQ(GPSCoordinateText(Data.GPSLatitude(), English), "48°8'23.4\"N");
    // Seconds with denominator 0 count as 0; decimal minutes keep their decimals.
    Data.GPSLongitude().Assign({11, 1}, {34533, 1000}, {7, 0}, lnWest);
    EXPECT_EQ(GPSCoordinateText(Data.GPSLongitude(), German), "11°34,533'0\"W");
    // 11 + 34.533/60 = 11.57555, with the seconds that have denominator 0 counted as 0. Negated
    // for west, this gives -11.575550.
    EXPECT_EQ(DegreeToDecimalText(GPSCoordinateText(Data.GPSLongitude(), German), gaLongitude), "-11.575550");
}

TEST(AssignAngle, WritesWholeDegreesAndMinutesSecondsToFourDecimalsAndTheHemisphere)
{
    TExifData Data;
    const struct {
        TGPSAxis Axis;
        const char* Text;
        const char* Degrees;
        const char* Minutes;
        const char* Seconds;
        char Letter;
    } Cases[] = {
        {gaLatitude, "48°8'23,4\"", "48", "8", "117/5", 'N'},
        {gaLatitude, "48°8'23.4\"n", "48", "8", "117/5", 'N'},
        {gaLatitude, "33°51'54\"S", "33", "51", "54", 'S'},
        {gaLatitude, "-33°51'54\"", "33", "51", "54", 'S'},
        {gaLatitude, "0°0'0,00005\"", "0", "0", "0", 'N'},        // halves to even
        {gaLatitude, "0°0'0,00015\"", "0", "0", "1/5000", 'N'},
        {gaLatitude, "48°8,5'", "48", "8", "30", 'N'},
        {gaLongitude, "11°34'12,1\"w", "11", "34", "121/10", 'W'},
        {gaLongitude, "151°12'", "151", "12", "0", 'E'},
        {gaLongitude, "179°59'59,99999\"E", "180", "0", "0", 'E'},
    };
    // AssignAngle stores whole degrees, whole minutes and seconds rounded to four decimals and
    // reduced. For example, 23.4 s becomes 117/5, and 8.5 minutes becomes 8 minutes 30 seconds.
    // 59,99999 s rounds to 60, which carries up to 180°0'0". The letter comes from the sign or the
    // letter in the text, and the default is N or E.
    for (const auto& C : Cases) {
        const auto Angle = ReadDegreeText(C.Text, C.Axis);
        ASSERT_TRUE(Angle) << C.Text;
        TGPSCoordinate* Coordinate;
        if (C.Axis == gaLatitude) {
            AssignAngle(Data.GPSLatitude(), *Angle);
            Coordinate = &Data.GPSLatitude();
        } else {
            AssignAngle(Data.GPSLongitude(), *Angle);
            Coordinate = &Data.GPSLongitude();
        }
        EXPECT_EQ(Fraction(Coordinate->Degrees()), C.Degrees) << C.Text;
        EXPECT_EQ(Fraction(Coordinate->Minutes()), C.Minutes) << C.Text;
        EXPECT_EQ(Fraction(Coordinate->Seconds()), C.Seconds) << C.Text;
        EXPECT_EQ(Coordinate->DirectionChar(), C.Letter) << C.Text;
    }
}

TEST(AssignAngle, ACoordinateConfirmedUnchangedKeepsItsValueAndHemisphere)
{
    TExifData Data;
    Data.GPSLatitude().Assign({33, 1}, {51, 1}, {54, 1}, ltSouth);
    Data.GPSLongitude().Assign({151, 1}, {12, 1}, {3012, 100}, lnWest);
    // Showing a coordinate, reading the text and assigning it again must change neither the value
    // nor the hemisphere, in either locale. For example, 3012/100 seconds comes back as 30,12.
    for (const TFormatSettings& Settings : {German, English}) {
        AssignAngle(Data.GPSLatitude(), *ReadDegreeText(GPSCoordinateText(Data.GPSLatitude(), Settings), gaLatitude));
        AssignAngle(Data.GPSLongitude(), *ReadDegreeText(GPSCoordinateText(Data.GPSLongitude(), Settings), gaLongitude));
        EXPECT_EQ(GPSCoordinateText(Data.GPSLatitude(), German), "33°51'54\"S");
        EXPECT_EQ(Data.GPSLatitude().Direction(), ltSouth);
        EXPECT_EQ(GPSCoordinateText(Data.GPSLongitude(), German), "151°12'30,12\"W");
        EXPECT_EQ(Data.GPSLongitude().Direction(), lnWest);
    }
}

TEST(MapURL, PointsAtTheSignedDecimalPosition)
{
    TExifData Data;
    // Coordinates that are not set give no link.
    EXPECT_EQ(MapURL(Data.GPSLatitude(), Data.GPSLongitude()), "");
    Data.GPSLatitude().Assign({48, 1}, {8, 1}, {2340, 100}, ltNorth);
    // Half a position is no place on the map.
    EXPECT_EQ(MapURL(Data.GPSLatitude(), Data.GPSLongitude()), "");
    Data.GPSLongitude().Assign({11, 1}, {34, 1}, {1210, 100}, lnEast);
    // Both coordinates become six cut decimals. 48 + 8/60 + 23.4/3600 = 48.139833, and 11 + 34/60
    // + 12.1/3600 = 11.570027.
    EXPECT_EQ(MapURL(Data.GPSLatitude(), Data.GPSLongitude()), "https://www.google.com/maps?q=48.139833,11.570027");
    Data.GPSLatitude().Assign({22, 1}, {54, 1}, {30, 1}, ltSouth);
    Data.GPSLongitude().Assign({43, 1}, {11, 1}, {47, 1}, lnWest);
    // 43 + 11/60 + 47/3600 = 43.1963889, which is cut to 43.196388. South and west come out
    // negative.
    EXPECT_EQ(MapURL(Data.GPSLatitude(), Data.GPSLongitude()), "https://www.google.com/maps?q=-22.908333,-43.196388");
    // Seconds below 10, a denominator of 1, decimal minutes.
    Data.GPSLatitude().Assign({1, 1}, {2, 1}, {21, 10}, ltNorth);
    Data.GPSLongitude().Assign({0, 1}, {30, 1}, {0, 0}, lnWest);
    // 1 + 2/60 + 2.1/3600 = 1.0339167, which is cut to 1.033916. Seconds of 0/0 count as 0, so 30
    // minutes west is -0.5.
    EXPECT_EQ(MapURL(Data.GPSLatitude(), Data.GPSLongitude()), "https://www.google.com/maps?q=1.033916,-0.500000");
    // A value no position can have.
    Data.GPSLatitude().Assign({95, 1}, {0, 1}, {0, 1}, ltNorth);
    // A latitude of 95 degrees gives no link, even though a longitude is set.
    EXPECT_EQ(MapURL(Data.GPSLatitude(), Data.GPSLongitude()), "");
}
