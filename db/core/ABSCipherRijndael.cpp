// AES with table lookups, or the processor's AES instructions when present.
// Round keys are kept as bytes in the standard order so both paths share them:
// the context holds 15 encryption and 15 decryption round keys (equivalent
// inverse cipher).
#include <immintrin.h>

#include <array>
#include <cstring>

#include "db/core/ABSCipherBytes.h"
#include "db/core/ABSCipherClasses.h"

namespace qd4 {

using namespace cipherbytes;

// Pairs the cipher's name with a function that builds it. The function returns a raw pointer from
// new and keeps no reference to it, so the object belongs to whoever called it.
const TCipherClassRec TCipher_Rijndael_Class{
    "TCipher_Rijndael", [](const AnsiString& pw, TProtection* p) -> TCipher* { return new TCipher_Rijndael(pw, p); }};

namespace {

// Doubles x in the AES field GF(2^8). When bit 7 is set the shift overflows the byte, and XOR with
// 0x1B reduces the result: 0xAE gives 0x15C, then 0x47 after the XOR and the cast.
constexpr uint8_t XTime(uint8_t x) { return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }
// Shift-and-add multiplication in the same field: a is doubled once per bit of b and added to r
// where that bit is set. Mul(0x57, 0x13) is 0x57 ^ 0xAE ^ 0x07 = 0xFE. A zero b skips the loop and
// gives 0.
constexpr uint8_t Mul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  while (b) {
    if (b & 1) r ^= a;
    a = XTime(a);
    b >>= 1;
  }
  return r;
}

// S and IS are the S-box and its inverse. A Te or Td entry joins the box lookup with one column of
// the mixing matrix, so a table round is only lookups and XORs.
struct TAesTables {
  std::array<uint8_t, 256> S{}, IS{};
  std::array<std::array<uint32_t, 256>, 4> Te{}, Td{};
  constexpr TAesTables() {
    for (int x = 0; x < 256; ++x) {
      uint8_t inv = 0;
      // Finds the multiplicative inverse by trying every y. Zero has no inverse; the test on x
      // skips the search and leaves inv at 0, as AES defines it.
      for (int y = 1; y < 256 && x; ++y)
        if (Mul(static_cast<uint8_t>(x), static_cast<uint8_t>(y)) == 1) inv = static_cast<uint8_t>(y);
      uint8_t b = inv, s = b;
      // Adds the inverse rotated left by 1 to 4 bits, the linear part of the affine map. For x = 1
      // the inverse is 1, the sum is 0x1F, and the constant 0x63 below makes S[1] = 0x7C.
      for (int k = 1; k < 5; ++k) s ^= static_cast<uint8_t>((b << k) | (b >> (8 - k)));
      s ^= 0x63;
      S[x] = s;
      IS[s] = static_cast<uint8_t>(x);
    }
    // This has to be a second loop: IS is filled in the order of S-box outputs, so it is complete
    // only after the first loop has ended.
    for (int x = 0; x < 256; ++x) {
      uint8_t s = S[x], i = IS[x];
      // Packs the products 2s, s, s, 3s from the high byte down. For x = 0, s is 0x63 and the word
      // is 0xC66363A5.
      uint32_t e = uint32_t(Mul(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | Mul(s, 3);
      uint32_t d = uint32_t(Mul(i, 14)) << 24 | uint32_t(Mul(i, 9)) << 16 | uint32_t(Mul(i, 13)) << 8 | Mul(i, 11);
      for (int k = 0; k < 4; ++k) {
        // Table k is table 0 rotated right by k bytes, so Te[1][0] is 0xA5C66363. The test on k
        // avoids a shift by 32 bits, which is undefined in C++.
        Te[k][x] = (e >> (8 * k)) | (k ? e << (32 - 8 * k) : 0);
        Td[k][x] = (d >> (8 * k)) | (k ? d << (32 - 8 * k) : 0);
      }
    }
  }
};

// The tables are built once and shared by all ciphers; C++ makes the initialisation of a local
// static thread-safe.
const TAesTables& Tables() {
  static const TAesTables t{};  // too many steps for some compilers to fold at compile time
  return t;
}

// This struct is laid over the memory returned by User(). Fifteen rows fit the longest case, 14
// rounds plus the initial key; with fewer rounds only rows 0 to nr are filled and read. Its size
// must equal the AUserSize reported by QueryContext.
struct TAesContext {
  uint8_t Enc[15][16];
  uint8_t Dec[15][16];
};
static_assert(sizeof(TAesContext) == 480);

// Encrypts 16 bytes in place, with each state column held as a big-endian word. nr must be the
// round count the keys were expanded for.
void SoftEncrypt(const TAesContext& k, int nr, uint8_t* b) {
  const auto& T = Tables();
  uint32_t s0 = Be(b) ^ Be(k.Enc[0]), s1 = Be(b + 4) ^ Be(k.Enc[0] + 4), s2 = Be(b + 8) ^ Be(k.Enc[0] + 8),
           s3 = Be(b + 12) ^ Be(k.Enc[0] + 12);
  for (int r = 1; r < nr; ++r) {
    const uint8_t* rk = k.Enc[r];
    // Taking successive bytes from s0, s1, s2 and s3 performs ShiftRows. Each new column needs all
    // four old ones, so results wait in t0 to t3 until the round is complete.
    uint32_t t0 = T.Te[0][s0 >> 24] ^ T.Te[1][(s1 >> 16) & 255] ^ T.Te[2][(s2 >> 8) & 255] ^ T.Te[3][s3 & 255] ^ Be(rk);
    uint32_t t1 =
        T.Te[0][s1 >> 24] ^ T.Te[1][(s2 >> 16) & 255] ^ T.Te[2][(s3 >> 8) & 255] ^ T.Te[3][s0 & 255] ^ Be(rk + 4);
    uint32_t t2 =
        T.Te[0][s2 >> 24] ^ T.Te[1][(s3 >> 16) & 255] ^ T.Te[2][(s0 >> 8) & 255] ^ T.Te[3][s1 & 255] ^ Be(rk + 8);
    uint32_t t3 =
        T.Te[0][s3 >> 24] ^ T.Te[1][(s0 >> 16) & 255] ^ T.Te[2][(s1 >> 8) & 255] ^ T.Te[3][s2 & 255] ^ Be(rk + 12);
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  const uint8_t* rk = k.Enc[nr];
  const auto& S = T.S;
  // The last round has no MixColumns, so it uses the plain S-box instead of the Te tables.
  auto last = [&](uint32_t a, uint32_t b1, uint32_t c, uint32_t d) {
    return uint32_t(S[a >> 24]) << 24 | uint32_t(S[(b1 >> 16) & 255]) << 16 | uint32_t(S[(c >> 8) & 255]) << 8 |
           S[d & 255];
  };
  PutBe(b, last(s0, s1, s2, s3) ^ Be(rk));
  PutBe(b + 4, last(s1, s2, s3, s0) ^ Be(rk + 4));
  PutBe(b + 8, last(s2, s3, s0, s1) ^ Be(rk + 8));
  PutBe(b + 12, last(s3, s0, s1, s2) ^ Be(rk + 12));
}

// Mirrors SoftEncrypt with the rows shifted the other way: t0 draws on s0, s3, s2, s1. Applying
// the round key after the Td lookup is correct only because Init has put the inner Dec rows
// through InvMixColumns.
void SoftDecrypt(const TAesContext& k, int nr, uint8_t* b) {
  const auto& T = Tables();
  uint32_t s0 = Be(b) ^ Be(k.Dec[0]), s1 = Be(b + 4) ^ Be(k.Dec[0] + 4), s2 = Be(b + 8) ^ Be(k.Dec[0] + 8),
           s3 = Be(b + 12) ^ Be(k.Dec[0] + 12);
  for (int r = 1; r < nr; ++r) {
    const uint8_t* rk = k.Dec[r];
    uint32_t t0 = T.Td[0][s0 >> 24] ^ T.Td[1][(s3 >> 16) & 255] ^ T.Td[2][(s2 >> 8) & 255] ^ T.Td[3][s1 & 255] ^ Be(rk);
    uint32_t t1 =
        T.Td[0][s1 >> 24] ^ T.Td[1][(s0 >> 16) & 255] ^ T.Td[2][(s3 >> 8) & 255] ^ T.Td[3][s2 & 255] ^ Be(rk + 4);
    uint32_t t2 =
        T.Td[0][s2 >> 24] ^ T.Td[1][(s1 >> 16) & 255] ^ T.Td[2][(s0 >> 8) & 255] ^ T.Td[3][s3 & 255] ^ Be(rk + 8);
    uint32_t t3 =
        T.Td[0][s3 >> 24] ^ T.Td[1][(s2 >> 16) & 255] ^ T.Td[2][(s1 >> 8) & 255] ^ T.Td[3][s0 & 255] ^ Be(rk + 12);
    s0 = t0, s1 = t1, s2 = t2, s3 = t3;
  }
  const uint8_t* rk = k.Dec[nr];
  const auto& S = T.IS;
  auto last = [&](uint32_t a, uint32_t b1, uint32_t c, uint32_t d) {
    return uint32_t(S[a >> 24]) << 24 | uint32_t(S[(b1 >> 16) & 255]) << 16 | uint32_t(S[(c >> 8) & 255]) << 8 |
           S[d & 255];
  };
  PutBe(b, last(s0, s3, s2, s1) ^ Be(rk));
  PutBe(b + 4, last(s1, s0, s3, s2) ^ Be(rk + 4));
  PutBe(b + 8, last(s2, s1, s0, s3) ^ Be(rk + 8));
  PutBe(b + 12, last(s3, s2, s1, s0) ^ Be(rk + 12));
}

// Both features are required because the Ni functions are compiled for both; running them on a
// processor without these instructions would raise an illegal instruction fault.
const bool CpuHasAes = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
bool UseHardware = true;

bool HasAesNi() { return CpuHasAes && UseHardware; }

// The target attribute enables the instructions for this function alone. Unaligned loads are
// needed because neither the data nor the byte-array round keys promise 16-byte alignment.
__attribute__((target("aes,sse4.1"))) void NiEncrypt(const TAesContext& k, int nr, uint8_t* b) {
  __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.Enc[0])));
  for (int r = 1; r < nr; ++r) s = _mm_aesenc_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.Enc[r])));
  s = _mm_aesenclast_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.Enc[nr])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b), s);
}

