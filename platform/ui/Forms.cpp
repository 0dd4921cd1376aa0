/*
 * Runs the windows of a program: forms, data modules, the screen that lists them and the
 * application with its message loop. Forms and data modules enter the screen's lists when
 * constructed and leave them when destroyed, and the screen decides which form is active. Posted
 * messages wait in a locked queue until the loop takes them out one at a time and hands each to
 * its control's WndProc; ShowModal runs the same loop nested, until the form has a result. Event
 * handlers can hide, refocus or destroy the very objects at work, so much of the code updates its
 * state before a handler runs and checks it again after.
 */
#include "platform/ui/Forms.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/classes/Strings.h"
#include "platform/os/WindowManager.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Paths.h"
#include "platform/ui/AppEvnts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Filer.h"
#include "platform/ui/Menus.h"
#include "platform/ui/UserInput.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TControlScrollBar, TPersistent) {
  // The scroll bar's members are published without a setter function: they are plain data, which
  // Assign also copies directly. The classes below name a setter where a change has effects.
  r.AddProperty(Published(u"Increment", &TControlScrollBar::Increment));
  r.AddProperty(Published(u"Position", &TControlScrollBar::Position));
  r.AddProperty(Published(u"Range", &TControlScrollBar::Range));
  r.AddProperty(Published(u"Tracking", &TControlScrollBar::Tracking));
  r.AddProperty(Published(u"Visible", &TControlScrollBar::Visible));
}

QD4_IMPLEMENT_CLASS(TScrollingWinControl, TWinControl) {
  r.AddProperty(Published(u"AutoScroll", &TScrollingWinControl::AutoScroll, &TScrollingWinControl::SetAutoScroll));
  r.AddProperty(
      Published(u"HorzScrollBar", &TScrollingWinControl::HorzScrollBar, &TScrollingWinControl::SetHorzScrollBar));
  r.AddProperty(
      Published(u"VertScrollBar", &TScrollingWinControl::VertScrollBar, &TScrollingWinControl::SetVertScrollBar));
}

QD4_IMPLEMENT_CLASS(TScrollBox, TScrollingWinControl) {
  r.AddProperty(
      Published(u"BorderStyle", &TScrollBox::BorderStyle, &TScrollBox::SetBorderStyle, tkEnumeration, u"TBorderStyle"));
}

