// List views: TListColumn(s), TListItem(s), TIconOptions and TListView.
//
// Items are owned by their collection.  Selecting an item, from code or by the
// user, reports OnSelectItem for each item whose selection changes.  In the form
// stream the items are the binary "Items.Data" property, little-endian: an int32
// item count, then each item as int32 ImageIndex and StateIndex, an int32
// checked flag, a caption (int32 length in UTF-16 units, then the units), an
// int32 sub-item count and the sub-items as captions are.
#pragma once

#include <vector>

#include "platform/classes/Collection.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/StdCtrls.h"
#include "platform/ui/TreeView.h"

namespace qd4 {

class TListView;
class TListItems;

class TListColumn : public TCollectionItem {
  QD4_DECLARE_CLASS(TListColumn, TCollectionItem)

 public:
  explicit TListColumn(TCollection* Collection = nullptr) : TCollectionItem(Collection) {}

  const UnicodeString& Caption() const { return FCaption; }
  void SetCaption(const UnicodeString& v);
  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t v);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  bool AutoSize() const { return FAutoSize; }
  // Stores the value without a change notice, unlike the caption, width and alignment setters; the
  // image index and the width limits below work the same way.
  void SetAutoSize(bool v) { FAutoSize = v; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t v) { FImageIndex = v; }
  int32_t MinWidth() const { return FMinWidth; }
  void SetMinWidth(int32_t v) { FMinWidth = v; }
  int32_t MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t v) { FMaxWidth = v; }
  // A column without a caption shows its class name, so it never has an empty display name unless
  // the class name itself is empty.
  UnicodeString DisplayName() const override { return FCaption.empty() ? ClassName() : FCaption; }
  void Assign(const TPersistent* Source) override;

 private:
  UnicodeString FCaption;
  int32_t FWidth = 50;
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = false;
  int32_t FImageIndex = -1, FMinWidth = 0, FMaxWidth = 0;
};

class TListColumns : public TCollection {
  QD4_DECLARE_CLASS(TListColumns, TCollection)

 public:
  explicit TListColumns(TListView* AOwner = nullptr);
  // The cast holds because the constructor gives TCollection the class TListColumn to create items
  // from.
  TListColumn* Add() { return static_cast<TListColumn*>(TCollection::Add()); }
  TListColumn* Items(int i) const { return static_cast<TListColumn*>(TCollection::Items(i)); }

 protected:
  // The hook through which the collection reports changed columns; it forwards to the view.
  void Update(TCollectionItem* Item) override;

 private:
  // Not owned, and null for a collection used without a view.
  TListView* FListView;
};

class TListItem : public TPersistent {
  QD4_DECLARE_CLASS(TListItem, TPersistent)

 public:
  // Only records the owner and does not add the item to it. Use TListItems::Add or Insert, which
  // do both; an item built by hand with an owner would have Index -1.
  explicit TListItem(TListItems* AOwner = nullptr);
  ~TListItem() override;

  TListItems* Owner() const { return FOwner; }
  TListView* ListView() const;
  int32_t Index() const;
  const UnicodeString& Caption() const { return FCaption; }
  void SetCaption(const UnicodeString& v);
  // The list belongs to the item and dies with it. Lines changed through this pointer raise no
  // OnChange.
  TStrings* SubItems() const { return FSubItems; }
  // Copies the lines.
  void SetSubItems(TStrings* v) { FSubItems->Assign(v); }
  bool Checked() const { return FChecked; }
  void SetChecked(bool v);
  bool Selected() const { return FSelected; }
  void SetSelected(bool v);
  bool Focused() const;
  void SetFocused(bool v);
  // A value for the caller's use. The item never interprets or frees it, so anything it refers to
  // must be released by the caller, for instance in OnDeletion.
  intptr_t Data() const { return FData; }
  void SetData(intptr_t v) { FData = v; }
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t v) { FImageIndex = v; }
  int32_t StateIndex() const { return FStateIndex; }
  void SetStateIndex(int32_t v) { FStateIndex = v; }

  void Delete();
  // In-place editing: answers false when the view is read-only.
  bool EditCaption();
  void Assign(const TPersistent* Source) override;

 private:
  // The list and the view reach the fields directly, to load items or clear a selection without
  // going through setters that would report or recurse.
  friend class TListItems;
  friend class TListView;
  // The list that owns this item, or null for a free-standing one. ListView and Index depend on
  // it.
  TListItems* FOwner;
  UnicodeString FCaption;
  // Created in the constructor and owned, so it is never null during the item's life.
  TStringList* FSubItems;
  bool FChecked = false, FSelected = false;
  intptr_t FData = 0;
  int32_t FImageIndex = -1, FStateIndex = -1;
};

