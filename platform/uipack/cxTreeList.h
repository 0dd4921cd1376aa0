// The pack's tree lists (unbound and database) with their columns, nodes,
// view information and hit tests, and its vertical grids with their rows.
//
// A tree list's nodes hold one value per column; a database tree list builds
// its nodes from its data source's dataset, one per record, each below the
// node whose KeyField value equals its ParentField value (a record whose
// parent is missing, or would make a cycle, sits at the top).  Node order
// is the records' order.  The headless geometry: a header row of RowHeight
// when headers show, then the visible nodes (their parents expanded) one
// row each from the top node, indented by Indent per level, with the image
// (when the node has one) in the first Indent pixels after the indent.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "platform/ui/StandardViews.h"
#include "platform/uipack/cxData.h"
#include "platform/uipack/cxEdit.h"
#include "platform/uipack/cxLayoutStore.h"

namespace qd4 {

class TcxCustomTreeList;
class TcxTreeListNode;
class TcxTreeListColumn;
class TcxCustomVerticalGrid;
class TcxCustomRow;

// ---- styles ----

class TcxCustomControlStyles : public TcxStyles {
  QD4_DECLARE_CLASS(TcxCustomControlStyles, TcxStyles)
 public:
  using TcxStyles::TcxStyles;
};
using TcxTreeListGetContentStyleEvent =
    TEvent<void(TObject* Sender, TcxTreeListColumn* AColumn, TcxTreeListNode* ANode, TcxStyle*& AStyle)>;
class TcxTreeListStyles : public TcxCustomControlStyles {
  QD4_DECLARE_CLASS(TcxTreeListStyles, TcxCustomControlStyles)
 public:
  using TcxCustomControlStyles::TcxCustomControlStyles;
  TcxStyle* GetContentStyle(TcxTreeListColumn* AColumn, TcxTreeListNode* ANode);
  TcxStyle* GetHotTrackStyle(TcxTreeListColumn* AColumn, TcxTreeListNode* ANode);
  TcxStyle* HotTrack = nullptr;
  TcxTreeListGetContentStyleEvent OnGetContentStyle;
  TcxTreeListGetContentStyleEvent OnGetHotTrackStyle;
};
using TcxvgGetHeaderStyleEvent = TEvent<void(TObject* Sender, TcxCustomRow* ARow, TcxStyle*& AStyle)>;
class TcxVerticalGridStyles : public TcxCustomControlStyles {
  QD4_DECLARE_CLASS(TcxVerticalGridStyles, TcxCustomControlStyles)
 public:
  using TcxCustomControlStyles::TcxCustomControlStyles;
  TcxStyle* Header = nullptr;
  TcxStyle* GetHeaderStyle(TcxCustomRow* ARow);
  TcxvgGetHeaderStyleEvent OnGetHeaderStyle;
};
class TcxEditContainerStyles : public TcxStyles {
  QD4_DECLARE_CLASS(TcxEditContainerStyles, TcxStyles)
 public:
  using TcxStyles::TcxStyles;
};
class TcxTreeListColumnStyles : public TcxEditContainerStyles {
  QD4_DECLARE_CLASS(TcxTreeListColumnStyles, TcxEditContainerStyles)
 public:
  using TcxEditContainerStyles::TcxEditContainerStyles;
  TcxStyle* Header = nullptr;
};

// ---- owned parts ----

class TcxOwnedPersistent : public TPersistent {
  QD4_DECLARE_CLASS(TcxOwnedPersistent, TPersistent)
 public:
  explicit TcxOwnedPersistent(TPersistent* AOwner = nullptr) : FOwner(AOwner) {}
  TPersistent* GetOwner() const override { return FOwner; }

