/*
 * Holds whole tables in process memory: records sit in slots of a record manager, index pages in a
 * memory page manager, and each BLOB value in a heap block of its own that records refer to by
 * number. Insert, update and delete change the record, the indexes and the cursor's view under the
 * table data lock, then journal how to undo it. Outside a transaction or batch the journal is
 * committed at once; otherwise a later commit or cancel ends it. A BLOB value is pending until a
 * stored record refers to it, and one dropped by a record is freed only at commit.
 */
#include "db/storage/engines/ABSMemoryEngine.h"

#include <cstring>

#include "db/core/ABSBlobStream.h"
#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/storage/cursors/ABSConstraintManager.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/pages/ABSMemoryPageManager.h"
#include "db/storage/records/ABSLocalBLOBStream.h"
#include "db/storage/records/ABSMemoryRecordManager.h"

namespace qd4 {

namespace {

// The stored record before a change, copied to the end of the journal's
// images, where the journal keeps it; dropped again unless Keep is set
// (a change that fails or is refused leaves no image).
struct TOldImage {
  std::vector<uint8_t>& Images;
  // At is an offset and not a pointer because the vector may move its storage when it grows; the
  // journal entry stores the same offset.
  const size_t At, Size;
  bool Keep = false;
  TOldImage(std::vector<uint8_t>& I, const uint8_t* Stored, size_t N) : Images(I), At(I.size()), Size(N) {
    I.insert(I.end(), Stored, Stored + N);
  }
  ~TOldImage() {
    // Cutting back to At removes this image and whatever follows it, so nothing else may be
    // appended to Images while an unkept image exists.
    if (!Keep) Images.resize(At);
  }
  TOldImage(const TOldImage&) = delete;
  TOldImage& operator=(const TOldImage&) = delete;
  uint8_t* Data() { return Images.data() + At; }
};

// The compressed length is not stored: it is the size of the block less this header. 100
// compressed bytes take a block of 112, and 112 - 12 gives the 100 back.
constexpr int32_t kBlobHeaderSize = 12;  // NumBlocks int32, UncompressedSize int64

void PutBlobHeader(uint8_t* b, const TABSBLOBDescriptor& d) {
  const int32_t blocks = int32_t(d.NumBlocks);
  std::memcpy(b, &blocks, 4);
  // The 8-byte size starts at offset 4, which need not be aligned for it, so both directions go
  // through memcpy.
  std::memcpy(b + 4, &d.UncompressedSize, 8);
}

void GetBlobHeader(const uint8_t* b, TABSBLOBDescriptor& d) {
  int32_t blocks;
  std::memcpy(&blocks, b, 4);
  std::memcpy(&d.UncompressedSize, b + 4, 8);
  d.NumBlocks = blocks;
}

int32_t SessionOf(const TABSCursor* Cursor) { return CursorSessionID(Cursor); }
bool InTransaction(const TABSCursor* Cursor) { return CursorInTransaction(Cursor); }
using TLockGuard = TABSTableDataLock;

}  // namespace

// --- database ---

TABSMemoryDatabaseData::TABSMemoryDatabaseData() { FDatabaseName = u"MEMORY"; }

void TABSMemoryDatabaseData::ConnectSession(TABSBaseSession* Session) {
  // Every session connected here shares ID 0, assigned before the base class registers the
  // session.
  Session->FSessionID = 0;
  TABSDatabaseData::ConnectSession(Session);
}

TABSTableData* TABSMemoryDatabaseData::CreateTableData(TABSCursor* Cursor) {
  auto* t = new TABSMemoryTableData(this, 1000);
  t->SetTableName(Cursor->FTableName);
  return t;
}

void TABSMemoryDatabaseData::Commit(int32_t SessionID, bool) {
  TCriticalSectionGuard g(FCSect);
  // Loops over a copy of the list, so a change to FTableDataList meanwhile cannot invalidate the
  // iteration. The database lock is taken first and each table's lock inside it; other code that
  // needs both must keep that order.
  for (TABSTableData* t : std::vector<TABSTableData*>(FTableDataList))
    static_cast<TABSMemoryTableData*>(t)->CommitSession(SessionID);
}

void TABSMemoryDatabaseData::Rollback(int32_t SessionID) {
  TCriticalSectionGuard g(FCSect);
  for (TABSTableData* t : std::vector<TABSTableData*>(FTableDataList)) {
    // The table's own journal is undone before the base class's Rollback runs for the same table.
    static_cast<TABSMemoryTableData*>(t)->RollbackSession(SessionID);
    t->Rollback(SessionID);
  }
}

TABSMemoryDatabaseData& MemoryDatabaseData() { return ProcessDatabaseData<TABSMemoryDatabaseData>(); }

// --- table data ---

TABSMemoryTableData::TABSMemoryTableData(TABSDatabaseData* aDatabaseData, int32_t AllocRecordsBy)
    : TABSScanTableData(aDatabaseData),
      FMemoryPageManager(std::make_unique<TABSMemoryPageManager>()),
      FAllocRecordsBy(AllocRecordsBy) {
  // FPageManager is a second, non-owning pointer to the page manager that FMemoryPageManager owns.
  FPageManager = FMemoryPageManager.get();
  FDisableTempFiles = true;
}

TABSMemoryTableData::~TABSMemoryTableData() {
  EmptyBeforeFree(FMemoryPageManager.get());
  ReleaseAllBlobs();
  // The managers use the page manager, which goes first otherwise.
  FreeManagers();
}

TABSMemoryRecordManager* TABSMemoryTableData::MemoryRecordManager() const {
  // The cast holds because CreateRecordManager installs this type. The result is null until a
  // record manager has been made.
  return static_cast<TABSMemoryRecordManager*>(FRecordManager.get());
}

void TABSMemoryTableData::CreateRecordManager() {
  // The old manager is destroyed first, so the storage of both never exists at once; if making the
  // new one throws, FRecordManager stays null.
  FRecordManager.reset();
  FRecordManager = std::make_unique<TABSMemoryRecordManager>(GetRecordBufferSize(), FAllocRecordsBy);
}

void TABSMemoryTableData::CreateIndexManager(TABSIndexDefs& IndexDefs) {
  CreateBaseIndexManager(FMemoryPageManager.get(), IndexDefs);
}

void TABSMemoryTableData::CreateTable(TABSCursor* Cursor, TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs,
                                      TABSConstraintDefs& ConstraintDefs) {
  // Refused before anything of the table has been changed.
  if (FieldDefs.Count() <= 0) throw EABSException(ABSErr::ErrorCreatingTableCreateTable);
  FTableName = Cursor->FTableName;
  CreateFieldManager(FieldDefs);
  CreateIndexManager(IndexDefs);
  CreateConstraintManager(ConstraintDefs);
  CreateRecordManager();
  InitCursorRecordLayout(Cursor);
  FIndexManager->CreateIndexesByIndexDefs(Cursor);
  // Outside a transaction the new index pages are applied right away. Inside one they wait for
  // EndJournal, which applies or cancels them with the other changes.
  if (Cursor && !InTransaction(Cursor)) FMemoryPageManager->ApplyChanges(SessionOf(Cursor));
}

void TABSMemoryTableData::DeleteTable(TABSCursor* Cursor, bool DesignMode) {
  TABSTableData::DeleteTable(Cursor, DesignMode);
  // In design mode the object survives while cursors are still attached to it. Otherwise it
  // destroys itself on the next line, so a caller must not touch it after this call.
  if (DesignMode && !FCursorList.empty()) return;
  delete this;
}

void TABSMemoryTableData::ReleaseAllBlobs() {
  for (uint8_t*& b : FBlobs)
    if (b) EngineMemoryManager().FreeAndNillMem(b);
  // References are positions in FBlobs, so each list that holds references has to be cleared
  // together with it; a leftover number would later name an unrelated value.
  FBlobs.clear();
  FFreeBlobRefs.clear();
  FPendingBlobs.clear();
  FReleaseOnCommit.clear();
}

void TABSMemoryTableData::EmptyTable(TABSCursor*) {
  TLockGuard lock(this);
  TABSTableData::EmptyTable(nullptr);
  // Emptying is not transactional: the journal goes with the records, and
  // with them every BLOB value of the table.
  ClearJournal();
  ReleaseAllBlobs();
  if (FRecordManager) FRecordManager->Empty(kNoSessionID);
  FMemoryPageManager->ApplyChanges(kNoSessionID);
}

void TABSMemoryTableData::CloseTable(TABSCursor* Cursor) {
  TLockGuard lock(this);
  TABSTableData::CloseTable(Cursor);
}

int64_t TABSMemoryTableData::GetMaxRecordPosition(int32_t) {
  TABSMemoryRecordManager* m = MemoryRecordManager();
  // Slots count from 0, so a last slot of 41 gives 42, and an empty table or one without a record
  // manager gives 0. This bounds slot numbers and is not a record count.
  return m && m->RecordCount() > 0 ? int64_t(m->LastRecordID()) + 1 : 0;
}

// --- BLOB values ---

uint32_t TABSMemoryTableData::BlobRef(const uint8_t* RecordBuffer, int32_t FieldNo) const {
  // References start at 1: reference r means FBlobs[r - 1], and 0 means no value.
  uint32_t r;
  std::memcpy(&r, RecordBuffer + FFieldManager->FieldDefs()[FieldNo]->MemoryOffset, 4);
  return r;
}

void TABSMemoryTableData::SetBlobRef(uint8_t* RecordBuffer, int32_t FieldNo, uint32_t Ref) {
  std::memcpy(RecordBuffer + FFieldManager->FieldDefs()[FieldNo]->MemoryOffset, &Ref, 4);
  // The null flag is kept in step with the reference, so a field that is not null has a nonzero
  // reference.
  SetFieldNull(RecordBuffer, FieldNo, Ref == 0);
}

// Allocates before touching the slot lists, so a throwing allocation leaves them as they were. A
// freed slot is reused first: with three slots and reference 2 free, the value goes to FBlobs[1]
// and 2 is returned; with none free it becomes reference 4. The caller fills in header and data.
uint32_t TABSMemoryTableData::NewBlob(int64_t CompressedSize) {
  uint8_t* b = static_cast<uint8_t*>(EngineMemoryManager().AllocMem(kBlobHeaderSize + CompressedSize));
  uint32_t r;
  if (!FFreeBlobRefs.empty()) {
    r = FFreeBlobRefs.back();
    FFreeBlobRefs.pop_back();
    FBlobs[r - 1] = b;
  } else {
    FBlobs.push_back(b);
    r = uint32_t(FBlobs.size());
  }
  // Pending means that no stored record refers to the value yet, so clearing the field in the edit
  // buffer may free it.
  FPendingBlobs.insert(r);
  return r;
}

void TABSMemoryTableData::FreeBlob(uint32_t Ref) {
  // Zero, out-of-range and already freed references are ignored, which also keeps a reference from
  // entering FFreeBlobRefs twice. A freed slot is recognised only until NewBlob reuses it.
  if (Ref == 0 || Ref > FBlobs.size() || !FBlobs[Ref - 1]) return;
  EngineMemoryManager().FreeAndNillMem(FBlobs[Ref - 1]);
  FFreeBlobRefs.push_back(Ref);
  FPendingBlobs.erase(Ref);
}

uint8_t* TABSMemoryTableData::BlobBuffer(uint32_t Ref, const TABSError& NilCode) const {
  if (Ref == 0 || Ref > FBlobs.size() || !FBlobs[Ref - 1]) throw EABSException(NilCode);
  return FBlobs[Ref - 1];
}

std::vector<uint32_t> TABSMemoryTableData::BlobRefsOf(const uint8_t* RecordBuffer) const {
  std::vector<uint32_t> refs;
  // Every BLOB value the table ever held has its slot in FBlobs: without
  // one no record refers to any (a table of no BLOB columns, say).
  if (!FFieldManager || FBlobs.empty()) return refs;
  const TABSFieldDefs& defs = FFieldManager->FieldDefs();
  // Null fields are skipped, so their four bytes are never taken for a reference.
  for (int32_t i = 0; i < defs.Count(); ++i)
    if (defs[i]->IsBLOB() && !IsFieldNull(RecordBuffer, i)) refs.push_back(BlobRef(RecordBuffer, i));
  return refs;
}

// Five slots with two free give 3. Pending values and values waiting for commit to be released are
// counted too.
int32_t TABSMemoryTableData::BlobValueCount() const { return int32_t(FBlobs.size() - FFreeBlobRefs.size()); }

// Called once the record is stored: its values then belong to the record, and clearing the field
// in a buffer no longer frees them.
void TABSMemoryTableData::AdoptPending(const uint8_t* RecordBuffer) {
  if (FPendingBlobs.empty()) return;
  for (uint32_t r : BlobRefsOf(RecordBuffer)) FPendingBlobs.erase(r);
}

void TABSMemoryTableData::ClearBLOBFieldInRecordBuffer(uint8_t* RecordBuffer, int32_t FieldNo) {
  if (!FFieldManager || !FFieldManager->BlobFieldsPresent() || IsFieldNull(RecordBuffer, FieldNo)) return;
  const uint32_t r = BlobRef(RecordBuffer, FieldNo);
  if (r == 0) throw EABSException(ABSErr::NilPointerClearBLOBFieldInRecordBuffer);
  // Only a pending value is freed here. One that a stored record owns is merely detached from the
  // buffer; UpdateRecord later finds it missing and queues it for release, so a rollback can still
  // bring it back.
  if (FPendingBlobs.count(r)) FreeBlob(r);
  SetFieldNull(RecordBuffer, FieldNo, true);
}

void TABSMemoryTableData::WriteBLOBFieldToRecordBuffer(TABSCursor* Cursor, int32_t FieldNo, TABSStream* BLOBStream) {
  TLockGuard lock(this);
  auto* local = dynamic_cast<TABSLocalBLOBStream*>(BLOBStream);
  // A stream opened for writing counts as modified: the local stream does
  // not track its writes.
  if (!BLOBStream->Modified() && !(local && local->OpenMode() != bomRead)) return;
  uint8_t* rec = Cursor->FCurrentRecordBuffer;
  // Frees the value left by an earlier write in the same edit, which would otherwise stay pending
  // with nothing referring to it.
  ClearBLOBFieldInRecordBuffer(rec, FieldNo);
  // An empty stream makes the field null and takes no block.
  if (BLOBStream->Size() == 0) {
    SetBlobRef(rec, FieldNo, 0);
    return;
  }
  auto* compressed = dynamic_cast<TABSCompressedBLOBStream*>(local ? local->TemporaryStream() : BLOBStream);
  if (!compressed) throw EABSException(ABSErr::NilPointerWriteBLOBFieldToRecordBuffer);
  // The bytes are copied in their compressed form; only the descriptor tells the uncompressed size
  // and block count.
  TStream& under = *compressed->CompressedStream();
  const int64_t n = under.Size();
  const uint32_t r = NewBlob(n);
  uint8_t* b = FBlobs[r - 1];
  const TABSBLOBDescriptor& d = compressed->BLOBDescriptor();
  PutBlobHeader(b, d);
  under.Seek(0, soBeginning);
  const int64_t got = n > 0 ? under.Read(b + kBlobHeaderSize, n) : 0;
  // On a short read the new block is given back. The field was already set to null above, so the
  // buffer does not refer to the freed value.
  if (got != n) {
    FreeBlob(r);
    throw EABSException(ABSErr::CannotReadFromStreamWriteBLOBFieldToRecordBuffer, {int64_t(0), n, n, got});
  }
  SetBlobRef(rec, FieldNo, r);
}

TABSStream* TABSMemoryTableData::InternalCreateBlobStream(TABSCursor* Cursor, bool, int32_t FieldNo,
                                                          TABSBLOBOpenMode OpenMode) {
  TLockGuard lock(this);
  TABSBLOBDescriptor d = NewBLOBDescriptor(FieldNo);
  auto temp = std::make_unique<TABSTemporaryStream>(true);
  const uint8_t* rec = Cursor->FCurrentRecordBuffer;
  // A stream opened for writing, or on a null field or without a record buffer, starts empty and
  // does not read the stored value.
  bool create = OpenMode == bomWrite || !rec || IsFieldNull(rec, FieldNo);
  if (!create) {
    const uint32_t r = BlobRef(rec, FieldNo);
    const uint8_t* b = BlobBuffer(r, ABSErr::NilPointerWriteBLOBFieldToRecordBuffer);
    GetBlobHeader(b, d);
    const int64_t n = EngineMemoryManager().GetMemoryBufferSize(b) - kBlobHeaderSize;
    // The stream works on its own copy, so it does not depend on the table's block after the lock
    // is released, and writing to it changes no record until WriteBLOBFieldToRecordBuffer runs.
    if (n > 0) temp->Write(b + kBlobHeaderSize, n);
    temp->Seek(0, soBeginning);
  }
  return NewLocalBLOBStream(Cursor, std::move(temp), d, create, OpenMode, FieldNo);
}

void TABSMemoryTableData::GetDirectBlobData(TABSCursor*, int32_t FieldNo, uint8_t* RecordBuffer,
                                            TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  TLockGuard lock(this);
  if (!BeginDirectBlobRead(FieldNo, RecordBuffer, BLOBDescriptor, pBlobData)) return;
  const uint8_t* b = BlobBuffer(BlobRef(RecordBuffer, FieldNo), ABSErr::NilPointerMemoryTableDataGetDirectBlobData);
  GetBlobHeader(b, BLOBDescriptor);
  const int64_t n = EngineMemoryManager().GetMemoryBufferSize(b) - kBlobHeaderSize;
  // The descriptor has no compressed size of its own: the copy's block size
  // tells it (GetMemoryBufferSize of pBlobData).
  if (n > 0) {
    // The copy belongs to the caller, who returns it through FreeDirectBlobData.
    pBlobData = static_cast<uint8_t*>(EngineMemoryManager().GetMem(n));
    std::memcpy(pBlobData, b + kBlobHeaderSize, size_t(n));
  }
}

void TABSMemoryTableData::SetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t* RecordBuffer,
                                            TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  TLockGuard lock(this);
  uint8_t* rec = RecordBuffer ? RecordBuffer : Cursor->FCurrentRecordBuffer;
  ClearBLOBFieldInRecordBuffer(rec, FieldNo);
  // The length is taken from the block itself, so pBlobData must come from EngineMemoryManager.
  // The data is copied below and the caller keeps its block.
  const int64_t n = pBlobData ? EngineMemoryManager().GetMemoryBufferSize(pBlobData) : 0;
  // Both sizes must be zero for a null field. With no data but a nonzero uncompressed size, a
  // block holding just the 12-byte header is stored.
  if (n == 0 && BLOBDescriptor.UncompressedSize == 0) {
    SetBlobRef(rec, FieldNo, 0);
    return;
  }
  const uint32_t r = NewBlob(n);
  uint8_t* b = FBlobs[r - 1];
  PutBlobHeader(b, BLOBDescriptor);
  if (n > 0) std::memcpy(b + kBlobHeaderSize, pBlobData, size_t(n));
  SetBlobRef(rec, FieldNo, r);
}

