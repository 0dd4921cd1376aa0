// TfsDialogsRTTIFunctions: the common dialogs library for scripts.
//
// Registers the dialogs' option sets and enumerations, TCommonDialog with
// Execute and the open, save, colour, font, print and printer set-up dialogs
// (their settings are published properties), and the functions MessageDlg,
// InputBox and InputQuery over platform/ui/Dialogs.h.  The headless backend
// answers them from its answers file.
#pragma once

#include "platform/classes/Component.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

class TfsDialogsRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TfsDialogsRTTIFunctions(TfsScript* AScript);
};

// The library's marker component; it does nothing at run time.
class TfsDialogsRTTI : public TComponent {
  QD4_DECLARE_CLASS(TfsDialogsRTTI, TComponent)

 public:
  using TComponent::TComponent;
};

}  // namespace qd4
