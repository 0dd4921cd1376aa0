// What a B-tree computes from its key paths (TABSKeyPath, db/core): order
// of two positions, approximate place, and the bitmap record numbers that
// name a leaf entry by its entry numbers alone.
#pragma once

#include <cstdint>

#include "db/core/ABSKeyPath.h"

namespace qd4 {

// Order of two positions of one tree by entry numbers from the root down:
// -1, 0 or 1.  Paths of different depth raise InvalidIndexKeyPathCompareKeyPaths, different pages on a
// level before the deciding one InvalidIndexKeyPathBTreeKeyPathCompareKeyPaths "Invalid index key path".
int CompareKeyPaths(const TABSKeyPath& Path1, const TABSKeyPath& Path2);
// Where the entry lies in the tree as a fraction from 0 to 1 (0 for an empty path).
double GetApproxRecNoInPercents(const TABSKeyPath& Path);
// A number per leaf entry in base MaxEntriesPerPage + 1, the leaf level as
// the least significant digit (entry numbers + 1 as digits), computed in
// exact integer arithmetic.
int64_t GetBitmapRecNoByIndexPosition(const TABSKeyPath& Path, int32_t MaxEntriesPerPage);
// The inverse, for RecordNo >= 1: a path of entry numbers only (pages -1,
// entry counts 0), which the record index follows from the root.
void FillItemsByBitmapRecNo(TABSKeyPath& Path, int64_t RecordNo, int32_t MaxEntriesPerPage);

}  // namespace qd4
