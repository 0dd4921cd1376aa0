/*
 * Implements a table index as a B-tree whose leaf entries pair a short key with a record id. An
 * index is created or opened first, which builds the key reference; operations then open a page
 * source for reading or writing and descend from the root number in the definition. Steps through
 * the index start from a cached path, or from a fresh descent when its stamps no longer match.
 * Counters for index changes, table state and page store changes decide whether copied leaf ids
 * may still be used. Comparison settings on the shared key reference are changed for a search and
 * put back after it.
 */
#include "db/storage/cursors/ABSBTreeRecordIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/storage/btree/ABSBTreeBuild.h"
#include "db/storage/btree/ABSBTreeKeyPath.h"
#include "db/storage/cursors/ABSCursor.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSSession.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/cursors/ABSTableScan.h"
#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/pages/ABSMemoryPageManager.h"
#include "db/storage/pages/ABSPageManager.h"
#include "db/storage/pages/ABSTemporaryPageManager.h"
#include "db/storage/records/ABSRecordManager.h"
#include "db/storage/records/ABSScanSearch.h"

namespace qd4 {

namespace {

// Steps of a walk on one leaf before its ids are copied: a copy costs about
// as much as this many steps without it, and a walk that goes on from a
// search for a key (a join's inner input) mostly takes a few steps only.
constexpr int32_t kWalkStepsBeforeLeafCopy = 8;

// The fields and records of a table as its record key reference reads them.
class TTableKeyAccess : public TABSKeyTableAccess {
 public:
  explicit TTableKeyAccess(TABSTableData* TableData) : FTableData(TableData) {}
  bool FindKeyField(const UnicodeString& FieldName, TABSKeyFieldInfo& Info) const override {
    const TABSFieldDefs& defs = FieldDefs();
    const int32_t no = defs.GetDefNumberByName(FieldName);
    if (no < 0) return false;
    const TABSFieldDef* def = defs.GetFieldDef(no);
    Info.FieldNo = no;
    Info.MemoryOffset = def->MemoryOffset;
    Info.MemoryDataSize = def->MemoryDataSize;
    Info.BaseType = def->BaseFieldType;
    return true;
  }
  int32_t MemoryRecordBufferSize() const override { return FieldDefs().GetMemoryRecordBufferSize(); }
  bool ReadRecordBuffer(int32_t SessionID, const uint8_t* RecordID, uint8_t* Buffer) override {
    TABSBaseRecordManager* rm = FTableData->RecordManager();
    if (!rm) return false;
    TABSNavigationInfo nav{};
    // grmCurrent with IndexID -1 asks the record manager for the record with this id rather than
    // for a step along an index. The result is preset to grrError, so a call that sets nothing
    // counts as a failure.
    nav.GetRecordMode = grmCurrent;
    nav.IndexID = -1;
    std::memcpy(&nav.RecordID, RecordID, kRecordIDSize);
    nav.RecordBuffer = Buffer;
    nav.FirstPosition = nav.LastPosition = false;
    nav.GetRecordResult = grrError;
    rm->GetRecordBuffer(SessionID, nav);
    return nav.GetRecordResult == grrOK;
  }

 private:
  const TABSFieldDefs& FieldDefs() const {
    if (!FTableData->FieldManager()) throw EABSException(ABSErr::PointerIsNilAssign);
    return FTableData->FieldManager()->FieldDefs();
  }
  TABSTableData* FTableData;
};

// An entry of the build's sort: the first key part and the record id as
// numbers that order as the tree compares them, where the part's type
// allows (integers, dates and times compared by value, whole).
struct TSortEntry {
  uint8_t Rank;  // NULL before values, after them in a descending part
  uint64_t Key;
  uint64_t Ref;
  // Points into the caller's entry buffer, which must neither move nor be freed during the sort.
  const uint8_t* Entry;
};

uint64_t NumberOfReference(const uint8_t* Ref) {
  uint32_t page = uint32_t(Ref[0]) | uint32_t(Ref[1]) << 8 | uint32_t(Ref[2]) << 16 | uint32_t(Ref[3]) << 24;
  // Flipping the top bit puts negative page numbers below positive ones in an unsigned comparison;
  // the two bytes that follow the page number fill the low bits. Page 2 with 5 in those bytes
  // becomes 0x800000020005.
  return uint64_t(page ^ 0x80000000u) << 16 | uint64_t(Ref[4] | Ref[5] << 8);
}

// False for a part whose order is not that of a number.
bool NumberOfPart(const TABSKeyPart& Part, const uint8_t* Key, uint8_t& Rank, uint64_t& Number) {
  // A part in the short key is one byte for NULL (1 when it is) followed by the value.
  const uint8_t* v = Key + Part.OffsetInShortKeyBuffer;
  const bool null = v[0] == 1;
  ++v;
  uint64_t n = 0;
  switch (Part.DataType) {
    case bftSignedInt32:
    case bftDate:
    case bftTime: {
      int32_t x;
      std::memcpy(&x, v, sizeof x);
      // Flipping the sign bit maps signed order to unsigned order: -1 becomes 0x7FFFFFFF, 0
      // becomes 0x80000000 and 1 becomes 0x80000001.
      n = uint32_t(x) ^ 0x80000000u;
      break;
    }
    case bftSignedInt64: {
      int64_t x;
      std::memcpy(&x, v, sizeof x);
      n = uint64_t(x) ^ (uint64_t(1) << 63);
      break;
    }
    case bftSignedInt16: {
      int16_t x;
      std::memcpy(&x, v, sizeof x);
      n = uint16_t(x) ^ 0x8000u;
      break;
    }
    case bftUnsignedInt32: {
      uint32_t x;
      std::memcpy(&x, v, sizeof x);
      n = x;
      break;
    }
    default: return false;
  }
  // A part with an added size is not held whole in the key, so its number could tie where the
  // records differ.
  if (Part.AddedSize != 0) return false;
  if (null) n = 0;
  Rank = uint8_t(null ? (Part.Descending ? 1 : 0) : (Part.Descending ? 0 : 1));
  // The complement reverses the order. For a part of 32 bits or fewer it also sets the upper half
  // of the number, which the radix sort's key has to mask off.
  Number = Part.Descending ? ~n : n;
  return true;
}

// Whether the part's numbers fit 32 bits (its rank then goes above them).
bool NumberFits32(const TABSKeyPart& Part) { return Part.DataType != bftSignedInt64; }

// Entries sorted stably by a 33-bit number (rank above a 32-bit value): a
// radix sort a byte at a time from the lowest, skipping a byte that every
// entry shares.
void RadixSortStable(std::vector<TSortEntry>& Entries) {
  std::vector<TSortEntry> other(Entries.size());
  // Five bytes cover the 33 bits; the last of them holds nothing but the rank.
  for (int shift = 0; shift < 40; shift += 8) {
    size_t count[256] = {};
    for (const TSortEntry& e : Entries) ++count[(e.Key >> shift) & 0xff];
    // If the first entry's byte value accounts for the whole list, this pass would move nothing.
    // Reading Entries[0] requires a list that is not empty.
    if (count[(Entries[0].Key >> shift) & 0xff] == Entries.size()) continue;
    size_t at = 0;
    for (size_t& c : count) {
      const size_t n = c;
      c = at;
      at += n;
    }
    // Going through the entries in order and advancing each slot keeps equal bytes in their
    // earlier order, on which the following passes depend.
    for (const TSortEntry& e : Entries) other[count[(e.Key >> shift) & 0xff]++] = e;
    Entries.swap(other);
  }
}

const TABSKeyPath& PathOf(const TABSIndexPosition& Position) {
  // The cast is unchecked, so a position must come from CreateIndexPosition of this kind of index.
  return static_cast<const TABSBTreeIndexPosition&>(Position).Path;
}

TABSKeyPath& PathOf(TABSIndexPosition& Position) { return static_cast<TABSBTreeIndexPosition&>(Position).Path; }

// No record in the step's direction: EOF at the end going forwards, BOF at
// the start going backwards.
void SetRanOff(TABSNavigationInfo& NavigationInfo, bool Forwards) {
  NavigationInfo.GetRecordResult = Forwards ? grrEOF : grrBOF;
  // A following GetRecordBuffer with the same structure starts from the end that was run off:
  // after EOF LastPosition is set, so it reads the last entry.
  NavigationInfo.FirstPosition = !Forwards;
  NavigationInfo.LastPosition = Forwards;
}

}  // namespace

// The pages of this index for one operation: a store over the index's page
// manager and views over it, all released when it goes out of scope.
class TABSBTreeRecordIndex::TPageSource {
 public:
  enum TAccess { kRead, kWrite };
  TPageSource(TABSBTreeRecordIndex& Index, int32_t SessionID, const TABSError& MissingRootError, TAccess Access)
      : FStore(Index.Store()), FKeyRef(Index.FKeyRef.get()), FSessionID(SessionID) {
    // A missing root is refused before FChanges moves or a reading or writing scope opens;
    // MissingRootError lets the error tell which operation failed.
    if (Index.FIndexDef->RootPageNo == -1) throw EABSException(MissingRootError);
    FRootPageNo = Index.FIndexDef->RootPageNo;
    // Raised as the write begins, not when it succeeds, so copied leaf ids no longer match even if
    // the operation fails halfway.
    if (Access == kWrite) ++Index.FChanges;
    if (Access == kRead) FReading.emplace(FStore);
    else FWriting.emplace(FStore);
  }
  TABSBTreePagePtr Root() { return Page(FRootPageNo); }
  TABSBTreePagePtr Page(int32_t PageNo) { return TABSBTreePage::GetIndexPage(&FStore, FKeyRef, FSessionID, PageNo); }

