// The abstract record store of one table; each engine has its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "db/storage/pages/ABSStorageTypes.h"
#include "db/storage/records/ABSRecordBuffers.h"

namespace qd4 {

class TABSBaseRecordManager {
 public:
  TABSBaseRecordManager() = default;
  virtual ~TABSBaseRecordManager() = default;
  TABSBaseRecordManager(const TABSBaseRecordManager&) = delete;
  TABSBaseRecordManager& operator=(const TABSBaseRecordManager&) = delete;

  virtual void Empty(int32_t SessionID) = 0;
  // Stores a memory record buffer as a new record; false when it failed.
  virtual bool AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TABSPageItemID& RecordID) = 0;
  virtual bool UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer, const TABSPageItemID& RecordID) = 0;
  virtual bool DeleteRecord(int32_t SessionID, TABSPageItemID& RecordID) = 0;
  // One step in physical order as NavigationInfo describes; the record
  // reached is copied into NavigationInfo.RecordBuffer.
  virtual void GetRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo) = 0;
  // The record RecordID copied into Buffer, as a grmCurrent step gives it;
  // false when there is none.  Base: that step.
  virtual bool ReadRecordByID(int32_t SessionID, const TABSPageItemID& RecordID, uint8_t* Buffer) {
    TABSNavigationInfo n = CurrentStepTo(RecordID, Buffer);
    GetRecordBuffer(SessionID, n);
    return n.GetRecordResult == grrOK;
  }
  // Every record in physical order, the order GetRecordBuffer steps in,
  // while Visit answers true.  Base: those steps into a buffer of its own;
  // an engine may lend its stored bytes instead.  Visit must not call into
  // the storage (an engine may hold the record's page meanwhile); what it
  // throws passes through.
  virtual void ScanRecords(int32_t SessionID, const TABSRecordVisitor& Visit) { ScanRecordsCopied(SessionID, Visit); }
  // ScanRecords with each record copied out and nothing of the engine held
  // while Visit runs, so that Visit may read the storage (a filter's
  // subquery, a BLOB).  Base: the steps, as ScanRecords.
  virtual void ScanRecordsCopied(int32_t SessionID, const TABSRecordVisitor& Visit) {
    std::vector<uint8_t> buf(size_t(std::max(FRecordBufferSize, 1)));
    TABSNavigationInfo n{};
    n.IndexID = -1;
    n.RecordBuffer = buf.data();
    n.GetRecordMode = grmNext;
    n.FirstPosition = true;
    for (;;) {
      GetRecordBuffer(SessionID, n);
      if (n.GetRecordResult != grrOK || !Visit(buf.data(), n.RecordID)) return;
      n.FirstPosition = n.LastPosition = false;
    }
  }
  virtual int32_t CompareRecordID(const TABSPageItemID& RecordID1, const TABSPageItemID& RecordID2) = 0;
  virtual int64_t GetApproximateRecNo(int32_t SessionID, const TABSPageItemID& RecordID) = 0;

  int64_t RecordCount() const { return FRecordCount; }
  // Raised on every change so outdated indexes, bitmaps and caches show.
  int32_t TableState() const { return FTableState; }
  int32_t RecordBufferSize() const { return FRecordBufferSize; }
  // With TableState, the stamp of cached index positions.  Unique within the
  // process; renewed whenever the state may go back or the data may have
  // changed without raising it, so a stamp once taken never matches again.
  uint64_t StateEpoch() const { return FStateEpoch; }
  void RenewStateEpoch() { FStateEpoch = NextStateEpoch(); }

  int64_t FRecordCount = 0;
  int32_t FTableState = 0;
  int32_t FRecordBufferSize = 0;

 protected:
  // A grmCurrent step to RecordID, read into Buffer.
  static TABSNavigationInfo CurrentStepTo(const TABSPageItemID& RecordID, uint8_t* Buffer) {
    TABSNavigationInfo n{};
    n.GetRecordMode = grmCurrent;
    n.IndexID = -1;
    n.RecordID = RecordID;
    n.RecordBuffer = Buffer;
    return n;
  }

 private:
  static uint64_t NextStateEpoch() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  uint64_t FStateEpoch = NextStateEpoch();
};

}  // namespace qd4
