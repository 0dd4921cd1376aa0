// DES (FIPS 46-3) and the two triple forms built on it.  A schedule is 16
// round keys, each eight 6-bit groups; the S-boxes and P are folded into
// eight 64-entry tables at start-up.
#include <array>
#include <cstring>

#include "db/core/ABSCipherClasses.h"

namespace qd4 {

// Gives the cipher base three DES-based block ciphers to drive. Init turns key bytes into round
// keys inside the context block that User() returns, with both directions prepared at once, and
// EncodeBlock and DecodeBlock only read them. All block work ends in DesBlock, which runs either
// way depending on the schedule it gets; the triple forms chain three passes. The block methods do
// not check for a key, so Init must have run before them. The three class records let callers
// create a cipher through a factory, which returns a new object whose reference count is still 0.
const TCipherClassRec TCipher_1DES_Class{
    "TCipher_1DES", [](const AnsiString& pw, TProtection* p) -> TCipher* { return new TCipher_1DES(pw, p); }};
const TCipherClassRec TCipher_3DES_Class{
    "TCipher_3DES", [](const AnsiString& pw, TProtection* p) -> TCipher* { return new TCipher_3DES(pw, p); }};
const TCipherClassRec TCipher_3TDES_Class{
    "TCipher_3TDES", [](const AnsiString& pw, TProtection* p) -> TCipher* { return new TCipher_3TDES(pw, p); }};

namespace {

// clang-format off
constexpr uint8_t SBox[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7, 0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8, 4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0, 15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10, 3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5, 0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15, 13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8, 13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1, 13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7, 1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15, 13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9, 10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4, 3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9, 14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6, 4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14, 11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11, 10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8, 9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6, 4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1, 13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6, 1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2, 6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7, 1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2, 7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8, 2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}
};
// clang-format on
// clang-format off
constexpr uint8_t IP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                            62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                            57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                            61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// clang-format on
// clang-format off
constexpr uint8_t P[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// clang-format on
// clang-format off
constexpr uint8_t PC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                             35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                             46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// clang-format on
// clang-format off
constexpr uint8_t PC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                             26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                             51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// clang-format on
constexpr uint8_t Shifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Bit n (1-based, 1 = most significant) of a w-bit value.
constexpr uint64_t Bit(uint64_t v, int n, int w) { return (v >> (w - n)) & 1; }

// Precomputes the bit permutations so that DesBlock needs only lookups, shifts and XORs per block.
// SP merges each S-box with P, while IPT and FPT hold, for each byte position and value, that
// byte's share of the initial and final permutation.
struct TDesTables {
  uint32_t SP[8][64]{};
  uint64_t IPT[8][256]{}, FPT[8][256]{};  // permutation by byte position and value
  constexpr TDesTables() {
    for (int j = 0; j < 8; ++j)
      for (int x = 0; x < 64; ++x) {
        // The outer two of the six bits choose the S-box row and the middle four the column. For x
        // = 27 (011011) the row is 1 and the column 13, so box 0 yields 5.
        int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
        // Box j owns the j-th nibble from the top, so the 5 from box 0 becomes 0x50000000. After P
        // the eight boxes still occupy disjoint bits, which lets DesBlock combine them with OR.
        uint32_t s = static_cast<uint32_t>(SBox[j][16 * row + col]) << (28 - 4 * j);
        uint32_t p = 0;
        for (int i = 0; i < 32; ++i) p |= static_cast<uint32_t>(Bit(s, P[i], 32)) << (31 - i);
        SP[j][x] = p;
      }
    uint8_t fp[64]{};
    // Inverts IP: IP[0] = 58 sends input bit 58 to output bit 1, so fp[57] = 1 sends it back.
    for (int i = 0; i < 64; ++i) fp[IP[i] - 1] = static_cast<uint8_t>(i + 1);
    for (int b = 0; b < 8; ++b)
      for (int v = 0; v < 256; ++v) {
        // Puts the byte value alone at position b, with all other bits zero. The entry then holds
        // just this byte's contribution, and Permute can OR eight entries together.
        uint64_t in = static_cast<uint64_t>(v) << (56 - 8 * b), o1 = 0, o2 = 0;
        for (int i = 0; i < 64; ++i) {
          o1 |= Bit(in, IP[i], 64) << (63 - i);
          o2 |= Bit(in, fp[i], 64) << (63 - i);
        }
        IPT[b][v] = o1;
        FPT[b][v] = o2;
      }
  }
};

// The tables are a constant expression, so the constructor must stay evaluable at compile time; a
// call in it to a function that is not constexpr would stop the build.
const TDesTables& Tables() {
  static constexpr TDesTables t{};
  return t;
}

// Moves all 64 bits with eight lookups, one per byte from the most significant down. OR is enough
// because a permutation never sends two input bits to the same place.
uint64_t Permute(const uint64_t (&t)[8][256], uint64_t v) {
  uint64_t r = 0;
  for (int b = 0; b < 8; ++b) r |= t[b][(v >> (56 - 8 * b)) & 255];
  return r;
}

// 16 rounds x 8 groups of 6 bits, stored as bytes: 128 bytes; two fit the
// 256-byte context of single DES (encryption, decryption).
using TSchedule = uint8_t[16][8];

// Expands one 8-byte key into the round keys for both directions. The caller must supply all 8
// bytes, since there is no length to check.
void MakeSchedule(const uint8_t* key, TSchedule& enc, TSchedule& dec) {
  uint64_t k = 0;
  for (int i = 0; i < 8; ++i) k = k << 8 | key[i];
  uint64_t cd = 0;
  // PC1 keeps 56 of the 64 key bits and drops the lowest bit of each byte, so keys that differ
  // only there give the same schedule. PC1[0] = 57 makes the top bit of key[7] the first bit of
  // cd.
  for (int i = 0; i < 56; ++i) cd |= Bit(k, PC1[i], 64) << (55 - i);
  // The two 28-bit halves rotate separately. The mask keeps each in the low 28 bits of its word,
  // as the wrap-around by 27 below expects.
  uint32_t c = static_cast<uint32_t>(cd >> 28) & 0xFFFFFFF, d = static_cast<uint32_t>(cd) & 0xFFFFFFF;
  for (int r = 0; r < 16; ++r) {
    // Rotations accumulate from round to round: c and d are not reset, so round 2 uses a total
    // rotation of 4 (1 + 1 + 2).
    for (int s = 0; s < Shifts[r]; ++s) {
      c = ((c << 1) | (c >> 27)) & 0xFFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0xFFFFFFF;
    }
    uint64_t both = static_cast<uint64_t>(c) << 28 | d, sub = 0;
    for (int i = 0; i < 48; ++i) sub |= Bit(both, PC2[i], 56) << (47 - i);
    for (int j = 0; j < 8; ++j) {
      // Each group stays within 0..63, so XOR with six data bits in DesBlock cannot leave a
      // 64-entry table row.
      enc[r][j] = static_cast<uint8_t>((sub >> (42 - 6 * j)) & 63);
      // Decryption uses the same round keys in reverse order; round 0 of enc is round 15 of dec.
      dec[15 - r][j] = enc[r][j];
    }
  }
}

// Codes 8 bytes in place. Passing the enc schedule encrypts and the dec schedule decrypts; the
// steps are identical.
void DesBlock(const TSchedule& ks, uint8_t* b) {
  const auto& T = Tables();
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | b[i];
  v = Permute(T.IPT, v);
  uint32_t l = static_cast<uint32_t>(v >> 32), r = static_cast<uint32_t>(v);
  for (int round = 0; round < 16; ++round) {
    // E(R) as a 34-bit window: DES bit 32, bits 1..32, bit 1 again.
    uint64_t q = (static_cast<uint64_t>(r & 1) << 33) | (static_cast<uint64_t>(r) << 1) | (r >> 31);
    uint32_t f = 0;
    // Group j takes six bits of the window starting four bits further down each time, so
    // neighbours share two bits. Group 0 sees DES bits 32 and 1..5, group 7 sees bits 28..32 and
    // 1.
    for (int j = 0; j < 8; ++j) f |= T.SP[j][((q >> (28 - 4 * j)) & 63) ^ ks[round][j]];
    uint32_t t = l ^ f;
    l = r;
    r = t;
  }
  // The halves go back in swapped order, r on top, which undoes the exchange of the last round.
  // Without this, the same loop with reversed keys would not decrypt.
  v = Permute(T.FPT, static_cast<uint64_t>(r) << 32 | l);
  for (int i = 7; i >= 0; --i, v >>= 8) b[i] = static_cast<uint8_t>(v);
}

// Laid over the raw context block by Init and the block methods. It holds only bytes, so the cast
// puts no alignment demand on that block.
struct TDes1 {
  TSchedule Enc, Dec;
};
// The size must equal the context size QueryContext reports for this class. A larger struct would
// write past the block, so change both together.
static_assert(sizeof(TDes1) == 256);
struct TDes3 {
  TSchedule K[6];  // K1 enc, K2 dec, K3 enc, K3 dec, K2 enc, K1 dec
};
static_assert(sizeof(TDes3) == 768);

// Stores each of the three 8-byte keys in both directions, placed so that K[0..2] in order encrypt
// and K[3..5] in order decrypt. Decryption therefore starts with the third key and ends with the
// first.
void Make3(const uint8_t* key24, TDes3& k) {
  TSchedule e, d;
  MakeSchedule(key24, e, d);
  std::memcpy(k.K[0], e, sizeof e);
  std::memcpy(k.K[5], d, sizeof d);
  MakeSchedule(key24 + 8, e, d);
  std::memcpy(k.K[1], d, sizeof d);
  std::memcpy(k.K[4], e, sizeof e);
  MakeSchedule(key24 + 16, e, d);
  std::memcpy(k.K[2], e, sizeof e);
  std::memcpy(k.K[3], d, sizeof d);
  // The local schedules still hold the third key's round keys here, so they are wiped before the
  // stack space is reused.
  SecureFill(e, sizeof e, 0);
  SecureFill(d, sizeof d, 0);
}

// Exchanges words w1 and w2 (bytes 4-7 and 8-11) of a 24-byte block.
void Swap12(uint8_t* b) {
  uint8_t t[4];
  std::memcpy(t, b + 4, 4);
  std::memcpy(b + 4, b + 8, 4);
  std::memcpy(b + 8, t, 4);
}

}  // namespace

// Setup runs here because it asks the virtual QueryContext for sizes, which resolves to this class
// only once its own constructor body runs. An empty password leaves the cipher without a key, and
// InitKey or Init must follow before coding.
TCipher_1DES::TCipher_1DES(const AnsiString& Password, TProtection* AProtection) : TCipher(AProtection) {
  Setup();
  if (!Password.empty()) InitKey(Password, nullptr);
}
// The tag constructor of the base skips its Setup and keying, which would otherwise use the single
// DES sizes of 8 and 256 bytes.
TCipher_3DES::TCipher_3DES(const AnsiString& Password, TProtection* AProtection) : TCipher_1DES(TTag{}, AProtection) {
  Setup();
  if (!Password.empty()) InitKey(Password, nullptr);
}
TCipher_3TDES::TCipher_3TDES(const AnsiString& Password, TProtection* AProtection) : TCipher_3DES(TTag{}, AProtection) {
  Setup();
  if (!Password.empty()) InitKey(Password, nullptr);
}

// The key size also bounds the copy in Init, whose local key array has exactly this length, and
// the context size must match the struct laid over it.
void TCipher_1DES::QueryContext(int32_t& B, int32_t& K, int32_t& U) const { B = 8, K = 8, U = 256; }
void TCipher_3DES::QueryContext(int32_t& B, int32_t& K, int32_t& U) const { B = 8, K = 24, U = 768; }
// The block is three DES blocks wide, so one EncodeBlock or DecodeBlock call reads and writes 24
// bytes.
void TCipher_3TDES::QueryContext(int32_t& B, int32_t& K, int32_t& U) const { B = 24, K = 24, U = 768; }

void TCipher_1DES::TestVector() { throw Exception(u"TCipher_1DES.TestVector not implemented"); }
void TCipher_3DES::TestVector() { throw Exception(u"TCipher_3DES.TestVector not implemented 24"); }
void TCipher_3TDES::TestVector() { throw Exception(u"TCipher_3TDES.TestVector not implemented 25"); }

void TCipher_1DES::Init(const void* Key, int32_t Size, const void* IVector) {
  // Must come first: it wipes the object, which would erase a schedule written earlier, and clamps
  // Size so that the copy below fits the array.
  Size = KeySizeCheck(Size);
  uint8_t key[8] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<size_t>(Size));
  auto& k = *reinterpret_cast<TDes1*>(User());
  MakeSchedule(key, k.Enc, k.Dec);
  SecureFill(key, sizeof key, 0);
  // Comes last, after the schedule is in place, as the base requires of each Init.
  FinishInit(IVector);
}

