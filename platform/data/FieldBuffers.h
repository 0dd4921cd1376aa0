// The native buffer forms of field values that are not plain numbers or
// texts, and their conversions.  A dataset hands these forms to its fields
// (TDataSet::GetFieldData with NativeFormat true); the fields take the
// TDateTime and Currency forms through TDataSet::DataConvert.
//
//   ftDate       int32   day number, 0001-01-01 is day 1 (TTimeStamp.Date)
//   ftTime       int32   milliseconds since midnight (TTimeStamp.Time)
//   ftDateTime   double  milliseconds since 0001-01-01 00:00 minus one day
//                        (TimeStampToMSecs)
//   ftTimeStamp  TSQLTimeStamp, 16 bytes
//   ftBCD        TBcd, 34 bytes (converted form: Currency)
#pragma once

#include <cstdint>

#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"

namespace qd4 {

struct TTimeStamp {
  int32_t Time = 0;  // milliseconds since midnight
  int32_t Date = 0;  // day number, 0001-01-01 is day 1
};

// By the sign rule of TDateTime (DateTime.h): the day is the integer part,
// the time the fraction without its sign.  A time that rounds to 24:00
// carries into the next day.
TTimeStamp DateTimeToTimeStamp(TDateTime Value);
TDateTime TimeStampToDateTime(const TTimeStamp& Value);
double TimeStampToMSecs(const TTimeStamp& Value);
// Raises EConvertError "'%s' is not a valid timestamp" for a negative count
// or one beyond 9999-12-31.
TTimeStamp MSecsToTimeStamp(double MSecs);

#pragma pack(push, 1)
struct TSQLTimeStamp {
  int16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint32_t Fractions = 0;  // milliseconds
};
#pragma pack(pop)
static_assert(sizeof(TSQLTimeStamp) == 16);

// All zeros is the empty time stamp and reads as 0.  Any other value must
// encode (EConvertError "Invalid argument to date encode" otherwise).
TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& Value);
TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value);
bool IsValidSQLTimeStamp(const TSQLTimeStamp& Value);

// Packed decimal: Precision digits, Places of them after the point, two
// digits a byte with the first digit in the high nibble.
#pragma pack(push, 1)
struct TBcd {
  uint8_t Precision = 0;          // 1..64
  uint8_t SignSpecialPlaces = 0;  // bit 7 negative, bit 6 special (unused), bits 0-5 places
  uint8_t Fraction[32] = {};
};
#pragma pack(pop)
static_assert(sizeof(TBcd) == 34);

TBcd CurrToBCD(Currency Value);
// Digits past the fourth decimal are rounded half away from zero; an
// invalid value or one beyond Currency raises EConvertError ("BCD overflow").
Currency BCDToCurr(const TBcd& Value);
// The same, answering false instead of raising.
bool TryBCDToCurr(const TBcd& Value, Currency& Result);
// Digits are nibbles 0..9, places within the precision.
bool IsValidBcd(const TBcd& Value);

}  // namespace qd4
