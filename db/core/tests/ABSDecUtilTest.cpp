/*
 * Checks decimal rounding of floating-point values under nine named modes and a plain mode. A mode
 * word is first turned into a number by RoundModeByName, and RoundToDecimals then takes that
 * number with the count of digits and the value. The cases cover ties, values that pass through
 * unchanged, results out of range and extreme digit counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/core/ABSDecUtil.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {
namespace {

struct Case {
  double value;
  int digits;
  const char16_t* mode;
  double expected;
};

TEST(ABSDecUtil, ModesOnTiesAndWholeNumbers) {
  // Negative digits round to the left of the point, so 1250 at -2 is a tie between 1200 and 1300.
  // The double nearest to 2.675 lies slightly below it, yet HALFUP gives 2.68, because a small
  // tolerance treats it as a tie. HALFEVEN then picks 268 over 267.
  const Case cases[] = {
      {2.5, 0, u"HALFEVEN", 2},      {2.5, 0, u"HALFPOS", 3},       {2.5, 0, u"HALFNEG", 2},
      {2.5, 0, u"HALFDOWN", 2},      {2.5, 0, u"HALFUP", 3},        {-2.5, 0, u"HALFEVEN", -2},
      {-2.5, 0, u"HALFPOS", -2},     {-2.5, 0, u"HALFNEG", -3},     {-2.5, 0, u"HALFDOWN", -2},
      {-2.5, 0, u"HALFUP", -3},      {3.5, 0, u"HALFEVEN", 4},      {2.675, 2, u"HALFUP", 2.68},
      {2.675, 2, u"HALFEVEN", 2.68}, {2.675, 2, u"HALFDOWN", 2.67}, {1.2, 0, u"RNDNEG", 1},
      {1.2, 0, u"RNDPOS", 2},        {1.2, 0, u"RNDDOWN", 1},       {1.2, 0, u"RNDUP", 2},
      {-1.2, 0, u"RNDNEG", -2},      {-1.2, 0, u"RNDPOS", -1},      {-1.2, 0, u"RNDDOWN", -1},
      {-1.2, 0, u"RNDUP", -2},       {3.0, 0, u"RNDPOS", 3},        {3.0, 0, u"RNDUP", 3},
      {3.0, 0, u"RNDNEG", 3},        {3.0, 0, u"RNDDOWN", 3},       {1234.5, -2, u"HALFUP", 1200},
      {1250, -2, u"HALFUP", 1300},   {1250, -2, u"HALFEVEN", 1200}, {0.125, 2, u"HALFEVEN", 0.12},
  };
  for (const Case& c : cases) {
    int mode = RoundModeByName(c.mode);
    // An unknown word gives -1, which the cast below would turn into 255, a plain mode, and hide
    // the mistake.
    ASSERT_GT(mode, 0);
    double got = double(RoundToDecimals(c.digits, uint8_t(mode), c.value));
    EXPECT_DOUBLE_EQ(got, c.expected) << c.value << " " << c.digits << " " << UnicodeToUtf8(c.mode);
  }
}

TEST(ABSDecUtil, PassThroughAndPlainMode) {
  // Mode 0 returns the value untouched, whatever the digits say.
  EXPECT_EQ(double(RoundToDecimals(5, 0, 2.675)), 2.675);
  EXPECT_EQ(double(RoundToDecimals(-3, 0, 2.675)), 2.675);
  EXPECT_TRUE(std::isnan(double(RoundToDecimals(2, 1, std::nan("")))));
  EXPECT_EQ(double(RoundToDecimals(2, 5, std::numeric_limits<double>::infinity())),
            std::numeric_limits<double>::infinity());
  // Above 9: nearest, ties to even, without the tolerance.
  EXPECT_DOUBLE_EQ(double(RoundToDecimals(2, 42, 2.675)), 2.67);
  EXPECT_DOUBLE_EQ(double(RoundToDecimals(0, 42, 2.5)), 2.0);
}

TEST(ABSDecUtil, OutOfRangeRaisesInvalidOp) {
  EXPECT_THROW(RoundToDecimals(10, 1, 1e300), EInvalidOp);
  EXPECT_THROW(RoundToDecimals(2147483647, 1, 1.5), EInvalidOp);
  // What counts is the value after scaling: even this tiny number comes to about -1e4700 at 5000
  // digits.
  EXPECT_THROW(RoundToDecimals(5000, 9, -1e-300), EInvalidOp);
}

// A count of digits past the range of the power: a value rounded to tens
// of a huge power is zero in every mode, and zero stays zero.
TEST(ABSDecUtil, HugeDigitCounts) {
  // The last entry is the smallest int, written as a subtraction because 2147483648 does not fit
  // an int. It cannot be negated without overflow.
  for (int digits : {-400, -5000, -2147483647 - 1})
    for (uint8_t mode = 1; mode <= 10; ++mode)
      for (double v : {1234.5678, -1e300, 5e-324}) {
        const double got = double(RoundToDecimals(digits, mode, v));
        EXPECT_EQ(got, 0.0) << digits << " " << int(mode) << " " << v;
      }
  EXPECT_EQ(double(RoundToDecimals(2147483647, 1, 0.0)), 0.0);
  EXPECT_EQ(double(RoundToDecimals(-2147483647 - 1, 1, 0.0)), 0.0);
  // This power of ten is still in range, so 6e300 is rounded in the normal way to 6 units of
  // 1e300.
  EXPECT_DOUBLE_EQ(double(RoundToDecimals(-300, 1, 6e300)), 6e300);
}

TEST(ABSDecUtil, ModeWords) {
  EXPECT_EQ(RoundModeByName(u"halfeven"), 1);
  EXPECT_EQ(RoundModeByName(u"RNDUP"), 9);
  // Only the full word matches, in any letter case; a part of one gives -1.
  EXPECT_EQ(RoundModeByName(u"UP"), -1);
  EXPECT_EQ(RoundModeName(6), u"RNDNEG");
  EXPECT_EQ(RoundModeName(0), u"");
}

}  // namespace
}  // namespace qd4