 private:
  TABSPageManagerIndexStore& FStore;
  std::optional<TABSPageManagerIndexStore::TReading> FReading;
  std::optional<TABSPageManagerIndexStore::TWriting> FWriting;
  TABSBTreeKeyRef* FKeyRef;
  int32_t FSessionID;
  int32_t FRootPageNo = -1;
};

TABSBTreeRecordIndex::TABSBTreeRecordIndex(TABSBaseIndexManager* aIndexManager) : TABSIndex(aIndexManager) {}

TABSBTreeRecordIndex::~TABSBTreeRecordIndex() = default;

TABSPageManager* TABSBTreeRecordIndex::PageManager() const {
  TABSPageManager* pm = FIndexManager ? FIndexManager->GetPageManager(*this) : nullptr;
  if (!pm) throw EABSException(ABSErr::InvalidPageNumberExisting);
  return pm;
}

TABSPageManagerIndexStore& TABSBTreeRecordIndex::Store() {
  TABSPageManager* pm = PageManager();
  // Views are released before every operation returns, so a store that no
  // longer fits the index's page manager holds nothing and can go.
  if (!FStore || FStore->PageManager() != pm) {
    FStore = std::make_unique<TABSPageManagerIndexStore>(pm);
    // The kind of page manager is found once per store, so that taking a stamp costs no cast. At
    // most one of the three is set; with none, CurrentLeafStamp refuses and leaf ids are not kept.
    FMemoryPages = dynamic_cast<TABSMemoryPageManager*>(pm);
    FDiskPages = FMemoryPages ? nullptr : dynamic_cast<TABSDiskPageManager*>(pm);
    FTempPages = FMemoryPages || FDiskPages ? nullptr : dynamic_cast<TABSTemporaryPageManager*>(pm);
    FLeaf = TLeafIds{};
    ++FChanges;
  }
  return *FStore;
}

void TABSBTreeRecordIndex::BuildKeyRef() {
  TABSTableData* table = FIndexManager ? FIndexManager->TableData() : nullptr;
  // The new objects are built in locals and moved into the members further down, so an exception
  // from Assign leaves the present key reference in place.
  auto access = std::make_unique<TTableKeyAccess>(table);
  std::vector<TABSKeyColumnDef> cols;
  for (int32_t i = 0; i < FIndexDef->ColumnCount(); ++i) {
    const TABSIndexColumn* c = FIndexDef->GetIndexColumn(i);
    cols.push_back({c->FieldName, c->MaxIndexedSize, c->Descending, c->CaseInsensitive});
  }
  auto keyRef = std::make_unique<TABSRecordKeyRef>();
  keyRef->Assign(cols, table ? access.get() : nullptr);
  keyRef->SetReferenceSize(kRecordIDSize);
  FTableAccess = std::move(access);
  FKeyRef = std::move(keyRef);
  // The exact descent takes keys that a tie never sends to the records.
  const std::vector<TABSKeyPart>& parts = FKeyRef->Parts;
  // kInt32 needs a single ascending part of a signed 32-bit type, a date or a time; other keys
  // without truncated parts are kOther and go through the general comparison. One truncated part
  // makes it kNone and rules the exact descent out.
  FWholeKey = TWholeKey::kNone;
  if (!parts.empty() &&
      std::all_of(parts.begin(), parts.end(), [](const TABSKeyPart& P) { return P.AddedSize == 0; })) {
    const TABSKeyPart& p = parts[0];
    const bool int32 = p.DataType == bftSignedInt32 || p.DataType == bftDate || p.DataType == bftTime;
    FWholeKey = parts.size() == 1 && int32 && !p.Descending ? TWholeKey::kInt32 : TWholeKey::kOther;
  }
}

// ---- creating, opening, dropping ----

void TABSBTreeRecordIndex::FitKeyToPage(TABSIndexDef& aIndexDef) {
  using btree_layout::kHeaderSize;
  using btree_layout::kNodeReferenceSize;
  const int32_t page = PageManager()->PageDataSize();
  // A quarter of a page, so that a page holds four entries at least.
  const int32_t share = (page - kHeaderSize) / 4 - std::max<int32_t>(FKeyRef->ReferenceSize(), kNodeReferenceSize);
  if (FKeyRef->ShortKeySize() > share) {
    // The parts wider than an even share of what the narrow ones leave
    // keep a prefix of that share: a truncated part takes its prefix and
    // three bytes, and an even prefix never splits a wide character.
    const std::vector<TABSKeyPart>& parts = FKeyRef->Parts;
    // Example with a share of 100 and parts of 10, 80 and 90 bytes: the first round gives 100 / 3
    // - 3 = 30, the second finds the 10-byte part narrow and gives (100 - 10) / 2 - 3 = 42, the
    // third gives 42 again and ends. The parts then take 10 + 45 + 45 = 100.
    int32_t prefix = 0;
    for (;;) {  // the share grows as parts turn out narrow: a few rounds
      int32_t narrow = 0, wide = 0;
      for (const TABSKeyPart& p : parts)
        if (prefix > 0 && p.ShortSize <= prefix + 3) narrow += p.ShortSize;
        else ++wide;
      // Clearing the lowest bit rounds the prefix down to an even number. With no wide part left,
      // the prefix stays and the loop ends.
      const int32_t next = wide ? ((share - narrow) / wide - 3) & ~1 : prefix;
      // The prefix has to grow for another round, which bounds the loop; a share too small for the
      // parts gives a result of 0 or less and ends it at once.
      if (next <= prefix) break;
      prefix = next;
    }
    // A prefix shorter than kDefaultMaxIndexedSize is not used: the columns keep their sizes and
    // the CanBuild test below decides.
    if (prefix >= kDefaultMaxIndexedSize) {
      for (size_t i = 0; i < parts.size(); ++i) {
        const TABSKeyPart& p = parts[i];
        if (p.ShortSize <= prefix + 3) continue;
        FIndexDef->GetIndexColumn(int32_t(i))->MaxIndexedSize = prefix;
        if (&aIndexDef != FIndexDef.get()) aIndexDef.GetIndexColumn(int32_t(i))->MaxIndexedSize = prefix;
      }
      BuildKeyRef();
    }
  }
  if (!TABSBTreeBuilder::CanBuild(page, *FKeyRef))
    throw EABSException(ABSErr::IndexCannotBeCreated, {FIndexDef->Name(), FKeyRef->ShortKeySize(), page});
}

void TABSBTreeRecordIndex::CreateIndex(TABSCursor* Cursor, TABSIndexDef& aIndexDef) {
  ++FChanges;
  TABSIndex::CreateIndex(Cursor, aIndexDef);
  BuildKeyRef();
  FitKeyToPage(aIndexDef);
  const int32_t session = CursorSessionID(Cursor);
  {
    TABSBTreePagePtr root = TABSBTreePage::AddIndexPage(&Store(), FKeyRef.get(), session);
    root->InitAsRoot();
    root->SetIsDirty(true);
    // Both definitions take the root number. The block releases the root page before FillFromTable
    // opens its own write on the tree.
    aIndexDef.RootPageNo = FIndexDef->RootPageNo = root->PageNo();
  }
  if (Cursor) FillFromTable(session);
}

void TABSBTreeRecordIndex::FillFromTable(int32_t SessionID) {
  TABSTableData* table = FIndexManager->TableData();
  TABSBaseRecordManager* rm = table ? table->RecordManager() : nullptr;
  if (!rm) return;
  // The keys are read once and sorted, and the tree is built bottom-up: an
  // insert per record searches the tree from the root and splits its pages.
  const bool build = TABSBTreeBuilder::CanBuild(PageManager()->PageDataSize(), *FKeyRef);
  const int32_t keySize = FKeyRef->ShortKeySize();
  const size_t entrySize = size_t(keySize) + kRecordIDSize;
  // Short key and record id of each record, in reading order; zero-filled
  // as an insert's key scratch is, so the bytes a key does not set are the
  // same in the pages either way.  Sized for the record count at the start.
  std::vector<uint8_t> entries;
  size_t used = 0;
  if (build && rm->RecordCount() > 0) entries.resize(size_t(rm->RecordCount()) * entrySize);
  void* buf = EngineMemoryManager().AllocMem(FTableAccess->MemoryRecordBufferSize());
  uint8_t* record = static_cast<uint8_t*>(buf);
  try {
    if (build) {
      rm->ScanRecords(SessionID, [&](const uint8_t* Record, const TABSPageItemID& RecordID) {
        // More records than the count promised may turn up, so the buffer doubles. It may move
        // then, which is why used is an offset and pointers to entries are taken only after the
        // scan.
        if (used == entries.size()) entries.resize(entries.size() * 2 + entrySize);
        FKeyRef->MakeShortKeyFromRecordBuffer(Record, entries.data() + used);
        std::memcpy(entries.data() + used + size_t(keySize), &RecordID, kRecordIDSize);
        used += entrySize;
        return true;
      });
    } else {
      // An insert reads pages, which a visit of the record manager must not.
      TABSNavigationInfo nav{};
      // The first call starts at the first record; later calls step from the record id that the
      // last call left in nav.
      nav.GetRecordMode = grmNext;
      nav.IndexID = -1;
      nav.RecordBuffer = record;
      nav.FirstPosition = true;
      for (;;) {
        rm->GetRecordBuffer(SessionID, nav);
        if (nav.GetRecordResult != grrOK) break;
        InsertEntry(SessionID, nav.RecordBuffer, nav.RecordID);
        nav.GetRecordMode = grmNext;
        nav.FirstPosition = nav.LastPosition = false;
      }
    }
  } catch (...) {
    EngineMemoryManager().FreeAndNillMem(buf);
    throw;
  }
  EngineMemoryManager().FreeAndNillMem(buf);
  if (!build || used == 0) return;
  std::vector<const uint8_t*> order(used / entrySize);
  for (size_t i = 0; i < order.size(); ++i) order[i] = entries.data() + i * entrySize;
  SortInTreeOrder(SessionID, order);
  // Not used by name: it holds the write open while the builder runs and raises FChanges.
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberFillFromTable, TPageSource::kWrite);
  TABSBTreeBuilder(&Store(), FKeyRef.get(), SessionID, FIndexDef->RootPageNo).Build(order);
}

