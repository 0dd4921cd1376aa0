/*
 * Checks how file names are split, joined with delimiters, mapped from Windows form and made
 * absolute. Splitting works on the text alone and takes both slashes as delimiters, with a drive
 * colon also ending the path part. ExpandFileName also depends on the current directory, and
 * GetAppDir on the executable's location and the QD4_APPDIR variable, which the last test changes
 * for the whole process and then restores.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/rtl/Paths.h"

using namespace qd4;

TEST(Paths, Split) {
  struct {
    const char16_t* in;
    const char16_t* path;
    const char16_t* dir;
    const char16_t* name;
    const char16_t* ext;
  } cases[] = {
      {u"/home/u/a.txt", u"/home/u/", u"/home/u", u"a.txt", u".txt"},
      {u"C:\\Data\\Отчёт.xls", u"C:\\Data\\", u"C:\\Data", u"Отчёт.xls", u".xls"},
      {u"dir/sub\\file.tar.gz", u"dir/sub\\", u"dir/sub", u"file.tar.gz", u".gz"},
      {u"noext", u"", u"", u"noext", u""},
      {u"dir.d/noext", u"dir.d/", u"dir.d", u"noext", u""},  // a dot in the folder is no extension
      {u"/", u"/", u"/", u"", u""},
      {u"/file", u"/", u"/", u"file", u""},
      {u"C:\\", u"C:\\", u"C:\\", u"", u""},  // a root keeps its delimiter
      {u"C:file.txt", u"C:", u"C:", u"file.txt", u".txt"},
      {u"a/b/", u"a/b/", u"a/b", u"", u""},
      {u".profile", u"", u"", u".profile", u".profile"},
      {u"", u"", u"", u"", u""},
  };
  // In the table path and name join back to the input, and dir is path without its final
  // delimiter, except at a root.
  for (auto& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.in), c.path) << UnicodeToUtf8(c.in);
    EXPECT_EQ(ExtractFileDir(c.in), c.dir) << UnicodeToUtf8(c.in);
    EXPECT_EQ(ExtractFileName(c.in), c.name) << UnicodeToUtf8(c.in);
    EXPECT_EQ(ExtractFileExt(c.in), c.ext) << UnicodeToUtf8(c.in);
  }
}

TEST(Paths, ChangeExtAndDelimiters) {
  EXPECT_EQ(ChangeFileExt(u"a/b.txt", u".bak"), u"a/b.bak");
  EXPECT_EQ(ChangeFileExt(u"a.d/b", u".bak"), u"a.d/b.bak");
  EXPECT_EQ(ChangeFileExt(u"x.tar.gz", u""), u"x.tar");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"/tmp"), u"/tmp/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u"C:\\tmp\\"), u"C:\\tmp\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter(u""), u"/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"/tmp/"), u"/tmp");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"a\\"), u"a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter(u"a"), u"a");
  EXPECT_TRUE(IsPathDelimiter(u'\\'));
  EXPECT_FALSE(IsPathDelimiter(u':'));
}

TEST(Paths, MapAndExpand) {
  EXPECT_EQ(MapPath(u"C:\\Temp\\a.txt"), u"/Temp/a.txt");
  // The drive goes even when no delimiter follows it, which leaves a relative name.
  EXPECT_EQ(MapPath(u"d:a.txt"), u"a.txt");
  EXPECT_EQ(MapPath(u"rel\\dir/x"), u"rel/dir/x");
  EXPECT_EQ(MapPath(u"/already/fine"), u"/already/fine");

  EXPECT_EQ(ExpandFileName(u"/a/./b//c/../d"), u"/a/b/d");
  EXPECT_EQ(ExpandFileName(u"C:\\x\\..\\..\\y"), u"/y");  // never above the root
  EXPECT_EQ(ExpandFileName(u"/a/b/"), u"/a/b/");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(ExpandFileName(u"sub\\f.txt"), Utf8ToUnicode(cwd) + u"/sub/f.txt");
  EXPECT_EQ(ExpandFileName(u"."), Utf8ToUnicode(cwd));
}

TEST(Paths, AppDir) {
  const char* saved = getenv("QD4_APPDIR");
  // Copied because setenv and unsetenv may invalidate the pointer getenv returned; later saved
  // only tells whether the variable was set.
  std::string keep = saved ? saved : "";
  unsetenv("QD4_APPDIR");
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // readlink writes no terminator, so the call above leaves room for one byte.
  exe[n] = 0;
  EXPECT_EQ(GetAppDir(), ExtractFilePath(Utf8ToUnicode(exe)));
  // The override is normalised and gets a closing delimiter.
  setenv("QD4_APPDIR", "/opt/app/../qd4", 1);
  EXPECT_EQ(GetAppDir(), u"/opt/qd4/");
  setenv("QD4_APPDIR", "", 1);  // empty means unset
  EXPECT_EQ(GetAppDir(), ExtractFilePath(Utf8ToUnicode(exe)));
  if (saved) setenv("QD4_APPDIR", keep.c_str(), 1);
  else unsetenv("QD4_APPDIR");
}
