// Square: 8 rounds over a 4x4 byte state in GF(2^8) modulo 0x1F5.  The round
// transform (S-box, transposition, row diffusion) runs through four tables;
// encryption round keys 0..7 carry the diffusion, decryption keys are the
// reversed schedule with the diffusion applied to the last one.
#include <cstring>

#include "db/core/ABSCipherBytes.h"
#include "db/core/ABSCipherClasses.h"

namespace qd4 {

using namespace cipherbytes;

const TCipherClassRec TCipher_Square_Class{
    "TCipher_Square", [](const AnsiString& pw, TProtection* p) -> TCipher* { return new TCipher_Square(pw, p); }};

namespace {

// Each schedule has Rounds + 1 keys, since one is applied before the first round.
constexpr int Rounds = 8;

// The S-box: inversion in GF(2^8) followed by an affine map.
constexpr uint8_t Se[256] = {
    177, 206, 195, 149, 90,  173, 231, 2,   77,  68,  251, 145, 12,  135, 161, 80,  203, 103, 84,  221, 70,  143,
    225, 78,  240, 253, 252, 235, 249, 196, 26,  110, 94,  245, 204, 141, 28,  86,  67,  254, 7,   97,  248, 117,
    89,  255, 3,   34,  138, 209, 19,  238, 136, 0,   14,  52,  21,  128, 148, 227, 237, 181, 83,  35,  75,  71,
    23,  167, 144, 53,  171, 216, 184, 223, 79,  87,  154, 146, 219, 27,  60,  200, 153, 4,   142, 224, 215, 125,
    133, 187, 64,  44,  58,  69,  241, 66,  101, 32,  65,  24,  114, 37,  147, 112, 54,  5,   242, 11,  163, 121,
    236, 8,   39,  49,  50,  182, 124, 176, 10,  115, 91,  123, 183, 129, 210, 13,  106, 38,  158, 88,  156, 131,
    116, 179, 172, 48,  122, 105, 119, 15,  174, 33,  222, 208, 46,  151, 16,  164, 152, 168, 212, 104, 45,  98,
    41,  109, 22,  73,  118, 199, 232, 193, 150, 55,  229, 202, 244, 233, 99,  18,  194, 166, 20,  188, 211, 40,
    175, 47,  230, 36,  82,  198, 160, 9,   189, 140, 207, 93,  17,  95,  1,   197, 159, 61,  162, 155, 201, 59,
    190, 81,  25,  31,  63,  92,  178, 239, 74,  205, 191, 186, 111, 100, 217, 243, 62,  180, 170, 220, 213, 6,
    192, 126, 246, 102, 108, 132, 113, 56,  185, 29,  127, 157, 72,  139, 42,  218, 165, 51,  130, 57,  214, 120,
    134, 250, 228, 43,  169, 30,  137, 96,  107, 234, 85,  76,  247, 226};

// Multiplies in Square's own field. x is wider than a byte so that the overflow shows in bit 8,
// where 0x1F5 clears it: Mul(0x80, 2) is 0x100 ^ 0x1F5 = 0xF5.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  unsigned r = 0, x = a;
  while (b) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= 0x1F5;
    b >>= 1;
  }
  return static_cast<uint8_t>(r);
}

// The diffusion matrix; each row is the one above rotated right by a byte. IG is its inverse: row
// 0 of G times column 0 of IG is 0x1C ^ 0x0B ^ 0x0D ^ 0x1B = 1.
constexpr uint8_t G[4][4] = {{2, 1, 1, 3}, {3, 2, 1, 1}, {1, 3, 2, 1}, {1, 1, 3, 2}};
constexpr uint8_t IG[4][4] = {{14, 9, 13, 11}, {11, 14, 9, 13}, {13, 11, 14, 9}, {9, 13, 11, 14}};

struct TSquareTables {
  uint8_t Sd[256]{};
  uint32_t Te[4][256]{}, Td[4][256]{};
  constexpr TSquareTables() {
    // Inverts the S-box. It must finish first, because the loops below read Sd at every index.
    for (int x = 0; x < 256; ++x) Sd[Se[x]] = static_cast<uint8_t>(x);
    for (int k = 0; k < 4; ++k)
      for (int x = 0; x < 256; ++x) {
        uint32_t e = 0, d = 0;
        for (int j = 0; j < 4; ++j) {
          // Multiplies the substituted byte by row k of the matrix, high byte first. For k = 0 and
          // x = 0, Se[0] is 0xB1 and the entry becomes 0x97B1B126.
          e |= uint32_t(Mul(Se[x], G[k][j])) << (24 - 8 * j);
          d |= uint32_t(Mul(Sd[x], IG[k][j])) << (24 - 8 * j);
        }
        Te[k][x] = e;
        Td[k][x] = d;
      }
  }
};

const TSquareTables& Tables() {
  // Being constexpr, the tables are computed at compile time and need no set-up at run time.
  static constexpr TSquareTables t{};
  return t;
}

// Laid over the memory from User(), so its size must match the 288 reported by QueryContext.
struct TSquareContext {
  uint32_t Enc[Rounds + 1][4];
  uint32_t Dec[Rounds + 1][4];
};
static_assert(sizeof(TSquareContext) == 288);

