#include "db/storage/cursors/ABSTableScan.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "db/core/ABSBlobStream.h"
#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/schema/ABSExpressionIntf.h"
#include "db/storage/btree/ABSBTreeKeyRef.h"
#include "db/storage/cursors/ABSConstraintManager.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/pages/ABSPageManager.h"
#include "db/storage/records/ABSLocalBLOBStream.h"
#include "db/storage/records/ABSRecordBuffers.h"
#include "db/storage/records/ABSRecordManager.h"
#include "db/storage/records/ABSScanSearch.h"

namespace qd4 {

namespace {

int32_t SessionOf(const TABSCursor* Cursor) { return CursorSessionID(Cursor); }
using TLockGuard = TABSTableDataLock;

// The search for the cursor's key buffer on its index (FindKey's).
void SetCursorKey(TABSScanSearchCondition& Key, const TABSCursor* Cursor, TABSSearchCondition Condition) {
  Key.Condition = Condition;
  Key.KeyFieldCount = Cursor->FKeyFieldCount;
  Key.KeyRecordBuffer = Cursor->FKeyBuffer;
  Key.KeyRecordBufferSize = Cursor->FKeyBufferSize;
  Key.IndexID = Cursor->FIndexID;
}

// An engine buffer freed on every path.
struct TBuffer {
  explicit TBuffer(int64_t Size)
      : P(Size > 0 ? static_cast<uint8_t*>(EngineMemoryManager().AllocMem(Size)) : nullptr) {}
  ~TBuffer() {
    if (P) EngineMemoryManager().FreeAndNillMem(P);
  }
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;
  uint8_t* P;
};

// A saved cursor position put back unless Keep is called.
class TSavedPosition {
 public:
  explicit TSavedPosition(TABSCursor* C) : FC(C), FPos(C->SavePosition()) {}
  ~TSavedPosition() {
    if (FRestore) FC->RestorePosition(FPos);
    FC->FreePosition(FPos);
  }
  void Keep() { FRestore = false; }
  TSavedPosition(const TSavedPosition&) = delete;
  TSavedPosition& operator=(const TSavedPosition&) = delete;

 private:
  TABSCursor* FC;
  TABSCursorPosition* FPos;
  bool FRestore = true;
};

// What merging an incoming bound into a target bound gives (see
// IntersectScanConditions).
enum TMerge : uint8_t {
  mNo,        // no change
  mE,         // contradictory
  mT,         // copy of target
  mI,         // copy of incoming
  mFew,       // the one with fewer key fields (target on a tie)
  mMore,      // the one with more key fields (target on a tie)
  mMoreEq,    // mMore, then scEqual
  mTMost,     // mT when the target has most fields, else no change
  mEFew,      // mE when the target has fewest fields, else no change
  mEMost,     // mE when the target has most fields, else no change
  mIFew,      // mI when the target has fewest fields, else no change
  mMoreEqEq,  // mMoreEq when the counts are equal, else no change
};

struct TMergeRow {
  TABSSearchCondition T, I;
  TMerge Lt, Eq, Gt;  // by the comparison of target key with incoming key
};

constexpr TMergeRow kMergeTable[] = {
    {scEqual, scEqual, mE, mMore, mE},
    {scEqual, scLower, mT, mE, mE},
    {scEqual, scGreater, mE, mE, mT},
    {scEqual, scLowerEqual, mT, mTMost, mE},
    {scEqual, scGreaterEqual, mE, mTMost, mT},
    {scLower, scEqual, mE, mE, mI},
    {scLower, scLower, mT, mFew, mI},
    {scLower, scGreater, mE, mE, mNo},
    {scLower, scLowerEqual, mT, mT, mI},
    {scLower, scGreaterEqual, mE, mEFew, mNo},
    {scGreater, scEqual, mI, mE, mE},
    {scGreater, scLower, mNo, mE, mE},
    {scGreater, scGreater, mI, mFew, mT},
    {scGreater, scLowerEqual, mNo, mEFew, mE},
    {scGreater, scGreaterEqual, mI, mT, mT},
    {scLowerEqual, scEqual, mE, mIFew, mI},
    {scLowerEqual, scLower, mT, mNo, mI},
    {scLowerEqual, scGreater, mE, mEMost, mNo},
    {scLowerEqual, scLowerEqual, mT, mMore, mI},
    {scLowerEqual, scGreaterEqual, mE, mMoreEqEq, mNo},
    {scGreaterEqual, scEqual, mI, mIFew, mE},
    {scGreaterEqual, scLower, mNo, mEMost, mE},
    {scGreaterEqual, scGreater, mI, mI, mT},
    {scGreaterEqual, scLowerEqual, mNo, mMoreEqEq, mE},
    {scGreaterEqual, scGreaterEqual, mI, mMore, mT},
};

bool IsBound(const TABSScanSearchCondition* C) { return C && !C->Expression; }

// An index's search state for one scan, freed by the index on every path.
struct TSearchInfo {
  explicit TSearchInfo(TABSIndex* Index) : I(Index), P(Index->CreateSearchInfo()) {}
  ~TSearchInfo() { I->FreeSearchInfo(P); }
  TSearchInfo(const TSearchInfo&) = delete;
  TSearchInfo& operator=(const TSearchInfo&) = delete;
  TABSIndex* I;
  void* P;
};

}  // namespace

bool& RangeBitmapsFromIndex() {
  static bool on = true;
  return on;
}

int32_t CursorSessionID(const TABSCursor* Cursor) {
  return Cursor && Cursor->FSession ? Cursor->FSession->SessionID() : kNoSessionID;
}

bool CursorInTransaction(const TABSCursor* Cursor) {
  return Cursor && Cursor->FSession && Cursor->FSession->InTransaction();
}

void ListDatabaseData(TABSDatabaseData* Data) {
  auto& list = DatabaseDataList();
  list.Lock();
  list.Add(Data);
  list.Unlock();
}

TABSInProcessDatabaseData::~TABSInProcessDatabaseData() {
  while (!FTableDataList.empty()) {
    TABSTableData* t = FTableDataList.front();
    if (!t) {  // an error cannot leave a destructor: the empty entry is dropped
      FTableDataList.erase(FTableDataList.begin());
      continue;
    }
    try {
      t->DeleteTable(nullptr, false);
    } catch (...) {
      delete t;
    }
  }
}

int32_t TABSInProcessDatabaseData::GetNewObjectId() {
  TCriticalSectionGuard g(FCSect);
  return ++FLastObjectID;
}

void TABSScanTableData::CreateFieldManager(TABSFieldDefs& FieldDefs) {
  FFieldManager.reset();
  FFieldManager = std::make_unique<TABSBaseFieldManager>(this);
  TABSTableData::CreateFieldManager(FieldDefs);
}

void TABSScanTableData::CreateConstraintManager(TABSConstraintDefs& ConstraintDefs) {
  FConstraintManager.reset();
  FConstraintManager = std::make_unique<TABSBaseConstraintManager>(this);
  TABSTableData::CreateConstraintManager(ConstraintDefs);
}

void TABSScanTableData::OpenTable(TABSCursor* Cursor) {
  TLockGuard lock(this);
  FTableName = Cursor->FTableName;
  TABSTableData::OpenTable(Cursor);
}

void TABSScanTableData::AddIndex(TABSIndexDef& IndexDef, TABSCursor* Cursor) {
  TLockGuard lock(this);
  TABSTableData::AddIndex(IndexDef, Cursor);
  if (FPageManager && Cursor && !CursorInTransaction(Cursor)) FPageManager->ApplyChanges(SessionOf(Cursor));
}

void TABSScanTableData::DeleteIndex(int32_t IndexID, TABSCursor* Cursor) {
  TLockGuard lock(this);
  TABSTableData::DeleteIndex(IndexID, Cursor);
  if (FPageManager && !CursorInTransaction(Cursor)) FPageManager->ApplyChanges(SessionOf(Cursor));
}

void TABSScanTableData::EmptyBeforeFree(TABSPageManager* Pages) noexcept {
  try {
    EmptyTable(nullptr);
    DeleteAllIndexes(nullptr);
    if (Pages) Pages->ApplyChanges(kNoSessionID);
  } catch (...) {
  }
}

void TABSScanTableData::CreateBaseIndexManager(TABSPageManager* Pages, TABSIndexDefs& IndexDefs) {
  FIndexManager.reset();
  FIndexManager = std::make_unique<TABSBaseIndexManager>(this, Pages);
  TABSTableData::CreateIndexManager(IndexDefs);
}

bool TABSScanTableData::BeginDirectBlobRead(int32_t FieldNo, const uint8_t* RecordBuffer,
                                            TABSBLOBDescriptor& Descriptor, uint8_t*& pBlobData) const {
  Descriptor = TABSBLOBDescriptor{};
  pBlobData = nullptr;
  if (IsFieldNull(RecordBuffer, FieldNo)) return false;
  Descriptor = NewBLOBDescriptor(FieldNo);
  return true;
}

void TABSScanTableData::FreeManagers() {
  FFieldManager.reset();
  FIndexManager.reset();
  FConstraintManager.reset();
  FRecordManager.reset();
  FPageManager = nullptr;
}

TABSBLOBDescriptor TABSScanTableData::NewBLOBDescriptor(int32_t FieldNo) const {
  const TABSFieldDef& f = *FFieldManager->FieldDefs()[FieldNo];
  if (f.BLOBBlockSize == 0) throw EABSException(ABSErr::StreamBlockSizeNewBLOBDescriptor);
  TABSBLOBDescriptor d{};
  d.BlockSize = f.BLOBBlockSize;
  d.CompressionAlgorithm = uint8_t(f.BLOBCompressionAlgorithm);
  d.CompressionMode = f.BLOBCompressionMode;
  return d;
}

TABSStream* TABSScanTableData::NewLocalBLOBStream(TABSCursor* Cursor, std::unique_ptr<TABSTemporaryStream> Data,
                                                  const TABSBLOBDescriptor& Descriptor, bool ToCreate,
                                                  TABSBLOBOpenMode OpenMode, int32_t FieldNo) {
  auto compressed = std::make_unique<TABSCompressedBLOBStream>(Data.get(), Descriptor, ToCreate, false);
  Data.release();  // the local stream frees it with the compressed stream
  return new TABSLocalBLOBStream(compressed.release(), Cursor, OpenMode, FieldNo);
}

struct TABSScanTableData::TScan {
  TABSCursor* Cursor = nullptr;
  int32_t SessionID = kNoSessionID;
  TABSScanSearchConditionArray* Conditions = nullptr;
  int32_t StartNo = -1;
  int32_t EndNo = -1;
  bool GoForward = true;
  bool Restart = true;
  bool BuildBitmap = false;
  TABSRecordBitmap* Bitmap = nullptr;
  TABSPageItemID* RecordID = nullptr;
  uint8_t* ScanBuffer = nullptr;
  // What IsRecordMatched tests, in the conditions' order: a bound, or an
  // expression, read as an integer test where it is one.  Found at the
  // first record for the conditions and chosen bounds of the moment.
  struct TTest {
    TABSScanSearchCondition* Bound = nullptr;
    TABSExpression* Expression = nullptr;
    bool IsInteger = false;
    TABSRecordIntegerTest Integer;
  };
  std::vector<TTest> Tests;
  int32_t TestsStartNo = -2, TestsEndNo = -2, TestsCount = -1;

