// The lock structures of a disk database shared by several processes, which
// coordinate only through byte-range locks on bytes of the file:
//
// - the active-sessions file: one byte per possible connection; a session's
//   id is the byte it holds while it is connected;
// - a table's locks file: one byte per lock type and session, a record-lock
//   byte and the locked record's id per session (layout below);
// - the lock manager: each session's logical locks, which of them hold a
//   byte, retries with pauses.
//
// Table locks file of a table created for N sessions (12 x N content bytes):
//   LockType * N + SessionID    held while the session holds that type
//                               (ltIS .. ltRW; 5 * N + id is the record byte)
//   6 * N + 6 * SessionID       the 6-byte record id the session locked
// ltX has no byte: it is the locks file's own lock (byte 0 of its first page).
//
// Lock conflicts are answers (false), not errors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "db/core/ABSErrors.h"
#include "db/storage/file/ABSInternalFile.h"
#include "db/storage/pages/ABSFileFormat.h"
#include "db/storage/pages/ABSStorageTypes.h"

namespace qd4 {

// TABSLockType: ABSStorageTypes.h.
constexpr int LockTypeCount = 7;

// Whether a lock of type Held by one session admits Requested by another.
bool Compatible(TABSLockType Held, TABSLockType Requested);
// A is at least as strong as B: whatever admits A admits B.
bool IsStronger(TABSLockType A, TABSLockType B);

class TABSActiveSessionsFile {
 public:
  explicit TABSActiveSessionsFile(TABSDiskPageManager* PageManager);

  // A direct file of aMaxSessionCount bytes; answers its first page.
  int32_t CreateFile(int32_t aMaxSessionCount);
  void OpenFile(int32_t aStartPageNo);
  void CloseFile() { FHandle.reset(); }
  // The new session's id (0 in single-user mode).  CannotConnectSession when every slot is
  // taken; DatabaseIsLockedMultiUserConnect "Database is locked" when the sessions file could not be
  // locked for the connect (no slot is taken then).  WhenAlone runs when the
  // new session is the file's only one, before another can connect.
  int32_t MultiUserConnect(const std::function<void()>& WhenAlone = {});
  void MultiUserDisconnect(int32_t SessionID);  // CannotDisconnectSession
  // Takes every slot when none is taken; false otherwise.
  bool SingleUserConnect();
  void SingleUserDisconnect();
  // Slots held now, this process's included.
  int32_t GetDBFileConnectionsCount();

  int32_t StartPageNo() const { return FHandle ? FHandle->StartPageNo() : -1; }
  int32_t MaxSessionCount() const { return FMaxSessionCount; }

 private:
  TABSInternalDBDirectAccessFile& Handle();
  bool LockSessionsFile();
  void UnlockSessionsFile(const TABSError& ErrorCode);

  TABSDiskPageManager* LPageManager;
  std::unique_ptr<TABSInternalDBDirectAccessFile> FHandle;
  int32_t FMaxSessionCount = 0;
};

class TABSTableLocksFile {
 public:
  explicit TABSTableLocksFile(TABSDiskPageManager* PageManager);

  // A locks file for aMaxSessionCount sessions, kept open; answers its first page.
  int32_t CreateFile(int32_t aMaxSessionCount);
  void DeleteFile();
  void OpenFile(int32_t aStartPageNo);
  void CloseFile() { FHandle.reset(); }

  bool LockTable(int32_t SessionID, TABSLockType LockType);  // CannotSetTableLockLockTable beyond the file's sessions
  bool UnlockTable(int32_t SessionID, TABSLockType LockType);
  bool IsTableLockedByAnyOtherSession(int32_t SessionID, TABSLockType LockType);
  bool IsTableLockAllowed(int32_t SessionID, TABSLockType LockType, bool AllowXIRWAfterSIRW);
  bool LockRecord(int32_t SessionID, TABSPageItemID RecordID);
  bool UnlockRecord(int32_t SessionID, TABSPageItemID RecordID);
  bool IsRecordLockedByAnyOtherSession(int32_t SessionID, TABSPageItemID RecordID);
  bool LockFile();
  bool UnlockFile();

  int32_t MaxSessionCount() const { return FMaxSessionCount; }
  int32_t StartPageNo() const;  // NilPointerHandle without a file

