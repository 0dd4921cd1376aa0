/*
 * Runs the page-number trees on top of the generic B-tree pages. A call makes a cursor on the
 * stack, which descends from the root, keeps the path to one leaf entry and fetches the leaf again
 * for its reads. Amounts are changed in place on the leaf; entering or removing a page alters the
 * tree itself, so FShape is raised first and the place remembered by the last lookup is no longer
 * used. An index has to be created or opened before use, since a root number of -1 means no tree.
 * Record numbers come from summing amounts along the leaves.
 */
#include "db/storage/btree/ABSPageIndex.h"

#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "db/storage/btree/ABSBTree.h"
#include "db/storage/btree/ABSBTreeKeyRef.h"
#include "db/storage/btree/ABSBTreePageStore.h"
#include "db/storage/pages/ABSPageManager.h"

namespace qd4 {

namespace {

int32_t GetI32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The parameter type keeps 16 bits, so callers cast an amount that must lie between 0 and 65535;
// 65536 would be stored as 0.
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

[[noreturn]] void InvalidPageNo(const TABSError& Code) { throw EABSException(Code); }

}  // namespace

// A position on a leaf entry of a page index and the steps along the leaf
// links.  It holds no page between calls.
class TABSPageIndexCursor {
 public:
  TABSPageIndexCursor(TABSBTreePageIndex& Index, int32_t SessionID) : FIndex(Index), FSessionID(SessionID) {}

  TABSBTreePagePtr Root() const {
    return TABSBTreePage::GetIndexPage(FIndex.FStore.get(), FIndex.FKeyRef.get(), FSessionID, FIndex.FRootPageNo);
  }
  TABSBTreePagePtr Leaf() const {
    return TABSBTreePage::GetIndexPage(FIndex.FStore.get(), FIndex.FKeyRef.get(), FSessionID, LeafItem().PageNo);
  }

  bool GotoFirst(const TABSError& ErrorCode) {
    if (FIndex.FRootPageNo == -1) InvalidPageNo(ErrorCode);
    FPath.Clear();
    return Root()->GetFirstPosition(FSessionID, FPath);
  }
  bool GotoLast(const TABSError& ErrorCode) {
    if (FIndex.FRootPageNo == -1) InvalidPageNo(ErrorCode);
    FPath.Clear();
    return Root()->GetLastPosition(FSessionID, FPath);
  }
  // The entry of PageNo; false when the page is not in the index.
  bool Find(int32_t PageNo, const TABSError& ErrorCode) {
    // The entry number is dropped here, but the path stays on the entry, so AmountAt, Next and
    // Prior can go on from it.
    int32_t entryNo;
    return FindLeaf(PageNo, ErrorCode, entryNo) != nullptr;
  }
  // The held leaf with the entry of PageNo at EntryNo, so that the entry is
  // read and changed without fetching the leaf again; none when the page is
  // not in the index.
  TABSBTreePagePtr FindLeaf(int32_t PageNo, const TABSError& ErrorCode, int32_t& EntryNo) {
    if (FIndex.FRootPageNo == -1) InvalidPageNo(ErrorCode);
    FPath.Clear();
    uint8_t key[4];
    std::memcpy(key, &PageNo, 4);
    // The empty-path test comes before Leaf, whose LeafItem would otherwise index the path at -1.
    if (!Root()->FindByCondition(FSessionID, true, key, scEqual, FPath) || FPath.Count == 0) return nullptr;
    TABSBTreePagePtr leaf = Leaf();
    EntryNo = LeafItem().EntryNo;
    // The key found is compared once more, so a position that is off by an entry counts as not
    // found instead of handing out another page's amount.
    if (GetI32(leaf->GetPKey(EntryNo)) != PageNo) return nullptr;
    return leaf;
  }
  bool Next() { return Step(true); }
  bool Prior() { return Step(false); }

