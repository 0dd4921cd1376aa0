#include "host/qzClientDataSet.h"

#include "platform/classes/Published.h"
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
  if (FTimer) FTimer->SetEnabled(false);
  FOnEndScroll(FDataSet);
}

namespace {

// OnEndScroll as a published event over the dataset's end-of-scroll timer.
template <class T>
TEventInfo EndScrollEvent() {
  TEventInfo e;
  e.Name = u"OnEndScroll";
  e.TypeName = u"TNotifyEvent";
  e.Set = [](TObject* o, const std::any& h) {
    T& self = detail::SelfAs<T>(o);
    if (!h.has_value()) self.SetOnEndScroll(TNotifyEvent());
    else if (const auto* ev = std::any_cast<TNotifyEvent>(&h)) self.SetOnEndScroll(*ev);
    else throw EInvalidCast(u"Invalid event handler type for TNotifyEvent");
  };
  e.Data = [](TObject* o) { return detail::SelfAs<T>(o).OnEndScroll().Data(); };
  return e;
}

}  // namespace

QD4_IMPLEMENT_CLASS(TqzClientDataSet, TClientDataSet) {
  r.AddProperty(Published(u"WaitEndMasterInterval", &TqzClientDataSet::WaitEndMasterInterval,
                          &TqzClientDataSet::SetWaitEndMasterInterval));
  r.AddEvent(EndScrollEvent<TqzClientDataSet>());
  r.AddEvent(EventProperty(u"OnExecCommand", u"TOnExecCommandEvent", &TqzClientDataSet::FOnExecCommand));
}

TqzClientDataSet::TqzClientDataSet(TComponent* AOwner) : TClientDataSet(AOwner) {}

void TqzClientDataSet::DoAfterScroll() {
  TClientDataSet::DoAfterScroll();
  FEndScroll.Moved();
}

void TqzClientDataSet::DataEvent(TDataEvent Event, intptr_t Info) {
  TClientDataSet::DataEvent(Event, Info);
  if (Event == deDataSetChange || Event == deLayoutChange) FEndScroll.Moved();
}

}  // namespace qd4
