// TfrxReportRTTIFunctions: the report pack's script library: the report
// component (report/) and the classes of its design.
//
// Registers the report's design classes (pages, bands, memos), its datasets
// and its engine with their published properties, and TfrxReport with its
// Variables; the window library (Zor_RTTIPacks.h) adds the report's
// printing and export calls and the export filters after it.
#pragma once

#include "script/fs_iinterpreter.h"

namespace qd4 {

class TfrxReportRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TfrxReportRTTIFunctions(TfsScript* AScript);
};

}  // namespace qd4