QD4_IMPLEMENT_CLASS(TCustomForm, TScrollingWinControl) {
  r.AddProperty(Published(u"ActiveControl", &TCustomForm::ActiveControl, &TCustomForm::SetActiveControl));
  r.AddProperty(
      Published(u"BorderIcons", &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons, tkSet, u"TBorderIcons"));
  r.AddProperty(Published(u"BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle, tkEnumeration,
                          u"TFormBorderStyle"));
  r.AddProperty(CaptionProperty(u"Caption"));
  r.AddProperty(Published(u"ClientHeight", &TControl::ClientHeight, &TControl::SetClientHeight));
  r.AddProperty(Published(u"ClientWidth", &TControl::ClientWidth, &TControl::SetClientWidth));
  r.AddProperty(
      Published(u"FormStyle", &TCustomForm::FormStyle, &TCustomForm::SetFormStyle, tkEnumeration, u"TFormStyle"));
  r.AddProperty(Published(u"KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview));
  r.AddProperty(Published(u"Menu", &TCustomForm::Menu, &TCustomForm::SetMenu));
  r.AddProperty(Published(u"OldCreateOrder", &TCustomForm::OldCreateOrder, &TCustomForm::SetOldCreateOrder));
  r.AddProperty(Published(u"PixelsPerInch", &TCustomForm::PixelsPerInch, &TCustomForm::SetPixelsPerInch));
  r.AddProperty(Published(u"Position", &TCustomForm::Position, &TCustomForm::SetPosition, tkEnumeration, u"TPosition"));
  r.AddProperty(Published(u"Scaled", &TCustomForm::Scaled, &TCustomForm::SetScaled));
  r.AddProperty(Published(u"TextHeight", &TCustomForm::TextHeight, &TCustomForm::SetTextHeight));
  r.AddProperty(Published(u"WindowState", &TCustomForm::WindowState, &TCustomForm::SetWindowState, tkEnumeration,
                          u"TWindowState"));
  r.AddEvent(EventProperty(u"OnActivate", u"TNotifyEvent", &TCustomForm::OnActivate));
  r.AddEvent(EventProperty(u"OnClose", u"TCloseEvent", &TCustomForm::OnClose));
  r.AddEvent(EventProperty(u"OnCloseQuery", u"TCloseQueryEvent", &TCustomForm::OnCloseQuery));
  r.AddEvent(EventProperty(u"OnCreate", u"TNotifyEvent", &TCustomForm::OnCreate));
  r.AddEvent(EventProperty(u"OnDeactivate", u"TNotifyEvent", &TCustomForm::OnDeactivate));
  r.AddEvent(EventProperty(u"OnDestroy", u"TNotifyEvent", &TCustomForm::OnDestroy));
  r.AddEvent(EventProperty(u"OnHide", u"TNotifyEvent", &TCustomForm::OnHide));
  r.AddEvent(EventProperty(u"OnPaint", u"TNotifyEvent", &TCustomForm::OnPaint));
  r.AddEvent(EventProperty(u"OnShow", u"TNotifyEvent", &TCustomForm::OnShow));
}

QD4_IMPLEMENT_CLASS(TForm, TCustomForm) {}

QD4_IMPLEMENT_CLASS(TDataModule, TComponent) {
  r.AddEvent(EventProperty(u"OnCreate", u"TNotifyEvent", &TDataModule::OnCreate));
  r.AddEvent(EventProperty(u"OnDestroy", u"TNotifyEvent", &TDataModule::OnDestroy));
}

QD4_IMPLEMENT_CLASS(TScreen, TComponent) {
  r.AddProperty(Published(u"Cursor", &TScreen::Cursor, &TScreen::SetCursor, tkInteger, u"TCursor"));
  // A null setter publishes the property as read-only.
  r.AddProperty(Published(u"FormCount", &TScreen::FormCount, nullptr));
  r.AddProperty(Published(u"Height", &TScreen::Height, nullptr));
  r.AddProperty(Published(u"PixelsPerInch", &TScreen::PixelsPerInch, nullptr));
  r.AddProperty(Published(u"Width", &TScreen::Width, nullptr));
}

QD4_IMPLEMENT_CLASS(TApplication, TComponent) {
  r.AddProperty(Published(u"Hint", &TApplication::Hint, &TApplication::SetHint));
  r.AddProperty(Published(u"ShowHint", &TApplication::ShowHint, &TApplication::SetShowHint));
  r.AddProperty(Published(u"ShowMainForm", &TApplication::ShowMainForm, &TApplication::SetShowMainForm));
  r.AddProperty(Published(u"Terminated", &TApplication::Terminated, nullptr));
  r.AddProperty(Published(u"Title", &TApplication::Title, &TApplication::SetTitle));
  r.AddEvent(EventProperty(u"OnActivate", u"TNotifyEvent", &TApplication::OnActivate));
  r.AddEvent(EventProperty(u"OnDeactivate", u"TNotifyEvent", &TApplication::OnDeactivate));
  r.AddEvent(EventProperty(u"OnException", u"TExceptionEvent", &TApplication::OnException));
  r.AddEvent(EventProperty(u"OnHint", u"TNotifyEvent", &TApplication::OnHint));
  r.AddEvent(EventProperty(u"OnIdle", u"TIdleEvent", &TApplication::OnIdle));
  r.AddEvent(EventProperty(u"OnMinimize", u"TNotifyEvent", &TApplication::OnMinimize));
  r.AddEvent(EventProperty(u"OnRestore", u"TNotifyEvent", &TApplication::OnRestore));
}

// Built on the first call. The static is a bare pointer, so the object is not destroyed at program
// exit and stays usable by code that runs late.
TApplication& Application() {
  static TApplication* a = new TApplication;
  return *a;
}

TScreen& Screen() {
  static TScreen* s = [] {
    auto* sc = new TScreen;
    // Creating the screen also installs the lookup of global components by name: forms come first,
    // then data modules. The lambda holds sc because a call to Screen() before this initialiser
    // has finished would enter it again.
    SetFindGlobalComponent([sc](UnicodeStringView name) -> TComponent* {
      TScreen& scr = *sc;
      if (TCustomForm* f = scr.FindForm(name)) return f;
      for (int i = 0; i < scr.DataModuleCount(); ++i)
        if (SameText(scr.DataModules(i)->Name(), name)) return scr.DataModules(i);
      return nullptr;
    });
    return sc;
  }();
  return *s;
}

// ---- scroll bars and boxes ----

void TControlScrollBar::Assign(const TPersistent* Source) {
  // A source of another class goes to the inherited version, which settles what happens then.
  if (auto* s = dynamic_cast<const TControlScrollBar*>(Source)) {
    Increment = s->Increment;
    Position = s->Position;
    Range = s->Range;
    Tracking = s->Tracking;
    Visible = s->Visible;
    return;
  }
  inherited::Assign(Source);
}

TScrollingWinControl::TScrollingWinControl(TComponent* AOwner)
    : TWinControl(AOwner), FHorz(new TControlScrollBar), FVert(new TControlScrollBar) {}

TScrollingWinControl::~TScrollingWinControl() {
  delete FHorz;
  delete FVert;
}

TScrollBox::TScrollBox(TComponent* AOwner) : TScrollingWinControl(AOwner) {
  SetBounds(0, 0, 185, 41);
  SetTabStop(true);
}

void TScrollBox::SetBorderStyle(TBorderStyle v) {
  // Any value but bsNone counts as bsSingle. The border takes room from the client area, so the
  // children are aligned again.
  FBorderStyle = v == bsNone ? bsNone : bsSingle;
  Realign();
}

TRect TScrollBox::ClientRect() const {
  int b = FBorderStyle == bsSingle ? 2 : 0;
  // Two pixels go on each side: with a border, the initial 185 by 41 leaves 181 by 37. Very small
  // boxes stop at zero instead of going negative.
  return {0, 0, std::max(0, Width() - 2 * b), std::max(0, Height() - 2 * b)};
}

// ---- TCustomForm ----

TCustomForm::TCustomForm(TComponent* AOwner) : TScrollingWinControl(AOwner), FCanvas(new TCanvas) {
  FCanvas->SetRaster(&FPaintRaster);
  FFormState |= fsCreating;
  // The base version is named on purpose: the form's own SetVisible would run the show and hide
  // steps, with their handlers and activation, on a form still being built.
  TControl::SetVisible(false);
  SetParentColor(false);
  SetParentFont(false);
  SetColor(clBtnFace);
  SetText(u"");
  SetBounds(0, 0, 320, 240);
  Screen().AddForm(this);
  FFormState &= ~fsCreating;
}

TCustomForm::~TCustomForm() {
  // A ShowModal call may still be running further up the stack. Its frame lives there and not in
  // the form, so the flag can be read after the form is gone.
  if (FModalFrame) FModalFrame->Destroyed = true;
  // A form destroyed without Free (on the stack) leaves the screen here.
  Screen().RemoveForm(this);
  if (Application().MainForm() == this) Application().SetMainForm(nullptr);
  delete FCanvas;
}

void TCustomForm::BeforeDestruction() {
  // OnDestroy runs while the form is still listed on the screen, and just for forms whose DoCreate
  // has begun. RemoveForm is called again by the destructor, where it finds nothing left to
  // remove.
  if (FCreated) OnDestroy(this);
  Screen().RemoveForm(this);
  if (Application().MainForm() == this) Application().SetMainForm(nullptr);
  inherited::BeforeDestruction();
}

void TCustomForm::DoCreate() {
  if (FCreated) return;
  // Set before the handler, so a DoCreate called from within OnCreate does not run the event
  // twice.
  FCreated = true;
  OnCreate(this);
}

TRect TCustomForm::ClientRect() const {
  // The offset's X is the border width, and its Y already includes the top border. A sizeable form
  // of 320 by 240 has the offset (8, 31), so the client area is 304 wide and 240 - 31 - 8 = 201
  // high.
  TPoint o = ClientOffset();
  int32_t b = o.X;
  return {0, 0, std::max(0, Width() - 2 * b), std::max(0, Height() - o.Y - b)};
}

TPoint TCustomForm::ClientOffset() const {
  if (FBorderStyle == bsNone) return {0, 0};
  int32_t b = FBorderStyle == bsSizeable || FBorderStyle == bsSizeToolWin ? 8 : 3;
  return {b, b + 23};
}

bool TCustomForm::Showing() const {
  if (!Visible()) return false;
  // A form without a parent stands on its own; an embedded one shows when its parents do.
  return Parent() ? Parent()->Showing() : true;
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) {
  // Values beyond the enumeration fall back to the default style here, as in the two setters
  // below.
  if (v > bsSizeToolWin) v = bsSizeable;
  if (v == FBorderStyle) return;
  FBorderStyle = v;
  Changed(ccOther);
  Realign();
}

void TCustomForm::SetFormStyle(TFormStyle v) {
  if (v > fsStayOnTop) v = fsNormal;
  if (v == FFormStyle) return;
  FFormStyle = v;
  Changed(ccOther);
}

void TCustomForm::SetWindowState(TWindowState v) {
  if (v > wsMaximized) v = wsNormal;
  if (v == FWindowState) return;
  FWindowState = v;
  Changed(ccOther);
}

void TCustomForm::SetMenu(TMainMenu* v) {
  if (v == FMenu) return;
  // The free notification moves with the pointer: it is what lets Notification clear FMenu when
  // the menu is destroyed first.
  if (FMenu) FMenu->RemoveFreeNotification(this);
  FMenu = v;
  if (v) v->FreeNotification(this);
  Changed(ccOther);
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FMenu) FMenu = nullptr;
  if (AComponent == FActiveControl) FActiveControl = nullptr;
}

void TCustomForm::ControlRemoving(TControl* Control) {
  if (!FActiveControl) return;
  auto* w = dynamic_cast<TWinControl*>(Control);
  // Removing a panel also takes away a focused edit inside it, so the test covers everything the
  // control contains. The reference is dropped without an exit handler, and the screen's event
  // runs just when this form is the active one.
  if (FActiveControl == Control || (w && w->ContainsControl(FActiveControl))) {
    FActiveControl = nullptr;
    if (Screen().OnActiveControlChange.Assigned() && Screen().ActiveCustomForm() == this)
      Screen().OnActiveControlChange(&Screen());
  }
}

void TCustomForm::ControlDestroying(TControl* Control) { ControlRemoving(Control); }

bool TCustomForm::Active() const { return Screen().ActiveCustomForm() == this; }

void TCustomForm::FocusControl(TWinControl* Control) {
  // Focusing the form itself means that no control in it has the focus.
  if (Control == this) Control = nullptr;
  if (Control) {
    if (Control->ParentForm() != this) throw EInvalidOperation(u"Invalid parent form for " + Control->Name());
    // A hidden form may take a control that cannot be focused yet; FocusFirst checks it when the
    // form is shown.
    if (Visible() && !Control->CanFocus()) throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
  }
  if (Control == FActiveControl) {
    if (Visible() && !Active()) Screen().SetActiveForm(this);
    return;
  }
  TWinControl* old = FActiveControl;
  // Stored before the exit handler runs, so the handler already sees the new control and a focus
  // change it makes itself is not overwritten.
  FActiveControl = Control;
  if (old && Visible()) old->DoExit();
  // An exit handler may move the focus itself.
  if (FActiveControl != Control) return;
  if (Control && Visible()) {
    Control->DoEnter();
    UIBackend().FocusChanged(Control);
  }
  // Activating the form raises the screen's form event; if the form was active already, the
  // control event is raised instead.
  if (Visible() && !Active()) Screen().SetActiveForm(this);
  else if (Active()) Screen().OnActiveControlChange(&Screen());
}

void TCustomForm::SetActiveControl(TWinControl* Control) {
  // While loading or hidden, the control is stored unchecked and without events. Loaded drops one
  // that belongs to another form, and FocusFirst replaces one that cannot be focused.
  if (IsLoading() || !Visible()) {
    FActiveControl = Control;
    return;
  }
  FocusControl(Control);
}

void TCustomForm::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation(u"Cannot focus a disabled or invisible window");
  Screen().SetActiveForm(this);
}

