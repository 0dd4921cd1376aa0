#include "host/RequestEnvelope.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <string>

#include "db/core/ABSCipher.h"
#include "db/core/ABSCipherClasses.h"
#include "db/core/ABSCompression.h"
#include "db/core/ABSHash.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace qd4 {

using namespace envelope;

namespace {

// zlib takes 32-bit counts: bigger buffers go in pieces of this size.
constexpr size_t ZPiece = size_t(1) << 30;

AnsiString PadLeft(const std::string& s, size_t width) {
  AnsiString r;
  if (s.size() < width) r.append(width - s.size(), ' ');
  r.append(s.data(), s.size());
  return r;
}

[[noreturn]] void BadHeader() { throw EConvertError(u"Invalid request header"); }
[[noreturn]] void BadFormat() { throw ECipherException(u"Invalid file format", 0); }
[[noreturn]] void ZError(const z_stream& zs, int rc) {
  std::string m = zs.msg                            ? zs.msg
                  : rc == Z_BUF_ERROR || rc == Z_OK ? "unexpected end of stream"
                                                    : "code " + std::to_string(rc);
  throw EZlibError(u"Decompression error: " + AsciiToUnicode(m));
}

[[noreturn]] void TooLarge(size_t Limit) {
  throw EAnswerTooLarge(Format(u"The unpacked data is larger than %d bytes", {static_cast<int64_t>(Limit)}));
}

// A number field: blanks, then an optional "-" and digits, up to its end.
int32_t ReadNumber(const char* p, size_t n) {
  size_t i = 0;
  while (i < n && p[i] == ' ') ++i;
  if (i == n) BadHeader();
  bool neg = p[i] == '-';
  if (neg && ++i == n) BadHeader();
  int64_t v = 0;
  for (; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') BadHeader();
    v = v * 10 + (p[i] - '0');
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) BadHeader();
  }
  v = neg ? -v : v;
  if (v > std::numeric_limits<int32_t>::max()) BadHeader();
  return static_cast<int32_t>(v);
}

// Width of the number field at p: ten characters, or eleven for the one
// value that needs them; no ten-character field can start with "8", so a
// digit after a full "-214748364" belongs to it.
size_t NumberFieldWidth(const char* p, size_t avail) {
  if (avail > NumberWidth && std::memcmp(p, "-214748364", NumberWidth) == 0 && p[NumberWidth] == '8')
    return NumberWidth + 1;
  return NumberWidth;
}

// The cipher keyed with the last key used on this thread: one key serves
// every request of a process, and its schedule costs as much as packing a
// small request.
TCipher_Rijndael& KeyedCipher(const TStreamKey& key) {
  struct TKeyed {
    TCipher_Rijndael C;
    TStreamKey K;
    bool Ready = false;
  };
  thread_local TKeyed kept;
  if (!kept.Ready || kept.K.Bytes != key.Bytes) {
    kept.C.Init(key.Bytes.data(), KeySize, nullptr);
    kept.K = key;
    kept.Ready = true;
  }
  return kept.C;
}

}  // namespace

TStreamKey::~TStreamKey() { SecureFill(Bytes.data(), Bytes.size(), 0); }

TStreamKey StreamKeyFromPassPhrase(AnsiStringView PassPhrase) {
  THash_RipeMD128 h;
  h.Init();
  h.Calc(PassPhrase.data(), static_cast<int32_t>(PassPhrase.size()));
  h.Done();
  TStreamKey k;
  std::memcpy(k.Bytes.data(), h.DigestKey(), KeySize);
  h.Init();  // the digest does not stay in the hash object
  return k;
}

TStreamKey StreamKeyFromHex(std::string_view Hex) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  TStreamKey k;
  bool ok = Hex.size() == 2 * KeySize;
  for (size_t i = 0; ok && i < KeySize; ++i) {
    int hi = digit(Hex[2 * i]), lo = digit(Hex[2 * i + 1]);
    ok = hi >= 0 && lo >= 0;
    k.Bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  if (!ok) throw EConvertError(u"The stream key must be 32 hexadecimal digits");
  return k;
}

AnsiString EncodeClientHeader(AnsiStringView Hid, int32_t Cid, int32_t Sid, int32_t Aid) {
  AnsiString r;
  if (Hid.size() < HidWidth) r.append(HidWidth - Hid.size(), ' ');
  r += Hid;
  for (int32_t v : {Cid, Sid, Aid}) r += PadLeft(std::to_string(v), NumberWidth);
  return r;
}

