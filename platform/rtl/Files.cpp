/*
 * Wraps POSIX calls for reading, examining, creating, dating, listing and removing files. Names
 * pass through OsName, which maps them and turns them into UTF-8, while ReadAllBytes hands its
 * std::string to open() unchanged. File times travel as time_t, as packed DOS local time or as
 * TDateTime, with the two civil-date helpers converting between day numbers and calendar dates.
 * Temporary files live in one folder per process, held in a static object whose lock guards its
 * state and whose destructor removes the folder.
 */
#include "platform/rtl/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/rtl/Collation.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Paths.h"

namespace qd4 {

std::string ReadAllBytes(const std::string& name) {
  const bool stdinput = name.empty() || name == "-";
  const int fd = stdinput ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  // Closes only a descriptor opened here, then throws; err is a copy, so close() cannot disturb
  // it. The string return type merely lets callers write "return fail(...)".
  auto fail = [&](int err) -> std::string {
    if (!stdinput && fd >= 0) ::close(fd);
    const std::string what = stdinput ? std::string("standard input") : name;
    throw EFOpenError(Utf8ToUnicode("Cannot open file \"" + what + "\". ") + SysErrorMessage(err));
  };
  if (fd < 0) return fail(errno);
  std::string data;
  struct stat st {};
  // A file of known length is read into its length and one byte more (which sees
  // the end), so a short script touches no spare pages; other inputs start
  // from 64 KiB.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) data.resize(size_t(st.st_size) + 1);
  else data.resize(size_t(64) << 10);
  size_t used = 0;
  for (;;) {
    // The buffer must have room before each read, since a read of zero bytes would look like the
    // end. A 10-byte file gets 11 bytes: the first read fills 10, the second asks for 1 and gets
    // 0. If the file has grown meanwhile, the buffer doubles to 22.
    if (used == data.size()) data.resize(data.size() * 2);
    const ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    // A signal arrived before any data was read, so the read is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    if (n == 0) break;
    used += size_t(n);
  }
  if (!stdinput) ::close(fd);
  data.resize(used);
  return data;
}

namespace {

std::string OsName(UnicodeStringView name) { return UnicodeToUtf8(MapPath(name)); }

UnicodeString Quoted(UnicodeStringView name) { return u"\"" + UnicodeString(name) + u"\""; }

// Joins action, quoted name and system text into one message. Callers pass errno at once, because
// later calls may overwrite it.
[[noreturn]] void RaiseInOut(const UnicodeString& what, UnicodeStringView name, int err) {
  throw EInOutError(what + u" " + Quoted(name) + u": " + SysErrorMessage(err));
}

bool Stat(UnicodeStringView name, struct stat& st) { return ::stat(OsName(name).c_str(), &st) == 0; }

// Days since 1899-12-30 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of its year and January and
  // February belong to the year before.
  y -= m <= 2;
  // Rounds towards minus infinity, so that yoe stays within 0..399 for negative years too.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year from 1 March = 0; 153 days make five months. 30 December gives (153 * 9 + 2) /
  // 5 + 29 = 304.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;  // 25569: 1899-12-30 .. 1970-01-01
}

// The inverse of DaysFromCivil, with the same 400-year eras of 146097 days and years that begin in
// March.
void CivilFromDays(int64_t days, int& y, unsigned& m, unsigned& d) {
  int64_t z = days - 25569 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365; without these corrections the last days of a
  // leap year would land in the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March = 0, so 10 and 11 are January and February, whose calendar year is one
  // higher.
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

// Only the year is clamped; month, day and time stay. Seconds are halved, so 31 is stored as 15
// and reads back as 30. From 2044 on the top bit is set and the result is negative, so callers
// must not take every negative value for an error.
int32_t PackDos(const std::tm& t) {
  int year = std::clamp(t.tm_year + 1900, 1980, 2107);
  return static_cast<int32_t>((static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(t.tm_mon + 1) << 21) |
                              (static_cast<uint32_t>(t.tm_mday) << 16) | (t.tm_hour << 11) | (t.tm_min << 5) |
                              (t.tm_sec / 2));
}

// The failure value -1 cannot clash with a packed date, whose month field is at most 12 and so
// never has all bits set.
int32_t DosTime(time_t when) {
  std::tm t{};
  if (!::localtime_r(&when, &t)) return -1;
  return PackDos(t);
}

// Read-only means that no write bit is set for owner, group or others; it does not tell whether
// this process may write.
int AttrOf(const std::string& name, const struct stat& st) {
  int a = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
  if (!name.empty() && name[0] == '.') a |= faHidden;
  if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) a |= faReadOnly;
  return a;
}

// Gives two digits per byte, high half first, for at most 16 bytes; a larger request is cut.
std::string RandomHex(size_t bytes) {
  unsigned char buf[16];
  bytes = std::min(bytes, sizeof buf);
  if (::getrandom(buf, bytes, 0) != static_cast<ssize_t>(bytes)) {
    // Only uniqueness matters here (O_EXCL does the rest): fall back to clock and counter.
    static std::atomic<uint64_t> counter{0};
    uint64_t v = static_cast<uint64_t>(std::time(nullptr)) ^ (++counter << 20) ^ static_cast<uint64_t>(::getpid());
    // v has eight bytes, so a longer request repeats them.
    for (size_t i = 0; i < bytes; ++i) buf[i] = static_cast<unsigned char>(v >> (8 * (i % 8)));
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    out.push_back(hex[buf[i] >> 4]);
    out.push_back(hex[buf[i] & 15]);
  }
  return out;
}

// The private temporary folder; removed by the process that made it.
struct TPrivateTempDir {
  // Guards Path and Owner while GetPrivateTempDir checks or replaces them.
  std::mutex Lock;
  std::string Path;  // UTF-8, with a final "/"; empty until made
  pid_t Owner = 0;

