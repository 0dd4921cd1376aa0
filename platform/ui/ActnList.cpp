/*
 * Implements actions: objects holding a caption, checked, enabled and similar state that controls
 * and menu items share. A setter that really changes a value calls ChangedForClients, which tells
 * each linked control or menu item to refresh. Execution runs from TCustomAction::Execute through
 * the owning list's OnExecute to the action's own OnExecute, stopping once the list reports it
 * handled. Clients, lists and images are held as raw pointers, so free notifications and
 * destructors must unlink both sides.
 */
#include "platform/ui/ActnList.h"

#include <algorithm>

#include "platform/rtl/NumConvert.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Menus.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TBasicAction, TComponent) {
  r.AddEvent(EventProperty(u"OnExecute", u"TNotifyEvent", &TBasicAction::OnExecute));
  r.AddEvent(EventProperty(u"OnUpdate", u"TNotifyEvent", &TBasicAction::OnUpdate));
}

QD4_IMPLEMENT_CLASS(TContainedAction, TBasicAction) {
  r.AddProperty(Published(u"Category", &TContainedAction::Category, &TContainedAction::SetCategory));
}

QD4_IMPLEMENT_CLASS(TCustomAction, TContainedAction) {
  r.AddProperty(Published(u"AutoCheck", &TCustomAction::AutoCheck, &TCustomAction::SetAutoCheck));
  r.AddProperty(Published(u"Caption", &TCustomAction::Caption, &TCustomAction::SetCaption, tkUString, u"TCaption"));
  r.AddProperty(Published(u"Checked", &TCustomAction::Checked, &TCustomAction::SetChecked));
  r.AddProperty(Published(u"Enabled", &TCustomAction::Enabled, &TCustomAction::SetEnabled));
  r.AddProperty(Published(u"GroupIndex", &TCustomAction::GroupIndex, &TCustomAction::SetGroupIndex));
  r.AddProperty(Published(u"HelpContext", &TCustomAction::HelpContext, &TCustomAction::SetHelpContext));
  r.AddProperty(Published(u"Hint", &TCustomAction::Hint, &TCustomAction::SetHint));
  r.AddProperty(
      Published(u"ImageIndex", &TCustomAction::ImageIndex, &TCustomAction::SetImageIndex, tkInteger, u"TImageIndex"));
  r.AddProperty(
      Published(u"ShortCut", &TCustomAction::ShortCutValue, &TCustomAction::SetShortCut, tkInteger, u"TShortCut"));
  r.AddProperty(Published(u"Visible", &TCustomAction::Visible, &TCustomAction::SetVisible));
}
QD4_IMPLEMENT_CLASS(TAction, TCustomAction) {}

QD4_IMPLEMENT_CLASS(TCustomActionList, TComponent) {
  r.AddProperty(Published(u"Images", &TCustomActionList::Images, &TCustomActionList::SetImages));
  r.AddEvent(EventProperty(u"OnExecute", u"TActionEvent", &TCustomActionList::OnExecute));
  r.AddEvent(EventProperty(u"OnUpdate", u"TActionEvent", &TCustomActionList::OnUpdate));
}
QD4_IMPLEMENT_CLASS(TActionList, TCustomActionList) {}

// ---- TBasicAction ----

bool LinkActionClient(TComponent* Client, TBasicAction*& Slot, TBasicAction* V) {
  if (V == Slot) return false;
  if (Slot) {
    // Unlinking has to come before Slot is overwritten, as Slot is the only route here to the old
    // action.
    Slot->RemoveClient(Client);
    Slot->RemoveFreeNotification(Client);
  }
  Slot = V;
  if (V) {
    // The link runs both ways: AddClient lets the action hear when the client is freed, and the
    // next call lets the client hear when the action is freed.
    V->AddClient(Client);
    V->FreeNotification(Client);
  }
  return true;
}

TBasicAction::~TBasicAction() = default;

bool TBasicAction::Execute() {
  // The result says whether a handler ran, not whether it achieved anything.
  if (!OnExecute.Assigned()) return false;
  OnExecute(this);
  return true;
}

bool TBasicAction::Update() {
  if (!OnUpdate.Assigned()) return false;
  OnUpdate(this);
  return true;
}

void TBasicAction::SetActionComponent(TComponent* v) {
  if (v == FActionComponent) return;
  // A component that is also a client still needs its notification; without it, FClients would
  // keep a dangling pointer after the component is freed.
  if (FActionComponent && std::find(FClients.begin(), FClients.end(), FActionComponent) == FClients.end())
    FActionComponent->RemoveFreeNotification(this);
  FActionComponent = v;
  if (v) v->FreeNotification(this);
}

void TBasicAction::AddClient(TComponent* Client) {
  // Refusing duplicates means a client gets one ActionChanged per change, however often it is
  // added.
  if (!Client || std::find(FClients.begin(), FClients.end(), Client) != FClients.end()) return;
  FClients.push_back(Client);
  Client->FreeNotification(this);
}

void TBasicAction::RemoveClient(TComponent* Client) {
  FClients.erase(std::remove(FClients.begin(), FClients.end(), Client), FClients.end());
}

void TBasicAction::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // For a component that was never a client this erases an empty range, so no check is needed
  // first.
  RemoveClient(AComponent);
  if (AComponent == FActionComponent) FActionComponent = nullptr;
}