void TABSBTreeRecordIndex::SortInTreeOrder(int32_t SessionID, std::vector<const uint8_t*>& Entries) {
  const int32_t keySize = FKeyRef->ShortKeySize();
  // The order of the tree's own search: keys as its pages compare them (a
  // tie on a truncated part read from both records), then record ids.
  auto compare = [&](const uint8_t* A, const uint8_t* B) {
    // The record ids go along so that a tie on a truncated part can be settled from the two
    // records.
    int d = FKeyRef->CompareShortKeys(A, B, true, SessionID, A + keySize, B + keySize);
    if (d == 0) d = TABSBTreeKeyRef::CompareReferences(A + keySize, B + keySize, kRecordIDSize);
    return d;
  };
  const TABSKeyPart* first = FKeyRef->PartCount() > 0 ? &FKeyRef->Parts[0] : nullptr;
  std::vector<TSortEntry> sorted;
  bool numbers = first && !Entries.empty();
  if (numbers) {
    sorted.resize(Entries.size());
    for (size_t i = 0; numbers && i < Entries.size(); ++i) {
      TSortEntry& e = sorted[i];
      e.Entry = Entries[i];
      e.Ref = NumberOfReference(Entries[i] + keySize);
      numbers = NumberOfPart(*first, Entries[i], e.Rank, e.Key);
    }
  }
  if (!numbers) {
    // A stable sort stays within its range even if a collation were to
    // contradict itself.
    std::stable_sort(Entries.begin(), Entries.end(),
                     [&](const uint8_t* A, const uint8_t* B) { return compare(A, B) < 0; });
    return;
  }
  // The first part as a number decides most comparisons; the rest of a key
  // of several parts goes to the tree's comparison.
  const bool whole = FKeyRef->PartCount() == 1;
  // Entries read in record id order need no comparison of ids: a stable
  // sort by the number alone keeps equal keys in that order.
  if (whole && NumberFits32(*first) && sorted.size() >= 256 &&
      std::is_sorted(sorted.begin(), sorted.end(),
                     [](const TSortEntry& A, const TSortEntry& B) { return A.Ref < B.Ref; })) {
    // The rank goes to bit 32 and the mask removes the upper bits set by a complement. The value 5
    // becomes 0x180000005 in an ascending part and 0x7FFFFFFA in a descending one.
    for (TSortEntry& e : sorted) e.Key = uint64_t(e.Rank) << 32 | (e.Key & 0xffffffffu);
    RadixSortStable(sorted);
    for (size_t i = 0; i < sorted.size(); ++i) Entries[i] = sorted[i].Entry;
    return;
  }
  auto less = [&](const TSortEntry& A, const TSortEntry& B) {
    if (A.Rank != B.Rank) return A.Rank < B.Rank;
    if (A.Key != B.Key) return A.Key < B.Key;
    // Equal whole keys are ordered by record id, as the tree orders duplicates.
    if (whole) return A.Ref < B.Ref;
    return compare(A.Entry, B.Entry) < 0;
  };
  // Record ids differ, so with a whole key no two entries are equal and an unstable sort can give
  // one result only.
  if (whole) std::sort(sorted.begin(), sorted.end(), less);
  else std::stable_sort(sorted.begin(), sorted.end(), less);
  for (size_t i = 0; i < sorted.size(); ++i) Entries[i] = sorted[i].Entry;
}

void TABSBTreeRecordIndex::OpenIndex(const TABSIndexDef& aIndexDef) {
  // Raising FChanges voids stamps taken on the tree before. The key reference is rebuilt below
  // since it depends on the columns of the definition just taken over.
  ++FChanges;
  TABSIndex::OpenIndex(aIndexDef);
  BuildKeyRef();
}

void TABSBTreeRecordIndex::DropIndex(int32_t SessionID) {
  {
    TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberDropIndex, TPageSource::kWrite);
    // The block ends the write before the root number is cleared, and an exception here leaves the
    // number in place.
    pages.Root()->FreeAllPages(SessionID, false);
  }
  FIndexDef->RootPageNo = -1;
}

void TABSBTreeRecordIndex::EmptyIndex(int32_t SessionID) {
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberEmptyIndex, TPageSource::kWrite);
  TABSBTreePagePtr root = pages.Root();
  root->FreeAllPages(SessionID, true);
  root->InitAsRoot();
  root->SetIsDirty(true);
  // The root keeps its page number, so a path cached earlier would still look plausible; the new
  // epoch makes it fail the match.
  ForgetCachedPositions();
}

void TABSBTreeRecordIndex::RebuildTemporaryIndex(TABSCursor* Cursor) {
  // The cached positions are voided before the drop, since pages of the new tree may reuse the
  // numbers of the old.
  ForgetCachedPositions();
  DropIndex(CursorSessionID(Cursor));
  CreateIndex(Cursor, *FIndexDef);
}

// The tree's pages were replaced without the table state being raised.
void TABSBTreeRecordIndex::ForgetCachedPositions() {
  TABSTableData* table = FIndexManager ? FIndexManager->TableData() : nullptr;
  // The epoch is part of the match for cached positions and of the test for leaf runs, so a new
  // one makes both stale.
  if (table && table->RecordManager()) table->RecordManager()->RenewStateEpoch();
}

uint64_t TABSBTreeRecordIndex::StateEpoch() const {
  TABSTableData* table = FIndexManager ? FIndexManager->TableData() : nullptr;
  // Without a record manager the epoch is a constant 0, so a comparison of epochs then holds.
  return table && table->RecordManager() ? table->RecordManager()->StateEpoch() : 0;
}

void TABSBTreeRecordIndex::CheckIntegrity(int32_t SessionID) {
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberExisting, TPageSource::kRead);
  TABSKeyPath path;
  pages.Root()->CheckIntegrity(SessionID, path);
  // The links of each level, which the nodes check only between children of
  // one page: the level's pages in the order of the tree, its two ends open.
  std::vector<int32_t> level{FIndexDef->RootPageNo}, below;
  // Goes down level by level: below collects the children in order, and the loop ends after the
  // leaves, which add none.
  while (!level.empty()) {
    below.clear();
    for (size_t i = 0; i < level.size(); ++i) {
      TABSBTreePagePtr page = pages.Page(level[i]);
      // The first page of a level must have -1 on its left and the others the page before them in
      // tree order.
      if (page->LeftPageNo() != (i ? level[i - 1] : -1))
        throw EABSException(ABSErr::InvalidLeafLinkLeft, {level[i], -1});
      if (page->RightPageNo() != (i + 1 < level.size() ? level[i + 1] : -1))
        throw EABSException(ABSErr::InvalidLeafLinkRight, {level[i], -1});
      if (!page->IsLeaf())
        for (int32_t e = 0; e < page->EntryCount(); ++e) below.push_back(page->ChildPageNo(e));
    }
    level.swap(below);
  }
}

// ---- positions ----

TABSBTreePagePtr TABSBTreeRecordIndex::Neighbour(TPageSource& Pages, const TABSBTreePage& From, bool Right,
                                                 const TABSError& Code) {
  const int32_t no = Right ? From.RightPageNo() : From.LeftPageNo();
  // Null means that the level ends here, which callers treat as the end of a walk or, when the
  // parent promised another page, as damage.
  if (no == -1) return nullptr;
  TABSBTreePagePtr page = Pages.Page(no);
  // A link damaged on one side only would lead a walk elsewhere, or round.
  if ((Right ? page->LeftPageNo() : page->RightPageNo()) != From.PageNo() || page->IsLeaf() != From.IsLeaf())
    throw EABSException(Code);
  return page;
}

bool TABSBTreeRecordIndex::GotoFirstPosition(int32_t SessionID, TABSKeyPath& Position) {
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberGotoNextPosition, TPageSource::kRead);
  Position.Clear();
  return pages.Root()->GetFirstPosition(SessionID, Position);
}

bool TABSBTreeRecordIndex::GotoLastPosition(int32_t SessionID, TABSKeyPath& Position) {
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberGotoPriorPosition, TPageSource::kRead);
  Position.Clear();
  return pages.Root()->GetLastPosition(SessionID, Position);
}

bool TABSBTreeRecordIndex::GotoNextPosition(int32_t SessionID, TABSKeyPath& Position) {
  if (Position.Count == 0) throw EABSException(ABSErr::IndexErrorInvalidPositionGotoNextPosition);
  // Climbs from the leaf to the lowest level that still has an entry to the right, by the entry
  // counts kept in the path. With the leaf at entry 9 of 10 entries and the root at entry 0 of 3,
  // that is the root.
  int32_t level = Position.Count - 1;
  while (level >= 0 && Position.Items[level].EntryNo >= Position.Items[level].EntryCount - 1) --level;
  if (level < 0) return false;
  if (level == Position.Count - 1) {  // within the leaf: no page to read
    if (FIndexDef->RootPageNo == -1) throw EABSException(ABSErr::InvalidPageNumberGotoNextPosition);
    ++Position.Items[level].EntryNo;
    return true;
  }
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberGotoNextPosition, TPageSource::kRead);
  // The entry moves right at this level, and below it each page is replaced by its right neighbour
  // at entry 0: in the example the root goes to entry 1 and the leaf to the next leaf.
  ++Position.Items[level].EntryNo;
  for (int32_t l = level + 1; l < Position.Count; ++l) {
    TABSBTreePagePtr next =
        Neighbour(pages, *pages.Page(Position.Items[l].PageNo), true, ABSErr::IndexErrorInvalidPageGotoNextPosition);
    // The level above has a further entry, so a missing neighbour contradicts it and is an error,
    // not the end.
    if (!next) throw EABSException(ABSErr::IndexErrorInvalidPageGotoNextPosition);
    Position.Items[l] = {next->PageNo(), 0, next->EntryCount()};
  }
  return true;
}

bool TABSBTreeRecordIndex::GotoPriorPosition(int32_t SessionID, TABSKeyPath& Position) {
  if (Position.Count == 0) throw EABSException(ABSErr::IndexErrorInvalidPositionGotoNextPosition);
  // The mirror of GotoNextPosition: a level can step back when its entry is at least 1, and the
  // levels below land on the last entry of their left neighbour.
  int32_t level = Position.Count - 1;
  while (level >= 0 && Position.Items[level].EntryNo < 1) --level;
  if (level < 0) return false;
  if (level == Position.Count - 1) {  // within the leaf: no page to read
    if (FIndexDef->RootPageNo == -1) throw EABSException(ABSErr::InvalidPageNumberGotoPriorPosition);
    --Position.Items[level].EntryNo;
    return true;
  }
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberGotoPriorPosition, TPageSource::kRead);
  --Position.Items[level].EntryNo;
  for (int32_t l = level + 1; l < Position.Count; ++l) {
    TABSBTreePagePtr prior =
        Neighbour(pages, *pages.Page(Position.Items[l].PageNo), false, ABSErr::IndexErrorInvalidPageGotoPriorPosition);
    if (!prior) throw EABSException(ABSErr::IndexErrorInvalidPageGotoPriorPosition);
    const int32_t count = prior->EntryCount();
    Position.Items[l] = {prior->PageNo(), count - 1, count};
  }
  return true;
}

bool TABSBTreeRecordIndex::GotoPosition(int32_t SessionID, bool Restart, TABSKeyPath& Position, bool GoForward) {
  if (Restart) return GoForward ? GotoFirstPosition(SessionID, Position) : GotoLastPosition(SessionID, Position);
  return GoForward ? GotoNextPosition(SessionID, Position) : GotoPriorPosition(SessionID, Position);
}

