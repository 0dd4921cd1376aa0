// Test helper shared by the database engine tests: the native code of the
// EABSException that f raises, 0 when it raises none.
#pragma once

#include <functional>

#include "db/core/ABSException.h"

namespace qd4 {

inline int NativeCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const EABSException& e) {
    return e.NativeError();
  }
  return 0;
}

}  // namespace qd4
