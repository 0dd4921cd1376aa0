/*
 * Drives forms, the screen and the application with scripted input and checks what they raise,
 * show and return. A test queues JSON actions through Backend->AddAnswers, then Run, ShowModal or
 * ProcessMessages works through them. The outcome is read from the form's state, from an event
 * log, or from the lines the backend wrote, fetched by kind with Lines. Actions and handlers must
 * be in place before Run or ShowModal, as the test gets control back only when that loop has
 * ended.
 */
#include "UITestEnv.h"
#include "platform/os/WindowManager.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

namespace qd4 {
namespace {

// A form that writes each event of its life to a log.
class TLoggedForm : public TForm {
 public:
  // The log is borrowed, so it must outlive the form: OnDestroy still appends to it while the form
  // goes away. Tests that keep the form on the stack therefore declare the log first.
  explicit TLoggedForm(TComponent* AOwner, std::vector<UnicodeString>* Log) : TForm(AOwner), FLog(Log) {
    // The lambda keeps only the pointer to the text, which holds because the callers pass string
    // literals.
    auto note = [this](const char16_t* what) {
      return TNotifyEvent([this, what](TObject*) { FLog->push_back(what); }, this);
    };
    OnCreate = note(u"create");
    OnShow = note(u"show");
    OnActivate = note(u"activate");
    OnDeactivate = note(u"deactivate");
    OnHide = note(u"hide");
    OnDestroy = note(u"destroy");
    OnCloseQuery = TCloseQueryEvent(
        [this](TObject*, bool& can) {
          FLog->push_back(u"closequery");
          can = AllowClose;
        },
        this);
    OnClose = TCloseEvent(
        [this](TObject*, TCloseAction& a) {
          FLog->push_back(u"close");
          // With Action at caNone the default that arrived in `a` stays in force. ForceNone is
          // what lets a test really answer caNone.
          if (Action != caNone || ForceNone) a = Action;
        },
        this);
  }
  bool AllowClose = true;
  TCloseAction Action = caNone;  // caNone: keep the default action
  bool ForceNone = false;

