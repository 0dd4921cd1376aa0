// TDataSet: the base of every dataset of the system (the engine's tables and
// queries, the client dataset, the memory dataset of the forms).
//
// A dataset keeps a ring of record buffers: BufferCount buffers for the
// records that its data links show (one at least) and a spare buffer past
// the last used one (TempBuffer), which reads go through before a record
// joins the ring.  ActiveRecord is the index of the current record's buffer,
// CurrentRecord the buffer the descendant's cursor stands on (-1 unknown).
// The descendant supplies the records through the protected virtual hooks
// below; the base runs navigation, editing, bookmarks, calculated and lookup
// fields, data events and the before/after events in this order:
//
//   Open:   BeforeOpen, OpenCursor (InternalOpen), buffers filled, state
//           browse, AfterOpen, AfterScroll (when not empty)
//   Close:  BeforeClose, state inactive, CloseCursor (InternalClose), AfterClose
//   First/Last/MoveBy/Locate/GotoBookmark/FindRecord:
//           CheckBrowseMode, BeforeScroll, ..., data event, AfterScroll
//   Edit:   CheckBrowseMode, BeforeEdit, InternalEdit (OnEditError),
//           calculated fields, state edit, AfterEdit (an empty dataset inserts)
//   Insert/Append: CheckBrowseMode, BeforeInsert, BeforeScroll, InitRecord,
//           InternalInsert, state insert, OnNewRecord, AfterInsert, AfterScroll
//   Post:   UpdateRecord, BeforePost, InternalPost (OnPostError), state
//           browse, Resync, AfterPost
//   Cancel: BeforeCancel, [BeforeScroll], InternalCancel, state browse,
//           Resync, AfterCancel, [AfterScroll] (the scroll events for an insert)
//   Delete: BeforeDelete, BeforeScroll, InternalDelete (OnDeleteError),
//           state browse, Resync, AfterDelete, AfterScroll
//   Refresh: BeforeRefresh, CheckBrowseMode, InternalRefresh, Resync, AfterRefresh
//
// The error events answer daFail (raise), daAbort (raise EAbort) or daRetry
// (run the operation again).  States raise EDatabaseError with the
// platform's texts ("Dataset not in edit or insert mode", "Cannot perform
// this operation on a closed dataset", ...), prefixed "Name: ".
//
// Temporary states (calculating fields, filtering, reading old values)
// replace State for one call and are restored on every path; data events
// are held back while they last and while controls are disabled.
//
// A descendant closes itself in its own destructor (Destroying(); Close()):
// the hooks are virtual, and the base destructor can no longer reach them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Event.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/IndexDefs.h"
#include "platform/data/ProviderSupport.h"

