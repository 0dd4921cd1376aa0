#include "platform/classes/Component.h"

#include <algorithm>

#include "platform/classes/Lists.h"
#include "platform/classes/Published.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

bool IsValidIdent(UnicodeStringView s) {
  auto alpha = [](WideChar c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'; };
  if (s.empty() || !alpha(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](WideChar c) { return alpha(c) || (c >= u'0' && c <= u'9'); });
}

namespace {

// Out of line: the growth of a list taken in line would cost every component
// made into a list with room (a dataset's default fields at each open) the
// saving of all its registers.
[[gnu::noinline]] void GrowAndAppend(std::vector<TComponent*>& List, TComponent* C) { List.push_back(C); }

}  // namespace

QD4_IMPLEMENT_CLASS(TComponent, TPersistent) {
  r.AddProperty(Published(u"Name", &TComponent::Name, &TComponent::SetName));
  r.AddProperty(Published(u"Tag", &TComponent::Tag, &TComponent::SetTag));
}

TComponent::TComponent(TComponent* AOwner) {
  if (!AOwner) return;
  // Told of its own insertion while only this constructor has run, a new
  // component takes the base Notification, which has nothing to do yet: its
  // owner passes it by.
  FIgnoresNotifications = true;
  try {
    // InsertComponent without the checks a component under construction
    // passes by itself: it owns nothing and has no owner, so it cannot be
    // one of AOwner's owners, and its ValidateContainer is still the base's.
    AOwner->ValidateRename(this, u"", FName);
    const bool wasQuiet = AOwner->Quiet();
    std::vector<TComponent*>& list = AOwner->FComponents;
    if (list.size() == list.capacity()) GrowAndAppend(list, this);
    else list.push_back(this);
    FOwner = AOwner;
    ++AOwner->FQuietCount;  // quiet: it ignores notifications and owns nothing
    AOwner->QuietMayHaveChanged(wasQuiet);
    if (AOwner->InState(csDesigning)) SetDesigning(true);
    AOwner->Notification(this, opInsert);
  } catch (...) {
    FIgnoresNotifications = false;
    throw;
  }
  SetIgnoresNotifications(false);
}

// Flattened: a component's removal from its owner is taken in line (every
// field of a dataset is freed at each close).
[[gnu::flatten]] TComponent::~TComponent() {
  Destroying();
  // Everyone holding a free notification on us drops its reference now.
  while (!FFreeNotifies.empty()) {
    TComponent* c = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    c->Notification(this, opRemove);
    c->RemoveNotification(this);  // even when its override skipped the inherited call
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::BeforeDestruction() { Destroying(); }

void TComponent::Destroying() {
  if (FComponentState & csDestroying) return;
  FComponentState |= csDestroying;
  for (TComponent* c : FComponents) c->Destroying();
}

TComponent* TComponent::Components(int i) const {
  if (i < 0 || i >= ComponentCount()) TList::Error(u"List index out of bounds", i);
  return FComponents[i];
}

int TComponent::ComponentIndex() const {
  if (!FOwner) return -1;
  auto& list = FOwner->FComponents;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TComponent::SetComponentIndex(int i) {
  int cur = ComponentIndex();
  if (cur < 0) return;
  auto& list = FOwner->FComponents;
  i = std::clamp(i, 0, static_cast<int>(list.size()) - 1);
  if (i == cur) return;
  list.erase(list.begin() + cur);
  list.insert(list.begin() + i, this);
}

void TComponent::SetName(const UnicodeString& NewName) {
  if (FName == NewName) return;
  if (!NewName.empty() && !IsValidIdent(NewName))
    throw EComponentError(u"'" + NewName + u"' is not a valid component name");
  if (FOwner) FOwner->ValidateRename(this, FName, NewName);
  else ValidateRename(nullptr, FName, NewName);
  FName = NewName;
}

void TComponent::ValidateRename(TComponent* AComponent, UnicodeStringView CurName, UnicodeStringView NewName) const {
  // No component is found by the empty name.
  if (AComponent && !NewName.empty() && !SameText(CurName, NewName) && FindComponent(NewName))
    throw EComponentError(u"A component named " + UnicodeString(NewName) + u" already exists");
}

void TComponent::ValidateContainer(TComponent*) const {}

TComponent* TComponent::FindComponent(UnicodeStringView AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameText(c->FName, AName)) return c;
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  // Two owners, or a loop of owners, would free the same component twice.
  for (const TComponent* c = this; c; c = c->FOwner)
    if (c == AComponent)
      throw EComponentError(u"Cannot insert component " + AComponent->FName +
                            u" into itself or into a component it owns");
  AComponent->ValidateContainer(this);
  ValidateRename(AComponent, u"", AComponent->FName);
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  const bool wasQuiet = Quiet();
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  if (AComponent->Quiet()) ++FQuietCount;
  QuietMayHaveChanged(wasQuiet);
  if (InState(csDesigning)) AComponent->SetDesigning(true);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  Notification(AComponent, opRemove);
  // Usually the last one made (fields go last first).
  const bool last = !FComponents.empty() && FComponents.back() == AComponent;
  auto it = last ? FComponents.rbegin() : std::find(FComponents.rbegin(), FComponents.rend(), AComponent);
  if (it != FComponents.rend()) {
    const bool wasQuiet = Quiet();
    if (last) FComponents.pop_back();
    else FComponents.erase(std::next(it).base());
    if (AComponent->Quiet()) --FQuietCount;
    QuietMayHaveChanged(wasQuiet);
  }
  AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    RemoveComponent(c);  // the other owned components hear of it while all are whole
    c->Free();
  }
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // With neither flag set neither list holds the other (the lists are kept
  // symmetric, and a non-empty list sets the flag), and both flags are clear
  // already: nothing to undo.  Every sibling of a freed component passes here.
  const TComponentState other = AComponent ? AComponent->FComponentState : 0;
  if (Operation == opRemove && AComponent && ((FComponentState | other) & csFreeNotification))
    RemoveFreeNotification(AComponent);
  // A dataset's default fields are all quiet: none to tell.
  if (FQuietCount == ComponentCount() && !(other & csFreeNotification)) return;
  NotifyComponents(AComponent, Operation);
}

void TComponent::NotifyComponents(TComponent* AComponent, TOperation Operation) {
  // Handlers may remove components: walk from the end and re-clamp.
  TComponentState other = AComponent ? AComponent->FComponentState : 0;
  int i = ComponentCount() - 1;
  while (i >= 0) {
    TComponent* c = FComponents[size_t(i)];
    --i;
    if (c->FIgnoresNotifications && c->FComponents.empty() && !((c->FComponentState | other) & csFreeNotification))
      continue;
    c->Notification(AComponent, Operation);
    other = AComponent ? AComponent->FComponentState : 0;
    if (i >= ComponentCount()) i = ComponentCount() - 1;
  }
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  // Components of one owner hear of each other through the owner.
  if (!FOwner || AComponent->FOwner != FOwner) {
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
      FFreeNotifies.push_back(AComponent);
      AComponent->FreeNotification(this);
    }
  }
  const bool wasQuiet = Quiet();
  FComponentState |= csFreeNotification;
  QuietMayHaveChanged(wasQuiet);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  RemoveNotification(AComponent);
  if (AComponent) AComponent->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* AComponent) {
  auto it = std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent);
  if (it != FFreeNotifies.end()) FFreeNotifies.erase(it);
  const bool wasQuiet = Quiet();
  if (FFreeNotifies.empty()) FComponentState &= ~csFreeNotification;
  QuietMayHaveChanged(wasQuiet);
}

void TComponent::SetDesigning(bool value, bool inclSubComponents) {
  if (value) FComponentState |= csDesigning;
  else FComponentState &= ~csDesigning;
  if (inclSubComponents)
    for (TComponent* c : FComponents) c->SetDesigning(value, true);
}

}  // namespace qd4
