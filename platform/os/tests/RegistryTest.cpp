/*
 * Exercises the registry that is kept as files below the configuration folder. TOsTestEnv points
 * that folder into a temporary one and comes first in each test, before a key is opened. The tests
 * then go through TRegistry or the DWORD helpers and look at the result from three sides: the same
 * object, another process, and the files themselves. Most failures show up as ERegistryException,
 * while opening, looking up or deleting something that is not there answers false.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "OsTestEnv.h"
#include "platform/os/Registry.h"

namespace qd4 {
namespace {

// Keeps the order of the list, which some tests check.
std::vector<UnicodeString> Names(const TStringList& l) {
  std::vector<UnicodeString> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l.Strings(i));
  return out;
}

// Every file below root, as paths relative to it.
std::vector<std::string> FilesBelow(const std::string& root) {
  std::vector<std::string> out;
  // The walk yields folders as well as files, so bare folders such as "run" appear in the result.
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    out.push_back(std::filesystem::relative(e.path(), root).string());
  return out;
}

TEST(Registry, AValueSurvivesARestart) {
  TOsTestEnv env;
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(u"Software\\QD4\\Settings", true));
    EXPECT_EQ(reg.CurrentPath(), u"Software\\QD4\\Settings");
    reg.WriteString(u"LastUser", U8("ИВАНОВ"));
    reg.WriteInteger(u"Width", -1024);
    uint8_t blob[] = {0, 1, 2, 255};
    reg.WriteBinaryData(u"Blob", blob, sizeof blob);
  }
  // The peer inherits the changed environment and so finds the same store. The writing object is
  // already gone, so the text must come from the files.
  TPeer peer({"regread", "Software\\QD4\\Settings", "LastUser"});
  EXPECT_EQ(peer.ReadLine(), "ИВАНОВ");
  EXPECT_EQ(peer.Wait(), 0);

  TRegistry reg(KEY_READ);
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"software\\qd4\\SETTINGS"));  // names ignore case
  EXPECT_EQ(reg.ReadInteger(u"width"), -1024);
  EXPECT_EQ(reg.ReadBinaryData(u"Blob"), (std::vector<uint8_t>{0, 1, 2, 255}));
  EXPECT_EQ(reg.GetDataType(u"LastUser"), rdString);
  EXPECT_EQ(reg.GetDataType(u"Width"), rdInteger);
  EXPECT_EQ(reg.GetDataType(u"Blob"), rdBinary);
  EXPECT_EQ(reg.GetDataType(u"None"), rdUnknown);
  // Six letters of two bytes each and a two-byte zero make 14.
  EXPECT_EQ(reg.GetDataSize(u"LastUser"), 14);  // UTF-16 and the terminating zero
  EXPECT_EQ(reg.GetDataSize(u"None"), -1);
  TStringList values;
  reg.GetValueNames(values);
  // Value names come back in the order they were written and with their first spelling.
  EXPECT_EQ(Names(values), (std::vector<UnicodeString>{u"LastUser", u"Width", u"Blob"}));
}

TEST(Registry, KeysValuesAndTheirErrors) {
  TOsTestEnv env;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"\\Software\\Beta", true));
  ASSERT_TRUE(reg.OpenKey(u"Sub", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), u"Software\\Beta\\Sub");
  reg.WriteString(u"S", u"text");
  reg.WriteString(u"s", u"replaced");  // the same value, whatever the case
  EXPECT_EQ(reg.ReadString(u"S"), u"replaced");
  // A missing text reads as empty, but a missing number has no such neutral answer and throws.
  EXPECT_EQ(reg.ReadString(u"Missing"), u"");
  EXPECT_THROW(reg.ReadInteger(u"Missing"), ERegistryException);
  EXPECT_THROW(reg.ReadInteger(u"S"), ERegistryException);
  reg.WriteInteger(u"N", 5);
  EXPECT_THROW(reg.ReadString(u"N"), ERegistryException);
  EXPECT_TRUE(reg.DeleteValue(u"n"));
  EXPECT_FALSE(reg.DeleteValue(u"n"));
  EXPECT_FALSE(reg.ValueExists(u"N"));

  // The leading backslash starts from the root key; without it the path would be sought below
  // Software\Beta\Sub.
  ASSERT_TRUE(reg.OpenKey(u"\\Software", false));
  EXPECT_TRUE(reg.CreateKey(u"alpha"));
  TStringList keys;
  reg.GetKeyNames(keys);
  // Sorted without regard to case. Beta was made first, and by plain character codes "B" would
  // also precede "a".
  EXPECT_EQ(Names(keys), (std::vector<UnicodeString>{u"alpha", u"Beta"}));
  EXPECT_TRUE(reg.HasSubKeys());
  EXPECT_FALSE(reg.OpenKey(u"Nothing", false));
  EXPECT_EQ(reg.CurrentPath(), u"Software");  // a failed open keeps the current key
  EXPECT_TRUE(reg.KeyExists(u"BETA\\SUB"));
  // Beta still holds the key Sub, which goes with it.
  EXPECT_TRUE(reg.DeleteKey(u"Beta"));
  EXPECT_FALSE(reg.KeyExists(u"Beta"));
  // An empty name does not delete the current key.
  EXPECT_FALSE(reg.DeleteKey(u""));

  TRegistry ro(KEY_READ);
  ASSERT_TRUE(ro.OpenKey(u"Software\\alpha", false));
  EXPECT_THROW(ro.WriteString(u"x", u"y"), ERegistryException);
  TRegistry wo(KEY_WRITE);
  ASSERT_TRUE(wo.OpenKey(u"Software\\alpha", false));
  wo.WriteString(u"x", u"y");
  EXPECT_THROW(wo.ReadString(u"x"), ERegistryException);
  // This object may write, but a key opened this way refuses it until another is opened.
  ASSERT_TRUE(reg.OpenKeyReadOnly(u"\\Software\\alpha"));
  EXPECT_THROW(reg.WriteString(u"x", u"z"), ERegistryException);
  EXPECT_EQ(reg.ReadString(u"x"), u"y");

  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.KeyExists(u"Software\\alpha"));  // each root key is a store of its own
  // An unknown root is accepted here and shows itself when a key is opened or read.
  reg.SetRootKey(0x1234);
  EXPECT_FALSE(reg.OpenKey(u"Software", true));
  EXPECT_THROW(reg.ReadString(u"x"), ERegistryException);
}

TEST(Registry, HostileKeyNamesStayInsideTheStore) {
  TOsTestEnv env;
  // Parent steps, absolute paths, the name of the store's own values file, text that looks
  // escaped, and a zero inside a name. Each must become an ordinary key.
  const UnicodeString hostile[] = {u"..",
                                   u"..\\..\\..\\escape",
                                   u"../../../escape",
                                   u"/etc/escape",
                                   u".values",
                                   u"%2e%2e",
                                   u"a/../../b",
                                   UnicodeString(u"nul\0x", 5),
                                   u"."};
  TRegistry reg;
  for (const UnicodeString& name : hostile) {
    // Back to the root first, or the next name would open below the previous one.
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey(name, true)) << UnicodeToUtf8(name);
    reg.WriteString(name, name);
    // "nul\0x" reads back as "nul"; for a name without a zero, find gives npos and substr returns
    // it whole.
    EXPECT_EQ(reg.ReadString(name), name.substr(0, name.find(u'\0')));  // a text value ends at a zero
  }
  // A name too long for the file system is refused, not cut.
  EXPECT_FALSE(reg.OpenKey(UnicodeString(300, u'k'), true));

  std::vector<std::string> outside;
  for (const std::string& f : FilesBelow(env.Root()))
    if (f.rfind("config/qd4/registry/HKEY_CURRENT_USER/", 0) != 0) outside.push_back(f);
  // A directory walk has no fixed order. The prefix above ends in a slash, so the
  // HKEY_CURRENT_USER folder itself counts among these.
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"config", "config/qd4", "config/qd4/registry",
                                               "config/qd4/registry/HKEY_CURRENT_USER", "run"}));
  EXPECT_FALSE(std::filesystem::exists(env.Root() + "/escape"));

  reg.CloseKey();
  TStringList keys;
  reg.GetKeyNames(keys);
  // Eight keys from nine names, since two of the names begin with the key "..".
  std::vector<UnicodeString> expect{
      u"..", u"../../../escape", u"/etc/escape", u".values", u"%2e%2e", u"a/../../b", UnicodeString(u"nul\0x", 5),
      u"."};
  std::vector<UnicodeString> got = Names(keys);
  std::sort(got.begin(), got.end());
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(got, expect);  // "..\\..\\..\\escape" is a path of three ".." keys below the first
  EXPECT_TRUE(reg.KeyExists(u"..\\..\\..\\escape"));
}

TEST(Registry, ADamagedValuesFileIsAnErrorAndIsNotOverwritten) {
  TOsTestEnv env;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(u"Damaged", true));
  reg.WriteString(u"a", u"b");
  std::string file = env.Root() + "/config/qd4/registry/HKEY_CURRENT_USER/Damaged/.values";
  // Three bytes less leave the last record incomplete.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
  EXPECT_THROW(reg.ReadString(u"a"), ERegistryException);
  // Adding a value means reading the others first. Taking the damaged file for an empty one would
  // let this succeed and lose them.
  EXPECT_THROW(reg.WriteString(u"c", u"d"), ERegistryException);
  auto size = std::filesystem::file_size(file);
  EXPECT_THROW(reg.WriteString(u"c", u"d"), ERegistryException);
  EXPECT_EQ(std::filesystem::file_size(file), size);
}

TEST(Registry, DwordHelpers) {
  TOsTestEnv env;
  // The key does not exist yet, so the helper makes it. The value has its top bit set and must
  // come back unsigned, not as -2.
  RegWriteDWORD(HKEY_CURRENT_USER, u"Software\\QD4", u"Flags", 0xFFFFFFFE);
  EXPECT_EQ(RegReadDWORD(HKEY_CURRENT_USER, u"Software\\QD4", u"Flags"), 0xFFFFFFFEu);
  EXPECT_THROW(RegReadDWORD(HKEY_CURRENT_USER, u"Software\\QD4", u"None"), ERegistryException);
  // A missing key throws just as a missing value does.
  EXPECT_THROW(RegReadDWORD(HKEY_CURRENT_USER, u"Software\\Nowhere", u"Flags"), ERegistryException);
  EXPECT_THROW(RegWriteDWORD(0x42, u"Software", u"Flags", 1), ERegistryException);
}

}  // namespace
}  // namespace qd4