TBytes EncodeRequest(AnsiStringView Header, AnsiStringView Command, const void* Stream, size_t StreamSize) {
  if (Command.size() > MaxCommandLength)
    throw EArgumentException(
        Format(u"Команда запроса длиннее %d байт: %d", {int32_t(MaxCommandLength), int64_t(Command.size())}));
  TBytes r;
  r.reserve(Header.size() + CommandLengthSize + Command.size() + StreamSize);
  r.insert(r.end(), Header.begin(), Header.end());
  r.push_back(static_cast<uint8_t>(Command.size() & 0xFF));
  r.push_back(static_cast<uint8_t>(Command.size() >> 8));
  r.insert(r.end(), Command.begin(), Command.end());
  if (StreamSize > 0) {
    auto* s = static_cast<const uint8_t*>(Stream);
    r.insert(r.end(), s, s + StreamSize);
  }
  return r;
}

TDecodedRequest DecodeRequest(const void* Body, size_t Size) {
  const char* p = static_cast<const char*>(Body);
  if (Size < HeaderSize + CommandLengthSize) BadHeader();
  TDecodedRequest r;
  size_t h = 0;
  while (h < HidWidth && p[h] == ' ') ++h;
  r.Hid.assign(p + h, HidWidth - h);
  size_t at = HidWidth;
  int32_t* fields[3] = {&r.Cid, &r.Sid, &r.Aid};
  for (int32_t* f : fields) {
    size_t w = NumberFieldWidth(p + at, Size - at);
    if (Size - at < w + CommandLengthSize) BadHeader();
    *f = ReadNumber(p + at, w);
    at += w;
  }
  size_t len = static_cast<uint8_t>(p[at]) | size_t(static_cast<uint8_t>(p[at + 1])) << 8;
  at += CommandLengthSize;
  if (Size - at < len) BadHeader();
  r.Command.assign(p + at, len);
  at += len;
  r.Stream.assign(reinterpret_cast<const uint8_t*>(p) + at, reinterpret_cast<const uint8_t*>(p) + Size);
  return r;
}

namespace {

// A deflate state kept per thread for the envelope's level: a new state
// costs a quarter of a megabyte of fresh memory, more than packing a small
// request does.
struct TDeflater {
  z_stream Z{};
  bool Ready = false;
  ~TDeflater() {
    if (Ready) deflateEnd(&Z);
  }
};

}  // namespace

TBytes ZlibCompress(const void* Data, size_t Size, int Level) {
  thread_local TDeflater kept;
  TDeflater fresh;
  TDeflater& d = Level == ZlibLevel ? kept : fresh;
  if (d.Ready) {
    deflateReset(&d.Z);
  } else {
    d.Z = z_stream{};
    if (deflateInit(&d.Z, Level) != Z_OK) throw ECompressionError(u"Compression error: deflateInit");
    d.Ready = true;
  }
  z_stream& zs = d.Z;
  zs.next_in = nullptr;
  zs.avail_in = 0;
  TBytes out(deflateBound(&zs, static_cast<uLong>(std::min(Size, ZPiece))) + (Size / ZPiece + 1) * 64);
  const auto* in = static_cast<const Bytef*>(Data);
  size_t left = Size;
  int rc;
  do {
    size_t piece = std::min(left, ZPiece);
    zs.next_in = const_cast<Bytef*>(in);
    zs.avail_in = static_cast<uInt>(piece);
    in += piece;
    left -= piece;
    int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      if (zs.total_out == out.size()) out.resize(out.size() * 2);
      size_t done = zs.total_out;
      size_t room = std::min(out.size() - done, ZPiece);
      zs.next_out = out.data() + done;
      zs.avail_out = static_cast<uInt>(room);
      rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) {
        deflateEnd(&zs);
        d.Ready = false;
        throw ECompressionError(u"Compression error");
      }
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  } while (left > 0);
  out.resize(zs.total_out);
  return out;
}

