// The record index over a memory table: navigation, ranges, record numbers,
// DISTINCT, uniqueness and maintenance through a cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "db/core/ABSException.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/schema/ABSConstraintDefs.h"
#include "db/schema/tests/ABSTestFields.h"
#include "db/storage/cursors/ABSBTreeRecordIndex.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/cursors/ABSIndexManager.h"
#include "db/storage/cursors/ABSRecordBitmap.h"
#include "db/storage/cursors/ABSStorage.h"
#include "db/storage/pages/ABSMemoryPageManager.h"
#include "db/storage/records/ABSMemoryRecordManager.h"
#include "db/storage/records/ABSScanSearch.h"
#include "db/storage/tests/ABSMemoryIndexedTable.h"
#include "db/storage/tests/ABSTestCursor.h"
#include "db/storage/tests/ABSTestTableData.h"

namespace qd4 {
namespace {

using TDatabase = TABSTestDatabase;
using TTable = TABSMemoryIndexedTable;

constexpr int32_t kSession = kNoSessionID;

// Table t(g INTEGER NULL, n INTEGER, s VARCHAR(12)); index on (g, n).
class RecordIndex : public ::testing::Test {
 protected:
  // Creates the table without an index. Tests call MakeIndex before or after adding rows,
  // depending on whether they want entries inserted one at a time or the index filled from
  // existing rows.
  void SetUp() override {
    Table = new TTable(&Db, &Pages);
    TABSFieldDefs f;
    AddFields(f, {{u"g", aftInteger, 0}, {u"n", aftInteger, 0}, {u"s", aftString, 12}});
    TABSIndexDefs i;
    TABSConstraintDefs c;
    Table->CreateTable(nullptr, f, i, c);
    Defs = &Table->FieldManager()->FieldDefs();
  }
  // Builds the index over whatever rows the table already holds. The object id 77 is the one the
  // position cache is later matched against, and a small MaxIndexedSize makes strings longer than
  // it share a truncated key.
  void MakeIndex(std::vector<UnicodeString> Fields, bool Unique = false, int32_t MaxIndexedSize = 20) {
    TABSIndexDef def;
    def.SetName(u"ix");
    def.ObjectID = 77;
    def.Temporary = true;
    def.Unique = Unique;
    def.AssignByNames(Fields, TABSNameList(Fields.size()), TABSNameList(Fields.size()));
    for (int32_t k = 0; k < def.ColumnCount(); ++k) def.GetIndexColumn(k)->MaxIndexedSize = MaxIndexedSize;
    Index = std::make_unique<TABSBTreeRecordIndex>(Table->IndexManager());
    Index->CreateIndex(&Cursor, def);
  }
  // An empty optional writes NULL by passing no data for field 0. The buffer is zeroed first, so
  // two records made from the same arguments have the same bytes.
  std::vector<uint8_t> Rec(std::optional<int32_t> g, int32_t n, const char* s = "") {
    std::vector<uint8_t> r(size_t(Defs->GetMemoryRecordBufferSize()), 0);
    if (g) SetFieldDataToRecordBuffer(0, *Defs, &*g, r.data());
    else SetFieldDataToRecordBuffer(0, *Defs, nullptr, r.data());
    SetFieldDataToRecordBuffer(1, *Defs, &n, r.data());
    SetFieldDataToRecordBuffer(2, *Defs, s, r.data());
    return r;
  }
  // Stores the record and, when the index exists, indexes it through the cursor.
  TABSPageItemID Add(std::vector<uint8_t> r) {
    TABSPageItemID id;
    // The table goes first because it assigns the id that the index entry has to carry.
    Table->RecordManager()->AddRecord(kSession, r.data(), id);
    if (Index) {
      // InsertRecord gets no record argument: it takes the image and the id from the cursor, so
      // both must be set before the call.
      Cursor.FCurrentRecordBuffer = r.data();
      Cursor.CurrentRecordID = id;
      Index->InsertRecord(&Cursor);
    }
    // Images are kept in order of insertion, so Records[k] belongs to the k-th Add. Moving the
    // vector keeps its heap block, so the pointer left in the cursor stays valid.
    Records.push_back(std::move(r));
    return id;
  }
  // Reads n back from the table by record id. Results of index scans therefore show that the ids
  // in the index lead to the right rows, not just that the keys are in order.
  int32_t N(const TABSPageItemID& id) {
    TABSNavigationInfo nav{};
    std::vector<uint8_t> buf(size_t(Defs->GetMemoryRecordBufferSize()));
    nav.GetRecordMode = grmCurrent;
    nav.RecordID = id;
    nav.RecordBuffer = buf.data();
    Table->RecordManager()->GetRecordBuffer(kSession, nav);
    int32_t n;
    std::memcpy(&n, buf.data() + Defs->GetFieldDef(1)->MemoryOffset, 4);
    return n;
  }
  // The n values in index order, forward through GetRecordBuffer.
  std::vector<int32_t> Scan(bool Forward) {
    std::vector<int32_t> out;
    std::vector<uint8_t> buf(size_t(Defs->GetMemoryRecordBufferSize()));
    TABSNavigationInfo nav{};
    nav.GetRecordMode = Forward ? grmNext : grmPrior;
    nav.RecordBuffer = buf.data();
    // The walk starts at the edge it moves away from: first position with grmNext, last position
    // with grmPrior.
    nav.FirstPosition = Forward;
    nav.LastPosition = !Forward;
    for (;;) {
      Index->GetRecordBuffer(kSession, nav, nullptr, 0);
      if (nav.GetRecordResult != grrOK) break;
      out.push_back(N(nav.RecordID));
      // Both flags are cleared after a step so that the next call moves on from the record just
      // returned.
      nav.FirstPosition = nav.LastPosition = false;
    }
    if (out.empty()) {
      EXPECT_EQ(nav.GetRecordResult, grrError);  // an empty index has no first or last position
    } else {
      // Running off the end sets the flag of the edge reached: a forward walk ends with grrEOF and
      // LastPosition, a backward one with grrBOF and FirstPosition.
      EXPECT_EQ(nav.GetRecordResult, Forward ? grrEOF : grrBOF);
      EXPECT_EQ(nav.LastPosition, Forward);
      EXPECT_EQ(nav.FirstPosition, !Forward);
    }
    return out;
  }

