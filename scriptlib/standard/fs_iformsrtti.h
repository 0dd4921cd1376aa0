// TfsFormsRTTIFunctions: the forms and standard controls library for scripts.
//
// Registers the modal results, cursors, form border styles, virtual-key
// codes and alignments as constants, the enumerations and sets that the
// controls' published properties carry (valued as the model's own), the
// control and form classes of platform/ui with the members and events
// scripts call, and last the application object as the variable
// Application.  Published properties (Caption, Text, Lines, Items, Left,
// Width, Font, ...) come through the class records; events only through the
// event members registered here, each with its adapter (fs_ievents.h).
//
// TCustomComboBox is linked to TWinControl, so combo boxes reach the members
// of TWinControl and TControl (SetFocus, OnClick, OnKeyDown, ...).
#pragma once

#include "platform/classes/Component.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

class TfsFormsRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TfsFormsRTTIFunctions(TfsScript* AScript);
};

// The library's marker component; it does nothing at run time.
class TfsFormsRTTI : public TComponent {
  QD4_DECLARE_CLASS(TfsFormsRTTI, TComponent)

 public:
  using TComponent::TComponent;
};

}  // namespace qd4
