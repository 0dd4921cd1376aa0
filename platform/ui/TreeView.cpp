/*
 * Keeps a tree of nodes for a tree view: a root list whose nodes each hold their own children,
 * with edits passing through Attach and Detach so that sibling lists and parent pointers agree.
 * The view supplies the events that watch or veto a change, and it holds the selection, which is
 * cleared when its node is deleted. Change reports go from node to list to view and are held back
 * while an update is open. Whole-tree positions are not stored but worked out by walking the tree,
 * and the same parent-first order is used when the tree is streamed.
 */
#include "platform/ui/TreeView.h"

#include <algorithm>

#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/Filer.h"
#include "platform/ui/ItemData.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TTreeNode, TPersistent) {
  r.AddProperty(Published(u"ImageIndex", &TTreeNode::ImageIndex, &TTreeNode::SetImageIndex, tkInteger, u"TImageIndex"));
  r.AddProperty(Published(u"SelectedIndex", &TTreeNode::SelectedIndex, &TTreeNode::SetSelectedIndex));
  r.AddProperty(Published(u"StateIndex", &TTreeNode::StateIndex, &TTreeNode::SetStateIndex));
  r.AddProperty(Published(u"Text", &TTreeNode::Text, &TTreeNode::SetText));
}
// Nothing is published here because the nodes travel as one binary block, set up in
// DefineProperties.
QD4_IMPLEMENT_CLASS(TTreeNodes, TPersistent) {}

QD4_IMPLEMENT_CLASS(TTreeView, TWinControl) {
  r.AddProperty(Published(u"AutoExpand", &TTreeView::AutoExpand, &TTreeView::SetAutoExpand));
  r.AddProperty(Published(u"HideSelection", &TTreeView::HideSelection, &TTreeView::SetHideSelection));
  r.AddProperty(Published(u"Images", &TTreeView::Images, &TTreeView::SetImages));
  r.AddProperty(Published(u"Indent", &TTreeView::Indent, &TTreeView::SetIndent));
  r.AddProperty(Published(u"Items", &TTreeView::Items, &TTreeView::SetItems));
  r.AddProperty(Published(u"ReadOnly", &TTreeView::ReadOnly, &TTreeView::SetReadOnly));
  r.AddProperty(Published(u"RowSelect", &TTreeView::RowSelect, &TTreeView::SetRowSelect));
  r.AddProperty(Published(u"ShowButtons", &TTreeView::ShowButtons, &TTreeView::SetShowButtons));
  r.AddProperty(Published(u"ShowLines", &TTreeView::ShowLines, &TTreeView::SetShowLines));
  r.AddProperty(Published(u"ShowRoot", &TTreeView::ShowRoot, &TTreeView::SetShowRoot));
  r.AddProperty(Published(u"SortType", &TTreeView::SortType, &TTreeView::SetSortType, tkEnumeration, u"TSortType"));
  r.AddProperty(Published(u"StateImages", &TTreeView::StateImages, &TTreeView::SetStateImages));
  r.AddEvent(EventProperty(u"OnAddition", u"TTVExpandedEvent", &TTreeView::OnAddition));
  r.AddEvent(EventProperty(u"OnChange", u"TTVChangedEvent", &TTreeView::OnChange));
  r.AddEvent(EventProperty(u"OnChanging", u"TTVChangingEvent", &TTreeView::OnChanging));
  r.AddEvent(EventProperty(u"OnCollapsed", u"TTVExpandedEvent", &TTreeView::OnCollapsed));
  r.AddEvent(EventProperty(u"OnCollapsing", u"TTVCollapsingEvent", &TTreeView::OnCollapsing));
  r.AddEvent(EventProperty(u"OnDeletion", u"TTVExpandedEvent", &TTreeView::OnDeletion));
  r.AddEvent(EventProperty(u"OnEdited", u"TTVEditedEvent", &TTreeView::OnEdited));
  r.AddEvent(EventProperty(u"OnEditing", u"TTVEditingEvent", &TTreeView::OnEditing));
  r.AddEvent(EventProperty(u"OnExpanded", u"TTVExpandedEvent", &TTreeView::OnExpanded));
  r.AddEvent(EventProperty(u"OnExpanding", u"TTVExpandingEvent", &TTreeView::OnExpanding));
  // The type name tells the signature, not the purpose: this event takes a view and a node just as
  // OnExpanded does, so it shares that type.
  r.AddEvent(EventProperty(u"OnGetImageIndex", u"TTVExpandedEvent", &TTreeView::OnGetImageIndex));
  r.AddEvent(EventProperty(u"OnGetSelectedIndex", u"TTVExpandedEvent", &TTreeView::OnGetSelectedIndex));
}

