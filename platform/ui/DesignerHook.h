// TDesignerHook: a form designer between the user and the controls it designs.
//
// While a designer is attached to a windowed control (its target), the user's
// mouse gestures on the target and on every control inside it go to the
// designer instead of the controls (UserInput.h), so a click on a designed
// button selects and drags it and runs none of its handlers.  The program's
// own calls of the controls' methods are not affected.
#pragma once

#include "platform/ui/UITypes.h"

namespace qd4 {

class TControl;
class TWinControl;

class TDesignerHook {
 public:
  virtual ~TDesignerHook() = default;
  // Control is the target or a control inside it; X and Y are in Control's
  // client coordinates.
  virtual void DesignMouseDown(TControl* Control, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) = 0;
  virtual void DesignMouseMove(TControl* Control, TShiftState Shift, int32_t X, int32_t Y) = 0;
  virtual void DesignMouseUp(TControl* Control, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) = 0;
};

// Attaches Hook to Target (nullptr detaches whatever is attached); the hook
// must detach itself before it or its target goes.
void SetDesignerHook(TWinControl* Target, TDesignerHook* Hook);
// The hook of the nearest designed control that holds Control (Control itself
// included), nullptr when none.
TDesignerHook* DesignerHookOf(const TControl* Control);

}  // namespace qd4
