// The host's message boxes, behind one seam until the user-interface model
// takes them: the host calls HostMessageBox, and whatever handler is
// installed shows the box (a window, a transcript line, a test's record).
// Without a handler the box is written to standard error as one line.
#pragma once

#include "platform/rtl/UString.h"

namespace qd4 {

enum THostBoxIcon { hbiNone, hbiError, hbiWarning, hbiInformation };

class THostBoxHandler {
 public:
  virtual ~THostBoxHandler() = default;
  // A modal box with one OK button, owned by the application window.
  virtual void ShowBox(const UnicodeString& Text, const UnicodeString& Caption, THostBoxIcon Icon) = 0;
};

// Installs Handler (not owned; it must outlive its use) and answers the one
// it replaces.  Null goes back to standard error.
THostBoxHandler* SetHostBoxHandler(THostBoxHandler* Handler);

void HostMessageBox(const UnicodeString& Text, const UnicodeString& Caption, THostBoxIcon Icon);

}  // namespace qd4
