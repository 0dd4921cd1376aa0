/*
 * Keeps freed blocks in small stacks, one for each 16-byte size class, and hands them out again
 * before asking the heap. New and delete both work out the class from Size, so a block must be
 * freed with the size it was requested with.
 */
#include "platform/classes/BlockCache.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/rtl/Sanitizers.h"

namespace qd4 {

namespace {

// Freed blocks by size (16-byte steps), a few of each size.
class TBlockCache {
 public:
  static constexpr size_t kStep = 16, kSizes = 128, kKeep = 8;

  // Rounds up: 17 bytes give class 2, 2032 give 127, the last one cached, and 2033 give 128, which
  // goes to the heap.
  static size_t SizeClass(size_t Size) { return (Size + kStep - 1) / kStep; }

  void* Take(size_t Class) {
    void* p = nullptr;
    Lock();
    if (FCount[Class] > 0) p = FBlocks[Class][--FCount[Class]];
    Unlock();
    return p;
  }
  // False means the stack is full and the caller still owns the block.
  bool Give(size_t Class, void* Block) {
    Lock();
    const bool kept = FCount[Class] < kKeep;
    if (kept) FBlocks[Class][FCount[Class]++] = Block;
    Unlock();
    return kept;
  }

 private:
  void Lock() {
    while (FLock.test_and_set(std::memory_order_acquire)) {
    }
  }
  void Unlock() { FLock.clear(std::memory_order_release); }

  std::atomic_flag FLock = ATOMIC_FLAG_INIT;
  uint8_t FCount[kSizes] = {};
  void* FBlocks[kSizes][kKeep] = {};
};

constinit TBlockCache gBlocks;

#if QD4_ASAN
constexpr bool kCacheBlocks = false;
#else
constexpr bool kCacheBlocks = true;
#endif

}  // namespace

void* CachedBlockNew(size_t Size) {
  const size_t c = TBlockCache::SizeClass(Size);
  if (!kCacheBlocks || c >= TBlockCache::kSizes) return ::operator new(Size);
  if (void* p = gBlocks.Take(c)) return p;
  // Allocates the whole class size, since the block may later serve a larger request of its class:
  // 20 bytes take 32.
  return ::operator new(c* TBlockCache::kStep);
}

void CachedBlockDelete(void* Block, size_t Size) noexcept {
  if (!Block) return;
  const size_t c = TBlockCache::SizeClass(Size);
  if (!kCacheBlocks || c >= TBlockCache::kSizes) {
    ::operator delete(Block, Size);
    return;
  }
  if (!gBlocks.Give(c, Block)) ::operator delete(Block, c* TBlockCache::kStep);
}

}  // namespace qd4
