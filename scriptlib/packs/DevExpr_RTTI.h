// TDevExprRTTIFunctions: the user-interface pack's classes for scripts.
//
// Registers the pack's 341 classes with their ancestors (platform/uipack),
// their methods, indexed properties, properties and events, four
// enumerations and the kind of a tree-list node's image index, the type
// TImageIndex and the skin loader.  The rest of the classes' settings are
// published properties and come through the class records.
#pragma once

#include "script/fs_iinterpreter.h"

namespace qd4 {

class TDevExprRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TDevExprRTTIFunctions(TfsScript* AScript);
};

}  // namespace qd4
