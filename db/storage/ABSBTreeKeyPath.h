// The position of an entry in a B-tree: the chain of (page, entry, entry
// count) from the root (item 0) down to a leaf (item Count - 1).  A path is
// valid only for the tree state in which it was made; any insertion or
// deletion may move entries.
#pragma once

#include <cstdint>

namespace qd4 {

enum TABSKeyPathPosition : uint8_t { kppUnknown, kppOnKey, kppBeforeKey, kppAfterKey, kppBOF, kppEOF };

struct TABSKeyPathItem {
  int32_t PageNo = -1;
  int32_t EntryNo = 0;
  int32_t EntryCount = 0;  // the page's entry count when the item was recorded
};

// Trees never grow deeper than this.
constexpr int32_t kMaxKeyPathLevels = 32;

class TABSKeyPath {
 public:
  TABSKeyPath() = default;
  void Clear() {
    Count = 0;
    ItemNo = 0;
  }
  // Copies the counters, the position type, the index state and the used items.
  void Assign(const TABSKeyPath& KeyPath);

  // Stores the item at ItemNo and advances ItemNo and Count.  A 33rd level
  // raises 20020 "Internal index error" (only a damaged tree gets that deep).
  void AddItem(int32_t aPageNo, int32_t aEntryNo, int32_t aEntryCount);
  void DeleteLastItem() {
    --ItemNo;
    --Count;
  }
  void IncLevel() { ++ItemNo; }
  void DecLevel() { --ItemNo; }
  int32_t CurrentPageNo() const { return Items[ItemNo].PageNo; }
  void SetCurrentPageNo(int32_t Value) { Items[ItemNo].PageNo = Value; }
  bool PageExists(int32_t aPageNo) const;

  // Order of two positions of one tree by entry numbers from the root down:
  // -1, 0 or 1.  Paths of different depth raise 20051, different pages on a
  // level before the deciding one 20052 "Invalid index key path".
  int Compare(const TABSKeyPath& aKeyPath) const;
  // Where the entry lies in the tree as a fraction from 0 to 1 (0 for an empty path).
  double GetApproxRecNoInPercents() const;
  // A number per leaf entry in base MaxEntriesPerPage + 1, the leaf level as
  // the least significant digit (entry numbers + 1 as digits), in exact
  // integer arithmetic.
  int64_t GetBitmapRecNoByIndexPosition(int32_t MaxEntriesPerPage) const;
  // The inverse, for RecordNo >= 1: a path of entry numbers only (pages -1,
  // entry counts 0), which the record index follows from the root.
  void FillItemsByBitmapRecNo(int64_t RecordNo, int32_t MaxEntriesPerPage);

  TABSKeyPathItem Items[kMaxKeyPathLevels];
  int32_t Count = 0;
  int32_t ItemNo = 0;
  TABSKeyPathPosition PositionType = kppUnknown;
  int32_t IndexState = 0;
};

}  // namespace qd4
