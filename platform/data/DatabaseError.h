// EDatabaseError, the exception of the dataset interface, and the two
// routines that raise it.  A component with a name prefixes the message with
// "Name: ", as every message the dataset classes raise about themselves.
#pragma once

#include <initializer_list>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace qd4 {

class TComponent;

QD4_DECLARE_EXCEPTION(EDatabaseError, Exception)

// A failed change reported to a provider: the error of one record, with the
// error that came before it (owned) and the dataset's native code.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(UnicodeString Message, UnicodeString Context, int ErrorCode, int PreviousError)
      : EDatabaseError(std::move(Message)),
        FContext(std::move(Context)),
        FErrorCode(ErrorCode),
        FPreviousError(PreviousError) {}
  UnicodeString ClassName() const override { return u"EUpdateError"; }
  const UnicodeString& Context() const { return FContext; }
  int ErrorCode() const { return FErrorCode; }
  int PreviousError() const { return FPreviousError; }

 private:
  UnicodeString FContext;
  int FErrorCode;
  int FPreviousError;
};

// Raises EDatabaseError with Message, prefixed "Name: " when Component has a name.
[[noreturn]] void DatabaseError(const UnicodeString& Message, const TComponent* Component = nullptr);
// The same with Message as a format string (Format.h) over Args.
[[noreturn]] void DatabaseErrorFmt(UnicodeStringView Message, std::initializer_list<TFormatArg> Args,
                                   const TComponent* Component = nullptr);

}  // namespace qd4
