#include "db/core/ABSCRC32.h"

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace qd4 {
namespace {

// Slicing by 8: Table[k][b] is the CRC of byte b followed by k zero bytes.
struct TCRC32Tables {
  std::array<std::array<uint32_t, 256>, 8> T{};
  constexpr TCRC32Tables() {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      T[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
      for (int k = 1; k < 8; ++k) T[k][n] = T[0][T[k - 1][n] & 0xFF] ^ (T[k - 1][n] >> 8);
  }
};

constexpr TCRC32Tables Tables;

const bool CpuHasClmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");

// Carry-less multiplication folding: four 128-bit lanes folded 64 bytes at a
// time, then to one lane and reduced (Barrett) to 32 bits.  Works on the
// uninverted register, as this CRC does; len >= 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldCRC(uint32_t crc, const unsigned char* buf, size_t len) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};
  auto load = [](const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i x1 = load(buf), x2 = load(buf + 16), x3 = load(buf + 32), x4 = load(buf + 48);
  x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  buf += 64;
  len -= 64;
  while (len >= 64) {
    __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00), x6 = _mm_clmulepi64_si128(x2, x0, 0x00),
            x7 = _mm_clmulepi64_si128(x3, x0, 0x00), x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
    x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
    x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), load(buf));
    x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), load(buf + 16));
    x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), load(buf + 32));
    x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), load(buf + 48));
    buf += 64;
    len -= 64;
  }
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  for (__m128i next : {x2, x3, x4}) {
    __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
  }
  while (len >= 16) {
    __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, load(buf)), x5);
    buf += 16;
    len -= 16;
  }
  // 128 -> 64 bits.
  x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
  x3 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, x3);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x00), x2);
  // Barrett reduction to 32 bits.
  x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  x2 = _mm_and_si128(x1, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
  x2 = _mm_and_si128(x2, x3);
  x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

}  // namespace

uint32_t CalcCRC32(uint32_t CRC, const void* Buffer, int64_t Size) {
  if (Buffer == nullptr || Size <= 0) return CRC;
  const auto* p = static_cast<const unsigned char*>(Buffer);
  const auto& T = Tables.T;
  uint32_t c = CRC;
  if (CpuHasClmul && Size >= 64) {
    size_t chunk = static_cast<size_t>(Size) & ~size_t(15);
    c = FoldCRC(c, p, chunk);
    p += chunk;
    Size -= static_cast<int64_t>(chunk);
  }
  while (Size >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= c;  // little-endian host
    c = T[7][lo & 0xFF] ^ T[6][(lo >> 8) & 0xFF] ^ T[5][(lo >> 16) & 0xFF] ^ T[4][lo >> 24] ^ T[3][hi & 0xFF] ^
        T[2][(hi >> 8) & 0xFF] ^ T[1][(hi >> 16) & 0xFF] ^ T[0][hi >> 24];
    p += 8;
    Size -= 8;
  }
  while (Size-- > 0) c = T[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

uint32_t CombineCRC32(uint32_t CRC, uint32_t NextCRC, int64_t NextSize) {
  if (NextSize <= 0) return CRC ^ NextCRC;
  // Without inversions the CRC is linear: folding B into CRC gives what
  // folding NextSize zero bytes gives, XOR B's CRC from 0.  The zero run is
  // a linear map of the 32 register bits, kept as the image of each bit.
  struct TShift {
    int64_t Size = -1;
    std::array<uint32_t, 32> Bit{};
  };
  thread_local TShift shift;
  if (shift.Size != NextSize) {
    std::array<unsigned char, 4096> zeros{};
    for (int i = 0; i < 32; ++i) {
      uint32_t c = uint32_t(1) << i;
      for (int64_t left = NextSize; left > 0; left -= int64_t(zeros.size()))
        c = CalcCRC32(c, zeros.data(), std::min<int64_t>(left, int64_t(zeros.size())));
      shift.Bit[size_t(i)] = c;
    }
    shift.Size = NextSize;
  }
  uint32_t r = NextCRC;
  for (uint32_t c = CRC; c; c &= c - 1) r ^= shift.Bit[size_t(__builtin_ctz(c))];
  return r;
}

}  // namespace qd4
