/*
 * Checks a block-compressed stream laid over a memory stream, both through its own reads and
 * writes and through the bytes it leaves underneath. A test writes a value, takes the descriptor
 * the stream then holds, and opens a second stream over the same memory with it, sometimes after
 * damaging those bytes. The descriptor and the memory therefore have to match: a size or start
 * taken from another value makes the opening fail. Refusals are compared by native error code,
 * where 0 stands for a call that threw nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "db/core/ABSBlobStream.h"
#include "db/core/ABSException.h"
#include "db/core/tests/ABSNativeCode.h"

namespace qd4 {
namespace {

// A block size of 0 leaves the choice to the stream, which derives it from the mode. The remaining
// fields are zeroed by the braces, so the descriptor describes an empty value.
TABSBLOBDescriptor NewDescriptor(TABSCompressionAlgorithm alg, uint8_t mode, int32_t blockSize = 0, int64_t start = 0) {
  TABSBLOBDescriptor d{};
  d.BlockSize = blockSize;
  d.CompressionAlgorithm = alg;
  d.CompressionMode = mode;
  d.StartPosition = start;
  return d;
}

std::vector<uint8_t> Data(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  // In each run of 251 positions the first 200 repeat a seven-letter pattern and the last 51 are
  // random, so the data packs well without being trivial. The generator advances only on the
  // random positions.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i % 251 < 200 ? 'a' + i % 7 : rng());
  return v;
}

std::vector<uint8_t> ReadAll(TABSCompressedBLOBStream& s) {
  // The buffer is sized before the rewind, and the whole value must arrive in one Read call. The
  // stream is left positioned at its end.
  std::vector<uint8_t> v(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  EXPECT_EQ(s.Read(v.data(), static_cast<int64_t>(v.size())), s.Size());
  return v;
}

TEST(ABSBlobStream, NewValueTakesBlockSizeFromMode) {
  struct Case {
    uint8_t mode;
    int32_t size;
  };
  for (const auto& c : {Case{0, 102400}, Case{3, 524288}, Case{5, 1048576}, Case{9, 1572864}}) {
    TABSMemoryStream m;
    TABSCompressedBLOBStream s(&m, NewDescriptor(acaZLIB, c.mode), true, false);
    EXPECT_EQ(int64_t{s.BLOBDescriptor().BlockSize}, c.size) << int(c.mode);
  }
}

// The worked example: 250,000 bytes in blocks of 102,400, then append,
// writes inside, seek past the end, truncation and reopening.
TEST(ABSBlobStream, BlocksAppendTruncateAndReopen) {
  for (auto alg : {acaZLIB, acaBZIP, acaPPM}) {
    TABSMemoryStream m;
    TABSCompressedBLOBStream s(&m, NewDescriptor(alg, 1, 102400), true, false);
    auto data = Data(250000, 1);
    ASSERT_EQ(s.Write(data.data(), 250000), 250000);
    ASSERT_EQ(s.Headers().ItemCount, 3);
    EXPECT_EQ(int64_t{s.BLOBDescriptor().NumBlocks}, 3);
    // Two full blocks take 204,800 bytes, which leaves 250,000 - 204,800 = 45,200 for the third.
    const int32_t plain[3] = {102400, 102400, 45200};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(int64_t{s.Headers().Items[i].UncompressedSize}, plain[i]);
      // A block is a 20-byte header followed directly by its packed bytes, so the distance to the
      // next header is 20 plus the packed size, even for the last block.
      EXPECT_EQ(int64_t{s.Headers().Items[i].OffsetToNextHeader}, 20 + s.Headers().Items[i].CompressedSize);
    }
    EXPECT_GT(s.CompressionRate(), 50.0);

    // The last block still has room, so the append grows it from 45,200 to 45,210 bytes instead of
    // opening a fourth block.
    auto more = Data(10, 2);
    EXPECT_EQ(s.Write(more.data(), 10), 10);
    data.insert(data.end(), more.begin(), more.end());
    EXPECT_EQ(s.Headers().ItemCount, 3);
    EXPECT_EQ(int64_t{s.Headers().Items[2].UncompressedSize}, 45210);

    s.SetPosition(1000);
    EXPECT_EQ(s.Write(more.data(), 10), 0);  // no overwriting inside
    EXPECT_EQ(s.Size(), 250010);
    EXPECT_EQ(s.Seek(-5, soBeginning), 0);
    EXPECT_EQ(ReadAll(s), data);

    // A random read across a block boundary.
    std::vector<uint8_t> piece(300);
    // The boundary lies at 102,400, so this read takes 100 bytes from the first block and 200 from
    // the second.
    s.SetPosition(102300);
    ASSERT_EQ(s.Read(piece.data(), 300), 300);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), data.begin() + 102300));

    // The value ends at 250,010, so writing here must first fill the gap with 49,990 zero bytes.
    // The expected data is padded the same way before the ten bytes are added.
    s.SetPosition(300000);
    ASSERT_EQ(s.Write(more.data(), 10), 10);
    data.resize(300000, 0);
    data.insert(data.end(), more.begin(), more.end());
    EXPECT_EQ(ReadAll(s), data);

    s.SetSize(204800);  // on a block boundary: the stream keeps its bytes
    int64_t under = m.Size();
    EXPECT_EQ(s.Headers().ItemCount, 2);
    EXPECT_EQ(m.Size(), under);
    // This cut falls inside the second block, which keeps 150,000 - 102,400 = 47,600 bytes and is
    // packed again. The memory stream must then end exactly behind that block.
    s.SetSize(150000);
    EXPECT_EQ(s.Headers().ItemCount, 2);
    EXPECT_EQ(int64_t{s.Headers().Items[1].UncompressedSize}, 47600);
    EXPECT_EQ(m.Size(), s.Headers().Positions[1] + 20 + s.Headers().Items[1].CompressedSize);
    data.resize(150000);

    TABSBLOBDescriptor stored = s.BLOBDescriptor();
    TABSCompressedBLOBStream again(&m, stored, false, false);
    EXPECT_EQ(again.Size(), 150000);
    EXPECT_EQ(ReadAll(again), data) << int(alg);
  }
}

TEST(ABSBlobStream, CutChainLoadsWithRepairOnly) {
  TABSMemoryStream m;
  TABSCompressedBLOBStream s(&m, NewDescriptor(acaZLIB, 1, 102400), true, false);
  auto data = Data(250000, 3);
  s.Write(data.data(), 250000);
  TABSBLOBDescriptor d = s.BLOBDescriptor();
  // Only 10 of the header's 20 bytes survive. A plain open refuses this with 10082, while a
  // repairing open drops the broken block and keeps the two full ones, 204,800 bytes.
  m.SetSize(s.Headers().Positions[2] + 10);  // ends inside the third header
  EXPECT_EQ(NativeCode([&] { TABSCompressedBLOBStream x(&m, d, false, false); }), 10082);
  TABSCompressedBLOBStream r(&m, d, false, true);
  EXPECT_EQ(int64_t{r.BLOBDescriptor().NumBlocks}, 2);
  EXPECT_EQ(r.Size(), 204800);
  auto back = ReadAll(r);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
}

// Damage in a block's bytes is reported, never returned as other data.  The
// range coder's last bytes carry slack, so a flip there may decode to the
// same block, which is then returned intact.
TEST(ABSBlobStream, FlippedByteIsDetected) {
  auto data = Data(5000, 4);
  for (auto alg : {acaZLIB, acaBZIP, acaPPM}) {
    // Offsets count from the first packed byte, behind the 20-byte header; a negative one counts
    // back from the end of the first block's packed bytes.
    for (int64_t offset : {int64_t(2), int64_t(40), int64_t(-3)}) {
      TABSMemoryStream m;
      TABSBLOBDescriptor d;
      {
        TABSCompressedBLOBStream s(&m, NewDescriptor(alg, 5, 4096), true, false);
        s.Write(data.data(), 5000);
        d = s.BLOBDescriptor();
        int64_t at = offset >= 0 ? 20 + offset : 20 + s.Headers().Items[0].CompressedSize + offset;
        m.Buffer()[at] ^= 0x10;
      }
      // Opening stands outside the NativeCode call because damaged packed bytes must not stop it:
      // they are noticed only when the block is decoded by Read.
      TABSCompressedBLOBStream s(&m, d, false, false);
      std::vector<uint8_t> buf(100);
      int32_t code = NativeCode([&] { s.Read(buf.data(), 100); });
      bool intact = code == 0 && std::equal(buf.begin(), buf.end(), data.begin());
      EXPECT_TRUE(code == 10087 || code == 10088 || code == 10089 || (alg == acaPPM && intact))
          << int(alg) << " " << offset << " " << code;
    }
  }
}

// Headers that lie are refused before anything is allocated or read for them.
TEST(ABSBlobStream, LyingHeadersAreRefused) {
  struct Case {
    const char* what;
    std::function<void(TABSCompressedStreamBlockHeader&)> damage;
    int32_t code;
  };
  const Case cases[] = {
      {"plain size beyond the block size", [](auto& h) { h.UncompressedSize = 0x7FFFFFFF; }, 10086},
      {"negative compressed size", [](auto& h) { h.CompressedSize = -5; }, 10086},
      {"compressed size beyond the stream", [](auto& h) { h.CompressedSize += 100000; }, 10086},
      {"next header before the stream", [](auto& h) { h.OffsetToNextHeader = -1000; }, 10083},
  };
  auto data = Data(9000, 5);
  for (const auto& c : cases) {
    TABSMemoryStream m;
    TABSBLOBDescriptor d;
    {
      TABSCompressedBLOBStream s(&m, NewDescriptor(acaZLIB, 5, 4096), true, false);
      s.Write(data.data(), 9000);
      d = s.BLOBDescriptor();
    }
    TABSCompressedStreamBlockHeader h;
    // The value starts at position 0, so the first 20 bytes of the memory are the first block's
    // header. It is changed as a struct and copied back, leaving the packed bytes alone.
    std::memcpy(&h, m.Buffer(), 20);
    c.damage(h);
    std::memcpy(m.Buffer(), &h, 20);
    // Opening and reading share one call, since the test fixes only the code and not which of the
    // two steps refuses.
    int32_t code = NativeCode([&] {
      TABSCompressedBLOBStream s(&m, d, false, false);
      std::vector<uint8_t> buf(100);
      s.Read(buf.data(), 100);
    });
    EXPECT_EQ(code, c.code) << c.what;
  }
}

TEST(ABSBlobStream, RawValue) {
  TABSMemoryStream m;
  m.Write("head", 4);
  TABSCompressedBLOBStream s(&m, NewDescriptor(acaNone, 0, 0, 4), true, false);
  EXPECT_EQ(s.Write("1234567", 7), 7);
  EXPECT_EQ(s.Size(), 7);
  // The figure counts from the start of the memory stream: 4 bytes of "head" plus 7 of the value.
  // For the same reason cutting the value to 3 leaves 7 bytes below.
  EXPECT_EQ(s.CompressedSize(), 11);
  EXPECT_EQ(s.CompressionRate(), 0.0);
  s.SetSize(3);
  EXPECT_EQ(m.Size(), 7);
  TABSBLOBDescriptor d = s.BLOBDescriptor();
  // The stored size is checked against what the memory really holds: 50 bytes cannot fit behind
  // position 4 of a 7-byte stream.
  d.UncompressedSize = 50;
  EXPECT_EQ(NativeCode([&] { TABSCompressedBLOBStream x(&m, d, false, false); }), 10081);
  d.UncompressedSize = -50;  // a stored size turned negative
  EXPECT_EQ(NativeCode([&] { TABSCompressedBLOBStream x(&m, d, false, false); }), 10084);
  TABSMemoryStream empty;
  TABSCompressedBLOBStream fresh(&empty, NewDescriptor(acaNone, 0, 0, 0), true, false);
  EXPECT_EQ(fresh.Write("1234567", 7), 7);
  EXPECT_EQ(fresh.Size(), 7);
  EXPECT_EQ(fresh.CompressedSize(), 7);
}

}  // namespace
}  // namespace qd4
