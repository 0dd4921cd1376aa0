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
#include <memory>
#include <vector>

#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/records/ABSIndex.h"

namespace qd4 {

class TABSIndex;
class TABSIndexPositionCache;
class TABSRecordBitmap;
class TABSScanSearchCondition;
class TABSScanSearchConditionArray;
class TABSTemporaryStream;

struct TABSBLOBDescriptor;

// Whether the record bitmap of a view that an index range restricts is
// built from the range's index entries, the records that further conditions
// test then read in record order (none when the range is all), instead of
// each read in the range's key order (on by default; tests turn it off to
// compare with the build in key order).
bool& RangeBitmapsFromIndex();

// Session id of a cursor's session (-2 without one), and whether that
// session is in a transaction.
int32_t CursorSessionID(const TABSCursor* Cursor);
bool CursorInTransaction(const TABSCursor* Cursor);

// The table data's (re-entrant) database lock, held for a scope.
class TABSTableDataLock {
 public:
  explicit TABSTableDataLock(TABSTableData* T) : FT(T) { FT->Lock(); }
  ~TABSTableDataLock() { FT->Unlock(); }
  TABSTableDataLock(const TABSTableDataLock&) = delete;
  TABSTableDataLock& operator=(const TABSTableDataLock&) = delete;

 private:
  TABSTableData* FT;
};

// A database of this process without a file (memory, temporary): object ids
// count from 1; freeing it deletes every table.
class TABSInProcessDatabaseData : public TABSDatabaseData {
 public:
  ~TABSInProcessDatabaseData() override;
  int32_t GetNewObjectId() override;

 private:
  int32_t FLastObjectID = 0;
};

// Adds Data to the process's database list under the list's lock.
void ListDatabaseData(TABSDatabaseData* Data);

// The process's one in-process database of kind T, made and listed on first
// use and never freed (sessions may outlive exit-time destructors).
template <class T>
T& ProcessDatabaseData() {
  static T* db = [] {
    T* d = new T();
    ListDatabaseData(d);
    return d;
  }();
  return *db;
}

// A walk of a cursor's view along its index that only goes forwards, for a
// reader that takes each record where the walk puts it
// (TABSScanTableData::StartForwardWalk and StepForwardWalk).  A step takes
// the next id of the leaf the walk holds, tests the view's bitmap and reads
// the record: none of the cursor's step (the search for the current
// record's place, its position cache, the record count).  It holds while
// the leaf is as it was read; any change to the table or the index ends it
// (Lost), and the reader goes on by the cursor's steps.
struct TABSForwardWalk {
  enum TStep : uint8_t { Record, End, Lost };
  TABSIndex* Index = nullptr;
  TABSLeafRun Run;
  int32_t Pos = 0;  // the current record's entry in Run
};

class TABSScanTableData : public TABSTableData {
 public:
  using TABSTableData::TABSTableData;
  TABSScanTableData* AsScan() override { return this; }

  // The base field and constraint managers, made anew.
  void CreateFieldManager(TABSFieldDefs& FieldDefs) override;
  void CreateConstraintManager(TABSConstraintDefs& ConstraintDefs) override;
  // The table takes the cursor's table name.
  void OpenTable(TABSCursor* Cursor) override;
  // Under the lock; the page changes are applied at once outside a
  // transaction (for DeleteIndex without a cursor, those of session -2).
  void AddIndex(TABSIndexDef& IndexDef, TABSCursor* Cursor) override;
  void DeleteIndex(int32_t IndexID, TABSCursor* Cursor) override;

