/*
 * Composes the text of engine errors and takes it apart again. The constructors append
 * kNativeSeparator and the code to the message and pass the result to EDatabaseError; ErrorText
 * cuts at the same separator, so the two sides must keep using one constant.
 */
#include "db/core/ABSException.h"

namespace qd4 {

namespace {

const char16_t kNativeSeparator[] = u" - Native error: ";

UnicodeString FormattedText(const char16_t* msg, std::initializer_list<TABSErrorArg> args) {
  // A mismatch between template and arguments must not hide the error being raised, so the
  // unfilled template is reported instead.
  try {
    return Format(msg, args);
  } catch (const Exception&) {
    return UnicodeString(msg) + u" Arguments are invalid!";
  }
}

}  // namespace

EABSException::EABSException(const TABSError& Error) : EABSException(Error.Code(), UnicodeString(Error.Message())) {}

EABSException::EABSException(const TABSError& Error, std::initializer_list<TABSErrorArg> Args)
    : EDatabaseError(FormattedText(Error.Message(), Args) + kNativeSeparator + Format(u"%5d", {Error.Code()})),
      FNativeError(Error.Code()) {}

// Precision pads with zeros and width with blanks: code 123 ends the text as "00123" here, but as
// "  123" in the two constructors that take arguments.
EABSException::EABSException(int32_t NativeErrorCode, const UnicodeString& ErrorMsg)
    : EDatabaseError(ErrorMsg + kNativeSeparator + Format(u"%.5d", {NativeErrorCode})), FNativeError(NativeErrorCode) {}

EABSException::EABSException(int32_t NativeErrorCode, TABSMessage ErrorMsg, std::initializer_list<TABSErrorArg> Args)
    : EDatabaseError(FormattedText(ErrorMsg.Text(), Args) + kNativeSeparator + Format(u"%5d", {NativeErrorCode})),
      FNativeError(NativeErrorCode) {}

UnicodeString EABSException::ErrorText() const {
  const UnicodeString& m = Message();
  // Searches from the end because an argument can be another engine message with its own
  // separator; only the outermost code is cut off.
  const size_t at = m.rfind(kNativeSeparator);
  return at == UnicodeString::npos ? m : m.substr(0, at);
}

}  // namespace qd4
