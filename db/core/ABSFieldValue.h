// A helper of the dataset layer: copying one dataset field's value into
// another during table copies and batch moves.  (Whether a column default
// is an expression is db/schema/ABSExpressionIntf.h's IsDefaultValueExpression.)
#pragma once

#include "db/core/ABSVariant.h"

namespace qd4 {

class TField;

// Copies Source's value into Dest: large integers as 64-bit values, wide
// memos as wide text, BLOB contents byte for byte (dropping the 8-byte header
// of legacy graphics), wide strings into BLOBs as UTF-16 bytes and back, the
// rest by the platform's field assignment.  A null Source clears Dest.
// Errors of the fields and streams propagate; streams are released.
void AssignFieldValue(TField& Source, TField& Dest);

}  // namespace qd4