  TDatabase Db;
  TABSMemoryPageManager Pages;
  TTable* Table = nullptr;
  TABSFieldDefs* Defs = nullptr;
  TTestCursor Cursor;
  // Null until MakeIndex runs, and Add relies on that to store rows without indexing them. Being
  // declared after Db, Pages and Cursor, it is destroyed before them.
  std::unique_ptr<TABSBTreeRecordIndex> Index;
  std::vector<std::vector<uint8_t>> Records;
};

TEST_F(RecordIndex, BuildsFromTableAndWalksBothWays) {
  // These five rows exist before the index does, so CreateIndex has to pick them up from the
  // table; the 1400 added later go in through the cursor, 1405 in all.
  for (int n : {5, 3, 9, 1, 7}) Add(Rec(0, n));
  MakeIndex({u"n"});
  EXPECT_EQ(Scan(true), (std::vector<int32_t>{1, 3, 5, 7, 9}));
  EXPECT_EQ(Scan(false), (std::vector<int32_t>{9, 7, 5, 3, 1}));
  for (int n = 100; n < 1500; ++n) Add(Rec(0, n));  // several levels of 4096-byte pages
  EXPECT_EQ(Scan(true).size(), 1405u);
  EXPECT_NO_THROW(Index->CheckIntegrity(kSession));
  // An entry of 5 key bytes and a 4-byte page number takes 9 bytes, so the limit is 4096 / 9 =
  // 455, rounded down.
  EXPECT_EQ(Index->GetMaxEntriesPerPage(), 4096 / (5 + 4));
}

TEST_F(RecordIndex, EmptyIndexAndEdges) {
  MakeIndex({u"n"});
  std::vector<uint8_t> buf(size_t(Defs->GetMemoryRecordBufferSize()));
  TABSNavigationInfo nav{};
  nav.GetRecordMode = grmNext;
  nav.RecordBuffer = buf.data();
  nav.FirstPosition = true;
  Index->GetRecordBuffer(kSession, nav, nullptr, 0);
  EXPECT_EQ(nav.GetRecordResult, grrError);
  // Stepping in an empty index is reported through GetRecordResult, while asking for the current
  // record or for a record number throws.
  nav.GetRecordMode = grmCurrent;
  EXPECT_EQ(NativeCode([&] { Index->GetRecordBuffer(kSession, nav, nullptr, 0); }), 20053);
  EXPECT_EQ(NativeCode([&] { Index->GetRecordIDByRecNo(kSession, 1); }), 20074);
}

TEST_F(RecordIndex, RecordNumbersInIndexOrder) {
  MakeIndex({u"n"});
  std::vector<TABSPageItemID> ids;
  // The k-th row gets n = 1199 - k. Row 0 holds the largest value and is record number 1200, row
  // 1199 holds 0 and is number 1; numbers count from 1.
  for (int n = 0; n < 1200; ++n) ids.push_back(Add(Rec(0, 1199 - n)));  // index order reverses insertion
  for (int k : {0, 1, 600, 1199}) {
    EXPECT_EQ(Index->GetRecNoByRecordID(kSession, ids[size_t(k)], Records[size_t(k)].data()), 1200 - k);
    EXPECT_EQ(Index->GetRecordIDByRecNo(kSession, 1200 - k), ids[size_t(k)]);
  }
  // The key value 5 is present, but under another id. Both must match, and a miss returns -1
  // rather than throwing.
  auto other = Rec(0, 5);
  EXPECT_EQ(Index->GetRecNoByRecordID(kSession, TABSPageItemID{99999, 0}, other.data()), -1);
  EXPECT_EQ(NativeCode([&] { Index->GetRecordIDByRecNo(kSession, 1201); }), 20075);
}

TEST_F(RecordIndex, RangeScans) {
  MakeIndex({u"n"});
  for (int n = 1; n <= 50; ++n) Add(Rec(0, n * 10));
  // The keys are 10, 20 up to 500. The lower bound 200 is a key itself and is included; the upper
  // bound 305 is not, so the scan has to stop at 300.
  auto from = Rec(0, 200), to = Rec(0, 305);
  TABSScanSearchCondition start(true), end(true);  // key buffers owned here
  start.Condition = scGreaterEqual;
  start.KeyRecordBuffer = from.data();
  start.KeyFieldCount = 1;
  end.Condition = scLowerEqual;
  end.KeyRecordBuffer = to.data();
  end.KeyFieldCount = 1;
  struct TCase {
    const TABSScanSearchCondition* End;
    bool Forward;
    std::vector<int32_t> Expect;
  };
  std::vector<int32_t> toEnd, down;
  for (int n = 20; n <= 50; ++n) toEnd.push_back(n * 10);
  for (int n = 30; n >= 20; --n) down.push_back(n * 10);
  const TCase cases[] = {{nullptr, true, toEnd},
                         {&end, true, {200, 210, 220, 230, 240, 250, 260, 270, 280, 290, 300}},
                         {&end, false, down}};
  for (const TCase& c : cases) {
    // The info carries the scan's position from one FindRecord call to the next, so each scan gets
    // its own and frees it through the index that made it.
    void* info = Index->CreateSearchInfo();
    std::vector<int32_t> got;
    TABSPageItemID id{};
    // Set for the first call only; the later calls continue from the position held in info.
    bool restart = true;
    // Going back the scan starts at the end bound's last entry, so the
    // bounds swap roles.
    const TABSScanSearchCondition* s = c.Forward ? &start : c.End;
    const TABSScanSearchCondition* e = c.Forward ? c.End : &start;
    if (!c.Forward) {
      end.Condition = scLowerEqual;
      start.Condition = scGreaterEqual;
    }
    while (Index->FindRecord(kSession, restart, c.Forward, s, e, nullptr, id, info)) {
      got.push_back(N(id));
      restart = false;
    }
    EXPECT_EQ(got, c.Expect);
    // An info whose scan has returned records cannot be restarted, not even after the scan has run
    // to its end.
    EXPECT_EQ(NativeCode([&] { Index->FindRecord(kSession, true, true, s, e, nullptr, id, info); }), 20078);
    Index->FreeSearchInfo(info);
  }
  // A restart after a call that found nothing is accepted.
  auto beyond = Rec(0, 9999);
  // The largest key is 500, so nothing satisfies >= 9999 and the first search leaves no position
  // behind.
  start.KeyRecordBuffer = beyond.data();
  void* info = Index->CreateSearchInfo();
  TABSPageItemID id{};
  EXPECT_FALSE(Index->FindRecord(kSession, true, true, &start, nullptr, nullptr, id, info));
  EXPECT_FALSE(Index->FindRecord(kSession, true, true, &start, nullptr, nullptr, id, info));
  Index->FreeSearchInfo(info);
  // The estimate stays within the table.
  start.KeyRecordBuffer = from.data();
  // The true count is 11, but the result is an approximation, so the test asks only for 0 to 50,
  // the table's record count. Swapped bounds must give the same figure.
  const int64_t est = Index->GetApproxRangeRecordCount(kSession, 50, &start, &end);
  EXPECT_GE(est, 0);
  EXPECT_LE(est, 50);
  EXPECT_EQ(Index->GetApproxRangeRecordCount(kSession, 50, &end, &start), est);
}

// The one descent of a keyed lookup finds what the general search finds
// first: on one key field and on both, a NULL, keys missing, before the
// first entry and past the last.
TEST_F(RecordIndex, FirstOfKeyIsWhatTheSearchFindsFirst) {
  MakeIndex({u"g", u"n"});
  // Adding g to n keeps all nine n values distinct: 35, 15, 25 for g = 5, then 30, 10, 20 for NULL
  // and 32, 12, 22 for g = 2. A row can thus be recognised by n alone.
  for (std::optional<int32_t> g : {std::optional<int32_t>(5), std::optional<int32_t>(), std::optional<int32_t>(2)})
    for (int n : {30, 10, 20}) Add(Rec(g, n + (g ? *g : 0)));
  struct TCase {
    std::optional<int32_t> G;
    int32_t N, Fields;
  };
  const TCase cases[] = {{2, 0, 1},  {5, 0, 1},  {{}, 0, 1},  {3, 0, 1},  {9, 0, 1},  {-1, 0, 1},
                         {2, 22, 2}, {5, 35, 2}, {{}, 20, 2}, {2, 21, 2}, {5, 99, 2}, {2, -5, 2}};
  for (const TCase& c : cases) {
    std::vector<uint8_t> key = Rec(c.G, c.N);
    TABSScanSearchCondition bound(true);  // the key buffer owned here
    bound.Condition = scEqual;
    bound.KeyRecordBuffer = key.data();
    // With one key field n plays no part: {2, 0, 1} looks for g = 2 and has to land on n = 12, the
    // smallest of that group.
    bound.KeyFieldCount = c.Fields;
    TABSPageItemID general{}, first{};
    // The qualified name calls the base class version, the general search, even though the index
    // overrides it.
    const bool found = Index->TABSIndex::FindFirstOfKey(kSession, bound, general);
    EXPECT_EQ(Index->FindFirstOfKey(kSession, bound, first), found) << c.N << " " << c.Fields;
    if (found) {
      EXPECT_EQ(N(first), N(general)) << c.N << " " << c.Fields;
    }
  }
  // The loop shows only that both searches agree. This lookup has a fixed answer, so two equally
  // wrong searches would not pass.
  auto present = Rec(2, 12);
  TABSScanSearchCondition bound(true);
  bound.Condition = scEqual;
  bound.KeyRecordBuffer = present.data();
  bound.KeyFieldCount = 2;
  TABSPageItemID id{};
  ASSERT_TRUE(Index->FindFirstOfKey(kSession, bound, id));
  EXPECT_EQ(N(id), 12);
}

TEST_F(RecordIndex, UniquenessTreatsNullAsEqual) {
  MakeIndex({u"g", u"n"}, true);
  Add(Rec(std::nullopt, 1));
  Add(Rec(4, 2));
  struct TCase {
    std::optional<int32_t> G;
    int32_t N;
    bool CanInsert;
  };
  // A duplicate needs both columns to match. (NULL, 1) is refused because NULL equals NULL here,
  // while (NULL, 2) and (4, 1) each share just one column with a stored row.
  const TCase cases[] = {{std::nullopt, 1, false}, {4, 2, false}, {std::nullopt, 2, true}, {4, 1, true}};
  for (const TCase& c : cases) EXPECT_EQ(Index->CanInsertRecord(kSession, Rec(c.G, c.N).data()), c.CanInsert);
  // The first image is the old record, the second the new one. An unchanged key must not collide
  // with the record's own entry, but moving (4, 3) onto the stored (NULL, 1) is refused.
  EXPECT_TRUE(Index->CanUpdateRecord(kSession, Rec(4, 2).data(), Rec(4, 2).data()));
  EXPECT_FALSE(Index->CanUpdateRecord(kSession, Rec(4, 3).data(), Rec(std::nullopt, 1).data()));
  // The value n = 2 is already in the table, so this second index shows that a non-unique one
  // accepts duplicates.
  TABSBTreeRecordIndex plain(Table->IndexManager());
  TABSIndexDef def;
  def.Temporary = true;
  def.AssignByNames({u"n"}, {u""}, {u""});
  plain.CreateIndex(&Cursor, def);
  EXPECT_TRUE(plain.CanInsertRecord(kSession, Rec(4, 2).data()));
}

TEST_F(RecordIndex, UniquenessOnTruncatedStringsReadsRecords) {
  // Only 4 bytes are indexed, so "abcdefgh" and "abcdefgX" have the same key "abcd" and the stored
  // record must settle whether they are equal. "abc" already differs within the key.
  MakeIndex({u"s"}, true, 4);
  Add(Rec(0, 1, "abcdefgh"));
  EXPECT_TRUE(Index->CanInsertRecord(kSession, Rec(0, 2, "abcdefgX").data()));
  EXPECT_FALSE(Index->CanInsertRecord(kSession, Rec(0, 2, "abcdefgh").data()));
  EXPECT_TRUE(Index->CanInsertRecord(kSession, Rec(0, 2, "abc").data()));
}

TEST_F(RecordIndex, DistinctKeepsFirstOfEachValue) {
  MakeIndex({u"g", u"n"});
  std::vector<TABSPageItemID> ids;
  const int32_t groups[] = {3, 1, 3, 2, 1, 3};
  // The rows become (3,10), (1,9), (3,8), (2,7), (1,6) and (3,5), so insertion order and index
  // order disagree about which row leads a group.
  for (int k = 0; k < 6; ++k) ids.push_back(Add(Rec(groups[k], 10 - k)));
  TABSRecordBitmap bitmap(Table);
  bitmap.SetSize(64);
  // All rows start out visible, since the distinct pass is expected to hide rows and not to show
  // them.
  bitmap.SetAllBits();
  bitmap.SetActive(true);
  // The last argument limits the comparison to the first key column, g.
  Index->ApplyDistinctToRecordBitmap(kSession, bitmap, 1);
  // First in index order within each group is the smallest n.
  const bool visible[] = {false, false, false, true, true, true};  // (1,6) (2,7) (3,5) lead their groups
  for (int k = 0; k < 6; ++k) EXPECT_EQ(bitmap.IsRecordVisible(ids[size_t(k)]), visible[k]) << k;
  // The comparison must cover both columns again afterwards, or later searches on this index would
  // ignore n.
  EXPECT_EQ(Index->KeyRef()->CompareFieldCount(), 2);
}

TEST_F(RecordIndex, MaintenanceThroughCursor) {
  MakeIndex({u"n"});
  TABSPageItemID a = Add(Rec(0, 1)), b = Add(Rec(0, 2));
  auto oldImage = Rec(0, 2), newImage = Rec(0, 0);
  // The edit buffer holds the image before the change and the current buffer the image after it;
  // the index needs the old one to find the existing entry.
  Cursor.FEditRecordBuffer = oldImage.data();
  Cursor.FCurrentRecordBuffer = newImage.data();
  Cursor.CurrentRecordID = b;
  // The index is called twice around the table's own update, with true before it and with false
  // after it. Once both calls are done, record b has moved from key 2 to key 0 and leads the scan.
  Index->UpdateRecord(&Cursor, true);
  Table->RecordManager()->UpdateRecord(kSession, newImage.data(), b);
  Index->UpdateRecord(&Cursor, false);
  EXPECT_EQ(Scan(true), (std::vector<int32_t>{0, 1}));
  Cursor.FEditRecordBuffer = newImage.data();
  EXPECT_EQ(NativeCode([&] { Index->UpdateRecord(&Cursor, true); }), 0);  // same key: nothing to do
  auto first = Rec(0, 1);
  // A delete looks for the current buffer's key together with the current id. The row stays in the
  // table, and repeating the call throws because the entry is gone.
  Cursor.FCurrentRecordBuffer = first.data();
  Cursor.CurrentRecordID = a;
  Index->DeleteRecord(&Cursor);
  EXPECT_EQ(NativeCode([&] { Index->DeleteRecord(&Cursor); }), 20027);
  EXPECT_EQ(Scan(true), (std::vector<int32_t>{0}));
  // An emptied index can still be scanned, whereas a dropped one refuses further work.
  Index->EmptyIndex(kSession);
  EXPECT_TRUE(Scan(true).empty());
  Index->DropIndex(kSession);
  EXPECT_EQ(NativeCode([&] { Index->EmptyIndex(kSession); }), 20120);
}

TEST_F(RecordIndex, ClosestRecordAndPositionCache) {
  MakeIndex({u"n"});
  for (int n = 1; n <= 5; ++n) Add(Rec(0, n * 10));
  auto probe = Rec(0, 25);
  // The navigation buffer carries the key to search for into the call, so it starts as a copy of
  // the probe.
  std::vector<uint8_t> buf = probe;
  TABSNavigationInfo nav{};
  nav.GetRecordMode = grmNext;
  nav.RecordBuffer = buf.data();
  TABSIndexPositionCache cache;
  // No row has n = 25, so with grmNext the closest record is the next higher one, 30. The call
  // also stores that position in the cache.
  Index->GetClosestRecordBuffer(kSession, nav, &cache, 3);
  ASSERT_EQ(nav.GetRecordResult, grrOK);
  EXPECT_EQ(N(nav.RecordID), 30);
  // A cached position counts only for the same index id, record, third value and record manager
  // epoch.
  EXPECT_TRUE(cache.Matches(77, nav.RecordID, 3, Table->RecordManager()->StateEpoch()));
  nav.GetRecordMode = grmNext;
  Index->GetRecordBuffer(kSession, nav, &cache, 3);  // steps from the cached position
  EXPECT_EQ(N(nav.RecordID), 40);
  const auto low = Rec(0, 5);
  // The buffer has been used for two calls since, so a new probe is copied in; copying in place
  // keeps nav.RecordBuffer valid.
  std::copy(low.begin(), low.end(), buf.begin());
  nav.GetRecordMode = grmPrior;
  Index->GetClosestRecordBuffer(kSession, nav, nullptr, 3);
  EXPECT_EQ(nav.GetRecordResult, grrBOF);
  EXPECT_TRUE(nav.FirstPosition);
}

}  // namespace
}  // namespace qd4