 private:
  std::vector<UnicodeString>* FLog;
};

using Log = std::vector<UnicodeString>;

class FormsTest : public UITest {};

TEST_F(FormsTest, LifeOfAFormRaisesItsEventsInOrder) {
  Log log;
  auto* f = new TLoggedForm(&Application(), &log);
  f->SetName(u"Main");
  // Called by hand after construction: the handlers are assigned in the constructor's body, once
  // the TForm part is already built, so nothing raised earlier could reach the log.
  f->DoCreate();
  f->Show();
  EXPECT_TRUE(f->Visible());
  EXPECT_TRUE(f->Active());
  f->Close();  // not the main form: hidden
  EXPECT_FALSE(f->Visible());
  f->Free();
  // Hide comes before deactivate, and freeing a form that is already hidden adds only "destroy",
  // with no second hide.
  EXPECT_EQ(log, (Log{u"create", u"show", u"activate", u"closequery", u"close", u"hide", u"deactivate", u"destroy"}));
}

TEST_F(FormsTest, CloseActionsAndTheCloseQuery) {
  struct TCase {
    bool Allow;
    TCloseAction Action;
    bool ForceNone;
    bool Visible;
    bool Freed;
  };
  // Columns follow TCase: the third row lets the query pass, answers caHide, and expects a form
  // that is hidden but still alive. For the caFree row the Visible column is not checked, as no
  // form is left to ask.
  const TCase cases[] = {
      {false, caNone, false, true, false},  // the close query refuses
      {true, caNone, true, true, false},    // OnClose says caNone
      {true, caHide, false, false, false},
      {true, caFree, false, false, true},  // freed once the messages are handled
      {true, caMinimize, false, true, false},
  };
  for (const TCase& c : cases) {
    Log log;
    auto* f = new TLoggedForm(nullptr, &log);
    f->AllowClose = c.Allow;
    f->Action = c.Action;
    f->ForceNone = c.ForceNone;
    f->Show();
    // Taken before Close, because f may dangle after the messages are handled. The handle tells
    // whether the object lives without touching the pointer, so f is used below only inside the
    // live branch.
    TObjectHandle h = ObjectToHandle(f);
    f->Close();
    Application().ProcessMessages();
    EXPECT_EQ(IsLiveHandle(h), !c.Freed) << int(c.Action);
    if (IsLiveHandle(h)) {
      EXPECT_EQ(f->Visible(), c.Visible) << int(c.Action);
      if (c.Action == caMinimize) {
        EXPECT_EQ(f->WindowState(), wsMinimized);
      }
      // The form has no owner, so the test frees it in the cases where closing did not.
      f->Free();
    }
  }
}

TEST_F(FormsTest, ClosingTheMainFormEndsTheApplication) {
  Log log;
  auto* f = static_cast<TForm*>(Application().CreateForm(TForm::StaticClass()));
  EXPECT_EQ(Application().MainForm(), f);
  Backend->AddAnswers(R"({"action":"close"})");
  Application().Run();
  EXPECT_TRUE(Application().Terminated());
  // Nothing pending shows that Run took the scripted close before it returned.
  EXPECT_EQ(Backend->PendingActions(), 0u);
}

TEST_F(FormsTest, TheLoopEndsWhenTheActionsAreUsedUp) {
  Application().CreateForm(TForm::StaticClass());
  Application().Run();
  EXPECT_TRUE(Application().Terminated());
  // The form is visible although the test never calls Show, and it stays so: running out of
  // actions terminates the application without closing the main form.
  EXPECT_TRUE(Application().MainForm()->Visible());
}

TEST_F(FormsTest, ShowModalAnswersTheResultOfWhatEndedIt) {
  struct TCase {
    const char* Actions;
    TModalResult Expected;
    bool Unanswered;
  };
  // A click and a key reach the same result by different routes. VK_RETURN names no control, so
  // the default button Ok answers with its mrOk, and VK_ESCAPE does the same through Cancel with
  // mrCancel. Closing the form also counts as mrCancel.
  const TCase cases[] = {
      {R"({"action":"click","control":"Ok"})", mrOk, false},
      {R"({"action":"click","control":"Cancel"})", mrCancel, false},
      {R"({"action":"key","key":"VK_RETURN"})", mrOk, false},      // the default button
      {R"({"action":"key","key":"VK_ESCAPE"})", mrCancel, false},  // the cancel button
      {R"({"action":"close"})", mrCancel, false},
      {"", mrCancel, true},  // nothing left to do: the wait gives up
  };
  for (const TCase& c : cases) {
    Backend->AddAnswers(c.Actions);
    TForm f(nullptr);
    f.SetName(u"Dlg");
    f.SetCaption(u"Question");
    auto* ok = new TButton(&f);
    ok->SetName(u"Ok");
    ok->SetParent(&f);
    ok->SetModalResult(mrOk);
    ok->SetDefault(true);
    auto* cancel = new TButton(&f);
    cancel->SetName(u"Cancel");
    cancel->SetParent(&f);
    cancel->SetModalResult(mrCancel);
    cancel->SetCancel(true);
    EXPECT_EQ(f.ShowModal(), c.Expected) << c.Actions;
    EXPECT_FALSE(f.Visible());
    // Each pass runs one ShowModal, so the newest modal line belongs to this case. Its
    // "unanswered" key must be there only when the wait gave up.
    TJsonValue last = Lines(u"modal").back();
    EXPECT_EQ(Str(last, u"name"), u"Dlg");
    EXPECT_EQ(last.Find(u"unanswered") != nullptr, c.Unanswered) << c.Actions;
  }
}

TEST_F(FormsTest, AModalResultSetByAHandlerEndsTheLoopUnlessTheCloseQueryRefuses) {
  Log log;
  TLoggedForm f(nullptr, &log);
  f.SetName(u"Dlg");
  auto* b = new TButton(&f);
  b->SetName(u"Go");
  b->SetParent(&f);
  int clicks = 0;
  b->OnClick = TNotifyEvent(
      [&](TObject*) {
        ++clicks;
        f.SetModalResult(mrYes);
      },
      this);
  f.AllowClose = false;
  // On the first click clicks is 1, so AllowClose stays false, the close query refuses mrYes and
  // the loop goes on. On the second it is 2 and the query passes. This relies on OnMouseUp running
  // after OnClick and before the query, which gives two queries in all.
  b->OnMouseUp =
      TMouseEvent([&](TObject*, TMouseButton, TShiftState, int32_t, int32_t) { f.AllowClose = clicks >= 2; }, this);
  // Actions are separated by a line break, one JSON object to a line.
  Backend->AddAnswers("{\"action\":\"click\",\"control\":\"Go\"}\n{\"action\":\"click\",\"control\":\"Go\"}");
  EXPECT_EQ(f.ShowModal(), mrYes);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), u"closequery"), 2);
}

TEST_F(FormsTest, AModalFormThatAlwaysRefusesToCloseEndsWhenNothingIsLeftToAnswer) {
  Log log;
  TLoggedForm f(nullptr, &log);
  f.SetName(u"Dlg");
  f.AllowClose = false;
  // No action is queued, so the wait gives up at once. The query is asked once and refuses, yet
  // the loop still ends with mrCancel and hides the form; otherwise it would never return.
  EXPECT_EQ(f.ShowModal(), mrCancel);
  EXPECT_FALSE(f.Visible());
  EXPECT_EQ(std::count(log.begin(), log.end(), u"closequery"), 1);
  EXPECT_EQ(Lines(u"modal").size(), 1u);  // one unanswered line, not one per turn
}

