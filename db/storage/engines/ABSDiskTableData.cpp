/*
 * Runs a disk table on top of five managers (fields, indexes, constraints, records, BLOBs) and
 * three internal files: locks, metadata and the "most updated" counters. The first cursor to open
 * the table builds the managers and fills them from the files; the last one to close it frees them
 * again. A multi-user read goes through ReadLocked, which takes ltS, reloads the counters and then
 * runs the inherited scan code. A record change touches BLOBs, record pages and index pages, then
 * saves the counters, and outside a batch ends in ApplyChanges. The table state number ties this
 * together: bitmaps and cached pages made under one state are judged by comparing it, so it must
 * be loaded before data is read and saved after data is changed.
 */
#include "db/storage/engines/ABSDiskTableData.h"

#include <cstring>
#include <vector>

#include "db/core/ABSBlobStream.h"
#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/schema/ABSIndexDefs.h"
#include "db/storage/cursors/ABSConstraintManager.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/engines/ABSDiskBlobManager.h"
#include "db/storage/engines/ABSDiskDatabaseData.h"
#include "db/storage/engines/ABSDiskRecordManager.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/file/ABSInternalFile.h"
#include "db/storage/file/ABSLocks.h"
#include "db/storage/pages/ABSTemporaryPageManager.h"
#include "db/storage/records/ABSLocalBLOBStream.h"

