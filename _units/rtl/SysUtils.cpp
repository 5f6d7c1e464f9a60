#include "rtl/SysUtils.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace rtl {

EReadError::EReadError() : EFilerError("Stream-Lesefehler") {}
EWriteError::EWriteError() : EFilerError("Stream-Schreibfehler") {}
ERangeError::ERangeError() : EIntError("Bereichsüberprüfungsfehler") {}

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
    return Text ? Text : "";
}

// ---------------------------------------------------------------------------------------------

TFormatSettings TFormatSettings::English()
{
    TFormatSettings S;
    S.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    S.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    S.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    S.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return S;
}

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

TFormatSettings& FormatSettings()
{
    static TFormatSettings Settings = TFormatSettings::English();
    return Settings;
}

// ---------------------------------------------------------------------------------------------
// Number texts

namespace {

// Digits and decimal exponent of |Value| rounded to Precision significant digits:
// Value = 0.d1d2d3... * 10^Exponent.
struct TDecimal {
    std::string Digits;  // without trailing zeros, "0" for zero
    int Exponent = 0;
    bool Negative = false;
};

TDecimal ToDecimal(double Value, int Precision)
{
    TDecimal D;
    D.Negative = std::signbit(Value) && Value != 0;
    if (Value == 0) {
        D.Digits = "0";
        D.Exponent = 1;
        return D;
    }
    char Buf[64];
    std::snprintf(Buf, sizeof Buf, "%.*e", Precision - 1, std::fabs(Value));
    // Buf: d.ddddde[+-]xx
    std::string Text(Buf);
    const auto EPos = Text.find('e');
    for (size_t I = 0; I < EPos; ++I)
        if (Text[I] != '.') D.Digits += Text[I];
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
    if (Precision <= 0 || Precision > 15) Precision = 15;
    const TDecimal D = ToDecimal(Value, Precision);
    std::string Result = D.Negative ? "-" : "";
    const int Len = static_cast<int>(D.Digits.size());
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
    std::snprintf(Buf, sizeof Buf, "%.*f", Decimals, std::fabs(Value));
    std::string Text(Buf);
    const auto Dot = Text.find('.');
    std::string IntPart = Text.substr(0, Dot);
    std::string Frac = Dot == std::string::npos ? "" : Text.substr(Dot + 1);
    if (Thousands) IntPart = InsertThousands(IntPart, Settings.ThousandSeparator);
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
    if (Precision <= 0 || Precision > 18) Precision = 15;
    char Buf[128];
    std::snprintf(Buf, sizeof Buf, "%.*E", Precision - 1, Value);
    std::string Text(Buf);
    const auto EPos = Text.find('E');
    std::string Mantissa = Text.substr(0, EPos);
    for (char& C : Mantissa)
        if (C == '.') C = DecimalSeparator;
    const int Exp = std::atoi(Text.c_str() + EPos + 1);
    char ExpBuf[16];
    std::snprintf(ExpBuf, sizeof ExpBuf, "E%c%03d", Exp < 0 ? '-' : '+', std::abs(Exp));
    return Mantissa + ExpBuf;
}

size_t CodePointCount(std::string_view S)
{
    size_t N = 0;
    for (unsigned char C : S)
        if ((C & 0xC0) != 0x80) ++N;
    return N;
}

// Byte length of the first Count code points of S.
size_t CodePointPrefix(std::string_view S, size_t Count)
{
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
    std::snprintf(Buf, sizeof Buf, "%0*llX", Digits < 0 ? 0 : (Digits > 16 ? 16 : Digits),
                  static_cast<unsigned long long>(Value));
    return Buf;
}

// ---------------------------------------------------------------------------------------------
// Format

namespace {

[[noreturn]] void FormatError(std::string_view Fmt)
{
    throw EConvertError(Format("Format '%s' ungültig oder nicht kompatibel mit Argument", std::string(Fmt)));
}

}  // namespace

std::string FormatV(std::string_view Fmt, const TVarRecs& Args, const TFormatSettings& Settings)
{
    std::string Result;
    size_t ArgIndex = 0;
    size_t I = 0;
    const size_t N = Fmt.size();

    auto NextArg = [&]() -> const TVarRec::Value& {
        if (ArgIndex >= Args.size()) FormatError(Fmt);
        return Args[ArgIndex++].Get();
    };
    // A number in the specifier, or "*" taken from the arguments; -1 when absent.
    auto ReadNumber = [&]() -> int64_t {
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
        if (I < N && Fmt[I] == '%') {
            Result += '%';
            ++I;
            continue;
        }
        // %[index:][-][width][.prec]type
        const size_t SpecStart = I;
        size_t IndexEnd = I;
        while (IndexEnd < N && Fmt[IndexEnd] >= '0' && Fmt[IndexEnd] <= '9') ++IndexEnd;
        if (IndexEnd < N && Fmt[IndexEnd] == ':') {
            const int64_t Index = ReadNumber();
            ArgIndex = static_cast<size_t>(Index < 0 ? 0 : Index);
            I = IndexEnd + 1;
        } else {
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
            if (Prec < 0) Prec = 0;
        }
        if (I >= N) FormatError(Fmt);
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
                Magnitude = Negative ? 0 - static_cast<uint64_t>(*P) : static_cast<uint64_t>(*P);
                if (Type == 'u' && Negative) {
                    // Delphi shows the bit pattern of a 32-bit value as unsigned.
                    Negative = false;
                    Magnitude = *P >= INT32_MIN ? static_cast<uint32_t>(*P) : static_cast<uint64_t>(*P);
                }
            } else if (auto Q = std::get_if<uint64_t>(&Arg)) {
                Magnitude = *Q;
            } else {
                FormatError(Fmt);
            }
            Text = std::to_string(Magnitude);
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
            Text = IntToHex(Bits, static_cast<int>(Prec < 0 ? 0 : (Prec > 16 ? 16 : Prec)));
            break;
        }
        case 's': {
            auto P = std::get_if<std::string>(&Arg);
            if (!P) FormatError(Fmt);
            Text = *P;
            if (Prec >= 0) Text.resize(CodePointPrefix(Text, static_cast<size_t>(Prec)));
            break;
        }
        case 'g':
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
    const std::string T = Trim(S);
    // Only digits, one sign in front, the settings' decimal separator and an exponent.
    std::string Norm;
    size_t I = 0;
    if (I < T.size() && (T[I] == '+' || T[I] == '-')) Norm += T[I++];
    bool Digits = false, Separator = false;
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
    if (I != T.size()) return false;
    const char* First = Norm.data();
    if (*First == '+') ++First;
    double V;
    auto [Ptr, Ec] = std::from_chars(First, Norm.data() + Norm.size(), V);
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
        if (X != Y) return X < Y ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool SameText(std::string_view A, std::string_view B) { return A.size() == B.size() && CompareText(A, B) == 0; }

bool StartsText(std::string_view SubText, std::string_view Text)
{
    return Text.size() >= SubText.size() && SameText(Text.substr(0, SubText.size()), SubText);
}

bool StartsStr(std::string_view SubText, std::string_view Text) { return Text.substr(0, SubText.size()) == SubText; }

bool EndsStr(std::string_view SubText, std::string_view Text)
{
    return Text.size() >= SubText.size() && Text.substr(Text.size() - SubText.size()) == SubText;
}

std::string StringReplaceAll(std::string_view S, std::string_view From, std::string_view To)
{
    if (From.empty()) return std::string(S);
    std::string R;
    size_t I = 0;
    for (;;) {
        const size_t P = S.find(From, I);
        if (P == std::string_view::npos) break;
        R.append(S.substr(I, P - I));
        R.append(To);
        I = P + From.size();
    }
    R.append(S.substr(I));
    return R;
}

std::string StringOfChar(char C, int64_t Count) { return Count > 0 ? std::string(static_cast<size_t>(Count), C) : ""; }

std::string GetCommaText(const TStrings& Items)
{
    if (Items.size() == 1 && Items[0].empty()) return "\"\"";
    std::string Result;
    for (size_t I = 0; I < Items.size(); ++I) {
        if (I > 0) Result += ',';
        const std::string& S = Items[I];
        bool Quote = false;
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
        if (I < N && Text[I] == ',') {
            if (I + 1 == N) Items.emplace_back();
            do
                ++I;
            while (IsBlank(I));
        } else if (I < N && Text[I] == '\0') {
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
        Result += '\n';
    }
    return Result;
}

TStrings SetStringsText(std::string_view Text)
{
    TStrings Items;
    size_t I = 0;
    while (I < Text.size()) {
        const size_t Start = I;
        while (I < Text.size() && Text[I] != '\n' && Text[I] != '\r') ++I;
        Items.emplace_back(Text.substr(Start, I - Start));
        if (I < Text.size() && Text[I] == '\r') ++I;
        if (I < Text.size() && Text[I] == '\n') ++I;
    }
    return Items;
}

}  // namespace rtl
