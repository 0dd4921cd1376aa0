// The string, conversion and mathematical functions of FS_RTTI.h.
#include <cmath>

#include "host/qzStrUtils.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/VarArray.h"
#include "scriptlib/host/FS_RTTIRoutines.h"
#include "scriptlib/host/HtmlDecode.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4::fsrtti {

namespace {

// Every occurrence of Old in S replaced; with Fold, found in the upper-case
// forms (simple case mapping keeps positions).
UnicodeString Replace(const UnicodeString& S, const UnicodeString& Old, const UnicodeString& New, bool Fold) {
  // An empty Old would match at every position without moving the search on, so the loop below
  // would never end; S goes back unchanged instead.
  if (Old.empty()) return S;
  const UnicodeString hay = Fold ? AnsiUpperCase(S) : S;
  const UnicodeString needle = Fold ? AnsiUpperCase(Old) : Old;
  UnicodeString r;
  size_t from = 0;
  // Matches are located in hay but the text between them is copied from S, so kept text retains
  // its letter case. The search resumes behind the match, so matches don't overlap and New is
  // never searched itself. With Fold, replacing "x" by "-" in "aXbx" finds positions 1 and 3 and
  // gives "a-b-".
  for (size_t p; (p = hay.find(needle, from)) != UnicodeString::npos; from = p + needle.size()) {
    r.append(S, from, p - from);
    r += New;
  }
  r.append(S, from, UnicodeString::npos);
  return r;
}

// Carries raw bytes in a script string by reading them in the ANSI code page; AnsiToUtf8, StrToOem
// and HexToString return their bytes this way.
UnicodeString Chars(const AnsiString& bytes) { return AnsiToUnicode(bytes); }

}  // namespace

// StrTran ignores letter case, while StrTr below needs an exact match.
Variant StrTran(TCall c) { return Replace(fsStr(c, 0), fsStr(c, 1), fsStr(c, 2), true); }
Variant StrTr(TCall c) { return Replace(fsStr(c, 0), fsStr(c, 1), fsStr(c, 2), false); }

Variant RightStr(TCall c) {
  UnicodeString s = fsStr(c, 0);
  const int n = fsInt(c, 1);
  if (n <= 0) return UnicodeString();
  // The length is compared first because the unsigned subtraction would wrap for n above the size.
  // For "abcde" and 2 the cut starts at 3 and gives "de".
  return static_cast<size_t>(n) >= s.size() ? s : s.substr(s.size() - static_cast<size_t>(n));
}

Variant LeftStr(TCall c) {
  UnicodeString s = fsStr(c, 0);
  const int n = fsInt(c, 1);
  if (n <= 0) return UnicodeString();
  return s.substr(0, static_cast<size_t>(n));
}

Variant NPos(TCall c) {
  const UnicodeString sub = fsStr(c, 0), s = fsStr(c, 1);
  const int n = fsInt(c, 2);
  if (n < 1 || sub.empty()) return Variant(0);
  // Each search starts one character behind the start of the last match.
  size_t from = 0;
  // Overlapping matches count: for "aa" in "aaaa" with n = 2 the first match is at 0, the search
  // restarts at 1 and matches there, and the 1-based answer is 2. Fewer than n matches give 0.
  for (int k = 1;; ++k) {
    const size_t p = s.find(sub, from);
    if (p == UnicodeString::npos) return Variant(0);
    if (k == n) return Variant(int32_t(p + 1));
    from = p + 1;
  }
}

Variant SubStr(TCall c) {
  UnicodeString s = fsStr(c, 0);
  int from = fsInt(c, 1);
  const int count = fsInt(c, 2);
  // A start below 1 moves to 1 without shortening the count: from -2 with count 3, "abcdef" gives
  // "abc".
  if (from < 1) from = 1;
  // A start behind the end must be caught here, since substr throws for a position beyond the
  // size; a count that runs past the end is simply cut.
  if (count <= 0 || from > static_cast<int>(s.size())) return UnicodeString();
  return s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count));
}

Variant SameText(TCall c) { return qd4::SameText(fsStr(c, 0), fsStr(c, 1)); }

// Cuts every trailing character up to the blank's code, so tabs, line ends and other control
// characters go too; TrimLeft uses the same test.
Variant TrimRight(TCall c) {
  UnicodeString s = fsStr(c, 0);
  size_t e = s.size();
  while (e > 0 && s[e - 1] <= u' ') --e;
  s.resize(e);
  return s;
}

Variant TrimLeft(TCall c) {
  UnicodeString s = fsStr(c, 0);
  size_t b = 0;
  while (b < s.size() && s[b] <= u' ') ++b;
  return s.substr(b);
}