namespace qd4 {

class TDataLink;
class TDataSource;
class TParams;
class TStrings;

// clang-format off
enum TDataSetState : uint8_t {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue, dsOldValue,
  dsCurValue, dsBlockRead, dsInternalCalc, dsOpening,
};
// The data events, in the platform's order (deLayoutChange is 4).
enum TDataEvent : uint8_t {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange, deUpdateRecord,
  deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange, deFocusControl, deParentScroll,
  deConnectChange, deReconcileError, deDisabledStateChange,
};
// clang-format on
enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

// Sets in the platform's bit order.
using TResyncMode = uint8_t;
inline constexpr TResyncMode rmExact = 1, rmCenter = 2;
using TLocateOptions = uint8_t;
inline constexpr TLocateOptions loCaseInsensitive = 1, loPartialKey = 2;
using TFilterOptions = uint8_t;
inline constexpr TFilterOptions foCaseInsensitive = 1, foNoPartialCompare = 2;

// A record buffer of the descendant's layout.
using TRecordBuffer = uint8_t*;
// A bookmark: BookmarkSize bytes naming a record.  A value: it needs no
// release (FreeBookmark accepts it and does nothing).
using TBookmark = TBytes;

using TDataSetNotifyEvent = TEvent<void(TDataSet* DataSet)>;
using TDataSetErrorEvent = TEvent<void(TDataSet* DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = TEvent<void(TDataSet* DataSet, bool& Accept)>;
using TUpdateRecordEvent = TEvent<void(TDataSet* DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

// Called with the exception being handled when a dataset meets one it must
// not raise (an event handler inside a filter, a BLOB stream written back
// while it is freed).  The host installs the application's handler; without
// one such exceptions are dropped.
using TDataSetExceptionHandler = void (*)(const Exception& E);
void SetDataSetExceptionHandler(TDataSetExceptionHandler Handler);

// The state sets of the platform.
bool IsEditMode(TDataSetState s);   // dsEdit, dsInsert, dsSetKey
bool IsWriteMode(TDataSetState s);  // the edit modes, dsCalcFields, dsFilter, dsNewValue, dsInternalCalc

class TDataSet : public TComponent, public IProviderSupport, public TStreamable {
  QD4_DECLARE_CLASS(TDataSet, TComponent)

 public:
  explicit TDataSet(TComponent* AOwner = nullptr);
  ~TDataSet() override;

  // Form streams hold the persistent fields (those Root owns) inside the dataset.
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;
  // Whether form streams hold the field definitions (a dataset that takes its
  // columns from elsewhere answers false).
  virtual bool StoreFieldDefs() const { return true; }

  // --- opening and state ---
  bool Active() const { return FState != dsInactive && FState != dsOpening; }
  // Opens (true) or closes; while the component is read from a form only the
  // wish is kept, and Loaded opens it.
  virtual void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  bool Modified() const { return FModified; }
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool Found() const { return FFound; }
  bool IsEmpty() const { return FActiveRecord >= FRecordCount; }
  bool CanModify() const { return GetCanModify(); }
  bool DefaultFields() const { return FDefaultFields; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  // Raises "Cannot perform this operation on a closed dataset" / "... open dataset".
  void CheckActive() const;
  void CheckInactive() const {
    if (Active()) InactiveError();
  }
  void Loaded() override;

  // --- navigation ---
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves Distance records (forward when positive); answers how many it moved.
  int MoveBy(int Distance);
  // Reads the records around the cursor again: with rmExact the current
  // record must still be there ("Record not found"), with rmCenter it comes
  // to the middle of the buffers.
  virtual void Resync(TResyncMode Mode);
  void Refresh();
  // Posts (modified) or cancels an edit, ends a key edit.  Inline: every
  // step of a walk checks, and in browse mode there is nothing to end.
  void CheckBrowseMode() {
    if (FState == dsInactive) CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    if (FState == dsEdit || FState == dsInsert || FState == dsSetKey) EndEditMode();
  }
  void UpdateRecord();
  // Puts the descendant's cursor on the active record.
  void UpdateCursorPos();
  // Forgets which record the descendant's cursor stands on.
  void CursorPosChanged() { FCurrentRecord = -1; }
  // 1-based number of the active record, -1 when unknown; RecordCount the
  // number of records, -1 when unknown.
  int RecNo() const { return const_cast<TDataSet*>(this)->GetRecNo(); }
  // Moves to record Value (1-based); the base does nothing.
  virtual void SetRecNo(int) {}
  int RecordCount() const { return const_cast<TDataSet*>(this)->GetRecordCount(); }
  int RecordSize() const { return const_cast<TDataSet*>(this)->GetRecordSize(); }

  // --- editing ---
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  // Insert or Append, then the fields in order take Values (Empty leaves a
  // field as it is), then Post.
  void InsertRecord(std::span<const Variant> Values);
  void AppendRecord(std::span<const Variant> Values);
  // Makes every field of the record being edited null.
  void ClearFields();

  // --- bookmarks ---
  bool BookmarkAvailable() const;
  // Empty when no record is current.
  TBookmark GetBookmark() const;
  // An empty bookmark does nothing; one of another size than BookmarkSize
  // raises "Invalid bookmark".
  void GotoBookmark(const TBookmark& Bookmark);
  void FreeBookmark(TBookmark&) {}
  TBookmark Bookmark() const { return GetBookmark(); }
  void SetBookmark(const TBookmark& Value) { GotoBookmark(Value); }
  // The order of two bookmarks in the dataset (<0, 0, >0); the base answers 0.
  virtual int CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);
  // Whether the bookmark names a record of the dataset; the base answers false.
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  int BookmarkSize() const { return FBookmarkSize; }

  // --- filters ---
  const UnicodeString& Filter() const { return FFilterText; }
  void SetFilter(const UnicodeString& Value) { SetFilterText(Value); }
  bool Filtered() const { return FFiltered; }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  // The property setters; descendants re-filter.
  virtual void SetFiltered(bool Value) { FFiltered = Value; }
  virtual void SetFilterText(const UnicodeString& Value) { FFilterText = Value; }
  virtual void SetFilterOptions(TFilterOptions Value) {
    FFilterOptions = Value & (foCaseInsensitive | foNoPartialCompare);
  }
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(const TFilterRecordEvent& Value) { FOnFilterRecord = Value; }

  // --- searching ---
  // KeyFields: names separated by ";"; KeyValues: one value, or an array of
  // one value per field.  The base answers false / Null.
  virtual bool Locate(const UnicodeString& KeyFields, const Variant& KeyValues, TLocateOptions Options);
  virtual Variant Lookup(const UnicodeString& KeyFields, const Variant& KeyValues, const UnicodeString& ResultFields);
  // The next (GoForward) or prior record that passes the filter, from the
  // first or last one with Restart; the base answers false.
  virtual bool FindRecord(bool Restart, bool GoForward);
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }

  // --- fields ---
  TFields* Fields() const { return FFields.get(); }
  int FieldCount() const { return FFields->Count(); }
  TFieldDefs* FieldDefs() const { return FFieldDefs.get(); }
  TField* FieldByName(UnicodeStringView FieldName) const { return FFields->FieldByName(FieldName); }
  TField* FindField(UnicodeStringView FieldName) const { return FFields->FindField(FieldName); }
  TField* FieldByNumber(int FieldNo) const { return FFields->FieldByNumber(FieldNo); }
  void GetFieldNames(TStrings& List) const;
  // The fields named in FieldNames (";"-separated); an unknown name raises.
  void GetFieldList(std::vector<TField*>& List, const UnicodeString& FieldNames) const;
  // One field's value, or an array of the values of several.
  Variant FieldValues(const UnicodeString& FieldNames) const;
  void SetFieldValues(const UnicodeString& FieldNames, const Variant& Value);
  // Copies the values of Source's fields into the fields of the same names;
  // answers how many it copied.
  int CopyFields(TDataSet& Source);
  // The definitions, refreshed from the data when out of date.
  void InitFieldDefs();
  void UpdateFieldDefs() { FFieldDefs->Update(); }
  // The definitions of the dataset's indexes (descendants with indexes).
  virtual void UpdateIndexDefs() {}
  // A definition list changed from outside (not while the dataset fills it).
  virtual void DefChanged(TObject*) {}
  // Whether Field is a field of the current index; the base answers false.
  virtual bool GetIsIndexField(const TField*) const { return false; }

  // --- field data (used by the fields) ---
  // The value of Field in the active record buffer, native form, into
  // Buffer (Field->DataSize() bytes, nil only tests); false for null.
  virtual bool GetFieldData(TField* Field, void* Buffer);
  // With NativeFormat false the value goes through DataConvert.
  virtual bool GetFieldData(TField* Field, void* Buffer, bool NativeFormat);
  // Writes Buffer (nil: null) into the active record buffer.
  virtual void SetFieldData(TField* Field, const void* Buffer);
  virtual void SetFieldData(TField* Field, const void* Buffer, bool NativeFormat);
  // Native form <-> the form the fields use: TDateTime for the dates and
  // times, Currency for BCD; other types are copied.
  virtual void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);
  // A stream over a BLOB field of the active record, owned by the caller;
  // the base raises EDatabaseError.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // Releases what the dataset keeps for an open BLOB of Field.
  virtual void CloseBlob(TField*) {}
  // Reads the cursor's current record into Buffer; the base answers false.
  virtual bool GetCurrentRecord(TRecordBuffer Buffer);
  // The value Field had in State (dsOldValue, dsCurValue, dsNewValue).
  Variant GetStateFieldValue(TDataSetState State, TField* Field);
  void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value);

