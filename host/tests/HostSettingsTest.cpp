#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "host/HostSettings.h"
#include "platform/rtl/Exceptions.h"

using namespace qd4;
namespace fs = std::filesystem;

namespace {

class HostSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = fs::temp_directory_path() / ("qd4-settings-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    Key = (Dir / "qd4.key").string();
    ::setenv("QD4_KEY_FILE", Key.c_str(), 1);
    ::unsetenv("QD4_CDATA_PASSWORD");
    ::unsetenv("QD4_LIB_KEY");
  }
  void TearDown() override {
    ::unsetenv("QD4_KEY_FILE");
    ::unsetenv("QD4_CDATA_PASSWORD");
    ::unsetenv("QD4_APPDIR");
    ::unsetenv("XDG_STATE_HOME");
    fs::remove_all(Dir);
  }
  void WriteKey(const std::string& Text, mode_t Mode) {
    { std::ofstream(Key) << Text; }
    ::chmod(Key.c_str(), Mode);
  }
  fs::path Dir;
  std::string Key;
};

TEST_F(HostSettings, SecretsFromTheEnvironmentTheKeyFileOrBuiltIn) {
  const UnicodeString builtIn = CDataPassword();
  EXPECT_EQ(builtIn.size(), 12u);
  WriteKey("# secrets\ncdata-password=from file\nlib-key=000102030405060708090a0b0c0d0e0f\n", 0600);
  EXPECT_EQ(CDataPassword(), u"from file");
  EXPECT_EQ(LibTextKey().Bytes[15], 0x0f);
  ::setenv("QD4_CDATA_PASSWORD", "from env", 1);
  EXPECT_EQ(CDataPassword(), u"from env");
  // A key file that others may read is refused, not used.
  ::unsetenv("QD4_CDATA_PASSWORD");
  WriteKey("cdata-password=open\n", 0644);
  EXPECT_THROW(CDataPassword(), EOSError);
  fs::remove(Key);
  EXPECT_EQ(CDataPassword(), builtIn);
}

TEST_F(HostSettings, WritableFilesGoToTheStateFolderWhenTheProgramFolderIsNot) {
  ::setenv("QD4_APPDIR", Dir.string().c_str(), 1);
  EXPECT_EQ(WritableFileName(u"server.log"), Utf8ToUnicode(Dir.string() + "/server.log"));
  const fs::path gone = Dir / "not-there";
  ::setenv("QD4_APPDIR", gone.string().c_str(), 1);
  ::setenv("XDG_STATE_HOME", (Dir / "state").string().c_str(), 1);
  EXPECT_EQ(WritableFileName(u"server.log"), Utf8ToUnicode((Dir / "state" / "qd4" / "server.log").string()));
  struct stat st {};
  ASSERT_EQ(::stat((Dir / "state" / "qd4").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
