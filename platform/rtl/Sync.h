// Time since start-up, sleeping, and the recursive lock of the platform.
#pragma once

#include <cstdint>
#include <mutex>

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

  void Enter() { FMutex.lock(); }
  void Leave() { FMutex.unlock(); }
  bool TryEnter() { return FMutex.try_lock(); }

 private:
  std::recursive_mutex FMutex;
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
