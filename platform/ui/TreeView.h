// Tree views: TTreeNode, TTreeNodes and TTreeView.
//
// Nodes are owned by their collection; a node owns its children.  The
// absolute index of a node is its place in the depth-first order of all nodes
// (what Item[i] gives), expanded or not.  Selecting a node, from code or by the
// user, asks OnChanging and reports OnChange.  In the form stream the nodes are
// the binary "Items.Data" property, little-endian: an int32 count of top-level
// nodes, then each node as int32 ImageIndex, SelectedIndex, StateIndex and
// OverlayIndex, an int32 child count, an int32 text length in UTF-16 units, the
// units, and its children.
#pragma once

#include <vector>

#include "platform/ui/ImgList.h"
#include "platform/ui/StdCtrls.h"

namespace qd4 {

class TTreeNodes;
class TTreeView;

enum TNodeAttachMode : uint8_t { naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert };
enum TSortType : uint8_t { stNone, stData, stText, stBoth };

class TTreeNode : public TPersistent {
  QD4_DECLARE_CLASS(TTreeNode, TPersistent)

 public:
  explicit TTreeNode(TTreeNodes* AOwner = nullptr) : FOwner(AOwner) {}
  ~TTreeNode() override;

  TTreeNodes* Owner() const { return FOwner; }
  TTreeView* TreeView() const;
  TTreeNode* Parent() const { return FParent; }
  int32_t Count() const { return static_cast<int32_t>(FChildren.size()); }
  // An index outside raises EListError.
  TTreeNode* Item(int32_t i) const;
  int32_t Index() const;
  int32_t AbsoluteIndex() const;
  int32_t Level() const;
  bool HasChildren() const { return !FChildren.empty(); }

  const UnicodeString& Text() const { return FText; }
  void SetText(const UnicodeString& v);
  intptr_t Data() const { return FData; }
  void SetData(intptr_t v) { FData = v; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t v) { FImageIndex = v; }
  int32_t SelectedIndex() const { return FSelectedIndex; }
  void SetSelectedIndex(int32_t v) { FSelectedIndex = v; }
  int32_t StateIndex() const { return FStateIndex; }
  void SetStateIndex(int32_t v) { FStateIndex = v; }
  int32_t OverlayIndex() const { return FOverlayIndex; }
  void SetOverlayIndex(int32_t v) { FOverlayIndex = v; }

  bool Expanded() const { return FExpanded; }
  // Through OnExpanding / OnCollapsing, then OnExpanded / OnCollapsed.
  void SetExpanded(bool v);
  void Expand(bool Recurse);
  void Collapse(bool Recurse);
  bool Selected() const;
  void SetSelected(bool v);

  TTreeNode* GetFirstChild() const { return FChildren.empty() ? nullptr : FChildren.front(); }
  TTreeNode* GetLastChild() const { return FChildren.empty() ? nullptr : FChildren.back(); }
  TTreeNode* GetNextSibling() const;
  TTreeNode* GetPrevSibling() const;
  // The next node in depth-first order, nullptr after the last.
  TTreeNode* GetNext() const;

  // Frees the node and its children.
  void Delete();
  void DeleteChildren();
  // EInvalidOperation "Cannot move a node into its own subtree".
  void MoveTo(TTreeNode* Destination, TNodeAttachMode Mode);
  // In-place editing: answers false when the view is read-only.
  bool EditText();

  void Assign(const TPersistent* Source) override;

 private:
  friend class TTreeNodes;
  friend class TTreeView;
  TTreeNodes* FOwner;
  TTreeNode* FParent = nullptr;
  std::vector<TTreeNode*> FChildren;
  UnicodeString FText;
  intptr_t FData = 0;
  int32_t FImageIndex = -1, FSelectedIndex = -1, FStateIndex = -1, FOverlayIndex = -1;
  bool FExpanded = false;
};

class TTreeNodes : public TPersistent, public TStreamable {
  QD4_DECLARE_CLASS(TTreeNodes, TPersistent)

 public:
  explicit TTreeNodes(TTreeView* AOwner = nullptr) : FOwner(AOwner) {}
  ~TTreeNodes() override;

  TTreeView* Owner() const { return FOwner; }
  int32_t Count() const;
  // The node at absolute index i; an index outside raises EListError.
  TTreeNode* Item(int32_t i) const;
  TTreeNode* GetFirstNode() const { return FRoots.empty() ? nullptr : FRoots.front(); }
  int32_t TopCount() const { return static_cast<int32_t>(FRoots.size()); }