void TBasicAction::ChangedForClients() {
  // ActionChanged may link or unlink clients, which would invalidate iterators into FClients. The
  // loop walks a copy, so a client added meanwhile is not visited in this pass.
  std::vector<TComponent*> clients = FClients;
  for (TComponent* c : clients) {
    if (auto* ctl = dynamic_cast<TControl*>(c)) ctl->ActionChanged();
    else if (auto* m = dynamic_cast<TMenuItem*>(c)) m->ActionChanged();
  }
}

// ---- TContainedAction ----

TContainedAction::~TContainedAction() { SetActionList(nullptr); }

// Moving to another list appends the action at its end, so Index changes too. Null just detaches,
// which the destructor relies on.
void TContainedAction::SetActionList(TCustomActionList* v) {
  if (v == FActionList) return;
  if (FActionList) {
    auto& a = FActionList->FActions;
    a.erase(std::remove(a.begin(), a.end(), this), a.end());
  }
  FActionList = v;
  if (v) v->FActions.push_back(this);
}

int32_t TContainedAction::Index() const {
  if (!FActionList) return -1;
  const auto& a = FActionList->FActions;
  return int32_t(std::find(a.begin(), a.end(), this) - a.begin());
}

bool TContainedAction::Execute() {
  // The list goes first; the action's own OnExecute runs only if there is no list or the list
  // returns false.
  if (FActionList && FActionList->ExecuteAction(this)) return true;
  return inherited::Execute();
}

TComponent* TContainedAction::GetParentComponent() const { return FActionList; }

void TContainedAction::SetParentComponent(TComponent* Value) {
  // Null or a parent of another type fails the cast and leaves the current list in place.
  if (auto* l = dynamic_cast<TCustomActionList*>(Value)) SetActionList(l);
}

// ---- TCustomAction ----

void TCustomAction::SetCaption(const UnicodeString& v) {
  if (v == FCaption) return;
  FCaption = v;
  ChangedForClients();
}

void TCustomAction::SetChecked(bool v) {
  // Besides saving needless refreshes, this ends the group recursion: members already off return
  // here, and a member being switched off skips the loop because v is false.
  if (v == FChecked) return;
  FChecked = v;
  // The other checked actions of a group go off.
  if (v && FGroupIndex > 0 && ActionList())
    for (int32_t i = 0; i < ActionList()->ActionCount(); ++i)
      if (auto* a = dynamic_cast<TCustomAction*>(ActionList()->Actions(i));
          a && a != this && a->FGroupIndex == FGroupIndex)
        a->SetChecked(false);
  // Clients of the members switched off have been told by now. If A is on and B is checked in
  // group 2, A's clients refresh first, then B's.
  ChangedForClients();
}

void TCustomAction::SetEnabled(bool v) {
  if (v == FEnabled) return;
  FEnabled = v;
  ChangedForClients();
}

void TCustomAction::SetVisible(bool v) {
  if (v == FVisible) return;
  FVisible = v;
  ChangedForClients();
}

void TCustomAction::SetHint(const UnicodeString& v) {
  if (v == FHint) return;
  FHint = v;
  ChangedForClients();
}

void TCustomAction::SetImageIndex(int32_t v) {
  if (v == FImageIndex) return;
  FImageIndex = v;
  ChangedForClients();
}

bool TCustomAction::Execute() {
  if (!FEnabled) return false;
  // Toggling comes before the handlers, so they see the new state. Executing an already checked
  // group member switches it off and leaves that group with none checked.
  if (FAutoCheck) SetChecked(!FChecked);
  return inherited::Execute();
}

// ---- TCustomActionList ----

TCustomActionList::~TCustomActionList() {
  // The back pointer is cleared directly because SetActionList would erase from FActions during
  // the loop. The actions are not deleted here, and their destructors then find no list to leave.
  for (TContainedAction* a : FActions) a->FActionList = nullptr;
  FActions.clear();
}

TContainedAction* TCustomActionList::Actions(int32_t i) const {
  // With three actions, 0 to 2 are valid; negatives must be caught before the cast to size_t turns
  // them into huge indexes.
  if (i < 0 || i >= ActionCount()) throw EListError(u"List index out of bounds (" + IntToStr(i) + u")");
  return FActions[size_t(i)];
}

void TCustomActionList::SetImages(TCustomImageList* v) {
  if (v == FImages) return;
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = v;
  if (v) v->FreeNotification(this);
}

void TCustomActionList::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
}

bool TCustomActionList::IsShortCut(uint16_t Key, TShiftState Shift) {
  TShortCut s = ShortCut(Key, Shift);
  // A zero code would otherwise match any action whose shortcut is zero.
  if (!s) return false;
  std::vector<TContainedAction*> actions = FActions;
  for (TContainedAction* a : actions)
    if (auto* c = dynamic_cast<TCustomAction*>(a); c && c->ShortCutValue() == s && c->Enabled() && c->Visible()) {
      // The first enabled, visible match in list order wins. The key counts as consumed even if
      // Execute returns false.
      c->Execute();
      return true;
    }
  return false;
}

bool TCustomActionList::ExecuteAction(TBasicAction* Action) {
  // Starts false, so a handler must set it to keep the action's own OnExecute from running.
  bool handled = false;
  OnExecute(Action, handled);
  return handled;
}

void TCustomActionList::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  // Actions in the list but owned by a component other than Root are left out.
  for (TContainedAction* a : FActions)
    if (a->Owner() == Root) Proc(a);
}

}  // namespace qd4
