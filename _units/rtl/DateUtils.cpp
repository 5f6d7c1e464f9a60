// Platform layer: dates and times with the semantics of the Delphi run-time library.
#include "rtl/DateUtils.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>

namespace rtl {

namespace {

// Integer form of MSecsPerDay, so rounded milliseconds can be compared exactly against the end of
// the day.
constexpr int64_t MSecsPerDayInt = 86'400'000;
// Day numbers of 0001-01-01, of 9999-12-31 and of 1970-01-01, the epoch of std::chrono.
constexpr int64_t FirstDay = -693593;
constexpr int64_t LastDay = 2958465;
// 1899-12-30 lies 25569 days before 1970-01-01, so adding this turns a std::chrono day count into
// a day number here.
constexpr int64_t UnixEpochDay = 25569;
// With a current year of 2024, two-digit years land in 1974..2073 (see ScanDate).
constexpr int TwoDigitYearCenturyWindow = 50;

// A date-time split into the day it names and its time of day in milliseconds.
struct TTimeStamp {
    // Days since 1899-12-30, negative before it.
    int64_t Day;
    int64_t MSec;  // 0 .. MSecsPerDayInt - 1
};

// Rounds the time to the millisecond; a time that rounds up to 24:00 moves on to the next day, also
// for values before 1899-12-30 (where the fraction counts forward from the start of the day).
// NaN, infinities and values far beyond any calendar give nothing.
std::optional<TTimeStamp> ToTimeStamp(TDateTime Value)
{
    // The negated comparison also rejects NaN, since every comparison with NaN is false; the bound
    // keeps the truncated day within int64_t.
    if (!(std::fabs(Value) < 1e15)) return std::nullopt;
    const double Day = std::trunc(Value);
    // The absolute fraction follows the sign rule: -1.25 gives Day -1 and MSec 0.25 * 86400000 =
    // 21600000, which is 06:00.
    TTimeStamp TS{static_cast<int64_t>(Day), std::llround(std::fabs(Value - Day) * MSecsPerDay)};
    // For example, 0.99999999999 rounds to 86400000 and becomes Day 1 at 00:00.
    if (TS.MSec >= MSecsPerDayInt) {
        ++TS.Day;
        TS.MSec = 0;
    }
    return TS;
}

TDateTime FromTimeStamp(TTimeStamp TS)
{
    const double Time = static_cast<double>(TS.MSec) / MSecsPerDay;
    // Negative days subtract the time, so Day -1 with 21600000 goes back to -1.25; day 0 adds it.
    return TS.Day >= 0 ? static_cast<double>(TS.Day) + Time : static_cast<double>(TS.Day) - Time;
}

// Valid year, month and day only.
int64_t DayNumber(int Year, int Month, int Day)
{
    using namespace std::chrono;
    // Callers check IsValidDate first, since converting an invalid year_month_day to sys_days is
    // not specified.
    const sys_days Date = year{Year} / month{static_cast<unsigned>(Month)} / day{static_cast<unsigned>(Day)};
    // 1899-12-30 is -25569 days from 1970 and so becomes day 0.
    return Date.time_since_epoch().count() + UnixEpochDay;
}

// Milliseconds since midnight, 24:00:00.000 included.
std::optional<int64_t> TimeMSecs(int Hour, int Min, int Sec, int MSec)
{
    // Checked before the range test, which would reject hour 24; a full day becomes the next day
    // in TryEncodeDateTime and 1.0 in TryEncodeTime.
    if (Hour == 24 && Min == 0 && Sec == 0 && MSec == 0) return MSecsPerDayInt;
    if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
        return std::nullopt;
    // 60LL keeps the sum in 64 bits; 12:34:56.789 gives 45296789.
    return ((Hour * 60LL + Min) * 60 + Sec) * 1000 + MSec;
}

bool IsValidDate(int Year, int Month, int Day)
{
    // The year range matches FirstDay..LastDay; DaysInAMonth admits 2024-02-29 but rejects
    // 2023-02-29.
    return Year >= 1 && Year <= 9999 && Month >= 1 && Month <= 12 && Day >= 1 &&
           Day <= DaysInAMonth(Year, Month);
}

// Reads the clock on each call, so parsing a two-digit year or a date without a year depends on
// when it runs.
int CurrentYear()
{
    int Year, Month, Day;
    DecodeDate(Now(), Year, Month, Day);
    return Year;
}

}  // namespace

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInAMonth(int Year, int Month)
{
    static constexpr std::array<int, 12> Days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returning 0 makes IsValidDate reject every day of a bad month.
    if (Month < 1 || Month > 12) return 0;
    return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date)
{
    if (!IsValidDate(Year, Month, Day)) return false;
    Date = static_cast<double>(DayNumber(Year, Month, Day));
    return true;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time)
{
    const auto MSecs = TimeMSecs(Hour, Min, Sec, MSec);
    if (!MSecs) return false;
    // 24:00 encodes as 1.0 here, because there is no date to carry into.
    Time = static_cast<double>(*MSecs) / MSecsPerDay;
    return true;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec,
                       TDateTime& Value)
{
    const auto MSecs = TimeMSecs(Hour, Min, Sec, MSec);
    if (!MSecs || !IsValidDate(Year, Month, Day)) return false;
    TTimeStamp TS{DayNumber(Year, Month, Day), *MSecs};
    if (TS.MSec == MSecsPerDayInt) {  // 24:00 is the start of the next day
        ++TS.Day;
        TS.MSec = 0;
        // 9999-12-31 24:00 would need day LastDay + 1.
        if (TS.Day > LastDay) return false;
    }
    Value = FromTimeStamp(TS);
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day)
{
    TDateTime Result;
    if (!TryEncodeDate(Year, Month, Day, Result))
        throw EConvertError("Ungültiges Argument für Datumscodierung");
    return Result;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec)
{
    TDateTime Result;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, Result))
        throw EConvertError("Ungültiges Argument für Zeitcodierung");
    return Result;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec)
{
    TDateTime Result;
    if (!TryEncodeDateTime(Year, Month, Day, Hour, Min, Sec, MSec, Result)) {
        // A valid date and time fail together only at 9999-12-31 24:00, a date beyond the calendar.
        if (IsValidDate(Year, Month, Day) && !TimeMSecs(Hour, Min, Sec, MSec))
            throw EConvertError("Ungültiges Argument für Zeitcodierung");
        throw EConvertError("Ungültiges Argument für Datumscodierung");
    }
    return Result;
}

