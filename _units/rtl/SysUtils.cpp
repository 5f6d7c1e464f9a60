/*
 * Provides the runtime's German error messages, date and number format settings, number-to-text
 * conversion, a Format function with its own specifier grammar, and number parsing and text
 * helpers. Functions without a TFormatSettings argument use the process-wide instance returned by
 * FormatSettings(), which starts as English() and changes only through the reference it returns.
 * FromUserLocale reads the C library's locale data and turns its strftime patterns into this
 * runtime's date and time pattern letters. Float text is made with std::to_chars and read with
 * std::from_chars, with the decimal separator swapped in by hand, so the C locale never changes
 * the results. Case handling is ASCII only, while widths and string precision count UTF-8 code
 * points.
 */
#include "rtl/SysUtils.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <limits>
#include <locale.h>

#include "rtl/CodePages.h"

namespace rtl {

EReadError::EReadError() : EFilerError("Stream-Lesefehler") {}
EWriteError::EWriteError() : EFilerError("Stream-Schreibfehler") {}
// Delegates to the default constructor for the message, then records the error code.
EReadError::EReadError(int ErrorCode) : EReadError() { FErrorCode = ErrorCode; }
EWriteError::EWriteError(int ErrorCode) : EWriteError() { FErrorCode = ErrorCode; }
ERangeError::ERangeError() : EIntError("Bereichsüberprüfungsfehler") {}

// An int64_t argument goes through Format's %d case.
void ListIndexError(int64_t Index)
{
    throw EListError(Format("Listenindex außerhalb des gültigen Bereichs (%d)", Index));
}

void AssertionFailed(std::string_view UnitName, int Line)
{
    throw EAssertionFailed(Format("Assertion fehlgeschlagen (%s, Zeile %d)", UnitName, Line));
}

std::string SysErrorMessage(int ErrorCode)
{
    char Buf[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* Text = strerror_r(ErrorCode, Buf, sizeof Buf);
    // Text points either into Buf or at a static string; both are copied into the returned string
    // before Buf goes out of scope.
    return Text ? Text : "";
}

// ---------------------------------------------------------------------------------------------

TFormatSettings TFormatSettings::English()
{
    // Only the names are set; separators and patterns keep the defaults of TFormatSettings.
    TFormatSettings S;
    S.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    S.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    S.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    S.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return S;
}

// Fixed German conventions, independent of the system locale; the empty AM and PM strings go with
// 24-hour patterns that have no ampm field.
TFormatSettings TFormatSettings::German()
{
    TFormatSettings S;
    S.DecimalSeparator = ',';
    S.ThousandSeparator = '.';
    S.DateSeparator = '.';
    S.TimeSeparator = ':';
    S.ShortDateFormat = "dd.MM.yyyy";
    S.LongDateFormat = "dddd, d. MMMM yyyy";
    S.ShortTimeFormat = "hh:nn";
    S.LongTimeFormat = "hh:nn:ss";
    S.TimeAMString = "";
    S.TimePMString = "";
    S.ShortMonthNames = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    S.LongMonthNames = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                        "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    S.ShortDayNames = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    S.LongDayNames = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
    return S;
}

namespace {

bool IsAsciiLetter(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); }

// Calls Visit(Index, Char) for the characters of a FormatDateTime pattern outside quoted text.
template <typename F>
void ForUnquoted(std::string_view Pattern, F&& Visit)
{
    // Quote holds the quote that opened literal text; only the same character ends it, so in 'a"b'
    // the double quote is literal, and an unclosed quote hides the rest of the pattern.
    char Quote = 0;
    for (size_t I = 0; I < Pattern.size(); ++I) {
        const char C = Pattern[I];
        if (Quote) {
            if (C == Quote) Quote = 0;
        } else if (C == '"' || C == '\'') {
            Quote = C;
        } else {
            Visit(I, C);
        }
    }
}

// The first ASCII punctuation mark of a pattern outside quotes; Default when there is none.
char FirstSeparator(std::string_view Pattern, char Default)
{
    char Result = 0;
    ForUnquoted(Pattern, [&](size_t, char C) {
        // Letters, digits, blanks, control bytes and non-ASCII bytes are skipped: "dd.MM.yyyy"
        // gives '.', "yyyy-mm-dd" gives '-'.
        if (!Result && C > ' ' && C < 127 && !IsAsciiLetter(C) && !(C >= '0' && C <= '9')) Result = C;
    });
    return Result ? Result : Default;
}

// A separator of the locale as one character: Default for none, a blank for one of several bytes
// (such as a narrow no-break space).
char SeparatorChar(std::string_view Text, char Default)
{
    if (Text.empty()) return Default;
    // A separator of several bytes, such as a no-break space in UTF-8, becomes a single blank.
    return Text.size() == 1 ? Text[0] : ' ';
}

// The day's name, then day, month name and year in the order of the short date.
std::string LongDateFormatFor(std::string_view ShortDate, char DateSeparator)
{
    size_t Day = std::string_view::npos, Month = Day, Year = Day;
    ForUnquoted(ShortDate, [&](size_t I, char C) {
        // Setting bit 0x20 makes upper-case letters count like lower-case ones, so "MM" and "mm"
        // both mark the month.
        C = static_cast<char>(C | 0x20);
        size_t& Field = C == 'd' ? Day : C == 'm' ? Month : Year;
        // Field only picks which position to update; this test keeps all other characters from
        // setting it, and only the first occurrence of each letter counts.
        if ((C == 'd' || C == 'm' || C == 'y') && Field == std::string_view::npos) Field = I;
    });
    // A missing field stays npos and sorts last: "mm/dd/yyyy" gives the US order, "yyyy-mm-dd" the
    // year-first order, and every other order falls back to day first, with "d." after the day
    // when the date separator is '.'.
    if (Month < Day && Day < Year) return "dddd, mmmm d, yyyy";
    if (Year < Month && Month < Day) return "dddd, yyyy mmmm d";
    return DateSeparator == '.' ? "dddd, d. mmmm yyyy" : "dddd, d mmmm yyyy";
}

// The time pattern without its seconds and the separator before them.
std::string WithoutSeconds(std::string_view Time, char TimeSeparator)
{
    std::string Result(Time);
    // Start and End bound the first run of adjacent s letters; an s after a gap no longer matches
    // End and is left in place.
    size_t Start = std::string::npos, End = 0;
    ForUnquoted(Time, [&](size_t I, char C) {
        if ((C | 0x20) != 's') return;
        if (Start == std::string::npos) Start = End = I;
        if (I == End) ++End;
    });
    if (Start == std::string::npos) return Result;
    // One separator before the seconds goes with them: "hh:nn:ss ampm" becomes "hh:nn ampm".
    if (Start > 0 && (Time[Start - 1] == ':' || Time[Start - 1] == TimeSeparator)) --Start;
    return Result.erase(Start, End - Start);
}

}  // namespace

// Letters that are not conversions are collected in Letters and written inside double quotes, so
// they are not read as fields: "%Hh%M" gives hh"h"nn, and "%d.%m.%Y" gives dd.mm.yyyy.
std::string DateTimeFormatFromStrftime(std::string_view Pattern)
{
    std::string Result;
    std::string Letters;  // literal letters, quoted together
    const auto FlushLetters = [&] {
        if (Letters.empty()) return;
        Result += '"' + Letters + '"';
        Letters.clear();
    };
    const auto Literal = [&](char C) {
        if (IsAsciiLetter(C)) {
            Letters += C;
            return;
        }
        FlushLetters();
        // A quote character is written inside the other kind of quote, so it stays literal text.
        if (C == '"')
            Result += "'\"'";
        else if (C == '\'')
            Result += "\"'\"";
        else
            Result += C;
    };
    const auto Field = [&](std::string_view Text) {
        FlushLetters();
        Result += Text;
    };
    for (size_t I = 0; I < Pattern.size(); ++I) {
        if (Pattern[I] != '%') {
            Literal(Pattern[I]);
            continue;
        }
        // GNU flags, a width and the E and O modifiers; only "-" (no padding) changes a field here.
        bool NoPadding = false;
        // The loop steps past the '%'; flags other than '-' are skipped, so "%-d" gives "d" but
        // "%_d" and "%02d" give "dd".
        while (++I < Pattern.size() && std::strchr("-_0^#", Pattern[I]))
            if (Pattern[I] == '-') NoPadding = true;
        while (I < Pattern.size() && Pattern[I] >= '0' && Pattern[I] <= '9') ++I;
        if (I < Pattern.size() && (Pattern[I] == 'E' || Pattern[I] == 'O')) ++I;
        // A '%' at the end, or one whose flags or width run to the end, is dropped.
        if (I >= Pattern.size()) break;
        switch (Pattern[I]) {
        case 'd': Field(NoPadding ? "d" : "dd"); break;
        case 'e': Field("d"); break;
        case 'm': Field(NoPadding ? "m" : "mm"); break;
        case 'y': Field("yy"); break;
        case 'Y':
        case 'G': Field("yyyy"); break;
        case 'b':
        case 'h': Field("mmm"); break;
        case 'B': Field("mmmm"); break;
        case 'a': Field("ddd"); break;
        case 'A': Field("dddd"); break;
        case 'H':
        case 'I': Field(NoPadding ? "h" : "hh"); break;
        case 'k':
        case 'l': Field("h"); break;
        case 'M': Field(NoPadding ? "n" : "nn"); break;
        case 'S': Field(NoPadding ? "s" : "ss"); break;
        case 'p':
        case 'P': Field("ampm"); break;
        case 'T': Field("hh:nn:ss"); break;
        case 'R': Field("hh:nn"); break;
        case 'r': Field("hh:nn:ss ampm"); break;
        // The composite conversions expand to fixed patterns rather than to the locale's own
        // formats.
        case 'D': Field("mm/dd/yy"); break;
        case 'F': Field("yyyy-mm-dd"); break;
        case 'n':
        // A newline or tab conversion becomes a blank.
        case 't': Literal(' '); break;
        case '%': Literal('%'); break;
        // Conversions without a counterpart, such as %j or %Z, are dropped without output.
        default: break;
        }
    }
    FlushLetters();
    return Result;
}

TFormatSettings TFormatSettings::FromUserLocale()
{
    // Only the numeric and time categories are needed for the fields read below.
    constexpr int Categories = LC_NUMERIC_MASK | LC_TIME_MASK;
    // The name "" takes the locale from the environment; if that fails the C locale is used, and
    // if that fails too, English().
    locale_t Locale = newlocale(Categories, "", locale_t{});
    if (!Locale) Locale = newlocale(Categories, "C", locale_t{});
    if (!Locale) return English();
    // Names come in the locale's code set: UTF-8, or an 8-bit one read as Windows-1252.
    const auto Info = [Locale](nl_item Item) { return UTF8OrWin1252ToUTF8(nl_langinfo_l(Item, Locale)); };
    TFormatSettings S;
    S.DecimalSeparator = SeparatorChar(Info(RADIXCHAR), '.');
    // A decimal separator of several bytes would come back as a blank, which cannot serve as a
    // decimal point, so '.' is used instead.
    if (S.DecimalSeparator == ' ') S.DecimalSeparator = '.';
    // When the locale has no thousands separator, the one not used for decimals is taken: '.'
    // under a decimal comma, otherwise ','.
    S.ThousandSeparator = SeparatorChar(Info(THOUSEP), S.DecimalSeparator == ',' ? '.' : ',');
    S.ShortDateFormat = DateTimeFormatFromStrftime(Info(D_FMT));
    // The separators are read from the converted patterns, so each one must be derived after its
    // pattern.
    S.DateSeparator = FirstSeparator(S.ShortDateFormat, '/');
    S.LongDateFormat = LongDateFormatFor(S.ShortDateFormat, S.DateSeparator);
    S.LongTimeFormat = DateTimeFormatFromStrftime(Info(T_FMT));
    S.TimeSeparator = FirstSeparator(S.LongTimeFormat, ':');
    // Built from the long pattern, so it needs TimeSeparator from the line above.
    S.ShortTimeFormat = WithoutSeconds(S.LongTimeFormat, S.TimeSeparator);
    S.TimeAMString = Info(AM_STR);
    S.TimePMString = Info(PM_STR);
    for (int I = 0; I < 12; ++I) {
        S.ShortMonthNames[I] = Info(static_cast<nl_item>(ABMON_1 + I));
        S.LongMonthNames[I] = Info(static_cast<nl_item>(MON_1 + I));
    }
    for (int I = 0; I < 7; ++I) {
        S.ShortDayNames[I] = Info(static_cast<nl_item>(ABDAY_1 + I));
        S.LongDayNames[I] = Info(static_cast<nl_item>(DAY_1 + I));
    }
    // All strings have been copied into S by now, so the locale can be freed.
    freelocale(Locale);
    return S;
}

TFormatSettings& FormatSettings()
{
    // Initialised once, on first call, to English(); the user's locale applies only if a caller
    // assigns FromUserLocale() through this reference.
    static TFormatSettings Settings = TFormatSettings::English();
    return Settings;
}

// ---------------------------------------------------------------------------------------------
// Number texts

namespace {

// Digits and decimal exponent of |Value| rounded to Precision significant digits:
// Value = 0.d1d2d3... * 10^Exponent.
struct TDecimal {
    // Digits and Exponent together give the magnitude; the sign is kept apart in Negative.
    std::string Digits;  // without trailing zeros, "0" for zero
    int Exponent = 0;
    bool Negative = false;
};

// "d.ddde+xx" with Precision significant digits. Not printf: under a locale with a decimal comma
// (the GUI toolkit sets the user's locale for the C library) it would write "d,ddd".
std::string ScientificText(double Value, int Precision)
{
    // Precision - 1 digits after the point plus the one before it give Precision significant
    // digits.
    char Buf[64];
    return std::string(Buf, std::to_chars(Buf, Buf + sizeof Buf, Value, std::chars_format::scientific, Precision - 1).ptr);
}

TDecimal ToDecimal(double Value, int Precision)
{
    TDecimal D;
    // Negative zero counts as not negative, so it prints without a minus.
    D.Negative = std::signbit(Value) && Value != 0;
    if (Value == 0) {
        D.Digits = "0";
        // Zero is kept as 0.0 * 10^1, which the integer branch of FormatGeneral prints as "0".
        D.Exponent = 1;
        return D;
    }
    // Text: d.ddddde[+-]xx
    const std::string Text = ScientificText(std::fabs(Value), Precision);
    const auto EPos = Text.find('e');
    for (size_t I = 0; I < EPos; ++I)
        if (Text[I] != '.') D.Digits += Text[I];
    // "1.2340e+03" gives the digits "12340", trimmed to "1234", and exponent 3 + 1 = 4, that is
    // 0.1234 * 10^4 = 1234.
    D.Exponent = std::atoi(Text.c_str() + EPos + 1) + 1;
    while (D.Digits.size() > 1 && D.Digits.back() == '0') D.Digits.pop_back();
    return D;
}

std::string SpecialFloat(double Value)
{
    if (std::isnan(Value)) return "NAN";
    return Value < 0 ? "-INF" : "INF";
}

std::string FormatGeneral(double Value, int Precision, char DecimalSeparator)
{
    if (!std::isfinite(Value)) return SpecialFloat(Value);
    // A precision outside 1..15 becomes 15.
    if (Precision <= 0 || Precision > 15) Precision = 15;
    const TDecimal D = ToDecimal(Value, Precision);
    std::string Result = D.Negative ? "-" : "";
    const int Len = static_cast<int>(D.Digits.size());
    // Plain notation is used when the integer part fits in Precision digits and the magnitude is
    // at least 1e-5: 123.45 gives "123.45", and 0.00012 (digits "12", exponent -3) gives
    // "0.00012".
    if (D.Exponent <= Precision && (Value == 0 || std::fabs(Value) >= 0.00001)) {
        if (D.Exponent <= 0) {
            Result += '0';
            Result += DecimalSeparator;
            Result.append(static_cast<size_t>(-D.Exponent), '0');
            Result += D.Digits;
        } else if (Len <= D.Exponent) {
            Result += D.Digits;
            Result.append(static_cast<size_t>(D.Exponent - Len), '0');
        } else {
            Result += D.Digits.substr(0, static_cast<size_t>(D.Exponent));
            Result += DecimalSeparator;
            Result += D.Digits.substr(static_cast<size_t>(D.Exponent));
        }
        return Result;
    }
    // Scientific notation has one digit before the separator and no plus sign: 0.000001 gives
    // "1E-6", and 1e15 at precision 15 gives "1E15".
    Result += D.Digits[0];
    if (Len > 1) {
        Result += DecimalSeparator;
        Result += D.Digits.substr(1);
    }
    const int Exp = D.Exponent - 1;
    Result += 'E';
    if (Exp < 0) Result += '-';
    Result += std::to_string(std::abs(Exp));
    return Result;
}

std::string InsertThousands(const std::string& IntPart, char ThousandSeparator)
{
    std::string Result;
    const size_t N = IntPart.size();
    for (size_t I = 0; I < N; ++I) {
        // A separator goes before each digit that has a multiple of three digits after it:
        // "1234567" gives "1,234,567".
        if (I > 0 && (N - I) % 3 == 0) Result += ThousandSeparator;
        Result += IntPart[I];
    }
    return Result;
}

std::string FormatFixed(double Value, int Decimals, const TFormatSettings& Settings, bool Thousands)
{
    if (!std::isfinite(Value)) return SpecialFloat(Value);
    if (Decimals < 0) Decimals = 2;
    if (Decimals > 18) Decimals = 18;
    char Buf[512];
    // The magnitude is converted, so the sign is decided separately below; 512 bytes hold the 309
    // integer digits of the largest double plus 18 decimals.
    const std::string Text(Buf, std::to_chars(Buf, Buf + sizeof Buf, std::fabs(Value), std::chars_format::fixed, Decimals).ptr);
    const auto Dot = Text.find('.');
    std::string IntPart = Text.substr(0, Dot);
    std::string Frac = Dot == std::string::npos ? "" : Text.substr(Dot + 1);
    if (Thousands) IntPart = InsertThousands(IntPart, Settings.ThousandSeparator);
    // The zero test uses the rounded text, so -0.001 with two decimals gives "0.00" without a
    // minus.
    bool IsZero = Text.find_first_not_of("0.") == std::string::npos;
    std::string Result = (std::signbit(Value) && !IsZero) ? "-" : "";
    Result += IntPart;
    if (!Frac.empty()) {
        Result += Settings.DecimalSeparator;
        Result += Frac;
    }
    return Result;
}

std::string FormatExponent(double Value, int Precision, char DecimalSeparator)
{
    if (!std::isfinite(Value)) return SpecialFloat(Value);
    // A precision outside 1..18 becomes 15.
    if (Precision <= 0 || Precision > 18) Precision = 15;
    const std::string Text = ScientificText(Value, Precision);
    const auto EPos = Text.find('e');
    std::string Mantissa = Text.substr(0, EPos);
    for (char& C : Mantissa)
        if (C == '.') C = DecimalSeparator;
    const int Exp = std::atoi(Text.c_str() + EPos + 1);
    char ExpBuf[16];
    // The exponent always has a sign and at least three digits: 1234.56 at precision 4 gives
    // "1.235E+003".
    std::snprintf(ExpBuf, sizeof ExpBuf, "E%c%03d", Exp < 0 ? '-' : '+', std::abs(Exp));
    return Mantissa + ExpBuf;
}

size_t CodePointCount(std::string_view S)
{
    size_t N = 0;
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx).
    for (unsigned char C : S)
        if ((C & 0xC0) != 0x80) ++N;
    return N;
}

// Byte length of the first Count code points of S.
size_t CodePointPrefix(std::string_view S, size_t Count)
{
    // Stops at the lead byte of the code point after Count, so a multi-byte character is never
    // split; a Count at or above the total gives the whole size.
    size_t I = 0, N = 0;
    while (I < S.size()) {
        if ((static_cast<unsigned char>(S[I]) & 0xC0) != 0x80) {
            if (N == Count) break;
            ++N;
        }
        ++I;
    }
    return I;
}

}  // namespace