  // A forked child inherits this object but not the folder, so the process number is compared
  // before removal. The error_code form is used because a destructor must not throw over a file
  // that cannot be deleted.
  ~TPrivateTempDir() {
    if (Path.empty() || Owner != ::getpid()) return;
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
};

TPrivateTempDir& PrivateTemp() {
  // Built on first use and destroyed at normal process exit, which is what triggers the removal.
  static TPrivateTempDir dir;
  return dir;
}

}  // namespace

UnicodeString SysErrorMessage(int err) {
  char buf[256];
  // This is the GNU strerror_r: the text is at the returned pointer, which need not be buf.
  return Utf8ToUnicode(::strerror_r(err, buf, sizeof buf));
}

void RaiseLastOSError(int err) {
  throw EOSError(u"System Error.  Code: " + AsciiToUnicode(std::to_string(err)) + u".\n" + SysErrorMessage(err));
}

void RaiseLastOSError() { RaiseLastOSError(errno); }

// Anything that is not a folder counts, devices and pipes included.
bool FileExists(UnicodeStringView name) {
  struct stat st;
  return !name.empty() && Stat(name, st) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(UnicodeStringView name) {
  struct stat st;
  return !name.empty() && Stat(name, st) && S_ISDIR(st.st_mode);
}

bool CreateDir(UnicodeStringView dir) { return !dir.empty() && ::mkdir(OsName(dir).c_str(), 0777) == 0; }

bool ForceDirectories(UnicodeStringView dir) {
  if (dir.empty()) throw EInOutError(u"Unable to create directory");
  UnicodeString d = ExcludeTrailingPathDelimiter(MapPath(dir));
  if (d.empty() || DirectoryExists(d)) return true;
  UnicodeString parent = ExtractFileDir(d);
  // The root is its own parent, so comparing the two ends the recursion. For "/a/b" with neither
  // present, "/a" is made first, then "/a/b".
  if (parent != d && !parent.empty() && !ForceDirectories(parent)) return false;
  return CreateDir(d) || DirectoryExists(d);  // another process may have made it meanwhile
}

bool RemoveDir(UnicodeStringView dir) { return !dir.empty() && ::rmdir(OsName(dir).c_str()) == 0; }

bool DeleteFile(UnicodeStringView name) {
  // DirectoryExists follows links, so a link to a folder is refused as well.
  if (name.empty() || DirectoryExists(name)) return false;
  return ::unlink(OsName(name).c_str()) == 0;
}

bool RenameFile(UnicodeStringView oldName, UnicodeStringView newName) {
  return !oldName.empty() && !newName.empty() && ::rename(OsName(oldName).c_str(), OsName(newName).c_str()) == 0;
}

int32_t FileAge(UnicodeStringView name) {
  struct stat st;
  if (name.empty() || !Stat(name, st)) return -1;
  return DosTime(st.st_mtime);
}

bool FileAge(UnicodeStringView name, TDateTime& age) {
  struct stat st;
  if (name.empty() || !Stat(name, st)) return false;
  std::tm t{};
  if (!::localtime_r(&st.st_mtime, &t)) return false;
  // Whole days plus the local time as a fraction, so 06:00 adds 0.25; nanoseconds are kept, unlike
  // in the DOS form.
  age = static_cast<TDateTime>(DaysFromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday)) +
        (t.tm_hour * 3600.0 + t.tm_min * 60.0 + t.tm_sec + st.st_mtim.tv_nsec / 1e9) / 86400.0;
  return true;
}

int32_t FileGetDate(int handle) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -1;
  return DosTime(st.st_mtime);
}

