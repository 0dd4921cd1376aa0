// Codec benchmark: our ciphers, CRC-32 and compression paths against OpenSSL,
// zlib and bzip2 on the same buffers.  Each figure is the best of several
// runs.  For the PPM lines the ratio column is compressed / original size.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <bzlib.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "db/core/ABSCRC32.h"
#include "db/core/ABSCipherClasses.h"
#include "db/core/ABSCompression.h"
#include "db/core/ABSCrypto.h"
#include "db/core/ABSHash.h"

using namespace qd4;

namespace {

// Buffers are cut into units of this size, and a shorter rest at the end is not processed.
constexpr size_t PageBody = 4056;

// Returns the shortest of the runs, the one least disturbed by other load. f is called repeatedly
// without any reset, so it must cope with what its previous call left behind; the in-place ciphers
// simply encrypt their own output again.
double Best(int runs, const std::function<void()>& f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

// The ratio is our time over the peer's: 0.5 against 0.25 seconds prints 2.00, and a value below 1
// means ours was faster.
void Line(const std::string& workload, double ours, const std::string& peer, double theirs) {
  std::printf("%s\t%.4f\t%s\t%.4f\t%.2f\n", workload.c_str(), ours, peer.c_str(), theirs, ours / theirs);
  std::fflush(stdout);
}

std::vector<uint8_t> RandomBytes(size_t n) {
  // The seed is the same on each call, so a shorter result is a prefix of a longer one and runs
  // can be compared.
  std::mt19937_64 rng(42);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Text-like data: words from a small vocabulary with numbers, as a database holds.
std::vector<uint8_t> TextBytes(size_t n) {
  static const char* words[] = {"invoice", "customer", "amount",  "total", "Moscow",   "order",     "date", "status",
                                "paid",    "shipped",  "product", "price", "quantity", "warehouse", "note"};
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < n) {
    // The modulus must equal the number of entries in words, now 15.
    s += words[rng() % 15];
    // About one word in four is followed directly by a number and a semicolon, as in total83412;
    // and the others by a space.
    s += rng() % 4 == 0 ? std::to_string(rng() % 100000) + ";" : " ";
    if (rng() % 12 == 0) s += "\r\n";
  }
  // The loop usually overshoots n by part of a word, so the text is cut to exactly n bytes.
  return std::vector<uint8_t>(s.begin(), s.begin() + static_cast<long>(n));
}

// Pages encrypted one by one: ours keyed once with Done between pages (the
// chaining restarts from the fixed vector), the peer re-initialised with the
// same vector per page, both in a CBC-shaped mode over whole blocks.
void CipherBulk(const char* name, const TCipherClassRec& cls, int32_t keyLen, const EVP_CIPHER* evp,
                std::vector<uint8_t>& data) {
  if (evp == nullptr) {
    // A cipher that could not be fetched still gets a row with all five columns, and the other
    // workloads go on.
    std::printf("%s\t-\tunavailable\t-\t-\n", name);
    return;
  }
  std::vector<uint8_t> key = RandomBytes(static_cast<size_t>(keyLen));
  TCipher* c = cls.Create("", nullptr);
  // Takes the reference that Release gives back after the timed runs.
  c->AddRef();
  c->Init(key.data(), keyLen, nullptr);
  size_t block = static_cast<size_t>(c->BufSize());
  // Rounds down to whole blocks: 4056 bytes give 4048 with 16-byte blocks and stay 4056 with
  // 8-byte blocks. The rest of each page is left as it is.
  size_t body = PageBody / block * block;
  size_t pages = data.size() / PageBody;
  double ours = Best(5, [&] {
    for (size_t p = 0; p < pages; ++p) {
      // Called before each page rather than after it, so the first page of a run does not chain on
      // from the last page of the run before.
      c->Done();
      c->EncodeBuffer(data.data() + p * PageBody, data.data() + p * PageBody, static_cast<int32_t>(body));
    }
  });
  // The vector is copied while the cipher still exists, because Release may destroy the object
  // that holds it.
  std::vector<uint8_t> iv(c->Vector(), c->Vector() + block);
  c->Release();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, evp, nullptr, key.data(), iv.data());
  // The input is whole blocks and the final call is not made, so the update calls alone must write
  // the full output.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  double theirs = Best(5, [&] {
    for (size_t p = 0; p < pages; ++p) {
      int n = 0;
      // Null for cipher and key keeps the key schedule set up above and resets only the vector,
      // matching our side, which is keyed once.
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
      EVP_EncryptUpdate(ctx, data.data() + p * PageBody, &n, data.data() + p * PageBody, static_cast<int>(body));
    }
  });
  EVP_CIPHER_CTX_free(ctx);
  Line(name, ours, "openssl-evp", theirs);
}