namespace qd4 {

namespace {

// Holds the table's own lock for a scope. Scopes nest on one thread: DeleteTable holds it while
// OpenTable and CloseTable take it again, so Lock must be re-entrant.
class TLockGuard {
 public:
  explicit TLockGuard(TABSTableData* T) : FT(T) { FT->Lock(); }
  ~TLockGuard() { FT->Unlock(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

 private:
  TABSTableData* FT;
};

// Restores a flag when it goes out of scope.
class TFlagRestore {
 public:
  // FOld copies the flag in the initializer list, before the body overwrites it. The flag is held
  // by reference, so it must outlive this object.
  TFlagRestore(bool& Flag, bool Value) : FFlag(Flag), FOld(Flag) { Flag = Value; }
  ~TFlagRestore() { FFlag = FOld; }
  TFlagRestore(const TFlagRestore&) = delete;
  TFlagRestore& operator=(const TFlagRestore&) = delete;

 private:
  bool& FFlag;
  bool FOld;
};

// Makes the table the session's innermost work table for the scope, so that
// cached pages are validated against this table's state and not against an
// outer table's whose operation opened this one.
class TWorkWithTable {
 public:
  // A null manager turns both ends into no-ops. That is the single-user case, where PagesCache
  // returns nullptr, so callers need no test of their own.
  TWorkWithTable(TABSDiskTablePagesCacheManager* M, int32_t SessionID, int32_t TableID)
      : FM(M), FSessionID(SessionID), FTableID(TableID) {
    if (FM) FM->BeginWorkWithTable(FSessionID, FTableID);
  }
  ~TWorkWithTable() {
    if (FM) FM->EndWorkWithTable(FSessionID, FTableID);
  }
  TWorkWithTable(const TWorkWithTable&) = delete;
  TWorkWithTable& operator=(const TWorkWithTable&) = delete;

 private:
  TABSDiskTablePagesCacheManager* FM;
  int32_t FSessionID;
  int32_t FTableID;
};

// Holds the database's table-list lock for a scope; an unlock failure on the
// way out must not mask the error that is already leaving.
class TTableListLock {
 public:
  // With Lock false the object does nothing at either end. OpenTable uses that when its caller on
  // this table already holds the list lock.
  explicit TTableListLock(TABSDiskDatabaseData* D, bool Lock = true) : FD(Lock ? D : nullptr) {
    if (FD) FD->LockTables();
  }
  ~TTableListLock() {
    if (FD) try {
        FD->UnlockTables();
      } catch (...) {
      }
  }
  TTableListLock(const TTableListLock&) = delete;
  TTableListLock& operator=(const TTableListLock&) = delete;

 private:
  TABSDiskDatabaseData* FD;
};

}  // namespace

// Null in single-user mode, where no other process can change the pages and none need validating.
// Callers read null as "no lock-based caching" and reload the state each time.
TABSDiskTablePagesCacheManager* TABSDiskTableData::PagesCache() const {
  if (!MultiUser()) return nullptr;
  TABSDiskPageManager* pm = DiskPageManager();
  return pm ? pm->TablePagesCacheManager() : nullptr;
}

TABSDiskTableData::TABSDiskTableData(TABSDiskDatabaseData* aDatabaseData) : TABSScanTableData(aDatabaseData) {
  FPageManager = aDatabaseData->DiskPageManager();
}

// Managers go before the internal files, the same order in which closing the last cursor frees
// them.
TABSDiskTableData::~TABSDiskTableData() {
  FreeManagers();
  FreeInternalFiles();
}

// The unchecked cast holds because the constructor accepts nothing but a TABSDiskDatabaseData.
TABSDiskDatabaseData* TABSDiskTableData::DiskDatabaseData() const {
  return static_cast<TABSDiskDatabaseData*>(FDatabaseData);
}

TABSDiskPageManager* TABSDiskTableData::DiskPageManager() const { return DiskDatabaseData()->DiskPageManager(); }

bool TABSDiskTableData::MultiUser() const { return FDatabaseData->MultiUser(); }

// Null while the table is closed. Most callers use the result directly, so they must run between
// the first open and the last close.
TABSDiskRecordManager* TABSDiskTableData::DiskRecordManager() const {
  return static_cast<TABSDiskRecordManager*>(FRecordManager.get());
}

// Resetting an empty pointer does nothing, so this also cleans up after an open or create that
// stopped halfway, and may run twice.
void TABSDiskTableData::FreeManagers() {
  // Dependants first: the BLOB manager uses the field and record managers,
  // the index manager the temporary page manager.
  FBlobManager.reset();
  FRecordManager.reset();
  FConstraintManager.reset();
  FIndexManager.reset();
  FTemporaryPageManager.reset();
  // The record manager was given a raw pointer to the field manager as well, which is why this one
  // goes last.
  FFieldManager.reset();
}

// --- managers ---

void TABSDiskTableData::CreateRecordManager() {
  FRecordManager.reset();
  // Takes the field manager as a raw pointer and the table id by value, so both must be set before
  // this runs.
  FRecordManager = std::make_unique<TABSDiskRecordManager>(FPageManager, FFieldManager.get(), FTableID);
  InitRecordManager();
}

// The sizes come from the field definitions, so these must be loaded first. Init also zeroes the
// record count and table state, so it has to run before LoadMostUpdated, not after.
void TABSDiskTableData::InitRecordManager() {
  DiskRecordManager()->Init(GetRecordBufferSize(), GetDiskRecordBufferSize(), FFieldManager->FieldDefs().Count());
}

void TABSDiskTableData::CreateFieldManager(TABSFieldDefs& FieldDefs) {
  FFieldManager.reset();
  // The new manager is in place before the base method is handed the definitions.
  FFieldManager = std::make_unique<TABSBaseFieldManager>(this);
  TABSTableData::CreateFieldManager(FieldDefs);
}

void TABSDiskTableData::CreateIndexManager(TABSIndexDefs& IndexDefs) {
  // The old index manager holds a raw pointer to the old temporary page manager, so it must be
  // gone before the next line replaces that one.
  FIndexManager.reset();
  FTemporaryPageManager = std::make_unique<TABSTemporaryPageManager>(FDisableTempFiles);
  FIndexManager = std::make_unique<TABSBaseIndexManager>(this, FTemporaryPageManager.get());
  TABSTableData::CreateIndexManager(IndexDefs);
}

void TABSDiskTableData::CreateConstraintManager(TABSConstraintDefs& ConstraintDefs) {
  FConstraintManager.reset();
  FConstraintManager = std::make_unique<TABSBaseConstraintManager>(this);
  TABSTableData::CreateConstraintManager(ConstraintDefs);
}

void TABSDiskTableData::CreateBlobManager() {
  // Keeps raw pointers to the field and record managers. Both must exist by now, and replacing
  // either later means making the BLOB manager anew.
  FBlobManager = std::make_unique<TABSDiskBlobManager>(FPageManager, FFieldManager.get(), FRecordManager.get());
}

// A table without fields has no record size, so this raises instead of returning 0, which the slot
// layout could not use.
int32_t TABSDiskTableData::GetDiskRecordBufferSize() const {
  if (!FFieldManager || FFieldManager->FieldDefs().Count() == 0)
    throw EABSException(ABSErr::ErrorCreatingTableGetDiskRecordBufferSize);
  return FFieldManager->FieldDefs().GetDiskRecordBufferSize();
}

// Temporary index pages live in a page manager of their own, which the base method's page manager
// knows nothing of. They are applied even when InTransaction is set, since the flag is not passed
// on to them.
void TABSDiskTableData::ApplyChanges(int32_t SessionID, bool InTransaction) {
  TABSTableData::ApplyChanges(SessionID, InTransaction);
  if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionID);
}

void TABSDiskTableData::CancelChanges(int32_t SessionID, bool InTransaction) {
  TABSTableData::CancelChanges(SessionID, InTransaction);
  if (FTemporaryPageManager) FTemporaryPageManager->CancelChanges(SessionID);
}

// --- internal files ---

void TABSDiskTableData::CreateInternalFiles() {
  // All three files are created without a session, so CreateTable can commit or cancel them
  // together with its other pages. The locks file is sized for the database's maximum number of
  // sessions.
  TABSDiskPageManager* pm = DiskPageManager();
  FTableLocksFile = std::make_unique<TABSTableLocksFile>(pm);
  FTableLocksFile->CreateFile(DiskDatabaseData()->MaxSessionCount());
  FTableMetadataFile = std::make_unique<TABSInternalDBTransactedAccessFile>(pm, ptTableMetaData);
  FTableMetadataFile->CreateFile(kNoSessionID);
  FTableMostUpdatedFile = std::make_unique<TABSInternalDBTransactedAccessFile>(pm, ptTableMostUpdated);
  FTableMostUpdatedFile->CreateFile(kNoSessionID);
}

// The three page numbers are plain integers in the order metadata, most updated, locks, as
// FindTableInList yields them. Swapping two would still compile and open the wrong file.
void TABSDiskTableData::OpenInternalFiles(int32_t MetadataFilePageNo, int32_t MostUpdatedFilePageNo,
                                          int32_t LocksFilePageNo) {
  TABSDiskPageManager* pm = DiskPageManager();
  FTableLocksFile = std::make_unique<TABSTableLocksFile>(pm);
  FTableLocksFile->OpenFile(LocksFilePageNo);
  FTableMetadataFile = std::make_unique<TABSInternalDBTransactedAccessFile>(pm, ptTableMetaData);
  FTableMetadataFile->OpenFile(MetadataFilePageNo);
  FTableMostUpdatedFile = std::make_unique<TABSInternalDBTransactedAccessFile>(pm, ptTableMostUpdated);
  FTableMostUpdatedFile->OpenFile(MostUpdatedFilePageNo);
}

// Removes the files from the database, whereas FreeInternalFiles drops the objects. It works
// through those objects, so it must be called before they are freed; files that are not open are
// skipped.
void TABSDiskTableData::DeleteInternalFiles() {
  if (FTableLocksFile) FTableLocksFile->DeleteFile();
  if (FTableMetadataFile) FTableMetadataFile->DeleteFile(kNoSessionID);
  if (FTableMostUpdatedFile) FTableMostUpdatedFile->DeleteFile(kNoSessionID);
}

void TABSDiskTableData::FreeInternalFiles() {
  FTableLocksFile.reset();
  FTableMetadataFile.reset();
  FTableMostUpdatedFile.reset();
}

// The order of the five parts is the stored format: LoadMetadata reads them back in the same order
// and MetadataWithPageNumbers builds the same layout. A part added or moved here has to change in
// all three places.
void TABSDiskTableData::SaveMetadata(int32_t SessionID) {
  TABSMemoryStream s;
  FFieldManager->SaveMetadata(s);
  FIndexManager->SaveMetadata(s);
  FConstraintManager->SaveMetadata(s);
  DiskRecordManager()->SaveMetadata(s);
  FBlobManager->SaveMetadata(s);
  FTableMetadataFile->WriteFile(SessionID, s.Buffer(), int32_t(s.Size()), acaZLIB, 1);
  const auto* b = static_cast<const uint8_t*>(s.Buffer());
  // Keeps the uncompressed bytes with the current structure stamp, so that a later LoadMetadata
  // finding the same bytes can tell that the structure did not change.
  FMetadataBytes.assign(b, b + s.Size());
  FMetadataStamp = FStructureStamp;
}

// Gives the metadata bytes as they would read with each stored page number mapped through
// NewPageNo. Nothing is written to the file: the index roots are changed in place for the time of
// the save and put back by TBack, also when NewPageNo raises.
std::vector<uint8_t> TABSDiskTableData::MetadataWithPageNumbers(const std::function<int32_t(int32_t)>& NewPageNo) {
  TABSIndexDefs& defs = FIndexManager->IndexDefs();
  std::vector<int32_t> roots;
  for (int32_t i = 0; i < defs.Count(); ++i) roots.push_back(defs.GetIndexDef(i)->RootPageNo);
  struct TBack {
    TABSIndexDefs& D;
    const std::vector<int32_t>& R;
    ~TBack() {
      // Bounded by both counts, as a destructor must not run past the saved roots.
      for (int32_t i = 0; i < D.Count() && size_t(i) < R.size(); ++i) D.GetIndexDef(i)->RootPageNo = R[size_t(i)];
    }
  } back{defs, roots};
  for (int32_t i = 0; i < defs.Count(); ++i) {
    TABSIndexDef* d = defs.GetIndexDef(i);
    // Temporary indexes have no pages in the database file and -1 means no root, so neither is
    // given to the mapping.
    if (!d->Temporary && d->RootPageNo != -1) d->RootPageNo = NewPageNo(d->RootPageNo);
  }
  TABSMemoryStream s;
  FFieldManager->SaveMetadata(s);
  FIndexManager->SaveMetadata(s);
  FConstraintManager->SaveMetadata(s);
  // The two page tree roots, as their SaveRootPageNo writes them.
  for (int32_t root :
       {DiskRecordManager()->RecordPageIndex()->RootPageNo(), FBlobManager->BlobPageIndex()->RootPageNo()}) {
    uint8_t b[4];
    // A root of -1 is stored unmapped, as the four bytes FF FF FF FF. These two numbers take the
    // places that the record and BLOB managers fill in SaveMetadata, record root first.
    PutLE32(b, uint32_t(root == -1 ? -1 : NewPageNo(root)));
    s.Write(b, 4);
  }
  const auto* b = static_cast<const uint8_t*>(s.Buffer());
  return std::vector<uint8_t>(b, b + s.Size());
}

void TABSDiskTableData::AdoptCopiedPages(int32_t SessionID, const std::vector<int32_t>& IndexRoots, int32_t RecordRoot,
                                         int32_t BlobRoot, int64_t RecordCount,
                                         const std::vector<int64_t>& LastAutoinc) {
  TLockGuard lock(this);
  TABSIndexDefs& defs = FIndexManager->IndexDefs();
  const int32_t fields = FFieldManager->FieldDefs().Count();
  // Checks both lists before changing anything: one root for each index that is not temporary and
  // one counter for each field. On a mismatch the table is left as it was.
  size_t stored = 0;
  for (int32_t i = 0; i < defs.Count(); ++i) stored += defs.GetIndexDef(i)->Temporary ? 0 : 1;
  if (stored != IndexRoots.size() || LastAutoinc.size() != size_t(fields))
    throw EABSException(ABSErr::InvalidTableHeaderData);
  // k advances for stored indexes alone. With definitions stored, temporary, stored and roots {5,
  // 9}, the first gets 5, the third gets 9 and the temporary one keeps its own root.
  for (int32_t i = 0, k = 0; i < defs.Count(); ++i)
    if (TABSIndexDef* d = defs.GetIndexDef(i); !d->Temporary) d->RootPageNo = IndexRoots[size_t(k++)];
  DiskRecordManager()->RecordPageIndex()->OpenIndex(RecordRoot);
  if (FBlobManager->BlobPageIndex()) FBlobManager->BlobPageIndex()->OpenIndex(BlobRoot);
  // The most-updated file's form: counters, then a new table state and the count.
  std::vector<uint8_t> buf(size_t(8 * fields + 12));
  // off counts fields here, not bytes. With 3 fields the buffer is 36 bytes: the field count at 0,
  // counters at 4, 12 and 20, the table state at 28 and the record count at 32.
  int32_t off = 0;
  PutLE32(buf.data(), uint32_t(fields));
  for (int64_t v : LastAutoinc) PutLE64(buf.data() + 4 + 8 * off++, uint64_t(v));
  // One above the present state, so that bitmaps and pages stamped with the old number no longer
  // match.
  PutLE32(buf.data() + 4 + 8 * fields, uint32_t(FRecordManager->TableState() + 1));
  PutLE32(buf.data() + 8 + 8 * fields, uint32_t(RecordCount));
  // Reset to a byte offset for the two loads. Each advances it, so the record manager starts where
  // the field manager stopped.
  off = 0;
  FFieldManager->LoadMostUpdated(buf.data(), off);
  DiskRecordManager()->LoadMostUpdated(buf.data(), off);
  // Must come before SaveMetadata, which records the stamp beside the bytes it writes.
  RenewStructureStamp();
  SaveMetadata(SessionID);
  SaveMostUpdated(SessionID);
}

void TABSDiskTableData::LoadMetadata(int32_t SessionID) {
  int32_t size = 0, decompressed = 0;
  TABSCompressionAlgorithm alg;
  bool changed = false;
  FTableMetadataFile->GetFileSize(SessionID, size, decompressed, alg, changed, true);
  // A negative size from a damaged file would turn into a huge allocation when cast to size_t.
  if (decompressed < 0) throw EABSException(ABSErr::InvalidTableHeaderData);
  std::vector<uint8_t> buf(static_cast<size_t>(decompressed));
  FTableMetadataFile->ReadFile(SessionID, buf.data(), decompressed, true);
  TABSMemoryStream s;
  if (decompressed > 0) s.Write(buf.data(), decompressed);
  // Writing left the stream at its end, and the loads below read from the current position.
  s.Seek(0, soBeginning);
  // Taken before the managers load, because the test further down needs the stamp as it was on
  // entry.
  const uint64_t stamp = FStructureStamp;
  FFieldManager->LoadMetadata(s);
  FIndexManager->LoadMetadata(s);
  FConstraintManager->LoadMetadata(s);
  DiskRecordManager()->LoadMetadata(s);
  FBlobManager->LoadMetadata(s);
  // The bytes this process last read or wrote, with no change since: the
  // structure is the one of that stamp.  Anything else (another process's
  // change, a new table under the name) gets a new one.
  if (stamp == FMetadataStamp && buf == FMetadataBytes) {
    // Puts the entry stamp back whatever the loads did to it, so what was built for this structure
    // stays usable.
    FStructureStamp = stamp;
  } else {
    RenewStructureStamp();
    // buf is moved from here, so the comparison above has to come first and nothing may read buf
    // afterwards.
    FMetadataBytes = std::move(buf);
    FMetadataStamp = FStructureStamp;
  }
}

void TABSDiskTableData::SaveMostUpdated(int32_t SessionID) {
  const int32_t n = FFieldManager->FieldDefs().Count();
  // Larger than the data needs: for 3 fields it has 128 bytes while the layout takes 36. The bytes
  // actually used are counted in off, and that many are written.
  std::vector<uint8_t> buf(size_t((8 * n + 8) * 4), 0);
  int32_t off = 0;
  FFieldManager->SaveMostUpdated(buf.data(), off);
  DiskRecordManager()->SaveMostUpdated(buf.data(), off);
  if (off > int32_t(buf.size())) throw EABSException(ABSErr::InvalidTableHeaderData);
  FTableMostUpdatedFile->WriteFile(SessionID, buf.data(), off, acaNone, 0);
  // Remembers the state that the file now holds, as LoadMostUpdated does after reading it.
  FLastUsedTableState = FRecordManager->TableState();
}

// The repair path calls this just before SaveMostUpdated, so that the save does not build on a
// header that may have failed to load.
void TABSDiskTableData::InitMostUpdatedFile(int32_t SessionID) { FTableMostUpdatedFile->InitFileHeader(SessionID); }

// Brings the autoincrement counters, table state and record count in memory in line with the file.
// Without a cache manager it rereads each time; with one, a load already made under the current
// lock is enough. It replaces the values in memory, so unsaved changes to them are lost.
void TABSDiskTableData::LoadMostUpdated(int32_t SessionID) {
  if (!FTableMostUpdatedFile) throw EABSException(ABSErr::PointerIsNilLoadMostUpdated);
  TABSDiskTablePagesCacheManager* cache = PagesCache();
  TWorkWithTable work(cache, SessionID, FTableID);
  // Once loaded under the current ltS / ltRW lock nobody else can have
  // changed the file; a flag set outside such a lock proves nothing.
  bool loaded = false;
  if (cache) {
    TABSDTPCTableInfo& info = cache->SessionInfo(SessionID).GetTableInfo(FTableID);
    // Both halves are needed: the flag says a load took place, the lock says that nobody could
    // change the file since.
    loaded = info.GetIsMostUpdatedLoaded() && info.IsTableLockedFromModification();
  }
  // What a process that died inside its commit left of the table goes
  // before the table is read from the file.
  if (!cache || !loaded)
    if (TABSDiskPageManager* pm = DiskPageManager()) pm->RecoverDeadCommit();
  int32_t size = 0, decompressed = 0;
  TABSCompressionAlgorithm alg;
  bool changed = false;
  FTableMostUpdatedFile->GetFileSize(SessionID, size, decompressed, alg, changed, !cache || !loaded);
  // A state read from the file may repeat an earlier one after another
  // process's changes (an emptied table counts from 0 again), so what was
  // learnt from pages under the old one no longer counts.
  if (!cache || !loaded)
    if (TABSDiskPageManager* pm = DiskPageManager()) pm->NoteStoreChanged();
  const int32_t fields = FFieldManager->FieldDefs().Count();
  // A damaged file must not make the counters read past the buffer.
  if (decompressed < 4) throw EABSException(ABSErr::InvalidTableHeaderData);
  std::vector<uint8_t> buf(static_cast<size_t>(decompressed));
  // The reread is forced in single-user mode or when GetFileSize reported a change.
  FTableMostUpdatedFile->ReadFile(SessionID, buf.data(), decompressed, !cache || changed);
  const int32_t n = int32_t(GetLE32(buf.data()));
  // The layout needs 12 + 8 * n bytes: with 3 counters, 36, so a 35-byte file is refused. Fewer
  // counters than fields is accepted, more is not. The 64-bit arithmetic keeps the product from
  // overflowing.
  if (n < 0 || n > fields || 12 + int64_t(8) * n > decompressed) throw EABSException(ABSErr::InvalidTableHeaderData);
  int32_t off = 0;
  FFieldManager->LoadMostUpdated(buf.data(), off);
  DiskRecordManager()->LoadMostUpdated(buf.data(), off);
  // Reread from the file: another process may have emptied the table and
  // made as many changes since, leaving the state as it was.
  if (changed) FRecordManager->RenewStateEpoch();
  FLastUsedTableState = FRecordManager->TableState();
  // Done last, so that a load that raised is not marked as done.
  if (cache) cache->SetIsMostUpdatedLoaded(SessionID, FTableID, FLastUsedTableState, FRecordManager->StateEpoch());
}

// --- table operations ---

void TABSDiskTableData::CreateTable(TABSCursor* Cursor, TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs,
                                    TABSConstraintDefs& ConstraintDefs) {
  // Builds the whole table under the list lock and then throws the objects away. The inner try
  // drops the internal file objects, the outer one cancels all page changes; since everything is
  // written without a session, that one cancel covers files, indexes and the list entry alike.
  TLockGuard lock(this);
  if (FieldDefs.Count() <= 0) throw EABSException(ABSErr::ErrorCreatingTableDiskTableDataCreateTable);
  DiskDatabaseData()->CheckWritable();
  FPageManager = DiskPageManager();
  FTableName = Cursor->FTableName;
  FDisableTempFiles = Cursor->FDisableTempFiles;
  // Assigned before the managers are made, because the record manager takes the id as the owner it
  // writes into its pages.
  FTableID = FDatabaseData->GetNewObjectId();
  TABSDiskDatabaseData* db = DiskDatabaseData();
  db->LockTables();
  try {
    try {
      CreateInternalFiles();
      CreateFieldManager(FieldDefs);
      CreateIndexManager(IndexDefs);
      CreateConstraintManager(ConstraintDefs);
      CreateRecordManager();
      CreateBlobManager();
      SaveMostUpdated(kNoSessionID);
      // The record, BLOB and index trees must exist before SaveMetadata, as their root page
      // numbers are part of what it stores.
      DiskRecordManager()->CreateRecordPageIndex();
      if (FFieldManager->BlobFieldsPresent()) FBlobManager->CreateBlobPageIndex();
      FIndexManager->CreateIndexesByIndexDefs(nullptr);
      SaveMetadata(kNoSessionID);
      // The list entry needs the start pages of the three files, so it is written while they are
      // still open, and last, when everything it points to exists.
      db->AddTableToList(FTableID, FTableName, FTableMetadataFile->StartPageNo(), FTableMostUpdatedFile->StartPageNo(),
                         FTableLocksFile->StartPageNo());
    } catch (...) {
      FreeInternalFiles();
      throw;
    }
    FreeInternalFiles();
    FPageManager->ApplyChanges(kNoSessionID);
  } catch (...) {
    FPageManager->CancelChanges(kNoSessionID);
    FreeManagers();
    // An unlock failure is swallowed here so that the caller sees the error that made the creation
    // fail.
    try {
      db->UnlockTables();
    } catch (...) {
    }
    throw;
  }
  // The cursors open the table afresh: the managers are rebuilt from the file.
  FreeManagers();
  // The list stays locked until the pages are applied, so another process cannot find the name
  // before the table behind it is complete.
  db->UnlockTables();
}

void TABSDiskTableData::OpenTable(TABSCursor* Cursor) {
  TLockGuard lock(this);
  TABSDiskDatabaseData* db = DiskDatabaseData();
  FPageManager = DiskPageManager();
  // DeleteTable and RenameTable set FIsChangingTableList while they hold the list lock themselves;
  // in those calls it is not taken a second time.
  TTableListLock tables(db, !FIsChangingTableList);

  // An exclusive cursor cannot join a table that is already open as shared in this process. The
  // lock below covers the other processes.
  if (!FCursorList.empty() && Cursor->FExclusive && !FExclusive)
    throw EABSException(ABSErr::CannotAccessTableInDiskTableDataOpenTable, {FTableName});
  const bool first = FCursorList.empty();
  if (first) {
    FDisableTempFiles = Cursor->FDisableTempFiles;
    int32_t meta, mostUpdated, locks;
    // Fills in FTableID and the three start pages, so nothing that depends on the id can come
    // before it.
    if (!db->FindTableInList(Cursor->FTableName, FTableID, meta, mostUpdated, locks))
      throw EABSException(ABSErr::TableNotExistsOpenTable, {Cursor->FTableName});
    TWorkWithTable work(PagesCache(), CursorSessionID(Cursor), FTableID);
    try {
      FTableName = Cursor->FTableName;
      OpenInternalFiles(meta, mostUpdated, locks);
      TABSFieldDefs noFields;
      TABSIndexDefs noIndexes;
      TABSConstraintDefs noConstraints;
      // The managers start out empty, not through the Create methods, because the definitions come
      // from the file in LoadMetadata.
      FFieldManager = std::make_unique<TABSBaseFieldManager>(this);
      FTemporaryPageManager = std::make_unique<TABSTemporaryPageManager>(FDisableTempFiles);
      FIndexManager = std::make_unique<TABSBaseIndexManager>(this, FTemporaryPageManager.get());
      FConstraintManager = std::make_unique<TABSBaseConstraintManager>(this);
      FRecordManager = std::make_unique<TABSDiskRecordManager>(FPageManager, FFieldManager.get(), FTableID);
      CreateBlobManager();
      LoadMetadata(CursorSessionID(Cursor));
      // Sits between the two loads for a reason: it needs the field definitions from the metadata,
      // and it zeroes the count and state that LoadMostUpdated then sets.
      InitRecordManager();
      if (FIsRepairing) LoadOrRepairTable(Cursor);
      else LoadMostUpdated(CursorSessionID(Cursor));
      FExclusive = Cursor->FExclusive;
    } catch (...) {
      FreeManagers();
      FreeInternalFiles();
      throw;
    }
  }
  FCursorList.push_back(Cursor);
  const bool exclusive = Cursor->FExclusive;
  // An exclusive cursor asks for ltX, others for ltIS, with up to 50 tries; in single-user mode
  // the call succeeds at once. On failure the base CloseTable is used, as this cursor holds no
  // lock to release, and the managers go if it was the first.
  if (!LockTable(CursorSessionID(Cursor), exclusive ? ltX : ltIS, 50, 100, true)) {
    // The open failed: the cursor is not left listed.
    TABSTableData::CloseTable(Cursor);
    if (FCursorList.empty()) {
      FreeManagers();
      FreeInternalFiles();
    }
    if (exclusive) throw EABSException(ABSErr::CannotAccessTableInOpenTable, {FTableName});
    throw EABSException(ABSErr::CannotOpenTable, {FTableName});
  }
  // Tells CloseTable that there is a lock to give back. An open that failed leaves the flag alone.
  Cursor->FTableLockedByCursor = true;
}

void TABSDiskTableData::CloseTable(TABSCursor* Cursor) {
  TLockGuard lock(this);
  const bool listed = std::find(FCursorList.begin(), FCursorList.end(), Cursor) != FCursorList.end();
  if (listed && FTableLocksFile && Cursor->FTableLockedByCursor) {
    // The lock to release is chosen from FExclusive, so the flag must still have the value it had
    // at opening. Methods that force it to true therefore close the table before their
    // TFlagRestore ends.
    UnlockTable(CursorSessionID(Cursor), Cursor->FExclusive ? ltX : ltIS, false);
    // Cleared at once, so a second close does not release the lock twice.
    Cursor->FTableLockedByCursor = false;
  }
  TABSTableData::CloseTable(Cursor);
  if (FCursorList.empty()) {
    FreeManagers();
    FreeInternalFiles();
  }
}

// Opens normally if the counters load and the record page index agrees with the record count. Any
// standard exception on the way means damage and leads to the rebuild.
void TABSDiskTableData::LoadOrRepairTable(TABSCursor* Cursor) {
  const int32_t s = CursorSessionID(Cursor);
  try {
    LoadMostUpdated(s);
    DiskRecordManager()->ValidateRecordPageIndex(s);
    return;
  } catch (const std::exception&) {
  }
  RepairRecordPageIndex(s);
  // The rebuild gives the index a new root page, which the metadata stores; without this save the
  // next open would go to the old one.
  SaveMetadata(s);
  InitMostUpdatedFile(s);
  SaveMostUpdated(s);
  // Applied as outside a transaction, so the repair is kept whatever the cursor does next.
  ApplyChanges(s, false);
}

// A slot page needs at least one byte for its occupancy bitmap. A record as large as the data area
// leaves no room for that, so such a table cannot be rebuilt from its pages.
void TABSDiskTableData::RepairRecordPageIndex(int32_t SessionID) {
  if (DiskRecordManager()->DiskRecordBufferSize() >= FPageManager->PageDataSize())
    throw EABSException(ABSErr::CannotRepairPageIndexForLarge, {FTableName});
  DiskRecordManager()->RebuildRecordPageIndex(SessionID);
}

void TABSDiskTableData::DeleteTable(TABSCursor* Cursor, bool DesignMode) {
  TLockGuard lock(this);
  DiskDatabaseData()->CheckWritable();
  TABSTableData::DeleteTable(Cursor, DesignMode);
  TABSDiskDatabaseData* db = DiskDatabaseData();
  TTableListLock tables(db);
  // Declared after the list lock, so both flags are put back before the list is unlocked.
  TFlagRestore changing(FIsChangingTableList, true);
  // Makes OpenTable ask for ltX, which fails as long as anyone else has the table open.
  TFlagRestore exclusive(Cursor->FExclusive, true);
  // Refused (open elsewhere, locked by another process): nothing is touched.
  OpenTable(Cursor);
  // A failure while removing the contents does not stop the deletion: the table is still closed
  // and taken off the list, and the error is raised again at the end.
  std::exception_ptr failure;
  try {
    DeleteAllIndexes(nullptr);
    FBlobManager->Delete(kNoSessionID);
    DiskRecordManager()->Delete(kNoSessionID);
    // The lock is kept in the locks file, so it has to be released before that file is deleted.
    // Clearing the cursor's flag then keeps CloseTable from unlocking again.
    UnlockTable(CursorSessionID(Cursor), ltX, true);
    Cursor->FTableLockedByCursor = false;
    DeleteInternalFiles();
    FreeInternalFiles();
  } catch (...) {
    failure = std::current_exception();
  }
  CloseTable(Cursor);
  db->RemoveTableFromList(FTableName);
  // One apply covers the freed pages and the changed list together, both made without a session.
  FPageManager->ApplyChanges(kNoSessionID);
  if (failure) std::rethrow_exception(failure);
}

void TABSDiskTableData::EmptyTable(TABSCursor* Cursor) {
  TLockGuard lock(this);
  DiskDatabaseData()->CheckWritable();
  // Declared before the closing helper and so undone after it: CloseTable still sees FExclusive
  // true and releases ltX, the lock that was taken.
  TFlagRestore exclusive(Cursor->FExclusive, true);
  OpenTable(Cursor);
  struct TClose {
    TABSDiskTableData* T;
    TABSCursor* C;
    ~TClose() {
      try {
        // A destructor must not raise, and an error from the work below may already be on its way
        // out.
        T->CloseTable(C);
      } catch (...) {
      }
    }
  } close{this, Cursor};
  const int32_t s = CursorSessionID(Cursor);
  TABSTableData::EmptyTable(Cursor);
  FBlobManager->Empty(s);
  FRecordManager->Empty(s);
  // Emptying resets the table state and count in memory; they have to reach the file before the
  // changes are applied.
  SaveMostUpdated(s);
  ApplyChanges(s, CursorInTransaction(Cursor));
}

void TABSDiskTableData::RenameTable(const UnicodeString& NewTableName, TABSCursor* Cursor) {
  TLockGuard lock(this);
  DiskDatabaseData()->CheckWritable();
  TABSDiskDatabaseData* db = DiskDatabaseData();
  TTableListLock tables(db);
  TFlagRestore exclusive(Cursor->FExclusive, true);
  {
    TFlagRestore changing(FIsChangingTableList, true);
    // Opening and closing exclusively is a test that nobody else uses the table. The list lock is
    // held throughout, so no other process can open it by name between the test and the renaming.
    OpenTable(Cursor);
    CloseTable(Cursor);
  }
  db->RenameTableInList(FTableName, NewTableName);
  FPageManager->ApplyChanges(kNoSessionID);
  // Changed after the apply, so a failure above leaves the old name in memory.
  FTableName = NewTableName;
}

void TABSDiskTableData::RenameField(const UnicodeString& FieldName, const UnicodeString& NewFieldName) {
  TLockGuard lock(this);
  DiskDatabaseData()->CheckWritable();
  TABSTableData::RenameField(FieldName, NewFieldName);
  SaveMetadata(kNoSessionID);
  FPageManager->ApplyChanges(kNoSessionID);
}

void TABSDiskTableData::AddIndex(TABSIndexDef& IndexDef, TABSCursor* Cursor) {
  TLockGuard lock(this);
  DiskDatabaseData()->CheckWritable();
  TABSTableData::AddIndex(IndexDef, Cursor);
  // Runs after the base method, so the new definition and its root page are part of what is saved.
  SaveMetadata(CursorSessionID(Cursor));
  ApplyChanges(CursorSessionID(Cursor), CursorInTransaction(Cursor));
}

void TABSDiskTableData::DeleteIndex(int32_t IndexID, TABSCursor* Cursor) {
  TLockGuard lock(this);
  // Looked up before the deletion, when the definition still exists. A temporary index lives
  // outside the database file, so it can be dropped from a read-only database and needs no
  // metadata save; an unknown id counts as a stored one.
  bool temporary = false;
  if (FIndexManager)
    for (int32_t i = 0; i < FIndexManager->IndexDefs().Count(); ++i) {
      const TABSIndexDef* d = FIndexManager->IndexDefs().GetIndexDef(i);
      if (d->ObjectID == IndexID) temporary = d->Temporary;
    }
  if (!temporary) DiskDatabaseData()->CheckWritable();
  TABSTableData::DeleteIndex(IndexID, Cursor);
  // Without a cursor there is no session to save or apply under. The caller then has to do both.
  if (!Cursor) return;
  if (!temporary) SaveMetadata(CursorSessionID(Cursor));
  ApplyChanges(CursorSessionID(Cursor), CursorInTransaction(Cursor));
}

int64_t TABSDiskTableData::GetMaxRecordPosition(int32_t SessionID) {
  return DiskRecordManager()->GetMaxRecordPosition(SessionID);
}

// With 10 slots to a page, slot 4 of page 3 is position 34, and PositionToRecordID leads from 34
// back to page 3, slot 4.
int64_t TABSDiskTableData::RecordIDToPosition(const TABSPageItemID& RecordID) {
  return DiskRecordManager()->RecordIDToPosition(RecordID);
}

void TABSDiskTableData::PositionToRecordID(TABSPageItemID& RecordID, int64_t Position) {
  DiskRecordManager()->PositionToRecordID(RecordID, Position);
}

void TABSDiskTableData::ClearBlobsCacheInRecordBuffer(uint8_t* Buffer) {
  TLockGuard lock(this);
  TABSTableData::ClearBLOBFieldsInRecordBuffer(Buffer);
}

// --- multi-user reads ---

void TABSDiskTableData::SyncTemporaryIndexes(TABSCursor* Cursor) {
  bool changed = false;
  FIndexManager->SynchronizeTemporaryIndexes(Cursor, changed);
  // These pages are outside the transaction on the database file, so they are applied at once, and
  // not at all if nothing changed.
  if (changed && FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(CursorSessionID(Cursor));
}

template <class F>
auto TABSDiskTableData::ReadLocked(TABSCursor* Cursor, const TABSError& ErrorCode, bool SyncIndexes, F Operation) {
  // Single-user reads run directly, without the table lock object or a reload. An operation that
  // needs the object lock in that mode must take it itself.
  if (!MultiUser()) return Operation();
  TLockGuard lock(this);
  const int32_t s = CursorSessionID(Cursor);
  if (!LockTable(s, ltS, 2250, 40, true)) throw EABSException(ErrorCode);
  // Declared before the work scope and so destroyed after it: ltS is held until the operation and
  // the work on the table have both ended, also when they raise.
  struct TUnlock {
    TABSDiskTableData* T;
    int32_t S;
    ~TUnlock() {
      try {
        T->UnlockTable(S, ltS, false);
      } catch (...) {
      }
    }
  } unlock{this, s};
  // Work on this table begins before its state is loaded, so that the load
  // checks the file instead of trusting an outer table's state.
  TWorkWithTable work(PagesCache(), s, FTableID);
  LoadMostUpdated(s);
  // Comes after the load, so that the temporary indexes are compared with the current table state.
  if (SyncIndexes) SyncTemporaryIndexes(Cursor);
  return Operation();
}

TABSGetRecordResult TABSDiskTableData::GetRecordBuffer(TABSCursor* Cursor, TABSGetRecordMode GetRecordMode) {
  try {
    return ReadLocked(Cursor, ABSErr::TableIsLockedGetRecordBuffer, true,
                      [&] { return TABSScanTableData::GetRecordBuffer(Cursor, GetRecordMode); });
  } catch (const EABSException& e) {
    // A refused lock is reported as a result, not an exception; every other error passes through.
    if (e.NativeError() == 20213) return grrError;
    throw;
  }
}

bool TABSDiskTableData::ScanRecords(TABSCursor* Cursor, const TABSRecordVisitor& Visit) {
  // False means that nothing was visited and the caller has to step through the records itself.
  if (!IsScanWalkable(Cursor)) return false;
  try {
    return ReadLocked(Cursor, ABSErr::TableIsLockedGetRecordBuffer, false,
                      [&] { return TABSScanTableData::ScanRecords(Cursor, Visit); });
  } catch (const EABSException& e) {
    // Locked by another process before anything was visited: the caller's
    // steps meet the lock as they always have.
    if (e.NativeError() == 20213) return false;
    throw;
  }
}

int32_t TABSDiskTableData::ReadKeyView(TABSCursor* Cursor) {
  // -1 tells the caller to take an ordinary step. After this test ReadLocked runs its single-user
  // branch, so no lock is taken below.
  if (MultiUser()) return -1;
  try {
    return ReadLocked(Cursor, ABSErr::TableIsLockedGetRecordBuffer, true,
                      [&] { return TABSScanTableData::ReadKeyView(Cursor); });
  } catch (const EABSException& e) {
    if (e.NativeError() == 20213) return -1;  // the step meets the lock as always
    throw;
  }
}

bool TABSDiskTableData::StartForwardWalk(TABSCursor* Cursor, TABSForwardWalk& Walk, bool AtCurrent, uint8_t* Into,
                                         TABSForwardWalk::TStep& Step) {
  // Refused in multi-user mode before the walk is touched. The caller then steps by itself, and
  // GetRecordBuffer takes ltS for each step.
  return !MultiUser() && TABSScanTableData::StartForwardWalk(Cursor, Walk, AtCurrent, Into, Step);
}

// Unlike GetRecordBuffer, a refused lock raises here, since false already means that no record was
// found.
bool TABSDiskTableData::Locate(TABSCursor* Cursor, TABSExpression* SearchExpression) {
  return ReadLocked(Cursor, ABSErr::TableIsLockedLocate, true,
                    [&] { return TABSScanTableData::Locate(Cursor, SearchExpression); });
}

bool TABSDiskTableData::FindKey(TABSCursor* Cursor, TABSSearchCondition SearchCondition) {
  return ReadLocked(Cursor, ABSErr::TableIsLockedFindKey, true,
                    [&] { return TABSScanTableData::FindKey(Cursor, SearchCondition); });
}

void TABSDiskTableData::SetRecNo(TABSCursor* Cursor, int64_t RecNo) {
  ReadLocked(Cursor, ABSErr::TableIsLockedSetRecNo, true, [&] { TABSScanTableData::SetRecNo(Cursor, RecNo); });
}

int64_t TABSDiskTableData::GetRecNo(TABSCursor* Cursor) {
  return ReadLocked(Cursor, ABSErr::TableIsLockedGetRecNo, true, [&] { return TABSScanTableData::GetRecNo(Cursor); });
}

void TABSDiskTableData::InternalSetRecNo(TABSCursor* Cursor, int64_t RecNo) {
  ReadLocked(Cursor, ABSErr::TableIsLockedInternalSetRecNo, false, [&] {
    // ReadLocked does not take this lock in single-user mode, so it is taken here; in multi-user
    // mode it simply nests.
    TLockGuard lock(this);
    // Numbers count records in physical order, not in the cursor's view, which is why no index
    // needs synchronizing. The found id goes straight into the cursor.
    DiskRecordManager()->SetRecNo(CursorSessionID(Cursor), RecNo, Cursor->CurrentRecordID);
  });
}

int64_t TABSDiskTableData::InternalGetRecNo(TABSCursor* Cursor) {
  return ReadLocked(Cursor, ABSErr::TableIsLockedInternalGetRecNo, false, [&] {
    TLockGuard lock(this);
    int64_t n = 0;
    DiskRecordManager()->GetRecNo(CursorSessionID(Cursor), Cursor->CurrentRecordID, n);
    return n;
  });
}

// In multi-user mode the counters are reloaded under ltS first, so the count includes the
// committed work of other processes.
int64_t TABSDiskTableData::InternalGetRecordCount(TABSCursor* Cursor) {
  return ReadLocked(Cursor, ABSErr::TableIsLockedInternalGetRecordCount, false, [&] {
    TLockGuard lock(this);
    return FRecordManager->RecordCount();
  });
}

// Takes no lock and loads nothing: the count is the one last loaded or changed in memory. For a
// current value the caller has to be inside a locked read.
int64_t TABSDiskTableData::RecordCountForRead(TABSCursor*) { return FRecordManager->RecordCount(); }

void TABSDiskTableData::PrefetchRecord(const TABSPageItemID& RecordID) {
  // Just a hint, so a closed table is no error.
  if (FRecordManager) DiskRecordManager()->PrefetchRecord(RecordID);
}

int64_t TABSDiskTableData::LastAutoincValue(int32_t FieldNo, TABSBaseSession* Session) {
  return FFieldManager->GetLastAutoinc(Session, FieldNo);
}

void TABSDiskTableData::RaiseLastAutoincs(TABSCursor* Cursor, const std::vector<int64_t>& Values) {
  TLockGuard lock(this);
  // Does nothing in multi-user mode or on a closed table.
  if (MultiUser() || !FTableMostUpdatedFile || !FRecordManager) return;
  DiskDatabaseData()->CheckWritable();
  const std::vector<int64_t> before = FFieldManager->LastAutoIncValues();
  TABSTableData::RaiseLastAutoincs(Cursor, Values);
  // Compares the counters before and after, so that values which raise nothing cost no write and
  // no apply.
  if (FFieldManager->LastAutoIncValues() == before) return;
  const int32_t s = CursorSessionID(Cursor);
  SaveMostUpdated(s);
  ApplyChanges(s, CursorInTransaction(Cursor));
}

void TABSDiskTableData::Rollback(int32_t SessionID) {
  TLockGuard lock(this);
  // The count, state and counters in memory still include the undone work until they are reread,
  // and the base step below should meet the restored ones.
  if (FTableMostUpdatedFile && FRecordManager) LoadMostUpdated(SessionID);
  if (FTemporaryPageManager) FTemporaryPageManager->CancelChanges(SessionID);
  TABSTableData::Rollback(SessionID);
  // The cancel above dropped the undone changes; this keeps what the base step itself did to the
  // temporary pages.
  if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(SessionID);
}

// After true the object is gone: the caller must not touch it again, nor hold a TLockGuard on it,
// whose destructor would use it. It has to have been made with new.
bool TABSDiskTableData::FreeIfNoCursorsConnected() {
  if (!FCursorList.empty()) return false;
  delete this;
  return true;
}

// --- BLOBs ---

void TABSDiskTableData::WriteBLOBFieldToRecordBuffer(TABSCursor* Cursor, int32_t FieldNo, TABSStream* BLOBStream) {
  TLockGuard lock(this);
  // Changes the record buffer alone. The BLOB reaches the database when InsertRecord or
  // UpdateRecord calls WriteBlobs.
  FBlobManager->CopyBlobFromStreamToRecordBuffer(Cursor->FCurrentRecordBuffer, FieldNo, BLOBStream);
}

void TABSDiskTableData::ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) {
  TLockGuard lock(this);
  if (FBlobManager) FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, FieldNo, false);
}

void TABSDiskTableData::ClearModifiedBLOBFieldsInRecordBuffer(uint8_t* RecordBuffer) {
  TLockGuard lock(this);
  if (!FBlobManager || !FFieldManager->BlobFieldsPresent()) return;
  const TABSFieldDefs& defs = FFieldManager->FieldDefs();
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (defs[i]->IsBLOB()) FBlobManager->ClearBlobInRecordBuffer(RecordBuffer, i, true);
}

// Layers three streams: a temporary one with the stored bytes, a compressing one over it and a
// local one that ties both to the cursor and field. The caller owns the result.
TABSStream* TABSDiskTableData::InternalCreateBlobStream(TABSCursor* Cursor, bool, int32_t FieldNo,
                                                        TABSBLOBOpenMode OpenMode) {
  TLockGuard lock(this);
  TWorkWithTable work(PagesCache(), CursorSessionID(Cursor), FTableID);
  const TABSFieldDef& f = *FFieldManager->FieldDefs()[FieldNo];
  if (f.BLOBBlockSize == 0) throw EABSException(ABSErr::StreamBlockSizeInternalCreateBlobStream);
  TABSBLOBDescriptor d{};
  d.BlockSize = f.BLOBBlockSize;
  d.CompressionAlgorithm = uint8_t(f.BLOBCompressionAlgorithm);
  d.CompressionMode = f.BLOBCompressionMode;
  auto temp = std::make_unique<TABSTemporaryStream>(FDisableTempFiles);
  uint8_t* rec = Cursor->FCurrentRecordBuffer;
  // Starts an empty BLOB when writing, when there is no record or when the field is null.
  // Otherwise the stored bytes and their descriptor are loaded first.
  const bool create = OpenMode == bomWrite || !rec || IsFieldNull(rec, FieldNo);
  if (!create) {
    try {
      FBlobManager->CopyBlobFromRecordBufferToStream(CursorSessionID(Cursor), rec, FieldNo, d, *temp);
      // The copy leaves the position at the end, while the compressed stream is to start at the
      // beginning.
      temp->Seek(0, soBeginning);
      if (d.UncompressedSize < 0) throw EABSException(ABSErr::InvalidBlobFieldSize);
    } catch (...) {
      // Clears what the failed load may have left in the record buffer before the error goes on.
      FBlobManager->ClearBlobInRecordBuffer(rec, FieldNo, true);
      throw;
    }
  }
  // temp gives up ownership after the construction, so a constructor that raises does not leak it.
  auto compressed = std::make_unique<TABSCompressedBLOBStream>(temp.get(), d, create, false);
  temp.release();  // the local stream frees it with the compressed stream
  return new TABSLocalBLOBStream(compressed.release(), Cursor, OpenMode, FieldNo);
}

void TABSDiskTableData::GetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                          TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  TLockGuard lock(this);
  TWorkWithTable work(PagesCache(), CursorSessionID(Cursor), FTableID);
  FBlobManager->GetDirectBlobInfoFromRecordBuffer(CursorSessionID(Cursor), RecordBuffer, FieldNo, BLOBDescriptor,
                                                  pBlobData);
}

