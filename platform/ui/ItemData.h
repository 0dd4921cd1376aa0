// Binary Data of the item lists (list items, tree nodes): 32-bit integers and
// counted UTF-16 texts, read with the count checked against what is left.
#pragma once

#include <cstdint>

#include "platform/classes/Streams.h"
#include "platform/rtl/Exceptions.h"

namespace qd4::itemdata {

inline int32_t ReadInt(TStream& s) {
  int32_t v;
  s.ReadBuffer(&v, 4);
  return v;
}

inline void WriteInt(TStream& s, int32_t v) { s.WriteBuffer(&v, 4); }

inline UnicodeString ReadText(TStream& s) {
  int32_t n = ReadInt(s);
  if (n < 0 || int64_t(n) * 2 > s.Size() - s.Position()) throw EReadError(u"Invalid stream format");
  UnicodeString t(size_t(n), u'\0');
  if (n) s.ReadBuffer(t.data(), int64_t(n) * 2);
  return t;
}

inline void WriteText(TStream& s, const UnicodeString& t) {
  WriteInt(s, int32_t(t.size()));
  if (!t.empty()) s.WriteBuffer(t.data(), int64_t(t.size()) * 2);
}

}  // namespace qd4::itemdata
