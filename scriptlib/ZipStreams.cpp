/*
 * Packs and unpacks raw deflate data between two streams with zlib, and computes the CRC-32 of the
 * uncompressed bytes on the way. Both directions refill the input buffer once zlib has emptied it,
 * offer a fresh output buffer, write what came out and stop at zlib's end mark. Packing is told
 * its byte count beforehand, while unpacking finds the end in the data itself.
 */
#include "scriptlib/ZipStreams.h"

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
    // Negative window bits select raw deflate without zlib's header and check value, so the
    // callers below compute the CRC themselves. When the start fails, the destructor does not run,
    // and zlib has already released its state.
    int rc = inflate ? inflateInit2(&Z, -MAX_WBITS) : deflateInit2(&Z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) throw EZipTVError(u"Cannot start the deflate coder");
  }
  ~TDeflater() {
    if (Inflate) inflateEnd(&Z);
    else deflateEnd(&Z);
  }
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
    // zlib takes a 32-bit length, so larger blocks go in slices of at most 1 GiB: 2.5 GiB becomes
    // 1, 1 and 0.5.
    const uInt n = static_cast<uInt>(std::min<size_t>(Size, 1u << 30));
    Crc = static_cast<uint32_t>(crc32(Crc, p, n));
    p += n;
    Size -= n;
  }
  return Crc;
}

uint32_t DeflateStream(TStream& In, TStream& Out, int64_t Count, int Level) {
  if (Level < 0 || Level > 9)
    throw EZipTVError(u"Compression level " + AsciiToUnicode(std::to_string(Level)) + u" is out of range 0..9");
  // Nothing is read or written in this case; 0 is also the CRC-32 of no bytes.
  if (Count <= 0) return 0;
  TDeflater d(false, Level);
  std::vector<uint8_t> in(kPiece), out(kPiece);
  uint32_t crc = 0;
  int64_t left = Count;
  int flush = Z_NO_FLUSH;
  do {
    // 70000 bytes are read as 32768, 32768 and 4464. The last read switches to Z_FINISH, after
    // which the loop only drains output until the end mark.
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
    // Z_BUF_ERROR passes because it means only that this call could make no progress; the next
    // round brings new input or output space.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      throw EZipTVError(u"Compressed data is damaged: " + ZlibReason(d.Z, rc));
    const size_t got = out.size() - d.Z.avail_out;
    crc = ZipCrc32(crc, out.data(), got);
    Out.WriteBuffer(out.data(), int64_t(got));
    // The step back needs an input stream that can seek: with 100 bytes of the buffer unused, it
    // moves back by 100.
    if (rc == Z_STREAM_END) {
      // Bytes read past the end of the compressed data are not ours.
      if (d.Z.avail_in > 0) In.Seek(-int64_t(d.Z.avail_in), soCurrent);
      return crc;
    }
  }
}

}  // namespace qd4
