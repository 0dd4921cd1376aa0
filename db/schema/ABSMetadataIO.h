// The table metadata stream, written down once for reader and writer.
// Little-endian throughout; every item goes through StreamWriteBuffer /
// StreamReadBuffer with its own step error (the caller's ABSErr name for the
// item), so a short transfer names the item.  "short string": count byte L, then L one-byte ANSI characters.
//
//   stream      = field list, index list, constraint list
//   field list  = int32 count, field records
//   field       = name (short string) | ObjectID i32 | BaseFieldType u8 |
//                 AdvancedFieldType u8 | FieldSize i32 |
//                 [BLOB base types only: compression u8 | mode u8 | block size i32] |
//                 increment, initial, min, max: 4 x i64 | cycled u8 |
//                 default value (TABSVariant stored form)
//   index list  = int32 count of non-temporary indexes, their records
//   index       = name | ObjectID | IndexType u8 | Unique u8 | Primary u8 |
//                 ColumnCount i32 | RootPageNo i32 |
//                 per column: field name (short string) | Descending u8 |
//                 CaseInsensitive u8 | MaxIndexedSize i32
//   constraints = int32 count, per item: type code u8, then its record
//   not null    = name | ObjectID | TableSchemaObjectID, TableObjectID,
//                 ColumnObjectID i32 | TableSchemaName, TableName, ColumnName
//                 each as u8 N = length + 1, then N bytes = the short string
//   check       = as not null (other codes), then MinValue, MaxValue (TABSVariant)
//   unique / PK = name | ObjectID | TableSchemaObjectID, TableObjectID,
//                 IndexObjectID i32 | TableSchemaName, TableName, IndexName
//                 each as i32 N = length + 1, then N bytes = the short string |
//                 column count i32 | per column: ColumnObjectID i32 | i32 N, N bytes
//
// A counted name whose own count byte claims more than N - 1 characters is
// damage and raises the step of its bytes.
#pragma once

#include <cstdint>

#include "db/core/ABSErrors.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TABSStream;

void WriteUInt8(TABSStream& Stream, uint8_t Value, const TABSError& Step);
uint8_t ReadUInt8(TABSStream& Stream, const TABSError& Step);
void WriteInt32(TABSStream& Stream, int32_t Value, const TABSError& Step);
int32_t ReadInt32(TABSStream& Stream, const TABSError& Step);
void WriteInt64(TABSStream& Stream, int64_t Value, const TABSError& Step);
int64_t ReadInt64(TABSStream& Stream, const TABSError& Step);
inline void WriteBool(TABSStream& Stream, bool Value, const TABSError& Step) {
  WriteUInt8(Stream, Value ? 1 : 0, Step);
}
inline bool ReadBool(TABSStream& Stream, const TABSError& Step) { return ReadUInt8(Stream, Step) != 0; }

// Count byte (CountStep), then the ANSI characters (BytesStep); at most 255.
void WriteShortString(TABSStream& Stream, const UnicodeString& Value, const TABSError& CountStep,
                      const TABSError& BytesStep);
UnicodeString ReadShortString(TABSStream& Stream, const TABSError& CountStep, const TABSError& BytesStep);
// N = length + 1 as one byte (Wide false) or int32 (Wide true), then the
// short string with its count byte.
void WriteCountedShortString(TABSStream& Stream, const UnicodeString& Value, bool Wide, const TABSError& CountStep,
                             const TABSError& BytesStep);
UnicodeString ReadCountedShortString(TABSStream& Stream, bool Wide, const TABSError& CountStep,
                                     const TABSError& BytesStep);

// Raises EABSException Step (a stream-read message) for
// values that arrived but cannot be right.
[[noreturn]] void RaiseBadMetadataValue(TABSStream& Stream, const TABSError& Step);

}  // namespace qd4
