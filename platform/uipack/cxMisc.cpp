/*
 * Implements the pack's controls and components outside its editors: check lists, bars, status
 * bars, the properties store, page controls, docking, callouts, splitters, breadcrumb edits, the
 * memory dataset and the set of loaded skins. The registrations at the top publish properties and
 * events by name, and the properties store later finds properties through that same class
 * information. Many objects here point at each other without owning, so a setter updates both
 * sides, and a destructor or Notification clears what would otherwise dangle. Events run caller
 * code in the middle of methods, so state is set before they fire, and a few places test
 * afterwards that an object still lives. The docking controller, the loaded skins and the root
 * look and feel are shared by the whole process.
 */
#include "platform/uipack/cxMisc.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "platform/data/Field.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Forms.h"

namespace qd4 {

namespace {
// Cuts everything up to U+0020 from both ends, so tabs and control characters go along with
// spaces. A string of blanks alone comes back empty, because a stops when it meets b. For "  [A] "
// a ends at 2 and b at 5, which gives "[A]".
UnicodeString TrimText(const UnicodeString& s) {
  size_t a = 0, b = s.size();
  while (a < b && s[a] <= u' ') ++a;
  while (b > a && s[b - 1] <= u' ') --b;
  return s.substr(a, b - a);
}
}  // namespace

QD4_IMPLEMENT_CLASS(TcxCustomInnerListBox, TListBox) {}
QD4_IMPLEMENT_CLASS(TcxCustomInnerCheckListBox, TcxCustomInnerListBox) {}
QD4_IMPLEMENT_CLASS(TcxCustomCheckListBox, TcxContainer) {
  r.AddProperty(Published(u"Items", &TcxCustomCheckListBox::Items, &TcxCustomCheckListBox::SetItems));
  r.AddEvent(EventProperty(u"OnClickCheck", u"TcxClickCheckEvent", &TcxCustomCheckListBox::OnClickCheck));
}
QD4_IMPLEMENT_CLASS(TcxCheckListBox, TcxCustomCheckListBox) {}
QD4_IMPLEMENT_CLASS(TdxBarComponent, TComponent) {}
QD4_IMPLEMENT_CLASS(TdxBarItemLink, TCollectionItem) {
  r.AddProperty(Published(u"Item", &TdxBarItemLink::Item, &TdxBarItemLink::SetItem));
  r.AddProperty(Published(u"Visible", &TdxBarItemLink::Visible));
  r.AddProperty(Published(u"BeginGroup", &TdxBarItemLink::BeginGroup));
}
QD4_IMPLEMENT_CLASS(TdxBarItemLinks, TCollection) {}
QD4_IMPLEMENT_CLASS(TdxBarItem, TdxBarComponent) {
  r.AddProperty(Published(u"Caption", &TdxBarItem::Caption));
  r.AddProperty(Published(u"Hint", &TdxBarItem::Hint));
  r.AddProperty(Published(u"Enabled", &TdxBarItem::Enabled));
  r.AddProperty(Published(u"Visible", &TdxBarItem::Visible));
  r.AddProperty(Published(u"ImageIndex", &TdxBarItem::ImageIndex));
  r.AddEvent(EventProperty(u"OnClick", u"TNotifyEvent", &TdxBarItem::OnClick));
}
QD4_IMPLEMENT_CLASS(TdxBarButton, TdxBarItem) { r.AddProperty(Published(u"Down", &TdxBarButton::Down)); }
QD4_IMPLEMENT_CLASS(TdxBarLargeButton, TdxBarButton) {}
QD4_IMPLEMENT_CLASS(TdxBarWindowItem, TdxBarItem) {
  r.AddProperty(Published(u"Text", &TdxBarWindowItem::Text, &TdxBarWindowItem::SetText));
  r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &TdxBarWindowItem::OnChange));
  r.AddEvent(EventProperty(u"OnKeyDown", u"TKeyEvent", &TdxBarWindowItem::OnKeyDown));
}
QD4_IMPLEMENT_CLASS(TdxCustomBarEdit, TdxBarWindowItem) {}
QD4_IMPLEMENT_CLASS(TdxBarEdit, TdxCustomBarEdit) {}
QD4_IMPLEMENT_CLASS(TCustomdxBarCombo, TdxBarEdit) {}
QD4_IMPLEMENT_CLASS(TdxBarDateCombo, TCustomdxBarCombo) {
  // The getter gives a plain double, so the kind and the type name are stated here to mark the
  // value as a date.
  r.AddProperty(Published(u"Date", &TdxBarDateCombo::Date, &TdxBarDateCombo::SetDate, tkFloat, u"TDateTime"));
}
QD4_IMPLEMENT_CLASS(TCustomdxBarSubItem, TdxBarItem) {
  // No setter: the link collection belongs to the item for its whole life and is changed in place,
  // never replaced.
  r.AddProperty(Published(u"ItemLinks", &TCustomdxBarSubItem::ItemLinks, nullptr));
}
QD4_IMPLEMENT_CLASS(TdxBarCustomPopupMenu, TdxBarComponent) {
  r.AddProperty(Published(u"ItemLinks", &TdxBarCustomPopupMenu::ItemLinks, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxComponentCollectionItem, TComponent) {}
QD4_IMPLEMENT_CLASS(TdxBar, TcxComponentCollectionItem) {
  r.AddProperty(Published(u"Caption", &TdxBar::Caption));
  r.AddProperty(Published(u"Visible", &TdxBar::Visible));
  r.AddProperty(Published(u"ItemLinks", &TdxBar::ItemLinks, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxBarEditItemControl, TObject) {}
QD4_IMPLEMENT_CLASS(TcxCustomBarEditItem, TdxCustomBarEdit) {
  r.AddProperty(Published(u"EditValue", &TcxCustomBarEditItem::EditValue, &TcxCustomBarEditItem::SetEditValue));
  r.AddProperty(Published(u"PropertiesClassName", &TcxCustomBarEditItem::PropertiesClassName,
                          &TcxCustomBarEditItem::SetPropertiesClassName));
  r.AddProperty(Published(u"Properties", &TcxCustomBarEditItem::Properties, nullptr));
}
QD4_IMPLEMENT_CLASS(TdxStatusBarPanelStyle, TPersistent) {}
QD4_IMPLEMENT_CLASS(TdxStatusBarStateIndicatorItem, TCollectionItem) {
  r.AddProperty(Published(u"Visible", &TdxStatusBarStateIndicatorItem::Visible));
  r.AddProperty(Published(u"IndicatorType", &TdxStatusBarStateIndicatorItem::IndicatorType));
}
QD4_IMPLEMENT_CLASS(TdxStatusBarStateIndicators, TCollection) {}
QD4_IMPLEMENT_CLASS(TdxStatusBarStateIndicatorPanelStyle, TdxStatusBarPanelStyle) {
  r.AddProperty(Published(u"Indicators", &TdxStatusBarStateIndicatorPanelStyle::Indicators,
                          &TdxStatusBarStateIndicatorPanelStyle::SetIndicators));
}
QD4_IMPLEMENT_CLASS(TdxStatusBarPanel, TCollectionItem) {
  r.AddProperty(Published(u"Text", &TdxStatusBarPanel::Text));
  r.AddProperty(Published(u"Width", &TdxStatusBarPanel::Width));
  r.AddProperty(Published(u"Visible", &TdxStatusBarPanel::Visible));
  r.AddProperty(Published(u"Fixed", &TdxStatusBarPanel::Fixed));
}
QD4_IMPLEMENT_CLASS(TdxStatusBarPanels, TCollection) {}
QD4_IMPLEMENT_CLASS(TdxCustomStatusBar, TcxControl) {
  r.AddProperty(Published(u"Panels", &TdxCustomStatusBar::Panels, &TdxCustomStatusBar::SetPanels));
}
QD4_IMPLEMENT_CLASS(TcxPropertiesStoreComponent, TCollectionItem) {
  r.AddProperty(Published(u"Component", &TcxPropertiesStoreComponent::Component));
  r.AddProperty(
      Published(u"Properties", &TcxPropertiesStoreComponent::Properties, &TcxPropertiesStoreComponent::SetProperties));
}
QD4_IMPLEMENT_CLASS(TcxPropertiesStore, TComponent) {
  r.AddProperty(Published(u"Components", &TcxPropertiesStore::Components, &TcxPropertiesStore::SetComponents));
  r.AddProperty(Published(u"StorageName", &TcxPropertiesStore::StorageName));
  r.AddProperty(Published(u"StorageType", &TcxPropertiesStore::StorageType));
  r.AddProperty(Published(u"StorageStream", &TcxPropertiesStore::StorageStream));
  r.AddProperty(Published(u"Active", &TcxPropertiesStore::Active));
}
QD4_IMPLEMENT_CLASS(TdxCustomRibbonForm, TForm) {}
QD4_IMPLEMENT_CLASS(TdxRibbonForm, TdxCustomRibbonForm) {
  r.AddProperty(Published(u"DisableAero", &TdxRibbonForm::DisableAero));
}
QD4_IMPLEMENT_CLASS(TcxTabSheet, TCustomControl) {
  r.AddProperty(Published(u"PageControl", &TcxTabSheet::PageControl, &TcxTabSheet::SetPageControl));
  r.AddProperty(Published(u"Caption", &TControl::Caption, &TControl::SetCaption));
  r.AddProperty(Published(u"ImageIndex", &TcxTabSheet::ImageIndex));
  r.AddProperty(Published(u"TabVisible", &TcxTabSheet::TabVisible));
  r.AddEvent(EventProperty(u"OnShow", u"TNotifyEvent", &TcxTabSheet::OnShow));
}
QD4_IMPLEMENT_CLASS(TcxCustomTabControl, TcxControl) {
  r.AddEvent(EventProperty(u"OnChange", u"TNotifyEvent", &TcxCustomTabControl::OnChange));
}
QD4_IMPLEMENT_CLASS(TcxPCProperties, TPersistent) {
  r.AddProperty(Published(u"CloseButtonMode", &TcxPCProperties::CloseButtonMode, &TcxPCProperties::SetCloseButtonMode,
                          tkEnumeration, u"TcxPCButtonMode"));
  r.AddProperty(Published(u"HotTrack", &TcxPCProperties::HotTrack, &TcxPCProperties::SetHotTrack));
  r.AddProperty(Published(u"Images", &TcxPCProperties::Images, &TcxPCProperties::SetImages));
}
QD4_IMPLEMENT_CLASS(TcxPageControl, TcxCustomTabControl) {
  r.AddProperty(Published(u"ActivePage", &TcxPageControl::ActivePage, &TcxPageControl::SetActivePage));
  r.AddProperty(Published(u"Properties", &TcxPageControl::Properties, nullptr));
  r.AddEvent(EventProperty(u"OnPageChanging", u"TcxPageChangingEvent", &TcxPageControl::OnPageChanging));
  r.AddEvent(EventProperty(u"OnCanCloseEx", u"TcxPCCanCloseEventEx", &TcxPageControl::OnCanCloseEx));
}
QD4_IMPLEMENT_CLASS(TdxDockingController, TObject) {}
QD4_IMPLEMENT_CLASS(TdxCustomDockControl, TCustomControl) {
  r.AddProperty(Published(u"Caption", &TControl::Caption, &TControl::SetCaption));
  r.AddEvent(EventProperty(u"OnActivate", u"TdxActivateEvent", &TdxCustomDockControl::OnActivate));
  r.AddEvent(EventProperty(u"OnVisibleChanged", u"TdxDockControlNotifyEvent", &TdxCustomDockControl::OnVisibleChanged));
  r.AddEvent(EventProperty(u"OnClose", u"TdxDockControlNotifyEvent", &TdxCustomDockControl::OnClose));
}
QD4_IMPLEMENT_CLASS(TdxCustomDockSite, TdxCustomDockControl) {}
QD4_IMPLEMENT_CLASS(TdxDockSite, TdxCustomDockSite) {}
QD4_IMPLEMENT_CLASS(TdxDockPanel, TdxCustomDockControl) {}
QD4_IMPLEMENT_CLASS(TdxDockingManager, TComponent) {}
QD4_IMPLEMENT_CLASS(TdxCustomCalloutPopup, TComponent) {
  r.AddProperty(Published(u"PopupControl", &TdxCustomCalloutPopup::PopupControl));
}
QD4_IMPLEMENT_CLASS(TdxCalloutPopup, TdxCustomCalloutPopup) {}
QD4_IMPLEMENT_CLASS(TcxCustomSplitter, TcxControl) {
  r.AddProperty(Published(u"Control", &TcxCustomSplitter::Control));
}
QD4_IMPLEMENT_CLASS(TdxTreeCustomNode, TObject) {}
QD4_IMPLEMENT_CLASS(TdxBreadcrumbEditNode, TdxTreeCustomNode) {}
QD4_IMPLEMENT_CLASS(TdxDBBreadcrumbEditNode, TdxBreadcrumbEditNode) {}
QD4_IMPLEMENT_CLASS(TdxCustomBreadcrumbEdit, TcxControl) {
  r.AddEvent(EventProperty(u"OnPathValidate", u"TdxBreadcrumbEditPathValidateEvent",
                           &TdxCustomBreadcrumbEdit::OnPathValidate));
}
QD4_IMPLEMENT_CLASS(TdxDBBreadcrumbEditController, TObject) {}
QD4_IMPLEMENT_CLASS(TdxCustomDBBreadCrumbEdit, TdxCustomBreadcrumbEdit) {
  using E = TdxCustomDBBreadCrumbEdit;
  r.AddProperty(Published(u"ListSource", &E::ListSource, &E::SetListSource));
  r.AddProperty(Published(u"KeyField", &E::KeyField));
  r.AddProperty(Published(u"ParentKeyField", &E::ParentKeyField));
  r.AddProperty(Published(u"NameField", &E::NameField));
}
QD4_IMPLEMENT_CLASS(TdxDBBreadcrumbEdit, TdxCustomDBBreadCrumbEdit) {}
QD4_IMPLEMENT_CLASS(TdxCustomMemData, TClientDataSet) {}
QD4_IMPLEMENT_CLASS(TdxMemData, TdxCustomMemData) {}
QD4_IMPLEMENT_CLASS(TdxSkinController, TComponent) {
  r.AddProperty(Published(u"SkinName", &TdxSkinController::SkinName));
  r.AddProperty(Published(u"NativeStyle", &TdxSkinController::NativeStyle));
  r.AddProperty(Published(u"UseSkins", &TdxSkinController::UseSkins));
}
QD4_IMPLEMENT_CLASS(TcxImageList, TDragImageList) {}

namespace {
// Never returns, so callers can index their vector right after the range test.
[[noreturn]] void IndexError(int i) { throw EListError(u"List index out of bounds (" + IntToStr(i) + u")"); }
}  // namespace

// ---- check lists ----

TcxCustomCheckListBox::TcxCustomCheckListBox(TComponent* AOwner)
    : TcxContainer(AOwner),
      FInner(std::make_unique<TcxCustomInnerCheckListBox>(nullptr)),
      FItems(std::make_unique<TcxCheckListBoxItems>(this, FInner.get())) {}
TcxCustomCheckListBox::~TcxCustomCheckListBox() = default;

// Toggles the item as a user's click does. A disabled item is left alone and raises no event. The
// handler gets both states, so unticking reports cbsChecked as the previous one and cbsUnchecked
// as the new one.
void TcxCustomCheckListBox::ClickCheck(int32_t AIndex) {
  auto* item = static_cast<TcxCheckListBoxItem*>(FItems->Items(AIndex));
  if (!item->Enabled) return;
  TcxCheckBoxState prev = item->Checked ? cbsChecked : cbsUnchecked;
  item->Checked = !item->Checked;
  OnClickCheck(this, AIndex, prev, item->Checked ? cbsChecked : cbsUnchecked);
}

// ---- bars ----

TdxBarItemLink::~TdxBarItemLink() { SetItem(nullptr); }

// Keeps the two sides of the relation in step: this link's FItem and the item's FLinks. Null
// detaches the link, which is how its destructor uses this. The test for the same item also stops
// the link from being entered in FLinks twice.
void TdxBarItemLink::SetItem(TdxBarItem* v) {
  if (v == FItem) return;
  if (FItem) {
    std::erase(FItem->FLinks, this);
    // The item remembers the link it was last clicked through; a link that leaves must not stay
    // remembered.
    if (FItem->FCurLink == this) FItem->FCurLink = nullptr;
  }
  FItem = v;
  if (v) v->FLinks.push_back(this);
}

// An index outside the list is moved to the nearest end instead of raising: with three links, -1
// inserts at 0 and 99 appends at 3.
TdxBarItemLink* TdxBarItemLinks::Insert(int AIndex) {
  return static_cast<TdxBarItemLink*>(TCollection::Insert(std::clamp(AIndex, 0, Count())));
}

// A link counts only when it is visible itself, has an item, and that item is visible too.
int TdxBarItemLinks::VisibleItemCount() const {
  int n = 0;
  for (int i = 0; i < Count(); ++i)
    if (Link(i)->Visible && Link(i)->Item() && Link(i)->Item()->Visible) ++n;
  return n;
}

TdxBarItem::~TdxBarItem() {
  // The links are not freed here, only left without an item, a state VisibleItemCount allows for.
  // FItem is written directly because SetItem would edit this item's FLinks once per link.
  for (TdxBarItemLink* l : std::vector<TdxBarItemLink*>(FLinks)) l->FItem = nullptr;
}

// FCurLink is set before the event, so the handler can tell which of the item's links was used. A
// disabled item ignores the click and keeps the link of the last one that counted.
void TdxBarItem::Click(TdxBarItemLink* Link) {
  if (!Enabled) return;
  FCurLink = Link;
  OnClick(this);
}

// The new text is in place before OnChange runs. Setting an equal text raises nothing, so a
// handler that writes the same text back does not loop.
void TdxBarWindowItem::SetText(const UnicodeString& v) {
  if (v == FText) return;
  FText = v;
  OnChange(this);
}

// At most one window item among those with the same owner holds the focus flag: it is cleared on
// all of them, this one included, and then set here. Without an owner only the item's own flag
// changes.
void TdxBarWindowItem::SetFocus(bool) {
  if (Owner())
    for (int i = 0; i < Owner()->ComponentCount(); ++i)
      if (auto* w = dynamic_cast<TdxBarWindowItem*>(Owner()->Components(i))) w->FFocused = false;
  FFocused = true;
}

// Zero stands for no date and shows as empty text. FDate is set first because SetText may raise
// OnChange, whose handler then reads the matching date. Two values that format to the same text
// change FDate without an OnChange.
void TdxBarDateCombo::SetDate(double v) {
  FDate = v;
  SetText(v == 0 ? UnicodeString() : DateToStr(v));
}

TCustomdxBarSubItem::TCustomdxBarSubItem(TComponent* AOwner)
    : TdxBarItem(AOwner), FLinks(std::make_unique<TdxBarItemLinks>(this)) {}
TdxBarCustomPopupMenu::TdxBarCustomPopupMenu(TComponent* AOwner)
    : TdxBarComponent(AOwner), FLinks(std::make_unique<TdxBarItemLinks>(this)) {}
TdxBar::TdxBar(TComponent* AOwner)
    : TcxComponentCollectionItem(AOwner), FLinks(std::make_unique<TdxBarItemLinks>(this)) {}

// Starts with text editor properties so that FProperties is never null; SetEditValue uses it
// without a test.
TcxCustomBarEditItem::TcxCustomBarEditItem(TComponent* AOwner)
    : TdxCustomBarEdit(AOwner), FProperties(std::make_unique<TcxTextEditProperties>()) {}
TcxCustomBarEditItem::~TcxCustomBarEditItem() = default;

// The properties turn the value into the text shown. OnChange comes from SetText, so only when
// that text differs, while OnEditValueChanged comes after every assignment, even of an equal
// value.
void TcxCustomBarEditItem::SetEditValue(const Variant& v) {
  FEditValue = v;
  SetText(FProperties->DisplayText(v));
  FProperties->OnEditValueChanged(this);
}

// The new properties object is made and tested before the old one is let go, so a class that is
// not an editor properties class raises and leaves the item as it was. On success the old object
// is destroyed, and pointers to it taken earlier are dead. The value and text already set are not
// formatted anew until the next SetEditValue.
void TcxCustomBarEditItem::SetPropertiesClassName(const UnicodeString& v) {
  auto p = CreateEditProperties(FindClass(v));
  if (!p) throw EInvalidCast(u"Not an editor properties class: " + v);
  FProperties = std::move(p);
}

// ---- status bars ----

TdxStatusBarStateIndicatorPanelStyle::TdxStatusBarStateIndicatorPanelStyle()
    : FIndicators(std::make_unique<TdxStatusBarStateIndicators>(this)) {}

// Copies the panel's settings and then reports the change once, after all of them. A null source
// or one of another class goes to the base class.
void TdxStatusBarPanel::Assign(const TPersistent* Source) {
  if (auto* p = dynamic_cast<const TdxStatusBarPanel*>(Source)) {
    Text = p->Text;
    Width = p->Width;
    Visible = p->Visible;
    Fixed = p->Fixed;
    Changed(false);
    return;
  }
  TCollectionItem::Assign(Source);
}

TdxCustomStatusBar::TdxCustomStatusBar(TComponent* AOwner)
    : TcxControl(AOwner), FPanels(std::make_unique<TdxStatusBarPanels>(this)) {
  SetBounds(Left(), Top(), 200, 20);
  SetAlign(alBottom);
}
TdxCustomStatusBar::~TdxCustomStatusBar() = default;

// Lays the visible panels out from the left at their own widths; a hidden panel takes no room.
// With widths 50, 80 (hidden) and 60, the cells are 0 to 50 and 50 to 110. Without a canvas
// nothing is drawn.
void TdxCustomStatusBar::Paint() {
  TCanvas* c = Canvas();
  if (!c) return;
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(ClientRect());
  c->Font()->Assign(Font());
  int32_t x = 0;
  for (int i = 0; i < FPanels->Count(); ++i) {
    TdxStatusBarPanel* p = FPanels->Panel(i);
    if (!p->Visible) continue;
    c->TextRect({x, 0, x + p->Width, Height()}, x + 2, 3, p->Text);
    x += p->Width;
  }
}

// ---- the properties store ----

TcxPropertiesStoreComponent::TcxPropertiesStoreComponent(TCollection* c)
    : TCollectionItem(c), FProperties(std::make_unique<TStringList>()) {}
TcxPropertiesStoreComponent::~TcxPropertiesStoreComponent() = default;

TcxPropertiesStore::TcxPropertiesStore(TComponent* AOwner)
    : TComponent(AOwner),
      FComponents(std::make_unique<TCollection>(TcxPropertiesStoreComponent::StaticClass(), this)) {}
TcxPropertiesStore::~TcxPropertiesStore() = default;

// Entries whose component is going away stay in the collection with a null Component, which
// StoreLayout and RestoreLayout skip. The cast holds because the collection was created for this
// item class.
void TcxPropertiesStore::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove)
    for (int i = 0; i < FComponents->Count(); ++i) {
      auto* c = static_cast<TcxPropertiesStoreComponent*>(FComponents->Items(i));
      if (c->Component == AComponent) c->Component = nullptr;
    }
  TComponent::Notification(AComponent, Operation);
}

// Writes one section per component, named after it, with one key per listed property. A Width of
// 120 on Edit1 becomes key Width with "120" in section Edit1. Names the class does not publish and
// properties that hold objects are passed over silently. Two components with the same name share a
// section.
void TcxPropertiesStore::StoreLayout(TcxLayoutStore& store) {
  for (int i = 0; i < FComponents->Count(); ++i) {
    auto* c = static_cast<TcxPropertiesStoreComponent*>(FComponents->Items(i));
    if (!c->Component) continue;
    UnicodeString section = c->Component->Name();
    for (int k = 0; k < c->Properties()->Count(); ++k) {
      UnicodeString name = c->Properties()->Strings(k);
      if (const TPropInfo* p = c->Component->ClassType()->FindProperty(name); p && p->Kind != tkClass)
        store.WriteString(section, name, VarToStr(p->Get(c->Component)));
    }
  }
}

// The reverse of StoreLayout: each stored text goes to the property's setter as a string variant.
// Properties without a setter may have been stored but are skipped here, and a component or key
// that is absent leaves the current value alone.
void TcxPropertiesStore::RestoreLayout(TcxLayoutStore& store) {
  for (int i = 0; i < FComponents->Count(); ++i) {
    auto* c = static_cast<TcxPropertiesStoreComponent*>(FComponents->Items(i));
    if (!c->Component) continue;
    UnicodeString section = c->Component->Name();
    for (int k = 0; k < c->Properties()->Count(); ++k) {
      UnicodeString name = c->Properties()->Strings(k);
      const TPropInfo* p = c->Component->ClassType()->FindProperty(name);
      if (!p || p->IsReadOnly() || p->Kind == tkClass) continue;
      // A default that stands for "no such key", so that a stored empty string is still told apart
      // and assigned.
      const UnicodeString none = u"\x01";
      UnicodeString v = store.ReadString(section, name, none);
      if (v == none) continue;
      try {
        p->Set(c->Component, Variant(v));
      } catch (const Exception&) {
        // A value the property does not take leaves it as it is.
      }
    }
  }
}

// StorageType picks the target: 2 is StorageStream, 1 the registry under StorageName, and any
// other value a file of that name. An inactive store returns before the checks, so it never raises
// for a missing stream or name. AReCreate matters only for the registry and the file.
void TcxPropertiesStore::StoreTo(bool AReCreate) {
  if (!Active) return;
  if (StorageType == 2) {
    if (!StorageStream) throw EInvalidOperation(u"The properties store has no storage stream");
    TcxLayoutStore store;
    StoreLayout(store);
    store.SaveToStream(*StorageStream);
    return;
  }
  if (StorageName.empty()) throw EInvalidOperation(u"The properties store has no storage name");
  std::unique_ptr<TcxLayoutStore> store = StorageType == 1 ? TcxLayoutStore::FromRegistry(StorageName, AReCreate)
                                                           : std::make_unique<TcxLayoutStore>(StorageName, AReCreate);
  StoreLayout(*store);
  store->Save();
}

// Chooses the source by the same rules as StoreTo, so both must change together. False is passed
// for the re-create argument because the stored values are about to be read.
void TcxPropertiesStore::RestoreFrom() {
  if (!Active) return;
  if (StorageType == 2) {
    if (!StorageStream) throw EInvalidOperation(u"The properties store has no storage stream");
    TcxLayoutStore store(*StorageStream);
    RestoreLayout(store);
    return;
  }
  if (StorageName.empty()) throw EInvalidOperation(u"The properties store has no storage name");
  std::unique_ptr<TcxLayoutStore> store = StorageType == 1 ? TcxLayoutStore::FromRegistry(StorageName, false)
                                                           : std::make_unique<TcxLayoutStore>(StorageName, false);
  RestoreLayout(*store);
}

// ---- page controls ----

TcxTabSheet::TcxTabSheet(TComponent* AOwner) : TCustomControl(AOwner) { SetAlign(alClient); }

// Leaving the page control here keeps a dead page out of its FPages and FActive. If the control
// was destroyed first, it has already cleared FPageControl and this does nothing.
TcxTabSheet::~TcxTabSheet() { SetPageControl(nullptr); }

// SetParent and SetPageControl call each other, so that setting either one sets both. The
// recursion ends because each compares first: coming from SetPageControl, FPageControl already
// equals the new parent. A parent that is not a page control gives a null pc and takes the sheet
// out of its old control.
void TcxTabSheet::SetParent(TWinControl* AParent) {
  TCustomControl::SetParent(AParent);
  auto* pc = dynamic_cast<TcxPageControl*>(AParent);
  if (pc != FPageControl) SetPageControl(pc);
}

// Moves the sheet between page controls, or out of one when Value is null. The old control is left
// completely before the new one is joined.
void TcxTabSheet::SetPageControl(TcxPageControl* Value) {
  if (Value == FPageControl) return;
  if (FPageControl) {
    TcxPageControl* old = FPageControl;
    std::erase(old->FPages, this);
    old->FHot = -1;  // the tabs moved under the pointer
    FPageControl = nullptr;
    old->Invalidate();
    // Must come after the sheet is out of FPages and FPageControl is null: PageRemoved activates
    // the first page left and raises events, and would otherwise be able to pick this sheet again.
    if (old->FActive == this) old->PageRemoved();
  }
  FPageControl = Value;
  if (Value) {
    Value->Invalidate();
    Value->FPages.push_back(this);
    if (Parent() != Value) SetParent(Value);
    // The first page to arrive becomes active without OnPageChanging or OnChange. Pages added
    // later are hidden by the next line until they are picked.
    if (!Value->FActive) Value->FActive = this;
    SetVisible(Value->FActive == this);
  } else if (Parent() && dynamic_cast<TcxPageControl*>(Parent())) {
    // Reached only while the parent is still a page control. When SetParent has already moved the
    // sheet to some other parent, that parent is kept.
    SetParent(nullptr);
  }
}

void TcxTabSheet::TextChanged() {
  TCustomControl::TextChanged();
  // Tab widths depend on the captions, so the whole control is repainted and not just this sheet.
  if (FPageControl) FPageControl->Invalidate();
}

int TcxTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  auto& p = FPageControl->FPages;
  return int(std::find(p.begin(), p.end(), this) - p.begin());
}

TPersistent* TcxPCProperties::GetOwner() const { return FOwner; }

void TcxPCProperties::SetCloseButtonMode(TcxPCButtonMode v) {
  FCloseButtonMode = v;
  if (FOwner) FOwner->Invalidate();
}

// Turning tracking off also forgets the hot tab. Otherwise its highlight, and its close button
// under cbmActiveAndHoverTabs, would stay where the pointer last was.
void TcxPCProperties::SetHotTrack(bool v) {
  FHotTrack = v;
  if (!v && FOwner) FOwner->FHot = -1;
  if (FOwner) FOwner->Invalidate();
}

// Moves the page control's free notification from the old list to the new one, so that
// TcxPageControl::Notification can drop FImages when the list is freed. Setting the same list
// again changes nothing and registers nothing twice.
void TcxPCProperties::SetImages(TCustomImageList* v) {
  if (v == FImages) return;
  if (FImages && FOwner) FImages->RemoveFreeNotification(FOwner);
  FImages = v;
  if (v && FOwner) v->FreeNotification(FOwner);
  if (FOwner) FOwner->Invalidate();
}

TcxPageControl::TcxPageControl(TComponent* AOwner)
    : TcxCustomTabControl(AOwner), FProperties(std::make_unique<TcxPCProperties>(this)) {
  SetBounds(Left(), Top(), 289, 193);
  SetTabStop(true);
}

// The pages are unlinked, not freed. With FPageControl null, a sheet destroyed later returns at
// once from SetPageControl instead of reaching back into this control.
TcxPageControl::~TcxPageControl() {
  for (TcxTabSheet* p : std::vector<TcxTabSheet*>(FPages)) p->FPageControl = nullptr;
  FPages.clear();
}

void TcxPageControl::Notification(TComponent* AComponent, TOperation Operation) {
  TcxCustomTabControl::Notification(AComponent, Operation);
  // Cleared directly, since SetImages would call back into the image list that is just being
  // destroyed.
  if (Operation == opRemove && AComponent == FProperties->FImages) FProperties->FImages = nullptr;
}

namespace {
// In pixels. The padding stands on each side of a caption and once more beside an image.
constexpr int32_t kTabPadding = 6, kCloseButtonWidth = 14;
}

int32_t TcxPageControl::TabRowHeight() const { return TabStripHeight(*Font(), 0); }

// Adds up the widths of the visible tabs before Index. With captions 30 and 40 pixels wide, no
// images and no close buttons, the tabs are 42 and 52 wide and tab 1 spans 42 to 94. With close
// buttons they are 56 and 66, and it spans 56 to 122. A hidden tab gives an empty rectangle.
TRect TcxPageControl::TabRect(int Index) const {
  // Called only for its range check, which raises EListError for a bad index.
  Pages(Index);
  int32_t x = 0;
  for (int i = 0; i < PageCount(); ++i) {
    TcxTabSheet* p = FPages[size_t(i)];
    if (!p->TabVisible) {
      if (i == Index) return {};
      continue;
    }
    int32_t w = 2 * kTabPadding + TextRenderer().TextExtent(*Font(), p->Caption()).cx;
    if (FProperties->Images() && p->ImageIndex >= 0) w += FProperties->Images()->Width() + kTabPadding;
    // Room for the button whenever a tab may show one, so tabs stay put as the hot tab moves.
    if (FProperties->CloseButtonMode() != cbmNone) w += kCloseButtonWidth;
    if (i == Index) return {x, 0, x + w, TabRowHeight()};
    x += w;
  }
  return {};
}

// The right edge is exclusive, so a point on the border of two tabs belongs to the right-hand one.
// Hidden tabs have an empty rectangle and can never match. The result is -1 off the tab row or
// past the last tab.
int TcxPageControl::IndexOfTabAt(int32_t X, int32_t Y) const {
  if (Y < 0 || Y >= TabRowHeight()) return -1;
  for (int i = 0; i < PageCount(); ++i) {
    TRect r = TabRect(i);
    if (X >= r.Left && X < r.Right) return i;
  }
  return -1;
}

// The hover case depends on FHot, which MouseMove keeps at -1 while HotTrack is off. In that
// setting cbmActiveAndHoverTabs shows the button on the active tab alone.
bool TcxPageControl::TabHasCloseButton(int Index) const {
  TcxTabSheet* p = Pages(Index);
  if (!p->TabVisible) return false;
  switch (FProperties->CloseButtonMode()) {
    case cbmNone: return false;
    case cbmActiveTab: return p == FActive;
    case cbmEveryTab: return true;
    case cbmActiveAndHoverTabs: return p == FActive || Index == FHot;
  }
  return false;
}

// The result tells whether the page is gone, whoever freed it.
bool TcxPageControl::CloseTab(int Index) {
  TcxTabSheet* p = Pages(Index);
  // The OnCanCloseEx handler may free the page itself. The handle makes that detectable, where the
  // bare pointer would not.
  const TObjectHandle page = ObjectToHandle(p);
  bool can = true;
  OnCanCloseEx(this, Index, can);
  // A refusal with the page still alive returns false. A page the handler has already freed counts
  // as closed and returns true, and must not be freed a second time.
  if (!can || !IsLiveHandle(page)) return !IsLiveHandle(page);
  // The sheet's destructor takes it out of FPages and, if it was the active page, lets PageRemoved
  // choose the next one and raise its events.
  p->Free();
  Invalidate();
  return true;
}

TRect TcxPageControl::AdjustClientRect() const {
  TRect r = ClientRect();
  // Limited to the bottom so that a control lower than its tab row leaves an empty page area and
  // not an inverted one: 15 pixels high with a row of 20 gives Top 15.
  r.Top = std::min(r.Bottom, r.Top + TabRowHeight());
  return r;
}

// Repaints only when the pointer reaches a different tab, not on every move.
void TcxPageControl::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  TcxCustomTabControl::MouseMove(Shift, X, Y);
  int hot = FProperties->HotTrack() ? IndexOfTabAt(X, Y) : -1;
  if (hot == FHot) return;
  FHot = hot;
  Invalidate();
}

