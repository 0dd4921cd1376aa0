/*
 * Keeps the state of a list view: its columns, its items with their check and selection marks, the
 * focused item and the icon options, along with the published properties and the binary form of
 * the items. Inserting, deleting and captioning items pass through TListItems::Changed, which
 * stays silent between BeginUpdate and EndUpdate and otherwise tells the view with ccItems.
 * Selection takes another path: the flag on the item is set first, then TListView::ItemSelected
 * raises the events. TListItems deletes its items, so the view's focus pointer is cleared when the
 * focused item goes.
 */
#include "platform/ui/ListView.h"

#include <algorithm>

#include "platform/rtl/Collation.h"
#include "platform/rtl/NumConvert.h"
#include "platform/ui/Filer.h"
#include "platform/ui/ItemData.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TListColumn, TCollectionItem) {
  r.AddProperty(
      Published(u"Alignment", &TListColumn::Alignment, &TListColumn::SetAlignment, tkEnumeration, u"TAlignment"));
  r.AddProperty(Published(u"AutoSize", &TListColumn::AutoSize, &TListColumn::SetAutoSize));
  r.AddProperty(Published(u"Caption", &TListColumn::Caption, &TListColumn::SetCaption));
  r.AddProperty(
      Published(u"ImageIndex", &TListColumn::ImageIndex, &TListColumn::SetImageIndex, tkInteger, u"TImageIndex"));
  r.AddProperty(Published(u"MaxWidth", &TListColumn::MaxWidth, &TListColumn::SetMaxWidth));
  r.AddProperty(Published(u"MinWidth", &TListColumn::MinWidth, &TListColumn::SetMinWidth));
  r.AddProperty(Published(u"Width", &TListColumn::Width, &TListColumn::SetWidth));
}
QD4_IMPLEMENT_CLASS(TListColumns, TCollection) {}

QD4_IMPLEMENT_CLASS(TListItem, TPersistent) {
  r.AddProperty(Published(u"Caption", &TListItem::Caption, &TListItem::SetCaption));
  r.AddProperty(Published(u"Checked", &TListItem::Checked, &TListItem::SetChecked));
  r.AddProperty(Published(u"ImageIndex", &TListItem::ImageIndex, &TListItem::SetImageIndex, tkInteger, u"TImageIndex"));
  r.AddProperty(Published(u"Selected", &TListItem::Selected, &TListItem::SetSelected));
  r.AddProperty(Published(u"StateIndex", &TListItem::StateIndex, &TListItem::SetStateIndex));
  r.AddProperty(Published(u"SubItems", &TListItem::SubItems, &TListItem::SetSubItems));
}
QD4_IMPLEMENT_CLASS(TListItems, TPersistent) {}

QD4_IMPLEMENT_CLASS(TIconOptions, TPersistent) {
  r.AddProperty(Published(u"Arrangement", &TIconOptions::Arrangement, tkEnumeration, u"TIconArrangement"));
  r.AddProperty(Published(u"AutoArrange", &TIconOptions::AutoArrange));
  r.AddProperty(Published(u"WrapText", &TIconOptions::WrapText));
}

