// Pages in ascending page-number order, each with an LRU counter: a
// session's dirty pages or the shared cache of a page manager.
//
// The list refers to pages; it never frees them.  Lookups are binary
// searches over a packed key array; capacity grows in steps of 2000, 4000,
// 8000, then 10000 elements.
#pragma once

#include <cstdint>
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
  void Clear() { ItemCount = 0; }
  // 20167 when the page is not in the list.
  void UpdateLRU(TABSPage* Page);
  // Least recently inserted or touched first; nil when none is left.
  TABSPage* FirstByLRU();
  TABSPage* NextByLRU();
  void SetSize(int32_t NewSize);

  int32_t AllocatedCount() const { return AllocItemCount; }

 private:
  int32_t FindPosition(int32_t Key) const;

  std::vector<int32_t> KeyItems;
  std::vector<TABSPageElement> ValueItems;
  int32_t ItemCount = 0;
  int32_t AllocItemCount = 0;
  int32_t AllocBy = 1000;
  int32_t deAllocBy = 1000;
  int32_t MaxAllocBy = 10000;
  int64_t LRUCount = 0;
  int64_t LRULastFound = 0;
};

}  // namespace qd4
