/*
 * Builds a wait window in code and drives it with one timer and a few flags. ShowWait arms the
 * timer, whose tick shows the form unless the work is closed, in the background or past half.
 * SetProgress moves the bar and brings the form back from the background, and CloseWait ends both
 * paths. The Abort button only raises a flag, which the running work has to poll.
 */
#include "platform/ui/WaitForm.h"

#include <algorithm>

#include "platform/ui/ComCtrls.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/StdCtrls.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TWaitForm, TForm) {}

TWaitForm::TWaitForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption(u"Please Wait...");
  SetBorderIcons(0);
  SetFormStyle(fsStayOnTop);
  SetPosition(poScreenCenter);
  SetClientWidth(360);
  SetClientHeight(110);
  FMessage = new TLabel(this);
  FMessage->SetName(u"lbMessage");
  FMessage->SetParent(this);
  FMessage->SetAutoSize(false);
  FMessage->SetAlignment(taCenter);
  FMessage->SetBounds(10, 10, 340, 20);
  FMessage->SetCaption(u"Wait...");
  FBar = new TProgressBar(this);
  FBar->SetName(u"pbProgress");
  FBar->SetParent(this);
  FBar->SetBounds(10, 38, 340, 18);
  FBar->SetMin(0);
  FBar->SetMax(100);
  FAbort = new TButton(this);
  FAbort->SetName(u"btAbort");
  FAbort->SetParent(this);
  FAbort->SetBounds(70, 70, 100, 28);
  FAbort->SetCaption(u"Abort");
  FAbort->OnClick = TNotifyEvent(this, &TWaitForm::AbortClick);
  FBackground = new TButton(this);
  FBackground->SetName(u"btBackground");
  FBackground->SetParent(this);
  FBackground->SetBounds(190, 70, 120, 28);
  FBackground->SetCaption(u"Background Mode");
  FBackground->OnClick = TNotifyEvent(this, &TWaitForm::BackgroundClick);
  FTimer = new TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(500);
  FTimer->OnTimer = TNotifyEvent(this, &TWaitForm::DelayTimer);
}

void TWaitForm::ShowWait(const UnicodeString& Message) {
  FMessage->SetCaption(Message);
  FAborted = false;
  FClosed = false;
  FInBackground = false;
  // Off and then on, so that a second call within the delay counts the 500 ms afresh.
  FTimer->SetEnabled(false);
  FTimer->SetEnabled(true);
}

void TWaitForm::ShowNow() {
  FClosed = false;
  FTimer->SetEnabled(false);
  Show();
}

void TWaitForm::SetProgress(int PercentDone) {
  FBar->SetPosition(std::clamp(PercentDone, 0, 100));
  // The flag falls before Show, so the form returns once; while the application is still minimized
  // the flag stays up for a later call.
  if (FInBackground && !FClosed && !Application().Minimized()) {
    FInBackground = false;
    Show();
  }
}

int TWaitForm::Progress() const { return FBar->Position(); }

void TWaitForm::CloseWait() {
  FClosed = true;
  FTimer->SetEnabled(false);
  if (Visible()) Hide();
  if (Application().Minimized()) Application().Restore();
}

void TWaitForm::AbortClick(TObject*) { FAborted = true; }

void TWaitForm::BackgroundClick(TObject*) {
  FInBackground = true;
  Hide();
  Application().Minimize();
}

void TWaitForm::DelayTimer(TObject*) {
  // One tick per ShowWait: at 50 percent the form appears, at 51 it stays hidden and no later tick
  // tries again.
  FTimer->SetEnabled(false);
  if (!FClosed && !FInBackground && Progress() <= 50) Show();
}

}  // namespace qd4
