// Index pages of a B+-tree and the view object over one page.
//
// Layout of the page data area (little-endian):
//   0  IsRoot u8         1  IsLeaf u8        2  LeftPageNo i32 (-1 none)
//   6  RightPageNo i32   10 HasKeys u8       11 HasSuffixes u8 (written 0)
//   12 KeyPrefixSize u16 (the tree's short key size)
//   14 EntryCount u16    16 PagePrefixSize u16 (written 0)
//   18 page prefix, then EntryCount entries in key order, no gaps.
// Entry: key (KeyPrefixSize bytes), reference (the key reference's size on a
// leaf, a 4-byte child page number on a node), then a 6-byte suffix pointer
// when HasSuffixes.  Entry 0 of a node carries no usable key.  Entry i >= 1 of
// a node separates child i - 1 (no greater key) from child i (no smaller key).
// The neighbour links join all pages of one level across parents.
#pragma once

#include <cstdint>
#include <memory>

#include "db/core/ABSTypes.h"
#include "db/storage/btree/ABSBTreeKeyPath.h"
#include "db/storage/btree/ABSBTreeKeyRef.h"
#include "db/storage/btree/ABSBTreePageStore.h"
#include "db/storage/pages/ABSStorageTypes.h"

namespace qd4 {

namespace btree_layout {
constexpr int32_t kIsRoot = 0;
constexpr int32_t kIsLeaf = 1;
constexpr int32_t kLeftPageNo = 2;
constexpr int32_t kRightPageNo = 6;
constexpr int32_t kHasKeys = 10;
constexpr int32_t kHasSuffixes = 11;
constexpr int32_t kKeyPrefixSize = 12;
constexpr int32_t kEntryCount = 14;
constexpr int32_t kPagePrefixSize = 16;
constexpr int32_t kHeaderSize = 18;
constexpr int32_t kSuffixPtrSize = 6;
constexpr int32_t kNodeReferenceSize = 4;
}  // namespace btree_layout

// A page's data area read in place, for a search that makes no view of it;
// the same fields TABSBTreePage reads.
struct TABSBTreePageBytes {
  const uint8_t* Data;
  bool IsLeaf() const { return Data[btree_layout::kIsLeaf] != 0; }
  int32_t EntryCount() const { return U16(btree_layout::kEntryCount); }
  int32_t KeyPrefixSize() const { return U16(btree_layout::kKeyPrefixSize); }
  // LeafReferenceSize: the tree's reference size (a node's is a page number).
  int32_t EntrySize(int32_t LeafReferenceSize) const {
    return KeyPrefixSize() + (IsLeaf() ? LeafReferenceSize : btree_layout::kNodeReferenceSize) +
           (Data[btree_layout::kHasSuffixes] != 0 ? btree_layout::kSuffixPtrSize : 0);
  }
  const uint8_t* FirstEntry() const { return Data + btree_layout::kHeaderSize + U16(btree_layout::kPagePrefixSize); }
  // Raises IndexIntegrityErrorCheckLayout when the entries the header counts do not fit a page of
  // PageDataSize bytes or their keys are not of the tree's KeySize: every
  // search of such a page would read past it.
  void CheckLayout(int32_t PageNo, int32_t PageDataSize, int32_t KeySize, int32_t LeafReferenceSize) const;
  // The child page number in a node entry's reference.
  static int32_t ChildPageNo(const uint8_t* Reference) {
    return int32_t(uint32_t(Reference[0]) | uint32_t(Reference[1]) << 8 | uint32_t(Reference[2]) << 16 |
                   uint32_t(Reference[3]) << 24);
  }

 private:
  int32_t U16(int32_t Offset) const { return int32_t(Data[Offset] | Data[Offset + 1] << 8); }
};

class TABSBTreePage;
class TABSBTreePageController;
class TABSBTreeLeafController;
class TABSBTreeNodeController;

// Releases the page to its store and gives the view back to the store for
// reuse (PutIndexPage).
struct TABSBTreePageRelease {
  void operator()(TABSBTreePage* Page) const noexcept;
};
using TABSBTreePagePtr = std::unique_ptr<TABSBTreePage, TABSBTreePageRelease>;

// A transient view over one held page; it never outlives one operation.
// While a page buffer must hold one entry more than fits (an insertion before
// its split) the view works on an enlarged private copy and writes the page
// back on release; a page released while still over its size is left as it
// was before, never written over its size.
class TABSBTreePage {
 public:
  TABSBTreePage(TABSIndexPageStore* PageManager, TABSBTreeKeyRef* KeyRef);
  ~TABSBTreePage();
  TABSBTreePage(const TABSBTreePage&) = delete;
  TABSBTreePage& operator=(const TABSBTreePage&) = delete;

