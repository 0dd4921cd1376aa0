// The client dataset's data packet: its field and index definitions and its
// records, in one little-endian byte string.  docs/client-dataset-packet.md
// draws it; this header is the one place that fixes it, for the writer and
// the reader alike.
//
//   header, 16 bytes:
//     0  char[4]  kPacketMagic "QD4P"
//     4  u16      version (kPacketVersion)
//     6  u16      flags, 0 (others are refused)
//     8  u64      packet size in bytes, header included
//   fields:  u16 count (1..kMaxPacketFields), then per field
//     str  name (1..255 units, unique ignoring case)
//     u8   TFieldType ordinal (IsPacketFieldType)
//     u32  size (PacketFieldSizeValid)
//     u8   TFieldAttributes
//     u8   precision (0..64)
//   indexes: u16 count (0..kMaxPacketIndexes), then per index
//     str  name, str fields, str descending fields, str case-insensitive
//     fields (names of the packet's fields, ";"-separated)
//     u8   TIndexOptions (ixExpression refused)
//   records: u32 count, then per record
//     null bitmap, ceil(fields/8) bytes: bit i%8 of byte i/8 set = field i null
//     each non-null field's value in field order:
//       ftString, ftFixedChar, ftGuid  u32 n (<= size), n bytes, no zero byte
//       ftWideString, ftFixedWideChar  u32 n (<= size), n UTF-16 units, no zero unit
//       ftBytes                        size bytes
//       ftVarBytes                     u16 n (<= size), n bytes
//       BLOB kinds                     u32 n, n bytes
//       every other type               its native buffer (NativeDataSize bytes,
//                                      FieldBuffers.h), dates, times, time
//                                      stamps and BCD values checked
//   The record section ends exactly at the packet size.
//   str: u16 length in UTF-16 units, then the units.
//
// A reader meets a damaged or hostile packet with EDatabaseError ("Not a
// data packet", "Data packet is truncated", "Data packet is damaged: ...",
// "Unsupported data packet version %d"), never by reading outside the bytes
// it has or by allocating more than they can describe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/data/FieldType.h"
#include "platform/rtl/UString.h"

namespace qd4 {

inline constexpr uint8_t kPacketMagic[4] = {'Q', 'D', '4', 'P'};
inline constexpr uint16_t kPacketVersion = 1;
inline constexpr size_t kPacketHeaderSize = 4 + 2 + 2 + 8;
inline constexpr int kMaxPacketFields = 1024;
inline constexpr int kMaxPacketIndexes = 1024;
inline constexpr int kMaxPacketNameLength = 255;

// The types a packet carries (those with a field class and a native buffer
// of bytes: not ftVariant, whose values a packet has no form for).
bool IsPacketFieldType(TFieldType Type);
// Whether Size suits Type: texts 1..8192 characters (a GUID 38), bytes
// 1..65535, variable bytes 1..65533, BCD 0..32 decimals, BLOBs any, the
// fixed types 0.
bool PacketFieldSizeValid(TFieldType Type, int64_t Size);
// The native buffer of Type (FieldClasses.h's NativeDataSize).
int PacketValueSize(TFieldType Type, int Size);
// Whether a native value read from a packet is one the field can hold
// (dates, times, time stamps and BCD values are checked).
bool PacketValueValid(TFieldType Type, const uint8_t* Value);

// Appends little-endian values.
class TPacketWriter {
 public:
  void U8(uint8_t v) { FData.push_back(v); }
  void U16(uint16_t v) { Bytes(&v, 2); }
  void U32(uint32_t v) { Bytes(&v, 4); }
  void U64(uint64_t v) { Bytes(&v, 8); }
  void Bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    FData.insert(FData.end(), b, b + n);
  }
  // A u16 length and the units; raises for a text longer than 65535 units.
  void Str(UnicodeStringView s);
  // Overwrites 8 bytes at Offset (the packet size, once known).
  void PatchU64(size_t Offset, uint64_t v) { std::memcpy(FData.data() + Offset, &v, 8); }
  size_t Size() const { return FData.size(); }
  std::vector<uint8_t>& Data() { return FData; }

 private:
  std::vector<uint8_t> FData;
};

// Reads little-endian values from bytes it does not own; reading past the
// end raises "Data packet is truncated".
class TPacketReader {
 public:
  TPacketReader(const uint8_t* Data, size_t Size) : FData(Data), FSize(Size) {}

  uint8_t U8() { return Fixed<uint8_t>(); }
  uint16_t U16() { return Fixed<uint16_t>(); }
  uint32_t U32() { return Fixed<uint32_t>(); }
  uint64_t U64() { return Fixed<uint64_t>(); }
  // N bytes in place; valid while the underlying bytes are.
  const uint8_t* Bytes(size_t N);
  UnicodeString Str();
  size_t Remaining() const { return FSize - FPos; }
  size_t Position() const { return FPos; }

  // Raises "Data packet is damaged: <What>".
  [[noreturn]] static void Damaged(UnicodeStringView What);

 private:
  template <class T>
  T Fixed() {
    T v;
    std::memcpy(&v, Bytes(sizeof v), sizeof v);
    return v;
  }

  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// Writes the header with a zero size (patched when the packet is complete).
void WritePacketHeader(TPacketWriter& W);
// Checks the header; answers the packet size, which Available bytes hold.
uint64_t ReadPacketHeader(TPacketReader& R, size_t Available);

// One value's bytes between the native buffer (PacketValueSize bytes, as
// the fields read it) and the packet.  BLOBs go through the byte forms.
void WritePacketValue(TPacketWriter& W, TFieldType Type, int Size, const uint8_t* Native);
// Fills Native (PacketValueSize bytes, zeroed first); damaged values raise.
void ReadPacketValue(TPacketReader& R, TFieldType Type, int Size, uint8_t* Native);

}  // namespace qd4