QD4_IMPLEMENT_CLASS(TListView, TWinControl) {
  r.AddProperty(Published(u"Checkboxes", &TListView::Checkboxes, &TListView::SetCheckboxes));
  r.AddProperty(Published(u"Columns", &TListView::Columns, &TListView::SetColumns));
  r.AddProperty(Published(u"GridLines", &TListView::GridLines, &TListView::SetGridLines));
  r.AddProperty(Published(u"HideSelection", &TListView::HideSelection, &TListView::SetHideSelection));
  r.AddProperty(Published(u"IconOptions", &TListView::IconOptions, &TListView::SetIconOptions));
  r.AddProperty(Published(u"Items", &TListView::Items, &TListView::SetItems));
  r.AddProperty(Published(u"LargeImages", &TListView::LargeImages, &TListView::SetLargeImages));
  r.AddProperty(Published(u"MultiSelect", &TListView::MultiSelect, &TListView::SetMultiSelect));
  r.AddProperty(Published(u"ReadOnly", &TListView::ReadOnly, &TListView::SetReadOnly));
  r.AddProperty(Published(u"RowSelect", &TListView::RowSelect, &TListView::SetRowSelect));
  r.AddProperty(Published(u"ShowColumnHeaders", &TListView::ShowColumnHeaders, &TListView::SetShowColumnHeaders));
  r.AddProperty(Published(u"SmallImages", &TListView::SmallImages, &TListView::SetSmallImages));
  r.AddProperty(Published(u"SortType", &TListView::SortType, &TListView::SetSortType, tkEnumeration, u"TSortType"));
  r.AddProperty(Published(u"StateImages", &TListView::StateImages, &TListView::SetStateImages));
  r.AddProperty(Published(u"ViewStyle", &TListView::ViewStyle, &TListView::SetViewStyle, tkEnumeration, u"TViewStyle"));
  r.AddEvent(EventProperty(u"OnChange", u"TLVChangeEvent", &TListView::OnChange));
  r.AddEvent(EventProperty(u"OnColumnClick", u"TLVColumnClickEvent", &TListView::OnColumnClick));
  r.AddEvent(EventProperty(u"OnDeletion", u"TLVDeletedEvent", &TListView::OnDeletion));
  r.AddEvent(EventProperty(u"OnEdited", u"TLVEditedEvent", &TListView::OnEdited));
  r.AddEvent(EventProperty(u"OnEditing", u"TLVEditingEvent", &TListView::OnEditing));
  // Shares TLVDeletedEvent with OnDeletion, since both handlers take just the sender and the item.
  r.AddEvent(EventProperty(u"OnInsert", u"TLVDeletedEvent", &TListView::OnInsert));
  r.AddEvent(EventProperty(u"OnSelectItem", u"TLVSelectItemEvent", &TListView::OnSelectItem));
}

namespace {
// Marked noreturn so that callers can use it as a guard and carry on with a valid index below it.
[[noreturn]] void IndexError(int32_t i) { throw EListError(u"List index out of bounds (" + IntToStr(i) + u")"); }
}  // namespace

// ---- columns ----

void TListColumn::SetCaption(const UnicodeString& v) {
  FCaption = v;
  // The notice goes through the owning collection, whose Update override hands it on to the list
  // view.
  Changed(false);
}
void TListColumn::SetWidth(int32_t v) {
  FWidth = v;
  Changed(false);
}
void TListColumn::SetAlignment(TAlignment v) {
  // taCenter is the highest value accepted; a larger number, which a cast or a stream could
  // supply, falls back to left alignment.
  FAlignment = v > taCenter ? taLeftJustify : v;
  Changed(false);
}

// Writes the fields directly instead of calling the setters, so the whole copy ends in a single
// change notice. A source of another class, or null, fails the cast and goes to the inherited
// method.
void TListColumn::Assign(const TPersistent* Source) {
  if (auto* c = dynamic_cast<const TListColumn*>(Source)) {
    FCaption = c->FCaption;
    FWidth = c->FWidth;
    FAlignment = c->FAlignment;
    FAutoSize = c->FAutoSize;
    FImageIndex = c->FImageIndex;
    FMinWidth = c->FMinWidth;
    FMaxWidth = c->FMaxWidth;
    Changed(false);
    return;
  }
  inherited::Assign(Source);
}

TListColumns::TListColumns(TListView* AOwner) : TCollection(TListColumn::StaticClass(), AOwner), FListView(AOwner) {}

void TListColumns::Update(TCollectionItem*) {
  // A column collection made without a view has nobody to tell. The item argument is ignored
  // because the view is told about the columns as a whole.
  if (FListView) FListView->Changed(ccItems);
}

// ---- items ----

