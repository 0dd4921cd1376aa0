/*
 * Holds the state of a grid: its counts, fixed part, cell sizes, current cell and first scrolled
 * cell, plus the texts and objects of a string grid. The setters keep the current cell inside the
 * grid and off the fixed part, and FocusCell is the path on which OnSelectCell can refuse a move.
 * Sizes and cells are stored sparsely, so an absent entry means the default size or an empty cell.
 * A change of count runs SizeChanged, where the string grid drops what no longer fits. The column
 * and row lists hold no text themselves and read and write through the grid.
 */
#include "platform/ui/Grids.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TCustomGrid, TCustomControl) {
  r.AddProperty(Published(u"ColCount", &TCustomGrid::ColCount, &TCustomGrid::SetColCount));
  r.AddProperty(Published(u"DefaultColWidth", &TCustomGrid::DefaultColWidth, &TCustomGrid::SetDefaultColWidth));
  r.AddProperty(Published(u"DefaultRowHeight", &TCustomGrid::DefaultRowHeight, &TCustomGrid::SetDefaultRowHeight));
  r.AddProperty(Published(u"FixedColor", &TCustomGrid::FixedColor, &TCustomGrid::SetFixedColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"FixedCols", &TCustomGrid::FixedCols, &TCustomGrid::SetFixedCols));
  r.AddProperty(Published(u"FixedRows", &TCustomGrid::FixedRows, &TCustomGrid::SetFixedRows));
  r.AddProperty(Published(u"GridLineWidth", &TCustomGrid::GridLineWidth, &TCustomGrid::SetGridLineWidth));
  r.AddProperty(Published(u"Options", &TCustomGrid::Options, &TCustomGrid::SetOptions, tkSet, u"TGridOptions"));
  r.AddProperty(Published(u"RowCount", &TCustomGrid::RowCount, &TCustomGrid::SetRowCount));
  r.AddProperty(
      Published(u"ScrollBars", &TCustomGrid::ScrollBars, &TCustomGrid::SetScrollBars, tkEnumeration, u"TScrollStyle"));
  r.AddEvent(EventProperty(u"OnSelectCell", u"TSelectCellEvent", &TCustomGrid::OnSelectCell));
  r.AddEvent(EventProperty(u"OnTopLeftChanged", u"TNotifyEvent", &TCustomGrid::OnTopLeftChanged));
}
QD4_IMPLEMENT_CLASS(TDrawGrid, TCustomGrid) {}
QD4_IMPLEMENT_CLASS(TStringGridStrings, TStrings) {}
QD4_IMPLEMENT_CLASS(TStringGrid, TDrawGrid) {
  r.AddEvent(EventProperty(u"OnSetEditText", u"TSetEditEvent", &TStringGrid::OnSetEditText));
}

namespace {
[[noreturn]] void GridIndexError() { throw EInvalidOperation(u"Grid index out of range"); }
}  // namespace

// ---- TCustomGrid ----

TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  SetParentColor(false);
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 320, 120);
}

// The count never drops below 1. With 5 columns, 1 fixed and Col 4, a count of 3 moves Col to 2,
// and a count of 1 leaves no fixed column and Col 0.
void TCustomGrid::SetColCount(int32_t v) {
  if (v < 1) v = 1;
  if (v == FColCount) return;
  int32_t old = FColCount;
  FColCount = v;
  // The fixed count is cut first because the current column is then pushed past it; this keeps it
  // below the column count, the same rule SetFixedCols enforces by raising.
  if (FFixedCols >= v) FFixedCols = v - 1;
  if (FCol >= v) FCol = v - 1;
  if (FCol < FFixedCols) FCol = FFixedCols;
  // Must come after the new count is stored, since the string grid's override reads ColCount and
  // RowCount to decide what to drop.
  SizeChanged(old, FRowCount);
  Changed(ccItems);
}

void TCustomGrid::SetRowCount(int32_t v) {
  if (v < 1) v = 1;
  if (v == FRowCount) return;
  int32_t old = FRowCount;
  FRowCount = v;
  if (FFixedRows >= v) FFixedRows = v - 1;
  if (FRow >= v) FRow = v - 1;
  if (FRow < FFixedRows) FRow = FFixedRows;
  SizeChanged(FColCount, old);
  Changed(ccItems);
}

// Raises on a bad count instead of adjusting it, before anything is changed. The current and left
// columns are then moved off the fixed part directly, without asking OnSelectCell.
void TCustomGrid::SetFixedCols(int32_t v) {
  if (v < 0) throw EInvalidOperation(u"Grid index out of range");
  if (v >= FColCount) throw EInvalidOperation(u"Fixed column count must be less than column count");
  FFixedCols = v;
  if (FCol < v) FCol = v;
  if (FLeftCol < v) FLeftCol = v;
  Changed(ccItems);
}

