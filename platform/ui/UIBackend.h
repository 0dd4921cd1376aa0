// TUIBackend: what draws the model and brings the user's input to it.
//
// The model (controls, forms, dialogs) never talks to a window system itself:
// it tells the backend what changed (a window made, shown, moved, retitled,
// invalidated, focused) and asks it for what only a user can give (an answer
// to a message box or dialog, the next input while a loop waits, the
// clipboard, the time).  The user's input comes back through the entry points
// of UserInput.h, which every backend calls alike: the headless backend from
// its script of actions, a window backend from its toolkit's signals.
//
// Two backends: the headless one (HeadlessBackend.h), chosen when QD4_UI is
// "headless" or no display is present, and a window backend registered by name
// (RegisterUIBackend) and chosen when a display is present or QD4_UI names it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/Canvas.h"
#include "platform/ui/UITypes.h"

namespace qd4 {

class TControl;
class TWinControl;
class TCustomForm;
class TTimer;
class TPopupMenu;

// What changed on a control, for a backend that mirrors it.
enum TControlChange : uint8_t {
  ccBounds,
  ccText,
  ccVisible,
  ccEnabled,
  ccFont,
  ccColor,
  ccParent,
  ccItems,
  ccState,
  ccOther
};

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
using TMsgDlgButtons = uint32_t;
inline constexpr TMsgDlgButtons mbYes = 1 << 0, mbNo = 1 << 1, mbOK = 1 << 2, mbCancel = 1 << 3, mbAbort = 1 << 4,
                                mbRetry = 1 << 5, mbIgnore = 1 << 6, mbAll = 1 << 7, mbNoToAll = 1 << 8,
                                mbYesToAll = 1 << 9, mbHelp = 1 << 10;

// A message box as the user sees it.
struct TMessageBoxRequest {
  UnicodeString Kind;  // "MessageBox", "MessageDlg", "ShowMessage"
  UnicodeString Caption;
  UnicodeString Text;
  UnicodeString Icon;                 // "warning", "error", "information", "confirmation" or ""
  std::vector<TModalResult> Buttons;  // in display order
  TModalResult Default = mrNone;      // the focused button
  TModalResult Cancel = mrNone;       // what closing the box answers
};

enum TDialogKind : uint8_t {
  dkOpen,
  dkSave,
  dkOpenPicture,
  dkSavePicture,
  dkColor,
  dkFont,
  dkPrint,
  dkPrinterSetup,
  dkInputQuery,
  dkSelectDirectory
};
enum TPrintRange : uint8_t { prAllPages, prSelection, prPageNums };

// A standard dialog: the fields of its kind go in, and come back changed when
// the user confirms.
struct TDialogRequest {
  TDialogKind Kind = dkOpen;
  UnicodeString Title;
  // Input query.
  UnicodeString Prompt;
  UnicodeString Value;
  // File dialogs.
  UnicodeString Filter;
  int32_t FilterIndex = 1;
  UnicodeString InitialDir;
  UnicodeString FileName;
  UnicodeString DefaultExt;
  uint32_t Options = 0;  // TOpenOptions bits; TSelectDirExtOpts bits for the folder chooser
  std::vector<UnicodeString> Files;
  // Folder chooser: the folder it starts at and comes back with, and the
  // root it may not leave ("" for the whole file system).
  UnicodeString Directory;
  UnicodeString Root;
  // Colour dialog.
  TColor Color = clBlack;
  // Font dialog: name, size, style, colour.
  UnicodeString FontName;
  int32_t FontSize = 8;
  uint32_t FontStyle = 0;
  TColor FontColor = clBlack;
  // Print dialogs.
  int32_t Copies = 1;
  int32_t FromPage = 0, ToPage = 0, MinPage = 0, MaxPage = 0;
  TPrintRange PrintRange = prAllPages;
  bool PrintToFile = false;
};

class TUIBackend {
 public:
  virtual ~TUIBackend() = default;
  virtual UnicodeString Name() const = 0;

  // The model's windows.
  virtual void WindowCreated(TWinControl* Control) { (void)Control; }
  virtual void WindowDestroyed(TWinControl* Control) { (void)Control; }
  virtual void ShowControl(TControl* Control, bool Visible) { (void)Control, (void)Visible; }
  virtual void ControlChanged(TControl* Control, TControlChange Change) { (void)Control, (void)Change; }
  // The control's look is stale; the backend repaints it (PaintControl) later.
  virtual void Invalidate(TControl* Control) { (void)Control; }
  virtual void FocusChanged(TWinControl* Control) { (void)Control; }
  virtual void BeginModal(TCustomForm* Form) { (void)Form; }
  virtual void EndModal(TCustomForm* Form, TModalResult Result) { (void)Form, (void)Result; }
  virtual void Popup(TPopupMenu* Menu, int32_t X, int32_t Y) { (void)Menu, (void)X, (void)Y; }

  // Waits for input and hands it to the model; false when none will ever come
  // (the headless backend's actions are used up).  ModalForm is the form a
  // modal loop waits on, nullptr for the application's loop.
  virtual bool WaitInput(TCustomForm* ModalForm) = 0;
  // A modal loop got no more input: the result it ends with.
  virtual TModalResult ModalStarved(TCustomForm* Form) = 0;
  // A message was posted from outside the loop.
  virtual void Wake() {}

  virtual TModalResult MessageBox(const TMessageBoxRequest& Request) = 0;
  // True when the user confirmed; the request then holds the answer.
  virtual bool ExecuteDialog(TDialogRequest& Request) = 0;

  virtual UnicodeString ClipboardText() = 0;
  virtual void SetClipboardText(const UnicodeString& Text) = 0;
  virtual bool HasClipboardText() = 0;
  virtual bool ClipboardRaster(TRaster& Out) = 0;
  virtual void SetClipboardRaster(const TRaster& Raster) = 0;
  virtual void ClearClipboard() = 0;

  // Timers fire through TTimer's entry point (UserInput.h).
  virtual void StartTimer(TTimer* Timer, uint32_t Interval) = 0;
  virtual void StopTimer(TTimer* Timer) = 0;
  // Milliseconds since an arbitrary start.
  virtual uint64_t TickCount() = 0;

  virtual TRect ScreenRect() { return {0, 0, 1280, 1024}; }
};

// The current backend, chosen on first use (see above).  The reference stays
// valid until SetUIBackend replaces the backend.
TUIBackend& UIBackend();
// Replaces the backend (nullptr: choose again on next use).  Only between
// loops: no modal wait may be running.
void SetUIBackend(std::unique_ptr<TUIBackend> Backend);

using TUIBackendFactory = std::function<std::unique_ptr<TUIBackend>()>;
// A window backend by name, for QD4_UI and the display check.
void RegisterUIBackend(const UnicodeString& Name, TUIBackendFactory Factory);

}  // namespace qd4
