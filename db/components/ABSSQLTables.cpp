/*
 * Puts a dataset component behind the SQL layer's table interface. Plain calls pass to the owned
 * dataset, but two shortcuts go past it: a forward walk, in which the scan data steps records
 * straight into the dataset's current buffer, and direct appends, in which a record is built in a
 * private buffer and posted to the cursor. Either one leaves the dataset's own position behind, so
 * methods that depend on that position call Sync or SettleWalk first. Field reads look at the held
 * row first, then at the walked row, then at the dataset.
 */
#include "db/components/ABSSQLTables.h"

#include <cstring>
#include <typeinfo>

#include "db/components/ABSAdvDefs.h"
#include "db/components/ABSDatabase.h"
#include "db/components/ABSEngineError.h"
#include "db/components/ABSTable.h"
#include "db/core/ABSException.h"
#include "db/core/ABSVariant.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/engines/ABSLocalCursor.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/IndexDefs.h"
#include "platform/rtl/NumConvert.h"

namespace qd4 {

namespace {

[[noreturn]] void NotOpen() { throw EABSException(ABSErr::NilPointerNotOpen); }

TABSSQLFieldDef Describe(const TABSFieldDef& d) {
  TABSSQLFieldDef r;
  r.Name = d.Name();
  r.Type = d.AdvancedFieldType;
  r.Size = d.FieldSize;
  r.BLOBCompressionAlgorithm = d.BLOBCompressionAlgorithm;
  r.BLOBCompressionMode = d.BLOBCompressionMode;
  r.BLOBBlockSize = d.BLOBBlockSize;
  return r;
}

}  // namespace

// The table component with the one thing the seam needs beyond its public
// face: the record buffer being appended, for the constraint check.
class TABSSQLTableComponent::TTable final : public TABSTable {
 public:
  uint8_t* ActiveRecord() const { return GetActiveRecordBuffer(); }
  // The buffer of the current row, whatever the state of the view.
  uint8_t* CurrentBuffer() const { return ActiveBuffer(); }
  // StartWalk refuses a view with calculated fields, since walked records do not pass through the
  // dataset's own record reading.
  bool HasCalcFields() const { return CalcFieldsSize() > 0; }
};

TABSSQLTableComponent::TABSSQLTableComponent() : FTable(std::make_unique<TTable>()) {}

TABSSQLTableComponent::~TABSSQLTableComponent() {
  // Closed as a table that goes: nothing kept for a reopen, no copy made
  // of what its restructure lists owe.
  FTable->Destroying();
  // Has to come before Close: without a cursor DropOwnIndexes forgets the names and drops nothing.
  DropOwnIndexes();
  // An exception must not leave a destructor, so a failing close is swallowed.
  try {
    FTable->Close();
  } catch (...) {
  }
}

TABSTable& TABSSQLTableComponent::Table() const { return *FTable; }

UnicodeString TABSSQLTableComponent::SessionName() const { return FTable->SessionName(); }
void TABSSQLTableComponent::SetSessionName(const UnicodeString& Value) { FTable->SetSessionName(Value); }
UnicodeString TABSSQLTableComponent::DatabaseName() const { return FTable->DatabaseName(); }
void TABSSQLTableComponent::SetDatabaseName(const UnicodeString& Value) { FTable->SetDatabaseName(Value); }
UnicodeString TABSSQLTableComponent::TableName() const { return FTable->TableName(); }
void TABSSQLTableComponent::SetTableName(const UnicodeString& Value) { FTable->SetTableName(Value); }
bool TABSSQLTableComponent::InMemory() const { return FTable->InMemory(); }
void TABSSQLTableComponent::SetInMemory(bool Value) { FTable->SetInMemory(Value); }
bool TABSSQLTableComponent::Temporary() const { return FTable->Temporary(); }
void TABSSQLTableComponent::SetTemporary(bool Value) { FTable->SetTemporary(Value); }
bool TABSSQLTableComponent::DisableTempFiles() const { return FTable->DisableTempFiles(); }
void TABSSQLTableComponent::SetDisableTempFiles(bool Value) { FTable->SetDisableTempFiles(Value); }
// False as well when the table has no database object at the moment.
bool TABSSQLTableComponent::DatabaseDisableTempFiles() const {
  return FTable->Database() && FTable->Database()->DisableTempFiles();
}
void TABSSQLTableComponent::SetReadOnly(bool Value) { FTable->SetReadOnly(Value); }
bool TABSSQLTableComponent::Exists() { return FTable->Exists(); }

// Empties the dataset's own definition lists along with the advanced ones that AddFieldDef and
// AddIndexDef fill, so that definitions of an earlier table do not mix with those of the next
// CreateTable.
void TABSSQLTableComponent::ClearDefs() {
  FTable->FieldDefs()->Clear();
  FTable->IndexDefs()->Clear();
  FTable->AdvFieldDefs()->Clear();
  FTable->AdvIndexDefs()->Clear();
}

void TABSSQLTableComponent::AddFieldDef(const TABSSQLFieldDef& Def) {
  TABSAdvFieldDef* d = FTable->AdvFieldDefs()->Add(Def.Name, Def.Type, Def.Size, false, Def.BLOBCompressionAlgorithm,
                                                   Def.BLOBCompressionMode);
  d->BLOBBlockSize = Def.BLOBBlockSize;
}

// The columns must have been added with AddFieldDef before, because the key sizes are looked up in
// those definitions. With Fields "Name;Id", where Name has size 40 and Id has size 0, sizes
// becomes "40;20".
void TABSSQLTableComponent::AddIndexDef(const UnicodeString& Name, const UnicodeString& Fields,
                                        const UnicodeString& DescFields, const UnicodeString& CaseInsFields,
                                        bool Unique) {
  // Keys hold whole texts: an index that orders or makes rows distinct by
  // a prefix would take two long texts with one beginning for one.
  UnicodeString sizes;
  size_t pos = 0;
  bool first = true;
  // The test is <= because the last name has no separator: its end is set to Fields.size() and pos
  // then becomes one more, which ends the loop. An empty Fields, or one that ends in ";", still
  // gets a pass with an empty name.
  while (pos <= Fields.size()) {
    size_t end = Fields.find(u';', pos);
    if (end == UnicodeString::npos) end = Fields.size();
    UnicodeString name = Fields.substr(pos, end - pos);
    const TABSAdvFieldDef* f = FTable->AdvFieldDefs()->Find(name);
    // A column that is not found or has no size of its own counts as 20, so sizes keeps one entry
    // per name and stays aligned with Fields.
    sizes += (first ? u"" : u";") + IntToStr(f && f->Size > 0 ? f->Size : 20);
    first = false;
    pos = end + 1;
  }
  FTable->AdvIndexDefs()->Add(Name, Fields, Unique ? TIndexOptions(ixUnique) : TIndexOptions(0), false, DescFields,
                              CaseInsFields, sizes);
}

void TABSSQLTableComponent::CreateTable() { FTable->CreateTable(); }
void TABSSQLTableComponent::DeleteTable() { FTable->DeleteTable(); }
void TABSSQLTableComponent::Open() { FTable->Open(); }
void TABSSQLTableComponent::Close() {
  // The held row, the walk and a direct append under way are dropped without settling: their
  // position means nothing once the cursor is gone.
  FHeld = nullptr;
  FAppending = FStale = FWalking = false;
  DropOwnIndexes();
  FTable->Close();
}

// The swap empties the member list before the first drop, so a name is tried once even if its drop
// throws, and a second call finds nothing to do.
void TABSSQLTableComponent::DropOwnIndexes() noexcept {
  std::vector<UnicodeString> own;
  own.swap(FOwnIndexes);
  TABSCursor* c = Handle();
  if (!c) return;
  for (const UnicodeString& n : own) {
    try {
      c->DropTemporaryIndex(n);
    } catch (...) {
      // Tidying only: an index that cannot be dropped stays as a kept one would.
    }
  }
  // The dataset's index definitions may still list the dropped indexes, so they are marked as out
  // of date.
  if (!own.empty()) FTable->IndexDefs()->SetUpdated(false);
}
bool TABSSQLTableComponent::Active() const { return FTable->Active(); }
TABSCursor* TABSSQLTableComponent::Handle() const { return FTable->Handle(); }

int32_t TABSSQLTableComponent::FieldDefCount() const {
  return Handle() && Handle()->FFieldDefs ? Handle()->FFieldDefs->Count() : 0;
}

// Throws while the table is closed, where FieldDefCount answers 0. FieldNo counts from 0 and must
// be below FieldDefCount().
TABSSQLFieldDef TABSSQLTableComponent::FieldDef(int32_t FieldNo) const {
  if (!Handle()) NotOpen();
  return Describe(*(*Handle()->FFieldDefs)[FieldNo]);
}

int32_t TABSSQLTableComponent::VisibleFieldCount() const {
  return Handle() && Handle()->FVisibleFieldDefs ? Handle()->FVisibleFieldDefs->Count() : 0;
}

TABSSQLFieldDef TABSSQLTableComponent::VisibleFieldDef(int32_t FieldNo) const {
  if (!Handle()) NotOpen();
  return Describe(*(*Handle()->FVisibleFieldDefs)[FieldNo]);
}

// Const because Eof, Bof and IsEmpty need it; the cast and the mutable FStale let it move the
// dataset all the same. After direct appends the dataset lands on its first row, so a position
// held before them is not kept.
void TABSSQLTableComponent::Sync() const {
  if (FWalking) const_cast<TABSSQLTableComponent*>(this)->SettleWalk();
  if (!FStale) return;
  FStale = false;
  if (FTable->Active()) FTable->First();
}

// Records a wish: the walk itself begins at the next First. Switching it off in mid-walk settles
// the dataset on the walked row, so reading goes on from there.
void TABSSQLTableComponent::SetForwardWalk(bool Value) {
  if (!Value && FWalking) SettleWalk();
  FWalkWanted = Value;
}

// Tries to begin a walk at the view's first record or, with AtCurrent, at the record in the
// cursor's CurrentRecordID, which callers set just before. On false FWalking stays as the caller
// left it, that is cleared, and the caller moves the dataset instead.
bool TABSSQLTableComponent::StartWalk(bool AtCurrent) {
  TABSCursor* c = Handle();
  if (!c || FAppending || FTable->State() != dsBrowse || FTable->HasCalcFields()) return false;
  // A cursor of another class, or table data that offers no scan, cannot be walked.
  auto* local = dynamic_cast<TABSLocalCursor*>(c);
  TABSScanTableData* data = local && local->TableData() ? local->TableData()->AsScan() : nullptr;
  uint8_t* buffer = FTable->CurrentBuffer();
  if (!data || !buffer) return false;
  // A BLOB's value is read through the dataset, which may cache it with the
  // record buffer.
  for (int32_t i = 0; i < c->FFieldDefs->Count(); ++i)
    if ((*c->FFieldDefs)[i]->IsBLOB()) return false;
  TABSForwardWalk::TStep step;
  if (!data->StartForwardWalk(c, FWalk, AtCurrent, buffer, step)) return false;
  FWalkData = data;
  FWalkBuffer = buffer;
  FWalking = true;
  FWalkOnRecord = FWalkAtEnd = false;
  TookStep(step);
  // Must follow TookStep, which clears the flag for each step it takes.
  FWalkFromFirst = !AtCurrent;
  return true;
}

// Records the outcome of a step. With two rows, First and the first Next each read a record; the
// second Next gets End, which sets FWalkAtEnd and leaves the ID and buffer of row two in place. On
// an empty view the first step is already End, so FWalkOnRecord stays false and IsEmpty answers
// true.
void TABSSQLTableComponent::TookStep(TABSForwardWalk::TStep Step) {
  FWalkFromFirst = false;
  if (Step == TABSForwardWalk::End) {
    FWalkAtEnd = true;
    return;
  }
  // As the dataset's read leaves its buffer: the record, its bookmark, and
  // the cursor's current record buffer on it.
  TABSCursor* c = Handle();
  // Kept apart from the cursor's own field so that GetBookmark and SettleWalk can build a bookmark
  // from it later.
  FWalkID = c->CurrentRecordID;
  uint8_t* mark = FWalkBuffer + c->FBookmarkOffset;
  // The bookmark area of a record buffer holds the record's ID followed by one flag byte.
  std::memcpy(mark, &FWalkID, sizeof FWalkID);
  mark[sizeof FWalkID] = bfCurrent;
  c->FCurrentRecordBuffer = FWalkBuffer;
  FWalkOnRecord = true;
}

// Hands the walk's position back to the dataset. If nothing was read, or the walk still stands
// where First put it, the dataset's First reaches the same place without a bookmark.
void TABSSQLTableComponent::SettleWalk() {
  FWalking = false;
  if (!FWalkOnRecord || FWalkFromFirst) {
    FTable->First();
    return;
  }
  std::vector<uint8_t> b(size_t(FTable->BookmarkSize()), 0);
  std::memcpy(b.data(), &FWalkID, sizeof FWalkID);
  FTable->GotoBookmark(b);
  // The bookmark leads to the last record read; one more step takes the dataset past it, so its
  // Eof agrees with what the walk reported.
  if (FWalkAtEnd) FTable->Next();
}

// The old walk and the stale mark are cleared without settling or syncing, because moving to the
// first row makes the earlier position irrelevant.
void TABSSQLTableComponent::First() {
  FHeld = nullptr;
  FStale = false;
  FWalking = false;
  if (FWalkWanted && StartWalk(false)) return;
  FTable->First();
}
void TABSSQLTableComponent::Next() {
  FHeld = nullptr;
  if (FWalking) {
    // Past the last record a further Next changes nothing, and the last record stays in the
    // buffer.
    if (FWalkAtEnd) return;
    const TABSForwardWalk::TStep step = FWalkData->StepForwardWalk(Handle(), FWalk, FWalkBuffer);
    if (step != TABSForwardWalk::Lost) {
      TookStep(step);
      return;
    }
    // The table changed under the walk: the dataset goes on from its row.
    SettleWalk();
  }
  Sync();
  FTable->Next();
}
// A walk goes forward only, so Sync ends it and the dataset steps back from the walked row.
void TABSSQLTableComponent::Prior() {
  FHeld = nullptr;
  Sync();
  FTable->Prior();
}
bool TABSSQLTableComponent::Eof() const {
  if (FWalking) return FWalkAtEnd;
  Sync();
  return FTable->Eof();
}
// Unlike Eof, this question ends a walk in progress: Sync settles it and the dataset answers.
bool TABSSQLTableComponent::Bof() const {
  Sync();
  return FTable->Bof();
}
// A held row counts as a row. A walk that has read a record is not empty even when it has run past
// the end.
bool TABSSQLTableComponent::IsEmpty() const {
  if (FHeld) return false;
  if (FWalking) return !FWalkOnRecord;
  Sync();
  return FTable->IsEmpty();
}
int64_t TABSSQLTableComponent::RecordCount() { return FTable->RecordCount(); }
// On a walked record the bookmark is built from FWalkID, with the remaining bytes zero, so taking
// one does not end the walk. Past the last record the walk is settled and the dataset gives the
// bookmark.
std::vector<uint8_t> TABSSQLTableComponent::GetBookmark() {
  if (FWalking && FWalkOnRecord && !FWalkAtEnd) {
    std::vector<uint8_t> b(size_t(FTable->BookmarkSize()), 0);
    std::memcpy(b.data(), &FWalkID, sizeof FWalkID);
    return b;
  }
  Sync();
  return FTable->GetBookmark();
}
void TABSSQLTableComponent::GotoBookmark(const std::vector<uint8_t>& Bookmark) {
  FHeld = nullptr;
  if (FWalking) {
    // The walk starts again on the bookmark's record; the dataset's own move
    // repositions it wholly otherwise.
    FWalking = false;
    TABSCursor* c = Handle();
    if (Bookmark.size() == size_t(FTable->BookmarkSize()) && Bookmark.size() >= sizeof(TABSPageItemID)) {
      // StartWalk(true) begins at the cursor's own position, so the bookmark's ID is put there
      // first and the flags for either end are cleared.
      std::memcpy(&c->CurrentRecordID, Bookmark.data(), sizeof(TABSPageItemID));
      c->FirstPosition = c->LastPosition = false;
      if (StartWalk(true)) return;
    }
  }
  Sync();
  FTable->GotoBookmark(Bookmark);
}

// True means that a seek by the current index was made, not that an equal key was found; the
// caller has to compare the row it lands on. Values follow the order of the index's columns and
// may cover just the first of them.
bool TABSSQLTableComponent::SeekNearest(const std::vector<TABSVariant>& Values) {
  FHeld = nullptr;
  if (!FTable->Handle() || FTable->Handle()->FIndexID == -1) return false;
  // A projection that renamed the index's columns shows none of them by
  // the index's names: no key to seek by, the caller reads on.
  if (FTable->IndexFieldCount() < int(Values.size())) return false;
  std::vector<Variant> key;
  key.reserve(Values.size());
  for (const TABSVariant& v : Values) key.push_back(v.AsVariant());
  const bool walking = FWalking;
  if (walking) {
    // Searched by the walk itself: the dataset stays where it was, the walk
    // on the row found.
    const TABSSearchCondition c = FTable->SetNearestKey(key);
    if (FWalkData->SeekForwardWalk(Handle(), FWalk, c, FWalkBuffer)) {
      // The walk may have run past the end before this seek, so the mark is taken back.
      FWalkAtEnd = false;
      TookStep(TABSForwardWalk::Record);
      return true;
    }
  }
  // Cleared without settling, because FindNearest moves the dataset anyway.
  FWalking = false;
  FTable->FindNearest(key);
  // The walk goes on from the row found.
  if (walking && !FTable->IsEmpty()) {
    const std::vector<uint8_t> b = FTable->GetBookmark();
    if (b.size() >= sizeof(TABSPageItemID)) {
      TABSCursor* c = Handle();
      std::memcpy(&c->CurrentRecordID, b.data(), sizeof(TABSPageItemID));
      c->FirstPosition = c->LastPosition = false;
      // The cursor's position was overwritten just above, so if no walk starts the dataset is
      // moved to the found row by its bookmark.
      if (!StartWalk(true)) FTable->GotoBookmark(b);
    }
  }
  return true;
}

void TABSSQLTableComponent::GetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess) {
  if (FHeld) {
    Handle()->GetFieldValue(Value, FieldNo, DirectAccess, FHeld);
    return;
  }
  // A walk that has read no record falls through to the dataset, which Sync settles first.
  if (FWalking && FWalkOnRecord) {  // a walked table has no BLOB
    Handle()->GetFieldValue(Value, FieldNo, DirectAccess, FWalkBuffer);
    return;
  }
  Sync();
  FTable->GetFieldValue(Value, FieldNo, DirectAccess);
}

