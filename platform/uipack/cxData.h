// The pack's data controllers: records of values by item, their sorting,
// focus and footer summaries, unbound or loaded from a dataset.
//
// A data controller keeps its records itself, one value per item (a column
// of a grid, a row of a vertical grid); the views above it only show and
// edit them.  Rows are the records in display order: the order of the
// sorting field list (TotalSortingFieldList), stable, records in their
// insertion order among equals.  A database data controller reads every
// record of its data source's dataset into that store whenever the dataset
// opens or changes, follows the dataset's current record with its focus and
// moves the dataset when the focus moves; values written through it go to
// the dataset's fields (Edit, set, Post) before the store.
//
// Changes are announced to the owner through OnDataChanged, held back while
// BeginUpdate or LockDataChangedNotify is in force.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/classes/Collection.h"
#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/data/DataSource.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TcxCustomDataController;
class TDataSet;

// The pack's sort order; the script sees its ordinal.
enum TcxDataSortOrder : uint8_t { soNone, soAscending, soDescending };
enum TcxSummaryKind : uint8_t { skNone, skSum, skMin, skMax, skCount, skAverage };

// One item's column of values: its index and, for a database controller, the
// field it is read from.
class TcxCustomDataField : public TObject {
  QD4_DECLARE_CLASS(TcxCustomDataField, TObject)

 public:
  TcxCustomDataField(TcxCustomDataController* Controller, TObject* Item) : FController(Controller), FItem(Item) {}
  TObject* Item() const { return FItem; }
  int Index() const;
  UnicodeString FieldName;
  TcxDataSortOrder SortOrder = soNone;

 private:
  TcxCustomDataController* FController;
  TObject* FItem;
};

class TcxCustomDataFieldList : public TObject {
  QD4_DECLARE_CLASS(TcxCustomDataFieldList, TObject)

 public:
  int ItemCount() const { return int(FItems.size()); }
  // An index outside raises EListError.
  TcxCustomDataField* Items(int Index) const;

 private:
  friend class TcxCustomDataController;
  std::vector<std::unique_ptr<TcxCustomDataField>> FItems;
};

// The fields records are sorted by, first key first.
class TcxSortingFieldList : public TObject {
  QD4_DECLARE_CLASS(TcxSortingFieldList, TObject)

 public:
  explicit TcxSortingFieldList(TcxCustomDataController* Controller) : FController(Controller) {}
  int Count() const { return int(FFields.size()); }
  TcxCustomDataField* Fields(int Index) const;
  // Index is clamped into 0..Count; a field already listed moves there.
  void Insert(int Index, TcxCustomDataField* AField, TcxDataSortOrder ASortOrder);
  void Remove(TcxCustomDataField* AField);
  void Clear();

 private:
  friend class TcxCustomDataController;
  TcxCustomDataController* FController;
  std::vector<TcxCustomDataField*> FFields;
};

class TcxCustomDataControllerInfo : public TObject {
  QD4_DECLARE_CLASS(TcxCustomDataControllerInfo, TObject)

 public:
  explicit TcxCustomDataControllerInfo(TcxCustomDataController* Controller) : FSorting(Controller) {}
  TcxSortingFieldList* TotalSortingFieldList() { return &FSorting; }

 private:
  TcxSortingFieldList FSorting;
};

// A summary: its kind over the values of one item.  The item is given as
// the grid item (ItemLink / Column) or, without one, by its index.
class TcxCustomDataSummaryItem : public TCollectionItem {
  QD4_DECLARE_CLASS(TcxCustomDataSummaryItem, TCollectionItem)

 public:
  using TCollectionItem::TCollectionItem;
  TcxSummaryKind Kind() const { return FKind; }
  void SetKind(TcxSummaryKind v);
  TComponent* ItemLink() const { return FItemLink; }
  void SetItemLink(TComponent* v);
  int ItemIndex() const { return FItemIndex; }
  void SetItemIndex(int v) {
    FItemIndex = v;
    Changed(false);
  }
  UnicodeString Format;

 private:
  TcxSummaryKind FKind = skNone;
  TComponent* FItemLink = nullptr;
  int FItemIndex = -1;
};
class TcxDataSummaryItem : public TcxCustomDataSummaryItem {
  QD4_DECLARE_CLASS(TcxDataSummaryItem, TcxCustomDataSummaryItem)
 public:
  using TcxCustomDataSummaryItem::TcxCustomDataSummaryItem;
};
// A grid's summary item, whose item is a column.
class TcxGridTableSummaryItem : public TcxDataSummaryItem {
  QD4_DECLARE_CLASS(TcxGridTableSummaryItem, TcxDataSummaryItem)
 public:
  using TcxDataSummaryItem::TcxDataSummaryItem;
};

