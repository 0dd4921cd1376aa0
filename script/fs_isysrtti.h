// TfsSysFunctions: the standard library module every script receives first.
//
// It registers the simple type names, the constants True, False, nil and
// Null, the element accessors "__StringHelper" and "__ArrayHelper", the
// variables ExceptionClassName and ExceptionMessage that try..except fills,
// 68 functions in the categories ctConv, ctFormat, ctDate, ctString, ctMath
// and ctOther (each with its own direct handler), and the variant type codes.
// Numbers and dates are formatted and read with the process format settings.
#pragma once

#include <functional>

#include "script/fs_iinterpreter.h"

namespace qd4 {

class TfsMethodHelper;

class TfsSysFunctions : public TfsRTTIModule {
 public:
  explicit TfsSysFunctions(TfsScript* AScript);

  const UnicodeString FCatStr = u"ctString";
  const UnicodeString FCatDate = u"ctDate";
  const UnicodeString FCatConv = u"ctConv";
  const UnicodeString FCatFormat = u"ctFormat";
  const UnicodeString FCatMath = u"ctMath";
  const UnicodeString FCatOther = u"ctOther";
};

// Shows ShowMessage's text.  The user interface installs its message box;
// until then the text goes to the standard error stream.
using TfsShowMessageProc = std::function<void(const UnicodeString& Msg)>;
void SetfsShowMessageProc(TfsShowMessageProc proc);

}  // namespace qd4
