/*
 * Exercises the script functions that deal with windows, messages, forms, component streams and
 * drive ejection, on a headless user interface. The fixture installs a fresh backend for each test
 * and removes it afterwards; its transcript tells which message boxes were shown. Most tests run a
 * script and read its variables. Posted messages are the exception: they wait until the test calls
 * ProcessMessages, so those tests check the state both before and after that call.
 */
#include "scriptlib/host/Zor_RTTI.h"

#include <gtest/gtest.h>

#include <array>

#include "LibScript.h"
#include "host/DsgnForm.h"
#include "platform/os/WindowManager.h"
#include "platform/os/tests/FakeDrives.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Json.h"
#include "platform/ui/StdCtrls.h"
#include "script/fs_imembers.h"

namespace qd4::test {
namespace {

class ZorRTTI : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLibraries();
    auto b = std::make_unique<THeadlessBackend>();
    // The plain pointer is taken before ownership moves to the user interface, as the unique_ptr
    // is empty after the move.
    Backend = b.get();
    SetUIBackend(std::move(b));
    Application().Initialize();
    Application().SetTitle(u"QD4");
  }
  void TearDown() override {
    // The drive fakes are locals of a test body and are already gone when this runs, so the
    // pointers to them are dropped first.
    SetEjectSeams(nullptr, nullptr);
    // The forms are owned by the application and go here, while a backend is still installed; the
    // backend is removed last.
    Application().DestroyComponents();
    Application().SetMainForm(nullptr);
    Application().Initialize();
    SetUIBackend(nullptr);
  }
  // The texts of the message boxes shown so far.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> r;
    for (const std::string& l : Backend->Transcript()) {
      TJsonValue v = TJsonValue::Parse(l);
      // Each transcript line must be a JSON object with a kind, since the result of Find is used
      // unchecked. The text is read for message boxes alone, so other kinds need not have one.
      if (v.Find(u"kind")->AsString() == u"MessageBox") r.push_back(UnicodeToUtf8(v.Find(u"text")->AsString()));
    }
    return r;
  }
  // Name and caption are the same, so one word finds the form both by FindForm and by its window
  // title. The application owns the form, and TearDown frees it.
  TForm* NewForm(const char16_t* name) {
    auto* f = new TForm(&Application());
    f->SetName(name);
    f->SetCaption(name);
    return f;
  }
  // Borrowed from the user interface, which owns the backend; valid until TearDown removes it.
  THeadlessBackend* Backend = nullptr;
};

// A script sees the form as its handle in a signed 32-bit number. No match, wrong letter case and
// an empty name all give 0 and raise no error.
TEST_F(ZorRTTI, FindFormCountsLetterCase) {
  TForm* f = NewForm(u"Orders");
  EXPECT_EQ(Eval("FindForm('Orders')").AsInteger(), int32_t(ObjectToHandle(f)));
  EXPECT_EQ(Eval("FindForm('orders')").AsInteger(), 0);
  EXPECT_EQ(Eval("FindForm('')").AsInteger(), 0);
}

