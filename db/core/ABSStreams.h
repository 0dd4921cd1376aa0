// Engine streams: the base TABSStream (bulk copies in blocks, progress,
// modified flag, a lock for callers that share a stream), the memory stream on
// the engine memory manager, the file stream, and the temporary stream that
// keeps its content in memory until it passes MemoryLimit and then moves it,
// once and for good, into a private temporary file.
//
// Failures are EABSException with the codes listed at each operation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "db/core/ABSErrors.h"
#include "platform/classes/Streams.h"
#include "platform/rtl/UString.h"

namespace qd4 {

class TABSStream;
// Called with 0.0 before the first chunk and 100.0 after the last.
using TABSNoCancelProgressEvent = std::function<void(TABSStream* Sender, double PercentDone)>;

constexpr int32_t DefaultStreamBlockSize = 102400;

class TABSStream : public TStream {
 public:
  TABSStream() = default;
  ~TABSStream() override = default;
  TABSStream(const TABSStream&) = delete;
  TABSStream& operator=(const TABSStream&) = delete;

  int32_t BlockSize() const { return FBlockSize; }
  void SetBlockSize(int32_t v) { FBlockSize = v; }
  bool Modified() const { return FModified; }
  void SetModified(bool v) { FModified = v; }
  TABSNoCancelProgressEvent OnProgress;

  // No operation locks by itself; callers sharing a stream bracket their use.
  virtual void Lock() { FCSect.lock(); }
  virtual void Unlock() { FCSect.unlock(); }

  // Copies the whole content (from position 0) to Stream at its position.
  // Both positions end where they were.  StreamBlockSizeSaveToStream block size 0; CannotReadFromStreamSaveToStream
  // short read; CannotWriteToStreamSaveToStream short write.
  void SaveToStream(TABSStream& Stream);
  void LoadFromStream(TABSStream& Stream);
  // Replaces the content with StreamSize bytes of Stream from FromPosition;
  // both positions end where they were.  StreamBlockSizeLoadFromStreamWithPosition block size 0;
  // CannotReadFromStreamLoadFromStreamWithPosition short read; CannotWriteToStreamLoadFromStreamWithPosition short
  // write.
  void LoadFromStreamWithPosition(TABSStream& Stream, int64_t FromPosition, int64_t StreamSize);
  void LoadFromFile(const UnicodeString& FileName);  // read, deny write
  void SaveToFile(const UnicodeString& FileName);    // created or emptied

 protected:
  void Progress(double p) {
    if (OnProgress) OnProgress(this, p);
  }

 private:
  std::recursive_mutex FCSect;
  int32_t FBlockSize = DefaultStreamBlockSize;
  bool FModified = false;
};

// A growable block from EngineMemoryManager.  Growing allocates twice the new
// size; shrinking keeps the block.  Sizes above 2^31-1 are refused (MemoryStreamSize);
// bytes between the old end and a larger size, and the gap before a write
// beyond the end, read as zero.
class TABSMemoryStream : public TABSStream {
 public:
  // Adopts Buffer (a block of EngineMemoryManager, sized as recorded there),
  // or allocates DefaultAllocatedSize bytes of room with size 0.
  explicit TABSMemoryStream(uint8_t* Buffer = nullptr, int32_t DefaultAllocatedSize = 0);
  ~TABSMemoryStream() override;

  uint8_t* Buffer() const { return FBuffer; }
  int32_t AllocatedBufferSize() const { return FAllocatedBufferSize; }

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Any position from 0 to 2^31-1 is allowed, also beyond the end; any other
  // leaves the position as it was and returns it.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FBufferSize; }
  void SetSize(int64_t NewSize) override;

 private:
  // SetSize that zeroes the new bytes only up to ClearEnd: a write fills the
  // rest at once.
  void Resize(int64_t NewSize, int64_t ClearEnd);
  uint8_t* FBuffer = nullptr;
  int32_t FBufferSize = 0;
  int32_t FAllocatedBufferSize = 0;
  int32_t FPosition = 0;
};

// A file.  Mode 0xFF00 creates (or empties) it read-write; any other value
// opens an existing file with the access (bits 0-1) and sharing (bits 4-7)
// of the platform file modes.  IsTemporary files are removed from the folder
// as soon as they are open, so they vanish when the stream is freed.
// CannotCreateFileFileStream cannot create; CannotOpenFileFileStream cannot open.
class TABSFileStream : public TABSStream {
 public:
  TABSFileStream(const UnicodeString& FileName, uint16_t Mode, bool IsTemporary);
  ~TABSFileStream() override;

  int Handle() const;
  const UnicodeString& FileName() const { return FFileName; }
  uint16_t Mode() const { return FMode; }
  bool IsTemporary() const { return FIsTemporary; }

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // The position moves to NewSize only when it lay beyond it.
  void SetSize(int64_t NewSize) override;

 private:
  std::unique_ptr<TFileStream> FFile;
  UnicodeString FFileName;
  uint16_t FMode;
  bool FIsTemporary;
};

class TABSTemporaryStream : public TABSStream {
 public:
  explicit TABSTemporaryStream(bool DisableTempFiles = false);
  ~TABSTemporaryStream() override = default;

  int32_t MemoryLimit() const { return FMemoryLimit; }
  void SetMemoryLimit(int32_t v) { FMemoryLimit = v; }
  TABSMemoryStream* MemoryStream() const { return FMemoryStream.get(); }
  TABSFileStream* FileStream() const { return FFileStream.get(); }
  const UnicodeString& FileName() const { return FFileName; }
  bool InMemory() const { return FInMemory; }

  int64_t Read(void* Buffer, int64_t Count) override;
  // Moves to a file when memory size + Count passes MemoryLimit (unless
  // temporary files are disabled); never moves back.
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;

 private:
  TABSStream& Inner();

  int32_t FMemoryLimit = 1048576;
  std::unique_ptr<TABSMemoryStream> FMemoryStream;
  std::unique_ptr<TABSFileStream> FFileStream;
  UnicodeString FFileName;
  bool FInMemory = true;
  bool FDisableTempFiles;
};

// Exactly Size bytes or EABSException Step with position, size, block size
// and bytes moved.  Step is the caller's error for the item it moves, a line
// of ABSErrors.def whose message is the helper's "Cannot write to stream" /
// "Cannot read from stream" text.
void StreamWriteBuffer(const void* Buffer, int32_t Size, TStream& Stream, const TABSError& Step);
void StreamReadBuffer(void* Buffer, int32_t Size, TStream& Stream, const TABSError& Step);
// Step (its message "Cannot set stream position to %d ...") when the
// stream reports another position afterwards.
void StreamSetPosition(TStream& Stream, const TABSError& Step, int64_t NewPosition);

// A new empty file with prefix "ZEV" in this process's private temporary
// folder, created exclusively with mode 0600.
UnicodeString GetTemporaryFileName();

}  // namespace qd4
