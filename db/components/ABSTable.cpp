/*
 * Implements a table dataset on one named table of a database. Opening builds a local cursor from
 * the component's settings, fills the field and index definitions from it and then picks the
 * index. Searches and ranges share a set of key buffers: values are written through the index
 * fields while the dataset is in dsSetKey state, a small header behind the record part tells how
 * many of them count, and the cursor is then handed the buffer. A master link drives the same
 * range buffers. Structure operations work on a separate short-lived cursor under a database flag.
 */
#include "db/components/ABSTable.h"

#include <algorithm>
#include <cstring>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDataSetBLOBStream.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSDefConverters.h"
#include "db/core/ABSException.h"
#include "db/core/ABSSQLTypes.h"
#include "db/core/ABSVariant.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "platform/classes/Published.h"
#include "platform/data/DataSource.h"
#include "platform/data/Params.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Collation.h"

namespace qd4 {

namespace {

[[noreturn]] void NilPointer(const TABSError& Code) { throw EABSException(Code); }

// The key header behind the record part of a key buffer.
struct TKeyHeader {
  // Points at the header inside a key buffer and owns nothing. Byte 0 is the modified flag, byte 1
  // the exclusive flag, and bytes 2 to 5 hold the field count. A cursor's FKeyOffset leads to it.
  uint8_t* P;
  bool Modified() const { return P[0] != 0; }
  void SetModified(bool v) { P[0] = v ? 1 : 0; }
  bool Exclusive() const { return P[1] != 0; }
  void SetExclusive(bool v) { P[1] = v ? 1 : 0; }
  int32_t FieldCount() const {
    int32_t n;
    // Copied bytewise because the count starts at offset 2, where a direct int32_t access could be
    // misaligned.
    std::memcpy(&n, P + 2, 4);
    return n;
  }
  void SetFieldCount(int32_t n) { std::memcpy(P + 2, &n, 4); }
};

// Whether every field of an index definition's list exists in the dataset.
bool AllFieldsExist(const TDataSet& DataSet, const TIndexDef& Def) {
  // Without field objects the dataset cannot be asked for fields, so the names are looked up in
  // the field definitions instead. One missing name makes the whole index unusable.
  for (const UnicodeString& n : SplitFieldNames(Def.Fields()))
    if (DataSet.FieldCount() > 0 ? !DataSet.FindField(n) : DataSet.FieldDefs()->IndexOf(n) < 0) return false;
  return true;
}

}  // namespace

QD4_IMPLEMENT_CLASS(TABSTable, TABSDataSet) {
  r.AddProperty(Published(u"TableName", &TABSTable::TableName, &TABSTable::SetTableName));
  r.AddProperty(Published(u"Exclusive", &TABSTable::Exclusive, &TABSTable::SetExclusive));
  r.AddProperty(Published(u"Temporary", &TABSTable::Temporary, &TABSTable::SetTemporary));
  r.AddProperty(Published(u"IndexName", &TABSTable::IndexName, &TABSTable::SetIndexName));
  r.AddProperty(Published(u"IndexFieldNames", &TABSTable::IndexFieldNames, &TABSTable::SetIndexFieldNames));
  r.AddProperty(Published(u"MasterFields", &TABSTable::MasterFields, &TABSTable::SetMasterFields));
  r.AddProperty(Published(u"MasterSource", &TABSTable::MasterSource, &TABSTable::SetMasterSource));
  // Exists and IndexFieldCount have no setter, so they can be read through the published
  // properties but not assigned.
  r.AddProperty(Published(u"Exists", &TABSTable::Exists, nullptr));
  r.AddProperty(Published(u"IndexFieldCount", &TABSTable::IndexFieldCount, nullptr));
  r.AddProperty(Published(u"DisableTempFiles", &TABSTable::DisableTempFiles, &TABSTable::SetDisableTempFiles));
  r.AddProperty(Published(u"ExportToSqlOptions", &TABSTable::ExportToSqlOptions, &TABSTable::SetExportToSqlOptions));
  r.AddEvent(EventProperty(u"BeforeCopy", u"TABSDataSetNotifyEvent", &TABSTable::BeforeCopy));
  r.AddEvent(EventProperty(u"OnCopyProgress", u"TABSProgressEvent", &TABSTable::OnCopyProgress));
  r.AddEvent(EventProperty(u"AfterCopy", u"TABSDataSetNotifyEvent", &TABSTable::AfterCopy));
  r.AddEvent(EventProperty(u"BeforeImport", u"TABSDataSetNotifyEvent", &TABSTable::BeforeImport));
  r.AddEvent(EventProperty(u"OnImportProgress", u"TABSProgressEvent", &TABSTable::OnImportProgress));
  r.AddEvent(EventProperty(u"AfterImport", u"TABSDataSetNotifyEvent", &TABSTable::AfterImport));
  r.AddEvent(EventProperty(u"BeforeExport", u"TABSDataSetNotifyEvent", &TABSTable::BeforeExport));
  r.AddEvent(EventProperty(u"OnExportProgress", u"TABSProgressEvent", &TABSTable::OnExportProgress));
  r.AddEvent(EventProperty(u"AfterExport", u"TABSDataSetNotifyEvent", &TABSTable::AfterExport));
  r.AddEvent(EventProperty(u"BeforeRestructure", u"TABSDataSetNotifyEvent", &TABSTable::BeforeRestructure));
  r.AddEvent(EventProperty(u"OnRestructureProgress", u"TABSProgressEvent", &TABSTable::OnRestructureProgress));
  r.AddEvent(EventProperty(u"AfterRestructure", u"TABSDataSetNotifyEvent", &TABSTable::AfterRestructure));
  r.AddEvent(EventProperty(u"BeforeBatchMove", u"TABSDataSetNotifyEvent", &TABSTable::BeforeBatchMove));
  r.AddEvent(EventProperty(u"OnBatchMoveProgress", u"TABSProgressEvent", &TABSTable::OnBatchMoveProgress));
  r.AddEvent(EventProperty(u"AfterBatchMove", u"TABSDataSetNotifyEvent", &TABSTable::AfterBatchMove));
}

// The link reports to this table: a change in the master leads to MasterChanged, which moves the
// range, and a disabled master leads to MasterDisabled, which removes it.
TABSTable::TABSTable(TComponent* AOwner) : TABSDataSet(AOwner), FMasterLink(std::make_unique<TMasterDataLink>(this)) {
  FMasterLink->SetOnMasterChange(TNotifyEvent(this, &TABSTable::MasterChanged));
  FMasterLink->SetOnMasterDisable(TNotifyEvent(this, &TABSTable::MasterDisabled));
}

TABSTable::~TABSTable() {
  // The table closes here, not in the base destructor, because virtual calls made during the close
  // still reach this class only while its own destructor runs. Errors are swallowed since a
  // destructor must not throw. The data source is detached before the link itself is destroyed.
  Destroying();
  try {
    Close();
  } catch (...) {
  }
  FMasterLink->SetDataSource(nullptr);
}

// --- properties ---

void TABSTable::CheckTableName() const {
  // Blank: nothing but characters up to the space (a name seldom starts so).
  if (!FTableName.empty() && FTableName[0] > u' ') return;
  // An empty name also ends here, as all_of is true for no characters. A name such as " a" fails
  // the quick test above but passes this one, because one character above the space is enough.
  if (std::all_of(FTableName.begin(), FTableName.end(), [](char16_t c) { return c <= u' '; }))
    DatabaseError(u"Missing TableName property", this);
}

void TABSTable::SetTableName(const UnicodeString& Value) {
  // While a form is being read the value is only stored: neither the inactive check nor the change
  // notification runs.
  if (InState(csReading)) {
    FTableName = Value;
    return;
  }
  if (FTableName == Value) return;
  CheckInactive();
  FTableName = Value;
  PropertyChanged();
}

void TABSTable::SetExclusive(bool Value) {
  CheckInactive();
  FExclusive = Value;
}

void TABSTable::SetTemporary(bool Value) {
  CheckInactive();
  FTemporary = Value;
  // Switching on also moves the table to the TEMP database. Switching off leaves that database
  // name in place, so the caller must set another one.
  if (Value) SetDatabaseName(u"TEMP");
}

TDataSource* TABSTable::MasterSource() const { return FMasterLink->DataSource(); }

void TABSTable::SetMasterSource(TDataSource* Value) {
  // Tested before the link is touched, so a refused source leaves the former master in place.
  if (Value && IsLinkedTo(Value)) DatabaseError(u"Circular datalinks are not allowed", this);
  FMasterLink->SetDataSource(Value);
}

const UnicodeString& TABSTable::MasterFields() const { return FMasterLink->FieldNames(); }

void TABSTable::SetMasterFields(const UnicodeString& Value) { FMasterLink->SetFieldNames(Value); }

TField* TABSTable::IndexFields(int Index) const {
  if (Index < 0 || Index >= IndexFieldCount()) DatabaseError(u"Field index out of range", this);
  // Translates a position in the index into a field number, which counts from 1. The definition of
  // field number 3 is therefore Items(2). The lookup fails when the column has no field object in
  // the dataset, for instance when only some fields were added.
  const int no = IndexFieldNo(Index);
  TField* f = FieldByNumber(no);
  if (!f) DatabaseErrorFmt(u"Cannot access index field '%s'", {FieldDefs()->Items(no - 1)->Name()}, this);
  return f;
}

void TABSTable::SetIndexFields(int Index, TField* Value) { IndexFields(Index)->Assign(*Value); }

bool TABSTable::KeyExclusive() const {
  if (!Handle()) NilPointer(ABSErr::NilPointerKeyExclusive);
  // The flag lives in the key buffer being edited, so it can be reached only between a call such
  // as SetKey or SetRangeStart and the Post or Cancel that ends it. The same holds for
  // KeyFieldCount.
  if (State() != dsSetKey) DatabaseError(u"Dataset not in edit or insert mode", this);
  return TKeyHeader{EditedKeyBuffer() + Handle()->FKeyOffset}.Exclusive();
}

void TABSTable::SetKeyExclusive(bool Value) {
  if (!Handle()) NilPointer(ABSErr::NilPointerSetKeyExclusive);
  if (State() != dsSetKey) DatabaseError(u"Dataset not in edit or insert mode", this);
  TKeyHeader{EditedKeyBuffer() + Handle()->FKeyOffset}.SetExclusive(Value);
}

int TABSTable::KeyFieldCount() const {
  if (!Handle()) NilPointer(ABSErr::NilPointerKeyFieldCount);
  if (State() != dsSetKey) DatabaseError(u"Dataset not in edit or insert mode", this);
  return TKeyHeader{EditedKeyBuffer() + Handle()->FKeyOffset}.FieldCount();
}

void TABSTable::SetKeyFieldCount(int Value) {
  if (!Handle()) NilPointer(ABSErr::NilPointerSetKeyFieldCount);
  if (State() != dsSetKey) DatabaseError(u"Dataset not in edit or insert mode", this);
  // A count of 0 stands for all fields of the index: GotoKey, GotoNearest and ApplyCursorRange
  // replace it with IndexFieldCount.
  TKeyHeader{EditedKeyBuffer() + Handle()->FKeyOffset}.SetFieldCount(Value);
}

bool TABSTable::Exists() {
  if (DatabaseName().empty()) return false;
  if (InState(csDesigning) && !Database()) return false;
  try {
    TABSDatabase* held = Database();
    // A database the table already holds is used and left open. One opened just for this question
    // is closed again on the normal and on the error path. Any failure, such as a database that
    // cannot be opened, is answered with false.
    TABSDatabase* d = held ? held : OpenDatabase();
    bool r = false;
    try {
      r = d->TableExists(FTableName);
    } catch (...) {
      if (!held) CloseDatabase(d);
      throw;
    }
    if (!held) CloseDatabase(d);
    return r;
  } catch (...) {
    return false;
  }
}

int64_t TABSTable::LastAutoincValue(int FieldIndex) {
  if (!Handle()) NilPointer(ABSErr::NilPointerLastAutoincValue);
  // FieldNo counts from 1, so 1 is subtracted to index the visible definitions. A field without a
  // column there gives 0. FieldNoReference then leads from the visible definition to the number
  // the cursor expects.
  const int no = Fields()->Fields(FieldIndex)->FieldNo() - 1;
  if (no < 0 || no >= Handle()->FVisibleFieldDefs->Count()) return 0;
  return Handle()->LastAutoincValue((*Handle()->FVisibleFieldDefs)[no]->FieldNoReference);
}

int64_t TABSTable::LastAutoincValue(const UnicodeString& FieldName) {
  return LastAutoincValue(Fields()->IndexOf(FieldByName(FieldName)));
}

bool TABSTable::IsRecordLocked() {
  if (!Handle() || IsEmpty()) return false;
  // The cursor works on the record in its current buffer, so the dataset's active record has to be
  // set before the question is asked.
  Handle()->FCurrentRecordBuffer = ActiveBuffer();
  return Handle()->IsRecordLocked();
}

UnicodeString TABSTable::FindOrCreateIndex(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                                           bool& IsCreated, const TABSNameList& CaseSensitivityList) {
  if (!Handle()) NilPointer(ABSErr::NilPointerFindOrCreateIndex);
  const UnicodeString r = Handle()->FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, IsCreated);
  // The call may have added an index, so the definitions are marked stale and the next
  // UpdateIndexDefs reads them again.
  IndexDefs()->SetUpdated(false);
  return r;
}

