// Platform layer: exceptions, Delphi-style formatting, number conversions and format settings.
#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace rtl {

// ---------------------------------------------------------------------------------------------
// Exceptions. what() is the message the user sees.

class Exception : public std::exception {
public:
    explicit Exception(std::string Msg) : FMessage(std::move(Msg)) {}
    const char* what() const noexcept override { return FMessage.c_str(); }
    const std::string& Message() const noexcept { return FMessage; }

private:
    std::string FMessage;
};

#define RTL_DECLARE_EXCEPTION(Name, Base)                 \
    class Name : public Base {                            \
    public:                                               \
        using Base::Base;                                 \
    }

RTL_DECLARE_EXCEPTION(EStreamError, Exception);
RTL_DECLARE_EXCEPTION(EFilerError, EStreamError);
RTL_DECLARE_EXCEPTION(EInvalidOperation, Exception);
RTL_DECLARE_EXCEPTION(EConvertError, Exception);
RTL_DECLARE_EXCEPTION(EIntError, Exception);
RTL_DECLARE_EXCEPTION(EListError, Exception);
RTL_DECLARE_EXCEPTION(EAssertionFailed, Exception);
RTL_DECLARE_EXCEPTION(EArgumentException, Exception);
RTL_DECLARE_EXCEPTION(EOutOfMemory, Exception);

// "Stream-Lesefehler": fewer bytes arrived than ReadBuffer asked for. ErrorCode is the errno of
// the read that failed, 0 when the data simply ended.
class EReadError : public EFilerError {
public:
    EReadError();
    explicit EReadError(int ErrorCode);
    using EFilerError::EFilerError;
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode = 0;
};

// "Stream-Schreibfehler": fewer bytes were written than WriteBuffer asked for. ErrorCode is the
// errno of the write that failed (ENOSPC for a full disk), 0 when none is known.
class EWriteError : public EFilerError {
public:
    EWriteError();
    explicit EWriteError(int ErrorCode);
    using EFilerError::EFilerError;
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode = 0;
};

// A failed system call on a file; ErrorCode is the errno value.
class EOSError : public Exception {
public:
    EOSError(int ErrorCode, std::string Msg) : Exception(std::move(Msg)), FErrorCode(ErrorCode) {}
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};

class EFileStreamError : public EStreamError {
public:
    EFileStreamError(std::string Msg, int ErrorCode) : EStreamError(std::move(Msg)), FErrorCode(ErrorCode) {}
    int ErrorCode() const noexcept { return FErrorCode; }

private:
    int FErrorCode;
};
RTL_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
RTL_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);

// "Bereichsüberprüfungsfehler": a value does not fit the range of its target type.
class ERangeError : public EIntError {
public:
    ERangeError();
    using EIntError::EIntError;
};

// Raises EListError "Listenindex außerhalb des gültigen Bereichs (%d)".
[[noreturn]] void ListIndexError(int64_t Index);

// Consistency checks: a failed check marks a programming error, never bad input.
[[noreturn]] void AssertionFailed(std::string_view UnitName, int Line);
#define RTL_ASSERT(Cond, UnitName) \
    do { if (!(Cond)) ::rtl::AssertionFailed((UnitName), __LINE__); } while (0)

// The error text of the system for an errno value (German where the system speaks German).
std::string SysErrorMessage(int ErrorCode);

// ---------------------------------------------------------------------------------------------
// Format settings: taken from the user's locale by the programs, set explicitly by tests.

struct TFormatSettings {
    char DecimalSeparator = '.';
    char ThousandSeparator = ',';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "M/d/yyyy";
    std::string LongDateFormat = "dddd, MMMM d, yyyy";
    std::string ShortTimeFormat = "h:mm AMPM";
    std::string LongTimeFormat = "h:mm:ss AMPM";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::array<std::string, 12> ShortMonthNames;
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames;  // Sunday first, as in Delphi
    std::array<std::string, 7> LongDayNames;

    static TFormatSettings English();  // en-US
    static TFormatSettings German();   // de-DE
    // The settings of the locale the environment names for numbers and times (LC_ALL,
    // LC_NUMERIC, LC_TIME, LANG), read without changing the C library's own locale; those of the
    // C locale when the named one is not installed. The C library has no long date format: it
    // is the day's name followed by the short date's fields in their order, the month by name.
    static TFormatSettings FromUserLocale();
};

// A date or time pattern of the C library (the strftime conversions of a locale's date and time
// formats) in the pattern letters of FormatDateTime, other text quoted. Fields the C library pads
// with a blank are not padded, the hour is on the 12-hour clock only where AM/PM is shown, and
// conversions without a counterpart (time zone, week numbers, ...) are left out.
std::string DateTimeFormatFromStrftime(std::string_view Pattern);

// The process-wide settings every formatting function uses unless given others.
TFormatSettings& FormatSettings();

