// Window messages: handles, message numbers, the message record that a
// window procedure receives, and the copy-data record of WM_COPYDATA.
//
// Window handles are 32-bit numbers (0 is none), unique among the windows of
// all of the user's processes (WindowManager.h hands them out).  Between
// processes a message carries its number and both parameters as 32-bit values;
// only WM_COPYDATA carries data, and only when sent (not posted).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/UString.h"

namespace qd4 {

using HWND = uint32_t;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

// The data of a WM_COPYDATA message: a number, a byte count and the bytes.
// A receiver reads no more than cbData bytes at lpData.
struct TCopyDataStruct {
  uintptr_t dwData = 0;
  uint32_t cbData = 0;
  const void* lpData = nullptr;
};

// What a window procedure receives.  Result starts at 0 and is what
// SendMessage answers.  For WM_COPYDATA, LParam is the address of a
// TCopyDataStruct that lives until the procedure returns (CopyDataOf).
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

using TWindowProc = std::function<void(TMessage& Message)>;

// The copy-data record of a WM_COPYDATA message; nullptr for other messages
// or a record address of 0.
const TCopyDataStruct* CopyDataOf(const TMessage& Message);

// The UTF-16 text of a copy-data record: its code units up to the first zero,
// and never more than cbData bytes (an odd last byte is ignored).  A record
// without data gives "".
UnicodeString CopyDataText(const TCopyDataStruct& Data);

// The bytes a sender puts into a copy-data record for a text: its UTF-16 code
// units and a terminating zero (so cbData is 2 for an empty text).
std::vector<uint8_t> CopyDataTextBytes(UnicodeStringView Text);

}  // namespace qd4
