/*
 * Moves page objects between one shared LRU cache and a private list of changed pages per session.
 * GetPage looks in the session's list, then in the cache, then reads from storage; PutPage moves a
 * changed page from the cache into the session's list, or refreshes its recency and evicts what
 * exceeds the capacity. ApplyChanges writes a session's list back and feeds the cache, while
 * CancelChanges discards it. A page is in at most one list, and its ParentList tells PutPage which
 * one, with null meaning detached. Buffers of discarded pages go into a spare pool that later
 * cache misses draw from.
 */
#include "db/storage/pages/ABSPageManager.h"

#include <algorithm>
#include <random>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"

namespace qd4 {

namespace {

constexpr size_t kMaxSpareBuffers = 16;

// One generator per thread, seeded on that thread's first call, so calls need no lock. Both ends
// of the range can occur.
int32_t RandomPageState() {
  static thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, MaxRandomPageState)(gen);
}

}  // namespace

// One cached page per 65536 of the reported free memory, at most 1000: 33554432 gives 512. The
// minimum is taken in 64 bits, so the narrowing cast sees no more than 1000.
TABSPageManager::TABSPageManager()
    : FCacheCapacity(int32_t(std::min<int64_t>(1000, EngineMemoryManager().GetFreeMemorySize() / 65536))),
      FSharedPages(std::make_unique<TABSSortedPageList>(0)) {}

TABSPageManager::~TABSPageManager() {
  // Item sorts by the keys kept in the list's own nodes, so walking on past pages already deleted
  // reads none of them.
  for (auto& s : FSessions)
    for (int32_t i = 0; i < s.DirtyPages->Count(); ++i) delete s.DirtyPages->Item(i);
  for (int32_t i = 0; i < FSharedPages->Count(); ++i) delete FSharedPages->Item(i);
  FreeSpareBuffers();
}

void TABSPageManager::FreeSpareBuffers() {
  for (uint8_t*& b : FSpareBuffers) EngineMemoryManager().FreeAndNillMem(b);
  FSpareBuffers.clear();
}

void TABSPageManager::RecyclePage(TABSPage* aPage) {
  // Only buffers of the current page size are kept: the manager may have
  // opened a storage of another geometry since the page was read.
  uint8_t* b = aPage->PageBuffer();
  if (b && aPage->OwnBuffer() && FPageSize > 0 && aPage->BufferSize() == FPageSize) {
    // The pool holds buffers of a single size. The first buffer of a new page size therefore
    // empties it before being added.
    if (FSpareBufferSize != FPageSize) {
      FreeSpareBuffers();
      FSpareBufferSize = FPageSize;
    }
    if (FSpareBuffers.size() < std::max<size_t>(kMaxSpareBuffers, size_t(std::max(FCacheCapacity, 0)))) {
      FSpareBuffers.push_back(b);
      // Ownership passes to the pool here. The page must let go of the buffer before the delete
      // below, or the pool would keep a pointer to freed memory.
      aPage->SetPageBuffer(nullptr);
    }
  }
  delete aPage;
}

// Hands out the most recently kept buffer first. On false the page still has no buffer, and
// whoever fills it has to provide one.
bool TABSPageManager::TakeSpareBuffer(TABSPage* aPage) {
  if (FSpareBuffers.empty()) return false;
  if (FSpareBufferSize != FPageSize) {
    FreeSpareBuffers();
    return false;
  }
  aPage->AdoptPageBuffer(FSpareBuffers.back(), FSpareBufferSize);
  FSpareBuffers.pop_back();
  return true;
}

// With this default every cache hit in GetPage that allows synchronizing calls Synchronize. A
// subclass that can tell when a copy is current overrides it together with SetPageTableState.
bool TABSPageManager::IsPageTableStateValid(int32_t, TABSPage*) { return false; }
void TABSPageManager::SetPageTableState(int32_t, TABSPage*) {}
void TABSPageManager::LoadFromStream(TStream*) {}
void TABSPageManager::SaveToStream(TStream*) {}
int32_t TABSPageManager::InternalReadPageState(int32_t) { return RemovedPageState; }
void TABSPageManager::CheckPageNoForRead(int32_t) {}
bool TABSPageManager::LendPage(int32_t, TABSPage&, bool) { return false; }

