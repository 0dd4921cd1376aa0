// The storage seams: TABSDatabaseData, one object per open database in the
// process, and TABSTableData, one object per open table of it, shared by
// every cursor that has the table open.  The disk, memory and temporary
// engines implement both; the cursor layer reaches records, indexes, BLOBs
// and constraints only through them and the managers a table data owns.
//
// Ownership: a database data object owns its table data objects (a table
// data removes itself from its database when freed); a table data owns its
// four managers; neither owns the cursors or sessions listed in it.
//
// Locking: one re-entrant lock per database data object serialises all
// storage work on that database in the process; TABSTableData::Lock takes
// it.  Calling order of the cursor layer, always under that lock: create =
// FindOrCreateTableData, then CreateTable (which makes the managers in the
// order field, index, constraint, record); open = OpenTable, after which the
// cursor copies the index definitions and makes its record bitmap; close =
// CloseTable.
//
// Object ids of definitions come from GetNewObjectId; session id -2 stands
// for maintenance without a cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/core/ABSCompression.h"
#include "db/core/ABSCrypto.h"
#include "db/storage/pages/ABSStorageTypes.h"
#include "db/storage/records/ABSRecordBuffers.h"
#include "platform/rtl/Sync.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TABSBaseConstraintManager;
class TABSBaseFieldManager;
class TABSBaseIndexManager;
class TABSBaseRecordManager;
class TABSBaseSession;
class TABSConstraintDefs;
class TABSCursor;
class TABSExpression;
class TABSFieldDefs;
class TABSIndexDef;
class TABSIndexDefs;
class TABSMetaObjectDefs;
class TABSPageManager;
class TABSStream;
class TABSTableData;
class TABSScanTableData;
class TABSDiskTableData;
struct TABSBLOBDescriptor;

// What a session copies from a database file when it connects.
struct TABSDatabaseFileSettings {
  TABSPassword Password;
  int32_t PageSize = 4096;
  int32_t PageCountInExtent = 8;
  int32_t MaxSessionCount = 500;
};

class TABSDatabaseData {
 public:
  // Lock ready, empty lists, no page manager, TryCount 20, DelayMS 50.
  TABSDatabaseData();
  // Frees the table data objects, then leaves DatabaseDataList.
  virtual ~TABSDatabaseData();
  TABSDatabaseData(const TABSDatabaseData&) = delete;
  TABSDatabaseData& operator=(const TABSDatabaseData&) = delete;

  // --- virtual operations ---
  // Base: lists the session and gives it SessionID 0.
  virtual void ConnectSession(TABSBaseSession* Session);
  virtual void DisconnectSession(TABSBaseSession* Session);
  // Frees this object when no session is connected; true when it did, so
  // the caller drops its pointer.
  virtual bool FreeIfNoSessionsConnected();
  // Appends the name of every open table data object.
  virtual void GetTablesList(std::vector<UnicodeString>& List);
  virtual void CreateDatabase() {}
  // Makes the engine's table data for the cursor's table and lists it.
  virtual TABSTableData* CreateTableData(TABSCursor* Cursor) = 0;
  // By the cursor's table name, compared by the locale's case rules.
  virtual TABSTableData* FindTableData(TABSCursor* Cursor);
  virtual TABSTableData* FindOrCreateTableData(TABSCursor* Cursor);
  virtual int32_t GetNewObjectId() = 0;
  // Base: the page changes of the session applied.
  virtual void Commit(int32_t SessionID, bool DoFlushBuffers);
  // Base: the page changes discarded, then every table data's Rollback.
  virtual void Rollback(int32_t SessionID);
  virtual void FlushBuffers() {}

  // File facts a connecting session reads; a database that is no file
  // answers false / defaults and ignores the setters.
  virtual bool IsDiskDatabase() const { return false; }
  // Raises when changes cannot be written (a file opened read-only); base: always writable.
  virtual void CheckWritable() const {}
  virtual bool Encrypted() const { return false; }
  virtual TABSDatabaseFileSettings FileSettings() const { return {}; }
  virtual bool GetSuppressDBHeaderErrors() const { return false; }
  virtual void SetSuppressDBHeaderErrors(bool) {}
  virtual void TruncateDatabase() {}
  virtual int32_t GetDBFileConnectionsCount() { return 0; }

  void Lock() { FCSect.Enter(); }
  void Unlock() { FCSect.Leave(); }
  // Through GetTablesList; names compare by the locale's case rules.
  bool TableExists(const UnicodeString& TableName);

