// Safe removal of a drive: unmounting and ejecting its medium, or removing
// the whole device, through the system's disk service.
//
// EjectDrive decides by the drive's hot-plug facts (Drives.h):
//   device hot-pluggable, medium removable, not MultiSupport: unmount and eject
//     the medium (mode 0), falling back to removing the device;
//   device hot-pluggable otherwise: remove the device (mode 0);
//   medium removable and hot-pluggable: remove the device (mode 1);
//   medium removable: unmount and eject the medium (mode 1);
//   neither: an internal device, not ejected.
// Each way makes up to Rep attempts, pausing TempRep milliseconds after each
// failed one.  Removing the device unmounts every file system of its disk and
// then powers it off.  The outcome says which of the caller's notices belongs
// to it.  Where the service is missing nothing can be done: ejFailed.
#pragma once

#include <string>

#include "platform/os/Drives.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// The system's disk service.  Devices are "/dev/..." names; Interactive lets
// the service ask the user (for rights, or about a program that holds the
// device) instead of refusing at once.
class TEjectService {
 public:
  virtual ~TEjectService() = default;
  virtual bool Present() = 0;
  virtual bool Unmount(const std::string& Device, bool Interactive) = 0;
  virtual bool EjectMedia(const std::string& Disk, bool Interactive) = 0;
  virtual bool PowerOff(const std::string& Disk, bool Interactive) = 0;
};

// The system's service: the disk daemon's command-line client "udisksctl"
// (unmount, power-off) and "eject" for media, when they are installed.
TEjectService& SystemEjectService();

enum TEjectOutcome {
  ejNoDrive,         // no drive of that letter: false, no notice
  ejInternal,        // an internal device: false, the internal-device warning (always)
  ejFailed,          // false, no notice
  ejInUse,           // mode 1 unmount and eject failed: false, the in-use warning
  ejRemoved,         // true, the safe-removal notice
  ejRemovedQuietly,  // true, no notice of ours (the service told the user)
  ejMediumEjected,   // true, the drive-open notice
};

inline bool EjectSucceeded(TEjectOutcome o) { return o == ejRemoved || o == ejRemovedQuietly || o == ejMediumEjected; }

// Letter in either case.  MessageEject makes the service interactive.
TEjectOutcome EjectDrive(WideChar Letter, int Rep, int TempRep, bool MessageEject, bool MultiSupport,
                         TDriveFacts& Facts = SystemDriveFacts(), TEjectService& Service = SystemEjectService());

}  // namespace qd4