void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day)
{
    // Zeroed first, so every early return leaves all three at 0.
    Year = Month = Day = 0;
    const auto TS = ToTimeStamp(Date);
    // Uses the rounded day, so 1.9999999999 decodes as day 2, agreeing with the 00:00 DecodeTime
    // gives.
    if (!TS || TS->Day < FirstDay || TS->Day > LastDay) return;
    using namespace std::chrono;
    // std::chrono counts days from 1970-01-01, hence the shift by UnixEpochDay.
    const year_month_day YMD{sys_days{days{TS->Day - UnixEpochDay}}};
    Year = static_cast<int>(YMD.year());
    Month = static_cast<int>(static_cast<unsigned>(YMD.month()));
    Day = static_cast<int>(static_cast<unsigned>(YMD.day()));
}

void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec)
{
    Hour = Min = Sec = MSec = 0;
    const auto TS = ToTimeStamp(Time);
    // Only NaN, infinities and huge values give zeros; the time of an out-of-range date still
    // decodes.
    if (!TS) return;
    int64_t T = TS->MSec;
    // For example, 45296789 gives MSec 789, then Sec 56, Min 34 and Hour 12.
    MSec = static_cast<int>(T % 1000);
    T /= 1000;
    Sec = static_cast<int>(T % 60);
    T /= 60;
    Min = static_cast<int>(T % 60);
    Hour = static_cast<int>(T / 60);
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min,
                    int& Sec, int& MSec)
{
    // Both parts round through ToTimeStamp, so a time that rounds to 24:00 shows as 00:00 of the
    // next date.
    DecodeDate(Value, Year, Month, Day);
    DecodeTime(Value, Hour, Min, Sec, MSec);
}

