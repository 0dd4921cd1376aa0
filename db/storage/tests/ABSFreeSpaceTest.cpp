#include <gtest/gtest.h>

#include <vector>

#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/file/ABSFreeSpace.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

using disktest::NativeErrorOf;
using disktest::TTempDir;

struct TDB {
  TTempDir Dir;
  TABSDiskPageManager PM;
  explicit TDB(int32_t pageSize = 4096, int32_t extent = 8) {
    PM.CreateAndOpenDatabase(Dir.UPath("f.db"), {}, pageSize, extent);
  }
  TABSDatabaseFreeSpaceManager& FSM() { return *PM.FreeSpaceManager(); }
  int32_t Total() { return PM.DBHeader()->TotalPageCount; }
  int32_t LastUsed() { return PM.DBHeader()->LastUsedPageNo; }
};

TEST(ABSFreeSpace, SystemPagePlacement) {
  TABSSystemPageGeometry g(4056, 8);
  EXPECT_EQ(g.PFSPagesAddressed, 32448);
  EXPECT_EQ(g.EAMExtentsAddressed, 16224);
  EXPECT_EQ(g.EAMPagesAddressed, 129792);
  for (int32_t n : {0, 1, 32448, 64896, 129792, 129793, 259585}) EXPECT_TRUE(g.IsSystemPage(n)) << n;
  for (int32_t n : {2, 3, 32449, 129794, 129791}) EXPECT_FALSE(g.IsSystemPage(n)) << n;
  EXPECT_EQ(g.EAMPageNoOfOrdinal(0), 1);
  EXPECT_EQ(g.EAMPageNoOfOrdinal(1), 129793);
  EXPECT_EQ(g.EAMPageNo(129792 + 5), 129793);
  EXPECT_EQ(g.PFSPageNo(32450), 32448);
  // An odd extent size shifts only every second EAM page.
  TABSSystemPageGeometry odd(4056, 3);
  EXPECT_EQ(odd.EAMPageNoOfOrdinal(1), 3 * 16224);
  EXPECT_EQ(odd.EAMPageNoOfOrdinal(2), 6 * 16224 + 1);
}

TEST(ABSFreeSpace, FirstAllocationMakesTheMapsAndFreeingKeepsTheFile) {
  TDB db;
  EXPECT_EQ(db.FSM().GetPage(), 2);
  EXPECT_EQ(db.Total(), 6);
  EXPECT_EQ(db.LastUsed(), 2);
  EXPECT_TRUE(db.FSM().GetPageUsageFromPFS(0));
  EXPECT_TRUE(db.FSM().GetPageUsageFromPFS(1));
  EXPECT_TRUE(db.FSM().GetPageUsageFromPFS(2));
  EXPECT_FALSE(db.FSM().GetPageUsageFromPFS(3));
  EXPECT_EQ(NativeErrorOf([&] { db.FSM().CheckPageNoForSystemPages(1); }), 30434);

  db.FSM().FreePage(2);
  EXPECT_EQ(db.Total(), 6);  // an unused tail of 6 is below the step of 8
  EXPECT_EQ(db.LastUsed(), -1);
  EXPECT_EQ(NativeErrorOf([&] { db.FSM().FreePage(2); }), 30427);
  EXPECT_EQ(NativeErrorOf([&] { db.FSM().FreePage(6); }), 30430);
  EXPECT_EQ(db.FSM().GetPage(), 2);  // nothing reused: the maps are made again
  EXPECT_EQ(db.Total(), 14);
}

TEST(ABSFreeSpace, ReusesFreedPagesGrowsByATenthAndShrinks) {
  TDB db(512, 8);
  std::vector<int32_t> pages;
  for (int i = 0; i < 98; ++i) pages.push_back(db.FSM().GetPage());
  for (size_t i = 1; i < pages.size(); ++i) ASSERT_GT(pages[i], pages[i - 1]);
  int32_t total = db.Total();
  // A freed page in the middle is given out again before the file grows.
  db.FSM().FreePage(pages[40]);
  EXPECT_EQ(db.FSM().GetPage(), pages[40]);
  EXPECT_EQ(db.Total(), total);
  // Growth steps: 6 first, then max(extent, a tenth of the file).
  while (db.Total() < 100) db.FSM().GetPage();
  int32_t before = db.Total();
  while (db.Total() == before) db.FSM().GetPage();
  EXPECT_EQ(db.Total() - before, std::max(8, before / 10));
  // Freeing the tail shrinks the file by whole steps.
  int32_t last = db.LastUsed();
  int32_t t0 = db.Total();
  for (int32_t n = last; n > last - 40; --n)
    if (!db.FSM().IsSystemPage(n)) db.FSM().FreePage(n);
  EXPECT_LT(db.Total(), t0);
  EXPECT_GT(db.Total(), db.LastUsed());
  EXPECT_EQ(db.PM.DatabaseFile()->GetSize(), db.PM.OffsetToFirstPage() + int64_t(db.Total()) * 512);
}

TEST(ABSFreeSpace, MapsSpanSeveralPFSPagesAndNeverEndOnASystemPage) {
  // Pages of 512 bytes: one PFS page covers 3776 pages, one EAM page 1888 extents.
  TDB db(512, 1);
  const TABSSystemPageGeometry& g = db.FSM().Geometry();
  int32_t n = 0;
  while (db.LastUsed() <= g.PFSPagesAddressed + 10) {
    n = db.FSM().GetPage();
    ASSERT_FALSE(g.IsSystemPage(n)) << n;
    ASSERT_FALSE(g.IsSystemPage(db.Total() - 1));
  }
  EXPECT_TRUE(db.FSM().GetPageUsageFromPFS(g.PFSPagesAddressed));
  EXPECT_EQ(db.FSM().GetPageUsageFromPFS(n), true);
  EXPECT_EQ(db.LastUsed(), n);
}

}  // namespace
}  // namespace qd4