void TABSBTreeRecordIndex::GetReferenceAtPosition(int32_t SessionID, const TABSKeyPath& Position,
                                                  TABSPageItemID& RecordID, bool Walking) {
  if (Position.Count == 0) throw EABSException(ABSErr::IndexErrorInvalidPositionGetReferenceAtPosition);
  const TABSKeyPathItem& leaf = Position.Items[Position.Count - 1];
  TABSLeafStamp stamp;
  // With copied ids the record id comes from memory and no page is opened. The root is still
  // checked so that a dropped index fails as it does on the page path.
  if (HasLeafIds(SessionID, leaf, stamp)) {
    if (FIndexDef->RootPageNo == -1) throw EABSException(ABSErr::InvalidPageNumberExisting);
    std::memcpy(&RecordID, FLeaf.Ids.data() + size_t(leaf.EntryNo) * kRecordIDSize, kRecordIDSize);
    return;
  }
  const bool keep = Walking && CurrentLeafStamp(SessionID, leaf.PageNo, stamp);
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberExisting, TPageSource::kRead);
  TABSBTreePagePtr page = pages.Page(leaf.PageNo);
  std::memcpy(&RecordID, page->GetPReference(leaf.EntryNo), kRecordIDSize);
  if (!keep) return;
  // A walk's first step on a leaf leaves only the stamp, a few more take
  // the leaf's ids: searches and short walks copy nothing.
  if (!(FLeaf.Stamp == stamp) || !page->IsLeaf()) {
    FLeaf.Stamp = stamp;
    FLeaf.Filled = false;
    FLeaf.Steps = 1;
    return;
  }
  // The first step set the count to 1, so the eighth step on an unchanged leaf makes the copy and
  // later steps read from it.
  if (++FLeaf.Steps < kWalkStepsBeforeLeafCopy) return;
  const int32_t n = page->EntryCount();
  FLeaf.Ids.resize(size_t(n) * kRecordIDSize);
  for (int32_t i = 0; i < n; ++i)
    std::memcpy(FLeaf.Ids.data() + size_t(i) * kRecordIDSize, page->GetPReference(i), kRecordIDSize);
  FLeaf.EntryCount = n;
  FLeaf.Filled = true;
}

bool TABSBTreeRecordIndex::CurrentLeafStamp(int32_t SessionID, int32_t PageNo, TABSLeafStamp& Stamp) const {
  // The index manager's page manager is fixed for its life, so the one the
  // store was made over is the index's.
  if (!FMemoryPages && !FDiskPages && !FTempPages) return false;
  TABSTableData* table = FIndexManager ? FIndexManager->TableData() : nullptr;
  if (!table || !table->RecordManager()) return false;
  // Each field covers another way the leaf can go stale: another session or page, a changed table,
  // a change through this index, a change in the page store. Equal stamps therefore mean that the
  // copied ids still hold.
  Stamp.SessionID = SessionID;
  Stamp.PageNo = PageNo;
  Stamp.TableState = table->RecordManager()->TableState();
  Stamp.Changes = FChanges;
  Stamp.StoreChanges = FMemoryPages ? FMemoryPages->StoreChanges()
                       : FDiskPages ? FDiskPages->StoreChanges()
                                    : FTempPages->StoreChanges();
  return true;
}

bool TABSBTreeRecordIndex::HasLeafIds(int32_t SessionID, const TABSKeyPathItem& Item, TABSLeafStamp& Stamp) const {
  // The path's own entry count must agree too, and the entry must lie inside the copy, since the
  // callers index Ids with it. Stamp is filled as a side result for the caller.
  return FLeaf.Filled && CurrentLeafStamp(SessionID, Item.PageNo, Stamp) && FLeaf.Stamp == Stamp &&
         Item.EntryCount == FLeaf.EntryCount && Item.EntryNo >= 0 && Item.EntryNo < FLeaf.EntryCount;
}

bool TABSBTreeRecordIndex::GetLeafSpan(int32_t SessionID, const TABSIndexPositionCache& Cache, bool Forward,
                                       TABSLeafSpan& Span) {
  if (Cache.IndexID != FIndexDef->ObjectID || Cache.Position.Count == 0) return false;
  const TABSKeyPathItem& leaf = Cache.Position.Items[Cache.Position.Count - 1];
  if (!HasLeafIds(SessionID, leaf, Span.Stamp)) return false;
  Span.EntryNo = leaf.EntryNo;
  Span.EntryCount = FLeaf.EntryCount;
  std::memcpy(&Span.First, FLeaf.Ids.data(), kRecordIDSize);
  std::memcpy(&Span.Last, FLeaf.Ids.data() + size_t(FLeaf.EntryCount - 1) * kRecordIDSize, kRecordIDSize);
  // Ahead is the entry two steps on, so from entry 3 going forwards it is entry 5. Near the leaf's
  // end HasAhead is false and Ahead is left unset.
  const int32_t ahead = Forward ? leaf.EntryNo + 2 : leaf.EntryNo - 2;
  Span.HasAhead = ahead >= 0 && ahead < FLeaf.EntryCount;
  if (Span.HasAhead) std::memcpy(&Span.Ahead, FLeaf.Ids.data() + size_t(ahead) * kRecordIDSize, kRecordIDSize);
  return true;
}

bool TABSBTreeRecordIndex::HasLeafSpan(int32_t SessionID, const TABSIndexPositionCache& Cache) {
  if (Cache.IndexID != FIndexDef->ObjectID || Cache.Position.Count == 0) return false;
  TABSLeafStamp stamp;
  return HasLeafIds(SessionID, Cache.Position.Items[Cache.Position.Count - 1], stamp);
}

namespace {
// Ids a run started inside a leaf takes first.
constexpr int32_t kFirstRunIds = 8;
}  // namespace

void TABSBTreeRecordIndex::TakeLeafRun(int32_t SessionID, TPageSource& Pages, int32_t PageNo, int32_t From,
                                       int32_t Count, TABSLeafRun& Run) {
  TABSBTreePagePtr page = Pages.Page(PageNo);
  if (!page->IsLeaf()) throw EABSException(ABSErr::IndexErrorInvalidPositionGetReferenceAtPosition);
  const int32_t n = page->EntryCount();
  // A negative Count takes the rest of the leaf. From 6 with Count 8 on a leaf of 10 entries ends
  // at 10 and gives 4 ids; From past the end gives none.
  const int32_t end = Count < 0 ? n : std::min(n, From + Count);
  Run.Ids.resize(size_t(std::max(0, end - From)));
  for (int32_t i = From; i < end; ++i) std::memcpy(&Run.Ids[size_t(i - From)], page->GetPReference(i), kRecordIDSize);
  Run.From = From;
  Run.EntryCount = n;
  Run.NextPageNo = page->RightPageNo();
  CurrentLeafStamp(SessionID, PageNo, Run.Stamp);
  Run.StateEpoch = StateEpoch();
}

bool TABSBTreeRecordIndex::StartLeafRun(int32_t SessionID, const TABSPageItemID* At, const uint8_t* AtRecord,
                                        const TABSIndexPositionCache* Cache, TABSLeafRun& Run, int32_t& Pos) {
  // Only where a leaf's stamp shows every change to it (as FLeaf).  The
  // store is made first: an index opened anew (a file table's, after a
  // commit) has none until its first read, and no stamp without it.
  if (FIndexDef->RootPageNo == -1) return false;
  Store();
  // Page -1 is only a trial: it tells whether stamps can be had at all, and TakeLeafRun sets the
  // real one. The table state it brings is used for the cache match.
  if (!CurrentLeafStamp(SessionID, -1, Run.Stamp)) return false;
  TABSKeyPath& p = FStepPath;
  if (!At) {
    if (!GotoFirstPosition(SessionID, p)) return false;
  } else if (Cache && Cache->Matches(FIndexDef->ObjectID, *At, Run.Stamp.TableState, StateEpoch())) {
    p.Assign(Cache->Position);
  } else if (!AtRecord || !FindPath(SessionID, *At, AtRecord, p)) {
    // The record's entry is looked up by its key, for which its buffer is needed; without one, or
    // if the index does not list it, no run starts.
    return false;
  }
  if (p.Count == 0) return false;
  const TABSKeyPathItem& leaf = p.Items[p.Count - 1];
  if (leaf.EntryNo < 0) return false;
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberExisting, TPageSource::kRead);
  // A start at the first entry of the index takes whole leaves; a start at a given record takes 8
  // ids and doubles, so 8, 16, 32 until the leaf is used up.
  Run.Chunk = At ? kFirstRunIds : -1;
  TakeLeafRun(SessionID, pages, leaf.PageNo, leaf.EntryNo, Run.Chunk, Run);
  Pos = 0;
  // The path may come from a cache, so the first id taken must be the record asked for.
  if (Run.Ids.empty() || (At && !(Run.Ids[0] == *At))) return false;
  if (Run.Chunk > 0) Run.Chunk *= 2;
  return true;
}

bool TABSBTreeRecordIndex::NextLeafRun(int32_t SessionID, TABSLeafRun& Run) {
  if (FIndexDef->RootPageNo == -1) return false;
  const int32_t next = Run.From + int32_t(Run.Ids.size());
  if (next < Run.EntryCount) {  // the rest of this leaf, a larger part each time
    TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberGotoNextPosition, TPageSource::kRead);
    // The run's own page is read again from the place where it stopped, and the stamp is renewed
    // with it, so callers have to test LeafRunCurrent before they go on.
    TakeLeafRun(SessionID, pages, Run.Stamp.PageNo, next, Run.Chunk, Run);
    if (Run.Chunk > 0) Run.Chunk *= 2;
    return !Run.Ids.empty();
  }
  if (Run.NextPageNo == -1) return false;
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberGotoNextPosition, TPageSource::kRead);
  Run.Chunk = -1;
  TABSBTreePagePtr leaf =
      Neighbour(pages, *pages.Page(Run.Stamp.PageNo), true, ABSErr::IndexErrorInvalidPageGotoNextPosition);
  // The neighbour must also be the page noted when the run was taken; another one means that the
  // leaf's link changed in between.
  if (!leaf || leaf->PageNo() != Run.NextPageNo) throw EABSException(ABSErr::IndexErrorInvalidPageGotoNextPosition);
  leaf.reset();
  TakeLeafRun(SessionID, pages, Run.NextPageNo, 0, -1, Run);
  return true;
}

bool TABSBTreeRecordIndex::LeafRunCurrent(int32_t SessionID, const TABSLeafRun& Run) const {
  TABSLeafStamp now;
  // The epoch is compared on its own since it changes without the table state when the tree's
  // pages are replaced.
  return CurrentLeafStamp(SessionID, Run.Stamp.PageNo, now) && now == Run.Stamp && Run.StateEpoch == StateEpoch();
}

bool TABSBTreeRecordIndex::FindPath(int32_t SessionID, const TABSPageItemID& RecordID, const uint8_t* RecordBuffer,
                                    TABSKeyPath& Path) {
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberExisting, TPageSource::kRead);
  Path.Clear();
  TABSKeyScratch key(FKeyRef->ShortKeySize());
  // The descent goes by key and record id together, so among equal keys it finds this record's own
  // entry. The buffer must therefore hold the values under which the record was indexed.
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, key.get());
  uint8_t ref[kRecordIDSize];
  std::memcpy(ref, &RecordID, kRecordIDSize);
  return pages.Root()->FindEntry(SessionID, key.get(), ref, Path);
}

