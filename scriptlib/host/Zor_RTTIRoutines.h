// The handlers of the window, form and keyboard functions (Zor_RTTI.h) kept
// in a unit of their own: the keyboard's, whose key codes the user interface
// names as well (so no unit sees both).
#pragma once

#include "script/fs_iinterpreter.h"

namespace qd4::zorrtti {

Variant GetKeyState(TfsMethodHelper& c);
Variant GetKeyboardLayout(TfsMethodHelper& c);
Variant ActivateKeyboardLayout(TfsMethodHelper& c);

}  // namespace qd4::zorrtti
