// The abstract record store of one table; each engine has its own.
#pragma once

#include <cstdint>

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
  virtual int32_t CompareRecordID(const TABSPageItemID& RecordID1, const TABSPageItemID& RecordID2) = 0;
  virtual int64_t GetApproximateRecNo(int32_t SessionID, const TABSPageItemID& RecordID) = 0;

  int64_t RecordCount() const { return FRecordCount; }
  // Raised on every change so outdated indexes, bitmaps and caches show.
  int32_t TableState() const { return FTableState; }
  int32_t RecordBufferSize() const { return FRecordBufferSize; }

  int64_t FRecordCount = 0;
  int32_t FTableState = 0;
  int32_t FRecordBufferSize = 0;
};

}  // namespace qd4
