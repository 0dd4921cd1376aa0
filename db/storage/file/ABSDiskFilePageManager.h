// The page manager of one database file: creates and opens the file and
// validates its header, maps page numbers to offsets, reads and writes pages
// (encrypted when the database has a password), allocates and frees pages
// through the free-space map, hands out object ids, owns the lock bytes of
// the header area and commits a session's pages under the header lock with
// a crash marker in the header.
//
// Commit: the header is re-read; the committed bytes of every page the
// commit changes go to the commit journal (ABSCommitJournal.h); the header
// is marked "being written" (WriteChangesState 1) and written; the
// session's dirty pages are written in page order (a run of adjacent pages
// in one system call), its released pages freed and the free-space map
// pages kept in memory written; then State + 1 and WriteChangesState 2 are
// written and the journal is emptied.  A flushed commit (SetSyncCommit)
// survives a power cut: the file is synced first when it holds unsynced
// writes (always in multi-user mode), the journal before the header is
// marked, the file again before the header that ends the commit and once
// more after it.
// A process that dies in between leaves the marker and the journal; the
// next open for writing (or, in multi-user mode, the next process that takes
// the header lock or reads a table) plays the journal back, so the commit is
// undone as a whole and the marker goes.  A marker without its journal
// stays: the open reports that repair is needed, and a later commit keeps
// it, so the file stays marked until it is repaired.  A commit that fails
// while its process lives on is undone from its journal at once when the
// failure came before the pages' bookkeeping (the session keeps its pages
// for a retry or a rollback); after that, the retry of this manager's own
// failed commit, which writes every page it kept, takes its marker off, and
// until then the journal of its first attempt is kept.  The header lock is
// released on every path.
//
// Pages a transaction allocates are counted in the header's
// UncommittedPageCount until it commits or rolls back; the first session of
// a file with a count left frees the pages of transactions that never ended
// (FreeUncommittedPages).
//
// Multi-user: a cached page is used without a file access only when the
// table pages cache manager vouches for it (see there); otherwise its State
// is compared with the file first.  Single-user: every cached page is valid.
//
// Lock waits retry LockRetryCount times, LockRetryDelayMS apart (4500 x 20 ms
// by default, about 90 seconds).  Callers serialise every call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "db/core/ABSCrypto.h"
#include "db/core/ABSErrors.h"
#include "db/storage/file/ABSCommitJournal.h"
#include "db/storage/file/ABSDiskFile.h"
#include "db/storage/file/ABSDiskTablePagesCacheManager.h"
#include "db/storage/file/ABSFreeSpace.h"
#include "db/storage/pages/ABSFileFormat.h"
#include "db/storage/pages/ABSPageManager.h"

namespace qd4 {

class TABSDiskPageManager : public TABSPageManager {
 public:
  TABSDiskPageManager();
  ~TABSDiskPageManager() override;  // closes the database

  // DatabaseFileIsInCreateAndOpenDatabase when a file is open.  Writes the header area of a new, page-less
  // file; an invalid geometry is InvalidDatabaseFormat.
  void CreateAndOpenDatabase(const UnicodeString& DatabaseFileName, const TABSPassword& Password, int32_t PageSize,
                             int32_t ExtentPageCount);
  // DatabaseFileIsInOpenDatabase when a file is open.  ReadOnly may be set by the writability test;
  // RepairNeeded reports an interrupted commit or an old version.  An open
  // for writing plays back a journal a killed commit left and removes what a
  // killed maintenance left (ABSMaintenanceFiles.h).  Errors:
  // DatabaseIsLockedRecover (header locked), InvalidFileFormat (signature), InvalidDatabaseFormat (format, geometry),
  // CannotOpenDatabaseDiskFilePageManagerOpenDatabase2 (password).  On any error the file is closed again.
  void OpenDatabase(const UnicodeString& DatabaseFileName, const TABSPassword& Password, bool& ReadOnly,
                    bool& RepairNeeded, bool Exclusive, bool& aMultiUser);
  // Closes the file (failures are swallowed) and empties the page cache.
  void CloseDatabase();

