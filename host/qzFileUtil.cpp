/*
 * Works on the host's files through POSIX calls and std::filesystem; names given by callers pass
 * through MapPath first. The log and the shortcut build their whole text in memory, hand it to
 * WriteAll and raise if the open or the write failed. Folder removal goes depth first through
 * RemoveTree, while folder creation walks the path from its start down. No state is kept between
 * calls.
 */
#include "host/qzFileUtil.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/os/Drives.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/NumConvert.h"
#include "platform/rtl/Paths.h"
#include "platform/rtl/Trim.h"

namespace qd4 {

namespace fs = std::filesystem;

namespace {

std::string OsName(UnicodeStringView name) { return UnicodeToUtf8(MapPath(name)); }

// One write of the whole buffer, retried where the system moves fewer bytes.
bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Desktop-entry quoting of one argument of Exec.
std::string QuoteExec(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    // The backslash goes in before the character it protects: a$b comes out as "a\$b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') r += '\\';
    r += c;
  }
  return r + "\"";
}

// Values of desktop-entry keys hold no line breaks.
std::string OneLine(const UnicodeString& s) {
  std::string r = UnicodeToUtf8(s);
  // A line break left in the value would end the key and start a new line of the entry.
  for (char& c : r)
    if (c == '\n' || c == '\r') c = ' ';
  return r;
}

bool RemoveTree(const fs::path& dir, bool deleteAll, bool stopIfNotAll, bool removeRoot) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a folder passed as dir fails here
  // instead of having its target emptied.
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return false;
  bool result = true;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    const fs::path p = it->path();
    fs::file_status st = fs::symlink_status(p, ec);
    if (fs::is_directory(st)) {
      if (deleteAll) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
      result = RemoveTree(p, deleteAll, stopIfNotAll, true);
    } else {
      // Changing permissions follows a link, so links are left out; otherwise the rights of the
      // target would change.
      if (deleteAll && !fs::is_symlink(st)) fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
      result = ::unlink(p.c_str()) == 0;
    }
    if (!result && stopIfNotAll) return false;
  }
  if (ec) return false;
  // rmdir takes only an empty folder. If an earlier entry stayed but the last one was deleted,
  // result is true here, yet rmdir fails and the answer is false.
  if (result && removeRoot) result = ::rmdir(dir.c_str()) == 0;
  return result;
}

}  // namespace

UnicodeString GetTempFile() {
  std::string tmpl = UnicodeToUtf8(GetTempDir()) + "~QD4XXXXXX.tmp";
  // 4 is the length of ".tmp". mkstemps replaces the six X's inside tmpl, which then holds the
  // real name.
  int fd = ::mkstemps(tmpl.data(), 4);
  if (fd < 0) return {};
  ::close(fd);
  return Utf8ToUnicode(tmpl);
}

void InLog(const UnicodeString& LogFile, const UnicodeString& MessageText) {
  if (MessageText.empty()) return;
  const AnsiString line = UnicodeToAnsi(DateTimeToStr(Now()) + u" - " + MessageText + u"\r\n");
  int fd = ::open(OsName(LogFile).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) throw EFOpenError(Format(u"Cannot open file \"%s\". %s", {LogFile, SysErrorMessage(errno)}));
  bool ok = WriteAll(fd, line.data(), line.size());
  // close may change errno, so the error of the write is saved first.
  int err = errno;
  ::close(fd);
  if (!ok) throw EWriteError(Format(u"Cannot write file \"%s\". %s", {LogFile, SysErrorMessage(err)}));
}

UnicodeString CreateShellLink(const UnicodeString& AppName, const UnicodeString& Name, const UnicodeString& Desc,
                              const UnicodeString& LinkDir) {
  const UnicodeString file = IncludeBackslash(LinkDir) + Name + u".lnk";
  std::string text = "[Desktop Entry]\nType=Application\nName=" + OneLine(Name) + "\n";
  if (!Desc.empty()) text += "Comment=" + OneLine(Desc) + "\n";
  text += "Exec=" + QuoteExec(OsName(AppName)) + "\nPath=" + UnicodeToUtf8(ExtractFileDir(MapPath(AppName))) + "\n";
  const std::string os = OsName(file);
  // O_NOFOLLOW makes open fail when the name is a symbolic link, so the target of a link is not
  // truncated. The mode applies just to a newly created file.
  int fd = ::open(os.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0755);
  bool ok = fd >= 0 && WriteAll(fd, text.data(), text.size());
  int err = errno;
  if (fd >= 0) ::close(fd);
  if (!ok) throw EOleError(Format(u"Cannot create the shortcut \"%s\". %s", {file, SysErrorMessage(err)}));
  return file;
}

UnicodeString IncludeBackslash(UnicodeStringView S) {
  UnicodeString r = Trim(S);
  if (r.empty() || !IsPathDelimiter(r.back())) r += u'\\';
  return r;
}

bool FullRemoveDir(const UnicodeString& Dir, bool DeleteAllFilesAndFolders, bool StopIfNotAllDeleted, bool RemoveRoot) {
  return RemoveTree(fs::path(OsName(Dir)), DeleteAllFilesAndFolders, StopIfNotAllDeleted, RemoveRoot);
}

bool CreateDirEx(const UnicodeString& Dir) {
  UnicodeString d = MapPath(Dir);
  if (d.empty() || (d.size() == 1 && IsPathDelimiter(d[0]))) return false;
  d = IncludeTrailingPathDelimiter(d);
  // Starting at 1 skips a leading delimiter, and the delimiter added above closes the last part:
  // "/a/b/" yields "/a" and then "/a/b".
  for (size_t i = 1; i < d.size(); ++i) {
    if (!IsPathDelimiter(d[i])) continue;
    UnicodeString part = d.substr(0, i);
    if (!DirectoryExists(part) && !CreateDir(part)) return false;
  }
  return true;
}

void BuildDriveList(TStrings& DrvList) {
  DrvList.Clear();
  for (const TDrive& d : GetDrives())
    DrvList.Add(UnicodeString(1, d.Letter) + u"|" + IntToStr(static_cast<int32_t>(d.Type)) + u"|" +
                Trim(d.DisplayName) + u"|" + IntToStr(d.IconIndex));
}

}  // namespace qd4
