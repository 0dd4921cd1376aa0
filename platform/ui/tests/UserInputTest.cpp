/*
 * Drives the controls of one form with simulated user input and checks the resulting state, the
 * events fired and the transcript. Most tests hand Act JSON actions, which the backend queues and
 * the application's message loop carries out; one test calls the User functions directly, as a
 * window backend would. Actions find their target by the names given in SetUp, so those names, the
 * item texts and the order of creation are part of what the tests rely on. Bad input shows up as
 * error lines in the transcript, or as an exception in strict mode or on a direct call.
 */
#include "UITestEnv.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/Grids.h"
#include "platform/ui/ListView.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"
#include "platform/ui/UserInput.h"

namespace qd4 {
namespace {

// A form with one of every control that takes input, driven through the
// answers file's actions.
class UserInputTest : public UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    F = new TForm(nullptr);
    F->SetName(u"Main");
    F->SetBounds(0, 0, 600, 500);
    // Edit is created before Memo, and the Tab test counts on that order.
    Edit = Add<TEdit>(u"Edit");
    Memo = Add<TMemo>(u"Memo");
    Check = Add<TCheckBox>(u"Check");
    R1 = Add<TRadioButton>(u"R1");
    R2 = Add<TRadioButton>(u"R2");
    List = Add<TListBox>(u"List");
    List->Items()->SetCommaText(u"a,b,c");
    Combo = Add<TComboBox>(u"Combo");
    Combo->Items()->SetCommaText(u"One,Two,Three");
    Pages = Add<TPageControl>(u"Pages");
    for (const char16_t* cap : {u"First", u"Second"}) {
      auto* s = new TTabSheet(F);
      s->SetCaption(cap);
      s->SetPageControl(Pages);
    }
    Tree = Add<TTreeView>(u"Tree");
    TTreeNode* root = Tree->Items()->Add(nullptr, u"Root");
    Tree->Items()->AddChild(root, u"Child");
    Lv = Add<TListView>(u"Lv");
    Lv->Items()->Add()->SetCaption(u"x");
    Lv->Items()->Add()->SetCaption(u"y");
    Lv->Columns()->Add()->SetCaption(u"Name");
    Grid = Add<TStringGrid>(u"Grid");
    Track = Add<TTrackBar>(u"Track");
    Date = Add<TDateTimePicker>(u"Date");
    Checks = Add<TCheckListBox>(u"Checks");
    Checks->Items()->SetCommaText(u"p,q");
    Box = Add<TPaintBox>(u"Box");
    auto* menu = new TMainMenu(F);
    Save = new TMenuItem(F);
    Save->SetName(u"Save");
    Save->SetCaption(u"&Save");
    Save->SetShortCut(ShortCut('S', ssCtrl));
    menu->Items()->Add(Save);
    F->SetMenu(menu);
    F->Show();
  }

  void TearDown() override {
    // F has no owner, so Application().DestroyComponents() would not free it. It goes first, while
    // the backend its controls were shown on is still set.
    FreeAndNil(F);
    UITest::TearDown();
  }

  // The form is both owner, which frees the control, and parent, which places it on the form. The
  // name is what an action's "control" field refers to.
  template <class T>
  T* Add(const char16_t* name) {
    auto* c = new T(F);
    c->SetName(name);
    c->SetParent(F);
    return c;
  }

  // Runs the actions (one JSON object a line) through the loop of a modal wait.
  void Act(const char* lines) {
    // Each JSON object must stand on its own line, hence the "\n" between the raw strings in the
    // calls. The loop ends when the queue is empty, so the effects can be checked as soon as Act
    // returns.
    Backend->AddAnswers(lines);
    while (Backend->PendingActions() > 0) Application().HandleMessage(nullptr);
  }

  // The counter is held by reference, so it must outlive the last call of the handler.
  TNotifyEvent Count(int& n) {
    return TNotifyEvent([&n](TObject*) { ++n; }, this);
  }

  TForm* F = nullptr;
  // The controls belong to F and are set in SetUp; the pointers are dead once TearDown has freed
  // it.
  TEdit* Edit;
  TMemo* Memo;
  TCheckBox* Check;
  TRadioButton *R1, *R2;
  TListBox* List;
  TComboBox* Combo;
  TPageControl* Pages;
  TTreeView* Tree;
  TListView* Lv;
  TStringGrid* Grid;
  TTrackBar* Track;
  TDateTimePicker* Date;
  TCheckListBox* Checks;
  TPaintBox* Box;
  TMenuItem* Save;
};

