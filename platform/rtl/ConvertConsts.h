// Messages of the conversion routines, one table for the whole family so that
// scripts and logs see the same wording everywhere.
#pragma once

#include "platform/rtl/UString.h"

namespace qd4 {

inline constexpr const char16_t* SInvalidInteger = u"'%s' is not a valid integer value";
inline constexpr const char16_t* SInvalidFloat = u"'%s' is not a valid floating point value";
inline constexpr const char16_t* SInvalidCurrency = u"'%s' is not a valid currency value";
inline constexpr const char16_t* SInvalidDate = u"'%s' is not a valid date";
inline constexpr const char16_t* SInvalidTime = u"'%s' is not a valid time";
inline constexpr const char16_t* SInvalidDateTime = u"'%s' is not a valid date and time";
inline constexpr const char16_t* SInvalidFormat = u"Format '%s' invalid or incompatible with argument";
inline constexpr const char16_t* SArgumentMissing = u"No argument for format '%s'";
inline constexpr const char16_t* SDateEncodeError = u"Invalid argument to date encode";
inline constexpr const char16_t* STimeEncodeError = u"Invalid argument to time encode";
inline constexpr const char16_t* SInvalidOp = u"Invalid floating point operation";

// The message with its one "%s" replaced by arg (no other directive is read).
UnicodeString ConvertMessage(const char16_t* msg, UnicodeStringView arg);
// Raises EConvertError with ConvertMessage(msg, arg).
[[noreturn]] void ConvertErrorFmt(const char16_t* msg, UnicodeStringView arg);

}  // namespace qd4