void TCustomForm::FocusFirst() {
  // The stored control wins if it can take the focus; then come two searches, the second without
  // the restriction of the first. DoEnter runs for a newly chosen control, while one that was
  // already stored is just reported to the backend.
  TWinControl* target = FActiveControl;
  if (target && !target->CanFocus()) target = nullptr;
  if (!target) target = FindNextControl(nullptr, true, true, false);
  if (!target) target = FindNextControl(nullptr, true, false, false);
  if (target && target != FActiveControl) {
    FActiveControl = target;
    target->DoEnter();
    UIBackend().FocusChanged(target);
  } else if (target) {
    UIBackend().FocusChanged(target);
  }
}

void TCustomForm::PlaceOnFirstShow() {
  if (FPlaced || Parent()) return;
  // Marked before any placing, so a form that is hidden and shown again stays where the user left
  // it.
  FPlaced = true;
  TRect scr = UIBackend().ScreenRect();
  // The screen is the fallback: poMainFormCenter without another main form centres there.
  // poOwnerFormCenter tries the owner, then the main form, then the screen.
  TRect on = scr;
  TCustomForm* main = Application().MainForm();
  if (FPosition == poMainFormCenter && main && main != this) on = main->BoundsRect();
  if (FPosition == poOwnerFormCenter) {
    if (auto* o = dynamic_cast<TCustomForm*>(Owner())) on = o->BoundsRect();
    else if (main && main != this) on = main->BoundsRect();
  }
  switch (FPosition) {
    case poScreenCenter:
    case poDesktopCenter:
    case poMainFormCenter:
    case poOwnerFormCenter:
      // On a 1920 by 1080 screen, a 320 by 240 form goes to (800, 420). A form larger than its
      // target gets a negative offset and sticks out equally on both sides.
      SetBounds(on.Left + (on.Width() - Width()) / 2, on.Top + (on.Height() - Height()) / 2, Width(), Height());
      break;
    default: break;
  }
}

