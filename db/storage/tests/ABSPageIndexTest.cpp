/*
 * Exercises two page indexes, trees that map a page number to an amount: the records on a page in
 * one, the bytes taken on it in the other. The fixture makes a fresh database and an empty record
 * index limited to four records a page. Tests change the amounts, then read them back by lookup,
 * by walks in both directions and by converting record numbers to pages. Changes reach the file
 * through the page manager's ApplyChanges and are taken back by CancelChanges, so the index and
 * its page manager are tested together. Refused operations are told apart by native error code.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <vector>

#include "db/storage/btree/ABSPageIndex.h"
#include "db/storage/tests/DiskTableTestUtil.h"

namespace qd4 {
namespace {

using disktest::NativeErrorOf;
using disktest::TTestDatabase;

constexpr int32_t S = 0;

// (page number, amount) of every entry, walked forwards.
std::vector<std::pair<int32_t, int32_t>> Entries(TABSBTreeRecordPageIndex& x) {
  std::vector<std::pair<int32_t, int32_t>> r;
  int32_t no;
  // The variable no is both the page to continue from and the place for the result.
  for (bool ok = x.GetFirstRecordPage(S, no); ok; ok = x.GetNextRecordPage(S, no, no))
    r.push_back({no, x.GetPageRecordCount(S, no)});
  return r;
}

struct TRecordIndex : ::testing::Test {
  TTestDatabase Db;
  // Db must stay declared before X: members are built in order and destroyed in reverse, so the
  // page manager outlives the index that points to it.
  TABSBTreeRecordPageIndex X{Db.PM.get()};
  void SetUp() override {
    X.SetMaxRecordsOnPage(4);
    X.CreateIndex(S);
  }
};

TEST_F(TRecordIndex, CountsGrowShrinkAndLeave) {
  int32_t no = 0;
  EXPECT_FALSE(X.FindPageForNewRecord(S, no));
  X.AddRecord(S, 30, 1);
  X.AddRecord(S, 10, 4);  // entered unchecked although full
  EXPECT_EQ(NativeErrorOf([&] { X.AddRecord(S, 10, 1); }), 20106);
  ASSERT_TRUE(X.FindPageForNewRecord(S, no));
  EXPECT_EQ(no, 30);
  X.AddRecord(S, 30, 3);
  EXPECT_FALSE(X.FindPageForNewRecord(S, no));  // every page full
  // An amount of -1 takes one record off, here 4 to 3, while zero or more becomes the page's new
  // count.
  X.DeleteRecord(S, 30, -1);
  EXPECT_EQ(X.GetPageRecordCount(S, 30), 3);
  X.DeleteRecord(S, 10, 0);  // an explicit 0 removes the page
  EXPECT_EQ(X.GetPageRecordCount(S, 10), -1);
  EXPECT_EQ(Entries(X), (std::vector<std::pair<int32_t, int32_t>>{{30, 3}}));
  EXPECT_EQ(NativeErrorOf([&] { X.GetNextRecordPage(S, 10, no); }), 20104);
  EXPECT_EQ(NativeErrorOf([&] { X.GetPriorRecordPage(S, 10, no); }), 20105);
  EXPECT_EQ(NativeErrorOf([&] { X.DeleteRecord(S, 11, -1); }), 20111);
}

// Counts read and changed on the same page again and again (the way a
// table fills its last page) while entries come and go around it, splits
// and merges move it, and rollbacks take changes back.
TEST_F(TRecordIndex, RepeatedPagesMatchAReferenceThroughSplitsAndRollbacks) {
  std::mt19937 g(20261216u);
  // ref holds the counts expected now, saved those of the last commit, which a rollback must bring
  // back.
  std::map<int32_t, int32_t> ref, saved;
  int32_t hot = 0;
  for (int op = 0; op < 12000; ++op) {
    if (g() % 50 == 0) hot = int32_t(g() % 6000);
    // About half of the operations hit the hot page, which changes roughly once in 50 steps; the
    // rest scatter over 6000 pages.
    const int32_t page = g() % 2 ? hot : int32_t(g() % 6000);
    const unsigned kind = g() % 100;
    if (kind < 55) {
      const auto it = ref.find(page);
      // A refused add must leave the count as it was, so ref is not touched here.
      if (it != ref.end() && it->second >= 4) {
        ASSERT_EQ(NativeErrorOf([&] { X.AddRecord(S, page, 1); }), 20106) << op;
      } else {
        X.AddRecord(S, page, 1);
        ++ref[page];
      }
    } else if (kind < 85) {
      const auto it = ref.find(page);
      if (it == ref.end()) {
        ASSERT_EQ(NativeErrorOf([&] { X.DeleteRecord(S, page, -1); }), 20111) << op;
      } else {
        X.DeleteRecord(S, page, -1);
        // A page whose count falls to zero leaves the index, so the model drops it too and later
        // expects -1 or error 20111 for it.
        if (--it->second == 0) ref.erase(it);
      }
    } else if (kind < 97) {
      const auto it = ref.find(page);
      ASSERT_EQ(X.GetPageRecordCount(S, page), it == ref.end() ? -1 : it->second) << op;
    } else if (kind < 99) {
      Db.PM->ApplyChanges(S);
      saved = ref;
    } else {
      Db.PM->CancelChanges(S);
      ref = saved;
    }
  }
  std::vector<std::pair<int32_t, int32_t>> expect(ref.begin(), ref.end());
  EXPECT_EQ(Entries(X), expect);
}

TEST_F(TRecordIndex, RecordNumbersMapToPagesAndBack) {
  const int32_t counts[] = {2, 4, 1, 3};  // pages 5, 6, 7, 8
  for (int32_t i = 0; i < 4; ++i) X.AddRecord(S, 5 + i, counts[i]);
  // Record numbers start at 0 and run through the pages in order. Record 5 skips the 2 on page 5
  // and lands at position 3 of page 6; record 9 skips 2 + 4 + 1 = 7 and lands at position 2 of
  // page 8.
  struct {
    int64_t RecNo;
    int32_t PageNo, OnPage;
  } cases[] = {{0, 5, 0}, {1, 5, 1}, {2, 6, 0}, {5, 6, 3}, {6, 7, 0}, {9, 8, 2}};
  for (auto& c : cases) {
    int32_t page = -1, on = -1;
    X.GetRecordByRecNo(S, c.RecNo, page, on);
    EXPECT_EQ(page, c.PageNo) << c.RecNo;
    EXPECT_EQ(on, c.OnPage) << c.RecNo;
    int64_t back = -1;
    X.GetRecNoByRecord(S, page, on, back);
    EXPECT_EQ(back, c.RecNo);
  }
  int32_t page, on;
  // The counts add up to 10, so 9 is the last valid number and 10 the first one past the end.
  EXPECT_EQ(NativeErrorOf([&] { X.GetRecordByRecNo(S, 10, page, on); }), 20113);
  int64_t r;
  EXPECT_EQ(NativeErrorOf([&] { X.GetRecNoByRecord(S, 99, 0, r); }), 20114);
  X.Validate(S, 10);
  EXPECT_EQ(NativeErrorOf([&] { X.Validate(S, 11); }), 20292);
}

TEST_F(TRecordIndex, ManyLeavesWalkInPageOrderAndOnlyTheEndsOfferRoom) {
  std::vector<std::pair<int32_t, int32_t>> expected;
  // Descending inserts, so that splits and merges of several leaves happen.
  for (int32_t i = 3000; i >= 1; --i) X.AddRecord(S, i * 2, 4);
  for (int32_t i = 1; i <= 3000; ++i) expected.push_back({i * 2, 4});
  EXPECT_EQ(Entries(X), expected);
  int32_t no, prior;
  ASSERT_TRUE(X.GetLastRecordPage(S, no));
  EXPECT_EQ(no, 6000);
  // Starts at one because the last page is already in hand before the first step back.
  int32_t steps = 1;
  while (X.GetPriorRecordPage(S, no, prior)) {
    EXPECT_LT(prior, no);
    no = prior, ++steps;
  }
  EXPECT_EQ(steps, 3000);
  // A page in the middle with room is not offered; one at the end is.
  X.DeleteRecord(S, 3000, 2);
  EXPECT_FALSE(X.FindPageForNewRecord(S, no));
  X.DeleteRecord(S, 2, 3);
  ASSERT_TRUE(X.FindPageForNewRecord(S, no));
  EXPECT_EQ(no, 2);
  int32_t page, on;
  // Page 2 now holds 3 records, numbers 0 to 2, so page 4 starts at number 3 and number 4 is at
  // its position 1.
  X.GetRecordByRecNo(S, 4, page, on);
  EXPECT_EQ(page, 4);
  EXPECT_EQ(on, 1);
  // Emptied, the index keeps its root and nothing else.
  X.EmptyIndex(S);
  EXPECT_TRUE(Entries(X).empty());
  X.DropIndex(S);
  EXPECT_EQ(X.RootPageNo(), -1);
}

TEST_F(TRecordIndex, SurvivesACommitAndReopen) {
  for (int32_t i = 1; i <= 500; ++i) X.AddRecord(S, i, i % 4 + 1);
  auto before = Entries(X);
  // The root page number is what OpenIndex needs to find the tree again, so it is taken before the
  // database is reopened.
  const int32_t root = X.RootPageNo();
  Db.PM->ApplyChanges(S);
  Db.Reopen();
  TABSBTreeRecordPageIndex y(Db.PM.get());
  // The limit is set again because y is a new object that shares nothing with X but the file.
  y.SetMaxRecordsOnPage(4);
  y.OpenIndex(root);
  EXPECT_EQ(Entries(y), before);
}

TEST(PageIndex, WithoutATreeEveryOperationFails) {
  TTestDatabase db;
  TABSBTreeRecordPageIndex x(db.PM.get());
  int32_t no;
  int32_t on;
  struct {
    int32_t Code;
    std::function<void()> F;
  } cases[] = {
      {20115, [&] { x.GetFirstRecordPage(S, no); }},
      {20116, [&] { x.GetLastRecordPage(S, no); }},
      {20118, [&] { x.AddRecord(S, 3, 1); }},
      {20110, [&] { x.DeleteRecord(S, 3, -1); }},
      {20115, [&] { x.GetRecordByRecNo(S, 0, no, on); }},
  };
  for (auto& c : cases) EXPECT_EQ(NativeErrorOf(c.F), c.Code);
}

TEST(PageIndex, BlobPagesTakeBytesBelowTheDataSizeLessTwo) {
  TTestDatabase db;
  TABSBTreeBlobPageIndex x(db.PM.get());
  x.CreateIndex(S);
  const int32_t d = db.PM->PageDataSize();
  EXPECT_EQ(x.GetBlobPageAllocatedSpace(S, 7), -1);
  x.AddBlob(S, 100, 7);
  // With 100 bytes taken, d - 103 more makes d - 3, which is below d - 2 and fits; one byte more
  // reaches d - 2 and is refused.
  EXPECT_TRUE(x.HasRoom(100, d - 103));
  EXPECT_FALSE(x.HasRoom(100, d - 102));
  int32_t no = 0;
  ASSERT_TRUE(x.FindPageForNewBlob(S, d - 103, no));
  EXPECT_EQ(no, 7);
  EXPECT_FALSE(x.FindPageForNewBlob(S, d - 102, no));
  EXPECT_EQ(NativeErrorOf([&] { x.AddBlob(S, d - 102, 7); }), 20106);
  x.AddBlob(S, 50, 7);
  EXPECT_EQ(x.GetBlobPageAllocatedSpace(S, 7), 150);
  // Taking off all 150 bytes removes the entry, so the page reads as unknown again, not as 0.
  x.DeleteBlob(S, 150, 7);
  EXPECT_EQ(x.GetBlobPageAllocatedSpace(S, 7), -1);
}

}  // namespace
}  // namespace qd4
