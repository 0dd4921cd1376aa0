// EABSEngineError: the error a dataset raises when a cursor edit operation
// (insert, edit, post, delete, cancel) reports a failure code instead of
// raising: -1 to -13, with the fixed texts below (-8 carries the message of
// the constraint or other failure that stopped the post).
//
//   -1 "Error adding record"      -2 "Error updating record"   -3 "Error deleting record"
//   -4 / -5 "Error updating / deleting record - record was modified by other process"
//   -6 / -7 "Error updating / deleting record - record was deleted by other process"
//   -8 the given text             -9 / -10 "Cannot update / delete record in temporary mode"
//   -11 "Cannot cancel operation in temporary mode"
//   -12 "Record is locked"        -13 "Table is locked"
//
// The message is "Database Engine Error # " + code + " " + the text; a code
// outside -1..-13 has an empty text.
#pragma once

#include <cstdint>

#include "platform/data/DatabaseError.h"

namespace qd4 {

class EABSEngineError : public EDatabaseError {
 public:
  EABSEngineError(int32_t ErrorCode, const UnicodeString& ErrMessage);
  UnicodeString ClassName() const override { return u"EABSEngineError"; }

  int32_t ErrorCode() const { return FErrorCode; }
  const UnicodeString& ErrorMessage() const { return FErrorMessage; }

  // The text of a code (ErrMessage for -8).
  static UnicodeString TextOf(int32_t ErrorCode, const UnicodeString& ErrMessage);

 private:
  int32_t FErrorCode;
  UnicodeString FErrorMessage;
};

// Raises EABSEngineError for a non-zero ErrorCode; 0 does nothing.
void CheckEngineError(int32_t ErrorCode, const UnicodeString& ErrorMessage);

}  // namespace qd4
