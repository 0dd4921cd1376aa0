/*
 * Exercises the script bindings of grids, tree lists, vertical grids, editors and page controls,
 * from registration to events. Many tests run a short script over fresh objects and compare the
 * text of r, while the data-bound ones attach datasets filled in C++ and check both sides. The
 * adapter tests take procedures from a script that has run, call them through event adapters and
 * look at which var parameters come back. A stored form is read, used and written again, and two
 * tests pin registrations. Objects that scripts leave behind come back as handles, which C++ turns
 * into pointers and deletes.
 */
#include "scriptlib/packs/DevExpr_RTTI.h"

#include <gtest/gtest.h>

#include "LibScript.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/Forms.h"
#include "platform/uipack/cxDataClasses.h"
#include "platform/uipack/cxLibrary.h"
#include "scriptlib/SymbolDump.h"
#include "scriptlib/packs/DevExpr_RTTIEvents.h"

namespace qd4::test {
namespace {

struct TCase {
  const char* Script;    // statements; the result goes to r
  const char* Expected;  // r as text
};

// Runs each case after Setup (declarations and statements that build the objects).
void RunCases(const char* Decls, const char* Setup, std::initializer_list<TCase> cases) {
  // Setup runs again for each case in a script of its own, so a case sees nothing an earlier one
  // changed and the order of cases is free.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    // r is a Variant: a boolean put into it directly reads as True, while BoolToStr gives -1 or 0,
    // and both forms appear among the expected texts.
    auto s = RunScript(std::string("var r: Variant;\n") + Decls + "\nbegin\n" + Setup + "\n" + c.Script + "\nend.");
    EXPECT_EQ(Str(s->GetVariables(u"r")), c.Expected);
  }
}

const char kGridDecls[] =
    "var g: TcxGrid; v: TcxGridTableView; c0, c1: TcxGridColumn; dc: TcxCustomDataController; i: Integer;";
// Values takes the record first and the item second. The records are (b, 10), (a, 5) and (c, 7),
// so the orders differ: 0 1 2 unsorted, 1 0 2 by name and 1 2 0 by sum.
const char kGridSetup[] = R"(
  g := TcxGrid.Create(nil);
  v := TcxGridTableView.Create(g);
  c0 := v.CreateColumn; c0.Name := 'cName';
  c1 := v.CreateColumn; c1.Name := 'cSum';
  dc := v.DataController;
  dc.RecordCount := 3;
  dc.Values[0, 0] := 'b'; dc.Values[0, 1] := 10;
  dc.Values[1, 0] := 'a'; dc.Values[1, 1] := 5;
  dc.Values[2, 0] := 'c'; dc.Values[2, 1] := 7;)";

// Row index and record index part once a sort is on. Sorting c0 ascending puts record 1 in row 0,
// so the text is 'a', record index 1, order 1 and one sorted item: a111. Order 2 on c1 is
// descending and brings the 10 of record 0 to the top, hence b2. Going back to soNone leaves no
// sorted item and restores the record order, with b first.
TEST(DevExprLibrary, DataControllerAndGridView) {
  // Footer values come in the order the items were added: the sum 10 + 5 + 7 = 22, the greatest
  // name c, the count 3, and then skSum itself as 1. After GoToNext from row 0, -111 stands for
  // True, one selected record and record index 1. FindItemByName finds cSum whatever the case, and
  // index 1 plus index 1 gives 2. The hit test at x = 70 falls left of the 128 edge checked before
  // it, in the second column.
  RunCases(
      kGridDecls, kGridSetup,
      {
          {"r := dc.Values[1, 0] + IntToStr(dc.Values[2, 1]);", "a7"},
          {"r := dc.RecordCount + v.ColumnCount + v.ItemCount;", "7"},
          {"i := dc.AppendRecord; dc.Values[i, 0] := 'd'; r := IntToStr(i) + dc.Values[3, 0] + IntToStr(dc.RowCount);",
           "3d4"},
          // Sorting: the records keep their indices, the rows follow the order.
          {"c0.SortOrder := soAscending; r := v.ViewData.GetRecordByIndex(0).Values[0] +"
           " IntToStr(v.ViewData.GetRecordByIndex(0).RecordIndex) + IntToStr(c0.SortOrder) + "
           "IntToStr(v.SortedItemCount);",
           "a111"},
          {"c1.SortOrder := 2; r := v.ViewData.GetRecordByIndex(0).Values[0] + IntToStr(c1.SortOrder);", "b2"},
          {"c1.SortOrder := soDescending; c1.SortOrder := soNone; r := v.ViewData.GetRecordByIndex(0).Values[0] +"
           " IntToStr(v.SortedItemCount);",
           "b0"},
          // Footer summaries over the records.
          {"with dc.Summary.FooterSummaryItems.Add do begin Kind := skSum; ItemLink := c1; end;"
           "with dc.Summary.FooterSummaryItems.Add do begin Kind := skMax; ItemLink := c0; end;"
           "with dc.Summary.FooterSummaryItems.Add do begin Kind := skCount; ItemLink := c1; end;"
           "r := IntToStr(dc.Summary.FooterSummaryValues[0]) + dc.Summary.FooterSummaryValues[1] +"
           " IntToStr(dc.Summary.FooterSummaryValues[2]) + IntToStr(dc.Summary.FooterSummaryItems.Items[0].Kind);",
           "22c31"},
          // Focus and the walk through the rows.
          {"dc.FocusedRecordIndex := 2; r := IntToStr(v.Controller.FocusedRecordIndex) +"
           " BoolToStr(v.Controller.FocusedRecord.Focused) + c0.EditValue;",
           "2-1c"},
          {"r := ''; dc.GotoFirst; while not dc.IsEOF do begin r := r + dc.Values[dc.FocusedRecordIndex, 0];"
           " dc.GotoNext; end;",
           "bac"},
          {"dc.FocusedRecordIndex := 0; dc.SetEditValue(1, 42); c0.EditValue := 'z'; r := dc.Values[0, 0] +"
           " IntToStr(dc.Values[0, 1]);",
           "z42"},
          {"dc.DeleteRecord(0); r := dc.Values[0, 0] + IntToStr(dc.RecordCount);", "a2"},
          {"dc.FocusedRecordIndex := 1; dc.DeleteSelection; r := dc.Values[1, 0] + IntToStr(dc.RecordCount);", "c2"},
          {"v.Controller.FocusedRecordIndex := 0; r := BoolToStr(v.Controller.GoToNext(False, True)) +"
           " IntToStr(v.Controller.SelectedRecordCount) + IntToStr(v.Controller.SelectedRecords[0].RecordIndex);",
           "-111"},
          // BeginLoad/EndLoad leave the sorting flag False; items by name and field.
          {"v.BeginLoad; v.EndLoad; r := v.FindItemByName('csum').Index + v.Columns[1].Index;", "2"},
          {"r := v.ViewData.GetRecordByIndex(1).DisplayTexts[1];", "5"},
          // The record's bounds: element 2 is the right edge of its cell.
          {"r := v.ViewData.GetRecordByIndex(1).ViewInfo.GetBoundsForInvalidate(c1); r := r[2];", "128"},
          {"r := TcxGridRecordCellHitTest(v.Site.ViewInfo.GetHitTest(70, 45)).Item.Name +"
           " IntToStr(v.Site.ViewInfo.GetHitTest(70, 45).HitTestCode);",
           "cSum3"},
      });
}