  int32_t GetPageCount() override;
  bool IsPageTableStateValid(int32_t SessionID, TABSPage* Page) override;
  void SetPageTableState(int32_t SessionID, TABSPage* Page) override;
  void InternalAddPage(TABSPage* aPage) override;
  void InternalAddPageForFill(TABSPage* aPage) override;
  void InternalRemovePage(int32_t PageNo) override;
  void InternalReleaseAddedPage(int32_t PageNo) override;
  bool InternalReadPage(TABSPage* aPage) override;
  void InternalWritePage(TABSPage* aPage) override;
  int32_t InternalReadPageState(int32_t PageNo) override;
  void InternalWritePageState(int32_t PageNo, int32_t PageState);
  void RemovePage(int32_t SessionID, int32_t PageNo) override;
  // PFS and EAM pages are not read through the cache.
  void CheckPageNoForRead(int32_t PageNo) override;
  // Single-user, unencrypted and mapped: the page in the file's mapping,
  // which only this manager's writes change.  An exclusive open lends every
  // read; a shared one whose file holds no other writer (SetSoleWriter) only
  // scattered ones, whose pages a pread would mostly read once a row, while
  // a walk through the pages in turn reads each once through the cache and
  // keeps the process's resident pages to the cache's.
  bool LendPage(int32_t PageNo, TABSPage& Into, bool Scattered) override;
  bool CachedPagesStayValid() const override { return !FMultiUser; }
  const uint8_t* PeekPage(int32_t PageNo) override;
  void ApplyChanges(int32_t SessionID) override;
  // Commits that are to be durable, against a power cut too (see above).
  void SetSyncCommit(bool Sync) { FSyncCommit = Sync; }

  // Every change of the file first passes CheckWritable: DatabaseFileOpenReadOnly when the file
  // is open read-only, DatabaseFileHeldReadOnly when the database data refused writes because
  // other processes hold the file (the message names their mode).  Nothing
  // has been changed when it raises.
  void CheckWritable() const;
  void RefuseWritesHeldElsewhere(bool MultiUserHolders) {
    FHeldElsewhere = true;
    FHeldMultiUser = MultiUserHolders;
  }
  bool WritesRefused() const { return ReadOnly() || FHeldElsewhere; }
  // The database data holds the single-user claim of a writable open (or
  // has let it go): the file's reads may come from its mapping
  // (TABSDatabaseFile::SetSoleWriter).
  void SetSoleWriter(bool Value) { FDatabaseFile->SetSoleWriter(Value && !WritesRefused()); }

  // InvalidPageNo for page -1.
  int64_t GetPageOffset(int32_t PageNo) const;
  // Direct, unencrypted access to part of a page (InvalidPageOffsetReadPageRegion / InvalidPageOffsetWritePageRegion
  // when the region passes the page end).
  void ReadPageRegion(void* Buffer, int32_t PageNo, int32_t Offset, int32_t Count);
  void WritePageRegion(const void* Buffer, int32_t PageNo, int32_t Offset, int32_t Count);
  void WriteEmptyPage(int32_t PageNo);

  // The whole pages the file holds, which a damaged header's page count may
  // pass: walks over every page stop here.
  int32_t PagesInFile();

  void ExtendFile(int32_t PageCount);
  void TruncateFile(int32_t PageCount);
  void TruncateDatabase();

  bool LockFreeSpaceManager();
  bool UnlockFreeSpaceManager();
  bool LockTables();
  bool UnlockTables();
  bool LockDBHeader();  // nested per manager; one file lock
  bool UnlockDBHeader();
  bool LockLastObjectID();
  bool UnlockLastObjectID();
  bool LockPageByte(int32_t PageNo, int32_t Offset);
  bool UnlockPageByte(int32_t PageNo, int32_t Offset);
  bool IsPageByteLocked(int32_t PageNo, int32_t Offset);
  bool IsPageRegionLocked(int32_t PageNo, int32_t Offset, int32_t Count);