bool TABSTable::IndexExists(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                            const TABSNameList& CaseSensitivityList) {
  if (!Handle()) NilPointer(ABSErr::NilPointerIndexExists);
  return Handle()->IndexExists(FieldNamesList, AscDescList, CaseSensitivityList);
}

void TABSTable::ApplyDistinct(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                              const TABSNameList& CaseSensitivityList) {
  if (!Handle()) NilPointer(ABSErr::NilPointerApplyDistinct);
  Handle()->ApplyDistinct(FieldNamesList, AscDescList, CaseSensitivityList);
  IndexDefs()->SetUpdated(false);
  // The cursor has chosen an index for the distinct fields, and the table's own IndexName is
  // brought in line with it. The definitions are marked stale first so that SetIndex reads them
  // again and can know the new index.
  SetIndexName(Handle()->IndexName());
}

void TABSTable::ApplyDistinct(TABSDataSet& DataSet) {
  if (!Handle() || !DataSet.Handle()) NilPointer(ABSErr::NilPointerApplyDistinct);
  SetIndexName(DataSet.Handle()->IndexName());
  Handle()->FDistinctFieldCount = DataSet.Handle()->FDistinctFieldCount;
  Handle()->DisableRecordBitmap();
}

// --- opening ---

void TABSTable::AddMissingFieldDefs() {
  // Adds a definition for each data field object that has none, matched by name. Calculated and
  // lookup fields are left out because they have no column. The guard resets the filling flag even
  // when an Add raises.
  SetFillingDefs(true);
  struct TDone {
    TABSTable* T;
    ~TDone() { T->SetFillingDefs(false); }
  } done{this};
  for (TField* f : *Fields())
    if (f->FieldKind() == fkData && FieldDefs()->IndexOf(f->FieldName()) < 0)
      FieldDefs()->Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
}

