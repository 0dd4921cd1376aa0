// The event adapters of the controls and forms: mouse, key, key press, close,
// close query and can-resize, beside the engine's TfsNotifyEvent.
//
// Each adapter's DoEvent has the native event's signature: it hands Sender
// (as an object) and the native arguments to the bound script procedure, then
// copies the procedure's var parameters back into the native ones, so the
// control continues with what the script left.  A procedure that declares
// fewer parameters than a read-back position fails with the engine's list
// index error, except the close adapter, which leaves Action as it was.  A
// key-press procedure that leaves Key empty gives the character #0.
#pragma once

#include "platform/ui/Controls.h"
#include "platform/ui/Forms.h"
#include "script/fs_imembers.h"

namespace qd4 {

class TfsMouseEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  std::any GetMethod() override;
};

class TfsMouseMoveEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  std::any GetMethod() override;
};

class TfsKeyEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, uint16_t& Key, TShiftState Shift);
  std::any GetMethod() override;
};

class TfsKeyPressEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, char16_t& Key);
  std::any GetMethod() override;
};

class TfsCloseEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, TCloseAction& Action);
  std::any GetMethod() override;
};

class TfsCloseQueryEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, bool& CanClose);
  std::any GetMethod() override;
};

class TfsCanResizeEvent : public TfsCustomEvent {
 public:
  using TfsCustomEvent::TfsCustomEvent;
  void DoEvent(TObject* Sender, int32_t& NewWidth, int32_t& NewHeight, bool& Resize);
  std::any GetMethod() override;
};

}  // namespace qd4
