/*
 * Checks bit reading, setting and clearing on 32-bit integers, including the sign bit, and bit
 * tests on doubles that are rounded first.
 */
#include <gtest/gtest.h>

#include "host/Bits.h"

using namespace qd4;

TEST(Bits, TestsAndChanges) {
  EXPECT_TRUE(BitIsSet(5, 0));
  EXPECT_FALSE(BitIsSet(5, 1));
  EXPECT_TRUE(BitIsSet(5, 2));
  EXPECT_TRUE(BitIsSet(5, 34));  // bit numbers modulo 32
  EXPECT_TRUE(BitIsSet(INT32_MIN, 31));
  EXPECT_EQ(SetBit(0, 31), INT32_MIN);
  EXPECT_EQ(SetBit(1, 33), 3);
  EXPECT_EQ(ClearBit(-1, 0), -2);
  EXPECT_EQ(iBitBool(0, 3, true), 8);
  EXPECT_EQ(iBitBool(15, 3, false), 7);
}

TEST(Bits, IsBitSetRoundsHalvesToEven) {
  EXPECT_FALSE(IsBitSet(2.5, 0));  // 2
  EXPECT_TRUE(IsBitSet(3.5, 2));   // 4
  EXPECT_TRUE(IsBitSet(0.6, 0));
  // -1 has all 32 bits set in two's complement, so bit 31 is on.
  EXPECT_TRUE(IsBitSet(-1.0, 31));
  EXPECT_TRUE(IsBitSet(4294967296.0 + 2, 1));  // the low 32 bits of a big value
  EXPECT_FALSE(IsBitSet(1e300, 0));
}
