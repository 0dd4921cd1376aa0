#include "host/qzZEVTable.h"

#include "platform/classes/Published.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TqzZEVTable, TABSTable) {
  r.AddProperty(Published(u"WaitEndMasterInterval", &TqzZEVTable::WaitEndMasterInterval,
                          &TqzZEVTable::SetWaitEndMasterInterval));
  TEventInfo e;
  e.Name = u"OnEndScroll";
  e.TypeName = u"TNotifyEvent";
  e.Set = [](TObject* o, const std::any& h) {
    auto& self = detail::SelfAs<TqzZEVTable>(o);
    if (!h.has_value()) self.SetOnEndScroll(TNotifyEvent());
    else if (const auto* ev = std::any_cast<TNotifyEvent>(&h)) self.SetOnEndScroll(*ev);
    else throw EInvalidCast(u"Invalid event handler type for TNotifyEvent");
  };
  e.Data = [](TObject* o) { return detail::SelfAs<TqzZEVTable>(o).OnEndScroll().Data(); };
  r.AddEvent(std::move(e));
}

TqzZEVTable::TqzZEVTable(TComponent* AOwner) : TABSTable(AOwner) {}

void TqzZEVTable::DoAfterScroll() {
  TABSTable::DoAfterScroll();
  FEndScroll.Moved();
}

void TqzZEVTable::DataEvent(TDataEvent Event, intptr_t Info) {
  TABSTable::DataEvent(Event, Info);
  if (Event == deDataSetChange || Event == deLayoutChange) FEndScroll.Moved();
}

}  // namespace qd4