  // Views over a new page (Init'ed) / an existing page of the store.  A
  // failure leaves no view and no held page behind.
  static TABSBTreePagePtr AddIndexPage(TABSIndexPageStore* PageManager, TABSBTreeKeyRef* KeyRef, int32_t SessionID);
  static TABSBTreePagePtr GetIndexPage(TABSIndexPageStore* PageManager, TABSBTreeKeyRef* KeyRef, int32_t SessionID,
                                       int32_t PageNo);
  TABSBTreePagePtr AddIndexPage(int32_t SessionID) const { return AddIndexPage(LPageManager, LKeyRef, SessionID); }
  TABSBTreePagePtr GetIndexPage(int32_t SessionID, int32_t PageNo) const {
    return GetIndexPage(LPageManager, LKeyRef, SessionID, PageNo);
  }
  static void PutIndexPage(TABSBTreePagePtr& Page) { Page.reset(); }
  void RemoveIndexPage(int32_t SessionID, int32_t PageNo) const { LPageManager->RemovePage(SessionID, PageNo); }

  int32_t PageNo() const { return FPageNo; }
  int32_t SessionID() const { return FSessionID; }
  int32_t PageDataSize() const { return LPageManager->PageDataSize(); }
  uint8_t* PageData() const { return FData; }
  bool IsDirty() const { return FIsDirty; }
  void SetIsDirty(bool Value) { FIsDirty = Value; }
  TABSBTreeKeyRef* KeyRef() const { return LKeyRef; }
  TABSIndexPageStore* PageManager() const { return LPageManager; }
  // Gives the view a private buffer of NewSize (>= page data size) bytes.
  void EnlargePageBuffer(int32_t NewSize);
  // Drops the private buffer and what was changed in it since
  // EnlargePageBuffer; false (and nothing undone) when there is none.
  bool DiscardChanges() noexcept;

  bool IsRoot() const { return FData[btree_layout::kIsRoot] != 0; }
  void SetIsRoot(bool Value) { FData[btree_layout::kIsRoot] = Value ? 1 : 0; }
  bool IsLeaf() const { return FData[btree_layout::kIsLeaf] != 0; }
  void SetIsLeaf(bool Value) { FData[btree_layout::kIsLeaf] = Value ? 1 : 0; }
  int32_t LeftPageNo() const { return GetI32(btree_layout::kLeftPageNo); }
  void SetLeftPageNo(int32_t Value) { SetI32(btree_layout::kLeftPageNo, Value); }
  int32_t RightPageNo() const { return GetI32(btree_layout::kRightPageNo); }
  void SetRightPageNo(int32_t Value) { SetI32(btree_layout::kRightPageNo, Value); }
  bool HasKeys() const { return FData[btree_layout::kHasKeys] != 0; }
  void SetHasKeys(bool Value) { FData[btree_layout::kHasKeys] = Value ? 1 : 0; }
  bool HasSuffixes() const { return FData[btree_layout::kHasSuffixes] != 0; }
  void SetHasSuffixes(bool Value) { FData[btree_layout::kHasSuffixes] = Value ? 1 : 0; }
  uint16_t KeyPrefixSize() const { return GetU16(btree_layout::kKeyPrefixSize); }
  void SetKeyPrefixSize(uint16_t Value) { SetU16(btree_layout::kKeyPrefixSize, Value); }
  int32_t EntryCount() const { return GetU16(btree_layout::kEntryCount); }
  void SetEntryCount(int32_t Value) { SetU16(btree_layout::kEntryCount, uint16_t(Value)); }
  uint16_t PagePrefixSize() const { return GetU16(btree_layout::kPagePrefixSize); }
  void SetPagePrefixSize(uint16_t Value) { SetU16(btree_layout::kPagePrefixSize, Value); }
  int32_t ReferenceSize() const { return IsLeaf() ? LKeyRef->ReferenceSize() : btree_layout::kNodeReferenceSize; }
  int32_t SuffixPtrSize() const { return btree_layout::kSuffixPtrSize; }
  int32_t EntrySize() const { return KeyPrefixSize() + ReferenceSize() + (HasSuffixes() ? SuffixPtrSize() : 0); }
  int32_t EntriesOffset() const { return btree_layout::kHeaderSize + PagePrefixSize(); }

