// Byte streams: the abstract TStream and the handle, file, memory, string and
// bytes streams.
//
// Positions, sizes and counts are 64-bit.  Read and Write move as many bytes as
// they can and return the count (0 at the end or on failure); ReadBuffer and
// WriteBuffer move exactly the count asked or raise EReadError/EWriteError.
// No operation touches memory outside a stream's own buffer: a position past
// the end reads nothing, a negative position reads and writes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/classes/Object.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

namespace qd4 {

using TBytes = std::vector<uint8_t>;

enum TSeekOrigin : uint16_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };
// The older spelling of the seek origins, as scripts pass them.
inline constexpr TSeekOrigin soFromBeginning = soBeginning;
inline constexpr TSeekOrigin soFromCurrent = soCurrent;
inline constexpr TSeekOrigin soFromEnd = soEnd;

// File open modes: fmCreate, or one access value plus one share value.
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;  // treated as exclusive
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TStream : public TObject {
  QD4_DECLARE_CLASS(TStream, TObject)

 public:
  ~TStream() override = default;

  // Up to Count bytes; returns how many moved (0 at the end, on failure, or for Count <= 0).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  virtual int64_t Write(const void* Buffer, int64_t Count) = 0;
  // Returns the new position.  Moving past the end is allowed.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, soBeginning); }
  // The default measures by seeking to the end and back.
  virtual int64_t Size();
  // Raises EStreamError where the stream cannot be resized.
  virtual void SetSize(int64_t NewSize);

  // Exactly Count bytes or EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count);

  // Copies Count bytes from Source's position; Count <= 0 copies the whole of
  // Source from its beginning.  Returns the bytes copied; a short source raises EReadError.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

// A stream over an operating-system file descriptor that the caller owns.
class THandleStream : public TStream {
  QD4_DECLARE_CLASS(THandleStream, TStream)

 public:
  explicit THandleStream(int AHandle) : FHandle(AHandle) {}

  int Handle() const { return FHandle; }

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Returns -1 when the descriptor cannot seek (the position stays).
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // Truncates or extends the file; raises EStreamError when the system refuses.
  void SetSize(int64_t NewSize) override;

 protected:
  int FHandle;
};

// A named file.  FileName goes through MapPath (stored "C:\\dir\\f" names work)
// and is UTF-8 on disk.  Mode is fmCreate (create or
// truncate, read-write) or fmOpenRead/fmOpenWrite/fmOpenReadWrite, each
// combined with one share value.  Sharing is enforced between every stream of
// any process that opens the file through this class (advisory locks on the
// open file description); other programs are not held back.  Raises EFCreateError
// "Cannot create file "%s". %s" or EFOpenError "Cannot open file "%s". %s".
class TFileStream : public THandleStream {
  QD4_DECLARE_CLASS(TFileStream, THandleStream)

 public:
  TFileStream(const UnicodeString& AFileName, uint16_t Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  const UnicodeString& FileName() const { return FFileName; }

 private:
  UnicodeString FFileName;
  int FLockHandle = -1;  // descriptor carrying the share locks when FHandle cannot
};

// A growable block of memory.  Writing past the end zero-fills the gap; reading
// past the end returns 0 bytes.  Memory() stays valid until the next size change.
class TMemoryStream : public TStream {
  QD4_DECLARE_CLASS(TMemoryStream, TStream)

 public:
  TMemoryStream() = default;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FSize; }
  // Raises EStreamError for a negative size and "Out of memory while expanding
  // memory stream" when the memory is not there.  New bytes are zero.
  void SetSize(int64_t NewSize) override;

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  int64_t Capacity() const { return static_cast<int64_t>(FData.size()); }
  void Clear();

  // Replaces the content with the whole of Stream (from its beginning).
  void LoadFromStream(TStream& Stream);
  void LoadFromFile(const UnicodeString& FileName);
  // Writes the whole content at Stream's position.
  void SaveToStream(TStream& Stream) const;
  void SaveToFile(const UnicodeString& FileName) const;

 protected:
  void Reserve(int64_t NewCapacity);

  TBytes FData;  // FData.size() is the capacity; bytes past FSize are zero
  int64_t FSize = 0;
  int64_t FPosition = 0;
};

// A memory stream over one-byte text.
class TStringStream : public TMemoryStream {
  QD4_DECLARE_CLASS(TStringStream, TMemoryStream)

 public:
  TStringStream() = default;
  explicit TStringStream(const AnsiString& AString);

  // The whole content as bytes.
  AnsiString DataString() const;
  // Up to Count bytes from the position.
  AnsiString ReadString(int64_t Count);
  void WriteString(const AnsiString& AString);
};

// A memory stream seeded from and read back as a byte array.
class TBytesStream : public TMemoryStream {
  QD4_DECLARE_CLASS(TBytesStream, TMemoryStream)

 public:
  TBytesStream() = default;
  explicit TBytesStream(const TBytes& ABytes);

  // The content (Size bytes).
  TBytes Bytes() const;
};

}  // namespace qd4
