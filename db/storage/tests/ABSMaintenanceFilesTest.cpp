/*
 * Tests how leftover files of an interrupted maintenance are recognised by name and when they are
 * removed. A forked child holds a claim on the database and is killed, which leaves files with no
 * living maker; opening the database for writing then clears them.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "db/storage/file/ABSDiskFilePageManager.h"
#include "db/storage/file/ABSMaintenanceFiles.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "platform/rtl/Files.h"

namespace qd4 {
namespace {

using disktest::TTempDir;

constexpr const char* kGuid = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}";

// The name must be the database's own name, a complete GUID in braces and .tmp, with nothing after
// it but -journal. Hex digits may be in either case; a wrong digit, a misplaced dash or another
// base name is refused.
TEST(ABSMaintenanceFiles, NamesOfTheFileAndItsJournalOnly) {
  const UnicodeString base = u"f.zdb";
  for (const char* name :
       {"f.zdb.{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.tmp", "f.zdb.{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}.tmp-journal"})
    EXPECT_TRUE(IsMaintenanceFileName(base, Utf8ToUnicode(name))) << name;
  for (const char* name :
       {"f.zdb", "f.zdb-journal", "f.zdb.{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.tmp.bak",
        "g.zdb.{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}.tmp", "f.zdb.{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1FX}.tmp",
        "f.zdb.{0F1E2D3C4B5A-6978-8796-A5B4C3D2E1F0-}.tmp", "f.zdb.x.{0F1E2D3C}.tmp", "f.zdb.{}.tmp"})
    EXPECT_FALSE(IsMaintenanceFileName(base, Utf8ToUnicode(name))) << name;
}

// A maintenance's files stay while its maker lives, in another process or
// this one, and go once it is gone; an open for writing removes them, a
// read-only open does not.
TEST(ABSMaintenanceFiles, WhatAKilledMaintenanceLeftGoesAndALiveOneKeeps) {
  TTempDir dir;
  const UnicodeString file = dir.UPath("f.zdb");
  {
    TABSDiskPageManager pm;
    pm.CreateAndOpenDatabase(file, TABSPassword(), 4096, 8);
  }
  // The third file has the right form but belongs to g.zdb, so a cleanup for f.zdb must leave it.
  const std::string tmp = dir.Path(std::string("f.zdb.") + kGuid + ".tmp"), journal = tmp + "-journal",
                    other = dir.Path(std::string("g.zdb.") + kGuid + ".tmp");
  auto leave = [&] {
    for (const std::string& p : {tmp, journal, other}) disktest::WriteAll(p, {1, 2, 3});
  };
  auto there = [&](const std::string& p) { return FileExists(Utf8ToUnicode(p)); };

  leave();
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t maker = fork();
  ASSERT_GE(maker, 0);
  if (maker == 0) {
    // The byte is sent only after the claim is taken, so once the parent has read it the claim is
    // sure to exist.
    TABSMaintenanceClaim claim(file);
    (void)!::write(gate[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(::read(gate[0], &c, 1), 1);
  EXPECT_EQ(RemoveDeadMaintenanceFiles(file), 0);
  {
    TABSMaintenanceClaim mine(file);  // this process's own maintenance as well
    // SIGKILL gives the child no chance to release its claim itself. From here on only this
    // process's claim protects the files.
    kill(maker, SIGKILL);
    int st = 0;
    ASSERT_EQ(waitpid(maker, &st, 0), maker);
    EXPECT_EQ(RemoveDeadMaintenanceFiles(file), 0);
  }
  EXPECT_TRUE(there(tmp) && there(journal));
  {
    TABSDiskPageManager pm;
    // Both claims are gone by now, so it is the read-only open alone that keeps the files.
    bool ro = true, repair = false, mu = false;
    pm.OpenDatabase(file, TABSPassword(), ro, repair, false, mu);
  }
  EXPECT_TRUE(there(tmp) && there(journal));
  {
    TABSDiskPageManager pm;
    bool ro = false, repair = false, mu = true;
    pm.OpenDatabase(file, TABSPassword(), ro, repair, false, mu);
  }
  EXPECT_FALSE(there(tmp));
  EXPECT_FALSE(there(journal));
  EXPECT_TRUE(there(other));
  // A second cleanup finds nothing and counts 0.
  EXPECT_EQ(RemoveDeadMaintenanceFiles(file), 0);
  ::close(gate[0]);
  ::close(gate[1]);
}

}  // namespace
}  // namespace qd4
