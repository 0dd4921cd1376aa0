/*
 * Maintains a table's index definitions and its open index objects, and carries record changes and
 * indexed reads to them. Objects come from a process-wide factory and are opened by object ID on
 * first use, then kept until closed. Changes to the definitions renew the table's structure stamp,
 * which makes the cached list of key columns stale. Each definition also counts record changes in
 * TableState; SynchronizeTemporaryIndexes compares that and the epoch with the record manager and
 * rebuilds temporary indexes that fell behind. An update arrives as two calls, before and after
 * the record is stored, and the first leaves notes for the second about which keys moved.
 */
#include "db/storage/cursors/ABSIndexManager.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "db/core/ABSException.h"
#include "db/core/ABSLocalization.h"
#include "db/core/ABSTypeRoutines.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/records/ABSRecordManager.h"

namespace qd4 {

namespace {

// A function-local static is built on first use, so a factory can be registered during static
// initialization in whatever order the files run.
std::mutex& FactoryLock() {
  static std::mutex m;
  return m;
}
TABSRecordIndexFactory& Factory() {
  static TABSRecordIndexFactory f;
  return f;
}

// A missing cursor or a cursor without a session maps to kNoSessionID.
int32_t SessionIDOf(const TABSCursor* Cursor) {
  return Cursor && Cursor->FSession ? Cursor->FSession->SessionID() : kNoSessionID;
}

}  // namespace

// Swapping hands back the previous factory, so a caller can put it back later.
TABSRecordIndexFactory SetRecordIndexFactory(TABSRecordIndexFactory F) {
  std::lock_guard<std::mutex> g(FactoryLock());
  std::swap(Factory(), F);
  return F;
}

TABSBaseIndexManager::TABSBaseIndexManager(TABSTableData* TableData, TABSPageManager* TempPageManager)
    : FTableData(TableData),
      FIndexDefs(std::make_unique<TABSIndexDefs>()),
      FPageManager(TableData ? TableData->PageManager() : nullptr),
      FTemporaryPageManager(TempPageManager) {}

TABSBaseIndexManager::~TABSBaseIndexManager() = default;

// Every change of the definitions renews the table's structure stamp.
void TABSBaseIndexManager::DefsChanged() {
  if (FTableData) FTableData->RenewStructureStamp();
}

void TABSBaseIndexManager::LoadMetadata(TABSStream& Stream) {
  // Renewing the stamp before the read means that a load failing halfway still leaves the cached
  // key columns stale.
  DefsChanged();
  FIndexDefs->LoadFromStream(Stream);
}

void TABSBaseIndexManager::SaveMetadata(TABSStream& Stream) const { FIndexDefs->SaveToStream(Stream); }

// Takes over the definitions only; the indexes themselves are built by CreateIndexesByIndexDefs.
void TABSBaseIndexManager::CreateIndexDefs(const TABSIndexDefs& aIndexDefs) {
  DefsChanged();
  FIndexDefs->Assign(aIndexDefs);
}

TABSPageManager* TABSBaseIndexManager::GetPageManager(const TABSIndex& Index) const {
  // An index that has no definition yet is treated as permanent.
  return Index.IndexDef() && Index.IndexDef()->Temporary ? FTemporaryPageManager : FPageManager;
}

std::unique_ptr<TABSIndex> TABSBaseIndexManager::NewIndexObject() {
  TABSRecordIndexFactory f;
  {
    // The factory is copied under the lock and called outside it, so that a factory which itself
    // calls SetRecordIndexFactory does not deadlock.
    std::lock_guard<std::mutex> g(FactoryLock());
    f = Factory();
  }
  if (!f) throw EABSException(ABSErr::NoRecordIndexEngineIsRegistered);
  return f(this);
}

// The list keeps ownership; the returned pointer is valid until CloseIndex for the same ID.
TABSIndex* TABSBaseIndexManager::FindOpenIndex(int32_t IndexID) const {
  for (const auto& i : FOpenIndexList)
    if (i->IndexDef() && i->IndexDef()->ObjectID == IndexID) return i.get();
  return nullptr;
}

TABSIndex* TABSBaseIndexManager::OpenIndex(int32_t IndexID) {
  TABSIndex* i = FindOpenIndex(IndexID);
  return i ? i : InternalOpenIndex(IndexID);
}

TABSIndex* TABSBaseIndexManager::InternalOpenIndex(int32_t IndexID) {
  auto* def = static_cast<TABSIndexDef*>(FIndexDefs->GetDefByObjectId(IndexID));
  if (!def) throw EABSException(ABSErr::IndexNotFoundInternalOpenIndex);
  auto index = NewIndexObject();
  index->OpenIndex(*def);
  // The object joins the list only after it opened, so a failed open leaves no half-open entry for
  // FindOpenIndex to return.
  FOpenIndexList.push_back(std::move(index));
  return FOpenIndexList.back().get();
}

void TABSBaseIndexManager::CloseIndex(int32_t IndexID) {
  for (auto it = FOpenIndexList.begin(); it != FOpenIndexList.end(); ++it)
    if ((*it)->IndexDef() && (*it)->IndexDef()->ObjectID == IndexID) {
      // This destroys the index object, and erasing invalidates the iterator, hence the immediate
      // return.
      FOpenIndexList.erase(it);
      return;
    }
}

int32_t TABSBaseIndexManager::CreateIndex(TABSCursor* Cursor, TABSIndexDef& IndexDef) {
  IndexDef.ObjectID = FTableData->DatabaseData()->GetNewObjectId();
  DefsChanged();
  // The definition enters the list before the build, because InternalCreateIndex finds it by
  // ObjectID to copy the result back or, on failure, to remove it.
  FIndexDefs->AddCreated()->Assign(IndexDef);
  InternalCreateIndex(Cursor, IndexDef);
  return IndexDef.ObjectID;
}

void TABSBaseIndexManager::InternalCreateIndex(TABSCursor* Cursor, TABSIndexDef& IndexDef) {
  try {
    // This object only builds the index and is destroyed at the end of the block; the first later
    // use opens the index from its definition.
    auto index = NewIndexObject();
    index->CreateIndex(Cursor, IndexDef);
    // Building may change the definition passed in, so the list's entry is brought up to date with
    // it.
    if (auto* own = FIndexDefs->GetDefByObjectId(IndexDef.ObjectID)) own->Assign(IndexDef);
  } catch (...) {
    // A failed build must not leave a definition without an index behind it, as later record
    // changes would try to open it.
    DefsChanged();
    const int32_t i = FIndexDefs->GetDefNumberByObjectId(IndexDef.ObjectID);
    if (i >= 0) FIndexDefs->Delete(i);
    throw;
  }
}

void TABSBaseIndexManager::CreateIndexesByIndexDefs(TABSCursor* Cursor) {
  // A failure removes the definition concerned and ends the loop; indexes built before it remain.
  for (int32_t i = 0; i < FIndexDefs->Count(); ++i) InternalCreateIndex(Cursor, *FIndexDefs->GetIndexDef(i));
}

void TABSBaseIndexManager::DropIndex(int32_t SessionID, int32_t IndexID) {
  // The definition goes last: OpenIndex needs it to reach the index, and if dropping throws, the
  // index is still listed.
  OpenIndex(IndexID)->DropIndex(SessionID);
  CloseIndex(IndexID);
  DefsChanged();
  const int32_t i = FIndexDefs->GetDefNumberByObjectId(IndexID);
  if (i >= 0) FIndexDefs->Delete(i);
}

// Takes the first definition each round, since each drop shortens the list and a rising position
// would skip entries.
void TABSBaseIndexManager::DropAllIndexes(int32_t SessionID) {
  while (FIndexDefs->Count() > 0) DropIndex(SessionID, FIndexDefs->GetDef(0)->ObjectID);
}

void TABSBaseIndexManager::DropTemporaryIndexes(int32_t SessionID) {
  // The position advances only past a kept index: for temporary, temporary, permanent, both drops
  // happen at 0 and the third then moves it to 1.
  int32_t i = 0;
  while (i < FIndexDefs->Count())
    if (FIndexDefs->GetIndexDef(i)->Temporary) DropIndex(SessionID, FIndexDefs->GetDef(i)->ObjectID);
    else ++i;
}

void TABSBaseIndexManager::EmptyIndex(int32_t SessionID, int32_t IndexID) {
  OpenIndex(IndexID)->EmptyIndex(SessionID);
  // Closing discards the object's state from before the emptying; the definition stays, and the
  // next use opens the index again.
  CloseIndex(IndexID);
}

void TABSBaseIndexManager::EmptyAllIndexes(int32_t SessionID) {
  for (int32_t i = 0; i < FIndexDefs->Count(); ++i) EmptyIndex(SessionID, FIndexDefs->GetDef(i)->ObjectID);
}

bool TABSBaseIndexManager::IsIndexExists(const TABSNameList& FieldNames, const TABSNameList& AscDescList,
                                         const TABSNameList& CaseSensitivityList, int32_t SessionID,
                                         const TABSFieldDefs& FieldDefs) const {
  return FindIndex(FieldNames, AscDescList, CaseSensitivityList, SessionID, FieldDefs) != -1;
}

int32_t TABSBaseIndexManager::FindIndex(const TABSNameList& FieldNames, const TABSNameList& AscDescList,
                                        const TABSNameList& CaseSensitivityList, int32_t SessionID,
                                        const TABSFieldDefs& FieldDefs) const {
  // The result serves as an object ID, with -1 when no index fits.
  return FIndexDefs->FindIndex(&FieldNames, &AscDescList, &FieldDefs, SessionID, &CaseSensitivityList);
}

int32_t TABSBaseIndexManager::CreateTemporaryIndex(TABSCursor* Cursor, const TABSNameList& FieldNamesList,
                                                   const TABSNameList& AscDescList,
                                                   const TABSNameList& CaseSensitivityList) {
  TABSIndexDef def;
  // Generated names are tried until one is not yet among the table's definitions, since the new
  // index is looked up by name below.
  do def.SetName(GenerateUniqueName(u"TEMPORARY_INDEX_"));
  while (FIndexDefs->GetDefByName(def.Name()));
  def.Temporary = true;
  def.IndexType = itBTree;
  def.AssignByNames(FieldNamesList, AscDescList, CaseSensitivityList);
  def.SessionID = SessionIDOf(Cursor);
  // CreateIndex puts its own copy of def into the list, so the stamp has to go on that copy and
  // not on this local one.
  const int32_t id = CreateIndex(Cursor, def);
  // Stamped once built: building a tree may renew the table's epoch.
  if (auto* created = static_cast<TABSIndexDef*>(FIndexDefs->GetDefByName(def.Name()))) StampIndex(*created);
  return id;
}

// Records which table contents the index reflects: SynchronizeTemporaryIndexes leaves it alone
// while both values equal the record manager's.
void TABSBaseIndexManager::StampIndex(TABSIndexDef& Def) const {
  const TABSBaseRecordManager* m = FTableData->RecordManager();
  Def.TableState = m ? m->TableState() : 0;
  Def.StateEpoch = m ? m->StateEpoch() : 0;
}

int32_t TABSBaseIndexManager::FindOrCreateIndex(TABSCursor* Cursor, const TABSNameList& FieldNamesList,
                                                const TABSNameList& AscDescList,
                                                const TABSNameList& CaseSensitivityList, bool& IsCreated) {
  int32_t id = FindIndex(FieldNamesList, AscDescList, CaseSensitivityList, SessionIDOf(Cursor), *Cursor->FFieldDefs);
  // Tells the caller whether the returned index was made by this call or existed before.
  IsCreated = id == -1;
  if (IsCreated) id = CreateTemporaryIndex(Cursor, FieldNamesList, AscDescList, CaseSensitivityList);
  return id;
}

void TABSBaseIndexManager::GetRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo,
                                           TABSIndexPositionCache* IndexPositionCache, int32_t TableState) {
  // The check runs on a copy so that its mode and result do not overwrite the caller's request,
  // which the index still has to answer.
  TABSNavigationInfo probe = NavigationInfo;
  probe.GetRecordResult = grrOK;
  bool gone = false;
  TABSIndex* index = OpenIndex(NavigationInfo.IndexID);
  // A cached position in a leaf the index holds as current vouches for the
  // record: a change of the table since would show in the leaf's stamp,
  // which never returns to an earlier value.  Any other start is read to
  // see whether it is gone.
  const bool vouched = IndexPositionCache &&
                       IndexPositionCache->Matches(NavigationInfo.IndexID, NavigationInfo.RecordID, TableState,
                                                   FTableData->RecordManager()->StateEpoch()) &&
                       index->HasLeafSpan(SessionID, *IndexPositionCache);
  // Reading from the first or last position starts from no record, so there is nothing to check.
  if (!probe.FirstPosition && !probe.LastPosition && !vouched) {
    probe.GetRecordMode = grmCurrent;
    FTableData->RecordManager()->GetRecordBuffer(SessionID, probe);
    gone = probe.GetRecordResult == grrError;
    // Gone while the index, unchanged since it gave the record, still lists
    // it there: the table does not hold what its index names, and the
    // search for the record's neighbour would start again before it.
    if (gone && IndexPositionCache &&
        IndexPositionCache->Matches(NavigationInfo.IndexID, NavigationInfo.RecordID, TableState,
                                    FTableData->RecordManager()->StateEpoch()) &&
        index->ListsRecordAt(SessionID, *IndexPositionCache))
      throw EABSException(ABSErr::IndexListsRecordThatItsTable, {index->IndexDef()->Name()});
  }
  // Without its starting record the index cannot step to a neighbour, so it searches for the
  // closest entry instead.
  if (gone) index->GetClosestRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
  else index->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
}

