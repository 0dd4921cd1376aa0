/*
 * Moves data through zlib in pieces of 32768 bytes, so a long stream is packed or unpacked with
 * two fixed buffers, and builds ZIP records in strings, low byte first. Both coders own a raw zlib
 * state and loop until it reports the end of the data, taking the CRC of the plain bytes as they
 * pass. The archive writer deflates an entry into memory first, because the local header that goes
 * out before the data carries the packed size. Each Add remembers where its header began, and
 * Finish turns these records into the central directory, after which no entry is accepted.
 */
#include "platform/classes/ZipStreams.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace qd4 {

namespace {

constexpr int64_t kPiece = 32768;

// zlib's z_stream with its end call on every path.
struct TDeflater {
  z_stream Z{};
  bool Inflate;
  explicit TDeflater(bool inflate, int level = 0) : Inflate(inflate) {
    // The negative window size selects raw deflate, without the zlib header and trailer. A throw
    // from here skips the destructor, and nothing leaks, since zlib frees its own state when an
    // init call fails.
    int rc =
        inflate ? inflateInit2(&Z, -MAX_WBITS) : deflateInit2(&Z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) throw EZipTVError(u"Cannot start the deflate coder");
  }
  ~TDeflater() {
    if (Inflate) inflateEnd(&Z);
    else deflateEnd(&Z);
  }
  // zlib's inner state points back to its z_stream, and a copy would end the same state twice.
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
};

UnicodeString ZlibReason(const z_stream& z, int rc) {
  const char* m = z.msg ? z.msg : zError(rc);
  return AsciiToUnicode(m ? m : "unknown error");
}

}  // namespace

uint32_t ZipCrc32(uint32_t Crc, const void* Data, size_t Size) {
  const auto* p = static_cast<const Bytef*>(Data);
  while (Size > 0) {
    // zlib counts in uInt, narrower than size_t on 64-bit builds: 2.5 GiB goes in as 1, 1 and 0.5
    // GiB, each step continuing the CRC of the one before.
    const uInt n = static_cast<uInt>(std::min<size_t>(Size, 1u << 30));
    Crc = static_cast<uint32_t>(crc32(Crc, p, n));
    p += n;
    Size -= n;
  }
  return Crc;
}

uint32_t DeflateStream(TStream& In, TStream& Out, int64_t Count, int Level) {
  // Checked before Count, so a bad level raises even when there is nothing to pack.
  if (Level < 0 || Level > 9)
    throw EZipTVError(u"Compression level " + AsciiToUnicode(std::to_string(Level)) + u" is out of range 0..9");
  if (Count <= 0) return 0;
  TDeflater d(false, Level);
  std::vector<uint8_t> in(kPiece), out(kPiece);
  uint32_t crc = 0;
  int64_t left = Count;
  int flush = Z_NO_FLUSH;
  do {
    // For Count 40000 the first pass reads 32768 bytes and leaves 7232; the second reads those and
    // switches to Z_FINISH. From then on nothing is read, and further passes only drain zlib's
    // output until Z_STREAM_END.
    if (d.Z.avail_in == 0 && flush == Z_NO_FLUSH) {
      const int64_t n = std::min(left, kPiece);
      In.ReadBuffer(in.data(), n);
      crc = ZipCrc32(crc, in.data(), size_t(n));
      left -= n;
      d.Z.next_in = in.data();
      d.Z.avail_in = uInt(n);
      if (left == 0) flush = Z_FINISH;
    }
    d.Z.next_out = out.data();
    d.Z.avail_out = uInt(out.size());
    const int rc = deflate(&d.Z, flush);
    if (rc == Z_STREAM_ERROR) throw EZipTVError(u"Deflate failed: " + ZlibReason(d.Z, rc));
    Out.WriteBuffer(out.data(), int64_t(out.size() - d.Z.avail_out));
    if (rc == Z_STREAM_END) break;
  } while (true);
  return crc;
}

