/*
 * Exercises value comparison between typed raw buffers. Each call passes two data pointers, their
 * base types and two null flags, with an optional length and case switch for texts, and gets back
 * an ordering result or an EABSException. The cases start with nulls, go on to texts and mixed
 * types that need a common type first, then fixed-width types, and end with refused pairs and the
 * memory left after a failure. The tests share no state, apart from the engine's memory counter
 * read by the last one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "db/core/ABSCompare.h"
#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"

namespace qd4 {
namespace {

// The two flags decide what is null, not the pointers. A null sorts before a value, so
// CompareValuesAsInt gives -1 for a left null, 1 for a right null and 0 when both are null.
TEST(ABSCompare, NullOrdering) {
  int32_t five = 5;
  EXPECT_EQ(CompareValues(nullptr, &five, bftSignedInt32, bftSignedInt32, true, false), cmprLeftNull);
  EXPECT_EQ(CompareValues(&five, nullptr, bftSignedInt32, bftSignedInt32, false, true), cmprRightNull);
  EXPECT_EQ(CompareValues(nullptr, nullptr, bftSignedInt32, bftSignedInt32, true, true), cmprBothNull);
  EXPECT_EQ(CompareValuesAsInt(nullptr, &five, bftSignedInt32, bftSignedInt32, true, false), -1);
  EXPECT_EQ(CompareValuesAsInt(&five, nullptr, bftSignedInt32, bftSignedInt32, false, true), 1);
  EXPECT_EQ(CompareValuesAsInt(nullptr, nullptr, bftSignedInt32, bftSignedInt32, true, true), 0);
  // Not null but no data.
  try {
    CompareValues(nullptr, &five, bftSignedInt32, bftSignedInt32, false, false);
    ADD_FAILURE();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 30140);
  }
}

TEST(ABSCompare, TextsByCollation) {
  // A length of -1 compares whole texts, while 2 looks only at "ab" and "AB", so "abc" and "ABD"
  // become equal. With case respected, "abc" sorts below "ABC". Plain byte order would give the
  // opposite, since 'a' is 97 and 'A' is 65.
  struct Case {
    const char *a, *b;
    int len;
    bool ci;
    TABSCompareResult expected;
  } cases[] = {
      {"abc", "ABD", -1, true, cmprLower},   {"abc", "ABD", 2, true, cmprEqual}, {"abc", "ABC", -1, true, cmprEqual},
      {"abc", "ABC", -1, false, cmprLower},  {"b", "a", -1, false, cmprGreater}, {"", "", -1, false, cmprEqual},
      {"\xe0", "\xc0", -1, true, cmprEqual},  // Cyrillic a / A in Windows-1251
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareValues(c.a, c.b, bftVarchar, bftChar, false, false, c.len, c.ci), c.expected) << c.a << " " << c.b;
  EXPECT_EQ(CompareValues(u"ёж", u"ЁЖ", bftWideVarchar, bftWideVarchar, false, false, -1, true), cmprEqual);
  EXPECT_EQ(CompareValues(u"яблоко", u"Банан", bftWideVarchar, bftWideVarchar, false, false, -1, true), cmprGreater);
  // Mixed widths compare as wide texts.
  EXPECT_EQ(CompareValues("abc", u"abd", bftVarchar, bftWideVarchar, false, false), cmprLower);
}

TEST(ABSCompare, MixedTypesConvert) {
  int32_t five = 5;
  EXPECT_EQ(CompareValues(&five, "5", bftSignedInt32, bftVarchar, false, false), cmprEqual);
  // A leading zero makes the values differ, so the number is compared as text and "05" is not read
  // as 5.
  EXPECT_NE(CompareValues(&five, "05", bftSignedInt32, bftVarchar, false, false), cmprEqual);
  int8_t m = -1;
  uint16_t big = 65535;
  // Both values have the bit pattern 0xFFFF at 16 bits. Only a wider signed common type keeps -1
  // below 65535.
  EXPECT_EQ(CompareValues(&m, &big, bftSignedInt8, bftUnsignedInt16, false, false), cmprLower);
  int32_t day = 738945;
  // Against a date the text is parsed as a date, and 738945 is the day number of 2024-02-29.
  EXPECT_EQ(CompareValues("2024-02-29", &day, bftVarchar, bftDate, false, false), cmprEqual);
  double d = 2.5;
  int16_t t = -1;
  EXPECT_EQ(CompareValues(&d, &t, bftDouble, bftLogical, false, false), cmprGreater);
}

TEST(ABSCompare, FixedTypes) {
  // The first field is the day and the second the milliseconds within it. The day decides first,
  // so day 9 stays lower even with a far larger time.
  TABSDateTime a{10, 5}, b{10, 6}, c{9, 99999999};
  EXPECT_EQ(CompareValues(&a, &b, bftDateTime, bftDateTime, false, false), cmprLower);
  EXPECT_EQ(CompareValues(&a, &c, bftDateTime, bftDateTime, false, false), cmprGreater);
  int16_t t1 = -1, t2 = 1, f = 0;
  // Any nonzero logical counts as true, so -1 and 1 are equal, and false sorts below true.
  EXPECT_EQ(CompareValues(&t1, &t2, bftLogical, bftLogical, false, false), cmprEqual);
  EXPECT_EQ(CompareValues(&f, &t2, bftLogical, bftLogical, false, false), cmprLower);
  uint32_t u1 = 0x80000000u, u2 = 1;
  // Read as signed, 0x80000000 would be negative and sort below 1.
  EXPECT_EQ(CompareValues(&u1, &u2, bftUnsignedInt32, bftUnsignedInt32, false, false), cmprGreater);
  double x = 1.5, y = 1.5;
  EXPECT_EQ(CompareValues(&x, &y, bftCurrency, bftCurrency, false, false), cmprEqual);
  // Byte strings compare as ANSI texts up to the first zero byte.
  const char b1[] = "ab\0x", b2[] = "ab\0y";
  EXPECT_EQ(CompareValues(b1, b2, bftBytes, bftBytes, false, false), cmprEqual);
}

TEST(ABSCompare, Errors) {
  // Code 30044 marks two types with no common ground, and 30047 a type that cannot be compared
  // even with itself.
  struct Case {
    TABSBaseFieldType a, b;
    int code;
  } cases[] = {
      {bftVarchar, bftBlob, 30044}, {bftBlob, bftBlob, 30047},        {bftVarBytes, bftVarBytes, 30047},
      {bftLogical, bftDate, 30044}, {bftClob, bftSignedInt32, 30044},
  };
  // The bytes are readable both as text and as a number, so the refusal comes from the types
  // alone.
  char data[16] = "1";
  for (const Case& c : cases) {
    try {
      CompareValues(data, data, c.a, c.b, false, false);
      ADD_FAILURE() << int(c.a) << "," << int(c.b);
    } catch (const EABSException& e) {
      EXPECT_EQ(e.NativeError(), c.code);
    }
  }
  try {
    CompareValues(data, data, bftVarchar, bftBlob, false, false);
  } catch (const EABSException& e) {
    EXPECT_EQ(e.Message(), u"Cannot compare Incompatible DataTypes: 'STRING' and 'BLOB' - Native error: 30044");
  }
  int64_t before = EngineMemoryManager().TotalMemAllocated();
  int32_t n = 1;
  // The text "x" fails to parse as a date in the middle of the comparison. The allocation total
  // must return to its earlier value, or each failed comparison would leak its temporary buffer.
  EXPECT_THROW(CompareValues("x", &n, bftVarchar, bftDate, false, false), EABSException);
  EXPECT_EQ(EngineMemoryManager().TotalMemAllocated(), before);
}

}  // namespace
}  // namespace qd4
