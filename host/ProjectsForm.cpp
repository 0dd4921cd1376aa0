/*
 * Edits the projects of table lib on a copy in memory. The constructor builds the controls and
 * loads Projects and Bases; the handlers change those rows and mark them, and btnOkClick alone
 * writes them back. List and grid positions are turned into rows by CurrentProject and
 * CurrentBase, so the order of the rows in memory must match the order on screen. FLoading mutes
 * the change handlers while code fills the controls.
 */
#include "host/ProjectsForm.h"

#include "host/CDataSQL.h"
#include "host/DialogBuild.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Grids.h"
#include "platform/ui/StdCtrls.h"

namespace qd4 {

namespace {

using dialog::Int;
using dialog::Make;
using dialog::Str;

TLabel* Label(TForm* f, const char16_t* name, const char16_t* caption, int left, int top) {
  return dialog::Label(f, name, caption, left, top, 150);
}

TButton* Button(TForm* f, const char16_t* name, const char16_t* caption, int left, int top, int width) {
  auto* b = Make<TButton>(f, name, left, top, width, 25);
  b->SetCaption(caption);
  return b;
}

// Rows of lib are told apart by lconcept: 2 is a project, 3 a kind of database, 4 the database of
// one kind in one project, with lparent naming the project and lid1 the kind.
const char16_t kDatabaseKinds[] =
    u"SELECT l3.lid AS idbase, l3.lname FROM lib l3 WHERE l3.lconcept = 3 ORDER BY l3.lid1";

}  // namespace

QD4_IMPLEMENT_CLASS(TfrmProjects, TForm) {}

TfrmProjects::TfrmProjects(TComponent* AOwner) : TForm(AOwner) {
  SetName(u"frmProjects");
  SetCaption(u"Проекты");
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetClientWidth(620);
  SetClientHeight(380);
  lbProjects = Label(this, u"lbProjects", u"Список проектов", 8, 8);
  grProjects = Make<TListBox>(this, u"grProjects", 8, 24, 200, 310);
  lbProject = Label(this, u"lbProject", u"Проект", 216, 8);
  eName = Make<TEdit>(this, u"eName", 216, 24, 396, 21);
  lbQDBase = Label(this, u"lbQDBase", u"Основная база", 216, 52);
  eQDBase = Make<TEdit>(this, u"eQDBase", 216, 68, 366, 21);
  btnQDBase = Button(this, u"btnQDBase", u"...", 586, 66, 26);
  lbDll = Label(this, u"lbDll", u"DLL", 216, 96);
  eDllName = Make<TEdit>(this, u"eDllName", 216, 112, 396, 21);
  lbBases = Label(this, u"lbBases", u"Дополнительные базы данных", 216, 140);
  grBases = Make<TStringGrid>(this, u"grBases", 216, 156, 396, 150);
  grBases->SetColCount(3);
  grBases->SetRowCount(2);
  grBases->SetFixedCols(0);
  grBases->SetFixedRows(1);
  grBases->SetCells(0, 0, u"Наименование базы данных");
  grBases->SetCells(1, 0, u"Путь к базе данных");
  grBases->SetCells(2, 0, u"DLL");
  btnPBase = Button(this, u"btnPBase", u"...", 216, 310, 26);
  eBaseDll = Make<TEdit>(this, u"eBaseDll", 246, 312, 366, 21);
  btnAdd = Button(this, u"btnAdd", u"Добавить", 8, 346, 95);
  btnDel = Button(this, u"btnDel", u"Удалить", 113, 346, 95);
  btnOk = Button(this, u"btnOk", u"Сохранить", 432, 346, 85);
  btnCancel = Button(this, u"btnCancel", u"Отмена", 527, 346, 85);
  btnCancel->SetCancel(true);
  // Closing this way needs no undo, as edits stay in memory until btnOkClick.
  btnCancel->SetModalResult(mrCancel);
  OpenDialog = new TOpenDialog(this);
  OpenDialog->SetName(u"OpenDialog");
  OpenDialog->SetFilter(u"InterBase Data (*.gdb)|*.gdb|Все файлы (*.*)|*.*");

  btnAdd->OnClick = TNotifyEvent(this, &TfrmProjects::btnAddClick);
  btnDel->OnClick = TNotifyEvent(this, &TfrmProjects::btnDelClick);
  btnOk->OnClick = TNotifyEvent(this, &TfrmProjects::btnOkClick);
  btnQDBase->OnClick = TNotifyEvent(this, &TfrmProjects::btnQDBaseClick);
  btnPBase->OnClick = TNotifyEvent(this, &TfrmProjects::btnPBaseClick);
  grProjects->OnClick = TNotifyEvent(this, &TfrmProjects::ProjectChanged);
  grBases->OnClick = TNotifyEvent(this, &TfrmProjects::BaseSelected);
  for (TEdit* e : {eName, eQDBase, eDllName}) e->OnChange = TNotifyEvent(this, &TfrmProjects::FieldEdited);
  eBaseDll->OnChange = TNotifyEvent(this, &TfrmProjects::BaseDllEdited);

  // FormCreate.
  const TSQLResult p = ExecSQL(u"CData",
                               u"SELECT 0 AS isdelete, 0 AS isedit, l2.lid AS idproject, l2.lname, "
                               u"l2.ltext1 AS qdbase, l2.ltext2 AS dllname FROM lib l2 WHERE l2.lconcept = 2 "
                               u"ORDER BY l2.lname",
                               {});
  // The first two columns are constants, so the row's own data starts at index 2 and both flags
  // start as false.
  for (const auto& r : p.Rows) Projects.push_back({false, false, Int(r[2]), Str(r[3]), Str(r[4]), Str(r[5])});
  // The outer joins give a row for each pair of project and kind, even when no database is stored
  // for it. The l4 columns are Null then, and btnOkClick inserts the row instead of updating it.
  const TSQLResult b = ExecSQL(
      u"CData",
      u"SELECT 0 AS isdelete, 0 AS isedit, l2.lid AS idproject, l3.lid AS idbase, l3.lname, l4.ltext1 AS pbase, "
      u"l4.lid, l4.ltext2 AS dllname FROM lib l2 LEFT JOIN lib l3 ON l3.lconcept = 3 "
      u"LEFT JOIN lib l4 ON l4.lparent = l2.lid AND l4.lconcept = 4 AND l4.lid1 = l3.lid "
      u"WHERE l2.lconcept = 2 ORDER BY l2.lid, l3.lid1",
      {});
  for (const auto& r : b.Rows) {
    // A project without database kinds joins to none.
    if (r[3].IsNull()) continue;
    Bases.push_back({false, false, Int(r[2]), Int(r[3]), Str(r[4]), Str(r[5]), Int(r[6]), Str(r[7])});
  }
  const TSQLResult kinds = ExecSQL(u"CData", u"SELECT COUNT(*) FROM lib WHERE lconcept = :lconcept", {3}, 1);
  // With no database kinds there is nothing to list, so the whole group of extra databases is
  // hidden.
  if (kinds.Rows.empty() || Int(kinds.Rows[0][0]) == 0) {
    lbBases->SetVisible(false);
    grBases->SetVisible(false);
    btnPBase->SetVisible(false);
    eBaseDll->SetVisible(false);
  }
  NewIdProject = 0;
  FillList(0);
}

TfrmProjects::~TfrmProjects() = default;

// Position i here is item i of the list box. The pointers lead into Projects itself, so callers
// fetch them anew instead of keeping them while rows are added.
std::vector<TfrmProjects::TProjectRow*> TfrmProjects::VisibleProjects() {
  std::vector<TProjectRow*> out;
  for (auto& p : Projects)
    if (!p.IsDelete) out.push_back(&p);
  return out;
}

TfrmProjects::TProjectRow* TfrmProjects::CurrentProject() {
  auto list = VisibleProjects();
  const int32_t i = grProjects->ItemIndex();
  return i >= 0 && i < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(i)] : nullptr;
}

