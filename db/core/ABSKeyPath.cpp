/*
 * Records the pages passed on a descent through an index tree, within a fixed array of MaxLevels
 * items.
 */
#include "db/core/ABSKeyPath.h"

#include <algorithm>

#include "db/core/ABSException.h"

namespace qd4 {

void TABSKeyPath::Assign(const TABSKeyPath& KeyPath) {
  Count = KeyPath.Count;
  ItemNo = KeyPath.ItemNo;
  PositionType = KeyPath.PositionType;
  IndexState = KeyPath.IndexState;
  // The clamp keeps the copy inside the array even when Count is out of range; Count itself is
  // taken over unchanged.
  std::copy_n(KeyPath.Items, std::clamp(Count, 0, MaxLevels), Items);
}

// ItemNo picks the slot while Count only grows, so the two must be equal beforehand. With ItemNo 1
// and Count 3, item 1 would be overwritten and Count would cover an unset item 3.
void TABSKeyPath::AddItem(int32_t aPageNo, int32_t aEntryNo, int32_t aEntryCount) {
  // Only a damaged tree (a cycle of child links) gets deeper than MaxLevels.
  if (ItemNo < 0 || ItemNo >= MaxLevels) throw EABSException(ABSErr::InternalIndexErrorAddItem);
  Items[ItemNo] = {aPageNo, aEntryNo, aEntryCount};
  ++ItemNo;
  ++Count;
}

bool TABSKeyPath::PageExists(int32_t aPageNo) const {
  for (int32_t i = 0; i < Count; ++i)
    if (Items[i].PageNo == aPageNo) return true;
  return false;
}

}  // namespace qd4
