/*
 * Supplies the behaviour that the storage engines share: it keeps the lists that tie a database to
 * its sessions and tables, and a table to its cursors, and passes field, index, constraint and
 * record work on to the managers of the table data. A table data object enters its database's list
 * when constructed and leaves it when destroyed. Page changes are applied or cancelled by session
 * id through a page manager, where one is set. Changes of structure draw a new stamp from one
 * process-wide counter, so data derived from the old definitions can be recognised as out of date.
 */
#include "db/storage/cursors/ABSStorage.h"

#include <algorithm>
#include <atomic>

#include "db/core/ABSException.h"
#include "db/core/ABSLocalization.h"
#include "db/schema/ABSMetaObjectDef.h"
#include "db/storage/cursors/ABSConstraintManager.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/pages/ABSPageManager.h"
#include "db/storage/records/ABSRecordManager.h"

namespace qd4 {

// --- TABSDatabaseData ---

TABSDatabaseData::TABSDatabaseData() = default;

// Each delete runs ~TABSTableData, which erases that object from FTableDataList, so front() is a
// different table on the next pass and the loop ends. Iterating over the vector instead would
// break as it shrinks.
TABSDatabaseData::~TABSDatabaseData() {
  while (!FTableDataList.empty()) delete FTableDataList.front();
  auto& list = DatabaseDataList();
  list.Lock();
  list.Remove(this);
  list.Unlock();
}

void TABSDatabaseData::ConnectSession(TABSBaseSession* Session) {
  TCriticalSectionGuard g(FCSect);
  FSessionList.push_back(Session);
  // With this base version all connected sessions share id 0, so work keyed by session id cannot
  // tell them apart; an engine that needs distinct ids has to override it.
  Session->FSessionID = 0;
}

void TABSDatabaseData::DisconnectSession(TABSBaseSession* Session) {
  TCriticalSectionGuard g(FCSect);
  FSessionList.erase(std::remove(FSessionList.begin(), FSessionList.end(), Session), FSessionList.end());
}

bool TABSDatabaseData::FreeIfNoSessionsConnected() {
  if (!FSessionList.empty()) return false;
  // No member may be touched after this, and the caller must not hold Lock() on this object,
  // because its Unlock would reach a destroyed lock.
  delete this;
  return true;
}

void TABSDatabaseData::GetTablesList(std::vector<UnicodeString>& List) {
  TCriticalSectionGuard g(FCSect);
  for (auto* t : FTableDataList) List.push_back(t->TableName());
}

TABSTableData* TABSDatabaseData::FindTableData(TABSCursor* Cursor) {
  TCriticalSectionGuard g(FCSect);
  // ASCII names compare without making their upper-case forms.
  for (auto* t : FTableDataList)
    if (SameObjectName(t->TableName(), Cursor->FTableName)) return t;
  return nullptr;
}

// The lock spans both the search and the creation, so two threads cannot both miss the table and
// make two objects for it. FindTableData enters the same lock again, which works because it is
// re-entrant.
TABSTableData* TABSDatabaseData::FindOrCreateTableData(TABSCursor* Cursor) {
  TCriticalSectionGuard g(FCSect);
  TABSTableData* t = FindTableData(Cursor);
  return t ? t : CreateTableData(Cursor);
}

void TABSDatabaseData::Commit(int32_t SessionID, bool) {
  TCriticalSectionGuard g(FCSect);
  if (FPageManager) FPageManager->ApplyChanges(SessionID);
}

void TABSDatabaseData::Rollback(int32_t SessionID) {
  TCriticalSectionGuard g(FCSect);
  if (FPageManager) FPageManager->CancelChanges(SessionID);
  // Pages are cancelled first, so each table's Rollback sees them as they stand afterwards. The
  // loop runs over a copy, so a change to FTableDataList during a Rollback does not invalidate the
  // iteration.
  for (auto* t : std::vector<TABSTableData*>(FTableDataList)) t->Rollback(SessionID);
}

bool TABSDatabaseData::TableExists(const UnicodeString& TableName) {
  TCriticalSectionGuard g(FCSect);
  std::vector<UnicodeString> names;
  // GetTablesList is virtual, so the answer covers whatever the engine lists; the base list holds
  // just the tables that have a table data object.
  GetTablesList(names);
  const UnicodeString key = ZEVWideUpperCase(TableName);
  for (const auto& n : names)
    if (ZEVWideUpperCase(n) == key) return true;
  return false;
}

// --- TABSTableData ---

namespace {

uint64_t NewStructureStamp() {
  static std::atomic<uint64_t> last{0};
  // The first stamp is 1, so 0 is not handed out. Two tables made in turn get 1 and 2; renaming
  // the first gives it 3, and a stamp of 1 kept elsewhere then matches no table.
  return ++last;
}

}  // namespace

TABSTableData::TABSTableData(TABSDatabaseData* aDatabaseData)
    : FStructureStamp(NewStructureStamp()), FDatabaseData(aDatabaseData) {
  FDatabaseData->FTableDataList.push_back(this);
}

void TABSTableData::RenewStructureStamp() { FStructureStamp = NewStructureStamp(); }

// The explicit resets fix the order. Left to the members' own destruction, the managers would go
// in reverse order of declaration: record, index, constraint, field.
TABSTableData::~TABSTableData() {
  FFieldManager.reset();
  FIndexManager.reset();
  FConstraintManager.reset();
  FRecordManager.reset();
  auto& l = FDatabaseData->FTableDataList;
  l.erase(std::remove(l.begin(), l.end(), this), l.end());
}

void TABSTableData::AssignNewObjectIds(TABSMetaObjectDefs& Defs) {
  // The ids are written into the caller's definitions, so this has to run before they are copied
  // into a manager for both sides to carry the same ids.
  for (int32_t i = 0; i < Defs.Count(); ++i) Defs.GetDef(i)->ObjectID = FDatabaseData->GetNewObjectId();
}

void TABSTableData::CreateFieldManager(TABSFieldDefs& FieldDefs) {
  RenewStructureStamp();
  AssignNewObjectIds(FieldDefs);
  FFieldManager->FieldDefs().Assign(FieldDefs);
  FFieldManager->RecalcFieldOffsets();
  FFieldManager->InitLastAutoIncValues();
}

void TABSTableData::CreateIndexManager(TABSIndexDefs& IndexDefs) {
  AssignNewObjectIds(IndexDefs);
  FIndexManager->CreateIndexDefs(IndexDefs);
}

void TABSTableData::CreateConstraintManager(TABSConstraintDefs& ConstraintDefs) {
  RenewStructureStamp();
  AssignNewObjectIds(ConstraintDefs);
  for (int32_t i = 0; i < ConstraintDefs.Count(); ++i) {
    auto* c = ConstraintDefs.GetConstraintDef(i);
    // An unsupported kind raises before Assign, so the manager's definitions stay as they were,
    // though the caller's definitions already have new ids and the earlier ones the table name.
    if (c->ConstraintType != ctPK && c->ConstraintType != ctUnique && c->ConstraintType != ctNotNull &&
        c->ConstraintType != ctCheck)
      throw EABSException(ABSErr::NotImplementedYetCreateConstraintManager);
    c->SetTableName(FTableName);
  }
  FConstraintManager->ConstraintDefs().Assign(ConstraintDefs);
  FConstraintManager->LinkObjectIds();
  FConstraintManager->FillConstraintAutoNames();
}

void TABSTableData::InitCursorRecordLayout(TABSCursor* Cursor) {
  const TABSFieldDefs& defs = FFieldManager->FieldDefs();
  Cursor->FFieldValuesOffset = defs.Count() ? defs[0]->MemoryOffset : 0;
  // A table without fields gets offset 0 above and then raises here, so the cursor's record size
  // is left unset by this call.
  Cursor->FRecordSize = GetRecordBufferSize();
}

void TABSTableData::ApplyChanges(int32_t SessionID, bool InTransaction) {
  // Inside a transaction nothing is applied here; the changes wait for the transaction to end.
  if (!InTransaction && FPageManager) FPageManager->ApplyChanges(SessionID);
}

void TABSTableData::CancelChanges(int32_t SessionID, bool InTransaction) {
  if (!InTransaction && FPageManager) FPageManager->CancelChanges(SessionID);
}

void TABSTableData::DeleteTable(TABSCursor*, bool DesignMode) {
  if (!DesignMode && !FCursorList.empty()) throw EABSException(ABSErr::CannotDeleteTable, {FTableName});
}

void TABSTableData::EmptyTable(TABSCursor* Cursor) {
  if (FFieldManager) FFieldManager->InitLastAutoIncValues();
  // Some engines keep the state through an empty: views stamped before it
  // must not pass for current.
  if (FRecordManager) FRecordManager->RenewStateEpoch();
  EmptyAllIndexes(Cursor && Cursor->FSession ? Cursor->FSession->SessionID() : kNoSessionID);
}

void TABSTableData::RenameTable(const UnicodeString& NewTableName, TABSCursor*) {
  // The caller's own cursor counts too, so it must be closed before a rename.
  if (!FCursorList.empty()) throw EABSException(ABSErr::CannotRenameTable, {FTableName});
  FTableName = NewTableName;
  RenewStructureStamp();
}

void TABSTableData::OpenTable(TABSCursor* Cursor) { FCursorList.push_back(Cursor); }

void TABSTableData::CloseTable(TABSCursor* Cursor) {
  // Removes every entry of the cursor, so one close undoes repeated opens; a cursor that is not
  // listed changes nothing.
  FCursorList.erase(std::remove(FCursorList.begin(), FCursorList.end(), Cursor), FCursorList.end());
}

void TABSTableData::RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName) {
  TABSFieldDefs& defs = FFieldManager->FieldDefs();
  TABSFieldDef* f = defs.GetFieldDefByName(FieldName);
  if (!f) throw EABSException(ABSErr::FieldNotFoundRenameField, {FieldName});
  // Both checks come before the first change, so a refused rename leaves the definitions
  // untouched. Renaming a field to its present name is refused as well, since the lookup finds the
  // field itself.
  if (defs.GetFieldDefByName(NewFieldName))
    throw EABSException(ABSErr::CannotRenameFieldStorageRenameField2, {FieldName, NewFieldName});
  RenewStructureStamp();
  f->SetName(NewFieldName);
  if (FIndexManager) FIndexManager->RenameField(FieldName, NewFieldName);
}

