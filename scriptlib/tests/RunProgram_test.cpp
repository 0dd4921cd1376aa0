/*
 * Checks how a command line is split into arguments and how programs are started, with and without
 * waiting for their end.
 */
#include "scriptlib/host/RunProgram.h"

#include <gtest/gtest.h>

namespace qd4 {
namespace {

TEST(RunProgram, SplitsCommandLines) {
  struct TCase {
    const char16_t* Line;
    std::vector<UnicodeString> Args;
  } cases[] = {
      {u"", {}},
      {u"  prog  a\tb ", {u"prog", u"a", u"b"}},
      {u"prog \"a b\" c", {u"prog", u"a b", u"c"}},
      {u"prog a\"b c\"d", {u"prog", u"ab cd"}},
      {u"prog \"\"", {u"prog", u""}},
      {u"prog a\\\"b", {u"prog", u"a\"b"}},
      {u"prog a\\\\\"b c\"", {u"prog", u"a\\b c"}},
      {u"prog C:\\dir\\x.txt", {u"prog", u"C:\\dir\\x.txt"}},
      {u"prog \"unclosed a", {u"prog", u"unclosed a"}},
  };
  // A backslash is special only before a quote: \" gives a plain quote, while \\" gives one
  // backslash and opens a quoted part, so a\\"b c" becomes a\b c.
  for (const TCase& c : cases) EXPECT_EQ(SplitCommandLine(c.Line), c.Args) << UnicodeToUtf8(c.Line);
}

TEST(RunProgram, WaitsForTheProgram) {
  EXPECT_EQ(RunAndWait({u"no-such-program-qd4"}), -1);
  EXPECT_EQ(RunAndWait({}), -1);
  EXPECT_GT(RunAndWait({u"true"}), 0);
  EXPECT_GT(RunAndWait({u"/bin/sh", u"-c", u"exit 3"}), 0);  // its exit code is not the answer
  EXPECT_FALSE(StartProgram({u"no-such-program-qd4"}));
  EXPECT_TRUE(StartProgram({u"true"}));
}

}  // namespace
}  // namespace qd4
