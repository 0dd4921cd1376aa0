// Message boxes and the standard dialogs as Qt's: QMessageBox, the file,
// colour, font and input dialogs, and a small print dialog of our own (the
// model only asks for copies and a page range).
//
// Each runs modal (exec) over the active window and answers as the headless
// backend does: a box answers the button pressed, or its cancel answer when
// the user closes it; a dialog answers whether the user confirmed and then
// holds the choice in the request.
#pragma once

#include "platform/ui/UIBackend.h"

namespace qd4 {

TModalResult QtMessageBox(const TMessageBoxRequest& Request);
bool QtExecuteDialog(TDialogRequest& Request);

// A model file filter ("Text|*.txt|All|*.*") as Qt's ("Text (*.txt);;All (*.*)").
UnicodeString QtFileFilter(const UnicodeString& Filter);

}  // namespace qd4
