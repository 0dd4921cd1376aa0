// TABSDataSet: the dataset base of the engine's tables and queries.  It runs
// the platform dataset's record buffers, navigation, bookmarks, filters,
// searches, editing, field access and BLOB streams on an engine cursor
// (TABSCursor), and holds its database component open through its session
// while any of its database flags is set (flag 0: open; 3 and 5: table
// structure and index operations; 10: a provider transaction).
// Descendants supply the cursor (CreateCursorHandle).
//
// Record buffer: the cursor's record (null bitmap, field values), then at
// the cursor's bookmark offset the record id (Int32 page, UInt16 item) and
// a bookmark-flag byte, then the calculated-fields area (each calculated or
// lookup field a not-null byte followed by its data).  Bookmarks are 7
// bytes, of which the first 6 are the record id.
//
// Field buffers are zero-filled before every read; the engine's values are
// handed to the fields in the platform's native forms (dates and times as
// day numbers and milliseconds, time stamps as TSQLTimeStamp), and the
// 1- and 2-byte auto-increment columns widened to the 4-byte auto-increment
// field (signed ones sign-extended, unsigned ones zero-extended).
//
// Failed cursor edit operations raise EABSEngineError with the cursor's code
// (-1 to -13); operations that need a cursor without one raise EABSException
// "Nil pointer occured" with a code of their own.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/storage/cursors/ABSCursor.h"
#include "platform/data/DataSet.h"

namespace qd4 {

class TABSAdvFieldDefs;
class TABSAdvIndexDefs;
class TABSBLOBStream;
class TABSDatabase;
class TABSExpression;
class TABSSession;
class TABSVariant;

// The dataset's database flags.
enum TABSDatabaseFlag : int {
  dbfOpened = 0,
  dbfStructure = 3,
  dbfFieldDefs = 4,
  dbfIndexDefs = 5,
  dbfProvider = 10,
  dbfRepairing = 11,
};

// Indexes of TABSDataSet's key buffers.
enum TABSKeyIndex : int {
  kiLookup = 0,
  kiRangeStart = 1,
  kiRangeEnd = 2,
  kiCurRangeStart = 3,
  kiCurRangeEnd = 4,
  kiSave = 5,
};

class TABSDataSet : public TDataSet {
  QD4_DECLARE_CLASS(TABSDataSet, TDataSet)

 public:
  explicit TABSDataSet(TComponent* AOwner = nullptr);
  ~TABSDataSet() override;

