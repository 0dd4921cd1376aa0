// Actions: TBasicAction, TContainedAction, TCustomAction and TAction, kept
// in TCustomActionList and TActionList.
//
// A control or menu item with an action shows the action's caption, enabled
// and visible state and hint (and follows their changes); clicking it runs the
// action unless it has an OnClick handler of its own, and ActionComponent then
// names it.  An action runs its list's OnExecute first; a handler that sets
// Handled stops it there, otherwise the action's OnExecute runs.  In the form
// stream the actions are written inside their list.
#pragma once

#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/classes/Published.h"
#include "platform/classes/Streamable.h"
#include "platform/ui/UITypes.h"

namespace qd4 {

class TCustomActionList;
class TCustomImageList;

class TBasicAction : public TComponent {
  QD4_DECLARE_CLASS(TBasicAction, TComponent)

 public:
  explicit TBasicAction(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  ~TBasicAction() override;

  // True when a handler ran.
  virtual bool Execute();
  // Raises OnUpdate; true when a handler ran.
  virtual bool Update();
  TComponent* ActionComponent() const { return FActionComponent; }
  void SetActionComponent(TComponent* v);

  // Controls and menu items that show the action (they register themselves).
  void AddClient(TComponent* Client);
  void RemoveClient(TComponent* Client);
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TNotifyEvent OnExecute;
  TNotifyEvent OnUpdate;

 protected:
  // Tells the clients that a shown property changed.
  void ChangedForClients();
  const std::vector<TComponent*>& Clients() const { return FClients; }

 private:
  TComponent* FActionComponent = nullptr;
  std::vector<TComponent*> FClients;
};

// Moves Client from the action in Slot to V: the client registers with the new
// action and takes its free notification. False when V is already in Slot.
bool LinkActionClient(TComponent* Client, TBasicAction*& Slot, TBasicAction* V);

class TContainedAction : public TBasicAction, public TStreamable {
  QD4_DECLARE_CLASS(TContainedAction, TBasicAction)

 public:
  explicit TContainedAction(TComponent* AOwner = nullptr) : TBasicAction(AOwner) {}
  ~TContainedAction() override;

  TCustomActionList* ActionList() const { return FActionList; }
  void SetActionList(TCustomActionList* v);
  const UnicodeString& Category() const { return FCategory; }
  void SetCategory(const UnicodeString& v) { FCategory = v; }
  // The position in the list, -1 outside one.
  int32_t Index() const;

  // The list's OnExecute first (it may handle the action), then the action's own.
  bool Execute() override;

  bool HasParent() const override { return FActionList != nullptr; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;

 private:
  friend class TCustomActionList;
  TCustomActionList* FActionList = nullptr;
  UnicodeString FCategory;
};

class TCustomAction : public TContainedAction {
  QD4_DECLARE_CLASS(TCustomAction, TContainedAction)

 public:
  explicit TCustomAction(TComponent* AOwner = nullptr) : TContainedAction(AOwner) {}

  const UnicodeString& Caption() const { return FCaption; }
  void SetCaption(const UnicodeString& v);
  bool Checked() const { return FChecked; }
  void SetChecked(bool v);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool v);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  const UnicodeString& Hint() const { return FHint; }
  void SetHint(const UnicodeString& v);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t v);
  uint16_t ShortCutValue() const { return FShortCut; }
  void SetShortCut(uint16_t v) { FShortCut = v; }
  bool AutoCheck() const { return FAutoCheck; }
  void SetAutoCheck(bool v) { FAutoCheck = v; }
  int32_t GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(int32_t v) { FGroupIndex = v; }
  int32_t HelpContext() const { return FHelpContext; }
  void SetHelpContext(int32_t v) { FHelpContext = v; }

  // A disabled action does not run; AutoCheck toggles Checked first.
  bool Execute() override;

 private:
  UnicodeString FCaption, FHint;
  bool FChecked = false, FEnabled = true, FVisible = true, FAutoCheck = false;
  int32_t FImageIndex = -1, FGroupIndex = 0, FHelpContext = 0;
  uint16_t FShortCut = 0;
};

class TAction : public TCustomAction {
  QD4_DECLARE_CLASS(TAction, TCustomAction)

 public:
  using TCustomAction::TCustomAction;
};

using TActionEvent = TEvent<void(TBasicAction* Action, bool& Handled)>;

class TCustomActionList : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TCustomActionList, TComponent)

 public:
  explicit TCustomActionList(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
  ~TCustomActionList() override;

  int32_t ActionCount() const { return static_cast<int32_t>(FActions.size()); }
  // An index outside raises EListError.
  TContainedAction* Actions(int32_t i) const;
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* v);
  // Runs the enabled action with that shortcut; true when there was one.
  bool IsShortCut(uint16_t Key, TShiftState Shift);
  // Raises OnExecute for an action of the list; true when a handler handled it.
  bool ExecuteAction(TBasicAction* Action);

  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TActionEvent OnExecute;
  TActionEvent OnUpdate;

 private:
  friend class TContainedAction;
  std::vector<TContainedAction*> FActions;
  TCustomImageList* FImages = nullptr;
};

class TActionList : public TCustomActionList {
  QD4_DECLARE_CLASS(TActionList, TCustomActionList)

 public:
  using TCustomActionList::TCustomActionList;
};

}  // namespace qd4
