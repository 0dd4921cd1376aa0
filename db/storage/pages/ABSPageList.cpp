#include "db/storage/pages/ABSPageList.h"

#include <algorithm>

#include "db/core/ABSException.h"
#include "db/storage/pages/ABSPage.h"

namespace qd4 {

namespace {

// Fibonacci hashing: the top bits of the product, so that numbers that
// differ only in high bits spread as well as neighbours do.
inline size_t HomeSlot(int32_t Key, int32_t Shift) { return size_t((uint32_t(Key) * 2654435769u) >> Shift); }

}  // namespace

TABSSortedPageList::TABSSortedPageList(int32_t Size) { SetSize(Size); }

size_t TABSSortedPageList::SlotOf(int32_t Key) const {
  size_t i = HomeSlot(Key, FHashShift);
  while (FHash[i] >= 0 && FNodes[size_t(FHash[i])].Key != Key) i = (i + 1) & FHashMask;
  return i;
}

int32_t TABSSortedPageList::FindNode(int32_t Key) const { return ItemCount == 0 ? -1 : FHash[SlotOf(Key)]; }

TABSPage* TABSSortedPageList::Find(int32_t Key) const {
  int32_t n = FindNode(Key);
  return n < 0 ? nullptr : FNodes[size_t(n)].Page;
}

void TABSSortedPageList::EraseSlot(size_t Slot) {
  // Linear probing without tombstones: later members of the probe run move
  // back into the hole unless their home lies cyclically after it.
  size_t j = Slot;
  while (true) {
    j = (j + 1) & FHashMask;
    if (FHash[j] < 0) break;
    size_t home = HomeSlot(FNodes[size_t(FHash[j])].Key, FHashShift);
    bool stays = Slot <= j ? (Slot < home && home <= j) : (Slot < home || home <= j);
    if (stays) continue;
    FHash[Slot] = FHash[j];
    Slot = j;
  }
  FHash[Slot] = -1;
}

void TABSSortedPageList::Unlink(int32_t n) {
  TNode& e = FNodes[size_t(n)];
  (e.Prev >= 0 ? FNodes[size_t(e.Prev)].Next : FLRUHead) = e.Next;
  (e.Next >= 0 ? FNodes[size_t(e.Next)].Prev : FLRUTail) = e.Prev;
  e.Prev = e.Next = -1;
}

void TABSSortedPageList::LinkLast(int32_t n) {
  TNode& e = FNodes[size_t(n)];
  e.Prev = FLRUTail;
  e.Next = -1;
  (FLRUTail >= 0 ? FNodes[size_t(FLRUTail)].Next : FLRUHead) = n;
  FLRUTail = n;
}

void TABSSortedPageList::RemoveNode(int32_t n) {
  if (LRUCursorValid && LRUCursor == n) LRUCursorValid = false;
  EraseSlot(SlotOf(FNodes[size_t(n)].Key));
  Unlink(n);
  FNodes[size_t(n)].Page = nullptr;
  FFreeNodes.push_back(n);
}

TABSPage* TABSSortedPageList::Item(int32_t i) const {
  if (!FViewValid) SortView();
  return FNodes[size_t(FView[size_t(i)])].Page;
}

void TABSSortedPageList::SortView() const {
  FView.clear();
  FView.reserve(size_t(ItemCount));
  for (int32_t n = FLRUHead; n >= 0; n = FNodes[size_t(n)].Next) FView.push_back(n);
  std::sort(FView.begin(), FView.end(),
            [&](int32_t a, int32_t b) { return FNodes[size_t(a)].Key < FNodes[size_t(b)].Key; });
  FViewValid = true;
}

void TABSSortedPageList::Insert(TABSPage* Page) {
  Resize(ItemCount + 1);
  const int32_t n = FFreeNodes.back();
  FFreeNodes.pop_back();
  FNodes[size_t(n)] = {Page, ++LRUCount, Page->PageNo(), -1, -1};
  LinkLast(n);
  FHash[SlotOf(Page->PageNo())] = n;
  ++ItemCount;
  FViewValid = false;
}

void TABSSortedPageList::Delete(int32_t PageNo) {
  if (ItemCount == 0) throw EABSException(ABSErr::TSortedPageListDeleteNoElementsInArray);
  const int32_t n = FindNode(PageNo);
  if (n < 0) throw EABSException(ABSErr::TSortedPageListDeleteElementNotFound, {PageNo, ItemCount});
  if (FViewValid) {
    auto it = std::lower_bound(FView.begin(), FView.end(), PageNo,
                               [&](int32_t a, int32_t key) { return FNodes[size_t(a)].Key < key; });
    FView.erase(it);
  }
  RemoveNode(n);
  if (ItemCount == 1) {
    SetSize(0);
    return;
  }
  Resize(ItemCount - 1);
  --ItemCount;
}

void TABSSortedPageList::DeleteFirst(int32_t n) {
  n = std::clamp(n, 0, ItemCount);
  if (n == 0) return;
  if (n == ItemCount) {
    SetSize(0);
    return;
  }
  if (!FViewValid) SortView();
  for (int32_t i = 0; i < n; ++i) RemoveNode(FView[size_t(i)]);
  FView.erase(FView.begin(), FView.begin() + n);
  Resize(ItemCount - n);
  ItemCount -= n;
}

TABSPage* TABSSortedPageList::Find(int32_t Key, int32_t& Place) const {
  Place = FindNode(Key);
  return Place < 0 ? nullptr : FNodes[size_t(Place)].Page;
}

void TABSSortedPageList::UpdateLRU(TABSPage* Page) {
  const int32_t n = FindNode(Page->PageNo());
  if (n < 0) throw EABSException(ABSErr::PageNotFound);
  Touch(n);
}

void TABSSortedPageList::Touch(int32_t n) {
  if (LRUCursorValid && LRUCursor == n) LRUCursorValid = false;
  FNodes[size_t(n)].LRUCount = ++LRUCount;
  if (n != FLRUTail) {
    Unlink(n);
    LinkLast(n);
  }
}

void TABSSortedPageList::Clear() {
  while (FLRUHead >= 0) RemoveNode(FLRUHead);
  ItemCount = 0;
  FView.clear();
  FViewValid = true;
  LRUCursorValid = false;
}

TABSPage* TABSSortedPageList::FirstByLRU() {
  LRUCursorValid = false;
  if (FLRUHead < 0) return nullptr;
  LRUCursor = FLRUHead;
  LRUCursorValid = true;
  LRULastFound = FNodes[size_t(LRUCursor)].LRUCount;
  return FNodes[size_t(LRUCursor)].Page;
}

TABSPage* TABSSortedPageList::NextByLRU() {
  int32_t n;
  if (LRUCursorValid) {
    n = FNodes[size_t(LRUCursor)].Next;
  } else {
    // The list changed under the walk: the first counter past the last one
    // returned, found by a scan (the eviction walk never gets here).
    n = FLRUHead;
    while (n >= 0 && FNodes[size_t(n)].LRUCount <= LRULastFound) n = FNodes[size_t(n)].Next;
  }
  LRUCursorValid = false;
  if (n < 0) return nullptr;
  LRUCursor = n;
  LRUCursorValid = true;
  LRULastFound = FNodes[size_t(n)].LRUCount;
  return FNodes[size_t(n)].Page;
}

void TABSSortedPageList::SetSize(int32_t NewSize) {
  if (NewSize == 0) {
    FNodes = {};
    FFreeNodes = {};
    FHash = {};
    FView = {};
    FViewValid = false;
    FHashMask = 0;
    FLRUHead = FLRUTail = -1;
    ItemCount = AllocItemCount = FStoreCount = 0;
    LRUCursorValid = false;
    AllocBy = 1000;  // a released list starts small again
    return;
  }
  if (NewSize > AllocItemCount) Resize(NewSize);
}

void TABSSortedPageList::Resize(int32_t NewCount) {
  if (NewCount > AllocItemCount) {
    // Past MaxAllocBy the step follows the capacity: geometric growth.
    const int32_t by = std::max(std::min(AllocBy * 2, MaxAllocBy), AllocItemCount);
    const int32_t alloc = AllocItemCount + by > NewCount ? AllocItemCount + by : NewCount;
    AllocItemCount = alloc;
    AllocBy = by;
  } else if (NewCount < ItemCount && AllocItemCount - NewCount > deAllocBy && NewCount < AllocItemCount / 4) {
    // Cut only below a quarter: a cut list that grows again doubles, so
    // alternating inserts and deletes at the boundary cannot reallocate on
    // every call.  The departing elements are already unlinked.
    const int32_t old = AllocItemCount, oldStore = FStoreCount;
    AllocItemCount = NewCount;
    FStoreCount = std::min(FStoreCount, AllocItemCount);
    try {
      Rebuild();
    } catch (...) {
      AllocItemCount = old;
      FStoreCount = oldStore;
      throw;
    }
    deAllocBy = std::min(deAllocBy * 2, MaxAllocBy);
    return;
  }
  if (NewCount <= FStoreCount) return;
  // The slots behind the capacity are made as the elements come, doubling:
  // a session that dirties a few pages does not clear thousands of slots.
  const int32_t oldStore = FStoreCount;
  FStoreCount = std::min(AllocItemCount, std::max({NewCount, FStoreCount * 2, kFirstStore}));
  try {
    Rebuild();
  } catch (...) {
    FStoreCount = oldStore;
    throw;
  }
}

void TABSSortedPageList::Rebuild() {
  // Built aside and swapped in, so a failed allocation leaves the list whole.
  std::vector<TNode> nodes(static_cast<size_t>(FStoreCount));
  size_t hashSize = 16;
  int32_t shift = 28;
  while (hashSize < size_t(FStoreCount) * 2) hashSize <<= 1, --shift;
  std::vector<int32_t> hash(hashSize, -1);
  std::vector<int32_t> freeNodes;
  freeNodes.reserve(size_t(FStoreCount));
  int32_t k = 0;
  for (int32_t n = FLRUHead; n >= 0; n = FNodes[size_t(n)].Next, ++k) {
    TNode& e = nodes[size_t(k)];
    e = FNodes[size_t(n)];
    e.Prev = k - 1;
    e.Next = -1;
    if (k > 0) nodes[size_t(k - 1)].Next = k;
    size_t i = HomeSlot(e.Key, shift);
    while (hash[i] >= 0) i = (i + 1) & (hashSize - 1);
    hash[i] = k;
  }
  for (int32_t i = FStoreCount - 1; i >= k; --i) freeNodes.push_back(i);
  FNodes.swap(nodes);
  FHash.swap(hash);
  FFreeNodes.swap(freeNodes);
  FHashMask = hashSize - 1;
  FHashShift = shift;
  FLRUHead = k > 0 ? 0 : -1;
  FLRUTail = k - 1;
  FViewValid = false;
  LRUCursorValid = false;
}

}  // namespace qd4
