/*
 * Exercises the temporary engine's record and page managers, chiefly where data outgrows its
 * memory limit. Each record and page gets a pattern computed from its number, so a read can be
 * checked without keeping a copy. The record tests append first and then navigate, look up
 * positions and try refused changes. The page test stores pages, applies the changes and reads
 * them back through new page objects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "db/core/ABSException.h"
#include "db/core/tests/ABSNativeCode.h"
#include "db/storage/pages/ABSTemporaryPageManager.h"
#include "db/storage/records/ABSTemporaryRecordManager.h"

namespace qd4 {
namespace {

constexpr int32_t kSize = 12;

void Fill(uint8_t* b, int64_t r) {
  // The pattern wraps at 256: record 37 starts with 259 mod 256 = 3. Records 256 apart get
  // identical bytes, so in long runs the record number check is what tells them apart.
  for (int32_t i = 0; i < kSize; ++i) b[i] = uint8_t(r * 7 + i);
}

// Appends n records, then reads every one back in both directions.
void CheckAppendAndWalk(TABSTemporaryRecordManager& m, int64_t n) {
  uint8_t buf[kSize];
  for (int64_t r = 0; r < n; ++r) {
    Fill(buf, r);
    TABSPageItemID id{};
    // A failed ASSERT leaves only this helper; the calling test carries on with its next
    // statement.
    ASSERT_TRUE(m.AddRecord(0, buf, id));
    ASSERT_EQ(TABSTemporaryRecordManager::RecordNo(id), r);
  }
  ASSERT_EQ(m.RecordCount(), n);
  for (TABSGetRecordMode mode : {grmNext, grmPrior}) {
    TABSNavigationInfo nav{};
    nav.GetRecordMode = mode;
    nav.RecordBuffer = buf;
    // The flags are set once, before the loop. The same nav is then passed back untouched, so each
    // step relies on what the previous call left behind.
    nav.FirstPosition = mode == grmNext;
    nav.LastPosition = mode == grmPrior;
    int64_t seen = 0;
    for (;;) {
      m.GetRecordBuffer(0, nav);
      if (nav.GetRecordResult != grrOK) break;
      int64_t r = TABSTemporaryRecordManager::RecordNo(nav.RecordID);
      // With n = 25 the backward walk expects 24 first and 0 last.
      ASSERT_EQ(r, mode == grmNext ? seen : n - 1 - seen);
      uint8_t want[kSize];
      Fill(want, r);
      ASSERT_EQ(std::memcmp(buf, want, kSize), 0) << r;
      ++seen;
    }
    EXPECT_EQ(seen, n);
    EXPECT_EQ(nav.GetRecordResult, mode == grmNext ? grrEOF : grrBOF);
  }
}

TEST(TemporaryRecordManager, CacheSpillAndNoFiles) {
  struct Case {
    int64_t maxCached;
    bool disable;
    int64_t count;
    bool spills;
  } cases[] = {
      {0, false, 25, true},    // every record in the spill file, record 0 at offset 0
      {10, false, 37, true},   // cache, then file
      {5, true, 2500, false},  // no limit without temporary files
      {1000, false, 999, false},
  };
  for (const Case& c : cases) {
    TABSTemporaryRecordManager m(kSize, 4, 3, c.disable, c.maxCached);
    CheckAppendAndWalk(m, c.count);
    EXPECT_EQ(m.HasSpillFile(), c.spills) << c.maxCached;
    if (c.disable) {
      // The limit of 5 is ignored here: all 2500 records stay cached.
      EXPECT_EQ(m.CachedRecordCount(), c.count);
    }
    m.Empty(0);
    EXPECT_FALSE(m.HasSpillFile());
    EXPECT_EQ(m.RecordCount(), 0);
  }
}

TEST(TemporaryRecordManager, AppendOnlyAndPositions) {
  TABSTemporaryRecordManager m(kSize, 10, 1000, false, 2);
  EXPECT_EQ(NativeCode([] { TABSTemporaryRecordManager z(0, 10, 1000, false); }), 10124);
  uint8_t buf[kSize];
  TABSPageItemID id{};
  for (int64_t r = 0; r < 4; ++r) {
    Fill(buf, r);
    m.AddRecord(0, buf, id);
  }
  // Records 1 and 3 (the last id filled in) both exist, so the refusals are not about missing
  // records.
  EXPECT_FALSE(m.UpdateRecord(0, buf, {1, 0}));
  EXPECT_FALSE(m.DeleteRecord(0, id));
  EXPECT_EQ(m.RecordCount(), 4);
  // Approximate numbers count from 1, so record 2 gives 3; id 4 is one past the end and gives -1.
  EXPECT_EQ(m.GetApproximateRecNo(0, {2, 0}), 3);
  EXPECT_EQ(m.GetApproximateRecNo(0, {4, 0}), -1);
  EXPECT_EQ(m.CompareRecordID({0, 1}, {5, 0}), 1);  // the item number holds the high bits
  TABSNavigationInfo nav{};
  nav.RecordBuffer = buf;
  nav.GetRecordMode = grmCurrent;
  nav.RecordID = {4, 0};
  m.GetRecordBuffer(0, nav);
  EXPECT_EQ(nav.GetRecordResult, grrError);
  // Only this flag changes; the mode and the id past the end stay, and the result must still be an
  // error.
  nav.FirstPosition = true;
  m.GetRecordBuffer(0, nav);
  EXPECT_EQ(nav.GetRecordResult, grrError);
  EXPECT_EQ(TABSTemporaryRecordManager::RecordNo(TABSTemporaryRecordManager::RecordIDOf(int64_t(5) << 32 | 9)),
            int64_t(5) << 32 | 9);
}

TEST(TemporaryPageManager, PagesPastTheMemoryLimitGoToTheFile) {
  for (bool disable : {false, true}) {
    TABSTemporaryPageManager m(disable, 3);
    std::vector<int32_t> nos;
    for (int32_t i = 0; i < 8; ++i) {
      TABSPage* p = m.AddPage(0, 0);
      std::memset(p->PageData(), 0x40 + i, size_t(p->PageDataSize()));
      // The number is taken before PutPage gives the page back.
      nos.push_back(p->PageNo());
      m.PutPage(p);
    }
    m.ApplyChanges(0);
    EXPECT_EQ(m.HasPageFile(), !disable);
    for (int32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(nos[size_t(i)], i);
      // A fresh page object reads the stored bytes.
      TABSPage page(&m);
      page.SetPageNo(i);
      ASSERT_TRUE(m.InternalReadPage(&page));
      // Checks a byte deep in the page, so a partial read of the data would show.
      EXPECT_EQ(page.PageData()[4095], 0x40 + i) << disable << " page " << i;
    }
    m.RemovePage(0, 5);
    m.ApplyChanges(0);
    TABSPage gone(&m);
    gone.SetPageNo(5);
    // Reading and writing a removed page fail with different codes.
    EXPECT_EQ(NativeCode([&] { m.InternalReadPage(&gone); }), 10396);
    EXPECT_EQ(NativeCode([&] { m.InternalWritePage(&gone); }), 10397);
    EXPECT_EQ(m.GetPageCount(), 7);
  }
}

}  // namespace
}  // namespace qd4
