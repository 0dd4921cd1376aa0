// TQtBackend: the model drawn with Qt 6 Widgets, for people at a desktop.
//
// The forms and controls become Qt widgets (QtWindows.h), message boxes and
// dialogs Qt's own (QtDialogs.h), timers QTimers, and the clipboard the
// desktop's.  A loop's wait runs Qt's event loop until an event came and was
// handled; the wait ends with no input when no form of the model is shown,
// so an application whose windows are all gone ends its loop.
//
// RegisterQtBackend makes the backend the window backend of UIBackend.h: it
// is chosen when a display is present (DISPLAY or WAYLAND_DISPLAY) or QD4_UI
// is "qt", unless QD4_UI is "headless".  Qt's platform (QT_QPA_PLATFORM, for
// example "offscreen" in tests) is Qt's own choice; where the display it
// would ask for cannot be opened (QtDisplay.h), making the backend raises
// Exception rather than let Qt end the process.
#pragma once

#include <QElapsedTimer>
#include <map>
#include <memory>
#include <vector>

#include "platform/classes/Object.h"
#include "platform/ui/UIBackend.h"

class QApplication;
class QTimer;
class QWidget;

namespace qd4 {

class TQtWindows;

class TQtBackend : public TUIBackend {
 public:
  // Makes the process's QApplication on first use (it lives until the process
  // ends); must be called on the main thread.
  TQtBackend();
  ~TQtBackend() override;

  // The widget showing a control (a form's top-level window), nullptr while
  // it has none.  Valid until the next call into the model or the backend.
  QWidget* WidgetOf(const TControl* Control) const;
  // Handles the pending Qt events without waiting (repaints included).
  void ProcessEvents();

  // What a person sees of a control: where its widget stands in the form's
  // client area and the text it shows ("&" accelerators removed; "" for
  // widgets without one text).
  struct TWidgetFacts {
    UnicodeString Name;
    TRect Bounds;
    UnicodeString Text;
  };
  // Every control of the form that has a widget, in the order of the form's
  // components.
  std::vector<TWidgetFacts> WidgetFacts(TCustomForm* Form) const;
  // The form's window as the window system shows it, saved as PNG; raises
  // EFCreateError when the file cannot be written.
  void SaveScreenshot(TCustomForm* Form, const UnicodeString& FileName) const;

  UnicodeString Name() const override { return u"qt"; }
  void WindowDestroyed(TWinControl* Control) override;
  void ShowControl(TControl* Control, bool Visible) override;
  void ControlChanged(TControl* Control, TControlChange Change) override;
  void Invalidate(TControl* Control) override;
  void FocusChanged(TWinControl* Control) override;
  void BeginModal(TCustomForm* Form) override;
  void Popup(TPopupMenu* Menu, int32_t X, int32_t Y) override;
  bool WaitInput(TCustomForm* ModalForm) override;
  TModalResult ModalStarved(TCustomForm* Form) override;
  void Wake() override;
  TModalResult MessageBox(const TMessageBoxRequest& Request) override;
  bool ExecuteDialog(TDialogRequest& Request) override;
  UnicodeString ClipboardText() override;
  void SetClipboardText(const UnicodeString& Text) override;
  bool HasClipboardText() override;
  bool ClipboardRaster(TRaster& Out) override;
  void SetClipboardRaster(const TRaster& Raster) override;
  void ClearClipboard() override;
  void StartTimer(TTimer* Timer, uint32_t Interval) override;
  void StopTimer(TTimer* Timer) override;
  uint64_t TickCount() override;
  TRect ScreenRect() override;

 private:
  std::unique_ptr<TQtWindows> FWindows;
  std::map<TTimer*, std::pair<TObjectHandle, QTimer*>> FTimers;
  QTimer* FPoll;
  QElapsedTimer FClock;
};

// Registers TQtBackend as the window backend (see above).
void RegisterQtBackend();

}  // namespace qd4
