/*
 * Runs one database file for all sessions of this process that share it. The first ConnectSession
 * opens the file, building the page manager, system directory, session list, table list and lock
 * manager in that order, and the last DisconnectSession closes it again. In between, table list
 * calls and commits work on those shared objects under FCSect. The lock is taken again by nested
 * calls, such as DisconnectSession into Rollback and CloseDatabase, so it has to be re-entrant.
 * FMultiUser decides whether table locks are used and the table list is reloaded before use.
 */
#include "db/storage/engines/ABSDiskDatabaseData.h"

#include <algorithm>

#include "db/core/ABSException.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskTableData.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/file/ABSLocks.h"
#include "db/storage/file/ABSSystemDirectory.h"
#include "db/storage/file/ABSTableList.h"
#include "platform/rtl/CodePage.h"

namespace qd4 {

namespace {

TABSDatabaseData* MakeDiskDatabaseData(const TABSLocalSession& Session) {
  auto* d = new TABSDiskDatabaseData();
  d->SetDatabaseName(Session.FDatabaseFileName);
  d->SetSessionName(Session.FSessionName);
  d->SetReadOnly(Session.FReadOnly);
  d->Password() = Session.FPassword;
  d->SetPageSize(Session.FPageSize);
  d->SetPageCountInExtent(Session.FPageCountInExtent);
  // Zero or a negative count means the session gave none, and the object keeps the value it was
  // constructed with.
  if (Session.FMaxSessionCount > 0) d->SetMaxSessionCount(Session.FMaxSessionCount);
  return d;
}

}  // namespace

void InitDiskEngine() { SetDiskDatabaseDataFactory(&MakeDiskDatabaseData); }

TABSDiskDatabaseData::TABSDiskDatabaseData() = default;

TABSDiskDatabaseData::~TABSDiskDatabaseData() {
  // An exception leaving a destructor would end the program, so a failing close is swallowed here.
  try {
    CloseDatabase();
  } catch (...) {
  }
}

bool TABSDiskDatabaseData::Encrypted() const { return FDiskPageManager && FDiskPageManager->Encrypted(); }

// Before an open these are the values asked for; OpenDatabase replaces them with what the file
// itself holds.
TABSDatabaseFileSettings TABSDiskDatabaseData::FileSettings() const {
  TABSDatabaseFileSettings s;
  s.Password = FPassword;
  s.PageSize = FPageSize;
  s.PageCountInExtent = FPageCountInExtent;
  s.MaxSessionCount = FMaxSessionCount;
  return s;
}

bool TABSDiskDatabaseData::GetSuppressDBHeaderErrors() const {
  return FDiskPageManager && FDiskPageManager->FreeSpaceManager() &&
         FDiskPageManager->FreeSpaceManager()->SuppressDBHeaderErrors();
}

// The setting lives in the open file's free space manager, so a value set while the file is closed
// is dropped.
void TABSDiskDatabaseData::SetSuppressDBHeaderErrors(bool Value) {
  if (FDiskPageManager && FDiskPageManager->FreeSpaceManager())
    FDiskPageManager->FreeSpaceManager()->SetSuppressDBHeaderErrors(Value);
}

void TABSDiskDatabaseData::TruncateDatabase() {
  if (FDiskPageManager) FDiskPageManager->TruncateDatabase();
}

void TABSDiskDatabaseData::CheckWritable() const {
  if (!FDiskPageManager) throw EABSException(ABSErr::DatabaseFileIsNotOpened);
  FDiskPageManager->CheckWritable();
}

int32_t TABSDiskDatabaseData::GetDBFileConnectionsCount() {
  return FActiveSessionsFile ? FActiveSessionsFile->GetDBFileConnectionsCount() : 0;
}

// Works through a page manager of its own and leaves FDiskPageManager alone, so the database is
// created but not open afterwards.
void TABSDiskDatabaseData::CreateDatabase() {
  TCriticalSectionGuard g(FCSect);
  auto pm = std::make_unique<TABSDiskPageManager>();
  pm->CreateAndOpenDatabase(FDatabaseName, FPassword, FPageSize, FPageCountInExtent);
  // Closes the new file on every way out, exceptions included. Declared after pm and before the
  // directory and file objects, it runs once those are gone and while pm still exists.
  struct TClose {
    TABSDiskPageManager* P;
    ~TClose() { P->CloseDatabase(); }
  } close{pm.get()};
  TABSSystemDirectory dir(pm.get());
  dir.CreateDirectory();
  TABSActiveSessionsFile sessions(pm.get());
  // CreateFile yields the first page number, which the directory records under the file's type;
  // OpenDatabase finds the file again through GetFileFirstPageNo with the same type.
  dir.CreateFile(dbftActiveSessionsList, sessions.CreateFile(FMaxSessionCount));
  TABSTableListFile tables(pm.get());
  const int32_t list = tables.CreateFile();
  dir.CreateFile(dbftTablesList, list);
  // Saved only after both files are registered, and before ApplyChanges, so the directory is among
  // the applied changes.
  dir.SaveDirectory();
  pm->ApplyChanges(kNoSessionID);
}

// Doesn't take FCSect itself; ConnectSession calls it with the lock held. Session may be null,
// which means single-user mode.
void TABSDiskDatabaseData::OpenDatabase(TABSBaseSession* Session, bool Exclusive, bool& RepairNeeded) {
  FDiskPageManager = std::make_unique<TABSDiskPageManager>();
  FPageManager = FDiskPageManager.get();
  FMultiUser = Session && Session->FMultiUser;
  try {
    FDiskPageManager->OpenDatabase(FDatabaseName, FPassword, FReadOnly, RepairNeeded, Exclusive, FMultiUser);
    FPassword = *FDiskPageManager->Password();
    FPageSize = FDiskPageManager->PageSize();
    FPageCountInExtent = FDiskPageManager->DBHeader()->PageCountInExtent;
    FSystemDir = std::make_unique<TABSSystemDirectory>(FDiskPageManager.get());
    FSystemDir->LoadDirectory();
    FActiveSessionsFile = std::make_unique<TABSActiveSessionsFile>(FDiskPageManager.get());
    FActiveSessionsFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftActiveSessionsList));
    // The file's own limit replaces the configured one, and must be known before the lock manager
    // below is made with it.
    FMaxSessionCount = FActiveSessionsFile->MaxSessionCount();
    FTableListFile = std::make_unique<TABSTableListFile>(FDiskPageManager.get());
    FTableListFile->OpenFile(FSystemDir->GetFileFirstPageNo(dbftTablesList));
    FTableListFile->Load();
    FTableLockManager = std::make_unique<TABSDatabaseTableLockManager>(FMaxSessionCount, FDiskPageManager.get());
  } catch (...) {
    // Takes down whatever part was already built, so a failed open leaves the object closed and a
    // later connect can start afresh.
    CloseDatabase();
    throw;
  }
}

