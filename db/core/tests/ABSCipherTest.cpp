// The toolkit framework: modes, key setup from a password, chaining state,
// reference counting, the class registry, and the page cipher.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <vector>

#include "db/core/ABSCipher.h"
#include "db/core/ABSCipherClasses.h"
#include "db/core/ABSCrypto.h"
#include "db/core/ABSHash.h"
#include "platform/classes/Streams.h"
#include "platform/rtl/Files.h"

namespace qd4 {
namespace {

// The same size and seed give the same bytes in every run, so a failure can be repeated.
std::vector<uint8_t> Random(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Takes over a cipher that nobody has counted yet: its AddRef makes the first reference, and the
// Release at scope end frees the object unless something else holds it.
struct TRef {
  TCipher* P;
  explicit TRef(TCipher* p) : P(p) { P->AddRef(); }
  ~TRef() { P->Release(); }
  TCipher* operator->() const { return P; }
};

// Done comes after the mode is set and puts the chaining state back to its start, so two ciphers
// made here begin alike. The result carries no reference; the caller must wrap it in a TRef.
TCipher* Keyed(const TCipherClassRec& c, TCipherMode m) {
  TCipher* r = c.Create("secret", nullptr);
  r->SetMode(m);
  r->Done();
  return r;
}

// Every cipher in every output mode restores its input; 4056-byte page bodies
// exercise the partial-block tail of the 16- and 24-byte ciphers.
TEST(ABSCipher, EveryModeRoundTripsWithTail) {
  const TCipherClassRec* all[] = {&TCipher_Rijndael_Class, &TCipher_Blowfish_Class, &TCipher_1DES_Class,
                                  &TCipher_3DES_Class,     &TCipher_3TDES_Class,    &TCipher_Twofish_Class,
                                  &TCipher_Square_Class};
  for (const auto* cls : all)
    for (TCipherMode m : {cmCTS, cmCBC, cmCFB, cmOFB, cmECB})
      for (size_t n : {1u, 20u, 4056u}) {
        auto p = Random(n, static_cast<unsigned>(n));
        TRef e(Keyed(*cls, m)), d(Keyed(*cls, m));
        std::vector<uint8_t> c(n), back(n);
        e->EncodeBuffer(p.data(), c.data(), static_cast<int32_t>(n));
        EXPECT_NE(c, p) << cls->ClassName << " mode " << int(m) << " n " << n;
        d->DecodeBuffer(c.data(), back.data(), static_cast<int32_t>(n));
        EXPECT_EQ(back, p) << cls->ClassName << " mode " << int(m) << " n " << n;
        std::vector<uint8_t> inplace = c;  // decoding onto itself gives the same
        // The first decoding moved the chaining state on. Without this reset the second one would
        // start from the wrong feedback and give other data.
        d->Done();
        d->DecodeBuffer(inplace.data(), inplace.data(), static_cast<int32_t>(n));
        EXPECT_EQ(inplace, p) << cls->ClassName << " mode " << int(m) << " in place";
      }
}

// cmCBC is standard CBC and cmCFB is 8-bit CFB: OpenSSL gives the same bytes.
TEST(ABSCipher, CbcAndCfb8AgreeWithOpenSSL) {
  auto key = Random(16, 1), iv = Random(16, 2), p = Random(4096, 3);
  struct Case {
    TCipherMode mode;
    const EVP_CIPHER* evp;
  };
  for (const auto& c : {Case{cmCBC, EVP_aes_128_cbc()}, Case{cmCFB, EVP_aes_128_cfb8()}}) {
    TCipher_Rijndael r;
    // The vector is given explicitly because OpenSSL must start from the same one; with a null
    // pointer the cipher would derive its own from the key.
    r.Init(key.data(), 16, iv.data());
    r.SetMode(c.mode);
    std::vector<uint8_t> ours(p.size());
    r.EncodeBuffer(p.data(), ours.data(), static_cast<int32_t>(p.size()));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, c.evp, nullptr, key.data(), iv.data());
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // OpenSSL asks for room for one extra block in the output. The input is 256 whole blocks, so
    // the single update call must deliver all 4096 bytes, and the spare room is cut off before
    // comparing.
    std::vector<uint8_t> peer(p.size() + 16);
    int n = 0;
    EVP_EncryptUpdate(ctx, peer.data(), &n, p.data(), static_cast<int>(p.size()));
    EVP_CIPHER_CTX_free(ctx);
    ASSERT_EQ(n, 4096);
    peer.resize(4096);
    EXPECT_EQ(ours, peer) << int(c.mode);
  }
}

// The framework's chaining: C := E(P xor F); F := C xor F; a 4-byte tail is
// the first bytes of E(F) xor the data.
TEST(ABSCipher, ChainingModeByHand) {
  auto key = Random(16, 4), p = Random(20, 5);
  // Both ciphers get the same key and no vector, so they derive the same starting vector. The
  // second serves only for raw blocks, which lets the test rebuild the chaining outside the code
  // it checks.
  TCipher_Rijndael r, ref;
  r.Init(key.data(), 16, nullptr);
  ref.Init(key.data(), 16, nullptr);
  std::vector<uint8_t> c(20);
  r.EncodeBuffer(p.data(), c.data(), 20);
  uint8_t f[16], blk[16];
  // F starts as the cipher's vector. No mode was set on r, so this also fixes that chaining is the
  // default.
  std::memcpy(f, ref.Vector(), 16);
  for (int i = 0; i < 16; ++i) blk[i] = p[i] ^ f[i];
  ref.EncodeBlock(blk);
  EXPECT_EQ(0, std::memcmp(blk, c.data(), 16));
  // The feedback after the first block is C xor the old F. It is then encrypted, and its first 4
  // bytes cover bytes 16 to 19 of the data.
  for (int i = 0; i < 16; ++i) f[i] ^= blk[i];
  ref.EncodeBlock(f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c[16 + i], p[16 + i] ^ f[i]);
}

TEST(ABSCipher, ChainingContinuesUntilDone) {
  auto p = Random(32, 6);
  TRef a(TCipher_Rijndael_Class.Create("pw", nullptr)), b(TCipher_Rijndael_Class.Create("pw", nullptr));
  std::vector<uint8_t> first(32), second(32), alone(32);
  a->EncodeBuffer(p.data(), first.data(), 32);
  // The same plaintext gives other bytes here because the feedback left by the first call carries
  // over. Callers that want equal output for equal input must call Done in between, as the end of
  // this test does.
  a->EncodeBuffer(p.data(), second.data(), 32);
  b->EncodeBuffer(p.data(), alone.data(), 32);
  EXPECT_EQ(first, alone);
  EXPECT_NE(second, alone);
  a->Done();
  a->EncodeBuffer(p.data(), second.data(), 32);
  EXPECT_EQ(second, alone);
}

TEST(ABSCipher, CbcMacLeavesDestAndFeedbackHoldsMac) {
  auto key = Random(16, 7), p = Random(32, 8);
  TCipher_Rijndael r;
  r.Init(key.data(), 16, nullptr);
  r.SetMode(cmCBCMAC);
  // The filler value shows that this mode writes nothing to the destination; the result is found
  // only in the feedback.
  std::vector<uint8_t> dest(32, 0xEE);
  r.EncodeBuffer(p.data(), dest.data(), 32);
  EXPECT_EQ(dest, std::vector<uint8_t>(32, 0xEE));
  TCipher_Rijndael ref;
  ref.Init(key.data(), 16, nullptr);
  uint8_t t[16];
  // The expected value is built by hand as E(E(P1 xor V) xor P2), with V the starting vector. It
  // must equal the feedback after both blocks.
  for (int i = 0; i < 16; ++i) t[i] = p[i] ^ ref.Vector()[i];
  ref.EncodeBlock(t);
  for (int i = 0; i < 16; ++i) t[i] ^= p[16 + i];
  ref.EncodeBlock(t);
  EXPECT_EQ(0, std::memcmp(r.Feedback(), t, 16));
}

TEST(ABSCipher, UninitializedCipherRefusesWithCode3) {
  // Built without a password or Init, so there is no key schedule. The cipher has to throw before
  // coding, and the message begins with the name of the class.
  TCipher_Twofish c;
  uint8_t b[16] = {};
  try {
    c.EncodeBuffer(b, b, 16);
    FAIL();
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.ErrorCode, 3);
    EXPECT_EQ(e.Message(), u"TCipher_Twofish is not initialized call Init() or InitKey() before.");
  }
}

// InitKey with the cipher's own vector: key = digest of the password cut to
// KeySize, vector = BufSize bytes 0xFF; without a vector: E(0xFF...).
TEST(ABSCipher, InitKeyFromHashedPassword) {
  TRef c(TCipher_Rijndael_Class.Create("password", nullptr));
  c->SetHashClass(&THash_RipeMD128_Class);
  // Passing the cipher's own vector is a special case: it is filled with 0xFF instead of being
  // derived from the key. The hash class must be set before this call, since the digest becomes
  // the key.
  c->InitKey("password", c->Vector());
  EXPECT_TRUE(c->HasHashKey());
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c->Vector()[i], 0xFF);
  THash_RipeMD128 h;
  h.Init();
  h.Calc("password", 8);
  h.Done();
  TCipher_Rijndael ref;
  // The RipeMD-128 digest is 16 bytes, which gives a 16-byte key and therefore 10 rounds.
  ref.Init(h.DigestKey(), 16, c->Vector());
  EXPECT_EQ(ref.Rounds(), 10);
  uint8_t a[16] = {1, 2, 3}, b[16] = {1, 2, 3};
  c->EncodeBlock(a);
  ref.EncodeBlock(b);
  EXPECT_EQ(0, std::memcmp(a, b, 16));

