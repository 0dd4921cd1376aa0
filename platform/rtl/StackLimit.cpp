#include "platform/rtl/StackLimit.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

// glibc: the top of the main thread's stack.
extern "C" void* __libc_stack_end;

namespace qd4 {

namespace {
// The lowest address of the calling thread's stack and its size; nil and 0
// when unknown.  The main thread's is its top less the size limit, at or
// above the real one: asking pthread_getattr_np for it reads and parses
// /proc/self/maps, which would cost every script run.
struct TStack {
  const char* Lowest = nullptr;
  size_t Size = 0;
};

// An unlimited main stack grows as long as memory lasts: it counts as this.
constexpr size_t kUnlimitedStack = size_t{256} << 20;

TStack FindStack() {
  TStack s;
  const char* top = static_cast<const char*>(__libc_stack_end);
  rlimit lim{};
  if (getpid() == gettid() && top && getrlimit(RLIMIT_STACK, &lim) == 0) {
    const size_t size = lim.rlim_cur == RLIM_INFINITY ? kUnlimitedStack : size_t(lim.rlim_cur);
    if (size < reinterpret_cast<uintptr_t>(top)) {
      s.Lowest = top - size;
      s.Size = size;
      return s;
    }
  }
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
      s.Lowest = static_cast<const char*>(addr);
      s.Size = size;
    }
    pthread_attr_destroy(&attr);
  }
  return s;
}

const TStack& ThreadStack() {
  thread_local const TStack stack = FindStack();
  return stack;
}
}  // namespace

const char* LowestStackAddress() { return ThreadStack().Lowest; }

const char* StackLimitFrom(const char* here) {
  size_t budget = 1u << 20;
  const char* lowest = LowestStackAddress();
  if (lowest && here > lowest) budget = static_cast<size_t>(here - lowest) / 2;
  return here - budget;
}

const char* StackFloor() {
  const char* floor = detail::tStackFloor;
  return floor ? floor : detail::FindStackFloor();
}

const char* detail::FindStackFloor() {
  const TStack& s = ThreadStack();
  const char* here = StackPointer();
  const char* floor;
  if (s.Lowest && here > s.Lowest) {
    const size_t reserve = std::min(std::clamp<size_t>(s.Size / 8, size_t{64} << 10, size_t{1} << 20), s.Size / 2);
    floor = s.Lowest + reserve;
  } else {
    floor = here - (size_t{1} << 20);
  }
  tStackFloor = floor;
  return floor;
}

void RaiseStackOverflow() { throw EStackOverflow(u"Stack overflow"); }

}  // namespace qd4
