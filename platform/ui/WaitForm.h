// TWaitForm: the modeless progress window of a long operation: caption
// "Please Wait...", a centred message, a progress bar from 0 to 100, an
// "Abort" button that marks it aborted and a "Background Mode" button that
// hides it and minimizes the application (the next progress after the
// application is restored shows it again).
//
// ShowWait does not show the window at once: 500 ms later it appears, and
// only when it was not closed by then and the progress is at most 50, so a
// short operation never flashes a window.  While shown it stays on top,
// centred on the screen.
#pragma once

#include "platform/ui/Forms.h"

namespace qd4 {

class TLabel;
class TButton;
class TProgressBar;
class TTimer;

class TWaitForm : public TForm {
  QD4_DECLARE_CLASS(TWaitForm, TForm)

 public:
  explicit TWaitForm(TComponent* AOwner = nullptr);

  // Sets the message, clears the aborted flag and starts the 500 ms delay.
  void ShowWait(const UnicodeString& Message);
  // Shown at once, without the delay.
  void ShowNow();
  // Kept within 0..100.
  void SetProgress(int PercentDone);
  int Progress() const;
  bool Aborted() const { return FAborted; }
  // Hidden for good: a pending delay no longer shows it; a minimized
  // application is restored.
  void CloseWait();

  TLabel* MessageLabel() const { return FMessage; }
  TProgressBar* ProgressBar() const { return FBar; }
  TButton* AbortButton() const { return FAbort; }
  TButton* BackgroundButton() const { return FBackground; }
  TTimer* DelayTimer() const { return FTimer; }

 private:
  void AbortClick(TObject* Sender);
  void BackgroundClick(TObject* Sender);
  void DelayTimer(TObject* Sender);

  TLabel* FMessage;
  TProgressBar* FBar;
  TButton* FAbort;
  TButton* FBackground;
  TTimer* FTimer;
  bool FAborted = false;
  bool FClosed = true;
  bool FInBackground = false;
};

}  // namespace qd4
