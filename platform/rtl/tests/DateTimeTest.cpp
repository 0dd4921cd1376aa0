/*
 * Checks calendar arithmetic, encoding, formatting and parsing of date-times held as a double:
 * whole days from 30 December 1899, with the time of day as the fraction. Tables of literal cases
 * are run through the routines one way and, where possible, back again, so encoder and decoder or
 * formatter and parser confirm each other. The text tests hand a fixed settings record to each
 * call, except the last test, which works on the process-wide record and therefore needs it in its
 * initial state. Expectations that depend on the current year take it from the clock.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"

using namespace qd4;

namespace {

const TFormatSettings kRu = TFormatSettings::Russian();
const TFormatSettings kDot = TFormatSettings::Invariant();

int ThisYear() {
  uint16_t y, m, d;
  DecodeDate(Date(), y, m, d);
  return y;
}

}  // namespace

TEST(DateTime, EncodeDecodeTable) {
  struct {
    int y, m, d;
    // Exact comparison is fine here because whole day numbers are held exactly in a double. Day 0
    // is 1899-12-30, so 1900-01-01 is 2, and earlier dates are negative.
    double serial;
  } cases[] = {{1899, 12, 30, 0},  {1900, 1, 1, 2},         {2000, 1, 1, 36526}, {2024, 2, 29, 45351},
               {1, 1, 1, -693593}, {9999, 12, 31, 2958465}, {1899, 12, 29, -1},  {1600, 3, 1, -109511}};
  for (auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.y, c.m, c.d), c.serial) << c.y << "-" << c.m << "-" << c.d;
    uint16_t y, m, d;
    DecodeDate(c.serial, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

TEST(DateTime, InvalidEncodeRaises) {
  struct {
    int y, m, d;
  } dates[] = {{2023, 2, 29}, {0, 1, 1}, {2024, 13, 1}, {2024, 1, 0}, {10000, 1, 1}, {1900, 2, 29}};
  for (auto& c : dates) {
    // A marker value: a failed try must leave the output argument as it was.
    TDateTime out = 7;
    EXPECT_FALSE(TryEncodeDate(c.y, c.m, c.d, out));
    EXPECT_EQ(out, 7);
    try {
      EncodeDate(c.y, c.m, c.d);
      // Reached only when nothing was thrown. ADD_FAILURE lets the loop go on to the remaining
      // dates, whereas FAIL would leave the test.
      ADD_FAILURE() << c.y << "-" << c.m << "-" << c.d;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), u"Invalid argument to date encode");
    }
  }
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);
  EXPECT_THROW(EncodeDateTime(2023, 2, 29, 0, 0, 0, 0), EConvertError);
}

TEST(DateTime, TimeAndNegativeValues) {
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  // Before 1899-12-30 the fraction is still the time of day.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // Day 0 has two spellings for one time, as -0.5 and 0.5 both mean noon. The value 1.99999999999
  // lies under a microsecond before midnight, so rounding to milliseconds must carry into the date
  // and give day 2. A value outside the calendar decodes to zeros in all seven fields.
  struct {
    double v;
    int y, mo, d, h, mi, s, ms;
  } cases[] = {
      {-1.25, 1899, 12, 29, 6, 0, 0, 0},
      {-0.5, 1899, 12, 30, 12, 0, 0, 0},
      {45351.75, 2024, 2, 29, 18, 0, 0, 0},
      {EncodeDateTime(2024, 3, 5, 14, 7, 9, 45), 2024, 3, 5, 14, 7, 9, 45},
      {1.99999999999, 1900, 1, 1, 0, 0, 0, 0},  // rounds up to the next midnight
      {1e20, 0, 0, 0, 0, 0, 0, 0},              // outside the calendar
  };
  for (auto& c : cases) {
    uint16_t y, mo, d, h, mi, s, ms;
    DecodeDateTime(c.v, y, mo, d, h, mi, s, ms);
    // The arrays compare all seven fields at once. The extra parentheses keep the preprocessor
    // from splitting the macro arguments at the commas inside the braces.
    EXPECT_EQ((std::array<int, 7>{y, mo, d, h, mi, s, ms}), (std::array<int, 7>{c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms}))
        << c.v;
  }
}

TEST(DateTime, CalendarHelpers) {
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  EXPECT_EQ(DaysInMonth(2023, 12), 31);
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
  // Days are numbered from Sunday = 1 to Saturday = 7, and a time of day must not shift the
  // result, as the 0.9 below shows.
  EXPECT_EQ(DayOfWeek(0), 7);  // 1899-12-30 was a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 15)), 3);
  EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3) + 0.9), 1);
}

TEST(DateTime, IncMonthTable) {
  // The day is cut to the length of the target month, so 31 January plus one month is 29 February
  // in 2024 but 28 in 2023. Negative counts cross year ends: 13 months back from January 2024 is
  // December 2022.
  struct {
    int y, m, d, n;
    int ey, em, ed;
  } cases[] = {{2024, 1, 31, 1, 2024, 2, 29},  {2023, 1, 31, 1, 2023, 2, 28},    {2024, 3, 31, -1, 2024, 2, 29},
               {2024, 5, 15, 12, 2025, 5, 15}, {2024, 1, 15, -13, 2022, 12, 15}, {2024, 12, 31, 0, 2024, 12, 31}};
  for (auto& c : cases) EXPECT_EQ(IncMonth(EncodeDate(c.y, c.m, c.d), c.n), EncodeDate(c.ey, c.em, c.ed));
  EXPECT_EQ(IncMonth(EncodeDate(2024, 1, 31) + 0.5), EncodeDate(2024, 2, 29) + 0.5) << "time kept";
  // The move crosses day 0, so the time has to be taken off and put back with the new sign. The
  // right answer is 30.25; simply adding 31 days to -1.25 gives 29.75, which is 28 January at
  // 18:00.
  EXPECT_EQ(IncMonth(-1.25, 1), EncodeDateTime(1900, 1, 29, 6, 0, 0, 0));
  EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
}

TEST(DateTime, Clock) {
  TDateTime now = Now(), today = Date(), t = Time();
  EXPECT_EQ(today, std::trunc(today));
  EXPECT_GE(now - today, 0);
  EXPECT_LT(now - today, 1.0001);
  EXPECT_GE(t, 0);
  EXPECT_LT(t, 1);
  EXPECT_GE(ThisYear(), 2024);
}

TEST(DateTime, FormatDateTimeTable) {
  const TDateTime v = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);  // a Tuesday
  // The meaning of mm depends on its place: minutes after an hour field, otherwise the month. A
  // month name following a day takes the genitive (5 марта), while alone it is nominative (Март).
  // The am/pm and a/p marks switch the hour to the 12-hour clock and keep the case of the pattern.
  // An empty format acts like "c", and quoted text is copied as it stands.
  struct {
    const char* fmt;
    const char* ru;
  } cases[] = {
      {"dd.mm.yyyy", "05.03.2024"},
      {"d/m/yy", "5.3.24"},
      {"ddd dddd", "Вт вторник"},
      {"mmm mmmm", "мар Март"},
      {"d mmmm", "5 марта"},
      {"MMMM yyyy", "Март 2024"},
      {"hh:nn:ss.zzz", "14:07:09.045"},
      {"z", "45"},
      {"h:mm", "14:07"},
      {"H:mm:ss", "14:07:09"},
      {"hh:mm am/pm", "02:07 pm"},
      {"h AM/PM", "2 PM"},
      {"h a/p", "2 p"},
      {"h ampm", "2 PM"},
      {"c", "05.03.2024 14:07:09"},
      {"ddddd", "05.03.2024"},
      {"dddddd", "5 марта 2024 г."},
      {"t", "14:07"},
      {"tt", "14:07:09"},
      {"'day' d", "day 5"},
      {"\"yy\"yy", "yy24"},
      {"yyyy-mm-dd", "2024-03-05"},
      {"dd.mm.yyyy hh:nn", "05.03.2024 14:07"},
      {"", "05.03.2024 14:07:09"},
      {"x#", "x#"},
  };
  for (auto& c : cases) EXPECT_EQ(FormatDateTime(U8(c.fmt), v, kRu), U8(c.ru)) << c.fmt;
  // Hour 0 shows as 12 on the 12-hour clock.
  EXPECT_EQ(FormatDateTime(u"hh:nn am/pm", EncodeTime(0, 30, 0, 0), kRu), u"12:30 am");
  EXPECT_EQ(FormatDateTime(u"dd.mm.yyyy hh:nn", -1.25, kRu), u"29.12.1899 06:00");
  EXPECT_EQ(FormatDateTime(u"dddddd", v, kDot), u"Tuesday, 05 March 2024");
}

TEST(DateTime, DefaultTexts) {
  const TDateTime d = EncodeDate(2024, 3, 5);
  EXPECT_EQ(DateToStr(d, kRu), u"05.03.2024");
  EXPECT_EQ(DateTimeToStr(d, kRu), u"05.03.2024") << "midnight shows no time";
  // The Russian long time has no leading zero on the hour, while the invariant one below does.
  EXPECT_EQ(DateTimeToStr(d + EncodeTime(9, 5, 0, 0), kRu), u"05.03.2024 9:05:00");
  EXPECT_EQ(TimeToStr(EncodeTime(9, 5, 7, 0), kRu), u"9:05:07");
  EXPECT_EQ(DateToStr(d, kDot), u"03/05/2024");
  EXPECT_EQ(TimeToStr(EncodeTime(9, 5, 7, 0), kDot), u"09:05:07");
}

TEST(DateTime, StrToDateTable) {
  // Expected year for the input "5.3", which leaves the year out.
  const int year = ThisYear();
  // Blanks around the numbers are accepted, but the whole text must be used up: a trailing
  // separator, letter or time makes the parse fail, and v then keeps its marker.
  struct {
    const char16_t* in;
    bool ok;
    int y, m, d;
  } cases[] = {
      {u"05.03.2024", true, 2024, 3, 5},
      {u" 5.3.2024 ", true, 2024, 3, 5},
      {u"5 . 3 . 2024", true, 2024, 3, 5},
      {u"5.3.24", true, 2024, 3, 5},
      {u"29.02.2024", true, 2024, 2, 29},
      {u"5.3", true, year, 3, 5},
      {u"31.02.2024", false, 0, 0, 0},
      {u"2024-03-05", false, 0, 0, 0},
      {u"", false, 0, 0, 0},
      {u"5.3.2024x", false, 0, 0, 0},
      {u"aa", false, 0, 0, 0},
      {u"5.", false, 0, 0, 0},
      {u"5.3.", false, 0, 0, 0},
      {u"05.03.2024 10:00", false, 0, 0, 0},
  };
  for (auto& c : cases) {
    TDateTime v = -7;
    EXPECT_EQ(TryStrToDate(c.in, v, kRu), c.ok) << UnicodeToUtf8(c.in);
    if (c.ok) EXPECT_EQ(v, EncodeDate(c.y, c.m, c.d)) << UnicodeToUtf8(c.in);
    else EXPECT_EQ(v, -7);
  }
  try {
    StrToDate(u"31.02.2024", kRu);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'31.02.2024' is not a valid date");
  }
  // The settings decide the field order: here the month comes first, so this is 5 March and not 3
  // May.
  EXPECT_EQ(StrToDate(u"03/05/2024", kDot), EncodeDate(2024, 3, 5));
  TFormatSettings iso = kRu;
  // Field order and separator both have to change: the same text is rejected under kRu in the
  // table above.
  iso.ShortDateFormat = u"yyyy-MM-dd";
  iso.DateSeparator = u'-';
  EXPECT_EQ(StrToDate(u"2024-03-05", iso), EncodeDate(2024, 3, 5));
}

TEST(DateTime, TwoDigitYearWindow) {
  const int year = ThisYear();
  TDateTime v;
  // The window is 100 years long, from year - 50 up to but not including year + 50, so exactly one
  // year in it ends in the given digits. With 2024 as the current year, 80 means 1980 and 49 means
  // 2049.
  for (int yy : {0, 30, 49, 50, 51, 80, 99}) {
    // IntToStr gives no leading zero, so one is put before numbers under 10 to make the year two
    // digits long.
    ASSERT_TRUE(TryStrToDate(u"1.1." + UnicodeString(yy < 10 ? u"0" : u"") + IntToStr(yy), v, kRu));
    uint16_t y, m, d;
    DecodeDate(v, y, m, d);
    EXPECT_EQ(y % 100, yy);
    EXPECT_GE(y, year - 50) << yy;
    EXPECT_LT(y, year + 50) << yy;
  }
  EXPECT_EQ(StrToDate(u"1.1.0030", kRu), EncodeDate(30, 1, 1)) << "four digits are taken as written";
}

TEST(DateTime, StrToTimeTable) {
  // Digits after the comma are a decimal fraction of a second: ",5" is 500 ms and ",045" is 45 ms,
  // and a fourth digit is refused. A lone hour counts as a time only with an AM or PM mark, which
  // may stand on either side and limits the hour to the 12-hour clock.
  struct {
    const char16_t* in;
    bool ok;
    int h, n, s, z;
  } cases[] = {
      {u"14:07", true, 14, 7, 0, 0},         {u"14:07:09", true, 14, 7, 9, 0}, {u"14:07:09,045", true, 14, 7, 9, 45},
      {u"14:07:09,5", true, 14, 7, 9, 500},  {u"2:07 PM", true, 14, 7, 0, 0},  {u"12:00 am", true, 0, 0, 0, 0},
      {u"PM 2:07", true, 14, 7, 0, 0},       {u"3 PM", true, 15, 0, 0, 0},     {u" 9:05 ", true, 9, 5, 0, 0},
      {u"25:00", false, 0, 0, 0, 0},         {u"14", false, 0, 0, 0, 0},       {u"14:60", false, 0, 0, 0, 0},
      {u"13:00 PM", false, 0, 0, 0, 0},      {u"x", false, 0, 0, 0, 0},        {u"14:07:", false, 0, 0, 0, 0},
      {u"14:07:09,1234", false, 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    TDateTime v = -7;
    EXPECT_EQ(TryStrToTime(c.in, v, kRu), c.ok) << UnicodeToUtf8(c.in);
    if (c.ok) {
      EXPECT_EQ(v, EncodeTime(c.h, c.n, c.s, c.z)) << UnicodeToUtf8(c.in);
    }
  }
  EXPECT_THROW(StrToTime(u"25:00", kRu), EConvertError);
}

TEST(DateTime, StrToDateTimeAndRoundTrip) {
  EXPECT_EQ(StrToDateTime(u"05.03.2024 14:07:09", kRu), EncodeDateTime(2024, 3, 5, 14, 7, 9, 0));
  EXPECT_EQ(StrToDateTime(u"05.03.2024", kRu), EncodeDate(2024, 3, 5));
  EXPECT_EQ(StrToDateTime(u"14:07", kRu), EncodeTime(14, 7, 0, 0));
  // Date and time parts must be joined with the sign rule for negative days: -1 and 0.25 make
  // -1.25.
  EXPECT_EQ(StrToDateTime(u"29.12.1899 06:00", kRu), -1.25);
  try {
    StrToDateTime(u"05.03.2024 x", kRu);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'05.03.2024 x' is not a valid date and time");
  }
  // Whole seconds only, since the default text carries no milliseconds. The values cover a plain
  // moment, a midnight whose text has no time part, and a negative day at 18:00.
  const TDateTime values[] = {EncodeDateTime(2024, 3, 5, 14, 7, 9, 0), EncodeDate(1999, 12, 31), -700.75};
  for (TDateTime v : values) {
    EXPECT_EQ(StrToDateTime(DateTimeToStr(v, kRu), kRu), v);
    EXPECT_EQ(StrToDateTime(DateTimeToStr(v, kDot), kDot), v);
  }
}

TEST(DateTime, ProcessSettingsAndPin) {
  const TDateTime d = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);
  EXPECT_EQ(DateTimeToStr(d), u"05.03.2024 14:07:09") << "the process record starts Russian";
  {
    TFormatSettingsPin pin(TFormatSettings::Invariant());
    EXPECT_EQ(DateTimeToStr(d), u"03/05/2024 14:07:09");
    EXPECT_EQ(StrToDate(u"03/05/2024"), EncodeDate(2024, 3, 5));
    // What a script changing the short date format does.
    MutableFormatSettings().ShortDateFormat = u"yyyy/MM/dd";
    // The edit goes to the record the pin put in place, and formatting and parsing both follow it
    // at once.
    EXPECT_EQ(DateToStr(d), u"2024/03/05");
    EXPECT_EQ(StrToDate(u"2024/03/05"), EncodeDate(2024, 3, 5));
  }
  // Leaving the block destroyed the pin, which undoes the edit made inside it as well as the
  // switch to invariant settings.
  EXPECT_EQ(DateToStr(d), u"05.03.2024") << "the pin restores the record";
  EXPECT_EQ(StrToDate(u"05.03.2024"), EncodeDate(2024, 3, 5));
}
