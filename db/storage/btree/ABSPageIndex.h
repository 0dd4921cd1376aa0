// The two page-number trees of a disk table.
//
// Record page index: every record page of the table with the number of
// records on it.  BLOB page index: every small-BLOB page with the bytes
// allocated on it.  Both are B+-trees of index pages (type 12) keyed by the
// page number (signed 32-bit, unique) with an unsigned 16-bit amount as the
// reference; walks visit the pages in ascending or descending page number.
// A page enters with its first record or BLOB and leaves when its amount
// reaches 0.  The owner keeps the root page number (-1: no tree) in the
// table's metadata.
//
// Every page fetched by an operation is released before it returns, on
// failure too.  Walks along the leaf links stop with an error after as many
// steps as the file has pages, so a damaged tree never hangs a caller.
// Callers serialise every call (the table data's lock).
#pragma once

#include <cstdint>
#include <memory>

namespace qd4 {

class TABSPageManager;
class TABSPageKeyRef;
class TABSBTreePage;
struct TABSBTreePageRelease;
class TABSPageManagerIndexStore;
class TABSPageIndexCursor;
class TABSStream;

class TABSBTreePageIndex {
 public:
  // PageManager must outlive the index.  No tree yet (RootPageNo -1).
  explicit TABSBTreePageIndex(TABSPageManager* PageManager);
  virtual ~TABSBTreePageIndex();
  TABSBTreePageIndex(const TABSBTreePageIndex&) = delete;
  TABSBTreePageIndex& operator=(const TABSBTreePageIndex&) = delete;

  // Whether a page whose amount is Amount can take Size more.
  virtual bool HasRoom(int32_t Amount, int32_t Size) const = 0;

  // A new empty root in the session.
  void CreateIndex(int32_t SessionID);
  // Every page, the root too; RootPageNo -1 after.
  void DropIndex(int32_t SessionID);
  // Every page but the root, which is reset.
  void EmptyIndex(int32_t SessionID);
  void OpenIndex(int32_t RootPageNo) {
    FRootPageNo = RootPageNo;
    ++FShape;
  }
  // The root page number as the owner's metadata keeps it (i32
  // little-endian); loading opens the index at it.  InvalidTableHeaderData on a short stream.
  void LoadRootPageNo(TABSStream& Stream);
  void SaveRootPageNo(TABSStream& Stream) const;

  int32_t RootPageNo() const { return FRootPageNo; }
  TABSPageKeyRef* KeyRef() const { return FKeyRef.get(); }
  TABSPageManager* PageManager() const { return LPageManager; }

 protected:
  friend class TABSPageIndexCursor;

  // Looks only at the last leaf (backwards), then the first leaf (forwards);
  // false when neither has a page with room.
  bool FindPageWithRoom(int32_t SessionID, int32_t Size, int32_t& PageNo);
  // FindPageWithRoom that also adds Amount to the page found, in the same
  // walk.
  bool FindOrAddToPage(int32_t SessionID, int32_t Size, int32_t Amount, int32_t& PageNo);
  // Adds Amount to a page in the index that has room for it; false, and
  // nothing changed, when the page is not in the index or has no room.
  bool TryAddToPage(int32_t SessionID, int32_t Amount, int32_t PageNo);
  // A page without an entry is entered with Amount unchecked; otherwise
  // CannotAddDataItemToPage when HasRoom refuses.  IndexErrorInvalidPageAddToPage without a tree.
  void AddToPage(int32_t SessionID, int32_t Amount, int32_t PageNo);
  // NewValue < 0: the amount drops by Amount (IndexErrorPageIsSubtractFromPage when it is already 0);
  // otherwise it becomes NewValue.  At 0 the page leaves the index.  InvalidPageNumberSubtractFromPage
  // without a tree, InvalidPageNumberBTreePageIndexSubtractFromPage for a page not in the index.
  void SubtractFromPage(int32_t SessionID, int32_t Amount, int32_t PageNo, int32_t NewValue);
  // The page's amount, -1 when it is not in the index.
  int32_t GetAmount(int32_t SessionID, int32_t PageNo);

  int32_t FRootPageNo = -1;
  // Raised whenever entries come or go or the tree is opened, emptied or
  // dropped: where the last entry found lies holds while it stays the same.
  uint64_t FShape = 0;
  struct TFoundEntry {
    int32_t PageNo = -1, LeafPageNo = -1, EntryNo = -1, SessionID = -1;
    uint64_t Shape = 0, CancelCount = 0;
  } FLastFound;
  void RememberFound(int32_t SessionID, int32_t PageNo, int32_t LeafPageNo, int32_t EntryNo);
  // The held leaf with PageNo's entry at EntryNo, without a descent when the
  // entry is the one found last and nothing can have moved it since (same
  // session and shape, no rollback, a single-user file); else a descent.
  // None when the page is not in the index.
  std::unique_ptr<TABSBTreePage, TABSBTreePageRelease> FindEntry(int32_t SessionID, int32_t PageNo, int32_t& EntryNo);
  std::unique_ptr<TABSPageKeyRef> FKeyRef;
  TABSPageManager* LPageManager;
  std::unique_ptr<TABSPageManagerIndexStore> FStore;
};

class TABSBTreeRecordPageIndex : public TABSBTreePageIndex {
 public:
  using TABSBTreePageIndex::TABSBTreePageIndex;
  // Amount < MaxRecordsOnPage; records come one at a time.
  bool HasRoom(int32_t Amount, int32_t Size) const override;

