// Time since start-up, sleeping, and the recursive lock of the platform.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qd4 {

// Milliseconds of a monotonic clock (not the wall clock, so it never jumps
// back).  GetTickCount wraps at 2^32 (about 49.7 days): compare ticks by
// unsigned difference, now - start.
uint32_t GetTickCount();
uint64_t GetTickCount64();

// Suspends the calling thread for at least ms milliseconds; 0 only yields.
void Sleep(uint32_t ms);

// A recursive lock: the thread that holds it may enter again and must leave
// as often as it entered.  Leave by a thread that does not hold it is
// undefined, as for std::recursive_mutex.
class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  // Entering again costs a comparison of the owner, not a call into the
  // mutex: the engine's layers take their table's lock inside one another.
  // Only the owning thread writes its own id, so a relaxed read that sees
  // it is that thread's own write.
  void Enter() {
    const std::thread::id self = std::this_thread::get_id();
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
      return;
    }
    FMutex.lock();
    FOwner.store(self, std::memory_order_relaxed);
    FDepth = 1;
  }
  void Leave() {
    if (--FDepth > 0) return;
    FOwner.store(std::thread::id(), std::memory_order_relaxed);
    FMutex.unlock();
  }
  bool TryEnter() {
    const std::thread::id self = std::this_thread::get_id();
    if (FOwner.load(std::memory_order_relaxed) == self) {
      ++FDepth;
      return true;
    }
    if (!FMutex.try_lock()) return false;
    FOwner.store(self, std::memory_order_relaxed);
    FDepth = 1;
    return true;
  }

 private:
  std::mutex FMutex;
  std::atomic<std::thread::id> FOwner{};
  int64_t FDepth = 0;  // entries of the owner; read and written by it alone
};

// Holds a critical section for the guard's lifetime (every exit path).
class TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection& cs) : FSection(cs) { FSection.Enter(); }
  ~TCriticalSectionGuard() { FSection.Leave(); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

 private:
  TCriticalSection& FSection;
};

}  // namespace qd4
