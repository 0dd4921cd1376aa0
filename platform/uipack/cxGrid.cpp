/*
 * Registers the grid's classes with their published properties and events, and holds the run-time
 * half of the grid: views, their items, records, controllers, in-place editing and hit testing. A
 * grid shows the view of its active level. The view keeps its items in the same order as the
 * fields of its data controller, so an item's index is also its field index. Two numbers run
 * through the code: a record index names a record in the data controller, a row index its place on
 * the screen, and the data controller converts between them. User input enters through the grid's
 * View and key methods, goes to the view's CellClick or the editing controller, and ends in the
 * data controller, whose callbacks repaint the grid and raise the view's events. Those callbacks
 * belong to one data controller object, so replacing it means calling WireDataController again
 * before items are added.
 */
#include "platform/uipack/cxGrid.h"

#include <algorithm>

#include "platform/classes/IniFiles.h"
#include "platform/data/Field.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/Forms.h"

namespace qd4 {

// ---- records of the styles and options ----

QD4_IMPLEMENT_CLASS(TcxCustomGridStyles, TcxStyles) {}
QD4_IMPLEMENT_CLASS(TcxGridBandStyles, TcxCustomGridStyles) {
  r.AddProperty(Published(u"Header", &TcxGridBandStyles::Header));
}
QD4_IMPLEMENT_CLASS(TcxCustomGridViewStyles, TcxCustomGridStyles) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridTableViewStyles, TcxCustomGridViewStyles) {
  r.AddProperty(Published(u"Inactive", &TcxCustomGridTableViewStyles::Inactive));
  r.AddEvent(EventProperty(u"OnGetContentStyle", u"TcxGridGetCellStyleEvent",
                           &TcxCustomGridTableViewStyles::OnGetContentStyle));
}
QD4_IMPLEMENT_CLASS(TcxGridTableViewStyles, TcxCustomGridTableViewStyles) {
  r.AddProperty(Published(u"Header", &TcxGridTableViewStyles::Header));
  r.AddProperty(Published(u"Footer", &TcxGridTableViewStyles::Footer));
}
QD4_IMPLEMENT_CLASS(TcxGridBandedTableViewStyles, TcxGridTableViewStyles) {
  r.AddProperty(Published(u"BandHeader", &TcxGridBandedTableViewStyles::BandHeader));
}
QD4_IMPLEMENT_CLASS(TcxCustomGridTableItemStyles, TcxCustomGridStyles) {
  r.AddEvent(EventProperty(u"OnGetContentStyle", u"TcxGridGetCellStyleEvent",
                           &TcxCustomGridTableItemStyles::OnGetContentStyle));
}
QD4_IMPLEMENT_CLASS(TcxGridColumnStyles, TcxCustomGridTableItemStyles) {
  r.AddProperty(Published(u"Header", &TcxGridColumnStyles::Header));
  r.AddProperty(Published(u"Footer", &TcxGridColumnStyles::Footer));
}
QD4_IMPLEMENT_CLASS(TcxGridBandedColumnStyles, TcxGridColumnStyles) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridOptions, TPersistent) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridOptionsData, TcxCustomGridOptions) {
  r.AddProperty(Published(u"Editing", &TcxCustomGridOptionsData::Editing));
}
QD4_IMPLEMENT_CLASS(TcxCustomGridTableOptionsData, TcxCustomGridOptionsData) {
  r.AddProperty(Published(u"Appending", &TcxCustomGridTableOptionsData::Appending));
  r.AddProperty(Published(u"Deleting", &TcxCustomGridTableOptionsData::Deleting));
  r.AddProperty(Published(u"Inserting", &TcxCustomGridTableOptionsData::Inserting));
}
QD4_IMPLEMENT_CLASS(TcxGridTableOptionsData, TcxCustomGridTableOptionsData) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridOptionsSelection, TcxCustomGridOptions) {
  r.AddProperty(Published(u"CellSelect", &TcxCustomGridOptionsSelection::CellSelect));
  r.AddProperty(Published(u"HideSelection", &TcxCustomGridOptionsSelection::HideSelection));
  r.AddProperty(Published(u"MultiSelect", &TcxCustomGridOptionsSelection::MultiSelect));
}
QD4_IMPLEMENT_CLASS(TcxCustomGridTableOptionsSelection, TcxCustomGridOptionsSelection) {}
QD4_IMPLEMENT_CLASS(TcxGridTableOptionsSelection, TcxCustomGridTableOptionsSelection) {}
QD4_IMPLEMENT_CLASS(TcxGridTableOptionsView, TcxCustomGridOptions) {
  r.AddProperty(Published(u"ColumnAutoWidth", &TcxGridTableOptionsView::ColumnAutoWidth));
  r.AddProperty(Published(u"Footer", &TcxGridTableOptionsView::Footer));
  r.AddProperty(Published(u"GroupByBox", &TcxGridTableOptionsView::GroupByBox));
  r.AddProperty(Published(u"Header", &TcxGridTableOptionsView::Header));
  r.AddProperty(Published(u"Indicator", &TcxGridTableOptionsView::Indicator));
}
QD4_IMPLEMENT_CLASS(TcxCustomGridTableItemCustomOptions, TPersistent) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridTableItemOptions, TcxCustomGridTableItemCustomOptions) {
  r.AddProperty(Published(u"Editing", &TcxCustomGridTableItemOptions::Editing));
  r.AddProperty(Published(u"Filtering", &TcxCustomGridTableItemOptions::Filtering));
  r.AddProperty(Published(u"Focusing", &TcxCustomGridTableItemOptions::Focusing));
  r.AddProperty(Published(u"Sorting", &TcxCustomGridTableItemOptions::Sorting));
}
QD4_IMPLEMENT_CLASS(TcxGridColumnOptions, TcxCustomGridTableItemOptions) {
  r.AddProperty(Published(u"HorzSizing", &TcxGridColumnOptions::HorzSizing));
  r.AddProperty(Published(u"Moving", &TcxGridColumnOptions::Moving));
}
QD4_IMPLEMENT_CLASS(TcxGridBandedColumnOptions, TcxGridColumnOptions) {}
QD4_IMPLEMENT_CLASS(TcxGridColumnSummary, TcxCustomGridTableItemCustomOptions) {
  r.AddProperty(Published(u"FooterKind", &TcxGridColumnSummary::FooterKind, tkEnumeration, u"TcxSummaryKind"));
  r.AddProperty(Published(u"FooterFormat", &TcxGridColumnSummary::FooterFormat));
}
QD4_IMPLEMENT_CLASS(TcxGridBandedColumnPosition, TcxCustomGridTableItemCustomOptions) {
  r.AddProperty(Published(u"BandIndex", &TcxGridBandedColumnPosition::BandIndex));
  r.AddProperty(Published(u"ColIndex", &TcxGridBandedColumnPosition::ColIndex));
  r.AddProperty(Published(u"RowIndex", &TcxGridBandedColumnPosition::RowIndex));
}
QD4_IMPLEMENT_CLASS(TcxValueType, TObject) {}
QD4_IMPLEMENT_CLASS(TcxStringValueType, TcxValueType) {}
QD4_IMPLEMENT_CLASS(TcxGridItemDataBinding, TPersistent) {
  r.AddProperty(Published(u"ValueType", &TcxGridItemDataBinding::ValueType, &TcxGridItemDataBinding::SetValueType));
}
QD4_IMPLEMENT_CLASS(TcxGridItemDBDataBinding, TcxGridItemDataBinding) {
  r.AddProperty(Published(u"FieldName", &TcxGridItemDBDataBinding::FieldName, &TcxGridItemDBDataBinding::SetFieldName));
}
QD4_IMPLEMENT_CLASS(TcxCustomGridCellViewInfo, TObject) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridViewCellViewInfo, TcxCustomGridCellViewInfo) {}
QD4_IMPLEMENT_CLASS(TcxGridTableCellViewInfo, TcxCustomGridViewCellViewInfo) {}
QD4_IMPLEMENT_CLASS(TcxGridTableDataCellViewInfo, TcxGridTableCellViewInfo) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridRecordViewInfo, TcxCustomGridViewCellViewInfo) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridHitTest, TObject) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridViewHitTest, TcxCustomGridHitTest) {}
QD4_IMPLEMENT_CLASS(TcxGridRecordHitTest, TcxCustomGridViewHitTest) {}
QD4_IMPLEMENT_CLASS(TcxGridRecordCellHitTest, TcxGridRecordHitTest) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridViewInfo, TObject) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridTableViewInfo, TcxCustomGridViewInfo) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridRecord, TObject) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridRow, TcxCustomGridRecord) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridTableViewData, TObject) {}
QD4_IMPLEMENT_CLASS(TcxGridViewData, TcxCustomGridTableViewData) {}
QD4_IMPLEMENT_CLASS(TcxGridEditingController, TObject) {}
QD4_IMPLEMENT_CLASS(TcxGridTableEditingController, TcxGridEditingController) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridTableController, TObject) {}
QD4_IMPLEMENT_CLASS(TcxGridTableController, TcxCustomGridTableController) {}
QD4_IMPLEMENT_CLASS(TcxGridBandedTableController, TcxGridTableController) {}
QD4_IMPLEMENT_CLASS(TcxGridLevel, TcxComponent) {
  r.AddProperty(Published(u"GridView", &TcxGridLevel::GridView, &TcxGridLevel::SetGridView));
  r.AddProperty(Published(u"Caption", &TcxGridLevel::Caption));
}
QD4_IMPLEMENT_CLASS(TcxCustomGrid, TcxControl) {}
QD4_IMPLEMENT_CLASS(TcxGrid, TcxCustomGrid) {}
QD4_IMPLEMENT_CLASS(TcxGridSite, TcxControl) {}
QD4_IMPLEMENT_CLASS(TcxCustomGridView, TcxControlChildComponent) {
  using V = TcxCustomGridView;
  r.AddEvent(EventProperty(u"OnKeyDown", u"TKeyEvent", &V::OnKeyDown));
  r.AddEvent(EventProperty(u"OnStartDrag", u"TStartDragEvent", &V::OnStartDrag));
  r.AddEvent(EventProperty(u"OnDragDrop", u"TDragDropEvent", &V::OnDragDrop));
  r.AddEvent(EventProperty(u"OnDragOver", u"TDragOverEvent", &V::OnDragOver));
  r.AddEvent(EventProperty(u"OnMouseDown", u"TMouseEvent", &V::OnMouseDown));
  r.AddEvent(EventProperty(u"OnMouseUp", u"TMouseEvent", &V::OnMouseUp));
  r.AddEvent(EventProperty(u"OnMouseEnter", u"TNotifyEvent", &V::OnMouseEnter));
  r.AddEvent(EventProperty(u"OnMouseMove", u"TMouseMoveEvent", &V::OnMouseMove));
  r.AddEvent(EventProperty(u"OnMouseLeave", u"TNotifyEvent", &V::OnMouseLeave));
}
QD4_IMPLEMENT_CLASS(TcxCustomGridTableView, TcxCustomGridView) {
  using V = TcxCustomGridTableView;
  // Sub-objects are registered with nullptr in the setter's place: their own properties can be
  // set, but the object itself is not replaced through the record.
  r.AddProperty(Published(u"DataController", &V::DataController, nullptr));
  r.AddProperty(Published(u"OptionsData", &V::OptionsData, nullptr));
  r.AddProperty(Published(u"OptionsSelection", &V::OptionsSelection, nullptr));
  r.AddProperty(Published(u"OptionsView", &V::OptionsView, nullptr));
  r.AddProperty(Published(u"Styles", &V::Styles, nullptr));
  r.AddEvent(EventProperty(u"OnCellClick", u"TcxGridCellClickEvent", &V::OnCellClick));
  r.AddEvent(EventProperty(u"OnCellDblClick", u"TcxGridCellClickEvent", &V::OnCellDblClick));
  r.AddEvent(EventProperty(u"OnEditValueChanged", u"TcxGridCustomTableItemEvent", &V::OnEditValueChanged));
  r.AddEvent(EventProperty(u"OnEditChanged", u"TcxGridCustomTableItemEvent", &V::OnEditChanged));
  r.AddEvent(EventProperty(u"OnFocusedRecordChanged", u"TcxGridFocusedRecordChangedEvent", &V::OnFocusedRecordChanged));
  r.AddEvent(EventProperty(u"OnCanFocusRecord", u"TcxGridAllowRecordEvent", &V::OnCanFocusRecord));
}
QD4_IMPLEMENT_CLASS(TcxGridTableView, TcxCustomGridTableView) {
  r.AddEvent(EventProperty(u"OnColumnHeaderClick", u"TcxGridColumnEvent", &TcxGridTableView::OnColumnHeaderClick));
  r.AddEvent(EventProperty(u"OnColumnPosChanged", u"TcxGridColumnEvent", &TcxGridTableView::OnColumnPosChanged));
}
QD4_IMPLEMENT_CLASS(TcxGridDBTableView, TcxGridTableView) {
  r.AddProperty(Published(u"DataController", &TcxGridDBTableView::DataController, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxGridBand, TCollectionItem) {
  r.AddProperty(Published(u"Caption", &TcxGridBand::Caption));
  r.AddProperty(Published(u"Width", &TcxGridBand::Width));
  r.AddProperty(Published(u"Visible", &TcxGridBand::Visible));
}
QD4_IMPLEMENT_CLASS(TcxGridBands, TCollection) {}
QD4_IMPLEMENT_CLASS(TcxGridBandedTableView, TcxGridTableView) {
  r.AddProperty(Published(u"Bands", &TcxGridBandedTableView::Bands, &TcxGridBandedTableView::SetBands));
}
QD4_IMPLEMENT_CLASS(TcxGridDBBandedTableView, TcxGridBandedTableView) {
  r.AddProperty(Published(u"DataController", &TcxGridDBBandedTableView::DataController, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxCustomGridTableItem, TcxComponent) {
  using I = TcxCustomGridTableItem;
  r.AddProperty(Published(u"Caption", &I::Caption, &I::SetCaption));
  r.AddProperty(Published(u"Width", &I::Width, &I::SetWidth));
  r.AddProperty(Published(u"Visible", &I::Visible));
  r.AddProperty(Published(u"SortOrder", &I::SortOrder, &I::SetSortOrder, tkEnumeration, u"TcxGridSortOrder"));
  r.AddProperty(Published(u"DataBinding", &I::DataBinding, nullptr));
  r.AddProperty(Published(u"PropertiesClassName", &I::PropertiesClassName, &I::SetPropertiesClassName));
  r.AddProperty(Published(u"Properties", &I::Properties, nullptr));
  r.AddProperty(Published(u"Options", &I::Options, nullptr));
  r.AddProperty(Published(u"Styles", &I::Styles, nullptr));
  r.AddEvent(EventProperty(u"OnCustomDrawCell", u"TcxGridTableDataCellCustomDrawEvent", &I::OnCustomDrawCell));
  r.AddEvent(EventProperty(u"OnGetCellHint", u"TcxGridGetCellHintEvent", &I::OnGetCellHint));
  r.AddEvent(EventProperty(u"OnGetDisplayText", u"TcxGridGetDisplayTextEvent", &I::OnGetDisplayText));
  r.AddEvent(EventProperty(u"OnGetProperties", u"TcxGridGetPropertiesEvent", &I::OnGetProperties));
  r.AddEvent(EventProperty(u"OnGetPropertiesForEdit", u"TcxGridGetPropertiesEvent", &I::OnGetPropertiesForEdit));
}
QD4_IMPLEMENT_CLASS(TcxGridColumn, TcxCustomGridTableItem) {
  r.AddProperty(Published(u"Summary", &TcxGridColumn::Summary, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxGridDBColumn, TcxGridColumn) {
  r.AddProperty(Published(u"DataBinding", &TcxGridDBColumn::DataBinding, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxGridBandedColumn, TcxGridColumn) {
  r.AddProperty(Published(u"Position", &TcxGridBandedColumn::Position, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxGridDBBandedColumn, TcxGridBandedColumn) {
  r.AddProperty(Published(u"DataBinding", &TcxGridDBBandedColumn::DataBinding, nullptr));
}

namespace {
// Being noreturn, it can stand alone in a range check, as in Items: an index of 5 in a list of 3
// raises "List index out of bounds (5)" and the code below may rely on a valid index.
[[noreturn]] void IndexError(int i) { throw EListError(u"List index out of bounds (" + IntToStr(i) + u")"); }
}  // namespace

// ---- styles ----

TcxStyle* TcxCustomGridTableViewStyles::GetContentStyle(TcxCustomGridRecord* ARecord, TcxCustomGridTableItem* AItem) {
  // The plain Content style is the starting value handed to the event, so a view whose handler
  // leaves it alone answers with Content, which may be nullptr.
  TcxStyle* s = Content;
  TObject* view = dynamic_cast<TObject*>(GetOwner());
  OnGetContentStyle(view, ARecord, AItem, s);
  return s;
}

TcxStyle* TcxCustomGridTableItemStyles::GetContentStyle(TcxCustomGridRecord* ARecord) {
  TcxStyle* s = Content;
  auto* item = dynamic_cast<TcxCustomGridTableItem*>(GetOwner());
  // The sender is the item's view, not the item, as it is for the view's own event of the same
  // name; the item travels as an argument.
  OnGetContentStyle(item ? static_cast<TObject*>(item->GridView()) : nullptr, ARecord, item, s);
  return s;
}

// ---- data bindings ----

TPersistent* TcxGridItemDataBinding::GetOwner() const { return FItem; }

UnicodeString TcxGridItemDataBinding::ValueType() const {
  UnicodeString n = FValueTypeClass ? FValueTypeClass->ClassName() : UnicodeString();
  // Cuts the 3 characters of "Tcx" and the 9 of "ValueType": TcxStringValueType has 18 characters,
  // so 18 - 12 = 6 are taken from position 3, giving "String". A class name without that prefix
  // and suffix is returned whole.
  return n.starts_with(u"Tcx") && n.ends_with(u"ValueType") ? n.substr(3, n.size() - 12) : n;
}

void TcxGridItemDataBinding::SetValueType(const UnicodeString& Value) {
  // The reverse of ValueType: an empty name clears the class, "String" is matched in any case
  // without a class lookup, and other names must lead to a registered descendant of TcxValueType.
  // An unknown name raises and leaves the previous class in place.
  if (Value.empty()) FValueTypeClass = nullptr;
  else if (SameText(Value, u"String")) FValueTypeClass = TcxStringValueType::StaticClass();
  else if (TClass c = GetClass(u"Tcx" + Value + u"ValueType"); c && c->InheritsFrom(TcxValueType::StaticClass()))
    FValueTypeClass = c;
  else throw EInvalidOperation(u"Unknown value type " + Value);
}

void TcxGridItemDBDataBinding::SetFieldName(const UnicodeString& Value) {
  // The name is kept here even while the item is in no view; AddItem copies it to the data
  // controller's field once the item joins one.
  FFieldName = Value;
  TcxCustomGridTableItem* item = Item();
  TcxCustomGridTableView* view = item ? item->GridView() : nullptr;
  if (!view) return;
  int i = view->IndexOfItem(item);
  // Items and data fields share their indexes, so the item's place in the view finds its field. A
  // bound controller then reloads to read the new field, except while the view is loading: Loaded
  // does one reload for all the columns together.
  view->DataController()->Fields()->Items(i)->FieldName = Value;
  if (auto* db = dynamic_cast<TcxDBDataController*>(view->DataController()))
    if (!view->InState(csLoading)) db->Reload();
}

// ---- view information ----

Variant TcxGridTableDataCellViewInfo::Value() const {
  // A cell that lacks its record or its item has the value Null rather than raising.
  if (!GridRecord || !Item) return Null();
  return GridRecord->Values(Item->Index());
}

// Computes where the record's row, or one cell of it, lies in the grid. With row 5, top row 3 and
// columns 100 and 50 wide, the second cell spans x 100 to 150 and starts two row heights below the
// header. Without an item the rectangle covers all visible columns.
TRect TcxCustomGridRecordViewInfo::GetBoundsForInvalidate(TcxCustomGridTableItem* AItem) const {
  TcxCustomGridTableView* view = FRecord->GridView();
  int top = 0;
  // Scrolling is known to TcxGridTableController and its descendants; with another controller the
  // first row counts as the top one.
  if (auto* c = dynamic_cast<TcxGridTableController*>(view->Controller())) top = c->TopRowIndex();
  int header = view->OptionsView()->Header ? TcxCustomGridViewInfo::HeaderHeight : 0;
  // A row scrolled off above the top row gives a y above the header's lower edge; the rectangle is
  // not clipped.
  int y = header + (FRecord->Index() - top) * TcxCustomGridViewInfo::RowHeight;
  int x = 0, right = 0;
  for (int i = 0; i < view->ItemCount(); ++i) {
    TcxCustomGridTableItem* it = view->Items(i);
    if (!it->Visible) continue;
    // At the wanted item x is the sum of the visible widths before it, so its right edge is x plus
    // its own width and the walk can stop.
    if (AItem && it == AItem) {
      right = x + it->Width();
      break;
    }
    if (!AItem) right = x + it->Width();
    x += it->Width();
  }
  // right is still 0 when the item was not met among the visible ones, because it is hidden or
  // belongs to another view; such an item has an empty rectangle.
  if (AItem && right == 0) return {0, 0, 0, 0};
  return {AItem ? right - AItem->Width() : 0, y, right, y + TcxCustomGridViewInfo::RowHeight};
}

TcxCustomGridViewInfo::~TcxCustomGridViewInfo() = default;

// Finds what lies under a point, from least to most exact: nothing of a table view, the view, a
// record, or a cell of a record. The answer belongs to this object and is destroyed by the next
// call, so callers must not keep the pointer.
TcxCustomGridHitTest* TcxCustomGridViewInfo::GetHitTest(int32_t X, int32_t Y) {
  auto* view = dynamic_cast<TcxCustomGridTableView*>(FView);
  FHitTest.reset();
  if (!view || X < 0 || Y < 0) {
    FHitTest = std::make_unique<TcxCustomGridHitTest>();
  } else {
    int header = view->OptionsView()->Header ? HeaderHeight : 0;
    int top = 0;
    if (auto* c = dynamic_cast<TcxGridTableController*>(view->Controller())) top = c->TopRowIndex();
    // A point in the header has row -1 and so ends as a hit on the view. Below it, integer
    // division gives the row: two full row heights under the header with top row 3 is row 5.
    int row = Y < header ? -1 : top + (Y - header) / RowHeight;
    TcxCustomGridTableItem* item = nullptr;
    for (int i = 0, x = 0; i < view->ItemCount(); ++i) {
      TcxCustomGridTableItem* it = view->Items(i);
      if (!it->Visible) continue;
      // The right edge belongs to the next column: with widths 100 and 50, X = 99 is in the first
      // column and X = 100 in the second. Hidden items take up no width.
      if (X >= x && X < x + it->Width()) {
        item = it;
        break;
      }
      x += it->Width();
    }
    // Empty space below the last row gives a row past the count, which must be caught here since
    // GetRecordByIndex raises for it.
    if (row >= 0 && row < view->ViewData()->RecordCount()) {
      TcxCustomGridRecord* rec = view->ViewData()->GetRecordByIndex(row);
      if (item) {
        auto h = std::make_unique<TcxGridRecordCellHitTest>();
        h->Item = item;
        h->GridRecord = rec;
        h->GridView = view;
        FHitTest = std::move(h);
      } else {
        // The point is in a record's row but to the right of the last visible column, so there is
        // a record to report and no item.
        auto h = std::make_unique<TcxGridRecordHitTest>();
        h->GridRecord = rec;
        h->GridView = view;
        FHitTest = std::move(h);
      }
    } else {
      auto h = std::make_unique<TcxCustomGridViewHitTest>();
      h->GridView = view;
      FHitTest = std::move(h);
    }
  }
  // The position is set for every kind of hit, including the plain one made for negative
  // coordinates.
  FHitTest->Pos = {X, Y};
  return FHitTest.get();
}

// ---- records ----

TcxCustomGridRecord::TcxCustomGridRecord(TcxCustomGridTableView* AView, int ARecordIndex)
    : FView(AView), FRecordIndex(ARecordIndex), FViewInfo(this) {}
TcxCustomGridRecord::~TcxCustomGridRecord() = default;

// The row is asked of the data controller at each call and not stored, so it follows when sorting
// moves the record, while FRecordIndex stays as it was given.
int TcxCustomGridRecord::Index() const { return FView->DataController()->RowIndexOfRecord(FRecordIndex); }
Variant TcxCustomGridRecord::Values(int ItemIndex) const {
  return FView->DataController()->Values(FRecordIndex, ItemIndex);
}
void TcxCustomGridRecord::SetValues(int ItemIndex, const Variant& Value) {
  FView->DataController()->SetValues(FRecordIndex, ItemIndex, Value);
}
// Builds the text in stages: the data controller's text, then for a view not bound to a dataset
// the formatting of the item's properties, and last OnGetDisplayText, which sees the result of
// both and has the final word.
UnicodeString TcxCustomGridRecord::DisplayTexts(int ItemIndex) const {
  UnicodeString t = FView->DataController()->DisplayTexts(FRecordIndex, ItemIndex);
  TcxCustomGridTableItem* item = FView->Items(ItemIndex);
  if (TcxCustomEditProperties* p = item->Properties();
      p && !dynamic_cast<TcxDBDataController*>(FView->DataController()))
    t = p->DisplayText(Values(ItemIndex));
  // The event takes a changeable record, hence the cast; this const method itself changes nothing
  // in it.
  item->OnGetDisplayText(item, const_cast<TcxCustomGridRecord*>(this), t);
  return t;
}
bool TcxCustomGridRecord::Focused() const { return FView->DataController()->FocusedRecordIndex() == FRecordIndex; }
void TcxCustomGridRecord::SetFocused(bool Value) {
  // Taking the focus goes through the view, so OnCanFocusRecord may refuse it. Giving it up clears
  // the focus just when this record has it; clearing an unfocused record must not take the focus
  // from another.
  if (Value) FView->FocusRecord(FRecordIndex);
  else if (Focused()) FView->DataController()->ChangeFocusedRecordIndex(-1);
}
bool TcxCustomGridRecord::Selected() const { return FView->DataController()->IsRecordSelected(FRecordIndex); }
// Selecting works by row while the question in Selected works by record index, so the record is
// converted to its current row first.
void TcxCustomGridRecord::SetSelected(bool Value) { FView->DataController()->ChangeRowSelection(Index(), Value); }

TcxCustomGridTableViewData::~TcxCustomGridTableViewData() = default;

// These are the rows shown, which is the range that GetRecordByIndex accepts; RecordOf instead
// checks against the data controller's count of records.
int TcxCustomGridTableViewData::RecordCount() const { return FView->DataController()->RowCount(); }

TcxCustomGridRecord* TcxCustomGridTableViewData::GetRecordByIndex(int AIndex) {
  if (AIndex < 0 || AIndex >= RecordCount()) IndexError(AIndex);
  // AIndex is a row; it is turned into a record index because the record objects are kept by
  // record, which lets an object survive a change of the row order.
  return RecordOf(FView->DataController()->RecordIndexOfRow(AIndex));
}

// Gives the one object that stands for a record, made when first asked for and the same on later
// calls until Clear. An index outside the records gives nullptr, so the -1 of "no focused record"
// can be passed in and comes out as no record.
TcxCustomGridRecord* TcxCustomGridTableViewData::RecordOf(int RecordIndex) {
  if (RecordIndex < 0 || RecordIndex >= FView->DataController()->RecordCount()) return nullptr;
  // The list grows to the number of records with empty places. Objects made earlier keep their
  // addresses, since just the pointers to them move.
  if (FRecords.size() < size_t(FView->DataController()->RecordCount()))
    FRecords.resize(size_t(FView->DataController()->RecordCount()));
  auto& r = FRecords[size_t(RecordIndex)];
  if (!r) r = std::make_unique<TcxCustomGridRow>(FView, RecordIndex);
  return r.get();
}

void TcxCustomGridTableViewData::Expand(bool) {
  // Walks the rows and so makes an object for each one, unlike Collapse, which touches the objects
  // that exist already and makes none.
  for (int i = 0; i < RecordCount(); ++i) GetRecordByIndex(i)->SetExpanded(true);
}
void TcxCustomGridTableViewData::Collapse(bool) {
  for (auto& r : FRecords)
    if (r) r->SetExpanded(false);
}
// Destroys the record objects: pointers from RecordOf, FocusedRecord or a hit test must not be
// used after this.
void TcxCustomGridTableViewData::Clear() { FRecords.clear(); }

// ---- controllers ----

void TcxCustomGridTableController::ItemRemoved(TcxCustomGridTableItem* Item) {
  // Called while the item leaves the view. An editor open on it is closed without posting, because
  // the item has already been taken from the view's list and no longer has an index to post to.
  if (TcxGridEditingController* e = Editing(); e && e->EditingItem() == Item) e->HideEdit(false);
  if (FFocusedItem == Item) FFocusedItem = nullptr;
}

int TcxCustomGridTableController::SelectedRecordCount() const { return FView->DataController()->SelectedRecordCount(); }
TcxCustomGridRecord* TcxCustomGridTableController::SelectedRecords(int Index) const {
  return FView->ViewData()->RecordOf(FView->DataController()->SelectedRecordIndex(Index));
}
void TcxCustomGridTableController::SetFocusedItem(TcxCustomGridTableItem* Value) {
  // nullptr is allowed and clears the focused item; an item of another view is refused because its
  // index would name a different field here.
  if (Value && Value->GridView() != FView) throw EInvalidOperation(u"The item belongs to another view");
  FFocusedItem = Value;
}
TcxCustomGridRecord* TcxCustomGridTableController::FocusedRecord() const {
  return FView->ViewData()->RecordOf(FView->DataController()->FocusedRecordIndex());
}
void TcxCustomGridTableController::SetFocusedRecord(TcxCustomGridRecord* Value) {
  // Clearing the focus does not ask OnCanFocusRecord; moving it to a record does, through
  // FocusRecord.
  if (!Value) return FView->DataController()->ChangeFocusedRecordIndex(-1);
  if (Value->GridView() != FView) throw EInvalidOperation(u"The record belongs to another view");
  FView->FocusRecord(Value->RecordIndex());
}
// Despite the name this is a row index, unlike the data controller's FocusedRecordIndex, which is
// a record index. The setter takes a row too and converts it.
int TcxCustomGridTableController::FocusedRecordIndex() const { return FView->DataController()->FocusedRowIndex(); }
void TcxCustomGridTableController::SetFocusedRecordIndex(int Value) {
  // A negative value clears the focus, a value past the last row raises, and a row in range may
  // still be refused by the view's OnCanFocusRecord without an error.
  if (Value < 0) return FView->DataController()->ChangeFocusedRecordIndex(-1);
  if (Value >= FView->DataController()->RowCount()) IndexError(Value);
  FView->FocusRecord(FView->DataController()->RecordIndexOfRow(Value));
}
// Moves the focus one row down. It gives false on the last row and when OnCanFocusRecord refuses,
// and then leaves the selection alone. From a focused row of -1 it goes to row 0.
bool TcxCustomGridTableController::GoToNext(bool, bool ASyncSelection) {
  TcxCustomDataController* dc = FView->DataController();
  int row = dc->FocusedRowIndex();
  if (row + 1 >= dc->RowCount()) return false;
  if (!FView->FocusRecord(dc->RecordIndexOfRow(row + 1))) return false;
  // The selection becomes just the new row, so rows selected before do not pile up while stepping
  // through the view.
  if (ASyncSelection) {
    dc->ClearSelection();
    dc->ChangeRowSelection(row + 1, true);
  }
  return true;
}
void TcxCustomGridTableController::ClearSelection() { FView->DataController()->ClearSelection(); }

// ---- editing in place ----

// The editor of a cell: its keys and its losing the focus go to the editing
// controller, until the controller lets it go; freed from the application's
// queue, since it is let go from inside its own handlers.
class TcxGridInplaceEdit : public TcxCustomTextEdit {
 public:
  explicit TcxGridInplaceEdit(TcxGridEditingController* AController)
      : TcxCustomTextEdit(nullptr), FController(AController) {
    // Tab between cells is the editing controller's work (EditKeyDown), so the editor is no stop
    // of its own.
    SetTabStop(false);
  }
  void Share(TcxCustomEditProperties* Properties) { ShareProperties(Properties); }
  // From here on the editor no longer calls its controller, which may be gone or busy with another
  // editor before the queued release frees this one.
  void Detach() { FController = nullptr; }
  void KeyDown(uint16_t& Key, TShiftState Shift) override {
    // The base class sees the key first; a key it has used up arrives as 0 and is not offered to
    // the controller. A key that the controller takes is cleared in turn.
    TcxCustomTextEdit::KeyDown(Key, Shift);
    if (Key && FController && FController->EditKeyDown(Key, Shift)) Key = 0;
  }
  void WndProc(TMessage& Message) override {
    if (Message.Msg == CM_RELEASE) {
      // This is the release that HideEdit posted. The object is gone after Free, so the method
      // must return without touching any member.
      Free();
      return;
    }
    TcxCustomTextEdit::WndProc(Message);
  }

 protected:
  void DoExit() override {
    TcxCustomTextEdit::DoExit();
    if (FController) FController->EditExited();
  }
  void EditValueChanged() override {
    TcxCustomTextEdit::EditValueChanged();
    // Set for every change of value, including the first value that ShowEdit loads, which is why
    // ShowEdit clears the flag afterwards.
    if (FController) FController->FModified = true;
  }

 private:
  TcxGridEditingController* FController;
};

namespace {
// The kinds of editor a cell is edited with in place.
bool EditsInPlace(const TcxCustomEditProperties* p) {
  // The decision rests on the standard control that the properties show as, not on their class, so
  // a new properties class that shows as one of these can be edited in a cell without a change
  // here.
  switch (EditorViewKind(*p)) {
    case TStandardViewKind::Edit:
    case TStandardViewKind::ButtonEdit:
    case TStandardViewKind::Spin:
    case TStandardViewKind::Date:
    case TStandardViewKind::Check:
    case TStandardViewKind::Combo: return true;
    default: return false;
  }
}
}  // namespace

TcxGridEditingController::~TcxGridEditingController() {
  if (TcxCustomEdit* e = Edit()) {
    // Detached before it is freed: an editor that loses the focus while being destroyed would
    // otherwise call back into this controller in the middle of its own destruction.
    static_cast<TcxGridInplaceEdit*>(e)->Detach();
    e->Free();
  }
}

TcxCustomEdit* TcxGridEditingController::Edit() const {
  // The editor may have been freed by others, so FEdit is compared but not followed until its
  // handle proves to be live. Comparing the object found by the handle also catches a handle that
  // has since been given to something else. Other methods must ask Edit() rather than read FEdit.
  return FEdit && IsLiveHandle(FEditHandle) && ObjectFromHandle(FEditHandle) == FEdit ? FEdit : nullptr;
}

// Gathers the conditions for editing: the item is visible in this view, the grid shows the view, a
// record is focused, the view's and the item's options allow it, and the properties are writable
// and of a kind with an in-place editor. A null item gives false, which ShowEdit relies on.
bool TcxGridEditingController::CanEdit(const TcxCustomGridTableItem* AItem) const {
  if (!FView || !AItem || AItem->GridView() != FView || !AItem->Visible) return false;
  TcxCustomGrid* g = FView->Grid();
  if (!g || g->FocusedView() != FView || FView->DataController()->FocusedRecordIndex() < 0) return false;
  if (!FView->OptionsData()->Editing || !AItem->Options()->Editing || !AItem->Options()->Focusing) return false;
  const TcxCustomEditProperties* p = AItem->Properties();
  if (!p || p->ReadOnly || !EditsInPlace(p)) return false;
  if (auto* db = dynamic_cast<TcxDBDataController*>(FView->DataController()))
    if (TDataSet* ds = db->DataSet()) {
      // With a dataset, the dataset must accept changes and the column's field must exist and be
      // writable. A bound controller without a dataset skips this test.
      TField* f = ds->FindField(db->Fields()->Items(AItem->Index())->FieldName);
      if (!ds->CanModify() || !f || f->ReadOnly()) return false;
    }
  return true;
}

// Opens an editor over the focused record's cell and tells whether one is open for the item.
// Without an item it takes the focused one, or else the first visible one.
bool TcxGridEditingController::ShowEdit(TcxCustomGridTableItem* AItem) {
  if (!FView) return false;
  if (!AItem) AItem = FView->Controller()->FocusedItem();
  for (int i = 0; !AItem && i < FView->ItemCount(); ++i)
    if (FView->Items(i)->Visible) AItem = FView->Items(i);
  if (TcxCustomEdit* open = Edit()) {
    // The editor is already on this item: it just gets the focus back, keeping what was typed.
    // That is also the way back to an editor whose post failed.
    if (FItem == AItem) {
      if (!open->Focused() && open->CanFocus()) open->SetFocus();
      return true;
    }
    // An editor on another cell posts first. If that post raises, the exception leaves this method
    // and the old editor stays open; if it succeeds, the old one is closed even when the new cell
    // then turns out not to be editable.
    HideEdit(true);
  }
  if (!CanEdit(AItem)) return false;
  TcxCustomGrid* g = FView->Grid();
  FView->Controller()->SetFocusedItem(AItem);
  // CanEdit has just checked that a record is focused, which is what makes following FocusedRecord
  // acceptable here.
  TRect b = FView->Controller()->FocusedRecord()->ViewInfo()->GetBoundsForInvalidate(AItem);
  auto* e = new TcxGridInplaceEdit(this);
  try {
    e->Share(AItem->Properties());
    // The cell's present value is loaded with change events locked, and the unlock is told not to
    // make up for them, so handlers of the properties do not take opening an editor for a change
    // by the user.
    e->LockChangeEvents(true);
    e->SetEditValue(AItem->EditValue());
    e->LockChangeEvents(false, false);
    e->SetBounds(b.Left, b.Top, b.Width(), b.Height());
    e->SetParent(g);
  } catch (...) {
    // The controller does not know the editor yet, so nobody else would free it. No handler of it
    // is running either, so it can be freed directly instead of through the queue.
    e->Detach();
    e->Free();
    throw;
  }
  FEdit = e;
  // The handle is remembered beside the pointer so that Edit() can tell later whether the object
  // still exists.
  FEditHandle = ObjectToHandle(e);
  FItem = AItem;
  // Loading the value went through EditValueChanged and may have set the flag. Cleared here, it
  // means a change by the user, and closing an untouched editor posts nothing.
  FModified = false;
  // The focus moves last, when the controller's state is complete, because handlers run by the
  // focus change may ask for the editor.
  if (e->CanFocus()) e->SetFocus();
  g->Invalidate();
  return true;
}

// Starts editing with the character typed on the grid: it replaces the cell's text, so typing 7 on
// a cell showing 120 leaves "7" in the editor. A true result means that the editor opened, even
// where the character itself was not used.
bool TcxGridEditingController::ShowEditByChar(char16_t Char) {
  if (!ShowEdit()) return false;
  TcxCustomEdit* e = Edit();
  switch (e->StandardViewKind()) {
    case TStandardViewKind::Check:
      // A space toggles a check box at once; another character just opens its editor.
      if (Char == u' ') e->ViewUserValue(Variant(!e->ViewChecked()));
      break;
    case TStandardViewKind::Date: break;
    case TStandardViewKind::Combo:
      // A combo box that is limited to its list cannot take a single character as its text, so it
      // opens with its value unchanged.
      if (e->ViewEditable()) e->SetText(UnicodeString(1, Char));
      break;
    default: e->SetText(UnicodeString(1, Char)); break;
  }
  return true;
}

// Closes the editor, posting its value first when Accept is set and the user changed it. If the
// post raises, the editor stays open with its text, and the item and the modified flag are kept so
// that the post can be tried again.
void TcxGridEditingController::HideEdit(bool Accept) {
  TcxCustomEdit* e = Edit();
  if (!e) return;
  if (Accept && FModified) {
    // A copy, not a reference: the post can run handlers that close this editor, and the value
    // must last until the post is done.
    const Variant value = e->EditValue();
    // Tells the callback in WireDataController that a move of the focused record during the post
    // is the editor's own doing, so it must not close the editor as abandoned. It has to be reset
    // on the failing path too, or later moves would leave the editor standing.
    FPosting = true;
    try {
      FItem->SetEditValue(value);
    } catch (...) {
      FPosting = false;
      throw;
    }
    FPosting = false;
    if (Edit() != e) return;  // a handler of the post closed it
  }
  // The state is cleared and the editor detached before the focus moves. Moving the focus runs the
  // editor's DoExit, which would otherwise come back here through EditExited.
  FEdit = nullptr;
  FEditHandle = 0;
  FItem = nullptr;
  static_cast<TcxGridInplaceEdit*>(e)->Detach();
  TcxCustomGrid* g = FView->Grid();
  // The grid takes the focus just when the editor had it; if the user has gone to another control,
  // the focus must stay there.
  if (e->Focused() && g && g->CanFocus()) g->SetFocus();
  e->SetVisible(false);
  // This method may be running inside the editor's own KeyDown or DoExit, so the editor is hidden
  // now and freed when the posted message arrives, after those calls have returned.
  Application().PostMessage(e->Handle(), CM_RELEASE);
  if (g) g->Invalidate();
}

bool TcxGridEditingController::EditKeyDown(uint16_t Key, TShiftState Shift) {
  // Combinations with Ctrl or Alt are left to others, so Ctrl+Enter, for example, does not post. A
  // true result tells the editor to swallow the key.
  if (Shift & (ssCtrl | ssAlt)) return false;
  switch (Key) {
    case VK_RETURN: HideEdit(true); return true;
    case VK_ESCAPE: HideEdit(false); return true;
    case VK_TAB:
      // Posts first, then moves. The next cell gets an editor if it can be edited, otherwise just
      // the focus. On the last cell of the last row the editor closes and nothing opens. A failed
      // post raises before the focus moves.
      HideEdit(true);
      if (FocusNextCell(!(Shift & ssShift))) ShowEdit();
      return true;
    case VK_SPACE:
      if (TcxCustomEdit* e = Edit(); e && e->StandardViewKind() == TStandardViewKind::Check) {
        // A check box has no text that a space could go into, so the space toggles it; in other
        // editors the key is passed on as a character.
        e->ViewUserValue(Variant(!e->ViewChecked()));
        return true;
      }
      return false;
    default: return false;
  }
}

void TcxGridEditingController::EditExited() {
  // The focus went elsewhere: the value is posted; a failed post is shown,
  // the editor staying open.
  try {
    HideEdit(true);
  } catch (const Exception& ex) {
    Application().HandleException(FView, ex);
  }
}

// Moves to the next or previous cell among the visible items that may have the focus, going on to
// the neighbouring row at the ends. It gives false with the focused item unchanged when there is
// no such cell or the row refuses the focus.
bool TcxGridEditingController::FocusNextCell(bool Forward) {
  std::vector<TcxCustomGridTableItem*> cols;
  for (int i = 0; i < FView->ItemCount(); ++i)
    if (FView->Items(i)->Visible && FView->Items(i)->Options()->Focusing) cols.push_back(FView->Items(i));
  if (cols.empty()) return false;
  const int n = int(cols.size());
  // When the focused item is not in the list, at equals n. Both tests below then fail, so a step
  // forward goes to the next row's first cell and a step back to the previous row's last.
  const int at = int(std::find(cols.begin(), cols.end(), FView->Controller()->FocusedItem()) - cols.begin());
  TcxCustomDataController* dc = FView->DataController();
  const int row = dc->FocusedRowIndex();
  if (Forward && at + 1 < n) {
    FView->Controller()->SetFocusedItem(cols[size_t(at + 1)]);
    return true;
  }
  if (!Forward && at > 0 && at < n) {
    FView->Controller()->SetFocusedItem(cols[size_t(at - 1)]);
    return true;
  }
  const int next = Forward ? row + 1 : row - 1;
  // With three columns and at = 2, a step forward from row 4 asks for row 5 and continues at the
  // first column. The item is changed after the row, so a refusal by OnCanFocusRecord leaves the
  // cell where it was.
  if (row < 0 || next < 0 || next >= dc->RowCount() || !FView->FocusRecord(dc->RecordIndexOfRow(next))) return false;
  FView->Controller()->SetFocusedItem(Forward ? cols.front() : cols.back());
  return true;
}

TcxCustomGridRow* TcxGridTableController::SelectedRows(int Index) const {
  // The cast holds because RecordOf creates its records as TcxCustomGridRow.
  return static_cast<TcxCustomGridRow*>(SelectedRecords(Index));
}
void TcxGridTableController::SetTopRowIndex(int Value) {
  // With 10 rows a value of 12 becomes 9. The inner max keeps the upper bound at 0 for an empty
  // view, since clamp needs bounds that are in order.
  FTopRow = std::clamp(Value, 0, std::max(0, FView->DataController()->RowCount() - 1));
}
TcxCustomGridRow* TcxGridTableController::FocusedRow() const { return static_cast<TcxCustomGridRow*>(FocusedRecord()); }

// ---- the grid ----

TcxGridLevel::~TcxGridLevel() { SetParentComponent(nullptr); }

void TcxGridLevel::SetGridView(TcxCustomGridView* Value) {
  // The level does not own its view. It registers for the view's destruction and clears the
  // pointer in Notification; the old view must be told to forget this level, or it would notify a
  // level that no longer refers to it.
  if (FGridView) FGridView->RemoveFreeNotification(this);
  FGridView = Value;
  if (Value) Value->FreeNotification(this);
}

TComponent* TcxGridLevel::GetParentComponent() const { return FGrid; }

void TcxGridLevel::SetParentComponent(TComponent* Value) {
  auto* grid = dynamic_cast<TcxCustomGrid*>(Value);
  // Checked before anything changes, so a wrong parent leaves the level in its old grid.
  if (Value && !grid) throw EInvalidCast(u"A grid level belongs to a grid");
  if (FGrid) {
    // Leaving the list also ends being the active level; ActiveLevel then falls back to the first
    // level left. Setting the same grid again therefore moves the level to the end of the list.
    std::erase(FGrid->FLevels, this);
    if (FGrid->FActive == this) FGrid->FActive = nullptr;
  }
  FGrid = grid;
  if (grid) grid->FLevels.push_back(this);
}

void TcxGridLevel::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == FGridView) FGridView = nullptr;
  TcxComponent::Notification(AComponent, Operation);
}

TcxCustomGrid::TcxCustomGrid(TComponent* AOwner) : TcxControl(AOwner) {
  SetBounds(Left(), Top(), 250, 200);
  SetTabStop(true);
}

TcxCustomGrid::~TcxCustomGrid() {
  // Detaching a level or a view takes it out of the grid's list, so both loops run over copies.
  // The levels and views are detached here, not deleted.
  for (TcxGridLevel* l : std::vector<TcxGridLevel*>(FLevels)) l->SetParentComponent(nullptr);
  for (TcxCustomGridView* v : std::vector<TcxCustomGridView*>(FViews)) v->SetParentComponent(nullptr);
}

TcxGridLevel* TcxCustomGrid::Levels(int Index) const {
  if (Index < 0 || Index >= LevelCount()) IndexError(Index);
  return FLevels[size_t(Index)];
}
TcxCustomGridView* TcxCustomGrid::Views(int Index) const {
  if (Index < 0 || Index >= ViewCount()) IndexError(Index);
  return FViews[size_t(Index)];
}
// Without a level chosen explicitly the first one counts as active, and a grid without levels has
// none.
TcxGridLevel* TcxCustomGrid::ActiveLevel() const { return FActive ? FActive : FLevels.empty() ? nullptr : FLevels[0]; }
// "Focused" here means the view shown by the active level, whether or not the grid has the
// keyboard focus; TcxCustomGridView::Focused asks for both.
TcxCustomGridView* TcxCustomGrid::FocusedView() const {
  TcxGridLevel* l = ActiveLevel();
  return l ? l->GridView() : nullptr;
}

void TcxCustomGrid::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  // Views are reported before the levels whose GridView refers to them, and just those components
  // that Root owns.
  for (TcxCustomGridView* v : FViews)
    if (v->Owner() == Root) Proc(v);
  for (TcxGridLevel* l : FLevels)
    if (l->Owner() == Root) Proc(l);
  TcxControl::GetChildren(Proc, Root);
}

TcxCustomGridTableView* TcxCustomGrid::ShownTableView() const {
  TcxCustomGridView* v = FocusedView();
  return v ? v->AsTableView() : nullptr;
}

// Turns a column number that counts visible items into an index among all the items. With A
// visible, B hidden and C visible, column 1 gives index 2. It gives -1 for a negative column, one
// past the last, or no view.
int TcxCustomGrid::VisibleItemIndex(const TcxCustomGridTableView* View, int Col) const {
  if (!View || Col < 0) return -1;
  for (size_t i = 0; i < View->FItems.size(); ++i)
    if (View->FItems[i]->Visible && Col-- == 0) return int(i);
  return -1;
}

TcxCustomGridTableItem* TcxCustomGrid::VisibleItem(int Col) const {
  TcxCustomGridTableView* v = ShownTableView();
  int i = VisibleItemIndex(v, Col);
  return i < 0 ? nullptr : v->Items(i);
}

TStandardViewKind TcxCustomGrid::StandardViewKind() const {
  return ShownTableView() ? TStandardViewKind::Table : TStandardViewKind::None;
}

int TcxCustomGrid::ViewColumnCount() const {
  TcxCustomGridTableView* v = ShownTableView();
  int n = 0;
  for (int i = 0; v && i < v->ItemCount(); ++i) n += v->Items(i)->Visible ? 1 : 0;
  return n;
}

UnicodeString TcxCustomGrid::ViewColumnCaption(int Col) const {
  TcxCustomGridTableItem* c = VisibleItem(Col);
  return c ? c->Caption() : UnicodeString();
}

int32_t TcxCustomGrid::ViewColumnWidth(int Col) const {
  TcxCustomGridTableItem* c = VisibleItem(Col);
  return c ? c->Width() : 0;
}

bool TcxCustomGrid::ViewHeaderVisible() const {
  TcxCustomGridTableView* v = ShownTableView();
  return v && v->OptionsView()->Header;
}

int TcxCustomGrid::ViewRowCount() const {
  TcxCustomGridTableView* v = ShownTableView();
  return v ? v->DataController()->RowCount() : 0;
}

UnicodeString TcxCustomGrid::ViewCellText(int Row, int Col) const {
  TcxCustomGridTableView* v = ShownTableView();
  const int item = VisibleItemIndex(v, Col);
  // A valid index also proves that there is a table view, so v can be followed below without a
  // test of its own.
  if (item < 0) return {};
  TcxCustomDataController* dc = v->DataController();
  if (Row < 0 || Row >= dc->RowCount()) return {};
  const int rec = dc->RecordIndexOfRow(Row);
  // A lookup column's stored value is a key, so the text comes from its properties, which find the
  // record with that key. Other columns use the data controller's text.
  if (auto* p = dynamic_cast<const TcxCustomDBLookupEditProperties*>(v->Items(item)->Properties()))
    return p->DisplayText(dc->Values(rec, item));
  return dc->DisplayTexts(rec, item);
}

int TcxCustomGrid::ViewFocusedRow() const {
  TcxCustomGridTableView* v = ShownTableView();
  return v ? v->DataController()->FocusedRowIndex() : -1;
}

TcxGridEditingController* TcxCustomGrid::Editing() const {
  TcxCustomGridTableView* v = ShownTableView();
  return v ? v->Controller()->Editing() : nullptr;
}

// The reverse of VisibleItemIndex: counts the visible items before this one, so C behind a visible
// A and a hidden B is column 1. Hidden items, and items of a view that is not shown, give -1.
int TcxCustomGrid::VisibleColumnOf(const TcxCustomGridTableItem* Item) const {
  TcxCustomGridTableView* v = ShownTableView();
  if (!v || !Item || !Item->Visible) return -1;
  int col = 0;
  for (int i = 0; i < v->ItemCount(); ++i) {
    if (v->Items(i) == Item) return col;
    col += v->Items(i)->Visible ? 1 : 0;
  }
  return -1;
}

int TcxCustomGrid::ViewFocusedColumn() const {
  TcxCustomGridTableView* v = ShownTableView();
  return v ? VisibleColumnOf(v->Controller()->FocusedItem()) : -1;
}

TControl* TcxCustomGrid::ViewCellEditor(int& Row, int& Col) const {
  TcxGridEditingController* e = Editing();
  TcxCustomEdit* edit = e ? e->Edit() : nullptr;
  // Row and Col are left untouched when no editor is open; callers may read them just when the
  // result is not nullptr.
  if (!edit) return nullptr;
  Row = ViewFocusedRow();
  Col = VisibleColumnOf(e->EditingItem());
  return edit;
}

// A request to edit a cell counts as a double click on it. The result tells whether the cell
// exists, not whether an editor opened.
bool TcxCustomGrid::ViewUserEditCell(int Col, int Row) {
  TcxCustomGridTableView* v = ShownTableView();
  TcxCustomGridTableItem* c = VisibleItem(Col);
  if (!v || !c || Row < 0 || Row >= ViewRowCount()) return false;
  TcxGridEditingController* e = Editing();
  // A second double click on the cell being edited must not close and reopen its editor, nor raise
  // the event again.
  if (e && e->EditingItem() == c && ViewFocusedRow() == Row) return true;
  if (e) e->HideEdit(true);
  // The editor opens if no handler took the double click and the row really got the focus:
  // CellClick does not report a focus refused by OnCanFocusRecord, so the row is compared once
  // more.
  if (!v->CellClick(Row, c->Index(), mbLeft, ssDouble, true) && e && ViewFocusedRow() == Row) e->ShowEdit(c);
  return true;
}

void TcxCustomGrid::KeyDown(uint16_t& Key, TShiftState Shift) {
  TcxControl::KeyDown(Key, Shift);
  TcxGridEditingController* e = Editing();
  if (!Key || !e || (Shift & (ssCtrl | ssAlt))) return;
  // Also takes the focus back to an editor left open (its post failed).
  if ((Key == VK_RETURN || Key == VK_F2) && e->ShowEdit()) Key = 0;
}

void TcxCustomGrid::KeyPress(char16_t& Key) {
  TcxControl::KeyPress(Key);
  TcxGridEditingController* e = Editing();
  // Control characters such as Enter, Escape and Backspace lie below the space and do not start
  // editing. An open editor is left alone, since a character would replace all of its text.
  if (Key >= u' ' && e && !e->IsEditing() && e->ShowEditByChar(Key)) Key = 0;
}

// Col below 0 means the row as a whole: its record gets the focus without a cell click event.
// Otherwise the choice acts as a single left click on the cell.
bool TcxCustomGrid::ViewUserSelectCell(int Col, int Row) {
  TcxCustomGridTableView* v = ShownTableView();
  if (!v || Row < 0 || Row >= ViewRowCount()) return false;
  // Leaving the cell being edited posts it; picking it again changes nothing.
  if (TcxGridEditingController* e = Editing(); e && e->IsEditing()) {
    if (Row == ViewFocusedRow() && (Col < 0 || VisibleItem(Col) == e->EditingItem())) return true;
    e->HideEdit(true);
  }
  if (Col < 0) {
    v->FocusRecord(v->DataController()->RecordIndexOfRow(Row));
    return true;
  }
  // Looked up after the post above, whose handlers may have changed the items.
  TcxCustomGridTableItem* c = VisibleItem(Col);
  if (!c) return false;
  v->CellClick(Row, c->Index(), mbLeft, 0, false);
  return true;
}

bool TcxCustomGrid::ViewUserColumnClick(int Col) {
  auto* v = dynamic_cast<TcxGridTableView*>(ShownTableView());
  auto* c = dynamic_cast<TcxGridColumn*>(VisibleItem(Col));
  if (!v || !c) return false;
  v->ColumnHeaderClick(c);
  return true;
}

TcxControl* TcxGridSite::Container() const { return FView->Grid(); }
TcxCustomGridViewInfo* TcxGridSite::ViewInfo() const { return FView->ViewInfo(); }

// ---- views ----

TcxCustomGridView::TcxCustomGridView(TComponent* AOwner)
    : TcxControlChildComponent(AOwner), FSite(std::make_unique<TcxGridSite>(this)) {}

TcxCustomGridView::~TcxCustomGridView() { SetParentComponent(nullptr); }

// The previous data controller is destroyed together with its callbacks and its fields, so this
// belongs in a constructor, before items are added, and is followed by WireDataController.
void TcxCustomGridView::SetDataController(std::unique_ptr<TcxCustomDataController> c) {
  FDataController = std::move(c);
}

// Keeps each grid's list of views in step with the view's parent: out of the old grid's list, then
// to the end of the new one's.
void TcxCustomGridView::ControlChanged(TComponent* Old, TComponent* New) {
  if (auto* g = dynamic_cast<TcxCustomGrid*>(Old)) std::erase(g->FViews, this);
  if (New && !dynamic_cast<TcxCustomGrid*>(New)) throw EInvalidCast(u"A grid view belongs to a grid");
  if (auto* g = dynamic_cast<TcxCustomGrid*>(New)) g->FViews.push_back(this);
}

bool TcxCustomGridView::Focused() const {
  TcxCustomGrid* g = Grid();
  return g && g->Focused() && g->FocusedView() == this;
}

void TcxCustomGridView::SetFocused(bool Value) {
  TcxCustomGrid* g = Grid();
  // Setting false does nothing; the focus leaves a view when another one or another control takes
  // it.
  if (!g || !Value) return;
  // A view is shown through a level, so the level that holds it has to become active before the
  // grid's focus can count as the view's.
  for (int i = 0; i < g->LevelCount(); ++i)
    if (g->Levels(i)->GridView() == this) g->SetActiveLevel(g->Levels(i));
  if (g->CanFocus()) g->SetFocus();
}

void TcxCustomGridView::StoreToIniFile(const UnicodeString& AStorageName, bool AReCreate, uint8_t AOptions,
                                       const UnicodeString& ASaveViewName) {
  LastStorageOptions = AOptions;
  TcxLayoutStore store(AStorageName, AReCreate);
  // An empty view name stands for the component's own name, here and in the restoring methods, so
  // storing and restoring with the defaults meet in the same section.
  StoreLayout(store, ASaveViewName.empty() ? Name() : ASaveViewName, AOptions);
  store.Save();
}

void TcxCustomGridView::RestoreFromIniFile(const UnicodeString& AStorageName, bool, bool AChildrenDeleting,
                                           uint8_t AOptions, const UnicodeString& ARestoreViewName) {
  LastStorageOptions = AOptions;
  TcxLayoutStore store(AStorageName, false);
  RestoreLayout(store, ARestoreViewName.empty() ? Name() : ARestoreViewName, AChildrenDeleting, AOptions);
}

void TcxCustomGridView::StoreToRegistry(const UnicodeString& AStorageName, bool AReCreate, uint8_t AOptions,
                                        const UnicodeString& ASaveViewName) {
  LastStorageOptions = AOptions;
  auto store = TcxLayoutStore::FromRegistry(AStorageName, AReCreate);
  StoreLayout(*store, ASaveViewName.empty() ? Name() : ASaveViewName, AOptions);
  store->Save();
}

void TcxCustomGridView::RestoreFromRegistry(const UnicodeString& AStorageName, bool, bool AChildrenDeleting,
                                            uint8_t AOptions, const UnicodeString& ARestoreViewName) {
  LastStorageOptions = AOptions;
  auto store = TcxLayoutStore::FromRegistry(AStorageName, false);
  RestoreLayout(*store, ARestoreViewName.empty() ? Name() : ARestoreViewName, AChildrenDeleting, AOptions);
}

void TcxCustomGridView::StoreToStream(TStream& AStream) {
  TcxLayoutStore store;
  // The section has a fixed name, so a stream can be restored into a view with another name.
  // RestoreFromStream must use the same name and options.
  StoreLayout(store, u"View", gsoUseSummary);
  store.SaveToStream(AStream);
}

void TcxCustomGridView::RestoreFromStream(TStream& AStream) {
  TcxLayoutStore store(AStream);
  RestoreLayout(store, u"View", false, gsoUseSummary);
}

TcxCustomGridTableView::TcxCustomGridTableView(TComponent* AOwner)
    : TcxCustomGridView(AOwner),
      FController(std::make_unique<TcxCustomGridTableController>(this)),
      FStyles(std::make_unique<TcxCustomGridTableViewStyles>(this)),
      // The grid table view hands this out as its own kind of view data.
      FViewData(std::make_unique<TcxGridViewData>(this)),
      FViewInfo(std::make_unique<TcxCustomGridTableViewInfo>(this)),
      FOptionsData(std::make_unique<TcxGridTableOptionsData>()),
      FOptionsSelection(std::make_unique<TcxGridTableOptionsSelection>()),
      FOptionsView(std::make_unique<TcxGridTableOptionsView>()) {
  // Comes last in the constructor because the callbacks wired here use the controller and the view
  // data created above.
  SetDataController(std::make_unique<TcxGridDataController>(this));
  WireDataController();
}

// Connects the present data controller to this view. The callbacks read FController and FViewData
// when they run, so the controllers that derived constructors put in later are the ones used. Call
// it again after each SetDataController.
void TcxCustomGridTableView::WireDataController() {
  DataController()->OnDataChanged = [this] { DataChanged(); };
  DataController()->OnFocusedRecordChanged = [this](int prev, int now) {
    // The record under an open editor moved away (not by the editor's own post).
    if (TcxGridEditingController* e = FController->Editing(); e && !e->FPosting) e->HideEdit(false);
    // A view that the grid does not show at the moment has nothing to repaint, but its event is
    // still raised.
    if (TcxCustomGrid* g = Grid(); g && g->FocusedView() == this) g->Invalidate();
    OnFocusedRecordChanged(this, FViewData->RecordOf(prev), FViewData->RecordOf(now), false);
  };
}

TcxCustomGridTableView::~TcxCustomGridTableView() {
  // The editor is closed without posting while the items, the grid and the controllers it refers
  // to still exist.
  if (TcxGridEditingController* e = FController->Editing()) e->HideEdit(false);
  FClearing = true;
  // Removing the items below changes the data controller; without this its callbacks would reach a
  // view that is half destroyed and raise events for it.
  DataController()->OnDataChanged = nullptr;
  DataController()->OnFocusedRecordChanged = nullptr;
  // An item nobody owns belongs to its view and goes with it; owned ones stay with their owner.
  for (TcxCustomGridTableItem* i : std::vector<TcxCustomGridTableItem*>(FItems)) {
    // Both ways end in RemoveItem, which takes the item out of FItems; that is why the loop runs
    // over a copy.
    if (i->Owner()) i->SetGridView(nullptr);
    else delete i;
  }
}

TcxCustomGridTableItem* TcxCustomGridTableView::Items(int Index) const {
  if (Index < 0 || Index >= ItemCount()) IndexError(Index);
  return FItems[size_t(Index)];
}

int TcxCustomGridTableView::IndexOfItem(const TcxCustomGridTableItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : int(it - FItems.begin());
}

// Adds the item and its data field together, both at the end, which is what keeps an item's index
// equal to its field's. The field name is copied because SetFieldName had no view to pass it to if
// it was set earlier.
void TcxCustomGridTableView::AddItem(TcxCustomGridTableItem* Item) {
  FItems.push_back(Item);
  TcxCustomDataField* f = DataController()->AddItem(Item);
  if (auto* b = dynamic_cast<TcxGridItemDBDataBinding*>(Item->DataBinding())) f->FieldName = b->FieldName();
}

// The item leaves the list first, then an editor open on it closes, then its data field goes;
// afterwards the indexes of items and fields match again.
void TcxCustomGridTableView::RemoveItem(TcxCustomGridTableItem* Item) {
  std::erase(FItems, Item);
  FController->ItemRemoved(Item);
  DataController()->RemoveItem(Item);
}

void TcxCustomGridTableView::ClearItems() {
  // Freeing an item removes it from FItems through its destructor, so the loop needs a copy.
  for (TcxCustomGridTableItem* i : std::vector<TcxCustomGridTableItem*>(FItems)) i->Free();
}

TcxCustomGridTableItem* TcxCustomGridTableView::FindItemByName(UnicodeStringView AName) const {
  for (TcxCustomGridTableItem* i : FItems)
    if (SameText(i->Name(), AName)) return i;
  return nullptr;
}

int TcxCustomGridTableView::SortedItemCount() const {
  return DataController()->DataControllerInfo()->TotalSortingFieldList()->Count();
}

TcxCustomGridTableItem* TcxCustomGridTableView::SortedItems(int Index) const {
  return static_cast<TcxCustomGridTableItem*>(
      DataController()->DataControllerInfo()->TotalSortingFieldList()->Fields(Index)->Item());
}

void TcxCustomGridTableView::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  for (TcxCustomGridTableItem* i : FItems)
    if (i->Owner() == Root) Proc(i);
}

void TcxCustomGridTableView::Loaded() {
  TcxCustomGridView::Loaded();
  // The one reload that SetFieldName puts off while loading, done once the inherited part has
  // finished loading and the columns have their field names.
  if (auto* db = dynamic_cast<TcxDBDataController*>(DataController())) db->Reload();
}

// Runs after a change in the data. Record objects read their values from the data controller when
// asked, so they stay correct as long as the number of records is the same; with another number
// they are dropped and made anew when needed.
void TcxCustomGridTableView::DataChanged() {
  // Record objects stay while the records do (scripts may hold them).
  if (FViewData->Size() != size_t(DataController()->RecordCount())) FViewData->Clear();
  // What the grid shows follows (a window backend reads it again).
  if (TcxCustomGrid* g = Grid(); g && g->FocusedView() == this) g->Invalidate();
}

// The way to move the focus that respects OnCanFocusRecord. A record that is focused already gives
// true without asking. False means refused, with the focus unchanged. RecordIndex is a record
// index, not a row.
bool TcxCustomGridTableView::FocusRecord(int RecordIndex) {
  TcxCustomDataController* dc = DataController();
  if (RecordIndex == dc->FocusedRecordIndex()) return true;
  bool allow = true;
  OnCanFocusRecord(this, FViewData->RecordOf(RecordIndex), allow);
  if (!allow) return false;
  // The data controller calls back into this view, which closes an open editor without posting,
  // repaints and raises OnFocusedRecordChanged before this returns.
  dc->ChangeFocusedRecordIndex(RecordIndex);
  return true;
}

// Raises the click or double click event and then moves the focus to the cell. True means that a
// handler took the click, and then the focus stays where it was. A row or item out of range raises
// EListError.
bool TcxCustomGridTableView::CellClick(int RowIndex, int ItemIndex, TMouseButton Button, TShiftState Shift,
                                       bool Double) {
  // The cell given to handlers is a member that the next click fills again, so a handler must not
  // keep the pointer.
  FClickCell.GridRecord = FViewData->GetRecordByIndex(RowIndex);
  FClickCell.Item = Items(ItemIndex);
  FClickCell.Bounds = FClickCell.GridRecord->ViewInfo()->GetBoundsForInvalidate(FClickCell.Item);
  bool handled = false;
  (Double ? OnCellDblClick : OnCellClick)(this, &FClickCell, Button, Shift, handled);
  if (handled) return true;
  FocusRecord(FClickCell.GridRecord->RecordIndex());
  // The item becomes the focused one even when the record was refused; callers that need the row
  // compare it themselves, as ViewUserEditCell does.
  FController->SetFocusedItem(FClickCell.Item);
  return false;
}

// Writes one section for the view and one per item below it: a view stored as "Main" with a column
// colName gives "Main" and "Main/colName". Sections are erased before writing so that values of an
// earlier store do not survive.
void TcxCustomGridTableView::StoreLayout(TcxLayoutStore& store, const UnicodeString& section, uint8_t AOptions) {
  store.EraseSection(section);
  store.WriteInteger(section, u"ItemCount", ItemCount());
  for (int i = 0; i < ItemCount(); ++i) {
    TcxCustomGridTableItem* it = Items(i);
    // An item without a name is stored by its position, as "Main/Item2"; RestoreLayout matches
    // items by name and passes over the unnamed.
    UnicodeString s = section + u"/" + (it->Name().empty() ? u"Item" + IntToStr(i) : it->Name());
    store.EraseSection(s);
    store.WriteInteger(s, u"Index", i);
    store.WriteInteger(s, u"Width", it->Width());
    store.WriteBool(s, u"Visible", it->Visible);
    store.WriteInteger(s, u"SortOrder", it->SortOrder());
    if (AOptions & gsoUseSummary)
      if (auto* c = dynamic_cast<TcxGridColumn*>(it)) store.WriteInteger(s, u"FooterKind", c->Summary()->FooterKind);
  }
  if (AOptions & gsoUseFilter) store.WriteBool(section, u"Filtered", false);
}

void TcxCustomGridTableView::RestoreLayout(TcxLayoutStore& store, const UnicodeString& section, bool AChildrenDeleting,
                                           uint8_t AOptions) {
  // Nothing stored under this name leaves the view as it is, rather than resetting it to defaults.
  if (!store.SectionExists(section)) return;
  std::vector<std::pair<int, TcxCustomGridTableItem*>> order;
  BeginUpdate();
  try {
    // A copy, because the loop may free items and each one freed leaves FItems.
    for (TcxCustomGridTableItem* it : std::vector<TcxCustomGridTableItem*>(FItems)) {
      UnicodeString s = section + u"/" + it->Name();
      if (it->Name().empty() || !store.SectionExists(s)) {
        // Deleting is for named items that the stored layout does not know; without the flag they
        // are kept with their present settings.
        if (AChildrenDeleting && !it->Name().empty()) it->Free();
        continue;
      }
      it->SetWidth(store.ReadInteger(s, u"Width", it->Width()));
      it->Visible = store.ReadBool(s, u"Visible", it->Visible);
      // A stored number is brought into the range of the enumeration: 7 becomes 2 and -1 becomes
      // 0. SetSortOrder would raise for a value above the range and break off the restore.
      it->SetSortOrder(TcxDataSortOrder(std::clamp(store.ReadInteger(s, u"SortOrder", 0), 0, 2)));
      if (AOptions & gsoUseSummary)
        if (auto* c = dynamic_cast<TcxGridColumn*>(it))
          c->Summary()->FooterKind = TcxSummaryKind(std::clamp(store.ReadInteger(s, u"FooterKind", 0), 0, 5));
      order.emplace_back(store.ReadInteger(s, u"Index", int(order.size())), it);
    }
    // Items with the same stored index keep their present order among themselves, which needs the
    // stable sort.
    std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // Placing the items from the front leaves those already placed alone, as each later one comes
    // from further back. With A, B, C in the view and C = 0, A = 1 stored, the result is C, A, B:
    // items without a stored place end up behind.
    for (size_t k = 0; k < order.size(); ++k) MoveItem(order[k].second, int(k));
  } catch (...) {
    // The update is closed on the failing path too, or the view would remain locked in it.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TcxCustomGridTableView::MoveItem(TcxCustomGridTableItem* Item, int NewIndex) {
  int i = IndexOfItem(Item);
  if (i < 0) throw EInvalidOperation(u"The item belongs to another view");
  // A place out of range means the nearest end, so a large number moves the item last.
  NewIndex = std::clamp(NewIndex, 0, ItemCount() - 1);
  if (i == NewIndex) return;
  FItems.erase(FItems.begin() + i);
  // The item is already out of the list, so NewIndex is its final place: A moved to 2 in A, B, C,
  // D gives B, C, A, D. The data controller then makes the same move, or values would appear under
  // the wrong columns.
  FItems.insert(FItems.begin() + NewIndex, Item);
  DataController()->MoveItem(i, NewIndex);
}

TcxGridTableView::TcxGridTableView(TComponent* AOwner) : TcxCustomGridTableView(AOwner) {
  // Takes the place of the plain controller made by the base constructor; no item or editor exists
  // yet that could refer to the old one.
  FController = std::make_unique<TcxGridTableController>(this);
  FStyles = std::make_unique<TcxGridTableViewStyles>(this);
}

// The cast supposes that the items of such a view are columns; nothing here checks it, so other
// kinds of item must not be added to a grid table view.
TcxGridColumn* TcxGridTableView::Columns(int Index) const { return static_cast<TcxGridColumn*>(Items(Index)); }

// Copies the caption, width and visibility into the existing column. The column object, its
// binding and its place stay; nullptr and the column itself change nothing.
void TcxGridTableView::SetColumns(int Index, TcxGridColumn* Value) {
  TcxGridColumn* c = Columns(Index);
  if (!Value || Value == c) return;
  c->SetCaption(Value->Caption());
  c->SetWidth(Value->Width());
  c->Visible = Value->Visible;
}

TcxGridColumn* TcxGridTableView::CreateColumn() {
  // The column gets the view's owner. With an owner it outlives the view and is just detached from
  // it; if the view has none, the column goes with the view in its destructor.
  auto* c = new TcxGridColumn(Owner());
  c->SetGridView(this);
  return c;
}

void TcxGridTableView::ColumnHeaderClick(TcxGridColumn* AColumn) {
  // The event comes first and is raised even for a column that may not be sorted, so a handler can
  // change the sorting option for this very click.
  OnColumnHeaderClick(this, AColumn);
  if (!AColumn->Options()->Sorting) return;
  // Ascending turns into descending, and both none and descending into ascending, so clicks alone
  // do not return a column to unsorted.
  AColumn->SetSortOrder(AColumn->SortOrder() == soAscending ? soDescending : soAscending);
}

void TcxGridTableView::MoveColumn(TcxGridColumn* AColumn, int NewIndex) {
  int i = IndexOfItem(AColumn);
  MoveItem(AColumn, NewIndex);
  // Compared after the move because MoveItem limits the index: sending the last column further to
  // the right changes nothing and raises no event. A column of another view raises inside
  // MoveItem.
  if (IndexOfItem(AColumn) != i) OnColumnPosChanged(this, AColumn);
}

TcxGridDBTableView::TcxGridDBTableView(TComponent* AOwner) : TcxGridTableView(AOwner) {
  // Replaces the data controller that the base constructor made and wired. The new one starts
  // without callbacks, so it is wired again, and this happens before any item has added its field.
  SetDataController(std::make_unique<TcxGridDBDataController>(this));
  WireDataController();
}

TcxGridColumn* TcxGridDBTableView::CreateColumn() {
  auto* c = new TcxGridDBColumn(Owner());
  c->SetGridView(this);
  return c;
}

TcxGridBandedTableView::TcxGridBandedTableView(TComponent* AOwner)
    : TcxGridTableView(AOwner), FBands(std::make_unique<TcxGridBands>(this)) {
  // The third controller in a row: each constructor of the chain replaces the one before, and the
  // last one built stays.
  FController = std::make_unique<TcxGridBandedTableController>(this);
  FStyles = std::make_unique<TcxGridBandedTableViewStyles>(this);
}

TcxGridColumn* TcxGridBandedTableView::CreateColumn() {
  auto* c = new TcxGridBandedColumn(Owner());
  c->SetGridView(this);
  return c;
}

TcxGridDBBandedTableView::TcxGridDBBandedTableView(TComponent* AOwner) : TcxGridBandedTableView(AOwner) {
  SetDataController(std::make_unique<TcxGridDBDataController>(this));
  WireDataController();
}

TcxGridColumn* TcxGridDBBandedTableView::CreateColumn() {
  auto* c = new TcxGridDBBandedColumn(Owner());
  c->SetGridView(this);
  return c;
}

// ---- items ----

TcxCustomGridTableItem::TcxCustomGridTableItem(TComponent* AOwner)
    : TcxComponent(AOwner),
      FDataBinding(std::make_unique<TcxGridItemDataBinding>(this)),
      FProperties(std::make_unique<TcxTextEditProperties>()),
      FOptions(std::make_unique<TcxCustomGridTableItemOptions>()),
      FStyles(std::make_unique<TcxCustomGridTableItemStyles>(this)) {}

// Leaves the view before the object goes, which also closes an editor open on it and removes its
// data field.
TcxCustomGridTableItem::~TcxCustomGridTableItem() { SetGridView(nullptr); }

// The place where an item changes view. The old view lets it go before the new one takes it, so it
// is in one list at most; setting the same view again does nothing and keeps its position.
void TcxCustomGridTableItem::SetGridView(TcxCustomGridTableView* Value) {
  if (Value == FView) return;
  if (FView) FView->RemoveItem(this);
  FView = Value;
  if (Value) Value->AddItem(this);
}

// Searched for at each call, so it is right after moves and removals; -1 without a view.
int TcxCustomGridTableItem::Index() const { return FView ? FView->IndexOfItem(this) : -1; }

TComponent* TcxCustomGridTableItem::GetParentComponent() const { return FView; }

void TcxCustomGridTableItem::SetParentComponent(TComponent* Value) {
  auto* view = dynamic_cast<TcxCustomGridTableView*>(Value);
  if (Value && !view) throw EInvalidCast(u"A grid item belongs to a table view");
  SetGridView(view);
}

TcxDataSortOrder TcxCustomGridTableItem::SortOrder() const {
  return FView ? FView->DataController()->SortOrder(Index()) : soNone;
}

void TcxCustomGridTableItem::SetSortOrder(TcxDataSortOrder Value) {
  if (Value > soDescending) throw EArgumentException(u"Invalid sort order");
  // The sort order is kept by the view's data controller, not by the item, so an order set before
  // the item has a view is not remembered.
  if (!FView) return;
  if (FView->DataController()->IsProcessSorting) {
    // While the view loads the order is taken without sorting the records.
    FView->DataController()->Fields()->Items(Index())->SortOrder = Value;
    return;
  }
  FView->DataController()->ChangeSorting(Index(), Value);
}

bool TcxCustomGridTableItem::Focused() const { return FView && FView->Controller()->FocusedItem() == this; }

void TcxCustomGridTableItem::SetFocused(bool Value) {
  if (!FView) return;
  if (Value) FView->Controller()->SetFocusedItem(this);
  else if (Focused()) FView->Controller()->SetFocusedItem(nullptr);
}

// The value in the focused record, not in an open editor: text still being typed shows up here
// once HideEdit has posted it. Null when no record is focused.
Variant TcxCustomGridTableItem::EditValue() const {
  if (!FView || FView->DataController()->FocusedRecordIndex() < 0) return Null();
  return FView->DataController()->Values(FView->DataController()->FocusedRecordIndex(), Index());
}

void TcxCustomGridTableItem::SetEditValue(const Variant& Value) {
  if (!FView) throw EInvalidOperation(u"The item is in no view");
  // If the data controller refuses the value by raising, the event below is not sent, and HideEdit
  // keeps the editor open.
  FView->DataController()->SetEditValue(Index(), Value);
  FView->OnEditValueChanged(FView, this);
}

void TcxCustomGridTableItem::SetPropertiesClassName(const UnicodeString& Value) {
  // An open editor works with the properties object about to go.
  if (FView)
    if (TcxGridEditingController* e = FView->Controller()->Editing(); e && e->EditingItem() == this) e->HideEdit(false);
  // An empty name brings back the plain text properties that a new item starts with, so an item is
  // not left without properties.
  if (Value.empty()) {
    FProperties = std::make_unique<TcxTextEditProperties>();
    return;
  }
  auto p = CreateEditProperties(FindClass(Value));
  // The new object is made and checked before the old one is given up, so a class of another kind
  // raises and the item keeps its present properties.
  if (!p) throw EInvalidCast(u"Not an editor properties class: " + Value);
  FProperties = std::move(p);
}

// Describes this item's cell in the focused record, or gives nullptr without a view or a focused
// record. The result is the item's own FCell, filled again at each call, so it is good until the
// next one.
TcxGridTableDataCellViewInfo* TcxCustomGridTableItem::FocusedCellViewInfo() {
  if (!FView) return nullptr;
  TcxCustomGridRecord* r = FView->Controller()->FocusedRecord();
  if (!r) return nullptr;
  FCell.GridRecord = r;
  FCell.Item = this;
  FCell.Bounds = r->ViewInfo()->GetBoundsForInvalidate(this);
  return &FCell;
}

UnicodeString TcxCustomGridTableItem::GetDisplayText(TcxCustomGridRecord* ARecord) {
  return ARecord ? ARecord->DisplayTexts(Index()) : UnicodeString();
}

TcxGridColumn::TcxGridColumn(TComponent* AOwner)
    : TcxCustomGridTableItem(AOwner), FSummary(std::make_unique<TcxGridColumnSummary>()) {
  // Exchanges the plain options and styles of the base constructor for the column's kinds, which
  // add the column's own settings; the banded column does the same once more.
  SetOptions(std::make_unique<TcxGridColumnOptions>());
  SetStyles(std::make_unique<TcxGridColumnStyles>(this));
}

TcxGridDBColumn::TcxGridDBColumn(TComponent* AOwner) : TcxGridColumn(AOwner) {
  // The bound kind of data binding is what AddItem looks for when it copies the field name, so it
  // must be in place before the column joins a view.
  SetDataBinding(std::make_unique<TcxGridItemDBDataBinding>(this));
}

TcxGridBandedColumn::TcxGridBandedColumn(TComponent* AOwner)
    : TcxGridColumn(AOwner), FPosition(std::make_unique<TcxGridBandedColumnPosition>()) {
  SetOptions(std::make_unique<TcxGridBandedColumnOptions>());
  SetStyles(std::make_unique<TcxGridBandedColumnStyles>(this));
}

TcxGridDBBandedColumn::TcxGridDBBandedColumn(TComponent* AOwner) : TcxGridBandedColumn(AOwner) {
  SetDataBinding(std::make_unique<TcxGridItemDBDataBinding>(this));
}

}  // namespace qd4
