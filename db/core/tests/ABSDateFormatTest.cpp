/*
 * Exercises a formatter that splits an Oracle-like date pattern into tokens once, then uses them
 * both to write a date as text and to read a text back. The first cases look at the tokens
 * themselves, the next ones at output, parsing and parse errors. The last group checks what can be
 * told from the tokens alone: the longest possible text and whether the pattern means a date, a
 * time or both. A fixture pins Russian settings, since month and day names come from them.
 */
#include <gtest/gtest.h>

#include "db/core/ABSDateFormat.h"
#include "db/core/ABSException.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"

namespace qd4 {
namespace {

class ABSDateFormat : public ::testing::Test {
  TFormatSettingsPin FPin{TFormatSettings::Russian()};
};

// Reduces the tokens to their types, so that a case can list the expected split without the texts.
std::vector<TDateFormatType> Kinds(const TDateFormater& f) {
  std::vector<TDateFormatType> r;
  for (const TDateFormatToken& t : f.Tokens()) r.push_back(t.TokenType);
  return r;
}

TEST_F(ABSDateFormat, Tokens) {
  // Longer keywords win, so "DDD" is one token and not "DD" followed by "D". Words match in any
  // letter case, and unknown ones become literal text. Either quote character starts a literal
  // that runs to the same character or to the end of the pattern, and an empty pair still gives a
  // token.
  struct Case {
    const char16_t* format;
    std::vector<TDateFormatType> kinds;
  } cases[] = {
      {u"DD.MM.YYYY", {dfDD, dfText, dfMM, dfText, dfYYYY}},
      {u"MONTH", {dfMONTH}},
      {u"month", {dfMONTH}},
      {u"'MONTH'", {dfText}},
      {u"DDD DY D", {dfDDD, dfText, dfDY, dfText, dfD}},
      {u"HH24:NN AMPM", {dfHH24, dfText, dfNN, dfText, dfAMPM}},
      {u"''", {dfText}},
      {u"'a\"b'YY", {dfText, dfYY}},
      {u"\"open", {dfText}},
      {u"xyz", {dfText}},
  };
  for (const Case& c : cases) EXPECT_EQ(Kinds(TDateFormater(c.format)), c.kinds) << UnicodeToUtf8(c.format);
  TDateFormater q(u"'a\"b'YY");
  EXPECT_EQ(q.Tokens()[0].Text, u"a\"b");
  // The token keeps the spelling from the pattern, even though its type is found without regard to
  // case.
  EXPECT_EQ(TDateFormater(u"month").Tokens()[0].Text, u"month");
  EXPECT_EQ(TDateFormater(u"\"open").Tokens()[0].Text, u"open");
  EXPECT_EQ(TDateFormater(u"DD.MM").DebugGetTotenList(), u"1 <dfDD> = 'DD'\r\n2 <dfText> = '.'\r\n3 <dfMM> = 'MM'\r\n");
}

TEST_F(ABSDateFormat, FormatValues) {
  TDateTime dt = EncodeDateTime(2024, 3, 5, 13, 5, 9, 0);
  // Single-letter parts are written without a leading zero and doubled ones with it. In the
  // 12-hour form, 0:05 becomes 12:05 AM and 12:05 stays 12:05 PM. The day of the year is 31 + 29 +
  // 5 = 65.
  struct Case {
    const char16_t* format;
    TDateTime value;
    const char16_t* expected;
  } cases[] = {
      {u"DD.MM.YYYY", dt, u"05.03.2024"},
      {u"D/M/YY", dt, u"5/3/24"},
      {u"Q RM DY DW", dt, u"1 III 65 2"},  // Tuesday, the 65th day of a leap year
      {u"HH12:NN AMPM", dt, u"01:05 PM"},
      {u"HH12:NN AMPM", EncodeDateTime(2024, 3, 5, 12, 5, 0, 0), u"12:05 PM"},
      {u"HH12:NN AMPM", EncodeDateTime(2024, 3, 5, 0, 5, 0, 0), u"12:05 AM"},
      {u"H:N:S", EncodeDateTime(2024, 3, 5, 3, 4, 5, 0), u"3:4:5"},
      {u"HH24:NN:SS", dt, u"13:05:09"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TDateFormater(c.format).ToString(c.value), c.expected) << UnicodeToUtf8(c.format);
}

TEST_F(ABSDateFormat, NamesComeFromSettings) {
  const TFormatSettings& fs = FormatSettings();
  TDateTime dt = EncodeDate(2024, 3, 5);  // a Tuesday
  // The name arrays count from 0, so index 2 is March. Days start with Sunday, which puts Tuesday
  // at index 2 as well.
  EXPECT_EQ(TDateFormater(u"MONTH").ToString(dt), fs.LongMonthNames[2]);
  EXPECT_EQ(TDateFormater(u"MON").ToString(dt), fs.ShortMonthNames[2]);
  EXPECT_EQ(TDateFormater(u"DAY").ToString(dt), fs.LongDayNames[2]);
  EXPECT_EQ(TDateFormater(u"DDD").ToString(dt), fs.ShortDayNames[2]);
  // Parsing matches the names instead of skipping the word's length.
  TDateFormater f(u"DD MONTH YYYY");
  EXPECT_EQ(f.ToDate(u"05 " + fs.LongMonthNames[10] + u" 2024"), EncodeDate(2024, 11, 5));
  // Russian dates use the genitive of the month name, so parsing accepts that form besides the
  // plain one.
  EXPECT_EQ(f.ToDate(u"05 " + fs.GenitiveMonthNames[10] + u" 2024"), EncodeDate(2024, 11, 5));
  EXPECT_EQ(TDateFormater(u"DAY DD.MM.YYYY").ToDate(fs.LongDayNames[2] + u" 05.03.2024"), dt);
  EXPECT_THROW(f.ToDate(u"05 Xyz 2024"), EConvertError);
}

TEST_F(ABSDateFormat, ParseValues) {
  // Two-digit years up to 29 fall in the 2000s and those from 30 in the 1900s. A single "D" or "H"
  // still takes two digits when they are there. 12 PM stays 12 and 12 AM becomes 0. A quarter
  // stands for its first month: quarter 3 gives (3 - 1) * 3 + 1 = 7, July.
  struct Case {
    const char16_t *format, *text;
    TDateTime expected;
  } cases[] = {
      {u"DD.MM.YYYY", u"05.03.2024", EncodeDate(2024, 3, 5)},
      {u"D/M/YY", u"5/3/24", EncodeDate(2024, 3, 5)},
      {u"D/M/YY", u"15/11/95", EncodeDate(1995, 11, 15)},
      {u"YY-MM-DD", u"29-01-01", EncodeDate(2029, 1, 1)},
      {u"YY-MM-DD", u"30-01-01", EncodeDate(1930, 1, 1)},
      {u"HH12:NN AMPM", u"01:05 PM", EncodeTime(13, 5, 0, 0)},
      {u"HH12:NN AMPM", u"12:05 PM", EncodeTime(12, 5, 0, 0)},
      {u"HH12:NN AMPM", u"12:05 am", EncodeTime(0, 5, 0, 0)},
      {u"H12:NN", u"1:05", EncodeTime(1, 5, 0, 0)},
      {u"H:NN", u"11:05", EncodeTime(11, 5, 0, 0)},
      {u"HH24:NN", u"23:59", EncodeTime(23, 59, 0, 0)},
      {u"DD.MM.YYYY HH24:NN:SS", u"05.03.2024 13:05:09", EncodeDateTime(2024, 3, 5, 13, 5, 9, 0)},
      {u"Q.YYYY", u"2.2024", 0},  // a quarter without a day gives no date
      {u"DD.Q.YYYY", u"10.3.2024", EncodeDate(2024, 7, 10)},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(TDateFormater(c.format).ToDate(c.text), c.expected) << UnicodeToUtf8(c.format);
}

TEST_F(ABSDateFormat, ParseErrors) {
  try {
    TDateFormater(u"DD.MM.YYYY").ToDate(u"31.02.2024");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"Invalid argument to date encode");
  }
  try {
    TDateFormater(u"DD.MM.YYYY").ToDate(u"aa.02.2024");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'aa' is not a valid integer value");
  }
  EXPECT_THROW(TDateFormater(u"HH24:NN").ToDate(u"25:00"), EConvertError);
  try {
    // A wrong AM/PM mark raises the engine's own exception with a native code, while bad numbers
    // and impossible dates raise EConvertError. Callers that want to catch both need both types.
    TDateFormater(u"HH:NN AMPM").ToDate(u"01:05 XM");
    ADD_FAILURE();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30129);
    EXPECT_NE(e.Message().find(u"'XM'"), UnicodeString::npos);
  }
}

TEST_F(ABSDateFormat, SizesAndTypes) {
  // Names count at a fixed width: 2 + 1 + 9 + 1 + 4 = 17, with 9 for the month. A Roman month
  // counts 4, the length of "VIII".
  EXPECT_EQ(TDateFormater(u"DD MONTH YYYY").GetStringMaxSize(), 17);
  EXPECT_EQ(TDateFormater(u"DAY Q RM").GetStringMaxSize(), 12 + 1 + 1 + 1 + 4);
  EXPECT_EQ(TDateFormater(u"HH24:NN").GetDataType(), aftTime);
  EXPECT_EQ(TDateFormater(u"DD.MM.YYYY").GetDataType(), aftDate);
  // Date and time parts together give the combined type, and so does a pattern with neither.
  EXPECT_EQ(TDateFormater(u"DD HH24").GetDataType(), aftDateTime);
  EXPECT_EQ(TDateFormater(u"'text'").GetDataType(), aftDateTime);
  EXPECT_DOUBLE_EQ(TDateFormater(u"HH24:NN").ToDate(u"10:30"), EncodeTime(10, 30, 0, 0));
}

}  // namespace
}  // namespace qd4
