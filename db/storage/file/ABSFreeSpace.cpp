/*
 * Allocates and frees the pages of a database file through two maps stored in the file: a PFS page
 * holds one bit per page, an EAM page two bits per extent. GetPage and FreePage run inside
 * UnderHeaderLock, which loads the header's counters before the change and stores them after it.
 * An allocation looks for an extent with room, then for a free page, and grows the file when there
 * is none. A release clears the bit, finds the new last used page and cuts a long free tail. Map
 * pages are written at once, or kept in memory until FlushMapPages.
 */
#include "db/storage/file/ABSFreeSpace.h"

#include <algorithm>

#include "db/core/ABSException.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/pages/ABSPage.h"

namespace qd4 {

// A map page to read and change: the kept copy under an exclusive open,
// otherwise a private one read from the file and written back by Write.
class TABSDatabaseFreeSpaceManager::TMapPage {
 public:
  TMapPage(TABSDatabaseFreeSpaceManager& fsm, int32_t PageNo, uint16_t ExpectedType, const TABSError& TypeError)
      : F(fsm) {
    if (F.FInMemory) {
      TKeptMapPage* k = F.KeptMapPage(PageNo, ExpectedType);
      P = k->Page.get();
      // The search start lives in the kept entry, so it outlasts this object and the next search
      // skips the full bytes already passed.
      FScanFrom = &k->ScanFrom;
    } else {
      Own = std::make_unique<TABSPage>(F.LPageManager);
      P = Own.get();
      F.ReadMapPage(P, PageNo, ExpectedType);
    }
    // A page of another type raises the caller's error before its bytes are taken for map bits.
    CheckPageType(P->PageHeader().PageType(), ExpectedType, TypeError);
  }
  uint8_t* Data() { return P->PageData(); }
  int32_t Size() const { return P->PageDataSize(); }
  void Write() { F.MapPageChanged(P); }
  // Where a search for a byte other than 0xFF starts; Found records where
  // one ended (Size() when none was), Set a byte stored at Index.
  int32_t ScanFrom() const { return *FScanFrom; }
  void Found(int32_t Index) { *FScanFrom = Index; }
  void Set(int32_t Index, uint8_t Value) {
    Data()[Index] = Value;
    // Keeps the rule that every byte before the search start is 0xFF: a byte that gains room pulls
    // the start back to it.
    if (Value != 0xFF) *FScanFrom = std::min(*FScanFrom, Index);
  }

