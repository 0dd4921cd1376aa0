// Trim: a text without the spaces and control characters at its two ends.
#pragma once

#include "platform/rtl/UString.h"

namespace qd4 {

inline UnicodeString Trim(UnicodeStringView s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= u' ') ++b;
  while (e > b && s[e - 1] <= u' ') --e;
  return UnicodeString(s.substr(b, e - b));
}

}  // namespace qd4
