#include "db/core/ABSDecUtil.h"

#include <bit>
#include <cmath>

#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

const char16_t* const kModeWords[] = {u"",       u"HALFEVEN", u"HALFPOS", u"HALFNEG", u"HALFDOWN",
                                      u"HALFUP", u"RNDNEG",   u"RNDPOS",  u"RNDDOWN", u"RNDUP"};

// Relative tolerance: the double with bits 0x3CC3C0000001E5ED (~5.48e-16).
const double kEpsilon = std::bit_cast<double>(uint64_t(0x3CC3C0000001E5EDull));

// To the nearest integer, ties to even, as a signed 64-bit value.
Extended Nearest(Extended x) {
  if (!(std::fabs(x) < 9223372036854775808.0L)) throw EInvalidOp(u"Invalid floating point operation");
  return Extended(std::llrintl(x));
}

}  // namespace

Extended RoundToDecimals(int32_t Digits, uint8_t Mode, double Value) {
  if (!std::isfinite(Value) || Mode == rmNone) return Value;
  // Zero stays zero however many digits (0 x infinity below would not).
  if (Value == 0) return 0;
  // Past the extended range the power stays infinite: stop there, so a
  // count of two thousand million costs no more than one of five thousand.
  Extended p = 1;
  for (int64_t i = 0, n = Digits < 0 ? -int64_t(Digits) : Digits; i < n && std::isfinite(p); ++i) p *= 10;
  Extended v = Value;
  Extended tol = std::fabs(v * Extended(kEpsilon));
  Extended y = Digits >= 0 ? v * p : v / p;
  Extended e = Digits >= 0 ? tol * p : tol / p;
  Extended r;
  switch (Mode) {
    case rmHalfEven:
      r = Nearest(y - e);
      if (std::fmod(r, 2.0L) != 0) r = Nearest(y + e);
      break;
    case rmHalfPos: r = Nearest(y + e); break;
    case rmHalfNeg: r = Nearest(y - e); break;
    case rmHalfDown: r = Nearest(std::fabs(y) - e); break;
    case rmHalfUp: r = Nearest(std::fabs(y) + e); break;
    case rmRndNeg: r = Nearest(y + (e - 0.5L)); break;
    case rmRndPos: r = Nearest(y - (e - 0.5L)); break;
    case rmRndDown: r = Nearest(std::fabs(y) + (e - 0.5L)); break;
    case rmRndUp: r = Nearest(std::fabs(y) - (e - 0.5L)); break;
    default: r = Nearest(y); break;
  }
  // A value rounded to a power of ten past its own size is zero, also when
  // that power is infinite.
  Extended result = r == 0 ? 0 : Digits >= 0 ? r / p : r * p;
  bool onMagnitude = Mode == rmHalfDown || Mode == rmHalfUp || Mode == rmRndDown || Mode == rmRndUp;
  if (onMagnitude && Value < 0) result = -result;
  return result;
}

int RoundModeByName(UnicodeStringView Word) {
  UnicodeString up(Word);
  for (char16_t& c : up)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  for (int m = 1; m <= 9; ++m)
    if (up == kModeWords[m]) return m;
  return -1;
}

UnicodeString RoundModeName(uint8_t Mode) { return Mode >= 1 && Mode <= 9 ? kModeWords[Mode] : u""; }

}  // namespace qd4
