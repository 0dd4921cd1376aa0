// The table data of a table kept in a database file, shared by every cursor
// of the process that has the table open.
//
// Per table the file holds a table list entry (name, table id and the first
// pages of three internal files) and:
// - the metadata file (transacted, page type 8, zlib mode 1): field
//   definitions, index definitions, constraint definitions, the record page
//   index root (i32) and the BLOB page index root (i32), rewritten whole on
//   every save;
// - the most-updated file (transacted, page type 9, uncompressed), all
//   little-endian: N i32 (field count), N last-autoinc values i64, table
//   state i32, record count (low 32 bits) i32: 8N + 12 bytes;
// - the locks file of the multi-user table and record locks.
//
// The managers and internal file objects exist while at least one cursor
// has the table open.  Structural changes (create, delete, rename, rename
// field) are made by the system session (-2) under the database's tables
// lock and applied at their end; record changes belong to the cursor's
// session and are applied outside its transactions.  In multi-user mode
// reads run under a shared table lock after re-reading the most-updated
// file.  Every operation runs under the database data lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "db/core/ABSErrors.h"
#include "db/storage/cursors/ABSTableScan.h"

namespace qd4 {

class TABSDiskBlobManager;
class TABSDiskDatabaseData;
class TABSDiskPageManager;
class TABSDiskRecordManager;
class TABSDiskTablePagesCacheManager;
class TABSInternalDBTransactedAccessFile;
class TABSTableLocksFile;

class TABSDiskTableData : public TABSScanTableData {
 public:
  explicit TABSDiskTableData(TABSDiskDatabaseData* aDatabaseData);
  ~TABSDiskTableData() override;
  TABSDiskTableData* AsDisk() override { return this; }

  void CreateRecordManager() override;
  void CreateFieldManager(TABSFieldDefs& FieldDefs) override;
  void CreateIndexManager(TABSIndexDefs& IndexDefs) override;
  void CreateConstraintManager(TABSConstraintDefs& ConstraintDefs) override;
  void ApplyChanges(int32_t SessionID, bool InTransaction) override;
  void CancelChanges(int32_t SessionID, bool InTransaction) override;
  // ErrorCreatingTableDiskTableDataCreateTable without fields.  All of it or nothing: a failure cancels the
  // system session's changes.
  void CreateTable(TABSCursor* Cursor, TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs,
                   TABSConstraintDefs& ConstraintDefs) override;
  // Opens the table exclusively first; when that is refused the table and
  // its list entry are left as they are.
  void DeleteTable(TABSCursor* Cursor, bool DesignMode) override;
  void EmptyTable(TABSCursor* Cursor) override;
  void RenameTable(const UnicodeString& NewTableName, TABSCursor* Cursor) override;
  // CannotAccessTableInDiskTableDataOpenTable exclusive cursor on a table open by others; CannotAccessTableInOpenTable
  // / CannotOpenTable the table lock refused by another process (the cursor is not listed then).
  void OpenTable(TABSCursor* Cursor) override;
  void CloseTable(TABSCursor* Cursor) override;
  void RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName) override;
  void AddIndex(TABSIndexDef& IndexDef, TABSCursor* Cursor) override;
  void DeleteIndex(int32_t IndexID, TABSCursor* Cursor) override;
  int64_t GetMaxRecordPosition(int32_t SessionID) override;
  int64_t RecordIDToPosition(const TABSPageItemID& RecordID) override;
  void PositionToRecordID(TABSPageItemID& RecordID, int64_t Position) override;
  void ClearBlobsCacheInRecordBuffer(uint8_t* Buffer) override;

  TABSGetRecordResult GetRecordBuffer(TABSCursor* Cursor, TABSGetRecordMode GetRecordMode) override;
  bool ScanRecords(TABSCursor* Cursor, const TABSRecordVisitor& Visit) override;
  // Single-user only: a shared file's view is checked against the file at
  // each step.
  int32_t ReadKeyView(TABSCursor* Cursor) override;
  // Not for a table several processes share: each step would have to load
  // its state from the file, as the cursor's steps do.
  bool StartForwardWalk(TABSCursor* Cursor, TABSForwardWalk& Walk, bool AtCurrent, uint8_t* Into,
                        TABSForwardWalk::TStep& Step) override;
  bool Locate(TABSCursor* Cursor, TABSExpression* SearchExpression) override;
  bool FindKey(TABSCursor* Cursor, TABSSearchCondition SearchCondition) override;
  void SetRecNo(TABSCursor* Cursor, int64_t RecNo) override;
  int64_t GetRecNo(TABSCursor* Cursor) override;