void TCustomForm::SetVisible(bool v) {
  if (v == Visible()) {
    if (v && !Active() && !Parent()) Screen().SetActiveForm(this);
    return;
  }
  if (v) {
    // An MDI child needs a main form of style fsMDIForm other than itself. The check comes before
    // any change, so a refused form stays as it was.
    if (FFormStyle == fsMDIChild) {
      TCustomForm* main = Application().MainForm();
      if (!main || main->FormStyle() != fsMDIForm || main == this)
        throw EInvalidOperation(u"Cannot create form. No MDI forms are currently active");
    }
    PlaceOnFirstShow();
    Handle();
    // DoShow runs while Visible() is still false; an exception from it leaves the form hidden.
    // Activation has to wait until the form is visible, and the focus until it is active.
    DoShow();
    FFormState |= fsVisible;
    TControl::SetVisible(true);
    Realign();
    if (!Parent()) Screen().SetActiveForm(this);
    if (Active()) FocusFirst();
  } else {
    DoHide();
    FFormState &= ~fsVisible;
    TControl::SetVisible(false);
    // A hidden form must not stay active, so activation passes to the next candidate, or to none.
    if (Active()) Screen().SetActiveForm(Screen().NextActiveForm(this));
  }
}

void TCustomForm::Show() {
  SetVisible(true);
  if (!Parent()) {
    // For a form that is already visible and active, SetActiveForm returns at once, so raising it
    // needs a call of its own.
    BringToFront();
    Screen().SetActiveForm(this);
  }
}

