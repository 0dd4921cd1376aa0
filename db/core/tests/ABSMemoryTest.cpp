/*
 * Checks the memory manager and the overlapping copy helper SafeMove. Tests obtain, resize and
 * free blocks while following TotalMemAllocated, which counts the requested bytes and must be
 * unchanged after a refused request. Failures arrive as EABSException, and Catch hands the
 * exception back so that its native code and text can be checked. Each test makes its own manager
 * except the last, which also looks at the engine's shared one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"

namespace qd4 {
namespace {

// Returns the exception by value, so a test can look at both code and message. If f raises
// nothing, the failure is recorded and code 0 comes back. Exceptions of other types pass through.
template <class F>
EABSException Catch(F f) {
  try {
    f();
  } catch (const EABSException& e) {
    return e;
  }
  ADD_FAILURE() << "no EABSException raised";
  return EABSException(0, u"none");
}

TEST(ABSMemory, ZeroRequestRefusedAndAllocMemZeroes) {
  TABSMemoryManager mm;
  EXPECT_EQ(Catch([&] { mm.GetMem(0); }).NativeError(), 30286);
  void* p = mm.AllocMem(1);
  EXPECT_EQ(*static_cast<uint8_t*>(p), 0);
  // Only the byte asked for is counted, not what the manager adds, such as the guard tail.
  EXPECT_EQ(mm.TotalMemAllocated(), 1);
  mm.FreeAndNillMem(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(ABSMemory, OversizeAndNegativeRequestsRefused) {
  TABSMemoryManager mm;
  // The sizes are one above the 32-bit maximum, 2^40 and a negative one. The low 32 bits of 2^40
  // are all zero, so a size cut to 32 bits would look like a zero request and give another code.
  for (int64_t n : {int64_t(INT32_MAX) + 1, int64_t(1) << 40, int64_t(-5)}) {
    EABSException e = Catch([&] { mm.GetMem(n); });
    EXPECT_EQ(e.NativeError(), 30015);
    EXPECT_EQ(mm.TotalMemAllocated(), 0);
  }
}

TEST(ABSMemory, LimitIsEnforcedAndReleasedByFree) {
  TABSMemoryManager mm(100);
  void* a = mm.GetMem(60);
  // 60 + 60 = 120 would pass the limit of 100. The refused request must leave the total at 60, and
  // the same size fits again once the first block is freed.
  EABSException e = Catch([&] { mm.GetMem(60); });
  EXPECT_EQ(e.NativeError(), 30004);
  EXPECT_NE(e.Message().find(u"Limit = 100 bytes"), UnicodeString::npos);
  EXPECT_EQ(mm.TotalMemAllocated(), 60);
  mm.FreeAndNillMem(a);
  void* b = mm.GetMem(60);
  EXPECT_EQ(mm.TotalMemAllocated(), 60);
  mm.FreeMem(b);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(ABSMemory, OverrunDetectedOnFreeAfterRelease) {
  TABSMemoryManager mm;
  uint8_t* p = static_cast<uint8_t*>(mm.GetMem(16));
  // The valid bytes are p[0] to p[15]. The stray write goes unnoticed until the block is freed.
  p[16] = 0;  // first byte of the guard tail
  EXPECT_EQ(Catch([&] { mm.FreeAndNillMem(p); }).NativeError(), 30137);
  // The error comes after the release: the pointer is already null and the total back at 0, so the
  // caller must not free again.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(ABSMemory, ForeignPointersRefused) {
  TABSMemoryManager mm;
  std::vector<uint8_t> foreign(64, 0x11);
  // Pointing 32 bytes into the 64 leaves the test's own memory on both sides, for a manager that
  // inspects the bytes around a pointer.
  void* p = foreign.data() + 32;
  EXPECT_EQ(Catch([&] { mm.FreeAndNillMem(p); }).NativeError(), 30001);
  // A pointer the manager doesn't know is left as it was, unlike the one with a damaged tail.
  EXPECT_EQ(p, foreign.data() + 32);
  EABSException r = Catch([&] { mm.ReallocMem(p, 10); });
  EXPECT_EQ(r.NativeError(), 30014);
  EXPECT_NE(r.Message().find(u"Invalid pointer"), UnicodeString::npos);
  EXPECT_EQ(Catch([&] { mm.GetMemoryBufferSize(p); }).NativeError(), 30005);
  EXPECT_EQ(mm.GetMemoryBufferSize(nullptr), 0);
}

TEST(ABSMemory, FreeMemLeavesCallerPointer) {
  TABSMemoryManager mm;
  void* p = mm.GetMem(32);
  void* copy = p;
  mm.FreeMem(p);
  // Only the address is compared. The block is gone, so the pointer must not be followed.
  EXPECT_EQ(p, copy);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(ABSMemory, ReallocKeepsPrefixAndClearsTail) {
  TABSMemoryManager mm;
  uint8_t* p = static_cast<uint8_t*>(mm.GetMem(10));
  // A non-zero fill tells kept bytes from cleared ones: after growing from 10 to 20, bytes 0 to 9
  // stay 0xAB and 10 to 19 are zero.
  std::memset(p, 0xAB, 10);
  mm.ReallocMemAndClearTail(p, 20);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 20);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0xAB) << i;
  for (int i = 10; i < 20; ++i) EXPECT_EQ(p[i], 0) << i;
  mm.ReallocMem(p, 5);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(p[i], 0xAB) << i;
  EXPECT_EQ(mm.TotalMemAllocated(), 5);
  mm.FreeAndNillMem(p);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(ABSMemory, ReallocOverLimitKeepsOldBlock) {
  TABSMemoryManager mm(50);
  uint8_t* p = static_cast<uint8_t*>(mm.GetMem(30));
  p[0] = 7;
  // 40 alone is below the limit of 50, but the old 30 bytes still count while the new block is
  // requested, and 30 + 40 = 70. The caller keeps a valid old block after the failure.
  EXPECT_EQ(Catch([&] { mm.ReallocMem(p, 40); }).NativeError(), 30014);
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(mm.TotalMemAllocated(), 30);
  mm.FreeAndNillMem(p);
}

TEST(ABSMemory, SafeMoveOverlapsBothWays) {
  struct Case {
    int src, dst, count;
  } cases[] = {{0, 1, 8}, {1, 0, 8}, {0, 3, 8}, {4, 0, 8}, {0, 8, 4}};
  for (const Case& c : cases) {
    uint8_t buf[16], ref[16];
    for (int i = 0; i < 16; ++i) buf[i] = ref[i] = uint8_t(i + 1);
    SafeMove(buf + c.src, buf + c.dst, c.count);
    uint8_t tmp[16];
    // The expected result goes through a separate buffer, so it doesn't depend on copy direction.
    // For {0, 1, 8} the buffer 1, 2, 3... becomes 1, 1, 2... up to 8, then 10.
    std::memcpy(tmp, ref + c.src, size_t(c.count));
    std::memcpy(ref + c.dst, tmp, size_t(c.count));
    EXPECT_EQ(std::memcmp(buf, ref, 16), 0) << c.src << "->" << c.dst;
  }
}

TEST(ABSMemory, CounterStaysExactUnderConcurrentUse) {
  TABSMemoryManager mm;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&mm, t] {
      for (int i = 0; i < 500; ++i) {
        // Sizes run from 1 to 64, shifted by t so that threads differ at the same step. Each round
        // ends with a free, so any lost counter update would leave a total other than 0.
        void* p = mm.AllocMem(1 + (i + t) % 64);
        mm.ReallocMem(p, 100);
        mm.FreeAndNillMem(p);
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(ABSMemory, EngineInstanceHasNoLimitAndReportsFreeMemory) {
  // A maximum of 0 stands for no limit. With a limit, the reported free memory can't exceed it, as
  // checked below.
  EXPECT_EQ(EngineMemoryManager().MaxMemorySize(), 0);
  EXPECT_GT(EngineMemoryManager().GetFreeMemorySize(), 0);
  TABSMemoryManager limited(1000);
  EXPECT_LE(limited.GetFreeMemorySize(), 1000);
}

}  // namespace
}  // namespace qd4
