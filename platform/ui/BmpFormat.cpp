/*
 * Turns BMP bytes into a raster and back. Decode checks the headers first, then collects the
 * colour masks and the palette, and last fills an opaque black raster through the run-length or
 * the plain row reader. The offset named after runs through these steps: it starts behind the info
 * header and moves past separate masks to where the palette begins. Later steps index the data
 * without further tests where an earlier one has checked the size, so their order matters.
 */
#include "platform/ui/BmpFormat.h"

#include "platform/ui/Graphic.h"

namespace qd4::bmp {

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic(u"Bitmap image is not valid"); }

// Builds the value byte by byte, so neither the machine's byte order nor the alignment of p
// matters.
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
  // Finds the lowest set bit and the length of the run of ones above it: 0x07E0 gives Shift 5 and
  // Bits 6. A zero mask has to return first, as the first loop would find no bit to stop at.
  explicit TChannel(uint32_t m = 0) : Mask(m) {
    if (!m) return;
    while (!((m >> Shift) & 1)) ++Shift;
    while (Bits + Shift < 32 && ((m >> (Shift + Bits)) & 1)) ++Bits;
  }
  uint32_t Get(uint32_t v) const {
    if (!Mask) return 0;
    uint32_t c = (v & Mask) >> Shift;
    // Wide channels drop their low bits; narrow ones are stretched with rounding, so full stays
    // full: in 5 bits, 31 becomes 255 and 16 becomes (4080 + 15) / 31 = 132.
    if (Bits >= 8) return c >> (Bits - 8);
    uint32_t max = (1u << Bits) - 1;
    return (c * 255 + max / 2) / max;
  }
};

// What the file and info headers say, checked.
struct THeader {
  uint32_t OffBits;  // where the pixels start
  uint32_t Size;     // of the info header
  int64_t Width, Height;
  uint32_t Bpp, Compression = kRGB, ColorsUsed = 0;
  size_t PaletteEntry = 4;  // bytes of one palette colour
  bool TopDown;
  bool RunLength() const { return Compression == kRLE8 || Compression == kRLE4; }
};

THeader ReadHeader(const uint8_t* Data, size_t Size) {
  // The 26 bytes asked for here cover both the file header and the info header's size field read
  // below.
  if (Size < kFileHeaderSize + kCoreHeaderSize || Data[0] != 'B' || Data[1] != 'M') Invalid();
  THeader h;
  h.OffBits = U32(Data + 10);
  const uint8_t* ih = Data + kFileHeaderSize;
  h.Size = U32(ih);
  if (h.Size != 12 && h.Size != 40 && h.Size != 52 && h.Size != 56 && h.Size != 108 && h.Size != 124) Invalid();
  if (kFileHeaderSize + size_t(h.Size) > Size) Invalid();
  if (h.Size == 12) {
    h.Width = U16(ih + 4);
    // The height is signed even in the short header, since a negative one marks rows stored top
    // down.
    h.Height = int16_t(U16(ih + 6));
    h.Bpp = U16(ih + 10);
    h.PaletteEntry = 3;
  } else {
    h.Width = int32_t(U32(ih + 4));
    h.Height = int32_t(U32(ih + 8));
    h.Bpp = U16(ih + 14);
    h.Compression = U32(ih + 16);
    h.ColorsUsed = U32(ih + 32);
  }
  h.TopDown = h.Height < 0;
  // Both sizes are 64-bit, so negating the lowest 32-bit height and multiplying the two below
  // cannot overflow.
  if (h.TopDown) h.Height = -h.Height;
  if (h.Width <= 0 || h.Height <= 0 || h.Width * h.Height > TRaster::MaxPixels) Invalid();
  const uint32_t bpp = h.Bpp;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) Invalid();
  if (h.Compression == kRLE8        ? bpp != 8
      : h.Compression == kRLE4      ? bpp != 4
      : h.Compression == kBitFields ? (bpp != 16 && bpp != 32)
                                    : h.Compression != kRGB)
    Invalid();
  // DecodeRunLengths counts rows from the bottom and has no top-down case.
  if (h.TopDown && h.RunLength()) Invalid();
  return h;
}

