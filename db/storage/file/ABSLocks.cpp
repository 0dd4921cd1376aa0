/*
 * Coordinates sessions of several processes through locks on single bytes of two kinds of direct
 * file: one lists the connected sessions, the other holds a table's locks. The lock manager keeps
 * a list of logical locks per session and touches the table's file only when no lock the session
 * already holds covers the request. Such a request locks the whole file briefly, tests the bytes
 * of the other sessions, takes its own byte and unlocks the file again; ltX instead keeps the file
 * locked. On release, weaker locks that had no byte get theirs before the stronger one goes.
 */
#include "db/storage/file/ABSLocks.h"

#include <random>

#include "db/core/ABSException.h"
#include "platform/rtl/Sync.h"

namespace qd4 {

namespace {

// kCompatible[held][requested]
constexpr bool kCompatible[LockTypeCount][LockTypeCount] = {
    {1, 1, 1, 1, 1, 1, 0},  // ltIS
    {1, 1, 1, 1, 0, 1, 0},  // ltS
    {1, 1, 1, 0, 1, 1, 0},  // ltSIRW
    {1, 1, 0, 0, 0, 1, 0},  // ltXIRW
    {1, 0, 1, 0, 0, 1, 0},  // ltRW
    {1, 1, 1, 1, 1, 1, 0},  // ltU
    {0, 0, 0, 0, 0, 0, 0},  // ltX
};

// Four bytes of page number and two of item number, little-endian, as LockRecord writes them. The
// size is part of the stored layout: six lock bytes and these six make the 12 bytes per session
// that CreateFile reserves and OpenFile divides by.
constexpr int kRecordIDSize = 6;

[[noreturn]] void NilPointer(const TABSError& code) { throw EABSException(code); }

}  // namespace

bool Compatible(TABSLockType Held, TABSLockType Requested) { return kCompatible[Held][Requested]; }

// Compares the two rows of kCompatible. A type is as strong as itself, and ltIS and ltU have equal
// rows, so each passes against the other. ltXIRW and ltRW are not ordered: the first admits ltS
// but not ltSIRW, the second ltSIRW but not ltS. That is why a commit needs ltRW on top of ltXIRW.
bool IsStronger(TABSLockType A, TABSLockType B) {
  for (int t = 0; t < LockTypeCount; ++t)
    if (kCompatible[A][t] && !kCompatible[B][t]) return false;
  return true;
}

// ---- active sessions ---------------------------------------------------------

TABSActiveSessionsFile::TABSActiveSessionsFile(TABSDiskPageManager* PageManager) : LPageManager(PageManager) {}

TABSInternalDBDirectAccessFile& TABSActiveSessionsFile::Handle() {
  if (!FHandle) NilPointer(ABSErr::NilPointerHandle);
  return *FHandle;
}

// Works on a local file object, so FHandle stays as it was; OpenFile must follow with the returned
// page before a session can connect.
int32_t TABSActiveSessionsFile::CreateFile(int32_t aMaxSessionCount) {
  FMaxSessionCount = aMaxSessionCount;
  TABSInternalDBDirectAccessFile f(LPageManager, ptActiveSessionList);
  f.CreateFile(aMaxSessionCount);
  return f.StartPageNo();
}

void TABSActiveSessionsFile::OpenFile(int32_t aStartPageNo) {
  FHandle = std::make_unique<TABSInternalDBDirectAccessFile>(LPageManager, ptActiveSessionList);
  FHandle->OpenFile(aStartPageNo);
  // The slot count comes from the file, not from the caller. Taking the smaller of the two sizes
  // keeps each slot number within both.
  FMaxSessionCount = std::min(FHandle->GetSize(), FHandle->FileSize());
}

bool TABSActiveSessionsFile::LockSessionsFile() {
  return LPageManager->RetryLock([this] { return Handle().LockFile(); });
}

// The caller passes its own error code, so a failed unlock tells which operation it happened in.
void TABSActiveSessionsFile::UnlockSessionsFile(const TABSError& ErrorCode) {
  if (!Handle().UnlockFile()) throw EABSException(ErrorCode);
}

// A slot is taken by locking the lowest byte that is still free. Search, test for being alone and
// WhenAlone all run under one lock of the sessions file, which other connects need as well.
int32_t TABSActiveSessionsFile::MultiUserConnect(const std::function<void()>& WhenAlone) {
  if (!LPageManager->MultiUser()) return 0;
  // Without the sessions-file lock a slot could be raced for; refuse instead.
  if (!LockSessionsFile()) throw EABSException(ABSErr::DatabaseIsLockedMultiUserConnect);
  int32_t id = -1;
  try {
    for (int32_t i = 0; i < FMaxSessionCount && id < 0; ++i)
      if (Handle().LockByte(i)) id = i;
    // The session's own byte is left out by testing the ranges on either side of it: with 10 slots
    // and id 2, bytes 0 to 1 and 3 to 9. The guards on id skip a side that would be empty, as the
    // left one is for id 0.
    if (id >= 0 && WhenAlone && !(id > 0 && Handle().IsRegionLocked(0, id)) &&
        !(id + 1 < FMaxSessionCount && Handle().IsRegionLocked(id + 1, FMaxSessionCount - id - 1)))
      WhenAlone();
  } catch (...) {
    Handle().UnlockFile();
    throw;
  }
  UnlockSessionsFile(ABSErr::CannotUnlockSessionsFileConnect);
  // Thrown only after the sessions file is unlocked, so a full database does not keep other
  // processes from connecting or leaving.
  if (id < 0) throw EABSException(ABSErr::CannotConnectSession);
  return id;
}

// The slot is released even when the sessions file could not be locked, and the file is unlocked
// only if this call locked it. A failed release is reported last, after the unlock.
void TABSActiveSessionsFile::MultiUserDisconnect(int32_t SessionID) {
  bool locked = LockSessionsFile();
  bool ok = Handle().UnlockByte(SessionID);
  if (locked) UnlockSessionsFile(ABSErr::CannotUnlockSessionsFileMultiUserDisconnect);
  if (!ok) throw EABSException(ABSErr::CannotDisconnectSession);
}

// Holding each slot byte is what shuts others out: a later MultiUserConnect finds no byte it can
// lock and throws CannotConnectSession.
bool TABSActiveSessionsFile::SingleUserConnect() {
  bool locked = LockSessionsFile();
  bool ok = !Handle().IsRegionLocked(0, FMaxSessionCount);
  if (ok)
    for (int32_t i = 0; i < FMaxSessionCount; ++i) Handle().LockByte(i);
  if (locked) UnlockSessionsFile(ABSErr::CannotUnlockSessionsFileSingleUserConnect);
  return ok;
}

void TABSActiveSessionsFile::SingleUserDisconnect() {
  bool locked = LockSessionsFile();
  for (int32_t i = 0; i < FMaxSessionCount; ++i) Handle().UnlockByte(i);
  if (locked) UnlockSessionsFile(ABSErr::CannotUnlockSessionsFileSingleUserDisconnect);
}

int32_t TABSActiveSessionsFile::GetDBFileConnectionsCount() {
  bool locked = LockSessionsFile();
  int32_t n = 0;
  // Bytes are tested one at a time because a region test only tells whether some byte is locked,
  // not how many.
  for (int32_t i = 0; i < FMaxSessionCount; ++i)
    if (Handle().IsByteLocked(i)) ++n;
  if (locked) UnlockSessionsFile(ABSErr::CannotUnlockSessionsFileGetDBFileConnectionsCount);
  return n;
}

// ---- table locks file --------------------------------------------------------

TABSTableLocksFile::TABSTableLocksFile(TABSDiskPageManager* PageManager) : LPageManager(PageManager) {}

TABSInternalDBDirectAccessFile& TABSTableLocksFile::Handle(const TABSError& ErrorCode) const {
  if (!FHandle) NilPointer(ErrorCode);
  return *FHandle;
}

int32_t TABSTableLocksFile::StartPageNo() const { return Handle(ABSErr::NilPointerHandle).StartPageNo(); }

int32_t TABSTableLocksFile::CreateFile(int32_t aMaxSessionCount) {
  FMaxSessionCount = aMaxSessionCount;
  FHandle = std::make_unique<TABSInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
  // For 10 sessions this is 120 bytes: 0 to 49 for the table lock types, 50 to 59 for the record
  // locks and 60 to 119 for the record ids.
  FHandle->CreateFile(12 * aMaxSessionCount);
  return FHandle->StartPageNo();
}

void TABSTableLocksFile::DeleteFile() {
  Handle(ABSErr::NilPointerHandle).DeleteFile();
  FHandle.reset();
}

void TABSTableLocksFile::OpenFile(int32_t aStartPageNo) {
  FHandle = std::make_unique<TABSInternalDBDirectAccessFile>(LPageManager, ptTableLocks);
  FHandle->OpenFile(aStartPageNo);
  // Undoes the sizing in CreateFile, 120 bytes giving 10 sessions. Every offset below depends on
  // this number, so all processes must derive the same one from the file.
  FMaxSessionCount = FHandle->GetSize() / 12;
}

// With 10 sessions, ltXIRW (3) for session 4 is byte 34. ltX must be turned away before the offset
// is computed: 6 * 10 + 4 would fall among the record ids. A session number out of range is an
// error here, while UnlockTable just answers false.
bool TABSTableLocksFile::LockTable(int32_t SessionID, TABSLockType LockType) {
  auto& h = Handle(ABSErr::NilPointerLockTable);
  if (SessionID < 0 || SessionID >= FMaxSessionCount) throw EABSException(ABSErr::CannotSetTableLockLockTable);
  if (LockType == ltX) return false;
  return h.LockByte(LockType * FMaxSessionCount + SessionID);
}

bool TABSTableLocksFile::UnlockTable(int32_t SessionID, TABSLockType LockType) {
  auto& h = Handle(ABSErr::NilPointerUnlockTable);
  if (LockType == ltX || SessionID < 0 || SessionID >= FMaxSessionCount) return false;
  return h.UnlockByte(LockType * FMaxSessionCount + SessionID);
}

// Tests the bytes of one lock type on both sides of the session's own. With 10 sessions, ltS (1)
// and session 4, these are bytes 10 to 13 and 15 to 19. For ltX the answer is false because it has
// no byte; another session's ltX shows up as a LockFile that fails.
bool TABSTableLocksFile::IsTableLockedByAnyOtherSession(int32_t SessionID, TABSLockType LockType) {
  auto& h = Handle(ABSErr::NilPointerIsTableLockedByAnyOtherSession);
  if (LockType == ltX) return false;
  const int32_t base = LockType * FMaxSessionCount;
  if (SessionID > 0 && h.IsRegionLocked(base, std::min(SessionID, FMaxSessionCount))) return true;
  int32_t after = FMaxSessionCount - SessionID - 1;
  return after > 0 && h.IsRegionLocked(base + SessionID + 1, after);
}

// Looks for other sessions' bytes only in the types that do not admit the request: for ltRW these
// are ltS, ltXIRW and ltRW. ltX, refusing all types, is looked up too but has no byte to find. The
// answer holds only while the caller keeps the file locked, so the byte must be taken under that
// same lock.
bool TABSTableLocksFile::IsTableLockAllowed(int32_t SessionID, TABSLockType LockType, bool AllowXIRWAfterSIRW) {
  for (int h = ltIS; h <= ltX; ++h) {
    auto held = TABSLockType(h);
    if (Compatible(held, LockType)) continue;
    // With the flag set, ltXIRW may be taken beside another session's ltSIRW, which the matrix
    // alone would refuse.
    if (AllowXIRWAfterSIRW && LockType == ltXIRW && held == ltSIRW) continue;
    if (IsTableLockedByAnyOtherSession(SessionID, held)) return false;
  }
  return true;
}

// Each session has one byte and one id slot, so it can lock one record per table at a time. With
// 10 sessions, session 3 uses byte 53 and writes its id to bytes 78 to 83. The caller holds the
// file lock, so no other session taking that lock sees the byte with the id not yet written.
bool TABSTableLocksFile::LockRecord(int32_t SessionID, TABSPageItemID RecordID) {
  auto& h = Handle(ABSErr::NilPointerLockRecord);
  if (SessionID < 0 || SessionID >= FMaxSessionCount) return false;
  if (!h.LockByte(5 * FMaxSessionCount + SessionID)) return false;
  uint8_t b[kRecordIDSize];
  PutLE32(b, uint32_t(RecordID.PageNo));
  PutLE16(b + 4, RecordID.PageItemNo);
  h.WriteBuffer(b, kRecordIDSize, 6 * FMaxSessionCount + kRecordIDSize * SessionID);
  return true;
}

// Only the byte is released. The id stays in its slot and no longer counts, since readers look at
// the byte first.
bool TABSTableLocksFile::UnlockRecord(int32_t SessionID, TABSPageItemID) {
  auto& h = Handle(ABSErr::NilPointerUnlockRecord);
  if (SessionID < 0 || SessionID >= FMaxSessionCount) return false;
  return h.UnlockByte(5 * FMaxSessionCount + SessionID);
}

bool TABSTableLocksFile::IsRecordLockedByAnyOtherSession(int32_t SessionID, TABSPageItemID RecordID) {
  auto& h = Handle(ABSErr::NilPointerIsRecordLockedByAnyOtherSession);
  // One region test settles the common case of no record locks elsewhere, without reading any ids.
  if (!IsTableLockedByAnyOtherSession(SessionID, ltU)) return false;
  for (int32_t i = 0; i < FMaxSessionCount; ++i) {
    // An id means something only while its byte is locked; otherwise it may be left from an
    // earlier lock.
    if (i == SessionID || !h.IsByteLocked(5 * FMaxSessionCount + i)) continue;
    uint8_t b[kRecordIDSize];
    h.ReadBuffer(b, kRecordIDSize, 6 * FMaxSessionCount + kRecordIDSize * i);
    if (int32_t(GetLE32(b)) == RecordID.PageNo && GetLE16(b + 4) == RecordID.PageItemNo) return true;
  }
  return false;
}

bool TABSTableLocksFile::LockFile() { return Handle(ABSErr::NilPointerHandle).LockFile(); }
bool TABSTableLocksFile::UnlockFile() { return Handle(ABSErr::NilPointerHandle).UnlockFile(); }

// ---- lock lists --------------------------------------------------------------

const TABSTableLockItem* TABSTableLockList::Find(TABSLockType LockType, int32_t LocksFilePageNo) const {
  for (const auto& i : FLockList)
    if (i.LockType == LockType && i.LocksFilePageNo == LocksFilePageNo) return &i;
  return nullptr;
}

void TABSTableLockList::AddLock(TABSLockType LockType, int32_t LocksFilePageNo, bool HasPhysicalLock,
                                bool IsXIRWAfterSIRWAllowed) {
  // A repeated lock only raises the count. The item keeps its first HasPhysicalLock and
  // IsXIRWAfterSIRWAllowed, and the values passed now are ignored.
  if (auto* i = const_cast<TABSTableLockItem*>(Find(LockType, LocksFilePageNo))) {
    ++i->Count;
    return;
  }
  FLockList.push_back({LockType, LocksFilePageNo, 1, HasPhysicalLock, IsXIRWAfterSIRWAllowed});
}

// HasPhysicalLock comes back true only when the item is gone and held a byte, which tells the
// caller to release that byte. With a count of 2, the first call leaves 1 and answers false;
// IgnoreCount drops the item at once.
void TABSTableLockList::RemoveLock(TABSLockType LockType, int32_t LocksFilePageNo, bool& HasPhysicalLock,
                                   bool IgnoreCount) {
  for (size_t k = 0; k < FLockList.size(); ++k) {
    TABSTableLockItem& i = FLockList[k];
    if (i.LockType != LockType || i.LocksFilePageNo != LocksFilePageNo) continue;
    if (--i.Count <= 0 || IgnoreCount) {
      HasPhysicalLock = i.HasPhysicalLock;
      FLockList.erase(FLockList.begin() + long(k));
    } else {
      HasPhysicalLock = false;
    }
    return;
  }
  throw EABSException(ABSErr::CannotRemoveTableLock);
}

bool TABSTableLockList::LockExists(TABSLockType LockType, int32_t LocksFilePageNo) const {
  return Find(LockType, LocksFilePageNo) != nullptr;
}

bool TABSTableLockList::LockExists(TABSLockType LockType, int32_t LocksFilePageNo, bool IsXIRWAfterSIRWAllowed) const {
  const TABSTableLockItem* i = Find(LockType, LocksFilePageNo);
  return i && i->IsXIRWAfterSIRWAllowed == IsXIRWAfterSIRWAllowed;
}

bool TABSTableLockList::StrongerLockExists(TABSLockType LockType, int32_t LocksFilePageNo) const {
  // The same type is left out because IsStronger is true for equal types; the caller handles those
  // through LockExists.
  for (const auto& i : FLockList)
    if (i.LocksFilePageNo == LocksFilePageNo && i.LockType != LockType && IsStronger(i.LockType, LockType)) return true;
  return false;
}

bool TABSTableLockList::IsWeakerNonPhysicalLock(int32_t ItemNo, TABSLockType LockType) const {
  const TABSTableLockItem& i = FLockList[size_t(ItemNo)];
  return IsStronger(LockType, i.LockType) && !i.HasPhysicalLock;
}

// ---- lock manager ------------------------------------------------------------

TABSDatabaseTableLockManager::TABSDatabaseTableLockManager(int32_t MaxSessionCount, TABSDiskPageManager* PageManager)
    : FSessionLockList(size_t(std::max(MaxSessionCount, 0))),
      FMaxSessionCount(MaxSessionCount),
      LPageManager(PageManager) {}

TABSTableLockList& TABSDatabaseTableLockManager::List(int32_t SessionID) {
  if (SessionID < 0 || SessionID >= FMaxSessionCount) throw EABSException(ABSErr::CannotSetTableLockLockTable);
  return FSessionLockList[size_t(SessionID)];
}

const TABSTableLockList& TABSDatabaseTableLockManager::SessionLocks(int32_t SessionID) const {
  return const_cast<TABSDatabaseTableLockManager*>(this)->List(SessionID);
}

bool TABSDatabaseTableLockManager::SessionHasNoLocks(int32_t SessionID) const {
  return SessionLocks(SessionID).Count() == 0;
}

// Sleeping without the lock lets other threads in, among them one that may release the very lock
// being waited for. A guard that does not own the lock, as in LockTable with NoThreadLock, is left
// alone.
void TABSDatabaseTableLockManager::Pause(std::unique_lock<std::recursive_mutex>& Guard, uint32_t ms) {
  bool owned = Guard.owns_lock();
  if (owned) Guard.unlock();
  Sleep(ms);
  if (owned) Guard.lock();
}

bool TABSDatabaseTableLockManager::LockTable(int32_t SessionID, TABSLockType LockType, TABSTableLocksFile& File,
                                             int32_t aTryCount, int32_t aDelayMS, bool NoThreadLock,
                                             bool AllowXIRWAfterSIRW) {
  // An exclusively opened database has no other process to exclude, so nothing is recorded;
  // UnlockTable has the same shortcut, which keeps the pair in balance.
  if (LPageManager->Exclusive()) return true;
  std::unique_lock<std::recursive_mutex> guard(FCSect, std::defer_lock);
  if (!NoThreadLock) guard.lock();
  // The reference stays valid across pauses, since the vector of lists gets its size in the
  // constructor and is not resized later.
  TABSTableLockList& l = List(SessionID);
  const int32_t t = File.StartPageNo();
  if (l.LockExists(LockType, t)) {
    // ltSIRW does not nest: a second request is refused instead of counted. ClearTransactionLocks
    // checks for it beforehand for this reason.
    if (LockType == ltSIRW) return false;
    l.AddLock(LockType, t, false, true);
    return true;
  }
  // A stronger lock already keeps the others out, so this one is recorded without a byte. It gets
  // one in SetWeakerPhysicalLocks if the stronger lock is released first.
  if (l.StrongerLockExists(LockType, t)) {
    l.AddLock(LockType, t, false, true);
    return true;
  }
  static thread_local std::mt19937 gen{std::random_device{}()};
  for (int32_t attempt = 0; attempt < aTryCount; ++attempt) {
    bool ok = false;
    // Failure here is an ordinary conflict: another session is busy with the file or holds ltX. It
    // costs one attempt.
    if (File.LockFile()) {
      bool keepFileLock = false;
      try {
        if (File.IsTableLockAllowed(SessionID, LockType, AllowXIRWAfterSIRW)) {
          // ltX is the file lock itself, so it is kept instead of released, and the lock is still
          // recorded as physical.
          if (LockType == ltX) {
            ok = keepFileLock = true;
          } else if (File.LockTable(SessionID, LockType)) {
            ok = true;
          } else {
            // The session's own byte could not be taken although no other session conflicts. This
            // is not a lock conflict, so it is not retried.
            throw EABSException(ABSErr::CannotSetTableLockDatabaseTableLockManagerLockTable);
          }
        }
      } catch (...) {
        // Left locked, the file would look to others as if this session held ltX.
        File.UnlockFile();
        throw;
      }
      if (!keepFileLock) File.UnlockFile();
    }
    if (ok) {
      l.AddLock(LockType, t, true, AllowXIRWAfterSIRW);
      return true;
    }
    // The pause is random, 50 to 99 ms for a delay of 100, so that waiting processes do not keep
    // retrying in step. There is none after the last attempt, and with a delay of 0 the attempts
    // follow at once.
    if (attempt + 1 < aTryCount && aDelayMS > 0)
      Pause(guard,
            uint32_t(std::uniform_int_distribution<int32_t>(aDelayMS / 2, std::max(aDelayMS / 2, aDelayMS - 1))(gen)));
  }
  return false;
}

// Called after the released lock has left the list but before its byte is free. If a session took
// ltX and then ltS, only ltX is visible in the file; ltS gets its byte here, so there is no moment
// in which the table looks unused. When ltX is being released, the file is already locked by this
// session and must stay so until UnlockTable lets it go.
bool TABSDatabaseTableLockManager::SetWeakerPhysicalLocks(int32_t SessionID, TABSLockType LockType,
                                                          TABSTableLocksFile& File) {
  if (LockType != ltX && !LPageManager->RetryLock([&] { return File.LockFile(); })) return false;
  TABSTableLockList& l = List(SessionID);
  const int32_t t = File.StartPageNo();
  bool result = true;
  for (int32_t i = 0; i < l.Count(); ++i) {
    const TABSTableLockItem& it = l.Item(i);
    if (it.LocksFilePageNo != t || !l.IsWeakerNonPhysicalLock(i, LockType)) continue;
    // A weaker ltX cannot exist below a released type; others get their byte.
    result = File.LockTable(SessionID, it.LockType);
    if (result) l.SetPhysicalLock(i);
  }
  if (LockType != ltX) File.UnlockFile();
  return result;
}

bool TABSDatabaseTableLockManager::UnlockTable(int32_t SessionID, TABSLockType LockType, TABSTableLocksFile& File,
                                               bool IgnoreIfNoLock, bool IgnoreCount) {
  if (LPageManager->Exclusive()) return true;
  std::unique_lock<std::recursive_mutex> guard(FCSect);
  TABSTableLockList& l = List(SessionID);
  const int32_t t = File.StartPageNo();
  if (!l.LockExists(LockType, t) && IgnoreIfNoLock) return true;
  // Read before RemoveLock erases the item, because a failed release has to put the lock back with
  // the same flag.
  const bool allowFlag = l.Find(LockType, t) ? l.Find(LockType, t)->IsXIRWAfterSIRWAllowed : true;
  bool physical = false;
  l.RemoveLock(LockType, t, physical, IgnoreCount);
  // Either the count is still above zero or the lock never had a byte; in both cases the file
  // needs no change.
  if (!physical) return true;
  SetWeakerPhysicalLocks(SessionID, LockType, File);
  bool released = false;
  for (int32_t attempt = 0; attempt < LPageManager->LockRetryCount() && !released; ++attempt) {
    if (LockType == ltX) {
      released = File.UnlockFile();
    } else if (File.LockFile()) {
      bool ok = File.UnlockTable(SessionID, LockType);
      File.UnlockFile();
      if (!ok) {
        l.AddLock(LockType, t, true, allowFlag);
        throw EABSException(ABSErr::CannotUnlockTableLocksUnlockTable2);
      }
      released = true;
    }
    if (!released) Pause(guard, 20);
  }
  // The byte is still held, so the lock goes back on the list and a later call can try again.
  if (!released) l.AddLock(LockType, t, true, allowFlag);
  return released;
}

bool TABSDatabaseTableLockManager::LockRecord(int32_t SessionID, TABSTableLocksFile& File, TABSPageItemID RecordID,
                                              int32_t aTryCount, int32_t aDelayMS) {
  std::unique_lock<std::recursive_mutex> guard(FCSect);
  TABSTableLockList& l = List(SessionID);
  const int32_t t = File.StartPageNo();
  // The file has one id slot per session, so a second record lock in the same table is refused,
  // even for the same record.
  if (l.LockExists(ltU, t)) return false;
  // ltX, or an ltXIRW taken without letting ltSIRW in beside it, already covers the record, so the
  // lock is only recorded and the file is not touched.
  if (l.LockExists(ltX, t) || l.LockExists(ltXIRW, t, false)) {
    l.AddLock(ltU, t, false, true);
    return true;
  }
  const uint32_t start = GetTickCount();
  // The time limit is tries times delay, 10 x 100 giving 1000 ms, computed in 64 bits so that it
  // cannot overflow. It also counts time spent in the attempts themselves. With a delay of 0 the
  // limit is 0, so a single attempt is made.
  const uint64_t budget = uint64_t(std::max(aDelayMS, 0)) * uint64_t(std::max(aTryCount, 0));
  for (int32_t attempt = 0; attempt < aTryCount; ++attempt) {
    bool ok = false;
    if (File.LockFile()) {
      try {
        if (!File.IsRecordLockedByAnyOtherSession(SessionID, RecordID)) {
          if (!File.LockRecord(SessionID, RecordID)) throw EABSException(ABSErr::CannotLockRecord);
          ok = true;
        }
      } catch (...) {
        File.UnlockFile();
        throw;
      }
      File.UnlockFile();
    }
    if (ok) {
      l.AddLock(ltU, t, true, true);
      return true;
    }
    // The unsigned difference stays right when the tick counter wraps around.
    if (uint64_t(GetTickCount() - start) >= budget) break;
    if (attempt + 1 < aTryCount) Pause(guard, uint32_t(aDelayMS));
  }
  return false;
}

bool TABSDatabaseTableLockManager::UnlockRecord(int32_t SessionID, TABSTableLocksFile& File, TABSPageItemID RecordID) {
  std::unique_lock<std::recursive_mutex> guard(FCSect);
  TABSTableLockList& l = List(SessionID);
  const int32_t t = File.StartPageNo();
  if (!l.LockExists(ltU, t)) return false;
  bool physical = false;
  l.RemoveLock(ltU, t, physical, false);
  if (!physical) return true;
  for (int32_t attempt = 0; attempt < LPageManager->LockRetryCount(); ++attempt) {
    if (File.LockFile()) {
      bool ok = File.UnlockRecord(SessionID, RecordID);
      File.UnlockFile();
      if (!ok) throw EABSException(ABSErr::CannotUnlockRecord);
      return true;
    }
    Pause(guard, 20);
  }
  // The file could not be locked, so the byte is still held; the list says so again and the caller
  // may retry.
  l.AddLock(ltU, t, true, true);
  return false;
}

bool TABSDatabaseTableLockManager::IsRecordLocked(int32_t SessionID, TABSTableLocksFile& File,
                                                  TABSPageItemID RecordID) {
  std::unique_lock<std::recursive_mutex> guard(FCSect);
  return File.IsRecordLockedByAnyOtherSession(SessionID, RecordID);
}

// Adds ltRW to each table on which the session holds ltXIRW. Since ltRW does not admit ltS, this
// waits for other sessions' ltS locks to go. When one table fails, the ltRW locks are given up
// again and the answer is false, so the commit does not keep some tables blocked.
bool TABSDatabaseTableLockManager::AddRWLocksBeforeCommit(int32_t SessionID) {
  std::unique_lock<std::recursive_mutex> guard(FCSect);
  TABSTableLockList& l = List(SessionID);
  if (l.Count() == 0) return true;
  // Page numbers are collected first because LockTable adds items to the list being walked.
  std::vector<int32_t> tables;
  for (int32_t i = 0; i < l.Count(); ++i)
    if (l.Item(i).LockType == ltXIRW) tables.push_back(l.Item(i).LocksFilePageNo);
  bool failed = false;
  for (int32_t t : tables) {
    bool covered = false;
    // Only ltRW itself or ltX passes this test; ltXIRW does not, as it admits ltS.
    for (int32_t i = 0; i < l.Count(); ++i)
      if (l.Item(i).LocksFilePageNo == t && IsStronger(l.Item(i).LockType, ltRW)) covered = true;
    if (covered) continue;
    TABSTableLocksFile f(LPageManager);
    f.OpenFile(t);
    // NoThreadLock is true because this method already holds the manager's lock.
    if (!LockTable(SessionID, ltRW, f, FCommitTryCount, FCommitDelayMS, true, true)) {
      failed = true;
      break;
    }
  }
  if (!failed) return true;
  std::vector<int32_t> rw;
  for (int32_t i = 0; i < l.Count(); ++i)
    if (l.Item(i).LockType == ltRW) rw.push_back(l.Item(i).LocksFilePageNo);
  for (int32_t t : rw) {
    TABSTableLocksFile f(LPageManager);
    f.OpenFile(t);
    UnlockTable(SessionID, ltRW, f, false, false);
    // Catches a release that failed and was put back, as well as an ltRW that was counted more
    // than once.
    if (l.LockExists(ltRW, t)) throw EABSException(ABSErr::SomeTableLocksStillExist);
  }
  return false;
}

// Releases ltXIRW and ltRW whatever their counts, while record locks stay. Tables with a record
// lock first get ltSIRW, so that they remain protected; if that fails, the method returns before
// releasing anything. Under a held ltXIRW the new ltSIRW is at first only recorded, and it gets
// its byte when UnlockTable lets ltXIRW go.
bool TABSDatabaseTableLockManager::ClearTransactionLocks(int32_t SessionID) {
  std::unique_lock<std::recursive_mutex> guard(FCSect);
  TABSTableLockList& l = List(SessionID);
  std::vector<int32_t> recordTables;
  for (int32_t i = 0; i < l.Count(); ++i)
    if (l.Item(i).LockType == ltU) recordTables.push_back(l.Item(i).LocksFilePageNo);
  for (int32_t t : recordTables) {
    if (l.LockExists(ltSIRW, t)) continue;  // already held, directly or under ltX
    TABSTableLocksFile f(LPageManager);
    f.OpenFile(t);
    if (!LockTable(SessionID, ltSIRW, f, FCommitTryCount, FCommitDelayMS, true, true)) return false;
  }
  // Copied out first, since UnlockTable erases items from the list and would shift the positions.
  std::vector<std::pair<TABSLockType, int32_t>> release;
  for (int32_t i = 0; i < l.Count(); ++i)
    if (l.Item(i).LockType == ltXIRW || l.Item(i).LockType == ltRW)
      release.emplace_back(l.Item(i).LockType, l.Item(i).LocksFilePageNo);
  for (auto [type, t] : release) {
    TABSTableLocksFile f(LPageManager);
    f.OpenFile(t);
    UnlockTable(SessionID, type, f, false, true);
  }
  return true;
}

}  // namespace qd4
