/*
 * Keeps a collection's list and its items' back pointers in step. Joining and leaving both pass
 * through SetCollection, which has the old collection drop the item and the new one take it, so
 * the list and FCollection change together. Delete and Clear only free items; the item's
 * destructor does the unlinking, which is also what ends the loop in Clear. Changes are reported
 * through Update while FUpdateCount is zero; otherwise the outermost EndUpdate reports them as
 * one.
 */
#include "platform/classes/Collection.h"

#include <algorithm>

#include "platform/classes/Lists.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TCollectionItem, TPersistent) {}
QD4_IMPLEMENT_CLASS(TCollection, TPersistent) {}
QD4_IMPLEMENT_CLASS(TOwnedCollection, TCollection) {}

// ---- TCollectionItem ----

TCollectionItem::TCollectionItem(TCollection* Collection) { SetCollection(Collection); }

TCollectionItem::~TCollectionItem() { SetCollection(nullptr); }

void TCollectionItem::SetCollection(TCollection* Value) {
  if (FCollection == Value) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (Value) Value->InsertItem(this);
}

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

int TCollectionItem::Index() const {
  if (!FCollection) return -1;
  auto& items = FCollection->FItems;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int Value) {
  int cur = Index();
  if (cur < 0 || cur == Value) return;
  auto& items = FCollection->FItems;
  if (Value < 0 || Value >= static_cast<int>(items.size())) TList::Error(u"List index out of bounds", Value);
  // Value is the final position, counted after the erase: in A B C D, moving A to 2 first leaves B
  // C D, then gives B C A D.
  items.erase(items.begin() + cur);
  items.insert(items.begin() + Value, this);
  Changed(true);
}

void TCollectionItem::Changed(bool AllItems) {
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(AllItems ? nullptr : this);
}

// ---- TCollection ----

TCollection::TCollection(TClass ItemClass, TPersistent* AOwner) : FItemClass(ItemClass), FOwner(AOwner) {
  if (!ItemClass || !ItemClass->InheritsFrom(TCollectionItem::StaticClass()) || !ItemClass->HasFactory())
    throw EArgumentException(u"Invalid collection item class " +
                             (ItemClass ? ItemClass->ClassName() : UnicodeString(u"nil")));
}

TCollection::~TCollection() {
  // Clear's own BeginUpdate and EndUpdate take the count from 1 to 2 and back to 1, so it never
  // reaches the 0 that lets Update run.
  FUpdateCount = 1;  // no Update calls into a collection being torn down
  Clear();
}

void TCollection::IndexError(int i) { TList::Error(u"List index out of bounds", i); }

void TCollection::SetItems(int i, const TCollectionItem* Value) { Items(i)->Assign(Value); }

TCollectionItem* TCollection::Add() {
  TObject* o = FItemClass->Create(nullptr);
  auto* item = dynamic_cast<TCollectionItem*>(o);
  if (!item) {
    TClass made = o->ClassType();
    o->Free();
    RaiseInvalidCast(made, TCollectionItem::StaticClass());
  }
  item->SetCollection(this);
  return item;
}

TCollectionItem* TCollection::Insert(int i) {
  // Count itself is allowed and appends. Checking before Add means a bad index makes no item.
  if (i < 0 || i > Count()) TList::Error(u"List index out of bounds", i);
  TCollectionItem* item = Add();
  item->SetIndex(i);
  return item;
}

void TCollection::Delete(int i) {
  TCollectionItem* item = Items(i);
  // Sent while the item is still whole; cnExtracting follows from its destructor, when a
  // descendant's part is already gone.
  Notify(item, cnDeleting);
  item->Free();
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  BeginUpdate();
  try {
    while (!FItems.empty()) FItems.back()->Free();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

TCollectionItem* TCollection::FindItemID(int ID) const {
  for (TCollectionItem* item : FItems)
    if (item->FID == ID) return item;
  return nullptr;
}

void TCollection::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  Changed();
}

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Assign(const TPersistent* Source) {
  auto* src = dynamic_cast<const TCollection*>(Source);
  if (!src) {
    TPersistent::Assign(Source);
    return;
  }
  // Clear would free the very items about to be copied.
  if (src == this) return;
  BeginUpdate();
  try {
    Clear();
    for (TCollectionItem* item : src->FItems) Add()->Assign(item);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::Update(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::InsertItem(TCollectionItem* Item) {
  if (!Item->InheritsFrom(FItemClass)) RaiseInvalidCast(Item->ClassType(), FItemClass);
  FItems.push_back(Item);
  Item->FCollection = this;
  // A fresh number on each join, so an item that leaves and comes back has a new ID.
  Item->FID = FNextID++;
  Notify(Item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* Item) {
  // Sent before the unlinking, so a handler can still ask the item for its Index and Collection.
  Notify(Item, cnExtracting);
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it != FItems.end()) FItems.erase(it);
  Item->FCollection = nullptr;
  Changed();
}

}  // namespace qd4
