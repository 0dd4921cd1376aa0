// The file and folder functions of FS_RTTI.h.  Names go through the path
// helper (MapPath), so stored "C:\dir\f" names work.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "host/qzFileUtil.h"
#include "platform/classes/Strings.h"
#include "platform/os/Drives.h"
#include "platform/os/Registry.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Paths.h"
#include "scriptlib/host/FS_RTTIRoutines.h"
#include "scriptlib/host/RunProgram.h"
#include "scriptlib/standard/fs_ilibrary.h"

namespace qd4::fsrtti {

namespace {

// The codes FindFirst and FindNext answer when they find nothing.
constexpr int kFileNotFound = 2;
constexpr int kNoMoreFiles = 18;

// The one search of the process that FindFirst, FindNext and FindClose share.
struct TSearch {
  std::mutex Lock;
  std::vector<TSearchRec> Found;
  size_t Next = 0;
};
TSearch& Search() {
  static TSearch s;
  return s;
}

std::string OsName(const UnicodeString& name) { return UnicodeToUtf8(MapPath(name)); }

std::filesystem::path OsPath(const UnicodeString& name) { return std::filesystem::path(OsName(name)); }

int ErrorMode = 0;

}  // namespace

Variant GetTempDir(TCall) { return qd4::GetTempDir(); }

Variant GetTempFile(TCall) { return qd4::GetTempFile(); }

Variant FullRemoveDir(TCall c) { return qd4::FullRemoveDir(fsStr(c, 0), fsBool(c, 1), fsBool(c, 2), fsBool(c, 3)); }

Variant CreateShellLink(TCall c) { return qd4::CreateShellLink(fsStr(c, 0), fsStr(c, 1), fsStr(c, 2), fsStr(c, 3)); }

// The images argument stays unused: there is no system image list, and each
// line carries its drive's icon index.
Variant BuildDriveList(TCall c) {
  qd4::BuildDriveList(fsArgRef<TStringList>(c, 0));
  return Variant(0);
}

Variant CreateDirEx(TCall c) { return qd4::CreateDirEx(fsStr(c, 0)); }

Variant DeleteFile(TCall c) { return qd4::DeleteFile(fsStr(c, 0)); }

Variant FindFirst(TCall c) {
  std::vector<TSearchRec> found = FindFiles(fsStr(c, 0), fsInt(c, 1));
  if (found.empty()) return Variant(kFileNotFound);
  TSearch& s = Search();
  TSearchRec r;
  {
    std::lock_guard<std::mutex> g(s.Lock);
    s.Found = std::move(found);
    s.Next = 1;
    r = s.Found[0];
  }
  c.SetVParam(2, r.Name);
  c.SetVParam(3, Variant(r.Time));
  c.SetVParam(4, Variant(r.Size));
  c.SetVParam(5, Variant(int32_t(r.Attr)));
  return Variant(0);
}

Variant FindNext(TCall c) {
  TSearch& s = Search();
  TSearchRec r;
  {
    std::lock_guard<std::mutex> g(s.Lock);
    if (s.Next >= s.Found.size()) return Variant(kNoMoreFiles);
    r = s.Found[s.Next++];
  }
  c.SetVParam(0, r.Name);
  c.SetVParam(1, Variant(r.Time));
  c.SetVParam(2, Variant(r.Size));
  return Variant(0);
}

Variant FindClose(TCall) {
  TSearch& s = Search();
  std::lock_guard<std::mutex> g(s.Lock);
  s.Found.clear();
  s.Next = 0;
  return Variant(0);
}

// The read-only bit takes the write permissions away; without it the owner
// may write.  The other bits have no counterpart here.
Variant SetFileAttributes(TCall c) {
  const std::string name = OsName(fsStr(c, 0));
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  if (fsInt(c, 1) & faReadOnly) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else mode |= S_IWUSR;
  return ::chmod(name.c_str(), mode) == 0;
}

Variant SetErrorMode(TCall c) {
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  const int previous = ErrorMode;
  ErrorMode = fsInt(c, 0);
  return Variant(int32_t(previous));
}

// The three amounts come back as 64-bit integers (0 when the query fails).
Variant GetDiskFreeSpaceEx(TCall c) {
  uint64_t available = 0, total = 0, free = 0;
  const bool ok = qd4::GetDiskFreeSpaceEx(fsStr(c, 0), available, total, free);
  c.SetVParam(1, Variant(int64_t(available)));
  c.SetVParam(2, Variant(int64_t(total)));
  c.SetVParam(3, Variant(int64_t(free)));
  return ok;
}

Variant WinExecute(TCall c) { return Variant(int32_t(RunAndWait(SplitCommandLine(fsStr(c, 0))))); }

Variant FileExists(TCall c) { return qd4::FileExists(fsStr(c, 0)); }
Variant DirectoryExists(TCall c) { return qd4::DirectoryExists(fsStr(c, 0)); }
Variant RemoveDir(TCall c) { return qd4::RemoveDir(fsStr(c, 0)); }

Variant CopyFile(TCall c) {
  std::error_code ec;
  const bool done = std::filesystem::copy_file(OsPath(fsStr(c, 0)), OsPath(fsStr(c, 1)),
                                               std::filesystem::copy_options::overwrite_existing, ec);
  return done && !ec;
}

Variant RenameFile(TCall c) { return qd4::RenameFile(fsStr(c, 0), fsStr(c, 1)); }
Variant ExtractFileDir(TCall c) { return qd4::ExtractFileDir(fsStr(c, 0)); }
Variant ExtractFileName(TCall c) { return qd4::ExtractFileName(fsStr(c, 0)); }
Variant ExtractFileExt(TCall c) { return qd4::ExtractFileExt(fsStr(c, 0)); }

Variant ExtractShortPathName(TCall c) {
  const UnicodeString name = fsStr(c, 0);
  if (!qd4::FileExists(name) && !qd4::DirectoryExists(name)) return UnicodeString();
  return ExpandFileName(name);
}

Variant FileDateToDateTime(TCall c) { return Variant::FromDate(qd4::FileDateToDateTime(fsInt(c, 0))); }
Variant FileSetDate(TCall c) { return Variant(int32_t(qd4::FileSetDate(fsStr(c, 0), fsInt(c, 1)))); }

Variant OpenFile(TCall c) {
  const UnicodeString name = fsStr(c, 0);
  if (qd4::FileExists(name)) OpenDocument(ExpandFileName(name));
  return Variant(0);
}

Variant SetCurrentDir(TCall c) { return ::chdir(OsName(fsStr(c, 0)).c_str()) == 0; }

Variant ChangeFileExt(TCall c) { return qd4::ChangeFileExt(fsStr(c, 0), fsStr(c, 1)); }

// Root keys and values are 32-bit unsigned numbers; scripts may pass them as
// any integer, of which the low 32 bits count.
Variant RegWriteDWORD(TCall c) {
  qd4::RegWriteDWORD(static_cast<HKEY>(fsInt64(c, 0)), fsStr(c, 1), fsStr(c, 2), static_cast<uint32_t>(fsInt64(c, 3)));
  return Variant(0);
}

Variant RegReadDWORD(TCall c) {
  return Variant(qd4::RegReadDWORD(static_cast<HKEY>(fsInt64(c, 0)), fsStr(c, 1), fsStr(c, 2)));
}

}  // namespace qd4::fsrtti
