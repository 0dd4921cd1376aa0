/*
 * Maps positions in a plain value onto a chain of separately compressed blocks, or straight onto
 * the underlying stream when the algorithm is acaNone. The constructor walks the chain once to
 * fill FHeaders; later calls find a block by dividing the position by the block size. FHeaders,
 * FUncompressedSize and the descriptor copy describe the same value and have to change together.
 * SetSize grows a value through Extend and Write, while Write calls SetSize to fill a gap before
 * its position. Block reads and writes seek to the block's recorded position first.
 */
#include "db/core/ABSBlobStream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/core/ABSCRC32.h"
#include "db/core/ABSException.h"
#include "db/core/ABSMemory.h"

namespace qd4 {

static_assert(std::endian::native == std::endian::little, "stored headers are read and written as they lie in memory");

// The constructor copies the result into the descriptor, so a changed number affects new values
// that name no block size and stored ones whose size is 0 or less; other stored values keep their
// own.
int32_t DefaultBLOBBlockSize(uint8_t CompressionMode) {
  if (CompressionMode == 0) return 102400;
  if (CompressionMode <= 3) return 524288;
  if (CompressionMode <= 6) return 1048576;
  return 1572864;
}

// Codec output on the process heap, released at scope end.
struct TABSCompressedBLOBStream::THeapBuf {
  void* P = nullptr;
  int32_t Size = 0;
  THeapBuf() = default;
  THeapBuf(THeapBuf&& o) noexcept : P(o.P), Size(o.Size) { o.P = nullptr; }
  // The swap hands the old buffer to the source, so out = THeapBuf() frees it when the temporary
  // dies at the end of that statement.
  THeapBuf& operator=(THeapBuf&& o) noexcept {
    std::swap(P, o.P);
    std::swap(Size, o.Size);
    return *this;
  }
  ~THeapBuf() { std::free(P); }
  const uint8_t* Bytes() const { return static_cast<const uint8_t*>(P); }
};

namespace {

// Compressed bytes read from the stream: an engine memory block.
struct TEngineBuf {
  void* P;
  explicit TEngineBuf(int64_t n) : P(EngineMemoryManager().GetMem(n)) {}
  // This also runs while another error unwinds, and an exception leaving a destructor would end
  // the program, so a failed release is swallowed.
  ~TEngineBuf() {
    try {
      EngineMemoryManager().FreeAndNillMem(P);
    } catch (...) {
    }
  }
};

}  // namespace

TABSCompressedBLOBStream::TABSCompressedBLOBStream(TStream* Stream, const TABSBLOBDescriptor& BLOBDescriptor,
                                                   bool ToCreate, bool ToRepair)
    : FRepair(ToRepair),
      FCompressionMode(BLOBDescriptor.CompressionMode),
      FCompressionAlgorithm(static_cast<TABSCompressionAlgorithm>(BLOBDescriptor.CompressionAlgorithm)),
      FCompressedStream(Stream),
      FBLOBDescriptor(BLOBDescriptor) {
  StreamSetPosition(*FCompressedStream, ABSErr::CannotSetStreamPositionBlobStreamCompressedBLOBStream,
                    FBLOBDescriptor.StartPosition);
  SetBlockSize(FBLOBDescriptor.BlockSize);
  FStartPosition = FBLOBDescriptor.StartPosition;
  if (FCompressionAlgorithm != acaNone) {
    if (ToCreate) {
      if (FBLOBDescriptor.BlockSize == 0) FBLOBDescriptor.BlockSize = DefaultBLOBBlockSize(FCompressionMode);
      // With no blocks LoadHeaders reads nothing, so bytes already lying at the start position are
      // not taken for headers.
      FBLOBDescriptor.NumBlocks = 0;
    }
    // A block size of 0 or less cannot describe stored blocks.
    if (FBLOBDescriptor.BlockSize <= 0) FBLOBDescriptor.BlockSize = DefaultBLOBBlockSize(FCompressionMode);
    // The final block size must be set before LoadHeaders, which rejects a header whose plain size
    // exceeds it.
    SetBlockSize(FBLOBDescriptor.BlockSize);
    FUncompressedSize = FCompressedSize = 0;
    LoadHeaders();
    FCurrentHeader = 0;
    FPosition = 0;
  } else {
    int64_t pos = FCompressedStream->Position();
    if (pos != FStartPosition)
      throw EABSException(ABSErr::CannotSetStreamPositionCompressedBLOBStream,
                          {FStartPosition, pos, FCompressedStream->Size()});
    if (ToCreate) {
      FUncompressedSize = FCompressedSize = 0;
    } else {
      // A raw value has no headers, so the descriptor is the only source of its length.
      FUncompressedSize = FCompressedSize = FBLOBDescriptor.UncompressedSize;
      int64_t size = FCompressedStream->Size();
      if (FUncompressedSize < 0) throw EABSException(ABSErr::InvalidBLOBValueSize, {FUncompressedSize});
      // With a stream of 1000 bytes, a start of 300 and a size of 800, only 700 bytes remain and
      // the value is refused; a repair opens it all the same.
      if (!ToRepair && size - FStartPosition < FUncompressedSize)
        throw EABSException(ABSErr::StreamSizeTooSmallCompressedBLOBStream, {size, FStartPosition + FUncompressedSize});
    }
  }
}

// Expects the stream to stand at FStartPosition. Only headers are read; the codec output between
// them is skipped by seeking, and both size totals are rebuilt from the headers.
void TABSCompressedBLOBStream::LoadHeaders() {
  FUncompressedSize = FCompressedSize = 0;
  int64_t pos = FCompressedStream->Position();
  if (pos != FStartPosition)
    throw EABSException(ABSErr::CannotSetStreamPositionLoadHeaders, {FStartPosition, pos, FCompressedStream->Size()});
  FHeaders.SetSize(0);
  for (int64_t i = 0; i < FBLOBDescriptor.NumBlocks; ++i) {
    int64_t p = FCompressedStream->Position(), size = FCompressedStream->Size();
    if (size - p < 20) {
      if (FRepair) {
        // Blocks 0 to i - 1 are already in FHeaders, so i is the new count: if the stream ends
        // inside the fourth header, i is 3 and three blocks remain.
        FBLOBDescriptor.NumBlocks = i;
        break;
      }
      throw EABSException(ABSErr::StreamSizeTooSmallLoadHeaders, {size, p + 20});
    }
    TABSCompressedStreamBlockHeader h;
    StreamReadBuffer(&h, 20, *FCompressedStream, ABSErr::CannotReadFromStreamLoadHeaders);
    // The sizes a header gives make the value's size before any block is
    // read: a header no write makes is damage, not a value.
    const bool sized = h.CompressedSize > 0 && h.CompressedSize <= size - p - 20 && h.UncompressedSize > 0 &&
                       h.UncompressedSize <= BlockSize();
    // Blocks must follow one another without gaps: a header at 500 with 1000 compressed bytes
    // needs the offset 1020, which puts the next one at 1520. The cast widens the sum before 20 is
    // added, so it cannot overflow 32 bits.
    if (!sized || h.OffsetToNextHeader != int64_t(h.CompressedSize) + 20) {
      if (FRepair) {
        FBLOBDescriptor.NumBlocks = i;
        break;
      }
      if (!sized) throw EABSException(ABSErr::CannotReadFromStreamDecompressBlock, {p + 20, size, h.CompressedSize, 0});
      throw EABSException(ABSErr::CannotSetStreamPositionCompressedBLOBStreamLoadHeaders,
                          {p + h.OffsetToNextHeader, p + 20, size});
    }
    FUncompressedSize += h.UncompressedSize;
    FCompressedSize += h.CompressedSize;
    // The position kept is that of the header; the codec output begins 20 bytes later.
    FHeaders.AppendItem(h, p);
    int64_t target = p + h.OffsetToNextHeader, after = FCompressedStream->Position();
    if (FCompressedStream->Seek(target, soBeginning) != target)
      throw EABSException(ABSErr::CannotSetStreamPositionCompressedBLOBStreamLoadHeaders,
                          {target, after, FCompressedStream->Size()});
  }
}

// The compressed total is summed anew because rewriting the last block changes its compressed
// size. 524,288 plain bytes held in 131,072 give a rate of 75; output larger than the input gives
// a negative rate. The 20-byte headers are not counted, and an empty value skips the division.
void TABSCompressedBLOBStream::RecomputeSizes() {
  if (FCompressionAlgorithm != acaNone && FUncompressedSize > 0) {
    FCompressedSize = 0;
    for (int64_t i = 0; i < FHeaders.ItemCount; ++i) FCompressedSize += FHeaders.Items[size_t(i)].CompressedSize;
    FCompressionRate = (1.0 - static_cast<double>(FCompressedSize) / static_cast<double>(FUncompressedSize)) * 100.0;
  } else {
    FCompressedSize = FUncompressedSize;
    FCompressionRate = 0;
  }
}

double TABSCompressedBLOBStream::CompressionRate() {
  RecomputeSizes();
  return FCompressionRate;
}

// Decompresses the whole block on each call and keeps no copy, so many small reads inside one
// block repeat the work. Index must be a valid entry of FHeaders.
TABSCompressedBLOBStream::THeapBuf TABSCompressedBLOBStream::DecompressBlock(int64_t Index) {
  const TABSCompressedStreamBlockHeader& h = FHeaders.Items[size_t(Index)];
  int64_t at = FHeaders.Positions[size_t(Index)] + 20;
  int64_t streamSize = FCompressedStream->Size();
  if (h.CompressedSize <= 0 || h.UncompressedSize <= 0 || h.UncompressedSize > BlockSize())
    throw EABSException(ABSErr::CannotReadFromStreamDecompressBlock, {at, streamSize, h.CompressedSize, 0});
  TEngineBuf in(h.CompressedSize);
  int64_t n = 0;
  // A failed seek leaves n at 0 and so ends in the same error as a short read.
  if (FCompressedStream->Seek(at, soBeginning) == at) n = FCompressedStream->Read(in.P, h.CompressedSize);
  if (n != h.CompressedSize)
    throw EABSException(ABSErr::CannotReadFromStreamDecompressBlock, {at, streamSize, h.CompressedSize, n});
  THeapBuf out;
  out.Size = h.UncompressedSize;
  // Stored data may not expand beyond what its header promises.
  if (!DecompressBuffer(FCompressionAlgorithm, in.P, h.CompressedSize, out.Size, out.P, h.UncompressedSize)) {
    // The count is saved first because the next line swaps in an empty buffer, which sets out.Size
    // to 0.
    int32_t produced = out.Size;
    out = THeapBuf();
    throw EABSException(ABSErr::DecompressBufferFailedDecompressBlock,
                        {static_cast<int>(FCompressionAlgorithm), h.CompressedSize, produced});
  }
  // A block of another length would shift the plain positions behind it, so a codec that reports
  // success is still checked against the header.
  if (out.Size != h.UncompressedSize) {
    int32_t produced = out.Size;
    out = THeapBuf();
    throw EABSException(ABSErr::DecompressBufferFailedCompressedBLOBStreamDecompressBlock,
                        {produced, h.UncompressedSize});
  }
  uint32_t crc = CalcCRC32(0, out.P, out.Size);
  if (crc != h.Crc32) {
    out = THeapBuf();
    throw EABSException(ABSErr::DecompressBufferFailedBlobStreamCompressedBLOBStreamDecompressBlock,
                        {static_cast<int32_t>(crc), static_cast<int32_t>(h.Crc32)});
  }
  return out;
}

// Fills the sizes and the CRC of the header in memory and writes nothing to the stream.
// OffsetToNextHeader is left to the caller, and after a failure the entry no longer describes the
// stored block.
TABSCompressedBLOBStream::THeapBuf TABSCompressedBLOBStream::CompressIntoHeader(int64_t Index, const void* Data,
                                                                                int32_t Size) {
  TABSCompressedStreamBlockHeader& h = FHeaders.Items[size_t(Index)];
  h.UncompressedSize = Size;
  h.Crc32 = CalcCRC32(0, Data, Size);
  THeapBuf out;
  bool ok = CompressBuffer(FCompressionAlgorithm, FCompressionMode, Data, Size, out.P, out.Size);
  // Stored before the failure branch empties out, because the error message reads the size from
  // the header.
  h.CompressedSize = out.Size;
  if (!ok) {
    out = THeapBuf();
    throw EABSException(ABSErr::CompressBufferFailed, {static_cast<int>(FCompressionAlgorithm),
                                                       static_cast<int>(FCompressionMode), Size, h.CompressedSize});
  }
  return out;
}

// Positions[Index] must be set beforehand. The new output may be longer than the old, so only the
// last block can be rewritten this way; a longer one in the middle would run over the next header.
// Afterwards the stream stands right behind the block, where Write places the next one.
void TABSCompressedBLOBStream::WriteBlockInPlace(int64_t Index, const void* Data, int32_t Size) {
  THeapBuf out = CompressIntoHeader(Index, Data, Size);
  TABSCompressedStreamBlockHeader& h = FHeaders.Items[size_t(Index)];
  h.OffsetToNextHeader = static_cast<int64_t>(h.CompressedSize) + 20;
  StreamSetPosition(*FCompressedStream, ABSErr::CannotSetStreamPositionWriteBlockInPlace,
                    FHeaders.Positions[size_t(Index)]);
  StreamWriteBuffer(&h, 20, *FCompressedStream, ABSErr::CannotWriteToStreamWriteBlockInPlace);
  StreamWriteBuffer(out.P, out.Size, *FCompressedStream,
                    ABSErr::CannotWriteToStreamCompressedBLOBStreamWriteBlockInPlace);
}

int64_t TABSCompressedBLOBStream::Read(void* Buffer, int64_t Count) {
  if (FCompressionAlgorithm == acaNone) {
    int64_t n = FCompressedStream->Read(Buffer, Count);
    // A raw read starts wherever the underlying stream stands, and FPosition is derived from it
    // afterwards, so moving that stream from outside moves this one too.
    FPosition = FCompressedStream->Position() - FStartPosition;
    return n;
  }
  if (Count <= 0 || FPosition >= FUncompressedSize) return 0;
  const int64_t bs = BlockSize();
  // With blocks of 102,400, position 250,000 falls in block 2 at offset 45,200. A read of 100,000
  // there takes 57,200 bytes from block 2 and 42,800 from block 3, if the value is long enough.
  FCurrentHeader = FPosition / bs;
  int64_t done = 0;
  auto* dst = static_cast<uint8_t*>(Buffer);
  while (FPosition < FUncompressedSize && done < Count) {
    if (FCurrentHeader >= FHeaders.ItemCount) throw EABSException(ABSErr::CannotReadFromStreamBlobStreamRead2, {0});
    THeapBuf block = DecompressBlock(FCurrentHeader);
    int64_t offset = FPosition % bs;
    int64_t n = std::min({bs - offset, Count - done, FUncompressedSize - FPosition, block.Size - offset});
    // LoadHeaders accepts a short block in mid-chain, so the offset can lie at or past the block's
    // end; raising an error here keeps the loop from going on without progress.
    if (n <= 0) throw EABSException(ABSErr::CannotReadFromStreamBlobStreamRead2, {n});
    std::memcpy(dst + done, block.Bytes() + offset, static_cast<size_t>(n));
    done += n;
    if (done < Count) ++FCurrentHeader;
    FPosition += n;
  }
  return done;
}

int64_t TABSCompressedBLOBStream::Write(const void* Buffer, int64_t Count) {
  int64_t done = 0;
  if (FCompressionAlgorithm == acaNone) {
    done = FCompressedStream->Write(Buffer, Count);
    // Everything from the start position to the end of the stream counts as the raw value.
    FUncompressedSize = FCompressedStream->Size() - FStartPosition;
    FPosition = FCompressedStream->Position() - FStartPosition;
  } else if (Count > 0 && FPosition >= FUncompressedSize) {
    if (FPosition > FUncompressedSize) {
      int64_t want = FPosition;
      // Fills the gap with zeros: size 100 and position 150 add 50 of them. Extend moves FPosition
      // back to the old end first, so the nested Write does not enter this branch again.
      SetSize(want);
      if (FPosition != want)
        throw EABSException(ABSErr::CannotSetStreamPositionWrite, {want, FPosition, FUncompressedSize});
      if (FUncompressedSize != want) throw EABSException(ABSErr::InvalidStreamSizeWrite, {FUncompressedSize, want});
    }
    const int64_t bs = BlockSize();
    const auto* src = static_cast<const uint8_t*>(Buffer);
    FCurrentHeader = FHeaders.ItemCount > 0 ? FHeaders.ItemCount - 1 : 0;
    // The position equals the value's size here, so r is the number of plain bytes in a partly
    // filled last block; 0 means that block is full or that none exists.
    int64_t r = FPosition % bs;
    if (r > 0) {
      THeapBuf last = DecompressBlock(FCurrentHeader);
      if (last.Size != r)
        throw EABSException(ABSErr::DecompressBufferFailedCompressedBLOBStreamDecompressBlock,
                            {last.Size, static_cast<int32_t>(r)});
      std::vector<uint8_t> block(static_cast<size_t>(bs));
      std::memcpy(block.data(), last.Bytes(), static_cast<size_t>(r));
      // Tops up the last block before new ones are added. With blocks of 102,400 and a size of
      // 250,000, r is 45,200; of 100,000 new bytes 57,200 go here and 42,800 are left.
      int64_t n = std::min(Count, bs - r);
      std::memcpy(block.data() + r, src, static_cast<size_t>(n));
      WriteBlockInPlace(FCurrentHeader, block.data(), static_cast<int32_t>(r + n));
      done = n;
      ++FCurrentHeader;
    }
    if (done < Count) {
      // Back to the block just rewritten: its compressed length has changed, and the next header's
      // place follows from its new offset.
      if (r > 0) --FCurrentHeader;
      int64_t next = FHeaders.ItemCount > 0 ? FHeaders.Positions[size_t(FCurrentHeader)] +
                                                  FHeaders.Items[size_t(FCurrentHeader)].OffsetToNextHeader
                                            : FStartPosition;
      FCurrentHeader = FHeaders.ItemCount;
      // Rounds up to whole blocks: 42,800 bytes left give (42,800 + 102,399) / 102,400 = 1 new
      // header.
      FHeaders.SetSize(FHeaders.ItemCount + (Count - done + bs - 1) / bs);
      StreamSetPosition(*FCompressedStream, ABSErr::CannotSetStreamPositionCompressedBLOBStreamWrite, next);
      while (done < Count) {
        int64_t n = std::min(Count - done, bs);
        // WriteBlockInPlace seeks to this recorded position, so it has to be set before the call.
        FHeaders.Positions[size_t(FCurrentHeader)] = FCompressedStream->Position();
        WriteBlockInPlace(FCurrentHeader, src + done, static_cast<int32_t>(n));
        done += n;
        ++FCurrentHeader;
      }
    }
    // The totals move only after all blocks are written; an exception before this leaves them
    // behind FHeaders.
    FUncompressedSize += done;
    FPosition += done;
    FBLOBDescriptor.NumBlocks = FHeaders.ItemCount;
  }
  FBLOBDescriptor.UncompressedSize = FUncompressedSize;
  RecomputeSizes();
  return done;
}

int64_t TABSCompressedBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target = FPosition;
  switch (Origin) {
    case soBeginning: target = Offset; break;
    case soCurrent: target = FPosition + Offset; break;
    case soEnd: target = FUncompressedSize + Offset; break;
  }
  if (FCompressionAlgorithm != acaNone) {
    // A compressed value may be positioned past its end without touching the stream; Read then
    // returns 0 and Write fills the gap.
    FPosition = target <= 0 ? 0 : target;
  } else {
    FPosition = FCompressedStream->Seek(FStartPosition + target, soBeginning) - FStartPosition;
  }
  return FPosition;
}

void TABSCompressedBLOBStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  if (FCompressionAlgorithm != acaNone) {
    if (NewSize > FUncompressedSize) Extend(NewSize);
    else if (NewSize < FUncompressedSize) Truncate(NewSize);
  } else {
    FCompressedStream->SetSize(FStartPosition + NewSize);
  }
  // Truncate leaves FUncompressedSize alone, so it is set here, before RecomputeSizes divides by
  // it.
  FUncompressedSize = NewSize;
  FBLOBDescriptor.UncompressedSize = NewSize;
  RecomputeSizes();
  if (FPosition > NewSize) FPosition = NewSize;
}

void TABSCompressedBLOBStream::Extend(int64_t NewSize) {
  // Appending requires the position to be at the end. It stays at the new end afterwards, which
  // Write checks after filling a gap.
  FPosition = FUncompressedSize;
  int64_t e = NewSize - FUncompressedSize;
  if (e <= 0) throw EABSException(ABSErr::InvalidExtensionSize, {NewSize, FUncompressedSize, e});
  // One block of zeros at most is held: growing by 1,000,000 with blocks of 524,288 writes 524,288
  // and then 475,712 bytes.
  std::vector<uint8_t> zeros(static_cast<size_t>(std::min<int64_t>(e, BlockSize())), 0);
  while (FUncompressedSize < NewSize) {
    int64_t chunk = std::min<int64_t>(NewSize - FUncompressedSize, static_cast<int64_t>(zeros.size()));
    int64_t at = FPosition;
    int64_t n = Write(zeros.data(), chunk);
    if (n != chunk) throw EABSException(ABSErr::CannotWriteToStreamExtend, {at, FUncompressedSize, chunk, n});
  }
}

