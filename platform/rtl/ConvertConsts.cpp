/*
 * Fills message templates with the offending text and throws the result as EConvertError.
 */
#include "platform/rtl/ConvertConsts.h"

#include "platform/rtl/Exceptions.h"

namespace qd4 {

UnicodeString ConvertMessage(const char16_t* msg, UnicodeStringView arg) {
  UnicodeString out(msg);
  size_t at = out.find(u"%s");
  // A template without "%s", such as SDateEncodeError, comes back unchanged.
  if (at != UnicodeString::npos) out.replace(at, 2, arg);
  return out;
}

void ConvertErrorFmt(const char16_t* msg, UnicodeStringView arg) { throw EConvertError(ConvertMessage(msg, arg)); }

}  // namespace qd4
