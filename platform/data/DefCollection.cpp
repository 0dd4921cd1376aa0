/*
 * Keeps definitions findable by name and tells their dataset when they are edited. A rename is
 * checked through Find, then Changed leads to Update, which marks the definitions out of date
 * unless the change comes from the refresh in UpdateDefs.
 */
#include "platform/data/DefCollection.h"

#include "platform/classes/Component.h"
#include "platform/classes/Published.h"
#include "platform/classes/Strings.h"
#include "platform/data/DataSet.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TNamedItem, TCollectionItem) {
  r.AddProperty(Published(u"Name", &TNamedItem::Name, &TNamedItem::SetName));
}

void TNamedItem::SetName(const UnicodeString& Value) {
  if (AnsiSameText(Value, FName) && Value == FName) return;
  if (auto* c = dynamic_cast<TDefCollection*>(Collection())) {
    TNamedItem* other = c->Find(Value);
    // A change of case, "Id" to "ID", makes Find return this very item, which is no duplicate.
    // Empty names may repeat.
    if (!Value.empty() && other && other != this)
      DatabaseErrorFmt(u"Duplicate name '%s' in %s", {Value, c->ClassName()}, c->DataSet());
  }
  FName = Value;
  Changed(false);
}

QD4_IMPLEMENT_CLASS(TDefCollection, TCollection) {}

TDefCollection::TDefCollection(TDataSet* ADataSet, TComponent* AOwner, TClass AClass)
    : TCollection(AClass, AOwner), FDataSet(ADataSet) {}

TNamedItem* TDefCollection::Find(UnicodeStringView AName) const {
  const int i = IndexOf(AName);
  return i < 0 ? nullptr : static_cast<TNamedItem*>(Items(i));
}

int TDefCollection::IndexOf(UnicodeStringView AName) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(static_cast<TNamedItem*>(Items(i))->Name(), AName)) return i;
  return -1;
}

void TDefCollection::GetItemNames(TStrings& List) const {
  List.BeginUpdate();
  List.Clear();
  for (int i = 0; i < Count(); ++i) List.Add(static_cast<TNamedItem*>(Items(i))->Name());
  List.EndUpdate();
}

void TDefCollection::Update(TCollectionItem* Item) {
  TCollection::Update(Item);
  // UpdateDefs holds the count above zero until after its EndUpdate, so its own changes neither
  // clear FUpdated nor reach DefChanged.
  if (FInternalUpdateCount == 0) {
    FUpdated = false;
    if (FDataSet && !FDataSet->InState(csLoading) && !FDataSet->InState(csDestroying)) FDataSet->DefChanged(this);
  }
  FOnUpdate(this);
}

}  // namespace qd4
