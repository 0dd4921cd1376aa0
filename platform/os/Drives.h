// Drive facts: the mounted file systems seen as lettered drives, their kinds,
// their free space, and where a stored "X:\..." path lies on them.
//
// The root file system is drive C:; every other mounted disk, optical drive,
// memory card or network share gets the next letter from D: in the order of
// the mount table (pseudo file systems, memory file systems and a device
// mounted a second time get none).  Where the facts come from is a seam,
// TDriveFacts: the system's (the mount table /proc/self/mounts, the block
// devices of /sys/class/block, statvfs) or a test's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/UString.h"

namespace qd4 {

// Drive types as the system numbers them.
enum TDriveType : uint32_t {
  DRIVE_UNKNOWN = 0,
  DRIVE_NO_ROOT_DIR = 1,
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

struct TMountEntry {
  std::string Device;  // "/dev/sdb1", "server:/share", "proc"
  std::string MountPoint;
  std::string FsType;
  std::string Options;
};

// The lines of a mount table in the form of /proc/self/mounts, with the
// octal escapes of blanks and backslashes ("\040") decoded; lines with fewer
// than four fields are skipped.
std::vector<TMountEntry> ParseMountTable(std::string_view Text);

// What the system knows of a block device.
struct TBlockDevice {
  bool Exists = false;
  std::string Disk;             // the whole device ("/dev/sdb" for "/dev/sdb1")
  bool MediaRemovable = false;  // the medium can be taken out (card, disc, stick)
  bool MediaHotplug = false;    // the medium can be taken out without an eject
  bool DeviceHotplug = false;   // the device itself can be unplugged (USB, FireWire)
  bool CdRom = false;
  std::string Label;  // the file system's label, "" when none
};

class TDriveFacts {
 public:
  virtual ~TDriveFacts() = default;
  // The mount table as text in the form of /proc/self/mounts.
  virtual std::string MountTable() = 0;
  virtual TBlockDevice BlockDevice(const std::string& Device) = 0;
  // Bytes available to the caller, in all, and free in all on the file
  // system that holds Path; false when the system cannot tell.
  virtual bool FreeSpace(const std::string& Path, uint64_t& Available, uint64_t& Total, uint64_t& Free) = 0;
};

// The system's facts.
TDriveFacts& SystemDriveFacts();

struct TDrive {
  WideChar Letter = 0;  // 'C'...'Z'
  UnicodeString Root;   // the mount point
  TMountEntry Mount;
  TDriveType Type = DRIVE_UNKNOWN;
  TBlockDevice Block;         // Exists is false for a network share
  UnicodeString DisplayName;  // the label, or the mount point's last name, then " (X:)"
  int IconIndex = 0;          // the drive type: there is no system image list to index
};

std::vector<TDrive> GetDrives(TDriveFacts& Facts = SystemDriveFacts());
// The drive of a letter in either case; false when there is none.
bool FindDrive(WideChar Letter, TDrive& Drive, TDriveFacts& Facts = SystemDriveFacts());
// The type of the drive of "X:", "X:\" or a mount point; DRIVE_NO_ROOT_DIR
// when none is known.
TDriveType GetDriveType(UnicodeStringView Root, TDriveFacts& Facts = SystemDriveFacts());

// A stored path in file-system form: "X:\a\b" with a known drive letter
// becomes "<mount point>/a/b"; any other path goes through MapPath.
UnicodeString DrivePath(UnicodeStringView Path, TDriveFacts& Facts = SystemDriveFacts());

// The free-space query for the drive of Directory (DrivePath applied);
// false, with all three 0, when it fails.
bool GetDiskFreeSpaceEx(UnicodeStringView Directory, uint64_t& Available, uint64_t& Total, uint64_t& Free,
                        TDriveFacts& Facts = SystemDriveFacts());

}  // namespace qd4