void TCustomForm::Hide() { SetVisible(false); }

bool TCustomForm::CloseQuery() {
  // An MDI frame asks its children first; the first refusal settles the answer, and the frame's
  // own handler is not asked.
  if (FFormStyle == fsMDIForm)
    for (int i = 0; i < MDIChildCount(); ++i)
      if (!MDIChildren(i)->CloseQuery()) return false;
  bool can = true;
  OnCloseQuery(this, can);
  return can;
}

void TCustomForm::Close() {
  if (FFormState & fsModal) {
    // A modal form is not closed here: the result ends the wait in ShowModal, which then asks the
    // handlers through CloseModal.
    FModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  // This is the default action, which DoClose may change through its argument. An MDI child is
  // minimised if it has that icon and otherwise stays open; other forms are hidden.
  TCloseAction a = FFormStyle == fsMDIChild ? ((FBorderIcons & biMinimize) ? caMinimize : caNone) : caHide;
  DoClose(a);
  if (a == caNone) return;
  // For the main form, any action but caNone ends the application, whichever one was chosen.
  if (Application().MainForm() == this) {
    Application().Terminate();
    return;
  }
  switch (a) {
    case caHide: Hide(); break;
    case caMinimize: SetWindowState(wsMinimized); break;
    default: Release(); break;
  }
}

// Decides whether a modal result stands. A refusal, caNone or an exception sets it back to mrNone,
// and the loop in ShowModal goes on. caFree is noted for later, and caHide needs nothing here
// because ShowModal hides the form itself.
void TCustomForm::CloseModal() {
  try {
    TCloseAction a = caNone;
    if (CloseQuery()) {
      a = caHide;
      DoClose(a);
    }
    switch (a) {
      case caNone: FModalResult = mrNone; break;
      case caFree: FReleaseAfterModal = true; break;
      default: break;
    }
  } catch (const Exception& e) {
    FModalResult = mrNone;
    Application().HandleException(this, e);
  }
}

void TCustomForm::Release() {
  if (FFormState & fsModal) {
    FReleaseAfterModal = true;
    return;
  }
  // Posted rather than freed at once, so a handler of this form that is still running can return
  // before WndProc frees the form.
  Application().PostMessage(Handle(), CM_RELEASE);
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || (FFormState & fsModal) || FFormStyle == fsMDIChild)
    throw EInvalidOperation(u"Cannot make a visible window modal");
  TScreen& scr = Screen();
  TCustomForm* before = scr.ActiveCustomForm();
  // The earlier form can be destroyed during the wait. The handle reveals that later without
  // touching the pointer.
  TObjectHandle beforeHandle = ObjectToHandle(before);
  TModalFrame frame;
  FModalFrame = &frame;
  FFormState |= fsModal;
  scr.FModal.push_back(this);
  FModalResult = mrNone;
  TUIBackend& backend = UIBackend();
  // The list entry goes in either case, since that just compares the address. The members are left
  // alone once the form is destroyed.
  auto leave = [&] {
    auto& m = scr.FModal;
    m.erase(std::remove(m.begin(), m.end(), this), m.end());
    if (frame.Destroyed) return;
    FModalFrame = nullptr;
    FFormState &= ~fsModal;
  };
  try {
    Show();
    backend.BeginModal(this);
    // A close refused while nothing is left to answer would be asked again
    // forever: the second time the wait ends without asking.
    bool refusedWhenStarved = false;
    do {
      bool input = Application().HandleMessage(this);
      // This test comes before any member is read, because the message may have destroyed the
      // form.
      if (frame.Destroyed) break;
      bool starved = false;
      if (!input && FModalResult == mrNone) {
        if (refusedWhenStarved) {
          FModalResult = mrCancel;
          break;
        }
        // No input can come any more, so the backend is asked for an answer, and mrNone from it
        // counts as cancel. If CloseModal refuses that answer, the next pass without input sets
        // mrCancel and leaves without asking; a pass with input in between clears the memory of
        // the refusal.
        FModalResult = backend.ModalStarved(this);
        if (FModalResult == mrNone) FModalResult = mrCancel;
        starved = true;
      }
      if (Application().Terminated()) FModalResult = mrCancel;
      if (FModalResult != mrNone) CloseModal();
      refusedWhenStarved = starved && FModalResult == mrNone;
    } while (!frame.Destroyed && FModalResult == mrNone);
  } catch (...) {
    // The modal state is undone before hiding, so the form is off the modal list when the next
    // active form is chosen.
    leave();
    if (!frame.Destroyed && Visible()) Hide();
    throw;
  }
  if (frame.Destroyed) {
    leave();
    return mrCancel;
  }
  // Copied first, because the hide handlers below can still change FModalResult.
  TModalResult result = FModalResult;
  backend.EndModal(this, result);
  leave();
  Hide();
  // Hide has already activated some form; this puts back the one that was active before the call,
  // if it still exists and is visible.
  if (beforeHandle && IsLiveHandle(beforeHandle) && before->Visible()) scr.SetActiveForm(before);
  if (FReleaseAfterModal) {
    FReleaseAfterModal = false;
    // This has to follow leave(): with fsModal still set, Release would just set the flag again.
    Release();
  }
  return result;
}

void TCustomForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_CLOSE: Close(); return;
    // Free ends the form's life, so nothing may touch it after this line.
    case CM_RELEASE: Free(); return;
    default: break;
  }
  inherited::WndProc(Message);
}

void TCustomForm::Loaded() {
  inherited::Loaded();
  if (FActiveControl && FActiveControl->ParentForm() != this) FActiveControl = nullptr;
}

int TCustomForm::MDIChildCount() const {
  if (FFormStyle != fsMDIForm) return 0;
  int n = 0;
  for (int i = 0; i < Screen().FormCount(); ++i)
    if (Screen().Forms(i)->FormStyle() == fsMDIChild) ++n;
  return n;
}

TCustomForm* TCustomForm::MDIChildren(int i) const {
  if (FFormStyle == fsMDIForm)
    for (int k = 0, n = 0; k < Screen().FormCount(); ++k)
      if (Screen().Forms(k)->FormStyle() == fsMDIChild && n++ == i) return Screen().Forms(k);
  throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
}

TCustomForm* TCustomForm::ActiveMDIChild() const {
  if (FFormStyle != fsMDIForm) return nullptr;
  TCustomForm* a = Screen().ActiveCustomForm();
  return a && a->FormStyle() == fsMDIChild ? a : nullptr;
}

// ---- TDataModule ----

TDataModule::TDataModule(TComponent* AOwner) : TComponent(AOwner) { Screen().FDataModules.push_back(this); }

TDataModule::~TDataModule() {
  auto& v = Screen().FDataModules;
  // Finds nothing if BeforeDestruction has already removed the module; it matters for one
  // destroyed without that step.
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void TDataModule::BeforeDestruction() {
  if (FCreated) OnDestroy(this);
  auto& v = Screen().FDataModules;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  inherited::BeforeDestruction();
}

void TDataModule::DoCreate() {
  if (FCreated) return;
  FCreated = true;
  OnCreate(this);
}

// ---- TScreen ----

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}

TScreen::~TScreen() { delete FFonts; }

TCustomForm* TScreen::Forms(int i) const {
  if (i < 0 || i >= FormCount()) throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  return FForms[size_t(i)];
}

TDataModule* TScreen::DataModules(int i) const {
  if (i < 0 || i >= DataModuleCount()) throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  return FDataModules[size_t(i)];
}

TCustomForm* TScreen::FindForm(UnicodeStringView Name) const {
  // Searched from the end, so of two forms with the same name the one later in the list is found.
  for (auto it = FForms.rbegin(); it != FForms.rend(); ++it)
    if (SameText((*it)->Name(), Name)) return *it;
  return nullptr;
}

TWinControl* TScreen::ActiveControl() const { return FActiveForm ? FActiveForm->ActiveControl() : nullptr; }

int32_t TScreen::Width() const { return UIBackend().ScreenRect().Width(); }
int32_t TScreen::Height() const { return UIBackend().ScreenRect().Height(); }

TStrings* TScreen::Fonts() {
  // The list is fixed, is made on the first call and belongs to the screen, which deletes it;
  // callers must not.
  if (!FFonts) {
    auto* l = new TStringList;
    for (const char16_t* n :
         {u"Arial", u"Courier New", u"Microsoft Sans Serif", u"Segoe UI", u"Tahoma", u"Times New Roman", u"Verdana"})
      l->Add(n);
    FFonts = l;
  }
  return FFonts;
}

bool TScreen::IsBlocked(const TCustomForm* Form) const {
  TCustomForm* m = ModalForm();
  // The modal form itself is open to input, and without a modal form nothing is blocked.
  if (!m || !Form || Form == m) return false;
  // A form embedded in the modal form is part of it.
  for (const TControl* c = Form; c; c = c->Parent())
    if (c == m) return false;
  return true;
}

void TScreen::RemoveForm(TCustomForm* f) {
  FForms.erase(std::remove(FForms.begin(), FForms.end(), f), FForms.end());
  FModal.erase(std::remove(FModal.begin(), FModal.end(), f), FModal.end());
  if (FActiveForm == f) {
    // Cleared before the next form is activated, so SetActiveForm does not call Deactivate on a
    // form being destroyed. The change event is raised once either way: by SetActiveForm, or here
    // when no form is left.
    FActiveForm = nullptr;
    TCustomForm* next = NextActiveForm(f);
    if (next) SetActiveForm(next);
    else OnActiveFormChange(this);
  }
}