// Deleting a table data object must also take it off FTableDataList, since the loop only ends when
// the list is empty. The objects made with the page manager are released before it.
void TABSDiskDatabaseData::CloseDatabase() {
  TCriticalSectionGuard g(FCSect);
  // Table data objects hold the page manager: they go with it.
  while (!FTableDataList.empty()) delete FTableDataList.front();
  FSystemDir.reset();
  FTableListFile.reset();
  FActiveSessionsFile.reset();
  FTableLockManager.reset();
  FPageManager = nullptr;
  if (FDiskPageManager) {
    // Moved to a local first, so the member is already null while the file closes, and the page
    // manager is freed even if closing throws.
    std::unique_ptr<TABSDiskPageManager> pm = std::move(FDiskPageManager);
    pm->CloseDatabase();
  }
  FSingleUserConnected = false;
  FReadsBesideMultiUser = false;
}

// Expects a session that isn't listed yet. Multi-user sessions get the slot number from the
// sessions file as their ID; single-user ones share ID 0.
void TABSDiskDatabaseData::ConnectSession(TABSBaseSession* Session) {
  TCriticalSectionGuard g(FCSect);
  if (!IsOpen()) {
    bool repair = false;
    OpenDatabase(Session, Session->FExclusive, repair);
    Session->FRepairNeeded = repair;
    Session->FMultiUser = FMultiUser;
  }
  // The sessions of an open that reads beside multi-user holders asked for
  // single-user mode and take part as those holders do.
  if (Session->FMultiUser != (FMultiUser && !FReadsBesideMultiUser))
    throw EABSException(ABSErr::CannotOpenDatabaseInMultiUser);
  // Set only after the mode check, which compares what the session asked for. From here on it
  // takes table locks like the others and gets its own slot below.
  if (FReadsBesideMultiUser) Session->FMultiUser = true;
  // The first of the file's sessions frees what transactions of processes
  // that died left allocated: nobody else can have pages in use then.  A
  // failure leaves them for a later open.
  auto tidy = [this] {
    try {
      FDiskPageManager->FreeUncommittedPages();
    } catch (...) {
    }
  };
  if (FMultiUser) {
    Session->FSessionID = FActiveSessionsFile->MultiUserConnect(tidy);
  } else {
    Session->FSessionID = 0;
    if (!FSingleUserConnected) {
      if (FActiveSessionsFile->SingleUserConnect()) {
        FSingleUserConnected = true;
        tidy();
        if (!FReadOnly) {
          // Both hold only while this process has the file to itself; DisconnectSession undoes
          // them before it gives up the single-user claim.
          FDiskPageManager->KeepFreeSpaceMapInMemory();
          FDiskPageManager->SetSoleWriter(true);
        }
      } else {
        // The claim failed, so others have the file open and this open may only read. With no free
        // slot either, the session stays single-user with ID 0, and the next one to connect tries
        // the claim again.
        FReadOnly = true;
        const int32_t slot = ReadBesideMultiUserHolders();
        if (slot >= 0) {
          Session->FMultiUser = true;
          Session->FSessionID = slot;
        }
      }
    }
  }
  // Listed last: when a step above throws, the session is not in the list, and DisconnectSession
  // ignores it.
  FSessionList.push_back(Session);
}