namespace {
[[noreturn]] void IndexError(int32_t i) { throw EListError(u"List index out of bounds (" + IntToStr(i) + u")"); }
}  // namespace

// ---- TTreeNode ----

TTreeNode::~TTreeNode() {
  // Deletes the whole subtree without raising events or touching the sibling list, so an attached
  // node must be detached first, as TTreeNodes::Delete does.
  for (TTreeNode* c : FChildren) {
    c->FParent = nullptr;
    delete c;
  }
}

TTreeView* TTreeNode::TreeView() const { return FOwner ? FOwner->Owner() : nullptr; }

// Counts direct children only, whereas TTreeNodes::Item counts through the whole tree.
TTreeNode* TTreeNode::Item(int32_t i) const {
  if (i < 0 || i >= Count()) IndexError(i);
  return FChildren[size_t(i)];
}

// Searches the sibling list, so the cost grows with the number of siblings; a node without an
// owner gives -1.
int32_t TTreeNode::Index() const {
  if (!FOwner) return -1;
  const auto& s = const_cast<TTreeNodes*>(FOwner)->SiblingsOf(FParent);
  return int32_t(std::find(s.begin(), s.end(), this) - s.begin());
}

// Position in the parent-first walk of the whole tree. Each call flattens the tree again, so avoid
// it inside loops over many nodes.
int32_t TTreeNode::AbsoluteIndex() const {
  if (!FOwner) return -1;
  std::vector<TTreeNode*> all;
  FOwner->Flatten(all);
  return int32_t(std::find(all.begin(), all.end(), this) - all.begin());
}

// Counts the ancestors: a root gives 0, its child 1.
int32_t TTreeNode::Level() const {
  int32_t l = 0;
  for (TTreeNode* p = FParent; p; p = p->FParent) ++l;
  return l;
}

void TTreeNode::SetText(const UnicodeString& v) {
  FText = v;
  if (FOwner) FOwner->Changed();
}

TTreeNode* TTreeNode::GetNextSibling() const {
  if (!FOwner) return nullptr;
  const auto& s = const_cast<TTreeNodes*>(FOwner)->SiblingsOf(FParent);
  int32_t i = Index();
  return i + 1 < int32_t(s.size()) ? s[size_t(i) + 1] : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  if (!FOwner) return nullptr;
  const auto& s = const_cast<TTreeNodes*>(FOwner)->SiblingsOf(FParent);
  int32_t i = Index();
  return i > 0 ? s[size_t(i) - 1] : nullptr;
}

// Steps through the tree in the order Flatten uses: first child, else the next sibling of the
// nearest ancestor-or-self that has one. With roots A (children A1, A2) and B, A2 has no next
// sibling, so the loop climbs to A and returns B; from B it returns null.
TTreeNode* TTreeNode::GetNext() const {
  if (!FChildren.empty()) return FChildren.front();
  for (const TTreeNode* n = this; n; n = n->FParent)
    if (TTreeNode* s = n->GetNextSibling()) return s;
  return nullptr;
}