void TCustomGrid::SetFixedRows(int32_t v) {
  if (v < 0) throw EInvalidOperation(u"Grid index out of range");
  if (v >= FRowCount) throw EInvalidOperation(u"Fixed row count must be less than row count");
  FFixedRows = v;
  if (FRow < v) FRow = v;
  if (FTopRow < v) FTopRow = v;
  Changed(ccItems);
}

void TCustomGrid::SetDefaultColWidth(int32_t v) {
  FDefaultColWidth = std::max(0, v);
  // A new default applies to the whole grid, so widths set for single columns are forgotten.
  FColWidths.clear();
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int32_t v) {
  FDefaultRowHeight = std::max(0, v);
  FRowHeights.clear();
  Invalidate();
}

// Only columns given their own width are in the map; the rest follow the default. Looking up with
// find keeps a read from adding entries.
int32_t TCustomGrid::ColWidths(int32_t i) const {
  if (i < 0 || i >= FColCount) GridIndexError();
  auto it = FColWidths.find(i);
  return it == FColWidths.end() ? FDefaultColWidth : it->second;
}

void TCustomGrid::SetColWidths(int32_t i, int32_t v) {
  if (i < 0 || i >= FColCount) GridIndexError();
  FColWidths[i] = std::max(0, v);
  Invalidate();
}

int32_t TCustomGrid::RowHeights(int32_t i) const {
  if (i < 0 || i >= FRowCount) GridIndexError();
  auto it = FRowHeights.find(i);
  return it == FRowHeights.end() ? FDefaultRowHeight : it->second;
}

void TCustomGrid::SetRowHeights(int32_t i, int32_t v) {
  if (i < 0 || i >= FRowCount) GridIndexError();
  FRowHeights[i] = std::max(0, v);
  Invalidate();
}

void TCustomGrid::SetTopRow(int32_t v) {
  // The upper bound is never below the lower one, as std::clamp requires. With 5 rows and 1 fixed
  // the range is 1 to 4, so 0 becomes 1 and 9 becomes 4.
  v = std::clamp(v, FFixedRows, std::max(FFixedRows, FRowCount - 1));
  if (v == FTopRow) return;
  FTopRow = v;
  OnTopLeftChanged(this);
}

void TCustomGrid::SetLeftCol(int32_t v) {
  v = std::clamp(v, FFixedCols, std::max(FFixedCols, FColCount - 1));
  if (v == FLeftCol) return;
  FLeftCol = v;
  OnTopLeftChanged(this);
}

void TCustomGrid::CheckCell(int32_t ACol, int32_t ARow) const {
  if (ACol < 0 || ARow < 0 || ACol >= FColCount || ARow >= FRowCount) GridIndexError();
}

bool TCustomGrid::SelectCell(int32_t ACol, int32_t ARow) {
  // Starts as true so that a grid whose handler leaves it alone accepts the move.
  bool can = true;
  OnSelectCell(this, ACol, ARow, can);
  return can;
}

// Checks come before the question, so OnSelectCell is never asked about a cell outside the grid or
// a fixed one. A refusal leaves the cell as it was, and moving to the current cell succeeds
// without any event.
bool TCustomGrid::FocusCell(int32_t ACol, int32_t ARow) {
  CheckCell(ACol, ARow);
  if (ACol < FFixedCols || ARow < FFixedRows) GridIndexError();
  if (ACol == FCol && ARow == FRow) return true;
  if (!SelectCell(ACol, ARow)) return false;
  FCol = ACol;
  // Both coordinates are stored before the notifications, so a handler run by Click sees the new
  // cell.
  FRow = ARow;
  Changed(ccState);
  Click();
  return true;
}

// Adds up each earlier cell plus its grid line. With the default sizes, cell (2, 1) starts at x =
// 2 * (64 + 1) = 130 and y = 25, and measures 64 by 24.
TRect TCustomGrid::CellRect(int32_t ACol, int32_t ARow) const {
  CheckCell(ACol, ARow);
  int32_t x = 0, y = 0;
  for (int32_t c = 0; c < ACol; ++c) x += ColWidths(c) + FGridLineWidth;
  for (int32_t r = 0; r < ARow; ++r) y += RowHeights(r) + FGridLineWidth;
  return Bounds(x, y, ColWidths(ACol), RowHeights(ARow));
}

// The line after a cell counts as part of it: with default widths x = 64 is still column 0 and 65
// is column 1. A negative point returns before the outputs are set; past the last column or row,
// the missing one is -1.
bool TCustomGrid::MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) const {
  if (X < 0 || Y < 0) return false;
  int32_t x = 0, y = 0;
  ACol = ARow = -1;
  for (int32_t c = 0; c < FColCount; ++c) {
    x += ColWidths(c) + FGridLineWidth;
    if (X < x) {
      ACol = c;
      break;
    }
  }
  for (int32_t r = 0; r < FRowCount; ++r) {
    y += RowHeights(r) + FGridLineWidth;
    if (Y < y) {
      ARow = r;
      break;
    }
  }
  return ACol >= 0 && ARow >= 0;
}

