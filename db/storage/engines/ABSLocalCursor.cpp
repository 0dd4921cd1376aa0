/*
 * Runs a cursor's work on one table by checking state, taking locks and handing the operation to
 * the table data object attached at opening. Opening copies the table's field, index and
 * constraint definitions into the cursor, and closing detaches the table data and drops the filter
 * and bitmap. Record work passes through the current record buffer and the current record id,
 * which reading, comparing and editing share, so methods that borrow them put them back. An edit
 * starts with InternalEdit and ends in InternalPost or InternalCancel; on disk tables of a
 * multi-user database its locks are held in between. Expected failures of edit, post and delete
 * come back as negative values in FErrorCode.
 */
#include "db/storage/engines/ABSLocalCursor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "db/core/ABSBlobStream.h"
#include "db/core/ABSException.h"
#include "db/core/ABSLocalization.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSVariant.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/storage/cursors/ABSConstraintManager.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSTableScan.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSDiskTableData.h"
#include "db/storage/engines/ABSTemporaryEngine.h"
#include "db/storage/records/ABSLocalBLOBStream.h"
#include "db/storage/records/ABSRecordManager.h"
#include "platform/classes/BlockCache.h"
#include "platform/rtl/Sync.h"

namespace qd4 {

namespace {

// Filters and searches are SQL conditions, parsed by the SQL layer's
// registered expressions.
std::unique_ptr<TABSExpression> NewExpression(const UnicodeString& Text) {
  auto e = CreateExpression();
  if (!e) throw EABSException(ABSErr::CannotParseNoSQLExpressionsAre, {Text});
  return e;
}

// Holds the database lock for a scope. A null database is accepted and nothing is locked, which
// lets DeleteTable, EmptyTable and RenameTable take the lock first and test the pointer
// afterwards.
class TDatabaseLock {
 public:
  explicit TDatabaseLock(TABSDatabaseData* D) : FD(D) {
    if (FD) FD->Lock();
  }
  ~TDatabaseLock() {
    if (FD) FD->Unlock();
  }
  TDatabaseLock(const TDatabaseLock&) = delete;
  TDatabaseLock& operator=(const TDatabaseLock&) = delete;

 private:
  TABSDatabaseData* FD;
};

// Locks and unlocks through the cursor, so the table must stay attached for the whole scope:
// UnlockTableData throws when FTableData is null, and here that would happen inside a destructor.
class TTableLock {
 public:
  explicit TTableLock(TABSCursor* C) : FC(C) { FC->LockTableData(); }
  ~TTableLock() { FC->UnlockTableData(); }
  TTableLock(const TTableLock&) = delete;
  TTableLock& operator=(const TTableLock&) = delete;