TEST_F(ZorRTTI, OutMessageCallsTheDestinationsInpMessage) {
  auto dest = RunScript(R"(
var calls: Integer;
function InpMessage(AOwner: Variant; AName: String; AValue: Variant): Variant;
begin
  calls := calls + 1;
  Result := AName + '=' + VarToStr(AValue) + ' ' + IntToStr(AOwner);
end;
begin end.)");
  // A valid script without an InpMessage function, as opposed to the string list below, which is
  // no script at all. The two cases give different answers, Null and 0.
  auto silent = RunScript("begin end.");
  TStringList other;
  // The destinations reach the script as handles.
  auto run = [&](TObject* d, TObject* n, TObject* o) {
    // The script is built by hand, not by RunScript, because its variables must be set between
    // Compile and Execute.
    auto r = std::make_unique<TfsScript>(nullptr);
    r->SetParent(fsGlobalUnit());
    r->SetMainProg(true);
    r->Lines().SetText(
        u"var d, n, o, a, b, c, own: Variant;\n"
        u"begin own := 7; a := OutMessage(own, d, ' refresh ', 5); b := OutMessage(nil, n, 'x', 1);"
        u" c := OutMessage(nil, o, 'x', 1); end.");
    // EXPECT and not ASSERT, since a fatal assertion needs a function returning void and this
    // lambda returns the script.
    EXPECT_TRUE(r->Compile()) << UnicodeToUtf8(r->ErrorMsg());
    r->SetVariables(u"d", fsObjectToValue(d));
    r->SetVariables(u"n", fsObjectToValue(n));
    r->SetVariables(u"o", fsObjectToValue(o));
    r->Execute();
    return r;
  };
  auto r = run(dest.get(), silent.get(), &other);
  // The message name ' refresh ' arrives trimmed and in upper case, the value 5 as text, and own,
  // which is 7, as the owner.
  EXPECT_EQ(Str(r->GetVariables(u"a")), "REFRESH=5 7");
  EXPECT_TRUE(r->GetVariables(u"b").IsNull()) << "no InpMessage: Null";
  EXPECT_EQ(r->GetVariables(u"c").AsInteger(), 0) << "not a script: 0, nothing called";
  // The destination's own variable counts the calls: of the three messages just the first reached
  // it.
  EXPECT_EQ(dest->GetVariables(u"calls").AsInteger(), 1);

  // A number that is no live object is a script error.
  const int32_t stale = int32_t(ObjectToHandle(silent.get()));
  // The number is taken before the script is destroyed. Afterwards it has the form of a handle but
  // names no live object.
  silent.reset();
  auto bad = std::make_unique<TfsScript>(nullptr);
  bad->SetParent(fsGlobalUnit());
  bad->SetMainProg(true);
  bad->Lines().SetText(
      u"var d: Variant; e: String;\nbegin try OutMessage(nil, d, 'x', 1); except e := ExceptionMessage; end; end.");
  ASSERT_TRUE(bad->Compile());
  bad->SetVariables(u"d", Variant(stale));
  bad->Execute();
  // The error is raised inside the calling script, so its own try and except can catch it and read
  // the message.
  EXPECT_NE(Str(bad->GetVariables(u"e")).find("Invalid object handle"), std::string::npos);
}

// A script form's messages go to its code script, as from another process.
TEST_F(ZorRTTI, OutMessageToAScriptFormGoesToItsCodeScript) {
  auto* form = new TDesignForm(&Application());
  // The form is given as the script's owner. The test compiles this script without executing it,
  // and InpMessage can be called all the same.
  form->scrCode = new TfsScript(form);
  form->scrCode->SetParent(fsGlobalUnit());
  form->scrCode->Lines().SetText(
      u"function InpMessage(AOwner: Variant; AName: String; AValue: Variant): Variant;\n"
      u"begin Result := AName + ':' + VarToStr(AValue); end;\nbegin end.");
  ASSERT_TRUE(form->scrCode->Compile());
  // This form's scrCode is left unset, to compare with the one above.
  auto* bare = new TDesignForm(&Application());
  auto r = std::make_unique<TfsScript>(nullptr);
  r->SetParent(fsGlobalUnit());
  r->SetMainProg(true);
  r->Lines().SetText(
      u"var f, g, a, b: Variant;\nbegin a := OutMessage(nil, f, ' go ', 3); b := OutMessage(nil, g, 'x', 1); end.");
  ASSERT_TRUE(r->Compile());
  r->SetVariables(u"f", fsObjectToValue(form));
  r->SetVariables(u"g", fsObjectToValue(bare));
  r->Execute();
  EXPECT_EQ(Str(r->GetVariables(u"a")), "GO:3");
  EXPECT_EQ(r->GetVariables(u"b").AsInteger(), 0) << "a form without a code script is no destination";
}

