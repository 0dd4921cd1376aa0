// Pages by page number, each with an LRU counter: a session's dirty pages or
// the shared cache of a page manager.
//
// The list refers to pages; it never frees them.  Find, Insert, Delete and
// UpdateLRU take O(1): elements live in a slot array addressed through a hash
// of their page numbers, and a recency list through the slots (touched
// elements move to its tail) holds them in LRU-counter order, so the LRU walk
// takes O(1) per step.  Page order (Item) is a sorted view built on the first
// Item call after an Insert and kept through Deletes, so a walk over Item
// that deletes as it goes sorts once.
//
// Capacity (AllocatedCount) grows by 2000, 4000, 8000, then by at least the
// current capacity, and is cut when fewer than a quarter of it is used; the
// slots inside it are made as elements arrive (16, then doubling), so a
// short-lived list of a few pages stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qd4 {

class TABSPage;

class TABSSortedPageList {
 public:
  explicit TABSSortedPageList(int32_t Size = 0);

  int32_t Count() const { return ItemCount; }
  // Element i in page order, 0 <= i < Count.
  TABSPage* Item(int32_t i) const;

  TABSPage* Find(int32_t Key) const;
  // Places the page by its number with a new LRU counter; the number must
  // not be in the list yet.
  void Insert(TABSPage* Page);
  // TSortedPageListDeleteNoElementsInArray on an empty list, TSortedPageListDeleteElementNotFound when the number is
  // missing.
  void Delete(int32_t PageNo);
  // Removes the n elements lowest in page order.
  void DeleteFirst(int32_t n);
  // Empties the list and keeps its capacity for the next use.
  void Clear();
  // PageNotFound when the page is not in the list.
  void UpdateLRU(TABSPage* Page);
  // Find that also gives the page's place, for a Touch without a second
  // search; -1 and nil when the number is missing.
  TABSPage* Find(int32_t Key, int32_t& Place) const;
  // UpdateLRU of the page at a place Find gave, the list unchanged since.
  void Touch(int32_t Place);
  // Least recently inserted or touched first; nil when none is left.
  TABSPage* FirstByLRU();
  TABSPage* NextByLRU();
  // 0 empties the list and gives its memory back; a larger value makes
  // room for that many elements.
  void SetSize(int32_t NewSize);

  int32_t AllocatedCount() const { return AllocItemCount; }

 private:
  struct TNode {
    TABSPage* Page = nullptr;
    int64_t LRUCount = 0;
    int32_t Key = 0;
    int32_t Prev = -1, Next = -1;  // recency list
  };

  // Hash slot of Key's node, or of the empty slot where it would go.
  size_t SlotOf(int32_t Key) const;
  int32_t FindNode(int32_t Key) const;
  void EraseSlot(size_t Slot);
  void Unlink(int32_t n);
  void LinkLast(int32_t n);
  void RemoveNode(int32_t n);
  // Capacity for NewCount elements, as the count changes to it.
  void Resize(int32_t NewCount);
  // Slots and hash rebuilt for FStoreCount elements; the view and the LRU
  // cursor become invalid.
  void Rebuild();
  static constexpr int32_t kFirstStore = 16;
  void SortView() const;

  std::vector<TNode> FNodes;
  std::vector<int32_t> FFreeNodes;
  std::vector<int32_t> FHash;  // node index or -1; size a power of two
  size_t FHashMask = 0;
  int32_t FHashShift = 28;
  int32_t FLRUHead = -1, FLRUTail = -1;
  mutable std::vector<int32_t> FView;  // node indices in page order
  mutable bool FViewValid = false;
  // The element NextByLRU continues from; LRUCursorValid is cleared when that
  // element is deleted or touched, and the walk then finds its place again.
  int32_t LRUCursor = -1;
  bool LRUCursorValid = false;
  int32_t ItemCount = 0;
  int32_t AllocItemCount = 0;
  int32_t FStoreCount = 0;  // slots made, at most AllocItemCount
  int32_t AllocBy = 1000;
  int32_t deAllocBy = 1000;
  int32_t MaxAllocBy = 10000;
  int64_t LRUCount = 0;
  int64_t LRULastFound = 0;
};

}  // namespace qd4