void TTreeNode::SetExpanded(bool v) {
  // Returning early keeps a repeated call from raising the events again.
  if (v == FExpanded) return;
  TTreeView* tv = TreeView();
  // The handler gets this flag by reference and can refuse by clearing it; the state and the
  // second event then stay untouched. A node outside a view changes without events.
  bool allow = true;
  if (tv) {
    if (v) tv->OnExpanding(tv, this, allow);
    else tv->OnCollapsing(tv, this, allow);
  }
  if (!allow) return;
  FExpanded = v;
  if (tv) {
    if (v) tv->OnExpanded(tv, this);
    else tv->OnCollapsed(tv, this);
  }
}

void TTreeNode::Expand(bool Recurse) {
  SetExpanded(true);
  // The children are visited even if a handler refused to expand this node, since the result of
  // SetExpanded is not checked.
  if (Recurse)
    for (TTreeNode* c : FChildren) c->Expand(true);
}

void TTreeNode::Collapse(bool Recurse) {
  SetExpanded(false);
  if (Recurse)
    for (TTreeNode* c : FChildren) c->Collapse(true);
}

bool TTreeNode::Selected() const {
  TTreeView* tv = TreeView();
  return tv && tv->Selected() == this;
}

void TTreeNode::SetSelected(bool v) {
  TTreeView* tv = TreeView();
  if (!tv) return;
  // Clearing acts only when this node is the selected one, so it cannot drop another node's
  // selection.
  if (v) tv->SetSelected(this);
  else if (tv->Selected() == this) tv->SetSelected(nullptr);
}

void TTreeNode::Delete() {
  if (FOwner) FOwner->Delete(this);
  else delete this;
}

// The loop ends because the owner's Delete detaches each child and so shrinks FChildren. Taking
// the last child first avoids shifting the others.
void TTreeNode::DeleteChildren() {
  while (!FChildren.empty()) FChildren.back()->Delete();
}

void TTreeNode::MoveTo(TTreeNode* Destination, TNodeAttachMode Mode) {
  if (!FOwner || Destination == this) return;
  // Walks up from the destination; meeting this node there would mean a cycle cut off from the
  // roots. The test comes before Detach, so a refused move leaves the tree as it was.
  for (TTreeNode* p = Destination; p; p = p->FParent)
    if (p == this) throw EInvalidOperation(u"Cannot move a node into its own subtree");
  // Detaching comes before the position is worked out, so that indexes count the list without this
  // node. Moving A before C in A, B, C leaves B, C; C is then at 1, and the result is B, A, C.
  FOwner->Detach(this);
  TTreeNode* parent = nullptr;
  size_t pos = 0;
  switch (Mode) {
    case naAdd:
    case naAddFirst:
      parent = Destination ? Destination->FParent : nullptr;
      pos = Mode == naAdd ? FOwner->SiblingsOf(parent).size() : 0;
      break;
    case naAddChild:
    case naAddChildFirst:
      parent = Destination;
      pos = Mode == naAddChild ? FOwner->SiblingsOf(parent).size() : 0;
      break;
    case naInsert:
      parent = Destination ? Destination->FParent : nullptr;
      // Without a destination the node goes to the end of the roots.
      pos = Destination ? size_t(Destination->Index()) : FOwner->SiblingsOf(nullptr).size();
      break;
  }
  // Attach raises OnAddition for a moved node too, and a view sorted by text may override the
  // chosen position.
  FOwner->Attach(this, parent, pos);
}

// Only asks whether editing may begin: a read-only view refuses at once, otherwise OnEditing
// decides. The text is not changed here.
bool TTreeNode::EditText() {
  TTreeView* tv = TreeView();
  if (!tv || tv->ReadOnly()) return false;
  bool allow = true;
  tv->OnEditing(tv, this, allow);
  return allow;
}

// Copies the node's own values but not its children or expanded state. The fields are written
// directly, so no change is reported; the caller has to see to that.
void TTreeNode::Assign(const TPersistent* Source) {
  if (auto* n = dynamic_cast<const TTreeNode*>(Source)) {
    FText = n->FText;
    FData = n->FData;
    FImageIndex = n->FImageIndex;
    FSelectedIndex = n->FSelectedIndex;
    FStateIndex = n->FStateIndex;
    FOverlayIndex = n->FOverlayIndex;
    return;
  }
  inherited::Assign(Source);
}

