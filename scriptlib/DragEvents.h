// The drag adapters of the controls: start drag, drag over and drop, for the
// libraries whose classes have drag events (the window bridge, the user
// interface pack).  A start-drag procedure may hand back a drag object, a
// drag-over procedure its Accept.
#pragma once

#include "platform/ui/Controls.h"
#include "script/fs_imembers.h"

namespace qd4 {

class TfsStartDragEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TDragObject*& DragObject);
  std::any GetMethod() override;
};

class TfsDragOverEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State, bool& Accept);
  std::any GetMethod() override;
};

class TfsDragDropEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TObject* Source, int32_t X, int32_t Y);
  std::any GetMethod() override;
};

}  // namespace qd4