class TListItems : public TPersistent, public TStreamable {
  QD4_DECLARE_CLASS(TListItems, TPersistent)

 public:
  explicit TListItems(TListView* AOwner = nullptr) : FOwner(AOwner) {}
  ~TListItems() override;

  TListView* Owner() const { return FOwner; }
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // An index outside raises EListError.
  TListItem* Item(int32_t i) const;
  // Compares pointers, not contents, and answers -1 for an item that is not in this list.
  int32_t IndexOf(const TListItem* Item) const;
  TListItem* Add();
  TListItem* Insert(int32_t Index);
  void Delete(int32_t Index);
  void Clear();
  // Calls may nest, and each needs its own EndUpdate; until the last one the view gets no ccItems
  // notice from the list.
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();

  void Assign(const TPersistent* Source) override;
  void DefineProperties(TFiler& Filer) override;

 private:
  friend class TListItem;
  friend class TListView;
  void Changed();
  // Owned pointers in display order. Holding pointers keeps an item's address fixed while the
  // vector grows or is sorted, which the view's FFocused relies on.
  std::vector<TListItem*> FItems;
  // Not owned. Null for a list without a view, and set to null by the view's destructor before it
  // deletes the list.
  TListView* FOwner;
  // Depth of open BeginUpdate calls; notices pass only at 0.
  int FUpdateCount = 0;
};

enum TIconArrangement : uint8_t { iaTop, iaLeft };
enum TListArrangement : uint8_t { arAlignBottom, arAlignLeft, arAlignRight, arAlignTop, arDefault, arSnapToGrid };
enum TViewStyle : uint8_t { vsIcon, vsSmallIcon, vsList, vsReport };
// The caption setter reports ctText; checking and selecting report ctState.
enum TItemChange : uint8_t { ctText, ctImage, ctState };

// Plain public fields, so changing an option sends no notice. Assign copies all three and is what
// TListView::SetIconOptions uses.
class TIconOptions : public TPersistent {
  QD4_DECLARE_CLASS(TIconOptions, TPersistent)

 public:
  TIconOptions() = default;
  TIconArrangement Arrangement = iaTop;
  bool AutoArrange = false;
  bool WrapText = true;
  void Assign(const TPersistent* Source) override;
};

using TLVChangeEvent = TEvent<void(TObject* Sender, TListItem* Item, TItemChange Change)>;
using TLVSelectItemEvent = TEvent<void(TObject* Sender, TListItem* Item, bool Selected)>;
using TLVColumnClickEvent = TEvent<void(TObject* Sender, TListColumn* Column)>;
using TLVDeletedEvent = TEvent<void(TObject* Sender, TListItem* Item)>;
using TLVEditedEvent = TEvent<void(TObject* Sender, TListItem* Item, UnicodeString& S)>;
using TLVEditingEvent = TEvent<void(TObject* Sender, TListItem* Item, bool& AllowEdit)>;

// Owns its columns, items and icon options for its whole life; their setters copy into the
// existing objects, so the pointers handed out by the getters stay valid until the view is
// destroyed.
class TListView : public TWinControl {
  QD4_DECLARE_CLASS(TListView, TWinControl)

 public:
  explicit TListView(TComponent* AOwner = nullptr);
  ~TListView() override;