UnicodeString TcxPageControl::ViewTabCaption(int Tab) const { return Pages(Tab)->Caption(); }
UnicodeString TcxPageControl::ViewTabHint(int Tab) const { return Pages(Tab)->Hint(); }
bool TcxPageControl::ViewTabVisible(int Tab) const { return Pages(Tab)->TabVisible; }
// Without an image list the page's ImageIndex means nothing, so -1 is reported whatever it holds.
int32_t TcxPageControl::ViewTabImage(int Tab) const { return FProperties->Images() ? Pages(Tab)->ImageIndex : -1; }

TTabCloseButtons TcxPageControl::ViewCloseButtons() const {
  switch (FProperties->CloseButtonMode()) {
    case cbmNone: break;
    case cbmActiveTab: return TTabCloseButtons::ActiveTab;
    case cbmEveryTab: return TTabCloseButtons::EveryTab;
    case cbmActiveAndHoverTabs: return TTabCloseButtons::ActiveAndHotTabs;
  }
  return TTabCloseButtons::None;
}

// Returns true even when OnPageChanging refuses the change, so the result does not tell whether
// the page was switched.
bool TcxPageControl::ViewUserSelect(int Index) {
  SetActivePage(Pages(Index));
  return true;
}

// The result of CloseTab is dropped: true comes back also when OnCanCloseEx kept the page open.
bool TcxPageControl::ViewUserCloseTab(int Tab) {
  CloseTab(Tab);
  return true;
}

