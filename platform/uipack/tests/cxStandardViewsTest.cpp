// The pack's controls as standard views, driven headless through the user's
// entry points: grids, tree lists, vertical grids, editors and the page
// control's close buttons, hot tracking and images.
#include <gtest/gtest.h>

#include "platform/classes/Streams.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/FormStreams.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/UserInput.h"
#include "platform/uipack/cxDataClasses.h"
#include "platform/uipack/cxGrid.h"
#include "platform/uipack/cxLibrary.h"
#include "platform/uipack/cxMisc.h"
#include "platform/uipack/cxTreeList.h"

namespace qd4 {
namespace {

// Gives each test a shown form of 600 by 400 with the pack's library initialised. The form owns
// the controls, so freeing it in TearDown frees them too. A test that frees the form itself has to
// set F to nullptr, or TearDown would free it again.
class cxStandardViews : public ::testing::Test {
 protected:
  void SetUp() override {
    InitPackLibrary();
    F = new TForm(nullptr);
    F->SetBounds(0, 0, 600, 400);
    F->Show();
  }
  void TearDown() override {
    if (F) F->Free();
  }
  // Makes the form both owner and parent of the new control, so tests keep a plain pointer and
  // don't free it.
  template <class T>
  T* Add() {
    auto* c = new T(F);
    c->SetParent(F);
    return c;
  }
  TForm* F = nullptr;
};

TEST_F(cxStandardViews, GridShowsItsVisibleColumnsAndFollowsTheFocus) {
  auto* grid = Add<TcxGrid>();
  auto* view = new TcxGridTableView(F);
  auto* level = new TcxGridLevel(F);
  // The grid reaches its view through the level: the level belongs to the grid and names the view.
  // Clearing the level's view at the end of the test is enough to leave the grid with nothing to
  // show.
  level->SetParentComponent(grid);
  level->SetGridView(view);
  view->SetParentComponent(grid);
  TcxGridColumn* name = view->CreateColumn();
  TcxGridColumn* hidden = view->CreateColumn();
  TcxGridColumn* sum = view->CreateColumn();
  name->SetCaption(u"Имя");
  sum->SetCaption(u"Сумма");
  sum->SetWidth(90);
  hidden->Visible = false;
  TcxCustomDataController* dc = view->DataController();
  dc->SetRecordCount(3);
  const char16_t* names[] = {u"Вера", u"Анна", u"Борис"};
  for (int r = 0; r < 3; ++r) {
    dc->SetValues(r, 0, Variant(UnicodeString(names[r])));
    // Values are addressed by the column's creation index, hidden columns included. The sum column
    // is therefore item 2 here, although the standard view shows it as column 1.
    dc->SetValues(r, 1, Variant(int32_t(r)));
    dc->SetValues(r, 2, Variant(int32_t(10 * (r + 1))));
  }
  TStandardView* v = grid;
  ASSERT_EQ(v->StandardViewKind(), TStandardViewKind::Table);
  ASSERT_EQ(v->ViewColumnCount(), 2);
  EXPECT_EQ(v->ViewColumnCaption(1), u"Сумма");
  EXPECT_EQ(v->ViewColumnWidth(1), 90);
  EXPECT_EQ(v->ViewRowCount(), 3);
  // Row 2 of view column 1 is the sum of the third record, 10 * (2 + 1) = 30.
  EXPECT_EQ(v->ViewCellText(2, 1), u"30");

  int clicks = 0;
  view->OnCellClick = TcxGridCellClickEvent(
      [&](TObject*, TcxGridTableDataCellViewInfo*, TMouseButton, TShiftState, bool&) { ++clicks; }, this);
  // The column comes first, then the row: column 1 is the sum among the visible columns, row 2 the
  // third record.
  UserSelectCell(grid, 1, 2);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(v->ViewFocusedRow(), 2);
  EXPECT_EQ(view->Controller()->FocusedItem(), sum);
  UserSelect(grid, 0);
  // Nothing is sorted yet, so row 0 is still record 0.
  EXPECT_EQ(dc->FocusedRecordIndex(), 0);

  // A header click sorts by the column: rows follow the order, the focus its record.
  UserColumnClick(grid, 0);
  EXPECT_EQ(v->ViewCellText(0, 0), u"Анна");
  EXPECT_EQ(v->ViewCellText(2, 0), u"Вера");
  // The focus was on record 0, Вера. Ascending order is Анна, Борис, Вера, so that record moves
  // from row 0 to row 2 and the focused row moves with it.
  EXPECT_EQ(v->ViewFocusedRow(), 2);

  // Only two columns are visible, so column 2 is refused even though the view has three. Rows run
  // from 0 to 2, which rules out row 3 as well.
  EXPECT_THROW(UserSelectCell(grid, 2, 0), EUserInput);
  EXPECT_THROW(UserSelectCell(grid, 0, 3), EUserInput);
  // A grid without a table view has nothing standard to show.
  level->SetGridView(nullptr);
  EXPECT_EQ(v->StandardViewKind(), TStandardViewKind::None);
}

TEST_F(cxStandardViews, TreeListAndVerticalGridAreTrees) {
  auto* tl = Add<TcxTreeList>();
  TcxTreeListColumn* c0 = tl->CreateColumn();
  TcxTreeListColumn* c1 = tl->CreateColumn();
  c0->Caption()->Text = u"Узел";
  c1->Caption()->Text = u"Значение";
  TcxTreeListNode* a = tl->Add();
  a->SetValues(0, Variant(UnicodeString(u"a")));
  TcxTreeListNode* a1 = a->AddChild();
  a1->SetValues(0, Variant(UnicodeString(u"a1")));
  a1->SetValues(1, Variant(int32_t(7)));
  TcxTreeListNode* b = tl->Add();
  b->SetValues(0, Variant(UnicodeString(u"b")));
  TStandardView* v = tl;
  // Nodes are numbered depth first: a is 0, its child a1 is 1 and b is 2. The child is counted
  // before its parent has been expanded.
  ASSERT_EQ(v->ViewNodeCount(), 3);
  EXPECT_EQ(v->ViewNodeLevel(1), 1);
  EXPECT_EQ(v->ViewNodeText(1, 1), u"7");
  EXPECT_EQ(v->ViewColumnCaption(1), u"Значение");
  int expanded = 0;
  tl->OnExpanded = TcxTreeListNodeChangedEvent([&](TObject*, TcxTreeListNode*) { ++expanded; }, this);
  UserExpand(tl, 0, true);
  EXPECT_TRUE(a->Expanded());
  EXPECT_EQ(expanded, 1);
  // The node is found by its text, and b is expected at index 2 because a1 comes before it.
  UserSelectText(tl, u"b");
  EXPECT_EQ(tl->FocusedNode(), b);
  EXPECT_EQ(v->ViewFocusedNode(), 2);
  EXPECT_THROW(UserSelect(tl, 3), EUserInput);

  auto* vg = Add<TcxVerticalGrid>();
  // The row class is picked by name, so the casts below must agree with the name passed. A null
  // parent puts the row at the top level.
  TcxCustomRow* cat = vg->AddChild(nullptr, u"TcxCategoryRow");
  static_cast<TcxCategoryRow*>(cat)->Properties()->Caption = u"Общие";
  auto* row = static_cast<TcxEditorRow*>(vg->AddChild(cat, u"TcxEditorRow"));
  row->Properties()->Caption = u"Город";
  row->Properties()->SetValue(Variant(UnicodeString(u"Омск")));
  TStandardView* g = vg;
  // Column 0 holds the captions and column 1 the values, whatever the number of rows.
  EXPECT_EQ(g->ViewColumnCount(), 2);
  ASSERT_EQ(g->ViewNodeCount(), 2);
  EXPECT_EQ(g->ViewNodeLevel(1), 1);
  EXPECT_EQ(g->ViewNodeText(0, 0), u"Общие");
  EXPECT_EQ(g->ViewNodeText(1, 0), u"Город");
  EXPECT_EQ(g->ViewNodeText(1, 1), u"Омск");
  UserSelect(vg, 1);
  EXPECT_EQ(vg->FocusedRow(), row);
}

TEST_F(cxStandardViews, EditorsShowAsTheirKindAndTakeTheUsersValues) {
  using K = TStandardViewKind;
  // The order of the entries matters: the rest of the test picks editors by position, 0 for the
  // text, 2 for the check box, 3 for the combo, 5 for the date, 6 for the spin and 8 for the
  // button edit. A new entry belongs at the end.
  struct Case {
    TcxCustomEdit* Edit;
    K Kind;
  } cases[] = {
      {Add<TcxTextEdit>(), K::Edit},
      {Add<TcxMemo>(), K::Memo},
      {Add<TcxCheckBox>(), K::Check},
      {Add<TcxComboBox>(), K::Combo},
      {Add<TcxLookupComboBox>(), K::Combo},
      {Add<TcxDateEdit>(), K::Date},
      {Add<TcxSpinEdit>(), K::Spin},
      {Add<TcxCurrencyEdit>(), K::Spin},
      {Add<TcxButtonEdit>(), K::ButtonEdit},
      {Add<TcxLabel>(), K::None},
      {Add<TcxImage>(), K::None},
  };
  // The pointer difference prints the index of the case that failed.
  for (const Case& c : cases) EXPECT_EQ(c.Edit->StandardViewKind(), c.Kind) << int(&c - cases);

  auto* text = static_cast<TcxTextEdit*>(cases[0].Edit);
  int changes = 0;
  text->Properties()->OnChange = TNotifyEvent([&](TObject*) { ++changes; }, this);
  UserSetText(text, u"Привет");
  EXPECT_EQ(VarToStr(text->EditValue()), u"Привет");
  // Setting the whole text counts as one change, not one for each of its six characters.
  EXPECT_EQ(changes, 1);
  // Keys type at the end of the text; backspace takes the last character.
  UserType(text, u"!?\b");
  EXPECT_EQ(VarToStr(text->EditValue()), u"Привет!");
  UserSetText(text, u"Привет");
  text->Properties()->ReadOnly = true;
  // A read-only editor refuses the user's input with an exception, and the value set just before
  // stays.
  EXPECT_THROW(UserSetText(text, u"нет"), EUserInput);
  EXPECT_EQ(VarToStr(text->EditValue()), u"Привет");

  auto* check = cases[2].Edit;
  UserClick(check);
  EXPECT_TRUE(check->ViewChecked());
  EXPECT_TRUE(check->EditValue().AsBoolean());
  // Item 0 is the check box itself, and this turns it off again after the click turned it on.
  UserCheckItem(check, 0);
  EXPECT_FALSE(check->ViewChecked());

  auto* combo = cases[3].Edit;
  static_cast<TcxCustomComboBoxProperties*>(combo->Properties())->Items()->Add(u"один");
  static_cast<TcxCustomComboBoxProperties*>(combo->Properties())->Items()->Add(u"два");
  UserSelect(combo, 1);
  EXPECT_EQ(combo->ViewText(), u"два");
  // The combo has two items, so index 2 is the first one out of range.
  EXPECT_THROW(UserSelect(combo, 2), EUserInput);
  static_cast<TcxCustomComboBoxProperties*>(combo->Properties())->DropDownListStyle = true;
  // With the list style on, a text that is not among the items is refused.
  EXPECT_THROW(UserSetText(combo, u"три"), EUserInput);

  auto* date = cases[5].Edit;
  UserDate(date, EncodeDate(2024, 3, 8));
  EXPECT_EQ(date->ViewText(), u"08.03.2024");

  auto* spin = cases[6].Edit;
  UserPickValue(spin, Variant(4.0));
  // The value goes in as the floating-point 4.0 and is held as an integer, so the variant's type
  // is checked as well as its number.
  EXPECT_EQ(spin->EditValue().VarType(), varInt64);
  EXPECT_EQ(spin->EditValue().AsInteger(), 4);

  auto* button = cases[8].Edit;
  // Starts at -1 so that a 0 afterwards proves the handler ran.
  int pressed = -1;
  button->Properties()->OnButtonClick = TcxEditButtonClickEvent([&](TObject*, int32_t i) { pressed = i; }, this);
  UserEditButton(button, 0);
  EXPECT_EQ(pressed, 0);
  // This edit has a single button, at index 0, and the plain text edit has none at all.
  EXPECT_THROW(UserEditButton(button, 1), EUserInput);
  EXPECT_THROW(UserEditButton(text, 0), EUserInput);
}

TEST_F(cxStandardViews, PageControlCloseButtonsHotTrackingAndImages) {
  auto* pc = Add<TcxPageControl>();
  pc->SetBounds(0, 0, 400, 200);
  TcxTabSheet* pages[3];
  for (int i = 0; i < 3; ++i) {
    pages[i] = new TcxTabSheet(F);
    pages[i]->SetPageControl(pc);
    pages[i]->SetCaption(u"Вкладка " + IntToStr(i));
  }
  // The pages start below the tab row.
  EXPECT_EQ(pages[0]->Top(), pc->TabRowHeight());
  // Tabs carry no close button until a mode is set, and closing one without a button is refused.
  EXPECT_FALSE(pc->TabHasCloseButton(0));
  EXPECT_THROW(UserCloseTab(pc, 0), EUserInput);

  // Which tabs carry a button, by mode, with tab 0 active and tab 2 hot.
  pc->Properties()->SetHotTrack(true);
  TRect r2 = pc->TabRect(2);
  // The point is the middle of tab 2, two pixels below its top edge. Tab 0 stays active, so the
  // active tab and the hot one differ.
  UserMouseMove(pc, 0, (r2.Left + r2.Right) / 2, r2.Top + 2);
  EXPECT_EQ(pc->HotTabIndex(), 2);
  // Tab 1 is neither active nor hot, so it gets a button only from cbmEveryTab.
  struct {
    TcxPCButtonMode Mode;
    bool Tabs[3];
  } modes[] = {{cbmNone, {false, false, false}},
               {cbmActiveTab, {true, false, false}},
               {cbmEveryTab, {true, true, true}},
               {cbmActiveAndHoverTabs, {true, false, true}}};
  for (const auto& m : modes) {
    pc->Properties()->SetCloseButtonMode(m.Mode);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pc->TabHasCloseButton(i), m.Tabs[i]) << int(m.Mode) << " tab " << i;
  }
  // Ten pixels below the tab row is over the page, so no tab is hot. The last mode of the loop,
  // cbmActiveAndHoverTabs, is still set, and tab 2 loses its button.
  UserMouseMove(pc, 0, 5, pc->TabRowHeight() + 10);
  EXPECT_EQ(pc->HotTabIndex(), -1);
  EXPECT_FALSE(pc->TabHasCloseButton(2));
  pc->Properties()->SetHotTrack(false);
  // This is the same point that made tab 2 hot before; with hot tracking off it has no effect.
  UserMouseMove(pc, 0, (r2.Left + r2.Right) / 2, r2.Top + 2);
  EXPECT_EQ(pc->HotTabIndex(), -1);