std::unique_ptr<TABSLocalCursor> TABSTable::MakeLocalCursor(bool ForStructure) {
  TABSDatabase* db = Database();
  // The cursor needs the engine session of an open database, so the caller must have the database
  // open by now.
  if (!db || !db->Handle()) NilPointer(ABSErr::NilPointerImportTable);
  auto c = std::make_unique<TABSLocalCursor>();
  c->FSession = db->Handle();
  c->FTableName = FTableName;
  c->FInMemory = InMemory();
  c->FTemporary = FTemporary;
  // A cursor for a structure operation is exclusive and writable whatever the table's own settings
  // say. An ordinary one follows Exclusive and is read-only when either the table or its database
  // is.
  c->FExclusive = ForStructure || FExclusive;
  c->FReadOnly = !ForStructure && (ReadOnly() || db->ReadOnly());
  // An in-memory table has temporary files disabled in every case. In a temporary database the
  // table's own setting decides, elsewhere that of the database.
  c->FDisableTempFiles = InMemory() ? true : db->Temporary() ? FDisableTempFiles : db->DisableTempFiles();
  c->FIsDesignMode = false;
  c->FIsRepairing = FIsRepairing;
  return c;
}

void TABSTable::FillIndexDefsFrom(TABSCursor& Cursor) {
  if (ReusingIndexDefs()) {
    // IndexDefs are still what the last open made of the same definitions.
    RestoreKeptIndexDefs();
  } else {
    // The definitions pass through three forms: those of the cursor are copied, turned into the
    // advanced ones, and these into the platform's IndexDefs. The filling flag covers only the
    // last step, the one that writes to IndexDefs.
    ABSIndexDefs()->Assign(*Cursor.IndexDefs());
    ZEVIndexDefsToAdvIndexDefs(*ABSIndexDefs(), *AdvIndexDefs());
    SetFillingDefs(true);
    try {
      AdvIndexDefsToIndexDefs(*AdvIndexDefs(), *IndexDefs());
    } catch (...) {
      SetFillingDefs(false);
      throw;
    }
    SetFillingDefs(false);
  }
  RestructureIndexDefs()->AssignLater(*AdvIndexDefs());
  // Marks the definitions as current, so UpdateIndexDefs returns at once until something resets
  // the mark.
  IndexDefs()->SetUpdated(true);
}