TEST_F(UserInputTest, TypingGoesThroughKeyPressIntoTheText) {
  int changes = 0;
  Edit->OnChange = Count(changes);
  Edit->OnKeyPress = TKeyPressEvent(
      [](TObject*, char16_t& k) {
        // Setting the key to 0 drops the character, and changing it replaces what is typed.
        if (k == u'#') k = 0;
        if (k == u'a') k = u'A';
      },
      this);
  Act(R"({"action":"type","control":"Edit","text":"ab#c"})"
      "\n"
      R"({"action":"key","control":"Edit","key":"VK_BACK"})"
      "\n"
      R"({"action":"key","control":"Edit","key":"D","shift":["ssShift"]})");
  EXPECT_EQ(Edit->Text(), u"AbD");
  // A, b and c make three changes, the dropped # none, Backspace the fourth and D the fifth: Ab,
  // Abc, Ab, AbD.
  EXPECT_EQ(changes, 5);
  // In a raw string the \r\n stays a JSON escape, so the action is still one line. The typed \r
  // then starts a third line after "two".
  Act(R"({"action":"settext","control":"Memo","text":"one\r\ntwo"})"
      "\n"
      R"({"action":"type","control":"Memo","text":"\rthree"})");
  EXPECT_EQ(Memo->Lines()->Count(), 3);
  EXPECT_EQ(Memo->Lines()->Strings(2), u"three");
}

// Text typed or pasted into a password box reaches the box but not the
// transcript; a box shown meanwhile is written to stderr when asked for.
TEST_F(UserInputTest, PasswordTextIsMaskedInTheTranscript) {
  Edit->SetPasswordChar(u'*');
  Act(R"({"action":"settext","control":"Edit","text":"s3cret"})"
      "\n"
      R"({"action":"type","form":"Main","control":"Edit","text":"42"})"
      "\n"
      R"({"action":"settext","control":"Memo","text":"plain"})");
  EXPECT_EQ(Edit->Text(), u"s3cret42");
  const auto& t = Backend->Transcript();
  ASSERT_GE(t.size(), 3u);
  // Only the last three transcript lines are searched, one for each action, because earlier lines
  // may hold unrelated text.
  const std::string all = t[t.size() - 3] + t[t.size() - 2] + t[t.size() - 1];
  EXPECT_EQ(all.find("s3cret"), std::string::npos) << all;
  EXPECT_EQ(all.find("42"), std::string::npos) << all;
  // Six characters come out as three stars, so the mask does not give away the length either.
  EXPECT_NE(t[t.size() - 3].find(R"("control":"Edit","text":"***")"), std::string::npos) << t[t.size() - 3];
  EXPECT_NE(t.back().find(R"("text":"plain")"), std::string::npos) << t.back();

  Backend->SetBoxesToStderr(true);
  testing::internal::CaptureStderr();
  Application().MessageBox(u"Нет связи\r\n", u"Ошибка", MB_OK | MB_ICONERROR);
  Backend->SetBoxesToStderr(false);
  Application().MessageBox(u"not written", u"Quiet", MB_OK);
  // The line is program name, caption and text; the line break at the end of the text is dropped
  // and a single \n added. The second box came after the switch was turned off and leaves no
  // trace.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(program_invocation_short_name) + ": Ошибка: Нет связи\n");
}

TEST_F(UserInputTest, ClicksToggleAndCheck) {
  int clicks = 0;
  Check->OnClick = Count(clicks);
  Act(R"({"action":"click","control":"Check"})");
  EXPECT_TRUE(Check->Checked());
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(F->ActiveControl(), Check);  // a click focuses
  Act(R"({"action":"click","control":"R1"})"
      "\n"
      R"({"action":"click","control":"R2"})");
  // R1 and R2 share a parent and so form one group: checking R2 clears R1.
  EXPECT_FALSE(R1->Checked());
  EXPECT_TRUE(R2->Checked());
  Act(R"({"action":"check","control":"Checks","index":1})");
  EXPECT_TRUE(Checks->Checked(1));
  EXPECT_FALSE(Checks->Checked(0));
}