// The aesdec instruction implements the equivalent inverse cipher, so it takes the same Dec rows
// as SoftDecrypt, not the encryption keys reversed.
__attribute__((target("aes,sse4.1"))) void NiDecrypt(const TAesContext& k, int nr, uint8_t* b) {
  __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.Dec[0])));
  for (int r = 1; r < nr; ++r) s = _mm_aesdec_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.Dec[r])));
  s = _mm_aesdeclast_si128(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.Dec[nr])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b), s);
}

// C := E(P xor F); F := C xor F, with the round keys and F held in registers.
__attribute__((target("aes,sse4.1"))) void NiEncodeCTS(const TAesContext& k, int nr, const uint8_t* s, uint8_t* d,
                                                       size_t blocks, uint8_t* fb) {
  __m128i rk[15];
  for (int r = 0; r <= nr; ++r) rk[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.Enc[r]));
  __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fb));
  for (size_t i = 0; i < blocks; ++i) {
    // Each block needs the feedback from the ciphertext before it, so encryption can't run blocks
    // in parallel. The source block is loaded before the store to d, which lets s and d be the
    // same buffer.
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * i)), f);
    x = _mm_xor_si128(x, rk[0]);
    for (int r = 1; r < nr; ++r) x = _mm_aesenc_si128(x, rk[r]);
    x = _mm_aesenclast_si128(x, rk[nr]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * i), x);
    f = _mm_xor_si128(f, x);
  }
  // Writing the feedback back lets the next call continue the chain where this one stopped.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(fb), f);
  for (auto& r : rk) r = _mm_setzero_si128();
}