// The setup has records 0 to 2, items 0 and 1 and no footer summary, and sort orders end at 2, so
// each statement steps just outside one range. The same setup runs without error in the test
// above, which leaves the added statement as the one that throws.
TEST(DevExprLibrary, DataControllerRejectsIndicesOutside) {
  for (const char* statement : {"r := dc.Values[3, 0];", "r := dc.Values[0, 2];", "dc.Values[-1, 0] := 1;",
                                "r := dc.Summary.FooterSummaryValues[0];", "c0.SortOrder := 3;"}) {
    SCOPED_TRACE(statement);
    EXPECT_THROW(RunScript(std::string("var r: Variant;\n") + kGridDecls + "\nbegin\n" + kGridSetup + "\n" + statement +
                           "\nend."),
                 Exception);
  }
}

// Trace of 3c 3 x1 44 id: there are three records, and index 1 holds c because the names run b, c,
// d. Focusing index 2 moves the dataset to RecNo 3, as indices start at 0 and RecNo at 1. Writing
// Values[0, 0] takes the dataset to record 1 and changes it there. An appended record counts on
// both sides, and 'ID' finds the column of field id.
TEST(DevExprLibrary, DatabaseViewFollowsItsDataSet) {
  InitLibraries();
  TClientDataSet cds;
  cds.FieldDefs()->Add(u"id", ftInteger);
  cds.FieldDefs()->Add(u"name", ftString, 20);
  cds.CreateDataSet();
  for (int i = 1; i <= 3; ++i) {
    cds.Append();
    cds.FieldByName(u"id")->SetValue(Variant(i * 10));
    cds.FieldByName(u"name")->SetValue(Variant(UnicodeString(1, char16_t(u'a' + i))));
    cds.Post();
  }
  TDataSource ds;
  ds.SetDataSet(&cds);
  // The columns are created name first and id second, the reverse of the dataset's fields, so an
  // item index in Values follows the column and its FieldName, not the field's position.
  auto s = RunScript(R"(
var v: TcxGridDBTableView; c: TcxGridDBColumn; r, t: String; i: Integer;
begin
  v := TcxGridDBTableView.Create(nil);
  c := v.CreateColumn; c.DataBinding.FieldName := 'name';
  c := v.CreateColumn; c.DataBinding.FieldName := 'id';
  v.DataController.DataSource := ds;
  r := IntToStr(v.DataController.RecordCount) + v.DataController.Values[1, 0];
  v.DataController.FocusedRecordIndex := 2;
  r := r + ' ' + IntToStr(ds.DataSet.RecNo);
  v.DataController.Values[0, 0] := 'x';
  r := r + ' ' + ds.DataSet.FieldByName('name').AsString + IntToStr(ds.DataSet.RecNo);
  i := v.DataController.AppendRecord;
  v.DataController.Values[i, 1] := 99;
  r := r + ' ' + IntToStr(ds.DataSet.RecordCount) + IntToStr(v.DataController.RecordCount);
  t := TcxGridDBColumn(v.DataController.GetItemByFieldName('ID')).DataBinding.FieldName;
  r := r + ' ' + t;
  v.Free;
end.)",
                     u"PascalScript", [&](TfsScript& sc) { sc.AddObject(u"ds", &ds); });
  EXPECT_EQ(Str(s->GetVariables(u"r")), "3c 3 x1 44 id");
  // A move of the dataset moves the focus.
  TcxGridDBTableView view(nullptr);
  view.CreateColumn();
  view.DataController()->SetDataSource(&ds);
  // First and then Next give RecNo 2 wherever the script left the dataset, and that is focus index
  // 1.
  cds.First();
  cds.Next();
  EXPECT_EQ(view.DataController()->FocusedRecordIndex(), 1);
}

// A tree of records: id, parent (none at the top), name.
void FillTree(TClientDataSet& cds) {
  const struct {
    int Id, Parent;
    const char16_t* Name;
  } rows[] = {{1, 0, u"Россия"}, {2, 1, u"Москва"}, {3, 1, u"Тверь"}, {4, 2, u"Арбат"}, {5, 0, u"Казахстан"}};
  for (const auto& r : rows) {
    cds.Append();
    cds.FieldByName(u"id")->SetValue(Variant(r.Id));
    // A top record keeps its parent field empty instead of holding 0.
    if (r.Parent) cds.FieldByName(u"parent")->SetValue(Variant(r.Parent));
    cds.FieldByName(u"name")->SetValue(Variant(UnicodeString(r.Name)));
    cds.Post();
  }
}

