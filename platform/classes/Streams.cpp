/*
 * Moves bytes between callers and descriptors, named files or a growing memory block. Derived
 * classes supply Read, Write and Seek, and the base builds exact transfers, size measuring and
 * stream-to-stream copying on them. Descriptor streams leave their position to the kernel, while
 * memory streams keep it in FPosition beside FSize and FData. Opening a file follows a fixed order
 * of open, share locks, then truncation, so an open refused over sharing leaves existing content
 * intact. The string and bytes streams fill the memory block and copy it back out.
 */
#include "platform/classes/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/rtl/Files.h"
#include "platform/rtl/Paths.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TStream, TObject) {}
QD4_IMPLEMENT_CLASS(THandleStream, TStream) {}
QD4_IMPLEMENT_CLASS(TFileStream, THandleStream) {}
QD4_IMPLEMENT_CLASS(TMemoryStream, TStream) {}
QD4_IMPLEMENT_CLASS(TStringStream, TMemoryStream) {}
QD4_IMPLEMENT_CLASS(TBytesStream, TMemoryStream) {}

namespace {

[[noreturn]] void RaiseMemoryStreamError() { throw EStreamError(u"Out of memory while expanding memory stream"); }

// Largest single read(2)/write(2) request; larger counts loop.
constexpr int64_t MaxIoChunk = int64_t(1) << 30;

}  // namespace

// ---------------------------------------------------------------- TStream

int64_t TStream::Size() {
  // The position moves to the end and back, so anything sharing the same descriptor sees it change
  // meanwhile.
  int64_t pos = Seek(0, soCurrent);
  int64_t result = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return result;
}

void TStream::SetSize(int64_t) { throw EStreamError(u"Stream size cannot be changed"); }

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // A zero Count skips Read, so Buffer may then be null. A negative Count raises, because the
  // streams here move 0 bytes for it. After a short read the bytes already moved stay consumed.
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(u"Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(u"Stream write error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count <= 0) {
    // Size puts back the position it found, so the copy still starts at 0 after measuring.
    Source.SetPosition(0);
    Count = Source.Size();
  }
  const int64_t result = Count;
  // Bounds the buffer to 61440 bytes: a Count of 100000 goes through as 61440, then 38560.
  constexpr int64_t MaxBufSize = 0xF000;
  TBytes buf(static_cast<size_t>(std::min(Count, MaxBufSize)));
  while (Count > 0) {
    int64_t n = std::min(Count, MaxBufSize);
    Source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    Count -= n;
  }
  return result;
}

// ---------------------------------------------------------------- THandleStream

