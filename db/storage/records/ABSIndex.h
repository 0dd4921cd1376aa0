// The abstract index: what navigation, searching, uniqueness checks and
// record numbering need from any index.  The B-tree record index is the
// implementation; the index manager opens and creates them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "db/schema/ABSIndexDefs.h"
#include "db/storage/records/ABSRecordBuffers.h"

namespace qd4 {

class TABSBaseIndexManager;
class TABSCursor;
class TABSIndexPositionCache;
class TABSRecordBitmap;
class TABSScanSearchCondition;
struct TABSScanKeySet;

// A position in an index (the B-tree's key path); made and freed by its index.
class TABSIndexPosition {
 public:
  virtual ~TABSIndexPosition() = default;
};

// A leaf of an index as a session sees it at one moment: equal stamps mean
// the same entries in the same order.
struct TABSLeafStamp {
  int32_t SessionID = 0;
  int32_t PageNo = -1;
  int32_t TableState = 0;
  uint64_t Changes = 0;       // the index's own change count
  uint64_t StoreChanges = 0;  // its page store's
  bool operator==(const TABSLeafStamp&) const = default;
};

// Where a cached position stands in its leaf, with the records at the
// leaf's two ends and, when the leaf has it, the record two entries on in
// the walk's direction.
struct TABSLeafSpan {
  TABSLeafStamp Stamp;
  int32_t EntryNo = -1;
  int32_t EntryCount = 0;
  TABSPageItemID First{}, Last{};
  bool HasAhead = false;
  TABSPageItemID Ahead{};
};

// Record ids of one leaf of an index, taken for a walk that only goes
// forwards: entries From .. From + Ids.size() - 1 of the leaf.  They and
// NextPageNo hold while Stamp is the leaf's as the session sees it
// (TABSIndex::LeafRunCurrent).  A run started inside a leaf (after a
// search) takes a few ids, then twice as many each time, so that a walk of
// a few steps copies little.
struct TABSLeafRun {
  TABSLeafStamp Stamp;
  uint64_t StateEpoch = 0;  // the table's position stamp (a rebuilt tree renews it)
  int32_t NextPageNo = -1;  // the leaf to the right, -1 past the last
  int32_t From = 0;
  int32_t EntryCount = 0;  // the leaf's
  int32_t Chunk = 0;       // ids the next take of this leaf copies
  std::vector<TABSPageItemID> Ids;
};

class TABSIndex {
 public:
  explicit TABSIndex(TABSBaseIndexManager* IndexManager) : FIndexManager(IndexManager) {}
  virtual ~TABSIndex() = default;
  TABSIndex(const TABSIndex&) = delete;
  TABSIndex& operator=(const TABSIndex&) = delete;