// A breadcrumb edit bound to an open dataset, or to one that opens later,
// shows its records as the tree of paths; the dataset's notices of the
// breadcrumb's own walk through it do not make it build again.
TEST(DevExprLibrary, DatabaseBreadcrumbBindsToOpenAndOpeningDataSets) {
  InitLibraries();
  TClientDataSet rows;
  rows.FieldDefs()->Add(u"id", ftInteger);
  rows.FieldDefs()->Add(u"parent", ftInteger);
  rows.FieldDefs()->Add(u"name", ftString, 20);
  rows.CreateDataSet();
  FillTree(rows);
  // Both passes start from this copy of the filled rows, so the record appended in one pass is
  // absent from the next.
  const Variant packet = rows.Data();
  for (bool openFirst : {true, false}) {
    SCOPED_TRACE(openFirst ? "open, then bound" : "bound, then opened");
    TClientDataSet cds;
    TDataSource ds;
    ds.SetDataSet(&cds);
    if (openFirst) {
      cds.SetData(packet);
      // Leaves the dataset on record 2, so that the script's variable at can show whether the
      // breadcrumb's walk put the position back; in the other pass a freshly opened dataset stands
      // on 1.
      cds.MoveBy(1);
    }
    // The loop asks for keys 1 to 6 and finds five, since key 6 is appended only afterwards; its
    // node then appears without binding again. ListSource is set after the three field names, and
    // where the dataset is still closed, the packet opens it only after that.
    auto s = RunScript(R"(
var b: TdxDBBreadcrumbEdit; r: String; k, at: Integer;
begin
  b := TdxDBBreadcrumbEdit.Create(nil);
  b.KeyField := 'id'; b.ParentKeyField := 'parent'; b.NameField := 'name';
  b.ListSource := ds;
  if not ds.DataSet.Active then TClientDataSet(ds.DataSet).Data := packet;
  at := ds.DataSet.RecNo;
  for k := 1 to 6 do
    if b.Controller.FindNodeByKeyValue(k) <> nil then r := r + IntToStr(b.Controller.FindNodeByKeyValue(k).KeyValue);
  ds.DataSet.Append; ds.DataSet.FieldByName('id').AsInteger := 6; ds.DataSet.FieldByName('parent').AsInteger := 4;
  ds.DataSet.FieldByName('name').AsString := 'дом 1'; ds.DataSet.Post;
  r := r + ' ' + IntToStr(b.Controller.FindNodeByKeyValue(6).KeyValue);
  bc := b;
end.)",
                       u"PascalScript", [&](TfsScript& sc) {
                         sc.AddObject(u"ds", &ds);
                         sc.AddVariable(u"packet", u"Variant", packet);
                         sc.AddVariable(u"bc", u"TdxDBBreadcrumbEdit", Variant(0));
                       });
    EXPECT_EQ(Str(s->GetVariables(u"r")), "12345 6");
    EXPECT_EQ(s->GetVariables(u"at").AsInteger(), openFirst ? 2 : 1) << "the walk comes back to the current record";
    auto* b = dynamic_cast<TdxDBBreadcrumbEdit*>(ObjectFromHandle(s->GetVariables(u"bc").AsInteger()));
    ASSERT_NE(b, nullptr);
    // The script created the breadcrumb with a nil owner, so the test owns it from here. Being
    // declared later, it is destroyed before ds and cds, to which it is bound.
    std::unique_ptr<TdxDBBreadcrumbEdit> own(b);
    // Россия and Казахстан are the two records without a parent.
    EXPECT_EQ(b->Root()->Count(), 2);
    // The path runs over records 1, 2, 4 and 6, so the record appended by the script sits under
    // its own parent, four levels down.
    ASSERT_NE(b->FindNodeByPath(u"Россия\\Москва\\Арбат\\дом 1"), nullptr);
    EXPECT_EQ(b->FindNodeByPath(u"Россия\\Тверь")->Path(), u"Россия\\Тверь");
    EXPECT_EQ(cds.RecNo(), 6) << "the appended record stays current";
    // Closing empties the tree; opening again fills it.
    cds.Close();
    EXPECT_EQ(b->Root()->Count(), 0);
    cds.SetData(packet);
    EXPECT_EQ(b->Root()->Count(), 2);
  }
}

// Records loaded into a memory dataset, from a file or from another
// dataset's Data, are there after the load, as a client dataset loads them.
TEST(DevExprLibrary, MemoryDataLoadsItsRecords) {
  InitLibraries();
  TempFolder dir;
  TClientDataSet src;
  src.FieldDefs()->Add(u"id", ftInteger);
  src.FieldDefs()->Add(u"name", ftWideString, 30);
  src.FieldDefs()->Add(u"price", ftFloat);
  src.FieldDefs()->Add(u"sum", ftCurrency);
  src.FieldDefs()->Add(u"day", ftDateTime);
  src.FieldDefs()->Add(u"paid", ftBoolean);
  src.FieldDefs()->Add(u"note", ftMemo);
  src.CreateDataSet();
  for (int i = 1; i <= 4; ++i) {
    src.Append();
    src.FieldByName(u"id")->SetValue(Variant(i));
    src.FieldByName(u"name")->SetValue(Variant(u"Иванов " + IntToStr(i)));
    if (i != 3) {  // a record with empty fields
      src.FieldByName(u"price")->SetValue(Variant(i * 1.25));
      src.FieldByName(u"sum")->SetValue(Variant(i * 100.5));
      // The half is noon, so the time of day has to survive along with the date.
      src.FieldByName(u"day")->SetAsDateTime(45000.5 + i);
      src.FieldByName(u"paid")->SetValue(Variant(i % 2 == 0));
      // Record 1 gets 700 characters, record 2 gets 1400 and record 4 gets 2800, all outside
      // ASCII, so a length counted in bytes would not match one counted in characters.
      src.FieldByName(u"note")->SetValue(Variant(UnicodeString(size_t(i) * 700, u'ж')));
    }
    src.Post();
  }
  const std::string file = dir.File("rows.dat");
  src.SaveToFile(U8(file));
  // Four datasets load the same records: f from the client dataset's file, d from its Data, c as a
  // client dataset from the same file, and back from a file that f wrote itself. With four records
  // in each, r is 4444.
  auto s = RunScript(
      "var path: String;\n"
      R"(
var f, d, back: TdxMemData; c: TClientDataSet; r: String;
begin
  path := ')" +
          file + R"(';
  f := TdxMemData.Create(nil); f.LoadFromBinaryFile(path);
  d := TdxMemData.Create(nil); d.Data := src.Data;
  c := TClientDataSet.Create(nil); c.LoadFromFile(path);
  f.SaveToBinaryFile(path + '.2');
  back := TdxMemData.Create(nil); back.LoadFromBinaryFile(path + '.2');
  r := IntToStr(f.RecordCount) + IntToStr(d.RecordCount) + IntToStr(c.RecordCount) + IntToStr(back.RecordCount);
  mf := f; md := d; mc := c; mb := back;
end.)",
      u"PascalScript", [&](TfsScript& sc) {
        sc.AddObject(u"src", &src);
        for (const char16_t* n : {u"mf", u"md", u"mc", u"mb"}) sc.AddVariable(n, u"TDataSet", Variant(0));
      });
  EXPECT_EQ(Str(s->GetVariables(u"r")), "4444");
  for (const char16_t* n : {u"mf", u"md", u"mc", u"mb"}) {
    SCOPED_TRACE(UnicodeToUtf8(n));
    // Takes over the object the script left behind; a handle that yields no dataset gives null,
    // and the ASSERT ends the test.
    std::unique_ptr<TDataSet> ds(dynamic_cast<TDataSet*>(ObjectFromHandle(s->GetVariables(n).AsInteger())));
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(ds->FieldCount(), src.FieldCount());
    ASSERT_EQ(ds->RecordCount(), src.RecordCount());
    // The previous pass ran src to its end, so it is rewound before both datasets are walked in
    // step.
    src.First();
    for (ds->First(); !ds->Eof(); ds->Next(), src.Next())
      for (int i = 0; i < src.FieldCount(); ++i) {
        TField* want = src.Fields()->Fields(i);
        TField* got = ds->Fields()->Fields(i);
        SCOPED_TRACE(UnicodeToUtf8(want->FieldName()) + " of record " + std::to_string(src.RecNo()));
        EXPECT_EQ(got->FieldName(), want->FieldName());
        EXPECT_EQ(got->DataType(), want->DataType());
        // Compared apart from the text, because an empty field, as in record 3, and an empty
        // string read the same through AsString.
        EXPECT_EQ(got->IsNull(), want->IsNull());
        EXPECT_EQ(got->AsString(), want->AsString());
      }
  }
}