 private:
  TPersistent* FOwner;
};
class TcxTreeListCaption : public TcxOwnedPersistent {
  QD4_DECLARE_CLASS(TcxTreeListCaption, TcxOwnedPersistent)
 public:
  using TcxOwnedPersistent::TcxOwnedPersistent;
  UnicodeString Text;
  TAlignment AlignHorz = taLeftJustify;
};
class TcxControlOptionsView : public TcxOwnedPersistent {
  QD4_DECLARE_CLASS(TcxControlOptionsView, TcxOwnedPersistent)
 public:
  using TcxOwnedPersistent::TcxOwnedPersistent;
  bool ShowEditButtons = false;
};
class TcxTreeListOptionsView : public TcxControlOptionsView {
  QD4_DECLARE_CLASS(TcxTreeListOptionsView, TcxControlOptionsView)
 public:
  using TcxControlOptionsView::TcxControlOptionsView;
  bool Headers = true;
  bool ColumnAutoWidth = false;
  bool ShowRoot = true;
  bool Footer = false;
};
class TcxCustomItemDataBinding : public TcxOwnedPersistent {
  QD4_DECLARE_CLASS(TcxCustomItemDataBinding, TcxOwnedPersistent)
 public:
  using TcxOwnedPersistent::TcxOwnedPersistent;
  UnicodeString ValueType;
};
class TcxItemDataBinding : public TcxCustomItemDataBinding {
  QD4_DECLARE_CLASS(TcxItemDataBinding, TcxCustomItemDataBinding)
 public:
  using TcxCustomItemDataBinding::TcxCustomItemDataBinding;
};
// Where a tree-list column sits among the bands (kept for stored forms).
class TcxTreeListColumnPosition : public TcxOwnedPersistent {
  QD4_DECLARE_CLASS(TcxTreeListColumnPosition, TcxOwnedPersistent)
 public:
  using TcxOwnedPersistent::TcxOwnedPersistent;
  int32_t BandIndex = 0, ColIndex = 0, RowIndex = 0;
};
// A database tree-list column's field.
class TcxDBItemDataBinding : public TcxItemDataBinding {
  QD4_DECLARE_CLASS(TcxDBItemDataBinding, TcxItemDataBinding)
 public:
  using TcxItemDataBinding::TcxItemDataBinding;
  UnicodeString FieldName;
};

// ---- view information ----

class TcxCustomViewInfoItem : public TObject {
  QD4_DECLARE_CLASS(TcxCustomViewInfoItem, TObject)
 public:
  TRect BoundsRect;
};
class TcxEditCellViewInfo : public TcxCustomViewInfoItem {
  QD4_DECLARE_CLASS(TcxEditCellViewInfo, TcxCustomViewInfoItem)
};
class TcxTreeListEditCellViewInfo : public TcxEditCellViewInfo {
  QD4_DECLARE_CLASS(TcxTreeListEditCellViewInfo, TcxEditCellViewInfo)
 public:
  TcxTreeListColumn* Column = nullptr;
  TcxTreeListNode* Node = nullptr;
};
class TcxTreeListViewInfo : public TObject {
  QD4_DECLARE_CLASS(TcxTreeListViewInfo, TObject)
 public:
  static constexpr int32_t DefaultRowHeight = 18;
};

class TcxTreeListHitTest : public TObject {
  QD4_DECLARE_CLASS(TcxTreeListHitTest, TObject)
 public:
  bool HitAtNode = false;
  bool HitAtImage = false;
  bool HitAtColumn = false;
  TcxTreeListNode* HitNode = nullptr;
  TcxTreeListColumn* HitColumn = nullptr;
};

// ---- columns ----

class TcxCustomInplaceEditContainer : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TcxCustomInplaceEditContainer, TComponent)
 public:
  using TComponent::TComponent;
  // The position among the control's items.
  virtual int ItemIndex() const = 0;
  TcxCustomEditProperties* Properties() const { return FProperties.get(); }
  UnicodeString PropertiesClassName() const { return FProperties->ClassName(); }
  void SetPropertiesClassName(const UnicodeString& Value);

 private:
  std::unique_ptr<TcxCustomEditProperties> FProperties = std::make_unique<TcxTextEditProperties>();
};

class TcxTreeListColumn : public TcxCustomInplaceEditContainer {
  QD4_DECLARE_CLASS(TcxTreeListColumn, TcxCustomInplaceEditContainer)
 public:
  explicit TcxTreeListColumn(TComponent* AOwner = nullptr);
  ~TcxTreeListColumn() override;
  TcxCustomTreeList* TreeList() const { return FTreeList; }
  void SetTreeList(TcxCustomTreeList* Value);
  int ItemIndex() const override;
  TcxTreeListCaption* Caption() const { return FCaption.get(); }
  TcxItemDataBinding* DataBinding() const { return FDataBinding.get(); }
  TcxTreeListColumnPosition* Position() const { return FPosition.get(); }
  TcxTreeListColumnStyles* Styles() const { return FStyles.get(); }
  int32_t Width = 100;
  bool Visible = true;
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;

