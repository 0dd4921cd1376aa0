// TfsExtCtrlsRTTIFunctions: the extended controls library for scripts.
//
// Registers the enumerations of the extended controls, then shapes, paint
// boxes, images, bevels, timers, panels, splitters, bitmap and speed
// buttons, check list boxes, tab and page controls, status bars, tree views,
// track and progress bars, list views, tool bars, date-time pickers, month
// calendars and rich edits over platform/ui, with their item classes and the
// members scripts call.  The rest of their settings are published
// properties and come through the class records.
#pragma once

#include "platform/classes/Component.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

class TfsExtCtrlsRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TfsExtCtrlsRTTIFunctions(TfsScript* AScript);
};

// The library's marker component; it does nothing at run time.
class TfsExtCtrlsRTTI : public TComponent {
  QD4_DECLARE_CLASS(TfsExtCtrlsRTTI, TComponent)

 public:
  using TComponent::TComponent;
};

}  // namespace qd4
