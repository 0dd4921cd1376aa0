// Numbers to and from text, and the rounding routines.
//
// Every routine that writes or reads a decimal separator, thousand separator
// or currency sign takes the settings as its last argument and reads the
// process record (FormatSettings.h) when it is left out.  Malformed text
// raises EConvertError with the usual message ("'%s' is not a valid integer
// value", "'%s' is not a valid floating point value"); the Try forms return
// false instead and leave the output unchanged.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// ---- integers --------------------------------------------------------------

UnicodeString Int64ToStr(int64_t v);
// |v| in unsigned arithmetic, so that INT64_MIN does not overflow.
inline uint64_t Int64Magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }
// The number of characters Int64ToStr makes of v, and those characters
// written at Chars, which has room for them.
inline size_t Int64StrLength(int64_t v) {
  uint64_t m = Int64Magnitude(v);
  size_t n = v < 0 ? 2 : 1;
  for (; m >= 10000; m /= 10000) n += 4;
  return n + (m >= 10) + (m >= 100) + (m >= 1000);
}
void Int64ToChars(int64_t v, char16_t* Chars, size_t Length);
UnicodeString UInt64ToStr(uint64_t v);

// Decimal text of any integer type; unsigned values never turn negative.
template <std::integral T>
requires(!std::same_as<T, bool>) UnicodeString IntToStr(T v) {
  if constexpr (std::is_signed_v<T>) return Int64ToStr(static_cast<int64_t>(v));
  else return UInt64ToStr(static_cast<uint64_t>(v));
}

// Upper-case hex with at least `digits` digits.  Types of up to 32 bits show
// negative values as their 32-bit two's complement ("FFFFFFFF"), 64-bit types
// as 64-bit.
UnicodeString UInt64ToHex(uint64_t v, int digits);
template <std::integral T>
requires(!std::same_as<T, bool>) UnicodeString IntToHex(T v, int digits = 0) {
  if constexpr (sizeof(T) <= 4) return UInt64ToHex(static_cast<uint32_t>(v), digits);
  else return UInt64ToHex(static_cast<uint64_t>(v), digits);
}

// Text to integer: leading blanks are skipped, trailing characters are not
// allowed; an optional sign; decimal digits, or hex after "$", "0x" or "x".
// Hex texts may use the full unsigned width ("$FFFFFFFF" is -1 for 32 bits);
// decimal texts outside the range are an error.
int32_t StrToInt(UnicodeStringView s);
int64_t StrToInt64(UnicodeStringView s);
int32_t StrToIntDef(UnicodeStringView s, int32_t def);
int64_t StrToInt64Def(UnicodeStringView s, int64_t def);
bool TryStrToInt(UnicodeStringView s, int32_t& out);
bool TryStrToInt64(UnicodeStringView s, int64_t& out);

// ---- floating values ---------------------------------------------------------

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// A value as decimal digits: value = 0.Digits x 10^Exponent.  Digits has no
// trailing zeros and is empty for zero; Special marks infinities and NaN.
struct TFloatRec {
  enum TSpecial { fsNone, fsInf, fsNan };
  TSpecial Special = fsNone;
  bool Negative = false;
  int Exponent = 0;
  std::string Digits;
};

inline constexpr int NoDecimalLimit = 9999;

// The value rounded half away from zero to `precision` significant digits
// (1..18), then again to `decimals` decimals.
TFloatRec FloatToDecimal(Extended v, int precision, int decimals = NoDecimalLimit);
// The exact decimal digits of a currency amount, rounded half away from zero
// to `decimals` decimals.
TFloatRec CurrToDecimal(Currency c, int decimals = 4);

// General format with 15 significant digits: "1,5", "1E20", "1,5E-7".
UnicodeString FloatToStr(Extended v, const TFormatSettings& fs = FormatSettings());

