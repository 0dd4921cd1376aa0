#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "db/core/ABSCRC32.h"

namespace qd4 {
namespace {

TEST(ABSCRC32, KnownValuesWithoutInversion) {
  struct Case {
    std::string data;
    uint32_t crc;
  };
  const Case cases[] = {{"", 0}, {"abc", 0xCA6598D0u}};
  for (const auto& c : cases)
    EXPECT_EQ(CalcCRC32(0, c.data.data(), static_cast<int64_t>(c.data.size())), c.crc) << c.data;
  EXPECT_EQ(CalcCRC32(0x1234, "abc", 0), 0x1234u);
  EXPECT_EQ(CalcCRC32(0x1234, "abc", -5), 0x1234u);
}

// The engine's CRC is the usual CRC-32 without the two inversions.
TEST(ABSCRC32, EqualsZlibWithInversionsAndChains) {
  std::mt19937 rng(7);
  std::vector<unsigned char> buf(10007);
  for (auto& b : buf) b = static_cast<unsigned char>(rng());
  for (size_t len : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 80u, 127u, 128u, 4096u, 10007u}) {
    uint32_t ours = CalcCRC32(0, buf.data(), static_cast<int64_t>(len));
    // zlib inverts on entry and exit: starting it from ~0 undoes the first.
    uint32_t peer = ~static_cast<uint32_t>(crc32(0xFFFFFFFFul, buf.data(), static_cast<uInt>(len)));
    EXPECT_EQ(ours, peer) << len;
    for (size_t cut : {size_t(0), len / 3, len - 1}) {
      uint32_t a = CalcCRC32(0, buf.data(), static_cast<int64_t>(cut));
      EXPECT_EQ(CalcCRC32(a, buf.data() + cut, static_cast<int64_t>(len - cut)), ours) << len << " " << cut;
    }
  }
}

// A combined CRC is the CRC of the whole, for every cut of the data, sizes
// that are and are not the last one combined, and either part empty.
TEST(ABSCRC32, CombinedEqualsTheWhole) {
  std::mt19937 rng(11);
  std::vector<unsigned char> buf(20000);
  for (auto& b : buf) b = static_cast<unsigned char>(rng());
  for (size_t len : {0u, 1u, 12u, 4096u, 4108u, 9000u, 20000u})
    for (size_t cut : {size_t(0), len / 2, len > 12 ? len - 12 : 0, len}) {
      const uint32_t whole = CalcCRC32(0, buf.data(), int64_t(len));
      const uint32_t a = CalcCRC32(0, buf.data(), int64_t(cut));
      const uint32_t b = CalcCRC32(0, buf.data() + cut, int64_t(len - cut));
      EXPECT_EQ(CombineCRC32(a, b, int64_t(len - cut)), whole) << len << " " << cut;
      EXPECT_EQ(CombineCRC32(a, b, int64_t(len - cut)), whole) << len << " " << cut << " again";
    }
  for (int i = 0; i < 200; ++i) {
    const size_t len = rng() % buf.size(), cut = rng() % (len + 1);
    const uint32_t start = rng();
    EXPECT_EQ(CombineCRC32(CalcCRC32(start, buf.data(), int64_t(cut)),
                           CalcCRC32(0, buf.data() + cut, int64_t(len - cut)), int64_t(len - cut)),
              CalcCRC32(start, buf.data(), int64_t(len)))
        << len << " " << cut;
  }
}

}  // namespace
}  // namespace qd4
