// Late-bound automation members.
//
// A TfsOLEHelper forwards a member access on an automation value (the value of
// the preceding link, in ParentValue) by name.  Automation servers do not
// exist on this platform: every call raises EOleError with the engine's
// "not supported" text, naming the member, and leaves ParentValue Null.
#pragma once

#include "script/fs_isymbols.h"

namespace qd4 {

class TfsOLEHelper : public TfsCustomHelper {
 public:
  explicit TfsOLEHelper(const UnicodeString& AName) : TfsCustomHelper(AName, fvtVariant, u"") {}
  // Calls the member (or reads it as a property) with the parameters as arguments.
  Variant GetValue() override;
  // Sets the member as a property: the parameters as indexes, the value last.
  void SetValue(const Variant& Value) override;

  // Dispatch kinds.
  static constexpr int DISPATCH_METHOD = 1;
  static constexpr int DISPATCH_PROPERTYGET = 2;
  static constexpr int DISPATCH_PROPERTYPUT = 4;
  static constexpr int DISPATCH_PROPERTYPUTREF = 8;

  // The common call: Args in order (any number), Kind one of the above.
  Variant DispatchInvoke(const std::vector<Variant>& Args, int Kind);
};

}  // namespace qd4
