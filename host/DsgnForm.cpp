/*
 * Gives designed forms their scripts, parameters and messages, and hosts them as tabs of the main
 * window. Tab handling rests on one rule: a form is the first control of its own tab sheet, so
 * lookup, closing and activation all go by control 0. Closing a tab asks the form first and then
 * closes it. If that destroys the form, its destructor calls the main window's Notification, which
 * frees the tab as well. Code that runs after a close must therefore check a handle before it
 * touches the form or the tab again.
 */
#include "host/DsgnForm.h"

#include "host/CData.h"
#include "host/HostMessageBox.h"
#include "host/MainData.h"
#include "host/unDMZor.h"
#include "platform/classes/Published.h"
#include "platform/os/Messages.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/VarArray.h"
#include "platform/ui/AppEvnts.h"
#include "platform/uipack/cxMisc.h"
#include "script/fs_iinterpreter.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TDesignForm, TdxRibbonForm) {
  r.AddProperty(Published(u"HideForm", &TDesignForm::HideForm, &TDesignForm::SetHideForm));
  r.AddProperty(Published(u"ModalForm", &TDesignForm::ModalForm, &TDesignForm::SetModalForm));
  r.AddProperty(Published(u"Kid_Form", &TDesignForm::Kid_Form, &TDesignForm::SetKid_Form));
  r.AddProperty(Published(u"FormImageIndex", &TDesignForm::FormImageIndex, &TDesignForm::SetFormImageIndex));
  r.AddProperty(Published(u"Params", &TDesignForm::Params, &TDesignForm::SetParams));
}

TDesignForm::TDesignForm(TComponent* AOwner) : TdxRibbonForm(AOwner) {
  SetCaption(u"DesignForm");
  SetPosition(poOwnerFormCenter);
}

// The scripts go while the form is still whole, and scrCode is set to nil because WndProc tests
// it. The call to Notification has to be made in this destructor: Notification casts its argument
// to TDesignForm, and that cast gives nil once the base destructors are running.
TDesignForm::~TDesignForm() {
  delete scrEvents;
  scrEvents = nullptr;
  delete scrCode;
  scrCode = nullptr;
  // The owner's own notification comes when the form is no longer a form in
  // a tab; the main window hears it now, while it can still find the tab.
  if (dynamic_cast<TcxTabSheet*>(Parent()))
    if (auto* m = dynamic_cast<TMainFrm*>(Owner())) m->Notification(this, opRemove);
}

// Keeps the caller's address as well as a copy of the value, so the caller's Variant must outlive
// its use here. Nil detaches the form and empties the copy.
void TDesignForm::SetFormParams(Variant* Value) {
  FParams = Value;
  FParamsValue = Value ? *Value : Variant();
}

// Writes straight into the caller's Variant and leaves the copy in FParamsValue as it was. Without
// a caller's Variant the value is dropped.
void TDesignForm::SetParams(const Variant& v) {
  if (FParams) *FParams = v;
}

// Copy data ends here with result 0, whether or not a script handles it; other messages go to
// TForm. The script function InpMessage receives the form, the number as decimal text (dwData 42
// arrives as "42") and the text.
void TDesignForm::WndProc(TMessage& Message) {
  const TCopyDataStruct* cd = CopyDataOf(Message);
  if (!cd) {
    TForm::WndProc(Message);
    return;
  }
  const UnicodeString number = IntToStr(static_cast<uint64_t>(cd->dwData));
  const UnicodeString text = CopyDataText(*cd);
  Message.Result = 0;
  if (!scrCode || !scrCode->Find(u"InpMessage")) return;
  // An Exception raised by the script stops here instead of passing into message dispatch. It goes
  // to the log of MainDM, or to a message box when there is no MainDM.
  try {
    const Variant args[] = {Variant(static_cast<TObject*>(this)), Variant(number), Variant(text)};
    scrCode->CallFunction(u"InpMessage", VarArrayOf(std::span<const Variant>(args)));
  } catch (const Exception& e) {
    const UnicodeString msg = u"Ошибка вызова InpMessage (" + number + u") " + e.Message();
    if (MainDM) MainDM->ExceptionLog(-1, msg, msg);
    else HostMessageBox(msg, u"Ошибка", hbiError);
  }
}

