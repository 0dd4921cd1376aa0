/*
 * Turns the mount table into lettered drives and answers questions about them. The system's facts
 * come from /proc, /sys and statvfs through TSystemDriveFacts; ParseMountTable splits the table,
 * and GetDrives filters it, assigns letters and classifies each drive. FindDrive, GetDriveType,
 * DrivePath and GetDiskFreeSpaceEx build on that list. Nothing is cached: each lookup builds the
 * list again, so a letter can move to another drive when mounts change between calls.
 */
#include "platform/os/Drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/rtl/Paths.h"

namespace qd4 {

namespace {

// File systems that hold no user's files, or only memory.
const std::set<std::string_view> kPseudo = {
    "proc",     "sysfs",      "devtmpfs",   "devpts",  "tmpfs",       "ramfs",          "cgroup",
    "cgroup2",  "securityfs", "pstore",     "debugfs", "tracefs",     "configfs",       "fusectl",
    "mqueue",   "hugetlbfs",  "bpf",        "autofs",  "binfmt_misc", "efivarfs",       "selinuxfs",
    "squashfs", "nsfs",       "rpc_pipefs", "overlay", "fuse.portal", "fuse.gvfsd-fuse"};
const std::set<std::string_view> kRemote = {"nfs",   "nfs4",       "cifs",          "smb3",        "smbfs",
                                            "sshfs", "fuse.sshfs", "davfs",         "fuse.davfs2", "afs",
                                            "ceph",  "glusterfs",  "fuse.glusterfs"};

// Decodes a backslash and three octal digits: "\040" gives 0*64 + 4*8 + 0 = 32, a blank. The first
// digit stops at 3 so that the value fits a byte ("\377" is 255). Anything else, including a
// cut-off escape at the end, is copied as it stands.
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && s.size() - i >= 4 && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A file that cannot be read gives "", so the comparisons with "1" and "5" below simply fail.
std::string ReadLine(const std::string& path) {
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  return line;
}

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Names in /dev/disk/by-label escape blanks and the like as "\x20".
std::string UnescapeLabel(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      // Both digits were checked as hexadecimal, so stoi cannot throw here.
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

class TSystemDriveFacts : public TDriveFacts {
 public:
  std::string MountTable() override {
    std::ifstream f("/proc/self/mounts");
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
  }

  // Resolves links first, then finds the whole disk through sysfs. For "/dev/sdb1" the real path
  // of /sys/class/block/sdb1 ends in "sdb/sdb1"; as the entry has a "partition" file, the parent's
  // name "sdb" is the disk. A name outside /dev, or one that does not resolve, returns with Exists
  // false.
  TBlockDevice BlockDevice(const std::string& Device) override {
    TBlockDevice b;
    if (Device.rfind("/dev/", 0) != 0) return b;
    std::string dev = RealPath(Device);
    if (dev.empty()) return b;
    std::string name = BaseName(dev);
    std::string sys = "/sys/class/block/" + name;
    std::string real = RealPath(sys);
    if (real.empty()) return b;
    b.Exists = true;
    std::string disk = Exists(sys + "/partition") ? BaseName(real.substr(0, real.find_last_of('/'))) : name;
    b.Disk = "/dev/" + disk;
    std::string diskSys = "/sys/class/block/" + disk;
    // Removability and hot-plugging are read from the disk's entry, not the partition's, since
    // sysfs keeps the "removable" attribute there.
    b.MediaRemovable = ReadLine(diskSys + "/removable") == "1";
    // The resolved sysfs path runs through the bus the disk hangs on, so a USB disk has a
    // "/usb..." directory in it.
    b.DeviceHotplug = RealPath(diskSys).find("/usb") != std::string::npos;
    b.CdRom = disk.rfind("sr", 0) == 0 || ReadLine(diskSys + "/device/type") == "5";
    if (DIR* d = ::opendir("/dev/disk/by-label")) {
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        // Entries of by-label are links; both sides are fully resolved, so they can be compared as
        // text.
        if (RealPath(std::string("/dev/disk/by-label/") + e->d_name) == dev) {
          b.Label = UnescapeLabel(e->d_name);
          break;
        }
      }
      ::closedir(d);
    }
    return b;
  }

  bool FreeSpace(const std::string& Path, uint64_t& Available, uint64_t& Total, uint64_t& Free) override {
    struct statvfs st;
    if (::statvfs(Path.c_str(), &st) != 0) return false;
    // f_bavail leaves out the blocks reserved for privileged users, f_bfree counts them. Counts
    // are in units of f_frsize, and widening before the multiplication avoids overflow where the
    // fields are 32 bits wide.
    Available = uint64_t{st.f_bavail} * st.f_frsize;
    Total = uint64_t{st.f_blocks} * st.f_frsize;
    Free = uint64_t{st.f_bfree} * st.f_frsize;
    return true;
  }
};

// Matches whole path components: "/run" and "/run/lock" are skipped, "/runner" is not. Mounts
// below /run/media/ are kept, because desktops mount removable media there.
bool SkippedMountPoint(const std::string& m) {
  for (const char* p : {"/proc", "/sys", "/dev", "/run", "/snap"}) {
    size_t n = std::char_traits<char>::length(p);
    if (m.compare(0, n, p) == 0 && (m.size() == n || m[n] == '/')) return m.rfind("/run/media/", 0) != 0;
  }
  return false;
}

WideChar UpperLetter(WideChar c) { return c >= u'a' && c <= u'z' ? static_cast<WideChar>(c - 32) : c; }

}  // namespace

std::vector<TMountEntry> ParseMountTable(std::string_view Text) {
  std::vector<TMountEntry> out;
  std::istringstream in{std::string(Text)};
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string dev, mnt, type, opts;
    // Fields are split before they are unescaped; the other way round, a decoded blank in a mount
    // point would break it in two.
    if (!(fields >> dev >> mnt >> type >> opts)) continue;
    out.push_back({Unescape(dev), Unescape(mnt), type, opts});
  }
  return out;
}

