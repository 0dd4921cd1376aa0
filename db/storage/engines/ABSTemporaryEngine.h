// The temporary engine: the process-wide database "TEMP" of query results
// and other short-lived tables.  Records are append-only (no update, no
// delete) and stay in memory up to a limit, then spill to a temporary file;
// index pages likewise; BLOB values go to an append-only BLOB file of
// entries (20-byte descriptor: NumBlocks int32, UncompressedSize int64,
// CompressedSize int64, then the compressed bytes), a record holding the
// 64-bit position of its entry.  With DisableTempFiles (copied from the
// creating cursor) nothing is written to disk.  Temporary files are created
// exclusively, readable by their owner only, and removed when freed.
#pragma once

#include <cstdint>
#include <memory>

#include "db/core/ABSErrors.h"
#include "db/storage/cursors/ABSTableScan.h"

namespace qd4 {

class TABSTemporaryPageManager;
class TABSTemporaryRecordManager;

class TABSTemporaryDatabaseData : public TABSInProcessDatabaseData {
 public:
  TABSTemporaryDatabaseData();
  TABSTableData* CreateTableData(TABSCursor* Cursor) override;
};

class TABSTemporaryTableData : public TABSScanTableData {
 public:
  TABSTemporaryTableData(TABSDatabaseData* aDatabaseData, int32_t RecordsPerPage, int32_t AllocRecordsBy);
  ~TABSTemporaryTableData() override;
  bool IsTemporary() const override { return true; }

  void CreateRecordManager() override;
  void CreateIndexManager(TABSIndexDefs& IndexDefs) override;
  // ErrorCreatingTableTemporaryTableDataCreateTable without fields.
  void CreateTable(TABSCursor* Cursor, TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs,
                   TABSConstraintDefs& ConstraintDefs) override;
  void DeleteTable(TABSCursor* Cursor, bool DesignMode) override;
  // Frees the BLOB file too; a table with BLOB fields gets a fresh one.
  void EmptyTable(TABSCursor* Cursor) override;
  int64_t GetMaxRecordPosition(int32_t SessionID) override;
  int64_t RecordIDToPosition(const TABSPageItemID& RecordID) override;
  void PositionToRecordID(TABSPageItemID& RecordID, int64_t Position) override;

  void WriteBLOBFieldToRecordBuffer(TABSCursor* Cursor, int32_t FieldNo, TABSStream* BLOBStream) override;
  TABSStream* InternalCreateBlobStream(TABSCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                       TABSBLOBOpenMode OpenMode) override;
  void GetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer, TABSBLOBDescriptor& BLOBDescriptor,
                         uint8_t*& pBlobData) override;
  void SetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer, TABSBLOBDescriptor& BLOBDescriptor,
                         uint8_t*& pBlobData) override;
  void FreeDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                          TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) override;

  bool InsertRecord(TABSCursor*& Cursor) override;
  bool DeleteRecord(TABSCursor*) override { return false; }
  bool UpdateRecord(TABSCursor*) override { return false; }
  void InternalSetRecNo(TABSCursor* Cursor, int64_t RecNo) override;
  int64_t InternalGetRecNo(TABSCursor* Cursor) override;
  int64_t InternalGetRecordCount(TABSCursor* Cursor) override;

  // Limits for tests; below 0 they come from the free memory.
  void SetMemoryLimits(int64_t MaxCachedRecordCount, int64_t MaxMemoryPageCount) {
    FMaxCachedRecordCount = MaxCachedRecordCount;
    FMaxMemoryPageCount = MaxMemoryPageCount;
  }
  TABSStream* BLOBFile() const { return FBLOBFile.get(); }
  TABSTemporaryRecordManager* TemporaryRecordManager() const;

 private:
  void CreateBLOBFile();
  int64_t BlobPosition(const uint8_t* RecordBuffer, int32_t FieldNo) const;
  void SetBlobPosition(uint8_t* RecordBuffer, int32_t FieldNo, int64_t Position);
  // Appends an entry; its position.
  int64_t AppendBlob(int32_t NumBlocks, int64_t UncompressedSize, int64_t CompressedSize, TStream* From,
                     const uint8_t* FromBytes, const TABSError& SeekCode, const TABSError& WriteCode);

  std::unique_ptr<TABSTemporaryPageManager> FTemporaryPageManager;
  std::unique_ptr<TABSStream> FBLOBFile;
  int32_t FRecordsPerPage;
  int32_t FAllocRecordsBy;
  int64_t FMaxCachedRecordCount = -1;
  int64_t FMaxMemoryPageCount = -1;
};

// The process's temporary database, made and listed on first use.
TABSTemporaryDatabaseData& TemporaryDatabaseData();

}  // namespace qd4
