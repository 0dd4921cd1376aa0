// Script forms and the main window: copy-data messages to a form's
// "InpMessage", the MDI tabs and their activation.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/DsgnForm.h"
#include "host/HostMessageBox.h"
#include "platform/os/Messages.h"
#include "platform/os/WindowManager.h"
#include "platform/rtl/CodePage.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/UILibrary.h"
#include "platform/ui/UserInput.h"
#include "platform/uipack/cxLibrary.h"
#include "platform/uipack/cxMisc.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_ilbuilder.h"
#include "script/fs_langs.h"

using namespace qd4;

namespace {

// Stands in for the real message boxes: it keeps the text of each box in order and drops the
// caption and icon, so a test can check both what was reported and that nothing was.
struct TBoxRecorder : THostBoxHandler {
  std::vector<UnicodeString> Texts;
  void ShowBox(const UnicodeString& Text, const UnicodeString&, THostBoxIcon) override { Texts.push_back(Text); }
};

class DsgnForm : public ::testing::Test {
 protected:
  void SetUp() override {
    InitUILibrary();
    InitPackLibrary();
    fsRegisterBuiltinLanguages();
    fsInitBuilder();
    SetUIBackend(std::make_unique<THeadlessBackend>());
    Application().Initialize();
    // The previous handler is kept for TearDown. Boxes is a member of the fixture and dies with
    // it, so it must not stay installed after the test.
    Old = SetHostBoxHandler(&Boxes);
  }
  // The components are destroyed while the headless backend is still installed, and the backend
  // goes last. The main form pointer is cleared and the application initialized again so that the
  // next test starts afresh.
  void TearDown() override {
    SetHostBoxHandler(Old);
    Application().DestroyComponents();
    Application().SetMainForm(nullptr);
    Application().Initialize();
    SetUIBackend(nullptr);
  }
  // A form whose code script is Code, compiled.
  TDesignForm* FormWithCode(const char16_t* Code) {
    // Owned by Application, so the DestroyComponents call in TearDown frees it and tests need not.
    auto* f = new TDesignForm(&Application());
    f->scrCode = new TfsScript(nullptr);
    f->scrCode->SetParent(fsGlobalUnit());
    f->scrCode->Lines().SetText(Code);
    // EXPECT and not ASSERT: the fatal macros return without a value and do not compile in a
    // function that returns a pointer.
    EXPECT_TRUE(f->scrCode->Compile()) << UnicodeToUtf8(f->scrCode->ErrorMsg());
    // Runs the script's main block once. InpMessage itself is called later, by the messages.
    f->scrCode->Execute();
    return f;
  }
  // Packs Number and Text the way a sending program would. The bytes live in a local vector, which
  // is enough because SendMessage returns only after the form has handled the message.
  static LRESULT Send(TDesignForm* f, uintptr_t Number, const UnicodeString& Text) {
    std::vector<uint8_t> bytes = CopyDataTextBytes(Text);
    TCopyDataStruct cd{Number, uint32_t(bytes.size()), bytes.data()};
    return SendMessage(f->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd));
  }
  TBoxRecorder Boxes;
  THostBoxHandler* Old = nullptr;
};

TEST_F(DsgnForm, CopyDataCallsInpMessage) {
  // The script appends "number|text;" to a global variable on each call, so Got ends up as a log
  // of all messages in their order.
  TDesignForm* f = FormWithCode(
      u"var Got: string;\n"
      u"function InpMessage(AForm: Variant; ANumber, AText: string): Variant;\n"
      u"begin Got := Got + ANumber + '|' + AText + ';'; end;\n"
      u"begin end.");
  EXPECT_EQ(Send(f, 0, U8("привет")), 0);
  // 4000000000 is above the signed 32-bit maximum of 2147483647. A signed conversion on the way
  // would show up as a negative number in the log. The empty text must still produce a call.
  EXPECT_EQ(Send(f, 4000000000u, u""), 0);
  EXPECT_EQ(f->scrCode->GetVariables(u"Got").AsString(), U8("0|привет;4000000000|;"));
  // The text ends at cbData even without its terminating zero.
  const char16_t raw[] = {u'a', u'b', u'c'};
  // A cbData of 4 bytes covers two UTF-16 units, so the script must get "ab" and never see the
  // third letter.
  TCopyDataStruct cd{7, 4, raw};
  SendMessage(f->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd));
  EXPECT_EQ(f->scrCode->GetVariables(u"Got").AsString(), U8("0|привет;4000000000|;7|ab;"));
  EXPECT_TRUE(Boxes.Texts.empty());
}