std::unique_ptr<TABSIndexPosition> TABSBTreeRecordIndex::CreateIndexPosition() {
  return std::make_unique<TABSBTreeIndexPosition>();
}

bool TABSBTreeRecordIndex::GetIndexPosition(int32_t SessionID, const TABSPageItemID& RecordID,
                                            const uint8_t* RecordBuffer, TABSIndexPosition& IndexPosition) {
  return FindPath(SessionID, RecordID, RecordBuffer, PathOf(IndexPosition));
}

int32_t TABSBTreeRecordIndex::CompareRecordPositionsInIndex(const TABSIndexPosition& RecordPosition1,
                                                            const TABSIndexPosition& RecordPosition2) {
  // Compares places, not keys, so both paths must come from the same state of the tree.
  return CompareKeyPaths(PathOf(RecordPosition1), PathOf(RecordPosition2));
}

bool TABSBTreeRecordIndex::RecordIDAtPath(int32_t SessionID, const TABSKeyPath& Path, TABSPageItemID& RecordID) {
  if (Path.Count == 0 || FIndexDef->RootPageNo == -1) return false;
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberExisting, TPageSource::kRead);
  // Follows the entry numbers of the path down from the present root and ignores its page numbers.
  // A path that no longer fits, by a number past the count or a leaf at the wrong depth, gives
  // false.
  TABSBTreePagePtr page = pages.Root();
  for (int32_t i = 0; i + 1 < Path.Count; ++i) {
    if (Path.Items[i].EntryNo < 0 || Path.Items[i].EntryNo >= page->EntryCount() || page->IsLeaf()) return false;
    page = pages.Page(page->ChildPageNo(Path.Items[i].EntryNo));
  }
  const int32_t e = Path.Items[Path.Count - 1].EntryNo;
  if (e < 0 || e >= page->EntryCount() || !page->IsLeaf()) return false;
  std::memcpy(&RecordID, page->GetPReference(e), kRecordIDSize);
  return true;
}

void TABSBTreeRecordIndex::GetRecordIDByIndexPosition(int32_t SessionID, const TABSIndexPosition& IndexPos,
                                                      TABSPageItemID& RecordID) {
  if (!RecordIDAtPath(SessionID, PathOf(IndexPos), RecordID))
    throw EABSException(ABSErr::IndexErrorInvalidPositionGetReferenceAtPosition);
}

bool TABSBTreeRecordIndex::ListsRecordAt(int32_t SessionID, const TABSIndexPositionCache& Cache) {
  TABSPageItemID id;
  // Reads the tree as it is now, so the answer holds even for a cache whose stamps are out of
  // date.
  return Cache.IndexID == FIndexDef->ObjectID && RecordIDAtPath(SessionID, Cache.Position, id) && id == Cache.RecordID;
}

// ---- reading through the index ----

void TABSBTreeRecordIndex::FinishRead(int32_t SessionID, TABSNavigationInfo& NavigationInfo,
                                      TABSIndexPositionCache* Cache, int32_t TableState, const TABSKeyPath& Position,
                                      bool Walking) {
  // grrOK is only the starting value: when the record itself is read, the record manager may
  // replace it.
  NavigationInfo.GetRecordResult = grrOK;
  NavigationInfo.FirstPosition = NavigationInfo.LastPosition = false;
  TABSPageItemID id;
  GetReferenceAtPosition(SessionID, Position, id, Walking);
  NavigationInfo.RecordID = id;
  TABSTableData* table = FIndexManager->TableData();
  if (table && table->RecordManager() && !NavigationInfo.RecordIDOnly) {
    TABSGetRecordMode mode = NavigationInfo.GetRecordMode;
    // The record manager is to fetch the record whose id was just set, not to step, so the mode is
    // switched for the call and put back on both ways out.
    NavigationInfo.GetRecordMode = grmCurrent;
    try {
      table->RecordManager()->GetRecordBuffer(SessionID, NavigationInfo);
    } catch (...) {
      NavigationInfo.GetRecordMode = mode;
      throw;
    }
    NavigationInfo.GetRecordMode = mode;
  }
  // Filled last, so an exception while reading leaves the cache with its former position.
  if (Cache) {
    Cache->IndexID = FIndexDef->ObjectID;
    Cache->TableState = TableState;
    Cache->StateEpoch = StateEpoch();
    Cache->RecordID = id;
    Cache->Position.Assign(Position);
  }
}

void TABSBTreeRecordIndex::GetRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo,
                                           TABSIndexPositionCache* IndexPositionCache, int32_t TableState) {
  if (NavigationInfo.GetRecordMode == grmCurrent) throw EABSException(ABSErr::InvalidGetRecordModeForIndex);
  if (FIndexDef->RootPageNo == -1) throw EABSException(ABSErr::InvalidPageNumberGetRecordBuffer);
  TABSKeyPath& p = FStepPath;
  // found tells whether a starting entry exists, stepped whether there was another one beyond it;
  // they lead to grrError and to EOF or BOF.
  bool found, stepped = true;
  if (NavigationInfo.FirstPosition) {
    found = GotoFirstPosition(SessionID, p);
  } else if (NavigationInfo.LastPosition) {
    found = GotoLastPosition(SessionID, p);
  } else {
    if (IndexPositionCache &&
        IndexPositionCache->Matches(FIndexDef->ObjectID, NavigationInfo.RecordID, TableState, StateEpoch())) {
      p.Assign(IndexPositionCache->Position);
      found = true;
    } else {
      found = FindPath(SessionID, NavigationInfo.RecordID, NavigationInfo.RecordBuffer, p);
    }
    if (found)
      stepped =
          NavigationInfo.GetRecordMode == grmNext ? GotoNextPosition(SessionID, p) : GotoPriorPosition(SessionID, p);
  }
  if (!found) {
    NavigationInfo.GetRecordResult = grrError;
  } else if (stepped) {
    FinishRead(SessionID, NavigationInfo, IndexPositionCache, TableState, p, true);
  } else {
    SetRanOff(NavigationInfo, NavigationInfo.GetRecordMode == grmNext);
  }
}

void TABSBTreeRecordIndex::GetClosestRecordBuffer(int32_t SessionID, TABSNavigationInfo& NavigationInfo,
                                                  TABSIndexPositionCache* IndexPositionCache, int32_t TableState) {
  if (FIndexDef->RootPageNo == -1) throw EABSException(ABSErr::InvalidPageNumberGetClosestRecordBuffer);
  const bool next = NavigationInfo.GetRecordMode == grmNext;
  TABSKeyPath p;
  bool found;
  {
    // Looks strictly past the key of the buffer, so entries with an equal key are skipped and the
    // record need not be in the index. The block closes this page source before FinishRead opens
    // another.
    TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberGetClosestRecordBuffer, TPageSource::kRead);
    TABSKeyScratch key(FKeyRef->ShortKeySize());
    FKeyRef->MakeShortKeyFromRecordBuffer(NavigationInfo.RecordBuffer, key.get());
    found = next ? pages.Root()->FindByCondition(SessionID, true, key.get(), scGreater, p)
                 : pages.Root()->FindByCondition(SessionID, false, key.get(), scLower, p);
  }
  if (found) {
    FinishRead(SessionID, NavigationInfo, IndexPositionCache, TableState, p, false);
  } else {
    SetRanOff(NavigationInfo, next);
  }
}

// ---- record numbers ----

int64_t TABSBTreeRecordIndex::GetRecNoByRecordID(int32_t SessionID, const TABSPageItemID& RecordID,
                                                 const uint8_t* RecordBuffer) {
  TABSKeyPath p;
  if (!FindPath(SessionID, RecordID, RecordBuffer, p)) return -1;
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberExisting, TPageSource::kRead);
  const TABSKeyPathItem& leaf = p.Items[p.Count - 1];
  // Record numbers count from 1. Entry 4 with 7 and 10 entries in the leaves to the left gives 5 +
  // 17 = 22. The cost grows with the number of leaves before it.
  int64_t result = int64_t(leaf.EntryNo) + 1;
  for (TABSBTreePagePtr page =
           Neighbour(pages, *pages.Page(leaf.PageNo), false, ABSErr::IndexErrorInvalidPageGotoPriorPosition);
       page; page = Neighbour(pages, *page, false, ABSErr::IndexErrorInvalidPageGotoPriorPosition))
    result += page->EntryCount();
  return result;
}

TABSPageItemID TABSBTreeRecordIndex::GetRecordIDByRecNo(int32_t SessionID, int64_t RecNo) {
  TABSKeyPath p;
  if (!GotoFirstPosition(SessionID, p)) throw EABSException(ABSErr::CannotRetrieveRecordFromEmptyIndex);
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberExisting, TPageSource::kRead);
  // The inverse of GetRecNoByRecordID, with RecNo counted from 1. With leaves of 10 and 7 entries,
  // RecNo 12 passes the first leaf and takes entry 12 - 10 - 1 = 1 of the second.
  int64_t before = 0;
  for (TABSBTreePagePtr page = pages.Page(p.Items[p.Count - 1].PageNo); page;
       page = Neighbour(pages, *page, true, ABSErr::IndexErrorInvalidPageGotoNextPosition)) {
    const int32_t count = page->EntryCount();
    if (before + count >= RecNo) {
      TABSPageItemID id;
      std::memcpy(&id, page->GetPReference(int32_t(RecNo - before - 1)), kRecordIDSize);
      return id;
    }
    before += count;
  }
  throw EABSException(ABSErr::CannotSetRecNoGreaterGetRecordIDByRecNo);
}

// ---- DISTINCT ----

