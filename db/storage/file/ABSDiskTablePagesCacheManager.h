// Which cached pages of a shared database file a session may trust without
// going back to the file.
//
// A table's state is a counter kept in its most-updated file that changes
// with every committed change of the table.  While a session holds a table
// locked for reading (ltS) or read-write (ltRW), nobody else can change it,
// so once the session has loaded the table's state in that lock period, a
// cached page stamped with that same table, state and epoch is still what the file
// holds.  Everything else is checked against the page's State in the file.
//
// The disk table data reports its ltS / ltRW locks and unlocks, the state it
// loaded, and the tables it is working on (innermost last); the disk page
// manager asks GetWorkTableState for each cached page it hands out.
//
// Session and table infos are created on first use and kept for the life of
// the manager.  No lock is taken: callers hold the database's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qd4 {

// One session's view of one table.
class TABSDTPCTableInfo {
 public:
  explicit TABSDTPCTableInfo(int32_t aTableID) : FTableID(aTableID) {}

  // The first lock of a period (both counts 0) forgets the loaded state.
  void TableIsSLocked();
  void TableIsRWLocked();
  // A count already at 0 stays 0; the period ends (state forgotten) when
  // both counts are 0 afterwards.
  void TableIsSUnlocked();
  void TableIsRWUnlocked();
  bool GetIsMostUpdatedLoaded() const { return FIsMostUpdatedLoaded; }
  // Only the first call of a lock period records the state.
  void SetIsMostUpdatedLoaded(int32_t aTableState, uint64_t aStateEpoch = 0);
  bool IsTableLockedFromModification() const { return FTableSLockCount + FTableRWLockCount > 0; }

  int32_t TableID() const { return FTableID; }
  int32_t TableSLockCount() const { return FTableSLockCount; }
  int32_t TableRWLockCount() const { return FTableRWLockCount; }
  int32_t TableState() const { return FTableState; }
  // The table's epoch at that state: another process's empty brings a
  // state back in a new one.
  uint64_t StateEpoch() const { return FStateEpoch; }

 private:
  void ResetWhenUnlocked();

  int32_t FTableID;
  int32_t FTableSLockCount = 0;
  int32_t FTableRWLockCount = 0;
  bool FIsMostUpdatedLoaded = false;
  int32_t FTableState = -1;
  uint64_t FStateEpoch = 0;
};

// One session's table infos and the tables it is working on.
class TABSDTPCSessionInfo {
 public:
  // Created on first request.  The reference stays valid for the life of
  // the session info.
  TABSDTPCTableInfo& GetTableInfo(int32_t TableID);
  void BeginWorkWithTable(int32_t TableID);
  // Removes the first occurrence; an id not in the list is ignored.
  void EndWorkWithTable(int32_t TableID);
  // The innermost work table's loaded state and id.  False when the session
  // works on no table, or when that table is not held by ltS / ltRW or its
  // state was not loaded in the current lock period.
  bool GetWorkTableState(int32_t& WorkTableState, int32_t& WorkTableID);
  bool GetWorkTableState(int32_t& WorkTableState, int32_t& WorkTableID, uint64_t& WorkStateEpoch);
  bool GetWorkTableState(int32_t& WorkTableState);

  const std::vector<int32_t>& WorkTableIDs() const { return FWorkTableIDs; }

 private:
  std::vector<std::unique_ptr<TABSDTPCTableInfo>> FTableInfo;
  std::vector<int32_t> FWorkTableIDs;
};

class TABSDiskTablePagesCacheManager {
 public:
  // Every operation takes a connection slot (0 and above), the invalid
  // session (-1) or the system session (-2); below -2 is InvalidSessionID.
  void TableIsSLocked(int32_t SessionID, int32_t TableID);
  void TableIsSUnlocked(int32_t SessionID, int32_t TableID);
  void TableIsRWLocked(int32_t SessionID, int32_t TableID);
  void TableIsRWUnlocked(int32_t SessionID, int32_t TableID);
  bool GetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID);
  void SetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID, int32_t TableState, uint64_t StateEpoch = 0);
  void BeginWorkWithTable(int32_t SessionID, int32_t TableID);
  void EndWorkWithTable(int32_t SessionID, int32_t TableID);
  bool GetWorkTableState(int32_t SessionID, int32_t& WorkTableState, int32_t& WorkTableID);
  bool GetWorkTableState(int32_t SessionID, int32_t& WorkTableState, int32_t& WorkTableID, uint64_t& WorkStateEpoch);
  bool GetWorkTableState(int32_t SessionID, int32_t& WorkTableState);

  TABSDTPCSessionInfo& SessionInfo(int32_t SessionID);

 private:
  std::vector<std::unique_ptr<TABSDTPCSessionInfo>> FSessionInfo;  // index SessionID + 2
};

}  // namespace qd4
