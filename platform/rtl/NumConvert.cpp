/*
 * Converts integers, floating values and four-decimal currency to UTF-16 text and back. On the way
 * out, a float or currency value becomes a TFloatRec of decimal digits and an exponent, is rounded
 * there in decimal, and is then laid out by a standard format or a picture. On the way in,
 * SplitNumber cuts the text into pieces that the float and currency parsers share, while integers
 * have their own parser. The Try functions report bad text by returning false, the Def functions
 * substitute a default, and the plain ones go through ConvertErrorFmt. The file ends with rounding
 * helpers that work on the floating value itself.
 */
#include "platform/rtl/NumConvert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/rtl/ConvertConsts.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

// ---- integers --------------------------------------------------------------

namespace {
// "00" to "99", each pair read as one 32-bit unit.
struct TDigitPairs {
  // The pair for n starts at index 2n, so 42 is found at 84 and 85.
  char16_t C[200];
  constexpr TDigitPairs() : C{} {
    for (int i = 0; i < 100; ++i) {
      C[2 * i] = static_cast<char16_t>(u'0' + i / 10);
      C[2 * i + 1] = static_cast<char16_t>(u'0' + i % 10);
    }
  }
};
constexpr TDigitPairs kPairs;

// Writes towards lower addresses from end and adds no terminator; the caller provides the room.
// 12345 goes out as "45", then "23", then the single "1". Zero still yields one "0".
template <typename U>
char16_t* Digits(U v, char16_t* end) {
  while (v >= 100) {
    const unsigned i = static_cast<unsigned>(v % 100) * 2;
    v /= 100;
    end -= 2;
    std::memcpy(end, kPairs.C + i, 2 * sizeof(char16_t));
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kPairs.C + static_cast<unsigned>(v) * 2, 2 * sizeof(char16_t));
  } else {
    *--end = static_cast<char16_t>(u'0' + v);
  }
  return end;
}

// Decimal digits written backwards into the end of a UTF-16 buffer, two at a
// time, in 32-bit arithmetic where the value allows; answers the first
// character.
char16_t* DecimalDigits(uint64_t v, char16_t* end) {
  if (v <= UINT32_MAX) return Digits(static_cast<uint32_t>(v), end);
  return Digits(v, end);
}
}  // namespace

// The largest 64-bit value has 20 digits, so 24 units are enough.
UnicodeString UInt64ToStr(uint64_t v) {
  char16_t buf[24];
  char16_t* end = buf + 24;
  const char16_t* b = DecimalDigits(v, end);
  return UnicodeString(b, static_cast<size_t>(end - b));
}

// Length must be the exact length of the text, sign included: -42 needs 3. The digits are set
// against the right end but the minus goes to the first position, so a larger Length would leave a
// gap unwritten between them.
void Int64ToChars(int64_t v, char16_t* Chars, size_t Length) {
  DecimalDigits(Int64Magnitude(v), Chars + Length);
  if (v < 0) *Chars = u'-';
}

UnicodeString Int64ToStr(int64_t v) {
  char16_t buf[24];
  char16_t* end = buf + 24;
  // The magnitude has at most 19 digits, which leaves room in the buffer for the minus put in
  // front.
  char16_t* b = DecimalDigits(Int64Magnitude(v), end);
  if (v < 0) *--b = u'-';
  return UnicodeString(b, static_cast<size_t>(end - b));
}

// Collects hex digits lowest first and reverses them at the end. The digits argument is a minimum
// width: 255 with 4 gives "00FF", while a longer number is not cut.
UnicodeString UInt64ToHex(uint64_t v, int digits) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  UnicodeString out;
  // The test comes after the first pass so that zero still produces a digit.
  do {
    out.push_back(kHex[v & 15]);
    v >>= 4;
  } while (v);
  // The cap keeps a large requested width from growing the string beyond 32 characters.
  digits = std::min(digits, 32);
  while (static_cast<int>(out.size()) < digits) out.push_back(u'0');
  std::reverse(out.begin(), out.end());
  return out;
}