std::unique_ptr<TABSCursor> TABSTable::CreateCursorHandle() {
  CheckTableName();
  IndexDefs()->SetUpdated(false);
  std::unique_ptr<TABSLocalCursor> c = MakeLocalCursor(false);
  // Default fields are gone after a close: nothing to add then.
  if (Fields()->Count() > 0) AddMissingFieldDefs();
  // The engine definitions made from the dataset's own only describe a table
  // the cursor does not find: definitions kept from the last open of the
  // same table stand for them until the open says otherwise.
  const bool fromDefs = FTemporary || InMemory();
  // Asked once before the open, since the steps before, during and after it must all decide on the
  // same answer.
  const bool kept = KeptDefsUsable();
  auto defsFromDataSet = [this] {
    SetFillingDefs(true);
    try {
      // With no field definitions of its own the dataset derives them from the advanced ones;
      // otherwise its own are converted for the engine. Index definitions are converted only when
      // there are some, and they go through the advanced form.
      if (FieldDefs()->Count() == 0) AdvFieldDefsToFieldDefs(*AdvFieldDefs(), *FieldDefs());
      else FieldDefsToZEVFieldDefs(*FieldDefs(), *ABSFieldDefs());
      if (IndexDefs()->Count() > 0) {
        IndexDefsToAdvIndexDefs(*IndexDefs(), *AdvIndexDefs());
        AdvIndexDefsToZEVIndexDefs(*AdvIndexDefs(), *FieldDefs(), *ABSIndexDefs());
      }
    } catch (...) {
      SetFillingDefs(false);
      throw;
    }
    SetFillingDefs(false);
  };
  if (fromDefs && !kept) defsFromDataSet();
  try {
    c->OpenTableByFieldDefs(*ABSFieldDefs(), *ABSIndexDefs(), *ABSConstraintDefs());
  } catch (...) {
    // As without kept definitions: the dataset's own are converted first.
    if (fromDefs && kept) defsFromDataSet();
    throw;
  }
  // Another structure: what a plain open would have converted, it converts.
  if (!TakeKeptDefs(*c, kept) && fromDefs && kept) defsFromDataSet();
  // The cursor's state after the open is taken over, so the table's ReadOnly property shows what
  // the open ended with.
  SetReadOnly(c->FReadOnly);
  FillIndexDefsFrom(*c);
  // Must follow FillIndexDefsFrom, because an index given by its fields is looked up in IndexDefs.
  // An empty result leaves the cursor on the order it opened with.
  const UnicodeString name = ResolveIndexName(FIndexName, FFieldsIndex);
  if (!name.empty()) c->SetIndexName(name);
  return c;
}

UnicodeString TABSTable::ResolveIndexName(const UnicodeString& Value, bool FieldsIndex) {
  if (Value.empty()) return {};
  // A value set as IndexName is already a name and is passed through. One set as IndexFieldNames,
  // such as "A;B", is replaced by the name of the index found for those fields.
  if (!FieldsIndex) return Value;
  return IndexDefs()->FindIndexForFields(Value)->Name();
}

void TABSTable::UpdateIndexDefs() {
  if (IndexDefs()->Updated()) return;
  SetDatabaseFlag(dbfIndexDefs, true);
  struct TClear {
    TABSTable* T;
    ~TClear() { T->SetDatabaseFlag(dbfIndexDefs, false); }
  } clear{this};
  FieldDefs()->Update();
  if (Handle()) {
    FillIndexDefsFrom(*Handle());
    return;
  }
  // Reading the definitions opens a cursor for the call.
  std::unique_ptr<TABSCursor> c = CreateCursorHandle();
}

void TABSTable::CursorOpened() {
  // Sets the master range on the fresh cursor before records are shown, so a detail table starts
  // with its master's rows. CursorOpened only places the range and moves to no record.
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) ApplyMasterRange();
}

void TABSTable::ApplyMasterRange() {
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    SetLinkRanges(FMasterLink->Fields());
    ApplyCursorRange();
  }
}

void TABSTable::SetIndex(const UnicodeString& Value, bool FieldsIndex) {
  if (Active()) CheckBrowseMode();
  // Both the text and its kind must match to count as unchanged, since "A" as an index name and
  // "A" as a field list can mean different indexes.
  if (FIndexName == Value && FFieldsIndex == FieldsIndex) return;
  if (Active()) {
    UpdateIndexDefs();
    SwitchToIndex(ResolveIndexName(Value, FieldsIndex));
    // The range of a detail table is built from the fields of the index in use, so it has to be
    // set again after the switch. The properties are stored only afterwards: if the switch raises,
    // they keep the former index. On a closed table they are just stored, and the next open
    // applies them.
    ApplyMasterRange();
  }
  FIndexName = Value;
  FFieldsIndex = FieldsIndex;
  if (Active()) Resync(0);
}

void TABSTable::OpenRepair() {
  SetDatabaseFlag(dbfRepairing, true);
  struct TClear {
    TABSTable* T;
    ~TClear() {
      T->FIsRepairing = false;
      T->SetDatabaseFlag(dbfRepairing, false);
    }
  } clear{this};
  // Has to be set before MakeLocalCursor, which copies it into the cursor. The cursor is opened
  // with empty definitions and lives only for this call, so the table itself does not become
  // active. It is destroyed before the guard resets both flags.
  FIsRepairing = true;
  std::unique_ptr<TABSLocalCursor> c = MakeLocalCursor(false);
  TABSFieldDefs f;
  TABSIndexDefs i;
  TABSConstraintDefs k;
  c->OpenTableByFieldDefs(f, i, k);
}

// --- keys ---

void TABSTable::SetKeyBuffer(int KeyIndex, bool Clear) {
  if (!Handle()) NilPointer(ABSErr::NilPointerSetKeyBuffer);
  CheckBrowseMode();
  uint8_t* b = KeyBuffer(KeyIndex);
  SetEditedKeyBuffer(b);
  // The copy is taken before the buffer can be cleared, so Cancel brings back the former key even
  // after SetKey or SetRangeStart has emptied it.
  std::memcpy(KeyBuffer(kiSave), b, size_t(Handle()->FKeyBufferSize));
  if (Clear) InitKeyBuffer(b);
  SetState(dsSetKey);
  // Modified starts from the flag stored in the buffer: editing a key that was already set and
  // posting it without a change keeps it valid as a key or range bound.
  SetModified(TKeyHeader{b + Handle()->FKeyOffset}.Modified());
  DataEvent(deDataSetChange, 0);
}

void TABSTable::SetKey() { SetKeyBuffer(kiLookup, true); }
void TABSTable::EditKey() { SetKeyBuffer(kiLookup, false); }
void TABSTable::SetRangeStart() { SetKeyBuffer(kiRangeStart, true); }
void TABSTable::EditRangeStart() { SetKeyBuffer(kiRangeStart, false); }
void TABSTable::SetRangeEnd() { SetKeyBuffer(kiRangeEnd, true); }
void TABSTable::EditRangeEnd() { SetKeyBuffer(kiRangeEnd, false); }

