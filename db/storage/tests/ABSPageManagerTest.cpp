#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "db/core/ABSException.h"
#include "db/storage/pages/ABSPageManager.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

using disktest::NativeErrorOf;

// Pages kept in a map; numbers handed out from 0 and recycled after release.
class TMapPageManager : public TABSPageManager {
 public:
  explicit TMapPageManager(int32_t capacity = 1000) {
    FPageSize = 512;
    FPageHeaderSize = DiskPageHeaderSize;
    FPageDataSize = FPageSize - FPageHeaderSize;
    FCacheCapacity = capacity;
  }
  void InternalAddPage(TABSPage* p) override {
    int32_t n = Free.empty() ? Next++ : *Free.begin();
    Free.erase(n);
    Used.insert(n);
    p->SetPageNo(n);
    p->AllocPageBuffer();
  }
  void InternalRemovePage(int32_t n) override {
    if (!Used.erase(n)) throw EABSException(1, u"not used");
    Free.insert(n);
  }
  bool InternalReadPage(TABSPage* p) override {
    ++Reads;
    auto it = Store.find(p->PageNo());
    if (it == Store.end() || FailReads.count(p->PageNo())) return false;
    if (!p->PageBuffer()) p->AllocPageBuffer();
    std::memcpy(p->PageBuffer(), it->second.data(), size_t(FPageSize));
    p->SetReloaded(true);
    return true;
  }
  void InternalWritePage(TABSPage* p) override {
    if (FailWrites.count(p->PageNo())) throw EABSException(2, u"write failed");
    Store[p->PageNo()].assign(p->PageBuffer(), p->PageBuffer() + FPageSize);
    ++Writes;
  }
  // As if another storage of this page size had been opened.
  void SetGeometry(int32_t PageSize) {
    FPageSize = PageSize;
    FPageDataSize = FPageSize - FPageHeaderSize;
  }
  using TABSPageManager::SpareBufferCount;
  std::map<int32_t, std::vector<uint8_t>> Store;
  std::set<int32_t> Used, Free, FailReads, FailWrites;
  int32_t Next = 0, Reads = 0, Writes = 0;
};

// Commits one page of the given type holding Value in its first data byte.
int32_t MakePage(TMapPageManager& pm, uint16_t type, uint8_t value, int32_t session = 0) {
  TABSPage* p = pm.AddPage(session, type);
  p->PageData()[0] = value;
  int32_t n = p->PageNo();
  pm.PutPage(p);
  pm.ApplyChanges(session);
  return n;
}

TEST(ABSSortedPageList, GrowsInStepsAndKeepsOrder) {
  TMapPageManager pm;
  TABSSortedPageList l(0);
  std::vector<std::unique_ptr<TABSPage>> pages;
  for (int i = 0; i < 2001; ++i) {
    pages.push_back(std::make_unique<TABSPage>(&pm));
    pages.back()->SetPageNo((i * 7919) % 2001);  // a permutation
    l.Insert(pages.back().get());
    if (i == 0) {
      EXPECT_EQ(l.AllocatedCount(), 2000);
    }
  }
  EXPECT_EQ(l.AllocatedCount(), 6000);
  for (int i = 0; i < l.Count(); ++i) ASSERT_EQ(l.Item(i)->PageNo(), i);
  EXPECT_EQ(l.Find(1234)->PageNo(), 1234);
  EXPECT_EQ(l.Find(5000), nullptr);
  EXPECT_EQ(NativeErrorOf([&] { l.Delete(5000); }), 20166);
  l.Delete(1234);
  EXPECT_EQ(l.Find(1234), nullptr);
  EXPECT_EQ(l.Count(), 2000);
  TABSSortedPageList empty(0);
  EXPECT_EQ(NativeErrorOf([&] { empty.Delete(1); }), 20165);
  EXPECT_EQ(NativeErrorOf([&] { empty.UpdateLRU(pages[0].get()); }), 20167);
}

