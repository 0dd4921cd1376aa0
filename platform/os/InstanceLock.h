// The single-instance lock: one running copy of the program per user.
//
// The lock is flock(2) on "<name>.lock" in the per-user runtime folder
// (UserDirs.h), held from construction until the object is destroyed or the
// process ends, however it ends: the system drops the lock with the last
// descriptor, so a crashed instance never blocks the next one.  The name may
// be any text (it is escaped into one file name).  The lock is per user and
// per machine: other users run their own copy.
#pragma once

#include "platform/rtl/UString.h"

namespace qd4 {

class TInstanceLock {
 public:
  // Tries to take the lock without waiting.  Raises EOSError when the runtime
  // folder or the lock file cannot be made (a lock that another instance holds
  // is no error: Acquired() tells).
  explicit TInstanceLock(UnicodeStringView name);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  // True when this object holds the lock; false when another instance does.
  bool Acquired() const { return FFd >= 0; }

 private:
  int FFd = -1;
};

}  // namespace qd4
