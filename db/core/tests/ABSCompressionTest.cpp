/*
 * Checks buffer compression and decompression for zlib, bzip2 and PPM through one pair of calls.
 * Test input goes through CompressBuffer into a heap block, then through DecompressBuffer, and the
 * result is compared byte by byte with the input. The size argument of DecompressBuffer works both
 * ways: it carries the expected size in and the produced size out, with an optional cap after it.
 * Other cases cover refused input, truncated streams, size limits and algorithm keywords.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "db/core/ABSCompression.h"

namespace qd4 {
namespace {

// Seeding the generator from the size makes the "random" bytes the same on each run, so a failure
// can be repeated. Any other kind gives the repeating pattern "abcab", which compresses well.
std::vector<unsigned char> Sample(const std::string& kind, size_t n) {
  std::vector<unsigned char> v(n);
  std::mt19937 rng(static_cast<unsigned>(n) + 11);
  for (size_t i = 0; i < n; ++i)
    v[i] = kind == "random" ? static_cast<unsigned char>(rng()) : static_cast<unsigned char>("abcab"[i % 5]);
  return v;
}

// Owns a block handed out by the compression calls and releases it with std::free, so those calls
// must allocate with the matching C allocator. A pointer left null is harmless to free.
struct THeap {
  void* P = nullptr;
  ~THeap() { std::free(P); }
};

// Every algorithm at every mode round-trips tiny, random and repetitive input.
TEST(ABSCompression, RoundTripsEveryAlgorithmAndMode) {
  for (auto alg : {acaZLIB, acaBZIP, acaPPM}) {
    for (int mode = 0; mode <= 9; ++mode) {
      for (const auto& [kind, n] :
           std::vector<std::pair<std::string, size_t>>{{"tiny", 1}, {"random", 3000}, {"repeat", 20000}}) {
        auto in = Sample(kind, n);
        THeap c;
        int32_t cs = 0;
        bool ok = CompressBuffer(alg, static_cast<uint8_t>(mode), in.data(), static_cast<int32_t>(n), c.P, cs);
        if (alg == acaBZIP && mode == 0) {
          EXPECT_FALSE(ok);  // bzip2 block size 0 is invalid
          continue;
        }
        ASSERT_TRUE(ok) << int(alg) << " " << mode << " " << kind;
        THeap d;
        int32_t ds = static_cast<int32_t>(n);
        // The cap equals the true size, which shows that the limit is inclusive: output of exactly
        // that many bytes passes.
        ASSERT_TRUE(DecompressBuffer(alg, c.P, cs, ds, d.P, static_cast<int32_t>(n)));
        ASSERT_EQ(ds, static_cast<int32_t>(n));
        EXPECT_EQ(0, std::memcmp(d.P, in.data(), n)) << int(alg) << " " << mode << " " << kind;
      }
    }
  }
}

TEST(ABSCompression, RefusesEmptyNoneAndUnknown) {
  unsigned char b[4] = {1, 2, 3, 4};
  for (int alg = 0; alg <= 5; ++alg) {
    THeap c;
    // The starting value 77 makes it visible that a refused call resets the size to 0.
    int32_t n = 77;
    EXPECT_FALSE(CompressBuffer(static_cast<TABSCompressionAlgorithm>(alg), 5, b, 0, c.P, n)) << alg;
    EXPECT_EQ(n, 0);
    // Values 1 to 3 are the real algorithms. The others, 0, 4 and 5, are refused even when there
    // are bytes to work on.
    if (alg == 0 || alg > 3) {
      EXPECT_FALSE(CompressBuffer(static_cast<TABSCompressionAlgorithm>(alg), 5, b, 4, c.P, n));
      int32_t ds = 4;
      EXPECT_FALSE(DecompressBuffer(static_cast<TABSCompressionAlgorithm>(alg), b, 4, ds, c.P));
    }
  }
}

TEST(ABSCompression, ZlibOutputIsThePlainZlibStream) {
  auto in = Sample("random", 100000);
  THeap c;
  int32_t cs = 0;
  ASSERT_TRUE(CompressBuffer(acaZLIB, 6, in.data(), 100000, c.P, cs));
  // compressBound gives the worst-case size for this input. compress2 reads the capacity from pn
  // and writes the real length back, so pn can be compared with the engine's size.
  std::vector<unsigned char> peer(compressBound(100000));
  uLongf pn = peer.size();
  ASSERT_EQ(compress2(peer.data(), &pn, in.data(), 100000, 6), Z_OK);
  ASSERT_EQ(static_cast<uLongf>(cs), pn);
  EXPECT_EQ(0, std::memcmp(c.P, peer.data(), pn));
}

TEST(ABSCompression, ZlibDecompressionGrowsFromSmallEstimate) {
  std::vector<unsigned char> in(1000000, 'x');
  THeap c;
  int32_t cs = 0;
  ASSERT_TRUE(CompressBuffer(acaZLIB, 9, in.data(), 1000000, c.P, cs));
  THeap d;
  // The estimate of 10 bytes is far below the real 1000000, so the output buffer has to grow many
  // times over without losing data.
  int32_t ds = 10;
  ASSERT_TRUE(DecompressBuffer(acaZLIB, c.P, cs, ds, d.P));
  EXPECT_EQ(ds, 1000000);
  EXPECT_EQ(static_cast<unsigned char*>(d.P)[999999], 'x');
}

// Stored data is never expanded beyond the size its header promises.
TEST(ABSCompression, DecompressionIsCappedAndTruncationFails) {
  std::vector<unsigned char> in(50000, 'q');
  for (auto alg : {acaZLIB, acaBZIP}) {
    THeap c;
    int32_t cs = 0;
    ASSERT_TRUE(CompressBuffer(alg, 9, in.data(), 50000, c.P, cs));
    THeap d1;
    int32_t ds = 1000;
    // One byte below the true size of 50000 is enough to make the call fail; the output is not cut
    // to fit.
    EXPECT_FALSE(DecompressBuffer(alg, c.P, cs, ds, d1.P, 49999)) << int(alg);
    THeap d2;
    ds = 0;
    // Half a stream must count as an error rather than as short output, and the caller is left
    // with size 0 and no block to free.
    EXPECT_FALSE(DecompressBuffer(alg, c.P, cs / 2, ds, d2.P)) << int(alg);
    EXPECT_EQ(ds, 0);
    EXPECT_EQ(d2.P, nullptr);
  }
}

// PPM streams do not hold their length: the decoder stops at the size asked
// for, and never beyond the cap.
TEST(ABSCompression, PpmDecodesExactlyTheExpectedSize) {
  std::vector<unsigned char> in(50000, 'q');
  THeap c;
  int32_t cs = 0;
  ASSERT_TRUE(CompressBuffer(acaPPM, 4, in.data(), 50000, c.P, cs));
  struct Case {
    int32_t expected, cap, produced;
  };
  // A request for 1000 bytes gives just those. A request for 60000 gives 49999 under the cap, or
  // the full 50000 without one, because the data ends there.
  for (const auto& k : {Case{1000, -1, 1000}, Case{60000, 49999, 49999}, Case{60000, -1, 50000}}) {
    THeap d;
    int32_t ds = k.expected;
    ASSERT_TRUE(DecompressBuffer(acaPPM, c.P, cs, ds, d.P, k.cap));
    EXPECT_EQ(ds, k.produced);
  }
  THeap d;
  int32_t ds = 0;
  // With an expected size of 0 nothing tells the decoder how much to produce, so the call is
  // refused.
  EXPECT_FALSE(DecompressBuffer(acaPPM, c.P, cs, ds, d.P));
}

TEST(ABSCompression, AlgorithmKeywords) {
  struct Case {
    const char16_t* text;
    TABSCompressionAlgorithm alg;
  };
  // Keywords match in any letter case. An unknown or empty word gives acaNone instead of raising
  // an error.
  const Case cases[] = {{u"zlib", acaZLIB}, {u"Bzip", acaBZIP}, {u"PPM", acaPPM},
                        {u"none", acaNone}, {u"LZMA", acaNone}, {u"", acaNone}};
  for (const auto& c : cases) EXPECT_EQ(StrToCompressionAlgorithm(c.text), c.alg);
  EXPECT_STREQ(CompressionAlgorithmNames[acaBZIP], "BZIP");
}

}  // namespace
}  // namespace qd4