  // The close button asks OnCanCloseEx; a refused tab stays, an allowed one goes.
  pc->Properties()->SetCloseButtonMode(cbmEveryTab);
  std::vector<int> asked;
  // The handler captures this by reference, so changing it later changes the answer without
  // assigning the event again.
  bool allow = false;
  pc->OnCanCloseEx = TcxPCCanCloseEventEx(
      [&](TObject*, int32_t i, bool& can) {
        asked.push_back(i);
        can = allow;
      },
      this);
  UserCloseTab(pc, 1);
  EXPECT_EQ(pc->PageCount(), 3);
  allow = true;
  // Taken while the page is alive, because pages[1] dangles once the second close has freed the
  // page. The handle can still be asked about afterwards.
  const TObjectHandle gone = ObjectToHandle(pages[1]);
  UserCloseTab(pc, 1);
  // One question for each attempt, both about index 1, since the refused close left the page in
  // place.
  EXPECT_EQ(asked, (std::vector<int>{1, 1}));
  EXPECT_EQ(pc->PageCount(), 2);
  EXPECT_FALSE(IsLiveHandle(gone));
  // The pages after the closed one move down, so the former page 2 is now page 1.
  EXPECT_EQ(pc->Pages(1), pages[2]);

  // Images: a tab shows its ImageIndex only with an image list; freeing the list clears it.
  auto* images = new TImageList(F);
  pages[0]->ImageIndex = 3;
  EXPECT_EQ(pc->ViewTabImage(0), -1);
  // Measured before the list is set, as the base for the width with an image.
  int32_t plain = pc->TabRect(0).Width();
  pc->Properties()->SetImages(images);
  EXPECT_EQ(pc->ViewTabImage(0), 3);
  // An image adds its own width and 6 more pixels: a tab of 70 with images 16 wide would grow to
  // 92.
  EXPECT_EQ(pc->TabRect(0).Width(), plain + images->Width() + 6);
  images->Free();
  EXPECT_EQ(pc->Properties()->Images(), nullptr);
}

TEST_F(cxStandardViews, ThePageTakingOverFromAClosedTabIsShown) {
  auto* pc = Add<TcxPageControl>();
  pc->SetBounds(0, 0, 400, 200);
  pc->Properties()->SetCloseButtonMode(cbmEveryTab);
  TcxTabSheet* pages[3];
  TEdit* edits[3];
  for (int i = 0; i < 3; ++i) {
    pages[i] = new TcxTabSheet(F);
    pages[i]->SetPageControl(pc);
    edits[i] = new TEdit(F);
    edits[i]->SetParent(pages[i]);
  }
  // The handlers are attached after the pages are built, so whatever building them triggers is not
  // counted.
  std::vector<TcxTabSheet*> shown;
  for (TcxTabSheet* p : pages)
    p->OnShow = TNotifyEvent([&](TObject* s) { shown.push_back(static_cast<TcxTabSheet*>(s)); }, this);
  int changes = 0;
  pc->OnChange = TNotifyEvent([&](TObject*) { ++changes; }, this);
  pc->SetActivePage(pages[2]);
  ASSERT_EQ(changes, 1);
  // The active tab closed by its button, or its page freed by a script: the
  // page taking over is shown as a picked one is, and its controls take input.
  UserCloseTab(pc, 2);
  // The first page takes over, not the neighbour at index 1.
  EXPECT_EQ(pc->ActivePage(), pages[0]);
  EXPECT_TRUE(pages[0]->Visible());
  EXPECT_EQ(shown.back(), pages[0]);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(CanTakeInput(edits[0]));
  UserSetText(edits[0], u"после закрытия");
  // Freed directly, without the close button. Only pages[1] remains, and it has to take over in
  // the same way.
  pages[0]->Free();
  EXPECT_EQ(pc->ActivePage(), pages[1]);
  EXPECT_TRUE(pages[1]->Visible());
  EXPECT_TRUE(CanTakeInput(edits[1]));
  EXPECT_EQ(changes, 3);
  // An inactive page going changes nothing; the last one leaves none active.
  auto* extra = new TcxTabSheet(F);
  // Adding a page does not activate it: pages[1] stays active, which makes the extra page the
  // inactive one.
  extra->SetPageControl(pc);
  extra->Free();
  EXPECT_EQ(changes, 3);
  pages[1]->Free();
  EXPECT_EQ(pc->ActivePage(), nullptr);
  // Going from the last page to none is also a change, so the count rises from 3 to 4.
  EXPECT_EQ(changes, 4);
}

TEST_F(cxStandardViews, HeadlessActionsReachThePacksControls) {
  auto owned = std::make_unique<THeadlessBackend>();
  // Ownership moves to SetUIBackend below, so a plain pointer is kept for queueing actions. It is
  // good only until the backend is replaced at the end.
  THeadlessBackend* backend = owned.get();
  SetUIBackend(std::move(owned));
  // The actions refer to controls by name, so each control they use needs one.
  F->SetName(u"Main");
  auto* spin = Add<TcxSpinEdit>();
  spin->SetName(u"Spin");
  auto* button = Add<TcxButtonEdit>();
  button->SetName(u"Btn");
  int pressed = 0;
  button->Properties()->OnButtonClick = TcxEditButtonClickEvent([&](TObject*, int32_t) { ++pressed; }, this);
  auto* tl = Add<TcxTreeList>();
  tl->SetName(u"Tree");
  tl->CreateColumn();
  TcxTreeListNode* a = tl->Add();
  a->SetValues(0, Variant(UnicodeString(u"a")));
  a->AddChild()->SetValues(0, Variant(UnicodeString(u"a1")));
  auto* pc = Add<TcxPageControl>();
  pc->SetName(u"Pages");
  pc->Properties()->SetCloseButtonMode(cbmEveryTab);
  for (int i = 0; i < 2; ++i) (new TcxTabSheet(F))->SetPageControl(pc);
  // Five actions, one JSON object on each line. They only queue up here; the loop below handles
  // messages until none is pending, and the results are checked after that.
  backend->AddAnswers(R"({"action":"value","control":"Spin","value":7})"
                      "\n"
                      R"({"action":"button","control":"Btn"})"
                      "\n"
                      R"({"action":"expand","control":"Tree","item":"a"})"
                      "\n"
                      R"({"action":"select","control":"Tree","item":"a1"})"
                      "\n"
                      R"({"action":"closetab","control":"Pages","index":1})");
  while (backend->PendingActions() > 0) Application().HandleMessage(nullptr);
  EXPECT_EQ(spin->EditValue().AsInteger(), 7);
  EXPECT_EQ(pressed, 1);
  EXPECT_TRUE(a->Expanded());
  // The select action named a1 by its text, and a1 is the only child of a.
  EXPECT_EQ(tl->FocusedNode(), a->Items(0));
  EXPECT_EQ(pc->PageCount(), 1);
  // The form goes while the headless backend is still installed. F is cleared so that TearDown
  // does not free the form a second time.
  F->Free();
  F = nullptr;
  SetUIBackend(nullptr);
}

TEST_F(cxStandardViews, PageControlPropertiesLoadFromAStoredForm) {
  const std::string text =
      "object Form1: TForm\n  object il: TImageList\n  end\n"
      "  object pc: TcxPageControl\n    Properties.CloseButtonMode = cbmActiveAndHoverTabs\n"
      "    Properties.HotTrack = True\n    Properties.Images = il\n  end\nend\n";
  TMemoryStream in;
  in.WriteBuffer(text.data(), int64_t(text.size()));
  in.SetPosition(0);
  auto* form = new TForm(nullptr);
  // Reads into a form that already exists, so the stored components become its own and
  // FindComponent can reach them by name.
  ReadComponentFromStream(in, form);
  auto* pc = dynamic_cast<TcxPageControl*>(form->FindComponent(u"pc"));
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->Properties()->CloseButtonMode(), cbmActiveAndHoverTabs);
  EXPECT_TRUE(pc->Properties()->HotTrack());
  // The stored property holds only the name il, which has to resolve to the image list read from
  // the same form.
  EXPECT_EQ(pc->Properties()->Images(), form->FindComponent(u"il"));
  TMemoryStream out;
  WriteComponentToStream(out, form);
  std::string written(size_t(out.Size()), '\0');
  // Writing left the position at the end, so it goes back to the start before the bytes are read
  // into a string of the stream's size.
  out.SetPosition(0);
  out.ReadBuffer(written.data(), out.Size());
  // The mode has to be written under its name, as in the text that was read, not as a number.
  EXPECT_NE(written.find("Properties.CloseButtonMode = cbmActiveAndHoverTabs"), std::string::npos) << written;
  // This form is separate from the fixture's F, so TearDown does not free it.
  form->Free();
}

}  // namespace
}  // namespace qd4
