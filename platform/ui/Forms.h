// Forms, the screen and the application: TCustomForm and TForm, TScrollBox,
// TDataModule, TScreen and TApplication with its message loop.
//
// A form's life: made (OnCreate through TApplication::CreateForm or DoCreate),
// shown (OnShow, then OnActivate as it becomes the active form), closed (Close
// asks OnCloseQuery, then OnClose with the form style's default action: hide,
// minimise an MDI child, or free through Release) and freed (OnDestroy).
// Closing the main form ends the application's loop.  ShowModal shows the
// form, runs a loop until ModalResult is set (by a button, a handler or Close,
// which gives mrCancel) and the close query agrees, hides the form and answers
// the result; other forms take no user input meanwhile.
//
// The loop never blocks on its own: it waits through the backend, and when the
// backend has no more input (the headless backend's actions are used up) a
// modal loop ends with the backend's answer for that case and the
// application's loop ends.
//
// A form's frame is fixed, so layout is the same everywhere: no frame for
// bsNone, otherwise a 23-pixel caption and a border of 8 pixels (sizeable
// styles) or 3 (the others) around the client area.
#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/classes/Strings.h"
#include "platform/ui/Controls.h"

namespace qd4 {

class TApplicationEvents;
class TMainMenu;
class TCustomForm;

class TControlScrollBar : public TPersistent {
  QD4_DECLARE_CLASS(TControlScrollBar, TPersistent)

 public:
  TControlScrollBar() = default;
  int32_t Increment = 8;
  int32_t Position = 0;
  int32_t Range = 0;
  bool Tracking = false;
  bool Visible = true;
  void Assign(const TPersistent* Source) override;
};

class TScrollingWinControl : public TWinControl {
  QD4_DECLARE_CLASS(TScrollingWinControl, TWinControl)

 public:
  explicit TScrollingWinControl(TComponent* AOwner = nullptr);
  ~TScrollingWinControl() override;

  TControlScrollBar* HorzScrollBar() const { return FHorz; }
  void SetHorzScrollBar(TControlScrollBar* v) { FHorz->Assign(v); }
  TControlScrollBar* VertScrollBar() const { return FVert; }
  void SetVertScrollBar(TControlScrollBar* v) { FVert->Assign(v); }
  bool AutoScroll() const { return FAutoScroll; }
  void SetAutoScroll(bool v) { FAutoScroll = v; }

 private:
  TControlScrollBar* FHorz;
  TControlScrollBar* FVert;
  bool FAutoScroll = true;
};

class TScrollBox : public TScrollingWinControl {
  QD4_DECLARE_CLASS(TScrollBox, TScrollingWinControl)

 public:
  explicit TScrollBox(TComponent* AOwner = nullptr);
  TBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TBorderStyle v);
  TRect ClientRect() const override;

 private:
  TBorderStyle FBorderStyle = bsSingle;
};

using TCloseEvent = TEvent<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TEvent<void(TObject* Sender, bool& CanClose)>;

using TFormState = uint32_t;
inline constexpr TFormState fsCreating = 1, fsVisible = 2, fsShowing = 4, fsModal = 8, fsCreatedMDIChild = 16,
                            fsActivated = 32;

class TCustomForm : public TScrollingWinControl {
  QD4_DECLARE_CLASS(TCustomForm, TScrollingWinControl)

 public:
  // A form without stored description (the platform's CreateNew); it joins
  // the screen's forms.
  explicit TCustomForm(TComponent* AOwner = nullptr);
  ~TCustomForm() override;
  void BeforeDestruction() override;

  // Raises OnCreate once; TApplication::CreateForm calls it after the constructor.
  void DoCreate();

