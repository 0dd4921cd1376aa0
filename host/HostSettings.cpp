/*
 * Looks up the host's secrets, its answer limit and its writable folder from the environment, a
 * key file and the file system. Nothing is cached: each call reads its sources again, so a changed
 * key file counts from the next call. CDataPassword and LibTextKey both go through Secret, which
 * opens the key file only when the environment variable is unset or empty.
 */
#include "host/HostSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/UserDirs.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Paths.h"

namespace qd4 {

namespace {

// The built-in values: what the shipped client databases are written with.
const char16_t kBuiltinCDataPassword[] = u"qd4CData2004";
const char kBuiltinLibKeyHex[] = "5a443451c0ffee0d15ea5e0a1b2c3d4e";

std::string Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? std::string(v) : std::string();
}

[[noreturn]] void KeyFileError(const std::string& File, const std::string& Why) {
  throw EOSError(Utf8ToUnicode("The key file " + File + " " + Why));
}

// The value of Name in the key file, or empty when the file does not have
// it.  No key file at the default place is no key file; one that is named
// or there and cannot be used raises EOSError saying why, never falling back
// to the built-in values.
std::string KeyFileValue(const std::string& Name) {
  std::string file = Env("QD4_KEY_FILE");
  const bool named = !file.empty();
  if (!named) {
    try {
      file = GetConfigDir() + "qd4.key";
    } catch (const Exception&) {
      return std::string();
    }
  }
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, which gets its own message below. O_NONBLOCK
  // keeps the open from hanging on a pipe that has no writer; the plain-file check then refuses
  // it.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT && !named) return std::string();
    if (err == ELOOP) KeyFileError(file, "is a symbolic link: name the file itself (QD4_KEY_FILE)");
    KeyFileError(file, "cannot be opened: " + UnicodeToUtf8(SysErrorMessage(err)));
  }
  // Closes the descriptor on every way out, including the exceptions KeyFileError throws.
  struct TCloser {
    int Fd;
    ~TCloser() { ::close(Fd); }
  } closer{fd};
  struct stat st {};
  // The checks use the open descriptor, not the path, so they hold for the very file that is read
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) KeyFileError(file, "cannot be read: " + UnicodeToUtf8(SysErrorMessage(errno)));
  if (!S_ISREG(st.st_mode)) KeyFileError(file, "is not a plain file");
  if (st.st_uid != ::getuid()) KeyFileError(file, "belongs to another user: it must be this user's own");
  // Any group or other permission bit refuses the file: 0644 & 077 is 044, while 0600 & 077 is 0.
  if ((st.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    KeyFileError(file, std::string("has mode ") + mode + ": others may read or change it (chmod 600)");
  }
  constexpr size_t kMaxSize = 65536;
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kMaxSize) KeyFileError(file, "is larger than 64 KiB");
  }
  if (n < 0) KeyFileError(file, "cannot be read: " + UnicodeToUtf8(SysErrorMessage(errno)));
  std::string value;
  size_t b = 0;
  for (int number = 1; b < text.size(); ++number) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(b, e - b);
    b = e + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    // The message gives the line's number and not its text, which could hold a secret. Blank and
    // comment lines are counted too.
    if (eq == std::string::npos || eq == 0)
      KeyFileError(file, "line " + std::to_string(number) + " is not \"name=value\"");
    // There is no early return, so the lines after a match are still checked for form, and the
    // last of several equal names wins. Spaces around "=" are not trimmed and belong to the name
    // or the value.
    if (eq == Name.size() && line.compare(0, eq, Name) == 0) value = line.substr(eq + 1);
  }
  return value;
}

// FromFile only says that the environment gave nothing; it is also true when the key file has no
// value either. It is meaningful only with a result that is not empty.
std::string Secret(const char* EnvName, const char* KeyName, bool& FromFile) {
  std::string v = Env(EnvName);
  FromFile = v.empty();
  if (v.empty()) v = KeyFileValue(KeyName);
  return v;
}

// Making a file in a folder takes both write and search permission on it.
bool CanMakeFileIn(const std::string& Dir) { return ::access(Dir.c_str(), W_OK | X_OK) == 0; }

std::string StateDir() {
  std::string base = Env("XDG_STATE_HOME");
  // A relative path is ignored as if unset, so the result does not depend on the current folder.
  if (base.empty() || base[0] != '/') {
    const std::string home = Env("HOME");
    if (home.empty() || home[0] != '/') return GetRuntimeDir();
    base = home + "/.local/state";
    ::mkdir((home + "/.local").c_str(), 0700);
  }
  ::mkdir(base.c_str(), 0700);
  const std::string dir = base + "/qd4/";
  EnsurePrivateDir(dir);
  return dir;
}

}  // namespace

UnicodeString CDataPassword() {
  bool fromFile;
  const std::string v = Secret("QD4_CDATA_PASSWORD", "cdata-password", fromFile);
  return v.empty() ? UnicodeString(kBuiltinCDataPassword) : Utf8ToUnicode(v);
}

TStreamKey LibTextKey() {
  bool fromFile;
  const std::string v = Secret("QD4_LIB_KEY", "lib-key", fromFile);
  if (v.empty()) return StreamKeyFromHex(kBuiltinLibKeyHex);
  try {
    return StreamKeyFromHex(v);
  } catch (const EConvertError&) {
    throw EConvertError(fromFile ? u"The key file's lib-key must be 32 hexadecimal digits"
                                 : u"QD4_LIB_KEY must be 32 hexadecimal digits");
  }
}

// Only the exceptions matter here, the values are dropped. With both secrets set in the
// environment the key file is not opened, so its errors do not show.
void CheckHostSettings() {
  CDataPassword();
  LibTextKey();
  AnswerLimit();
}

uint64_t AnswerLimit() {
  constexpr uint64_t kDefaultMB = 256;
  const std::string v = Env("QD4_ANSWER_LIMIT_MB");
  if (v.empty()) return kDefaultMB << 20;
  uint64_t mb = 0;
  // Five characters are enough for 65535. A longer text may overflow mb, but ok is already false
  // by then. "256" goes 2, 25, 256 and returns 256 << 20 = 268435456 bytes.
  bool ok = v.size() <= 5;
  for (char c : v) {
    ok = ok && c >= '0' && c <= '9';
    mb = mb * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!ok || mb < 1 || mb > 65535)
    throw EConvertError(u"QD4_ANSWER_LIMIT_MB must be a whole number of MiB from 1 to 65535: " + Utf8ToUnicode(v));
  return mb << 20;
}

bool AcceptAnyLogin() { return Env("QD4_ACCEPT_ANY_LOGIN") == "1"; }

UnicodeString WritableFileName(const UnicodeString& Name) {
  const UnicodeString app = GetAppDir();
  const std::string appDir = UnicodeToUtf8(app);
  if (CanMakeFileIn(appDir)) return app + Name;
  return Utf8ToUnicode(StateDir()) + Name;
}

}  // namespace qd4
