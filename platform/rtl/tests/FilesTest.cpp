/*
 * Runs the file routines against files and folders on disk, so the results pass through the POSIX
 * file system. The fixture gives a test its own scratch folder, whose path ends in a slash, and
 * tests build names by appending to it. Content is written with ofstream and permission bits are
 * read with stat, which keeps the expected values independent of the routines under test. Two
 * tests fork a child: one to see what a normal process exit leaves behind, the other to feed a
 * pipe while the parent reads it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Paths.h"

using namespace qd4;

namespace {

// A scratch folder per test, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so it needs this writable string and not a literal.
    std::string t = "/tmp/qd4files-XXXXXX";
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    Root = Utf8ToUnicode(t) + u"/";
  }
  // Deletes the whole tree, so a test may leave files and nested folders behind.
  void TearDown() override { std::system(("rm -rf '" + UnicodeToUtf8(Root) + "'").c_str()); }
  void Write(const UnicodeString& name, const std::string& data) {
    std::ofstream(UnicodeToUtf8(name), std::ios::binary) << data;
  }
  // Keeps the nine permission bits and drops the file type; a failed stat gives -1, which equals
  // no expected mode.
  static int Mode(const UnicodeString& name) {
    struct stat st;
    return stat(UnicodeToUtf8(name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }
  UnicodeString Root;
};

}  // namespace

TEST_F(FilesTest, CreateRenameDelete) {
  UnicodeString dir = Root + U8("папка/sub/deep");
  EXPECT_FALSE(CreateDir(dir));  // parents missing
  EXPECT_TRUE(ForceDirectories(dir));
  EXPECT_TRUE(ForceDirectories(dir + u"/"));  // exists already
  EXPECT_TRUE(DirectoryExists(dir));
  EXPECT_FALSE(FileExists(dir));
  EXPECT_THROW(ForceDirectories(u""), EInOutError);

  UnicodeString f = dir + U8("/файл.txt");
  Write(f, "hello");
  EXPECT_TRUE(FileExists(f));
  EXPECT_FALSE(DirectoryExists(f));
  EXPECT_EQ(FileSize(f), 5);
  UnicodeString g = Root + u"moved.txt";
  Write(g, "old");
  EXPECT_TRUE(RenameFile(f, g));  // replaces the target
  EXPECT_FALSE(FileExists(f));
  EXPECT_EQ(FileSize(g), 5);
  EXPECT_FALSE(RenameFile(f, g));  // source gone

  EXPECT_FALSE(RemoveDir(Root + U8("папка")));  // not empty
  EXPECT_FALSE(DeleteFile(dir));                // a folder is no file
  // Works because the rename above emptied "deep"; its parents stay and go in TearDown.
  EXPECT_TRUE(RemoveDir(dir));
  EXPECT_TRUE(DeleteFile(g));
  // A second delete finds nothing and must answer false, not raise.
  EXPECT_FALSE(DeleteFile(g));
  EXPECT_FALSE(FileExists(u""));
  EXPECT_FALSE(DirectoryExists(u""));
}

TEST_F(FilesTest, ErrorsCarryTheSystemMessage) {
  try {
    FileSize(Root + u"missing.bin");
    // Reached when FileSize returned without raising, which would otherwise pass unnoticed.
    ADD_FAILURE();
  } catch (const EInOutError& e) {
    EXPECT_NE(e.Message().find(u"missing.bin"), UnicodeString::npos);
    EXPECT_NE(e.Message().find(SysErrorMessage(ENOENT)), UnicodeString::npos);
  }
  // Root exists but is a folder, and FileSize must raise for it too instead of giving a folder's
  // size.
  EXPECT_THROW(FileSize(Root), EInOutError);
  try {
    RaiseLastOSError(ENOENT);
  } catch (const EOSError& e) {
    // The literal 2 in the text is the value of ENOENT.
    EXPECT_EQ(e.Message(), u"System Error.  Code: 2.\n" + SysErrorMessage(ENOENT));
  }
  // Missing parent folders are not created on the way; the call raises.
  EXPECT_THROW(CreateSecretFile(Root + u"no/such/dir/f"), EInOutError);
}

TEST_F(FilesTest, DatesAndDosTimes) {
  // A packed date holds the year less 1980 from bit 25, the month from bit 21, the day from 16,
  // the hour from 11, the minute from 5 and half the seconds in the low five bits. So 44 is 2024
  // and 15 is 30 seconds. Odd seconds can't be stored, hence the even ones here, which survive the
  // round trip.
  struct {
    int32_t dos;
    int y, mo, d, h, mi, s;
  } cases[] = {
      {(44 << 25) | (2 << 21) | (29 << 16) | (13 << 11) | (45 << 5) | 15, 2024, 2, 29, 13, 45, 30},
      {(0 << 25) | (1 << 21) | (1 << 16), 1980, 1, 1, 0, 0, 0},
  };
  for (auto& c : cases) {
    TDateTime t = FileDateToDateTime(c.dos);
    // 2024-02-29 is day 45351; 1980-01-01 is day 29221.
    double day = c.y == 2024 ? 45351 : 29221;
    // For the first case 13:45:30 is 49530 seconds, so the expected value is 45351 + 49530 /
    // 86400, about 45351.5733.
    EXPECT_NEAR(t, day + (c.h * 3600 + c.mi * 60 + c.s) / 86400.0, 1e-9);
    EXPECT_EQ(DateTimeToFileDate(t), c.dos);
  }
  EXPECT_EQ(FileDateToDateTime(0), 0);                                       // month 0: not a date
  EXPECT_EQ(DateTimeToFileDate(1000.0), (0 << 25) | (1 << 21) | (1 << 16));  // before 1980 clamps

  UnicodeString f = Root + u"dated";
  Write(f, "x");
  EXPECT_EQ(FileAge(Root + u"none"), -1);
  int32_t dos = cases[0].dos;
  // FileSetDate answers 0 or an errno value, as the two failing calls at the end of this test
  // show.
  EXPECT_EQ(FileSetDate(f, dos), 0);
  EXPECT_EQ(FileAge(f), dos);
  TDateTime age = 0;
  // This overload reports success apart from the date, so no date value has to stand for a missing
  // file.
  EXPECT_TRUE(FileAge(f, age));
  EXPECT_NEAR(age, FileDateToDateTime(dos), 1e-6);
  EXPECT_FALSE(FileAge(Root + u"none", age));
  // FileGetDate takes an open descriptor, not a name, and answers -1 for a bad one.
  int fd = open(UnicodeToUtf8(f).c_str(), O_RDONLY);
  EXPECT_EQ(FileGetDate(fd), dos);
  close(fd);
  EXPECT_EQ(FileGetDate(-1), -1);
  EXPECT_EQ(FileSetDate(Root + u"none", dos), ENOENT);
  // Four bits hold the month, so 13 can be packed although it is no month; the call must refuse
  // it.
  EXPECT_EQ(FileSetDate(f, 13 << 21 | 1 << 16), EINVAL);  // month 13
}

TEST_F(FilesTest, FindFilesByMask) {
  ForceDirectories(Root + u"sub.d");
  Write(Root + u"b.TXT", "12");
  Write(Root + u"a.txt", "1");
  Write(Root + u"c.log", "");
  Write(Root + u"noext", "");
  Write(Root + u".hidden.txt", "");
  auto names = [](const std::vector<TSearchRec>& v) {
    std::vector<std::string> out;
    for (auto& r : v) out.push_back(UnicodeToUtf8(r.Name));
    return out;
  };
  using V = std::vector<std::string>;
  // The lists are compared in order: b.TXT was written first, yet a.txt must come first. With
  // faArchive alone the hidden file is left out, while the default attributes below include it.
  EXPECT_EQ(names(FindFiles(Root + u"*.txt", faArchive)), (V{"a.txt", "b.TXT"}));
  EXPECT_EQ(names(FindFiles(Root + u"*.txt")), (V{".hidden.txt", "a.txt", "b.TXT"}));
  EXPECT_EQ(names(FindFiles(Root + u"?.*", 0)), (V{"a.txt", "b.TXT", "c.log"}));
  // "*.*" also takes noext, which has no dot. Attributes of 0 leave out both the hidden file and
  // the folder.
  EXPECT_EQ(names(FindFiles(Root + u"*.*", 0)), (V{"a.txt", "b.TXT", "c.log", "noext"}));
  // faDirectory adds folders to the plain files; it does not restrict the result to folders. The
  // entries "." and ".." must not appear.
  EXPECT_EQ(names(FindFiles(Root + u"*", faDirectory)), (V{"a.txt", "b.TXT", "c.log", "noext", "sub.d"}));
  EXPECT_TRUE(FindFiles(Root + u"*.none").empty());
  EXPECT_TRUE(FindFiles(Root + u"missing/*").empty());

  // The lower-case mask finds b.TXT, since masks ignore case; FileAge below gets the name as it is
  // spelled on disk.
  auto found = FindFiles(Root + u"b.txt");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Size, 2);
  EXPECT_EQ(found[0].Attr & faDirectory, 0);
  EXPECT_NE(found[0].Attr & faArchive, 0);
  EXPECT_EQ(found[0].Time, FileAge(Root + u"b.TXT"));
  auto dirs = FindFiles(Root + u"sub*", faDirectory);
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_NE(dirs[0].Attr & faDirectory, 0);

  // A "?" takes exactly one character, so "a?c" refuses "ac". In "abcbd" against "a*bd" the star
  // must give up on the first b and take "bc" before "bd" fits; "abcbe" has no such split.
  struct {
    const char* name;
    const char* mask;
    bool match;
  } masks[] = {
      {"report.xls", "*.XLS", true},
      {"отчёт.txt", "ОТЧЁТ.*", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"abc", "*", true},
      {"", "*", true},
      {"abcbd", "a*bd", true},
      {"abcbe", "a*bd", false},
      {"a.b.c", "*.c", true},
  };
  for (auto& m : masks) EXPECT_EQ(MatchesMask(U8(m.name), U8(m.mask)), m.match) << m.name << " " << m.mask;
}

TEST_F(FilesTest, TemporaryAndSecretFiles) {
  UnicodeString tmp = GetTempDir();
  EXPECT_EQ(tmp.back(), u'/');
  UnicodeString priv = GetPrivateTempDir();
  EXPECT_EQ(priv, GetPrivateTempDir());  // one folder per process
  EXPECT_EQ(priv.compare(0, tmp.size(), tmp), 0);
  EXPECT_EQ(Mode(priv), 0700);

  // Both calls use one prefix, so a generated part must tell the names apart. The files exist on
  // return, empty and open to the owner alone.
  UnicodeString a = CreateTempFile(u"ZEV"), b = CreateTempFile(u"ZEV", u"");
  EXPECT_NE(a, b);
  EXPECT_EQ(ExtractFilePath(a), priv);
  EXPECT_EQ(ExtractFileName(a).substr(0, 3), u"ZEV");
  EXPECT_EQ(ExtractFileExt(a), u".tmp");
  EXPECT_TRUE(FileExists(a));
  EXPECT_EQ(FileSize(a), 0);
  EXPECT_EQ(Mode(a), 0600);

  UnicodeString secret = Root + u"secret.ini";
  // These are 11 bytes, so writing "k=v" without emptying the file first would leave its size at
  // 11, not 3.
  Write(secret, "old content");
  // Set outright because the umask decides what mode ofstream gives a new file.
  chmod(UnicodeToUtf8(secret).c_str(), 0644);
  int fd = CreateSecretFile(secret);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "k=v", 3), 3);
  close(fd);
  EXPECT_EQ(Mode(secret), 0600);   // narrowed, also though it existed
  EXPECT_EQ(FileSize(secret), 3);  // emptied first
  int fd2 = CreateSecretFile(Root + u"new.key");
  close(fd2);
  EXPECT_EQ(Mode(Root + u"new.key"), 0600);
}

TEST(TempFolder, RemovedAtExit) {
  // A child process makes its folder and a file, then exits normally.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(pipefd[0]);
    std::string dir = UnicodeToUtf8(GetPrivateTempDir());
    CreateTempFile();
    ssize_t n = write(pipefd[1], dir.c_str(), dir.size());
    (void)n;
    close(pipefd[1]);
    // std::exit runs exit handlers and static destructors, which _exit would skip.
    std::exit(0);
  }
  // With its own write end closed, the parent's read returns 0 if the child dies before writing,
  // instead of blocking.
  close(pipefd[1]);
  char buf[4096];
  ssize_t n = read(pipefd[0], buf, sizeof buf);
  close(pipefd[0]);
  int status = 0;
  // The child must have ended before the folder is looked for, as it is expected to vanish during
  // exit.
  waitpid(pid, &status, 0);
  ASSERT_GT(n, 0);
  std::string dir(buf, static_cast<size_t>(n));
  // The name must carry the child's pid. If the parent made its own folder before the fork, the
  // child may not reuse it.
  EXPECT_NE(dir.find("qd4-" + std::to_string(pid) + "-"), std::string::npos);
  EXPECT_FALSE(DirectoryExists(Utf8ToUnicode(dir)));
}

TEST_F(FilesTest, ReadAllBytesOfFilesPipesAndMissingNames) {
  // Sizes around the first buffer and its doublings, with every byte value.
  for (size_t n : {size_t(0), size_t(1), size_t(65535), size_t(65536), size_t(65537), size_t(300000)}) {
    std::string data(n, '\0');
    // 131 is odd, so any 256 bytes in a row take all 256 values: 7, 138, 13 and so on.
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i * 131 + 7);
    const UnicodeString name = Root + u"f.bin";
    Write(name, data);
    EXPECT_EQ(ReadAllBytes(UnicodeToUtf8(name)), data) << n;
  }
  // A pipe has no length: the buffer grows as it reads.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const std::string big(200000, 'x');
  // The writer needs its own process: 200000 bytes overfill a default Linux pipe, so writing them
  // all before reading would block.
  const pid_t child = fork();
  if (child == 0) {
    close(p[0]);
    for (size_t at = 0; at < big.size();) {
      // A write to a pipe may take part of the data, so the loop advances by the count returned.
      const ssize_t w = write(p[1], big.data() + at, big.size() - at);
      if (w <= 0) _exit(1);
      at += size_t(w);
    }
    // Leaves without running the exit handlers inherited from the parent.
    _exit(0);
  }
  // The reader sees the end of the pipe once all write ends are closed; with this one open
  // ReadAllBytes would wait forever.
  close(p[1]);
  EXPECT_EQ(ReadAllBytes("/dev/fd/" + std::to_string(p[0])), big);
  close(p[0]);
  waitpid(child, nullptr, 0);
  try {
    ReadAllBytes(UnicodeToUtf8(Root) + "missing");
    ADD_FAILURE() << "a missing file was read";
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find(u"Cannot open file \""), UnicodeString::npos);
    EXPECT_NE(e.Message().find(u"missing"), UnicodeString::npos);
  }
  EXPECT_THROW(ReadAllBytes(UnicodeToUtf8(Root)), EFOpenError);  // a folder
}
