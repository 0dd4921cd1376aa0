// The rest of the pack's classes that carry behaviour: check lists, bars and
// their item links, status bars, the properties store, the ribbon forms, page
// controls, docking, the callout popup, splitters, breadcrumb edits, the
// memory dataset and the skin controller.
#pragma once

#include <memory>
#include <vector>

#include "platform/classes/Collection.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/Forms.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/StandardViews.h"
#include "platform/ui/StdCtrls.h"
#include "platform/uipack/cxEdit.h"
#include "platform/uipack/cxLayoutStore.h"

namespace qd4 {

// ---- check lists ----

enum TcxCheckBoxState : uint8_t { cbsUnchecked, cbsChecked, cbsGrayed };
using TcxClickCheckEvent =
    TEvent<void(TObject* Sender, int32_t AIndex, TcxCheckBoxState APrevState, TcxCheckBoxState ANewState)>;

class TcxCustomInnerListBox : public TListBox {
  QD4_DECLARE_CLASS(TcxCustomInnerListBox, TListBox)
 public:
  using TListBox::TListBox;
};
class TcxCustomInnerCheckListBox : public TcxCustomInnerListBox {
  QD4_DECLARE_CLASS(TcxCustomInnerCheckListBox, TcxCustomInnerListBox)
 public:
  using TcxCustomInnerListBox::TcxCustomInnerListBox;
};

class TcxCustomCheckListBox : public TcxContainer {
  QD4_DECLARE_CLASS(TcxCustomCheckListBox, TcxContainer)
 public:
  explicit TcxCustomCheckListBox(TComponent* AOwner = nullptr);
  ~TcxCustomCheckListBox() override;
  TcxCheckListBoxItems* Items() const { return FItems.get(); }
  void SetItems(TcxCheckListBoxItems* v) { FItems->Assign(v); }
  TcxCustomInnerCheckListBox* InnerCheckListBox() const { return FInner.get(); }
  // The user's click on an item's check box: the state turns and OnClickCheck tells it.
  void ClickCheck(int32_t AIndex);
  TcxClickCheckEvent OnClickCheck;

 private:
  std::unique_ptr<TcxCustomInnerCheckListBox> FInner;
  std::unique_ptr<TcxCheckListBoxItems> FItems;
};
class TcxCheckListBox : public TcxCustomCheckListBox {
  QD4_DECLARE_CLASS(TcxCheckListBox, TcxCustomCheckListBox)
 public:
  using TcxCustomCheckListBox::TcxCustomCheckListBox;
};

// ---- bars ----

class TdxBarItem;
class TdxBarItemLinks;

class TdxBarComponent : public TComponent {
  QD4_DECLARE_CLASS(TdxBarComponent, TComponent)
 public:
  using TComponent::TComponent;
};

class TcxInterfacedCollectionItem;
class TdxBarItemLink : public TCollectionItem {
  QD4_DECLARE_CLASS(TdxBarItemLink, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  TdxBarItem* Item() const { return FItem; }
  void SetItem(TdxBarItem* v);
  bool Visible = true;
  bool BeginGroup = false;
  // The control that shows the link on a bar; none without a window.
  TObject* Control() const { return nullptr; }
  ~TdxBarItemLink() override;

 private:
  friend class TdxBarItem;
  TdxBarItem* FItem = nullptr;
};

class TdxBarItemLinks : public TCollection {
  QD4_DECLARE_CLASS(TdxBarItemLinks, TCollection)
 public:
  explicit TdxBarItemLinks(TPersistent* AOwner = nullptr) : TCollection(TdxBarItemLink::StaticClass(), AOwner) {}
  TdxBarItemLink* Add() { return static_cast<TdxBarItemLink*>(TCollection::Add()); }
  // A new link at AIndex (clamped into 0..Count).
  TdxBarItemLink* Insert(int AIndex);
  TdxBarItemLink* Link(int Index) const { return static_cast<TdxBarItemLink*>(Items(Index)); }
  // Links that are visible and whose items are.
  int VisibleItemCount() const;
};

class TdxBarItem : public TdxBarComponent {
  QD4_DECLARE_CLASS(TdxBarItem, TdxBarComponent)
 public:
  using TdxBarComponent::TdxBarComponent;
  ~TdxBarItem() override;
  UnicodeString Caption;
  UnicodeString Hint;
  bool Enabled = true;
  bool Visible = true;
  int32_t ImageIndex = -1;
  // The link the item was last clicked through.
  TdxBarItemLink* CurItemLink() const { return FCurLink; }
  // A click through a link (nil: the item itself) runs OnClick.
  void Click(TdxBarItemLink* Link = nullptr);
  TNotifyEvent OnClick;