std::string FloatToStr(double Value) { return FloatToStr(Value, FormatSettings()); }
std::string FloatToStr(double Value, const TFormatSettings& Settings)
{
    return FormatGeneral(Value, 15, Settings.DecimalSeparator);
}

std::string IntToStr(int64_t Value) { return std::to_string(Value); }
std::string UIntToStr(uint64_t Value) { return std::to_string(Value); }

std::string IntToHex(uint64_t Value, int Digits)
{
    char Buf[32];
    // Digits is clamped to 0..16 and only sets a minimum: a longer value is never cut, and hex
    // letters come out in capitals.
    std::snprintf(Buf, sizeof Buf, "%0*llX", Digits < 0 ? 0 : (Digits > 16 ? 16 : Digits),
                  static_cast<unsigned long long>(Value));
    return Buf;
}

// ---------------------------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void FormatError(std::string_view Fmt)
{
    // The message quotes the whole format string, not just the failing specifier.
    throw EConvertError(Format("Format '%s' ungültig oder nicht kompatibel mit Argument", std::string(Fmt)));
}

}  // namespace

std::string FormatV(std::string_view Fmt, const TVarRecs& Args, const TFormatSettings& Settings)
{
    std::string Result;
    size_t ArgIndex = 0;
    size_t I = 0;
    const size_t N = Fmt.size();

    // Each specifier without an index takes the next argument; running out of arguments raises
    // EConvertError.
    auto NextArg = [&]() -> const TVarRec::Value& {
        if (ArgIndex >= Args.size()) FormatError(Fmt);
        return Args[ArgIndex++].Get();
    };
    // A number in the specifier, or "*" taken from the arguments; -1 when absent.
    auto ReadNumber = [&]() -> int64_t {
        // A '*' takes the number from the next argument, which must be an integer; any other type
        // raises.
        if (I < N && Fmt[I] == '*') {
            ++I;
            const auto& V = NextArg();
            if (auto P = std::get_if<int64_t>(&V)) return *P;
            if (auto P = std::get_if<uint64_t>(&V)) return static_cast<int64_t>(*P);
            FormatError(Fmt);
        }
        if (I >= N || Fmt[I] < '0' || Fmt[I] > '9') return -1;
        int64_t Value = 0;
        while (I < N && Fmt[I] >= '0' && Fmt[I] <= '9') {
            Value = Value * 10 + (Fmt[I] - '0');
            // A width, precision or index above 1,000,000 is refused, which also keeps the value
            // from overflowing.
            if (Value > 1'000'000) FormatError(Fmt);
            ++I;
        }
        return Value;
    };

    while (I < N) {
        const char C = Fmt[I++];
        if (C != '%') {
            Result += C;
            continue;
        }
        // "%%" writes one percent sign and takes no argument.
        if (I < N && Fmt[I] == '%') {
            Result += '%';
            ++I;
            continue;
        }
        // %[index:][-][width][.prec]type
        const size_t SpecStart = I;
        size_t IndexEnd = I;
        while (IndexEnd < N && Fmt[IndexEnd] >= '0' && Fmt[IndexEnd] <= '9') ++IndexEnd;
        // "%1:s" selects argument 1, and later specifiers without an index go on from 2; "%:s" has
        // no digits, so ReadNumber gives -1 and argument 0 is used.
        if (IndexEnd < N && Fmt[IndexEnd] == ':') {
            const int64_t Index = ReadNumber();
            ArgIndex = static_cast<size_t>(Index < 0 ? 0 : Index);
            I = IndexEnd + 1;
        } else {
            // Without an index the position is rewound, so the same digits are read again as the
            // width.
            I = SpecStart;
        }
        bool LeftAlign = false;
        if (I < N && Fmt[I] == '-') {
            LeftAlign = true;
            ++I;
        }
        const int64_t Width = ReadNumber();
        int64_t Prec = -1;
        if (I < N && Fmt[I] == '.') {
            ++I;
            Prec = ReadNumber();
            // A '.' without a number, as in "%.s", means precision 0.
            if (Prec < 0) Prec = 0;
        }
        if (I >= N) FormatError(Fmt);
        // Setting bit 0x20 makes the type letter case-insensitive: "%D" works like "%d".
        const char Type = static_cast<char>(Fmt[I++] | 0x20);  // lower case

        const auto& Arg = NextArg();
        std::string Text;
        auto AsDouble = [&]() -> double {
            if (auto P = std::get_if<double>(&Arg)) return *P;
            if (auto P = std::get_if<int64_t>(&Arg)) return static_cast<double>(*P);
            if (auto P = std::get_if<uint64_t>(&Arg)) return static_cast<double>(*P);
            FormatError(Fmt);
        };
        switch (Type) {
        case 'd':
        case 'u': {
            bool Negative = false;
            uint64_t Magnitude;
            if (auto P = std::get_if<int64_t>(&Arg)) {
                Negative = *P < 0;
                // Subtracting in unsigned arithmetic gives the magnitude even for the smallest
                // int64_t, which cannot be negated as a signed value.
                Magnitude = Negative ? 0 - static_cast<uint64_t>(*P) : static_cast<uint64_t>(*P);
                if (Type == 'u' && Negative) {
                    // Delphi shows the bit pattern of a 32-bit value as unsigned.
                    Negative = false;
                    // A negative value within the 32-bit range shows as 32-bit unsigned, so -1
                    // gives 4294967295; values below that range show their 64-bit two's
                    // complement.
                    Magnitude = *P >= INT32_MIN ? static_cast<uint32_t>(*P) : static_cast<uint64_t>(*P);
                }
            } else if (auto Q = std::get_if<uint64_t>(&Arg)) {
                Magnitude = *Q;
            } else {
                FormatError(Fmt);
            }
            Text = std::to_string(Magnitude);
            // The precision pads the digits with zeros before the sign is added: "%.5d" of -42
            // gives "-00042".
            if (Prec >= 0 && static_cast<int64_t>(Text.size()) < Prec)
                Text.insert(0, static_cast<size_t>(Prec) - Text.size(), '0');
            if (Negative) Text.insert(0, 1, '-');
            break;
        }
        case 'x': {
            uint64_t Bits;
            if (auto P = std::get_if<int64_t>(&Arg))
                Bits = (*P < 0 && *P >= INT32_MIN) ? static_cast<uint32_t>(*P) : static_cast<uint64_t>(*P);
            else if (auto Q = std::get_if<uint64_t>(&Arg))
                Bits = *Q;
            else
                FormatError(Fmt);
            // The precision is the minimum number of hex digits, up to 16: "%.4x" of 255 gives
            // "00FF".
            Text = IntToHex(Bits, static_cast<int>(Prec < 0 ? 0 : (Prec > 16 ? 16 : Prec)));
            break;
        }
        case 's': {
            auto P = std::get_if<std::string>(&Arg);
            if (!P) FormatError(Fmt);
            Text = *P;
            // For strings the precision is a maximum length in code points.
            if (Prec >= 0) Text.resize(CodePointPrefix(Text, static_cast<size_t>(Prec)));
            break;
        }
        case 'g':
            // When no precision is given, 'g' and 'e' use 15 significant digits, while 'f' and 'n'
            // use 2 decimals.
            Text = FormatGeneral(AsDouble(), static_cast<int>(Prec < 0 ? 15 : Prec), Settings.DecimalSeparator);
            break;
        case 'f':
            Text = FormatFixed(AsDouble(), static_cast<int>(Prec < 0 ? 2 : Prec), Settings, false);
            break;
        case 'n':
            Text = FormatFixed(AsDouble(), static_cast<int>(Prec < 0 ? 2 : Prec), Settings, true);
            break;
        case 'e':
            Text = FormatExponent(AsDouble(), static_cast<int>(Prec < 0 ? 15 : Prec), Settings.DecimalSeparator);
            break;
        default:
            FormatError(Fmt);
        }
        const size_t Len = CodePointCount(Text);
        // The width pads with blanks, counted in code points, and never cuts the text.
        if (Width > 0 && Len < static_cast<size_t>(Width)) {
            const std::string Pad(static_cast<size_t>(Width) - Len, ' ');
            Text = LeftAlign ? Text + Pad : Pad + Text;
        }
        Result += Text;
    }
    return Result;
}