  // Base: takes a copy of aIndexDef unless it is the own definition.
  // Implementations then allocate storage, set RootPageNo in aIndexDef and
  // the own copy, and insert every record of the table.
  virtual void CreateIndex(TABSCursor* Cursor, TABSIndexDef& aIndexDef);
  virtual void DropIndex(int32_t SessionID) = 0;
  virtual void EmptyIndex(int32_t SessionID) = 0;
  // Base: takes a copy of aIndexDef (the storage exists already).
  virtual void OpenIndex(const TABSIndexDef& aIndexDef);
  virtual void RebuildTemporaryIndex(TABSCursor* Cursor) = 0;
  virtual void GetRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo,
                               TABSIndexPositionCache* IndexPositionCache, int32_t TableState) = 0;
  virtual void GetClosestRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo,
                                      TABSIndexPositionCache* IndexPositionCache, int32_t TableState) = 0;
  virtual std::unique_ptr<TABSIndexPosition> CreateIndexPosition() = 0;
  virtual bool GetIndexPosition(int32_t SessionID, const TABSPageItemID& RecordID, const uint8_t* RecordBuffer,
                                TABSIndexPosition& IndexPosition) = 0;
  virtual int32_t CompareRecordPositionsInIndex(const TABSIndexPosition& RecordPosition1,
                                                const TABSIndexPosition& RecordPosition2) = 0;
  virtual int64_t GetRecNoByRecordID(int32_t SessionID, const TABSPageItemID& RecordID,
                                     const uint8_t* RecordBuffer) = 0;
  virtual TABSPageItemID GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo) = 0;
  virtual void ApplyDistinctToRecordBitmap(int32_t SessionID, TABSRecordBitmap& Bitmap, int32_t DistinctFieldCount) = 0;
  virtual void* CreateSearchInfo() = 0;
  virtual void FreeSearchInfo(void* SearchInfo) = 0;
  virtual bool FindRecord(int32_t SessionID, bool Restart, bool GoForward,
                          const TABSScanSearchCondition* StartScanCondition,
                          const TABSScanSearchCondition* EndScanCondition, const uint8_t* RecordBuffer,
                          TABSPageItemID& RecordID, void* SearchInfo) = 0;
  // The record of the first entry whose key equals Key's on its key fields:
  // what a fresh forward FindRecord with Key as its only bound finds first;
  // false when there is none.  Base: through FindRecord and a search info.
  virtual bool FindFirstOfKey(int32_t SessionID, const TABSScanSearchCondition& Key, TABSPageItemID& RecordID);
  // Stores where FindRecord stopped (its last RecordID) in Cache, so that the
  // next step from that record needs no new descent.  Base: leaves Cache alone.
  virtual void CacheSearchPosition(const void* /*SearchInfo*/, const TABSPageItemID& /*RecordID*/,
                                   int32_t /*TableState*/, TABSIndexPositionCache& /*Cache*/) {}
  // Shows in Bitmap the record of every entry whose key equals one of
  // Keys on Bound's key fields, read from the index alone (a NULL key
  // finds the NULL entries): Keys.SetKey writes each key, in ascending
  // order, into Bound's key buffer.  Base:
  // false, nothing shown.
  virtual bool ShowKeySet(int32_t /*SessionID*/, TABSScanSearchCondition& /*Bound*/, const TABSScanKeySet& /*Keys*/,
                          TABSRecordBitmap& /*Bitmap*/) {
    return false;
  }
  // ShowKeySet with each entry's record id given to Visit, in index order,
  // instead of shown in a bitmap.  Base: false, nothing visited.
  virtual bool VisitKeySet(int32_t /*SessionID*/, const TABSScanSearchCondition& /*Bound*/,
                           const TABSScanKeySet& /*Keys*/,
                           const std::function<void(const TABSPageItemID&)>& /*Visit*/) {
    return false;
  }
  // The leaf span of Cache's position when the index keeps that leaf's
  // record ids and they are current.  Base: false.
  virtual bool GetLeafSpan(int32_t /*SessionID*/, const TABSIndexPositionCache& /*Cache*/, bool /*Forward*/,
                           TABSLeafSpan& /*Span*/) {
    return false;
  }
  // A forward walk's leaves.  StartLeafRun takes the leaf of the first
  // entry (At nil) or of At's entry (its record AtRecord; Cache's path used
  // when it vouches for At), Pos that entry's number; false when there is
  // none.  NextLeafRun takes the leaf's next ids, or those of the leaf right
  // of Run's; Run must be current; false past the last.  Base: false, the walk's caller steps as before.
  virtual bool StartLeafRun(int32_t /*SessionID*/, const TABSPageItemID* /*At*/, const uint8_t* /*AtRecord*/,
                            const TABSIndexPositionCache* /*Cache*/, TABSLeafRun& /*Run*/, int32_t& /*Pos*/) {
    return false;
  }
  virtual bool NextLeafRun(int32_t /*SessionID*/, TABSLeafRun& /*Run*/) { return false; }
  virtual bool LeafRunCurrent(int32_t /*SessionID*/, const TABSLeafRun& /*Run*/) const { return false; }
  // Whether GetLeafSpan would answer, without the span.  Base: false.
  virtual bool HasLeafSpan(int32_t /*SessionID*/, const TABSIndexPositionCache& /*Cache*/) { return false; }
  // Whether the entry at Cache's position names Cache's record now (false
  // where the position no longer lies inside the index).
  virtual bool ListsRecordAt(int32_t /*SessionID*/, const TABSIndexPositionCache& /*Cache*/) { return false; }
  virtual int32_t CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                              int32_t IndexFieldCount) = 0;
  virtual int32_t CompareConditions(const TABSScanSearchCondition& Condition1,
                                    const TABSScanSearchCondition& Condition2) = 0;
  virtual int64_t GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                            const TABSScanSearchCondition* RangeCondition1,
                                            const TABSScanSearchCondition* RangeCondition2) = 0;
  // False when a unique index already holds the record's key.
  virtual bool CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer) = 0;
  virtual bool CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer, const uint8_t* NewRecordBuffer) = 0;
  virtual void InsertRecord(TABSCursor* Cursor) = 0;
  virtual void DeleteRecord(TABSCursor* Cursor) = 0;
  virtual void UpdateRecord(TABSCursor* Cursor, bool BeforeNewRecordIsStored) = 0;
  // Whether the two records differ in this index's key (an update must move
  // the entry).  Base: true.
  virtual bool KeyDiffers(const uint8_t* /*Old*/, const uint8_t* /*New*/) { return true; }
  virtual int32_t GetMaxEntriesPerPage() = 0;
  virtual void GetRecordIDByIndexPosition(int32_t SessionID, const TABSIndexPosition& IndexPos,
                                          TABSPageItemID& RecordID) = 0;

  TABSIndexDef* IndexDef() const { return FIndexDef.get(); }
  TABSBaseIndexManager* IndexManager() const { return FIndexManager; }

 protected:
  std::unique_ptr<TABSIndexDef> FIndexDef;
  TABSBaseIndexManager* FIndexManager;
};

}  // namespace qd4