TCustomForm* TScreen::NextActiveForm(TCustomForm* f) const {
  // A visible modal form comes first. Otherwise it is the last form in the list that is visible
  // and has no parent.
  if (TCustomForm* m = ModalForm(); m && m != f && m->Visible()) return m;
  for (auto it = FForms.rbegin(); it != FForms.rend(); ++it)
    if (*it != f && (*it)->Visible() && !(*it)->Parent()) return *it;
  return nullptr;
}

void TScreen::SetActiveForm(TCustomForm* f) {
  if (f == FActiveForm) return;
  TCustomForm* old = FActiveForm;
  // The new form is stored before the old one's Deactivate, whose handler may activate a third
  // form. The nested call then completes that change, and the test below keeps this one from
  // activating f as well.
  FActiveForm = f;
  if (old) {
    old->FFormState &= ~fsActivated;
    old->Deactivate();
  }
  if (f && FActiveForm == f) {
    if (f->HandleAllocated()) TWindowManager::Instance().BringWindowToTop(f->Handle());
    f->FFormState |= fsActivated;
    f->Activate();
  }
  OnActiveFormChange(this);
}

// ---- TApplication ----

namespace {

// The application's own window: what other processes find as the
// application, closed by WM_CLOSE or WM_QUIT.
class TApplicationWindow : public TWinControl {
 public:
  TApplicationWindow() : TWinControl(nullptr) { TControl::SetVisible(false); }
  bool IsTopLevel() const override { return true; }
  UnicodeString WindowClassName() const override { return u"TApplication"; }
  void WndProc(TMessage& Message) override {
    // The message stops here: it ends the application's loop instead of closing this window.
    if (Message.Msg == WM_CLOSE || Message.Msg == WM_QUIT) {
      Application().Terminate();
      return;
    }
    TWinControl::WndProc(Message);
  }
};

}  // namespace

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner), FWindow(new TApplicationWindow) {
  // The title starts as the program's file name without its extension, so "Demo.exe" gives "Demo".
  FTitle = ChangeFileExt(ExtractFileName(ExeName()), u"");
  FWindow->SetText(FTitle);
}

void TApplication::SetTitle(const UnicodeString& v) {
  FTitle = v;
  FWindow->SetText(v);
}

TApplication::~TApplication() { FWindow->Free(); }

HWND TApplication::Handle() { return FWindow->Handle(); }

UnicodeString TApplication::ExeName() const {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  // readlink adds no terminating zero, so n sets the length. Just the file name is used, placed
  // behind GetAppDir(); if the link cannot be read, the name is "qd4".
  UnicodeString name = n > 0 ? ExtractFileName(Utf8ToUnicode(buf.substr(0, size_t(n)))) : UnicodeString(u"qd4");
  return GetAppDir() + name;
}

TCustomForm* TApplication::CreateForm(TClass AClass) {
  if (!AClass || !AClass->InheritsFrom(TCustomForm::StaticClass()))
    throw EInvalidCast(u"Invalid class typecast: not a form class");
  auto* f = static_cast<TCustomForm*>(AClass->Create(this));
  try {
    f->DoCreate();
  } catch (...) {
    // A form whose OnCreate fails is freed and the exception passed on, so the caller gets no
    // half-made form and it does not become the main form.
    f->Free();
    throw;
  }
  // The first form to get through OnCreate becomes the main form; during that handler MainForm()
  // is still null.
  if (!FMainForm) FMainForm = f;
  return f;
}

void TApplication::SetMainForm(TCustomForm* f) { FMainForm = f; }

void TApplication::SetHint(const UnicodeString& v) {
  if (v == FHint) return;
  FHint = v;
  Notify(&TApplication::OnHint, &TApplicationEvents::OnHint);
}

bool TApplication::PostMessage(HWND Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  // A window that is not a control of this process goes to the system-wide function, not into the
  // queue.
  if (!FindControl(Window)) return qd4::PostMessage(Window, Msg, WParam, LParam);
  if (Msg == WM_COPYDATA) return false;  // its data would be gone before the loop runs it
  {
    // The lock ends with this block, before Wake, so the loop being woken does not have to wait
    // for it.
    std::lock_guard<std::mutex> g(FQueueLock);
    FQueue.push_back({Window, {Msg, WParam, LParam, 0}});
  }
  UIBackend().Wake();
  return true;
}

intptr_t TApplication::SendMessage(HWND Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam) {
  // Runs the handler at once, ahead of anything queued, and an exception from it reaches the
  // caller.
  TWinControl* c = FindControl(Window);
  return c ? c->Perform(Msg, WParam, LParam) : qd4::SendMessage(Window, Msg, WParam, LParam);
}

