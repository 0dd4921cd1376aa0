/*
 * Checks how the host finds its settings: secrets from the environment, a key file or built-in
 * values, the answer size limit, and the folder for files it writes. The tests drive it from
 * outside, by changing environment variables and files in a folder of their own, and then call the
 * reading functions. Each setting is read anew on every call, so a change made between two calls
 * must show in the second. The variables belong to the whole process, so they have to be cleared
 * again for the next test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "host/HostSettings.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exceptions.h"

using namespace qd4;
namespace fs = std::filesystem;

namespace {

class HostSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("qd4-settings-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    // Just the path: QD4_KEY_FILE names it, but the file does not exist until a test writes it.
    Key = (Dir / "qd4.key").string();
    ::setenv("QD4_KEY_FILE", Key.c_str(), 1);
    ::unsetenv("QD4_CDATA_PASSWORD");
    ::unsetenv("QD4_LIB_KEY");
    ::unsetenv("QD4_ANSWER_LIMIT_MB");
  }
  void TearDown() override {
    ::unsetenv("QD4_KEY_FILE");
    ::unsetenv("QD4_CDATA_PASSWORD");
    ::unsetenv("QD4_APPDIR");
    ::unsetenv("XDG_STATE_HOME");
    fs::remove_all(Dir);
  }
  // The inner braces close the stream before the mode changes, so the text is on disk when the
  // file gets its final permissions.
  void WriteKey(const std::string& Text, mode_t Mode) {
    { std::ofstream(Key) << Text; }
    ::chmod(Key.c_str(), Mode);
  }
  // Demands an EConvertError with exactly this message. An exception of another type is not caught
  // here and fails the test.
  static void ExpectSetting(const std::function<void()>& f, const UnicodeString& Message) {
    try {
      f();
      ADD_FAILURE() << "no error: " << UnicodeToUtf8(Message);
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), Message);
    }
  }
  fs::path Dir;
  std::string Key;
};

TEST_F(HostSettings, SecretsFromTheEnvironmentTheKeyFileOrBuiltIn) {
  // The comment and the blank line are skipped, and the "\r" of a Windows line end must not become
  // part of the password. The 32 digits make 16 bytes, the last being 0f.
  WriteKey("# secrets\n\ncdata-password=from file\r\nlib-key=000102030405060708090a0b0c0d0e0f\n", 0600);
  EXPECT_EQ(CDataPassword(), u"from file");
  EXPECT_EQ(LibTextKey().Bytes[15], 0x0f);
  ::setenv("QD4_CDATA_PASSWORD", "from env", 1);
  // The key file still holds a password, so this shows that the environment goes first.
  EXPECT_EQ(CDataPassword(), u"from env");
  ::unsetenv("QD4_CDATA_PASSWORD");
  // A key file without a name leaves that secret built in.
  WriteKey("cdata-password=only this\n", 0400);
  EXPECT_EQ(LibTextKey().Bytes[0], 0x5a);
  // No key file at the default place: the built-in values.
  ::unsetenv("QD4_KEY_FILE");
  ::setenv("XDG_CONFIG_HOME", (Dir / "config").c_str(), 1);
  EXPECT_EQ(CDataPassword().size(), 12u);
  EXPECT_NO_THROW(CheckHostSettings());
  // The default place holds one: it is read, and refused like a named one.
  { std::ofstream(Dir / "config" / "qd4" / "qd4.key") << "cdata-password=default place\n"; }
  ::chmod((Dir / "config" / "qd4" / "qd4.key").c_str(), 0644);
  EXPECT_THROW(CDataPassword(), EOSError);
  ::chmod((Dir / "config" / "qd4" / "qd4.key").c_str(), 0600);
  EXPECT_EQ(CDataPassword(), u"default place");
  ::unsetenv("XDG_CONFIG_HOME");
}

// A key file that is named and cannot be used is an error that says why;
// nothing falls back to the built-in secrets.
TEST_F(HostSettings, UnusableKeyFilesAreRefusedSayingWhy) {
  // A key file with good contents and mode. The link to it is refused for being a link, and a path
  // below it fails because a plain file cannot act as a folder.
  const std::string target = (Dir / "real.key").string();
  { std::ofstream(target) << "cdata-password=behind a link\n"; }
  ::chmod(target.c_str(), 0600);
  struct TCase {
    const char* Name;
    std::function<void()> Make;
    const char* Why;
  };
  // The steps run later, inside the loop, after the previous case has been undone. The oversized
  // text is one long "#" line, so its size, 70000 against a limit of 65536 bytes, is what gets it
  // refused.
  const TCase cases[] = {
      {"missing", [&] { fs::remove(Key); }, "cannot be opened: "},
      {"link",
       [&] {
         fs::remove(Key);
         fs::create_symlink(target, Key);
       },
       "is a symbolic link"},
      {"folder",
       [&] {
         fs::remove(Key);
         fs::create_directory(Key);
       },
       "is not a plain file"},
      {"not a folder", [&] { ::setenv("QD4_KEY_FILE", (target + "/qd4.key").c_str(), 1); }, "cannot be opened: "},
      {"mode 0644", [&] { WriteKey("cdata-password=open\n", 0644); }, "has mode 0644: others may read or change it"},
      {"mode 0620", [&] { WriteKey("cdata-password=open\n", 0620); }, "has mode 0620"},
      {"a line without =", [&] { WriteKey("# ok\ncdata-password=x\njust words\n", 0600); },
       "line 3 is not \"name=value\""},
      {"too large", [&] { WriteKey(std::string(70000, '#'), 0600); }, "is larger than 64 KiB"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // One case leaves a folder at this path and another redirects the variable, so both are put
    // back before each case.
    fs::remove_all(Key);
    ::setenv("QD4_KEY_FILE", Key.c_str(), 1);
    c.Make();
    // The unary plus turns each lambda into a plain function pointer, giving the three a common
    // type for the list. All three ways of reading must refuse the file.
    for (auto read : {+[] { CDataPassword(); }, +[] { LibTextKey(); }, +[] { CheckHostSettings(); }}) {
      try {
        read();
        ADD_FAILURE() << "no error";
      } catch (const EOSError& e) {
        EXPECT_NE(e.Message().find(u"The key file "), UnicodeString::npos) << e.what();
        EXPECT_NE(e.Message().find(Utf8ToUnicode(c.Why)), UnicodeString::npos) << e.what();
      }
    }
  }
  if (::getuid() == 0) {  // only root can give a file away
    fs::remove_all(Key);
    WriteKey("cdata-password=theirs\n", 0600);
    ASSERT_EQ(::chown(Key.c_str(), 1, 1), 0);
    ::setenv("QD4_KEY_FILE", Key.c_str(), 1);
    try {
      CDataPassword();
      ADD_FAILURE() << "another user's key file used";
    } catch (const EOSError& e) {
      EXPECT_NE(e.Message().find(u"belongs to another user"), UnicodeString::npos) << e.what();
    }
  }
}

// A secret that is not of its form names where it came from.
TEST_F(HostSettings, MalformedValuesNameTheirSetting) {
  // A usable key file, so the error can come only from the variable.
  WriteKey("cdata-password=x\n", 0600);
  ::setenv("QD4_LIB_KEY", "zz", 1);
  ExpectSetting([] { LibTextKey(); }, u"QD4_LIB_KEY must be 32 hexadecimal digits");
  ExpectSetting([] { CheckHostSettings(); }, u"QD4_LIB_KEY must be 32 hexadecimal digits");
  ::unsetenv("QD4_LIB_KEY");
  WriteKey("lib-key=0001\n", 0600);
  ExpectSetting([] { LibTextKey(); }, u"The key file's lib-key must be 32 hexadecimal digits");
  fs::remove(Key);
  ::unsetenv("QD4_KEY_FILE");
  // 0 and 65536 lie just outside the range. The others are not whole positive numbers.
  for (const char* v : {"0", "x", "65536", "-1", "1.5"}) {
    ::setenv("QD4_ANSWER_LIMIT_MB", v, 1);
    ExpectSetting([] { AnswerLimit(); },
                  u"QD4_ANSWER_LIMIT_MB must be a whole number of MiB from 1 to 65535: " + Utf8ToUnicode(v));
  }
  ::setenv("QD4_ANSWER_LIMIT_MB", "3", 1);
  // The limit is returned in bytes: 3 MiB is 3145728. Unset, it is 256 MiB.
  EXPECT_EQ(AnswerLimit(), 3u << 20);
  ::unsetenv("QD4_ANSWER_LIMIT_MB");
  EXPECT_EQ(AnswerLimit(), 256u << 20);
}

TEST_F(HostSettings, WritableFilesGoToTheStateFolderWhenTheProgramFolderIsNot) {
  ::setenv("QD4_APPDIR", Dir.string().c_str(), 1);
  EXPECT_EQ(WritableFileName(u"server.log"), Utf8ToUnicode(Dir.string() + "/server.log"));
  // A folder that does not exist cannot be written to, which sends the log to "qd4" under
  // XDG_STATE_HOME.
  const fs::path gone = Dir / "not-there";
  ::setenv("QD4_APPDIR", gone.string().c_str(), 1);
  ::setenv("XDG_STATE_HOME", (Dir / "state").string().c_str(), 1);
  EXPECT_EQ(WritableFileName(u"server.log"), Utf8ToUnicode((Dir / "state" / "qd4" / "server.log").string()));
  struct stat st {};
  ASSERT_EQ(::stat((Dir / "state" / "qd4").c_str(), &st), 0);
  // The state folder is created on demand, open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
