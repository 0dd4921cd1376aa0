/*
 * Tests the stream classes on memory, files and a pipe. Read reports how many bytes it got, down
 * to 0 at the end, while ReadBuffer and WriteBuffer raise when they cannot transfer the full
 * count. Several tests are tables whose rows drive a stream and compare its position, content or
 * error text. The file tests close one stream before reopening the same name, except where sharing
 * itself is tested.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/classes/Streams.h"
#include "platform/classes/tests/TempDir.h"

using namespace qd4;

namespace {

std::string Bytes(TMemoryStream& m) { return std::string(reinterpret_cast<const char*>(m.Memory()), m.Size()); }

}  // namespace

TEST(MemoryStream, ReadWriteSeek) {
  TMemoryStream m;
  EXPECT_EQ(m.Write("hello", 5), 5);
  EXPECT_EQ(m.Position(), 5);
  EXPECT_EQ(m.Size(), 5);
  // Rows run in order on one stream, so soCurrent builds on the row before: from 5 to 1, then 1 +
  // 2 = 3, then 5 - 2 = 3. The last row seeks far past the end, which is allowed and leaves the
  // size at 5.
  struct {
    int64_t off;
    TSeekOrigin origin;
    int64_t pos;
  } seeks[] = {
      {1, soBeginning, 1}, {2, soCurrent, 3}, {-2, soEnd, 3}, {0, soFromEnd, 5}, {1000, soBeginning, 1000},
  };
  for (auto& s : seeks) EXPECT_EQ(m.Seek(s.off, s.origin), s.pos) << s.off << " " << s.origin;
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 0) << "read past the end";
  m.SetPosition(1);
  EXPECT_EQ(m.Read(buf, 8), 4);
  EXPECT_EQ(std::string(buf, 4), "ello");
  EXPECT_EQ(m.Read(buf, 8), 0);
}

TEST(MemoryStream, WritePastEndZeroFillsAndSizeChanges) {
  TMemoryStream m;
  m.Write("ab", 2);
  // Skips offsets 2 to 5; the write at 6 has to fill that gap with zeros, giving 7 bytes.
  m.SetPosition(6);
  m.Write("z", 1);
  EXPECT_EQ(Bytes(m), std::string("ab\0\0\0\0z", 7));
  m.SetSize(1);
  EXPECT_EQ(m.Position(), 1) << "position clamps to the new size";
  m.SetSize(4);
  EXPECT_EQ(Bytes(m), std::string("a\0\0\0", 4)) << "regrown bytes are zero, not the old content";
  m.SetPosition(2);
  m.SetSize(8);
  EXPECT_EQ(m.Position(), 2) << "growing keeps the position";
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, PositionsAre64Bit) {
  TMemoryStream m;
  // 5 GiB does not fit in 32 bits; a position cut to 32 bits would come back as 1 GiB.
  const int64_t far = int64_t(5) << 30;
  EXPECT_EQ(m.Seek(far, soBeginning), far);
  EXPECT_EQ(m.Seek(far, soCurrent), 2 * far);
  char c;
  EXPECT_EQ(m.Read(&c, 1), 0);
  // The position is 10 GiB here, so adding INT64_MAX would overflow and has to raise instead of
  // wrapping to a negative position.
  EXPECT_THROW(m.Seek(INT64_MAX, soCurrent), EStreamError);
}

TEST(Stream, OutOfRangeAccessRaises) {
  struct Case {
    const char* what;
    void (*run)(TMemoryStream&);
    const char16_t* message;
  } cases[] = {
      {"read past end",
       [](TMemoryStream& m) {
         char b[4];
         m.SetPosition(2);
         m.ReadBuffer(b, 4);
       },
       u"Stream read error"},
      {"read negative position",
       [](TMemoryStream& m) {
         char b[1];
         // A negative position is accepted when it is set; the error comes with the transfer that
         // follows.
         m.SetPosition(-1);
         m.ReadBuffer(b, 1);
       },
       u"Stream read error"},
      {"read negative count",
       [](TMemoryStream& m) {
         char b[1];
         m.ReadBuffer(b, -1);
       },
       u"Stream read error"},
      {"write negative position",
       [](TMemoryStream& m) {
         // From size 4 this goes to 1, and the next seek to -4.
         m.Seek(-3, soEnd);
         m.Seek(-5, soCurrent);
         m.WriteBuffer("x", 1);
       },
       u"Stream write error"},
      {"negative size", [](TMemoryStream& m) { m.SetSize(-1); }, u"Stream size must not be negative"},
      {"grow beyond memory", [](TMemoryStream& m) { m.SetSize(INT64_MAX); },
       u"Out of memory while expanding memory stream"},
      {"write beyond 64 bits",
       [](TMemoryStream& m) {
         m.SetPosition(INT64_MAX - 1);
         m.WriteBuffer("xyz", 3);
       },
       u"Out of memory while expanding memory stream"},
  };
  for (auto& c : cases) {
    TMemoryStream m;
    m.Write("abcd", 4);
    try {
      c.run(m);
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
    EXPECT_EQ(Bytes(m), "abcd") << c.what << ": content untouched";
  }
}

TEST(Stream, CopyFrom) {
  TStringStream src("0123456789");
  TMemoryStream dst;
  src.SetPosition(7);
  EXPECT_EQ(dst.CopyFrom(src, 0), 10) << "count 0 copies the whole source from its beginning";
  EXPECT_EQ(Bytes(dst), "0123456789");
  src.SetPosition(2);
  dst.Clear();
  EXPECT_EQ(dst.CopyFrom(src, 3), 3);
  EXPECT_EQ(Bytes(dst), "234");
  EXPECT_EQ(src.Position(), 5);
  // The source stands at 5 with 5 bytes left. A positive count must be met in full, so asking for
  // 6 raises.
  EXPECT_THROW(dst.CopyFrom(src, 6), EReadError) << "only 5 bytes left";

  TMemoryStream big;  // more than one copy buffer
  big.SetSize(200000);
  // Bytes gained by SetSize are zero, so a nonzero last byte shows whether the tail of the copy
  // arrived.
  big.Memory()[199999] = 7;
  TMemoryStream copy;
  EXPECT_EQ(copy.CopyFrom(big, 0), 200000);
  EXPECT_EQ(copy.Memory()[199999], 7);
}

TEST(StringStream, DataStringAndBytes) {
  TStringStream s("abc");
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(s.ReadString(2), "ab");
  EXPECT_EQ(s.ReadString(5), "c");
  EXPECT_EQ(s.ReadString(5), "");
  // The reads above left the position at the end, so this appends. The explicit length keeps the
  // zero byte inside the text.
  s.WriteString(AnsiString("\xE0\0z", 3));
  EXPECT_EQ(s.DataString(), AnsiString("abc\xE0\0z", 6));

  TBytesStream b(TBytes{1, 2, 3});
  b.Seek(0, soEnd);
  uint8_t four = 4;
  b.WriteBuffer(&four, 1);
  EXPECT_EQ(b.Bytes(), (TBytes{1, 2, 3, 4}));
}

// googletest builds a new fixture object per test, so the tests do not see each other's files; the
// folder goes when that object is destroyed.
class FileStreamTest : public ::testing::Test {
 protected:
  TempDir FDir;
};

TEST_F(FileStreamTest, CreateWriteReopenRead) {
  UnicodeString name = FDir.File(U8("файл данных.bin"));
  {
    // The inner scope closes the file, since an open stream would block the fmShareExclusive open
    // that follows.
    TFileStream f(name, fmCreate);
    f.WriteBuffer("hello world", 11);
    EXPECT_EQ(f.Size(), 11);
    EXPECT_EQ(f.FileName(), name);
  }
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(UnicodeToUtf8(name))));
  {
    TFileStream f(name, fmOpenReadWrite | fmShareExclusive);
    char buf[5];
    f.SetPosition(6);
    f.ReadBuffer(buf, 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
    // Cuts the file to "hello" and moves to 5, so the "!" lands at its end. A memory stream
    // differs: growing it leaves the position alone.
    f.SetSize(5);
    EXPECT_EQ(f.Position(), 5) << "resizing moves to the new end";
    f.WriteBuffer("!", 1);
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(Bytes(m), "hello!");
  {
    TFileStream f(name, fmCreate);  // truncates
    EXPECT_EQ(f.Size(), 0);
  }
  { TFileStream f(FDir.Path() + u"\\stored.txt", fmCreate); }
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(UnicodeToUtf8(FDir.File(u"stored.txt")))))
      << "a stored name with backslashes maps onto the file system";
}

TEST_F(FileStreamTest, OpenAndCreateErrors) {
  UnicodeString missing = FDir.File(u"missing.txt");
  try {
    TFileStream f(missing, fmOpenRead);
    ADD_FAILURE() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), u"Cannot open file \"" + missing + u"\". No such file or directory");
  }
  UnicodeString bad = FDir.File(u"no/such/dir.txt");
  try {
    TFileStream f(bad, fmCreate);
    ADD_FAILURE() << "created in a missing folder";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), u"Cannot create file \"" + bad + u"\". No such file or directory");
  }
  // POSIX lets a folder be opened for reading, so a plain open() would succeed and the stream must
  // refuse by itself.
  EXPECT_THROW(TFileStream(FDir.Path(), fmOpenRead), EFOpenError) << "a folder is not a file";
  EXPECT_THROW(TFileStream(FDir.File(u"x"), fmCreate | 0x00F0), EFCreateError) << "unknown share mode";
  TMemoryStream m;
  EXPECT_THROW(m.LoadFromFile(missing), EFOpenError);
}

TEST_F(FileStreamTest, ShareModes) {
  UnicodeString name = FDir.File(u"shared.txt");
  { TFileStream(name, fmCreate).WriteBuffer("keep", 4); }
  // The first stream is still open when the second is tried; ok tells whether the second may open.
  // The check runs both ways: a reader with fmShareDenyWrite keeps out a later writer, and an open
  // writer keeps out a later reader that asks for fmShareDenyWrite. fmCreate without share bits is
  // refused where fmCreate with fmShareDenyNone is granted.
  struct {
    uint16_t first, second;
    bool ok;
  } cases[] = {
      {fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareExclusive, false},
      {fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, true},
      {fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyWrite, fmOpenWrite | fmShareDenyNone, false},
      {fmOpenWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, false},
      {fmOpenRead | fmShareDenyNone, fmOpenWrite | fmShareDenyNone, true},
      {fmOpenRead | fmShareDenyRead, fmOpenRead | fmShareDenyNone, false},
      {fmOpenRead | fmShareDenyRead, fmOpenWrite | fmShareDenyNone, true},
      {fmOpenReadWrite | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, true},
      {fmOpenReadWrite | fmShareDenyNone, fmCreate, false},
      {fmOpenRead | fmShareDenyNone, fmCreate | fmShareDenyNone, true},
  };
  for (auto& c : cases) {
    TFileStream first(name, c.first);
    bool ok = true;
    try {
      TFileStream second(name, c.second);
      // A granted create empties the file, so the content is put back for the check after the
      // loop.
      if (c.second == (fmCreate | fmShareDenyNone)) second.WriteBuffer("keep", 4);
    } catch (const EFileStreamError& e) {
      ok = false;
      EXPECT_NE(e.Message().find(u"being used by another process"), UnicodeString::npos);
    }
    EXPECT_EQ(ok, c.ok) << std::hex << c.first << " then " << c.second;
  }
  TMemoryStream m;
  m.LoadFromFile(name);
  EXPECT_EQ(Bytes(m), "keep") << "a refused create must not truncate";
  { TFileStream a(name, fmOpenRead | fmShareExclusive); }
  EXPECT_NO_THROW(TFileStream(name, fmOpenRead | fmShareExclusive)) << "closing releases the share locks";
}

TEST_F(FileStreamTest, SizesBeyond4GB) {
  TFileStream f(FDir.File(u"sparse.bin"), fmCreate);
  const int64_t big = (int64_t(5) << 30) + 3;
  f.SetSize(big);
  EXPECT_EQ(f.Size(), big);
  // Stands on the last byte, so writing one byte ends exactly at the size without extending the
  // file.
  f.Seek(-1, soEnd);
  f.WriteBuffer("x", 1);
  EXPECT_EQ(f.Position(), big);
  f.SetSize(0);
}

TEST(HandleStream, PipeEndsAndBadHandle) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // fds[1] is the write end, fds[0] the read end. Closing the write end lets the second Read
  // return 0; with a writer still open it would wait for data.
  THandleStream w(fds[1]), r(fds[0]);
  w.WriteBuffer("abc", 3);
  ::close(fds[1]);
  char buf[8];
  EXPECT_EQ(r.Read(buf, 8), 3);
  EXPECT_EQ(r.Read(buf, 8), 0);
  EXPECT_EQ(r.Seek(0, soBeginning), -1) << "a pipe cannot seek";
  EXPECT_THROW(r.SetSize(0), EStreamError);
  ::close(fds[0]);
  // The descriptor is already closed. Read reports the failure as 0 bytes, just as it reports the
  // end, while WriteBuffer raises.
  THandleStream closed(fds[0]);
  EXPECT_EQ(closed.Read(buf, 1), 0);
  EXPECT_THROW(closed.WriteBuffer("x", 1), EWriteError);
}