int FileSetDate(UnicodeStringView name, int32_t dosTime) {
  std::tm t{};
  uint32_t v = static_cast<uint32_t>(dosTime);
  // The packed year counts from 1980 and tm_year from 1900, hence 80.
  t.tm_year = static_cast<int>(v >> 25) + 80;
  t.tm_mon = static_cast<int>((v >> 21) & 15) - 1;
  t.tm_mday = static_cast<int>((v >> 16) & 31);
  t.tm_hour = static_cast<int>((v >> 11) & 31);
  t.tm_min = static_cast<int>((v >> 5) & 63);
  t.tm_sec = static_cast<int>(v & 31) * 2;
  // Lets mktime decide whether daylight saving time applied on that date.
  t.tm_isdst = -1;
  // The bit fields can hold more than a real time: a month field of 0 gives -1 here, and a seconds
  // field of 30 gives 60.
  if (t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 59) return EINVAL;
  time_t when = std::mktime(&t);
  if (when == static_cast<time_t>(-1)) return EINVAL;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time stays
  times[1].tv_sec = when;
  times[1].tv_nsec = 0;
  if (::utimensat(AT_FDCWD, OsName(name).c_str(), times, 0) != 0) return errno;
  return 0;
}

TDateTime FileDateToDateTime(int32_t dosTime) {
  uint32_t v = static_cast<uint32_t>(dosTime);
  unsigned month = (v >> 21) & 15, day = (v >> 16) & 31;
  // A packed value of 0 has month and day 0, so it answers 0 rather than a made-up date.
  if (month < 1 || month > 12 || day < 1) return 0;
  double days = static_cast<double>(DaysFromCivil(static_cast<int>(v >> 25) + 1980, month, day));
  double secs = ((v >> 11) & 31) * 3600.0 + ((v >> 5) & 63) * 60.0 + (v & 31) * 2.0;
  return days + secs / 86400.0;
}

int32_t DateTimeToFileDate(TDateTime t) {
  double day = std::floor(t);
  int y;
  unsigned m, d;
  CivilFromDays(static_cast<int64_t>(day), y, m, d);
  int secs = static_cast<int>(std::lround((t - day) * 86400.0));
  // Rounding can reach a full day; the last second is kept instead of moving on to the next date.
  if (secs >= 86400) secs = 86399;
  if (y < 1980) {
    y = 1980, m = 1, d = 1, secs = 0;
  } else if (y > 2107) {
    // 86398 is 23:59:58, the last time that two-second steps can express.
    y = 2107, m = 12, d = 31, secs = 86398;
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = static_cast<int>(m) - 1;
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = secs / 3600;
  tm.tm_min = secs / 60 % 60;
  tm.tm_sec = secs % 60;
  return PackDos(tm);
}

int64_t FileSize(UnicodeStringView name) {
  struct stat st;
  if (!Stat(name, st)) RaiseInOut(u"Cannot get the size of", name, errno);
  // stat() succeeds on a folder, so the error number is supplied here.
  if (S_ISDIR(st.st_mode)) RaiseInOut(u"Cannot get the size of", name, EISDIR);
  return st.st_size;
}

bool MatchesMask(UnicodeStringView name, UnicodeStringView mask) {
  // Taken literally, "*.*" would miss names without a dot.
  if (mask == u"*.*") mask = u"*";
  UnicodeString n = AnsiUpperCase(name), m = AnsiUpperCase(mask);
  // star is the place of the last "*" in the mask, and mark is where the name text after its run
  // is currently tried.
  size_t i = 0, j = 0, star = UnicodeString::npos, mark = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == u'?' || m[j] == n[i])) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == u'*') {
      star = j++;
      mark = i;
    } else if (star != UnicodeString::npos) {
      // On a mismatch the last "*" swallows one more character and matching resumes behind it.
      // With "ABCBD" and "*BD", the B at 1 fails on C, so mark moves to 2 and then 3, where "BD"
      // fits.
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == u'*') ++j;
  return j == m.size();
}

