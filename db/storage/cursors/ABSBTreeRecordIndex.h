// The B-tree record index: the implementation of TABSIndex for every index
// of every engine.  Leaf entries are (short key of a record, record id);
// index positions are key paths ending on a leaf entry.
//
// Pages come from the index manager's page manager for this index (page
// type 12) under the calling session and are all released before an
// operation returns.  A search narrows the key reference (compared fields,
// partial lengths) only for its own duration, on failure too.
//
// Record numbers in index order walk the leaf level and take time
// proportional to the number of leaves.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "db/core/ABSErrors.h"
#include "db/storage/btree/ABSBTree.h"
#include "db/storage/btree/ABSBTreePageStore.h"
#include "db/storage/records/ABSIndex.h"

namespace qd4 {

class TABSDiskPageManager;
class TABSTemporaryPageManager;
class TABSMemoryPageManager;
class TABSPageManager;

// An index position of the B-tree record index.
class TABSBTreeIndexPosition : public TABSIndexPosition {
 public:
  TABSKeyPath Path;
};

// The search state of FindRecord, behind the untyped search-info pointer.
struct TABSBTreeSearchInfo {
  bool GoForward = true;
  bool Started = false;
  std::unique_ptr<TABSKeyPath> EndPosition;  // last position inside the range; nil: to the end
  bool EndPending = false;                   // EndPosition not sought yet: the walk has not gone past its start
  std::unique_ptr<TABSKeyPath> Position;
};

class TABSBTreeRecordIndex : public TABSIndex {
 public:
  explicit TABSBTreeRecordIndex(TABSBaseIndexManager* aIndexManager);
  ~TABSBTreeRecordIndex() override;

