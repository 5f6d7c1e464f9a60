// Platform layer: conversions between UTF-8, UTF-16 and Windows-1252, by hand so that the result
// does not depend on the C library's locale or converters.
#include "rtl/CodePages.h"

#include <algorithm>
#include <array>
#include <utility>

namespace rtl {

char32_t NextCodePoint(std::string_view S, size_t& Pos)
{
    // The caller must pass Pos < S.size(); the lead byte is always consumed.
    const auto Lead = static_cast<unsigned char>(S[Pos++]);
    if (Lead < 0x80) return Lead;
    int TrailCount;
    char32_t CodePoint;
    unsigned char Low = 0x80, High = 0xBF;  // the range of the next byte
    // Lead bytes C0, C1 and F5..FF, and the continuation bytes 80..BF, fall through to
    // IllFormedUTF8.
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        TrailCount = 1;
        CodePoint = Lead & 0x1F;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
        TrailCount = 2;
        CodePoint = Lead & 0x0F;
        // Only the first trail byte is narrowed: E0 needs A0..BF and F0 needs 90..BF to exclude
        // overlong forms, ED stops at 9F to exclude surrogates, and F4 stops at 8F to stay at or
        // below U+10FFFF.
        if (Lead == 0xE0) Low = 0xA0;
        if (Lead == 0xED) High = 0x9F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        TrailCount = 3;
        CodePoint = Lead & 0x07;
        if (Lead == 0xF0) Low = 0x90;
        if (Lead == 0xF4) High = 0x8F;
    } else {
        return IllFormedUTF8;
    }
    for (; TrailCount > 0; --TrailCount) {
        // A truncated sequence reports IllFormedUTF8 with Pos at the end of S.
        if (Pos >= S.size()) return IllFormedUTF8;
        const auto Trail = static_cast<unsigned char>(S[Pos]);
        // A bad trail byte is not consumed, so it starts the next sequence: E2 82 41 gives
        // IllFormedUTF8 and then 0x41.
        if (Trail < Low || Trail > High) return IllFormedUTF8;
        // For E2 82 AC: CodePoint starts at 2, becomes (2 << 6) | 2 = 0x82, then (0x82 << 6) |
        // 0x2C = 0x20AC.
        CodePoint = (CodePoint << 6) | (Trail & 0x3F);
        ++Pos;
        Low = 0x80;
        High = 0xBF;
    }
    return CodePoint;
}

namespace {

constexpr char32_t ReplacementChar = 0xFFFD;

// The characters of the bytes 80..9F; the five undefined bytes stand for the C1 controls.
constexpr std::array<char16_t, 32> Win1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Callers pass only values up to U+10FFFF. For example, 0xE9 becomes 0xC0 | 3 = C3 followed by
// 0x80 | 0x29 = A9.
void AppendUTF8(std::string& Out, char32_t CodePoint)
{
    if (CodePoint < 0x80) {
        Out += static_cast<char>(CodePoint);
    } else if (CodePoint < 0x800) {
        Out += static_cast<char>(0xC0 | (CodePoint >> 6));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    } else if (CodePoint < 0x10000) {
        Out += static_cast<char>(0xE0 | (CodePoint >> 12));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (CodePoint >> 18));
        Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
    }
}

bool IsHighSurrogate(char16_t C) { return C >= 0xD800 && C <= 0xDBFF; }
bool IsLowSurrogate(char16_t C) { return C >= 0xDC00 && C <= 0xDFFF; }

}  // namespace

bool IsValidUTF8(std::string_view S)
{
    for (size_t Pos = 0; Pos < S.size();)
        if (NextCodePoint(S, Pos) == IllFormedUTF8) return false;
    return true;
}

