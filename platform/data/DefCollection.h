// TDefCollection and TNamedItem: the collections of definitions that a
// dataset keeps (field and index definitions), with their items found by
// name and an Updated flag that tells whether they still describe the data.
#pragma once

#include "platform/classes/Collection.h"
#include "platform/classes/Event.h"

namespace qd4 {

class TDataSet;
class TStrings;

class TNamedItem : public TCollectionItem {
  QD4_DECLARE_CLASS(TNamedItem, TCollectionItem)

 public:
  explicit TNamedItem(TCollection* Collection = nullptr) : TCollectionItem(Collection) {}

  const UnicodeString& Name() const { return FName; }
  // A name another item of the same collection has (ignoring case) raises
  // EDatabaseError "Duplicate name '%s' in %s".
  void SetName(const UnicodeString& Value);
  UnicodeString DisplayName() const override { return FName; }
  void SetDisplayName(const UnicodeString& Value) override { SetName(Value); }

 private:
  UnicodeString FName;
};

class TDefCollection : public TCollection {
  QD4_DECLARE_CLASS(TDefCollection, TCollection)

 public:
  // ADataSet (may be nil) is told of changes made from outside
  // (TDataSet::DefChanged) and refreshes the definitions on Update().
  TDefCollection(TDataSet* ADataSet, TComponent* AOwner, TClass AClass);

  TDataSet* DataSet() const { return FDataSet; }
  // The item of that name (ignoring case), nullptr when none.
  TNamedItem* Find(UnicodeStringView AName) const;
  int IndexOf(UnicodeStringView AName) const;
  void GetItemNames(TStrings& List) const;
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  const TNotifyEvent& OnUpdate() const { return FOnUpdate; }
  void SetOnUpdate(TNotifyEvent Event) { FOnUpdate = std::move(Event); }

 protected:
  void Update(TCollectionItem* Item) override;
  // Runs Method under one update with the dataset not told, then marks the
  // definitions up to date; nothing when they already are.
  template <class F>
  void UpdateDefs(F Method) {
    if (FUpdated) return;
    ++FInternalUpdateCount;
    BeginUpdate();
    try {
      Method();
    } catch (...) {
      EndUpdate();
      --FInternalUpdateCount;
      throw;
    }
    EndUpdate();
    --FInternalUpdateCount;
    FUpdated = true;
  }

 private:
  TDataSet* FDataSet;
  bool FUpdated = false;
  int FInternalUpdateCount = 0;
  TNotifyEvent FOnUpdate;
};

}  // namespace qd4
