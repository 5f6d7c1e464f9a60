/*
 * Checks the rtl formatting, number-parsing and string-list helpers against fixed expectations.
 * Each Format case runs under both the English and the German format settings, so the decimal and
 * thousands separators are tested side by side. Conversion errors are checked down to their German
 * message text. The parsers are checked at their edges: sign, surrounding blanks, hex prefixes and
 * the 32- and 64-bit limits.
 */
#include <gtest/gtest.h>

#include "rtl/SysUtils.h"

using namespace rtl;

namespace {

// One Format expectation: the format string, its arguments, and the text expected under each of
// the two format settings; the two texts differ only where a separator enters the result.
struct FormatCase {
    const char* Fmt;
    TVarRecs Args;
    const char* English;
    const char* German;
};

}  // namespace

TEST(Format, DelphiSemanticsInEnglishAndGerman)
{
    // Delphi rules shown by the cases: precision on %d pads with zeros after the sign (-5 gives
    // -0005), %x of -1 shows the 32-bit pattern, %g turns to E notation past 15 significant digits
    // or below 1E-5, %n groups thousands, %*d takes its width from the argument list (4, then 7),
    // and "%.1s" of "äb" keeps the whole "ä", so precision counts characters, not bytes.
    const FormatCase Cases[] = {
        {"%d", {42}, "42", "42"},
        {"%.4d:%.2d:%.2d", {2023, 7, 5}, "2023:07:05", "2023:07:05"},
        {"%.4d", {-5}, "-0005", "-0005"},
        {"%5d|%-5d|", {12, 12}, "   12|12   |", "   12|12   |"},
        {"%u", {4294967295u}, "4294967295", "4294967295"},
        {"%x %.4x", {255, 10}, "FF 000A", "FF 000A"},
        {"%x", {-1}, "FFFFFFFF", "FFFFFFFF"},
        {"%s/%s", {"a", std::string("b")}, "a/b", "a/b"},
        {"%.2s", {"abc"}, "ab", "ab"},
        {"%.1s", {"äb"}, "ä", "ä"},
        {"%g", {1.5}, "1.5", "1,5"},
        {"%g", {0.1}, "0.1", "0,1"},
        {"%g", {1.0 / 3}, "0.333333333333333", "0,333333333333333"},
        {"%g", {100.0}, "100", "100"},
        {"%g", {123456789012345.0}, "123456789012345", "123456789012345"},
        {"%g", {1234567890123456.0}, "1.23456789012346E15", "1,23456789012346E15"},
        {"%g", {0.00001}, "0.00001", "0,00001"},
        {"%g", {0.000001}, "1E-6", "1E-6"},
        {"%g", {-2.5}, "-2.5", "-2,5"},
        {"%g", {0.0}, "0", "0"},
        {"%.4g", {3.14159}, "3.142", "3,142"},
        {"%g Meter", {17}, "17 Meter", "17 Meter"},
        {"%f", {2.0}, "2.00", "2,00"},
        {"%.3f", {-0.0004}, "0.000", "0,000"},
        {"%n", {1234567.891}, "1,234,567.89", "1.234.567,89"},
        {"%e", {1.5}, "1.50000000000000E+000", "1,50000000000000E+000"},
        {"%1:s %0:s %s", {"a", "b"}, "b a b", "b a b"},
        {"%*d", {4, 7}, "   7", "   7"},
        {"100%%", {}, "100%", "100%"},
        {"%s<%s%s>%s</%1:s>", {"\t", "dc:title", "", "x"}, "\t<dc:title>x</dc:title>", "\t<dc:title>x</dc:title>"},
    };
    const auto En = TFormatSettings::English();
    const auto De = TFormatSettings::German();
    // The format string is streamed into each failure, so a failing case names itself.
    for (const auto& C : Cases) {
        EXPECT_EQ(FormatV(C.Fmt, C.Args, En), C.English) << C.Fmt;
        EXPECT_EQ(FormatV(C.Fmt, C.Args, De), C.German) << C.Fmt;
    }
}

TEST(Format, MismatchedOrMissingArgumentsRaiseConvertError)
{
    const auto En = TFormatSettings::English();
    // Each pair fails in its own way: a string for %d, a number for %s, too few arguments, a lone
    // %, an unknown conversion, and a float for %x.
    for (const auto& [Fmt, Args] : std::vector<std::pair<const char*, TVarRecs>>{
             {"%d", {"x"}}, {"%s", {1}}, {"%d %d", {1}}, {"%", {}}, {"%q", {1}}, {"%x", {1.5}}}) {
        try {
            FormatV(Fmt, Args, En);
            ADD_FAILURE() << Fmt;
        } catch (const EConvertError& E) {
            // The message is German and names the format, whichever settings were passed.
            EXPECT_EQ(E.Message(), std::string("Format '") + Fmt + "' ungültig oder nicht kompatibel mit Argument");
        }
    }
}

TEST(Format, ListIndexAndAssertionMessages)
{
    try {
        ListIndexError(7);
        FAIL();
    } catch (const EListError& E) {
        EXPECT_STREQ(E.what(), "Listenindex außerhalb des gültigen Bereichs (7)");
    }
    try {
        // Only the start of the message is compared, because the line number it carries depends on
        // where the assertion stands.
        RTL_ASSERT(1 + 1 == 3, "Tessel.Exif");
        FAIL();
    } catch (const EAssertionFailed& E) {
        EXPECT_TRUE(std::string(E.what()).starts_with("Assertion fehlgeschlagen (Tessel.Exif, Zeile "));
    }
}