 private:
  TABSCursor* FC;
};

// A scratch record buffer of the cursor, freed on every path.
// A zeroed record buffer of the cursor's size for one operation: on the
// stack for usual record sizes, so an edit, post or delete of each row of a
// statement costs no allocation.
struct TScratch {
  TABSCursor* C;
  uint8_t* B;
  alignas(16) uint8_t Local[512];
  explicit TScratch(TABSCursor* c) : C(c) {
    // A record buffer of 512 bytes still uses Local, one of 513 is allocated. The destructor tells
    // the cases apart by comparing B with Local.
    if (size_t(c->FRecordBufferSize) <= sizeof Local) {
      std::memset(Local, 0, size_t(c->FRecordBufferSize));
      B = Local;
    } else {
      B = c->AllocateRecordBuffer();
    }
  }
  ~TScratch() {
    if (B != Local) EngineMemoryManager().FreeAndNillMem(B);
  }
  // B may point into the object itself, so a copy would refer to the buffer of its source.
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
};

// CopyFieldValue moves values of these types through the direct BLOB calls instead of copying the
// bytes in the record buffer.
bool IsBLOBBase(TABSBaseFieldType t) { return t == bftBlob || t == bftClob || t == bftWideClob; }

}  // namespace

TABSLocalCursor::TABSLocalCursor() = default;

// Pairs with the sized delete below, which hands the block back to the same cache together with
// its size; the two must change together.
void* TABSLocalCursor::operator new(size_t Size) { return CachedBlockNew(Size); }

void TABSLocalCursor::operator delete(void* Block, size_t Size) noexcept { CachedBlockDelete(Block, Size); }

TABSLocalCursor::~TABSLocalCursor() {
  try {
    // Closing can throw, for instance while the table data closes, and an exception must not leave
    // a destructor.
    CloseTable();
  } catch (...) {
  }
}

// Asks a local session anew on each call and remembers the answer; with another kind of session
// the pointer already held is returned. IsDiskTable reads that remembered pointer without
// refreshing it.
TABSDatabaseData* TABSLocalCursor::DatabaseData() {
  if (auto* s = dynamic_cast<TABSLocalSession*>(FSession)) FDatabaseData = s->DatabaseData();
  return FDatabaseData;
}

int32_t TABSLocalCursor::SessionID() const { return FSession ? FSession->SessionID() : kNoSessionID; }
bool TABSLocalCursor::InTransaction() const { return FSession && FSession->InTransaction(); }
bool TABSLocalCursor::IsTemporaryTable() const { return FTableData && FTableData->IsTemporary(); }
bool TABSLocalCursor::IsDiskTable() const { return FDatabaseData && FDatabaseData->IsDiskDatabase(); }

void TABSLocalCursor::CheckWritable() const {
  if (FTableData && FTableData->DatabaseData()) FTableData->DatabaseData()->CheckWritable();
}

// Answers whether table and record locks are needed at all. Null means no open table, a database
// that is not multi-user, or table data without a disk form; editing methods then skip their
// locking.
TABSDiskTableData* TABSLocalCursor::LockingTableData() const {
  if (!FTableData || !FTableData->DatabaseData()->MultiUser()) return nullptr;
  return FTableData->AsDisk();
}

// --- tables ---

void TABSLocalCursor::CreateTable(TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs,
                                  TABSConstraintDefs& ConstraintDefs) {
  TABSDatabaseData* db = DatabaseData();
  if (!db) throw EABSException(ABSErr::PointerIsNilCreateTable);
  TDatabaseLock lock(db);
  CloseTable();
  // Leaves the cursor closed on success and on failure alike. Being declared after the database
  // lock, it runs before that lock is released.
  struct TClose {
    TABSLocalCursor* C;
    ~TClose() {
      try {
        C->CloseTable();
      } catch (...) {
      }
    }
  } close{this};
  // A table of the same name is replaced, not reported. DeleteTable takes the database lock again
  // on this thread, so the lock has to be re-entrant.
  if (db->TableExists(FTableName)) DeleteTable();
  TABSTableData* t = db->FindOrCreateTableData(this);
  if (!t) throw EABSException(ABSErr::PointerIsNilCreateTable);
  t->CreateTable(this, FieldDefs, IndexDefs, ConstraintDefs);
}

void TABSLocalCursor::DeleteTable() {
  TABSDatabaseData* db = DatabaseData();
  TDatabaseLock lock(db);
  CloseTable();
  if (!db || !db->TableExists(FTableName))
    throw EABSException(ABSErr::TableNotFoundLocalCursorDeleteTable, {FTableName});
  TABSTableData* t = db->FindTableData(this);
  // A disk table this process has not opened yet has no table data.
  if (!t && db->IsDiskDatabase()) t = db->CreateTableData(this);
  if (!t) throw EABSException(ABSErr::TableNotFoundDeleteTable, {FTableName});
  // The session's objects filed under the fields' ObjectIDs are removed first, while the field
  // definitions that hold those ids can still be read.
  if (FSession && t->FieldManager()) {
    const TABSFieldDefs& defs = t->FieldManager()->FieldDefs();
    for (int32_t i = 0; i < defs.Count(); ++i)
      if (FSession->GetObjectByID(defs[i]->ObjectID)) FSession->DeleteObject(defs[i]->ObjectID);
  }
  t->DeleteTable(this, false);
}

void TABSLocalCursor::EmptyTable() {
  TABSDatabaseData* db = DatabaseData();
  TDatabaseLock lock(db);
  // The cursor's own table is closed before the work and not opened again, so a caller that wants
  // to go on reading must reopen it.
  CloseTable();
  if (!db || !db->TableExists(FTableName))
    throw EABSException(ABSErr::TableNotFoundLocalCursorEmptyTable, {FTableName});
  TABSTableData* t = db->FindTableData(this);
  // A disk table this process has not opened yet has no table data.
  if (!t && db->IsDiskDatabase()) t = db->CreateTableData(this);
  if (!t) throw EABSException(ABSErr::TableNotFoundEmptyTable, {FTableName});
  t->EmptyTable(this);
}

void TABSLocalCursor::RenameTable(const UnicodeString& NewTableName) {
  TABSDatabaseData* db = DatabaseData();
  TDatabaseLock lock(db);
  CloseTable();
  if (!db || !db->TableExists(FTableName))
    throw EABSException(ABSErr::TableNotFoundLocalCursorRenameTable, {FTableName});
  // Names are compared in upper case, so a change of case alone gets through: for "Orders" to
  // "ORDERS" the existing table that TableExists may report is the one being renamed. An identical
  // spelling is refused by the next check.
  if (ZEVWideUpperCase(NewTableName) != ZEVWideUpperCase(FTableName) && db->TableExists(NewTableName))
    throw EABSException(ABSErr::TableAlreadyExists, {NewTableName});
  if (NewTableName == FTableName) throw EABSException(ABSErr::CannotRenameTableIntoItself, {FTableName});
  TABSTableData* t = db->FindTableData(this);
  // A disk table this process has not opened yet has no table data.
  if (!t && db->IsDiskDatabase()) t = db->CreateTableData(this);
  if (!t) throw EABSException(ABSErr::TableNotFoundRenameTable, {FTableName});
  t->RenameTable(NewTableName, this);
  // Changed last, so a rename that throws leaves the cursor with the name the table still has.
  FTableName = NewTableName;
}

// Rebuilds the cursor's field lists from the table. FFieldDefs mirrors the table's fields, while
// FVisibleFieldDefs is what callers number their fields by, each entry pointing to a table field
// through FieldNoReference. Does nothing without an attached table.
void TABSLocalCursor::InternalInitFieldDefs() {
  if (!FTableData || !FTableData->FieldManager()) return;
  FFieldDefs = std::make_unique<TABSFieldDefs>();
  FFieldDefs->Assign(FTableData->FieldManager()->FieldDefs());
  // While a projection is being set the visible list is left as it is; otherwise it becomes a
  // plain copy in which visible field i refers to table field i.
  if (!FSettingProjection) {
    FVisibleFieldDefs = std::make_unique<TABSFieldDefs>();
    FVisibleFieldDefs->Assign(FTableData->FieldManager()->FieldDefs());
  }
  FFieldDefs->RecalcFieldOffsets();
  InitRecordLayoutSizes();
  if (!FSettingProjection)
    for (int32_t i = 0; i < FVisibleFieldDefs->Count(); ++i) (*FVisibleFieldDefs)[i]->FieldNoReference = i;
  RefreshConstraintDefs();
}

void TABSLocalCursor::RefreshIndexDefs() {
  if (!FTableData || !FTableData->IndexManager()) return;
  // The list object is reused, so a pointer handed out by GetIndexDefs outlives a refresh; the
  // next OpenTable replaces the object.
  if (!FIndexDefs) FIndexDefs = std::make_unique<TABSIndexDefs>();
  FIndexDefs->Assign(FTableData->IndexManager()->IndexDefs());
}

void TABSLocalCursor::RefreshConstraintDefs() {
  if (!FTableData || !FTableData->ConstraintManager()) return;
  FConstraintDefs = std::make_unique<TABSConstraintDefs>();
  FConstraintDefs->Assign(FTableData->ConstraintManager()->ConstraintDefs());
}

void TABSLocalCursor::OpenTableByFieldDefs(TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs,
                                           TABSConstraintDefs& ConstraintDefs) {
  // An open cursor is left as it is, and the definitions passed in are ignored. They are used just
  // for a design-mode cursor on a database that is not on disk, when the table does not exist yet.
  if (FIsOpen) return;
  TABSDatabaseData* db = DatabaseData();
  if (!db) throw EABSException(ABSErr::TableNotFoundOpenTableByFieldDefs, {FTableName});
  TDatabaseLock lock(db);
  TABSTableData* t = db->FindTableData(this);
  if (!t) {
    if (db->IsDiskDatabase()) {
      t = db->CreateTableData(this);
    } else if (!FIsDesignMode) {
      throw EABSException(ABSErr::TableNotFoundOpenTableByFieldDefs, {FTableName});
    } else {
      t = db->CreateTableData(this);
      try {
        t->CreateTable(this, FieldDefs, IndexDefs, ConstraintDefs);
      } catch (...) {
        // Takes the half-made table out again before the error goes on, so a later open does not
        // meet it.
        t->DeleteTable(nullptr, false);
        throw;
      }
    }
  }
  OpenTable(t);
}

void TABSLocalCursor::OpenTable(TABSTableData* aTableData) {
  TDatabaseLock lock(DatabaseData());
  aTableData->SetIsRepairing(FIsRepairing);
  // FTableData is set only after the table data has accepted the cursor. If this call throws, the
  // cursor stays unattached and CloseTable has no table to close.
  aTableData->OpenTable(this);
  FTableData = aTableData;
  // The cursor starts before the first record; no record is read here.
  FirstPosition = true;
  LastPosition = false;
  FIndexDefs = std::make_unique<TABSIndexDefs>();
  RefreshIndexDefs();
  // The index is found again by name: the id held from an earlier open may
  // belong to an index dropped, made again or gone with the table's
  // temporary indexes meanwhile.
  SetIndexName(FIndexName);
  FBLOBStreams.clear();
  InternalInitFieldDefs();
  // The bitmap is tied to this table data, so each open needs a new one; CloseTable drops it
  // through FreeViewState.
  FRecordBitmap = std::make_unique<TABSRecordBitmap>(FTableData);
  FIsOpen = true;
}

void TABSLocalCursor::FreeViewState() {
  FRecordBitmap.reset();
  FFilterExpression.reset();
}

// May be called again on a closed cursor: with no table data left, only the resets at the end are
// repeated. A table data error raised by the close itself goes to the caller.
void TABSLocalCursor::CloseTable() {
  {
    // The guard keeps its own pointer to the database, so it can still unlock after FTableData has
    // been set to null below.
    TDatabaseLock lock(FTableData ? FTableData->DatabaseData() : nullptr);
    if (FTableData) {
      try {
        // Closing a stream opened for writing stores its value through FTableData, so this comes
        // before the table is detached. An error here does not stop the close.
        ClearBLOBStreams(false);
      } catch (...) {
      }
      TABSTableData* t = FTableData;
      // Cleared before the call, so that if CloseTable of the table data throws, the cursor is
      // already detached and the destructor does not close the same table twice.
      FTableData = nullptr;
      t->CloseTable(this);
      // In design mode a table outside a disk database lives as long as some cursor has it open;
      // the last one to leave deletes it.
      if (FIsDesignMode && !t->DatabaseData()->IsDiskDatabase() && t->CursorList().empty())
        t->DeleteTable(nullptr, true);
    }
  }
  FreeViewState();
  // A closed cursor works on no index; the name stays for the next open.
  if (FIndexDefs) FIndexDefs->Clear();
  FIndexID = -1;
  FIsOpen = false;
}

// --- locks ---

void TABSLocalCursor::LockTableData() {
  // This lock guards the table data object within the process. LockTable below is a different
  // thing: it locks on behalf of a session and applies to disk tables.
  if (!FTableData) throw EABSException(ABSErr::NilPointerLockTableData);
  FTableData->Lock();
}

void TABSLocalCursor::UnlockTableData() {
  if (!FTableData) throw EABSException(ABSErr::NilPointerUnlockTableData);
  FTableData->Unlock();
}

bool TABSLocalCursor::LockTable(TABSLockType LockType, int32_t TryCount, int32_t Delay, bool AllowXIRWAfterSIRW) {
  if (!FTableData) throw EABSException(ABSErr::PointerIsNilLockTable);
  TABSDiskTableData* d = FTableData->AsDisk();
  // Table data without a disk form has nothing to lock, which counts as success; UnlockTable
  // answers the same way.
  return !d || d->LockTable(SessionID(), LockType, TryCount, Delay, AllowXIRWAfterSIRW);
}

bool TABSLocalCursor::UnlockTable(TABSLockType LockType, bool IgnoreIfNoLock) {
  if (!FTableData) throw EABSException(ABSErr::PointerIsNilUnlockTable);
  TABSDiskTableData* d = FTableData->AsDisk();
  return !d || d->UnlockTable(SessionID(), LockType, IgnoreIfNoLock);
}

// Tries for the lock once per round and sleeps between rounds, giving up the table data lock while
// it sleeps. The caller must hold that lock and gets it back in either case, but must read records
// after this call, as they may have changed meanwhile. With 2250 rounds of 40 ms there are 2249
// sleeps, 89,960 ms of waiting; zero rounds give false without a try.
bool TABSLocalCursor::LockTableInRounds(TABSLockType LockType, int32_t Rounds, int32_t DelayMS) {
  for (int32_t r = 0; r < Rounds; ++r) {
    if (LockTable(LockType, 1, 0, true)) return true;
    if (r + 1 == Rounds) break;
    // Other sessions of this process may need the table meanwhile.
    UnlockTableData();
    Sleep(uint32_t(DelayMS));
    LockTableData();
  }
  return false;
}

void TABSLocalCursor::RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName) {
  if (FTableData) FTableData->RenameField(FieldName, NewFieldName);
}