// Changes neither the use count nor the recency order, so a hint does not affect eviction. The
// pointer lasts only as long as the page keeps its buffer in the cache.
const uint8_t* TABSPageManager::PeekPage(int32_t PageNo) {
  const TABSPage* p = FSharedPages->Find(PageNo);
  return p ? p->PageBuffer() : nullptr;
}

void TABSPageManager::CheckPageType(const TABSPage& aPage, uint16_t PageType) const {
  if (!FIgnoreCRCErrors && FPageHeaderSize > 0 && PageType != AnyPageType && aPage.PageHeader().PageType() != PageType)
    throw EABSException(ABSErr::InvalidPageType, {int(PageType), int(aPage.PageHeader().PageType())});
}

// FLastSession is an index, so it survives growth of FSessions, and the bounds test covers the
// empty vector. The returned pointer does not survive growth: adding a session may move the
// records. Null means the session has no record yet.
TABSSessionPageInfo* TABSPageManager::FindSessionInfo(int32_t SessionID) {
  // One session usually makes many calls in a row.
  if (FLastSession < FSessions.size() && FSessions[FLastSession].SessionID == SessionID)
    return &FSessions[FLastSession];
  for (size_t i = 0; i < FSessions.size(); ++i)
    if (FSessions[i].SessionID == SessionID) {
      FLastSession = i;
      return &FSessions[i];
    }
  return nullptr;
}

TABSSessionPageInfo& TABSPageManager::SessionInfo(int32_t SessionID) {
  if (auto* s = FindSessionInfo(SessionID)) return *s;
  return AddSessionInfo(SessionID);
}

// Does not look for an existing record, so callers search first, as SessionInfo does. Growing the
// vector moves the records but not the lists behind their unique_ptrs, so the ParentList pointers
// held by pages stay valid.
TABSSessionPageInfo& TABSPageManager::AddSessionInfo(int32_t SessionID) {
  TABSSessionPageInfo s;
  s.SessionID = SessionID;
  s.DirtyPages = std::make_unique<TABSSortedPageList>(0);
  s.AddedPageNumbers = std::make_unique<TABSIntegerArray>(0, 10);
  s.RemovedPageNumbers = std::make_unique<TABSIntegerArray>(0, 10);
  FSessions.push_back(std::move(s));
  return FSessions.back();
}

void TABSPageManager::FreePageObject(TABSPage* aPage) {
  // A page still in use stays alive, detached from every list, until its
  // last PutPage frees it.
  if (aPage->UseCount() > 0) {
    // The count has to drop before the parent is cleared, because PutPage deletes a page without a
    // parent before it reaches the counter. Pages in a dirty list were not counted.
    if (aPage->ParentList() == FSharedPages.get())
      if (TABSSessionPageInfo* s = FindSessionInfo(aPage->SessionID())) --s->SharedPagesInUse;
    aPage->SetParentList(nullptr);
  } else delete aPage;
}

bool TABSPageManager::HasUncommittedPages() const {
  for (auto& s : FSessions)
    if (s.DirtyPages->Count() > 0 || s.AddedPageNumbers->ItemCount > 0 || s.RemovedPageNumbers->ItemCount > 0)
      return true;
  return false;
}

void TABSPageManager::InternalAddPageForFill(TABSPage* aPage) { InternalAddPage(aPage); }
void TABSPageManager::InternalReleaseAddedPage(int32_t PageNo) { InternalRemovePage(PageNo); }

TABSPage* TABSPageManager::AddPage(int32_t SessionID, uint16_t PageType) { return AddPage(SessionID, PageType, false); }

TABSPage* TABSPageManager::AddPageForFill(int32_t SessionID, uint16_t PageType) {
  return AddPage(SessionID, PageType, true);
}

