// TABSCursor: the engine's abstract cursor over one open table.  Datasets
// hold one as their handle; storage receives it as the caller's identity and
// as the holder of the current record buffer, position, index, filter,
// range and BLOB streams.  The local cursor is the implementation.
//
// Record buffer layout (a cursor's buffers begin with the memory record):
//   null bitmap, ceil(n/8) bytes, one bit per field of FFieldDefs, set = NULL
//   field values at each definition's MemoryOffset
//   FBookmarkOffset: record id (PageNo int32, PageItemNo uint16), 6 bytes
//   FBookmarkOffset + 6: bookmark flag byte (the dataset's; 3 = inserted)
// so FKeyOffset = FBookmarkOffset, FKeyBufferSize = FBookmarkOffset + 6 and
// FRecordSize = FRecordBufferSize = FCalculatedFieldsOffset = FBookmarkOffset + 7
// until the dataset adds its calculated fields.
//
// Edit operations report the expected failures of a shared database in
// FErrorCode (0 or -1 to -13; FErrorMessage for -8) instead of raising;
// programming errors raise EABSException.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "db/core/ABSArrays.h"
#include "db/core/ABSCompression.h"
#include "db/core/ABSCrypto.h"
#include "db/core/ABSTypes.h"
#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/storage/pages/ABSStorageTypes.h"
#include "db/storage/records/ABSRecordBuffers.h"
#include "platform/rtl/Variant.h"

namespace qd4 {

class TABSBaseSession;
class TABSExpression;
class TABSRecordBitmap;
class TABSScanSearchCondition;
class TABSStream;
class TObject;

// The bookmark flag the dataset stores for an inserted record.
constexpr uint8_t kBookmarkFlagInserted = 3;
// Bytes of the record id and bookmark flag behind the field values.
constexpr int32_t kBookmarkSize = 7;

// A saved cursor position (SavePosition / RestorePosition / FreePosition).
struct TABSCursorPosition {
  bool FirstPosition;
  bool LastPosition;
  TABSPageItemID RecordID;
};

// The dataset's record-filter callback: whether the record is visible.
using TABSFilterRecordEvent = std::function<bool(const uint8_t* RecordBuffer, void* Dataset)>;

class TABSCursor {
 public:
  TABSCursor();
  // Frees what the cursor owns: definition lists, BLOB stream list, record
  // bitmap, filter expression, position cache.
  virtual ~TABSCursor();
  TABSCursor(const TABSCursor&) = delete;
  TABSCursor& operator=(const TABSCursor&) = delete;

