// TABSDatabase::MakeExecutableDatabase: an executable stub and the database
// file joined into one file, from which the database still opens.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "db/components/ABSDatabase.h"
#include "db/core/ABSException.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"

namespace qd4 {

namespace {

[[noreturn]] void FileFailure(const UnicodeString& Name, int Err) {
  throw EABSException(ABSErr::CannotMakeExecutableDatabase, {Name, SysErrorMessage(Err)});
}

struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Opens Name for reading; Lock takes the shared lock of a shared open, so
// that no exclusive user changes the file while it is read (one that holds
// it already is an error, never a wait).
void OpenRead(TFd& f, const UnicodeString& Name, bool Lock) {
  f.Fd = ::open(UnicodeToUtf8(Name).c_str(), O_RDONLY | O_CLOEXEC);
  if (f.Fd < 0) FileFailure(Name, errno);
  if (Lock && ::flock(f.Fd, LOCK_SH | LOCK_NB) != 0) FileFailure(Name, errno);
}

void CopyAll(int From, const UnicodeString& FromName, int To, const UnicodeString& ToName) {
  std::vector<char> buf(size_t(1) << 20);
  for (;;) {
    const ssize_t n = ::read(From, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FileFailure(FromName, errno);
    if (n == 0) return;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(To, buf.data() + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) FileFailure(ToName, errno);
      done += w;
    }
  }
}

bool SameFile(int Fd, const UnicodeString& Name) {
  struct stat a {
  }, b{};
  return ::fstat(Fd, &a) == 0 && ::stat(UnicodeToUtf8(Name).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

void TABSDatabase::MakeExecutableDatabase(const UnicodeString& ExeStubFileName, const UnicodeString& ExeDbFileName) {
  TFd stub, db, out;
  OpenRead(stub, ExeStubFileName, false);
  OpenRead(db, FDatabaseFileName, true);
  // Truncating either source would destroy it before it is read.
  if (SameFile(stub.Fd, ExeDbFileName) || SameFile(db.Fd, ExeDbFileName))
    throw EABSException(ABSErr::CannotMakeExecutableDatabaseOverIts, {ExeDbFileName});
  out.Fd = ::open(UnicodeToUtf8(ExeDbFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (out.Fd < 0) FileFailure(ExeDbFileName, errno);
  ::fchmod(out.Fd, 0700);
  try {
    CopyAll(stub.Fd, ExeStubFileName, out.Fd, ExeDbFileName);
    CopyAll(db.Fd, FDatabaseFileName, out.Fd, ExeDbFileName);
    if (::fsync(out.Fd) != 0) FileFailure(ExeDbFileName, errno);
  } catch (...) {
    ::unlink(UnicodeToUtf8(ExeDbFileName).c_str());
    throw;
  }
}

}  // namespace qd4
