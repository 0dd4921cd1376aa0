// TABSLocalCursor: the cursor over the storage layer of this process.  It
// reaches records, indexes and BLOBs through the table data object of its
// table and the database data object of its session, adds the edit protocol
// (re-reading the record and detecting changes made meanwhile) and keeps the
// BLOB streams it handed out.
//
// Edit operations report the expected failures in FErrorCode:
//   -1 insert failed            -2 update failed          -3 delete failed
//   -4 / -5 update / delete of a record changed since it was read
//   -6 / -7 update / delete of a record deleted since it was read
//   -8 constraint or other failure during post (FErrorMessage has its text)
//   -9 edit and -10 delete on a temporary table
//   -12 record locked           -13 table locked
// Programming errors raise EABSException, and so does an edit, post or
// delete on a database file that this open cannot change (DatabaseFileOpenReadOnly, before
// anything is locked or written).  The table data lock and the
// database lock are left on every path.
//
// A multi-user session's edits of a disk table take the table and record
// locks that keep other sessions and processes out meanwhile:
//   InternalEdit    ltSIRW (ltXIRW in a transaction) and the record's lock,
//                   held until the post or cancel
//   InternalPost    ltRW (ltXIRW in a transaction) while the record is written
//   InternalDelete  ltRW (ltXIRW in a transaction) and the record's lock
//   BLOB streams    ltS while the stream is made
// Locks of a transaction stay with the session until it commits or rolls
// back; the others go when the operation ends, on every path.
//
// The session must outlive the cursor and be connected while a table is open.
#pragma once

#include <cstdint>

#include "db/storage/cursors/ABSCursor.h"

namespace qd4 {

class TABSDatabaseData;
class TABSDiskTableData;
class TABSLocalSession;
class TABSTableData;

class TABSLocalCursor : public TABSCursor {
 public:
  TABSLocalCursor();
  ~TABSLocalCursor() override;  // closes the table

  // A table component makes a cursor at each open and frees it at each close:
  // its storage comes from the cache of freed blocks (BlockCache.h).
  static void* operator new(size_t Size);
  static void operator delete(void* Block, size_t Size) noexcept;