  void CreateIndex(TABSCursor* Cursor, TABSIndexDef& aIndexDef) override;
  void DropIndex(int32_t SessionID) override;
  void EmptyIndex(int32_t SessionID) override;
  void OpenIndex(const TABSIndexDef& aIndexDef) override;
  void RebuildTemporaryIndex(TABSCursor* Cursor) override;
  // grmNext / grmPrior from NavigationInfo.RecordID (or first / last
  // position); grrBOF / grrEOF off the ends, grrError when the start is not
  // found or the index is empty.
  void GetRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo,
                       TABSIndexPositionCache* IndexPositionCache, int32_t TableState) override;
  // The first record after (grmNext) or the last before the key of
  // NavigationInfo.RecordBuffer.
  void GetClosestRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo,
                              TABSIndexPositionCache* IndexPositionCache, int32_t TableState) override;
  std::unique_ptr<TABSIndexPosition> CreateIndexPosition() override;
  bool GetIndexPosition(int32_t SessionID, const TABSPageItemID& RecordID, const uint8_t* RecordBuffer,
                        TABSIndexPosition& IndexPosition) override;
  int32_t CompareRecordPositionsInIndex(const TABSIndexPosition& RecordPosition1,
                                        const TABSIndexPosition& RecordPosition2) override;
  // 1-based; -1 for a record not in the index.
  int64_t GetRecNoByRecordID(int32_t SessionID, const TABSPageItemID& RecordID, const uint8_t* RecordBuffer) override;
  // RecNo >= 1; CannotRetrieveRecordFromEmptyIndex empty index, CannotSetRecNoGreaterGetRecordIDByRecNo beyond the last
  // entry.
  TABSPageItemID GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo) override;
  void ApplyDistinctToRecordBitmap(int32_t SessionID, TABSRecordBitmap& Bitmap, int32_t DistinctFieldCount) override;
  void* CreateSearchInfo() override;
  void FreeSearchInfo(void* SearchInfo) override;
  bool FindRecord(int32_t SessionID, bool Restart, bool GoForward, const TABSScanSearchCondition* StartScanCondition,
                  const TABSScanSearchCondition* EndScanCondition, const uint8_t* RecordBuffer,
                  TABSPageItemID& RecordID, void* SearchInfo) override;
  // One descent, no search state; over the pages' bytes without a key path
  // where TakesWholeKeyDescent.
  bool FindFirstOfKey(int32_t SessionID, const TABSScanSearchCondition& Key, TABSPageItemID& RecordID) override;
  // An equality on every part of a key whose parts are never truncated (the
  // stored bytes then decide every comparison).
  bool TakesWholeKeyDescent(const TABSScanSearchCondition& Key) const;
  void CacheSearchPosition(const void* SearchInfo, const TABSPageItemID& RecordID, int32_t TableState,
                           TABSIndexPositionCache& Cache) override;
  // A walk of the leaves merged with the keys, a descent only for a key
  // past the leaf it stands on; ascending keys only.
  bool ShowKeySet(int32_t SessionID, TABSScanSearchCondition& Bound, const TABSScanKeySet& Keys,
                  TABSRecordBitmap& Bitmap) override;
  bool VisitKeySet(int32_t SessionID, const TABSScanSearchCondition& Bound, const TABSScanKeySet& Keys,
                   const std::function<void(const TABSPageItemID&)>& Visit) override;
  bool GetLeafSpan(int32_t SessionID, const TABSIndexPositionCache& Cache, bool Forward, TABSLeafSpan& Span) override;
  bool HasLeafSpan(int32_t SessionID, const TABSIndexPositionCache& Cache) override;
  bool ListsRecordAt(int32_t SessionID, const TABSIndexPositionCache& Cache) override;
  int32_t CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2, int32_t IndexFieldCount) override;
  int32_t CompareConditions(const TABSScanSearchCondition& Condition1,
                            const TABSScanSearchCondition& Condition2) override;
  // Never below 0 nor above TableRecordCount.
  int64_t GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                    const TABSScanSearchCondition* RangeCondition1,
                                    const TABSScanSearchCondition* RangeCondition2) override;
  // On a unique or primary index: false when an entry has the same key,
  // NULL parts equal to NULL parts.
  bool CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer) override;
  bool CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer, const uint8_t* NewRecordBuffer) override;
  void InsertRecord(TABSCursor* Cursor) override;
  void DeleteRecord(TABSCursor* Cursor) override;
  void UpdateRecord(TABSCursor* Cursor, bool BeforeNewRecordIsStored) override;
  bool KeyDiffers(const uint8_t* Old, const uint8_t* New) override;
  int32_t GetMaxEntriesPerPage() override;
  void GetRecordIDByIndexPosition(int32_t SessionID, const TABSIndexPosition& IndexPos,
                                  TABSPageItemID& RecordID) override;

  bool StartLeafRun(int32_t SessionID, const TABSPageItemID* At, const uint8_t* AtRecord,
                    const TABSIndexPositionCache* Cache, TABSLeafRun& Run, int32_t& Pos) override;
  bool NextLeafRun(int32_t SessionID, TABSLeafRun& Run) override;
  bool LeafRunCurrent(int32_t SessionID, const TABSLeafRun& Run) const override;

  TABSRecordKeyRef* KeyRef() const { return FKeyRef.get(); }
  // Runs the tree's integrity check (errors 20028-20034, IndexIntegrityErrorBTreeCheckIntegrity4).
  void CheckIntegrity(int32_t SessionID);

 private:
  class TPageSource;
  void BuildKeyRef();
  // A new index whose key is wider than a page's share keeps a shorter
  // prefix of each text value in its key (the values themselves settle ties, as
  // for any prefix key); a key that no page can hold even so is refused
  // with IndexCannotBeCreated, before a page is written.
  void FitKeyToPage(TABSIndexDef& aIndexDef);
  TABSPageManager* PageManager() const;
  // The store over the index's page manager, kept across operations with
  // the page views it recycles.
  TABSPageManagerIndexStore& Store();
  // The walk of ShowKeySet and VisitKeySet: Visit(id) for each entry of the keys.
  template <class TVisit>
  bool WalkKeySet(int32_t SessionID, const TABSScanSearchCondition& Bound, const TABSScanKeySet& Keys, TVisit&& Visit);
  bool GotoFirstPosition(int32_t SessionID, TABSKeyPath& Position);
  bool GotoLastPosition(int32_t SessionID, TABSKeyPath& Position);
  bool GotoNextPosition(int32_t SessionID, TABSKeyPath& Position);
  bool GotoPriorPosition(int32_t SessionID, TABSKeyPath& Position);
  bool GotoPosition(int32_t SessionID, bool Restart, TABSKeyPath& Position, bool GoForward);
  // Walking: a navigation step, which may keep the leaf's ids for the next.
  void GetReferenceAtPosition(int32_t SessionID, const TABSKeyPath& Position, TABSPageItemID& RecordID,
                              bool Walking = false);
  bool FindPath(int32_t SessionID, const TABSPageItemID& RecordID, const uint8_t* RecordBuffer, TABSKeyPath& Path);
  // FindFirstOfKey for a whole key compared exactly (no part truncated,
  // none compared partially): a descent over the pages' bytes, no key path
  // and no page views.
  bool FindWholeKey(int32_t SessionID, const uint8_t* KeyRecordBuffer, TABSPageItemID& RecordID);
  // Key: Below(entry key, key size) when the entry orders before the key,
  // Equal(...) when it orders with it.
  template <class TKey>
  bool DescendToKey(TABSPageManagerIndexStore::TPageReader& Pages, int32_t PageNo, const TKey& Key,
                    TABSPageItemID& RecordID, int32_t Level = 0);
  bool SearchByCondition(int32_t SessionID, bool First, const TABSScanSearchCondition& Bound, bool PartialCompare,
                         TABSKeyPath& Position);
  bool PositionToStart(int32_t SessionID, bool Restart, bool GoForward,
                       const TABSScanSearchCondition* StartScanCondition, const uint8_t* RecordBuffer,
                       const TABSPageItemID& RecordID, TABSBTreeSearchInfo& SearchInfo);
  bool PrepareEndPosition(int32_t SessionID, bool GoForward, const TABSScanSearchCondition* StartScanCondition,
                          const TABSScanSearchCondition* EndScanCondition, TABSBTreeSearchInfo& SearchInfo);
  // Renews the table's position stamp so no cached path into the old tree counts.
  void ForgetCachedPositions();
  uint64_t StateEpoch() const;
  void FinishRead(int32_t SessionID, TABSNavigationInfo& NavigationInfo, TABSIndexPositionCache* Cache,
                  int32_t TableState, const TABSKeyPath& Position, bool Walking);
  template <class TOp>
  auto OnEntry(int32_t SessionID, const uint8_t* RecordBuffer, const TABSPageItemID& RecordID, TOp Op);
  void InsertEntry(int32_t SessionID, const uint8_t* RecordBuffer, const TABSPageItemID& RecordID);
  bool DeleteEntry(int32_t SessionID, const uint8_t* RecordBuffer, const TABSPageItemID& RecordID);
  // Builds the tree of a new index over the table's records: bottom-up
  // from its entries sorted, or by inserts where the pages are too small.
  void FillFromTable(int32_t SessionID);
  // Entries (short key, then record id) into the order of the tree.
  void SortInTreeOrder(int32_t SessionID, std::vector<const uint8_t*>& Entries);

  // The record ids of the leaf last read twice in a row, so that a walk's
  // further steps within it read no page.  Kept over a memory, disk or
  // temporary page manager only, whose store changes all show in its StoreChanges; the ids hold
  // while the session, the table state, this index's change count and the
  // store's change count are all as they were when the leaf was read (none
  // of them ever returns to an earlier value while this index lives, so a
  // match cannot come from an older tree).
  struct TLeafIds {
    TABSLeafStamp Stamp;
    int32_t EntryCount = 0;
    bool Filled = false;
    int32_t Steps = 0;         // of the walk on the stamped leaf
    std::vector<uint8_t> Ids;  // EntryCount record ids when Filled
  };
  // The record id of the leaf entry at Path; false when Path leads to none.
  bool RecordIDAtPath(int32_t SessionID, const TABSKeyPath& Path, TABSPageItemID& RecordID);
  // The page beside From on its level (Right or left), nil past the level's
  // end; Code is raised when that page does not link back to From.
  static TABSBTreePagePtr Neighbour(TPageSource& Pages, const TABSBTreePage& From, bool Right, const TABSError& Code);
  // Run: Count ids (all for -1) of leaf PageNo from entry From, read through Pages.
  void TakeLeafRun(int32_t SessionID, TPageSource& Pages, int32_t PageNo, int32_t From, int32_t Count,
                   TABSLeafRun& Run);
  // The stamp of leaf PageNo as the session sees it now; false when the
  // index keeps no leaf ids.
  bool CurrentLeafStamp(int32_t SessionID, int32_t PageNo, TABSLeafStamp& Stamp) const;
  // FLeaf when it holds the ids of the leaf of Item as the session sees it.
  bool HasLeafIds(int32_t SessionID, const TABSKeyPathItem& Item, TABSLeafStamp& Stamp) const;

  std::unique_ptr<TABSKeyTableAccess> FTableAccess;
  std::unique_ptr<TABSRecordKeyRef> FKeyRef;
  // Which exact descent FindFirstOfKey takes for a whole key: none (a part
  // may be truncated), one ascending 32-bit integer, any other key.
  enum class TWholeKey : uint8_t { kNone, kInt32, kOther };
  TWholeKey FWholeKey = TWholeKey::kNone;
  std::unique_ptr<TABSPageManagerIndexStore> FStore;
  TABSMemoryPageManager* FMemoryPages = nullptr;   // FStore's page manager when it is one
  TABSDiskPageManager* FDiskPages = nullptr;       // likewise
  TABSTemporaryPageManager* FTempPages = nullptr;  // likewise (temporary tables and indexes)
  uint64_t FChanges = 0;                           // raised by every operation that may change a page
  TLeafIds FLeaf;
  // GetRecordBuffer's working path, kept so that a step does not clear a
  // whole path first (nothing it calls steps this index again).
  TABSKeyPath FStepPath;
};

// Makes TABSBTreeRecordIndex the record index of every index manager.
void RegisterBTreeRecordIndex();

}  // namespace qd4
