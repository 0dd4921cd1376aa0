/*
 * Expands a format text with "%" directives into a string, taking values from a list of typed
 * arguments. Both Format overloads build a short-lived TFormatter and call Run, which copies
 * literal text and hands each directive to Directive. That parses index, width and precision,
 * fetches the argument, has Convert turn it into text and pads the result. The position in the
 * argument list is shared state, so directives must be handled from left to right.
 */
#include "platform/rtl/Format.h"

#include <algorithm>

#include "platform/rtl/ConvertConsts.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// Widths and precisions beyond this are refused rather than allocated.
constexpr int64_t kMaxWidth = 1 << 20;

// Serves one Format call. It refers to the format text, arguments and settings without owning
// them, so they must outlive Run.
class TFormatter {
 public:
  TFormatter(UnicodeStringView fmt, std::span<const TFormatArg> args, const TFormatSettings& fs)
      : FFmt(fmt), FArgs(args), FSettings(fs) {}

  UnicodeString Run() {
    UnicodeString out;
    size_t i = 0, n = FFmt.size();
    while (i < n) {
      size_t pct = FFmt.find(u'%', i);
      if (pct == UnicodeStringView::npos) {
        out.append(FFmt.substr(i));
        break;
      }
      out.append(FFmt.substr(i, pct - i));
      i = pct + 1;
      // "%%" writes one percent sign and takes no argument.
      if (i < n && FFmt[i] == u'%') {
        out.push_back(u'%');
        ++i;
        continue;
      }
      // Directive moves i past the type letter, so copying resumes right behind it.
      out += Directive(i);
    }
    return out;
  }

 private:
  [[noreturn]] void Invalid() const { ConvertErrorFmt(SInvalidFormat, FFmt); }

  // Moves on by one argument; too few arguments raise an error instead of reading past the list.
  const TFormatArg& NextArg() {
    if (FNext >= FArgs.size()) ConvertErrorFmt(SArgumentMissing, FFmt);
    return FArgs[FNext++];
  }

  // Digits or "*"; -1 when neither is there.
  int64_t Number(size_t& i) {
    if (i < FFmt.size() && FFmt[i] == u'*') {
      ++i;
      const TFormatArg& a = NextArg();
      // "*" accepts only the fkInteger kind, not the 64-bit kinds; a negative value counts as 0.
      if (a.Kind() != TFormatArg::fkInteger) Invalid();
      return std::max<int64_t>(a.AsInt64(), 0);
    }
    if (i >= FFmt.size() || FFmt[i] < u'0' || FFmt[i] > u'9') return -1;
    int64_t v = 0;
    while (i < FFmt.size() && FFmt[i] >= u'0' && FFmt[i] <= u'9') {
      v = v * 10 + (FFmt[i++] - u'0');
      // Checked after each digit, so a long run of digits is refused before v can overflow.
      if (v > kMaxWidth) Invalid();
    }
    return v;
  }

  // Reads [index:][-][width][.precision]type, with i just behind the "%".
  UnicodeString Directive(size_t& i) {
    size_t save = i;
    int64_t first = Number(i);
    if (first >= 0 && i < FFmt.size() && FFmt[i] == u':') {
      // An index also moves the starting point for later directives: "%1:s %s" shows arguments 1
      // and 2, counted from 0. An index that is too large is caught by NextArg.
      FNext = static_cast<size_t>(first);
      ++i;
    } else {
      // Not an index: read it again as the width.  Rewinding also returns a
      // "*" argument that was taken.
      if (i > save && FFmt[save] == u'*') --FNext;
      i = save;
    }
    bool left = false;
    if (i < FFmt.size() && FFmt[i] == u'-') {
      left = true;
      ++i;
    }
    int64_t width = Number(i);
    int64_t prec = -1;
    if (i < FFmt.size() && FFmt[i] == u'.') {
      ++i;
      prec = Number(i);
      // A dot without digits means precision 0, while no dot at all leaves -1, the mark for each
      // type's default.
      if (prec < 0) prec = 0;
    }
    if (i >= FFmt.size()) Invalid();
    WideChar type = FFmt[i++];
    if (type >= u'A' && type <= u'Z') type = static_cast<WideChar>(type + 32);
    UnicodeString body = Convert(type, prec, NextArgFor(type));
    // Width is a minimum: longer text is never cut, and -1 adds nothing.
    if (width > static_cast<int64_t>(body.size())) {
      size_t pad = static_cast<size_t>(width) - body.size();
      if (left) body.append(pad, u' ');
      else body.insert(0, pad, u' ');
    }
    return body;
  }

