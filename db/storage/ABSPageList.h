// Pages in ascending page-number order, each with an LRU counter: a
// session's dirty pages or the shared cache of a page manager.
//
// The list refers to pages; it never frees them.  Lookups are binary
// searches over a packed key array.  Capacity grows by 2000, 4000, 8000,
// then by at least the current capacity, so filling a list of n pages
// copies O(n) elements (a fixed step would copy O(n^2)).  Every new or
// touched element gets the highest LRU counter, so a recency list (touched
// elements move to its tail) holds the elements in counter order: the LRU
// walk and UpdateLRU take O(1) per step instead of a scan of the list.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

namespace qd4 {

class TABSPage;

struct TABSPageElement {
  TABSPage* Page = nullptr;
  int64_t LRUCount = 0;
};

class TABSSortedPageList {
 public:
  explicit TABSSortedPageList(int32_t Size = 0);

  int32_t Count() const { return ItemCount; }
  // Element i in page order, 0 <= i < Count.
  TABSPage* Item(int32_t i) const { return ValueItems[i].Page; }

  TABSPage* Find(int32_t Key) const;
  // Places the page by its number with a new LRU counter; the number must
  // not be in the list yet.
  void Insert(TABSPage* Page);
  // 20165 on an empty list, 20166 when the number is missing.
  void Delete(int32_t PageNo);
  // Removes elements 0 .. n-1 in one shift (a batch of Delete calls on the
  // first element would shift the tail n times).
  void DeleteFirst(int32_t n);
  // Empties the list and keeps its capacity for the next use.
  void Clear();
  // 20167 when the page is not in the list.
  void UpdateLRU(TABSPage* Page);
  // Least recently inserted or touched first; nil when none is left.
  TABSPage* FirstByLRU();
  TABSPage* NextByLRU();
  void SetSize(int32_t NewSize);

  int32_t AllocatedCount() const { return AllocItemCount; }

 private:
  int32_t FindPosition(int32_t Key) const;
  void ForgetLRU(int32_t i);

  std::vector<int32_t> KeyItems;
  std::vector<TABSPageElement> ValueItems;
  using TLRUList = std::list<TABSPageElement>;
  TLRUList ByLRU;                           // every element, ascending LRU counter
  std::vector<TLRUList::iterator> LRUItems;  // parallel to KeyItems
  // The element NextByLRU continues from; LRUCursorValid is cleared when that
  // element is deleted or touched, and the walk then finds its place again.
  TLRUList::iterator LRUCursor;
  bool LRUCursorValid = false;
  int32_t ItemCount = 0;
  int32_t AllocItemCount = 0;
  int32_t AllocBy = 1000;
  int32_t deAllocBy = 1000;
  int32_t MaxAllocBy = 10000;
  int64_t LRUCount = 0;
  int64_t LRULastFound = 0;
};

}  // namespace qd4
