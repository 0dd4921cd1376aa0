// The pack's grid: the grid control with its levels, table views (plain,
// database, banded) with their columns, records, controllers, view data,
// view information, hit tests, options and styles.
//
// A view owns its data controller; its columns are the controller's items.
// A database view's controller reads its data source's dataset; a column's
// DataBinding.FieldName names the field it shows.  Records (ViewData) are
// the controller's rows in display order; the controller's focus is the
// view's focused record.  The geometry of the view information is the
// plain one of a headless grid: a header row of HeaderHeight, then rows of
// RowHeight from TopRowIndex, columns of their widths from the left.
#pragma once

#include <memory>
#include <vector>

#include "platform/classes/Collection.h"
#include "platform/ui/StandardViews.h"
#include "platform/uipack/cxControls.h"
#include "platform/uipack/cxData.h"
#include "platform/uipack/cxEdit.h"
#include "platform/uipack/cxLayoutStore.h"

namespace qd4 {

class TcxCustomGrid;
class TcxCustomGridView;
class TcxCustomGridTableView;
class TcxGridTableView;
class TcxCustomGridTableItem;
class TcxGridColumn;
class TcxCustomGridRecord;
class TcxCustomGridRow;
class TcxGridSite;
class TcxCustomGridViewInfo;
class TcxGridTableDataCellViewInfo;
class TcxCustomGridRecordViewInfo;
class TDragObject;

using TcxGridGetCellStyleEvent =
    TEvent<void(TObject* Sender, TcxCustomGridRecord* ARecord, TcxCustomGridTableItem* AItem, TcxStyle*& AStyle)>;

// ---- styles and options ----

class TcxCustomGridStyles : public TcxStyles {
  QD4_DECLARE_CLASS(TcxCustomGridStyles, TcxStyles)
 public:
  using TcxStyles::TcxStyles;
};
class TcxGridBandStyles : public TcxCustomGridStyles {
  QD4_DECLARE_CLASS(TcxGridBandStyles, TcxCustomGridStyles)
 public:
  using TcxCustomGridStyles::TcxCustomGridStyles;
  TcxStyle* Header = nullptr;
};
class TcxCustomGridViewStyles : public TcxCustomGridStyles {
  QD4_DECLARE_CLASS(TcxCustomGridViewStyles, TcxCustomGridStyles)
 public:
  using TcxCustomGridStyles::TcxCustomGridStyles;
};
class TcxCustomGridTableViewStyles : public TcxCustomGridViewStyles {
  QD4_DECLARE_CLASS(TcxCustomGridTableViewStyles, TcxCustomGridViewStyles)
 public:
  using TcxCustomGridViewStyles::TcxCustomGridViewStyles;
  // The style of a cell: Content, unless OnGetContentStyle picks another.
  TcxStyle* GetContentStyle(TcxCustomGridRecord* ARecord, TcxCustomGridTableItem* AItem);
  TcxStyle* Inactive = nullptr;
  TcxGridGetCellStyleEvent OnGetContentStyle;
};
class TcxGridTableViewStyles : public TcxCustomGridTableViewStyles {
  QD4_DECLARE_CLASS(TcxGridTableViewStyles, TcxCustomGridTableViewStyles)
 public:
  using TcxCustomGridTableViewStyles::TcxCustomGridTableViewStyles;
  TcxStyle* Header = nullptr;
  TcxStyle* Footer = nullptr;
};
class TcxGridBandedTableViewStyles : public TcxGridTableViewStyles {
  QD4_DECLARE_CLASS(TcxGridBandedTableViewStyles, TcxGridTableViewStyles)
 public:
  using TcxGridTableViewStyles::TcxGridTableViewStyles;
  TcxStyle* BandHeader = nullptr;
};
class TcxCustomGridTableItemStyles : public TcxCustomGridStyles {
  QD4_DECLARE_CLASS(TcxCustomGridTableItemStyles, TcxCustomGridStyles)
 public:
  using TcxCustomGridStyles::TcxCustomGridStyles;
  TcxStyle* GetContentStyle(TcxCustomGridRecord* ARecord);
  TcxGridGetCellStyleEvent OnGetContentStyle;
};
class TcxGridColumnStyles : public TcxCustomGridTableItemStyles {
  QD4_DECLARE_CLASS(TcxGridColumnStyles, TcxCustomGridTableItemStyles)
 public:
  using TcxCustomGridTableItemStyles::TcxCustomGridTableItemStyles;
  TcxStyle* Header = nullptr;
  TcxStyle* Footer = nullptr;
};
class TcxGridBandedColumnStyles : public TcxGridColumnStyles {
  QD4_DECLARE_CLASS(TcxGridBandedColumnStyles, TcxGridColumnStyles)
 public:
  using TcxGridColumnStyles::TcxGridColumnStyles;
};

class TcxCustomGridOptions : public TPersistent {
  QD4_DECLARE_CLASS(TcxCustomGridOptions, TPersistent)
};
class TcxCustomGridOptionsData : public TcxCustomGridOptions {
  QD4_DECLARE_CLASS(TcxCustomGridOptionsData, TcxCustomGridOptions)
 public:
  bool Editing = true;
};
class TcxCustomGridTableOptionsData : public TcxCustomGridOptionsData {
  QD4_DECLARE_CLASS(TcxCustomGridTableOptionsData, TcxCustomGridOptionsData)
 public:
  bool Appending = false;
  bool Deleting = true;
  bool Inserting = true;
};
class TcxGridTableOptionsData : public TcxCustomGridTableOptionsData {
  QD4_DECLARE_CLASS(TcxGridTableOptionsData, TcxCustomGridTableOptionsData)
};
class TcxCustomGridOptionsSelection : public TcxCustomGridOptions {
  QD4_DECLARE_CLASS(TcxCustomGridOptionsSelection, TcxCustomGridOptions)
 public:
  bool CellSelect = true;
  bool HideSelection = false;
  bool MultiSelect = false;
};
class TcxCustomGridTableOptionsSelection : public TcxCustomGridOptionsSelection {
  QD4_DECLARE_CLASS(TcxCustomGridTableOptionsSelection, TcxCustomGridOptionsSelection)
};
class TcxGridTableOptionsSelection : public TcxCustomGridTableOptionsSelection {
  QD4_DECLARE_CLASS(TcxGridTableOptionsSelection, TcxCustomGridTableOptionsSelection)
};
// What a table view shows: its header, footer, group box, indicator.
class TcxGridTableOptionsView : public TcxCustomGridOptions {
  QD4_DECLARE_CLASS(TcxGridTableOptionsView, TcxCustomGridOptions)
 public:
  bool ColumnAutoWidth = false;
  bool Footer = false;
  bool GroupByBox = true;
  bool Header = true;
  bool Indicator = false;
};

class TcxCustomGridTableItemCustomOptions : public TPersistent {
  QD4_DECLARE_CLASS(TcxCustomGridTableItemCustomOptions, TPersistent)
};
class TcxCustomGridTableItemOptions : public TcxCustomGridTableItemCustomOptions {
  QD4_DECLARE_CLASS(TcxCustomGridTableItemOptions, TcxCustomGridTableItemCustomOptions)
 public:
  bool Editing = true;
  bool Filtering = true;
  bool Focusing = true;
  bool Sorting = true;
};
class TcxGridColumnOptions : public TcxCustomGridTableItemOptions {
  QD4_DECLARE_CLASS(TcxGridColumnOptions, TcxCustomGridTableItemOptions)
 public:
  bool HorzSizing = true;
  bool Moving = true;
};
class TcxGridBandedColumnOptions : public TcxGridColumnOptions {
  QD4_DECLARE_CLASS(TcxGridBandedColumnOptions, TcxGridColumnOptions)
};
class TcxGridColumnSummary : public TcxCustomGridTableItemCustomOptions {
  QD4_DECLARE_CLASS(TcxGridColumnSummary, TcxCustomGridTableItemCustomOptions)
 public:
  TcxSummaryKind FooterKind = skNone;
  UnicodeString FooterFormat;
};
class TcxGridBandedColumnPosition : public TcxCustomGridTableItemCustomOptions {
  QD4_DECLARE_CLASS(TcxGridBandedColumnPosition, TcxCustomGridTableItemCustomOptions)
 public:
  int32_t BandIndex = 0;
  int32_t ColIndex = 0;
  int32_t RowIndex = 0;
};

// ---- value types and data bindings ----

// A value type class: what an unbound item's values are.
class TcxValueType : public TObject {
  QD4_DECLARE_CLASS(TcxValueType, TObject)
};
class TcxStringValueType : public TcxValueType {
  QD4_DECLARE_CLASS(TcxStringValueType, TcxValueType)
};

class TcxGridItemDataBinding : public TPersistent {
  QD4_DECLARE_CLASS(TcxGridItemDataBinding, TPersistent)
 public:
  explicit TcxGridItemDataBinding(TcxCustomGridTableItem* AItem) : FItem(AItem) {}
  TPersistent* GetOwner() const override;
  TcxCustomGridTableItem* Item() const { return FItem; }
  // Nullptr when the binding has none.
  TClass ValueTypeClass() const { return FValueTypeClass; }
  void SetValueTypeClass(TClass Value) { FValueTypeClass = Value; }
  UnicodeString ValueType() const;
  void SetValueType(const UnicodeString& Value);