void TCipher_3DES::Init(const void* Key, int32_t Size, const void* IVector) {
  Size = KeySizeCheck(Size);
  // Unfilled bytes stay zero, so a 16-byte key sets the first two DES keys and leaves the third
  // all zero.
  uint8_t key[24] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<size_t>(Size));
  Make3(key, *reinterpret_cast<TDes3*>(User()));
  SecureFill(key, sizeof key, 0);
  FinishInit(IVector);
}

// The key layout is that of the two-level base; the classes differ only in block width and in the
// swaps between passes.
void TCipher_3TDES::Init(const void* Key, int32_t Size, const void* IVector) { TCipher_3DES::Init(Key, Size, IVector); }

void TCipher_1DES::EncodeBlock(void* Data) {
  DesBlock(reinterpret_cast<TDes1*>(User())->Enc, static_cast<uint8_t*>(Data));
}
void TCipher_1DES::DecodeBlock(void* Data) {
  DesBlock(reinterpret_cast<TDes1*>(User())->Dec, static_cast<uint8_t*>(Data));
}

// Encrypts with the first key, decrypts with the second and encrypts with the third, on one 8-byte
// block.
void TCipher_3DES::EncodeBlock(void* Data) {
  auto& k = *reinterpret_cast<TDes3*>(User());
  auto* b = static_cast<uint8_t*>(Data);
  DesBlock(k.K[0], b);
  DesBlock(k.K[1], b);
  DesBlock(k.K[2], b);
}

