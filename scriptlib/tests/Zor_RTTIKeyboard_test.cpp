// The keyboard functions apart: the keyboard's key codes and the user
// interface's share their names.
#include <gtest/gtest.h>

#include "LibScript.h"
#include "platform/os/Keyboard.h"

namespace qd4::test {
namespace {

TEST(ZorRTTIKeyboard, KeyStatesAndLayouts) {
  ResetKeyStates();
  // One press of Caps Lock sets both halves of its state: held down and toggled on.
  SetKeyDown(VK_CAPITAL, true);
  const HKL before = GetKeyboardLayout();
  auto ks = RunScript(
      "var caps, shift, prev, now, bad: Integer;\nbegin caps := GetKeyState(20); shift := GetKeyState(16);"
      " prev := ActivateKeyboardLayout($04190419, 0); now := GetKeyboardLayout; bad := ActivateKeyboardLayout(5, 0); "
      "end.");
  // GetKeyState reports a held key in the sign bit and the toggle in bit 0, hence a negative
  // number that is also odd.
  EXPECT_LT(ks->GetVariables(u"caps").AsInteger(), 0);
  EXPECT_EQ(ks->GetVariables(u"caps").AsInteger() & 1, 1);
  EXPECT_EQ(ks->GetVariables(u"shift").AsInteger(), 0);
  EXPECT_EQ(uint32_t(ks->GetVariables(u"prev").AsInt64()), before);
  EXPECT_EQ(ks->GetVariables(u"now").AsInt64(), 0x04190419);
  EXPECT_EQ(ks->GetVariables(u"bad").AsInteger(), 0);
  // The layout and key states are shared by the process, so both are put back for later tests.
  ActivateKeyboardLayout(before);
  ResetKeyStates();
}

}  // namespace
}  // namespace qd4::test