 private:
  TcxCustomGridTableItem* FItem;
  TClass FValueTypeClass = nullptr;
};
class TcxGridItemDBDataBinding : public TcxGridItemDataBinding {
  QD4_DECLARE_CLASS(TcxGridItemDBDataBinding, TcxGridItemDataBinding)
 public:
  using TcxGridItemDataBinding::TcxGridItemDataBinding;
  const UnicodeString& FieldName() const { return FFieldName; }
  void SetFieldName(const UnicodeString& Value);

 private:
  UnicodeString FFieldName;
};

// ---- view information and hit tests ----

class TcxCustomGridCellViewInfo : public TObject {
  QD4_DECLARE_CLASS(TcxCustomGridCellViewInfo, TObject)
 public:
  TRect Bounds;
};
class TcxCustomGridViewCellViewInfo : public TcxCustomGridCellViewInfo {
  QD4_DECLARE_CLASS(TcxCustomGridViewCellViewInfo, TcxCustomGridCellViewInfo)
};
class TcxGridTableCellViewInfo : public TcxCustomGridViewCellViewInfo {
  QD4_DECLARE_CLASS(TcxGridTableCellViewInfo, TcxCustomGridViewCellViewInfo)
 public:
  TcxCustomGridRecord* GridRecord = nullptr;
};
class TcxGridTableDataCellViewInfo : public TcxGridTableCellViewInfo {
  QD4_DECLARE_CLASS(TcxGridTableDataCellViewInfo, TcxGridTableCellViewInfo)
 public:
  TcxCustomGridTableItem* Item = nullptr;
  Variant Value() const;
};
class TcxCustomGridRecordViewInfo : public TcxCustomGridViewCellViewInfo {
  QD4_DECLARE_CLASS(TcxCustomGridRecordViewInfo, TcxCustomGridViewCellViewInfo)
 public:
  explicit TcxCustomGridRecordViewInfo(TcxCustomGridRecord* ARecord) : FRecord(ARecord) {}
  // The record's cell of the item (the whole record's bounds for nil).
  TRect GetBoundsForInvalidate(TcxCustomGridTableItem* AItem) const;