QD4_IMPLEMENT_CLASS(TMainFrm, TDesignForm) {}

TMainFrm::TMainFrm(TComponent* AOwner) : TDesignForm(AOwner) {
  SetCaption(u"QD4");
  SetFormStyle(fsMDIForm);
  SetPosition(poScreenCenter);
  DockSite = new TdxDockSite(this);
  DockSite->SetName(u"DockSite");
  DockSite->SetAlign(alClient);
  DockSite->SetParent(this);
  dpForm = new TdxDockPanel(this);
  dpForm->SetName(u"dpForm");
  dpForm->SetCaption(u"");
  dpForm->SetParent(DockSite);
  dpForm->SetAlign(alClient);
  dpInfo = new TdxDockPanel(this);
  dpInfo->SetName(u"dpInfo");
  dpInfo->SetCaption(u"Информационная панель");
  dpInfo->SetParent(DockSite);
  dpInfo->SetAlign(alBottom);
  pcForm = new TcxPageControl(this);
  pcForm->SetName(u"pcForm");
  pcForm->SetParent(dpForm);
  pcForm->SetAlign(alClient);
  pcForm->SetTabStop(false);
  pcForm->SetShowHint(true);
  pcForm->OnChange = TNotifyEvent(this, &TMainFrm::pcFormChange);
  pcForm->OnPageChanging = TcxPageChangingEvent(this, &TMainFrm::pcFormPageChanging);
  // Close buttons on the active and the hovered tab, through pcFormCanCloseEx.
  pcForm->Properties()->SetCloseButtonMode(cbmActiveAndHoverTabs);
  pcForm->Properties()->SetHotTrack(true);
  // The images are taken once, so dmZor has to exist before the main window is made for the tabs
  // to get them here.
  if (dmZor) pcForm->Properties()->SetImages(dmZor->ImageList);
  pcForm->OnCanCloseEx = TcxPCCanCloseEventEx(this, &TMainFrm::pcFormCanCloseEx);
  DockingManager = new TdxDockingManager(this);
  DockingManager->SetName(u"DockingManager");
  ApplicationEvents = new TApplicationEvents(this);
  ApplicationEvents->SetName(u"ApplicationEvents");
  ApplicationEvents->OnActivate = TNotifyEvent(this, &TMainFrm::ApplicationEventsActivate);
}

TMainFrm::~TMainFrm() {
  // The tabs and their forms go after this part of the window: nothing of it
  // may run then.
  if (pcForm) {
    pcForm->OnChange.Clear();
    pcForm->OnPageChanging.Clear();
    pcForm->OnCanCloseEx.Clear();
  }
}

TcxTabSheet* TMainFrm::GetTabForForm(TCustomForm* AForm) const {
  if (!pcForm || !AForm) return nullptr;
  for (int i = 0; i < pcForm->PageCount(); ++i) {
    TcxTabSheet* t = pcForm->Pages(i);
    if (t->ControlCount() > 0 && t->Controls(0) == AForm) return t;
  }
  return nullptr;
}

void TMainFrm::MDITabSetAddTab(TCustomForm* AForm, const UnicodeString& ACaption, int32_t AImageIndex,
                               const UnicodeString& AHint) {
  if (!AForm) throw EArgumentException(u"Object reference is nil");
  auto* tab = new TcxTabSheet(this);
  tab->SetPageControl(pcForm);
  tab->SetCaption(ACaption.empty() ? AForm->Caption() : ACaption);
  tab->SetHint(AHint);
  int32_t image = AImageIndex;
  // -1 means the form's own image: with FormImageIndex 5, -1 gives 5, while a passed 3 stays 3. A
  // form that is not a TDesignForm keeps -1.
  if (image == -1)
    if (auto* df = dynamic_cast<TDesignForm*>(AForm)) image = df->FormImageIndex();
  tab->ImageIndex = image;
  // The tab is still empty at this point, so a pcFormChange set off by the switch returns at once.
  // That is why it is called again below, when the form is in place and visible.
  pcForm->SetActivePage(tab);
  AForm->SetParent(tab);
  AForm->SetBorderStyle(bsNone);
  AForm->SetAlign(alClient);
  AForm->SetVisible(true);
  pcFormChange(this);
}