  TRef n(TCipher_Rijndael_Class.Create("", nullptr));
  n->InitKey("password", nullptr);
  uint8_t ff[16];
  std::memset(ff, 0xFF, 16);
  // No hash class was set on n, so this part also fixes the default: RipeMD-256, whose 32-byte
  // digest is used whole as the key.
  THash_RipeMD256 h2;
  h2.Init();
  h2.Calc("password", 8);
  h2.Done();
  TCipher_Rijndael ref2;
  ref2.Init(h2.DigestKey(), 32, nullptr);
  // With a null vector the starting vector is a block of 0xFF bytes encrypted under the new key,
  // so encoding ff by hand must give the same 16 bytes.
  ref2.EncodeBlock(ff);
  EXPECT_EQ(0, std::memcmp(n->Vector(), ff, 16));
}

TEST(ABSCipher, ProtectionChainRefusesCircle) {
  TProtection* a = new TCipher_Square("a");
  TProtection* b = new TCipher_Square("b");
  a->AddRef();
  b->AddRef();
  b->SetProtection(a);
  // Linking a to b would close the loop a, b, a, in which neither count could reach zero. The
  // refusal must also leave a without a link.
  EXPECT_THROW(a->SetProtection(b), EProtection);
  EXPECT_EQ(a->Protection(), nullptr);
  // AddRef returns the new count, 3. The Release calls then undo this one, free b together with
  // its link to a, and drop the last reference, so the final count is 0 and a is gone.
  EXPECT_EQ(a->AddRef(), 3);  // ours, b's link, this one
  a->Release();
  b->Release();
  EXPECT_EQ(a->Release(), 0);
}

