/*
 * Computes MD4, RIPEMD-128 and RIPEMD-256 digests over data supplied in pieces. Calc gathers input
 * in the 64-byte FBuffer and calls the virtual ProcessBlock each time it fills; Done pads what is
 * left and folds the final block, after which FDigest holds the result. The RIPEMD classes inherit
 * this buffering and padding and supply their own block function. The order is Init, then Calc as
 * often as needed, then Done. A new message needs Init again, because Done resets neither FCount
 * nor FDigest.
 */
#include "db/core/ABSHash.h"

#include <cstring>

namespace qd4 {

const THashClassRec THash_MD4_Class{"THash_MD4", [](TProtection* p) -> THash* { return new THash_MD4(p); }, 16};
const THashClassRec THash_RipeMD128_Class{"THash_RipeMD128",
                                          [](TProtection* p) -> THash* { return new THash_RipeMD128(p); }, 16};
const THashClassRec THash_RipeMD256_Class{"THash_RipeMD256",
                                          [](TProtection* p) -> THash* { return new THash_RipeMD256(p); }, 32};

namespace {

// s must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined. The shift tables
// here run from 3 to 19.
inline uint32_t Rol(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Assembles each word low byte first whatever the host's byte order: the bytes 78 56 34 12 become
// 0x12345678.
void LoadWords(const uint8_t* b, uint32_t* x) {
  for (int i = 0; i < 16; ++i)
    x[i] =
        uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 | uint32_t(b[4 * i + 3]) << 24;
}

// RIPEMD message word order and shifts of the four rounds, left and right lines.
// clang-format off
constexpr uint8_t RL[64] = {0, 1, 2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14, 15,
                            7, 4, 13, 1,  10, 6,  15, 3,  12, 0, 9,  5,  2,  14, 11, 8,
                            3, 10, 14, 4, 9,  15, 8,  1,  2,  7, 0,  6,  13, 11, 5,  12,
                            1, 9, 11, 10, 0,  8,  12, 4,  13, 3, 7,  15, 14, 5,  6,  2};
// clang-format on
// clang-format off
constexpr uint8_t RR[64] = {5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3, 12,
                            6,  11, 3,  7, 0, 13, 5,  10, 14, 15, 8,  12, 4,  9,  1, 2,
                            15, 5,  1,  3, 7, 14, 6,  9,  11, 8,  12, 2,  10, 0,  4, 13,
                            8,  6,  4,  1, 3, 11, 15, 0,  5,  12, 2,  13, 9,  7,  10, 14};
// clang-format on
// clang-format off
constexpr uint8_t SL[64] = {11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,
                            7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15, 9,  11, 7,  13, 12,
                            11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,
                            11, 12, 14, 15, 14, 15, 9,  8,  9,  14, 5,  6,  8,  6,  5,  12};
// clang-format on
// clang-format off
constexpr uint8_t SR[64] = {8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,
                            9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12, 7,  6,  15, 13, 11,
                            9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,
                            15, 5,  8,  11, 14, 14, 6,  14, 6,  9,  12, 9,  12, 5,  15, 8};
// clang-format on
constexpr uint32_t KL[4] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC};
// The zero constants belong to the rounds that mix with plain XOR: round 0 on the left line and
// round 3 on the right, where 3 - r is 0.
constexpr uint32_t KR[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

inline uint32_t F(int j, uint32_t x, uint32_t y, uint32_t z) {
  switch (j) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    // Selects bit by bit: y where x has a one, z where it has a zero. The default case does the
    // same with z as the selector between x and y.
    case 2: return (x | ~y) ^ z;
    default: return (x & z) | (y & ~z);
  }
}

// One step of a line: round r (0..3) picks the function (left r, right 3-r).
inline void Step(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t fx, uint32_t x, uint32_t k, int s) {
  // The values move through the registers, so callers pass a, b, c, d in the same order at every
  // step. The new word lands in b and the old a is used up.
  uint32_t t = Rol(a + fx + x + k, s);
  a = d;
  d = c;
  c = b;
  b = t;
}

}  // namespace

// Wipes the chaining state and any pending input. A plain memset on an object about to die may be
// optimised away.
THash_MD4::~THash_MD4() {
  SecureFill(FDigest, sizeof FDigest, 0);
  SecureFill(FBuffer, sizeof FBuffer, 0);
}

void THash_MD4::TestVector() { throw Exception(u"THash_MD4.TestVector not implemented 28"); }
void THash_RipeMD128::TestVector() { throw Exception(u"THash_RipeMD128.TestVector not implemented 30"); }
void THash_RipeMD256::TestVector() { throw Exception(u"THash_RipeMD256.TestVector not implemented 31"); }

void THash_MD4::Init() {
  FCount = 0;
  std::memset(FBuffer, 0, sizeof FBuffer);
  std::memset(FDigest, 0, sizeof FDigest);
  FDigest[0] = 0x67452301;
  FDigest[1] = 0xEFCDAB89;
  FDigest[2] = 0x98BADCFE;
  FDigest[3] = 0x10325476;
}

// A virtual call inside a base constructor reaches the base version, so constructing the THash_MD4
// part sets only words 0 to 3; that is why the THash_RipeMD256 constructor calls Init again. The
// base call must come first here, because it zeroes the whole of FDigest.
void THash_RipeMD256::Init() {
  THash_MD4::Init();
  FDigest[4] = 0x76543210;
  FDigest[5] = 0xFEDCBA98;
  FDigest[6] = 0x89ABCDEF;
  FDigest[7] = 0x01234567;
}

void THash_MD4::Calc(const void* Data, int32_t DataSize) {
  if (Data == nullptr || DataSize <= 0) return;
  const auto* p = static_cast<const uint8_t*>(Data);
  // Must be read before FCount grows, as it tells how many bytes already wait in FBuffer. After 70
  // bytes one block has been folded and 6 bytes remain, so the next call continues at offset 6.
  uint32_t used = FCount & 63;
  FCount += static_cast<uint32_t>(DataSize);
  size_t n = static_cast<size_t>(DataSize);
  while (n > 0) {
    size_t take = std::min<size_t>(64 - used, n);
    std::memcpy(FBuffer + used, p, take);
    used += static_cast<uint32_t>(take);
    p += take;
    n -= take;
    if (used == 64) {
      ProcessBlock();
      used = 0;
    }
  }
}

void THash_MD4::Done() {
  uint32_t used = FCount & 63;
  // The product is cut to 32 bits before it is widened, so the upper four of the eight length
  // bytes are always zero.
  uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(FCount * 8));
  // The marker byte always fits, because Calc folds a full buffer at once and leaves at most 63
  // bytes waiting.
  FBuffer[used++] = 0x80;
  // The last 8 bytes of the final block are reserved for the length. With 55 waiting bytes the
  // marker brings used to 56 and one block is enough; with 56 it becomes 57, so this block is
  // zero-filled and folded, and the length goes into a second one.
  if (used > 56) {
    std::memset(FBuffer + used, 0, 64 - used);
    ProcessBlock();
    used = 0;
  }
  std::memset(FBuffer + used, 0, 56 - used);
  for (int i = 0; i < 8; ++i) FBuffer[56 + i] = static_cast<uint8_t>(bits >> (8 * i));
  ProcessBlock();
  std::memset(FBuffer, 0, sizeof FBuffer);
}

