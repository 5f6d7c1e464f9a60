/*
 * Tests the GPS properties of TExifData. TGPSLatitude and TGPSLongitude objects write RATIONAL
 * coordinates and a one-letter ASCII reference tag, and under xwAlwaysUpdate they mirror them as
 * exif-schema XMP coordinates. Other tests cover reading the reference tags, the XMP names of the
 * GPS tags, letter enumerations, the altitude reference, the conversion between GPS stamps and a
 * UTC date-time, and Rewrite. The helpers read a tag's rationals, find an XMP property and store
 * rationals directly, so each test can set up the tags without going through the properties under
 * test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/TestExifOwner.h"
#include "lib/TestFormatSettings.h"
#include "rtl/DateUtils.h"

using namespace Tessel::Exif;
using TestExif::AddXMP;
using TestExif::FindXMP;
using TestExif::IDsOf;
using TestExif::TChangeCounter;
using TSettings = TestExif::TFormatSettingsScope;

namespace {

using TIDs = std::vector<TTiffTagID>;
using TFractions = std::vector<TTiffLongWordFraction>;

// Empty when the tag is missing or not RATIONAL, so a tag of the wrong type fails the comparison
// with the expected fractions.
TFractions FractionsOf(TExifSection& Section, TTiffTagID ID)
{
    TFractions Result;
    TExifTag* Tag;
    if (Section.Find(ID, Tag) && Tag->DataType() == tdLongWordFraction)
        for (int I = 0; I < Tag->ElementCount(); ++I) Result.push_back(Tag->ReadFraction(I, NullFraction));
    return Result;
}

// The XMP value of an exif property, "-" when absent.
std::string XMPOf(TExifData& Data, std::string_view Name)
{
    // Looks only in the exif schema; "-" marks an absent property, which cannot be confused with a
    // stored empty value.
    TXMPProperty* P = FindXMP(Data.XMPPacket(), xsExif, Name);
    return P ? P->ReadValue() : "-";
}

void SetFractions(TExifData& Data, TTiffTagID ID, const TFractions& Values)
{
    // Stores the fractions as they are, bypassing the coordinate objects, so a test can place odd
    // values such as 0/0.
    Data.Sections(esGPS).AddOrUpdate(ID, tdLongWordFraction, static_cast<int32_t>(Values.size()), Values.data());
}

TDateTime When(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec = 0)
{
    return EncodeDateTime(Year, Month, Day, Hour, Min, Sec, MSec);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Coordinates

TEST(GPSCoordinates, AssignWritesDegreesMinutesSecondsAndTheLetter)
{
    TExifData Data;
    // The default policy only updates an existing packet; xwAlwaysUpdate makes the XMP coordinate
    // appear in a new container.
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    TChangeCounter Changes(Data);
    // Writing both tags and the XMP property is one notification.
    Data.GPSLatitude().Assign(TTiffLongWordFraction(50, 1), TTiffLongWordFraction(12, 1), TTiffLongWordFraction(30, 1), ltNorth);
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_EQ(FractionsOf(Data.Sections(esGPS), ttGPSLatitude), (TFractions{{50, 1}, {12, 1}, {30, 1}}));
    TExifTag* Ref;
    ASSERT_TRUE(Data.Sections(esGPS).Find(ttGPSLatitudeRef, Ref));
    EXPECT_EQ(Ref->DataType(), tdAscii);
    // One letter plus its terminator.
    EXPECT_EQ(Ref->ElementCount(), 2);
    const TGPSLatitude& Latitude = Data.GPSLatitude();
    EXPECT_EQ(Latitude.AsString(), "50,12,30N");
    EXPECT_FALSE(Latitude.MissingOrInvalid());
    EXPECT_EQ(Latitude.DirectionChar(), 'N');
    EXPECT_EQ(Latitude.Direction(), ltNorth);
    // Whole seconds are kept as a third number.
    EXPECT_EQ(XMPOf(Data, "GPSLatitude"), "50,12,30N");

    // Whole degrees and minutes become n/1.
    Data.GPSLongitude().Assign(8u, 40u, TTiffLongWordFraction(1, 2), lnWest);
    EXPECT_EQ(FractionsOf(Data.Sections(esGPS), ttGPSLongitude), (TFractions{{8, 1}, {40, 1}, {1, 2}}));
    EXPECT_EQ(Data.GPSLongitude().Direction(), lnWest);
    // Seconds that are not whole fold into the minutes: 40 + 0.5 / 60 = 40.00833333.
    EXPECT_EQ(XMPOf(Data, "GPSLongitude"), "8,40.00833333W");
    // Each reference tag comes before its coordinate, in ID order.
    EXPECT_EQ(IDsOf(Data.Sections(esGPS)), (TIDs{ttGPSLatitudeRef, ttGPSLatitude, ttGPSLongitudeRef, ttGPSLongitude}));
}

TEST(GPSCoordinates, TheFourAssignFormsAgree)
{
    // 61/2 is 30.5 seconds, the value that all three forms must produce.
    const TFractions Expected = {{50, 1}, {12, 1}, {61, 2}};
    const std::pair<const char*, void (*)(TGPSLatitude&)> Forms[] = {
        {"fractions", [](TGPSLatitude& L) { L.Assign(TTiffLongWordFraction(50, 1), TTiffLongWordFraction(12, 1), {61, 2}, ltSouth); }},
        {"numbers and fraction", [](TGPSLatitude& L) { L.Assign(50u, 12u, TTiffLongWordFraction(61, 2), ltSouth); }},
        {"numbers and decimal", [](TGPSLatitude& L) { L.Assign(50u, 12u, TCurrency{305000}, ltSouth); }},
    };
    for (const auto& [Name, Assign] : Forms) {
        TExifData Data;
        Assign(Data.GPSDestLatitude());
        EXPECT_EQ(FractionsOf(Data.Sections(esGPS), ttGPSDestLatitude), Expected) << Name;
        EXPECT_EQ(Data.Sections(esGPS).GetStringValue(ttGPSDestLatitudeRef), "S") << Name;
    }
    TExifData Data;
    Data.GPSDestLongitude().Assign(50u, 12u, 30u, lnEast);
    EXPECT_EQ(FractionsOf(Data.Sections(esGPS), ttGPSDestLongitude), (TFractions{{50, 1}, {12, 1}, {30, 1}}));
    EXPECT_EQ(Data.GPSDestLongitude().AsString(), "50,12,30E");
    // Seconds beyond an unsigned fraction.
    EXPECT_THROW(Data.GPSDestLongitude().Assign(1u, 2u, TCurrency{-10000}, lnEast), ERangeError);
    EXPECT_EQ(Data.GPSDestLongitude().AsString(), "50,12,30E");
}

TEST(GPSCoordinates, WithoutSecondsTheMinutesAreADecimal)
{
    for (const bool German : {false, true}) {
        TSettings Settings(German ? TFormatSettings::German() : TFormatSettings::English());
        TExifData Data;
        Data.SetXMPWritePolicy(xwAlwaysUpdate);
        // A null seconds fraction stores only two rationals, with the minutes carrying the
        // decimal.
        Data.GPSLatitude().Assign(TTiffLongWordFraction(50, 1), TTiffLongWordFraction(25, 2), NullFraction, ltNorth);
        EXPECT_EQ(FractionsOf(Data.Sections(esGPS), ttGPSLatitude), (TFractions{{50, 1}, {25, 2}}));
        EXPECT_EQ(Data.GPSLatitude().Seconds(), NullFraction);
        // The text for people follows the locale; the XMP coordinate is stored data.
        EXPECT_EQ(Data.GPSLatitude().AsString(), German ? "50,12,5N" : "50,12.5N");
        EXPECT_EQ(XMPOf(Data, "GPSLatitude"), "50,12.5N") << German;
    }
}

TEST(GPSCoordinates, TheXMPCoordinateIsAValidXMPGPSCoordinate)
{
    // Each stored set is turned into XMP text: 117/5 is 23.4 s, and 8 + 23.4/60 gives 8.39; 100/2,
    // 24/2 and 60/2 come out as whole numbers; 4346708/100000 degrees = 43 degrees and 0.46708 ×
    // 60 = 28.0248 minutes; 1/1000 s / 60 = 0.00001667 minutes.
    const struct {
        TFractions Stored;
        std::string XMP;
    } Cases[] = {
        {{{50, 1}, {12, 1}, {30, 1}}, "50,12,30N"},
        {{{48, 1}, {8, 1}, {117, 5}}, "48,8.39N"},
        {{{43, 1}, {28, 1}, {281400000, 100000000}}, "43,28.0469N"},
        {{{100, 2}, {24, 2}, {60, 2}}, "50,12,30N"},
        {{{4346708, 100000}, {0, 1}, {0, 1}}, "43,28.0248N"},
        {{{0, 1}, {22278, 1000}, {0, 1}}, "0,22.278N"},
        {{{0, 1}, {0, 1}, {1, 1000}}, "0,0.00001667N"},
        {{{50, 1}, {12, 1}}, "50,12.0N"},
    };
    // The XMP text must not change with the locale.
    for (const bool German : {false, true}) {
        TSettings Settings(German ? TFormatSettings::German() : TFormatSettings::English());
        for (const auto& C : Cases) {
            TExifData Data;
            Data.SetXMPWritePolicy(xwAlwaysUpdate);
            SetFractions(Data, ttGPSLatitude, C.Stored);
            // Setting the letter is what writes the XMP coordinate for the rationals stored
            // directly above.
            Data.GPSLatitude().SetDirectionChar('N');
            EXPECT_EQ(XMPOf(Data, "GPSLatitude"), C.XMP) << C.XMP << " " << German;
        }
    }
}

TEST(GPSCoordinates, TheDirectionLetter)
{
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.GPSLatitude().Assign(50u, 12u, 30u, ltNorth);
    // The lower-case letter is stored, and returned, in upper case.
    Data.GPSLatitude().SetDirectionChar('s');
    EXPECT_EQ(Data.Sections(esGPS).GetStringValue(ttGPSLatitudeRef), "S");
    EXPECT_EQ(XMPOf(Data, "GPSLatitude"), "50,12,30S");
    EXPECT_EQ(Data.GPSLatitude().Direction(), ltSouth);

    // Character 0 removes the letter and the XMP coordinate, not the coordinate tag.
    Data.GPSLatitude().SetDirectionChar(0);
    EXPECT_EQ(IDsOf(Data.Sections(esGPS)), TIDs{ttGPSLatitude});
    EXPECT_EQ(XMPOf(Data, "GPSLatitude"), "-");
    EXPECT_TRUE(Data.GPSLatitude().MissingOrInvalid());
    // Without a letter the coordinate is still shown, only without its suffix, while
    // MissingOrInvalid reports true.
    EXPECT_EQ(Data.GPSLatitude().AsString(), "50,12,30");

    // Without degrees and minutes there is no XMP coordinate to write.
    TExifData NoCoordinate;
    NoCoordinate.SetXMPWritePolicy(xwAlwaysUpdate);
    // The letter is stored, but with no rationals nothing is written to XMP, and no schema is
    // created.
    NoCoordinate.GPSLongitude().SetDirectionChar('E');
    EXPECT_EQ(NoCoordinate.GPSLongitude().DirectionChar(), 'E');
    EXPECT_EQ(NoCoordinate.XMPPacket().SchemaCount(), 0);
}

TEST(GPSCoordinates, ReadingTheReferenceTag)
{
    const struct {
        const char* Name;
        // Stored holds the exact bytes, so the count in AddOrUpdate includes the terminator.
        std::string Stored;  // with its terminator
        TTiffDataType Type;
        char Letter;
        TGPSLatitudeRef Direction;
    } Cases[] = {
        {"N", std::string("N\0", 2), tdAscii, 'N', ltNorth},
        {"lower case", std::string("s\0", 2), tdAscii, 'S', ltSouth},
        {"other letter", std::string("X\0", 2), tdAscii, 'X', ltMissingOrInvalid},
        {"terminator only", std::string("\0", 1), tdAscii, 0, ltMissingOrInvalid},
        {"empty text", std::string("\0\0", 2), tdAscii, 0, ltMissingOrInvalid},
        {"bytes", std::string("N\0", 2), tdByte, 0, ltMissingOrInvalid},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        SetFractions(Data, ttGPSLatitude, {{50, 1}, {12, 1}, {30, 1}});
        Data.Sections(esGPS).AddOrUpdate(ttGPSLatitudeRef, C.Type, static_cast<int32_t>(C.Stored.size()), C.Stored.data());
        EXPECT_EQ(Data.GPSLatitude().DirectionChar(), C.Letter) << C.Name;
        EXPECT_EQ(Data.GPSLatitude().Direction(), C.Direction) << C.Name;
        // MissingOrInvalid follows only whether a letter was read: "X" gives an invalid Direction
        // but does not count as missing.
        EXPECT_EQ(Data.GPSLatitude().MissingOrInvalid(), C.Letter == 0) << C.Name;
    }
    const struct {
        const char* Name;
        TFractions Stored;
        bool Missing;
    } Values[] = {
        {"two", {{50, 1}, {12, 1}}, false},
        {"degrees only", {{50, 1}}, true},
        {"no minutes", {{50, 1}, {0, 0}, {30, 1}}, true},
    };
    for (const auto& V : Values) {
        TExifData Data;
        SetFractions(Data, ttGPSLatitude, V.Stored);
        Data.Sections(esGPS).SetStringValue(ttGPSLatitudeRef, "N");
        EXPECT_EQ(Data.GPSLatitude().MissingOrInvalid(), V.Missing) << V.Name;
        EXPECT_EQ(Data.GPSLatitude().AsString().empty(), V.Missing) << V.Name;
    }
}

TEST(GPSCoordinates, AssignFromAnotherContainerOrNone)
{
    TExifData Source;
    // 645599999/100000000 is about 6.456 s, and 53 + 6.456/60 rounds to the 53.1076 checked below.
    SetFractions(Source, ttGPSLongitude, {{11, 1}, {53, 1}, {645599999, 100000000}});
    Source.Sections(esGPS).SetStringValue(ttGPSLongitudeRef, "e");
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    TChangeCounter Changes(Data);
    // Copying the tags, upper-casing the letter and writing XMP is one notification.
    Data.SetGPSLongitude(&Source.GPSLongitude());
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_EQ(FractionsOf(Data.Sections(esGPS), ttGPSLongitude), FractionsOf(Source.Sections(esGPS), ttGPSLongitude));
    EXPECT_EQ(Data.Sections(esGPS).GetStringValue(ttGPSLongitudeRef), "E");
    EXPECT_EQ(XMPOf(Data, "GPSLongitude"), "11,53.1076E");

    // None, or a source without the coordinate, removes both tags and the XMP coordinate.
    TExifData Empty;
    // A source without the coordinate acts like none: both tags and the XMP property are removed.
    Data.SetGPSLongitude(&Empty.GPSLongitude());
    EXPECT_EQ(IDsOf(Data.Sections(esGPS)), TIDs{});
    EXPECT_EQ(XMPOf(Data, "GPSLongitude"), "-");
    Data.GPSLatitude().Assign(50u, 12u, 30u, ltNorth);
    Data.GPSLatitude().Assign(nullptr);
    EXPECT_EQ(IDsOf(Data.Sections(esGPS)), TIDs{});
    EXPECT_EQ(XMPOf(Data, "GPSLatitude"), "-");
}

TEST(GPSCoordinates, XMPNamesOfTheGPSTags)
{
    const struct {
        TTiffTagID ID;
        const char* Name;
    } Named[] = {
        {0x00, "GPSVersionID"},  {0x02, "GPSLatitude"},     {0x04, "GPSLongitude"},       {0x05, "GPSAltitudeRef"},
        {0x06, "GPSAltitude"},   {0x07, "GPSTimeStamp"},    {0x08, "GPSSatellites"},      {0x09, "GPSStatus"},
        {0x0A, "GPSMeasureMode"}, {0x0B, "GPSDOP"},         {0x0C, "GPSSpeedRef"},        {0x0D, "GPSSpeed"},
        {0x0E, "GPSTrackRef"},   {0x0F, "GPSTrack"},        {0x10, "GPSImgDirectionRef"}, {0x11, "GPSImgDirection"},
        {0x12, "GPSMapDatum"},   {0x14, "GPSDestLatitude"}, {0x16, "GPSDestLongitude"},   {0x17, "GPSDestBearingRef"},
        {0x18, "GPSDestBearing"}, {0x19, "GPSDestDistanceRef"}, {0x1A, "GPSDestDistance"}, {0x1E, "GPSDifferential"},
    };
    for (const auto& N : Named) {
        EXPECT_EQ(GetGPSTagXMPName(N.ID), N.Name);
        std::string Name;
        // Find and Get agree for every named tag.
        EXPECT_TRUE(FindGPSTagXMPName(N.ID, Name));
        EXPECT_EQ(Name, N.Name);
    }
    // These IDs have no XMP name: Get returns an empty string, and Find returns false and leaves
    // Name untouched.
    for (const TTiffTagID ID : {0x01, 0x03, 0x13, 0x15, 0x1B, 0x1C, 0x1D, 0x1F}) {
        EXPECT_EQ(GetGPSTagXMPName(ID), "") << ID;
        std::string Name = "kept";
        EXPECT_FALSE(FindGPSTagXMPName(ID, Name)) << ID;
        EXPECT_EQ(Name, "kept");
    }
}

// ---------------------------------------------------------------------------------------------
// Properties with rules of their own

TEST(GPSProperties, LetterEnumerationsReadTheFirstLetterInAnyCase)
{
    const struct {
        // Stored is written with a terminator added, so "" becomes a tag holding only the
        // terminator.
        std::string Stored;  // "-": no tag
        TGPSStatus Status;
        TGPSSpeedRef Speed;
    } Cases[] = {
        {"A", stMeasurementActive, srMissingOrInvalid}, {"v", stMeasurementVoid, srMissingOrInvalid},
        {"K", stMissingOrInvalid, srKilometresPerHour}, {"Knots", stMissingOrInvalid, srKilometresPerHour},
        {"n", stMissingOrInvalid, srKnots},             {"", stMissingOrInvalid, srMissingOrInvalid},
        {"-", stMissingOrInvalid, srMissingOrInvalid},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        if (C.Stored != "-") {
            const std::string Text = C.Stored + '\0';
            Data.Sections(esGPS).AddOrUpdate(ttGPSStatus, tdAscii, static_cast<int32_t>(Text.size()), Text.data());
            Data.Sections(esGPS).AddOrUpdate(ttGPSSpeedRef, tdAscii, static_cast<int32_t>(Text.size()), Text.data());
        }
        EXPECT_EQ(Data.GPSStatus(), C.Status) << C.Stored;
        EXPECT_EQ(Data.GPSSpeedRef(), C.Speed) << C.Stored;
    }
}

TEST(GPSProperties, AltitudeRefIsAByteOfZeroOrOne)
{
    const struct {
        uint8_t Stored;
        TGPSAltitudeRef Checked, Unchecked;
    } Cases[] = {
        {0, alAboveSeaLevel, alAboveSeaLevel},
        {1, alBelowSeaLevel, alBelowSeaLevel},
        {2, alTagMissing, static_cast<TGPSAltitudeRef>(3)},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        Data.Sections(esGPS).AddOrUpdate(ttGPSAltitudeRef, tdByte, 1, &C.Stored);
        EXPECT_EQ(Data.GPSAltitudeRef(), C.Checked) << int{C.Stored};
        Data.SetEnsureEnumsInRange(false);
        EXPECT_EQ(Data.GPSAltitudeRef(), C.Unchecked) << int{C.Stored};
    }
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    Data.SetGPSAltitudeRef(alAboveSeaLevel);
    // The default 9 would show if the tag were missing.
    EXPECT_EQ(Data.Sections(esGPS).GetByteValue(ttGPSAltitudeRef, 0, 9), 0);
    EXPECT_EQ(XMPOf(Data, "GPSAltitudeRef"), "0");
}

TEST(GPSProperties, ATimeStampElementAloneRemovesTheXMPTimeStamp)
{
    for (const bool Updating : {false, true}) {
        TExifData Data;
        Data.SetXMPWritePolicy(xwAlwaysUpdate);
        // Writes the date and time stamps and the XMP time stamp together.
        Data.SetGPSDateTimeUTC(When(2015, 3, 14, 10, 20, 30));
        ASSERT_NE(XMPOf(Data, "GPSTimeStamp"), "-");
        if (Updating) Data.BeginUpdate();
        // Setting one element alone removes the XMP time stamp outside an update bracket, since it
        // would no longer match the tags.
        Data.SetGPSTimeStampMinute({21, 1});
        if (Updating) Data.EndUpdate();
        EXPECT_EQ(Data.GPSTimeStampMinute(), TTiffLongWordFraction(21, 1));
        // Within a bracket the caller writes the whole time, as SetGPSDateTimeUTC does.
        EXPECT_EQ(XMPOf(Data, "GPSTimeStamp") != "-", Updating) << Updating;
    }
}

TEST(GPSProperties, DateTimeUTCFromTheStamps)
{
    const struct {
        const char* Name;
        std::string DateStamp;  // "" for none
        TFractions TimeStamp;
        TDateTimeTagValue DateTime, DateTimeOriginal;
        TDateTimeTagValue Expected;
    } Cases[] = {
        {"both stamps", "2015:03:14", {{10, 1}, {20, 1}, {3050, 100}}, {}, {}, When(2015, 3, 14, 10, 20, 30)},
        {"other separators", "2015-03-14", {{10, 1}, {20, 1}, {30, 1}}, {}, {}, When(2015, 3, 14, 10, 20, 30)},
        {"day of DateTime", "", {{10, 1}, {20, 1}, {30, 1}}, When(2019, 5, 1, 23, 0, 0), When(2018, 1, 1, 0, 0, 0),
         When(2019, 5, 1, 10, 20, 30)},
        {"day of DateTimeOriginal", "", {{10, 1}, {20, 1}, {30, 1}}, {}, When(2018, 1, 2, 3, 4, 5), When(2018, 1, 2, 10, 20, 30)},
        {"no day", "", {{10, 1}, {20, 1}, {30, 1}}, {}, {}, {}},
        {"bad date", "2015:3:14", {{10, 1}, {20, 1}, {30, 1}}, When(2019, 5, 1, 0, 0, 0), {}, When(2019, 5, 1, 10, 20, 30)},
        {"date only", "2015:03:14", {}, {}, {}, When(2015, 3, 14, 0, 0, 0)},
        {"minute 60", "2015:03:14", {{10, 1}, {60, 1}, {0, 1}}, {}, {}, When(2015, 3, 14, 0, 0, 0)},
        {"no seconds", "2015:03:14", {{10, 1}, {20, 1}}, {}, {}, When(2015, 3, 14, 0, 0, 0)},
        {"a second of 0/0", "2015:03:14", {{10, 1}, {20, 1}, {0, 0}}, {}, {}, When(2015, 3, 14, 0, 0, 0)},
        {"nothing", "", {}, When(2019, 5, 1, 0, 0, 0), {}, {}},
    };
    for (const auto& C : Cases) {
        TExifData Data;
        if (!C.DateStamp.empty()) Data.Sections(esGPS).SetStringValue(ttGPSDateStamp, C.DateStamp);
        if (!C.TimeStamp.empty()) SetFractions(Data, ttGPSTimeStamp, C.TimeStamp);
        Data.SetDateTime(C.DateTime);
        Data.SetDateTimeOriginal(C.DateTimeOriginal);
        EXPECT_EQ(Data.GPSDateTimeUTC(), C.Expected) << C.Name << ": " << DateTimeToExifString(Data.GPSDateTimeUTC());
    }
}

TEST(GPSProperties, DateTimeUTCIntoTheStamps)
{
    TExifData Data;
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    TChangeCounter Changes(Data);
    // The 700 ms are kept in the XMP time stamp but not in the whole-second rationals, and no
    // separate XMP date stamp is written.
    Data.SetGPSDateTimeUTC(When(2015, 3, 14, 10, 20, 30, 700));
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_EQ(Data.GPSDateStamp(), "2015:03:14");
    EXPECT_EQ(FractionsOf(Data.Sections(esGPS), ttGPSTimeStamp), (TFractions{{10, 1}, {20, 1}, {30, 1}}));
    EXPECT_EQ(Data.GPSDateTimeUTC(), TDateTimeTagValue(When(2015, 3, 14, 10, 20, 30)));
    EXPECT_EQ(XMPOf(Data, "GPSTimeStamp"), "2015-03-14T10:20:30.700");
    EXPECT_EQ(XMPOf(Data, "GPSDateStamp"), "-");

    // An empty value removes both stamps and the XMP time stamp.
    Data.SetGPSDateTimeUTC(TDateTimeTagValue());
    EXPECT_EQ(IDsOf(Data.Sections(esGPS)), TIDs{});
    EXPECT_EQ(XMPOf(Data, "GPSTimeStamp"), "-");
}

TEST(GPSProperties, TextsEndAtTheirFirstNul)
{
    TExifData Data;
    // Ten bytes padded with NULs; the value ends at the first one.
    const std::string Datum("WGS-84\0\0\0", 10);
    Data.Sections(esGPS).AddOrUpdate(ttGPSMapDatum, tdAscii, static_cast<int32_t>(Datum.size()), Datum.data());
    EXPECT_EQ(Data.GPSMapDatum(), "WGS-84");
}

// ---------------------------------------------------------------------------------------------
// Rewriting

TEST(GPSProperties, RewriteKeepsTheStampsAndWritesTheMirrors)
{
    // A camera's GPS IFD: hundredths of a second in the time stamp, no date stamp.
    TExifData Data;
    SetFractions(Data, ttGPSLatitude, {{43, 1}, {28, 1}, {281400000, 100000000}});
    Data.Sections(esGPS).SetStringValue(ttGPSLatitudeRef, "N");
    // 724/100 is 7.24 seconds, which the rewrite must keep as stored.
    SetFractions(Data, ttGPSTimeStamp, {{14, 1}, {27, 1}, {724, 100}});
    const uint8_t Above = 0;
    Data.Sections(esGPS).AddOrUpdate(ttGPSAltitudeRef, tdByte, 1, &Above);
    Data.Sections(esGPS).SetStringValue(ttGPSSatellites, "06");
    // The version bytes are passed inline, so ttGPSVersionID is stored as BYTE with count 4.
    Data.Sections(esGPS).AddOrUpdate(ttGPSVersionID, tdByte, 4, "\2\2\0\0");
    Data.Sections(esGeneral).SetStringValue(ttDateTime, "2008:10:23 16:27:07");
    Data.SetXMPWritePolicy(xwAlwaysUpdate);
    TChangeCounter Changes(Data);
    // Rewrite reports once and keeps every GPS tag and fraction unchanged.
    Data.Rewrite();
    EXPECT_EQ(Changes.Count, 1);
    EXPECT_EQ(IDsOf(Data.Sections(esGPS)),
              (TIDs{ttGPSVersionID, ttGPSLatitudeRef, ttGPSLatitude, ttGPSAltitudeRef, ttGPSTimeStamp, ttGPSSatellites}));
    EXPECT_EQ(FractionsOf(Data.Sections(esGPS), ttGPSTimeStamp), (TFractions{{14, 1}, {27, 1}, {724, 100}}));
    EXPECT_EQ(FractionsOf(Data.Sections(esGPS), ttGPSLatitude), (TFractions{{43, 1}, {28, 1}, {281400000, 100000000}}));
    EXPECT_EQ(XMPOf(Data, "GPSLatitude"), "43,28.0469N");
    EXPECT_EQ(XMPOf(Data, "GPSAltitudeRef"), "0");
    EXPECT_EQ(XMPOf(Data, "GPSSatellites"), "06");
    // With no date stamp the day comes from DateTime, 2008-10-23; the 7.24 s of the stamp show as
    // "07.000", so the fraction is not carried into XMP.
    EXPECT_EQ(XMPOf(Data, "GPSTimeStamp"), "2008-10-23T14:27:07.000");
}
