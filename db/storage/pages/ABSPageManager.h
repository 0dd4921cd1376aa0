// The abstract page manager: pages of one storage, a private set of changed
// pages per session and one shared cache of clean pages.
//
// A session obtains pages with GetPage / AddPage and returns each with
// PutPage.  A page a session changed and released moves into that session's
// dirty list, invisible to other sessions until ApplyChanges writes it;
// CancelChanges drops it.  Subclasses supply the storage operations
// (Internal*) and set the page geometry when their storage is created or
// opened.  The manager takes no lock: callers serialise every call.
//
// Session ids: 0 and above are connection slots, -2 is the engine's own
// system session, -1 is invalid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/core/ABSArrays.h"
#include "db/storage/pages/ABSPage.h"
#include "db/storage/pages/ABSPageList.h"

namespace qd4 {

class TStream;

constexpr int32_t SYSTEM_SESSION_ID = -2;
constexpr int32_t INVALID_SESSION_ID = -1;

struct TABSSessionPageInfo {
  int32_t SessionID = 0;
  std::unique_ptr<TABSSortedPageList> DirtyPages;
  std::unique_ptr<TABSIntegerArray> AddedPageNumbers;
  std::unique_ptr<TABSIntegerArray> RemovedPageNumbers;
  // Pages of the shared list this session holds (UseCount > 0), kept by
  // GetPage / PutPage so a commit need not walk the whole cache.
  int32_t SharedPagesInUse = 0;
};

class TABSPageManager {
 public:
  TABSPageManager();
  TABSPageManager(const TABSPageManager&) = delete;
  TABSPageManager& operator=(const TABSPageManager&) = delete;
  // Frees every page it still holds; uncommitted changes are dropped (see
  // HasUncommittedPages to check first).
  virtual ~TABSPageManager();

  virtual int32_t GetPageCount() { return FPageCount; }
  virtual bool IsPageTableStateValid(int32_t SessionID, TABSPage* Page);
  virtual void SetPageTableState(int32_t SessionID, TABSPage* Page);
  virtual void LoadFromStream(TStream* Stream);
  virtual void SaveToStream(TStream* Stream);

  // A new page, numbered by the storage, dirty, with UseCount 1, in the
  // session's dirty list.  The caller returns it with PutPage.
  TABSPage* AddPage(int32_t SessionID, uint16_t PageType);
  // AddPage for a caller that writes every data byte (PageDataSize of them)
  // before the page is put back: the data area is not zeroed and holds stale
  // bytes until then.  The header is set as AddPage sets it.
  TABSPage* AddPageForFill(int32_t SessionID, uint16_t PageType);
  // Marks the page for release; storage is released at ApplyChanges.
  virtual void RemovePage(int32_t SessionID, int32_t PageNo);
  // The page, read when not cached (ErrorReadingDatabaseFilePage when it cannot be read, InvalidPageType on a
  // type mismatch unless PageType is AnyPageType or CRC errors are ignored;
  // the failed page is not kept).  InvalidSessionID for session -1, PageIsUsedByOtherSession when another
  // session holds it.  UseCount goes up by one.
  virtual TABSPage* GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool SynchronizeAllowed = true);
  // For a read that is over before the next call on the manager: the page
  // as GetPage gives it when the session's changes or the cache hold it or
  // the storage cannot lend it; else Lent, made a read-only view of the
  // stored bytes (checked as a read from storage is) that enters no list
  // and is not put back.  TABSPageReadHold pairs the two cases.  Scattered:
  // a read by record id in another order than the pages' (LendPage).
  TABSPage* GetPageForRead(int32_t SessionID, int32_t PageNo, uint16_t PageType, TABSPage& Lent,
                           bool Scattered = false);
  // For a read of a few bytes that is over before the next call on the
  // manager, where one user has the storage to itself: the page GetPage
  // would give without a read or a re-read (the session's changed copy, else
  // the cached one), counted as used now as its PutPage would; nil where
  // GetPage or GetPageForRead must decide.  Nothing holds the page: the
  // caller reads it at once and writes nothing.
  TABSPage* CachedPageForRead(int32_t SessionID, int32_t PageNo);
  // The bytes of the page as far as they can be had without a read, for a
  // prefetch hint only: the cached copy, else what the storage can lend
  // (whatever a session changed), else nil.
  virtual const uint8_t* PeekPage(int32_t PageNo);
  // Releases one use of a page obtained with GetPage or AddPage.
  void PutPage(TABSPage* aPage);
  // Writes the session's changes to storage.  SomeSessionPagesNotReleased (before anything is
  // written) when a page of the session is still in use.
  virtual void ApplyChanges(int32_t SessionID);
  // Drops the session's changes and releases the pages it allocated.
  void CancelChanges(int32_t SessionID);
  // How many times CancelChanges ran: what was learnt from the pages before
  // may no longer hold when it changed.
  uint64_t CancelCount() const { return FCancelCount; }

