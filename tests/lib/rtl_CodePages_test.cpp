/*
 * Checks text conversion between UTF-8, UTF-16 and Windows-1252, the checked and unchecked
 * variants, and detection of a byte stream's Unicode form with its byte order mark. Each test runs
 * a table of cases through the converters, mostly in both directions. Failures print the bytes
 * through PrintToString, since many inputs are not valid text.
 */
#include <gtest/gtest.h>

#include <string>

#include "rtl/CodePages.h"

using namespace rtl;

using namespace std::string_literals;

namespace {

struct UTFCase {
    std::string UTF8;
    std::u16string UTF16;
};

}  // namespace

// The cases sit at the limits of each UTF-8 length: the first and last code point of two, three
// and four bytes. An embedded NUL is included, which the s literals keep.
TEST(CodePages, WellFormedTextRoundTripsBetweenUTF8AndUTF16)
{
    const UTFCase Cases[] = {
        {"", u""},
        {"Exif", u"Exif"},
        {"a\0b"s, u"a\0b"s},
        {"Grüße", u"Gr\u00FC\u00DFe"},
        {"\xC2\x80", u"\u0080"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xE0\xA0\x80", u"\u0800"},
        {"€", u"\u20AC"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},  // U+1F600, a surrogate pair
        {"\xF0\x90\x80\x80", u"\xD800\xDC00"},  // U+10000
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},  // U+10FFFF
    };
    for (const auto& C : Cases) {
        EXPECT_TRUE(IsValidUTF8(C.UTF8)) << C.UTF8;
        EXPECT_EQ(UTF8ToUTF16(C.UTF8), C.UTF16) << C.UTF8;
        EXPECT_EQ(UTF16ToUTF8(C.UTF16), C.UTF8) << C.UTF8;
    }
}

// A lead byte whose valid continuations are cut short yields one replacement. Bytes that no
// well-formed sequence can reach each yield their own: in the overlong E0 80 AF, E0 cannot be
// followed by 80, so all three bytes become replacements.
TEST(CodePages, IllFormedUTF8BecomesOneReplacementPerBadStretch)
{
    const UTFCase Cases[] = {
        {"\x80", u"\uFFFD"},
        {"a\xBF" "b", u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},                        // cut off at the end
        {"\xE2\x82" "A", u"\uFFFDA"},               // a truncated sequence counts once
        {"\xF0\x9F\x98", u"\uFFFD"},
        {"\xC0\x80", u"\uFFFD\uFFFD"},              // overlong NUL
        {"\xC1\xBF", u"\uFFFD\uFFFD"},
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},    // overlong three-byte form
        {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},    // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xF5\xFE\xFF", u"\uFFFD\uFFFD\uFFFD"},
        {"\xE4" "t\xE4", u"\uFFFDt\uFFFD"},         // Windows-1252 text read as UTF-8
    };
    for (const auto& C : Cases) {
        EXPECT_FALSE(IsValidUTF8(C.UTF8)) << testing::PrintToString(C.UTF8);
        EXPECT_EQ(UTF8ToUTF16(C.UTF8), C.UTF16) << testing::PrintToString(C.UTF8);
    }
}

// UTF16ToUTF8 writes EF BF BD for each unpaired surrogate. A valid pair that follows a lone high
// surrogate still becomes its four-byte form.
TEST(CodePages, LoneSurrogatesBecomeReplacementCharacters)
{
    const UTFCase Cases[] = {
        {"\xEF\xBF\xBD", u"\xD800"s},
        {"a\xEF\xBF\xBD", u"a\xDBFF"s},                    // high surrogate at the end
        {"\xEF\xBF\xBD" "a", u"\xDC00" "a"s},              // low surrogate without a high one
        {"\xEF\xBF\xBD\xEF\xBF\xBD", u"\xDE00\xD83D"s},    // a pair in the wrong order
        {"\xEF\xBF\xBD\xF0\x9F\x98\x80", u"\xD83D\xD83D\xDE00"s},
    };
    for (const auto& C : Cases) EXPECT_EQ(UTF16ToUTF8(C.UTF16), C.UTF8) << testing::PrintToString(C.UTF8);
}