 protected:
  void SetDataBinding(std::unique_ptr<TcxItemDataBinding> b) { FDataBinding = std::move(b); }

 private:
  TcxCustomTreeList* FTreeList = nullptr;
  std::unique_ptr<TcxTreeListCaption> FCaption;
  std::unique_ptr<TcxItemDataBinding> FDataBinding;
  std::unique_ptr<TcxTreeListColumnPosition> FPosition;
  std::unique_ptr<TcxTreeListColumnStyles> FStyles;
};
class TcxDBTreeListColumn : public TcxTreeListColumn {
  QD4_DECLARE_CLASS(TcxDBTreeListColumn, TcxTreeListColumn)
 public:
  explicit TcxDBTreeListColumn(TComponent* AOwner = nullptr);
  TcxDBItemDataBinding* DataBinding() const {
    return static_cast<TcxDBItemDataBinding*>(TcxTreeListColumn::DataBinding());
  }
};

// ---- nodes ----

enum TcxTreeListNodeAttachMode : uint8_t { tlamAdd, tlamAddFirst, tlamAddChild, tlamAddChildFirst, tlamInsert };
// The kinds of a node's image index.
enum TcxTreeListImageIndexType : uint8_t {
  tlitImageIndex,
  tlitSelectedIndex,
  tlitStateIndex,
  tlitOverlayIndex,
  tlitOverlayStateIndex
};

class TcxTreeListNode : public TPersistent {
  QD4_DECLARE_CLASS(TcxTreeListNode, TPersistent)
 public:
  explicit TcxTreeListNode(TcxCustomTreeList* AOwner);
  ~TcxTreeListNode() override;
  TcxCustomTreeList* TreeList() const { return FOwner; }
  // The parent node; the root (which scripts never see) answers nullptr.
  TcxTreeListNode* Parent() const;
  int Level() const;
  int Count() const { return int(FChildren.size()); }
  TcxTreeListNode* Items(int Index) const;
  int Index() const;
  bool HasChildren() const { return FHasChildren || !FChildren.empty(); }
  void SetHasChildren(bool v) { FHasChildren = v; }
  bool Visible = true;
  bool Focused() const;
  void SetFocused(bool v);
  bool Expanded() const { return FExpanded; }
  // Expanding asks OnExpanding (which may refuse) and tells OnExpanded; collapsing tells OnCollapsed.
  void SetExpanded(bool v);
  int32_t ImageIndexOf(TcxTreeListImageIndexType Kind) const { return FImages[Kind]; }
  void SetImageIndexOf(TcxTreeListImageIndexType Kind, int32_t v) { FImages[Kind] = v; }
  // The image index asked through OnGetNodeImageIndex, starting from the stored one.
  int32_t GetImageIndex(TcxTreeListImageIndexType Kind);
  intptr_t Data = 0;
  // Value of column Index; an index below 0 raises EListError, one past the
  // columns reads Null.
  Variant Values(int Index) const;
  void SetValues(int Index, const Variant& Value);

  TcxTreeListNode* AddChild();
  TcxTreeListNode* AddChildFirst();
  // The next node in the order a full expansion shows them, nullptr after the last.
  TcxTreeListNode* GetNext() const;
  TcxTreeListNode* getNextSibling() const;
  TcxTreeListNode* getPrevSibling() const;
  TcxTreeListNode* getFirstChild() const { return FChildren.empty() ? nullptr : FChildren.front(); }
  void DeleteChildren();
  // Frees the node (and its children).
  void Delete();
  // Expands the parents.
  void MakeVisible();
  void Expand(bool Recurse);
  void Collapse(bool Recurse);
  // Moves the node relative to ADestNode; a node cannot move into itself.
  void MoveTo(TcxTreeListNode* ADestNode, TcxTreeListNodeAttachMode AMode);
  bool IsChildOf(const TcxTreeListNode* ANode) const;

 protected:
  friend class TcxCustomTreeList;
  friend class TcxCustomDBTreeList;
  TcxTreeListNode* FParent = nullptr;
  std::vector<TcxTreeListNode*> FChildren;

 protected:
  void Detach();
  void AttachTo(TcxTreeListNode* AParent, size_t Position);

