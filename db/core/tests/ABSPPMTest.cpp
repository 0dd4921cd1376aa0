/*
 * Checks PPM compression by round trips, header values, refused input and parallel calls. Compress
 * and Decompress wrap the buffer functions, which hand their output back through a pointer, and
 * copy it into a vector. The caller of Decompress must know how many bytes it wants. Sample
 * supplies repeatable data, so two calls with the same arguments can be compared.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/core/ABSPPM.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {
namespace {

// Owns an output buffer and frees it on every way out, also when a test expects an exception. The
// pointer may stay null, which free accepts.
struct THeap {
  void* P = nullptr;
  ~THeap() { std::free(P); }
};

std::vector<uint8_t> Compress(const std::vector<uint8_t>& in, int level) {
  THeap out;
  int32_t n = 0;
  PPMCompressBuffer(in.data(), static_cast<int32_t>(in.size()), out.P, level, n);
  auto* p = static_cast<uint8_t*>(out.P);
  return std::vector<uint8_t>(p, p + n);
}

std::vector<uint8_t> Decompress(const std::vector<uint8_t>& in, int32_t size) {
  THeap out;
  PPMDecompressBuffer(in.data(), static_cast<int32_t>(in.size()), out.P, size);
  auto* p = static_cast<uint8_t*>(out.P);
  return std::vector<uint8_t>(p, p + size);
}

std::vector<uint8_t> Sample(const std::string& kind, size_t n) {
  // Seeding with the length makes "random" data the same for each call with the same n.
  std::mt19937 rng(static_cast<unsigned>(n));
  std::vector<uint8_t> v(n);
  const std::string text = "the quick brown fox jumps over the lazy dog; ";
  for (size_t i = 0; i < n; ++i) {
    if (kind == "random") {
      v[i] = static_cast<uint8_t>(rng());
    } else if (kind == "text") {
      // Steps of 7 through the 45 characters visit each one once, as 7 and 45 share no factor. The
      // i / 45 term then shifts the start: i = 0 takes character 0 and i = 45 takes character 1.
      v[i] = static_cast<uint8_t>(text[(i * 7 + i / 45) % text.size()]);
    } else {
      v[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : 0xFF);
    }
  }
  return v;
}

TEST(ABSPPM, RoundTripsAtEveryLevel) {
  for (int level = 1; level <= 9; ++level)
    for (const auto& [kind, n] : std::vector<std::pair<std::string, size_t>>{
             {"tiny", 1}, {"random", 2000}, {"text", 30000}, {"repeat", 20000}}) {
      auto in = Sample(kind, n);
      auto c = Compress(in, level);
      ASSERT_EQ(Decompress(c, static_cast<int32_t>(n)), in) << level << " " << kind;
      if (kind == "text" || kind == "repeat") {
        // Only the regular kinds must shrink, 30000 bytes of text to under 7500. One byte or
        // random data can't be expected to.
        EXPECT_LT(c.size(), n / 4) << level << " " << kind;
      }
    }
}

// Input that does not compress grows the output instead of overrunning it.
TEST(ABSPPM, IncompressibleInputGrowsOutput) {
  auto in = Sample("random", 100000);
  auto c = Compress(in, 9);
  // The bound works out at 100000 + 5000 + 50 - 5000 = 100050, so the stream must be longer than
  // its input.
  EXPECT_GT(c.size(), in.size() + in.size() / 20 + 50 - 5000);  // near or above the first estimate
  EXPECT_EQ(Decompress(c, 100000), in);
}

TEST(ABSPPM, HeaderAndLevelClamping) {
  EXPECT_EQ(PPMHeaderForLevel(5), 0x6156u);
  EXPECT_EQ(PPMHeaderForLevel(1), 0x6011u);
  EXPECT_EQ(PPMHeaderForLevel(9), 0x663Fu);
  auto in = Sample("text", 5000);
  // Levels outside 1 to 9 are pulled to the nearest end, and the whole streams match, not just
  // their headers.
  EXPECT_EQ(Compress(in, 0), Compress(in, 1));
  EXPECT_EQ(Compress(in, 12), Compress(in, 9));
  auto c = Compress(in, 5);
  // The header is stored low byte first, so level 5 starts with 56 61 00 00 in hex. Even empty
  // input yields something after these 4 bytes.
  EXPECT_EQ(c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24, 0x6156);
  auto empty = Compress({}, 5);
  EXPECT_GT(empty.size(), 4u);
  EXPECT_LT(empty.size(), 16u);
}

TEST(ABSPPM, Failures) {
  auto c = Compress(Sample("text", 3000), 3);
  struct Case {
    std::vector<uint8_t> data;
    int32_t size;
    const char16_t* msg;
  };
  auto otherVariant = c;
  // Flipping this bit turns a high half of 6 into 7, as 0x61 into 0x71, so the data no longer
  // names the variant it was made with.
  otherVariant[1] ^= 0x10;  // variant 7
  // A size of 0 is refused before anything else can matter, since the data here is valid. The last
  // case has 2 bytes, fewer than the header needs.
  std::vector<Case> cases = {{c, 0, u"PPM DecpmpressBuf: OutSize must be set"},
                             {otherVariant, 3000, u"PPM Decompression error"},
                             {{0x11, 0x60}, 10, u"PPM Decompression error"}};
  for (const auto& k : cases) {
    THeap out;
    int32_t n = k.size;
    try {
      PPMDecompressBuffer(k.data.data(), static_cast<int32_t>(k.data.size()), out.P, n);
      FAIL() << k.size;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), k.msg);
    }
  }
  // The decoder never writes more than it is asked for.
  auto plain = Sample("text", 3000);
  // Asking for 100 of the 3000 bytes is no error and gives the first 100.
  EXPECT_EQ(Decompress(c, 100), std::vector<uint8_t>(plain.begin(), plain.begin() + 100));
}

TEST(ABSPPM, ConcurrentCallsGiveSameStreams) {
  auto a = Sample("text", 20000), b = Sample("random", 5000);
  // The reference streams are made one after the other. If calls shared working state, the
  // parallel runs below, with different data and levels, could produce other bytes.
  auto ra = Compress(a, 4), rb = Compress(b, 6);
  std::vector<uint8_t> ta, tb;
  std::thread t1([&] { ta = Compress(a, 4); });
  std::thread t2([&] { tb = Compress(b, 6); });
  t1.join();
  t2.join();
  EXPECT_EQ(ta, ra);
  EXPECT_EQ(tb, rb);
}

}  // namespace
}  // namespace qd4
