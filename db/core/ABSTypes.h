// The engine's value types: the base field type (how a value is held in
// memory, on disk and in keys; it alone governs conversion, comparison and
// arithmetic) and the advanced field type (the declared column type), value
// sizes, the engine's date and time forms, and the type predicates.
//
// Representations shared by every engine layer: texts zero-terminated (ANSI
// in the system code page, wide in UTF-16), integers little-endian, logical
// values 16-bit with true written as -1, dates as day numbers (0001-01-01 is
// day 1) with -2147483648 marking an empty date, times as milliseconds since
// midnight, currency as a double holding the amount.
#pragma once

#include <cstdint>

#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// Stored by ordinal (table metadata): never reorder.
enum TABSBaseFieldType : uint8_t {
  bftUnknown,
  bftChar,
  bftWideChar,
  bftVarchar,
  bftWideVarchar,
  bftSignedInt8,
  bftSignedInt16,
  bftSignedInt32,
  bftSignedInt64,
  bftUnsignedInt8,
  bftUnsignedInt16,
  bftUnsignedInt32,
  bftSingle,
  bftDouble,
  bftExtended,
  bftDate,
  bftTime,
  bftDateTime,
  bftBlob,
  bftClob,
  bftWideClob,
  bftLogical,
  bftCurrency,
  bftBytes,
  bftVarBytes,
  bftBFile,
};
constexpr int kBaseFieldTypeCount = bftBFile + 1;

// Stored by ordinal (table metadata): never reorder.
enum TABSAdvancedFieldType : uint8_t {
  aftUnknown,
  aftChar,
  aftString,
  aftWideChar,
  aftWideString,
  aftShortint,
  aftSmallint,
  aftInteger,
  aftLargeint,
  aftByte,
  aftWord,
  aftCardinal,
  aftAutoInc,
  aftAutoIncShortint,
  aftAutoIncSmallint,
  aftAutoIncInteger,
  aftAutoIncLargeint,
  aftAutoIncByte,
  aftAutoIncWord,
  aftAutoIncCardinal,
  aftSingle,
  aftDouble,
  aftExtended,
  aftBoolean,
  aftCurrency,
  aftDate,
  aftTime,
  aftDateTime,
  aftTimeStamp,
  aftBytes,
  aftVarBytes,
  aftBlob,
  aftGraphic,
  aftMemo,
  aftFormattedMemo,
  aftWideMemo,
  aftGuid,
};
constexpr int kAdvancedFieldTypeCount = aftGuid + 1;

enum TABSCompareResult : uint8_t {
  cmprEqual,
  cmprLower,
  cmprGreater,
  cmprLeftNull,
  cmprRightNull,
  cmprBothNull,
};

// Operators and functions of SQL expressions; the number is the value.
enum TABSDataOperator : uint8_t {
  doUNDEFINED,
  doEQ,
  doNE,
  doGT,
  doLT,
  doGE,
  doLE,
  doNOT,
  doAND,
  doOR,
  doIN,
  doNOTIN,
  doEXISTS,
  doBETWEEN,
  doNOTBETWEEN,
  doLIKE,
  doNOTLIKE,
  doISNULL,
  doISNOTNULL,
  doTRUE,
  doFALSE,
  doADD,
  doSUB,
  doMUL,
  doDIV,
  doCONCAT,
  doUPPER,
  doLOWER,
  doTRIM,
  doLTRIM,
  doRTRIM,
  doLENGTH,
  doPOS,
  doSUBSTRING,
  doSUM,
  doAVG,
  doMIN,
  doMAX,
  doCOUNT,
  doCOUNTALL,
  doSYSDATE,
  doCURRENT_DATE,
  doCURRENT_TIME,
  doTODATE,
  doTOSTRING,
  doEXTRACT,
  doCAST,
  doLASTAUTOINC,
  doMIMETOBIN,
  doROWNUM,
  doABS,
  doACOS,
  doASIN,
  doATAN,
  doCEIL,
  doCOS,
  doEXP,
  doFLOOR,
  doLOG,
  doPOWER,
  doRAND,
  doROUND,
  doSIGN,
  doSIN,
  doSQR,
  doSQRT,
};

