/*
 * Picks a way to eject a lettered drive and carries it out with the udisksctl and eject programs.
 * EjectDrive looks the drive up and reads its block facts, then hands over to a TEjector, which
 * holds the drive and the retry settings for that one call. The ejector reaches the system through
 * TEjectService and TDriveFacts, so both can be replaced. Unmounting has to succeed before a
 * medium is ejected or a disk powered off.
 */
#include "platform/os/DriveEject.h"

#include <algorithm>

#include "platform/os/Process.h"
#include "platform/rtl/Sync.h"

namespace qd4 {

namespace {

// A device name as the system's programs may be handed it: no option, no
// control character.
bool SafeDevice(const std::string& d) {
  // The cast matters where char is signed: bytes of a UTF-8 name from 0x80 up would otherwise be
  // negative and count as control characters.
  return d.rfind("/dev/", 0) == 0 &&
         std::none_of(d.begin(), d.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

constexpr int kServiceTimeoutMs = 120000;

class TSystemEjectService : public TEjectService {
 public:
  bool Present() override { return !FindProgram("udisksctl").empty(); }

  bool Unmount(const std::string& Device, bool Interactive) override {
    return Run({"udisksctl", "unmount", "-b", Device}, Device, Interactive);
  }
  // Checks the name itself rather than going through Run, which may append an option meant for
  // udisksctl.
  bool EjectMedia(const std::string& Disk, bool) override {
    return SafeDevice(Disk) && RunProgram({"eject", Disk}, kServiceTimeoutMs) == 0;
  }
  bool PowerOff(const std::string& Disk, bool Interactive) override {
    return Run({"udisksctl", "power-off", "-b", Disk}, Disk, Interactive);
  }

 private:
  static bool Run(std::vector<std::string> argv, const std::string& device, bool interactive) {
    if (!SafeDevice(device)) return false;
    if (!interactive) argv.push_back("--no-user-interaction");
    return RunProgram(argv, kServiceTimeoutMs) == 0;
  }
};

struct TEjector {
  TDrive Drive;
  int Rep, TempRep;
  bool Interactive;
  TDriveFacts& Facts;
  TEjectService& Service;

  // A negative TempRep must not reach the cast: -1 would become a pause of 4294967295 ms.
  void Pause() const {
    if (TempRep > 0) Sleep(static_cast<uint32_t>(TempRep));
  }

  // Unmount the drive and eject its medium.
  TEjectOutcome LockAndDismount(int mode) {
    if (!Service.Present() || !Drive.Block.Exists) return ejFailed;
    bool unmounted = false;  // a later attempt does not unmount again what the first one did
    for (int i = 0; i < Rep; ++i) {
      unmounted = unmounted || Service.Unmount(Drive.Mount.Device, Interactive);
      if (unmounted && Service.EjectMedia(Drive.Block.Disk, Interactive))
        return mode == 0 ? ejRemoved : ejMediumEjected;
      Pause();
    }
    // The fallback in mode 0 starts a fresh round of Rep attempts, so Rep = 3 can mean three tries
    // here and three more there.
    return mode == 1 ? ejInUse : RemoveDevice(0);
  }

  // Unmount every file system of the drive's disk and power the disk off.
  TEjectOutcome RemoveDevice(int mode) {
    // An empty disk name would match entries such as "proc", whose block facts carry an empty Disk
    // too.
    if (!Service.Present() || !Drive.Block.Exists || Drive.Block.Disk.empty()) return ejFailed;
    if (Drive.Type != DRIVE_REMOVABLE && Drive.Type != DRIVE_FIXED && Drive.Type != DRIVE_CDROM) return ejFailed;
    const std::string& disk = Drive.Block.Disk;
    for (int i = 0; i < Rep; ++i) {
      bool ok = true;
      // The table is read anew on each attempt, so file systems unmounted by an earlier one are no
      // longer listed.
      for (const TMountEntry& m : ParseMountTable(Facts.MountTable())) {
        if (m.Device != disk && Facts.BlockDevice(m.Device).Disk != disk) continue;
        if (!Service.Unmount(m.Device, Interactive)) {
          ok = false;
          break;
        }
      }
      if (ok && Service.PowerOff(disk, Interactive)) return mode == 1 ? ejRemoved : ejRemovedQuietly;
      Pause();
    }
    return ejFailed;
  }
};

}  // namespace

TEjectService& SystemEjectService() {
  static TSystemEjectService service;
  return service;
}

TEjectOutcome EjectDrive(WideChar Letter, int Rep, int TempRep, bool MessageEject, bool MultiSupport,
                         TDriveFacts& Facts, TEjectService& Service) {
  TEjector e{{}, Rep, TempRep, MessageEject, Facts, Service};
  if (!FindDrive(Letter, e.Drive, Facts)) return ejNoDrive;
  const TBlockDevice& b = e.Drive.Block;
  if (!b.Exists) return ejFailed;  // a network share: no device to eject
  if (b.DeviceHotplug && b.MediaRemovable && !MultiSupport) return e.LockAndDismount(0);
  // Reached with a removable medium only when MultiSupport is set.
  if (b.DeviceHotplug) return e.RemoveDevice(0);
  if (b.MediaRemovable && b.MediaHotplug) return e.RemoveDevice(1);
  if (b.MediaRemovable) return e.LockAndDismount(1);
  return ejInternal;
}

}  // namespace qd4
