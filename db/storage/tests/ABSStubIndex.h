// Test helper: an index without entries whose every operation does nothing,
// so a test overrides only the operations it is about.
#pragma once

#include <memory>

#include "db/storage/records/ABSIndex.h"

namespace qd4 {

// Searches report end of file or not found, comparisons call everything equal, and changes are
// permitted but leave nothing behind, so no call affects the answer of a later one.
class TStubIndex : public TABSIndex {
 public:
  using TABSIndex::TABSIndex;
  void DropIndex(int32_t) override {}
  void EmptyIndex(int32_t) override {}
  void RebuildTemporaryIndex(TABSCursor*) override {}
  // Only the result is written; the other members of n keep what the caller put there.
  void GetRecordBuffer(int32_t, TABSNavigationInfo& n, TABSIndexPositionCache*, int32_t) override {
    n.GetRecordResult = grrEOF;
  }
  void GetClosestRecordBuffer(int32_t, TABSNavigationInfo& n, TABSIndexPositionCache*, int32_t) override {
    n.GetRecordResult = grrEOF;
  }
  // The caller gets an empty pointer, so a test whose path dereferences the position has to
  // override this.
  std::unique_ptr<TABSIndexPosition> CreateIndexPosition() override { return nullptr; }
  bool GetIndexPosition(int32_t, const TABSPageItemID&, const uint8_t*, TABSIndexPosition&) override { return false; }
  int32_t CompareRecordPositionsInIndex(const TABSIndexPosition&, const TABSIndexPosition&) override { return 0; }
  // -1 cannot be mistaken for a record number, whether counting starts at 0 or 1.
  int64_t GetRecNoByRecordID(int32_t, const TABSPageItemID&, const uint8_t*) override { return -1; }
  TABSPageItemID GetRecordIDByRecNo(int32_t, int64_t) override { return {}; }
  void ApplyDistinctToRecordBitmap(int32_t, TABSRecordBitmap&, int32_t) override {}
  // Null pairs with the empty FreeSearchInfo; an override that allocates needs a matching release
  // there.
  void* CreateSearchInfo() override { return nullptr; }
  void FreeSearchInfo(void*) override {}
  // The record ID passed by reference stays untouched when false comes back.
  bool FindRecord(int32_t, bool, bool, const TABSScanSearchCondition*, const TABSScanSearchCondition*, const uint8_t*,
                  TABSPageItemID&, void*) override {
    return false;
  }
  int32_t CompareRecordBuffersByIndex(const uint8_t*, const uint8_t*, int32_t) override { return 0; }
  int32_t CompareConditions(const TABSScanSearchCondition&, const TABSScanSearchCondition&) override { return 0; }
  int64_t GetApproxRangeRecordCount(int32_t, int64_t, const TABSScanSearchCondition*,
                                    const TABSScanSearchCondition*) override {
    return 0;
  }
  // No key is compared, so a second record with an equal key is accepted too.
  bool CanInsertRecord(int32_t, const uint8_t*) override { return true; }
  bool CanUpdateRecord(int32_t, const uint8_t*, const uint8_t*) override { return true; }
  void InsertRecord(TABSCursor*) override {}
  void DeleteRecord(TABSCursor*) override {}
  void UpdateRecord(TABSCursor*, bool) override {}
  // Unlike 0, 1 can still be used as a divisor.
  int32_t GetMaxEntriesPerPage() override { return 1; }
  // The output ID is left as passed, and nothing signals that to the caller.
  void GetRecordIDByIndexPosition(int32_t, const TABSIndexPosition&, TABSPageItemID&) override {}
};

}  // namespace qd4
