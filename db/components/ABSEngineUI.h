// TABSEngineUI: the questions and messages the database components put to
// the user (the password dialog, the repair question, the notice of a format
// conversion, the repair log, the wait dialog of a long operation).  The components only talk to this seam; the
// user-interface model registers the implementation that shows real dialogs,
// tools and tests register one that answers without a window.
//
// Without a registered implementation every question is declined (the
// password dialog is cancelled, a Yes/No question answered No) and messages
// go nowhere, so a component never waits for a window that cannot appear.
//
// A password entry is masked and never echoed or logged by an implementation.
#pragma once

#include "platform/rtl/UString.h"

namespace qd4 {

enum TABSMessageKind { amkInformation, amkWarning, amkError };

class TABSEngineUI {
 public:
  virtual ~TABSEngineUI() = default;
  // The password dialog: Caption, the edit's Label, an empty masked edit,
  // OK and Cancel.  True for OK, with the edit's text in Password.
  virtual bool AskPassword(const UnicodeString& Caption, const UnicodeString& Label, UnicodeString& Password) = 0;
  // A confirmation box with Yes and No; true for Yes.
  virtual bool Confirm(const UnicodeString& Text) = 0;
  // A message box with an OK button and the icon of Kind.
  virtual void ShowMessage(const UnicodeString& Text, TABSMessageKind Kind) = 0;

  // The wait dialog of a long operation: caption "Please Wait...", Message,
  // a progress bar from 0 to 100 and an "Abort" button.  WaitProgress
  // answers false once the user asked to abort.  The defaults show nothing
  // and never abort.
  virtual void ShowWait(const UnicodeString& Message) { (void)Message; }
  virtual bool WaitProgress(int PercentDone) {
    (void)PercentDone;
    return true;
  }
  virtual void CloseWait() {}
};

// Registers UI (not owned; it must outlive its registration); nil restores
// the declining default.  Answers the previous one.
TABSEngineUI* SetEngineUI(TABSEngineUI* UI);
// The registered implementation, else the declining default.
TABSEngineUI& EngineUI();

}  // namespace qd4