// Keeps the order of Bases, which ShowCurrent uses to fill the grid; CurrentBase depends on that
// match.
std::vector<TfrmProjects::TBaseRow*> TfrmProjects::CurrentBases() {
  std::vector<TBaseRow*> out;
  if (TProjectRow* p = CurrentProject())
    for (auto& b : Bases)
      if (b.IdProject == p->IdProject) out.push_back(&b);
  return out;
}

TfrmProjects::TBaseRow* TfrmProjects::CurrentBase() {
  auto list = CurrentBases();
  // Grid row 0 is the header, so row 1 is entry 0. On the blank row of an empty grid the range
  // test below gives nullptr.
  const int32_t i = grBases->Row() - 1;
  return i >= 0 && i < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(i)] : nullptr;
}

void TfrmProjects::FillList(int32_t Select) {
  FLoading = true;
  grProjects->Items()->Clear();
  for (TProjectRow* p : VisibleProjects()) grProjects->Items()->Add(p->LName);
  const int32_t n = grProjects->Items()->Count();
  // Clamps the selection: after deleting item 2 of items 0 to 2, n is 2 and item 1 is selected; an
  // empty list gives -1.
  grProjects->SetItemIndex(n == 0 ? -1 : (Select < n ? Select : n - 1));
  // FLoading is a plain flag, not a counter. ShowCurrent lowers it on return, so a caller that
  // needs the handlers muted must raise it again afterwards.
  FLoading = false;
  ShowCurrent();
}