void TABSBaseIndexManager::InsertRecord(TABSCursor* Cursor) {
  for (int32_t i = 0; i < FIndexDefs->Count(); ++i) {
    TABSIndexDef* def = FIndexDefs->GetIndexDef(i);
    TABSIndex* index = OpenIndex(def->ObjectID);
    index->InsertRecord(Cursor);
    // Counting the change here keeps a temporary index that has just been maintained from looking
    // outdated and being rebuilt.
    ++def->TableState;
    // An insert can give the index a new root page; the list's definition is the one SaveMetadata
    // writes and OpenIndex starts from, so it must follow.
    if (index->IndexDef()->RootPageNo != def->RootPageNo) def->RootPageNo = index->IndexDef()->RootPageNo;
  }
}

// True promises that no index key changed. False promises nothing: the columns may be unknown, or
// bytes may differ where the key does not, and the caller then asks each index.
bool TABSBaseIndexManager::KeyColumnsStand(const uint8_t* Old, const uint8_t* New) {
  // The structure stamp changes with every field and index definition.
  if (!FTableData) return false;
  if (FKeyColumnsStamp != FTableData->StructureStamp()) FindKeyColumns();
  if (!FKeyColumnsFound) return false;
  // Equal bytes make an equal key, whatever the column's type and collation.
  for (const TKeyColumn& k : FKeyColumns) {
    // The null state is compared first: a column turning NULL or ceasing to be NULL alters the key
    // even if its bytes stay.
    const uint8_t null = Old[k.NullByte] & k.NullBit;
    if (null != (New[k.NullByte] & k.NullBit)) return false;
    // Both are NULL here, so whatever bytes lie in the column have no bearing on the key.
    if (null) continue;
    const uint8_t* a = Old + k.Offset;
    const uint8_t* b = New + k.Offset;
    // The common widths are compared in line; memcpy is used because record offsets need not be
    // aligned.
    if (k.Size == 4) {
      uint32_t x, y;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      if (x != y) return false;
    } else if (k.Size == 8) {
      uint64_t x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      if (x != y) return false;
    } else if (std::memcmp(a, b, size_t(k.Size)) != 0) {
      return false;
    }
  }
  return true;
}

