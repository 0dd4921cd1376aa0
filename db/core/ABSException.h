// The database engine's one exception class and its native error codes.
//
// Every failure the engine detects itself is an EABSException carrying a
// native code: a number naming the raise site (not a kind of failure).  The
// code is kept in NativeError and appended to the message as
// " - Native error: " + code, so a user who reports only the text still
// reports the place.  The engine raises the errors of its table by name
// (ABSErrors.h); the forms taking a bare code serve codes from outside it.
//
// It is a database error of the dataset interface (EDatabaseError), so a
// dataset's error events (OnPostError, OnEditError, OnDeleteError) see the
// engine's failures and can retry or abort them.
//
// Messages are always engine literals: a TABSError or a TABSMessage can only
// be built from a compile-time constant, so text from outside can be an
// argument but never a format.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "db/core/ABSErrors.h"
#include "platform/data/DatabaseError.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// One argument of a formatted engine message: integers, texts, characters.
using TABSErrorArg = TFormatArg;

class EABSException : public EDatabaseError {
 public:
  // Message := Error's message + " - Native error: " + code zero-padded to
  // five digits; the message is taken as it stands.
  explicit EABSException(const TABSError& Error);
  // Message := Error's message filled from Args + " - Native error: " + code
  // padded with blanks to five places, as the formatting form below.
  EABSException(const TABSError& Error, std::initializer_list<TABSErrorArg> Args);
  // Message := ErrorMsg + " - Native error: " + code zero-padded to five digits.
  EABSException(int32_t NativeErrorCode, const UnicodeString& ErrorMsg);
  // Message := ErrorMsg filled from Args + " - Native error: " + code padded
  // with blanks to five places.  When the arguments do not fit the format the
  // text is ErrorMsg + " Arguments are invalid!"; this constructor never throws
  // because of its arguments.
  EABSException(int32_t NativeErrorCode, TABSMessage ErrorMsg, std::initializer_list<TABSErrorArg> Args);

  int32_t NativeError() const noexcept { return FNativeError; }
  // The message without " - Native error: " and the code: the text a log
  // keeps beside the error.
  UnicodeString ErrorText() const;
  UnicodeString ClassName() const override { return u"EABSException"; }

 private:
  int32_t FNativeError;
};

// The message templates of the engine by native code (ABSErrors.def), for
// tools and diagnostics ("zevdb error CODE").  Nil when the code is not known.
struct TABSErrorEntry {
  int32_t Code;
  const char16_t* Message;
};
const char16_t* FindNativeErrorMessage(int32_t Code);
// The engine's whole table, sorted by code, one entry per code.
std::span<const TABSErrorEntry> ValuesErrorTable();

}  // namespace qd4