int DayOfWeek(TDateTime Date)
{
    const auto TS = ToTimeStamp(Date);
    // The double modulo keeps negative days in range: day 0 gives 7 (Saturday), day -1 gives 6,
    // and day -7 gives ((-1) % 7 + 7) % 7 + 1 = 7.
    if (!TS) return 0;
    // Day 0, 1899-12-30, was a Saturday.
    return static_cast<int>(((TS->Day + 6) % 7 + 7) % 7) + 1;
}

// trunc goes toward zero, so -1.25 gives -1, the day under the sign rule.
TDateTime DateOf(TDateTime Value) { return std::trunc(Value); }

// The absolute value gives the time of a negative value: -1.25 gives 0.25. Unlike DecodeTime, it
// does not round.
TDateTime TimeOf(TDateTime Value) { return std::fabs(Value - std::trunc(Value)); }

int MilliSecondOf(TDateTime Value)
{
    int Hour, Min, Sec, MSec;
    DecodeTime(Value, Hour, Min, Sec, MSec);
    return MSec;
}

TDateTime Now()
{
    using namespace std::chrono;
    const auto Time = system_clock::now();
    // Flooring to whole seconds keeps the millisecond remainder at 0..999, even for times before
    // 1970.
    const auto Secs = floor<seconds>(Time);
    const std::time_t Unix = system_clock::to_time_t(Secs);
    tzset();  // localtime_r need not notice a changed TZ by itself
    std::tm Local{};
    localtime_r(&Unix, &Local);
    const auto MSec = static_cast<int>((floor<milliseconds>(Time) - Secs).count());
    // tm_sec may be 60 in a leap second.
    return EncodeDateTime(Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday, Local.tm_hour,
                          Local.tm_min, std::min(Local.tm_sec, 59), MSec);
}

// mktime reads the fields as local time and fills tm_gmtoff, in seconds east of UTC; milliseconds
// are dropped.
int LocalUTCOffsetMinutes(TDateTime LocalDateTime)
{
    int Year, Month, Day, Hour, Min, Sec, MSec;
    DecodeDateTime(LocalDateTime, Year, Month, Day, Hour, Min, Sec, MSec);
    std::tm Local{};
    Local.tm_year = Year - 1900;
    Local.tm_mon = Month - 1;
    Local.tm_mday = Day;
    Local.tm_hour = Hour;
    Local.tm_min = Min;
    Local.tm_sec = Sec;
    Local.tm_isdst = -1;  // let the zone rules decide whether daylight saving is in force
    std::mktime(&Local);
    // For example, 3600 seconds gives 60.
    return static_cast<int>(Local.tm_gmtoff / 60);
}

// ---------------------------------------------------------------------------------------------
// Formatting