// ---- TTreeNodes ----

TTreeNodes::~TTreeNodes() {
  for (TTreeNode* n : FRoots) delete n;
}

void TTreeNodes::Flatten(std::vector<TTreeNode*>& out) const {
  // An explicit stack replaces recursion. Nodes are pushed in reverse so that the first is popped
  // first: roots A (A1, A2) and B start as B, A, and come out as A, A1, A2, B.
  std::vector<TTreeNode*> work(FRoots.rbegin(), FRoots.rend());
  while (!work.empty()) {
    TTreeNode* n = work.back();
    work.pop_back();
    out.push_back(n);
    for (auto it = n->FChildren.rbegin(); it != n->FChildren.rend(); ++it) work.push_back(*it);
  }
}

int32_t TTreeNodes::Count() const {
  std::vector<TTreeNode*> all;
  Flatten(all);
  return int32_t(all.size());
}

// Flattens the tree on every call, so a loop over all indexes takes quadratic time; GetNext walks
// the same order without building the list.
TTreeNode* TTreeNodes::Item(int32_t i) const {
  std::vector<TTreeNode*> all;
  Flatten(all);
  if (i < 0 || i >= int32_t(all.size())) IndexError(i);
  return all[size_t(i)];
}

void TTreeNodes::Changed() {
  if (FUpdateCount == 0 && FOwner) FOwner->Changed(ccItems);
}

void TTreeNodes::EndUpdate() {
  // A call without an open update is ignored, so the count cannot go below zero; only the
  // outermost one reports the change.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

TTreeNode* TTreeNodes::Attach(TTreeNode* node, TTreeNode* parent, size_t pos) {
  auto& s = SiblingsOf(parent);
  // A position past the end is cut to an append.
  s.insert(s.begin() + std::min(pos, s.size()), node);
  node->FParent = parent;
  if (FOwner) {
    FOwner->OnAddition(FOwner, node);
    // Sorting after the insertion means the requested position counts only among equal texts,
    // whose order the stable sort keeps. Only this sibling list is sorted, not the levels below
    // it.
    if (FOwner->SortType() == stText || FOwner->SortType() == stBoth)
      std::stable_sort(s.begin(), s.end(),
                       [](TTreeNode* a, TTreeNode* b) { return AnsiCompareText(a->FText, b->FText) < 0; });
  }
  Changed();
  return node;
}

// Unlinks the node without deleting it or raising events. Its owner and its subtree stay, so it
// can be attached again or deleted; the node must be in its sibling list when this is called.
void TTreeNodes::Detach(TTreeNode* node) {
  auto& s = SiblingsOf(node->FParent);
  s.erase(std::find(s.begin(), s.end(), node));
  node->FParent = nullptr;
}

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const UnicodeString& S) {
  auto* n = new TTreeNode(this);
  // The text is set before Attach because both the OnAddition handler and the sort read it.
  n->FText = S;
  TTreeNode* parent = Sibling ? Sibling->FParent : nullptr;
  return Attach(n, parent, SiblingsOf(parent).size());
}

TTreeNode* TTreeNodes::AddFirst(TTreeNode* Sibling, const UnicodeString& S) {
  auto* n = new TTreeNode(this);
  n->FText = S;
  return Attach(n, Sibling ? Sibling->FParent : nullptr, 0);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const UnicodeString& S) {
  auto* n = new TTreeNode(this);
  n->FText = S;
  return Attach(n, Parent, SiblingsOf(Parent).size());
}

TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Parent, const UnicodeString& S) {
  auto* n = new TTreeNode(this);
  n->FText = S;
  return Attach(n, Parent, 0);
}