// ffGeneral: shortest text with `precision` significant digits; scientific
// when the integer part has more digits than `precision` or the value is below
// 0.0001, with at least `digits` exponent digits ("1E20", "1E-5").
// ffExponent: "d,ddd...E+dd", `precision` digits, exponent of at least
// `digits` digits with its sign.
// ffFixed / ffNumber: `digits` decimals (0..18), ffNumber with thousand
// separators; scientific when the integer part exceeds `precision` digits.
// ffCurrency: ffNumber with the currency string placed by CurrencyFormat and
// NegCurrFormat.  Infinities and NaN give "INF", "-INF", "NAN".
UnicodeString FloatToStrF(Extended v, TFloatFormat format, int precision, int digits,
                          const TFormatSettings& fs = FormatSettings());
// The text of digits already rounded (FloatToDecimal, CurrToDecimal), laid
// out as FloatToStrF does; `precision` chooses scientific notation and the
// digit count of ffExponent.
UnicodeString FloatRecToText(const TFloatRec& rec, TFloatFormat format, int precision, int digits,
                             const TFormatSettings& fs = FormatSettings());

// Picture format: "0" digit or zero, "#" digit or nothing, "." decimal
// separator, "," thousand grouping, "E+00"/"E-00" scientific, '...' and
// "..." literal text, other characters as they are.  Up to three sections
// separated by ";": positive, negative (written without a minus sign), zero.
UnicodeString FormatFloat(UnicodeStringView mask, Extended v, const TFormatSettings& fs = FormatSettings());

// Text to floating value: blanks around the text are allowed; sign, digits
// with the settings' decimal separator, optional exponent "E[+-]dd"; "INF",
// "-INF" and "NAN" read back what FloatToStr writes.  No thousand separators.
Extended StrToFloat(UnicodeStringView s, const TFormatSettings& fs = FormatSettings());
Extended StrToFloatDef(UnicodeStringView s, Extended def, const TFormatSettings& fs = FormatSettings());
bool TryStrToFloat(UnicodeStringView s, Extended& out, const TFormatSettings& fs = FormatSettings());
bool TryStrToFloat(UnicodeStringView s, double& out, const TFormatSettings& fs = FormatSettings());

// ---- currency ------------------------------------------------------------------

// General format, up to four decimals, no currency sign: "1234,5".
UnicodeString CurrToStr(Currency c, const TFormatSettings& fs = FormatSettings());
UnicodeString CurrToStrF(Currency c, TFloatFormat format, int digits, const TFormatSettings& fs = FormatSettings());
// Text to currency, exact in decimal: digits beyond the fourth decimal are
// rounded half to even; out of range is an error.
Currency StrToCurr(UnicodeStringView s, const TFormatSettings& fs = FormatSettings());
Currency StrToCurrDef(UnicodeStringView s, Currency def, const TFormatSettings& fs = FormatSettings());
bool TryStrToCurr(UnicodeStringView s, Currency& out, const TFormatSettings& fs = FormatSettings());
// Value x 10000 rounded half to even; NaN, infinities and values outside
// +-922337203685477.5807 raise EConvertError ("'%s' is not a valid currency value").
Currency FloatToCurr(Extended v);
bool TryFloatToCurr(Extended v, Currency& out);
Extended CurrToFloat(Currency c);

// ---- rounding -----------------------------------------------------------------

// Nearest integer, halves to the even neighbour.  NaN, infinities and values
// outside int64 raise EInvalidOp.
int64_t Round(Extended v);
// Integer part toward zero; same range rule as Round.
int64_t Trunc(Extended v);
// Integer part toward zero, as a floating value.
Extended Int(Extended v);
// v minus its integer part (keeps the sign of v).
Extended Frac(Extended v);
// v rounded to a multiple of 10^digit, halves to even ("banker's").
Extended RoundTo(Extended v, int digit);
// v rounded to a multiple of 10^digit, halves away from zero.
Extended SimpleRoundTo(Extended v, int digit = -2);

}  // namespace qd4
