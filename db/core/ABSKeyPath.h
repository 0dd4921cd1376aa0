// Record ids and index positions, the two ways the engine names a place in
// a table: a record id (page and item) and a B-tree key path (the chain of
// page, entry and entry count from the root level down to a leaf entry).
#pragma once

#include <compare>
#include <cstdint>

namespace qd4 {

// A record id; ids order by page number, then item number.
#pragma pack(push, 1)
struct TABSPageItemID {
  int32_t PageNo = 0;
  uint16_t PageItemNo = 0;
  friend bool operator==(const TABSPageItemID&, const TABSPageItemID&) = default;
  friend auto operator<=>(const TABSPageItemID& a, const TABSPageItemID& b) {
    return a.PageNo != b.PageNo ? a.PageNo <=> b.PageNo : a.PageItemNo <=> b.PageItemNo;
  }
};
#pragma pack(pop)
static_assert(sizeof(TABSPageItemID) == 6);

enum TABSKeyPathPosition : uint8_t { kppUnknown, kppOnKey, kppBeforeKey, kppAfterKey, kppBOF, kppEOF };

struct TABSKeyPathItem {
  int32_t PageNo = 0;
  int32_t EntryNo = 0;
  int32_t EntryCount = 0;
};

// Item 0 is the root level, item Count - 1 the leaf level; a tree is never
// deeper than MaxLevels.  ItemNo is the current level while an operation
// climbs back up; after a descent it equals Count.
class TABSKeyPath {
 public:
  static constexpr int MaxLevels = 32;

  TABSKeyPathItem Items[MaxLevels];
  int32_t Count = 0;
  int32_t ItemNo = 0;
  TABSKeyPathPosition PositionType = kppUnknown;
  int32_t IndexState = 0;

  void Clear() { Count = ItemNo = 0; }
  // Copies Count, ItemNo, PositionType, IndexState and the first Count items.
  void Assign(const TABSKeyPath& KeyPath);
  // Stores the item at ItemNo, then advances ItemNo and Count; a level
  // beyond MaxLevels raises InternalIndexErrorAddItem "Internal index error".
  void AddItem(int32_t aPageNo, int32_t aEntryNo, int32_t aEntryCount);
  void DeleteLastItem() { --ItemNo, --Count; }
  void IncLevel() { ++ItemNo; }
  void DecLevel() { --ItemNo; }
  bool PageExists(int32_t aPageNo) const;
  int32_t CurrentPageNo() const { return Items[ItemNo].PageNo; }
  void SetCurrentPageNo(int32_t v) { Items[ItemNo].PageNo = v; }
};

}  // namespace qd4