// --- indexes ---

TABSIndexDefs* TABSLocalCursor::GetIndexDefs() {
  // The list is brought up to date on each call, so indexes added through other cursors show up. A
  // cursor that was never opened returns null, a closed one its emptied list.
  if (FIndexDefs) RefreshIndexDefs();
  return FIndexDefs.get();
}

void TABSLocalCursor::AddIndex(TABSIndexDef& IndexDef) {
  // The name is tested against the cursor's own copy of the definitions, which is as fresh as the
  // last refresh.
  if (FIndexDefs && FIndexDefs->GetIndexDefByName(IndexDef.Name()))
    throw EABSException(ABSErr::CannotCreateIndex, {IndexDef.Name()});
  FTableData->AddIndex(IndexDef, this);
  RefreshIndexDefs();
  RefreshConstraintDefs();
}

void TABSLocalCursor::DeleteIndex(const UnicodeString& Name) {
  const TABSIndexDef* d = FIndexDefs ? FIndexDefs->GetIndexDefByName(Name) : nullptr;
  if (!d) throw EABSException(ABSErr::CannotDeleteIndex, {Name});
  FTableData->DeleteIndex(d->ObjectID, this);
  RefreshIndexDefs();
  RefreshConstraintDefs();
  SetIndexName(FIndexName);
}

// Drops an index made for temporary use. An unknown name or a permanent index is ignored without
// an error, unlike in DeleteIndex.
void TABSLocalCursor::DropTemporaryIndex(const UnicodeString& Name) {
  const TABSIndexDef* d = FIndexDefs ? FIndexDefs->GetIndexDefByName(Name) : nullptr;
  if (!d || !d->Temporary) return;
  const int32_t id = d->ObjectID;
  // Another cursor working on this index keeps it alive. The call then returns quietly, and the
  // index remains until a later drop.
  for (const TABSCursor* c : FTableData->CursorList())
    if (c != this && c->FIndexID == id) return;
  if (FIndexID == id) SetIndexName(u"");
  FTableData->DeleteIndex(id, this);
  RefreshIndexDefs();
}