// ---- TStringGridStrings ----

int TStringGridStrings::Count() const {
  // A list made without a grid is empty, which makes the index checks below raise before FGrid is
  // used.
  if (!FGrid) return 0;
  return FColumn ? FGrid->RowCount() : FGrid->ColCount();
}

UnicodeString TStringGridStrings::Get(int Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  // FIndex is the fixed coordinate: a column list walks down the rows, a row list walks across the
  // columns.
  return FColumn ? FGrid->Cells(FIndex, Index) : FGrid->Cells(Index, FIndex);
}

void TStringGridStrings::Put(int Index, const UnicodeString& S) {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  if (FColumn) FGrid->SetCells(FIndex, Index, S);
  else FGrid->SetCells(Index, FIndex, S);
}

TObject* TStringGridStrings::GetObject(int Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  return FColumn ? FGrid->Objects(FIndex, Index) : FGrid->Objects(Index, FIndex);
}

void TStringGridStrings::PutObject(int Index, TObject* AObject) {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  if (FColumn) FGrid->SetObjects(FIndex, Index, AObject);
  else FGrid->SetObjects(Index, FIndex, AObject);
}

// The number of lines is the grid's and does not shrink; only the contents go. Resetting FFill
// makes the next Insert start at the first cell again.
void TStringGridStrings::Clear() {
  for (int i = 0; i < Count(); ++i) {
    Put(i, u"");
    PutObject(i, nullptr);
  }
  FFill = 0;
}

void TStringGridStrings::Delete(int Index) {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  for (int i = Index; i + 1 < Count(); ++i) {
    Put(i, Get(i + 1));
    PutObject(i, GetObject(i + 1));
  }
  Put(Count() - 1, u"");
  PutObject(Count() - 1, nullptr);
}

void TStringGridStrings::Insert(int Index, const UnicodeString& S) {
  (void)Index;
  // The position asked for is ignored, since a grid line cannot grow; FFill alone decides which
  // cell is filled.
  if (FFill < Count()) Put(FFill++, S);
}

// ---- TStringGrid ----

TStringGrid::TStringGrid(TComponent* AOwner) : TDrawGrid(AOwner) {}
TStringGrid::~TStringGrid() = default;

UnicodeString TStringGrid::Cells(int32_t ACol, int32_t ARow) const {
  CheckCell(ACol, ARow);
  auto it = FCells.find({ACol, ARow});
  return it == FCells.end() ? UnicodeString() : it->second.Text;
}

void TStringGrid::SetCells(int32_t ACol, int32_t ARow, const UnicodeString& Value) {
  CheckCell(ACol, ARow);
  // Creates the entry when there is none and leaves an object already stored with the cell in
  // place.
  FCells[{ACol, ARow}].Text = Value;
  Invalidate();
}

TObject* TStringGrid::Objects(int32_t ACol, int32_t ARow) const {
  CheckCell(ACol, ARow);
  auto it = FCells.find({ACol, ARow});
  return it == FCells.end() ? nullptr : it->second.Object;
}

void TStringGrid::SetObjects(int32_t ACol, int32_t ARow, TObject* Value) {
  CheckCell(ACol, ARow);
  // The grid keeps a bare pointer and does not delete the object when the cell is cleared or
  // dropped.
  FCells[{ACol, ARow}].Object = Value;
}

TStrings* TStringGrid::Cols(int32_t Index) {
  if (Index < 0 || Index >= ColCount()) GridIndexError();
  // The flag in the key separates column 2 from row 2. A list is created on first use and the same
  // pointer is returned later; the caller must not delete it, and it dies when the grid shrinks
  // past its line.
  auto& p = FLines[{Index, true}];
  if (!p) p = std::make_unique<TStringGridStrings>(this, Index, true);
  return p.get();
}

TStrings* TStringGrid::Rows(int32_t Index) {
  if (Index < 0 || Index >= RowCount()) GridIndexError();
  auto& p = FLines[{Index, false}];
  if (!p) p = std::make_unique<TStringGridStrings>(this, Index, false);
  return p.get();
}

// Dropped cells do not return when the grid grows again. Taking the iterator that erase returns
// keeps the walk valid while entries are removed.
void TStringGrid::SizeChanged(int32_t, int32_t) {
  for (auto it = FCells.begin(); it != FCells.end();)
    if (it->first.first >= ColCount() || it->first.second >= RowCount()) it = FCells.erase(it);
    else ++it;
  for (auto it = FLines.begin(); it != FLines.end();)
    if ((it->first.second && it->first.first >= ColCount()) || (!it->first.second && it->first.first >= RowCount()))
      it = FLines.erase(it);
    else ++it;
}

}  // namespace qd4
