/*
 * Empties the editor a button is bound to. Binding registers the button for the editor's removal
 * notice, and Notification then drops the pointer, so a later click does not reach a freed
 * control. A click goes to an assigned OnClick first; without one, the editor's class decides how
 * it is cleared.
 */
#include "host/unClearButton.h"

#include "host/CData.h"
#include "host/Zor_Reg.h"
#include "host/unDMZor.h"
#include "platform/classes/Published.h"
#include "platform/ui/ImgList.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TAdvClearButton, TcxButton) {
  r.AddProperty(Published(u"ClearControl", &TAdvClearButton::ClearControl, &TAdvClearButton::SetClearControl));
}

TAdvClearButton::TAdvClearButton(TComponent* AOwner) : TcxButton(AOwner) {
  SetBounds(Left(), Top(), 21, 21);
  SetHint(u"Очистить параметр");
  SetShowHint(true);
  SetCursor(crHandPoint);
  SetTabStop(false);
  if (dmZor) {
    Images = dmZor->ImageList;
    ImageIndex = ClearImageIndex;
  }
}

void TAdvClearButton::SetClearControl(TControl* Value) {
  // The old editor's registration is dropped before the pointer to it is overwritten.
  if (FControl) FControl->RemoveFreeNotification(this);
  FControl = Value;
  if (!Value) return;
  Value->FreeNotification(this);
  // Placed once, at binding: an editor moved or resized later needs binding again.
  SetBounds(Value->Left() + Value->Width(), Value->Top(), Width(), Value->Height());
}

void TAdvClearButton::Notification(TComponent* AComponent, TOperation Operation) {
  TcxButton::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FControl) FControl = nullptr;
}

void TAdvClearButton::Click() {
  if (OnClick) {
    TcxButton::Click();
    return;
  }
  // The first cast that matches wins, so a derived class must be tested before its base.
  if (auto* e = dynamic_cast<TcxMRUEdit*>(FControl)) {
    e->SetText(u"");
  } else if (auto* e = dynamic_cast<TcxButtonEdit*>(FControl)) {
    e->SetText(u"");
    e->SetTag(0);
  } else if (auto* e = dynamic_cast<TcxLookupComboBox*>(FControl)) {
    e->SetEditValue(Null());
  } else if (auto* e = dynamic_cast<TcxDateEdit*>(FControl)) {
    e->SetEditValue(Null());
  } else if (auto* e = dynamic_cast<TcxTextEdit*>(FControl)) {
    e->SetText(u"");
  }
}

void RegisterClearButton() { RegisterComponents(u"ZorScript", {TAdvClearButton::StaticClass()}); }

}  // namespace qd4
