// The request envelope between the host and its application server: the
// plain request body (fixed-width client header, command, parameter stream),
// the packed form of request and answer bodies (zlib, then AES-128 in ECB
// under the stream key, closed by a count block), and the stream key.  The
// client, the test server and the tool all read and write it here only;
// docs/request-envelope.md draws it with test vectors.
//
// Plain request body, text in the ANSI code page:
//   offset  size  field
//        0    19  client machine id, blanks on the left
//       19    10  client id, decimal, blanks on the left
//       29    10  session id, decimal, blanks on the left
//       39    10  algorithm id, decimal, blanks on the left
//       49     2  command length L, unsigned 16-bit little-endian
//       51     L  command
//     51+L  rest  parameter stream (absent when the caller gives none)
// A value longer than its field is written whole and moves what follows
// (only -2147483648 is longer than ten characters).
//
// Packed form: zlib stream (RFC 1950, level 6) of the bytes; its whole
// 16-byte blocks enciphered in order (AES-128, ECB); then one final block
// always: the 0..15 bytes left, zeros, and at offset 15 their count.  So a
// packed body is a non-zero multiple of 16 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/classes/Streams.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/UString.h"

namespace qd4 {

namespace envelope {
inline constexpr size_t HidWidth = 19;
inline constexpr size_t NumberWidth = 10;                         // client id, session id, algorithm id
inline constexpr size_t HeaderSize = HidWidth + 3 * NumberWidth;  // 49
inline constexpr size_t CommandLengthSize = 2;
inline constexpr size_t MaxCommandLength = 65535;
inline constexpr size_t BlockSize = 16;
inline constexpr size_t CountOffset = 15;  // in the final block
inline constexpr int ZlibLevel = 6;
inline constexpr size_t KeySize = 16;
}  // namespace envelope

// The 16-byte key of request and answer bodies.  Wiped when it goes; never
// shown or logged.
struct TStreamKey {
  std::array<uint8_t, envelope::KeySize> Bytes{};
  TStreamKey() = default;
  TStreamKey(const TStreamKey&) = default;
  TStreamKey& operator=(const TStreamKey&) = default;
  ~TStreamKey();
};

// The RIPEMD-128 digest of the pass phrase's ANSI bytes (lib row 50).
TStreamKey StreamKeyFromPassPhrase(AnsiStringView PassPhrase);
// 32 hexadecimal digits; EConvertError otherwise.
TStreamKey StreamKeyFromHex(std::string_view Hex);

// The 49-character header (more when a value is longer than its field).
AnsiString EncodeClientHeader(AnsiStringView Hid, int32_t Cid, int32_t Sid, int32_t Aid);

// Header, command length and command, then the stream's bytes.  A command
// longer than 65535 bytes raises EArgumentException before anything is built.
TBytes EncodeRequest(AnsiStringView Header, AnsiStringView Command, const void* Stream, size_t StreamSize);

// A plain request body taken apart (the server's side).
struct TDecodedRequest {
  AnsiString Hid;  // without its padding
  int32_t Cid = 0, Sid = 0, Aid = 0;
  AnsiString Command;
  TBytes Stream;
};
// EConvertError "Invalid request header" for a body too short, a number
// field that is not a decimal, or a command longer than the rest.
TDecodedRequest DecodeRequest(const void* Body, size_t Size);

// An answer larger than the limit its reader set: the HTTP body, or the
// bytes it unpacks to.  Nothing of it is kept.
QD4_DECLARE_EXCEPTION(EAnswerTooLarge, EInOutError)

// zlib (RFC 1950) of the bytes, any length, the empty input included.
TBytes ZlibCompress(const void* Data, size_t Size, int Level = envelope::ZlibLevel);
// One whole zlib stream and nothing after it, or EZlibError "Decompression
// error: ..." (a damaged, cut or trailing-data stream); nothing half-decoded.
// Inflating stops as soon as the output would pass Limit bytes, with
// EAnswerTooLarge: the output never takes more than Limit + 1 bytes.
TBytes ZlibDecompress(const void* Data, size_t Size, size_t Limit = SIZE_MAX);

// The cipher step alone: whole blocks, then the count block.
TBytes EncipherBlocks(const void* Data, size_t Size, const TStreamKey& Key);
// ECipherException "Invalid file format" for an empty body, a length that is
// not a multiple of 16, or a count byte above 15.
TBytes DecipherBlocks(const void* Data, size_t Size, const TStreamKey& Key);

// Both steps.  UnpackBytes raises what the two steps raise (Limit as in
// ZlibDecompress).
TBytes PackBytes(const void* Data, size_t Size, const TStreamKey& Key);
TBytes UnpackBytes(const void* Data, size_t Size, const TStreamKey& Key, size_t Limit = SIZE_MAX);
// The same on a body it takes over and deciphers in place (freed on return),
// for an answer that should not be held twice.
TBytes UnpackBytes(TBytes&& Packed, const TStreamKey& Key, size_t Limit = SIZE_MAX);

}  // namespace qd4