  TABSScanSearchCondition* Cond(int32_t i) const { return i >= 0 ? (*Conditions)[i] : nullptr; }
  void Show(const TABSPageItemID& Id) const {
    if (Bitmap) Bitmap->ShowRecord(Id);
  }
};

// --- single records ---

bool TABSScanTableData::ReadPhysical(int32_t SessionID, const TABSPageItemID& RecordID, uint8_t* Buffer) {
  // ReadRecordBuffer's checks, then its read by position.
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerReadPhysical);
  if (!FIndexManager) throw EABSException(ABSErr::NilPointerTableScanScanTableDataReadPhysical);
  if (!Buffer) throw EABSException(ABSErr::NilPointerScanTableDataReadPhysical);
  return FRecordManager->ReadRecordByID(SessionID, RecordID, Buffer);
}

void TABSScanTableData::ReadRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo, int32_t TableState,
                                         TABSIndexPositionCache* IndexPositionCache) {
  if (!FRecordManager) throw EABSException(ABSErr::NilPointerReadPhysical);
  if (!FIndexManager) throw EABSException(ABSErr::NilPointerTableScanScanTableDataReadPhysical);
  if (!NavigationInfo.RecordBuffer) throw EABSException(ABSErr::NilPointerScanTableDataReadPhysical);
  if (NavigationInfo.IndexID != -1 && NavigationInfo.GetRecordMode != grmCurrent)
    FIndexManager->GetRecordBuffer(SessionID, NavigationInfo, IndexPositionCache, TableState);
  else FRecordManager->GetRecordBuffer(SessionID, NavigationInfo);
}

// --- navigation ---

TABSGetRecordResult TABSScanTableData::GetRecordBuffer(TABSCursor* Cursor, TABSGetRecordMode GetRecordMode) {
  TLockGuard lock(this);
  if (RecordCountForRead(Cursor) == 0) return grrEOF;
  const bool distinctStep =
      Cursor->IsDistinctApplied() && GetRecordMode != grmCurrent && !Cursor->FirstPosition && !Cursor->LastPosition;
  if (!distinctStep) return InternalGetRecordBuffer(Cursor, GetRecordMode, false);
  struct TDistinct {
    TABSCursor* C;
    ~TDistinct() { C->FreeRecordBuffer(C->FDistinctRecordBuffer); }
  } d{Cursor};
  Cursor->FDistinctRecordBuffer = Cursor->AllocateRecordBuffer();
  if (!ReadPhysical(SessionOf(Cursor), Cursor->CurrentRecordID, Cursor->FDistinctRecordBuffer)) return grrError;
  return InternalGetRecordBuffer(Cursor, GetRecordMode, false);
}

bool TABSScanTableData::ScanRecords(TABSCursor* Cursor, const TABSRecordVisitor& Visit) {
  if (!IsScanWalkable(Cursor)) return false;
  TLockGuard lock(this);
  if (!Cursor->IsViewRestricted()) {
    if (RecordCountForRead(Cursor) != 0) FRecordManager->ScanRecords(SessionOf(Cursor), Visit);
    return true;
  }
  // A filtered view: the records its bitmap shows, in the order the steps
  // through the bitmap read them, each copied out (no page is held while
  // Visit runs).
  CheckRecordBitmap(Cursor);
  const TABSRecordBitmap& bm = *Cursor->FRecordBitmap;
  const int32_t session = SessionOf(Cursor);
  TBuffer rec(FRecordManager->RecordBufferSize());
  TABSPageItemID at{}, next{};
  for (bool restart = true; bm.FindRecord(restart, true, at, next); restart = false) {
    at = next;
    if (ReadPhysical(session, at, rec.P) && !Visit(rec.P, at)) break;
  }
  return true;
}

bool TABSScanTableData::StartForwardWalk(TABSCursor* Cursor, TABSForwardWalk& Walk, bool AtCurrent, uint8_t* Into,
                                         TABSForwardWalk::TStep& Step) {
  if (Cursor->FIndexID == -1 || !FIndexManager || !FRecordManager) return false;
  const bool restricted = Cursor->IsViewRestricted();
  if (restricted && (!Cursor->FRecordBitmap || Cursor->IsRangeApplied() || Cursor->IsDistinctApplied())) return false;
  TLockGuard lock(this);
  if (RecordCountForRead(Cursor) == 0) {
    if (AtCurrent) return false;
    Step = TABSForwardWalk::End;
    return true;
  }
  if (restricted) CheckRecordBitmap(Cursor);
  const TABSRecordBitmap* bm = restricted ? Cursor->FRecordBitmap.get() : nullptr;
  if (restricted && (!bm || !bm->Active() || bm->Outdated())) return false;
  const int32_t session = SessionOf(Cursor);
  TABSIndex* index = FIndexManager->OpenIndex(Cursor->FIndexID);
  TABSForwardWalk w;
  w.Index = index;
  if (AtCurrent) {
    const TABSPageItemID at = Cursor->CurrentRecordID;
    if (Cursor->FirstPosition || Cursor->LastPosition || !ReadPhysical(session, at, Into)) return false;
    if (!index->StartLeafRun(session, &at, Into, Cursor->FIndexPositionCache.get(), w.Run, w.Pos)) return false;
    Walk = std::move(w);
    Step = TABSForwardWalk::Record;
    return true;
  }
  if (!index->StartLeafRun(session, nullptr, nullptr, nullptr, w.Run, w.Pos)) return false;
  // The first entry's record is the walk's first when the view shows it.
  w.Pos = -1;
  Walk = std::move(w);
  Step = StepForwardWalk(Cursor, Walk, Into);
  if (Step == TABSForwardWalk::Lost) return false;
  return true;
}

TABSForwardWalk::TStep TABSScanTableData::StepForwardWalk(TABSCursor* Cursor, TABSForwardWalk& Walk, uint8_t* Into) {
  TLockGuard lock(this);
  const int32_t session = SessionOf(Cursor);
  if (!Walk.Index || !Walk.Index->LeafRunCurrent(session, Walk.Run)) return TABSForwardWalk::Lost;
  const bool restricted = Cursor->IsViewRestricted();
  const TABSRecordBitmap* bm = restricted ? Cursor->FRecordBitmap.get() : nullptr;
  if (restricted && (!bm || !bm->Active() || bm->Outdated())) return TABSForwardWalk::Lost;
  for (;;) {
    if (++Walk.Pos >= int32_t(Walk.Run.Ids.size())) {
      if (!Walk.Index->NextLeafRun(session, Walk.Run)) {
        Walk.Pos = int32_t(Walk.Run.Ids.size());
        return TABSForwardWalk::End;
      }
      Walk.Pos = -1;
      continue;
    }
    const TABSPageItemID id = Walk.Run.Ids[size_t(Walk.Pos)];
    if (bm && !bm->IsRecordVisible(id)) continue;
    if (!ReadPhysical(session, id, Into)) return TABSForwardWalk::Lost;
    Cursor->CurrentRecordID = id;
    Cursor->FirstPosition = Cursor->LastPosition = false;
    return TABSForwardWalk::Record;
  }
}

bool TABSScanTableData::SeekForwardWalk(TABSCursor* Cursor, TABSForwardWalk& Walk, TABSSearchCondition Condition,
                                        uint8_t* Into) {
  if (!Walk.Index || Cursor->FIndexID == -1) return false;
  TLockGuard lock(this);
  if (RecordCountForRead(Cursor) == 0) return false;
  const int32_t session = SessionOf(Cursor);
  TABSIndex* index = FIndexManager->OpenIndex(Cursor->FIndexID);
  if (index != Walk.Index) return false;
  TABSScanSearchCondition key(true);
  SetCursorKey(key, Cursor, Condition);
  TSearchInfo info(index);
  TABSKeyScratch scan(FRecordManager->RecordBufferSize());
  TABSPageItemID id = Cursor->CurrentRecordID;
  if (!index->FindRecord(session, true, true, &key, nullptr, scan.get(), id, info.P)) return false;
  TABSIndexPositionCache at;
  index->CacheSearchPosition(info.P, id, FRecordManager->TableState(), at);
  TABSForwardWalk w;
  w.Index = index;
  if (!ReadPhysical(session, id, scan.get()) || !index->StartLeafRun(session, &id, scan.get(), &at, w.Run, w.Pos))
    return false;
  // The entry found and those after it, as far as the view shows one.
  --w.Pos;
  if (StepForwardWalk(Cursor, w, Into) != TABSForwardWalk::Record) return false;
  Walk = std::move(w);
  return true;
}

