/*
 * Checks the in-memory record manager directly, with no table or cursor around it. Records are
 * eight bytes and start with a number that the tests set to ten times the slot the record should
 * land in, so a read that returns the wrong slot's bytes shows up at once. TStore wraps adding,
 * deleting and single navigation steps; the tests leave gaps by deleting slots and then check ids,
 * record numbers, steps and counters against the slots still live.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "db/core/ABSException.h"
#include "db/storage/records/ABSMemoryRecordManager.h"

namespace qd4 {
namespace {

constexpr int32_t kSize = 8;

struct TStore {
  TABSMemoryRecordManager M{kSize, 1000};

  int32_t Add(int32_t value) {
    uint8_t buf[kSize] = {};
    std::memcpy(buf, &value, 4);
    // The id starts with junk in both parts, so the checks pass only if AddRecord fills it in.
    TABSPageItemID id{-5, 7};
    EXPECT_TRUE(M.AddRecord(0, buf, id));
    EXPECT_EQ(id.PageItemNo, 0);
    return id.PageNo;
  }
  bool Delete(int32_t slot) {
    // DeleteRecord may move the id it is given to another record. Here that id is a local copy, so
    // a test that wants to see the move must call M.DeleteRecord itself.
    TABSPageItemID id{slot, 3};
    return M.DeleteRecord(0, id);
  }
  // One step from a position; the value read, or the result code negated - 1.
  int32_t Step(TABSGetRecordMode mode, int32_t slot, bool first = false, bool last = false) {
    uint8_t buf[kSize] = {};
    TABSNavigationInfo n{};
    n.GetRecordMode = mode;
    n.IndexID = -1;
    n.RecordID = {slot, 0};
    n.RecordBuffer = buf;
    n.FirstPosition = first;
    n.LastPosition = last;
    M.GetRecordBuffer(0, n);
    // Failures come back below zero and so cannot be mistaken for a slot.
    if (n.GetRecordResult != grrOK) return -1 - int32_t(n.GetRecordResult);
    int32_t v;
    std::memcpy(&v, buf, 4);
    // Holds only if the caller stored slot * 10, so every Add before a Step must keep to that.
    EXPECT_EQ(v, n.RecordID.PageNo * 10);
    return n.RecordID.PageNo;
  }
};

TEST(MemoryRecordManager, ZeroRecordSizeIsRefused) {
  try {
    TABSMemoryRecordManager m(0, 1000);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10011);
  }
}

TEST(MemoryRecordManager, GrowthAndIdsAfterEmptyingByDeletes) {
  TStore s;
  for (int32_t i = 0; i <= 1000; ++i) ASSERT_EQ(s.Add(i * 10), i);
  // The first 1000 slots are full after i = 999; the 1001st record makes the store grow by another
  // 1000.
  EXPECT_EQ(s.M.AllocatedRecordCount(), 2000);
  EXPECT_EQ(s.M.RecordCount(), 1001);
  for (int32_t i = 0; i <= 1000; ++i) ASSERT_TRUE(s.Delete(i));
  EXPECT_EQ(s.M.RecordCount(), 0);
  EXPECT_FALSE(s.Delete(0));
  EXPECT_EQ(s.Add(0), 0);
}

TEST(MemoryRecordManager, DeletingTheLastRecordMovesTheLastIdAndTheCaller) {
  TStore s;
  for (int32_t i = 0; i < 5; ++i) s.Add(i * 10);
  ASSERT_TRUE(s.Delete(3));
  TABSPageItemID id{4, 9};
  // Slot 3 is already gone, so removing slot 4 takes the last id back over the gap to 2, and the
  // caller's id follows.
  ASSERT_TRUE(s.M.DeleteRecord(0, id));
  EXPECT_EQ(id.PageNo, 2);
  EXPECT_EQ(id.PageItemNo, 0);
  EXPECT_EQ(s.M.LastRecordID(), 2);
  EXPECT_FALSE(s.Delete(3));  // already deleted
  EXPECT_FALSE(s.Delete(7));  // beyond the last
  ASSERT_TRUE(s.Delete(0));
  EXPECT_EQ(s.M.FirstRecordID(), 1);
  // Live slots are now 1 and 2. The freed slot 0 is not refilled; the record goes to slot 3.
  EXPECT_EQ(s.Add(30), 3);  // a new slot follows the last live one
}

TEST(MemoryRecordManager, RecordNumbersSkipDeletedSlots) {
  struct Case {
    int32_t count;
    std::vector<int32_t> deleted;
    std::vector<std::pair<int64_t, int64_t>> recNoToSlot;  // 1-based number, slot (-1: none)
  };
  // In the first case slot 3 is missing, so record 3 is slot 2, record 4 is slot 4, and the nine
  // live records leave number 10 without a slot.
  const Case cases[] = {
      {10, {3}, {{4, 4}, {9, 9}, {3, 2}, {10, -1}, {0, -1}}},
      {16, {0, 1, 2, 3, 4, 5, 6, 7}, {{1, 8}, {8, 15}, {9, -1}}},
      {16, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {{1, 9}, {7, 15}}},
      {20, {}, {{1, 0}, {20, 19}, {21, -1}}},
  };
  for (const Case& c : cases) {
    TStore s;
    for (int32_t i = 0; i < c.count; ++i) s.Add(i * 10);
    for (int32_t d : c.deleted) ASSERT_TRUE(s.Delete(d));
    for (auto [recNo, slot] : c.recNoToSlot) {
      // The lookup by number counts from 0, while the reverse lookup answers from 1, hence the - 1
      // on this side only.
      EXPECT_EQ(s.M.GetRecordIDByRecNo(recNo - 1), slot) << c.count << " rec " << recNo;
      if (slot >= 0) {
        EXPECT_EQ(s.M.GetRecNoByRecordID(slot), recNo) << c.count << " slot " << slot;
      }
    }
  }
}

TEST(MemoryRecordManager, NavigationSteps) {
  TStore s;
  for (int32_t i = 0; i < 6; ++i) s.Add(i * 10);
  s.Delete(0);
  s.Delete(2);
  s.Delete(5);
  // Expected failures in the encoding Step returns. Slots 1, 3 and 4 are live below.
  const int32_t EOFr = -1 - grrEOF, BOFr = -1 - grrBOF, ERRr = -1 - grrError;
  struct Case {
    TABSGetRecordMode mode;
    int32_t slot;
    bool first, last;
    int32_t expect;
  } cases[] = {
      {grmNext, 0, true, false, 1},      {grmPrior, 0, true, false, BOFr},    {grmCurrent, 0, true, false, ERRr},
      {grmPrior, 0, false, true, 4},     {grmNext, 0, false, true, EOFr},     {grmCurrent, 0, false, true, ERRr},
      {grmNext, 1, false, false, 3},     {grmNext, 4, false, false, EOFr},    {grmPrior, 3, false, false, 1},
      {grmPrior, 1, false, false, BOFr}, {grmCurrent, 2, false, false, ERRr}, {grmCurrent, 3, false, false, 3},
      {grmPrior, 9, false, false, 4},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.Step(c.mode, c.slot, c.first, c.last), c.expect) << int(c.mode) << " from " << c.slot;
  TStore empty;
  EXPECT_EQ(empty.Step(grmNext, 0, true), EOFr);
}

// A read by id gives what a step to the current record gives: live slots,
// deleted ones, ids outside the slots and an empty store.
TEST(MemoryRecordManager, ReadByIdIsTheCurrentStep) {
  // Six slots with 1, 3 and 4 live; the ids tried run from -2 to 8, past both ends.
  TStore s, empty;
  for (int32_t i = 0; i < 6; ++i) s.Add(i * 10);
  s.Delete(0);
  s.Delete(2);
  s.Delete(5);
  for (TStore* t : {&s, &empty})
    for (int32_t slot = -2; slot < 9; ++slot) {
      uint8_t buf[kSize] = {};
      const bool read = t->M.ReadRecordByID(0, TABSPageItemID{slot, 0}, buf);
      const int32_t step = t->Step(grmCurrent, slot);
      EXPECT_EQ(read, step >= 0) << slot;
      int32_t v = -1;
      std::memcpy(&v, buf, 4);
      if (read) {
        EXPECT_EQ(v, step * 10) << slot;
      }
    }
}

TEST(MemoryRecordManager, UpdateAndApproximateRecNo) {
  TStore s;
  for (int32_t i = 0; i < 11; ++i) s.Add(i * 10);
  uint8_t buf[kSize] = {};
  int32_t v = 50;
  std::memcpy(buf, &v, 4);
  int32_t state = s.M.TableState();
  // Slot 11 is one past the last, so the update is refused and must leave the table state alone;
  // the accepted one below raises it.
  EXPECT_FALSE(s.M.UpdateRecord(0, buf, {11, 0}));
  EXPECT_EQ(s.M.TableState(), state);
  EXPECT_TRUE(s.M.UpdateRecord(0, buf, {5, 0}));
  EXPECT_GT(s.M.TableState(), state);
  EXPECT_EQ(s.M.GetApproximateRecNo(0, {0, 0}), 1);
  EXPECT_EQ(s.M.GetApproximateRecNo(0, {10, 0}), 11);
  EXPECT_EQ(s.M.GetApproximateRecNo(0, {11, 0}), -1);
  // Sparse live slots: the estimate stays within the record count.
  for (int32_t i = 1; i < 10; ++i) s.Delete(i);
  // Slot 10 was record 11 while all were live; with only slots 0 and 10 left it must be 2.
  EXPECT_EQ(s.M.GetApproximateRecNo(0, {10, 0}), 2);
  // Only the slot decides the order: {3, 1} equals {3, 0}, and {4, 0} comes after {3, 9}.
  EXPECT_EQ(s.M.CompareRecordID({3, 1}, {3, 0}), 0);
  EXPECT_EQ(s.M.CompareRecordID({4, 0}, {3, 9}), 1);
}

TEST(MemoryRecordManager, EmptyKeepsTableStateAndStartsOver) {
  TStore s;
  for (int32_t i = 0; i < 3; ++i) s.Add(i * 10);
  s.Delete(1);
  int32_t state = s.M.TableState();
  // Unlike deleting record by record, this also gives up the allocated slots, so the Add below has
  // to allocate afresh.
  s.M.Empty(0);
  EXPECT_EQ(s.M.RecordCount(), 0);
  EXPECT_EQ(s.M.AllocatedRecordCount(), 0);
  EXPECT_EQ(s.M.TableState(), state);
  EXPECT_EQ(s.M.GetRecNoByRecordID(0), -1);
  EXPECT_EQ(s.Add(0), 0);
  EXPECT_EQ(s.Step(grmCurrent, 0), 0);
}

}  // namespace
}  // namespace qd4