  int32_t PageNoAt() const {
    CheckPath(ABSErr::IndexErrorInvalidPositionPageNoAt);
    return GetI32(Leaf()->GetPKey(LeafItem().EntryNo));
  }
  int32_t AmountAt() const {
    CheckPath(ABSErr::IndexErrorInvalidPositionAmountAt);
    return GetU16(Leaf()->GetPReference(LeafItem().EntryNo));
  }
  // Only the reference bytes change and the key stays, so no entry moves and FShape is left alone.
  // The page has to be marked dirty, or the new amount would not be written back.
  void SetAmountAt(int32_t Amount) {
    CheckPath(ABSErr::IndexErrorInvalidPositionSetAmountAt);
    TABSBTreePagePtr leaf = Leaf();
    PutU16(leaf->GetPReference(LeafItem().EntryNo), uint16_t(Amount));
    leaf->SetIsDirty(true);
  }
  TABSKeyPath& Path() { return FPath; }
  int32_t LeafPageNo() const { return LeafItem().PageNo; }

 private:
  const TABSKeyPathItem& LeafItem() const { return FPath.Items[FPath.Count - 1]; }
  void CheckPath(const TABSError& Code) const {
    if (FPath.Count == 0) throw EABSException(Code);
  }
  // The leaf level only: the tree keeps every page of a level linked and no
  // page but an empty root without entries.
  bool Step(bool Forward) {
    CheckPath(Forward ? ABSErr::IndexErrorInvalidPositionStep : ABSErr::IndexErrorInvalidPositionPageIndexStep);
    // Only the leaf item of the path moves. After a change of leaf the upper items still describe
    // the old branch, so the path is good for leaf reads but not for a climb through the levels.
    TABSKeyPathItem& item = FPath.Items[FPath.Count - 1];
    TABSBTreePagePtr leaf = Leaf();
    int32_t count = leaf->EntryCount();
    if (Forward && item.EntryNo + 1 < count) {
      ++item.EntryNo;
      return true;
    }
    // An entry number equal to the count is let through, so a position just past the end steps
    // back to the last entry: with 5 entries, 5 becomes 4.
    if (!Forward && item.EntryNo > 0 && item.EntryNo <= count) {
      --item.EntryNo;
      return true;
    }
    const int32_t from = leaf->PageNo(), next = Forward ? leaf->RightPageNo() : leaf->LeftPageNo();
    leaf.reset();
    if (next == -1) return false;
    // FSteps counts changes of leaf over the cursor's whole life. A level cannot have more leaves
    // than the file has pages, so with 10 pages the eleventh change in a one-way walk means that
    // the links run in a circle.
    if (++FSteps > FIndex.LPageManager->GetPageCount())
      InvalidPageNo(Forward ? ABSErr::IndexErrorInvalidPageEmpty : ABSErr::IndexErrorInvalidPageStep);
    TABSBTreePagePtr page = TABSBTreePage::GetIndexPage(FIndex.FStore.get(), FIndex.FKeyRef.get(), FSessionID, next);
    count = page->EntryCount();
    // A link damaged on one side only leads elsewhere on the level, or round.
    if (count == 0 || !page->IsLeaf() || (Forward ? page->LeftPageNo() : page->RightPageNo()) != from)
      InvalidPageNo(Forward ? ABSErr::IndexErrorInvalidPageEmpty : ABSErr::IndexErrorInvalidPageStep);
    item = {next, Forward ? 0 : count - 1, count};
    return true;
  }

