/*
 * Uses one locked byte of the database file to keep the cleanup of leftover temporary files away
 * from a running maintenance. A claim takes the byte shared and holds it for as long as its
 * descriptor stays open, so several claims can coexist. The removal asks for the same byte
 * exclusively without waiting, and while it holds it scans the folder and unlinks the entries
 * whose names match.
 */
#include "db/storage/file/ABSMaintenanceFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

namespace qd4 {

namespace {

// The byte's lock on FD: F_RDLCK, F_WRLCK or F_UNLCK; Wait blocks until it is had.
bool LockByte(int FD, short Type, bool Wait) {
  // The braces zero l_pid as well, which the F_OFD commands demand. Such a lock belongs to the
  // open file description, so two opens within one process also exclude each other.
  struct flock fl {};
  fl.l_type = Type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(MaintenanceLockOffset);
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(FD, Wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    // A signal can interrupt the wait, which is then started again; a byte held elsewhere, or any
    // other error, answers false.
    if (errno != EINTR) return false;
  }
}

void SplitPath(const std::string& Path, std::string& Folder, std::string& Base) {
  const size_t slash = Path.rfind('/');
  // "/d/a.db" gives "/d", "/a.db" gives "/" and a bare "a.db" gives ".".
  Folder = slash == std::string::npos ? "." : slash == 0 ? "/" : Path.substr(0, slash);
  Base = slash == std::string::npos ? Path : Path.substr(slash + 1);
}

}  // namespace

TABSMaintenanceClaim::TABSMaintenanceClaim(const UnicodeString& DatabaseFileName) {
  FD = ::open(UnicodeToUtf8(DatabaseFileName).c_str(), O_RDONLY | O_CLOEXEC);
  // A shared lock needs a descriptor open for reading, so a file without write permission can be
  // claimed too.
  if (FD >= 0 && !LockByte(FD, F_RDLCK, true)) {
    ::close(FD);
    FD = -1;
  }
}

TABSMaintenanceClaim::~TABSMaintenanceClaim() {
  if (FD >= 0) ::close(FD);  // the lock goes with the descriptor
}

bool IsMaintenanceFileName(const UnicodeString& Base, const UnicodeString& Name) {
  // Base + ".{" + 36 characters of a GUID + "}.tmp" or "}.tmp-journal".
  const size_t start = Base.size() + 2, end = start + 36;
  // With Base "a.db", start is 6, end is 42 and the shortest match has 47 characters. Testing the
  // length first keeps the reads of Name[i] below in range.
  if (Name.size() < end + 5 || Name.compare(0, Base.size(), Base) != 0 || Name.compare(Base.size(), 2, u".{") != 0)
    return false;
  for (size_t i = start; i < end; ++i) {
    const char16_t c = Name[i];
    // Dashes stand at offsets 8, 13, 18 and 23, which gives groups of 8-4-4-4-12 digits.
    const bool dash = i - start == 8 || i - start == 13 || i - start == 18 || i - start == 23;
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    if (dash ? c != u'-' : !hex) return false;
  }
  const UnicodeString tail = Name.substr(end);
  return tail == u"}.tmp" || tail == u"}.tmp-journal";
}

int32_t RemoveDeadMaintenanceFiles(const UnicodeString& DatabaseFileName) {
  const std::string path = UnicodeToUtf8(DatabaseFileName);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  // Declared before dir and so destroyed after it: the lock lasts until the scan has ended, on
  // every return path.
  struct TClose {
    int FD;
    ~TClose() { ::close(FD); }
  } close{fd};
  // Refused: a maintenance of the file runs (or another removal does).
  if (!LockByte(fd, F_WRLCK, false)) return 0;
  std::string folder, base;
  SplitPath(path, folder, base);
  struct TCloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, TCloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return 0;
  const UnicodeString ubase = Utf8ToUnicode(base);
  int32_t removed = 0;
  while (dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    // The byte comparison spares unrelated entries the conversion. A failed unlink is not counted
    // and the scan goes on.
    if (name.size() > base.size() && name.compare(0, base.size(), base) == 0 &&
        IsMaintenanceFileName(ubase, Utf8ToUnicode(name)) && ::unlink((folder + "/" + name).c_str()) == 0)
      ++removed;
  }
  return removed;
}

}  // namespace qd4