TEST_F(DsgnForm, InpMessageMissingOrFailing) {
  // No such function, or no code script: the message is ignored.
  TDesignForm* quiet = FormWithCode(u"begin end.");
  EXPECT_EQ(Send(quiet, 1, u"x"), 0);
  auto* bare = new TDesignForm(&Application());
  std::vector<uint8_t> bytes = CopyDataTextBytes(u"x");
  TCopyDataStruct cd{1, uint32_t(bytes.size()), bytes.data()};
  EXPECT_EQ(SendMessage(bare->Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd)), 0);
  EXPECT_TRUE(Boxes.Texts.empty());
  // A failure is reported with the number, never raised to the sender.
  TDesignForm* bad = FormWithCode(
      u"function InpMessage(AForm: Variant; ANumber, AText: string): Variant;\n"
      u"var i: Integer; begin i := 0; Result := 1 div i; end;\nbegin end.");
  EXPECT_EQ(Send(bad, 12, u"y"), 0);
  ASSERT_EQ(Boxes.Texts.size(), 1u);
  // A search from the end limited to position 0 finds the prefix just at the start. The rest of
  // the text, which holds the error itself, is not compared.
  EXPECT_EQ(Boxes.Texts[0].rfind(U8("Ошибка вызова InpMessage (12) "), 0), 0u) << UnicodeToUtf8(Boxes.Texts[0]);
}

TEST_F(DsgnForm, ParamsKeepTheOpeningValue) {
  TDesignForm f;
  // The form takes two things from the caller's variable: its value at opening, 5, and its
  // address. SetParams writes 7 through the address, while Params goes on returning 5. After
  // ClearParamsRef the address is forgotten, so the 9 reaches nobody.
  Variant caller = 5;
  f.SetFormParams(&caller);
  f.SetParams(Variant(7));
  EXPECT_EQ(caller.AsInteger(), 7);
  EXPECT_EQ(f.Params().AsInteger(), 5);
  f.ClearParamsRef();
  f.SetParams(Variant(9));
  EXPECT_EQ(caller.AsInteger(), 7);
  // Opened without a caller's variable: writes change nothing.
  TDesignForm g;
  g.SetFormParams(nullptr);
  g.SetParams(Variant(1));
  EXPECT_TRUE(g.Params().IsEmpty());
}

// Adds a main form on top of the script form fixture. There is no TearDown of its own: the
// inherited one cleans up.
class MainFrm : public DsgnForm {
 protected:
  void SetUp() override {
    DsgnForm::SetUp();
    // Comes after the base SetUp, because the form needs the libraries, the backend and the
    // application to be ready.
    Main = Application().CreateForm<TMainFrm>();
  }
  // Makes a form owned by Main, which is why a test can find it again with Main->FindComponent.
  // The caption derives from the name, as in "A caption", so a tab that falls back to the form's
  // caption can be told apart.
  TDesignForm* Child(const char16_t* name, int32_t image = -1) {
    auto* f = new TDesignForm(Main);
    f->SetName(name);
    f->SetCaption(UnicodeString(name) + u" caption");
    f->SetFormImageIndex(image);
    return f;
  }
  TMainFrm* Main = nullptr;
};

TEST_F(MainFrm, TabsForForms) {
  // Each row gives the caption and image passed for the tab, the form's own image, and what the
  // tab must show. An empty caption or an image of -1 means that the form's own is taken: B passes
  // 3 and keeps it although its form has 8, while C passes -1 and gets 8.
  struct {
    const char16_t* Name;
    const char16_t* Caption;
    int32_t Image, FormImage;
    const char16_t* TabCaption;
    int32_t TabImage;
  } const cases[] = {
      {u"A", u"", -1, -1, u"A caption", -1},  // no image at all
      {u"B", u"Вкладка", 3, 8, u"Вкладка", 3},
      {u"C", u"", -1, 8, u"C caption", 8},  // the form's own image
  };
  // The tabs are not removed between rows, so each new one must become the active page beside the
  // earlier ones, and three are left after the loop.
  for (const auto& c : cases) {
    TDesignForm* f = Child(c.Name, c.FormImage);
    Main->MDITabSetAddTab(f, c.Caption, c.Image, u"hint");
    TcxTabSheet* t = Main->GetTabForForm(f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Caption(), c.TabCaption);
    EXPECT_EQ(t->ImageIndex, c.TabImage);
    EXPECT_EQ(t->Hint(), u"hint");
    EXPECT_EQ(Main->pcForm->ActivePage(), t);
    EXPECT_EQ(f->Parent(), t);
    EXPECT_EQ(f->BorderStyle(), bsNone);
    EXPECT_EQ(f->Align(), alClient);
    EXPECT_TRUE(f->Visible());
  }
  EXPECT_EQ(Main->pcForm->PageCount(), 3);
  EXPECT_EQ(Main->GetTabForForm(nullptr), nullptr);
  // A form freed by its script takes its tab with it.
  TDesignForm* b = static_cast<TDesignForm*>(Main->FindComponent(u"B"));
  // Freeing the middle form shifts the later page down: C moves from index 2 to index 1.
  b->Free();
  EXPECT_EQ(Main->pcForm->PageCount(), 2);
  EXPECT_EQ(Main->pcForm->Pages(0)->Caption(), u"A caption");
  EXPECT_EQ(Main->pcForm->Pages(1)->Caption(), u"C caption");
}