namespace {

// `bits` is 32 or 64.  Decimal texts must fit the signed range; hex texts
// the unsigned range, reinterpreted as signed.
bool ParseInt(UnicodeStringView s, int bits, int64_t& out) {
  // Leading blanks are skipped, but a trailing blank reaches the digit loop and makes the text
  // invalid.
  size_t i = 0, n = s.size();
  while (i < n && s[i] == u' ') ++i;
  bool neg = false;
  if (i < n && (s[i] == u'+' || s[i] == u'-')) neg = s[i++] == u'-';
  bool hex = false;
  if (i < n && s[i] == u'$') {
    hex = true;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    hex = true;
    i += 2;
  } else if (i < n && (s[i] == u'x' || s[i] == u'X')) {
    hex = true;
    ++i;
  }
  // Refuses empty text, a lone sign and a bare hex prefix.
  if (i == n) return false;
  // The digits are gathered unsigned, even for decimal texts; the signed limit is checked after
  // the loop.
  const uint64_t umax = bits == 32 ? 0xFFFFFFFFull : ~0ull;
  uint64_t v = 0;
  for (; i < n; ++i) {
    char16_t c = s[i];
    unsigned d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (hex && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (hex && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return false;
    unsigned base = hex ? 16 : 10;
    // Tests before multiplying, so v * base + d can neither wrap nor pass umax.
    if (v > (umax - d) / base) return false;
    v = v * base + d;
  }
  if (hex) {
    // At 32 bits the cast through int32_t extends the sign, so "$FFFFFFFF" gives -1.
    int64_t sv = bits == 32 ? static_cast<int32_t>(static_cast<uint32_t>(v)) : static_cast<int64_t>(v);
    // Negating the most negative value wraps; hex texts are bit patterns anyway.
    out = neg ? static_cast<int64_t>(0ull - static_cast<uint64_t>(sv)) : sv;
    // "-$80000000" negates to +2147483648 in 64 bits; narrowing brings it back to -2147483648,
    // inside the 32-bit range.
    if (bits == 32) out = static_cast<int32_t>(out);
    return true;
  }
  const uint64_t posMax = bits == 32 ? 0x7FFFFFFFull : 0x7FFFFFFFFFFFFFFFull;
  // The negative side reaches one further: "-2147483648" is accepted at 32 bits, "2147483648" is
  // not.
  if (v > posMax + (neg ? 1 : 0)) return false;
  out = neg ? static_cast<int64_t>(0ull - v) : static_cast<int64_t>(v);
  return true;
}

}  // namespace

// Leaves out untouched when the text is refused.
bool TryStrToInt(UnicodeStringView s, int32_t& out) {
  int64_t v;
  if (!ParseInt(s, 32, v)) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(UnicodeStringView s, int64_t& out) { return ParseInt(s, 64, out); }

int32_t StrToInt(UnicodeStringView s) {
  int32_t v;
  // v has no value after a failed parse, so the return below relies on ConvertErrorFmt not coming
  // back.
  if (!TryStrToInt(s, v)) ConvertErrorFmt(SInvalidInteger, s);
  return v;
}

int64_t StrToInt64(UnicodeStringView s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) ConvertErrorFmt(SInvalidInteger, s);
  return v;
}

int32_t StrToIntDef(UnicodeStringView s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(UnicodeStringView s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

// ---- decimal digits -----------------------------------------------------------

namespace {

// Restores the normal form that the layout code expects: no trailing zeros, and zero as an empty
// digit string with exponent 0 and no sign. This is why a negative value rounded away to nothing
// prints without a minus. The digits read as 0.DIGITS times ten to the Exponent, so 123.45 is
// "12345" with exponent 3.
void StripTrailingZeros(TFloatRec& r) {
  while (!r.Digits.empty() && r.Digits.back() == '0') r.Digits.pop_back();
  if (r.Digits.empty()) {
    r.Exponent = 0;
    r.Negative = false;
  }
}

// Keeps the first `keep` digits, rounding the rest half away from zero.
void RoundDigitsAt(TFloatRec& r, long keep) {
  if (keep >= static_cast<long>(r.Digits.size())) return;
  // The cut lies more than one place before the first digit, so the value is below a tenth of the
  // rounding unit and becomes zero.
  if (keep < 0) {
    r.Digits.clear();
    StripTrailingZeros(r);
    return;
  }
  // The first dropped digit alone decides. With keep 0 this is the leading digit, so 0.6 at no
  // decimals can still round up to 1.
  bool up = r.Digits[keep] >= '5';
  r.Digits.resize(keep);
  if (up) {
    long i = keep - 1;
    while (i >= 0 && r.Digits[i] == '9') r.Digits[i--] = '0';
    if (i >= 0) {
      ++r.Digits[i];
    } else {
      // The carry ran through nines to the front: 9.96 kept to two digits turns "99" into "00",
      // then "100", and the exponent goes from 1 to 2 to give 10.
      r.Digits.insert(r.Digits.begin(), '1');
      ++r.Exponent;
    }
  }
  StripTrailingZeros(r);
}

void RoundToDecimals(TFloatRec& r, int decimals) {
  if (r.Special != TFloatRec::fsNone || r.Digits.empty() || decimals >= NoDecimalLimit) return;
  // Exponent is the number of digits before the point, so adding the decimals gives the digits to
  // keep: 123.456 at two decimals keeps 3 + 2. For small values the sum may be zero or negative,
  // which RoundDigitsAt handles.
  RoundDigitsAt(r, static_cast<long>(r.Exponent) + decimals);
}

}  // namespace

TFloatRec FloatToDecimal(Extended v, int precision, int decimals) {
  TFloatRec r;
  if (std::isnan(v)) {
    r.Special = TFloatRec::fsNan;
    return r;
  }
  r.Negative = std::signbit(v);
  if (std::isinf(v)) {
    r.Special = TFloatRec::fsInf;
    return r;
  }
  if (v == 0) {
    // Drops the sign of a negative zero.
    r.Negative = false;
    return r;
  }
  precision = std::clamp(precision, 1, 18);
  // Twenty-one exact digits first, so that values lying on a half round away
  // from zero below instead of to even.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 20);
  std::string_view text(buf, res.ptr - buf);
  size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') r.Digits.push_back(text[i]);
  int exp10 = 0;
  // from_chars does not accept a leading plus, so it is stepped over; a minus is left for it to
  // read.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exp10);
  // The text has one digit before its point while the record has none, hence the extra one.
  r.Exponent = exp10 + 1;
  StripTrailingZeros(r);
  // Precision is applied first, and the decimals are then cut from the already rounded digits. A
  // double 2.675 is really 2.67499999999999982; at 15 digits it becomes 2.675, and at two decimals
  // 2.68.
  RoundDigitsAt(r, precision);
  RoundToDecimals(r, decimals);
  return r;
}

TFloatRec CurrToDecimal(Currency c, int decimals) {
  TFloatRec r;
  r.Negative = c.Value < 0;
  // Negating in unsigned arithmetic also works for the lowest int64 value, whose positive
  // counterpart does not fit in int64_t.
  uint64_t mag = r.Negative ? 0ull - static_cast<uint64_t>(c.Value) : static_cast<uint64_t>(c.Value);
  if (mag == 0) {
    r.Negative = false;
    return r;
  }
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, mag);
  r.Digits.assign(buf, res.ptr);
  // Value counts ten-thousandths, so the point sits four digits from the right: 12.5 is stored as
  // 125000, six digits, giving exponent 2. An amount below 0.1 gives a zero or negative exponent.
  r.Exponent = static_cast<int>(r.Digits.size()) - 4;
  StripTrailingZeros(r);
  RoundToDecimals(r, decimals);
  return r;
}

// ---- digits to text -------------------------------------------------------------

namespace {

// Positions on either side of the stored digits read as "0". This supplies the zeros stripped from
// the end as well as those between the point and the first digit of a small number.
char DigitAt(const TFloatRec& r, long pos) {
  return pos >= 0 && pos < static_cast<long>(r.Digits.size()) ? r.Digits[pos] : '0';
}

// Integer part digits ("0" when below one), grouped when sep is non-zero.
UnicodeString IntegerText(const TFloatRec& r, WideChar sep) {
  UnicodeString out;
  if (r.Exponent <= 0) return u"0";
  for (long i = 0; i < r.Exponent; ++i) {
    out.push_back(DigitAt(r, i));
    // Counts the digits still to come, so groups form from the right: 1234567 gets a separator
    // after the 1 and after the 4.
    long left = r.Exponent - 1 - i;
    if (sep && left > 0 && left % 3 == 0) out.push_back(sep);
  }
  return out;
}

UnicodeString ExponentText(int exp, int minDigits, bool plusSign) {
  UnicodeString out(1, u'E');
  if (exp < 0) out.push_back(u'-');
  else if (plusSign) out.push_back(u'+');
  UnicodeString d = IntToStr(exp < 0 ? -exp : exp);
  // The clamp holds back the padding; an exponent with more digits than minDigits is written in
  // full.
  minDigits = std::clamp(minDigits, 0, 4);
  if (static_cast<int>(d.size()) < minDigits) out.append(minDigits - d.size(), u'0');
  return out + d;
}

UnicodeString SpecialText(const TFloatRec& r) {
  if (r.Special == TFloatRec::fsNan) return u"NAN";
  return r.Negative ? u"-INF" : u"INF";
}

UnicodeString GeneralText(const TFloatRec& r, int precision, int expDigits, const TFormatSettings& fs) {
  if (r.Digits.empty()) return u"0";
  UnicodeString out = r.Negative ? u"-" : u"";
  long n = static_cast<long>(r.Digits.size());
  // Scientific form starts when the integer part needs more than precision digits, or below
  // 0.0001. 0.0001 has exponent -3 and stays plain, while 0.00001 has -4 and becomes "1E-5".
  if (r.Exponent > precision || r.Exponent < -3) {
    out.push_back(r.Digits[0]);
    if (n > 1) {
      out.push_back(fs.DecimalSeparator);
      for (long i = 1; i < n; ++i) out.push_back(r.Digits[i]);
    }
    return out + ExponentText(r.Exponent - 1, expDigits, false);
  }
  out += IntegerText(r, 0);
  if (n > r.Exponent) {
    out.push_back(fs.DecimalSeparator);
    // With a negative exponent the loop starts at that position, and DigitAt fills in the zeros
    // after the point: 0.001 is "1" with exponent -2, so positions -2 and -1 give "00" before the
    // 1.
    for (long i = std::min<long>(r.Exponent, 0); i < n; ++i)
      if (i >= r.Exponent) out.push_back(DigitAt(r, i));
  }
  return out;
}

UnicodeString ExponentFormText(const TFloatRec& r, int precision, int expDigits, const TFormatSettings& fs) {
  UnicodeString out = r.Negative ? u"-" : u"";
  out.push_back(DigitAt(r, 0));
  if (precision > 1) {
    out.push_back(fs.DecimalSeparator);
    for (int i = 1; i < precision; ++i) out.push_back(DigitAt(r, i));
  }
  // Zero has no digits and exponent 0, which would come out as E-1 without the special case.
  return out + ExponentText(r.Digits.empty() ? 0 : r.Exponent - 1, expDigits, true);
}

// Unsigned fixed text with `digits` decimals.
UnicodeString FixedBody(const TFloatRec& r, int digits, WideChar thousands, const TFormatSettings& fs) {
  UnicodeString out = IntegerText(r, thousands);
  if (digits > 0) {
    out.push_back(fs.DecimalSeparator);
    // Decimal i is at position Exponent + i, which may lie before or after the stored digits; both
    // cases read as zeros.
    for (int i = 0; i < digits; ++i) out.push_back(DigitAt(r, static_cast<long>(r.Exponent) + i));
  }
  return out;
}

// Currency layouts: "%" stands for the amount, "$" for the currency string.
const char16_t* const kPosCurr[] = {u"$%", u"%$", u"$ %", u"% $"};
const char16_t* const kNegCurr[] = {u"($%)", u"-$%",  u"$-%",  u"$%-",  u"(%$)", u"-%$",  u"%-$",   u"%$-",
                                    u"-% $", u"-$ %", u"% $-", u"$ %-", u"$ -%", u"%- $", u"($ %)", u"(% $)"};

UnicodeString PlaceCurrency(const UnicodeString& amount, bool negative, const TFormatSettings& fs) {
  // The remainder maps a setting beyond the end of its table back into it.
  const char16_t* layout = negative ? kNegCurr[fs.NegCurrFormat % 16] : kPosCurr[fs.CurrencyFormat % 4];
  UnicodeString out;
  // Signs, brackets and blanks in the layout are copied as they are, so the amount must arrive
  // unsigned: layout "($%)" with "1.50" and currency string "$" gives "($1.50)".
  for (const char16_t* p = layout; *p; ++p) {
    if (*p == u'%') out += amount;
    else if (*p == u'$') out += fs.CurrencyString;
    else out.push_back(*p);
  }
  return out;
}

int DecimalsFor(TFloatFormat format, int digits) {
  // General and exponent formats are limited by precision alone, so RoundToDecimals must leave
  // their digits as they are.
  return format == ffFixed || format == ffNumber || format == ffCurrency ? std::clamp(digits, 0, 18) : NoDecimalLimit;
}

}  // namespace

UnicodeString FloatRecToText(const TFloatRec& r, TFloatFormat format, int precision, int digits,
                             const TFormatSettings& fs) {
  if (r.Special != TFloatRec::fsNone) return SpecialText(r);
  // The limit is 19 here, one above that of the float path, because currency amounts can have 19
  // digits.
  precision = std::clamp(precision, 1, 19);
  switch (format) {
    case ffGeneral: return GeneralText(r, precision, digits, fs);
    case ffExponent: return ExponentFormText(r, precision, digits, fs);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      // More integer digits than the precision covers would have to be made up as zeros, so the
      // number is written in general form instead, without grouping or currency string.
      if (r.Exponent > precision) return GeneralText(r, precision, 0, fs);
      digits = std::clamp(digits, 0, 18);
      UnicodeString body = FixedBody(r, digits, format == ffFixed ? 0 : fs.ThousandSeparator, fs);
      if (format == ffCurrency) return PlaceCurrency(body, r.Negative, fs);
      return r.Negative ? u"-" + body : body;
    }
  }
  return GeneralText(r, precision, digits, fs);
}

UnicodeString FloatToStrF(Extended v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  // The same clamped precision must serve the rounding and the layout, since the layout compares
  // the exponent with it to choose scientific form.
  precision = std::clamp(precision, 1, 18);
  TFloatRec r = FloatToDecimal(v, precision, DecimalsFor(format, digits));
  return FloatRecToText(r, format, precision, digits, fs);
}

UnicodeString FloatToStr(Extended v, const TFormatSettings& fs) { return FloatToStrF(v, ffGeneral, 15, 0, fs); }

UnicodeString CurrToStrF(Currency c, TFloatFormat format, int digits, const TFormatSettings& fs) {
  TFloatRec r = CurrToDecimal(c, DecimalsFor(format, digits));
  // Currency has at most 19 digits, so it is never written in scientific
  // notation except by ffExponent.
  return FloatRecToText(r, format, 19, format == ffGeneral ? 0 : digits, fs);
}

UnicodeString CurrToStr(Currency c, const TFormatSettings& fs) { return CurrToStrF(c, ffGeneral, 0, fs); }

// ---- picture format ------------------------------------------------------------

namespace {

// One section of a FormatFloat picture, as the first pass reads it.
struct TPicture {
  int IntCount = 0;  // digit placeholders before the decimal point
  int MinInt = 0;    // integer digits always written (from the first "0")
  int DecCount = 0;  // placeholders after the point
  int MinDec = 0;    // decimals always written (up to the last "0")
  bool Thousands = false;
  bool Scientific = false;
  // Zeros after "E+" or "E-": the least number of exponent digits written.
  int ExpDigits = 0;
  bool HasDigits() const { return IntCount + DecCount > 0 || Scientific; }
};

// Splits the picture into sections at ";" outside quoted text.
std::vector<UnicodeStringView> Sections(UnicodeStringView mask) {
  std::vector<UnicodeStringView> out;
  size_t start = 0;
  // Holds the quote character that opened the text, so the other kind inside it is ordinary text.
  // An unclosed quote runs to the end of the mask.
  WideChar quote = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    WideChar c = mask[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'\'' || c == u'"') {
      // At most two splits are made; further semicolons stay in the third section. An empty mask
      // yields one empty section, so callers may read element 0 without a check.
      quote = c;
    } else if (c == u';' && out.size() < 2) {
      out.push_back(mask.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(mask.substr(start));
  return out;
}

bool IsExponentAt(UnicodeStringView p, size_t i) {
  // An "E" without a sign after it is ordinary literal text.
  return (p[i] == u'E' || p[i] == u'e') && i + 1 < p.size() && (p[i + 1] == u'+' || p[i + 1] == u'-');
}

TPicture ReadPicture(UnicodeStringView p) {
  TPicture r;
  bool point = false;
  int firstZero = -1;
  for (size_t i = 0; i < p.size(); ++i) {
    WideChar c = p[i];
    if (c == u'\'' || c == u'"') {
      size_t end = p.find(c, i + 1);
      // An unclosed quote moves i to the end, which finishes the scan just as ApplyPicture does
      // with the same text.
      i = end == UnicodeStringView::npos ? p.size() : end;
    } else if (IsExponentAt(p, i)) {
      r.Scientific = true;
      i += 2;
      while (i < p.size() && p[i] == u'0') {
        ++r.ExpDigits;
        ++i;
      }
      // Steps back onto the last character taken, because the loop's own increment follows.
      --i;
    } else if (c == u'0' || c == u'#') {
      if (point) {
        ++r.DecCount;
        if (c == u'0') r.MinDec = r.DecCount;
      } else {
        // Remembers how many placeholders came before the first "0"; from there on each one counts
        // as required. "#,##0.00" has four integer placeholders and the zero after three, so
        // MinInt is 1.
        if (c == u'0' && firstZero < 0) firstZero = r.IntCount;
        ++r.IntCount;
      }
    } else if (c == u'.') {
      point = true;
    } else if (c == u',') {
      r.Thousands = true;
    }
  }
  r.MinInt = firstZero < 0 ? 0 : r.IntCount - firstZero;
  r.ExpDigits = std::min(r.ExpDigits, 4);
  return r;
}

UnicodeString ApplyPicture(UnicodeStringView p, const TPicture& pic, TFloatRec r, bool minus,
                           const TFormatSettings& fs) {
  int exp10 = 0;
  if (pic.Scientific && !r.Digits.empty()) {
    int lead = std::max(pic.IntCount, 1);
    // Moves the point so that as many digits stand before it as there are integer placeholders,
    // and puts the difference in the exponent: 12345 under "0.00E+00" goes from exponent 5 to 1,
    // leaving 4, and shows as 1.23E+04. This changes r, which is why it is passed by value.
    exp10 = r.Exponent - lead;
    r.Exponent = lead;
  }
  // Integer digits, padded to the "0" placeholders.
  std::string intDigits;
  // Yields nothing for a value below one, so "#.00" writes no zero before the point.
  for (long i = 0; i < r.Exponent; ++i) intDigits.push_back(DigitAt(r, i));
  if (static_cast<int>(intDigits.size()) < pic.MinInt) intDigits.insert(0, pic.MinInt - intDigits.size(), '0');
  // Decimals written: every significant one, and at least up to the last "0".
  int fracLen =
      std::max<int>(pic.MinDec, std::clamp<int>(static_cast<int>(r.Digits.size()) - r.Exponent, 0, pic.DecCount));
  UnicodeString out = minus ? u"-" : u"";
  const int total = static_cast<int>(intDigits.size());
  int intSeen = 0, decSeen = 0;
  bool point = false;
  auto emitInt = [&](int from, int to) {  // digits [from, to) of intDigits
    for (int k = from; k < to; ++k) {
      out.push_back(intDigits[k]);
      int left = total - 1 - k;
      if (pic.Thousands && left > 0 && left % 3 == 0) out.push_back(fs.ThousandSeparator);
    }
  };
  for (size_t i = 0; i < p.size(); ++i) {
    WideChar c = p[i];
    if (c == u'\'' || c == u'"') {
      size_t end = p.find(c, i + 1);
      if (end == UnicodeStringView::npos) end = p.size();
      out.append(p.substr(i + 1, end - i - 1));
      i = end;
    } else if (IsExponentAt(p, i)) {
      out.push_back(p[i]);
      // A negative exponent gets its minus even under "E-"; the plus appears just when the picture
      // asks for it.
      if (exp10 < 0) out.push_back(u'-');
      else if (p[i + 1] == u'+') out.push_back(u'+');
      UnicodeString d = IntToStr(exp10 < 0 ? -exp10 : exp10);
      if (static_cast<int>(d.size()) < pic.ExpDigits) out.append(pic.ExpDigits - d.size(), u'0');
      out += d;
      i += 2;
      while (i < p.size() && p[i] == u'0') ++i;
      --i;
    } else if ((c == u'0' || c == u'#') && !point) {
      // Placeholder k from the right takes digit k from the right; the first
      // one also takes every digit that has no placeholder of its own.
      int fromRight = pic.IntCount - 1 - intSeen;
      // "00-00" with 12345 writes "12" at the first placeholder, then "3", the dash, "4" and "5":
      // 123-45. When the number is shorter than the picture, placeholders without a digit write
      // nothing.
      if (intSeen == 0) emitInt(0, std::max(0, total - fromRight));
      else if (fromRight < total) emitInt(total - 1 - fromRight, total - fromRight);
      ++intSeen;
    } else if (c == u'0' || c == u'#') {
      // Optional places beyond the last significant decimal write nothing.
      if (decSeen < fracLen) out.push_back(DigitAt(r, static_cast<long>(r.Exponent) + decSeen));
      ++decSeen;
    } else if (c == u'.' && !point) {
      // With no integer placeholder the whole integer part goes in front of the point: ".00" shows
      // 12.5 as 12.50.
      if (pic.IntCount == 0) emitInt(0, total);
      // Without decimals to show the separator is left out too, so "0.##" gives 5 as "5".
      if (fracLen > 0) out.push_back(fs.DecimalSeparator);
      point = true;
    } else if (c != u',') {
      out.push_back(c);
    }
  }
  if (pic.IntCount == 0 && !point) emitInt(0, total);
  return out;
}

}  // namespace

UnicodeString FormatFloat(UnicodeStringView mask, Extended v, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return FloatToStr(v, fs);
  std::vector<UnicodeStringView> sec = Sections(mask);
  // A missing or empty section falls back to the first.
  auto pick = [&](size_t k) { return k < sec.size() && !sec[k].empty() ? sec[k] : sec[0]; };
  bool negative = v < 0;
  UnicodeStringView p = negative ? pick(1) : v == 0 ? pick(2) : sec[0];
  // Comparing start addresses tells whether a separate negative section was really chosen. If so,
  // that section expresses the sign itself and no minus is added.
  bool ownSign = negative && p.data() != sec[0].data();
  if (p.empty()) return FloatToStr(v, fs);
  TPicture pic = ReadPicture(p);
  // Values this large go to the general format; the scientific pictures are exempt because they
  // show just a few leading digits.
  if (!pic.Scientific && std::fabs(v) >= 1e18L) return FloatToStr(v, fs);
  // A scientific picture needs as many significant digits as it has mantissa places; the others
  // are rounded at their last decimal place.
  TFloatRec r = pic.Scientific ? FloatToDecimal(v, std::clamp(std::max(pic.IntCount, 1) + pic.DecCount, 1, 15))
                               : FloatToDecimal(v, 15, pic.DecCount);
  if (r.Digits.empty() && v != 0 && sec.size() >= 3 && !sec[2].empty()) {
    // Rounded to zero: the zero section applies.
    p = sec[2];
    pic = ReadPicture(p);
    ownSign = true;
  }
  // A picture made of literals alone is written with an empty record, so neither digits nor a
  // minus appear.
  if (!pic.HasDigits()) return UnicodeString(ApplyPicture(p, pic, TFloatRec{}, false, fs));
  // Takes the sign from the rounded record rather than from v, so -0.001 under "0.00" shows as
  // 0.00.
  return ApplyPicture(p, pic, r, r.Negative && !ownSign, fs);
}

// ---- text to floating values -------------------------------------------------

namespace {

// The number part of a float text, split into its pieces.
struct TNumberText {
  bool Negative = false;
  std::string Int, Frac;  // digits before and after the separator
  long Exp = 0;           // written exponent, saturated
  TFloatRec::TSpecial Special = TFloatRec::fsNone;
};

bool SameAsciiText(UnicodeStringView s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // Folds ASCII letters of the text alone, so word has to be given in capitals.
    if (c >= u'a' && c <= u'z') c -= 32;
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// On failure t may already be partly filled, so callers use it only after a true result.
bool SplitNumber(UnicodeStringView s, WideChar decSep, TNumberText& t) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == u' ') ++b;
  while (e > b && s[e - 1] == u' ') --e;
  s = s.substr(b, e - b);
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == u'+' || s[i] == u'-')) t.Negative = s[i++] == u'-';
  UnicodeStringView rest = s.substr(i);
  if (SameAsciiText(rest, "INF")) {
    t.Special = TFloatRec::fsInf;
    return true;
  }
  // Unlike INF, NAN is refused when a sign precedes it.
  if (SameAsciiText(rest, "NAN") && i == 0) {
    t.Special = TFloatRec::fsNan;
    return true;
  }
  while (i < n && s[i] >= u'0' && s[i] <= u'9') t.Int.push_back(static_cast<char>(s[i++]));
  if (i < n && s[i] == decSep) {
    ++i;
    while (i < n && s[i] >= u'0' && s[i] <= u'9') t.Frac.push_back(static_cast<char>(s[i++]));
  }
  // One side of the separator may be empty, so "5." and ".5" pass, but a lone separator does not.
  if (t.Int.empty() && t.Frac.empty()) return false;
  if (i < n && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (s[i] == u'+' || s[i] == u'-')) eneg = s[i++] == u'-';
    if (i == n) return false;
    // Saturating in each step keeps the product within even a 32-bit long, however many exponent
    // digits the text has.
    for (; i < n && s[i] >= u'0' && s[i] <= u'9'; ++i) t.Exp = std::min(t.Exp * 10 + (s[i] - u'0'), 100000000L);
    if (eneg) t.Exp = -t.Exp;
  }
  // Leftover characters, such as a blank between digits, make the whole text invalid.
  return i == n;
}

bool ParseFloat(UnicodeStringView s, const TFormatSettings& fs, Extended& out) {
  TNumberText t;
  if (!SplitNumber(s, fs.DecimalSeparator, t)) return false;
  if (t.Special == TFloatRec::fsNan) {
    out = std::numeric_limits<Extended>::quiet_NaN();
    return true;
  }
  if (t.Special == TFloatRec::fsInf) {
    out = t.Negative ? -std::numeric_limits<Extended>::infinity() : std::numeric_limits<Extended>::infinity();
    return true;
  }
  // Rebuilds the number with a "." and at least one integer digit, because from_chars knows
  // nothing of the configured separator.
  std::string text = (t.Int.empty() ? "0" : t.Int) + "." + t.Frac + "e" + std::to_string(t.Exp);
  Extended v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    // Below the smallest value reads as zero; above the largest is an error.
    size_t lead = t.Int.find_first_not_of('0');
    // from_chars reports too large and too small alike, so the size is estimated from the integer
    // digits without leading zeros plus the exponent. "1e-5000" comes to -4999 and reads as zero;
    // "1e5000" comes to 5001 and fails.
    long magnitude = (lead == std::string::npos ? 0 : static_cast<long>(t.Int.size() - lead)) + t.Exp;
    if (magnitude > 0) return false;
    v = 0;
  } else if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
    return false;
  }
  out = t.Negative ? -v : v;
  return true;
}

}  // namespace

