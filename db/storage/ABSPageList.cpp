/*
 * Keeps pages sorted by number in parallel arrays and, in a linked list, by the order of their
 * last use. FindPosition serves lookup, insertion and deletion; each live slot also holds an
 * iterator to its list node, so a page found by number is moved or removed in the list without a
 * search. SetSize alone changes the capacity, and ItemCount tells how many slots are live. The LRU
 * walk keeps a cursor that other calls may invalidate.
 */
#include "db/storage/ABSPageList.h"

#include <algorithm>

#include "db/core/ABSException.h"
#include "db/storage/ABSPage.h"

namespace qd4 {

TABSSortedPageList::TABSSortedPageList(int32_t Size) { SetSize(Size); }

// Gives the first slot whose key is not below Key, or ItemCount when there is none. Slots past
// ItemCount are spare and must stay out of the search.
int32_t TABSSortedPageList::FindPosition(int32_t Key) const {
  return int32_t(std::lower_bound(KeyItems.begin(), KeyItems.begin() + ItemCount, Key) - KeyItems.begin());
}

TABSPage* TABSSortedPageList::Find(int32_t Key) const {
  int32_t i = FindPosition(Key);
  return (i < ItemCount && KeyItems[i] == Key) ? ValueItems[i].Page : nullptr;
}

void TABSSortedPageList::Insert(TABSPage* Page) {
  int32_t i = FindPosition(Page->PageNo());
  // The list node comes first and is taken back if the arrays cannot grow; LRUCount itself rises
  // only when both have succeeded.
  auto lru = ByLRU.insert(ByLRU.end(), {Page, LRUCount + 1});
  try {
    SetSize(ItemCount + 1);
  } catch (...) {
    ByLRU.erase(lru);
    throw;
  }
  std::move_backward(KeyItems.begin() + i, KeyItems.begin() + ItemCount - 1, KeyItems.begin() + ItemCount);
  std::move_backward(ValueItems.begin() + i, ValueItems.begin() + ItemCount - 1, ValueItems.begin() + ItemCount);
  std::move_backward(LRUItems.begin() + i, LRUItems.begin() + ItemCount - 1, LRUItems.begin() + ItemCount);
  KeyItems[i] = Page->PageNo();
  ValueItems[i] = {Page, ++LRUCount};
  LRUItems[i] = lru;
}

void TABSSortedPageList::ForgetLRU(int32_t i) {
  // Erasing other nodes leaves the cursor usable, as list iterators stay valid until their own
  // node goes.
  if (LRUCursorValid && LRUCursor == LRUItems[size_t(i)]) LRUCursorValid = false;
  ByLRU.erase(LRUItems[size_t(i)]);
}

void TABSSortedPageList::Delete(int32_t PageNo) {
  if (ItemCount == 0) throw EABSException(20165, u"TSortedPageList.Delete - no elements in array!");
  int32_t i = FindPosition(PageNo);
  if (i >= ItemCount || KeyItems[i] != PageNo)
    throw EABSException(20166, u"TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {PageNo, ItemCount});
  ForgetLRU(i);
  std::move(KeyItems.begin() + i + 1, KeyItems.begin() + ItemCount, KeyItems.begin() + i);
  std::move(ValueItems.begin() + i + 1, ValueItems.begin() + ItemCount, ValueItems.begin() + i);
  std::move(LRUItems.begin() + i + 1, LRUItems.begin() + ItemCount, LRUItems.begin() + i);
  SetSize(ItemCount - 1);
}

void TABSSortedPageList::DeleteFirst(int32_t n) {
  n = std::clamp(n, 0, ItemCount);
  if (n == 0) return;
  for (int32_t i = 0; i < n; ++i) ForgetLRU(i);
  std::move(KeyItems.begin() + n, KeyItems.begin() + ItemCount, KeyItems.begin());
  std::move(ValueItems.begin() + n, ValueItems.begin() + ItemCount, ValueItems.begin());
  std::move(LRUItems.begin() + n, LRUItems.begin() + ItemCount, LRUItems.begin());
  SetSize(ItemCount - n);
}

void TABSSortedPageList::UpdateLRU(TABSPage* Page) {
  int32_t i = FindPosition(Page->PageNo());
  if (i >= ItemCount || KeyItems[i] != Page->PageNo()) throw EABSException(20167, u"Page not found");
  auto lru = LRUItems[size_t(i)];
  // Going on from the moved node would end the walk at the tail. NextByLRU instead looks for the
  // first counter above LRULastFound, and the touched page comes up again later in the walk.
  if (LRUCursorValid && LRUCursor == lru) LRUCursorValid = false;
  ValueItems[i].LRUCount = lru->LRUCount = ++LRUCount;
  // Splicing relinks the node without copying it, so the iterator in LRUItems stays valid.
  ByLRU.splice(ByLRU.end(), ByLRU, lru);
}

void TABSSortedPageList::Clear() {
  ItemCount = 0;
  ByLRU.clear();
  LRUCursorValid = false;
}

TABSPage* TABSSortedPageList::FirstByLRU() {
  LRUCursorValid = false;
  if (ByLRU.empty()) return nullptr;
  LRUCursor = ByLRU.begin();
  LRUCursorValid = true;
  LRULastFound = LRUCursor->LRUCount;
  return LRUCursor->Page;
}

TABSPage* TABSSortedPageList::NextByLRU() {
  TLRUList::iterator it;
  if (LRUCursorValid) {
    it = std::next(LRUCursor);
  } else {
    // The list changed under the walk: the first counter past the last one
    // returned, found by a scan (the eviction walk never gets here).
    it = std::find_if(ByLRU.begin(), ByLRU.end(), [&](const TABSPageElement& e) { return e.LRUCount > LRULastFound; });
  }
  LRUCursorValid = false;
  if (it == ByLRU.end()) return nullptr;
  LRUCursor = it;
  LRUCursorValid = true;
  LRULastFound = it->LRUCount;
  return it->Page;
}

void TABSSortedPageList::SetSize(int32_t NewSize) {
  if (NewSize == 0) {
    KeyItems.clear();
    KeyItems.shrink_to_fit();
    ValueItems.clear();
    ValueItems.shrink_to_fit();
    ItemCount = AllocItemCount = 0;
    LRUItems.clear();
    LRUItems.shrink_to_fit();
    ByLRU.clear();
    LRUCursorValid = false;
    AllocBy = 1000;  // a released list starts small again
    return;
  }
  if (NewSize > AllocItemCount) {
    // Past MaxAllocBy the step follows the capacity: geometric growth.
    AllocBy = std::max(std::min(AllocBy * 2, MaxAllocBy), AllocItemCount);
    // When a list grows one by one, the capacity goes 2000, 6000, 14000, 28000; a NewSize beyond
    // the step is taken as it is.
    AllocItemCount = AllocItemCount + AllocBy > NewSize ? AllocItemCount + AllocBy : NewSize;
    KeyItems.resize(size_t(AllocItemCount));
    ValueItems.resize(size_t(AllocItemCount));
    // At a capacity of 6000 and a deAllocBy of 1000 the cut comes at 1499 elements, the first size
    // below 6000 / 4.
    LRUItems.resize(size_t(AllocItemCount));
  } else if (NewSize < ItemCount && AllocItemCount - NewSize > deAllocBy && NewSize < AllocItemCount / 4) {
    // Cut only below a quarter: a cut list that grows again doubles, so
    // alternating inserts and deletes at the boundary cannot reallocate on
    // every call.
    deAllocBy = std::min(deAllocBy * 2, MaxAllocBy);
    AllocItemCount = NewSize;
    KeyItems.resize(size_t(NewSize));
    ValueItems.resize(size_t(NewSize));
    LRUItems.resize(size_t(NewSize));
  }
  ItemCount = NewSize;
}

}  // namespace qd4
