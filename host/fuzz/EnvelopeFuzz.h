// The request envelope as a fuzz entry point: any bytes are taken apart as a
// plain request body (the server's side) and as a packed body under a fixed
// stream key (deciphered, then inflated), and each as a bare zlib stream.
// What decodes is encoded again and must decode to the same thing.  The
// envelope's own errors (EConvertError, ECipherException, EZlibError) are
// expected answers; anything else (a crash, another exception, a round trip
// that changes the value) is a fault.  Shared by the libFuzzer program and
// the corpus replay in the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/RequestEnvelope.h"
#include "platform/rtl/Exceptions.h"

namespace qd4 {

inline void FuzzEnvelope(const uint8_t* Data, size_t Size) {
  try {
    const TDecodedRequest r = DecodeRequest(Data, Size);
    const AnsiString header = EncodeClientHeader(r.Hid, r.Cid, r.Sid, r.Aid);
    const TBytes body = EncodeRequest(header, r.Command, r.Stream.data(), r.Stream.size());
    const TDecodedRequest back = DecodeRequest(body.data(), body.size());
    if (back.Hid != r.Hid || back.Cid != r.Cid || back.Sid != r.Sid || back.Aid != r.Aid || back.Command != r.Command ||
        back.Stream != r.Stream)
      std::abort();
  } catch (const Exception&) {
  }
  const TStreamKey key = StreamKeyFromHex("00112233445566778899aabbccddeeff");
  try {
    const TBytes plain = UnpackBytes(Data, Size, key);
    const TBytes packed = PackBytes(plain.data(), plain.size(), key);
    if (UnpackBytes(packed.data(), packed.size(), key) != plain) std::abort();
  } catch (const Exception&) {
  }
  try {
    const TBytes plain = ZlibDecompress(Data, Size);
    const TBytes packed = ZlibCompress(plain.data(), plain.size());
    if (ZlibDecompress(packed.data(), packed.size()) != plain) std::abort();
  } catch (const Exception&) {
  }
}

}  // namespace qd4
