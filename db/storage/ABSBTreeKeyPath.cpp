/*
 * Keeps the trail of a descent through a B-tree and turns it into an order, a fraction or a single
 * number. A descent appends one item per level with AddItem, which moves ItemNo and Count
 * together; a climb moves ItemNo alone and leaves the items readable.
 */
#include "db/storage/ABSBTreeKeyPath.h"

#include "db/core/ABSException.h"

namespace qd4 {

void TABSKeyPath::Assign(const TABSKeyPath& KeyPath) {
  Count = KeyPath.Count;
  ItemNo = KeyPath.ItemNo;
  PositionType = KeyPath.PositionType;
  IndexState = KeyPath.IndexState;
  for (int32_t i = 0; i < Count; ++i) Items[i] = KeyPath.Items[i];
}

void TABSKeyPath::AddItem(int32_t aPageNo, int32_t aEntryNo, int32_t aEntryCount) {
  if (ItemNo < 0 || ItemNo >= kMaxKeyPathLevels) throw EABSException(20020, u"Internal index error");
  Items[ItemNo] = {aPageNo, aEntryNo, aEntryCount};
  ++ItemNo;
  ++Count;
}

bool TABSKeyPath::PageExists(int32_t aPageNo) const {
  for (int32_t i = 0; i < Count; ++i)
    if (Items[i].PageNo == aPageNo) return true;
  return false;
}

int TABSKeyPath::Compare(const TABSKeyPath& aKeyPath) const {
  if (Count != aKeyPath.Count) throw EABSException(20051, u"Invalid index key path");
  for (int32_t i = 0; i < Count; ++i) {
    if (Items[i].PageNo != aKeyPath.Items[i].PageNo) throw EABSException(20052, u"Invalid index key path");
    if (Items[i].EntryNo < aKeyPath.Items[i].EntryNo) return -1;
    if (Items[i].EntryNo > aKeyPath.Items[i].EntryNo) return 1;
  }
  return 0;
}

// Root entry 1 of 4 above leaf entry 2 of 10 gives s = 2 + 1 * 10 = 12 and w = 40, so 0.3. A
// recorded entry count of 0 makes w 0 and the answer 0.
double TABSKeyPath::GetApproxRecNoInPercents() const {
  int64_t w = 1, s = 0;
  for (int32_t n = Count - 1; n >= 0; --n) {
    s += int64_t(Items[n].EntryNo) * w;
    w *= Items[n].EntryCount;
  }
  return w == 0 ? 0.0 : double(s) / double(w);
}

int64_t TABSKeyPath::GetBitmapRecNoByIndexPosition(int32_t MaxEntriesPerPage) const {
  const int64_t base = int64_t(MaxEntriesPerPage) + 1;
  int64_t result = 0, power = 1;
  for (int32_t i = 0; i < Count; ++i) {
    // Adding 1 keeps the digits above zero, so the inverse can read the depth from the number of
    // digits. With 9 entries per page, entries 1 and 2 give 23.
    result += (int64_t(Items[Count - 1 - i].EntryNo) + 1) * power;
    power *= base;
  }
  return result;
}

void TABSKeyPath::FillItemsByBitmapRecNo(int64_t RecordNo, int32_t MaxEntriesPerPage) {
  const int64_t base = int64_t(MaxEntriesPerPage) + 1;
  Clear();
  int32_t digits = 0;
  for (int64_t r = RecordNo; r > 0; r /= base) ++digits;
  if (digits > kMaxKeyPathLevels) throw EABSException(20020, u"Internal index error");
  Count = digits;
  ItemNo = digits;
  int64_t r = RecordNo;
  for (int32_t i = digits - 1; i >= 0; --i) {
    Items[i] = {-1, int32_t(r % base) - 1, 0};
    r /= base;
  }
}

}  // namespace qd4
