// TCoreRTTIFunctions: the host's core classes for scripts: the client
// dataset's files, streams and data packets, the precompiled module's
// parameter stream and command, the data module's create and destroy events,
// the ribbon form and the script form's Params, the dataset provider, the
// tray icon's double click and the application events' minimize event,
// ParamCount and ParamStr.
//
// LoadFromStream rewinds a memory stream first and SaveToStream empties one
// first, so a memory stream round-trips a packet whatever its position;
// another stream is read and written at its position.
#pragma once

#include "script/fs_iinterpreter.h"

namespace qd4 {

class TCoreRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TCoreRTTIFunctions(TfsScript* AScript);
};

}  // namespace qd4