 private:
  friend class TdxBarItemLink;
  std::vector<TdxBarItemLink*> FLinks;
  TdxBarItemLink* FCurLink = nullptr;
};
class TdxBarButton : public TdxBarItem {
  QD4_DECLARE_CLASS(TdxBarButton, TdxBarItem)
 public:
  using TdxBarItem::TdxBarItem;
  bool Down = false;
};
class TdxBarLargeButton : public TdxBarButton {
  QD4_DECLARE_CLASS(TdxBarLargeButton, TdxBarButton)
 public:
  using TdxBarButton::TdxBarButton;
};
class TdxBarWindowItem : public TdxBarItem {
  QD4_DECLARE_CLASS(TdxBarWindowItem, TdxBarItem)
 public:
  using TdxBarItem::TdxBarItem;
  const UnicodeString& Text() const { return FText; }
  // Tells OnChange.
  void SetText(const UnicodeString& v);
  // Takes the focus; the item has it until another item or control takes it.
  void SetFocus(bool ACheckBarControlVisibility = false);
  bool Focused() const { return FFocused; }
  // A key on the focused item: OnKeyDown may consume it (Key 0).
  void KeyDown(uint16_t& Key, TShiftState Shift) { OnKeyDown(this, Key, Shift); }
  TNotifyEvent OnChange;
  TEvent<void(TObject* Sender, uint16_t& Key, TShiftState Shift)> OnKeyDown;

 private:
  UnicodeString FText;
  bool FFocused = false;
};
class TdxCustomBarEdit : public TdxBarWindowItem {
  QD4_DECLARE_CLASS(TdxCustomBarEdit, TdxBarWindowItem)
 public:
  using TdxBarWindowItem::TdxBarWindowItem;
};
class TdxBarEdit : public TdxCustomBarEdit {
  QD4_DECLARE_CLASS(TdxBarEdit, TdxCustomBarEdit)
 public:
  using TdxCustomBarEdit::TdxCustomBarEdit;
  // The text being typed: the text here.
  const UnicodeString& CurText() const { return Text(); }
};
class TCustomdxBarCombo : public TdxBarEdit {
  QD4_DECLARE_CLASS(TCustomdxBarCombo, TdxBarEdit)
 public:
  using TdxBarEdit::TdxBarEdit;
};
class TdxBarDateCombo : public TCustomdxBarCombo {
  QD4_DECLARE_CLASS(TdxBarDateCombo, TCustomdxBarCombo)
 public:
  using TCustomdxBarCombo::TCustomdxBarCombo;
  double Date() const { return FDate; }
  void SetDate(double v);

 private:
  double FDate = 0;
};
class TCustomdxBarSubItem : public TdxBarItem {
  QD4_DECLARE_CLASS(TCustomdxBarSubItem, TdxBarItem)
 public:
  explicit TCustomdxBarSubItem(TComponent* AOwner = nullptr);
  TdxBarItemLinks* ItemLinks() const { return FLinks.get(); }

 private:
  std::unique_ptr<TdxBarItemLinks> FLinks;
};
class TdxBarCustomPopupMenu : public TdxBarComponent {
  QD4_DECLARE_CLASS(TdxBarCustomPopupMenu, TdxBarComponent)
 public:
  explicit TdxBarCustomPopupMenu(TComponent* AOwner = nullptr);
  TdxBarItemLinks* ItemLinks() const { return FLinks.get(); }

