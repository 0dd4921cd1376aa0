/*
 * Checks that HtmlDecode replaces named, decimal and hexadecimal character references and copies
 * text it cannot decode unchanged.
 */
#include "scriptlib/host/HtmlDecode.h"

#include <gtest/gtest.h>

namespace qd4 {
namespace {

// Decoding makes a single pass, so &amp;amp; gives &amp; and not &. Names are case-sensitive, and
// a missing semicolon leaves the text as it is.
TEST(HtmlDecode, References) {
  struct TCase {
    const char* In;
    const char* Out;
  } cases[] = {
      {"plain text", "plain text"},
      {"&lt;p&gt;", "<p>"},
      {"a &amp;amp; b", "a &amp; b"},
      {"&AElig;&aelig;&euro;&hearts;&apos;", "Ææ€♥'"},
      {"&#65;&#x42;&#X43;&#1071;", "ABCЯ"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#0; &#xD800; &#x110000; &#; &#x; &#12a;", "&#0; &#xD800; &#x110000; &#; &#x; &#12a;"},
      {"&unknown; &LT; & &amp", "&unknown; &LT; & &amp"},
      {"&&amp;;", "&&;"},
      {"&lt", "&lt"},
  };
  for (const TCase& c : cases) EXPECT_EQ(UnicodeToUtf8(HtmlDecode(U8(c.In))), c.Out) << c.In;
}

}  // namespace
}  // namespace qd4