// Null means that there is no current row. During a walk the same buffer is returned for each
// record and the next step writes over it, so a caller that needs the row longer must copy it.
const uint8_t* TABSSQLTableComponent::CurrentRecord() {
  if (FHeld) return FHeld;
  if (FWalking) return FWalkOnRecord ? FWalkBuffer : nullptr;
  Sync();
  return FTable->IsEmpty() ? nullptr : FTable->ActiveRecord();
}

bool TABSSQLTableComponent::AppendsDirectly() const {
  TABSCursor* c = Handle();
  // The dataset must be browsing: an edit or insert it has already begun would otherwise be
  // bypassed.
  if (!FDirectAppend || !c || !c->FTemporary || c->FReadOnly || FTable->State() != dsBrowse) return false;
  for (int32_t i = 0; i < c->FFieldDefs->Count(); ++i)
    if ((*c->FFieldDefs)[i]->IsBLOB()) return false;
  return true;
}

void TABSSQLTableComponent::Append() {
  FHeld = nullptr;
  if (FWalking) SettleWalk();
  if (!AppendsDirectly()) {
    Sync();
    FTable->Append();
    return;
  }
  // The new record as the dataset would start it (TABSDataSet::InitRecord).
  TABSCursor* c = Handle();
  // Clears the bytes of the previous record while reusing the vector's memory from one append to
  // the next.
  FAppendBuffer.assign(size_t(c->FRecordBufferSize), 0);
  uint8_t* b = FAppendBuffer.data();
  c->InternalInitRecord(b, true);
  // The record is not stored yet, so its bookmark gets an ID that stands for no record, with the
  // inserted flag behind it.
  const TABSPageItemID none{-1, 0xFFFF};
  std::memcpy(b + c->FBookmarkOffset, &none, sizeof none);
  b[c->FBookmarkOffset + sizeof(TABSPageItemID)] = kBookmarkFlagInserted;
  FAppending = true;
}

