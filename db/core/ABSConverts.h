// Conversion of raw engine values between base types, and the common type
// of two base types.  Both work on raw data so that record and key buffers
// need no values built first.
//
// ConvertValue refuses (CannotCastFromToRefuse "Cannot cast from '%s' to '%s'"):
//   sources bftUnknown, bftBlob, bftBytes, bftVarBytes, bftBFile;
//   targets bftUnknown, bftClob, bftWideClob, bftBytes, bftVarBytes, bftBFile;
//   bftBlob from anything but texts and CLOBs; dates from logical and
//   currency; currency from logical.
// Any failure of a supported conversion (a text that does not parse, a date
// out of range, the memory limit) raises CannotCastFromToConvertValue with the same message.
//
// Text forms: floats, dates, times and currency are written with the
// process format settings; texts parse as floats with "." whatever the
// settings (the separator is passed to the parse, the shared settings are
// never touched); ANSI texts to dates try the SQL forms first.
#pragma once

#include <cstdint>
#include <cstring>

#include "db/core/ABSTypes.h"

namespace qd4 {

// A new block of engine memory (the caller owns it) holding Data converted
// from FromType to ToType; NewSize is its size (texts include the
// terminator).  Texts are read up to their terminator; Size (-1 unknown)
// only matters for bftClob and bftWideClob sources.
void* ConvertValue(const void* Data, int32_t Size, TABSBaseFieldType FromType, TABSBaseFieldType ToType,
                   int32_t& NewSize);

// The type an operation on the two types works in; bftUnknown when they do
// not combine.  ForComparison decides text with date types (the date type
// for comparisons, the text type for arithmetic).
TABSBaseFieldType GetCommonBaseFieldType(TABSBaseFieldType Type1, TABSBaseFieldType Type2, bool ForComparison);
TABSAdvancedFieldType GetCommonAdvancedFieldType(TABSAdvancedFieldType Type1, TABSAdvancedFieldType Type2,
                                                 bool ForComparison);

// The stored integer of Type (8 to 64 bits, signed or not) at Data into
// Value; false for any other type.  In line: filters and joins read one a row.
inline bool ReadStoredInteger(const void* Data, TABSBaseFieldType Type, int64_t& Value) {
  switch (Type) {
    case bftSignedInt8: {
      int8_t v;
      std::memcpy(&v, Data, 1);
      Value = v;
      return true;
    }
    case bftSignedInt16: {
      int16_t v;
      std::memcpy(&v, Data, 2);
      Value = v;
      return true;
    }
    case bftSignedInt32: {
      int32_t v;
      std::memcpy(&v, Data, 4);
      Value = v;
      return true;
    }
    case bftSignedInt64: std::memcpy(&Value, Data, 8); return true;
    case bftUnsignedInt8: {
      uint8_t v;
      std::memcpy(&v, Data, 1);
      Value = v;
      return true;
    }
    case bftUnsignedInt16: {
      uint16_t v;
      std::memcpy(&v, Data, 2);
      Value = v;
      return true;
    }
    case bftUnsignedInt32: {
      uint32_t v;
      std::memcpy(&v, Data, 4);
      Value = v;
      return true;
    }
    default: return false;
  }
}

// 80-bit extended values as the engine stores them (10 bytes).
Extended ReadExtended(const void* p);
void WriteExtended(void* p, Extended v);

}  // namespace qd4
