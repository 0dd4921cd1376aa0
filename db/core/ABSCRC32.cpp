#include "db/core/ABSCRC32.h"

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

}  // namespace

uint32_t CalcCRC32(uint32_t CRC, const void* Buffer, int64_t Size) {
  if (Buffer == nullptr || Size <= 0) return CRC;
  const auto* p = static_cast<const unsigned char*>(Buffer);
  const auto& T = Tables.T;
  uint32_t c = CRC;
  while (Size >= 8) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + 4, 4);
    lo ^= c;  // little-endian host
    c = T[7][lo & 0xFF] ^ T[6][(lo >> 8) & 0xFF] ^ T[5][(lo >> 16) & 0xFF] ^ T[4][lo >> 24] ^
        T[3][hi & 0xFF] ^ T[2][(hi >> 8) & 0xFF] ^ T[1][(hi >> 16) & 0xFF] ^ T[0][hi >> 24];
    p += 8;
    Size -= 8;
  }
  while (Size-- > 0) c = T[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return c;
}

}  // namespace qd4
