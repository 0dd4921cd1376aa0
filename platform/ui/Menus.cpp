/*
 * Builds menus as trees of TMenuItem and converts shortcuts between a packed number, a key with
 * modifiers, and text. Each TMenu owns a hidden root item whose FMenu points back at it; the
 * entries hang below that root, and GetParentMenu climbs to it to find the menu. A child's FParent
 * and its place in the parent's FItems are always changed together, by Insert and Delete or during
 * destruction. Clicks go to the item's own handler or, without one, to its linked action.
 */
#include "platform/ui/Menus.h"

#include <algorithm>

#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/ActnList.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/UIBackend.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TMenuItem, TComponent) {
  r.AddProperty(Published(u"Action", &TMenuItem::Action, &TMenuItem::SetAction));
  r.AddProperty(Published(u"AutoCheck", &TMenuItem::AutoCheck, &TMenuItem::SetAutoCheck));
  r.AddProperty(Published(u"Caption", &TMenuItem::Caption, &TMenuItem::SetCaption, tkUString, u"TCaption"));
  r.AddProperty(Published(u"Checked", &TMenuItem::Checked, &TMenuItem::SetChecked));
  r.AddProperty(Published(u"Default", &TMenuItem::Default, &TMenuItem::SetDefault));
  r.AddProperty(Published(u"Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled));
  r.AddProperty(Published(u"GroupIndex", &TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex));
  r.AddProperty(Published(u"Hint", &TMenuItem::Hint, &TMenuItem::SetHint));
  r.AddProperty(Published(u"ImageIndex", &TMenuItem::ImageIndex, &TMenuItem::SetImageIndex, tkInteger, u"TImageIndex"));
  r.AddProperty(Published(u"RadioItem", &TMenuItem::RadioItem, &TMenuItem::SetRadioItem));
  r.AddProperty(Published(u"ShortCut", &TMenuItem::ShortCutValue, &TMenuItem::SetShortCut, tkInteger, u"TShortCut"));
  r.AddProperty(Published(u"Visible", &TMenuItem::Visible, &TMenuItem::SetVisible));
  r.AddEvent(EventProperty(u"OnClick", u"TNotifyEvent", &TMenuItem::OnClick));
}

QD4_IMPLEMENT_CLASS(TMenu, TComponent) { r.AddProperty(Published(u"Images", &TMenu::Images, &TMenu::SetImages)); }
QD4_IMPLEMENT_CLASS(TMainMenu, TMenu) {}
QD4_IMPLEMENT_CLASS(TPopupMenu, TMenu) {
  r.AddProperty(
      Published(u"Alignment", &TPopupMenu::Alignment, &TPopupMenu::SetAlignment, tkInteger, u"TPopupAlignment"));
  r.AddProperty(Published(u"AutoPopup", &TPopupMenu::AutoPopup, &TPopupMenu::SetAutoPopup));
  r.AddEvent(EventProperty(u"OnPopup", u"TNotifyEvent", &TPopupMenu::OnPopup));
}

// ---- shortcuts ----

TShortCut ShortCut(uint16_t Key, TShiftState Shift) {
  // The key must fit in the low byte, because the bits above it carry the modifiers. For example,
  // S is 0x53, and with Ctrl the result is 0x4053.
  if (Key & 0xFF00) return 0;
  TShortCut s = Key;
  if (Shift & ssShift) s |= 0x2000;
  if (Shift & ssCtrl) s |= 0x4000;
  if (Shift & ssAlt) s |= 0x8000;
  return s;
}

// The inverse of ShortCut: 0x4053 gives key 0x53 with ssCtrl. Both outputs are overwritten, so
// callers need not initialise them.
void ShortCutToKey(TShortCut ShortCut, uint16_t& Key, TShiftState& Shift) {
  Key = ShortCut & 0xFF;
  Shift = 0;
  if (ShortCut & 0x2000) Shift |= ssShift;
  if (ShortCut & 0x4000) Shift |= ssCtrl;
  if (ShortCut & 0x8000) Shift |= ssAlt;
}

namespace {

UnicodeString KeyName(uint16_t k) {
  // For digits and capital letters the virtual key code equals the character code, so it can be
  // used as the name directly.
  if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z')) return UnicodeString(1, char16_t(k));
  // Covers F1 to F24: VK_F1 + 23 gives 23 + 1 = 24.
  if (k >= VK_F1 && k <= VK_F1 + 23) return u"F" + IntToStr(k - VK_F1 + 1);
  switch (k) {
    case VK_BACK: return u"BkSp";
    case VK_TAB: return u"Tab";
    case VK_RETURN: return u"Enter";
    case VK_ESCAPE: return u"Esc";
    case VK_SPACE: return u"Space";
    case VK_PRIOR: return u"PgUp";
    case VK_NEXT: return u"PgDn";
    case VK_END: return u"End";
    case VK_HOME: return u"Home";
    case VK_LEFT: return u"Left";
    case VK_UP: return u"Up";
    case VK_RIGHT: return u"Right";
    case VK_DOWN: return u"Down";
    case VK_INSERT: return u"Ins";
    case VK_DELETE: return u"Del";
    default: return {};
  }
}

}  // namespace

UnicodeString ShortCutToText(TShortCut s) {
  uint16_t k;
  TShiftState sh;
  ShortCutToKey(s, k, sh);
  UnicodeString name = KeyName(k);
  // A key without a name gives empty text, even if modifiers are set, rather than a bare prefix
  // such as Ctrl+.
  if (name.empty()) return {};
  UnicodeString p;
  // The prefixes have a fixed order, so 0x6053 reads Shift+Ctrl+S.
  if (sh & ssShift) p += u"Shift+";
  if (sh & ssCtrl) p += u"Ctrl+";
  if (sh & ssAlt) p += u"Alt+";
  return p + name;
}

TShortCut TextToShortCut(UnicodeStringView Text) {
  TShiftState sh = 0;
  UnicodeString t(Text);
  for (;;) {
    // Strips one prefix per pass, so modifiers may come in any order: Ctrl+Shift+S leaves S with
    // both flags and yields 0x6053. The size tests are strict so that something always remains to
    // serve as the key name.
    if (t.size() > 6 && SameText(t.substr(0, 6), u"Shift+")) sh |= ssShift, t.erase(0, 6);
    else if (t.size() > 5 && SameText(t.substr(0, 5), u"Ctrl+")) sh |= ssCtrl, t.erase(0, 5);
    else if (t.size() > 4 && SameText(t.substr(0, 4), u"Alt+")) sh |= ssAlt, t.erase(0, 4);
    else break;
  }
  // Searches by way of KeyName instead of a second table, so a name added there is understood in
  // both directions.
  for (uint16_t k = 1; k < 256; ++k)
    if (SameText(KeyName(k), t)) return ShortCut(k, sh);
  return 0;
}

// ---- TMenuItem ----

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  // The parent must forget this item first, or it would later free it again.
  if (FParent) FParent->Remove(this);
  while (!FItems.empty()) {
    TMenuItem* c = FItems.back();
    // The child is unlinked before it is freed, so its destructor finds no parent and does not
    // call back into this list.
    FItems.pop_back();
    c->FParent = nullptr;
    c->Free();
  }
}