 private:
  std::unique_ptr<TdxBarItemLinks> FLinks;
};
class TcxComponentCollectionItem : public TComponent {
  QD4_DECLARE_CLASS(TcxComponentCollectionItem, TComponent)
 public:
  using TComponent::TComponent;
};
class TdxBar : public TcxComponentCollectionItem {
  QD4_DECLARE_CLASS(TdxBar, TcxComponentCollectionItem)
 public:
  explicit TdxBar(TComponent* AOwner = nullptr);
  UnicodeString Caption;
  bool Visible = true;
  TdxBarItemLinks* ItemLinks() const { return FLinks.get(); }

 private:
  std::unique_ptr<TdxBarItemLinks> FLinks;
};

// The editor of a bar's edit item while it edits; none without a window.
class TcxBarEditItemControl : public TObject {
  QD4_DECLARE_CLASS(TcxBarEditItemControl, TObject)
 public:
  TcxCustomEdit* Edit() const { return nullptr; }
};
class TcxCustomBarEditItem : public TdxCustomBarEdit {
  QD4_DECLARE_CLASS(TcxCustomBarEditItem, TdxCustomBarEdit)
 public:
  explicit TcxCustomBarEditItem(TComponent* AOwner = nullptr);
  ~TcxCustomBarEditItem() override;
  const Variant& EditValue() const { return FEditValue; }
  void SetEditValue(const Variant& v);
  // The value being edited: the edit value here.
  const Variant& CurEditValue() const { return FEditValue; }
  TcxCustomEditProperties* Properties() const { return FProperties.get(); }
  UnicodeString PropertiesClassName() const { return FProperties->ClassName(); }
  void SetPropertiesClassName(const UnicodeString& v);

 private:
  Variant FEditValue = Null();
  std::unique_ptr<TcxCustomEditProperties> FProperties;
};

// ---- status bars ----

class TdxStatusBarPanelStyle : public TPersistent {
  QD4_DECLARE_CLASS(TdxStatusBarPanelStyle, TPersistent)
};
class TdxStatusBarStateIndicatorItem : public TCollectionItem {
  QD4_DECLARE_CLASS(TdxStatusBarStateIndicatorItem, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  bool Visible = true;
  int32_t IndicatorType = 0;
};
class TdxStatusBarStateIndicators : public TCollection {
  QD4_DECLARE_CLASS(TdxStatusBarStateIndicators, TCollection)
 public:
  explicit TdxStatusBarStateIndicators(TPersistent* AOwner = nullptr)
      : TCollection(TdxStatusBarStateIndicatorItem::StaticClass(), AOwner) {}
};
class TdxStatusBarStateIndicatorPanelStyle : public TdxStatusBarPanelStyle {
  QD4_DECLARE_CLASS(TdxStatusBarStateIndicatorPanelStyle, TdxStatusBarPanelStyle)
 public:
  TdxStatusBarStateIndicatorPanelStyle();
  TdxStatusBarStateIndicators* Indicators() const { return FIndicators.get(); }
  void SetIndicators(TdxStatusBarStateIndicators* v) { FIndicators->Assign(v); }

 private:
  std::unique_ptr<TdxStatusBarStateIndicators> FIndicators;
};

class TdxStatusBarPanel : public TCollectionItem {
  QD4_DECLARE_CLASS(TdxStatusBarPanel, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
  UnicodeString Text;
  int32_t Width = 50;
  bool Visible = true;
  bool Fixed = true;
  void Assign(const TPersistent* Source) override;
};
class TdxStatusBarPanels : public TCollection {
  QD4_DECLARE_CLASS(TdxStatusBarPanels, TCollection)
 public:
  explicit TdxStatusBarPanels(TPersistent* AOwner = nullptr) : TCollection(TdxStatusBarPanel::StaticClass(), AOwner) {}
  TdxStatusBarPanel* Panel(int Index) const { return static_cast<TdxStatusBarPanel*>(Items(Index)); }
};
class TdxCustomStatusBar : public TcxControl {
  QD4_DECLARE_CLASS(TdxCustomStatusBar, TcxControl)
 public:
  explicit TdxCustomStatusBar(TComponent* AOwner = nullptr);
  ~TdxCustomStatusBar() override;
  TdxStatusBarPanels* Panels() const { return FPanels.get(); }
  void SetPanels(TdxStatusBarPanels* v) { FPanels->Assign(v); }

