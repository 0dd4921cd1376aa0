// The new files a maintenance of a database file makes beside it (compact,
// repair, password and settings changes): DB.{GUID}.tmp, moved over DB when
// the maintenance completes, and the journal of its commits,
// DB.{GUID}.tmp-journal.  A maintenance killed midway leaves them; the next
// open for writing of DB, and the next maintenance, remove them once their
// maker is gone.
//
// The maker is known by a lock: a maintenance holds a shared lock on a byte
// of DB far past any data (MaintenanceLockOffset) from before it makes its
// new file until that file is renamed or deleted, and a process's locks go
// with it.  The removal takes that byte exclusively, so that no maintenance
// starts while it deletes, and deletes nothing while any maintenance of DB
// runs.
#pragma once

#include <cstdint>

#include "platform/rtl/UString.h"

namespace qd4 {

constexpr int64_t MaintenanceLockOffset = int64_t(1) << 62;

// Held by a maintenance of one database file for its whole run.  Waits while
// a removal of leftovers holds the byte; without the file (or where locks
// cannot be had) it holds nothing.
class TABSMaintenanceClaim {
 public:
  explicit TABSMaintenanceClaim(const UnicodeString& DatabaseFileName);
  ~TABSMaintenanceClaim();
  TABSMaintenanceClaim(const TABSMaintenanceClaim&) = delete;
  TABSMaintenanceClaim& operator=(const TABSMaintenanceClaim&) = delete;

 private:
  int FD = -1;
};

// Whether Name (a name without its folder) is one of the maintenance files of
// the database file named Base (also without its folder).
bool IsMaintenanceFileName(const UnicodeString& Base, const UnicodeString& Name);

// Deletes the maintenance files beside DatabaseFileName when no maintenance
// of it runs; answers how many it deleted.  Never raises: what cannot be
// deleted now stays for a later open.
int32_t RemoveDeadMaintenanceFiles(const UnicodeString& DatabaseFileName);

}  // namespace qd4