TBytes ZlibDecompress(const void* Data, size_t Size, size_t Limit) {
  // The inflate state is kept per thread, as the deflate state is.
  struct TInflater {
    z_stream Z{};
    bool Ready = false;
    ~TInflater() {
      if (Ready) inflateEnd(&Z);
    }
  };
  thread_local TInflater kept;
  if (kept.Ready) {
    inflateReset(&kept.Z);
  } else {
    kept.Z = z_stream{};
    if (inflateInit(&kept.Z) != Z_OK) throw EZlibError(u"Decompression error: inflateInit");
    kept.Ready = true;
  }
  z_stream& zs = kept.Z;
  // A stream that failed may have left input behind: nothing of it is read again.
  zs.next_in = nullptr;
  zs.avail_in = 0;
  // Room for one byte past the limit tells an output of exactly Limit bytes
  // from a longer one.
  const size_t room = Limit == SIZE_MAX ? Limit : Limit + 1;
  TBytes out(std::min(std::max<size_t>(Size * 4, 256), room));
  const auto* in = static_cast<const Bytef*>(Data);
  size_t left = Size;
  for (;;) {
    if (zs.avail_in == 0 && left > 0) {
      size_t piece = std::min(left, ZPiece);
      zs.next_in = const_cast<Bytef*>(in);
      zs.avail_in = static_cast<uInt>(piece);
      in += piece;
      left -= piece;
    }
    size_t done = zs.total_out;
    if (done > Limit) TooLarge(Limit);
    if (done == out.size()) out.resize(out.size() > room / 2 ? room : out.size() * 2);
    zs.next_out = out.data() + done;
    zs.avail_out = static_cast<uInt>(std::min(out.size() - done, ZPiece));
    int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && left == 0) ZError(zs, rc);  // cut short
    if (rc != Z_OK && rc != Z_BUF_ERROR) ZError(zs, rc);
  }
  if (zs.total_out > Limit) TooLarge(Limit);
  if (zs.avail_in != 0 || left != 0) throw EZlibError(u"Decompression error: data after the end of the stream");
  out.resize(zs.total_out);
  return out;
}

namespace {

// Closes Data with the count block and enciphers it in place.
void EncipherInPlace(TBytes& Data, const TStreamKey& Key) {
  const size_t size = Data.size(), full = size / BlockSize * BlockSize;
  Data.resize(full + BlockSize, 0);
  Data[full + CountOffset] = static_cast<uint8_t>(size - full);
  TCipher_Rijndael& c = KeyedCipher(Key);
  for (size_t i = 0; i < Data.size(); i += BlockSize) c.EncodeBlock(Data.data() + i);
}

}  // namespace

TBytes EncipherBlocks(const void* Data, size_t Size, const TStreamKey& Key) {
  TBytes out(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Size);
  EncipherInPlace(out, Key);
  return out;
}

namespace {

// Deciphers Data in place and cuts it to the bytes the count block counts.
void DecipherInPlace(TBytes& Data, const TStreamKey& Key) {
  const size_t size = Data.size();
  if (size == 0 || size % BlockSize != 0) BadFormat();
  TCipher_Rijndael& c = KeyedCipher(Key);
  for (size_t i = 0; i < size; i += BlockSize) c.DecodeBlock(Data.data() + i);
  uint8_t count = Data[size - BlockSize + CountOffset];
  if (count >= BlockSize) BadFormat();
  Data.resize(size - BlockSize + count);
}

}  // namespace

TBytes DecipherBlocks(const void* Data, size_t Size, const TStreamKey& Key) {
  if (Size == 0 || Size % BlockSize != 0) BadFormat();
  TBytes out(static_cast<const uint8_t*>(Data), static_cast<const uint8_t*>(Data) + Size);
  DecipherInPlace(out, Key);
  return out;
}

TBytes PackBytes(const void* Data, size_t Size, const TStreamKey& Key) {
  TBytes z = ZlibCompress(Data, Size);
  EncipherInPlace(z, Key);
  return z;
}

TBytes UnpackBytes(const void* Data, size_t Size, const TStreamKey& Key, size_t Limit) {
  TBytes z = DecipherBlocks(Data, Size, Key);
  return ZlibDecompress(z.data(), z.size(), Limit);
}

TBytes UnpackBytes(TBytes&& Packed, const TStreamKey& Key, size_t Limit) {
  TBytes z = std::move(Packed);
  DecipherInPlace(z, Key);
  return ZlibDecompress(z.data(), z.size(), Limit);
}

}  // namespace qd4
