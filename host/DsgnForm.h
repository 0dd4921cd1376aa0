// TDesignForm, the base of every script form, and TMainFrm, the main window:
// a form's id, image, parameters and its two scripts; a copy-data message to
// a form calls its code script's "InpMessage"; the main window shows the
// forms of an MDI application as tabs of its page control.
#pragma once

#include <cstdint>

#include "platform/rtl/Variant.h"
#include "platform/ui/Forms.h"
#include "platform/uipack/cxMisc.h"

namespace qd4 {

class TfsScript;
class TcxPageControl;
class TcxTabSheet;
class TdxDockSite;
class TdxDockPanel;
class TApplicationEvents;
class TdxDockingManager;

class TDesignForm : public TdxRibbonForm {
  QD4_DECLARE_CLASS(TDesignForm, TdxRibbonForm)

 public:
  // Caption "DesignForm", centred on its owner form, FormImageIndex -1.
  explicit TDesignForm(TComponent* AOwner = nullptr);
  // The scripts go first, while the form is whole: their event bindings
  // unbind themselves from the form and its controls.
  ~TDesignForm() override;

  // Set: the events script does not show the form modally.
  bool HideForm() const { return FHideForm; }
  void SetHideForm(bool v) { FHideForm = v; }
  // Set: the events script shows the form modally; the runner frees it when
  // the modal loop ends.
  bool ModalForm() const { return FModalForm; }
  void SetModalForm(bool v) { FModalForm = v; }
  int32_t Kid_Form() const { return FKid_Form; }
  void SetKid_Form(int32_t v) { FKid_Form = v; }
  int32_t FormImageIndex() const { return FFormImageIndex; }
  void SetFormImageIndex(int32_t v) { FFormImageIndex = v; }

  // Remembers the caller's variable (it must outlive the call that opens the
  // form, which clears it with ClearParamsRef) and keeps a copy of its value.
  void SetFormParams(Variant* Value);
  void ClearParamsRef() { FParams = nullptr; }
  // The value passed in when the form was opened.
  const Variant& Params() const { return FParamsValue; }
  // Goes to the caller's variable while the opening call runs; afterwards it
  // changes nothing.  Params keeps the opening value either way.
  void SetParams(const Variant& v);

  // WM_COPYDATA (from this or another of the user's processes; the window
  // manager drops other users' messages): the code script's function
  // "InpMessage" (its own symbols only) gets the form, dwData in decimal and
  // the record's text, which ends at the first zero and never runs past
  // cbData.  A script without the function ignores the message; a failure
  // goes to MainDM's error report and box (id -1), never to the sender.  The
  // message's result stays 0.
  void WndProc(TMessage& Message) override;

  // Owned by the form (as its components); nil until the runner makes them.
  TfsScript* scrCode = nullptr;
  TfsScript* scrEvents = nullptr;

 private:
  bool FHideForm = false;
  bool FModalForm = false;
  Variant* FParams = nullptr;
  Variant FParamsValue;
  int32_t FKid_Form = 0;
  int32_t FFormImageIndex = -1;
};

// The main window of an MDI application: caption "QD4", centred on the
// screen.  Its dock site holds the dock panel dpForm with the page control
// pcForm (one tab sheet per form, the form its only child) and the dock
// panel dpInfo "Информационная панель".  Scripts open tab forms with the
// main window as owner, so it hears when one is freed and removes its tab.
class TMainFrm : public TDesignForm {
  QD4_DECLARE_CLASS(TMainFrm, TDesignForm)

 public:
  explicit TMainFrm(TComponent* AOwner = nullptr);
  ~TMainFrm() override;

  // The first tab sheet whose first child control is AForm; nil when none.
  TcxTabSheet* GetTabForForm(TCustomForm* AForm) const;
  // Shows AForm in a new active tab: caption ACaption (the form's caption
  // when empty), hint AHint, image AImageIndex (a TDesignForm's
  // FormImageIndex when it is -1); the form loses its border, fills the tab
  // and is shown, then pcFormChange runs.
  void MDITabSetAddTab(TCustomForm* AForm, const UnicodeString& ACaption, int32_t AImageIndex,
                       const UnicodeString& AHint);
  // A tab's close button: pcFormCanCloseEx decides, and a tab that may close
  // goes with its form.  False when the tab stays (the form's close query or
  // its close action kept it) or there is no such tab.
  bool CloseTab(int ATabIndex);

  // A tab without a child control may close; otherwise the form's close
  // query decides and a form that agrees is closed.
  void pcFormCanCloseEx(TObject* Sender, int ATabIndex, bool& ACanClose);
  // The active tab's form takes the focus when it can, which activates it
  // (its OnActivate, and OnDeactivate of the form active before); a form
  // already active, or one that cannot take the focus, gets its OnActivate
  // with Sender.
  void pcFormChange(TObject* Sender);
  // The form of the tab being left gets its OnDeactivate with Sender unless
  // it is the screen's active form (which hears of it as the next one takes
  // the focus); the change is always allowed.
  void pcFormPageChanging(TObject* Sender, TcxTabSheet* NewPage, bool& AllowChange);
  // The application was activated: pcFormChange again.
  void ApplicationEventsActivate(TObject* Sender);

  void Notification(TComponent* AComponent, TOperation Operation) override;

  TdxDockSite* DockSite = nullptr;
  TdxDockPanel* dpForm = nullptr;
  TdxDockPanel* dpInfo = nullptr;
  TcxPageControl* pcForm = nullptr;
  TdxDockingManager* DockingManager = nullptr;
  TApplicationEvents* ApplicationEvents = nullptr;
};

}  // namespace qd4
