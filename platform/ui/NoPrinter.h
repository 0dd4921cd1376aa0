// The printer this platform does not have: EPrinter, raised where a component would print.
#pragma once

#include "platform/rtl/Exceptions.h"

namespace qd4 {

QD4_DECLARE_EXCEPTION(EPrinter, Exception)

// EPrinter "There is no default printer currently selected".
[[noreturn]] inline void RaiseNoPrinter() { throw EPrinter(u"There is no default printer currently selected"); }

}  // namespace qd4