 private:
  TcxCustomTreeList* FOwner;
  std::vector<Variant> FValues;
  std::array<int32_t, 5> FImages{-1, -1, -1, -1, -1};
  bool FExpanded = false;
  bool FHasChildren = false;
};
class TcxDBTreeListNode : public TcxTreeListNode {
  QD4_DECLARE_CLASS(TcxDBTreeListNode, TcxTreeListNode)
 public:
  using TcxTreeListNode::TcxTreeListNode;
  Variant KeyValue;
  Variant ParentKeyValue;
  int RecordIndex = -1;
};

// ---- the tree list ----

class TcxEditingControl : public TcxControl {
  QD4_DECLARE_CLASS(TcxEditingControl, TcxControl)
 public:
  using TcxControl::TcxControl;
  void BeginUpdate() { ++FUpdate; }
  void EndUpdate();
  bool IsUpdateLocked() const { return FUpdate > 0; }

 protected:
  virtual void UpdateEnded() {}

 private:
  int FUpdate = 0;
};
class TcxExtEditingControl : public TcxEditingControl {
  QD4_DECLARE_CLASS(TcxExtEditingControl, TcxEditingControl)
 public:
  using TcxEditingControl::TcxEditingControl;
};

class TcxCanvas;
class TList;
using TcxTreeListGetNodeImageIndexEvent =
    TEvent<void(TObject* Sender, TcxTreeListNode* ANode, TcxTreeListImageIndexType AIndexType, int32_t& AIndex)>;
using TcxTreeListFocusedNodeChangedEvent =
    TEvent<void(TObject* Sender, TcxTreeListNode* APrevFocusedNode, TcxTreeListNode* AFocusedNode)>;
using TcxTreeListNodeChangingEvent = TEvent<void(TObject* Sender, TcxTreeListNode* ANode, bool& Allow)>;
using TcxTreeListNodeChangedEvent = TEvent<void(TObject* Sender, TcxTreeListNode* ANode)>;
using TcxTreeListHotTrackNodeEvent =
    TEvent<void(TObject* Sender, TcxTreeListNode* ANode, TShiftState AShift, TCursor& ACursor)>;
using TcxTreeListCustomDrawEditCellEvent =
    TEvent<void(TObject* Sender, TcxCanvas* ACanvas, TcxTreeListEditCellViewInfo* AViewInfo, bool& ADone)>;
using TcxTreeListMoveToEvent =
    TEvent<void(TObject* Sender, TcxTreeListNode* AttachNode, TcxTreeListNodeAttachMode AttachMode, TList* Nodes,
                bool& IsCopy, bool& Done)>;
using TcxTreeListGetCellHintEvent =
    TEvent<void(TObject* Sender, TObject* ACell, UnicodeString& AText, bool& ANeedShow)>;

// A window backend shows a tree list as a tree of its visible nodes with a
// column per visible column.
class TcxCustomTreeList : public TcxExtEditingControl, public TStandardView {
  QD4_DECLARE_CLASS(TcxCustomTreeList, TcxExtEditingControl)
 public:
  explicit TcxCustomTreeList(TComponent* AOwner = nullptr);
  ~TcxCustomTreeList() override;

  int ColumnCount() const { return int(FColumns.size()); }
  TcxTreeListColumn* Columns(int Index) const;
  int IndexOfColumn(const TcxTreeListColumn* Column) const;
  // A new column (of the control's column class) owned by the control's owner;
  // ABand is accepted for the pack's signature and carries no meaning here.
  virtual TcxTreeListColumn* CreateColumn(TObject* ABand = nullptr);
  TcxTreeListColumn* ColumnByName(UnicodeStringView AName) const;

  TcxTreeListNode* Root() const { return FRoot.get(); }
  // Top-level nodes.
  int Count() const { return FRoot->Count(); }
  TcxTreeListNode* Items(int Index) const { return FRoot->Items(Index); }
  TcxTreeListNode* FocusedNode() const { return FFocused; }
  // Asks OnCanSelectNode, then tells OnFocusedNodeChanged.
  void SetFocusedNode(TcxTreeListNode* Value);
  TcxTreeListNode* TopNode() const;
  TcxTreeListNode* DragNode() const { return FDragNode; }
  // Nodes whose parents are all expanded.
  int AbsoluteVisibleCount() const;
  int AbsoluteVisibleHeight() const { return AbsoluteVisibleCount() * TcxTreeListViewInfo::DefaultRowHeight; }
  TcxTreeListViewInfo* ViewInfo() { return &FViewInfo; }
  // The hit test at the last point the mouse was seen (or HitTestAt set).
  TcxTreeListHitTest* HitTest();
  void HitTestAt(int32_t X, int32_t Y) { FHitPoint = {X, Y}; }
  TcxTreeListOptionsView* OptionsView() const { return FOptionsView.get(); }
  TcxTreeListStyles* Styles() const { return FStyles.get(); }