bool TApplication::ProcessMessage() {
  TQueued q;
  bool queued;
  {
    // The message is copied out and the lock released before any handler runs, as a handler may
    // post again and would block on the same mutex.
    std::lock_guard<std::mutex> g(FQueueLock);
    queued = !FQueue.empty();
    if (queued) {
      q = FQueue.front();
      FQueue.pop_front();
    }
  }
  // Messages from the user's other processes come through the window manager.
  if (!queued) return TWindowManager::Instance().ProcessMessages(0);
  bool handled = false;
  // OnMessage sees each queued message first and can consume it, WM_QUIT included.
  OnMessage(q.Message, handled);
  if (handled) return true;
  if (q.Message.Msg == WM_QUIT) {
    Terminate();
    return true;
  }
  try {
    // The window may have gone since the message was posted; the message is then dropped but still
    // counts as processed. Key messages are offered to QueuedKeyMessage before the control's own
    // WndProc.
    if (TWinControl* c = FindControl(q.Window))
      if (!QueuedKeyMessage(c, q.Message)) c->WndProc(q.Message);
  } catch (const Exception& e) {
    HandleException(this, e);
  }
  return true;
}

void TApplication::Idle() {
  bool done = true;
  try {
    OnIdle(this, done);
  } catch (const Exception& e) {
    HandleException(this, e);
  }
}

// Runs one message if there is one; otherwise it runs the idle handler, looks again because that
// handler may have posted something, and then waits for input. False means that the wait brought
// nothing: Run then ends, and ShowModal asks the backend for an answer.
bool TApplication::HandleMessage(TCustomForm* ModalForm) {
  if (ProcessMessage()) return true;
  Idle();
  if (ProcessMessage()) return true;
  try {
    return UIBackend().WaitInput(ModalForm);
  } catch (const Exception& e) {
    // A handler run by the input failed: the loop reports it and goes on.
    HandleException(this, e);
    return true;
  }
}

void TApplication::ProcessMessages() {
  // Messages posted by the handlers are run in the same call, so it returns once nothing is
  // waiting.
  while (ProcessMessage()) {
  }
}

void TApplication::Initialize() {
  FTerminated = false;
  std::lock_guard<std::mutex> g(FQueueLock);
  // Messages posted before this call are discarded.
  FQueue.clear();
}

void TApplication::Run() {
  if (FMainForm && FShowMainForm && !FMainForm->Visible()) {
    // The minimised state is announced before the form is shown.
    if (FMainForm->WindowState() == wsMinimized) Minimize();
    FMainForm->Show();
  }
  while (!FTerminated) {
    if (!HandleMessage(nullptr)) break;
  }
  // The loop also ends when no input can come; setting the flag makes both endings look the same
  // to code that asks Terminated().
  FTerminated = true;
}

void TApplication::HandleException(TObject* Sender, const Exception& E) {
  // An assigned handler replaces the message box completely, so it also receives EAbort, which
  // ShowException passes over in silence.
  if (OnException.Assigned()) {
    OnException(Sender, E);
    return;
  }
  ShowException(E);
}

void TApplication::ShowException(const Exception& E) {
  if (dynamic_cast<const EAbort*>(&E)) return;
  UnicodeString msg = E.Message();
  // The last character is compared by its code: "Not found" gets a full stop, while a text ending
  // in ".", "!" or ")" stays as it is.
  if (!msg.empty() && msg.back() > u'.') msg += u".";
  MessageBox(msg, FTitle, MB_OK | MB_ICONERROR);
}

int32_t TApplication::MessageBox(const UnicodeString& Text, const UnicodeString& Caption, uint32_t Flags) {
  return MessageBoxRequest(Text, Caption, Flags);
}

void TApplication::Activate() {
  // Handlers run on a change of state alone, so repeated calls are harmless; the three methods
  // below work the same way.
  if (FActive) return;
  FActive = true;
  Notify(&TApplication::OnActivate, &TApplicationEvents::OnActivate);
}

void TApplication::Deactivate() {
  if (!FActive) return;
  FActive = false;
  Notify(&TApplication::OnDeactivate, &TApplicationEvents::OnDeactivate);
}

void TApplication::Minimize() {
  if (FMinimized) return;
  FMinimized = true;
  Notify(&TApplication::OnMinimize, &TApplicationEvents::OnMinimize);
}

void TApplication::Restore() {
  if (!FMinimized) return;
  FMinimized = false;
  Notify(&TApplication::OnRestore, &TApplicationEvents::OnRestore);
}

void TApplication::AddEvents(TApplicationEvents* Events) { FEvents.push_back(Events); }

void TApplication::RemoveEvents(TApplicationEvents* Events) { std::erase(FEvents, Events); }

void TApplication::Notify(TNotifyEvent TApplication::*Own, TNotifyEvent TApplicationEvents::*Each) {
  (this->*Own)(this);
  // The loop runs over a copy because a handler may add or remove entries. Each one is looked up
  // in the live list before its call, so an object removed meanwhile is skipped, and one added
  // meanwhile waits for the next notification.
  const std::vector<TApplicationEvents*> all = FEvents;
  for (TApplicationEvents* e : all)
    if (std::find(FEvents.begin(), FEvents.end(), e) != FEvents.end()) (e->*Each)(this);
}

void TApplication::BringToFront() {
  if (FMainForm && FMainForm->Visible()) Screen().SetActiveForm(FMainForm);
}

}  // namespace qd4