// The channels of 16- and 32-bit pixels: the bit-field masks (after a
// 40-byte header: the 12 bytes After points to, which it then passes), else
// the standard ones.
struct TMasks {
  uint32_t R = 0, G = 0, B = 0, A = 0;
};
TMasks ReadMasks(const uint8_t* Data, size_t Size, const THeader& h, size_t& After) {
  TMasks m;
  const uint8_t* ih = Data + kFileHeaderSize;
  if (h.Compression == kBitFields) {
    if (h.Size == 40) {
      if (After + 12 > Size) Invalid();
      m.R = U32(Data + After), m.G = U32(Data + After + 4), m.B = U32(Data + After + 8);
      After += 12;
    } else {
      // Headers above 40 bytes hold the masks themselves, so After stays put; the alpha mask is
      // there from 56 bytes on.
      m.R = U32(ih + 40), m.G = U32(ih + 44), m.B = U32(ih + 48);
      if (h.Size >= 56) m.A = U32(ih + 52);
    }
  } else if (h.Bpp == 16) {
    m.R = 0x7C00, m.G = 0x03E0, m.B = 0x001F;
  } else if (h.Bpp == 32) {
    m.R = 0x00FF0000, m.G = 0x0000FF00, m.B = 0x000000FF, m.A = 0xFF000000;
  }
  return m;
}

// The palette of up to 8 bits a pixel, at After, filled up with opaque black
// to every index the pixels can hold; empty above 8 bits.
std::vector<uint32_t> ReadPalette(const uint8_t* Data, size_t Size, const THeader& h, size_t After) {
  std::vector<uint32_t> pal;
  if (h.Bpp > 8) return pal;
  // Zero means a full palette, and a larger count is cut to what the depth can index: 300 colours
  // at 8 bits read 256 entries.
  uint32_t n = h.ColorsUsed ? h.ColorsUsed : (1u << h.Bpp);
  if (n > (1u << h.Bpp)) n = 1u << h.Bpp;
  if (After + size_t(n) * h.PaletteEntry > Size) Invalid();
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = Data + After + size_t(i) * h.PaletteEntry;
    pal.push_back(0xFF000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
  }
  pal.resize(size_t(1) << h.Bpp, 0xFF000000u);
  return pal;
}

// Run-length pixels (Avail bytes at Px) into r, bottom row first.
void DecodeRunLengths(const uint8_t* Px, size_t Avail, const THeader& h, const std::vector<uint32_t>& pal, TRaster& r) {
  const int64_t w = h.Width, ht = h.Height;
  const uint32_t bpp = h.Bpp;
  int64_t x = 0, y = 0;  // y counts from the bottom row
  size_t i = 0;
  // Pixels outside the picture are dropped but still advance x, so an overlong run does not spill
  // into the next row.
  auto put = [&](uint32_t idx) {
    if (x < w && y < ht) r.SetPixel(int32_t(x), int32_t(ht - 1 - y), pal[idx & ((1u << bpp) - 1)]);
    ++x;
  };
  while (i + 2 <= Avail) {
    uint8_t n = Px[i], v = Px[i + 1];
    i += 2;
    if (n) {
      // A run repeats one byte n times; at 4 bits it alternates the two halves, so 05 12 gives 1 2
      // 1 2 1.
      for (int k = 0; k < n; ++k) put(bpp == 8 ? v : (k % 2 == 0 ? v >> 4 : v & 15));
    } else if (v == 0) {
      // After a zero count, 0 ends the row, 1 ends the picture, 2 moves by the next two bytes, and
      // a larger value is the number of literal pixels that follow.
      x = 0, ++y;
    } else if (v == 1) {
      break;
    } else if (v == 2) {
      if (i + 2 > Avail) Invalid();
      x += Px[i], y += Px[i + 1];
      i += 2;
    } else {
      size_t bytes = bpp == 8 ? v : (size_t(v) + 1) / 2;
      if (i + bytes > Avail) Invalid();
      for (int k = 0; k < v; ++k) put(bpp == 8 ? Px[i + k] : (k % 2 == 0 ? Px[i + k / 2] >> 4 : Px[i + k / 2] & 15));
      // Literal data is padded to an even length: 5 pixels at 4 bits take 3 bytes, and i moves on
      // by 4.
      i += (bytes + 1) & ~size_t(1);
    }
    // y does not decrease, so nothing more could land in the picture.
    if (y > ht) break;
  }
}

