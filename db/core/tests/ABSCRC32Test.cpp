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

}  // namespace
}  // namespace qd4
