#include "db/core/ABSException.h"

#include <string>

namespace qd4 {

namespace {

const char16_t kNativeSeparator[] = u" - Native error: ";

UnicodeString Digits(uint64_t v) {
  UnicodeString s;
  do {
    s.insert(s.begin(), char16_t(u'0' + v % 10));
    v /= 10;
  } while (v);
  return s;
}

UnicodeString HexDigits(uint64_t v) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  UnicodeString s;
  do {
    s.insert(s.begin(), kHex[v & 15]);
    v >>= 4;
  } while (v);
  return s;
}

UnicodeString Pad(UnicodeString s, int width, bool left) {
  if (width > 0 && int(s.size()) < width) {
    if (left)
      s.append(size_t(width) - s.size(), u' ');
    else
      s.insert(0, size_t(width) - s.size(), u' ');
  }
  return s;
}

// Integer text with the platform's %d rules: precision pads digits with
// zeros, width pads the whole with blanks (left or right).
UnicodeString IntegerText(int64_t v, bool hex, int width, int precision, bool left) {
  bool neg = !hex && v < 0;
  uint64_t mag = neg ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  UnicodeString digits = hex ? HexDigits(mag) : Digits(mag);
  if (precision > 0 && int(digits.size()) < precision) digits.insert(0, size_t(precision) - digits.size(), u'0');
  if (neg) digits.insert(digits.begin(), u'-');
  return Pad(std::move(digits), width, left);
}

}  // namespace

bool FormatABSMessage(const char16_t* Format, std::span<const TABSErrorArg> Args, UnicodeString& Result) {
  UnicodeString out;
  size_t next = 0;
  for (const char16_t* p = Format; *p; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    ++p;
    if (*p == u'%') {
      out += u'%';
      continue;
    }
    bool left = false;
    if (*p == u'-') {
      left = true;
      ++p;
    }
    int width = 0, precision = -1;
    while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
    if (*p == u'.') {
      ++p;
      precision = 0;
      while (*p >= u'0' && *p <= u'9') precision = precision * 10 + (*p++ - u'0');
    }
    if (width > 4096 || precision > 4096) return false;
    char16_t conv = *p;
    if (conv >= u'a' && conv <= u'z') conv = char16_t(conv - u'a' + u'A');
    if (next >= Args.size()) return false;
    const TABSErrorArg& a = Args[next++];
    switch (conv) {
      case u'D':
      case u'X':
        if (!a.IsInteger()) return false;
        out += IntegerText(a.Integer(), conv == u'X', width, precision, left);
        break;
      case u'S':
        if (a.IsText())
          out += Pad(precision >= 0 ? a.Text().substr(0, size_t(precision)) : a.Text(), width, left);
        else if (a.IsChar())
          out += Pad(UnicodeString(1, a.Char()), width, left);
        else
          return false;
        break;
      case u'C':
        if (!a.IsChar()) return false;
        out += Pad(UnicodeString(1, a.Char()), width, left);
        break;
      default:
        return false;  // unknown conversion or a '%' at the very end
    }
  }
  Result = std::move(out);
  return true;
}

EABSException::EABSException(int32_t NativeErrorCode, const UnicodeString& ErrorMsg)
    : Exception(ErrorMsg + kNativeSeparator + IntegerText(NativeErrorCode, false, 0, 5, false)),
      FNativeError(NativeErrorCode) {}

static UnicodeString FormattedText(TABSMessage msg, std::initializer_list<TABSErrorArg> args) {
  UnicodeString text;
  if (!FormatABSMessage(msg.Text(), std::span<const TABSErrorArg>(args.begin(), args.size()), text))
    text = UnicodeString(msg.Text()) + u" Arguments are invalid!";
  return text;
}

EABSException::EABSException(int32_t NativeErrorCode, TABSMessage ErrorMsg,
                             std::initializer_list<TABSErrorArg> Args)
    : Exception(FormattedText(ErrorMsg, Args) + kNativeSeparator + IntegerText(NativeErrorCode, false, 5, -1, false)),
      FNativeError(NativeErrorCode) {}

}  // namespace qd4
