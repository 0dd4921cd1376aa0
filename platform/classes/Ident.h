// Identifier helpers for class, member and component names.
//
// These names are ASCII identifiers (a letter or "_", then letters, digits or "_"),
// and the platform matches them without regard to ASCII case, so no locale is
// involved.
#pragma once

#include <algorithm>

#include "platform/rtl/UString.h"

namespace qd4 {

inline WideChar IdentFold(WideChar c) { return (c >= u'a' && c <= u'z') ? WideChar(c - 32) : c; }

// <0, 0, >0 comparing a and b without regard to ASCII case.
inline int CompareIdent(UnicodeStringView a, UnicodeStringView b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    WideChar x = IdentFold(a[i]), y = IdentFold(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline bool SameIdent(UnicodeStringView a, UnicodeStringView b) {
  return a.size() == b.size() && CompareIdent(a, b) == 0;
}

inline bool IsValidIdent(UnicodeStringView s) {
  auto alpha = [](WideChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  if (s.empty() || !alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](WideChar c) { return alpha(c) || (c >= u'0' && c <= u'9'); });
}

}  // namespace qd4