void TABSMemoryTableData::FreeDirectBlobData(TABSCursor*, int32_t, uint8_t*, TABSBLOBDescriptor&, uint8_t*& pBlobData) {
  if (pBlobData) EngineMemoryManager().FreeAndNillMem(pBlobData);
}

// --- journal ---

void TABSMemoryTableData::Journal(TUndo Entry, TABSCursor* Cursor) {
  // Journalling has to be the last step of a change: outside a transaction or batch the commit
  // below frees the released BLOB values and clears the images at once.
  FJournal.push_back(Entry);
  // A batch (one SQL statement) ends as a whole: ApplyChanges or CancelChanges.
  if (!InTransaction(Cursor) && !Cursor->InBatchUpdate()) EndJournal(SessionOf(Cursor), TEnd::Commit);
}

// Entries hold offsets into the images, so both are cleared together.
void TABSMemoryTableData::ClearJournal() {
  FJournal.clear();
  FJournalImages.clear();
  // A very large statement's images are not kept for the next one.
  if (FJournalImages.capacity() > (size_t(16) << 20)) FJournalImages = {};
}

void TABSMemoryTableData::UndoChange(const TUndo& U) {
  TABSMemoryRecordManager& m = *MemoryRecordManager();
  const uint8_t* now = m.RecordAt(U.Slot);
  uint8_t* oldImage = U.OldSize ? FJournalImages.data() + U.OldAt : nullptr;
  // Collected before the slot is changed, because now points at the stored record itself. After
  // removing the old image's references, what remains is what the change brought in: with old {3,
  // 5} and present {3, 8}, only 8 is freed.
  std::vector<uint32_t> introduced = now ? BlobRefsOf(now) : std::vector<uint32_t>{};
  if (oldImage) {
    std::vector<uint32_t> old = BlobRefsOf(oldImage);
    std::erase_if(introduced, [&](uint32_t r) { return std::find(old.begin(), old.end(), r) != old.end(); });
  }
  switch (U.Kind) {
    case TUndo::kInsert: {
      TABSPageItemID id{U.Slot, 0};
      m.DeleteRecord(kNoSessionID, id);
      break;
    }
    case TUndo::kUpdate: m.UpdateRecord(kNoSessionID, oldImage, {U.Slot, 0}); break;
    case TUndo::kDelete:
      // A deletion brought in no values, and those of the restored record must stay.
      introduced.clear();
      m.RestoreRecord(U.Slot, oldImage);
      break;
  }
  // Freed after the switch, when the slot no longer refers to these values.
  for (uint32_t r : introduced) FreeBlob(r);
}

