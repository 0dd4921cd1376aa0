// Globally unique identifiers in the usual text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hexadecimal).
#pragma once

#include <cstdint>

#include "platform/rtl/UString.h"

namespace qd4 {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  bool IsEmpty() const { return *this == TGUID{}; }
  friend bool operator==(const TGUID&, const TGUID&) = default;
};

// A new random (version 4) GUID from the system's random source; raises
// EOSError when that source fails.
TGUID CreateGUID();
UnicodeString GUIDToString(const TGUID& g);
// Accepts the braced form in either letter case; anything else raises
// EConvertError "'<text>' is not a valid GUID value".
TGUID StringToGUID(UnicodeStringView s);

}  // namespace qd4
