/*
 * Adapts the platform's collation and case routines to the calling style of the system string
 * comparison. Both compare functions bound their texts, compare them and translate the sign of the
 * result.
 */
#include "db/core/ABSLocalization.h"

#include "platform/rtl/Collation.h"

namespace qd4 {

namespace {

template <class C>
size_t BoundedLength(const C* s, int32_t len) {
  // Any negative length means zero-terminated. Otherwise the limit is tested before the character,
  // so a buffer without a terminator is not read past len: "abc" gives 2 for len 2 and 3 for len
  // 5.
  size_t n = 0;
  if (len < 0) {
    while (s[n]) ++n;
  } else {
    while (n < size_t(len) && s[n]) ++n;
  }
  return n;
}

// Shifts the sign to 1, 2 or 3, which leaves 0 free to report a null text.
int Answer(int c) { return c < 0 ? CSTR_LESS_THAN : c > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL; }

}  // namespace

int ZEVCompareStringW(TLCID, uint32_t Flags, const char16_t* S1, int32_t Len1, const char16_t* S2, int32_t Len2) {
  if (!S1 || !S2) return 0;
  UnicodeStringView a(S1, BoundedLength(S1, Len1)), b(S2, BoundedLength(S2, Len2));
  // Only NORM_IGNORECASE is looked at; other flag bits do not change the result.
  return Answer((Flags & NORM_IGNORECASE) ? AnsiCompareText(a, b) : AnsiCompareStr(a, b));
}

int ZEVCompareStringA(TLCID, uint32_t Flags, const char* S1, int32_t Len1, const char* S2, int32_t Len2) {
  if (!S1 || !S2) return 0;
  AnsiStringView a(S1, BoundedLength(S1, Len1)), b(S2, BoundedLength(S2, Len2));
  return Answer((Flags & NORM_IGNORECASE) ? AnsiCompareText(a, b) : AnsiCompareStr(a, b));
}

UnicodeString ZEVWideUpperCase(UnicodeStringView S) { return AnsiUpperCase(S); }
UnicodeString ZEVWideLowerCase(UnicodeStringView S) { return AnsiLowerCase(S); }

}  // namespace qd4
