// Raw deflate between streams, with the standard CRC-32 of the uncompressed
// bytes, and a ZIP archive written from entries held in memory.
//
// The data is RFC 1951 deflate without a zlib or gzip wrapper, as the ZIP
// format stores it.  The check value is the standard CRC-32 (reflected
// polynomial 0xEDB88320, register started with all bits set, final
// complement): what zlib's crc32 answers and what a ZIP entry carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/classes/Streams.h"

namespace qd4 {

QD4_DECLARE_EXCEPTION(EZipTVError, Exception)

// CRC-32 of Size bytes continued from Crc (0 to start).
uint32_t ZipCrc32(uint32_t Crc, const void* Data, size_t Size);

// Reads Count bytes from In's position, writes their deflate data at Out's
// position and answers their CRC-32.  Count 0 reads and writes nothing.
// Level is 0 (stored blocks) to 9; another level raises EZipTVError
// "Compression level N is out of range 0..9", a short In EReadError.
uint32_t DeflateStream(TStream& In, TStream& Out, int64_t Count, int Level);

// Reads deflate data from In's position until it ends, writes the bytes it
// codes at Out's position and answers their CRC-32.  In is left just after
// the compressed data.  Damaged data raises EZipTVError with zlib's reason,
// data that stops before its end EZipTVError "Compressed data is incomplete".
uint32_t InflateStream(TStream& In, TStream& Out);

// A ZIP archive written at a stream's position, one deflated entry at a
// time, for files that are themselves archives of parts.  Names are UTF-8
// with "/" between folders; entries carry no time (1980-01-01) and no
// attributes.  Finish writes the central directory; an archive left
// unfinished is not a valid archive.  Up to 65535 entries of under 4 GB.
class TZipArchiveWriter {
 public:
  explicit TZipArchiveWriter(TStream& Out, int Level = 6) : FOut(Out), FLevel(Level) {}
  void Add(const std::string& Name, const void* Data, size_t Size);
  void Add(const std::string& Name, const std::string& Data) { Add(Name, Data.data(), Data.size()); }
  void Finish();

 private:
  struct TEntry {
    std::string Name;
    uint32_t Crc, Packed, Size, Offset;
  };
  TStream& FOut;
  int FLevel;
  std::vector<TEntry> FEntries;
  bool FFinished = false;
};

}  // namespace qd4