// ---------------------------------------------------------------------------------------------
// Format with Delphi semantics: %d %u %s %g %x %f %e %n %m %p %%, with optional index ("%1:s"),
// left alignment ("-"), width and precision ("%.4d", "%8.2f", "*" from the arguments).

class TVarRec {
public:
    using Value = std::variant<int64_t, uint64_t, double, std::string>;

    template <typename T>
        requires std::is_integral_v<T> && std::is_signed_v<T>
    TVarRec(T V) : FValue(static_cast<int64_t>(V)) {}
    template <typename T>
        requires std::is_integral_v<T> && std::is_unsigned_v<T> && (!std::is_same_v<T, bool>)
    TVarRec(T V) : FValue(static_cast<uint64_t>(V)) {}
    TVarRec(bool V) : FValue(static_cast<int64_t>(V)) {}
    TVarRec(float V) : FValue(static_cast<double>(V)) {}
    TVarRec(double V) : FValue(V) {}
    TVarRec(long double V) : FValue(static_cast<double>(V)) {}
    TVarRec(const char* V) : FValue(std::string(V)) {}
    TVarRec(std::string V) : FValue(std::move(V)) {}
    TVarRec(std::string_view V) : FValue(std::string(V)) {}

    const Value& Get() const { return FValue; }

private:
    Value FValue;
};

using TVarRecs = std::vector<TVarRec>;

// Raises EConvertError "Format '%s' ungültig oder nicht kompatibel mit Argument" on a mismatch.
std::string FormatV(std::string_view Fmt, const TVarRecs& Args, const TFormatSettings& Settings);

template <typename... Args>
std::string Format(std::string_view Fmt, Args&&... A)
{
    return FormatV(Fmt, TVarRecs{TVarRec(std::forward<Args>(A))...}, FormatSettings());
}

template <typename... Args>
std::string FormatFS(const TFormatSettings& Settings, std::string_view Fmt, Args&&... A)
{
    return FormatV(Fmt, TVarRecs{TVarRec(std::forward<Args>(A))...}, Settings);
}

// General number format: the shortest text with up to 15 significant digits (the %g form).
std::string FloatToStr(double Value);
std::string FloatToStr(double Value, const TFormatSettings& Settings);

std::string IntToStr(int64_t Value);
std::string UIntToStr(uint64_t Value);
// Upper-case hexadecimal, zero-padded to at least Digits digits.
std::string IntToHex(uint64_t Value, int Digits);

// Strict parsing: optional leading blanks, an optional sign, decimal digits, or "$"/"0x" hexadecimal;
// nothing else, trailing blanks included. Out-of-range values fail.
bool TryStrToInt(std::string_view S, int32_t& Value);
bool TryStrToInt64(std::string_view S, int64_t& Value);
bool TryStrToUInt64(std::string_view S, uint64_t& Value);
int32_t StrToInt(std::string_view S);    // EConvertError "'%s' ist kein gültiger Integerwert"
int64_t StrToInt64(std::string_view S);  // same message

// Decimal numbers with the given decimal separator and an optional exponent, blanks allowed around;
// no thousands separators, no "INF"/"NAN".
bool TryStrToFloat(std::string_view S, double& Value);
bool TryStrToFloat(std::string_view S, double& Value, const TFormatSettings& Settings);
double StrToFloat(std::string_view S);  // EConvertError "'%s' ist kein gültiger Gleitkommawert"
double StrToFloat(std::string_view S, const TFormatSettings& Settings);

// ---------------------------------------------------------------------------------------------
// Text helpers on UTF-8 strings. Case functions act on ASCII letters only, as Delphi's do.

std::string Trim(std::string_view S);       // drops characters <= ' ' at both ends
std::string TrimLeft(std::string_view S);
std::string TrimRight(std::string_view S);
std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);
int CompareText(std::string_view A, std::string_view B);  // ASCII case-insensitive, <0 / 0 / >0
bool SameText(std::string_view A, std::string_view B);
bool StartsText(std::string_view SubText, std::string_view Text);
bool StartsStr(std::string_view SubText, std::string_view Text);
bool EndsStr(std::string_view SubText, std::string_view Text);
std::string StringReplaceAll(std::string_view S, std::string_view From, std::string_view To);
std::string StringOfChar(char C, int64_t Count);

// The comma-text form of a string list: items are separated by ","; an item holding a blank,
// a comma, a double quote or a control character is double-quoted with inner quotes doubled.
using TStrings = std::vector<std::string>;
std::string GetCommaText(const TStrings& Items);
// Parsing splits on commas and on blanks outside quotes, as the string list does.
TStrings SetCommaText(std::string_view Text);
// Items joined by line breaks ("\n"), each followed by one, as the string list's Text.
std::string GetStringsText(const TStrings& Items);
TStrings SetStringsText(std::string_view Text);  // splits on LF, CR LF or CR

}  // namespace rtl
