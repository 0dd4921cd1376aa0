// Editing a database grid's cells in place, headless, through the user's
// entry points: each editor kind of a column posting to the dataset, Enter,
// Escape and Tab, typing on the grid, refused and failing edits, and the
// headless actions that do the same.
#include <gtest/gtest.h>

#include <memory>

#include "platform/data/ClientDataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/UString.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/UserInput.h"
#include "platform/uipack/cxGrid.h"
#include "platform/uipack/cxLibrary.h"

namespace qd4 {
namespace {

// Clients with a name, a number of orders, a date, a regular flag, a city
// picked from a list of texts and a region looked up by its code.
class cxGridEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    InitPackLibrary();
    regions.FieldDefs()->Add(u"CODE", ftInteger, 0, true);
    regions.FieldDefs()->Add(u"TITLE", ftString, 30);
    regions.CreateDataSet();
    for (auto [code, title] : {std::pair{10, u"Центр"}, {20, u"Север"}, {30, u"Юг"}}) {
      regions.Append();
      regions.FieldByName(u"CODE")->SetAsInteger(code);
      regions.FieldByName(u"TITLE")->SetAsString(title);
      regions.Post();
    }
    regionSource.SetDataSet(&regions);

    cds.FieldDefs()->Add(u"ID", ftInteger, 0);
    cds.FieldDefs()->Add(u"NAME", ftString, 30);
    cds.FieldDefs()->Add(u"ORDERS", ftInteger, 0);
    cds.FieldDefs()->Add(u"SINCE", ftDate, 0);
    cds.FieldDefs()->Add(u"REGULAR", ftBoolean, 0);
    cds.FieldDefs()->Add(u"CITY", ftString, 30);
    cds.FieldDefs()->Add(u"REGION", ftInteger, 0);
    cds.CreateDataSet();
    const char16_t* names[] = {u"Иванов", u"Петрова", u"Сидоров"};
    for (int i = 0; i < 3; ++i) {
      cds.Append();
      cds.FieldByName(u"ID")->SetAsInteger(i);
      cds.FieldByName(u"NAME")->SetAsString(names[i]);
      cds.FieldByName(u"ORDERS")->SetAsInteger(i + 1);
      cds.FieldByName(u"SINCE")->SetAsDateTime(EncodeDate(2024, 1, 10 + i));
      cds.FieldByName(u"REGULAR")->SetAsBoolean(i == 0);
      cds.FieldByName(u"CITY")->SetAsString(u"Москва");
      cds.FieldByName(u"REGION")->SetAsInteger(10);
      cds.Post();
    }
    cds.First();
    source.SetDataSet(&cds);

    F = new TForm(nullptr);
    F->SetName(u"Clients");
    F->SetBounds(0, 0, 700, 400);
    grid = new TcxGrid(F);
    grid->SetName(u"Grid");
    grid->SetParent(F);
    grid->SetBounds(0, 0, 680, 300);
    view = new TcxGridDBTableView(F);
    auto* level = new TcxGridLevel(F);
    level->SetParentComponent(grid);
    level->SetGridView(view);
    view->SetParentComponent(grid);
    view->DataController()->SetDataSource(&source);
    auto column = [&](const char16_t* field, const char16_t* properties) {
      auto* c = static_cast<TcxGridDBColumn*>(view->CreateColumn());
      c->SetPropertiesClassName(properties);
      c->DataBinding()->SetFieldName(field);
      return c;
    };
    column(u"NAME", u"TcxTextEditProperties");
    column(u"ORDERS", u"TcxSpinEditProperties");
    column(u"SINCE", u"TcxDateEditProperties");
    column(u"REGULAR", u"TcxCheckBoxProperties");
    auto* city = static_cast<TcxComboBoxProperties*>(column(u"CITY", u"TcxComboBoxProperties")->Properties());
    city->Items()->Add(u"Москва");
    city->Items()->Add(u"Тверь");
    city->Items()->Add(u"Казань");
    auto* region =
        static_cast<TcxLookupComboBoxProperties*>(column(u"REGION", u"TcxLookupComboBoxProperties")->Properties());
    region->KeyFieldNames = u"CODE";
    region->ListFieldNames = u"TITLE";
    region->ListSource = &regionSource;
    F->Show();
  }
  void TearDown() override {
    if (F) F->Free();
    Application().ProcessMessages();
  }

  // The open editor (nullptr for none) and the cell it edits.
  TcxCustomEdit* Editor(int* row = nullptr, int* col = nullptr) {
    int r = -1, c = -1;
    auto* e = static_cast<TcxCustomEdit*>(static_cast<TStandardView*>(grid)->ViewCellEditor(r, c));
    if (row) *row = r;
    if (col) *col = c;
    return e;
  }
  // The dataset's value of a field in record Row (from 0), read without
  // moving the dataset (which the grid follows).
  Variant At(int Row, const char16_t* Field) { return cds.Lookup(u"ID", Variant(int32_t(Row)), Field); }

