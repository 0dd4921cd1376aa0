// The B+-tree operations on index pages: search, insertion with page and
// root splits, deletion with merges, searches by condition, first and last
// entries, freeing and the integrity check.  TABSBTreePage passes each
// operation to its leaf or node controller.
//
// Every page fetched during an operation is released before it returns, on
// failure too.  An insertion whose split fails (a page cannot be added) leaves
// the tree as it was before; other failures of the page store pass through.  The root page keeps its number for the
// life of the tree: a root split moves its entries into two new pages, and a root left with one child takes that
// child's contents.  Entries with equal keys are ordered by reference.  A page that loses its last entry always leaves
// the tree (it merges into a neighbour), so walks along the neighbour links never meet an empty page other than an
// empty root.
#pragma once

#include <cstdint>

#include "db/storage/btree/ABSBTreeKeyPath.h"
#include "db/storage/btree/ABSBTreePages.h"

namespace qd4 {

// Result kinds of FindKeyPosition.
constexpr int kFindKeyFound = 1;
constexpr int kFindKeyNotFound = 2;
constexpr int kFindKeyEmptyPage = 5;
// Modes of FindKeyPosition.
constexpr int kFindFirstEqual = 0;
constexpr int kFindLastEqual = 1;
constexpr int kFindAnyEqual = 2;

class TABSBTreePageController {
 public:
  explicit TABSBTreePageController(TABSBTreePage* aPage) : FPage(aPage) {}
  virtual ~TABSBTreePageController() = default;
  TABSBTreeKeyRef* KeyRef() const { return FPage->KeyRef(); }

  virtual int CompareEntry(bool MayUseFullKeys, int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                           int32_t Position) = 0;
  virtual void InsertLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath) = 0;
  virtual bool DeleteLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath) = 0;
  virtual void FreeAllPages(int32_t SessionID, bool KeepRootPage) = 0;
  virtual void CheckIntegrity(int32_t SessionID, TABSKeyPath& KeyPath) = 0;
  virtual bool FindEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& Position) = 0;
  virtual bool GetFirstPosition(int32_t SessionID, TABSKeyPath& Position) = 0;
  virtual bool GetLastPosition(int32_t SessionID, TABSKeyPath& Position) = 0;
  virtual bool FindByCondition(int32_t SessionID, bool First, uint8_t* Key, TABSSearchCondition Operator,
                               TABSKeyPath& Position) = 0;
  virtual void GetFirstKey(int32_t SessionID, uint8_t* Key) = 0;
  virtual void GetLastKey(int32_t SessionID, uint8_t* Key) = 0;
  virtual void GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) = 0;
  virtual void GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) = 0;

  // Splits the overfull page: a root split when it is the root, else a page
  // split that passes the new separator to the parent on KeyPath.
  void Split(int32_t SessionID, TABSKeyPath& KeyPath);

  // Binary search from LowBound; Kind receives kFindKey*.  With a Reference,
  // equal keys are decided by CompareEntry.
  int32_t FindKeyPosition(bool MayUseFullKeys, int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                          int32_t LowBound, int& Kind, int Mode);

 protected:
  uint8_t* GetPKey(int32_t Position) const { return FPage->GetPKey(Position); }
  uint8_t* GetPReference(int32_t Position) const { return FPage->GetPReference(Position); }
  int CompareKeyAt(bool MayUseFullKeys, int32_t SessionID, const uint8_t* Key, int32_t Position);
  int CompareReferenceAt(const uint8_t* Reference, int32_t Position);
  void InsertEntryAt(const uint8_t* Key, const uint8_t* Reference, int32_t Position);
  void DeleteEntryAt(int32_t Position);
  bool HasRoomForEntry() const;
  bool IsOverflow() const;
  bool IsUnderflow() const;
  bool CanMergeWith(const TABSBTreePage& Neighbour) const;
  void EnlargePage();
  void SplitRoot(int32_t SessionID, TABSKeyPath& KeyPath);
  void SplitPage(int32_t SessionID, TABSKeyPath& KeyPath);
  bool TryMergeWithSiblings(int32_t SessionID, TABSKeyPath& KeyPath);
  bool MergeWithSibling(int32_t SessionID, int32_t PageNo, TABSKeyPath& KeyPath);
  void MergeIntoLeft(int32_t SessionID, TABSBTreePage& Left, TABSKeyPath& KeyPath);
  void MergeIntoRight(int32_t SessionID, TABSBTreePage& Right, TABSKeyPath& KeyPath);

  TABSBTreePage* FPage;
};