 private:
  TcxCustomGridRecord* FRecord;
};

// Hit-test codes, one per hit-test class.
enum : int32_t { htNone = 0, htGridView = 1, htRecord = 2, htCell = 3 };

class TcxCustomGridHitTest : public TObject {
  QD4_DECLARE_CLASS(TcxCustomGridHitTest, TObject)
 public:
  static int32_t HitTestCode() { return htNone; }
  virtual int32_t Code() const { return HitTestCode(); }
  TPoint Pos;
};
class TcxCustomGridViewHitTest : public TcxCustomGridHitTest {
  QD4_DECLARE_CLASS(TcxCustomGridViewHitTest, TcxCustomGridHitTest)
 public:
  int32_t Code() const override { return htGridView; }
  TcxCustomGridView* GridView = nullptr;
};
class TcxGridRecordHitTest : public TcxCustomGridViewHitTest {
  QD4_DECLARE_CLASS(TcxGridRecordHitTest, TcxCustomGridViewHitTest)
 public:
  int32_t Code() const override { return htRecord; }
  TcxCustomGridRecord* GridRecord = nullptr;
};
class TcxGridRecordCellHitTest : public TcxGridRecordHitTest {
  QD4_DECLARE_CLASS(TcxGridRecordCellHitTest, TcxGridRecordHitTest)
 public:
  int32_t Code() const override { return htCell; }
  TcxCustomGridTableItem* Item = nullptr;
};

class TcxCustomGridViewInfo : public TObject {
  QD4_DECLARE_CLASS(TcxCustomGridViewInfo, TObject)
 public:
  explicit TcxCustomGridViewInfo(TcxCustomGridView* AView) : FView(AView) {}
  ~TcxCustomGridViewInfo() override;
  // What lies at a point of the view: a cell, a record, the view itself, or nothing;
  // the object answered lives until the next call.
  TcxCustomGridHitTest* GetHitTest(int32_t X, int32_t Y);
  static constexpr int32_t HeaderHeight = 20;
  static constexpr int32_t RowHeight = 19;

 private:
  TcxCustomGridView* FView;
  std::unique_ptr<TcxCustomGridHitTest> FHitTest;
};
class TcxCustomGridTableViewInfo : public TcxCustomGridViewInfo {
  QD4_DECLARE_CLASS(TcxCustomGridTableViewInfo, TcxCustomGridViewInfo)
 public:
  using TcxCustomGridViewInfo::TcxCustomGridViewInfo;
};

// ---- records and view data ----

class TcxCustomGridRecord : public TObject {
  QD4_DECLARE_CLASS(TcxCustomGridRecord, TObject)
 public:
  TcxCustomGridRecord(TcxCustomGridTableView* AView, int ARecordIndex);
  ~TcxCustomGridRecord() override;
  TcxCustomGridTableView* GridView() const { return FView; }
  int RecordIndex() const { return FRecordIndex; }
  // The row of the record in display order.
  int Index() const;
  Variant Values(int ItemIndex) const;
  void SetValues(int ItemIndex, const Variant& Value);
  UnicodeString DisplayTexts(int ItemIndex) const;
  void SetDisplayTexts(int ItemIndex, const UnicodeString& Value) { SetValues(ItemIndex, Variant(Value)); }
  bool Focused() const;
  void SetFocused(bool Value);
  bool Selected() const;
  void SetSelected(bool Value);
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool Value) { FExpanded = Value; }
  virtual bool HasCells() const { return true; }
  TcxCustomGridRecordViewInfo* ViewInfo() { return &FViewInfo; }

 private:
  friend class TcxCustomGridTableViewData;
  TcxCustomGridTableView* FView;
  int FRecordIndex;
  bool FExpanded = false;
  TcxCustomGridRecordViewInfo FViewInfo;
};
class TcxCustomGridRow : public TcxCustomGridRecord {
  QD4_DECLARE_CLASS(TcxCustomGridRow, TcxCustomGridRecord)
 public:
  using TcxCustomGridRecord::TcxCustomGridRecord;
};

// The records of a view, made when first asked for and kept per record.
class TcxCustomGridTableViewData : public TObject {
  QD4_DECLARE_CLASS(TcxCustomGridTableViewData, TObject)
 public:
  explicit TcxCustomGridTableViewData(TcxCustomGridTableView* AView) : FView(AView) {}
  ~TcxCustomGridTableViewData() override;
  int RecordCount() const;
  // The record of row AIndex; an index outside raises EListError.
  TcxCustomGridRecord* GetRecordByIndex(int AIndex);
  // The record object of a record index (made on demand), nullptr for -1.
  TcxCustomGridRecord* RecordOf(int RecordIndex);
  void Expand(bool ARecurse);
  void Collapse(bool ARecurse);
  // Drops the record objects (the records changed).
  void Clear();
  size_t Size() const { return FRecords.size(); }