TEST_F(FormsTest, ShowModalRefusesAVisibleForm) {
  TForm f(nullptr);
  f.Show();
  EXPECT_THROW(f.ShowModal(), EInvalidOperation);
}

TEST_F(FormsTest, AModalFormBlocksInputToTheOthers) {
  TForm main(nullptr);
  main.SetName(u"Main");
  auto* mb = new TButton(&main);
  mb->SetName(u"MainButton");
  mb->SetParent(&main);
  main.Show();
  TForm dlg(nullptr);
  dlg.SetName(u"Dlg");
  // The click names its form so that it aims past the modal one. It is turned down with an error
  // line naming Dlg, and the close that follows ends the dialog.
  Backend->AddAnswers(
      "{\"action\":\"click\",\"form\":\"Main\",\"control\":\"MainButton\"}\n{\"action\":\"close\",\"form\":\"Dlg\"}");
  int clicks = 0;
  mb->OnClick = TNotifyEvent([&](TObject*) { ++clicks; }, this);
  EXPECT_EQ(dlg.ShowModal(), mrCancel);
  EXPECT_EQ(clicks, 0);
  auto errors = Lines(u"error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(Str(errors[0], u"error").find(u"modal form Dlg"), UnicodeString::npos);
  // Activation goes back to the form that had it before the dialog.
  EXPECT_TRUE(main.Active());
}

TEST_F(FormsTest, ReleaseOfAModalFormWaitsForItsLoop) {
  auto* f = new TForm(nullptr);
  auto* b = new TButton(f);
  b->SetName(u"B");
  b->SetParent(f);
  b->OnClick = TNotifyEvent(
      [f](TObject*) {
        f->SetModalResult(mrOk);
        // Release only asks for the form to be freed. ShowModal is still running on this object
        // and has to read its result, so destruction must wait until the loop has returned.
        f->Release();
      },
      this);
  TObjectHandle h = ObjectToHandle(f);
  Backend->AddAnswers(R"({"action":"click","control":"B"})");
  EXPECT_EQ(f->ShowModal(), mrOk);
  EXPECT_TRUE(IsLiveHandle(h));
  // The pending release is carried out here, so f must not be used after this line.
  Application().ProcessMessages();
  EXPECT_FALSE(IsLiveHandle(h));
}

TEST_F(FormsTest, MDIChildrenNeedAnMDIMainForm) {
  auto* child = new TForm(nullptr);
  child->SetFormStyle(fsMDIChild);
  // The refused Show leaves the child usable: the same object is shown below, once an MDI main
  // form exists.
  EXPECT_THROW(child->Show(), EInvalidOperation);
  auto* main = static_cast<TForm*>(Application().CreateForm(TForm::StaticClass()));
  main->SetFormStyle(fsMDIForm);
  main->Show();
  child->Show();
  EXPECT_EQ(main->MDIChildCount(), 1);
  EXPECT_EQ(main->MDIChildren(0), child);
  EXPECT_EQ(main->ActiveMDIChild(), child);
  child->Close();  // an MDI child minimises
  EXPECT_EQ(child->WindowState(), wsMinimized);
  // Freeing the child also takes it off the main form's list; a minimised child would still count.
  child->Free();
  EXPECT_EQ(main->MDIChildCount(), 0);
}

TEST_F(FormsTest, ScreenKnowsTheFormsAndTheActiveOne) {
  // Counts are compared with this starting value, so forms that already exist do not matter.
  int before = Screen().FormCount();
  auto* a = new TForm(nullptr);
  a->SetName(u"Alpha");
  auto* b = new TForm(nullptr);
  b->SetName(u"Beta");
  EXPECT_EQ(Screen().FormCount(), before + 2);
  // The name was set as "Beta", so the search ignores case.
  EXPECT_EQ(Screen().FindForm(u"beta"), b);
  a->Show();
  b->Show();
  EXPECT_EQ(Screen().ActiveForm(), b);
  b->Hide();
  // Hiding the active form hands activation to the other visible one.
  EXPECT_EQ(Screen().ActiveForm(), a);
  b->Free();
  a->Free();
  EXPECT_EQ(Screen().FormCount(), before);
  EXPECT_EQ(Screen().ActiveForm(), nullptr);
}

TEST_F(FormsTest, MessagesReachWindowsByHandle) {
  TForm f(nullptr);
  f.Show();
  HWND h = f.Handle();
  EXPECT_TRUE(Application().PostMessage(h, WM_CLOSE));
  // PostMessage only queues, so the form stays visible until ProcessMessages delivers WM_CLOSE. A
  // handle that belongs to no window makes it return false.
  EXPECT_TRUE(f.Visible());
  Application().ProcessMessages();
  EXPECT_FALSE(f.Visible());
  EXPECT_FALSE(Application().PostMessage(0x7FFFFFFE, WM_CLOSE));
}

// A form's handle is a window of the window manager: found by its caption,
// and a copy-data message sent to it reaches the form's window procedure.
class TCopyDataForm : public TForm {
 public:
  using TForm::TForm;
  UnicodeString Got;
  uintptr_t Number = 0;
  void WndProc(TMessage& m) override {
    // Messages without copy data fall through to TForm::WndProc; without that the form would lose
    // its normal handling. The Result of 1 is what SendMessage returns to the sender.
    if (const TCopyDataStruct* cd = CopyDataOf(m)) {
      Got = CopyDataText(*cd);
      Number = cd->dwData;
      m.Result = 1;
      return;
    }
    TForm::WndProc(m);
  }
};

TEST_F(FormsTest, FormsAreWindowsOfTheWindowManager) {
  TCopyDataForm f(nullptr);
  f.SetCaption(u"Copy data target 22");
  f.Show();
  HWND h = f.Handle();
  EXPECT_LT(h, 0x80000000u);
  // The caption matches in another case, and the class to search for is TForm even though the
  // object is a TCopyDataForm.
  EXPECT_EQ(FindWindow(u"TForm", u"copy data target 22"), h);
  f.SetCaption(u"Renamed 22");
  EXPECT_EQ(FindWindow(u"", u"Renamed 22"), h);
  std::vector<uint8_t> bytes = CopyDataTextBytes(U8("привет"));
  // The struct points into bytes, so the vector must live until SendMessage returns. The 7 arrives
  // as dwData and ends up in Number.
  TCopyDataStruct cd{7, uint32_t(bytes.size()), bytes.data()};
  EXPECT_EQ(SendMessage(h, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd)), 1);
  EXPECT_EQ(f.Got, U8("привет"));
  EXPECT_EQ(f.Number, 7u);
  // Child controls have handles of their own, outside the window manager's range.
  auto* b = new TButton(&f);
  b->SetParent(&f);
  EXPECT_GE(b->Handle(), 0x80000000u);
  EXPECT_EQ(FindWindow(u"TButton", u""), 0u);
}

