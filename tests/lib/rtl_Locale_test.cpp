/*
 * Tests locale-aware formatting. DateTimeFormatFromStrftime turns C strftime patterns into
 * FormatDateTime patterns; the results are checked against expected texts and against
 * std::strftime output for the same moment. TFormatSettings::FromUserLocale reads separators,
 * patterns and names from a locale chosen through TEnvironmentLocale, and German cases are skipped
 * when GermanLocale() yields none. The last test shows that number texts follow the format
 * settings while the C library's LC_NUMERIC writes a decimal comma.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <ctime>

#include "lib/TestLocale.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

using namespace rtl;
using namespace TestLocale;

// The leak checker of sanitizer builds reads this at start; see TestLocale::GermanLocale.
extern "C" const char* __lsan_default_suppressions() { return TestLocale::LeakSanitizerSuppressions(); }

namespace {

// 2024-05-06 (a Monday) 07:08:09 and 19:08:09.
const TDateTime Morning = EncodeDateTime(2024, 5, 6, 7, 8, 9, 0);
const TDateTime Evening = EncodeDateTime(2024, 5, 6, 19, 8, 9, 0);

// Builds the same moment as Morning or Evening for std::strftime. tm_year counts from 1900 and
// tm_mon from 0, so 124 and 4 mean 2024 and May. tm_wday is set by hand because strftime uses it
// as given.
std::string Strftime(const char* Pattern, int Hour)
{
    std::tm Time{};
    Time.tm_year = 124;
    Time.tm_mon = 4;
    Time.tm_mday = 6;
    Time.tm_wday = 1;
    Time.tm_hour = Hour;
    Time.tm_min = 8;
    Time.tm_sec = 9;
    char Buffer[128];
    // strftime returns the number of bytes written, so the string takes exactly those; it returns
    // 0 when 128 bytes are too few.
    return std::string(Buffer, std::strftime(Buffer, sizeof Buffer, Pattern, &Time));
}

}  // namespace

TEST(LocaleFormats, StrftimePatternsBecomeFormatDateTimePatterns)
{
    // Literal words are wrapped in double quotes, while a single quote goes inside double quotes
    // and a double quote inside single quotes. %Z, %E and %O add nothing, %% gives %, and a lone
    // trailing % is dropped. %-d, %e and %l give unpadded fields, and non-ASCII text passes
    // through unquoted.
    const struct {
        const char* Strftime;
        const char* Pattern;
    } Cases[] = {
        {"%d.%m.%Y", "dd.mm.yyyy"},
        {"%m/%d/%y", "mm/dd/yy"},
        {"%Y-%m-%d", "yyyy-mm-dd"},
        {"%T", "hh:nn:ss"},
        {"%r", "hh:nn:ss ampm"},
        {"%I:%M:%S %p", "hh:nn:ss ampm"},
        {"%l:%M:%S %P %Z", "h:nn:ss ampm "},
        {"%-d.%-m.%Y", "d.m.yyyy"},
        {"%a %e %b %Y", "ddd d mmm yyyy"},
        {"%A, %B %d", "dddd, mmmm dd"},
        {"%d de %B de %Y", "dd \"de\" mmmm \"de\" yyyy"},
        {"%H h %M", "hh \"h\" nn"},
        {"%Y年%m月%d日", "yyyy年mm月dd日"},
        {"%Ey %OH", "yy hh"},
        {"%H'%M\"", "hh\"'\"nn'\"'"},
        {"%D %F %R", "mm/dd/yy yyyy-mm-dd hh:nn"},
        {"100%% %", "100% "},
    };
    for (const auto& C : Cases) EXPECT_EQ(DateTimeFormatFromStrftime(C.Strftime), C.Pattern) << C.Strftime;
}

TEST(LocaleFormats, ConvertedPatternsWriteWhatTheCLibraryWrites)
{
    // The C library's own C locale and the English settings share names, AM/PM and separators.
    // (Fields the C library pads with a blank, as %e, are not padded here.)
    for (const char* Pattern : {"%d.%m.%Y", "%m/%d/%y", "%A, %B %d, %Y", "%a %d %b", "%T", "%r", "%I:%M %p",
                                "%-d.%-m. %-H:%M", "%d de %B", "%Hh%M'%S\""}) {
        const std::string Converted = DateTimeFormatFromStrftime(Pattern);
        // Hours 7 and 19 try the 12-hour fields and ampm on both sides of noon.
        EXPECT_EQ(FormatDateTime(Converted, Morning, TFormatSettings::English()), Strftime(Pattern, 7)) << Pattern;
        EXPECT_EQ(FormatDateTime(Converted, Evening, TFormatSettings::English()), Strftime(Pattern, 19)) << Pattern;
    }
}

TEST(LocaleFormats, TheCLocaleAndAnUnknownOneReadAsEnglish)
{
    // A real C locale and a name that matches no locale both fall back to the English settings.
    for (const char* Name : {"C.UTF-8", "xx_NOWHERE.UTF-8"}) {
        const TEnvironmentLocale Scope(Name);
        const TFormatSettings S = TFormatSettings::FromUserLocale();
        EXPECT_EQ(S.DecimalSeparator, '.') << Name;
        EXPECT_EQ(S.DateSeparator, '/') << Name;
        EXPECT_EQ(S.TimeSeparator, ':') << Name;
        EXPECT_EQ(S.ShortDateFormat, "mm/dd/yy") << Name;
        EXPECT_EQ(S.LongDateFormat, "dddd, mmmm d, yyyy") << Name;
        EXPECT_EQ(S.LongTimeFormat, "hh:nn:ss") << Name;
        EXPECT_EQ(S.ShortTimeFormat, "hh:nn") << Name;
        EXPECT_EQ(S.LongMonthNames, TFormatSettings::English().LongMonthNames) << Name;
        EXPECT_EQ(S.ShortDayNames, TFormatSettings::English().ShortDayNames) << Name;
        // dddddd writes the long date and tt the long time; hh:nn:ss gives 19:08:09 with no AM or
        // PM.
        EXPECT_EQ(FormatDateTime("dddddd tt", Evening, S), "Monday, May 6, 2024 19:08:09") << Name;
        // %g drops trailing zeros, giving 0.004.
        EXPECT_EQ(FormatFS(S, "%g", 0.004), "0.004") << Name;
    }
}

TEST(LocaleFormats, AGermanLocaleGivesGermanSeparatorsNamesAndOrder)
{
    const std::string German = GermanLocale();
    if (German.empty()) GTEST_SKIP() << "no German locale and no locale sources";
    const TEnvironmentLocale Scope(German);
    const TFormatSettings S = TFormatSettings::FromUserLocale();
    EXPECT_EQ(S.DecimalSeparator, ',');
    EXPECT_EQ(S.ThousandSeparator, '.');
    EXPECT_EQ(S.DateSeparator, '.');
    EXPECT_EQ(S.ShortDateFormat, "dd.mm.yyyy");
    EXPECT_EQ(S.LongDateFormat, "dddd, d. mmmm yyyy");
    EXPECT_EQ(S.LongTimeFormat, "hh:nn:ss");
    EXPECT_EQ(S.ShortTimeFormat, "hh:nn");
    EXPECT_EQ(S.TimeAMString, "");
    // Name arrays start at index 0, so month 2 is March and day 1 is Monday.
    EXPECT_EQ(S.LongMonthNames[2], "März");
    EXPECT_EQ(S.LongDayNames[1], "Montag");
    EXPECT_EQ(FormatDateTime("dddddd tt", Evening, S), "Montag, 6. Mai 2024 19:08:09");
    // c writes the short date and then the long time.
    EXPECT_EQ(FormatDateTime("c", Morning, S), "06.05.2024 07:08:09");
    // %n groups thousands and writes two decimals, so 1234.5 becomes 1.234,50.
    EXPECT_EQ(FormatFS(S, "%g %n", 0.004, 1234.5), "0,004 1.234,50");
}

// The GUI toolkit hands the user's locale to the C library, whose printf then writes a decimal
// comma under a German one; our number texts follow only the format settings.
TEST(LocaleFormats, NumberTextsIgnoreTheCLibrarysLocale)
{
    const std::string German = GermanLocale();
    if (German.empty()) GTEST_SKIP() << "no German locale and no locale sources";
    // Only LC_NUMERIC is switched, and it is set back to C before any assertion, so a failing
    // check cannot leave it German for later tests.
    ASSERT_TRUE(std::setlocale(LC_NUMERIC, German.c_str()));
    char Probe[16];
    std::snprintf(Probe, sizeof Probe, "%.1f", 1.5);
    const auto En = TFormatSettings::English();
    const std::string Texts = FormatFS(En, "%g|%.4g|%f|%n|%e|%g", 1.0 / 3, 3.14159, 2.0, 1234567.891, 1.5, 1e20);
    const std::string Plain = FloatToStr(0.004, En);
    std::setlocale(LC_NUMERIC, "C");
    // If printf still wrote a point, the locale had no effect and the checks below would prove
    // nothing.
    ASSERT_STREQ(Probe, "1,5") << "the locale does not change printf; nothing to show";
    // %g gives 15 significant digits, %f two decimals and %e a three-digit exponent, and %g of
    // 1e20 writes 1E20.
    EXPECT_EQ(Texts, "0.333333333333333|3.142|2.00|1,234,567.89|1.50000000000000E+000|1E20");
    EXPECT_EQ(Plain, "0.004");
}
