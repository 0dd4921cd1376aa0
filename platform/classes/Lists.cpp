/*
 * Implements a growable list of untyped pointers and a variant that can own the objects in it.
 * Adding, replacing and removing non-null items calls the virtual Notify after the list has
 * changed, and TObjectList frees objects from there. Reordering, sorting and packing do not
 * notify.
 */
#include "platform/classes/Lists.h"

#include <algorithm>
#include <string>

namespace qd4 {

namespace {
// Generous cap: beyond it the platform's list refuses to grow, and so do we.
constexpr int kMaxListSize = 0x7FFFFFF;
}  // namespace

QD4_IMPLEMENT_CLASS(TList, TObject) {}
QD4_IMPLEMENT_CLASS(TObjectList, TList) {}

// Virtual calls no longer reach a descendant here, so a class that overrides Notify must clear in
// its own destructor, as TObjectList does.
TList::~TList() { Clear(); }

void TList::Error(const char16_t* message, int64_t value) {
  throw EListError(UnicodeString(message) + u" (" + AsciiToUnicode(std::to_string(value)) + u")");
}

void TList::CheckIndex(int i) const {
  if (i < 0 || i >= Count()) Error(u"List index out of bounds", i);
}

void TList::Grow() {
  if (FCapacity >= kMaxListSize) Error(u"List capacity out of bounds", int64_t(FCapacity) + 1);
  // From empty the capacity runs 4, 8, 12, 28, 44, 60, 76, 95: small fixed steps first, then a
  // quarter more each time.
  int delta = FCapacity > 64 ? FCapacity / 4 : (FCapacity > 8 ? 16 : 4);
  SetCapacity(std::min(FCapacity + delta, kMaxListSize));
}

void TList::SetCapacity(int n) {
  if (n < Count() || n > kMaxListSize) Error(u"List capacity out of bounds", n);
  // Memory is given back only when n is below half of what the vector holds; FCapacity takes the
  // requested value either way.
  if (n > static_cast<int>(FList.capacity())) FList.reserve(n);
  else if (n < static_cast<int>(FList.capacity()) / 2) FList.shrink_to_fit();
  FCapacity = n;
}

void TList::SetCount(int n) {
  if (n < 0 || n > kMaxListSize) Error(u"List count out of bounds", n);
  if (n > FCapacity) SetCapacity(n);
  if (n > Count()) {
    FList.resize(n, nullptr);
  } else {
    // Uses Delete so that each non-null item is notified, last one first.
    for (int i = Count() - 1; i >= n; --i) Delete(i);
  }
}

void* TList::Items(int i) const {
  CheckIndex(i);
  return FList[i];
}

void TList::SetItems(int i, void* item) {
  CheckIndex(i);
  void* old = FList[i];
  // Without this, an owning list would free an object it still holds.
  if (old == item) return;
  FList[i] = item;
  if (old) Notify(old, lnDeleted);
  if (item) Notify(item, lnAdded);
}

int TList::Add(void* item) {
  if (Count() == FCapacity) Grow();
  FList.push_back(item);
  if (item) Notify(item, lnAdded);
  return Count() - 1;
}

void TList::Insert(int i, void* item) {
  if (i < 0 || i > Count()) Error(u"List index out of bounds", i);
  if (Count() == FCapacity) Grow();
  FList.insert(FList.begin() + i, item);
  if (item) Notify(item, lnAdded);
}

void TList::Delete(int i) {
  CheckIndex(i);
  void* item = FList[i];
  FList.erase(FList.begin() + i);
  if (item) Notify(item, lnDeleted);
}

int TList::Remove(void* item) {
  int i = IndexOf(item);
  if (i >= 0) Delete(i);
  return i;
}

// Notifies lnExtracted instead of lnDeleted, so an owning list hands the object over unfreed.
void* TList::Extract(void* item) {
  int i = IndexOf(item);
  if (i < 0) return nullptr;
  FList.erase(FList.begin() + i);
  if (item) Notify(item, lnExtracted);
  return item;
}

int TList::IndexOf(const void* item) const {
  auto it = std::find(FList.begin(), FList.end(), item);
  return it == FList.end() ? -1 : static_cast<int>(it - FList.begin());
}

void TList::Exchange(int i, int j) {
  CheckIndex(i);
  CheckIndex(j);
  std::swap(FList[i], FList[j]);
}

// The target is the index after removal: moving 0 to 2 in a, b, c, d gives b, c, a, d.
void TList::Move(int cur, int to) {
  if (cur == to) return;
  CheckIndex(cur);
  CheckIndex(to);
  void* item = FList[cur];
  FList.erase(FList.begin() + cur);
  FList.insert(FList.begin() + to, item);
}

void TList::Sort(const TListSortCompare& compare) {
  // Sort a copy so a compare function that throws leaves the list as it was.
  std::vector<void*> sorted = FList;
  std::stable_sort(sorted.begin(), sorted.end(), [&](void* a, void* b) { return compare(a, b) < 0; });
  FList.swap(sorted);
}

void TList::Pack() { FList.erase(std::remove(FList.begin(), FList.end(), nullptr), FList.end()); }

void TList::Clear() {
  // Must come first, as SetCapacity refuses a value below Count().
  SetCount(0);
  SetCapacity(0);
}

void TList::Notify(void*, TListNotification) {}

// ---- TObjectList ----

TObjectList::~TObjectList() { Clear(); }

// With ownership on, every non-null item must be a TObject, because the cast is unchecked.
void TObjectList::Notify(void* item, TListNotification action) {
  if (FOwnsObjects && action == lnDeleted) static_cast<TObject*>(item)->Free();
  TList::Notify(item, action);
}

}  // namespace qd4