// The checked way to a page. Methods that take a tab index rely on it to raise EListError for a
// bad one.
TcxTabSheet* TcxPageControl::Pages(int Index) const {
  if (Index < 0 || Index >= PageCount()) IndexError(Index);
  return FPages[size_t(Index)];
}

// Picks the page to show; null leaves none active. OnPageChanging is asked before anything is
// altered, so a refusal has nothing to undo. After that the old page is hidden, FActive is
// switched and the new page is shown, and only then do OnShow and OnChange run, so both see the
// final state. Picking the page that is already active raises nothing.
void TcxPageControl::SetActivePage(TcxTabSheet* Value) {
  if (Value == FActive) return;
  if (Value && Value->PageControl() != this) throw EInvalidOperation(u"The page belongs to another page control");
  bool allow = true;
  OnPageChanging(this, Value, allow);
  if (!allow) return;
  if (FActive) FActive->SetVisible(false);
  FActive = Value;
  if (Value) {
    Value->SetVisible(true);
    Value->OnShow(Value);
  }
  Invalidate();
  OnChange(this);
}

// Called by SetPageControl once the active page has left FPages. The first remaining page takes
// over, or none. OnPageChanging is not asked here, because the old page is already gone and a
// refusal could not be honoured.
void TcxPageControl::PageRemoved() {
  TcxTabSheet* next = FPages.empty() ? nullptr : FPages.front();
  FActive = next;
  // The page taking over is shown as a picked one is; a control whose owner
  // is being freed tells nobody.
  const bool quiet = (ComponentState() & csDestroying) || (Owner() && (Owner()->ComponentState() & csDestroying));
  // An OnShow handler may free this control. The handle is tested before OnChange so that the
  // event is not raised on a dead object.
  const TObjectHandle self = ObjectToHandle(this);
  if (next) {
    next->SetVisible(true);
    if (!quiet) next->OnShow(next);
  }
  if (!quiet && IsLiveHandle(self)) OnChange(this);
}