// Ends the whole journal of the table; SessionID is passed on only to the page manager.
void TABSMemoryTableData::EndJournal(int32_t SessionID, TEnd End) {
  if (End == TEnd::Commit) {
    // No undo can need the old values any more, so this is where values dropped by updates and
    // deletes are really freed.
    for (uint32_t r : FReleaseOnCommit) FreeBlob(r);
    FReleaseOnCommit.clear();
    ClearJournal();
    FMemoryPageManager->ApplyChanges(SessionID);
    return;
  }
  // The records about to be restored refer to these values, so the list is dropped without freeing
  // them. Say a record inserted with value 5 was updated to value 8: undoing the update frees 8
  // and brings back 5, and undoing the insert then frees 5.
  FReleaseOnCommit.clear();
  // Newest first: a record changed from A to B to C goes back to B and then A, while the opposite
  // order would end at B. The images are needed until the loop is done, so ClearJournal follows
  // it.
  for (auto it = FJournal.rbegin(); it != FJournal.rend(); ++it) UndoChange(*it);
  ClearJournal();
  FMemoryPageManager->CancelChanges(SessionID);
}

void TABSMemoryTableData::ApplyChanges(int32_t SessionID, bool InTransaction) {
  // Inside a transaction a finished batch stays in the journal until CommitSession or
  // RollbackSession ends it.
  if (InTransaction) return;
  TLockGuard lock(this);
  EndJournal(SessionID, TEnd::Commit);
}