std::u16string UTF8ToUTF16(std::string_view S)
{
    std::u16string Out;
    // S.size() is an upper bound: each UTF-8 byte yields at most one UTF-16 unit, and four-byte
    // sequences yield two.
    Out.reserve(S.size());
    for (size_t Pos = 0; Pos < S.size();) {
        char32_t CodePoint = NextCodePoint(S, Pos);
        if (CodePoint == IllFormedUTF8) CodePoint = ReplacementChar;
        if (CodePoint < 0x10000) {
            Out += static_cast<char16_t>(CodePoint);
        } else {
            // For U+1F600: 0xF600 >> 10 = 0x3D gives D83D, and 0xF600 & 0x3FF = 0x200 gives DE00.
            CodePoint -= 0x10000;
            Out += static_cast<char16_t>(0xD800 + (CodePoint >> 10));
            Out += static_cast<char16_t>(0xDC00 + (CodePoint & 0x3FF));
        }
    }
    return Out;
}

std::string UTF16ToUTF8(std::u16string_view S)
{
    std::string Out;
    Out.reserve(S.size());
    for (size_t I = 0; I < S.size(); ++I) {
        char32_t CodePoint = S[I];
        // A pair is combined only when a low surrogate directly follows a high one; the second
        // unit is then skipped.
        if (IsHighSurrogate(S[I]) && I + 1 < S.size() && IsLowSurrogate(S[I + 1])) {
            CodePoint = 0x10000 + ((CodePoint - 0xD800) << 10) + (S[I + 1] - 0xDC00);
            ++I;
        } else if (IsHighSurrogate(S[I]) || IsLowSurrogate(S[I])) {
            CodePoint = ReplacementChar;
        }
        AppendUTF8(Out, CodePoint);
    }
    return Out;
}

std::string Win1252ToUTF8(std::string_view S)
{
    std::string Out;
    Out.reserve(S.size());
    for (const char C : S) {
        const auto Byte = static_cast<unsigned char>(C);
        // Bytes 80..9F are looked up at index Byte - 0x80; every other byte already equals its
        // code point.
        AppendUTF8(Out, Byte >= 0x80 && Byte <= 0x9F ? Win1252High[Byte - 0x80] : Byte);
    }
    return Out;
}

namespace {

// Characters without a Windows-1252 form become "?"; the result says whether every one had one.
bool ConvertUTF8ToWin1252(std::string_view S, std::string& Out)
{
    bool AllFit = true;
    Out.clear();
    Out.reserve(S.size());
    for (size_t Pos = 0; Pos < S.size();) {
        const char32_t CodePoint = NextCodePoint(S, Pos);
        // ASCII and A0..FF encode as themselves; only the remaining characters need the table
        // search.
        if (CodePoint < 0x80 || (CodePoint >= 0xA0 && CodePoint <= 0xFF)) {
            Out += static_cast<char>(CodePoint);
            continue;
        }
        // A linear search of 32 entries; the found index plus 0x80 is the byte. IllFormedUTF8 is
        // never in the table, so bad UTF-8 also yields '?' and false.
        const auto It = std::find(Win1252High.begin(), Win1252High.end(), CodePoint);
        if (It == Win1252High.end()) AllFit = false;
        Out += It != Win1252High.end() ? static_cast<char>(0x80 + (It - Win1252High.begin())) : '?';
    }
    return AllFit;
}

}  // namespace

std::string UTF8ToWin1252(std::string_view S)
{
    std::string Out;
    // Whether every character fit is ignored here; unmapped ones stay as '?'.
    ConvertUTF8ToWin1252(S, Out);
    return Out;
}

bool TryUTF8ToWin1252(std::string_view S, std::string& Out)
{
    std::string Converted;
    // The conversion goes into a temporary so that Out is only assigned on success.
    if (!ConvertUTF8ToWin1252(S, Converted)) return false;
    Out = std::move(Converted);
    return true;
}

std::string UTF8OrWin1252ToUTF8(std::string_view S)
{
    // The choice is made for the whole string: a single invalid byte makes every byte, including
    // valid multi-byte sequences, be read as Windows-1252.
    return IsValidUTF8(S) ? std::string(S) : Win1252ToUTF8(S);
}

std::string UTF8WithWin1252BytesToUTF8(std::string_view S)
{
    std::string Out;
    Out.reserve(S.size());
    for (size_t Pos = 0; Pos < S.size();) {
        const size_t Start = Pos;
        if (NextCodePoint(S, Pos) == IllFormedUTF8) {
            // Only the first byte of a bad stretch is taken as Windows-1252; the bytes after it
            // are tried again, so C3 28 gives the Windows-1252 character for C3 followed by the
            // byte 28.
            Pos = Start + 1;
            Out += Win1252ToUTF8(S.substr(Start, 1));
        } else {
            Out += S.substr(Start, Pos - Start);
        }
    }
    return Out;
}