TEST(ABSSortedPageList, GrowsGeometricallyPastTheFixedSteps) {
  TMapPageManager pm;
  TABSSortedPageList l(0);
  std::vector<std::unique_ptr<TABSPage>> pages;
  int growths = 0;
  for (int i = 0; i < 200000; ++i) {
    pages.push_back(std::make_unique<TABSPage>(&pm));
    pages.back()->SetPageNo(i);
    int32_t before = l.AllocatedCount();
    l.Insert(pages.back().get());
    if (l.AllocatedCount() != before) ++growths;
  }
  // 2000, 6000, 14000, then doubling: 8 growths; steps capped at 10000 would need 22.
  EXPECT_LE(growths, 8);
  EXPECT_LT(l.AllocatedCount(), 2 * l.Count());
  l.DeleteFirst(199990);
  ASSERT_EQ(l.Count(), 10);
  EXPECT_EQ(l.Item(0)->PageNo(), 199990);
  EXPECT_LT(l.AllocatedCount(), 200000);  // a mostly empty list gives memory back
  l.SetSize(0);
  l.Insert(pages[0].get());
  EXPECT_EQ(l.AllocatedCount(), 2000);  // a released list starts small again
}

// Random inserts, deletes, touches, batch removals and LRU walk steps
// against a plain model of page order and least-recent-use order.
TEST(ABSSortedPageList, MatchesAModelUnderMixedOperations) {
  TMapPageManager pm;
  TABSSortedPageList l(0);
  std::vector<std::unique_ptr<TABSPage>> pages;
  for (int i = 0; i < 300; ++i) {
    pages.push_back(std::make_unique<TABSPage>(&pm));
    pages.back()->SetPageNo(i);
  }
  std::map<int32_t, int64_t> model;  // page number -> last use
  int64_t clock = 0, lastFound = 0;
  std::mt19937 gen(7);
  for (int step = 0; step < 4000; ++step) {
    int32_t n = int32_t(gen() % 300);
    switch (gen() % 9) {
      case 7: {  // one step of an LRU walk, interleaved with the changes
        bool first = gen() % 4 == 0;
        TABSPage* got = first ? l.FirstByLRU() : l.NextByLRU();
        const std::pair<const int32_t, int64_t>* want = nullptr;
        for (auto& e : model)
          if ((first || e.second > lastFound) && (!want || e.second < want->second)) want = &e;
        ASSERT_EQ(got ? got->PageNo() : -1, want ? want->first : -1) << step;
        if (want) lastFound = want->second;
        break;
      }
      case 0:
      case 1:
      case 2:
        if (!model.count(n)) {
          l.Insert(pages[size_t(n)].get());
          model[n] = ++clock;
        }
        break;
      case 3:
      case 4:
        if (model.count(n)) {
          l.Delete(n);
          model.erase(n);
        }
        break;
      case 5:
      case 6:
        if (model.count(n)) {
          l.UpdateLRU(pages[size_t(n)].get());
          model[n] = ++clock;
        }
        break;
      default: {
        int32_t k = int32_t(gen() % 4);
        l.DeleteFirst(k);
        for (int32_t j = 0; j < k && !model.empty(); ++j) model.erase(model.begin());
      }
    }
    ASSERT_EQ(l.Count(), int32_t(model.size()));
  }
  std::vector<int32_t> order, byUse, want, wantByUse;
  for (int32_t i = 0; i < l.Count(); ++i) order.push_back(l.Item(i)->PageNo());
  for (TABSPage* p = l.FirstByLRU(); p; p = l.NextByLRU()) byUse.push_back(p->PageNo());
  std::map<int64_t, int32_t> uses;
  for (auto [n, use] : model) {
    want.push_back(n);
    uses[use] = n;
  }
  for (auto [use, n] : uses) wantByUse.push_back(n);
  EXPECT_EQ(order, want);
  EXPECT_EQ(byUse, wantByUse);
  EXPECT_GT(want.size(), 10u);
}

