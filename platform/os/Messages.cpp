/*
 * Finds the copy-data record behind a WM_COPYDATA message and converts between its bytes and
 * UTF-16 text.
 */
#include "platform/os/Messages.h"

#include <cstring>

namespace qd4 {

const TCopyDataStruct* CopyDataOf(const TMessage& Message) {
  if (Message.Msg != WM_COPYDATA || Message.LParam == 0) return nullptr;
  return reinterpret_cast<const TCopyDataStruct*>(Message.LParam);
}

UnicodeString CopyDataText(const TCopyDataStruct& Data) {
  UnicodeString text;
  if (!Data.lpData) return text;
  const auto* bytes = static_cast<const unsigned char*>(Data.lpData);
  // Rounds down: a cbData of 5 gives 2 units, and the fifth byte is never read.
  size_t units = Data.cbData / 2;
  for (size_t i = 0; i < units; ++i) {
    char16_t c;
    std::memcpy(&c, bytes + 2 * i, 2);  // the buffer need not be aligned
    if (c == 0) break;
    text += c;
  }
  return text;
}

std::vector<uint8_t> CopyDataTextBytes(UnicodeStringView Text) {
  // The buffer starts zeroed, so the terminator is in place before the copy: "ab" gives 6 bytes.
  std::vector<uint8_t> bytes((Text.size() + 1) * 2, 0);
  if (!Text.empty()) std::memcpy(bytes.data(), Text.data(), Text.size() * 2);
  return bytes;
}

}  // namespace qd4
