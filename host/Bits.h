// Bit tests and changes of 32-bit flag words (the flags of lib rows, script
// flags).  Bit numbers are taken modulo 32.
#pragma once

#include <cstdint>

namespace qd4 {

// Bit TheBit of val rounded to the nearest integer (halves to the even one).
bool IsBitSet(double val, int32_t TheBit);
int32_t SetBit(int32_t val, int32_t TheBit);
int32_t ClearBit(int32_t val, int32_t TheBit);
bool BitIsSet(int32_t val, int32_t TheBit);
// SetBit when Bool, else ClearBit.
int32_t iBitBool(int32_t val, int32_t TheBit, bool Bool);

}  // namespace qd4
