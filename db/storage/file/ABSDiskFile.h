// The engine's gateway to one database file: create, open, positioned reads
// and writes with 64-bit offsets, size changes, flushing, byte-range locks
// used as inter-process locks, and the search for a database header inside a
// larger file.
//
// Locks are open-file-description locks (F_OFD_SETLK) over one descriptor,
// plus this object's own list of held ranges, so that they behave the same
// between processes and inside one process: a range that overlaps one this
// object holds cannot be locked again (locks do not nest), only a range
// locked exactly so can be unlocked, and closing some other descriptor of the
// same file drops nothing.  Locks vanish when the file is closed.
//
// Share modes are kept with flock(): an exclusive open excludes every other
// open of the file, shared opens exclude only an exclusive one.  Under an
// exclusive open the byte locks are this object's list alone (no system call).
//
// Reads and writes name their position and leave the file position alone.
// Under an exclusive open reads are copied from a read-only shared mapping of
// the file (no system call per read; writes go through the descriptor and are
// seen by the mapping); the mapping grows with the file when a read passes
// its end and is dropped before the file shrinks.
//
// Operations that fail are retried once after ReopenDatabaseFile (a handle
// that went stale on a network share); the raising ones then throw the
// engine exception with the native code shown in the .cpp or given by the
// caller.  A read that returns fewer bytes than asked is a failure.  The
// object holds no lock of its own; callers serialise.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "db/core/ABSErrors.h"
#include "platform/rtl/UString.h"

namespace qd4 {

enum TABSAccessMode : int { amReadOnly, amReadWrite };
enum TABSShareMode : int { smExclusive, smShareDenyNone, smShareDenyWrite };

// The system calls the file layer makes, for the fault-injection hook.
enum class TABSFileOperation { Read, Write, SetSize, Flush, Lock, Probe };  // Probe: the reopen's handle check

// One piece of a gathered write.
struct TABSWriteSegment {
  const void* Buffer;
  int64_t Count;
};

// Called before each system call of that kind; returning a non-zero errno
// makes the call fail with it.  For tests of damaged and interrupted I/O.
using TABSFileFaultHook = std::function<int(TABSFileOperation Op, int64_t Position, int64_t Count)>;

// The process's hook: every file object without a hook of its own calls it
// (database files, their journals and the files maintenance makes).  Set it
// while no other thread works on files; an empty hook removes it.
void SetProcessFileFaultHook(TABSFileFaultHook Hook);
// A process hook that counts the writes and size changes of every file of
// the process and, at the AtWrite-th (1 = the first), ends the process with
// SIGKILL before that write happens (Fail false) or makes it and every
// later one fail with EIO (Fail true; a failed write is retried once, so a
// single failure would not show).  Test builds (QD4_FAULT_INJECTION) install
// it from the environment at the first open of a file in the process:
// QD4_FAULT_WRITE=N ends the process at its N-th write, N:fail fails from it on.
void SetProcessWriteFault(int64_t AtWrite, bool Fail);

class TABSDatabaseFile;

// Told of every change the file layer makes to what a disk keeps, after the
// change succeeded: for a test that builds what a disk could hold after a
// power cut (what was synced, and any part of what was not).  Files are
// named by the object that changed them; OpenFile and CreateAndOpenFile tie
// an object to the file of its name until the next of them.
class TABSFileChangeObserver {
 public:
  virtual ~TABSFileChangeObserver() = default;
  virtual void Created(const TABSDatabaseFile& File) = 0;  // a new empty file under File.FileName()
  virtual void Opened(const TABSDatabaseFile& File) = 0;
  virtual void Written(const TABSDatabaseFile& File, int64_t Position, const TABSWriteSegment* Segments,
                       int32_t SegmentCount) = 0;
  virtual void Resized(const TABSDatabaseFile& File, int64_t NewSize) = 0;
  // The file's data and size are on the disk.
  virtual void Synced(const TABSDatabaseFile& File) = 0;
  virtual void Removed(const UnicodeString& FileName) = 0;
  virtual void Renamed(const UnicodeString& OldFileName, const UnicodeString& NewFileName) = 0;
  // The folder's entries (files created, removed, renamed in it) are on the disk.
  virtual void FolderSynced(const UnicodeString& FolderName) = 0;
};

// The process's observer; nil (the default) for none.  Set it while no
// other thread works on files; it must outlive its use.
void SetProcessFileChangeObserver(TABSFileChangeObserver* Observer);

class TABSDatabaseFile {
 public:
  TABSDatabaseFile() = default;
  TABSDatabaseFile(const TABSDatabaseFile&) = delete;
  TABSDatabaseFile& operator=(const TABSDatabaseFile&) = delete;
  ~TABSDatabaseFile();  // closes an open file, ignoring failures