void TABSMemoryTableData::CancelChanges(int32_t SessionID, bool InTransaction) {
  if (InTransaction) return;
  TLockGuard lock(this);
  EndJournal(SessionID, TEnd::Rollback);
}

void TABSMemoryTableData::CommitSession(int32_t SessionID) {
  TLockGuard lock(this);
  EndJournal(SessionID, TEnd::Commit);
}

void TABSMemoryTableData::RollbackSession(int32_t SessionID) {
  TLockGuard lock(this);
  EndJournal(SessionID, TEnd::Rollback);
}

// --- records ---

void TABSMemoryTableData::AfterChange(TABSCursor* Cursor, int32_t OldTableState, bool Show,
                                      const TABSPageItemID& RecordID) {
  TABSRecordBitmap* bm = Cursor->FRecordBitmap.get();
  // The bitmap is adjusted only if it was up to date just before this change. One that had already
  // missed a change keeps its old stamp, since correcting a single record would not make it
  // current.
  if (bm && bm->Active() && bm->IsStampedAt(OldTableState)) {
    if (Show) bm->ShowRecord(RecordID);
    else bm->HideRecord(RecordID);
    bm->SetTableState(FRecordManager->TableState());
  }
}

// The index pages a failed change left behind; outside a transaction or
// batch they are the change's alone (a batch's are dropped by its cancel).
void TABSMemoryTableData::CancelFailedChange(TABSCursor* Cursor) {
  if (!InTransaction(Cursor) && !Cursor->InBatchUpdate()) FMemoryPageManager->CancelChanges(SessionOf(Cursor));
}

