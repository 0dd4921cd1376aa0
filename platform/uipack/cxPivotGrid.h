// The pack's pivot grid as far as its layout goes: the grid with its fields,
// each in an area (column, row, filter or data) at a place in it, with its
// width, visibility and sort order, kept and restored as the pack's layout
// stream (section "PivotGrid", one section "PivotGrid/<field name>" per named
// field).  A restored layout moves only the fields it names; the others keep
// their area and come after them.
#pragma once

#include <vector>

#include "platform/classes/Streams.h"
#include "platform/uipack/cxControls.h"
#include "platform/uipack/cxData.h"

namespace qd4 {

class TcxCustomPivotGrid;

enum TcxPivotGridFieldArea : uint8_t { faColumn, faRow, faFilter, faData };

class TcxPivotGridField : public TComponent {
  QD4_DECLARE_CLASS(TcxPivotGridField, TComponent)

 public:
  explicit TcxPivotGridField(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  ~TcxPivotGridField() override;
  // The grid the field belongs to; setting it moves the field to the end of
  // that grid's fields.
  TcxCustomPivotGrid* PivotGrid() const { return FPivotGrid; }
  void SetPivotGrid(TcxCustomPivotGrid* v);
  // The field's place among the grid's fields of its area, from 0.
  int32_t AreaIndex() const;
  void SetAreaIndex(int32_t v);

  UnicodeString Caption;
  TcxPivotGridFieldArea Area = faFilter;
  bool Visible = true;
  int32_t Width = 100;
  TcxDataSortOrder SortOrder = soNone;

 private:
  friend class TcxCustomPivotGrid;
  TcxCustomPivotGrid* FPivotGrid = nullptr;
};

class TcxCustomPivotGrid : public TcxControl {
  QD4_DECLARE_CLASS(TcxCustomPivotGrid, TcxControl)

 public:
  explicit TcxCustomPivotGrid(TComponent* AOwner = nullptr) : TcxControl(AOwner) {}
  ~TcxCustomPivotGrid() override;
  int32_t FieldCount() const { return static_cast<int32_t>(FFields.size()); }
  TcxPivotGridField* Fields(int32_t Index) const { return FFields.at(static_cast<size_t>(Index)); }
  // A new field of the grid, owned by the grid's owner (or the grid).
  TcxPivotGridField* CreateField();
  // The fields of an area in their order.
  std::vector<TcxPivotGridField*> AreaFields(TcxPivotGridFieldArea Area) const;

  void StoreToStream(TStream& AStream);
  void RestoreFromStream(TStream& AStream);

 private:
  friend class TcxPivotGridField;
  std::vector<TcxPivotGridField*> FFields;
};

class TcxPivotGrid : public TcxCustomPivotGrid {
  QD4_DECLARE_CLASS(TcxPivotGrid, TcxCustomPivotGrid)

 public:
  using TcxCustomPivotGrid::TcxCustomPivotGrid;
};

// Puts the pivot grid's classes and enumerations into the registries, for stored forms that hold them.
void RegisterPivotGridClasses();

}  // namespace qd4
