#include "script/fs_text.h"


#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

UnicodeString fsUpper(const UnicodeString& s) { return AnsiUpperCase(s); }
UnicodeString fsLower(const UnicodeString& s) { return AnsiLowerCase(s); }
int fsCompareText(const UnicodeString& a, const UnicodeString& b) { return AnsiCompareText(a, b); }

UnicodeString fsAnsiToUnicode(const std::string& s) { return AnsiToUnicode(AnsiStringView(s.data(), s.size())); }

std::string fsUnicodeToAnsi(const UnicodeString& s) {
  AnsiString a = UnicodeToAnsi(s);
  return std::string(a.data(), a.size());
}

int fsStrToInt(const UnicodeString& s) {
  auto fail = [&]() -> int {
    throw EConvertError(u"'" + s + u"' is not a valid integer value");
  };
  size_t i = 0, n = s.size();
  while (i < n && s[i] == u' ') ++i;
  bool neg = false;
  if (i < n && (s[i] == u'-' || s[i] == u'+')) neg = s[i++] == u'-';
  int base = 10;
  if (i < n && s[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n) return fail();
  long long v = 0;
  for (; i < n; ++i) {
    int d;
    char16_t c = s[i];
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else return fail();
    v = v * base + d;
    if (v > 0xFFFFFFFFLL) return fail();
  }
  if (base == 10 && v > (neg ? 2147483648LL : 2147483647LL)) return fail();
  return static_cast<int>(neg ? -v : v);
}

UnicodeString fsTrim(const UnicodeString& s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

}  // namespace qd4
