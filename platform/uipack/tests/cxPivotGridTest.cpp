/*
 * Drives a pivot grid through its public interface: fields are created, ordered within their
 * areas, and saved to and restored from a stream. The order AreaFields reports is compared as one
 * string built by Names. A stored layout is matched to fields by name, so the fields have to exist
 * before the restore.
 */
#include <gtest/gtest.h>

#include "platform/uipack/cxLayoutStore.h"
#include "platform/uipack/cxPivotGrid.h"

namespace qd4 {
namespace {

// Ends each name with a space, so an unnamed field still counts: pgfSum followed by an unnamed
// field gives pgfSum and two spaces.
UnicodeString Names(const std::vector<TcxPivotGridField*>& fields) {
  UnicodeString r;
  for (TcxPivotGridField* f : fields) r += f->Name() + u" ";
  return r;
}

struct PivotGrid : ::testing::Test {
  TComponent form;
  TcxPivotGrid* grid = new TcxPivotGrid(&form);
  TcxPivotGridField* Add(const char16_t* name, TcxPivotGridFieldArea area) {
    TcxPivotGridField* f = grid->CreateField();
    // An empty name skips SetName, which leaves the field unnamed for the layout test.
    if (*name) f->SetName(name);
    f->Area = area;
    return f;
  }
};

TEST_F(PivotGrid, AreaIndexOrdersTheFieldsOfAnArea) {
  TcxPivotGridField* a = Add(u"pgfYear", faColumn);
  TcxPivotGridField* b = Add(u"pgfRegion", faRow);
  TcxPivotGridField* c = Add(u"pgfMonth", faColumn);
  EXPECT_EQ(c->AreaIndex(), 1);
  c->SetAreaIndex(0);
  EXPECT_EQ(Names(grid->AreaFields(faColumn)), u"pgfMonth pgfYear ");
  // With two fields the last index is 1, so 9 puts the field at the end instead of failing.
  c->SetAreaIndex(9);
  EXPECT_EQ(Names(grid->AreaFields(faColumn)), u"pgfYear pgfMonth ");
  EXPECT_EQ(b->AreaIndex(), 0);
  EXPECT_EQ(a->Owner(), &form) << "fields belong to the grid's owner";
  // Deleting a field also takes it off the grid, so the count drops from three to two.
  delete a;
  EXPECT_EQ(grid->FieldCount(), 2);
}

TEST_F(PivotGrid, LayoutGoesThroughAStreamAndBack) {
  TcxPivotGridField* year = Add(u"pgfYear", faColumn);
  TcxPivotGridField* region = Add(u"pgfRegion", faRow);
  TcxPivotGridField* sum = Add(u"pgfSum", faData);
  TcxPivotGridField* unnamed = Add(u"", faFilter);
  region->Width = 140;
  sum->SortOrder = soDescending;
  year->Visible = false;
  TMemoryStream s;
  grid->StoreToStream(s);

  // The user moves things about; the stored layout puts them back.
  region->Area = faColumn;
  region->SetAreaIndex(0);
  region->Width = 20;
  sum->SortOrder = soNone;
  year->Visible = true;
  unnamed->Area = faData;
  // The store left the position at the end; the restore reads from the current one.
  s.SetPosition(0);
  grid->RestoreFromStream(s);
  EXPECT_EQ(region->Area, faRow);
  EXPECT_EQ(region->Width, 140);
  EXPECT_EQ(sum->SortOrder, soDescending);
  EXPECT_FALSE(year->Visible);
  EXPECT_EQ(Names(grid->AreaFields(faColumn)), u"pgfYear ");
  EXPECT_EQ(unnamed->Area, faData) << "a field the layout does not name keeps its place";
  EXPECT_EQ(Names(grid->AreaFields(faData)), u"pgfSum  ");
}

TEST_F(PivotGrid, OutOfRangeValuesInALayoutAreIgnored) {
  TcxPivotGridField* f = Add(u"pgfSum", faData);
  TcxLayoutStore store;
  store.WriteInteger(u"PivotGrid", u"FieldCount", 1);
  // The field's own section is the grid's section name, a slash and the field's name.
  store.WriteInteger(u"PivotGrid/pgfSum", u"Area", 17);
  store.WriteInteger(u"PivotGrid/pgfSum", u"SortOrder", -3);
  store.WriteInteger(u"PivotGrid/pgfSum", u"Width", -50);
  TMemoryStream s;
  store.SaveToStream(s);
  s.SetPosition(0);
  grid->RestoreFromStream(s);
  EXPECT_EQ(f->Area, faData);
  EXPECT_EQ(f->SortOrder, soNone);
  EXPECT_EQ(f->Width, 0);
}

}  // namespace
}  // namespace qd4