uint32_t InflateStream(TStream& In, TStream& Out) {
  TDeflater d(true);
  std::vector<uint8_t> in(kPiece), out(kPiece);
  uint32_t crc = 0;
  for (;;) {
    if (d.Z.avail_in == 0) {
      const int64_t n = In.Read(in.data(), kPiece);
      if (n <= 0) throw EZipTVError(u"Compressed data is incomplete");
      d.Z.next_in = in.data();
      d.Z.avail_in = uInt(n);
    }
    d.Z.next_out = out.data();
    d.Z.avail_out = uInt(out.size());
    const int rc = inflate(&d.Z, Z_NO_FLUSH);
    // Z_BUF_ERROR means only that this call could make no progress, so it does not end the loop.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      throw EZipTVError(u"Compressed data is damaged: " + ZlibReason(d.Z, rc));
    const size_t got = out.size() - d.Z.avail_out;
    crc = ZipCrc32(crc, out.data(), got);
    Out.WriteBuffer(out.data(), int64_t(got));
    // If the last read brought 32768 bytes and the coder used 30000, In moves back 2768, so In
    // must be able to seek.
    if (rc == Z_STREAM_END) {
      // Bytes read past the end of the compressed data are not ours.
      if (d.Z.avail_in > 0) In.Seek(-int64_t(d.Z.avail_in), soCurrent);
      return crc;
    }
  }
}

namespace {

// Low byte first: 0x04034B50 comes out of Put32 as 50 4B 03 04.
void Put16(std::string& b, uint32_t v) {
  b += char(v & 0xFF);
  b += char((v >> 8) & 0xFF);
}
void Put32(std::string& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// The day is in the low five bits and the month in the next four, with years counted from 1980
// above them: 1 * 32 + 1 = 0x21.
constexpr uint32_t kDosDate1980 = 0x21;  // 1980-01-01, time 00:00
constexpr uint32_t kNamesAreUtf8 = 0x800;

}  // namespace

void TZipArchiveWriter::Add(const std::string& Name, const void* Data, size_t Size) {
  if (FFinished) throw EZipTVError(u"The archive is finished");
  if (FEntries.size() >= 0xFFFF || Size >= 0xFFFFFFFFu || Name.size() > 0xFFFF)
    throw EZipTVError(u"Too large for a plain ZIP archive");
  TMemoryStream in, packed;
  in.WriteBuffer(Data, int64_t(Size));
  in.SetPosition(0);
  const uint32_t crc = DeflateStream(in, packed, int64_t(Size), FLevel);
  // DeflateStream writes nothing for a zero count, so an empty entry is marked as stored (method
  // 0) with CRC and sizes 0.
  const bool deflated = Size > 0;
  // The position is taken before the header is written, because the directory has to point at the
  // header and not at the data.
  TEntry e{Name, crc, uint32_t(deflated ? packed.Size() : 0), uint32_t(Size), uint32_t(FOut.Position())};
  std::string h;
  Put32(h, 0x04034B50);
  Put16(h, 20);
  Put16(h, kNamesAreUtf8);
  Put16(h, deflated ? 8 : 0);
  Put16(h, 0);
  Put16(h, kDosDate1980);
  Put32(h, e.Crc);
  Put32(h, e.Packed);
  Put32(h, e.Size);
  Put16(h, uint32_t(Name.size()));
  Put16(h, 0);
  h += Name;
  FOut.WriteBuffer(h.data(), int64_t(h.size()));
  if (deflated) FOut.WriteBuffer(packed.Memory(), packed.Size());
  FEntries.push_back(std::move(e));
}

void TZipArchiveWriter::Finish() {
  if (FFinished) return;
  FFinished = true;
  const uint32_t start = uint32_t(FOut.Position());
  std::string d;
  for (const TEntry& e : FEntries) {
    Put32(d, 0x02014B50);
    Put16(d, 20);
    Put16(d, 20);
    Put16(d, kNamesAreUtf8);
    // Has to follow the same rule as Add, so that both headers of an entry name the same method.
    Put16(d, e.Size > 0 ? 8 : 0);
    Put16(d, 0);
    Put16(d, kDosDate1980);
    Put32(d, e.Crc);
    Put32(d, e.Packed);
    Put32(d, e.Size);
    Put16(d, uint32_t(e.Name.size()));
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put16(d, 0);
    Put32(d, 0);
    Put32(d, e.Offset);
    d += e.Name;
  }
  // Taken before the end record joins the same string, which would otherwise be counted as part of
  // the directory.
  const uint32_t dirSize = uint32_t(d.size());
  Put32(d, 0x06054B50);
  Put16(d, 0);
  Put16(d, 0);
  Put16(d, uint32_t(FEntries.size()));
  Put16(d, uint32_t(FEntries.size()));
  Put32(d, dirSize);
  Put32(d, start);
  Put16(d, 0);
  FOut.WriteBuffer(d.data(), int64_t(d.size()));
}

}  // namespace qd4