  // Calls Lock up to TryCount times, DelayMS apart; true at the first success.
  template <class F>
  static bool RetryLock(int32_t TryCount, int32_t DelayMS, F Lock);
  template <class F>
  bool RetryLock(F Lock) {
    return RetryLock(FLockRetryCount, FLockRetryDelayMS, Lock);
  }

  // Frees the pages that transactions which never ended left allocated:
  // pages the map marks used whose stored header no commit wrote (see
  // IsCommittedPageHeader).  Call only while no other process has the file
  // open, when none can have a transaction running.  Nothing is done when
  // the header counts no uncommitted page, the file is marked for repair or
  // cannot be written.  Answers the number of pages freed.
  int32_t FreeUncommittedPages();

  // DatabaseFileIsNotOpened closed, CannotGetNextObjectID locked.  A read-only open stores nothing and answers
  // ids from a process-wide counter above the stored value.
  int32_t GetNextObjectID(int32_t TryCount = 0, int32_t DelayMS = 0);
  void InitObjectID(int32_t TryCount = 0, int32_t DelayMS = 0);

  // Header area I/O.  Under an exclusive open the header is read from the
  // file once; later reads keep the copy in memory, which every change of
  // the file header goes through.  Multi-user, a read under the header lock
  // that finds the crash marker of another process's commit plays its
  // journal back first (the process died: a live commit holds the lock).
  void ReadDBHeader();
  // Multi-user: call under a table lock before what the table holds is read
  // from the file.  A commit cut by the death of its process leaves the
  // file as far as it got, and the locks it held are freed at once; its
  // journal is played back here (one byte read when the file is unmarked).
  // A read-only open cannot play it back and raises CannotReadDatabaseFile.  DatabaseIsLockedRecover when the
  // header lock cannot be had.
  void RecoverDeadCommit();
  void WriteDBHeader();
  // The free-space counters in memory changed and wait for the next header
  // write (exclusive open or map kept in memory only; a re-read keeps them).
  void NoteDBHeaderCountersChanged();
  // The process alone may change the file (it holds the single-user claim):
  // the free-space map and the header's counters are kept in memory from
  // now on and written with each commit, as under an exclusive open, which
  // spares every page allocation its reads and writes of the map.  Nothing
  // for a file this open cannot write.
  void KeepFreeSpaceMapInMemory();
  // Writes what the map kept in memory holds beyond the last commit (the
  // allocations and releases of rollbacks); call before the process gives
  // up the single-user claim.
  void FlushFreeSpaceMap();

  TABSDatabaseFreeSpaceManager* FreeSpaceManager() const { return FDatabaseFreeSpaceManager.get(); }
  TABSDatabaseFile* DatabaseFile() const { return FDatabaseFile.get(); }
  TABSDBHeader* DBHeader() { return &FDBHeader; }
  const TABSCryptoHeader& CryptoHeader() const { return FCryptoHeader; }
  TABSPassword* Password() { return &FPassword; }
  TABSDiskTablePagesCacheManager* TablePagesCacheManager() const { return FTablePagesCacheManager.get(); }
  const TABSLockedBytes& LockedBytes() const { return FLockedBytes; }
  bool Exclusive() const { return FExclusive; }
  bool IsOpened() const { return FDatabaseFile->IsOpened(); }
  bool Encrypted() const { return FDBHeader.Encrypted != 0; }
  bool ReadOnly() const { return FDatabaseFile->AccessMode() == amReadOnly; }
  int64_t OffsetToDBHeader() const { return FOffsetToDBHeader; }
  int64_t OffsetToFirstPage() const { return FOffsetToFirstPage; }
  int64_t OffsetToLockedBytes() const { return FOffsetToLockedBytes; }
  int32_t LockRetryCount() const { return FLockRetryCount; }
  void SetLockRetry(int32_t Count, int32_t DelayMS) {
    FLockRetryCount = Count;
    FLockRetryDelayMS = DelayMS;
  }
  bool IsSystemPage(int32_t PageNo) const;
  // A count that never goes back, raised by everything that may change what
  // a page read returns: page writes, allocations and releases, a session's
  // cancelled changes, opening and closing, and in multi-user mode every
  // read from the file and every table state loaded from it (another
  // process may have changed both).  What was learnt from pages at one
  // value holds while it stays.
  uint64_t StoreChanges() const { return FStoreChanges + CancelCount(); }
  void NoteStoreChanged() { ++FStoreChanges; }