bool TABSMemoryTableData::InsertRecord(TABSCursor*& Cursor) {
  TLockGuard lock(this);
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerInsertRecord);
  if (!Cursor->FCurrentRecordBuffer) throw EABSException(ABSErr::NilPointerMemoryTableDataInsertRecord);
  // Read before the change, so AfterChange can tell whether the cursor's bitmap was current up to
  // this point.
  const int32_t state = FRecordManager->TableState();
  TABSPageItemID id{};
  if (!FRecordManager->AddRecord(SessionOf(Cursor), Cursor->FCurrentRecordBuffer, id)) return false;
  // A record here is identified by its slot in PageNo alone; PageItemNo is 0 throughout.
  id.PageItemNo = 0;
  Cursor->CurrentRecordID = id;
  try {
    FIndexManager->InsertRecord(Cursor);
  } catch (...) {
    // Undoes both halves: the index pages, then the record already added. Its BLOB values were not
    // adopted yet, so they stay pending with the edit buffer.
    CancelFailedChange(Cursor);
    FRecordManager->DeleteRecord(SessionOf(Cursor), id);
    throw;
  }
  AdoptPending(Cursor->FCurrentRecordBuffer);
  // In a restricted view the new record appears only if it passes the view's conditions; otherwise
  // its bit is hidden.
  const bool show = !Cursor->IsViewRestricted() || IsRecordAccepted(Cursor);
  AfterChange(Cursor, state, show, Cursor->CurrentRecordID);
  Cursor->FirstPosition = Cursor->LastPosition = false;
  Journal({TUndo::kInsert, id.PageNo}, Cursor);
  return true;
}

