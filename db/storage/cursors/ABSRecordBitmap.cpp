/*
 * Keeps the set of visible records as one bit per record position, with the table data object
 * translating between record IDs and positions. Lookups and scans read the bits, while ShowRecord
 * and HideRecord change one at a time. None of them checks whether the bits still match the table;
 * that is left to the caller, through the state and epoch stamp that Outdated compares.
 */
#include "db/storage/cursors/ABSRecordBitmap.h"

#include "db/core/ABSException.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/records/ABSRecordManager.h"

namespace qd4 {

TABSRecordBitmap::TABSRecordBitmap(TABSTableData* TableData) : FTableData(TableData) {
  if (!TableData) throw EABSException(ABSErr::NilPointerRecordBitmap);
}

void TABSRecordBitmap::SetSize(int64_t v) { FBitmap.SetSize(int32_t(v)); }

void TABSRecordBitmap::SetTableState(int32_t v) {
  FTableState = v;
  const TABSBaseRecordManager* m = FTableData->RecordManager();
  // With no record manager the epoch is stored as 0, and IsStampedAt stays false for as long as
  // the manager is absent.
  FStateEpoch = m ? m->StateEpoch() : 0;
}

bool TABSRecordBitmap::IsStampedAt(int32_t State) const {
  const TABSBaseRecordManager* m = FTableData->RecordManager();
  return m && FTableState == State && FStateEpoch == m->StateEpoch();
}

bool TABSRecordBitmap::Outdated() const {
  const TABSBaseRecordManager* m = FTableData->RecordManager();
  return !m || !IsStampedAt(m->TableState());
}

int64_t TABSRecordBitmap::GetRecNoByRecordID(const TABSPageItemID& RecordID) const {
  const int64_t bit = FTableData->RecordIDToPosition(RecordID);
  if (bit < 0 || bit >= FBitmap.Size()) return -1;
  // Ranks count from 0 and record numbers from 1: with bits 2, 5 and 9 set, the record at position
  // 5 has rank 1 and so number 2.
  return FBitmap.GetBitPositionByBitNo(int32_t(bit)) + 1;
}

TABSPageItemID TABSRecordBitmap::GetRecordIDByRecNo(int64_t RecNo) const {
  TABSPageItemID id{};
  FTableData->PositionToRecordID(id, FBitmap.GetBitNoByBitPosition(int32_t(RecNo - 1)));
  return id;
}

bool TABSRecordBitmap::IsRecordVisible(const TABSPageItemID& RecordID) const {
  // Bit 13, for instance, is bit 5 of byte 1. The range test comes first, so a position outside
  // the bitmap reads no byte and counts as not visible.
  const int64_t bit = FTableData->RecordIDToPosition(RecordID);
  // Inside the size, so the bit is read as GetBit reads it.
  return bit >= 0 && bit < FBitmap.Size() && (FBitmap.Bits()[bit >> 3] >> (bit & 7)) & 1;
}

void TABSRecordBitmap::SetBitGrowing(int64_t Bit, bool Value) {
  if (Bit >= FBitmap.Size()) FBitmap.SetSize(int32_t(Bit + 1));
  FBitmap.SetBit(int32_t(Bit), Value);
}

void TABSRecordBitmap::ShowRecord(const TABSPageItemID& RecordID) {
  // The bits stand for index positions here, so setting one by record position would mark the
  // wrong entry.
  if (FIndexBased) return Clear();
  SetBitGrowing(FTableData->RecordIDToPosition(RecordID), true);
}

void TABSRecordBitmap::HideRecord(const TABSPageItemID& RecordID) {
  if (FIndexBased) return Clear();
  SetBitGrowing(FTableData->RecordIDToPosition(RecordID), false);
}

void TABSRecordBitmap::Clear() {
  FActive = false;
  FBitmap.Empty();
}

bool TABSRecordBitmap::FindRecord(bool Restart, bool GoForward, const TABSPageItemID& CurRecordID,
                                  TABSPageItemID& FoundRecordID) const {
  int32_t found = 0;
  // On a restart CurRecordID is not read, so it need not name a record. FoundRecordID is left
  // untouched when nothing is found.
  const int32_t cur = Restart ? 0 : int32_t(FTableData->RecordIDToPosition(CurRecordID));
  if (!FBitmap.Find(Restart, GoForward, cur, found)) return false;
  FTableData->PositionToRecordID(FoundRecordID, found);
  return true;
}

void TABSRecordBitmap::AppendRecordIDs(std::vector<TABSPageItemID>& Out) const {
  std::vector<int32_t> bits;
  FBitmap.AppendSetBits(bits);
  Out.reserve(Out.size() + bits.size());
  for (int32_t b : bits) {
    TABSPageItemID id{};
    FTableData->PositionToRecordID(id, b);
    Out.push_back(id);
  }
}

}  // namespace qd4