// Engine date and time of one value; stored as these 8 bytes.
struct TABSDateTime {
  int32_t Date;  // day number, 0001-01-01 is day 1
  int32_t Time;  // milliseconds since midnight
  friend bool operator==(const TABSDateTime&, const TABSDateTime&) = default;
};
static_assert(sizeof(TABSDateTime) == 8);

constexpr int32_t kEmptyZEVDate = INT32_MIN;
constexpr int32_t kMSecsPerDay = 86400000;
constexpr int32_t kZEVDateDelta = 693594;  // engine day of the platform's day 0

// Byte size of a value: texts S+1 (wide 2(S+1)), bytes S+1, BLOBs 10 (their
// record reference), fixed types their width.  bftUnknown, bftBFile and
// values outside the enumeration raise UnknownDataTypeGetBaseFieldTypeDataSize.
int32_t GetBaseFieldTypeDataSize(TABSBaseFieldType DataType, int32_t Size);

// Platform date-time (days since 1899-12-30) and engine forms.  Dates at or
// below -2146790054 (the empty-date marker among them) have no platform value:
// callers test for the marker first.
TDateTime ZEVDateToTDate(int32_t Date);
int64_t TDateToZEVDate(TDateTime Value);  // callers keep the low 32 bits
TDateTime ZEVTimeToTTime(int32_t Time);
int32_t TTimeToZEVTime(TDateTime Value);  // ties to even; may give 86400000
// Date and time joined and split by the platform's sign rule: for values
// before 1899-12-30 the fraction is still the time of day.
TDateTime ZEVDateTimeToTDateTime(const TABSDateTime& Value);
void TDateTimeToZEVDateTime(TABSDateTime& Value, TDateTime DateTime);

bool IsStringFieldType(TABSBaseFieldType t);
bool IsWideStringFieldType(TABSBaseFieldType t);
bool IsNumericFieldType(TABSBaseFieldType t);
bool IsDateTimeFieldType(TABSBaseFieldType t);
bool IsBLOBFieldType(TABSBaseFieldType t);
bool IsIntegerFieldType(TABSBaseFieldType t);
bool IsFloatFieldType(TABSBaseFieldType t);
bool IsStringAdvancedFieldType(TABSAdvancedFieldType t);
bool IsWideStringAdvancedFieldType(TABSAdvancedFieldType t);
bool IsNumericAdvancedFieldType(TABSAdvancedFieldType t);
bool IsDateTimeAdvancedFieldType(TABSAdvancedFieldType t);
bool IsBLOBAdvancedFieldType(TABSAdvancedFieldType t);
bool IsBytesAdvancedFieldType(TABSAdvancedFieldType t);
bool IsAutoincAdvancedFieldType(TABSAdvancedFieldType t);
bool IsSizedAdvancedFieldType(TABSAdvancedFieldType t);
bool IsCastableAdvancedFieldType(TABSAdvancedFieldType t);

// A new block of engine memory holding a value, the way values enter
// TABSVariant; the caller owns Buffer (Size bytes).  Texts receive their
// terminator.  For the fixed types Value points at GetBaseFieldTypeDataSize(t, 0)
// bytes.  A failure after the block was obtained raises CannotCopyDataIntoNewMemory (the block is
// released); failing to obtain it raises what the memory manager raises.
void CopyValueToNewMemory(TABSBaseFieldType DataType, const void* Value, void*& Buffer, int32_t& Size);
void CopyValueToNewMemory(TABSBaseFieldType DataType, AnsiStringView Value, void*& Buffer, int32_t& Size);
void CopyValueToNewMemory(TABSBaseFieldType DataType, UnicodeStringView Value, void*& Buffer, int32_t& Size);

}  // namespace qd4
