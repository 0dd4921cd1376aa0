/*
 * Checks the engine's small shared routines: bits in a byte buffer, comparison operators, name
 * lists and unique names, digit groups, LIKE matching, and case mapping and comparison of text.
 * One table of LIKE cases runs through both the wide and the ANSI matcher, so the two can't drift
 * apart. The last tests cover the locale functions, whose answers are CSTR_ codes and not signed
 * differences.
 */
#include <gtest/gtest.h>

#include "db/core/ABSLocalization.h"
#include "db/core/ABSTypeRoutines.h"
#include "platform/classes/Strings.h"

namespace qd4 {
namespace {

TEST(ABSTypeRoutines, BufferBits) {
  uint8_t buf[3] = {0, 0, 0};
  // Bit n lies in byte n / 8, counted from the lowest bit. Bit 9 is bit 1 of byte 1, value 0x02,
  // and bit 23 is bit 7 of byte 2, value 0x80.
  SetBufferBit(true, 0, buf);
  SetBufferBit(true, 9, buf);
  SetBufferBit(true, 23, buf);
  EXPECT_EQ(buf[0], 0x01);
  EXPECT_EQ(buf[1], 0x02);
  EXPECT_EQ(buf[2], 0x80);
  EXPECT_TRUE(GetBufferBit(9, buf));
  EXPECT_FALSE(GetBufferBit(8, buf));
  // Clearing must touch just the one bit. Byte 1 held nothing else, so it returns to 0.
  SetBufferBit(false, 9, buf);
  EXPECT_EQ(buf[1], 0x00);
}

TEST(ABSTypeRoutines, ComparisonOperators) {
  struct Case {
    // The mirror is for swapped operands: a > b says the same as b < a. The negation is the
    // opposite answer: not a > b is a <= b. LIKE has neither, so both give doUNDEFINED.
    TABSDataOperator op, mirror, negate;
  } cases[] = {
      {doEQ, doEQ, doNE},
      {doNE, doNE, doEQ},
      {doGT, doLT, doLE},
      {doLT, doGT, doGE},
      {doGE, doLE, doLT},
      {doLE, doGE, doGT},
      {doLIKE, doUNDEFINED, doUNDEFINED},
      {doUNDEFINED, doUNDEFINED, doUNDEFINED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MirrorComparisonOperator(c.op), c.mirror) << int(c.op);
    EXPECT_EQ(NegateComparisonOperator(c.op), c.negate) << int(c.op);
  }
}

TEST(ABSTypeRoutines, FieldNamesToList) {
  // Names are trimmed and upper-cased. An empty name between or before separators is kept, but a
  // final separator adds none: " name ; City;;x;" gives four entries, not five.
  struct Case {
    const char16_t* text;
    std::vector<UnicodeString> expected;
  } cases[] = {
      {u" name ; City;;x;", {u"NAME", u"CITY", u"", u"X"}},
      {u"", {}},
      {u";a", {u"", u"A"}},
      {u"\tÄb\x01", {u"ÄB"}},  // only ASCII letters change case
  };
  for (const Case& c : cases) {
    TStringList list;
    // Proves that the list is emptied first and not appended to.
    list.Add(u"stale");
    FieldNamesToList(list, c.text);
    std::vector<UnicodeString> got;
    for (int i = 0; i < list.Count(); ++i) got.push_back(list.Strings(i));
    EXPECT_EQ(got, c.expected) << UnicodeToUtf8(c.text);
  }
}

TEST(ABSTypeRoutines, UniqueNames) {
  UnicodeString a = GenerateUniqueName(u"Expr"), b = GenerateUniqueName(u"Expr");
  // 4 characters of prefix, 2 braces and 36 characters between them make 42.
  EXPECT_EQ(a.size(), 42u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(0, 5), u"Expr{");
  EXPECT_EQ(a.back(), u'}');
  // Starts after "Expr{" and stops before the closing brace. Only hyphens, digits and upper-case A
  // to F may occur.
  for (char16_t c : a.substr(5, 36)) EXPECT_TRUE(c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'));
}

TEST(ABSTypeRoutines, DigitGroups) {
  size_t pos = 0;
  uint16_t v = 0;
  EXPECT_TRUE(ReadDigitGroup(u"2024-02", 4, v, pos));
  EXPECT_EQ(v, 2024);
  // The position moves past the digits and the separator: 4 + 1 = 5.
  EXPECT_EQ(pos, 5u);
  EXPECT_TRUE(ReadDigitGroup(u"2024-02", 2, v, pos));
  EXPECT_EQ(v, 2);
  // The step over a separator is made even at the end of the text: 5 + 2 + 1 = 8 for a length of
  // 7. Callers must test for the end with >=, not ==.
  EXPECT_EQ(pos, 8u);  // one past the end
  pos = 0;
  // The third digit stands where a separator or the end is required, so the group of 2 is refused.
  EXPECT_FALSE(ReadDigitGroup(u"123", 2, v, pos));
}

struct LikeCase {
  const char16_t* text;
  const char16_t* pattern;
  bool ci;
  bool expected;
};

// The pattern must cover the whole text. "%" takes any run of characters, also none, and "_" takes
// exactly one, so "_" fails on empty text while "%%" matches it. In "xaybz" the b follows the a,
// so "%b%a%" fails.
const LikeCase kLikeCases[] = {
    {u"abc", u"a%", false, true},       {u"abc", u"%c", false, true},     {u"abc", u"a_c", false, true},
    {u"abc", u"%", false, true},        {u"abc", u"%%", false, true},     {u"", u"%", false, true},
    {u"", u"%%", false, true},          {u"abc", u"ab", false, false},    {u"ab", u"abc", false, false},
    {u"", u"_", false, false},          {u"abc", u"", false, false},      {u"", u"", false, true},
    {u"ABC", u"a_c", true, true},       {u"ABC", u"a_c", false, false},   {u"xaybz", u"%a%b%", false, true},
    {u"xaybz", u"%b%a%", false, false}, {u"ПРИВЕТ", u"при%", true, true}, {u"привет", u"ПРИ%", false, false},
    {u"abc", u"a%%c", false, true},
};

TEST(ABSTypeRoutines, LikeWideAndAnsiAgree) {
  for (const LikeCase& c : kLikeCases) {
    EXPECT_EQ(MatchLikeWide(c.text, c.pattern, false, c.ci, u'\\'), c.expected)
        << UnicodeToUtf8(c.text) << " LIKE " << UnicodeToUtf8(c.pattern);
  }
  // ASCII cases through the ANSI path.
  for (const LikeCase& c : kLikeCases) {
    std::string t = UnicodeToUtf8(c.text), p = UnicodeToUtf8(c.pattern);
    bool ascii = true;
    // UTF-8 writes non-ASCII characters with bytes from 0x80 up. Those cases are skipped because
    // one Cyrillic letter would be two ANSI characters.
    for (unsigned char ch : t + p) ascii = ascii && ch < 0x80;
    if (!ascii) continue;
    EXPECT_EQ(MatchLikeAnsi(t.c_str(), p.c_str(), false, c.ci, '\\'), c.expected) << t << " LIKE " << p;
  }
}

TEST(ABSTypeRoutines, LikeEscape) {
  EXPECT_TRUE(MatchLikeWide(u"50%", u"50\\%", true, false, u'\\'));
  // The escaped "%" stands for itself. As a wildcard it would have matched the final 0.
  EXPECT_FALSE(MatchLikeWide(u"500", u"50\\%", true, false, u'\\'));
  EXPECT_TRUE(MatchLikeWide(u"a_b", u"a\\_b", true, false, u'\\'));
  EXPECT_FALSE(MatchLikeWide(u"axb", u"a\\_b", true, false, u'\\'));
  // An escape at the end of the pattern has nothing to protect and makes the match fail.
  EXPECT_FALSE(MatchLikeWide(u"a", u"a\\", true, false, u'\\'));
  // Without UseEscape the backslash is an ordinary character.
  EXPECT_TRUE(MatchLikeWide(u"5\\0", u"5\\_", false, false, u'\\'));
  // Another escape character shows that the argument is used and not a fixed backslash.
  EXPECT_TRUE(MatchLikeAnsi("50%", "50!%", true, false, '!'));
  EXPECT_FALSE(MatchLikeAnsi("500", "50!%", true, false, '!'));
}

TEST(ABSLocalization, CaseMappingBeyondAscii) {
  UnicodeString src = u"привет, ёж";
  EXPECT_EQ(ZEVWideUpperCase(src), u"ПРИВЕТ, ЁЖ");
  // The mapping returns a new string and leaves its argument unchanged.
  EXPECT_EQ(src, u"привет, ёж");
  EXPECT_EQ(ZEVWideLowerCase(u"ÄÖÜ"), u"äöü");
  EXPECT_EQ(ZEVWideUpperCase(u""), u"");
}

TEST(ABSLocalization, CompareAnswersAndLengths) {
  struct Case {
    // One length serves both strings. -1 reads up to the terminator, 2 compares only "ab" with
    // "AB", and 10 for a text of 2 stops at its end. Ignoring case doesn't make "ё" equal to "е".
    const char16_t *a, *b;
    int len;
    uint32_t flags;
    int expected;
  } cases[] = {
      {u"abc", u"ABD", -1, NORM_IGNORECASE, CSTR_LESS_THAN},
      {u"abc", u"ABD", 2, NORM_IGNORECASE, CSTR_EQUAL},
      {u"abc", u"ABC", -1, NORM_IGNORECASE, CSTR_EQUAL},
      {u"abc", u"ABC", -1, 0, CSTR_LESS_THAN},  // lower case sorts first
      {u"b", u"a", -1, 0, CSTR_GREATER_THAN},
      {u"ab", u"ab", 10, 0, CSTR_EQUAL},  // lengths stop at the terminator
      {u"ёж", u"еж", -1, NORM_IGNORECASE, CSTR_GREATER_THAN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ZEVCompareStringW(LOCALE_USER_DEFAULT, c.flags, c.a, c.len, c.b, c.len), c.expected)
        << UnicodeToUtf8(c.a) << " " << UnicodeToUtf8(c.b);
  EXPECT_EQ(ZEVCompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, "abc", 2, "ABD", 2), CSTR_EQUAL);
  EXPECT_EQ(ZEVCompareStringA(LOCALE_USER_DEFAULT, 0, "abc", -1, "abd", -1), CSTR_LESS_THAN);
}

}  // namespace
}  // namespace qd4