TTreeNode* TTreeNodes::Insert(TTreeNode* Sibling, const UnicodeString& S) {
  auto* n = new TTreeNode(this);
  n->FText = S;
  if (!Sibling) return Attach(n, nullptr, FRoots.size());
  // The new node takes the sibling's index and pushes the sibling one place down.
  return Attach(n, Sibling->FParent, size_t(Sibling->Index()));
}

TTreeNode* TTreeNodes::AddObject(TTreeNode* Sibling, const UnicodeString& S, intptr_t Data) {
  TTreeNode* n = Add(Sibling, S);
  // Data is stored after Add has returned, so an OnAddition handler runs before it is set.
  n->FData = Data;
  return n;
}

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const UnicodeString& S, intptr_t Data) {
  TTreeNode* n = AddChild(Parent, S);
  n->FData = Data;
  return n;
}

void TTreeNodes::Delete(TTreeNode* Node) {
  // A node of another list is left alone, since its sibling list and view are not ours to change.
  if (!Node || Node->FOwner != this) return;
  if (FOwner) {
    // Gathers the subtree, parents before children, and announces every node while all of them are
    // still linked and alive. This also clears a selection anywhere below Node. The loop goes by
    // index because the vector grows as it runs.
    std::vector<TTreeNode*> gone{Node};
    for (size_t i = 0; i < gone.size(); ++i)
      for (TTreeNode* c : gone[i]->FChildren) gone.push_back(c);
    for (TTreeNode* g : gone) FOwner->NodeRemoving(g);
  }
  Detach(Node);
  delete Node;
  Changed();
}

void TTreeNodes::Clear() {
  // Groups the deletions into one change report; OnDeletion is still raised for each node.
  BeginUpdate();
  while (!FRoots.empty()) Delete(FRoots.back());
  EndUpdate();
}

void TTreeNodes::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TTreeNodes*>(Source)) {
    itemdata::TUpdateLock lock(*this);
    Clear();
    // Copies a node before its children, so the new parent exists when they are added.
    std::function<void(const TTreeNode*, TTreeNode*)> copy = [&](const TTreeNode* from, TTreeNode* parent) {
      TTreeNode* n = AddChild(parent, from->FText);
      n->Assign(from);
      for (const TTreeNode* c : from->FChildren) copy(c, n);
    };
    for (const TTreeNode* r : s->FRoots) copy(r, nullptr);
    return;
  }
  inherited::Assign(Source);
}

using itemdata::CheckedCount;
using itemdata::ReadInt;
using itemdata::ReadText;
using itemdata::WriteInt;
using itemdata::WriteText;

void TTreeNodes::ReadData(TStream& s) {
  Clear();
  itemdata::TUpdateLock lock(*this);
  int64_t budget = s.Size();  // every node takes at least 24 bytes, which bounds the count
  std::function<void(TTreeNode*, int)> read = [&](TTreeNode* parent, int depth) {
    // Limits the recursion, so a stream with extremely deep nesting raises an error instead of
    // exhausting the call stack.
    if (depth > 1000) throw EReadError(u"Invalid stream format");
    TTreeNode* n = AddChild(parent, u"");
    // The fields must be read in exactly the order WriteData writes them, with the child count
    // ahead of the text.
    n->FImageIndex = ReadInt(s);
    n->FSelectedIndex = ReadInt(s);
    n->FStateIndex = ReadInt(s);
    n->FOverlayIndex = ReadInt(s);
    int32_t children = ReadInt(s);
    n->FText = ReadText(s);
    CheckedCount(children, 24, budget);
    for (int32_t i = 0; i < children; ++i) read(n, depth + 1);
  };
  int32_t top = CheckedCount(ReadInt(s), 24, budget);
  for (int32_t i = 0; i < top; ++i) read(nullptr, 0);
}