void TABSBTreeRecordIndex::ApplyDistinctToRecordBitmap(int32_t SessionID, TABSRecordBitmap& Bitmap,
                                                       int32_t DistinctFieldCount) {
  const int32_t saved = FKeyRef->CompareFieldCount();
  // With the comparison cut to the first DistinctFieldCount parts, records with equal values lie
  // side by side in index order, so comparing with the last kept key is enough.
  FKeyRef->SetCompareFieldCount(DistinctFieldCount);
  try {
    TABSKeyPath p;
    if (GotoFirstPosition(SessionID, p)) {
      const int32_t maxEntries = GetMaxEntriesPerPage();
      // Key and reference are copied because the page is released at the end of each round.
      TABSKeyBuffer lastKey(FKeyRef->AllocShortKeyBuffer());
      uint8_t lastRef[kRecordIDSize];
      bool remembered = false;
      TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberExisting, TPageSource::kRead);
      do {
        const TABSKeyPathItem& leaf = p.Items[p.Count - 1];
        TABSBTreePagePtr page = pages.Page(leaf.PageNo);
        const uint8_t* key = page->GetPKey(leaf.EntryNo);
        const uint8_t* ref = page->GetPReference(leaf.EntryNo);
        TABSPageItemID id;
        std::memcpy(&id, ref, kRecordIDSize);
        // An index-based bitmap is addressed by the entry's place in the index, others by record
        // id; bits past the bitmap's size count as hidden.
        const int64_t bit = Bitmap.IndexBased() ? GetBitmapRecNoByIndexPosition(p, maxEntries) : -1;
        bool visible = Bitmap.IndexBased() ? bit < Bitmap.Size() && Bitmap.Bitmap().GetBit(int32_t(bit))
                                           : Bitmap.IsRecordVisible(id);
        // In a do loop continue goes to the condition, so the walk still steps. A hidden record is
        // not remembered: of two records with equal values the second stays if the first is
        // hidden.
        if (!visible) continue;
        if (remembered && FKeyRef->CompareShortKeys(key, lastKey.get(), true, SessionID, ref, lastRef) == 0) {
          if (Bitmap.IndexBased()) Bitmap.Bitmap().SetBit(int32_t(bit), false);
          else Bitmap.HideRecord(id);
        } else {
          std::memcpy(lastKey.get(), key, size_t(FKeyRef->ShortKeySize()));
          std::memcpy(lastRef, ref, kRecordIDSize);
          remembered = true;
        }
      } while (GotoNextPosition(SessionID, p));
    }
  } catch (...) {
    FKeyRef->SetCompareFieldCount(saved);
    throw;
  }
  FKeyRef->SetCompareFieldCount(saved);
}

// ---- range scans ----

void* TABSBTreeRecordIndex::CreateSearchInfo() {
  // The caller owns the result and gives it back to FreeSearchInfo. EndPosition stays empty until
  // PrepareEndPosition makes it, and FindRecord takes an empty one as no limit.
  auto* info = new TABSBTreeSearchInfo;
  info->Position = std::make_unique<TABSKeyPath>();
  return info;
}

void TABSBTreeRecordIndex::FreeSearchInfo(void* SearchInfo) { delete static_cast<TABSBTreeSearchInfo*>(SearchInfo); }

bool TABSBTreeRecordIndex::SearchByCondition(int32_t SessionID, bool First, const TABSScanSearchCondition& Bound,
                                             bool PartialCompare, TABSKeyPath& Position) {
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberExisting, TPageSource::kRead);
  TABSKeyScratch key(FKeyRef->ShortKeySize());
  FKeyRef->MakeShortKeyFromRecordBuffer(Bound.KeyRecordBuffer, key.get());
  bool found;
  try {
    // These settings belong to the shared key reference. Left in place they would make later
    // inserts and lookups compare only part of the key, so they are reset on both ways out.
    FKeyRef->SetCompareFieldCount(Bound.KeyFieldCount);
    FKeyRef->SetPartialCompare(Bound.KeyRecordBuffer, PartialCompare);
    Position.Clear();
    found = pages.Root()->FindByCondition(SessionID, First, key.get(), Bound.Condition, Position);
  } catch (...) {
    FKeyRef->SetPartialCompare(Bound.KeyRecordBuffer, false);
    FKeyRef->SetCompareFieldCount(FKeyRef->PartCount());
    throw;
  }
  FKeyRef->SetPartialCompare(Bound.KeyRecordBuffer, false);
  FKeyRef->SetCompareFieldCount(FKeyRef->PartCount());
  return found;
}

bool TABSBTreeRecordIndex::PositionToStart(int32_t SessionID, bool Restart, bool GoForward,
                                           const TABSScanSearchCondition* StartScanCondition,
                                           const uint8_t* RecordBuffer, const TABSPageItemID& RecordID,
                                           TABSBTreeSearchInfo& SearchInfo) {
  TABSKeyPath& position = *SearchInfo.Position;
  if (!StartScanCondition) {
    if (Restart) return GotoPosition(SessionID, true, position, GoForward);
    // No start bound and no restart: the walk goes on from the given record, whose own entry
    // FindRecord then steps off.
    return FindPath(SessionID, RecordID, RecordBuffer, position);
  }
  bool result =
      SearchByCondition(SessionID, GoForward, *StartScanCondition, StartScanCondition->PartialCompare, position);
  if (!result || Restart) return result;
  // Continuing from a record: whichever of the record and the range's start lies further along
  // decides the position, since FindRecord steps once from it.
  TABSKeyPath current;
  if (!FindPath(SessionID, RecordID, RecordBuffer, current)) return false;
  // If the start is further, the position is set one entry before it, so that the step lands on
  // the start. That entry exists, as the current record lies on that side.
  int c = CompareKeyPaths(current, position);
  if (GoForward ? c < 0 : c > 0)  // the current record lies before the start: the next step lands on it
    return GoForward ? GotoPriorPosition(SessionID, position) : GotoNextPosition(SessionID, position);
  position.Assign(current);
  return true;
}

bool TABSBTreeRecordIndex::PrepareEndPosition(int32_t SessionID, bool GoForward,
                                              const TABSScanSearchCondition* StartScanCondition,
                                              const TABSScanSearchCondition* EndScanCondition,
                                              TABSBTreeSearchInfo& SearchInfo) {
  if (!StartScanCondition) return true;
  SearchInfo.EndPosition = std::make_unique<TABSKeyPath>();
  // A single bound serves as both ends. For an equality going forwards the start is the first
  // equal entry, and this search with the flag turned round finds the last.
  const TABSScanSearchCondition& bound = EndScanCondition ? *EndScanCondition : *StartScanCondition;
  return SearchByCondition(SessionID, !GoForward, bound, StartScanCondition->PartialCompare, *SearchInfo.EndPosition);
}

bool TABSBTreeRecordIndex::FindRecord(int32_t SessionID, bool Restart, bool GoForward,
                                      const TABSScanSearchCondition* StartScanCondition,
                                      const TABSScanSearchCondition* EndScanCondition, const uint8_t* RecordBuffer,
                                      TABSPageItemID& RecordID, void* SearchInfo) {
  if (!SearchInfo) throw EABSException(ABSErr::PointerIsNilFindRecord);
  auto& info = *static_cast<TABSBTreeSearchInfo*>(SearchInfo);
  if (Restart && info.Started) throw EABSException(ABSErr::IndexErrorInvalidParams);
  bool result = true;
  if (Restart || !info.Started)
    result = PositionToStart(SessionID, Restart, GoForward, StartScanCondition, RecordBuffer, RecordID, info);
  if (result && !info.Started) {
    // A fresh search by one bound lands on its first match, which lies inside
    // the range: the second descent for the end waits until the walk goes on
    // (a point lookup or a search for the nearest key mostly stops here).
    if (Restart && StartScanCondition && !EndScanCondition &&
        (StartScanCondition->Condition == scEqual || StartScanCondition->Condition == scGreaterEqual ||
         StartScanCondition->Condition == scGreater))
      info.EndPending = true;
    else if (!PrepareEndPosition(SessionID, GoForward, StartScanCondition, EndScanCondition, info)) result = false;
  }
  // The end put off by the first call is found now, before the step, in the direction the search
  // began with.
  if (result && !Restart && info.EndPending) {
    info.EndPending = false;
    result = PrepareEndPosition(SessionID, info.GoForward, StartScanCondition, EndScanCondition, info);
  }
  // On a restart the position is itself the first hit; otherwise it is the last record visited or
  // the entry before the start, so a step is due.
  if (result && !Restart) result = GotoPosition(SessionID, false, *info.Position, GoForward);
  if (result && info.EndPosition) {
    int c = CompareKeyPaths(*info.Position, *info.EndPosition);
    // Paths compare by place, so no key is read; the end entry itself still belongs to the range.
    result = GoForward ? c <= 0 : c >= 0;
  }
  if (result) {
    GetReferenceAtPosition(SessionID, *info.Position, RecordID);
    // Started is set only by a hit, so a search that found nothing positions anew at the next
    // call.
    if (!info.Started) {
      info.GoForward = GoForward;
      info.Started = true;
    }
  }
  return result;
}

bool TABSBTreeRecordIndex::FindFirstOfKey(int32_t SessionID, const TABSScanSearchCondition& Key,
                                          TABSPageItemID& RecordID) {
  if (TakesWholeKeyDescent(Key)) return FindWholeKey(SessionID, Key.KeyRecordBuffer, RecordID);
  // As FindRecord's first step: the start found, the end not sought before
  // the walk goes on, the reference at the start.
  // One page source for the descent and the leaf's reference (the leaf was
  // just read, so the reference is its entry's).
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberExisting, TPageSource::kRead);
  TABSKeyScratch key(FKeyRef->ShortKeySize());
  FKeyRef->MakeShortKeyFromRecordBuffer(Key.KeyRecordBuffer, key.get());
  // Resets the shared key reference on each way out, exceptions included. It stands before the two
  // setters so that a failure in either is covered as well.
  struct TRestore {
    std::remove_reference_t<decltype(*FKeyRef)>& K;
    const uint8_t* B;
    ~TRestore() {
      K.SetPartialCompare(B, false);
      K.SetCompareFieldCount(K.PartCount());
    }
  } restore{*FKeyRef, Key.KeyRecordBuffer};
  FKeyRef->SetCompareFieldCount(Key.KeyFieldCount);
  FKeyRef->SetPartialCompare(Key.KeyRecordBuffer, Key.PartialCompare);
  TABSKeyPath position;
  if (!pages.Root()->FindByCondition(SessionID, true, key.get(), Key.Condition, position)) return false;
  if (position.Count == 0) throw EABSException(ABSErr::IndexErrorInvalidPositionGetReferenceAtPosition);
  const TABSKeyPathItem& leaf = position.Items[position.Count - 1];
  std::memcpy(&RecordID, pages.Page(leaf.PageNo)->GetPReference(leaf.EntryNo), kRecordIDSize);
  return true;
}

bool TABSBTreeRecordIndex::TakesWholeKeyDescent(const TABSScanSearchCondition& Key) const {
  // The whole key, compared as the key reference stands between searches,
  // with no part whose tie would send the comparison to the records.
  return FWholeKey != TWholeKey::kNone && Key.Condition == scEqual && !Key.PartialCompare &&
         Key.KeyFieldCount >= FKeyRef->PartCount() && FKeyRef->CompareFieldCount() >= FKeyRef->PartCount() &&
         !FKeyRef->ComparesPartially();
}