TMenuItem* TMenuItem::Items(int i) const {
  if (i < 0 || i >= Count()) throw EMenuError(u"Menu index out of range");
  return FItems[size_t(i)];
}

int TMenuItem::IndexOf(const TMenuItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : int(it - FItems.begin());
}

int TMenuItem::MenuIndex() const { return FParent ? FParent->IndexOf(this) : -1; }

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

void TMenuItem::Insert(int Index, TMenuItem* Item) {
  // A null item is ignored. The other checks all run before the list is touched, so a throw leaves
  // both items as they were.
  if (!Item) return;
  if (Item->FParent) throw EMenuError(u"Menu inserted twice");
  // Walks from this item up to the root. Meeting Item on the way, or at the start, means the
  // insertion would close a loop, and GetParentMenu would never end.
  for (const TMenuItem* p = this; p; p = p->FParent)
    if (p == Item) throw EMenuError(u"Sub-menu is not in menu");
  if (Index < 0 || Index > Count()) throw EMenuError(u"Menu index out of range");
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
}

// Only unlinks the item and does not free it; the item can then be inserted elsewhere. Items
// raises EMenuError for a bad index.
void TMenuItem::Delete(int Index) {
  TMenuItem* c = Items(Index);
  FItems.erase(FItems.begin() + Index);
  c->FParent = nullptr;
}

void TMenuItem::Remove(TMenuItem* Item) {
  int i = IndexOf(Item);
  if (i >= 0) Delete(i);
}

// Unlike Delete, this destroys the items. The loop ends because each destructor removes its item
// from this list.
void TMenuItem::Clear() {
  while (!FItems.empty()) Items(Count() - 1)->Free();
}

// Only the root made by a TMenu has FMenu set, so a tree that is not attached to a menu answers
// null.
TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* r = this;
  while (r->FParent) r = r->FParent;
  return r->FMenu;
}

TMenuItem* TMenuItem::Find(UnicodeStringView ACaption) const {
  for (TMenuItem* c : FItems) {
    UnicodeString cap = c->FCaption;
    // Accelerator marks are dropped from a copy of the caption, so the item &Open is found as
    // Open. The argument is compared as given, and only direct children are searched.
    cap.erase(std::remove(cap.begin(), cap.end(), u'&'), cap.end());
    if (SameText(cap, ACaption)) return c;
  }
  return nullptr;
}

