// TABSTable: the table component, a dataset over one stored table named by
// TableName in the database named by DatabaseName.  It chooses its current
// index (by name, or by a field list that an index begins with), searches
// and limits the records by keys of that index (SetKey/GotoKey/FindKey/
// FindNearest, ranges), follows a master dataset (MasterSource and
// MasterFields: the detail shows the records whose leading index fields
// equal the master fields), and creates, deletes, empties and renames its
// table from its definitions.
//
// Key buffers carry, at the cursor's key offset, a modified byte (the key
// was set), an exclusive byte and an Int32 key field count (0: all fields of
// the index).  A range end that was never set bounds nothing.
//
// Misuse raises the platform's database error with the table ("Missing
// TableName property", "No index currently active", "Circular datalinks are
// not allowed", "Field index out of range", ...); a missing cursor
// EABSException "Nil pointer occured" with the call's own code; a structure
// operation inside a transaction CannotPerformOperationOnRenameTable to CannotPerformOperationOnDeleteTable.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "db/components/ABSDataSet.h"
#include "db/components/ABSSQLExport.h"
#include "db/core/ABSErrors.h"

namespace qd4 {

class TDataSource;
class TMasterDataLink;
class TABSLocalCursor;

// Sender is the dataset being read; clearing Continue stops the operation.
using TABSProgressEvent = TEvent<void(TObject* Sender, int PercentDone, bool& Continue)>;
using TABSDataSetNotifyEvent = TEvent<void(TABSDataSet* DataSet)>;

class TABSTable;

// How BatchMove treats a source record: bmtAppend inserts it when its key is
// missing; bmtAppendUpdate also updates the record of its key;
// bmtCopy makes the table anew and inserts every record; bmtDelete deletes
// the record of its key; bmtUpdate only updates; bmtSynchronize updates and
// inserts, then deletes the records whose keys the source lacks.
enum TABSBatchMoveType {
  bmtAppend = 0,
  bmtAppendUpdate = 1,
  bmtCopy = 2,
  bmtDelete = 3,
  bmtUpdate = 4,
  bmtSynchronize = 5
};

// Copies the rows of Source into Dest: each field to Dest's field of its
// name, or, ByObjectID, to the field at the position of Owner's restructure
// definition with the same object id.  Problems go to Log (Owner names the
// table there); without IgnoreErrors the first is raised again.  Answers
// whether every row and field was copied; Source returns to its position.
bool CopyDataSetRecords(TABSTable* Owner, TDataSet& Source, TDataSet& Dest, bool ByObjectID, bool IgnoreErrors,
                        UnicodeString& Log);

class TABSTable : public TABSDataSet {
  QD4_DECLARE_CLASS(TABSTable, TABSDataSet)

 public:
  explicit TABSTable(TComponent* AOwner = nullptr);
  ~TABSTable() override;

  // --- properties ---
  const UnicodeString& TableName() const { return FTableName; }
  // Inactive table only.
  void SetTableName(const UnicodeString& Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value);
  bool Temporary() const { return FTemporary; }
  // Inactive table; true also sets DatabaseName "TEMP".
  void SetTemporary(bool Value);
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
  bool IsRepairing() const { return FIsRepairing; }
  // Empty when the index was chosen by a field list.
  UnicodeString IndexName() const { return FFieldsIndex ? UnicodeString() : FIndexName; }
  void SetIndexName(const UnicodeString& Value) { SetIndex(Value, false); }
  // Empty when the index was chosen by name; an empty value chooses no index.
  UnicodeString IndexFieldNames() const { return FFieldsIndex ? FIndexName : UnicodeString(); }
  void SetIndexFieldNames(const UnicodeString& Value) { SetIndex(Value, !Value.empty()); }
  TDataSource* MasterSource() const;
  void SetMasterSource(TDataSource* Value);
  const UnicodeString& MasterFields() const;
  void SetMasterFields(const UnicodeString& Value);
  int IndexFieldCount() const { return TABSDataSet::IndexFieldCount(); }
  TField* IndexFields(int Index) const;
  void SetIndexFields(int Index, TField* Value);
  // The header of the key being edited (set-key state only).
  bool KeyExclusive() const;
  void SetKeyExclusive(bool Value);
  int KeyFieldCount() const;
  void SetKeyFieldCount(int Value);
  // Never raises: any failure reads as false.
  bool Exists();