Variant DupeString(TCall c) {
  const UnicodeString s = fsStr(c, 0);
  const int n = fsInt(c, 1);
  UnicodeString r;
  if (n <= 0 || s.empty()) return r;
  r.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

Variant HtmlDecode(TCall c) { return qd4::HtmlDecode(fsStr(c, 0)); }

// The text's ANSI bytes are UTF-8: decoded.
Variant Utf8ToAnsi(TCall c) { return Utf8ToUnicode(AnsiBytes(UnicodeToAnsi(fsStr(c, 0)))); }
// The UTF-8 bytes of the text, one character per byte.
Variant AnsiToUtf8(TCall c) { return Chars(AnsiFromBytes(UnicodeToUtf8(fsStr(c, 0)))); }

Variant StrToIntDef(TCall c) { return Variant(qd4::StrToIntDef(fsStr(c, 0), fsInt(c, 1))); }

// The text's ANSI bytes are read again as code page 866; StrToOem goes the other way, showing the
// 866 bytes as ANSI characters.
Variant OemToAnsiStr(TCall c) { return AnsiToUnicode(UnicodeToAnsi(fsStr(c, 0)), CP_OEM866); }
Variant StrToOem(TCall c) { return Chars(UnicodeToAnsi(fsStr(c, 0), CP_OEM866)); }

Variant VarToDateTime(TCall c) { return Variant::FromDate(qd4::VarToDateTime(c.VParam(0))); }

// VarToInt and VarToNum: Null is 0, anything else passes unchanged.
Variant VarToInt(TCall c) {
  const Variant& v = c.VParam(0);
  return v.IsNull() ? Variant(0) : v;
}

Variant StringToHex(TCall c) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  const AnsiString bytes = UnicodeToAnsi(fsStr(c, 0));
  UnicodeString r;
  r.reserve(bytes.size() * 2);
  // The unsigned type keeps bytes from 128 up from becoming negative indexes into kDigits. The
  // high half comes first, so byte 74 gives "4A".
  for (unsigned char b : bytes) {
    r += kDigits[b >> 4];
    r += kDigits[b & 15];
  }
  return r;
}

Variant HexToString(TCall c) {
  const AnsiString hex = UnicodeToAnsi(fsStr(c, 0));
  auto digit = [&](size_t i) -> int {
    // An index past the end reads as a zero character, so an odd number of digits raises the "#0"
    // error rather than dropping the last digit.
    const char ch = i < hex.size() ? hex[i] : '\0';
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    const UnicodeString name = ch ? AnsiToUnicode(AnsiString(1, ch)) : UnicodeString(u"#0");
    throw EConvertError(name + u" is not a hex digit");
  };
  AnsiString bytes;
  bytes.reserve(hex.size() / 2 + 1);
  // Two digits make one byte: "4A" gives 4 * 16 + 10 = 74. A bad digit anywhere raises
  // EConvertError, so no partial result is returned.
  for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(digit(i) << 4 | digit(i + 1));
  return Chars(bytes);
}

Variant Ceil(TCall c) {
  const double v = std::ceil(fsFloat(c, 0));
  // The value is already whole, so Trunc only changes its type: 2.1 arrives as 3 and -2.1 as -2.
  return VarAsType(Variant(int64_t(Trunc(v))), varInteger);
}

// The chosen argument is answered as it came, compared as script values.
Variant MinNum(TCall c) {
  const Variant &a = c.VParam(0), &b = c.VParam(1);
  // When neither is smaller the second argument is answered, which matters if equal values differ
  // in type; MaxNum does likewise.
  return a < b ? a : b;
}

Variant MaxNum(TCall c) {
  const Variant &a = c.VParam(0), &b = c.VParam(1);
  return a > b ? a : b;
}

Variant SetDecimalSeparator(TCall c) {
  const UnicodeString s = fsStr(c, 0);
  // Only the first character counts, and an empty argument leaves the shared setting as it was.
  if (!s.empty()) MutableFormatSettings().DecimalSeparator = s[0];
  return Variant(0);
}

namespace {
// The first character of a delimiter argument; an empty one means ";".
WideChar Delimiter(TCall c, int i) {
  const UnicodeString d = fsStr(c, i);
  return d.empty() ? u';' : d[0];
}
}  // namespace

Variant ExtractWord(TCall c) { return qd4::ExtractWord(fsInt(c, 0), fsStr(c, 1), Delimiter(c, 2)); }
Variant WordCount(TCall c) { return Variant(qd4::WordCount(fsStr(c, 0), Delimiter(c, 1))); }
Variant IsEmptyString(TCall c) { return qd4::IsEmptyString(fsStr(c, 0)); }
Variant PadR(TCall c) { return qd4::PadR(fsStr(c, 0), fsInt(c, 1)); }
Variant PadL(TCall c) { return qd4::PadL(fsStr(c, 0), fsInt(c, 1)); }
Variant GetSCode(TCall c) { return qd4::GetSCode(fsStr(c, 0)); }
Variant UnescapeToString(TCall c) { return qd4::UnescapeToString(fsStr(c, 0)); }
Variant IndistinctMatching(TCall c) { return Variant(qd4::IndistinctMatching(fsInt(c, 0), fsStr(c, 1), fsStr(c, 2))); }
Variant Convert36to10(TCall c) { return Variant(qd4::Convert36to10(fsStr(c, 0))); }
Variant RoundCommon(TCall c) { return qd4::RoundCommon(fsFloat(c, 0), fsInt(c, 1)); }

}  // namespace qd4::fsrtti