TEST(ABSCipher, RegistryReplacesEntryOfSameClass) {
  EXPECT_FALSE(RegisterProtectionClass(nullptr, "", ""));
  // Returns the text stored for a class, or an empty string when it is not registered.
  auto find = [](const TCipherClassRec* c) {
    for (const auto& [text, cls] : ProtectionClasses())
      if (cls == c) return text;
    return AnsiString();
  };
  EXPECT_EQ(find(&TCipher_Rijndael_Class), "Rijndael=");
  // An empty name falls back to the class name without its TCipher_ prefix, and the description
  // follows the equals sign.
  ASSERT_TRUE(RegisterProtectionClass(&TCipher_Square_Class, "", "x"));
  EXPECT_EQ(find(&TCipher_Square_Class), "Square=x");
  // Taken after the first registration, so it measures only the second call, which must replace
  // the entry and not add another. A name of blanks counts as empty there.
  size_t count = ProtectionClasses().size();
  ASSERT_TRUE(RegisterProtectionClass(&TCipher_Square_Class, "  ", "y"));
  EXPECT_EQ(find(&TCipher_Square_Class), "Square=y");
  EXPECT_EQ(ProtectionClasses().size(), count);
}

TEST(ABSCipher, CodeStringRoundTripsThroughBase64) {
  // Decoding uses a second cipher with the same password, so the text must be restorable from the
  // password alone, without any state left in the first one.
  TRef e(TCipher_Blowfish_Class.Create("k", nullptr)), d(TCipher_Blowfish_Class.Create("k", nullptr));
  AnsiString text = e->CodeString("attack at dawn", paEncode, 4196);
  EXPECT_NE(text, "attack at dawn");
  EXPECT_EQ(d->CodeString(text, paDecode, 4196), "attack at dawn");
}

// A hash codes too: encode and decode xor with a running digest stream, so
// the same sequence of calls restores the data; scramble overwrites with it.
TEST(ABSCipher, HashCodesBuffersAsKeyStream) {
  auto p = Random(100, 21);
  auto x = p;
  THash* e = new THash_RipeMD128();
  e->AddRef();
  e->CodeBuffer(x.data(), 100, paEncode);
  EXPECT_NE(x, p);
  // The digest stream moves on with each call, so decoding needs a fresh hash that starts where e
  // did; e itself has already used up that part of the stream.
  THash* d = new THash_RipeMD128();
  d->AddRef();
  d->CodeBuffer(x.data(), 100, paDecode);
  EXPECT_EQ(x, p);
  auto y = p;
  e->CodeBuffer(y.data(), 100, paScramble);
  EXPECT_NE(y, p);
  EXPECT_THROW(e->CodeBuffer(y.data(), 100, paWipe), Exception);
  e->Release();
  d->Release();
}

