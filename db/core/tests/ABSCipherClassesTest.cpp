// Known-answer vectors of the published standards, and OpenSSL/nettle as
// oracles on random keys for the ciphers they share.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>
#include <nettle/twofish.h>
#include <openssl/blowfish.h>
#include <openssl/des.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/core/ABSCipherClasses.h"
#include "db/core/ABSHash.h"

namespace qd4 {
namespace {

// Each pair of digits gives one byte; an odd digit at the end is dropped, and a character that is
// not hex makes stoi throw.
std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> r;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    r.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return r;
}

// Digits come out in lower case, high half first, so expected strings must be written in lower
// case to compare equal.
std::string Hex(const uint8_t* p, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string r;
  for (size_t i = 0; i < n; ++i) r += {d[p[i] >> 4], d[p[i] & 15]};
  return r;
}

// A counted cipher released at scope end.
struct TCipherRef {
  // A new cipher starts without a counted reference, so the AddRef here is what the Release in the
  // destructor balances. Do not copy this holder: the copy would release a reference it never
  // took.
  TCipher* P;
  explicit TCipherRef(const TCipherClassRec& c, const AnsiString& pw = {}) : P(c.Create(pw, nullptr)) { P->AddRef(); }
  ~TCipherRef() { P->Release(); }
  TCipher* operator->() const { return P; }
};

// The three values are hex strings. The length of the key string also chooses the key size given
// to Init, so "00" repeated 24 times tests a 24-byte key.
struct TKat {
  const TCipherClassRec* cls;
  const char* key;
  const char* plain;
  const char* cipher;
};

// Works on single raw blocks, so no mode or chaining vector takes part. The buffer is encoded in
// place and then decoded in place, which checks both directions with one vector; plain must be
// exactly one block long.
void CheckKats(const std::vector<TKat>& kats) {
  for (const auto& k : kats) {
    TCipherRef c(*k.cls);
    auto key = Bytes(k.key);
    c->Init(key.data(), static_cast<int32_t>(key.size()), nullptr);
    auto b = Bytes(k.plain);
    c->EncodeBlock(b.data());
    EXPECT_EQ(Hex(b.data(), b.size()), k.cipher) << k.cls->ClassName << " key " << k.key;
    c->DecodeBlock(b.data());
    EXPECT_EQ(Hex(b.data(), b.size()), k.plain) << k.cls->ClassName << " key " << k.key;
  }
}

TEST(ABSCipherClasses, RijndaelFips197BothPaths) {
  const std::vector<TKat> kats = {
      {&TCipher_Rijndael_Class, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {&TCipher_Rijndael_Class, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {&TCipher_Rijndael_Class, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
      {&TCipher_Rijndael_Class, "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32"},
  };
  // The setter returns the previous choice, which is put back at the end so that later tests run
  // on the path they would have had. The same vectors must hold with the switch on and off.
  bool old = SetRijndaelHardware(true);
  CheckKats(kats);
  SetRijndaelHardware(false);
  CheckKats(kats);
  SetRijndaelHardware(old);
}

TEST(ABSCipherClasses, RijndaelRoundsFollowKeyLength) {
  struct Case {
    int32_t size;
    int32_t rounds;
  };
  // The array is as long as the largest size tried. Key sizes round up to the next standard one:
  // 17 bytes already give the 12 rounds of a 24-byte key, 25 give 14, and an empty key falls to
  // the minimum of 10.
  uint8_t key[40] = {};
  for (const auto& c : {Case{0, 10}, Case{16, 10}, Case{17, 12}, Case{24, 12}, Case{25, 14}, Case{40, 14}}) {
    TCipher_Rijndael r;
    r.Init(key, c.size, nullptr);
    EXPECT_EQ(r.Rounds(), c.rounds) << c.size;
  }
}

TEST(ABSCipherClasses, DesBlowfishTwofishSquareKnownAnswers) {
  CheckKats({
      {&TCipher_1DES_Class, "133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
      {&TCipher_1DES_Class, "0000000000000000", "0000000000000000", "8ca64de9c1b123a7"},
      {&TCipher_Blowfish_Class, "0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {&TCipher_Blowfish_Class, "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {&TCipher_Twofish_Class, "00000000000000000000000000000000", "00000000000000000000000000000000",
       "9f589f5cf6122c32b6bfec2f2ae8c35a"},
      {&TCipher_Square_Class, "000102030405060708090a0b0c0d0e0f", "000102030405060708090a0b0c0d0e0f",
       "7c3491d94994e70f0ec2e7a5ccb5a14f"},
      {&TCipher_Twofish_Class, "000000000000000000000000000000000000000000000000", "00000000000000000000000000000000",
       "efa71f788965bd4453f860178fc19101"},
      {&TCipher_Twofish_Class, "0000000000000000000000000000000000000000000000000000000000000000",
       "00000000000000000000000000000000", "57ff739d4dc92c1bd7fc01700cc8216f"},
  });
}

TEST(ABSCipherClasses, DesAndBlowfishAgreeWithOpenSSL) {
  std::mt19937 rng(9);
  for (int t = 0; t < 20; ++t) {
    // One random key serves all three ciphers: DES takes its first 8 bytes, triple DES 24 and
    // Blowfish up to 56.
    uint8_t key[56], block[8], peer[8];
    for (auto& b : key) b = static_cast<uint8_t>(rng());
    for (auto& b : block) b = static_cast<uint8_t>(rng());
    {
      TCipher_1DES c;
      c.Init(key, 8, nullptr);
      DES_key_schedule ks;
      // The unchecked call is needed because random bytes rarely have the odd parity that the
      // checking variant demands.
      DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(key), &ks);
      DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(block), reinterpret_cast<DES_cblock*>(peer), &ks,
                      DES_ENCRYPT);
      uint8_t ours[8];
      // EncodeBlock overwrites its argument, so a copy is encoded and block stays intact for the
      // ciphers that follow.
      std::memcpy(ours, block, 8);
      c.EncodeBlock(ours);
      EXPECT_EQ(Hex(ours, 8), Hex(peer, 8));
    }
    {
      TCipher_3DES c;
      c.Init(key, 24, nullptr);
      DES_key_schedule k1, k2, k3;
      DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(key), &k1);
      DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(key + 8), &k2);
      DES_set_key_unchecked(reinterpret_cast<const_DES_cblock*>(key + 16), &k3);
      // Bytes 0-7, 8-15 and 16-23 of the key must serve as the first, second and third DES key, in
      // that order, for the results to agree.
      DES_ecb3_encrypt(reinterpret_cast<const_DES_cblock*>(block), reinterpret_cast<DES_cblock*>(peer), &k1, &k2, &k3,
                       DES_ENCRYPT);
      uint8_t ours[8];
      std::memcpy(ours, block, 8);
      c.EncodeBlock(ours);
      EXPECT_EQ(Hex(ours, 8), Hex(peer, 8));
    }
    // The lengths spread over the whole range: t = 0 gives 1, t = 10 gives 1 + 550 / 19 = 29, and
    // t = 19 gives 56.
    int len = 1 + t * 55 / 19;  // 1..56 bytes, used cyclically
    TCipher_Blowfish c;
    c.Init(key, len, nullptr);
    BF_KEY bk;
    BF_set_key(&bk, len, key);
    BF_ecb_encrypt(block, peer, &bk, BF_ENCRYPT);
    uint8_t ours[8];
    std::memcpy(ours, block, 8);
    c.EncodeBlock(ours);
    EXPECT_EQ(Hex(ours, 8), Hex(peer, 8)) << len;
  }
}

TEST(ABSCipherClasses, TwofishAgreesWithNettleForEachKeyLength) {
  std::mt19937 rng(13);
  for (size_t len : {16u, 24u, 32u}) {
    for (int t = 0; t < 5; ++t) {
      uint8_t key[32], block[16], peer[16];
      for (auto& b : key) b = static_cast<uint8_t>(rng());
      for (auto& b : block) b = static_cast<uint8_t>(rng());
      twofish_ctx ctx;
      twofish_set_key(&ctx, len, key);
      // Nettle takes the destination before the source. This has to run before EncodeBlock, which
      // replaces the plaintext in block with our ciphertext.
      twofish_encrypt(&ctx, 16, peer, block);
      TCipher_Twofish c;
      c.Init(key, static_cast<int32_t>(len), nullptr);
      c.EncodeBlock(block);
      EXPECT_EQ(Hex(block, 16), Hex(peer, 16)) << len;
    }
  }
}

// Only words 1 and 2 move between the stages: the third sub-block is coded
// alone, as triple DES of it with K1, K2, K3 (K3 zero for a 16-byte key).
TEST(ABSCipherClasses, ThreeBlockTripleDes) {
  uint8_t key[16];
  // The sixteen bytes all differ (3, 20, 37 and so on, the last wrapping from 258 to 2), so the
  // first two DES keys are distinct and swapping them would show.
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(i * 17 + 3);
  TCipher_3TDES c;
  c.Init(key, 16, nullptr);
  EXPECT_EQ(c.BufSize(), 24);
  uint8_t a[24], b[24];
  for (int i = 0; i < 24; ++i) a[i] = static_cast<uint8_t>(i);
  std::memcpy(b, a, 24);
  // Byte 20 lies in the third sub-block, bytes 16 to 23. The change must therefore leave the first
  // 16 bytes of output equal and alter only the last 8.
  b[20] ^= 1;
  c.EncodeBlock(a);
  c.EncodeBlock(b);
  EXPECT_EQ(0, std::memcmp(a, b, 16));
  EXPECT_NE(0, std::memcmp(a + 16, b + 16, 8));
  // Zero filling supplies the third key: only 16 bytes are copied in, and bytes 16 to 23 stay
  // zero, as for the short key given to the cipher under test.
  uint8_t k3[24] = {};
  std::memcpy(k3, key, 16);
  TCipher_3DES tri;
  tri.Init(k3, 24, nullptr);
  uint8_t sub[8];
  // These are the same plaintext bytes that a held at positions 16 to 23 before encoding.
  for (int i = 0; i < 8; ++i) sub[i] = static_cast<uint8_t>(16 + i);
  tri.EncodeBlock(sub);
  EXPECT_EQ(Hex(a + 16, 8), Hex(sub, 8));
  c.DecodeBlock(a);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(a[i], i);
}

// Every cipher: block round trip, and a key change changes the output.
TEST(ABSCipherClasses, EveryCipherRoundTripsAndDependsOnKey) {
  const TCipherClassRec* all[] = {&TCipher_Rijndael_Class, &TCipher_Blowfish_Class, &TCipher_1DES_Class,
                                  &TCipher_3DES_Class,     &TCipher_3TDES_Class,    &TCipher_Twofish_Class,
                                  &TCipher_Square_Class};
  for (const auto* cls : all) {
    TCipherRef c(*cls), d(*cls);
    uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i + 1);
    c->Init(key, 16, nullptr);
    // The top bit is flipped on purpose. DES ignores the lowest bit of each key byte, so a change
    // there would leave its output the same and fail the comparison below.
    key[0] ^= 0x80;
    d->Init(key, 16, nullptr);
    // Block sizes differ between the ciphers, so the buffers take theirs from BufSize; a fixed 16
    // bytes would be too short for the 24-byte cipher.
    std::vector<uint8_t> p(static_cast<size_t>(c->BufSize()), 0x5A), x = p, y = p;
    c->EncodeBlock(x.data());
    d->EncodeBlock(y.data());
    EXPECT_NE(x, p) << cls->ClassName;
    EXPECT_NE(x, y) << cls->ClassName;
    c->DecodeBlock(x.data());
    EXPECT_EQ(x, p) << cls->ClassName;
  }
}

TEST(ABSCipherClasses, TestVectorMessages) {
  struct Case {
    const TCipherClassRec* cls;
    const char16_t* msg;
  };
  const Case cases[] = {{&TCipher_Rijndael_Class, u"TCipher_Rijndael.TestVector not implemented 20"},
                        {&TCipher_1DES_Class, u"TCipher_1DES.TestVector not implemented"},
                        {&TCipher_Square_Class, u"TCipher_Square.TestVector not implemented 27"}};
  for (const auto& c : cases) {
    TCipherRef r(*c.cls);
    try {
      // The call has to throw. If it returns, FAIL records the error and leaves the test, so the
      // remaining cases are not tried.
      r->TestVector();
      FAIL();
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.msg);
    }
  }
}

}  // namespace
}  // namespace qd4
