// The process heap, counted, and a bound on how far one thread's work may grow it.
//
// Every operator new and delete of the process (this unit replaces them)
// counts the bytes of the blocks it hands out and takes back.  A thread may
// bound the count for the time a piece of work runs (THeapBound): an
// allocation on that thread which would take the count past the bound fails
// as if memory had run out, with std::bad_alloc (nullptr from the nothrow
// forms), before anything is asked of the system.  Other threads, and the same
// thread outside the bound, allocate as usual; blocks from malloc itself are
// not counted.  Once the bound has refused one, a reserve above it (an
// eighth of the bound, 1 to 64 MiB) serves the code that reports and handles
// the failure, until the count is back a reserve's width under the bound: a
// second refusal comes only when the reserve is used up too.
#pragma once

#include <cstddef>

namespace qd4 {

// Bytes in operator-new blocks now, all threads together.
size_t HeapInUse();

// Bounds the calling thread's allocations while it lives: the count may grow
// by at most Bytes over what it held when the bound was made.  0 sets no
// bound.  A bound made while the thread already has one leaves that one.
class THeapBound {
 public:
  explicit THeapBound(size_t Bytes);
  ~THeapBound();
  THeapBound(const THeapBound&) = delete;
  THeapBound& operator=(const THeapBound&) = delete;

 private:
  bool FSet = false;
};

// Lifts the calling thread's bound while it lives, for the few bytes that
// reporting a refused allocation takes; the bound comes back after it.
class THeapBoundPause {
 public:
  THeapBoundPause();
  ~THeapBoundPause();
  THeapBoundPause(const THeapBoundPause&) = delete;
  THeapBoundPause& operator=(const THeapBoundPause&) = delete;

 private:
  size_t FSaved;
};

// True while the calling thread has a bound in force.
bool HeapBounded();

}  // namespace qd4