TEST_F(ZorRTTI, WindowsAndMessages) {
  struct TGot {
    UnicodeString Text;
    uintptr_t Data = 0;
    uint32_t Bytes = 0;
    int Calls = 0;
  } got;
  TWindowManager& wm = TWindowManager::Instance();
  const HWND h = wm.RegisterWindow(u"TQD4Receiver", u"Приёмник сообщений", [&](TMessage& m) {
    // CopyDataOf gives null for other kinds of message, which pass through without being counted.
    if (const TCopyDataStruct* d = CopyDataOf(m)) {
      got.Text = CopyDataText(*d);
      got.Data = d->dwData;
      got.Bytes = d->cbData;
      ++got.Calls;
      // The receiver's Result travels back to the sender as the return value of SendMessageStr.
      m.Result = 77;
    }
  });
  // FindWindow ignores letter case and takes an empty class name as any class. FindWindowEx looks
  // for a part of the title and does count case, so 'ёмник' is found and 'ЁМНИК' is not; an empty
  // part finds nothing. Message 74 is the one that carries copy data.
  auto s = RunScript(R"(
var h, hx, none, r, e: Integer;
begin
  h := FindWindow('', 'приёмник сообщений');
  hx := FindWindowEx('ёмник');
  none := FindWindowEx('') + FindWindowEx('ЁМНИК');
  r := SendMessageStr(h, 74, 9, 'привет');
end.)");
  EXPECT_EQ(uint32_t(s->GetVariables(u"h").AsInteger()), h);
  EXPECT_EQ(uint32_t(s->GetVariables(u"hx").AsInteger()), h);
  EXPECT_EQ(s->GetVariables(u"none").AsInteger(), 0);
  EXPECT_EQ(s->GetVariables(u"r").AsInteger(), 77);
  EXPECT_EQ(got.Text, u"привет");
  EXPECT_EQ(got.Data, 9u);
  // Two bytes a character: (6 + 1) * 2 = 14. The empty text sent next still carries its
  // terminating zero, which makes 2.
  EXPECT_EQ(got.Bytes, 14u) << "six characters and the terminating zero";
  auto empty = RunScript(
      "var r: Integer; begin r := SendMessageStr(FindWindow('TQD4Receiver', 'Приёмник сообщений'), "
      "74, 0, ''); end.");
  EXPECT_EQ(got.Bytes, 2u);
  EXPECT_EQ(got.Text, u"");
  // The handler refers to locals of this test, so the window is taken away before they go out of
  // scope.
  wm.UnregisterWindow(h);

  // EmulateKey posts: the form gets the keys from its message loop, after the call.
  TForm* f = NewForm(u"Keys");
  std::vector<uint16_t> keys;
  f->OnKeyDown = TKeyEvent([&](TObject*, uint16_t& k, TShiftState) { keys.push_back(k); }, f);
  f->Show();
  // Two ways to send a key: EmulateKey with code 65 and a posted key-down message, 256, with code
  // 66. Both must arrive, in this order, but not before the messages are processed.
  auto k = RunScript(
      "var w, st, ex: Integer; ok: Boolean;\nbegin w := FindWindow('', 'Keys'); EmulateKey(w, 65);"
      " ok := PostMessage(w, 256, 66, 0); st := GetWindowLong(w, -16); ex := GetWindowLong(w, -20); end.");
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(k->GetVariables(u"ok").AsBoolean());
  EXPECT_NE(uint32_t(k->GetVariables(u"st").AsInteger()) & 0x10000000u, 0u) << "WS_VISIBLE";
  EXPECT_EQ(k->GetVariables(u"ex").AsInteger(), 0);
  Application().ProcessMessages();
  EXPECT_EQ(keys, (std::vector<uint16_t>{65, 66}));
}

// A control that keeps the messages its window procedure gets.
class TProbe : public TWinControl {
 public:
  using TWinControl::TWinControl;
  void WndProc(TMessage& m) override {
    // The message is noted before the inherited procedure runs, so the entry holds what arrived
    // even if handling changes it.
    Got.push_back({m.Msg, uint32_t(m.WParam), uint32_t(m.LParam)});
    TWinControl::WndProc(m);
  }
  // One entry for each message, in order of arrival: its number, then WParam and LParam cut to 32
  // bits.
  std::vector<std::array<uint32_t, 3>> Got;
};

