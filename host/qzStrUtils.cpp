/*
 * Splits, pads, encodes, compares and rounds values for the host, working on the arguments alone.
 * GetTagValue and GetSCode build on the local search and replace helpers, and WordCount on
 * CharCount. Counts and field numbers out of range give an empty or unchanged result, whereas a
 * malformed escape, bad base-36 text or a rounding step of zero raises an exception.
 */
#include "host/qzStrUtils.h"

#include <cmath>
#include <limits>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

// Only a to z change and the length stays the same, so a position found in the result is also
// valid in the original text.
UnicodeString LatinUpper(UnicodeStringView s) {
  UnicodeString r(s);
  for (auto& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<WideChar>(c - 32);
  return r;
}

// Position (0-based) of the n-th occurrence of what in s, each search one
// character after the last find; npos when there are fewer.
size_t FindNth(UnicodeStringView s, UnicodeStringView what, int32_t n) {
  size_t at = UnicodeString::npos, from = 0;
  for (int32_t i = 0; i < n; ++i) {
    at = s.find(what, from);
    if (at == UnicodeString::npos) return at;
    // Moving on by one lets finds overlap: "aa" is found in "aaa" at 0 and then at 1.
    from = at + 1;
  }
  return at;
}

void ReplaceAll(UnicodeString& s, WideChar from, UnicodeStringView to) {
  UnicodeString r;
  r.reserve(s.size());
  for (WideChar c : s) {
    if (c == from) r += to;
    else r += c;
  }
  s.swap(r);
}

int HexDigit(WideChar c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

bool GetTagValue(UnicodeStringView Tag, UnicodeStringView Tags, int32_t AIndex, UnicodeString& Value) {
  Value.clear();
  if (AIndex < 1) return false;
  const UnicodeString tag = LatinUpper(Tag), text = LatinUpper(Tags);
  const UnicodeString open = u"<" + tag + u">", close = u"</" + tag + u">";
  size_t o = FindNth(text, open, AIndex);
  if (o == UnicodeString::npos) return false;
  // Opening and closing tags are counted separately, not paired by nesting. For "<a>1</a><a>2</a>"
  // and AIndex 2, o is 8, start is 11 and c is 12, so Value is "2".
  size_t c = FindNth(text, close, AIndex);
  size_t start = o + open.size();
  if (c == UnicodeString::npos || c < start) return false;
  Value = UnicodeString(Tags.substr(start, c - start));
  return true;
}

UnicodeString GetSCode(UnicodeStringView str) {
  UnicodeString s = AnsiUpperCase(str);
  UnicodeString r;
  r.reserve(s.size());
  // Underscores are dropped before the map runs, so the "_" written for Ъ and Ь stays in the code.
  for (WideChar c : s)
    if (UnicodeStringView(u" .-,_:'\"/\\").find(c) == UnicodeStringView::npos) r += c;
  ReplaceAll(r, u'O', u"0");
  // Cyrillic capitals in the order they are replaced.
  static const struct {
    WideChar From;
    const char16_t* To;
  } map[] = {{u'А', u"A"}, {u'У', u"Y"}, {u'К', u"K"}, {u'Е', u"E"}, {u'Н', u"H"}, {u'Х', u"X"}, {u'В', u"B"},
             {u'Р', u"P"}, {u'О', u"0"}, {u'С', u"C"}, {u'М', u"M"}, {u'Т', u"T"}, {u'Ё', u"E"}, {u'Й', u"J"},
             {u'Ц', u"C"}, {u'Г', u"G"}, {u'Ш', u"S"}, {u'Щ', u"S"}, {u'З', u"Z"}, {u'Ъ', u"_"}, {u'Ф', u"F"},
             {u'Ы', u"I"}, {u'П', u"P"}, {u'Л', u"L"}, {u'Д', u"D"}, {u'Ж', u"J"}, {u'Э', u"E"}, {u'Я', u"J"},
             {u'Ч', u"C"}, {u'И', u"I"}, {u'Ь', u"_"}, {u'Б', u"B"}, {u'Ю', u"U"}};
  // The replacements are Latin letters, "0" or "_", so no later entry changes the result of an
  // earlier one: "КОД-5" ends as "K0D5".
  for (const auto& m : map) ReplaceAll(r, m.From, m.To);
  return r;
}

UnicodeString ExtractWord(int32_t N, UnicodeStringView S, WideChar WordDelims) {
  if (N < 1) return {};
  size_t start = 0;
  for (int32_t i = 1; i < N; ++i) {
    size_t d = S.find(WordDelims, start);
    if (d == UnicodeStringView::npos) return {};
    start = d + 1;
  }
  // In "a;;b" split at ";", N = 2 starts at 2 and finds a delimiter right there, which gives an
  // empty field; N = 3 runs from 3 to the end and gives "b".
  size_t end = S.find(WordDelims, start);
  return UnicodeString(S.substr(start, end == UnicodeStringView::npos ? UnicodeStringView::npos : end - start));
}

int32_t WordCount(UnicodeStringView S, WideChar WordDelims) { return CharCount(WordDelims, S) + 1; }

int32_t CharCount(WideChar C, UnicodeStringView S) {
  int32_t n = 0;
  for (WideChar c : S) n += c == C;
  return n;
}

UnicodeString DupeChar(WideChar C, int32_t N) {
  return N > 0 ? UnicodeString(static_cast<size_t>(N), C) : UnicodeString();
}

bool IsEmptyString(UnicodeStringView Str) {
  // A blank has code 32, so " " does not count as empty, while a tab, code 9, does.
  for (WideChar c : Str)
    if (c > 31) return false;
  return true;
}

UnicodeString PadR(UnicodeStringView s, int32_t n) {
  UnicodeString r(s);
  if (n > 0 && r.size() < static_cast<size_t>(n)) r.append(static_cast<size_t>(n) - r.size(), u' ');
  return r;
}

UnicodeString PadL(UnicodeStringView s, int32_t n) {
  if (n <= 0 || s.size() >= static_cast<size_t>(n)) return UnicodeString(s);
  return UnicodeString(static_cast<size_t>(n) - s.size(), u' ') + UnicodeString(s);
}

int32_t IndistinctMatching(int32_t MaxMatching, UnicodeStringView strInputMatching,
                           UnicodeStringView strInputStandart) {
  if (MaxMatching <= 0 || strInputMatching.empty() || strInputStandart.empty()) return 0;
  const UnicodeString a = AnsiUpperCase(strInputMatching), b = AnsiUpperCase(strInputStandart);
  uint16_t tries = 0, matches = 0;
  auto count = [&](const UnicodeString& x, const UnicodeString& y, size_t len) {
    if (len > x.size()) return;
    for (size_t i = 0; i + len <= x.size(); ++i) {
      ++tries;
      if (y.find(UnicodeStringView(x).substr(i, len)) != UnicodeString::npos) ++matches;
    }
  };
  // With MaxMatching 2, "ab" against "abc" scores 4 of 5 at length 1 and 2 of 3 at length 2,
  // together 6 of 8, so the result is 75.
  for (int32_t len = 1; len <= MaxMatching; ++len) {
    count(a, b, static_cast<size_t>(len));
    count(b, a, static_cast<size_t>(len));
  }
  // A counter that wraps at 65536 can land on 0, which must not become the divisor.
  if (tries == 0) return 0;
  return static_cast<int32_t>(std::trunc(static_cast<double>(matches) / tries * 100));
}

UnicodeString UnescapeToString(UnicodeStringView s) {
  UnicodeString r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    WideChar c = s[i];
    if (c == u'\\' && i + 1 < s.size() && s[i + 1] == u'u') {
      int v = 0;
      bool ok = i + 5 < s.size();
      for (size_t k = i + 2; ok && k < i + 6; ++k) {
        int d = HexDigit(s[k]);
        ok = d >= 0;
        v = v * 16 + d;
      }
      if (!ok) throw Exception(Format(u"Неверный код позиции %d", {static_cast<int32_t>(i + 1)}));
      r += static_cast<WideChar>(v);
      i += 5;
    } else if (c == u'\\' && i + 1 < s.size() && s[i + 1] == u'\\') {
      r += u'\\';
      ++i;
    } else {
      r += c;
    }
  }
  return r;
}

int32_t Convert36to10(UnicodeStringView Str) {
  // A double can grow past 32 bits without integer overflow, so the range is checked once at the
  // end. "1Z" gives 1 * 36 + 35 = 71, and an empty text gives 0.
  double v = 0;
  for (WideChar c : Str) {
    int d;
    if (c >= u'A' && c <= u'Z') d = c - u'A' + 10;
    else if (c >= u'a' && c <= u'z') d = c - u'a' + 10;
    else if (c <= 64) d = c - 48;
    else throw EConvertError(Format(u"'%s' is not a valid base-36 number", {UnicodeString(Str)}));
    v = v * 36 + d;
  }
  v = std::nearbyint(v);
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    throw EConvertError(Format(u"'%s' is not a valid base-36 number", {UnicodeString(Str)}));
  return static_cast<int32_t>(v);
}

int32_t VarToIntDef(const Variant& V) {
  switch (V.VarType()) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
    case varBoolean: return StrToInt(V.AsString());
    default: return 0;
  }
}

void ToggleBit(uint16_t& SetWord, int32_t BitNum) {
  // Flipping bit 1 of 5 gives 7, and flipping it again gives 5 back.
  if (BitNum >= 0 && BitNum <= 15) SetWord = static_cast<uint16_t>(SetWord ^ (1u << BitNum));
}

double RoundCommon(double AValue, int32_t ADigit) {
  // The step in ten-thousandths, as a currency value would hold it.
  double step = std::nearbyint(std::pow(10.0, -static_cast<double>(ADigit)) * 10000.0) / 10000.0;
  if (step == 0) throw EZeroDivide(u"Floating point division by zero");
  double q = AValue / step;
  // Adding a half in the direction of the sign before cutting sends halves away from zero: 25 with
  // ADigit -1 has step 10 and q 2.5, so it becomes 30, and -25 becomes -30.
  return step * std::trunc(AValue >= 0 ? q + 0.5 : q - 0.5);
}

}  // namespace qd4
