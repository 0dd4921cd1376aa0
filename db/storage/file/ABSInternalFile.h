// Internal files of a disk database: variable-length engine data (system
// directory, table list, table metadata, session and lock areas) kept in a
// chain of pages of one type, with a 10-byte header at the start of the
// first page's data area (layout in ABSFileFormat.h).
//
// A transacted file goes through a session's page cache: its changes belong
// to that session's transaction, and its content may be compressed.  A
// direct file reads and writes page bytes in the file at once, outside any
// transaction and never encrypted, so that its bytes can serve as lock bytes
// between processes; only its creation and deletion go through the cache
// (system session).
//
// Every walk along a chain stops after the file's page count, so a damaged
// chain (a loop, a link out of the file) is an error, never a hang.
#pragma once

#include <cstdint>

#include "db/core/ABSArrays.h"
#include "db/core/ABSCompression.h"
#include "db/storage/file/ABSDiskFilePageManager.h"

namespace qd4 {

class TABSInternalDBTransactedAccessFile {
 public:
  // PageManager must outlive the file object.
  TABSInternalDBTransactedAccessFile(TABSDiskPageManager* PageManager, uint16_t PageTypeID);

  // Adopts an existing chain; -1 keeps the current start.
  void OpenFile(int32_t StartPageNo) {
    if (StartPageNo != -1) FStartPageNo = StartPageNo;
  }
  // A new empty file of one page in the session's transaction
  // (CannotCreateInternalFileInternalDBTransactedAccessFileCreateFile when the object already names a file).
  void CreateFile(int32_t SessionID);
  // Re-initialises the first page's headers (InvalidPageNumberInitFileHeader without a file); the
  // page is not marked changed.
  void InitFileHeader(int32_t SessionID);
  // Releases every page of the chain from StartPageNo (-1: this file's).
  void DeleteFile(int32_t SessionID, int32_t StartPageNo = -1);
  // Resizes the chain for NewSize stored bytes; pages beyond a smaller size
  // are released.
  void SetFileSize(int32_t SessionID, int32_t NewSize, int32_t DecompressedSize,
                   TABSCompressionAlgorithm CompressionAlgorithm);
  // The header values; FileWasChanged: the first page was just read from
  // the file.
  void GetFileSize(int32_t SessionID, int32_t& Size, int32_t& DecompressedSize,
                   TABSCompressionAlgorithm& CompressionAlgorithm, bool& FileWasChanged, bool SyncronizeAllowed = true);
  int32_t GetSize(int32_t SessionID);  // the content size (decompressed)
  // Count bytes of content: CannotReadInternalFile when the file is smaller, CannotReadYtesFromInternalFile when the
  // chain ends early, TableFileDecompressionError when it does not decompress.
  void ReadFile(int32_t SessionID, void* Buffer, int32_t Count, bool SynchronizeAllowed = true);
  // Replaces the content; TableFileCompressionError when compression fails.
  void WriteFile(int32_t SessionID, const void* Buffer, int32_t Count, TABSCompressionAlgorithm Algorithm = acaNone,
                 uint8_t CompressionMode = 0);
  bool LockFile();
  bool UnlockFile();

  TABSDiskPageManager* PageManager() const { return LPageManager; }
  int32_t StartPageNo() const { return FStartPageNo; }

 private:
  void CheckOpened(const char16_t* Operation) const;
  void RemoveChain(int32_t SessionID, int32_t StartPageNo);

  TABSDiskPageManager* LPageManager;
  int32_t FStartPageNo = -1;
  uint16_t FPageTypeID;
};

class TABSInternalDBDirectAccessFile {
 public:
  TABSInternalDBDirectAccessFile(TABSDiskPageManager* PageManager, uint16_t PageTypeID);

  // A chain for Size bytes, made in the system session's transaction, with
  // encryption off (CannotCreateInternalFileCreateFile when the object already names a file).
  void CreateFile(int32_t Size);
  void DeleteFile(int32_t StartPageNo = -1);
  // Adopts a chain and loads its page list (InvalidPageTypeFound on a page of another type).
  void OpenFile(int32_t StartPageNo);
  int32_t GetSize();
  void ReadBuffer(void* Buffer, int32_t Count, int32_t Position);
  // CannotWriteAfterEndOfFile past the stored size.
  void WriteBuffer(const void* Buffer, int32_t Count, int32_t Position);
  bool LockFile();
  bool UnlockFile();
  bool LockByte(int32_t ByteNo);
  bool UnlockByte(int32_t ByteNo);
  bool IsByteLocked(int32_t ByteNo);
  bool IsRegionLocked(int32_t ByteNo, int32_t ByteCount);

  TABSDiskPageManager* PageManager() const { return LPageManager; }
  int32_t StartPageNo() const { return FStartPageNo; }
  int32_t FileSize() const { return FFileSize; }

 private:
  void CheckOpened(const char16_t* Operation) const;
  // Page and offset in the page of content byte Position (SeekPositionBiggerThenFileSize past the end).
  void Seek(int32_t Position, int32_t& PageNo, int32_t& Offset) const;
  // The page's NextPageNo, read in place (InvalidPageTypeFound on another type).
  int32_t ReadNextPageNo(int32_t PageNo, bool SkipFirstByte);
  template <class F>
  void Transfer(int32_t Count, int32_t Position, F Move);

  TABSDiskPageManager* LPageManager;
  int32_t FStartPageNo = -1;
  uint16_t FPageTypeID;
  int32_t FFileSize = 0;
  TABSIntegerArray FFilePages;
};

}  // namespace qd4
