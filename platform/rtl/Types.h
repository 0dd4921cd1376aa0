// Scalar types shared by every layer.
#pragma once

#include <compare>
#include <cstdint>

namespace qd4 {

// Days since 1899-12-30; the time of day is the fraction.
using TDateTime = double;

// Fixed point with four decimals, stored as the value times 10000.
struct Currency {
  int64_t Value = 0;  // scaled by CurrencyScale

  static constexpr int64_t CurrencyScale = 10000;
  static constexpr Currency FromScaled(int64_t v) { return Currency{v}; }
  friend constexpr bool operator==(Currency a, Currency b) { return a.Value == b.Value; }
  friend constexpr auto operator<=>(Currency a, Currency b) { return a.Value <=> b.Value; }
};

// The 80-bit floating type of the platform.
using Extended = long double;

}  // namespace qd4
