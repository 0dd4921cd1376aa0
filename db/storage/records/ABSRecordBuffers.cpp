/*
 * Moves single field values between the packed record layout and the wider form callers use, and
 * orders record ids. Both directions check the field number and the record pointer first, then
 * settle NULL through the bitmap, and only then touch the value bytes at MemoryOffset. Those bytes
 * are unaligned, so numbers pass through local variables with memcpy instead of pointer casts. A
 * numeric type widened on reading is narrowed to match on writing, so a change to one switch needs
 * its counterpart in the other.
 */
#include "db/storage/records/ABSRecordBuffers.h"

#include <cstring>

#include "db/core/ABSConverts.h"
#include "db/core/ABSException.h"
#include "db/schema/ABSFieldDefs.h"

namespace qd4 {

int CompareRecordIDs(const TABSPageItemID& A, const TABSPageItemID& B) {
  if (A.PageNo != B.PageNo) return A.PageNo < B.PageNo ? -1 : 1;
  if (A.PageItemNo != B.PageItemNo) return A.PageItemNo < B.PageItemNo ? -1 : 1;
  return 0;
}

void SetFieldNull(uint8_t* RecordBuffer, int32_t FieldNo, bool IsNull) {
  // Field 10 is bit 2 of byte 1, mask 0x04; the other seven fields sharing that byte keep their
  // state.
  const uint8_t bit = uint8_t(1u << (FieldNo % 8));
  if (IsNull) RecordBuffer[FieldNo / 8] |= bit;
  else RecordBuffer[FieldNo / 8] &= uint8_t(~bit);
}

bool GetFieldDataFromRecordBuffer(int32_t FieldNo, const TABSFieldDefs& FieldDefs, void* Buffer,
                                  const uint8_t* RecordBuffer) {
  if (FieldNo < 0 || FieldNo >= FieldDefs.Count())
    throw EABSException(ABSErr::InvalidFieldNumberGetFieldDataFromRecordBuffer, {FieldNo, FieldDefs.Count()});
  if (!RecordBuffer) throw EABSException(ABSErr::NilPointerGetFieldDataFromRecordBuffer);
  if (IsFieldNull(RecordBuffer, FieldNo)) return false;
  if (!Buffer) return true;
  const TABSFieldDef& f = *FieldDefs[FieldNo];
  const uint8_t* p = RecordBuffer + f.MemoryOffset;
  switch (f.AdvancedFieldType) {
    // BLOB types still answer true with Buffer unwritten, so the result only says that the field
    // is not NULL.
    case aftBlob:
    case aftGraphic:
    case aftMemo:
    case aftFormattedMemo:
    case aftWideMemo: break;
    case aftShortint: {
      // Going through int8_t carries the sign over: byte 0xFF becomes -1, not 255.
      const int16_t v = int8_t(*p);
      std::memcpy(Buffer, &v, 2);
      break;
    }
    case aftCardinal: {
      uint32_t u;
      std::memcpy(&u, p, 4);
      const uint64_t v = u;
      std::memcpy(Buffer, &v, 8);
      break;
    }
    case aftSingle: {
      float s;
      std::memcpy(&s, p, 4);
      const double v = s;
      std::memcpy(Buffer, &v, 8);
      break;
    }
    case aftExtended: {
      const double v = double(ReadExtended(p));
      std::memcpy(Buffer, &v, 8);
      break;
    }
    default:
      // A negative size would become a huge size_t in the memcpy below, so it is stopped here.
      if (f.MemoryDataSize < 0)
        throw EABSException(ABSErr::ErrorGettingFieldData, {FieldNo, f.MemoryOffset, f.MemoryDataSize});
      std::memcpy(Buffer, p, size_t(f.MemoryDataSize));
  }
  return true;
}

void SetFieldDataToRecordBuffer(int32_t FieldNo, const TABSFieldDefs& FieldDefs, const void* Buffer,
                                uint8_t* RecordBuffer) {
  if (FieldNo < 0 || FieldNo >= FieldDefs.Count())
    throw EABSException(ABSErr::InvalidFieldNumberSetFieldDataToRecordBuffer, {FieldNo, FieldDefs.Count()});
  if (!RecordBuffer) throw EABSException(ABSErr::NilPointerGetFieldDataFromRecordBuffer);
  const TABSFieldDef& f = *FieldDefs[FieldNo];
  const auto* src = static_cast<const uint8_t*>(Buffer);
  bool isNull = !src;
  if (src) {
    switch (f.AdvancedFieldType) {
      case aftChar:
      case aftString:
      case aftGuid: isNull = src[0] == 0; break;
      case aftWideChar:
      // Both bytes must be zero, because one zero byte is normal in a 16-bit character such as
      // 0x0041.
      case aftWideString: isNull = src[0] == 0 && src[1] == 0; break;
      default: break;
    }
  }
  if (isNull) {
    SetFieldNull(RecordBuffer, FieldNo, true);
    return;
  }
  SetFieldNull(RecordBuffer, FieldNo, false);
  uint8_t* p = RecordBuffer + f.MemoryOffset;
  switch (f.AdvancedFieldType) {
    case aftString: {
      // Copy with the terminator, never past the field, always terminated.
      const size_t room = size_t(f.MemoryDataSize);
      // With MemoryDataSize 5, the text abcdef is stored as abcd and p[4] takes the terminator.
      // strnlen also stops looking at src after those 4 bytes. A size of 0 writes nothing at all.
      const size_t n = strnlen(reinterpret_cast<const char*>(src), room ? room - 1 : 0);
      std::memcpy(p, src, n);
      if (room) p[n] = 0;
      break;
    }
    case aftShortint:
      *p = src[0];  // low byte of a 16-bit value (little-endian)
      break;
    case aftCardinal: std::memcpy(p, src, 4); break;
    case aftSingle: {
      double d;
      std::memcpy(&d, src, 8);
      const float s = float(d);
      std::memcpy(p, &s, 4);
      break;
    }
    case aftExtended: {
      double d;
      std::memcpy(&d, src, 8);
      WriteExtended(p, Extended(d));
      break;
    }
    default: std::memcpy(p, src, size_t(f.MemoryDataSize));
  }
}

bool BuffersEqual(const void* Buffer1, const void* Buffer2, int32_t Size) {
  if (!Buffer1) throw EABSException(ABSErr::NilPointerBuffersEqual);
  if (!Buffer2) throw EABSException(ABSErr::NilPointerRecordBuffersBuffersEqual);
  // The size test comes before the cast, so a negative Size counts as equal instead of becoming a
  // huge length.
  return Size <= 0 || std::memcmp(Buffer1, Buffer2, size_t(Size)) == 0;
}

}  // namespace qd4