// b is a child of a, while a and c are at the top, so t.Count is 2 for three nodes, and 2 +
// a.Count 1 + b.Level 1 = 4. The collapsed a hides b, which gives 2 visible nodes, then 3 after
// Expand, and 3 rows of 18 make the height 54: 2354. GetNext still goes into the collapsed a, to b
// and then c.
TEST(DevExprLibrary, TreeLists) {
  // Moving b with tlamAddChild empties a and puts b under c, hence 01b. With tlamInsert, c goes
  // ahead of a on the same level and becomes the top node. Deleting a does not lift its child to
  // the top, so only c is left there.
  RunCases(
      "var t: TcxTreeList; a, b, c: TcxTreeListNode; col: TcxTreeListColumn;", R"(
  t := TcxTreeList.Create(nil);
  col := t.CreateColumn; col.Name := 'colA';
  t.CreateColumn;
  a := t.Add; a.Values[0] := 'a';
  b := a.AddChild; b.Values[0] := 'b'; b.Values[1] := 2;
  c := t.Add; c.Values[0] := 'c';)",
      {
          {"r := t.Count + a.Count + b.Level;", "4"},
          {"r := a.GetNext.Values[0] + a.GetNext.GetNext.Values[0] + a.getNextSibling.Values[0] +"
           " a.getFirstChild.Values[0];",
           "bccb"},
          {"r := (b.Parent = a) and (a.Parent = nil);", "True"},
          {"b.ImageIndex := 3; b.SelectedIndex := 5; b.ImageIndex := 4; r := IntToStr(b.ImageIndex) +"
           " IntToStr(b.SelectedIndex);",
           "45"},
          {"r := IntToStr(t.AbsoluteVisibleCount); a.Expand(False); r := r + IntToStr(t.AbsoluteVisibleCount) +"
           " IntToStr(t.AbsoluteVisibleHeight);",
           "2354"},
          {"b.MoveTo(c, tlamAddChild); r := IntToStr(a.Count) + IntToStr(c.Count) + c.getFirstChild.Values[0];", "01b"},
          {"c.MoveTo(a, tlamInsert); r := t.TopNode.Values[0];", "c"},
          {"t.FocusedNode := b; r := BoolToStr(b.Focused) + t.FocusedNode.Values[0];", "-1b"},
          {"a.Delete; r := IntToStr(t.Count) + t.TopNode.Values[0];", "1c"},
          {"r := IntToStr(t.ColumnByName('COLA').ItemIndex) + IntToStr(t.ViewInfo.DefaultRowHeight);", "018"},
          {"b.Data := 12345; b.HasChildren := True; r := IntToStr(b.Data) + BoolToStr(b.HasChildren);", "12345-1"},
          {"t.Clear; r := t.Count;", "0"},
          // The kinds of image index are a set's members.
          {"r := IntToStr(tlitImageIndex) + IntToStr(tlitSelectedIndex) + IntToStr(tlitStateIndex);", "124"},
      });
  // A node cannot move into its own child.
  EXPECT_THROW(RunScript("var t: TcxTreeList; a: TcxTreeListNode;\nbegin t := TcxTreeList.Create(nil); a := t.Add;"
                         " a.MoveTo(a.AddChild, tlamAddChild); end."),
               Exception);
}

// Trace of 3n32-1: the top level holds 1, 4 and 5, since 4 and 5 name each other as parents; node
// 3 shows n3 and has level 2, below 1 and 2; the search with the further arguments 0 and True
// finds no node, so the comparison with nil gives -1.
TEST(DevExprLibrary, DatabaseTreeListBuildsNodesByParent) {
  InitLibraries();
  TClientDataSet cds;
  cds.FieldDefs()->Add(u"id", ftInteger);
  cds.FieldDefs()->Add(u"parent", ftInteger);
  cds.FieldDefs()->Add(u"name", ftString, 20);
  cds.CreateDataSet();
  // 4 is its own parent's parent (a cycle with 5): both stay at the top.
  const int rows[][2] = {{1, 0}, {2, 1}, {3, 2}, {4, 5}, {5, 4}};
  for (auto [id, parent] : rows) {
    cds.Append();
    cds.FieldByName(u"id")->SetValue(Variant(id));
    if (parent) cds.FieldByName(u"parent")->SetValue(Variant(parent));
    cds.FieldByName(u"name")->SetValue(Variant(u"n" + IntToStr(id)));
    cds.Post();
  }
  TDataSource ds;
  ds.SetDataSet(&cds);
  TcxDBTreeList tree(nullptr);
  auto* col = static_cast<TcxDBTreeListColumn*>(tree.CreateColumn());
  col->DataBinding()->FieldName = u"name";
  // Key and parent fields are named before the source is attached, so the tree knows the links
  // when it first meets the records of the open dataset.
  tree.DataController()->KeyField = u"id";
  tree.DataController()->ParentField = u"parent";
  tree.DataController()->SetDataSource(&ds);
  auto s = RunScript(
      "var r: String;\nbegin r := IntToStr(t.Count) + t.FindNodeByKeyValue(3).Values[0] + IntToStr("
      "t.FindNodeByKeyValue(3).Level) + BoolToStr(t.FindNodeByKeyValue(3, 0, True) = nil); end.",
      u"PascalScript", [&](TfsScript& sc) { sc.AddObject(u"t", &tree); });
  EXPECT_EQ(Str(s->GetVariables(u"r")), "3n32-1");
}