TDriveFacts& SystemDriveFacts() {
  static TSystemDriveFacts facts;
  return facts;
}

std::vector<TDrive> GetDrives(TDriveFacts& Facts) {
  std::vector<TMountEntry> mounts = ParseMountTable(Facts.MountTable());
  std::vector<TDrive> drives;
  std::set<std::string> seen;
  auto add = [&](const TMountEntry& m, WideChar letter) {
    TDrive d;
    d.Letter = letter;
    d.Root = Utf8ToUnicode(m.MountPoint);
    d.Mount = m;
    // A share is never looked up as a block device, so its Block.Exists stays false, which
    // EjectDrive relies on.
    if (kRemote.count(m.FsType)) {
      d.Type = DRIVE_REMOTE;
    } else {
      d.Block = Facts.BlockDevice(m.Device);
      // The optical test comes first, since such a drive usually has a removable medium as well
      // and would otherwise be typed DRIVE_REMOVABLE.
      if (d.Block.CdRom || m.FsType == "iso9660" || m.FsType == "udf") d.Type = DRIVE_CDROM;
      else if (d.Block.MediaRemovable || d.Block.DeviceHotplug) d.Type = DRIVE_REMOVABLE;
      else d.Type = DRIVE_FIXED;
    }
    // The root needs its own case, as the text after its last slash is empty. An unlabelled
    // "/media/usb" at D: shows as "usb (D:)".
    std::string name = !d.Block.Label.empty() ? d.Block.Label
                       : m.MountPoint == "/"  ? std::string("/")
                                              : m.MountPoint.substr(m.MountPoint.find_last_of('/') + 1);
    d.DisplayName = Utf8ToUnicode(name) + u" (" + UnicodeString(1, letter) + u":)";
    d.IconIndex = static_cast<int>(d.Type);
    drives.push_back(std::move(d));
    // Remembering the device also covers the root's: another mount of the same device, such as a
    // bind mount, gets no letter.
    seen.insert(m.Device);
  };
  // The root first: it is C: wherever it stands in the table (the last entry
  // for "/" is the one in force).
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
    if (it->MountPoint == "/") {
      add(*it, u'C');
      break;
    }
  WideChar next = u'D';
  for (const TMountEntry& m : mounts) {
    // D to Z makes 23 letters; mounts beyond that are left out.
    if (next > u'Z') break;
    if (m.MountPoint == "/" || seen.count(m.Device) || kPseudo.count(m.FsType) || SkippedMountPoint(m.MountPoint))
      continue;
    if (!kRemote.count(m.FsType) && m.Device.rfind("/dev/", 0) != 0) continue;
    if (m.Device.rfind("/dev/loop", 0) == 0) continue;  // images mounted by software, not drives
    add(m, next++);
  }
  return drives;
}

// Drive is written only on success; on false it keeps what the caller had in it.
bool FindDrive(WideChar Letter, TDrive& Drive, TDriveFacts& Facts) {
  Letter = UpperLetter(Letter);
  for (TDrive& d : GetDrives(Facts))
    if (d.Letter == Letter) {
      Drive = std::move(d);
      return true;
    }
  return false;
}

TDriveType GetDriveType(UnicodeStringView Root, TDriveFacts& Facts) {
  // Only a bare "X:" or "X:\" is taken as a letter; a longer path is compared with the mount
  // points and has to equal one.
  if (Root.size() >= 2 && Root[1] == u':' && (Root.size() == 2 || (Root.size() == 3 && IsPathDelimiter(Root[2])))) {
    TDrive d;
    return FindDrive(Root[0], d, Facts) ? d.Type : DRIVE_NO_ROOT_DIR;
  }
  UnicodeString path = ExcludeTrailingPathDelimiter(Root);
  if (path.empty()) path = u"/";
  for (const TDrive& d : GetDrives(Facts))
    if (d.Root == path) return d.Type;
  return DRIVE_NO_ROOT_DIR;
}

// Leading delimiters are stripped from the rest so that it joins the mount point with a single
// one; "X:" alone gives the mount point itself. A letter without a drive falls through to MapPath
// with the whole path.
UnicodeString DrivePath(UnicodeStringView Path, TDriveFacts& Facts) {
  if (Path.size() >= 2 && Path[1] == u':') {
    TDrive d;
    if (FindDrive(Path[0], d, Facts)) {
      UnicodeString rest = MapPath(Path.substr(2));
      while (!rest.empty() && rest[0] == PathDelim) rest.erase(0, 1);
      return rest.empty() ? d.Root : IncludeTrailingPathDelimiter(d.Root) + rest;
    }
  }
  return MapPath(Path);
}

bool GetDiskFreeSpaceEx(UnicodeStringView Directory, uint64_t& Available, uint64_t& Total, uint64_t& Free,
                        TDriveFacts& Facts) {
  Available = Total = Free = 0;
  UnicodeString path = DrivePath(Directory, Facts);
  if (path.empty()) path = u".";
  if (Facts.FreeSpace(UnicodeToUtf8(path), Available, Total, Free)) return true;
  // Cleared again because a failing FreeSpace may already have written some of the values.
  Available = Total = Free = 0;
  return false;
}

}  // namespace qd4
