/*
 * Reads and writes the primitive items of the metadata stream: bytes, little-endian integers and
 * two forms of short string. Each call passes its step error down to the stream functions, so a
 * failed transfer names the item concerned. Values that arrive whole but cannot be right end in
 * RaiseBadMetadataValue.
 */
#include "db/schema/ABSMetadataIO.h"

#include <algorithm>
#include <cstring>

#include "db/core/ABSException.h"
#include "db/core/ABSStreams.h"
#include "platform/rtl/CodePage.h"

namespace qd4 {

void WriteUInt8(TABSStream& Stream, uint8_t Value, const TABSError& Step) {
  StreamWriteBuffer(&Value, 1, Stream, Step);
}

uint8_t ReadUInt8(TABSStream& Stream, const TABSError& Step) {
  uint8_t v = 0;
  StreamReadBuffer(&v, 1, Stream, Step);
  return v;
}

namespace {

// Little-endian whatever the host, through the unsigned type U.
template <class U>
void WriteLittleEndian(TABSStream& Stream, U Value, const TABSError& Step) {
  uint8_t b[sizeof(U)];
  // Lowest byte first: 17 becomes 11 00 00 00 in hex, and -1, passed as unsigned, four bytes FF.
  for (size_t i = 0; i < sizeof(U); ++i) b[i] = uint8_t(Value >> (8 * i));
  StreamWriteBuffer(b, int32_t(sizeof(U)), Stream, Step);
}

template <class U>
U ReadLittleEndian(TABSStream& Stream, const TABSError& Step) {
  uint8_t b[sizeof(U)];
  StreamReadBuffer(b, int32_t(sizeof(U)), Stream, Step);
  U v = 0;
  // The byte is widened to U before the shift; as a plain int it could not be shifted by the 32 to
  // 56 bits a 64-bit value needs.
  for (size_t i = 0; i < sizeof(U); ++i) v |= U(b[i]) << (8 * i);
  return v;
}

}  // namespace

void WriteInt32(TABSStream& Stream, int32_t Value, const TABSError& Step) {
  WriteLittleEndian<uint32_t>(Stream, uint32_t(Value), Step);
}

int32_t ReadInt32(TABSStream& Stream, const TABSError& Step) {
  return int32_t(ReadLittleEndian<uint32_t>(Stream, Step));
}

void WriteInt64(TABSStream& Stream, int64_t Value, const TABSError& Step) {
  WriteLittleEndian<uint64_t>(Stream, uint64_t(Value), Step);
}

int64_t ReadInt64(TABSStream& Stream, const TABSError& Step) {
  return int64_t(ReadLittleEndian<uint64_t>(Stream, Step));
}

namespace {

AnsiString ToShortAnsi(const UnicodeString& Value) {
  AnsiString a = UnicodeToAnsi(Value);
  // Cut after the conversion, because the count byte counts ANSI bytes and a multi-byte code page
  // can need more bytes than characters.
  if (a.size() > 255) a.resize(255);
  return a;
}

}  // namespace

void WriteShortString(TABSStream& Stream, const UnicodeString& Value, const TABSError& CountStep,
                      const TABSError& BytesStep) {
  const AnsiString a = ToShortAnsi(Value);
  WriteUInt8(Stream, uint8_t(a.size()), CountStep);
  StreamWriteBuffer(a.data(), int32_t(a.size()), Stream, BytesStep);
}

UnicodeString ReadShortString(TABSStream& Stream, const TABSError& CountStep, const TABSError& BytesStep) {
  const uint8_t n = ReadUInt8(Stream, CountStep);
  char buf[256];
  StreamReadBuffer(buf, n, Stream, BytesStep);
  return AnsiToUnicode(AnsiStringView(buf, n));
}

void WriteCountedShortString(TABSStream& Stream, const UnicodeString& Value, bool Wide, const TABSError& CountStep,
                             const TABSError& BytesStep) {
  const AnsiString a = ToShortAnsi(Value);
  // A one-byte N cannot say 256; definitions refuse such names before here.
  if (!Wide && a.size() > 254) throw EABSException(ABSErr::NameIsTooLong, {Value, 254});
  uint8_t buf[256];
  buf[0] = uint8_t(a.size());
  std::memcpy(buf + 1, a.data(), a.size());
  // N counts the count byte too: "ID" gives N 3, then 2, I, D. The longest text, 255 bytes, gives
  // 256 and just fills buf.
  const int32_t n = int32_t(a.size()) + 1;
  if (Wide) WriteInt32(Stream, n, CountStep);
  else WriteUInt8(Stream, uint8_t(n), CountStep);
  StreamWriteBuffer(buf, n, Stream, BytesStep);
}

UnicodeString ReadCountedShortString(TABSStream& Stream, bool Wide, const TABSError& CountStep,
                                     const TABSError& BytesStep) {
  const int32_t n = Wide ? ReadInt32(Stream, CountStep) : ReadUInt8(Stream, CountStep);
  // Must come before the read, which would otherwise run past buf. A one-byte N cannot fail it; a
  // four-byte N can.
  if (n < 0 || n > 256) RaiseBadMetadataValue(Stream, CountStep);
  if (n == 0) return {};
  uint8_t buf[256];
  StreamReadBuffer(buf, n, Stream, BytesStep);
  // With N 5 a count byte of 4 is the largest accepted. A smaller one is accepted too, and the
  // bytes after the text are ignored.
  if (buf[0] > n - 1) RaiseBadMetadataValue(Stream, BytesStep);
  return AnsiToUnicode(AnsiStringView(reinterpret_cast<const char*>(buf + 1), buf[0]));
}

void RaiseBadMetadataValue(TABSStream& Stream, const TABSError& Step) {
  throw EABSException(Step, {Stream.Position(), Stream.Size(), Stream.BlockSize(), 0});
}

}  // namespace qd4
