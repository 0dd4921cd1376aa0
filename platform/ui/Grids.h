// Grids: TCustomGrid, TDrawGrid and TStringGrid.
//
// A grid has ColCount x RowCount cells, the first FixedCols columns and
// FixedRows rows fixed; the current cell (Col, Row) is never a fixed one.
// Moving to a cell, from code or by the user, asks OnSelectCell, which may
// refuse.  A string grid keeps a text and an object per cell; its Cols[i] and
// Rows[i] are live string lists over a column or a row.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/StdCtrls.h"

namespace qd4 {

using TGridOptions = uint32_t;
inline constexpr TGridOptions goFixedVertLine = 1u << 0, goFixedHorzLine = 1u << 1, goVertLine = 1u << 2,
                              goHorzLine = 1u << 3, goRangeSelect = 1u << 4, goDrawFocusSelected = 1u << 5,
                              goRowSizing = 1u << 6, goColSizing = 1u << 7, goRowMoving = 1u << 8,
                              goColMoving = 1u << 9, goEditing = 1u << 10, goTabs = 1u << 11, goRowSelect = 1u << 12,
                              goAlwaysShowEditor = 1u << 13, goThumbTracking = 1u << 14;

struct TGridRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

using TSelectCellEvent = TEvent<void(TObject* Sender, int32_t ACol, int32_t ARow, bool& CanSelect)>;
using TSetEditEvent = TEvent<void(TObject* Sender, int32_t ACol, int32_t ARow, const UnicodeString& Value)>;

class TCustomGrid : public TCustomControl {
  QD4_DECLARE_CLASS(TCustomGrid, TCustomControl)

 public:
  explicit TCustomGrid(TComponent* AOwner = nullptr);

  int32_t ColCount() const { return FColCount; }
  void SetColCount(int32_t v);
  int32_t RowCount() const { return FRowCount; }
  void SetRowCount(int32_t v);
  int32_t FixedCols() const { return FFixedCols; }
  // EInvalidOperation "Fixed column count must be less than column count".
  void SetFixedCols(int32_t v);
  int32_t FixedRows() const { return FFixedRows; }
  void SetFixedRows(int32_t v);
  int32_t DefaultColWidth() const { return FDefaultColWidth; }
  void SetDefaultColWidth(int32_t v);
  int32_t DefaultRowHeight() const { return FDefaultRowHeight; }
  void SetDefaultRowHeight(int32_t v);
  int32_t ColWidths(int32_t i) const;
  void SetColWidths(int32_t i, int32_t v);
  int32_t RowHeights(int32_t i) const;
  void SetRowHeights(int32_t i, int32_t v);
  TGridOptions Options() const { return FOptions; }
  void SetOptions(TGridOptions v) { FOptions = v; }
  int32_t GridLineWidth() const { return FGridLineWidth; }
  void SetGridLineWidth(int32_t v) { FGridLineWidth = std::max(0, v); }
  TColor FixedColor() const { return FFixedColor; }
  void SetFixedColor(TColor v) { FFixedColor = v; }
  TScrollStyle ScrollBars() const { return FScrollBars; }
  void SetScrollBars(TScrollStyle v) { FScrollBars = v; }
  int32_t TopRow() const { return FTopRow; }
  void SetTopRow(int32_t v);
  int32_t LeftCol() const { return FLeftCol; }
  void SetLeftCol(int32_t v);

  int32_t Col() const { return FCol; }
  void SetCol(int32_t v) { FocusCell(v, FRow); }
  int32_t Row() const { return FRow; }
  void SetRow(int32_t v) { FocusCell(FCol, v); }
  TGridRect Selection() const { return {FCol, FRow, FCol, FRow}; }
  // Moves the current cell when OnSelectCell agrees; EInvalidOperation "Grid
  // index out of range" outside the grid or on a fixed cell.  Answers whether
  // it moved.
  bool FocusCell(int32_t ACol, int32_t ARow);
  // The cell's rectangle in client coordinates (from column and row 0, ignoring scrolling).
  TRect CellRect(int32_t ACol, int32_t ARow) const;
  // The cell at a client point; false when none.
  bool MouseToCell(int32_t X, int32_t Y, int32_t& ACol, int32_t& ARow) const;

  TSelectCellEvent OnSelectCell;
  TNotifyEvent OnTopLeftChanged;

 protected:
  virtual bool SelectCell(int32_t ACol, int32_t ARow);
  virtual void SizeChanged(int32_t OldColCount, int32_t OldRowCount) {
    (void)OldColCount;
    (void)OldRowCount;
  }
  void CheckCell(int32_t ACol, int32_t ARow) const;

 private:
  int32_t FColCount = 5, FRowCount = 5, FFixedCols = 1, FFixedRows = 1;
  int32_t FDefaultColWidth = 64, FDefaultRowHeight = 24;
  std::map<int32_t, int32_t> FColWidths, FRowHeights;
  TGridOptions FOptions = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;
  int32_t FGridLineWidth = 1;
  TColor FFixedColor = clBtnFace;
  TScrollStyle FScrollBars = ssBoth;
  int32_t FCol = 1, FRow = 1, FTopRow = 1, FLeftCol = 1;
};

class TDrawGrid : public TCustomGrid {
  QD4_DECLARE_CLASS(TDrawGrid, TCustomGrid)

 public:
  using TCustomGrid::TCustomGrid;
};

class TStringGrid;

// A column or row of a string grid as a string list (see TStringGrid::Cols).
class TStringGridStrings : public TStrings {
  QD4_DECLARE_CLASS(TStringGridStrings, TStrings)

 public:
  TStringGridStrings(TStringGrid* AGrid = nullptr, int32_t AIndex = 0, bool AColumn = false)
      : FGrid(AGrid), FIndex(AIndex), FColumn(AColumn) {}

  int Count() const override;
  // Clears the cells; the next adds fill them from the first.
  void Clear() override;
  void Delete(int Index) override;
  // Fills the next cell after Clear (or after the last one added); past the
  // last cell the text is dropped.
  void Insert(int Index, const UnicodeString& S) override;

 protected:
  UnicodeString Get(int Index) const override;
  void Put(int Index, const UnicodeString& S) override;
  TObject* GetObject(int Index) const override;
  void PutObject(int Index, TObject* AObject) override;

 private:
  TStringGrid* FGrid;
  int32_t FIndex;
  bool FColumn;
  int FFill = 0;
};

class TStringGrid : public TDrawGrid {
  QD4_DECLARE_CLASS(TStringGrid, TDrawGrid)

 public:
  explicit TStringGrid(TComponent* AOwner = nullptr);
  ~TStringGrid() override;

  // Cells outside the grid raise EInvalidOperation "Grid index out of range".
  UnicodeString Cells(int32_t ACol, int32_t ARow) const;
  void SetCells(int32_t ACol, int32_t ARow, const UnicodeString& Value);
  TObject* Objects(int32_t ACol, int32_t ARow) const;
  void SetObjects(int32_t ACol, int32_t ARow, TObject* Value);
  // Live lists over a column or a row, owned by the grid.
  TStrings* Cols(int32_t Index);
  TStrings* Rows(int32_t Index);

  TSetEditEvent OnSetEditText;

 protected:
  void SizeChanged(int32_t OldColCount, int32_t OldRowCount) override;

 private:
  struct TCell {
    UnicodeString Text;
    TObject* Object = nullptr;
  };
  std::map<std::pair<int32_t, int32_t>, TCell> FCells;
  std::map<std::pair<int32_t, bool>, std::unique_ptr<TStringGridStrings>> FLines;
};

}  // namespace qd4