void TABSSQLTableComponent::SetFieldValue(TABSVariant& Value, int32_t FieldNo, bool DirectAccess) {
  // The walk reads into the dataset's current buffer, so it has to end before field values are
  // written there.
  if (FWalking) SettleWalk();
  if (FAppending) {
    Handle()->SetFieldValue(Value, FieldNo, DirectAccess, FAppendBuffer.data());
    return;
  }
  FTable->SetFieldValue(Value, FieldNo, DirectAccess);
}

bool TABSSQLTableComponent::CheckConstraints() {
  if (FWalking) SettleWalk();
  TABSCursor* c = Handle();
  if (!c) NotOpen();
  // The cursor checks the record its FCurrentRecordBuffer points at, which must therefore be the
  // one being appended.
  c->FCurrentRecordBuffer = FAppending ? FAppendBuffer.data() : FTable->ActiveRecord();
  return c->CheckConstraints(true);
}

void TABSSQLTableComponent::Post() {
  if (FWalking) SettleWalk();
  if (!FAppending) {
    FTable->Post();
    return;
  }
  // Both flags change before the cursor posts, so if posting throws the append is over and the
  // dataset is still read again before its next use.
  FAppending = false;
  FStale = true;
  TABSCursor* c = Handle();
  c->FCurrentRecordBuffer = FAppendBuffer.data();
  c->InternalPost(true);
  // The error is copied here and raised at the very end, so a failure reported by code still
  // leaves the cursor pointing at the dataset's buffer.
  const int32_t code = c->FErrorCode;
  const UnicodeString message = c->FErrorMessage;
  // The cursor points into the dataset's buffers again, as after its posts.
  c->FCurrentRecordBuffer = FTable->ActiveRecord();
  CheckEngineError(code, message);
}