namespace {

// The fields AppendFormat prints; WeekDay comes from DayOfWeek, 0 for NaN and infinities.
struct TDateParts {
    int Year, Month, Day, Hour, Min, Sec, MSec, WeekDay;
};

// Only ASCII letters change; other bytes, UTF-8 included, pass unchanged whatever the locale.
char UpperAscii(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }

template <size_t N>
const std::string& NameAt(const std::array<std::string, N>& Names, int OneBasedIndex)
{
    // A static empty string, so the returned reference stays valid; month 0 from an undecodable
    // date prints nothing.
    static const std::string None;
    return OneBasedIndex >= 1 && OneBasedIndex <= static_cast<int>(N) ? Names[OneBasedIndex - 1] : None;
}

void AppendNumber(std::string& Out, int Number, int Digits)
{
    const std::string Text = std::to_string(Number);
    // Pads to at least Digits but never cuts: 7 with 2 gives "07", and 2024 with 2 stays "2024".
    if (static_cast<int>(Text.size()) < Digits) Out.append(Digits - Text.size(), '0');
    Out += Text;
}

// Whether an "h" is shown on the 12-hour clock: the first "a" after it outside quotes starts an
// AM/PM marker, before the next "h".
bool HourUses12HourClock(std::string_view Rest)
{
    bool BetweenQuotes = false;
    for (size_t I = 0; I < Rest.size(); ++I) {
        switch (Rest[I]) {
        case 'A':
        case 'a':
            if (BetweenQuotes) break;
            // The first unquoted 'a' decides even when it is no marker: "hh aaa am/pm" gives
            // false.
            return StartsText("AM/PM", Rest.substr(I)) || StartsText("A/P", Rest.substr(I)) ||
                   StartsText("AMPM", Rest.substr(I));
        case 'H':
        case 'h':
            // A later hour field does its own lookahead.
            return false;
        case '\'':
        case '"':
            BetweenQuotes = !BetweenQuotes;
            break;
        default:
            break;
        }
    }
    return false;
}

void AppendFormat(std::string& Out, std::string_view Format, const TDateParts& P,
                  const TFormatSettings& Settings, int Level)
{
    // A settings format that names itself through c, t or ddddd would recurse forever.
    if (Level >= 2) return;
    // The last letter run seen; an m run after an h run means minutes even across separators:
    // "hh:mm" becomes N, but in "hh dd mm" the d run resets it.
    char LastToken = ' ';
    // Once set, it stays on for the rest of this level; a nested format starts with its own false.
    bool Use12HourClock = false;
    size_t I = 0;
    while (I < Format.size()) {
        const char Starter = Format[I++];
        char Token = UpperAscii(Starter);
        if (Token >= 'A' && Token <= 'Z') {
            if (Token == 'M' && LastToken == 'H') Token = 'N';
            LastToken = Token;
        }
        // Consumes the rest of the run in either case, so "yYyy" counts 4; tokens that never call
        // it handle one character.
        const auto GetCount = [&] {
            int Count = 1;
            while (I < Format.size() && UpperAscii(Format[I]) == UpperAscii(Starter)) {
                ++I;
                ++Count;
            }
            return Count;
        };
        switch (Token) {
        case 'Y':
            // Three or more y give four digits: 2024 prints "24" with yy and "2024" with yyy; year
            // 5 prints "0005" with yyyy.
            if (GetCount() <= 2)
                AppendNumber(Out, P.Year % 100, 2);
            else
                AppendNumber(Out, P.Year, 4);
            break;
        case 'M':
            switch (const int Count = GetCount()) {
            case 1:
            case 2: AppendNumber(Out, P.Month, Count); break;
            case 3: Out += NameAt(Settings.ShortMonthNames, P.Month); break;
            default: Out += NameAt(Settings.LongMonthNames, P.Month); break;
            }
            break;
        case 'D':
            switch (const int Count = GetCount()) {
            case 1:
            case 2: AppendNumber(Out, P.Day, Count); break;
            case 3: Out += NameAt(Settings.ShortDayNames, P.WeekDay); break;
            case 4: Out += NameAt(Settings.LongDayNames, P.WeekDay); break;
            case 5: AppendFormat(Out, Settings.ShortDateFormat, P, Settings, Level + 1); break;
            default: AppendFormat(Out, Settings.LongDateFormat, P, Settings, Level + 1); break;
            }
            break;
        case 'H': {
            // Capped at 2, so "hhh" prints like "hh".
            const int Count = std::min(GetCount(), 2);
            // The lookahead is needed because the marker comes after the hour in "h:nn am/pm". On
            // the 12-hour clock 0 becomes 12, 13 becomes 1 and 12 stays 12.
            if (HourUses12HourClock(Format.substr(I))) Use12HourClock = true;
            int Hour = P.Hour;
            if (Use12HourClock) {
                if (Hour == 0)
                    Hour = 12;
                else if (Hour > 12)
                    Hour -= 12;
            }
            AppendNumber(Out, Hour, Count);
            break;
        }
        case 'N': AppendNumber(Out, P.Min, std::min(GetCount(), 2)); break;
        case 'S': AppendNumber(Out, P.Sec, std::min(GetCount(), 2)); break;
        // "z" prints 5 ms as "5", "zzz" as "005".
        case 'Z': AppendNumber(Out, P.MSec, std::min(GetCount(), 3)); break;
        case 'T':
            AppendFormat(Out, GetCount() == 1 ? Settings.ShortTimeFormat : Settings.LongTimeFormat, P,
                         Settings, Level + 1);
            break;
        case 'A': {
            // Rest begins at the 'a' already consumed, so each skip below is the marker length
            // minus one.
            const std::string_view Rest = Format.substr(I - 1);
            const bool PM = P.Hour >= 12;
            if (StartsText("AM/PM", Rest)) {
                // At 15:00, "am/pm" prints "pm".
                Out += Rest.substr(PM ? 3 : 0, 2);  // keeps the letter case of the format
                I += 4;
                Use12HourClock = true;
            } else if (StartsText("A/P", Rest)) {
                Out += Rest[PM ? 2 : 0];
                I += 2;
                Use12HourClock = true;
            } else if (StartsText("AMPM", Rest)) {
                Out += PM ? Settings.TimePMString : Settings.TimeAMString;
                I += 3;
                Use12HourClock = true;
            } else if (StartsText("AAAA", Rest)) {
                Out += NameAt(Settings.LongDayNames, P.WeekDay);
                I += 3;
            } else if (StartsText("AAA", Rest)) {
                Out += NameAt(Settings.ShortDayNames, P.WeekDay);
                I += 2;
            } else {
                // An 'a' that starts nothing is copied, and any following 'a' is handled
                // separately.
                Out += Starter;
            }
            break;
        }
        case 'C':
            // Consumes the whole run, so "cc" prints once.
            GetCount();
            AppendFormat(Out, Settings.ShortDateFormat, P, Settings, Level + 1);
            // Exact midnight leaves the time out: 45000.0 prints only the date.
            if (P.Hour != 0 || P.Min != 0 || P.Sec != 0 || P.MSec != 0) {
                Out += ' ';
                AppendFormat(Out, Settings.LongTimeFormat, P, Settings, Level + 1);
            }
            break;
        case '/':
            // A '\0' separator prints nothing.
            if (Settings.DateSeparator != '\0') Out += Settings.DateSeparator;
            break;
        case ':':
            if (Settings.TimeSeparator != '\0') Out += Settings.TimeSeparator;
            break;
        case '"':
        case '\'': {
            // An unclosed quote runs to the end of the format.
            const size_t End = std::min(Format.find(Starter, I), Format.size());
            Out += Format.substr(I, End - I);
            // Steps past the closing quote, clamped when there is none.
            I = std::min(End + 1, Format.size());
            break;
        }
        // Other characters, letters with no pattern included, are copied in their own case.
        default: Out += Starter; break;
        }
    }
}

}  // namespace