// Row classes are chosen by name whatever the case: 'tcxeditorrow' gives a TcxEditorRow.
// TcxMultiEditorRow is not accepted, which gives nil and leaves Rows at 2. Rows counts nested rows
// too, so cat and ed make 2 while cat.Count is 1, and removing cat takes ed along, down to 0.
TEST(DevExprLibrary, VerticalGrids) {
  // EditPropertiesClass reports the class in its own spelling, not in the one assigned.
  // TcxMemoProperties raises no error and leaves the row on TcxTextEditProperties, the class a new
  // editor row starts with.
  RunCases(
      "var vg: TcxVerticalGrid; cat, ed: TcxCustomRow;", R"(
  vg := TcxVerticalGrid.Create(nil);
  cat := vg.AddChild(nil, 'TcxCategoryRow');
  ed := vg.AddChild(cat, 'tcxeditorrow');)",
      {
          {"r := IntToStr(vg.Rows.Count) + IntToStr(cat.Count) + BoolToStr(ed.Parent = cat) +"
           " ed.ClassName;",
           "21-1TcxEditorRow"},
          {"r := (vg.AddChild(nil, 'TcxMultiEditorRow') = nil) and (vg.Rows.Count = 2);", "True"},
          {"r := vg.AddChild(nil, 'TCXEDITORROW').Parent = nil;", "True"},
          {"r := vg.FirstRow.Rows[0].ClassName + vg.Rows.Items[1].ClassName;", "TcxEditorRowTcxEditorRow"},
          {"vg.FocusedRow := ed; r := vg.FocusedRow.ClassName;", "TcxEditorRow"},
          {"vg.Remove(cat); r := vg.Rows.Count;", "0"},
          {"vg.ClearRows; r := vg.FirstRow = nil;", "True"},
          // Class switches of an editor row's properties.
          {"TcxEditorRow(ed).Properties.EditPropertiesClass := 'TcxSpinEditProperties';"
           " r := TcxEditorRow(ed).Properties.EditPropertiesClass + BoolToStr(TcxEditorRow(ed).EditProperties <> nil);",
           "TcxSpinEditProperties-1"},
          {"TcxEditorRow(ed).Properties.EditPropertiesClass := 'TcxMemoProperties';"
           " r := TcxEditorRow(ed).Properties.EditPropertiesClass;",
           "TcxTextEditProperties"},
          {"TcxEditorRow(ed).Properties.EditPropertiesClass := 'tcxdateeditproperties';"
           " r := TcxEditorRow(ed).Properties.EditPropertiesClass + TcxEditorRow(ed).Properties.Row.ClassName;",
           "TcxDateEditPropertiesTcxEditorRow"},
      });
}

// ValueTypeClass starts as an empty text, takes the string type in any case, and still reads empty
// after the integer type is assigned, without an exception. PropertiesClassName is stricter: the
// last check expects an unknown name to throw.
TEST(DevExprLibrary, ClassSwitchesOfGridItems) {
  RunCases("var v: TcxGridTableView; c: TcxGridColumn; ed: TcxCustomRow;", R"(
  v := TcxGridTableView.Create(nil);
  c := v.CreateColumn;)",
           {
               {"r := '[' + c.DataBinding.ValueTypeClass + ']';", "[]"},
               {"c.DataBinding.ValueTypeClass := 'tcxstringvaluetype'; r := c.DataBinding.ValueTypeClass;",
                "TcxStringValueType"},
               {"c.DataBinding.ValueTypeClass := 'TcxIntegerValueType'; r := '[' + c.DataBinding.ValueTypeClass + ']';",
                "[]"},
               {"c.PropertiesClassName := 'TcxCurrencyEditProperties'; r := c.PropertiesClassName;",
                "TcxCurrencyEditProperties"},
               {"ed := TcxEditorRow.Create(nil); r := TcxEditorRow(ed).Properties.EditPropertiesClass;",
                "TcxTextEditProperties"},
           });
  // Standard is only the pack's own hint style's flag.
  InitPackLibrary();
  // Made on its own and not by a controller: the script's write of True raises nothing, yet the
  // flag reads back as 0. The hint style that the controller below holds keeps the same write and
  // gives -1.
  TcxCustomHintStyle plain;
  auto s = RunScript("var r: String;\nbegin h.Standard := True; r := BoolToStr(h.Standard); end.", u"PascalScript",
                     [&](TfsScript& sc) { sc.AddObject(u"h", &plain); });
  EXPECT_EQ(Str(s->GetVariables(u"r")), "0");
  TcxHintStyleController own(nullptr);
  s = RunScript("var r: String;\nbegin h.HintStyle.Standard := True; r := BoolToStr(h.HintStyle.Standard); end.",
                u"PascalScript", [&](TfsScript& sc) { sc.AddObject(u"h", &own); });
  EXPECT_EQ(Str(s->GetVariables(u"r")), "-1");
  // An unknown properties class name is the pack's error, not a silent change.
  EXPECT_THROW(
      RunScript(
          "var v: TcxGridTableView; c: TcxGridColumn;\nbegin v := TcxGridTableView.Create(nil); c := v.CreateColumn;"
          " c.PropertiesClassName := 'TNoSuchProperties'; end."),
      Exception);
}

