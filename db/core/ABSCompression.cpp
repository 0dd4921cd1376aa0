/*
 * Runs zlib, bzip2 and the PPM coder behind two calls that report success as a bool.
 * CompressBuffer and DecompressBuffer filter out unusable arguments, dispatch on the algorithm,
 * and turn any exception from a codec into false. The zlib and bzip2 helpers build their output in
 * a THeapBlock and hand it over as their last step, so a failure midway frees the block and leaves
 * the caller's pointer null. On decompression OutSize is both input and output, so its entry value
 * must be read before it is overwritten. The last error text is the only state shared between
 * calls, and a mutex guards it.
 */
#include "db/core/ABSCompression.h"

#include <bzlib.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "db/core/ABSPPM.h"

namespace qd4 {

// The position is the enum value: StrToCompressionAlgorithm casts the index it finds, so the order
// must follow TABSCompressionAlgorithm.
const char* const CompressionAlgorithmNames[4] = {"NONE", "ZLIB", "BZIP", "PPM"};

namespace {

// Written by concurrent failures: a lock keeps the text whole (the last writer wins).
std::mutex LastErrorLock;
UnicodeString LastCompressionError;

void ClearLastCompressionError() {
  std::lock_guard<std::mutex> g(LastErrorLock);
  LastCompressionError.clear();
}

// Joins prefix and number, for example "error " and -5 into "error -5".
UnicodeString CodeText(const char* prefix, int code) {
  return AsciiToUnicode(std::string(prefix) + std::to_string(code));
}

// Grows a heap block, keeping its content; the old block stays valid (and owned
// by the caller) when growing fails.
void* Grow(void* p, size_t size) {
  // Asks for at least one byte, because realloc with size 0 may free the block and return null,
  // which would look like a failed allocation.
  void* q = std::realloc(p, size == 0 ? 1 : size);
  if (q == nullptr) throw std::bad_alloc();
  return q;
}

// Holds a heap block until Release hands it to the caller.
struct THeapBlock {
  void* P = nullptr;
  ~THeapBlock() { std::free(P); }
  // Clears P so that the destructor no longer frees the block; from here on the receiver owns it.
  void* Release() {
    void* r = P;
    P = nullptr;
    return r;
  }
};

void ZCompress(const void* in, int32_t inSize, int level, void*& outBuf, int32_t& outSize) {
  THeapBlock out;
  // Input plus a tenth plus 12, rounded up to a multiple of 256: 1000 bytes give 1112, hence 1280.
  size_t cap = (static_cast<size_t>(inSize) + inSize / 10 + 12 + 255) / 256 * 256;
  out.P = std::calloc(cap, 1);
  if (out.P == nullptr) throw std::bad_alloc();
  z_stream zs{};
  int rc = deflateInit(&zs, level);
  if (rc < 0) throw ECompressionError(CodeText("error ", rc));
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(in));
  zs.avail_in = static_cast<uInt>(inSize);
  zs.next_out = static_cast<Bytef*>(out.P);
  zs.avail_out = static_cast<uInt>(cap);
  for (;;) {
    rc = deflate(&zs, Z_FINISH);
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR only means that deflate ran out of room, so it leads to a larger buffer rather
    // than a failure.
    if (rc < 0 && rc != Z_BUF_ERROR) {
      deflateEnd(&zs);
      throw ECompressionError(CodeText("error ", rc));
    }
    // The count written so far is kept as an offset, because growing may move the block and
    // next_out must then be set again from the new address.
    size_t done = cap - zs.avail_out;
    cap += 256;
    out.P = Grow(out.P, cap);
    zs.next_out = static_cast<Bytef*>(out.P) + done;
    zs.avail_out = static_cast<uInt>(cap - done);
  }
  size_t total = zs.total_out;
  rc = deflateEnd(&zs);
  if (rc < 0) throw ECompressionError(CodeText("error ", rc));
  if (total > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw ECompressionError(u"error " + AsciiToUnicode(std::to_string(Z_BUF_ERROR)));
  out.P = Grow(out.P, total);
  outSize = static_cast<int32_t>(total);
  outBuf = out.Release();
}

// Raises nothing: a failure leaves OutBuf null and OutSize 0.
void ZDecompress(const void* in, int32_t inSize, int32_t& outSize, void*& outBuf, int64_t maxOut) {
  THeapBlock out;
  // The input size rounded up to 256, used as the first guess when no size is expected and as the
  // growth step: 300 bytes give 512.
  int64_t step = (static_cast<int64_t>(inSize) + 255) / 256 * 256;
  // Must read outSize before it is reset to 0 below, since it arrives holding the expected size.
  int64_t cap = outSize > 0 ? outSize : step;
  if (maxOut >= 0 && cap > maxOut + 1) cap = maxOut + 1;  // one byte more shows an overrun
  outBuf = nullptr;
  outSize = 0;
  out.P = std::malloc(static_cast<size_t>(cap));
  if (out.P == nullptr) return;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return;
  zs.next_in = static_cast<Bytef*>(const_cast<void*>(in));
  zs.avail_in = static_cast<uInt>(inSize);
  zs.next_out = static_cast<Bytef*>(out.P);
  zs.avail_out = static_cast<uInt>(cap);
  for (;;) {
    int rc = inflate(&zs, Z_NO_FLUSH);
    int64_t done = static_cast<int64_t>(zs.total_out);
    // Tested before the end of the stream, so a stream that finishes beyond the limit fails as
    // well.
    if (maxOut >= 0 && done > maxOut) break;
    if (rc == Z_STREAM_END) {
      inflateEnd(&zs);
      if (done > std::numeric_limits<int32_t>::max()) return;
      void* p = std::realloc(out.P, done == 0 ? 1 : static_cast<size_t>(done));
      // If trimming fails, the larger block is still valid and is handed over as it is.
      if (p != nullptr) out.P = p;
      outSize = static_cast<int32_t>(done);
      outBuf = out.Release();
      return;
    }
    // Truncated input ends here too: once the input is used up and no progress is possible,
    // inflate answers Z_BUF_ERROR.
    if (rc < 0) break;
    int64_t next = cap + step;
    if (maxOut >= 0 && next > maxOut + 1) next = maxOut + 1;
    // next no longer exceeds cap once the buffer has reached maxOut + 1, so the loop cannot go on
    // without gaining room.
    if (next <= cap || next > std::numeric_limits<int32_t>::max()) break;
    void* p = std::realloc(out.P, static_cast<size_t>(next));
    if (p == nullptr) break;
    out.P = p;
    cap = next;
    zs.next_out = static_cast<Bytef*>(out.P) + done;
    zs.avail_out = static_cast<uInt>(cap - done);
  }
  inflateEnd(&zs);
}

void BZCompress(const void* in, int32_t inSize, int blockSize, void*& outBuf, int32_t& outSize) {
  THeapBlock out;
  // One percent plus 600 bytes of headroom: 100000 bytes get 101600. The buffer is not grown and
  // retried here, so the estimate has to suffice.
  double est = std::nearbyint(static_cast<double>(inSize) * 1.01) + 600;
  auto cap = static_cast<unsigned int>(est);
  out.P = std::malloc(cap);
  if (out.P == nullptr) throw std::bad_alloc();
  unsigned int len = cap;
  int rc = BZ2_bzBuffToBuffCompress(static_cast<char*>(out.P), &len, static_cast<char*>(const_cast<void*>(in)),
                                    static_cast<unsigned int>(inSize), blockSize, 0, 0);
  if (rc < 0) throw EBZCompressionError(CodeText("error ", rc));
  out.P = Grow(out.P, len);
  outSize = static_cast<int32_t>(len);
  outBuf = out.Release();
}

void BZDecompress(const void* in, int32_t inSize, int32_t& outSize, void*& outBuf, int64_t maxOut) {
  THeapBlock out;
  // Guesses a tenfold expansion rounded up to 64 KiB: 10000 input bytes give 131072. Each retry
  // decompresses from the beginning, so a coarse step keeps the number of passes low.
  int64_t step = (static_cast<int64_t>(inSize) * 10 + 65535) / 65536 * 65536;
  int64_t cap = outSize > 0 ? outSize : step;
  // No extra byte is needed as in ZDecompress, because bzip2 reports an overrun itself with
  // BZ_OUTBUFF_FULL.
  if (maxOut >= 0 && cap > maxOut) cap = maxOut;
  outBuf = nullptr;
  outSize = 0;
  for (;;) {
    // Also ends the call when maxOut is 0, as cap is then 0 on the first pass.
    if (cap <= 0 || cap > std::numeric_limits<int32_t>::max())
      throw EBZDecompressionError(CodeText("error ", BZ_OUTBUFF_FULL));
    out.P = Grow(out.P, static_cast<size_t>(cap));
    unsigned int len = static_cast<unsigned int>(cap);
    int rc = BZ2_bzBuffToBuffDecompress(static_cast<char*>(out.P), &len, static_cast<char*>(const_cast<void*>(in)),
                                        static_cast<unsigned int>(inSize), 0, 0);
    if (rc == BZ_OUTBUFF_FULL) {
      if (maxOut >= 0 && cap >= maxOut) throw EBZDecompressionError(CodeText("error ", rc));
      cap += step;
      if (maxOut >= 0 && cap > maxOut) cap = maxOut;
      continue;
    }
    if (rc < 0) throw EBZDecompressionError(CodeText("error ", rc));
    outSize = static_cast<int32_t>(len);
    outBuf = out.Release();
    return;
  }
}

}  // namespace

bool CompressBuffer(TABSCompressionAlgorithm CompressionAlgorithm, uint8_t CompressionMode, const void* InBuf,
                    int32_t InSize, void*& OutBuf, int32_t& OutSize) {
  OutSize = 0;
  OutBuf = nullptr;
  if (CompressionAlgorithm == acaNone || InSize <= 0 || CompressionAlgorithm > acaPPM) return false;
  try {
    switch (CompressionAlgorithm) {
      // The inner handler clears the error text and rethrows; the outer one then turns the
      // exception into false.
      case acaZLIB: try { ZCompress(InBuf, InSize, CompressionMode, OutBuf, OutSize);
        } catch (...) {
          ClearLastCompressionError();
          throw;
        }
        break;
      case acaBZIP: BZCompress(InBuf, InSize, CompressionMode, OutBuf, OutSize); break;
      case acaPPM: PPMCompressBuffer(InBuf, InSize, OutBuf, CompressionMode, OutSize); break;
      default: return false;
    }
  } catch (...) {
    return false;
  }
  return OutSize > 0;
}

bool DecompressBuffer(TABSCompressionAlgorithm CompressionAlgorithm, const void* InBuf, int32_t InSize,
                      int32_t& OutSize, void*& OutBuf, int32_t MaxOutSize) {
  OutBuf = nullptr;
  // OutSize keeps the caller's value on this path, so the result, not OutSize, tells whether there
  // is data.
  if (CompressionAlgorithm == acaNone || InSize <= 0 || CompressionAlgorithm > acaPPM) return false;
  try {
    switch (CompressionAlgorithm) {
      case acaZLIB:
        ZDecompress(InBuf, InSize, OutSize, OutBuf, MaxOutSize);
        // ZDecompress does not throw on bad data, so a zero size is its only sign of failure.
        if (OutSize == 0) ClearLastCompressionError();
        break;
      case acaBZIP: BZDecompress(InBuf, InSize, OutSize, OutBuf, MaxOutSize); break;
      case acaPPM:
        // The coder never writes more than the expected size it is given.
        if (MaxOutSize >= 0 && OutSize > MaxOutSize) OutSize = MaxOutSize;
        PPMDecompressBuffer(InBuf, InSize, OutBuf, OutSize);
        break;
      default: return false;
    }
  } catch (...) {
    return false;
  }
  // Data that expands to zero bytes also counts as false.
  return OutSize > 0;
}

UnicodeString GetLastCompressionError() {
  std::lock_guard<std::mutex> g(LastErrorLock);
  return LastCompressionError;
}

// The ASCII letters are folded to upper case and matched against the whole keyword. Unknown text
// and "none" both give acaNone, so a caller cannot tell them apart by the result.
TABSCompressionAlgorithm StrToCompressionAlgorithm(const UnicodeString& Text) {
  std::string up;
  for (char16_t c : Text) {
    if (c > 0x7F) return acaNone;
    up += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  for (int i = 0; i < 4; ++i)
    if (up == CompressionAlgorithmNames[i]) return static_cast<TABSCompressionAlgorithm>(i);
  return acaNone;
}

}  // namespace qd4
