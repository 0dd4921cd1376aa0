/*
 * Checks how numbers and sums of money are spelled in words from a table of lexemes. Load parses
 * ini-like text into a TLexemTables of its own for each test that needs one, while the last test
 * goes through the free functions, which use the tables filled by the latest ReadLexem.
 */
#include <gtest/gtest.h>

#include "host/LekUtil.h"
#include "platform/rtl/Exceptions.h"

using namespace qd4;

namespace {

// The three forms of a counted noun stand in the order one, many, few: рубль for 1, рублей for 5,
// рубля for 2. One and Two hold the feminine forms that thousands need, as in "одна тысяча".
const char16_t* const RussianLexemes =
    u"[Money]\n"
    u"Rub=рубль,рублей,рубля,\n"
    u"Cop=копейка,копеек,копейки,\n"
    u"[Nums]\n"
    u"Numbers=один,два,три,четыре,пять,шесть,семь,восемь,девять,\n"
    u"Tens=десять,двадцать,тридцать,сорок,пятьдесят,шестьдесят,семьдесят,восемьдесят,девяносто,\n"
    u"Hundreds=сто,двести,триста,четыреста,пятьсот,шестьсот,семьсот,восемьсот,девятьсот,\n"
    u"AfterTen=одиннадцать,двенадцать,тринадцать,четырнадцать,пятнадцать,шестнадцать,семнадцать,"
    u"восемнадцать,девятнадцать,\n"
    u"Thou=тысяча,тысяч,тысячи,\n"
    u"Mill=миллион,миллионов,миллиона,\n"
    u"Bill=миллиард,миллиардов,миллиарда,\n"
    u"Thrill=триллион,триллионов,триллиона,\n"
    u"Zero=ноль,\n"
    u"One=одна,\n"
    u"Two=две,\n";

// Currency counts ten-thousandths of a unit, so C(1, 500) holds 10500, which is 1.05.
Currency C(int64_t whole, int64_t tenThousandths = 0) { return Currency{whole * 10000 + tenThousandths}; }

TLexemTables Load(const char16_t* text) {
  TStringList l;
  l.SetText(text);
  TLexemTables t;
  t.Read(l);
  return t;
}

}  // namespace

TEST(LekUtil, NumbersInWords) {
  TLexemTables t = Load(RussianLexemes);
  struct {
    int64_t n;
    const char16_t* words;
  } cases[] = {
      {0, u"Ноль "},
      {7, u"Семь "},
      {10, u"Десять "},
      {13, u"Тринадцать "},
      {21000, u"Двадцать одна тысяча "},
      {22000, u"Двадцать две тысячи "},
      {11000, u"Одиннадцать тысяч "},
      {20000, u"Двадцать тысяч "},
      {1000000, u"Один миллион "},
      {2001, u"Две тысячи один "},
      {312415, u"Триста двенадцать тысяч четыреста пятнадцать "},
      {5000000000LL, u"Пять миллиардов "},
      {3004000000000LL, u"Три триллиона четыре миллиарда "},
  };
  // The added fraction of 0.9999 shows that the number is cut and not rounded: 7.9999 still reads
  // "Семь ".
  for (auto& c : cases) EXPECT_EQ(t.NumberToSampl(C(c.n, 9999)), c.words) << c.n;
  EXPECT_THROW(t.NumberToSampl(C(-1)), EConvertError);
}

TEST(LekUtil, MoneyInWords) {
  TLexemTables t = Load(RussianLexemes);
  // The fraction is rounded to hundredths and written with at least two digits: 500 gives 05,
  // while 9990 is 99.9 hundredths and gives 100. The noun agrees with that number, as in 21
  // копейка but 12 копеек.
  struct {
    Currency sum;
    const char16_t* words;
  } cases[] = {
      {C(1, 500), u"Один рубль 05 копеек "},
      {C(2, 9990), u"Два рубля 100 копеек "},  // the whole units are not carried
      {C(123, 4500), u"Сто двадцать три рубля 45 копеек "},
      {C(11, 2100), u"Одиннадцать рублей 21 копейка "},
      {C(5, 1200), u"Пять рублей 12 копеек "},
      {C(0, 300), u"Ноль рублей 03 копейки "},
      {C(1000, 0), u"Одна тысяча рублей 00 копеек "},
  };
  for (auto& c : cases) EXPECT_EQ(t.MoneyToSampl(c.sum), c.words) << c.sum.Value;
  // This is minus half a unit. Its whole part cuts to zero, so a sign check on the whole part
  // alone would miss it.
  EXPECT_THROW(t.MoneyToSampl(Currency{-5000}), EConvertError);
}

TEST(LekUtil, MissingWordsAndDefaults) {
  // Before any lexemes: digits and blanks only.
  TLexemTables empty;
  EXPECT_EQ(empty.MoneyToSampl(C(12, 500)), u"05 ");
  EXPECT_EQ(empty.NumberToSampl(C(12)), u"");
  // Missing keys: lists default to one blank item, Zero to "0", One to "1";
  // the last item of a list without a comma after it is not taken.
  TLexemTables t = Load(u"[Nums]\nNumbers=один,два\n");
  EXPECT_EQ(t.NumberToSampl(C(0)), u"0");
  EXPECT_EQ(t.NumberToSampl(C(1)), u"Один ");
  EXPECT_EQ(t.NumberToSampl(C(2)), u"");
  EXPECT_EQ(t.NumberToSampl(C(1000)), u"1 ");
}

TEST(LekUtil, ProcessTablesFollowReadLexem) {
  TStringList l;
  l.SetText(RussianLexemes);
  ReadLexem(l);
  EXPECT_EQ(NumberToSampl(C(3)), u"Три ");
  EXPECT_EQ(MoneyToSampl(C(3)), u"Три рубля 00 копеек ");
  // The second ReadLexem replaces the process-wide tables, so the same 3 changes from "Три " to
  // "Three ".
  l.SetText(u"[Nums]\nNumbers=one,two,three,\n");
  ReadLexem(l);
  EXPECT_EQ(NumberToSampl(C(3)), u"Three ");
}
