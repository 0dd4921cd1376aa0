// The frames that carry window messages between processes over the
// per-process Unix sockets of WindowManager.h; the one place that knows their
// layout (docs/os-services.md draws it).
//
// Every request is one connection: the sender connects, writes one frame and
// reads one reply frame; the receiver closes without a reply when it drops the
// request (another user, a damaged frame).  All numbers are little-endian.
//
//   offset size field
//        0    4 magic "QD4W"
//        4    2 version (1)
//        6    2 kind (TWireKind)
//        8    4 window handle (requests); status, 1 done / 0 no such window (replies)
//       12    4 message number
//       16    4 wParam (low 32 bits)
//       20    4 lParam (low 32 bits)
//       24    8 dwData of WM_COPYDATA (requests); the result (replies)
//       32    4 payload length in bytes, at most kMaxPayload
//       36      payload: the copy-data bytes, or the window list of an enum reply
//
// Window list: count (4), then per window: handle (4), class name length in
// UTF-16 code units (4), its code units (2 each), caption length (4), its
// code units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/Messages.h"
#include "platform/rtl/UString.h"

namespace qd4::wire {

inline constexpr uint32_t kMagic = 0x57344451;  // "QD4W" read as little-endian
inline constexpr uint16_t kVersion = 1;
inline constexpr size_t kHeaderSize = 4 + 2 + 2 + 4 + 4 + 4 + 4 + 8 + 4;
// 64 MiB: far above what a message carries, low enough that a damaged length
// cannot make the receiver allocate without end.
inline constexpr uint32_t kMaxPayload = 64u << 20;

enum TWireKind : uint16_t {
  wkSend = 1,  // run the window procedure now and answer its result
  wkPost = 2,  // queue the message; the reply says whether the window exists
  wkEnum = 3,  // answer the process's top-level windows
  wkReply = 0x81,
};

struct TFrameHeader {
  uint16_t Kind = 0;
  uint32_t Window = 0;
  uint32_t Msg = 0;
  uint32_t WParam = 0;
  uint32_t LParam = 0;
  uint64_t Data = 0;
  uint32_t PayloadLength = 0;
};

struct TWindowEntry {
  HWND Window = 0;
  UnicodeString ClassName;
  UnicodeString Caption;
};

void EncodeHeader(const TFrameHeader& h, uint8_t out[kHeaderSize]);
// False for a wrong magic or version, an unknown kind or a payload above kMaxPayload.
bool DecodeHeader(const uint8_t in[kHeaderSize], TFrameHeader& h);

std::vector<uint8_t> EncodeWindowList(const std::vector<TWindowEntry>& list);
// False when the bytes do not hold a whole list (nothing is read past the end).
bool DecodeWindowList(const uint8_t* data, size_t size, std::vector<TWindowEntry>& list);

}  // namespace qd4::wire