// AddMRUFontName tells by its result what happened: 3 for a name new to the list, 2 for a known
// name that was not the latest, 1 for the latest one again, 0 for an empty name. Arial, Sans,
// Arial, Arial and '' thus give 33210. The MRU edit also holds a repeated entry once: adding a, b,
// a ends as a,b.
TEST(DevExprLibrary, Editors) {
  // PrevEditValue holds the value before the latest change, so after x and then yz the text is
  // yzx.
  RunCases(
      "var e: TcxCustomEdit; m: TcxMRUEdit; f: TcxFontNameComboBox; n: Integer;", R"(
  e := TcxTextEdit.Create(nil);
  m := TcxMRUEdit.Create(nil);
  f := TcxFontNameComboBox.Create(nil);)",
      {
          {"e.EditValue := 'abc'; r := TcxCustomTextEdit(e).Text + e.EditingValue;", "abcabc"},
          {"TcxCustomTextEdit(e).Text := 'x'; TcxCustomTextEdit(e).Text := 'yz'; r := e.EditValue + e.PrevEditValue;",
           "yzx"},
          {"e.LockChangeEvents(True, False); r := BoolToStr(e.AreChangeEventsLocked); e.LockChangeEvents(False, False);"
           " r := r + BoolToStr(e.AreChangeEventsLocked);",
           "-10"},
          {"r := BoolToStr(e.ValidateEdit(True)) + BoolToStr(e.CanPostEditValue);", "-1-1"},
          {"m.AddItem('a'); m.AddItem('b'); m.AddItem('a'); r := "
           "TcxCustomComboBoxProperties(m.Properties).Items.CommaText;",
           "a,b"},
          {"r := IntToStr(f.AddMRUFontName('Arial')) + IntToStr(f.AddMRUFontName('Sans')) +"
           " IntToStr(f.AddMRUFontName('Arial')) + IntToStr(f.AddMRUFontName('Arial')) + "
           "IntToStr(f.AddMRUFontName(''));",
           "33210"},
          {"e := TcxSpinEdit.Create(nil); r := TPersistent(e.Properties).ClassName; e := TcxCheckBox.Create(nil);"
           " r := r + TPersistent(e.Properties).ClassName;",
           "TcxSpinEditPropertiesTcxCheckBoxProperties"},
          {"e := TcxDateEdit.Create(nil); r := BoolToStr(TcxCustomDropDownEdit(e).DroppedDown); "
           "TcxCustomDropDownEdit(e).DroppedDown := True;"
           " r := r + BoolToStr(TcxCustomDropDownEdit(e).DroppedDown);",
           "0-1"},
      });
}

// The main block does nothing, so running this script only makes the procedures available. Its
// closing 'begin end.' must keep that exact spelling, because BoundEventsSteerTheModels looks for
// its last occurrence and replaces those ten characters. Hint and Validate write more parameters
// than their adapters copy back, and PageShort declares one too few.
const char kHandlers[] = R"(
var seen: String; styleObj: TObject;
procedure DrawDone(Sender, ACanvas, AViewInfo: TObject; var ADone: Boolean); begin ADone := True; end;
procedure DrawKeep(Sender, ACanvas, AViewInfo: TObject; var ADone: Boolean); begin seen := 'drawn'; end;
procedure Style(Sender, ARecord, AItem: TObject; var AStyle: TObject); begin AStyle := styleObj; end;
procedure NoStyle(Sender, ARecord, AItem: TObject; var AStyle: TObject); begin AStyle := nil; end;
procedure Dbl(Sender, ACell: TObject; AButton, AShift: Integer; var AHandled: Boolean);
begin seen := IntToStr(AButton) + IntToStr(AShift and 4); AHandled := True; end;
procedure Hint(Sender, ARecord, ACell: TObject; AMousePos: Variant; var AHintText: String; var AMulti: Boolean;
  var ARect: Variant);
begin seen := IntToStr(AMousePos[1]); AHintText := 'hint'; AMulti := True; ARect := VarArrayOf([1, 1, 1, 1]); end;
procedure Validate(Sender: TObject; var DisplayValue: Variant; var ErrorText: String; var Error: Boolean);
begin DisplayValue := 'other'; ErrorText := 'bad value'; Error := True; end;
procedure ShowHint(Sender: TObject; var Caption, HintStr: String; var CanShow: Boolean; HintInfo: Integer);
begin seen := IntToStr(HintInfo); Caption := 'cap'; HintStr := HintStr + '!'; CanShow := False; end;
procedure ImageIndex(Sender, ANode: TObject; AIndexType: Integer; var AIndex: Integer);
begin
  seen := IntToStr(AIndexType);
  if AIndexType = tlitSelectedIndex then AIndex := 9 else if AIndexType = tlitStateIndex then AIndex := 4;
end;
procedure PageShort(Sender, NewPage: TObject); begin seen := 'short'; end;
procedure PageRefuse(Sender, NewPage: TObject; var AllowChange: Boolean); begin AllowChange := False; end;
procedure FocusRefuse(Sender, ARecord: TObject; var AAllow: Boolean); begin AAllow := False; end;
begin end.
)";

// A missing name is reported but does not stop the test: EXPECT goes on and the caller gets
// nullptr, so the name has to match a procedure in kHandlers.
TfsProcVariable* Proc(TfsScript& s, const char16_t* name) {
  auto* p = dynamic_cast<TfsProcVariable*>(s.Find(name));
  EXPECT_NE(p, nullptr);
  return p;
}