 private:
  TcxCustomGridTableView* FView;
  std::vector<std::unique_ptr<TcxCustomGridRecord>> FRecords;
};
class TcxGridViewData : public TcxCustomGridTableViewData {
  QD4_DECLARE_CLASS(TcxGridViewData, TcxCustomGridTableViewData)
 public:
  using TcxCustomGridTableViewData::TcxCustomGridTableViewData;
};

// ---- controllers ----

// Editing a table view's cells in place, one cell at a time.  The editor is
// a pack editor of the column's properties class that shares the column's
// properties object (so their events see the editor as Sender), a child of
// the grid over the cell, with the focus.  It opens on the focused record's
// cell when the view's and the column's Editing options allow it, the
// column's editor can edit in place (a text, number, date, check box, combo
// or lookup editor, not an image or pop-up one) and the data can change (no
// read-only properties, dataset or field).  In the editor Enter posts and
// closes, Escape closes without posting, Space turns a check box, and Tab
// (Shift+Tab) posts and goes on in the next (previous) column, then row; Tab
// on the last cell posts and closes.  Posting writes a changed value through
// the column's EditValue (a database view: the dataset's Edit, the field's
// value and Post); a failed post raises and leaves the editor open.  The
// editor closes without posting when the focused record moves under it or
// its column goes or changes its properties class, and it is freed by the
// application's queue once closed.
class TcxGridEditingController : public TObject {
  QD4_DECLARE_CLASS(TcxGridEditingController, TObject)
 public:
  explicit TcxGridEditingController(TcxCustomGridTableView* AView = nullptr) : FView(AView) {}
  ~TcxGridEditingController() override;
  // The in-place editor while a cell is edited, nullptr otherwise.
  TcxCustomEdit* Edit() const;
  bool IsEditing() const { return Edit() != nullptr; }
  // The column being edited, nullptr when none.
  TcxCustomGridTableItem* EditingItem() const { return IsEditing() ? FItem : nullptr; }
  // Whether the focused record's cell of AItem can be edited in place.
  bool CanEdit(const TcxCustomGridTableItem* AItem) const;
  // Opens the editor on the focused record's cell of AItem (nullptr: the
  // focused item, else the first visible one), posting an editor open on
  // another cell first; answers whether the editor is open.
  bool ShowEdit(TcxCustomGridTableItem* AItem = nullptr);
  // A character typed on the grid: the editor opens with it in place of the
  // cell's text (a check box or date editor just opens).
  bool ShowEditByChar(char16_t Char);
  // Closes the editor (nothing when none is open); Accept posts its value first.
  void HideEdit(bool Accept);

 private:
  friend class TcxGridInplaceEdit;
  friend class TcxCustomGridTableView;
  // The editor's keys and its losing the focus (see above).
  bool EditKeyDown(uint16_t Key, TShiftState Shift);
  void EditExited();
  // The focused record moved or the column went: the editor closes unposted.
  void Abandon();
  // The next (Forward) or previous cell of the focused one, across rows; false at the end.
  bool FocusNextCell(bool Forward);
  TcxCustomGridTableView* FView;
  TcxCustomGridTableItem* FItem = nullptr;
  TcxCustomEdit* FEdit = nullptr;
  TObjectHandle FEditHandle = 0;
  bool FModified = false;
  bool FPosting = false;
};
class TcxGridTableEditingController : public TcxGridEditingController {
  QD4_DECLARE_CLASS(TcxGridTableEditingController, TcxGridEditingController)
 public:
  using TcxGridEditingController::TcxGridEditingController;
};

class TcxCustomGridTableController : public TObject {
  QD4_DECLARE_CLASS(TcxCustomGridTableController, TObject)
 public:
  explicit TcxCustomGridTableController(TcxCustomGridTableView* AView) : FView(AView) {}
  TcxCustomGridTableView* GridView() const { return FView; }
  int SelectedRecordCount() const;
  TcxCustomGridRecord* SelectedRecords(int Index) const;
  TcxCustomGridTableItem* FocusedItem() const { return FFocusedItem; }
  void SetFocusedItem(TcxCustomGridTableItem* Value);
  TcxCustomGridRecord* FocusedRecord() const;
  void SetFocusedRecord(TcxCustomGridRecord* Value);
  // The focused row (-1 for none).
  int FocusedRecordIndex() const;
  void SetFocusedRecordIndex(int Value);
  // Focuses the next row; false at the last one.
  bool GoToNext(bool AGoIntoDetail, bool ASyncSelection = true);
  void CancelIncSearching() { FIncSearch.clear(); }
  void ClearSelection();
  void ItemRemoved(TcxCustomGridTableItem* Item);
  // The cells' in-place editing, nullptr for a controller without it.
  virtual TcxGridEditingController* Editing() { return nullptr; }

 protected:
  TcxCustomGridTableView* FView;

 private:
  TcxCustomGridTableItem* FFocusedItem = nullptr;
  UnicodeString FIncSearch;
};
class TcxGridTableController : public TcxCustomGridTableController {
  QD4_DECLARE_CLASS(TcxGridTableController, TcxCustomGridTableController)
 public:
  explicit TcxGridTableController(TcxCustomGridTableView* AView)
      : TcxCustomGridTableController(AView), FEditing(AView) {}
  TcxGridTableEditingController* EditingController() { return &FEditing; }
  TcxGridEditingController* Editing() override { return &FEditing; }
  int SelectedRowCount() const { return SelectedRecordCount(); }
  TcxCustomGridRow* SelectedRows(int Index) const;
  int TopRowIndex() const { return FTopRow; }
  void SetTopRowIndex(int Value);
  TcxCustomGridRow* FocusedRow() const;
  void SetFocusedRow(TcxCustomGridRow* Value) { SetFocusedRecord(Value); }