void TfrmProjects::ShowCurrent() {
  FLoading = true;
  TProjectRow* p = CurrentProject();
  eName->SetText(p ? p->LName : UnicodeString());
  eQDBase->SetText(p ? p->QDBase : UnicodeString());
  eDllName->SetText(p ? p->DllName : UnicodeString());
  auto bases = CurrentBases();
  // The grid keeps one row below its fixed header: no databases give 2 rows, the second blank, and
  // three give 4.
  grBases->SetRowCount(static_cast<int32_t>(bases.size()) + 1 < 2 ? 2 : static_cast<int32_t>(bases.size()) + 1);
  for (int32_t r = 1; r < grBases->RowCount(); ++r) {
    TBaseRow* b = r - 1 < static_cast<int32_t>(bases.size()) ? bases[static_cast<size_t>(r - 1)] : nullptr;
    grBases->SetCells(0, r, b ? b->LName : UnicodeString());
    grBases->SetCells(1, r, b ? b->PBase : UnicodeString());
    grBases->SetCells(2, r, b ? b->DllName : UnicodeString());
  }
  // Looked up after the row count is set, because the grid's current row may have changed with it.
  TBaseRow* b = CurrentBase();
  eBaseDll->SetText(b ? b->DllName : UnicodeString());
  FLoading = false;
}

void TfrmProjects::ProjectChanged(TObject*) {
  if (!FLoading) ShowCurrent();
}

void TfrmProjects::BaseSelected(TObject*) {
  if (FLoading) return;
  FLoading = true;
  // Refreshes the edit alone; the grid already shows this project's rows.
  TBaseRow* b = CurrentBase();
  eBaseDll->SetText(b ? b->DllName : UnicodeString());
  FLoading = false;
}

void TfrmProjects::FieldEdited(TObject* Sender) {
  if (FLoading) return;
  TProjectRow* p = CurrentProject();
  if (!p) return;
  if (Sender == eName) {
    p->LName = eName->Text();
    // Muted so that an event from replacing the list item cannot reload the edit the user is
    // typing in.
    FLoading = true;
    grProjects->Items()->SetStrings(grProjects->ItemIndex(), p->LName);
    FLoading = false;
  } else if (Sender == eQDBase) {
    p->QDBase = eQDBase->Text();
  } else if (Sender == eDllName) {
    p->DllName = eDllName->Text();
  }
  // Without this mark btnOkClick passes over the project and all its databases.
  p->IsEdit = true;
}

void TfrmProjects::BaseDllEdited(TObject*) {
  if (FLoading) return;
  TBaseRow* b = CurrentBase();
  if (!b) return;
  b->DllName = eBaseDll->Text();
  b->IsEdit = true;
  grBases->SetCells(2, grBases->Row(), b->DllName);
  // The project has to be marked as well: btnOkClick tests the project's IsEdit, not the one of
  // the database row.
  if (TProjectRow* p = CurrentProject()) p->IsEdit = true;
}

void TfrmProjects::btnAddClick(TObject*) {
  UnicodeString name;
  if (!InputQuery(u"Новый проект", u"Наименование проекта", name)) return;
  // Unsaved projects count down from -1, so each has its own id for linking its databases, and a
  // test for > 0 tells stored projects from new ones.
  NewIdProject -= 1;
  Projects.push_back({false, true, NewIdProject, name, {}, {}});
  const TSQLResult kinds = ExecSQL(u"CData", kDatabaseKinds, {});
  // One row per kind, with Lid 0 so that saving inserts it.
  for (const auto& r : kinds.Rows) Bases.push_back({false, true, NewIdProject, Int(r[0]), Str(r[1]), {}, 0, {}});
  // The new project was appended last, so it is the last visible item.
  FillList(static_cast<int32_t>(VisibleProjects().size()) - 1);
}

