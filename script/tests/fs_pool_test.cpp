#include "script/fs_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>

#include "script/fs_isymbols.h"

namespace qd4 {
namespace {

TEST(FsPool, BlocksGrowAndRewindHandsMemoryOutAgain) {
  TfsPool* pool = TfsPool::Create();
  void* first = pool->Allocate(24);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
  std::set<char*> seen{static_cast<char*>(first)};
  // Far more than one block, and one request larger than any block.
  for (int i = 0; i < 20000; ++i) {
    auto* p = static_cast<char*>(pool->Allocate(static_cast<size_t>(1 + i % 100)));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    p[0] = 'x';
    EXPECT_TRUE(seen.insert(p).second);
  }
  auto* big = static_cast<char*>(pool->Allocate(3 << 20));
  big[(3 << 20) - 1] = 'y';
  // A piece given back goes to the next request of its size class only.
  void* piece = pool->Allocate(40);
  pool->Recycle(piece, 40);
  EXPECT_NE(pool->Allocate(64), piece);
  EXPECT_EQ(pool->Allocate(33), piece);
  EXPECT_NE(pool->Allocate(40), piece);
  pool->Recycle(big, 3 << 20);  // too large to keep: never handed out again
  EXPECT_NE(pool->Allocate(3 << 20), big);
  pool->Rewind();
  EXPECT_EQ(pool->Allocate(8), first);
  EXPECT_TRUE(pool->Unshared());
  pool->Release();
}

// A thing the scope's pool hands out, with a text that owns heap memory.
struct TThing : TfsItemList {
  explicit TThing(bool fail = false) : Text(100, u't') {
    if (fail) throw std::runtime_error("no");
  }
  UnicodeString Text;
};

TEST(FsPool, ProgramObjectsOutliveTheirScopeAndNest) {
  EXPECT_EQ(TfsPoolScope::Current(), nullptr);
  std::unique_ptr<TThing> kept;
  auto* list = new TfsItemList;  // made outside any scope: from the heap
  {
    TfsPoolScope outer;
    TfsPool* pool = TfsPoolScope::Current();
    ASSERT_NE(pool, nullptr);
    kept.reset(new TThing);
    for (int i = 0; i < 1000; ++i) list->Add(new TThing);
    EXPECT_THROW(new TThing(true), std::runtime_error);  // its memory goes back to the pool
    {
      TfsPoolScope inner;
      EXPECT_NE(TfsPoolScope::Current(), pool);
      list->Add(new TThing);
    }
    EXPECT_EQ(TfsPoolScope::Current(), pool);
    list->Items().erase(list->Items().begin());  // one by one, before the rest
  }
  EXPECT_EQ(TfsPoolScope::Current(), nullptr);
  EXPECT_EQ(kept->Text, UnicodeString(100, u't'));
  EXPECT_EQ(list->Count(), 1000);
  EXPECT_EQ(static_cast<TThing*>(list->Item(999))->Text.size(), 100u);
  delete list;
  kept.reset();
}

}  // namespace
}  // namespace qd4
