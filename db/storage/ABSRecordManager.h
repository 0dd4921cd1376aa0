// The abstract record store of one table; each engine has its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "db/storage/ABSRecordBuffers.h"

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
  // Every record in physical order, as GetRecordBuffer steps from the
  // first: each is copied into RecordBuffer and Visit is called with its
  // id.  Visit must not call into the storage (an engine may hold the
  // record's page meanwhile); what it throws passes through.
  virtual void ForEachRecord(int32_t SessionID, uint8_t* RecordBuffer,
                             const std::function<void(const TABSPageItemID&)>& Visit) {
    TABSNavigationInfo nav{};
    nav.GetRecordMode = grmNext;
    nav.IndexID = -1;
    nav.RecordBuffer = RecordBuffer;
    for (nav.FirstPosition = true;; nav.FirstPosition = nav.LastPosition = false) {
      nav.GetRecordMode = grmNext;
      GetRecordBuffer(SessionID, nav);
      if (nav.GetRecordResult != grrOK) return;
      Visit(nav.RecordID);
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

 private:
  static uint64_t NextStateEpoch() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  uint64_t FStateEpoch = NextStateEpoch();
};

}  // namespace qd4
