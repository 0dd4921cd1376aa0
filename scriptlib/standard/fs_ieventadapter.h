// TfsEventAdapter: an event adapter made of the native event's type and one
// function that handles the event for the script.
//
// `using TfsMouseEvent = TfsEventAdapter<TMouseEvent, fsMouseEvent>;` is the
// adapter whose DoEvent has TMouseEvent's signature and calls
// fsMouseEvent(adapter, arguments...), which hands the arguments to the bound
// script procedure (InvokeHandler) and copies back what the native event
// reads from its by-reference arguments.  GetMethod binds DoEvent as the
// native event, so the event stays bound to this adapter (BoundTo).
#pragma once

#include <any>
#include <utility>

#include "platform/classes/Event.h"
#include "script/fs_imembers.h"

namespace qd4 {

template <class TEventType, auto EventFunction>
class TfsEventAdapter;

template <class R, class... A, R (*EventFunction)(TfsCustomEvent&, A...)>
class TfsEventAdapter<TEvent<R(A...)>, EventFunction> : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  R DoEvent(A... Args) { return EventFunction(*this, std::forward<A>(Args)...); }
  std::any GetMethod() override { return TEvent<R(A...)>(this, &TfsEventAdapter::DoEvent); }
};

}  // namespace qd4