void TABSBaseIndexManager::FindKeyColumns() {
  FKeyColumns.clear();
  FKeyColumnsFound = FTableData->FieldManager() != nullptr;
  for (int32_t i = 0; i < FIndexDefs->Count() && FKeyColumnsFound; ++i) {
    const TABSFieldDefs& fields = FTableData->FieldManager()->FieldDefs();
    const TABSIndexDef* def = FIndexDefs->GetIndexDef(i);
    for (int32_t c = 0; c < def->ColumnCount() && FKeyColumnsFound; ++c) {
      // The field's number is its place, as the null bits count.
      const int32_t no = fields.GetDefNumberByName(def->GetIndexColumn(c)->FieldName);
      // One column without a matching field makes the whole list unusable, as a change in it would
      // go unnoticed.
      FKeyColumnsFound = no >= 0;
      if (!FKeyColumnsFound) break;
      const TABSFieldDef* f = fields.GetFieldDef(no);
      // A field used by several indexes is listed once. Field 10 has its null flag in byte 1 under
      // mask 4, from 10 / 8 and 1 << (10 % 8).
      if (std::none_of(FKeyColumns.begin(), FKeyColumns.end(), [&](const TKeyColumn& k) { return k.FieldNo == no; }))
        FKeyColumns.push_back({no, no / 8, uint8_t(1u << (no % 8)), f->MemoryOffset, f->MemoryDataSize});
    }
  }
  if (!FKeyColumnsFound) FKeyColumns.clear();
  // The stamp is noted after a failed search too, so the search is not repeated until the
  // definitions change.
  FKeyColumnsStamp = FTableData->StructureStamp();
}