// A direct append has touched nothing but the private buffer, so dropping it needs no Sync and
// does not mark the dataset stale.
void TABSSQLTableComponent::Cancel() {
  if (FWalking) SettleWalk();
  if (FAppending) {
    FAppending = false;
    if (TABSCursor* c = Handle()) c->FCurrentRecordBuffer = FTable->ActiveRecord();
    return;
  }
  FTable->Cancel();
}

// Copies between cursors by aiming each one's FCurrentRecordBuffer at the right record first. The
// source is the held row, the walked row or the dataset's row; the destination is the private
// append buffer or the dataset's active record.
void TABSSQLTableComponent::CopyFieldValue(int32_t SrcFieldNo, bool DirectAccess, int32_t DestFieldNo,
                                           TABSSQLTable& Dest) {
  // Once per value copied: the class is final, so its type says it.
  if (typeid(Dest) != typeid(TABSSQLTableComponent))
    throw EABSException(ABSErr::NilPointerSQLTableComponentCopyFieldValue);
  auto* d = static_cast<TABSSQLTableComponent*>(&Dest);
  if (FHeld) {
    TABSCursor* c = Handle();
    TABSCursor* dc = d->Handle();
    uint8_t* saved = c->FCurrentRecordBuffer;
    c->FCurrentRecordBuffer = const_cast<uint8_t*>(FHeld);  // read only
    dc->FCurrentRecordBuffer = d->FAppending ? d->FAppendBuffer.data() : d->FTable->ActiveRecord();
    c->CopyFieldValue(SrcFieldNo, DirectAccess, DestFieldNo, *dc);
    c->FCurrentRecordBuffer = saved;
    // Without a direct append the destination already points at the dataset's active record, so
    // there is nothing to put back.
    if (d->FAppending) dc->FCurrentRecordBuffer = d->FTable->ActiveRecord();
    return;
  }
  if (FWalking && FWalkOnRecord && d->FAppending) {
    TABSCursor* c = Handle();
    TABSCursor* dc = d->Handle();
    // The source needs no restoring afterwards: TookStep leaves the cursor on this same buffer.
    c->FCurrentRecordBuffer = FWalkBuffer;
    dc->FCurrentRecordBuffer = d->FAppendBuffer.data();
    c->CopyFieldValue(SrcFieldNo, DirectAccess, DestFieldNo, *dc);
    dc->FCurrentRecordBuffer = d->FTable->ActiveRecord();
    return;
  }
  Sync();
  if (!d->FAppending) {
    FTable->CopyFieldValue(SrcFieldNo, DirectAccess, DestFieldNo, d->FTable.get());
    return;
  }
  // As TABSDataSet::CopyFieldValue, into the record being appended.
  TABSCursor* c = Handle();
  if (!c) throw EABSException(ABSErr::NilPointerCopyFieldValue);
  c->FCurrentRecordBuffer = FTable->ActiveRecord();
  TABSCursor* dc = d->Handle();
  dc->FCurrentRecordBuffer = d->FAppendBuffer.data();
  c->CopyFieldValue(SrcFieldNo, DirectAccess, DestFieldNo, *dc);
  dc->FCurrentRecordBuffer = d->FTable->ActiveRecord();
}

