// Where the pages of a B-tree live: a small store of fixed-size page data
// areas addressed by page number.  The tree reads and writes only the data
// area of a page (what follows the page header), so the store hands out
// exactly PageDataSize bytes per page.
//
// A page obtained with AddPage or GetPage stays at the same address until the
// matching PutPage.  A page may be obtained several times at once (the tree
// holds a parent while a child's split updates it); all holders share one
// buffer.  RemovePage releases the number; a page still held stays readable
// until its last PutPage.
//
// The store also keeps the page views of its pages that are not in use, so
// a page visit allocates nothing once a few views exist; views must not
// outlive their store.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/storage/pages/ABSMemoryPageManager.h"

namespace qd4 {

class TABSBTreePage;

class TABSIndexPageStore {
 public:
  TABSIndexPageStore() = default;
  TABSIndexPageStore(const TABSIndexPageStore&) = delete;
  TABSIndexPageStore& operator=(const TABSIndexPageStore&) = delete;
  virtual ~TABSIndexPageStore();
  virtual int32_t PageDataSize() const = 0;
  // A new zero-filled page; PageNo receives its number.
  virtual uint8_t* AddPage(int32_t SessionID, int32_t& PageNo) = 0;
  // Raises InvalidPageNumberExisting "Invalid page number" for a page that does not exist.
  virtual uint8_t* GetPage(int32_t SessionID, int32_t PageNo) = 0;
  // Releases one hold; Dirty says whether the holder changed the page.
  virtual void PutPage(int32_t SessionID, int32_t PageNo, bool Dirty) noexcept = 0;
  virtual void RemovePage(int32_t SessionID, int32_t PageNo) = 0;

  // A released view for reuse (nil when none is kept) / a view that is done.
  TABSBTreePage* TakeView() noexcept;
  void KeepView(TABSBTreePage* View) noexcept;

 private:
  std::vector<TABSBTreePage*> FFreeViews;
};

// Pages in process memory, for in-memory indexes and tests.  Page numbers of
// removed pages are reused.
class TABSMemoryIndexPageStore : public TABSIndexPageStore {
 public:
  explicit TABSMemoryIndexPageStore(int32_t aPageDataSize);
  int32_t PageDataSize() const override { return FPageDataSize; }
  uint8_t* AddPage(int32_t SessionID, int32_t& PageNo) override;
  uint8_t* GetPage(int32_t SessionID, int32_t PageNo) override;
  void PutPage(int32_t SessionID, int32_t PageNo, bool Dirty) noexcept override;
  void RemovePage(int32_t SessionID, int32_t PageNo) override;

  // Pages that exist (added and not removed).
  int32_t PageCount() const { return FPageCount; }
  // Holds not yet released by PutPage, over all pages.
  int32_t HeldCount() const { return FHeldCount; }

 private:
  struct TPage {
    std::unique_ptr<uint8_t[]> Data;
    int32_t UseCount = 0;
    bool Removed = false;
  };
  TPage& Existing(int32_t PageNo);

  int32_t FPageDataSize;
  std::vector<TPage> FPages;
  std::vector<int32_t> FFreeNumbers;
  int32_t FPageCount = 0;
  int32_t FHeldCount = 0;
};

class TABSPage;
class TABSPageManager;

// The index pages of a table in its engine's page manager (page type 12),
// for one index.  The page manager must outlive the store; each page held
// through the store is one page object held in the manager.
//
// Pages are got for change unless only readers use the store (a TReading
// scope and no TWriting one): a page got for change owns its bytes, so what
// the tree writes stays the session's until the manager applies it.  A
// memory page manager lends its stored bytes to readers instead of copying
// each page it reads.
class TABSPageManagerIndexStore : public TABSIndexPageStore {
 public:
  explicit TABSPageManagerIndexStore(TABSPageManager* PageManager);
  ~TABSPageManagerIndexStore() override;
  int32_t PageDataSize() const override;
  uint8_t* AddPage(int32_t SessionID, int32_t& PageNo) override;
  uint8_t* GetPage(int32_t SessionID, int32_t PageNo) override;
  void PutPage(int32_t SessionID, int32_t PageNo, bool Dirty) noexcept override;
  void RemovePage(int32_t SessionID, int32_t PageNo) override;
  TABSPageManager* PageManager() const { return FPageManager; }

  // The pages of a read that looks at one page at a time (a descent), for
  // its lifetime, which reads of the store only may share: each Read gives
  // the bytes GetPage would give and lets the page read before go.  Where
  // the page manager can give them without a hold (a memory manager's
  // stored bytes, a cached copy of a file that only this process uses),
  // nothing is held; else the page is held until the next Read or the end.
  // Errors are GetPage's.
  class TPageReader;

  // An operation that only reads pages / one that may change them, for its
  // lifetime.
  class TReading {
   public:
    explicit TReading(TABSPageManagerIndexStore& Store) : FStore(Store) { ++FStore.FReaders; }
    ~TReading() { --FStore.FReaders; }
    TReading(const TReading&) = delete;
    TReading& operator=(const TReading&) = delete;

   private:
    TABSPageManagerIndexStore& FStore;
  };
  class TWriting {
   public:
    explicit TWriting(TABSPageManagerIndexStore& Store) : FStore(Store) { ++FStore.FWriters; }
    ~TWriting() { --FStore.FWriters; }
    TWriting(const TWriting&) = delete;
    TWriting& operator=(const TWriting&) = delete;

   private:
    TABSPageManagerIndexStore& FStore;
  };

 private:
  friend class TPageReader;
  struct THeld {
    int32_t PageNo;
    int32_t Count;
    TABSPage* Page;
  };
  uint8_t* Hold(TABSPage* Page);
  THeld* FindHeld(int32_t PageNo) noexcept;

  TABSPageManager* FPageManager;
  TABSMemoryPageManager* FLender;  // FPageManager when it can lend its bytes
  int32_t FReaders = 0;
  int32_t FWriters = 0;
  // Few pages are held at once (a tree path and its neighbours): a short
  // list, searched from the most recent hold, costs less than a map.
  std::vector<THeld> FHeld;
};

class TABSPageManagerIndexStore::TPageReader {
 public:
  TPageReader(TABSPageManagerIndexStore& Store, int32_t SessionID);
  ~TPageReader() { Release(); }
  TPageReader(const TPageReader&) = delete;
  TPageReader& operator=(const TPageReader&) = delete;
  const uint8_t* Read(int32_t PageNo) {
    if (FStored && FHeldNo < 0)
      if (const uint8_t* stored = FStored->StoredPageOf(PageNo, FChanged)) return stored;
    return ReadOther(PageNo);
  }

 private:
  const uint8_t* ReadOther(int32_t PageNo);
  void Release() noexcept;

  TABSPageManagerIndexStore& FStore;
  TReading FReading;
  int32_t FSessionID;
  TABSMemoryPageManager* FStored = nullptr;  // whose stored bytes the session sees, but for FChanged
  const TABSSortedPageList* FChanged = nullptr;
  bool FCached = false;  // the manager's cached copies may be read without a hold
  int32_t FHeldNo = -1;
};

}  // namespace qd4
