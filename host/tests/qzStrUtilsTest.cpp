/*
 * Pins down string and number helpers by example: splitting and padding, reading tagged values,
 * folding names into codes, scoring likeness, decoding escapes, base 36 and rounding. The
 * functions are called directly and the tests share no state, so their order does not matter. Many
 * cases sit at the edges, such as indexes out of range, empty text, tags out of order and
 * overflow.
 */
#include <gtest/gtest.h>

#include "host/qzStrUtils.h"
#include "platform/rtl/Exceptions.h"

using namespace qd4;

TEST(qzStrUtils, FieldsAndPadding) {
  // Words count from 1, and two neighbouring separators enclose an empty word, so "a;;c" has
  // three. An index outside that range gives empty text, which a caller cannot tell from an empty
  // word.
  EXPECT_EQ(ExtractWord(3, u"a;;c", u';'), u"c");
  EXPECT_EQ(ExtractWord(2, u"a;;c", u';'), u"");
  EXPECT_EQ(ExtractWord(4, u"a;;c", u';'), u"");
  EXPECT_EQ(ExtractWord(0, u"a;;c", u';'), u"");
  EXPECT_EQ(ExtractWord(-1, u"a;;c", u';'), u"");
  EXPECT_EQ(ExtractWord(1, u"", u';'), u"");
  EXPECT_EQ(ExtractWord(2, u"name~1~value~2", u'~'), u"1");
  // The count is the number of separators plus one, so empty text still has one word and "a;b;"
  // has three.
  EXPECT_EQ(WordCount(u"", u';'), 1);
  EXPECT_EQ(WordCount(u"a;b;", u';'), 3);
  EXPECT_EQ(CharCount(u'a', u"banana"), 3);
  EXPECT_EQ(DupeChar(u'*', 3), u"***");
  EXPECT_EQ(DupeChar(u'*', -2), u"");

  const UnicodeString long25(25, u'x');
  EXPECT_EQ(PadL(long25, 19), long25);
  EXPECT_EQ(PadR(long25, 19), long25);
  EXPECT_EQ(PadL(u"42", 5), u"   42");
  EXPECT_EQ(PadR(u"42", 5), u"42   ");
}

TEST(qzStrUtils, IsEmptyString) {
  EXPECT_TRUE(IsEmptyString(u""));
  EXPECT_TRUE(IsEmptyString(u"\t\r"));
  // Control characters up to 0x1F count as nothing, but a blank counts as content.
  EXPECT_TRUE(IsEmptyString(UnicodeString(1, u'\x1F')));
  EXPECT_FALSE(IsEmptyString(u" "));
  EXPECT_FALSE(IsEmptyString(u"\tx"));
}

TEST(qzStrUtils, GetTagValue) {
  UnicodeString v;
  EXPECT_TRUE(GetTagValue(u"type", u"<TYPE>2</TYPE>", 1, v));
  EXPECT_EQ(v, u"2");
  // The value keeps its case; the tags match in any case of Latin letters.
  EXPECT_TRUE(GetTagValue(u"Form", u"x<form>Ab</FORM><form>cD</form>", 2, v));
  EXPECT_EQ(v, u"cD");
  EXPECT_TRUE(GetTagValue(u"t", u"<t></t>", 1, v));
  EXPECT_EQ(v, u"");
  struct {
    const char16_t* tags;
    int index;
  } misses[] = {{u"<t>2", 1}, {u"</t><t>2", 1}, {u"<t>1</t>", 2}, {u"<t>1</t>", 0}, {u"", 1}};
  for (auto& m : misses) {
    // The old value proves that a miss clears v and does not just leave it alone.
    v = u"old";
    EXPECT_FALSE(GetTagValue(u"t", m.tags, m.index, v)) << UnicodeToUtf8(m.tags);
    EXPECT_EQ(v, u"");
  }
}

TEST(qzStrUtils, GetSCode) {
  EXPECT_EQ(GetSCode(u"OOO"), u"000");
  // This input is Cyrillic: its О becomes the digit 0 just as the Latin O does above, and the
  // blank is dropped while the « » quotes stay.
  EXPECT_EQ(GetSCode(u"ООО «Рога»"), u"000«P0GA»");
  EXPECT_EQ(GetSCode(u"ооо"), u"000");
  EXPECT_EQ(GetSCode(u"a.b-c,d_e:f'g\"h/i\\j k"), u"ABCDEFGHIJK");
  // Ъ and Ь become underscores after the underscores were removed.
  EXPECT_EQ(GetSCode(u"съезд_ь"), u"C_EZD_");
  EXPECT_EQ(GetSCode(u"Щука Юла Ёж"), u"SYKAULAEJ");
}

