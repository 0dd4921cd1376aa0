// The engine's errors by name: ABSErr::Name carries the native code and the
// message template of its line in ABSErrors.def.
//
// A site throws EABSException(ABSErr::Name) or, when the message takes
// arguments, EABSException(ABSErr::Name, {...}); a helper that raises for its
// caller takes a const TABSError&, so a site's code and text always agree
// with the table.
#pragma once

#include <cstdint>

namespace qd4 {

// A message template of the engine; consteval so that only literals qualify.
class TABSMessage {
 public:
  consteval TABSMessage(const char16_t* text) : FText(text) {}  // NOLINT: implicit on purpose
  constexpr const char16_t* Text() const { return FText; }

 private:
  const char16_t* FText;
};

// One error: its native code and the message template.  The message is a
// compile-time literal (a TABSMessage), so text from outside can be an
// argument of an error but never its format.
class TABSError {
 public:
  constexpr TABSError(int32_t Code, TABSMessage Message) : FCode(Code), FMessage(Message.Text()) {}
  constexpr int32_t Code() const { return FCode; }
  constexpr const char16_t* Message() const { return FMessage; }

 private:
  int32_t FCode;
  const char16_t* FMessage;
};

namespace ABSErr {
#define ABS_ERROR(Name, Code, Message) inline constexpr TABSError Name{Code, Message};
#define ABS_ERROR_TWIN ABS_ERROR
#include "db/core/ABSErrors.def"
#undef ABS_ERROR_TWIN
#undef ABS_ERROR
}  // namespace ABSErr

}  // namespace qd4
