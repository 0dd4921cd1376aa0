// The memory a script may take: the bound on the heap while a script runs.
//
// Every place where native code enters a script (running a program, calling
// a script function, an event handler) bounds the heap for as long as the
// script runs: the script, with the libraries it calls, may add at most
// fsScriptMemoryLimit() bytes to what the process held when it was entered.
// Past it an allocation fails, and the statement that asked for it raises
// EOutOfMemory "Out of memory", which the script catches like any error.  The
// same holds when the system itself has no more memory to give.
#pragma once

#include <cstddef>

#include "platform/rtl/HeapBound.h"

namespace qd4 {

// QD4_SCRIPT_MEMORY, in MiB, read at the first use: 512 when it is not set
// or not a whole number; 0 for no bound but the machine's.
size_t fsScriptMemoryLimit();
// Replaces the setting for the scripts entered from now on (0: no bound).
void fsSetScriptMemoryLimit(size_t Bytes);

// The bound for one entry into script code; an entry inside another keeps
// the outer one.
class TfsMemoryBound : public THeapBound {
 public:
  TfsMemoryBound() : THeapBound(fsScriptMemoryLimit()) {}
};

// Raises EOutOfMemory "Out of memory" in place of an allocation failure.
[[noreturn]] void fsRaiseOutOfMemory();

}  // namespace qd4