void TABSDiskTableData::SetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                          TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  TLockGuard lock(this);
  // A null buffer means the cursor's current record.
  uint8_t* rec = RecordBuffer ? RecordBuffer : Cursor->FCurrentRecordBuffer;
  FBlobManager->SetDirectBlobInfoFromRecordBuffer(rec, FieldNo, BLOBDescriptor, pBlobData);
}

void TABSDiskTableData::FreeDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                           TABSBLOBDescriptor&, uint8_t*& pBlobData) {
  TLockGuard lock(this);
  uint8_t* rec = RecordBuffer ? RecordBuffer : Cursor->FCurrentRecordBuffer;
  if (FBlobManager && rec) FBlobManager->FreeBlobCache(rec, FieldNo, false);
  // The pointer may lead into the cache just freed, so the caller's copy is cleared too.
  pBlobData = nullptr;
}

// --- records ---

void TABSDiskTableData::AfterChange(TABSCursor* Cursor, int32_t OldTableState, bool Show,
                                    const TABSPageItemID& RecordID) {
  TABSRecordBitmap* bm = Cursor->FRecordBitmap.get();
  if (!bm || !bm->Active()) return;
  if (Show) bm->ShowRecord(RecordID);
  else bm->HideRecord(RecordID);
  // The stamp moves on just when the bitmap was current before this change. Stamped 7 with an old
  // state of 7, it becomes 8; stamped 6, it stays 6 and is still seen as out of date. A distinct
  // view is not restamped, as one record can alter which of its duplicates is shown.
  if (bm->IsStampedAt(OldTableState) && !Cursor->IsDistinctApplied()) bm->SetTableState(FRecordManager->TableState());
}