  void FullCollapse();
  void FullExpand();
  void CancelSearching() { FSearchText.clear(); }
  // Frees every node.
  virtual void Clear();
  void HideEdit() {}
  // The selected (here: the focused) node's values, tab-separated, one line per node.
  void CopySelectedToClipboard(bool ACopyAll = false);

  void StoreToIniFile(const UnicodeString& AStorageName, bool AReCreate = false, const UnicodeString& ASaveName = {});
  void RestoreFromIniFile(const UnicodeString& AStorageName, bool AChildrenCreating = false,
                          bool AChildrenDeleting = false, const UnicodeString& ARestoreName = {});
  void StoreToRegistry(const UnicodeString& AStorageName, bool AReCreate = true, const UnicodeString& ASaveName = {});
  void RestoreFromRegistry(const UnicodeString& AStorageName, bool AChildrenCreating = false,
                           bool AChildrenDeleting = false, const UnicodeString& ARestoreName = {});
  void StoreToStream(TStream& AStream);
  void RestoreFromStream(TStream& AStream);
  void StoreLayout(TcxLayoutStore& Store, const UnicodeString& Section);
  void RestoreLayout(TcxLayoutStore& Store, const UnicodeString& Section);

  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;

  TcxTreeListGetNodeImageIndexEvent OnGetNodeImageIndex;
  TcxTreeListFocusedNodeChangedEvent OnFocusedNodeChanged;
  TcxTreeListNodeChangingEvent OnExpanding;
  TcxTreeListHotTrackNodeEvent OnHotTrackNode;
  TcxTreeListNodeChangingEvent OnCanSelectNode;
  TcxTreeListCustomDrawEditCellEvent OnCustomDrawDataCell;
  TcxTreeListMoveToEvent OnMoveTo;
  TcxTreeListGetCellHintEvent OnGetCellHint;
  TcxTreeListNodeChangedEvent OnExpanded;
  TcxTreeListNodeChangedEvent OnCollapsed;

  TStandardViewKind StandardViewKind() const override { return TStandardViewKind::Tree; }
  int ViewColumnCount() const override;
  UnicodeString ViewColumnCaption(int Col) const override;
  int32_t ViewColumnWidth(int Col) const override;
  bool ViewHeaderVisible() const override;
  int ViewNodeCount() const override;
  int ViewNodeLevel(int Node) const override;
  UnicodeString ViewNodeText(int Node, int Col) const override;
  bool ViewNodeExpanded(int Node) const override;
  int ViewFocusedNode() const override;
  bool ViewUserSelect(int Index) override;
  bool ViewUserExpand(int Node, bool Expand) override;

 protected:
  friend class TcxTreeListNode;
  friend class TcxTreeListColumn;
  virtual TcxTreeListNode* NewNode();
  virtual TClass ColumnClass() const;
  void NodeRemoved(TcxTreeListNode* Node);
  void ColumnRemoved(int Index);
  std::vector<TcxTreeListColumn*> FColumns;
  std::unique_ptr<TcxTreeListNode> FRoot;

 private:
  TcxTreeListNode* NodeAtRow(int Row) const;
  TcxTreeListColumn* VisibleColumn(int Col) const;
  TcxTreeListNode* ViewNode(int Node) const;
  // The nodes a backend was last shown, parents first (ViewNodeCount takes them afresh).
  mutable std::vector<TcxTreeListNode*> FViewNodes;
  TcxTreeListNode* FFocused = nullptr;
  TcxTreeListNode* FDragNode = nullptr;
  TcxTreeListViewInfo FViewInfo;
  TcxTreeListHitTest FHitTest;
  TPoint FHitPoint{-1, -1};
  std::unique_ptr<TcxTreeListOptionsView> FOptionsView;
  std::unique_ptr<TcxTreeListStyles> FStyles;
  UnicodeString FSearchText;
};