// A child control's handle is reached through the application's queue: a
// posted key is handled as the loop handles a typed one (the form's preview,
// OnKeyPress, the character in the edit), another message reaches the
// control's window procedure.
TEST_F(ZorRTTI, KeysAndMessagesReachChildControls) {
  TForm* f = NewForm(u"Entry");
  f->SetKeyPreview(true);
  std::vector<uint16_t> previewed;
  f->OnKeyDown = TKeyEvent([&](TObject*, uint16_t& k, TShiftState) { previewed.push_back(k); }, f);
  auto* e = new TEdit(f);
  e->SetName(u"ed");
  e->SetParent(f);
  auto* probe = new TProbe(f);
  probe->SetParent(f);
  f->Show();
  // The probe's handle is written into the script text as a number, while the edit is passed as an
  // object. Both forms must work as the target of PostMessage.
  auto s = RunScript("const probe = " + std::to_string(int32_t(probe->Handle())) +
                         ";\n"
                         "var pressed: String; ok, copy, none: Boolean;\n"
                         "procedure KeyPressed(Sender: TObject; var Key: Char); begin pressed := pressed + Key; end;\n"
                         "begin\n"
                         "  ed.OnKeyPress := @KeyPressed;\n"
                         "  EmulateKey(ed.Handle, 65);\n"
                         "  ok := PostMessage(ed.Handle, 256, 66, 0) and PostMessage(probe, 1025, 7, 8);\n"
                         "  copy := PostMessage(probe, 74, 0, 12345);\n"
                         "  none := PostMessage(0, 1025, 0, 0);\n"
                         "end.",
                     u"PascalScript", [&](TfsScript& sc) { sc.AddObject(u"ed", e); });
  // The script joins two posts with and, so True means that both the key and message 1025 were
  // accepted.
  EXPECT_TRUE(s->GetVariables(u"ok").AsBoolean());
  EXPECT_FALSE(s->GetVariables(u"copy").AsBoolean()) << "copy data cannot be posted";
  EXPECT_FALSE(s->GetVariables(u"none").AsBoolean());
  EXPECT_EQ(e->Text(), u"") << "posted: handled by the loop, after the call";
  EXPECT_TRUE(probe->Got.empty());
  Application().ProcessMessages();
  // The codes 65 and 66 come out as small letters, because no Shift is held.
  EXPECT_EQ(e->Text(), u"ab");
  EXPECT_EQ(Str(s->GetVariables(u"pressed")), "ab");
  EXPECT_EQ(previewed, (std::vector<uint16_t>{65, 66}));
  // The exact list also proves that the refused copy-data message did not slip into the queue, and
  // that the edit's keys did not reach the probe.
  EXPECT_EQ(probe->Got, (std::vector<std::array<uint32_t, 3>>{{1025, 7, 8}}));
}

TEST_F(ZorRTTI, ForceForegroundWindowRestoresAndActivates) {
  TForm* a = NewForm(u"First");
  TForm* b = NewForm(u"Second");
  a->Show();
  b->Show();
  a->SetWindowState(wsMinimized);
  // Makes sure the second form, shown last, holds the focus. Were the first already active, the
  // final check would prove nothing.
  ASSERT_NE(Screen().ActiveForm(), a);
  auto s = RunScript(
      "var ok, other: Boolean;\nbegin ok := ForceForegroundWindow(FindWindow('', 'First'));"
      " other := ForceForegroundWindow(0); end.");
  EXPECT_TRUE(s->GetVariables(u"ok").AsBoolean());
  EXPECT_FALSE(s->GetVariables(u"other").AsBoolean());
  EXPECT_EQ(a->WindowState(), wsNormal);
  EXPECT_EQ(Screen().ActiveForm(), a);
}