TEST_F(UserInputTest, SelectionsByIndexAndByText) {
  int listClicks = 0, comboChanges = 0, treeChanges = 0, cells = 0;
  List->OnClick = Count(listClicks);
  Combo->OnChange = Count(comboChanges);
  Tree->OnChange = TTVChangedEvent([&](TObject*, TTreeNode*) { ++treeChanges; }, this);
  Grid->OnSelectCell = TSelectCellEvent(
      [&](TObject*, int32_t c, int32_t r, bool& can) {
        ++cells;
        // Cell 1,1 is refused, any other allowed. The handler counts both cases, so the test can
        // tell a refusal from a cell that was never asked about.
        can = !(c == 1 && r == 1);
      },
      this);
  // Items can be given by index or by text. The text "two" finds "Two", so case does not matter
  // for the combo box.
  Act(R"({"action":"select","control":"List","index":2})"
      "\n"
      R"({"action":"select","control":"Combo","item":"two"})"
      "\n"
      R"({"action":"select","control":"Tree","item":"Child"})"
      "\n"
      R"({"action":"expand","control":"Tree","index":0})"
      "\n"
      R"({"action":"select","control":"Lv","index":1})"
      "\n"
      R"({"action":"select","control":"Grid","col":2,"row":3})"
      "\n"
      R"({"action":"select","control":"Grid","col":1,"row":1})"
      "\n"
      R"({"action":"scroll","control":"Track","position":7})"
      "\n"
      R"({"action":"date","control":"Date","date":"2024-02-29"})");
  EXPECT_EQ(List->ItemIndex(), 2);
  EXPECT_EQ(listClicks, 1);
  EXPECT_EQ(Combo->ItemIndex(), 1);
  EXPECT_EQ(Combo->Text(), u"Two");
  EXPECT_EQ(comboChanges, 1);
  EXPECT_EQ(Tree->Selected()->Text(), u"Child");
  EXPECT_EQ(treeChanges, 1);
  EXPECT_TRUE(Tree->Items()->Item(0)->Expanded());
  EXPECT_EQ(Lv->ItemIndex(), 1);
  // The selection stays at 2,3 although OnSelectCell ran twice. A refusal by the handler is a
  // normal outcome, which is why no error line is expected below.
  EXPECT_EQ(Grid->Col(), 2);  // the second cell was refused
  EXPECT_EQ(Grid->Row(), 3);
  EXPECT_EQ(cells, 2);
  EXPECT_EQ(Track->Position(), 7);
  EXPECT_EQ(Date->Date(), EncodeDate(2024, 2, 29));
  EXPECT_TRUE(Lines(u"error").empty());
}

TEST_F(UserInputTest, PageChangesAskOnChanging) {
  bool allow = false;
  int changes = 0;
  // The handler reads allow at the time of the call, so the same handler first refuses and then
  // permits the change.
  Pages->OnChanging = TTabChangingEvent([&](TObject*, bool& a) { a = allow; }, this);
  Pages->OnChange = Count(changes);
  Act(R"({"action":"select","control":"Pages","item":"Second"})");
  EXPECT_EQ(Pages->ActivePageIndex(), 0);
  allow = true;
  Act(R"({"action":"select","control":"Pages","index":1})");
  EXPECT_EQ(Pages->ActivePageIndex(), 1);
  // The refused change fired no OnChange; only the second one counts.
  EXPECT_EQ(changes, 1);
}

TEST_F(UserInputTest, KeysNavigateAndReachShortcuts) {
  int saves = 0;
  Save->OnClick = Count(saves);
  Edit->SetFocus();
  // Without a "control" field the key goes to the focused control, here Edit, and the form's menu
  // gets its chance at the shortcut.
  Act(R"({"action":"key","key":"S","shift":["ssCtrl"]})");
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(Edit->Text(), u"");  // the shortcut types nothing
  Act(R"({"action":"key","key":"VK_TAB"})");
  EXPECT_EQ(F->ActiveControl(), Memo);
  // Shift names work with and without the ss prefix: "Shift" here, "ssShift" in the typing test.
  Act(R"({"action":"key","key":"VK_TAB","shift":["Shift"]})");
  EXPECT_EQ(F->ActiveControl(), Edit);

  std::vector<UnicodeString> seen;
  // With the key preview on, the form's OnKeyDown comes before the control's, and a key it sets to
  // 0 goes no further.
  F->SetKeyPreview(true);
  F->OnKeyDown = TKeyEvent(
      [&](TObject*, uint16_t& k, TShiftState) {
        seen.push_back(u"form");
        if (k == VK_F10) k = 0;
      },
      this);
  Edit->OnKeyDown = TKeyEvent([&](TObject*, uint16_t&, TShiftState) { seen.push_back(u"edit"); }, this);
  Act(R"({"action":"key","key":"X"})"
      "\n"
      R"({"action":"key","key":"F10"})");
  // X passes the form and reaches Edit; F10 is stopped at the form, so there is no second "edit".
  // Without Shift the X key types a small x.
  EXPECT_EQ(seen, (std::vector<UnicodeString>{u"form", u"edit", u"form"}));
  EXPECT_EQ(Edit->Text(), u"x");
}

