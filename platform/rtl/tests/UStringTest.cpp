#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

using namespace qd4;

TEST(UString, Utf8RoundTrip) {
  const char* cases[] = {"", "abc", "Привет, мир", "\xF0\x9F\x98\x80 smile", "€ and ё"};
  for (const char* c : cases) EXPECT_EQ(UnicodeToUtf8(Utf8ToUnicode(c)), c) << c;
  EXPECT_EQ(Utf8ToUnicode("\xF0\x9F\x98\x80").size(), 2u);  // one surrogate pair
}

// The ASCII head is taken eight bytes at a time: a character of two bytes,
// and a malformed byte, at every place in and around the first blocks.
TEST(UString, Utf8AfterAnAsciiHeadOfAnyLength) {
  for (size_t at = 0; at <= 20; ++at) {
    const std::string head(at, 'a');
    EXPECT_EQ(Utf8ToUnicode(head), UnicodeString(at, u'a'));
    EXPECT_EQ(Utf8ToUnicode(head + "\xD1\x91z"), UnicodeString(at, u'a') + u"\u0451z") << at;
    EXPECT_EQ(Utf8ToUnicode(head + "\xFFz"), UnicodeString(at, u'a') + u"\uFFFDz") << at;
  }
}

TEST(UString, MalformedBecomesReplacement) {
  struct {
    const char* in;
    UnicodeString out;
  } cases[] = {
      {"\xFF", u"\uFFFD"},            // never valid
      {"a\xC3", u"a\uFFFD"},          // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},  // overlong
      {"\xED\xA0\x80", u"\uFFFD"},    // encoded surrogate
  };
  for (auto& c : cases) EXPECT_EQ(Utf8ToUnicode(c.in), c.out) << c.in;
  EXPECT_EQ(UnicodeToUtf8(UnicodeString(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(Exceptions, ClassNameAndMessage) {
  try {
    throw EConvertError(U8("'x' не число"));
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), u"EConvertError");
    EXPECT_STREQ(e.what(), "'x' не число");
  }
  try {
    Abort();
  } catch (const EAbort& e) {
    EXPECT_EQ(e.ClassName(), u"EAbort");
  }
}
