/*
 * Converts frame headers and window lists to little-endian bytes and back, one byte at a time with
 * shifts, so neither the host's byte order nor the alignment of a buffer matters. The decoders
 * answer false for bytes that do not fit the layout, and their output may then be partly filled.
 * For a window list, the position moves through the buffer from field to field, and each length is
 * compared with the bytes that remain before it is used.
 */
#include "platform/os/MessageWire.h"

namespace qd4::wire {

namespace {

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t Get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void AppendText(std::vector<uint8_t>& out, const UnicodeString& s) {
  // Kept as an offset rather than a pointer, because the resize may move the buffer.
  size_t at = out.size();
  out.resize(at + 4 + 2 * s.size());
  Put32(&out[at], static_cast<uint32_t>(s.size()));
  for (size_t i = 0; i < s.size(); ++i) Put16(&out[at + 4 + 2 * i], s[i]);
}

bool ReadText(const uint8_t* data, size_t size, size_t& pos, UnicodeString& s) {
  if (size - pos < 4) return false;
  uint32_t n = Get32(data + pos);
  pos += 4;
  // Dividing the remaining bytes instead of doubling n rules out an overflow: with 7 bytes left, 7
  // / 2 = 3, so 3 units pass and 4 fail.
  if ((size - pos) / 2 < n) return false;
  s.resize(n);
  for (uint32_t i = 0; i < n; ++i) s[i] = Get16(data + pos + 2 * i);
  pos += 2 * size_t{n};
  return true;
}

}  // namespace

void EncodeHeader(const TFrameHeader& h, uint8_t out[kHeaderSize]) {
  Put32(out, kMagic);
  Put16(out + 4, kVersion);
  Put16(out + 6, h.Kind);
  Put32(out + 8, h.Window);
  Put32(out + 12, h.Msg);
  Put32(out + 16, h.WParam);
  Put32(out + 20, h.LParam);
  Put64(out + 24, h.Data);
  Put32(out + 32, h.PayloadLength);
}

bool DecodeHeader(const uint8_t in[kHeaderSize], TFrameHeader& h) {
  if (Get32(in) != kMagic || Get16(in + 4) != kVersion) return false;
  h.Kind = Get16(in + 6);
  if (h.Kind != wkSend && h.Kind != wkPost && h.Kind != wkEnum && h.Kind != wkReply) return false;
  h.Window = Get32(in + 8);
  h.Msg = Get32(in + 12);
  h.WParam = Get32(in + 16);
  h.LParam = Get32(in + 20);
  h.Data = Get64(in + 24);
  h.PayloadLength = Get32(in + 32);
  // The length is checked last, so h is already filled when this answers false.
  return h.PayloadLength <= kMaxPayload;
}

std::vector<uint8_t> EncodeWindowList(const std::vector<TWindowEntry>& list) {
  std::vector<uint8_t> out(4);
  Put32(out.data(), static_cast<uint32_t>(list.size()));
  for (const TWindowEntry& w : list) {
    size_t at = out.size();
    out.resize(at + 4);
    Put32(&out[at], w.Window);
    AppendText(out, w.ClassName);
    AppendText(out, w.Caption);
  }
  return out;
}

bool DecodeWindowList(const uint8_t* data, size_t size, std::vector<TWindowEntry>& list) {
  list.clear();
  if (size < 4) return false;
  uint32_t n = Get32(data);
  size_t pos = 4;
  // Each entry takes at least 12 bytes; a count beyond that is damage.
  if ((size - pos) / 12 < n) return false;
  for (uint32_t i = 0; i < n; ++i) {
    TWindowEntry w;
    if (size - pos < 4) return false;
    w.Window = Get32(data + pos);
    pos += 4;
    if (!ReadText(data, size, pos, w.ClassName) || !ReadText(data, size, pos, w.Caption)) return false;
    list.push_back(std::move(w));
  }
  // Bytes left over after the last entry also make the list invalid, although the entries are in
  // it by then.
  return pos == size;
}

}  // namespace qd4::wire