TEST_F(ZorRTTI, ComponentsToAndFromStreams) {
  TForm* f = NewForm(u"Source");
  auto* b = new TButton(f);
  b->SetName(u"btnOk");
  b->SetParent(f);
  b->SetCaption(u"Готово");
  TForm* g = NewForm(u"Target");
  // Without its third argument zWriteCmpToStream writes text, so the first line can be read as a
  // string; with False it writes the form that zReadCmpFromStream takes here. Position goes back
  // to 0 before each read, because writing leaves it at the end. Clear empties the stream between
  // rounds so that no old bytes follow the new ones.
  auto s = RunScript(R"(
var f, g: TComponent; m: TMemoryStream; t: TStringList; text, e: String; first: Integer;
begin
  f := FindForm('Source'); g := FindForm('Target');
  m := TMemoryStream.Create;
  zWriteCmpToStream(m, f);
  m.Position := 0;
  t := TStringList.Create;
  t.LoadFromStream(m);
  text := t[0];
  m.Clear;
  zWriteCmpToStream(m, f, False);
  m.Position := 0;
  zReadCmpFromStream(m, g);
  m.Clear;
  m.Write('not a form at all', 17);
  m.Position := 0;
  try zReadCmpFromStream(m, g); except e := ExceptionMessage; end;
  t.Free; m.Free;
end.)");
  EXPECT_EQ(Str(s->GetVariables(u"text")), "object Source: TForm");
  // The button was created on the source form; finding it through the target shows that reading
  // made a new component owned by the form it was read into.
  auto* read = dynamic_cast<TButton*>(g->FindComponent(u"btnOk"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Caption(), u"Готово");
  EXPECT_EQ(Str(s->GetVariables(u"e")), "Unsupported resource format");
}

// Eject_USB over a fake machine: the outcome, and the notices it shows.
TEST_F(ZorRTTI, EjectUSBShowsItsNoticesOnlyWhenItShould) {
  TFakeDrives facts;
  TFakeEjectService service;
  // The fake service works on the same fake machine that answers the questions about drives, so
  // both sides agree on its state.
  service.Machine = &facts;
  SetEjectSeams(&facts, &service);
  // Four of the six calls must fail and two succeed. The lower-case 'e' shows that the letter's
  // case does not matter, and the empty and unknown drives return False without raising an error.
  auto s = RunScript(R"(
var stick, quiet, internal, cd, empty, none: Boolean;
begin
  internal := Eject_USB('D', 2, 1, False, False);
  cd := Eject_USB('F', 0, 1, True, False);
  empty := Eject_USB('', 2, 1, True, False);
  none := Eject_USB('Q', 2, 1, True, False);
  quiet := Eject_USB('H', 2, 1, False, False);
  stick := Eject_USB('e', 2, 1, True, False);
end.)");
  EXPECT_TRUE(s->GetVariables(u"stick").AsBoolean());
  EXPECT_TRUE(s->GetVariables(u"quiet").AsBoolean());
  EXPECT_FALSE(s->GetVariables(u"internal").AsBoolean());
  EXPECT_FALSE(s->GetVariables(u"cd").AsBoolean());
  EXPECT_FALSE(s->GetVariables(u"empty").AsBoolean());
  EXPECT_FALSE(s->GetVariables(u"none").AsBoolean());
  // Six calls leave three notices, so silence is checked as well as text. The two ejections that
  // succeed produce a single notice that the device may be removed.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Il est impossible d'йjecter un pйriphйrique interne !",
                                               "Le lecteur est en cours d'utilisation par un autre processus !",
                                               "Le matйriel peut-кtre retirй en toute sйcuritй !"}));
  // Each successful ejection takes two steps, the unmount first and then the device itself. The
  // refused calls add nothing to this list.
  EXPECT_EQ(service.Calls, (std::vector<std::string>{"unmount /dev/mmcblk0p1", "power-off /dev/mmcblk0",
                                                     "unmount /dev/sdb1 ask", "eject /dev/sdb"}));
}

}  // namespace
}  // namespace qd4::test
