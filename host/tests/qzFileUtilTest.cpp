/*
 * Exercises file helpers on a real directory tree: a log writer, temporary files, shortcuts, a
 * drive list, and the creation and removal of folders. The fixture gives each test an empty folder
 * named after the process id and removes it afterwards, so no test depends on files another left
 * there. File contents are read back in binary, which shows line ends and encoding as they were
 * written.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/qzFileUtil.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"

using namespace qd4;
namespace fs = std::filesystem;

namespace {

class qzFileUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("qd4-fileutil-" + std::to_string(::getpid()));
    // Leftovers of an earlier run that had the same process id would spoil checks such as the one
    // that the log does not exist yet.
    fs::remove_all(Dir);
    fs::create_directories(Dir);
  }
  void TearDown() override {
    std::error_code ec;
    // A test can end while a folder still lacks its owner's rights, and remove_all could not empty
    // that one. The iterator enters a folder only on its next step, after the loop body has
    // restored the rights.
    fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& e : fs::recursive_directory_iterator(Dir, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Dir, ec);
  }
  UnicodeString U(const fs::path& p) { return Utf8ToUnicode(p.string()); }
  static std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  fs::path Dir;
};

}  // namespace

TEST_F(qzFileUtil, InLogAppendsAnsiLinesOwnerOnly) {
  fs::path log = Dir / "server.log";
  // An empty message does not even create the file, whereas the message of three blanks below is
  // logged as a line.
  InLog(U(log), u"");
  EXPECT_FALSE(fs::exists(log));
  InLog(U(log), u"Ошибка AID = 5   сбой");
  InLog(U(log), u"   ");
  std::string text = Read(log);
  std::string first = AnsiToUtf8(AnsiFromBytes(text.substr(0, text.find("\r\n"))));
  EXPECT_NE(first.find(" - Ошибка AID = 5   сбой"), std::string::npos) << first;
  // The blank message must be the last line: " - ", its three blanks and the line end make 3 + 3 +
  // 2 = 8 characters.
  EXPECT_EQ(text.size() - text.rfind(" -    \r\n"), 8u);
  EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THROW(InLog(U(Dir / "missing" / "x.log"), u"x"), EFOpenError);
}

TEST_F(qzFileUtil, TempFileShortcutAndBackslash) {
  UnicodeString t = GetTempFile();
  ASSERT_FALSE(t.empty());
  EXPECT_NE(t.find(u"~QD4"), UnicodeString::npos);
  EXPECT_EQ(FileSize(t), 0);
  // The first file still exists and so holds its name, which forces the second call to choose
  // another.
  EXPECT_NE(GetTempFile(), t);
  DeleteFile(t);

  // Outer blanks are trimmed, and a path already ending in a slash of either kind gets no second
  // one.
  EXPECT_EQ(IncludeBackslash(u"  C:\\dir "), u"C:\\dir\\");
  EXPECT_EQ(IncludeBackslash(u"C:\\dir\\"), u"C:\\dir\\");
  EXPECT_EQ(IncludeBackslash(u"/tmp/"), u"/tmp/");
  EXPECT_EQ(IncludeBackslash(u""), u"\\");

  UnicodeString link = CreateShellLink(u"/opt/qd4/bin/qd4 $x", u"Учёт", u"Запуск", U(Dir));
  // The returned path is joined with a backslash, yet the file is found on disk directly inside
  // Dir.
  EXPECT_EQ(link, U(Dir) + u"\\Учёт.lnk");
  std::string text = Read(Dir / "Учёт.lnk");
  // A dollar sign is special inside a quoted Exec value and has to be escaped.
  EXPECT_NE(text.find("Exec=\"/opt/qd4/bin/qd4 \\$x\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Path=/opt/qd4/bin\n"), std::string::npos);
  EXPECT_NE(text.find("Comment=Запуск\n"), std::string::npos);
  EXPECT_THROW(CreateShellLink(u"/bin/true", u"x", u"", U(Dir / "missing")), EOleError);
}

TEST_F(qzFileUtil, FullRemoveDirAndCreateDirEx) {
  EXPECT_FALSE(CreateDirEx(u""));
  EXPECT_FALSE(CreateDirEx(u"/"));
  fs::path deep = Dir / "a" / "b" / "c";
  EXPECT_TRUE(CreateDirEx(U(deep)));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(CreateDirEx(U(deep)));  // already there
  std::ofstream(deep / "f.txt") << "x";
  std::ofstream(Dir / "a" / "g.txt") << "y";
  // A link out of the tree is removed, never followed.
  fs::path outside = Dir / "keep";
  fs::create_directories(outside);
  std::ofstream(outside / "kept.txt") << "z";
  fs::create_directory_symlink(outside, Dir / "a" / "link");
  // A folder without the owner's rights is emptied only with DeleteAll.
  fs::permissions(Dir / "a" / "b", fs::perms::owner_read | fs::perms::owner_exec);

  EXPECT_FALSE(FullRemoveDir(U(Dir / "nothing"), true, false, true));
  // Root is not held back by permission bits, so the refusal shows only for an ordinary user.
  if (::geteuid() != 0) {
    EXPECT_FALSE(FullRemoveDir(U(Dir / "a"), false, true, true));
    EXPECT_TRUE(fs::exists(Dir / "a"));
  }
  // With the last argument false the folder is emptied but kept; the later call with true removes
  // the folder as well.
  EXPECT_TRUE(FullRemoveDir(U(Dir / "a"), true, true, false));
  EXPECT_TRUE(fs::is_directory(Dir / "a"));
  EXPECT_TRUE(fs::is_empty(Dir / "a"));
  EXPECT_TRUE(fs::exists(outside / "kept.txt"));
  EXPECT_TRUE(FullRemoveDir(U(Dir / "a"), true, true, true));
  EXPECT_FALSE(fs::exists(Dir / "a"));
}

TEST_F(qzFileUtil, BuildDriveListHasTheRoot) {
  TStringList l;
  // This entry has no bars, so the count of three in the loop fails unless BuildDriveList clears
  // the list first.
  l.Add(u"old");
  BuildDriveList(l);
  bool root = false;
  for (int i = 0; i < l.Count(); ++i) {
    UnicodeString s = l.Strings(i);
    root |= s.rfind(u"C|3|", 0) == 0;
    EXPECT_EQ(std::count(s.begin(), s.end(), u'|'), 3) << UnicodeToUtf8(s);
  }
  EXPECT_TRUE(root);
}