  const UnicodeString& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const UnicodeString& v) { FDatabaseName = v; }
  TABSPageManager* PageManager() const { return FPageManager; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool v) { FReadOnly = v; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool v) { FMultiUser = v; }
  const UnicodeString& SessionName() const { return FSessionName; }
  void SetSessionName(const UnicodeString& v) { FSessionName = v; }
  const std::vector<TABSBaseSession*>& SessionList() const { return FSessionList; }
  const std::vector<TABSTableData*>& TableDataList() const { return FTableDataList; }

 protected:
  friend class TABSTableData;

  TCriticalSection FCSect;
  std::vector<TABSBaseSession*> FSessionList;
  std::vector<TABSTableData*> FTableDataList;  // owned
  UnicodeString FDatabaseName;
  // Set and freed by the engine; may be nil.
  TABSPageManager* FPageManager = nullptr;
  bool FReadOnly = false;
  int32_t FTryCount = 20;
  int32_t FDelayMS = 50;
  bool FMultiUser = false;
  UnicodeString FSessionName;
};

class TABSTableData {
 public:
  // Lists itself in aDatabaseData's table data (which then owns it).
  explicit TABSTableData(TABSDatabaseData* aDatabaseData);
  // Frees the field, index, constraint and record managers in this order
  // and leaves its database's list.
  virtual ~TABSTableData();
  TABSTableData(const TABSTableData&) = delete;
  TABSTableData& operator=(const TABSTableData&) = delete;