  // Replaces an existing table of the name.  PointerIsNilCreateTable when no table data can be made.
  void CreateTable(TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs, TABSConstraintDefs& ConstraintDefs) override;
  // TableNotFoundLocalCursorDeleteTable missing table; TableNotFoundDeleteTable no table data.
  void DeleteTable() override;
  // TableNotFoundLocalCursorEmptyTable missing table; TableNotFoundEmptyTable no table data.
  void EmptyTable() override;
  // TableNotFoundLocalCursorRenameTable missing; TableAlreadyExists name taken; CannotRenameTableIntoItself same name;
  // TableNotFoundRenameTable no table data.
  void RenameTable(const UnicodeString& NewTableName) override;
  void InternalInitFieldDefs() override;
  // A missing memory or temporary table raises TableNotFoundOpenTableByFieldDefs outside design mode
  // and is created from the definitions in design mode.
  void OpenTableByFieldDefs(TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs,
                            TABSConstraintDefs& ConstraintDefs) override;
  // Opens a table data object found already.  The cursor's index is looked
  // up again by IndexName in the table's present indexes (none: no index).
  void OpenTable(TABSTableData* aTableData);
  // Keeps IndexName; no index is applied until the next open.
  void CloseTable() override;
  void LockTableData() override;
  void UnlockTableData() override;
  // Tables without multi-user locks answer true.
  bool LockTable(TABSLockType LockType, int32_t TryCount, int32_t Delay, bool AllowXIRWAfterSIRW) override;
  bool UnlockTable(TABSLockType LockType, bool IgnoreIfNoLock) override;
  void RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName) override;
  TABSIndexDefs* GetIndexDefs() override;
  // CannotCreateIndex when the name is taken.
  void AddIndex(TABSIndexDef& IndexDef) override;
  // CannotDeleteIndex when there is no such index.
  void DeleteIndex(const UnicodeString& Name) override;
  void DeleteAllIndexes() override;
  void DropTemporaryIndex(const UnicodeString& Name) override;
  UnicodeString FindOrCreateIndex(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                                  const TABSNameList& CaseSensitivityList, bool& IsCreated) override;
  bool IndexExists(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                   const TABSNameList& CaseSensitivityList) override;
  // InvalidFieldNumberCopyFieldValue / InvalidFieldNumberLocalCursorCopyFieldValue bad field numbers.
  void CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo, TABSCursor& DestCursor) override;
  void InternalInitRecord(uint8_t* RecordBuffer, bool InsertMode) override;
  void FreeRecordBuffer(uint8_t*& Buffer) override;
  int64_t GetRecordCount() override;
  TABSGetRecordResult GetRecordBuffer(TABSGetRecordMode GetRecordMode) override;
  void SetRecNo(int64_t Value) override;
  int64_t GetRecNo() override;
  int32_t CompareRecordsOrder(const TABSPageItemID& RecordID1, const TABSPageItemID& RecordID2) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInsert() override {}
  void InternalEdit() override;
  void InternalCancel(bool ToInsert) override;
  void InternalPost(bool ToInsert) override;
  void InternalDelete() override;
  bool IsRecordLocked() override;
  uint64_t StructureStamp() const override;
  void ApplyDistinct(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                     const TABSNameList& CaseSensitivityList) override;
  // A filter is an SQL condition over the table's fields (parse errors
  // raise and leave no filter); Locate finds the first record whose fields
  // equal the key values; IsAnyRecordMatchCondition whether some record
  // satisfies "FieldName Operator Value".  Both position on the record found.
  void ActivateFilters(const UnicodeString& FilterText, bool CaseInsensitive, bool PartialKey) override;
  void DeactivateFilters() override;
  bool Locate(const UnicodeString& KeyFields, const Variant& KeyValues, bool CaseInsensitive, bool PartialKey) override;
  bool FindKey(TABSSearchCondition SearchCondition) override;
  bool IsAnyRecordMatchCondition(const UnicodeString& FieldName, TABSDataOperator Operator,
                                 const TABSVariant& Value) override;
  // InvalidFieldNumberInternalCreateBlobStream bad field; 10113 no stream list; NilPointerInternalCreateBlobStream nil
  // entry; CannotWriteToReadLocalBLOBStreamWrite2 a second writing stream on one field.  The cursor owns the stream
  // until InternalCloseBLOB or ClearBLOBStreams.
  TABSStream* InternalCreateBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo, TABSBLOBOpenMode OpenMode,
                                       bool CanDoGetRecordBuffer) override;
  // Writes the field's writing streams into the current buffer and frees
  // every stream of the field.  InvalidFieldNumberInternalCloseBLOB bad field; 10119 no list; NilPointerCloseStream nil
  // entry.
  void InternalCloseBLOB(int32_t FieldNo) override;
  // Every stream, or only the writing ones; NilPointerClearBLOBStreams nil entry.
  void ClearBLOBStreams(bool WriteOnly) override;
  int64_t LastAutoincValue(int32_t FieldNo) override;
  void BeginBatchUpdate() override;
  void EndBatchUpdate() override;
  void CancelBatchUpdate() override;
  bool CheckConstraints(bool ToInsert) override;
  bool ScanRecords(const TABSRecordVisitor& Visit) override;
  bool BuildRecordBitmapOfKey(const TABSScanSearchCondition& Key, bool AtMostOne, bool TestFilter = false) override;
  int32_t ReadKeyView() override;

  TABSTableData* TableData() const { return FTableData; }
  TABSDatabaseData* DatabaseData();

 private:
  int32_t SessionID() const;
  bool InTransaction() const;
  bool IsTemporaryTable() const;
  bool IsDiskTable() const;
  // DatabaseFileOpenReadOnly or DatabaseFileHeldReadOnly when the cursor's database file cannot
  // be changed through this open.
  void CheckWritable() const;
  // The table data whose locks this cursor's edits take: a disk table of a
  // multi-user file; nil when none are needed.
  TABSDiskTableData* LockingTableData() const;
  // Tries the lock once a round, leaving the table data lock for DelayMS
  // between rounds.
  bool LockTableInRounds(TABSLockType LockType, int32_t Rounds, int32_t DelayMS);
  void CloseStream(size_t Index);
  // The record as stored, read into Into; false when it is gone.
  bool ReadStoredRecord(const TABSPageItemID& RecordID, uint8_t* Into);
  // Steps 2-3 of the re-read: Copy receives the caller's buffer and the
  // stored record replaces it; false when the record is gone.
  bool ReRead(uint8_t* Copy);
  void RefreshIndexDefs();
  void RefreshConstraintDefs();
  TABSPageItemID BookmarkRecordID() const;
  void FreeViewState();

  TABSTableData* FTableData = nullptr;
  TABSDatabaseData* FDatabaseData = nullptr;
};

}  // namespace qd4