// P := D(C) xor F; F := C xor F.  The feedback depends on ciphertext only, so
// four blocks are decrypted at once.
__attribute__((target("aes,sse4.1"))) void NiDecodeCTS(const TAesContext& k, int nr, uint8_t* d, size_t blocks,
                                                       uint8_t* fb) {
  __m128i rk[15];
  for (int r = 0; r <= nr; ++r) rk[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k.Dec[r]));
  __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fb));
  size_t i = 0;
  auto* p = reinterpret_cast<__m128i*>(d);
  for (; i + 4 <= blocks; i += 4) {
    __m128i c0 = _mm_loadu_si128(p + i), c1 = _mm_loadu_si128(p + i + 1), c2 = _mm_loadu_si128(p + i + 2),
            c3 = _mm_loadu_si128(p + i + 3);
    // Derives the feedback for each of the four blocks before any store, because decryption is in
    // place and the stores overwrite the ciphertext. Block 2, for example, needs F ^ c0 ^ c1.
    __m128i f0 = f, f1 = _mm_xor_si128(f0, c0), f2 = _mm_xor_si128(f1, c1), f3 = _mm_xor_si128(f2, c2);
    f = _mm_xor_si128(f3, c3);
    __m128i x0 = _mm_xor_si128(c0, rk[0]), x1 = _mm_xor_si128(c1, rk[0]), x2 = _mm_xor_si128(c2, rk[0]),
            x3 = _mm_xor_si128(c3, rk[0]);
    // Interleaving four independent blocks lets the processor overlap the aesdec instructions
    // instead of waiting for each result.
    for (int r = 1; r < nr; ++r) {
      x0 = _mm_aesdec_si128(x0, rk[r]);
      x1 = _mm_aesdec_si128(x1, rk[r]);
      x2 = _mm_aesdec_si128(x2, rk[r]);
      x3 = _mm_aesdec_si128(x3, rk[r]);
    }
    _mm_storeu_si128(p + i, _mm_xor_si128(_mm_aesdeclast_si128(x0, rk[nr]), f0));
    _mm_storeu_si128(p + i + 1, _mm_xor_si128(_mm_aesdeclast_si128(x1, rk[nr]), f1));
    _mm_storeu_si128(p + i + 2, _mm_xor_si128(_mm_aesdeclast_si128(x2, rk[nr]), f2));
    _mm_storeu_si128(p + i + 3, _mm_xor_si128(_mm_aesdeclast_si128(x3, rk[nr]), f3));
  }
  // Handles the zero to three blocks left over. With 6 blocks, one group of four is done above and
  // blocks 4 and 5 here.
  for (; i < blocks; ++i) {
    __m128i c = _mm_loadu_si128(p + i);
    __m128i x = _mm_xor_si128(c, rk[0]);
    for (int r = 1; r < nr; ++r) x = _mm_aesdec_si128(x, rk[r]);
    _mm_storeu_si128(p + i, _mm_xor_si128(_mm_aesdeclast_si128(x, rk[nr]), f));
    f = _mm_xor_si128(f, c);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(fb), f);
  for (auto& r : rk) r = _mm_setzero_si128();
}

}  // namespace

