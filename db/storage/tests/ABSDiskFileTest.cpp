#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

#include "db/storage/file/ABSDiskFile.h"
#include "db/storage/pages/ABSFileFormat.h"
#include "db/storage/tests/DiskFileTestUtil.h"

namespace qd4 {
namespace {

using disktest::NativeErrorOf;
using disktest::ReadAll;
using disktest::TTempDir;
using disktest::WriteAll;

// The file raises under its caller's step: steps of the test's own codes.
constexpr TABSError ReadStep(int32_t Code) { return {Code, ABSErr::CannotReadFromFileReadDBHeader.Message()}; }
constexpr TABSError WriteStep(int32_t Code) { return {Code, ABSErr::CannotWriteDBHeader.Message()}; }

TEST(ABSDatabaseFile, GuardsAndCreateReplacesAndIsPrivate) {
  TTempDir dir;
  TABSDatabaseFile f;
  EXPECT_EQ(NativeErrorOf([&] { f.GetSize(); }), 30376);
  EXPECT_EQ(NativeErrorOf([&] { f.CreateAndOpenFile(u""); }), 30374);
  WriteAll(dir.Path("a.db"), {1, 2, 3});
  chmod(dir.Path("a.db").c_str(), 0444);
  f.CreateAndOpenFile(dir.UPath("a.db"));
  EXPECT_EQ(f.GetSize(), 0);
  EXPECT_EQ(NativeErrorOf([&] { f.OpenFile(dir.UPath("a.db"), amReadWrite, smShareDenyNone); }), 30377);
  struct stat st;
  ASSERT_EQ(stat(dir.Path("a.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  f.CloseFile();

  TABSDatabaseFile g;
  g.SetSharedBetweenAccounts(true);
  g.CreateAndOpenFile(dir.UPath("b.db"));
  ASSERT_EQ(stat(dir.Path("b.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  g.CloseFile();
  // DeleteFile deletes the file it is given, not the one last opened.
  g.DeleteFile(dir.UPath("a.db"));
  EXPECT_NE(access(dir.Path("a.db").c_str(), F_OK), 0);
  EXPECT_EQ(access(dir.Path("b.db").c_str(), F_OK), 0);
  EXPECT_EQ(NativeErrorOf([&] { g.DeleteFile(dir.UPath("a.db")); }), 30362);
  EXPECT_EQ(NativeErrorOf([&] { g.OpenFile(dir.UPath("missing.db"), amReadOnly, smShareDenyNone); }), 30364);
}

TEST(ABSDatabaseFile, ReadsWritesAt64BitOffsetsAndShortReadFails) {
  TTempDir dir;
  TABSDatabaseFile f;
  f.CreateAndOpenFile(dir.UPath("a.db"));
  const int64_t far = int64_t(5) << 30;  // beyond 32 bits (a sparse file)
  const char text[] = "far away";
  f.WriteBuffer(text, 8, far, WriteStep(123));
  EXPECT_EQ(f.GetSize(), far + 8);
  char back[8] = {};
  EXPECT_TRUE(f.ReadBuffer(back, 8, far));
  EXPECT_EQ(std::memcmp(back, text, 8), 0);
  EXPECT_FALSE(f.ReadBuffer(back, 9, far));  // one byte past the end
  try {
    f.ReadBuffer(back, 9, far, ReadStep(4242));
    ADD_FAILURE() << "short read accepted";
  } catch (const EABSException& e) {
    EXPECT_EQ(e.NativeError(), 4242);
    EXPECT_NE(e.Message().find(u"Count = 9"), UnicodeString::npos);
  }
  f.SetSize(100);
  EXPECT_EQ(f.GetSize(), 100);
  f.FlushFileBuffers();
  f.SetPosition(7);
  EXPECT_EQ(f.GetPosition(), 7);

  // Injected failures surface with the caller's code after the retry.
  int calls = 0;
  f.SetFaultHook([&](TABSFileOperation op, int64_t, int64_t) {
    if (op != TABSFileOperation::Write) return 0;
    ++calls;
    return EIO;
  });
  EXPECT_EQ(NativeErrorOf([&] { f.WriteBuffer(text, 1, 0, WriteStep(777)); }), 777);
  EXPECT_EQ(calls, 2);
}

// The process's write fault counts the writes and size changes of every
// file without a hook of its own: at the chosen one the process dies before
// it is made, or from it on every write fails.
TEST(ABSDatabaseFile, TheProcessWriteFaultEndsTheProcessOrFailsFromItsWriteOn) {
  TTempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetProcessWriteFault(3, false);
    TABSDatabaseFile a, b;
    a.CreateAndOpenFile(dir.UPath("a.db"));
    b.CreateAndOpenFile(dir.UPath("b.db"));
    a.WriteBuffer("1", 1, 0, WriteStep(1));
    b.SetSize(10);
    b.WriteBuffer("2", 1, 0, WriteStep(1));  // the third: never made
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
  EXPECT_EQ(ReadAll(dir.Path("a.db")), std::vector<uint8_t>{'1'});
  EXPECT_EQ(ReadAll(dir.Path("b.db")), std::vector<uint8_t>(10, 0));

  SetProcessWriteFault(2, true);
  TABSDatabaseFile f, own;
  f.CreateAndOpenFile(dir.UPath("f.db"));
  own.CreateAndOpenFile(dir.UPath("own.db"));
  own.SetFaultHook([](TABSFileOperation, int64_t, int64_t) { return 0; });  // its own hook wins
  f.WriteBuffer("a", 1, 0, WriteStep(1));
  EXPECT_EQ(NativeErrorOf([&] { f.WriteBuffer("b", 1, 1, WriteStep(77)); }), 77);
  EXPECT_EQ(NativeErrorOf([&] { f.SetSize(0); }), 30370);
  own.WriteBuffer("c", 1, 0, WriteStep(1));
  SetProcessFileFaultHook(nullptr);
  f.WriteBuffer("b", 1, 1, WriteStep(77));
  f.CloseFile();
  EXPECT_EQ(ReadAll(dir.Path("f.db")), (std::vector<uint8_t>{'a', 'b'}));
}

TEST(ABSDatabaseFile, ExclusiveReadsFollowWritesGrowthAndShrinking) {
  TTempDir dir;
  TABSDatabaseFile f;
  f.CreateAndOpenFile(dir.UPath("m.db"));  // exclusive: reads come from a mapping
  std::vector<uint8_t> page(4096), back(4096);
  auto fill = [&](uint8_t v) { std::fill(page.begin(), page.end(), v); };
  fill(1);
  f.WriteBuffer(page.data(), 4096, 0, WriteStep(1));
  ASSERT_TRUE(f.ReadBuffer(back.data(), 4096, 0));
  EXPECT_EQ(back, page);
  fill(2);  // rewritten after it was read
  f.WriteBuffer(page.data(), 4096, 0, WriteStep(1));
  ASSERT_TRUE(f.ReadBuffer(back.data(), 4096, 0));
  EXPECT_EQ(back, page);
  // Grown by a write and by SetSize: the new parts read back.
  fill(3);
  f.WriteBuffer(page.data(), 4096, 3 * 4096, WriteStep(1));
  ASSERT_TRUE(f.ReadBuffer(back.data(), 4096, 3 * 4096));
  EXPECT_EQ(back, page);
  f.SetSize(6 * 4096);
  ASSERT_TRUE(f.ReadBuffer(back.data(), 4096, 5 * 4096));
  EXPECT_EQ(back, std::vector<uint8_t>(4096, 0));
  // Shrunk: the cut part is a short read, the rest reads as before.
  f.SetSize(2 * 4096);
  EXPECT_FALSE(f.ReadBuffer(back.data(), 4096, 3 * 4096));
  EXPECT_FALSE(f.ReadBuffer(back.data(), 2, 2 * 4096 - 1));
  ASSERT_TRUE(f.ReadBuffer(back.data(), 4096, 0));
  EXPECT_EQ(back, std::vector<uint8_t>(4096, 2));
  // The fault hook still sees every read.
  f.SetFaultHook([](TABSFileOperation op, int64_t, int64_t) { return op == TABSFileOperation::Read ? EIO : 0; });
  EXPECT_FALSE(f.ReadBuffer(back.data(), 4096, 0));
  f.SetFaultHook(nullptr);
  f.CloseFile();
  std::vector<uint8_t> file = ReadAll(dir.Path("m.db"));
  ASSERT_EQ(file.size(), size_t(2 * 4096));
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 4096), std::vector<uint8_t>(4096, 2));
}

// A shared open lends nothing until it is the file's sole writer; then its
// lent ranges follow its own writes, growth and shrinking, and the claim
// ends with the open.
TEST(ABSDatabaseFile, ASoleWritersSharedOpenLendsRangesThatFollowItsWrites) {
  TTempDir dir;
  std::vector<uint8_t> page(4096, 1);
  {
    TABSDatabaseFile c;
    c.CreateAndOpenFile(dir.UPath("s.db"));
    for (int i = 0; i < 4; ++i) c.WriteBuffer(page.data(), 4096, i * 4096, WriteStep(1));
    c.CloseFile();
  }
  TABSDatabaseFile f;
  f.OpenFile(dir.UPath("s.db"), amReadWrite, smShareDenyNone);
  EXPECT_EQ(f.MappedRange(0, 4096), nullptr);
  f.SetSoleWriter(true);
  const uint8_t* m = f.MappedRange(0, 4096);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m[4095], 1);
  std::fill(page.begin(), page.end(), 2);
  f.WriteBuffer(page.data(), 4096, 0, WriteStep(1));
  EXPECT_EQ(f.MappedRange(0, 4096)[100], 2);
  f.WriteBuffer(page.data(), 4096, 6 * 4096, WriteStep(1));  // grown past the mapping
  ASSERT_NE(f.MappedRange(6 * 4096, 4096), nullptr);
  EXPECT_EQ(f.MappedRange(6 * 4096, 4096)[7], 2);
  EXPECT_EQ(f.MappedRange(5 * 4096, 4096)[7], 0);
  f.SetSize(2 * 4096);
  EXPECT_EQ(f.MappedRange(3 * 4096, 4096), nullptr);
  std::vector<uint8_t> back(4096);
  EXPECT_FALSE(f.ReadBuffer(back.data(), 4096, 3 * 4096));
  ASSERT_TRUE(f.ReadBuffer(back.data(), 4096, 0));
  EXPECT_EQ(back, page);
  f.SetSoleWriter(false);
  EXPECT_EQ(f.MappedRange(0, 4096), nullptr);
  f.SetSoleWriter(true);
  f.CloseFile();
  f.OpenFile(dir.UPath("s.db"), amReadWrite, smShareDenyNone);
  EXPECT_EQ(f.MappedRange(0, 4096), nullptr);
  f.CloseFile();
}

TEST(ABSDatabaseFile, GatheredWritesAndFlushesOnlyAfterChanges) {
  TTempDir dir;
  TABSDatabaseFile f;
  f.CreateAndOpenFile(dir.UPath("g.db"));
  std::vector<std::pair<int64_t, int64_t>> writes;
  int flushes = 0;
  auto counting = [&](TABSFileOperation op, int64_t pos, int64_t count) {
    if (op == TABSFileOperation::Write) writes.push_back({pos, count});
    if (op == TABSFileOperation::Flush) ++flushes;
    return 0;
  };
  f.SetFaultHook(counting);
  // More segments than one system call takes, an empty one among them.
  std::vector<std::vector<uint8_t>> parts;
  std::vector<uint8_t> expected;
  for (int i = 0; i < 2100; ++i) {
    parts.emplace_back(i == 700 ? 0 : 1 + i % 5, uint8_t(i % 251));
    expected.insert(expected.end(), parts.back().begin(), parts.back().end());
  }
  std::vector<TABSWriteSegment> segs;
  for (const auto& p : parts) segs.push_back({p.data(), int64_t(p.size())});
  f.WriteBuffers(segs.data(), int32_t(segs.size()), 10, WriteStep(55));
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], std::make_pair(int64_t(10), int64_t(expected.size())));
  std::vector<uint8_t> back(expected.size());
  ASSERT_TRUE(f.ReadBuffer(back.data(), int64_t(back.size()), 10));
  EXPECT_EQ(back, expected);

  const TABSWriteSegment none[] = {{"", 0}, {"", 0}};
  f.WriteBuffers(none, 2, 3, WriteStep(55));  // writing nothing is no failure
  f.WriteBuffer("", 0, 3, WriteStep(55));

  f.FlushFileBuffers();
  f.FlushFileBuffers();  // nothing changed since
  EXPECT_EQ(flushes, 1);
  f.WriteBuffer("x", 1, 0, WriteStep(55));
  f.FlushFileBuffers();
  f.SetSize(5000);
  f.FlushFileBuffers();
  EXPECT_EQ(flushes, 3);
  // A failed flush is tried again at the next one.
  f.WriteBuffer("y", 1, 0, WriteStep(55));
  f.SetFaultHook([](TABSFileOperation op, int64_t, int64_t) { return op == TABSFileOperation::Flush ? EIO : 0; });
  EXPECT_EQ(NativeErrorOf([&] { f.FlushFileBuffers(); }), 30379);
  f.SetFaultHook(counting);
  f.FlushFileBuffers();
  EXPECT_EQ(flushes, 4);
}

TEST(ABSDatabaseFile, AStaleHandleIsReopenedAndTheOperationRetried) {
  TTempDir dir;
  disktest::WriteAll(dir.Path("a.db"), {1, 2, 3, 4});
  TABSDatabaseFile f;
  f.OpenFile(dir.UPath("a.db"), amReadWrite, smShareDenyNone);
  ASSERT_TRUE(f.LockByte(2));
  int reads = 0, probes = 0;
  f.SetFaultHook([&](TABSFileOperation op, int64_t, int64_t) {
    if (op == TABSFileOperation::Read && ++reads == 1) return ESTALE;
    if (op == TABSFileOperation::Probe && ++probes == 1) return ESTALE;
    return 0;
  });
  uint8_t b[4] = {};
  EXPECT_TRUE(f.ReadBuffer(b, 4, 0));
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(reads, 2);
  EXPECT_TRUE(f.IsOpened());
  EXPECT_EQ(f.AccessMode(), amReadWrite);
  EXPECT_TRUE(f.LockByte(2));  // the old handle's locks went with it
  // A handle that stays usable is kept: the failure is reported after one retry.
  f.SetFaultHook([](TABSFileOperation op, int64_t, int64_t) { return op == TABSFileOperation::Read ? EIO : 0; });
  EXPECT_FALSE(f.ReadBuffer(b, 4, 0));
}

TEST(ABSDatabaseFile, AnExclusiveOpenKeepsItsLocksWithoutSystemLocks) {
  TTempDir dir;
  int locks = 0;
  auto counting = [&](TABSFileOperation op, int64_t, int64_t) {
    locks += op == TABSFileOperation::Lock;
    return 0;
  };
  for (TABSShareMode mode : {smExclusive, smShareDenyNone}) {
    WriteAll(dir.Path("x.db"), std::vector<uint8_t>(100));
    TABSDatabaseFile f;
    f.OpenFile(dir.UPath("x.db"), amReadWrite, mode);
    locks = 0;
    f.SetFaultHook(counting);
    EXPECT_TRUE(f.LockByte(10));
    EXPECT_FALSE(f.LockByte(10));  // the same rules either way
    EXPECT_TRUE(f.IsByteLocked(10));
    EXPECT_TRUE(f.UnlockByte(10));
    EXPECT_FALSE(f.UnlockByte(10));
    EXPECT_EQ(locks, mode == smExclusive ? 0 : 2) << int(mode);
  }
}

TEST(ABSDatabaseFile, LocksDoNotNestAndBelongToTheirObject) {
  TTempDir dir;
  WriteAll(dir.Path("a.db"), std::vector<uint8_t>(1000));
  TABSDatabaseFile a, b;
  a.OpenFile(dir.UPath("a.db"), amReadWrite, smShareDenyNone);
  b.OpenFile(dir.UPath("a.db"), amReadWrite, smShareDenyNone);
  EXPECT_TRUE(a.LockByte(10));
  EXPECT_FALSE(a.LockByte(10));     // re-locking one's own byte fails
  EXPECT_FALSE(a.LockByte(5, 10));  // so does an overlapping range
  EXPECT_TRUE(a.IsByteLocked(10));
  EXPECT_FALSE(b.LockByte(10));  // another owner in the same process
  EXPECT_TRUE(b.IsByteLocked(10));
  EXPECT_FALSE(b.IsByteLocked(11));
  EXPECT_FALSE(b.UnlockByte(10));  // b does not hold it
  EXPECT_FALSE(a.UnlockByte(11));
  EXPECT_TRUE(b.LockByte(20, 4));
  EXPECT_TRUE(a.IsRegionLocked(18, 4));
  EXPECT_FALSE(b.UnlockByte(20, 2));  // only the range as locked
  {
    // Closing some other descriptor of the file drops nothing.
    int fd = ::open(dir.Path("a.db").c_str(), O_RDWR);
    ::close(fd);
    TABSDatabaseFile c;
    c.OpenFile(dir.UPath("a.db"), amReadOnly, smShareDenyNone);
    c.CloseFile();
  }
  EXPECT_FALSE(b.LockByte(10));
  EXPECT_TRUE(a.UnlockByte(10));
  EXPECT_TRUE(b.LockByte(10));
  b.CloseFile();  // closing drops b's locks
  EXPECT_TRUE(a.LockByte(10));
  EXPECT_TRUE(a.LockByte(21));
}

TEST(ABSDatabaseFile, LocksHoldAcrossProcesses) {
  TTempDir dir;
  WriteAll(dir.Path("a.db"), std::vector<uint8_t>(100));
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  if (pid == 0) {
    TABSDatabaseFile f;
    f.OpenFile(dir.UPath("a.db"), amReadWrite, smShareDenyNone);
    char c = f.LockByte(50) ? 'L' : 'x';
    (void)!write(toParent[1], &c, 1);
    (void)!read(toChild[0], &c, 1);  // wait until the parent has looked
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  EXPECT_EQ(c, 'L');
  TABSDatabaseFile f;
  f.OpenFile(dir.UPath("a.db"), amReadOnly, smShareDenyNone);
  EXPECT_TRUE(f.IsByteLocked(50));
  EXPECT_FALSE(f.LockByte(50));
  EXPECT_TRUE(f.LockByte(51));
  (void)!write(toChild[1], "g", 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(f.LockByte(50));  // the child's locks went with it
}

TEST(ABSDatabaseFile, ExclusiveOpenExcludesOthers) {
  TTempDir dir;
  WriteAll(dir.Path("a.db"), {0});
  TABSDatabaseFile a, b;
  a.OpenFile(dir.UPath("a.db"), amReadWrite, smExclusive);
  EXPECT_EQ(NativeErrorOf([&] { b.OpenFile(dir.UPath("a.db"), amReadOnly, smShareDenyNone); }), 30364);
  a.CloseFile();
  b.OpenFile(dir.UPath("a.db"), amReadOnly, smShareDenyNone);
  EXPECT_EQ(NativeErrorOf([&] { a.OpenFile(dir.UPath("a.db"), amReadWrite, smExclusive); }), 30364);
}

std::vector<uint8_t> WithHeaderAt(size_t size, size_t at, const char* sig, uint16_t headerSize = 76) {
  std::vector<uint8_t> d(size, 'x');
  std::memcpy(d.data() + at, sig, 16);
  d[at + 16] = uint8_t(headerSize);
  d[at + 17] = uint8_t(headerSize >> 8);
  return d;
}

TEST(ABSDatabaseFile, FindSignature) {
  struct Case {
    size_t Size, At;
    const char* Sig;
    uint16_t HeaderSize;
    bool Found;
    int64_t Offset;
  } cases[] = {
      {200, 0, DBSignature, 76, true, 0},
      {200, 0, DBSignatureAlt, 76, true, 0},
      {200, 0, DBSignature, 77, false, 0},        // size field wrong: not a header
      {20000, 50, DBSignatureAlt, 76, false, 0},  // the alternative only at 0
      {20000, 9984, DBSignature, 76, true, 9984},
      {20000, 9990, DBSignature, 76, true, 9990},
      {20000, 10000, DBSignature, 76, true, 10000},
      {20000, 19982, DBSignature, 76, true, 19982},  // size field ends the file
      {40, 0, "VEZ0IROVIDIZUVA?", 76, false, 0},
  };
  TTempDir dir;
  for (const Case& c : cases) {
    WriteAll(dir.Path("s.db"), WithHeaderAt(c.Size, c.At, c.Sig, c.HeaderSize));
    TABSDatabaseFile f;
    f.OpenFile(dir.UPath("s.db"), amReadOnly, smShareDenyNone);
    f.SetPosition(5);
    int64_t ofs = -7;
    EXPECT_EQ(f.FindSignature(ofs), c.Found) << c.At;
    if (c.Found) {
      EXPECT_EQ(ofs, c.Offset) << c.At;
    }
    EXPECT_EQ(f.GetPosition(), 5);
  }
  WriteAll(dir.Path("t.db"), {'V', 'E', 'Z'});
  TABSDatabaseFile f;
  f.OpenFile(dir.UPath("t.db"), amReadOnly, smShareDenyNone);
  int64_t ofs;
  EXPECT_FALSE(f.FindSignature(ofs));
}

TEST(ABSDatabaseFile, WritabilityTest) {
  TTempDir dir;
  WriteAll(dir.Path("a.db"), {42});
  WriteAll(dir.Path("e.db"), {});
  bool mu = true;
  EXPECT_FALSE(TABSDatabaseFile::IsFileReadOnly(dir.UPath("a.db"), mu));
  EXPECT_FALSE(TABSDatabaseFile::IsFileReadOnly(dir.UPath("e.db"), mu));
  EXPECT_TRUE(mu);
  EXPECT_EQ(ReadAll(dir.Path("a.db")), std::vector<uint8_t>{42});
  EXPECT_TRUE(TABSDatabaseFile::IsFileReadOnly(dir.UPath("missing.db"), mu));
  if (geteuid() != 0) {  // permissions do not bind the superuser
    chmod(dir.Path("a.db").c_str(), 0444);
    EXPECT_TRUE(TABSDatabaseFile::IsFileReadOnly(dir.UPath("a.db"), mu));
    EXPECT_FALSE(mu);
  }
}

}  // namespace
}  // namespace qd4