bool TABSDiskTableData::InsertRecord(TABSCursor*& Cursor) {
  TLockGuard lock(this);
  DiskDatabaseData()->CheckWritable();
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerDiskTableDataInsertRecord);
  if (!Cursor->FCurrentRecordBuffer) throw EABSException(ABSErr::NilPointerDiskTableDataInsertRecord2);
  const int32_t s = CursorSessionID(Cursor);
  TWorkWithTable work(PagesCache(), s, FTableID);
  if (MultiUser()) SyncTemporaryIndexes(Cursor);
  // Read before the record is added, since AfterChange needs the state from before the change.
  const int32_t state = FRecordManager->TableState();
  // BLOBs go first, so that the buffer AddRecord stores already refers to them.
  FBlobManager->WriteBlobs(s, Cursor->FCurrentRecordBuffer);
  if (!FRecordManager->AddRecord(s, Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID)) return false;
  try {
    FIndexManager->InsertRecord(Cursor);
  } catch (...) {
    // No record without its keys: outside a transaction or batch every page
    // change of the insert goes; inside one the record is taken out again.
    if (!CursorInTransaction(Cursor) && !Cursor->InBatchUpdate()) {
      // The cancel undoes the pages but not the counters in memory, so these are reread right
      // after.
      CancelChanges(s, false);
      LoadMostUpdated(s);
    } else {
      // DeleteRecord takes the id by reference and may change it, so it gets a copy and the cursor
      // keeps its own.
      TABSPageItemID id = Cursor->CurrentRecordID;
      FRecordManager->DeleteRecord(s, id);
    }
    throw;
  }
  // A record outside the cursor's filter or range is stored all the same, but hidden in its
  // bitmap.
  const bool show = !Cursor->IsViewRestricted() || IsRecordAccepted(Cursor);
  AfterChange(Cursor, state, show, Cursor->CurrentRecordID);
  Cursor->FirstPosition = Cursor->LastPosition = false;
  SaveMostUpdated(s);
  // In a batch the caller applies once at the end; a crash or cancel before that loses the whole
  // batch, not part of it.
  if (!Cursor->InBatchUpdate()) ApplyChanges(s, CursorInTransaction(Cursor));
  return true;
}

