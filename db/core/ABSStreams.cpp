/*
 * Moves bytes between memory, files and other streams. The bulk copies work through the virtual
 * position, size, read and write calls, so one loop serves any derived stream, and loading or
 * saving a file is that loop run against a short-lived file stream. The temporary stream forwards
 * to a memory stream until a write would pass its limit, then loads the content into a file stream
 * and forwards there from then on. Bulk copies and the single-item helpers at the end turn a short
 * transfer into an EABSException.
 */
#include "db/core/ABSStreams.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"
#include "platform/rtl/Files.h"

namespace qd4 {

namespace {

// The size, room and position of a memory stream are int32_t fields, so 2147483647 is the largest
// value they can hold.
constexpr int64_t MaxMemoryStreamSize = std::numeric_limits<int32_t>::max();

// A block of the engine memory manager released at scope end.
struct TEngineBlock {
  void* P = nullptr;
  explicit TEngineBlock(int64_t n) : P(EngineMemoryManager().GetMem(n)) {}
  // Failures are swallowed because an exception leaving a destructor ends the program, and this
  // one also runs while a failed copy unwinds.
  ~TEngineBlock() {
    try {
      EngineMemoryManager().FreeAndNillMem(P);
    } catch (...) {
    }
  }
};

}  // namespace

// ---- TABSStream ----

void TABSStream::SaveToStream(TABSStream& Stream) {
  // With a block size of zero each chunk would be zero bytes long and the loop below would never
  // advance.
  if (FBlockSize == 0) throw EABSException(ABSErr::StreamBlockSizeSaveToStream);
  int64_t myPos = Position(), hisPos = Stream.Position();
  SetPosition(0);
  Progress(0.0);
  int64_t size = Size();
  TEngineBlock buf(FBlockSize);
  // With 250000 bytes and blocks of 102400 the chunks are 102400, 102400 and 45200, reported as
  // 40.96, 81.92 and 100 percent. Empty content skips the loop, so the division by size never
  // meets zero.
  for (int64_t done = 0; done < size;) {
    int64_t chunk = std::min<int64_t>(FBlockSize, size - done);
    int64_t at = Position();
    int64_t n = Read(buf.P, chunk);
    if (n != chunk) throw EABSException(ABSErr::CannotReadFromStreamSaveToStream, {at, Size(), chunk, n});
    at = Stream.Position();
    n = Stream.Write(buf.P, chunk);
    if (n != chunk) throw EABSException(ABSErr::CannotWriteToStreamSaveToStream, {at, Stream.Size(), chunk, n});
    done += chunk;
    Progress(static_cast<double>(done) / static_cast<double>(size) * 100.0);
  }
  SetPosition(myPos);
  Stream.SetPosition(hisPos);
  Progress(100.0);
}

void TABSStream::LoadFromStream(TABSStream& Stream) { LoadFromStreamWithPosition(Stream, 0, Stream.Size()); }

void TABSStream::LoadFromStreamWithPosition(TABSStream& Stream, int64_t FromPosition, int64_t StreamSize) {
  if (FBlockSize == 0) throw EABSException(ABSErr::StreamBlockSizeLoadFromStreamWithPosition);
  int64_t myPos = Position(), hisPos = Stream.Position();
  Stream.SetPosition(FromPosition);
  // The old content is dropped before the first read, so a failed load does not bring it back.
  // Stream must be a different object from this one, or its data would be gone here too.
  SetSize(0);
  SetPosition(0);
  Progress(0.0);
  TEngineBlock buf(FBlockSize);
  int64_t end = FromPosition + StreamSize;
  while (Stream.Position() < end) {
    int64_t at = Stream.Position();
    int64_t chunk = std::min<int64_t>(FBlockSize, end - at);
    int64_t n = Stream.Read(buf.P, chunk);
    if (n != chunk)
      throw EABSException(ABSErr::CannotReadFromStreamLoadFromStreamWithPosition, {at, Stream.Size(), chunk, n});
    at = Position();
    n = Write(buf.P, chunk);
    if (n != chunk) throw EABSException(ABSErr::CannotWriteToStreamLoadFromStreamWithPosition, {at, Size(), chunk, n});
    int64_t total = Stream.Size();
    // Progress is the source position against the whole source, not against StreamSize: loading
    // 100 bytes from position 200 of a 400-byte stream reports 75 after its single block, then the
    // final 100.
    Progress(total > 0 ? static_cast<double>(Stream.Position()) / static_cast<double>(total) * 100.0 : 100.0);
  }
  SetPosition(myPos);
  Stream.SetPosition(hisPos);
  Progress(100.0);
}

void TABSStream::LoadFromFile(const UnicodeString& FileName) {
  TABSFileStream f(FileName, fmOpenRead | fmShareDenyWrite, false);
  LoadFromStream(f);
}

void TABSStream::SaveToFile(const UnicodeString& FileName) {
  TABSFileStream f(FileName, fmCreate, false);
  SaveToStream(f);
}

// ---- TABSMemoryStream ----

TABSMemoryStream::TABSMemoryStream(uint8_t* Buffer, int32_t DefaultAllocatedSize) {
  // An adopted block belongs to the stream from here on, which later gives it back to the manager,
  // so the caller must not free it. Its full recorded size counts as content, with the position at
  // 0.
  if (Buffer != nullptr) {
    int64_t n = EngineMemoryManager().GetMemoryBufferSize(Buffer);
    FBuffer = Buffer;
    FBufferSize = FAllocatedBufferSize = static_cast<int32_t>(n);
  } else if (DefaultAllocatedSize > 0) {
    FBuffer = static_cast<uint8_t*>(EngineMemoryManager().GetMem(DefaultAllocatedSize));
    FAllocatedBufferSize = DefaultAllocatedSize;
  }
}

// Setting the size to zero is what releases the block; see the last branch of Resize.
TABSMemoryStream::~TABSMemoryStream() {
  try {
    SetSize(0);
  } catch (...) {
  }
}

void TABSMemoryStream::SetSize(int64_t NewSize) { Resize(NewSize, NewSize); }

// The first block gets exactly NewSize bytes; a block that is too small is regrown to twice
// NewSize, capped at the maximum, so a run of small writes seldom reallocates. With room for 100
// bytes, a new size of 150 gives room for 300. A size of zero or less frees the block instead of
// keeping it.
void TABSMemoryStream::Resize(int64_t NewSize, int64_t ClearEnd) {
  if (NewSize > MaxMemoryStreamSize) throw EABSException(ABSErr::MemoryStreamSize, {NewSize, MaxMemoryStreamSize});
  auto& mm = EngineMemoryManager();
  if (NewSize > 0) {
    auto n = static_cast<int32_t>(NewSize);
    const int32_t clearEnd = static_cast<int32_t>(std::min<int64_t>(ClearEnd, n));
    if (FBuffer == nullptr) {
      FBuffer = static_cast<uint8_t*>(mm.GetMem(n));
      FBufferSize = 0;
      FAllocatedBufferSize = n;
    } else if (FAllocatedBufferSize < n) {
      // The bytes past the size are zeroed below as the size grows over them.
      int64_t room = std::min<int64_t>(2 * NewSize, MaxMemoryStreamSize);
      mm.ReallocMem(FBuffer, room, false);
      FAllocatedBufferSize = static_cast<int32_t>(room);
    }
    // Bytes a shrink left behind must not come back with a later growth.
    if (clearEnd > FBufferSize) std::memset(FBuffer + FBufferSize, 0, static_cast<size_t>(clearEnd - FBufferSize));
    FBufferSize = n;
  } else {
    FBufferSize = FAllocatedBufferSize = 0;
    mm.FreeAndNillMem(FBuffer);
  }
  // A position beyond the new end is pulled back to it, even when the size grew: size 10, position
  // 50 and a new size of 30 leave the position at 30.
  if (FPosition > FBufferSize) FPosition = FBufferSize;
}

int64_t TABSMemoryStream::Read(void* Buffer, int64_t Count) {
  // A seek may have left the position past the end, so this test also keeps the subtraction below
  // from going negative.
  if (FPosition >= FBufferSize || Count < 1) return 0;
  int64_t n = std::min<int64_t>(Count, FBufferSize - FPosition);
  std::memcpy(Buffer, FBuffer + FPosition, static_cast<size_t>(n));
  FPosition += static_cast<int32_t>(n);
  return n;
}

int64_t TABSMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count < 1) return 0;
  // The sum is taken in 64 bits so that an end past the 32-bit limit reaches Resize as a large
  // number and is refused there. With size 10 and position 20, writing 5 bytes gives end 25:
  // Resize zeroes bytes 10 to 19 and the copy fills 20 to 24.
  int64_t end = static_cast<int64_t>(FPosition) + Count;
  if (end > FBufferSize) {
    int32_t pos = FPosition;
    Resize(end, pos);  // raises 10423 beyond 2^31-1; the gap reads as zero
    FPosition = pos;
  }
  std::memcpy(FBuffer + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = static_cast<int32_t>(end);
  return Count;
}

