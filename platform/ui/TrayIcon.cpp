/*
 * Registers the tray icon's published properties and events, and tracks the bound menu through
 * free notifications, so the plain pointer never outlives the menu it names.
 */
#include "platform/ui/TrayIcon.h"

#include "platform/classes/Published.h"
#include "platform/ui/Menus.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TTrayIcon, TComponent) {
  r.AddProperty(Published(u"Hint", &TTrayIcon::Hint, &TTrayIcon::SetHint));
  r.AddProperty(Published(u"PopupMenu", &TTrayIcon::PopupMenu, &TTrayIcon::SetPopupMenu));
  r.AddProperty(Published(u"Visible", &TTrayIcon::Visible, &TTrayIcon::SetVisible));
  r.AddEvent(EventProperty(u"OnClick", u"TNotifyEvent", &TTrayIcon::OnClick));
  r.AddEvent(EventProperty(u"OnDblClick", u"TNotifyEvent", &TTrayIcon::OnDblClick));
}

void TTrayIcon::SetPopupMenu(TPopupMenu* Value) {
  if (FPopupMenu == Value) return;
  // The old menu is released before the new one is bound; otherwise it would go on notifying an
  // icon that no longer uses it.
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = Value;
  if (Value) Value->FreeNotification(this);
}

void TTrayIcon::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

}  // namespace qd4
