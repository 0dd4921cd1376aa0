/*
 * Gives the byte size of each storable type, converts between engine and platform dates,
 * classifies field types and copies values into fresh engine memory. The size routine is the base
 * of the copying: each CopyValueToNewMemory overload asks it for the block size, and CopyBytes
 * then allocates, copies and zero-fills the rest. Several predicates test ordinal ranges, so they
 * depend on the order of the enumerations as much as stored metadata does.
 */
#include "db/core/ABSTypes.h"

#include <cmath>
#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSSQLTypes.h"
#include "platform/rtl/DateTime.h"

namespace qd4 {

// Size counts characters for texts and bytes for the byte types, and is ignored for the rest.
// Three characters take 4 bytes as bftVarchar and 8 as bftWideVarchar.
int32_t GetBaseFieldTypeDataSize(TABSBaseFieldType DataType, int32_t Size) {
  switch (DataType) {
    case bftChar:
    case bftVarchar:
    case bftBytes:
    case bftVarBytes: return Size + 1;
    case bftWideChar:
    case bftWideVarchar: return 2 * (Size + 1);
    case bftSignedInt8:
    case bftUnsignedInt8: return 1;
    case bftSignedInt16:
    case bftUnsignedInt16:
    case bftLogical: return 2;
    case bftSignedInt32:
    case bftUnsignedInt32:
    case bftSingle:
    case bftDate:
    case bftTime: return 4;
    case bftSignedInt64:
    case bftDouble:
    case bftDateTime:
    case bftCurrency: return 8;
    case bftExtended:
    case bftBlob:
    case bftClob:
    case bftWideClob: return 10;
    default: throw EABSException(ABSErr::UnknownDataTypeGetBaseFieldTypeDataSize, {BaseFieldTypeToSQLName(DataType)});
  }
}

// The subtraction is done in 64 bits because a very low day number would overflow 32. Day 693594
// gives 0.
TDateTime ZEVDateToTDate(int32_t Date) { return TDateTime(int64_t(Date) - kZEVDateDelta); }

// Truncation goes toward zero, not down: -1.25 is day -1 at 06:00 and gives 693593.
int64_t TDateToZEVDate(TDateTime Value) { return int64_t(std::trunc(Value)) + kZEVDateDelta; }

TDateTime ZEVTimeToTTime(int32_t Time) {
  double q = double(Time) / kMSecsPerDay;
  // Dropping whole days keeps the result below 1, so 86400000 reads as midnight.
  return q - std::trunc(q);
}

int32_t TTimeToZEVTime(TDateTime Value) {
  // Before 1899-12-30 the fraction of a negative value is still the time of
  // day (the platform's sign rule), so its magnitude is taken.
  double f = std::fabs(Value - std::trunc(Value));
  return int32_t(std::nearbyint(f * kMSecsPerDay));  // default rounding: ties to even
}

TDateTime ZEVDateTimeToTDateTime(const TABSDateTime& Value) {
  // A plain sum would be wrong for early dates: day -1 at 06:00 is -1.25, while -1 + 0.25 means
  // day 0 at 18:00.
  return ComposeDateTime(ZEVDateToTDate(Value.Date), ZEVTimeToTTime(Value.Time));
}

void TDateTimeToZEVDateTime(TABSDateTime& Value, TDateTime DateTime) {
  Value.Date = int32_t(TDateToZEVDate(DateTime));
  Value.Time = TTimeToZEVTime(DateTime);
}

bool IsStringFieldType(TABSBaseFieldType t) {
  return t == bftChar || t == bftWideChar || t == bftVarchar || t == bftWideVarchar;
}
bool IsWideStringFieldType(TABSBaseFieldType t) { return t == bftWideChar || t == bftWideVarchar; }
// bftCurrency is named separately because its ordinal lies outside the numeric range.
bool IsNumericFieldType(TABSBaseFieldType t) { return (t >= bftSignedInt8 && t <= bftExtended) || t == bftCurrency; }
bool IsDateTimeFieldType(TABSBaseFieldType t) { return t == bftDate || t == bftTime || t == bftDateTime; }
bool IsBLOBFieldType(TABSBaseFieldType t) { return t == bftBlob || t == bftClob || t == bftWideClob; }
bool IsIntegerFieldType(TABSBaseFieldType t) { return t >= bftSignedInt8 && t <= bftUnsignedInt32; }
bool IsFloatFieldType(TABSBaseFieldType t) { return t >= bftSingle && t <= bftExtended; }

bool IsStringAdvancedFieldType(TABSAdvancedFieldType t) {
  // A GUID column counts as text here, yet it is not among the sized types below.
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString || t == aftGuid;
}
bool IsWideStringAdvancedFieldType(TABSAdvancedFieldType t) { return t == aftWideChar || t == aftWideString; }
bool IsNumericAdvancedFieldType(TABSAdvancedFieldType t) { return IsNumericFieldType(AdvancedToBaseFieldType(t)); }
bool IsDateTimeAdvancedFieldType(TABSAdvancedFieldType t) { return IsDateTimeFieldType(AdvancedToBaseFieldType(t)); }
bool IsBLOBAdvancedFieldType(TABSAdvancedFieldType t) {
  return t == aftBlob || t == aftGraphic || t == aftMemo || t == aftFormattedMemo || t == aftWideMemo;
}
bool IsBytesAdvancedFieldType(TABSAdvancedFieldType t) { return t == aftBytes || t == aftVarBytes; }
bool IsAutoincAdvancedFieldType(TABSAdvancedFieldType t) { return t >= aftAutoInc && t <= aftAutoIncCardinal; }
bool IsSizedAdvancedFieldType(TABSAdvancedFieldType t) {
  return t == aftChar || t == aftString || t == aftWideChar || t == aftWideString || t == aftBytes || t == aftVarBytes;
}
bool IsCastableAdvancedFieldType(TABSAdvancedFieldType t) {
  // The range takes in the autoincrement, logical, currency and date types; byte, graphic, plain
  // BLOB and GUID columns fall outside it.
  return (t >= aftChar && t <= aftTimeStamp) || t == aftMemo || t == aftFormattedMemo || t == aftWideMemo;
}

namespace {

// Requires n <= size, since the tail length is an unsigned difference. Buffer is set last, so
// after a failure the callers' null is still in place.
void CopyBytes(const void* src, size_t n, int32_t size, void*& Buffer) {
  void* p = EngineMemoryManager().GetMem(size);
  try {
    std::memcpy(p, src, n);
    // For texts this tail is the terminator, one zero byte or two.
    std::memset(static_cast<uint8_t*>(p) + n, 0, size_t(size) - n);
  } catch (...) {
    EngineMemoryManager().FreeMem(p);
    throw EABSException(ABSErr::CannotCopyDataIntoNewMemory);
  }
  Buffer = p;
}

}  // namespace

void CopyValueToNewMemory(TABSBaseFieldType DataType, const void* Value, void*& Buffer, int32_t& Size) {
  Buffer = nullptr;
  Size = GetBaseFieldTypeDataSize(DataType, 0);
  CopyBytes(Value, size_t(Size), Size, Buffer);
}

void CopyValueToNewMemory(TABSBaseFieldType DataType, AnsiStringView Value, void*& Buffer, int32_t& Size) {
  Buffer = nullptr;
  // "abc" as bftVarchar gives Size 4: three bytes are copied and one is zeroed.
  Size = GetBaseFieldTypeDataSize(DataType, int32_t(Value.size()));
  CopyBytes(Value.data(), Value.size(), Size, Buffer);
}

void CopyValueToNewMemory(TABSBaseFieldType DataType, UnicodeStringView Value, void*& Buffer, int32_t& Size) {
  Buffer = nullptr;
  Size = GetBaseFieldTypeDataSize(DataType, int32_t(Value.size()));
  // Length is in UTF-16 units, so two characters copy 4 bytes into a block of 6.
  CopyBytes(Value.data(), Value.size() * 2, Size, Buffer);
}

}  // namespace qd4
