// TCollection and TCollectionItem: an owned, ordered list of items of one class;
// TOwnedCollection, one made with its owner.
//
// A collection makes its items from its item class's record (TClass), owns them
// and frees them with itself.  Each item gets an ID, unique within its collection
// and never reused there.  Changes are reported through the virtual Update
// (nullptr: the whole collection changed), held back between BeginUpdate and
// EndUpdate.
#pragma once

#include <vector>

#include "platform/classes/Persistent.h"

namespace qd4 {

class TCollection;

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

class TCollectionItem : public TPersistent {
  QD4_DECLARE_CLASS(TCollectionItem, TPersistent)

 public:
  // Joins Collection when one is given.
  explicit TCollectionItem(TCollection* Collection = nullptr);
  ~TCollectionItem() override;

  TCollection* Collection() const { return FCollection; }
  // Moves the item to another collection (or out of any with nullptr).
  void SetCollection(TCollection* Value);
  TPersistent* GetOwner() const override;

  int ID() const { return FID; }
  // Position in the collection, -1 without one.  Setting it moves the item; an
  // index outside the collection raises EListError.
  int Index() const;
  void SetIndex(int Value);

  // Name for editors and lists; the class name unless a descendant says otherwise.
  virtual UnicodeString DisplayName() const { return ClassName(); }
  virtual void SetDisplayName(const UnicodeString&) { Changed(false); }

 protected:
  // Tells the collection that this item (or, with AllItems, everything) changed.
  void Changed(bool AllItems);

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
};

class TCollection : public TPersistent {
  QD4_DECLARE_CLASS(TCollection, TPersistent)

 public:
  // ItemClass must be TCollectionItem or a descendant with a factory, else
  // EArgumentException.  AOwner is what GetOwner answers (a component or object
  // that keeps this collection); it is not freed by the collection.
  explicit TCollection(TClass ItemClass, TPersistent* AOwner = nullptr);
  ~TCollection() override;

  TClass ItemClass() const { return FItemClass; }
  TPersistent* Owner() const { return FOwner; }
  TPersistent* GetOwner() const override { return FOwner; }

  int Count() const { return static_cast<int>(FItems.size()); }
  // An index outside raises EListError "List index out of bounds (%d)".
  TCollectionItem* Items(int i) const {
    if (static_cast<size_t>(static_cast<unsigned>(i)) >= FItems.size()) IndexError(i);
    return FItems[static_cast<size_t>(i)];
  }
  // Assigns Value's state to item i (not a replacement).
  void SetItems(int i, const TCollectionItem* Value);
  TCollectionItem* operator[](int i) const { return Items(i); }

  TCollectionItem* Add();
  // A new item at position i (0..Count).
  TCollectionItem* Insert(int i);
  void Delete(int i);
  void Clear();
  // The item of that ID, nullptr when none.
  TCollectionItem* FindItemID(int ID) const;

  void BeginUpdate() { ++FUpdateCount; }
  // Closes one BeginUpdate; the last one reports Update(nullptr).
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // Replaces the items with copies of Source's (a TCollection); else inherited.
  void Assign(const TPersistent* Source) override;

 protected:
  // The collection or Item changed (Item is nullptr for "all").  Not called while
  // updates are held back.
  virtual void Update(TCollectionItem* Item);
  // An item was added, is about to leave, or is about to be freed.
  virtual void Notify(TCollectionItem* Item, TCollectionNotification Action);
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* Item);
  void RemoveItem(TCollectionItem* Item);

  TClass FItemClass;
  TPersistent* FOwner;
  [[noreturn]] static void IndexError(int i);

  std::vector<TCollectionItem*> FItems;
  int FUpdateCount = 0;
  int FNextID = 0;
};

// A collection that names its owner when it is made (the base of the
// definitions collections, in scripts and stored forms).
class TOwnedCollection : public TCollection {
  QD4_DECLARE_CLASS(TOwnedCollection, TCollection)

 public:
  TOwnedCollection(TPersistent* AOwner, TClass ItemClass) : TCollection(ItemClass, AOwner) {}
};

}  // namespace qd4
