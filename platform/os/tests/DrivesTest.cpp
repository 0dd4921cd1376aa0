/*
 * Checks how a mount table becomes lettered drives and how drive-letter paths map to Unix paths.
 * The drive tests take their facts from TFakeDrives, so letters, types and sizes can be compared
 * exactly; the last one reads the real system and therefore checks sizes only against each other.
 */
#include <gtest/gtest.h>

#include <map>

#include "FakeDrives.h"
#include "platform/os/Drives.h"

namespace qd4 {
namespace {

TEST(MountTable, FieldsAndEscapes) {
  // Four lines give two entries: the one with too few fields and the empty one are dropped. \040
  // is the mount table's octal escape for a space.
  std::vector<TMountEntry> m =
      ParseMountTable("/dev/sdb1 /media/user/My\\040Stick vfat rw,nosuid 0 0\nshort line\n\nproc /proc proc rw 0 0\n");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].Device, "/dev/sdb1");
  EXPECT_EQ(m[0].MountPoint, "/media/user/My Stick");
  EXPECT_EQ(m[0].FsType, "vfat");
  EXPECT_EQ(m[0].Options, "rw,nosuid");
  EXPECT_EQ(m[1].FsType, "proc");
}

TEST(Drives, LettersKindsAndNames) {
  TFakeDrives facts;
  std::vector<TDrive> d = GetDrives(facts);
  std::vector<std::string> got;
  for (const TDrive& x : d)
    got.push_back(std::string(1, static_cast<char>(x.Letter)) + " " + UnicodeToUtf8(x.Root) + " " +
                  std::to_string(x.Type) + " " + UnicodeToUtf8(x.DisplayName));
  // "F /media/cdrom 5 CDROM (F:)" reads as letter F, root /media/cdrom, type 5 and display name
  // "CDROM (F:)".
  EXPECT_EQ(got, (std::vector<std::string>{
                     "C / 3 / (C:)",
                     "D /home 3 home (D:)",
                     "E /media/user/USB STICK 2 USB STICK (E:)",
                     "F /media/cdrom 5 CDROM (F:)",
                     "G /mnt/share 4 share (G:)",
                     "H /media/card 2 card (H:)",
                     "I /media/user/second 2 second (I:)",
                 }));
  EXPECT_EQ(d[2].IconIndex, DRIVE_REMOVABLE);
  EXPECT_EQ(d[2].Block.Disk, "/dev/sdb");

  TDrive e;
  ASSERT_TRUE(FindDrive(u'e', e, facts));
  EXPECT_EQ(e.Mount.Device, "/dev/sdb1");
  EXPECT_FALSE(FindDrive(u'Z', e, facts));
  EXPECT_EQ(GetDriveType(u"E:\\", facts), DRIVE_REMOVABLE);
  EXPECT_EQ(GetDriveType(u"g:", facts), DRIVE_REMOTE);
  EXPECT_EQ(GetDriveType(u"/media/cdrom/", facts), DRIVE_CDROM);
  EXPECT_EQ(GetDriveType(u"Q:\\", facts), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(GetDriveType(u"/nowhere", facts), DRIVE_NO_ROOT_DIR);
}

TEST(Drives, NoMoreLettersThanZ) {
  TFakeDrives facts;
  facts.Table = "/dev/vda / ext4 rw 0 0\n";
  for (int i = 0; i < 30; ++i)
    facts.Table += "/dev/vd" + std::to_string(i) + " /data/" + std::to_string(i) + " ext4 rw 0 0\n";
  std::vector<TDrive> d = GetDrives(facts);
  // The root and 30 more make 31 mounts for 24 letters, so seven get none.
  ASSERT_EQ(d.size(), 24u);  // C to Z
  EXPECT_EQ(d.back().Letter, u'Z');
}

TEST(Drives, PathsAndFreeSpace) {
  TFakeDrives facts;
  EXPECT_EQ(DrivePath(u"E:\\docs\\a.txt", facts), u"/media/user/USB STICK/docs/a.txt");
  EXPECT_EQ(DrivePath(u"e:", facts), u"/media/user/USB STICK");
  EXPECT_EQ(DrivePath(u"C:\\Temp", facts), u"/Temp");
  EXPECT_EQ(DrivePath(u"Q:\\Temp\\x", facts), u"/Temp/x");  // no such drive: the usual mapping
  EXPECT_EQ(DrivePath(u"rel\\x", facts), u"rel/x");

  uint64_t avail, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceEx(u"E:\\docs", avail, total, free, facts));
  // The question goes to the mapped folder, not to the root of the drive.
  EXPECT_EQ(facts.AskedSpaceFor, "/media/user/USB STICK/docs");
  EXPECT_EQ(avail, 100u);
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(free, 200u);
  facts.SpaceKnown = false;
  EXPECT_FALSE(GetDiskFreeSpaceEx(u"E:\\", avail, total, free, facts));
  // The variables still held 100, 1000 and 200 from the call before, so a sum of 0 shows that a
  // failure clears them.
  EXPECT_EQ(avail + total + free, 0u);
}

TEST(Drives, TheSystemsOwnFacts) {
  std::vector<TDrive> d = GetDrives();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(d[0].Letter, u'C');
  EXPECT_EQ(d[0].Root, u"/");
  uint64_t avail, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceEx(u"C:\\", avail, total, free));
  EXPECT_GT(total, 0u);
  // Not equal in general: a file system may reserve free blocks that ordinary users cannot have.
  EXPECT_LE(avail, free);
  EXPECT_LE(free, total);
}

}  // namespace
}  // namespace qd4