  int64_t LastAutoincValue(int FieldIndex);
  int64_t LastAutoincValue(const UnicodeString& FieldName);
  bool IsRecordLocked();
  UnicodeString FindOrCreateIndex(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList, bool& IsCreated,
                                  const TABSNameList& CaseSensitivityList);
  bool IndexExists(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                   const TABSNameList& CaseSensitivityList);
  void ApplyDistinct(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                     const TABSNameList& CaseSensitivityList);
  void ApplyDistinct(TABSDataSet& DataSet);

  // --- keys and ranges ---
  void SetKey();
  void EditKey();
  // False for a missing key, with no resync and no after-scroll event.
  bool GotoKey();
  // The first record at or after the key (after it when exclusive); the
  // last record when there is none.
  void GotoNearest();
  bool FindKey(std::span<const Variant> KeyValues);
  void FindNearest(std::span<const Variant> KeyValues);
  // The cursor's key buffer and key field count as FindNearest sets them,
  // for a caller that searches the cursor's index itself; the search
  // condition FindNearest would use.
  TABSSearchCondition SetNearestKey(std::span<const Variant> KeyValues);
  void SetRangeStart();
  void EditRangeStart();
  void SetRangeEnd();
  void EditRangeEnd();
  // To the first record of the range; nothing when the range is unchanged.
  void ApplyRange();
  void CancelRange();
  void SetRange(std::span<const Variant> StartValues, std::span<const Variant> EndValues);
  // End a key edit as well.
  void Post() override;
  void Cancel() override;

  // --- copies (ABSTableCopy.cpp) ---
  // Copies the table, its rows and (CopyIndexes) its indexes into
  // NewTableName of this database, or of the file DestDatabaseFileName
  // ("MEMORY": the in-memory database).  Problems are added to Log and, with
  // IgnoreErrors, answer false instead of raising: TableAlreadyExistsTableCopyTable (TableAlreadyExistsCopyTable into
  // MEMORY) the table exists and OverwriteExistingTable is off, CreateTableError it cannot be created,
  // CannotCopyTableTableCopyCopyTable3 a copy onto itself; CannotCopyTableTableCopyCopyTable2 (always raised) a field
  // without a field object.  Once the rows were copied the answer is true and the copy's own problems are in Log;
  // Continue false tells that the progress handler stopped it.  The table keeps its position (or stays closed).
  bool CopyTable(const UnicodeString& NewTableName, UnicodeString& Log, bool& Continue,
                 const UnicodeString& DestDatabaseFileName, const UnicodeString& DestDatabasePassword,
                 bool IgnoreErrors, bool OverwriteExistingTable, bool CopyIndexes, int MinProgress, int MaxProgress);
  bool CopyTable(const UnicodeString& NewTableName, const UnicodeString& DestDatabaseFileName = {},
                 const UnicodeString& DestDatabasePassword = {});

  // Events of the copy: without a before event (and unless the database is
  // silent or the table temporary) the engine's wait dialog shows the copy.
  TABSDataSetNotifyEvent BeforeCopy;
  TABSProgressEvent OnCopyProgress;
  TABSDataSetNotifyEvent AfterCopy;

