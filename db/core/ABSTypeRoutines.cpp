/*
 * Small helpers that work only on their arguments: bits in record buffers, tables that swap or
 * negate operators, splitting of name lists, digit parsing and LIKE matching. The text readers
 * advance a position owned by the caller, so each call resumes where the previous one stopped.
 * Both LIKE entry points measure their texts and pass them to one recursive template, which
 * differs by width only in the SameChar overload it picks.
 */
#include "db/core/ABSTypeRoutines.h"

#include "db/core/ABSLocalization.h"
#include "platform/classes/Strings.h"
#include "platform/rtl/Guid.h"

namespace qd4 {

// BitNo 11 selects byte 1 and bit 3.
bool GetBufferBit(int32_t BitNo, const void* Buffer) {
  return (static_cast<const uint8_t*>(Buffer)[BitNo >> 3] >> (BitNo & 7)) & 1;
}

void SetBufferBit(bool Value, int32_t BitNo, void* Buffer) {
  uint8_t& b = static_cast<uint8_t*>(Buffer)[BitNo >> 3];
  uint8_t mask = uint8_t(1u << (BitNo & 7));
  b = Value ? uint8_t(b | mask) : uint8_t(b & ~mask);
}

UnicodeString GenerateUniqueName(UnicodeStringView Prefix) {
  return UnicodeString(Prefix) + GUIDToString(CreateGUID());
}

// Swapping sides turns 3 < x into x > 3; equality and inequality read the same both ways.
TABSDataOperator MirrorComparisonOperator(TABSDataOperator Op) {
  switch (Op) {
    case doEQ: return doEQ;
    case doNE: return doNE;
    case doGT: return doLT;
    case doLT: return doGT;
    case doGE: return doLE;
    case doLE: return doGE;
    default: return doUNDEFINED;
  }
}

TABSDataOperator NegateComparisonOperator(TABSDataOperator Op) {
  switch (Op) {
    case doEQ: return doNE;
    case doNE: return doEQ;
    case doGT: return doLE;
    case doLT: return doGE;
    case doGE: return doLT;
    case doLE: return doGT;
    default: return doUNDEFINED;
  }
}

// Pos must not exceed the length of Text. For " id ; x" from 0 the ";" is found at 4, trimming
// leaves 1 to 3, Name is "id" and Pos becomes 5.
void ExtractNextName(UnicodeStringView Text, size_t& Pos, UnicodeString& Name) {
  size_t end = Text.find(u';', Pos);
  size_t stop = end == UnicodeStringView::npos ? Text.size() : end;
  size_t a = Pos, b = stop;
  while (a < b && Text[a] <= u' ') ++a;
  while (b > a && Text[b - 1] <= u' ') --b;
  Name.assign(Text.substr(a, b - a));
  Pos = end == UnicodeStringView::npos ? Text.size() : end + 1;
}

void FieldNamesToList(TStrings& List, UnicodeStringView Text) {
  List.Clear();
  size_t pos = 0;
  // The position ends the loop, not an empty piece, so "A;;B" yields three names.
  while (pos < Text.size()) {
    UnicodeString name;
    ExtractNextName(Text, pos, name);
    for (char16_t& c : name)
      if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    List.Add(name);
  }
}

bool ReadDigitGroup(UnicodeStringView S, int Count, uint16_t& Value, size_t& Pos) {
  int digits = 0;
  unsigned v = 0;
  while (Pos < S.size() && S[Pos] >= u'0' && S[Pos] <= u'9') {
    // Digits past the fifth are counted but not added, so a long run cannot overflow v and still
    // fails the Count test.
    if (digits < 5) v = v * 10 + unsigned(S[Pos] - u'0');
    ++digits;
    ++Pos;
  }
  ++Pos;  // past the ending character, or one past the end
  Value = uint16_t(v);
  return digits == Count;
}

namespace {

// Zero-terminated text of either width read as a bounded view.
template <class C>
std::basic_string_view<C> View(const C* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return {s, n};
}

bool SameChar(char a, char b, bool ci) {
  if (a == b) return true;
  return ZEVCompareStringA(LOCALE_USER_DEFAULT, SORT_STRINGSORT | (ci ? NORM_IGNORECASE : 0), &a, 1, &b, 1) ==
         CSTR_EQUAL;
}

// Only a CSTR_EQUAL answer counts as a match; any other result means different.
bool SameChar(char16_t a, char16_t b, bool ci) {
  if (a == b) return true;
  return ZEVCompareStringW(LOCALE_USER_DEFAULT, SORT_STRINGSORT | (ci ? NORM_IGNORECASE : 0), &a, 1, &b, 1) ==
         CSTR_EQUAL;
}

template <class C>
bool MatchLike(std::basic_string_view<C> t, std::basic_string_view<C> p, bool useEscape, bool ci, C esc) {
  for (;;) {
    // A rest of nothing but "%" matches whatever remains, the empty rest too.
    if (!p.empty() && p.find_first_not_of(C('%')) == std::basic_string_view<C>::npos) return true;
    if (t.empty()) return p.empty();
    if (p.empty()) return false;
    if (p[0] == C('%')) {
      std::basic_string_view<C> rest = p.substr(1);
      // The empty suffix need not be tried: a rest that could match it holds only "%" and was
      // accepted above. For "abc" and "a%c" the rest "c" fails on "bc", then matches "c".
      for (size_t k = 0; k < t.size(); ++k)
        if (MatchLike(t.substr(k), rest, useEscape, ci, esc)) return true;
      return false;
    }
    if (p[0] == C('_')) {
      t.remove_prefix(1);
      p.remove_prefix(1);
      continue;
    }
    // Control falls through to the comparison instead of looping, so the escaped character loses
    // its wildcard meaning: with escape "!", "5!%" matches only "5%".
    if (useEscape && p[0] == esc) {
      p.remove_prefix(1);
      if (p.empty()) return false;  // an escape with nothing after it matches no character
    }
    if (!SameChar(t[0], p[0], ci)) return false;
    t.remove_prefix(1);
    p.remove_prefix(1);
  }
}

}  // namespace

bool MatchLikeAnsi(const char* Text, const char* Pattern, bool UseEscape, bool CaseInsensitive, char EscapeChar) {
  return MatchLike(View(Text), View(Pattern), UseEscape, CaseInsensitive, EscapeChar);
}

bool MatchLikeWide(const char16_t* Text, const char16_t* Pattern, bool UseEscape, bool CaseInsensitive,
                   char16_t EscapeChar) {
  return MatchLike(View(Text), View(Pattern), UseEscape, CaseInsensitive, EscapeChar);
}

}  // namespace qd4