 private:
  TABSInternalDBDirectAccessFile& Handle(const TABSError& ErrorCode) const;

  TABSDiskPageManager* LPageManager;
  std::unique_ptr<TABSInternalDBDirectAccessFile> FHandle;
  int32_t FMaxSessionCount = 0;
};

struct TABSTableLockItem {
  TABSLockType LockType;
  int32_t LocksFilePageNo;
  int32_t Count;
  bool HasPhysicalLock;
  bool IsXIRWAfterSIRWAllowed;
};

// The logical locks of one session.
class TABSTableLockList {
 public:
  void AddLock(TABSLockType LockType, int32_t LocksFilePageNo, bool HasPhysicalLock, bool IsXIRWAfterSIRWAllowed);
  // CannotRemoveTableLock when missing.  HasPhysicalLock: the removed item held a byte.
  void RemoveLock(TABSLockType LockType, int32_t LocksFilePageNo, bool& HasPhysicalLock, bool IgnoreCount);
  bool LockExists(TABSLockType LockType, int32_t LocksFilePageNo) const;
  bool LockExists(TABSLockType LockType, int32_t LocksFilePageNo, bool IsXIRWAfterSIRWAllowed) const;
  bool StrongerLockExists(TABSLockType LockType, int32_t LocksFilePageNo) const;
  void SetPhysicalLock(int32_t ItemNo) { FLockList[size_t(ItemNo)].HasPhysicalLock = true; }
  bool IsWeakerNonPhysicalLock(int32_t ItemNo, TABSLockType LockType) const;
  int32_t Count() const { return int32_t(FLockList.size()); }
  const TABSTableLockItem& Item(int32_t i) const { return FLockList[size_t(i)]; }
  const TABSTableLockItem* Find(TABSLockType LockType, int32_t LocksFilePageNo) const;

 private:
  std::vector<TABSTableLockItem> FLockList;
};

// The table and record locks of every session of one database.  Calls are
// serialised by one lock, released around every pause.
class TABSDatabaseTableLockManager {
 public:
  // PageManager must outlive the manager.
  TABSDatabaseTableLockManager(int32_t MaxSessionCount, TABSDiskPageManager* PageManager);

  bool LockTable(int32_t SessionID, TABSLockType LockType, TABSTableLocksFile& TableLocksFile, int32_t aTryCount,
                 int32_t aDelayMS, bool NoThreadLock = false, bool AllowXIRWAfterSIRW = true);
  bool UnlockTable(int32_t SessionID, TABSLockType LockType, TABSTableLocksFile& TableLocksFile,
                   bool IgnoreIfNoLock = false, bool IgnoreCount = false);
  bool LockRecord(int32_t SessionID, TABSTableLocksFile& TableLocksFile, TABSPageItemID RecordID, int32_t aTryCount,
                  int32_t aDelayMS);
  bool UnlockRecord(int32_t SessionID, TABSTableLocksFile& TableLocksFile, TABSPageItemID RecordID);
  bool IsRecordLocked(int32_t SessionID, TABSTableLocksFile& TableLocksFile, TABSPageItemID RecordID);
  bool AddRWLocksBeforeCommit(int32_t SessionID);
  bool ClearTransactionLocks(int32_t SessionID);

  // Attempts and pause of the locks taken around a commit (900 x 100 ms).
  void SetCommitLockRetry(int32_t TryCount, int32_t DelayMS) {
    FCommitTryCount = TryCount;
    FCommitDelayMS = DelayMS;
  }
  // True when the session holds no lock (a disconnect may go on).
  bool SessionHasNoLocks(int32_t SessionID) const;
  const TABSTableLockList& SessionLocks(int32_t SessionID) const;

 private:
  TABSTableLockList& List(int32_t SessionID);
  bool SetWeakerPhysicalLocks(int32_t SessionID, TABSLockType LockType, TABSTableLocksFile& File);
  // Pauses for ms milliseconds with the manager's lock released.
  void Pause(std::unique_lock<std::recursive_mutex>& Guard, uint32_t ms);

  std::vector<TABSTableLockList> FSessionLockList;
  int32_t FMaxSessionCount;
  int32_t FCommitTryCount = 900;
  int32_t FCommitDelayMS = 100;
  mutable std::recursive_mutex FCSect;
  TABSDiskPageManager* LPageManager;
};

}  // namespace qd4
