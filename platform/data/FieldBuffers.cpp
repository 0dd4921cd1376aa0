/*
 * Converts field values between the in-memory forms TDateTime and Currency and the native buffer
 * layouts of dates, time stamps and packed decimals. The functions share no state. Each conversion
 * checks ranges before it narrows to a fixed-size integer, and input that does not fit raises or,
 * in the Try and IsValid forms, answers false. The packed decimal code goes through a pair of
 * digit accessors, so the nibble order is set in one place.
 */
#include "platform/data/FieldBuffers.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

constexpr int32_t kMaxDay = 3652059;  // 9999-12-31

}  // namespace

TTimeStamp DateTimeToTimeStamp(TDateTime Value) {
  // The range test comes first because llround and the integer casts below have no defined result
  // for NaN, infinity or huge values.
  if (!std::isfinite(Value) || std::fabs(Value) > double(kMaxDay))
    throw EInvalidOp(u"Invalid floating point operation");
  double days = std::trunc(Value);
  // The fraction loses its sign here: -1.25 gives day -1 and 21600000 ms, which is 06:00 of that
  // day.
  int64_t ms = int64_t(std::llround(std::fabs(Value - days) * double(MSecsPerDay)));
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    days += Value < 0 ? -1 : 1;
  }
  TTimeStamp r;
  r.Date = int32_t(int64_t(days) + DateDelta);
  r.Time = int32_t(ms);
  return r;
}

TDateTime TimeStampToDateTime(const TTimeStamp& Value) {
  const double days = double(int64_t(Value.Date) - DateDelta);
  const double frac = double(Value.Time) / double(MSecsPerDay);
  // Before day zero the time is subtracted, so day -1 at 06:00 becomes -1.25 again. Day zero has
  // no sign to keep: -0.25 comes back as 0.25.
  return days < 0 ? days - frac : days + frac;
}

double TimeStampToMSecs(const TTimeStamp& Value) {
  return double(Value.Date) * double(MSecsPerDay) + double(Value.Time);
}

TTimeStamp MSecsToTimeStamp(double MSecs) {
  if (!std::isfinite(MSecs) || MSecs < 0 || MSecs >= double(kMaxDay + 1) * double(MSecsPerDay))
    throw EConvertError(u"'" + FloatToStr(MSecs) + u"' is not a valid timestamp");
  const double days = std::floor(MSecs / double(MSecsPerDay));
  TTimeStamp r;
  r.Date = int32_t(days);
  r.Time = int32_t(std::llround(MSecs - days * double(MSecsPerDay)));
  // Rounding a fractional count can reach a full day: 86399999.6 gives day 0 and 86400000 ms,
  // stored as day 1 and 0 ms.
  if (r.Time >= MSecsPerDay) {
    r.Time -= int32_t(MSecsPerDay);
    ++r.Date;
  }
  return r;
}

bool IsValidSQLTimeStamp(const TSQLTimeStamp& v) {
  if (v.Year == 0 && v.Month == 0 && v.Day == 0 && v.Hour == 0 && v.Minute == 0 && v.Second == 0 && v.Fractions == 0)
    return true;
  TDateTime d;
  // Fractions is unsigned 32-bit, so anything from 1000 up is passed as 1000, which keeps a huge
  // count from turning negative in the cast to int.
  return TryEncodeDateTime(v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second,
                           v.Fractions < 1000 ? int(v.Fractions) : 1000, d);
}

TDateTime SQLTimeStampToDateTime(const TSQLTimeStamp& v) {
  if (v.Year == 0 && v.Month == 0 && v.Day == 0 && v.Hour == 0 && v.Minute == 0 && v.Second == 0 && v.Fractions == 0)
    return 0;
  if (v.Fractions >= 1000) throw EConvertError(u"Invalid argument to time encode");
  return EncodeDateTime(v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second, int(v.Fractions));
}

TSQLTimeStamp DateTimeToSQLTimeStamp(TDateTime Value) {
  TSQLTimeStamp r;
  uint16_t y, mo, d, h, mi, s, ms;
  DecodeDateTime(Value, y, mo, d, h, mi, s, ms);
  r.Year = int16_t(y);
  r.Month = mo;
  r.Day = d;
  r.Hour = h;
  r.Minute = mi;
  r.Second = s;
  r.Fractions = ms;
  return r;
}

namespace {

int Nibble(const TBcd& b, int i) { return i % 2 == 0 ? b.Fraction[i / 2] >> 4 : b.Fraction[i / 2] & 0x0F; }

void SetNibble(TBcd& b, int i, int v) {
  uint8_t& byte = b.Fraction[i / 2];
  byte = i % 2 == 0 ? uint8_t((byte & 0x0F) | (v << 4)) : uint8_t((byte & 0xF0) | v);
}

}  // namespace

bool IsValidBcd(const TBcd& b) {
  const int places = b.SignSpecialPlaces & 0x3F;
  // Fraction holds 64 digits, so the precision test must precede the loop that reads them.
  if (b.Precision > 64 || places > b.Precision) return false;
  for (int i = 0; i < b.Precision; ++i)
    if (Nibble(b, i) > 9) return false;
  return true;
}

TBcd CurrToBCD(Currency Value) {
  // Digits come out lowest first and are stored reversed. 12.5 is held as 125000 and gives
  // precision 6 with 4 places; 0.05 is held as 500 and is padded to 00500.
  uint64_t m = Int64Magnitude(Value.Value);
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char(m % 10);
    m /= 10;
  } while (m);
  while (n < 5) digits[n++] = 0;  // at least one digit before the four decimals
  TBcd r;
  r.Precision = uint8_t(n);
  r.SignSpecialPlaces = uint8_t(4 | (Value.Value < 0 ? 0x80 : 0));
  for (int i = 0; i < n; ++i) SetNibble(r, i, digits[n - 1 - i]);
  return r;
}

Currency BCDToCurr(const TBcd& b) {
  Currency c;
  if (!TryBCDToCurr(b, c)) throw EConvertError(IsValidBcd(b) ? u"BCD overflow" : u"Invalid BCD value");
  return c;
}

bool TryBCDToCurr(const TBcd& b, Currency& Result) {
  if (!IsValidBcd(b)) return false;
  const int places = b.SignSpecialPlaces & 0x3F;
  const int intDigits = b.Precision - places;
  // The amount in units of 1/10000, rounded at the fifth decimal.
  // Scaling only grows the value, so a partial value past the limit overflows.
  unsigned __int128 v = 0;
  using u128 = unsigned __int128;
  // The limit is 2^63, the magnitude of the lowest int64. Testing after each digit also keeps v
  // far from overflowing 128 bits on a 64-digit value.
  const u128 limit = u128(INT64_MAX) + 1;
  for (int i = 0; i < intDigits + std::min(places, 4); ++i) {
    v = v * 10 + unsigned(Nibble(b, i));
    if (v > limit) return false;
  }
  for (int i = places; i < 4; ++i) {
    v *= 10;
    if (v > limit) return false;
  }
  // 1.23456 has collected 12345 by now, and its fifth decimal, 6, raises that to 12346. The final
  // range test has to follow this step, since rounding can pass the limit.
  if (places > 4 && Nibble(b, intDigits + 4) >= 5) ++v;
  const bool neg = (b.SignSpecialPlaces & 0x80) != 0;
  if (v > (neg ? limit : limit - 1)) return false;
  // Negating as unsigned lets a magnitude of 2^63 become the lowest int64 without signed overflow.
  Result = Currency{neg ? int64_t(0 - uint64_t(v)) : int64_t(uint64_t(v))};
  return true;
}

}  // namespace qd4
