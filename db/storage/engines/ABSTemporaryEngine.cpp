/*
 * Keeps the tables of the temporary database: rows in a record manager, index pages in a page
 * manager, and BLOB values one after another in a stream, FBLOBFile. A record buffer holds just
 * the 8-byte position of its BLOB entry, or the field's null flag. An entry is a 20-byte header
 * and the compressed bytes; a changed value is appended as a new entry, and the old ones go when
 * the table is emptied. CreateTable must build the managers before records or BLOBs are used, and
 * the BLOB methods and InsertRecord work under the table's lock.
 */
#include "db/storage/engines/ABSTemporaryEngine.h"

#include <cstring>

#include "db/core/ABSBlobStream.h"
#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSStreams.h"
#include "db/storage/cursors/ABSConstraintManager.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/pages/ABSTemporaryPageManager.h"
#include "db/storage/records/ABSLocalBLOBStream.h"
#include "db/storage/records/ABSTemporaryRecordManager.h"

namespace qd4 {

namespace {

// 4 bytes for NumBlocks and 8 for each of the two sizes.
constexpr int32_t kEntryHeaderSize = 20;
// Entry positions start at 0, so -1 is free to mean no value. It is not stored in a record:
// SetBlobPosition turns it into the null flag.
constexpr int64_t kNoBlob = -1;

int32_t SessionOf(const TABSCursor* Cursor) { return CursorSessionID(Cursor); }
bool InTransaction(const TABSCursor* Cursor) { return CursorInTransaction(Cursor); }
using TLockGuard = TABSTableDataLock;

// Fields are copied one by one to offsets 0, 4 and 12, because the struct in memory may have
// padding that the 20 stored bytes do not. The byte order is the machine's own.
struct TEntryHeader {
  int32_t NumBlocks = 0;
  int64_t UncompressedSize = 0;
  int64_t CompressedSize = 0;

