#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"

using namespace qd4;

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

struct LocaleGuard {
  std::string Saved = GetCollationLocale();
  ~LocaleGuard() { SetCollationLocale(Saved); }
};

// The documented contract, computed straight from ICU.
int Reference(UCollator* cs, UCollator* ci, const UnicodeString& a, const UnicodeString& b, bool ignoreCase) {
  UCollationResult r = ucol_strcoll(ignoreCase ? ci : cs, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                    static_cast<int32_t>(b.size()));
  if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  return ignoreCase ? Sign(AnsiUpperCase(a).compare(AnsiUpperCase(b))) : Sign(a.compare(b));
}

}  // namespace

TEST(Collation, RussianOrder) {
  EXPECT_EQ(GetCollationLocale(), "ru");
  struct {
    const char* a;
    const char* b;
    int str;   // AnsiCompareStr
    int text;  // AnsiCompareText
  } cases[] = {
      {"абв", "абг", -1, -1},      {"а", "А", -1, 0},      // lower before upper; equal ignoring case
      {"ёж", "ЁЖ", -1, 0},         {"е", "ё", -1, -1},     // accents count in both
      {"ёа", "еб", -1, -1},                                // ё is a variant of е, not a letter after я
      {"яблоко", "Яблоко", -1, 0}, {"Ж", "з", -1, -1},     // letters before case
      {"abc", "ABD", -1, -1},      {"ab", "abc", -1, -1},  // prefix first
      {"", "a", -1, -1},           {"a-b", "ab", -1, -1},  // punctuation is not skipped
      {"a b", "ab", -1, -1},       {"item10", "item9", -1, -1}, {"x", "x", 0, 0},
  };
  for (auto& c : cases) {
    UnicodeString a = U8(c.a), b = U8(c.b);
    EXPECT_EQ(Sign(AnsiCompareStr(a, b)), c.str) << c.a << " / " << c.b;
    EXPECT_EQ(Sign(AnsiCompareStr(b, a)), -c.str) << c.b << " / " << c.a;
    EXPECT_EQ(Sign(AnsiCompareText(a, b)), c.text) << c.a << " / " << c.b;
    EXPECT_EQ(AnsiSameText(a, b), c.text == 0) << c.a << " / " << c.b;
    // The ANSI forms go through the code page and agree.
    AnsiString x = UnicodeToAnsi(a), y = UnicodeToAnsi(b);
    EXPECT_EQ(Sign(AnsiCompareStr(x, y)), c.str) << c.a << " / " << c.b;
    EXPECT_EQ(Sign(AnsiCompareText(x, y)), c.text) << c.a << " / " << c.b;
  }
}

TEST(Collation, EqualOnlyWhenUpperFormsAgree) {
  // ICU ignores control characters; the system must not call such texts equal.
  UnicodeString a = u"a\u0001b", b = u"ab";
  EXPECT_NE(AnsiCompareStr(a, b), 0);
  EXPECT_NE(AnsiCompareText(a, b), 0);
  EXPECT_EQ(Sign(AnsiCompareText(a, b)), -Sign(AnsiCompareText(b, a)));
  EXPECT_FALSE(AnsiSameText(a, b));
  EXPECT_TRUE(AnsiSameText(U8("Straße"), U8("STRAßE")));
  EXPECT_FALSE(AnsiSameStr(u"a", u"A"));
  EXPECT_TRUE(AnsiSameStr(AnsiString("\xE0"), AnsiString("\xE0")));
}

// Only the collator may call texts the same, also where their ASCII upper
// forms agree (Turkish i and I) or a non-ASCII letter upper-cases to ASCII.
TEST(Collation, SameTextAskedOfTheCollator) {
  LocaleGuard guard;
  SetCollationLocale("tr");
  EXPECT_FALSE(AnsiSameText(u"i", u"I"));
  EXPECT_FALSE(AnsiSameText(u"Fix", u"FIX"));
  EXPECT_TRUE(AnsiSameText(u"\u0131", u"I"));  // dotless i
  EXPECT_TRUE(AnsiSameText(u"abc", u"ABC"));
  EXPECT_FALSE(AnsiSameText(u"abc", u"ABD"));
  EXPECT_FALSE(AnsiSameText(u"abc", u"ABCD"));
}