void TABSTable::SetKeyFields(int KeyIndex, std::span<const Variant> Values) {
  if (!Handle()) NilPointer(ABSErr::NilPointerSetKeyFields);
  if (!IsIndexApplied()) DatabaseError(u"No index currently active", this);
  // Under the temporary dsSetKey state, assigning to an index field writes into the chosen key
  // buffer and not into the record. The former buffer and state are put back on both paths, also
  // when a value cannot be converted or there are more values than index fields.
  const TDataSetState save = SetTempState(dsSetKey);
  uint8_t* saveKey = EditedKeyBuffer();
  try {
    uint8_t* b = KeyBuffer(KeyIndex);
    InitKeyBuffer(b);
    SetEditedKeyBuffer(b);
    for (size_t i = 0; i < Values.size(); ++i) IndexFields(int(i))->SetAsVariant(Values[i]);
    TKeyHeader h{b + Handle()->FKeyOffset};
    // The count limits later comparisons: two values on an index of three fields store 2, and
    // GotoKey then searches by the first two fields. No values store 0, which stands for all
    // fields.
    h.SetFieldCount(int32_t(Values.size()));
    h.SetModified(Modified());
  } catch (...) {
    SetEditedKeyBuffer(saveKey);
    RestoreState(save);
    throw;
  }
  SetEditedKeyBuffer(saveKey);
  RestoreState(save);
}

void TABSTable::EndKeyBufferEdit(bool Commit) {
  if (!Handle()) NilPointer(ABSErr::NilPointerEndKeyBufferEdit);
  DataEvent(deCheckBrowseMode, 0);
  uint8_t* b = EditedKeyBuffer();
  // The stored flag decides later whether ApplyCursorRange treats the buffer as a bound at all. On
  // cancel the copy made by SetKeyBuffer replaces the buffer, header included.
  if (Commit) TKeyHeader{b + Handle()->FKeyOffset}.SetModified(Modified());
  else std::memcpy(b, KeyBuffer(kiSave), size_t(Handle()->FKeyBufferSize));
  SetState(dsBrowse);
  DataEvent(deDataSetChange, 0);
}

void TABSTable::Post() {
  TABSDataSet::Post();
  // The same call ends both kinds of editing: the inherited part deals with a record, and a key
  // edit, recognised by the dsSetKey state, is completed here.
  if (State() == dsSetKey) EndKeyBufferEdit(true);
}

void TABSTable::Cancel() {
  TABSDataSet::Cancel();
  if (State() == dsSetKey) EndKeyBufferEdit(false);
}

// Runs the action while holding a table lock and gives the lock back on both paths. The action
// also runs when the lock was not obtained; in that case there is nothing to release.
template <class F>
void TABSTable::UnderSharedLock(F Action) {
  const bool locked = Handle()->LockTable(ltS, 900, 100, true);
  try {
    Action();
  } catch (...) {
    if (locked) Handle()->UnlockTable(ltS, false);
    throw;
  }
  if (locked) Handle()->UnlockTable(ltS, false);
}

bool TABSTable::GotoKey() {
  if (!Handle()) NilPointer(ABSErr::NilPointerGotoKey);
  CheckBrowseMode();
  DoBeforeScroll();
  CursorPosChanged();
  uint8_t* b = KeyBuffer(kiLookup);
  const int32_t n = TKeyHeader{b + Handle()->FKeyOffset}.FieldCount();
  Handle()->FKeyBuffer = b;
  Handle()->FKeyFieldCount = n ? n : IndexFieldCount();
  // When no record matches, the method leaves without a resync and without the after-scroll event,
  // although the before-scroll one has already run.
  if (!Handle()->FindKey(scEqual)) return false;
  UnderSharedLock([&] { Resync(rmExact | rmCenter); });
  DoAfterScroll();
  return true;
}

void TABSTable::GotoNearest() {
  if (!Handle()) NilPointer(ABSErr::NilPointerGotoNearest);
  CheckBrowseMode();
  CursorPosChanged();
  uint8_t* b = KeyBuffer(kiLookup);
  const TKeyHeader h{b + Handle()->FKeyOffset};
  Handle()->FKeyBuffer = b;
  Handle()->FKeyFieldCount = h.FieldCount() ? h.FieldCount() : IndexFieldCount();
  // With ascending keys 10, 20 and 30, a search for 20 finds 20, or 30 when the key is exclusive.
  // A search for 35 finds nothing, and the code below goes to the end of the table instead.
  const bool found = Handle()->FindKey(h.Exclusive() ? scGreater : scGreaterEqual);
  UnderSharedLock([&] {
    if (!found) Handle()->InternalLast();
    Resync(rmCenter);
  });
}

bool TABSTable::FindKey(std::span<const Variant> KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  return GotoKey();
}

// Prepares the cursor as GotoNearest does but leaves the search to the caller, who passes the
// returned condition on. The dataset does not move.
TABSSearchCondition TABSTable::SetNearestKey(std::span<const Variant> KeyValues) {
  if (!Handle()) NilPointer(ABSErr::NilPointerGotoNearest);
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  uint8_t* b = KeyBuffer(kiLookup);
  const TKeyHeader h{b + Handle()->FKeyOffset};
  Handle()->FKeyBuffer = b;
  Handle()->FKeyFieldCount = h.FieldCount() ? h.FieldCount() : IndexFieldCount();
  return h.Exclusive() ? scGreater : scGreaterEqual;
}

void TABSTable::FindNearest(std::span<const Variant> KeyValues) {
  CheckBrowseMode();
  SetKeyFields(kiLookup, KeyValues);
  GotoNearest();
}

// --- ranges ---