int TcxPageControl::ActivePageIndex() const { return FActive ? FActive->PageIndex() : -1; }
// Any negative index means no active page, while one past the end raises through Pages.
void TcxPageControl::SetActivePageIndex(int Value) { SetActivePage(Value < 0 ? nullptr : Pages(Value)); }

// Reports the sheets first and in tab order, which need not be the order of the child controls.
// The base class then reports the remaining children with the sheets filtered out, so that no
// sheet is reported twice.
void TcxPageControl::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  for (TcxTabSheet* p : FPages)
    if (p->Owner() == Root) Proc(p);
  TcxCustomTabControl::GetChildren(
      [&](TComponent* c) {
        if (!dynamic_cast<TcxTabSheet*>(c)) Proc(c);
      },
      Root);
}

// ---- docking ----

TdxDockingController& dxDockingController() {
  // Created on first use and never deleted, so dock controls destroyed late in process exit can
  // still unregister.
  static TdxDockingController* c = new TdxDockingController;
  return *c;
}

TdxCustomDockControl* TdxDockingController::DockControls(int Index) const {
  if (Index < 0 || Index >= DockControlCount()) IndexError(Index);
  return FControls[size_t(Index)];
}

TdxCustomDockControl::TdxCustomDockControl(TComponent* AOwner) : TCustomControl(AOwner) {
  // Each dock control is in the shared list from construction to destruction; the docking manager
  // finds the controls it saves and loads there.
  dxDockingController().FControls.push_back(this);
}

