/*
 * Raises EAbort with the text "Operation aborted"; control does not return.
 */
#include "platform/rtl/Exceptions.h"

namespace qd4 {

void Abort() { throw EAbort(u"Operation aborted"); }

}  // namespace qd4
