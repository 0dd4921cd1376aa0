/*
 * Creates random GUIDs and converts them to and from text. Each path goes through a 16-byte array
 * in the order the digits are written, with ToBytes and FromBytes translating between it and the
 * fields of TGUID, and PairAt placing each byte in the text.
 */
#include "platform/rtl/Guid.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"

namespace qd4 {

namespace {

// Positions of the 16 bytes' hexadecimal pairs in "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
constexpr int PairAt[16] = {1, 3, 5, 7, 10, 12, 15, 17, 20, 22, 25, 27, 29, 31, 33, 35};
// 32 digits, 4 dashes and 2 braces.
constexpr size_t GuidTextLength = 38;

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Bytes in text order: D1, D2, D3 big-endian as written, then D4.
void ToBytes(const TGUID& g, uint8_t (&b)[16]) {
  // Shifting makes the order independent of the machine's own: 0x12345678 gives 12, 34, 56, 78.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.D1 >> (24 - 8 * i));
  b[4] = static_cast<uint8_t>(g.D2 >> 8), b[5] = static_cast<uint8_t>(g.D2);
  b[6] = static_cast<uint8_t>(g.D3 >> 8), b[7] = static_cast<uint8_t>(g.D3);
  for (int i = 0; i < 8; ++i) b[8 + i] = g.D4[i];
}

TGUID FromBytes(const uint8_t (&b)[16]) {
  TGUID g;
  g.D1 =
      static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 | b[3];
  g.D2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
  g.D3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
  for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
  return g;
}

}  // namespace

TGUID CreateGUID() {
  uint8_t b[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
  // on until all 16 are there.
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseLastOSError();
    }
    got += static_cast<size_t>(n);
  }
  // Byte 6 opens the third group, so 0xA7 becomes 0x47 and the group starts with 4.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return FromBytes(b);
}

UnicodeString GUIDToString(const TGUID& g) {
  static const char16_t* hex = u"0123456789ABCDEF";
  // The template supplies braces and dashes; the loop overwrites only the digits.
  UnicodeString s = u"{00000000-0000-0000-0000-000000000000}";
  uint8_t b[16];
  ToBytes(g, b);
  for (int i = 0; i < 16; ++i) {
    s[PairAt[i]] = hex[b[i] >> 4];
    s[PairAt[i] + 1] = hex[b[i] & 15];
  }
  return s;
}

TGUID StringToGUID(UnicodeStringView s) {
  auto bad = [&] { return EConvertError(u"'" + UnicodeString(s) + u"' is not a valid GUID value"); };
  // The length is tested first because the fixed positions read afterwards rely on it.
  if (s.size() != GuidTextLength || s[0] != u'{' || s[37] != u'}') throw bad();
  for (size_t dash : {9u, 14u, 19u, 24u})
    if (s[dash] != u'-') throw bad();
  uint8_t b[16];
  for (int i = 0; i < 16; ++i) {
    int hi = HexValue(s[PairAt[i]]), lo = HexValue(s[PairAt[i] + 1]);
    // The -1 of a non-digit must be caught before the two halves are combined.
    if (hi < 0 || lo < 0) throw bad();
    b[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return FromBytes(b);
}

}  // namespace qd4
