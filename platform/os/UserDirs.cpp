/*
 * Finds and checks the user's private folders, and turns names into file names and back. Both
 * folder getters take a base path from EnvDir and hand the final folder to EnsurePrivateDir before
 * answering, so a failed check raises and no path is returned. The two escaping functions share
 * KeptAscii and the capital hex digits, so a change to what one writes must be matched by what the
 * other accepts.
 */
#include "platform/os/UserDirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"

namespace qd4 {

namespace {

// An err of 0 means that a check here refused the folder, not a system call, so no system text is
// appended.
[[noreturn]] void RaiseDir(const char16_t* what, const std::string& dir, int err) {
  UnicodeString msg = UnicodeString(what) + u" \"" + Utf8ToUnicode(dir) + u"\"";
  if (err) msg += u": " + SysErrorMessage(err);
  throw EOSError(msg);
}

std::string EnvDir(const char* name) {
  const char* v = std::getenv(name);
  if (!v || *v != '/') return {};  // unset, empty or relative: not to be used
  std::string s = v;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// "%" is not in this set because it starts an escape, and "." is not because the names "." and
// ".." stand for a folder itself and its parent.
bool KeptAscii(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case ' ':
    case '!':
    case '#':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '+':
    case ',':
    case ';':
    case '=':
    case '@':
    case '[':
    case ']':
    case '^':
    case '_':
    case '`':
    case '{':
    case '}':
    case '~':
    case '-': return true;
    default: return false;
  }
}

const char kHex[] = "0123456789ABCDEF";

// Lower-case digits are refused, since kHex holds capitals only: "%2f" is not a second spelling of
// "%2F".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Creates each missing folder of an absolute path with mode 0700 (XDG folders
// that do not exist yet are to be made so).
void MakePath(const std::string& dir) {
  // Starting at 1 leaves out the root "/", and running up to dir.size() takes in the whole path:
  // "/a/b" makes "/a", then "/a/b".
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) RaiseDir(u"Cannot create the folder", part, errno);
  }
}

}  // namespace

void EnsurePrivateDir(const std::string& dir) {
  // EEXIST is accepted, so two processes that start together can both go on; what stands there is
  // examined below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) RaiseDir(u"Cannot create the folder", dir, errno);
  struct stat st;
  // lstat reports a link itself, where stat would follow it and describe its target.
  if (::lstat(dir.c_str(), &st) != 0) RaiseDir(u"Cannot examine the folder", dir, errno);
  if (!S_ISDIR(st.st_mode)) RaiseDir(u"Not a private folder (a link or a file stands there):", dir, 0);
  if (st.st_uid != ::geteuid()) RaiseDir(u"The folder belongs to another user:", dir, 0);
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    RaiseDir(u"Cannot restrict access to the folder", dir, errno);
}

std::string GetRuntimeDir() {
  std::string base = EnvDir("XDG_RUNTIME_DIR");
  if (!base.empty()) MakePath(base);
  std::string dir = base.empty() ? UnicodeToUtf8(GetTempDir()) + "qd4-" + std::to_string(::geteuid()) : base + "/qd4";
  EnsurePrivateDir(dir);
  return dir + "/";
}

std::string GetConfigDir() {
  std::string base = EnvDir("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = EnvDir("HOME");
    if (home.empty()) throw EOSError(u"Neither XDG_CONFIG_HOME nor HOME is set");
    base = home + "/.config";
  }
  MakePath(base);
  std::string dir = base + "/qd4";
  EnsurePrivateDir(dir);
  return dir + "/";
}

std::string EscapeFileName(UnicodeStringView name) {
  if (name.empty()) return "%";
  std::string out;
  out.reserve(name.size() + 8);
  for (size_t i = 0; i < name.size(); ++i) {
    char16_t c = name[i];
    if (c < 0x80) {
      char b = static_cast<char>(c);
      if (KeptAscii(b)) {
        out += b;
      } else {
        out += '%';
        // "/" is 0x2F and becomes "%2F"; c is below 0x80 here, so two digits are enough.
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      continue;
    }
    bool high = c >= 0xD800 && c <= 0xDBFF;
    bool low = c >= 0xDC00 && c <= 0xDFFF;
    // Both halves of a pair are converted together as one character, and the extra step passes
    // over the second half.
    if (high && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      out += UnicodeToUtf8(name.substr(i, 2));
      ++i;
    } else if (high || low) {
      out += "%u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 15];
    } else {
      out += UnicodeToUtf8(name.substr(i, 1));
    }
  }
  return out;
}

bool UnescapeFileName(std::string_view file, UnicodeString& name) {
  name.clear();
  if (file == "%") return true;
  if (file.empty()) return false;
  std::string utf8;  // a run of non-ASCII bytes, decoded as a whole
  auto flush = [&]() -> bool {
    if (utf8.empty()) return true;
    UnicodeString part = Utf8ToUnicode(utf8);
    // Text that does not survive the round trip was not written by EscapeFileName.
    if (UnicodeToUtf8(part) != utf8) return false;
    name += part;
    utf8.clear();
    return true;
  };
  for (size_t i = 0; i < file.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(file[i]);
    if (b >= 0x80) {
      utf8 += static_cast<char>(b);
      continue;
    }
    // Pending bytes are decoded before this ASCII character is handled, which keeps the text in
    // order.
    if (!flush()) return false;
    if (b != '%') {
      if (!KeptAscii(static_cast<char>(b))) return false;
      name += static_cast<char16_t>(b);
      continue;
    }
    if (i + 1 < file.size() && file[i + 1] == 'u') {
      if (i + 6 > file.size()) return false;
      unsigned v = 0;
      for (size_t k = i + 2; k < i + 6; ++k) {
        int h = HexValue(file[k]);
        if (h < 0) return false;
        v = v * 16 + static_cast<unsigned>(h);
      }
      // Only surrogates are written this way. A pair escaped as two halves, "%uD83D%uDE00", passes
      // here but fails the comparison at the end, because the joined pair escapes to plain UTF-8.
      if (v < 0xD800 || v > 0xDFFF) return false;
      name += static_cast<char16_t>(v);
      i += 5;
      continue;
    }
    if (i + 3 > file.size()) return false;
    int h1 = HexValue(file[i + 1]), h2 = HexValue(file[i + 2]);
    // A first digit above 7 would mean a byte of 0x80 or more, which is never written as "%XX".
    if (h1 < 0 || h2 < 0 || h1 > 7) return false;
    char c = static_cast<char>(h1 * 16 + h2);
    // "%41" is refused because "A" is written as itself.
    if (KeptAscii(c)) return false;
    name += static_cast<char16_t>(c);
    i += 2;
  }
  if (!flush()) return false;
  // A name escaped again must give the same file name, else it was not ours.
  return EscapeFileName(name) == file;
}

}  // namespace qd4