  // True when some session has changes that were neither applied nor cancelled.
  bool HasUncommittedPages() const;
  // True when the session has dirty, added or removed pages.
  bool HasSessionChanges(int32_t SessionID);
  // SomeSessionPagesNotReleased when a shared page of the session is in use, InvalidPage / CannotWriteUsedPage when a
  // dirty page is not dirty or still in use.
  void CheckSessionPagesReleased(int32_t SessionID);

  int32_t PageSize() const { return FPageSize; }
  int32_t PageHeaderSize() const { return FPageHeaderSize; }
  int32_t PageDataSize() const { return FPageDataSize; }
  int32_t PageCount() { return GetPageCount(); }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool v) { FMultiUser = v; }
  bool IgnoreCRCErrors() const { return FIgnoreCRCErrors; }
  void SetIgnoreCRCErrors(bool v) { FIgnoreCRCErrors = v; }
  int32_t CacheCapacity() const { return FCacheCapacity; }
  void SetCacheCapacity(int32_t v) { FCacheCapacity = v; }
  const TABSSortedPageList& SharedPages() const { return *FSharedPages; }

  // Storage operations of the subclass, public for the page objects and the
  // free-space map.
  virtual void InternalAddPage(TABSPage* aPage) = 0;
  // InternalAddPage whose data area may be left as it comes (AddPageForFill).
  // Base: InternalAddPage.
  virtual void InternalAddPageForFill(TABSPage* aPage);
  virtual void InternalRemovePage(int32_t PageNo) = 0;
  // Releases a page the session added and now drops uncommitted
  // (CancelChanges).  Base: InternalRemovePage.
  virtual void InternalReleaseAddedPage(int32_t PageNo);
  virtual bool InternalReadPage(TABSPage* aPage) = 0;
  virtual void InternalWritePage(TABSPage* aPage) = 0;
  // The State stored for a page, for Synchronize; RemovedPageState when the
  // storage does not keep one.
  virtual int32_t InternalReadPageState(int32_t PageNo);
  // Raises when GetPage may not read this page number from storage.  Only a
  // page not cached is checked: every cached one was read or added before.
  virtual void CheckPageNoForRead(int32_t PageNo);
  // Makes Into a view of the stored page without a copy, when the storage
  // keeps its pages addressable and nothing else may change them meanwhile;
  // false otherwise.  Scattered: the read is one of a walk in another order
  // than the pages' (a record read by id), not one of a walk through the
  // pages in turn.  Base: false.
  virtual bool LendPage(int32_t PageNo, TABSPage& Into, bool Scattered);
  // Whether a cached page stays valid without a re-read (no other process
  // changes the storage under it), as CachedPageForRead needs.  Base: false.
  virtual bool CachedPagesStayValid() const { return false; }

 protected:
  TABSSessionPageInfo& SessionInfo(int32_t SessionID);
  TABSSessionPageInfo& AddSessionInfo(int32_t SessionID);
  TABSSessionPageInfo* FindSessionInfo(int32_t SessionID);
  // Frees a page object that no list refers to any more.  A page in use
  // leaves the shared list here, so its session's count drops.
  void FreePageObject(TABSPage* aPage);
  // Frees a page object that is in no list and not in use, keeping its
  // buffer for the next page read or added when it is an owned one of
  // PageSize bytes.  At most max(16, CacheCapacity) buffers are kept.
  void RecyclePage(TABSPage* aPage);
  // Gives a page without a buffer a kept one of PageSize bytes (stale
  // contents); false when there is none.
  bool TakeSpareBuffer(TABSPage* aPage);
  void FreeSpareBuffers();
  size_t SpareBufferCount() const { return FSpareBuffers.size(); }
  // InvalidPageType unless the page read has the type asked for (AnyPageType, CRC
  // errors ignored and page managers without a header pass).
  void CheckPageType(const TABSPage& aPage, uint16_t PageType) const;

  int32_t FCacheCapacity;
  std::unique_ptr<TABSSortedPageList> FSharedPages;
  std::vector<TABSSessionPageInfo> FSessions;
  int32_t FPageSize = 0;
  int32_t FPageHeaderSize = 0;
  int32_t FPageDataSize = 0;
  int32_t FPageCount = 0;
  bool FMultiUser = false;
  bool FIgnoreCRCErrors = false;

 private:
  TABSPage* AddPage(int32_t SessionID, uint16_t PageType, bool ForFill);

  // Buffers of evicted, committed and dropped pages: a cache miss or a new
  // page takes one of these instead of allocating a buffer whose memory is
  // faulted in again.
  std::vector<uint8_t*> FSpareBuffers;
  int32_t FSpareBufferSize = 0;  // the page size they were kept at
  size_t FLastSession = 0;       // FSessions index of the last session found
  uint64_t FCancelCount = 0;
};

}  // namespace qd4