TEST(Collation, AsciiPathMatchesIcu) {
  UErrorCode err = U_ZERO_ERROR;
  UCollator* cs = ucol_open("ru", &err);
  UCollator* ci = ucol_open("ru", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  ucol_setStrength(ci, UCOL_SECONDARY);
  std::mt19937 rng(12345);
  // Short texts over a small alphabet make ties and prefixes common.
  // ASCII first (with an ignorable control), then Cyrillic е, ё and a middle dot.
  const UnicodeString alphabet = u" !-_.,'049aAbBlLzZ[]~\u0001\u0435\u0451\u00B7";
  const size_t asciiCount = alphabet.size() - 3;
  auto make = [&](bool asciiOnly) {
    UnicodeString s(rng() % 5, u' ');
    for (auto& c : s) c = alphabet[rng() % (asciiOnly ? asciiCount : alphabet.size())];
    return s;
  };
  for (int i = 0; i < 4000; ++i) {
    UnicodeString a = make(i % 2 == 0), b = make(i % 3 == 0);
    for (bool ic : {false, true}) {
      int want = Reference(cs, ci, a, b, ic);
      EXPECT_EQ(Sign(ic ? AnsiCompareText(a, b) : AnsiCompareStr(a, b)), want)
          << UnicodeToUtf8(a) << "|" << UnicodeToUtf8(b);
      if (ic) {
        EXPECT_EQ(AnsiSameText(a, b), want == 0) << UnicodeToUtf8(a) << "|" << UnicodeToUtf8(b);
      }
      AnsiString x = UnicodeToAnsi(a), y = UnicodeToAnsi(b);
      EXPECT_EQ(Sign(ic ? AnsiCompareText(x, y) : AnsiCompareStr(x, y)), want)
          << UnicodeToUtf8(a) << "|" << UnicodeToUtf8(b);
    }
  }
  ucol_close(cs);
  ucol_close(ci);
}

// Texts long enough to be checked a word at a time, sharing long starts, with
// an odd character (control, DEL, Cyrillic, case) at any place.
TEST(Collation, LongTextsMatchIcu) {
  UErrorCode err = U_ZERO_ERROR;
  UCollator* cs = ucol_open("ru", &err);
  UCollator* ci = ucol_open("ru", &err);
  ASSERT_TRUE(U_SUCCESS(err));
  ucol_setStrength(ci, UCOL_SECONDARY);
  std::mt19937 rng(777);
  const UnicodeString plain = u"name-0123456789 padding", odd = u"\u0001\u007F\u0435\u0451AZ~";
  for (int i = 0; i < 3000; ++i) {
    UnicodeString a(8 + rng() % 24, u' ');
    for (auto& c : a) c = plain[rng() % plain.size()];
    UnicodeString b = a.substr(0, rng() % (a.size() + 1));
    while (b.size() < 8 + rng() % 24) b += plain[rng() % plain.size()];
    if (i % 3 == 0) a[rng() % a.size()] = odd[rng() % odd.size()];
    if (i % 5 == 0) b[rng() % b.size()] = odd[rng() % odd.size()];
    for (bool ic : {false, true}) {
      const int want = Reference(cs, ci, a, b, ic);
      const AnsiString x = UnicodeToAnsi(a), y = UnicodeToAnsi(b);
      EXPECT_EQ(Sign(ic ? AnsiCompareText(x, y) : AnsiCompareStr(x, y)), want)
          << UnicodeToUtf8(a) << "|" << UnicodeToUtf8(b);
      EXPECT_EQ(Sign(ic ? AnsiCompareText(a, b) : AnsiCompareStr(a, b)), want)
          << UnicodeToUtf8(a) << "|" << UnicodeToUtf8(b);
    }
  }
  ucol_close(cs);
  ucol_close(ci);
}

TEST(Collation, CaseMapping) {
  struct {
    const char* in;
    const char* upper;
    const char* lower;
  } cases[] = {
      {"Привет, мир! ёЁ", "ПРИВЕТ, МИР! ЁЁ", "привет, мир! ёё"},
      {"Straße", "STRAßE", "straße"},  // one-to-one: the length never changes
      {"Ǆǅǆ", "ǄǄǄ", "ǆǆǆ"},
      {"x1_Y", "X1_Y", "x1_y"},
      {"", "", ""},
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret: beyond the BMP
  };
  for (auto& c : cases) {
    EXPECT_EQ(AnsiUpperCase(U8(c.in)), U8(c.upper)) << c.in;
    EXPECT_EQ(AnsiLowerCase(U8(c.in)), U8(c.lower)) << c.in;
  }
  UnicodeString lone = u"a\xD801";
  EXPECT_EQ(AnsiUpperCase(lone), u"A\xD801");
  EXPECT_EQ(AnsiUpperChar(U8("ж")[0]), U8("Ж")[0]);
  EXPECT_EQ(AnsiLowerChar(u'Q'), u'q');
  EXPECT_EQ(AnsiUpperChar(u'\xD801'), u'\xD801');
}

TEST(Collation, AnsiCaseMapping) {
  // µ upper-cases to Greek Mu, which 1251 cannot hold: the byte stays.
  AnsiString in = Utf8ToAnsi("Ёлка µ ђ z");
  EXPECT_EQ(AnsiToUtf8(AnsiUpperCase(in)), "ЁЛКА µ Ђ Z");
  EXPECT_EQ(AnsiToUtf8(AnsiLowerCase(in)), "ёлка µ ђ z");
  EXPECT_EQ(AnsiUpperChar('\xE6'), '\xC6');  // ж -> Ж
  EXPECT_EQ(AnsiLowerChar('\x98'), '\x98');  // undefined byte has no case
  // The tables follow the process code page.
  unsigned saved = GetAnsiCodePage();
  SetAnsiCodePage(CP_OEM866);
  EXPECT_EQ(AnsiUpperCase(AnsiString("\xA6\xF1")), AnsiString("\x86\xF0"));  // жё -> ЖЁ
  SetAnsiCodePage(saved);
}

TEST(Collation, AsciiOnlyFunctions) {
  UnicodeString s = U8("abc Жук xyz");
  EXPECT_EQ(UpperCase(s), U8("ABC Жук XYZ"));
  EXPECT_EQ(LowerCase(U8("ABC Жук")), U8("abc Жук"));
  EXPECT_EQ(UpperCase(AnsiString("a\xE6z")), AnsiString("A\xE6Z"));
  EXPECT_EQ(LowerCase(AnsiString("A\xC6Z")), AnsiString("a\xC6z"));
  struct {
    const char* a;
    const char* b;
    int str;
    int text;
  } cases[] = {
      {"a", "B", 1, -1},  // code units: 'a' > 'B'
      {"abc", "ABC", 1, 0},
      {"ab", "abc", -1, -1},
      {"a_", "aZ", 1, 1},                // '_' (0x5F) > 'Z' (0x5A)
      {"\xD0\x96", "\xD0\xB6", -1, -1},  // Ж / ж: not folded
      {"", "", 0, 0},
  };
  for (auto& c : cases) {
    UnicodeString a = U8(c.a), b = U8(c.b);
    EXPECT_EQ(Sign(CompareStr(a, b)), c.str) << c.a;
    EXPECT_EQ(Sign(CompareText(a, b)), c.text) << c.a;
    EXPECT_EQ(SameText(a, b), c.text == 0) << c.a;
    AnsiString x = UnicodeToAnsi(a), y = UnicodeToAnsi(b);
    EXPECT_EQ(Sign(CompareStr(x, y)), c.str) << c.a;
    EXPECT_EQ(Sign(CompareText(x, y)), c.text) << c.a;
    EXPECT_EQ(SameText(x, y), c.text == 0) << c.a;
  }
  // Bytes compare unsigned.
  EXPECT_LT(CompareStr(AnsiString("a"), AnsiString("\xE0")), 0);
}

TEST(Collation, LocaleSetting) {
  LocaleGuard g;
  UnicodeString ae = U8("ä"), z = u"z";
  EXPECT_LT(AnsiCompareStr(ae, z), 0);  // a variant of a in Russian
  SetCollationLocale("sv");
  EXPECT_EQ(GetCollationLocale(), "sv");
  EXPECT_GT(AnsiCompareStr(ae, z), 0);  // a letter after z in Swedish
  // Another thread sees the new locale too.
  int other = 0;
  std::thread([&] { other = AnsiCompareStr(ae, z); }).join();
  EXPECT_GT(other, 0);

  // Czech "ch" is one letter between "h" and "i": the ASCII path must step aside.
  EXPECT_LT(AnsiCompareStr(u"ch", u"hz"), 0);
  SetCollationLocale("cs");
  EXPECT_GT(AnsiCompareStr(u"ch", u"hz"), 0);
  EXPECT_LT(AnsiCompareStr(u"ch", u"i"), 0);
  EXPECT_GT(AnsiCompareText(AnsiString("CH"), AnsiString("hz")), 0);

  EXPECT_THROW(SetCollationLocale("zz_ZZ"), EArgumentException);
  EXPECT_EQ(GetCollationLocale(), "cs");
}

TEST(Collation, ThreadsCompareConsistently) {
  std::vector<UnicodeString> words = {U8("Яков"), U8("яблоко"), U8("Ёж"), u"Zeta",
                                      u"alpha",   U8("ель"),    u"",      U8("ёлка")};
  std::vector<UnicodeString> expected = words;
  std::sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return AnsiCompareText(a, b) < 0; });
  std::vector<std::thread> pool;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t)
    pool.emplace_back([&, t] {
      std::vector<UnicodeString> w = words;
      std::sort(w.begin(), w.end(), [](auto& a, auto& b) { return AnsiCompareText(a, b) < 0; });
      ok[t] = w == expected;
    });
  for (auto& th : pool) th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 1));
  EXPECT_EQ(expected.front(), u"");
  EXPECT_EQ(expected.back(), u"Zeta");  // Cyrillic sorts before Latin in Russian
}