TEST(qzStrUtils, IndistinctMatching) {
  EXPECT_EQ(IndistinctMatching(0, u"abc", u"abc"), 0);
  EXPECT_EQ(IndistinctMatching(3, u"", u"abc"), 0);
  EXPECT_EQ(IndistinctMatching(3, u"abc", u"ABC"), 100);
  EXPECT_EQ(IndistinctMatching(3, u"abc", u"xyz"), 0);
  // Lengths 1..2: "ab" against "ac": a|b|ab from the first (1 of 3), a|c|ac (1 of 3).
  EXPECT_EQ(IndistinctMatching(2, u"ab", u"ac"), 33);
  // Longer than both texts: only the lengths that exist count.
  EXPECT_EQ(IndistinctMatching(10, u"ab", u"ab"), 100);
}

TEST(qzStrUtils, UnescapeToString) {
  EXPECT_EQ(UnescapeToString(u"\\u0041\\u0431c"), u"Aбc");
  // The doubled backslash yields one backslash, and the u0041 after it is then plain text, not an
  // escape.
  EXPECT_EQ(UnescapeToString(u"a\\\\u0041"), u"a\\u0041");
  EXPECT_EQ(UnescapeToString(u"\\n\\"), u"\\n\\");
  // Both escapes start at the third character, counted from 1, and the message names that place
  // and not the bad digit's. The first is too short, the second has a G among its hex digits.
  for (const char16_t* bad : {u"ab\\u12", u"ab\\u12G4"}) {
    try {
      UnescapeToString(bad);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"Неверный код позиции 3");
    }
  }
}

TEST(qzStrUtils, NumbersAndBits) {
  EXPECT_EQ(Convert36to10(u"1Z"), 71);
  EXPECT_EQ(Convert36to10(u"1z"), 71);
  EXPECT_EQ(Convert36to10(u""), 0);
  // This is the largest 32-bit signed value; the next number up raises and does not wrap round.
  EXPECT_EQ(Convert36to10(u"ZIK0ZJ"), 2147483647);
  EXPECT_THROW(Convert36to10(u"ZIK0ZK"), EConvertError);
  EXPECT_THROW(Convert36to10(u"1~"), EConvertError);

  // An integer gives its value, while empty, Null, text and floating-point variants give 0, even
  // text that reads as a number. A boolean raises instead.
  EXPECT_EQ(VarToIntDef(Variant()), 0);
  EXPECT_EQ(VarToIntDef(Null()), 0);
  EXPECT_EQ(VarToIntDef(Variant(u"12")), 0);
  EXPECT_EQ(VarToIntDef(Variant(2.5)), 0);
  EXPECT_EQ(VarToIntDef(Variant(int64_t(-7))), -7);
  EXPECT_THROW(VarToIntDef(Variant(true)), EConvertError);

  uint16_t w = 0;
  ToggleBit(w, 15);
  EXPECT_EQ(w, 0x8000);
  ToggleBit(w, 15);
  // Bits 16 and -1 lie outside the 16-bit word, and toggling them changes nothing.
  ToggleBit(w, 16);
  ToggleBit(w, -1);
  EXPECT_EQ(w, 0);
}

TEST(qzStrUtils, RoundCommon) {
  // Negative digits round left of the point, so -2 takes 1234.5678 to 1200. Halves move away from
  // zero: 2.5 gives 3 and -2.5 gives -3.
  struct {
    double v;
    int digits;
    double r;
  } cases[] = {{2.5, 0, 3},          {-2.5, 0, -3},        {1234.5678, -2, 1200}, {1.2346, 3, 1.235},
               {-1.2346, 3, -1.235}, {0.00016, 4, 0.0002}, {0.004, 2, 0},         {7, 0, 7}};
  for (auto& c : cases) EXPECT_DOUBLE_EQ(RoundCommon(c.v, c.digits), c.r) << c.v << " " << c.digits;
  EXPECT_THROW(RoundCommon(1.5, 5), EZeroDivide);
}
