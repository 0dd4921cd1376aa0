// The record store of a temporary table: append-only.  Records stay in a
// memory cache up to a limit (a tenth of the free memory unless given) and
// the rest go to a temporary spill file, a flat array of record buffers.
// With DisableTempFiles nothing is written and the cache has no limit.
//
// Record r has the id (low 32 bits of r, next 16 bits).  Updates and deletes
// are refused (false).  Callers serialise every call.
#pragma once

#include <cstdint>
#include <memory>

#include "db/storage/records/ABSRecordManager.h"

namespace qd4 {

class TABSFileStream;

class TABSTemporaryRecordManager : public TABSBaseRecordManager {
 public:
  // RecordBufferSize 0 raises InvalidRecordSizeTemporaryRecordManager.  MaxCachedRecordCount below 0 derives
  // the limit from the engine's free memory.
  TABSTemporaryRecordManager(int32_t RecordBufferSize, int32_t RecordsPerPage, int32_t AllocRecordsBy,
                             bool DisableTempFiles, int64_t MaxCachedRecordCount = -1);
  ~TABSTemporaryRecordManager() override;

  // No records; cache and spill file (removed from disk) freed.
  void Empty(int32_t SessionID) override;
  // False when the record could not be stored; nothing changes then.
  bool AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TABSPageItemID& RecordID) override;
  bool UpdateRecord(int32_t, uint8_t*, const TABSPageItemID&) override { return false; }
  bool DeleteRecord(int32_t, TABSPageItemID&) override { return false; }
  void GetRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo) override;
  int32_t CompareRecordID(const TABSPageItemID& RecordID1, const TABSPageItemID& RecordID2) override;
  int64_t GetApproximateRecNo(int32_t SessionID, const TABSPageItemID& RecordID) override;

  static int64_t RecordNo(const TABSPageItemID& RecordID) {
    return int64_t(uint32_t(RecordID.PageNo)) | (int64_t(RecordID.PageItemNo) << 32);
  }
  static TABSPageItemID RecordIDOf(int64_t RecordNo) { return {int32_t(uint32_t(RecordNo)), uint16_t(RecordNo >> 32)}; }

  int64_t MaxCachedRecordCount() const { return FMaxCachedRecordCount; }
  int64_t CachedRecordCount() const { return FCachedRecordCount; }
  bool HasSpillFile() const { return FTempPageFile != nullptr; }

 private:
  bool InCache(int64_t r) const { return FDisableTempFiles || r < FMaxCachedRecordCount; }
  void WriteTempPage();
  // ErrorRetrievingRecordReadRecord / CannotSetStreamPositionReadRecord / CannotReadFromStreamReadRecord when the
  // record cannot be read.
  void ReadRecord(int64_t r, uint8_t* Buffer);

  int32_t FRecordsPerPage;
  int32_t FPageSize;
  int64_t FCachedRecordCount = 0;
  uint8_t* FCache = nullptr;
  int64_t FAllocatedRecordCount = 0;
  uint8_t* FTempPage = nullptr;
  int32_t FTempPageRecordCount = 0;
  std::unique_ptr<TABSFileStream> FTempPageFile;
  int64_t FMaxCachedRecordCount;
  int32_t FAllocRecordsBy;
  bool FDisableTempFiles;
};

}  // namespace qd4