bool TABSBTreeRecordIndex::FindWholeKey(int32_t SessionID, const uint8_t* KeyRecordBuffer, TABSPageItemID& RecordID) {
  TABSPageManagerIndexStore& store = Store();
  if (FIndexDef->RootPageNo == -1) throw EABSException(ABSErr::InvalidPageNumberExisting);
  TABSPageManagerIndexStore::TPageReader pages(store, SessionID);
  if (FWholeKey == TWholeKey::kInt32) {
    // One 32-bit integer, read from the record and compared in line as
    // CompareShortKeys orders it (NULL first).
    const TABSKeyPart& part = FKeyRef->Parts[0];
    const int32_t offset = part.OffsetInShortKeyBuffer;
    if (IsRecordFieldNull(KeyRecordBuffer, part.FieldNo)) {
      // NULL: below no entry, equal to the NULL ones.
      struct {
        bool Below(const uint8_t*, int32_t) const { return false; }
        bool Equal(const uint8_t* Entry, int32_t) const { return Entry[Offset] == 1; }
        int32_t Offset;
      } null{offset};
      return DescendToKey(pages, FIndexDef->RootPageNo, null, RecordID);
    }
    struct {
      int32_t Value(const uint8_t* Entry) const {
        int32_t v;
        std::memcpy(&v, Entry + Offset + 1, sizeof v);
        return v;
      }
      // An entry's flag is tested first: the bytes after a NULL flag are no value to compare, and
      // NULL counts as below each number.
      bool Below(const uint8_t* Entry, int32_t) const { return Entry[Offset] == 1 || Value(Entry) < Probe; }
      bool Equal(const uint8_t* Entry, int32_t) const { return Entry[Offset] != 1 && Value(Entry) == Probe; }
      int32_t Offset;
      int32_t Probe;
    } value{offset, 0};
    std::memcpy(&value.Probe, KeyRecordBuffer + part.OffsetInRecordBuffer, sizeof value.Probe);
    return DescendToKey(pages, FIndexDef->RootPageNo, value, RecordID);
  }
  TABSKeyScratch key(FKeyRef->ShortKeySize());
  FKeyRef->MakeShortKeyFromRecordBuffer(KeyRecordBuffer, key.get());
  struct {
    int Compare(const uint8_t* Entry, int32_t KeySize) const {
      // The probe belongs to no stored record, hence the null reference. That is allowed here
      // because keys with truncated parts are kept from this path.
      return KeyRef.CompareShortKeys(Probe, Entry, true, SessionID, nullptr, Entry + KeySize);
    }
    bool Below(const uint8_t* Entry, int32_t KeySize) const { return Compare(Entry, KeySize) > 0; }
    bool Equal(const uint8_t* Entry, int32_t KeySize) const { return Compare(Entry, KeySize) == 0; }
    TABSRecordKeyRef& KeyRef;
    const uint8_t* Probe;
    int32_t SessionID;
  } general{*FKeyRef, key.get(), SessionID};
  return DescendToKey(pages, FIndexDef->RootPageNo, general, RecordID);
}

// Key supplies Below and Equal, so one descent serves the NULL, integer and general probes without
// a virtual call. A plain way down stays in the loop; the function calls itself only where a
// separator equals the key.
template <class TKey>
bool TABSBTreeRecordIndex::DescendToKey(TABSPageManagerIndexStore::TPageReader& Pages, int32_t PageNo, const TKey& Key,
                                        TABSPageItemID& RecordID, int32_t Level) {
  // As the search by condition finds the first entry of the key: on each
  // node the child before the first separator not below the key, and when
  // that separator equals the key, each later child whose separator does
  // too (an equal key may lie on either side); on the leaf the first entry
  // equal to the key.
  const int32_t referenceSize = FKeyRef->ReferenceSize(), treeKeySize = FKeyRef->ShortKeySize(),
                pageSize = FStore->PageDataSize();
  for (;; ++Level) {
    // A damaged child number that leads back up would never reach a leaf.
    if (Level >= TABSKeyPath::MaxLevels) throw EABSException(ABSErr::InternalIndexErrorAddItem);
    TABSBTreePageBytes page{Pages.Read(PageNo)};
    // The layout is checked before entry addresses are worked out from the page's own header
    // fields.
    page.CheckLayout(PageNo, pageSize, treeKeySize, referenceSize);
    const int32_t count = page.EntryCount();
    if (count == 0) return false;
    const bool leaf = page.IsLeaf();
    const int32_t keySize = page.KeyPrefixSize(), size = page.EntrySize(referenceSize);
    const uint8_t* first = page.FirstEntry();
    // The first entry not below the key (entry 0 of a node has no key).
    int32_t lo = leaf ? 0 : 1, hi = count;
    // Ends with lo at the first entry not below the key, or at count when there is none. With
    // separators 10, 20, 30 at entries 1 to 3, a probe of 15 ends at lo 2.
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (Key.Below(first + mid * size, keySize)) lo = mid + 1;
      else hi = mid;
    }
    const bool equal = lo < count && Key.Equal(first + lo * size, keySize);
    if (leaf) {
      if (!equal) return false;
      std::memcpy(&RecordID, first + lo * size + keySize, kRecordIDSize);
      return true;
    }
    if (!equal) {
      // Entry lo - 1 leads to the keys between its separator and the next: for 15 that is child 1,
      // from 10 to 20. In a node lo starts at 1, so the index is not negative.
      PageNo = TABSBTreePageBytes::ChildPageNo(first + (lo - 1) * size + keySize);
      continue;
    }
    int32_t last = lo;
    while (last + 1 < count && Key.Equal(first + (last + 1) * size, keySize)) ++last;
    // A probe of 20 tries child 1 first, whose tail may hold equal keys, then child 2. Trying them
    // from the left makes the first hit the first entry in index order.
    for (int32_t c = lo - 1; c <= last; ++c) {
      // The node is read again for each child: the reader keeps one page.
      TABSBTreePageBytes node{c == lo - 1 ? page.Data : Pages.Read(PageNo)};
      const int32_t child = TABSBTreePageBytes::ChildPageNo(node.FirstEntry() + c * size + keySize);
      if (DescendToKey(Pages, child, Key, RecordID, Level + 1)) return true;
    }
    return false;
  }
}

// Visits the entries of a set of keys in one pass to the right. Keys must come in ascending order,
// since the walk does not turn back: a smaller key after a larger one would be passed over. A key
// listed twice is visited once. False means that the bound does not suit and nothing was visited;
// true with no visits is a valid result.
template <class TVisit>
bool TABSBTreeRecordIndex::WalkKeySet(int32_t SessionID, const TABSScanSearchCondition& Bound,
                                      const TABSScanKeySet& Keys, TVisit&& Visit) {
  if (Bound.Condition != scEqual || Bound.KeyFieldCount < 1 || Bound.PartialCompare) return false;
  // On a descending column ascending keys would run against the order of the leaves.
  for (int32_t i = 0; i < Bound.KeyFieldCount && i < FIndexDef->ColumnCount(); ++i)
    if (FIndexDef->GetIndexColumn(i)->Descending) return false;
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberExisting, TPageSource::kRead);
  TABSKeyScratch key(FKeyRef->ShortKeySize());
  struct TCompareCount {
    TABSBTreeKeyRef& K;
    ~TCompareCount() { K.SetCompareFieldCount(K.PartCount()); }
  } restore{*FKeyRef};
  FKeyRef->SetCompareFieldCount(Bound.KeyFieldCount);
  // One 32-bit integer part is compared in line, as the search does.
  int32_t intOffset = 0, probe = 0;
  const bool intKey = FKeyRef->ComparesOneInt32(intOffset);
  // Leaf and entry stay between keys, so keys that lie close together are found without a descent.
  TABSBTreePagePtr leaf;
  int32_t entry = 0;
  // A NULL key (an equality bound of a comparison that takes NULL as equal
  // to NULL) finds the NULL entries, by the general comparison.
  bool nullProbe = false;
  // The key against entry I of the leaf: -1, 0 or 1.
  auto compare = [&](int32_t I) {
    if (intKey && !nullProbe) {
      const uint8_t* p = leaf->GetPKey(I) + intOffset;
      if (p[0] == 1) return 1;  // a NULL entry, below every key
      int32_t v;
      std::memcpy(&v, p + 1, sizeof v);
      return probe < v ? -1 : probe > v ? 1 : 0;
    }
    return FKeyRef->CompareShortKeys(key.get(), leaf->GetPKey(I), false, SessionID, nullptr, leaf->GetPReference(I));
  };
  const bool integers = intKey && Keys.Integers.size() == Keys.Count;
  for (size_t k = 0; k < Keys.Count; ++k) {
    if (integers) {
      const int64_t v = Keys.Integers[k];
      // A number outside 32 bits can equal no entry and is skipped, before the cast would change
      // its value.
      if (v < INT32_MIN || v > INT32_MAX) continue;
      probe = int32_t(v);
      // The short key for a descent: the part's NULL flag and value.
      key.get()[intOffset] = 0;
      std::memcpy(key.get() + intOffset + 1, &probe, sizeof probe);
    } else {
      // SetKey writes into the bound's own record buffer, so the buffer's contents change as the
      // set is walked.
      Keys.SetKey(k, Bound.KeyRecordBuffer);
      FKeyRef->MakeShortKeyFromRecordBuffer(Bound.KeyRecordBuffer, key.get());
      nullProbe = intKey && key.get()[intOffset] == 1;
      if (intKey && !nullProbe) std::memcpy(&probe, key.get() + intOffset + 1, sizeof probe);
    }
    // Past the leaf's last entry: a descent to the first entry not below it.
    if (!leaf || leaf->EntryCount() == 0 || compare(leaf->EntryCount() - 1) > 0) {
      TABSKeyPath path;
      leaf.reset();
      if (!pages.Root()->FindByCondition(SessionID, true, key.get(), scGreaterEqual, path) || path.Count == 0)
        return true;  // no entry from here on
      leaf = pages.Page(path.Items[path.Count - 1].PageNo);
      entry = path.Items[path.Count - 1].EntryNo;
    }
    while (entry < leaf->EntryCount() && compare(entry) > 0) ++entry;
    for (;;) {
      if (entry >= leaf->EntryCount()) {
        // Equal keys may go on in the next leaf. After the last leaf the remaining keys, being
        // larger, have no entries either.
        const int32_t next = leaf->RightPageNo();
        if (next == -1) return true;
        leaf = pages.Page(next);
        entry = 0;
        continue;
      }
      // The entry that ends the group is kept as the place from which the next key is sought.
      if (compare(entry) != 0) break;
      TABSPageItemID id;
      std::memcpy(&id, leaf->GetPReference(entry), kRecordIDSize);
      Visit(id);
      ++entry;
    }
  }
  return true;
}

