// A machine's drives for tests: a mount table, its block devices and a
// disk service that records what it was asked to do.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/os/DriveEject.h"
#include "platform/os/Drives.h"

namespace qd4 {

class TFakeDrives : public TDriveFacts {
 public:
  // Laid out like the system's mount table: device, mount point, type, options and two numbers.
  // The doubled backslash puts the text \040 into the line, the table's own escape for a blank, so
  // the folder is "USB STICK". /dev/vda2 is mounted twice and /dev/sdb has two mounted partitions.
  std::string Table =
      "proc /proc proc rw 0 0\n"
      "/dev/vda1 / ext4 rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "/dev/vda2 /home ext4 rw 0 0\n"
      "/dev/sdb1 /media/user/USB\\040STICK vfat rw 0 0\n"
      "/dev/sr0 /media/cdrom iso9660 ro 0 0\n"
      "server:/export /mnt/share nfs4 rw 0 0\n"
      "/dev/vda2 /srv/bind ext4 rw 0 0\n"
      "/dev/loop3 /snap/core/1 squashfs ro 0 0\n"
      "/dev/loop4 /mnt/image ext4 ro 0 0\n"
      "/dev/mmcblk0p1 /media/card vfat rw 0 0\n"
      "/dev/sdb2 /media/user/second ext4 rw 0 0\n";
  // Both partitions of /dev/sdb name the same disk. The loop devices of the table have no entry
  // here.
  std::map<std::string, TBlockDevice> Devices = {
      {"/dev/vda1", {true, "/dev/vda", false, false, false, false, ""}},
      {"/dev/vda2", {true, "/dev/vda", false, false, false, false, ""}},
      {"/dev/sdb1", {true, "/dev/sdb", true, false, true, false, ""}},
      {"/dev/sdb2", {true, "/dev/sdb", true, false, true, false, ""}},
      {"/dev/sr0", {true, "/dev/sr0", true, false, false, true, "CDROM"}},
      {"/dev/mmcblk0p1", {true, "/dev/mmcblk0", true, true, false, false, ""}},
  };
  bool SpaceKnown = true;
  std::string AskedSpaceFor;

  std::string MountTable() override { return Table; }
  TBlockDevice BlockDevice(const std::string& Device) override {
    auto it = Devices.find(Device);
    // An unlisted device, such as /dev/loop3, answers a default TBlockDevice instead of failing.
    return it == Devices.end() ? TBlockDevice{} : it->second;
  }
  bool FreeSpace(const std::string& Path, uint64_t& Available, uint64_t& Total, uint64_t& Free) override {
    // Noted before the check below, so a refused question is recorded too.
    AskedSpaceFor = Path;
    if (!SpaceKnown) return false;
    Available = 100;
    Total = 1000;
    Free = 200;
    return true;
  }
};

// Records each call; fails the first FailUnmount unmounts (and the like).
class TFakeEjectService : public TEjectService {
 public:
  bool Installed = true;
  int FailUnmount = 0, FailEject = 0, FailPowerOff = 0;
  std::vector<std::string> Calls;
  TFakeDrives* Machine = nullptr;  // unmounts remove lines of its table

  bool Present() override { return Installed; }
  bool Unmount(const std::string& Device, bool Interactive) override {
    Calls.push_back("unmount " + Device + (Interactive ? " ask" : ""));
    // The count drops only while it is above zero: with 1, the first call fails and leaves 0, the
    // second succeeds. A failed call stays in Calls but leaves the table alone.
    if (FailUnmount > 0 && FailUnmount--) return false;
    if (Machine) {
      std::string out, line;
      // The added newline closes a last line that has none; otherwise it gives an empty line,
      // which is dropped below.
      for (char c : Machine->Table + "\n") {
        if (c != '\n') {
          line += c;
          continue;
        }
        // The blank after the name keeps /dev/vda1 from matching /dev/vda10. Unmounting /dev/vda2
        // removes both its lines.
        if (!line.empty() && line.rfind(Device + " ", 0) != 0) out += line + "\n";
        line.clear();
      }
      Machine->Table = out;
    }
    return true;
  }
  bool EjectMedia(const std::string& Disk, bool) override {
    Calls.push_back("eject " + Disk);
    return !(FailEject > 0 && FailEject--);
  }
  bool PowerOff(const std::string& Disk, bool) override {
    Calls.push_back("power-off " + Disk);
    return !(FailPowerOff > 0 && FailPowerOff--);
  }
};

}  // namespace qd4