bool TABSTable::ApplyCursorRange() {
  if (!Handle()) NilPointer(ABSErr::NilPointerApplyCursorRange);
  TABSCursor& c = *Handle();
  // The comparison below works on raw bytes, so leftover bytes in string fields have to be cleared
  // in all four buffers first. Otherwise two equal ranges could look different.
  for (int k : {kiRangeStart, kiRangeEnd, kiCurRangeStart, kiCurRangeEnd}) c.ClearStringFieldsGarbage(KeyBuffer(k));
  const size_t size = size_t(c.FKeyBufferSize);
  uint8_t* rs = KeyBuffer(kiRangeStart);
  uint8_t* re = KeyBuffer(kiRangeEnd);
  uint8_t* crs = KeyBuffer(kiCurRangeStart);
  uint8_t* cre = KeyBuffer(kiCurRangeEnd);
  // The wanted range is already in force: false tells the callers that they need not move or read
  // records again.
  if (std::memcmp(rs, crs, size) == 0 && std::memcmp(re, cre, size) == 0) return false;
  std::memcpy(crs, rs, size);
  std::memcpy(cre, re, size);
  const TKeyHeader s{crs + c.FKeyOffset}, e{cre + c.FKeyOffset};
  // The cursor gets the current-range copies, so a later edit of the start or end buffer does not
  // touch the range in force. A bound never modified is passed as null and leaves that side open:
  // a start posted with one field and an untouched end give (crs, nullptr, 1, ...).
  c.ApplyRange(s.Modified() ? crs : nullptr, e.Modified() ? cre : nullptr,
               s.FieldCount() ? s.FieldCount() : IndexFieldCount(), e.FieldCount() ? e.FieldCount() : IndexFieldCount(),
               s.Exclusive(), e.Exclusive());
  return true;
}

void TABSTable::ApplyRange() {
  CheckBrowseMode();
  if (ApplyCursorRange()) UnderSharedLock([&] { First(); });
}

void TABSTable::CancelRange() {
  CheckBrowseMode();
  // Brings the cursor to the dataset's current record first, so that the resync after the range is
  // dropped starts from that record.
  UpdateCursorPos();
  if (ResetCursorRange()) UnderSharedLock([&] { Resync(0); });
}

void TABSTable::SetRange(std::span<const Variant> StartValues, std::span<const Variant> EndValues) {
  CheckBrowseMode();
  SetKeyFields(kiRangeStart, StartValues);
  SetKeyFields(kiRangeEnd, EndValues);
  ApplyRange();
}

// --- master and detail ---

void TABSTable::SetLinkRanges(const std::vector<TField*>& MasterFields) {
  if (!Handle()) NilPointer(ABSErr::NilPointerSetLinkRanges);
  const TDataSetState save = SetTempState(dsSetKey);
  uint8_t* saveKey = EditedKeyBuffer();
  uint8_t* b = KeyBuffer(kiRangeStart);
  try {
    InitKeyBuffer(b);
    SetEditedKeyBuffer(b);
    TKeyHeader h{b + Handle()->FKeyOffset};
    // Set by hand, because ApplyCursorRange ignores a bound whose flag is off and a detail table
    // would then show rows of every master.
    h.SetModified(true);
    // Master and index fields are paired by position, so the index must begin with the linking
    // fields in the order of the master fields. More master fields than index fields raises an
    // error.
    for (size_t i = 0; i < MasterFields.size(); ++i) IndexFields(int(i))->Assign(*MasterFields[i]);
    h.SetFieldCount(int32_t(MasterFields.size()));
  } catch (...) {
    SetEditedKeyBuffer(saveKey);
    RestoreState(save);
    throw;
  }
  SetEditedKeyBuffer(saveKey);
  RestoreState(save);
  // Start and end become identical, header included, which makes the range an equality. For a
  // master value of 7 both bounds are 7 with a count of 1, and the detail shows only rows whose
  // first index field is 7.
  std::memcpy(KeyBuffer(kiRangeEnd), b, size_t(Handle()->FKeyBufferSize));
}

void TABSTable::MasterChanged(TObject*) {
  CheckBrowseMode();
  SetLinkRanges(FMasterLink->Fields());
  // ApplyRange compares with the range in force, so moving between master records with equal
  // linking values does not move the detail table.
  ApplyRange();
}

void TABSTable::MasterDisabled(TObject*) { CancelRange(); }

void TABSTable::DoOnNewRecord() {
  if (FMasterLink->Active() && !FMasterLink->Fields().empty()) {
    const std::vector<TField*>& m = FMasterLink->Fields();
    // A new detail record takes over the master's linking values, which keeps it inside the range
    // shown. This happens before the inherited call, so whatever that sets comes later and
    // prevails.
    for (size_t i = 0; i < m.size(); ++i) IndexFields(int(i))->Assign(*m[i]);
  }
  TABSDataSet::DoOnNewRecord();
  // BLOB and memo defaults go in through a stream.
  const TABSFieldDefs& defs = *Handle()->FVisibleFieldDefs;
  for (int32_t i = 0; i < defs.Count(); ++i) {
    const TABSFieldDef& d = *defs[i];
    if ((d.BaseFieldType != bftBlob && d.BaseFieldType != bftClob) || d.DefaultValue.IsNull()) continue;
    // Field numbers count from 1 while the definitions count from 0. A column without a field
    // object is skipped, so its default is not written here.
    TField* f = FieldByNumber(i + 1);
    if (!f) continue;
    UnicodeString text = d.DefaultValue.AsWideString();
    if (d.DefaultValueExpr) {
      try {
        // A default expression is evaluated for each new record. If it raises or gives null, the
        // text of the stored default is used.
        if (TABSVariant* v = d.DefaultValueExpr->GetValue(false); v && !v->IsNull()) text = v->AsWideString();
      } catch (const Exception&) {
      }
    }
    const AnsiString bytes = UnicodeToAnsi(text);
    TABSBLOBStream s(f, bmWrite);
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  }
}

// --- structure ---

void TABSTable::CheckTransaction(const TABSError& Code, const char16_t* Operation) {
  // Refuses the operation while the database has a transaction open. A table without a database
  // passes.
  if (Database() && Database()->InTransaction()) throw EABSException(Code, {Operation});
}

