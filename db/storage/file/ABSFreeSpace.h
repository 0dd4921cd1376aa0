// The free-space map of a database file: which page a new page gets, marking
// pages used and free, growing the file when nothing is free and shrinking
// it when its tail is unused.
//
// The map lives in system pages: PFS pages (one bit per page, 1 = used) and
// EAM pages (two bits per extent: 3 = all used, 1 = some free, 0 = never
// computed).  Map changes are made outside any transaction.
//
// Shared open: every change is made directly in the file under the
// file-header byte lock, with the header's counters re-read first and saved
// after, so all processes see one map; map pages are not kept.
// Exclusive open, or an open whose process alone may change the file (it
// holds the single-user claim, KeepMapInMemory): no other process can
// change the map, so its pages and the header's counters are kept in memory
// and changed there; FlushMapPages
// writes the changed pages (the page manager's commit does, before the
// header that ends it, and so does closing the file).  A process that dies
// before leaves the file's map as the last commit wrote it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>

#include "db/core/ABSErrors.h"
#include "db/storage/pages/ABSFileFormat.h"

namespace qd4 {

class TABSDiskPageManager;
class TABSPage;

class TABSDatabaseFreeSpaceManager {
 public:
  // aPageManager must be open and outlive this object.
  explicit TABSDatabaseFreeSpaceManager(TABSDiskPageManager* aPageManager);
  ~TABSDatabaseFreeSpaceManager();

  // A page number now marked used in the file (DesiredStartPageNo is not
  // consulted), counted in the header's UncommittedPageCount until its
  // transaction ends: its commit lowers the count, a rollback frees the page
  // with FreePage(Uncommitted).  DatabaseIsLockedGetPage when the header lock
  // cannot be had.
  int32_t GetPage(int32_t DesiredStartPageNo = -1);
  // Marks the page free and may shrink the file; Uncommitted: the page was
  // counted as uncommitted and no longer is.  DatabaseIsLockedFreePage when the header lock
  // cannot be had; PageAlreadyFree when the page is already free; PageCannotBeAddressedSetPageUsageInPFS /
  // PageCannotBeAddressedUpdateExtentUsageInEAM when it lies outside the file.
  void FreePage(int32_t PageNo, bool Uncommitted = false);
  // CannotDeletePFSOrEAMPage for a PFS or EAM page.
  void CheckPageNoForSystemPages(int32_t PageNo) const;
  bool IsSystemPage(int32_t PageNo) const { return FGeometry.IsSystemPage(PageNo); }
  // The page's bit in its PFS page; false for a part of the map never used.
  bool GetPageUsageFromPFS(int32_t PageNo);

  int32_t AddPagesStep() const { return GetAddPagesStep(); }
  int32_t DelPagesStep() const { return GetAddPagesStep(); }
  bool SuppressDBHeaderErrors() const { return FSuppressDBHeaderErrors; }
  void SetSuppressDBHeaderErrors(bool v) { FSuppressDBHeaderErrors = v; }
  const TABSSystemPageGeometry& Geometry() const { return FGeometry; }

  // True under an exclusive open or after KeepMapInMemory: map changes wait
  // for FlushMapPages.
  bool KeepsMapInMemory() const { return FInMemory; }
  // From now on the map is kept in memory; call only while no other process
  // can change the file, with the page manager's header just read.
  void KeepMapInMemory();
  // Writes the map pages changed in memory since the last call, in page
  // order; a page whose write fails stays to be written again.
  void FlushMapPages();
  // The map pages FlushMapPages would write.
  const std::set<int32_t>& ChangedMapPages() const { return FChangedMapPages; }
  // Forgets kept map pages at or past PageCount (the file was cut there).
  void DropMapPagesFrom(int32_t PageCount);

 private:
  class TMapPage;

  // A kept map page.  Its bytes before ScanFrom are all 0xFF (nothing free
  // there), so the searches for a free page start at ScanFrom.
  struct TKeptMapPage {
    std::unique_ptr<TABSPage> Page;
    int32_t ScanFrom = 0;
  };
  // The kept copy of a map page, read from the file when not kept yet.
  TKeptMapPage* KeptMapPage(int32_t PageNo, uint16_t ExpectedType);
  void ReadMapPage(TABSPage* P, int32_t PageNo, uint16_t ExpectedType);
  void MapPageChanged(TABSPage* P);

  // Body under the header lock with the counters loaded before and saved after.
  template <class F>
  void UnderHeaderLock(const TABSError& LockError, F Body);
  int32_t GetAddPagesStep() const;
  int32_t LastPFSOrdinal() const;
  int32_t LastEAMOrdinal() const;
  void LoadHeaderCounters();
  void SaveHeaderCounters();
  void SetPageUsage(int32_t PageNo, bool Used);
  void SetPageUsageInPFS(int32_t PageNo, bool Used);
  void UpdateExtentUsageInEAM(int32_t PageNo);
  int32_t FindFreePage();
  int32_t FindFreePageInEAMPage(int32_t Ordinal);
  int32_t ExtendDatabase();
  int32_t FindLastUsedPage();
  void ShrinkDatabase();
  void MakeMapPage(int32_t PageNo, uint16_t PageType);

  TABSDiskPageManager* LPageManager;
  int32_t FPageCountInExtent;
  TABSSystemPageGeometry FGeometry;
  int32_t FLastUsedPageNo = -1;
  int32_t FTotalPageCount = 0;
  int32_t FUncommittedPageCount = 0;
  bool FSuppressDBHeaderErrors = false;
  bool FInMemory = false;
  std::unordered_map<int32_t, TKeptMapPage> FMapPages;
  std::set<int32_t> FChangedMapPages;
};

}  // namespace qd4
