/*
 * Runs EjectDrive against a scripted disk service and a fixed set of drives, one table row per
 * situation. Each row sets how the service misbehaves, then checks the outcome and the exact,
 * ordered list of calls the service recorded. The lists are what pin down retries and fallbacks,
 * since quite different paths end in the same outcome.
 */
#include <gtest/gtest.h>

#include "FakeDrives.h"
#include "platform/os/DriveEject.h"

namespace qd4 {
namespace {

// Each Fail number is how many calls of that kind fail before one works: FailEject 1 with Rep 3
// gives two eject calls and a success, while 9 outlasts the attempts.
struct TEjectCase {
  const char* What;
  char Letter;
  int Rep;
  bool MessageEject, MultiSupport;
  int FailUnmount, FailEject, FailPowerOff;
  bool Installed;
  TEjectOutcome Outcome;
  std::vector<std::string> Calls;
};

TEST(DriveEject, DecisionsAttemptsAndFallbacks) {
  // The row with Rep 2 and FailUnmount 2 shows the fallback: both tries on /dev/sdb1 fail, then
  // the whole device is taken, with both partitions unmounted and the disk powered off. " ask"
  // follows an unmount only where MessageEject is true.
  const TEjectCase cases[] = {
      {"USB stick: unmount, eject",
       'E',
       3,
       false,
       false,
       0,
       0,
       0,
       true,
       ejRemoved,
       {"unmount /dev/sdb1", "eject /dev/sdb"}},
      {"USB stick, MultiSupport: the whole device",
       'e',
       3,
       false,
       true,
       0,
       0,
       0,
       true,
       ejRemovedQuietly,
       {"unmount /dev/sdb1", "unmount /dev/sdb2", "power-off /dev/sdb"}},
      {"USB stick held open: falls back to the device",
       'E',
       2,
       false,
       false,
       2,
       0,
       0,
       true,
       ejRemovedQuietly,
       {"unmount /dev/sdb1", "unmount /dev/sdb1", "unmount /dev/sdb1", "unmount /dev/sdb2", "power-off /dev/sdb"}},
      {"USB stick, Rep 0: nothing tried", 'E', 0, true, false, 0, 0, 0, true, ejFailed, {}},
      {"USB stick, the user may be asked",
       'E',
       1,
       true,
       false,
       0,
       0,
       0,
       true,
       ejRemoved,
       {"unmount /dev/sdb1 ask", "eject /dev/sdb"}},
      {"optical disc: unmount once, eject",
       'F',
       3,
       false,
       false,
       0,
       1,
       0,
       true,
       ejMediumEjected,
       {"unmount /dev/sr0", "eject /dev/sr0", "eject /dev/sr0"}},
      {"optical disc that will not eject: in use",
       'F',
       2,
       true,
       false,
       0,
       9,
       0,
       true,
       ejInUse,
       {"unmount /dev/sr0 ask", "eject /dev/sr0", "eject /dev/sr0"}},
      {"optical disc, Rep 0: in use", 'F', 0, true, false, 0, 0, 0, true, ejInUse, {}},
      {"memory card: the device, with our notice",
       'H',
       2,
       true,
       false,
       0,
       0,
       1,
       true,
       ejRemoved,
       {"unmount /dev/mmcblk0p1 ask", "power-off /dev/mmcblk0", "power-off /dev/mmcblk0"}},
      {"memory card that will not go",
       'H',
       2,
       false,
       false,
       0,
       0,
       9,
       true,
       ejFailed,
       {"unmount /dev/mmcblk0p1", "power-off /dev/mmcblk0", "power-off /dev/mmcblk0"}},
      {"internal disk", 'D', 3, false, false, 0, 0, 0, true, ejInternal, {}},
      {"network share", 'G', 3, true, false, 0, 0, 0, true, ejFailed, {}},
      {"no such drive", 'Q', 3, true, false, 0, 0, 0, true, ejNoDrive, {}},
      {"no disk service", 'E', 3, true, false, 0, 0, 0, false, ejFailed, {}},
  };
  for (const TEjectCase& c : cases) {
    // Names the row in a failure message; as the checks are EXPECT, the remaining rows still run.
    SCOPED_TRACE(c.What);
    // New fakes for each row, so failure counts and recorded calls do not carry over.
    TFakeDrives facts;
    TFakeEjectService service;
    service.Machine = &facts;
    service.Installed = c.Installed;
    service.FailUnmount = c.FailUnmount;
    service.FailEject = c.FailEject;
    service.FailPowerOff = c.FailPowerOff;
    EXPECT_EQ(EjectDrive(static_cast<WideChar>(c.Letter), c.Rep, 1, c.MessageEject, c.MultiSupport, facts, service),
              c.Outcome);
    EXPECT_EQ(service.Calls, c.Calls);
  }
  EXPECT_TRUE(EjectSucceeded(ejMediumEjected));
  EXPECT_FALSE(EjectSucceeded(ejInUse));
}

}  // namespace
}  // namespace qd4
