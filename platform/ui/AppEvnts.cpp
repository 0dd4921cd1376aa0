/*
 * Publishes the five events to the form stream and ties an instance's place among the
 * application's receivers to its lifetime: the constructor registers it and the destructor takes
 * it off, so the application is not left calling a destroyed component.
 */
#include "platform/ui/AppEvnts.h"

#include "platform/classes/Published.h"
#include "platform/ui/Forms.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TApplicationEvents, TComponent) {
  r.AddEvent(EventProperty(u"OnActivate", u"TNotifyEvent", &TApplicationEvents::OnActivate));
  r.AddEvent(EventProperty(u"OnDeactivate", u"TNotifyEvent", &TApplicationEvents::OnDeactivate));
  r.AddEvent(EventProperty(u"OnHint", u"TNotifyEvent", &TApplicationEvents::OnHint));
  r.AddEvent(EventProperty(u"OnMinimize", u"TNotifyEvent", &TApplicationEvents::OnMinimize));
  r.AddEvent(EventProperty(u"OnRestore", u"TNotifyEvent", &TApplicationEvents::OnRestore));
}

TApplicationEvents::TApplicationEvents(TComponent* AOwner) : TComponent(AOwner) { Application().AddEvents(this); }

TApplicationEvents::~TApplicationEvents() { Application().RemoveEvents(this); }

}  // namespace qd4