bool TABSScanTableData::IsScanWalkable(const TABSCursor* Cursor) {
  if (Cursor->FIndexID != -1) return false;
  // A filter (SQL or the dataset's) is kept in the view's record bitmap;
  // a key range or DISTINCT belongs to an index's order.
  return !Cursor->IsViewRestricted() ||
         (Cursor->FRecordBitmap && !Cursor->IsRangeApplied() && !Cursor->IsDistinctApplied());
}

TABSGetRecordResult TABSScanTableData::InternalGetRecordBuffer(TABSCursor* Cursor, TABSGetRecordMode GetRecordMode,
                                                               bool BuildBitmap) {
  const int32_t session = SessionOf(Cursor);
  const bool restricted = Cursor->IsViewRestricted();
  // A key range on the cursor's index alone: the next entry of the index is
  // the next record of the view while it lies in the range; otherwise the
  // search below decides.
  if (GetRecordMode != grmCurrent && restricted && !BuildBitmap && Cursor->FIndexID != -1 && !Cursor->FirstPosition &&
      !Cursor->LastPosition && !Cursor->IsFilterApplied() && !Cursor->IsDistinctApplied()) {
    TABSNavigationInfo n{};
    n.GetRecordMode = GetRecordMode;
    n.IndexID = Cursor->FIndexID;
    n.RecordID = Cursor->CurrentRecordID;
    n.RecordBuffer = Cursor->FCurrentRecordBuffer;
    const TABSCursorPosition before{Cursor->FirstPosition, Cursor->LastPosition, Cursor->CurrentRecordID};
    const bool held = IsCurrentInRange(Cursor);
    ReadRecordBuffer(session, n, FRecordManager->TableState(), Cursor->FIndexPositionCache.get());
    const bool forward = GetRecordMode == grmNext;
    const bool ahead = n.GetRecordResult == grrOK && held && IsAheadKnownInRange(Cursor, forward);
    if (n.GetRecordResult == grrOK &&
        IsRecordInRange(Cursor, !held || (!forward && !ahead), !held || (forward && !ahead))) {
      Cursor->CurrentRecordID = n.RecordID;
      Cursor->FirstPosition = Cursor->LastPosition = false;
      RememberInRange(Cursor, held);
      return grrOK;
    }
    Cursor->RestorePosition(&before);
  }
  if (GetRecordMode != grmCurrent && restricted) {
    TABSPageItemID found{};
    if (!FindRecord(Cursor, nullptr, BuildBitmap, Cursor->FRecordBitmap.get(), &found, GetRecordMode == grmNext,
                    Cursor->FirstPosition || Cursor->LastPosition, nullptr))
      return GetRecordMode == grmNext ? grrEOF : grrBOF;
    Cursor->FirstPosition = Cursor->LastPosition = false;
    Cursor->CurrentRecordID = found;
    return ReadPhysical(session, found, Cursor->FCurrentRecordBuffer) ? grrOK : grrError;
  }
  TABSNavigationInfo n{};
  n.GetRecordMode = GetRecordMode;
  n.IndexID = Cursor->FIndexID;
  n.RecordID = Cursor->CurrentRecordID;
  n.RecordBuffer = Cursor->FCurrentRecordBuffer;
  n.FirstPosition = Cursor->FirstPosition;
  n.LastPosition = Cursor->LastPosition;
  ReadRecordBuffer(session, n, FRecordManager->TableState(), Cursor->FIndexPositionCache.get());
  if (n.GetRecordResult == grrOK && Cursor->IsViewRestricted() && !IsRecordAccepted(Cursor)) return grrError;
  Cursor->CurrentRecordID = n.RecordID;
  Cursor->FirstPosition = n.FirstPosition;
  Cursor->LastPosition = n.LastPosition;
  return n.GetRecordResult;
}

// --- search ---

bool TABSScanTableData::Locate(TABSCursor* Cursor, TABSExpression* SearchExpression) {
  if (!SearchExpression) throw EABSException(ABSErr::NilPointerLocate);
  TLockGuard lock(this);
  TSavedPosition pos(Cursor);
  TABSPageItemID found{};
  if (!FindRecord(Cursor, SearchExpression, false, nullptr, &found, true, true, nullptr)) return false;
  Cursor->FirstPosition = Cursor->LastPosition = false;
  Cursor->CurrentRecordID = found;
  GetRecordBuffer(Cursor, grmCurrent);
  pos.Keep();
  return true;
}

bool TABSScanTableData::FindKeyInCursorIndex(TABSCursor* Cursor, const TABSScanSearchCondition& Key,
                                             TABSPageItemID& Found) {
  if (InternalGetRecordCount(Cursor) == 0) return false;
  const int32_t session = SessionOf(Cursor);
  TABSIndex* index = FIndexManager->OpenIndex(Cursor->FIndexID);
  TSearchInfo info(index);
  TABSKeyScratch scan(FRecordManager->RecordBufferSize());
  TABSPageItemID id = Cursor->CurrentRecordID;
  if (!index->FindRecord(session, true, true, &Key, nullptr, scan.get(), id, info.P)) return false;
  if (!ReadPhysical(session, id, scan.get())) return false;
  Found = id;
  if (Cursor->FIndexPositionCache)
    index->CacheSearchPosition(info.P, id, FRecordManager->TableState(), *Cursor->FIndexPositionCache);
  return true;
}

bool TABSScanTableData::FindKey(TABSCursor* Cursor, TABSSearchCondition SearchCondition) {
  TLockGuard lock(this);
  TABSScanSearchCondition key(true);
  SetCursorKey(key, Cursor, SearchCondition);
  TABSPageItemID found{};
  // A view with nothing but the key to match searches the cursor's index
  // directly, as the general search would choose to; the cursor changes
  // only when a record is found.
  if (!Cursor->IsViewRestricted() && Cursor->FIndexID != -1) {
    if (!FindKeyInCursorIndex(Cursor, key, found)) return false;
    Cursor->FirstPosition = Cursor->LastPosition = false;
    Cursor->CurrentRecordID = found;
    return true;
  }
  TSavedPosition pos(Cursor);
  if (!FindRecord(Cursor, nullptr, false, nullptr, &found, true, true, &key)) return false;
  Cursor->FirstPosition = Cursor->LastPosition = false;
  Cursor->CurrentRecordID = found;
  pos.Keep();
  return true;
}

void TABSScanTableData::CollectScanConditions(TABSCursor* Cursor, TABSScanSearchConditionArray& Conditions,
                                              bool GoForward, TABSExpression* Expression,
                                              const TABSScanSearchCondition* KeyCondition) {
  if (KeyCondition) {
    if (KeyCondition->IndexID == -1) throw EABSException(ABSErr::NoActiveIndexIsSetFor);
    Conditions.AddCondition(*KeyCondition);
  }
  for (TABSExpression* e : {Expression, Cursor->FFilterExpression.get(), Cursor->FSQLFilterExpression})
    if (e) Conditions.AddExpression(e);
  auto addBound = [&](uint8_t* buf, int32_t size, int32_t count, TABSSearchCondition c) {
    TABSScanSearchCondition b(true);
    b.Condition = c;
    b.KeyRecordBuffer = buf;
    b.KeyRecordBufferSize = size;
    b.KeyFieldCount = count;
    b.IndexID = Cursor->FIndexID;
    Conditions.AddCondition(b);
  };
  if (Cursor->IsRangeApplied() && Cursor->FIndexID != -1) {
    if (Cursor->FRangeStartBuffer)
      addBound(Cursor->FRangeStartBuffer, Cursor->FKeyBufferSize, Cursor->FRangeStartKeyFieldCount,
               Cursor->FRangeStartExclusive ? scGreater : scGreaterEqual);
    if (Cursor->FRangeEndBuffer)
      addBound(Cursor->FRangeEndBuffer, Cursor->FKeyBufferSize, Cursor->FRangeEndKeyFieldCount,
               Cursor->FRangeEndExclusive ? scLower : scLowerEqual);
  }
  if (Cursor->IsDistinctApplied() && Cursor->FDistinctRecordBuffer && !Cursor->FirstPosition && !Cursor->LastPosition &&
      Cursor->FIndexID != -1)
    addBound(Cursor->FDistinctRecordBuffer, Cursor->FRecordBufferSize, Cursor->FDistinctFieldCount,
             GoForward ? scGreater : scLower);
}

bool TABSScanTableData::CanIntersectScanConditions(const TABSScanSearchCondition& T, const TABSScanSearchCondition& I) {
  auto strict = [](TABSSearchCondition c) { return c == scLower || c == scGreater; };
  if (T.Condition == scEqual && strict(I.Condition)) return T.KeyFieldCount >= I.KeyFieldCount;
  if (I.Condition == scEqual && strict(T.Condition)) return I.KeyFieldCount >= T.KeyFieldCount;
  return true;
}