class TcxCollection : public TCollection {
  QD4_DECLARE_CLASS(TcxCollection, TCollection)
 public:
  using TCollection::TCollection;
};
class TcxDataSummaryItems : public TcxCollection {
  QD4_DECLARE_CLASS(TcxDataSummaryItems, TcxCollection)
 public:
  explicit TcxDataSummaryItems(TPersistent* AOwner = nullptr, TClass ItemClass = nullptr);
  TcxDataSummaryItem* Add() { return static_cast<TcxDataSummaryItem*>(TCollection::Add()); }
  TcxDataSummaryItem* Item(int Index) const { return static_cast<TcxDataSummaryItem*>(Items(Index)); }
};
class TcxDataGroupSummaryItems : public TcxDataSummaryItems {
  QD4_DECLARE_CLASS(TcxDataGroupSummaryItems, TcxDataSummaryItems)
 public:
  using TcxDataSummaryItems::TcxDataSummaryItems;
};
class TcxDataFooterSummaryItems : public TcxDataSummaryItems {
  QD4_DECLARE_CLASS(TcxDataFooterSummaryItems, TcxDataSummaryItems)
 public:
  using TcxDataSummaryItems::TcxDataSummaryItems;
};

class TcxDataSummary : public TPersistent {
  QD4_DECLARE_CLASS(TcxDataSummary, TPersistent)

 public:
  explicit TcxDataSummary(TcxCustomDataController* Controller);
  ~TcxDataSummary() override;
  TcxDataFooterSummaryItems* FooterSummaryItems() const { return FFooter.get(); }
  TcxDataGroupSummaryItems* DefaultGroupSummaryItems() const { return FGroup.get(); }
  // The value of footer item Index over every record: Null for no values
  // (Count gives 0); an index outside raises EListError.
  Variant FooterSummaryValues(int Index) const;

 private:
  TcxCustomDataController* FController;
  std::unique_ptr<TcxDataFooterSummaryItems> FFooter;
  std::unique_ptr<TcxDataGroupSummaryItems> FGroup;
};

class TcxFilterCriteria : public TPersistent {
  QD4_DECLARE_CLASS(TcxFilterCriteria, TPersistent)

 public:
  // Tells OnChanged.
  void Changed() { OnChanged(this); }
  TNotifyEvent OnChanged;
};
class TcxDataFilterCriteria : public TcxFilterCriteria {
  QD4_DECLARE_CLASS(TcxDataFilterCriteria, TcxFilterCriteria)
};
class TcxDBDataFilterCriteria : public TcxDataFilterCriteria {
  QD4_DECLARE_CLASS(TcxDBDataFilterCriteria, TcxDataFilterCriteria)
};

class TcxCustomDataController : public TPersistent {
  QD4_DECLARE_CLASS(TcxCustomDataController, TPersistent)

 public:
  explicit TcxCustomDataController(TComponent* AOwner = nullptr);
  ~TcxCustomDataController() override;
  TPersistent* GetOwner() const override { return FOwner; }
  TComponent* Owner() const { return FOwner; }

  // Items: one per column (or row) of the view, in the view's order.
  int ItemCount() const { return FFields.ItemCount(); }
  TcxCustomDataField* AddItem(TObject* Item);
  void RemoveItem(TObject* Item);
  int ItemIndexOf(const TObject* Item) const;
  // Moves item From, with its values, to position To.
  void MoveItem(int From, int To);
  TcxCustomDataFieldList* Fields() { return &FFields; }
  TcxCustomDataControllerInfo* DataControllerInfo() { return &FInfo; }
  TcxDataSummary* Summary() { return &FSummary; }
  TcxFilterCriteria* Filter() { return FFilter.get(); }

  // Records.  Indices outside raise EListError "Record index out of bounds (%d)"
  // or "Item index out of bounds (%d)".
  int RecordCount() const { return int(FRecords.size()); }
  // Adds empty records or drops the last ones.
  virtual void SetRecordCount(int Value);
  virtual Variant Values(int RecordIndex, int ItemIndex) const;
  virtual void SetValues(int RecordIndex, int ItemIndex, const Variant& Value);
  virtual UnicodeString DisplayTexts(int RecordIndex, int ItemIndex) const;
  virtual int AppendRecord();
  virtual void DeleteRecord(int RecordIndex);
  // Deletes the selected records (the focused one when none is selected).
  void DeleteSelection();
  // The focused record's value of the item, as an editor posts it.
  void SetEditValue(int ItemIndex, const Variant& Value);
  // Posts what an editor holds; nothing waits in an editor here.
  virtual void UpdateData() {}

  // Rows: records in display order.
  int RowCount() const { return int(FRows.size()); }
  int RowIndexOfRecord(int RecordIndex) const;
  int RecordIndexOfRow(int RowIndex) const;