  // --- the virtual operations, in slot order ---
  virtual void CreateTable(TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs, TABSConstraintDefs& ConstraintDefs) = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  virtual void RenameTable(const UnicodeString& NewTableName) = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void OpenTableByFieldDefs(TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs,
                                    TABSConstraintDefs& ConstraintDefs) = 0;
  virtual void CloseTable() = 0;
  virtual void LockTableData() = 0;
  virtual void UnlockTableData() = 0;
  virtual bool LockTable(TABSLockType LockType, int32_t TryCount, int32_t Delay, bool AllowXIRWAfterSIRW) = 0;
  virtual bool UnlockTable(TABSLockType LockType, bool IgnoreIfNoLock) = 0;
  // Renames a field of FFieldDefs: FieldNotFoundCursorRenameField when absent, CannotRenameFieldCursorRenameField2 when
  // the new name is taken; the new name is cut to 255 characters.
  virtual void RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName);
  virtual TABSIndexDefs* GetIndexDefs() { return FIndexDefs.get(); }
  // The open table's structure stamp (TABSTableData::StructureStamp); 0 when
  // the cursor has none to give, which matches no stamp.
  virtual uint64_t StructureStamp() const { return 0; }
  virtual void AddIndex(TABSIndexDef& IndexDef) = 0;
  virtual void DeleteIndex(const UnicodeString& Name) = 0;
  virtual void DeleteAllIndexes() = 0;
  // Drops the temporary index Name, unless another cursor reads by it or it
  // is gone; what one statement made for itself goes with the statement.
  // Base: nothing.
  virtual void DropTemporaryIndex(const UnicodeString&) {}
  virtual UnicodeString FindOrCreateIndex(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                                          const TABSNameList& CaseSensitivityList, bool& IsCreated) = 0;
  virtual bool IndexExists(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                           const TABSNameList& CaseSensitivityList) = 0;
  virtual void CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo, TABSCursor& DestCursor) = 0;
  virtual void InternalInitRecord(uint8_t* RecordBuffer, bool InsertMode) = 0;
  // Returns Buffer to the memory manager and clears it.
  virtual void FreeRecordBuffer(uint8_t*& Buffer);
  virtual int64_t GetRecordCount() = 0;
  virtual TABSGetRecordResult GetRecordBuffer(TABSGetRecordMode GetRecordMode) = 0;
  virtual void SetRecNo(int64_t Value) = 0;
  virtual int64_t GetRecNo() = 0;
  virtual int32_t CompareRecordsOrder(const TABSPageItemID& RecordID1, const TABSPageItemID& RecordID2) = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalInsert() = 0;
  virtual void InternalEdit() = 0;
  virtual void InternalCancel(bool ToInsert) = 0;
  virtual void InternalPost(bool ToInsert) = 0;
  virtual void InternalDelete() = 0;
  virtual bool IsRecordLocked() = 0;
  virtual void ApplyDistinct(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                             const TABSNameList& CaseSensitivityList) = 0;
  virtual void ActivateFilters(const UnicodeString& FilterText, bool CaseInsensitive, bool PartialKey) = 0;
  virtual void DeactivateFilters() = 0;
  virtual bool Locate(const UnicodeString& KeyFields, const Variant& KeyValues, bool CaseInsensitive,
                      bool PartialKey) = 0;
  virtual bool FindKey(TABSSearchCondition SearchCondition) = 0;
  virtual bool IsAnyRecordMatchCondition(const UnicodeString& FieldName, TABSDataOperator Operator,
                                         const TABSVariant& Value) = 0;
  virtual TABSStream* InternalCreateBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo, TABSBLOBOpenMode OpenMode,
                                               bool CanDoGetRecordBuffer) = 0;
  virtual void InternalCloseBLOB(int32_t FieldNo) = 0;
  virtual void ClearBLOBStreams(bool WriteOnly) = 0;
  virtual int64_t LastAutoincValue(int32_t FieldNo) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void EndBatchUpdate() = 0;
  virtual void CancelBatchUpdate() = 0;
  virtual bool CheckConstraints(bool ToInsert) = 0;
  // The records of the view in physical order, each in its memory form,
  // while Visit answers true; the position and current record stay as they
  // are.  A view restricted by filters alone gives the records of its
  // record bitmap, in the bitmap's order (as its steps read them).  False,
  // and nothing visited, where the view is not in physical order (an index,
  // range or DISTINCT applied), the table's read lock of a shared file
  // cannot be had, or the cursor has no such walk.  Base: false.
  virtual bool ScanRecords(const TABSRecordVisitor& /*Visit*/) { return false; }
  // The view's record bitmap built as the records whose key on index
  // Key.IndexID equals Key's (Key.Condition scEqual), for a view restricted
  // by nothing but its SQL filter, which is exactly that equality: the
  // bitmap the filter would give, without deriving its scan from the
  // filter.  False, nothing done, where the view is restricted otherwise or
  // the cursor has no such build.  AtMostOne: the key is not NULL, so a
  // unique index holds it once at most.  TestFilter: the filter asks more
  // than the equality (a part of its AND), so each record of the key is
  // tested against the whole filter.  Base: false.
  virtual bool BuildRecordBitmapOfKey(const TABSScanSearchCondition& /*Key*/, bool /*AtMostOne*/,
                                      bool /*TestFilter*/ = false) {
    return false;
  }
  // The record of a view that shows one record at most, read without a
  // step through the view: 1 with the record in FKeyViewRecord, 0 when the
  // view is empty, -1 when the view is not known to be so (the caller steps
  // as usual).  The view is known from the one record a unique key's bitmap
  // build found (FKeyViewID), while the bitmap stays current and shows it
  // alone.  The cursor's position is left as it was.  Base: -1.
  virtual int32_t ReadKeyView() { return -1; }
  // Field FieldNo of RecordBuffer, as GetFieldValue reads the current one.
  void GetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess, const uint8_t* RecordBuffer) const;

  // --- concrete helpers (field numbers count from 0) ---
  const UnicodeString& IndexName() const { return FIndexName; }
  // FIndexID becomes the ObjectID of the index of that name, -1 when none.
  void SetIndexName(const UnicodeString& Value);
  int64_t RecordCount() { return GetRecordCount(); }
  TABSIndexDefs* IndexDefs() { return GetIndexDefs(); }

  // Visible field FieldNo of RecordBuffer into Buffer in the caller's form
  // (GetFieldDataFromRecordBuffer); false for NULL.  FieldNo not below the
  // visible count: InvalidFieldNumberGetFieldData.
  bool GetFieldData(int32_t FieldNo, void* Buffer, const uint8_t* RecordBuffer) const;
  // Stores Buffer into visible field FieldNo (SetFieldDataToRecordBuffer);
  // nil Buffer sets NULL.  Bad FieldNo: InvalidFieldNumberSetFieldData.
  void SetFieldData(int32_t FieldNo, const void* Buffer, uint8_t* RecordBuffer) const;
  // Zeroes the bytes of string fields past their terminator (all of them
  // for a NULL field), so equal records compare equal byte for byte.
  void ClearStringFieldsGarbage(uint8_t* RecordBuffer) const;
  // Field FieldNo of FCurrentRecordBuffer (of FFieldDefs when DirectAccess,
  // else of FVisibleFieldDefs: bad numbers InvalidFieldNumberCursorGetFieldValue / InvalidFieldNumberGetFieldValue).
  // NULL gives a null of bftUnknown; otherwise a copy typed with the field's base type.
  void GetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess) const;
  // RecordBuffer nil means FCurrentRecordBuffer (bad numbers InvalidFieldNumberSetFieldValue /
  // InvalidFieldNumberCursorSetFieldValue). A non-null Value is cast in place to the field's base type (the caller's
  // value changes) and its bytes copied to the field.
  void SetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess, uint8_t* RecordBuffer = nullptr) const;

  // FRecordBufferSize zero-filled bytes from the engine memory manager.
  uint8_t* AllocateRecordBuffer() const;
  // FKeyBufferSize bytes, not cleared.
  uint8_t* AllocateKeyRecordBuffer() const;
  // Zero-fills FKeyBufferSize bytes, then InternalInitRecord(.., false).
  void InternalInitKeyBuffer(uint8_t* RecordBuffer);

  // The caller owns the block until FreePosition.
  TABSCursorPosition* SavePosition() const;
  void RestorePosition(const TABSCursorPosition* Pos);
  void FreePosition(TABSCursorPosition*& Pos) const;

  void DisableRecordBitmap();
  // The visible fields become copies of the named fields, in that order,
  // renamed by a non-empty alias (made unique with "_1", "_2", ...).
  // DifferentListLengthsApplyProjection lengths differ; NoFieldsWereSpecifiedWhileSetting no names;
  // CannotFindFieldApplyProjection a name not found.
  void ApplyProjection(const TABSNameList& FieldNamesList, const TABSNameList& AliasList);

  bool IsIndexApplied() const { return FIndexID != -1; }
  bool IsDistinctApplied() const { return FDistinctFieldCount > 0; }
  bool IsFilterApplied() const { return FFilterExpression || FilterRecord || FSQLFilterExpression; }
  bool IsRangeApplied() const { return FRangeStartBuffer || FRangeEndBuffer; }
  bool IsViewRestricted() const { return IsFilterApplied() || IsRangeApplied() || IsDistinctApplied(); }

  void ResetRange();
  // Stores the range (the buffers stay the caller's) and clears the bitmap.
  void ApplyRange(uint8_t* StartBuffer, uint8_t* EndBuffer, int32_t StartKeyFieldCount, int32_t EndKeyFieldCount,
                  bool StartExclusive, bool EndExclusive);
  // FilterExpr (not owned) becomes the SQL filter and is bound to this
  // cursor, outer references reading ParentQueryAO / ParentCursor.
  void SetSQLFilter(TABSExpression* FilterExpr, TObject* ParentQueryAO, TABSCursor* ParentCursor);

  // Sets the sizes of the record layout from FFieldDefs (see the header).
  void InitRecordLayoutSizes();

  bool InBatchUpdate() const { return FBatchUpdate; }

  // --- fields (public: storage reads and writes them) ---
  bool FSettingProjection = false;
  UnicodeString FTableName;
  UnicodeString FIndexName;
  int32_t FIndexID = -1;
  bool FReadOnly = false;
  bool FExclusive = false;
  bool FInMemory = false;
  bool FTemporary = false;
  TABSBaseSession* FSession = nullptr;  // not owned
  bool FIsOpen = false;
  bool FPhysicalOrder = false;
  void* FCurrentRecordPositionInIndex = nullptr;  // storage's
  uint8_t* FCurrentRecordBuffer = nullptr;        // the dataset's
  uint8_t* FDistinctRecordBuffer = nullptr;       // storage's scratch
  uint8_t* FEditRecordBuffer = nullptr;           // the dataset's
  // Set by a caller that read FEditRecordBuffer from the store itself and
  // holds the database's data lock from that read to the post: where no
  // other process shares the table, the post then has no change made
  // meanwhile to look for.
  bool FEditIsStored = false;
  TABSPassword FPassword;
  std::unique_ptr<TABSConstraintDefs> FConstraintDefs;
  TABSCompression FBLOBCompression;
  std::unique_ptr<TABSFieldDefs> FFieldDefs;
  std::unique_ptr<TABSFieldDefs> FVisibleFieldDefs;
  std::unique_ptr<TABSIndexDefs> FIndexDefs;
  std::vector<TABSStream*> FBLOBStreams;  // owned by the concrete cursor
  std::unique_ptr<TABSRecordBitmap> FRecordBitmap;
  std::unique_ptr<TABSIndexPositionCache> FIndexPositionCache;
  // ReadKeyView's record and the record a unique key's bitmap found
  // (FKeyViewFound: any, FKeyViewID: which); FKeyViewRecord holds it as read
  // at the table's state and epoch FKeyViewState and FKeyViewEpoch while
  // FKeyViewRead.
  std::vector<uint8_t> FKeyViewRecord;
  TABSPageItemID FKeyViewID{};
  bool FKeyViewFound = false;
  bool FKeyViewRead = false;
  int32_t FKeyViewState = 0;
  uint64_t FKeyViewEpoch = 0;
  bool FTableLockedByCursor = false;
  bool FBatchUpdate = false;
  // Set by a caller that places the cursor itself before its next step (a
  // statement's delete of each row it found): a delete then leaves the cursor
  // before the first record instead of searching for the next one.
  bool FNoPositionAfterDelete = false;
  bool FDisableTempFiles = false;
  bool FIsRepairing = false;
  int32_t FErrorCode = 0;
  UnicodeString FErrorMessage;
  bool FIsDesignMode = false;
  int32_t FRecordBufferSize = 0;
  int32_t FRecordSize = 0;
  int32_t FKeyBufferSize = 0;
  int32_t FKeyOffset = 0;
  int32_t FKeyFieldCount = 0;
  int32_t FFieldValuesOffset = 0;
  int32_t FCalculatedFieldsOffset = 0;
  int32_t FBookmarkOffset = 0;
  std::unique_ptr<TABSExpression> FFilterExpression;
  TABSExpression* FSQLFilterExpression = nullptr;  // not owned
  // The names a query reads this cursor's row by while it runs as a query's
  // table: the alias, and the table's name when that answers too.  Empty
  // outside a query (the row is then named by the table alone).
  UnicodeString FSQLAlias;
  bool FSQLAnswersToTableName = true;
  uint8_t* FKeyBuffer = nullptr;
  uint8_t* FRangeStartBuffer = nullptr;
  uint8_t* FRangeEndBuffer = nullptr;
  bool FRangeStartExclusive = false;
  bool FRangeEndExclusive = false;
  int32_t FRangeStartKeyFieldCount = 0;
  int32_t FRangeEndKeyFieldCount = 0;
  int32_t FDistinctFieldCount = 0;
  TABSPageItemID CurrentRecordID{};
  int32_t CurrentIndexID = -1;
  bool FirstPosition = false;
  bool LastPosition = false;
  TABSFilterRecordEvent FilterRecord;
  void* Dataset = nullptr;
};

}  // namespace qd4
