/*
 * Checks the digest classes against known answers, checks MD4 against Nettle as an independent
 * peer, and checks the one-call string helper. A hash object needs Init, then Calc for each piece
 * of data, then Done before its digest is read. Digests are compared as hex text, so a mismatch
 * prints readably.
 */
#include <gtest/gtest.h>
#include <nettle/md4.h>

#include <random>
#include <string>

#include "db/core/ABSHash.h"

namespace qd4 {
namespace {

std::string Hex(const uint8_t* p, int n) {
  static const char d[] = "0123456789abcdef";
  std::string r;
  // The high half of each byte comes first: 0x1f gives "1f".
  for (int i = 0; i < n; ++i) r += {d[p[i] >> 4], d[p[i] & 15]};
  return r;
}

std::string Digest(const THashClassRec& c, const std::string& data) {
  THash* h = c.Create(nullptr);
  h->AddRef();
  h->Init();
  h->Calc(data.data(), static_cast<int32_t>(data.size()));
  h->Done();
  // The digest is copied into a string before Release gives up the reference taken above, because
  // h must not be used after that.
  std::string r = Hex(h->DigestKey(), h->DigestKeySize());
  h->Release();
  return r;
}

// Published test values of RFC 1320 and the RIPEMD authors.
TEST(ABSHash, KnownAnswers) {
  struct Case {
    const THashClassRec* cls;
    std::string data;
    const char* digest;
  };
  // These are 56 bytes. Padding adds at least one byte and an 8-byte length, 65 in all, so the
  // message spills into a second 64-byte block.
  const std::string abc56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  const Case cases[] = {
      {&THash_MD4_Class, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {&THash_MD4_Class, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {&THash_MD4_Class, "message digest", "d9130a8164549fe818874806e1c7014b"},
      {&THash_RipeMD128_Class, "", "cdf26213a150dc3ecb610f18f6b38b46"},
      {&THash_RipeMD128_Class, "abc", "c14a12199c66e4ba84636b0f69144c77"},
      {&THash_RipeMD128_Class, abc56, "a1aa0689d0fafa2ddc22e88b49133a06"},
      {&THash_RipeMD256_Class, "", "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
      {&THash_RipeMD256_Class, "abc", "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
      {&THash_RipeMD256_Class, abc56, "3843045583aac6c8c8d9128573e7a9809afb2a0f34ccc36ea9e72f16f6368e3f"},
  };
  for (const auto& c : cases) EXPECT_EQ(Digest(*c.cls, c.data), c.digest) << c.cls->ClassName << " " << c.data;
}

// Lengths around the 56/64-byte padding edges, fed in uneven pieces.
TEST(ABSHash, MD4AgreesWithNettleAcrossBlockEdges) {
  std::mt19937 rng(5);
  // With 9 bytes of minimum padding, 55 is the longest input that fits one block (55 + 9 = 64) and
  // 119 the longest that fits two.
  for (size_t n : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
    std::string s(n, '\0');
    for (auto& ch : s) ch = static_cast<char>(rng());
    md4_ctx ctx;
    md4_init(&ctx);
    md4_update(&ctx, n, reinterpret_cast<const uint8_t*>(s.data()));
    uint8_t peer[16];
    md4_digest(&ctx, 16, peer);
    THash_MD4 h;
    h.Init();
    // 7 doesn't divide 64, so pieces straddle block edges, such as the one covering bytes 63 to
    // 69. The last piece is cut to what remains, and an empty input makes no Calc call.
    for (size_t i = 0; i < n; i += 7) h.Calc(s.data() + i, static_cast<int32_t>(std::min<size_t>(7, n - i)));
    h.Done();
    EXPECT_EQ(Hex(h.DigestKey(), 16), Hex(peer, 16)) << n;
  }
}

TEST(ABSHash, CalcStringWritesDigestInFormat) {
  EXPECT_EQ(THash::CalcString(THash_MD4_Class, "abc", nullptr, 4196), "pEgBeq8h2FJfwQroeqZynQ==");
  // Format 1 returns the 16 digest bytes as they are, where the Base64 text above takes 24
  // characters.
  EXPECT_EQ(THash::CalcString(THash_MD4_Class, "abc", nullptr, 1).size(), 16u);
  try {
    THash_MD4 h;
    h.TestVector();
    // FAIL records the failure and returns from the test, so a call that doesn't throw can't pass
    // unnoticed.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"THash_MD4.TestVector not implemented 28");
  }
}

}  // namespace
}  // namespace qd4