void TABSScanTableData::IntersectScanConditions(TABSScanSearchCondition& T, const TABSScanSearchCondition& I,
                                                bool& Merged, bool& Empty) {
  Merged = Empty = false;
  if (T.Condition == scNone || I.Condition == scNone) return;
  TABSIndex* index = FIndexManager->OpenIndex(T.IndexID);
  const int32_t c = index->CompareRecordBuffersByIndex(T.KeyRecordBuffer, I.KeyRecordBuffer,
                                                       std::min(T.KeyFieldCount, I.KeyFieldCount));
  TMerge m = mNo;
  for (const TMergeRow& r : kMergeTable)
    if (r.T == T.Condition && r.I == I.Condition) m = c < 0 ? r.Lt : c == 0 ? r.Eq : r.Gt;
  const bool tMost = T.KeyFieldCount >= I.KeyFieldCount, tFewest = T.KeyFieldCount <= I.KeyFieldCount;
  switch (m) {
    case mTMost: m = tMost ? mT : mNo; break;
    case mEFew: m = tFewest ? mE : mNo; break;
    case mEMost: m = tMost ? mE : mNo; break;
    case mIFew: m = tFewest ? mI : mNo; break;
    case mMoreEqEq: m = T.KeyFieldCount == I.KeyFieldCount ? mMoreEq : mNo; break;
    default: break;
  }
  if (m == mNo) return;
  if (m == mE) {
    Empty = true;
    return;
  }
  Merged = true;
  const bool takeI = m == mI || (m == mFew && I.KeyFieldCount < T.KeyFieldCount) ||
                     ((m == mMore || m == mMoreEq) && I.KeyFieldCount > T.KeyFieldCount);
  if (takeI) T.Assign(I);
  if (m == mMoreEq) T.Condition = scEqual;
}

bool TABSScanTableData::ScanConditionsEqual(const TABSScanSearchCondition& C1, const TABSScanSearchCondition& C2) {
  if (C1.IndexID != C2.IndexID || C1.Condition == scNone || C1.Condition != C2.Condition ||
      C1.KeyFieldCount != C2.KeyFieldCount)
    return false;
  return FIndexManager->OpenIndex(C1.IndexID)
             ->CompareRecordBuffersByIndex(C1.KeyRecordBuffer, C2.KeyRecordBuffer, C1.KeyFieldCount) == 0;
}

void TABSScanTableData::OptimizeScanConditions(TABSScanSearchConditionArray& Conditions, bool& Empty) {
  Empty = false;
  int32_t bounds = 0;
  for (auto* c : Conditions.Items) bounds += IsBound(c) ? 1 : 0;
  if (bounds <= 1) return;  // nothing to merge, no duplicates
  TABSScanSearchConditionArray out;
  std::vector<int32_t> ids;
  for (auto* c : Conditions.Items)
    if (IsBound(c) && std::find(ids.begin(), ids.end(), c->IndexID) == ids.end()) ids.push_back(c->IndexID);
  for (int32_t id : ids)
    for (auto* in : Conditions.Items) {
      if (!IsBound(in) || in->IndexID != id) continue;
      bool mergedAny = false;
      for (auto* t : out.Items) {
        if (t->IndexID != id || !CanIntersectScanConditions(*t, *in)) continue;
        bool merged = false;
        IntersectScanConditions(*t, *in, merged, Empty);
        if (Empty) return;  // the input list stays as it was
        mergedAny = mergedAny || merged;
      }
      if (!mergedAny) out.AddCondition(*in);
    }
  for (int32_t i = 0; i < out.Count() && out.Count() > 1;) {
    bool dup = false;
    for (int32_t j = 0; j < out.Count() && !dup; ++j) dup = j != i && ScanConditionsEqual(*out[i], *out[j]);
    if (dup) out.Delete(i);
    else ++i;
  }
  for (auto* c : Conditions.Items)
    if (!IsBound(c)) out.AddCondition(*c);
  std::swap(Conditions.Items, out.Items);
}

// --- choosing the access path ---

bool TABSScanTableData::IsIndexKeyUnique(const TABSIndexDef& IndexDef) {
  if (IndexDef.Unique || IndexDef.Primary) return true;
  if (IndexDef.ColumnCount() == 0) return false;
  const TABSFieldDef* f = FFieldManager->FieldDefs().GetFieldDefByName(IndexDef.GetIndexColumn(0)->FieldName);
  return f && f->IsAutoinc();
}

bool TABSScanTableData::RecordCheckNeeded(TScan& S) {
  if (S.Cursor->FilterRecord) return true;
  for (int32_t i = 0; i < S.Conditions->Count(); ++i) {
    if (i == S.StartNo || i == S.EndNo) continue;
    const TABSScanSearchCondition* c = S.Cond(i);
    if (c->CreatedFromExpression) continue;
    if (c->Expression && c->Expression->IsEmpty()) continue;
    return true;
  }
  return false;
}

double TABSScanTableData::GetIndexScanCost(TScan& S, int32_t StartNo, int32_t EndNo) {
  const TABSScanSearchCondition* start = S.Cond(StartNo);
  TABSIndex* index = FIndexManager->OpenIndex(start->IndexID);
  if (!index) throw EABSException(ABSErr::PointerIsNilGetIndexScanCost);
  const double P = double(FIndexManager->PageManager() ? FIndexManager->PageManager()->PageDataSize() : 4096);
  const double perPage = std::max(1, index->GetMaxEntriesPerPage());
  const double n = double(index->GetApproxRangeRecordCount(S.SessionID, FRecordManager->RecordCount(), start,
                                                           EndNo >= 0 ? S.Cond(EndNo) : start));
  double cost = n / perPage;
  const bool otherIndex = S.Cursor->FIndexID != -1 && S.Cursor->FIndexID != start->IndexID;
  S.Conditions->ExtractChosenConditionsFromExpressions(StartNo, EndNo);
  const int32_t savedStart = S.StartNo, savedEnd = S.EndNo;
  S.StartNo = StartNo;
  S.EndNo = EndNo;
  bool check = false;
  try {
    check = RecordCheckNeeded(S);
  } catch (...) {
    S.StartNo = savedStart;
    S.EndNo = savedEnd;
    S.Conditions->ReturnExtractedConditionsToExpressions(StartNo, EndNo);
    throw;
  }
  S.StartNo = savedStart;
  S.EndNo = savedEnd;
  S.Conditions->ReturnExtractedConditionsToExpressions(StartNo, EndNo);
  if (check || otherIndex) cost += double(FFieldManager->FieldDefs().GetDiskRecordBufferSize()) / P * n;
  if (otherIndex) cost += n / perPage;
  return cost;
}

double TABSScanTableData::GetFullScanCost(TScan& S) {
  const double P = double(FIndexManager->PageManager() ? FIndexManager->PageManager()->PageDataSize() : 4096);
  int64_t at = S.Restart ? 0 : FRecordManager->GetApproximateRecNo(S.SessionID, S.Cursor->CurrentRecordID);
  double remaining = double(FRecordManager->RecordCount() - std::max<int64_t>(at, 0));
  if (S.Cursor->FIndexID != -1) return remaining;
  return remaining * (double(FFieldManager->FieldDefs().GetDiskRecordBufferSize()) / P);
}

void TABSScanTableData::ChooseScanConditions(TScan& S, int32_t& StartNo, int32_t& EndNo) {
  StartNo = EndNo = -1;
  TABSScanSearchConditionArray& L = *S.Conditions;
  if (L.Count() == 0) return;
  int32_t bounds = 0, lastBound = -1;
  for (int32_t i = 0; i < L.Count(); ++i) {
    const TABSScanSearchCondition* c = L[i];
    if (!IsBound(c)) continue;
    ++bounds;
    lastBound = i;
    if (StartNo == -1 && c->Condition == scEqual) {
      const auto* d = static_cast<const TABSIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(c->IndexID));
      if (d && d->ColumnCount() == 1 && IsIndexKeyUnique(*d)) StartNo = i;
    }
  }
  if (StartNo != -1) return;
  if (bounds == 1 && L[lastBound]->IndexID == S.Cursor->FIndexID) {
    StartNo = lastBound;
    return;
  }
  // A lower and an upper bound on the cursor's own index and nothing else
  // on an index (a key range): the cursor's index serves them in its order,
  // so no cost estimate is needed.
  if (bounds == 2 && S.Cursor->FIndexID != -1) {
    int32_t a = -1, b = -1;
    for (int32_t i = 0; i < L.Count(); ++i)
      if (IsBound(L[i])) (a == -1 ? a : b) = i;
    auto lower = [](TABSSearchCondition c) { return c == scGreater || c == scGreaterEqual; };
    auto upper = [](TABSSearchCondition c) { return c == scLower || c == scLowerEqual; };
    if (L[a]->IndexID == S.Cursor->FIndexID && L[b]->IndexID == S.Cursor->FIndexID &&
        ((lower(L[a]->Condition) && upper(L[b]->Condition)) || (upper(L[a]->Condition) && lower(L[b]->Condition)))) {
      const bool aLower = lower(L[a]->Condition);
      StartNo = S.GoForward == aLower ? a : b;
      EndNo = S.GoForward == aLower ? b : a;
      return;
    }
  }
  double best = double(FRecordManager->RecordCount());
  for (int32_t i = 0; i < L.Count(); ++i) {
    if (!IsBound(L[i])) continue;
    int32_t end = -1;
    if (i + 1 < L.Count() && IsBound(L[i + 1]) && L[i + 1]->IndexID == L[i]->IndexID) end = i + 1;
    const double cost = GetIndexScanCost(S, i, end);
    if (cost < best) {
      StartNo = i;
      EndNo = end;
      best = cost;
    }
    if (end != -1) ++i;
  }
  const int32_t P = FIndexManager->PageManager() ? FIndexManager->PageManager()->PageDataSize() : 0;
  if (StartNo != -1 && P != 0 && GetFullScanCost(S) < best) StartNo = EndNo = -1;
  if (StartNo != -1 && EndNo != -1) {
    const int32_t c = FIndexManager->OpenIndex(L[StartNo]->IndexID)->CompareConditions(*L[StartNo], *L[EndNo]);
    const int32_t lower = c < 0 ? StartNo : EndNo, upper = c < 0 ? EndNo : StartNo;
    StartNo = S.GoForward ? lower : upper;
    EndNo = S.GoForward ? upper : lower;
  }
}

// --- matching ---

bool TABSScanTableData::IsConditionMatched(const TABSScanSearchCondition& C, const uint8_t* RecordBuffer) {
  const int32_t c = FIndexManager->OpenIndex(C.IndexID)->CompareRecordBuffersByIndex(RecordBuffer, C.KeyRecordBuffer,
                                                                                     C.KeyFieldCount);
  switch (C.Condition) {
    case scEqual: return c == 0;
    case scLower: return c < 0;
    case scGreater: return c > 0;
    case scLowerEqual: return c <= 0;
    case scGreaterEqual: return c >= 0;
    default: return false;
  }
}

