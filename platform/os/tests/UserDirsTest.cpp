/*
 * Checks how names become file names and where the runtime and configuration folders lie. Escaping
 * must be reversible and yield a single path component, since key names are stored this way. The
 * folder tests set the XDG variables through TOsTestEnv, then clear them to reach the fallbacks.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OsTestEnv.h"
#include "platform/os/UserDirs.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {
namespace {

TEST(EscapeFileName, RoundTripsAndStaysOneComponent) {
  // The empty name needs a file name that is not empty. A lone surrogate, \xD800 or \xDC00, has no
  // UTF-8 form, yet must come back unchanged.
  const UnicodeString cases[] = {
      u"",
      u"Software",
      u".",
      u"..",
      u"../../etc/passwd",
      u"..\\..",
      u"a/b",
      u"%2e%2e",
      u".values",
      u"100%",
      u"name with blanks",
      U8("Программа"),
      UnicodeString(u"nul\0inside", 10),
      u"\U0001F600",
      UnicodeString(1, u'\xD800') + u"x",
      UnicodeString(1, u'\xDC00'),
      u"tab\there",
      u"Global\\{8F2C}",
  };
  for (const UnicodeString& name : cases) {
    std::string file = EscapeFileName(name);
    SCOPED_TRACE(file);
    EXPECT_FALSE(file.empty());
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_EQ(file.find('\0'), std::string::npos);
    // A leading dot could give "." or "..".
    EXPECT_NE(file[0], '.');
    UnicodeString back;
    ASSERT_TRUE(UnescapeFileName(file, back));
    EXPECT_EQ(back, name);
  }
  // The dot is 0x2E and the slash 0x2F, written with capital digits; letters outside ASCII stay
  // readable.
  EXPECT_EQ(EscapeFileName(u"a.b/c"), "a%2Eb%2Fc");
  EXPECT_EQ(EscapeFileName(U8("Ключ")), "Ключ");
}

TEST(EscapeFileName, RejectsWhatItCannotHaveMade) {
  UnicodeString out;
  // One name has one spelling: "%41" escapes an "A" that needs none, "%2e" uses small digits, and
  // "\xC3" begins a UTF-8 character without ending it.
  for (const char* file : {"", ".", "..", "a.b", "%2", "%zz", "%41", "%uD80", "%u0041", "a%", "\xC3", "%2e"})
    EXPECT_FALSE(UnescapeFileName(file, out)) << file;
}

TEST(RuntimeDir, PrivateFolderUnderXdgOrTemp) {
  TOsTestEnv env;
  std::string dir = GetRuntimeDir();
  EXPECT_EQ(dir, env.Root() + "/run/qd4/");
  struct stat st;
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  env.Save("XDG_RUNTIME_DIR", std::nullopt);
  env.Save("TMPDIR", env.Root());
  // Without the XDG folder the temporary one is used, which users may share, so the user's number
  // is part of the name.
  EXPECT_EQ(GetRuntimeDir(), env.Root() + "/qd4-" + std::to_string(::geteuid()) + "/");
}

TEST(RuntimeDir, NarrowsWideRightsAndRefusesLinksAndStrangers) {
  TOsTestEnv env;
  std::string dir = env.Root() + "/run/qd4";
  // The umask may take rights from this mode, so chmod sets them again afterwards.
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  ::chmod(dir.c_str(), 0777);
  // Called for its effect on the folder that is already there.
  GetRuntimeDir();
  struct stat st;
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link planted where the folder should be is not followed.
  ASSERT_EQ(::rmdir(dir.c_str()), 0);
  ASSERT_EQ(::mkdir((env.Root() + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((env.Root() + "/elsewhere").c_str(), dir.c_str()), 0);
  EXPECT_THROW(GetRuntimeDir(), EOSError);
  ::unlink(dir.c_str());

  if (::geteuid() == 0) {  // only root can hand a folder to another user
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    // Any owner other than the current user will do; the rights stay 0700, so the owner alone
    // causes the refusal.
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_THROW(GetRuntimeDir(), EOSError);
  }
}

TEST(ConfigDir, FromXdgOrHome) {
  TOsTestEnv env;
  EXPECT_EQ(GetConfigDir(), env.Root() + "/config/qd4/");
  env.Save("XDG_CONFIG_HOME", std::nullopt);
  env.Save("HOME", env.Root() + "/home");
  ::mkdir((env.Root() + "/home").c_str(), 0700);
  // Neither .config nor qd4 has been made below this home.
  EXPECT_EQ(GetConfigDir(), env.Root() + "/home/.config/qd4/");
}

}  // namespace
}  // namespace qd4