  // Init clears the header; InitAsRoot makes the page an empty root leaf of
  // the tree's key size.
  void Init();
  void InitAsRoot();
  // Entries of Source into this page: CopyFrom also takes Source's header and
  // replaces the entries; AppendFrom adds behind, InsertFrom in front.
  void CopyFrom(const TABSBTreePage& Source, int32_t StartNo, int32_t Count);
  void AppendFrom(const TABSBTreePage& Source, int32_t StartNo, int32_t Count);
  void InsertFrom(const TABSBTreePage& Source, int32_t StartNo, int32_t Count);
  uint8_t* GetPKey(int32_t KeyPosition) const { return FData + EntriesOffset() + KeyPosition * EntrySize(); }
  uint8_t* GetPReference(int32_t RefPosition) const { return GetPKey(RefPosition) + KeyPrefixSize(); }
  // Neither marks the page dirty.
  void UpdateKey(int32_t Position, const uint8_t* Key);
  void UpdateReference(int32_t Position, const uint8_t* Reference);
  // Child page number of a node entry.
  int32_t ChildPageNo(int32_t Position) const;

  // Tree operations, carried out by the leaf or the node controller.
  void InsertLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath);
  void InsertNodeEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath);
  bool DeleteLeafEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& KeyPath);
  void DeleteNodeEntry(int32_t SessionID, TABSKeyPath& KeyPath, bool MergeWithLeft);
  bool FindEntry(int32_t SessionID, uint8_t* Key, const uint8_t* Reference, TABSKeyPath& Position);
  bool GetFirstPosition(int32_t SessionID, TABSKeyPath& Position);
  bool GetLastPosition(int32_t SessionID, TABSKeyPath& Position);
  bool FindByCondition(int32_t SessionID, bool First, uint8_t* Key, TABSSearchCondition Operator,
                       TABSKeyPath& Position);
  void FreeAllPages(int32_t SessionID, bool KeepRootPage);
  void CheckIntegrity(int32_t SessionID, TABSKeyPath& KeyPath);
  void GetFirstKey(int32_t SessionID, uint8_t* Key);
  void GetLastKey(int32_t SessionID, uint8_t* Key);
  void GetFirstEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference);
  void GetLastEntry(int32_t SessionID, uint8_t* Key, uint8_t* Reference);

 private:
  friend struct TABSBTreePageRelease;
  // A view over PageManager's pages, reused from the store when it keeps one.
  static TABSBTreePage* NewView(TABSIndexPageStore* PageManager, TABSBTreeKeyRef* KeyRef);
  TABSBTreePageController* Controller() const;
  void Release() noexcept;
  int32_t GetI32(int32_t Offset) const;
  void SetI32(int32_t Offset, int32_t Value);
  uint16_t GetU16(int32_t Offset) const { return uint16_t(FData[Offset] | FData[Offset + 1] << 8); }
  void SetU16(int32_t Offset, uint16_t Value) {
    FData[Offset] = uint8_t(Value);
    FData[Offset + 1] = uint8_t(Value >> 8);
  }

  TABSBTreeKeyRef* LKeyRef;
  TABSIndexPageStore* LPageManager;
  std::unique_ptr<TABSBTreeLeafController> FLeafController;
  std::unique_ptr<TABSBTreeNodeController> FNodeController;
  int32_t FPageNo = -1;
  int32_t FSessionID = -1;
  uint8_t* FData = nullptr;       // the page's data area, or FOwnBuffer when enlarged
  uint8_t* FStoreData = nullptr;  // the store's buffer of the page
  uint8_t* FOwnBuffer = nullptr;
  bool FIsDirty = false;
};

}  // namespace qd4
