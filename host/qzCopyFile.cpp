/*
 * Copies a file through POSIX descriptors. ExecCopy checks that both names are set and hands them
 * to Copy, which checks the source, asks about an existing target, then moves the data block by
 * block. When Copy fails, its own message reaches OnError first and ExecCopy's general one
 * follows; a replacement that is not allowed gives only the general one.
 */
#include "host/qzCopyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/classes/Published.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Paths.h"

namespace qd4 {

namespace {

// A descriptor closed on every path.
struct TFd {
  // -1 means nothing to close. Copy puts it back after closing the target itself, so the
  // destructor does not close a number that may already belong to another file.
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

std::string OsPath(const UnicodeString& s) { return UnicodeToUtf8(MapPath(s)); }

}  // namespace

QD4_IMPLEMENT_CLASS(TqzFileCopy, TComponent) {
  r.AddProperty(Published(u"SourceFile", &TqzFileCopy::SourceFile, &TqzFileCopy::SetSourceFile));
  r.AddProperty(Published(u"TargetFile", &TqzFileCopy::TargetFile, &TqzFileCopy::SetTargetFile));
  r.AddEvent(EventProperty(u"OnCopyProgress", u"TCopyProgressEvent", &TqzFileCopy::OnCopyProgress));
  r.AddEvent(EventProperty(u"OnOverriding", u"TOnOverriding", &TqzFileCopy::OnOverriding));
  r.AddEvent(EventProperty(u"OnError", u"TOnError", &TqzFileCopy::OnError));
}

bool TqzFileCopy::ExecCopy() {
  if (FSourceFile.empty()) {
    Error(u"Не указан исходный файл для копирования");
    return false;
  }
  if (FTargetFile.empty()) {
    Error(u"Не указан файл, в который копировать");
    return false;
  }
  if (Copy(FSourceFile, FTargetFile)) return true;
  Error(u"Ошибка копирования файла: " + FSourceFile + u" -> " + FTargetFile);
  return false;
}

ptrdiff_t TqzFileCopy::WriteBlock(int Fd, const void* Data, size_t Size) { return ::write(Fd, Data, Size); }

bool TqzFileCopy::Copy(const UnicodeString& Source, const UnicodeString& Target) {
  if (Source == Target) {
    Error(u"Нельзя скопировать файл сам в себя");
    return false;
  }
  const std::string src = OsPath(Source), dst = OsPath(Target);
  TFd in;
  struct stat ss {};
  // The source is opened and checked before the target is touched, so a missing source or a
  // directory leaves an existing target as it was.
  in.Fd = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in.Fd < 0 || ::fstat(in.Fd, &ss) != 0 || !S_ISREG(ss.st_mode)) {
    Error(Source + u" отсутствует или поврежден или открыт монопольно");
    return false;
  }
  struct stat ts {};
  if (::stat(dst.c_str(), &ts) == 0) {
    // Another spelling of the same path, or a link to it, is the same file:
    // opening it for writing would empty the source.
    if (ts.st_dev == ss.st_dev && ts.st_ino == ss.st_ino) {
      Error(u"Нельзя скопировать файл сам в себя");
      return false;
    }
    // Starts as false: without a handler an existing target is not replaced.
    bool can = false;
    OnOverriding(this, can);
    if (!can) return false;
  }
  TFd out;
  out.Fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ss.st_mode & 07777);
  if (out.Fd < 0) {
    Error(u"Error on creating " + Target);
    return false;
  }
  std::vector<char> buf(BufferSize);
  int64_t done = 0;
  // No percent equals -1, so even a first 0 is reported. A source of 393216 bytes, four full
  // blocks, reports 25, 50, 75 and 100.
  int32_t last = -1;
  for (;;) {
    ptrdiff_t n;
    do n = ::read(in.Fd, buf.data(), buf.size());
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      Error(u"Ошибка чтения из файла \r" + Source + u"\r" + u"Копирование завершено с ошибкой.");
      return false;
    }
    if (n == 0) break;
    ptrdiff_t w;
    do w = WriteBlock(out.Fd, buf.data(), static_cast<size_t>(n));
    while (w < 0 && errno == EINTR);
    // A short write (a full disk) loses the rest of the block: a failure.
    if (w != n) {
      Error(u"Ошибка записи в файл \r" + Target + u"\r" + u"Копирование завершено с ошибкой.");
      return false;
    }
    done += n;
    // An empty source gives no steps and would divide by zero here; its only report is the final
    // 100.
    if (ss.st_size > 0) {
      const auto cent = static_cast<int32_t>(done * 100 / ss.st_size);
      if (cent != last) {
        last = cent;
        OnCopyProgress(this, cent);
      }
    }
  }
  // Set after the last write, since each write would move the modification time again.
  const struct timespec times[2] = {ss.st_atim, ss.st_mtim};
  ::futimens(out.Fd, times);
  // Some file systems report a failed write only at close, so success waits for its result.
  if (::close(out.Fd) != 0) {
    out.Fd = -1;
    Error(u"Ошибка записи в файл \r" + Target + u"\r" + u"Копирование завершено с ошибкой.");
    return false;
  }
  out.Fd = -1;
  OnCopyProgress(this, 100);
  return true;
}

}  // namespace qd4
