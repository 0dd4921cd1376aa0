// How far the calling thread's stack may still grow.
//
// Code that recurses over input of any depth (a script calling itself, a
// generated expression, a stored form) checks here as it goes deeper and
// stops with an error instead of overflowing the stack.  Two measures:
//   StackLimitFrom: for a walk that checks at every level (the compilers),
//       half of what is left below the caller;
//   CheckStack: for work that checks only now and then (script calls,
//       deeply nested code), everything but a reserve at the bottom of the
//       stack, which the code between two checks and the error's way out
//       still have.  It checks on threads that have armed it (ArmStackCheck,
//       which the places where such work starts call) and lets everything
//       pass on others: the check itself is two instructions.
// Both follow the thread's real stack: the size limit of the main thread
// (256 MiB when it has none), the stack it was made with for any other.
#pragma once

#include "platform/rtl/Exceptions.h"

namespace qd4 {

QD4_DECLARE_EXCEPTION(EStackOverflow, EExternal)

// The lowest address the calling thread's stack may reach, nil when unknown;
// found once per thread.
const char* LowestStackAddress();

// The address below which a walk starting at here stops: half the stack
// left below here (1 MiB when the stack is unknown).
const char* StackLimitFrom(const char* here);

// The lowest address CheckStack lets the calling thread reach: its stack
// less a reserve of an eighth of its size, at least 64 KiB and at most
// 1 MiB, never more than half of it (or 1 MiB below the first caller, when
// the stack is unknown).
const char* StackFloor();

// Raises EStackOverflow "Stack overflow".
[[noreturn]] void RaiseStackOverflow();

namespace detail {
inline thread_local const char* tStackFloor = nullptr;
const char* FindStackFloor();
// The stack pointer: the address of a local may lie elsewhere (the
// sanitizer's fake frames).
inline const char* StackPointer() {
#if defined(__x86_64__)
  const char* sp;
  asm("mov %%rsp, %0" : "=r"(sp));
  return sp;
#else
  return static_cast<const char*>(__builtin_frame_address(0));
#endif
}
}  // namespace detail

// Makes CheckStack check on the calling thread from now on.
inline void ArmStackCheck() {
  if (!detail::tStackFloor) [[unlikely]]
    detail::FindStackFloor();
}

// Whether the calling thread's stack has grown past StackFloor, armed or
// not: for code that raises its own error there.
inline bool StackPastFloor() { return detail::StackPointer() < StackFloor(); }

// Raises EStackOverflow when the calling thread has armed the check and its
// stack has grown past StackFloor.  Inline: script calls ask at every call.
inline void CheckStack() {
  if (detail::StackPointer() < detail::tStackFloor) [[unlikely]]
    RaiseStackOverflow();
}

}  // namespace qd4