TEST(NumberParsing, StrictIntegers)
{
    struct Case {
        const char* Text;
        bool Ok;
        int64_t Value;
    };
    // Leading blanks are accepted and trailing ones are not; "$" and "0x" mark hex ($1F is 31,
    // 0x10 is 16); 2147483648 is one past the int32 range, while -2147483648 is exactly INT32_MIN.
    const Case Cases[] = {
        {"0", true, 0},          {"-12", true, -12},     {"+7", true, 7},       {"  42", true, 42},
        {"42 ", false, 0},       {"4x", false, 0},       {"", false, 0},        {"-", false, 0},
        {"$1F", true, 31},       {"0x10", true, 16},     {"1.0", false, 0},     {"2147483647", true, 2147483647},
        {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN},
    };
    for (const auto& C : Cases) {
        int32_t V = -99;
        EXPECT_EQ(TryStrToInt(C.Text, V), C.Ok) << C.Text;
        // Only successful parses are compared, so what a failed parse leaves in V goes unchecked.
        if (C.Ok) {
            EXPECT_EQ(V, C.Value) << C.Text;
        }
    }
    int64_t V64;
    // 4294967296 (2^32) fits in 64 bits; 2^63 does not, while -2^63 does.
    EXPECT_TRUE(TryStrToInt64("4294967296", V64));
    EXPECT_EQ(V64, 4294967296);
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", V64));
    EXPECT_TRUE(TryStrToInt64("-9223372036854775808", V64));
    uint64_t U;
    EXPECT_FALSE(TryStrToUInt64("-1", U));
    EXPECT_THROW(StrToInt("abc"), EConvertError);
}

TEST(NumberParsing, FloatsFollowTheDecimalSeparator)
{
    const auto En = TFormatSettings::English();
    const auto De = TFormatSettings::German();
    double V;
    // The decimal separator comes only from the settings: English rejects "1,5", German rejects
    // "1.5", and German also accepts surrounding blanks.
    EXPECT_TRUE(TryStrToFloat("1.5", V, En));
    EXPECT_EQ(V, 1.5);
    EXPECT_FALSE(TryStrToFloat("1,5", V, En));
    EXPECT_TRUE(TryStrToFloat(" 1,5 ", V, De));
    EXPECT_EQ(V, 1.5);
    EXPECT_FALSE(TryStrToFloat("1.5", V, De));
    EXPECT_TRUE(TryStrToFloat("-2e3", V, En));
    EXPECT_EQ(V, -2000);
    EXPECT_TRUE(TryStrToFloat(".5", V, En));
    // Rejected: empty text, a missing mantissa or exponent digits, two separators, the words INF
    // and NAN, an exponent that overflows a double, and an inner blank.
    for (const char* Bad : {"", "e5", "1e", "1.2.3", "INF", "NAN", "1e999", "1 2"})
        EXPECT_FALSE(TryStrToFloat(Bad, V, En)) << Bad;
    EXPECT_EQ(FloatToStr(2.25, De), "2,25");
}

TEST(Strings, CommaTextQuotesAndSplitsAsTheStringList)
{
    // Items holding a blank, comma or quote are quoted with inner quotes doubled; a trailing empty
    // item leaves a trailing comma, and a lone empty item is written as "" so it is not read back
    // as no items.
    EXPECT_EQ(GetCommaText({"a", "b c", "d,e", "f\"g", ""}), "a,\"b c\",\"d,e\",\"f\"\"g\",");
    EXPECT_EQ(GetCommaText({""}), "\"\"");
    EXPECT_EQ(GetCommaText({}), "");
    EXPECT_EQ(SetCommaText("a,\"b c\",\"d,e\",\"f\"\"g\""), (TStrings{"a", "b c", "d,e", "f\"g"}));
    EXPECT_EQ(SetCommaText("72/1, 72/1"), (TStrings{"72/1", "72/1"}));
    // Outside quotes a blank separates too, yet the blank after a comma makes no empty item:
    // "72/1, 72/1" gives two items.
    EXPECT_EQ(SetCommaText("a b"), (TStrings{"a", "b"})) << "blanks split outside quotes";
    EXPECT_EQ(SetCommaText("a,"), (TStrings{"a", ""}));
    EXPECT_EQ(SetCommaText(""), TStrings{});
    // CRLF and a bare LF both end a line.
    EXPECT_EQ(SetStringsText("a\r\nb\nc"), (TStrings{"a", "b", "c"}));
}

TEST(Strings, TrimAndCaseHelpers)
{
    EXPECT_EQ(Trim(" \t x y \n"), "x y");
    // Only ASCII letters change case; the "Ä" stays as it is.
    EXPECT_EQ(UpperCase("abcÄ"), "ABCÄ");
    EXPECT_TRUE(SameText("Exif", "EXIF"));
    EXPECT_LT(CompareText("a", "B"), 0);
    EXPECT_EQ(IntToHex(0xAB, 4), "00AB");
}