void TABSLocalCursor::DeleteAllIndexes() {
  FTableData->DeleteAllIndexes(this);
  RefreshIndexDefs();
  RefreshConstraintDefs();
  SetIndexName(u"");
}

namespace {

// Names of visible fields that are not table fields become the names of
// the fields they refer to.
void MapVisibleNames(TABSNameList& Names, const TABSFieldDefs& Fields, const TABSFieldDefs& Visible) {
  for (UnicodeString& n : Names) {
    // A real table field wins over a visible field of the same name. Otherwise, if a visible field
    // "Total" refers to table field 3, the name becomes that of field 3. A name found in neither
    // list, or with a reference out of range, is passed on unchanged.
    if (Fields.GetFieldDefByName(n)) continue;
    if (const TABSFieldDef* v = Visible.GetFieldDefByName(n))
      if (v->FieldNoReference >= 0 && v->FieldNoReference < Fields.Count()) n = Fields[v->FieldNoReference]->Name();
  }
}

}  // namespace

UnicodeString TABSLocalCursor::FindOrCreateIndex(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                                                 const TABSNameList& CaseSensitivityList, bool& IsCreated) {
  // Mapping rewrites names in place, so it works on a copy of the caller's list. IndexExists maps
  // in the same way, so both ask the table data about the same fields.
  TABSNameList names = FieldNamesList;
  MapVisibleNames(names, *FFieldDefs, *FVisibleFieldDefs);
  UnicodeString n = FTableData->FindOrCreateIndex(this, names, AscDescList, CaseSensitivityList, IsCreated);
  RefreshIndexDefs();
  return n;
}

bool TABSLocalCursor::IndexExists(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                                  const TABSNameList& CaseSensitivityList) {
  TABSNameList names = FieldNamesList;
  MapVisibleNames(names, *FFieldDefs, *FVisibleFieldDefs);
  return FTableData->IndexExists(this, names, AscDescList, CaseSensitivityList);
}

void TABSLocalCursor::ApplyDistinct(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                                    const TABSNameList& CaseSensitivityList) {
  // The table data lock spans finding or making the index and switching to it.
  TTableLock lock(this);
  bool created = false;
  // An index over the listed fields brings records with equal values together; FDistinctFieldCount
  // then keeps how many fields were listed. The bitmap is emptied because it belonged to the
  // earlier view.
  SetIndexName(FindOrCreateIndex(FieldNamesList, AscDescList, CaseSensitivityList, created));
  FDistinctFieldCount = int32_t(FieldNamesList.size());
  if (FRecordBitmap) FRecordBitmap->Clear();
}

// --- filters and expressions ---

void TABSLocalCursor::ActivateFilters(const UnicodeString& FilterText, bool CaseInsensitive, bool PartialKey) {
  // The old view goes first, so a text that does not parse leaves none.
  DeactivateFilters();
  auto e = NewExpression(FilterText);
  e->ParseForFilter(this, FilterText, CaseInsensitive, PartialKey);
  // Attached only once parsing has succeeded, so the cursor does not hold a half-parsed
  // expression.
  FFilterExpression = std::move(e);
}

void TABSLocalCursor::DeactivateFilters() {
  FFilterExpression.reset();
  if (FRecordBitmap) FRecordBitmap->Clear();
}

bool TABSLocalCursor::Locate(const UnicodeString& KeyFields, const Variant& KeyValues, bool CaseInsensitive,
                             bool PartialKey) {
  // The expression lives for this call alone, so the table data must not keep the pointer it is
  // given.
  auto e = NewExpression(KeyFields);
  e->ParseForLocate(this, KeyFields, KeyValues, CaseInsensitive, PartialKey);
  return FTableData->Locate(this, e.get());
}

bool TABSLocalCursor::IsAnyRecordMatchCondition(const UnicodeString& FieldName, TABSDataOperator Operator,
                                                const TABSVariant& Value) {
  auto e = NewExpression(FieldName);
  e->ParseForIsAnyRecordMatchCondition(this, FieldName, Operator, Value);
  // Answered by the same search as Locate, run on this cursor. No position is saved here, so a
  // caller that must keep its place has to save it first.
  return FTableData->Locate(this, e.get());
}

bool TABSLocalCursor::FindKey(TABSSearchCondition SearchCondition) {
  return FTableData->FindKey(this, SearchCondition);
}

// --- records ---

void TABSLocalCursor::InternalInitRecord(uint8_t* RecordBuffer, bool InsertMode) {
  const int32_t bitmap = FFieldDefs->NullBitmapSize();
  // Setting each bit of the null bitmap makes the fields start as null; the rest is zeroed. With a
  // 3-byte bitmap and a 40-byte record, bytes 0 to 2 become 0xFF and bytes 3 to 39 become 0.
  std::memset(RecordBuffer, 0xFF, size_t(bitmap));
  const int32_t size = FFieldDefs->GetMemoryRecordBufferSize();
  if (size > bitmap) std::memset(RecordBuffer + bitmap, 0, size_t(size - bitmap));
  if (InsertMode && !FTemporary && FTableData && FTableData->FieldManager())
    FTableData->FieldManager()->ApplyDefaultValuesToRecordBuffer(FSession, RecordBuffer);
}

void TABSLocalCursor::FreeRecordBuffer(uint8_t*& Buffer) {
  // BLOB data cached for the buffer is released before the buffer itself. That needs the table
  // data, so buffers should be freed before the table is closed; afterwards only the buffer goes.
  if (Buffer && FTableData) FTableData->ClearBlobsCacheInRecordBuffer(Buffer);
  TABSCursor::FreeRecordBuffer(Buffer);
}

int64_t TABSLocalCursor::GetRecordCount() {
  if (TABSScanTableData* s = FTableData->AsScan()) return s->GetRecordCount(this);
  return FTableData->InternalGetRecordCount(this);
}

TABSGetRecordResult TABSLocalCursor::GetRecordBuffer(TABSGetRecordMode GetRecordMode) {
  // The table data's step takes the database lock itself, once per step.
  if (!FTableData) throw EABSException(ABSErr::NilPointerLockTableData);
  return FTableData->GetRecordBuffer(this, GetRecordMode);
}

