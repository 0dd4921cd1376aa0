/*
 * Keeps XML trees as separately allocated, linked items and copies them to and from the engine's
 * native tree for saving and loading. A child stands in its parent's FItems and points back
 * through FParent, and the two sides have to change together. A root has FDocument instead, paired
 * with the document's FRoot, and whichever of the two is destroyed first breaks that link. Freeing
 * and copying walk the tree with a work list, not by recursion.
 */
#include "scriptlib/standard/fs_iscriptxml.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Format.h"

namespace qd4 {

// The record is made on the first call and never freed, so later calls answer the same TClass.
TClass TfsScriptXMLItem::StaticClass() {
  static const TClassRecord* rec = new TClassRecord(u"TfsXMLItem", TObject::StaticClass(),
                                                    [](TComponent*) -> TObject* { return new TfsScriptXMLItem; });
  return rec;
}

TClass TfsScriptXMLDocument::StaticClass() {
  static const TClassRecord* rec = new TClassRecord(u"TfsXMLDocument", TObject::StaticClass(),
                                                    [](TComponent*) -> TObject* { return new TfsScriptXMLDocument; });
  return rec;
}

// ---- TfsScriptXMLItem ----

TfsScriptXMLItem::~TfsScriptXMLItem() {
  // Both links to this item are cut first, so neither a parent nor a document is left pointing at
  // freed memory.
  Detach();
  if (FDocument) FDocument->FRoot = nullptr;
  Clear();
}

void TfsScriptXMLItem::Detach() {
  if (!FParent) return;
  std::vector<TfsScriptXMLItem*>& kids = FParent->FItems;
  // Relies on a set FParent meaning that this item is in the parent's FItems: erasing at end()
  // would be undefined.
  kids.erase(std::find(kids.begin(), kids.end(), this));
  FParent = nullptr;
}

TfsScriptXMLItem* TfsScriptXMLItem::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(u"List index out of bounds (%d)", {Index}));
  return FItems[static_cast<size_t>(Index)];
}

void TfsScriptXMLItem::Clear() {
  // Iterative, so that a deep tree cannot exhaust the stack.
  std::vector<TfsScriptXMLItem*> work;
  work.swap(FItems);
  while (!work.empty()) {
    TfsScriptXMLItem* item = work.back();
    work.pop_back();
    // The children go to the work list and the item loses both its links before the delete, so its
    // destructor finds nothing to detach or clear and does not nest. With B and C under this item
    // and D under B, the order is C, B, D.
    work.insert(work.end(), item->FItems.begin(), item->FItems.end());
    item->FItems.clear();
    item->FParent = nullptr;
    delete item;
  }
}

TfsScriptXMLItem* TfsScriptXMLItem::Add() {
  auto* item = new TfsScriptXMLItem;
  item->FParent = this;
  FItems.push_back(item);
  return item;
}

void TfsScriptXMLItem::CheckMovable(const TfsScriptXMLItem* Item) const {
  if (!Item) throw EInvalidPointer(u"Object reference is nil");
  if (Item->FDocument) throw EInvalidOperation(u"The root of an XML document cannot be moved");
  // The walk starts at this item itself, so adding an item to itself is refused too. Moving A
  // under its grandchild C visits C, B, then A, and raises.
  for (const TfsScriptXMLItem* p = this; p; p = p->FParent)
    if (p == Item) throw EInvalidOperation(u"An XML item cannot be moved under itself");
}

void TfsScriptXMLItem::AddItem(TfsScriptXMLItem* Item) {
  CheckMovable(Item);
  // Detaching waits until the checks have passed, so a refused move leaves the tree as it was.
  Item->Detach();
  FItems.push_back(Item);
  Item->FParent = this;
}

void TfsScriptXMLItem::InsertItem(int Index, TfsScriptXMLItem* Item) {
  CheckMovable(Item);
  Item->Detach();
  // Clamped after Detach because the item may already be a child here. With A, B, C, inserting A
  // at 3 leaves two children, the index becomes 2 and the result is B, C, A.
  Index = std::clamp(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
}

int TfsScriptXMLItem::Find(const UnicodeString& AName) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(FItems[static_cast<size_t>(i)]->FNode.Name, AName)) return i;
  return -1;
}

TfsScriptXMLItem* TfsScriptXMLItem::FindItem(const UnicodeString& AName) {
  int i = Find(AName);
  if (i >= 0) return FItems[static_cast<size_t>(i)];
  TfsScriptXMLItem* item = Add();
  item->FNode.Name = AName;
  return item;
}

TfsScriptXMLItem* TfsScriptXMLItem::Root() {
  TfsScriptXMLItem* r = this;
  while (r->FParent) r = r->FParent;
  return r;
}

void TfsScriptXMLItem::ToNative(TfsXMLItem& Out) const {
  Out.Name = FNode.Name;
  Out.Text = FNode.Text;
  // Pairs are taken from the end of the list, but sibling order holds because one pass adds all
  // children of an item.
  std::vector<std::pair<const TfsScriptXMLItem*, TfsXMLItem*>> work{{this, &Out}};
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    to->Reserve(from->Count());
    for (const TfsScriptXMLItem* kid : from->FItems) {
      TfsXMLItem* made = to->Add();
      made->Name = kid->FNode.Name;
      made->Text = kid->FNode.Text;
      if (!kid->FItems.empty()) work.emplace_back(kid, made);
    }
  }
}

void TfsScriptXMLItem::FromNative(const TfsXMLItem& In) {
  Clear();
  FNode.Name = In.Name;
  FNode.Text = In.Text;
  std::vector<std::pair<const TfsXMLItem*, TfsScriptXMLItem*>> work{{&In, this}};
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    to->FItems.reserve(static_cast<size_t>(from->Count()));
    for (int i = 0; i < from->Count(); ++i) {
      const TfsXMLItem* kid = from->Items(i);
      TfsScriptXMLItem* made = to->Add();
      made->FNode.Name = kid->Name;
      made->FNode.Text = kid->Text;
      if (kid->Count()) work.emplace_back(kid, made);
    }
  }
}

// ---- TfsScriptXMLDocument ----

TfsScriptXMLDocument::~TfsScriptXMLDocument() {
  if (!FRoot) return;
  // Unlinked first, so the root's destructor does not write to FRoot.
  FRoot->FDocument = nullptr;
  delete FRoot;
}

TfsScriptXMLItem* TfsScriptXMLDocument::Root() {
  if (!FRoot) {
    FRoot = new TfsScriptXMLItem;
    FRoot->FDocument = this;
  }
  return FRoot;
}

void TfsScriptXMLDocument::LoadFromStream(TStream& Stream) {
  // The old children go before parsing, and parsing fills a separate document, so an exception
  // leaves no children, old or partly read.
  Root()->Clear();
  TfsXMLDocument doc;
  doc.LoadFromStream(Stream);
  Root()->FromNative(*doc.Root());
}

void TfsScriptXMLDocument::SaveToStream(TStream& Stream) {
  TfsXMLDocument doc;
  Root()->ToNative(*doc.Root());
  doc.SaveToStream(Stream);
}

void TfsScriptXMLDocument::LoadFromFile(const UnicodeString& FileName) {
  Root()->Clear();
  TfsXMLDocument doc;
  doc.LoadFromFile(FileName);
  Root()->FromNative(*doc.Root());
}

void TfsScriptXMLDocument::SaveToFile(const UnicodeString& FileName) {
  TfsXMLDocument doc;
  Root()->ToNative(*doc.Root());
  doc.SaveToFile(FileName);
}

}  // namespace qd4
