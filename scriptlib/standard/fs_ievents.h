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
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

void fsMouseEvent(TfsCustomEvent& e, TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
using TfsMouseEvent = TfsEventAdapter<TMouseEvent, fsMouseEvent>;

void fsMouseMoveEvent(TfsCustomEvent& e, TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
using TfsMouseMoveEvent = TfsEventAdapter<TMouseMoveEvent, fsMouseMoveEvent>;

void fsKeyEvent(TfsCustomEvent& e, TObject* Sender, uint16_t& Key, TShiftState Shift);
using TfsKeyEvent = TfsEventAdapter<TKeyEvent, fsKeyEvent>;

void fsKeyPressEvent(TfsCustomEvent& e, TObject* Sender, char16_t& Key);
using TfsKeyPressEvent = TfsEventAdapter<TKeyPressEvent, fsKeyPressEvent>;

void fsCloseEvent(TfsCustomEvent& e, TObject* Sender, TCloseAction& Action);
using TfsCloseEvent = TfsEventAdapter<TCloseEvent, fsCloseEvent>;

void fsCloseQueryEvent(TfsCustomEvent& e, TObject* Sender, bool& CanClose);
using TfsCloseQueryEvent = TfsEventAdapter<TCloseQueryEvent, fsCloseQueryEvent>;

void fsCanResizeEvent(TfsCustomEvent& e, TObject* Sender, int32_t& NewWidth, int32_t& NewHeight, bool& Resize);
using TfsCanResizeEvent = TfsEventAdapter<TCanResizeEvent, fsCanResizeEvent>;

}  // namespace qd4
