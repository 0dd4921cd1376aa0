/*
 * Gives the engine positioned I/O, size changes, flushing and range locks on one file over POSIX
 * calls. The I/O methods check the open state, then make a single attempt that asks Fault before
 * the system call; when it fails they go through ReopenDatabaseFile and try once more before
 * reporting. Descriptors, held ranges, mapping and cached size belong to one open and are dropped
 * together when the handles close, so a reopen starts without locks. Writes and resizes set
 * FUnflushed and FResized, from which FlushFileBuffers picks its sync call. The observer hears of
 * a change only once it has succeeded.
 */
#include "db/storage/file/ABSDiskFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "db/storage/pages/ABSFileFormat.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Sync.h"

namespace qd4 {

namespace {

// Negative, so it can share an int with errno values, which are positive. The raising methods
// report it as native code 0 with its own text.
constexpr int kShortIO = -1;  // our own code for a read or write that moved fewer bytes

std::string Native(const UnicodeString& s) { return UnicodeToUtf8(s); }

UnicodeString ErrorText(int err) {
  return err == kShortIO ? UnicodeString(u"Unexpected end of file") : SysErrorMessage(err);
}

// Refusals by another owner, as opposed to a handle or connection that failed.
bool IsLockRefusal(int err) { return err == EAGAIN || err == EACCES || err == EWOULDBLOCK || err == EDEADLK; }

// Consulted by Fault only for objects that have no hook of their own.
TABSFileFaultHook GProcessFaultHook;
TABSFileChangeObserver* GChangeObserver = nullptr;

void InstallFaultFromEnvironment() {
#ifdef QD4_FAULT_INJECTION
  static std::once_flag once;
  // The variable is read once per process, so changing the environment after the first create or
  // open has no effect.
  std::call_once(once, [] {
    const char* v = std::getenv("QD4_FAULT_WRITE");
    if (!v || !*v) return;
    char* end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    // "5" stops strtoll at the terminator, so Fail is false; "5:fail" stops it at the colon, so
    // Fail is true. Zero, negative numbers and other trailing text install nothing.
    if (n > 0 && (*end == 0 || std::strcmp(end, ":fail") == 0)) SetProcessWriteFault(n, *end != 0);
  });
#endif
}

}  // namespace

void SetProcessFileFaultHook(TABSFileFaultHook Hook) { GProcessFaultHook = std::move(Hook); }

void SetProcessFileChangeObserver(TABSFileChangeObserver* Observer) { GChangeObserver = Observer; }

void SetProcessWriteFault(int64_t AtWrite, bool Fail) {
  // The counter sits behind a shared_ptr because std::function needs a copyable callable and an
  // atomic is not one. Copies of the hook therefore share one count, and each call of
  // SetProcessWriteFault starts a new one.
  auto writes = std::make_shared<std::atomic<int64_t>>(0);
  SetProcessFileFaultHook([=](TABSFileOperation Op, int64_t, int64_t) {
    if (Op != TABSFileOperation::Write && Op != TABSFileOperation::SetSize) return 0;
    // With AtWrite 3 the first two calls count 1 and 2 and pass; the third reaches 3 and faults.
    // The count keeps rising, so later calls fault too, and a retry after a failure counts as a
    // further write.
    if (++*writes < AtWrite) return 0;
    if (!Fail) ::raise(SIGKILL);
    return EIO;
  });
}

// Uses CloseHandles rather than CloseFile because the latter can throw, which a destructor must
// not do.
TABSDatabaseFile::~TABSDatabaseFile() {
  if (FIsOpened) CloseHandles();
}

void TABSDatabaseFile::CheckOpened(const char16_t* Operation) const {
  if (!FIsOpened)
    throw EABSException(ABSErr::CannotPerformThisOperationDatabaseFileCheckOpened, {UnicodeString(Operation)});
}

void TABSDatabaseFile::CheckClosed(const char16_t* Operation) const {
  if (FIsOpened) throw EABSException(ABSErr::CannotPerformThisOperationCheckClosed, {UnicodeString(Operation)});
}

// An object's own hook replaces the process hook instead of adding to it: even when it returns 0
// the process hook is not asked.
int TABSDatabaseFile::Fault(TABSFileOperation Op, int64_t Position, int64_t Count) const {
  if (FFaultHook) return FFaultHook(Op, Position, Count);
  return GProcessFaultHook ? GProcessFaultHook(Op, Position, Count) : 0;
}

// Reads FFileName, FAccessMode and FShareMode, so they must be set first; a reopen relies on the
// stored values. FIsOpened is left to the caller, and on failure no descriptor stays open here.
int TABSDatabaseFile::OpenHandles() {
  FKnownSize = -1;
  std::string name = Native(FFileName);
  int flags = (FAccessMode == amReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  int fd = ::open(name.c_str(), flags);
  if (fd < 0) return errno;
  // Both shared modes take the same LOCK_SH. LOCK_NB turns a conflict into an immediate error
  // instead of a wait.
  int how = (FShareMode == smExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  if (::flock(fd, how) != 0) {
    // Saved before close, which may overwrite errno.
    int e = errno;
    ::close(fd);
    return e;
  }
  FHandle = fd;
  FLockHandle = fd;
  FLockShared = false;
  if (FAccessMode == amReadOnly) {
    // A write lock needs a descriptor open for writing; a read-only open
    // takes one for its locks when the file permits it.
    int lfd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    // The locks then belong to a second open file description, so closing has to deal with two
    // descriptors.
    if (lfd >= 0) FLockHandle = lfd;
    else FLockShared = true;
  }
  // Range locks belong to the description they were taken on, so a new open starts with none and
  // the list must agree.
  FHeld.clear();
  return 0;
}

bool TABSDatabaseFile::Mapped(int64_t Position, int64_t Count) {
  if (!Mappable() || FHandle < 0) return false;
  // Fast path without a system call: the current mapping already covers the range.
  if (Position + Count <= FMapSize) return true;
  const int64_t size = SizeOrMinus();
  // Checked before the old mapping is dropped, so a range past the end of the file leaves that
  // mapping in use. An empty file cannot be mapped, and the cast back and forth rejects a size
  // that does not fit the address type.
  if (size < Position + Count || size <= 0 || int64_t(size_t(size)) != size) return false;
  // The whole file is mapped anew. With 8192 bytes mapped and the file grown to 12288, a request
  // for 4096 bytes at 8192 gets here and ends with FMapSize 12288. Pointers lent from the old
  // mapping are invalid from now on.
  Unmap();
  void* m = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, FHandle, 0);
  if (m == MAP_FAILED) return false;
  FMap = static_cast<const uint8_t*>(m);
  FMapSize = size;
  return true;
}

const uint8_t* TABSDatabaseFile::MappedRange(int64_t Position, int64_t Count, bool Remap) {
  // A fault hook sees every read, so under one nothing is lent.
  if (!FIsOpened || FFaultHook || GProcessFaultHook || Position < 0 || Count < 0) return nullptr;
  // With Remap false the mapping is never replaced, so pointers lent earlier stay valid; with
  // Remap true, Mapped may unmap the memory they point into.
  if (Remap ? !Mapped(Position, Count) : !Mappable() || Position + Count > FMapSize) return nullptr;
  return FMap + Position;
}

void TABSDatabaseFile::Unmap() {
  if (FMap) ::munmap(const_cast<uint8_t*>(FMap), size_t(FMapSize));
  FMap = nullptr;
  FMapSize = 0;
}

// Ignores failures of close, and leaves FUnflushed and FResized alone so that a flush after a
// reopen still syncs what was written before it.
void TABSDatabaseFile::CloseHandles() {
  Unmap();
  FKnownSize = -1;
  // FLockHandle is often the same number as FHandle; without the comparison that descriptor would
  // be closed twice.
  if (FLockHandle >= 0 && FLockHandle != FHandle) ::close(FLockHandle);
  if (FHandle >= 0) ::close(FHandle);
  FHandle = FLockHandle = -1;
  FHeld.clear();
  FIsOpened = false;
  FSoleWriter = false;
}

void TABSDatabaseFile::CreateAndOpenFile(const UnicodeString& FileName) {
  CheckClosed(u"CreateFile");
  InstallFaultFromEnvironment();
  if (FileName.empty()) throw EABSException(ABSErr::CannotCreateFileWithBlankFileName);
  std::string name = Native(FileName);
  // Replaces a read-only file as well.
  if (::unlink(name.c_str()) == 0 && GChangeObserver) GChangeObserver->Removed(FileName);
  mode_t mode = FSharedBetweenAccounts ? 0660 : 0600;
  // O_EXCL makes the open fail if a file of that name is still there, for instance because the
  // unlink above was refused.
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  int err = fd < 0 ? errno : 0;
  // The mode passed to open is reduced by the process umask: with umask 022, 0660 would come out
  // as 0640. fchmod sets the exact mode.
  if (fd >= 0 && (::fchmod(fd, mode) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)) {
    err = errno;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) throw EABSException(ABSErr::CannotCreateFileCreateAndOpenFile, {FileName, err, SysErrorMessage(err)});
  FFileName = FileName;
  FAccessMode = amReadWrite;
  FShareMode = smExclusive;
  FHandle = FLockHandle = fd;
  FLockShared = false;
  FHeld.clear();
  FIsOpened = true;
  FKnownSize = -1;
  FUnflushed = FResized = true;  // a new file: its size and header are not yet durable
  // Called last, since the observer receives this object and may ask for its name and modes.
  if (GChangeObserver) GChangeObserver->Created(*this);
}

void TABSDatabaseFile::OpenFile(const UnicodeString& FileName, TABSAccessMode AccessMode, TABSShareMode ShareMode) {
  CheckClosed(u"OpenFile");
  InstallFaultFromEnvironment();
  if (AccessMode != amReadOnly && AccessMode != amReadWrite)
    throw EABSException(ABSErr::UnknownAccessMode, {int(AccessMode)});
  if (ShareMode != smExclusive && ShareMode != smShareDenyNone && ShareMode != smShareDenyWrite)
    throw EABSException(ABSErr::UnknownShareMode, {int(ShareMode)});
  // Stored before the attempt because OpenHandles takes its arguments from these fields. They keep
  // the new values even when the open fails.
  FFileName = FileName;
  FAccessMode = AccessMode;
  FShareMode = ShareMode;
  int err = OpenHandles();
  if (err) throw EABSException(ABSErr::CannotOpenFileDiskFileOpenFile2, {FileName, err, SysErrorMessage(err)});
  FIsOpened = true;
  // What is already in the file counts as flushed, so FlushFileBuffers does nothing until this
  // object writes or resizes, unless Always is given.
  FUnflushed = FResized = false;
  if (GChangeObserver) GChangeObserver->Opened(*this);
}

// Resets all state before closing the main descriptor, so when that close fails and this throws,
// the object is already closed and the destructor will not close the number again.
void TABSDatabaseFile::CloseFile() {
  CheckOpened(u"CloseFile");
  Unmap();
  FKnownSize = -1;
  int fd = FHandle;
  FHandle = -1;
  if (FLockHandle >= 0 && FLockHandle != fd) ::close(FLockHandle);
  FLockHandle = -1;
  FHeld.clear();
  FIsOpened = false;
  FSoleWriter = false;
  if (::close(fd) != 0) {
    int err = errno;
    throw EABSException(ABSErr::CannotCloseFile, {FFileName, err, SysErrorMessage(err)});
  }
}

void TABSDatabaseFile::DeleteFile(const UnicodeString& FileName) {
  CheckClosed(u"DeleteFile");
  if (::unlink(Native(FileName).c_str()) != 0) {
    int err = errno;
    throw EABSException(ABSErr::CannotDeleteFile, {FileName, err, SysErrorMessage(err)});
  }
  if (GChangeObserver) GChangeObserver->Removed(FileName);
}

void TABSDatabaseFile::RenameFile(const UnicodeString& OldFileName, const UnicodeString& NewFileName) {
  if (::rename(Native(OldFileName).c_str(), Native(NewFileName).c_str()) != 0) {
    int err = errno;
    throw EABSException(ABSErr::CannotRenameFileToErrorCode, {OldFileName, NewFileName, err, SysErrorMessage(err)});
  }
  if (GChangeObserver) GChangeObserver->Renamed(OldFileName, NewFileName);
}

bool TABSDatabaseFile::RemoveFile(const UnicodeString& FileName) {
  if (::unlink(Native(FileName).c_str()) != 0) return false;
  if (GChangeObserver) GChangeObserver->Removed(FileName);
  return true;
}

void TABSDatabaseFile::SyncFolderOf(const UnicodeString& FileName) {
  const std::string name = Native(FileName);
  const size_t slash = name.rfind('/');
  // "data/x.db" gives "data", "/x.db" gives "/", and a bare "x.db" gives ".", the current folder.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  int err = 0;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
  } else {
    if (::fsync(fd) != 0) err = errno;
    ::close(fd);
  }
  // Some file systems keep folders durable by themselves and refuse the call.
  if (err == EINVAL || err == ENOTSUP) err = 0;
  if (err)
    throw EABSException(ABSErr::CannotFlushFileBuffersForFile, {Utf8ToUnicode(folder), err, SysErrorMessage(err)});
  if (GChangeObserver) GChangeObserver->FolderSynced(Utf8ToUnicode(folder));
}

bool TABSDatabaseFile::ReopenDatabaseFile() {
  struct stat st;
  // A handle that passes the probe is kept along with its locks, so the caller's retry then simply
  // repeats the operation on the same descriptor.
  if (FHandle >= 0 && !Fault(TABSFileOperation::Probe, 0, 0) && ::fstat(FHandle, &st) == 0) return true;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Sleeps only before the second and third attempts, so a failing reopen waits about two
    // seconds in all.
    if (attempt > 0) Sleep(1000);
    // The old descriptor must go first: its flock would conflict with the one a new exclusive open
    // asks for, even within the same process. If no attempt succeeds, the object is left closed.
    if (FHandle >= 0) CloseHandles();
    if (OpenHandles() == 0) {
      FIsOpened = true;
      return true;
    }
  }
  return false;
}

