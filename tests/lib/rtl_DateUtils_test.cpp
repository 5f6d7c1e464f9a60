/*
 * Checks the date and time library on serial values, whose integral part counts days from
 * 1899-12-30 and whose fraction is the time of day. It covers encoding and its validation,
 * decoding with millisecond rounding, FormatDateTime tokens under English and German settings,
 * parsing, and local time zone offsets. Helpers build values through EncodeDateTime, decode them
 * into a comparable Parts record and catch EConvertError messages. Tests that change the global
 * FormatSettings save and restore them, and the zone tests switch zones through SetZone of the
 * TimeZoneTest fixture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "rtl/DateUtils.h"
#include "lib/TimeZoneTest.h"

using namespace rtl;

namespace {

// Serial is the expected day number, for example 0 for 1899-12-30 and 25569 for 1970-01-01.
struct DateCase {
    int Year, Month, Day;
    double Serial;
    int WeekDay;  // 1 = Sunday
};

// Shorthand with midnight defaults; like EncodeDateTime, it raises EConvertError on invalid parts.
TDateTime DT(int Year, int Month, int Day, int Hour = 0, int Min = 0, int Sec = 0, int MSec = 0)
{
    return EncodeDateTime(Year, Month, Day, Hour, Min, Sec, MSec);
}

// The defaulted equality lets EXPECT_EQ compare all seven fields at once, and the stream operator
// below prints them when a comparison fails.
struct Parts {
    int Year, Month, Day, Hour, Min, Sec, MSec;
    bool operator==(const Parts&) const = default;
};

std::ostream& operator<<(std::ostream& Os, const Parts& P)
{
    return Os << P.Year << '-' << P.Month << '-' << P.Day << ' ' << P.Hour << ':' << P.Min << ':' << P.Sec
              << '.' << P.MSec;
}

Parts Decode(TDateTime Value)
{
    // Zero-initialised, so every field has a defined value before decoding.
    Parts P{};
    DecodeDateTime(Value, P.Year, P.Month, P.Day, P.Hour, P.Min, P.Sec, P.MSec);
    return P;
}

// Returns the message of the EConvertError the call raises, or a sentinel text that no expected
// message equals. Other exceptions pass through.
template <typename F>
std::string ConvertErrorOf(F&& Call)
{
    try {
        Call();
    } catch (const EConvertError& E) {
        return E.what();
    }
    return "no EConvertError";
}

// Read from Now(), so expected results for input without a year follow the clock.
int CurrentYear()
{
    int Year, Month, Day;
    DecodeDate(Now(), Year, Month, Day);
    return Year;
}

}  // namespace

TEST(DateUtils, EncodeAndDecodeDatesAcrossTheCalendar)
{
    // From 1900-01-01 (2) to 1900-03-01 the serial grows by 31 + 28 = 59 to 61, so 1900 has no 29
    // February. Day 0 is a Saturday, 7.
    const DateCase Cases[] = {
        {1, 1, 1, -693593, 2},      {1600, 2, 29, -109512, 3}, {1899, 12, 29, -1, 6},
        {1899, 12, 30, 0, 7},       {1900, 1, 1, 2, 2},        {1900, 3, 1, 61, 5},
        {1970, 1, 1, 25569, 5},     {2000, 2, 29, 36585, 3},   {2019, 3, 6, 43530, 4},
        {9999, 12, 31, 2958465, 6},
    };
    for (const auto& C : Cases) {
        // A sentinel far outside the calendar shows that the value gets written.
        TDateTime Value = -1e9;
        ASSERT_TRUE(TryEncodeDate(C.Year, C.Month, C.Day, Value)) << C.Year << '-' << C.Month << '-' << C.Day;
        EXPECT_EQ(Value, C.Serial);
        EXPECT_EQ(Decode(Value), (Parts{C.Year, C.Month, C.Day, 0, 0, 0, 0}));
        EXPECT_EQ(DayOfWeek(Value), C.WeekDay) << C.Serial;
    }
}

TEST(DateUtils, LeapYearsAndMonthLengths)
{
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2020));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2019));
    EXPECT_EQ(DaysInAMonth(2020, 2), 29);
    EXPECT_EQ(DaysInAMonth(1900, 2), 28);
    EXPECT_EQ(DaysInAMonth(2019, 4), 30);
    EXPECT_EQ(DaysInAMonth(2019, 12), 31);
    // Months outside 1..12 give 0 days instead of failing.
    EXPECT_EQ(DaysInAMonth(2019, 0), 0);
    EXPECT_EQ(DaysInAMonth(2019, 13), 0);
}

TEST(DateUtils, InvalidDatesAreRejected)
{
    // Years must lie in 1..9999, months in 1..12 and days within the month. Each case must leave
    // the output unchanged and raise the same date message.
    const int Cases[][3] = {{2019, 2, 29}, {1900, 2, 29}, {2019, 4, 31}, {2019, 1, 0}, {2019, 0, 1},
                            {2019, 13, 1}, {0, 1, 1},     {10000, 1, 1}, {-5, 1, 1},   {2019, 1, -1}};
    for (const auto& C : Cases) {
        TDateTime Value = 123;
        EXPECT_FALSE(TryEncodeDate(C[0], C[1], C[2], Value)) << C[0] << '-' << C[1] << '-' << C[2];
        EXPECT_EQ(Value, 123);
        EXPECT_EQ(ConvertErrorOf([&] { EncodeDate(C[0], C[1], C[2]); }),
                  "Ungültiges Argument für Datumscodierung");
    }
}

TEST(DateUtils, TimesEncodeAsFractionsOfADay)
{
    EXPECT_EQ(EncodeTime(0, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    // 24:00 exactly is allowed and is a whole day, 1.0. The invalid list rejects 24 with any
    // minute, second or millisecond; otherwise minutes and seconds run 0..59 and milliseconds
    // 0..999.
    EXPECT_EQ(EncodeTime(24, 0, 0, 0), 1.0);
    int H, M, S, MS;
    DecodeTime(EncodeTime(23, 59, 59, 999), H, M, S, MS);
    EXPECT_EQ((Parts{0, 0, 0, H, M, S, MS}), (Parts{0, 0, 0, 23, 59, 59, 999}));

    const int Invalid[][4] = {{24, 0, 0, 1}, {24, 1, 0, 0}, {25, 0, 0, 0}, {-1, 0, 0, 0},
                              {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {0, 0, 0, -1}};
    for (const auto& C : Invalid) {
        TDateTime Value = 123;
        EXPECT_FALSE(TryEncodeTime(C[0], C[1], C[2], C[3], Value)) << C[0] << ':' << C[1] << ':' << C[2] << '.' << C[3];
        EXPECT_EQ(Value, 123);
        EXPECT_EQ(ConvertErrorOf([&] { EncodeTime(C[0], C[1], C[2], C[3]); }),
                  "Ungültiges Argument für Zeitcodierung");
    }
}

TEST(DateUtils, EncodeDateTimeReportsWhichPartIsWrong)
{
    // The date is checked first: 2019-02-29 with minute 60 reports the date, and only a valid date
    // lets the time error through.
    EXPECT_EQ(ConvertErrorOf([] { EncodeDateTime(2019, 2, 29, 10, 0, 0, 0); }),
              "Ungültiges Argument für Datumscodierung");
    EXPECT_EQ(ConvertErrorOf([] { EncodeDateTime(2019, 2, 29, 10, 60, 0, 0); }),
              "Ungültiges Argument für Datumscodierung");
    EXPECT_EQ(ConvertErrorOf([] { EncodeDateTime(2019, 2, 28, 10, 60, 0, 0); }),
              "Ungültiges Argument für Zeitcodierung");
    // 24:00 of the last day would lie beyond the calendar.
    EXPECT_EQ(ConvertErrorOf([] { EncodeDateTime(9999, 12, 31, 24, 0, 0, 0); }),
              "Ungültiges Argument für Datumscodierung");
    TDateTime Value;
    EXPECT_TRUE(TryEncodeDateTime(9999, 12, 31, 23, 59, 59, 999, Value));
}

TEST(DateUtils, ValuesBeforeTheBaseDayKeepTheTimeAsAbsoluteFraction)
{
    // Before the base day the time is subtracted as an absolute fraction. Day -1 (1899-12-29) at
    // 06:00 is -1 - 0.25 = -1.25, so DateOf truncates toward zero and TimeOf takes the absolute
    // fractional part.
    EXPECT_EQ(DT(1899, 12, 29, 6), -1.25);
    EXPECT_EQ(Decode(-1.25), (Parts{1899, 12, 29, 6, 0, 0, 0}));
    // -0.5 truncates to day 0, so it is 12:00 on the base day itself, not on the day before.
    EXPECT_EQ(Decode(-0.5), (Parts{1899, 12, 30, 12, 0, 0, 0}));
    EXPECT_EQ(Decode(-2.75), (Parts{1899, 12, 28, 18, 0, 0, 0}));
    EXPECT_EQ(Decode(DT(1, 1, 1, 13, 14, 15, 16)), (Parts{1, 1, 1, 13, 14, 15, 16}));
    EXPECT_EQ(DateOf(-1.25), -1.0);
    EXPECT_EQ(TimeOf(-1.25), 0.25);
    EXPECT_EQ(TimeOf(43530.75), 0.75);
    EXPECT_EQ(DateOf(43530.75), 43530.0);
    // 24:00 is the start of the next day on both sides of the base day.
    EXPECT_EQ(DT(1899, 12, 29, 24), 0.0);
    EXPECT_EQ(DT(1899, 12, 28, 24), -1.0);
    EXPECT_EQ(DT(2019, 3, 6, 24), 43531.0);
}

TEST(DateUtils, DecodingRoundsToTheMillisecond)
{
    // One millisecond as a fraction of a day.
    const double MSec = 1 / MSecsPerDay;
    EXPECT_EQ(Decode(DT(2019, 3, 6, 10, 20, 30, 499) + 0.6 * MSec), (Parts{2019, 3, 6, 10, 20, 30, 500}));
    EXPECT_EQ(Decode(DT(2019, 3, 6, 10, 20, 30, 499) + 0.4 * MSec), (Parts{2019, 3, 6, 10, 20, 30, 499}));
    EXPECT_EQ(MilliSecondOf(DT(2019, 3, 6, 10, 20, 30, 7)), 7);
    // Day -2 with an absolute fraction of 2.4 ms decodes to 1899-12-28 with 2 ms; only the time
    // part is rounded.
    EXPECT_EQ(Decode(-2.0 - 2.4 * MSec), (Parts{1899, 12, 28, 0, 0, 0, 2}));
    // Just before midnight rounds up into the next day, forward in time also before 1899-12-30.
    EXPECT_EQ(Decode(43531.0 - 0.4 * MSec), (Parts{2019, 3, 7, 0, 0, 0, 0}));
    // -1 - (1 - 0.4 ms) truncates to day -1, which is 1899-12-29, and lies 0.4 ms short of a full
    // day. Rounding that up carries into 1899-12-30 00:00.
    EXPECT_EQ(Decode(-1.0 - (1.0 - 0.4 * MSec)), (Parts{1899, 12, 30, 0, 0, 0, 0}));
    EXPECT_EQ(Decode(DT(9999, 12, 31, 23, 59, 59, 999)), (Parts{9999, 12, 31, 23, 59, 59, 999}));
}

TEST(DateUtils, ValuesOutsideTheCalendarDecodeToZeros)
{
    // The calendar runs from -693593 (0001-01-01) to 2958465 (9999-12-31). One day beyond either
    // end, huge values, NaN and infinity all decode to a zero date.
    const double Cases[] = {-700000.0, -693594.0, 2958466.0, 1e300, -1e300,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (const double V : Cases) {
        int Y = 1, M = 1, D = 1;
        DecodeDate(V, Y, M, D);
        EXPECT_EQ(Y, 0) << V;
        EXPECT_EQ(M, 0) << V;
        EXPECT_EQ(D, 0) << V;
    }
    // The time still decodes from the fraction even when the date lies out of range.
    EXPECT_EQ(Decode(-700000.25), (Parts{0, 0, 0, 6, 0, 0, 0}));
    EXPECT_EQ(DayOfWeek(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(Decode(std::numeric_limits<double>::quiet_NaN()), (Parts{}));
}

// ---------------------------------------------------------------------------------------------

namespace {

struct FormatCase {
    const char* Format;
    TDateTime Value;
    const char* English;
    const char* German;
};

}  // namespace

TEST(DateUtils, FormatDateTimeInEnglishAndGerman)
{
    const TDateTime Afternoon = DT(2019, 3, 6, 13, 45, 10, 250);  // a Wednesday
    const TDateTime Morning = DT(2019, 3, 6, 8, 5, 3, 7);
    const TDateTime Midnight = DT(2019, 3, 6);
    const TDateTime HalfPastMidnight = DT(2019, 3, 6, 0, 30);
    const TDateTime Noon = DT(2019, 3, 6, 12);
    // Tokens ignore case. ddddd, dddddd, c, t and tt expand to the formats of the settings. An
    // empty format acts like c, which leaves out the time at midnight.
    const FormatCase Cases[] = {
        {"yyyymmdd_hhnnss", Afternoon, "20190306_134510", "20190306_134510"},
        {"yyyy-mm-dd hh.nn.ss", Morning, "2019-03-06 08.05.03", "2019-03-06 08.05.03"},
        {"YYYYMMDD HHNNSS", Afternoon, "20190306 134510", "20190306 134510"},
        {"yy y yyy", Afternoon, "19 19 2019", "19 19 2019"},
        {"d.m.yy", Morning, "6.3.19", "6.3.19"},
        {"mmm mmmm", Afternoon, "Mar March", "Mär März"},
        {"ddd dddd", Afternoon, "Wed Wednesday", "Mi Mittwoch"},
        {"aaa aaaa", Afternoon, "Wed Wednesday", "Mi Mittwoch"},
        {"ddddd", Afternoon, "3/6/2019", "06.03.2019"},
        {"dddddd", Afternoon, "Wednesday, March 6, 2019", "Mittwoch, 6. März 2019"},
        {"c", Afternoon, "3/6/2019 1:45:10 PM", "06.03.2019 13:45:10"},
        {"c", Midnight, "3/6/2019", "06.03.2019"},
        {"", Afternoon, "3/6/2019 1:45:10 PM", "06.03.2019 13:45:10"},
        {"t", Afternoon, "1:45 PM", "13:45"},
        {"tt", Morning, "8:05:03 AM", "08:05:03"},
        {"dddddd \"at\" tt", Morning, "Wednesday, March 6, 2019 at 8:05:03 AM", "Mittwoch, 6. März 2019 at 08:05:03"},
        {"h:n:s z zz zzz", Morning, "8:5:3 7 07 007", "8:5:3 7 07 007"},
        {"hh:nn:ss.zzz", Afternoon, "13:45:10.250", "13:45:10.250"},
        // m after h means minutes, whatever literal text or separators stand between them.
        {"hh:mm", Afternoon, "13:45", "13:45"},
        {"hh\"h\"mm", Afternoon, "13h45", "13h45"},
        {"HH MM", Afternoon, "13 45", "13 45"},
        {"hh:nn:mm", Afternoon, "13:45:03", "13:45:03"},
        {"mm hh", Afternoon, "03 13", "03 13"},
        {"\"h\"mm", Afternoon, "h03", "h03"},
        // The 12-hour clock.
        {"h ampm", Afternoon, "1 PM", "1 "},
        {"h ampm", HalfPastMidnight, "12 AM", "12 "},
        {"h ampm", Noon, "12 PM", "12 "},
        {"hh:nn am/pm", Afternoon, "01:45 pm", "01:45 pm"},
        {"hh:nn AM/PM", Morning, "08:05 AM", "08:05 AM"},
        {"h A/P", Afternoon, "1 P", "1 P"},
        {"h a/p", Morning, "8 a", "8 a"},
        {"h 'am/pm' nn", Afternoon, "13 am/pm 45", "13 am/pm 45"},
        {"h x", Afternoon, "13 x", "13 x"},
        // Separators of the settings and literal text.
        {"yyyy/mm/dd hh:nn", Afternoon, "2019/03/06 13:45", "2019.03.06 13:45"},
        {"yyyymmdd\"_Urlaub_\"\"IMG_1234\"", Afternoon, "20190306_Urlaub_IMG_1234", "20190306_Urlaub_IMG_1234"},
        {"'yyyy' \"'\" yyyy", Afternoon, "yyyy ' 2019", "yyyy ' 2019"},
        {"yyyy \"unclosed", Afternoon, "2019 unclosed", "2019 unclosed"},
        {"yyyy-ä-@#", Afternoon, "2019-ä-@#", "2019-ä-@#"},
    };
    // The German settings have empty AM and PM texts, so ampm prints nothing there. am/pm, AM/PM,
    // a/p and A/P print their own letters in the case written. On the 12-hour clock 00:30 is 12 AM
    // and 12:00 is 12 PM.
    const auto En = TFormatSettings::English();
    const auto De = TFormatSettings::German();
    // Under both settings, / and : in the format become the date and time separators. Text in
    // either quote kind, an unclosed quote to the end, and characters that are no token are copied
    // as they stand.
    for (const auto& C : Cases) {
        EXPECT_EQ(FormatDateTime(C.Format, C.Value, En), C.English) << C.Format;
        EXPECT_EQ(FormatDateTime(C.Format, C.Value, De), C.German) << C.Format;
    }
}

TEST(DateUtils, FormatUsesTheSeparatorsOfTheSettings)
{
    auto Settings = TFormatSettings::German();
    // With '-' and '.' as separators, / and : are replaced, yet a quoted / or : stays literal. A
    // NUL separator drops the separator altogether.
    Settings.DateSeparator = '-';
    Settings.TimeSeparator = '.';
    const TDateTime Value = DT(2019, 3, 6, 13, 45, 10);
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn:ss", Value, Settings), "2019-03-06 13.45.10");
    EXPECT_EQ(FormatDateTime("yyyy\"/\"mm':'dd", Value, Settings), "2019/03:06");
    Settings.DateSeparator = '\0';
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd", Value, Settings), "20190306");
}

TEST(DateUtils, FormatSurvivesValuesOutsideTheCalendarAndSelfReferringSettings)
{
    const auto De = TFormatSettings::German();
    // Out of range, the date fields print as zeros and month names as empty. A weekday name still
    // appears for -700000 but not for NaN.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn mmmm|dddd|", -700000.0, De), "0000-00-00 00:00 |Samstag|");
    EXPECT_EQ(FormatDateTime("yyyy mmm ddd", std::numeric_limits<double>::quiet_NaN(), De), "0000  ");

    // A settings format that names itself stops after one level instead of recursing.
    auto Looping = TFormatSettings::English();
    // Past that one level, the nested ddddd and c yield no digits, so only the literal | and
    // spaces remain.
    Looping.ShortDateFormat = "ddddd|c";
    Looping.LongTimeFormat = "tt";
    EXPECT_EQ(FormatDateTime("ddddd", DT(2019, 3, 6, 1), Looping), "| ");
    EXPECT_EQ(FormatDateTime("c", DT(2019, 3, 6, 1), Looping), "|  ");
}

TEST(DateUtils, DateAndTimeTextsFollowTheSettings)
{
    const TDateTime Value = DT(2019, 3, 6, 13, 45, 10);
    const auto En = TFormatSettings::English();
    const auto De = TFormatSettings::German();
    EXPECT_EQ(DateToStr(Value, En), "3/6/2019");
    EXPECT_EQ(TimeToStr(Value, En), "1:45:10 PM");
    EXPECT_EQ(DateTimeToStr(Value, En), "3/6/2019 1:45:10 PM");
    EXPECT_EQ(DateToStr(Value, De), "06.03.2019");
    EXPECT_EQ(TimeToStr(Value, De), "13:45:10");
    EXPECT_EQ(DateTimeToStr(Value, De), "06.03.2019 13:45:10");

    // The global settings are copied and restored so later tests see them unchanged. The calls
    // without a settings argument read them.
    const TFormatSettings Saved = FormatSettings();
    FormatSettings() = De;
    EXPECT_EQ(DateTimeToStr(Value), "06.03.2019 13:45:10");
    EXPECT_EQ(FormatDateTime("c", Value), "06.03.2019 13:45:10");
    FormatSettings() = Saved;
}

// ---------------------------------------------------------------------------------------------

namespace {

struct ParseCase {
    const char* Text;
    std::optional<Parts> Expected;
};

// Value starts at -42 so an unwritten result would not decode to the expected parts. The success
// flag is compared for every case; the decoded parts only when parsing succeeded and was expected
// to.
void ExpectParse(bool (*Parse)(std::string_view, TDateTime&, const TFormatSettings&),
                 const TFormatSettings& Settings, const ParseCase& C, const char* What)
{
    TDateTime Value = -42;
    const bool Ok = Parse(C.Text, Value, Settings);
    EXPECT_EQ(Ok, C.Expected.has_value()) << What << " \"" << C.Text << '"';
    if (Ok && C.Expected) {
        EXPECT_EQ(Decode(Value), *C.Expected) << What << " \"" << C.Text << '"';
    }
}

}  // namespace

TEST(DateUtils, ParseEnglishDatesAndTimes)
{
    const int Y = CurrentYear();
    const auto En = TFormatSettings::English();
    // A date without a year takes the current one. Dates must use the settings' separator and
    // order, and may carry no time or trailing text; surrounding spaces are allowed.
    const ParseCase Dates[] = {
        {"3/6/2019", Parts{2019, 3, 6, 0, 0, 0, 0}},
        {" 03 / 06 / 2019 ", Parts{2019, 3, 6, 0, 0, 0, 0}},
        {"12/31/0001", Parts{1, 12, 31, 0, 0, 0, 0}},
        {"2/29/2020", Parts{2020, 2, 29, 0, 0, 0, 0}},
        {"3/6", Parts{Y, 3, 6, 0, 0, 0, 0}},
        {"2/29/2019", std::nullopt},
        {"6.3.2019", std::nullopt},
        {"3/6/2019x", std::nullopt},
        {"3/6/2019 10:00", std::nullopt},
        {"3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& C : Dates) ExpectParse(TryStrToDate, En, C, "date");

    // A time alone lands on the base day 1899-12-30. AM and PM may stand before or after the time
    // and accept hours 1..12 only, with 12 AM being 0:00; a bare hour such as 7 is accepted.
    const ParseCase Times[] = {
        {"13:45", Parts{1899, 12, 30, 13, 45, 0, 0}},
        {"13:45:10.250", Parts{1899, 12, 30, 13, 45, 10, 250}},
        {"1:45:10 PM", Parts{1899, 12, 30, 13, 45, 10, 0}},
        {"1:45 pm", Parts{1899, 12, 30, 13, 45, 0, 0}},
        {"PM 1:45", Parts{1899, 12, 30, 13, 45, 0, 0}},
        {"12 AM", Parts{1899, 12, 30, 0, 0, 0, 0}},
        {"12:30 PM", Parts{1899, 12, 30, 12, 30, 0, 0}},
        {"7", Parts{1899, 12, 30, 7, 0, 0, 0}},
        {"13 PM", std::nullopt},
        {"0 AM", std::nullopt},
        {"24:01", std::nullopt},
        {"10:60", std::nullopt},
        {"10:", std::nullopt},
        {"10:00 XM", std::nullopt},
    };
    for (const auto& C : Times) ExpectParse(TryStrToTime, En, C, "time");

    // 24:00 rolls over into the next day, while a higher hour or trailing text fails. A time alone
    // is accepted here as well.
    const ParseCase DateTimes[] = {
        {"3/6/2019 13:45:10", Parts{2019, 3, 6, 13, 45, 10, 0}},
        {"3/6/2019 1:45 PM", Parts{2019, 3, 6, 13, 45, 0, 0}},
        {"3/6/2019", Parts{2019, 3, 6, 0, 0, 0, 0}},
        {"3/6/2019 24:00", Parts{2019, 3, 7, 0, 0, 0, 0}},
        {"13:45", Parts{1899, 12, 30, 13, 45, 0, 0}},
        {"3/6/2019 25:00", std::nullopt},
        {"3/6/2019 13:45 x", std::nullopt},
        {"2/30/2019 10:00", std::nullopt},
    };
    for (const auto& C : DateTimes) ExpectParse(TryStrToDateTime, En, C, "date-time");
}

TEST(DateUtils, ParseGermanDatesAndTimes)
{
    const int Y = CurrentYear();
    const auto De = TFormatSettings::German();
    // A trailing dot after the year or after the month is allowed, but two dots in a row are not;
    // April has no 31st.
    const ParseCase Dates[] = {
        {"06.03.2019", Parts{2019, 3, 6, 0, 0, 0, 0}},
        {"6.3.2019", Parts{2019, 3, 6, 0, 0, 0, 0}},
        {"6.3.", Parts{Y, 3, 6, 0, 0, 0, 0}},
        {"6.3", Parts{Y, 3, 6, 0, 0, 0, 0}},
        {"6.3.2019.", Parts{2019, 3, 6, 0, 0, 0, 0}},
        {"6.3..", std::nullopt},
        {"31.04.2019", std::nullopt},
        {"3/6/2019", std::nullopt},
    };
    for (const auto& C : Dates) ExpectParse(TryStrToDate, De, C, "date");

    // Milliseconds follow the German decimal comma, so a dot there fails; AM and PM are still
    // understood.
    const ParseCase DateTimes[] = {
        {"06.03.2019 13:45:10", Parts{2019, 3, 6, 13, 45, 10, 0}},
        {"06.03.2019 13:45:10,250", Parts{2019, 3, 6, 13, 45, 10, 250}},
        {"6.3.2019 8:05", Parts{2019, 3, 6, 8, 5, 0, 0}},
        {"06.03.2019 1:45 PM", Parts{2019, 3, 6, 13, 45, 0, 0}},
        {"06.03.2019 13:45:10.250", std::nullopt},
    };
    for (const auto& C : DateTimes) ExpectParse(TryStrToDateTime, De, C, "date-time");
}

TEST(DateUtils, ParseFollowsTheOrderOfTheShortDateFormat)
{
    // The order of day, month and year comes from ShortDateFormat: 3/6/2019 is 3 June under
    // dd/MM/yyyy and 6 March under MM/dd/yyyy.
    auto Settings = TFormatSettings::German();
    Settings.ShortDateFormat = "yyyy-MM-dd";
    Settings.DateSeparator = '-';
    ExpectParse(TryStrToDate, Settings, {"2019-03-06", Parts{2019, 3, 6, 0, 0, 0, 0}}, "ymd");
    Settings.ShortDateFormat = "dd/MM/yyyy";
    Settings.DateSeparator = '/';
    ExpectParse(TryStrToDate, Settings, {"3/6/2019", Parts{2019, 6, 3, 0, 0, 0, 0}}, "dmy");
    Settings.ShortDateFormat = "MM/dd/yyyy";
    ExpectParse(TryStrToDate, Settings, {"3/6/2019", Parts{2019, 3, 6, 0, 0, 0, 0}}, "mdy");
}

TEST(DateUtils, TwoDigitYearsFallIntoTheWindowAroundTheCurrentYear)
{
    const auto De = TFormatSettings::German();
    const int Y = CurrentYear();
    // Two digits map into the hundred years from 50 before to 49 after the current year. With
    // 2025, for example, 75 means 1975 and 74 means 2074.
    for (const int Year : {Y - 50, Y - 1, Y, Y + 49}) {
        // Builds the last two digits, keeping a leading zero when the tens digit is 0.
        const std::string Text = "6.3." + std::to_string(Year % 100 / 10) + std::to_string(Year % 10);
        ExpectParse(TryStrToDate, De, {Text.c_str(), Parts{Year, 3, 6, 0, 0, 0, 0}}, "two-digit year");
    }
    // Four digits are taken as written, also with leading zeros.
    ExpectParse(TryStrToDate, De, {"6.3.0019", Parts{19, 3, 6, 0, 0, 0, 0}}, "four-digit year");
}

TEST(DateUtils, StrToDateTimeRaisesConvertError)
{
    const TFormatSettings Saved = FormatSettings();
    FormatSettings() = TFormatSettings::German();
    // StrToDateTime takes no settings argument and reads the global German settings set just
    // before.
    EXPECT_EQ(Decode(StrToDateTime("06.03.2019 13:45")), (Parts{2019, 3, 6, 13, 45, 0, 0}));
    EXPECT_EQ(ConvertErrorOf([] { StrToDateTime("30.02.2019"); }),
              "'30.02.2019' ist kein gültiges Datum und Uhrzeit");
    FormatSettings() = Saved;
}

// ---------------------------------------------------------------------------------------------

class DateUtilsTimeZone : public TimeZoneTest {};

TEST_F(DateUtilsTimeZone, OffsetFollowsDaylightSavingAtTheGivenTime)
{
    struct ZoneCase {
        const char* Zone;
        TDateTime LocalTime;
        int Minutes;
    };
    // Minutes are the offset east of UTC at the given local time. Under the CET rule, 01:59 on the
    // switching day is still +60 and 03:00 is already +120; IST-5:30 gives +330.
    const ZoneCase Cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", DT(2019, 1, 15, 12), 60},
        {"CET-1CEST,M3.5.0,M10.5.0/3", DT(2019, 7, 15, 12), 120},
        {"CET-1CEST,M3.5.0,M10.5.0/3", DT(2019, 3, 31, 1, 59), 60},
        {"CET-1CEST,M3.5.0,M10.5.0/3", DT(2019, 3, 31, 3, 0), 120},
        {"EST5EDT,M3.2.0,M11.1.0", DT(2018, 3, 7, 9, 5, 9, 250), -300},
        {"EST5EDT,M3.2.0,M11.1.0", DT(2018, 8, 1), -240},
        {"IST-5:30", DT(2018, 8, 1), 330},
        {"UTC0", DT(2018, 8, 1), 0},
    };
    for (const auto& C : Cases) {
        SetZone(C.Zone);
        EXPECT_EQ(LocalUTCOffsetMinutes(C.LocalTime), C.Minutes)
            << C.Zone << ' ' << FormatDateTime("c", C.LocalTime, TFormatSettings::German());
    }
}

TEST_F(DateUtilsTimeZone, NowIsTheLocalTime)
{
    using namespace std::chrono;
    // UTC as a serial value: seconds since 1970 divided by the seconds of a day, plus the serial
    // of 1970-01-01.
    const auto UtcNow = [] {
        const double Secs = duration<double>(system_clock::now().time_since_epoch()).count();
        return Secs / SecsPerDay + 25569;  // 1970-01-01
    };
    // Two seconds, as a day fraction, bound the time that passes between the two clock reads.
    const double TwoSeconds = 2 / SecsPerDay;
    SetZone("UTC0");
    EXPECT_NEAR(Now(), UtcNow(), TwoSeconds);
    SetZone("XYZ-5");  // five hours ahead of UTC
    // Now() follows the zone just set, so it should run ahead of UTC by 5/24 of a day.
    EXPECT_NEAR(Now(), UtcNow() + 5 / HoursPerDay, TwoSeconds);
}