std::string FormatDateTime(std::string_view Format, TDateTime Value)
{
    return FormatDateTime(Format, Value, FormatSettings());
}

std::string FormatDateTime(std::string_view Format, TDateTime Value, const TFormatSettings& Settings)
{
    // Zeroed, so an undecodable value prints zeros and empty names.
    TDateParts P{};
    DecodeDateTime(Value, P.Year, P.Month, P.Day, P.Hour, P.Min, P.Sec, P.MSec);
    P.WeekDay = DayOfWeek(Value);
    std::string Out;
    AppendFormat(Out, Format.empty() ? std::string_view("c") : Format, P, Settings, 0);
    return Out;
}

std::string DateToStr(TDateTime Value) { return DateToStr(Value, FormatSettings()); }
std::string TimeToStr(TDateTime Value) { return TimeToStr(Value, FormatSettings()); }
std::string DateTimeToStr(TDateTime Value) { return DateTimeToStr(Value, FormatSettings()); }

std::string DateToStr(TDateTime Value, const TFormatSettings& Settings)
{
    return FormatDateTime("ddddd", Value, Settings);
}

std::string TimeToStr(TDateTime Value, const TFormatSettings& Settings)
{
    return FormatDateTime("tt", Value, Settings);
}

std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings)
{
    return FormatDateTime("c", Value, Settings);
}

// ---------------------------------------------------------------------------------------------
// Parsing