int64_t TABSMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t p = FPosition;
  switch (Origin) {
    case soBeginning: p = Offset; break;
    case soCurrent: p += Offset; break;
    case soEnd: p = FBufferSize + Offset; break;
  }
  // A place the 32-bit position cannot hold is not taken: the caller sees the
  // position it had and treats the seek as failed.
  if (p < 0 || p > MaxMemoryStreamSize) return FPosition;
  FPosition = static_cast<int32_t>(p);
  return p;
}

// ---- TABSFileStream ----

TABSFileStream::TABSFileStream(const UnicodeString& FileName, uint16_t Mode, bool IsTemporary)
    : FFileName(FileName), FMode(Mode), FIsTemporary(IsTemporary) {
  SetBlockSize(DefaultStreamBlockSize);
  try {
    FFile = std::make_unique<TFileStream>(FileName, Mode == fmCreate ? fmCreate : Mode);
  } catch (const Exception&) {
    // The mode decides which error the caller sees, since creating and opening fail under
    // different codes.
    if (Mode == fmCreate) throw EABSException(ABSErr::CannotCreateFileFileStream, {FileName});
    throw EABSException(ABSErr::CannotOpenFileFileStream, {FileName, static_cast<int>(Mode)});
  }
  if (IsTemporary) DeleteFile(FileName);  // the open handle keeps the content alive
}

