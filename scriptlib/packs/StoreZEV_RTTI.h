// TStoreABSRTTIFunctions: the layout store for scripts (category
// "ZorScript"): the pack's layout stream of a grid view, tree list, vertical
// grid, docking manager or properties store kept as a BLOB row of table
// xecblob in the client database "CData", keyed by owner, concept, node and
// parent, restored from there, and cleared by owner and concept.
//
// Node 0 takes the component's own kind: 61 properties store, 62 grid view,
// 63 tree list, 64 vertical grid, 66 docking manager (the pack has no pivot
// grid, 65).  A component of another kind is neither stored nor restored and
// no statement runs.  Restoring swallows a stored stream the pack cannot
// read; every other database error reaches the script.
#pragma once

#include "script/fs_iinterpreter.h"

namespace qd4 {

class TStoreABSRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TStoreABSRTTIFunctions(TfsScript* AScript);
};

}  // namespace qd4