  // One navigation step of the cursor; grrEOF for an empty table.
  TABSGetRecordResult GetRecordBuffer(TABSCursor* Cursor, TABSGetRecordMode GetRecordMode) override;
  // Under the lock once for the whole walk.
  // Also a view restricted by filters alone: the records of its bitmap
  // (built first when it is not current).
  bool ScanRecords(TABSCursor* Cursor, const TABSRecordVisitor& Visit) override;
  // Starts Walk on the first record of Cursor's view in its index's order,
  // or (AtCurrent) on the cursor's current record, read into Into; the
  // cursor's current record id follows the walk.  End when the view has no
  // record; false, nothing changed, when the view is not walked so (no
  // index, a key range or DISTINCT, an engine that keeps no leaf stamps).
  virtual bool StartForwardWalk(TABSCursor* Cursor, TABSForwardWalk& Walk, bool AtCurrent, uint8_t* Into,
                                TABSForwardWalk::TStep& Step);
  // The next record of the view into Into, End past the last, or Lost when
  // the table or index changed since the last step or the record cannot be
  // read (the cursor's id then stays the walk's last record's).
  TABSForwardWalk::TStep StepForwardWalk(TABSCursor* Cursor, TABSForwardWalk& Walk, uint8_t* Into);
  // Walk on the first record of the view whose key on the cursor's index
  // relates to the cursor's key buffer as Condition asks (FindKey's search),
  // read into Into; false, the walk as it was, when there is none or the
  // search cannot be made so.
  bool SeekForwardWalk(TABSCursor* Cursor, TABSForwardWalk& Walk, TABSSearchCondition Condition, uint8_t* Into);
  // Whether ScanRecords walks Cursor's view: record order, and no
  // restriction but filters.
  static bool IsScanWalkable(const TABSCursor* Cursor);
  // The first record satisfying the expression, loaded; nil raises NilPointerLocate.
  bool Locate(TABSCursor* Cursor, TABSExpression* SearchExpression) override;
  // The first record whose key on the cursor's index relates to the
  // cursor's key buffer as asked; the record is not loaded.  NoActiveIndexIsSetFor without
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
  // TABSCursor::BuildRecordBitmapOfKey: the index walk of BuildRecordBitmap
  // when the filter's scan is that one equality (TestFilter: the bound of
  // that equality, each record of it tested against the whole filter).
  bool BuildRecordBitmapOfKey(TABSCursor* Cursor, const TABSScanSearchCondition& Key, bool AtMostOne,
                              bool TestFilter = false);
  // TABSCursor::ReadKeyView.
  virtual int32_t ReadKeyView(TABSCursor* Cursor);
  // RecordID read into Cursor's FKeyViewRecord, stamped with the table's
  // state; false when it cannot be read.
  bool ReadKeyViewRecord(TABSCursor* Cursor, const TABSPageItemID& RecordID);

  // Merging of two bounds on one index, public for its table of cases.
  bool CanIntersectScanConditions(const TABSScanSearchCondition& Target, const TABSScanSearchCondition& Incoming);
  void IntersectScanConditions(TABSScanSearchCondition& Target, const TABSScanSearchCondition& Incoming, bool& Merged,
                               bool& Empty);
  // Every bound on an index merged with the others on it; Empty when no
  // record can satisfy them all (the list is then left as it was).
  void OptimizeScanConditions(TABSScanSearchConditionArray& Conditions, bool& Empty);

