/*
 * Checks the memory, temporary and file streams and the helpers that copy, read and seek between
 * them. The memory stream tests cover growth, zero filling and the 2 GiB bound, the copy test
 * covers positions and progress, and the temporary stream test covers the move from memory to a
 * file. NativeCode turns an expected exception into its number, with 0 for none. The read and seek
 * helpers raise the code their caller passes in.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "db/core/tests/ABSNativeCode.h"
#include "platform/rtl/Files.h"

namespace qd4 {
namespace {

// The helpers raise under their caller's step: steps of the test's own codes.
constexpr TABSError kReadStep{12345, ABSErr::CannotReadDefinitionCount.Message()};
constexpr TABSError kSeekStep{777, ABSErr::CannotSetStreamPositionTruncate.Message()};

TEST(ABSStreams, MemoryStreamGrowsToTwiceTheNewSize) {
  TABSMemoryStream m;
  std::vector<int32_t> blocks;
  for (int i = 0; i < 23; ++i) {
    uint8_t b = static_cast<uint8_t>(i);
    ASSERT_EQ(m.Write(&b, 1), 1);
    // Records the block size only when it changes. A block is replaced when the data outgrows it,
    // at twice the new size: size 2 gives 4, size 5 gives 10, 11 gives 22 and 23 gives 46.
    if (blocks.empty() || blocks.back() != m.AllocatedBufferSize()) blocks.push_back(m.AllocatedBufferSize());
  }
  EXPECT_EQ(blocks, (std::vector<int32_t>{1, 4, 10, 22, 46}));
  m.SetSize(3);
  EXPECT_EQ(m.AllocatedBufferSize(), 46);  // shrinking keeps the block
  // The position stood at 23 and is pulled back to the new end.
  EXPECT_EQ(m.Position(), 3);
}

TEST(ABSStreams, MemoryStreamSeekBeyondEndAndZeroGap) {
  TABSMemoryStream m;
  m.Write("0123456789", 10);
  m.SetSize(4);
  // Seeking beyond the end is allowed and doesn't change the size. Reading there gives 0 bytes,
  // and a write extends the stream to 1000 + 2 = 1002 with zeros in the gap.
  EXPECT_EQ(m.Seek(1000, soBeginning), 1000);
  char c;
  EXPECT_EQ(m.Read(&c, 1), 0);
  EXPECT_EQ(m.Write("xy", 2), 2);
  EXPECT_EQ(m.Size(), 1002);
  for (int i = 4; i < 1000; ++i) ASSERT_EQ(m.Buffer()[i], 0) << i;  // old bytes 4..9 do not return
  EXPECT_EQ(m.Buffer()[1000], 'x');
}

TEST(ABSStreams, MemoryStreamGrowthReadsAsZeroWhereNothingWasWritten) {
  TABSMemoryStream m;
  m.Write("0123456789", 10);
  m.SetSize(2);
  m.SetSize(300);  // a new block: neither old bytes nor its tail come back
  for (int i = 2; i < 300; ++i) ASSERT_EQ(m.Buffer()[i], 0) << i;
  m.SetSize(5);
  EXPECT_EQ(m.Seek(0, soEnd), 5);
  EXPECT_EQ(m.Write("abcdefgh", 8), 8);  // over the old bytes 5..12
  // The explicit length of 13 is needed because the text contains zero bytes: 2 old characters, 3
  // zeros and the 8 just written.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.Buffer()), 13), std::string("01\0\0\0abcdefgh", 13));
}

TEST(ABSStreams, MemoryStreamRefusesSizesAbove2GiB) {
  TABSMemoryStream m;
  EXPECT_EQ(NativeCode([&] { m.SetSize(int64_t(1) << 31); }), 10423);
  // A target out of range makes Seek return 0, not raise as SetSize does.
  EXPECT_EQ(m.Seek(int64_t(1) << 32, soBeginning), 0);
  EXPECT_EQ(m.Seek(-1, soBeginning), 0);
  EXPECT_EQ(m.Seek(0x7FFFFFFA, soBeginning), 0x7FFFFFFA);
  // 0x7FFFFFFA + 10 = 0x80000004 lies above the 32-bit maximum, so the write is refused as a whole
  // and the size stays 0.
  EXPECT_EQ(NativeCode([&] { m.Write("0123456789", 10); }), 10423);
  EXPECT_EQ(m.Size(), 0);
}

TEST(ABSStreams, CopiesKeepPositionsAndReportProgress) {
  TABSMemoryStream a, b;
  std::vector<double> marks;
  a.OnProgress = [&](TABSStream*, double p) { marks.push_back(p); };
  a.SaveToStream(b);
  EXPECT_EQ(b.Size(), 0);
  // An empty copy still reports its start and its end.
  EXPECT_EQ(marks, (std::vector<double>{0.0, 100.0}));

  std::string data(250000, 'q');
  a.Write(data.data(), static_cast<int64_t>(data.size()));
  a.SetPosition(7);
  b.Write("ab", 2);
  marks.clear();
  a.SaveToStream(b);
  // The copy takes all 250000 bytes although a stands at 7, and puts them after the 2 bytes
  // already in b. Both positions are as before afterwards.
  EXPECT_EQ(b.Size(), 250002);
  EXPECT_EQ(a.Position(), 7);
  EXPECT_EQ(b.Position(), 2);
  // Three blocks for 250000 bytes imply a default block size of at least 83334 and less than
  // 125000.
  EXPECT_EQ(marks.size(), 5u);  // 0, three blocks, 100

  TABSMemoryStream c;
  c.Write("zz", 2);
  // A count of 0 means no bytes, not "up to the end": c loses its old "zz", and the source keeps
  // its position.
  c.LoadFromStreamWithPosition(a, 5, 0);
  EXPECT_EQ(c.Size(), 0);
  EXPECT_EQ(a.Position(), 7);
  c.LoadFromStreamWithPosition(b, 1, 5);
  EXPECT_EQ(c.Size(), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c.Buffer()), 5), "bqqqq");

  // A block size of 0 could never move a copy forward. Saving and loading refuse it under
  // different codes.
  a.SetBlockSize(0);
  EXPECT_EQ(NativeCode([&] { a.SaveToStream(b); }), 10418);
  EXPECT_EQ(NativeCode([&] { a.LoadFromStream(b); }), 10419);
}

TEST(ABSStreams, TemporaryStreamMovesToPrivateFileOnce) {
  std::string chunk(1048000, 'm');
  for (bool disabled : {false, true}) {
    TABSTemporaryStream t(disabled);
    EXPECT_EQ(t.MemoryLimit(), 1048576);
    t.Write(chunk.data(), static_cast<int64_t>(chunk.size()));
    EXPECT_TRUE(t.InMemory());
    // 1048000 + 600 = 1048600 passes the limit of 1048576, so this write causes the move to a
    // file, unless the constructor flag disabled it.
    t.Write(chunk.data(), 600);
    EXPECT_EQ(t.InMemory(), disabled);
    EXPECT_EQ(t.Size(), 1048600);
    if (!disabled) {
      EXPECT_EQ(t.FileName().rfind(GetPrivateTempDir(), 0), 0u);
      EXPECT_FALSE(FileExists(t.FileName()));  // unlinked at once
      // Reads the last byte of the first write and the first of the second, so both the moved
      // content and the data that caused the move are checked.
      t.SetPosition(1047999);
      char two[2];
      ASSERT_EQ(t.Read(two, 2), 2);
      EXPECT_EQ(std::string(two, 2), "mm");
    }
  }
}

TEST(ABSStreams, FileStreamErrorsAndUtilities) {
  UnicodeString missing = GetPrivateTempDir() + u"no-such-file";
  try {
    TABSFileStream f(missing, fmOpenRead | fmShareDenyWrite, false);
    FAIL();
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 10105);
    // fmOpenRead is 0, so the mode shown is the sharing flag alone, 32.
    EXPECT_NE(e.Message().find(u"Mode = 32"), UnicodeString::npos);
  }
  UnicodeString name = GetTemporaryFileName();
  {
    TABSMemoryStream m;
    m.Write("hello", 5);
    m.SaveToFile(name);
  }
  TABSMemoryStream back;
  back.LoadFromFile(name);
  EXPECT_EQ(back.Size(), 5);
  char buf[8];
  back.SetPosition(0);
  // Only 5 of the 8 bytes exist. The helper treats a short read as an error and raises the
  // caller's code.
  EXPECT_EQ(NativeCode([&] { StreamReadBuffer(buf, 8, back, kReadStep); }), 12345);
  EXPECT_EQ(NativeCode([&] { StreamSetPosition(back, kSeekStep, 3); }), 0);
  TABSFileStream f(name, fmOpenReadWrite, false);
  f.SetPosition(4);
  f.SetSize(2);
  // Cutting the file below the current position moves the position from 4 to the new end.
  EXPECT_EQ(f.Position(), 2);
  DeleteFile(name);
}

}  // namespace
}  // namespace qd4