  // The last sibling of Sibling (a top-level node for nullptr).
  TTreeNode* Add(TTreeNode* Sibling, const UnicodeString& S);
  TTreeNode* AddFirst(TTreeNode* Sibling, const UnicodeString& S);
  TTreeNode* AddChild(TTreeNode* Parent, const UnicodeString& S);
  TTreeNode* AddChildFirst(TTreeNode* Parent, const UnicodeString& S);
  // Before Sibling (last top-level node for nullptr).
  TTreeNode* Insert(TTreeNode* Sibling, const UnicodeString& S);
  TTreeNode* AddObject(TTreeNode* Sibling, const UnicodeString& S, intptr_t Data);
  TTreeNode* AddChildObject(TTreeNode* Parent, const UnicodeString& S, intptr_t Data);
  void Delete(TTreeNode* Node);
  void Clear();
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

  void Assign(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;

 private:
  friend class TTreeNode;
  friend class TTreeView;
  TTreeNode* Attach(TTreeNode* node, TTreeNode* parent, size_t pos);
  std::vector<TTreeNode*>& SiblingsOf(TTreeNode* parent) { return parent ? parent->FChildren : FRoots; }
  void Detach(TTreeNode* node);
  void Flatten(std::vector<TTreeNode*>& out) const;
  void Changed();
  void ReadData(TStream& s);
  void WriteData(TStream& s) const;

  TTreeView* FOwner;
  std::vector<TTreeNode*> FRoots;
  int FUpdateCount = 0;
};

using TTVChangedEvent = TEvent<void(TObject* Sender, TTreeNode* Node)>;
using TTVChangingEvent = TEvent<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)>;
using TTVExpandedEvent = TEvent<void(TObject* Sender, TTreeNode* Node)>;
using TTVExpandingEvent = TEvent<void(TObject* Sender, TTreeNode* Node, bool& AllowExpansion)>;
using TTVCollapsingEvent = TEvent<void(TObject* Sender, TTreeNode* Node, bool& AllowCollapse)>;
using TTVEditingEvent = TEvent<void(TObject* Sender, TTreeNode* Node, bool& AllowEdit)>;
using TTVEditedEvent = TEvent<void(TObject* Sender, TTreeNode* Node, UnicodeString& S)>;

class TTreeView : public TWinControl {
  QD4_DECLARE_CLASS(TTreeView, TWinControl)

 public:
  explicit TTreeView(TComponent* AOwner = nullptr);
  ~TTreeView() override;

  TTreeNodes* Items() const { return FItems; }
  void SetItems(TTreeNodes* v) { FItems->Assign(v); }
  TTreeNode* Selected() const { return FSelected; }
  // Asks OnChanging (which may refuse) and reports OnChange.
  void SetSelected(TTreeNode* Node);
  TTreeNode* TopItem() const { return FTopItem; }
  void SetTopItem(TTreeNode* Node) { FTopItem = Node; }
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* v);
  TCustomImageList* StateImages() const { return FStateImages; }
  void SetStateImages(TCustomImageList* v);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  bool ShowButtons() const { return FShowButtons; }
  void SetShowButtons(bool v) { FShowButtons = v; }
  bool ShowLines() const { return FShowLines; }
  void SetShowLines(bool v) { FShowLines = v; }
  bool ShowRoot() const { return FShowRoot; }
  void SetShowRoot(bool v) { FShowRoot = v; }
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool v) { FHideSelection = v; }
  bool AutoExpand() const { return FAutoExpand; }
  void SetAutoExpand(bool v) { FAutoExpand = v; }
  bool RowSelect() const { return FRowSelect; }
  void SetRowSelect(bool v) { FRowSelect = v; }
  TSortType SortType() const { return FSortType; }
  void SetSortType(TSortType v);
  int32_t Indent() const { return FIndent; }
  void SetIndent(int32_t v) { FIndent = v; }

  void FullExpand();
  void FullCollapse();
  // Sorts every level by text (ignoring case).
  void AlphaSort();
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TTVChangedEvent OnChange;
  TTVChangingEvent OnChanging;
  TTVExpandedEvent OnExpanded;
  TTVExpandingEvent OnExpanding;
  TTVExpandedEvent OnCollapsed;
  TTVCollapsingEvent OnCollapsing;
  TTVExpandedEvent OnDeletion;
  TTVExpandedEvent OnAddition;
  TTVExpandedEvent OnGetImageIndex;
  TTVExpandedEvent OnGetSelectedIndex;
  TTVEditingEvent OnEditing;
  TTVEditedEvent OnEdited;

 private:
  friend class TTreeNodes;
  friend class TTreeNode;
  void NodeRemoving(TTreeNode* Node);
  TTreeNodes* FItems;
  TTreeNode* FSelected = nullptr;
  TTreeNode* FTopItem = nullptr;
  TCustomImageList* FImages = nullptr;
  TCustomImageList* FStateImages = nullptr;
  bool FReadOnly = false, FShowButtons = true, FShowLines = true, FShowRoot = true, FHideSelection = true,
       FAutoExpand = false, FRowSelect = false;
  TSortType FSortType = stNone;
  int32_t FIndent = 19;
};

}  // namespace qd4
