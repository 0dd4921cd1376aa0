// TEngineDialogs: the database engine's questions and messages shown in the
// host's windows: the password dialog, the Yes/No question, the message box
// and the wait dialog (TWaitForm) of a long operation, so that copying,
// repairing or restructuring a table shows its progress and can be aborted.
// Under the headless backend the same boxes and forms go to the transcript.
// Main thread only.
#pragma once

#include <memory>

#include "db/components/ABSEngineUI.h"

namespace qd4 {

class TWaitForm;

class TEngineDialogs : public TABSEngineUI {
 public:
  TEngineDialogs();
  ~TEngineDialogs() override;

  // Caption, Label, a masked edit, "OK" and "Cancel"; the text entered is
  // never written anywhere but Password.
  bool AskPassword(const UnicodeString& Caption, const UnicodeString& Label, UnicodeString& Password) override;
  bool Confirm(const UnicodeString& Text) override;
  void ShowMessage(const UnicodeString& Text, TABSMessageKind Kind) override;
  // One wait window, made on first use and freed with this object; progress
  // lets the message loop run, so the window appears and Abort is heard.
  void ShowWait(const UnicodeString& Message) override;
  bool WaitProgress(int PercentDone) override;
  void CloseWait() override;

  // The wait window, nil before the first ShowWait.
  TWaitForm* WaitForm() const { return FWait; }

 private:
  TWaitForm* FWait = nullptr;  // owned
};

// Registers the host's dialogs with the engine for the process's life;
// idempotent.
void RegisterEngineDialogs();
// Restores the engine's declining default and frees the dialogs.
void UnregisterEngineDialogs();

}  // namespace qd4