 private:
  TcxGridTableEditingController FEditing;
  int FTopRow = 0;
};
class TcxGridBandedTableController : public TcxGridTableController {
  QD4_DECLARE_CLASS(TcxGridBandedTableController, TcxGridTableController)
 public:
  using TcxGridTableController::TcxGridTableController;
};

// ---- the grid and its views ----

class TcxGridLevel : public TcxComponent, public TStreamable {
  QD4_DECLARE_CLASS(TcxGridLevel, TcxComponent)
 public:
  using TcxComponent::TcxComponent;
  ~TcxGridLevel() override;
  TcxCustomGridView* GridView() const { return FGridView; }
  void SetGridView(TcxCustomGridView* Value);
  TcxCustomGrid* Grid() const { return FGrid; }
  UnicodeString Caption;
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TcxCustomGrid;
  TcxCustomGridView* FGridView = nullptr;
  TcxCustomGrid* FGrid = nullptr;
};

// A window backend shows the grid as a table of its shown view's visible
// columns and records (rows in display order, the focused record and item
// current), a lookup column's cells as their list texts.  Its cells are
// edited in place through the view's editing controller: a double click on
// a cell, Enter or F2 opens the focused cell's editor, and a character typed
// on the grid opens it with that character.
class TcxCustomGrid : public TcxControl, public TStandardView {
  QD4_DECLARE_CLASS(TcxCustomGrid, TcxControl)
 public:
  explicit TcxCustomGrid(TComponent* AOwner = nullptr);
  ~TcxCustomGrid() override;
  int LevelCount() const { return int(FLevels.size()); }
  TcxGridLevel* Levels(int Index) const;
  int ViewCount() const { return int(FViews.size()); }
  TcxCustomGridView* Views(int Index) const;
  // The level whose view is shown: the first one, or the one made active.
  TcxGridLevel* ActiveLevel() const;
  void SetActiveLevel(TcxGridLevel* Value) { FActive = Value; }
  TcxCustomGridView* FocusedView() const;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

  TStandardViewKind StandardViewKind() const override;
  int ViewColumnCount() const override;
  UnicodeString ViewColumnCaption(int Col) const override;
  int32_t ViewColumnWidth(int Col) const override;
  bool ViewHeaderVisible() const override;
  int ViewRowCount() const override;
  UnicodeString ViewCellText(int Row, int Col) const override;
  int ViewFocusedRow() const override;
  int ViewFocusedColumn() const override;
  TControl* ViewCellEditor(int& Row, int& Col) const override;
  bool ViewUserSelectCell(int Col, int Row) override;
  bool ViewUserEditCell(int Col, int Row) override;
  bool ViewUserColumnClick(int Col) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyPress(char16_t& Key) override;

 private:
  friend class TcxCustomGridView;
  // The shown table view's in-place editing, nullptr for none.
  TcxGridEditingController* Editing() const;
  // The column of a visible item, -1 for none.
  int VisibleColumnOf(const TcxCustomGridTableItem* Item) const;
  // The shown view when it is a table view, and its visible items.
  TcxCustomGridTableView* ShownTableView() const;
  TcxCustomGridTableItem* VisibleItem(int Col) const;
  // The view's index of the item shown in column Col, -1 for none.
  int VisibleItemIndex(const TcxCustomGridTableView* View, int Col) const;
  friend class TcxGridLevel;
  std::vector<TcxGridLevel*> FLevels;
  std::vector<TcxCustomGridView*> FViews;
  TcxGridLevel* FActive = nullptr;
};
class TcxGrid : public TcxCustomGrid {
  QD4_DECLARE_CLASS(TcxGrid, TcxCustomGrid)
 public:
  using TcxCustomGrid::TcxCustomGrid;
};

// The control a view is shown in.
class TcxGridSite : public TcxControl {
  QD4_DECLARE_CLASS(TcxGridSite, TcxControl)
 public:
  explicit TcxGridSite(TcxCustomGridView* AView) : TcxControl(nullptr), FView(AView) {}
  TcxCustomGridView* GridView() const { return FView; }
  TcxControl* Container() const;
  TcxCustomGridViewInfo* ViewInfo() const;

 private:
  TcxCustomGridView* FView;
};

using TcxGridKeyEvent = TEvent<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TcxGridMouseEvent = TEvent<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y)>;
using TcxGridMouseMoveEvent = TEvent<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;

