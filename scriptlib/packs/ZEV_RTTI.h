// TABSRTTIFunctions: the embedded database engine's own components for scripts.
//
// Registers GetTemporaryName (category "ZEV DB"), the engine value TABSVariant
// and the session, database, dataset, query and table components of
// db/components with the members scripts call and the events of the
// database (password, repair question, the maintenance operations) and of the
// table (copy, import, export, restructure, batch move), through the two
// adapters below and the library's notify and close-query ones.  Everything
// the components raise reaches the script as raised.
//
// Query parameters from a script array (ExecWP, ExecSQLWP, ExecuteSQLWP,
// OpenSQLWP) go to the parameters in order, as many as both sides have; each
// takes the setter of its value's kind (fsSetParamFromVariant).  A 64-bit
// integer goes in as a large integer and a single-precision value as a float,
// so neither loses part of its value; a script string becomes a wide-string
// parameter, Null a null parameter of no type.  ExecuteSQLWP and OpenSQLWP
// also take a single value that is not an array as a one-value list.
#pragma once

#include <span>

#include "db/components/ABSDataSet.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSVariant.h"
#include "platform/classes/Object.h"
#include "platform/rtl/Variant.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

class TParam;
class TParams;

class TABSRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TABSRTTIFunctions(TfsScript* AScript);
};

// The engine value as a script object: scripts know it as "TABSVariant" and
// own what they create.
class TABSScriptVariant : public TObject {
 public:
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }
  TABSVariant& Value() { return FValue; }

 private:
  TABSVariant FValue;
};

// Parameter Param takes Value by the setter of Value's kind.
void fsSetParamFromVariant(TParam& Param, const Variant& Value);
// Values go to Params from the first on, as many as both sides have; the
// parameters past the values keep what they held.
void fsAssignParamValues(TParams& Params, std::span<const Variant> Values);

// The progress events of the table and the database: Sender, PercentDone, var Continue.
void fsZEVProgressEvent(TfsCustomEvent& e, TObject* Sender, int PercentDone, bool& Continue);
using TfsZEVProgressEvent = TfsEventAdapter<TABSProgressEvent, fsZEVProgressEvent>;

// The table's before and after events: DataSet (the batch move's: its source).
void fsZEVDataSetNotifyEvent(TfsCustomEvent& e, TABSDataSet* DataSet);
using TfsZEVDataSetNotifyEvent = TfsEventAdapter<TABSDataSetNotifyEvent, fsZEVDataSetNotifyEvent>;

}  // namespace qd4
