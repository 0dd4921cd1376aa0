/*
 * Turns amounts into Russian words by walking their decimal digits from the right and putting
 * table words in front of the text built so far. Read fills the tables from an ini text;
 * NumberToSampl and MoneyToSampl reduce a Currency to digit strings for Words, and FormOfNumber
 * picks the matching noun form. The free functions at the end share one static table object, so
 * ReadLexem has to run before they can give words.
 */
#include "host/LekUtil.h"

#include <vector>

#include "platform/classes/IniFiles.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/ConvertConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

enum TColumn { colUnits, colTens, colHundreds, colTeens };

// Items followed by a comma, each with a blank appended.
std::vector<UnicodeString> SplitList(const UnicodeString& s) {
  std::vector<UnicodeString> r;
  size_t start = 0;
  // Text after the last comma is dropped: "a,b" gives just "a ". The default "," of a missing key
  // gives one item, a single blank.
  for (size_t c; (c = s.find(u',', start)) != UnicodeString::npos; start = c + 1)
    r.push_back(s.substr(start, c - start) + u" ");
  return r;
}

// A single trailing comma becomes a blank.
UnicodeString SingleWord(UnicodeString s) {
  if (!s.empty() && s.back() == u',') s.back() = u' ';
  return s;
}

// Form index of the group or currency word after a digit in a column.
int FormOf(int digit, int column) {
  if (column == colUnits && digit == 1) return 0;
  if (column == colUnits && digit >= 2 && digit <= 4) return 2;
  return 1;
}

[[noreturn]] void NotADigit(WideChar c) { throw EConvertError(Format(SInvalidInteger, {UnicodeString(1, c)})); }

int Digit(WideChar c) {
  if (c < u'0' || c > u'9') NotADigit(c);
  return c - u'0';
}

TLexemTables& Tables() {
  static TLexemTables t;
  return t;
}

}  // namespace

void TLexemTables::Read(const TStrings& LexemList) {
  TMemIniFile ini(u"");
  ini.SetStrings(LexemList);
  *this = TLexemTables();
  auto list = [&](const char16_t* section, const char16_t* key) {
    return SplitList(ini.ReadString(section, key, u","));
  };
  auto fill = [](UnicodeString* out, size_t n, const std::vector<UnicodeString>& items) {
    for (size_t i = 0; i < n && i < items.size(); ++i) out[i] = items[i];
  };
  fill(FRub, 3, list(u"Money", u"Rub"));
  fill(FCop, 3, list(u"Money", u"Cop"));
  const char16_t* columns[4] = {u"Numbers", u"Tens", u"Hundreds", u"AfterTen"};
  for (int c = 0; c < 4; ++c) {
    auto items = list(u"Nums", columns[c]);
    // Item 0 belongs to digit 1. FWords[0] stays empty in all columns, which is what makes zeros
    // silent in Words.
    for (size_t d = 1; d <= 9 && d <= items.size(); ++d) FWords[d][c] = items[d - 1];
  }
  const char16_t* groups[4] = {u"Thou", u"Mill", u"Bill", u"Thrill"};
  for (int g = 0; g < 4; ++g) fill(FGroups[g + 1], 3, list(u"Nums", groups[g]));
  FZero = SingleWord(ini.ReadString(u"Nums", u"Zero", u"0"));
  FOne = SingleWord(ini.ReadString(u"Nums", u"One", u"1"));
  FTwo = SingleWord(ini.ReadString(u"Nums", u"Two", u"0"));
}

UnicodeString TLexemTables::Words(const UnicodeString& s) const {
  UnicodeString r;
  if (s == u"0") {
    r = FZero;
  } else {
    int pos = colUnits, group = 0;
    bool groupWord = false;
    for (size_t i = s.size(); i-- > 0;) {
      int d = Digit(s[i]), column = pos;
      UnicodeString word;
      // A teen takes two digits in one pass: --i skips the tens digit and pos moves on to colTens,
      // so the next digit read is the hundreds. 10 is left out because its units are silent and
      // the tens column supplies the word.
      if (pos == colUnits && i > 0 && s[i - 1] == u'1' && d != 0) {
        column = colTeens;
        word = FWords[d][colTeens];
        --i;
        pos = colTens;
      } else if (pos == colUnits && group == 1 && d == 1) {
        word = FOne;
      } else if (pos == colUnits && group == 1 && d == 2) {
        word = FTwo;
      } else {
        word = FWords[d][pos];
      }
      // The first non-empty word of a group, seen from the right, brings the group's name,
      // inserted before the word so that it ends up behind it. In 21000 the 1 gives FOne and
      // thousands form 0; a group of 000 gets no name.
      if (!word.empty() && !groupWord) {
        if (group <= 4) r.insert(0, FGroups[group][FormOf(d, column)]);
        groupWord = true;
      }
      r.insert(0, word);
      if (++pos > colHundreds) {
        pos = colUnits;
        ++group;
        groupWord = false;
      }
    }
  }
  // The first letter as a capital; a text of blanks, digits or capitals
  // stays as it is.
  if (!r.empty()) r[0] = AnsiUpperChar(r[0]);
  return r;
}

int TLexemTables::FormOfNumber(const UnicodeString& s) {
  // A tens digit of 1 overrides the last digit: "11" gives form 1, "21" form 0.
  if (s.size() >= 2 && s[s.size() - 2] == u'1') return 1;
  int d = Digit(s.back());
  return d == 0 ? 1 : FormOf(d, colUnits);
}

UnicodeString TLexemTables::NumberToSampl(Currency Summa) const {
  // Tested before the division, since -0.50 would truncate to 0 and pass as zero.
  if (Summa.Value < 0) NotADigit(u'-');
  return Words(IntToStr(Summa.Value / Currency::CurrencyScale));
}

UnicodeString TLexemTables::MoneyToSampl(Currency Summa) const {
  if (Summa.Value < 0) NotADigit(u'-');
  const UnicodeString whole = IntToStr(Summa.Value / Currency::CurrencyScale);
  // The remainder is in ten-thousandths; .3390 gives 3400 / 100 = 34, .3389 gives 33.
  UnicodeString cents = IntToStr((Summa.Value % Currency::CurrencyScale + 10) / 100);
  if (cents.size() == 1) cents.insert(0, u"0");
  return Words(whole) + FRub[FormOfNumber(whole)] + cents + u" " + FCop[FormOfNumber(cents)];
}

void ReadLexem(const TStrings& LexemList) { Tables().Read(LexemList); }
UnicodeString NumberToSampl(Currency Summa) { return Tables().NumberToSampl(Summa); }
UnicodeString MoneyToSampl(Currency Summa) { return Tables().MoneyToSampl(Summa); }

}  // namespace qd4