class TcxCustomGridView : public TcxControlChildComponent {
  QD4_DECLARE_CLASS(TcxCustomGridView, TcxControlChildComponent)
 public:
  explicit TcxCustomGridView(TComponent* AOwner = nullptr);
  ~TcxCustomGridView() override;
  TcxCustomGrid* Grid() const { return dynamic_cast<TcxCustomGrid*>(Control()); }
  TcxCustomDataController* DataController() const { return FDataController.get(); }
  TcxGridSite* Site() const { return FSite.get(); }
  virtual TcxCustomGridViewInfo* ViewInfo() const = 0;
  // The view as a table view (nullptr for another kind), without a cast per cell shown.
  virtual TcxCustomGridTableView* AsTableView() { return nullptr; }
  bool Focused() const;
  void SetFocused(bool Value);
  void BeginUpdate() { FDataController->BeginUpdate(); }
  void EndUpdate() { FDataController->EndUpdate(); }
  // Sorting waits while loading.
  void BeginLoad() { FDataController->IsProcessSorting = true; }
  void EndLoad() { FDataController->IsProcessSorting = false; }
  // The layout (columns' order, widths, visibility, sorting; with gsoUseSummary
  // the footer kinds) in a section named after the view (or ASaveViewName)
  // of an ini file, a registry key or a stream.  Restoring applies what the
  // section names to the view's items by name; items are never made from a
  // layout, and with AChildrenDeleting the items it does not name are freed.
  void StoreToIniFile(const UnicodeString& AStorageName, bool AReCreate, uint8_t AOptions,
                      const UnicodeString& ASaveViewName);
  void RestoreFromIniFile(const UnicodeString& AStorageName, bool AChildrenCreating, bool AChildrenDeleting,
                          uint8_t AOptions, const UnicodeString& ARestoreViewName);
  void StoreToRegistry(const UnicodeString& AStorageName, bool AReCreate, uint8_t AOptions,
                       const UnicodeString& ASaveViewName);
  void RestoreFromRegistry(const UnicodeString& AStorageName, bool AChildrenCreating, bool AChildrenDeleting,
                           uint8_t AOptions, const UnicodeString& ARestoreViewName);
  void StoreToStream(TStream& AStream);
  void RestoreFromStream(TStream& AStream);
  virtual void StoreLayout(TcxLayoutStore& Store, const UnicodeString& Section, uint8_t AOptions) = 0;
  virtual void RestoreLayout(TcxLayoutStore& Store, const UnicodeString& Section, bool AChildrenDeleting,
                             uint8_t AOptions) = 0;
  // The options last used by a store or restore (tests and diagnostics).
  uint8_t LastStorageOptions = 0;

  TcxGridKeyEvent OnKeyDown;
  TStartDragEvent OnStartDrag;
  TDragDropEvent OnDragDrop;
  TDragOverEvent OnDragOver;
  TcxGridMouseEvent OnMouseDown;
  TcxGridMouseEvent OnMouseUp;
  TNotifyEvent OnMouseEnter;
  TcxGridMouseMoveEvent OnMouseMove;
  TNotifyEvent OnMouseLeave;

 protected:
  void ControlChanged(TComponent* Old, TComponent* New) override;
  void SetDataController(std::unique_ptr<TcxCustomDataController> c);

 private:
  std::unique_ptr<TcxCustomDataController> FDataController;
  std::unique_ptr<TcxGridSite> FSite;
};

// Storage options of a view's layout, a set in the pack's bit order.
inline constexpr uint8_t gsoUseFilter = 1, gsoUseSummary = 2;

using TcxGridCellClickEvent = TEvent<void(TObject* Sender, TcxGridTableDataCellViewInfo* ACellViewInfo,
                                          TMouseButton AButton, TShiftState AShift, bool& AHandled)>;
using TcxGridTableItemEvent = TEvent<void(TObject* Sender, TcxCustomGridTableItem* AItem)>;
using TcxGridFocusedRecordChangedEvent =
    TEvent<void(TObject* Sender, TcxCustomGridRecord* APrevFocusedRecord, TcxCustomGridRecord* AFocusedRecord,
                bool ANewItemRecordFocusingChanged)>;
using TcxGridAllowRecordEvent = TEvent<void(TObject* Sender, TcxCustomGridRecord* ARecord, bool& AAllow)>;

class TcxCustomGridTableView : public TcxCustomGridView {
  QD4_DECLARE_CLASS(TcxCustomGridTableView, TcxCustomGridView)
 public:
  explicit TcxCustomGridTableView(TComponent* AOwner = nullptr);
  ~TcxCustomGridTableView() override;
  int ItemCount() const { return int(FItems.size()); }
  TcxCustomGridTableItem* Items(int Index) const;
  int IndexOfItem(const TcxCustomGridTableItem* Item) const;
  void ClearItems();
  TcxCustomGridTableItem* FindItemByName(UnicodeStringView AName) const;
  // Items with a sort order, in the order of the sorting.
  int SortedItemCount() const;
  TcxCustomGridTableItem* SortedItems(int Index) const;
  TcxCustomGridTableViewData* ViewData() const { return FViewData.get(); }
  TcxCustomGridTableController* Controller() const { return FController.get(); }
  TcxCustomGridViewInfo* ViewInfo() const override { return FViewInfo.get(); }
  TcxCustomGridTableView* AsTableView() override { return this; }
  TcxCustomGridTableViewStyles* Styles() const { return FStyles.get(); }
  TcxGridTableOptionsData* OptionsData() const { return FOptionsData.get(); }
  TcxGridTableOptionsSelection* OptionsSelection() const { return FOptionsSelection.get(); }
  TcxGridTableOptionsView* OptionsView() const { return FOptionsView.get(); }
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  // A database view reads its dataset once the form is read.
  void Loaded() override;
  void StoreLayout(TcxLayoutStore& Store, const UnicodeString& Section, uint8_t AOptions) override;
  void RestoreLayout(TcxLayoutStore& Store, const UnicodeString& Section, bool AChildrenDeleting,
                     uint8_t AOptions) override;
  // Asks OnCanFocusRecord, then focuses the record (row) and reports it.
  bool FocusRecord(int RecordIndex);
  // A click on a cell as the user makes it: OnCellClick (or OnCellDblClick),
  // then the focus moves there unless the handler set AHandled; answers AHandled.
  bool CellClick(int RowIndex, int ItemIndex, TMouseButton Button, TShiftState Shift, bool Double);