bool TryStrToFloat(UnicodeStringView s, Extended& out, const TFormatSettings& fs) { return ParseFloat(s, fs, out); }

bool TryStrToFloat(UnicodeStringView s, double& out, const TFormatSettings& fs) {
  Extended v;
  if (!ParseFloat(s, fs, v)) return false;
  // A finite value too large for double is refused instead of turning into infinity; an infinity
  // written in the text passes through.
  if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<double>::max()) return false;
  out = static_cast<double>(v);
  return true;
}

Extended StrToFloat(UnicodeStringView s, const TFormatSettings& fs) {
  Extended v;
  if (!ParseFloat(s, fs, v)) ConvertErrorFmt(SInvalidFloat, s);
  return v;
}

Extended StrToFloatDef(UnicodeStringView s, Extended def, const TFormatSettings& fs) {
  Extended v;
  return ParseFloat(s, fs, v) ? v : def;
}

// ---- currency --------------------------------------------------------------------

bool TryStrToCurr(UnicodeStringView s, Currency& out, const TFormatSettings& fs) {
  // Works on the decimal digits directly, so the amount does not pass through a binary floating
  // value and pick up its error.
  TNumberText t;
  if (!SplitNumber(s, fs.DecimalSeparator, t) || t.Special != TFloatRec::fsNone) return false;
  std::string digits = t.Int + t.Frac;
  size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    out = Currency{0};
    return true;
  }
  digits.erase(0, lead);
  // value = digits x 10^shift in units of 1/10000
  long shift = t.Exp - static_cast<long>(t.Frac.size()) + 4;
  // An int64 amount has at most 19 digits. The check also bounds the loops below and keeps mag far
  // inside 128 bits. "12.345" has five digits and shift 1, giving 123450.
  if (shift > 19 || static_cast<long>(digits.size()) + shift > 19) return false;
  unsigned __int128 mag = 0;
  if (shift >= 0) {
    for (char c : digits) mag = mag * 10 + (c - '0');
    for (long i = 0; i < shift; ++i) mag *= 10;
  } else {
    long cut = static_cast<long>(digits.size()) + shift;  // digits kept
    for (long i = 0; i < cut; ++i) mag = mag * 10 + (digits[i] - '0');
    // Half to even on the dropped digits; when cut < 0 even the first
    // dropped digit is a leading zero.
    char first = cut >= 0 ? digits[cut] : '0';
    bool restNonZero = false;
    for (long i = std::max(cut + 1, 0L); i < static_cast<long>(digits.size()); ++i) restNonZero |= digits[i] != '0';
    // Adding one when mag is odd makes an exact half end on an even digit: "0.00015" becomes
    // 0.0002, while "0.00005" becomes 0.
    if (first > '5' || (first == '5' && (restNonZero || (mag & 1)))) ++mag;
  }
  const unsigned __int128 limit =
      static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + (t.Negative ? 1 : 0);
  // Nineteen digits can still exceed int64; the negative side is allowed one more, for the lowest
  // value.
  if (mag > limit) return false;
  uint64_t m = static_cast<uint64_t>(mag);
  out = Currency{t.Negative ? static_cast<int64_t>(0ull - m) : static_cast<int64_t>(m)};
  return true;
}