bool TABSDiskTableData::UpdateRecord(TABSCursor* Cursor) {
  TLockGuard lock(this);
  DiskDatabaseData()->CheckWritable();
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerDiskTableDataUpdateRecord);
  if (!Cursor->FCurrentRecordBuffer) throw EABSException(ABSErr::NilPointerDiskTableDataUpdateRecord2);
  const int32_t s = CursorSessionID(Cursor);
  TWorkWithTable work(PagesCache(), s, FTableID);
  if (MultiUser()) {
    // Other processes may have changed the table since the last read, so state and count are
    // refreshed before they are built on.
    LoadMostUpdated(s);
    SyncTemporaryIndexes(Cursor);
  }
  const int32_t state = FRecordManager->TableState();
  // The indexes take the old key from the edit buffer; without one the
  // stored record is it.
  std::vector<uint8_t> old;
  // Lends the cursor a temporary edit buffer and takes it back on every exit. It is declared after
  // old, so the pointer is cleared before the bytes are freed.
  struct TEditBuffer {
    TABSCursor* C;
    bool Set;
    ~TEditBuffer() {
      if (Set) C->FEditRecordBuffer = nullptr;
    }
  } edit{Cursor, Cursor->FEditRecordBuffer == nullptr};
  if (edit.Set) {
    old.assign(size_t(FRecordManager->RecordBufferSize()), 0);
    TABSNavigationInfo n{};
    n.GetRecordMode = grmCurrent;
    // No index: the record is read by its id.
    n.IndexID = -1;
    n.RecordID = Cursor->CurrentRecordID;
    n.RecordBuffer = old.data();
    FRecordManager->GetRecordBuffer(s, n);
    // The record is gone. Returning here leaves the indexes untouched.
    if (n.GetRecordResult != grrOK) return false;
    Cursor->FEditRecordBuffer = old.data();
  }
  // The index manager is called twice around the store, with true before and false after. The
  // second call follows on each path, whether the store succeeds, finds no record or raises, so
  // keep the pair together.
  FIndexManager->UpdateRecord(Cursor, true);
  bool updated = false;
  try {
    FBlobManager->WriteBlobs(s, Cursor->FCurrentRecordBuffer);
    updated = FRecordManager->UpdateRecord(s, Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID);
  } catch (...) {
    FIndexManager->UpdateRecord(Cursor, false);
    throw;
  }
  FIndexManager->UpdateRecord(Cursor, false);
  if (!updated) return false;
  const bool show = !Cursor->IsViewRestricted() || IsRecordAccepted(Cursor);
  AfterChange(Cursor, state, show, Cursor->CurrentRecordID);
  SaveMostUpdated(s);
  if (!Cursor->InBatchUpdate()) ApplyChanges(s, CursorInTransaction(Cursor));
  return true;
}