  // --- structure ---
  // From AdvFieldDefs and AdvIndexDefs, else from FieldDefs and IndexDefs;
  // a table of that name is replaced.
  void CreateTable();
  void DeleteTable();
  void EmptyTable();
  void RenameTable(const UnicodeString& NewTableName);
  // Opens and frees a cursor in repair mode on the table.
  void OpenRepair();
  // The inactive table is opened exclusively for the rename and closed again.
  void RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName);
  // Fields, DescFields, CaseInsFields: ";"-separated.  An open table adds
  // through its cursor (in browse mode), a closed one opens for the call.
  // InvalidIndexNameAddIndex empty name, CannotFindIndexFieldAddIndex no fields, CannotPerformOperationOnAddIndex in a
  // transaction, CannotAccessTableInAddIndex when the table cannot be locked exclusively.
  void AddIndex(const UnicodeString& Name, const UnicodeString& Fields, TIndexOptions Options,
                const UnicodeString& DescFields = {}, const UnicodeString& CaseInsFields = {});
  // CannotPerformOperationOnDeleteIndex in a transaction.
  void DeleteIndex(const UnicodeString& Name);
  // CannotPerformOperationOnDeleteAllIndexes in a transaction; the index definitions are cleared.
  void DeleteAllIndexes();

  // --- import and export (ABSTableImport.cpp) ---
  // Copies Source's rows into this table, each field into the field of its
  // name.  An inactive table is first made from Source: from a dataset of
  // this engine its component definitions (temporary indexes left out),
  // from any other dataset its field definitions and the indexes of
  // SourceIndexDefs that have a field list (an unnamed one becomes
  // "idxPrimaryKey"); the table stays open.  Problems go to Log (a row that
  // cannot be posted is left out, the rest go on); the answer is whether Log
  // stayed as it was.  OnImportProgress clearing Continue stops the import
  // ("Terminated by User.").
  bool ImportTable(TDataSet& Source, UnicodeString& Log, const TIndexDefs* SourceIndexDefs = nullptr);
  bool ImportTable(TDataSet& Source);
  // Copies this table's rows into Destination, which is closed, given this
  // table's definitions (component ones for a dataset of this engine, field
  // definitions otherwise), created by CreateTablePointer and opened with no
  // field required.  Problems go to Log; the answer is whether Log stayed as
  // it was.  This table keeps its position (or stays closed).
  bool ExportTable(TDataSet& Destination, const std::function<void()>& CreateTablePointer, UnicodeString& Log);
  bool ExportTable(TDataSet& Destination, const std::function<void()>& CreateTablePointer);

  // --- batch move (ABSBatchMove.cpp) ---
  // Moves Source's records into this table by a key: the index named
  // IndexName, else this table's primary index, else an index on the
  // fields both have (made for the move and dropped after).  A table that
  // does not exist, and every table for bmtCopy, is first made anew from
  // Source's field and index definitions.  A row that cannot be inserted is
  // left out and the move goes on; a failed edit or delete of a matched row
  // ends the move and is raised (AfterBatchMove still runs).  Both datasets
  // keep their positions, and this table its index and master source.
  // Rows left out raise BatchMoveIntoTable once the move is done (their count and the
  // first one's error).
  void BatchMove(TABSDataSet& Source, TABSBatchMoveType MoveType, const UnicodeString& IndexName = {});
  // The same, answering the number of rows left out instead; each adds a
  // line to Log that names it (its number in Source and its key) and why.
  int64_t BatchMove(TABSDataSet& Source, TABSBatchMoveType MoveType, const UnicodeString& IndexName,
                    UnicodeString& Log);

  // --- restructure (ABSRestructure.cpp) ---
  // Rebuilds the inactive table in RestructureFieldDefs and
  // RestructureIndexDefs: the rows are copied into a new table (columns
  // matched by object id, else by name), which replaces the old one.  A copy
  // that fails or is stopped leaves the old table under its name with its
  // rows and answers false with the reasons in Log; any other error does the
  // same and is raised again; CannotPerformOperationOnDatabaseIn in a transaction.
  bool RestructureTable(UnicodeString& Log);
  bool RestructureTable();