  TClientDataSet regions, cds;
  TDataSource regionSource, source;
  TForm* F = nullptr;
  TcxGrid* grid = nullptr;
  TcxGridDBTableView* view = nullptr;
};

TEST_F(cxGridEditing, EachEditorKindPostsToTheDataset) {
  struct {
    int Col;
    TStandardViewKind Kind;
    std::function<void(TcxCustomEdit*)> Gesture;
    const char16_t* Field;
    UnicodeString Posted;
  } cases[] = {
      {0, TStandardViewKind::Edit, [](TcxCustomEdit* e) { UserSetText(e, u"Смирнова"); }, u"NAME", u"Смирнова"},
      {1, TStandardViewKind::Spin, [](TcxCustomEdit* e) { UserPickValue(e, Variant(42.0)); }, u"ORDERS", u"42"},
      {2, TStandardViewKind::Date, [](TcxCustomEdit* e) { UserDate(e, EncodeDate(2025, 3, 8)); }, u"SINCE",
       u"08.03.2025"},
      {3, TStandardViewKind::Check, [](TcxCustomEdit* e) { UserKey(e, VK_SPACE); }, u"REGULAR", u"True"},
      {4, TStandardViewKind::Combo, [](TcxCustomEdit* e) { UserSelect(e, 2); }, u"CITY", u"Казань"},
      {5, TStandardViewKind::Combo, [](TcxCustomEdit* e) { UserSelect(e, 1); }, u"REGION", u"20"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(UnicodeToUtf8(c.Field));
    UserEditCell(grid, c.Col, 1);
    int row = -1, col = -1;
    TcxCustomEdit* e = Editor(&row, &col);
    ASSERT_TRUE(e);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, c.Col);
    EXPECT_EQ(e->StandardViewKind(), c.Kind);
    EXPECT_TRUE(e->Focused());
    c.Gesture(e);
    UserKey(e, VK_RETURN);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_TRUE(grid->Focused());
    EXPECT_EQ(cds.State(), dsBrowse);
    EXPECT_EQ(VarToStr(At(1, c.Field)), c.Posted);
  }
  // The lookup column shows the list's text of the key, in the grid and its editor.
  EXPECT_EQ(grid->ViewCellText(1, 5), u"Север");
  EXPECT_EQ(grid->ViewCellText(0, 5), u"Центр");
  UserEditCell(grid, 5, 1);
  ASSERT_TRUE(Editor());
  EXPECT_EQ(Editor()->ViewItems(), (std::vector<UnicodeString>{u"Центр", u"Север", u"Юг"}));
  EXPECT_EQ(Editor()->ViewText(), u"Север");
  EXPECT_FALSE(Editor()->ViewEditable());
  // The editors are freed by the application's queue.
  UserKey(Editor(), VK_ESCAPE);
  EXPECT_GT(grid->ControlCount(), 0);
  Application().ProcessMessages();
  EXPECT_EQ(grid->ControlCount(), 0);
}

TEST_F(cxGridEditing, EscapeCancelsTabMovesOnAndTypingOpens) {
  // Escape: nothing reaches the dataset.
  UserEditCell(grid, 0, 0);
  UserType(Editor(), u"ов");
  EXPECT_EQ(Editor()->ViewText(), u"Ивановов");
  UserKey(Editor(), VK_ESCAPE);
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(VarToStr(At(0, u"NAME")), u"Иванов");
  EXPECT_EQ(grid->ViewCellText(0, 0), u"Иванов");

  // Tab posts and edits the next cell, Shift+Tab the one before, across rows.
  UserEditCell(grid, 5, 0);
  UserSelect(Editor(), 2);
  UserKey(Editor(), VK_TAB);
  EXPECT_EQ(At(0, u"REGION").AsInteger(), 30);
  int row = -1, col = -1;
  ASSERT_TRUE(Editor(&row, &col));
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 0);
  UserKey(Editor(), VK_TAB, ssShift);
  ASSERT_TRUE(Editor(&row, &col));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 5);
  UserKey(Editor(), VK_ESCAPE);

  // A character typed on the grid opens the focused cell's editor with it;
  // Enter or F2 opens it as it is.
  UserSelectCell(grid, 0, 2);
  UserKey(grid, 'K', ssShift, u'К');
  ASSERT_TRUE(Editor());
  EXPECT_EQ(Editor()->ViewText(), u"К");
  UserType(Editor(), u"ир");
  UserKey(Editor(), VK_RETURN);
  EXPECT_EQ(VarToStr(At(2, u"NAME")), u"Кир");
  EXPECT_EQ(grid->ViewCellText(2, 0), u"Кир");
  UserKey(grid, VK_F2);
  ASSERT_TRUE(Editor());
  EXPECT_EQ(Editor()->ViewText(), u"Кир");
  // Picking another cell posts the editor first.
  UserSetText(Editor(), u"Кирилл");
  UserSelectCell(grid, 1, 0);
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(VarToStr(At(2, u"NAME")), u"Кирилл");
  UserKey(grid, VK_RETURN);
  ASSERT_TRUE(Editor(&row, &col));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 1);
  // The focus leaving the grid posts too.
  UserPickValue(Editor(), Variant(7.0));
  auto* other = new TcxGrid(F);
  other->SetParent(F);
  UserFocus(other);
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(At(0, u"ORDERS").AsInteger(), 7);
}