  // --- virtual operations ---
  // This table data as a scanned or disk table's, nil when it is not one:
  // asked on every lock and keyed read, without the cost of a cast.
  virtual TABSScanTableData* AsScan() { return nullptr; }
  virtual TABSDiskTableData* AsDisk() { return nullptr; }
  virtual void CreateRecordManager() = 0;
  // New object ids for FieldDefs, copied into the field manager, offsets and
  // counters initialised.  Engines first put in a fresh field manager.
  virtual void CreateFieldManager(TABSFieldDefs& FieldDefs);
  virtual void CreateIndexManager(TABSIndexDefs& IndexDefs);
  // New object ids; a foreign key (or unknown kind) raises NotImplementedYetCreateConstraintManager; every
  // definition gets the table's name; then linked and named.
  virtual void CreateConstraintManager(TABSConstraintDefs& ConstraintDefs);
  virtual void InitCursorRecordLayout(TABSCursor* Cursor);
  // Outside a transaction the page changes of the session are applied / discarded.
  virtual void ApplyChanges(int32_t SessionID, bool InTransaction);
  virtual void CancelChanges(int32_t SessionID, bool InTransaction);
  virtual void CreateTable(TABSCursor* Cursor, TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs,
                           TABSConstraintDefs& ConstraintDefs) = 0;
  // Base: CannotDeleteTable while another cursor (or the caller) has the table open,
  // unless DesignMode.  Engines remove the storage after calling it.
  virtual void DeleteTable(TABSCursor* Cursor, bool DesignMode);
  // Base: counters reset and every index emptied (session -2 without a cursor).
  virtual void EmptyTable(TABSCursor* Cursor);
  // CannotRenameTable while any cursor has the table open.
  virtual void RenameTable(const UnicodeString& NewTableName, TABSCursor* Cursor);
  virtual void OpenTable(TABSCursor* Cursor);
  virtual void CloseTable(TABSCursor* Cursor);
  // FieldNotFoundRenameField field not found; CannotRenameFieldStorageRenameField2 new name taken; index columns
  // follow.
  virtual void RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName);
  virtual void AddIndex(TABSIndexDef& IndexDef, TABSCursor* Cursor);
  virtual void DeleteIndex(int32_t IndexID, TABSCursor* Cursor);
  virtual int64_t GetMaxRecordPosition(int32_t SessionID) = 0;
  virtual int64_t RecordIDToPosition(const TABSPageItemID& RecordID) = 0;
  virtual void PositionToRecordID(TABSPageItemID& RecordID, int64_t Position) = 0;
  virtual void ClearBlobsCacheInRecordBuffer(uint8_t*) {}
  // A session's temporary table (the temporary engine's), which takes no changes.
  virtual bool IsTemporary() const { return false; }
  // Navigation, search and numbering in a cursor's view (the table scan
  // layer); abstract here.  GetRecordBuffer takes the database lock itself.
  virtual TABSGetRecordResult GetRecordBuffer(TABSCursor* Cursor, TABSGetRecordMode GetRecordMode) = 0;
  // The records of Cursor's view in physical order, while Visit answers
  // true, without moving the cursor; false, and nothing visited, where the
  // view is not the whole table in physical order (an index, filter, range
  // or DISTINCT on the cursor).  Base: false.
  virtual bool ScanRecords(TABSCursor* /*Cursor*/, const TABSRecordVisitor& /*Visit*/) { return false; }
  virtual bool Locate(TABSCursor* Cursor, TABSExpression* SearchExpression) = 0;
  virtual bool FindKey(TABSCursor* Cursor, TABSSearchCondition SearchCondition) = 0;
  virtual void WriteBLOBFieldToRecordBuffer(TABSCursor* Cursor, int32_t FieldNo, TABSStream* BLOBStream) = 0;
  virtual void ClearBLOBFieldInRecordBuffer(uint8_t*, int32_t) {}
  // ClearBLOBFieldInRecordBuffer for every BLOB field.
  virtual void ClearBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer);
  virtual TABSStream* InternalCreateBlobStream(TABSCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                               TABSBLOBOpenMode OpenMode) = 0;
  virtual void GetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                 TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) = 0;
  virtual void SetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                 TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) = 0;
  virtual void FreeDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                  TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) = 0;
  virtual bool InsertRecord(TABSCursor*& Cursor) = 0;
  virtual bool DeleteRecord(TABSCursor* Cursor) = 0;
  virtual bool UpdateRecord(TABSCursor* Cursor) = 0;
  virtual void SetRecNo(TABSCursor* Cursor, int64_t RecNo) = 0;
  virtual int64_t GetRecNo(TABSCursor* Cursor) = 0;
  virtual void InternalSetRecNo(TABSCursor* Cursor, int64_t RecNo) = 0;
  virtual int64_t InternalGetRecNo(TABSCursor* Cursor) = 0;
  virtual int64_t InternalGetRecordCount(TABSCursor* Cursor) = 0;
  virtual int64_t LastAutoincValue(int32_t, TABSBaseSession*) { return 0; }
  // Raises the auto-increment counter of each field to Values[i] where it
  // is lower, as a copy that keeps its source's counters needs (Values: one
  // per field).  Base: the counters in memory.
  virtual void RaiseLastAutoincs(TABSCursor* Cursor, const std::vector<int64_t>& Values);
  // Base: the temporary indexes of the session's cursors rebuilt.
  virtual void Rollback(int32_t SessionID);

  // --- other operations ---
  void Lock() { FDatabaseData->Lock(); }
  void Unlock() { FDatabaseData->Unlock(); }
  void EmptyIndex(int32_t IndexID, int32_t SessionID);
  void DeleteAllIndexes(TABSCursor* Cursor);
  void EmptyAllIndexes(int32_t SessionID);
  // The name of an index on these columns, a temporary one made when none;
  // the session's changes applied, or cancelled on failure (CannotFindIndexByID when the
  // index id has no definition).
  UnicodeString FindOrCreateIndex(TABSCursor* Cursor, const std::vector<UnicodeString>& FieldNamesList,
                                  const std::vector<UnicodeString>& AscDescList,
                                  const std::vector<UnicodeString>& CaseSensitivityList, bool& IsCreated);
  bool IndexExists(TABSCursor* Cursor, const std::vector<UnicodeString>& FieldNamesList,
                   const std::vector<UnicodeString>& AscDescList,
                   const std::vector<UnicodeString>& CaseSensitivityList);
  // False for an empty table; else the index's CanInsertRecord /
  // CanUpdateRecord negated.
  bool IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID, const uint8_t* NewRecordBuffer,
                                const uint8_t* OldRecordBuffer, bool ToInsert, const TABSPageItemID& CurrentRecordID);
  void RebuildTemporaryIndexes(int32_t SessionID);
  void AssignNewObjectIds(TABSMetaObjectDefs& Defs);
  // Memory record size of the fields; none raises ErrorCreatingTableGetRecordBufferSize.
  int32_t GetRecordBufferSize() const;

  const UnicodeString& TableName() const { return FTableName; }
  void SetTableName(const UnicodeString& v) { FTableName = v; }
  TABSDatabaseData* DatabaseData() const { return FDatabaseData; }
  TABSBaseFieldManager* FieldManager() const { return FFieldManager.get(); }
  TABSBaseRecordManager* RecordManager() const { return FRecordManager.get(); }
  TABSBaseConstraintManager* ConstraintManager() const { return FConstraintManager.get(); }
  TABSBaseIndexManager* IndexManager() const { return FIndexManager.get(); }
  TABSPageManager* PageManager() const { return FPageManager; }
  const std::vector<TABSCursor*>& CursorList() const { return FCursorList; }
  bool IsRepairing() const { return FIsRepairing; }
  void SetIsRepairing(bool v) { FIsRepairing = v; }
  // Stamp of the table's structure (its field, index and constraint
  // definitions, temporary indexes included): renewed by every change of
  // them, and unique in the process, so an equal stamp means this same table
  // with the same structure.  Components keep what they derive from the
  // definitions while it holds.
  uint64_t StructureStamp() const { return FStructureStamp; }
  void RenewStructureStamp();

 protected:
  uint64_t FStructureStamp;
  bool FIsRepairing = false;
  TABSPageManager* FPageManager = nullptr;
  TABSDatabaseData* FDatabaseData;
  UnicodeString FTableName;
  TABSCompression FBLOBCompression;
  bool FActive = false;
  // Engines replace these; each is freed with the table data.
  std::unique_ptr<TABSBaseFieldManager> FFieldManager;
  std::unique_ptr<TABSBaseConstraintManager> FConstraintManager;
  std::unique_ptr<TABSBaseIndexManager> FIndexManager;
  std::unique_ptr<TABSBaseRecordManager> FRecordManager;
  std::vector<TABSCursor*> FCursorList;
  bool FDisableTempFiles = false;
};

}  // namespace qd4
