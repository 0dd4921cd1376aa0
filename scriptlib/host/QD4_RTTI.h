// TQD4RTTIFunctions: the bridge through which stored scripts reach the host
// itself (category "QD4"): one-row SQL on the client database, algorithm
// calls in-process or on the server, precompiled modules, opening forms and
// scripts, the host's global variables, rounding and amounts in words, the
// actions configuration, closing a module's datasets (qzDBUtil.h) and window
// snapshots (qzSnapshot.h).  The functions over client datasets and the main
// window's tabs join the same order with the host's parts that they stand on.
//
// The functions call the host's modules (host/CData.h): outside a running
// host (no client database module) they raise EInvalidOperation "The
// application host is not running".
#pragma once

#include "script/fs_iinterpreter.h"

namespace qd4 {

class TQD4RTTIFunctions : public TfsRTTIModule {
 public:
  explicit TQD4RTTIFunctions(TfsScript* AScript);
};

}  // namespace qd4