namespace qd4 {
namespace {

TEST_F(RecordIndex, RegisteredAsTheRecordIndexOfIndexManagers) {
  // Puts the earlier factory back when the test ends, even if an ASSERT leaves it early, because
  // the factory is shared by all index managers in the process.
  struct TRestore {
    TABSRecordIndexFactory Before;
    ~TRestore() { SetRecordIndexFactory(std::move(Before)); }
  } restore{SetRecordIndexFactory(nullptr)};
  RegisterBTreeRecordIndex();
  // Index is still null here, so Add only stores the row and the manager's index has to fetch it
  // from the table.
  const TABSPageItemID stored = Add(Rec(0, 4));
  TABSIndexDef def;
  def.SetName(u"byN");
  def.Temporary = true;
  def.AssignByNames({u"n"}, {u""}, {u""});
  const int32_t id = Table->IndexManager()->CreateIndex(&Cursor, def);
  // The cast gives null if the manager built some other kind of index, which is how the test sees
  // that the registered factory was used.
  auto* index = dynamic_cast<TABSBTreeRecordIndex*>(Table->IndexManager()->OpenIndex(id));
  SetRecordIndexFactory(nullptr);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->GetRecordIDByRecNo(kSession, 1), stored);  // filled from the table
}

}  // namespace
}  // namespace qd4

namespace qd4 {
namespace {

// Index pages changed through the page manager commit and roll back with
// the session.
TEST_F(RecordIndex, PagesFollowCommitAndRollback) {
  MakeIndex({u"n"});
  for (int n = 0; n < 3; ++n) Add(Rec(0, n));
  // Commits three rows with their index entries; this is the state the later cancel must return
  // to.
  Pages.ApplyChanges(kSession);
  for (int n = 3; n < 1500; ++n) Add(Rec(0, n));  // splits, a new level
  EXPECT_EQ(Scan(true).size(), 1500u);
  // The 1497 uncommitted rows disappear together with the pages their splits added, and the same
  // index object has to work on the restored root.
  Pages.CancelChanges(kSession);
  EXPECT_EQ(Scan(true), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_NO_THROW(Index->CheckIntegrity(kSession));
  // Inserting after the rollback shows that the tree can still be changed, not just read.
  Add(Rec(0, 7));
  Pages.ApplyChanges(kSession);
  EXPECT_EQ(Scan(false), (std::vector<int32_t>{7, 2, 1, 0}));
}

}  // namespace
}  // namespace qd4
