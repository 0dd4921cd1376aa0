// Pictures, format strings and number texts from outside: every routine
// either answers or raises EConvertError, and never reads outside its input
// (the sanitizer build checks the latter).
#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/MaskText.h"
#include "platform/rtl/NumConvert.h"

using namespace qd4;

namespace {

// Gives 0 to maxLen characters. The alphabet must not be empty, as its size is a divisor.
UnicodeString RandomText(std::mt19937& rng, UnicodeStringView alphabet, size_t maxLen) {
  UnicodeString s(rng() % (maxLen + 1), u' ');
  for (auto& c : s) c = alphabet[rng() % alphabet.size()];
  return s;
}

}  // namespace

TEST(MalformedText, RoutinesAnswerOrRaiseConvertError) {
  const TFormatSettings fs = TFormatSettings::Russian();
  // The fixed seed repeats the same inputs on each run of a build, so a failure can be reproduced.
  std::mt19937 rng(20240305);
  // The repeated percent sign makes directives more frequent.
  const UnicodeStringView formatChars = u"%%%-.*:0123456789dDsSfFeEgGnNmMpPuUxXz ";
  const UnicodeStringView pictureChars = u"0#.,;Ee+-'\" x";
  const UnicodeStringView dateChars = u"dDmMyYhHnNsSzZtTcC/:aAmMpP'\" ";
  const UnicodeStringView maskChars = u"!><\\09#LlAaCc:/_;() -";
  const UnicodeStringView numberChars = u"0123456789,.$xXeE+- ";
  const TFormatArg args[] = {5, 1.5, u"text", Currency{12345}, int64_t{-7}, u'c', nullptr};
  for (int round = 0; round < 3000; ++round) {
    UnicodeString f = RandomText(rng, formatChars, 12);
    try {
      // Passes the first 1 to 7 arguments, so missing and mismatched ones both occur; other
      // exception types still fail the test.
      Format(f, std::span<const TFormatArg>(args, 1 + rng() % 7), fs);
    } catch (const EConvertError&) {
    }
    // The cast to int comes before the subtraction, which would wrap in unsigned arithmetic; the
    // values span about -27027 to 27027.
    EXPECT_NO_THROW(
        FormatFloat(RandomText(rng, pictureChars, 14), (static_cast<int>(rng() % 2000001) - 1000000) / 37.0, fs));
    EXPECT_NO_THROW(
        FormatDateTime(RandomText(rng, dateChars, 14), (static_cast<int>(rng() % 200001) - 100000) / 7.0, fs));
    EXPECT_NO_THROW(FormatMaskText(RandomText(rng, maskChars, 12), RandomText(rng, numberChars, 10), fs));
    UnicodeString n = RandomText(rng, numberChars, 10);
    // The results are never read: these calls may answer false, but must not raise.
    Extended e;
    int64_t i;
    Currency c;
    TDateTime d;
    EXPECT_NO_THROW(TryStrToFloat(n, e, fs));
    EXPECT_NO_THROW(TryStrToInt64(n, i));
    EXPECT_NO_THROW(TryStrToCurr(n, c, fs));
    EXPECT_NO_THROW(TryStrToDateTime(RandomText(rng, u"0123456789.: APM", 16), d, fs));
  }
}
