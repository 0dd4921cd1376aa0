// Two helpers of the dataset layer: whether a column default is an
// expression evaluated for every new record or a literal stored as it is,
// and copying one dataset field's value into another during table copies
// and batch moves.
#pragma once

#include <memory>

#include "db/core/ABSVariant.h"

namespace qd4 {

class TField;

// What the default-value test needs of a parsed SQL expression; the SQL
// layer supplies the implementation through SetDefaultValueExpressionFactory
// when it starts.
class TABSDefaultValueExpression {
 public:
  virtual ~TABSDefaultValueExpression() = default;
  // True when Text is exactly one value expression; never raises.
  virtual bool ParseForDefaultValueExpression(UnicodeStringView Text) = 0;
  virtual bool IsFieldsExpression() = 0;
  // The value, owned by the expression; nil when there is nothing to
  // evaluate.  Evaluation errors propagate.
  virtual TABSVariant* GetValue(bool TrueFalseNullLogic) = 0;
};
using TABSDefaultValueExpressionFactory = std::unique_ptr<TABSDefaultValueExpression> (*)();
void SetDefaultValueExpressionFactory(TABSDefaultValueExpressionFactory Factory);

// True for a non-empty text default that parses, names no field and
// evaluates to something other than its own text (a function call, or a
// quoted literal); false for literals, non-texts and nulls, and while no
// SQL layer has registered its expressions.
bool IsDefaultValueExpression(const TABSVariant& Value);

// Copies Source's value into Dest: large integers as 64-bit values, wide
// memos as wide text, BLOB contents byte for byte (dropping the 8-byte header
// of legacy graphics), wide strings into BLOBs as UTF-16 bytes and back, the
// rest by the platform's field assignment.  A null Source clears Dest.
// Errors of the fields and streams propagate; streams are released.
void AssignFieldValue(TField& Source, TField& Dest);

}  // namespace qd4
