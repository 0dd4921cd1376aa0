// TfsMenusRTTIFunctions: the menus library for scripts.
//
// Registers the type TPopupAlignment and TCustomImageList, TMenuItem, TMenu
// and TPopupMenu over platform/ui with the members scripts call.  A menu's
// Items is an indexed property but not its default one: scripts name it
// (Menu.Items[0]); a menu item's own children are its default property.
#pragma once

#include "platform/classes/Component.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

class TfsMenusRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TfsMenusRTTIFunctions(TfsScript* AScript);
};

// The library's marker component; it does nothing at run time.
class TfsMenusRTTI : public TComponent {
  QD4_DECLARE_CLASS(TfsMenusRTTI, TComponent)

 public:
  using TComponent::TComponent;
};

}  // namespace qd4
