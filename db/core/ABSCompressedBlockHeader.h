// The 20-byte header stored in front of each block of a compressed BLOB
// value (little-endian on disk):
//   0  4  CompressedSize      codec output bytes after the header
//   4  4  UncompressedSize    plain bytes of the block
//   8  4  Crc32               CalcCRC32 (start 0) of the plain bytes
//  12  8  OffsetToNextHeader  20 + CompressedSize
#pragma once

#include <cstdint>

namespace qd4 {

#pragma pack(push, 1)
struct TABSCompressedStreamBlockHeader {
  int32_t CompressedSize;
  int32_t UncompressedSize;
  uint32_t Crc32;
  int64_t OffsetToNextHeader;
};
#pragma pack(pop)
static_assert(sizeof(TABSCompressedStreamBlockHeader) == 20);

}  // namespace qd4