  TABSBTreePageIndex& FIndex;
  int32_t FSessionID;
  TABSKeyPath FPath;
  int32_t FSteps = 0;
};

TABSBTreePageIndex::TABSBTreePageIndex(TABSPageManager* PageManager)
    : FKeyRef(std::make_unique<TABSPageKeyRef>()),
      LPageManager(PageManager),
      FStore(std::make_unique<TABSPageManagerIndexStore>(PageManager)) {}

// Defined here because the header only declares the types its unique_ptr members own, and
// destroying them needs the full types.
TABSBTreePageIndex::~TABSBTreePageIndex() = default;

// A root number held before is simply overwritten, so a tree in use has to be dropped first.
void TABSBTreePageIndex::CreateIndex(int32_t SessionID) {
  TABSBTreePagePtr root = TABSBTreePage::AddIndexPage(FStore.get(), FKeyRef.get(), SessionID);
  root->InitAsRoot();
  root->SetIsDirty(true);
  FRootPageNo = root->PageNo();
  ++FShape;
}

void TABSBTreePageIndex::DropIndex(int32_t SessionID) {
  if (FRootPageNo == -1) return;
  ++FShape;
  // FShape is raised above before pages are freed, so a failure halfway still voids the remembered
  // entry. The root number is cleared last, after the pages are gone.
  TABSPageIndexCursor(*this, SessionID).Root()->FreeAllPages(SessionID, false);
  FRootPageNo = -1;
}

void TABSBTreePageIndex::EmptyIndex(int32_t SessionID) {
  if (FRootPageNo == -1) return;
  ++FShape;
  TABSBTreePagePtr root = TABSPageIndexCursor(*this, SessionID).Root();
  root->FreeAllPages(SessionID, true);
  root->InitAsRoot();
  root->SetIsDirty(true);
}

void TABSBTreePageIndex::LoadRootPageNo(TABSStream& Stream) {
  uint8_t b[4];
  StreamReadBuffer(b, 4, Stream, ABSErr::CannotReadFromStreamLoadRootPageNo);
  OpenIndex(GetI32(b));
}

void TABSBTreePageIndex::SaveRootPageNo(TABSStream& Stream) const {
  uint8_t b[4];
  // Without a tree the four bytes are all 0xFF, which LoadRootPageNo reads back as -1.
  std::memcpy(b, &FRootPageNo, 4);
  StreamWriteBuffer(b, 4, Stream, ABSErr::CannotWriteToStreamSaveRootPageNo);
}

void TABSBTreePageIndex::RememberFound(int32_t SessionID, int32_t PageNo, int32_t LeafPageNo, int32_t EntryNo) {
  FLastFound = {PageNo, LeafPageNo, EntryNo, SessionID, FShape, LPageManager->CancelCount()};
}

TABSBTreePagePtr TABSBTreePageIndex::FindEntry(int32_t SessionID, int32_t PageNo, int32_t& EntryNo) {
  const TFoundEntry& f = FLastFound;
  // In a multi-user file another process can move entries without raising this object's counters,
  // so the shortcut is not taken there.
  if (f.PageNo == PageNo && f.SessionID == SessionID && f.Shape == FShape &&
      f.CancelCount == LPageManager->CancelCount() && !LPageManager->MultiUser()) {
    try {
      TABSBTreePagePtr leaf = TABSBTreePage::GetIndexPage(FStore.get(), FKeyRef.get(), SessionID, f.LeafPageNo);
      if (leaf->IsLeaf() && f.EntryNo < leaf->EntryCount() && GetI32(leaf->GetPKey(f.EntryNo)) == PageNo) {
        EntryNo = f.EntryNo;
        return leaf;
      }
    } catch (const std::exception&) {
      // Not where it was: the descent below decides.
    }
  }
  TABSPageIndexCursor c(*this, SessionID);
  TABSBTreePagePtr leaf = c.FindLeaf(PageNo, ABSErr::IndexErrorInvalidPageFindEntry, EntryNo);
  if (leaf) RememberFound(SessionID, PageNo, c.LeafPageNo(), EntryNo);
  return leaf;
}

bool TABSBTreePageIndex::FindPageWithRoom(int32_t SessionID, int32_t Size, int32_t& PageNo) {
  return FindOrAddToPage(SessionID, Size, 0, PageNo);
}

bool TABSBTreePageIndex::FindOrAddToPage(int32_t SessionID, int32_t Size, int32_t Amount, int32_t& PageNo) {
  TABSPageIndexCursor c(*this, SessionID);
  // An empty tree fails both moves and gives false; in a tree of one leaf that leaf is scanned in
  // both directions before giving up.
  for (bool fromEnd : {true, false}) {
    if (!(fromEnd ? c.GotoLast(ABSErr::IndexErrorInvalidPageBTreePageIndexFindOrAddToPage)
                  : c.GotoFirst(ABSErr::IndexErrorInvalidPageFindOrAddToPage)))
      continue;
    const TABSKeyPathItem& item = c.Path().Items[c.Path().Count - 1];
    TABSBTreePagePtr leaf = c.Leaf();
    const int32_t count = leaf->EntryCount();
    for (int32_t k = 0; k < count; ++k) {
      int32_t e = fromEnd ? item.EntryNo - k : item.EntryNo + k;
      if (e < 0 || e >= count) break;
      const int32_t current = GetU16(leaf->GetPReference(e));
      if (HasRoom(current, Size)) {
        PageNo = GetI32(leaf->GetPKey(e));
        // AddToPage or TryAddToPage for the same page can then reach the entry without a descent.
        // Adding the amount below moves no entry, so the place stays right.
        RememberFound(SessionID, PageNo, item.PageNo, e);
        if (Amount != 0) {
          PutU16(leaf->GetPReference(e), uint16_t(current + Amount));
          leaf->SetIsDirty(true);
        }
        return true;
      }
    }
  }
  return false;
}

void TABSBTreePageIndex::AddToPage(int32_t SessionID, int32_t Amount, int32_t PageNo) {
  if (FRootPageNo == -1) InvalidPageNo(ABSErr::IndexErrorInvalidPageAddToPage);
  int32_t e;
  if (TABSBTreePagePtr leaf = FindEntry(SessionID, PageNo, e)) {
    const int32_t current = GetU16(leaf->GetPReference(e));
    if (!HasRoom(current, Amount)) throw EABSException(ABSErr::CannotAddDataItemToPage);
    PutU16(leaf->GetPReference(e), uint16_t(current + Amount));
    leaf->SetIsDirty(true);
    return;
  }
  uint8_t key[4], ref[2];
  std::memcpy(key, &PageNo, 4);
  PutU16(ref, uint16_t(Amount));
  TABSPageIndexCursor c(*this, SessionID);
  // Raised before the insert, which may split pages and shift entries; the remembered place is
  // void even if the insert throws.
  ++FShape;
  c.Root()->InsertLeafEntry(SessionID, key, ref, c.Path());
}

bool TABSBTreePageIndex::TryAddToPage(int32_t SessionID, int32_t Amount, int32_t PageNo) {
  if (FRootPageNo == -1) return false;
  int32_t e;
  TABSBTreePagePtr leaf = FindEntry(SessionID, PageNo, e);
  if (!leaf) return false;
  const int32_t current = GetU16(leaf->GetPReference(e));
  if (!HasRoom(current, Amount)) return false;
  PutU16(leaf->GetPReference(e), uint16_t(current + Amount));
  leaf->SetIsDirty(true);
  return true;
}

void TABSBTreePageIndex::SubtractFromPage(int32_t SessionID, int32_t Amount, int32_t PageNo, int32_t NewValue) {
  if (FRootPageNo == -1) throw EABSException(ABSErr::InvalidPageNumberSubtractFromPage);
  TABSPageIndexCursor c(*this, SessionID);
  if (!c.Find(PageNo, ABSErr::IndexErrorInvalidPageFindEntry))
    throw EABSException(ABSErr::InvalidPageNumberBTreePageIndexSubtractFromPage);
  const int32_t current = c.AmountAt();
  // A NewValue of 5 is stored as it stands. With NewValue -1, a current amount of 80 and Amount
  // 100 the result is -20, held at 0, and the entry is deleted below.
  int32_t amount = NewValue;
  if (NewValue < 0) {
    if (current == 0) throw EABSException(ABSErr::IndexErrorPageIsSubtractFromPage);
    amount = current - Amount;
    if (amount < 0) amount = 0;
  }
  if (amount != 0) {
    c.SetAmountAt(amount);
    return;
  }
  uint8_t key[4], ref[2];
  std::memcpy(key, &PageNo, 4);
  PutU16(ref, uint16_t(current));
  c.Path().Clear();
  ++FShape;
  c.Root()->DeleteLeafEntry(SessionID, key, ref, c.Path());
}

int32_t TABSBTreePageIndex::GetAmount(int32_t SessionID, int32_t PageNo) {
  if (FRootPageNo == -1) return -1;
  int32_t e;
  TABSBTreePagePtr leaf = FindEntry(SessionID, PageNo, e);
  return leaf ? GetU16(leaf->GetPReference(e)) : -1;
}

// With a maximum of 10 an amount of 9 has room and 10 has not. Until SetMaxRecordsOnPage is called
// the maximum is 0 and no page has room.
bool TABSBTreeRecordPageIndex::HasRoom(int32_t Amount, int32_t) const { return Amount < FMaxRecordsOnPage; }

bool TABSBTreeRecordPageIndex::GetFirstRecordPage(int32_t SessionID, int32_t& PageNo) {
  TABSPageIndexCursor c(*this, SessionID);
  if (!c.GotoFirst(ABSErr::IndexErrorInvalidPageFindOrAddToPage)) return false;
  PageNo = c.PageNoAt();
  return true;
}

bool TABSBTreeRecordPageIndex::GetLastRecordPage(int32_t SessionID, int32_t& PageNo) {
  TABSPageIndexCursor c(*this, SessionID);
  if (!c.GotoLast(ABSErr::IndexErrorInvalidPageBTreePageIndexFindOrAddToPage)) return false;
  PageNo = c.PageNoAt();
  return true;
}

bool TABSBTreeRecordPageIndex::GetNextRecordPage(int32_t SessionID, int32_t CurrentPageNo, int32_t& NextPageNo) {
  TABSPageIndexCursor c(*this, SessionID);
  if (!c.Find(CurrentPageNo, ABSErr::IndexErrorInvalidPageFindEntry))
    throw EABSException(ABSErr::InvalidPageNumberGetNextRecordPage);
  if (!c.Next()) return false;
  NextPageNo = c.PageNoAt();
  return true;
}

bool TABSBTreeRecordPageIndex::GetPriorRecordPage(int32_t SessionID, int32_t CurrentPageNo, int32_t& PriorPageNo) {
  TABSPageIndexCursor c(*this, SessionID);
  if (!c.Find(CurrentPageNo, ABSErr::IndexErrorInvalidPageFindEntry))
    throw EABSException(ABSErr::InvalidPageNumberGetPriorRecordPage);
  if (!c.Prior()) return false;
  PriorPageNo = c.PageNoAt();
  return true;
}

void TABSBTreeRecordPageIndex::GetRecordByRecNo(int32_t SessionID, int64_t RecNo, int32_t& PageNo,
                                                int32_t& RecNoOnPage) {
  TABSPageIndexCursor c(*this, SessionID);
  int64_t total = 0;
  // Pages holding 3 and 5 records: RecNo 4 passes the first page with total 3, and 4 < 3 + 5 gives
  // the second page with RecNoOnPage 1. A negative RecNo goes straight to the error.
  if (RecNo >= 0) {
    for (bool ok = c.GotoFirst(ABSErr::IndexErrorInvalidPageFindOrAddToPage); ok; ok = c.Next()) {
      const int32_t count = c.AmountAt();
      if (RecNo < total + count) {
        PageNo = c.PageNoAt();
        RecNoOnPage = int32_t(RecNo - total);
        return;
      }
      total += count;
    }
  }
  throw EABSException(ABSErr::CannotSetRecNoGreaterGetRecordByRecNo);
}

void TABSBTreeRecordPageIndex::GetRecNoByRecord(int32_t SessionID, int32_t PageNo, int32_t RecNoOnPage,
                                                int64_t& RecNo) {
  TABSPageIndexCursor c(*this, SessionID);
  if (!c.Find(PageNo, ABSErr::IndexErrorInvalidPageFindEntry))
    throw EABSException(ABSErr::InvalidPageNumberGetRecNoByRecord);
  // Starts with the place on the page and adds the amounts of the pages before it: place 1 after a
  // page with 3 records gives 4. RecNoOnPage itself is not checked against the page's amount.
  RecNo = RecNoOnPage;
  while (c.Prior()) RecNo += c.AmountAt();
}

void TABSBTreeRecordPageIndex::Validate(int32_t SessionID, int32_t StoredRecordCount) {
  TABSPageIndexCursor c(*this, SessionID);
  int64_t total = 0;
  // Each step checks that the next leaf links back; the first leaf's left
  // link is left to see.
  bool ok = c.GotoFirst(ABSErr::IndexErrorInvalidPageFindOrAddToPage);
  if (ok && c.Leaf()->LeftPageNo() != -1) InvalidPageNo(ABSErr::IndexErrorInvalidPageEmpty);
  for (; ok; ok = c.Next()) total += c.AmountAt();
  if (total != StoredRecordCount)
    throw EABSException(ABSErr::InvalidTableRecordPageIndexOrMostUpdated, {total, int64_t(StoredRecordCount)});
}

bool TABSBTreeBlobPageIndex::HasRoom(int32_t Amount, int32_t Size) const {
  // The sum is taken in 64 bits, so a large Size cannot overflow into a false yes. With 4000 data
  // bytes the limit is 3998: 3000 + 997 fits, 3000 + 998 does not.
  return int64_t(Amount) + Size < int64_t(LPageManager->PageDataSize()) - 2;
}

}  // namespace qd4
