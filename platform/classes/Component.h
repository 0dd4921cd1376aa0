// TComponent: named objects in an ownership tree.
//
// An owner frees the components it owns when it is freed (DestroyComponents) and
// tells them, and those that asked for it (FreeNotification), when a component
// leaves: Notification(c, opRemove) is the moment to drop every reference to c.
//
// Destruction order: the destructors of a descendant run first, then this one
// marks the component csDestroying, notifies, frees the owned components and
// leaves its owner.  A descendant whose owned components still use it while they
// are freed calls DestroyComponents() in its own destructor.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classes/Persistent.h"

namespace qd4 {

enum TOperation { opInsert, opRemove };

// ComponentState bits, in the platform's order (bit i for the i-th member, as
// scripts see a set).
enum TComponentStateFlag : uint32_t {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
  csAncestor = 1u << 5,
  csUpdating = 1u << 6,
  csFixups = 1u << 7,
  csFreeNotification = 1u << 8,
  csInline = 1u << 9,
  csDesignInstance = 1u << 10,
};
using TComponentState = uint32_t;

class TComponent : public TPersistent {
  QD4_DECLARE_CLASS(TComponent, TPersistent)

 public:
  // Joins AOwner's components (InsertComponent) when AOwner is given.
  explicit TComponent(TComponent* AOwner = nullptr);
  ~TComponent() override;
  void BeforeDestruction() override;

  TComponent* Owner() const { return FOwner; }
  TPersistent* GetOwner() const override { return FOwner; }

  // Owned components in insertion order; an index outside raises EListError.
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int i) const;
  // Position among the owner's components, -1 without owner.  Setting it moves the
  // component (the value is clamped to the owner's range).
  int ComponentIndex() const;
  void SetComponentIndex(int i);

  // Name: empty, or a valid identifier unique (ignoring case) among the owner's
  // components.  EComponentError "'%s' is not a valid component name" and
  // "A component named %s already exists".
  const UnicodeString& Name() const { return FName; }
  virtual void SetName(const UnicodeString& NewName);
  int32_t Tag() const { return FTag; }
  void SetTag(int32_t v) { FTag = v; }

  // The owned component of that name, ignoring case; nullptr for "" or none.
  TComponent* FindComponent(UnicodeStringView AName) const;

  // Takes AComponent into this component's list (leaving its previous owner first).
  // Raises EComponentError for a duplicate name, and for a component that is this
  // one or owns it (an ownership cycle).
  void InsertComponent(TComponent* AComponent);
  // Gives up ownership; AComponent keeps living without owner.  A component that
  // this one does not own is left alone.
  void RemoveComponent(TComponent* AComponent);
  // Frees every owned component, last first.
  void DestroyComponents();

  // AComponent will be told (Notification(this, opRemove)) when this component is
  // freed, and the other way round.  Components of the same owner need not ask:
  // the owner tells all its components.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  TComponentState ComponentState() const { return FComponentState; }
  bool InState(TComponentState s) const { return (FComponentState & s) != 0; }
  // Marks this component and its owned components as being freed.
  void Destroying();
  // csDesigning on this component and, with inclSubComponents, its owned ones.
  void SetDesigning(bool value, bool inclSubComponents = true);
  // Loading: sets csLoading; Loaded (virtual, called when loading ends) clears it.
  void Loading() { FComponentState |= csLoading; }
  // csReading while a form reader sets the component's properties and reads
  // its children: setters that depend on other properties keep the value for
  // Loaded (a dataset's Active, a database's Connected).
  void SetReading(bool Value) {
    if (Value) FComponentState |= csReading;
    else FComponentState &= ~csReading;
  }
  virtual void Loaded() { FComponentState &= ~csLoading; }

  // Called on this component when AComponent is inserted into or removed from it,
  // and when a component that this one holds a free notification on is freed.
  // Overrides clear their references to AComponent on opRemove and call the
  // inherited one, which passes the notification on to the owned components.
  virtual void Notification(TComponent* AComponent, TOperation Operation);

 protected:
  // For a class whose Notification keeps no reference to the component it
  // is told of: while it owns no components and neither side holds free
  // notifications, its owner's notifications pass it by (a dataset's default
  // fields hear nothing of each other's making and freeing).
  void SetIgnoresNotifications(bool Value) {
    const bool was = Quiet();
    FIgnoresNotifications = Value;
    QuietMayHaveChanged(was);
  }

  virtual void ValidateRename(TComponent* AComponent, UnicodeStringView CurName, UnicodeStringView NewName) const;
  // Raises for a component that may not be inserted into AParent.
  virtual void ValidateContainer(TComponent* AParent) const;

 private:
  void RemoveNotification(TComponent* AComponent);
  // Notification's walk over the owned components.
  void NotifyComponents(TComponent* AComponent, TOperation Operation);
  // Passed by its owner's notifications (see SetIgnoresNotifications).
  bool Quiet() const { return FIgnoresNotifications && FComponents.empty() && !(FComponentState & csFreeNotification); }
  // Keeps the owner's count of quiet components after a change that Was made
  // by a component of that quietness.
  void QuietMayHaveChanged(bool Was) {
    if (FOwner && Was != Quiet()) FOwner->FQuietCount += Was ? -1 : 1;
  }

  TComponent* FOwner = nullptr;
  UnicodeString FName;
  int32_t FTag = 0;
  TComponentState FComponentState = 0;
  bool FIgnoresNotifications = false;
  // How many of FComponents are Quiet(): when all are, a notification of a
  // component without free notifications has no one to tell.
  int FQuietCount = 0;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
};

// A valid identifier (component and class names): an ASCII letter or "_", then
// letters, digits or "_".
bool IsValidIdent(UnicodeStringView s);

}  // namespace qd4