void TMenuItem::SetChecked(bool v) {
  // Setting the present value stops here, so the group is looked at only when the item really
  // becomes checked.
  if (v == FChecked) return;
  FChecked = v;
  // A radio item unchecks the others of its group.
  if (v && FRadioItem && FParent)
    for (TMenuItem* s : FParent->FItems)
      if (s != this && s->FRadioItem && s->FGroupIndex == FGroupIndex) s->FChecked = false;
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  // An OnClick handler takes precedence over the action. When the action runs, the automatic check
  // below is skipped.
  if (FAction && !OnClick.Assigned()) {
    // Set before Execute, so the action's code can tell which item started it.
    FAction->SetActionComponent(this);
    FAction->Execute();
    return;
  }
  // Toggled before OnClick, so the handler already sees the new state.
  if (FAutoCheck) SetChecked(!FChecked);
  OnClick(this);
}

void TMenuItem::SetAction(TBasicAction* v) {
  if (LinkActionClient(this, FAction, v) && v) ActionChanged();
}

// Writes the fields directly, so taking over a checked state does not uncheck other radio items.
// An empty action caption or a zero shortcut leaves the item's own value in place.
void TMenuItem::ActionChanged() {
  auto* a = dynamic_cast<TCustomAction*>(FAction);
  if (!a) return;
  if (!a->Caption().empty()) FCaption = a->Caption();
  FEnabled = a->Enabled();
  FVisible = a->Visible();
  FChecked = a->Checked();
  FHint = a->Hint();
  FImageIndex = a->ImageIndex();
  if (a->ShortCutValue()) FShortCut = a->ShortCutValue();
}

void TMenuItem::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FAction) FAction = nullptr;
}

TComponent* TMenuItem::GetParentComponent() const {
  // A top-level item names the menu as its parent, not the hidden root, so that SetParentComponent
  // can be given the same component back.
  if (FParent && FParent->FMenu) return FParent->FMenu;
  return FParent;
}

void TMenuItem::SetParentComponent(TComponent* Value) {
  // Leaves the old parent first, since Insert refuses an item that has one. A value that is
  // neither a menu nor an item leaves this item without a parent.
  if (FParent) FParent->Remove(this);
  if (auto* m = dynamic_cast<TMenu*>(Value)) m->Items()->Add(this);
  else if (auto* i = dynamic_cast<TMenuItem*>(Value)) i->Add(this);
}

void TMenuItem::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  // Items owned by a component other than Root are passed over.
  for (TMenuItem* c : FItems)
    if (c->Owner() == Root) Proc(c);
}

// ---- TMenu ----

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(nullptr)) { FItems->FMenu = this; }

TMenu::~TMenu() { FItems->Free(); }

void TMenu::SetImages(TCustomImageList* v) {
  if (v == FImages) return;
  // Drops the notice from the old list, so this menu is no longer told about a list it does not
  // use.
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = v;
  if (v) v->FreeNotification(this);
}

void TMenu::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}

// Walks the tree depth first with its own stack. A disabled or hidden item is skipped together
// with everything below it, while the root itself is exempt from both tests. A shortcut of 0 means
// none and never matches.
TMenuItem* TMenu::FindItemByShortCut(TShortCut s) const {
  std::vector<TMenuItem*> work{FItems};
  while (!work.empty()) {
    TMenuItem* i = work.back();
    work.pop_back();
    if (i != FItems && (!i->Enabled() || !i->Visible())) continue;
    if (i != FItems && i->ShortCutValue() == s && s) return i;
    // Pushed in reverse so that they are popped in menu order; with duplicate shortcuts the first
    // item in that order wins.
    for (int k = i->Count() - 1; k >= 0; --k) work.push_back(i->Items(k));
  }
  return nullptr;
}

void TMenu::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  FItems->GetChildren(Proc, Root);
}

// ---- TPopupMenu ----

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

void TPopupMenu::Popup(int32_t X, int32_t Y) {
  // Runs before the menu is handed to the backend, so a handler can still add, hide or enable
  // items.
  OnPopup(this);
  UIBackend().Popup(this, X, Y);
}

// The component is only referred to, not owned; the free notification lets the pointer be reset if
// it is destroyed first.
void TPopupMenu::SetPopupComponent(TComponent* v) {
  if (v == FPopupComponent) return;
  if (FPopupComponent) FPopupComponent->RemoveFreeNotification(this);
  FPopupComponent = v;
  if (v) v->FreeNotification(this);
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FPopupComponent) FPopupComponent = nullptr;
}

}  // namespace qd4
