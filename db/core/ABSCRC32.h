// The engine's CRC-32: the reflected polynomial 0xEDB88320 with no inversion
// before or after.  Callers start from 0 and store the result as it comes out,
// so the value differs from the usual CRC-32 of the same data ("abc" gives
// 0xCA6598D0 here, 0x352441C2 in the usual form).  Pages, BLOB blocks and the
// password control block are guarded with it.
#pragma once

#include <cstdint>

namespace qd4 {

// Folds Size bytes of Buffer into CRC and returns the result; Size <= 0 (or a
// null Buffer) returns CRC unchanged.  Feeding the result of one call into the
// next gives the same value as one call over the whole data.
uint32_t CalcCRC32(uint32_t CRC, const void* Buffer, int64_t Size);

// The CRC of data A followed by data B from CRC, the CRC of A, and NextCRC,
// CalcCRC32(0, B, NextSize): the same as folding B into CRC, without
// reading B again.  Costs a few dozen operations per call; the first call
// for a NextSize in a thread reads NextSize bytes' worth of work once.
uint32_t CombineCRC32(uint32_t CRC, uint32_t NextCRC, int64_t NextSize);

}  // namespace qd4
