#include "platform/rtl/Collation.h"

#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

namespace {

using TCollatorPtr = std::unique_ptr<UCollator, decltype(&ucol_close)>;

// Opens the collator of a locale: case-sensitive (tertiary) or ignoring case
// only (secondary, case level off).
TCollatorPtr OpenCollator(const std::string& locale, bool ignoreCase) {
  UErrorCode err = U_ZERO_ERROR;
  TCollatorPtr c(ucol_open(locale.c_str(), &err), &ucol_close);
  if (U_FAILURE(err) || !c) throw EArgumentException(U8("Unknown collation locale '" + locale + "'"));
  ucol_setStrength(c.get(), ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
  if (ignoreCase) {
    err = U_ZERO_ERROR;
    ucol_setAttribute(c.get(), UCOL_CASE_LEVEL, UCOL_OFF, &err);
  }
  return c;
}

// Per-locale tables of the ASCII path.  A printable ASCII character is "fast"
// when it yields exactly one collation element of its own (no contraction, no
// expansion, not ignorable) and shares its primary weight at most with its
// other-case letter.  Then, for texts of fast characters only, the collator's
// order is: primary ranks compared lexicographically, then case weights.
struct TCollationState {
  std::string Locale;
  uint64_t Generation = 0;
  std::array<bool, 128> Fast{};
  std::array<uint8_t, 128> Primary{};
  std::array<uint8_t, 128> Case{};  // 0 or 1 within a primary rank, in collator order
  bool PrintableFast = false;       // every character 0x20 ... 0x7E is fast
};

std::shared_ptr<const TCollationState> BuildState(const std::string& locale, uint64_t gen) {
  auto st = std::make_shared<TCollationState>();
  st->Locale = locale;
  st->Generation = gen;
  TCollatorPtr cs = OpenCollator(locale, false);
  TCollatorPtr prim = OpenCollator(locale, false);
  ucol_setStrength(prim.get(), UCOL_PRIMARY);

  std::array<bool, 128> ok{};
  for (int c = 0x20; c < 0x7F; ++c) ok[c] = true;
  // Characters the locale tailors (contractions such as Czech "ch" among
  // them) step aside; the root order gives every printable ASCII character
  // one element of its own and has no contraction or expansion made wholly
  // of ASCII.  Asking only for the tailoring keeps process start cheap: the
  // collator's full contraction and expansion sets (and element iterators,
  // which compute them) cost tens of millions of instructions.
  UErrorCode err = U_ZERO_ERROR;
  USet* tailored = ucol_getTailoredSet(cs.get(), &err);
  for (int i = 0, n = U_SUCCESS(err) ? uset_getItemCount(tailored) : 0; i < n && U_SUCCESS(err); ++i) {
    UChar32 lo, hi;
    UChar buf[64];
    int32_t len = uset_getItem(tailored, i, &lo, &hi, buf, 64, &err);
    if (len == 0) {
      for (UChar32 c = std::max<UChar32>(lo, 0); c <= std::min<UChar32>(hi, 127); ++c) ok[c] = false;
      continue;
    }
    // Only a string made wholly of ASCII can occur in an ASCII text.
    bool ascii = true;
    for (int k = 0; k < len && k < 64; ++k) ascii = ascii && buf[k] < 128;
    if (ascii)
      for (int k = 0; k < len && k < 64; ++k) ok[buf[k]] = false;
  }
  if (tailored) uset_close(tailored);
  if (U_FAILURE(err)) return st;  // no fast path at all
  err = U_ZERO_ERROR;
  bool numeric = ucol_getAttribute(cs.get(), UCOL_NUMERIC_COLLATION, &err) == UCOL_ON;
  std::vector<UChar> chars;
  for (int c = 0x20; c < 0x7F; ++c) {
    if (numeric && c >= '0' && c <= '9') ok[c] = false;
    UChar u = static_cast<UChar>(c);
    if (ok[c] && ucol_strcoll(prim.get(), &u, 1, nullptr, 0) == UCOL_EQUAL) ok[c] = false;  // ignorable
    if (ok[c]) chars.push_back(u);
  }
  auto cmp = [&](UCollator* col, UChar a, UChar b) { return ucol_strcoll(col, &a, 1, &b, 1); };
  // Primary sort keys, made once per character, order and group the
  // characters as the primary collator's comparisons would, at a fraction
  // of the cost of comparing pairs while sorting.
  std::array<std::string, 128> primary;
  for (UChar u : chars) {
    uint8_t buf[64];
    int32_t n = ucol_getSortKey(prim.get(), &u, 1, buf, sizeof buf);
    std::string& k = primary[u];
    if (n <= static_cast<int32_t>(sizeof buf)) {
      k.assign(reinterpret_cast<const char*>(buf), n > 0 ? size_t(n) : 0);
    } else {
      k.resize(size_t(n));
      ucol_getSortKey(prim.get(), &u, 1, reinterpret_cast<uint8_t*>(k.data()), n);
    }
  }
  std::stable_sort(chars.begin(), chars.end(), [&](UChar a, UChar b) { return primary[a] < primary[b]; });
  int rank = 0;
  for (size_t i = 0; i < chars.size();) {
    size_t j = i + 1;
    while (j < chars.size() && primary[chars[i]] == primary[chars[j]]) ++j;
    bool usable = j - i == 1 || (j - i == 2 && u_toupper(chars[i]) == u_toupper(chars[i + 1]) &&
                                 cmp(cs.get(), chars[i], chars[i + 1]) != UCOL_EQUAL);
    if (usable) {
      ++rank;
      for (size_t k = i; k < j; ++k) {
        st->Fast[chars[k]] = true;
        st->Primary[chars[k]] = static_cast<uint8_t>(rank);
      }
      if (j - i == 2) {
        bool firstLower = cmp(cs.get(), chars[i], chars[i + 1]) == UCOL_LESS;
        st->Case[chars[i]] = firstLower ? 0 : 1;
        st->Case[chars[i + 1]] = firstLower ? 1 : 0;
      }
    }
    i = j;
  }
  st->PrintableFast = std::all_of(st->Fast.begin() + 0x20, st->Fast.begin() + 0x7F, [](bool f) { return f; });
  return st;
}

std::mutex GLock;
std::shared_ptr<const TCollationState> GState;  // guarded by GLock
std::atomic<uint64_t> GGeneration{0};           // bumped by every SetCollationLocale

std::shared_ptr<const TCollationState> SharedState() {
  std::lock_guard<std::mutex> lock(GLock);
  if (!GState) GState = BuildState("ru", GGeneration.load());
  return GState;
}

struct TThreadCollators {
  std::shared_ptr<const TCollationState> State;
  TCollatorPtr Cs{nullptr, &ucol_close};
  TCollatorPtr Ci{nullptr, &ucol_close};
};

TThreadCollators& Collators() {
  thread_local TThreadCollators t;
  if (!t.State || t.State->Generation != GGeneration.load(std::memory_order_acquire)) {
    t.State = SharedState();
    t.Cs = OpenCollator(t.State->Locale, false);
    t.Ci = OpenCollator(t.State->Locale, true);
  }
  return t;
}

int Sign(int v) { return (v > 0) - (v < 0); }

template <class View>
bool IsFast(const TCollationState& st, View s) {
  for (auto c : s) {
    auto u = static_cast<std::make_unsigned_t<decltype(c)>>(c);
    if (u >= 128 || !st.Fast[u]) return false;
  }
  return true;
}

// One-byte texts are checked eight bytes at a time when every printable
// ASCII character is fast (the usual case): key comparisons check long
// texts that nearly always are.
bool IsFast(const TCollationState& st, AnsiStringView s) {
  if (!st.PrintableFast) return IsFast<AnsiStringView>(st, s);
  constexpr uint64_t kOnes = ~uint64_t(0) / 255, kHigh = kOnes * 128;
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t outside = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    outside |= ((w - kOnes * 0x20) & ~w & kHigh) | ((w + kOnes * (127 - 0x7E)) | w);  // a byte below 0x20 or above 0x7E
  }
  outside &= kHigh;
  for (; i < n; ++i) {
    const unsigned char u = static_cast<unsigned char>(p[i]);
    outside |= u < 0x20 || u > 0x7E;
  }
  return outside == 0;
}

// Code units a and b share from the start.
template <class View>
size_t CommonPrefix(View a, View b) {
  return size_t(std::mismatch(a.begin(), a.begin() + std::ptrdiff_t(std::min(a.size(), b.size())), b.begin()).first -
                a.begin());
}

// One-byte texts compare eight bytes at a time (in memory order, which the
// lowest byte of a little-endian word holds first).
size_t CommonPrefix(AnsiStringView a, AnsiStringView b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return i + size_t(std::countr_zero(x ^ y) / 8);
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

// The collator's answer for two texts of fast characters that agree in
// their first From code units (equal characters weigh alike there).
template <class View>
int FastCompare(const TCollationState& st, View a, View b, bool ignoreCase, size_t From) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = From; i < n; ++i) {
    int pa = st.Primary[static_cast<unsigned char>(a[i])], pb = st.Primary[static_cast<unsigned char>(b[i])];
    if (pa != pb) return pa < pb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  if (ignoreCase) {
    // Equal primaries are the same letter in either case: upper forms are identical.
    return 0;
  }
  for (size_t i = From; i < n; ++i) {
    int ca = st.Case[static_cast<unsigned char>(a[i])], cb = st.Case[static_cast<unsigned char>(b[i])];
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

int CodeUnitCompare(UnicodeStringView a, UnicodeStringView b) { return Sign(a.compare(b)); }

// The fast path checks the shared start of the texts once.
template <class View>
bool BothFast(const TCollationState& st, View a, View b, size_t Common) {
  return IsFast(st, a) && IsFast(st, b.substr(Common));
}

int CollateCompare(UnicodeStringView a, UnicodeStringView b, bool ignoreCase) {
  const size_t common = CommonPrefix(a, b);
  if (common == a.size() && common == b.size()) return 0;
  TThreadCollators& t = Collators();
  if (BothFast(*t.State, a, b, common)) return FastCompare(*t.State, a, b, ignoreCase, common);
  UCollationResult r = ucol_strcoll(ignoreCase ? t.Ci.get() : t.Cs.get(), a.data(), static_cast<int32_t>(a.size()),
                                    b.data(), static_cast<int32_t>(b.size()));
  if (r != UCOL_EQUAL) return r == UCOL_LESS ? -1 : 1;
  if (a == b) return 0;
  return ignoreCase ? CodeUnitCompare(AnsiUpperCase(a), AnsiUpperCase(b)) : CodeUnitCompare(a, b);
}

int CollateCompareAnsi(AnsiStringView a, AnsiStringView b, bool ignoreCase) {
  const size_t common = CommonPrefix(a, b);
  if (common == a.size() && common == b.size()) return 0;
  TThreadCollators& t = Collators();
  if (BothFast(*t.State, a, b, common)) return FastCompare(*t.State, a, b, ignoreCase, common);
  return CollateCompare(AnsiToUnicode(a), AnsiToUnicode(b), ignoreCase);
}

// Upper tells which of the two mappings Map is.
template <UChar32 (*Map)(UChar32), bool Upper>
UnicodeString MapCase(UnicodeStringView s) {
  // In ASCII only the letters have another case, and it is ASCII too.
  constexpr char16_t kFrom = Upper ? u'a' : u'A';
  UnicodeString out(s);
  for (size_t i = 0; i < out.size();) {
    char16_t c = out[i];
    if (c < 0x80) {
      if (c >= kFrom && c <= kFrom + 25) out[i] = static_cast<char16_t>(c ^ 0x20);
      ++i;
      continue;
    }
    size_t start = i;
    UChar32 cp;
    U16_NEXT(out.data(), i, out.size(), cp);
    UChar32 m = Map(cp);
    // Simple mappings keep the code-unit length except in theory across the
    // BMP boundary; such a mapping is not taken, so positions never move.
    if (static_cast<size_t>(U16_LENGTH(m)) != i - start) continue;
    size_t k = start;
    U16_APPEND_UNSAFE(out.data(), k, m);
  }
  return out;
}

// Byte case tables of one code page: a byte whose other case has no byte stays.
struct TAnsiCaseTables {
  std::array<unsigned char, 256> Upper, Lower;
  explicit TAnsiCaseTables(unsigned cp) {
    for (int b = 0; b < 256; ++b) {
      AnsiString one(1, static_cast<char>(b));
      UnicodeString w = AnsiToUnicode(one, cp);
      UnicodeString up = MapCase<u_toupper, true>(w), lo = MapCase<u_tolower, false>(w);
      Upper[b] = CanEncodeAnsi(up, cp) ? static_cast<unsigned char>(UnicodeToAnsi(up, cp)[0]) : b;
      Lower[b] = CanEncodeAnsi(lo, cp) ? static_cast<unsigned char>(UnicodeToAnsi(lo, cp)[0]) : b;
    }
  }
};

const TAnsiCaseTables& AnsiCase() {
  static const TAnsiCaseTables t1251(CP_WIN1251), t866(CP_OEM866);
  return GetAnsiCodePage() == CP_OEM866 ? t866 : t1251;
}

AnsiString MapAnsi(AnsiStringView s, const std::array<unsigned char, 256>& table) {
  AnsiString out(s);
  for (auto& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return out;
}

template <class Ch, class Traits>
std::basic_string<Ch, Traits> AsciiMap(std::basic_string_view<Ch, Traits> s, Ch from, Ch to) {
  std::basic_string<Ch, Traits> out(s);
  for (auto& c : out)
    if (c >= from && c <= to) c = static_cast<Ch>(c ^ 0x20);
  return out;
}

template <class Ch>
Ch AsciiUpper(Ch c) {
  return c >= 'a' && c <= 'z' ? static_cast<Ch>(c - 32) : c;
}

template <class Ch, class Traits>
int AsciiCompareText(std::basic_string_view<Ch, Traits> a, std::basic_string_view<Ch, Traits> b) {
  using U = std::make_unsigned_t<Ch>;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    U x = static_cast<U>(AsciiUpper(a[i])), y = static_cast<U>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

template <class Ch, class Traits>
int AsciiCompareStr(std::basic_string_view<Ch, Traits> a, std::basic_string_view<Ch, Traits> b) {
  using U = std::make_unsigned_t<Ch>;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    U x = static_cast<U>(a[i]), y = static_cast<U>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// True when the upper-case forms of a and b are known to differ, found
// without the collator: case mapping keeps the length and the position of
// every character, and an ASCII character's upper case is its ASCII one.
// A non-ASCII character can map onto ASCII, so the look stops there.
bool UpperFormsDiffer(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = a[i], y = b[i];
    if ((x | y) >= 0x80) return false;
    if (AsciiUpper(x) != AsciiUpper(y)) return true;
  }
  return false;
}

}  // namespace

void SetCollationLocale(const std::string& locale) {
  UErrorCode err = U_ZERO_ERROR;
  TCollatorPtr probe(ucol_open(locale.c_str(), &err), &ucol_close);
  const char* valid = probe ? ucol_getLocaleByType(probe.get(), ULOC_VALID_LOCALE, &err) : nullptr;
  bool rootAsked = locale.empty() || locale == "root";
  if (U_FAILURE(err) || !valid || (std::string(valid) == "root" && !rootAsked))
    throw EArgumentException(U8("Unknown collation locale '" + locale + "'"));
  std::lock_guard<std::mutex> lock(GLock);
  uint64_t gen = GGeneration.load() + 1;
  GState = BuildState(locale, gen);
  GGeneration.store(gen, std::memory_order_release);
}

std::string GetCollationLocale() { return SharedState()->Locale; }

int AnsiCompareStr(UnicodeStringView a, UnicodeStringView b) { return CollateCompare(a, b, false); }
int AnsiCompareText(UnicodeStringView a, UnicodeStringView b) { return CollateCompare(a, b, true); }
bool AnsiSameStr(UnicodeStringView a, UnicodeStringView b) { return a == b; }
// Texts that are the same have identical upper-case forms, so most
// mismatches (names looked up in lists) never reach the collator.
bool AnsiSameText(UnicodeStringView a, UnicodeStringView b) {
  return a == b || (!UpperFormsDiffer(a, b) && CollateCompare(a, b, true) == 0);
}
UnicodeString AnsiUpperCase(UnicodeStringView s) { return MapCase<u_toupper, true>(s); }
UnicodeString AnsiLowerCase(UnicodeStringView s) { return MapCase<u_tolower, false>(s); }
WideChar AnsiUpperChar(WideChar c) { return U16_IS_SURROGATE(c) ? c : static_cast<WideChar>(u_toupper(c)); }
WideChar AnsiLowerChar(WideChar c) { return U16_IS_SURROGATE(c) ? c : static_cast<WideChar>(u_tolower(c)); }

int AnsiCompareStr(AnsiStringView a, AnsiStringView b) { return CollateCompareAnsi(a, b, false); }
int AnsiCompareText(AnsiStringView a, AnsiStringView b) { return CollateCompareAnsi(a, b, true); }
bool AnsiSameStr(AnsiStringView a, AnsiStringView b) { return a == b; }
bool AnsiSameText(AnsiStringView a, AnsiStringView b) { return a == b || CollateCompareAnsi(a, b, true) == 0; }
AnsiString AnsiUpperCase(AnsiStringView s) { return MapAnsi(s, AnsiCase().Upper); }
AnsiString AnsiLowerCase(AnsiStringView s) { return MapAnsi(s, AnsiCase().Lower); }
AnsiChar AnsiUpperChar(AnsiChar c) { return static_cast<AnsiChar>(AnsiCase().Upper[static_cast<unsigned char>(c)]); }
AnsiChar AnsiLowerChar(AnsiChar c) { return static_cast<AnsiChar>(AnsiCase().Lower[static_cast<unsigned char>(c)]); }

UnicodeString UpperCase(UnicodeStringView s) { return AsciiMap<char16_t>(s, u'a', u'z'); }
UnicodeString LowerCase(UnicodeStringView s) { return AsciiMap<char16_t>(s, u'A', u'Z'); }
int CompareStr(UnicodeStringView a, UnicodeStringView b) { return AsciiCompareStr(a, b); }
int CompareText(UnicodeStringView a, UnicodeStringView b) { return AsciiCompareText(a, b); }
bool SameText(UnicodeStringView a, UnicodeStringView b) { return AsciiCompareText(a, b) == 0; }

AnsiString UpperCase(AnsiStringView s) { return AsciiMap<char>(s, 'a', 'z'); }
AnsiString LowerCase(AnsiStringView s) { return AsciiMap<char>(s, 'A', 'Z'); }
int CompareStr(AnsiStringView a, AnsiStringView b) { return AsciiCompareStr(a, b); }
int CompareText(AnsiStringView a, AnsiStringView b) { return AsciiCompareText(a, b); }
bool SameText(AnsiStringView a, AnsiStringView b) { return AsciiCompareText(a, b) == 0; }

}  // namespace qd4
