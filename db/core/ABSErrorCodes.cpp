/*
 * Builds the table of native error codes and messages from ABSErrors.def at compile time and finds
 * a message by binary search, which relies on the ascending order asserted below.
 */
#include <algorithm>

#include "db/core/ABSException.h"

namespace qd4 {

namespace {

constexpr TABSErrorEntry kErrors[] = {
#define ABS_ERROR(Name, Code, Message) {Code, Message},
#define ABS_ERROR_TWIN(Name, Code, Message)
#include "db/core/ABSErrors.def"
#undef ABS_ERROR_TWIN
#undef ABS_ERROR
};

// One message per code: the table is strictly ascending.
constexpr bool StrictlyAscending() {
  for (size_t i = 1; i < std::size(kErrors); ++i)
    if (kErrors[i - 1].Code >= kErrors[i].Code) return false;
  return true;
}
static_assert(StrictlyAscending(), "ABSErrors.def must list each code once, in ascending order");

}  // namespace

std::span<const TABSErrorEntry> ValuesErrorTable() { return kErrors; }

const char16_t* FindNativeErrorMessage(int32_t Code) {
  auto it = std::lower_bound(std::begin(kErrors), std::end(kErrors), Code,
                             [](const TABSErrorEntry& e, int32_t c) { return e.Code < c; });
  // The search stops at the first code not below the one asked for, so an unknown code needs this
  // equality test to give null.
  return it != std::end(kErrors) && it->Code == Code ? it->Message : nullptr;
}

}  // namespace qd4
