// TOleControl: the window that hosts an embedded automation control.  No
// automation server runs on this system (creating an automation object raises),
// so the window hosts nothing of its own; scripts still find the class by
// name, test for it and cast to it.
#pragma once

#include "platform/ui/Controls.h"

namespace qd4 {

class TOleControl : public TWinControl {
  QD4_DECLARE_CLASS(TOleControl, TWinControl)

 public:
  using TWinControl::TWinControl;
};

}  // namespace qd4