  // --- data sources, links and controls ---
  // Sends Event to the data sources (held back while controls are disabled).
  // Inline, so a step of a walk on a dataset that keeps this one (the
  // compiler checks the override) returns without a call when nobody hears.
  virtual void DataEvent(TDataEvent Event, intptr_t Info) {
    // Without data sources only these events do anything here (a walk sends
    // two others a step), a layout or state change only while the controls
    // are disabled (an open and a close change the state twice).
    constexpr uint32_t kOwnWork =
        1u << deFieldChange | 1u << dePropertyChange | 1u << deLayoutChange | 1u << deUpdateState;
    constexpr uint32_t kWhileDisabled = 1u << deLayoutChange | 1u << deUpdateState;
    if (FDataSources.empty()) {
      if (!((kOwnWork >> Event) & 1u)) return;
      if (((kWhileDisabled >> Event) & 1u) && FDisableCount == 0) return;
    }
    DispatchDataEvent(Event, Info);
  }
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }
  // The master source of a detail dataset; the base has none.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // True when DataSource shows this dataset, or a dataset whose masters lead
  // back to it: taking DataSource as master would close a circle.
  bool IsLinkedTo(const TDataSource* DataSource) const;
  virtual void GetDetailDataSets(std::vector<TDataSet*>& List) const;
  virtual void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);
  virtual bool IsSequenced() { return true; }
  int BufferCount() const { return FBufferCount; }

  // --- provider interface (defaults: no SQL, no transactions) ---
  void PSEndTransaction(bool Commit) override;
  void PSExecute() override;
  int PSExecuteStatement(const UnicodeString& ASQL, TParams* AParams) override;
  int PSExecuteStatement(const UnicodeString& ASQL, TParams* AParams, std::unique_ptr<TDataSet>& ResultSet) override;
  UnicodeString PSGetCommandText() override { return {}; }
  TPSCommandType PSGetCommandType() override { return ctUnknown; }
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override { return nullptr; }
  std::unique_ptr<TIndexDefs> PSGetIndexDefs(TIndexOptions IndexTypes) override;
  // The fields with pfInKey, joined by ";".
  UnicodeString PSGetKeyFields() override;
  TParams* PSGetParams() override { return nullptr; }
  UnicodeString PSGetQuoteChar() override { return u"\""; }
  UnicodeString PSGetTableName() override { return {}; }
  std::unique_ptr<EUpdateError> PSGetUpdateException(const Exception& E, const EUpdateError* Prev) override;
  bool PSInTransaction() override { return false; }
  bool PSIsSQLBased() override { return false; }
  bool PSIsSQLSupported() override { return false; }
  void PSReset() override {}
  void PSSetCommandText(const UnicodeString&) override {}
  void PSSetParams(TParams*) override {}
  void PSStartTransaction() override {}
  bool PSUpdateRecord(TUpdateKind, TDataSet*) override { return false; }

  // --- events ---
