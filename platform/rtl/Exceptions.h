// The exception family of the platform layer.
//
// Every failure in the system is an Exception (or a descendant): it carries a
// message and answers the class name that scripts see ("EConvertError", ...).
// what() gives the message in UTF-8 for logs and the console.
#pragma once

#include <exception>
#include <string>

#include "platform/rtl/UString.h"

namespace qd4 {

class Exception : public std::exception {
 public:
  explicit Exception(UnicodeString msg) : FMessage(std::move(msg)), FUtf8(UnicodeToUtf8(FMessage)) {}
  ~Exception() override = default;

  const UnicodeString& Message() const noexcept { return FMessage; }
  void SetMessage(UnicodeString msg) {
    FMessage = std::move(msg);
    FUtf8 = UnicodeToUtf8(FMessage);
  }
  // Class name as scripts see it; each descendant answers its own.
  virtual UnicodeString ClassName() const { return u"Exception"; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

 private:
  UnicodeString FMessage;
  std::string FUtf8;
};

// QD4_DECLARE_EXCEPTION(EChild, EParent): a descendant with its script-visible name.
#define QD4_DECLARE_EXCEPTION(Name, Parent)                        \
  class Name : public Parent {                                     \
   public:                                                         \
    using Parent::Parent;                                          \
    UnicodeString ClassName() const override { return u## #Name; } \
  };

QD4_DECLARE_EXCEPTION(EAbort, Exception)
QD4_DECLARE_EXCEPTION(EConvertError, Exception)
QD4_DECLARE_EXCEPTION(EVariantError, Exception)
QD4_DECLARE_EXCEPTION(EVariantInvalidOpError, EVariantError)
QD4_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError)
QD4_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError)
QD4_DECLARE_EXCEPTION(EVariantInvalidArgError, EVariantError)
QD4_DECLARE_EXCEPTION(EVariantBadVarTypeError, EVariantError)
QD4_DECLARE_EXCEPTION(EVariantBadIndexError, EVariantError)
QD4_DECLARE_EXCEPTION(EVariantNotAnArrayError, EVariantError)
QD4_DECLARE_EXCEPTION(EVariantArrayCreateError, EVariantError)
QD4_DECLARE_EXCEPTION(EListError, Exception)
QD4_DECLARE_EXCEPTION(EStringListError, EListError)
QD4_DECLARE_EXCEPTION(EStreamError, Exception)
QD4_DECLARE_EXCEPTION(EFileStreamError, EStreamError)
QD4_DECLARE_EXCEPTION(EFCreateError, EFileStreamError)
QD4_DECLARE_EXCEPTION(EFOpenError, EFileStreamError)
QD4_DECLARE_EXCEPTION(EReadError, EStreamError)
QD4_DECLARE_EXCEPTION(EWriteError, EStreamError)
QD4_DECLARE_EXCEPTION(EInOutError, Exception)
QD4_DECLARE_EXCEPTION(EOSError, Exception)
QD4_DECLARE_EXCEPTION(EExternal, Exception)
QD4_DECLARE_EXCEPTION(EIntError, EExternal)
QD4_DECLARE_EXCEPTION(EDivByZero, EIntError)
QD4_DECLARE_EXCEPTION(ERangeError, EIntError)
QD4_DECLARE_EXCEPTION(EIntOverflow, EIntError)
QD4_DECLARE_EXCEPTION(EMathError, EExternal)
QD4_DECLARE_EXCEPTION(EZeroDivide, EMathError)
QD4_DECLARE_EXCEPTION(EOverflow, EMathError)
QD4_DECLARE_EXCEPTION(EUnderflow, EMathError)
QD4_DECLARE_EXCEPTION(EInvalidOp, EMathError)
QD4_DECLARE_EXCEPTION(EInvalidCast, Exception)
QD4_DECLARE_EXCEPTION(EInvalidPointer, Exception)
QD4_DECLARE_EXCEPTION(EInvalidOperation, Exception)
QD4_DECLARE_EXCEPTION(EOutOfMemory, Exception)
QD4_DECLARE_EXCEPTION(EAccessViolation, EExternal)
QD4_DECLARE_EXCEPTION(ENotImplemented, Exception)
QD4_DECLARE_EXCEPTION(EArgumentException, Exception)
QD4_DECLARE_EXCEPTION(EIniFileException, Exception)
QD4_DECLARE_EXCEPTION(EComponentError, Exception)
QD4_DECLARE_EXCEPTION(EClassNotFound, Exception)
QD4_DECLARE_EXCEPTION(EPropertyError, Exception)
QD4_DECLARE_EXCEPTION(EOleError, Exception)

// Raises EAbort with an empty message: the silent exception.
[[noreturn]] void Abort();

}  // namespace qd4
