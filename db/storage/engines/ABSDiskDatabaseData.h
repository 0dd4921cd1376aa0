// The database data of one database file, shared by the sessions of the
// process that name the file.
//
// The file is open exactly while sessions are connected: the first connect
// opens it (with its system directory, active-sessions file, table list and
// table lock manager), the last disconnect closes it.  A session's id is its
// slot in the active-sessions file (multi-user) or 0 (single-user; a
// process that cannot claim the file alone gets it read-only).  A session
// that disconnects inside a transaction has its changes rolled back.
//
// Structural changes of the table list are made by the system session (-2)
// under the database's tables lock; record changes belong to the cursor's
// session and are applied on commit.  Everything but the lock-free calls
// noted below runs under the database data lock.
//
// A single-user open whose claim fails because other processes have the
// file open gets it read-only.  When those processes are multi-user, the
// open reads as one of them (a connection slot per session, table locks,
// cached pages checked against the file), so it sees their commits whole;
// its sessions then count as multi-user.  Beside a single-user holder it
// reads without locks.
#pragma once

#include <cstdint>
#include <memory>

#include "db/core/ABSCrypto.h"
#include "db/storage/cursors/ABSStorage.h"

namespace qd4 {

class TABSActiveSessionsFile;
class TABSDatabaseTableLockManager;
class TABSDiskPageManager;
class TABSSystemDirectory;
class TABSTableListFile;

class TABSDiskDatabaseData : public TABSDatabaseData {
 public:
  TABSDiskDatabaseData();
  // Closes the file (its table data objects go first).
  ~TABSDiskDatabaseData() override;

  // Opens the file for the first session.  CannotOpenDatabaseInMultiUser when the session's
  // multi-user setting differs from the file's (the session is not listed).
  void ConnectSession(TABSBaseSession* Session) override;
  void DisconnectSession(TABSBaseSession* Session) override;
  void GetTablesList(std::vector<UnicodeString>& List) override;
  // Makes the file (name, password and geometry set before) and closes it again.
  void CreateDatabase() override;
  TABSTableData* CreateTableData(TABSCursor* Cursor) override;
  int32_t GetNewObjectId() override;
  // Multi-user: CannotCommitChanges when the modified tables cannot be locked.
  void Commit(int32_t SessionID, bool DoFlushBuffers) override;
  void Rollback(int32_t SessionID) override;
  void FlushBuffers() override;

  bool IsDiskDatabase() const override { return true; }
  bool Encrypted() const override;
  TABSDatabaseFileSettings FileSettings() const override;
  bool GetSuppressDBHeaderErrors() const override;
  void SetSuppressDBHeaderErrors(bool Value) override;
  void TruncateDatabase() override;
  int32_t GetDBFileConnectionsCount() override;

  // DatabaseFileOpenReadOnly or DatabaseFileHeldReadOnly when the file cannot be changed
  // through this open (read-only, or held by other processes); DatabaseFileIsNotOpened when
  // it is closed.
  void CheckWritable() const override;

  // The tables byte of the file: DatabaseTablesAreLocked when not had in 200 tries, CannotUnlockDatabaseTables
  // when it cannot be released.  No database data lock.
  void LockTables();
  void UnlockTables();

  // Table list entries (PointerIsNilGetTablesList / PointerIsNilRemoveTableFromList / PointerIsNilRenameTableInList
  // with no open list).  Changes are saved in the system session; the caller applies it.
  void AddTableToList(int32_t TableID, const UnicodeString& TableName, int32_t MetadataFilePageNo,
                      int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo);
  // False when the table is not listed.
  bool FindTableInList(const UnicodeString& TableName, int32_t& TableID, int32_t& MetadataFilePageNo,
                       int32_t& MostUpdatedFilePageNo, int32_t& LocksFilePageNo);
  void RemoveTableFromList(const UnicodeString& TableName);
  void RenameTableInList(const UnicodeString& TableName, const UnicodeString& NewTableName);

  TABSPassword& Password() { return FPassword; }
  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  void SetMaxSessionCount(int32_t v) { FMaxSessionCount = v; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t v) { FPageSize = v; }
  int32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(int32_t v) { FPageCountInExtent = v; }
  bool IsOpen() const { return FDiskPageManager != nullptr; }
  // This process holds the single-user claim: no other process has the
  // file open while it lasts.
  bool HoldsFileAlone() const { return FSingleUserConnected; }
  TABSDiskPageManager* DiskPageManager() const { return FDiskPageManager.get(); }
  TABSDatabaseTableLockManager* TableLockManager() const { return FTableLockManager.get(); }

 private:
  void OpenDatabase(TABSBaseSession* Session, bool Exclusive, bool& RepairNeeded);
  void CloseDatabase();
  // After a failed single-user claim: when the holders are multi-user, this
  // open reads as one of them from now on and the answer is the connection
  // slot it took; -1 otherwise.
  int32_t ReadBesideMultiUserHolders();

  std::unique_ptr<TABSDiskPageManager> FDiskPageManager;
  std::unique_ptr<TABSSystemDirectory> FSystemDir;
  std::unique_ptr<TABSActiveSessionsFile> FActiveSessionsFile;
  std::unique_ptr<TABSTableListFile> FTableListFile;
  TABSPassword FPassword;
  int32_t FMaxSessionCount = 500;
  int32_t FPageSize = 4096;
  int32_t FPageCountInExtent = 8;
  std::unique_ptr<TABSDatabaseTableLockManager> FTableLockManager;
  bool FSingleUserConnected = false;
  bool FReadsBesideMultiUser = false;
};

// Lets sessions that name a database file connect to it: registers the
// disk engine's database data with the session layer.  Idempotent.
void InitDiskEngine();

}  // namespace qd4