// Returns the previous setting so that a caller can restore it. Enabling has no effect on a
// processor without the instructions, since HasAesNi also tests CpuHasAes. Ciphers that already
// have a key follow the switch at their next call.
bool SetRijndaelHardware(bool Enabled) {
  bool old = UseHardware;
  UseHardware = Enabled;
  return old;
}

// With an empty password no key is set here, and Init must run before any block is processed.
TCipher_Rijndael::TCipher_Rijndael(const AnsiString& Password, TProtection* AProtection) : TCipher(AProtection) {
  Setup();
  if (!Password.empty()) InitKey(Password, nullptr);
}

// Block size, longest key and context size in bytes; the last must stay equal to
// sizeof(TAesContext).
void TCipher_Rijndael::QueryContext(int32_t& ABufSize, int32_t& AKeySize, int32_t& AUserSize) const {
  ABufSize = 16;
  AKeySize = 32;
  AUserSize = 480;
}

void TCipher_Rijndael::TestVector() { throw Exception(u"TCipher_Rijndael.TestVector not implemented 20"); }

// Expands the key into both schedules. Keys between the standard lengths are padded with zeros to
// the next one: 20 bytes become a 24-byte key with nk = 6 and 12 rounds. The checked size must not
// exceed 32, the length of the local buffer.
void TCipher_Rijndael::Init(const void* Key, int32_t Size, const void* IVector) {
  Size = KeySizeCheck(Size);
  uint8_t key[32] = {};
  if (Size > 0) std::memcpy(key, Key, static_cast<size_t>(Size));
  int nk = Size <= 16 ? 4 : Size <= 24 ? 6 : 8;
  FRounds = nk + 6;
  auto& ctx = *reinterpret_cast<TAesContext*>(User());
  const auto& S = Tables().S;
  uint8_t w[60][4];
  std::memcpy(w, key, static_cast<size_t>(4 * nk));
  uint8_t rcon = 1;
  // One word per column of every round key: 44, 52 or 60 words, the last filling w exactly.
  int total = 4 * (FRounds + 1);
  for (int i = nk; i < total; ++i) {
    uint8_t t[4] = {w[i - 1][0], w[i - 1][1], w[i - 1][2], w[i - 1][3]};
    // Every nk-th word is rotated by a byte, substituted and mixed with the round constant. t0
    // saves the first byte, which is overwritten before the rotation needs it.
    if (i % nk == 0) {
      uint8_t t0 = t[0];
      t[0] = S[t[1]] ^ rcon;
      t[1] = S[t[2]];
      t[2] = S[t[3]];
      t[3] = S[t0];
      rcon = XTime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      // Only 256-bit keys get this extra substitution, halfway through each group of eight words.
      for (auto& b : t) b = S[b];
    }
    for (int k = 0; k < 4; ++k) w[i][k] = w[i - nk][k] ^ t[k];
  }
  std::memcpy(ctx.Enc, w, static_cast<size_t>(16 * (FRounds + 1)));
  const auto& T = Tables();
  // Decryption uses the round keys in reverse. The first and last rows stay as they are because
  // they aren't applied after an inverse mixing step.
  for (int r = 0; r <= FRounds; ++r) {
    std::memcpy(ctx.Dec[r], ctx.Enc[FRounds - r], 16);
    if (r > 0 && r < FRounds)
      for (int c = 0; c < 4; ++c) {
        // InvMixColumns through the decryption tables: Td[k][S[x]] holds it.
        uint8_t* w = ctx.Dec[r] + 4 * c;
        // Td contains the inverse S-box, so indexing it with S[x] cancels the substitution and
        // leaves only the multiplication. All four bytes are read before PutBe overwrites them.
        PutBe(w, T.Td[0][T.S[w[0]]] ^ T.Td[1][T.S[w[1]]] ^ T.Td[2][T.S[w[2]]] ^ T.Td[3][T.S[w[3]]]);
      }
  }
  SecureFill(w, sizeof w, 0);
  SecureFill(key, sizeof key, 0);
  FinishInit(IVector);
}

