/*
 * Forwards case, comparison and conversion calls to the platform's routines; only the trimming is
 * worked out here.
 */
#include "script/fs_text.h"


#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

UnicodeString fsUpper(const UnicodeString& s) { return AnsiUpperCase(s); }
UnicodeString fsLower(const UnicodeString& s) { return AnsiLowerCase(s); }
int fsCompareText(const UnicodeString& a, const UnicodeString& b) { return AnsiCompareText(a, b); }

UnicodeString fsAnsiToUnicode(const std::string& s) { return AnsiToUnicode(AnsiStringView(s.data(), s.size())); }

std::string fsUnicodeToAnsi(const UnicodeString& s) {
  AnsiString a = UnicodeToAnsi(s);
  // Pointer and length are both passed, so a zero character does not cut the result short.
  return std::string(a.data(), a.size());
}

int fsStrToInt(const UnicodeString& s) { return StrToInt(s); }

UnicodeString fsTrim(const UnicodeString& s) {
  // Text of blanks alone ends with b == e, giving an empty result; " ab " gives b = 1, e = 3.
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return s.substr(b, e - b);
}

}  // namespace qd4
