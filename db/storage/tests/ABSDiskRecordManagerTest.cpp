/*
 * Tests how a table's fixed-size records are stored in, found in and removed from the pages of a
 * disk database. Each test works on a temporary database; most go through a fixture that builds a
 * table of two fields, adds numbered records and reads them back one navigation step at a time. A
 * record's string is derived from its integer, so a read that mixes two records shows up. Changes
 * collect in a session until ApplyChanges, and the tests on freed pages and on reopening depend on
 * that call coming first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "db/core/ABSException.h"
#include "db/schema/ABSFieldDefs.h"
#include "db/storage/cursors/ABSFieldManager.h"
#include "db/storage/engines/ABSDiskRecordManager.h"
#include "db/storage/tests/DiskTableTestUtil.h"

namespace qd4 {
namespace {

using disktest::NativeErrorOf;
using disktest::TTestDatabase;

// The session the records are read and written in. The fixture's record page index is created
// under kNoSessionID instead, so each needs its own ApplyChanges.
constexpr int32_t S = 0;
constexpr int32_t kTableID = 77;

// A table of one integer and one string, by default of 990 bytes: four
// records per page.
struct TDiskTable {
  // Declared before RM, which is built on raw pointers to the page manager and to FM: members are
  // destroyed in reverse order, so RM goes first.
  TTestDatabase Db;
  TABSBaseFieldManager FM{nullptr};
  std::unique_ptr<TABSDiskRecordManager> RM;

  explicit TDiskTable(int32_t StringSize = 990) {
    FM.FieldDefs().AddCreated()->SetFieldDefDataType(aftInteger, 0);
    FM.FieldDefs().AddCreated()->SetFieldDefDataType(aftString, StringSize);
    FM.RecalcFieldOffsets();
    Make();
    RM->CreateRecordPageIndex();  // in the system session
    Db.PM->ApplyChanges(kNoSessionID);
  }
  // Builds a manager without creating an index, so that a test can call it again after a reopen
  // and attach the index already in the file.
  void Make() {
    RM = std::make_unique<TABSDiskRecordManager>(Db.PM.get(), &FM, kTableID);
    RM->Init(FM.FieldDefs().GetMemoryRecordBufferSize(), FM.FieldDefs().GetDiskRecordBufferSize(), 2);
  }
  std::vector<uint8_t> Record(int32_t v) const {
    // Zero-filled, so bytes that neither field sets are the same in every record.
    std::vector<uint8_t> r(size_t(FM.FieldDefs().GetMemoryRecordBufferSize()), 0);
    std::memcpy(&r[size_t(FM.FieldDefs()[0]->MemoryOffset)], &v, 4);
    std::string s = "v" + std::to_string(v);
    std::memcpy(&r[size_t(FM.FieldDefs()[1]->MemoryOffset)], s.c_str(), s.size() + 1);
    return r;
  }
  TABSPageItemID Add(int32_t v) {
    auto r = Record(v);
    TABSPageItemID id{};
    EXPECT_TRUE(RM->AddRecord(S, r.data(), id));
    return id;
  }
  // One step; the value read, or -1 - result.
  int32_t Step(TABSGetRecordMode mode, TABSPageItemID& id, bool first = false, bool last = false) {
    std::vector<uint8_t> buf(size_t(FM.FieldDefs().GetMemoryRecordBufferSize()), 0);
    TABSNavigationInfo n{};
    n.GetRecordMode = mode;
    // No index is chosen: steps follow the order of pages and slots.
    n.IndexID = -1;
    n.RecordID = id;
    n.RecordBuffer = buf.data();
    n.FirstPosition = first;
    n.LastPosition = last;
    RM->GetRecordBuffer(S, n);
    if (mode == grmCurrent && !first && !last) {
      // A read by id gives what the step gives.
      std::vector<uint8_t> byId(buf.size(), 0);
      EXPECT_EQ(RM->ReadRecordByID(S, id, byId.data()), n.GetRecordResult == grrOK);
      if (n.GetRecordResult == grrOK) {
        // Whole buffers can be compared because both started zeroed: a byte that neither read
        // writes is equal too.
        EXPECT_EQ(byId, buf);
      }
    }
    if (n.GetRecordResult != grrOK) return -1 - int32_t(n.GetRecordResult);
    // A successful step must clear both flags, since the position is now given by the record id.
    EXPECT_FALSE(n.FirstPosition || n.LastPosition);
    id = n.RecordID;
    int32_t v;
    std::memcpy(&v, &buf[size_t(FM.FieldDefs()[0]->MemoryOffset)], 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(&buf[size_t(FM.FieldDefs()[1]->MemoryOffset)]),
                 ("v" + std::to_string(v)).c_str());
    return v;
  }
  std::vector<int32_t> WalkForward() {
    std::vector<int32_t> r;
    TABSPageItemID id{};
    // The zero id only fills the argument, as the first flag sets the start. Any negative result
    // ends the loop, so an error looks like a short list and is caught by the caller's comparison.
    for (int32_t v = Step(grmNext, id, true); v >= 0; v = Step(grmNext, id)) r.push_back(v);
    return r;
  }
  // Ids and values of ScanRecords against those of stepping from the first.
  void ExpectVisitIsTheWalk() {
    std::vector<std::pair<TABSPageItemID, int32_t>> visited, walked;
    RM->ScanRecords(S, [&](const uint8_t* rec, const TABSPageItemID& id) {
      int32_t v;
      std::memcpy(&v, &rec[size_t(FM.FieldDefs()[0]->MemoryOffset)], 4);
      EXPECT_STREQ(reinterpret_cast<const char*>(&rec[size_t(FM.FieldDefs()[1]->MemoryOffset)]),
                   ("v" + std::to_string(v)).c_str());
      visited.push_back({id, v});
      return true;
    });
    TABSPageItemID id{};
    for (int32_t v = Step(grmNext, id, true); v >= 0; v = Step(grmNext, id)) walked.push_back({id, v});
    EXPECT_EQ(visited, walked);
    // Equal lists could both miss the same record; the manager's own count rules that out.
    EXPECT_EQ(int64_t(visited.size()), RM->RecordCount());
  }
  std::vector<int32_t> WalkBackward() {
    std::vector<int32_t> r;
    TABSPageItemID id{};
    for (int32_t v = Step(grmPrior, id, false, true); v >= 0; v = Step(grmPrior, id)) r.push_back(v);
    return r;
  }
};

// The failures in the form Step returns them, below every stored value.
constexpr int32_t kEOF = -1 - grrEOF, kBOF = -1 - grrBOF, kError = -1 - grrError;

TEST(DiskRecordManager, SlotsPerPageFollowTheRecordSize) {
  TTestDatabase db;
  TABSBaseFieldManager fm(nullptr);
  // The counts fit 4055 bytes shared by the records and one bit per slot, rounded up to bytes.
  // Size 8: 499 * 8 + 63 = 4055, while 500 would need 4063. Size 4054 leaves just the one byte
  // that a single slot needs.
  struct {
    int32_t Size, Slots;
  } cases[] = {{1, 3604}, {8, 499}, {100, 40}, {1000, 4}, {4054, 1}};
  for (auto& c : cases) {
    TABSDiskRecordManager rm(db.PM.get(), &fm, 1);
    rm.Init(c.Size, c.Size, 1);
    EXPECT_EQ(rm.MaxRecordsOnPage(), c.Slots) << c.Size;
    EXPECT_EQ(rm.RecordPageIndex()->MaxRecordsOnPage(), c.Slots);
  }
  TABSDiskRecordManager rm(db.PM.get(), &fm, 1);
  // One byte more and not even one record fits: 4055 + 1 = 4056.
  EXPECT_EQ(NativeErrorOf([&] { rm.Init(4055, 4055, 1); }), 20174);
}

TEST(DiskRecordManager, RecordsWalkInPageOrderBothWays) {
  TDiskTable t;
  ASSERT_EQ(t.RM->MaxRecordsOnPage(), 4);
  TABSPageItemID none{};
  EXPECT_EQ(t.Step(grmNext, none, true), kEOF);  // empty table
  std::vector<int32_t> all;
  for (int32_t i = 0; i < 10; ++i) all.push_back(i), t.Add(i);
  EXPECT_EQ(t.RM->RecordCount(), 10);
  EXPECT_EQ(t.WalkForward(), all);
  EXPECT_EQ(t.WalkBackward(), std::vector<int32_t>(all.rbegin(), all.rend()));
  TABSPageItemID id{};
  // Stepping back from before the first record, or on from after the last, finds nothing, and
  // neither position has a current record. None of the three calls changes id.
  EXPECT_EQ(t.Step(grmPrior, id, true), kBOF);
  EXPECT_EQ(t.Step(grmCurrent, id, true), kError);
  EXPECT_EQ(t.Step(grmNext, id, false, true), kEOF);
  // The id is still all zeros here, so the estimate rests on no real record: 5 is half of 10, and
  // also half of 11 rounded down.
  EXPECT_EQ(t.RM->GetApproximateRecNo(S, id), 5);
  t.Add(10);
  EXPECT_EQ(t.RM->GetApproximateRecNo(S, id), 5);
}

TEST(DiskRecordManager, UpdateDeleteAndSlotReuse) {
  TDiskTable t;
  std::vector<TABSPageItemID> ids;
  for (int32_t i = 0; i < 6; ++i) ids.push_back(t.Add(i));
  EXPECT_EQ(int32_t(ids[4].PageNo), int32_t(ids[5].PageNo));  // (packed: copied)
  // Four records fill the first page, so 0 to 3 lie there and 4 and 5 on the second.
  EXPECT_NE(int32_t(ids[0].PageNo), int32_t(ids[4].PageNo));
  auto r = t.Record(42);
  ASSERT_TRUE(t.RM->UpdateRecord(S, r.data(), ids[1]));
  TABSPageItemID id = ids[1];
  EXPECT_EQ(t.Step(grmCurrent, id), 42);
  // The lowest free slot of the page the index offers (the last one) is
  // reused, so ids are not monotonic.
  ASSERT_TRUE(t.RM->DeleteRecord(S, ids[4]));
  // A freed slot is reported by a false result, not by an exception, for delete and update alike.
  EXPECT_FALSE(t.RM->DeleteRecord(S, ids[4]));
  EXPECT_FALSE(t.RM->UpdateRecord(S, r.data(), ids[4]));
  id = ids[4];
  EXPECT_EQ(t.Step(grmCurrent, id), kError);
  EXPECT_EQ(t.Add(7), ids[4]);
  EXPECT_EQ(t.WalkForward(), (std::vector<int32_t>{0, 42, 2, 3, 7, 5}));
  // The last records of a page take the page out of the index.
  const int32_t page = ids[4].PageNo;
  ASSERT_TRUE(t.RM->DeleteRecord(S, ids[4]));
  ASSERT_TRUE(t.RM->DeleteRecord(S, ids[5]));
  // -1 says that the index no longer knows the page, as distinct from a page with a count of 0.
  EXPECT_EQ(t.RM->RecordPageIndex()->GetPageRecordCount(S, page), -1);
  EXPECT_EQ(t.RM->RecordCount(), 4);
  EXPECT_EQ(t.WalkBackward(), (std::vector<int32_t>{3, 2, 42, 0}));
  t.RM->ValidateRecordPageIndex(S);
}

TEST(DiskRecordManager, FreeSlotsFoundAcrossTheBytesOfAFullPage) {
  TDiskTable t(8);
  const int32_t n = t.RM->MaxRecordsOnPage();
  ASSERT_GT(n, 40);
  std::vector<TABSPageItemID> ids;
  for (int32_t i = 0; i < n; ++i) ids.push_back(t.Add(i));
  for (int32_t i = 0; i < n; ++i) {
    ASSERT_EQ(int32_t(ids[size_t(i)].PageNo), int32_t(ids[0].PageNo));
    ASSERT_EQ(int32_t(ids[size_t(i)].PageItemNo), i);
  }
  const int32_t page = ids[0].PageNo;
  // At one bit per slot, 8 and 9 share the second byte, 17 is in the third and n - 1 in the last.
  // The adds below must fill them from the lowest up, so the search has to pass over full bytes.
  for (int32_t slot : {n - 1, 17, 9, 8}) ASSERT_TRUE(t.RM->DeleteRecord(S, ids[size_t(slot)]));
  EXPECT_EQ(t.RM->RecordPageIndex()->GetPageRecordCount(S, page), n - 4);
  for (int32_t slot : {8, 9, 17, n - 1}) {
    const TABSPageItemID id = t.Add(1000 + slot);
    EXPECT_EQ(int32_t(id.PageNo), page);
    EXPECT_EQ(int32_t(id.PageItemNo), slot);
  }
  EXPECT_EQ(t.RM->RecordPageIndex()->GetPageRecordCount(S, page), n);
  EXPECT_NE(int32_t(t.Add(5000).PageNo), page);  // full: a page of its own
  EXPECT_EQ(t.RM->RecordCount(), n + 1);
  t.RM->ValidateRecordPageIndex(S);
}

TEST(DiskRecordManager, ARemovedPageEndsForwardAndRestartsBackward) {
  TDiskTable t;
  std::vector<TABSPageItemID> ids;
  for (int32_t i = 0; i < 6; ++i) ids.push_back(t.Add(i));
  ASSERT_TRUE(t.RM->DeleteRecord(S, ids[4]));
  ASSERT_TRUE(t.RM->DeleteRecord(S, ids[5]));
  t.Db.PM->ApplyChanges(S);  // the emptied page is freed
  TABSPageItemID id = ids[5];
  // The id names a page that is gone, so there is no place to go on from: forward ends at once,
  // backward starts again from the table's last record, 3.
  EXPECT_EQ(t.Step(grmNext, id), kEOF);
  id = ids[5];
  EXPECT_EQ(t.Step(grmPrior, id), 3);
}

// A visit of every record holds each page once and gives what stepping
// from the first record gives: empty table, full pages, holes, emptied and
// freed pages, reused slots.
TEST(DiskRecordManager, EveryRecordVisitedAsTheWalkReadsThem) {
  TDiskTable t;
  t.ExpectVisitIsTheWalk();
  std::vector<TABSPageItemID> ids;
  for (int32_t i = 0; i < 23; ++i) ids.push_back(t.Add(i));
  t.ExpectVisitIsTheWalk();
  // At four per page, 4 to 7 are a whole page, which is emptied; 0 and 13 leave holes inside
  // pages, and 22 was the last record of the last page.
  for (int k : {0, 5, 6, 7, 4, 13, 22}) ASSERT_TRUE(t.RM->DeleteRecord(S, ids[size_t(k)]));
  t.ExpectVisitIsTheWalk();
  t.Db.PM->ApplyChanges(S);
  t.Add(100);
  t.ExpectVisitIsTheWalk();
  int visits = 0;
  EXPECT_EQ(NativeErrorOf([&] {
              t.RM->ScanRecords(S, [&](const uint8_t*, const TABSPageItemID&) -> bool {
                // Thrown from inside the callback, the exception must reach the caller with its
                // number unchanged.
                if (++visits == 3) throw EABSException(20170, u"Cannot retrieve record for index");
                return true;
              });
            }),
            20170);
  t.ExpectVisitIsTheWalk();  // a visit cut short holds no page
}

TEST(DiskRecordManager, RecordNumbersRoundTrip) {
  TDiskTable t;
  std::vector<TABSPageItemID> ids;
  for (int32_t i = 0; i < 11; ++i) ids.push_back(t.Add(i));
  t.RM->DeleteRecord(S, ids[1]);
  t.RM->DeleteRecord(S, ids[6]);
  std::vector<int32_t> order = t.WalkForward();
  // Numbers start at 1 and skip deleted records. The nine left are 0 2 3 4 5 7 8 9 10, so number 6
  // is the record with value 7, and number 10 below is past the end.
  for (int64_t n = 1; n <= int64_t(order.size()); ++n) {
    TABSPageItemID id{};
    t.RM->SetRecNo(S, n, id);
    TABSPageItemID cur = id;
    EXPECT_EQ(t.Step(grmCurrent, cur), order[size_t(n - 1)]);
    int64_t back = 0;
    t.RM->GetRecNo(S, id, back);
    EXPECT_EQ(back, n);
  }
  TABSPageItemID id{};
  EXPECT_EQ(NativeErrorOf([&] { t.RM->SetRecNo(S, 10, id); }), 20113);
}

TEST(DiskRecordManager, MostUpdatedKeepsTheLow32BitsOfTheCount) {
  TDiskTable t;
  // Above 32 bits on purpose: 2^32 + 5 is saved as 5. Both fields are zeroed before loading, so
  // the values checked can only come from the buffer.
  t.RM->FRecordCount = (int64_t(1) << 32) + 5;
  t.RM->FTableState = 9;
  uint8_t buf[8];
  int32_t off = 0;
  t.RM->SaveMostUpdated(buf, off);
  EXPECT_EQ(off, 8);
  t.RM->FRecordCount = 0;
  t.RM->FTableState = 0;
  off = 0;
  t.RM->LoadMostUpdated(buf, off);
  EXPECT_EQ(t.RM->RecordCount(), 5);
  EXPECT_EQ(t.RM->TableState(), 9);
}

TEST(DiskRecordManager, RecordsSurviveReopenAndARebuiltIndexMatches) {
  TDiskTable t;
  for (int32_t i = 0; i < 9; ++i) t.Add(i);
  const int32_t root = t.RM->RecordPageIndex()->RootPageNo();
  // The order matters: changes are applied before the file is closed, and the manager goes before
  // the page manager it points to is replaced. The root page number was taken earlier, while the
  // old manager still existed.
  t.Db.PM->ApplyChanges(S);
  t.RM.reset();
  t.Db.Reopen();
  t.Make();
  t.RM->RecordPageIndex()->OpenIndex(root);
  // Make knows only sizes and the table ID, so the test supplies the count itself.
  t.RM->FRecordCount = 9;
  EXPECT_EQ(t.WalkForward(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  t.RM->RebuildRecordPageIndex(S);
  EXPECT_EQ(t.RM->RecordCount(), 9);
  EXPECT_EQ(t.WalkForward(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  // One less than the nine records present, so validation must raise an error.
  t.RM->FRecordCount = 8;
  EXPECT_EQ(NativeErrorOf([&] { t.RM->ValidateRecordPageIndex(S); }), 20292);
}

TEST(DiskRecordManager, PagesOfAnotherTableAreNotRecords) {
  TDiskTable t;
  TABSPageItemID id = t.Add(1);
  TABSDiskRecordManager other(t.Db.PM.get(), &t.FM, kTableID + 1);
  other.Init(t.RM->RecordBufferSize(), t.RM->DiskRecordBufferSize(), 2);
  // Same pages, fields and sizes, with only the table ID different. The count of 1 keeps an empty
  // table from being the reason for the refusal.
  other.FRecordCount = 1;
  std::vector<uint8_t> buf(size_t(t.RM->RecordBufferSize()));
  TABSNavigationInfo n{};
  n.GetRecordMode = grmCurrent;
  n.RecordID = id;
  n.RecordBuffer = buf.data();
  other.GetRecordBuffer(S, n);
  EXPECT_EQ(n.GetRecordResult, grrError);
}

TEST(DiskRecordManager, EmptyRemovesEveryPage) {
  TDiskTable t;
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < 9; ++i) pages.push_back(t.Add(i).PageNo);
  t.Db.PM->ApplyChanges(S);
  t.RM->Empty(S);
  EXPECT_EQ(t.RM->RecordCount(), 0);
  EXPECT_EQ(t.RM->TableState(), 0);
  t.Db.PM->ApplyChanges(S);
  EXPECT_TRUE(t.WalkForward().empty());
  int32_t no;
  EXPECT_FALSE(t.RM->RecordPageIndex()->GetFirstRecordPage(S, no));
  auto* fs = t.Db.PM->FreeSpaceManager();
  // A freed page may also have been cut off the end of the file. The size is tested first, so the
  // map is asked only about pages that exist.
  for (int32_t p : pages) EXPECT_FALSE(p < t.Db.PM->GetPageCount() && fs->GetPageUsageFromPFS(p)) << p;
  // Empty leaves an index that can still be queried; Delete removes the index too, and its root
  // becomes -1.
  t.RM->Delete(S);
  EXPECT_EQ(t.RM->RecordPageIndex()->RootPageNo(), -1);
}

}  // namespace
}  // namespace qd4
