// Record ids, the navigation record, and the routines that move single
// field values in and out of record buffers.
//
// Memory record buffer of N fields: a null bitmap of ceil(N/8) bytes (field
// i is bit i mod 8 of byte i div 8, lowest bit first; set = NULL), then the
// values in field order at each definition's MemoryOffset, unaligned.  The
// disk form is the same with DiskOffset / DiskDataSize; the two differ only
// for BLOBs (10 bytes in memory: the 6-byte stored reference and a 4-byte
// cache reference; 6 bytes on disk).
#pragma once

#include <cstdint>

#include "db/core/ABSKeyPath.h"  // TABSPageItemID
#include "db/storage/pages/ABSStorageTypes.h"

namespace qd4 {

class TABSFieldDefs;

#pragma pack(push, 1)
// One step of a walk through a table (packed; the buffer pointer is native).
struct TABSNavigationInfo {
  TABSGetRecordMode GetRecordMode;
  int32_t IndexID;          // -1: physical order
  TABSPageItemID RecordID;  // in: position; out: the record reached
  uint8_t* RecordBuffer;    // receives the record
  bool FirstPosition;       // before the first record; cleared on a hit
  bool LastPosition;        // after the last record; cleared on a hit
  TABSGetRecordResult GetRecordResult;
  // A step along an index that needs only the record id reached: the record
  // is not read into RecordBuffer (which must still hold the starting one).
  bool RecordIDOnly;
};
#pragma pack(pop)

int CompareRecordIDs(const TABSPageItemID& A, const TABSPageItemID& B);

// Bytes of the null bitmap of FieldCount fields.
constexpr int32_t NullBitmapSize(int32_t FieldCount) { return (FieldCount + 7) / 8; }
// In line: a filter tests a column of every row it reads.
inline bool IsFieldNull(const uint8_t* RecordBuffer, int32_t FieldNo) {
  return (RecordBuffer[FieldNo / 8] >> (FieldNo % 8)) & 1;
}
void SetFieldNull(uint8_t* RecordBuffer, int32_t FieldNo, bool IsNull);

// Field FieldNo into Buffer in the caller's form; false for NULL (nothing
// copied).  Buffer nil only tests.  BLOB types copy nothing; aftShortint
// widens to 16 bits with sign, aftCardinal to 64 bits without, aftSingle and
// aftExtended become doubles; other types copy MemoryDataSize bytes.
// InvalidFieldNumberGetFieldDataFromRecordBuffer bad FieldNo; NilPointerGetFieldDataFromRecordBuffer nil RecordBuffer;
// ErrorGettingFieldData the copy failed.
bool GetFieldDataFromRecordBuffer(int32_t FieldNo, const TABSFieldDefs& FieldDefs, void* Buffer,
                                  const uint8_t* RecordBuffer);
// The mirror image.  NULL (value bytes untouched) for a nil Buffer, an
// empty text of aftChar / aftString / aftGuid / aftWideChar / aftWideString.
// aftString copies at most MemoryDataSize bytes and always leaves the field
// terminated.  InvalidFieldNumberSetFieldDataToRecordBuffer bad FieldNo; NilPointerGetFieldDataFromRecordBuffer nil
// RecordBuffer.
void SetFieldDataToRecordBuffer(int32_t FieldNo, const TABSFieldDefs& FieldDefs, const void* Buffer,
                                uint8_t* RecordBuffer);
// Byte-wise equality; a nil buffer raises NilPointerBuffersEqual (first) or NilPointerRecordBuffersBuffersEqual
// (second).
bool BuffersEqual(const void* Buffer1, const void* Buffer2, int32_t Size);

}  // namespace qd4
