// TTrayIcon: the program's icon in the notification area of the desktop,
// with its hint and its pop-up menu.
//
// This is the model: the backend shows it while Visible and calls Click and
// DblClick for the user's clicks; the headless backend shows nothing (the
// scripted user acts on forms), so clicks come from the program itself.
#pragma once

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TPopupMenu;

class TTrayIcon : public TComponent {
  QD4_DECLARE_CLASS(TTrayIcon, TComponent)

 public:
  explicit TTrayIcon(TComponent* AOwner = nullptr) : TComponent(AOwner) {}

  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  const UnicodeString& Hint() const { return FHint; }
  void SetHint(const UnicodeString& v) { FHint = v; }
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  // The menu shown on a right click; freeing it unbinds it.
  void SetPopupMenu(TPopupMenu* Value);

  // A click and a double click on the icon: OnClick, OnDblClick.
  void Click() { OnClick(this); }
  void DblClick() { OnDblClick(this); }

  void Notification(TComponent* AComponent, TOperation Operation) override;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;

 private:
  bool FVisible = false;
  UnicodeString FHint;
  TPopupMenu* FPopupMenu = nullptr;
};

}  // namespace qd4
