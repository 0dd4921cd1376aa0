// Key states and keyboard layouts for scripts (Zor_RTTIRoutines.h).
#include "platform/os/Keyboard.h"
#include "scriptlib/host/Zor_RTTIRoutines.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4::zorrtti {

// The qd4:: prefix is needed: unqualified, the name would find this wrapper instead of the
// platform function.
Variant GetKeyState(TfsMethodHelper& c) { return Variant(int32_t(qd4::GetKeyState(fsInt(c, 0)))); }

Variant GetKeyboardLayout(TfsMethodHelper& c) {
  return Variant(int64_t(qd4::GetKeyboardLayout(static_cast<uint32_t>(fsInt64(c, 0)))));
}

// Both arguments keep their low 32 bits, so a layout given as -1 arrives as 4294967295.
Variant ActivateKeyboardLayout(TfsMethodHelper& c) {
  return Variant(
      int64_t(qd4::ActivateKeyboardLayout(static_cast<uint32_t>(fsInt64(c, 0)), static_cast<uint32_t>(fsInt64(c, 1)))));
}

}  // namespace qd4::zorrtti
