// Decimal rounding of floating values under ten modes.  Doubles rarely hold a
// decimal tie such as 2.675 exactly, so every mode allows a tolerance
// proportional to the value: a result within a few units in the last place
// of a tie or a whole number goes to the side the mode asks for.
#pragma once

#include <cstdint>

#include "platform/rtl/Types.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// Mode numbers; the SQL ROUND function names modes 1 to 9 by their word.
enum TABSRoundMode : uint8_t {
  rmNone = 0,
  rmHalfEven,
  rmHalfPos,
  rmHalfNeg,
  rmHalfDown,
  rmHalfUp,
  rmRndNeg,
  rmRndPos,
  rmRndDown,
  rmRndUp,
};

// Rounds Value to Digits decimals (negative: to tens, hundreds, ...).  NaN,
// infinities and mode 0 pass unchanged; a mode above 9 rounds to nearest with
// ties to even and no tolerance.  A scaled value beyond the signed 64-bit
// range raises EInvalidOp.
Extended RoundToDecimals(int32_t Digits, uint8_t Mode, double Value);

// The mode of an SQL word ("HALFEVEN" ... "RNDUP", any case); -1 when none.
int RoundModeByName(UnicodeStringView Word);
// The SQL word of a mode 1 to 9; empty otherwise.
UnicodeString RoundModeName(uint8_t Mode);

}  // namespace qd4