bool TABSMemoryTableData::UpdateRecord(TABSCursor* Cursor) {
  TLockGuard lock(this);
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerUpdateRecord);
  if (!Cursor->FCurrentRecordBuffer) throw EABSException(ABSErr::NilPointerMemoryTableDataUpdateRecord);
  TABSMemoryRecordManager& m = *MemoryRecordManager();
  const TABSPageItemID id = Cursor->CurrentRecordID;
  const uint8_t* stored = m.RecordAt(id.PageNo);
  if (!stored) return false;
  TOldImage image(FJournalImages, stored, size_t(m.RecordBufferSize()));
  // Points into FJournalImages, so nothing may be appended to that vector until the last use of
  // old.
  uint8_t* old = image.Data();
  const int32_t state = FRecordManager->TableState();
  bool updated = false;
  // The indexes take the old key from the edit buffer; without one the
  // stored record is it.
  struct TEditBuffer {
    TABSCursor* C;
    bool Set;
    ~TEditBuffer() {
      if (Set) C->FEditRecordBuffer = nullptr;
    }
  } edit{Cursor, Cursor->FEditRecordBuffer == nullptr};
  // The destructor of edit takes the pointer out again on each way out, so the cursor is not left
  // pointing into the journal's images.
  if (edit.Set) Cursor->FEditRecordBuffer = old;
  try {
    // The index manager is called once before the record is written and once after; the second
    // call is made only if the write succeeded.
    FIndexManager->UpdateRecord(Cursor, true);
    updated = m.UpdateRecord(SessionOf(Cursor), Cursor->FCurrentRecordBuffer, id);
    if (updated) FIndexManager->UpdateRecord(Cursor, false);
  } catch (...) {
    CancelFailedChange(Cursor);
    // When the second index step throws, the record has already been overwritten, so the old image
    // is written back.
    if (updated) m.UpdateRecord(kNoSessionID, old, id);
    throw;
  }
  if (!updated) {
    CancelFailedChange(Cursor);
    return false;
  }
  AdoptPending(Cursor->FCurrentRecordBuffer);
  const std::vector<uint32_t> was = BlobRefsOf(old);
  if (!was.empty()) {
    const std::vector<uint32_t> now = BlobRefsOf(Cursor->FCurrentRecordBuffer);
    // Values the update dropped are queued, not freed, because a rollback restores the old record
    // with them. From {3, 5} to {3, 8}, value 5 is queued.
    for (uint32_t r : was)
      if (std::find(now.begin(), now.end(), r) == now.end()) FReleaseOnCommit.push_back(r);
  }
  const bool show = !Cursor->IsViewRestricted() || IsRecordAccepted(Cursor);
  AfterChange(Cursor, state, show, id);
  // Set before Journal, which may clear the images at once. Without it the destructor would resize
  // the vector to At, cutting off an image that a waiting entry still needs.
  image.Keep = true;
  Journal({TUndo::kUpdate, id.PageNo, image.At, image.Size}, Cursor);
  return true;
}

