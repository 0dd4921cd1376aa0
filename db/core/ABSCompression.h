// Compression choice and buffer codecs.
//
// One entry point for the three codecs the engine offers for BLOB blocks and
// internal files: zlib (stream format), bzip2 and the engine's PPM coder.  The
// two buffer routines hide the codecs' conventions and exceptions behind a
// Boolean result; callers turn false into their own engine errors.
//
// Output buffers come from the process heap (std::malloc) and belong to the
// caller, who releases them with std::free, also after a false result.
#pragma once

#include <cstdint>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

namespace qd4 {

// Stored in BLOB descriptors and metadata: one byte.
enum TABSCompressionAlgorithm : uint8_t { acaNone = 0, acaZLIB = 1, acaBZIP = 2, acaPPM = 3 };

// Keywords, indexed by algorithm; the SQL export writes them as they stand.
extern const char* const CompressionAlgorithmNames[4];

enum TABSCompressionLevel : uint8_t { aclNone, aclFastest, aclNormal, aclMaximum };

// A table's default BLOB compression.  The mode (0..9) means: zlib level;
// bzip2 block size in 100,000-byte units (0 fails); PPM level (clamped 1..9).
struct TABSCompression {
  TABSCompressionAlgorithm CompressionAlgorithm = acaNone;
  uint8_t CompressionMode = 0;
  TABSCompressionLevel CompressionLevel = aclNone;
};

QD4_DECLARE_EXCEPTION(EZlibError, Exception)
QD4_DECLARE_EXCEPTION(ECompressionError, EZlibError)
QD4_DECLARE_EXCEPTION(EBZip2Error, Exception)
QD4_DECLARE_EXCEPTION(EBZCompressionError, EBZip2Error)
QD4_DECLARE_EXCEPTION(EBZDecompressionError, EBZip2Error)

// Compresses InSize bytes.  OutSize is 0 on entry to the codec; false at once
// for acaNone, InSize <= 0 and an unknown algorithm.  True only when the codec
// raised nothing and produced OutSize > 0 bytes, which OutBuf then holds
// exactly.  On false OutBuf is null or a block the caller frees.
bool CompressBuffer(TABSCompressionAlgorithm CompressionAlgorithm, uint8_t CompressionMode, const void* InBuf,
                    int32_t InSize, void*& OutBuf, int32_t& OutSize);

// Decompresses InSize bytes.  OutSize on entry is the expected size: a
// starting estimate for zlib and bzip2 (0 lets the codec choose), the exact
// size for PPM.  MaxOutSize >= 0 caps the output: data that expands beyond it
// fails, which guards against stored data that lies about its size.  True only
// when nothing was raised and OutSize > 0; on false OutBuf is null or a block
// the caller frees.
bool DecompressBuffer(TABSCompressionAlgorithm CompressionAlgorithm, const void* InBuf, int32_t InSize,
                      int32_t& OutSize, void*& OutBuf, int32_t MaxOutSize = -1);

// Text of the last zlib failure inside the two routines (the binding keeps no
// description, so it is empty); shared without a lock.
UnicodeString GetLastCompressionError();

// "zlib" -> acaZLIB, "Bzip" -> acaBZIP, ...; any other text gives acaNone.
TABSCompressionAlgorithm StrToCompressionAlgorithm(const UnicodeString& Text);

}  // namespace qd4
