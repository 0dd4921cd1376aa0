/*
 * Checks that a named lock has one holder at a time, within a process and between processes, and
 * that a link in place of the lock file is refused.
 */
#include <gtest/gtest.h>

#include "OsTestEnv.h"
#include "platform/os/InstanceLock.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {
namespace {

const UnicodeStringView kName = u"Global\\{6D1C2A4E-3B7F-4E21-9C55-0A8E4F1D7B32}";

TEST(InstanceLock, SecondInstanceSeesTheLockUntilTheFirstEnds) {
  TOsTestEnv env;
  std::string name = UnicodeToUtf8(kName);
  {
    TInstanceLock first(kName);
    ASSERT_TRUE(first.Acquired());
    TInstanceLock again(kName);  // another open of the file, as a second program would make
    EXPECT_FALSE(again.Acquired());
    // A second process tries the same name: it exits with 3 while the lock is held and with 0 once
    // the block has ended.
    TPeer peer({"lock", name});
    EXPECT_EQ(peer.Wait(), 3);
    TInstanceLock other(u"another program");
    EXPECT_TRUE(other.Acquired());
  }
  TPeer peer({"lock", name});
  EXPECT_EQ(peer.Wait(), 0);
  // Wait has already seen the peer end, so its lock cannot be in the way.
  TInstanceLock after(kName);
  EXPECT_TRUE(after.Acquired());
}

TEST(InstanceLock, ALockFileThatIsALinkIsRefused) {
  TOsTestEnv env;
  TInstanceLock probe(u"probe");  // makes the runtime folder
  std::string link = env.Root() + "/run/qd4/trap.lock";
  ASSERT_EQ(::symlink((env.Root() + "/target").c_str(), link.c_str()), 0);
  EXPECT_THROW({ TInstanceLock trap(u"trap"); }, EOSError);
  // Opening through the link with creation would have made this file.
  EXPECT_FALSE(std::filesystem::exists(env.Root() + "/target"));
}

}  // namespace
}  // namespace qd4