bool TABSMemoryTableData::DeleteRecord(TABSCursor* Cursor) {
  TLockGuard lock(this);
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerDeleteRecord);
  TABSMemoryRecordManager& m = *MemoryRecordManager();
  const TABSPageItemID id = Cursor->CurrentRecordID;
  const uint8_t* stored = m.RecordAt(id.PageNo);
  if (!stored) return false;
  TOldImage image(FJournalImages, stored, size_t(m.RecordBufferSize()));
  // Where the cursor goes: the next record of its view, else the prior,
  // else before the first.
  TABSCursorPosition next{true, false, {}};
  // The neighbour is looked up while the record still exists, since the search starts from its
  // position. When skipped, the cursor ends up before the first record.
  if (!Cursor->FNoPositionAfterDelete) {
    TABSCursorPosition* saved = Cursor->SavePosition();
    uint8_t* own = Cursor->FCurrentRecordBuffer;
    uint8_t* scratch = Cursor->AllocateRecordBuffer();
    // Neighbours are read into a scratch buffer so that the cursor's own buffer is not overwritten
    // by the search.
    Cursor->FCurrentRecordBuffer = scratch;
    try {
      if (GetRecordBuffer(Cursor, grmNext) == grrOK) {
        next = {false, false, Cursor->CurrentRecordID};
      } else {
        // The failed step forward may have moved the cursor, so the search for the prior record
        // starts again from the saved position. Deleting the last of three records thus lands on
        // the second.
        Cursor->RestorePosition(saved);
        if (GetRecordBuffer(Cursor, grmPrior) == grrOK) next = {false, false, Cursor->CurrentRecordID};
      }
    } catch (...) {
      Cursor->FCurrentRecordBuffer = own;
      Cursor->FreeRecordBuffer(scratch);
      Cursor->RestorePosition(saved);
      Cursor->FreePosition(saved);
      throw;
    }
    Cursor->FCurrentRecordBuffer = own;
    Cursor->FreeRecordBuffer(scratch);
    // Back on the record to be deleted, which the index manager finds through the cursor.
    Cursor->RestorePosition(saved);
    Cursor->FreePosition(saved);
  }
  const int32_t state = FRecordManager->TableState();
  TABSPageItemID del = id;
  try {
    // The index entries go first, while the stored record can still be read for its keys.
    FIndexManager->DeleteRecord(Cursor);
  } catch (...) {
    CancelFailedChange(Cursor);
    throw;
  }
  // The index manager reads the stored record into the cursor's buffer.
  std::memcpy(Cursor->FCurrentRecordBuffer, image.Data(), image.Size);
  if (!m.DeleteRecord(SessionOf(Cursor), del)) {
    CancelFailedChange(Cursor);
    return false;
  }
  // The values stay allocated until commit, because undoing the deletion restores a record that
  // refers to them.
  for (uint32_t r : BlobRefsOf(image.Data())) FReleaseOnCommit.push_back(r);
  AfterChange(Cursor, state, false, id);
  // Moves to the neighbour only now, after the steps that needed the cursor on the deleted record.
  Cursor->RestorePosition(&next);
  image.Keep = true;
  Journal({TUndo::kDelete, id.PageNo, image.At, image.Size}, Cursor);
  return true;
}