// Returns the slot taken, or -1 when none was free, in which case FMultiUser and
// FReadsBesideMultiUser keep their values.
int32_t TABSDiskDatabaseData::ReadBesideMultiUserHolders() {
  // A single-user holder takes every connection slot; multi-user holders
  // leave the rest free.  Their changes are made under table locks and
  // reach the file in commits, so this open takes a slot and reads as they
  // do: under table locks, its cached pages checked against the file.
  FDiskPageManager->SetMultiUser(true);
  // The page manager is switched to multi-user mode before the attempt, and then set by its
  // outcome: slot 0 or above keeps the mode, -1 takes it back.
  int32_t slot = -1;
  try {
    slot = FActiveSessionsFile->MultiUserConnect();
  } catch (const EABSException&) {
  }
  FDiskPageManager->SetMultiUser(slot >= 0);
  FDiskPageManager->RefuseWritesHeldElsewhere(slot >= 0);
  if (slot >= 0) FMultiUser = FReadsBesideMultiUser = true;
  return slot;
}

// A second call for the same session does nothing, as it is no longer in the list.
void TABSDiskDatabaseData::DisconnectSession(TABSBaseSession* Session) {
  TCriticalSectionGuard g(FCSect);
  if (std::find(FSessionList.begin(), FSessionList.end(), Session) == FSessionList.end()) return;
  // Work a session left uncommitted is not kept.  A rollback that fails
  // (the file cannot be written any more) must not keep the session and the
  // file open: the pages it could not release are left counted for the
  // next open to free.
  if (Session->FInTransaction) {
    Session->FInTransaction = false;
    try {
      Rollback(Session->FSessionID);
    } catch (...) {
    }
  }
  // Each multi-user session gives back its own slot. The single-user claim is shared, so with
  // three sessions the first two leave it alone and the third releases it.
  if (FMultiUser) {
    FActiveSessionsFile->MultiUserDisconnect(Session->FSessionID);
  } else if (FSingleUserConnected && FSessionList.size() == 1) {
    // What the map kept in memory holds goes out while no other process can
    // have claimed the file.
    try {
      FDiskPageManager->FlushFreeSpaceMap();
    } catch (...) {
    }
    FDiskPageManager->SetSoleWriter(false);
    FActiveSessionsFile->SingleUserDisconnect();
    FSingleUserConnected = false;
  }
  FSessionList.erase(std::remove(FSessionList.begin(), FSessionList.end(), Session), FSessionList.end());
  if (FSessionList.empty()) CloseDatabase();
}

// Appends to List without clearing it. In multi-user mode the list is read again first, as another
// process may have changed it.
void TABSDiskDatabaseData::GetTablesList(std::vector<UnicodeString>& List) {
  TCriticalSectionGuard g(FCSect);
  if (!FTableListFile) throw EABSException(ABSErr::PointerIsNilGetTablesList);
  if (FMultiUser) FTableListFile->Load();
  for (const auto& t : FTableListFile->Tables()) List.push_back(AnsiToUnicode(t.TableName));
}

TABSTableData* TABSDiskDatabaseData::CreateTableData(TABSCursor* Cursor) {
  TCriticalSectionGuard g(FCSect);
  auto* t = new TABSDiskTableData(this);
  t->SetTableName(Cursor->FTableName);
  return t;
}

int32_t TABSDiskDatabaseData::GetNewObjectId() {
  TCriticalSectionGuard g(FCSect);
  if (!FDiskPageManager) throw EABSException(ABSErr::DatabaseFileIsNotOpened);
  return FDiskPageManager->GetNextObjectID(5, 100);
}

