/*
 * Keeps one process-wide table of key states and layouts behind a mutex. SetKeyDown feeds it,
 * GetKeyState reads it, and the layout functions move an index through a fixed list.
 */
#include "platform/os/Keyboard.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "platform/rtl/Collation.h"

namespace qd4 {

namespace {

struct TKeyboard {
  std::mutex Lock;
  std::array<bool, 256> Down{};
  std::array<bool, 256> Toggled{};
  std::vector<HKL> Layouts{HKL_ENGLISH_US, HKL_RUSSIAN};
  size_t Active = 0;

  TKeyboard() {
    std::string locale = GetCollationLocale();
    // Indexes Layouts, so its order matters: 0 is English, 1 Russian.
    Active = locale.rfind("en", 0) == 0 ? 0 : 1;
  }
};

TKeyboard& Keyboard() {
  static TKeyboard k;
  return k;
}

// The plain key that a left or right key also moves.
int Plain(int vk) {
  switch (vk) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return 0;
  }
}

// The caller must hold the lock. Only a change from up to down flips the toggle.
void Press(TKeyboard& k, int vk, bool down) {
  if (down && !k.Down[vk]) k.Toggled[vk] = !k.Toggled[vk];
  k.Down[vk] = down;
}

}  // namespace

int16_t GetKeyState(int VirtKey) {
  if (VirtKey < 0 || VirtKey > 255) return 0;
  TKeyboard& k = Keyboard();
  std::lock_guard<std::mutex> lock(k.Lock);
  // A key that is down and toggled gives 0xFF81, which is -127 as int16_t.
  uint16_t v = (k.Down[VirtKey] ? 0xFF80 : 0) | (k.Toggled[VirtKey] ? 1 : 0);
  return static_cast<int16_t>(v);
}

void SetKeyDown(int VirtKey, bool Down) {
  if (VirtKey < 0 || VirtKey > 255) return;
  TKeyboard& k = Keyboard();
  std::lock_guard<std::mutex> lock(k.Lock);
  Press(k, VirtKey, Down);
  if (int plain = Plain(VirtKey)) {
    int left = plain == VK_SHIFT ? VK_LSHIFT : plain == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
    // Each right-hand code follows its left one (0xA0, 0xA1). Releasing left Shift while the right
    // is held therefore leaves VK_SHIFT down.
    Press(k, plain, k.Down[left] || k.Down[left + 1]);
  }
}

void ResetKeyStates() {
  TKeyboard& k = Keyboard();
  std::lock_guard<std::mutex> lock(k.Lock);
  k.Down.fill(false);
  k.Toggled.fill(false);
}

HKL GetKeyboardLayout(uint32_t) {
  TKeyboard& k = Keyboard();
  std::lock_guard<std::mutex> lock(k.Lock);
  return k.Layouts[k.Active];
}

HKL ActivateKeyboardLayout(HKL Layout, uint32_t) {
  TKeyboard& k = Keyboard();
  std::lock_guard<std::mutex> lock(k.Lock);
  HKL before = k.Layouts[k.Active];
  size_t n = k.Layouts.size();
  if (Layout == HKL_NEXT) {
    k.Active = (k.Active + 1) % n;
  } else if (Layout == HKL_PREV) {
    // Adding n first keeps the unsigned index from wrapping below zero: from 0 with two layouts,
    // (0 + 2 - 1) % 2 = 1.
    k.Active = (k.Active + n - 1) % n;
  } else {
    auto it = std::find(k.Layouts.begin(), k.Layouts.end(), Layout);
    if (it == k.Layouts.end()) return 0;
    k.Active = static_cast<size_t>(it - k.Layouts.begin());
  }
  return before;
}

std::vector<HKL> GetKeyboardLayoutList() {
  TKeyboard& k = Keyboard();
  std::lock_guard<std::mutex> lock(k.Lock);
  return k.Layouts;
}

}  // namespace qd4