// Runs three rounds of 16 steps, each with its own mixing function, word order and cycle of four
// shifts picked by i & 3. The first round reads the words in order, the others through O2 and O3.
void THash_MD4::ProcessBlock() {
  uint32_t x[16];
  LoadWords(FBuffer, x);
  uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
  static constexpr uint8_t O2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  static constexpr uint8_t O3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  static constexpr int S1[4] = {3, 7, 11, 19}, S2[4] = {3, 5, 9, 13}, S3[4] = {3, 9, 11, 15};
  for (int i = 0; i < 16; ++i) {
    uint32_t t = Rol(a + ((b & c) | (~b & d)) + x[i], S1[i & 3]);
    a = d;
    d = c;
    c = b;
    b = t;
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t t = Rol(a + ((b & c) | (b & d) | (c & d)) + x[O2[i]] + 0x5A827999, S2[i & 3]);
    a = d;
    d = c;
    c = b;
    b = t;
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t t = Rol(a + (b ^ c ^ d) + x[O3[i]] + 0x6ED9EBA1, S3[i & 3]);
    a = d;
    d = c;
    c = b;
    b = t;
  }
  // Adding to the previous state instead of replacing it makes the digest depend on all earlier
  // blocks.
  FDigest[0] += a;
  FDigest[1] += b;
  FDigest[2] += c;
  FDigest[3] += d;
  SecureFill(x, sizeof x, 0);
}