// Uncompressed rows (Avail bytes at Px) into r.  A 32-bit file whose fourth
// byte is all zero carries no alpha.
void DecodeRows(const uint8_t* Px, size_t Avail, const THeader& h, const std::vector<uint32_t>& pal, const TMasks& m,
                TRaster& r) {
  const int64_t w = h.Width, ht = h.Height;
  const uint32_t bpp = h.Bpp;
  TChannel R(m.R), G(m.G), B(m.B), A(m.A);
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, giving (120 + 31) / 32 = 4 words
  // or 16 bytes.
  size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
  // This one test covers the reads of all rows below.
  if (stride * size_t(ht) > Avail) Invalid();
  bool anyAlpha = false;
  for (int64_t row = 0; row < ht; ++row) {
    const uint8_t* s = Px + stride * size_t(row);
    int32_t y = int32_t(h.TopDown ? row : ht - 1 - row);
    uint32_t* d = r.Row(y);
    for (int64_t x = 0; x < w; ++x) {
      uint32_t p;
      switch (bpp) {
        // The leftmost pixel sits in the highest bits of its byte, here and at 4 bits.
        case 1: p = pal[(s[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: p = pal[(s[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
        case 8: p = pal[s[x]]; break;
        case 24: p = 0xFF000000u | uint32_t(s[x * 3 + 2]) << 16 | uint32_t(s[x * 3 + 1]) << 8 | s[x * 3]; break;
        default: {
          uint32_t v = bpp == 16 ? U16(s + x * 2) : U32(s + x * 4);
          uint32_t a = m.A ? A.Get(v) : 0xFF;
          if (m.A && a) anyAlpha = true;
          p = a << 24 | R.Get(v) << 16 | G.Get(v) << 8 | B.Get(v);
        }
      }
      d[x] = p;
    }
  }
  // Left at alpha 0, such pixels would be skipped by TBitmap::Draw when it draws transparently.
  if (m.A && !anyAlpha)
    for (int32_t y = 0; y < r.Height(); ++y)
      for (int32_t x = 0; x < r.Width(); ++x) r.Row(y)[x] |= 0xFF000000u;
}

}  // namespace

TRaster Decode(const uint8_t* Data, size_t Size) {
  const THeader h = ReadHeader(Data, Size);
  size_t after = kFileHeaderSize + h.Size;
  const TMasks masks = ReadMasks(Data, Size, h, after);
  const std::vector<uint32_t> pal = ReadPalette(Data, Size, h, after);
  // The pixels may not start inside the headers or masks; after does not include the palette, so
  // an overlap with that is accepted.
  if (h.OffBits < after || h.OffBits > Size) Invalid();
  const uint8_t* px = Data + h.OffBits;
  size_t avail = Size - h.OffBits;
  // No real run-length file packs more pixels into a byte than a delta escape skips.
  if (h.RunLength() && h.Width * h.Height > int64_t(avail + 1) * 16384) Invalid();
  // Pixels that no run reaches keep this opaque black.
  TRaster r(int32_t(h.Width), int32_t(h.Height), 0xFF000000u);
  if (h.RunLength()) DecodeRunLengths(px, avail, h, pal, r);
  else DecodeRows(px, avail, h, pal, masks, r);
  return r;
}

std::vector<uint8_t> Encode(const TRaster& Raster, int BitsPerPixel) {
  // A depth other than 32 is written as 24.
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
  // Plain kRGB is enough for 32 bits too, because ReadMasks assigns the fourth byte to alpha on
  // reading.
  Put32(o, kRGB);
  Put32(o, uint32_t(dataSize));
  Put32(o, 0);
  Put32(o, 0);
  Put32(o, 0);
  Put32(o, 0);
  for (uint32_t row = 0; row < h; ++row) {
    // The height above is written positive, which means bottom row first, so the rows go out in
    // reverse.
    const uint32_t* s = Raster.Row(int32_t(h - 1 - row));
    size_t start = o.size();
    for (uint32_t x = 0; x < w; ++x) {
      o.push_back(uint8_t(s[x]));
      o.push_back(uint8_t(s[x] >> 8));
      o.push_back(uint8_t(s[x] >> 16));
      if (BitsPerPixel == 32) o.push_back(uint8_t(s[x] >> 24));
    }
    // Fills the row up to the stride with zeros: 3 pixels of 24 bits are 9 bytes and become 12.
    o.resize(start + stride, 0);
  }
  return o;
}

}  // namespace qd4::bmp