bool TABSScanTableData::IsRecordMatched(TScan& S, const TABSPageItemID& RecordID, uint8_t* RecordBuffer) {
  if (S.TestsStartNo != S.StartNo || S.TestsEndNo != S.EndNo || S.TestsCount != S.Conditions->Count()) {
    S.Tests.clear();
    S.TestsCount = -1;
    for (int32_t i = 0; i < S.Conditions->Count(); ++i) {
      if (i == S.StartNo || i == S.EndNo) continue;
      TABSScanSearchCondition* c = S.Cond(i);
      TScan::TTest t;
      if (IsBound(c)) {
        t.Bound = c;
      } else if (!c->Expression->IsEmpty()) {
        t.Expression = c->Expression;
        // Bound as a record's test binds it, so the expression reads this
        // buffer whichever way its records are tested.
        t.Expression->AssignCursorBuffer(RecordBuffer, false);
        t.IsInteger = t.Expression->GetRecordIntegerTest(t.Integer);
      } else {
        continue;
      }
      S.Tests.push_back(t);
    }
    S.TestsStartNo = S.StartNo;
    S.TestsEndNo = S.EndNo;
    S.TestsCount = S.Conditions->Count();
  }
  for (const TScan::TTest& t : S.Tests) {
    if (t.Bound) {
      if (!IsConditionMatched(*t.Bound, RecordBuffer)) return false;
      continue;
    }
    bool holds;
    if (t.IsInteger && t.Integer.Test(RecordBuffer, holds)) {
      if (!holds) return false;
      continue;
    }
    t.Expression->AssignCursorBuffer(RecordBuffer, false);
    if (!t.Expression->GetResult()) return false;
  }
  TABSCursor* cur = S.Cursor;
  if (!cur->FilterRecord) return true;
  struct TCursorBuffer {
    TABSCursor* C;
    TABSTableData* T;
    uint8_t* B;
    ~TCursorBuffer() {
      if (!B) return;
      try {
        T->ClearBlobsCacheInRecordBuffer(B);
      } catch (...) {
      }
      C->FreeRecordBuffer(B);
    }
  } buf{cur, this, cur->AllocateRecordBuffer()};
  std::memcpy(buf.B, RecordBuffer, size_t(std::min(FRecordManager->RecordBufferSize(), cur->FRecordBufferSize)));
  if (cur->FBookmarkOffset + int32_t(sizeof(TABSPageItemID)) <= cur->FRecordBufferSize)
    std::memcpy(buf.B + cur->FBookmarkOffset, &RecordID, sizeof(TABSPageItemID));
  return cur->FilterRecord(buf.B, cur->Dataset);
}

bool TABSScanTableData::IsRecordInRange(TABSCursor* Cursor) { return IsRecordInRange(Cursor, true, true); }

bool TABSScanTableData::IsRecordInRange(TABSCursor* Cursor, bool CheckStart, bool CheckEnd) {
  if (Cursor->FIndexID == -1) return true;
  const uint8_t* rec = Cursor->FCurrentRecordBuffer;
  TABSIndex* index = FIndexManager->OpenIndex(Cursor->FIndexID);
  if (CheckStart && Cursor->FRangeStartBuffer) {
    int32_t c = index->CompareRecordBuffersByIndex(rec, Cursor->FRangeStartBuffer, Cursor->FRangeStartKeyFieldCount);
    if (Cursor->FRangeStartExclusive ? c <= 0 : c < 0) return false;
  }
  if (CheckEnd && Cursor->FRangeEndBuffer) {
    int32_t c = index->CompareRecordBuffersByIndex(rec, Cursor->FRangeEndBuffer, Cursor->FRangeEndKeyFieldCount);
    if (Cursor->FRangeEndExclusive ? c >= 0 : c > 0) return false;
  }
  return true;
}

bool TABSScanTableData::IsSameRange(const TABSCursor* Cursor) const {
  const TInRange& r = FInRange;
  auto same = [&](bool has, const std::vector<uint8_t>& bytes, int32_t count, bool exclusive, const uint8_t* buffer,
                  int32_t cursorCount, bool cursorExclusive) {
    if (has != (buffer != nullptr)) return false;
    return !has ||
           (count == cursorCount && exclusive == cursorExclusive && bytes.size() == size_t(Cursor->FKeyBufferSize) &&
            std::memcmp(bytes.data(), buffer, bytes.size()) == 0);
  };
  return r.IndexID == Cursor->FIndexID &&
         same(r.HasStart, r.Start, r.StartCount, r.StartExclusive, Cursor->FRangeStartBuffer,
              Cursor->FRangeStartKeyFieldCount, Cursor->FRangeStartExclusive) &&
         same(r.HasEnd, r.End, r.EndCount, r.EndExclusive, Cursor->FRangeEndBuffer, Cursor->FRangeEndKeyFieldCount,
              Cursor->FRangeEndExclusive);
}

bool TABSScanTableData::IsCurrentInRange(const TABSCursor* Cursor) const {
  return FInRange.Cursor == Cursor && FInRange.RecordID == Cursor->CurrentRecordID &&
         FInRange.TableState == FRecordManager->TableState() && FInRange.StateEpoch == FRecordManager->StateEpoch() &&
         IsSameRange(Cursor);
}

bool TABSScanTableData::IsAheadKnownInRange(TABSCursor* Cursor, bool Forward) {
  if (!Cursor->FIndexPositionCache) return false;
  const int32_t session = SessionOf(Cursor);
  TABSIndex* index = FIndexManager->OpenIndex(Cursor->FIndexID);
  TABSLeafSpan span;
  if (!index->GetLeafSpan(session, *Cursor->FIndexPositionCache, Forward, span)) return false;
  // Each row's record is a miss in the processor's cache on a large table;
  // asking for it two steps early overlaps the wait with this step's work.
  if (span.HasAhead) PrefetchRecord(span.Ahead);
  const uint8_t* bound = Forward ? Cursor->FRangeEndBuffer : Cursor->FRangeStartBuffer;
  if (!bound) return false;
  TInRange& r = FInRange;
  if (!r.AheadKnown || !(r.AheadLeaf == span.Stamp) || r.AheadForward != Forward) {
    r.AheadKnown = false;
    const int32_t far = Forward ? span.EntryCount - 1 : 0;
    if (span.EntryNo == far) return false;  // the row is the far end: it is compared itself
    // Index order follows the comparison, so when the far end holds the
    // bound, every entry up to it does.
    TABSKeyScratch rec(FRecordManager->RecordBufferSize());
    bool holds = false;
    if (ReadPhysical(session, Forward ? span.Last : span.First, rec.get())) {
      const int32_t c = index->CompareRecordBuffersByIndex(
          rec.get(), bound, Forward ? Cursor->FRangeEndKeyFieldCount : Cursor->FRangeStartKeyFieldCount);
      holds = Forward ? (Cursor->FRangeEndExclusive ? c < 0 : c <= 0) : (Cursor->FRangeStartExclusive ? c > 0 : c >= 0);
    }
    r.AheadLeaf = span.Stamp;
    r.AheadForward = Forward;
    r.AheadThrough = holds ? far : Forward ? -1 : span.EntryCount;
    r.AheadKnown = true;
  }
  return Forward ? span.EntryNo <= r.AheadThrough : span.EntryNo >= r.AheadThrough;
}

void TABSScanTableData::RememberInRange(const TABSCursor* Cursor, bool SameRange) {
  TInRange& r = FInRange;
  // SameRange comes from IsCurrentInRange at the start of this step, which
  // already compared the bounds with the remembered copy.
  if (!SameRange || r.Cursor != Cursor) {
    r.Cursor = nullptr;  // until the copy below is whole
    r.AheadKnown = false;
    const size_t size = size_t(std::max(Cursor->FKeyBufferSize, 0));
    auto copy = [&](std::vector<uint8_t>& bytes, const uint8_t* buffer) {
      if (buffer) bytes.assign(buffer, buffer + size);
      else bytes.clear();
    };
    copy(r.Start, Cursor->FRangeStartBuffer);
    copy(r.End, Cursor->FRangeEndBuffer);
    r.IndexID = Cursor->FIndexID;
    r.HasStart = Cursor->FRangeStartBuffer != nullptr;
    r.HasEnd = Cursor->FRangeEndBuffer != nullptr;
    r.StartCount = Cursor->FRangeStartKeyFieldCount;
    r.EndCount = Cursor->FRangeEndKeyFieldCount;
    r.StartExclusive = Cursor->FRangeStartExclusive;
    r.EndExclusive = Cursor->FRangeEndExclusive;
  }
  r.RecordID = Cursor->CurrentRecordID;
  r.TableState = FRecordManager->TableState();
  r.StateEpoch = FRecordManager->StateEpoch();
  r.Cursor = Cursor;
}

bool TABSScanTableData::IsRecordAccepted(TABSCursor* Cursor) {
  uint8_t* rec = Cursor->FCurrentRecordBuffer;
  if (!IsRecordInRange(Cursor)) return false;
  for (TABSExpression* e : {Cursor->FFilterExpression.get(), Cursor->FSQLFilterExpression})
    if (e) {
      e->AssignCursorBuffer(rec, false);
      if (!e->GetResult()) return false;
    }
  return !Cursor->FilterRecord || Cursor->FilterRecord(rec, Cursor->Dataset);
}

// --- scans ---