 protected:
  void Paint() override;

 private:
  std::unique_ptr<TdxStatusBarPanels> FPanels;
};

// ---- the properties store ----

// One component of a properties store and the names of its published
// properties to keep.
class TcxPropertiesStoreComponent : public TCollectionItem {
  QD4_DECLARE_CLASS(TcxPropertiesStoreComponent, TCollectionItem)
 public:
  explicit TcxPropertiesStoreComponent(TCollection* c = nullptr);
  ~TcxPropertiesStoreComponent() override;
  TComponent* Component = nullptr;
  TStrings* Properties() const { return FProperties.get(); }
  void SetProperties(TStrings* v) { FProperties->Assign(v); }

 private:
  std::unique_ptr<TStringList> FProperties;
};

// StorageType: 0 an ini file named StorageName, 1 the registry key
// StorageName, 2 the stream StorageStream.
class TcxPropertiesStore : public TComponent {
  QD4_DECLARE_CLASS(TcxPropertiesStore, TComponent)
 public:
  explicit TcxPropertiesStore(TComponent* AOwner = nullptr);
  ~TcxPropertiesStore() override;
  TCollection* Components() const { return FComponents.get(); }
  void SetComponents(TCollection* v) { FComponents->Assign(v); }
  UnicodeString StorageName;
  int32_t StorageType = 0;
  TStream* StorageStream = nullptr;
  bool Active = true;
  // Writes the listed properties' values (as text) into the storage; without
  // AReCreate other components' values already stored stay.
  void StoreTo(bool AReCreate = false);
  // Reads them back; a property the storage has no value for, or that cannot
  // take the value, keeps what it has.
  void RestoreFrom();
  void StoreLayout(TcxLayoutStore& Store);
  void RestoreLayout(TcxLayoutStore& Store);
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  std::unique_ptr<TCollection> FComponents;
};

// ---- ribbon forms ----

// The form that carries the pack's ribbon; the host's script forms descend
// from it.  DisableAero is kept for stored forms and scripts: there is no
// glass frame to turn off.
class TdxCustomRibbonForm : public TForm {
  QD4_DECLARE_CLASS(TdxCustomRibbonForm, TForm)
 public:
  using TForm::TForm;
};
class TdxRibbonForm : public TdxCustomRibbonForm {
  QD4_DECLARE_CLASS(TdxRibbonForm, TdxCustomRibbonForm)
 public:
  using TdxCustomRibbonForm::TdxCustomRibbonForm;
  bool DisableAero = false;
};

// ---- page controls ----

class TcxPageControl;
class TcxTabSheet : public TCustomControl {
  QD4_DECLARE_CLASS(TcxTabSheet, TCustomControl)
 public:
  explicit TcxTabSheet(TComponent* AOwner = nullptr);
  ~TcxTabSheet() override;
  TcxPageControl* PageControl() const { return FPageControl; }
  void SetPageControl(TcxPageControl* Value);
  int32_t ImageIndex = -1;
  bool TabVisible = true;
  int PageIndex() const;
  TNotifyEvent OnShow;
  void SetParent(TWinControl* AParent) override;

 protected:
  void TextChanged() override;

 private:
  friend class TcxPageControl;
  TcxPageControl* FPageControl = nullptr;
};
class TcxCustomTabControl : public TcxControl {
  QD4_DECLARE_CLASS(TcxCustomTabControl, TcxControl)
 public:
  using TcxControl::TcxControl;
  TNotifyEvent OnChange;
};
using TcxPageChangingEvent = TEvent<void(TObject* Sender, TcxTabSheet* NewPage, bool& AllowChange)>;
using TcxPCCanCloseEventEx = TEvent<void(TObject* Sender, int32_t ATabIndex, bool& ACanClose)>;

// Which tabs carry a close button; the script sees the ordinal.
enum TcxPCButtonMode : uint8_t { cbmNone, cbmActiveTab, cbmEveryTab, cbmActiveAndHoverTabs };

// The page control's tab look: close buttons, hot tracking and the tabs' images.
class TcxPCProperties : public TPersistent {
  QD4_DECLARE_CLASS(TcxPCProperties, TPersistent)
 public:
  explicit TcxPCProperties(TcxPageControl* AOwner = nullptr) : FOwner(AOwner) {}
  TPersistent* GetOwner() const override;
  TcxPCButtonMode CloseButtonMode() const { return FCloseButtonMode; }
  void SetCloseButtonMode(TcxPCButtonMode v);
  // With hot tracking the tab under the pointer is the hot tab.
  bool HotTrack() const { return FHotTrack; }
  void SetHotTrack(bool v);
  // The tabs show the images of their ImageIndex.
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* v);

