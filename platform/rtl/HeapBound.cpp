#include "platform/rtl/HeapBound.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace qd4 {

namespace {

std::atomic<size_t> gInUse{0};

// The calling thread's bound: the count it may not pass (0 for none), and
// the reserve that opens above it once an allocation has been refused, so
// that the error and the code that handles it still get their few bytes; it
// closes when the count is back a reserve's width under the bound.
struct TBound {
  size_t Limit = 0;
  size_t Reserve = 0;
  bool Drawing = false;
};
thread_local TBound tBound;

bool Allowed(size_t n) {
  TBound& b = tBound;
  const size_t used = gInUse.load(std::memory_order_relaxed);
  if (n > b.Limit + b.Reserve || used > b.Limit + b.Reserve - n) {
    b.Drawing = true;
    return false;
  }
  const size_t after = used + n;
  if (!b.Drawing) {
    if (after <= b.Limit) return true;
    b.Drawing = true;
    return false;
  }
  // A count that wavers about the bound while the error is handled must not
  // close the reserve under the handler.
  if (after + b.Reserve <= b.Limit) b.Drawing = false;
  return true;
}

// What a block holds is what the allocator says it holds, so that the same
// figure goes in and out whatever size the caller names at delete.
inline void* Take(size_t n, size_t align) {
  if (tBound.Limit && !Allowed(n)) [[unlikely]]
    return nullptr;
  if (n == 0) n = 1;
  void* p = nullptr;
  for (;;) {
    if (align <= alignof(std::max_align_t)) p = std::malloc(n);
    else if (posix_memalign(&p, align, n) != 0) p = nullptr;
    if (p) break;
    std::new_handler h = std::get_new_handler();
    if (!h) return nullptr;
    h();
  }
  gInUse.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  return p;
}

inline void Give(void* p) noexcept {
  if (!p) return;
  gInUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

inline void* TakeOrThrow(size_t n, size_t align) {
  void* p = Take(n, align);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

size_t HeapInUse() { return gInUse.load(std::memory_order_relaxed); }

THeapBound::THeapBound(size_t Bytes) {
  if (tBound.Limit || !Bytes) return;
  // An eighth of the bound, at least 1 MiB and at most 64 MiB.
  constexpr size_t kMiB = size_t(1) << 20;
  const size_t reserve = std::clamp(Bytes / 8, kMiB, 64 * kMiB);
  const size_t base = HeapInUse();
  const size_t room = SIZE_MAX - base - reserve;
  tBound = {Bytes > room ? base + room : base + Bytes, reserve, false};
  FSet = true;
}

THeapBound::~THeapBound() {
  if (FSet) tBound = {};
}

THeapBoundPause::THeapBoundPause() : FSaved(tBound.Limit) { tBound.Limit = 0; }
THeapBoundPause::~THeapBoundPause() { tBound.Limit = FSaved; }

bool HeapBounded() { return tBound.Limit != 0; }

}  // namespace qd4

// The replaceable allocation functions ([new.delete]): all of them, so that no
// form falls back to the library's own and misses the count.
void* operator new(size_t n) { return qd4::TakeOrThrow(n, 0); }
void* operator new[](size_t n) { return qd4::TakeOrThrow(n, 0); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return qd4::Take(n, 0); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return qd4::Take(n, 0); }
void* operator new(size_t n, std::align_val_t a) { return qd4::TakeOrThrow(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a) { return qd4::TakeOrThrow(n, size_t(a)); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return qd4::Take(n, size_t(a)); }
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return qd4::Take(n, size_t(a)); }

void operator delete(void* p) noexcept { qd4::Give(p); }
void operator delete[](void* p) noexcept { qd4::Give(p); }
void operator delete(void* p, size_t) noexcept { qd4::Give(p); }
void operator delete[](void* p, size_t) noexcept { qd4::Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { qd4::Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { qd4::Give(p); }
void operator delete(void* p, std::align_val_t) noexcept { qd4::Give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { qd4::Give(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { qd4::Give(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { qd4::Give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { qd4::Give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { qd4::Give(p); }
