// The engine's XML item and document as script objects: the classes that
// scripts know as "TfsXMLItem" and "TfsXMLDocument".
//
// The engine's own tree (script/fs_xml.h) is made of plain elements that its
// parent frees; scripts hold objects by handle, so here every element is an
// object of its own.  An item owns its children: freeing or clearing it frees
// them, and a child freed on its own leaves its parent first, so no handle
// ever names a freed element.  A document owns its root; a root freed by a
// script is made again, empty, when the document is next asked for it.
// Loading and saving go through the engine's reader and writer, so the byte
// form is the one the engine keeps its grammars and stored programs in; Data
// is not stored.
//
// Moving an item (AddItem, InsertItem) takes it from its previous parent.  An
// item cannot be moved under itself or one of its descendants, and a
// document's root cannot be moved at all: both raise EInvalidOperation.
#pragma once

#include <vector>

#include "platform/classes/Object.h"
#include "script/fs_xml.h"

namespace qd4 {

class TStream;
class TfsScriptXMLDocument;

class TfsScriptXMLItem : public TObject {
 public:
  TfsScriptXMLItem() = default;
  ~TfsScriptXMLItem() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  TfsXMLString& Name() { return FNode.Name; }
  // Raw attribute text, entities still encoded: `a="1" b="x"`.
  TfsXMLString& Text() { return FNode.Text; }
  int32_t Data = 0;

  TfsScriptXMLItem* Parent() const { return FParent; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError "List index out of bounds (%d)".
  TfsScriptXMLItem* Items(int Index) const;

  // Frees every child.
  void Clear();
  // A new empty child at the end.
  TfsScriptXMLItem* Add();
  void AddItem(TfsScriptXMLItem* Item);
  // Index is clamped to the children's range.
  void InsertItem(int Index, TfsScriptXMLItem* Item);
  // Index of the first child named so (ignoring case), -1 when none.
  int Find(const UnicodeString& AName) const;
  // The first child named so; a new child of that name when there is none.
  TfsScriptXMLItem* FindItem(const UnicodeString& AName);
  TfsScriptXMLItem* Root();

  // Decoded attribute value ("" when absent), and its assignment.
  UnicodeString Prop(const UnicodeString& AName) const { return FNode.Prop(AName); }
  void SetProp(const UnicodeString& AName, const UnicodeString& Value) { FNode.SetProp(AName, Value); }

  // The subtree as an engine element (into an empty Out), and back (after Clear).
  void ToNative(TfsXMLItem& Out) const;
  void FromNative(const TfsXMLItem& In);

 private:
  friend class TfsScriptXMLDocument;
  void CheckMovable(const TfsScriptXMLItem* Item) const;
  void Detach();

  TfsXMLItem FNode;  // name and attribute text; its own children stay empty
  TfsScriptXMLItem* FParent = nullptr;
  std::vector<TfsScriptXMLItem*> FItems;
  TfsScriptXMLDocument* FDocument = nullptr;  // on a document's root
};

class TfsScriptXMLDocument : public TObject {
 public:
  TfsScriptXMLDocument() = default;
  ~TfsScriptXMLDocument() override;
  static TClass StaticClass();
  TClass ClassType() const override { return StaticClass(); }

  TfsScriptXMLItem* Root();

  // Replace the root's content with what the stream holds from its position;
  // malformed input raises "Invalid file format" and leaves the root empty.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream);
  void LoadFromFile(const UnicodeString& FileName);
  void SaveToFile(const UnicodeString& FileName);

 private:
  friend class TfsScriptXMLItem;
  TfsScriptXMLItem* FRoot = nullptr;
};

}  // namespace qd4
