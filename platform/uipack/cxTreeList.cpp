/*
 * Implements a tree list, its variant that builds nodes from a data set, and a vertical grid of
 * nested rows. Nodes hang under a hidden root owned by the list, while a row sits in its parent's
 * FRows or the grid's FTop and also in FAll. Nodes, columns and rows unlink themselves when
 * destroyed, so loops that free or move them work on a copy of the list or take its last entry
 * until it is empty. Layouts are stored by component name. The View methods serve a window
 * backend, where ViewNodeCount must run first because it fills the list that the node indexes
 * refer to.
 */
#include "platform/uipack/cxTreeList.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/classes/Lists.h"
#include "platform/data/DataSet.h"
#include "platform/data/Field.h"
#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/Clipbrd.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TcxCustomControlStyles, TcxStyles) {}
QD4_IMPLEMENT_CLASS(TcxTreeListStyles, TcxCustomControlStyles) {
  r.AddProperty(Published(u"HotTrack", &TcxTreeListStyles::HotTrack));
  r.AddEvent(
      EventProperty(u"OnGetContentStyle", u"TcxTreeListGetContentStyleEvent", &TcxTreeListStyles::OnGetContentStyle));
  r.AddEvent(
      EventProperty(u"OnGetHotTrackStyle", u"TcxTreeListGetContentStyleEvent", &TcxTreeListStyles::OnGetHotTrackStyle));
}
QD4_IMPLEMENT_CLASS(TcxVerticalGridStyles, TcxCustomControlStyles) {
  r.AddProperty(Published(u"Header", &TcxVerticalGridStyles::Header));
  r.AddEvent(EventProperty(u"OnGetHeaderStyle", u"TcxvgGetHeaderStyleEvent", &TcxVerticalGridStyles::OnGetHeaderStyle));
}
QD4_IMPLEMENT_CLASS(TcxEditContainerStyles, TcxStyles) {}
QD4_IMPLEMENT_CLASS(TcxTreeListColumnStyles, TcxEditContainerStyles) {
  r.AddProperty(Published(u"Header", &TcxTreeListColumnStyles::Header));
}
QD4_IMPLEMENT_CLASS(TcxOwnedPersistent, TPersistent) {}
QD4_IMPLEMENT_CLASS(TcxTreeListCaption, TcxOwnedPersistent) {
  r.AddProperty(Published(u"Text", &TcxTreeListCaption::Text));
  r.AddProperty(Published(u"AlignHorz", &TcxTreeListCaption::AlignHorz, tkEnumeration, u"TAlignment"));
}
QD4_IMPLEMENT_CLASS(TcxControlOptionsView, TcxOwnedPersistent) {
  r.AddProperty(Published(u"ShowEditButtons", &TcxControlOptionsView::ShowEditButtons));
}
QD4_IMPLEMENT_CLASS(TcxTreeListOptionsView, TcxControlOptionsView) {
  r.AddProperty(Published(u"Headers", &TcxTreeListOptionsView::Headers));
  r.AddProperty(Published(u"ColumnAutoWidth", &TcxTreeListOptionsView::ColumnAutoWidth));
  r.AddProperty(Published(u"ShowRoot", &TcxTreeListOptionsView::ShowRoot));
  r.AddProperty(Published(u"Footer", &TcxTreeListOptionsView::Footer));
}
QD4_IMPLEMENT_CLASS(TcxCustomItemDataBinding, TcxOwnedPersistent) {
  r.AddProperty(Published(u"ValueType", &TcxCustomItemDataBinding::ValueType));
}
QD4_IMPLEMENT_CLASS(TcxItemDataBinding, TcxCustomItemDataBinding) {}
QD4_IMPLEMENT_CLASS(TcxTreeListColumnPosition, TcxOwnedPersistent) {
  r.AddProperty(Published(u"BandIndex", &TcxTreeListColumnPosition::BandIndex));
  r.AddProperty(Published(u"ColIndex", &TcxTreeListColumnPosition::ColIndex));
  r.AddProperty(Published(u"RowIndex", &TcxTreeListColumnPosition::RowIndex));
}
QD4_IMPLEMENT_CLASS(TcxDBItemDataBinding, TcxItemDataBinding) {
  r.AddProperty(Published(u"FieldName", &TcxDBItemDataBinding::FieldName));
}
QD4_IMPLEMENT_CLASS(TcxCustomViewInfoItem, TObject) {}
QD4_IMPLEMENT_CLASS(TcxEditCellViewInfo, TcxCustomViewInfoItem) {}
QD4_IMPLEMENT_CLASS(TcxTreeListEditCellViewInfo, TcxEditCellViewInfo) {}
QD4_IMPLEMENT_CLASS(TcxTreeListViewInfo, TObject) {}
QD4_IMPLEMENT_CLASS(TcxTreeListHitTest, TObject) {}
QD4_IMPLEMENT_CLASS(TcxCustomInplaceEditContainer, TComponent) {
  // The class name has to be applied before the settings under Properties: setting it puts a new
  // object in FProperties, and anything set on the former one is lost.
  r.AddProperty(Published(u"PropertiesClassName", &TcxCustomInplaceEditContainer::PropertiesClassName,
                          &TcxCustomInplaceEditContainer::SetPropertiesClassName));
  r.AddProperty(Published(u"Properties", &TcxCustomInplaceEditContainer::Properties, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxTreeListColumn, TcxCustomInplaceEditContainer) {
  r.AddProperty(Published(u"Caption", &TcxTreeListColumn::Caption, nullptr));
  r.AddProperty(Published(u"DataBinding", &TcxTreeListColumn::DataBinding, nullptr));
  r.AddProperty(Published(u"Position", &TcxTreeListColumn::Position, nullptr));
  r.AddProperty(Published(u"Styles", &TcxTreeListColumn::Styles, nullptr));
  r.AddProperty(Published(u"Width", &TcxTreeListColumn::Width));
  r.AddProperty(Published(u"Visible", &TcxTreeListColumn::Visible));
}
QD4_IMPLEMENT_CLASS(TcxDBTreeListColumn, TcxTreeListColumn) {
  // Publishes the base column's property name again with this class's own getter, so that the
  // binding with a FieldName is reached.
  r.AddProperty(Published(u"DataBinding", &TcxDBTreeListColumn::DataBinding, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxTreeListNode, TPersistent) {}
QD4_IMPLEMENT_CLASS(TcxDBTreeListNode, TcxTreeListNode) {}
QD4_IMPLEMENT_CLASS(TcxEditingControl, TcxControl) {}
QD4_IMPLEMENT_CLASS(TcxExtEditingControl, TcxEditingControl) {}
QD4_IMPLEMENT_CLASS(TcxCustomTreeList, TcxExtEditingControl) {
  using T = TcxCustomTreeList;
  // Sub-objects have nullptr for a setter: the list creates them in its constructor, and callers
  // change them in place rather than replace them.
  r.AddProperty(Published(u"OptionsView", &T::OptionsView, nullptr));
  r.AddProperty(Published(u"Styles", &T::Styles, nullptr));
  r.AddEvent(EventProperty(u"OnGetNodeImageIndex", u"TcxTreeListGetNodeImageIndexEvent", &T::OnGetNodeImageIndex));
  r.AddEvent(EventProperty(u"OnFocusedNodeChanged", u"TcxTreeListFocusedNodeChangedEvent", &T::OnFocusedNodeChanged));
  r.AddEvent(EventProperty(u"OnExpanding", u"TcxTreeListNodeChangingEvent", &T::OnExpanding));
  r.AddEvent(EventProperty(u"OnHotTrackNode", u"TcxTreeListHotTrackNodeEvent", &T::OnHotTrackNode));
  r.AddEvent(EventProperty(u"OnCanSelectNode", u"TcxTreeListNodeChangingEvent", &T::OnCanSelectNode));
  r.AddEvent(EventProperty(u"OnCustomDrawDataCell", u"TcxTreeListCustomDrawEditCellEvent", &T::OnCustomDrawDataCell));
  r.AddEvent(EventProperty(u"OnMoveTo", u"TcxTreeListMoveToEvent", &T::OnMoveTo));
  r.AddEvent(EventProperty(u"OnGetCellHint", u"TcxTreeListGetCellHintEvent", &T::OnGetCellHint));
  r.AddEvent(EventProperty(u"OnExpanded", u"TcxTreeListNodeChangedEvent", &T::OnExpanded));
  r.AddEvent(EventProperty(u"OnCollapsed", u"TcxTreeListNodeChangedEvent", &T::OnCollapsed));
}
QD4_IMPLEMENT_CLASS(TcxTreeList, TcxCustomTreeList) {}
QD4_IMPLEMENT_CLASS(TcxCustomDataTreeList, TcxCustomTreeList) {}
QD4_IMPLEMENT_CLASS(TcxCustomDBTreeList, TcxCustomDataTreeList) {
  r.AddProperty(Published(u"DataController", &TcxCustomDBTreeList::DataController, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxDBTreeList, TcxCustomDBTreeList) {}
QD4_IMPLEMENT_CLASS(TcxInterfacedCollectionItem, TCollectionItem) {}
QD4_IMPLEMENT_CLASS(TcxCustomRowProperties, TcxInterfacedCollectionItem) {}
QD4_IMPLEMENT_CLASS(TcxCaptionRowProperties, TcxCustomRowProperties) {
  r.AddProperty(Published(u"Caption", &TcxCaptionRowProperties::Caption));
  r.AddProperty(Published(u"ImageIndex", &TcxCaptionRowProperties::ImageIndex));
}
QD4_IMPLEMENT_CLASS(TcxCustomEditorRowProperties, TcxCaptionRowProperties) {
  using P = TcxCustomEditorRowProperties;
  // As with columns, the class name must come before the settings, since it decides which object
  // EditProperties refers to.
  r.AddProperty(Published(u"EditPropertiesClassName", &P::EditPropertiesClassName, &P::SetEditPropertiesClassName));
  r.AddProperty(Published(u"EditProperties", &P::EditProperties, nullptr));
  r.AddProperty(Published(u"DataBinding", &P::DataBinding, nullptr));
  r.AddProperty(Published(u"Value", &P::Value, &P::SetValue));
}
QD4_IMPLEMENT_CLASS(TcxEditorRowProperties, TcxCustomEditorRowProperties) {}
QD4_IMPLEMENT_CLASS(TcxCustomRow, TComponent) {
  using R = TcxCustomRow;
  r.AddProperty(Published(u"Expanded", &R::Expanded));
  r.AddProperty(Published(u"Visible", &R::Visible));
  r.AddProperty(Published(u"Height", &R::Height));
  // ID and ParentID carry the nesting through a stored form, which lists the rows flat:
  // GetChildren numbers them before writing and Loaded ties them together again.
  r.AddProperty(Published(u"ID", &R::ID));
  r.AddProperty(Published(u"ParentID", &R::ParentID));
  r.AddProperty(Published(u"Index", &R::Index, &R::SetIndex));
  r.AddProperty(Published(u"Version", &R::Version));
  r.AddProperty(Published(u"Properties", &R::Properties, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxCategoryRow, TcxCustomRow) {
  r.AddProperty(Published(u"Properties", &TcxCategoryRow::Properties, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxCustomEditorRow, TcxCustomRow) {
  r.AddProperty(Published(u"Properties", &TcxCustomEditorRow::Properties, nullptr));
}
QD4_IMPLEMENT_CLASS(TcxEditorRow, TcxCustomEditorRow) {}
QD4_IMPLEMENT_CLASS(TcxVerticalGridRows, TObject) {}
QD4_IMPLEMENT_CLASS(TcxvgHitTest, TObject) {}
QD4_IMPLEMENT_CLASS(TcxCustomVerticalGrid, TcxExtEditingControl) {
  r.AddProperty(Published(u"Styles", &TcxCustomVerticalGrid::Styles, nullptr));
  r.AddProperty(Published(u"HeaderWidth", &TcxCustomVerticalGrid::HeaderWidth));
  r.AddEvent(EventProperty(u"OnItemChanged", u"TcxvgItemChangedEvent", &TcxCustomVerticalGrid::OnItemChanged));
}
QD4_IMPLEMENT_CLASS(TcxUnboundVerticalGrid, TcxCustomVerticalGrid) {}
QD4_IMPLEMENT_CLASS(TcxVerticalGrid, TcxUnboundVerticalGrid) {
  r.AddEvent(EventProperty(u"OnEditValueChanged", u"TcxvgEditValueChangedEvent", &TcxVerticalGrid::OnEditValueChanged));
}

namespace {
// Being noreturn, it can stand as a plain check at the top of an accessor; the code after the call
// runs only with an index that passed.
[[noreturn]] void IndexError(int i) { throw EListError(u"List index out of bounds (" + IntToStr(i) + u")"); }
}  // namespace

// ---- styles ----

TcxStyle* TcxTreeListStyles::GetContentStyle(TcxTreeListColumn* AColumn, TcxTreeListNode* ANode) {
  // The fixed style is only the starting value: the handler gets s and may replace it, also with
  // null. Without a handler Content is returned as it is.
  TcxStyle* s = Content;
  OnGetContentStyle(dynamic_cast<TObject*>(GetOwner()), AColumn, ANode, s);
  return s;
}
TcxStyle* TcxTreeListStyles::GetHotTrackStyle(TcxTreeListColumn* AColumn, TcxTreeListNode* ANode) {
  // Works like GetContentStyle, but starts from HotTrack and asks its own event.
  TcxStyle* s = HotTrack;
  OnGetHotTrackStyle(dynamic_cast<TObject*>(GetOwner()), AColumn, ANode, s);
  return s;
}
TcxStyle* TcxVerticalGridStyles::GetHeaderStyle(TcxCustomRow* ARow) {
  TcxStyle* s = Header;
  OnGetHeaderStyle(dynamic_cast<TObject*>(GetOwner()), ARow, s);
  return s;
}

// ---- columns ----

void TcxCustomInplaceEditContainer::SetPropertiesClassName(const UnicodeString& Value) {
  // The new object is made and checked before FProperties is touched, so a class that is not an
  // editor properties class raises and leaves the former settings in place.
  auto p = CreateEditProperties(FindClass(Value));
  if (!p) throw EInvalidCast(u"Not an editor properties class: " + Value);
  FProperties = std::move(p);
}

// Each part is created with the column as its owner and lives as long as the column, unless it is
// exchanged as TcxDBTreeListColumn does with the binding.
TcxTreeListColumn::TcxTreeListColumn(TComponent* AOwner)
    : TcxCustomInplaceEditContainer(AOwner),
      FCaption(std::make_unique<TcxTreeListCaption>(this)),
      FDataBinding(std::make_unique<TcxItemDataBinding>(this)),
      FPosition(std::make_unique<TcxTreeListColumnPosition>(this)),
      FStyles(std::make_unique<TcxTreeListColumnStyles>(this)) {}

// Leaves the list on destruction, so that FColumns never keeps a pointer to a dead column.
TcxTreeListColumn::~TcxTreeListColumn() { SetTreeList(nullptr); }

void TcxTreeListColumn::SetTreeList(TcxCustomTreeList* Value) {
  // Setting the same list again returns here, which keeps the column where it is; otherwise it
  // would move to the end.
  if (Value == FTreeList) return;
  if (FTreeList) {
    // The index has to be read before the erase, because afterwards IndexOfColumn answers -1 for
    // this column.
    int i = FTreeList->IndexOfColumn(this);
    std::erase(FTreeList->FColumns, this);
    FTreeList->ColumnRemoved(i);
  }
  FTreeList = Value;
  if (Value) Value->FColumns.push_back(this);
}

int TcxTreeListColumn::ItemIndex() const { return FTreeList ? FTreeList->IndexOfColumn(this) : -1; }
TComponent* TcxTreeListColumn::GetParentComponent() const { return FTreeList; }
void TcxTreeListColumn::SetParentComponent(TComponent* Value) {
  // A null Value takes the column out of its list. The cast also gives null for a parent of the
  // wrong kind, so the next line tells the two cases apart by looking at Value itself.
  auto* t = dynamic_cast<TcxCustomTreeList*>(Value);
  if (Value && !t) throw EInvalidCast(u"A tree-list column belongs to a tree list");
  SetTreeList(t);
}

TcxDBTreeListColumn::TcxDBTreeListColumn(TComponent* AOwner) : TcxTreeListColumn(AOwner) {
  // Replaces the plain binding made by the base constructor. TcxCustomDBTreeList::Rebuild looks
  // for this type and gives a column with any other binding no field.
  SetDataBinding(std::make_unique<TcxDBItemDataBinding>(this));
}

// ---- nodes ----

TcxTreeListNode::TcxTreeListNode(TcxCustomTreeList* AOwner) : FOwner(AOwner) {}

// The order matters: children go first, then the node leaves its parent, and last the list drops
// its remaining references. FOwner must still be alive, so nodes have to be destroyed before their
// tree list is gone.
TcxTreeListNode::~TcxTreeListNode() {
  DeleteChildren();
  Detach();
  if (FOwner) FOwner->NodeRemoved(this);
}

// Hides the root from callers: a top-level node answers null, just as a loose node does. Code that
// needs the real link, such as MoveTo and IsChildOf, uses FParent.
TcxTreeListNode* TcxTreeListNode::Parent() const { return FParent && FParent != FOwner->Root() ? FParent : nullptr; }

// Counts the links up to the root, starting from -1. The root itself is at -1, a top-level node at
// 0 and its child at 1.
int TcxTreeListNode::Level() const {
  int l = -1;
  for (const TcxTreeListNode* n = this; n->FParent; n = n->FParent) ++l;
  return l;
}

TcxTreeListNode* TcxTreeListNode::Items(int Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  return FChildren[size_t(Index)];
}

int TcxTreeListNode::Index() const {
  // A node with no parent, such as the root or one not yet attached, has no index. Otherwise the
  // siblings are searched one by one, so the cost grows with their number.
  if (!FParent) return -1;
  auto& s = FParent->FChildren;
  return int(std::find(s.begin(), s.end(), this) - s.begin());
}

bool TcxTreeListNode::Focused() const { return FOwner->FocusedNode() == this; }
void TcxTreeListNode::SetFocused(bool v) {
  if (v) FOwner->SetFocusedNode(this);
  else if (Focused()) FOwner->SetFocusedNode(nullptr);
}

void TcxTreeListNode::SetExpanded(bool v) {
  // A repeated call with the current state fires no events.
  if (v == FExpanded) return;
  if (v) {
    // Only expanding can be refused: OnExpanding may clear allow, and the state then stays as it
    // was. Collapsing goes ahead and merely reports through OnCollapsed. Both report after
    // FExpanded has changed, so a handler reads the new state.
    bool allow = true;
    FOwner->OnExpanding(FOwner, this, allow);
    if (!allow) return;
    FExpanded = true;
    FOwner->Invalidate();
    FOwner->OnExpanded(FOwner, this);
  } else {
    FExpanded = false;
    FOwner->Invalidate();
    FOwner->OnCollapsed(FOwner, this);
  }
}

int32_t TcxTreeListNode::GetImageIndex(TcxTreeListImageIndexType Kind) {
  // The stored index is the default, which the event may override for this one call; FImages
  // itself is not changed.
  int32_t i = FImages[Kind];
  FOwner->OnGetNodeImageIndex(FOwner, this, Kind, i);
  return i;
}

Variant TcxTreeListNode::Values(int Index) const {
  // Reading past the stored values is allowed and gives Null, because FValues grows only when
  // something is written. A node with one value in a list of three columns answers Null for
  // columns 1 and 2. Only a negative index raises.
  if (Index < 0) IndexError(Index);
  return size_t(Index) < FValues.size() ? FValues[size_t(Index)] : Null();
}

void TcxTreeListNode::SetValues(int Index, const Variant& Value) {
  // Writing is stricter than reading: the index must name a column. A list without columns still
  // accepts index 0, as the limit is at least 1.
  if (Index < 0 || Index >= std::max(FOwner->ColumnCount(), 1)) IndexError(Index);
  // Slots skipped by the growth are filled with Null. Writing index 2 to an empty node makes three
  // slots, of which 0 and 1 are Null.
  if (FValues.size() <= size_t(Index)) FValues.resize(size_t(Index) + 1, Null());
  FValues[size_t(Index)] = Value;
  FOwner->Invalidate();
}

// Leaves the node loose, with its own children still attached. A loose node is reached by no walk
// from the root, so the caller must attach it again or delete it.
void TcxTreeListNode::Detach() {
  if (!FParent) return;
  std::erase(FParent->FChildren, this);
  FParent = nullptr;
}

// Expects a node without a parent: it does not remove the node from a former parent's list, so
// call Detach first. A position past the end is cut to the end.
void TcxTreeListNode::AttachTo(TcxTreeListNode* AParent, size_t Position) {
  FParent = AParent;
  Position = std::min(Position, AParent->FChildren.size());
  AParent->FChildren.insert(AParent->FChildren.begin() + Position, this);
}

TcxTreeListNode* TcxTreeListNode::AddChild() {
  // NewNode gives a loose node of the class the list wants, so the data-bound list gets its own
  // node type here as well.
  TcxTreeListNode* n = FOwner->NewNode();
  n->AttachTo(this, FChildren.size());
  FOwner->Invalidate();
  return n;
}

TcxTreeListNode* TcxTreeListNode::AddChildFirst() {
  TcxTreeListNode* n = FOwner->NewNode();
  n->AttachTo(this, 0);
  FOwner->Invalidate();
  return n;
}

// Walks in tree order, each node before its children, whether or not parents are expanded. Without
// children it climbs until some ancestor has a next sibling; the root has none, which ends the
// walk with null. For A with child B, followed by C, the order is A, B, C.
TcxTreeListNode* TcxTreeListNode::GetNext() const {
  if (!FChildren.empty()) return FChildren.front();
  for (const TcxTreeListNode* n = this; n; n = n->FParent)
    if (TcxTreeListNode* s = n->getNextSibling()) return s;
  return nullptr;
}

TcxTreeListNode* TcxTreeListNode::getNextSibling() const {
  if (!FParent) return nullptr;
  // Index is at least 0 here because the parent's list holds this node, so i + 1 is the place
  // right after it.
  int i = Index();
  return size_t(i + 1) < FParent->FChildren.size() ? FParent->FChildren[size_t(i + 1)] : nullptr;
}

TcxTreeListNode* TcxTreeListNode::getPrevSibling() const {
  if (!FParent) return nullptr;
  int i = Index();
  return i > 0 ? FParent->FChildren[size_t(i - 1)] : nullptr;
}

// Each deleted child detaches itself in its destructor, which shortens FChildren and lets the loop
// end. Taking the last one spares moving the others.
void TcxTreeListNode::DeleteChildren() {
  while (!FChildren.empty()) delete FChildren.back();
}

void TcxTreeListNode::Delete() {
  // The list owns the root through a unique_ptr and needs it for its walks, so it must not be
  // freed from here.
  if (this == FOwner->Root()) throw EInvalidOperation(u"The root node cannot be deleted");
  Free();
}

void TcxTreeListNode::MakeVisible() {
  // Expands ancestors from the nearest upwards, stopping below the root. Each step goes through
  // SetExpanded, so OnExpanding can refuse one and the node then stays hidden.
  for (TcxTreeListNode* p = Parent(); p; p = p->Parent()) p->SetExpanded(true);
}

void TcxTreeListNode::Expand(bool Recurse) {
  SetExpanded(true);
  // The children are copied because event handlers run during the recursion and may add or move
  // siblings, which would invalidate an iterator into FChildren.
  if (Recurse)
    for (TcxTreeListNode* c : std::vector<TcxTreeListNode*>(FChildren)) c->Expand(true);
}

void TcxTreeListNode::Collapse(bool Recurse) {
  SetExpanded(false);
  // Copied for the same reason as in Expand: OnCollapsed runs in the middle of the walk.
  if (Recurse)
    for (TcxTreeListNode* c : std::vector<TcxTreeListNode*>(FChildren)) c->Collapse(true);
}

// True for an ancestor at any depth, not just the direct parent, and false for the node itself.
bool TcxTreeListNode::IsChildOf(const TcxTreeListNode* ANode) const {
  for (const TcxTreeListNode* p = FParent; p; p = p->FParent)
    if (p == ANode) return true;
  return false;
}

void TcxTreeListNode::MoveTo(TcxTreeListNode* ADestNode, TcxTreeListNodeAttachMode AMode) {
  if (this == FOwner->Root()) throw EInvalidOperation(u"The root node cannot be moved");
  // Checked before anything changes: the switch below has no default, so an unknown mode reaching
  // it would leave the node detached.
  if (AMode > tlamInsert) throw EArgumentException(u"Invalid attach mode");
  // A null destination stands for the root, that is, for the top level.
  TcxTreeListNode* dest = ADestNode ? ADestNode : FOwner->Root();
  // Moving under itself or one of its own descendants would cut the branch off from the root and
  // make a loop of parents.
  if (dest == this || dest->IsChildOf(this)) throw EInvalidOperation(u"A node cannot move into itself");
  bool isCopy = false, done = false;
  TList nodes;
  nodes.Add(this);
  // The handler is asked while the node is still in its old place, and sees null rather than the
  // root. If it sets done, it has dealt with the move and nothing more happens here.
  FOwner->OnMoveTo(FOwner, dest == FOwner->Root() ? nullptr : dest, AMode, &nodes, isCopy, done);
  if (done) return;
  // Detaching comes before any position is worked out, so that the indexes below no longer count
  // this node.
  Detach();
  switch (AMode) {
    case tlamAddChild: AttachTo(dest, dest->FChildren.size()); break;
    case tlamAddChildFirst: AttachTo(dest, 0); break;
    case tlamAdd:
    case tlamAddFirst:
    case tlamInsert: {
      // These three modes place the node beside dest, so it goes under dest's parent. The root has
      // no parent, so there the node goes under the root itself.
      TcxTreeListNode* parent = dest == FOwner->Root() ? dest : dest->FParent;
      // For siblings A, B, C, inserting A at C works on B, C after the detach: C has index 1 and
      // the result is B, A, C. Index is -1 for the root, which is why the next line uses 0 in that
      // case.
      size_t at = AMode == tlamAdd ? parent->FChildren.size() : AMode == tlamAddFirst ? 0 : size_t(dest->Index());
      AttachTo(parent, dest == FOwner->Root() && AMode == tlamInsert ? 0 : at);
      break;
    }
  }
  FOwner->Invalidate();
}

// ---- the tree list ----

void TcxEditingControl::EndUpdate() {
  // Updates nest: only the call that brings the counter back to 0 reports and repaints. A surplus
  // call finds the counter at 0 and does nothing.
  if (FUpdate > 0 && --FUpdate == 0) {
    UpdateEnded();
    Invalidate();
  }
}

TcxCustomTreeList::TcxCustomTreeList(TComponent* AOwner)
    : TcxExtEditingControl(AOwner),
      FRoot(std::make_unique<TcxTreeListNode>(this)),
      FOptionsView(std::make_unique<TcxTreeListOptionsView>(this)),
      FStyles(std::make_unique<TcxTreeListStyles>(this)) {
  // Set on the field directly, as SetExpanded would fire events for a node that callers are not
  // meant to see.
  FRoot->FExpanded = true;
  SetBounds(Left(), Top(), 250, 150);
  SetTabStop(true);
}

TcxCustomTreeList::~TcxCustomTreeList() {
  FFocused = nullptr;
  // Nodes are freed here in the body, because each one calls NodeRemoved, which still needs the
  // view list, hit test and other members.
  FRoot->DeleteChildren();
  FRoot.reset();
  // A column nobody owns belongs to its tree list and goes with it.
  for (TcxTreeListColumn* c : std::vector<TcxTreeListColumn*>(FColumns)) {
    // Either branch takes the column out of FColumns, hence the copy in the loop. Owned columns
    // are only unlinked, since their owner will free them.
    if (c->Owner()) c->SetTreeList(nullptr);
    else delete c;
  }
}

TcxTreeListColumn* TcxCustomTreeList::Columns(int Index) const {
  if (Index < 0 || Index >= ColumnCount()) IndexError(Index);
  return FColumns[size_t(Index)];
}

int TcxCustomTreeList::IndexOfColumn(const TcxTreeListColumn* Column) const {
  auto it = std::find(FColumns.begin(), FColumns.end(), Column);
  return it == FColumns.end() ? -1 : int(it - FColumns.begin());
}

// Names the class that CreateColumn makes; the data-bound list answers with its own column class.
TClass TcxCustomTreeList::ColumnClass() const { return TcxTreeListColumn::StaticClass(); }

TcxTreeListColumn* TcxCustomTreeList::CreateColumn(TObject*) {
  // The new column is owned by whatever owns the list, not by the list itself. If the list has no
  // owner, neither has the column, and the list's destructor deletes it.
  auto* c = static_cast<TcxTreeListColumn*>(ColumnClass()->Create(Owner()));
  c->SetTreeList(this);
  return c;
}

TcxTreeListColumn* TcxCustomTreeList::ColumnByName(UnicodeStringView AName) const {
  // Names are compared without regard to case, and the first match wins.
  for (TcxTreeListColumn* c : FColumns)
    if (SameText(c->Name(), AName)) return c;
  return nullptr;
}

TcxTreeListNode* TcxCustomTreeList::NewNode() { return new TcxTreeListNode(this); }

// Drops each pointer the list keeps to a node outside the tree, as these would dangle after the
// delete. Focus is cleared on the field directly, so no OnFocusedNodeChanged fires for a node that
// is being destroyed.
void TcxCustomTreeList::NodeRemoved(TcxTreeListNode* Node) {
  std::erase(FViewNodes, Node);
  if (!InState(csDestroying)) Invalidate();
  if (FFocused == Node) FFocused = nullptr;
  if (FDragNode == Node) FDragNode = nullptr;
  if (FHitTest.HitNode == Node) FHitTest.HitNode = nullptr;
}

void TcxCustomTreeList::ColumnRemoved(int) {}

void TcxCustomTreeList::SetFocusedNode(TcxTreeListNode* Value) {
  if (Value == FFocused) return;
  // The root is refused along with nodes of other lists, since it is not a node the user can
  // reach.
  if (Value && (Value->TreeList() != this || Value == FRoot.get()))
    throw EInvalidOperation(u"The node belongs to another tree list");
  bool allow = true;
  // Only a real node can be refused; clearing the focus with null always goes through.
  if (Value) OnCanSelectNode(this, Value, allow);
  if (!allow) return;
  TcxTreeListNode* prev = FFocused;
  // Changed before the event, so that a handler asking for FocusedNode gets the new one, while the
  // former one comes as an argument.
  FFocused = Value;
  OnFocusedNodeChanged(this, prev, Value);
  Invalidate();
}

TcxTreeListNode* TcxCustomTreeList::TopNode() const { return FRoot->getFirstChild(); }

namespace {
// Looks at ancestors only: a collapsed node with expanded ancestors still counts as reachable.
// Top-level nodes pass at once, as Parent is null for them.
bool ParentsExpanded(const TcxTreeListNode* n) {
  for (const TcxTreeListNode* p = n->Parent(); p; p = p->Parent())
    if (!p->Expanded()) return false;
  return true;
}
}  // namespace

int TcxCustomTreeList::AbsoluteVisibleCount() const {
  int count = 0;
  for (TcxTreeListNode* n = FRoot->getFirstChild(); n; n = n->GetNext())
    if (n->Visible && ParentsExpanded(n)) ++count;
  return count;
}

// Row is counted down only at nodes that occupy a row, because the last test is reached only when
// the others hold. For Row 2 the first two such nodes bring it to 0 and the third is returned. A
// negative row or one past the end gives null.
TcxTreeListNode* TcxCustomTreeList::NodeAtRow(int Row) const {
  for (TcxTreeListNode* n = FRoot->getFirstChild(); n; n = n->GetNext())
    if (n->Visible && ParentsExpanded(n) && Row-- == 0) return n;
  return nullptr;
}

TcxTreeListHitTest* TcxCustomTreeList::HitTest() {
  // The same result object is reused by each call, so it is cleared first, and a caller that wants
  // to keep an answer must copy it.
  FHitTest.HitAtNode = FHitTest.HitAtImage = FHitTest.HitAtColumn = false;
  FHitTest.HitNode = nullptr;
  FHitTest.HitColumn = nullptr;
  const int rh = TcxTreeListViewInfo::DefaultRowHeight, indent = 16;
  int x = FHitPoint.X, y = FHitPoint.Y;
  // A point left of or above the control hits nothing, and the row division below sees no negative
  // value.
  if (x < 0 || y < 0) return &FHitTest;
  int header = FOptionsView->Headers ? rh : 0;
  // Column edges are running sums of the visible widths. With widths 100 and 50, x = 120 falls in
  // the second column, which spans 100 to 149. This runs before the row test, so a point on the
  // header finds its column too.
  for (int i = 0, left = 0; i < ColumnCount(); ++i) {
    if (!Columns(i)->Visible) continue;
    if (x >= left && x < left + Columns(i)->Width) {
      FHitTest.HitAtColumn = true;
      FHitTest.HitColumn = Columns(i);
      break;
    }
    left += Columns(i)->Width;
  }
  if (y >= header) {
    // The header, if shown, takes one row height at the top, so rows are counted from below it.
    if (TcxTreeListNode* n = NodeAtRow((y - header) / rh)) {
      FHitTest.HitAtNode = true;
      FHitTest.HitNode = n;
      // The image takes one indent step after the node's own indentation. For a node at level 1
      // with ShowRoot on, that is (1 + 1) * 16 = 32, so x from 32 to 47 hits the image.
      int imageLeft = (n->Level() + (FOptionsView->ShowRoot ? 1 : 0)) * indent;
      FHitTest.HitAtImage = n->ImageIndexOf(tlitImageIndex) >= 0 && x >= imageLeft && x < imageLeft + indent;
    }
  }
  return &FHitTest;
}

void TcxCustomTreeList::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // Stored before the inherited call, so that a HitTest made by code running in it already uses
  // the new point.
  FHitPoint = {X, Y};
  TcxExtEditingControl::MouseMove(Shift, X, Y);
  if (TcxTreeListNode* n = HitTest()->HitNode) {
    TCursor c = Cursor();
    OnHotTrackNode(this, n, Shift, c);
  }
}

void TcxCustomTreeList::FullCollapse() {
  // Each change would ask for a repaint of its own; within BeginUpdate and EndUpdate the end of
  // the batch brings one more for the whole. GetNext also enters collapsed nodes, so collapsing a
  // parent does not hide its children from this walk.
  BeginUpdate();
  for (TcxTreeListNode* n = FRoot->getFirstChild(); n; n = n->GetNext()) n->SetExpanded(false);
  EndUpdate();
}

void TcxCustomTreeList::FullExpand() {
  BeginUpdate();
  for (TcxTreeListNode* n = FRoot->getFirstChild(); n; n = n->GetNext())
    if (n->HasChildren()) n->SetExpanded(true);
  EndUpdate();
}

void TcxCustomTreeList::Clear() {
  // Focus is dropped before the nodes go, without an OnFocusedNodeChanged event.
  FFocused = nullptr;
  FRoot->DeleteChildren();
  Invalidate();
}

void TcxCustomTreeList::CopySelectedToClipboard(bool ACopyAll) {
  UnicodeString text;
  auto line = [&](TcxTreeListNode* n) {
    // Values are joined in column order by tabs, hidden columns included, as raw text without the
    // column's display formatting. Two columns holding 1 and x give "1", a tab, "x" and a line
    // end.
    for (int i = 0; i < ColumnCount(); ++i) text += (i ? u"\t" : u"") + VarToStr(n->Values(i));
    text += u"\r\n";
  };
  if (ACopyAll) {
    for (TcxTreeListNode* n = FRoot->getFirstChild(); n; n = n->GetNext()) line(n);
  } else if (FFocused) {
    line(FFocused);
  }
  // Also runs with nothing focused: the clipboard is then set to an empty text.
  Clipboard().SetAsText(text);
}

void TcxCustomTreeList::StoreLayout(TcxLayoutStore& store, const UnicodeString& section) {
  // Erased first so that entries of an earlier layout do not mix with this one.
  store.EraseSection(section);
  store.WriteInteger(section, u"ColumnCount", ColumnCount());
  for (int i = 0; i < ColumnCount(); ++i) {
    TcxTreeListColumn* c = Columns(i);
    // The name is the key under which a column is found again, so one without a name cannot be
    // stored. It still counts in the index of the columns after it.
    if (c->Name().empty()) continue;
    UnicodeString s = section + u"/" + c->Name();
    store.WriteInteger(s, u"Index", i);
    store.WriteInteger(s, u"Width", c->Width);
    store.WriteBool(s, u"Visible", c->Visible);
  }
}

void TcxCustomTreeList::RestoreLayout(TcxLayoutStore& store, const UnicodeString& section) {
  // Without a stored layout nothing changes, not even the order of the columns.
  if (!store.SectionExists(section)) return;
  std::vector<std::pair<int, TcxTreeListColumn*>> order;
  for (TcxTreeListColumn* c : FColumns) {
    UnicodeString s = section + u"/" + c->Name();
    if (c->Name().empty() || !store.SectionExists(s)) {
      // Columns the layout does not know get 1000 and up, which sorts them behind stored places
      // below 1000 and in their present order.
      order.emplace_back(int(order.size()) + 1000, c);
      continue;
    }
    c->Width = store.ReadInteger(s, u"Width", c->Width);
    c->Visible = store.ReadBool(s, u"Visible", c->Visible);
    order.emplace_back(store.ReadInteger(s, u"Index", 0), c);
  }
  // Node values follow their columns.
  std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<int> from;
  // Tells for each new place which old column fills it. If A, B, C become C, A, B, then from is 2,
  // 0, 1 and a node with values 1, 2, 3 ends up with 3, 1, 2. FColumns must keep its old order
  // until this is done.
  for (auto& p : order) from.push_back(IndexOfColumn(p.second));
  for (TcxTreeListNode* n = FRoot->getFirstChild(); n; n = n->GetNext()) {
    // Collected in full before writing, since SetValues overwrites the very slots that are still
    // to be read.
    std::vector<Variant> v;
    for (int f : from) v.push_back(n->Values(f));
    for (int i = 0; i < int(v.size()); ++i) n->SetValues(i, v[size_t(i)]);
  }
  FColumns.clear();
  for (auto& p : order) FColumns.push_back(p.second);
  Invalidate();
}

void TcxCustomTreeList::StoreToIniFile(const UnicodeString& AStorageName, bool AReCreate,
                                       const UnicodeString& ASaveName) {
  TcxLayoutStore store(AStorageName, AReCreate);
  // Without a name for the layout the control's own Name is the section, so lists sharing one
  // storage need different names or explicit save names.
  StoreLayout(store, ASaveName.empty() ? Name() : ASaveName);
  store.Save();
}
void TcxCustomTreeList::RestoreFromIniFile(const UnicodeString& AStorageName, bool, bool,
                                           const UnicodeString& ARestoreName) {
  // Opened without re-creating, as that would be of no use for reading back.
  TcxLayoutStore store(AStorageName, false);
  RestoreLayout(store, ARestoreName.empty() ? Name() : ARestoreName);
}
void TcxCustomTreeList::StoreToRegistry(const UnicodeString& AStorageName, bool AReCreate,
                                        const UnicodeString& ASaveName) {
  auto store = TcxLayoutStore::FromRegistry(AStorageName, AReCreate);
  StoreLayout(*store, ASaveName.empty() ? Name() : ASaveName);
  store->Save();
}
void TcxCustomTreeList::RestoreFromRegistry(const UnicodeString& AStorageName, bool, bool,
                                            const UnicodeString& ARestoreName) {
  auto store = TcxLayoutStore::FromRegistry(AStorageName, false);
  RestoreLayout(*store, ARestoreName.empty() ? Name() : ARestoreName);
}
void TcxCustomTreeList::StoreToStream(TStream& AStream) {
  TcxLayoutStore store;
  // The section name is fixed here, so a stream written by one list can be restored into another
  // with a different Name.
  StoreLayout(store, u"TreeList");
  store.SaveToStream(AStream);
}
void TcxCustomTreeList::RestoreFromStream(TStream& AStream) {
  TcxLayoutStore store(AStream);
  RestoreLayout(store, u"TreeList");
}

void TcxCustomTreeList::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  for (TcxTreeListColumn* c : FColumns)
    if (c->Owner() == Root) Proc(c);
  TcxExtEditingControl::GetChildren(Proc, Root);
}

// ---- the database tree list ----

TcxCustomDBTreeList::TcxCustomDBTreeList(TComponent* AOwner)
    : TcxCustomDataTreeList(AOwner), FDataController(std::make_unique<TcxDBTreeListDataController>(this)) {
  // The controller calls back on each data change, and the whole tree is built anew. The lambda
  // holds this, so the destructor must remove it.
  FDataController->OnDataChanged = [this] { Rebuild(); };
}

TcxCustomDBTreeList::~TcxCustomDBTreeList() {
  // The callback goes first: letting go of the data source may count as a data change and would
  // start a rebuild in a list that is being destroyed.
  FDataController->OnDataChanged = nullptr;
  FDataController->SetDataSource(nullptr);
}

TcxTreeListNode* TcxCustomDBTreeList::NewNode() { return new TcxDBTreeListNode(this); }
TClass TcxCustomDBTreeList::ColumnClass() const { return TcxDBTreeListColumn::StaticClass(); }

void TcxCustomDBTreeList::Loaded() {
  TcxCustomDataTreeList::Loaded();
  // Rebuild returns early while the form is loading, when columns and field names may still be
  // incomplete, so it is run here once loading is over.
  Rebuild();
}

// Works in three steps: read the records into loose nodes, index them by key, then attach each to
// its parent. Attaching waits until all are read because a child record may come before its
// parent's.
void TcxCustomDBTreeList::Rebuild() {
  // Moving through the data set below can itself report data changes; FBuilding keeps those from
  // starting a second rebuild inside this one.
  if (FBuilding || InState(csLoading)) return;
  TDataSet* ds = FDataController->DataSet();
  FBuilding = true;
  // Cleared before looking at the data set, so that a list without one ends up empty instead of
  // showing old nodes.
  Clear();
  if (!ds) {
    FBuilding = false;
    return;
  }
  try {
    TField* key = ds->FindField(FDataController->KeyField);
    TField* parent = ds->FindField(FDataController->ParentField);
    std::vector<TField*> fields;
    for (TcxTreeListColumn* c : FColumns) {
      auto* b = dynamic_cast<TcxDBItemDataBinding*>(c->DataBinding());
      // Kept in step with FColumns, with null for a column that has no field, so that position i
      // is both the column and the value index.
      fields.push_back(b && !b->FieldName.empty() ? ds->FindField(b->FieldName) : nullptr);
    }
    std::vector<TcxDBTreeListNode*> nodes;
    // The record position is remembered and the bound controls are silenced, so that the user
    // neither sees the walk nor loses the current record.
    TBookmark mark = ds->Bookmark();
    ds->DisableControls();
    try {
      ds->First();
      while (!ds->Eof()) {
        auto* n = static_cast<TcxDBTreeListNode*>(NewNode());
        // Taken before the node is added, so the first record read gets 0.
        n->RecordIndex = int(nodes.size());
        n->KeyValue = key ? key->Value() : Null();
        n->ParentKeyValue = parent ? parent->Value() : Null();
        // Registered before its values are read: if a field raises, the handler below finds this
        // node too and can delete it.
        nodes.push_back(n);
        for (size_t i = 0; i < fields.size(); ++i)
          if (fields[i]) n->SetValues(int(i), fields[i]->Value());
        ds->Next();
      }
      if (ds->BookmarkValid(mark)) ds->GotoBookmark(mark);
    } catch (...) {
      ds->EnableControls();
      // These nodes have no parent yet, so clearing the tree would not reach them; they have to be
      // deleted by hand before the error goes on.
      for (auto* n : nodes) delete n;
      throw;
    }
    ds->EnableControls();
    // Keys are compared as text, so a number 7 and the string "7" match. For duplicate keys
    // emplace keeps the first record, which then gets all the children. Records with a Null key
    // are left out and can have no children.
    std::map<UnicodeString, TcxDBTreeListNode*> byKey;
    for (auto* n : nodes)
      if (!n->KeyValue.IsNull()) byKey.emplace(VarToStr(n->KeyValue), n);
    for (auto* n : nodes) {
      // The root is the fallback for a node with no parent key, an unknown one, its own key or a
      // chain of parents that runs in a circle.
      TcxTreeListNode* p = FRoot.get();
      if (!n->ParentKeyValue.IsNull())
        if (auto it = byKey.find(VarToStr(n->ParentKeyValue)); it != byKey.end() && it->second != n) {
          // A parent chain that leads back to the node would be a cycle.
          std::set<TcxDBTreeListNode*> seen{n};
          TcxDBTreeListNode* q = it->second;
          bool cycle = false;
          // Climbs by keys, not by tree links, which are only partly made at this point. If 1
          // names 2 as parent and 2 names 1, the climb from 1 visits 2 and meets 1 again, so 1
          // goes to the root, and 2 likewise. A node 3 below 1 also runs into the circle and
          // becomes top-level.
          while (q) {
            if (!seen.insert(q).second) {
              cycle = true;
              break;
            }
            auto up = q->ParentKeyValue.IsNull() ? byKey.end() : byKey.find(VarToStr(q->ParentKeyValue));
            q = up == byKey.end() ? nullptr : up->second;
          }
          if (!cycle) p = it->second;
        }
      // Appending keeps siblings in the order of their records.
      n->AttachTo(p, p->FChildren.size());
    }
  } catch (...) {
    // The flag must be cleared on failure as well, or each later Rebuild would return at once.
    FBuilding = false;
    throw;
  }
  FBuilding = false;
  Invalidate();
}

TcxDBTreeListNode* TcxCustomDBTreeList::FindNodeByKeyValue(const Variant& AKeyValue, TcxTreeListNode* AStartNode,
                                                           bool AExpandedOnly, bool AForward) {
  std::vector<TcxTreeListNode*> all;
  // Flattens the tree in walking order, so that searching backward is just the same list reversed.
  for (TcxTreeListNode* n = FRoot->getFirstChild(); n; n = n->GetNext()) all.push_back(n);
  if (!AForward) std::reverse(all.begin(), all.end());
  // The search includes the start node itself. With no start node it begins at the first node, or
  // at the last when going backward; a start node not found in this list gives null.
  auto start = AStartNode ? std::find(all.begin(), all.end(), AStartNode) : all.begin();
  for (auto it = start; it != all.end(); ++it) {
    auto* n = dynamic_cast<TcxDBTreeListNode*>(*it);
    if (!n || (AExpandedOnly && !ParentsExpanded(n))) continue;
    // Compared as text, as in Rebuild. Null matches nothing, so looking for Null does not find
    // records without a key.
    if (!n->KeyValue.IsNull() && !AKeyValue.IsNull() && VarToStr(n->KeyValue) == VarToStr(AKeyValue)) return n;
  }
  return nullptr;
}

// ---- vertical grids ----

TPersistent* TcxCustomRowProperties::GetOwner() const { return FRow; }

TcxCustomEditorRowProperties::TcxCustomEditorRowProperties(TcxCustomRow* ARow)
    : TcxCaptionRowProperties(ARow), FDataBinding(std::make_unique<TcxItemDataBinding>(this)) {}
TcxCustomEditorRowProperties::~TcxCustomEditorRowProperties() = default;

UnicodeString TcxCustomEditorRowProperties::EditPropertiesClassName() const {
  return FEditProperties ? FEditProperties->ClassName() : UnicodeString();
}

void TcxCustomEditorRowProperties::SetEditPropertiesClassName(const UnicodeString& Value) {
  // An empty name removes the editor settings, after which the value is shown as plain text by
  // ViewNodeText.
  if (Value.empty()) {
    FEditProperties.reset();
    return;
  }
  SetEditPropertiesClass(FindClass(Value));
}

void TcxCustomEditorRowProperties::SetEditPropertiesClass(TClass AClass) {
  // The same class again keeps the existing object and whatever was set on it. Otherwise the new
  // object is checked before it replaces the old, so a failure changes nothing.
  if (FEditProperties && FEditProperties->ClassType() == AClass) return;
  auto p = CreateEditProperties(AClass);
  if (!p) throw EInvalidCast(u"Not an editor properties class: " + (AClass ? AClass->ClassName() : u"nil"));
  FEditProperties = std::move(p);
}

void TcxCustomEditorRowProperties::SetValue(const Variant& v) {
  FValue = v;
  // Properties may have no row, or a row without a grid; the value is then stored with nobody
  // told. Otherwise the grid is repainted and notified, also when the value is the same as before.
  if (TcxCustomVerticalGrid* g = Row() ? Row()->VerticalGrid() : nullptr) g->Invalidate();
  if (TcxCustomVerticalGrid* g = Row() ? Row()->VerticalGrid() : nullptr) g->EditValueChanged(this);
}

TcxCustomRow::TcxCustomRow(TComponent* AOwner)
    : TComponent(AOwner), FProperties(std::make_unique<TcxCaptionRowProperties>(this)) {}

// Child rows outlive their parent: while the row still has its grid they move to the top level.
// SetParent erases from FRows, hence the copy. Only then does the row leave the grid.
TcxCustomRow::~TcxCustomRow() {
  for (TcxCustomRow* c : std::vector<TcxCustomRow*>(FRows)) c->SetParent(nullptr);
  SetVerticalGrid(nullptr);
}

void TcxCustomRow::SetVerticalGrid(TcxCustomVerticalGrid* Value) {
  if (Value == FGrid) return;
  if (FGrid) {
    // Moves a nested row to FTop, so that it is out of its parent's list and the erase below finds
    // it in one known place.
    SetParent(nullptr);
    std::erase(FGrid->FTop, this);
    std::erase(FGrid->FAll, this);
    // The view list, focus and hit test hold plain pointers too, and are cleared because this is
    // also the path a row takes when it is destroyed.
    std::erase(FGrid->FViewRows, this);
    FGrid->Invalidate();
    if (FGrid->FFocused == this) FGrid->FFocused = nullptr;
    if (FGrid->FHitTest.HitRow == this) FGrid->FHitTest.HitRow = nullptr;
  }
  FGrid = Value;
  if (Value) {
    // A row enters at the top level; a parent can only be set afterwards, since SetParent wants
    // both rows in the same grid.
    Value->FTop.push_back(this);
    Value->FAll.push_back(this);
  }
}

void TcxCustomRow::SetParent(TcxCustomRow* Value) {
  if (Value == FParent) return;
  // Refuses the row itself, one of its descendants and a row of another grid. Each would break the
  // rule that a row's parents lead up to the top level of its own grid.
  if (Value && (Value == this || Value->IsParent(this) || Value->FGrid != FGrid))
    throw EInvalidOperation(u"Invalid parent row");
  // A row of a grid is in exactly one of these lists, the parent's FRows or FTop, so it is taken
  // from the one and put at the end of the other.
  if (FParent) std::erase(FParent->FRows, this);
  else if (FGrid) std::erase(FGrid->FTop, this);
  FParent = Value;
  if (Value) Value->FRows.push_back(this);
  else if (FGrid) FGrid->FTop.push_back(this);
}

// Asks whether ARow is an ancestor of this row at any depth, so the argument is the possible
// parent and not the child.
bool TcxCustomRow::IsParent(const TcxCustomRow* ARow) const {
  for (const TcxCustomRow* p = FParent; p; p = p->FParent)
    if (p == ARow) return true;
  return false;
}

TcxCustomRow* TcxCustomRow::Rows(int Index) const {
  if (Index < 0 || Index >= Count()) IndexError(Index);
  return FRows[size_t(Index)];
}

int32_t TcxCustomRow::Index() const {
  // The last case makes the whole expression a temporary vector, kept alive by the reference. The
  // search compares row pointers, so a copy does as well; a row with neither parent nor grid gets
  // -1.
  const auto& list = FParent ? FParent->FRows : FGrid ? FGrid->FTop : std::vector<TcxCustomRow*>();
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : int32_t(it - list.begin());
}

TComponent* TcxCustomRow::GetParentComponent() const { return FGrid; }
void TcxCustomRow::SetParentComponent(TComponent* Value) {
  auto* g = dynamic_cast<TcxCustomVerticalGrid*>(Value);
  if (Value && !g) throw EInvalidCast(u"A row belongs to a vertical grid");
  SetVerticalGrid(g);
}

TcxCategoryRow::TcxCategoryRow(TComponent* AOwner) : TcxCustomRow(AOwner) {}
TcxCustomEditorRow::TcxCustomEditorRow(TComponent* AOwner) : TcxCustomRow(AOwner) {
  // Takes the place of the caption-only properties from the base constructor, because the row
  // needs a value and an editor. A plain text editor is the starting choice.
  SetProperties(std::make_unique<TcxEditorRowProperties>(this));
  Properties()->SetEditPropertiesClass(TcxTextEditProperties::StaticClass());
}

int TcxVerticalGridRows::Count() const { return int(FGrid->FAll.size()); }
TcxCustomRow* TcxVerticalGridRows::Items(int Index) const {
  // Index follows the tree, each parent before its children, whereas FAll is in order of arrival.
  // Each call gathers the whole tree anew, so a long loop over Items is better served by one
  // Collect.
  std::vector<TcxCustomRow*> all;
  FGrid->Collect(all);
  if (Index < 0 || Index >= int(all.size())) IndexError(Index);
  return all[size_t(Index)];
}

TcxCustomVerticalGrid::TcxCustomVerticalGrid(TComponent* AOwner)
    : TcxExtEditingControl(AOwner), FRowList(this), FStyles(std::make_unique<TcxVerticalGridStyles>(this)) {
  SetBounds(Left(), Top(), 200, 150);
  SetTabStop(true);
}

TcxCustomVerticalGrid::~TcxCustomVerticalGrid() {
  // Rows are only unlinked here, not deleted. The copy is needed because each call erases from
  // FAll.
  for (TcxCustomRow* r : std::vector<TcxCustomRow*>(FAll)) r->SetVerticalGrid(nullptr);
}

void TcxCustomVerticalGrid::Collect(std::vector<TcxCustomRow*>& Out) const {
  std::function<void(TcxCustomRow*)> walk = [&](TcxCustomRow* r) {
    Out.push_back(r);
    for (TcxCustomRow* c : r->FRows) walk(c);
  };
  for (TcxCustomRow* r : FTop) walk(r);
}

TcxCustomRow* TcxCustomVerticalGrid::TopRows(int Index) const {
  if (Index < 0 || Index >= TopCount()) IndexError(Index);
  return FTop[size_t(Index)];
}

TcxCustomRow* TcxCustomVerticalGrid::AddRow(TcxCustomRow* AParent, TClass ARowClass) {
  // Checked before the row is created, so that a wrong parent leaves no half-made row behind.
  if (AParent && AParent->VerticalGrid() != this) throw EInvalidOperation(u"The parent row belongs to another grid");
  // The cast is unchecked, so ARowClass must be a row class. The grid's owner becomes the row's
  // owner.
  auto* row = static_cast<TcxCustomRow*>(ARowClass->Create(Owner()));
  row->SetVerticalGrid(this);
  if (AParent) row->SetParent(AParent);
  Invalidate();
  return row;
}

TcxCustomRow* TcxCustomVerticalGrid::AddChild(TcxCustomRow* AParent, UnicodeStringView ARowClass) {
  // Only these two names are known, in any letter case; another one creates nothing and gives
  // null.
  if (SameText(ARowClass, u"TcxCategoryRow")) return AddRow(AParent, TcxCategoryRow::StaticClass());
  if (SameText(ARowClass, u"TcxEditorRow")) return AddRow(AParent, TcxEditorRow::StaticClass());
  return nullptr;
}

void TcxCustomVerticalGrid::SetFocusedRow(TcxCustomRow* Value) {
  if (Value == FFocused) return;
  if (Value && Value->VerticalGrid() != this) throw EInvalidOperation(u"The row belongs to another grid");
  // The event is given the row that lost the focus and fires once the new one is set, so a handler
  // can ask the grid for the row that gained it.
  TcxCustomRow* old = FFocused;
  FFocused = Value;
  OnItemChanged(this, old, 0);
  Invalidate();
}

TcxvgHitTest* TcxCustomVerticalGrid::HitTest() {
  FHitTest.HitAtCaption = false;
  FHitTest.HitRow = nullptr;
  if (FHitPoint.X < 0 || FHitPoint.Y < 0) return &FHitTest;
  std::vector<TcxCustomRow*> shown;
  std::function<void(TcxCustomRow*)> walk = [&](TcxCustomRow* r) {
    // A hidden row takes its whole branch with it, while a collapsed one is listed without its
    // children. The list thus matches the rows from top to bottom.
    if (!r->Visible) return;
    shown.push_back(r);
    if (r->Expanded)
      for (TcxCustomRow* c : r->FRows) walk(c);
  };
  for (TcxCustomRow* r : FTop) walk(r);
  // Rows have one height here, so the whole part of the division is the row's place: y from 0 up
  // to RowHeight - 1 gives 0.
  size_t i = size_t(FHitPoint.Y / RowHeight);
  if (i < shown.size()) {
    FHitTest.HitRow = shown[i];
    FHitTest.HitAtCaption = FHitPoint.X < HeaderWidth;
  }
  return &FHitTest;
}

void TcxCustomVerticalGrid::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  FHitPoint = {X, Y};
  TcxExtEditingControl::MouseMove(Shift, X, Y);
}

void TcxCustomVerticalGrid::ClearRows() {
  BeginUpdate();
  // Freeing a parent lifts its children to the top level instead of deleting them. They are in the
  // copy of FAll in their own right, so each row is freed once.
  for (TcxCustomRow* r : std::vector<TcxCustomRow*>(FAll)) r->Free();
  EndUpdate();
}

void TcxCustomVerticalGrid::FullCollapse() {
  for (TcxCustomRow* r : FAll) r->Expanded = false;
  Invalidate();
}
void TcxCustomVerticalGrid::FullExpand() {
  for (TcxCustomRow* r : FAll) r->Expanded = true;
  Invalidate();
}

void TcxCustomVerticalGrid::Remove(TcxCustomRow* ARow) {
  if (!ARow) return;
  if (ARow->VerticalGrid() != this) throw EInvalidOperation(u"The row belongs to another grid");
  std::function<void(TcxCustomRow*)> drop = [&](TcxCustomRow* r) {
    // Children go before their parent, since the parent's destructor would otherwise move them to
    // the top level and they would stay in the grid. The copy is needed as each one leaves FRows
    // when freed.
    for (TcxCustomRow* c : std::vector<TcxCustomRow*>(r->FRows)) drop(c);
    r->Free();
  };
  drop(ARow);
  Invalidate();
}

void TcxCustomVerticalGrid::StoreLayout(TcxLayoutStore& store, const UnicodeString& section) {
  store.EraseSection(section);
  store.WriteInteger(section, u"HeaderWidth", HeaderWidth);
  for (TcxCustomRow* r : FAll) {
    // Rows are found again by name, so one without a name is not stored.
    if (r->Name().empty()) continue;
    store.WriteBool(section + u"/" + r->Name(), u"Expanded", r->Expanded);
    store.WriteBool(section + u"/" + r->Name(), u"Visible", r->Visible);
  }
}

void TcxCustomVerticalGrid::RestoreLayout(TcxLayoutStore& store, const UnicodeString& section) {
  if (!store.SectionExists(section)) return;
  // The present value is the default for an entry that is absent, so a partial layout changes only
  // what it holds.
  HeaderWidth = store.ReadInteger(section, u"HeaderWidth", HeaderWidth);
  for (TcxCustomRow* r : FAll) {
    UnicodeString s = section + u"/" + r->Name();
    if (r->Name().empty() || !store.SectionExists(s)) continue;
    r->Expanded = store.ReadBool(s, u"Expanded", r->Expanded);
    r->Visible = store.ReadBool(s, u"Visible", r->Visible);
  }
  Invalidate();
}

void TcxCustomVerticalGrid::StoreToIniFile(const UnicodeString& AStorageName, bool AReCreate) {
  TcxLayoutStore store(AStorageName, AReCreate);
  StoreLayout(store, Name());
  store.Save();
}
void TcxCustomVerticalGrid::RestoreFromIniFile(const UnicodeString& AStorageName) {
  TcxLayoutStore store(AStorageName, false);
  RestoreLayout(store, Name());
}
void TcxCustomVerticalGrid::StoreToStream(TStream& AStream) {
  TcxLayoutStore store;
  // As with the tree list, a fixed section name lets a grid with another Name read the stream.
  StoreLayout(store, u"VerticalGrid");
  store.SaveToStream(AStream);
}
void TcxCustomVerticalGrid::RestoreFromStream(TStream& AStream) {
  TcxLayoutStore store(AStream);
  RestoreLayout(store, u"VerticalGrid");
}

void TcxCustomVerticalGrid::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  std::vector<TcxCustomRow*> all;
  Collect(all);
  int id = 0;
  // Numbers the rows in tree order just before they are written, replacing earlier IDs. For A with
  // child B, followed by C, the IDs are 0, 1, 2 and the parent IDs -1, 0, -1. Loaded reads them
  // back.
  for (TcxCustomRow* r : all) r->ID = id++;
  for (TcxCustomRow* r : all) r->ParentID = r->Parent() ? r->Parent()->ID : -1;
  for (TcxCustomRow* r : all)
    if (r->Owner() == Root) Proc(r);
  TcxExtEditingControl::GetChildren(Proc, Root);
}

void TcxCustomVerticalGrid::Loaded() {
  TcxExtEditingControl::Loaded();
  // Rows come from a stored form flat, with their parents by ID.
  std::map<int32_t, TcxCustomRow*> byId;
  // Rows with a negative ID cannot be named as a parent, and the first row wins if an ID occurs
  // twice.
  for (TcxCustomRow* r : FAll)
    if (r->ID >= 0) byId.emplace(r->ID, r);
  // Rows that have a parent already are left alone. An unknown ID, the row's own or one of a
  // descendant is passed over, since SetParent would raise for the last two and stop the loading.
  // Such a row stays at the top level.
  for (TcxCustomRow* r : std::vector<TcxCustomRow*>(FAll))
    if (r->ParentID >= 0 && !r->Parent())
      if (auto it = byId.find(r->ParentID); it != byId.end() && it->second != r && !it->second->IsParent(r))
        r->SetParent(it->second);
}

}  // namespace qd4

namespace qd4 {

// ---- what a window backend shows ----

TcxTreeListColumn* TcxCustomTreeList::VisibleColumn(int Col) const {
  // Col counts visible columns only. With A hidden, B and C visible, 0 is B and 1 is C; a number
  // past the last gives null.
  if (Col < 0) return nullptr;
  for (TcxTreeListColumn* c : FColumns)
    if (c->Visible && Col-- == 0) return c;
  return nullptr;
}

int TcxCustomTreeList::ViewColumnCount() const {
  int n = 0;
  for (TcxTreeListColumn* c : FColumns) n += c->Visible ? 1 : 0;
  return n;
}

UnicodeString TcxCustomTreeList::ViewColumnCaption(int Col) const {
  TcxTreeListColumn* c = VisibleColumn(Col);
  return c ? c->Caption()->Text : UnicodeString();
}

int32_t TcxCustomTreeList::ViewColumnWidth(int Col) const {
  TcxTreeListColumn* c = VisibleColumn(Col);
  return c ? c->Width : 0;
}

bool TcxCustomTreeList::ViewHeaderVisible() const { return FOptionsView->Headers; }

int TcxCustomTreeList::ViewNodeCount() const {
  // Rebuilds the list that the node indexes of the other View methods refer to, so an index holds
  // only until the next call or until a node is removed.
  FViewNodes.clear();
  for (TcxTreeListNode* n = FRoot->getFirstChild(); n; n = n->GetNext()) {
    bool shown = true;
    // A node is listed if it and its ancestors are Visible. Nodes under collapsed parents are
    // listed as well; the backend learns the folding from ViewNodeExpanded and ViewNodeLevel.
    for (const TcxTreeListNode* p = n; p && shown; p = p->Parent()) shown = p->Visible;
    if (shown) FViewNodes.push_back(n);
  }
  return int(FViewNodes.size());
}

TcxTreeListNode* TcxCustomTreeList::ViewNode(int Node) const {
  // An index from before a change may no longer exist, so a bad one gives null, which the callers
  // turn into an empty or false answer.
  return Node >= 0 && size_t(Node) < FViewNodes.size() ? FViewNodes[size_t(Node)] : nullptr;
}

int TcxCustomTreeList::ViewNodeLevel(int Node) const {
  TcxTreeListNode* n = ViewNode(Node);
  return n ? n->Level() : 0;
}

UnicodeString TcxCustomTreeList::ViewNodeText(int Node, int Col) const {
  TcxTreeListNode* n = ViewNode(Node);
  TcxTreeListColumn* c = VisibleColumn(Col);
  if (!n || !c) return {};
  // Values are indexed by all columns, so the visible number is turned back with ItemIndex: with
  // the first column hidden, Col 0 reads value 1.
  return c->Properties()->DisplayText(n->Values(c->ItemIndex()));
}

bool TcxCustomTreeList::ViewNodeExpanded(int Node) const {
  TcxTreeListNode* n = ViewNode(Node);
  return n && n->Expanded();
}

int TcxCustomTreeList::ViewFocusedNode() const {
  auto it = std::find(FViewNodes.begin(), FViewNodes.end(), FFocused);
  // Gives -1 with no focus, and also when the focused node is not in the list as last built, for
  // instance because it is hidden.
  return FFocused && it != FViewNodes.end() ? int(it - FViewNodes.begin()) : -1;
}

bool TcxCustomTreeList::ViewUserSelect(int Index) {
  TcxTreeListNode* n = ViewNode(Index);
  if (!n) return false;
  // True only says that the index named a node: OnCanSelectNode may still refuse it, so the
  // backend should read the focus back.
  SetFocusedNode(n);
  return true;
}

bool TcxCustomTreeList::ViewUserExpand(int Node, bool Expand) {
  TcxTreeListNode* n = ViewNode(Node);
  if (!n) return false;
  // Goes through SetExpanded, so the events fire as for a change made in code, and OnExpanding may
  // refuse although the answer is true.
  n->SetExpanded(Expand);
  return true;
}

int TcxCustomVerticalGrid::ViewNodeCount() const {
  // Fills FViewRows, on which the methods below depend. Unlike HitTest it goes into collapsed rows
  // too, leaving the folding to the backend; a hidden row still takes its branch with it.
  FViewRows.clear();
  std::function<void(TcxCustomRow*)> walk = [&](TcxCustomRow* r) {
    if (!r->Visible) return;
    FViewRows.push_back(r);
    for (int i = 0; i < r->Count(); ++i) walk(r->Rows(i));
  };
  for (TcxCustomRow* r : FTop) walk(r);
  return int(FViewRows.size());
}

TcxCustomRow* TcxCustomVerticalGrid::ViewRow(int Node) const {
  return Node >= 0 && size_t(Node) < FViewRows.size() ? FViewRows[size_t(Node)] : nullptr;
}

int TcxCustomVerticalGrid::ViewNodeLevel(int Node) const {
  int level = 0;
  // Counts the parents: a top-level row is at 0, as is an index that names no row.
  for (TcxCustomRow* r = ViewRow(Node); r && r->Parent(); r = r->Parent()) ++level;
  return level;
}

UnicodeString TcxCustomVerticalGrid::ViewNodeText(int Node, int Col) const {
  TcxCustomRow* r = ViewRow(Node);
  if (!r) return {};
  // Column 0 is the caption and column 1 the value. Rows whose properties hold no value, such as
  // category rows, have an empty column 1.
  if (Col == 0) {
    auto* p = dynamic_cast<TcxCaptionRowProperties*>(r->Properties());
    return p ? p->Caption : UnicodeString();
  }
  auto* p = dynamic_cast<TcxCustomEditorRowProperties*>(r->Properties());
  if (Col != 1 || !p) return {};
  // The editor settings decide how the value reads; without them its plain text is used.
  return p->EditProperties() ? p->EditProperties()->DisplayText(p->Value()) : VarToStr(p->Value());
}

bool TcxCustomVerticalGrid::ViewNodeExpanded(int Node) const {
  TcxCustomRow* r = ViewRow(Node);
  return r && r->Expanded;
}

int TcxCustomVerticalGrid::ViewFocusedNode() const {
  auto it = std::find(FViewRows.begin(), FViewRows.end(), FFocused);
  // The same rule as in the tree list: -1 for no focus or a focused row that is not listed.
  return FFocused && it != FViewRows.end() ? int(it - FViewRows.begin()) : -1;
}

bool TcxCustomVerticalGrid::ViewUserSelect(int Index) {
  TcxCustomRow* r = ViewRow(Index);
  if (!r) return false;
  SetFocusedRow(r);
  return true;
}

bool TcxCustomVerticalGrid::ViewUserExpand(int Node, bool Expand) {
  TcxCustomRow* r = ViewRow(Node);
  if (!r) return false;
  // Rows have no expand events, so the field is set directly and the repaint has to be asked for
  // here.
  r->Expanded = Expand;
  Invalidate();
  return true;
}

}  // namespace qd4