void TTreeNodes::WriteData(TStream& s) const {
  // Writes each node followed at once by its subtree. The stored child counts alone carry the
  // structure, so no parent links or end marks are needed.
  std::function<void(const TTreeNode*)> write = [&](const TTreeNode* n) {
    WriteInt(s, n->FImageIndex);
    WriteInt(s, n->FSelectedIndex);
    WriteInt(s, n->FStateIndex);
    WriteInt(s, n->FOverlayIndex);
    WriteInt(s, int32_t(n->FChildren.size()));
    WriteText(s, n->FText);
    for (const TTreeNode* c : n->FChildren) write(c);
  };
  WriteInt(s, int32_t(FRoots.size()));
  for (const TTreeNode* r : FRoots) write(r);
}

void TTreeNodes::DefineProperties(TFiler& Filer) {
  // The last argument tells the filer whether there is anything to store: false for an empty tree.
  Filer.DefineBinaryProperty(
      u"Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !FRoots.empty());
}

// ---- TTreeView ----

TTreeView::TTreeView(TComponent* AOwner) : TWinControl(AOwner), FItems(new TTreeNodes(this)) {
  SetParentColor(false);
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 121, 97);
}

TTreeView::~TTreeView() {
  // The items are cut off from the view before they are deleted, so nodes being destroyed find no
  // view to call back into.
  FSelected = nullptr;
  FTopItem = nullptr;
  TTreeNodes* items = FItems;
  FItems = nullptr;
  items->FOwner = nullptr;
  delete items;
}

void TTreeView::NodeRemoving(TTreeNode* Node) {
  // The pointers are cleared before OnDeletion, so a handler no longer sees the dying node as
  // selected. No OnChange is raised for a selection lost this way.
  if (FSelected == Node) FSelected = nullptr;
  if (FTopItem == Node) FTopItem = nullptr;
  OnDeletion(this, Node);
}

void TTreeView::SetSelected(TTreeNode* Node) {
  if (Node == FSelected) return;
  if (Node && Node->Owner() != FItems) return;
  bool allow = true;
  // Asked while the old selection is still in place, so a handler can compare the two; Node is
  // null when the selection is being cleared.
  OnChanging(this, Node, allow);
  if (!allow) return;
  FSelected = Node;
  if (Node && FAutoExpand) Node->Expand(false);
  Changed(ccState);
  OnChange(this, Node);
}

void TTreeView::SetSortType(TSortType v) {
  // A value beyond the last sort type counts as no sorting. Switching sorting off leaves the nodes
  // in their present order.
  FSortType = v > stBoth ? stNone : v;
  if (FSortType == stText || FSortType == stBoth) AlphaSort();
}

// Sorts every level by text whatever SortType says; nodes only change places among their siblings.
void TTreeView::AlphaSort() {
  auto less = [](TTreeNode* a, TTreeNode* b) { return AnsiCompareText(a->Text(), b->Text()) < 0; };
  std::function<void(std::vector<TTreeNode*>&)> sort = [&](std::vector<TTreeNode*>& v) {
    std::stable_sort(v.begin(), v.end(), less);
    for (TTreeNode* n : v) sort(n->FChildren);
  };
  sort(FItems->FRoots);
  Changed(ccItems);
}

void TTreeView::FullExpand() {
  for (TTreeNode* n : FItems->FRoots) n->Expand(true);
}

void TTreeView::FullCollapse() {
  for (TTreeNode* n : FItems->FRoots) n->Collapse(true);
}

void TTreeView::SetImages(TCustomImageList* v) {
  if (v == FImages) return;
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = v;
  if (v) v->FreeNotification(this);
}

void TTreeView::SetStateImages(TCustomImageList* v) {
  if (v == FStateImages) return;
  if (FStateImages) FStateImages->RemoveFreeNotification(this);
  FStateImages = v;
  if (v) v->FreeNotification(this);
}

void TTreeView::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Two separate tests, because one image list may serve in both roles.
  if (AComponent == FImages) FImages = nullptr;
  if (AComponent == FStateImages) FStateImages = nullptr;
}

}  // namespace qd4