TListItem::TListItem(TListItems* AOwner) : FOwner(AOwner), FSubItems(new TStringList) {}
// Frees only the sub-items and does not unlink the item from its list. An item that has an owner
// must therefore be removed through Delete, or the list would keep a dangling pointer.
TListItem::~TListItem() { delete FSubItems; }

TListView* TListItem::ListView() const { return FOwner ? FOwner->Owner() : nullptr; }
// Nothing is cached: each call searches the list, so the answer stays right after inserts and
// sorts but costs time in proportion to the item count.
int32_t TListItem::Index() const { return FOwner ? FOwner->IndexOf(this) : -1; }

// There is no test for an equal caption, so setting the same text again still raises OnChange. An
// update block holds back the list's notice but not this event.
void TListItem::SetCaption(const UnicodeString& v) {
  FCaption = v;
  if (TListView* lv = ListView()) {
    lv->OnChange(lv, this, ctText);
    if (FOwner) FOwner->Changed();
  }
}

void TListItem::SetChecked(bool v) {
  if (v == FChecked) return;
  FChecked = v;
  if (TListView* lv = ListView()) lv->OnChange(lv, this, ctState);
}

// With MultiSelect off, selecting B while A is selected reports A as false and then B as true.
// ClearSelection has to run before FSelected is set, or it would deselect this item too. The flag
// is set before ItemSelected so that handlers read the new state.
void TListItem::SetSelected(bool v) {
  if (v == FSelected) return;
  TListView* lv = ListView();
  if (v && lv && !lv->MultiSelect()) lv->ClearSelection();
  FSelected = v;
  if (lv) lv->ItemSelected(this, v);
}

bool TListItem::Focused() const {
  TListView* lv = ListView();
  return lv && lv->ItemFocused() == this;
}

void TListItem::SetFocused(bool v) {
  if (TListView* lv = ListView()) {
    // Clearing affects the view only if this item holds the focus; otherwise it would take the
    // focus from another item.
    if (v) lv->SetItemFocused(this);
    else if (lv->ItemFocused() == this) lv->SetItemFocused(nullptr);
  }
}

// The object is destroyed on both paths, so neither the caller nor code added below may touch the
// item afterwards.
void TListItem::Delete() {
  if (FOwner) FOwner->Delete(Index());
  else delete this;
}

bool TListItem::EditCaption() {
  TListView* lv = ListView();
  if (!lv || lv->ReadOnly()) return false;
  // Starts as true, so editing goes ahead unless an OnEditing handler vetoes it.
  bool allow = true;
  lv->OnEditing(lv, this, allow);
  return allow;
}

// Copies content only. The owner and the selection stay as they are, and no event is raised; FData
// is copied as a plain value, so both items then hold the same one.
void TListItem::Assign(const TPersistent* Source) {
  if (auto* i = dynamic_cast<const TListItem*>(Source)) {
    FCaption = i->FCaption;
    FSubItems->Assign(i->FSubItems);
    FChecked = i->FChecked;
    FData = i->FData;
    FImageIndex = i->FImageIndex;
    FStateIndex = i->FStateIndex;
    return;
  }
  inherited::Assign(Source);
}

TListItems::~TListItems() {
  // Deletes the items directly, so tearing down the list raises no OnDeletion.
  for (TListItem* i : FItems) delete i;
}

TListItem* TListItems::Item(int32_t i) const {
  if (i < 0 || i >= Count()) IndexError(i);
  return FItems[size_t(i)];
}

int32_t TListItems::IndexOf(const TListItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : int32_t(it - FItems.begin());
}

void TListItems::Changed() {
  if (FUpdateCount == 0 && FOwner) FOwner->Changed(ccItems);
}