void TCipher_3DES::DecodeBlock(void* Data) {
  auto& k = *reinterpret_cast<TDes3*>(User());
  auto* b = static_cast<uint8_t*>(Data);
  DesBlock(k.K[3], b);
  DesBlock(k.K[4], b);
  DesBlock(k.K[5], b);
}

// Stored data depends on exactly this mixing: only words 1 and 2 change
// places between stages, so the third sub-block never mixes with the others.
void TCipher_3TDES::EncodeBlock(void* Data) {
  auto& k = *reinterpret_cast<TDes3*>(User());
  auto* b = static_cast<uint8_t*>(Data);
  for (int i = 0; i < 3; ++i) DesBlock(k.K[0], b + 8 * i);
  Swap12(b);
  for (int i = 0; i < 3; ++i) DesBlock(k.K[1], b + 8 * i);
  Swap12(b);
  for (int i = 0; i < 3; ++i) DesBlock(k.K[2], b + 8 * i);
}

void TCipher_3TDES::DecodeBlock(void* Data) {
  auto& k = *reinterpret_cast<TDes3*>(User());
  auto* b = static_cast<uint8_t*>(Data);
  for (int i = 0; i < 3; ++i) DesBlock(k.K[3], b + 8 * i);
  // Swap12 is its own inverse, so the same call between passes undoes the swap made when encoding.
  // The passes run from the third key back to the first, and each swap must stay between the same
  // two keys as in EncodeBlock.
  Swap12(b);
  for (int i = 0; i < 3; ++i) DesBlock(k.K[4], b + 8 * i);
  Swap12(b);
  for (int i = 0; i < 3; ++i) DesBlock(k.K[5], b + 8 * i);
}

}  // namespace qd4