  void Show();
  void Hide();
  // See above.  Raises EInvalidOperation "Cannot make a visible window modal"
  // for a form that is visible, disabled, modal already or an MDI child.
  TModalResult ShowModal();
  void Close();
  bool CloseQuery();
  // Frees the form once the events being handled are done (a posted message);
  // a modal form goes when its loop ends.
  void Release();
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult v) { FModalResult = v; }
  TFormState FormState() const { return FFormState; }

  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle v);
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle v);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons v) { FBorderIcons = v & (biSystemMenu | biMinimize | biMaximize | biHelp); }
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition v) { FPosition = v > poOwnerFormCenter ? poDesigned : v; }
  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState v);
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool v) { FKeyPreview = v; }
  TMainMenu* Menu() const { return FMenu; }
  void SetMenu(TMainMenu* v);
  int32_t PixelsPerInch() const { return ScreenPixelsPerInch; }
  void SetPixelsPerInch(int32_t) {}
  int32_t TextHeight() const { return FTextHeight; }
  void SetTextHeight(int32_t v) { FTextHeight = v; }
  bool OldCreateOrder() const { return FOldCreateOrder; }
  void SetOldCreateOrder(bool v) { FOldCreateOrder = v; }
  bool Scaled() const { return FScaled; }
  void SetScaled(bool v) { FScaled = v; }

  // The control that has (or gets, when the form is activated) the focus.
  // Setting it on a shown form focuses the control and raises as SetFocus does.
  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* Control);
  // Moves the focus: OnExit on the old control, OnEnter on the new one.
  void FocusControl(TWinControl* Control);
  bool Active() const;
  void SetFocus() override;
  bool CanFocus() const override { return Visible() && Enabled(); }
  bool IsTopLevel() const override { return true; }

  // MDI: the children of an MDI parent form, in the order made.
  int MDIChildCount() const;
  TCustomForm* MDIChildren(int i) const;
  TCustomForm* ActiveMDIChild() const;

  bool PaintsItself() const override { return true; }
  TRect ClientRect() const override;
  TPoint ClientOffset() const;
  bool Showing() const override;
  void SetVisible(bool v) override;
  void WndProc(TMessage& Message) override;
  void Loaded() override;

  // The model calls these when a control leaves the form or is freed.
  void ControlRemoving(TControl* Control);
  void ControlDestroying(TControl* Control);

  TNotifyEvent OnActivate;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TNotifyEvent OnCreate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnHide;
  TNotifyEvent OnPaint;
  TNotifyEvent OnShow;

 protected:
  virtual void DoShow() { OnShow(this); }
  virtual void DoHide() { OnHide(this); }
  virtual void DoClose(TCloseAction& Action) { OnClose(this, Action); }
  virtual void Activate() { OnActivate(this); }
  virtual void Deactivate() { OnDeactivate(this); }
  void Paint() override { OnPaint(this); }
  TCanvas* PaintCanvas() override { return FCanvas; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TScreen;
  struct TModalFrame {
    bool Destroyed = false;
  };
  void CloseModal();
  void PlaceOnFirstShow();
  void FocusFirst();

  TCanvas* FCanvas;
  TModalResult FModalResult = mrNone;
  TFormState FFormState = 0;
  TFormStyle FFormStyle = fsNormal;
  TFormBorderStyle FBorderStyle = bsSizeable;
  TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TPosition FPosition = poDefaultPosOnly;
  TWindowState FWindowState = wsNormal;
  bool FKeyPreview = false;
  bool FCreated = false;
  bool FPlaced = false;
  bool FReleaseAfterModal = false;
  bool FOldCreateOrder = false;
  bool FScaled = true;
  int32_t FTextHeight = 13;
  TMainMenu* FMenu = nullptr;
  TWinControl* FActiveControl = nullptr;
  TModalFrame* FModalFrame = nullptr;
};

class TForm : public TCustomForm {
  QD4_DECLARE_CLASS(TForm, TCustomForm)

 public:
  explicit TForm(TComponent* AOwner = nullptr) : TCustomForm(AOwner) {}
};

class TDataModule : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TDataModule, TComponent)

 public:
  explicit TDataModule(TComponent* AOwner = nullptr);
  ~TDataModule() override;
  void BeforeDestruction() override;
  void DoCreate();

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

 private:
  bool FCreated = false;
};

class TScreen : public TComponent {
  QD4_DECLARE_CLASS(TScreen, TComponent)

 public:
  explicit TScreen(TComponent* AOwner = nullptr);
  ~TScreen() override;

  int FormCount() const { return static_cast<int>(FForms.size()); }
  TCustomForm* Forms(int i) const;
  int CustomFormCount() const { return FormCount(); }
  TCustomForm* CustomForms(int i) const { return Forms(i); }
  int DataModuleCount() const { return static_cast<int>(FDataModules.size()); }
  TDataModule* DataModules(int i) const;
  // The form of that name (ignoring case) among the screen's forms, nullptr when none.
  TCustomForm* FindForm(UnicodeStringView Name) const;

  TCustomForm* ActiveCustomForm() const { return FActiveForm; }
  TCustomForm* ActiveForm() const { return FActiveForm; }
  TWinControl* ActiveControl() const;
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor v) { FCursor = v; }
  int32_t Width() const;
  int32_t Height() const;
  int32_t PixelsPerInch() const { return ScreenPixelsPerInch; }
  // The font names a user can pick (the model's fixed list).
  TStrings* Fonts();

  // The modal form on top, nullptr when none; a form under it takes no input.
  TCustomForm* ModalForm() const { return FModal.empty() ? nullptr : FModal.back(); }
  bool IsBlocked(const TCustomForm* Form) const;

  TNotifyEvent OnActiveFormChange;
  TNotifyEvent OnActiveControlChange;

 private:
  friend class TCustomForm;
  friend class TDataModule;
  friend class TApplication;
  void AddForm(TCustomForm* f) { FForms.push_back(f); }
  void RemoveForm(TCustomForm* f);
  void SetActiveForm(TCustomForm* f);
  // The visible form to activate after f goes away.
  TCustomForm* NextActiveForm(TCustomForm* f) const;

  std::vector<TCustomForm*> FForms;
  std::vector<TDataModule*> FDataModules;
  std::vector<TCustomForm*> FModal;
  TCustomForm* FActiveForm = nullptr;
  TCursor FCursor = crDefault;
  TStrings* FFonts = nullptr;
};