// Removes every pointer to this control that the docking code holds: its list entry, the active
// control, and the host of any control docked to it.
TdxCustomDockControl::~TdxCustomDockControl() {
  TdxDockingController& c = dxDockingController();
  std::erase(c.FControls, this);
  if (c.FActive == this) c.FActive = nullptr;
  for (TdxCustomDockControl* d : c.FControls)
    if (d->FDockedTo == this) d->FDockedTo = nullptr;
}

// FActive is switched before either event, so both handlers already see the new active control.
// The old one hears of its deactivation before the new one hears of its activation. Activating the
// active control again raises nothing.
void TdxCustomDockControl::Activate() {
  TdxDockingController& c = dxDockingController();
  if (c.FActive == this) return;
  TdxCustomDockControl* prev = c.FActive;
  c.FActive = this;
  if (prev) prev->OnActivate(prev, false);
  OnActivate(this, true);
}

// Changes the docking state only; the parent and the alignment stay as they are.
void TdxCustomDockControl::MakeFloating() {
  FFloating = true;
  FDockedTo = nullptr;
}

// Both checks come before any change, so a call that raises leaves the docking state alone. The
// first one also guards the index into aligns below.
void TdxCustomDockControl::DockTo(TdxCustomDockControl* AControl, TdxDockingType AType, int) {
  if (AType > dtBottom) throw EArgumentException(u"Invalid docking type");
  if (AControl == this) throw EInvalidOperation(u"A dock control cannot dock to itself");
  FDockType = AType;
  // A null AControl keeps the present host. A floating control has none, so for it only the
  // alignment and the flags change.
  if (AControl) FDockedTo = AControl;
  FFloating = false;
  // Indexed by TdxDockingType, so the order must follow that enumeration: type 1 gives alLeft and
  // dtBottom gives alBottom.
  static const TAlign aligns[] = {alClient, alLeft, alTop, alRight, alBottom};
  if (FDockedTo && FDockedTo != Parent()) SetParent(FDockedTo);
  SetAlign(aligns[AType]);
}