void TABSBaseIndexManager::UpdateRecord(TABSCursor* Cursor, bool BeforeNewRecordIsStored) {
  const int32_t n = FIndexDefs->Count();
  if (BeforeNewRecordIsStored) {
    // With every key column's bytes as they were no index need compare its key.
    FKeyMoved.clear();
    // Holds the number of indexes when all keys stood, else -1; the call after storing compares it
    // with the count at that time.
    FKeysStoodFor = KeyColumnsStand(Cursor->FEditRecordBuffer, Cursor->FCurrentRecordBuffer) ? n : -1;
    if (FKeysStoodFor >= 0) return;
    // Each key counts as moved until its index says otherwise in the loop below.
    FKeyMoved.assign(size_t(n), 1);
  } else if (FKeysStoodFor >= 0) {
    // A different count means that an index was added or dropped between the two calls, so the
    // shortcut no longer holds and the indexes are asked one by one.
    const bool same = FKeysStoodFor == n;
    FKeysStoodFor = -1;
    if (same) {
      // The keys stayed, but the table's state moved on, so the definitions still have to count
      // the change.
      for (int32_t i = 0; i < n; ++i) ++FIndexDefs->GetIndexDef(i)->TableState;
      return;
    }
  }
  // Without the call before (or with other indexes since) every index looks for itself.
  const bool known = !BeforeNewRecordIsStored && FKeyMoved.size() == size_t(n);
  for (int32_t i = 0; i < n; ++i) {
    TABSIndexDef* def = FIndexDefs->GetIndexDef(i);
    if (!known || FKeyMoved[size_t(i)]) {
      TABSIndex* index = OpenIndex(def->ObjectID);
      // If only the second of three keys changed, FKeyMoved ends as 0, 1, 0 and the call after
      // storing updates that index alone.
      if (BeforeNewRecordIsStored && !index->KeyDiffers(Cursor->FEditRecordBuffer, Cursor->FCurrentRecordBuffer))
        FKeyMoved[size_t(i)] = 0;
      else index->UpdateRecord(Cursor, BeforeNewRecordIsStored);
    }
    // One update counts once, in the call after storing, and also for indexes whose key did not
    // move.
    if (!BeforeNewRecordIsStored) ++def->TableState;
  }
  // Old marks must not be taken for those of a later update that comes without its first call.
  if (!BeforeNewRecordIsStored) FKeyMoved.clear();
}

