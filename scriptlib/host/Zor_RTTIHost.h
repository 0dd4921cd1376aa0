// The host's own components in the window library (Zor_RTTI.h): the file
// template store, the file copier, the command client dataset, the database
// table with its end of scrolling, the version-information component and the
// clear button; and the adapters of their events.
//
// The copier's and the command dataset's adapters pass their arguments and
// write nothing back; the command adapter passes the command text alone, no
// Sender.
#pragma once

#include "host/qzClientDataSet.h"
#include "host/qzCopyFile.h"
#include "platform/classes/Event.h"
#include "script/fs_imembers.h"
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

class TfsScript;

void fsCopyProgressEvent(TfsCustomEvent& e, TObject* Sender, int32_t CentWritten);
using TfsCopyProgressEvent = TfsEventAdapter<TCopyProgressEvent, fsCopyProgressEvent>;

void fsOnError(TfsCustomEvent& e, TObject* Sender, const UnicodeString& ErrorMsg);
using TfsOnError = TfsEventAdapter<TOnError, fsOnError>;

void fsOnExecCommandEvent(TfsCustomEvent& e, const UnicodeString& ACommand);
using TfsOnExecCommandEvent = TfsEventAdapter<TOnExecCommandEvent, fsOnExecCommandEvent>;

// The file template classes, registered after TOwnedCollection.
void AddZorFileTemplates(TfsScript* Script);
// The host's components, registered last.
void AddZorHostComponents(TfsScript* Script);

}  // namespace qd4