// The unique_ptr owns the page until storage has numbered it, so an exception or a number of -1
// destroys it before any list refers to it.
TABSPage* TABSPageManager::AddPage(int32_t SessionID, uint16_t PageType, bool ForFill) {
  TABSSessionPageInfo& s = SessionInfo(SessionID);
  auto page = std::make_unique<TABSPage>(this);
  if (ForFill) InternalAddPageForFill(page.get());
  else InternalAddPage(page.get());
  if (page->PageNo() == -1) throw EABSException(ABSErr::InvalidPageNumberAddIndexPage);
  TABSPage* p = page.release();
  p->SetUseCount(p->UseCount() + 1);
  p->SetIsDirty(true);
  p->SetReloaded(false);
  if (FPageHeaderSize > 0) {
    p->PageHeader().SetPageType(PageType);
    p->PageHeader().SetState(RandomPageState());
  }
  // With the dirty list as parent, PutPage only lowers the use count and leaves the page where it
  // is.
  p->SetParentList(s.DirtyPages.get());
  p->SetSessionID(SessionID);
  // Storage may hand out a number whose former page is still cached. Left there, that copy would
  // be found by other sessions, which do not see this session's dirty list.
  if (TABSPage* stale = FSharedPages->Find(p->PageNo())) {
    FSharedPages->Delete(p->PageNo());
    FreePageObject(stale);
  }
  s.DirtyPages->Insert(p);
  // Remembered so that CancelChanges can give the number back to storage.
  s.AddedPageNumbers->Append(p->PageNo());
  return p;
}

// Only queues the number: the page can still be obtained until ApplyChanges, and CancelChanges
// forgets the request.
void TABSPageManager::RemovePage(int32_t SessionID, int32_t PageNo) {
  SessionInfo(SessionID).RemovedPageNumbers->Append(PageNo);
}

TABSPage* TABSPageManager::GetPage(int32_t SessionID, int32_t PageNo, uint16_t PageType, bool SynchronizeAllowed) {
  if (SessionID == INVALID_SESSION_ID) throw EABSException(ABSErr::InvalidSessionID);
  TABSSessionPageInfo& s = SessionInfo(SessionID);
  TABSPage* p = s.DirtyPages->Find(PageNo);
  if (!p) {
    p = FSharedPages->Find(PageNo);
    if (p) {
      if (SynchronizeAllowed && !IsPageTableStateValid(SessionID, p)) {
        // A copy whose re-read failed is dropped, not served half-read.
        auto drop = [&] {
          // A page in use must stay, since its holder still has the pointer.
          if (p->UseCount() > 0) return;
          FSharedPages->Delete(PageNo);
          delete p;
        };
        bool ok = false;
        try {
          // A false result and an exception both drop the unused copy; they differ only in the
          // error the caller gets.
          ok = p->Synchronize();
        } catch (...) {
          drop();
          throw;
        }
        if (!ok) {
          drop();
          throw EABSException(ABSErr::ErrorReadingDatabaseFilePage, {PageNo, int(PageType)});
        }
        SetPageTableState(SessionID, p);
      }
    } else {
      CheckPageNoForRead(PageNo);
      auto page = std::make_unique<TABSPage>(this);
      page->SetPageNo(PageNo);
      page->SetSessionID(SessionID);
      TakeSpareBuffer(page.get());
      // A page that cannot be read or has the wrong type is not kept, so the
      // next request reads it again instead of finding a broken copy.
      if (!InternalReadPage(page.get()))
        throw EABSException(ABSErr::ErrorReadingDatabaseFilePage, {PageNo, int(PageType)});
      CheckPageType(*page, PageType);
      p = page.release();
      FSharedPages->Insert(p);
      SetPageTableState(SessionID, p);
    }
    p->SetParentList(FSharedPages.get());
  }
  // Use is exclusive between sessions but may nest within one session.
  if (p->UseCount() > 0 && p->SessionID() != SessionID) throw EABSException(ABSErr::PageIsUsedByOtherSession);
  // Counts pages, not uses, so it must run before the use count rises. Two GetPage calls on one
  // cached page add 1 in total, and only the second PutPage takes it off again.
  if (p->UseCount() == 0 && p->ParentList() == FSharedPages.get()) ++s.SharedPagesInUse;
  p->SetSessionID(SessionID);
  p->SetUseCount(p->UseCount() + 1);
  return p;
}