  const TFormatArg& NextArgFor(WideChar type) {
    static const UnicodeStringView kTypes = u"duxefgnmps";
    // Checked before an argument is taken, so an unknown letter is reported as a bad format even
    // when the arguments have run out.
    if (kTypes.find(type) == UnicodeStringView::npos) Invalid();
    return NextArg();
  }

  // Precision is the least number of digits and does not count the sign: -7 with precision 3 gives
  // "-007".
  static UnicodeString ZeroPad(UnicodeString digits, int64_t prec) {
    bool neg = !digits.empty() && digits[0] == u'-';
    size_t len = digits.size() - (neg ? 1 : 0);
    if (prec > static_cast<int64_t>(len)) digits.insert(neg ? 1 : 0, static_cast<size_t>(prec) - len, u'0');
    return digits;
  }

  UnicodeString Convert(WideChar type, int64_t prec, const TFormatArg& a) {
    using K = TFormatArg;
    const K::TKind k = a.Kind();
    const bool integer = k == K::fkInteger || k == K::fkInt64 || k == K::fkUInt64;
    const bool number = k == K::fkExtended || k == K::fkCurrency;
    switch (type) {
      case u'd':
        if (!integer) Invalid();
        return ZeroPad(k == K::fkUInt64 ? UInt64ToStr(a.AsUInt64()) : Int64ToStr(a.AsInt64()), prec);
      case u'u':
        if (!integer) Invalid();
        // An fkInteger is cut to 32 bits first, so -1 gives 4294967295 and not the 64-bit value.
        return ZeroPad(UInt64ToStr(k == K::fkInteger ? static_cast<uint32_t>(a.AsInt64()) : a.AsUInt64()), prec);
      case u'x':
        if (!integer) Invalid();
        return UInt64ToHex(k == K::fkInteger ? static_cast<uint32_t>(a.AsInt64()) : a.AsUInt64(),
                           static_cast<int>(std::min<int64_t>(std::max<int64_t>(prec, 0), 32)));
      case u'p':
        if (k != K::fkPointer) Invalid();
        return UInt64ToHex(a.AsUInt64(), 16);
      case u's':
        if (k == K::fkString) {
          const UnicodeString& s = a.AsString();
          // Precision is a maximum for strings: "%.3s" turns "abcdef" into "abc".
          return prec >= 0 && prec < static_cast<int64_t>(s.size()) ? s.substr(0, static_cast<size_t>(prec)) : s;
        }
        if (k == K::fkChar) return prec == 0 ? UnicodeString() : UnicodeString(1, static_cast<WideChar>(a.AsInt64()));
        Invalid();
      default:
        // The remaining letters take only Extended or Currency; an integer given to "%f" raises an
        // error and is not converted.
        if (!number) Invalid();
        return FloatText(type, prec, a);
    }
  }

  UnicodeString FloatText(WideChar type, int64_t prec, const TFormatArg& a) {
    const bool curr = a.Kind() == TFormatArg::fkCurrency;
    const Extended v = curr ? CurrToFloat(a.AsCurrency()) : a.AsExtended();
    // Caps the digits at 18 but lets -1 through, so the defaults below can still be chosen.
    const int p = static_cast<int>(std::min<int64_t>(prec, 18));
    switch (type) {
      case u'e': return FloatToStrF(v, ffExponent, p < 0 ? 15 : std::max(p, 1), 3, FSettings);
      case u'g': return FloatToStrF(v, ffGeneral, p < 0 ? 15 : std::max(p, 1), 0, FSettings);
      default: {
        TFloatFormat f = type == u'f' ? ffFixed : type == u'n' ? ffNumber : ffCurrency;
        // Without a precision, "m" follows the settings and "f" and "n" use 2 decimals.
        int digits = p >= 0 ? p : type == u'm' ? FSettings.CurrencyDecimals : 2;
        // A double carries 15 reliable digits; the integer part may still
        // take up to 18 before the text turns scientific.
        TFloatRec r = curr ? CurrToDecimal(a.AsCurrency(), digits) : FloatToDecimal(v, 15, digits);
        return FloatRecToText(r, f, 18, digits, FSettings);
      }
    }
  }

  UnicodeStringView FFmt;
  std::span<const TFormatArg> FArgs;
  const TFormatSettings& FSettings;
  // Index of the argument that NextArg gives out next.
  size_t FNext = 0;
};

}  // namespace

UnicodeString Format(UnicodeStringView fmt, std::span<const TFormatArg> args, const TFormatSettings& fs) {
  return TFormatter(fmt, args, fs).Run();
}

UnicodeString Format(UnicodeStringView fmt, std::initializer_list<TFormatArg> args, const TFormatSettings& fs) {
  // The list's array lives until this call returns, so the span stays valid throughout Run.
  return TFormatter(fmt, std::span<const TFormatArg>(args.begin(), args.size()), fs).Run();
}

}  // namespace qd4
