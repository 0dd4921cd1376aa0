#include "db/storage/file/ABSCommitJournal.h"

#include <algorithm>
#include <cstring>

#include "db/core/ABSCRC32.h"
#include "db/core/ABSException.h"
#include "db/storage/pages/ABSFileFormat.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Sync.h"

namespace qd4 {

namespace {

constexpr char kMagic[8] = {'Q', 'D', '4', 'J', 'R', 'N', 'L', '1'};
constexpr int64_t kHeadSize = 512;
constexpr int64_t kRecordHead = 12;  // kind, number, CRC-32 of the payload
constexpr uint32_t kPageImage = 1, kFreshPages = 2;
constexpr int32_t kChunkPages = 64;  // page images read and written together

// Head layout: magic 8, page size 4, offset of the database header 8, of
// the first page 8, records end 8, database header 76, CRC-32 of the bytes
// before it, CRC-32 of the records the head counts.
constexpr int ofsPageSize = 8, ofsDBHeader = 12, ofsFirstPage = 20, ofsEnd = 28, ofsRawHeader = 36,
              ofsHeadCRC = ofsRawHeader + DBHeaderSize, ofsRecordsCRC = ofsHeadCRC + 4;

uint32_t Crc(const void* P, int64_t N) { return CalcCRC32(0, P, N); }

// Empties S.  A set that once held a large commit's pages gives its buckets
// back, since clearing them would cost every later commit their size.
void Forget(std::unordered_set<int32_t>& S) {
  if (S.bucket_count() > 64) std::unordered_set<int32_t>().swap(S);
  else if (!S.empty()) S.clear();
}

// The CRC-32 of J's bytes from the records' start to End; false when they
// cannot all be read.
bool RecordsCrc(TABSDatabaseFile& J, int64_t End, uint32_t& CRC) {
  CRC = 0;
  std::vector<uint8_t> b(size_t(64) << 10);
  for (int64_t pos = kHeadSize; pos < End;) {
    const int64_t n = std::min<int64_t>(End - pos, int64_t(b.size()));
    if (!J.ReadBuffer(b.data(), n, pos)) return false;
    CRC = CalcCRC32(CRC, b.data(), n);
    pos += n;
  }
  return true;
}

}  // namespace

UnicodeString TABSCommitJournal::JournalFileName(const UnicodeString& DatabaseFileName) {
  return DatabaseFileName + u"-journal";
}

TABSCommitJournal::~TABSCommitJournal() {
  try {
    if (FFile && FFile->IsOpened()) FFile->CloseFile();
  } catch (...) {
  }
}

void TABSCommitJournal::Begin(TABSDatabaseFile& Db, int64_t OffsetToDBHeader, int64_t OffsetToFirstPage,
                              int32_t PageSize, const uint8_t* RawHeader, int32_t CommittedPageCount, bool Sync) {
  FDb = &Db;
  FOffsetToDBHeader = OffsetToDBHeader;
  FOffsetToFirstPage = OffsetToFirstPage;
  FPageSize = PageSize;
  FCommittedPageCount = CommittedPageCount;
  std::memcpy(FRawHeader, RawHeader, DBHeaderSize);
  FSync = Sync;
  Forget(FSaved);
  Forget(FFresh);
  FEnd = kHeadSize;
  FRecordsCRC = 0;
  if (!FFile) FFile = std::make_unique<TABSDatabaseFile>();
  FPendingFresh.clear();
  if (!FFile->IsOpened()) {
    FFile->SetFaultHook(Db.FaultHook());
    FFile->SetSharedBetweenAccounts(Db.SharedBetweenAccounts());
    FFile->CreateAndOpenFile(JournalFileName(Db.FileName()));
    FFolderSynced = false;
  }
  // No head is written until there are records: the file is new or emptied,
  // and a head an emptying failed to clear holds the State of an earlier
  // commit, which no playback takes.
  FActive = true;
}

void TABSCommitJournal::FillHead(uint8_t* H) const {
  std::memset(H, 0, size_t(kHeadSize));
  std::memcpy(H, kMagic, sizeof kMagic);
  PutLE32(H + ofsPageSize, uint32_t(FPageSize));
  PutLE64(H + ofsDBHeader, uint64_t(FOffsetToDBHeader));
  PutLE64(H + ofsFirstPage, uint64_t(FOffsetToFirstPage));
  PutLE64(H + ofsEnd, uint64_t(FEnd));
  std::memcpy(H + ofsRawHeader, FRawHeader, DBHeaderSize);
  PutLE32(H + ofsHeadCRC, Crc(H, ofsHeadCRC));
  PutLE32(H + ofsRecordsCRC, FRecordsCRC);
}

void TABSCommitJournal::WriteHead() {
  uint8_t h[kHeadSize];
  FillHead(h);
  FFile->WriteBuffer(h, kHeadSize, 0, ABSErr::CannotWriteToFilePageCompactWrite2);
}

void TABSCommitJournal::AddFresh(const std::vector<int32_t>& Pages) {
  // Written with the next page images, before the file is changed.
  for (int32_t p : Pages)
    if (p >= 0 && FFresh.insert(p).second) FPendingFresh.push_back(p);
}

void TABSCommitJournal::Protect(int32_t PageNo) {
  if (!FActive || PageNo < 0 || PageNo >= FCommittedPageCount || FSaved.count(PageNo) || FFresh.count(PageNo)) return;
  Protect(std::vector<int32_t>{PageNo});
}

void TABSCommitJournal::Protect(const std::vector<int32_t>& Pages) {
  if (!FActive) return;
  std::vector<int32_t> todo;
  for (int32_t p : Pages)
    if (p >= 0 && p < FCommittedPageCount && !FSaved.count(p) && !FFresh.count(p)) todo.push_back(p);
  if (todo.empty() && FPendingFresh.empty()) return;
  std::sort(todo.begin(), todo.end());
  todo.erase(std::unique(todo.begin(), todo.end()), todo.end());
  const int64_t stride = kRecordHead + FPageSize;
  const int64_t start = FEnd;
  const uint32_t startCRC = FRecordsCRC;
  // Without syncs the first records of a commit that fit one write go out
  // in it behind their head, the head first: the database file is changed
  // only after it, and a head whose records a process's end cut short
  // fails their CRC, so that nothing plays it back.
  const bool withHead = !FSync && start == kHeadSize && todo.size() <= size_t(kChunkPages);
  try {
    // The pages taken fresh lead the first write.
    const size_t freshBytes = FPendingFresh.empty() ? 0 : size_t(kRecordHead) + 4 * FPendingFresh.size();
    for (size_t i = 0; i < todo.size() || (i == 0 && freshBytes);) {
      const size_t n = std::min(todo.size() - i, size_t(kChunkPages));
      const size_t head = withHead ? size_t(kHeadSize) : 0;
      const size_t lead = i == 0 ? freshBytes : 0;
      FBuffer.resize(head + lead + size_t(stride) * n);
      uint8_t* records = FBuffer.data() + head;
      uint32_t crc = FRecordsCRC;
      if (lead) {
        uint8_t* r = records;
        for (size_t k = 0; k < FPendingFresh.size(); ++k) PutLE32(r + kRecordHead + 4 * k, uint32_t(FPendingFresh[k]));
        PutLE32(r, kFreshPages);
        PutLE32(r + 4, uint32_t(FPendingFresh.size()));
        PutLE32(r + 8, Crc(r + kRecordHead, int64_t(4 * FPendingFresh.size())));
        crc = CalcCRC32(crc, r, int64_t(lead));
      }
      for (size_t k = 0; k < n; ++k) {
        uint8_t* r = records + lead + size_t(stride) * k;
        FDb->ReadBuffer(r + kRecordHead, FPageSize, FOffsetToFirstPage + int64_t(todo[i + k]) * FPageSize,
                        ABSErr::CannotReadFromFileForEachRun);
        const uint32_t image = Crc(r + kRecordHead, FPageSize);
        PutLE32(r, kPageImage);
        PutLE32(r + 4, uint32_t(todo[i + k]));
        PutLE32(r + 8, image);
        // The records' CRC takes the image's own instead of reading it again.
        crc = CombineCRC32(CalcCRC32(crc, r, kRecordHead), image, FPageSize);
      }
      const int64_t bytes = int64_t(FBuffer.size() - head);
      if (withHead) {
        FRecordsCRC = crc;
        FEnd += bytes;
        FillHead(FBuffer.data());
        FFile->WriteBuffer(FBuffer.data(), int64_t(FBuffer.size()), 0, ABSErr::CannotWriteToFilePageCompactWrite2);
      } else {
        FFile->WriteBuffer(records, bytes, FEnd, ABSErr::CannotWriteToFilePageCompactWrite2);
        FRecordsCRC = crc;
        FEnd += bytes;
      }
      i += n ? n : 1;
    }
    if (!withHead) {
      // The first head of a commit goes out with its records in one sync:
      // the database file is changed only after it, and a head that
      // reached the disk without all its records fails its records' CRC.
      // A later head may meet pages of the commit in the file and a
      // journal whose records are all there, so its records are synced
      // first: a cut in between leaves the head before, which counts what
      // it did.
      if (FSync && start > kHeadSize) FFile->FlushFileBuffers();
      WriteHead();
      if (FSync) {
        FFile->FlushFileBuffers();
        // The journal's name (and the database's, made before it) survives
        // a power cut only with its folder.
        if (!FFolderSynced) TABSDatabaseFile::SyncFolderOf(FFile->FileName());
        FFolderSynced = true;
      }
    }
  } catch (...) {
    FEnd = start;  // the head still counts what it did; those records are written again
    FRecordsCRC = startCRC;
    throw;
  }
  FPendingFresh.clear();
  FSaved.insert(todo.begin(), todo.end());
}

void TABSCommitJournal::End(bool KeepFile) {
  if (!FActive) return;
  FActive = false;
  Forget(FSaved);
  Forget(FFresh);
  FPendingFresh.clear();
  if (FEnd == kHeadSize) {
    // No head was written: nothing to empty.
    if (!KeepFile) Close();
    return;
  }
  if (KeepFile) {
    // A head left beside a header that moved on is played back by nobody
    // (its saved header and State are the commit's start), so a plain
    // commit leaves it for the next commit to write over.  A flushed one
    // empties it: no magic, nothing to play back.
    if (!FSync) return;
    uint8_t h[kHeadSize] = {};
    FFile->WriteBuffer(h, kHeadSize, 0, ABSErr::CannotWriteToFilePageCompactWrite2);
    return;
  }
  const UnicodeString name = FFile->FileName();
  FFile->CloseFile();
  TABSDatabaseFile::RemoveFile(name);
}

void TABSCommitJournal::Close() {
  if (!FFile || !FFile->IsOpened()) return;
  const UnicodeString name = FFile->FileName();
  try {
    FFile->CloseFile();
  } catch (...) {
  }
  if (!FActive) TABSDatabaseFile::RemoveFile(name);
  FActive = false;
}

bool TABSCommitJournal::Undo() {
  if (!FActive || FEnd == kHeadSize) return false;
  // Without the commit's mark in the file none of its pages reached it (the
  // mark goes out before them): a playback then puts back what is there.
  PlayBack(*FFile, *FDb, FOffsetToDBHeader, FOffsetToFirstPage);
  FActive = false;
  Forget(FSaved);
  Forget(FFresh);
  FPendingFresh.clear();
  const UnicodeString name = FFile->FileName();
  FFile->CloseFile();
  TABSDatabaseFile::RemoveFile(name);
  return true;
}

bool TABSCommitJournal::Recover(TABSDatabaseFile& Db, int64_t OffsetToDBHeader, int64_t OffsetToFirstPage) {
  const UnicodeString name = JournalFileName(Db.FileName());
  if (!FileExists(name)) return false;
  TABSDatabaseFile j;
  j.SetFaultHook(Db.FaultHook());
  // A process that died inside its commit may hold the journal a moment
  // longer than the header lock, as its files are closed: while the header
  // is marked, the journal is waited for.  A journal kept open between
  // commits beside an unmarked file is its writer's.
  for (int attempt = 0;; ++attempt) {
    try {
      j.OpenFile(name, amReadWrite, smExclusive);
      break;
    } catch (const Exception&) {
    }
    uint8_t state = 0;
    if (!Db.ReadBuffer(&state, 1, OffsetToDBHeader + DBHeaderOfsWriteChangesState) || state != WriteChangesInProgress)
      return false;
    // A live writer whose commit failed and could not be undone.
    if (attempt >= 100) throw EABSException(ABSErr::DatabaseIsLockedRecover);
    Sleep(20);
  }
  struct TClose {
    TABSDatabaseFile& J;
    ~TClose() {
      try {
        if (J.IsOpened()) J.CloseFile();
      } catch (...) {
      }
    }
  } close{j};
  const bool played = PlayBack(j, Db, OffsetToDBHeader, OffsetToFirstPage);
  j.CloseFile();
  TABSDatabaseFile::RemoveFile(name);
  // Gone for good: a journal that came back after a power cut would find the
  // file as it saved it and be played again over what was committed since.
  if (played) TABSDatabaseFile::SyncFolderOf(name);
  return played;
}

bool TABSCommitJournal::Pending(TABSDatabaseFile& Db, int64_t OffsetToDBHeader, int64_t OffsetToFirstPage) {
  const UnicodeString name = JournalFileName(Db.FileName());
  if (!FileExists(name)) return false;
  TABSDatabaseFile j;
  j.SetFaultHook(Db.FaultHook());
  try {
    // A writer's journal in use is held exclusively.
    j.OpenFile(name, amReadOnly, smShareDenyNone);
  } catch (const Exception&) {
    return false;
  }
  uint8_t h[kHeadSize];
  return j.ReadBuffer(h, kHeadSize, 0) && Belongs(j, h, Db, OffsetToDBHeader, OffsetToFirstPage);
}

bool TABSCommitJournal::Belongs(TABSDatabaseFile& J, const uint8_t* Head, TABSDatabaseFile& Db,
                                int64_t OffsetToDBHeader, int64_t OffsetToFirstPage) {
  const uint8_t* h = Head;
  uint8_t cur[DBHeaderSize];
  if (std::memcmp(h, kMagic, sizeof kMagic) != 0 || GetLE32(h + ofsHeadCRC) != Crc(h, ofsHeadCRC) ||
      int64_t(GetLE64(h + ofsDBHeader)) != OffsetToDBHeader ||
      int64_t(GetLE64(h + ofsFirstPage)) != OffsetToFirstPage || !Db.ReadBuffer(cur, DBHeaderSize, OffsetToDBHeader))
    return false;
  TABSDBHeader saved{}, now{};
  DecodeDBHeader(h + ofsRawHeader, saved);
  DecodeDBHeader(cur, now);
  if (now.PageSize != saved.PageSize || int32_t(GetLE32(h + ofsPageSize)) != saved.PageSize) return false;
  // The marked commit is the journal's: the header it saved, marked, with
  // the state it had.  Its mark went out after the journal was complete.
  if (now.WriteChangesState == WriteChangesInProgress) return now.State == saved.State;
  // A power cut can keep pages of the commit without its mark.  The header
  // then is the one saved, byte for byte, and the journal is whole: a head
  // whose records never reached the disk, or one that was emptied, is none.
  uint32_t crc;
  return std::memcmp(cur, h + ofsRawHeader, DBHeaderSize) == 0 && RecordsCrc(J, int64_t(GetLE64(h + ofsEnd)), crc) &&
         crc == GetLE32(h + ofsRecordsCRC);
}

bool TABSCommitJournal::PlayBack(TABSDatabaseFile& J, TABSDatabaseFile& Db, int64_t OffsetToDBHeader,
                                 int64_t OffsetToFirstPage) {
  uint8_t h[kHeadSize];
  if (!J.ReadBuffer(h, kHeadSize, 0) || !Belongs(J, h, Db, OffsetToDBHeader, OffsetToFirstPage)) return false;
  TABSDBHeader saved{};
  DecodeDBHeader(h + ofsRawHeader, saved);
  const int32_t pageSize = saved.PageSize;
  const int64_t end = int64_t(GetLE64(h + ofsEnd));
  std::vector<uint8_t> payload;
  std::unordered_set<int32_t> restored;
  std::vector<int32_t> fresh;
  for (int64_t pos = kHeadSize; pos + kRecordHead <= end;) {
    uint8_t r[kRecordHead];
    if (!J.ReadBuffer(r, kRecordHead, pos)) break;
    const uint32_t kind = GetLE32(r), number = GetLE32(r + 4);
    const int64_t size = kind == kPageImage ? pageSize : kind == kFreshPages ? int64_t(number) * 4 : -1;
    if (size < 0 || pos + kRecordHead + size > end) break;
    payload.resize(size_t(size));
    if (!J.ReadBuffer(payload.data(), size, pos + kRecordHead) || Crc(payload.data(), size) != GetLE32(r + 8)) break;
    if (kind == kPageImage) {
      Db.WriteBuffer(payload.data(), pageSize, OffsetToFirstPage + int64_t(number) * pageSize,
                     ABSErr::CannotWriteToFilePageCompactWrite2);
      restored.insert(int32_t(number));
    } else {
      for (uint32_t k = 0; k < number; ++k) fresh.push_back(int32_t(GetLE32(payload.data() + 4 * k)));
    }
    pos += kRecordHead + size;
  }
  // What the commit wrote on pages it took is no committed page: marked
  // removed, the first open that has the file alone frees what the map
  // still counts as used.
  const int64_t pagesInFile = std::max<int64_t>(Db.GetSize() - OffsetToFirstPage, 0) / pageSize;
  uint8_t removed[4];
  PutLE32(removed, uint32_t(RemovedPageState));
  for (int32_t p : fresh)
    if (p >= 0 && p < saved.TotalPageCount && p < pagesInFile && !restored.count(p))
      Db.WriteBuffer(removed, 4, OffsetToFirstPage + int64_t(p) * pageSize + TABSDiskPageHeader::ofsState,
                     ABSErr::CannotWriteToFilePageCompactWrite2);
  // A commit that shrank the file gives the pages back.
  const int64_t size = OffsetToFirstPage + int64_t(saved.TotalPageCount) * pageSize;
  if (Db.GetSize() < size) Db.SetSize(size);
  Db.FlushFileBuffers();
  // The header last: until it is back the file stays marked and the journal
  // is played again.  A header the mark never reached is back already.
  uint8_t cur[DBHeaderSize];
  if (!Db.ReadBuffer(cur, DBHeaderSize, OffsetToDBHeader) || std::memcmp(cur, h + ofsRawHeader, DBHeaderSize) != 0) {
    Db.WriteBuffer(h + ofsRawHeader, DBHeaderSize, OffsetToDBHeader, ABSErr::CannotWriteToFilePageCompactWrite2);
    Db.FlushFileBuffers();
  }
  return true;
}

}  // namespace qd4