// Hides the control without freeing it. OnVisibleChanged comes first, and only if it was visible;
// OnClose follows on every call.
void TdxCustomDockControl::Close() {
  SetVisible(false);
  OnClose(this);
}

void TdxCustomDockControl::SetVisible(bool v) {
  bool was = Visible();
  TCustomControl::SetVisible(v);
  if (was != v) OnVisibleChanged(this);
}

// Saves the dock controls that share the manager's owner, one section each under the control's
// name. Unnamed ones are skipped, as they could not be found again. The host is stored by name,
// and is empty when there is none.
void TdxDockingManager::SaveLayoutToStream(TStream& AStream) {
  TcxLayoutStore store;
  for (TdxCustomDockControl* d : dxDockingController().FControls) {
    if (d->Owner() != Owner() || d->Name().empty()) continue;
    store.WriteInteger(d->Name(), u"DockType", d->DockType());
    store.WriteBool(d->Name(), u"Floating", d->Floating());
    store.WriteBool(d->Name(), u"Visible", d->Visible());
    store.WriteString(d->Name(), u"DockedTo", d->DockedTo() ? d->DockedTo()->Name() : UnicodeString());
  }
  store.SaveToStream(AStream);
}

void TdxDockingManager::LoadLayoutFromStream(TStream& AStream) {
  TcxLayoutStore store(AStream);
  // A list of its own, because the events raised while loading may create dock controls, and that
  // adds to FControls in the middle of a loop.
  std::vector<TdxCustomDockControl*> mine;
  for (TdxCustomDockControl* d : dxDockingController().FControls)
    if (d->Owner() == Owner() && !d->Name().empty()) mine.push_back(d);
  for (TdxCustomDockControl* d : mine) {
    // A control the stored layout does not know keeps its present state.
    if (!store.SectionExists(d->Name())) continue;
    if (store.ReadBool(d->Name(), u"Floating", false)) {
      d->MakeFloating();
    } else {
      UnicodeString host = store.ReadString(d->Name(), u"DockedTo", {});
      TdxCustomDockControl* to = nullptr;
      // Looks for the host by name, ignoring case, among the controls of the same owner. The
      // control itself is left out because DockTo raises on that. If no host is found, to stays
      // null and DockTo keeps the present one.
      for (TdxCustomDockControl* h : mine)
        if (SameText(h->Name(), host) && h != d) to = h;
      // Clamped to the valid docking types, so a stored 9 docks at the bottom instead of raising
      // in DockTo.
      d->DockTo(to, TdxDockingType(std::clamp(store.ReadInteger(d->Name(), u"DockType", 0), 0, 4)), 0);
    }
    d->SetVisible(store.ReadBool(d->Name(), u"Visible", true));
  }
}

// ---- callout popup ----

void TdxCustomCalloutPopup::Popup(TWinControl* AOwnerControl, const TRect& AOwnerBounds) {
  FOwnerControl = AOwnerControl;
  // Asks to be told when the owner control is freed, so that Notification can clear FOwnerControl
  // before MyPaint uses it again.
  if (AOwnerControl) AOwnerControl->FreeNotification(this);
  FOwnerBounds = AOwnerBounds;
  // Must be set before MyPaint, which does nothing for a hidden popup.
  FVisible = true;
  MyPaint();
  if (PopupControl) PopupControl->Show();
}

void TdxCustomCalloutPopup::Close() {
  FVisible = false;
  if (PopupControl) PopupControl->Hide();
}

// Works out FBounds. The popup hangs below the owner bounds, or stands above them if it would pass
// the bottom of the screen. Take a 1000 by 800 screen, a 200 by 100 popup and bounds 20 high whose
// bottom left corner is at 900, 760. Then x is pulled back to 800, and since 860 exceeds 800, y
// becomes 760 - 20 - 100 = 640.
void TdxCustomCalloutPopup::MyPaint() {
  if (!FVisible) return;
  TPoint origin = FOwnerControl ? FOwnerControl->ClientToScreen({FOwnerBounds.Left, FOwnerBounds.Bottom})
                                : TPoint{FOwnerBounds.Left, FOwnerBounds.Bottom};
  int32_t w = PopupControl ? PopupControl->Width() : 100, h = PopupControl ? PopupControl->Height() : 50;
  int32_t sw = Screen().Width(), sh = Screen().Height();
  // The inner max keeps the upper limit from going negative when the popup is wider than the
  // screen; std::clamp needs its limits in order.
  int32_t x = std::clamp(origin.X, 0, std::max(0, sw - w));
  int32_t y = origin.Y + h > sh ? std::max(0, origin.Y - FOwnerBounds.Height() - h) : origin.Y;
  FBounds = {x, y, x + w, y + h};
  if (PopupControl) PopupControl->Invalidate();
}

void TdxCustomCalloutPopup::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove) {
    if (AComponent == FOwnerControl) FOwnerControl = nullptr;
    if (AComponent == PopupControl) PopupControl = nullptr;
  }
  TComponent::Notification(AComponent, Operation);
}

// ---- splitters ----

TcxCustomSplitter::TcxCustomSplitter(TComponent* AOwner) : TcxControl(AOwner) {
  SetBounds(Left(), Top(), 8, 100);
  SetAlign(alLeft);
}

void TcxCustomSplitter::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent == Control) Control = nullptr;
  TcxControl::Notification(AComponent, Operation);
}

// The control whose size the splitter changes: Control if set, otherwise a visible sibling with
// the same alignment that lies between the splitter and the edge it is aligned to. For alLeft that
// means a smaller Left, for alRight a greater one. If several qualify, the last in the parent's
// order is taken; without a parent or a match the result is null.
TControl* TcxCustomSplitter::SizedControl() const {
  if (Control) return Control;
  TWinControl* p = Parent();
  if (!p) return nullptr;
  TControl* best = nullptr;
  for (int i = 0; i < p->ControlCount(); ++i) {
    TControl* c = p->Controls(i);
    if (c == this || !c->Visible() || c->Align() != Align()) continue;
    bool before = Align() == alLeft    ? c->Left() < Left()
                  : Align() == alRight ? c->Left() > Left()
                  : Align() == alTop   ? c->Top() < Top()
                                       : c->Top() > Top();
    if (before) best = c;
  }
  return best;
}

// Remembers the size and shrinks the control to zero across the splitter. The FClosed test
// matters: a second close would otherwise save 0 as the size to return to. If there is no control
// to size, the splitter stays open.
void TcxCustomSplitter::CloseSplitter() {
  if (FClosed) return;
  TControl* c = SizedControl();
  if (!c) return;
  bool horz = Align() == alLeft || Align() == alRight;
  FSaved = horz ? c->Width() : c->Height();
  if (horz) c->SetWidth(0);
  else c->SetHeight(0);
  FClosed = true;
}

// Puts FSaved back into the same dimension that CloseSplitter took it from, chosen again by the
// alignment.
void TcxCustomSplitter::OpenSplitter() {
  if (!FClosed) return;
  if (TControl* c = SizedControl()) {
    if (Align() == alLeft || Align() == alRight) c->SetWidth(FSaved);
    else c->SetHeight(FSaved);
  }
  FClosed = false;
}