TEST_F(FormsTest, ExceptionsInHandlersReachTheApplication) {
  auto* f = static_cast<TForm*>(Application().CreateForm(TForm::StaticClass()));
  auto* b = new TButton(f);
  b->SetName(u"Boom");
  b->SetParent(f);
  // The exception leaves the handler and is caught by the running application, which shows it as
  // an error box and adds a full stop to the text.
  b->OnClick = TNotifyEvent([](TObject*) { throw EConvertError(u"bad value"); }, this);
  Backend->AddAnswers(R"({"action":"click","control":"Boom"})");
  Application().Run();
  auto boxes = Lines(u"MessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Str(boxes[0], u"text"), u"bad value.");
  EXPECT_EQ(Str(boxes[0], u"icon"), u"error");
}

TEST_F(FormsTest, PositionCentresOnFirstShow) {
  TForm f(nullptr);
  f.SetBounds(0, 0, 280, 224);
  f.SetPosition(poScreenCenter);
  f.Show();
  // On a 1280 by 1024 screen this gives 500 and 400, replacing the 0, 0 set by SetBounds.
  EXPECT_EQ(f.Left(), (1280 - 280) / 2);
  EXPECT_EQ(f.Top(), (1024 - 224) / 2);
}

TEST_F(FormsTest, HintChangesRaiseOnHint) {
  int hints = 0;
  Application().OnHint = TNotifyEvent([&](TObject*) { ++hints; }, this);
  Application().SetHint(u"a");
  Application().SetHint(u"a");
  Application().SetHint(u"b");
  // Three calls raise two events: the repeated "a" changes nothing.
  EXPECT_EQ(hints, 2);
  // The handler refers to the local counter, so it has to go before the function returns.
  Application().OnHint.Clear();
  Application().SetHint(u"");
}

TEST_F(FormsTest, IdleRunsBeforeEachWait) {
  int idles = 0;
  Application().OnIdle = TIdleEvent([&](TObject*, bool&) { ++idles; }, this);
  Application().CreateForm(TForm::StaticClass());
  Backend->AddAnswers("{\"action\":\"wait\"}\n{\"action\":\"wait\"}");
  Application().Run();
  Application().OnIdle.Clear();
  // Two scripted waits, plus the last one that finds no action left and ends the loop.
  EXPECT_EQ(idles, 3);
}

}  // namespace
}  // namespace qd4
