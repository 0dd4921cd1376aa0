/*
 * Drives the key states and the keyboard layout through free functions. Their state outlives a
 * test, so the first test resets the keys at both ends and the second puts back the layout it
 * found.
 */
#include <gtest/gtest.h>

#include "platform/os/Keyboard.h"

namespace qd4 {
namespace {

TEST(Keyboard, KeyStatesDownAndToggle) {
  ResetKeyStates();
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
  SetKeyDown(VK_CAPITAL, true);
  // A key that is down reads as negative, and the lowest bit holds the toggle; released with the
  // toggle on, it reads exactly 1.
  EXPECT_LT(GetKeyState(VK_CAPITAL), 0);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  SetKeyDown(VK_CAPITAL, true);  // auto-repeat does not toggle again
  SetKeyDown(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 1);  // up, Caps Lock on
  SetKeyDown(VK_CAPITAL, true);
  SetKeyDown(VK_CAPITAL, false);
  EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);

  SetKeyDown(VK_LSHIFT, true);
  SetKeyDown(VK_RSHIFT, true);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
  SetKeyDown(VK_LSHIFT, false);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);  // the right one is still down
  SetKeyDown(VK_RSHIFT, false);
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);

  // Codes outside 0 to 255 read as up.
  EXPECT_EQ(GetKeyState(-1), 0);
  EXPECT_EQ(GetKeyState(256), 0);
  SetKeyDown(1000, true);  // ignored
  ResetKeyStates();
}

TEST(Keyboard, LayoutsSwitchAndAnswerThePreviousOne) {
  std::vector<HKL> list = GetKeyboardLayoutList();
  ASSERT_EQ(list, (std::vector<HKL>{HKL_ENGLISH_US, HKL_RUSSIAN}));
  HKL start = GetKeyboardLayout();
  EXPECT_EQ(ActivateKeyboardLayout(HKL_RUSSIAN), start);
  EXPECT_EQ(GetKeyboardLayout(0), HKL_RUSSIAN);
  // With two layouts both directions wrap: next after Russian is English, and previous before
  // English is Russian.
  EXPECT_EQ(ActivateKeyboardLayout(HKL_NEXT), HKL_RUSSIAN);
  EXPECT_EQ(GetKeyboardLayout(), HKL_ENGLISH_US);
  EXPECT_EQ(ActivateKeyboardLayout(HKL_PREV), HKL_ENGLISH_US);
  EXPECT_EQ(GetKeyboardLayout(), HKL_RUSSIAN);
  EXPECT_EQ(ActivateKeyboardLayout(0x04070407), 0u);  // not installed: nothing changes
  EXPECT_EQ(GetKeyboardLayout(), HKL_RUSSIAN);
  ActivateKeyboardLayout(start);
}

}  // namespace
}  // namespace qd4