  TListColumns* Columns() const { return FColumns; }
  // The argument remains the caller's property, here as in SetItems and SetIconOptions.
  void SetColumns(TListColumns* v) { FColumns->Assign(v); }
  TListItems* Items() const { return FItems; }
  void SetItems(TListItems* v) { FItems->Assign(v); }
  // The first selected item.
  TListItem* Selected() const;
  void SetSelected(TListItem* Item);
  int32_t ItemIndex() const;
  void SetItemIndex(int32_t v);
  TListItem* ItemFocused() const { return FFocused; }
  // Stores the pointer unchecked and raises no event. Pass null or an item of this view: the
  // pointer is reset on deletion only when the item goes through this view's own list.
  void SetItemFocused(TListItem* v) { FFocused = v; }
  int32_t SelCount() const;
  TViewStyle ViewStyle() const { return FViewStyle; }
  void SetViewStyle(TViewStyle v) { FViewStyle = v; }
  bool MultiSelect() const { return FMultiSelect; }
  // Read at the moment an item is selected, so changing it leaves the present selection untouched.
  void SetMultiSelect(bool v) { FMultiSelect = v; }
  bool RowSelect() const { return FRowSelect; }
  void SetRowSelect(bool v) { FRowSelect = v; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  bool Checkboxes() const { return FCheckboxes; }
  void SetCheckboxes(bool v) { FCheckboxes = v; }
  bool GridLines() const { return FGridLines; }
  void SetGridLines(bool v) { FGridLines = v; }
  bool HideSelection() const { return FHideSelection; }
  void SetHideSelection(bool v) { FHideSelection = v; }
  bool ShowColumnHeaders() const { return FShowColumnHeaders; }
  void SetShowColumnHeaders(bool v) { FShowColumnHeaders = v; }
  TSortType SortType() const { return FSortType; }
  void SetSortType(TSortType v);
  TIconOptions* IconOptions() const { return FIconOptions; }
  void SetIconOptions(TIconOptions* v) { FIconOptions->Assign(v); }
  TCustomImageList* LargeImages() const { return FLargeImages; }
  // All three image setters share SetImageList, which takes the field by reference and handles the
  // free notification.
  void SetLargeImages(TCustomImageList* v) { SetImageList(FLargeImages, v); }
  TCustomImageList* SmallImages() const { return FSmallImages; }
  void SetSmallImages(TCustomImageList* v) { SetImageList(FSmallImages, v); }
  TCustomImageList* StateImages() const { return FStateImages; }
  void SetStateImages(TCustomImageList* v) { SetImageList(FStateImages, v); }

  // Sorts the items by caption, ignoring case.
  void AlphaSort();
  // Reports each item that was selected, one after another; unselected items raise nothing.
  void ClearSelection();
  // The user clicked a column header: OnColumnClick.
  void ColumnClick(int32_t Index);
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TLVChangeEvent OnChange;
  TLVSelectItemEvent OnSelectItem;
  TLVColumnClickEvent OnColumnClick;
  TLVDeletedEvent OnDeletion;
  TLVDeletedEvent OnInsert;
  TLVEditedEvent OnEdited;
  TLVEditingEvent OnEditing;

 private:
  // The helpers need the view's change notice, ItemSelected and FFocused, none of which is offered
  // publicly for writing reports.
  friend class TListItems;
  friend class TListItem;
  friend class TListColumns;
  void SetImageList(TCustomImageList*& field, TCustomImageList* v);
  // The common end of every selection change; call it after the item's flag has its new value.
  void ItemSelected(TListItem* Item, bool Selected);

  TListColumns* FColumns;
  TListItems* FItems;
  TIconOptions* FIconOptions;
  // Null or the item with the focus. Focus is separate from selection: selecting through
  // TListItem::SetSelected does not move it, while TListView::SetSelected does.
  TListItem* FFocused = nullptr;
  TViewStyle FViewStyle = vsIcon;
  bool FMultiSelect = false, FRowSelect = false, FReadOnly = false, FCheckboxes = false, FGridLines = false,
       FHideSelection = true, FShowColumnHeaders = true;
  TSortType FSortType = stNone;
  // The image lists are borrowed, never deleted here; Notification resets them when they are freed
  // elsewhere.
  TCustomImageList* FLargeImages = nullptr;
  TCustomImageList* FSmallImages = nullptr;
  TCustomImageList* FStateImages = nullptr;
};

}  // namespace qd4