 private:
  TABSDatabaseFreeSpaceManager& F;
  std::unique_ptr<TABSPage> Own;
  TABSPage* P = nullptr;
  int32_t FOwnScanFrom = 0;  // a private copy is searched from its start
  int32_t* FScanFrom = &FOwnScanFrom;
};

void TABSDatabaseFreeSpaceManager::ReadMapPage(TABSPage* P, int32_t PageNo, uint16_t ExpectedType) {
  P->SetPageNo(PageNo);
  P->SetSessionID(SYSTEM_SESSION_ID);
  if (!LPageManager->InternalReadPage(P))
    throw EABSException(ABSErr::ErrorReadingDatabaseFilePage, {PageNo, int(ExpectedType)});
}

TABSDatabaseFreeSpaceManager::TKeptMapPage* TABSDatabaseFreeSpaceManager::KeptMapPage(int32_t PageNo,
                                                                                      uint16_t ExpectedType) {
  auto it = FMapPages.find(PageNo);
  if (it != FMapPages.end()) return &it->second;
  auto p = std::make_unique<TABSPage>(LPageManager);
  // The page is read before it is entered, so a failed read leaves no entry and the next call
  // tries again.
  ReadMapPage(p.get(), PageNo, ExpectedType);
  return &FMapPages.emplace(PageNo, TKeptMapPage{std::move(p), 0}).first->second;
}

void TABSDatabaseFreeSpaceManager::MapPageChanged(TABSPage* P) {
  if (FInMemory) FChangedMapPages.insert(P->PageNo());
  else LPageManager->InternalWritePage(P);
}

void TABSDatabaseFreeSpaceManager::FlushMapPages() {
  while (!FChangedMapPages.empty()) {
    // Pages go out in ascending order, and each leaves the set only after its write. When a write
    // throws, that page and the rest stay listed for the next flush.
    auto first = FChangedMapPages.begin();
    auto it = FMapPages.find(*first);
    if (it != FMapPages.end()) LPageManager->InternalWritePage(it->second.Page.get());
    FChangedMapPages.erase(first);
  }
}

void TABSDatabaseFreeSpaceManager::DropMapPagesFrom(int32_t PageCount) {
  // Kept pages at or past the new page count must go, or a later flush would write them beyond the
  // end of the file.
  std::erase_if(FMapPages, [&](const auto& e) { return e.first >= PageCount; });
  FChangedMapPages.erase(FChangedMapPages.lower_bound(PageCount), FChangedMapPages.end());
}

TABSDatabaseFreeSpaceManager::TABSDatabaseFreeSpaceManager(TABSDiskPageManager* aPageManager)
    : LPageManager(aPageManager),
      FPageCountInExtent(aPageManager->DBHeader()->PageCountInExtent),
      FGeometry(aPageManager->PageDataSize(), aPageManager->DBHeader()->PageCountInExtent),
      FLastUsedPageNo(aPageManager->DBHeader()->LastUsedPageNo),
      FTotalPageCount(aPageManager->DBHeader()->TotalPageCount),
      FInMemory(aPageManager->Exclusive()) {}

TABSDatabaseFreeSpaceManager::~TABSDatabaseFreeSpaceManager() = default;

void TABSDatabaseFreeSpaceManager::KeepMapInMemory() {
  FInMemory = true;
  // Copies from before the switch are dropped, so each map page is read from the file again at its
  // first use.
  FMapPages.clear();
  FChangedMapPages.clear();
}

int32_t TABSDatabaseFreeSpaceManager::GetAddPagesStep() const {
  // With extents of 8 pages, a file of 50 pages has a step of 8 and one of 200 pages a step of 20.
  // ShrinkDatabase uses the same step, so file size changes in sizeable pieces both ways.
  return FTotalPageCount == 0 ? 6 : std::max(FPageCountInExtent, FTotalPageCount / 10);
}

int32_t TABSDatabaseFreeSpaceManager::LastPFSOrdinal() const {
  return FTotalPageCount <= 1 ? 0 : (FTotalPageCount - 1) / FGeometry.PFSPagesAddressed;
}

int32_t TABSDatabaseFreeSpaceManager::LastEAMOrdinal() const {
  return FTotalPageCount <= 1 ? 0 : (FTotalPageCount - 1) / FGeometry.EAMPagesAddressed;
}

void TABSDatabaseFreeSpaceManager::LoadHeaderCounters() {
  // With the map in memory the header in memory may lead the file, so it is not read again.
  if (!FInMemory) LPageManager->ReadDBHeader();
  FLastUsedPageNo = LPageManager->DBHeader()->LastUsedPageNo;
  FTotalPageCount = LPageManager->DBHeader()->TotalPageCount;
  FUncommittedPageCount = LPageManager->DBHeader()->UncommittedPageCount;
  // A last used page of -1 means that no page is in use. Otherwise it must lie below the page
  // count, which later offsets and map lookups build on.
  if (FTotalPageCount < 0 || FLastUsedPageNo < -1 || FLastUsedPageNo >= std::max(FTotalPageCount, 1))
    throw EABSException(ABSErr::InvalidDatabaseFormat);
}

void TABSDatabaseFreeSpaceManager::SaveHeaderCounters() {
  TABSDBHeader* h = LPageManager->DBHeader();
  // Unchanged counters cost no header write, which lets callers save at every step where the order
  // matters.
  if (h->LastUsedPageNo == FLastUsedPageNo && h->TotalPageCount == FTotalPageCount &&
      h->UncommittedPageCount == FUncommittedPageCount)
    return;
  h->LastUsedPageNo = FLastUsedPageNo;
  h->TotalPageCount = FTotalPageCount;
  h->UncommittedPageCount = FUncommittedPageCount;
  if (FInMemory) LPageManager->NoteDBHeaderCountersChanged();
  else LPageManager->WriteDBHeader();
}

void TABSDatabaseFreeSpaceManager::CheckPageNoForSystemPages(int32_t PageNo) const {
  if (PageNo >= 0 && FGeometry.IsSystemPage(PageNo)) throw EABSException(ABSErr::CannotDeletePFSOrEAMPage, {PageNo});
}

bool TABSDatabaseFreeSpaceManager::GetPageUsageFromPFS(int32_t PageNo) {
  int32_t pfs = FGeometry.PFSPageNo(PageNo);
  // A PFS page above the last used page covers nothing in use, so the answer is known without
  // reading it.
  if (FLastUsedPageNo < pfs) return false;
  TMapPage m(*this, pfs, ptPFS, ABSErr::WrongPageTypeOfPFSPage);
  int32_t bit = PageNo % FGeometry.PFSPagesAddressed;
  return (m.Data()[bit / 8] >> (bit % 8)) & 1;
}

// Runs Body with fresh counters while no other process can change them. When the lock cannot be
// had, LockError is raised before anything is read or changed.
template <class F>
void TABSDatabaseFreeSpaceManager::UnderHeaderLock(const TABSError& LockError, F Body) {
  // An exclusive open needs no byte lock: no other process has the file.
  if (!FInMemory && !LPageManager->RetryLock([this] { return LPageManager->LockDBHeader(); }))
    throw EABSException(LockError);
  // The counters are saved and the lock released on every path; a failure
  // of the body is the one reported.
  try {
    LoadHeaderCounters();
    Body();
  } catch (...) {
    try {
      // Whatever the body changed before it failed is still recorded, since map bits and file size
      // it has already altered are not taken back here.
      SaveHeaderCounters();
    } catch (...) {
    }
    if (!FInMemory) LPageManager->UnlockDBHeader();
    throw;
  }
  try {
    SaveHeaderCounters();
  } catch (...) {
    if (!FInMemory) LPageManager->UnlockDBHeader();
    throw;
  }
  if (!FInMemory) LPageManager->UnlockDBHeader();
}

int32_t TABSDatabaseFreeSpaceManager::GetPage(int32_t) {
  int32_t n = -1;
  UnderHeaderLock(ABSErr::DatabaseIsLockedGetPage, [&] {
    // The header goes out before the map bits it covers, so that a process
    // dying at any point leaves a map the next one can work with: a count
    // too high (the next sole open looks for the pages), a last-used page
    // number too high, or a page taken in the header but free in the map.
    ++FUncommittedPageCount;
    SaveHeaderCounters();
    n = FindFreePage();
    if (n == -1) {
      n = ExtendDatabase();
    } else {
      FLastUsedPageNo = std::max(FLastUsedPageNo, n);
      SaveHeaderCounters();
      SetPageUsage(n, true);
    }
  });
  return n;
}

void TABSDatabaseFreeSpaceManager::FreePage(int32_t PageNo, bool Uncommitted) {
  UnderHeaderLock(ABSErr::DatabaseIsLockedFreePage, [&] {
    // The bit is cleared first, while the old page count and last used page still hold: the range
    // checks need the one, the extent update the other, and the search for the new last used page
    // reads the cleared bit.
    SetPageUsage(PageNo, false);
    if (Uncommitted) FUncommittedPageCount = std::max(FUncommittedPageCount - 1, 0);
    FLastUsedPageNo = FindLastUsedPage();
    ShrinkDatabase();
  });
}

void TABSDatabaseFreeSpaceManager::SetPageUsage(int32_t PageNo, bool Used) {
  SetPageUsageInPFS(PageNo, Used);
  UpdateExtentUsageInEAM(PageNo);
}

void TABSDatabaseFreeSpaceManager::SetPageUsageInPFS(int32_t PageNo, bool Used) {
  if (PageNo < 0 || PageNo >= FTotalPageCount)
    throw EABSException(ABSErr::PageCannotBeAddressedSetPageUsageInPFS, {PageNo, FTotalPageCount});
  TMapPage m(*this, FGeometry.PFSPageNo(PageNo), ptPFS, ABSErr::WrongPageTypeSetPageUsageInPFS);
  // If a PFS page covers more than 21 pages, page 21 is bit 5 of byte 2, mask 0x20. Setting a set
  // bit or clearing a clear one raises, so a page is not handed out or freed twice unnoticed.
  int32_t bit = PageNo % FGeometry.PFSPagesAddressed;
  const uint8_t b = m.Data()[bit / 8];
  uint8_t mask = uint8_t(1u << (bit % 8));
  if (Used && (b & mask)) throw EABSException(ABSErr::PageAlreadyUsed, {PageNo});
  if (!Used && !(b & mask)) throw EABSException(ABSErr::PageAlreadyFree, {PageNo});
  m.Set(bit / 8, Used ? uint8_t(b | mask) : uint8_t(b & ~mask));
  m.Write();
}

void TABSDatabaseFreeSpaceManager::UpdateExtentUsageInEAM(int32_t PageNo) {
  if (PageNo < 0 || PageNo >= FTotalPageCount)
    throw EABSException(ABSErr::PageCannotBeAddressedUpdateExtentUsageInEAM, {PageNo, FTotalPageCount});
  TMapPage eam(*this, FGeometry.EAMPageNo(PageNo), ptEAM, ABSErr::WrongPageTypeUpdateExtentUsageInEAM);
  int32_t x = PageNo / FPageCountInExtent;
  int32_t used = 0, free = 0;
  // The extent's bits, reading each PFS page they lie on once.
  std::unique_ptr<TMapPage> pfs;
  int32_t pfsNo = -1;
  // One used and one free page settle the answer, so the loop stops there. Pages of the extent
  // past the end of the file have no bit set and count as free, so an extent cut off by the end is
  // not marked full.
  for (int32_t i = 0; i < FPageCountInExtent && !(used && free); ++i) {
    const int32_t n = x * FPageCountInExtent + i, p = FGeometry.PFSPageNo(n);
    bool u = false;
    if (FLastUsedPageNo >= p) {  // a part of the map never used holds no page in use
      if (p != pfsNo) pfs = std::make_unique<TMapPage>(*this, pfsNo = p, ptPFS, ABSErr::WrongPageTypeOfPFSPage);
      const int32_t bit = n % FGeometry.PFSPagesAddressed;
      u = (pfs->Data()[bit / 8] >> (bit % 8)) & 1;
    }
    (u ? used : free)++;
  }
  // 3 is a full extent, 0 an empty one and 1 a mixed one. With 8 pages per extent, page 21 lies in
  // extent 2, which is bits 4 and 5 of byte 0; if it becomes mixed, 0x03 turns into 0x13.
  uint8_t v = (used && !free) ? 3 : (!used && !free) ? 0 : 1;
  int32_t e = x % FGeometry.EAMExtentsAddressed;
  const uint8_t b = eam.Data()[e / 4];
  int shift = (e % 4) * 2;
  uint8_t nb = uint8_t((b & ~(3u << shift)) | (v << shift));
  if (nb == b) return;
  eam.Set(e / 4, nb);
  eam.Write();
}

int32_t TABSDatabaseFreeSpaceManager::FindFreePage() {
  if (FLastUsedPageNo == -1) return -1;
  int32_t last = LastEAMOrdinal();
  // The last EAM page is tried first, then the others from the start of the file.
  int32_t n = FindFreePageInEAMPage(last);
  for (int32_t k = 0; n == -1 && k < last; ++k) n = FindFreePageInEAMPage(k);
  return n;
}

int32_t TABSDatabaseFreeSpaceManager::FindFreePageInEAMPage(int32_t Ordinal) {
  const int32_t P = FGeometry.PFSPagesAddressed, X = FPageCountInExtent;
  int64_t x = -1;
  {
    TMapPage eam(*this, FGeometry.EAMPageNoOfOrdinal(Ordinal), ptEAM, ABSErr::WrongPageTypeFindFreePageInEAMPage);
    int32_t i = eam.ScanFrom();
    while (i < eam.Size() && eam.Data()[i] == 0xFF) ++i;
    eam.Found(i);
    for (; i < eam.Size() && x < 0; ++i) {
      uint8_t b = eam.Data()[i];
      if (b == 0xFF) continue;
      for (int e = 0; e < 4; ++e)
        if (!((b >> (e * 2)) & 2)) {
          // Only a full extent has the upper of its two bits set, so empty and mixed ones both
          // qualify.
          x = int64_t(Ordinal) * FGeometry.EAMExtentsAddressed + i * 4 + e;
          break;
        }
    }
  }
  if (x < 0) return -1;
  // An extent may lie across two PFS pages. With 6 pages per extent and 800 pages per PFS page,
  // extent 133 holds pages 798 to 803, so first is 0 and last is 1.
  int64_t first = (x * X) / P, last = ((x + 1) * X - 1) / P;
  // The EAM also has entries for extents beyond the file. Landing on one means there is no free
  // page here, and the caller goes on to extend.
  if (first * P >= FTotalPageCount) return -1;
  while (last * P >= FTotalPageCount) --last;
  if (last < first) return -1;
  int64_t candidate = -1;
  for (int64_t k = first; k <= last; ++k) {
    TMapPage pfs(*this, int32_t(k * P), ptPFS, ABSErr::WrongPageTypeFindFreePageInEAMPage);
    // The extent only selects the PFS page; the search covers that whole page, so the page found
    // may lie in another extent.
    int32_t i = pfs.ScanFrom();
    while (i < pfs.Size() && pfs.Data()[i] == 0xFF) ++i;
    pfs.Found(i);
    // A map page whose own bit an interrupted extension left unset is never
    // handed out.
    for (; i < pfs.Size() && candidate < 0; ++i) {
      uint8_t b = pfs.Data()[i];
      if (b == 0xFF) continue;
      for (int bit = 0; bit < 8 && candidate < 0; ++bit) {
        const int64_t c = k * P + int64_t(i) * 8 + bit;
        if (!((b >> bit) & 1) && c < FTotalPageCount && !FGeometry.IsSystemPage(int32_t(c))) candidate = c;
      }
    }
    if (candidate >= 0) break;
  }
  return (candidate >= 0 && candidate < FTotalPageCount) ? int32_t(candidate) : -1;
}

void TABSDatabaseFreeSpaceManager::MakeMapPage(int32_t PageNo, uint16_t PageType) {
  auto p = std::make_unique<TABSPage>(LPageManager);
  p->SetPageNo(PageNo);
  p->SetSessionID(SYSTEM_SESSION_ID);
  p->AllocPageBuffer();
  p->PageHeader().SetPageType(PageType);
  // A PFS page is the first page it covers, so this bit marks the page itself as used. In an EAM
  // page the same value marks the first extent as mixed.
  p->PageData()[0] = 1;
  if (!FInMemory) {
    LPageManager->InternalWritePage(p.get());
    return;
  }
  FMapPages[PageNo] = TKeptMapPage{std::move(p), 0};
  FChangedMapPages.insert(PageNo);
}

int32_t TABSDatabaseFreeSpaceManager::ExtendDatabase() {
  // Without a used page the old ordinals are -1, so all map pages are made anew from ordinal 0,
  // even where the file still has pages.
  bool empty = FLastUsedPageNo == -1;
  int32_t oldPFS = empty ? -1 : LastPFSOrdinal();
  int32_t oldEAM = empty ? -1 : LastEAMOrdinal();
  int32_t c = FLastUsedPageNo + 1;
  while (FGeometry.IsSystemPage(c)) ++c;
  int64_t s = GetAddPagesStep();
  // When map pages push c past the usual step, the step grows until page c exists. The loop below
  // then keeps the file from ending on a map page.
  if (c >= FTotalPageCount + s) s = int64_t(c) - FTotalPageCount + 1;
  while (FGeometry.IsSystemPage(int32_t(FTotalPageCount + s - 1))) ++s;
  if (int64_t(FTotalPageCount) + s > INT32_MAX / 2)
    throw EABSException(ABSErr::PageCannotBeAddressedSetPageUsageInPFS, {c, FTotalPageCount});
  LPageManager->ExtendFile(int32_t(s));
  // The count has to be taken over from the header here, or the next save would put the old one
  // back.
  FTotalPageCount = LPageManager->DBHeader()->TotalPageCount;
  // Growth from 795 to 874 pages with 800 pages per PFS page raises the last PFS ordinal from 0 to
  // 1, so page 800 becomes a map page.
  int32_t newPFS = LastPFSOrdinal(), newEAM = LastEAMOrdinal();
  for (int32_t k = oldPFS + 1; k <= newPFS; ++k) MakeMapPage(k * FGeometry.PFSPagesAddressed, ptPFS);
  for (int32_t k = oldEAM + 1; k <= newEAM; ++k) MakeMapPage(FGeometry.EAMPageNoOfOrdinal(k), ptEAM);
  // This must precede the extent updates below, which treat every PFS page above the last used
  // page as empty.
  FLastUsedPageNo = c;
  while (FGeometry.IsSystemPage(FLastUsedPageNo)) ++FLastUsedPageNo;
  // The new size and map pages are in place; the header now, the bits after.
  SaveHeaderCounters();
  // Only EAM pages need marking, as MakeMapPage has set each new PFS page's own bit.
  for (int32_t k = oldEAM + 1; k <= newEAM; ++k) SetPageUsageInPFS(FGeometry.EAMPageNoOfOrdinal(k), true);
  for (int32_t k = oldPFS + 1; k <= newPFS; ++k) UpdateExtentUsageInEAM(k * FGeometry.PFSPagesAddressed);
  SetPageUsage(FLastUsedPageNo, true);
  return FLastUsedPageNo;
}

int32_t TABSDatabaseFreeSpaceManager::FindLastUsedPage() {
  if (FLastUsedPageNo == -1) return -1;
  const int32_t P = FGeometry.PFSPagesAddressed;
  for (int32_t k = LastPFSOrdinal(); k >= 0; --k) {
    TMapPage pfs(*this, k * P, ptPFS, ABSErr::WrongPageTypeFindLastUsedPage);
    for (int32_t i = pfs.Size() - 1; i >= 0; --i) {
      uint8_t b = pfs.Data()[i];
      if (b == 0) continue;
      for (int bit = 7; bit >= 0; --bit) {
        if (!((b >> bit) & 1)) continue;
        int32_t n = k * P + i * 8 + bit;
        // Map pages are passed over, so a file holding nothing else gives -1 and counts as empty.
        if (!FGeometry.IsSystemPage(n)) return n;
      }
    }
  }
  return -1;
}

void TABSDatabaseFreeSpaceManager::ShrinkDatabase() {
  int32_t s = GetAddPagesStep();
  int32_t t = FTotalPageCount - FLastUsedPageNo - 1;
  // Only whole steps are cut. With 200 pages, extents of 8 and last used page 150, the step is 20
  // and the tail 49 pages, so 40 go and 160 stay; the 9 free pages left serve the next
  // allocations.
  if (t >= s) {
    // The lower last-used page number reaches the header before the
    // smaller page count does.
    SaveHeaderCounters();
    LPageManager->TruncateFile((t / s) * s);
    FTotalPageCount = LPageManager->DBHeader()->TotalPageCount;
  }
}

}  // namespace qd4
