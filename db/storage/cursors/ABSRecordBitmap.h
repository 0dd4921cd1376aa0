// The set of records that remain visible in a cursor's restricted view
// (filter, range, DISTINCT) as bits over record positions.  A record number
// in such a view is the 1-based rank of a set bit.  Inactive until the scan
// machinery fills it; Outdated once the table changed after it was built.
#pragma once

#include <cstdint>
#include <vector>

#include "db/core/ABSArrays.h"
#include "db/storage/records/ABSRecordBuffers.h"

namespace qd4 {

class TABSTableData;

class TABSRecordBitmap {
 public:
  // A nil TableData raises NilPointerRecordBitmap.
  explicit TABSRecordBitmap(TABSTableData* TableData);
  TABSRecordBitmap(const TABSRecordBitmap&) = delete;
  TABSRecordBitmap& operator=(const TABSRecordBitmap&) = delete;

  bool Active() const { return FActive; }
  void SetActive(bool v) { FActive = v; }
  // Bits stand for index positions rather than record positions.
  bool IndexBased() const { return FIndexBased; }
  void SetIndexBased(bool v) { FIndexBased = v; }
  int32_t TableState() const { return FTableState; }
  // Stamps the bitmap with this state and the table's present epoch: a state
  // alone can come back after an empty or a rollback.
  void SetTableState(int32_t v);
  // Built at this state within the table's present epoch.
  bool IsStampedAt(int32_t State) const;
  int64_t Size() const { return FBitmap.Size(); }
  void SetSize(int64_t v);
  bool Outdated() const;

  int64_t GetRecordCount() const { return FBitmap.NonZeroBitCount(); }
  // -1 when the record's bit lies outside the bitmap.
  int64_t GetRecNoByRecordID(const TABSPageItemID& RecordID) const;
  TABSPageItemID GetRecordIDByRecNo(int64_t RecNo) const;
  bool IsRecordVisible(const TABSPageItemID& RecordID) const;
  // On an index-based bitmap both Clear instead.
  void ShowRecord(const TABSPageItemID& RecordID);
  void HideRecord(const TABSPageItemID& RecordID);
  void SetAllBits() { FBitmap.SetAllBits(); }
  // Inactive and empty.
  void Clear();
  bool FindRecord(bool Restart, bool GoForward, const TABSPageItemID& CurRecordID, TABSPageItemID& FoundRecordID) const;
  // The records it shows, in the order FindRecord forward from the first
  // finds them, appended to Out in one pass.
  void AppendRecordIDs(std::vector<TABSPageItemID>& Out) const;

  TABSBitsArray& Bitmap() { return FBitmap; }

 private:
  void SetBitGrowing(int64_t Bit, bool Value);

  TABSBitsArray FBitmap;
  TABSTableData* FTableData;
  bool FActive = false;
  bool FIndexBased = false;
  int32_t FTableState = -1;
  uint64_t FStateEpoch = 0;
};

}  // namespace qd4
