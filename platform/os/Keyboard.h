// Key states and keyboard layouts, as the window system reports them.
//
// Without a desktop of its own to ask, the process keeps one key table: the
// user-interface backend reports each key going down and up (SetKeyDown),
// and GetKeyState answers from it.  Keyboard layouts are handles in the
// system's form, language identifier in both halves (0x04190419 Russian,
// 0x04090409 US English); the installed list is English and Russian, and
// the one active at start is English when the collation locale is English,
// Russian otherwise.  All functions are thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace qd4 {

// Virtual-key codes of the window system.  Letters and digits are their
// upper-case ASCII codes ('A', '0').
inline constexpr int VK_LBUTTON = 0x01;
inline constexpr int VK_RBUTTON = 0x02;
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;  // Alt
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;  // Caps Lock
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
inline constexpr int VK_NUMPAD0 = 0x60;
inline constexpr int VK_F1 = 0x70;  // VK_F1 + n - 1 for Fn, up to F24
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;
inline constexpr int VK_LSHIFT = 0xA0;
inline constexpr int VK_RSHIFT = 0xA1;
inline constexpr int VK_LCONTROL = 0xA2;
inline constexpr int VK_RCONTROL = 0xA3;
inline constexpr int VK_LMENU = 0xA4;
inline constexpr int VK_RMENU = 0xA5;

// The key state of a virtual key as a 16-bit value: negative (bit 15) while
// it is down; bit 0 is its toggle state, which flips each time the key goes
// down (Caps Lock on or off).  Keys outside 0..255 answer 0.
int16_t GetKeyState(int VirtKey);
// A key went down (Down) or up.  A key that goes down while down (auto-repeat)
// does not toggle again.  Left and right Shift, Ctrl and Alt also move the
// plain VK_SHIFT, VK_CONTROL, VK_MENU (down while either side is).
void SetKeyDown(int VirtKey, bool Down);
// All keys up and untoggled (tests and a new session of the backend).
void ResetKeyStates();

using HKL = uint32_t;
inline constexpr HKL HKL_PREV = 0;
inline constexpr HKL HKL_NEXT = 1;
inline constexpr HKL HKL_ENGLISH_US = 0x04090409;
inline constexpr HKL HKL_RUSSIAN = 0x04190419;

// The active layout.  ThreadId 0 is the calling thread; the layout is the
// same for every thread of the process.
HKL GetKeyboardLayout(uint32_t ThreadId = 0);
// Activates an installed layout (or the next or previous one in the list for
// HKL_NEXT and HKL_PREV); answers the layout active before, or 0 when Layout
// is not installed (nothing changes).  The flags of the window system are
// accepted and have no further effect here.
HKL ActivateKeyboardLayout(HKL Layout, uint32_t Flags = 0);
std::vector<HKL> GetKeyboardLayoutList();

}  // namespace qd4
