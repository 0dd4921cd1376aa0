/*
 * Enciphers short texts for storage by converting them to ANSI, enciphering the blocks and writing
 * Base64; deciphering takes the same steps backwards and needs the same key.
 */
#include "host/LibTextCipher.h"

#include "db/core/ABSStringFormats.h"
#include "platform/rtl/CodePage.h"

namespace qd4 {

namespace {
constexpr int Base64 = DefaultStringFormat;
}

UnicodeString EncipherLibText(UnicodeStringView Text, const TStreamKey& Key) {
  // A character outside the ANSI code page does not come back unchanged.
  AnsiString plain = UnicodeToAnsi(Text);
  TBytes blocks = EncipherBlocks(plain.data(), plain.size(), Key);
  return AnsiToUnicode(EncodeToFormat(blocks.data(), static_cast<int>(blocks.size()), Base64));
}

UnicodeString DecipherLibText(UnicodeStringView Text, const TStreamKey& Key) {
  AnsiString text = UnicodeToAnsi(Text);
  AnsiString blocks = DecodeFromFormat(text.data(), static_cast<int>(text.size()), Base64);
  TBytes plain = DecipherBlocks(blocks.data(), blocks.size(), Key);
  return AnsiToUnicode(AnsiStringView(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

}  // namespace qd4