// True means that the tab is gone. An index outside the pages gives false, as 3 does with three
// pages.
bool TMainFrm::CloseTab(int ATabIndex) {
  if (!pcForm || ATabIndex < 0 || ATabIndex >= pcForm->PageCount()) return false;
  TcxTabSheet* tab = pcForm->Pages(ATabIndex);
  const TObjectHandle tabHandle = ObjectToHandle(tab);
  bool can = true;
  pcFormCanCloseEx(pcForm, ATabIndex, can);
  // Closing may have destroyed the form and, through Notification, the tab. The tab pointer is
  // then dead, and the answer is already true.
  if (!can || !IsLiveHandle(tabHandle)) return can;
  // A form whose close action kept it shown keeps its tab.
  if (tab->ControlCount() > 0 && tab->Controls(0)->Visible()) return false;
  tab->Free();
  return true;
}

// Not just a question: when CloseQuery agrees, the form is closed here. An empty tab may close,
// but one whose first control is not a form may not.
void TMainFrm::pcFormCanCloseEx(TObject*, int ATabIndex, bool& ACanClose) {
  TcxTabSheet* tab = pcForm->Pages(ATabIndex);
  auto* form = tab->ControlCount() > 0 ? dynamic_cast<TCustomForm*>(tab->Controls(0)) : nullptr;
  if (!form) {
    ACanClose = tab->ControlCount() == 0;
    return;
  }
  ACanClose = form->CloseQuery();
  if (!ACanClose) return;
  // Close may destroy the form, so only the handle can tell whether Visible may still be asked.
  const TObjectHandle h = ObjectToHandle(form);
  form->Close();
  // A form whose close action kept it shown keeps its tab.
  if (IsLiveHandle(h) && form->Visible()) ACanClose = false;
}

void TMainFrm::pcFormChange(TObject* Sender) {
  TcxTabSheet* tab = pcForm ? pcForm->ActivePage() : nullptr;
  if (!tab || tab->ControlCount() == 0) return;
  auto* form = dynamic_cast<TCustomForm*>(tab->Controls(0));
  if (!form) return;
  // Focusing a form that is not the active one activates it (the screen runs
  // its OnActivate and the OnDeactivate of the form before); the active one,
  // or one that cannot take the focus, is told directly.
  if (form->CanFocus() && Screen().ActiveForm() != form) form->SetFocus();
  else form->OnActivate(Sender);
}

void TMainFrm::pcFormPageChanging(TObject* Sender, TcxTabSheet*, bool& AllowChange) {
  // The active page is still the one being left, so its form is the one to be told.
  TcxTabSheet* tab = pcForm->ActivePage();
  // The screen's active form hears of it from the screen, when the next
  // tab's form takes the focus.
  if (tab && tab->ControlCount() > 0)
    if (auto* form = dynamic_cast<TCustomForm*>(tab->Controls(0)))
      if (Screen().ActiveForm() != form) form->OnDeactivate(Sender);
  AllowChange = true;
}

void TMainFrm::ApplicationEventsActivate(TObject* Sender) { pcFormChange(Sender); }

void TMainFrm::Notification(TComponent* AComponent, TOperation Operation) {
  TDesignForm::Notification(AComponent, Operation);
  if (Operation != opRemove || AComponent == this) return;
  auto* form = dynamic_cast<TDesignForm*>(AComponent);
  if (!form) return;
  auto* tab = dynamic_cast<TcxTabSheet*>(form->Parent());
  if (!tab) return;
  // Taking the form out first keeps it clear of the tab's destruction. A repeated notification for
  // the same form then finds no tab and stops.
  form->SetParent(nullptr);
  tab->Free();
}

}  // namespace qd4