bool TABSLocalCursor::BuildRecordBitmapOfKey(const TABSScanSearchCondition& Key, bool AtMostOne, bool TestFilter) {
  TABSScanTableData* s = FTableData ? FTableData->AsScan() : nullptr;
  // False also covers table data that cannot scan, so the caller must be ready to find the records
  // another way. ReadKeyView gives -1 in that case.
  return s && s->BuildRecordBitmapOfKey(this, Key, AtMostOne, TestFilter);
}

int32_t TABSLocalCursor::ReadKeyView() {
  TABSScanTableData* s = FTableData ? FTableData->AsScan() : nullptr;
  return s ? s->ReadKeyView(this) : -1;
}

bool TABSLocalCursor::ScanRecords(const TABSRecordVisitor& Visit) {
  if (!FTableData) throw EABSException(ABSErr::NilPointerLockTableData);
  return FTableData->ScanRecords(this, Visit);
}

void TABSLocalCursor::SetRecNo(int64_t Value) { FTableData->SetRecNo(this, Value); }
int64_t TABSLocalCursor::GetRecNo() { return FTableData->GetRecNo(this); }

// Compares two records by the active index and, when their keys are equal or no index is active,
// by their place: page 4 item 9 comes before page 5 item 0. The result is -1, 0 or 1, and the
// cursor's position and buffer are put back on return.
int32_t TABSLocalCursor::CompareRecordsOrder(const TABSPageItemID& RecordID1, const TABSPageItemID& RecordID2) {
  if (FIndexID != -1) {
    TTableLock lock(this);
    TABSCursorPosition* pos = SavePosition();
    uint8_t* own = FCurrentRecordBuffer;
    TScratch b1(this), b2(this);
    // Declared after the scratch buffers, so it runs before they are freed and
    // FCurrentRecordBuffer does not end up pointing at released memory. The buffer pointer is
    // restored before the position.
    struct TBack {
      TABSLocalCursor* C;
      TABSCursorPosition* P;
      uint8_t* B;
      ~TBack() {
        C->FCurrentRecordBuffer = B;
        C->RestorePosition(P);
        C->FreePosition(P);
      }
    } back{this, pos, own};
    // Reads by id through the cursor itself: the id becomes the current one and both end flags are
    // cleared, so that grmCurrent refers to this record.
    auto read = [&](const TABSPageItemID& id, uint8_t* buf) {
      FCurrentRecordBuffer = buf;
      CurrentRecordID = id;
      FirstPosition = LastPosition = false;
      return FTableData->GetRecordBuffer(this, grmCurrent) == grrOK;
    };
    // A record that cannot be read sorts before one that can. If neither can be read the answer is
    // -1, whichever way round they are passed.
    if (!read(RecordID1, b1.B)) return -1;
    if (!read(RecordID2, b2.B)) return 1;
    TABSIndex* index = FTableData->IndexManager()->OpenIndex(FIndexID);
    const int32_t c = index->CompareRecordBuffersByIndex(b1.B, b2.B, index->IndexDef()->ColumnCount());
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (RecordID1.PageNo != RecordID2.PageNo) return RecordID1.PageNo < RecordID2.PageNo ? -1 : 1;
  if (RecordID1.PageItemNo != RecordID2.PageItemNo) return RecordID1.PageItemNo < RecordID2.PageItemNo ? -1 : 1;
  return 0;
}

void TABSLocalCursor::InternalFirst() {
  // Only the flags change; the next GetRecordBuffer call does the reading.
  FirstPosition = true;
  LastPosition = false;
}

void TABSLocalCursor::InternalLast() {
  FirstPosition = false;
  LastPosition = true;
}

// --- editing ---

TABSPageItemID TABSLocalCursor::BookmarkRecordID() const {
  TABSPageItemID id{};
  // The record id travels inside the buffer at FBookmarkOffset. It is copied as bytes, which needs
  // no particular alignment there.
  std::memcpy(&id, FCurrentRecordBuffer + FBookmarkOffset, sizeof(id));
  return id;
}

// Fetches a record by id straight from the record manager, with IndexID -1, so no index takes part
// and the cursor's current id is not changed. Into must hold a whole record buffer.
bool TABSLocalCursor::ReadStoredRecord(const TABSPageItemID& RecordID, uint8_t* Into) {
  TABSNavigationInfo n{};
  n.GetRecordMode = grmCurrent;
  n.IndexID = -1;
  n.RecordID = RecordID;
  n.RecordBuffer = Into;
  FTableData->RecordManager()->GetRecordBuffer(SessionID(), n);
  return n.GetRecordResult == grrOK;
}

// Moves the buffer's present contents to Copy and loads the stored record in their place. After
// false the buffer is not to be relied on; the callers copy the old contents back from Copy either
// way.
bool TABSLocalCursor::ReRead(uint8_t* Copy) {
  std::memcpy(Copy, FCurrentRecordBuffer, size_t(FRecordBufferSize));
  return ReadStoredRecord(CurrentRecordID, FCurrentRecordBuffer);
}

void TABSLocalCursor::InternalEdit() {
  TTableLock lock(this);
  // Zero means the edit may go on. Otherwise -9 stands for a temporary table, -13 for a table lock
  // not obtained, -12 for a record lock not obtained, -6 for a record that cannot be read and -4
  // for one that differs from the buffer.
  FErrorCode = 0;
  if (IsTemporaryTable()) {
    FErrorCode = -9;
    return;
  }
  CheckWritable();
  TABSDiskTableData* d = LockingTableData();
  if (!d) return;
  const int32_t s = SessionID();
  // In a transaction the edit takes the same kind of lock InternalPost will ask for, and neither
  // post nor cancel releases it. Outside one, ltSIRW is released when the edit ends.
  const TABSLockType type = InTransaction() ? ltXIRW : ltSIRW;
  if (!d->LockTable(s, type, 900, 100, true)) {
    FErrorCode = -13;
    return;
  }
  // The table is locked before the record, the same order as in InternalDelete, and the table lock
  // is given back if the record cannot be had.
  if (!d->LockRecord(s, CurrentRecordID, 15, 100)) {
    d->UnlockTable(s, type, false);
    FErrorCode = -12;
    return;
  }
  // The record as another session may have left it before the lock; the
  // shared lock keeps writers of other records out of the read.
  try {
    if (!d->LockTable(s, ltS, 2250, 40, true)) {
      FErrorCode = -13;
    } else {
      struct TUnlockS {
        TABSDiskTableData* D;
        int32_t S;
        ~TUnlockS() { D->UnlockTable(S, ltS, false); }
      } unlockS{d, s};
      TScratch copy(this);
      if (!ReRead(copy.B)) FErrorCode = -6;
      else if (!FTableData->FieldManager()->CompareRecordBuffers(copy.B, FCurrentRecordBuffer)) FErrorCode = -4;
      // The caller's buffer comes back unchanged whatever the comparison found; the stored record
      // was needed for the check alone.
      std::memcpy(FCurrentRecordBuffer, copy.B, size_t(FRecordBufferSize));
    }
  } catch (...) {
    d->UnlockRecord(s, CurrentRecordID);
    d->UnlockTable(s, type, false);
    throw;
  }
  // The locks outlive this method only when the code is 0, so a failed edit needs no cancel to
  // release them.
  if (FErrorCode != 0) {
    d->UnlockRecord(s, CurrentRecordID);
    d->UnlockTable(s, type, false);
  }
}

void TABSLocalCursor::InternalCancel(bool ToInsert) {
  TTableLock lock(this);
  FErrorCode = 0;
  // The edit's locks go whatever happens to the buffers.
  struct TReleaseEdit {
    TABSLocalCursor* C;
    bool On;
    ~TReleaseEdit() {
      if (!On) return;
      try {
        TABSDiskTableData* d = C->LockingTableData();
        // Releases the record named by CurrentRecordID, so the cursor must still be on the record
        // that InternalEdit locked.
        d->UnlockRecord(C->SessionID(), C->CurrentRecordID);
        if (!C->InTransaction()) d->UnlockTable(C->SessionID(), ltSIRW, true);
      } catch (...) {
      }
    }
  } release{this, !ToInsert && LockingTableData() != nullptr};
  // Must come before the buffer is cleared: closing the writable streams puts their values into
  // the buffer, and the next step releases them from there.
  ClearBLOBStreams(true);
  // Values written during the edit or insert are released; values the
  // stored record owns stay with it.
  if (FCurrentRecordBuffer) FTableData->ClearBLOBFieldsInRecordBuffer(FCurrentRecordBuffer);
}

void TABSLocalCursor::InternalPost(bool ToInsert) {
  TTableLock lock(this);
  FErrorCode = 0;
  CheckWritable();
  TABSDiskTableData* d = LockingTableData();
  const bool transaction = InTransaction();
  // The table lock comes before anything is read or checked, so counters and the stored record
  // cannot be changed by other sessions between the checks and the write.
  if (d && !LockTableInRounds(transaction ? ltXIRW : ltRW, 2250, 40)) {
    FErrorCode = -13;
    return;
  }
  // After the body, on every path: the edit's locks (kept after -8, which a
  // later post or cancel ends) and, outside a transaction, the post's lock.
  struct TRelease {
    TABSLocalCursor* C;
    TABSDiskTableData* D;
    bool ToInsert, Transaction;
    ~TRelease() {
      if (!D) return;
      const int32_t s = C->SessionID();
      try {
        if (!ToInsert && C->FErrorCode != -8) {
          D->UnlockRecord(s, C->CurrentRecordID);
          // The second argument makes a missing lock acceptable, as an update may arrive without
          // an edit that took ltSIRW.
          D->UnlockTable(s, ltSIRW, true);
        }
        if (!Transaction) D->UnlockTable(s, ltRW, false);
      } catch (...) {
      }
    }
  } release{this, d, ToInsert, transaction};
  // Covers autoincrement values and constraints. An exception of this kind becomes -8 with its
  // text in FErrorMessage, while errors from the storing steps further down go to the caller.
  try {
    if (ToInsert) {
      // Counters (autoinc values) as the last writer left them.
      if (d) d->LoadMostUpdated(SessionID());
      // Filled in before the constraints are checked, so the checks see the values that will be
      // stored.
      FTableData->FieldManager()->ApplyAutoincsToRecordBuffer(FSession, FCurrentRecordBuffer);
    }
    if (!IsTemporaryTable()) {
      // Without the dataset's copy of the old values the stored record
      // holds them; an update of a record gone meanwhile ends here.
      uint8_t* old = FEditRecordBuffer;
      // Declared outside the inner block so that old still points to a living buffer when
      // CheckConstraints runs.
      std::unique_ptr<TScratch> stored;
      if (!ToInsert && !old) {
        stored = std::make_unique<TScratch>(this);
        if (!ReadStoredRecord(BookmarkRecordID(), stored->B)) {
          FErrorCode = -6;
          return;
        }
        old = stored->B;
      }
      FTableData->ConstraintManager()->CheckConstraints(SessionID(), FCurrentRecordBuffer, old, ToInsert,
                                                        CurrentRecordID, true, true);
    }
  } catch (const Exception& e) {
    FErrorCode = -8;
    FErrorMessage = e.Message();
    return;
  }
  // Closing the writable streams moves their values into the record buffer, which has to be
  // complete before it is stored.
  ClearBLOBStreams(true);
  if (ToInsert) {
    TABSCursor* self = this;
    FErrorCode = FTableData->InsertRecord(self) ? 0 : -1;
    // The id is written into the buffer's bookmark after the insert, followed by the inserted
    // flag, so that BookmarkRecordID can lead a later edit or delete to this record.
    std::memcpy(FCurrentRecordBuffer + FBookmarkOffset, &CurrentRecordID, sizeof(CurrentRecordID));
    FCurrentRecordBuffer[FBookmarkOffset + sizeof(CurrentRecordID)] = kBookmarkFlagInserted;
    return;
  }
  // The buffer's bookmark decides which record is updated, as the cursor may have moved since the
  // buffer was filled.
  CurrentRecordID = BookmarkRecordID();
  // With FEditIsStored set, an edit buffer at hand and no shared locking in play, the stored
  // record is not read again or compared; the update goes ahead at once.
  if (FEditIsStored && FEditRecordBuffer && !d) {
    FErrorCode = FTableData->UpdateRecord(this) ? 0 : -2;
    return;
  }
  TScratch copy(this);
  // Puts the new values back into the current buffer on the way out. In both places it is declared
  // after copy, so it runs while the copied bytes still exist.
  struct TRestore {
    TABSLocalCursor* C;
    uint8_t* Copy;
    ~TRestore() { std::memcpy(C->FCurrentRecordBuffer, Copy, size_t(C->FRecordBufferSize)); }
  };
  if (!ReRead(copy.B)) {
    TRestore r{this, copy.B};
    FErrorCode = -6;
    return;
  }
  TRestore r{this, copy.B};
  // At this point the current buffer holds the stored record, so this compares what is stored now
  // with what the edit began from. A difference gives -4 and nothing is written.
  if (FEditRecordBuffer && !FTableData->FieldManager()->CompareRecordBuffers(FCurrentRecordBuffer, FEditRecordBuffer)) {
    FErrorCode = -4;
    return;
  }
  // The new values return to the buffer before UpdateRecord, which would otherwise be given the
  // stored ones.
  std::memcpy(FCurrentRecordBuffer, copy.B, size_t(FRecordBufferSize));
  FErrorCode = FTableData->UpdateRecord(this) ? 0 : -2;
}

void TABSLocalCursor::InternalDelete() {
  TTableLock lock(this);
  // Zero means deleted. Otherwise -10 stands for a temporary table, -13 and -12 for a table or
  // record lock not obtained, -7 for a record that is gone, -5 for one that has changed and -3 for
  // a deletion the table data refused.
  FErrorCode = 0;
  if (IsTemporaryTable()) {
    FErrorCode = -10;
    return;
  }
  CheckWritable();
  CurrentRecordID = BookmarkRecordID();
  TABSDiskTableData* d = LockingTableData();
  const bool transaction = InTransaction();
  const int32_t s = SessionID();
  if (d) {
    if (!LockTableInRounds(transaction ? ltXIRW : ltRW, 900, 100)) {
      FErrorCode = -13;
      return;
    }
    if (!d->LockRecord(s, CurrentRecordID, 15, 100)) {
      if (!transaction) d->UnlockTable(s, ltRW, false);
      FErrorCode = -12;
      return;
    }
  }
  struct TRelease {
    TABSDiskTableData* D;
    int32_t S;
    // Kept by value, so the record that was locked is the one unlocked even if the deletion moves
    // the cursor's current id.
    TABSPageItemID Record;
    bool Transaction;
    ~TRelease() {
      if (!D) return;
      try {
        D->UnlockRecord(S, Record);
        if (!Transaction) D->UnlockTable(S, ltRW, false);
      } catch (...) {
      }
    }
  } release{d, s, CurrentRecordID, transaction};
  TScratch copy(this);
  const bool found = ReRead(copy.B);
  // Compares the first FRecordSize bytes rather than the whole buffer. A record changed since the
  // buffer was read is not deleted.
  const bool same = found && BuffersEqual(FCurrentRecordBuffer, copy.B, FRecordSize);
  std::memcpy(FCurrentRecordBuffer, copy.B, size_t(FRecordBufferSize));
  if (!found) FErrorCode = -7;
  else if (!same) FErrorCode = -5;
  else FErrorCode = FTableData->DeleteRecord(this) ? 0 : -3;
}

uint64_t TABSLocalCursor::StructureStamp() const { return FTableData ? FTableData->StructureStamp() : 0; }

bool TABSLocalCursor::IsRecordLocked() {
  TTableLock lock(this);
  // Asking also moves the cursor's current id to the record in the buffer. Without shared locking
  // the answer is false.
  CurrentRecordID = BookmarkRecordID();
  TABSDiskTableData* d = LockingTableData();
  return d && d->IsRecordLocked(SessionID(), CurrentRecordID);
}

// --- BLOB streams ---

TABSStream* TABSLocalCursor::InternalCreateBlobStream(bool ToInsert, bool ToEdit, int32_t FieldNo,
                                                      TABSBLOBOpenMode OpenMode, bool CanDoGetRecordBuffer) {
  TTableLock lock(this);
  // A stored value is copied out under a shared lock, from the record as it
  // is now when the caller allows the read (another process may have
  // replaced the value and freed its pages).  A nil stream would only move
  // the failure to the caller's first use of it: refused, it raises.
  TABSDiskTableData* d = LockingTableData();
  if (d && !d->LockTable(SessionID(), ltS, 2250, 40, true))
    throw EABSException(ABSErr::CannotOpenBLOBFieldLocalCursorInternalCreateBlobStream, {FTableName});
  struct TUnlockS {
    TABSDiskTableData* D;
    int32_t S;
    ~TUnlockS() {
      if (D) D->UnlockTable(S, ltS, false);
    }
  } unlockS{d, SessionID()};
  // An insert or edit is left out because its buffer holds values not yet stored, which a read
  // would overwrite. With another stream open the buffer is likewise left alone.
  if (d && !ToInsert && !ToEdit && CanDoGetRecordBuffer && FBLOBStreams.empty()) {
    TABSCursorPosition* pos = SavePosition();
    struct TBack {
      TABSLocalCursor* C;
      TABSCursorPosition* P;
      ~TBack() {
        C->RestorePosition(P);
        C->FreePosition(P);
      }
    } back{this, pos};
    FirstPosition = LastPosition = false;
    if (FTableData->GetRecordBuffer(this, grmCurrent) != grrOK)
      throw EABSException(ABSErr::CannotOpenBLOBFieldInternalCreateBlobStream, {FTableName});
  }
  if (FieldNo < 0 || FieldNo >= FVisibleFieldDefs->Count())
    throw EABSException(ABSErr::InvalidFieldNumberInternalCreateBlobStream, {FieldNo, FVisibleFieldDefs->Count()});
  // Streams are known by the table field, not the visible one. Two visible fields that refer to
  // the same table field therefore count as one in the check below, which allows several readers
  // but a single writer.
  const int32_t ref = (*FVisibleFieldDefs)[FieldNo]->FieldNoReference;
  if (OpenMode == bomWrite || OpenMode == bomReadWrite)
    for (TABSStream* s : FBLOBStreams) {
      auto* l = dynamic_cast<TABSLocalBLOBStream*>(s);
      if (!l) throw EABSException(ABSErr::NilPointerInternalCreateBlobStream);
      if (l->FieldNo() == ref && l->OpenMode() != bomRead)
        throw EABSException(ABSErr::BLOBFieldAlreadyOpened, {FieldNo, (*FVisibleFieldDefs)[FieldNo]->Name()});
    }
  TABSStream* s = FTableData->InternalCreateBlobStream(this, ToInsert, ref, OpenMode);
  // The cursor owns the stream from here on and CloseStream deletes it, so callers close it
  // through the cursor and do not delete it themselves.
  FBLOBStreams.push_back(s);
  return s;
}

void TABSLocalCursor::CloseStream(size_t Index) {
  auto* l = dynamic_cast<TABSLocalBLOBStream*>(FBLOBStreams[Index]);
  if (!l) throw EABSException(ABSErr::NilPointerCloseStream);
  // The stream is owned locally and taken off the list before its value is written, so an
  // exception from the write neither leaks it nor leaves a dead pointer behind.
  std::unique_ptr<TABSLocalBLOBStream> owned(l);
  FBLOBStreams.erase(FBLOBStreams.begin() + std::ptrdiff_t(Index));
  // The value goes into the record buffer, not yet into the stored record; that happens when the
  // record is posted.
  if (l->OpenMode() != bomRead) FTableData->WriteBLOBFieldToRecordBuffer(this, l->FieldNo(), l);
}

void TABSLocalCursor::InternalCloseBLOB(int32_t FieldNo) {
  TTableLock lock(this);
  if (FieldNo < 0 || FieldNo >= FVisibleFieldDefs->Count())
    throw EABSException(ABSErr::InvalidFieldNumberInternalCloseBLOB, {FieldNo, FVisibleFieldDefs->Count()});
  const int32_t ref = (*FVisibleFieldDefs)[FieldNo]->FieldNoReference;
  for (size_t i = 0; i < FBLOBStreams.size();) {
    auto* l = dynamic_cast<TABSLocalBLOBStream*>(FBLOBStreams[i]);
    if (!l) throw EABSException(ABSErr::NilPointerCloseStream);
    // CloseStream erases entry i and the next one slides into its place, so i advances only when
    // nothing was closed.
    if (l->FieldNo() == ref) CloseStream(i);
    else ++i;
  }
}

// With WriteOnly set, streams opened for reading stay open: of a reader, a writer and a reader,
// the two readers remain. CloseTable passes false to close the rest too.
void TABSLocalCursor::ClearBLOBStreams(bool WriteOnly) {
  for (size_t i = 0; i < FBLOBStreams.size();) {
    auto* l = dynamic_cast<TABSLocalBLOBStream*>(FBLOBStreams[i]);
    if (!l) throw EABSException(ABSErr::NilPointerClearBLOBStreams);
    if (!WriteOnly || l->OpenMode() != bomRead) CloseStream(i);
    else ++i;
  }
}

int64_t TABSLocalCursor::LastAutoincValue(int32_t FieldNo) { return FTableData->LastAutoincValue(FieldNo, FSession); }

void TABSLocalCursor::BeginBatchUpdate() {
  // Within a transaction the call has no effect. The state is a flag, not a count, so batches do
  // not nest: the first EndBatchUpdate or CancelBatchUpdate ends the batch.
  if (!InTransaction()) FBatchUpdate = true;
}

void TABSLocalCursor::EndBatchUpdate() {
  if (InTransaction() || !FBatchUpdate) return;
  // Reset before the changes are applied, so the batch is over even if ApplyChanges throws.
  FBatchUpdate = false;
  FTableData->ApplyChanges(SessionID(), false);
}

void TABSLocalCursor::CancelBatchUpdate() {
  if (InTransaction() || !FBatchUpdate) return;
  FBatchUpdate = false;
  FTableData->CancelChanges(SessionID(), false);
}

bool TABSLocalCursor::CheckConstraints(bool ToInsert) {
  // Checks the current buffer without storing it. Unlike in InternalPost, an exception is not
  // turned into an error code here.
  return FTableData->ConstraintManager()->CheckConstraints(SessionID(), FCurrentRecordBuffer, FEditRecordBuffer,
                                                           ToInsert, CurrentRecordID, false, true);
}

// --- copying values ---

void TABSLocalCursor::CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo,
                                     TABSCursor& DestCursor) {
  // With DirectAccess the source number counts table fields, otherwise visible ones. The
  // destination number counts visible fields in either case, and both end up as table field
  // numbers for reaching the buffers.
  const TABSFieldDefs& src = DirectAccess ? *FFieldDefs : *FVisibleFieldDefs;
  const TABSFieldDefs& dst = *DestCursor.FVisibleFieldDefs;
  if (SrcFieldNo < 0 || SrcFieldNo >= src.Count())
    throw EABSException(ABSErr::InvalidFieldNumberCopyFieldValue, {SrcFieldNo, src.Count()});
  if (DestFieldNo < 0 || DestFieldNo >= dst.Count())
    throw EABSException(ABSErr::InvalidFieldNumberLocalCursorCopyFieldValue, {DestFieldNo, dst.Count()});
  const int32_t srcNo = DirectAccess ? SrcFieldNo : src[SrcFieldNo]->FieldNoReference;
  const int32_t dstNo = dst[DestFieldNo]->FieldNoReference;
  const TABSFieldDef& sf = *(*FFieldDefs)[srcNo];
  const TABSFieldDef& df = *(*DestCursor.FFieldDefs)[dstNo];
  uint8_t* dbuf = DestCursor.FCurrentRecordBuffer;
  if (IsFieldNull(FCurrentRecordBuffer, srcNo)) {
    SetFieldNull(dbuf, dstNo, true);
    return;
  }
  // Equal type and equal size make a plain byte copy possible without overrunning the destination.
  // A 20-byte field going into a 30-byte one of the same type takes the variant path at the end
  // instead.
  if (sf.BaseFieldType == df.BaseFieldType && !IsBLOBBase(sf.BaseFieldType) && sf.MemoryDataSize == df.MemoryDataSize) {
    SetFieldNull(dbuf, dstNo, false);
    std::memcpy(dbuf + df.MemoryOffset, FCurrentRecordBuffer + sf.MemoryOffset, size_t(sf.MemoryDataSize));
    return;
  }
  if (IsBLOBBase(sf.BaseFieldType)) {
    auto* destLocal = dynamic_cast<TABSLocalCursor*>(&DestCursor);
    if (!destLocal || !destLocal->FTableData) throw EABSException(ABSErr::NilPointerLocalCursorCopyFieldValue);
    TABSBLOBDescriptor d{};
    uint8_t* data = nullptr;
    FTableData->GetDirectBlobData(this, srcNo, FCurrentRecordBuffer, d, data);
    // Frees the fetched value even if storing it in the destination throws. It refers to data
    // itself, so nothing is freed when no data was delivered.
    struct TFree {
      TABSLocalCursor* C;
      int32_t F;
      TABSBLOBDescriptor& D;
      uint8_t*& P;
      ~TFree() {
        if (P) C->FTableData->FreeDirectBlobData(C, F, C->FCurrentRecordBuffer, D, P);
      }
    } release{this, srcNo, d, data};
    destLocal->FTableData->SetDirectBlobData(&DestCursor, dstNo, dbuf, d, data);
    return;
  }
  TABSVariant v;
  // Takes SrcFieldNo, not srcNo, because DirectAccess is passed along and tells GetFieldValue how
  // to read the number.
  GetFieldValue(v, SrcFieldNo, DirectAccess);
  DestCursor.SetFieldValue(v, DestFieldNo, false, dbuf);
}

}  // namespace qd4