// ---- breadcrumb edits ----

TdxTreeCustomNode::~TdxTreeCustomNode() { Clear(); }

TdxTreeCustomNode* TdxTreeCustomNode::Items(int Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  return FChildren[size_t(Index)];
}

// Joins the names from the root down with backslashes. A root with an empty name adds nothing, not
// even a separator, so node B under A gives "A\B", the form FindNodeByPath reads.
UnicodeString TdxTreeCustomNode::Path() const {
  if (!FParent) return Name;
  UnicodeString up = FParent->Path();
  return up.empty() ? Name : up + u"\\" + Name;
}

// A node owns its children. Deleting one runs its destructor and so this method again, down the
// whole subtree, after which pointers to any descendant are dead.
void TdxTreeCustomNode::Clear() {
  for (TdxTreeCustomNode* c : FChildren) delete c;
  FChildren.clear();
}

TdxCustomBreadcrumbEdit::TdxCustomBreadcrumbEdit(TComponent* AOwner)
    : TcxControl(AOwner), FRoot(std::make_unique<TdxBreadcrumbEditNode>()) {
  SetBounds(Left(), Top(), 300, 23);
}
TdxCustomBreadcrumbEdit::~TdxCustomBreadcrumbEdit() = default;

void TdxCustomBreadcrumbEdit::SetSelected(TdxBreadcrumbEditNode* v) {
  FSelected = v;
  Invalidate();
}

// Walks down from the root one name at a time, ignoring case. Empty parts are skipped, so "\A\\B\"
// leads to the same node as "A\B". If siblings share a name, the last one is followed.
TdxBreadcrumbEditNode* TdxCustomBreadcrumbEdit::FindNodeByPath(const UnicodeString& APath) const {
  TdxTreeCustomNode* n = FRoot.get();
  size_t pos = 0;
  // The limit includes the size itself: after a trailing backslash pos equals the size, where
  // substr is still valid and gives an empty part.
  while (n && pos <= APath.size()) {
    size_t end = APath.find(u'\\', pos);
    UnicodeString part = APath.substr(pos, end == UnicodeString::npos ? UnicodeString::npos : end - pos);
    if (!part.empty()) {
      TdxTreeCustomNode* next = nullptr;
      for (int i = 0; i < n->Count(); ++i)
        if (SameText(n->Items(i)->Name, part)) next = n->Items(i);
      n = next;
    }
    if (end == UnicodeString::npos) break;
    pos = end + 1;
  }
  // Still at the root means the path named nothing, which counts as not found.
  return n == FRoot.get() ? nullptr : static_cast<TdxBreadcrumbEditNode*>(n);
}

// The path is looked up first, and the result is then put to OnPathValidate. Error and node are
// both tested again after the event, and the selection moves only with no error and a node at
// hand.
bool TdxCustomBreadcrumbEdit::SelectPath(const UnicodeString& APath, UnicodeString& AErrorText) {
  TdxBreadcrumbEditNode* node = FindNodeByPath(APath);
  bool error = node == nullptr;
  AErrorText = error ? u"The path is not valid" : UnicodeString();
  OnPathValidate(this, APath, node, AErrorText, error);
  if (error || !node) return false;
  SetSelected(node);
  return true;
}

// Rebuilds the tree when the dataset opens, closes or changes its data. Scrolling is ignored on
// purpose: moving the current record does not alter the tree.
class TdxCustomDBBreadCrumbEdit::TLink : public TDataLink {
 public:
  explicit TLink(TdxCustomDBBreadCrumbEdit* e) : FEdit(e) {}
  void ActiveChanged() override { FEdit->Rebuild(); }
  void DataSetChanged() override { FEdit->Rebuild(); }
  void DataSetScrolled(int) override {}

 private:
  TdxCustomDBBreadCrumbEdit* FEdit;
};

TdxCustomDBBreadCrumbEdit::TdxCustomDBBreadCrumbEdit(TComponent* AOwner)
    : TdxCustomBreadcrumbEdit(AOwner), FLink(std::make_unique<TLink>(this)), FController(this) {}
// Detaches from the data source while the edit is still whole, so that a notification can still
// run Rebuild on live members.
TdxCustomDBBreadCrumbEdit::~TdxCustomDBBreadCrumbEdit() { FLink->SetDataSource(nullptr); }

TDataSource* TdxCustomDBBreadCrumbEdit::ListSource() const { return FLink->DataSource(); }
void TdxCustomDBBreadCrumbEdit::SetListSource(TDataSource* v) {
  FLink->SetDataSource(v);
  Rebuild();
}

// Rebuild refuses to run while the component is loading, so the changes made in that time are
// caught up here, after the base class has ended the loading state.
void TdxCustomDBBreadCrumbEdit::Loaded() {
  TdxCustomBreadcrumbEdit::Loaded();
  Rebuild();
}

// Reads the whole list dataset into rows and then builds a new tree from them, so it costs a full
// pass over the data. The selection is carried over by key value. With no open dataset only an
// empty root remains.
void TdxCustomDBBreadCrumbEdit::Rebuild() {
  if (InState(csLoading) || FRebuilding) return;
  // Clears FRebuilding on every way out, early returns and exceptions included. Without the flag,
  // notifications from the walk below could come back in through TLink.
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FRebuilding};
  FRebuilding = true;
  TDataSet* ds = FLink->Active() ? FLink->DataSet() : nullptr;
  // A record being edited comes in when it is posted (the dataset tells
  // again); a walk now would end the edit.
  if (ds && ds->State() != dsBrowse) return;
  // Taken before SetRoot replaces the tree that the selected node belongs to.
  Variant selected = Selected() ? static_cast<TdxDBBreadcrumbEditNode*>(Selected())->KeyValue : Null();
  SetRoot(std::make_unique<TdxBreadcrumbEditNode>());
  if (!ds) return;
  // A field that is not found gives null keys or parents, or empty names. Without a parent field,
  // for instance, all rows land directly under the root.
  TField* key = ds->FindField(KeyField);
  TField* parent = ds->FindField(ParentKeyField);
  TField* name = ds->FindField(NameField);
  struct TRow {
    Variant Key, Parent;
    UnicodeString Name;
  };
  std::vector<TRow> rows;
  // The walk moves the dataset's cursor; the bookmark brings the user's record back afterwards.
  // Controls are disabled meanwhile so that others linked to the dataset do not follow along.
  TBookmark mark = ds->Bookmark();
  ds->DisableControls();
  try {
    for (ds->First(); !ds->Eof(); ds->Next())
      rows.push_back(
          {key ? key->Value() : Null(), parent ? parent->Value() : Null(), name ? name->AsString() : UnicodeString()});
    if (ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
  } catch (...) {
    // DisableControls calls are counted, so the exception path has to undo this one as well.
    ds->EnableControls();
    throw;
  }
  ds->EnableControls();
  // Children below their parents, breadth first from the rows without one;
  // rows in a cycle, or below a missing parent, are left out.
  std::multimap<UnicodeString, size_t> byParent;
  std::set<UnicodeString> keys;
  for (size_t i = 0; i < rows.size(); ++i)
    if (!rows[i].Key.IsNull()) keys.insert(VarToStr(rows[i].Key));
  // Pairs a row index with the node it goes under. Say the rows as key and parent are 1 and null,
  // 2 and 1, 4 and 5, 5 and 4. Row 1 starts the queue and brings in row 2, while 4 and 5 wait for
  // each other in byParent and are never reached.
  std::vector<std::pair<size_t, TdxTreeCustomNode*>> queue;
  for (size_t i = 0; i < rows.size(); ++i) {
    // A row whose parent key is null or matches no row's key goes directly under the root.
    if (rows[i].Parent.IsNull() || !keys.count(VarToStr(rows[i].Parent))) queue.emplace_back(i, Root());
    else byParent.emplace(VarToStr(rows[i].Parent), i);
  }
  std::set<size_t> done;
  // Indexed rather than iterated, since the loop appends to the queue and that may move its
  // storage.
  for (size_t q = 0; q < queue.size(); ++q) {
    auto [i, under] = queue[q];
    // With duplicate keys two nodes would both claim the same children; the first one reached gets
    // them and each row is built once.
    if (!done.insert(i).second) continue;
    auto* n = under->AddChild<TdxDBBreadcrumbEditNode>();
    n->Name = rows[i].Name;
    n->KeyValue = rows[i].Key;
    // Keys are compared as text, so an integer 5 and a string "5" are the same key.
    if (!rows[i].Key.IsNull() && !selected.IsNull() && VarToStr(rows[i].Key) == VarToStr(selected)) SetSelected(n);
    // A row without a key is shown, but nothing can refer to it as a parent.
    if (rows[i].Key.IsNull()) continue;
    auto [a, b] = byParent.equal_range(VarToStr(rows[i].Key));
    for (auto it = a; it != b; ++it) queue.emplace_back(it->second, n);
  }
}

