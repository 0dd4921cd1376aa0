// TApplicationEvents: a component that receives the application's events
// beside the application's own handlers, so that several forms can each
// handle activation, deactivation, minimizing, restoring and hint changes.
//
// Every live TApplicationEvents is told after the application's own handler,
// in the order they were made; one freed by a handler is not told.
#pragma once

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"

namespace qd4 {

class TApplicationEvents : public TComponent {
  QD4_DECLARE_CLASS(TApplicationEvents, TComponent)

 public:
  explicit TApplicationEvents(TComponent* AOwner = nullptr);
  ~TApplicationEvents() override;

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnMinimize;
  TNotifyEvent OnRestore;
  TNotifyEvent OnHint;
};

}  // namespace qd4
