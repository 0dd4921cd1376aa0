/*
 * Assign hands the copy to the source's AssignTo, whose base version raises the destination's
 * assign error.
 */
#include "platform/classes/Persistent.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TPersistent, TObject) {}

void TPersistent::Assign(const TPersistent* Source) {
  // AssignError does not return, so a null Source never reaches the call below.
  if (!Source) AssignError(nullptr);
  Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) const { Dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* Source) const {
  UnicodeString src = Source ? Source->ClassName() : UnicodeString(u"nil");
  throw EConvertError(u"Cannot assign a " + src + u" to a " + ClassName());
}

}  // namespace qd4