TABSPage* TABSPageManager::GetPageForRead(int32_t SessionID, int32_t PageNo, uint16_t PageType, TABSPage& Lent,
                                          bool Scattered) {
  // Storage may lend the page only when neither the cache nor the session's dirty list has it;
  // otherwise the stored bytes could be older than the session's own change. An invalid session
  // falls through to GetPage, which throws.
  if (SessionID != INVALID_SESSION_ID && !FSharedPages->Find(PageNo)) {
    const TABSSessionPageInfo* s = FindSessionInfo(SessionID);
    if (!(s && s->DirtyPages->Find(PageNo))) {
      CheckPageNoForRead(PageNo);
      if (LendPage(PageNo, Lent, Scattered)) {
        CheckPageType(Lent, PageType);
        return &Lent;
      }
    }
  }
  return GetPage(SessionID, PageNo, PageType, true);
}

TABSPage* TABSPageManager::CachedPageForRead(int32_t SessionID, int32_t PageNo) {
  if (SessionID == INVALID_SESSION_ID || !CachedPagesStayValid()) return nullptr;
  // As GetPage finds it: the session's own changed copy first.
  if (TABSSessionPageInfo* s = FindSessionInfo(SessionID))
    if (s->DirtyPages->Count() > 0)
      if (TABSPage* d = s->DirtyPages->Find(PageNo))
        return d->UseCount() > 0 && d->SessionID() != SessionID ? nullptr : d;
  int32_t place;
  TABSPage* p = FSharedPages->Find(PageNo, place);
  if (!p || p->ParentList() != FSharedPages.get()) return nullptr;
  // A page this session already holds is not touched here, because its own PutPage will refresh
  // its recency.
  if (p->UseCount() > 0) return p->SessionID() == SessionID ? p : nullptr;
  // What GetPage and the PutPage after it leave on a clean page nobody holds.
  p->SetSessionID(SessionID);
  FSharedPages->Touch(place);
  return p;
}

// The caller must not use the page afterwards unless it holds another use: the page may be deleted
// here, even by its own eviction when the capacity is 0.
void TABSPageManager::PutPage(TABSPage* aPage) {
  aPage->SetUseCount(aPage->UseCount() - 1);
  if (aPage->UseCount() > 0) return;
  aPage->SetReloaded(false);
  if (!aPage->ParentList()) {  // detached while in use
    delete aPage;
    return;
  }
  if (aPage->ParentList() != FSharedPages.get()) return;
  TABSSessionPageInfo& s = SessionInfo(aPage->SessionID());
  if (aPage->UseCount() == 0) --s.SharedPagesInUse;  // not again on a surplus PutPage
  // The changed page leaves the cache for the list of the session that held it, so other sessions
  // go back to the stored version.
  if (aPage->IsDirty()) {
    FSharedPages->Delete(aPage->PageNo());
    s.DirtyPages->Insert(aPage);
    aPage->SetParentList(s.DirtyPages.get());
    return;
  }
  FSharedPages->UpdateLRU(aPage);
  // With a capacity of 1000, 1003 cached pages lose up to three. More than one can be in excess
  // when earlier calls found pages in use or the capacity was lowered.
  if (FSharedPages->Count() <= FCacheCapacity) return;
  // The least recently used pages not in use leave, one walk each: pages in
  // use are few, so a walk rarely passes more than one.
  for (int32_t excess = FSharedPages->Count() - FCacheCapacity; excess > 0; --excess) {
    // Each round starts again at the oldest page, because deleting the previous victim ended the
    // walk.
    TABSPage* victim = FSharedPages->FirstByLRU();
    while (victim && victim->UseCount() > 0) victim = FSharedPages->NextByLRU();
    // Every cached page is in use, so the cache stays above its capacity until a later PutPage.
    if (!victim) return;
    FSharedPages->Delete(victim->PageNo());
    RecyclePage(victim);
  }
}

// Cached pages are checked through the session's counter, dirty ones one by one. A session without
// a record passes.
void TABSPageManager::CheckSessionPagesReleased(int32_t SessionID) {
  TABSSessionPageInfo* s = FindSessionInfo(SessionID);
  if (s && s->SharedPagesInUse > 0) throw EABSException(ABSErr::SomeSessionPagesNotReleased);
  if (s)
    for (int32_t i = 0; i < s->DirtyPages->Count(); ++i) {
      TABSPage* p = s->DirtyPages->Item(i);
      if (!p->IsDirty()) throw EABSException(ABSErr::InvalidPage);
      if (p->UseCount() > 0) throw EABSException(ABSErr::CannotWriteUsedPage);
    }
}