// ---------------------------------------------------------------------------------------------
// Number parsing

namespace {

// Accepts leading blanks and tabs, one sign, then '$' or "0x" for hex; from_chars must use every
// remaining character, so trailing blanks, an empty number or a second sign give false.
bool ParseUnsigned(std::string_view S, uint64_t& Value, bool& Negative)
{
    size_t I = 0;
    while (I < S.size() && (S[I] == ' ' || S[I] == '\t')) ++I;
    Negative = false;
    if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
        Negative = S[I] == '-';
        ++I;
    }
    int Base = 10;
    if (I < S.size() && S[I] == '$') {
        Base = 16;
        ++I;
    } else if (I + 1 < S.size() && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
        Base = 16;
        I += 2;
    }
    if (I >= S.size()) return false;
    const char* First = S.data() + I;
    const char* Last = S.data() + S.size();
    auto [Ptr, Ec] = std::from_chars(First, Last, Value, Base);
    return Ec == std::errc() && Ptr == Last;
}

}  // namespace

bool TryStrToInt64(std::string_view S, int64_t& Value)
{
    uint64_t Magnitude;
    bool Negative;
    if (!ParseUnsigned(S, Magnitude, Negative)) return false;
    if (Negative) {
        // A negative number may reach 2^63, whose negation is the smallest int64_t.
        if (Magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) return false;
        Value = static_cast<int64_t>(0 - Magnitude);
    } else {
        if (Magnitude > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        Value = static_cast<int64_t>(Magnitude);
    }
    return true;
}

bool TryStrToUInt64(std::string_view S, uint64_t& Value)
{
    bool Negative;
    if (!ParseUnsigned(S, Value, Negative)) return false;
    // "-0" is accepted as 0; any other negative number is refused.
    return !Negative || Value == 0;
}

bool TryStrToInt(std::string_view S, int32_t& Value)
{
    int64_t V;
    if (!TryStrToInt64(S, V) || V < INT32_MIN || V > INT32_MAX) return false;
    Value = static_cast<int32_t>(V);
    return true;
}

int32_t StrToInt(std::string_view S)
{
    int32_t V;
    if (!TryStrToInt(S, V)) throw EConvertError(Format("'%s' ist kein gültiger Integerwert", S));
    return V;
}

int64_t StrToInt64(std::string_view S)
{
    int64_t V;
    if (!TryStrToInt64(S, V)) throw EConvertError(Format("'%s' ist kein gültiger Integerwert", S));
    return V;
}

bool TryStrToFloat(std::string_view S, double& Value) { return TryStrToFloat(S, Value, FormatSettings()); }

bool TryStrToFloat(std::string_view S, double& Value, const TFormatSettings& Settings)
{
    // Trim removes every byte up to the blank at both ends; thousands separators are not accepted.
    const std::string T = Trim(S);
    // Only digits, one sign in front, the settings' decimal separator and an exponent.
    std::string Norm;
    size_t I = 0;
    if (I < T.size() && (T[I] == '+' || T[I] == '-')) Norm += T[I++];
    bool Digits = false, Separator = false;
    // Only the separator from Settings counts as a decimal point, so under a decimal comma "1.5"
    // stops at '.' and fails the end check below.
    for (; I < T.size(); ++I) {
        const char C = T[I];
        if (C >= '0' && C <= '9') {
            Norm += C;
            Digits = true;
        } else if (C == Settings.DecimalSeparator && !Separator) {
            Norm += '.';
            Separator = true;
        } else {
            break;
        }
    }
    // At least one mantissa digit is needed: "." and ".e5" are refused.
    if (!Digits) return false;
    if (I < T.size() && (T[I] == 'e' || T[I] == 'E')) {
        Norm += 'e';
        ++I;
        if (I < T.size() && (T[I] == '+' || T[I] == '-')) Norm += T[I++];
        bool ExpDigits = false;
        for (; I < T.size() && T[I] >= '0' && T[I] <= '9'; ++I) {
            Norm += T[I];
            ExpDigits = true;
        }
        if (!ExpDigits) return false;
    }
    // Any character left over after the number makes the whole text invalid.
    if (I != T.size()) return false;
    const char* First = Norm.data();
    // from_chars refuses a leading '+', so it is stepped over; a '-' stays and is parsed.
    if (*First == '+') ++First;
    double V;
    auto [Ptr, Ec] = std::from_chars(First, Norm.data() + Norm.size(), V);
    // A value that overflows to infinity, or that from_chars reports as out of range, is refused,
    // and Value is left untouched.
    if (Ec != std::errc() || Ptr != Norm.data() + Norm.size() || !std::isfinite(V)) return false;
    Value = V;
    return true;
}

double StrToFloat(std::string_view S) { return StrToFloat(S, FormatSettings()); }

double StrToFloat(std::string_view S, const TFormatSettings& Settings)
{
    double V;
    if (!TryStrToFloat(S, V, Settings)) throw EConvertError(Format("'%s' ist kein gültiger Gleitkommawert", S));
    return V;
}

// ---------------------------------------------------------------------------------------------
// Text helpers

std::string TrimLeft(std::string_view S)
{
    // Every byte up to the blank counts as white space, including control characters; non-ASCII
    // bytes are kept because the comparison is unsigned.
    size_t I = 0;
    while (I < S.size() && static_cast<unsigned char>(S[I]) <= ' ') ++I;
    return std::string(S.substr(I));
}

std::string TrimRight(std::string_view S)
{
    size_t N = S.size();
    while (N > 0 && static_cast<unsigned char>(S[N - 1]) <= ' ') --N;
    return std::string(S.substr(0, N));
}

std::string Trim(std::string_view S) { return TrimLeft(TrimRight(S)); }

std::string UpperCase(std::string_view S)
{
    // Only ASCII letters change; bytes of UTF-8 letters such as ä stay as they are.
    std::string R(S);
    for (char& C : R)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 32);
    return R;
}

