/*
 * Holds a table of variants, one row per record and one column per item, and derives from it the
 * display order, focus, selection and footer values. Edits to the table go through Resort, which
 * rebuilds the row order, or straight to DataChanged, which calls OnDataChanged or marks it
 * pending while a lock is held. Focus and selection are stored as record indices, so sorting
 * leaves them alone. The database controller fills the same table from a dataset and answers that
 * dataset's notices through a data link. Its FMoving flag is set while it moves or changes the
 * dataset itself, so that its own steps do not come back as reloads.
 */
#include "platform/uipack/cxData.h"

#include <algorithm>
#include <numeric>

#include "platform/classes/Published.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TcxCustomDataField, TObject) {}
QD4_IMPLEMENT_CLASS(TcxCustomDataFieldList, TObject) {}
QD4_IMPLEMENT_CLASS(TcxSortingFieldList, TObject) {}
QD4_IMPLEMENT_CLASS(TcxCustomDataControllerInfo, TObject) {}
QD4_IMPLEMENT_CLASS(TcxCustomDataSummaryItem, TCollectionItem) {
  r.AddProperty(Published(u"Kind", &TcxCustomDataSummaryItem::Kind, &TcxCustomDataSummaryItem::SetKind, tkEnumeration,
                          u"TcxSummaryKind"));
  r.AddProperty(Published(u"Format", &TcxCustomDataSummaryItem::Format));
  r.AddProperty(Published(u"ItemLink", &TcxCustomDataSummaryItem::ItemLink, &TcxCustomDataSummaryItem::SetItemLink));
}
QD4_IMPLEMENT_CLASS(TcxDataSummaryItem, TcxCustomDataSummaryItem) {}
QD4_IMPLEMENT_CLASS(TcxGridTableSummaryItem, TcxDataSummaryItem) {
  // Column and ItemLink share one getter and setter, so the two published names read and write the
  // same link.
  r.AddProperty(Published(u"Column", &TcxGridTableSummaryItem::ItemLink, &TcxGridTableSummaryItem::SetItemLink));
}
QD4_IMPLEMENT_CLASS(TcxCollection, TCollection) {}
QD4_IMPLEMENT_CLASS(TcxDataSummaryItems, TcxCollection) {}
QD4_IMPLEMENT_CLASS(TcxDataGroupSummaryItems, TcxDataSummaryItems) {}
QD4_IMPLEMENT_CLASS(TcxDataFooterSummaryItems, TcxDataSummaryItems) {}
QD4_IMPLEMENT_CLASS(TcxDataSummary, TPersistent) {
  // Registered without a setter: the collection belongs to the summary for its whole life and can
  // only be edited in place.
  r.AddProperty(Published(u"FooterSummaryItems", &TcxDataSummary::FooterSummaryItems, nullptr));
  r.AddProperty(Published(u"DefaultGroupSummaryItems", &TcxDataSummary::DefaultGroupSummaryItems, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxFilterCriteria, TPersistent) {
  r.AddEvent(EventProperty(u"OnChanged", u"TNotifyEvent", &TcxFilterCriteria::OnChanged));
}
QD4_IMPLEMENT_CLASS(TcxDataFilterCriteria, TcxFilterCriteria) {}
QD4_IMPLEMENT_CLASS(TcxDBDataFilterCriteria, TcxDataFilterCriteria) {}
QD4_IMPLEMENT_CLASS(TcxCustomDataController, TPersistent) {
  r.AddProperty(Published(u"Summary", &TcxCustomDataController::Summary, nullptr));
  r.AddProperty(Published(u"Filter", &TcxCustomDataController::Filter, nullptr));
  r.AddEvent(EventProperty(u"OnSortingChanged", u"TNotifyEvent", &TcxCustomDataController::OnSortingChanged));
  r.AddEvent(EventProperty(u"OnSortListChanged", u"TNotifyEvent", &TcxCustomDataController::OnSortListChanged));
}
QD4_IMPLEMENT_CLASS(TcxDataController, TcxCustomDataController) {}
QD4_IMPLEMENT_CLASS(TcxGridDataController, TcxDataController) {}
QD4_IMPLEMENT_CLASS(TcxDBDataModeController, TObject) {}
QD4_IMPLEMENT_CLASS(TcxDBDataController, TcxCustomDataController) {
  r.AddProperty(Published(u"DataSource", &TcxDBDataController::DataSource, &TcxDBDataController::SetDataSource));
  r.AddProperty(Published(u"KeyFieldNames", &TcxDBDataController::KeyFieldNames));
}
QD4_IMPLEMENT_CLASS(TcxGridDBDataController, TcxDBDataController) {}
QD4_IMPLEMENT_CLASS(TcxDBTreeListDataController, TcxDBDataController) {
  r.AddProperty(Published(u"KeyField", &TcxDBTreeListDataController::KeyField));
  r.AddProperty(Published(u"ParentField", &TcxDBTreeListDataController::ParentField));
}

// ---- fields ----

int TcxCustomDataField::Index() const { return FController->ItemIndexOf(FItem); }

TcxCustomDataField* TcxCustomDataFieldList::Items(int Index) const {
  if (Index < 0 || Index >= ItemCount()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  return FItems[size_t(Index)].get();
}

TcxCustomDataField* TcxSortingFieldList::Fields(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  return FFields[size_t(Index)];
}

// The old entry is taken out first, so Index counts positions in the list without AField. With
// keys A, B, C, inserting A at 2 leaves B, C, clamps 2 into 0..2 and gives B, C, A. With soNone
// the field is only removed and Index has no effect.
void TcxSortingFieldList::Insert(int Index, TcxCustomDataField* AField, TcxDataSortOrder ASortOrder) {
  if (!AField) throw EInvalidPointer(u"Object reference is nil");
  auto it = std::find(FFields.begin(), FFields.end(), AField);
  if (it != FFields.end()) FFields.erase(it);
  AField->SortOrder = ASortOrder;
  if (ASortOrder != soNone) {
    Index = std::clamp(Index, 0, Count());
    FFields.insert(FFields.begin() + Index, AField);
  }
  FController->Resort();
  FController->OnSortListChanged(FController);
}

// Takes the field out without resetting its SortOrder or sorting again; RemoveItem, which destroys
// the field, calls Resort itself.
void TcxSortingFieldList::Remove(TcxCustomDataField* AField) {
  auto it = std::find(FFields.begin(), FFields.end(), AField);
  if (it != FFields.end()) FFields.erase(it);
}

// Resets SortOrder on the fields as well, because SetValues reads it to decide whether a new value
// calls for a sort. The rows keep their order until Resort runs.
void TcxSortingFieldList::Clear() {
  for (TcxCustomDataField* f : FFields) f->SortOrder = soNone;
  FFields.clear();
}

// ---- summaries ----

void TcxCustomDataSummaryItem::SetKind(TcxSummaryKind v) {
  if (v > skAverage) throw EArgumentException(u"Invalid summary kind");
  FKind = v;
  Changed(false);
}

void TcxCustomDataSummaryItem::SetItemLink(TComponent* v) {
  FItemLink = v;
  Changed(false);
}

TcxDataSummaryItems::TcxDataSummaryItems(TPersistent* AOwner, TClass ItemClass)
    : TcxCollection(ItemClass ? ItemClass : TcxDataSummaryItem::StaticClass(), AOwner) {}

TcxDataSummary::TcxDataSummary(TcxCustomDataController* Controller)
    : FController(Controller),
      FFooter(std::make_unique<TcxDataFooterSummaryItems>(this, TcxGridTableSummaryItem::StaticClass())),
      FGroup(std::make_unique<TcxDataGroupSummaryItems>(this, TcxGridTableSummaryItem::StaticClass())) {}

TcxDataSummary::~TcxDataSummary() = default;

// Worked out afresh on each call by walking the records. A linked item takes precedence over
// ItemIndex, and a link that is not among the controller's items gives Null. For an average over
// 4, Null and 8, acc reaches 12 and count 2, so the result is 6.
Variant TcxDataSummary::FooterSummaryValues(int Index) const {
  const TcxDataSummaryItem* s = FFooter->Item(Index);
  int item = s->ItemLink() ? FController->ItemIndexOf(s->ItemLink()) : s->ItemIndex();
  if (s->Kind() == skNone || item < 0 || item >= FController->ItemCount()) return Null();
  int count = 0;
  Variant acc = Null();
  for (int r = 0; r < FController->RecordCount(); ++r) {
    Variant v = FController->Values(r, item);
    // Blank values count for no kind, so Count gives the number of filled values and not the
    // number of records.
    if (v.IsNull() || v.IsEmpty()) continue;
    ++count;
    switch (s->Kind()) {
      case skSum:
      // The first value is taken as it is, since adding to a Null variant would give Null again.
      case skAverage: acc = acc.IsNull() ? v : acc + v; break;
      case skMin:
        if (acc.IsNull() || v < acc) acc = v;
        break;
      case skMax:
        if (acc.IsNull() || v > acc) acc = v;
        break;
      default: break;
    }
  }
  if (s->Kind() == skCount) return Variant(int32_t(count));
  // With no values acc is still Null and count is 0, so the division must be skipped.
  if (s->Kind() == skAverage) return count ? Variant(acc.AsDouble() / count) : Null();
  return acc;
}

// ---- the data controller ----

TcxCustomDataController::TcxCustomDataController(TComponent* AOwner)
    : FOwner(AOwner), FInfo(this), FSummary(this), FFilter(std::make_unique<TcxDataFilterCriteria>()) {}

TcxCustomDataController::~TcxCustomDataController() = default;

// Widens each record by one Null to keep the rule that a record has exactly ItemCount values. No
// sort is needed, as the new field is not yet a sort key. The controller owns the returned field.
TcxCustomDataField* TcxCustomDataController::AddItem(TObject* Item) {
  FFields.FItems.push_back(std::make_unique<TcxCustomDataField>(this, Item));
  for (auto& rec : FRecords) rec.emplace_back(Null());
  DataChanged();
  return FFields.FItems.back().get();
}

void TcxCustomDataController::RemoveItem(TObject* Item) {
  int i = ItemIndexOf(Item);
  if (i < 0) return;
  // The sort list holds plain pointers to the fields, so the entry must go before the erase below
  // destroys the field.
  FInfo.TotalSortingFieldList()->Remove(FFields.FItems[size_t(i)].get());
  FFields.FItems.erase(FFields.FItems.begin() + i);
  for (auto& rec : FRecords) rec.erase(rec.begin() + i);
  Resort();
}

// To is the position in the finished order: moving 0 to 2 in A, B, C gives B, C, A. The fields and
// each record are shifted alike so that columns stay matched. The rows need no new sort, because
// sort keys point at fields and the values travel with them.
void TcxCustomDataController::MoveItem(int From, int To) {
  CheckItem(From);
  CheckItem(To);
  if (From == To) return;
  auto move = [From, To](auto& v) {
    auto x = std::move(v[size_t(From)]);
    v.erase(v.begin() + From);
    v.insert(v.begin() + To, std::move(x));
  };
  move(FFields.FItems);
  for (auto& rec : FRecords) move(rec);
  // Lets a derived controller shift its own per-item data before listeners are told and read it.
  ItemMoved(From, To);
  DataChanged();
}

int TcxCustomDataController::ItemIndexOf(const TObject* Item) const {
  for (size_t i = 0; i < FFields.FItems.size(); ++i)
    if (FFields.FItems[i]->Item() == Item) return int(i);
  return -1;
}

void TcxCustomDataController::CheckRecord(int RecordIndex) const {
  if (RecordIndex < 0 || RecordIndex >= RecordCount())
    throw EListError(u"Record index out of bounds (" + IntToStr(RecordIndex) + u")");
}

void TcxCustomDataController::CheckItem(int ItemIndex) const {
  if (ItemIndex < 0 || ItemIndex >= ItemCount())
    throw EListError(u"Item index out of bounds (" + IntToStr(ItemIndex) + u")");
}

void TcxCustomDataController::SetRecordCount(int Value) {
  if (Value < 0) throw EArgumentException(u"Record count must not be negative");
  FRecords.resize(size_t(Value), std::vector<Variant>(size_t(ItemCount()), Null()));
  // Selected indices past the new end are dropped, and a focus past it falls on the last record,
  // or on -1 when none are left.
  std::erase_if(FSelected, [Value](int r) { return r >= Value; });
  if (FFocused >= Value) FFocused = Value - 1;
  Resort();
}

Variant TcxCustomDataController::Values(int RecordIndex, int ItemIndex) const {
  CheckRecord(RecordIndex);
  CheckItem(ItemIndex);
  return FRecords[size_t(RecordIndex)][size_t(ItemIndex)];
}

void TcxCustomDataController::SetValues(int RecordIndex, int ItemIndex, const Variant& Value) {
  CheckRecord(RecordIndex);
  CheckItem(ItemIndex);
  FRecords[size_t(RecordIndex)][size_t(ItemIndex)] = Value;
  // Only a value in a sort key can change the row order. Resort announces the change itself, so
  // DataChanged is needed only in the other branch.
  if (FFields.FItems[size_t(ItemIndex)]->SortOrder != soNone) Resort();
  else DataChanged();
}

UnicodeString TcxCustomDataController::DisplayTexts(int RecordIndex, int ItemIndex) const {
  Variant v = Values(RecordIndex, ItemIndex);
  return v.IsNull() || v.IsEmpty() ? UnicodeString() : VarToStr(v);
}

// The result is a record index; with sorting in force the new record's row may be anywhere.
int TcxCustomDataController::AppendRecord() {
  FRecords.emplace_back(size_t(ItemCount()), Null());
  Resort();
  return RecordCount() - 1;
}

// Records behind the deleted one move down by one, so the indices kept for selection and focus
// must follow. Deleting 3 with 1, 3 and 4 selected leaves 1 and 3, the latter being the former 4.
void TcxCustomDataController::DeleteRecord(int RecordIndex) {
  CheckRecord(RecordIndex);
  FRecords.erase(FRecords.begin() + RecordIndex);
  std::erase(FSelected, RecordIndex);
  for (int& r : FSelected)
    if (r > RecordIndex) --r;
  int prev = FFocused;
  // RecordCount is already the reduced count here. With five records and focus on 4, deleting 4
  // moves focus to 3. Deleting a focused record in the middle keeps the index, so focus passes to
  // the record that followed it.
  if (FFocused > RecordIndex || FFocused >= RecordCount()) --FFocused;
  Resort();
  // Told after Resort, so a listener finds the rows already rebuilt; prev is an index from before
  // the deletion.
  if (prev != FFocused && OnFocusedRecordChanged) OnFocusedRecordChanged(prev, FFocused);
}

void TcxCustomDataController::DeleteSelection() {
  // A copy, because DeleteRecord changes FSelected while the loop runs.
  std::vector<int> victims = FSelected;
  if (victims.empty() && FFocused >= 0) victims.push_back(FFocused);
  // Highest index first, so a deletion never shifts one still to come: for 1 and 4, record 4 goes
  // first and 1 still means the same record.
  std::sort(victims.rbegin(), victims.rend());
  BeginUpdate();
  try {
    for (int r : victims) DeleteRecord(r);
  } catch (...) {
    // The update count must be released on failure too, or OnDataChanged would stay held back.
    // Records deleted before the failure stay deleted.
    EndUpdate();
    throw;
  }
  FSelected.clear();
  EndUpdate();
}

void TcxCustomDataController::SetEditValue(int ItemIndex, const Variant& Value) {
  if (FFocused < 0) throw EInvalidOperation(u"No focused record");
  // SetValues is virtual, so in a bound controller this writes to the dataset.
  SetValues(FFocused, ItemIndex, Value);
}

int TcxCustomDataController::RowIndexOfRecord(int RecordIndex) const {
  if (RecordIndex < 0) return -1;
  auto it = std::find(FRows.begin(), FRows.end(), RecordIndex);
  return it == FRows.end() ? -1 : int(it - FRows.begin());
}

int TcxCustomDataController::RecordIndexOfRow(int RowIndex) const {
  if (RowIndex < 0 || RowIndex >= RowCount())
    throw EListError(u"Row index out of bounds (" + IntToStr(RowIndex) + u")");
  return FRows[size_t(RowIndex)];
}

// Does not check the index; callers pass -1 or a valid record. FEOF is cleared even when the focus
// stays put, and the new state is in place before the listener runs.
void TcxCustomDataController::SetFocus(int RecordIndex) {
  int prev = FFocused;
  FFocused = RecordIndex;
  FEOF = false;
  if (prev != RecordIndex && OnFocusedRecordChanged) OnFocusedRecordChanged(prev, RecordIndex);
}

void TcxCustomDataController::ChangeFocusedRecordIndex(int Value) {
  SetFocus(RecordCount() == 0 ? -1 : std::clamp(Value, -1, RecordCount() - 1));
}

// A row outside the range goes to the nearest end, so focus is cleared only when there are no
// rows. The virtual call at the end lets a bound controller move its dataset too.
void TcxCustomDataController::ChangeFocusedRowIndex(int RowIndex) {
  if (RowCount() == 0) {
    ChangeFocusedRecordIndex(-1);
    return;
  }
  ChangeFocusedRecordIndex(FRows[size_t(std::clamp(RowIndex, 0, RowCount() - 1))]);
}

// Without a focused row the index is -1, so the first call goes to row 0. On the last of three
// rows, 2 + 1 reaches the count: FEOF is set and the focus stays. Any later SetFocus clears FEOF,
// which lets a loop run until IsEOF.
void TcxCustomDataController::GotoNext() {
  int row = FocusedRowIndex();
  if (row + 1 >= RowCount()) {
    FEOF = true;
    return;
  }
  ChangeFocusedRowIndex(row + 1);
}

bool TcxCustomDataController::IsRecordSelected(int RecordIndex) const {
  return std::find(FSelected.begin(), FSelected.end(), RecordIndex) != FSelected.end();
}

// Takes a row but stores its record index, so the selection stays with the record when the rows
// are sorted again.
void TcxCustomDataController::ChangeRowSelection(int RowIndex, bool Selection) {
  int r = RecordIndexOfRow(RowIndex);
  bool has = IsRecordSelected(r);
  if (Selection && !has) FSelected.push_back(r);
  if (!Selection && has) std::erase(FSelected, r);
}

int TcxCustomDataController::SelectedRecordIndex(int Index) const {
  if (Index < 0 || Index >= SelectedRecordCount())
    throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  return FSelected[size_t(Index)];
}

void TcxCustomDataController::ClearSelection() { FSelected.clear(); }

TcxDataSortOrder TcxCustomDataController::SortOrder(int ItemIndex) const {
  CheckItem(ItemIndex);
  return FFields.FItems[size_t(ItemIndex)]->SortOrder;
}

// A field that is already a key keeps its place: with keys A, B, turning A to descending passes
// index 0 and A stays first. A new key goes last. Insert sorts and tells OnSortListChanged before
// OnSortingChanged is told here.
void TcxCustomDataController::ChangeSorting(int ItemIndex, TcxDataSortOrder Value) {
  CheckItem(ItemIndex);
  if (Value > soDescending) throw EArgumentException(u"Invalid sort order");
  TcxSortingFieldList* list = FInfo.TotalSortingFieldList();
  TcxCustomDataField* f = FFields.FItems[size_t(ItemIndex)].get();
  bool listed = std::find(list->FFields.begin(), list->FFields.end(), f) != list->FFields.end();
  list->Insert(listed || Value == soNone
                   ? std::max(0, int(std::find(list->FFields.begin(), list->FFields.end(), f) - list->FFields.begin()))
                   : list->Count(),
               f, Value);
  OnSortingChanged(this);
}

void TcxCustomDataController::ClearSorting() {
  FInfo.TotalSortingFieldList()->Clear();
  Resort();
  OnSortingChanged(this);
}

namespace {
// Blank values equal each other and come before all others, hence last in a descending key. Values
// that cannot be compared as variants are compared by their text.
int CompareValues(const Variant& a, const Variant& b) {
  bool an = a.IsNull() || a.IsEmpty(), bn = b.IsNull() || b.IsEmpty();
  if (an || bn) return an == bn ? 0 : an ? -1 : 1;
  try {
    TVariantRelationship r = VarCompareValue(a, b);
    return r == vrLessThan ? -1 : r == vrGreaterThan ? 1 : 0;
  } catch (const Exception&) {
    return AnsiCompareStr(VarToStr(a), VarToStr(b));
  }
}
}  // namespace

// Starts from record order each time, so an earlier sort leaves no trace and ties fall back to
// record order. Without sort keys the rows are simply the records.
void TcxCustomDataController::Resort() {
  FRows.resize(FRecords.size());
  std::iota(FRows.begin(), FRows.end(), 0);
  const auto& keys = FInfo.TotalSortingFieldList()->FFields;
  if (!keys.empty()) {
    std::vector<std::pair<int, bool>> idx;
    // Item positions are looked up once here, not in each comparison.
    for (TcxCustomDataField* f : keys) idx.emplace_back(ItemIndexOf(f->Item()), f->SortOrder == soDescending);
    std::stable_sort(FRows.begin(), FRows.end(), [&](int x, int y) {
      for (auto [i, desc] : idx) {
        int c = CompareValues(FRecords[size_t(x)][size_t(i)], FRecords[size_t(y)][size_t(i)]);
        // Descending turns the test around instead of reversing the sorted rows, which would also
        // reverse the ties. The next key is reached only when this one compares equal.
        if (c) return desc ? c > 0 : c < 0;
      }
      return false;
    });
  }
  DataChanged();
}

// Any number of changes made under a lock leave a single pending mark, and so lead to one notice.
void TcxCustomDataController::DataChanged() {
  if (FUpdate || FNotifyLock) {
    FPending = true;
    return;
  }
  FPending = false;
  if (OnDataChanged) OnDataChanged();
}

void TcxCustomDataController::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored. If a notify lock is still held,
  // DataChanged marks the notice pending again and UnlockDataChangedNotify sends it.
  if (FUpdate > 0 && --FUpdate == 0 && FPending) DataChanged();
}

void TcxCustomDataController::UnlockDataChangedNotify() {
  if (FNotifyLock > 0 && --FNotifyLock == 0 && FPending) DataChanged();
}

// ---- the database data controller ----

class TcxDBDataController::TLink : public TDataLink {
 public:
  explicit TLink(TcxDBDataController* c) : FController(c) {}
  void ActiveChanged() override { FController->Reload(); }
  void DataSetChanged() override { FController->Reload(); }
  void DataSetScrolled(int) override { FController->FollowDataSet(); }
  void LayoutChanged() override { FController->Reload(); }
  // Notices that name no field are passed over. Writes made by the controller itself are skipped
  // too, since SetValues reads the record again after posting.
  void RecordChanged(TField* f) override {
    if (f && !FController->FMoving) FController->DoUpdateRecord(FController->FocusedRecordIndex());
  }

 private:
  TcxDBDataController* FController;
};

TcxDBDataController::TcxDBDataController(TComponent* AOwner)
    : TcxCustomDataController(AOwner), FLink(std::make_unique<TLink>(this)) {}

TcxDBDataController::~TcxDBDataController() {
  // Whoever listened is going or gone.
  OnDataChanged = nullptr;
  OnFocusedRecordChanged = nullptr;
  // Keeps notices raised by detaching the link below from starting a reload during destruction.
  FMoving = true;
  FLink->SetDataSource(nullptr);
}

TDataSource* TcxDBDataController::DataSource() const { return FLink->DataSource(); }
// With nullptr, or a source whose dataset is not active, Reload empties the controller, including
// any records added while it was unbound.
void TcxDBDataController::SetDataSource(TDataSource* Value) {
  FLink->SetDataSource(Value);
  Reload();
}
// Gives nullptr unless the link is active; the overrides below test this to fall back on the base
// class's own store.
TDataSet* TcxDBDataController::DataSet() const { return FLink->Active() ? FLink->DataSet() : nullptr; }

namespace {
TField* FieldOf(TDataSet* ds, const UnicodeString& name) { return name.empty() ? nullptr : ds->FindField(name); }

// Holds FMoving while the controller moves or changes the dataset itself, so
// the dataset's notices of that move do not make it read the dataset again.
class TMovingGuard {
 public:
  explicit TMovingGuard(bool& Moving) : FMoving(Moving) { FMoving = true; }
  // Sets the flag to false and not to its earlier value, so two guards on one flag must not
  // overlap: the inner one would end the outer one's protection.
  ~TMovingGuard() { FMoving = false; }
  TMovingGuard(const TMovingGuard&) = delete;
  TMovingGuard& operator=(const TMovingGuard&) = delete;

 private:
  bool& FMoving;
};

// Runs Change on ds under the guard; a failed change is cancelled once the
// guard is off, so the controller sees the record as it was.
template <class F>
void ChangeDataSet(TDataSet* ds, bool& Moving, F&& Change) {
  try {
    TMovingGuard guard(Moving);
    Change();
  } catch (...) {
    // A dataset that is already back in browse state has no change left to cancel.
    if (ds->State() != dsBrowse) ds->Cancel();
    throw;
  }
}
}  // namespace

// Walks the dataset from first to last and stores the records in that order, so record index i
// stands for RecNo i + 1; MoveDataSetTo and FollowDataSet rely on this. Calls made while FMoving
// is set do nothing, so code that changes the dataset under the guard must call Reload afterwards.
void TcxDBDataController::Reload() {
  if (FMoving) return;
  TDataSet* ds = DataSet();
  // A record being edited is read when it is posted (the dataset tells again).
  if (ds && ds->State() != dsBrowse) return;
  FRecords.clear();
  FTexts.clear();
  if (ds) {
    std::vector<TField*> fields;
    for (int i = 0; i < ItemCount(); ++i) fields.push_back(FieldOf(ds, Fields()->Items(i)->FieldName));
    int current = -1;
    {
      // The guard covers only the walk. It ends before Resort and SetFocus, whose listeners may
      // call back into the controller.
      TMovingGuard guard(FMoving);
      TBookmark mark = ds->Bookmark();
      ds->DisableControls();
      try {
        int here = ds->RecNo();
        ds->First();
        while (!ds->Eof()) {
          std::vector<Variant> rec;
          rec.reserve(fields.size());
          for (TField* f : fields) rec.push_back(f ? f->Value() : Null());
          // Finds the record the dataset stood on, so that focus can return to it after the walk.
          if (ds->RecNo() == here) current = int(FRecords.size());
          FRecords.push_back(std::move(rec));
          ds->Next();
        }
        if (ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
      } catch (...) {
        ds->EnableControls();
        throw;
      }
      // Still under the guard, so notices sent on enabling the controls do not start another
      // reload.
      ds->EnableControls();
    }
    Resort();
    // If the dataset's place was not met during the walk, focus goes to the first record, or to -1
    // when there are none.
    SetFocus(current < 0 && !FRecords.empty() ? 0 : current);
    return;
  }
  Resort();
  SetFocus(-1);
}

void TcxDBDataController::ItemMoved(int From, int To) {
  for (auto& rec : FTexts) {
    // Text rows are filled on demand, so one may be empty or too short to hold both positions;
    // DisplayTexts fills it later in the new order.
    if (size_t(std::max(From, To)) >= rec.size()) continue;
    UnicodeString x = std::move(rec[size_t(From)]);
    rec.erase(rec.begin() + From);
    rec.insert(rec.begin() + To, std::move(x));
  }
}

// Leaves the dataset standing on the record it read. Outside browse state it does nothing, since
// moving would disturb the edit in progress.
void TcxDBDataController::DoUpdateRecord(int RecordIndex) {
  TDataSet* ds = DataSet();
  if (!ds || ds->State() != dsBrowse || RecordIndex < 0 || RecordIndex >= RecordCount()) return;
  MoveDataSetTo(RecordIndex);
  for (int i = 0; i < ItemCount(); ++i) {
    TField* f = FieldOf(ds, Fields()->Items(i)->FieldName);
    FRecords[size_t(RecordIndex)][size_t(i)] = f ? f->Value() : Null();
  }
  // An emptied row no longer matches ItemCount, which makes DisplayTexts read the texts again.
  if (size_t(RecordIndex) < FTexts.size()) FTexts[size_t(RecordIndex)].clear();
  DataChanged();
}

void TcxDBDataController::MoveDataSetTo(int RecordIndex) {
  TDataSet* ds = DataSet();
  if (!ds || RecordIndex < 0) return;
  TMovingGuard guard(FMoving);
  // From where the dataset stands when it knows its position, so moving
  // the focus to the next row costs one step, not a walk from the first.
  const int at = ds->RecNo();
  if (at >= 1 && at <= ds->RecordCount()) {
    // RecNo counts from 1 and RecordIndex from 0. From RecNo 3 to record index 5 the step is 5 + 1
    // - 3 = 3, which lands on RecNo 6.
    if (at != RecordIndex + 1) ds->MoveBy(RecordIndex + 1 - at);
  } else {
    ds->First();
    ds->MoveBy(RecordIndex);
  }
}

// A differing record count means the store is out of date, so everything is read again. Otherwise
// focus follows through SetFocus and not ChangeFocusedRecordIndex, because the dataset is already
// in place.
void TcxDBDataController::FollowDataSet() {
  if (FMoving) return;
  TDataSet* ds = DataSet();
  if (ds && ds->RecordCount() != RecordCount() && ds->State() == dsBrowse) return Reload();
  if (ds && ds->RecNo() >= 1 && ds->RecNo() <= RecordCount()) SetFocus(ds->RecNo() - 1);
}

void TcxDBDataController::SetValues(int RecordIndex, int ItemIndex, const Variant& Value) {
  TDataSet* ds = DataSet();
  if (!ds) return TcxCustomDataController::SetValues(RecordIndex, ItemIndex, Value);
  CheckRecord(RecordIndex);
  CheckItem(ItemIndex);
  TField* f = FieldOf(ds, Fields()->Items(ItemIndex)->FieldName);
  if (!f) throw EInvalidOperation(u"The item has no field of the dataset");
  // Edit works on the dataset's current record, so the move must come first.
  MoveDataSetTo(RecordIndex);
  ChangeDataSet(ds, FMoving, [&] {
    ds->Edit();
    f->SetValue(Value);
    ds->Post();
  });
  // The store takes what the field holds after Post and not Value, as the dataset may have
  // converted or changed it.
  DoUpdateRecord(RecordIndex);
}

UnicodeString TcxDBDataController::DisplayTexts(int RecordIndex, int ItemIndex) const {
  CheckRecord(RecordIndex);
  CheckItem(ItemIndex);
  // The fields' texts of a record are read when first shown (from the
  // record, with the dataset's position kept).
  TDataSet* ds = DataSet();
  if (ds && ds->State() == dsBrowse) {
    // A cache of another length belongs to an earlier set of records and is replaced by empty
    // rows.
    if (FTexts.size() != FRecords.size()) FTexts.assign(FRecords.size(), {});
    auto& texts = FTexts[size_t(RecordIndex)];
    if (texts.size() != size_t(ItemCount())) {
      auto* self = const_cast<TcxDBDataController*>(this);
      TBookmark mark = ds->Bookmark();
      self->MoveDataSetTo(RecordIndex);
      // Collected apart from the cache, so an exception midway leaves the row unfilled and it is
      // tried again next time.
      std::vector<UnicodeString> t;
      for (int i = 0; i < ItemCount(); ++i) {
        TField* f = FieldOf(ds, self->Fields()->Items(i)->FieldName);
        t.push_back(f ? f->DisplayText() : UnicodeString());
      }
      {
        // Under the guard, so going back to the bookmark does not shift the focus.
        TMovingGuard guard(self->FMoving);
        if (ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
      }
      texts = std::move(t);
    }
    return texts[size_t(ItemIndex)];
  }
  // Reached without a dataset or while a record is being edited; the text then comes from the
  // stored value, with no move of the dataset.
  return TcxCustomDataController::DisplayTexts(RecordIndex, ItemIndex);
}

int TcxDBDataController::AppendRecord() {
  TDataSet* ds = DataSet();
  if (!ds) return TcxCustomDataController::AppendRecord();
  ChangeDataSet(ds, FMoving, [&] {
    ds->Append();
    ds->Post();
  });
  // The dataset's notices were ignored under the guard, so the new record enters the store only
  // here. Its index is then taken from where the dataset stands.
  Reload();
  int r = ds->RecNo() - 1;
  ChangeFocusedRecordIndex(r);
  return r;
}

void TcxDBDataController::DeleteRecord(int RecordIndex) {
  TDataSet* ds = DataSet();
  if (!ds) return TcxCustomDataController::DeleteRecord(RecordIndex);
  CheckRecord(RecordIndex);
  MoveDataSetTo(RecordIndex);
  {
    // The guard ends before Reload, which would otherwise return at once and keep the deleted
    // record in the store.
    TMovingGuard guard(FMoving);
    ds->Delete();
  }
  Reload();
}

// The base class clamps the index and tells the focus listener first; the dataset then moves to
// the clamped record. Clearing the focus leaves the dataset where it is.
void TcxDBDataController::ChangeFocusedRecordIndex(int Value) {
  TcxCustomDataController::ChangeFocusedRecordIndex(Value);
  if (DataSet() && FocusedRecordIndex() >= 0) MoveDataSetTo(FocusedRecordIndex());
}

void TcxDBDataController::SetRecordCount(int Value) {
  if (DataSet()) throw EInvalidOperation(u"The record count of a bound data controller follows its dataset");
  TcxCustomDataController::SetRecordCount(Value);
}

// When several items share a field, the one with the lowest index is returned.
TObject* TcxGridDBDataController::GetItemByFieldName(UnicodeStringView AFieldName) const {
  auto* self = const_cast<TcxGridDBDataController*>(this);
  for (int i = 0; i < ItemCount(); ++i)
    if (SameText(self->Fields()->Items(i)->FieldName, AFieldName)) return self->Fields()->Items(i)->Item();
  return nullptr;
}

}  // namespace qd4
