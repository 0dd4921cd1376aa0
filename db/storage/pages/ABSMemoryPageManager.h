// Index pages of a memory table: 4096-byte pages without a header, kept in
// buffers of their own for the life of the manager (a freed page number is
// reused with the bytes it had).
//
// A page object a session reads or adds works on a private copy that
// InternalWritePage copies back, so a session's changes stay invisible to
// others until ApplyChanges and vanish with CancelChanges (rollback).
//
// A reader that only looks at pages may ask for the stored bytes instead of
// a copy (SetLendStoredPages around its GetPage): such a page borrows its
// buffer and stays so in the cache, so whoever changes a cached page first
// gives it its own copy (TABSPage::EnlargePageBuffer to the page size), as
// the B-tree's index page store does.
#pragma once

#include <cstdint>
#include <vector>

#include "db/core/ABSArrays.h"
#include "db/storage/pages/ABSPageManager.h"

namespace qd4 {

class TABSMemoryPageManager : public TABSPageManager {
 public:
  static constexpr int32_t MemoryPageSize = 4096;

  TABSMemoryPageManager();
  ~TABSMemoryPageManager() override;

  // Counts, geometry, the page map and every page buffer; write failures
  // raise 10362 ... 10368, read failures CannotReadFromStreamLoadFromStream ... 10375 in field order.
  // A stream whose header does not describe such a store raises CannotReadFromStreamLoadFromStream.
  void SaveToStream(TStream* Stream) override;
  void LoadFromStream(TStream* Stream) override;

  // The lowest free page number, else one above the highest ever handed
  // out; PageAllocationNotReleasedInternalAddPage when the map says that page is in use.
  void InternalAddPage(TABSPage* aPage) override;
  void InternalRemovePage(int32_t PageNo) override;
  // PageAllocationNotReleasedInternalReadPage for a page that is not in use.
  bool InternalReadPage(TABSPage* aPage) override;
  // PageAllocationNotReleasedInternalWritePage for a page that is not in use.
  void InternalWritePage(TABSPage* aPage) override;

  // While set, InternalReadPage lends the stored bytes instead of copying.
  void SetLendStoredPages(bool Value) { FLendStoredPages = Value; }
  // The stored bytes of page PageNo when they are what a reader of the
  // session sees (the page is in use and the session holds no change of
  // it), else nil: a reader takes them without a page object, a hold or a
  // cache entry.  The bytes stay until the page is written back, removed or
  // the store loaded, none of which happens while a reader holds the table.
  uint8_t* StoredPageForReader(int32_t SessionID, int32_t PageNo);
  // For a reader that reads many pages while none changes (a descent): the
  // pages the session holds changes of, nil when it holds none, found once
  // and valid until the manager is next changed.
  const TABSSortedPageList* ChangedPagesOf(int32_t SessionID);
  // StoredPageForReader for a valid session whose changed pages
  // ChangedPagesOf gave.
  uint8_t* StoredPageOf(int32_t PageNo, const TABSSortedPageList* Changed) const {
    if (PageNo < 0 || PageNo >= FAllocatedPageMap.Size() || size_t(PageNo) >= FDataPtrs.size() ||
        !((FAllocatedPageMap.Bits()[PageNo >> 3] >> (PageNo & 7)) & 1))
      return nullptr;
    if (Changed && Changed->Find(PageNo)) return nullptr;
    return FDataPtrs[size_t(PageNo)];
  }

  // Raised whenever the stored pages change (a page added, removed, written
  // back or loaded), never lowered: what was read from the store at one
  // value still holds while it stays.
  uint64_t StoreChanges() const { return FStoreChanges; }

  int32_t AllocatedPageCount() const { return FAllocatedPageCount; }
  int32_t LastAllocatedPageNo() const { return FLastAllocatedPageNo; }
  bool IsPageAllocated(int32_t PageNo) const;

 private:
  void FreeBuffers();
  void GrowMap(int32_t MinBits);
  void EnsureBuffer(int32_t PageNo);
  void GivePageCopy(TABSPage* aPage);

  TABSBitsArray FAllocatedPageMap;
  int32_t FAllocatedPageCount = 0;
  int32_t FAllocateBy = 50;
  int32_t FLastAllocatedPageNo = -1;
  std::vector<uint8_t*> FDataPtrs;
  bool FLendStoredPages = false;
  uint64_t FStoreChanges = 0;
};

}  // namespace qd4
