// A database file copied page by page into a new file under another
// password (or none): what a password change needs, since the structure
// stays as it is.  Pages keep their numbers and their States; each table,
// index and BLOB page is decrypted with the old password and encrypted with
// the new one, the map and the lock and session pages (never encrypted) go
// as they are, and free pages are written empty, so nothing of the old
// password's data stays behind.  The new file gets a header with the
// source's counters and a crypto header for the new password.
#pragma once

#include <functional>

#include "db/core/ABSCrypto.h"
#include "db/storage/ABSDiskFilePageManager.h"

namespace qd4 {

// Source: an open file with no transaction running (an exclusive open).
// Progress gets 0 to 100 and answers false to stop, which answers false;
// an error raises (30446 for a page whose old decryption fails its check).
// Either way the new file is closed, and the caller removes it.
bool CopyDatabasePages(TABSDiskPageManager& Source, const UnicodeString& NewFileName, const TABSPassword& NewPassword,
                       const std::function<bool(int Percent)>& Progress);

}  // namespace qd4