  // Needs a closed file.  An empty name: CannotCreateFileWithBlankFileName.  An existing file of that
  // name is deleted first; the new file is opened read-write, exclusive,
  // with mode 0600 (0660 with SharedBetweenAccounts).  Failure: CannotCreateFileCreateAndOpenFile.
  void CreateAndOpenFile(const UnicodeString& FileName);
  // Needs a closed file.  Failure (also a share-mode conflict): CannotOpenFileDiskFileOpenFile2.
  void OpenFile(const UnicodeString& FileName, TABSAccessMode AccessMode, TABSShareMode ShareMode);
  // Needs an open file.  Failure: CannotCloseFile (the file counts as closed anyway).
  void CloseFile();
  // Needs a closed file; deletes FileName.  Failure: CannotDeleteFile.
  void DeleteFile(const UnicodeString& FileName);
  // No state guard.  Failure: CannotRenameFileToErrorCode.
  static void RenameFile(const UnicodeString& OldFileName, const UnicodeString& NewFileName);
  // Deletes the file of that name; false when it could not.
  static bool RemoveFile(const UnicodeString& FileName);
  // Makes the entries of the folder that holds FileName durable: a file
  // created, removed or renamed there survives a power cut only after it.
  // A file system that cannot sync folders is left as it is.  Failure: CannotFlushFileBuffersForFile.
  static void SyncFolderOf(const UnicodeString& FileName);
  // True when the handle is usable, reopening it (three attempts, a second
  // apart) when it is not.  Held locks are gone after a reopen.
  bool ReopenDatabaseFile();

  void SetPosition(int64_t Position);  // CannotSetFilePositionTo
  int64_t GetPosition();               // CannotGetFilePosition
  void SetSize(int64_t NewSize);       // CannotTruncateFileToBytes (CannotSetFilePositionTo when positioning fails)
  int64_t GetSize();                   // CannotGetFileSizeForFile

  // Count bytes at Position; false on any failure, a short read included.
  bool ReadBuffer(void* Buffer, int64_t Count, int64_t Position);
  // As above, raising Step (a "Cannot Read from file" line of the table).
  void ReadBuffer(void* Buffer, int64_t Count, int64_t Position, const TABSError& Step);
  // The Count bytes at Position in place, for a read that ends before the
  // next call on this object: only under an exclusive open or a sole
  // writer's (SetSoleWriter) with no fault hook, nil otherwise or when the
  // range passes the file's end (a caller then reads with ReadBuffer).  The
  // bytes are read-only.  Without Remap a range past the current mapping is
  // nil rather than mapped again.
  const uint8_t* MappedRange(int64_t Position, int64_t Count, bool Remap = true);
  // Whether this shared open is the only one that can write or resize the
  // file (it holds the single-user claim, so other processes read it
  // read-only): it may then read from the mapping too, as no other process
  // shrinks the file under it.  Cleared when the file closes.
  void SetSoleWriter(bool Value) { FSoleWriter = Value; }
  // Count bytes at Position; Step (a "Cannot Write to file" line) on
  // failure, a short write included.
  void WriteBuffer(const void* Buffer, int64_t Count, int64_t Position, const TABSError& Step);
  // The segments back to back from Position, in as few system calls as the
  // system allows (the fault hook sees each call with its whole range).
  void WriteBuffers(const TABSWriteSegment* Segments, int32_t SegmentCount, int64_t Position, const TABSError& Step);
  // Makes what this object wrote or resized durable; nothing to do (and no
  // system call) when it changed nothing since the last flush, unless
  // Always (another open of the file may have).  CannotFlushFileBuffersForFile.
  void FlushFileBuffers(bool Always = false);