 private:
  friend class TcxPageControl;
  TcxPageControl* FOwner;
  TcxPCButtonMode FCloseButtonMode = cbmNone;
  bool FHotTrack = false;
  TCustomImageList* FImages = nullptr;
};

// Tabs in one row along the top, each as wide as its image, caption and close
// button; the pages take the rest.  When the active page goes, the first page
// left becomes the active one.  Pointer moves over the row make the tab
// under the pointer the hot tab (with HotTrack); a tab's close button asks
// OnCanCloseEx and frees the page that may close.
class TcxPageControl : public TcxCustomTabControl, public TStandardView {
  QD4_DECLARE_CLASS(TcxPageControl, TcxCustomTabControl)
 public:
  explicit TcxPageControl(TComponent* AOwner = nullptr);
  ~TcxPageControl() override;
  int PageCount() const { return int(FPages.size()); }
  TcxTabSheet* Pages(int Index) const;
  TcxTabSheet* ActivePage() const { return FActive; }
  // Asks OnPageChanging, shows the page (its OnShow) and tells OnChange.
  void SetActivePage(TcxTabSheet* Value);
  int ActivePageIndex() const;
  void SetActivePageIndex(int Value);
  TcxPCProperties* Properties() const { return FProperties.get(); }

  // The row of tabs and one tab's place in it (empty for a hidden tab); an
  // index outside raises EListError.
  int32_t TabRowHeight() const;
  TRect TabRect(int Index) const;
  // The tab at a point of the control, -1 for none.
  int IndexOfTabAt(int32_t X, int32_t Y) const;
  // The tab under the pointer while hot tracking, -1 for none.
  int HotTabIndex() const { return FHot; }
  bool TabHasCloseButton(int Index) const;
  // The close button of tab Index: OnCanCloseEx decides; a page that may
  // close and still exists is freed with the controls on it.  Answers
  // whether the page went.
  bool CloseTab(int Index);

  TRect AdjustClientRect() const override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  TcxPageChangingEvent OnPageChanging;
  TcxPCCanCloseEventEx OnCanCloseEx;

  TStandardViewKind StandardViewKind() const override { return TStandardViewKind::Tabs; }
  int ViewTabCount() const override { return PageCount(); }
  UnicodeString ViewTabCaption(int Tab) const override;
  UnicodeString ViewTabHint(int Tab) const override;
  bool ViewTabVisible(int Tab) const override;
  int32_t ViewTabImage(int Tab) const override;
  TRect ViewTabRect(int Tab) const override { return TabRect(Tab); }
  int ViewActiveTab() const override { return ActivePageIndex(); }
  TCustomImageList* ViewImages() const override { return FProperties->Images(); }
  bool ViewHotTrack() const override { return FProperties->HotTrack(); }
  TTabCloseButtons ViewCloseButtons() const override;
  bool ViewTabHasCloseButton(int Tab) const override { return TabHasCloseButton(Tab); }
  bool ViewUserSelect(int Index) override;
  bool ViewUserCloseTab(int Tab) override;

