// TfsPool: memory for many small objects that mostly go together.
//
// Allocation bumps a pointer through blocks that grow to 1 MB; memory given
// back one piece at a time (Recycle) is handed out again for a request of
// the same size class, the rest goes when the pool does.  The pool counts references: whoever draws on it
// (an element of a document, a program object) holds one, and the pool's
// memory goes with the last.  A pool is not shared between threads: what
// holds references on one is made and freed by one thread at a time.
//
// Under AddressSanitizer, memory not handed out, or handed back with
// Recycle, is poisoned, so a use after free is still caught.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/rtl/Sanitizers.h"

namespace qd4 {

class TfsPool {
 public:
  // A new pool holding one reference (the caller's).
  static TfsPool* Create() {
    auto* p = new TfsPool;
    p->FRefs = 1;
    return p;
  }
  TfsPool(const TfsPool&) = delete;
  TfsPool& operator=(const TfsPool&) = delete;

  void AddRef() { ++FRefs; }
  void Release() {
    if (--FRefs == 0) delete this;
  }
  // Only one reference (the caller's) is left.
  bool Unshared() const { return FRefs == 1; }
  // Exactly n references are held.
  bool HeldBy(long n) const { return FRefs == n; }
  // n references given back at once by objects gone without a Release
  // each; the caller still holds one.
  void ReleaseMany(long n) { FRefs -= n; }

  // bytes of memory aligned to 16.
  void* Allocate(size_t bytes) {
    bytes = (bytes + 15) & ~size_t{15};
    void* p;
    if (const size_t c = bytes / 16; c < kClasses && FFree[c]) {
      TFree* f = FFree[c];
      Unpoison(f, bytes);
      FFree[c] = f->Next;
      p = f;
    } else {
      if (static_cast<size_t>(FEnd - FNext) < bytes) NextBlock(bytes);
      p = FNext;
      FNext += bytes;
      Unpoison(p, bytes);
    }
    return p;
  }
  // Memory that Allocate(bytes) gave and whose object is gone: kept for the
  // next request of its size class, poisoned (but for the link that chains
  // it) until then.
  void Recycle(void* p, size_t bytes) {
    bytes = (bytes + 15) & ~size_t{15};
    const size_t c = bytes / 16;
    if (c >= kClasses) {
      Poison(p, bytes);
      return;
    }
    auto* f = static_cast<TFree*>(p);
    f->Next = FFree[c];
    FFree[c] = f;
    Poison(static_cast<char*>(p) + 16, bytes - 16);
  }
  // Everything handed out is given back at once; the blocks stay for reuse.
  // Only for a pool that no live object draws on.
  void Rewind();

 private:
  TfsPool() = default;
  ~TfsPool();
#if QD4_ASAN
  static void Poison(void* p, size_t bytes);
  static void Unpoison(void* p, size_t bytes);
#else
  static void Poison(void*, size_t) {}
  static void Unpoison(void*, size_t) {}
#endif
  void NextBlock(size_t bytes);

  struct TBlock {
    // Blocks from this size on are mapped pages rather than heap memory.
    static constexpr size_t kMapBlock = 64 << 10;
    struct TFreeBlock {
      size_t Size;
      void operator()(char* p) const;
    };
    using TData = std::unique_ptr<char, TFreeBlock>;
    static char* Take(size_t size);
    TData Data;
    size_t Size;
  };
  // Free lists by size in 16-byte steps, chained through the pieces; larger
  // pieces are not reused.
  struct TFree {
    TFree* Next;
  };
  static constexpr size_t kClasses = 64;
  TFree* FFree[kClasses] = {};
  std::vector<TBlock> FBlocks;
  size_t FCurrent = 0;
  char* FNext = nullptr;
  char* FEnd = nullptr;
  long FRefs = 0;
};

// While a scope lives, program objects (TfsItemList and its descendants)
// made on this thread come from its own new pool; scopes nest, the innermost
// one counts.  Objects keep that pool alive after the scope ends.
class TfsPoolScope {
 public:
  TfsPoolScope();
  ~TfsPoolScope();
  TfsPoolScope(const TfsPoolScope&) = delete;
  TfsPoolScope& operator=(const TfsPoolScope&) = delete;

  // The innermost scope's pool on this thread, or null.
  static TfsPool* Current();

 private:
  TfsPool* FPool;
  TfsPool* FOuter;
};

}  // namespace qd4