void TABSTable::NormaliseAdvFieldDefs() {
  for (int i = 0; i < AdvFieldDefs()->Count(); ++i) {
    TABSAdvFieldDef& a = *(*AdvFieldDefs())[i];
    const TABSBaseFieldType b = AdvancedToBaseFieldType(a.DataType);
    // An empty text means no default and becomes null. Any other default is cast to the field's
    // type unless it is an expression, which has to stay as it is to be evaluated later. If the
    // test for an expression raises, the value counts as a plain one.
    if (!a.DefaultValue.IsNull() && a.DefaultValue.AsWideString().empty()) {
      a.DefaultValue.SetNull();
    } else if (!a.DefaultValue.IsNull()) {
      bool expression = false;
      try {
        expression = IsDefaultValueExpression(a.DefaultValue);
      } catch (const Exception&) {
      }
      if (!expression) a.DefaultValue.Cast(b);
    }
    for (TABSVariant* v : {&a.MinValue, &a.MaxValue}) {
      // A missing limit still receives the field's type, an empty one becomes null, and any other
      // is cast so that it has the type of the field.
      if (v->IsNull()) v->SetDataType(b);
      else if (v->AsWideString().empty()) v->SetNull();
      else v->Cast(b);
    }
    if (!IsStringFieldType(b) && b != bftBytes && b != bftVarBytes) a.Size = 0;
    // Must come after the line above, which may have set the size to 0. 38 is the length of a GUID
    // written as text with hyphens and braces.
    if (a.DataType == aftGuid) a.Size = 38;
  }
}

void TABSTable::CheckAdvFieldDefs() {
  for (int i = 0; i < AdvFieldDefs()->Count(); ++i) {
    const TABSAdvFieldDef& a = *(*AdvFieldDefs())[i];
    if (a.Name.empty()) throw EABSException(ABSErr::MissingFieldName, {i, FTableName});
    switch (a.DataType) {
      case aftChar:
      case aftString:
      case aftWideChar:
      case aftWideString:
      case aftGuid:
      case aftBytes:
      case aftVarBytes:
        // These types need a positive size. NormaliseAdvFieldDefs has already given GUID fields
        // theirs, but sizes taken from FieldDefs arrive here unchanged.
        if (a.Size <= 0)
          throw EABSException(
              ABSErr::CannotCreateTableWithField,
              {FTableName, a.Name, BaseFieldTypeToSQLName(AdvancedToBaseFieldType(a.DataType)), a.Size});
        break;
      case aftBlob:
      case aftGraphic:
      case aftMemo:
      case aftFormattedMemo:
      case aftWideMemo:
        // With compression the mode must be from 1 to 9, so 0 and 10 both raise. Without
        // compression the mode is not looked at.
        if (a.BLOBCompressionAlgorithm != acaNone && (a.BLOBCompressionMode == 0 || a.BLOBCompressionMode > 9))
          throw EABSException(ABSErr::InvalidBlobCompressionModeMustBeIn, {a.Name, FTableName});
        break;
      default: break;
    }
  }
}

void TABSTable::NormaliseIndexColumnSizes() {
  for (int i = 0; i < AdvIndexDefs()->Count(); ++i) {
    TABSAdvIndexDef& a = *(*AdvIndexDefs())[i];
    TABSIndexDefs one;
    TABSIndexDef& d = *one.AddCreated();
    // Each index goes through an engine definition of its own, which splits the field lists into
    // columns whose sizes can be checked one by one.
    FillZEVIndexDef(d, a.Name, a.Fields, *FieldDefs(), a.MaxIndexedSizes, a.CaseInsFields, a.DescFields, a.Temporary,
                    a.Options);
    bool changed = false;
    for (int32_t c = 0; c < d.ColumnCount(); ++c) {
      TABSIndexColumn& col = *d.GetIndexColumn(c);
      const TABSAdvFieldDef* f = AdvFieldDefs()->Find(col.FieldName);
      // A size is kept only when it is positive and the field is of a sized type or is not among
      // the advanced definitions. A string column with 20 keeps 20, while an integer column with
      // 20 and a string column with 0 both get the default.
      const bool keep = col.MaxIndexedSize > 0 && (!f || IsSizedAdvancedFieldType(f->DataType));
      const int32_t size = keep ? col.MaxIndexedSize : kDefaultMaxIndexedSize;
      if (size != col.MaxIndexedSize) changed = true;
      col.MaxIndexedSize = size;
    }
    if (changed) {
      TABSAdvIndexDefs rewritten;
      ZEVIndexDefsToAdvIndexDefs(one, rewritten);
      // Assign overwrites the options with those of the converted copy, so the original ones are
      // saved and put back.
      const TIndexOptions options = a.Options;
      a.Assign(*rewritten[0]);
      a.Options = options;
    }
  }
}

void TABSTable::CreateTable() {
  CheckInactive();
  CheckTableName();
  SetDatabaseFlag(dbfStructure, true);
  struct TClear {
    TABSTable* T;
    ~TClear() { T->SetDatabaseFlag(dbfStructure, false); }
  } clear{this};
  AddMissingFieldDefs();
  SetFillingDefs(true);
  try {
    // Advanced definitions win when there are any, and the plain ones are rebuilt from them.
    // Otherwise the plain ones are the source. Index definitions follow the same rule separately.
    // Either way both forms agree before the engine's are made.
    if (AdvFieldDefs()->Count() == 0) {
      for (int i = 0; i < FieldDefs()->Count(); ++i)
        if (FieldDefs()->Items(i)->DataType() == ftGuid) FieldDefs()->Items(i)->SetSize(38);
      FieldDefsToAdvFieldDefs(*FieldDefs(), *AdvFieldDefs());
      CheckAdvFieldDefs();
    } else {
      NormaliseAdvFieldDefs();
      CheckAdvFieldDefs();
      AdvFieldDefsToFieldDefs(*AdvFieldDefs(), *FieldDefs());
    }
    if (AdvIndexDefs()->Count() == 0) IndexDefsToAdvIndexDefs(*IndexDefs(), *AdvIndexDefs());
    else AdvIndexDefsToIndexDefs(*AdvIndexDefs(), *IndexDefs());
    // Needs the field definitions and the advanced index definitions in their final form, so it
    // comes after both conversions.
    NormaliseIndexColumnSizes();
  } catch (...) {
    SetFillingDefs(false);
    throw;
  }
  SetFillingDefs(false);
  // The engine definitions are local, so creating a table leaves those kept for opening untouched.
  // The indexes are converted first because the field conversion below receives them as well.
  TABSIndexDefs indexes;
  TABSFieldDefs fields;
  TABSConstraintDefs constraints;
  AdvIndexDefsToZEVIndexDefs(*AdvIndexDefs(), *FieldDefs(), indexes);
  AdvFieldDefsToZEVFieldDefs(*AdvFieldDefs(), fields, indexes, FTemporary, constraints);
  CheckTransaction(ABSErr::CannotPerformOperationOnCreateTable, u"CreateTable");
  MakeLocalCursor(true)->CreateTable(fields, indexes, constraints);
  IndexDefs()->SetUpdated(false);
}

