/*
 * Checks how the engine's exception builds its message and keeps its native code. One constructor
 * takes a finished text, the other a format with arguments, and both append the code to the
 * message. The remaining cases cover formats that do not fit their arguments, UTF-8 output through
 * what(), and the lookup of messages by code.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/core/ABSException.h"

namespace qd4 {
namespace {

TEST(ABSException, PlainFormPadsCodeWithZeros) {
  struct Case {
    // The code is padded to five digits, so 2011 appears as 02011.
    int code;
    const char16_t* expected;
  } cases[] = {
      {20056, u"Buffer size exceeded - Native error: 20056"},
      {2011, u"Buffer size exceeded - Native error: 02011"},
  };
  for (const Case& c : cases) {
    EABSException e(c.code, u"Buffer size exceeded");
    EXPECT_EQ(e.Message(), c.expected);
    EXPECT_EQ(e.NativeError(), c.code);
    EXPECT_EQ(e.ClassName(), u"EABSException");
  }
}

TEST(ABSException, FormatFormFillsArgumentsAndPadsCodeWithBlanks) {
  EABSException e(2011, u"Invalid bit no = %d, number of bits = %d", {12, int64_t(10000000000)});
  // This form pads with a blank instead of a zero, hence the two blanks before 2011. The second
  // number does not fit 32 bits, so %d must take 64-bit arguments.
  EXPECT_EQ(e.Message(), u"Invalid bit no = 12, number of bits = 10000000000 - Native error:  2011");
  EABSException t(30050, u"Unknown DataType: '%s'", {u"Unknown"});
  EXPECT_EQ(t.Message(), u"Unknown DataType: 'Unknown' - Native error: 30050");
  EABSException ch(30124, u"Not numeric argument in numeric operator '%s'", {char16_t(u'+')});
  EXPECT_EQ(ch.Message(), u"Not numeric argument in numeric operator '+' - Native error: 30124");
}

TEST(ABSException, ArgumentsThatDoNotFitGiveRawMessage) {
  // The four cases are a missing argument, one of the wrong type, an unknown specifier and a lone
  // percent sign. None of them may raise a different error: the raw format is kept with a notice,
  // and the native code survives.
  struct Case {
    EABSException e;
    const char16_t* expected;
  } cases[] = {
      {EABSException(30004, u"Limit = %d bytes", {}), u"Limit = %d bytes Arguments are invalid! - Native error: 30004"},
      {EABSException(30004, u"Limit = %d", {u"text"}), u"Limit = %d Arguments are invalid! - Native error: 30004"},
      {EABSException(30004, u"Bad %q", {1}), u"Bad %q Arguments are invalid! - Native error: 30004"},
      {EABSException(30004, u"Trailing %", {1}), u"Trailing % Arguments are invalid! - Native error: 30004"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.e.Message(), c.expected);
    EXPECT_EQ(c.e.NativeError(), 30004);
  }
}

TEST(ABSException, OutsideTextIsOnlyEverAnArgument) {
  // A percent sign in an argument is copied, never interpreted.
  UnicodeString outside = u"%d%s%n";
  EABSException e(30113, u"Unsupported Variant Type %s", {outside});
  // The arguments are filled in once, and the result is not scanned again for specifiers.
  EXPECT_EQ(e.Message(), u"Unsupported Variant Type %d%s%n - Native error: 30113");
}

TEST(ABSException, WhatGivesUtf8) {
  EABSException e(30016, u"Value is Null");
  EXPECT_STREQ(e.what(), "Value is Null - Native error: 30016");
}

TEST(ABSException, ErrorTableIsSortedAndFound) {
  auto t = ValuesErrorTable();
  EXPECT_TRUE(std::is_sorted(t.begin(), t.end(), [](auto& a, auto& b) { return a.Code < b.Code; }));
  // Stops the test on a null result, since the next line builds a string from the pointer. An
  // unknown code does give null.
  ASSERT_NE(FindNativeErrorMessage(30286), nullptr);
  EXPECT_EQ(UnicodeString(FindNativeErrorMessage(30286)), u"Cannot allocate 0 bytes");
  EXPECT_EQ(FindNativeErrorMessage(12345), nullptr);
}

}  // namespace
}  // namespace qd4