class TcxTreeList : public TcxCustomTreeList {
  QD4_DECLARE_CLASS(TcxTreeList, TcxCustomTreeList)
 public:
  using TcxCustomTreeList::TcxCustomTreeList;
  // A new top-level node after the others.
  TcxTreeListNode* Add() { return FRoot->AddChild(); }
};

class TcxCustomDataTreeList : public TcxCustomTreeList {
  QD4_DECLARE_CLASS(TcxCustomDataTreeList, TcxCustomTreeList)
 public:
  using TcxCustomTreeList::TcxCustomTreeList;
};

class TcxCustomDBTreeList : public TcxCustomDataTreeList {
  QD4_DECLARE_CLASS(TcxCustomDBTreeList, TcxCustomDataTreeList)
 public:
  explicit TcxCustomDBTreeList(TComponent* AOwner = nullptr);
  ~TcxCustomDBTreeList() override;
  TcxDBTreeListDataController* DataController() const { return FDataController.get(); }
  // Builds the nodes from the dataset again.
  void Rebuild();
  // The node whose key equals AKeyValue, searched from AStartNode (the first
  // node for nil) in node order or backwards; with AExpandedOnly only nodes
  // whose parents are expanded count.
  TcxDBTreeListNode* FindNodeByKeyValue(const Variant& AKeyValue, TcxTreeListNode* AStartNode = nullptr,
                                        bool AExpandedOnly = false, bool AForward = true);
  void Loaded() override;

 protected:
  TcxTreeListNode* NewNode() override;
  TClass ColumnClass() const override;

 private:
  std::unique_ptr<TcxDBTreeListDataController> FDataController;
  bool FBuilding = false;
};
class TcxDBTreeList : public TcxCustomDBTreeList {
  QD4_DECLARE_CLASS(TcxDBTreeList, TcxCustomDBTreeList)
 public:
  using TcxCustomDBTreeList::TcxCustomDBTreeList;
};

// ---- vertical grids ----

class TcxInterfacedCollectionItem : public TCollectionItem {
  QD4_DECLARE_CLASS(TcxInterfacedCollectionItem, TCollectionItem)
 public:
  using TCollectionItem::TCollectionItem;
};

class TcxCustomRowProperties : public TcxInterfacedCollectionItem {
  QD4_DECLARE_CLASS(TcxCustomRowProperties, TcxInterfacedCollectionItem)
 public:
  explicit TcxCustomRowProperties(TcxCustomRow* ARow) : TcxInterfacedCollectionItem(nullptr), FRow(ARow) {}
  TcxCustomRow* Row() const { return FRow; }
  TPersistent* GetOwner() const override;

 private:
  TcxCustomRow* FRow;
};
class TcxCaptionRowProperties : public TcxCustomRowProperties {
  QD4_DECLARE_CLASS(TcxCaptionRowProperties, TcxCustomRowProperties)
 public:
  using TcxCustomRowProperties::TcxCustomRowProperties;
  UnicodeString Caption;
  int32_t ImageIndex = -1;
};
class TcxCustomEditorRowProperties : public TcxCaptionRowProperties {
  QD4_DECLARE_CLASS(TcxCustomEditorRowProperties, TcxCaptionRowProperties)
 public:
  explicit TcxCustomEditorRowProperties(TcxCustomRow* ARow);
  ~TcxCustomEditorRowProperties() override;
  TcxCustomEditProperties* EditProperties() const { return FEditProperties.get(); }
  // The class name of the editor properties ("" for none).
  UnicodeString EditPropertiesClassName() const;
  void SetEditPropertiesClassName(const UnicodeString& Value);
  void SetEditPropertiesClass(TClass AClass);
  // Writing tells the grid's OnEditValueChanged.
  const Variant& Value() const { return FValue; }
  void SetValue(const Variant& v);
  TcxItemDataBinding* DataBinding() const { return FDataBinding.get(); }

 private:
  std::unique_ptr<TcxCustomEditProperties> FEditProperties;
  std::unique_ptr<TcxItemDataBinding> FDataBinding;
  Variant FValue = Null();
};
class TcxEditorRowProperties : public TcxCustomEditorRowProperties {
  QD4_DECLARE_CLASS(TcxEditorRowProperties, TcxCustomEditorRowProperties)
 public:
  using TcxCustomEditorRowProperties::TcxCustomEditorRowProperties;
};