 protected:
  // A hint that a walk reads this record soon: an engine holding records in
  // memory may start loading it into the processor's cache.  Base: nothing.
  virtual void PrefetchRecord(const TABSPageItemID& /*RecordID*/) {}
  // The record count for GetRecordBuffer, which holds the table's lock (and,
  // in an engine whose GetRecordBuffer loads the table's state first, that
  // state): an engine whose count needs nothing more answers without a
  // second round trip.  Base: InternalGetRecordCount.
  virtual int64_t RecordCountForRead(TABSCursor* Cursor) { return InternalGetRecordCount(Cursor); }
  void ReadRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo, int32_t TableState,
                        TABSIndexPositionCache* IndexPositionCache);
  TABSGetRecordResult InternalGetRecordBuffer(TABSCursor* Cursor, TABSGetRecordMode GetRecordMode, bool BuildBitmap);
  bool FindRecord(TABSCursor* Cursor, TABSExpression* Expression, bool BuildBitmap, TABSRecordBitmap* Bitmap,
                  TABSPageItemID* RecordID, bool GoForward, bool Restart, const TABSScanSearchCondition* KeyCondition);
  void BuildRecordBitmap(TABSCursor* Cursor);
  // Frees the managers, which may use an engine's page manager, before the
  // engine's own members go.
  void FreeManagers();
  // For an engine's destructor: the records and indexes go and Pages (may be
  // null) applies the result; an error is dropped, as a destructor cannot
  // raise.
  void EmptyBeforeFree(TABSPageManager* Pages) noexcept;
  // A base index manager over Pages, then the indexes of IndexDefs.
  void CreateBaseIndexManager(TABSPageManager* Pages, TABSIndexDefs& IndexDefs);
  // A descriptor of an empty value of field FieldNo: its block size and
  // compression (StreamBlockSizeNewBLOBDescriptor for block size 0).
  TABSBLOBDescriptor NewBLOBDescriptor(int32_t FieldNo) const;
  // Starts a direct read of field FieldNo: Descriptor empty and pBlobData
  // null, then false for a NULL value, else true with Descriptor the
  // field's new descriptor for the engine to complete.
  bool BeginDirectBlobRead(int32_t FieldNo, const uint8_t* RecordBuffer, TABSBLOBDescriptor& Descriptor,
                           uint8_t*& pBlobData) const;
  // The cursor's stream over a value held in Data (a new empty value when
  // ToCreate); the stream owns Data.
  TABSStream* NewLocalBLOBStream(TABSCursor* Cursor, std::unique_ptr<TABSTemporaryStream> Data,
                                 const TABSBLOBDescriptor& Descriptor, bool ToCreate, TABSBLOBOpenMode OpenMode,
                                 int32_t FieldNo);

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
  // A bitmap build that would test every record: when a filter part offers
  // a key set small enough, its index is searched once a key instead, the
  // other conditions tested on the records found.  False, nothing done,
  // when no part offers one.
  bool ScanByKeySet(TScan& S);
  bool ScanTable(TScan& S);
  bool ScanCursorIndex(TScan& S);
  bool ScanIndexInRecordOrder(TScan& S);
  // A bitmap build over the range S chose on Index (RangeBitmapsFromIndex):
  // the entries' records shown without reading them, or, when Check, first
  // gathered and then read and tested in record order, each record page
  // once, where the range's key order would read a page for nearly every
  // row.  False (a bitmap build finds no one record).
  bool ShowRangeInRecordOrder(TScan& S, TABSIndex* Index, bool Check);
  bool ScanIndexInCursorOrder(TScan& S);
  // The next record of Bitmap (the cursor's whole view, current) from the
  // cursor's position in its index's order; false at the end.
  bool WalkCursorIndexByBitmap(TABSCursor* Cursor, const TABSRecordBitmap& Bitmap, TABSPageItemID* RecordID,
                               bool GoForward, bool Restart);
  bool ReadPhysical(int32_t SessionID, const TABSPageItemID& RecordID, uint8_t* Buffer);
  // The current record buffer against the bounds asked for.
  bool IsRecordInRange(TABSCursor* Cursor, bool CheckStart, bool CheckEnd);
  // The record a cursor last stepped to inside its key range, with that
  // range: a step on from it in index order keeps the bound behind, so only
  // the bound ahead needs a comparison.  Matched by the range's contents and
  // the table state and its epoch, so a changed range, record or table
  // never matches.
  struct TInRange {
    const TABSCursor* Cursor = nullptr;
    TABSPageItemID RecordID{};
    int32_t TableState = -1;
    uint64_t StateEpoch = 0;
    int32_t IndexID = -1;
    int32_t StartCount = 0, EndCount = 0;
    bool HasStart = false, HasEnd = false, StartExclusive = false, EndExclusive = false;
    std::vector<uint8_t> Start, End;
    // A leaf of the walk whose entries hold the bound ahead up to entry
    // AheadThrough (forwards; down to it backwards), learnt from the record
    // at the leaf's far end: rows before it need no comparison.
    bool AheadKnown = false, AheadForward = true;
    TABSLeafStamp AheadLeaf;
    int32_t AheadThrough = -1;
  };
  bool IsSameRange(const TABSCursor* Cursor) const;
  bool IsCurrentInRange(const TABSCursor* Cursor) const;
  // After a step from a row in the remembered range: the row reached is
  // known to hold the bound ahead by its leaf, without a comparison.  Also
  // hints the record two steps on to the engine.
  bool IsAheadKnownInRange(TABSCursor* Cursor, bool Forward);
  // SameRange: the cursor's range is known to be the one remembered.
  void RememberInRange(const TABSCursor* Cursor, bool SameRange);
  TInRange FInRange;
  // The two records after the one a step through a bitmap found, for the
  // next step's prefetch (FindRecord); a hint, never a row.
  struct TBitmapAhead {
    const TABSRecordBitmap* Bitmap = nullptr;
    bool Forward = true;
    TABSPageItemID Next{}, Ahead{};
  };
  TBitmapAhead FBitmapAhead;
  // FindKey's search when the key is all the view asks for.
  bool FindKeyInCursorIndex(TABSCursor* Cursor, const TABSScanSearchCondition& Key, TABSPageItemID& Found);
  void ApplyDistinctToBitmap(TABSCursor* Cursor);
  int64_t CountInViewUpTo(TABSCursor* Cursor, const TABSPageItemID* Stop, int64_t StopAtRecNo, TABSPageItemID* Found);
};

}  // namespace qd4
