// Dates and times: encoding, decoding, the clock, formatting and parsing.
//
// A TDateTime counts days since 1899-12-30 00:00; the time of day is the
// fraction.  Before that day the integer part is the (negative) day and the
// fraction, taken without its sign, is still the time: -1.25 is 1899-12-29
// 06:00.  Valid dates are years 1 to 9999.  Encoding an invalid date or time
// raises EConvertError ("Invalid argument to date encode" / "... time
// encode"); parsing raises EConvertError ("'%s' is not a valid date", "...
// time", "... date and time").  Decoding never raises: values outside the
// valid range decode to zeros.
#pragma once

#include <cstdint>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"

namespace qd4 {

inline constexpr int64_t MSecsPerDay = 86400000;
// Day number of 1899-12-30 counted from 0001-01-01 as day 1.
inline constexpr int64_t DateDelta = 693594;

bool IsLeapYear(int year);
// Days of the month in that year; 0 for a month outside 1..12.
int DaysInMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
// A date (integer) and a time of day (fraction 0..1) joined by the sign rule.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

void DecodeDate(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day);
// The time rounds to the nearest millisecond.
void DecodeTime(TDateTime dt, uint16_t& hour, uint16_t& min, uint16_t& sec, uint16_t& msec);
void DecodeDateTime(TDateTime dt, uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& hour, uint16_t& min,
                    uint16_t& sec, uint16_t& msec);

// Local clock.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// 1 = Sunday .. 7 = Saturday; 0 for a value outside the calendar.
int DayOfWeek(TDateTime dt);
// The same day `months` months later (earlier when negative), cut to the last
// day of a shorter month; the time of day is kept.
TDateTime IncMonth(TDateTime dt, int months = 1);

// Picture letters (case-insensitive): c; d dd ddd dddd ddddd dddddd; m mm mmm
// mmmm (minutes right after an h); yy yyyy; h hh; n nn; s ss; z zzz; t tt;
// am/pm a/p ampm (12-hour clock); "/" and ":" give the settings' separators;
// '...' and "..." are literal text; anything else stands as it is.  "mmmm"
// gives the genitive month name when the picture also writes a day number.
UnicodeString FormatDateTime(UnicodeStringView format, TDateTime dt, const TFormatSettings& fs = FormatSettings());
UnicodeString DateToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
UnicodeString TimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
// Date, and the long time when the value is not midnight.
UnicodeString DateTimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());

// Dates are read in the day/month/year order of ShortDateFormat, separated by
// DateSeparator; without a year the current year is taken; a year of one or
// two digits falls in the TwoDigitYearCenturyWindow.  Times are
// h:n[:s[<decimal separator>z]] with an optional AM/PM marker before or after.
// Blanks around numbers are allowed.
bool TryStrToDate(UnicodeStringView s, TDateTime& out, const TFormatSettings& fs = FormatSettings());
bool TryStrToTime(UnicodeStringView s, TDateTime& out, const TFormatSettings& fs = FormatSettings());
bool TryStrToDateTime(UnicodeStringView s, TDateTime& out, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDate(UnicodeStringView s, const TFormatSettings& fs = FormatSettings());
TDateTime StrToTime(UnicodeStringView s, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDateTime(UnicodeStringView s, const TFormatSettings& fs = FormatSettings());

}  // namespace qd4
