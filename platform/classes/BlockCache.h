// Storage for objects made and freed over and over (a dataset's default
// fields at every open and close, a table's cursor): freed blocks wait by
// size, a few of each, for the next object of that size.
//
// The blocks are shared by all threads behind a spin lock.  Under
// AddressSanitizer every object takes its own allocation, so a use after
// free is still caught.
#pragma once

#include <cstddef>

namespace qd4 {

// A block of at least Size bytes, as ::operator new gives.
void* CachedBlockNew(size_t Size);
// Frees Block, which CachedBlockNew(Size) gave.
void CachedBlockDelete(void* Block, size_t Size) noexcept;

}  // namespace qd4
