// The binary form stream, written down once for its reader and writer.
//
// A binary form is the signature "TPF0" followed by one component:
//   [prefix]  optional: one byte 0xF0 | flags (ffInherited 1, ffChildPos 2,
//             ffInline 4), then, with ffChildPos, an integer value;
//   class name, component name: short strings (a length byte, then that many
//             bytes of UTF-8);
//   properties: each a short-string name (dotted for nested objects,
//             "Font.Name") and a value, ended by an empty name (a 0 byte);
//   children: components as above, ended by a 0 byte.
// A value is a type byte (TValueType) and its data, little-endian:
//   vaNull            nothing (ends lists, sets and collections)
//   vaList            values until vaNull
//   vaInt8/16/32/64   1, 2, 4 or 8 bytes, signed
//   vaExtended        10 bytes, the 80-bit float
//   vaDouble, vaSingle, vaDate   8, 4 and 8 bytes (IEEE; a date is days since
//                     1899-12-30)
//   vaCurrency        8 bytes, the value times 10 000
//   vaString, vaIdent a short string (vaString in the ANSI code page, vaIdent ASCII)
//   vaLString         a 32-bit byte count, then ANSI bytes
//   vaWString         a 32-bit count of UTF-16 units, then the units
//   vaUTF8String      a 32-bit byte count, then UTF-8
//   vaFalse, vaTrue, vaNil   nothing
//   vaBinary          a 32-bit byte count, then the bytes
//   vaSet             short strings (member names) until an empty one
//   vaCollection      items until vaNull: each an optional integer value (its
//                     order), then vaList and properties as above, ended by vaNull
// A resource-wrapped binary form starts with a header: 0xFF, the type 10 as a
// 16-bit word, the resource name in upper case ended by a 0 byte, the flags
// 0x1030 as a 16-bit word, then the 32-bit size of the binary form that follows.
#pragma once

#include <cstdint>

namespace qd4 {

enum TValueType : uint8_t {
  vaNull,
  vaList,
  vaInt8,
  vaInt16,
  vaInt32,
  vaExtended,
  vaString,
  vaIdent,
  vaFalse,
  vaTrue,
  vaBinary,
  vaSet,
  vaLString,
  vaNil,
  vaCollection,
  vaSingle,
  vaCurrency,
  vaDate,
  vaWString,
  vaInt64,
  vaUTF8String,
  vaDouble
};

using TFilerFlags = uint8_t;
inline constexpr TFilerFlags ffInherited = 1, ffChildPos = 2, ffInline = 4;

namespace dfm {
inline constexpr char kSignature[4] = {'T', 'P', 'F', '0'};
inline constexpr uint8_t kPrefixMask = 0xF0;
inline constexpr uint8_t kResourceMark = 0xFF;
inline constexpr uint16_t kResourceType = 10;
inline constexpr uint16_t kResourceFlags = 0x1030;
inline constexpr int kMaxResourceName = 63;
// Nesting of components, lists and collections that a reader accepts.
inline constexpr int kMaxDepth = 200;
}  // namespace dfm

}  // namespace qd4
