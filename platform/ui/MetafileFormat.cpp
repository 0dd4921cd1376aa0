/*
 * Converts between a metafile's records in memory and their little-endian bytes. Read loads one
 * record's payload at a time and walks it with TPayload; sizes are checked against the bytes left
 * before memory is set aside for them, and a mismatch ends in Invalid. Write lays out all the
 * bytes in memory and hands them to the stream in one call.
 */
#include "platform/ui/MetafileFormat.h"

#include <cstring>

#include "platform/ui/Graphic.h"

namespace qd4::metafile {

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic(u"Metafile is not valid"); }

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more, shifted by 24, would not fit
  // an int.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads a payload of known size, refusing to run past it.
class TPayload {
 public:
  // Keeps only the pointer, so the payload must outlive this object.
  TPayload(const uint8_t* p, size_t n) : FData(p), FSize(n) {}
  uint32_t U32() {
    if (FSize - FPos < 4) Invalid();
    uint32_t v = Get32(FData + FPos);
    FPos += 4;
    return v;
  }
  const uint8_t* Bytes(uint64_t n) {
    // FPos never passes FSize, so the subtraction can't wrap, while FPos + n could overflow for a
    // huge n.
    if (n > FSize - FPos) Invalid();
    const uint8_t* p = FData + FPos;
    FPos += size_t(n);
    return p;
  }
  bool AtEnd() const { return FPos == FSize; }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

}  // namespace

int IntCount(TMetaRecordKind Kind) {
  switch (Kind) {
    case rkTools: return 12;
    case rkPolyline:
    case rkPolygon: return -1;
    case rkLine:
    case rkRectangle:
    case rkEllipse:
    case rkFillRect:
    case rkFrameRect:
    case rkTextOut: return 4;
    case rkRoundRect:
    case rkTextRect: return 6;
    case rkRaster: return 8;
    case rkPixel: return 3;
  }
  // Read casts 16 bits of the stream to the enum, so values outside its list do arrive here.
  return 0;
}

TMetaContent Read(TStream& Stream) {
  uint8_t h[kHeaderSize];
  if (Stream.Read(h, kHeaderSize) != int64_t(kHeaderSize) || std::memcmp(h, kSignature, 4) != 0 ||
      Get16(h + 4) != kVersion)
    Invalid();
  TMetaContent c;
  c.Width = int32_t(Get32(h + 8));
  c.Height = int32_t(Get32(h + 12));
  const uint32_t count = Get32(h + 16);
  if (c.Width < 0 || c.Height < 0) Invalid();
  std::vector<uint8_t> payload;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t rh[kRecordHeaderSize];
    if (Stream.Read(rh, kRecordHeaderSize) != int64_t(kRecordHeaderSize)) Invalid();
    const auto kind = TMetaRecordKind(Get16(rh));
    const uint32_t size = Get32(rh + 4);
    // Checked before the resize, so a damaged size can't ask for gigabytes.
    if (int64_t(size) > Stream.Size() - Stream.Position()) Invalid();
    payload.resize(size);
    Stream.ReadBuffer(payload.data(), size);
    const int want = IntCount(kind);
    // The payload has been read already, so the stream stands at the next record's header.
    if (want == 0) continue;  // a later version's record
    TPayload p(payload.data(), payload.size());
    TMetaRecord r;
    r.Kind = kind;
    const uint32_t ints = p.U32();
    // A point list needs whole x, y pairs: 4 integers pass, 0 and 5 don't. Play and Extend index
    // the integers without a check of their own and rely on this one.
    if (want > 0 ? ints != uint32_t(want) : (ints < 2 || ints % 2 != 0)) Invalid();
    const uint8_t* ip = p.Bytes(uint64_t(ints) * 4);
    r.Ints.resize(ints);
    for (uint32_t k = 0; k < ints; ++k) r.Ints[k] = int32_t(Get32(ip + 4 * k));
    const uint32_t units = p.U32();
    const uint8_t* tp = p.Bytes(uint64_t(units) * 2);
    r.Text.resize(units);
    for (uint32_t k = 0; k < units; ++k) r.Text[k] = char16_t(Get16(tp + 2 * k));
    if (kind == rkRaster) {
      const int32_t w = int32_t(p.U32()), hgt = int32_t(p.U32());
      // The product is taken in 64 bits, since two large sides would overflow 32.
      if (w < 0 || hgt < 0 || int64_t(w) * hgt > TRaster::MaxPixels) Invalid();
      const uint8_t* px = p.Bytes(uint64_t(w) * uint64_t(hgt) * 4);
      auto raster = std::make_shared<TRaster>(w, hgt);
      for (int32_t y = 0; y < hgt; ++y)
        for (int32_t x = 0; x < w; ++x) raster->SetPixel(x, y, Get32(px + 4 * (size_t(y) * w + x)));
      r.Raster = std::move(raster);
    }
    // Bytes left over mean that the counts and the payload size disagree.
    if (!p.AtEnd()) Invalid();
    c.Records.push_back(std::move(r));
  }
  return c;
}

void Write(const TMetaContent& Content, TStream& Stream) {
  std::vector<uint8_t> b(kSignature, kSignature + 4);
  Put16(b, kVersion);
  Put16(b, 0);
  Put32(b, uint32_t(Content.Width));
  Put32(b, uint32_t(Content.Height));
  Put32(b, uint32_t(Content.Records.size()));
  std::vector<uint8_t> p;
  for (const TMetaRecord& r : Content.Records) {
    p.clear();
    Put32(p, uint32_t(r.Ints.size()));
    for (int32_t v : r.Ints) Put32(p, uint32_t(v));
    Put32(p, uint32_t(r.Text.size()));
    for (char16_t ch : r.Text) Put16(p, uint16_t(ch));
    if (r.Kind == rkRaster) {
      const TRaster empty;
      // A raster record without a raster is written as 0 x 0 with no pixels, which Read accepts.
      const TRaster& ras = r.Raster ? *r.Raster : empty;
      Put32(p, uint32_t(ras.Width()));
      Put32(p, uint32_t(ras.Height()));
      for (uint32_t px : ras.Pixels()) Put32(p, px);
    }
    // The payload is built first because its size stands in front of it. An rkLine without text
    // takes 4 + 16 + 4 = 24 bytes, plus 8 of header.
    Put16(b, r.Kind);
    Put16(b, 0);
    Put32(b, uint32_t(p.size()));
    b.insert(b.end(), p.begin(), p.end());
  }
  Stream.WriteBuffer(b.data(), int64_t(b.size()));
}

}  // namespace qd4::metafile