bool TABSScanTableData::ScanTable(TScan& S) {
  // A bitmap of the whole view in record order (whatever the cursor's
  // index: a bitmap is kept by record position): the engine walks its
  // records itself (a disk page read once for all its records), each copied
  // out before it is tested, in the order of the steps below.
  if (S.BuildBitmap && S.Restart && S.GoForward) {
    FRecordManager->ScanRecordsCopied(S.SessionID, [&](const uint8_t* Record, const TABSPageItemID& ID) {
      std::memcpy(S.ScanBuffer, Record, size_t(FRecordManager->RecordBufferSize()));
      if (IsRecordMatched(S, ID, S.ScanBuffer)) S.Show(ID);
      return true;
    });
    return false;
  }
  TABSNavigationInfo n{};
  // A bitmap is kept by record position: a whole build reads the records in
  // their own order, without the steps along the cursor's index.
  const bool recordOrder = S.BuildBitmap && S.Restart;
  n.IndexID = recordOrder ? -1 : S.Cursor->FIndexID;
  n.RecordBuffer = S.ScanBuffer;
  if (S.Restart) {
    n.FirstPosition = S.GoForward;
    n.LastPosition = !S.GoForward;
  } else {
    n.RecordID = S.Cursor->CurrentRecordID;
  }
  // The walk goes on from the cursor's own place in its index when that is
  // known, rather than searching the index again for the current record's
  // key: a damaged index can hold that key at another place.
  TABSIndexPositionCache own;
  TABSIndexPositionCache* cache = S.Cursor->FIndexPositionCache ? S.Cursor->FIndexPositionCache.get() : &own;
  const int32_t state = FRecordManager->TableState();
  for (;;) {
    n.GetRecordMode = S.GoForward ? grmNext : grmPrior;
    ReadRecordBuffer(S.SessionID, n, state, cache);
    if (n.GetRecordResult != grrOK) return false;
    if (!IsRecordMatched(S, n.RecordID, S.ScanBuffer)) continue;
    S.Show(n.RecordID);
    if (S.BuildBitmap) continue;
    if (S.RecordID) *S.RecordID = n.RecordID;
    return true;
  }
}

bool TABSScanTableData::ScanCursorIndex(TScan& S) {
  TABSIndex* index = FIndexManager->OpenIndex(S.Cursor->FIndexID);
  TSearchInfo info(index);
  if (!S.Restart && !ReadPhysical(S.SessionID, S.Cursor->CurrentRecordID, S.ScanBuffer)) return false;
  const bool check = RecordCheckNeeded(S);
  bool restart = S.Restart;
  TABSPageItemID id = S.Cursor->CurrentRecordID;
  for (;;) {
    if (!index->FindRecord(S.SessionID, restart, S.GoForward, S.Cond(S.StartNo), S.Cond(S.EndNo), S.ScanBuffer, id,
                           info.P))
      return false;
    restart = false;
    // The buffer also tells the index where to continue.
    if (!ReadPhysical(S.SessionID, id, S.ScanBuffer)) return false;
    if (check && !IsRecordMatched(S, id, S.ScanBuffer)) continue;
    S.Show(id);
    if (S.BuildBitmap) continue;
    if (S.RecordID) *S.RecordID = id;
    // The found entry is the cursor's next starting point (a delete steps on
    // from it, a lookup may walk on): keep it rather than descend again.
    if (S.Cursor->FIndexPositionCache)
      index->CacheSearchPosition(info.P, id, FRecordManager->TableState(), *S.Cursor->FIndexPositionCache);
    return true;
  }
}

bool TABSScanTableData::ScanIndexInRecordOrder(TScan& S) {
  const TABSScanSearchCondition* start = S.Cond(S.StartNo);
  TABSIndex* index = FIndexManager->OpenIndex(start->IndexID);
  TSearchInfo info(index);
  const bool check = RecordCheckNeeded(S);
  if (S.BuildBitmap && RangeBitmapsFromIndex()) return ShowRangeInRecordOrder(S, index, check);
  const TABSPageItemID cur = S.Cursor->CurrentRecordID;
  bool have = false;
  TABSPageItemID best{}, id{};
  bool restart = true;
  // Every qualifying entry of the range is visited; the one nearest to the
  // cursor in record order wins.
  while (index->FindRecord(S.SessionID, restart, true, start, S.Cond(S.EndNo), S.ScanBuffer, id, info.P)) {
    restart = false;
    if (!ReadPhysical(S.SessionID, id, S.ScanBuffer)) return false;
    if (check && !IsRecordMatched(S, id, S.ScanBuffer)) continue;
    S.Show(id);
    if (S.BuildBitmap) continue;
    const bool ahead = S.Restart || (S.GoForward ? FRecordManager->CompareRecordID(id, cur) > 0
                                                 : FRecordManager->CompareRecordID(id, cur) < 0);
    if (!ahead) continue;
    if (!have ||
        (S.GoForward ? FRecordManager->CompareRecordID(id, best) < 0 : FRecordManager->CompareRecordID(id, best) > 0)) {
      best = id;
      have = true;
    }
  }
  if (have && S.RecordID) *S.RecordID = best;
  return have;
}

bool TABSScanTableData::ShowRangeInRecordOrder(TScan& S, TABSIndex* Index, bool Check) {
  if (!S.Bitmap) return false;
  TSearchInfo info(Index);
  TABSRecordBitmap gathered(this);
  TABSPageItemID id{};
  for (bool restart = true;
       Index->FindRecord(S.SessionID, restart, true, S.Cond(S.StartNo), S.Cond(S.EndNo), S.ScanBuffer, id, info.P);
       restart = false) {
    if (Check) gathered.ShowRecord(id);
    else S.Show(id);
  }
  if (!Check) return false;
  TABSPageItemID at{}, next{};
  for (bool restart = true; gathered.FindRecord(restart, true, at, next); restart = false) {
    at = next;
    if (!ReadPhysical(S.SessionID, at, S.ScanBuffer)) return false;
    if (IsRecordMatched(S, at, S.ScanBuffer)) S.Show(at);
  }
  return false;
}

bool TABSScanTableData::ScanIndexInCursorOrder(TScan& S) {
  const TABSScanSearchCondition* start = S.Cond(S.StartNo);
  TABSIndex* index = FIndexManager->OpenIndex(start->IndexID);
  TABSIndex* cursorIndex = FIndexManager->OpenIndex(S.Cursor->FIndexID);
  TSearchInfo info(index);
  std::unique_ptr<TABSIndexPosition> curPos = cursorIndex->CreateIndexPosition();
  std::unique_ptr<TABSIndexPosition> bestPos = cursorIndex->CreateIndexPosition();
  std::unique_ptr<TABSIndexPosition> pos = cursorIndex->CreateIndexPosition();
  const TABSPageItemID cur = S.Cursor->CurrentRecordID;
  if (!S.Restart) {
    if (!ReadPhysical(S.SessionID, cur, S.ScanBuffer))
      throw EABSException(ABSErr::CannotFindRecordPositionScanTableDataScanIndexInCursorOrder,
                          {S.Cursor->FIndexID, cur.PageNo, int32_t(cur.PageItemNo)});
    if (!cursorIndex->GetIndexPosition(S.SessionID, cur, S.ScanBuffer, *curPos))
      throw EABSException(ABSErr::CannotFindRecordPositionScanIndexInCursorOrder,
                          {S.Cursor->FIndexID, cur.PageNo, int32_t(cur.PageItemNo)});
  }
  const bool check = RecordCheckNeeded(S);
  if (S.BuildBitmap && RangeBitmapsFromIndex()) return ShowRangeInRecordOrder(S, index, check);
  bool have = false, restart = true;
  TABSPageItemID best{}, id{};
  while (index->FindRecord(S.SessionID, restart, true, start, S.Cond(S.EndNo), S.ScanBuffer, id, info.P)) {
    restart = false;
    if (!ReadPhysical(S.SessionID, id, S.ScanBuffer)) return false;
    if (check && !IsRecordMatched(S, id, S.ScanBuffer)) continue;
    S.Show(id);
    if (S.BuildBitmap) continue;
    if (!cursorIndex->GetIndexPosition(S.SessionID, id, S.ScanBuffer, *pos))
      throw EABSException(ABSErr::CannotFindRecordPositionTableScanScanTableDataScanIndexInCursorOrder,
                          {S.Cursor->FIndexID, id.PageNo, int32_t(id.PageItemNo)});
    if (!S.Restart) {
      const int32_t c = cursorIndex->CompareRecordPositionsInIndex(*pos, *curPos);
      if (S.GoForward ? c <= 0 : c >= 0) continue;
    }
    if (have) {
      const int32_t c = cursorIndex->CompareRecordPositionsInIndex(*pos, *bestPos);
      if (S.GoForward ? c >= 0 : c <= 0) continue;
    }
    std::swap(pos, bestPos);
    best = id;
    have = true;
  }
  if (have && S.RecordID) *S.RecordID = best;
  return have;
}

bool TABSScanTableData::ScanByConditions(TScan& S) {
  if (S.StartNo == -1) return ScanTable(S);
  if (S.StartNo >= S.Conditions->Count())
    throw EABSException(ABSErr::InvalidConditionNumber, {S.StartNo, S.Conditions->Count()});
  if (S.Cursor->FIndexID == -1) return ScanIndexInRecordOrder(S);
  if (S.Cursor->FIndexID == S.Cond(S.StartNo)->IndexID) return ScanCursorIndex(S);
  return ScanIndexInCursorOrder(S);
}