// Page numbers spread over the whole range, with the list kept at its
// capacity, so that lookups run through long probe runs and deletes have to
// close holes in them; then the same after a capacity cut and regrowth.
TEST(ABSSortedPageList, FindsEveryPageThroughDeletesAtFullLoad) {
  TMapPageManager pm;
  TABSSortedPageList l(0);
  std::mt19937 gen(11);
  std::vector<std::unique_ptr<TABSPage>> pages;
  std::set<int32_t> numbers;
  while (pages.size() < 6000) {
    // Multiples of large powers of two too: equal in their low bits.
    const int32_t n = pages.size() % 3 == 0 ? int32_t((pages.size() / 3) << 18) : int32_t(gen() & 0x7FFFFFFF);
    if (!numbers.insert(n).second) continue;
    pages.push_back(std::make_unique<TABSPage>(&pm));
    pages.back()->SetPageNo(n);
  }
  std::map<int32_t, TABSPage*> model;
  auto check = [&](int step) {
    for (auto& [n, q] : model) ASSERT_EQ(l.Find(n), q) << step;
  };
  auto churn = [&](int steps, size_t low, size_t high) {
    for (int step = 0; step < steps; ++step) {
      TABSPage* p = pages[gen() % pages.size()].get();
      if (model.count(p->PageNo())) {
        if (model.size() > low && gen() % 4 != 0) {
          l.Delete(p->PageNo());
          model.erase(p->PageNo());
        } else {
          l.UpdateLRU(p);
        }
      } else if (model.size() < high) {
        l.Insert(p);
        model[p->PageNo()] = p;
      }
      if (step % 101 == 0) check(step);
    }
  };
  for (size_t i = 0; i < 2000; ++i) {
    l.Insert(pages[i].get());
    model[pages[i]->PageNo()] = pages[i].get();
  }
  churn(30000, 1700, 2000);
  ASSERT_EQ(l.AllocatedCount(), 2000);
  while (model.size() > 5) {  // the capacity is cut
    l.Delete(model.begin()->first);
    model.erase(model.begin());
  }
  ASSERT_LT(l.AllocatedCount(), 2000);
  churn(30000, 3000, 4500);
  check(-1);
  ASSERT_EQ(l.Count(), int32_t(model.size()));
  int32_t i = 0;
  for (auto& [n, q] : model) ASSERT_EQ(l.Item(i++), q);
  for (auto& up : pages) {
    if (!model.count(up->PageNo())) {
      ASSERT_EQ(l.Find(up->PageNo()), nullptr);
    }
  }
}

TEST(ABSSortedPageList, WalksByLeastRecentUse) {
  TMapPageManager pm;
  TABSSortedPageList l(0);
  TABSPage a(&pm), b(&pm), c(&pm);
  a.SetPageNo(30);
  b.SetPageNo(10);
  c.SetPageNo(20);
  l.Insert(&a);
  l.Insert(&b);
  l.Insert(&c);
  l.UpdateLRU(&a);
  std::vector<int32_t> order;
  for (TABSPage* p = l.FirstByLRU(); p; p = l.NextByLRU()) order.push_back(p->PageNo());
  EXPECT_EQ(order, (std::vector<int32_t>{10, 20, 30}));
}

TEST(ABSPage, EnlargeAndTableStates) {
  TMapPageManager pm;
  TABSPage p(&pm);
  EXPECT_EQ(NativeErrorOf([&] { p.EnlargePageBuffer(1024); }), 20038);
  p.AllocPageBuffer();
  EXPECT_EQ(p.PageHeader().NextPageNo(), -1);
  EXPECT_EQ(p.PageHeader().ObjectID(), -1);
  EXPECT_EQ(std::memcmp(p.PageBuffer(), "ZEVP", 4), 0);
  p.PageData()[0] = 9;
  EXPECT_EQ(NativeErrorOf([&] { p.EnlargePageBuffer(100); }), 20039);
  p.EnlargePageBuffer(1024);
  EXPECT_EQ(p.PageData()[0], 9);
  EXPECT_EQ(p.PageBuffer()[1023], 0);

  int32_t st = 0;
  EXPECT_FALSE(p.GetTableState(3, st));
  p.SetTableState(3, 77);
  EXPECT_TRUE(p.GetTableState(3, st));
  EXPECT_EQ(st, 77);
  EXPECT_FALSE(p.GetTableState(1, st));  // grown but never assigned
  p.SetTableState(SYSTEM_SESSION_ID, 5);
  EXPECT_TRUE(p.GetTableState(SYSTEM_SESSION_ID, st));
}

