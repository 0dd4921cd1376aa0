/*
 * Takes a per-user lock by opening a file in the runtime folder and locking it with flock, without
 * waiting.
 */
#include "platform/os/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/UserDirs.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"

namespace qd4 {

TInstanceLock::TInstanceLock(UnicodeStringView name) {
  std::string path = GetRuntimeDir() + EscapeFileName(name) + ".lock";
  // O_CLOEXEC keeps started programs from inheriting the descriptor, which would hold the lock
  // after this process ends.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    int err = errno;
    throw EOSError(u"Cannot open the instance lock \"" + Utf8ToUnicode(path) + u"\": " + SysErrorMessage(err));
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    FFd = fd;
    return;
  }
  // Saved before close, which may change errno.
  int err = errno;
  ::close(fd);
  // EWOULDBLOCK means another holder; FFd stays -1.
  if (err != EWOULDBLOCK)
    throw EOSError(u"Cannot take the instance lock \"" + Utf8ToUnicode(path) + u"\": " + SysErrorMessage(err));
}

TInstanceLock::~TInstanceLock() {
  if (FFd >= 0) ::close(FFd);  // closing drops the lock; the file stays for the next instance
}

}  // namespace qd4
