// Test helpers: a string list's lines as a vector, and such a vector from UTF-8 literals.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/classes/Strings.h"

namespace qd4 {

inline std::vector<UnicodeString> Lines(const TStrings& s) {
  std::vector<UnicodeString> out;
  for (int i = 0; i < s.Count(); ++i) out.push_back(s.Strings(i));
  return out;
}

inline std::vector<UnicodeString> U(std::initializer_list<const char*> lines) {
  std::vector<UnicodeString> out;
  for (const char* l : lines) out.push_back(U8(l));
  return out;
}

}  // namespace qd4
