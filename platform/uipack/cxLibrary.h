// Start-up of the user-interface pack: its class records and the names of
// the enumerations its published properties carry.
#pragma once

#include <span>

#include "platform/classes/Object.h"

namespace qd4 {

// Registers the 341 pack classes (so stored forms find them by name) and the
// enumeration names; runs InitUILibrary and InitDataLibrary first.  Further
// calls do nothing.  Thread-safe.
void InitPackLibrary();

// A pack class as scripts register it: its record and the ancestor name they see.
struct TcxPackClass {
  TClass (*Class)();
  const char16_t* Ancestor;
};
// The pack's classes in registration order.
std::span<const TcxPackClass> PackClasses();

}  // namespace qd4