bool TABSDiskTableData::DeleteRecord(TABSCursor* Cursor) {
  TLockGuard lock(this);
  DiskDatabaseData()->CheckWritable();
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerDiskTableDataDeleteRecord);
  const int32_t s = CursorSessionID(Cursor);
  TWorkWithTable work(PagesCache(), s, FTableID);
  if (MultiUser()) {
    LoadMostUpdated(s);
    SyncTemporaryIndexes(Cursor);
  }
  // Where the cursor goes: the next record of its view, else the prior,
  // else before the first.
  TABSCursorPosition next{true, false, {}};
  if (!Cursor->FNoPositionAfterDelete) {
    TABSCursorPosition* saved = Cursor->SavePosition();
    uint8_t* own = Cursor->FCurrentRecordBuffer;
    uint8_t* scratch = Cursor->AllocateRecordBuffer();
    // The search reads neighbours into a scratch buffer, because the record to be deleted is still
    // needed below for its BLOBs and index keys.
    Cursor->FCurrentRecordBuffer = scratch;
    // Brings back the buffer and position even if the search raises, so the code below works on
    // the record to be deleted and not on its neighbour.
    struct TRestore {
      TABSCursor* C;
      uint8_t* Own;
      uint8_t* Scratch;
      TABSCursorPosition* Saved;
      ~TRestore() {
        C->FCurrentRecordBuffer = Own;
        C->FreeRecordBuffer(Scratch);
        C->RestorePosition(Saved);
        C->FreePosition(Saved);
      }
    } restore{Cursor, own, scratch, saved};
    // Calls the inherited method directly: state and temporary indexes are already up to date, so
    // the locking and reloading of ReadLocked is not wanted here.
    if (TABSScanTableData::GetRecordBuffer(Cursor, grmNext) == grrOK) {
      next = {false, false, Cursor->CurrentRecordID};
    } else {
      // The failed step may have moved the cursor, so the search backwards starts again from the
      // saved record.
      Cursor->RestorePosition(saved);
      if (TABSScanTableData::GetRecordBuffer(Cursor, grmPrior) == grrOK) next = {false, false, Cursor->CurrentRecordID};
    }
  }
  uint8_t* rec = Cursor->FCurrentRecordBuffer;
  TABSTableData::ClearBLOBFieldsInRecordBuffer(rec);
  FBlobManager->DeleteBlobs(s, rec);
  // Keys go while the record still exists and the cursor's buffer holds its values.
  FIndexManager->DeleteRecord(Cursor);
  const int32_t state = FRecordManager->TableState();
  // A copy, as DeleteRecord may change the id it is given and AfterChange still needs the
  // original.
  TABSPageItemID id = Cursor->CurrentRecordID;
  if (!FRecordManager->DeleteRecord(s, id)) return false;
  SaveMostUpdated(s);
  if (!Cursor->InBatchUpdate()) ApplyChanges(s, CursorInTransaction(Cursor));
  AfterChange(Cursor, state, false, Cursor->CurrentRecordID);
  // Last, because the steps above rely on the cursor still naming the deleted record.
  Cursor->RestorePosition(&next);
  return true;
}