bool TABSScanTableData::ScanByKeySet(TScan& S) {
  TABSScanSearchConditionArray& L = *S.Conditions;
  // Chosen condition numbers go up to 255.
  if (L.Count() >= 255) return false;
  TABSScanKeySet keys;
  bool offered = false;
  for (int32_t i = 0; i < L.Count() && !offered; ++i)
    if (L[i]->Expression) offered = L[i]->Expression->CreateIndexKeySet(*S.Cursor->FIndexDefs, S.SessionID, keys);
  // A key costs two descents of the index: past a key for every few records
  // the scan is cheaper.
  if (!offered || double(keys.Count) * 4 > double(FRecordManager->RecordCount())) return false;
  L.AddCondition(keys.Bound);
  const int32_t k = L.Count() - 1;
  uint8_t* key = L[k]->KeyRecordBuffer;
  L.ExtractChosenConditionsFromExpressions(k, -1);
  S.StartNo = k;
  try {
    // With nothing else to test, the index's entries are the rows.
    if (RecordCheckNeeded(S) ||
        !FIndexManager->OpenIndex(L[k]->IndexID)->ShowKeySet(S.SessionID, *L[k], keys, *S.Bitmap))
      for (size_t i = 0; i < keys.Count; ++i) {
        keys.SetKey(i, key);
        ScanByConditions(S);
      }
  } catch (...) {
    S.StartNo = -1;
    L.ReturnExtractedConditionsToExpressions(k, -1);
    throw;
  }
  S.StartNo = -1;
  L.ReturnExtractedConditionsToExpressions(k, -1);
  return true;
}

bool TABSScanTableData::FindRecord(TABSCursor* Cursor, TABSExpression* Expression, bool BuildBitmap,
                                   TABSRecordBitmap* Bitmap, TABSPageItemID* RecordID, bool GoForward, bool Restart,
                                   const TABSScanSearchCondition* KeyCondition) {
  TLockGuard lock(this);
  if (InternalGetRecordCount(Cursor) == 0) return false;
  const int32_t session = SessionOf(Cursor);
  if (Bitmap && (BuildBitmap || (Bitmap->Active() && Bitmap->Outdated()))) {
    Bitmap->Clear();
    Bitmap->SetTableState(FRecordManager->TableState());
    Bitmap->SetIndexBased(false);
  }
  // The bitmap is kept by record position, so it answers record order only;
  // a cursor on an index searches its index instead.
  if (Bitmap && Bitmap->Active() && !Expression && !KeyCondition && Cursor->FIndexID == -1) {
    TABSPageItemID found{};
    if (!Bitmap->FindRecord(Restart, GoForward, Cursor->CurrentRecordID, found)) return false;
    if (RecordID) *RecordID = found;
    // A sparse bitmap's records lie on pages apart: the one two steps on is
    // asked for now, so that its wait overlaps with these two rows' work.
    // The pair the last step found ahead spares one search when this step
    // reached its first; a stale pair only asks for another record.
    TBitmapAhead& a = FBitmapAhead;
    TABSPageItemID next{}, ahead{};
    const bool known = a.Bitmap == Bitmap && a.Forward == GoForward && a.Next == found;
    if (known) next = a.Ahead;
    if ((known || Bitmap->FindRecord(false, GoForward, found, next)) &&
        Bitmap->FindRecord(false, GoForward, next, ahead)) {
      PrefetchRecord(ahead);
      a = {Bitmap, GoForward, next, ahead};
    } else {
      a.Bitmap = nullptr;
    }
    return true;
  }
  // A cursor on an index whose view's bitmap is built and current (its
  // record count was asked for): the index is walked with a bit test for
  // each entry instead of the filter tested again on every row.
  if (!BuildBitmap && Bitmap && Bitmap == Cursor->FRecordBitmap.get() && Bitmap->Active() && !Expression &&
      !KeyCondition && Cursor->FIndexID != -1 && !Cursor->IsDistinctApplied())
    return WalkCursorIndexByBitmap(Cursor, *Bitmap, RecordID, GoForward, Restart);
  TABSScanSearchConditionArray conditions;
  CollectScanConditions(Cursor, conditions, GoForward, Expression, KeyCondition);
  // The table's indexes as they are now: the cursor's copy can still hold
  // a statement's temporary index that another cursor has dropped since.
  conditions.CreateIndexScanConditionsFromExpressions(FIndexManager->IndexDefs(), session);
  bool empty = false;
  OptimizeScanConditions(conditions, empty);
  if (empty) return false;
  TScan S;
  S.Cursor = Cursor;
  S.SessionID = session;
  S.Conditions = &conditions;
  S.GoForward = GoForward;
  S.Restart = Restart;
  S.BuildBitmap = BuildBitmap;
  S.Bitmap = Bitmap;
  S.RecordID = RecordID;
  int32_t startNo = -1, endNo = -1;
  ChooseScanConditions(S, startNo, endNo);
  conditions.RemoveUnusedConditionsCreatedFromExpressions(startNo, endNo);
  conditions.ExtractChosenConditionsFromExpressions(startNo, endNo);
  S.StartNo = startNo;
  S.EndNo = endNo;
  // A step in the cursor's index order through a filter that another index
  // serves: searching that index's range for the nearest entry in this
  // order repeats the range at every step, so the view's bitmap is built
  // once and the cursor's index walked, each entry a bit test.
  if (!BuildBitmap && Bitmap && Bitmap == Cursor->FRecordBitmap.get() && !Expression && !KeyCondition && startNo >= 0 &&
      Cursor->FIndexID != -1 && conditions[startNo]->IndexID != Cursor->FIndexID && !Cursor->IsDistinctApplied()) {
    conditions.ReturnExtractedConditionsToExpressions(startNo, endNo);
    if (!Bitmap->Active()) BuildRecordBitmap(Cursor);
    return WalkCursorIndexByBitmap(Cursor, *Bitmap, RecordID, GoForward, Restart);
  }
  TBuffer scan(FRecordManager->RecordBufferSize());
  S.ScanBuffer = scan.P;
  bool result = false;
  const bool fullBuild = startNo == -1 && BuildBitmap && Restart && Bitmap && Bitmap == Cursor->FRecordBitmap.get();
  if (!fullBuild || !ScanByKeySet(S)) {
    try {
      result = ScanByConditions(S);
    } catch (...) {
      conditions.ReturnExtractedConditionsToExpressions(startNo, endNo);
      throw;
    }
  }
  conditions.ReturnExtractedConditionsToExpressions(startNo, endNo);
  if (BuildBitmap && Bitmap) {
    Bitmap->SetActive(true);
    if (Restart && Cursor->IsDistinctApplied()) ApplyDistinctToBitmap(Cursor);
  }
  return result;
}

bool TABSScanTableData::WalkCursorIndexByBitmap(TABSCursor* Cursor, const TABSRecordBitmap& Bitmap,
                                                TABSPageItemID* RecordID, bool GoForward, bool Restart) {
  TBuffer rec(FRecordManager->RecordBufferSize());
  TABSNavigationInfo n{};
  n.IndexID = Cursor->FIndexID;
  n.RecordBuffer = rec.P;
  // The entries passed over are tested by id alone; the caller reads the
  // record found.  The buffer holds the starting record, which a search for
  // the start's place in the index needs (the index reads it when its cached
  // position does not vouch for it).
  n.RecordIDOnly = true;
  if (Restart) {
    n.FirstPosition = GoForward;
    n.LastPosition = !GoForward;
  } else {
    n.RecordID = Cursor->CurrentRecordID;
  }
  const int32_t session = SessionOf(Cursor);
  const int32_t state = FRecordManager->TableState();
  for (;;) {
    n.GetRecordMode = GoForward ? grmNext : grmPrior;
    ReadRecordBuffer(session, n, state, Cursor->FIndexPositionCache.get());
    if (n.GetRecordResult != grrOK) return false;
    if (!Bitmap.IsRecordVisible(n.RecordID)) continue;
    if (RecordID) *RecordID = n.RecordID;
    return true;
  }
}

// Keeps the first record of each run of equal leading keys in the cursor's
// index order.
void TABSScanTableData::ApplyDistinctToBitmap(TABSCursor* Cursor) {
  TABSRecordBitmap& bm = *Cursor->FRecordBitmap;
  if (Cursor->FIndexID == -1) return;
  TABSIndex* index = FIndexManager->OpenIndex(Cursor->FIndexID);
  const int32_t session = SessionOf(Cursor);
  TBuffer prev(FRecordManager->RecordBufferSize()), rec(FRecordManager->RecordBufferSize());
  TABSNavigationInfo n{};
  n.IndexID = Cursor->FIndexID;
  n.RecordBuffer = rec.P;
  n.FirstPosition = true;
  bool havePrev = false;
  TABSIndexPositionCache cache;
  for (;;) {
    n.GetRecordMode = grmNext;
    ReadRecordBuffer(session, n, FRecordManager->TableState(), &cache);
    if (n.GetRecordResult != grrOK) break;
    if (!bm.IsRecordVisible(n.RecordID)) continue;
    if (havePrev && index->CompareRecordBuffersByIndex(rec.P, prev.P, Cursor->FDistinctFieldCount) == 0) {
      bm.HideRecord(n.RecordID);
      continue;
    }
    std::memcpy(prev.P, rec.P, size_t(FRecordManager->RecordBufferSize()));
    havePrev = true;
  }
}

void TABSScanTableData::BuildRecordBitmap(TABSCursor* Cursor) {
  TLockGuard lock(this);
  TABSRecordBitmap& bm = *Cursor->FRecordBitmap;
  bm.Clear();
  bm.SetSize(GetMaxRecordPosition(SessionOf(Cursor)));
  if (InternalGetRecordCount(Cursor) == 0) {
    bm.SetTableState(FRecordManager->TableState());
    bm.SetActive(true);
    return;
  }
  TSavedPosition pos(Cursor);
  struct TDetach {
    TABSCursor* C;
    uint8_t* B;
    ~TDetach() { C->FCurrentRecordBuffer = B; }
  } detach{Cursor, Cursor->FCurrentRecordBuffer};
  Cursor->FirstPosition = true;
  Cursor->LastPosition = false;
  FindRecord(Cursor, nullptr, true, &bm, nullptr, true, true, nullptr);
}

