// The format settings of a locale, and what the conversions make of them.
#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumConvert.h"

using namespace qd4;

namespace {

// Checks a locale's record mostly by its effect: one fixed moment and one amount go through its
// formats, and the resulting text is compared, not the pattern. The first two rows spell the same
// locale in two ways and must agree. "C" is not American English: it pads the day and month, uses
// the 24-hour clock, and writes a negative amount in parentheses with the general currency sign.
TEST(FormatSettings, LocalesGiveTheirSeparatorsFormatsAndNames) {
  struct {
    const char* Locale;
    char16_t Decimal, Thousand, DateSep, List;
    const char* ShortDate;  // 2024-01-02 15:04:05 through each format
    const char* LongDate;
    const char* ShortTime;
    const char* LongTime;
    const char* January;  // long, genitive, short
    // Russian inflects a month inside a date, as in "2 января", so its rows differ from the name
    // above; the other rows repeat it.
    const char* JanuaryOf;
    const char* Jan;
    const char* Sunday;
    const char* Sun;
    const char* Currency;  // 1234.5 and -1234.5 as currency
    const char* NegCurrency;
  } cases[] = {
      {"ru-RU", u',', u'\u00A0', u'.', u';', "02.01.2024", "2 января 2024 г.", "15:04", "15:04:05", "Январь", "января",
       "янв", "воскресенье", "Вс", "1 234,50 ₽", "-1 234,50 ₽"},
      {"ru_RU.UTF-8", u',', u'\u00A0', u'.', u';', "02.01.2024", "2 января 2024 г.", "15:04", "15:04:05", "Январь",
       "января", "янв", "воскресенье", "Вс", "1 234,50 ₽", "-1 234,50 ₽"},
      {"C", u'.', u',', u'/', u',', "01/02/2024", "Tuesday, 02 January 2024", "15:04", "15:04:05", "January", "January",
       "Jan", "Sunday", "Sun", "\u00A41,234.50", "(\u00A41,234.50)"},
      {"en-US", u'.', u',', u'/', u',', "1/2/24", "January 2, 2024", "3:04 PM", "3:04:05 PM", "January", "January",
       "Jan", "Sunday", "Sun", "$1,234.50", "-$1,234.50"},
      {"de_DE", u',', u'.', u'.', u';', "02.01.24", "2. Januar 2024", "15:04", "15:04:05", "Januar", "Januar", "Jan.",
       "Sonntag", "So.", "1.234,50 €", "-1.234,50 €"},
  };
  // Day 2 and month 1 differ, so a swapped order shows; hour 15 tells the two clocks apart, and
  // the single digits show padding.
  const TDateTime dt = EncodeDateTime(2024, 1, 2, 15, 4, 5, 0);
  // ICU's data writes no-break spaces where a blank stands in the cases.
  auto text = [](const UnicodeString& s) {
    // Works on a copy, and the table's own text holds plain blanks, so just the formatted side
    // needs this.
    UnicodeString t = s;
    for (char16_t& c : t)
      if (c == u'\u00A0' || c == u'\u202F') c = u' ';
    return UnicodeToUtf8(t);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Locale);
    const TFormatSettings fs = TFormatSettings::FromLocale(c.Locale);
    EXPECT_EQ(fs.DecimalSeparator, c.Decimal);
    // Compared raw, so the Russian rows demand the no-break space itself, which text() would turn
    // into a blank.
    EXPECT_EQ(fs.ThousandSeparator, c.Thousand);
    EXPECT_EQ(fs.DateSeparator, c.DateSep);
    EXPECT_EQ(fs.ListSeparator, c.List);
    EXPECT_EQ(text(FormatDateTime(fs.ShortDateFormat, dt, fs)), c.ShortDate);
    EXPECT_EQ(text(FormatDateTime(fs.LongDateFormat, dt, fs)), c.LongDate);
    EXPECT_EQ(text(FormatDateTime(fs.ShortTimeFormat, dt, fs)), c.ShortTime);
    EXPECT_EQ(text(FormatDateTime(fs.LongTimeFormat, dt, fs)), c.LongTime);
    EXPECT_EQ(UnicodeToUtf8(fs.LongMonthNames[0]), c.January);
    EXPECT_EQ(UnicodeToUtf8(fs.GenitiveMonthNames[0]), c.JanuaryOf);
    EXPECT_EQ(UnicodeToUtf8(fs.ShortMonthNames[0]), c.Jan);
    // Index 0 is Sunday in all these locales, also in the German and Russian ones, where the week
    // starts on Monday.
    EXPECT_EQ(UnicodeToUtf8(fs.LongDayNames[0]), c.Sunday);
    EXPECT_EQ(UnicodeToUtf8(fs.ShortDayNames[0]), c.Sun);
    // FromScaled counts ten-thousandths, so 12345000 is 1234.5.
    EXPECT_EQ(text(CurrToStrF(Currency::FromScaled(12345000), ffCurrency, fs.CurrencyDecimals, fs)), c.Currency);
    EXPECT_EQ(text(CurrToStrF(Currency::FromScaled(-12345000), ffCurrency, fs.CurrencyDecimals, fs)), c.NegCurrency);
    // Dates read back in the locale's own order and numbers with its separator.
    TDateTime back;
    // An assertion, because back has no meaningful value to compare after a failed parse.
    // DateToStr drops the time of day, so the result is the bare date.
    ASSERT_TRUE(TryStrToDate(DateToStr(dt, fs), back, fs));
    EXPECT_EQ(back, EncodeDate(2024, 1, 2));
    // 2.5 is exact in binary, so plain equality holds without a tolerance.
    EXPECT_EQ(StrToFloat(FloatToStr(2.5, fs), fs), 2.5);
  }
}

TEST(FormatSettings, RussianLocalesGiveTheSystemsOwnRecord) {
  const TFormatSettings ru = TFormatSettings::Russian();
  // The language decides, not the region: "ru" alone and "ru_UA" must give the same record as
  // "ru-RU".
  for (const char* name : {"ru", "ru-RU", "ru_RU", "ru_UA"}) {
    const TFormatSettings fs = TFormatSettings::FromLocale(name);
    EXPECT_EQ(fs.ShortDateFormat, ru.ShortDateFormat) << name;
    EXPECT_EQ(fs.ShortTimeFormat, ru.ShortTimeFormat) << name;
    EXPECT_EQ(fs.LongMonthNames, ru.LongMonthNames) << name;
  }
}

// A locale ICU has no data for gives its default locale's, never empty names.
TEST(FormatSettings, UnknownLocalesFallBack) {
  for (const char* name : {"xx-YY", "", "not a locale"}) {
    const TFormatSettings fs = TFormatSettings::FromLocale(name);
    EXPECT_FALSE(fs.ShortDateFormat.empty()) << name;
    // Index 11 is December, so a name table filled in part would show here.
    EXPECT_FALSE(fs.LongMonthNames[11].empty()) << name;
    // "M01" is the placeholder ICU's root data has for January; finding it would mean the fallback
    // ended at the root and not at a language.
    EXPECT_NE(fs.LongMonthNames[0], u"M01") << name;
  }
}

// The tests run with QD4_LOCALE=ru-RU: the process record is the Russian one.
TEST(FormatSettings, TheProcessRecordFollowsTheSetting) {
  EXPECT_EQ(FormatLocaleName(), "ru-RU");
  EXPECT_EQ(FormatSettings().DecimalSeparator, u',');
  // Here the pattern itself is compared, not a date written through it.
  EXPECT_EQ(FormatSettings().ShortDateFormat, u"dd.MM.yyyy");
}

}  // namespace