// When the locks needed for the commit can't be had, it throws before anything is applied and
// keeps the transaction's locks; Rollback clears them. Once past that point the locks are cleared
// on success and failure alike.
void TABSDiskDatabaseData::Commit(int32_t SessionID, bool DoFlushBuffers) {
  TCriticalSectionGuard g(FCSect);
  if (FMultiUser && !FTableLockManager->AddRWLocksBeforeCommit(SessionID))
    throw EABSException(ABSErr::CannotCommitChanges);
  try {
    FDiskPageManager->SetSyncCommit(DoFlushBuffers);
    // Turns synchronous commit off again when the try block is left, after the flush or on an
    // exception, so the next commit starts from the default.
    struct TReset {
      TABSDiskPageManager* M;
      ~TReset() { M->SetSyncCommit(false); }
    } reset{FDiskPageManager.get()};
    TABSDatabaseData::Commit(SessionID, DoFlushBuffers);
    if (DoFlushBuffers) FlushBuffers();
  } catch (...) {
    if (FMultiUser) FTableLockManager->ClearTransactionLocks(SessionID);
    throw;
  }
  if (FMultiUser) FTableLockManager->ClearTransactionLocks(SessionID);
}

// Locks are cleared first, so they are gone even if the rollback itself throws.
void TABSDiskDatabaseData::Rollback(int32_t SessionID) {
  TCriticalSectionGuard g(FCSect);
  if (FMultiUser && FTableLockManager) FTableLockManager->ClearTransactionLocks(SessionID);
  TABSDatabaseData::Rollback(SessionID);
}

void TABSDiskDatabaseData::FlushBuffers() {
  if (FDiskPageManager && FDiskPageManager->DatabaseFile()) FDiskPageManager->DatabaseFile()->FlushFileBuffers();
}

// A file that isn't open gives the same error as a lock that could not be had after the retries.
void TABSDiskDatabaseData::LockTables() {
  if (!FDiskPageManager) throw EABSException(ABSErr::DatabaseTablesAreLocked);
  TABSDiskPageManager* pm = FDiskPageManager.get();
  if (!TABSDiskPageManager::RetryLock(200, 20, [pm] { return pm->LockTables(); }))
    throw EABSException(ABSErr::DatabaseTablesAreLocked);
}

void TABSDiskDatabaseData::UnlockTables() {
  if (!FDiskPageManager || !FDiskPageManager->UnlockTables()) throw EABSException(ABSErr::CannotUnlockDatabaseTables);
}

// Load, change and save run under one hold of FCSect, so no other thread using this object's list
// comes between them. The reload makes the change apply to the current list, not to an older copy;
// remove and rename follow the same pattern.
void TABSDiskDatabaseData::AddTableToList(int32_t TableID, const UnicodeString& TableName, int32_t MetadataFilePageNo,
                                          int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo) {
  TCriticalSectionGuard g(FCSect);
  if (!FTableListFile) throw EABSException(ABSErr::PointerIsNilGetTablesList);
  if (FMultiUser) FTableListFile->Load();
  FTableListFile->AddTable(TableID, TableName, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
  FTableListFile->Save();
}

// Returns false for an unknown name and leaves the output arguments as they were.
bool TABSDiskDatabaseData::FindTableInList(const UnicodeString& TableName, int32_t& TableID,
                                           int32_t& MetadataFilePageNo, int32_t& MostUpdatedFilePageNo,
                                           int32_t& LocksFilePageNo) {
  TCriticalSectionGuard g(FCSect);
  if (!FTableListFile) throw EABSException(ABSErr::PointerIsNilGetTablesList);
  if (FMultiUser) FTableListFile->Load();
  if (!FTableListFile->TableExists(TableName)) return false;
  FTableListFile->OpenTable(TableName, TableID, MetadataFilePageNo, MostUpdatedFilePageNo, LocksFilePageNo);
  return true;
}

void TABSDiskDatabaseData::RemoveTableFromList(const UnicodeString& TableName) {
  TCriticalSectionGuard g(FCSect);
  if (!FTableListFile) throw EABSException(ABSErr::PointerIsNilRemoveTableFromList);
  if (FMultiUser) FTableListFile->Load();
  FTableListFile->RemoveTable(TableName);
  FTableListFile->Save();
}

void TABSDiskDatabaseData::RenameTableInList(const UnicodeString& TableName, const UnicodeString& NewTableName) {
  TCriticalSectionGuard g(FCSect);
  if (!FTableListFile) throw EABSException(ABSErr::PointerIsNilRenameTableInList);
  if (FMultiUser) FTableListFile->Load();
  FTableListFile->RenameTable(TableName, NewTableName);
  FTableListFile->Save();
}

}  // namespace qd4