TEST(ABSPageManager, GetPageChecksTypeAndSessions) {
  TMapPageManager pm;
  int32_t n = MakePage(pm, ptTableRecord, 1);
  pm.SetCacheCapacity(0);  // the commit above cached nothing from now on
  struct Case {
    uint16_t Type;
    bool Ignore;
    int Error;
  } cases[] = {
      {ptTableRecord, false, 0}, {AnyPageType, false, 0}, {ptTableIndex, false, 20153}, {ptTableIndex, true, 0}};
  for (const Case& c : cases) {
    pm.SetIgnoreCRCErrors(c.Ignore);
    TABSPage* p = nullptr;
    EXPECT_EQ(NativeErrorOf([&] { p = pm.GetPage(1, n, c.Type); }), c.Error) << c.Type;
    if (p) pm.PutPage(p);
  }
  pm.SetIgnoreCRCErrors(false);
  EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(INVALID_SESSION_ID, n, AnyPageType); }), 20186);

  pm.SetCacheCapacity(10);
  TABSPage* p1 = pm.GetPage(1, n, AnyPageType);
  TABSPage* p2 = pm.GetPage(1, n, AnyPageType);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(p1->UseCount(), 2);
  EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(2, n, AnyPageType); }), 20090);
  pm.PutPage(p1);
  EXPECT_EQ(p1->UseCount(), 1);
  EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(1); }), 20152);
  pm.PutPage(p2);
  pm.ApplyChanges(1);
}

TEST(ABSPageManager, FailedReadIsNotCached) {
  TMapPageManager pm(0);  // a commit caches nothing
  int32_t m = MakePage(pm, ptTableRecord, 3);
  ASSERT_EQ(pm.SharedPages().Count(), 0);
  pm.SetCacheCapacity(10);
  pm.FailReads.insert(m);
  EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, m, AnyPageType); }), 20299);
  EXPECT_EQ(pm.SharedPages().Find(m), nullptr);
  EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, m, ptTableIndex); }), 20299);
  pm.FailReads.clear();
  EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, m, ptTableIndex); }), 20153);
  EXPECT_EQ(pm.SharedPages().Find(m), nullptr);
  int reads = pm.Reads;
  TABSPage* p = pm.GetPage(0, m, AnyPageType);
  EXPECT_EQ(pm.Reads, reads + 1);
  EXPECT_EQ(p->PageData()[0], 3);
  EXPECT_TRUE(p->Reloaded());
  pm.PutPage(p);
  EXPECT_FALSE(p->Reloaded());
}

TEST(ABSPageManager, UncommittedChangeIsPrivateToItsSession) {
  TMapPageManager pm;
  int32_t n = MakePage(pm, ptTableRecord, 1);
  TABSPage* p = pm.GetPage(1, n, ptTableRecord);
  p->PageData()[0] = 42;
  p->SetIsDirty(true);
  pm.PutPage(p);
  EXPECT_EQ(pm.SharedPages().Find(n), nullptr);  // moved to session 1's dirty list
  TABSPage* q = pm.GetPage(2, n, ptTableRecord);
  EXPECT_NE(q, p);
  EXPECT_EQ(q->PageData()[0], 1);
  pm.PutPage(q);
  TABSPage* own = pm.GetPage(1, n, ptTableRecord);
  EXPECT_EQ(own, p);
  pm.PutPage(own);

  // Committing replaces session 2's unused shared copy.
  pm.ApplyChanges(1);
  EXPECT_EQ(pm.SharedPages().Count(), 1);
  TABSPage* r = pm.GetPage(2, n, ptTableRecord);
  EXPECT_EQ(r->PageData()[0], 42);
  pm.PutPage(r);
  EXPECT_EQ(pm.Store[n][DiskPageHeaderSize], 42);
}

TEST(ABSPageManager, RollbackReleasesAddedPagesAndDropsChanges) {
  TMapPageManager pm;
  int32_t kept = MakePage(pm, ptTableRecord, 1);
  TABSPage* a = pm.AddPage(1, ptTableBlob);
  TABSPage* b = pm.AddPage(1, ptTableBlob);
  int32_t na = a->PageNo(), nb = b->PageNo();
  EXPECT_EQ(NativeErrorOf([&] { pm.CancelChanges(1); }), 20088);  // still in use
  pm.PutPage(a);
  pm.PutPage(b);
  pm.RemovePage(1, kept);
  TABSPage* k = pm.GetPage(1, kept, ptTableRecord);
  k->PageData()[0] = 9;
  k->SetIsDirty(true);
  pm.PutPage(k);
  EXPECT_TRUE(pm.HasSessionChanges(1));
  pm.CancelChanges(1);
  EXPECT_FALSE(pm.HasSessionChanges(1));
  EXPECT_TRUE(pm.Free.count(na) && pm.Free.count(nb));
  EXPECT_TRUE(pm.Used.count(kept));
  TABSPage* again = pm.GetPage(1, kept, ptTableRecord);
  EXPECT_EQ(again->PageData()[0], 1);
  pm.PutPage(again);
}