namespace {

int32_t SessionIDOf(const TABSCursor* Cursor) {
  return Cursor && Cursor->FSession ? Cursor->FSession->SessionID() : kNoSessionID;
}

bool InTransactionOf(const TABSCursor* Cursor) {
  return Cursor && Cursor->FSession && Cursor->FSession->InTransaction();
}

// Saves the cursor position and puts it back on every path.
class TPositionKeeper {
 public:
  explicit TPositionKeeper(TABSCursor* Cursor) : FCursor(Cursor), FPos(Cursor ? Cursor->SavePosition() : nullptr) {}
  ~TPositionKeeper() {
    if (!FCursor) return;
    // The position must be restored before it is freed. The cursor has to outlive this object; a
    // null cursor makes both ends do nothing.
    FCursor->RestorePosition(FPos);
    FCursor->FreePosition(FPos);
  }

 private:
  TABSCursor* FCursor;
  TABSCursorPosition* FPos;
};

}  // namespace

void TABSTableData::AddIndex(TABSIndexDef& IndexDef, TABSCursor* Cursor) {
  TPositionKeeper keep(Cursor);
  FIndexManager->CreateIndex(Cursor, IndexDef);
  // Temporary indexes, and indexes made through a temporary cursor, get no constraint. DeleteIndex
  // applies the same test in reverse.
  if (!IndexDef.Temporary && !(Cursor && Cursor->FTemporary)) FConstraintManager->AddConstraintFromIndex(IndexDef);
  RenewStructureStamp();
}

