// The compressed BLOB stream: a BLOB value as an ordinary engine stream over
// the run of bytes the storage keeps for it in some underlying stream.
//
// Stored layout from StartPosition, for a compressed algorithm: NumBlocks
// times (20-byte TABSCompressedStreamBlockHeader, codec output).  Every block
// but the last holds exactly BlockSize plain bytes; the CRC-32 of each plain
// block sits in its header and is checked when the block is decompressed.
// With acaNone the value is UncompressedSize raw bytes.  Bytes after the last
// block (left by a truncation on a block boundary) are not part of the value.
//
// A compressed value is only appended to: a write inside it writes nothing.
// Reads decompress each block they touch; appends recompress the last block;
// truncation recompresses the block it cuts.  Every failure is EABSException
// (codes 10079-10103); the caller then discards the stream.
#pragma once

#include <cstdint>

#include "db/core/ABSArrays.h"
#include "db/core/ABSCompression.h"
#include "db/core/ABSStreams.h"

namespace qd4 {

// Kept by the storage with the record; 32 bytes, little-endian.
#pragma pack(push, 1)
struct TABSBLOBDescriptor {
  int32_t BlockSize;         // 0 in a new descriptor: chosen by the mode
  int64_t NumBlocks;         // stored blocks (compressed algorithms)
  int64_t UncompressedSize;  // size of the plain value
  int64_t StartPosition;     // first header (or first raw byte) in the stream
  uint8_t CompressionAlgorithm;
  uint8_t CompressionMode;
  uint8_t Reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(TABSBLOBDescriptor) == 32);

// Block size of a new compressed value by mode: 0 -> 102,400; 1-3 -> 524,288;
// 4-6 -> 1,048,576; 7 and above -> 1,572,864.
int32_t DefaultBLOBBlockSize(uint8_t CompressionMode);

class TABSCompressedBLOBStream : public TABSStream {
 public:
  // Stream must outlive this object.  ToCreate starts an empty value;
  // ToRepair loads what can be loaded of a header chain that was cut off (the
  // value then ends after the last complete header).
  TABSCompressedBLOBStream(TStream* Stream, const TABSBLOBDescriptor& BLOBDescriptor, bool ToCreate, bool ToRepair);
  ~TABSCompressedBLOBStream() override = default;

  TStream* CompressedStream() const { return FCompressedStream; }
  TABSCompressionAlgorithm CompressionAlgorithm() const { return FCompressionAlgorithm; }
  uint8_t CompressionMode() const { return FCompressionMode; }
  // The working copy, kept current; the caller stores it back after writing.
  const TABSBLOBDescriptor& BLOBDescriptor() const { return FBLOBDescriptor; }
  // Percent saved, (1 - compressed / plain) * 100; 0 for raw or empty values.
  double CompressionRate();
  // Size of the whole underlying stream.
  int64_t CompressedSize() { return FCompressedStream->Size(); }
  const TABSCompressedStreamBlockHeadersArray& Headers() const { return FHeaders; }

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return FUncompressedSize; }
  void SetSize(int64_t NewSize) override;

 private:
  struct THeapBuf;
  void LoadHeaders();
  void RecomputeSizes();
  THeapBuf DecompressBlock(int64_t Index);
  THeapBuf CompressIntoHeader(int64_t Index, const void* Data, int32_t Size);
  void WriteBlockInPlace(int64_t Index, const void* Data, int32_t Size);
  void Extend(int64_t NewSize);
  void Truncate(int64_t NewSize);

  bool FRepair;
  TABSCompressedStreamBlockHeadersArray FHeaders;
  int64_t FUncompressedSize = 0;
  int64_t FCompressedSize = 0;
  int64_t FStartPosition = 0;
  int64_t FCurrentHeader = 0;
  int64_t FPosition = 0;
  uint8_t FCompressionMode;
  TABSCompressionAlgorithm FCompressionAlgorithm;
  double FCompressionRate = 0;
  TStream* FCompressedStream;
  TABSBLOBDescriptor FBLOBDescriptor;
};

}  // namespace qd4