class TcxCustomRow : public TComponent, public TStreamable {
  QD4_DECLARE_CLASS(TcxCustomRow, TComponent)
 public:
  explicit TcxCustomRow(TComponent* AOwner = nullptr);
  ~TcxCustomRow() override;
  TcxCustomVerticalGrid* VerticalGrid() const { return FGrid; }
  void SetVerticalGrid(TcxCustomVerticalGrid* Value);
  TcxCustomRow* Parent() const { return FParent; }
  // Moves the row below another row of its grid (nil: to the top level).
  void SetParent(TcxCustomRow* Value);
  int Count() const { return int(FRows.size()); }
  TcxCustomRow* Rows(int Index) const;
  bool Expanded = true;
  bool Visible = true;
  int32_t Height = -1;
  // The stored form's identity of the row and of its parent (-1 for none).
  int32_t ID = -1;
  int32_t ParentID = -1;
  int32_t Index() const;
  void SetIndex(int32_t) {}
  int32_t Version = 1;
  TcxCustomRowProperties* Properties() const { return FProperties.get(); }
  bool IsParent(const TcxCustomRow* ARow) const;
  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;

 protected:
  friend class TcxCustomVerticalGrid;
  void SetProperties(std::unique_ptr<TcxCustomRowProperties> p) { FProperties = std::move(p); }

 private:
  TcxCustomVerticalGrid* FGrid = nullptr;
  TcxCustomRow* FParent = nullptr;
  std::vector<TcxCustomRow*> FRows;
  std::unique_ptr<TcxCustomRowProperties> FProperties;
};
class TcxCategoryRow : public TcxCustomRow {
  QD4_DECLARE_CLASS(TcxCategoryRow, TcxCustomRow)
 public:
  explicit TcxCategoryRow(TComponent* AOwner = nullptr);
  TcxCaptionRowProperties* Properties() const {
    return static_cast<TcxCaptionRowProperties*>(TcxCustomRow::Properties());
  }
};
class TcxCustomEditorRow : public TcxCustomRow {
  QD4_DECLARE_CLASS(TcxCustomEditorRow, TcxCustomRow)
 public:
  explicit TcxCustomEditorRow(TComponent* AOwner = nullptr);
  TcxEditorRowProperties* Properties() const {
    return static_cast<TcxEditorRowProperties*>(TcxCustomRow::Properties());
  }
};
class TcxEditorRow : public TcxCustomEditorRow {
  QD4_DECLARE_CLASS(TcxEditorRow, TcxCustomEditorRow)
 public:
  using TcxCustomEditorRow::TcxCustomEditorRow;
  // The editor properties of the row's properties; nullptr when it has none.
  TcxCustomEditProperties* EditProperties() const { return Properties() ? Properties()->EditProperties() : nullptr; }
};

class TcxVerticalGridRows : public TObject {
  QD4_DECLARE_CLASS(TcxVerticalGridRows, TObject)
 public:
  explicit TcxVerticalGridRows(TcxCustomVerticalGrid* AGrid) : FGrid(AGrid) {}
  // Every row of the grid, parents before their children.
  int Count() const;
  TcxCustomRow* Items(int Index) const;

 private:
  TcxCustomVerticalGrid* FGrid;
};

class TcxvgHitTest : public TObject {
  QD4_DECLARE_CLASS(TcxvgHitTest, TObject)
 public:
  bool HitAtCaption = false;
  TcxCustomRow* HitRow = nullptr;
};

using TcxvgItemChangedEvent = TEvent<void(TObject* Sender, TcxCustomRow* AOldRow, int32_t AOldCellIndex)>;
using TcxvgEditValueChangedEvent = TEvent<void(TObject* Sender, TcxCustomEditorRowProperties* ARowProperties)>;

