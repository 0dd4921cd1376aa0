// Window messages of the model: the record a window receives, the message
// numbers it knows, and the copy-data record that carries a text between
// windows.
//
// Every window of the model (TWinControl) has a 32-bit handle and takes
// messages through Perform / WndProc; posting queues a message for the
// application's loop (TApplication::PostMessage).  The numbers are the
// platform's, so scripts that post or send them by number agree.
#pragma once

#include <cstdint>

namespace qd4 {

// A window handle: non-zero, 32 bits, unique among the windows of the process.
using HWND = uint32_t;

struct TMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

inline constexpr uint32_t WM_NULL = 0x0000, WM_DESTROY = 0x0002, WM_SIZE = 0x0005, WM_SETFOCUS = 0x0007,
                          WM_KILLFOCUS = 0x0008, WM_ENABLE = 0x000A, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D,
                          WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012, WM_SHOWWINDOW = 0x0018,
                          WM_ACTIVATE = 0x0006, WM_COPYDATA = 0x004A, WM_KEYDOWN = 0x0100, WM_KEYUP = 0x0101,
                          WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_COMMAND = 0x0111, WM_TIMER = 0x0113,
                          WM_MOUSEMOVE = 0x0200, WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202,
                          WM_LBUTTONDBLCLK = 0x0203, WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205,
                          WM_USER = 0x0400;
// Messages the model sends itself.
inline constexpr uint32_t CM_BASE = 0xB000, CM_RELEASE = CM_BASE + 33;

// The copy-data record (WM_COPYDATA's LParam points to one).  The receiver
// reads at most cbData bytes of lpData.
struct TCopyDataStruct {
  uintptr_t dwData = 0;
  uint32_t cbData = 0;
  const void* lpData = nullptr;
};

}  // namespace qd4