  TcxGridCellClickEvent OnCellClick;
  TcxGridCellClickEvent OnCellDblClick;
  TcxGridTableItemEvent OnEditValueChanged;
  TcxGridTableItemEvent OnEditChanged;
  TcxGridFocusedRecordChangedEvent OnFocusedRecordChanged;
  TcxGridAllowRecordEvent OnCanFocusRecord;

 protected:
  friend class TcxCustomGridTableItem;
  friend class TcxCustomGrid;
  virtual void AddItem(TcxCustomGridTableItem* Item);
  // Moves an item with its values to another position.
  void MoveItem(TcxCustomGridTableItem* Item, int NewIndex);
  virtual void RemoveItem(TcxCustomGridTableItem* Item);
  void DataChanged();
  // Hooks the view to its data controller's changes (after each new controller).
  void WireDataController();
  std::unique_ptr<TcxCustomGridTableController> FController;
  std::unique_ptr<TcxCustomGridTableViewStyles> FStyles;

 private:
  std::vector<TcxCustomGridTableItem*> FItems;
  std::unique_ptr<TcxCustomGridTableViewData> FViewData;
  std::unique_ptr<TcxCustomGridViewInfo> FViewInfo;
  std::unique_ptr<TcxGridTableOptionsData> FOptionsData;
  std::unique_ptr<TcxGridTableOptionsSelection> FOptionsSelection;
  std::unique_ptr<TcxGridTableOptionsView> FOptionsView;
  bool FClearing = false;
  TcxGridTableDataCellViewInfo FClickCell;
};

using TcxGridColumnEvent = TEvent<void(TObject* Sender, TcxGridColumn* AColumn)>;

class TcxGridTableView : public TcxCustomGridTableView {
  QD4_DECLARE_CLASS(TcxGridTableView, TcxCustomGridTableView)
 public:
  explicit TcxGridTableView(TComponent* AOwner = nullptr);
  int ColumnCount() const { return ItemCount(); }
  TcxGridColumn* Columns(int Index) const;
  // Assigns the column's settings to column Index (not a replacement).
  void SetColumns(int Index, TcxGridColumn* Value);
  // A new column of the view's column class, owned by the view's owner.
  virtual TcxGridColumn* CreateColumn();
  TcxGridViewData* ViewData() const { return static_cast<TcxGridViewData*>(TcxCustomGridTableView::ViewData()); }
  TcxGridTableController* Controller() const {
    return static_cast<TcxGridTableController*>(TcxCustomGridTableView::Controller());
  }
  // A click on a column's header: OnColumnHeaderClick, then the sorting by that column turns.
  void ColumnHeaderClick(TcxGridColumn* AColumn);
  // Moves a column to another position and tells OnColumnPosChanged.
  void MoveColumn(TcxGridColumn* AColumn, int NewIndex);
  TcxGridColumnEvent OnColumnHeaderClick;
  TcxGridColumnEvent OnColumnPosChanged;
};

class TcxGridDBTableView : public TcxGridTableView {
  QD4_DECLARE_CLASS(TcxGridDBTableView, TcxGridTableView)
 public:
  explicit TcxGridDBTableView(TComponent* AOwner = nullptr);
  TcxGridDBDataController* DataController() const {
    return static_cast<TcxGridDBDataController*>(TcxGridTableView::DataController());
  }
  TcxGridColumn* CreateColumn() override;
};

class TcxGridBand : public TCollectionItem {
  QD4_DECLARE_CLASS(TcxGridBand, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  UnicodeString Caption;
  int32_t Width = 0;
  bool Visible = true;
};
class TcxGridBands : public TCollection {
  QD4_DECLARE_CLASS(TcxGridBands, TCollection)
 public:
  explicit TcxGridBands(TPersistent* AOwner = nullptr) : TCollection(TcxGridBand::StaticClass(), AOwner) {}
  TcxGridBand* Item(int Index) const { return static_cast<TcxGridBand*>(Items(Index)); }
};

class TcxGridBandedTableView : public TcxGridTableView {
  QD4_DECLARE_CLASS(TcxGridBandedTableView, TcxGridTableView)
 public:
  explicit TcxGridBandedTableView(TComponent* AOwner = nullptr);
  TcxGridBands* Bands() const { return FBands.get(); }
  void SetBands(TcxGridBands* v) { FBands->Assign(v); }
  TcxGridColumn* CreateColumn() override;