void TABSBaseIndexManager::DeleteRecord(TABSCursor* Cursor) {
  TABSNavigationInfo nav{};
  nav.GetRecordMode = grmCurrent;
  nav.IndexID = -1;
  nav.RecordID = Cursor->CurrentRecordID;
  nav.RecordBuffer = Cursor->FCurrentRecordBuffer;
  // Reads the stored record into the cursor's buffer again, so that the indexes derive the keys to
  // remove from it. If the record is gone, no index or state is touched.
  FTableData->RecordManager()->GetRecordBuffer(SessionIDOf(Cursor), nav);
  if (nav.GetRecordResult == grrError) return;
  for (int32_t i = 0; i < FIndexDefs->Count(); ++i) {
    TABSIndexDef* def = FIndexDefs->GetIndexDef(i);
    OpenIndex(def->ObjectID)->DeleteRecord(Cursor);
    ++def->TableState;
  }
}

void TABSBaseIndexManager::SynchronizeTemporaryIndexes(TABSCursor* Cursor, bool& IsChanged) {
  IsChanged = false;
  // A rebuild works through the cursor and could lead back here, so the flag turns a nested call
  // into a no-op.
  if (FSynchronizingTemporaryIndexes || !FTableData->RecordManager()) return;
  const int32_t state = FTableData->RecordManager()->TableState();
  // The state alone comes back after an empty by another process.
  const uint64_t epoch = FTableData->RecordManager()->StateEpoch();
  for (int32_t i = 0; i < FIndexDefs->Count(); ++i) {
    TABSIndexDef* def = FIndexDefs->GetIndexDef(i);
    // Either difference makes the index outdated; permanent indexes are never rebuilt here.
    if (!def->Temporary || (def->TableState == state && def->StateEpoch == epoch)) continue;
    FSynchronizingTemporaryIndexes = true;
    try {
      OpenIndex(def->ObjectID)->RebuildTemporaryIndex(Cursor);
    } catch (...) {
      // Left set after a failure, the flag would make later calls return without synchronizing.
      FSynchronizingTemporaryIndexes = false;
      throw;
    }
    FSynchronizingTemporaryIndexes = false;
    IsChanged = true;
  }
  // A rebuild renews the epoch; every temporary index current before it is
  // current after it.
  if (!IsChanged) return;
  for (int32_t i = 0; i < FIndexDefs->Count(); ++i)
    if (FIndexDefs->GetIndexDef(i)->Temporary) StampIndex(*FIndexDefs->GetIndexDef(i));
}

// Index columns refer to fields by name, so a field renamed without this call would no longer be
// found by FindKeyColumns. Names match without regard to case, and the new one is stored as given.
void TABSBaseIndexManager::RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName) {
  DefsChanged();
  const UnicodeString key = ZEVWideLowerCase(FieldName);
  for (int32_t i = 0; i < FIndexDefs->Count(); ++i) {
    TABSIndexDef* def = FIndexDefs->GetIndexDef(i);
    for (int32_t c = 0; c < def->ColumnCount(); ++c)
      if (ZEVWideLowerCase(def->GetIndexColumn(c)->FieldName) == key) def->GetIndexColumn(c)->FieldName = NewFieldName;
  }
}

}  // namespace qd4