 private:
  friend class TcxTabSheet;
  friend class TcxPCProperties;
  // The active page left: the first page takes over (shown, OnShow, OnChange).
  void PageRemoved();
  std::vector<TcxTabSheet*> FPages;
  TcxTabSheet* FActive = nullptr;
  std::unique_ptr<TcxPCProperties> FProperties;
  int FHot = -1;
};

// ---- docking ----

class TdxCustomDockControl;
enum TdxDockingType : uint8_t { dtClient, dtLeft, dtTop, dtRight, dtBottom };

// Every dock control of the process, in the order they were made.
class TdxDockingController : public TObject {
  QD4_DECLARE_CLASS(TdxDockingController, TObject)
 public:
  int DockControlCount() const { return int(FControls.size()); }
  TdxCustomDockControl* DockControls(int Index) const;
  TdxCustomDockControl* ActiveDockControl() const { return FActive; }

 private:
  friend class TdxCustomDockControl;
  friend class TdxDockingManager;
  std::vector<TdxCustomDockControl*> FControls;
  TdxCustomDockControl* FActive = nullptr;
};
TdxDockingController& dxDockingController();

using TdxActivateEvent = TEvent<void(TObject* Sender, bool Active)>;
using TdxDockControlNotifyEvent = TEvent<void(TObject* Sender)>;

class TdxCustomDockControl : public TCustomControl {
  QD4_DECLARE_CLASS(TdxCustomDockControl, TCustomControl)
 public:
  explicit TdxCustomDockControl(TComponent* AOwner = nullptr);
  ~TdxCustomDockControl() override;
  TdxDockingController* Controller() const { return &dxDockingController(); }
  bool Active() const { return dxDockingController().FActive == this; }
  // Makes this the active dock control (OnActivate False on the one before, True here).
  void Activate();
  bool Floating() const { return FFloating; }
  void MakeFloating();
  // Docks into AControl's site (nil: stays where it is) on the side AType.
  void DockTo(TdxCustomDockControl* AControl, TdxDockingType AType, int AIndex);
  TdxDockingType DockType() const { return FDockType; }
  TdxCustomDockControl* DockedTo() const { return FDockedTo; }
  // Hides the control and tells OnClose.
  void Close();
  void SetVisible(bool v) override;
  TdxActivateEvent OnActivate;
  TdxDockControlNotifyEvent OnVisibleChanged;
  TdxDockControlNotifyEvent OnClose;

 private:
  bool FFloating = false;
  TdxDockingType FDockType = dtClient;
  TdxCustomDockControl* FDockedTo = nullptr;
};
class TdxCustomDockSite : public TdxCustomDockControl {
  QD4_DECLARE_CLASS(TdxCustomDockSite, TdxCustomDockControl)
 public:
  using TdxCustomDockControl::TdxCustomDockControl;
};
class TdxDockSite : public TdxCustomDockSite {
  QD4_DECLARE_CLASS(TdxDockSite, TdxCustomDockSite)
 public:
  using TdxCustomDockSite::TdxCustomDockSite;
};
class TdxDockPanel : public TdxCustomDockControl {
  QD4_DECLARE_CLASS(TdxDockPanel, TdxCustomDockControl)
 public:
  using TdxCustomDockControl::TdxCustomDockControl;
};
// The docking layout of a form's dock controls: their side, host, floating
// state and visibility, by name.
class TdxDockingManager : public TComponent {
  QD4_DECLARE_CLASS(TdxDockingManager, TComponent)
 public:
  using TComponent::TComponent;
  void SaveLayoutToStream(TStream& AStream);
  void LoadLayoutFromStream(TStream& AStream);
};

// ---- callout popup ----

class TdxCustomCalloutPopup : public TComponent {
  QD4_DECLARE_CLASS(TdxCustomCalloutPopup, TComponent)
 public:
  using TComponent::TComponent;
  TControl* PopupControl = nullptr;
  // Shows the popup control beside AOwnerBounds (in AOwnerControl's client
  // coordinates), placed below it and kept within the desktop.
  void Popup(TWinControl* AOwnerControl, const TRect& AOwnerBounds);
  void Close();
  // Recomputes the popup's bounds from its control and repaints it.
  void MyPaint();
  bool Visible() const { return FVisible; }
  const TRect& PopupBounds() const { return FBounds; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TWinControl* FOwnerControl = nullptr;
  TRect FOwnerBounds{};
  TRect FBounds{};
  bool FVisible = false;
};
class TdxCalloutPopup : public TdxCustomCalloutPopup {
  QD4_DECLARE_CLASS(TdxCalloutPopup, TdxCustomCalloutPopup)
 public:
  using TdxCustomCalloutPopup::TdxCustomCalloutPopup;
};

// ---- splitters ----

class TcxCustomSplitter : public TcxControl {
  QD4_DECLARE_CLASS(TcxCustomSplitter, TcxControl)
 public:
  explicit TcxCustomSplitter(TComponent* AOwner = nullptr);
  // The control it sizes: the one named, or its neighbour on the side it is aligned to.
  TControl* Control = nullptr;
  TControl* SizedControl() const;
  // Closing gives the control no size (remembering it); opening gives it back.
  void CloseSplitter();
  void OpenSplitter();
  bool State() const { return !FClosed; }
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  bool FClosed = false;
  int32_t FSaved = 0;
};

// ---- breadcrumb edits ----

class TdxTreeCustomNode : public TObject {
  QD4_DECLARE_CLASS(TdxTreeCustomNode, TObject)
 public:
  TdxTreeCustomNode() = default;
  ~TdxTreeCustomNode() override;
  TdxTreeCustomNode* Parent() const { return FParent; }
  int Count() const { return int(FChildren.size()); }
  TdxTreeCustomNode* Items(int Index) const;
  UnicodeString Name;
  // The path of names from the top, "\"-separated.
  UnicodeString Path() const;
  template <class T>
  T* AddChild() {
    auto* n = new T();
    n->FParent = this;
    FChildren.push_back(n);
    return n;
  }
  void Clear();

