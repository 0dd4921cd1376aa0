// Binary Data of the item lists (list items, tree nodes): 32-bit integers and
// counted UTF-16 texts, read with the count checked against what is left; and
// the update lock the lists hold while they are filled.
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

// n, a count read from the stream, when n entries of at least Each bytes fit
// in Room bytes; throws EReadError otherwise, before anything is allocated.
inline int32_t CheckedCount(int32_t n, int64_t Each, int64_t Room) {
  if (n < 0 || int64_t(n) * Each > Room) throw EReadError(u"Invalid stream format");
  return n;
}

inline UnicodeString ReadText(TStream& s) {
  int32_t n = CheckedCount(ReadInt(s), 2, s.Size() - s.Position());
  UnicodeString t(size_t(n), u'\0');
  if (n) s.ReadBuffer(t.data(), int64_t(n) * 2);
  return t;
}

inline void WriteText(TStream& s, const UnicodeString& t) {
  WriteInt(s, int32_t(t.size()));
  if (!t.empty()) s.WriteBuffer(t.data(), int64_t(t.size()) * 2);
}

// Holds List's BeginUpdate for its lifetime, so one change notice follows a
// fill even when the fill throws. List must outlive the lock.
template <class TList>
class TUpdateLock {
 public:
  explicit TUpdateLock(TList& List) : FList(List) { FList.BeginUpdate(); }
  ~TUpdateLock() { FList.EndUpdate(); }
  TUpdateLock(const TUpdateLock&) = delete;
  TUpdateLock& operator=(const TUpdateLock&) = delete;

 private:
  TList& FList;
};

}  // namespace qd4::itemdata