bool TABSPageManager::HasSessionChanges(int32_t SessionID) {
  TABSSessionPageInfo* s = FindSessionInfo(SessionID);
  return s &&
         (s->DirtyPages->Count() > 0 || s->AddedPageNumbers->ItemCount > 0 || s->RemovedPageNumbers->ItemCount > 0);
}

void TABSPageManager::ApplyChanges(int32_t SessionID) {
  // Checked in full first, so a refused commit writes nothing.
  CheckSessionPagesReleased(SessionID);
  TABSSessionPageInfo* s = FindSessionInfo(SessionID);
  if (!s) return;
  // Removals come before the writes, so a page that was changed and then removed is dropped from
  // the dirty list and not written.
  for (int32_t i = 0; i < s->RemovedPageNumbers->ItemCount; ++i) {
    int32_t n = s->RemovedPageNumbers->Items[size_t(i)];
    InternalRemovePage(n);
    if (TABSPage* p = s->DirtyPages->Find(n)) {
      s->DirtyPages->Delete(n);
      FreePageObject(p);
    }
    if (TABSPage* p = FSharedPages->Find(n)) {
      FSharedPages->Delete(n);
      FreePageObject(p);
    }
  }
  s->RemovedPageNumbers->SetSize(0);
  s->AddedPageNumbers->SetSize(0);
  // Written pages leave the dirty list in one shift at the end (or at a
  // failure), so a failed write keeps the pages not yet written (and the
  // failed one) in the session.  Entries before `written` may already be
  // freed and are not touched again.
  TABSSortedPageList& dirty = *s->DirtyPages;
  int32_t written = 0;
  try {
    // Item yields ascending page numbers, so pages are written in that order. The list itself
    // stays unchanged during the loop, which keeps the index valid.
    for (; written < dirty.Count(); ++written) {
      TABSPage* p = dirty.Item(written);
      InternalWritePage(p);
      p->SetIsDirty(false);
      // The committed image replaces any other copy of the page in the cache.
      if (TABSPage* old = FSharedPages->Find(p->PageNo())) {
        FSharedPages->Delete(p->PageNo());
        FreePageObject(old);
      }
      // A full cache evicts nothing here; the written page is recycled instead.
      if (FSharedPages->Count() < FCacheCapacity) {
        FSharedPages->Insert(p);
        p->SetParentList(FSharedPages.get());
      } else {
        p->SetParentList(nullptr);
        RecyclePage(p);
      }
    }
  } catch (...) {
    // If the third write fails, written is 2: the first two entries leave, and the failed page
    // stays first in the list.
    dirty.DeleteFirst(written);
    throw;
  }
  dirty.Clear();
}

void TABSPageManager::CancelChanges(int32_t SessionID) {
  // Counted before the checks, so the number rises even when the session has no record or the
  // cancel is refused.
  ++FCancelCount;
  TABSSessionPageInfo* s = FindSessionInfo(SessionID);
  if (!s) return;
  // All pages are checked before the first is freed, so a refused cancel leaves the session's
  // lists as they were.
  for (int32_t i = 0; i < s->DirtyPages->Count(); ++i) {
    TABSPage* p = s->DirtyPages->Item(i);
    if (!p->IsDirty()) throw EABSException(ABSErr::InvalidIndexPage);
    if (p->UseCount() > 0) throw EABSException(ABSErr::CannotRemoveUsedPage);
  }
  for (int32_t i = 0; i < s->DirtyPages->Count(); ++i) RecyclePage(s->DirtyPages->Item(i));
  s->DirtyPages->Clear();
  s->RemovedPageNumbers->SetSize(0);
  // Every allocated page is released even when one release fails, so a
  // rollback never leaks the rest; the first failure is reported.
  std::exception_ptr first;
  for (int32_t i = 0; i < s->AddedPageNumbers->ItemCount; ++i) {
    try {
      InternalReleaseAddedPage(s->AddedPageNumbers->Items[size_t(i)]);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  // Emptied even after a failed release, so a second CancelChanges does not release the same
  // numbers again.
  s->AddedPageNumbers->SetSize(0);
  if (first) std::rethrow_exception(first);
}

}  // namespace qd4