 private:
  TdxTreeCustomNode* FParent = nullptr;
  std::vector<TdxTreeCustomNode*> FChildren;
};
class TdxBreadcrumbEditNode : public TdxTreeCustomNode {
  QD4_DECLARE_CLASS(TdxBreadcrumbEditNode, TdxTreeCustomNode)
};
class TdxDBBreadcrumbEditNode : public TdxBreadcrumbEditNode {
  QD4_DECLARE_CLASS(TdxDBBreadcrumbEditNode, TdxBreadcrumbEditNode)
 public:
  Variant KeyValue;
};

using TdxBreadcrumbEditPathValidateEvent =
    TEvent<void(TObject* Sender, const UnicodeString& APath, TdxBreadcrumbEditNode*& ANode, UnicodeString& AErrorText,
                bool& AError)>;
class TdxCustomBreadcrumbEdit : public TcxControl {
  QD4_DECLARE_CLASS(TdxCustomBreadcrumbEdit, TcxControl)
 public:
  explicit TdxCustomBreadcrumbEdit(TComponent* AOwner = nullptr);
  ~TdxCustomBreadcrumbEdit() override;
  TdxBreadcrumbEditNode* Root() const { return FRoot.get(); }
  TdxBreadcrumbEditNode* Selected() const { return FSelected; }
  void SetSelected(TdxBreadcrumbEditNode* v);
  void BeginUpdate() { ++FUpdate; }
  void EndUpdate() {
    if (FUpdate > 0 && --FUpdate == 0) Invalidate();
  }
  // A typed path: the node with that path, or what OnPathValidate says;
  // selects it and answers true, or false when the path names no node.
  bool SelectPath(const UnicodeString& APath, UnicodeString& AErrorText);
  TdxBreadcrumbEditNode* FindNodeByPath(const UnicodeString& APath) const;
  TdxBreadcrumbEditPathValidateEvent OnPathValidate;

 protected:
  void SetRoot(std::unique_ptr<TdxBreadcrumbEditNode> r) {
    FSelected = nullptr;
    FRoot = std::move(r);
  }

 private:
  std::unique_ptr<TdxBreadcrumbEditNode> FRoot;
  TdxBreadcrumbEditNode* FSelected = nullptr;
  int FUpdate = 0;
};

// The nodes of a database breadcrumb edit, one per record of its data
// source's dataset, parented by ParentKeyField = KeyField.
class TdxDBBreadcrumbEditController : public TObject {
  QD4_DECLARE_CLASS(TdxDBBreadcrumbEditController, TObject)
 public:
  explicit TdxDBBreadcrumbEditController(class TdxCustomDBBreadCrumbEdit* AEdit) : FEdit(AEdit) {}
  TdxDBBreadcrumbEditNode* FindNodeByKeyValue(const Variant& AKeyValue) const;

