// Twofish with full keying: the key-dependent S-boxes and the MDS matrix are
// folded into four 256-entry tables when the key is set.
#include <array>
#include <cstring>

#include "db/core/ABSCipherBytes.h"
#include "db/core/ABSCipherClasses.h"

namespace qd4 {

using namespace cipherbytes;

const TCipherClassRec TCipher_Twofish_Class{
    "TCipher_Twofish", [](const AnsiString& pw, TProtection* p) -> TCipher* { return new TCipher_Twofish(pw, p); }};

namespace {

// The fixed permutations q0 and q1, built from their 4-bit tables.
constexpr uint8_t QT[2][4][16] = {{{0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
                                   {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
                                   {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
                                   {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA}},
                                  {{0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
                                   {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
                                   {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
                                   {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA}}};

// Rotates a 4-bit value right by one, so 1 becomes 8. The input must be below 16.
constexpr uint8_t Ror4(uint8_t x) { return static_cast<uint8_t>(((x >> 1) | (x << 3)) & 15); }

// Multiplication in GF(2^8) with the polynomial as a parameter, because Twofish uses two fields:
// 0x169 for the MDS matrix and 0x14D for the RS matrix.
constexpr uint8_t GfMul(uint8_t a, uint8_t b, unsigned poly) {
  unsigned r = 0, x = a;
  while (b) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= poly;
    b >>= 1;
  }
  return static_cast<uint8_t>(r);
}

struct TTwofishTables {
  uint8_t Q[2][256]{};
  uint32_t Mds[4][256]{};  // column j of the MDS matrix times byte x
  constexpr TTwofishTables() {
    for (int n = 0; n < 2; ++n)
      for (int x = 0; x < 256; ++x) {
        // Splits x into two nibbles that pass twice through a mixing step and a table lookup. For
        // n = 0 and x = 0 the lookups give 8 and 0xE, mixing gives 6 and 0xF, and the second
        // lookups give 9 and 0xA, so Q[0][0] is 0xA9.
        uint8_t a0 = static_cast<uint8_t>(x >> 4), b0 = static_cast<uint8_t>(x & 15);
        uint8_t a1 = a0 ^ b0, b1 = static_cast<uint8_t>(a0 ^ Ror4(b0) ^ ((8 * a0) & 15));
        uint8_t a2 = QT[n][0][a1], b2 = QT[n][1][b1];
        uint8_t a3 = a2 ^ b2, b3 = static_cast<uint8_t>(a2 ^ Ror4(b2) ^ ((8 * a2) & 15));
        uint8_t a4 = QT[n][2][a3], b4 = QT[n][3][b3];
        Q[n][x] = static_cast<uint8_t>(16 * b4 + a4);
      }
    constexpr uint8_t M[4][4] = {
        {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
    for (int j = 0; j < 4; ++j)
      for (int x = 0; x < 256; ++x) {
        uint32_t w = 0;
        // Row i goes into byte i, lowest first, so XORing one entry from each of the four tables
        // gives the full matrix product. Mds[0][1] is 0xEFEF5B01.
        for (int i = 0; i < 4; ++i) w |= uint32_t(GfMul(M[i][j], static_cast<uint8_t>(x), 0x169)) << (8 * i);
        Mds[j][x] = w;
      }
  }
};

const TTwofishTables& Tables() {
  static constexpr TTwofishTables t{};
  return t;
}

// K[0..3] and K[4..7] whiten the two ends of the cipher, and K[8..39] supply two words for each of
// the 16 rounds. The size, 160 + 4096 bytes, must match QueryContext.
struct TTwofishContext {
  uint32_t K[40];
  uint32_t S[4][256];
};
static_assert(sizeof(TTwofishContext) == 4256);

// n must be from 1 to 31; 0 would shift by 32 bits, which is undefined.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The q-chain of h for byte position j with key words L[0..k-1].
uint8_t Chain(int j, uint8_t y, const uint32_t* L, int k) {
  const auto& Q = Tables().Q;
  // Picks byte j of a key word, so each byte position depends only on its own key bytes.
  auto kb = [&](int w) { return static_cast<uint8_t>(L[w] >> (8 * j)); };
  static constexpr int First[4] = {1, 0, 0, 1}, Second[4] = {1, 1, 0, 0}, Third[4] = {0, 1, 0, 1},
                       Fourth[4] = {0, 0, 1, 1}, Fifth[4] = {1, 0, 1, 0};
  // Longer keys add steps at the front of the chain, and the rest is common to all lengths. k must
  // be 2, 3 or 4. The index arrays choose q0 or q1 for each byte position and step.
  if (k == 4) y = Q[First[j]][y] ^ kb(3);
  if (k >= 3) y = Q[Second[j]][y] ^ kb(2);
  y = Q[Third[j]][y] ^ kb(1);
  y = Q[Fourth[j]][y] ^ kb(0);
  return Q[Fifth[j]][y];
}

// Sends each byte of x through its own chain, then combines the results through the MDS columns.
// Only key set-up calls it, as it is much slower than G.
uint32_t H(uint32_t x, const uint32_t* L, int k) {
  const auto& T = Tables();
  uint32_t r = 0;
  for (int j = 0; j < 4; ++j) r ^= T.Mds[j][Chain(j, static_cast<uint8_t>(x >> (8 * j)), L, k)];
  return r;
}

// Computes what H would give for the S-box key words, but with four lookups in the tables Init has
// prepared.
inline uint32_t G(const TTwofishContext& c, uint32_t x) {
  return c.S[0][x & 255] ^ c.S[1][(x >> 8) & 255] ^ c.S[2][(x >> 16) & 255] ^ c.S[3][x >> 24];
}

}  // namespace

TCipher_Twofish::TCipher_Twofish(const AnsiString& Password, TProtection* AProtection) : TCipher(AProtection) {
  Setup();
  if (!Password.empty()) InitKey(Password, nullptr);
}

void TCipher_Twofish::QueryContext(int32_t& B, int32_t& K, int32_t& U) const { B = 16, K = 32, U = 4256; }

void TCipher_Twofish::TestVector() { throw Exception(u"TCipher_Twofish.TestVector not implemented 26"); }

// Derives the subkeys and the S-box tables. The key is padded with zeros to 16, 24 or 32 bytes, so
// 20 bytes give k = 3. The checked size must not exceed 32.
void TCipher_Twofish::Init(const void* Key, int32_t Size, const void* IVector) {
  Size = KeySizeCheck(Size);
  uint8_t key[32] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<size_t>(Size));
  int k = Size <= 16 ? 2 : Size <= 24 ? 3 : 4;
  uint32_t me[4], mo[4], s[4];
  static constexpr uint8_t RS[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                       {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                       {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                       {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};
  // Each 8-byte group gives one even word, one odd word and, through the RS matrix, one S-box key
  // word.
  for (int i = 0; i < k; ++i) {
    me[i] = Le(key + 8 * i);
    mo[i] = Le(key + 8 * i + 4);
    uint32_t w = 0;
    for (int r = 0; r < 4; ++r) {
      uint8_t v = 0;
      for (int c = 0; c < 8; ++c) v ^= GfMul(RS[r][c], key[8 * i + c], 0x14D);
      w |= uint32_t(v) << (8 * r);
    }
    // The S-box words are stored in reverse order of the key groups, as Chain expects them.
    s[k - 1 - i] = w;
  }
  auto& ctx = *reinterpret_cast<TTwofishContext*>(User());
  for (int i = 0; i < 20; ++i) {
    // Each multiplier puts the same number in all four bytes: i = 1 gives 0x02020202 here and
    // 0x03030303 below. The largest byte is 39, so nothing carries between bytes.
    uint32_t a = H(0x02020202u * i, me, k);
    uint32_t b = Rol(H(0x02020202u * i + 0x01010101u, mo, k), 8);
    // These sums wrap modulo 2^32, which the cipher requires.
    ctx.K[2 * i] = a + b;
    ctx.K[2 * i + 1] = Rol(a + 2 * b, 9);
  }
  const auto& T = Tables();
  // Runs the chain for all 256 values at each byte position in advance. This makes keying costly
  // but leaves only lookups for each block.
  for (int j = 0; j < 4; ++j)
    for (int x = 0; x < 256; ++x) ctx.S[j][x] = T.Mds[j][Chain(j, static_cast<uint8_t>(x), s, k)];
  SecureFill(key, sizeof key, 0);
  SecureFill(me, sizeof me, 0);
  SecureFill(mo, sizeof mo, 0);
  SecureFill(s, sizeof s, 0);
  FinishInit(IVector);
}

void TCipher_Twofish::EncodeBlock(void* Data) {
  const auto& c = *reinterpret_cast<const TTwofishContext*>(User());
  auto* b = static_cast<uint8_t*>(Data);
  // Loads the block as little-endian words and whitens it with the first four subkeys.
  uint32_t r0 = Le(b) ^ c.K[0], r1 = Le(b + 4) ^ c.K[1], r2 = Le(b + 8) ^ c.K[2], r3 = Le(b + 12) ^ c.K[3];
  for (int r = 0; r < 16; ++r) {
    uint32_t t0 = G(c, r0), t1 = G(c, Rol(r1, 8));
    // The two halves differ on purpose: r2 is rotated after the XOR, r3 before it. DecodeBlock
    // relies on this exact order to reverse the step.
    r2 = Ror(r2 ^ (t0 + t1 + c.K[2 * r + 8]), 1);
    r3 = Rol(r3, 1) ^ (t0 + 2 * t1 + c.K[2 * r + 9]);
    std::swap(r0, r2);
    std::swap(r1, r3);
  }
  // The loop swaps the halves after the last round too; writing r2 and r3 first undoes that swap.
  PutLe(b, r2 ^ c.K[4]);
  PutLe(b + 4, r3 ^ c.K[5]);
  PutLe(b + 8, r0 ^ c.K[6]);
  PutLe(b + 12, r1 ^ c.K[7]);
}

void TCipher_Twofish::DecodeBlock(void* Data) {
  const auto& c = *reinterpret_cast<const TTwofishContext*>(User());
  auto* b = static_cast<uint8_t*>(Data);
  // Loads each word into the variable EncodeBlock wrote it from and removes the output whitening.
  uint32_t r2 = Le(b) ^ c.K[4], r3 = Le(b + 4) ^ c.K[5], r0 = Le(b + 8) ^ c.K[6], r1 = Le(b + 12) ^ c.K[7];
  for (int r = 15; r >= 0; --r) {
    // Encryption swaps at the end of a round, so decryption swaps at the start. After that r0 and
    // r1 hold the values encryption gave to G, and t0 and t1 come out the same.
    std::swap(r0, r2);
    std::swap(r1, r3);
    uint32_t t0 = G(c, r0), t1 = G(c, Rol(r1, 8));
    // Reverses the round step: r2 is rotated back before the XOR and r3 after it. Subkeys run from
    // K[38] and K[39] down to K[8] and K[9].
    r2 = Rol(r2, 1) ^ (t0 + t1 + c.K[2 * r + 8]);
    r3 = Ror(r3 ^ (t0 + 2 * t1 + c.K[2 * r + 9]), 1);
  }
  // The input whitening comes off last, and no final swap has to be undone here.
  PutLe(b, r0 ^ c.K[0]);
  PutLe(b + 4, r1 ^ c.K[1]);
  PutLe(b + 8, r2 ^ c.K[2]);
  PutLe(b + 12, r3 ^ c.K[3]);
}

}  // namespace qd4
