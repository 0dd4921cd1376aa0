/*
 * Runs the end-of-scroll wait: assigning a handler creates the timer, Moved restarts it, and Fire
 * calls the handler once movement stops.
 */
#include "host/qzClientDataSet.h"

#include "platform/ui/ExtCtrls.h"

namespace qd4 {

void TqzEndScroll::SetOnEndScroll(const TNotifyEvent& Value) {
  FOnEndScroll = Value;
  if (Value) {
    if (!FTimer) {
      FTimer = new TTimer(FDataSet);
      FTimer->SetEnabled(false);
      FTimer->SetInterval(static_cast<uint32_t>(WaitEndMasterInterval > 0 ? WaitEndMasterInterval : 0));
      FTimer->OnTimer = TNotifyEvent(this, &TqzEndScroll::Fire);
    }
  } else if (FTimer) {
    TTimer* t = FTimer;
    // Cleared first, so a Moved during the free finds no timer.
    FTimer = nullptr;
    t->Free();
  }
}

void TqzEndScroll::Moved() {
  if (!FTimer || FDataSet->ControlsDisabled()) return;
  FTimer->SetEnabled(false);
  FTimer->SetEnabled(true);
}

void TqzEndScroll::Fire(TObject*) {
  // Stopped before the handler runs, so a movement made by the handler can start a new wait.
  if (FTimer) FTimer->SetEnabled(false);
  FOnEndScroll(FDataSet);
}

QD4_IMPLEMENT_CLASS(TqzClientDataSet, TClientDataSet) {
  AddEndScrollMembers<TqzClientDataSet>(r);
  r.AddEvent(EventProperty(u"OnExecCommand", u"TOnExecCommandEvent", &TqzClientDataSet::FOnExecCommand));
}

TqzClientDataSet::TqzClientDataSet(TComponent* AOwner) : TqzEndScrolling(AOwner) {}

}  // namespace qd4