// The engine's page path: a fresh cipher keyed from the password per page.
void PagePath(const char* name, int alg, const EVP_CIPHER* evp, int32_t keyLen, std::vector<uint8_t>& data) {
  if (evp == nullptr) {
    std::printf("%s\t-\tunavailable\t-\t-\n", name);
    return;
  }
  size_t pages = data.size() / PageBody;
  double ours = Best(3, [&] {
    // Our side gets the full 4056 bytes and the password, so the work of turning it into a key is
    // part of the time.
    for (size_t p = 0; p < pages; ++p) EncryptBuffer(alg, data.data() + p * PageBody, PageBody, "password");
  });
  // The peer gets a ready key, so its time covers the key schedule but no derivation from a
  // password. Ciphers with 8-byte blocks read only the first 8 bytes of the vector.
  std::vector<uint8_t> key = RandomBytes(static_cast<size_t>(keyLen)), iv(16, 0xFF);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  size_t block = static_cast<size_t>(EVP_CIPHER_block_size(evp));
  size_t body = PageBody / block * block;
  double theirs = Best(3, [&] {
    for (size_t p = 0; p < pages; ++p) {
      int n = 0;
      // Passing the cipher and key again for each page repeats the key setup, the counterpart of
      // our fresh cipher per page.
      EVP_EncryptInit_ex(ctx, evp, nullptr, key.data(), iv.data());
      EVP_CIPHER_CTX_set_padding(ctx, 0);
      EVP_EncryptUpdate(ctx, data.data() + p * PageBody, &n, data.data() + p * PageBody, static_cast<int>(body));
    }
  });
  EVP_CIPHER_CTX_free(ctx);
  Line(name, ours, "openssl-evp+key", theirs);
}

// Times both directions, each side decompressing the stream it produced itself. mode is the
// compression level for zlib and the block size in units of 100 kB for bzip2, so 9 means 900 kB
// blocks.
void Compression(const char* name, TABSCompressionAlgorithm alg, int mode, const std::vector<uint8_t>& in) {
  int32_t n = static_cast<int32_t>(in.size());
  void* out = nullptr;
  int32_t outSize = 0;
  double ours = Best(3, [&] {
    // Frees the result of the previous run, a null pointer the first time. The last result is
    // kept, as the decompression below reads it.
    std::free(out);
    CompressBuffer(alg, static_cast<uint8_t>(mode), in.data(), n, out, outSize);
  });
  // Twice the input plus 1000 bytes leaves room even for data that grows when compressed.
  std::vector<uint8_t> peer(in.size() * 2 + 1000);
  unsigned int peerSize = 0;
  double theirs = Best(3, [&] {
    if (alg == acaZLIB) {
      // The length goes in as the capacity and comes out as the compressed size, so it is set anew
      // in each run.
      uLongf len = peer.size();
      compress2(peer.data(), &len, in.data(), in.size(), mode);
      peerSize = static_cast<unsigned>(len);
    } else {
      unsigned int len = static_cast<unsigned>(peer.size());
      BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(peer.data()), &len,
                               reinterpret_cast<char*>(const_cast<uint8_t*>(in.data())), n, mode, 0, 0);
      peerSize = len;
    }
  });
  Line(std::string(name) + "-compress", ours, alg == acaZLIB ? "zlib" : "bzip2", theirs);
  std::vector<uint8_t> back(in.size());
  void* dout = nullptr;
  double ours2 = Best(3, [&] {
    std::free(dout);
    // Each run starts from a null output pointer, not from the buffer just freed.
    dout = nullptr;
    int32_t ds = n;
    DecompressBuffer(alg, out, outSize, ds, dout, n);
  });
  double theirs2 = Best(3, [&] {
    if (alg == acaZLIB) {
      uLongf len = back.size();
      uncompress(back.data(), &len, peer.data(), peerSize);
    } else {
      unsigned int len = static_cast<unsigned>(back.size());
      BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(back.data()), &len, reinterpret_cast<char*>(peer.data()),
                                 peerSize, 0, 0);
    }
  });
  Line(std::string(name) + "-decompress", ours2, alg == acaZLIB ? "zlib" : "bzip2", theirs2);
  std::free(out);
  std::free(dout);
}

void Ppm(int mode, const std::vector<uint8_t>& in) {
  int32_t n = static_cast<int32_t>(in.size());
  void* out = nullptr;
  int32_t outSize = 0;
  double c = Best(2, [&] {
    std::free(out);
    CompressBuffer(acaPPM, static_cast<uint8_t>(mode), in.data(), n, out, outSize);
  });
  void* dout = nullptr;
  double d = Best(2, [&] {
    std::free(dout);
    dout = nullptr;
    int32_t ds = n;
    DecompressBuffer(acaPPM, out, outSize, ds, dout, n);
  });
  // Compressed over original size, printed on both lines: 1 MiB from 4 MiB gives 0.250, and
  // smaller is better.
  double ratio = static_cast<double>(outSize) / n;
  std::printf("ppm-mode%d-compress\t%.4f\t-\t-\t%.3f\n", mode, c, ratio);
  std::printf("ppm-mode%d-decompress\t%.4f\t-\t-\t%.3f\n", mode, d, ratio);
  std::fflush(stdout);
  std::free(out);
  std::free(dout);
}