TEST(DevExprAdapters, CopyBackWhatThePackReads) {
  auto s = RunScript(kHandlers);
  TcxGridTableView view(nullptr);
  TcxGridColumn* col = view.CreateColumn();
  view.DataController()->SetRecordCount(1);
  TcxStyle style(nullptr);
  // A script global set after the run; the Style handler reads it when the adapter calls it.
  s->SetVariables(u"styleObj", fsObjectToValue(&style));

  bool done = false;
  TfsGridTableDataCellCustomDrawEvent(col, Proc(*s, u"DrawDone")).DoEvent(col, nullptr, nullptr, done);
  EXPECT_TRUE(done);
  // Reset, because DrawKeep leaves ADone alone and the value passed in has to come back unchanged.
  done = false;
  TfsGridTableDataCellCustomDrawEvent(col, Proc(*s, u"DrawKeep")).DoEvent(col, nullptr, nullptr, done);
  EXPECT_FALSE(done);

  TcxStyle* got = nullptr;
  TfsGetContentStyleEvent(&view, Proc(*s, u"Style")).DoEvent(&view, nullptr, col, got);
  EXPECT_EQ(got, &style);
  // got still points to style from the call before, so a null here shows that the handler's nil
  // was copied back.
  TfsGetContentStyleEvent(&view, Proc(*s, u"NoStyle")).DoEvent(&view, nullptr, col, got);
  EXPECT_EQ(got, nullptr);

  bool handled = false;
  TfsCellDblClickEvent(&view, Proc(*s, u"Dbl")).DoEvent(&view, nullptr, mbLeft, ssCtrl, handled);
  EXPECT_TRUE(handled);
  // The button mbLeft arrives as 0, and the shift state as a number in which ssCtrl is the bit 4.
  EXPECT_EQ(Str(s->GetVariables(u"seen")), "04");

  UnicodeString hint = u"old";
  bool multi = false;
  TRect rect{10, 20, 30, 40};
  // Only the text comes back: the handler also sets AMulti and fills ARect with ones, yet multi
  // stays false and rect.Right stays 30. The mouse position arrives as an indexable value whose
  // element 1 is the y of 6.
  TfsGridGetCellHintEvent(col, Proc(*s, u"Hint")).DoEvent(col, nullptr, nullptr, {5, 6}, hint, multi, rect);
  EXPECT_EQ(hint, u"hint");
  EXPECT_FALSE(multi);
  EXPECT_EQ(rect.Right, 30);
  EXPECT_EQ(Str(s->GetVariables(u"seen")), "6");

  Variant display(u"shown");
  UnicodeString error;
  bool failed = false;
  TcxTextEditProperties props;
  // The handler's new DisplayValue is dropped while its error text and flag are taken over, so
  // display remains 'shown'.
  TfsEditValidateEvent(&props, Proc(*s, u"Validate")).DoEvent(&props, display, error, failed);
  EXPECT_TRUE(failed);
  EXPECT_EQ(error, u"bad value");
  EXPECT_EQ(Str(display), "shown");

  UnicodeString caption = u"c", hintStr = u"h";
  bool canShow = true;
  THintInfo info;
  // HintInfo reaches the handler as 0, which seen records, and HintStr goes both ways: h in, h!
  // out.
  TfsShowHintExEvent(&props, Proc(*s, u"ShowHint")).DoEvent(&props, caption, hintStr, canShow, info);
  EXPECT_EQ(caption, u"cap");
  EXPECT_EQ(hintStr, u"h!");
  EXPECT_FALSE(canShow);
  EXPECT_EQ(Str(s->GetVariables(u"seen")), "0");

  // The kind arrives as its member of the set: a handler comparing it with
  // the set's constants answers the kind that was asked for.
  TcxTreeList tree(nullptr);
  TcxTreeListNode* node = tree.Add();
  tree.OnGetNodeImageIndex = TcxTreeListGetNodeImageIndexEvent(
      [&](TObject* sender, TcxTreeListNode* n, TcxTreeListImageIndexType k, int32_t& i) {
        // An adapter is built for each request, and i is passed on by reference, so that the
        // handler's AIndex becomes the node's answer.
        TfsTreeGetNodeImageIndexEvent(&tree, Proc(*s, u"ImageIndex")).DoEvent(sender, n, k, i);
      },
      nullptr);
  EXPECT_EQ(node->GetImageIndex(tlitSelectedIndex), 9);
  EXPECT_EQ(Str(s->GetVariables(u"seen")), "2");
  EXPECT_EQ(node->GetImageIndex(tlitStateIndex), 4);
  EXPECT_EQ(Str(s->GetVariables(u"seen")), "4");
  // The handler has no branch for tlitImageIndex, so the index passed in comes back: -1 for a node
  // that was given none.
  EXPECT_EQ(node->GetImageIndex(tlitImageIndex), -1);
  EXPECT_EQ(Str(s->GetVariables(u"seen")), "1");

  // A page-changing procedure without AllowChange fails on the read-back.
  TcxPageControl pages(nullptr);
  bool allow = true;
  EXPECT_THROW(TfsPageChangingEvent(&pages, Proc(*s, u"PageShort")).DoEvent(&pages, nullptr, allow), EListError);
  TfsPageChangingEvent(&pages, Proc(*s, u"PageRefuse")).DoEvent(&pages, nullptr, allow);
  EXPECT_FALSE(allow);
}

// Events bound by scripts reach the pack's models, which use what the handler left.
TEST(DevExprAdapters, BoundEventsSteerTheModels) {
  // The empty main block gives way to one that binds events by procedure name, written as a
  // string; 10 is the length of the text replaced.
  auto s = RunScript(std::string(kHandlers).replace(std::string(kHandlers).rfind("begin end."), 10,
                                                    "begin v.OnCanFocusRecord := 'FocusRefuse';"
                                                    " p.OnPageChanging := 'PageRefuse'; end."),
                     u"PascalScript", [](TfsScript& sc) {
                       InitPackLibrary();
                       auto* v = new TcxGridTableView(nullptr);
                       v->CreateColumn();
                       v->DataController()->SetRecordCount(2);
                       auto* p = new TcxPageControl(nullptr);
                       auto* t1 = new TcxTabSheet(p);
                       t1->SetPageControl(p);
                       (new TcxTabSheet(p))->SetPageControl(p);
                       sc.AddObject(u"v", v);
                       sc.AddObject(u"p", p);
                     });
  auto* v = dynamic_cast<TcxGridTableView*>(ObjectFromHandle(s->GetVariables(u"v").AsInteger()));
  auto* p = dynamic_cast<TcxPageControl*>(ObjectFromHandle(s->GetVariables(u"p").AsInteger()));
  ASSERT_NE(v, nullptr);
  ASSERT_NE(p, nullptr);
  // Record 1 exists, so only FocusRefuse stands in the way; nothing was focused before, and the
  // index stays -1.
  v->Controller()->SetFocusedRecordIndex(1);
  EXPECT_EQ(v->DataController()->FocusedRecordIndex(), -1);
  p->SetActivePageIndex(1);
  EXPECT_EQ(p->ActivePageIndex(), 0);
  // Without an owner both are deleted here, while s, which holds the procedures their events call,
  // is still alive.
  delete v;
  delete p;
}

// Every event the module registers has its native event in the class record,
// so an assignment in a script binds.
TEST(DevExprLibrary, EveryRegisteredEventBindsNatively) {
  InitLibraries();
  int events = 0;
  for (const TcxPackClass& c : PackClasses()) {
    auto* cv = dynamic_cast<TfsClassVariable*>(fsGlobalUnit()->Find(c.Class()->ClassName()));
    ASSERT_NE(cv, nullptr) << UnicodeToUtf8(c.Class()->ClassName());
    for (int i = 0; i < cv->MembersCount(); ++i)
      if (dynamic_cast<TfsEventHelper*>(cv->GetMembers(i))) {
        ++events;
        EXPECT_NE(c.Class()->FindEvent(cv->GetMembers(i)->Name()), nullptr)
            << UnicodeToUtf8(c.Class()->ClassName() + u"." + cv->GetMembers(i)->Name());
      }
  }
  // Keeps the loop from passing because it met no events. RegistrationCounts expects the same 65,
  // so a newly registered event changes both numbers.
  EXPECT_EQ(events, 65);
}

