/*
 * Brings the database engine's questions, messages and progress to the screen through one
 * process-wide object, which RegisterEngineDialogs creates and hands to the engine. Questions are
 * modal and answer directly. A long operation uses ShowWait, WaitProgress and CloseWait on one
 * reused window; the first two run the message loop, so other event handlers can run inside those
 * calls.
 */
#include "host/EngineDialogs.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/WaitForm.h"

namespace qd4 {

TEngineDialogs::TEngineDialogs() = default;

TEngineDialogs::~TEngineDialogs() { delete FWait; }

// The form is a local that owns its controls, so they go with it on return. Password is written
// only after OK and otherwise keeps its old value.
bool TEngineDialogs::AskPassword(const UnicodeString& Caption, const UnicodeString& Label, UnicodeString& Password) {
  TForm f(nullptr);
  f.SetName(u"ABSPasswordDialog");
  f.SetCaption(Caption);
  f.SetPosition(poScreenCenter);
  f.SetBorderStyle(bsDialog);
  f.SetClientWidth(300);
  f.SetClientHeight(96);
  auto* label = new TLabel(&f);
  label->SetName(u"lbPassword");
  label->SetParent(&f);
  label->SetBounds(10, 12, 280, 16);
  label->SetCaption(Label);
  auto* edit = new TEdit(&f);
  edit->SetName(u"edPassword");
  edit->SetParent(&f);
  edit->SetBounds(10, 30, 280, 22);
  edit->SetPasswordChar(u'*');
  auto* ok = new TButton(&f);
  ok->SetName(u"btOK");
  ok->SetParent(&f);
  ok->SetBounds(130, 62, 75, 25);
  ok->SetCaption(u"OK");
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  auto* cancel = new TButton(&f);
  cancel->SetName(u"btCancel");
  cancel->SetParent(&f);
  cancel->SetBounds(215, 62, 75, 25);
  cancel->SetCaption(u"Cancel");
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  f.SetActiveControl(edit);
  if (f.ShowModal() != mrOk) return false;
  Password = edit->Text();
  return true;
}

bool TEngineDialogs::Confirm(const UnicodeString& Text) {
  return MessageDlg(Text, mtConfirmation, mbYes | mbNo) == mrYes;
}

void TEngineDialogs::ShowMessage(const UnicodeString& Text, TABSMessageKind Kind) {
  const TMsgDlgType type = Kind == amkError ? mtError : Kind == amkWarning ? mtWarning : mtInformation;
  MessageDlg(Text, type, mbOK);
}

void TEngineDialogs::ShowWait(const UnicodeString& Message) {
  if (!FWait) {
    FWait = new TWaitForm(nullptr);
    FWait->SetName(u"ABSWaitForm");
  }
  FWait->ShowWait(Message);
  Application().ProcessMessages();
}

// True means go on, false that the user aborted. Messages are processed before Aborted is read, so
// a click already waiting in the queue counts in this call.
bool TEngineDialogs::WaitProgress(int PercentDone) {
  if (!FWait) return true;
  FWait->SetProgress(PercentDone);
  Application().ProcessMessages();
  return !FWait->Aborted();
}

void TEngineDialogs::CloseWait() {
  if (FWait) FWait->CloseWait();
}

namespace {
std::unique_ptr<TEngineDialogs> gDialogs;
}  // namespace

void RegisterEngineDialogs() {
  if (gDialogs) return;
  gDialogs = std::make_unique<TEngineDialogs>();
  SetEngineUI(gDialogs.get());
}

void UnregisterEngineDialogs() {
  if (!gDialogs) return;
  // The engine has to drop its pointer before the object is freed, or it would be left with a
  // dangling one.
  SetEngineUI(nullptr);
  gDialogs.reset();
}

}  // namespace qd4