using TIdleEvent = TEvent<void(TObject* Sender, bool& Done)>;
using TExceptionEvent = TEvent<void(TObject* Sender, const Exception& E)>;
using TMessageEvent = TEvent<void(TMessage& Msg, bool& Handled)>;

// Message-box flags and answers (the platform's numbers).
inline constexpr uint32_t MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
                          MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_ICONHAND = 0x10, MB_ICONERROR = 0x10,
                          MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30,
                          MB_ICONASTERISK = 0x40, MB_ICONINFORMATION = 0x40, MB_DEFBUTTON2 = 0x100,
                          MB_DEFBUTTON3 = 0x200;
inline constexpr int32_t IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

class TApplication : public TComponent {
  QD4_DECLARE_CLASS(TApplication, TComponent)

 public:
  explicit TApplication(TComponent* AOwner = nullptr);
  ~TApplication() override;

  // Makes a form of AClass owned by the application, raises its OnCreate and
  // makes it the main form when there is none yet.
  TCustomForm* CreateForm(TClass AClass);
  template <class T>
  T* CreateForm() {
    return static_cast<T*>(CreateForm(T::StaticClass()));
  }
  TCustomForm* MainForm() const { return FMainForm; }
  void SetMainForm(TCustomForm* f);
  bool ShowMainForm() const { return FShowMainForm; }
  void SetShowMainForm(bool v) { FShowMainForm = v; }

  // Ready for a run: not terminated, no queued messages.
  void Initialize();
  // Shows the main form and runs the loop until Terminate (or until the
  // backend has no more input).
  void Run();
  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }
  // Handles every queued message, then returns.
  void ProcessMessages();
  // One message, or the idle step and a wait for input; false when the
  // backend has no more input.  ModalForm is the form a modal loop waits on.
  bool HandleMessage(TCustomForm* ModalForm = nullptr);
  // Queues a message for a window of this process, a child control as well
  // as a form (thread-safe), or hands it to the window manager for a window
  // of another process; false when no window has the handle, and for
  // WM_COPYDATA, whose data would be gone before the loop runs it.  The loop
  // takes a queued key message as the user's key (QueuedKeyMessage, UserInput.h).
  bool PostMessage(HWND Window, uint32_t Msg, uintptr_t WParam = 0, intptr_t LParam = 0);
  // Delivers a message now (on the loop's thread), to another process through
  // the window manager, and answers its result; 0 for a handle without a window.
  intptr_t SendMessage(HWND Window, uint32_t Msg, uintptr_t WParam = 0, intptr_t LParam = 0);

  // An exception that reached the loop: OnException, or a message box with the
  // exception's message (EAbort is silent).
  void HandleException(TObject* Sender, const Exception& E);
  void ShowException(const Exception& E);
  // The platform's message box (MB_ flags); answers IDOK ...
  int32_t MessageBox(const UnicodeString& Text, const UnicodeString& Caption, uint32_t Flags = MB_OK);

  const UnicodeString& Title() const { return FTitle; }
  // Also the caption of the application's window.
  void SetTitle(const UnicodeString& v);
  UnicodeString ExeName() const;
  HWND Handle();
  const UnicodeString& Hint() const { return FHint; }
  // Raises OnHint when the hint changes.
  void SetHint(const UnicodeString& v);
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool v) { FShowHint = v; }
  bool Active() const { return FActive; }
  // The window system's word that the application became active or
  // inactive: Active changes, then OnActivate or OnDeactivate (nothing when
  // it is so already).
  void Activate();
  void Deactivate();
  void Minimize();
  void Restore();
  bool Minimized() const { return FMinimized; }
  void BringToFront();

  TIdleEvent OnIdle;
  TNotifyEvent OnHint;
  TExceptionEvent OnException;
  TMessageEvent OnMessage;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnMinimize;
  TNotifyEvent OnRestore;

  // The TApplicationEvents components (AppEvnts.h) enter and leave here.
  void AddEvents(TApplicationEvents* Events);
  void RemoveEvents(TApplicationEvents* Events);

 private:
  bool ProcessMessage();
  void Idle();
  // The application's own handler, then the same event of each TApplicationEvents.
  void Notify(TNotifyEvent TApplication::*Own, TNotifyEvent TApplicationEvents::*Each);
  std::vector<TApplicationEvents*> FEvents;

  TCustomForm* FMainForm = nullptr;
  bool FShowMainForm = true;
  bool FTerminated = false;
  bool FActive = true;
  bool FMinimized = false;
  bool FShowHint = true;
  UnicodeString FTitle;
  UnicodeString FHint;
  TWinControl* FWindow = nullptr;  // the application's own window
  std::mutex FQueueLock;
  struct TQueued {
    HWND Window;
    TMessage Message;
  };
  std::deque<TQueued> FQueue;
};

// The process's application and screen, made on first use.
TApplication& Application();
TScreen& Screen();

}  // namespace qd4
