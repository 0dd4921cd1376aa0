// Navigation, search and record numbering in a cursor's view, once for every
// engine: the engines derive their table data from TABSScanTableData and
// supply only the physical operations (record manager, indexes,
// InternalSetRecNo / InternalGetRecNo / InternalGetRecordCount).
//
// A restricted view (filter expression, SQL filter, filter callback, key
// range, DISTINCT) is walked by FindRecord: it turns what the cursor asks
// for into scan conditions, merges the bounds on each index, picks the
// cheapest access path by estimated page reads and runs one scan.  The same
// routine fills the cursor's record bitmap, which then answers counts.
//
// Every public operation takes the database lock (re-entrant) and leaves it
// on every path; Locate and FindKey put the cursor back when nothing is
// found or a failure occurs.
#pragma once

#include <cstdint>

#include "db/storage/ABSStorage.h"

namespace qd4 {

class TABSIndex;
class TABSIndexPositionCache;
class TABSRecordBitmap;
class TABSScanSearchCondition;
class TABSScanSearchConditionArray;

class TABSScanTableData : public TABSTableData {
 public:
  using TABSTableData::TABSTableData;

  // One navigation step of the cursor; grrEOF for an empty table.
  TABSGetRecordResult GetRecordBuffer(TABSCursor* Cursor, TABSGetRecordMode GetRecordMode) override;
  // The first record satisfying the expression, loaded; nil raises 10272.
  bool Locate(TABSCursor* Cursor, TABSExpression* SearchExpression) override;
  // The first record whose key on the cursor's index relates to the
  // cursor's key buffer as asked; the record is not loaded.  20258 without
  // an index.
  bool FindKey(TABSCursor* Cursor, TABSSearchCondition SearchCondition) override;
  // Records in the cursor's view.
  int64_t GetRecordCount(TABSCursor* Cursor);
  void SetRecNo(TABSCursor* Cursor, int64_t RecNo) override;
  // -1 at the first or last position or in an empty view.
  int64_t GetRecNo(TABSCursor* Cursor) override;

  // Within the cursor's range, filters and filter callback (the current
  // record buffer); used by the engines to keep bitmaps current.
  bool IsRecordAccepted(TABSCursor* Cursor);
  // The current record buffer within the cursor's key range.
  bool IsRecordInRange(TABSCursor* Cursor);
  // Rebuilds an outdated active bitmap, or an inactive one of a restricted view.
  void CheckRecordBitmap(TABSCursor* Cursor);

  // Merging of two bounds on one index, public for its table of cases.
  bool CanIntersectScanConditions(const TABSScanSearchCondition& Target, const TABSScanSearchCondition& Incoming);
  void IntersectScanConditions(TABSScanSearchCondition& Target, const TABSScanSearchCondition& Incoming, bool& Merged,
                               bool& Empty);
  // Every bound on an index merged with the others on it; Empty when no
  // record can satisfy them all (the list is then left as it was).
  void OptimizeScanConditions(TABSScanSearchConditionArray& Conditions, bool& Empty);

 protected:
  void ReadRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo, int32_t TableState,
                        TABSIndexPositionCache* IndexPositionCache);
  TABSGetRecordResult InternalGetRecordBuffer(TABSCursor* Cursor, TABSGetRecordMode GetRecordMode, bool BuildBitmap);
  bool FindRecord(TABSCursor* Cursor, TABSExpression* Expression, bool BuildBitmap, TABSRecordBitmap* Bitmap,
                  TABSPageItemID* RecordID, bool GoForward, bool Restart, const TABSScanSearchCondition* KeyCondition);
  void BuildRecordBitmap(TABSCursor* Cursor);

 private:
  struct TScan;
  void CollectScanConditions(TABSCursor* Cursor, TABSScanSearchConditionArray& Conditions, bool GoForward,
                             TABSExpression* Expression, const TABSScanSearchCondition* KeyCondition);
  bool ScanConditionsEqual(const TABSScanSearchCondition& C1, const TABSScanSearchCondition& C2);
  void ChooseScanConditions(TScan& S, int32_t& StartNo, int32_t& EndNo);
  double GetIndexScanCost(TScan& S, int32_t StartNo, int32_t EndNo);
  double GetFullScanCost(TScan& S);
  bool IsIndexKeyUnique(const TABSIndexDef& IndexDef);
  bool IsConditionMatched(const TABSScanSearchCondition& Condition, const uint8_t* RecordBuffer);
  bool RecordCheckNeeded(TScan& S);
  bool IsRecordMatched(TScan& S, const TABSPageItemID& RecordID, uint8_t* RecordBuffer);
  bool ScanByConditions(TScan& S);
  bool ScanTable(TScan& S);
  bool ScanCursorIndex(TScan& S);
  bool ScanIndexInRecordOrder(TScan& S);
  bool ScanIndexInCursorOrder(TScan& S);
  bool ReadPhysical(int32_t SessionID, const TABSPageItemID& RecordID, uint8_t* Buffer);
  void ApplyDistinctToBitmap(TABSCursor* Cursor);
  int64_t CountInViewUpTo(TABSCursor* Cursor, const TABSPageItemID* Stop, int64_t StopAtRecNo,
                          TABSPageItemID* Found);
};

}  // namespace qd4