  // Exclusive lock of Count bytes from Offset; false when refused (held by
  // another owner, or overlapping a range held here).
  bool LockByte(int64_t Offset, int64_t Count = 1);
  // False unless exactly that range is held here.
  bool UnlockByte(int64_t Offset, int64_t Count = 1);
  // True when the byte or range could not be locked now: held by another
  // owner or by this object.
  bool IsByteLocked(int64_t Offset);
  bool IsRegionLocked(int64_t Offset, int64_t Count);

  // The offset of the first database header in the file: offset 0 when one
  // of the two signatures followed by the header size 76 is there, else the
  // first place where the main signature is followed by 76.  False when
  // there is none.  The file position is kept.
  bool FindSignature(int64_t& Offset);

  // The writability test of an open for writing: true when the file cannot
  // be written.  A file without write permission also clears MultiUser.
  static bool IsFileReadOnly(const UnicodeString& FileName, bool& MultiUser);

  const UnicodeString& FileName() const { return FFileName; }
  bool IsOpened() const { return FIsOpened; }
  TABSAccessMode AccessMode() const { return FAccessMode; }
  TABSShareMode ShareMode() const { return FShareMode; }
  bool WasCriticalError() const { return FWasCriticalError; }
  // New files readable and writable by the group too (shared accounts).
  bool SharedBetweenAccounts() const { return FSharedBetweenAccounts; }
  void SetSharedBetweenAccounts(bool v) { FSharedBetweenAccounts = v; }
  void SetFaultHook(TABSFileFaultHook Hook) { FFaultHook = std::move(Hook); }
  const TABSFileFaultHook& FaultHook() const { return FFaultHook; }

 private:
  struct THeldRange {
    int64_t Offset;
    int64_t Count;
  };

  void CheckOpened(const char16_t* Operation) const;
  void CheckClosed(const char16_t* Operation) const;
  int Fault(TABSFileOperation Op, int64_t Position, int64_t Count) const;
  // One open of FFileName with the stored modes; errno-style result.
  int OpenHandles();
  void CloseHandles();
  // A single attempt; 0 or the errno of the failure.
  int TryRead(void* Buffer, int64_t Count, int64_t Position, int64_t& Done);
  int TryWrite(const TABSWriteSegment* Segments, int32_t SegmentCount, int64_t Position, int64_t Count);
  int TryLock(int64_t Offset, int64_t Count, bool Lock);
  int64_t SizeOrMinus() const;
  // Reads what exists (up to Count) at Position; -1 on failure.
  int64_t ReadSome(void* Buffer, int64_t Count, int64_t Position);
  // True when the mapping holds [Position, Position + Count), mapping the
  // file again at its current size when it does not (exclusive opens and a
  // sole writer's only).
  bool Mapped(int64_t Position, int64_t Count);
  bool Mappable() const { return FShareMode == smExclusive || FSoleWriter; }
  void Unmap();

  UnicodeString FFileName;
  TABSAccessMode FAccessMode = amReadWrite;
  TABSShareMode FShareMode = smShareDenyNone;
  int FHandle = -1;
  int FLockHandle = -1;      // descriptor the locks are taken on
  bool FLockShared = false;  // only a read lock can be had (no write access)
  bool FIsOpened = false;
  bool FSoleWriter = false;
  bool FWasCriticalError = false;
  bool FSharedBetweenAccounts = false;
  int FLastError = 0;
  bool FUnflushed = false;  // written or resized since the last flush
  bool FResized = false;    // resized since the last flush
  // The ranges this open holds, sorted by offset; they never overlap.
  std::vector<THeldRange> FHeld;
  // The first held range that ends past Offset.
  std::vector<THeldRange>::iterator HeldFrom(int64_t Offset);
  TABSFileFaultHook FFaultHook;
  const uint8_t* FMap = nullptr;
  int64_t FMapSize = 0;
  // Under an exclusive open no one else changes the file: its size as last
  // read or made by this open, -1 when unknown.
  int64_t FKnownSize = -1;
};

}  // namespace qd4
