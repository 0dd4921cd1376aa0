// THeadlessBackend: the model without a display, for tests, tools and servers.
//
// Every message box, dialog, modal form, pop-up menu and scripted action is
// written as one JSON line to the transcript (QD4_TRANSCRIPT, appended to).
// Answers to boxes and dialogs, and scripted user actions, come from the
// answers file (QD4_ANSWERS): JSON lines, each either an answer ("answer") or
// an action ("action"); answers go to the boxes and dialogs in order, actions
// to the loops' waits in order, each kind in its own queue.  Nothing ever
// blocks: a box or dialog with no answer left gets its cancel answer, a modal
// form with no action left ends with mrCancel, and the application's loop ends
// when the actions are used up; each such case is written to the transcript
// with "unanswered": true.  In the strict mode (QD4_STRICT=1) an unanswered
// box, a wrong answer or a failed action ends the process with exit code 3
// after the transcript line is written.  Timers run on a virtual clock that
// only "clock" actions move.  Text typed into a password box (an edit with a
// password character) is written as "***".  A program may have every box
// written to stderr as well (where no transcript shows them, for example).
// The formats are in docs/headless-ui.md.
#pragma once

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/Json.h"
#include "platform/ui/UIBackend.h"

namespace qd4 {

// "program: caption: text" as one line on stderr, a box where no window and
// no transcript shows it.
void WriteBoxToStderr(const UnicodeString& Caption, const UnicodeString& Text);
// True when the boxes of the process's backend already go to stderr.
bool BoxesReachStderr();

class THeadlessBackend : public TUIBackend {
 public:
  // No transcript file, no answers, not strict.
  THeadlessBackend();
  ~THeadlessBackend() override;
  // Set up from QD4_TRANSCRIPT, QD4_ANSWERS and QD4_STRICT.  An answers file
  // that cannot be read or holds a line that is not JSON is reported on stderr
  // and in the transcript (and is fatal in the strict mode).
  static std::unique_ptr<THeadlessBackend> FromEnvironment();

  // Appends the answers and actions of a file, or of text (one JSON object a
  // line; blank lines and lines starting with "#" are skipped).  Raises
  // EConvertError "Line N: ..." for a line that is not an answer or an action.
  void LoadAnswers(const UnicodeString& FileName);
  void AddAnswers(std::string_view Utf8Lines);
  // The file the transcript is appended to ("" for none).  Raises EFCreateError
  // when it cannot be opened.
  void SetTranscriptFile(const UnicodeString& FileName);
  bool Strict() const { return FStrict; }
  bool HasTranscriptFile() const { return FFile != nullptr; }
  // Every box also goes to stderr (WriteBoxToStderr); off by default.
  bool BoxesToStderr() const { return FBoxesToStderr; }
  void SetBoxesToStderr(bool v) { FBoxesToStderr = v; }
  void SetStrict(bool v) { FStrict = v; }
  // Called in the strict mode with the reason; by default it writes the reason
  // to stderr and ends the process with exit code 3.
  std::function<void(const UnicodeString& Reason)> OnStrictFailure;

  // Every transcript line written so far.
  const std::vector<std::string>& Transcript() const { return FTranscript; }
  size_t PendingAnswers() const { return FAnswers.size(); }
  size_t PendingActions() const { return FActions.size(); }

  // The virtual clock; advancing it fires every timer tick due, in order of
  // time, until the application is terminated.
  uint64_t Clock() const { return FClock; }
  void AdvanceClock(uint64_t Milliseconds);
  // Paints every control invalidated since the last paint.
  void PaintPending();

  UnicodeString Name() const override { return u"headless"; }
  // A control shown or resized needs painting, as a window system would ask.
  void ShowControl(TControl* Control, bool Visible) override;
  void ControlChanged(TControl* Control, TControlChange Change) override;
  void Invalidate(TControl* Control) override;
  void Popup(TPopupMenu* Menu, int32_t X, int32_t Y) override;
  void EndModal(TCustomForm* Form, TModalResult Result) override;
  bool WaitInput(TCustomForm* ModalForm) override;
  TModalResult ModalStarved(TCustomForm* Form) override;
  TModalResult MessageBox(const TMessageBoxRequest& Request) override;
  bool ExecuteDialog(TDialogRequest& Request) override;
  UnicodeString ClipboardText() override { return FClipText; }
  void SetClipboardText(const UnicodeString& Text) override;
  bool HasClipboardText() override { return FHasClipText; }
  bool ClipboardRaster(TRaster& Out) override;
  void SetClipboardRaster(const TRaster& Raster) override;
  void ClearClipboard() override;
  void StartTimer(TTimer* Timer, uint32_t Interval) override;
  void StopTimer(TTimer* Timer) override;
  uint64_t TickCount() override { return FClock; }

 private:
  struct TTimerState {
    uint32_t Interval;
    uint64_t Due;
    uint64_t Order;
  };
  void Log(TJsonValue Line);
  void Fail(const UnicodeString& Reason);
  // The next answer, when it fits the kind (an answer for another kind stays).
  const TJsonValue* PeekAnswer(const UnicodeString& Kind, UnicodeString& Error);
  void RunAction(const TJsonValue& Action, TJsonValue& Line);

  FILE* FFile = nullptr;
  std::vector<std::string> FTranscript;
  std::deque<TJsonValue> FAnswers;
  std::deque<TJsonValue> FActions;
  bool FStrict = false;
  bool FBoxesToStderr = false;
  int64_t FSeq = 0;
  uint64_t FClock = 0;
  uint64_t FTimerOrder = 0;
  std::map<TTimer*, TTimerState> FTimers;
  std::vector<TObjectHandle> FDirty;
  std::set<TCustomForm*> FStarved;
  UnicodeString FClipText;
  bool FHasClipText = false;
  TRaster FClipRaster;
  bool FHasClipRaster = false;
};

}  // namespace qd4