std::string LowerCase(std::string_view S)
{
    std::string R(S);
    for (char& C : R)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
    return R;
}

int CompareText(std::string_view A, std::string_view B)
{
    const size_t N = std::min(A.size(), B.size());
    for (size_t I = 0; I < N; ++I) {
        unsigned char X = static_cast<unsigned char>(A[I]), Y = static_cast<unsigned char>(B[I]);
        if (X >= 'A' && X <= 'Z') X += 32;
        if (Y >= 'A' && Y <= 'Z') Y += 32;
        // Both bytes are lower-cased for ASCII letters only and compared unsigned, so non-ASCII
        // bytes sort after all ASCII ones.
        if (X != Y) return X < Y ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// Texts of different length are unequal at once, without comparing bytes.
bool SameText(std::string_view A, std::string_view B) { return A.size() == B.size() && CompareText(A, B) == 0; }

bool StartsText(std::string_view SubText, std::string_view Text)
{
    return Text.size() >= SubText.size() && SameText(Text.substr(0, SubText.size()), SubText);
}

// substr stops at the end of Text, so a SubText longer than Text just compares unequal.
bool StartsStr(std::string_view SubText, std::string_view Text) { return Text.substr(0, SubText.size()) == SubText; }

bool EndsStr(std::string_view SubText, std::string_view Text)
{
    return Text.size() >= SubText.size() && Text.substr(Text.size() - SubText.size()) == SubText;
}

std::string StringReplaceAll(std::string_view S, std::string_view From, std::string_view To)
{
    // An empty From would match at every position, so the text is returned as it is.
    if (From.empty()) return std::string(S);
    std::string R;
    size_t I = 0;
    for (;;) {
        const size_t P = S.find(From, I);
        if (P == std::string_view::npos) break;
        R.append(S.substr(I, P - I));
        R.append(To);
        // The search goes on after the replaced text, so a To containing From is not replaced
        // again: "a" with From "a" and To "aa" gives "aa".
        I = P + From.size();
    }
    R.append(S.substr(I));
    return R;
}

std::string StringOfChar(char C, int64_t Count) { return Count > 0 ? std::string(static_cast<size_t>(Count), C) : ""; }

std::string GetCommaText(const TStrings& Items)
{
    // A single empty item is written as "" so that it does not read back as an empty list.
    if (Items.size() == 1 && Items[0].empty()) return "\"\"";
    std::string Result;
    for (size_t I = 0; I < Items.size(); ++I) {
        if (I > 0) Result += ',';
        const std::string& S = Items[I];
        bool Quote = false;
        // Items with blanks, control bytes, quotes or commas are quoted, and inner quotes are
        // doubled: a"b becomes "a""b".
        for (unsigned char C : S)
            if (C <= ' ' || C == '"' || C == ',') Quote = true;
        if (!Quote) {
            Result += S;
            continue;
        }
        Result += '"';
        for (char C : S) {
            if (C == '"') Result += '"';
            Result += C;
        }
        Result += '"';
    }
    return Result;
}

TStrings SetCommaText(std::string_view Text)
{
    TStrings Items;
    size_t I = 0;
    const size_t N = Text.size();
    // NUL is not a blank here, because a NUL outside quotes ends the text.
    auto IsBlank = [&](size_t K) { return K < N && Text[K] != '\0' && static_cast<unsigned char>(Text[K]) <= ' '; };
    while (IsBlank(I)) ++I;
    while (I < N) {
        std::string S;
        if (Text[I] == '"') {
            ++I;
            while (I < N) {
                if (Text[I] == '"') {
                    if (I + 1 < N && Text[I + 1] == '"') {
                        S += '"';
                        I += 2;
                        continue;
                    }
                    ++I;
                    break;
                }
                S += Text[I++];
            }
        } else {
            const size_t Start = I;
            while (I < N && static_cast<unsigned char>(Text[I]) > ' ' && Text[I] != ',') ++I;
            S.assign(Text.substr(Start, I - Start));
        }
        Items.push_back(std::move(S));
        while (IsBlank(I)) ++I;
        // An item followed by something other than a comma starts the next item right away, so "a
        // b" gives two items.
        if (I < N && Text[I] == ',') {
            // A comma at the very end adds an empty last item: "a," gives "a" and "".
            if (I + 1 == N) Items.emplace_back();
            do
                ++I;
            while (IsBlank(I));
        } else if (I < N && Text[I] == '\0') {
            // Text after a NUL outside quotes is ignored.
            break;
        }
    }
    return Items;
}

std::string GetStringsText(const TStrings& Items)
{
    std::string Result;
    for (const auto& S : Items) {
        Result += S;
        // Each line ends in '\n', the last one too, so an empty list gives an empty text.
        Result += '\n';
    }
    return Result;
}

TStrings SetStringsText(std::string_view Text)
{
    TStrings Items;
    size_t I = 0;
    while (I < Text.size()) {
        // Lines end at "\n", "\r" or "\r\n"; a last line without a break is still taken, and "a\n"
        // gives only "a", so GetStringsText output reads back unchanged.
        const size_t Start = I;
        while (I < Text.size() && Text[I] != '\n' && Text[I] != '\r') ++I;
        Items.emplace_back(Text.substr(Start, I - Start));
        // A '\r' and a following '\n' are consumed together as one line break.
        if (I < Text.size() && Text[I] == '\r') ++I;
        if (I < Text.size() && Text[I] == '\n') ++I;
    }
    return Items;
}

}  // namespace rtl