TEST(ABSPageManager, CommitRemovesAndWritesInPageOrder) {
  TMapPageManager pm;
  int32_t gone = MakePage(pm, ptTableRecord, 1);
  TABSPage* x = pm.AddPage(0, ptTableRecord);
  TABSPage* y = pm.AddPage(0, ptTableRecord);
  pm.PutPage(y);
  pm.PutPage(x);
  pm.RemovePage(0, gone);
  int writes = pm.Writes;
  pm.ApplyChanges(0);
  EXPECT_EQ(pm.Writes - writes, 2);
  EXPECT_TRUE(pm.Free.count(gone));
  EXPECT_EQ(pm.SharedPages().Find(gone), nullptr);
  // A session that only read writes nothing.
  TABSPage* r = pm.GetPage(0, x->PageNo(), AnyPageType);
  pm.PutPage(r);
  writes = pm.Writes;
  pm.ApplyChanges(0);
  EXPECT_EQ(pm.Writes, writes);
}

// The commit refuses while the session holds a shared page; what counts is
// the holder of each page at the time, across sessions and pages that left
// the cache while held.
TEST(ABSPageManager, CommitRefusesOnlyWhileTheSessionHoldsASharedPage) {
  TMapPageManager pm;
  int32_t a = MakePage(pm, ptTableRecord, 1);
  int32_t b = MakePage(pm, ptTableRecord, 2);
  TABSPage* p = pm.GetPage(1, a, AnyPageType);
  pm.PutPage(p);
  TABSPage* q = pm.GetPage(2, a, AnyPageType);  // the same page, now held by session 2
  pm.ApplyChanges(1);
  EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(2); }), 20152);
  TABSPage* r = pm.GetPage(2, b, AnyPageType);
  pm.PutPage(q);
  EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(2); }), 20152);
  pm.PutPage(r);
  pm.ApplyChanges(2);

  // Session 3 holds b while session 4 removes it: the held copy leaves the
  // cache, so it no longer counts, neither before nor after its release.
  TABSPage* held = pm.GetPage(3, b, AnyPageType);
  pm.RemovePage(4, b);
  pm.ApplyChanges(4);
  EXPECT_EQ(pm.SharedPages().Find(b), nullptr);
  pm.PutPage(held);
  pm.ApplyChanges(3);
  TABSPage* again = pm.GetPage(3, a, AnyPageType);
  EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(3); }), 20152);
  pm.PutPage(again);
  pm.ApplyChanges(3);
  EXPECT_FALSE(pm.HasUncommittedPages());
}

TEST(ABSPageManager, FailedWriteKeepsTheUnwrittenPagesInTheSession) {
  TMapPageManager pm;
  std::vector<int32_t> n;
  for (int i = 0; i < 5; ++i) {
    TABSPage* p = pm.AddPage(0, ptTableRecord);
    p->PageData()[0] = uint8_t(10 + i);
    n.push_back(p->PageNo());
    pm.PutPage(p);
  }
  pm.FailWrites.insert(n[2]);
  EXPECT_EQ(NativeErrorOf([&] { pm.ApplyChanges(0); }), 2);
  EXPECT_TRUE(pm.Store.count(n[0]) && pm.Store.count(n[1]));
  EXPECT_FALSE(pm.Store.count(n[2]) || pm.Store.count(n[3]));
  EXPECT_NE(pm.SharedPages().Find(n[1]), nullptr);
  EXPECT_EQ(pm.SharedPages().Find(n[2]), nullptr);
  TABSPage* kept = pm.GetPage(0, n[3], AnyPageType);  // still the session's own copy
  EXPECT_TRUE(kept->IsDirty());
  pm.PutPage(kept);
  pm.FailWrites.clear();
  pm.ApplyChanges(0);
  EXPECT_FALSE(pm.HasSessionChanges(0));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(pm.Store[n[size_t(i)]][DiskPageHeaderSize], 10 + i) << i;
}

