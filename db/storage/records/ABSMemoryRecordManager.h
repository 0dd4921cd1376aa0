// The record store of a memory table: one growing array of memory record
// buffers, slot i holding the record with id (i, 0), and a bitmap of deleted
// slots.  Slots are handed out after the highest live one; deleted slots are
// never compacted, so record numbers skip them through the bitmap.
//
// Add, update and delete report failure as false and leave the store as it
// was.  Callers serialise every call (the table data's lock).
#pragma once

#include <cstdint>

#include "db/storage/records/ABSRecordManager.h"

namespace qd4 {

class TABSMemoryRecordManager : public TABSBaseRecordManager {
 public:
  // RecordBufferSize 0 raises InvalidRecordSizeMemoryRecordManager.  AllocRecordsBy is the first growth
  // step of the slot array (at least 1); later steps double the array.
  TABSMemoryRecordManager(int32_t RecordBufferSize, int32_t AllocRecordsBy);
  ~TABSMemoryRecordManager() override;

  // Frees both buffers; the table state and the "never deleted" flag stay.
  void Empty(int32_t SessionID) override;
  bool AddRecord(int32_t SessionID, uint8_t* RecordBuffer, TABSPageItemID& RecordID) override;
  // Overwrites any slot between the first and last live slot.
  bool UpdateRecord(int32_t SessionID, uint8_t* RecordBuffer, const TABSPageItemID& RecordID) override;
  // When the last slot is deleted RecordID follows the new last slot.
  bool DeleteRecord(int32_t SessionID, TABSPageItemID& RecordID) override;
  // NavigationInfo.RecordBuffer must be given; ErrorRetrievingRecordGetRecordBuffer when the copy fails.
  void GetRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo) override;
  bool ReadRecordByID(int32_t SessionID, const TABSPageItemID& RecordID, uint8_t* Buffer) override;
  // Lends each live slot's bytes.
  void ScanRecords(int32_t SessionID, const TABSRecordVisitor& Visit) override;
  void ScanRecordsCopied(int32_t SessionID, const TABSRecordVisitor& Visit) override;
  int32_t CompareRecordID(const TABSPageItemID& RecordID1, const TABSPageItemID& RecordID2) override;
  // 1-based estimate from the slot's place between first and last slot;
  // -1 outside them.
  int64_t GetApproximateRecNo(int32_t SessionID, const TABSPageItemID& RecordID) override;

  // 0-based record number to slot; -1 when there is no such record.
  int64_t GetRecordIDByRecNo(int64_t RecNo0) const;
  // Slot to 1-based record number; -1 beyond the allocated slots.
  int64_t GetRecNoByRecordID(int64_t RecordID) const;

  // Makes a deleted slot live again with Bytes (undo of a delete); false
  // for a slot that is live or was never allocated.
  bool RestoreRecord(int32_t Slot, const uint8_t* Bytes);

  // The stored bytes of a live slot, nil otherwise (BLOB maintenance).
  const uint8_t* RecordAt(int32_t Slot) const;
  bool IsSlotDeleted(int32_t Slot) const;

  int32_t AllocatedRecordCount() const { return FAllocatedRecordCount; }
  int32_t FirstRecordID() const { return FFirstRecordID; }
  int32_t LastRecordID() const { return FLastRecordID; }
  bool NoRecordsDeleted() const { return FNoRecordsDeleted; }

 private:
  void Grow();
  void SetDeleted(int32_t Slot, bool Deleted);
  // Live slot at or after / before Slot within first ... last, or -1.
  int32_t NextLiveSlot(int32_t Slot) const;
  int32_t PriorLiveSlot(int32_t Slot) const;

  uint8_t* FRecordBuffer = nullptr;
  uint8_t* FDeleteFlagBuffer = nullptr;
  int32_t FAllocatedRecordCount = 0;
  int32_t FAllocRecordsBy;
  int32_t FFirstRecordID = 0;
  int32_t FLastRecordID = 0;
  uint8_t FBitsTable[256];  // live (clear) bits per delete-flag byte
  bool FNoRecordsDeleted = true;
};

}  // namespace qd4