// Does not throw, so it can also fill in the size while an exception is being built.
int64_t TABSDatabaseFile::SizeOrMinus() const {
  struct stat st;
  return (FHandle >= 0 && ::fstat(FHandle, &st) == 0) ? int64_t(st.st_size) : -1;
}

void TABSDatabaseFile::SetPosition(int64_t Position) {
  CheckOpened(u"SetPosition");
  auto once = [&] { return ::lseek(FHandle, off_t(Position), SEEK_SET) == off_t(Position); };
  if (once() || (ReopenDatabaseFile() && once())) return;
  throw EABSException(ABSErr::CannotSetFilePositionTo,
                      {Position, FFileName, int64_t(::lseek(FHandle, 0, SEEK_CUR)), SizeOrMinus()});
}

int64_t TABSDatabaseFile::GetPosition() {
  CheckOpened(u"GetPosition");
  off_t p = ::lseek(FHandle, 0, SEEK_CUR);
  if (p < 0 && ReopenDatabaseFile()) p = ::lseek(FHandle, 0, SEEK_CUR);
  if (p < 0) {
    int err = errno;
    throw EABSException(ABSErr::CannotGetFilePosition, {FFileName, err, SysErrorMessage(err)});
  }
  return int64_t(p);
}

void TABSDatabaseFile::SetSize(int64_t NewSize) {
  CheckOpened(u"SetSize");
  // Leaves the file position at NewSize as a side effect, unlike reads and writes, which do not
  // move it.
  SetPosition(NewSize);
  auto once = [&]() -> int {
    if (int e = Fault(TABSFileOperation::SetSize, NewSize, 0)) return e;
    // Set before the call, so that even a failed truncation makes the next flush do a full sync.
    FUnflushed = FResized = true;
    if (NewSize < FMapSize) Unmap();  // a mapped page past the end would fault
    FKnownSize = -1;
    if (::ftruncate(FHandle, off_t(NewSize)) != 0) return errno;
    // Cached only under an exclusive open; under a shared one another process could change the
    // size unnoticed. The same rule holds in GetSize.
    if (FShareMode == smExclusive) FKnownSize = NewSize;
    if (GChangeObserver) GChangeObserver->Resized(*this, NewSize);
    return 0;
  };
  int err = once();
  if (err && ReopenDatabaseFile()) err = once();
  if (err) throw EABSException(ABSErr::CannotTruncateFileToBytes, {FFileName, NewSize, err, SysErrorMessage(err)});
}