namespace {

// Repeats a read(2)/write(2)-style call until Count bytes moved, the end, or an error.
template <class TByte, class TCall>
int64_t MoveAll(TByte* p, int64_t Count, TCall call) {
  // Pipes and signals can cut a transfer short, so each pass asks for what is left. An error after
  // some progress yields the partial count, which ReadBuffer and WriteBuffer then turn into an
  // exception. A negative Count never enters the loop and gives 0.
  int64_t done = 0;
  while (done < Count) {
    ssize_t r = call(p + done, static_cast<size_t>(std::min(Count - done, MaxIoChunk)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  return done;
}

}  // namespace

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  return MoveAll(static_cast<char*>(Buffer), Count, [this](char* p, size_t n) { return ::read(FHandle, p, n); });
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  return MoveAll(static_cast<const char*>(Buffer), Count,
                 [this](const char* p, size_t n) { return ::write(FHandle, p, n); });
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(FHandle, Offset, whence);
}

void THandleStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError(u"Stream size must not be negative");
  // Callers rely on "Size = 0, then write" starting at the beginning again.
  Seek(NewSize, soBeginning);
  int r;
  // A signal can interrupt the call before it has done anything, so EINTR means try again.
  do r = ::ftruncate(FHandle, NewSize);
  while (r < 0 && errno == EINTR);
  if (r < 0) throw EStreamError(u"Stream size cannot be changed. " + SysErrorMessage(errno));
}

// ---------------------------------------------------------------- TFileStream
//
// Sharing is modelled with open-file-description locks on single bytes far
// past any real data: every open stream holds a shared lock on the byte of
// each access it has and each access it denies.  A new stream first takes its
// own locks, then probes the opposite bytes; a conflict releases everything
// and fails.  Two racing openers can both fail, never both succeed.

namespace {

// Leaves room for the four lock bytes below the largest file offset.
constexpr off_t ShareLockBase = INT64_MAX - 16;
enum : off_t { lkHasRead = 0, lkHasWrite = 1, lkDenyRead = 2, lkDenyWrite = 3 };

bool LockByte(int fd, off_t which) {
  struct flock l {};
  // A read lock is shared, so many streams can hold the same byte. F_OFD_SETLK returns at once
  // instead of waiting, and needs l_pid to be 0, which the empty braces ensure.
  l.l_type = F_RDLCK;
  l.l_whence = SEEK_SET;
  l.l_start = ShareLockBase + which;
  l.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// True when another open file description holds a lock on the byte.
bool OthersHold(int fd, off_t which) {
  struct flock l {};
  // Asks about a write lock because that would conflict even with a shared one. The kernel sets
  // l_type to F_UNLCK when nothing conflicts, and locks of this same description do not count.
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = ShareLockBase + which;
  l.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

void UnlockAll(int fd) {
  struct flock l {};
  l.l_type = F_UNLCK;
  l.l_whence = SEEK_SET;
  l.l_start = ShareLockBase;
  l.l_len = 4;
  ::fcntl(fd, F_OFD_SETLK, &l);
}

// Returns false on a sharing conflict.  Filesystems without lock support share freely.
bool AcquireShare(int fd, bool read, bool write, bool denyRead, bool denyWrite) {
  // Each row pairs the byte this stream locks with the byte that would forbid it. If one stream
  // reads and denies writing, it holds bytes 0 and 3; a later writer locks byte 1, finds byte 3
  // held and is refused.
  struct Want {
    bool on;
    off_t mine;
    off_t theirs;
  } wants[] = {
      {read, lkHasRead, lkDenyRead},
      {write, lkHasWrite, lkDenyWrite},
      {denyRead, lkDenyRead, lkHasRead},
      {denyWrite, lkDenyWrite, lkHasWrite},
  };
  for (auto& w : wants)
    if (w.on && !LockByte(fd, w.mine)) {
      UnlockAll(fd);  // no lock support here; nobody else holds these bytes exclusively
      return true;
    }
  // Probing starts only after every own lock is in place. Probing first would let two openers both
  // see free bytes and both succeed.
  for (auto& w : wants)
    if (w.on && OthersHold(fd, w.theirs)) {
      UnlockAll(fd);
      return false;
    }
  return true;
}

const char16_t* const SharingViolation =
    u"The process cannot access the file because it is being used by another process.";

}  // namespace

TFileStream::TFileStream(const UnicodeString& AFileName, uint16_t Mode) : THandleStream(-1), FFileName(AFileName) {
  const bool create = (Mode & fmCreate) == fmCreate;
  const unsigned access = create ? fmOpenReadWrite : (Mode & 3u);
  const unsigned share = Mode & 0xF0u;
  // The destructor does not run when the constructor throws, so both descriptors are closed here.
  // The error code comes in as an argument because close may change errno.
  auto fail = [&](int err, const UnicodeString& why) {
    if (FHandle >= 0) ::close(FHandle);
    if (FLockHandle >= 0) ::close(FLockHandle);
    FHandle = FLockHandle = -1;
    UnicodeString what = create ? u"Cannot create file \"" : u"Cannot open file \"";
    what += FFileName + u"\". " + (why.empty() ? SysErrorMessage(err) : why);
    if (create) throw EFCreateError(what);
    throw EFOpenError(what);
  };
  // Rejects access value 3 and share values above 0x40. Plain fmCreate has share bits 0, which
  // means exclusive.
  if (access > 2 || share > fmShareDenyNone) fail(EINVAL, {});

  const std::string path = UnicodeToUtf8(MapPath(FFileName));
  int flags = O_CLOEXEC | (access == fmOpenRead ? O_RDONLY : access == fmOpenWrite ? O_WRONLY : O_RDWR);
  if (create) flags |= O_CREAT;  // truncated only once the sharing check passed
  do FHandle = ::open(path.c_str(), flags, 0666);
  while (FHandle < 0 && errno == EINTR);
  if (FHandle < 0) fail(errno, {});
  struct stat st {};
  // A directory can be opened for reading without error, so it has to be turned away here.
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) fail(EISDIR, {});

  // Shared locks need a readable descriptor; a write-only stream borrows one.
  int lockFd = FHandle;
  if (access == fmOpenWrite) {
    // Opening through /proc yields a separate open file description on the same file, even if its
    // name has changed since. The locks belong to that description, so it stays open as long as
    // the stream.
    FLockHandle = ::open(("/proc/self/fd/" + std::to_string(FHandle)).c_str(), O_RDONLY | O_CLOEXEC);
    lockFd = FLockHandle;
  }
  if (lockFd >= 0) {
    const bool read = access != fmOpenWrite, write = access != fmOpenRead;
    const bool denyAll = share == fmShareCompat || share == fmShareExclusive;
    const bool denyRead = denyAll || share == fmShareDenyRead;
    const bool denyWrite = denyAll || share == fmShareDenyWrite;
    if (!AcquireShare(lockFd, read, write, denyRead, denyWrite)) fail(EBUSY, SharingViolation);
  }
  if (create && ::ftruncate(FHandle, 0) < 0) fail(errno, {});
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
  if (FLockHandle >= 0) ::close(FLockHandle);
}

// ---------------------------------------------------------------- TMemoryStream

void TMemoryStream::Reserve(int64_t NewCapacity) {
  // Grows by at least a quarter, so repeated small writes do not reallocate each time, then rounds
  // up to 8192. From 40960, a request for 40961 becomes 51200 and then 57344. The vector zeroes
  // the added bytes, and if allocation fails the old content and FSize stand.
  if (NewCapacity <= Capacity()) return;
  // No x86-64 process can address more than 2^47 bytes; do not ask the allocator.
  constexpr int64_t AddressableLimit = int64_t(1) << 47;
  if (NewCapacity > AddressableLimit) RaiseMemoryStreamError();
  constexpr int64_t Granule = 8192;
  int64_t grown = Capacity() + Capacity() / 4;
  int64_t cap = std::max(NewCapacity, grown);
  cap = (cap + Granule - 1) / Granule * Granule;
  try {
    FData.resize(static_cast<size_t>(cap));
  } catch (const std::bad_alloc&) {
    RaiseMemoryStreamError();
  } catch (const std::length_error&) {
    RaiseMemoryStreamError();
  }
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError(u"Stream size must not be negative");
  if (NewSize > FSize) {
    Reserve(NewSize);
  } else {
    // Clears the dropped tail, so growing again within the capacity exposes zeros and not old
    // data.
    std::fill(FData.begin() + NewSize, FData.begin() + FSize, uint8_t(0));
  }
  FSize = NewSize;
  if (FPosition > FSize) FPosition = FSize;
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  if (FPosition < 0 || Count <= 0 || FPosition >= FSize) return 0;
  int64_t n = std::min(Count, FSize - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  // Tested before the addition, which would otherwise overflow. With FSize 10, FPosition 20 and
  // Count 5, end is 25 and bytes 10 to 19 read as zero.
  if (Count > INT64_MAX - FPosition) RaiseMemoryStreamError();
  int64_t end = FPosition + Count;
  if (end > FSize) {
    Reserve(end);  // the gap between FSize and FPosition is already zero
    FSize = end;
  }
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? FPosition : FSize;
  int64_t pos;
  // An overflow raises before FPosition changes. Negative results are kept, and Read and Write
  // then move nothing.
  if (__builtin_add_overflow(base, Offset, &pos)) throw EStreamError(u"Invalid stream position");
  FPosition = pos;
  return FPosition;
}

void TMemoryStream::Clear() {
  // Swapping with an empty vector releases the memory, which a plain clear() need not do.
  TBytes().swap(FData);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream) {
  // Loading from itself would change nothing, so it is skipped.
  if (&Stream == this) return;
  Stream.SetPosition(0);
  int64_t count = Stream.Size();
  // A source that cannot seek reports -1, which SetSize refuses before anything is overwritten.
  // FPosition keeps its value unless it lies past the new size.
  SetSize(count);
  Stream.ReadBuffer(FData.data(), count);
}

void TMemoryStream::LoadFromFile(const UnicodeString& FileName) {
  // Denying writers keeps other streams of this class from changing the file between measuring and
  // reading it.
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& Stream) const { Stream.WriteBuffer(FData.data(), FSize); }

void TMemoryStream::SaveToFile(const UnicodeString& FileName) const {
  TFileStream f(FileName, fmCreate);
  SaveToStream(f);
}

// ---------------------------------------------------------------- TStringStream, TBytesStream

TStringStream::TStringStream(const AnsiString& AString) {
  WriteString(AString);
  // Writing left the position at the end; back at 0, the first read returns the initial text.
  FPosition = 0;
}

AnsiString TStringStream::DataString() const {
  // Uses FSize and not the vector's size, which includes the spare capacity.
  return AnsiString(reinterpret_cast<const char*>(FData.data()), static_cast<size_t>(FSize));
}

AnsiString TStringStream::ReadString(int64_t Count) {
  if (FPosition < 0 || Count <= 0 || FPosition >= FSize) return {};
  // Sized by what remains, so a huge Count does not allocate needlessly: 10 bytes at position 7
  // with Count 100 give 3.
  AnsiString s(static_cast<size_t>(std::min(Count, FSize - FPosition)), '\0');
  s.resize(static_cast<size_t>(Read(s.data(), static_cast<int64_t>(s.size()))));
  return s;
}

void TStringStream::WriteString(const AnsiString& AString) {
  WriteBuffer(AString.data(), static_cast<int64_t>(AString.size()));
}

TBytesStream::TBytesStream(const TBytes& ABytes) {
  WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
  FPosition = 0;
}

// Copies the content from the start whatever the position, leaving out the zeroed spare bytes.
TBytes TBytesStream::Bytes() const { return TBytes(FData.begin(), FData.begin() + FSize); }

}  // namespace qd4
