/*
 * Keeps the script heap limit as one atomic byte count, seeded from the environment on first use
 * and replaced by the setter, and raises the script's out-of-memory error.
 */
#include "script/fs_imemory.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/rtl/Exceptions.h"
#include "script/fs_imessages.h"

namespace qd4 {

namespace {

constexpr size_t kDefaultMiB = 512;

size_t FromEnvironment() {
  const char* v = std::getenv("QD4_SCRIPT_MEMORY");
  if (!v || !*v) return kDefaultMiB << 20;
  char* end = nullptr;
  const unsigned long long mib = std::strtoull(v, &end, 10);
  // Trailing text, as in "64MB", selects the default.
  if (*end || v[0] == '-') return kDefaultMiB << 20;
  // Saturates instead of overflowing the shift; 64 gives 67108864 bytes.
  return mib > (SIZE_MAX >> 20) ? SIZE_MAX : size_t(mib) << 20;
}

std::atomic<size_t>& Limit() {
  static std::atomic<size_t> limit{FromEnvironment()};
  return limit;
}

}  // namespace

size_t fsScriptMemoryLimit() { return Limit().load(std::memory_order_relaxed); }

void fsSetScriptMemoryLimit(size_t Bytes) { Limit().store(Bytes, std::memory_order_relaxed); }

void fsRaiseOutOfMemory() {
  // The error's own few bytes may not be refused by the bound it reports.
  THeapBoundPause pause;
  throw EOutOfMemory(SOutOfMemory);
}

}  // namespace qd4