// References go by name to objects that stand earlier in the text: the source to cds, the view to
// the source, the level to the view. cds is stored without fields and not active, so the test adds
// definitions after loading. The name column carries a sort order and the sum column a properties
// class, and both have to survive reading and writing.
const char kStoredForm[] = R"(object PackForm: TForm
  Left = 0
  Top = 0
  Caption = 'Clients'
  ClientHeight = 400
  ClientWidth = 600
  object cds: TdxMemData
  end
  object DataSource1: TDataSource
    DataSet = cds
  end
  object cxGrid1: TcxGrid
    Left = 8
    Top = 8
    Width = 400
    Height = 200
    object cxGrid1DBTableView1: TcxGridDBTableView
      DataController.DataSource = DataSource1
      OptionsView.GroupByBox = False
      OptionsData.Editing = False
      object cxGrid1DBTableView1name: TcxGridDBColumn
        Caption = 'Name'
        DataBinding.FieldName = 'name'
        SortOrder = soAscending
        Width = 120
      end
      object cxGrid1DBTableView1sum: TcxGridDBColumn
        DataBinding.FieldName = 'sum'
        PropertiesClassName = 'TcxCurrencyEditProperties'
      end
    end
    object cxGrid1Level1: TcxGridLevel
      GridView = cxGrid1DBTableView1
    end
  end
  object tl: TcxTreeList
    Left = 8
    Top = 220
    object tlColumn1: TcxTreeListColumn
      Caption.Text = 'Node'
      Width = 150
    end
  end
  object ed: TcxTextEdit
    Left = 420
    Top = 8
    EditValue = 'typed'
  end
  object chk: TcxCheckBox
    Left = 420
    Top = 40
  end
end
)";

TEST(DevExprLibrary, StoredFormLoadsBindsAndRoundTrips) {
  InitLibraries();
  // The -1 leaves out the array's terminating zero.
  TBytesStream in(TBytes(kStoredForm, kStoredForm + sizeof(kStoredForm) - 1));
  std::unique_ptr<TComponent> form(ReadComponentFromStream(in, nullptr));
  ASSERT_NE(form, nullptr);
  auto* cds = dynamic_cast<TdxMemData*>(form->FindComponent(u"cds"));
  auto* view = dynamic_cast<TcxGridDBTableView*>(form->FindComponent(u"cxGrid1DBTableView1"));
  auto* grid = dynamic_cast<TcxGrid*>(form->FindComponent(u"cxGrid1"));
  ASSERT_TRUE(cds && view && grid);
  EXPECT_EQ(grid->ActiveLevel()->GridView(), view);
  EXPECT_EQ(view->ColumnCount(), 2);
  EXPECT_FALSE(view->OptionsView()->GroupByBox);
  EXPECT_EQ(view->Columns(1)->PropertiesClassName(), u"TcxCurrencyEditProperties");
  EXPECT_EQ(dynamic_cast<TcxTextEdit*>(form->FindComponent(u"ed"))->Text(), u"typed");

  // The memory dataset opens empty from its definitions.
  cds->FieldDefs()->Add(u"name", ftString, 20);
  cds->FieldDefs()->Add(u"sum", ftInteger);
  cds->Open();
  for (const char16_t* n : {u"b", u"a", u"c"}) {
    cds->Append();
    cds->FieldByName(u"name")->SetValue(Variant(UnicodeString(n)));
    cds->FieldByName(u"sum")->SetValue(Variant(int32_t(n[0])));
    cds->Post();
  }
  // The view was bound by the stored DataSource reference, so records posted after loading reach
  // it with no further call.
  ASSERT_EQ(view->DataController()->RecordCount(), 3);
  // Sorted by the stored order of the name column.
  EXPECT_EQ(Str(view->ViewData()->GetRecordByIndex(0)->Values(0)), "a");

  // Closed before writing, as it was in the stored form.
  cds->Close();
  TBytesStream out;
  WriteComponentToStream(out, form.get(), true);
  std::string text(reinterpret_cast<const char*>(out.Bytes().data()), size_t(out.Size()));
  for (const char* expected :
       {"object cxGrid1DBTableView1: TcxGridDBTableView", "DataController.DataSource = DataSource1",
        "DataBinding.FieldName = 'name'", "SortOrder = soAscending", "GridView = cxGrid1DBTableView1",
        "Caption.Text = 'Node'", "PropertiesClassName = 'TcxCurrencyEditProperties'", "OptionsView.GroupByBox = False"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // The written form reads back to the same structure.
  TBytesStream again(out.Bytes());
  again.SetPosition(0);
  std::unique_ptr<TComponent> copy(ReadComponentFromStream(again, nullptr));
  auto* view2 = dynamic_cast<TcxGridDBTableView*>(copy->FindComponent(u"cxGrid1DBTableView1"));
  ASSERT_NE(view2, nullptr);
  EXPECT_EQ(view2->ColumnCount(), 2);
  EXPECT_EQ(view2->Columns(0)->SortOrder(), soAscending);
  EXPECT_NE(dynamic_cast<TdxMemData*>(copy->FindComponent(u"cds")), nullptr);
}

// These numbers pin what the module registers, so adding or removing a class, method, property,
// event or enum there means changing them here.
TEST(DevExprLibrary, RegistrationCounts) {
  InitLibraries();
  for (const TfsModuleSymbols& m : fsDumpSymbols()) {
    // The return after the matching module skips the failure below, which is reached only when no
    // module has this name.
    if (m.Module.Name != u"TDevExprRTTIFunctions") continue;
    EXPECT_EQ(m.Counts.at(u"class"), 341);
    EXPECT_EQ(m.Counts.at(u"method"), 107);
    EXPECT_EQ(m.Counts.at(u"property"), 121);
    // Only the sum of the two kinds is pinned, so a property moving from indexed to default does
    // not fail the test.
    EXPECT_EQ(m.Counts.at(u"indexed property") + m.Counts.at(u"default property"), 19);
    EXPECT_EQ(m.Counts.at(u"event"), 65);
    EXPECT_EQ(m.Counts.at(u"event adapter"), 39);
    EXPECT_EQ(m.Counts.at(u"enum"), 4);
    EXPECT_EQ(m.Counts.at(u"enumset"), 1) << "TcxTreeListImageIndexType";
    return;
  }
  ADD_FAILURE() << "the pack's module is not in the list";
}

}  // namespace
}  // namespace qd4::test