  bool FindPageForNewRecord(int32_t SessionID, int32_t& PageNo) { return FindPageWithRoom(SessionID, 1, PageNo); }
  void AddRecord(int32_t SessionID, int32_t PageNo, int32_t AddCount) { AddToPage(SessionID, AddCount, PageNo); }
  // FindPageForNewRecord that counts the new record on the page found.
  bool AddRecordToPageWithRoom(int32_t SessionID, int32_t& PageNo) { return FindOrAddToPage(SessionID, 1, 1, PageNo); }
  // The page's count becomes NewItemCount (drops by one when it is < 0).
  void DeleteRecord(int32_t SessionID, int32_t PageNo, int32_t NewItemCount) {
    SubtractFromPage(SessionID, 1, PageNo, NewItemCount);
  }
  // False when the table has no record page (IndexErrorInvalidPageFindOrAddToPage /
  // IndexErrorInvalidPageBTreePageIndexFindOrAddToPage without a tree).
  bool GetFirstRecordPage(int32_t SessionID, int32_t& PageNo);
  bool GetLastRecordPage(int32_t SessionID, int32_t& PageNo);
  // False at the end; CurrentPageNo not in the index: InvalidPageNumberGetNextRecordPage /
  // InvalidPageNumberGetPriorRecordPage.
  bool GetNextRecordPage(int32_t SessionID, int32_t CurrentPageNo, int32_t& NextPageNo);
  bool GetPriorRecordPage(int32_t SessionID, int32_t CurrentPageNo, int32_t& PriorPageNo);
  // RecNo counts from 0 in page order; CannotSetRecNoGreaterGetRecordByRecNo when there is no such record.
  void GetRecordByRecNo(int32_t SessionID, int64_t RecNo, int32_t& PageNo, int32_t& RecNoOnPage);
  // The inverse; InvalidPageNumberGetRecNoByRecord for a page not in the index.
  void GetRecNoByRecord(int32_t SessionID, int32_t PageNo, int32_t RecNoOnPage, int64_t& RecNo);
  // InvalidTableRecordPageIndexOrMostUpdated when the counts do not add up to StoredRecordCount.
  void Validate(int32_t SessionID, int32_t StoredRecordCount);
  // The record count of the page, -1 when it is not in the index.
  int32_t GetPageRecordCount(int32_t SessionID, int32_t PageNo) { return GetAmount(SessionID, PageNo); }

  int32_t MaxRecordsOnPage() const { return FMaxRecordsOnPage; }
  void SetMaxRecordsOnPage(int32_t v) { FMaxRecordsOnPage = v; }

 private:
  int32_t FMaxRecordsOnPage = 0;
};

class TABSBTreeBlobPageIndex : public TABSBTreePageIndex {
 public:
  using TABSBTreePageIndex::TABSBTreePageIndex;
  // Amount + Size < page data size - 2.
  bool HasRoom(int32_t Amount, int32_t Size) const override;

  bool FindPageForNewBlob(int32_t SessionID, int32_t BlobSize, int32_t& PageNo) {
    return FindPageWithRoom(SessionID, BlobSize, PageNo);
  }
  void AddBlob(int32_t SessionID, int32_t BlobSize, int32_t PageNo) { AddToPage(SessionID, BlobSize, PageNo); }
  // FindPageForNewBlob that counts the value on the page found.
  bool AddBlobToPageWithRoom(int32_t SessionID, int32_t BlobSize, int32_t& PageNo) {
    return FindOrAddToPage(SessionID, BlobSize, BlobSize, PageNo);
  }
  // AddBlob to a page in the index with room for it; false, and nothing
  // changed, otherwise.
  bool TryAddBlob(int32_t SessionID, int32_t BlobSize, int32_t PageNo) {
    return TryAddToPage(SessionID, BlobSize, PageNo);
  }
  void DeleteBlob(int32_t SessionID, int32_t BlobSize, int32_t PageNo) {
    SubtractFromPage(SessionID, BlobSize, PageNo, -1);
  }
  // -1 when the page is not in the index.
  int32_t GetBlobPageAllocatedSpace(int32_t SessionID, int32_t PageNo) { return GetAmount(SessionID, PageNo); }
};

}  // namespace qd4