// Runs two lines of 64 steps from the same starting state, with different word orders, shifts and
// constants, and merges them only at the end.
void THash_RipeMD128::ProcessBlock() {
  uint32_t x[16];
  LoadWords(FBuffer, x);
  uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
  uint32_t a2 = a, b2 = b, c2 = c, d2 = d;
  for (int j = 0; j < 64; ++j) {
    int r = j >> 4;
    Step(a, b, c, d, F(r, b, c, d), x[RL[j]], KL[r], SL[j]);
    // The right line takes the functions in reverse order: at j = 20, r is 1, so the left step
    // uses F(1) and the right one F(2).
    Step(a2, b2, c2, d2, F(3 - r, b2, c2, d2), x[RR[j]], KR[r], SR[j]);
  }
  // Each new word joins an old state word with one register from each line. The sum is taken
  // before FDigest[1] is overwritten and stored last, because FDigest[3] still needs the old
  // FDigest[0].
  uint32_t t = FDigest[1] + c + d2;
  FDigest[1] = FDigest[2] + d + a2;
  FDigest[2] = FDigest[3] + a + b2;
  FDigest[3] = FDigest[0] + b + c2;
  FDigest[0] = t;
  SecureFill(x, sizeof x, 0);
}

// Each line has its own half of the state, words 0 to 3 and 4 to 7. The register swaps are the
// only exchange between them; without the swaps the halves would be two unrelated 128-bit results.
void THash_RipeMD256::ProcessBlock() {
  uint32_t x[16];
  LoadWords(FBuffer, x);
  uint32_t a = FDigest[0], b = FDigest[1], c = FDigest[2], d = FDigest[3];
  uint32_t a2 = FDigest[4], b2 = FDigest[5], c2 = FDigest[6], d2 = FDigest[7];
  for (int j = 0; j < 64; ++j) {
    int r = j >> 4;
    Step(a, b, c, d, F(r, b, c, d), x[RL[j]], KL[r], SL[j]);
    Step(a2, b2, c2, d2, F(3 - r, b2, c2, d2), x[RR[j]], KR[r], SR[j]);
    // True at j = 15, 31, 47 and 63, so a, b, c and d are exchanged in turn, one pair per round.
    if ((j & 15) == 15) {  // after each round one register changes lines
      switch (r) {
        case 0: std::swap(a, a2); break;
        case 1: std::swap(b, b2); break;
        case 2: std::swap(c, c2); break;
        default: std::swap(d, d2); break;
      }
    }
  }
  FDigest[0] += a;
  FDigest[1] += b;
  FDigest[2] += c;
  FDigest[3] += d;
  FDigest[4] += a2;
  FDigest[5] += b2;
  FDigest[6] += c2;
  FDigest[7] += d2;
  SecureFill(x, sizeof x, 0);
}

}  // namespace qd4
