// Platform layer: dates and times.
//
// TDateTime counts days since 1899-12-30; the fraction is the time of day. For values before that
// day the integral part still names the day and the absolute value of the fraction is the time:
// -1.25 is 1899-12-29 06:00.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/SysUtils.h"

namespace rtl {

using TDateTime = double;

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr double MSecsPerDay = 24.0 * 60 * 60 * 1000;

bool IsLeapYear(int Year);
int DaysInAMonth(int Year, int Month);  // 0 for a month outside 1..12

// Year 1..9999, month 1..12, day 1..days of the month; hour 0..23 (24:00:00.000 allowed as the
// end of the day), minute and second 0..59, millisecond 0..999.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time);
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec,
                       TDateTime& Value);
// The same, raising EConvertError "Ungültiges Argument für Datumscodierung" /
// "Ungültiges Argument für Zeitcodierung".
TDateTime EncodeDate(int Year, int Month, int Day);
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);

// Decoding rounds to the nearest millisecond; a time that rounds up to 24:00 belongs to the next day.
// Dates outside 0001-01-01 .. 9999-12-31 (such as the missing value -700000) decode to all zeros.
void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min,
                    int& Sec, int& MSec);
int DayOfWeek(TDateTime Date);  // 1 = Sunday .. 7 = Saturday; 0 for NaN and infinities

TDateTime DateOf(TDateTime Value);  // the day, time 00:00
TDateTime TimeOf(TDateTime Value);  // the time of day as a fraction 0 <= t < 1
int MilliSecondOf(TDateTime Value);

TDateTime Now();  // the local date and time
// The local time zone's offset from UTC in minutes (UTC+1 gives 60) in force at the given local
// date and time, daylight saving included.
int LocalUTCOffsetMinutes(TDateTime LocalDateTime);

// Pattern letters: yyyy yy, mmmm mmm mm m (month; minutes after h/hh), dddddd ddddd dddd ddd dd d,
// hh h, nn n, ss s, zzz z, ampm am/pm a/p, aaaa aaa (day names), c, t, tt, "/" and ":" as the
// settings' separators, "..." and '...' literal text; letters in either case. Everything else is
// copied. An empty format means "c".
std::string FormatDateTime(std::string_view Format, TDateTime Value);
std::string FormatDateTime(std::string_view Format, TDateTime Value, const TFormatSettings& Settings);

std::string DateToStr(TDateTime Value);  // ShortDateFormat
std::string TimeToStr(TDateTime Value);  // LongTimeFormat
std::string DateTimeToStr(TDateTime Value);
std::string DateToStr(TDateTime Value, const TFormatSettings& Settings);
std::string TimeToStr(TDateTime Value, const TFormatSettings& Settings);
std::string DateTimeToStr(TDateTime Value, const TFormatSettings& Settings);

// Dates are two or three numbers in the settings' short date order (the order of d, m and y in
// ShortDateFormat) with the date separator; a missing year is the current one, a two-digit year is
// placed in the century window around the current year (Delphi's rule). Times are h[:n[:s[.zzz]]]
// with the time separator, the decimal separator before the milliseconds, and optional AM/PM.
bool TryStrToDate(std::string_view S, TDateTime& Value);
bool TryStrToTime(std::string_view S, TDateTime& Value);
bool TryStrToDateTime(std::string_view S, TDateTime& Value);
bool TryStrToDate(std::string_view S, TDateTime& Value, const TFormatSettings& Settings);
bool TryStrToTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings);
bool TryStrToDateTime(std::string_view S, TDateTime& Value, const TFormatSettings& Settings);
TDateTime StrToDateTime(std::string_view S);  // EConvertError "'%s' ist kein gültiges Datum und Uhrzeit"

}  // namespace rtl