namespace {

struct TDateFields {
    int Year, Month, Day;
};

struct TTimeFields {
    int Hour, Min, Sec, MSec;
};

// Only spaces count as blanks, not tabs.
void ScanBlanks(std::string_view S, size_t& Pos)
{
    while (Pos < S.size() && S[Pos] == ' ') ++Pos;
}

// Up to four significant digits, any number of leading zeros; Digits counts all of them.
bool ScanNumber(std::string_view S, size_t& Pos, int& Number, int& Digits)
{
    ScanBlanks(S, Pos);
    size_t I = Pos;
    int N = 0;
    while (I < S.size() && S[I] >= '0' && S[I] <= '9' && N < 1000) N = N * 10 + (S[I++] - '0');
    if (I == Pos) return false;
    // Counts the zeros too: "0005" is four digits, a full year 5, while "05" is two and gets
    // windowed.
    Digits = static_cast<int>(I - Pos);
    Number = N;
    Pos = I;
    return true;
}

bool ScanChar(std::string_view S, size_t& Pos, char Ch)
{
    ScanBlanks(S, Pos);
    // Skips blanks first, so "6 . 3 . 2019" is accepted.
    if (Pos >= S.size() || S[Pos] != Ch) return false;
    ++Pos;
    return true;
}

bool ScanString(std::string_view S, size_t& Pos, std::string_view Symbol)
{
    // An empty symbol would match anywhere; with an empty TimeAMString the literal "AM" is tried
    // instead.
    if (Symbol.empty()) return false;
    ScanBlanks(S, Pos);
    if (!StartsText(Symbol, S.substr(Pos))) return false;
    Pos += Symbol.size();
    return true;
}

enum class TDateOrder { doMDY, doDMY, doYMD };

// The first of the letters d, m and y in the short date format decides.
TDateOrder GetDateOrder(std::string_view ShortDateFormat)
{
    // "dd.mm.yyyy" gives doDMY and "yyyy-mm-dd" gives doYMD; a format with none of the letters
    // gives doMDY.
    for (const char C : ShortDateFormat) {
        switch (UpperAscii(C)) {
        case 'Y': return TDateOrder::doYMD;
        case 'M': return TDateOrder::doMDY;
        case 'D': return TDateOrder::doDMY;
        default: break;
        }
    }
    return TDateOrder::doMDY;
}

// Two or three numbers in the short date order; without a year the current one is meant.
std::optional<TDateFields> ScanDate(std::string_view S, size_t& Pos, const TFormatSettings& Settings)
{
    int N1, N2, N3, L1, L2, L3;
    if (!(ScanNumber(S, Pos, N1, L1) && ScanChar(S, Pos, Settings.DateSeparator) &&
          ScanNumber(S, Pos, N2, L2)))
        return std::nullopt;
    const TDateOrder Order = GetDateOrder(Settings.ShortDateFormat);
    TDateFields F{};
    // German writes a day without a year as "6.3.", so a separator need not be followed by a year.
    if (ScanChar(S, Pos, Settings.DateSeparator) && ScanNumber(S, Pos, N3, L3)) {
        // In doYMD the year comes first, so its own digit count decides the window.
        int YearLen = L3;
        switch (Order) {
        case TDateOrder::doMDY: F = {N3, N1, N2}; break;
        case TDateOrder::doDMY: F = {N3, N2, N1}; break;
        case TDateOrder::doYMD:
            F = {N1, N2, N3};
            YearLen = L1;
            break;
        }
        if (YearLen <= 2) {
            // In 2024 the base is 1974: 19 becomes 1919 and is then moved to 2019, while 80 stays
            // 1980.
            const int CenturyBase = CurrentYear() - TwoDigitYearCenturyWindow;
            F.Year += CenturyBase / 100 * 100;
            if (F.Year < CenturyBase) F.Year += 100;
        }
        ScanChar(S, Pos, Settings.DateSeparator);  // a closing separator as in "6.3.2019."
    } else {
        F.Year = CurrentYear();
        // doYMD with two numbers reads month then day, like doMDY.
        const bool DayFirst = Order == TDateOrder::doDMY;
        F.Day = DayFirst ? N1 : N2;
        F.Month = DayFirst ? N2 : N1;
    }
    ScanBlanks(S, Pos);
    // Rejects, for example, "31.2.".
    if (!IsValidDate(F.Year, F.Month, F.Day)) return std::nullopt;
    return F;
}

// Returns 0 for an AM marker, 12 for a PM marker, -1 when there is none.
int ScanAmPm(std::string_view S, size_t& Pos, const TFormatSettings& Settings)
{
    // The settings' strings are tried first, then the literal markers, AM before PM.
    if (ScanString(S, Pos, Settings.TimeAMString) || ScanString(S, Pos, "AM")) return 0;
    if (ScanString(S, Pos, Settings.TimePMString) || ScanString(S, Pos, "PM")) return 12;
    return -1;
}

// h[:n[:s[<decimal separator>z]]] with an AM/PM marker before or after it.
std::optional<TTimeFields> ScanTime(std::string_view S, size_t& Pos, const TFormatSettings& Settings)
{
    // A marker may come first, as in "PM 3:00".
    int BaseHour = ScanAmPm(S, Pos, Settings);
    if (BaseHour >= 0) ScanBlanks(S, Pos);
    TTimeFields T{};
    int Digits;
    if (!ScanNumber(S, Pos, T.Hour, Digits)) return std::nullopt;
    if (ScanChar(S, Pos, Settings.TimeSeparator)) {
        if (!ScanNumber(S, Pos, T.Min, Digits)) return std::nullopt;
        if (ScanChar(S, Pos, Settings.TimeSeparator)) {
            if (!ScanNumber(S, Pos, T.Sec, Digits)) return std::nullopt;
            // Milliseconds are optional, but a decimal separator with no number after it fails.
            if (ScanChar(S, Pos, Settings.DecimalSeparator) && !ScanNumber(S, Pos, T.MSec, Digits))
                return std::nullopt;
        }
    }
    // A trailing marker is looked for only when there was none before.
    if (BaseHour < 0) BaseHour = ScanAmPm(S, Pos, Settings);
    if (BaseHour >= 0) {
        if (T.Hour == 0 || T.Hour > 12) return std::nullopt;
        // 12 AM gives 0, 12 PM gives 12, 3 PM gives 15.
        T.Hour = T.Hour % 12 + BaseHour;
    }
    ScanBlanks(S, Pos);
    // 24:00 passes as the end of the day; other out-of-range fields fail.
    if (!TimeMSecs(T.Hour, T.Min, T.Sec, T.MSec)) return std::nullopt;
    return T;
}

}  // namespace

