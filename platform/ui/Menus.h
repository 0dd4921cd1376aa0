// Menus: TMenuItem, TMenu with its root item, TMainMenu and TPopupMenu, and
// shortcuts.
//
// An item owns its child items.  Delete and Remove take a child out without
// freeing it; Clear frees them all.  In the form stream the items of a menu are
// written inside the menu, and child items inside their item.
#pragma once

#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streamable.h"
#include "platform/ui/UITypes.h"

namespace qd4 {

class TMenu;
class TCustomImageList;
class TBasicAction;

// A key with shift bits: 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
using TShortCut = uint16_t;
TShortCut ShortCut(uint16_t Key, TShiftState Shift);
void ShortCutToKey(TShortCut ShortCut, uint16_t& Key, TShiftState& Shift);
// "Ctrl+S", "F10", "Shift+Del"; "" for 0.
UnicodeString ShortCutToText(TShortCut ShortCut);
// 0 for a text that names no shortcut.
TShortCut TextToShortCut(UnicodeStringView Text);

class TMenuItem : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TMenuItem, TComponent)

 public:
  explicit TMenuItem(TComponent* AOwner = nullptr);
  ~TMenuItem() override;

  int Count() const { return static_cast<int>(FItems.size()); }
  // An index outside raises EMenuError "Menu index out of range".
  TMenuItem* Items(int i) const;
  TMenuItem* Parent() const { return FParent; }
  int MenuIndex() const;
  int IndexOf(const TMenuItem* Item) const;
  // Raises EMenuError "Menu inserted twice" for an item that already has a parent.
  void Add(TMenuItem* Item);
  void Insert(int Index, TMenuItem* Item);
  void Delete(int Index);
  void Remove(TMenuItem* Item);
  void Clear();
  TMenu* GetParentMenu() const;
  TMenuItem* Find(UnicodeStringView ACaption) const;

  const UnicodeString& Caption() const { return FCaption; }
  void SetCaption(const UnicodeString& v) { FCaption = v; }
  bool IsLine() const { return FCaption == u"-"; }
  bool Checked() const { return FChecked; }
  void SetChecked(bool v);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v) { FEnabled = v; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool v) { FVisible = v; }
  bool Default() const { return FDefault; }
  void SetDefault(bool v) { FDefault = v; }
  bool RadioItem() const { return FRadioItem; }
  void SetRadioItem(bool v) { FRadioItem = v; }
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool v) { FAutoCheck = v; }
  uint8_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(uint8_t v) { FGroupIndex = v; }
  TShortCut ShortCutValue() const { return FShortCut; }
  void SetShortCut(TShortCut v) { FShortCut = v; }
  const UnicodeString& Hint() const { return FHint; }
  void SetHint(const UnicodeString& v) { FHint = v; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t v) { FImageIndex = v; }

  // AutoCheck toggles Checked, then OnClick (or the action, without one).
  virtual void Click();
  // Shows the action's caption, state, hint, image and shortcut.
  TBasicAction* Action() const { return FAction; }
  void SetAction(TBasicAction* v);
  void ActionChanged();
  void Notification(TComponent* AComponent, TOperation Operation) override;

  bool HasParent() const override { return FParent != nullptr; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

  TNotifyEvent OnClick;

 private:
  friend class TMenu;
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr;  // for a menu's root item
  UnicodeString FCaption;
  bool FChecked = false;
  bool FEnabled = true;
  bool FVisible = true;
  bool FDefault = false;
  bool FRadioItem = false;
  bool FAutoCheck = false;
  uint8_t FGroupIndex = 0;
  TShortCut FShortCut = 0;
  UnicodeString FHint;
  int32_t FImageIndex = -1;
  TBasicAction* FAction = nullptr;
};

QD4_DECLARE_EXCEPTION(EMenuError, Exception)

class TMenu : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TMenu, TComponent)

 public:
  explicit TMenu(TComponent* AOwner = nullptr);
  ~TMenu() override;

  // The root item; its children are the menu's top-level items.
  TMenuItem* Items() const { return FItems; }
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* v);
  // The item with that shortcut (visible and enabled, searched depth first), nullptr when none.
  TMenuItem* FindItemByShortCut(TShortCut ShortCut) const;

  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TMenuItem* FItems;
  TCustomImageList* FImages = nullptr;
};

class TMainMenu : public TMenu {
  QD4_DECLARE_CLASS(TMainMenu, TMenu)

 public:
  explicit TMainMenu(TComponent* AOwner = nullptr) : TMenu(AOwner) {}
  bool AutoMerge = false;
};

using TPopupAlignment = int32_t;

class TPopupMenu : public TMenu {
  QD4_DECLARE_CLASS(TPopupMenu, TMenu)

 public:
  explicit TPopupMenu(TComponent* AOwner = nullptr);

  // OnPopup, then the backend shows the menu at the screen position.
  virtual void Popup(int32_t X, int32_t Y);
  TComponent* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TComponent* v);
  bool AutoPopup() const { return FAutoPopup; }
  void SetAutoPopup(bool v) { FAutoPopup = v; }
  TPopupAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TPopupAlignment v) { FAlignment = v; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TNotifyEvent OnPopup;

 private:
  TComponent* FPopupComponent = nullptr;
  bool FAutoPopup = true;
  TPopupAlignment FAlignment = 0;
};

}  // namespace qd4