TEST_F(UserInputTest, MouseEventsCarryPositionButtonAndShift) {
  std::vector<UnicodeString> seen;
  Box->OnMouseDown = TMouseEvent(
      [&](TObject*, TMouseButton b, TShiftState s, int32_t x, int32_t y) {
        seen.push_back(u"down " + IntToStr(int(b)) + u" " + IntToStr(int(s)) + u" " + IntToStr(x) + u"," + IntToStr(y));
      },
      this);
  Box->OnMouseMove = TMouseMoveEvent(
      [&](TObject*, TShiftState s, int32_t x, int32_t y) {
        seen.push_back(u"move " + IntToStr(int(s)) + u" " + IntToStr(x) + u"," + IntToStr(y));
      },
      this);
  auto* pop = new TPopupMenu(F);
  pop->SetName(u"Pop");
  Box->SetPopupMenu(pop);
  Act(R"({"action":"mouse","control":"Box","event":"down","button":"right","x":3,"y":4})"
      "\n"
      R"({"action":"mouse","control":"Box","event":"move","shift":["ssCtrl","ssLeft"],"x":5,"y":6})"
      "\n"
      R"({"action":"mouse","control":"Box","event":"up","button":"right","x":3,"y":4})");
  // The right button has the ordinal 1, and 12 is ssCtrl (4) plus ssLeft (8). The up event has no
  // handler here and adds nothing.
  EXPECT_EQ(seen, (std::vector<UnicodeString>{u"down 1 0 3,4", u"move 12 5,6"}));
  // The whole press and release opens the menu once, and the menu remembers the control it was
  // opened for.
  ASSERT_EQ(Lines(u"popup").size(), 1u);
  EXPECT_EQ(pop->PopupComponent(), Box);
}

// What a window backend hands over: keys with the character of the user's
// keyboard, and whether the model used the key; clicks and double-clicks as the
// pointer gives them.
TEST_F(UserInputTest, WindowBackendKeysAndPointer) {
  Edit->SetFocus();
  // The character decides what is typed, not the key code: key A with U+0444 enters that letter.
  EXPECT_TRUE(UserKey(Edit, 'A', 0, u'\u0444'));  // the Russian layout's key A
  EXPECT_TRUE(UserKey(Edit, 'B', ssShift, u'\u0418'));
  EXPECT_EQ(Edit->Text(), u"\u0444\u0418");
  // False means the model did nothing with the key, so the caller may let its own widget handle
  // it.
  EXPECT_FALSE(UserKey(Edit, VK_LEFT, 0, 0));  // the caret is the toolkit's
  EXPECT_FALSE(UserKey(Edit, 'C', ssCtrl, 0));
  EXPECT_TRUE(UserKey(Edit, VK_TAB, 0, u'\t'));
  EXPECT_EQ(F->ActiveControl(), Memo);
  Memo->OnKeyDown = TKeyEvent(
      [](TObject*, uint16_t& k, TShiftState) {
        if (k == VK_DELETE) k = 0;
      },
      this);
  // A handler that sets the key to 0 counts as having used it, so the result is true although no
  // text was entered.
  EXPECT_TRUE(UserKey(Memo, VK_DELETE, 0, 0));

  std::vector<UnicodeString> seen;
  Box->OnMouseDown = TMouseEvent(
      [&](TObject*, TMouseButton, TShiftState s, int32_t x, int32_t y) {
        seen.push_back(u"down " + IntToStr(int(s)) + u" " + IntToStr(x) + u"," + IntToStr(y));
      },
      this);
  Box->OnMouseUp = TMouseEvent(
      [&](TObject*, TMouseButton, TShiftState, int32_t x, int32_t) { seen.push_back(u"up " + IntToStr(x)); }, this);
  Box->OnClick = TNotifyEvent([&](TObject*) { seen.push_back(u"click"); }, this);
  Box->OnDblClick = TNotifyEvent([&](TObject*) { seen.push_back(u"dblclick"); }, this);
  UserMouseDown(Box, mbLeft, ssLeft, 7, 8);
  // UserMouseClick sends no press of its own; it gives OnClick and then OnMouseUp, so a backend
  // has to call UserMouseDown before it.
  UserMouseClick(Box, mbLeft, 0, 7, 8);
  UserMouseDblClick(Box, 0, 7, 8);
  UserMouseUp(Box, mbLeft, 0, 7, 8);
  UserMouseClick(Box, mbRight, 0, 9, 8);
  // The double-click gives "dblclick" and then a press with 72, which is ssLeft (8) plus ssDouble
  // (64); its release is a separate call. The right button gives only "up 9", as OnClick is for
  // the left one.
  EXPECT_EQ(seen, (std::vector<UnicodeString>{u"down 8 7,8", u"click", u"up 7", u"dblclick", u"down 72 7,8", u"up 7",
                                              u"up 9"}));
  Box->SetEnabled(false);
  // A direct call raises EUserInput to its caller; the same mistake in an action becomes an error
  // line.
  EXPECT_THROW(UserMouseClick(Box, mbLeft, 0, 1, 1), EUserInput);
}

