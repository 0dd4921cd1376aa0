#include <gtest/gtest.h>

#include <new>
#include <thread>
#include <vector>

#include "platform/rtl/HeapBound.h"

namespace qd4 {
namespace {

constexpr size_t kMiB = size_t(1) << 20;

// ::operator new itself, which no compiler may leave out as it may a new-expression.
void* Take(size_t n) { return ::operator new(n); }
void Give(void* p) { ::operator delete(p); }

TEST(HeapBound, CountsWhatNewGivesAndDeleteTakesBack) {
  const size_t before = HeapInUse();
  void* p = Take(3 * kMiB);
  EXPECT_GE(HeapInUse(), before + 3 * kMiB);
  void* a = ::operator new(1000, std::align_val_t(4096));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4096, 0u);
  Give(p);
  ::operator delete(a, std::align_val_t(4096));
  EXPECT_LT(HeapInUse(), before + kMiB);
}

TEST(HeapBound, RefusesPastTheBoundOnItsThreadOnly) {
  void* other = nullptr;
  {
    THeapBound bound(4 * kMiB);
    EXPECT_TRUE(HeapBounded());
    EXPECT_THROW(Take(8 * kMiB), std::bad_alloc);
    EXPECT_EQ(::operator new(8 * kMiB, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](SIZE_MAX / 2, std::nothrow), nullptr);
    void* small = Take(kMiB);
    Give(small);
    // Another thread is not bound.
    std::thread([&] { other = Take(16 * kMiB); }).join();
    // Nor is this one while paused, and a bound inside the bound keeps the outer one.
    {
      THeapBoundPause pause;
      EXPECT_FALSE(HeapBounded());
      Give(Take(8 * kMiB));
    }
    {
      THeapBound inner(64 * kMiB);
      EXPECT_THROW(Take(8 * kMiB), std::bad_alloc);
    }
    EXPECT_THROW(Take(8 * kMiB), std::bad_alloc);
  }
  EXPECT_FALSE(HeapBounded());
  ASSERT_NE(other, nullptr);
  Give(other);
  Give(Take(8 * kMiB));
}

// Small blocks up to the bound: the one that passes it is refused, then the
// reserve serves the code that handles the failure, until it is used up too;
// freeing a reserve's width under the bound closes it again.
TEST(HeapBound, ReserveOpensAfterARefusalAndClosesWhenMemoryComesBack) {
  std::vector<void*> blocks;
  blocks.reserve(100000);
  const size_t block = 4096;
  auto fill = [&] {
    for (;;) {
      void* p = ::operator new(block, std::nothrow);
      if (!p) return;
      blocks.push_back(p);
    }
  };
  {
    THeapBound bound(16 * kMiB);  // a reserve of 2 MiB
    fill();
    const size_t atBound = blocks.size();
    EXPECT_GE(atBound * block, 15 * kMiB);
    fill();  // the reserve
    const size_t inReserve = blocks.size() - atBound;
    EXPECT_GE(inReserve * block, kMiB);
    EXPECT_LE(inReserve * block, 2 * kMiB);
    // Under the bound again, but not a reserve's width under it: still open.
    for (size_t i = 0; i < inReserve + 10; ++i) {
      Give(blocks.back());
      blocks.pop_back();
    }
    Give(Take(block));
    EXPECT_EQ(::operator new(4 * kMiB, std::nothrow), nullptr);
    // Well under it, the bound is the bound again.
    for (size_t i = 0; i < 1500; ++i) {
      Give(blocks.back());
      blocks.pop_back();
    }
    Give(Take(block));
    Give(Take(3 * kMiB));
    EXPECT_EQ(::operator new(8 * kMiB, std::nothrow), nullptr);
    for (void* p : blocks) Give(p);
  }
}

}  // namespace
}  // namespace qd4