// Data must hold 16 bytes, which are replaced by the ciphertext. The path is chosen on each call,
// and both paths give the same result.
void TCipher_Rijndael::EncodeBlock(void* Data) {
  const auto& ctx = *reinterpret_cast<const TAesContext*>(User());
  if (HasAesNi()) NiEncrypt(ctx, FRounds, static_cast<uint8_t*>(Data));
  else SoftEncrypt(ctx, FRounds, static_cast<uint8_t*>(Data));
}

void TCipher_Rijndael::DecodeBlock(void* Data) {
  const auto& ctx = *reinterpret_cast<const TAesContext*>(User());
  if (HasAesNi()) NiDecrypt(ctx, FRounds, static_cast<uint8_t*>(Data));
  else SoftDecrypt(ctx, FRounds, static_cast<uint8_t*>(Data));
}

// Returns false without touching data or feedback when the instructions can't be used, so the
// caller must then run the chain itself. On success the feedback is already advanced.
bool TCipher_Rijndael::EncodeChainCTS(const uint8_t* s, uint8_t* d, size_t blocks) {
  if (!HasAesNi()) return false;
  NiEncodeCTS(*reinterpret_cast<const TAesContext*>(User()), FRounds, s, d, blocks, Feedback());
  return true;
}

// Works in place on d, with the same meaning of the return value as EncodeChainCTS.
bool TCipher_Rijndael::DecodeChainCTS(uint8_t* d, size_t blocks) {
  if (!HasAesNi()) return false;
  NiDecodeCTS(*reinterpret_cast<const TAesContext*>(User()), FRounds, d, blocks, Feedback());
  return true;
}

}  // namespace qd4