// Row diffusion of one round key (rows as big-endian words).
void Theta(uint32_t* k) {
  // Replaces each word by its bytes multiplied through G; 0x01000000 becomes 0x02010103, the first
  // row. The sum is built in t because every output byte depends on all four input bytes.
  for (int i = 0; i < 4; ++i) {
    uint32_t t = 0;
    for (int j = 0; j < 4; ++j)
      for (int b = 0; b < 4; ++b)
        t ^= uint32_t(Mul(static_cast<uint8_t>(k[i] >> (24 - 8 * b)), G[b][j])) << (24 - 8 * j);
    k[i] = t;
  }
}

inline uint8_t Byte(uint32_t w, int i) { return static_cast<uint8_t>(w >> (24 - 8 * i)); }  // i = 0: high byte

// Serves both directions. Schedule, tables and S-box must belong to the same direction, as
// EncodeBlock and DecodeBlock pass them.
void Crypt(const uint32_t (&rk)[Rounds + 1][4], const uint32_t (&T)[4][256], const uint8_t* S, uint8_t* b) {
  uint32_t s[4], t[4];
  for (int i = 0; i < 4; ++i) s[i] = Be(b + 4 * i) ^ rk[0][i];
  // New word i collects byte i of all four old words, which is the transposition. That is why s is
  // replaced only after the whole of t is ready.
  for (int r = 1; r < Rounds; ++r) {
    for (int i = 0; i < 4; ++i)
      t[i] = T[0][Byte(s[0], i)] ^ T[1][Byte(s[1], i)] ^ T[2][Byte(s[2], i)] ^ T[3][Byte(s[3], i)] ^ rk[r][i];
    std::memcpy(s, t, sizeof s);
  }
  // The final round substitutes and transposes but has no diffusion, hence the plain S-box and a
  // final encryption key left undiffused.
  for (int i = 0; i < 4; ++i)
    PutBe(b + 4 * i, (uint32_t(S[Byte(s[0], i)]) << 24 | uint32_t(S[Byte(s[1], i)]) << 16 |
                      uint32_t(S[Byte(s[2], i)]) << 8 | S[Byte(s[3], i)]) ^
                         rk[Rounds][i]);
}

}  // namespace

TCipher_Square::TCipher_Square(const AnsiString& Password, TProtection* AProtection) : TCipher(AProtection) {
  Setup();
  if (!Password.empty()) InitKey(Password, nullptr);
}

void TCipher_Square::QueryContext(int32_t& B, int32_t& K, int32_t& U) const { B = 16, K = 16, U = 288; }

void TCipher_Square::TestVector() { throw Exception(u"TCipher_Square.TestVector not implemented 27"); }

// Builds both schedules from a key padded with zeros to 16 bytes. The checked size must not exceed
// 16.
void TCipher_Square::Init(const void* Key, int32_t Size, const void* IVector) {
  Size = KeySizeCheck(Size);
  uint8_t key[16] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<size_t>(Size));
  auto& c = *reinterpret_cast<TSquareContext*>(User());
  // k is another name for c.Enc, so the encryption schedule is built directly in the context.
  uint32_t(&k)[Rounds + 1][4] = c.Enc;
  for (int i = 0; i < 4; ++i) k[0][i] = Be(key + 4 * i);
  for (int r = 1; r <= Rounds; ++r) {
    // The last word of the previous key is rotated left by one byte. The round constant runs from
    // 0x01000000 at r = 1 to 0x80000000 at r = 8, so its bit never leaves the word.
    uint32_t rot = (k[r - 1][3] << 8) | (k[r - 1][3] >> 24);
    k[r][0] = k[r - 1][0] ^ rot ^ (0x01000000u << (r - 1));
    for (int i = 1; i < 4; ++i) k[r][i] = k[r - 1][i] ^ k[r][i - 1];
  }
  // The copy must come before Theta changes k, because decryption needs keys 1 to 8 undiffused.
  // Encryption adds its keys after the diffusion in the tables; since diffusion is linear, the
  // keys must pass through it too. Dec[Rounds] ends up equal to Enc[0], which cancels the first
  // key addition.
  for (int r = 0; r <= Rounds; ++r) std::memcpy(c.Dec[r], k[Rounds - r], 16);
  Theta(c.Dec[Rounds]);
  for (int r = 0; r < Rounds; ++r) Theta(k[r]);
  SecureFill(key, sizeof key, 0);
  FinishInit(IVector);
}

// Encrypts 16 bytes in place.
void TCipher_Square::EncodeBlock(void* Data) {
  const auto& c = *reinterpret_cast<const TSquareContext*>(User());
  Crypt(c.Enc, Tables().Te, Se, static_cast<uint8_t*>(Data));
}

// Runs the same rounds as encryption, with the inverse tables and the Dec keys.
void TCipher_Square::DecodeBlock(void* Data) {
  const auto& c = *reinterpret_cast<const TSquareContext*>(User());
  Crypt(c.Dec, Tables().Td, Tables().Sd, static_cast<uint8_t*>(Data));
}

}  // namespace qd4