class TABSBTreeLeafController : public TABSBTreePageController {
 public:
  using TABSBTreePageController::TABSBTreePageController;
  int CompareEntry(bool MayUseFullKeys, int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                   int32_t Position) override;
  void InsertLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath) override;
  bool DeleteLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath) override;
  void FreeAllPages(int32_t SessionID, bool KeepRootPage) override;
  void CheckIntegrity(int32_t SessionID, TABSKeyPath& KeyPath) override;
  bool FindEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& Position) override;
  bool GetFirstPosition(int32_t SessionID, TABSKeyPath& Position) override;
  bool GetLastPosition(int32_t SessionID, TABSKeyPath& Position) override;
  bool FindByCondition(int32_t SessionID, bool First, uint8_t* Key, TABSSearchCondition Operator,
                       TABSKeyPath& Position) override;
  void GetFirstKey(int32_t SessionID, uint8_t* Key) override;
  void GetLastKey(int32_t SessionID, uint8_t* Key) override;
  void GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) override;
  void GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) override;

 private:
  bool FindExactEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, int32_t& Position);
  bool FindFirstByCondition(int32_t SessionID, uint8_t* Key, TABSSearchCondition Operator, int32_t& Position);
  bool FindLastByCondition(int32_t SessionID, uint8_t* Key, TABSSearchCondition Operator, int32_t& Position);
};

class TABSBTreeNodeController : public TABSBTreePageController {
 public:
  using TABSBTreePageController::TABSBTreePageController;
  int CompareEntry(bool MayUseFullKeys, int32_t SessionID, uint8_t* Key, const uint8_t* Reference,
                   int32_t Position) override;
  void InsertLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath) override;
  bool DeleteLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath) override;
  void FreeAllPages(int32_t SessionID, bool KeepRootPage) override;
  void CheckIntegrity(int32_t SessionID, TABSKeyPath& KeyPath) override;
  bool FindEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& Position) override;
  bool GetFirstPosition(int32_t SessionID, TABSKeyPath& Position) override;
  bool GetLastPosition(int32_t SessionID, TABSKeyPath& Position) override;
  bool FindByCondition(int32_t SessionID, bool First, uint8_t* Key, TABSSearchCondition Operator,
                       TABSKeyPath& Position) override;
  void GetFirstKey(int32_t SessionID, uint8_t* Key) override;
  void GetLastKey(int32_t SessionID, uint8_t* Key) override;
  void GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) override;
  void GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference) override;

  // The node entry (Key, child page number in Reference) right after the
  // entry on KeyPath's current level; splits when the node overflows.
  void InsertNodeEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath);
  // Removes the entry of the child on KeyPath's current level that was
  // merged into its left (MergeWithLeft) or right neighbour.
  void DeleteNodeEntry(int32_t SessionID, TABSKeyPath& KeyPath, bool MergeWithLeft);

 private:
  void GetChildRangeByCondition(int32_t SessionID, uint8_t* Key, TABSSearchCondition Operator, int32_t& A, int32_t& B);
  bool FindByConditionInChildren(int32_t SessionID, bool First, uint8_t* Key, TABSSearchCondition Operator,
                                 TABSKeyPath& Position, int32_t A, int32_t B);
  bool FindEntryInChildren(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& Position, int32_t A,
                           int32_t B);
  int32_t ChildForKey(int32_t SessionID, uint8_t* Key, const uint8_t* Reference);
  void CollapseRoot(int32_t SessionID);
  // The leaf at the tree's first (last) end below this node.
  TABSBTreePagePtr EdgeLeaf(int32_t SessionID, bool First);
};

}  // namespace qd4