void TListItems::EndUpdate() {
  // Only the outermost call reports: after two BeginUpdate calls the first EndUpdate lowers the
  // count to 1 and the second to 0. A surplus call is ignored and cannot drive the count negative.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

TListItem* TListItems::Add() { return Insert(Count()); }

TListItem* TListItems::Insert(int32_t Index) {
  // Index may equal Count, which appends; Add relies on this.
  if (Index < 0 || Index > Count()) IndexError(Index);
  auto* i = new TListItem(this);
  FItems.insert(FItems.begin() + Index, i);
  // The item is already in the list, so a handler can ask for its Index, but it is still blank:
  // caption, images and sub-items are filled in by the caller later.
  if (FOwner) FOwner->OnInsert(FOwner, i);
  Changed();
  return i;
}

void TListItems::Delete(int32_t Index) {
  // Item checks the range, so a bad index raises before any event is sent or anything changes.
  TListItem* i = Item(Index);
  if (FOwner) {
    // Raised while the item is still in the list and intact, so the handler can read its caption,
    // index and data.
    FOwner->OnDeletion(FOwner, i);
    // Done after the event, so that a handler focusing this very item cannot leave the view
    // pointing at freed memory.
    if (FOwner->FFocused == i) FOwner->FFocused = nullptr;
  }
  FItems.erase(FItems.begin() + Index);
  delete i;
  Changed();
}

// Removes from the back so that no remaining pointers need shifting. Each item still raises
// OnDeletion, while the update block merges the list notices into one.
void TListItems::Clear() {
  BeginUpdate();
  while (!FItems.empty()) Delete(Count() - 1);
  EndUpdate();
}

void TListItems::Assign(const TPersistent* Source) {
  if (auto* s = dynamic_cast<const TListItems*>(Source)) {
    itemdata::TUpdateLock lock(*this);
    Clear();
    // Each copy is a new item owned by this list; the source keeps its own items.
    for (const TListItem* i : s->FItems) Add()->Assign(i);
    return;
  }
  inherited::Assign(Source);
}

using itemdata::CheckedCount;
using itemdata::ReadInt;
using itemdata::ReadText;
using itemdata::WriteInt;
using itemdata::WriteText;

void TListItems::DefineProperties(TFiler& Filer) {
  // The first function reads, the second writes, and the last argument asks for the property only
  // when there are items. Selection and FData are not part of the data.
  Filer.DefineBinaryProperty(
      u"Data",
      [this](TStream& s) {
        Clear();
        itemdata::TUpdateLock lock(*this);
        // An item takes at least 20 bytes: five int32 values, namely two indexes, the checked
        // flag, the caption length and the sub-item count. This lets the count be tested against
        // the stream size before items are created.
        int32_t n = CheckedCount(ReadInt(s), 20, s.Size());
        for (int32_t k = 0; k < n; ++k) {
          TListItem* i = Add();
          // The fields are set directly, so loading raises OnInsert from Add but no OnChange. The
          // reads must keep the order of the writer below.
          i->FImageIndex = ReadInt(s);
          i->FStateIndex = ReadInt(s);
          i->FChecked = ReadInt(s) != 0;
          i->FCaption = ReadText(s);
          int32_t subs = ReadInt(s);
          // Each sub-item needs at least the 4 bytes of its length, so the count is tested against
          // what is left in the stream.
          CheckedCount(subs, 4, s.Size() - s.Position());
          for (int32_t j = 0; j < subs; ++j) i->FSubItems->Add(ReadText(s));
        }
      },
      [this](TStream& s) {
        WriteInt(s, Count());
        for (TListItem* i : FItems) {
          WriteInt(s, i->FImageIndex);
          WriteInt(s, i->FStateIndex);
          WriteInt(s, i->FChecked ? 1 : 0);
          WriteText(s, i->FCaption);
          WriteInt(s, i->FSubItems->Count());
          for (int j = 0; j < i->FSubItems->Count(); ++j) WriteText(s, i->FSubItems->Strings(j));
        }
      },
      !FItems.empty());
}

void TIconOptions::Assign(const TPersistent* Source) {
  if (auto* o = dynamic_cast<const TIconOptions*>(Source)) {
    Arrangement = o->Arrangement;
    AutoArrange = o->AutoArrange;
    WrapText = o->WrapText;
    return;
  }
  inherited::Assign(Source);
}

// ---- TListView ----

TListView::TListView(TComponent* AOwner)
    : TWinControl(AOwner),
      FColumns(new TListColumns(this)),
      FItems(new TListItems(this)),
      FIconOptions(new TIconOptions) {
  SetParentColor(false);
  SetColor(clWindow);
  SetTabStop(true);
  SetBounds(0, 0, 250, 150);
}

TListView::~TListView() {
  // Cut the link first, so that items asking for their ListView during the teardown get null
  // rather than a view being destroyed.
  FItems->FOwner = nullptr;
  delete FItems;
  delete FColumns;
  delete FIconOptions;
}

TListItem* TListView::Selected() const {
  for (TListItem* i : FItems->FItems)
    if (i->FSelected) return i;
  return nullptr;
}

// Null or an item of another list just clears the selection and leaves the focus alone. An item
// that was already selected is reported as deselected and then selected again.
void TListView::SetSelected(TListItem* Item) {
  ClearSelection();
  if (Item && Item->FOwner == FItems) {
    Item->SetSelected(true);
    FFocused = Item;
  }
}

int32_t TListView::ItemIndex() const {
  TListItem* s = Selected();
  return s ? s->Index() : -1;
}

// An index out of range, such as -1, clears the selection instead of raising.
void TListView::SetItemIndex(int32_t v) { SetSelected(v >= 0 && v < FItems->Count() ? FItems->Item(v) : nullptr); }

int32_t TListView::SelCount() const {
  int32_t n = 0;
  for (TListItem* i : FItems->FItems) n += i->FSelected;
  return n;
}

void TListView::ClearSelection() {
  for (TListItem* i : FItems->FItems)
    if (i->FSelected) {
      // The flag is dropped before the report, so a handler that asks the item sees it unselected.
      i->FSelected = false;
      ItemSelected(i, false);
    }
}

void TListView::ItemSelected(TListItem* Item, bool Selected) {
  Changed(ccState);
  OnChange(this, Item, ctState);
  OnSelectItem(this, Item, Selected);
}

void TListView::SetSortType(TSortType v) {
  // Values above stBoth count as stNone. Only stText and stBoth sort here; other values are just
  // stored.
  FSortType = v > stBoth ? stNone : v;
  if (FSortType == stText || FSortType == stBoth) AlphaSort();
}

void TListView::AlphaSort() {
  // A stable sort keeps items with equal captions in their present order. Only the pointers move,
  // so FFocused and pointers held by callers stay valid while item indexes change.
  std::stable_sort(FItems->FItems.begin(), FItems->FItems.end(),
                   [](TListItem* a, TListItem* b) { return AnsiCompareText(a->Caption(), b->Caption()) < 0; });
  Changed(ccItems);
}

void TListView::ColumnClick(int32_t Index) {
  if (Index < 0 || Index >= FColumns->Count()) IndexError(Index);
  OnColumnClick(this, FColumns->Items(Index));
}

void TListView::SetImageList(TCustomImageList*& field, TCustomImageList* v) {
  // The old list keeps its notification: it may still be one of the other two.
  if (field == v) return;
  field = v;
  // Asks to be told when the list is freed, which is what lets Notification reset the field.
  if (v) v->FreeNotification(this);
}

void TListView::Notification(TComponent* AComponent, TOperation Operation) {
  inherited::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // Three separate tests rather than a chain of else, because one image list may serve in several
  // roles and each pointer to it must be reset.
  if (AComponent == FLargeImages) FLargeImages = nullptr;
  if (AComponent == FSmallImages) FSmallImages = nullptr;
  if (AComponent == FStateImages) FStateImages = nullptr;
}

}  // namespace qd4
