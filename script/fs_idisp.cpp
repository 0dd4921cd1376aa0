/*
 * Gathers a member's parameter values into an argument list and hands it to one shared dispatch
 * routine, which ends in an exception on either of its paths.
 */
#include "script/fs_idisp.h"

#include "platform/rtl/Exceptions.h"
#include "script/fs_imessages.h"

namespace qd4 {

Variant TfsOLEHelper::GetValue() {
  std::vector<Variant> args;
  for (int i = 0; i < Count(); ++i) args.push_back(GetParam(i)->GetValue());
  // Declared after the arguments are evaluated, so DispatchInvoke still sees ParentValue and the
  // destructor clears it even while the exception unwinds.
  struct TReset {
    Variant& V;
    ~TReset() { V = Null(); }
  } reset{ParentValue};
  return DispatchInvoke(args, DISPATCH_METHOD);
}

void TfsOLEHelper::SetValue(const Variant& Value) {
  std::vector<Variant> args;
  for (int i = 0; i < Count(); ++i) args.push_back(GetParam(i)->GetValue());
  // Indexes come first: writing 5 at index 2 passes {2, 5}.
  args.push_back(Value);
  struct TReset {
    Variant& V;
    ~TReset() { V = Null(); }
  } reset{ParentValue};
  // Only a varDispatch value is put by reference; varUnknown goes as a plain put.
  DispatchInvoke(args, Value.VarType() == varDispatch ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT);
}

Variant TfsOLEHelper::DispatchInvoke(const std::vector<Variant>&, int) {
  // A value that is no automation object fails as the conversion would.
  if (ParentValue.VarType() != varDispatch && ParentValue.VarType() != varUnknown)
    throw EVariantTypeCastError(u"Could not convert variant of type (" + VarTypeAsText(ParentValue.VarType()) +
                                u") into type (Dispatch)");
  throw EOleError(UnicodeString(SAutomationUnsupported) + u": " + FName);
}

}  // namespace qd4