 private:
  void CheckOpened(const TABSError& ErrorCode) const;
  void ReadCryptoHeader();
  void WriteCryptoHeader();
  void ReadLockedBytes();
  void WriteLockedBytes();
  void SetGeometry(int32_t PageSize);
  void ResetOffsets(int64_t H);
  void FreeSharedPages();
  // Advances the page's State and encrypts its data area when the file asks
  // for it; true when it did (RestorePlain undoes that after the write).
  bool PrepareWrite(TABSPage* aPage);
  void RestorePlain(TABSPage* aPage);
  // Writes the session's dirty pages that it does not release, adjacent
  // pages in one call, and lists them in FCommitWritten.
  void WriteCommitPages(int32_t SessionID);

  std::unique_ptr<TABSDatabaseFreeSpaceManager> FDatabaseFreeSpaceManager;
  std::unique_ptr<TABSDatabaseFile> FDatabaseFile;
  std::unique_ptr<TABSDiskTablePagesCacheManager> FTablePagesCacheManager;
  TABSDBHeader FDBHeader;
  uint8_t FFileHeader[DBHeaderSize] = {};  // the header's bytes as last read from or written to the file
  TABSCryptoHeader FCryptoHeader;
  TABSPassword FPassword;
  TABSLockedBytes FLockedBytes;
  int32_t FLockDBHeaderCount = 0;
  bool FHeaderCurrent = false;          // FDBHeader is the file's (exclusive open)
  bool FHeaderCountersUnsaved = false;  // its space counters lead the file's
  bool FExclusive = false;
  bool FHeldElsewhere = false;  // the single-user claim went to another process
  bool FHeldMultiUser = false;  // ... whose holders are multi-user
  bool FOwnRepairMark = false;  // the file's crash marker is this manager's failed commit's
  bool FSyncCommit = false;
  TABSCommitJournal FJournal;
  // Plays back a journal that a commit which never ended left (call under
  // the header lock); true when it did, the header then read again.
  bool RecoverJournal();
  // After this manager's commit failed before the pages' bookkeeping, under
  // its header lock: plays its journal back, so the file is as before it.
  // What cannot be played back stays for a retry or the next open.
  void UndoFailedCommit();
  int64_t FOffsetToDBHeader = DefaultOffsetToDBHeader;
  int64_t FOffsetToCryptoHeader = DefaultOffsetToCryptoHeader;
  int64_t FOffsetToLockedBytes = DefaultOffsetToLockedBytes;
  int64_t FOffsetToLastObjectID = DefaultOffsetToLastObjectID;
  int64_t FOffsetToFirstPage = DefaultOffsetToFirstPage;
  // Pages of the commit in progress already written, in the order the base
  // commit files them; its write of each is skipped.
  std::vector<TABSPage*> FCommitWritten;
  size_t FCommitNext = 0;
  uint64_t FStoreChanges = 0;
  int32_t FLockRetryCount = 4500;
  int32_t FLockRetryDelayMS = 20;
};

}  // namespace qd4

#include "platform/rtl/Sync.h"

namespace qd4 {

template <class F>
bool TABSDiskPageManager::RetryLock(int32_t TryCount, int32_t DelayMS, F Lock) {
  for (int32_t i = 0; i < TryCount; ++i) {
    if (Lock()) return true;
    Sleep(uint32_t(DelayMS));
  }
  return false;
}

}  // namespace qd4