// The codecs behind three zevdb commands, timed on the bytes of one file
// (bench/codecs/zevdb.sh compares them with the commands): one line each,
//   command <TAB> seconds
int CodecsOfFile(const char* Path) {
  FILE* f = std::fopen(Path, "rb");
  if (!f) {
    std::fprintf(stderr, "cannot open %s\n", Path);
    return 2;
  }
  std::vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  // Reads in 64 KiB chunks until fread returns zero, so the whole file is in memory before any
  // timing starts.
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) data.insert(data.end(), chunk, chunk + n);
  std::fclose(f);
  // Collects results so that the compiler cannot drop the timed calls as unused.
  uint32_t sink = 0;
  // The codecs are called with a 32-bit signed size, so the file must be smaller than 2 GiB.
  const int32_t size = static_cast<int32_t>(data.size());
  // Five equal checksums combined by XOR leave one of them; an even number of runs would cancel to
  // zero.
  std::printf("crc32\t%.4f\n", Best(5, [&] { sink ^= CalcCRC32(0, data.data(), size); }));
  std::printf("compress zlib 1\t%.4f\n", Best(5, [&] {
                // The output buffer is allocated and freed within each run, so that cost is part
                // of the figure.
                void* out = nullptr;
                int32_t n = 0;
                CompressBuffer(acaZLIB, 1, data.data(), size, out, n);
                sink ^= uint32_t(n);
                std::free(out);
              }));
  // The cipher works in place; its cost does not depend on the bytes.
  std::printf("encipher 1\t%.4f\n", Best(5, [&] { EncryptBuffer(1, data.data(), size, "x"); }));
  return sink == 0x12345678 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--file") == 0) return CodecsOfFile(argv[2]);
  // Single DES and Blowfish live in OpenSSL's legacy provider.
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Once a provider is loaded explicitly, OpenSSL no longer loads the default one by itself.
  // Without this line the AES ciphers would not be available.
  OSSL_PROVIDER* deflt = OSSL_PROVIDER_load(nullptr, "default");
  std::vector<uint8_t> pages = RandomBytes(PageBody * 4096);  // 16 MiB of page bodies
  std::printf("workload\tour seconds\tpeer\tpeer seconds\tratio\n");

  CipherBulk("aes128-pages-cts", TCipher_Rijndael_Class, 16, EVP_aes_128_cbc(), pages);
  CipherBulk("aes256-pages-cts", TCipher_Rijndael_Class, 32, EVP_aes_256_cbc(), pages);
  // Turns the hardware path off for one portable measurement; the value returned is passed back
  // afterwards, so the page workloads below run with the earlier setting.
  bool hw = SetRijndaelHardware(false);
  CipherBulk("aes128-pages-cts-portable", TCipher_Rijndael_Class, 16, EVP_aes_128_cbc(), pages);
  SetRijndaelHardware(hw);
  // Gives null when no loaded provider offers the cipher, for example without the legacy one; the
  // workloads then print an unavailable row.
  EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
  EVP_CIPHER* bf = EVP_CIPHER_fetch(nullptr, "BF-CBC", nullptr);
  CipherBulk("des-pages-cts", TCipher_1DES_Class, 8, des, pages);
  CipherBulk("blowfish-pages-cts", TCipher_Blowfish_Class, 32, bf, pages);
  PagePath("aes128-page-cipher", craRijndael_128, EVP_aes_128_cbc(), 16, pages);
  PagePath("des-page-cipher", craDES_Single, des, 8, pages);
  PagePath("blowfish-page-cipher", craBlowfish, bf, 32, pages);

  std::vector<uint8_t> big = RandomBytes(64u << 20);
  uint32_t sink = 0;
  double ours = Best(5, [&] { sink ^= CalcCRC32(0, big.data(), static_cast<int64_t>(big.size())); });
  double theirs = Best(5, [&] { sink ^= static_cast<uint32_t>(crc32(0, big.data(), static_cast<uInt>(big.size()))); });
  Line("crc32-64MiB", ours, "zlib", theirs);

  std::vector<uint8_t> text = TextBytes(8u << 20);
  Compression("zlib6-8MiB", acaZLIB, 6, text);
  Compression("zlib1-8MiB", acaZLIB, 1, text);
  Compression("bzip9-8MiB", acaBZIP, 9, text);
  // PPM gets half as much text as the other compressors, so its seconds are not directly
  // comparable with theirs.
  std::vector<uint8_t> ptext = TextBytes(4u << 20);
  for (int mode : {1, 5, 9}) Ppm(mode, ptext);

  // The fetched ciphers are released before the providers they came from are unloaded; freeing
  // null does nothing.
  EVP_CIPHER_free(des);
  EVP_CIPHER_free(bf);
  if (legacy) OSSL_PROVIDER_unload(legacy);
  if (deflt) OSSL_PROVIDER_unload(deflt);
  return sink == 0x12345678 ? 1 : 0;
}