TEST(ABSPageManager, EvictionSkipsPagesInUse) {
  TMapPageManager pm(3);
  std::vector<int32_t> n;
  for (int i = 0; i < 4; ++i) n.push_back(MakePage(pm, ptTableRecord, uint8_t(i)));
  ASSERT_EQ(pm.SharedPages().Count(), 3);             // the fourth was not cached
  TABSPage* held = pm.GetPage(0, n[0], AnyPageType);  // least recently used, kept in use
  TABSPage* p = pm.GetPage(0, n[3], AnyPageType);     // read: the cache holds 4
  pm.PutPage(p);
  EXPECT_EQ(pm.SharedPages().Count(), 3);
  EXPECT_NE(pm.SharedPages().Find(n[0]), nullptr);
  EXPECT_EQ(pm.SharedPages().Find(n[1]), nullptr);  // next least recently used
  pm.PutPage(held);
}

// Evicted pages hand their buffers to the next reads: every read must show
// its own page's bytes, whole, also after a failed read into such a buffer.
TEST(ABSPageManager, ReadsIntoEvictedBuffersShowOnlyTheirOwnPage) {
  TMapPageManager pm(0);  // a commit caches nothing
  std::vector<int32_t> n;
  for (int i = 0; i < 6; ++i) n.push_back(MakePage(pm, ptTableRecord, uint8_t(10 + i)));
  for (int32_t m : n) pm.Store[m][size_t(pm.PageSize() - 1)] = uint8_t(m * 3 + 1);  // a distinct last byte
  pm.SetCacheCapacity(2);
  pm.FailReads.insert(n[4]);
  int reads = 0;
  for (int round = 0; round < 5; ++round) {
    for (size_t i = 0; i < n.size(); ++i) {
      if (n[i] == n[4] && round < 3) {
        EXPECT_EQ(NativeErrorOf([&] { pm.GetPage(0, n[i], ptTableRecord); }), 20299);
        EXPECT_EQ(pm.SharedPages().Find(n[i]), nullptr);
        continue;
      }
      if (round == 3) pm.FailReads.clear();
      TABSPage* p = pm.GetPage(0, n[i], ptTableRecord);
      ++reads;
      EXPECT_EQ(p->PageData()[0], 10 + i) << round;
      EXPECT_EQ(p->PageBuffer()[pm.PageSize() - 1], uint8_t(n[i] * 3 + 1)) << round;
      pm.PutPage(p);
      EXPECT_LE(pm.SharedPages().Count(), 2);
    }
  }
  EXPECT_GT(reads, 20);
}

// Buffers kept from evicted pages are of the page size they were read at:
// after a change of geometry none of them may receive a larger page.
TEST(ABSPageManager, KeptBuffersAreNotReusedAtAnotherPageSize) {
  TMapPageManager pm(0);
  std::vector<int32_t> small;
  for (int i = 0; i < 4; ++i) small.push_back(MakePage(pm, ptTableRecord, uint8_t(i)));
  pm.SetCacheCapacity(1);
  for (int32_t m : small) pm.PutPage(pm.GetPage(0, m, ptTableRecord));  // evictions keep buffers
  pm.SetCacheCapacity(0);
  pm.SetGeometry(2048);
  for (auto& [n, bytes] : pm.Store) bytes.assign(2048, uint8_t(n + 100));
  pm.SetCacheCapacity(1);
  for (int round = 0; round < 2; ++round) {
    for (int32_t m : small) {
      TABSPage* p = pm.GetPage(0, m, AnyPageType);
      EXPECT_EQ(p->BufferSize(), 2048);
      EXPECT_EQ(p->PageBuffer()[2047], uint8_t(m + 100));
      pm.PutPage(p);
    }
  }
}

// Buffers of dropped and of committed pages the cache does not take are
// kept for later pages, but no more than the cache holds (at least 16).
TEST(ABSPageManager, KeptBuffersAreBoundedByTheCacheSize) {
  struct {
    int32_t Capacity;
    size_t Kept;
  } cases[] = {{40, 40}, {0, 16}};
  for (auto& c : cases) {
    TMapPageManager pm(c.Capacity);
    auto addPages = [&](int count) {
      for (int i = 0; i < count; ++i) pm.PutPage(pm.AddPage(0, ptTableBlob));
    };
    addPages(100);
    pm.CancelChanges(0);
    EXPECT_EQ(pm.SpareBufferCount(), c.Kept) << c.Capacity;
    addPages(100);  // takes no kept buffer: this manager allocates its own
    pm.ApplyChanges(0);
    EXPECT_EQ(pm.SpareBufferCount(), c.Kept) << c.Capacity;
    EXPECT_EQ(pm.SharedPages().Count(), c.Capacity);
  }
}

}  // namespace
}  // namespace qd4