bool TABSBTreeRecordIndex::ShowKeySet(int32_t SessionID, TABSScanSearchCondition& Bound, const TABSScanKeySet& Keys,
                                      TABSRecordBitmap& Bitmap) {
  return WalkKeySet(SessionID, Bound, Keys, [&](const TABSPageItemID& id) { Bitmap.ShowRecord(id); });
}

bool TABSBTreeRecordIndex::VisitKeySet(int32_t SessionID, const TABSScanSearchCondition& Bound,
                                       const TABSScanKeySet& Keys,
                                       const std::function<void(const TABSPageItemID&)>& Visit) {
  return WalkKeySet(SessionID, Bound, Keys, Visit);
}

void TABSBTreeRecordIndex::CacheSearchPosition(const void* SearchInfo, const TABSPageItemID& RecordID,
                                               int32_t TableState, TABSIndexPositionCache& Cache) {
  const auto* info = static_cast<const TABSBTreeSearchInfo*>(SearchInfo);
  // Only a search that has had a hit has a position worth keeping. With it the next
  // GetRecordBuffer can step from the hit without a descent.
  if (!info || !info->Started || !info->Position) return;
  Cache.IndexID = FIndexDef->ObjectID;
  Cache.TableState = TableState;
  Cache.StateEpoch = StateEpoch();
  Cache.RecordID = RecordID;
  Cache.Position.Assign(*info->Position);
}

// ---- comparisons and estimates ----

int32_t TABSBTreeRecordIndex::CompareRecordBuffersByIndex(const uint8_t* Buffer1, const uint8_t* Buffer2,
                                                          int32_t IndexFieldCount) {
  // The count limits the comparison to the leading parts; it is set back to all parts, not to its
  // former value, on both ways out.
  FKeyRef->SetCompareFieldCount(IndexFieldCount);
  int r;
  try {
    r = FKeyRef->CompareRecordBuffers(Buffer1, Buffer2);
  } catch (...) {
    FKeyRef->SetCompareFieldCount(FKeyRef->PartCount());
    throw;
  }
  FKeyRef->SetCompareFieldCount(FKeyRef->PartCount());
  return r;
}

int32_t TABSBTreeRecordIndex::CompareConditions(const TABSScanSearchCondition& Condition1,
                                                const TABSScanSearchCondition&) {
  // Only the operator of the first condition is looked at: -1 marks a lower bound, 1 an upper
  // bound, 0 the rest.
  switch (Condition1.Condition) {
    case scGreater:
    case scGreaterEqual: return -1;
    case scLower:
    case scLowerEqual: return 1;
    default: return 0;
  }
}

int64_t TABSBTreeRecordIndex::GetApproxRangeRecordCount(int32_t SessionID, int64_t TableRecordCount,
                                                        const TABSScanSearchCondition* RangeCondition1,
                                                        const TABSScanSearchCondition* RangeCondition2) {
  if (FIndexDef->RootPageNo == -1) throw EABSException(ABSErr::InvalidPageNumberGetApproxRangeRecordCount);
  if (!RangeCondition1 || !RangeCondition2) throw EABSException(ABSErr::PointerIsNilFindRecord);
  // When the first condition is an upper bound or an equality, the two change places, whatever the
  // second one is.
  const bool firstIsLower = CompareConditions(*RangeCondition1, *RangeCondition2) < 0;
  const TABSScanSearchCondition& lower = firstIsLower ? *RangeCondition1 : *RangeCondition2;
  const TABSScanSearchCondition& upper = firstIsLower ? *RangeCondition2 : *RangeCondition1;
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberGetApproxRangeRecordCount, TPageSource::kRead);
  auto search = [&](const TABSScanSearchCondition& bound, bool first, double& percent) {
    TABSKeyScratch key(FKeyRef->ShortKeySize());
    FKeyRef->MakeShortKeyFromRecordBuffer(bound.KeyRecordBuffer, key.get());
    TABSKeyPath path;
    if (!pages.Root()->FindByCondition(SessionID, first, key.get(), bound.Condition, path)) return false;
    // The path gives a rough place in the index as a fraction, which is multiplied by the record
    // count below.
    percent = GetApproxRecNoInPercents(path);
    return true;
  };
  double p1 = 0, p2 = 0;
  bool found;
  FKeyRef->SetCompareFieldCount(lower.KeyFieldCount);
  try {
    found = search(lower, true, p1) && search(upper, false, p2);
  } catch (...) {
    FKeyRef->SetCompareFieldCount(FKeyRef->PartCount());
    throw;
  }
  FKeyRef->SetCompareFieldCount(FKeyRef->PartCount());
  if (!found) return 0;
  // Fractions of 0.25 and 0.75 in a table of 1000 records give 500. Bounds that cross give a
  // negative number, which becomes 0.
  double estimate = std::nearbyint((p2 - p1) * double(TableRecordCount));
  if (estimate < 0) return 0;
  if (estimate > double(TableRecordCount)) return TableRecordCount;
  return int64_t(estimate);
}

// ---- uniqueness ----

bool TABSBTreeRecordIndex::CanInsertRecord(int32_t SessionID, const uint8_t* RecordBuffer) {
  if (FIndexDef->RootPageNo == -1) throw EABSException(ABSErr::InvalidPageNumberCanInsertRecord);
  // Only unique and primary indexes refuse a record. The test has to run before the record's own
  // entry is inserted, or it would find that one.
  if (!FIndexDef->Unique && !FIndexDef->Primary) return true;
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberCanInsertRecord, TPageSource::kRead);
  TABSKeyScratch key(FKeyRef->ShortKeySize());
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, key.get());
  TABSKeyPath path;
  return !pages.Root()->FindByCondition(SessionID, true, key.get(), scEqual, path);
}

bool TABSBTreeRecordIndex::CanUpdateRecord(int32_t SessionID, const uint8_t* OldRecordBuffer,
                                           const uint8_t* NewRecordBuffer) {
  // An unchanged key is accepted without a search, since the search would find the record's own
  // entry and take it for a duplicate.
  if (FKeyRef->SameFixedParts(OldRecordBuffer, NewRecordBuffer)) return true;
  if (CompareRecordBuffersByIndex(OldRecordBuffer, NewRecordBuffer, FKeyRef->PartCount()) == 0) return true;
  return CanInsertRecord(SessionID, NewRecordBuffer);
}

// ---- maintenance ----

// The root, the short key of RecordBuffer and the reference of RecordID,
// for an operation on one leaf entry.
template <class TOp>
auto TABSBTreeRecordIndex::OnEntry(int32_t SessionID, const uint8_t* RecordBuffer, const TABSPageItemID& RecordID,
                                   TOp Op) {
  TPageSource pages(*this, SessionID, ABSErr::InvalidPageNumberFillFromTable, TPageSource::kWrite);
  TABSKeyScratch key(FKeyRef->ShortKeySize());
  FKeyRef->MakeShortKeyFromRecordBuffer(RecordBuffer, key.get());
  uint8_t ref[kRecordIDSize];
  std::memcpy(ref, &RecordID, kRecordIDSize);
  TABSKeyPath path;
  // The root page lives to the end of this statement and the page source until the function
  // returns, so both outlast Op.
  return Op(*pages.Root(), key.get(), ref, path);
}

void TABSBTreeRecordIndex::InsertEntry(int32_t SessionID, const uint8_t* RecordBuffer, const TABSPageItemID& RecordID) {
  OnEntry(SessionID, RecordBuffer, RecordID, [&](TABSBTreePage& Root, uint8_t* Key, uint8_t* Ref, TABSKeyPath& Path) {
    Root.InsertLeafEntry(SessionID, Key, Ref, Path);
  });
}

bool TABSBTreeRecordIndex::DeleteEntry(int32_t SessionID, const uint8_t* RecordBuffer, const TABSPageItemID& RecordID) {
  return OnEntry(SessionID, RecordBuffer, RecordID,
                 [&](TABSBTreePage& Root, uint8_t* Key, uint8_t* Ref, TABSKeyPath& Path) {
                   return Root.DeleteLeafEntry(SessionID, Key, Ref, Path);
                 });
}

void TABSBTreeRecordIndex::InsertRecord(TABSCursor* Cursor) {
  InsertEntry(CursorSessionID(Cursor), Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID);
}

void TABSBTreeRecordIndex::DeleteRecord(TABSCursor* Cursor) {
  if (!DeleteEntry(CursorSessionID(Cursor), Cursor->FCurrentRecordBuffer, Cursor->CurrentRecordID))
    throw EABSException(ABSErr::IndexErrorCannotDeleteDeleteRecord);
}

bool TABSBTreeRecordIndex::KeyDiffers(const uint8_t* Old, const uint8_t* New) {
  if (FKeyRef->SameFixedParts(Old, New)) return false;
  return CompareRecordBuffersByIndex(Old, New, FKeyRef->PartCount()) != 0;
}

void TABSBTreeRecordIndex::UpdateRecord(TABSCursor* Cursor, bool BeforeNewRecordIsStored) {
  const uint8_t* oldImage = Cursor->FEditRecordBuffer;
  const uint8_t* newImage = Cursor->FCurrentRecordBuffer;
  // The two calls of an update must see the same images, so that they agree on whether to do
  // anything; otherwise a delete would be left without its insert.
  if (!KeyDiffers(oldImage, newImage)) return;
  const int32_t session = CursorSessionID(Cursor);
  // Called twice per update: before the record is stored it removes the entry under the old key,
  // afterwards it enters the new key. The id is read from the cursor each time, so it may change
  // in between.
  if (BeforeNewRecordIsStored) {
    if (!DeleteEntry(session, oldImage, Cursor->CurrentRecordID))
      throw EABSException(ABSErr::IndexErrorCannotDeleteUpdateRecord);
  } else {
    InsertEntry(session, newImage, Cursor->CurrentRecordID);
  }
}

int32_t TABSBTreeRecordIndex::GetMaxEntriesPerPage() {
  // Serves ApplyDistinctToRecordBitmap when a path is turned into a bit number; 4000 data bytes
  // and a 16-byte key give 4000 / 20 = 200.
  return PageManager()->PageDataSize() / (FKeyRef->ShortKeySize() + 4);
}

void RegisterBTreeRecordIndex() {
  // The lambda captures nothing, so the factory depends on no object's lifetime. It has to be
  // registered before a record index is asked for through it.
  SetRecordIndexFactory([](TABSBaseIndexManager* Manager) -> std::unique_ptr<TABSIndex> {
    return std::make_unique<TABSBTreeRecordIndex>(Manager);
  });
}

}  // namespace qd4