void TABSTableData::DeleteIndex(int32_t IndexID, TABSCursor* Cursor) {
  if (Cursor) {
    const TABSIndexDef* d = static_cast<TABSIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(IndexID));
    // The constraint goes while the index definition can still be looked up by id; d must not be
    // used once DropIndex has run. Without a cursor this step is skipped and constraints are left
    // alone.
    if (d && !d->Temporary && !Cursor->FTemporary) FConstraintManager->DeleteConstraintForIndexID(IndexID);
  }
  FIndexManager->DropIndex(SessionIDOf(Cursor), IndexID);
  RenewStructureStamp();
}

void TABSTableData::ClearBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer) {
  if (!FFieldManager || !FFieldManager->BlobFieldsPresent()) return;
  const TABSFieldDefs& defs = FFieldManager->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (defs[i]->IsBLOB()) ClearBLOBFieldInRecordBuffer(RecordBuffer, i);
}

void TABSTableData::Rollback(int32_t SessionID) { RebuildTemporaryIndexes(SessionID); }

void TABSTableData::RaiseLastAutoincs(TABSCursor*, const std::vector<int64_t>& Values) {
  if (!FFieldManager) return;
  const TABSFieldDefs& f = FFieldManager->FieldDefs();
  // Stops at the shorter of the two lists: with five fields and three values, fields 0 to 2 are
  // looked at. Values at positions of other field kinds are ignored.
  for (int32_t i = 0; i < f.Count() && size_t(i) < Values.size(); ++i)
    if (f[i]->IsAutoinc()) FFieldManager->UpdateLastAutoinc(nullptr, i, Values[size_t(i)]);
}