Currency StrToCurr(UnicodeStringView s, const TFormatSettings& fs) {
  Currency c;
  if (!TryStrToCurr(s, c, fs)) ConvertErrorFmt(SInvalidFloat, s);
  return c;
}

Currency StrToCurrDef(UnicodeStringView s, Currency def, const TFormatSettings& fs) {
  Currency c;
  return TryStrToCurr(s, c, fs) ? c : def;
}

bool TryFloatToCurr(Extended v, Currency& out) {
  if (!std::isfinite(v)) return false;
  // nearbyint follows the current rounding mode, by default half to even, which matches the rule
  // for currency read from text.
  Extended scaled = std::nearbyint(v * 10000.0L);
  // 2^63 is exactly representable; the valid range is [-2^63, 2^63).
  if (scaled < -9223372036854775808.0L || scaled >= 9223372036854775808.0L) return false;
  out = Currency{static_cast<int64_t>(scaled)};
  return true;
}

Currency FloatToCurr(Extended v) {
  Currency c;
  if (!TryFloatToCurr(v, c)) ConvertErrorFmt(SInvalidCurrency, FloatToStr(v));
  return c;
}

Extended CurrToFloat(Currency c) { return static_cast<Extended>(c.Value) / 10000.0L; }

// ---- rounding ------------------------------------------------------------------

