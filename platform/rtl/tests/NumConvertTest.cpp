/*
 * Pins the text forms of integers, floats and Currency amounts, and the rounding of each
 * conversion between them. Most tests push a table through one converter and compare exact text or
 * values, with kRu or kDot passed in so that the ambient settings do not matter; PinnedSettings
 * covers the ambient ones. Parsers come in three forms that must agree on what is bad input: the
 * Try form returns false and leaves its output alone, the plain form raises EConvertError, and the
 * Def form returns the fallback. Formatting sends halves away from zero, while Round and the
 * conversions to Currency send them to the even neighbour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"

using namespace qd4;

namespace {

// Russian defaults with the non-breaking thousand separator written as "_"
// in the expectations below, for readability.
UnicodeString Ru(const char* utf8) {
  UnicodeString s = U8(utf8);
  // Replaced after decoding, because U+00A0 is a single UTF-16 unit but two bytes in UTF-8. An
  // expectation passed through here therefore cannot contain a real underscore.
  for (auto& c : s)
    if (c == u'_') c = u'\u00A0';
  return s;
}

const TFormatSettings kRu = TFormatSettings::Russian();
const TFormatSettings kDot = TFormatSettings::Invariant();

}  // namespace

TEST(IntConvert, IntToStrAndHex) {
  EXPECT_EQ(IntToStr(0), u"0");
  EXPECT_EQ(IntToStr(-5), u"-5");
  EXPECT_EQ(IntToStr(int64_t{3000000000}), u"3000000000");
  // The magnitude of the minimum does not fit int64_t, so a conversion that simply negates first
  // would overflow.
  EXPECT_EQ(IntToStr(std::numeric_limits<int64_t>::min()), u"-9223372036854775808");
  EXPECT_EQ(IntToStr(std::numeric_limits<uint64_t>::max()), u"18446744073709551615");
  EXPECT_EQ(IntToStr(4000000000u), u"4000000000");
  // Every digit count, odd and even, and the boundaries between them.
  for (int64_t v : std::initializer_list<int64_t>{9LL, 10LL, 99LL, 100LL, 101LL, 909LL, 1000LL, 12345LL, 999999LL,
                                                  1000001LL, std::numeric_limits<int64_t>::max()}) {
    // std::to_string serves as the independent reference. The minimum is left out of this list
    // because -v would overflow for it.
    EXPECT_EQ(UnicodeToUtf8(IntToStr(v)), std::to_string(v));
    EXPECT_EQ(UnicodeToUtf8(IntToStr(-v)), std::to_string(-v));
  }
  // The characters written in place: the length first, then exactly that many.
  for (int64_t v : std::initializer_list<int64_t>{0LL, 7LL, -7LL, 10LL, -99LL, 1000LL, 9999LL, 10000LL, -123456LL,
                                                  99999999LL, 100000000LL, std::numeric_limits<int64_t>::max(),
                                                  std::numeric_limits<int64_t>::min()}) {
    const size_t n = Int64StrLength(v);
    // One "#" on either side guards the n characters. For -7 the length is 2 and the buffer must
    // end as "#-7#"; a length that is off by one leaves a stray "#" or destroys a guard.
    UnicodeString text(n + 2, u'#');
    Int64ToChars(v, text.data() + 1, n);
    EXPECT_EQ(text, u"#" + Int64ToStr(v) + u"#") << v;
  }
  // The second argument is a minimum digit count, not a width: 255 is padded to 00FF, while
  // 0x1234ABCD keeps all eight digits when asked for 2.
  EXPECT_EQ(IntToHex(255, 4), u"00FF");
  EXPECT_EQ(IntToHex(-1), u"FFFFFFFF");
  // A negative number shows the full width of its own type, so the int64_t gives sixteen F's even
  // with a minimum of 4.
  EXPECT_EQ(IntToHex(int64_t{-1}, 4), u"FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0x1234ABCDu, 2), u"1234ABCD");
}

// Leading blanks are skipped but trailing ones are refused. Hex text fills the whole 32-bit
// pattern, so $FFFFFFFF reads as -1, whereas decimal 2147483648 is out of range and $100000000
// needs a 33rd bit. Only ASCII digits count, which is why U+0661 fails.
TEST(IntConvert, StrToIntTable) {
  struct {
    const char16_t* in;
    bool ok;
    int32_t v;
  } cases[] = {
      {u"123", true, 123},
      {u"  42", true, 42},
      {u"-17", true, -17},
      {u"+5", true, 5},
      {u"$FF", true, 255},
      {u"0x1A", true, 26},
      {u"x10", true, 16},
      {u"-$10", true, -16},
      {u"$FFFFFFFF", true, -1},
      {u"2147483647", true, 2147483647},
      {u"-2147483648", true, INT32_MIN},
      {u"007", true, 7},
      {u"", false, 0},
      {u" ", false, 0},
      {u"12 ", false, 0},
      {u"2147483648", false, 0},
      {u"12a", false, 0},
      {u"$", false, 0},
      {u"1.5", false, 0},
      {u"--1", false, 0},
      {u"0x", false, 0},
      {u"$100000000", false, 0},
      {u"\u0661", false, 0},
  };
  for (auto& c : cases) {
    // A sentinel that no row expects, so a write on the failing path can be told from an untouched
    // output.
    int32_t v = -99;
    EXPECT_EQ(TryStrToInt(c.in, v), c.ok) << UnicodeToUtf8(c.in);
    if (c.ok) {
      EXPECT_EQ(v, c.v) << UnicodeToUtf8(c.in);
      EXPECT_EQ(StrToInt(c.in), c.v);
    } else {
      EXPECT_EQ(v, -99) << "output untouched on failure";
      EXPECT_THROW(StrToInt(c.in), EConvertError) << UnicodeToUtf8(c.in);
      EXPECT_EQ(StrToIntDef(c.in, 7), 7);
    }
  }
}

TEST(IntConvert, StrToInt64AndMessage) {
  EXPECT_EQ(StrToInt64(u"9223372036854775807"), INT64_MAX);
  EXPECT_EQ(StrToInt64(u"-9223372036854775808"), INT64_MIN);
  // The hex rule at 64 bits: sixteen F's are the bit pattern of -1.
  EXPECT_EQ(StrToInt64(u"$FFFFFFFFFFFFFFFF"), -1);
  EXPECT_EQ(StrToInt64(u"3000000000"), 3000000000);
  EXPECT_EQ(StrToInt64Def(u"9223372036854775808", 1), 1);
  try {
    StrToInt(u"abc");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'abc' is not a valid integer value");
  }
}

TEST(FloatConvert, FloatToStrTable) {
  struct {
    Extended v;
    const char* ru;
    const char* dot;
  } cases[] = {
      {0, "0", "0"},
      {1.5, "1,5", "1.5"},
      {-2.25, "-2,25", "-2.25"},
      {1e20, "1E20", "1E20"},
      {1.5e20, "1,5E20", "1.5E20"},
      {-1.5e-7, "-1,5E-7", "-1.5E-7"},
      {123456789012345.0, "123456789012345", "123456789012345"},
      {1e15, "1E15", "1E15"},
      {0.1 + 0.2, "0,3", "0.3"},
      {1.0 / 3, "0,333333333333333", "0.333333333333333"},
      {2.0 / 3, "0,666666666666667", "0.666666666666667"},
      {0.0001, "0,0001", "0.0001"},
      {0.00001, "1E-5", "1E-5"},
      {0.00012, "0,00012", "0.00012"},
      {0.000001, "1E-6", "1E-6"},
      {1234567.0, "1234567", "1234567"},
      {std::numeric_limits<double>::infinity(), "INF", "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF", "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(FloatToStr(c.v, kRu), U8(c.ru)) << c.ru;
    EXPECT_EQ(FloatToStr(c.v, kDot), U8(c.dot)) << c.dot;
  }
}

TEST(FloatConvert, FloatToStrFTable) {
  struct {
    Extended v;
    TFloatFormat f;
    // prec is the number of significant digits. digits means decimals for ffFixed, ffNumber and
    // ffCurrency, but the least number of exponent digits for ffExponent and ffGeneral. So 1234.5
    // as ffExponent with 4 and 2 gives 1,235E+03, and ffGeneral with 3 turns to an exponent
    // because the integer part has four digits.
    int prec, digits;
    const char* ru;
  } cases[] = {
      {1234.5, ffFixed, 15, 2, "1234,50"},
      {1234.5, ffNumber, 15, 2, "1_234,50"},
      {1234567.891, ffNumber, 15, 0, "1_234_568"},
      {1234.5, ffCurrency, 15, 2, "1_234,50 ₽"},
      {-1234.5, ffCurrency, 15, 2, "-1_234,50 ₽"},
      {1234.5, ffExponent, 4, 2, "1,235E+03"},
      {-0.00012, ffExponent, 3, 0, "-1,20E-4"},
      {0, ffExponent, 3, 3, "0,00E+000"},
      {1234.5, ffGeneral, 3, 0, "1,23E3"},
      {1234.5, ffGeneral, 3, 2, "1,23E03"},
      {0.125, ffFixed, 15, 2, "0,13"},  // halves round away from zero
      {2.5, ffFixed, 15, 0, "3"},
      {-2.5, ffFixed, 15, 0, "-3"},
      {-0.001, ffFixed, 15, 2, "0,00"},  // no "-0,00"
      {9.999, ffFixed, 15, 2, "10,00"},  // carry into a new digit
      {0.5, ffNumber, 15, 0, "1"},
      {1e20, ffFixed, 15, 2, "1E20"},  // integer part longer than the precision
  };
  for (auto& c : cases) EXPECT_EQ(FloatToStrF(c.v, c.f, c.prec, c.digits, kRu), Ru(c.ru)) << c.ru;
}

TEST(FloatConvert, CurrencyLayouts) {
  TFormatSettings fs = kDot;
  fs.CurrencyString = UnicodeString(1, u'$');
  struct {
    // pos selects the layout of positive amounts and neg that of negative ones. The two are
    // independent fields of the settings: 2 gives "$ 1.50" and 12 gives "$ -1.50".
    int pos, neg;
    const char16_t *p, *n;
  } cases[] = {{0, 0, u"$1.50", u"($1.50)"},
               {1, 5, u"1.50$", u"-1.50$"},
               {2, 12, u"$ 1.50", u"$ -1.50"},
               {3, 15, u"1.50 $", u"(1.50 $)"}};
  for (auto& c : cases) {
    fs.CurrencyFormat = static_cast<uint8_t>(c.pos);
    fs.NegCurrFormat = static_cast<uint8_t>(c.neg);
    EXPECT_EQ(FloatToStrF(1.5, ffCurrency, 15, 2, fs), c.p);
    EXPECT_EQ(FloatToStrF(-1.5, ffCurrency, 15, 2, fs), c.n);
  }
}

// "0" forces a digit and "#" shows one only where it is significant. Digits fill the mask outward
// from the decimal point, so "000-00" turns 12345 into 123-45, and surplus integer digits are
// still shown. Sections after ";" serve negative and zero values, and the negative one supplies
// its own sign. A value that rounds to zero in its section takes the zero section, as -0.04 does
// under "0.0;-0.0;zero". "E+" shows the exponent's sign in both directions, "E-" only when it is
// negative.
TEST(FloatConvert, FormatFloatTable) {
  struct {
    const char* mask;
    Extended v;
    const char* ru;
  } cases[] = {
      {"0.00", 3.14159, "3,14"},
      {"0.00", 2.675, "2,68"},
      {"#,##0.00", 1234567.891, "1_234_567,89"},
      {"#,##0", -1234, "-1_234"},
      {"#,##0", 12, "12"},
      {"0.##", 1.5, "1,5"},
      {"0.##", 2, "2"},
      {"#.##", 0.5, ",5"},
      {".00", 12.5, "12,50"},
      {"000", 7, "007"},
      {"0", 1234, "1234"},
      {"#", 0, ""},
      {"0", -0.4, "0"},
      {"000-00", 12345, "123-45"},
      {"0.00;(0.00)", -5, "(5,00)"},
      {"0.00;(0.00)", 5, "5,00"},
      {"0.00;;'ноль'", 0, "ноль"},
      {"0.0;-0.0;zero", -0.04, "zero"},
      {"0.00E+00", 1234.5, "1,23E+03"},
      {"0.0E-0", 0.00012, "1,2E-4"},
      {"0.0E-0", 12000, "1,2E4"},
      {"00.0E+0", 1234.5, "12,3E+2"},
      {"'Итого: '0.00", 5, "Итого: 5,00"},
      {"\"x\"0", 3, "x3"},
      {"0.00 руб.", 7.1, "7,10 руб."},
      {"", 1.5, "1,5"},
  };
  for (auto& c : cases) EXPECT_EQ(FormatFloat(U8(c.mask), c.v, kRu), Ru(c.ru)) << c.mask;
  EXPECT_EQ(FormatFloat(u"#,##0.00", 1234.5, kDot), u"1,234.50");
}

// Blanks are accepted on both sides here, unlike for integers. The separator may lead or trail the
// digits but not stand alone, and a space inside the number is refused. Too small an exponent
// reads as 0, while too large a one is an error.
TEST(FloatConvert, StrToFloatTable) {
  struct {
    const char16_t* in;
    bool ok;
    Extended v;
  } cases[] = {
      {u"1,5", true, 1.5},   {u" -2,25 ", true, -2.25}, {u"1E3", true, 1000}, {u"1,5e-2", true, 0.015L},
      {u"+3", true, 3},      {u",5", true, 0.5},        {u"5,", true, 5},     {u"1e-5000", true, 0},
      {u"1.5", false, 0},    {u"", false, 0},           {u"abc", false, 0},   {u"1,5,6", false, 0},
      {u"1 000", false, 0},  {u"e5", false, 0},         {u"1e", false, 0},    {u"1e+", false, 0},
      {u"1e5000", false, 0}, {u",", false, 0},          {u"--1", false, 0},
  };
  for (auto& c : cases) {
    Extended v = -99;
    EXPECT_EQ(TryStrToFloat(c.in, v, kRu), c.ok) << UnicodeToUtf8(c.in);
    if (c.ok) {
      // The comparison is exact, which is why the table writes 0.015L: where Extended is wider
      // than double, a plain 0.015 would lack the low bits.
      EXPECT_EQ(v, c.v) << UnicodeToUtf8(c.in);
    } else {
      EXPECT_EQ(v, -99);
      EXPECT_THROW(StrToFloat(c.in, kRu), EConvertError) << UnicodeToUtf8(c.in);
      EXPECT_EQ(StrToFloatDef(c.in, 4, kRu), 4);
    }
  }
  EXPECT_EQ(StrToFloat(u"1.5", kDot), 1.5);
  EXPECT_THROW(StrToFloat(u"1,5", kDot), EConvertError);
  EXPECT_TRUE(std::isinf(StrToFloat(u"-INF", kRu)));
  // NaN compares unequal even to itself, so it has to be tested with isnan.
  EXPECT_TRUE(std::isnan(StrToFloat(u"NAN", kRu)));
  double d = 0;
  EXPECT_FALSE(TryStrToFloat(u"1e400", d, kRu)) << "beyond double";
  try {
    StrToFloat(u"x", kRu);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), u"'x' is not a valid floating point value");
  }
}

TEST(FloatConvert, TextRoundTrip) {
  const double values[] = {0.1, 1.0 / 3, 123456.789, -9.87654321e-12, 6.02214076e23, 1e308};
  for (double v : values) {
    double back = static_cast<double>(StrToFloat(FloatToStr(v, kRu), kRu));
    // The text carries 15 significant digits, not the 17 a double can need, so the way back is not
    // bit-exact. The tolerance is scaled by the value because the inputs run from about 1e-11 to
    // 1e308.
    EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << v;
  }
}

TEST(FloatConvert, PinnedSettings) {
  {
    // A pin replaces the ambient settings until its scope ends, and pins nest: closing the inner
    // one brings back this pin's "." together with the U+00A0 thousand separator. The last check
    // needs a decimal comma as the ambient default.
    TFormatSettingsPin pin(u'.');
    EXPECT_EQ(FloatToStr(1.5), u"1.5");
    EXPECT_EQ(StrToFloat(u"2.5"), 2.5);
    EXPECT_EQ(FormatSettings().ThousandSeparator, u'\u00A0') << "only the decimal separator is pinned";
    {
      TFormatSettingsPin inner(kDot);
      EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 1), u"1,234.5");
    }
    EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 1), u"1\u00A0234.5");
  }
  EXPECT_EQ(FloatToStr(1.5), u"1,5") << "restored";
}

TEST(CurrencyConvert, ToAndFromText) {
  // Currency counts ten-thousandths in an int64_t, so 12345000 is 1234.5 and INT64_MAX is
  // 922337203685477.5807.
  EXPECT_EQ(CurrToStr(Currency{12345000}, kRu), u"1234,5");
  EXPECT_EQ(CurrToStr(Currency{-1}, kRu), u"-0,0001");
  EXPECT_EQ(CurrToStr(Currency{0}, kRu), u"0");
  EXPECT_EQ(CurrToStr(Currency{INT64_MAX}, kRu), u"922337203685477,5807");
  EXPECT_EQ(CurrToStrF(Currency{12345000}, ffCurrency, 2, kRu), Ru("1_234,50 ₽"));
  EXPECT_EQ(CurrToStrF(Currency{12345}, ffFixed, 2, kRu), u"1,23");
  EXPECT_EQ(CurrToStrF(Currency{12355}, ffFixed, 2, kRu), u"1,24");
  // Text is rounded to ten-thousandths by its decimal digits: 0,00015 is 1.5 units and gives 2,
  // 0,00025 is 2.5 units and also gives 2, and 0,000251 is just past the half and gives 3. The
  // limits are exact, with the minimum reaching one unit further than the maximum.
  struct {
    const char16_t* in;
    bool ok;
    int64_t scaled;
  } cases[] = {
      {u"1234,5678", true, 12345678},
      {u"-1,5", true, -15000},
      {u"0,00005", true, 0},  // half to even
      {u"0,00015", true, 2},
      {u"0,00025", true, 2},
      {u"0,000251", true, 3},
      {u"1E2", true, 1000000},
      {u"0,000000001", true, 0},
      {u"922337203685477,5807", true, INT64_MAX},
      {u"-922337203685477,5808", true, INT64_MIN},
      {u"922337203685477,5808", false, 0},
      {u"1E20", false, 0},
      {u"12x", false, 0},
      {u"INF", false, 0},
  };
  for (auto& c : cases) {
    Currency v{-99};
    EXPECT_EQ(TryStrToCurr(c.in, v, kRu), c.ok) << UnicodeToUtf8(c.in);
    if (c.ok) EXPECT_EQ(v.Value, c.scaled) << UnicodeToUtf8(c.in);
    else EXPECT_THROW(StrToCurr(c.in, kRu), EConvertError);
  }
}

TEST(CurrencyConvert, FloatToCurrRoundsHalfToEven) {
  // 0.03125 and 0.09375 are exact binary values lying on a half of 1/10000.
  EXPECT_EQ(FloatToCurr(0.03125).Value, 312);
  // This is 937.5 units and goes up to 938, while the 312.5 above goes down to 312, so neither
  // plain rounding up nor truncation would satisfy both.
  EXPECT_EQ(FloatToCurr(0.09375).Value, 938);
  EXPECT_EQ(FloatToCurr(-0.03125).Value, -312);
  EXPECT_EQ(FloatToCurr(1.5).Value, 15000);
  EXPECT_EQ(CurrToFloat(Currency{15000}), 1.5);
  EXPECT_THROW(FloatToCurr(1e300), EConvertError);
  EXPECT_THROW(FloatToCurr(std::numeric_limits<double>::quiet_NaN()), EConvertError);
  Currency c{5};
  // 9.3e14 is 9.3e18 units, just above the int64_t limit of about 9.22e18; the output must keep
  // its 5.
  EXPECT_FALSE(TryFloatToCurr(9.3e14, c));
  EXPECT_EQ(c.Value, 5);
}

// Round takes halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Trunc cuts toward
// zero, so -2.7 gives -2. Results outside int64_t, and NaN, raise EInvalidOp rather than
// EConvertError.
TEST(Rounding, Table) {
  struct {
    Extended v;
    int64_t round, trunc;
  } cases[] = {{2.5, 2, 2}, {3.5, 4, 3}, {-2.5, -2, -2}, {-3.5, -4, -3}, {2.4, 2, 2}, {-2.7, -3, -2}, {0.5, 0, 0}};
  for (auto& c : cases) {
    EXPECT_EQ(Round(c.v), c.round) << static_cast<double>(c.v);
    EXPECT_EQ(Trunc(c.v), c.trunc) << static_cast<double>(c.v);
  }
  EXPECT_EQ(Frac(2.75), 0.75);
  EXPECT_EQ(Frac(-2.75), -0.75);
  EXPECT_EQ(Int(-2.7), -2);
  EXPECT_THROW(Round(1e30), EInvalidOp);
  EXPECT_THROW(Trunc(std::numeric_limits<double>::quiet_NaN()), EInvalidOp);
  // The second argument is the power of ten to round to: 3 means thousands and -3 means three
  // decimals.
  EXPECT_EQ(RoundTo(1234567, 3), 1235000);
  EXPECT_EQ(RoundTo(2.5, 0), 2);
  EXPECT_EQ(RoundTo(3.5, 0), 4);
  EXPECT_NEAR(static_cast<double>(RoundTo(1.2345678, -3)), 1.235, 1e-12);
  // SimpleRoundTo differs from RoundTo on halves, which go away from zero: 2.5 gives 3 where
  // RoundTo gives 2. Without a second argument it keeps two decimals.
  EXPECT_EQ(SimpleRoundTo(2.5, 0), 3);
  EXPECT_EQ(SimpleRoundTo(-2.5, 0), -3);
  EXPECT_NEAR(static_cast<double>(SimpleRoundTo(1234.5678)), 1234.57, 1e-9);
  EXPECT_EQ(SimpleRoundTo(1250, 2), 1300);
}
