/*
 * Reads the steady clock and suspends threads; the 32-bit tick count is the low half of the 64-bit
 * one, so both share one clock.
 */
#include "platform/rtl/Sync.h"

#include <chrono>
#include <thread>

namespace qd4 {

uint64_t GetTickCount64() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t GetTickCount() { return static_cast<uint32_t>(GetTickCount64()); }

void Sleep(uint32_t ms) {
  if (ms == 0) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace qd4
