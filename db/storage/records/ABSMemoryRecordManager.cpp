/*
 * Keeps a table's records in one growing array of fixed-size slots, with a bit array that marks
 * deleted slots. A record's id is its slot number in PageNo, with PageItemNo 0. The first and last
 * live slots bound the searches, and adding, deleting or restoring a record moves these bounds.
 * Adding appends after the last live slot, so gaps in the middle stay until a restore fills them.
 * Navigation and scans skip the marked slots, and exact record numbers come from counting the
 * unmarked ones once a record has been deleted.
 */
#include "db/storage/records/ABSMemoryRecordManager.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"

namespace qd4 {

TABSMemoryRecordManager::TABSMemoryRecordManager(int32_t RecordBufferSize, int32_t AllocRecordsBy)
    : FAllocRecordsBy(AllocRecordsBy > 0 ? AllocRecordsBy : 1) {
  if (RecordBufferSize == 0) throw EABSException(ABSErr::InvalidRecordSizeMemoryRecordManager);
  FRecordBufferSize = RecordBufferSize;
  // Number of live slots for each flag byte, a set bit being a deleted slot: 0x05 gives 8 - 2 = 6.
  for (int b = 0; b < 256; ++b) FBitsTable[b] = uint8_t(8 - __builtin_popcount(unsigned(b)));
}

TABSMemoryRecordManager::~TABSMemoryRecordManager() {
  try {
    Empty(kNoSessionID);
  } catch (...) {
  }
}

void TABSMemoryRecordManager::Empty(int32_t) {
  EngineMemoryManager().FreeAndNillMem(FRecordBuffer);
  EngineMemoryManager().FreeAndNillMem(FDeleteFlagBuffer);
  FAllocatedRecordCount = 0;
  FRecordCount = 0;
  FFirstRecordID = FLastRecordID = 0;
}

bool TABSMemoryRecordManager::IsSlotDeleted(int32_t Slot) const {
  return (FDeleteFlagBuffer[Slot >> 3] >> (Slot & 7)) & 1;
}

void TABSMemoryRecordManager::SetDeleted(int32_t Slot, bool Deleted) {
  uint8_t m = uint8_t(1u << (Slot & 7));
  if (Deleted) FDeleteFlagBuffer[Slot >> 3] |= m;
  else FDeleteFlagBuffer[Slot >> 3] &= uint8_t(~m);
}

const uint8_t* TABSMemoryRecordManager::RecordAt(int32_t Slot) const {
  // An empty table has both bounds at 0, so without the count test slot 0 would pass as in range.
  if (FRecordCount == 0 || Slot < FFirstRecordID || Slot > FLastRecordID || IsSlotDeleted(Slot)) return nullptr;
  return FRecordBuffer + int64_t(Slot) * FRecordBufferSize;
}

// Fixed steps would copy the whole array once per step, quadratic in the
// table size; the array doubles instead, starting with one step.
void TABSMemoryRecordManager::Grow() {
  int64_t n = std::max<int64_t>(int64_t(FAllocatedRecordCount) + FAllocRecordsBy, int64_t(FAllocatedRecordCount) * 2);
  if (n > INT32_MAX) n = INT32_MAX;
  if (n <= FAllocatedRecordCount) throw EABSException(ABSErr::GetMemError, {u"Memory allocation failed"});
  EngineMemoryManager().ReallocMem(FRecordBuffer, n * FRecordBufferSize);
  // The flags of slots above the last live one carry no meaning; new bytes
  // start as "deleted" so that a stray read never finds a record there.
  int64_t oldBytes = (int64_t(FAllocatedRecordCount) + 7) / 8;
  int64_t newBytes = (n + 7) / 8;
  EngineMemoryManager().ReallocMem(FDeleteFlagBuffer, newBytes);
  std::memset(FDeleteFlagBuffer + oldBytes, 0xFF, size_t(newBytes - oldBytes));
  // Raised last, so that it does not count slots for which a reallocation has failed.
  FAllocatedRecordCount = int32_t(n);
}

bool TABSMemoryRecordManager::AddRecord(int32_t, uint8_t* RecordBuffer, TABSPageItemID& RecordID) {
  try {
    // A deleted last record gives its slot back: with slots 0 to 2 live, deleting 2 and adding
    // again reuses 2. An emptied table starts at 0.
    int32_t slot = FRecordCount == 0 ? 0 : FLastRecordID + 1;
    if (FRecordCount > 0 && FLastRecordID == INT32_MAX) return false;
    if (slot >= FAllocatedRecordCount) Grow();
    std::memcpy(FRecordBuffer + int64_t(slot) * FRecordBufferSize, RecordBuffer, size_t(FRecordBufferSize));
    SetDeleted(slot, false);
    if (FRecordCount == 0) FFirstRecordID = slot;
    FLastRecordID = slot;
    ++FRecordCount;
    ++FTableState;
    RecordID.PageNo = slot;
    RecordID.PageItemNo = 0;
    return true;
  } catch (...) {
    return false;
  }
}

bool TABSMemoryRecordManager::UpdateRecord(int32_t, uint8_t* RecordBuffer, const TABSPageItemID& RecordID) {
  int32_t slot = RecordID.PageNo;
  if (FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID || !RecordBuffer) return false;
  std::memcpy(FRecordBuffer + int64_t(slot) * FRecordBufferSize, RecordBuffer, size_t(FRecordBufferSize));
  ++FTableState;
  return true;
}

// Fills a given slot instead of appending, so a record can return under its former id. The slot
// must lie in the allocated array and not be live. The bounds widen to take it in: restoring 1
// into a span of 3 to 7 gives 1 to 7.
bool TABSMemoryRecordManager::RestoreRecord(int32_t Slot, const uint8_t* Bytes) {
  if (Slot < 0 || Slot >= FAllocatedRecordCount ||
      (FRecordCount > 0 && Slot >= FFirstRecordID && Slot <= FLastRecordID && !IsSlotDeleted(Slot)))
    return false;
  std::memcpy(FRecordBuffer + int64_t(Slot) * FRecordBufferSize, Bytes, size_t(FRecordBufferSize));
  SetDeleted(Slot, false);
  if (FRecordCount == 0) {
    FFirstRecordID = FLastRecordID = Slot;
  } else {
    FFirstRecordID = std::min(FFirstRecordID, Slot);
    FLastRecordID = std::max(FLastRecordID, Slot);
  }
  ++FRecordCount;
  ++FTableState;
  return true;
}

int32_t TABSMemoryRecordManager::NextLiveSlot(int32_t Slot) const {
  for (int32_t s = std::max(Slot, FFirstRecordID); s <= FLastRecordID; ++s)
    if (!IsSlotDeleted(s)) return s;
  return -1;
}

int32_t TABSMemoryRecordManager::PriorLiveSlot(int32_t Slot) const {
  for (int32_t s = std::min(Slot, FLastRecordID); s >= FFirstRecordID; --s)
    if (!IsSlotDeleted(s)) return s;
  return -1;
}

// RecordID is changed too: after deleting the last of several records it names the new last one,
// otherwise it stays on the deleted slot, from where a next or prior step still finds the
// neighbours. With 2, 4 and 7 live, deleting 7 leaves it at 4.
bool TABSMemoryRecordManager::DeleteRecord(int32_t, TABSPageItemID& RecordID) {
  RecordID.PageItemNo = 0;
  int32_t slot = RecordID.PageNo;
  if (FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID || IsSlotDeleted(slot)) return false;
  SetDeleted(slot, true);
  --FRecordCount;
  if (FRecordCount == 0) {
    FFirstRecordID = FLastRecordID = 0;
  } else {
    if (slot == FFirstRecordID) FFirstRecordID = NextLiveSlot(slot + 1);
    if (slot == FLastRecordID) {
      FLastRecordID = PriorLiveSlot(slot - 1);
      RecordID.PageNo = FLastRecordID;
    }
  }
  // Ends the shortcuts that take the slot plus one as the record number; nothing here sets it
  // back, not even a restore.
  FNoRecordsDeleted = false;
  ++FTableState;
  return true;
}

void TABSMemoryRecordManager::GetRecordBuffer(int32_t, TABSNavigationInfo& NavigationInfo) {
  TABSNavigationInfo& n = NavigationInfo;
  int32_t hit = -1;
  if (FRecordCount == 0) {
    n.GetRecordResult = grrEOF;
  } else if (n.FirstPosition) {
    // FirstPosition stands before the first record: next enters it, prior is BOF, and current is
    // an error. LastPosition mirrors this at the other end.
    if (n.GetRecordMode == grmNext) {
      hit = FFirstRecordID;
      n.FirstPosition = false;
    } else {
      n.GetRecordResult = n.GetRecordMode == grmPrior ? grrBOF : grrError;
    }
  } else if (n.LastPosition) {
    if (n.GetRecordMode == grmPrior) {
      hit = FLastRecordID;
      n.LastPosition = false;
    } else {
      n.GetRecordResult = n.GetRecordMode == grmNext ? grrEOF : grrError;
    }
  } else {
    int32_t r = n.RecordID.PageNo;
    switch (n.GetRecordMode) {
      case grmCurrent:
        if (r >= FFirstRecordID && r <= FLastRecordID && !IsSlotDeleted(r)) hit = r;
        else n.GetRecordResult = grrError;
        break;
      case grmNext:
        // The id need not be live: from a deleted 5 among 2, 4 and 7, next gives 7 and prior 4.
        // The test against the last slot also keeps r + 1 from overflowing.
        hit = r >= FLastRecordID ? -1 : NextLiveSlot(r + 1);
        if (hit < 0) n.GetRecordResult = grrEOF;
        break;
      case grmPrior:
        hit = r < 1 ? -1 : PriorLiveSlot(r - 1);
        if (hit < 0) n.GetRecordResult = grrBOF;
        break;
    }
  }
  if (hit < 0) return;
  if (!n.RecordBuffer) throw EABSException(ABSErr::ErrorRetrievingRecordGetRecordBuffer);
  std::memcpy(n.RecordBuffer, FRecordBuffer + int64_t(hit) * FRecordBufferSize, size_t(FRecordBufferSize));
  n.RecordID.PageNo = hit;
  n.RecordID.PageItemNo = 0;
  n.GetRecordResult = grrOK;
}

bool TABSMemoryRecordManager::ReadRecordByID(int32_t, const TABSPageItemID& RecordID, uint8_t* Buffer) {
  const uint8_t* r = RecordAt(RecordID.PageNo);
  if (!r) return false;
  if (!Buffer) throw EABSException(ABSErr::ErrorRetrievingRecordGetRecordBuffer);
  std::memcpy(Buffer, r, size_t(FRecordBufferSize));
  return true;
}

void TABSMemoryRecordManager::ScanRecords(int32_t, const TABSRecordVisitor& Visit) {
  if (FRecordCount == 0) return;
  // Visit gets a pointer into the array itself, so it must not add records: growing may move the
  // array under it.
  for (int32_t s = FFirstRecordID; s <= FLastRecordID; ++s)
    if (!IsSlotDeleted(s) && !Visit(FRecordBuffer + int64_t(s) * FRecordBufferSize, TABSPageItemID{s, 0})) return;
}

void TABSMemoryRecordManager::ScanRecordsCopied(int32_t, const TABSRecordVisitor& Visit) {
  if (FRecordCount == 0) return;
  std::vector<uint8_t> buf(size_t(std::max(FRecordBufferSize, 1)));
  for (int32_t s = FFirstRecordID; s <= FLastRecordID; ++s) {
    if (IsSlotDeleted(s)) continue;
    // Visit gets a copy, which stays valid even if the array moves during the call.
    std::memcpy(buf.data(), FRecordBuffer + int64_t(s) * FRecordBufferSize, size_t(FRecordBufferSize));
    if (!Visit(buf.data(), TABSPageItemID{s, 0})) return;
  }
}

int32_t TABSMemoryRecordManager::CompareRecordID(const TABSPageItemID& RecordID1, const TABSPageItemID& RecordID2) {
  return RecordID1.PageNo > RecordID2.PageNo ? 1 : RecordID1.PageNo < RecordID2.PageNo ? -1 : 0;
}

int64_t TABSMemoryRecordManager::GetApproximateRecNo(int32_t, const TABSPageItemID& RecordID) {
  int32_t slot = RecordID.PageNo;
  if (FRecordCount == 0 || slot < FFirstRecordID || slot > FLastRecordID) return -1;
  // With one record the span below is 0 and would be a division by zero.
  if (FRecordCount == 1) return 1;
  // The slot's share of the span first ... last, scaled to the records in
  // it, so the estimate stays within 1 ... record count.
  double f = double(slot - FFirstRecordID) / double(FLastRecordID - FFirstRecordID);
  // Slot 30 in a span of 10 to 50 with 21 records: 0.5 * 20 + 1 = 11.
  return int64_t(std::nearbyint(f * double(FRecordCount - 1))) + 1;
}

// Record numbers after a delete need a walk over the delete flags, linear
// in the slot number (a byte of eight slots per step).
int64_t TABSMemoryRecordManager::GetRecNoByRecordID(int64_t RecordID) const {
  if (RecordID < 0 || RecordID >= FAllocatedRecordCount) return -1;
  if (FNoRecordsDeleted) return RecordID + 1;
  if (FRecordCount == 0) return 0;
  int64_t last = std::min<int64_t>(RecordID, FLastRecordID);
  int64_t n = 0;
  // Whole bytes are counted by table, the rest slot by slot. With slots 0 to 9 used, 3 deleted and
  // id 9, byte 0 gives 7, and slots 8 and 9 make it 9.
  int64_t fullBytes = (last + 1) / 8;
  for (int64_t b = 0; b < fullBytes; ++b) n += FBitsTable[FDeleteFlagBuffer[b]];
  for (int64_t s = fullBytes * 8; s <= last; ++s) n += IsSlotDeleted(int32_t(s)) ? 0 : 1;
  return n;
}

int64_t TABSMemoryRecordManager::GetRecordIDByRecNo(int64_t RecNo0) const {
  // RecNo0 counts from 0, while GetRecNoByRecordID numbers the first record 1.
  if (RecNo0 < 0 || RecNo0 >= FRecordCount) return -1;
  if (FNoRecordsDeleted) return RecNo0;
  int64_t before = 0;  // live slots in the bytes skipped so far
  int64_t lastByte = FLastRecordID / 8;
  for (int64_t b = 0; b <= lastByte; ++b) {
    int64_t live = FBitsTable[FDeleteFlagBuffer[b]];
    if (before + live > RecNo0) {
      // The count rises only on live slots, as the && stops at deleted ones. With slots 0 to 9
      // used and 3 deleted, RecNo0 7 skips byte 0 with its 7 live slots and stops at slot 8.
      for (int32_t s = int32_t(b * 8); s <= FLastRecordID; ++s)
        if (!IsSlotDeleted(s) && before++ == RecNo0) return s;
      return -1;
    }
    before += live;
  }
  return -1;
}

}  // namespace qd4