namespace {

int64_t ToInt64(Extended v) {
  // Written as a negated range test so that NaN, for which both comparisons are false, throws as
  // well. The cast below is undefined outside this range.
  if (!(v >= -9223372036854775808.0L && v < 9223372036854775808.0L)) throw EInvalidOp(SInvalidOp);
  return static_cast<int64_t>(v);
}

Extended PowerOfTen(int n) {
  Extended r = 1;
  for (int i = 0; i < n; ++i) r *= 10;
  return r;
}

}  // namespace

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t Round(Extended v) { return ToInt64(std::nearbyint(v)); }
int64_t Trunc(Extended v) { return ToInt64(std::trunc(v)); }
Extended Int(Extended v) { return std::trunc(v); }
// The fraction keeps the sign of v: -1.25 gives -0.25.
Extended Frac(Extended v) { return v - std::trunc(v); }

// digit is the power of ten to round to: -2 keeps two decimals, and 2 rounds to hundreds, taking
// 1234 through 12.34 and 12 to 1200.
Extended RoundTo(Extended v, int digit) {
  digit = std::clamp(digit, -37, 37);
  // f is a whole power of ten for either sign of digit; dividing by it avoids multiplying by a
  // factor such as 0.01, which binary cannot hold exactly.
  Extended f = PowerOfTen(digit < 0 ? -digit : digit);
  return digit < 0 ? std::nearbyint(v * f) / f : std::nearbyint(v / f) * f;
}

Extended SimpleRoundTo(Extended v, int digit) {
  digit = std::clamp(digit, -37, 37);
  Extended f = PowerOfTen(digit < 0 ? -digit : digit);
  Extended scaled = digit < 0 ? v * f : v / f;
  // Shifting by half away from zero and then truncating sends halves outward whatever the rounding
  // mode: at digit 0, 2.5 gives 3 and -2.5 gives -3, where RoundTo by default gives 2 and -2.
  Extended r = v < 0 ? std::trunc(scaled - 0.5L) : std::trunc(scaled + 0.5L);
  return digit < 0 ? r / f : r * f;
}

}  // namespace qd4
