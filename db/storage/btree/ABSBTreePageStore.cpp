/*
 * Hands B-tree code its page data areas, from process memory or from a page manager. AddPage and
 * GetPage take a hold on a page number and PutPage gives it back. The page manager store looks at
 * its reader and writer counters on each GetPage: with readers only it may return lent bytes,
 * otherwise the page must own its buffer. The page reader builds on that store for reads that need
 * one page at a time. The base class separately recycles page views.
 */
#include "db/storage/btree/ABSBTreePageStore.h"

#include <cstring>

#include "db/core/ABSException.h"
#include "db/storage/btree/ABSBTreePages.h"
#include "db/storage/pages/ABSFileFormat.h"
#include "db/storage/pages/ABSMemoryPageManager.h"
#include "db/storage/pages/ABSPage.h"
#include "db/storage/pages/ABSPageManager.h"

namespace qd4 {

namespace {
// Views kept per store: enough for a descent with its splits and neighbours.
constexpr size_t kKeptViews = 16;
}  // namespace

// Deletes only the views lying in the free list; one handed out by TakeView belongs to its taker
// and must be back by now, since its release calls into the store.
TABSIndexPageStore::~TABSIndexPageStore() {
  for (TABSBTreePage* v : FFreeViews) delete v;
}

TABSBTreePage* TABSIndexPageStore::TakeView() noexcept {
  if (FFreeViews.empty()) return nullptr;
  TABSBTreePage* v = FFreeViews.back();
  FFreeViews.pop_back();
  return v;
}

// Takes ownership of View in either case. Growing the list can throw, and this runs inside a smart
// pointer's deleter, so a failure falls through to the delete, as does a seventeenth view.
void TABSIndexPageStore::KeepView(TABSBTreePage* View) noexcept {
  if (FFreeViews.size() < kKeptViews) {
    try {
      FFreeViews.push_back(View);
      return;
    } catch (...) {
    }
  }
  delete View;
}

TABSMemoryIndexPageStore::TABSMemoryIndexPageStore(int32_t aPageDataSize) : FPageDataSize(aPageDataSize) {
  if (aPageDataSize <= 0) throw EABSException(ABSErr::InvalidPageBuffer);
}

TABSMemoryIndexPageStore::TPage& TABSMemoryIndexPageStore::Existing(int32_t PageNo) {
  // A removed page is refused even while an earlier holder still reads it, so no new hold can join
  // a number that waits for reuse.
  if (PageNo < 0 || PageNo >= int32_t(FPages.size()) || !FPages[PageNo].Data || FPages[PageNo].Removed)
    throw EABSException(ABSErr::InvalidPageNumberExisting);
  return FPages[PageNo];
}

uint8_t* TABSMemoryIndexPageStore::AddPage(int32_t, int32_t& PageNo) {
  // A removed page that is still held keeps its number until released.
  PageNo = -1;
  // With free numbers {4, 7} and page 4 still held, 4 is skipped and stays listed while 7 is
  // taken.
  for (size_t i = 0; i < FFreeNumbers.size(); ++i)
    if (FPages[FFreeNumbers[i]].UseCount == 0) {
      PageNo = FFreeNumbers[i];
      FFreeNumbers.erase(FFreeNumbers.begin() + std::ptrdiff_t(i));
      break;
    }
  if (PageNo < 0) {
    // Growing the vector moves the TPage records but not the buffers they own, so addresses
    // already handed out stay valid; p is taken only afterwards.
    FPages.emplace_back();
    PageNo = int32_t(FPages.size()) - 1;
  }
  TPage& p = FPages[size_t(PageNo)];
  if (!p.Data) p.Data = std::make_unique<uint8_t[]>(size_t(FPageDataSize));
  // A reused number keeps its old buffer with the old bytes, hence the clearing.
  std::memset(p.Data.get(), 0, size_t(FPageDataSize));
  p.Removed = false;
  p.UseCount = 1;
  ++FPageCount;
  ++FHeldCount;
  return p.Data.get();
}

uint8_t* TABSMemoryIndexPageStore::GetPage(int32_t, int32_t PageNo) {
  TPage& p = Existing(PageNo);
  ++p.UseCount;
  ++FHeldCount;
  return p.Data.get();
}

void TABSMemoryIndexPageStore::PutPage(int32_t, int32_t PageNo, bool) noexcept {
  if (PageNo < 0 || PageNo >= int32_t(FPages.size()) || FPages[PageNo].UseCount == 0) return;
  --FPages[PageNo].UseCount;
  --FHeldCount;
}

void TABSMemoryIndexPageStore::RemovePage(int32_t, int32_t PageNo) {
  TPage& p = Existing(PageNo);
  // The buffer and its holds stay. A second removal raises in Existing, so a number is not listed
  // twice.
  p.Removed = true;
  --FPageCount;
  FFreeNumbers.push_back(PageNo);
}

// ---- TABSPageManagerIndexStore ----

TABSPageManagerIndexStore::TABSPageManagerIndexStore(TABSPageManager* PageManager)
    : FPageManager(PageManager), FLender(dynamic_cast<TABSMemoryPageManager*>(PageManager)) {}

TABSPageManagerIndexStore::~TABSPageManagerIndexStore() {
  for (THeld& held : FHeld)
    for (; held.Count > 0; --held.Count) FPageManager->PutPage(held.Page);
}

// The index is tested before it is decremented, so the unsigned loop ends at 0 without wrapping.
// The result points into FHeld and is stale once the list changes.
TABSPageManagerIndexStore::THeld* TABSPageManagerIndexStore::FindHeld(int32_t PageNo) noexcept {
  for (size_t i = FHeld.size(); i-- > 0;)
    if (FHeld[i].PageNo == PageNo) return &FHeld[i];
  return nullptr;
}

int32_t TABSPageManagerIndexStore::PageDataSize() const { return FPageManager->PageDataSize(); }

// Records a page already got from the manager. Two gets of page 5 make one entry with Count 2,
// matched by two manager puts. If the list cannot grow, the page goes back here, as no entry would
// remember it.
uint8_t* TABSPageManagerIndexStore::Hold(TABSPage* Page) {
  if (THeld* h = FindHeld(Page->PageNo())) {
    ++h->Count;
  } else {
    try {
      FHeld.push_back({Page->PageNo(), 1, Page});
    } catch (...) {
      FPageManager->PutPage(Page);
      throw;
    }
  }
  return Page->PageData();
}

uint8_t* TABSPageManagerIndexStore::AddPage(int32_t SessionID, int32_t& PageNo) {
  TABSPage* page = FPageManager->AddPage(SessionID, ptTableIndex);
  PageNo = page->PageNo();
  std::memset(page->PageData(), 0, size_t(page->PageDataSize()));
  return Hold(page);
}

uint8_t* TABSPageManagerIndexStore::GetPage(int32_t SessionID, int32_t PageNo) {
  // With neither scope open this is false, so pages are got for change by default.
  const bool reading = FReaders > 0 && FWriters == 0;
  if (reading && FLender && !FindHeld(PageNo))
    if (uint8_t* stored = FLender->StoredPageForReader(SessionID, PageNo)) return stored;  // PutPage finds no hold
  TABSPage* page;
  if (reading && FLender) {
    // Lending is on for this one call; the destructor turns it off even when GetPage throws.
    struct TLend {
      TABSMemoryPageManager* M;
      explicit TLend(TABSMemoryPageManager* m) : M(m) { M->SetLendStoredPages(true); }
      ~TLend() { M->SetLendStoredPages(false); }
    } lend(FLender);
    page = FPageManager->GetPage(SessionID, PageNo, ptTableIndex, true);
  } else {
    page = FPageManager->GetPage(SessionID, PageNo, ptTableIndex, true);
  }
  // A page got for change may still sit on lent bytes; writing there would alter the manager's
  // stored page directly.
  if (!reading && !page->OwnBuffer()) {
    try {
      page->EnlargePageBuffer(page->PageSize());  // an own copy of the lent bytes
    } catch (...) {
      FPageManager->PutPage(page);
      throw;
    }
  }
  return Hold(page);
}

void TABSPageManagerIndexStore::PutPage(int32_t, int32_t PageNo, bool Dirty) noexcept {
  THeld* h = FindHeld(PageNo);
  if (!h) return;
  TABSPage* page = h->Page;
  // The flag is only ever set here, so a clean put by one holder does not hide another's change.
  if (Dirty) page->SetIsDirty(true);
  // The erase invalidates h, which is why the page pointer was copied out before.
  if (--h->Count == 0) FHeld.erase(FHeld.begin() + (h - FHeld.data()));
  try {
    FPageManager->PutPage(page);
  } catch (...) {
    // Releasing a held page does not fail; nothing to undo if it did.
  }
}

void TABSPageManagerIndexStore::RemovePage(int32_t SessionID, int32_t PageNo) {
  FPageManager->RemovePage(SessionID, PageNo);
}

// ---- TABSPageManagerIndexStore::TPageReader ----

TABSPageManagerIndexStore::TPageReader::TPageReader(TABSPageManagerIndexStore& Store, int32_t SessionID)
    : FStore(Store), FReading(Store), FSessionID(SessionID) {
  // Pages the store already holds are its holders' (GetPage gives those
  // again), and a writer's are its own copies: both read through GetPage.
  if (SessionID == INVALID_SESSION_ID || Store.FWriters > 0 || !Store.FHeld.empty()) return;
  if (Store.FLender) {
    FStored = Store.FLender;
    FChanged = FStored->ChangedPagesOf(SessionID);
  } else {
    FCached = Store.FPageManager->CachedPagesStayValid();
  }
}

void TABSPageManagerIndexStore::TPageReader::Release() noexcept {
  if (FHeldNo < 0) return;
  FStore.PutPage(FSessionID, FHeldNo, false);
  FHeldNo = -1;
}

const uint8_t* TABSPageManagerIndexStore::TPageReader::ReadOther(int32_t PageNo) {
  Release();
  if (FStored) {
    if (const uint8_t* stored = FStored->StoredPageOf(PageNo, FChanged)) return stored;
  } else if (FCached) {
    if (TABSPage* cached = FStore.FPageManager->CachedPageForRead(FSessionID, PageNo)) return cached->PageData();
  }
  const uint8_t* data = FStore.GetPage(FSessionID, PageNo);
  // Set only after GetPage succeeds; if it throws, Release has nothing to give back.
  FHeldNo = PageNo;
  return data;
}

}  // namespace qd4