bool TryStrToDate(std::string_view S, TDateTime& Value) { return TryStrToDate(S, Value, FormatSettings()); }
bool TryStrToTime(std::string_view S, TDateTime& Value) { return TryStrToTime(S, Value, FormatSettings()); }
bool TryStrToDateTime(std::string_view S, TDateTime& Value)
{
    return TryStrToDateTime(S, Value, FormatSettings());
}

bool TryStrToDate(std::string_view S, TDateTime& Value, const TFormatSettings& Settings)
{
    size_t Pos = 0;
    const auto D = ScanDate(S, Pos, Settings);
    // Trailing blanks were already consumed by ScanDate, so only other leftover text fails.
    return D && Pos == S.size() && TryEncodeDate(D->Year, D->Month, D->Day, Value);
}

bool TryStrToTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings)
{
    size_t Pos = 0;
    const auto T = ScanTime(S, Pos, Settings);
    return T && Pos == S.size() && TryEncodeTime(T->Hour, T->Min, T->Sec, T->MSec, Value);
}

bool TryStrToDateTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings)
{
    size_t Pos = 0;
    if (const auto D = ScanDate(S, Pos, Settings)) {
        // A date alone means midnight.
        std::optional<TTimeFields> T = TTimeFields{};
        if (Pos < S.size()) T = ScanTime(S, Pos, Settings);
        if (T && Pos == S.size())
            return TryEncodeDateTime(D->Year, D->Month, D->Day, T->Hour, T->Min, T->Sec, T->MSec, Value);
    }
    // Reached when there is no date, or when text after the date is not a complete time. "14:30"
    // with '.' as date separator fails in ScanDate and is read as a time only.
    return TryStrToTime(S, Value, Settings);
}

TDateTime StrToDateTime(std::string_view S)
{
    TDateTime Result;
    // Uses the default FormatSettings.
    if (!TryStrToDateTime(S, Result))
        throw EConvertError("'" + std::string(S) + "' ist kein gültiges Datum und Uhrzeit");
    return Result;
}

}  // namespace rtl