  // Events of the import, export, batch move and restructure: without a
  // before event (and unless the database is silent or the table temporary)
  // the engine's wait dialog shows the operation.  The batch move's before
  // and after events get the source.
  TABSDataSetNotifyEvent BeforeImport;
  TABSProgressEvent OnImportProgress;
  TABSDataSetNotifyEvent AfterImport;
  TABSDataSetNotifyEvent BeforeExport;
  TABSProgressEvent OnExportProgress;
  TABSDataSetNotifyEvent AfterExport;
  TABSDataSetNotifyEvent BeforeBatchMove;
  TABSProgressEvent OnBatchMoveProgress;
  TABSDataSetNotifyEvent AfterBatchMove;
  TABSDataSetNotifyEvent BeforeRestructure;
  TABSProgressEvent OnRestructureProgress;
  TABSDataSetNotifyEvent AfterRestructure;

  // --- SQL export (ABSSQLExport.cpp) ---
  TABSExportToSqlOptions* ExportToSqlOptions() const { return FExportToSqlOptions.get(); }
  void SetExportToSqlOptions(TABSExportToSqlOptions* Value) { FExportToSqlOptions->Assign(Value); }
  // The inactive table as an SQL script (ABSSQLExport.h) by
  // ExportToSqlOptions; the table is opened for it and closed on every path.
  // A stream gets the script in the ANSI code page; a file is created or
  // replaced (shared for reading only while written).
  void ExportToSQL(TStream& Stream);
  void ExportToSQL(const UnicodeString& FileName);
  UnicodeString ExportToSQL();

  void UpdateIndexDefs() override;
  TDataSource* GetDataSource() const override { return MasterSource(); }

  // --- provider interface ---
  UnicodeString PSGetTableName() override { return FTableName; }
  void PSSetCommandText(const UnicodeString& Text) override;
  TPSCommandType PSGetCommandType() override { return ctTable; }
  std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions IndexTypes) override;
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;
  UnicodeString PSGetKeyFields() override;
  void PSSetParams(TParams* Params) override;

 protected:
  std::unique_ptr<TABSCursor> CreateCursorHandle() override;
  void CursorOpened() override;
  void DoOnNewRecord() override;

 private:
  void CheckTableName() const;
  // The batch move; FirstError gets the first left-out row's reason.
  int64_t MoveRecords(TABSDataSet& Source, TABSBatchMoveType MoveType, const UnicodeString& IndexName,
                      UnicodeString& Log, UnicodeString& FirstError);
  void SetIndex(const UnicodeString& Value, bool FieldsIndex);
  UnicodeString ResolveIndexName(const UnicodeString& Value, bool FieldsIndex);
  std::unique_ptr<TABSLocalCursor> MakeLocalCursor(bool ForStructure);
  void FillIndexDefsFrom(TABSCursor& Cursor);
  void AddMissingFieldDefs();
  void CheckTransaction(const TABSError& Code, const char16_t* Operation);
  // Action(cursor) under database flag 5: the open table's own cursor (in
  // browse mode), or the cursor of the closed table opened for the call.
  template <class F>
  void WithStructureCursor(F Action);
  void NormaliseAdvFieldDefs();
  void CheckAdvFieldDefs();
  void NormaliseIndexColumnSizes();

  // Key buffers.
  void SetKeyBuffer(int KeyIndex, bool Clear);
  void SetKeyFields(int KeyIndex, std::span<const Variant> Values);
  void EndKeyBufferEdit(bool Commit);
  bool ApplyCursorRange();
  void ApplyMasterRange();
  void SetLinkRanges(const std::vector<TField*>& MasterFields);
  void MasterChanged(TObject* Sender);
  void MasterDisabled(TObject* Sender);
  // Resyncs (or goes first) under a shared table lock when one can be had.
  template <class F>
  void UnderSharedLock(F Action);

  void WriteSQLExport(const std::function<void(const UnicodeString&)>& Out);

  UnicodeString FTableName;
  bool FExclusive = false;
  bool FTemporary = false;
  UnicodeString FIndexName;
  bool FFieldsIndex = false;
  std::unique_ptr<TMasterDataLink> FMasterLink;
  bool FDisableTempFiles = false;
  bool FIsRepairing = false;
  std::unique_ptr<TABSExportToSqlOptions> FExportToSqlOptions = std::make_unique<TABSExportToSqlOptions>();
};

}  // namespace qd4