void TABSMemoryTableData::InternalSetRecNo(TABSCursor* Cursor, int64_t RecNo) {
  TLockGuard lock(this);
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerInternalSetRecNo);
  // RecNo counts from 1 and the record manager from 0, so record 1 asks for 0. A result of -1
  // leaves the cursor where it was.
  const int64_t slot = MemoryRecordManager()->GetRecordIDByRecNo(RecNo - 1);
  if (slot != -1) Cursor->CurrentRecordID = {int32_t(slot), 0};
}

int64_t TABSMemoryTableData::InternalGetRecNo(TABSCursor* Cursor) {
  TLockGuard lock(this);
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerInternalGetRecNo);
  return MemoryRecordManager()->GetRecNoByRecordID(Cursor->CurrentRecordID.PageNo);
}

int64_t TABSMemoryTableData::InternalGetRecordCount(TABSCursor*) {
  TLockGuard lock(this);
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerInternalGetRecordCount);
  return FRecordManager->RecordCount();
}

void TABSMemoryTableData::PrefetchRecord(const TABSPageItemID& RecordID) {
  const uint8_t* p = FRecordManager ? MemoryRecordManager()->RecordAt(RecordID.PageNo) : nullptr;
  if (!p) return;
  const int32_t size = FRecordManager->RecordBufferSize();
  // One hint for every 64 bytes, and one for the last byte because a record need not start on such
  // a boundary: 100 bytes starting at address 60 are hinted at 60 and 124, and the last byte at
  // 159 lies in a third 64-byte line.
  for (int32_t at = 0; at < size; at += 64) __builtin_prefetch(p + at);
  if (size > 0) __builtin_prefetch(p + size - 1);
}

int64_t TABSMemoryTableData::LastAutoincValue(int32_t FieldNo, TABSBaseSession* Session) {
  return FFieldManager->GetLastAutoinc(Session, FieldNo);
}

}  // namespace qd4