TEST_F(MainFrm, CloseButtonAsksTheForm) {
  TDesignForm* keep = Child(u"Keep");
  bool refuse = true;
  // The handler captures refuse by reference, so clearing the flag later lets the same form close.
  keep->OnCloseQuery = TCloseQueryEvent([&](TObject*, bool& can) { can = !refuse; }, nullptr);
  Main->MDITabSetAddTab(keep, u"", -1, u"");
  TDesignForm* go = Child(u"Go");
  Main->MDITabSetAddTab(go, u"", -1, u"");
  // Closing frees the form, so its pointer may not be used afterwards. The handle can still be
  // asked whether the object lives.
  const TObjectHandle goHandle = ObjectToHandle(go);
  EXPECT_FALSE(Main->CloseTab(0));  // the close query refuses: the tab stays
  EXPECT_EQ(Main->pcForm->PageCount(), 2);
  EXPECT_TRUE(Main->CloseTab(1));
  EXPECT_EQ(Main->pcForm->PageCount(), 1);
  EXPECT_FALSE(IsLiveHandle(goHandle));
  // The tab taking over shows its form.
  ASSERT_EQ(Main->pcForm->ActivePage(), Main->GetTabForForm(keep));
  EXPECT_TRUE(Main->pcForm->ActivePage()->Visible());
  refuse = false;
  EXPECT_TRUE(Main->CloseTab(0));
  EXPECT_EQ(Main->pcForm->PageCount(), 0);
  // With no pages left, index 0 is out of range and the call answers false.
  EXPECT_FALSE(Main->CloseTab(0));
  // A tab without a form closes.
  auto* empty = new TcxTabSheet(Main);
  empty->SetPageControl(Main->pcForm);
  EXPECT_TRUE(Main->CloseTab(0));
  EXPECT_EQ(Main->pcForm->PageCount(), 0);
}

TEST_F(MainFrm, TabCloseButtonsOfThePageControl) {
  Main->Show();
  EXPECT_EQ(Main->pcForm->Properties()->CloseButtonMode(), cbmActiveAndHoverTabs);
  EXPECT_TRUE(Main->pcForm->Properties()->HotTrack());
  TDesignForm* stays = Child(u"Stays");
  // caNone leaves the form open although its close was requested.
  stays->OnClose = TCloseEvent([](TObject*, TCloseAction& a) { a = caNone; }, nullptr);
  Main->MDITabSetAddTab(stays, u"", -1, u"");
  TDesignForm* go = Child(u"Go");
  Main->MDITabSetAddTab(go, u"", -1, u"");
  const TObjectHandle goHandle = ObjectToHandle(go);
  // Only the active tab and the hot one carry the button.
  EXPECT_THROW(UserCloseTab(Main->pcForm, 0), EUserInput);
  UserCloseTab(Main->pcForm, 1);
  EXPECT_FALSE(IsLiveHandle(goHandle));
  ASSERT_EQ(Main->pcForm->PageCount(), 1);
  // A form whose close action keeps it shown keeps its tab.
  UserCloseTab(Main->pcForm, 0);
  EXPECT_EQ(Main->pcForm->PageCount(), 1);
  EXPECT_TRUE(stays->Visible());
}

TEST_F(MainFrm, ActivationFollowsTheTabs) {
  std::vector<UnicodeString> log;
  auto watch = [&](TDesignForm* f) {
    // The handlers capture f by value, since the parameter is gone once watch returns. The log is
    // shared by reference.
    f->OnActivate = TNotifyEvent([&log, f](TObject*) { log.push_back(f->Name() + u"+"); }, nullptr);
    f->OnDeactivate = TNotifyEvent([&log, f](TObject*) { log.push_back(f->Name() + u"-"); }, nullptr);
  };
  TDesignForm* a = Child(u"A");
  TDesignForm* b = Child(u"B");
  watch(a);
  watch(b);
  Main->MDITabSetAddTab(a, u"", -1, u"");
  Main->MDITabSetAddTab(b, u"", -1, u"");
  Main->pcForm->SetActivePageIndex(0);
  // Activating the application runs the active form's handler again.
  Application().Deactivate();
  Application().Activate();
  // Traced: adding A gives A+, adding B gives A- and B+, selecting page 0 gives B- and A+.
  // Deactivating the application adds no entry, and activating it adds the last A+.
  const std::vector<UnicodeString> expected = {u"A+", u"A-", u"B+", u"B-", u"A+", u"A+"};
  EXPECT_EQ(log, expected);
}

}  // namespace
