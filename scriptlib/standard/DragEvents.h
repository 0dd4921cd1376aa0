// The drag adapters of the controls: start drag, drag over and drop, for the
// libraries whose classes have drag events (the window bridge, the user
// interface pack).  A start-drag procedure may hand back a drag object, a
// drag-over procedure its Accept.
#pragma once

#include "platform/ui/Controls.h"
#include "script/fs_imembers.h"
#include "scriptlib/standard/fs_ieventadapter.h"

namespace qd4 {

void fsStartDragEvent(TfsCustomEvent& e, TObject* Sender, TDragObject*& DragObject);
using TfsStartDragEvent = TfsEventAdapter<TStartDragEvent, fsStartDragEvent>;

void fsDragOverEvent(TfsCustomEvent& e, TObject* Sender, TObject* Source, int32_t X, int32_t Y, TDragState State,
                     bool& Accept);
using TfsDragOverEvent = TfsEventAdapter<TDragOverEvent, fsDragOverEvent>;

void fsDragDropEvent(TfsCustomEvent& e, TObject* Sender, TObject* Source, int32_t X, int32_t Y);
using TfsDragDropEvent = TfsEventAdapter<TDragDropEvent, fsDragDropEvent>;

}  // namespace qd4
