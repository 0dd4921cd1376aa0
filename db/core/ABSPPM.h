// PPM compression: context modelling with information inheritance, an
// adaptive range coder and a sub-allocator of 12-byte units, at one of nine
// order/memory levels.
//
// Stream: a 32-bit little-endian header (bits 0-3 maximum order - 1, bits
// 4-11 model memory in MiB - 1, bits 12-31 the variant number 6), then the
// coded symbols, the end marker and the coder's last four bytes.  The stream
// does not hold the plain length: the caller keeps it and passes it back.
//
// One lock serialises every call in the process; each call builds a fresh
// model in a zero-filled block of the level's memory and frees it at the end.
// Failures raise Exception (out of memory passes through unchanged).
#pragma once

#include <cstdint>

namespace qd4 {

// Levels 1..9 (below 1 counts as 1, above 9 as 9):
//   order  2 3 4  5  7  8  10  13  16
//   MiB    2 3 7 16 22 25  40 100 100
// OutBuf: a new std::malloc block of OutSize bytes, which the caller frees;
// it grows for input that does not compress.  "PPM Compression error" when
// the model memory cannot be obtained.
void PPMCompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t Level, int32_t& OutSize);

// OutSize must hold the plain length on entry ("PPM DecpmpressBuf: OutSize
// must be set" otherwise); OutBuf becomes a new block of that length, and
// OutSize the number of bytes decoded, never more than asked.  "PPM
// Decompression error" for another variant, input shorter than the header,
// damaged data, no model memory or nothing decoded; OutBuf is then still
// the caller's to free.
void PPMDecompressBuffer(const void* InBuf, int32_t InSize, void*& OutBuf, int32_t& OutSize);

// Header word of a level (after clamping), e.g. 0x6156 for level 5.
uint32_t PPMHeaderForLevel(int32_t Level);

}  // namespace qd4