// A cipher linked to a hash: encoding runs the hash first, decoding last.
TEST(ABSCipher, ChainedProtectionsAndFiles) {
  // The test takes no reference of its own on the hash and relies on the cipher's link to it, so h
  // must not be used once c is gone.
  THash* h = new THash_MD4();
  TRef c(TCipher_Twofish_Class.Create("file key", h));
  EXPECT_EQ(c->Protection(), h);
  UnicodeString a = CreateTempFile(u"cipher"), b = CreateTempFile(u"cipher");
  auto data = Random(10000, 22);
  {
    // The inner scope closes the file before CodeFile opens it by name.
    TFileStream f(a, fmCreate);
    f.WriteBuffer(data.data(), 10000);
  }
  c->CodeFile(a, b, paEncode);
  // An empty target name means that the source is overwritten. No Done is called between the two
  // passes, yet the data must come back, so state left by the encoding must not leak into the
  // decoding.
  c->CodeFile(b, u"", paDecode);  // in place
  TMemoryStream back;
  back.LoadFromFile(b);
  ASSERT_EQ(back.Size(), 10000);
  EXPECT_EQ(0, std::memcmp(back.Memory(), data.data(), 10000));
  DeleteFile(a);
  DeleteFile(b);
}

TEST(ABSCipher, ClassOperations) {
  EXPECT_EQ(TCipher::MaxKeySize(TCipher_Blowfish_Class), 56);
  EXPECT_EQ(TCipher::MaxKeySize(TCipher_3TDES_Class), 24);
  try {
    // Square has no test vector, so its self test must throw instead of reporting success, and
    // with a message other than the one TestVector itself gives.
    TCipher::SelfTest(TCipher_Square_Class);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Not implemented 14");
  }
  EXPECT_THROW(TProtection::Identity(), Exception);
}

// The page cipher: a fresh cipher per buffer, so equal buffers give equal
// ciphertext; the right password restores, a wrong one does not.
TEST(ABSCrypto, PageCipherEveryAlgorithm) {
  auto page = Random(4056, 11);
  for (int a = 0; a < CryptoAlgorithmCount; ++a) {
    auto x = page, y = page;
    ASSERT_TRUE(EncryptBuffer(a, x.data(), 4056, "pass")) << a;
    ASSERT_TRUE(EncryptBuffer(a, y.data(), 4056, "pass"));
    EXPECT_EQ(x, y) << a;
    EXPECT_NE(x, page) << a;
    auto z = x;
    // A wrong password still returns true: the result tells only that the algorithm is known, not
    // that the data is right. Callers have to check the decrypted bytes by other means.
    ASSERT_TRUE(DecryptBuffer(a, z.data(), 4056, "other"));
    EXPECT_NE(z, page) << a;
    ASSERT_TRUE(DecryptBuffer(a, x.data(), 4056, "pass"));
    EXPECT_EQ(x, page) << CryptoAlgorithmNames[a];
  }
}

TEST(ABSCrypto, PageCipherIsAes128OfRipeMd128KeyWithFixedVector) {
  auto page = Random(64, 12), ours = page;
  ASSERT_TRUE(EncryptBuffer(craRijndael_128, ours.data(), 64, "pass"));
  THash_RipeMD128 h;
  h.Init();
  h.Calc("pass", 4);
  h.Done();
  TCipher_Rijndael r;
  uint8_t ff[16];
  std::memset(ff, 0xFF, 16);
  // The key is the 16-byte digest of the password and the vector is fixed at 0xFF bytes. Changing
  // the hash, the vector or the default mode used here would make pages written earlier
  // unreadable.
  r.Init(h.DigestKey(), 16, ff);
  auto ref = page;
  r.EncodeBuffer(ref.data(), ref.data(), 64);
  EXPECT_EQ(ours, ref);
}

// An unknown algorithm is refused instead of leaving the data in the clear.
TEST(ABSCrypto, AlgorithmOutsideRangeIsRefused) {
  std::vector<uint8_t> b(32, 7);
  // Valid numbers start at 0, so -1 lies just below the range, while 8 and 255 lie above it. Both
  // directions return false, and the final comparison shows that the buffer was left untouched.
  for (int a : {-1, 8, 255}) {
    EXPECT_FALSE(EncryptBuffer(a, b.data(), 32, "pass"));
    EXPECT_FALSE(DecryptBuffer(a, b.data(), 32, "pass"));
    EXPECT_EQ(CryptoCipherClass(a), nullptr);
  }
  EXPECT_EQ(b, std::vector<uint8_t>(32, 7));
  EXPECT_STREQ(CryptoAlgorithmNames[craTwofish_256], "Twofish_256");
}

}  // namespace
}  // namespace qd4
