/*
 * Stores the records of a temporary table in the order they arrive, the first ones in a memory
 * cache and, once the cache limit is reached, the rest in a temporary file. Records bound for the
 * file gather in FTempPage and go out together when the page is full or a file record is read.
 * Record numbers are dense from 0, so a record's place in the cache or file follows from its
 * number alone. FRecordCount must include exactly the records in the page whenever WriteTempPage
 * runs, because the write position is computed from it.
 */
#include "db/storage/records/ABSTemporaryRecordManager.h"

#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/core/ABSStreams.h"

namespace qd4 {

namespace {
constexpr int64_t kMaxBlock = INT32_MAX;  // the memory manager's largest block
}

TABSTemporaryRecordManager::TABSTemporaryRecordManager(int32_t RecordBufferSize, int32_t RecordsPerPage,
                                                       int32_t AllocRecordsBy, bool DisableTempFiles,
                                                       int64_t MaxCachedRecordCount)
    : FRecordsPerPage(RecordsPerPage > 0 ? RecordsPerPage : 1),
      FPageSize(0),
      FAllocRecordsBy(AllocRecordsBy > 0 ? AllocRecordsBy : 1),
      FDisableTempFiles(DisableTempFiles) {
  // The size is checked before anything else because the limits below divide by it.
  if (RecordBufferSize <= 0) throw EABSException(ABSErr::InvalidRecordSizeTemporaryRecordManager);
  FRecordBufferSize = RecordBufferSize;
  // A negative limit asks for a tenth of the free memory: 1,000,000,000 free bytes and 200-byte
  // records give 500,000 records.
  FMaxCachedRecordCount = MaxCachedRecordCount >= 0 ? MaxCachedRecordCount
                                                    : EngineMemoryManager().GetFreeMemorySize() / 10 / RecordBufferSize;
  // One block holds the cache; the limit keeps it describable.
  FMaxCachedRecordCount = std::min<int64_t>(FMaxCachedRecordCount, kMaxBlock / RecordBufferSize);
  FPageSize = FRecordsPerPage * RecordBufferSize;
  FTempPage = static_cast<uint8_t*>(EngineMemoryManager().GetMem(FPageSize));
}

TABSTemporaryRecordManager::~TABSTemporaryRecordManager() {
  try {
    // An exception leaving a destructor would end the program, so it is swallowed here. The
    // virtual call resolves to this class's own Empty at this point.
    Empty(kNoSessionID);
  } catch (...) {
  }
  EngineMemoryManager().FreeAndNillMem(FTempPage);
}

// Records still waiting in the page are dropped by zeroing its count. The page block itself stays
// allocated for the next records, and a new file is made when one is needed again.
void TABSTemporaryRecordManager::Empty(int32_t) {
  FRecordCount = 0;
  FTempPageRecordCount = 0;
  EngineMemoryManager().FreeAndNillMem(FCache);
  FCachedRecordCount = FAllocatedRecordCount = 0;
  FTempPageFile.reset();
}

void TABSTemporaryRecordManager::WriteTempPage() {
  if (FTempPageRecordCount == 0) return;
  if (FTempPageRecordCount > FRecordsPerPage)
    throw EABSException(ABSErr::InvalidRecordCount, {FTempPageRecordCount, FRecordsPerPage});
  // The page holds the newest records, so its first one has number FRecordCount -
  // FTempPageRecordCount. With 130 records, a limit of 100, 10 in the page and 50 bytes each, the
  // write starts at (130 - 100 - 10) * 50 = 1000, the place of record 120.
  int64_t pos = (FRecordCount - FMaxCachedRecordCount - FTempPageRecordCount) * FRecordBufferSize;
  if (FTempPageFile->Seek(pos, soBeginning) != pos)
    throw EABSException(ABSErr::CannotSetStreamPositionWriteTempPage,
                        {pos, FTempPageFile->Position(), FTempPageFile->Size()});
  int64_t n = int64_t(FTempPageRecordCount) * FRecordBufferSize;
  if (FTempPageFile->Write(FTempPage, n) != n) throw EABSException(ABSErr::ErrorWritingToStreamWriteTempPage);
  // Cleared only after a complete write, so after a failure the page still holds its records and
  // the next call writes them again.
  FTempPageRecordCount = 0;
}

// Exceptions, such as a failed allocation or file write, turn into false. The record count and
// table state rise last, once the bytes are stored.
bool TABSTemporaryRecordManager::AddRecord(int32_t, uint8_t* RecordBuffer, TABSPageItemID& RecordID) {
  try {
    if (FRecordCount >= (int64_t(1) << 48)) return false;
    if (InCache(FRecordCount)) {
      if (FCachedRecordCount >= FAllocatedRecordCount) {
        // With no limit the cache doubles, so appending n records copies it
        // O(log n) times; with a limit it never passes the limit.
        int64_t n = std::max<int64_t>(FAllocatedRecordCount + FAllocRecordsBy, FAllocatedRecordCount * 2);
        // With FAllocRecordsBy 100 and a limit of 250, the cache grows from 0 to 100, 200 and then
        // 250 instead of 400.
        if (!FDisableTempFiles) n = std::min(n, FMaxCachedRecordCount);
        n = std::min<int64_t>(n, kMaxBlock / FRecordBufferSize);
        // No room can be gained once a cap is reached, and reallocating to a smaller count would
        // cut off stored records.
        if (n <= FAllocatedRecordCount) return false;
        EngineMemoryManager().ReallocMem(FCache, n * FRecordBufferSize);
        FAllocatedRecordCount = n;
      }
      std::memcpy(FCache + FCachedRecordCount * FRecordBufferSize, RecordBuffer, size_t(FRecordBufferSize));
      ++FCachedRecordCount;
    } else {
      if (!FTempPageFile) FTempPageFile = std::make_unique<TABSFileStream>(GetTemporaryFileName(), 0xFF00, true);
      // The page is written out when full (and before any read), so the
      // file always holds every record that left the page.
      if (FTempPageRecordCount >= FRecordsPerPage) WriteTempPage();
      std::memcpy(FTempPage + int64_t(FTempPageRecordCount) * FRecordBufferSize, RecordBuffer,
                  size_t(FRecordBufferSize));
      ++FTempPageRecordCount;
    }
    RecordID = RecordIDOf(FRecordCount);
    ++FRecordCount;
    ++FTableState;
    return true;
  } catch (...) {
    return false;
  }
}

void TABSTemporaryRecordManager::ReadRecord(int64_t r, uint8_t* Buffer) {
  if (InCache(r)) {
    if (!Buffer || !FCache || r >= FCachedRecordCount) throw EABSException(ABSErr::ErrorRetrievingRecordReadRecord);
    std::memcpy(Buffer, FCache + r * FRecordBufferSize, size_t(FRecordBufferSize));
    return;
  }
  if (!FTempPageFile) throw EABSException(ABSErr::ErrorRetrievingRecordReadRecord);
  // The wanted record may still be in the page, so the page goes out first. Writing a part-filled
  // page is harmless, since file positions count records and not pages.
  WriteTempPage();
  int64_t pos = (r - FMaxCachedRecordCount) * FRecordBufferSize;
  if (FTempPageFile->Seek(pos, soBeginning) != pos)
    throw EABSException(ABSErr::CannotSetStreamPositionReadRecord,
                        {pos, FTempPageFile->Position(), FTempPageFile->Size()});
  int64_t got = FTempPageFile->Read(Buffer, FRecordBufferSize);
  if (got != FRecordBufferSize)
    throw EABSException(ABSErr::CannotReadFromStreamReadRecord,
                        {pos, FTempPageFile->Size(), int64_t(FRecordBufferSize), got});
}

void TABSTemporaryRecordManager::GetRecordBuffer(int32_t, TABSNavigationInfo& NavigationInfo) {
  TABSNavigationInfo& n = NavigationInfo;
  int64_t r = RecordNo(n.RecordID);
  // Stays -1 on the paths that have already set a result without reaching a record.
  int64_t hit = -1;
  if (FRecordCount == 0) {
    n.GetRecordResult = grrEOF;
  } else if (n.FirstPosition) {
    if (n.GetRecordMode == grmNext) {
      hit = 0;
      n.FirstPosition = false;
    } else {
      n.GetRecordResult = n.GetRecordMode == grmPrior ? grrBOF : grrError;
    }
  } else if (n.LastPosition) {
    if (n.GetRecordMode == grmPrior) {
      hit = FRecordCount - 1;
      n.LastPosition = false;
    } else {
      n.GetRecordResult = n.GetRecordMode == grmNext ? grrEOF : grrError;
    }
  } else if (n.GetRecordMode == grmCurrent) {
    if (r >= 0 && r < FRecordCount) hit = r;
    else n.GetRecordResult = grrError;
  } else if (n.GetRecordMode == grmNext) {
    if (r >= FRecordCount - 1) n.GetRecordResult = grrEOF;
    else hit = r + 1;
  } else {
    // A position past the end is pulled back first: with 5 records, r = 9 gives record 4, the last
    // one.
    if (r <= 0) n.GetRecordResult = grrBOF;
    else hit = std::min(r, FRecordCount) - 1;
  }
  if (hit < 0) return;
  // Set before the read, so after a failed read RecordID names the record that could not be
  // fetched.
  n.RecordID = RecordIDOf(hit);
  try {
    ReadRecord(hit, n.RecordBuffer);
    n.GetRecordResult = grrOK;
  } catch (const EABSException&) {
    n.GetRecordResult = grrError;
  }
}

int32_t TABSTemporaryRecordManager::CompareRecordID(const TABSPageItemID& RecordID1, const TABSPageItemID& RecordID2) {
  int64_t a = RecordNo(RecordID1), b = RecordNo(RecordID2);
  return a == b ? 0 : a > b ? 1 : -1;
}

int64_t TABSTemporaryRecordManager::GetApproximateRecNo(int32_t, const TABSPageItemID& RecordID) {
  int64_t r = RecordNo(RecordID);
  // Exact here, as numbers have no gaps: record 0 gives 1, and a number at or past the count gives
  // -1.
  return r < FRecordCount ? r + 1 : -1;
}

}  // namespace qd4