TUnicodeForm DetectUnicodeForm(std::string_view Bytes, size_t& BOMSize)
{
    using namespace std::string_view_literals;
    // The longer marks first: FF FE 00 00 is UTF-32 before it is UTF-16.
    static const std::pair<std::string_view, TUnicodeForm> Marks[] = {
        {"\xEF\xBB\xBF"sv, TUnicodeForm::UTF8},      {"\x00\x00\xFE\xFF"sv, TUnicodeForm::UTF32BE},
        {"\xFF\xFE\x00\x00"sv, TUnicodeForm::UTF32LE}, {"\xFE\xFF"sv, TUnicodeForm::UTF16BE},
        {"\xFF\xFE"sv, TUnicodeForm::UTF16LE}};
    // With no match the heuristics below run on the raw bytes and report BOMSize 0.
    for (const auto& [Mark, Form] : Marks)
        if (Bytes.starts_with(Mark)) {
            BOMSize = Mark.size();
            return Form;
        }
    BOMSize = 0;
    const auto Ascii = [Bytes](size_t I) {
        const auto B = static_cast<unsigned char>(Bytes[I]);
        // Zero is excluded, so four zero bytes do not count as UTF-32 and fall back to UTF-8.
        return B != 0 && B < 0x80;
    };
    // UTF-32 is tested before UTF-16 because "<" followed by three zeros also fits the UTF-16LE
    // pattern.
    if (Bytes.size() >= 4 && Bytes[0] == 0 && Bytes[1] == 0 && Bytes[2] == 0 && Ascii(3)) return TUnicodeForm::UTF32BE;
    if (Bytes.size() >= 4 && Ascii(0) && Bytes[1] == 0 && Bytes[2] == 0 && Bytes[3] == 0) return TUnicodeForm::UTF32LE;
    if (Bytes.size() >= 2 && Bytes[0] == 0 && Ascii(1)) return TUnicodeForm::UTF16BE;
    if (Bytes.size() >= 2 && Ascii(0) && Bytes[1] == 0) return TUnicodeForm::UTF16LE;
    return TUnicodeForm::UTF8;
}

std::string UnicodeToUTF8(std::string_view Bytes, TUnicodeForm Form)
{
    const auto Unit = [Bytes](size_t I, size_t Size, bool BigEndian) {
        char32_t Value = 0;
        for (size_t K = 0; K < Size; ++K)
            Value |= static_cast<char32_t>(static_cast<unsigned char>(Bytes[I + K])) << (8 * (BigEndian ? Size - 1 - K : K));
        return Value;
    };
    switch (Form) {
    case TUnicodeForm::UTF8: return std::string(Bytes);
    case TUnicodeForm::UTF16LE:
    case TUnicodeForm::UTF16BE: {
        // Size / 2 drops a trailing odd byte. Surrogate handling is left to UTF16ToUTF8.
        std::u16string Units(Bytes.size() / 2, u'\0');
        for (size_t I = 0; I < Units.size(); ++I)
            Units[I] = static_cast<char16_t>(Unit(2 * I, 2, Form == TUnicodeForm::UTF16BE));
        return UTF16ToUTF8(Units);
    }
    case TUnicodeForm::UTF32LE:
    // The UTF-32 forms leave the switch and are decoded below.
    case TUnicodeForm::UTF32BE: break;
    }
    std::string Out;
    Out.reserve(Bytes.size() / 4);
    // The condition I + 4 <= size drops an incomplete last unit.
    for (size_t I = 0; I + 4 <= Bytes.size(); I += 4) {
        const char32_t CodePoint = Unit(I, 4, Form == TUnicodeForm::UTF32BE);
        // Values above U+10FFFF and surrogate code points become U+FFFD, keeping AppendUTF8 within
        // its range.
        AppendUTF8(Out, CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF) ? ReplacementChar : CodePoint);
    }
    return Out;
}

}  // namespace rtl
