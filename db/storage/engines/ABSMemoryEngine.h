// The memory engine: whole databases in process memory under the name
// "MEMORY".  Tables keep their records in a TABSMemoryRecordManager and their
// index pages in a TABSMemoryPageManager of their own; nothing is written
// to disk.  A table lives until it is deleted or the database is freed;
// closing its last cursor keeps its data.
//
// Transactions: every change is journalled until its session commits (at
// once outside a transaction, or at the end of the cursor's batch update
// there); Rollback, and a batch's cancel, undo records, index pages and
// BLOB values of the session.  BLOB values are buffers owned by the stored
// record that refers to them; a value written into a cursor's buffer stays
// pending until the record is stored, and a replaced value is released only
// when the change commits.
//
// Every table operation runs under the database lock (all memory tables of
// the process serialise on it).
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "db/core/ABSErrors.h"
#include "db/storage/cursors/ABSTableScan.h"

namespace qd4 {

class TABSMemoryPageManager;
class TABSMemoryRecordManager;
class TABSPageManager;

class TABSMemoryDatabaseData : public TABSInProcessDatabaseData {
 public:
  TABSMemoryDatabaseData();

  void ConnectSession(TABSBaseSession* Session) override;
  TABSTableData* CreateTableData(TABSCursor* Cursor) override;
  void Commit(int32_t SessionID, bool DoFlushBuffers) override;
  void Rollback(int32_t SessionID) override;
};

class TABSMemoryTableData : public TABSScanTableData {
 public:
  TABSMemoryTableData(TABSDatabaseData* aDatabaseData, int32_t AllocRecordsBy);
  ~TABSMemoryTableData() override;

  void CreateRecordManager() override;
  void CreateIndexManager(TABSIndexDefs& IndexDefs) override;
  // ErrorCreatingTableCreateTable without fields.
  void CreateTable(TABSCursor* Cursor, TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs,
                   TABSConstraintDefs& ConstraintDefs) override;
  // Frees this object unless DesignMode is set while cursors still use it.
  void DeleteTable(TABSCursor* Cursor, bool DesignMode) override;
  void EmptyTable(TABSCursor* Cursor) override;
  void CloseTable(TABSCursor* Cursor) override;
  // One more than the highest slot in use (bitmap positions are slots).
  int64_t GetMaxRecordPosition(int32_t SessionID) override;
  int64_t RecordIDToPosition(const TABSPageItemID& RecordID) override { return RecordID.PageNo; }
  void PositionToRecordID(TABSPageItemID& RecordID, int64_t Position) override { RecordID = {int32_t(Position), 0}; }

  void WriteBLOBFieldToRecordBuffer(TABSCursor* Cursor, int32_t FieldNo, TABSStream* BLOBStream) override;
  // Releases a pending value of the buffer and makes the field NULL; a value
  // a stored record owns is left to that record.
  void ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) override;
  TABSStream* InternalCreateBlobStream(TABSCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                       TABSBLOBOpenMode OpenMode) override;
  // A copy of the compressed bytes; the caller gives it back with FreeDirectBlobData.
  void GetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer, TABSBLOBDescriptor& BLOBDescriptor,
                         uint8_t*& pBlobData) override;
  void SetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer, TABSBLOBDescriptor& BLOBDescriptor,
                         uint8_t*& pBlobData) override;
  void FreeDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                          TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) override;

  // False when the record manager refused; a failure of the indexes undoes
  // the record and raises.
  bool InsertRecord(TABSCursor*& Cursor) override;
  bool DeleteRecord(TABSCursor* Cursor) override;
  bool UpdateRecord(TABSCursor* Cursor) override;
  void InternalSetRecNo(TABSCursor* Cursor, int64_t RecNo) override;
  int64_t InternalGetRecNo(TABSCursor* Cursor) override;
  int64_t InternalGetRecordCount(TABSCursor* Cursor) override;
  void PrefetchRecord(const TABSPageItemID& RecordID) override;
  int64_t LastAutoincValue(int32_t FieldNo, TABSBaseSession* Session) override;

  // Outside a transaction, the journalled changes of a batch update kept /
  // undone with its index pages (the cursor's End/CancelBatchUpdate).
  void ApplyChanges(int32_t SessionID, bool InTransaction) override;
  void CancelChanges(int32_t SessionID, bool InTransaction) override;
  // The session's journalled changes kept / undone (the database's Commit
  // and Rollback).
  void CommitSession(int32_t SessionID);
  void RollbackSession(int32_t SessionID);

  TABSMemoryPageManager* MemoryPageManager() const { return FMemoryPageManager.get(); }
  TABSMemoryRecordManager* MemoryRecordManager() const;
  // BLOB value buffers alive (stored and pending), for leak checks.
  int32_t BlobValueCount() const;

 private:
  // The record before an update or delete lies in FJournalImages at OldAt,
  // OldSize bytes (none for an insert): one buffer for the whole journal
  // instead of a block per change.
  struct TUndo {
    enum TKind : uint8_t { kInsert, kUpdate, kDelete } Kind;
    int32_t Slot;
    size_t OldAt = 0;
    size_t OldSize = 0;
  };
  enum class TEnd { Commit, Rollback };

  uint32_t BlobRef(const uint8_t* RecordBuffer, int32_t FieldNo) const;
  void SetBlobRef(uint8_t* RecordBuffer, int32_t FieldNo, uint32_t Ref);
  uint32_t NewBlob(int64_t CompressedSize);
  void FreeBlob(uint32_t Ref);
  uint8_t* BlobBuffer(uint32_t Ref, const TABSError& NilCode) const;
  std::vector<uint32_t> BlobRefsOf(const uint8_t* RecordBuffer) const;
  void AdoptPending(const uint8_t* RecordBuffer);
  void Journal(TUndo Entry, TABSCursor* Cursor);
  void ClearJournal();
  void EndJournal(int32_t SessionID, TEnd End);
  void UndoChange(const TUndo& U);
  void ReleaseAllBlobs();
  void AfterChange(TABSCursor* Cursor, int32_t OldTableState, bool Show, const TABSPageItemID& RecordID);
  void CancelFailedChange(TABSCursor* Cursor);

  std::unique_ptr<TABSMemoryPageManager> FMemoryPageManager;
  int32_t FAllocRecordsBy;
  std::vector<uint8_t*> FBlobs;  // reference r is FBlobs[r - 1]
  std::vector<uint32_t> FFreeBlobRefs;
  std::unordered_set<uint32_t> FPendingBlobs;
  std::vector<TUndo> FJournal;
  std::vector<uint8_t> FJournalImages;
  std::vector<uint32_t> FReleaseOnCommit;
};

// The process's memory database, made and listed on first use.
TABSMemoryDatabaseData& MemoryDatabaseData();

}  // namespace qd4