 private:
  TdxCustomDBBreadCrumbEdit* FEdit;
};

class TdxCustomDBBreadCrumbEdit : public TdxCustomBreadcrumbEdit {
  QD4_DECLARE_CLASS(TdxCustomDBBreadCrumbEdit, TdxCustomBreadcrumbEdit)
 public:
  explicit TdxCustomDBBreadCrumbEdit(TComponent* AOwner = nullptr);
  ~TdxCustomDBBreadCrumbEdit() override;
  TDataSource* ListSource() const;
  void SetListSource(TDataSource* v);
  UnicodeString KeyField, ParentKeyField, NameField;
  TdxDBBreadcrumbEditController* Controller() { return &FController; }
  // Builds the nodes from the dataset again.  The walk through the records
  // is its own: the change the dataset reports when its controls come back
  // on is not taken for a new one, and a call from inside the walk does
  // nothing.
  void Rebuild();
  void Loaded() override;

 private:
  class TLink;
  std::unique_ptr<TLink> FLink;
  TdxDBBreadcrumbEditController FController;
  bool FRebuilding = false;
};
class TdxDBBreadcrumbEdit : public TdxCustomDBBreadCrumbEdit {
  QD4_DECLARE_CLASS(TdxDBBreadcrumbEdit, TdxCustomDBBreadCrumbEdit)
 public:
  using TdxCustomDBBreadCrumbEdit::TdxCustomDBBreadCrumbEdit;
};

// ---- the memory dataset ----

// A client dataset that opens empty from its fields when it has no data,
// and keeps its data in the binary packet format.
class TdxCustomMemData : public TClientDataSet {
  QD4_DECLARE_CLASS(TdxCustomMemData, TClientDataSet)
 public:
  using TClientDataSet::TClientDataSet;
  void SetActive(bool Value) override;
  void SaveToBinaryFile(const UnicodeString& FileName) { SaveToFile(FileName); }
  void LoadFromBinaryFile(const UnicodeString& FileName);
  // The dataset's structure and records, replacing this one's.
  void CopyFromDataSet(TDataSet& DataSet);
  // The dataset's records into this one's fields of the same names.
  void LoadFromDataSet(TDataSet& DataSet);
  // Moves the current record to position Index (from 0) in the record order.
  void MoveCurRecordTo(int Index);
};
class TdxMemData : public TdxCustomMemData {
  QD4_DECLARE_CLASS(TdxMemData, TdxCustomMemData)
 public:
  using TdxCustomMemData::TdxCustomMemData;
};

// ---- skins and images ----

class TdxSkinController : public TComponent {
  QD4_DECLARE_CLASS(TdxSkinController, TComponent)
 public:
  using TComponent::TComponent;
  UnicodeString SkinName;
  bool NativeStyle = false;
  bool UseSkins = true;
};

// The look-and-feel every control of the pack takes unless it sets its own:
// a skin by name (one loaded through dxSkinsUserSkinLoadFromStream) or the
// platform's native look.
struct TcxRootLookAndFeel {
  UnicodeString SkinName;
  bool NativeStyle = true;
};
TcxRootLookAndFeel& RootLookAndFeel();
// Selects a loaded skin as the root look-and-feel, the native look on or off;
// false, with the root unchanged, for a skin that was not loaded.
bool SetRootSkin(const UnicodeString& ASkinName, bool ANativeStyle);

// Loads a user skin (the pack's skin file) from a stream: the skins it holds
// become known by name.  Answers false for a stream that holds no skin of
// that name (any skin for an empty name).
bool dxSkinsUserSkinLoadFromStream(TStream& AStream, const UnicodeString& ASkinName);
// Skins loaded so far.
bool dxSkinIsLoaded(const UnicodeString& ASkinName);

class TcxImageList : public TDragImageList {
  QD4_DECLARE_CLASS(TcxImageList, TDragImageList)
 public:
  using TDragImageList::TDragImageList;
};

}  // namespace qd4
