// The bridge classes of the host's window library (Zor_RTTI.h): more members
// of classes the standard libraries register (fields, collections, dialogs,
// canvas, controls, forms, image lists, tree views, ini files), the platform
// classes no other library registers (registry, actions, clipboard, screen,
// drag objects, picture dialogs), and the adapters of the field-notify and
// tree-node events.  The drag events use the drag adapters (DragEvents.h).
//
// A class that an earlier library registered and that this one looks up is
// skipped when it is not there; a class this one adds that an earlier
// library registered already gets its members all the same.  The rows over
// the designer's object tree and the report pack are in Zor_RTTIPacks.h, the
// host's own components and their adapters in Zor_RTTIHost.h.  OLE controls
// are not on this platform: their row is left out.
#pragma once

#include "platform/data/Field.h"
#include "platform/ui/TreeView.h"
#include "script/fs_imembers.h"
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

class TfsScript;

void fsFieldNotifyEvent(TfsCustomEvent& e, TField* Sender);
using TfsFieldNotifyEvent = TfsEventAdapter<TFieldNotifyEvent, fsFieldNotifyEvent>;

void fsTVExpandedEvent(TfsCustomEvent& e, TObject* Sender, TTreeNode* Node);
using TfsTVExpandedEvent = TfsEventAdapter<TTVExpandedEvent, fsTVExpandedEvent>;

// Registers the classes and members, in the library's order, after its functions.
void AddZorBridgeClasses(TfsScript* Script);

}  // namespace qd4