void TABSTableData::EmptyIndex(int32_t IndexID, int32_t SessionID) {
  Lock();
  try {
    FIndexManager->EmptyIndex(SessionID, IndexID);
  } catch (...) {
    // Without this, an exception would leave the whole database locked to other threads.
    Unlock();
    throw;
  }
  Unlock();
}

void TABSTableData::DeleteAllIndexes(TABSCursor* Cursor) {
  // The loop below relies on each DeleteIndex removing the definition at position 0; one that
  // stayed would make it run forever. Going through DeleteIndex also drops the matching
  // constraints when a cursor is given.
  if (!FIndexManager) return;
  while (FIndexManager->IndexDefs().Count() > 0) DeleteIndex(FIndexManager->IndexDefs().GetDef(0)->ObjectID, Cursor);
}

void TABSTableData::EmptyAllIndexes(int32_t SessionID) {
  if (FIndexManager) FIndexManager->EmptyAllIndexes(SessionID);
}

UnicodeString TABSTableData::FindOrCreateIndex(TABSCursor* Cursor, const std::vector<UnicodeString>& FieldNamesList,
                                               const std::vector<UnicodeString>& AscDescList,
                                               const std::vector<UnicodeString>& CaseSensitivityList, bool& IsCreated) {
  TCriticalSectionGuard g(FDatabaseData->FCSect);
  // Declared after the lock guard and so destroyed before it: the cursor position is put back
  // while the database is still locked.
  TPositionKeeper keep(Cursor);
  const int32_t session = SessionIDOf(Cursor);
  const bool inTransaction = InTransactionOf(Cursor);
  try {
    const int32_t id =
        FIndexManager->FindOrCreateIndex(Cursor, FieldNamesList, AscDescList, CaseSensitivityList, IsCreated);
    const TABSMetaObjectDef* d = FIndexManager->IndexDefs().GetDefByObjectId(id);
    if (!d) throw EABSException(ABSErr::CannotFindIndexByID, {id});
    // The name is copied before the changes are applied, so the result does not depend on the
    // definition staying in place.
    const UnicodeString name = d->Name();
    ApplyChanges(session, inTransaction);
    return name;
  } catch (...) {
    // Also reached when the id has no definition, as that exception is raised inside the try
    // block. In a transaction this cancels nothing, and the exception still goes on to the caller.
    CancelChanges(session, inTransaction);
    throw;
  }
}

bool TABSTableData::IndexExists(TABSCursor* Cursor, const std::vector<UnicodeString>& FieldNamesList,
                                const std::vector<UnicodeString>& AscDescList,
                                const std::vector<UnicodeString>& CaseSensitivityList) {
  TCriticalSectionGuard g(FDatabaseData->FCSect);
  // Cursor must not be null here, since its field definitions are read, even though SessionIDOf
  // would accept null.
  return FIndexManager->IsIndexExists(FieldNamesList, AscDescList, CaseSensitivityList, SessionIDOf(Cursor),
                                      *Cursor->FFieldDefs);
}

bool TABSTableData::IsUniqueConstraintFailed(int32_t SessionID, int32_t IndexID, const uint8_t* NewRecordBuffer,
                                             const uint8_t* OldRecordBuffer, bool ToInsert, const TABSPageItemID&) {
  if (!FRecordManager || FRecordManager->RecordCount() == 0) return false;
  TABSIndex* index = FIndexManager->OpenIndex(IndexID);
  // The index answers whether the record is allowed, so the result is turned round:
  // CanInsertRecord false gives true, a failed constraint. OldRecordBuffer is used for updates
  // alone.
  return ToInsert ? !index->CanInsertRecord(SessionID, NewRecordBuffer)
                  : !index->CanUpdateRecord(SessionID, OldRecordBuffer, NewRecordBuffer);
}

void TABSTableData::RebuildTemporaryIndexes(int32_t SessionID) {
  if (!FIndexManager) return;
  // Cursors are matched by session id, not by session object, so sessions sharing an id are all
  // included. The list is copied so that a change to it during the work does not disturb the loop.
  for (auto* c : std::vector<TABSCursor*>(FCursorList))
    if (c->FSession && c->FSession->SessionID() == SessionID) {
      bool changed = false;
      FIndexManager->SynchronizeTemporaryIndexes(c, changed);
    }
}

int32_t TABSTableData::GetRecordBufferSize() const {
  if (!FFieldManager || FFieldManager->FieldDefs().Count() == 0)
    throw EABSException(ABSErr::ErrorCreatingTableGetRecordBufferSize);
  return FFieldManager->FieldDefs().GetMemoryRecordBufferSize();
}

}  // namespace qd4