// --- locks ---

bool TABSDiskTableData::LockTable(int32_t SessionID, TABSLockType LockType, int32_t TryCount, int32_t Delay,
                                  bool AllowXIRWAfterSIRW) {
  // Without other processes there is nothing to lock out, so the request counts as granted.
  if (!MultiUser() || !FTableLocksFile) return true;
  if (!DiskDatabaseData()->TableLockManager()->LockTable(SessionID, LockType, *FTableLocksFile, TryCount, Delay, false,
                                                         AllowXIRWAfterSIRW))
    return false;
  // The cache is told after the lock is really held. ltS and ltRW are the two under which
  // LoadMostUpdated may rely on an earlier load; other types are not reported.
  if (TABSDiskTablePagesCacheManager* cache = PagesCache()) {
    if (LockType == ltS) cache->TableIsSLocked(SessionID, FTableID);
    if (LockType == ltRW) cache->TableIsRWLocked(SessionID, FTableID);
  }
  return true;
}

bool TABSDiskTableData::UnlockTable(int32_t SessionID, TABSLockType LockType, bool IgnoreIfNoLock) {
  if (!MultiUser() || !FTableLocksFile) return true;
  if (!DiskDatabaseData()->TableLockManager()->UnlockTable(SessionID, LockType, *FTableLocksFile, IgnoreIfNoLock))
    return false;
  // Reported after a successful release. From then on loaded state no longer counts as protected,
  // and the next LoadMostUpdated checks the file again.
  if (TABSDiskTablePagesCacheManager* cache = PagesCache()) {
    if (LockType == ltS) cache->TableIsSUnlocked(SessionID, FTableID);
    if (LockType == ltRW) cache->TableIsRWUnlocked(SessionID, FTableID);
  }
  return true;
}

bool TABSDiskTableData::LockRecord(int32_t SessionID, const TABSPageItemID& RecordID, int32_t TryCount, int32_t Delay) {
  // Granted without a lock in single-user mode, like LockTable, and UnlockRecord matches it by
  // having nothing to release.
  if (!MultiUser() || !FTableLocksFile) return true;
  return DiskDatabaseData()->TableLockManager()->LockRecord(SessionID, *FTableLocksFile, RecordID, TryCount, Delay);
}

bool TABSDiskTableData::UnlockRecord(int32_t SessionID, const TABSPageItemID& RecordID) {
  if (!MultiUser() || !FTableLocksFile) return true;
  return DiskDatabaseData()->TableLockManager()->UnlockRecord(SessionID, *FTableLocksFile, RecordID);
}

bool TABSDiskTableData::IsRecordLocked(int32_t SessionID, const TABSPageItemID& RecordID) {
  // False here where the lock calls return true: with no lock kept, no record can be locked.
  if (!MultiUser() || !FTableLocksFile) return false;
  return DiskDatabaseData()->TableLockManager()->IsRecordLocked(SessionID, *FTableLocksFile, RecordID);
}

}  // namespace qd4