  void Encode(uint8_t* b) const {
    std::memcpy(b, &NumBlocks, 4);
    std::memcpy(b + 4, &UncompressedSize, 8);
    std::memcpy(b + 12, &CompressedSize, 8);
  }
  void Decode(const uint8_t* b) {
    std::memcpy(&NumBlocks, b, 4);
    std::memcpy(&UncompressedSize, b + 4, 8);
    std::memcpy(&CompressedSize, b + 12, 8);
  }
};

// Reads the entry header at Position; the file stays after it.
TEntryHeader ReadEntryHeader(TStream& f, int64_t Position, const TABSError& SeekCode, const TABSError& ReadCode) {
  // On success the file stands on the entry's first data byte, which the callers rely on to read
  // the value with no seek of their own.
  if (Position < 0 || f.Seek(Position, soBeginning) != Position)
    throw EABSException(SeekCode, {Position, f.Position(), f.Size()});
  uint8_t b[kEntryHeaderSize];
  const int64_t got = f.Read(b, kEntryHeaderSize);
  if (got != kEntryHeaderSize) throw EABSException(ReadCode, {Position, f.Size(), int64_t(kEntryHeaderSize), got});
  TEntryHeader h;
  h.Decode(b);
  // Callers allocate or copy by this size, so it must fit in what is left. In a file of 1000 bytes
  // with an entry at 900, 80 bytes follow the header, and a size of 81 raises.
  if (h.CompressedSize < 0 || h.CompressedSize > f.Size() - f.Position())
    throw EABSException(ReadCode, {Position, f.Size(), h.CompressedSize, int64_t(0)});
  return h;
}

}  // namespace

// --- database ---

TABSTemporaryDatabaseData::TABSTemporaryDatabaseData() { FDatabaseName = u"TEMP"; }

// The table is made with new and ends itself in DeleteTable, so no smart pointer may own it as
// well.
TABSTableData* TABSTemporaryDatabaseData::CreateTableData(TABSCursor* Cursor) {
  auto* t = new TABSTemporaryTableData(this, 10, 1000);
  t->SetTableName(Cursor->FTableName);
  return t;
}

TABSTemporaryDatabaseData& TemporaryDatabaseData() { return ProcessDatabaseData<TABSTemporaryDatabaseData>(); }

// --- table data ---

TABSTemporaryTableData::TABSTemporaryTableData(TABSDatabaseData* aDatabaseData, int32_t RecordsPerPage,
                                               int32_t AllocRecordsBy)
    : TABSScanTableData(aDatabaseData), FRecordsPerPage(RecordsPerPage), FAllocRecordsBy(AllocRecordsBy) {}

TABSTemporaryTableData::~TABSTemporaryTableData() {
  // The managers are freed here, while the page manager they refer to still exists.
  EmptyBeforeFree(FTemporaryPageManager.get());
  FreeManagers();
}

// The cast holds because CreateRecordManager puts no other type into FRecordManager.
TABSTemporaryRecordManager* TABSTemporaryTableData::TemporaryRecordManager() const {
  return static_cast<TABSTemporaryRecordManager*>(FRecordManager.get());
}

void TABSTemporaryTableData::CreateRecordManager() {
  FRecordManager.reset();
  FRecordManager = std::make_unique<TABSTemporaryRecordManager>(GetRecordBufferSize(), FRecordsPerPage, FAllocRecordsBy,
                                                                FDisableTempFiles, FMaxCachedRecordCount);
}

void TABSTemporaryTableData::CreateIndexManager(TABSIndexDefs& IndexDefs) {
  CreateBaseIndexManager(FTemporaryPageManager.get(), IndexDefs);
}

// Needs the field manager. A table without BLOB fields keeps a null FBLOBFile, which the BLOB
// methods test before they use it.
void TABSTemporaryTableData::CreateBLOBFile() {
  FBLOBFile.reset();
  if (!FFieldManager->BlobFieldsPresent()) return;
  if (FDisableTempFiles) FBLOBFile = std::make_unique<TABSMemoryStream>(nullptr, 1048576);
  else FBLOBFile = std::make_unique<TABSTemporaryStream>(false);
}

// Builds the parts in the order of their needs: the page manager before the indexes, the fields
// before the BLOB file, and the record manager before the indexes are created.
void TABSTemporaryTableData::CreateTable(TABSCursor* Cursor, TABSFieldDefs& FieldDefs, TABSIndexDefs& IndexDefs,
                                         TABSConstraintDefs& ConstraintDefs) {
  if (FieldDefs.Count() <= 0) throw EABSException(ABSErr::ErrorCreatingTableTemporaryTableDataCreateTable);
  FTableName = Cursor->FTableName;
  // Taken from the cursor first, because the page manager, the record manager and the BLOB file
  // each choose between memory and temporary files by it.
  FDisableTempFiles = Cursor->FDisableTempFiles;
  // The managers refer to the page manager; they go before it is replaced.
  FIndexManager.reset();
  FTemporaryPageManager = std::make_unique<TABSTemporaryPageManager>(FDisableTempFiles, FMaxMemoryPageCount);
  FPageManager = FTemporaryPageManager.get();
  CreateFieldManager(FieldDefs);
  CreateIndexManager(IndexDefs);
  CreateConstraintManager(ConstraintDefs);
  CreateRecordManager();
  InitCursorRecordLayout(Cursor);
  CreateBLOBFile();
  FIndexManager->CreateIndexesByIndexDefs(Cursor);
  // Outside a transaction no commit will follow, so the new index pages are applied at once;
  // inside one they are left to the commit.
  if (Cursor && !InTransaction(Cursor)) FTemporaryPageManager->ApplyChanges(SessionOf(Cursor));
}

void TABSTemporaryTableData::DeleteTable(TABSCursor* Cursor, bool DesignMode) {
  TABSTableData::DeleteTable(Cursor, DesignMode);
  // In design mode, a table that cursors still use stays alive. Otherwise the object is gone when
  // the call returns, and the caller must not touch it.
  if (DesignMode && !FCursorList.empty()) return;
  delete this;
}

// Left to us: an emptied table with BLOB fields gets a fresh BLOB file, so
// the BLOB operations keep working after it.
void TABSTemporaryTableData::EmptyTable(TABSCursor*) {
  TLockGuard lock(this);
  FBLOBFile.reset();
  TABSTableData::EmptyTable(nullptr);
  if (FRecordManager) FRecordManager->Empty(kNoSessionID);
  // Applied under no session and without asking for a transaction, unlike InsertRecord.
  if (FTemporaryPageManager) FTemporaryPageManager->ApplyChanges(kNoSessionID);
  // A table that was never created has no field manager, which CreateBLOBFile would use.
  if (FFieldManager && FFieldManager->FieldDefs().Count() > 0) CreateBLOBFile();
}

int64_t TABSTemporaryTableData::GetMaxRecordPosition(int32_t) {
  return FRecordManager ? FRecordManager->RecordCount() : 0;
}

int64_t TABSTemporaryTableData::RecordIDToPosition(const TABSPageItemID& RecordID) {
  return TABSTemporaryRecordManager::RecordNo(RecordID);
}

// Inverse of RecordIDToPosition; both count records from 0, one less than the record numbers the
// cursor shows.
void TABSTemporaryTableData::PositionToRecordID(TABSPageItemID& RecordID, int64_t Position) {
  RecordID = TABSTemporaryRecordManager::RecordIDOf(Position);
}

// --- BLOB values ---

int64_t TABSTemporaryTableData::BlobPosition(const uint8_t* RecordBuffer, int32_t FieldNo) const {
  // Copied because the field may lie unaligned in the buffer. Ask only for a field that is not
  // null: setting a field to null leaves its old bytes in place.
  int64_t p;
  std::memcpy(&p, RecordBuffer + FFieldManager->FieldDefs()[FieldNo]->MemoryOffset, 8);
  return p;
}

void TABSTemporaryTableData::SetBlobPosition(uint8_t* RecordBuffer, int32_t FieldNo, int64_t Position) {
  // Position 4096 is stored and the null flag cleared; kNoBlob sets the flag and leaves the bytes
  // alone.
  if (Position != kNoBlob) std::memcpy(RecordBuffer + FFieldManager->FieldDefs()[FieldNo]->MemoryOffset, &Position, 8);
  SetFieldNull(RecordBuffer, FieldNo, Position == kNoBlob);
}

// Writes the header and then CompressedSize bytes, from the stream From if given, else from
// FromBytes, and returns where the header starts. With 500 bytes in the file and a value of 300,
// the header goes to 500, the data to 520, and 500 is returned. A failed write raises before the
// caller stores the position, so no record points to a partial entry.
int64_t TABSTemporaryTableData::AppendBlob(int32_t NumBlocks, int64_t UncompressedSize, int64_t CompressedSize,
                                           TStream* From, const uint8_t* FromBytes, const TABSError& SeekCode,
                                           const TABSError& WriteCode) {
  TStream& f = *FBLOBFile;
  const int64_t pos = f.Seek(0, soEnd);
  if (pos != f.Size()) throw EABSException(SeekCode, {f.Size(), pos, f.Size()});
  uint8_t b[kEntryHeaderSize];
  TEntryHeader{NumBlocks, UncompressedSize, CompressedSize}.Encode(b);
  const int64_t w = f.Write(b, kEntryHeaderSize);
  if (w != kEntryHeaderSize) throw EABSException(WriteCode, {pos, f.Size(), int64_t(kEntryHeaderSize), w});
  if (From) {
    From->Seek(0, soBeginning);
    std::vector<uint8_t> chunk(65536);
    // Copies through a 64 KB buffer, so a large value is not held in memory whole: 150000 bytes go
    // as 65536, 65536 and 18928.
    for (int64_t left = CompressedSize; left > 0;) {
      const int64_t n = std::min<int64_t>(left, int64_t(chunk.size()));
      if (From->Read(chunk.data(), n) != n || f.Write(chunk.data(), n) != n)
        throw EABSException(WriteCode, {pos, f.Size(), n, int64_t(0)});
      left -= n;
    }
  } else if (CompressedSize > 0 && f.Write(FromBytes, CompressedSize) != CompressedSize) {
    throw EABSException(WriteCode, {pos, f.Size(), CompressedSize, int64_t(0)});
  }
  return pos;
}

void TABSTemporaryTableData::WriteBLOBFieldToRecordBuffer(TABSCursor* Cursor, int32_t FieldNo, TABSStream* BLOBStream) {
  TLockGuard lock(this);
  if (!FBLOBFile) throw EABSException(ABSErr::NilPointerTemporaryTableDataWriteBLOBFieldToRecordBuffer);
  auto* local = dynamic_cast<TABSLocalBLOBStream*>(BLOBStream);
  // An unchanged value keeps its entry and position. A local stream opened for writing goes on
  // even when unmodified, because opening it that way started an empty value that must replace the
  // old one.
  if (!BLOBStream->Modified() && !(local && local->OpenMode() != bomRead)) return;
  uint8_t* rec = Cursor->FCurrentRecordBuffer;
  // An empty value is stored as null and takes no entry.
  if (BLOBStream->Size() == 0) {
    SetBlobPosition(rec, FieldNo, kNoBlob);
    return;
  }
  // A local stream is a wrapper, so the compressed stream is looked for in its temporary stream;
  // another stream must be a compressed one itself.
  auto* compressed = dynamic_cast<TABSCompressedBLOBStream*>(local ? local->TemporaryStream() : BLOBStream);
  if (!compressed) throw EABSException(ABSErr::NilPointerTemporaryTableDataWriteBLOBFieldToRecordBuffer);
  const TABSBLOBDescriptor& d = compressed->BLOBDescriptor();
  TStream* under = compressed->CompressedStream();
  // The bytes are copied as they are already compressed, so the size stored is that of the stream
  // below, while the block count and uncompressed size come from the descriptor.
  const int64_t pos = AppendBlob(int32_t(d.NumBlocks), d.UncompressedSize, under->Size(), under, nullptr,
                                 ABSErr::CannotSetStreamPositionWriteBLOBFieldToRecordBuffer,
                                 ABSErr::CannotWriteToStreamWriteBLOBFieldToRecordBuffer);
  SetBlobPosition(rec, FieldNo, pos);
}

// Gives the caller a stream over a private copy of the value. Changes to it reach the table when
// WriteBLOBFieldToRecordBuffer appends them as a new entry, so other readers of the old entry are
// not disturbed.
TABSStream* TABSTemporaryTableData::InternalCreateBlobStream(TABSCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                                             TABSBLOBOpenMode OpenMode) {
  TLockGuard lock(this);
  if (!FBLOBFile) throw EABSException(ABSErr::NilPointerTemporaryTableDataInternalCreateBlobStream);
  TABSBLOBDescriptor d = NewBLOBDescriptor(FieldNo);
  auto temp = std::make_unique<TABSTemporaryStream>(FDisableTempFiles);
  const uint8_t* rec = Cursor->FCurrentRecordBuffer;
  // A null field holds no valid position, so it is treated as a new value and BlobPosition is not
  // asked.
  const bool create = ToInsert || OpenMode == bomWrite || !rec || IsFieldNull(rec, FieldNo);
  if (!create) {
    TStream& file = *FBLOBFile;
    const TEntryHeader h =
        ReadEntryHeader(file, BlobPosition(rec, FieldNo), ABSErr::CannotSetStreamPositionInternalCreateBlobStream,
                        ABSErr::CannotReadFromStreamInternalCreateBlobStream);
    std::vector<uint8_t> chunk(65536);
    for (int64_t left = h.CompressedSize; left > 0;) {
      const int64_t n = std::min<int64_t>(left, int64_t(chunk.size()));
      if (file.Read(chunk.data(), n) != n)
        throw EABSException(ABSErr::CannotReadFromStreamInternalCreateBlobStream,
                            {file.Position(), file.Size(), n, int64_t(0)});
      temp->Write(chunk.data(), n);
      left -= n;
    }
    temp->Seek(0, soBeginning);
    // The stored counts describe the copied blocks and must go with them; a new value keeps what
    // NewBLOBDescriptor set.
    d.NumBlocks = h.NumBlocks;
    d.UncompressedSize = h.UncompressedSize;
  }
  return NewLocalBLOBStream(Cursor, std::move(temp), d, create, OpenMode, FieldNo);
}

// Hands out the value still compressed, in a buffer from EngineMemoryManager that the caller gives
// back through FreeDirectBlobData. An entry without data allocates none.
void TABSTemporaryTableData::GetDirectBlobData(TABSCursor*, int32_t FieldNo, uint8_t* RecordBuffer,
                                               TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  TLockGuard lock(this);
  if (!BeginDirectBlobRead(FieldNo, RecordBuffer, BLOBDescriptor, pBlobData)) return;
  if (!FBLOBFile) throw EABSException(ABSErr::NilPointerGetDirectBlobData);
  TStream& file = *FBLOBFile;
  // The stream has a single position shared by its users, so it is put back after the read.
  const int64_t keep = file.Position();
  const TEntryHeader h =
      ReadEntryHeader(file, BlobPosition(RecordBuffer, FieldNo), ABSErr::CannotSetStreamPositionGetDirectBlobData,
                      ABSErr::CannotReadFromStreamGetDirectBlobData);
  BLOBDescriptor.NumBlocks = h.NumBlocks;
  BLOBDescriptor.UncompressedSize = h.UncompressedSize;
  if (h.CompressedSize > 0) {
    pBlobData = static_cast<uint8_t*>(EngineMemoryManager().GetMem(h.CompressedSize));
    if (file.Read(pBlobData, h.CompressedSize) != h.CompressedSize) {
      // Freed before raising, since the caller gets no value to release.
      EngineMemoryManager().FreeAndNillMem(pBlobData);
      throw EABSException(ABSErr::CannotReadFromStreamGetDirectBlobData,
                          {file.Position(), file.Size(), h.CompressedSize, int64_t(0)});
    }
  }
  file.Seek(keep, soBeginning);
}

void TABSTemporaryTableData::SetDirectBlobData(TABSCursor* Cursor, int32_t FieldNo, uint8_t*,
                                               TABSBLOBDescriptor& BLOBDescriptor, uint8_t*& pBlobData) {
  TLockGuard lock(this);
  if (!FBLOBFile) throw EABSException(ABSErr::NilPointerSetDirectBlobData);
  uint8_t* rec = Cursor->FCurrentRecordBuffer;
  if (BLOBDescriptor.UncompressedSize == 0) {
    SetBlobPosition(rec, FieldNo, kNoBlob);
    return;
  }
  // The length is asked from the allocator, so pBlobData must be a block of EngineMemoryManager
  // and not a pointer into one. The buffer stays the caller's; it is copied and not freed here.
  const int64_t n = pBlobData ? EngineMemoryManager().GetMemoryBufferSize(pBlobData) : 0;
  const int64_t pos =
      AppendBlob(int32_t(BLOBDescriptor.NumBlocks), BLOBDescriptor.UncompressedSize, n, nullptr, pBlobData,
                 ABSErr::CannotSetStreamPositionSetDirectBlobData, ABSErr::CannotWriteToStreamSetDirectBlobData);
  SetBlobPosition(rec, FieldNo, pos);
}

void TABSTemporaryTableData::FreeDirectBlobData(TABSCursor*, int32_t, uint8_t*, TABSBLOBDescriptor&,
                                                uint8_t*& pBlobData) {
  if (pBlobData) EngineMemoryManager().FreeAndNillMem(pBlobData);
}

// --- records ---

bool TABSTemporaryTableData::InsertRecord(TABSCursor*& Cursor) {
  TLockGuard lock(this);
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerTemporaryTableDataInsertRecord);
  if (!Cursor->FCurrentRecordBuffer)
    throw EABSException(ABSErr::NilPointerTemporaryEngineTemporaryTableDataInsertRecord);
  // Read before AddRecord, to tell below whether the bitmap was current before this insert.
  const int32_t state = FRecordManager->TableState();
  TABSPageItemID id{};
  if (!FRecordManager->AddRecord(SessionOf(Cursor), Cursor->FCurrentRecordBuffer, id)) return false;
  // Set before the filter test and the index insert, which get the cursor and no separate record
  // id.
  Cursor->CurrentRecordID = id;
  TABSRecordBitmap* bm = Cursor->FRecordBitmap.get();
  if (bm && bm->Active()) {
    if (IsRecordAccepted(Cursor)) bm->ShowRecord(id);
    else bm->HideRecord(id);
    // The bitmap already shows or hides the new record, so one that was current stays current. If
    // the insert moves the state from 7 to 8, a bitmap stamped 7 becomes 8, while one stamped 5
    // stays out of date.
    if (bm->IsStampedAt(state)) bm->SetTableState(FRecordManager->TableState());
  }
  FIndexManager->InsertRecord(Cursor);
  Cursor->FirstPosition = Cursor->LastPosition = false;
  if (!InTransaction(Cursor)) FTemporaryPageManager->ApplyChanges(SessionOf(Cursor));
  return true;
}

void TABSTemporaryTableData::InternalSetRecNo(TABSCursor* Cursor, int64_t RecNo) {
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerTemporaryTableDataInternalSetRecNo);
  // Record numbers count from 1 and positions from 0: RecNo 5 gives position 4, and 1, 0 or a
  // negative number gives the first record. InternalGetRecNo adds the 1 again.
  Cursor->CurrentRecordID = TABSTemporaryRecordManager::RecordIDOf(RecNo < 2 ? 0 : RecNo - 1);
}

int64_t TABSTemporaryTableData::InternalGetRecNo(TABSCursor* Cursor) {
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerTemporaryTableDataInternalGetRecNo);
  return TABSTemporaryRecordManager::RecordNo(Cursor->CurrentRecordID) + 1;
}

int64_t TABSTemporaryTableData::InternalGetRecordCount(TABSCursor*) {
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerTemporaryTableDataInternalGetRecordCount);
  return FRecordManager->RecordCount();
}

}  // namespace qd4