TEST_F(UserInputTest, ResizeAsksOnCanResize) {
  int resizes = 0;
  F->OnResize = Count(resizes);
  F->OnCanResize = TCanResizeEvent(
      [](TObject*, int32_t& w, int32_t&, bool&) {
        // Width and height come by reference, so the handler can correct the size instead of
        // refusing it: 900 becomes 800, while 450 passes unchanged.
        if (w > 800) w = 800;
      },
      this);
  Act(R"({"action":"resize","width":900,"height":450})");
  EXPECT_EQ(F->Width(), 800);
  EXPECT_EQ(F->Height(), 450);
  EXPECT_EQ(resizes, 1);
}

TEST_F(UserInputTest, InputTheUserCouldNotGiveIsRefused) {
  int clicks = 0;
  Check->OnClick = Count(clicks);
  Check->SetEnabled(false);
  // Six actions that each fail for a different reason. A failure does not stop the queue, so the
  // error lines come in the order of the actions.
  Act(R"({"action":"click","control":"Check"})"
      "\n"
      R"({"action":"click","control":"Nothing"})"
      "\n"
      R"({"action":"select","control":"List","index":9})"
      "\n"
      R"({"action":"select","form":"Elsewhere","control":"List","index":0})"
      "\n"
      R"({"action":"fly","control":"List"})"
      "\n"
      R"({"action":"type","control":"Box","text":"x"})");
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(Check->Checked());
  auto errors = Lines(u"error");
  ASSERT_EQ(errors.size(), 6u);
  EXPECT_EQ(Str(errors[0], u"error"), u"Check is disabled");
  EXPECT_EQ(Str(errors[1], u"error"), u"Form Main has no control Nothing");
  EXPECT_EQ(Str(errors[2], u"error"), u"Item index 9 is out of range for List (3 items)");
  EXPECT_EQ(Str(errors[3], u"error"), u"No form named Elsewhere");
  EXPECT_EQ(Str(errors[4], u"error"), u"Unknown action fly");
  EXPECT_EQ(Str(errors[5], u"error"), u"Box is not a windowed control");
  // In the strict mode the first one is fatal.
  Backend->SetStrict(true);
  // The fixture's OnStrictFailure throws, and the exception leaves the message loop and Act.
  EXPECT_THROW(Act(R"({"action":"click","control":"Check"})"), Exception);
}

TEST_F(UserInputTest, KeyNamesAndBack) {
  struct TCase {
    const char16_t* Name;
    int32_t Key;
  };
  // Names match in any case, with or without the VK_ prefix, and an unknown name gives -1. F10 is
  // 112 + 9 = 121 and NUMPAD3 is 96 + 3 = 99; F25 lies beyond the last function key, F24.
  const TCase cases[] = {{u"VK_RETURN", 13}, {u"vk_escape", 27}, {u"F10", 121},     {u"VK_F1", 112}, {u"a", 'A'},
                         {u"7", '7'},        {u"NUMPAD3", 99},   {u"nonsense", -1}, {u"F25", -1}};
  for (const TCase& c : cases) EXPECT_EQ(VirtualKeyByName(c.Name), c.Key) << UnicodeToUtf8(c.Name);
  EXPECT_EQ(VirtualKeyName(VK_DELETE), u"VK_DELETE");
  EXPECT_EQ(VirtualKeyName(VK_F1 + 4), u"VK_F5");
}

}  // namespace
}  // namespace qd4
