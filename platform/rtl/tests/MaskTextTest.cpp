/*
 * Runs FormatMaskText over masks and values and compares the text exactly, blanks included. The
 * first rows have 1 as the mask's second field, or no such field, and values that bring their own
 * separators. The rows with 0 pass bare characters, and the literals are put between them.
 */
#include <gtest/gtest.h>

#include "platform/rtl/MaskText.h"

using namespace qd4;

TEST(MaskText, Table) {
  const TFormatSettings ru = TFormatSettings::Russian();
  struct {
    const char16_t* mask;
    const char16_t* value;
    const char16_t* shown;
  } cases[] = {
      // literals in the value
      {u"!99/99/0000;1;_", u"12.05.2024", u"12.05.2024"},
      {u"!99/99/0000;1;_", u"1.5.2024", u" 1. 5.2024"},
      {u"99/99/0000;1;_", u"1.5.2024", u"1 .5 .2024"},
      {u"(999) 000-0000;1;_", u"(555) 123-4567", u"(555) 123-4567"},
      {u"99:99", u"9:30", u"9 :30"},
      {u"99/99/0000;1;_", u"", u"  .  .    "},
      // literals inserted
      {u"!99/99/0000;0;_", u"12052024", u"12.05.2024"},
      {u"(999) 000-0000;0;_", u"5551234567", u"(555) 123-4567"},
      {u"(999) 000-0000;0;_", u"555123", u"(555) 123-    "},
      {u"+7 (000) 000-00-00;0;_", u"9161234567", u"+7 (916) 123-45-67"},
      {u"!999;0;_", u"12", u" 12"},
      {u"\\A000;0;_", u"123", u"A123"},
      {u">LL_00;0;_", u"ab12", u"ab 12"},
      {u"00;0;_", u"1234", u"1234"},  // nothing dropped
      {u"!00-00;0;_", u"12345", u"123-45"},
  };
  for (auto& c : cases)
    EXPECT_EQ(FormatMaskText(c.mask, c.value, ru), c.shown) << UnicodeToUtf8(c.mask) << " " << UnicodeToUtf8(c.value);
  // The "/" of a mask comes out as the date separator of the given settings, "." for ru but "/"
  // here.
  EXPECT_EQ(FormatMaskText(u"99/99/0000;0;_", u"12052024", TFormatSettings::Invariant()), u"12/05/2024");
}