bool TABSScanTableData::BuildRecordBitmapOfKey(TABSCursor* Cursor, const TABSScanSearchCondition& Key, bool AtMostOne,
                                               bool TestFilter) {
  if (!Cursor->FRecordBitmap || !Cursor->FSQLFilterExpression || Cursor->FFilterExpression || Cursor->FilterRecord ||
      Cursor->IsRangeApplied() || Cursor->IsDistinctApplied() || Cursor->FIndexID != -1 || Key.Condition != scEqual ||
      !Key.KeyRecordBuffer)
    return false;
  TLockGuard lock(this);
  const auto* def = static_cast<const TABSIndexDef*>(FIndexManager->IndexDefs().GetDefByObjectId(Key.IndexID));
  if (!def) return false;
  const bool once = AtMostOne && (def->Unique || def->Primary) && Key.KeyFieldCount == def->ColumnCount();
  const int32_t session = SessionOf(Cursor);
  TABSRecordBitmap& bm = *Cursor->FRecordBitmap;
  Cursor->FKeyViewFound = false;
  Cursor->FKeyViewRead = false;
  // What BuildRecordBitmap and FindRecord leave: an empty table's bitmap
  // sized to the record positions; otherwise that size is emptied again
  // before the walk, so it is not asked for.
  bm.Clear();
  const bool empty = InternalGetRecordCount(Cursor) == 0;
  bm.SetTableState(FRecordManager->TableState());  // the state the walk starts from
  if (empty) {
    bm.SetSize(GetMaxRecordPosition(session));
  } else {
    bm.SetIndexBased(false);
    TABSIndex* index = FIndexManager->OpenIndex(Key.IndexID);
    if (once && !TestFilter) {  // the search for a further entry would find none
      TABSPageItemID id{};
      // Read into the cursor's buffer for the view's one record, which
      // ReadKeyView then hands out while the table stays as it was.
      if (index->FindFirstOfKey(session, Key, id) && ReadKeyViewRecord(Cursor, id)) {
        bm.ShowRecord(id);
        Cursor->FKeyViewID = id;
        Cursor->FKeyViewFound = true;
      }
    } else {
      TBuffer scan(FRecordManager->RecordBufferSize());
      // Whether the record passes the rest of the filter.
      auto passes = [&] {
        TABSExpression& f = *Cursor->FSQLFilterExpression;
        f.AssignCursorBuffer(scan.P, false);
        return f.GetResult();
      };
      // A key of many entries: its ids read from the index's leaves in one
      // walk, a record read only when the rest of the filter asks for it.
      TABSScanKeySet one;
      one.Count = 1;
      one.SetKey = [](size_t, uint8_t*) {};  // the key stands in Key's buffer
      // Local: the filter's test may run a subquery that builds a bitmap of
      // this table by another key.
      std::vector<TABSPageItemID> ids;
      if (!once && index->VisitKeySet(session, Key, one, [&](const TABSPageItemID& id) { ids.push_back(id); })) {
        for (const TABSPageItemID& id : ids) {
          if (TestFilter && (!ReadPhysical(session, id, scan.P) || !passes())) continue;
          bm.ShowRecord(id);
        }
      } else {
        // As ScanIndexInRecordOrder builds it: every entry of the key, the
        // record read so that the index can step on from it.
        TSearchInfo info(index);
        TABSPageItemID id{};
        for (bool restart = true; index->FindRecord(session, restart, true, &Key, nullptr, scan.P, id, info.P);
             restart = false) {
          if (!ReadPhysical(session, id, scan.P)) break;
          if (!TestFilter || passes()) bm.ShowRecord(id);
          if (once) break;  // the search for a further entry would find none
        }
      }
    }
  }
  bm.SetActive(true);
  return true;
}

int32_t TABSScanTableData::ReadKeyView(TABSCursor* Cursor) {
  // The view is the bitmap's alone (no key range or DISTINCT over it), and
  // the bitmap current: nothing changed the table since it was built, so
  // a bitmap that shows no record, or the one found and nothing else, is
  // the whole view in any order.
  const TABSRecordBitmap* bm = Cursor->FRecordBitmap.get();
  if (!bm || !Cursor->IsFilterApplied() || Cursor->IsRangeApplied() || Cursor->IsDistinctApplied()) return -1;
  TLockGuard lock(this);
  if (!bm->Active() || bm->IndexBased() || bm->Outdated()) return -1;
  const int64_t n = bm->GetRecordCount();
  if (n == 0) return 0;
  if (n != 1 || !Cursor->FKeyViewFound || !bm->IsRecordVisible(Cursor->FKeyViewID)) return -1;
  // The record as read by the build while the table's state and epoch stand
  // (raised or renewed by every change, a rollback's included), else anew.
  if (Cursor->FKeyViewRead && Cursor->FKeyViewState == FRecordManager->TableState() &&
      Cursor->FKeyViewEpoch == FRecordManager->StateEpoch())
    return 1;
  return ReadKeyViewRecord(Cursor, Cursor->FKeyViewID) ? 1 : -1;
}

bool TABSScanTableData::ReadKeyViewRecord(TABSCursor* Cursor, const TABSPageItemID& RecordID) {
  const size_t size = size_t(std::max<int64_t>({Cursor->FRecordBufferSize, FRecordManager->RecordBufferSize(), 1}));
  if (Cursor->FKeyViewRecord.size() != size) Cursor->FKeyViewRecord.assign(size, 0);
  Cursor->FKeyViewRead = ReadPhysical(SessionOf(Cursor), RecordID, Cursor->FKeyViewRecord.data());
  Cursor->FKeyViewState = FRecordManager->TableState();
  Cursor->FKeyViewEpoch = FRecordManager->StateEpoch();
  return Cursor->FKeyViewRead;
}

void TABSScanTableData::CheckRecordBitmap(TABSCursor* Cursor) {
  TABSRecordBitmap* bm = Cursor->FRecordBitmap.get();
  if (!bm) return;
  if ((bm->Active() && bm->Outdated()) || (!bm->Active() && Cursor->IsViewRestricted())) BuildRecordBitmap(Cursor);
}

// --- counting and numbering ---

int64_t TABSScanTableData::GetRecordCount(TABSCursor* Cursor) {
  TLockGuard lock(this);
  if (Cursor->IsViewRestricted() && Cursor->FRecordBitmap) {
    CheckRecordBitmap(Cursor);
    return Cursor->FRecordBitmap->GetRecordCount();
  }
  return InternalGetRecordCount(Cursor);
}

// Record numbers of a restricted view in index order come from a walk of
// the view, linear in the record number.
int64_t TABSScanTableData::CountInViewUpTo(TABSCursor* Cursor, const TABSPageItemID* Stop, int64_t StopAtRecNo,
                                           TABSPageItemID* Found) {
  TSavedPosition pos(Cursor);
  struct TDetach {
    TABSCursor* C;
    uint8_t* B;
    ~TDetach() {
      uint8_t* mine = C->FCurrentRecordBuffer;
      C->FCurrentRecordBuffer = B;
      C->FreeRecordBuffer(mine);
    }
  } detach{Cursor, Cursor->FCurrentRecordBuffer};
  Cursor->FCurrentRecordBuffer = Cursor->AllocateRecordBuffer();
  Cursor->FirstPosition = true;
  Cursor->LastPosition = false;
  int64_t n = 0;
  while (GetRecordBuffer(Cursor, grmNext) == grrOK) {
    ++n;
    if ((Stop && Cursor->CurrentRecordID == *Stop) || n == StopAtRecNo) {
      if (Found) *Found = Cursor->CurrentRecordID;
      return n;
    }
  }
  return -1;
}

void TABSScanTableData::SetRecNo(TABSCursor* Cursor, int64_t RecNo) {
  TLockGuard lock(this);
  const int64_t n = GetRecordCount(Cursor);
  if (n == 0) return;
  if (RecNo > n) RecNo = n;
  if (RecNo < 1) RecNo = 1;
  const bool restricted = Cursor->IsViewRestricted() && Cursor->FRecordBitmap;
  if (Cursor->FIndexID != -1) {
    TABSPageItemID id{};
    if (restricted) {
      if (CountInViewUpTo(Cursor, nullptr, RecNo, &id) < 0) return;
    } else {
      id = FIndexManager->OpenIndex(Cursor->FIndexID)->GetRecordIDByRecNo(SessionOf(Cursor), RecNo);
    }
    Cursor->FirstPosition = Cursor->LastPosition = false;
    Cursor->CurrentRecordID = id;
  } else if (restricted) {
    Cursor->FirstPosition = Cursor->LastPosition = false;
    Cursor->CurrentRecordID = Cursor->FRecordBitmap->GetRecordIDByRecNo(RecNo);
  } else {
    Cursor->FirstPosition = Cursor->LastPosition = false;
    InternalSetRecNo(Cursor, RecNo);
  }
}

int64_t TABSScanTableData::GetRecNo(TABSCursor* Cursor) {
  TLockGuard lock(this);
  if (Cursor->FirstPosition || Cursor->LastPosition || GetRecordCount(Cursor) == 0) return -1;
  const bool restricted = Cursor->IsViewRestricted() && Cursor->FRecordBitmap;
  if (restricted) CheckRecordBitmap(Cursor);
  if (Cursor->FIndexID != -1) {
    if (restricted) {
      const TABSPageItemID cur = Cursor->CurrentRecordID;
      return CountInViewUpTo(Cursor, &cur, -1, nullptr);
    }
    TBuffer rec(FRecordManager->RecordBufferSize());
    if (!ReadPhysical(SessionOf(Cursor), Cursor->CurrentRecordID, rec.P)) return -1;
    return FIndexManager->OpenIndex(Cursor->FIndexID)
        ->GetRecNoByRecordID(SessionOf(Cursor), Cursor->CurrentRecordID, rec.P);
  }
  if (restricted) return Cursor->FRecordBitmap->GetRecNoByRecordID(Cursor->CurrentRecordID);
  return InternalGetRecNo(Cursor);
}

}  // namespace qd4