// All 256 bytes must survive the trip, including those Windows-1252 leaves undefined, which the
// next test maps to C2 followed by the byte.
TEST(CodePages, EveryWindows1252ByteRoundTripsThroughUTF8)
{
    for (int Byte = 0; Byte < 256; ++Byte) {
        const std::string One(1, static_cast<char>(Byte));
        const std::string UTF8 = Win1252ToUTF8(One);
        EXPECT_TRUE(IsValidUTF8(UTF8)) << Byte;
        EXPECT_EQ(UTF8ToWin1252(UTF8), One) << Byte;
    }
}

TEST(CodePages, Windows1252CharactersAndUndefinedBytes)
{
    const std::pair<std::string, std::string> Cases[] = {
        {"\x80", "€"},           {"\x85", "…"},         {"\x8A", "Š"},         {"\x93\x94", "“”"},
        {"\x9F", "Ÿ"},           {"\x81", "\xC2\x81"},  {"\x8D", "\xC2\x8D"},  {"\x8F", "\xC2\x8F"},
        {"\x90", "\xC2\x90"},    {"\x9D", "\xC2\x9D"},  {"\xA0", "\xC2\xA0"},  {"\xE4", "ä"},
        {"Gr\xFC\xDF", "Grüß"},  {"\xFF", "ÿ"},         {"a\0b"s, "a\0b"s},
    };
    for (const auto& [Win1252, UTF8] : Cases) {
        EXPECT_EQ(Win1252ToUTF8(Win1252), UTF8) << UTF8;
        EXPECT_EQ(UTF8ToWin1252(UTF8), Win1252) << UTF8;
    }
}

// One question mark stands for each character without a Windows-1252 form, whether it took two or
// four bytes, and a broken sequence counts as one. The Try variant reports false instead.
TEST(CodePages, CharactersWithoutAWindows1252FormBecomeQuestionMarks)
{
    const std::pair<std::string, std::string> Cases[] = {
        {"Ω", "?"},
        {"a\xE2\x80\x8B" "b", "a?b"},        // zero-width space
        {"\xC2\x80", "?"},                    // U+0080: byte 80 is the euro sign
        {"\xF0\x9F\x98\x80", "?"},            // one character, one question mark
        {"\xE2\x82" "A", "?A"},               // a broken sequence
        {"\xC3\xA4\xFF", "\xE4?"},
    };
    for (const auto& [UTF8, Win1252] : Cases) {
        EXPECT_EQ(UTF8ToWin1252(UTF8), Win1252) << testing::PrintToString(UTF8);
        // The sentinel shows that a failed TryUTF8ToWin1252 leaves its output untouched.
        std::string Out = "kept";
        EXPECT_FALSE(TryUTF8ToWin1252(UTF8, Out)) << testing::PrintToString(UTF8);
        EXPECT_EQ(Out, "kept");
    }
}

TEST(CodePages, TryingTheConversionSucceedsWhenEveryCharacterFits)
{
    std::string Out;
    // A question mark in the input and C2 81, which maps back to byte 81, both convert without
    // failure; only an unmappable character fails.
    ASSERT_TRUE(TryUTF8ToWin1252("Grüße? € \xC2\x81", Out));
    EXPECT_EQ(Out, "Gr\xFC\xDF" "e? \x80 \x81") << "a question mark of the text is no failure";
    ASSERT_TRUE(TryUTF8ToWin1252("", Out));
    EXPECT_EQ(Out, "");
}

// The choice is made once for the whole text: valid UTF-8 is returned as it is, and anything else
// is read as Windows-1252 throughout.
TEST(CodePages, UnknownEightBitTextIsUTF8WhenValid)
{
    EXPECT_EQ(UTF8OrWin1252ToUTF8("Grüße"), "Grüße");
    EXPECT_EQ(UTF8OrWin1252ToUTF8("Gr\xFC\xDF" "e"), "Grüße");
    EXPECT_EQ(UTF8OrWin1252ToUTF8("\x80 100"), "€ 100");
    EXPECT_EQ(UTF8OrWin1252ToUTF8("plain"), "plain");
    // One bad byte sends the whole text through Windows-1252.
    EXPECT_EQ(UTF8OrWin1252ToUTF8("ä\xE4"), "Ã¤ä");
}

