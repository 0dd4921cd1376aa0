#include "db/storage/ABSPageList.h"

#include <algorithm>

#include "db/core/ABSException.h"
#include "db/storage/ABSPage.h"

namespace qd4 {

TABSSortedPageList::TABSSortedPageList(int32_t Size) { SetSize(Size); }

int32_t TABSSortedPageList::FindPosition(int32_t Key) const {
  return int32_t(std::lower_bound(KeyItems.begin(), KeyItems.begin() + ItemCount, Key) - KeyItems.begin());
}

TABSPage* TABSSortedPageList::Find(int32_t Key) const {
  int32_t i = FindPosition(Key);
  return (i < ItemCount && KeyItems[i] == Key) ? ValueItems[i].Page : nullptr;
}

void TABSSortedPageList::Insert(TABSPage* Page) {
  int32_t i = FindPosition(Page->PageNo());
  SetSize(ItemCount + 1);
  for (int32_t j = ItemCount - 1; j > i; --j) {
    KeyItems[j] = KeyItems[j - 1];
    ValueItems[j] = ValueItems[j - 1];
  }
  KeyItems[i] = Page->PageNo();
  ValueItems[i] = {Page, ++LRUCount};
}

void TABSSortedPageList::Delete(int32_t PageNo) {
  if (ItemCount == 0) throw EABSException(20165, u"TSortedPageList.Delete - no elements in array!");
  int32_t i = FindPosition(PageNo);
  if (i >= ItemCount || KeyItems[i] != PageNo)
    throw EABSException(20166, u"TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                        {PageNo, ItemCount});
  for (int32_t j = i; j + 1 < ItemCount; ++j) {
    KeyItems[j] = KeyItems[j + 1];
    ValueItems[j] = ValueItems[j + 1];
  }
  SetSize(ItemCount - 1);
}

void TABSSortedPageList::UpdateLRU(TABSPage* Page) {
  int32_t i = FindPosition(Page->PageNo());
  if (i >= ItemCount || KeyItems[i] != Page->PageNo()) throw EABSException(20167, u"Page not found");
  ValueItems[i].LRUCount = ++LRUCount;
}

TABSPage* TABSSortedPageList::FirstByLRU() {
  int32_t best = -1;
  for (int32_t i = 0; i < ItemCount; ++i)
    if (best < 0 || ValueItems[i].LRUCount < ValueItems[best].LRUCount) best = i;
  if (best < 0) return nullptr;
  LRULastFound = ValueItems[best].LRUCount;
  return ValueItems[best].Page;
}

TABSPage* TABSSortedPageList::NextByLRU() {
  int32_t best = -1;
  for (int32_t i = 0; i < ItemCount; ++i)
    if (ValueItems[i].LRUCount > LRULastFound && (best < 0 || ValueItems[i].LRUCount < ValueItems[best].LRUCount))
      best = i;
  if (best < 0) return nullptr;
  LRULastFound = ValueItems[best].LRUCount;
  return ValueItems[best].Page;
}

void TABSSortedPageList::SetSize(int32_t NewSize) {
  if (NewSize == 0) {
    KeyItems.clear();
    KeyItems.shrink_to_fit();
    ValueItems.clear();
    ValueItems.shrink_to_fit();
    ItemCount = AllocItemCount = 0;
    return;
  }
  if (NewSize > AllocItemCount) {
    AllocBy = std::min(AllocBy * 2, MaxAllocBy);
    AllocItemCount = AllocItemCount + AllocBy > NewSize ? AllocItemCount + AllocBy : NewSize;
    KeyItems.resize(size_t(AllocItemCount));
    ValueItems.resize(size_t(AllocItemCount));
  } else if (NewSize < ItemCount && AllocItemCount - NewSize > deAllocBy) {
    deAllocBy = std::min(deAllocBy * 2, MaxAllocBy);
    AllocItemCount = NewSize;
    KeyItems.resize(size_t(NewSize));
    ValueItems.resize(size_t(NewSize));
  }
  ItemCount = NewSize;
}

}  // namespace qd4