  // Focus: -1 for none.  ChangeFocusedRecordIndex moves it (clamped to the records).
  int FocusedRecordIndex() const { return FFocused; }
  virtual void ChangeFocusedRecordIndex(int Value);
  int FocusedRowIndex() const { return RowIndexOfRecord(FFocused); }
  void ChangeFocusedRowIndex(int RowIndex);
  void GotoFirst() { ChangeFocusedRowIndex(0); }
  void GotoLast() { ChangeFocusedRowIndex(RowCount() - 1); }
  // Moves to the next row; past the last row IsEOF becomes true.
  void GotoNext();
  bool IsEOF() const { return FEOF; }

  // Selection of records (by record index).
  bool IsRecordSelected(int RecordIndex) const;
  void ChangeRowSelection(int RowIndex, bool Selection);
  int SelectedRecordCount() const { return int(FSelected.size()); }
  int SelectedRecordIndex(int Index) const;
  void ClearSelection();

  // Sorting: an item's order; the sort list follows.
  TcxDataSortOrder SortOrder(int ItemIndex) const;
  void ChangeSorting(int ItemIndex, TcxDataSortOrder Value);
  void ClearSorting();
  bool IsProcessSorting = false;

  void BeginUpdate() { ++FUpdate; }
  void EndUpdate();
  void LockDataChangedNotify() { ++FNotifyLock; }
  void UnlockDataChangedNotify();
  bool IsUpdating() const { return FUpdate > 0; }

  TNotifyEvent OnSortingChanged;
  TNotifyEvent OnSortListChanged;
  // The views above: records, values or focus changed.
  std::function<void()> OnDataChanged;
  std::function<void(int PrevRecord, int Record)> OnFocusedRecordChanged;

  // Sorts the rows again (after the sort list changed).
  void Resort();

 protected:
  void DataChanged();
  virtual void ItemMoved(int From, int To) { (void)From, (void)To; }
  void CheckRecord(int RecordIndex) const;
  void CheckItem(int ItemIndex) const;
  void SetFocus(int RecordIndex);
  std::vector<std::vector<Variant>> FRecords;

 private:
  friend class TcxSortingFieldList;
  TComponent* FOwner;
  TcxCustomDataFieldList FFields;
  TcxCustomDataControllerInfo FInfo;
  TcxDataSummary FSummary;
  std::unique_ptr<TcxFilterCriteria> FFilter;
  std::vector<int> FRows;
  std::vector<int> FSelected;
  int FFocused = -1;
  bool FEOF = false;
  int FUpdate = 0;
  int FNotifyLock = 0;
  bool FPending = false;
};

class TcxDataController : public TcxCustomDataController {
  QD4_DECLARE_CLASS(TcxDataController, TcxCustomDataController)
 public:
  using TcxCustomDataController::TcxCustomDataController;
};
class TcxGridDataController : public TcxDataController {
  QD4_DECLARE_CLASS(TcxGridDataController, TcxDataController)
 public:
  using TcxDataController::TcxDataController;
};

// The settings of a database controller's loading (grid mode and the like);
// records are always loaded whole here.
class TcxDBDataModeController : public TObject {
  QD4_DECLARE_CLASS(TcxDBDataModeController, TObject)
 public:
  bool GridMode = false;
};

class TcxDBDataController : public TcxCustomDataController {
  QD4_DECLARE_CLASS(TcxDBDataController, TcxCustomDataController)

 public:
  explicit TcxDBDataController(TComponent* AOwner = nullptr);
  ~TcxDBDataController() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* Value);
  TDataSet* DataSet() const;
  UnicodeString KeyFieldNames;
  TcxDBDataModeController* DataModeController() { return &FMode; }

  // Reads every record of the dataset again.
  void Reload();
  // Reads record RecordIndex from the dataset again.
  void DoUpdateRecord(int RecordIndex);

  void SetValues(int RecordIndex, int ItemIndex, const Variant& Value) override;
  UnicodeString DisplayTexts(int RecordIndex, int ItemIndex) const override;
  int AppendRecord() override;
  void DeleteRecord(int RecordIndex) override;
  void ChangeFocusedRecordIndex(int Value) override;
  void SetRecordCount(int Value) override;

 private:
  class TLink;
  void ItemMoved(int From, int To) override;
  void MoveDataSetTo(int RecordIndex);
  void FollowDataSet();
  std::unique_ptr<TLink> FLink;
  mutable std::vector<std::vector<UnicodeString>> FTexts;
  TcxDBDataModeController FMode;
  bool FMoving = false;
};

class TcxGridDBDataController : public TcxDBDataController {
  QD4_DECLARE_CLASS(TcxGridDBDataController, TcxDBDataController)
 public:
  using TcxDBDataController::TcxDBDataController;
  // The grid item bound to that field (ignoring case), nullptr for none.
  TObject* GetItemByFieldName(UnicodeStringView AFieldName) const;
};
class TcxDBTreeListDataController : public TcxDBDataController {
  QD4_DECLARE_CLASS(TcxDBTreeListDataController, TcxDBDataController)
 public:
  using TcxDBDataController::TcxDBDataController;
  UnicodeString KeyField;
  UnicodeString ParentField;
};

}  // namespace qd4