// Unlike the whole-text choice, valid UTF-8 sequences are kept and each byte outside one is read
// as a Windows-1252 character. The result is therefore always valid UTF-8, as the second check
// confirms.
TEST(CodePages, MixedTextKeepsItsUTF8AndReadsEachStrayByteAsWindows1252)
{
    const std::pair<std::string, std::string> Cases[] = {
        {"geöffnet: caf\xE9", "geöffnet: café"},
        {"\x80\xC3", "€Ã"},                   // a lead byte cut off at the end
        {"\xE2\x82" "A", "â‚A"},              // a three-byte sequence broken after two bytes
        {"\xF0\x9F\x98\x80 ok", "\xF0\x9F\x98\x80 ok"},
        {"\xC0\xAF", "À¯"},                   // an overlong form is no character
        {"", ""},
    };
    for (const auto& [Mixed, UTF8] : Cases) {
        EXPECT_EQ(UTF8WithWin1252BytesToUTF8(Mixed), UTF8) << testing::PrintToString(Mixed);
        EXPECT_TRUE(IsValidUTF8(UTF8WithWin1252BytesToUTF8(Mixed)));
    }
}

// A byte order mark decides the form first. Otherwise the zero bytes next to the first character
// decide it. Text whose first byte is not ASCII, and empty text, count as UTF-8 without a mark.
TEST(CodePages, UnicodeFormsAreKnownByTheirMarkOrTheZeroBytesAroundTheFirstCharacter)
{
    struct Case {
        std::string Bytes;
        TUnicodeForm Form;
        size_t BOMSize;
        std::string UTF8;
    };
    const Case Cases[] = {
        {"<a>\xC3\xBC", TUnicodeForm::UTF8, 0, "<a>\xC3\xBC"},
        {"\xEF\xBB\xBF<a>", TUnicodeForm::UTF8, 3, "<a>"},
        {"\xFF\xFE<\0\xFC\0"s, TUnicodeForm::UTF16LE, 2, "<\xC3\xBC"},
        {"\xFE\xFF\0<\0\xFC"s, TUnicodeForm::UTF16BE, 2, "<\xC3\xBC"},
        {"<\0\xFC\0"s, TUnicodeForm::UTF16LE, 0, "<\xC3\xBC"},
        {"\0 \0<"s, TUnicodeForm::UTF16BE, 0, " <"},
        {"\xFF\xFE\0\0<\0\0\0"s, TUnicodeForm::UTF32LE, 4, "<"},
        {"\0\0\0<\0\x01\xF6\x00"s, TUnicodeForm::UTF32BE, 0, "<\xF0\x9F\x98\x80"},
        {"<\0\x3D\xD8\x00\xDE"s, TUnicodeForm::UTF16LE, 0, "<\xF0\x9F\x98\x80"},      // a surrogate pair
        {"<\0\0\xD8"s, TUnicodeForm::UTF16LE, 0, "<\xEF\xBF\xBD"},                   // a lone surrogate
        {"<\0\0\0\0\0\x11\0"s, TUnicodeForm::UTF32LE, 0, "<\xEF\xBF\xBD"},           // beyond Unicode
        {"<\0a"s, TUnicodeForm::UTF16LE, 0, "<"},                                     // a unit cut off
        {"\x80\0"s, TUnicodeForm::UTF8, 0, "\x80\0"s},                                // no ASCII to go by
        {"", TUnicodeForm::UTF8, 0, ""},
    };
    for (const auto& C : Cases) {
        // Starting at 99 proves that detection writes 0 when there is no mark.
        size_t BOMSize = 99;
        EXPECT_EQ(DetectUnicodeForm(C.Bytes, BOMSize), C.Form) << C.UTF8;
        EXPECT_EQ(BOMSize, C.BOMSize) << C.UTF8;
        // BOMSize cuts the mark off before converting, so UnicodeToUTF8 receives only the text
        // units.
        EXPECT_EQ(UnicodeToUTF8(std::string_view(C.Bytes).substr(BOMSize), C.Form), C.UTF8);
    }
}
