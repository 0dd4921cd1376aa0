/*
 * Reads a key path as a number whose digits are its entry numbers, with the root as the highest
 * digit, to order, place or encode a position.
 */
#include "db/storage/btree/ABSBTreeKeyPath.h"

#include "db/core/ABSException.h"

namespace qd4 {

int CompareKeyPaths(const TABSKeyPath& Path1, const TABSKeyPath& Path2) {
  if (Path1.Count != Path2.Count) throw EABSException(ABSErr::InvalidIndexKeyPathCompareKeyPaths);
  for (int32_t i = 0; i < Path1.Count; ++i) {
    if (Path1.Items[i].PageNo != Path2.Items[i].PageNo)
      throw EABSException(ABSErr::InvalidIndexKeyPathBTreeKeyPathCompareKeyPaths);
    if (Path1.Items[i].EntryNo < Path2.Items[i].EntryNo) return -1;
    if (Path1.Items[i].EntryNo > Path2.Items[i].EntryNo) return 1;
  }
  return 0;
}

double GetApproxRecNoInPercents(const TABSKeyPath& Path) {
  // Each level weighs the product of the entry counts below it: root entry 1 of 4 over leaf entry
  // 2 of 10 gives (2 + 1 * 10) / 40 = 0.3.
  int64_t w = 1, s = 0;
  for (int32_t n = Path.Count - 1; n >= 0; --n) {
    s += int64_t(Path.Items[n].EntryNo) * w;
    w *= Path.Items[n].EntryCount;
  }
  // An entry count of 0, as FillItemsByBitmapRecNo leaves, makes w 0.
  return w == 0 ? 0.0 : double(s) / double(w);
}

int64_t GetBitmapRecNoByIndexPosition(const TABSKeyPath& Path, int32_t MaxEntriesPerPage) {
  // Digits start at 1, so no level vanishes as a leading zero. With 9 entries a page, root entry 1
  // and leaf entry 2 give 2 * 10 + 3 = 23, which decodes back to two levels.
  const int64_t base = int64_t(MaxEntriesPerPage) + 1;
  int64_t result = 0, power = 1;
  for (int32_t i = 0; i < Path.Count; ++i) {
    result += (int64_t(Path.Items[Path.Count - 1 - i].EntryNo) + 1) * power;
    power *= base;
  }
  return result;
}

void FillItemsByBitmapRecNo(TABSKeyPath& Path, int64_t RecordNo, int32_t MaxEntriesPerPage) {
  const int64_t base = int64_t(MaxEntriesPerPage) + 1;
  Path.Clear();
  int32_t digits = 0;
  for (int64_t r = RecordNo; r > 0; r /= base) ++digits;
  if (digits > TABSKeyPath::MaxLevels) throw EABSException(ABSErr::InternalIndexErrorAddItem);
  Path.Count = digits;
  Path.ItemNo = digits;
  int64_t r = RecordNo;
  for (int32_t i = digits - 1; i >= 0; --i) {
    Path.Items[i] = {-1, int32_t(r % base) - 1, 0};
    r /= base;
  }
}

}  // namespace qd4