void TfrmProjects::btnDelClick(TObject*) {
  TProjectRow* p = CurrentProject();
  if (!p) return;
  // The row stays in Projects for btnOkClick to act on and merely drops out of VisibleProjects.
  // FillList then selects the project that moves up into its place.
  p->IsDelete = true;
  p->IsEdit = true;
  FillList(grProjects->ItemIndex());
}

void TfrmProjects::btnQDBaseClick(TObject*) {
  TProjectRow* p = CurrentProject();
  if (!p || !OpenDialog->Execute()) return;
  p->QDBase = OpenDialog->FileName();
  p->IsEdit = true;
  // ShowCurrent fills the edit with the handlers muted, so FieldEdited does not run; that is why
  // IsEdit is set by hand above.
  ShowCurrent();
}

void TfrmProjects::btnPBaseClick(TObject*) {
  TBaseRow* b = CurrentBase();
  if (!b || !OpenDialog->Execute()) return;
  b->PBase = OpenDialog->FileName();
  b->IsEdit = true;
  if (TProjectRow* p = CurrentProject()) p->IsEdit = true;
  grBases->SetCells(1, grBases->Row(), b->PBase);
}

void TfrmProjects::btnOkClick(TObject*) {
  for (const TProjectRow& p : Projects) {
    if (p.IsDelete) {
      // A project added and deleted in the same session has an id below 0 and nothing stored. For
      // the others the statement also removes the rows under the project; the id is passed twice,
      // once for each :lid.
      if (p.IdProject > 0)
        ExecSQL(u"CData", u"DELETE FROM lib WHERE lid = :lid OR lparent = :lid", {p.IdProject, p.IdProject});
      continue;
    }
    if (!p.IsEdit) continue;
    // id becomes the stored key, while p.IdProject keeps the temporary one that the project's rows
    // in Bases still carry.
    int32_t id = p.IdProject;
    if (id <= 0) {
      // lib's lid is the table's key: the new project takes the next one.
      const TSQLResult m = ExecSQL(u"CData", u"SELECT MAX(lid) FROM lib", {}, 1);
      id = (m.Rows.empty() ? 0 : Int(m.Rows[0][0])) + 1;
      ExecSQL(u"CData",
              u"INSERT INTO lib (lid, lconcept, lname, ltext1, ltext2) VALUES (:lid, 2, :lname, :qdbase, :dllname)",
              {id, p.LName, p.QDBase, p.DllName});
    } else {
      ExecSQL(u"CData", u"UPDATE lib SET lname = :lname, ltext1 = :qdbase, ltext2 = :dllname WHERE lid = :lid",
              {p.LName, p.QDBase, p.DllName, id});
    }
    // Once a project is marked, all its databases are written, whether or not their own IsEdit is
    // set.
    for (const TBaseRow& b : Bases) {
      if (b.IdProject != p.IdProject) continue;
      if (p.IdProject > 0 && b.Lid > 0) {
        ExecSQL(u"CData", u"UPDATE lib SET ltext1 = :pbase, ltext2 = :dllname WHERE lid = :lid",
                {b.PBase, b.DllName, b.Lid});
      } else {
        // Asked again for each insert, since the one before took a number: with a highest lid of
        // 57 the project gets 58 and its databases 59, 60 and so on.
        const TSQLResult m = ExecSQL(u"CData", u"SELECT MAX(lid) FROM lib", {}, 1);
        const int32_t lid = (m.Rows.empty() ? 0 : Int(m.Rows[0][0])) + 1;
        ExecSQL(u"CData",
                u"INSERT INTO lib (lid, lconcept, lparent, lid1, ltext1, ltext2) "
                u"VALUES (:lid, 4, :idproject, :idbase, :pbase, :dllname)",
                {lid, id, b.IdBase, b.PBase, b.DllName});
      }
    }
  }
  // Set last, so an exception from a statement above leaves the handler before mrOk is reported.
  SetModalResult(mrOk);
}

}  // namespace qd4