int64_t TABSDatabaseFile::GetSize() {
  CheckOpened(u"GetSize");
  if (FKnownSize >= 0) return FKnownSize;
  int64_t s = SizeOrMinus();
  if (s < 0 && ReopenDatabaseFile()) s = SizeOrMinus();
  if (s < 0) {
    int err = errno;
    throw EABSException(ABSErr::CannotGetFileSizeForFile, {FFileName, err, SysErrorMessage(err)});
  }
  if (FShareMode == smExclusive) FKnownSize = s;
  return s;
}

int TABSDatabaseFile::TryRead(void* Buffer, int64_t Count, int64_t Position, int64_t& Done) {
  Done = 0;
  if (int e = Fault(TABSFileOperation::Read, Position, Count)) return e;
  if (Position < 0 || Count < 0) return EINVAL;
  auto* p = static_cast<uint8_t*>(Buffer);
  // A sole writer's copies come from a pread, so that a walk through the
  // pages keeps no more of the file resident than the page cache holds.
  if (FShareMode == smExclusive && Mapped(Position, Count)) {
    // A range that passes the end of the file is not mapped and goes to the pread loop, which
    // reports the short read.
    std::memcpy(p, FMap + Position, size_t(Count));
    Done = Count;
    return 0;
  }
  while (Done < Count) {
    ssize_t r = ::pread(FHandle, p + Done, size_t(Count - Done), off_t(Position + Done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // pread returns 0 at the end of the file. Reading 20 bytes at 90 from a 100-byte file first
    // gets 10, then 0, and ends with Done 10 and kShortIO.
    if (r == 0) return kShortIO;
    Done += r;
  }
  return 0;
}

int TABSDatabaseFile::TryWrite(const TABSWriteSegment* Segments, int32_t SegmentCount, int64_t Position,
                               int64_t Count) {
  if (int e = Fault(TABSFileOperation::Write, Position, Count)) return e;
  if (Position < 0 || Count < 0 || SegmentCount < 0) return EINVAL;
  // Set before anything is written, so a write that fails halfway is still covered by the next
  // flush.
  FUnflushed = true;
  // A write that fails may have extended the file in part.
  const int64_t known = FKnownSize;
  FKnownSize = -1;
  // Whole segments go out IOV_MAX at a time; a short write resumes inside
  // the segment it stopped in.
  int32_t seg = 0;
  int64_t skip = 0;  // bytes of Segments[seg] already written
  int64_t pos = Position;
  while (seg < SegmentCount && Segments[seg].Count == 0) ++seg;  // nothing to write is no short write
  while (seg < SegmentCount) {
    iovec v[IOV_MAX];
    int n = 0;
    for (int32_t i = seg; i < SegmentCount && n < IOV_MAX; ++i, ++n) {
      // Only the first segment of a batch can be partly written already; the others start at their
      // beginning.
      const int64_t off = i == seg ? skip : 0;
      v[n].iov_base = const_cast<uint8_t*>(static_cast<const uint8_t*>(Segments[i].Buffer) + off);
      v[n].iov_len = size_t(Segments[i].Count - off);
    }
    ssize_t w =
        n == 1 ? ::pwrite(FHandle, v[0].iov_base, v[0].iov_len, off_t(pos)) : ::pwritev(FHandle, v, n, off_t(pos));
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return kShortIO;
    pos += w;
    // Moves seg and skip past the bytes written. With segments of 100 and 50 bytes and w = 120,
    // the first pass leaves 20 and moves to the second segment, the next sets skip to 20, and the
    // following call sends the remaining 30.
    for (int64_t left = w; left > 0 && seg < SegmentCount;) {
      const int64_t rest = Segments[seg].Count - skip;
      if (left < rest) {
        skip += left;
        left = 0;
      } else {
        left -= rest;
        ++seg;
        skip = 0;
      }
    }
    while (seg < SegmentCount && Segments[seg].Count == skip) ++seg, skip = 0;
  }
  // With a known size of 1000, 100 bytes at 950 make it 1050, while 100 bytes at 200 leave it at
  // 1000. The error returns above skip this, so the size stays unknown and GetSize asks the system
  // again.
  if (known >= 0) FKnownSize = std::max(known, Position + Count);
  if (GChangeObserver) GChangeObserver->Written(*this, Position, Segments, SegmentCount);
  return 0;
}

bool TABSDatabaseFile::ReadBuffer(void* Buffer, int64_t Count, int64_t Position) {
  CheckOpened(u"ReadBuffer");
  int64_t done;
  FLastError = TryRead(Buffer, Count, Position, done);
  // TryRead sets done back to 0 and starts over, so the buffer is filled from its beginning; after
  // a failure its contents are not to be used.
  if (FLastError && ReopenDatabaseFile()) FLastError = TryRead(Buffer, Count, Position, done);
  return FLastError == 0;
}

void TABSDatabaseFile::ReadBuffer(void* Buffer, int64_t Count, int64_t Position, const TABSError& Step) {
  // A transient failure gets one more round before it is reported.
  if (ReadBuffer(Buffer, Count, Position) || ReadBuffer(Buffer, Count, Position)) return;
  int err = FLastError;
  // The two rounds above can add up to four read attempts, as each has its own retry. Position and
  // size are fetched here only for the message.
  throw EABSException(Step, {FFileName, Position, Count, int64_t(::lseek(FHandle, 0, SEEK_CUR)), SizeOrMinus(),
                             err == kShortIO ? 0 : err, ErrorText(err)});
}

void TABSDatabaseFile::WriteBuffer(const void* Buffer, int64_t Count, int64_t Position, const TABSError& Step) {
  const TABSWriteSegment one{Buffer, Count};
  WriteBuffers(&one, 1, Position, Step);
}

void TABSDatabaseFile::WriteBuffers(const TABSWriteSegment* Segments, int32_t SegmentCount, int64_t Position,
                                    const TABSError& Step) {
  CheckOpened(u"WriteBuffer");
  int64_t count = 0;
  // The total is needed up front: the fault hook is given the whole range, and TryWrite derives
  // the new file size from it.
  for (int32_t i = 0; i < SegmentCount; ++i) count += Segments[i].Count;
  int err = TryWrite(Segments, SegmentCount, Position, count);
  // Repeats the whole write, including parts that went out the first time; as the position is
  // explicit, the same bytes land in the same place.
  if (err && ReopenDatabaseFile()) err = TryWrite(Segments, SegmentCount, Position, count);
  if (!err) return;
  throw EABSException(Step, {FFileName, Position, count, int64_t(::lseek(FHandle, 0, SEEK_CUR)), SizeOrMinus(),
                             err == kShortIO ? 0 : err, ErrorText(err)});
}

void TABSDatabaseFile::FlushFileBuffers(bool Always) {
  CheckOpened(u"FlushFileBuffers");
  if (!FUnflushed && !Always) return;
  // Data and the size it needs are what a commit must keep; a size change
  // since the last flush gets the full sync anyway, so the size never rests
  // on the file system's reading of fdatasync.
  auto once = [&]() -> int {
    if (int e = Fault(TABSFileOperation::Flush, 0, 0)) return e;
    return (FResized ? ::fsync(FHandle) : ::fdatasync(FHandle)) == 0 ? 0 : errno;
  };
  int err = once();
  if (err && ReopenDatabaseFile()) err = once();
  if (err) throw EABSException(ABSErr::CannotFlushFileBuffersForFile, {FFileName, err, SysErrorMessage(err)});
  // Reached only after a successful sync, so after a failure the next flush tries again with the
  // same choice of call.
  FUnflushed = FResized = false;
  if (GChangeObserver) GChangeObserver->Synced(*this);
}

int TABSDatabaseFile::TryLock(int64_t Offset, int64_t Count, bool Lock) {
  // An exclusive open keeps every other open of the file out, so no other
  // owner can contend: the held-range list alone gives the locks their meaning.
  if (FShareMode == smExclusive) return 0;
  if (int e = Fault(TABSFileOperation::Lock, Offset, Count)) return e;
  // Zero-initialised because the F_OFD commands require l_pid to be 0.
  struct flock fl {};
  // Without write access only a read lock can be had. It conflicts with another owner's write
  // lock, but two such read locks do not exclude each other.
  fl.l_type = short(!Lock ? F_UNLCK : (FLockShared ? F_RDLCK : F_WRLCK));
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(Offset);
  fl.l_len = off_t(Count);
  return ::fcntl(FLockHandle, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

bool TABSDatabaseFile::LockByte(int64_t Offset, int64_t Count) {
  CheckOpened(u"LockByte");
  // Zero must be kept out because fcntl takes a length of 0 as "to the end of the file, however
  // far it grows".
  if (Count <= 0 || Offset < 0) return false;
  // fcntl would grant a range its own descriptor already holds, so the list has to refuse it. With
  // {10, 5} held, byte 12 is refused because the range ends at 15 and starts before 13; byte 15 is
  // free.
  if (auto at = HeldFrom(Offset); at != FHeld.end() && at->Offset < Offset + Count) return false;
  int err = TryLock(Offset, Count, true);
  // A refusal is an ordinary answer and is returned as false without a retry. For other errors
  // FWasCriticalError stays set only when the reopen fails too.
  if (err && !IsLockRefusal(err)) {
    FWasCriticalError = true;
    if (ReopenDatabaseFile()) {
      FWasCriticalError = false;
      err = TryLock(Offset, Count, true);
    }
  }
  if (err) return false;
  // The place is searched again because a reopen may have emptied the list since the check above.
  // Inserting before the first range that ends past Offset keeps the list sorted.
  FHeld.insert(HeldFrom(Offset), {Offset, Count});
  return true;
}

bool TABSDatabaseFile::UnlockByte(int64_t Offset, int64_t Count) {
  CheckOpened(u"UnlockByte");
  // Finds only an exact match: with {10, 5} held, unlocking {10, 1} yields end(). It is a lambda
  // because a reopen clears FHeld and invalidates the iterator, so the search has to be repeated.
  auto held = [&] {
    auto it = HeldFrom(Offset);
    return it != FHeld.end() && it->Offset == Offset && it->Count == Count ? it : FHeld.end();
  };
  auto it = held();
  if (it == FHeld.end()) return false;
  int err = TryLock(Offset, Count, false);
  if (err) {
    FWasCriticalError = !IsLockRefusal(err);
    if (!ReopenDatabaseFile()) return false;
    FWasCriticalError = false;
    // A reopened handle holds no locks at all, so the range is free either way.
    if (held() == FHeld.end()) return true;
    // The range is still listed, so the probe found the old handle usable and its lock is still in
    // place; release it once more.
    err = TryLock(Offset, Count, false);
    if (err) return false;
    it = held();
  }
  FHeld.erase(it);
  return true;
}

std::vector<TABSDatabaseFile::THeldRange>::iterator TABSDatabaseFile::HeldFrom(int64_t Offset) {
  // The ranges do not overlap, so their ends are in offset order too.
  return std::partition_point(FHeld.begin(), FHeld.end(),
                              [&](const THeldRange& r) { return r.Offset + r.Count <= Offset; });
}

bool TABSDatabaseFile::IsByteLocked(int64_t Offset) {
  CheckOpened(u"IsByteLocked");
  return IsRegionLocked(Offset, 1);
}

bool TABSDatabaseFile::IsRegionLocked(int64_t Offset, int64_t Count) {
  CheckOpened(u"IsRegionLocked");
  // The test is a real attempt to lock, so failures other than a refusal, and ranges LockByte
  // rejects, also count as locked. Under a shared open the range is held for a moment, and another
  // process testing it then may see it as locked.
  if (!LockByte(Offset, Count)) return true;
  UnlockByte(Offset, Count);
  return false;
}

// Unlike TryRead, treats the end of the file as a normal result and returns the smaller count, and
// it does not use the mapping.
int64_t TABSDatabaseFile::ReadSome(void* Buffer, int64_t Count, int64_t Position) {
  if (Fault(TABSFileOperation::Read, Position, Count)) return -1;
  auto* p = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  while (done < Count) {
    ssize_t r = ::pread(FHandle, p + done, size_t(Count - done), off_t(Position + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += r;
  }
  return done;
}

bool TABSDatabaseFile::FindSignature(int64_t& Offset) {
  CheckOpened(u"FindSignature");
  constexpr int64_t ChunkSize = 10000;
  constexpr int SigLen = DBSignatureSize;
  int64_t saved = GetPosition();
  void* mem = EngineMemoryManager().GetMem(ChunkSize);
  auto* buf = static_cast<uint8_t*>(mem);
  // Frees the buffer and restores the file position on each return path and when an exception
  // passes through.
  struct Restore {
    TABSDatabaseFile* F;
    int64_t Pos;
    void*& Mem;
    ~Restore() {
      EngineMemoryManager().FreeAndNillMem(Mem);
      ::lseek(F->FHandle, off_t(Pos), SEEK_SET);
    }
  } restore{this, saved, mem};

  int64_t n = ReadSome(buf, SigLen + DBHeaderSize, 0);
  // The alternative signature is accepted only here at offset 0; the scan below looks for the main
  // one alone.
  if (n >= SigLen + 2 && GetLE16(buf + SigLen) == uint16_t(DBHeaderSize) &&
      (std::memcmp(buf, DBSignature, SigLen) == 0 || std::memcmp(buf, DBSignatureAlt, SigLen) == 0)) {
    Offset = 0;
    return true;
  }
  int64_t size = SizeOrMinus();
  // Neighbouring chunks overlap by SigLen bytes, so a signature cut off at the end of one chunk is
  // found whole in the next.
  for (int64_t p = 0; p < size; p += ChunkSize - SigLen) {
    int64_t len = ReadSome(buf, std::min(ChunkSize, size - p), p);
    // Also ends the search when the read fails, as -1 is below SigLen.
    if (len < SigLen) break;
    for (int64_t o = 0; o + SigLen <= len; ++o) {
      if (buf[o] != uint8_t(DBSignature[0]) || std::memcmp(buf + o, DBSignature, SigLen) != 0) continue;
      uint8_t hs[2];
      // The signature may fit in the chunk while the two size bytes after it do not; they are then
      // read separately from the file.
      if (o + SigLen + 2 <= len) {
        std::memcpy(hs, buf + o + SigLen, 2);
      } else if (ReadSome(hs, 2, p + o + SigLen) != 2) {
        continue;
      }
      if (GetLE16(hs) == uint16_t(DBHeaderSize)) {
        Offset = p + o;
        return true;
      }
    }
    // The chunk reached the end of the file. Without this, a file of exactly 10000 bytes would
    // have its last SigLen bytes read and searched a second time.
    if (p + len >= size) break;
  }
  return false;
}

bool TABSDatabaseFile::IsFileReadOnly(const UnicodeString& FileName, bool& MultiUser) {
  std::string name = Native(FileName);
  // Only a permission refusal clears MultiUser. Other obstacles, such as a read-only file system,
  // show up in the open below, which returns true and leaves MultiUser as it was.
  if (::access(name.c_str(), W_OK) != 0 && errno == EACCES) {
    MultiUser = false;
    return true;
  }
  int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  bool ro = false;
  uint8_t b;
  ssize_t r = ::pread(fd, &b, 1, 0);
  // Writes the first byte back unchanged, testing a real write without altering the content. An
  // empty file has no byte to write back and counts as writable once the read-write open has
  // succeeded.
  if (r == 1) ro = ::pwrite(fd, &b, 1, 0) != 1;
  else if (r < 0) ro = true;
  ::close(fd);
  return ro;
}

}  // namespace qd4
