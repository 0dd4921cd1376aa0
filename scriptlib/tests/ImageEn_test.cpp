#include "scriptlib/packs/ImageEn.h"

#include <gtest/gtest.h>

#include "LibScript.h"
#include "platform/ui/Bitmap.h"

namespace qd4::test {
namespace {

TRaster Checker(int32_t w, int32_t h) {
  TRaster r(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) r.SetPixel(x, y, (x + y) % 2 ? 0xFF102030u : 0xFFA0B0C0u);
  return r;
}

// The view paints its image at its zoom on its background, as a window backend shows it.
TEST(ImageEnView, PaintsAtItsZoom) {
  TImageEnView v;
  v.SetBounds(0, 0, 10, 6);
  v.SetBackground(clWhite);
  v.IEBitmap()->Assign(Checker(2, 2));
  v.SetZoom(200);
  v.PaintControl();
  const TRaster& p = v.PaintRaster();
  ASSERT_EQ(p.Width(), 10);
  EXPECT_EQ(p.Pixel(0, 0), 0xFFA0B0C0u);
  EXPECT_EQ(p.Pixel(1, 1), 0xFFA0B0C0u);
  EXPECT_EQ(p.Pixel(2, 0), 0xFF102030u);
  EXPECT_EQ(p.Pixel(3, 3), 0xFFA0B0C0u);
  EXPECT_EQ(p.Pixel(4, 0), 0xFFFFFFFFu);  // beyond the image: the background
  EXPECT_EQ(p.Pixel(0, 5), 0xFFFFFFFFu);
}

// PNG keeps alpha and resolution; damaged data raises and leaves the image.
TEST(ImageEnFormats, PngRoundTripsPixelsAlphaAndResolution) {
  TRaster r = Checker(5, 3);
  r.SetPixel(4, 2, 0x80FF0000u);
  int32_t dpi = 0;
  const std::vector<uint8_t> bytes = png::Encode(r, 300, 9);
  EXPECT_EQ(IEFileTypeOfData(bytes.data(), bytes.size()), ioPNG);
  EXPECT_EQ(png::Decode(bytes.data(), bytes.size(), dpi), r);
  EXPECT_EQ(dpi, 300);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
  EXPECT_THROW(png::Decode(cut.data(), cut.size(), dpi), EInvalidGraphic);

  TImageEnIO io;
  io.IEBitmap()->Assign(r);
  EXPECT_THROW(io.LoadFromBytes(cut.data(), cut.size()), EInvalidGraphic);
  EXPECT_EQ(io.IEBitmap()->Raster(), r);
}

// Shrinking averages over the whole source; a flat image stays flat under every filter.
TEST(ImageEnProc, EveryFilterKeepsAFlatImageFlat) {
  TRaster flat(7, 5, 0xFF336699u);
  for (int f = rfNone; f <= rfWICFant; ++f)
    for (auto [w, h] : {std::pair{3, 2}, std::pair{20, 11}}) {
      TRaster out = ResampleRaster(flat, w, h, static_cast<TResampleFilter>(f));
      ASSERT_EQ(out.Width(), w);
      for (uint32_t px : out.Pixels()) ASSERT_EQ(px, 0xFF336699u) << "filter " << f;
    }
  EXPECT_THROW(ResampleRaster(flat, 0, 3, rfBilinear), EArgumentException);
}

}  // namespace
}  // namespace qd4::test