void TABSCompressedBLOBStream::Truncate(int64_t NewSize) {
  const int64_t bs = BlockSize();
  int64_t q = NewSize / bs, r = NewSize % bs;
  // Blocks of 102,400 cut to 250,000 give q = 2, r = 45,200 and three blocks kept; a cut to
  // 204,800 keeps two and leaves the stream's length as it is.
  int64_t keep = q + (r > 0 ? 1 : 0);
  THeapBuf out;
  if (r > 0) {
    // The cut block has to be read and recompressed before the stream is shortened, because
    // SetSize below removes its stored bytes. DecompressBlock also needs the old header, which
    // CompressIntoHeader overwrites.
    THeapBuf block = DecompressBlock(q);
    out = CompressIntoHeader(q, block.P, static_cast<int32_t>(r));
  }
  FBLOBDescriptor.NumBlocks = keep;
  FHeaders.SetSize(keep);
  if (r > 0) {
    int64_t end = FHeaders.Positions[size_t(q)];
    FCompressedStream->SetSize(end);
    int64_t size = FCompressedStream->Size();
    if (size != end) throw EABSException(ABSErr::InvalidStreamSizeTruncate, {size, end});
    StreamSetPosition(*FCompressedStream, ABSErr::CannotSetStreamPositionTruncate, end);
    TABSCompressedStreamBlockHeader& h = FHeaders.Items[size_t(q)];
    h.OffsetToNextHeader = static_cast<int64_t>(h.CompressedSize) + 20;
    FHeaders.Positions[size_t(q)] = end;
    if (FCompressedStream->Write(&h, 20) != 20) throw EABSException(ABSErr::ErrorWritingToStreamTruncate);
    if (FCompressedStream->Write(out.P, out.Size) != out.Size)
      throw EABSException(ABSErr::ErrorWritingToStreamCompressedBLOBStreamTruncate);
  }
}

}  // namespace qd4