 private:
  std::unique_ptr<TcxGridBands> FBands;
};
class TcxGridDBBandedTableView : public TcxGridBandedTableView {
  QD4_DECLARE_CLASS(TcxGridDBBandedTableView, TcxGridBandedTableView)
 public:
  explicit TcxGridDBBandedTableView(TComponent* AOwner = nullptr);
  TcxGridDBDataController* DataController() const {
    return static_cast<TcxGridDBDataController*>(TcxGridBandedTableView::DataController());
  }
  TcxGridBandedTableController* Controller() const {
    return static_cast<TcxGridBandedTableController*>(TcxGridBandedTableView::Controller());
  }
  TcxGridColumn* CreateColumn() override;
};

// ---- items ----

class TcxCanvas;
using TcxGridTableDataCellCustomDrawEvent =
    TEvent<void(TObject* Sender, TcxCanvas* ACanvas, TcxGridTableDataCellViewInfo* AViewInfo, bool& ADone)>;
using TcxGridGetCellHintEvent =
    TEvent<void(TObject* Sender, TcxCustomGridRecord* ARecord, TcxGridTableDataCellViewInfo* ACellViewInfo,
                const TPoint& AMousePos, UnicodeString& AHintText, bool& AIsHintMultiLine, TRect& AHintTextRect)>;
using TcxGridGetDisplayTextEvent = TEvent<void(TObject* Sender, TcxCustomGridRecord* ARecord, UnicodeString& AText)>;
using TcxGridGetPropertiesEvent =
    TEvent<void(TObject* Sender, TcxCustomGridRecord* ARecord, TcxCustomEditProperties*& AProperties)>;

class TcxCustomGridTableItem : public TcxComponent, public TStreamable {
  QD4_DECLARE_CLASS(TcxCustomGridTableItem, TcxComponent)
 public:
  explicit TcxCustomGridTableItem(TComponent* AOwner = nullptr);
  ~TcxCustomGridTableItem() override;
  TcxCustomGridTableView* GridView() const { return FView; }
  void SetGridView(TcxCustomGridTableView* Value);
  // Position among the view's items; -1 outside a view.
  int Index() const;
  const UnicodeString& Caption() const { return FCaption; }
  void SetCaption(const UnicodeString& v) { FCaption = v; }
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t v) { FWidth = v < 0 ? 0 : v; }
  bool Visible = true;
  TcxGridItemDataBinding* DataBinding() const { return FDataBinding.get(); }
  TcxDataSortOrder SortOrder() const;
  void SetSortOrder(TcxDataSortOrder Value);
  bool Focused() const;
  void SetFocused(bool Value);
  // The focused record's value of this item; writing posts it through the controller.
  Variant EditValue() const;
  void SetEditValue(const Variant& Value);
  TcxCustomEditProperties* Properties() const { return FProperties.get(); }
  UnicodeString PropertiesClassName() const { return FProperties ? FProperties->ClassName() : UnicodeString(); }
  // A registered properties class by name; an unknown name raises EClassNotFound.
  void SetPropertiesClassName(const UnicodeString& Value);
  TcxGridTableDataCellViewInfo* FocusedCellViewInfo();
  TcxCustomGridTableItemOptions* Options() const { return FOptions.get(); }
  TcxCustomGridTableItemStyles* Styles() const { return FStyles.get(); }
  // The text of a cell: the record's display text, passed through OnGetDisplayText.
  UnicodeString GetDisplayText(TcxCustomGridRecord* ARecord);

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;

  TcxGridTableDataCellCustomDrawEvent OnCustomDrawCell;
  TcxGridGetCellHintEvent OnGetCellHint;
  TcxGridGetDisplayTextEvent OnGetDisplayText;
  TcxGridGetPropertiesEvent OnGetProperties;
  TcxGridGetPropertiesEvent OnGetPropertiesForEdit;

 protected:
  friend class TcxCustomGridTableView;
  void SetDataBinding(std::unique_ptr<TcxGridItemDataBinding> b) { FDataBinding = std::move(b); }
  void SetOptions(std::unique_ptr<TcxCustomGridTableItemOptions> o) { FOptions = std::move(o); }
  void SetStyles(std::unique_ptr<TcxCustomGridTableItemStyles> s) { FStyles = std::move(s); }

 private:
  TcxCustomGridTableView* FView = nullptr;
  UnicodeString FCaption;
  int32_t FWidth = 64;
  std::unique_ptr<TcxGridItemDataBinding> FDataBinding;
  std::unique_ptr<TcxCustomEditProperties> FProperties;
  std::unique_ptr<TcxCustomGridTableItemOptions> FOptions;
  std::unique_ptr<TcxCustomGridTableItemStyles> FStyles;
  TcxGridTableDataCellViewInfo FCell;
};

class TcxGridColumn : public TcxCustomGridTableItem {
  QD4_DECLARE_CLASS(TcxGridColumn, TcxCustomGridTableItem)
 public:
  explicit TcxGridColumn(TComponent* AOwner = nullptr);
  TcxGridColumnSummary* Summary() const { return FSummary.get(); }

 private:
  std::unique_ptr<TcxGridColumnSummary> FSummary;
};
class TcxGridDBColumn : public TcxGridColumn {
  QD4_DECLARE_CLASS(TcxGridDBColumn, TcxGridColumn)
 public:
  explicit TcxGridDBColumn(TComponent* AOwner = nullptr);
  TcxGridItemDBDataBinding* DataBinding() const {
    return static_cast<TcxGridItemDBDataBinding*>(TcxGridColumn::DataBinding());
  }
};
class TcxGridBandedColumn : public TcxGridColumn {
  QD4_DECLARE_CLASS(TcxGridBandedColumn, TcxGridColumn)
 public:
  explicit TcxGridBandedColumn(TComponent* AOwner = nullptr);
  TcxGridBandedColumnPosition* Position() const { return FPosition.get(); }

 private:
  std::unique_ptr<TcxGridBandedColumnPosition> FPosition;
};
class TcxGridDBBandedColumn : public TcxGridBandedColumn {
  QD4_DECLARE_CLASS(TcxGridDBBandedColumn, TcxGridBandedColumn)
 public:
  explicit TcxGridDBBandedColumn(TComponent* AOwner = nullptr);
  TcxGridItemDBDataBinding* DataBinding() const {
    return static_cast<TcxGridItemDBDataBinding*>(TcxGridBandedColumn::DataBinding());
  }
};

}  // namespace qd4
