// TList: an ordered list of untyped pointers; TObjectList: a list of objects that
// can own (free) them.
//
// Every index is checked: an index outside the list raises EListError
// "List index out of bounds (%d)" with the offending index, a capacity below the
// count "List capacity out of bounds (%d)", a negative count
// "List count out of bounds (%d)".  Nothing reads or writes outside the list.
#pragma once

#include <functional>
#include <vector>

#include "platform/classes/Object.h"

namespace qd4 {

enum TListNotification { lnAdded, lnExtracted, lnDeleted };

// Sort order: negative when a comes first, 0 when equal, positive otherwise.
using TListSortCompare = std::function<int(void* a, void* b)>;

class TList : public TObject {
  QD4_DECLARE_CLASS(TList, TObject)

 public:
  TList() = default;
  ~TList() override;

  int Count() const { return static_cast<int>(FList.size()); }
  // Growing adds nullptr items; shrinking deletes items from the end (notified).
  void SetCount(int n);
  int Capacity() const { return FCapacity; }
  void SetCapacity(int n);

  void* Items(int i) const;
  // Replaces item i; the old item is notified as deleted and the new one as added.
  void SetItems(int i, void* item);
  void* operator[](int i) const { return Items(i); }

  int Add(void* item);  // returns the new item's index
  void Insert(int i, void* item);
  void Delete(int i);
  // Deletes the first occurrence of item; returns its former index, -1 when absent.
  int Remove(void* item);
  // Takes the first occurrence of item out without the delete notification
  // (so an owning list does not free it); returns item, or nullptr when absent.
  void* Extract(void* item);
  int IndexOf(const void* item) const;
  void Exchange(int i, int j);
  // Moves item cur to position to, shifting the ones between.
  void Move(int cur, int to);
  // Stable sort; the compare function must not change the list.
  void Sort(const TListSortCompare& compare);
  // Removes every nullptr item.
  void Pack();
  void Clear();
  void* First() const { return Items(0); }
  void* Last() const { return Items(Count() - 1); }

  std::vector<void*>::const_iterator begin() const { return FList.begin(); }
  std::vector<void*>::const_iterator end() const { return FList.end(); }

  // Raises EListError "<message> (<value>)": the list errors of this layer.
  [[noreturn]] static void Error(const char16_t* message, int64_t value);

 protected:
  // Called after an item is added, extracted or deleted; nullptr items are not notified.
  // Destructors of descendants that react to lnDeleted must Clear() themselves,
  // since this base destructor no longer reaches their override.
  virtual void Notify(void* item, TListNotification action);

 private:
  void CheckIndex(int i) const;
  void Grow();

  std::vector<void*> FList;
  int FCapacity = 0;
};

// A list of objects.  With OwnsObjects (the default), an object that leaves the list
// by Delete, Remove, Clear, SetCount or replacement is freed; Extract hands it back
// instead.  An object must not be in an owning list twice.
class TObjectList : public TList {
  QD4_DECLARE_CLASS(TObjectList, TList)

 public:
  explicit TObjectList(bool AOwnsObjects = true) : FOwnsObjects(AOwnsObjects) {}
  ~TObjectList() override;

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool v) { FOwnsObjects = v; }

  TObject* Items(int i) const { return static_cast<TObject*>(TList::Items(i)); }
  void SetItems(int i, TObject* obj) { TList::SetItems(i, obj); }
  TObject* operator[](int i) const { return Items(i); }
  int Add(TObject* obj) { return TList::Add(obj); }
  void Insert(int i, TObject* obj) { TList::Insert(i, obj); }
  int Remove(TObject* obj) { return TList::Remove(obj); }
  TObject* Extract(TObject* obj) { return static_cast<TObject*>(TList::Extract(obj)); }
  int IndexOf(const TObject* obj) const { return TList::IndexOf(obj); }
  TObject* First() const { return Items(0); }
  TObject* Last() const { return Items(Count() - 1); }

 protected:
  void Notify(void* item, TListNotification action) override;

 private:
  bool FOwnsObjects;
};

}  // namespace qd4