// Searches depth first and returns the first node whose key has the same text. A null or empty key
// finds nothing, though nodes with null keys may exist. The casts rely on every node below the
// root being a TdxDBBreadcrumbEditNode, the type Rebuild adds.
TdxDBBreadcrumbEditNode* TdxDBBreadcrumbEditController::FindNodeByKeyValue(const Variant& AKeyValue) const {
  if (AKeyValue.IsNull() || AKeyValue.IsEmpty()) return nullptr;
  UnicodeString want = VarToStr(AKeyValue);
  std::function<TdxDBBreadcrumbEditNode*(TdxTreeCustomNode*)> walk =
      [&](TdxTreeCustomNode* n) -> TdxDBBreadcrumbEditNode* {
    for (int i = 0; i < n->Count(); ++i) {
      auto* c = static_cast<TdxDBBreadcrumbEditNode*>(n->Items(i));
      if (!c->KeyValue.IsNull() && VarToStr(c->KeyValue) == want) return c;
      if (auto* f = walk(c)) return f;
    }
    return nullptr;
  };
  return walk(FEdit->Root());
}

// ---- the memory dataset ----

void TdxCustomMemData::SetActive(bool Value) {
  // Records just loaded (a file, Data) are opened as they are; CreateDataSet
  // itself opens with its records made, so it does not come back here.
  if (Value && !Active() && !InState(csLoading) && !HasData()) {
    CreateDataSet();
    return;
  }
  TClientDataSet::SetActive(Value);
}

void TdxCustomMemData::LoadFromBinaryFile(const UnicodeString& FileName) { LoadFromFile(FileName); }

// Takes over the other dataset's structure and then its rows; the previous fields are dropped. The
// order is fixed: close, replace the definitions, create, load.
void TdxCustomMemData::CopyFromDataSet(TDataSet& DataSet) {
  Close();
  FieldDefs()->Clear();
  Fields()->Clear();
  for (int i = 0; i < DataSet.FieldCount(); ++i) {
    TField* f = DataSet.Fields()->Fields(i);
    FieldDefs()->Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
  }
  CreateDataSet();
  LoadFromDataSet(DataSet);
}

// Appends the other dataset's rows to those already here, opening this one if needed. Fields are
// matched by name once before the loop, and those without a counterpart are left unset.
void TdxCustomMemData::LoadFromDataSet(TDataSet& DataSet) {
  if (!Active()) Open();
  std::vector<std::pair<TField*, TField*>> pairs;
  for (int i = 0; i < FieldCount(); ++i)
    if (TField* src = DataSet.FindField(Fields()->Fields(i)->FieldName())) pairs.emplace_back(Fields()->Fields(i), src);
  TBookmark mark = DataSet.Bookmark();
  // Both datasets are silenced, and both exits enable them again. The source is also put back on
  // its record once the copy is complete.
  DataSet.DisableControls();
  DisableControls();
  try {
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next()) {
      Append();
      for (auto& [dst, src] : pairs) dst->SetValue(src->Value());
      Post();
    }
    if (DataSet.BookmarkValid(mark)) DataSet.GotoBookmark(mark);
  } catch (...) {
    // Drops the record that was being filled when the copy failed. Rows posted before it stay.
    if (State() != dsBrowse) Cancel();
    EnableControls();
    DataSet.EnableControls();
    throw;
  }
  EnableControls();
  DataSet.EnableControls();
}

// Reorders by reading every row into memory, emptying the dataset and appending the rows in their
// new order, so the cost grows with the whole table. Index counts from 0 while RecNo counts from
// 1. Without a current record nothing happens.
void TdxCustomMemData::MoveCurRecordTo(int Index) {
  CheckActive();
  int from = RecNo() - 1, count = RecordCount();
  if (from < 0) return;
  if (Index < 0 || Index >= count) throw EListError(u"List index out of bounds (" + IntToStr(Index) + u")");
  if (Index == from) return;
  std::vector<std::vector<Variant>> rows;
  DisableControls();
  try {
    for (First(); !Eof(); Next()) {
      std::vector<Variant> row;
      for (int i = 0; i < FieldCount(); ++i) row.push_back(Fields()->Fields(i)->Value());
      rows.push_back(std::move(row));
    }
    // The row is removed before it is inserted, which makes Index its final place. Moving A from 0
    // to 2 in A B C D leaves B C D and then gives B C A D.
    auto moved = std::move(rows[size_t(from)]);
    rows.erase(rows.begin() + from);
    rows.insert(rows.begin() + Index, std::move(moved));
    EmptyDataSet();
    for (auto& row : rows) {
      Append();
      for (int i = 0; i < FieldCount(); ++i) Fields()->Fields(i)->SetValue(row[size_t(i)]);
      Post();
    }
    // The moved record is made current again, as the rewriting left the cursor on the last row.
    SetRecNo(Index + 1);
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
}

// ---- skins ----

namespace {
// Guards the set below; every reader and writer of it in these functions takes the lock first.
std::mutex gSkinLock;
std::set<UnicodeString>& LoadedSkins() {
  // Never deleted, so a lookup during process exit still finds it. Names are kept in upper case,
  // which makes lookups ignore case.
  static std::set<UnicodeString>* s = new std::set<UnicodeString>;
  return *s;
}
}  // namespace

// Registers the names of the skins in the stream, or only the one asked for; an empty ASkinName
// takes them all. Returns whether any name matched, including one that was registered before.
bool dxSkinsUserSkinLoadFromStream(TStream& AStream, const UnicodeString& ASkinName) {
  TcxLayoutStore store(AStream);
  TStringList sections;
  std::vector<UnicodeString> names;
  // A skin file names its skins as sections with a "Name" key.
  TMemoryStream probe;
  // The section names are found by writing the store back out as text and scanning its lines for
  // brackets.
  store.SaveToStream(probe);
  probe.SetPosition(0);
  TStringList lines;
  lines.LoadFromStream(probe);
  for (int i = 0; i < lines.Count(); ++i) {
    UnicodeString l = TrimText(lines.Strings(i));
    // More than two characters are required, so an empty "[]" is not taken for a skin.
    if (l.size() > 2 && l.front() == u'[' && l.back() == u']') {
      UnicodeString s = l.substr(1, l.size() - 2);
      // The section name is the fallback: [Dark] with Name=Night registers NIGHT, and without the
      // key DARK.
      UnicodeString name = store.ReadString(s, u"Name", s);
      names.push_back(name);
    }
  }
  bool found = false;
  // Taken only after the stream has been read and parsed, so other threads wait just for the
  // insertions.
  std::lock_guard<std::mutex> g(gSkinLock);
  for (const UnicodeString& n : names) {
    if (ASkinName.empty() || SameText(n, ASkinName)) {
      LoadedSkins().insert(UpperCase(n));
      found = true;
    }
  }
  return found;
}

bool dxSkinIsLoaded(const UnicodeString& ASkinName) {
  std::lock_guard<std::mutex> g(gSkinLock);
  return LoadedSkins().count(UpperCase(ASkinName)) != 0;
}

TcxRootLookAndFeel& RootLookAndFeel() {
  static TcxRootLookAndFeel r;
  return r;
}

// Changes the root settings only for a skin whose name is registered; otherwise both stay as they
// were and the result is false.
bool SetRootSkin(const UnicodeString& ASkinName, bool ANativeStyle) {
  if (!dxSkinIsLoaded(ASkinName)) return false;
  RootLookAndFeel().SkinName = ASkinName;
  RootLookAndFeel().NativeStyle = ANativeStyle;
  return true;
}

}  // namespace qd4
