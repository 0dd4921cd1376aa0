/*
 * Records, for each session and table, how often the table is locked and which table state was
 * loaded under those locks, so that a cached page can be judged without going to the file. Reports
 * of locks, loaded states and work on tables enter through the manager by session id and pass
 * through the session's record to the table's. GetWorkTableState takes the same path for the table
 * the session began to work on last. A state has to be recorded after the lock is taken, because
 * the first lock of a period clears it.
 */
#include "db/storage/file/ABSDiskTablePagesCacheManager.h"

#include <algorithm>

#include "db/core/ABSException.h"

namespace qd4 {

// ---- table info ------------------------------------------------------------

void TABSDTPCTableInfo::ResetWhenUnlocked() {
  // FStateEpoch keeps its old value here, so it means something only while FIsMostUpdatedLoaded is
  // set.
  if (FTableSLockCount != 0 || FTableRWLockCount != 0) return;
  FIsMostUpdatedLoaded = false;
  FTableState = -1;
}

void TABSDTPCTableInfo::TableIsSLocked() {
  // The reset must come before the count rises, since it acts only while both counts are 0. A
  // second lock finds a count of 1 and so keeps the loaded state.
  ResetWhenUnlocked();
  ++FTableSLockCount;
}

void TABSDTPCTableInfo::TableIsRWLocked() {
  ResetWhenUnlocked();
  ++FTableRWLockCount;
}

void TABSDTPCTableInfo::TableIsSUnlocked() {
  if (FTableSLockCount > 0) --FTableSLockCount;
  ResetWhenUnlocked();
}

void TABSDTPCTableInfo::TableIsRWUnlocked() {
  if (FTableRWLockCount > 0) --FTableRWLockCount;
  ResetWhenUnlocked();
}

void TABSDTPCTableInfo::SetIsMostUpdatedLoaded(int32_t aTableState, uint64_t aStateEpoch) {
  if (FIsMostUpdatedLoaded) return;
  FIsMostUpdatedLoaded = true;
  FTableState = aTableState;
  FStateEpoch = aStateEpoch;
}

// ---- session info ----------------------------------------------------------

TABSDTPCTableInfo& TABSDTPCSessionInfo::GetTableInfo(int32_t TableID) {
  for (auto& t : FTableInfo)
    if (t->TableID() == TableID) return *t;
  // The records are held by pointer, so a growing vector moves the pointers and not the records
  // callers have references to.
  FTableInfo.push_back(std::make_unique<TABSDTPCTableInfo>(TableID));
  return *FTableInfo.back();
}

void TABSDTPCSessionInfo::BeginWorkWithTable(int32_t TableID) { FWorkTableIDs.push_back(TableID); }

void TABSDTPCSessionInfo::EndWorkWithTable(int32_t TableID) {
  // The same id may be listed more than once, one entry for each begin. With 5, 7, 5 listed,
  // ending 5 leaves 7, 5, so the innermost table is still 5.
  auto i = std::find(FWorkTableIDs.begin(), FWorkTableIDs.end(), TableID);
  if (i != FWorkTableIDs.end()) FWorkTableIDs.erase(i);
}

bool TABSDTPCSessionInfo::GetWorkTableState(int32_t& WorkTableState, int32_t& WorkTableID, uint64_t& WorkStateEpoch) {
  if (FWorkTableIDs.empty()) return false;
  // A table that was never locked gets a fresh record here, with state -1 and no locks, and the
  // answer is false. The outputs are then filled all the same; only an empty work list leaves them
  // untouched.
  TABSDTPCTableInfo& t = GetTableInfo(FWorkTableIDs.back());
  WorkTableState = t.TableState();
  WorkTableID = t.TableID();
  WorkStateEpoch = t.StateEpoch();
  return t.IsTableLockedFromModification() && t.GetIsMostUpdatedLoaded();
}

bool TABSDTPCSessionInfo::GetWorkTableState(int32_t& WorkTableState, int32_t& WorkTableID) {
  uint64_t epoch;
  return GetWorkTableState(WorkTableState, WorkTableID, epoch);
}

bool TABSDTPCSessionInfo::GetWorkTableState(int32_t& WorkTableState) {
  int32_t id;
  return GetWorkTableState(WorkTableState, id);
}

// ---- manager ---------------------------------------------------------------

TABSDTPCSessionInfo& TABSDiskTablePagesCacheManager::SessionInfo(int32_t SessionID) {
  if (SessionID < -2) throw EABSException(ABSErr::InvalidSessionID);
  // Session -2 goes to index 0, -1 to 1 and 0 to 2. Widening first keeps the addition from
  // overflowing at the largest id.
  size_t i = size_t(int64_t(SessionID) + 2);
  while (FSessionInfo.size() <= i) FSessionInfo.push_back(std::make_unique<TABSDTPCSessionInfo>());
  return *FSessionInfo[i];
}

void TABSDiskTablePagesCacheManager::TableIsSLocked(int32_t SessionID, int32_t TableID) {
  SessionInfo(SessionID).GetTableInfo(TableID).TableIsSLocked();
}

void TABSDiskTablePagesCacheManager::TableIsSUnlocked(int32_t SessionID, int32_t TableID) {
  SessionInfo(SessionID).GetTableInfo(TableID).TableIsSUnlocked();
}

void TABSDiskTablePagesCacheManager::TableIsRWLocked(int32_t SessionID, int32_t TableID) {
  SessionInfo(SessionID).GetTableInfo(TableID).TableIsRWLocked();
}

void TABSDiskTablePagesCacheManager::TableIsRWUnlocked(int32_t SessionID, int32_t TableID) {
  SessionInfo(SessionID).GetTableInfo(TableID).TableIsRWUnlocked();
}

bool TABSDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID) {
  return SessionInfo(SessionID).GetTableInfo(TableID).GetIsMostUpdatedLoaded();
}

void TABSDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID, int32_t TableState,
                                                            uint64_t StateEpoch) {
  SessionInfo(SessionID).GetTableInfo(TableID).SetIsMostUpdatedLoaded(TableState, StateEpoch);
}

void TABSDiskTablePagesCacheManager::BeginWorkWithTable(int32_t SessionID, int32_t TableID) {
  SessionInfo(SessionID).BeginWorkWithTable(TableID);
}

void TABSDiskTablePagesCacheManager::EndWorkWithTable(int32_t SessionID, int32_t TableID) {
  SessionInfo(SessionID).EndWorkWithTable(TableID);
}

bool TABSDiskTablePagesCacheManager::GetWorkTableState(int32_t SessionID, int32_t& WorkTableState,
                                                       int32_t& WorkTableID) {
  return SessionInfo(SessionID).GetWorkTableState(WorkTableState, WorkTableID);
}

bool TABSDiskTablePagesCacheManager::GetWorkTableState(int32_t SessionID, int32_t& WorkTableState, int32_t& WorkTableID,
                                                       uint64_t& WorkStateEpoch) {
  return SessionInfo(SessionID).GetWorkTableState(WorkTableState, WorkTableID, WorkStateEpoch);
}

bool TABSDiskTablePagesCacheManager::GetWorkTableState(int32_t SessionID, int32_t& WorkTableState) {
  return SessionInfo(SessionID).GetWorkTableState(WorkTableState);
}

}  // namespace qd4