std::vector<TSearchRec> FindFiles(UnicodeStringView pattern, int attr) {
  std::vector<TSearchRec> out;
  UnicodeString p = MapPath(pattern);
  UnicodeString dir = ExtractFilePath(p), mask = ExtractFileName(p);
  // A pattern that ends in a delimiter names no entries.
  if (mask.empty()) return out;
  std::string osDir = dir.empty() ? std::string("./") : UnicodeToUtf8(dir);
  struct TCloseDir {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, TCloseDir> d(::opendir(osDir.c_str()));
  if (!d) return out;
  while (dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // stat() follows links, so a link to a folder is listed as a folder.
    if (::stat((osDir + name).c_str(), &st) != 0) continue;  // dangling link or vanished meanwhile
    TSearchRec r;
    r.Name = Utf8ToUnicode(name);
    r.Attr = AttrOf(name, st);
    // Only the folder and hidden bits of attr filter anything; a hidden folder needs both.
    if ((r.Attr & faDirectory) && !(attr & faDirectory)) continue;
    if ((r.Attr & faHidden) && !(attr & faHidden)) continue;
    if (!MatchesMask(r.Name, mask)) continue;
    r.Size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    r.Time = DosTime(st.st_mtime);
    out.push_back(std::move(r));
  }
  // readdir promises no order, so sorting makes the result repeatable.
  std::sort(out.begin(), out.end(), [](const TSearchRec& a, const TSearchRec& b) { return a.Name < b.Name; });
  return out;
}

UnicodeString GetTempDir() {
  const char* env = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  UnicodeString dir = env && *env ? Utf8ToUnicode(env) : UnicodeString(u"/tmp");
  return IncludeTrailingPathDelimiter(dir);
}

UnicodeString GetPrivateTempDir() {
  TPrivateTempDir& p = PrivateTemp();
  // Held through creation, so two threads cannot each make a folder.
  std::lock_guard<std::mutex> lock(p.Lock);
  if (p.Path.empty() || p.Owner != ::getpid()) {
    // A forked child gets a folder of its own; the parent's stays the parent's.
    std::string templ = UnicodeToUtf8(GetTempDir()) + "qd4-" + std::to_string(::getpid()) + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in templ. Path and Owner are set only after
    // success, so a failed call leaves them unchanged and the next one tries again.
    if (!::mkdtemp(templ.data())) RaiseInOut(u"Cannot create the temporary folder", Utf8ToUnicode(templ), errno);
    p.Path = templ + "/";
    p.Owner = ::getpid();
  }
  return Utf8ToUnicode(p.Path);
}

UnicodeString CreateTempFile(UnicodeStringView prefix, UnicodeStringView ext) {
  UnicodeString dir = GetPrivateTempDir();
  for (int attempt = 0; attempt < 100; ++attempt) {
    UnicodeString name = dir + UnicodeString(prefix) + AsciiToUnicode(RandomHex(8)) + UnicodeString(ext);
    // O_EXCL makes an existing name fail with EEXIST, which leads to another random name; any
    // other error is raised at once.
    int fd = ::open(UnicodeToUtf8(name).c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) RaiseInOut(u"Cannot create temporary file", name, errno);
  }
  RaiseInOut(u"Cannot create temporary file in", dir, EEXIST);
}

int CreateSecretFile(UnicodeStringView name) {
  int fd = ::open(OsName(name).c_str(), O_CREAT | O_TRUNC | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) RaiseInOut(u"Cannot create file", name, errno);
  // An existing file keeps its old rights through open(); narrow them.
  if (::fchmod(fd, 0600) != 0) {
    // close() may change errno, so the reason is saved first.
    int err = errno;
    ::close(fd);
    RaiseInOut(u"Cannot restrict access to file", name, err);
  }
  return fd;
}

}  // namespace qd4