// An open table answers from its cursor, a closed one from the component's property.
UnicodeString TABSSQLTableComponent::IndexName() const {
  return Handle() ? Handle()->IndexName() : FTable->IndexName();
}
void TABSSQLTableComponent::SetIndexName(const UnicodeString& Value) {
  Sync();
  FTable->SetIndexName(Value);
}

UnicodeString TABSSQLTableComponent::FindOrCreateIndex(const TABSNameList& FieldNamesList,
                                                       const TABSNameList& AscDescList,
                                                       const TABSNameList& CaseSensitivityList, bool& IsCreated) {
  Sync();
  UnicodeString n = FTable->FindOrCreateIndex(FieldNamesList, AscDescList, IsCreated, CaseSensitivityList);
  // Remembered for DropOwnIndexes. An index that already existed is not listed, nor is one on a
  // temporary table, so closing leaves those alone.
  if (IsCreated && !FTable->Temporary()) FOwnIndexes.push_back(n);
  return n;
}

bool TABSSQLTableComponent::IndexExists(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                                        const TABSNameList& CaseSensitivityList) {
  return FTable->IndexExists(FieldNamesList, AscDescList, CaseSensitivityList);
}

void TABSSQLTableComponent::ApplyDistinct(const TABSNameList& FieldNamesList, const TABSNameList& AscDescList,
                                          const TABSNameList& CaseSensitivityList) {
  // A change to the view ends the walk first, since the walk was started on the view as it was;
  // the next First may start another.
  Sync();
  FTable->ApplyDistinct(FieldNamesList, AscDescList, CaseSensitivityList);
}

void TABSSQLTableComponent::ApplyDistinct(TABSSQLTable& Source) {
  auto* s = dynamic_cast<TABSSQLTableComponent*>(&Source);
  // The dataset can take its rows from another dataset, which a different implementation of the
  // interface does not have.
  if (!s) throw EABSException(ABSErr::NilPointerApplyDistinct);
  Sync();
  FTable->ApplyDistinct(*s->FTable);
}

bool TABSSQLTableComponent::IsDistinctApplied() const { return FTable->IsDistinctApplied(); }

void TABSSQLTableComponent::ApplyProjection(const TABSNameList& FieldNamesList, const TABSNameList& AliasList) {
  Sync();
  FTable->ApplyProjection(FieldNamesList, AliasList);
}

void TABSSQLTableComponent::SetSQLFilter(TABSExpression* FilterExpr, TObject* ParentQueryAO, TABSCursor* ParentCursor) {
  // The walk runs under the filter in force when it started, so it is settled before the filter
  // changes.
  Sync();
  FTable->SetSQLFilter(FilterExpr, ParentQueryAO, ParentCursor);
}

void RegisterSQLTables() {
  SetSQLTableFactory([] { return std::make_unique<TABSSQLTableComponent>(); });
}

}  // namespace qd4
