// The window library's rows over the packs (Zor_RTTI.h): the designer's
// object-tree entries (TInformant, TSprig with ItemClassName) and the report
// component's printing and export calls with its export filters
// (report/), with the adapter of the report's OnGetValue.
//
// Each block is called from the library's class list at its place in the
// library's order; a looked-up class that no earlier library registered gets
// none of its additions.
#pragma once

#include "report/frxClass.h"
#include "script/fs_imembers.h"
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

class TfsScript;

// OnGetValue: VarName and Value go to the procedure, and its Value (parameter
// 1, unconverted) comes back, so a procedure that leaves it alone hands back
// what the report passed in.
void fsZorGetValueEvent(TfsCustomEvent& e, const UnicodeString& VarName, Variant& Value);
using TfsZorGetValueEvent = TfsEventAdapter<TfrxGetValueEvent, fsZorGetValueEvent>;

// TInformant and TSprig.
void AddZorDesignerTreeClasses(TfsScript* Script);
// TfrxCustomExportFilter and its three descendants, and TfrxReport's members.
void AddZorReportClasses(TfsScript* Script);

}  // namespace qd4