#define QD4_DATASET_EVENT(Type, Name)          \
  const Type& Name() const { return F##Name; } \
  void Set##Name(Type Event) { F##Name = std::move(Event); }
  QD4_DATASET_EVENT(TDataSetNotifyEvent, BeforeOpen)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, AfterOpen)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, BeforeClose)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, AfterClose)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, BeforeInsert)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, AfterInsert)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, BeforeEdit)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, AfterEdit)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, BeforePost)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, AfterPost)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, BeforeCancel)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, AfterCancel)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, BeforeDelete)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, AfterDelete)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, BeforeScroll)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, AfterScroll)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, BeforeRefresh)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, AfterRefresh)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, OnCalcFields)
  QD4_DATASET_EVENT(TDataSetNotifyEvent, OnNewRecord)
  QD4_DATASET_EVENT(TDataSetErrorEvent, OnDeleteError)
  QD4_DATASET_EVENT(TDataSetErrorEvent, OnEditError)
  QD4_DATASET_EVENT(TDataSetErrorEvent, OnPostError)
#undef QD4_DATASET_EVENT

 protected:
  // --- the hooks a descendant implements (the cursor) ---
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer) = 0;
  // Reads the record next to, before or at the cursor into Buffer and moves
  // the cursor there; with DoCheck a failure raises, else answers grError.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual bool IsCursorOpen() const = 0;
  // The cursor before the first / after the last record.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalSetToRecord(TRecordBuffer) {}
  virtual void InternalGotoBookmark(const void*) {}
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer) { return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) {}
  virtual void GetBookmarkData(TRecordBuffer, void*) {}
  virtual void SetBookmarkData(TRecordBuffer, const void*) {}
  virtual void InternalInitRecord(TRecordBuffer) {}
  // Platform InitRecord: InternalInitRecord, the calculated fields cleared,
  // bookmark flag bfInserted.
  virtual void InitRecord(TRecordBuffer Buffer);
  virtual void ClearCalcFields(TRecordBuffer) {}
  virtual void InternalInsert() {}
  virtual void InternalEdit() {}
  // The base checks the required data fields ("Field '%s' must have a value").
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() {}
  virtual void InternalAddRecord(TRecordBuffer, bool) {}
  virtual void InternalRefresh() {}
  // Runs the process handler on the exception being handled (call only
  // inside a catch block).
  virtual void InternalHandleException();
  virtual bool GetCanModify() const { return true; }
  virtual int GetRecordCount() { return -1; }
  virtual int GetRecNo() { return -1; }
  virtual int GetRecordSize() { return 0; }

  // --- the platform's open and close chain, for descendants to extend ---
  // InfoQuery only reads the definitions (InternalInitFieldDefs).
  virtual void OpenCursor(bool InfoQuery = false);
  virtual void CloseCursor();
  void DoInternalOpen();
  void OpenCursorComplete();

  // --- fields ---
  // The default fields from the definitions (owned by the dataset).
  virtual void CreateFields();
  virtual void DestroyFields();
  // Gives the fields their numbers, calculated-area offsets and BLOB numbers
  // (Binding) or takes them away; a data field without a definition raises
  // "Field '%s' not found", one of another type "Type mismatch for field ...".
  virtual void BindFields(bool Binding);
  int CalcFieldsSize() const { return FCalcFieldsSize; }
  int BlobFieldCount() const { return FBlobFieldCount; }
  bool InternalCalcFields() const { return FInternalCalcFields; }
  TRecordBuffer CalcBuffer() const { return FCalcBuffer; }
  // Computes the calculated and lookup fields of Buffer (state dsCalcFields).
  void GetCalcFields(TRecordBuffer Buffer);
  virtual void CalculateFields(TRecordBuffer Buffer);
  virtual void RefreshInternalCalcFields(TRecordBuffer) {}
  void FreeFieldBuffers();
  // Raises "Field '%s' must have a value" for the first null required field.
  void CheckRequiredFields();
  // New definitions (the caller owns them) of the indexes of IndexDefs, brought
  // up to date first, that have any of IndexTypes (every index for 0); none
  // when no index qualifies.  The provider's index selection.
  std::unique_ptr<TIndexDefs> GetIndexDefs(TIndexDefs& IndexDefs, TIndexOptions IndexTypes);

  // --- buffers ---
  TRecordBuffer ActiveBuffer() const {
    return FActiveRecord < int(FBuffers.size()) ? FBuffers[FActiveRecord] : nullptr;
  }
  // The spare buffer past the last used one.
  TRecordBuffer TempBuffer() const { return FRecordCount < int(FBuffers.size()) ? FBuffers[FRecordCount] : nullptr; }
  TRecordBuffer Buffers(int Index) const { return FBuffers[Index]; }
  int ActiveRecord() const { return FActiveRecord; }
  int CurrentRecord() const { return FCurrentRecord; }
  // Records held in the buffers.
  int BufferRecordCount() const { return FRecordCount; }
  void SetBufferCount(int Value);
  void UpdateBufferCount();
  void SetBookmarkSize(int Value) { FBookmarkSize = Value; }

  // --- states ---
  // The temporary state; answers the state to restore.  Data events and
  // Modified are held while it lasts.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void SetState(TDataSetState Value);
  void SetModified(bool Value) { FModified = Value; }
  void SetFound(bool Value) { FFound = Value; }
  // Browse mode with an active dataset, raising otherwise.
  void CheckCanModify() const;
  virtual void CheckFieldCompatibility(TField* Field, TFieldDef* FieldDef);
  // The types whose field and definition must agree in size as well.
  static bool IsSizedFieldType(TFieldType Type) {
    switch (Type) {
      case ftString:
      case ftFixedChar:
      case ftWideString:
      case ftFixedWideChar:
      case ftBytes:
      case ftVarBytes: return true;
      default: return false;
    }
  }
  void ClearBuffers();
  void ActivateBuffers();

  // --- event calls (virtual, as the platform's DoXxx) ---
  virtual void DoBeforeOpen() { FBeforeOpen(this); }
  virtual void DoAfterOpen() { FAfterOpen(this); }
  virtual void DoBeforeClose() { FBeforeClose(this); }
  virtual void DoAfterClose() { FAfterClose(this); }
  virtual void DoBeforeInsert() { FBeforeInsert(this); }
  virtual void DoAfterInsert() { FAfterInsert(this); }
  virtual void DoBeforeEdit() { FBeforeEdit(this); }
  virtual void DoAfterEdit() { FAfterEdit(this); }
  virtual void DoBeforePost() { FBeforePost(this); }
  virtual void DoAfterPost() { FAfterPost(this); }
  virtual void DoBeforeCancel() { FBeforeCancel(this); }
  virtual void DoAfterCancel() { FAfterCancel(this); }
  virtual void DoBeforeDelete() { FBeforeDelete(this); }
  virtual void DoAfterDelete() { FAfterDelete(this); }
  virtual void DoBeforeScroll() { FBeforeScroll(this); }
  virtual void DoAfterScroll() { FAfterScroll(this); }
  virtual void DoBeforeRefresh() { FBeforeRefresh(this); }
  virtual void DoAfterRefresh() { FAfterRefresh(this); }
  virtual void DoOnCalcFields() { FOnCalcFields(this); }
  virtual void DoOnNewRecord() { FOnNewRecord(this); }

  // The lists of data sources (TDataSource joins and leaves them).
  const std::vector<TDataSource*>& DataSources() const { return FDataSources; }

 private:
  // "Cannot perform this operation on an open dataset".
  [[noreturn]] void InactiveError() const;
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;

  using TDataOperation = void (TDataSet::*)();
  void CheckOperation(TDataOperation Operation, const TDataSetErrorEvent& ErrorEvent);
  void EndEditMode();
  void BeginInsertAppend();
  void EndInsertAppend();
  void SetBufListSize(int Value);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void SetCurrentRecord(int Index) {
    if (FCurrentRecord != Index) PositionCursor(Index);
  }
  void PositionCursor(int Index);
  void MoveBuffer(int CurIndex, int NewIndex);
  void NotifyDataSources(TDataEvent Event, intptr_t Info);
  void DispatchDataEvent(TDataEvent Event, intptr_t Info);
  void UpdateCalcFields();
  void AddDataSource(TDataSource* DataSource);
  void RemoveDataSource(TDataSource* DataSource);
  void SetFieldValuesFrom(std::span<const Variant> Values);

  std::unique_ptr<TFields> FFields;
  std::unique_ptr<TFieldDefs> FFieldDefs;
  std::vector<TDataSource*> FDataSources;
  TDataLink* FFirstDataLink = nullptr;
  std::vector<TRecordBuffer> FBuffers;
  int FBufferCount = 0;
  int FRecordCount = 0;
  int FActiveRecord = 0;
  int FCurrentRecord = -1;
  TRecordBuffer FCalcBuffer = nullptr;
  int FBookmarkSize = 0;
  int FCalcFieldsSize = 0;
  int FBlobFieldCount = 0;
  int FDisableCount = 0;
  TDataSetState FState = dsInactive;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  UnicodeString FFilterText;
  TFilterOptions FFilterOptions = 0;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FStreamedActive = false;
  bool FInternalCalcFields = false;
  bool FFound = false;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  bool FFiltered = false;
  bool FInternalOpenComplete = false;

  TDataSetNotifyEvent FBeforeOpen, FAfterOpen, FBeforeClose, FAfterClose, FBeforeInsert, FAfterInsert, FBeforeEdit,
      FAfterEdit, FBeforePost, FAfterPost, FBeforeCancel, FAfterCancel, FBeforeDelete, FAfterDelete, FBeforeScroll,
      FAfterScroll, FBeforeRefresh, FAfterRefresh, FOnCalcFields, FOnNewRecord;
  TDataSetErrorEvent FOnDeleteError, FOnEditError, FOnPostError;
  TFilterRecordEvent FOnFilterRecord;
};

inline bool TField::GetNativeData(void* Buffer) const {
  if (FDataSet && !FValidating) return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer, true);
  return GetData(Buffer);
}

// Splits a field list at ";" (blanks around names dropped, empty names skipped).
std::vector<UnicodeString> SplitFieldNames(const UnicodeString& FieldNames);

}  // namespace qd4