// A window backend shows a vertical grid as a two-column tree: each visible
// row's caption and its value, category rows holding their rows.
class TcxCustomVerticalGrid : public TcxExtEditingControl, public TStandardView {
  QD4_DECLARE_CLASS(TcxCustomVerticalGrid, TcxExtEditingControl)
 public:
  explicit TcxCustomVerticalGrid(TComponent* AOwner = nullptr);
  ~TcxCustomVerticalGrid() override;
  TcxVerticalGridRows* Rows() { return &FRowList; }
  // Top-level rows.
  int TopCount() const { return int(FTop.size()); }
  TcxCustomRow* TopRows(int Index) const;
  // A new row of a registered row class below AParent (nil: top level), owned
  // by the grid's owner; nullptr for any other class name.
  TcxCustomRow* AddChild(TcxCustomRow* AParent, UnicodeStringView ARowClass);
  TcxCustomRow* AddRow(TcxCustomRow* AParent, TClass ARowClass);
  TcxCustomRow* FirstRow() const { return FTop.empty() ? nullptr : FTop.front(); }
  TcxCustomRow* FocusedRow() const { return FFocused; }
  // Tells OnItemChanged with the row focused before.
  void SetFocusedRow(TcxCustomRow* Value);
  TcxCustomEdit* InplaceEditor() const { return nullptr; }
  // The hit test at the last point the mouse was seen (or HitTestAt set).
  TcxvgHitTest* HitTest();
  void HitTestAt(int32_t X, int32_t Y) { FHitPoint = {X, Y}; }
  TcxVerticalGridStyles* Styles() const { return FStyles.get(); }
  int32_t HeaderWidth = 100;
  static constexpr int32_t RowHeight = 18;
  void ClearRows();
  void FullCollapse();
  void FullExpand();
  // Frees the row and its children.
  void Remove(TcxCustomRow* ARow);
  void StoreToIniFile(const UnicodeString& AStorageName, bool AReCreate = false);
  void RestoreFromIniFile(const UnicodeString& AStorageName);
  void StoreToStream(TStream& AStream);
  void RestoreFromStream(TStream& AStream);
  void StoreLayout(TcxLayoutStore& Store, const UnicodeString& Section);
  void RestoreLayout(TcxLayoutStore& Store, const UnicodeString& Section);
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  void Loaded() override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;

  TcxvgItemChangedEvent OnItemChanged;

  TStandardViewKind StandardViewKind() const override { return TStandardViewKind::Tree; }
  int ViewColumnCount() const override { return 2; }
  int32_t ViewColumnWidth(int Col) const override { return Col == 0 ? HeaderWidth : Width() - HeaderWidth; }
  bool ViewHeaderVisible() const override { return false; }
  int ViewNodeCount() const override;
  int ViewNodeLevel(int Node) const override;
  UnicodeString ViewNodeText(int Node, int Col) const override;
  bool ViewNodeExpanded(int Node) const override;
  int ViewFocusedNode() const override;
  bool ViewUserSelect(int Index) override;
  bool ViewUserExpand(int Node, bool Expand) override;

 protected:
  friend class TcxCustomRow;
  friend class TcxCustomEditorRowProperties;
  friend class TcxVerticalGridRows;
  virtual void EditValueChanged(TcxCustomEditorRowProperties*) {}
  void Collect(std::vector<TcxCustomRow*>& Out) const;

 private:
  std::vector<TcxCustomRow*> FTop;
  std::vector<TcxCustomRow*> FAll;
  TcxCustomRow* ViewRow(int Node) const;
  mutable std::vector<TcxCustomRow*> FViewRows;
  TcxCustomRow* FFocused = nullptr;
  TcxVerticalGridRows FRowList;
  TcxvgHitTest FHitTest;
  TPoint FHitPoint{-1, -1};
  std::unique_ptr<TcxVerticalGridStyles> FStyles;
};
class TcxUnboundVerticalGrid : public TcxCustomVerticalGrid {
  QD4_DECLARE_CLASS(TcxUnboundVerticalGrid, TcxCustomVerticalGrid)
 public:
  using TcxCustomVerticalGrid::TcxCustomVerticalGrid;
};
class TcxVerticalGrid : public TcxUnboundVerticalGrid {
  QD4_DECLARE_CLASS(TcxVerticalGrid, TcxUnboundVerticalGrid)
 public:
  using TcxUnboundVerticalGrid::TcxUnboundVerticalGrid;
  TcxvgEditValueChangedEvent OnEditValueChanged;

 protected:
  void EditValueChanged(TcxCustomEditorRowProperties* p) override { OnEditValueChanged(this, p); }
};

}  // namespace qd4
