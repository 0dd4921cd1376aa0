// TfsDBRTTIFunctions: the data access library for scripts.
//
// Registers the field types, blob stream modes, locate and filter options
// and parameter types, then fields, field definitions, data sources,
// datasets, parameters and their collections over platform/data, with the
// members and events scripts call.  Every dataset a script touches (client
// datasets, the database engine's tables and queries) goes through these
// names.
//
// A bookmark crosses to scripts as an array of bytes; GotoBookmark takes
// such an array back (anything else raises EVariantError "Invalid
// bookmark") and FreeBookmark accepts it and does nothing.  Filter and
// locate options keep only their two defined bits.  DataType answers the
// model's field-type ordinal, also for the types after ftFMTBcd that have no
// script name (a wide memo is 39).
#pragma once

#include "platform/classes/Component.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "script/fs_iinterpreter.h"
#include "script/fs_imembers.h"
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

class TfsDBRTTIFunctions : public TfsRTTIModule {
 public:
  explicit TfsDBRTTIFunctions(TfsScript* AScript);
};

// The library's marker component; it does nothing at run time.
class TfsDBRTTI : public TComponent {
  QD4_DECLARE_CLASS(TfsDBRTTI, TComponent)

 public:
  using TComponent::TComponent;
};

// DataSet's notifications: the procedure receives DataSet.
void fsDatasetNotifyEvent(TfsCustomEvent& e, TDataSet* DataSet);
using TfsDatasetNotifyEvent = TfsEventAdapter<TDataSetNotifyEvent, fsDatasetNotifyEvent>;

// OnFilterRecord: DataSet, var Accept.
void fsFilterRecordEvent(TfsCustomEvent& e, TDataSet* DataSet, bool& Accept);
using TfsFilterRecordEvent = TfsEventAdapter<TFilterRecordEvent, fsFilterRecordEvent>;

// OnGetText of a field: Sender, var Text, DisplayText.
void fsFieldGetTextEvent(TfsCustomEvent& e, TField* Sender, UnicodeString& Text, bool DisplayText);
using TfsFieldGetTextEvent = TfsEventAdapter<TFieldGetTextEvent, fsFieldGetTextEvent>;

}  // namespace qd4
