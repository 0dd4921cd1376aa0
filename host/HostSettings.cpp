#include "host/HostSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/os/UserDirs.h"
#include "platform/rtl/Exceptions.h"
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

// The value of Name in the key file, or empty.
std::string KeyFileValue(const std::string& Name) {
  std::string file = Env("QD4_KEY_FILE");
  if (file.empty()) {
    try {
      file = GetConfigDir() + "qd4.key";
    } catch (const Exception&) {
      return std::string();
    }
  }
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::string();
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
  } else {
    ::close(fd);
    throw EOSError(Utf8ToUnicode("The key file " + file +
                                 " must be a file of this user readable by its owner only (chmod 600)"));
  }
  size_t b = 0;
  while (b < text.size()) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(b, e - b);
    b = e + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq != std::string::npos && line.substr(0, eq) == Name) return line.substr(eq + 1);
  }
  return std::string();
}

std::string Secret(const char* EnvName, const char* KeyName) {
  std::string v = Env(EnvName);
  if (v.empty()) v = KeyFileValue(KeyName);
  return v;
}

bool CanMakeFileIn(const std::string& Dir) { return ::access(Dir.c_str(), W_OK | X_OK) == 0; }

std::string StateDir() {
  std::string base = Env("XDG_STATE_HOME");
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
  const std::string v = Secret("QD4_CDATA_PASSWORD", "cdata-password");
  return v.empty() ? UnicodeString(kBuiltinCDataPassword) : Utf8ToUnicode(v);
}

TStreamKey LibTextKey() { 
  const std::string v = Secret("QD4_LIB_KEY", "lib-key");
  return StreamKeyFromHex(v.empty() ? std::string(kBuiltinLibKeyHex) : v);
}

uint64_t AnswerLimit() {
  constexpr uint64_t kDefaultMB = 256;
  const std::string v = Env("QD4_ANSWER_LIMIT_MB");
  if (v.empty()) return kDefaultMB << 20;
  uint64_t mb = 0;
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
