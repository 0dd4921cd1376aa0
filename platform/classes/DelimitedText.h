// SplitDelimitedText: the parts of a delimited text as a string list's
// DelimitedText and CommaText read it, for callers that want the parts
// without a list.
#pragma once

#include "platform/rtl/UString.h"

namespace qd4 {

// Parts end at Delim; unless Strict, blanks (characters up to ' ' other than
// Delim) end them too and the blanks between parts go.  A part that starts
// with Quote runs to the next single Quote, a doubled Quote standing for one.
// A Delim at the very end gives a last, empty part.  Each part goes to Add,
// in order, as a UnicodeString.
template <class TAdd>
void SplitDelimitedText(const UnicodeString& Value, WideChar Delim, WideChar Quote, bool Strict, TAdd&& Add) {
  const size_t n = Value.size();
  auto blank = [&](size_t k) { return !Strict && k < n && Value[k] <= u' ' && Value[k] != Delim; };
  size_t p = 0;
  while (blank(p)) ++p;
  while (p < n) {
    UnicodeString s;
    if (Value[p] == Quote) {
      ++p;
      while (p < n) {
        if (Value[p] == Quote) {
          if (p + 1 < n && Value[p + 1] == Quote) {
            s += Quote;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += Value[p++];
      }
    } else {
      size_t start = p;
      while (p < n && Value[p] != Delim && (Strict || Value[p] > u' ')) ++p;
      s = Value.substr(start, p - start);
    }
    Add(std::move(s));
    while (blank(p)) ++p;
    if (p < n && Value[p] == Delim) {
      if (p + 1 == n) Add(UnicodeString());
      ++p;
      while (blank(p)) ++p;
    }
  }
}

}  // namespace qd4
