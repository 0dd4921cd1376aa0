/*
 * Turns the failure codes of cursor edit operations into exceptions. CheckEngineError lets 0 pass
 * and throws for every other code, and the constructor takes its wording from TextOf.
 */
#include "db/components/ABSEngineError.h"

#include "platform/rtl/NumConvert.h"

namespace qd4 {

UnicodeString EABSEngineError::TextOf(int32_t ErrorCode, const UnicodeString& ErrMessage) {
  switch (ErrorCode) {
    case -1: return u"Error adding record";
    case -2: return u"Error updating record";
    case -3: return u"Error deleting record";
    case -4: return u"Error updating record - record was modified by other process";
    case -5: return u"Error deleting record - record was modified by other process";
    case -6: return u"Error updating record - record was deleted by other process";
    case -7: return u"Error deleting record - record was deleted by other process";
    case -8: return ErrMessage;
    case -9: return u"Cannot update record in temporary mode";
    case -10: return u"Cannot delete record in temporary mode";
    case -11: return u"Cannot cancel operation in temporary mode";
    case -12: return u"Record is locked";
    case -13: return u"Table is locked";
    default: return {};
  }
}

// TextOf runs twice, once for the full message handed to the base and once for the stored text, so
// ErrorMessage() carries no number. Code -12 gives "Database Engine Error # -12 Record is locked"
// as message and "Record is locked" as ErrorMessage().
EABSEngineError::EABSEngineError(int32_t ErrorCode, const UnicodeString& ErrMessage)
    : EDatabaseError(u"Database Engine Error # " + IntToStr(ErrorCode) + u" " + TextOf(ErrorCode, ErrMessage)),
      FErrorCode(ErrorCode),
      FErrorMessage(TextOf(ErrorCode, ErrMessage)) {}

void CheckEngineError(int32_t ErrorCode, const UnicodeString& ErrorMessage) {
  if (ErrorCode != 0) throw EABSEngineError(ErrorCode, ErrorMessage);
}

}  // namespace qd4
