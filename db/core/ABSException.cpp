#include "db/core/ABSException.h"

namespace qd4 {

namespace {

const char16_t kNativeSeparator[] = u" - Native error: ";

UnicodeString FormattedText(TABSMessage msg, std::initializer_list<TABSErrorArg> args) {
  try {
    return Format(msg.Text(), args);
  } catch (const Exception&) {
    return UnicodeString(msg.Text()) + u" Arguments are invalid!";
  }
}

}  // namespace

EABSException::EABSException(int32_t NativeErrorCode, const UnicodeString& ErrorMsg)
    : EDatabaseError(ErrorMsg + kNativeSeparator + Format(u"%.5d", {NativeErrorCode})), FNativeError(NativeErrorCode) {}

EABSException::EABSException(int32_t NativeErrorCode, TABSMessage ErrorMsg,
                             std::initializer_list<TABSErrorArg> Args)
    : EDatabaseError(FormattedText(ErrorMsg, Args) + kNativeSeparator + Format(u"%5d", {NativeErrorCode})),
      FNativeError(NativeErrorCode) {}

}  // namespace qd4