  // --- properties ---
  UnicodeString CurrentVersion() const { return u"7.90 "; }
  void SetCurrentVersion(const UnicodeString&) {}
  const UnicodeString& DatabaseName() const { return FDatabaseName; }
  // Inactive dataset; "MEMORY" (any case) makes InMemory true.
  void SetDatabaseName(const UnicodeString& Value);
  const UnicodeString& SessionName() const { return FSessionName; }
  void SetSessionName(const UnicodeString& Value);
  bool InMemory() const { return FInMemory; }
  // True also sets DatabaseName "MEMORY".
  void SetInMemory(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool StoreDefs() const { return FStoreDefs; }
  // The definitions are stored in forms only with StoreDefs.
  bool StoreFieldDefs() const override { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }
  TABSCursor* Handle() const { return FHandle; }
  TABSDatabase* Database() const { return FDatabase; }
  // The held database's session, else the session SessionName names, else
  // the default session.
  TABSSession* DBSession() const;
  TIndexDefs* IndexDefs() const { return FIndexDefs.get(); }
  void SetIndexDefs(const TIndexDefs& Value);
  TABSAdvFieldDefs* AdvFieldDefs() const { return FAdvFieldDefs.get(); }
  TABSAdvIndexDefs* AdvIndexDefs() const { return FAdvIndexDefs.get(); }
  TABSAdvFieldDefs* RestructureFieldDefs() const { return FRestructureFieldDefs.get(); }
  TABSAdvIndexDefs* RestructureIndexDefs() const { return FRestructureIndexDefs.get(); }
  TABSConstraintDefs* ABSConstraintDefs() const { return FABSConstraintDefs.get(); }
  int KeySize() const { return FKeySize; }
  // The DatabaseName of every database component of DBSession.
  void GetDatabaseNameList(TStrings& List) const;
  // Whether the cursor has a DISTINCT projection; NilPointerIsDistinctApplied without a cursor.
  bool IsDistinctApplied() const;
  // Whether the cursor has a current index; NilPointerIsIndexApplied without a cursor.
  bool IsIndexApplied() const;
  // The database by DatabaseName through the session, its reference count raised.
  TABSDatabase* OpenDatabase();
  void CloseDatabase(TABSDatabase* Database);

  // --- engine values (field numbers from 0; DirectAccess: of all fields) ---
  // A BLOB is read whole into Value (null when empty).
  void GetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess);
  void SetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess);
  // NilPointerCopyFieldValue no cursor; NilPointerSQLTableComponentCopyFieldValue no destination;
  // NilPointerDataSetCopyFieldValue destination without cursor.
  void CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo, TABSDataSet* DestDataset);
  // FilterExpr stays the caller's.
  void SetSQLFilter(TABSExpression* FilterExpr, TObject* ParentQueryAO, TABSCursor* ParentCursor);
  // The cursor shows the named fields (renamed by non-empty aliases); the
  // dataset reopens on the same cursor.
  void ApplyProjection(const TABSNameList& FieldNamesList, const TABSNameList& AliasList);

  // --- the dataset interface ---
  bool GetFieldData(TField* Field, void* Buffer) override;
  // The native form goes straight to the two-argument form.
  bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat) override;
  void SetFieldData(TField* Field, const void* Buffer) override;
  using TDataSet::SetFieldData;
  // DatasetIsNotOpenedPost on a closed dataset, DatasetIsNotInPost in browse state.
  void Post() override;
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  void CloseBlob(TField* Field) override;
  bool GetCurrentRecord(TRecordBuffer Buffer) override;
  int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  bool Locate(const UnicodeString& KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  Variant Lookup(const UnicodeString& KeyFields, const Variant& KeyValues, const UnicodeString& ResultFields) override;
  bool FindRecord(bool Restart, bool GoForward) override;
  void SetFiltered(bool Value) override;
  void SetFilterText(const UnicodeString& Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void SetOnFilterRecord(const TFilterRecordEvent& Value) override;
  void SetRecNo(int Value) override;
  void SetActive(bool Value) override;
  bool GetIsIndexField(const TField* Field) const override;
  void DefChanged(TObject* Sender) override;
  // A BCD field also binds to a FLOAT or CURRENCY column: a table made from
  // BCD field definitions stores them as FLOAT.
  void CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef) override;

  // --- provider interface ---
  bool PSIsSQLBased() override { return true; }
  bool PSIsSQLSupported() override { return true; }
  UnicodeString PSGetQuoteChar() override { return u"`"; }
  bool PSInTransaction() override;
  void PSStartTransaction() override;
  void PSEndTransaction(bool Commit) override;
  bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet* Delta) override;
  void PSReset() override;
  const TUpdateRecordEvent& OnUpdateRecord() const { return FOnUpdateRecord; }
  void SetOnUpdateRecord(TUpdateRecordEvent Event) { FOnUpdateRecord = std::move(Event); }

  // Closes the dataset for its database component, which is closing.
  virtual void CloseForDatabase();
  // Whether the database component closes this dataset before the others.
  virtual bool IsQueryDataSet() const { return false; }

 protected:
  // --- the cursor a descendant supplies ---
  // A new cursor on the held database (owned by the dataset), or nil.
  virtual std::unique_ptr<TABSCursor> CreateCursorHandle() { return nullptr; }
  virtual void DestroyCursorHandle();
  virtual void CursorOpened() {}
  virtual void SetDatabaseFlag(int Flag, bool Value);
  bool DatabaseFlag(int Flag) const { return (FDBFlags & (1u << Flag)) != 0; }
  // The external cursor of a projection reopen, nil otherwise.
  TABSCursor* ExternalHandle() const { return FExternalHandle; }
  // A cursor the dataset opens on without owning it (a query's result,
  // which its statement owns); CreateCursorHandle may set it and answer nil.
  void SetExternalHandle(TABSCursor* Value) { FExternalHandle = Value; }

  // --- the platform dataset's hooks ---
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& Buffer) override;
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  bool IsCursorOpen() const override { return FHandle != nullptr; }
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const void* Bookmark) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer Buffer) override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Value) override;
  void GetBookmarkData(TRecordBuffer Buffer, void* Data) override;
  void SetBookmarkData(TRecordBuffer Buffer, const void* Data) override;
  void InitRecord(TRecordBuffer Buffer) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void CalculateFields(TRecordBuffer Buffer) override;
  void ClearCalcFields(TRecordBuffer Buffer) override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalAddRecord(TRecordBuffer Buffer, bool Append) override;
  void InternalRefresh() override;
  bool GetCanModify() const override;
  int GetRecordCount() override;
  int GetRecNo() override;
  int GetRecordSize() override;
  void OpenCursor(bool InfoQuery = false) override;
  void CloseCursor() override;

  // --- shared with the table ---
  // The buffer fields read and write in the current state (nil when none).
  uint8_t* GetActiveRecordBuffer() const;
  void ActivateFilters();
  void DeactivateFilters();
  // The cursor's record filter: OnFilterRecord on Buffer in the filter state.
  bool InternalFilterRecord(const uint8_t* Buffer);
  // A key buffer prepared afresh by the cursor.
  void InitKeyBuffer(uint8_t* Buffer);
  // Tells the data sources of a changed property (the definitions are out
  // of date).
  void PropertyChanged();
  // The index field map and key size from the cursor's current index.
  void LoadIndexFieldMap();
  // Switches the cursor to index Name (range reset, position kept).
  void SwitchToIndex(const UnicodeString& Name);
  // Both current-range buffers prepared afresh and the cursor's range
  // dropped; answers whether a range was set.
  bool ResetCursorRange();
  // Key buffer Index of the open cursor, prepared when first asked for.
  uint8_t* KeyBuffer(int Index) {
    if (FKeyBuffersDue) [[unlikely]]
      PrepareKeyBuffers();
    return FKeyBuffers[size_t(Index)];
  }
  uint8_t* EditedKeyBuffer() const { return FKeyBuffer; }
  void SetEditedKeyBuffer(uint8_t* Buffer) { FKeyBuffer = Buffer; }
  int IndexFieldCount() const { return int(FIndexFieldMap.size()); }
  // 1-based field number of index column Index.
  int IndexFieldNo(int Index) const { return FIndexFieldMap[size_t(Index)]; }
  // Fills the engine definitions of a table that the dataset itself
  // describes (a temporary or in-memory table, or one being created).
  bool FillingDefs() const { return FFillingDefs; }
  void SetFillingDefs(bool Value) { FFillingDefs = Value; }
  TABSFieldDefs* ABSFieldDefs() const { return FABSFieldDefs.get(); }
  TABSIndexDefs* ABSIndexDefs() const { return FABSIndexDefs.get(); }
  std::unique_ptr<TIndexDefs>& IndexDefsRef() { return FIndexDefs; }

  // --- definitions kept over a close ---
  // A close keeps what the open derived from the table's definitions while
  // neither the table's structure stamp nor the dataset's own field and index
  // definitions changed during the open; the next open takes them instead of
  // converting again when both still hold.
  // Before the cursor opens: whether kept definitions may stand for this
  // open (nothing changed the dataset's definitions since they were kept).
  bool KeptDefsUsable() const;
  // Once the cursor opened: takes the kept definitions when they describe
  // the cursor's table as it is (the structure stamp); false otherwise.
  // Usable: what KeptDefsUsable answered before the cursor opened.
  bool TakeKeptDefs(const TABSCursor& Cursor, bool Usable);
  // Whether this open takes the kept index definitions, and taking them into
  // ABSIndexDefs and AdvIndexDefs (once).
  bool ReusingIndexDefs() const { return FReuseIndexDefs; }
  void RestoreKeptIndexDefs();

 private:
  friend class TABSDatabase;
  friend class TABSBLOBStream;
  // The cursor's stream for Field of the active record (nil when none).
  TABSStream* GetInnerBlobStream(TField* Field, TBlobStreamMode Mode);
  void AddBlobStream(TABSBLOBStream* Stream);
  void RemoveBlobStream(TABSBLOBStream* Stream);
  // The database component is being freed: forget it.
  void DatabaseFreed(TABSDatabase* Database);
  bool LocateRecord(const UnicodeString& KeyFields, const Variant& KeyValues, TLocateOptions Options);
  void SetFilterData(const UnicodeString& Text, TFilterOptions Options);
  void FreeKeyBuffers();
  [[gnu::cold]] void PrepareKeyBuffers();
  // The session's lookup of the dataset's database, opened and counted.
  TABSDatabase* LookUpDatabase();
  // ClearCalcFields and GetCalcFields of a record just read.
  void CalcRecordFields(TRecordBuffer Buffer);
  void FreeSpareKeyBuffers();
  void FreeSpareRecordBuffers();
  void FreeEditBuffer();
  // The field values of the record buffer: where each lies and how it is read.
  struct TFieldAccess {
    int32_t Ref = 0;     // the field's number among all the cursor's fields
    int32_t Offset = 0;  // of its value in a record buffer
    int32_t Copy = 0;    // bytes of the value
    int32_t Size = -1;   // bytes of the field's buffer; -1: no field
    bool Plain = false;  // the value's bytes are the field's native form
    bool Bcd = false;    // a BCD field over the engine's floating column
    const TABSFieldDef* Def = nullptr;
  };
  void BuildFieldAccess();
  struct TKeptDefs;
  // At the close: the definitions into the kept set, or cleared.
  void KeepOrClearDefs();
  bool ReadDataField(const TField* Field, void* Buffer, const uint8_t* RecordBuffer);
  void WriteDataField(const TField* Field, const void* Buffer, uint8_t* RecordBuffer);

  TABSCursor* FHandle = nullptr;
  std::unique_ptr<TABSCursor> FOwnedHandle;
  TABSCursor* FExternalHandle = nullptr;
  bool FKeepHandle = false;
  bool FFreshHandle = false;
  UnicodeString FSessionName;
  uint8_t* FFilterBuffer = nullptr;
  std::vector<uint16_t> FIndexFieldMap;
  std::vector<TFieldAccess> FAccess;
  std::vector<TField*> FFieldsByNumber;  // BuildFieldAccess's, kept for its capacity
  // The access table is made at the first field read of an open, not at the
  // open: an open that reads no field (an append, a count) never needs it.
  bool FAccessDue = false;
  int FKeySize = 0;
  uint32_t FDBFlags = 0;
  TABSDatabase* FDatabase = nullptr;
  // What the last database lookup found, at DatabaseLookupStamp FFoundStamp
  // and for owner FFoundOwner: taken again while the stamp holds (never
  // dereferenced otherwise, so it may outlive the database).
  TABSDatabase* FFoundDatabase = nullptr;
  uint64_t FFoundStamp = 0;
  TComponent* FFoundOwner = nullptr;
  UnicodeString FDatabaseName;
  bool FInMemory = false;
  bool FReadOnly = false;
  bool FStoreDefs = false;
  bool FFillingDefs = false;
  bool FFindingRecord = false;
  uint8_t* FEditRecordBuffer = nullptr;
  int32_t FEditRecordBufferSize = 0;
  // The edit buffer of the last post or cancel, of FSpareEditBufferSize
  // bytes, for the next edit; an edit copies the whole record into it.
  uint8_t* FSpareEditBuffer = nullptr;
  int32_t FSpareEditBufferSize = 0;
  int32_t FCalcSizeAdded = 0;
  std::unique_ptr<TABSConstraintDefs> FABSConstraintDefs;
  std::unique_ptr<TIndexDefs> FIndexDefs;
  std::unique_ptr<TABSFieldDefs> FABSFieldDefs;
  std::unique_ptr<TABSIndexDefs> FABSIndexDefs;
  std::unique_ptr<TABSAdvIndexDefs> FAdvIndexDefs;
  std::unique_ptr<TABSAdvFieldDefs> FAdvFieldDefs;
  std::unique_ptr<TABSAdvIndexDefs> FRestructureIndexDefs;
  std::unique_ptr<TABSAdvFieldDefs> FRestructureFieldDefs;
  std::array<uint8_t*, 6> FKeyBuffers{};
  // The key buffers of the last open, of FSpareKeyBufferSize bytes.
  std::array<uint8_t*, 6> FSpareKeyBuffers{};
  int32_t FSpareKeyBufferSize = -1;
  bool FKeyBuffersDue = false;  // opened, FKeyBuffers not yet prepared
  // Record buffers of the ring freed by the last close, of
  // FSpareRecordBufferSize bytes, for the next open of the same layout.
  std::array<uint8_t*, 4> FSpareRecordBuffers{};
  int FSpareRecordBufferCount = 0;
  int32_t FSpareRecordBufferSize = -1;
  bool FClosingCursor = false;
  uint8_t* FKeyBuffer = nullptr;
  bool FIsRefreshing = false;
  std::vector<TABSBLOBStream*> FBlobStreams;
  TUpdateRecordEvent FOnUpdateRecord;
  std::unique_ptr<TKeptDefs> FKept;
  uint64_t FOpenStamp = 0;       // the open table's structure stamp; 0: nothing to keep
  uint32_t FDefChanges = 0;      // changes of FieldDefs and IndexDefs (DefChanged)
  uint32_t FOpenDefChanges = 0;  // FDefChanges when the open ended
  bool FReuseIndexDefs = false;
  bool FReuseFieldDefs = false;
  bool FFieldDefsKept = false;  // this open's FieldDefs are the last open's, as it left them
};

}  // namespace qd4
