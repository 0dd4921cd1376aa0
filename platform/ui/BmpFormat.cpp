#include "platform/ui/BmpFormat.h"

#include "platform/ui/Graphic.h"

namespace qd4::bmp {

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic(u"Bitmap image is not valid"); }

uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }
void Put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}

// Scales a masked channel to 8 bits.
struct TChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  explicit TChannel(uint32_t m = 0) : Mask(m) {
    if (!m) return;
    while (!((m >> Shift) & 1)) ++Shift;
    while (Bits + Shift < 32 && ((m >> (Shift + Bits)) & 1)) ++Bits;
  }
  uint32_t Get(uint32_t v) const {
    if (!Mask) return 0;
    uint32_t c = (v & Mask) >> Shift;
    if (Bits >= 8) return c >> (Bits - 8);
    uint32_t max = (1u << Bits) - 1;
    return (c * 255 + max / 2) / max;
  }
};

}  // namespace

TRaster Decode(const uint8_t* Data, size_t Size) {
  if (Size < kFileHeaderSize + kCoreHeaderSize || Data[0] != 'B' || Data[1] != 'M') Invalid();
  uint32_t offBits = U32(Data + 10);
  const uint8_t* ih = Data + kFileHeaderSize;
  uint32_t hsize = U32(ih);
  if (hsize != 12 && hsize != 40 && hsize != 52 && hsize != 56 && hsize != 108 && hsize != 124) Invalid();
  if (kFileHeaderSize + size_t(hsize) > Size) Invalid();
  int64_t w, h;
  uint32_t bpp, compression = kRGB, clrUsed = 0;
  size_t palEntry = 4;
  if (hsize == 12) {
    w = U16(ih + 4);
    h = int16_t(U16(ih + 6));
    bpp = U16(ih + 10);
    palEntry = 3;
  } else {
    w = int32_t(U32(ih + 4));
    h = int32_t(U32(ih + 8));
    bpp = U16(ih + 14);
    compression = U32(ih + 16);
    clrUsed = U32(ih + 32);
  }
  bool topDown = h < 0;
  if (topDown) h = -h;
  if (w <= 0 || h <= 0 || w * h > TRaster::MaxPixels) Invalid();
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) Invalid();
  if (compression == kRLE8        ? bpp != 8
      : compression == kRLE4      ? bpp != 4
      : compression == kBitFields ? (bpp != 16 && bpp != 32)
                                  : compression != kRGB)
    Invalid();
  if (topDown && (compression == kRLE8 || compression == kRLE4)) Invalid();

  // Masks.
  uint32_t rm = 0, gm = 0, bm = 0, am = 0;
  size_t after = kFileHeaderSize + hsize;
  if (compression == kBitFields) {
    if (hsize == 40) {
      if (after + 12 > Size) Invalid();
      rm = U32(Data + after), gm = U32(Data + after + 4), bm = U32(Data + after + 8);
      after += 12;
    } else {
      rm = U32(ih + 40), gm = U32(ih + 44), bm = U32(ih + 48);
      if (hsize >= 56) am = U32(ih + 52);
    }
  } else if (bpp == 16) {
    rm = 0x7C00, gm = 0x03E0, bm = 0x001F;
  } else if (bpp == 32) {
    rm = 0x00FF0000, gm = 0x0000FF00, bm = 0x000000FF, am = 0xFF000000;
  }
  TChannel R(rm), G(gm), B(bm), A(am);

  // Palette.
  std::vector<uint32_t> pal;
  if (bpp <= 8) {
    uint32_t n = clrUsed ? clrUsed : (1u << bpp);
    if (n > (1u << bpp)) n = 1u << bpp;
    if (after + size_t(n) * palEntry > Size) Invalid();
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = Data + after + size_t(i) * palEntry;
      pal.push_back(0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
    }
    pal.resize(size_t(1) << bpp, 0xFF000000u);
  }

  if (offBits < after || offBits > Size) Invalid();
  const uint8_t* px = Data + offBits;
  size_t avail = Size - offBits;
  // No real run-length file packs more pixels into a byte than a delta escape skips.
  if ((compression == kRLE8 || compression == kRLE4) && w * h > int64_t(avail + 1) * 16384) Invalid();
  TRaster r(int32_t(w), int32_t(h), 0xFF000000u);

  if (compression == kRLE8 || compression == kRLE4) {
    int64_t x = 0, y = 0;  // y counts from the bottom row
    size_t i = 0;
    auto put = [&](uint32_t idx) {
      if (x < w && y < h) r.SetPixel(int32_t(x), int32_t(h - 1 - y), pal[idx & ((1u << bpp) - 1)]);
      ++x;
    };
    while (i + 2 <= avail) {
      uint8_t n = px[i], v = px[i + 1];
      i += 2;
      if (n) {
        for (int k = 0; k < n; ++k) put(bpp == 8 ? v : (k % 2 == 0 ? v >> 4 : v & 15));
      } else if (v == 0) {
        x = 0, ++y;
      } else if (v == 1) {
        break;
      } else if (v == 2) {
        if (i + 2 > avail) Invalid();
        x += px[i], y += px[i + 1];
        i += 2;
      } else {
        size_t bytes = bpp == 8 ? v : (size_t(v) + 1) / 2;
        if (i + bytes > avail) Invalid();
        for (int k = 0; k < v; ++k) put(bpp == 8 ? px[i + k] : (k % 2 == 0 ? px[i + k / 2] >> 4 : px[i + k / 2] & 15));
        i += (bytes + 1) & ~size_t(1);
      }
      if (y > h) break;
    }
    return r;
  }

  size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
  if (stride * size_t(h) > avail) Invalid();
  bool anyAlpha = false;
  for (int64_t row = 0; row < h; ++row) {
    const uint8_t* s = px + stride * size_t(row);
    int32_t y = int32_t(topDown ? row : h - 1 - row);
    uint32_t* d = r.Row(y);
    for (int64_t x = 0; x < w; ++x) {
      uint32_t p;
      switch (bpp) {
        case 1: p = pal[(s[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: p = pal[(s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
        case 8: p = pal[s[x]]; break;
        case 24: p = 0xFF000000u | uint32_t(s[x * 3 + 2]) << 16 | uint32_t(s[x * 3 + 1]) << 8 | s[x * 3]; break;
        default: {
          uint32_t v = bpp == 16 ? U16(s + x * 2) : U32(s + x * 4);
          uint32_t a = am ? A.Get(v) : 0xFF;
          if (am && a) anyAlpha = true;
          p = a << 24 | R.Get(v) << 16 | G.Get(v) << 8 | B.Get(v);
        }
      }
      d[x] = p;
    }
  }
  // A 32-bit file whose fourth byte is all zero carries no alpha.
  if (am && !anyAlpha)
    for (int32_t y = 0; y < r.Height(); ++y)
      for (int32_t x = 0; x < r.Width(); ++x) r.Row(y)[x] |= 0xFF000000u;
  return r;
}

std::vector<uint8_t> Encode(const TRaster& Raster, int BitsPerPixel) {
  if (BitsPerPixel != 32) BitsPerPixel = 24;
  uint32_t w = uint32_t(Raster.Width()), h = uint32_t(Raster.Height());
  size_t stride = ((size_t(w) * BitsPerPixel + 31) / 32) * 4;
  size_t dataSize = stride * h;
  std::vector<uint8_t> o;
  o.reserve(kFileHeaderSize + kInfoHeaderSize + dataSize);
  o.push_back('B');
  o.push_back('M');
  Put32(o, uint32_t(kFileHeaderSize + kInfoHeaderSize + dataSize));
  Put32(o, 0);
  Put32(o, uint32_t(kFileHeaderSize + kInfoHeaderSize));
  Put32(o, kInfoHeaderSize);
  Put32(o, w);
  Put32(o, h);
  Put16(o, 1);
  Put16(o, uint32_t(BitsPerPixel));
  Put32(o, kRGB);
  Put32(o, uint32_t(dataSize));
  Put32(o, 0);
  Put32(o, 0);
  Put32(o, 0);
  Put32(o, 0);
  for (uint32_t row = 0; row < h; ++row) {
    const uint32_t* s = Raster.Row(int32_t(h - 1 - row));
    size_t start = o.size();
    for (uint32_t x = 0; x < w; ++x) {
      o.push_back(uint8_t(s[x]));
      o.push_back(uint8_t(s[x] >> 8));
      o.push_back(uint8_t(s[x] >> 16));
      if (BitsPerPixel == 32) o.push_back(uint8_t(s[x] >> 24));
    }
    o.resize(start + stride, 0);
  }
  return o;
}

}  // namespace qd4::bmp
