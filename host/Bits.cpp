/*
 * Works on single bits of 32-bit words through a one-bit unsigned mask, so bit 31 behaves like the
 * others; a double is first rounded and reduced modulo 2^32.
 */
#include "host/Bits.h"

#include <cmath>

namespace qd4 {

namespace {
uint32_t Mask(int32_t bit) { return 1u << (static_cast<uint32_t>(bit) & 31u); }
}  // namespace

bool IsBitSet(double val, int32_t TheBit) {
  // The low 32 bits of the rounded value, exact for every finite double.
  double r = std::nearbyint(val);
  if (!std::isfinite(r)) return false;
  double low = std::fmod(r, 4294967296.0);
  // A negative remainder moves up into range: -1 becomes 4294967295, so every bit reads as set, as
  // in two's complement.
  if (low < 0) low += 4294967296.0;
  return (static_cast<uint32_t>(low) & Mask(TheBit)) != 0;
}

int32_t SetBit(int32_t val, int32_t TheBit) { return static_cast<int32_t>(static_cast<uint32_t>(val) | Mask(TheBit)); }

int32_t ClearBit(int32_t val, int32_t TheBit) {
  return static_cast<int32_t>(static_cast<uint32_t>(val) & ~Mask(TheBit));
}

bool BitIsSet(int32_t val, int32_t TheBit) { return (static_cast<uint32_t>(val) & Mask(TheBit)) != 0; }

int32_t iBitBool(int32_t val, int32_t TheBit, bool Bool) { return Bool ? SetBit(val, TheBit) : ClearBit(val, TheBit); }

}  // namespace qd4