TEST_F(cxGridEditing, CellsThatCannotChangeOpenNoEditorAndAFailedPostKeepsIt) {
  int dblclicks = 0;
  view->OnCellDblClick = TcxGridCellClickEvent(
      [&](TObject*, TcxGridTableDataCellViewInfo*, TMouseButton, TShiftState, bool&) { ++dblclicks; }, this);
  auto refused = [&](const char* why) {
    SCOPED_TRACE(why);
    UserEditCell(grid, 0, 0);
    EXPECT_EQ(Editor(), nullptr);
    UserKey(grid, VK_RETURN);
    EXPECT_EQ(Editor(), nullptr);
  };
  view->OptionsData()->Editing = false;
  refused("the view's editing off");
  view->OptionsData()->Editing = true;
  view->Items(0)->Options()->Editing = false;
  refused("the column's editing off");
  view->Items(0)->Options()->Editing = true;
  view->Items(0)->Properties()->ReadOnly = true;
  refused("read-only properties");
  view->Items(0)->Properties()->ReadOnly = false;
  cds.FieldByName(u"NAME")->SetReadOnly(true);
  refused("a read-only field");
  cds.FieldByName(u"NAME")->SetReadOnly(false);
  view->Items(0)->SetPropertiesClassName(u"TcxImageProperties");
  refused("an editor that paints itself");
  EXPECT_EQ(dblclicks, 5);
  EXPECT_THROW(UserEditCell(grid, 9, 0), EUserInput);

  // A double click that its handler took opens nothing.
  view->Items(0)->SetPropertiesClassName(u"TcxTextEditProperties");
  view->OnCellDblClick = TcxGridCellClickEvent(
      [&](TObject*, TcxGridTableDataCellViewInfo*, TMouseButton, TShiftState, bool& handled) { handled = true; }, this);
  UserEditCell(grid, 0, 0);
  EXPECT_EQ(Editor(), nullptr);
  view->OnCellDblClick = TcxGridCellClickEvent();

  // A value the field refuses: the error comes, the dataset is as it was,
  // and the editor stays open with what was typed.
  UserEditCell(grid, 1, 0);
  UserSetText(Editor(), u"много");
  EXPECT_ANY_THROW(UserKey(Editor(), VK_RETURN));
  ASSERT_TRUE(Editor());
  EXPECT_EQ(Editor()->ViewText(), u"много");
  EXPECT_EQ(cds.State(), dsBrowse);
  EXPECT_EQ(At(0, u"ORDERS").AsInteger(), 1);
  // The focus leaving: the error is shown, the editor stays open; Enter on
  // the grid takes the focus back to it.
  auto* other = new TcxGrid(F);
  other->SetParent(F);
  UserFocus(other);
  ASSERT_TRUE(Editor());
  EXPECT_FALSE(Editor()->Focused());
  UserKey(grid, VK_RETURN);
  EXPECT_TRUE(Editor()->Focused());
  // The record moved away from under the editor: it closes unposted.
  cds.Last();
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(At(0, u"ORDERS").AsInteger(), 1);
}

TEST_F(cxGridEditing, HeadlessActionsEditACell) {
  auto owned = std::make_unique<THeadlessBackend>();
  THeadlessBackend* backend = owned.get();
  SetUIBackend(std::move(owned));
  backend->AddAnswers(R"({"action":"edit","control":"Grid","col":0,"row":2})"
                      "\n"
                      R"({"action":"settext","control":"Grid","text":"Сидорова"})"
                      "\n"
                      R"({"action":"key","control":"Grid","key":"VK_TAB"})"
                      "\n"
                      R"({"action":"value","control":"Grid","value":12})"
                      "\n"
                      R"({"action":"key","key":"VK_RETURN"})");
  while (backend->PendingActions() > 0) Application().HandleMessage(nullptr);
  EXPECT_EQ(VarToStr(At(2, u"NAME")), u"Сидорова");
  EXPECT_EQ(At(2, u"ORDERS").AsInteger(), 12);
  EXPECT_EQ(Editor(), nullptr);
  F->Free();
  F = nullptr;
  SetUIBackend(nullptr);
}

}  // namespace
}  // namespace qd4