TABSFileStream::~TABSFileStream() = default;

int TABSFileStream::Handle() const { return FFile ? FFile->Handle() : -1; }

int64_t TABSFileStream::Read(void* Buffer, int64_t Count) { return FFile->Read(Buffer, Count); }
int64_t TABSFileStream::Write(const void* Buffer, int64_t Count) { return FFile->Write(Buffer, Count); }
int64_t TABSFileStream::Seek(int64_t Offset, TSeekOrigin Origin) { return FFile->Seek(Offset, Origin); }

void TABSFileStream::SetSize(int64_t NewSize) {
  // The position is saved first and set again afterwards, so the result does not depend on where
  // the platform call leaves it. From position 500, a size of 300 gives 300 and a size of 800
  // gives 500.
  int64_t pos = FFile->Position();
  FFile->SetSize(NewSize);
  FFile->SetPosition(NewSize < pos ? NewSize : pos);
}

// ---- TABSTemporaryStream ----

TABSTemporaryStream::TABSTemporaryStream(bool DisableTempFiles)
    : FMemoryStream(std::make_unique<TABSMemoryStream>()), FDisableTempFiles(DisableTempFiles) {
  SetBlockSize(DefaultStreamBlockSize);
}

TABSStream& TABSTemporaryStream::Inner() {
  if (FInMemory) return *FMemoryStream;
  return *FFileStream;
}

int64_t TABSTemporaryStream::Read(void* Buffer, int64_t Count) { return Inner().Read(Buffer, Count); }
int64_t TABSTemporaryStream::Seek(int64_t Offset, TSeekOrigin Origin) { return Inner().Seek(Offset, Origin); }
int64_t TABSTemporaryStream::Size() { return Inner().Size(); }
// Growing this way never triggers the move to a file; only Write tests the limit.
void TABSTemporaryStream::SetSize(int64_t NewSize) { Inner().SetSize(NewSize); }

int64_t TABSTemporaryStream::Write(const void* Buffer, int64_t Count) {
  // The test adds Count to the size, not to the position, so overwriting counts as growth: with a
  // limit of 1048576 and 1048000 bytes held, rewriting 1000 bytes at position 0 still moves the
  // content.
  if (FInMemory && !FDisableTempFiles && FMemoryStream->Size() + Count > FMemoryLimit) {
    UnicodeString name = GetTemporaryFileName();
    auto file = std::make_unique<TABSFileStream>(name, fmCreate, true);
    // The file is filled completely before any member changes, so an exception up to this point
    // leaves the stream working in memory. The load puts the file back at its own old position, 0,
    // which is why the memory position is carried over separately.
    file->LoadFromStream(*FMemoryStream);
    file->SetPosition(FMemoryStream->Position());
    FFileName = name;
    FFileStream = std::move(file);
    // From here MemoryStream() returns null and FileStream() does not, so pointers obtained
    // earlier from MemoryStream() are dangling.
    FMemoryStream.reset();
    FInMemory = false;
  }
  return Inner().Write(Buffer, Count);
}

// ---- utility routines ----

void StreamWriteBuffer(const void* Buffer, int32_t Size, TStream& Stream, const TABSError& Step) {
  int64_t at = Stream.Position();
  int64_t n = Stream.Write(Buffer, Size);
  if (n != Size) throw EABSException(Step, {at, Stream.Size(), Size, n});
}

void StreamReadBuffer(void* Buffer, int32_t Size, TStream& Stream, const TABSError& Step) {
  int64_t at = Stream.Position();
  int64_t n = Stream.Read(Buffer, Size);
  if (n != Size) throw EABSException(Step, {at, Stream.Size(), Size, n});
}

void StreamSetPosition(TStream& Stream, const TABSError& Step, int64_t NewPosition) {
  int64_t before = Stream.Position();
  // A refused seek shows up as a different return value: a memory stream at 40 asked for -1
  // answers 40, and Step is raised.
  if (Stream.Seek(NewPosition, soBeginning) != NewPosition)
    throw EABSException(Step, {NewPosition, before, Stream.Size()});
}

UnicodeString GetTemporaryFileName() { return CreateTempFile(u"ZEV", u".tmp"); }

}  // namespace qd4
