/*
 * Keeps a pivot grid's fields in one flat list, FFields, and derives the order within an area from
 * it: a field's area index is its rank among the listed fields with the same Area. Joining a grid,
 * leaving it and changing place are therefore edits of that list, and grid and field each undo the
 * link between them when destroyed. Storing writes a section per named field; restoring applies
 * those values and then rebuilds the list sorted by area and stored place.
 */
#include "platform/uipack/cxPivotGrid.h"

#include <algorithm>

#include "platform/classes/Published.h"
#include "platform/classes/TypeNames.h"
#include "platform/uipack/cxLayoutStore.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TcxPivotGridField, TComponent) {
  r.AddProperty(Published(u"PivotGrid", &TcxPivotGridField::PivotGrid, &TcxPivotGridField::SetPivotGrid));
  r.AddProperty(Published(u"Caption", &TcxPivotGridField::Caption));
  r.AddProperty(Published(u"Area", &TcxPivotGridField::Area, tkEnumeration, u"TcxPivotGridFieldArea"));
  r.AddProperty(Published(u"AreaIndex", &TcxPivotGridField::AreaIndex, &TcxPivotGridField::SetAreaIndex));
  r.AddProperty(Published(u"Visible", &TcxPivotGridField::Visible));
  r.AddProperty(Published(u"Width", &TcxPivotGridField::Width));
  r.AddProperty(Published(u"SortOrder", &TcxPivotGridField::SortOrder, tkEnumeration, u"TcxGridSortOrder"));
}
QD4_IMPLEMENT_CLASS(TcxCustomPivotGrid, TcxControl) {}
QD4_IMPLEMENT_CLASS(TcxPivotGrid, TcxCustomPivotGrid) {}

void RegisterPivotGridClasses() {
  RegisterClasses({TcxPivotGrid::StaticClass(), TcxPivotGridField::StaticClass()});
  RegisterEnumType(u"TcxPivotGridFieldArea", {u"faColumn", u"faRow", u"faFilter", u"faData"});
}

TcxPivotGridField::~TcxPivotGridField() { SetPivotGrid(nullptr); }

void TcxPivotGridField::SetPivotGrid(TcxCustomPivotGrid* v) {
  // Setting the same grid again changes nothing, so the field keeps its place instead of going to
  // the end.
  if (FPivotGrid == v) return;
  if (FPivotGrid) {
    auto& f = FPivotGrid->FFields;
    f.erase(std::remove(f.begin(), f.end(), this), f.end());
  }
  FPivotGrid = v;
  if (v) v->FFields.push_back(this);
}

int32_t TcxPivotGridField::AreaIndex() const {
  if (!FPivotGrid) return -1;
  const auto in = FPivotGrid->AreaFields(Area);
  return static_cast<int32_t>(std::find(in.begin(), in.end(), this) - in.begin());
}

void TcxPivotGridField::SetAreaIndex(int32_t v) {
  if (!FPivotGrid) return;
  auto& all = FPivotGrid->FFields;
  // The field leaves the list first, so v counts places among the area's other fields. With A, B,
  // C in an area, A.SetAreaIndex(1) sees B, C and lands before C, giving B, A, C.
  all.erase(std::find(all.begin(), all.end(), this));
  // Before the field now at place v of the area, or after the area's last.
  const auto in = FPivotGrid->AreaFields(Area);
  // A negative or too large v puts the field after the area's last one; in an area with no other
  // field it goes to the end of the whole list.
  auto at = all.end();
  if (v >= 0 && static_cast<size_t>(v) < in.size()) at = std::find(all.begin(), all.end(), in[size_t(v)]);
  else if (!in.empty()) at = std::find(all.begin(), all.end(), in.back()) + 1;
  all.insert(at, this);
}

TcxCustomPivotGrid::~TcxCustomPivotGrid() {
  // The pointers are cleared directly because SetPivotGrid would erase from FFields while this
  // loop walks it.
  for (TcxPivotGridField* f : FFields) f->FPivotGrid = nullptr;
  FFields.clear();
}

TcxPivotGridField* TcxCustomPivotGrid::CreateField() {
  auto* f = new TcxPivotGridField(Owner() ? Owner() : this);
  f->SetPivotGrid(this);
  return f;
}

std::vector<TcxPivotGridField*> TcxCustomPivotGrid::AreaFields(TcxPivotGridFieldArea Area) const {
  std::vector<TcxPivotGridField*> r;
  for (TcxPivotGridField* f : FFields)
    if (f->Area == Area) r.push_back(f);
  return r;
}

namespace {
constexpr const char16_t* kSection = u"PivotGrid";
}

void TcxCustomPivotGrid::StoreToStream(TStream& AStream) {
  TcxLayoutStore store;
  store.WriteInteger(kSection, u"FieldCount", FieldCount());
  for (TcxPivotGridField* f : FFields) {
    if (f->Name().empty()) continue;
    const UnicodeString s = UnicodeString(kSection) + u"/" + f->Name();
    store.WriteInteger(s, u"Area", f->Area);
    store.WriteInteger(s, u"AreaIndex", f->AreaIndex());
    store.WriteBool(s, u"Visible", f->Visible);
    store.WriteInteger(s, u"Width", f->Width);
    store.WriteInteger(s, u"SortOrder", f->SortOrder);
  }
  store.SaveToStream(AStream);
}

void TcxCustomPivotGrid::RestoreFromStream(TStream& AStream) {
  TcxLayoutStore store(AStream);
  if (!store.SectionExists(kSection)) return;
  // Named fields by area and stored place; the others after them, in their order.
  struct TPlace {
    int32_t Area, Index, Order;
    TcxPivotGridField* Field;
  };
  std::vector<TPlace> places;
  for (TcxPivotGridField* f : FFields) {
    const UnicodeString s = UnicodeString(kSection) + u"/" + f->Name();
    const int32_t order = static_cast<int32_t>(places.size());
    if (f->Name().empty() || !store.SectionExists(s)) {
      // A place of 1 << 30 sorts behind ordinary stored places of the same area.
      places.push_back({f->Area, 1 << 30, order, f});
      continue;
    }
    const int32_t area = store.ReadInteger(s, u"Area", f->Area);
    // An area outside the enumeration is ignored. The new Area is set before the place is recorded
    // below, so the field sorts within the area it moves to.
    if (area >= faColumn && area <= faData) f->Area = static_cast<TcxPivotGridFieldArea>(area);
    f->Visible = store.ReadBool(s, u"Visible", f->Visible);
    f->Width = std::max(0, store.ReadInteger(s, u"Width", f->Width));
    const int32_t sort = store.ReadInteger(s, u"SortOrder", f->SortOrder);
    if (sort >= soNone && sort <= soDescending) f->SortOrder = static_cast<TcxDataSortOrder>(sort);
    places.push_back({f->Area, store.ReadInteger(s, u"AreaIndex", 0), order, f});
  }
  // Order, the position in the old list, settles equal places: two fields both stored at 0 stay in
  // their present order.
  std::stable_sort(places.begin(), places.end(), [](const TPlace& a, const TPlace& b) {
    return a.Area != b.Area ? a.Area < b.Area : a.Index != b.Index ? a.Index < b.Index : a.Order < b.Order;
  });
  FFields.clear();
  for (const TPlace& p : places) FFields.push_back(p.Field);
}

}  // namespace qd4
