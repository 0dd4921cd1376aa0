#include "script/fs_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "platform/rtl/Sanitizers.h"

#if QD4_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace qd4 {

namespace {
constexpr size_t kFirstBlock = 16 << 10, kMaxBlock = 1 << 20;
thread_local TfsPool* CurrentPool = nullptr;
}  // namespace

#if QD4_ASAN
void TfsPool::Poison(void* p, size_t bytes) { ASAN_POISON_MEMORY_REGION(p, bytes); }

void TfsPool::Unpoison(void* p, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(p, bytes); }
#endif

TfsPool::~TfsPool() {
  for (const TBlock& b : FBlocks) Unpoison(b.Data.get(), b.Size);
}

// Large blocks are mapped apart from the heap: a large piece handed back to
// the heap makes it first merge every small free piece in its bins, which
// after a big build is a walk over a good part of the heap.
char* TfsPool::TBlock::Take(size_t size) {
  if (size < kMapBlock) return new char[size];
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
#if QD4_ASAN
  // Objects in the block point to heap memory: the leak checker must scan it.
  __lsan_register_root_region(p, size);
#endif
  return static_cast<char*>(p);
}

void TfsPool::TBlock::TFreeBlock::operator()(char* p) const {
  if (Size < kMapBlock) {
    delete[] p;
    return;
  }
#if QD4_ASAN
  __lsan_unregister_root_region(p, Size);
#endif
  ::munmap(p, Size);
}

void TfsPool::Rewind() {
  for (TFree*& list : FFree) list = nullptr;
  for (const TBlock& b : FBlocks) Poison(b.Data.get(), b.Size);
  FCurrent = 0;
  FNext = FEnd = nullptr;
  if (!FBlocks.empty()) {
    FNext = FBlocks[0].Data.get();
    FEnd = FNext + FBlocks[0].Size;
  }
}

void TfsPool::NextBlock(size_t bytes) {
  // A block left from before a rewind is used again when it is large enough.
  while (FCurrent + 1 < FBlocks.size()) {
    const TBlock& b = FBlocks[++FCurrent];
    if (b.Size >= bytes) {
      FNext = b.Data.get();
      FEnd = FNext + b.Size;
      return;
    }
  }
  size_t size = FBlocks.empty() ? kFirstBlock : std::min(FBlocks.back().Size * 2, kMaxBlock);
  size = std::max(size, bytes);
  // new char[] and mapped pages are aligned for any fundamental type (16 here).
  FBlocks.push_back({TBlock::TData(TBlock::Take(size), TBlock::TFreeBlock{size}), size});
  FCurrent = FBlocks.size() - 1;
  FNext = FBlocks.back().Data.get();
  FEnd = FNext + size;
  Poison(FNext, size);
}

TfsPoolScope::TfsPoolScope() : FPool(TfsPool::Create()), FOuter(CurrentPool) { CurrentPool = FPool; }

TfsPoolScope::~TfsPoolScope() {
  CurrentPool = FOuter;
  FPool->Release();
}

TfsPool* TfsPoolScope::Current() { return CurrentPool; }

}  // namespace qd4