  void WriteBLOBFieldToRecordBuffer(TABSCursor* Cursor, int32_t FieldNo, TABSStream* BLOBStream) override;
  void ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) override;
  // StreamBlockSizeInternalCreateBlobStream for a field of block size 0; InvalidBlobFieldSize for a stored value of
  // negative size.
  TABSStream* InternalCreateBlobStream(TABSCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                       TABSBLOBOpenMode OpenMode) override;
  // The cached value itself (not a copy): valid until FreeDirectBlobData.
  void GetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer, TABSBLOBDescriptor& BLOBDescriptor,
                         uint8_t*& pBlobData) override;
  // Copies pBlobData (its engine memory block size is the compressed size).
  void SetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer, TABSBLOBDescriptor& BLOBDescriptor,
                         uint8_t*& pBlobData) override;
  void FreeDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                          TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) override;

  // NilPointerDiskTableDataInsertRecord / NilPointerDiskTableDataInsertRecord2 (insert),
  // NilPointerDiskTableDataUpdateRecord / NilPointerDiskTableDataUpdateRecord2 (update),
  // NilPointerDiskTableDataDeleteRecord (delete) without record manager or record buffer; false when the record store
  // refused.
  bool InsertRecord(TABSCursor*& Cursor) override;
  bool DeleteRecord(TABSCursor* Cursor) override;
  bool UpdateRecord(TABSCursor* Cursor) override;
  // CannotSetRecNoGreaterGetRecordByRecNo past the record count.
  void InternalSetRecNo(TABSCursor* Cursor, int64_t RecNo) override;
  int64_t InternalGetRecNo(TABSCursor* Cursor) override;
  int64_t InternalGetRecordCount(TABSCursor* Cursor) override;
  int64_t LastAutoincValue(int32_t FieldNo, TABSBaseSession* Session) override;
  // Saved in the cursor's session as an insert saves them (single-user;
  // in multi-user mode nothing changes).
  void RaiseLastAutoincs(TABSCursor* Cursor, const std::vector<int64_t>& Values) override;
  // Record count and counters re-read from the file, then the base's.
  void Rollback(int32_t SessionID) override;

  // Re-reads the most-updated file (PointerIsNilLoadMostUpdated without one; InvalidTableHeaderData when damaged).
  void LoadMostUpdated(int32_t SessionID);
  bool FreeIfNoCursorsConnected();
  // Releases every BLOB cache entry of the buffer, modified ones too.
  void ClearModifiedBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer);

  // Table and record locks of multi-user mode; single-user always true.
  bool LockTable(int32_t SessionID, TABSLockType LockType, int32_t TryCount, int32_t Delay, bool AllowXIRWAfterSIRW);
  bool UnlockTable(int32_t SessionID, TABSLockType LockType, bool IgnoreIfNoLock);
  bool LockRecord(int32_t SessionID, const TABSPageItemID& RecordID, int32_t TryCount, int32_t Delay);
  bool UnlockRecord(int32_t SessionID, const TABSPageItemID& RecordID);
  bool IsRecordLocked(int32_t SessionID, const TABSPageItemID& RecordID);

  int32_t TableID() const { return FTableID; }
  // The metadata as SaveMetadata stores it (before compression), with every
  // stored root page number (indexes, record and BLOB page trees) passed
  // through NewPageNo: what a copy that numbers the pages again stores.
  std::vector<uint8_t> MetadataWithPageNumbers(const std::function<int32_t(int32_t)>& NewPageNo);
  // The table takes over the pages a page copy wrote for it in the
  // session's changes (the cursor that opened it must be its only one): its
  // stored indexes, in their order, get IndexRoots, the record and BLOB page
  // trees RecordRoot and BlobRoot, and RecordCount and LastAutoinc (one per
  // field) become its own.  The metadata and the most-updated file are
  // saved in the session, to be applied with its commit; the pages of the
  // trees it had are the caller's to release.  InvalidTableHeaderData when the counts of
  // roots or counters do not match the table.
  void AdoptCopiedPages(int32_t SessionID, const std::vector<int32_t>& IndexRoots, int32_t RecordRoot, int32_t BlobRoot,
                        int64_t RecordCount, const std::vector<int64_t>& LastAutoinc);
  TABSDiskRecordManager* DiskRecordManager() const;
  TABSDiskBlobManager* BlobManager() const { return FBlobManager.get(); }
  TABSDiskDatabaseData* DiskDatabaseData() const;

 protected:
  // Its GetRecordBuffer runs under ReadLocked, so the count in memory is the
  // file's.
  int64_t RecordCountForRead(TABSCursor* Cursor) override;
  void PrefetchRecord(const TABSPageItemID& RecordID) override;

 private:
  TABSDiskPageManager* DiskPageManager() const;
  // The page manager's cache validity bookkeeping; null in single-user mode.
  TABSDiskTablePagesCacheManager* PagesCache() const;
  bool MultiUser() const;
  void CreateInternalFiles();
  void OpenInternalFiles(int32_t MetadataFilePageNo, int32_t MostUpdatedFilePageNo, int32_t LocksFilePageNo);
  void DeleteInternalFiles();
  void FreeInternalFiles();
  void FreeManagers();
  void LoadMetadata(int32_t SessionID);
  void SaveMetadata(int32_t SessionID);
  void InitMostUpdatedFile(int32_t SessionID);
  void SaveMostUpdated(int32_t SessionID);
  int32_t GetDiskRecordBufferSize() const;
  void RepairRecordPageIndex(int32_t SessionID);
  void LoadOrRepairTable(TABSCursor* Cursor);
  void CreateBlobManager();
  void InitRecordManager();
  // Runs F in multi-user mode under a shared table lock (ErrorCode when
  // refused) after re-reading the most-updated file.
  template <class F>
  auto ReadLocked(TABSCursor* Cursor, const TABSError& ErrorCode, bool SyncTemporaryIndexes, F Operation);
  void SyncTemporaryIndexes(TABSCursor* Cursor);
  void AfterChange(TABSCursor* Cursor, int32_t OldTableState, bool Show, const TABSPageItemID& RecordID);

  int32_t FTableID = -1;
  std::unique_ptr<TABSTableLocksFile> FTableLocksFile;
  std::unique_ptr<TABSInternalDBTransactedAccessFile> FTableMetadataFile;
  // The metadata as last read or written, and the structure stamp it had.
  std::vector<uint8_t> FMetadataBytes;
  uint64_t FMetadataStamp = 0;
  std::unique_ptr<TABSInternalDBTransactedAccessFile> FTableMostUpdatedFile;
  std::unique_ptr<TABSDiskBlobManager> FBlobManager;
  std::unique_ptr<TABSPageManager> FTemporaryPageManager;
  bool FExclusive = false;
  bool FIsChangingTableList = false;
  int32_t FLastUsedTableState = -1;
};

}  // namespace qd4