void TABSTable::DeleteTable() {
  // An open table is closed here, whereas CreateTable, EmptyTable and RenameTable refuse to run on
  // one.
  if (Active()) Close();
  CheckTableName();
  SetDatabaseFlag(dbfStructure, true);
  struct TClear {
    TABSTable* T;
    ~TClear() { T->SetDatabaseFlag(dbfStructure, false); }
  } clear{this};
  CheckTransaction(ABSErr::CannotPerformOperationOnDeleteTable, u"DeleteTable");
  MakeLocalCursor(true)->DeleteTable();
}

void TABSTable::EmptyTable() {
  CheckInactive();
  SetDatabaseFlag(dbfStructure, true);
  struct TClear {
    TABSTable* T;
    ~TClear() { T->SetDatabaseFlag(dbfStructure, false); }
  } clear{this};
  MakeLocalCursor(true)->EmptyTable();
}

void TABSTable::RenameTable(const UnicodeString& NewTableName) {
  CheckInactive();
  CheckTableName();
  SetDatabaseFlag(dbfStructure, true);
  struct TClear {
    TABSTable* T;
    ~TClear() { T->SetDatabaseFlag(dbfStructure, false); }
  } clear{this};
  CheckTransaction(ABSErr::CannotPerformOperationOnRenameTable, u"RenameTable");
  MakeLocalCursor(true)->RenameTable(NewTableName);
  // Reached only when the engine has renamed the table, so after a failure the component still
  // names the existing one.
  FTableName = NewTableName;
}

// --- provider interface ---

void TABSTable::PSSetCommandText(const UnicodeString& Text) {
  if (!Text.empty()) SetTableName(Text);
}

std::unique_ptr<TIndexDefs> TABSTable::PSGetIndexDefs(TIndexOptions IndexTypes) {
  UpdateIndexDefs();
  auto r = std::make_unique<TIndexDefs>(nullptr);
  for (int i = 0; i < IndexDefs()->Count(); ++i) {
    const TIndexDef* d = IndexDefs()->Items(i);
    // No requested types means all indexes. Otherwise one shared option is enough: asking for
    // ixPrimary and ixUnique together returns indexes having either. The result holds copies that
    // belong to the caller.
    if (IndexTypes == 0 || (d->Options() & IndexTypes)) r->AddIndexDef()->Assign(d);
  }
  return r;
}

std::unique_ptr<TIndexDef> TABSTable::PSGetDefaultOrder() {
  const TIndexDef* found = nullptr;
  try {
    UpdateIndexDefs();
    if (!FIndexName.empty()) {
      const TIndexDef* d =
          FFieldsIndex ? IndexDefs()->GetIndexForFields(FIndexName, false) : IndexDefs()->Find(FIndexName);
      // An index whose fields are not all present in the dataset cannot order it, so the search
      // goes on below: first for a primary index, then for a unique one, in list order. An error
      // while reading the definitions means no default order.
      if (d && AllFieldsExist(*this, *d)) found = d;
    }
  } catch (const Exception&) {
    return nullptr;
  }
  for (TIndexOptions option : {ixPrimary, ixUnique})
    for (int i = 0; i < IndexDefs()->Count() && !found; ++i) {
      const TIndexDef* d = IndexDefs()->Items(i);
      if ((d->Options() & option) && AllFieldsExist(*this, *d)) found = d;
    }
  if (!found) return nullptr;
  auto r = std::make_unique<TIndexDef>();
  r->Assign(found);
  return r;
}

UnicodeString TABSTable::PSGetKeyFields() {
  UnicodeString r = TDataSet::PSGetKeyFields();
  if (!r.empty()) return r;
  if (!Exists()) return {};
  UpdateIndexDefs();
  for (int i = 0; i < IndexDefs()->Count(); ++i) {
    const TIndexDef* d = IndexDefs()->Items(i);
    // Takes the first primary or unique index in list order, without preferring the primary one.
    // With no field objects yet there is nothing to compare with, so the index is accepted as it
    // is.
    if ((d->Options() & (ixPrimary | ixUnique)) && (FieldCount() == 0 || AllFieldsExist(*this, *d))) return d->Fields();
  }
  for (TField* f : *Fields()) {
    // Without a suitable index the whole record serves as its key: fields A, B and C give "A;B;C".
    if (!r.empty()) r += u';';
    r += f->FieldName();
  }
  return r;
}

void TABSTable::PSSetParams(TParams* Params) {
  if (Params && Params->Count() > 0) {
    Open();
    // Each parameter is written to the start and to the end, so the range selects equal values:
    // one parameter of 5 shows the rows with 5. A parameter without a name goes to the index field
    // at its own position. Post completes each key buffer before the next one is begun.
    for (bool start : {true, false}) {
      if (start) SetRangeStart();
      else SetRangeEnd();
      for (int i = 0; i < Params->Count(); ++i) {
        const TParam* p = Params->Items(i);
        TField* f = p->Name().empty() ? IndexFields(i) : FieldByName(p->Name());
        f->SetAsVariant(p->Value());
      }
      Post();
    }
    ApplyRange();
  } else if (Active()) {
    CancelRange();
  }
  // A reopen here would drop the range just set: the inherited reset only.
  TDataSet::PSReset();
}

}  // namespace qd4
