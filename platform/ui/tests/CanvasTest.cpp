#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "UITestEnv.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/BmpFormat.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/ImgList.h"
#include "platform/ui/Metafile.h"

namespace qd4 {
namespace {

// The picture of the golden file: every kind of drawing the canvas does.
void DrawScene(TCanvas& c) {
  c.Brush()->SetColor(clWhite);
  c.FillRect({0, 0, 64, 48});
  c.Pen()->SetColor(clBlue);
  c.Brush()->SetColor(clRed);
  c.Rectangle(2, 2, 20, 14);
  c.Brush()->SetColor(clLime);
  c.Pen()->SetColor(clBlack);
  c.Ellipse(24, 2, 44, 18);
  c.Brush()->SetColor(clYellow);
  c.RoundRect(46, 2, 62, 18, 6, 6);
  c.Pen()->SetStyle(psDot);
  c.Pen()->SetColor(clNavy);
  c.MoveTo(2, 22);
  c.LineTo(62, 22);
  c.Pen()->SetStyle(psSolid);
  c.Pen()->SetWidth(3);
  c.Pen()->SetColor(clPurple);
  c.MoveTo(4, 28);
  c.LineTo(20, 44);
  c.Pen()->SetWidth(1);
  c.Brush()->SetStyle(bsDiagCross);
  c.Brush()->SetColor(clTeal);
  c.Pen()->SetColor(clGray);
  c.Polygon({{26, 44}, {36, 26}, {46, 44}});
  c.Brush()->SetStyle(bsClear);
  c.Font()->SetColor(clMaroon);
  c.Font()->SetStyle(fsUnderline);
  c.TextOut(48, 28, u"Hi");
  c.Pen()->SetMode(pmXor);
  c.Pen()->SetColor(clWhite);
  c.MoveTo(2, 46);
  c.LineTo(22, 46);
  c.SetPixels(63, 47, clFuchsia);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

class CanvasTest : public UITest {};

TEST_F(CanvasTest, ADrawnPictureMatchesItsGoldenBitmap) {
  TBitmap b;
  b.SetSize(64, 48);
  b.SetPixelFormat(pf24bit);
  DrawScene(*b.Canvas());
  TCanvas& c = *b.Canvas();
  // A few pixels by hand, so the golden file is not its own only witness.
  EXPECT_EQ(c.Pixels(2, 2), clBlue);      // the rectangle's frame
  EXPECT_EQ(c.Pixels(19, 13), clBlue);    // its right and bottom edges are inside
  EXPECT_EQ(c.Pixels(20, 14), clWhite);   // and the far corner is not
  EXPECT_EQ(c.Pixels(10, 8), clRed);      // the brush inside
  EXPECT_EQ(c.Pixels(33, 9), clLime);     // the ellipse's middle
  EXPECT_EQ(c.Pixels(24, 2), clWhite);    // outside its curve
  EXPECT_EQ(c.Pixels(2, 22), clNavy);     // dotted: on for three pixels...
  EXPECT_EQ(c.Pixels(5, 22), clWhite);    // ...off for three
  EXPECT_EQ(c.Pixels(12, 36), clPurple);  // the wide line
  EXPECT_EQ(c.Pixels(13, 36), clPurple);
  EXPECT_EQ(c.Pixels(10, 46), clBlack);  // white xor white
  EXPECT_EQ(c.Pixels(63, 47), clFuchsia);
  EXPECT_EQ(c.Pixels(64, 0), -1);  // outside the raster
  EXPECT_EQ(c.PenPos(), (TPoint{22, 46}));

  TMemoryStream m;
  b.SaveToStream(m);
  std::vector<uint8_t> got(m.Memory(), m.Memory() + m.Size());
  std::string golden = std::string(std::getenv("QD4_SOURCE_DIR")) + "/platform/ui/tests/golden/canvas.bmp";
  if (std::getenv("QD4_UPDATE_GOLDEN"))
    std::ofstream(golden, std::ios::binary).write((const char*)got.data(), got.size());
  std::vector<uint8_t> want = ReadFile(golden);
  ASSERT_FALSE(want.empty()) << golden;
  EXPECT_EQ(got, want) << "QD4_UPDATE_GOLDEN=1 writes the new picture to " << golden;
}

TEST_F(CanvasTest, TextUsesTheFixedMetrics) {
  TBitmap b;
  b.SetSize(40, 20);
  TCanvas& c = *b.Canvas();
  EXPECT_EQ(c.TextExtent(u"abc"), (TSize{18, 13}));
  EXPECT_EQ(c.TextWidth(U8("Жук")), 18);
  c.Font()->SetHeight(-20);
  EXPECT_EQ(c.TextExtent(u"ab"), (TSize{20, 24}));
  c.Font()->SetHeight(-11);
  c.Brush()->SetColor(clYellow);
  c.TextOut(0, 0, u"a b");
  EXPECT_EQ(c.Pixels(0, 0), clYellow);  // the background
  EXPECT_EQ(c.Pixels(1, 1), clBlack);   // the first glyph's box (the font colour)
  EXPECT_EQ(c.Pixels(7, 1), clYellow);  // a blank draws no glyph
  EXPECT_EQ(c.Pixels(18, 0), clWhite);  // past the text
}

TEST_F(CanvasTest, ClipRectAndCopyModes) {
  TBitmap a, b;
  a.SetSize(10, 10);
  b.SetSize(10, 10);
  a.Canvas()->Brush()->SetColor(clRed);
  a.Canvas()->SetClipRect({2, 2, 5, 5});
  a.Canvas()->FillRect({0, 0, 10, 10});
  EXPECT_EQ(a.Canvas()->Pixels(1, 1), clWhite);
  EXPECT_EQ(a.Canvas()->Pixels(2, 2), clRed);
  EXPECT_EQ(a.Canvas()->Pixels(5, 5), clWhite);
  b.Canvas()->Brush()->SetColor(clBlue);
  b.Canvas()->FillRect({0, 0, 10, 10});
  b.Canvas()->SetCopyMode(cmSrcPaint);
  a.Canvas()->ResetClipRect();
  b.Canvas()->CopyRect({0, 0, 10, 10}, *a.Canvas(), {0, 0, 10, 10});
  EXPECT_EQ(b.Canvas()->Pixels(3, 3), clFuchsia);  // red | blue
  // Stretching doubles each pixel.
  TBitmap big;
  big.SetSize(20, 20);
  big.Canvas()->StretchDraw({0, 0, 20, 20}, &a);
  EXPECT_EQ(big.Canvas()->Pixels(4, 4), clRed);
  EXPECT_EQ(big.Canvas()->Pixels(10, 10), clWhite);
}

TEST_F(CanvasTest, ControlsPaintOnTheirOwnRaster) {
  TForm f(nullptr);
  f.SetBorderStyle(bsNone);
  auto* shape = new TShape(&f);
  shape->SetParent(&f);
  shape->SetBounds(0, 0, 10, 10);
  shape->SetShape(stCircle);
  shape->Brush()->SetColor(clRed);
  auto* box = new TPaintBox(&f);
  box->SetParent(&f);
  box->SetBounds(0, 0, 8, 8);
  int paints = 0;
  box->OnPaint = TNotifyEvent(
      [&](TObject*) {
        ++paints;
        box->Canvas()->SetPixels(1, 1, clBlue);
      },
      this);
  f.Show();
  Backend->PaintPending();
  EXPECT_GE(paints, 1);
  EXPECT_EQ(PixelToColor(box->PaintRaster().Pixel(1, 1)), clBlue);
  EXPECT_EQ(PixelToColor(shape->PaintRaster().Pixel(5, 5)), clRed);
  EXPECT_EQ(PixelToColor(shape->PaintRaster().Pixel(0, 0)), ColorToRGB(clBtnFace));
  // Drawing on an image draws on its picture's bitmap.
  auto* img = new TImage(&f);
  img->SetParent(&f);
  img->SetBounds(0, 0, 4, 4);
  img->Canvas()->SetPixels(0, 0, clLime);
  ASSERT_NE(img->Picture()->Graphic(), nullptr);
  EXPECT_EQ(img->Picture()->Width(), 4);
  img->PaintControl();
  EXPECT_EQ(PixelToColor(img->PaintRaster().Pixel(0, 0)), clLime);
}

TEST_F(CanvasTest, ImageListsDrawTheirImagesWithTransparency) {
  TImageList il(nullptr);
  il.SetWidth(4);
  il.SetHeight(4);
  TBitmap img;
  img.SetSize(4, 4);
  img.Canvas()->Brush()->SetColor(clFuchsia);
  img.Canvas()->FillRect({0, 0, 4, 4});
  img.Canvas()->SetPixels(1, 1, clRed);
  EXPECT_EQ(il.AddMasked(&img, clFuchsia), 0);
  EXPECT_EQ(il.Count(), 1);
  TBitmap target;
  target.SetSize(8, 8);
  il.Draw(*target.Canvas(), 2, 2, 0);
  EXPECT_EQ(target.Canvas()->Pixels(3, 3), clRed);
  EXPECT_EQ(target.Canvas()->Pixels(2, 2), clWhite);  // the mask colour is not drawn
  il.Draw(*target.Canvas(), 2, 2, 0, false);
  EXPECT_NE(target.Canvas()->Pixels(3, 3), clRed);  // disabled: grey
  TBitmap out;
  EXPECT_TRUE(il.GetBitmap(0, &out));
  EXPECT_EQ(out.Canvas()->Pixels(1, 1), clRed);
  EXPECT_FALSE(il.GetBitmap(1, &out));
  EXPECT_THROW(il.Delete(3), EInvalidOperation);
}

// ---- drawing that crosses the raster's edge ----

// A background every pixel of which differs, so that pen modes show.
void Speckle(TRaster& r, int64_t dx = 0, int64_t dy = 0) {
  for (int32_t y = 0; y < r.Height(); ++y)
    for (int32_t x = 0; x < r.Width(); ++x)
      r.SetPixel(x, y, 0xFF000000u | (uint32_t(((x + dx) * 2654435761u) ^ ((y + dy) * 40503u)) & 0xFFFFFFu));
}

// A round of drawing across the edge of a 40 x 20 raster: both rasters
// speckled, the canvas on the first, and on some rounds a clip rectangle
// inside it; what the drawing may touch.
TRect EdgeRound(TRaster& got, TRaster& want, TCanvas& c, std::mt19937& gen, bool clipped) {
  Speckle(got);
  Speckle(want);
  c.SetRaster(&got);
  TRect clip{0, 0, 40, 20};
  if (clipped) {
    clip = {int32_t(gen() % 20), int32_t(gen() % 10), 20 + int32_t(gen() % 20), 10 + int32_t(gen() % 10)};
    c.SetClipRect(clip);
  }
  return clip;
}

uint32_t RefRop(TPenMode m, uint32_t P, uint32_t D) {
  uint32_t r = m == pmXor ? P ^ D : m == pmNot ? ~D : m == pmMaskPenNot ? P & ~D : P;
  return 0xFF000000u | (r & 0xFFFFFF);
}

bool RefDashOn(TPenStyle s, int64_t step) {
  if (s == psDot) return step % 6 < 3;
  if (s == psDash) return step % 24 < 18;
  return true;
}

// The line as a walk: Bresenham's steps from a up to b, a square of the
// pen's width at every step, each pixel of it through the mode.
void RefLine(TRaster& r, const TRect& clip, TPoint a, TPoint b, int width, TPenStyle style, TPenMode mode, uint32_t P) {
  const int64_t w = std::max(1, width);
  int64_t dx = std::abs(int64_t(b.X) - a.X), dy = -std::abs(int64_t(b.Y) - a.Y);
  int64_t sx = a.X < b.X ? 1 : -1, sy = a.Y < b.Y ? 1 : -1;
  int64_t err = dx + dy, x = a.X, y = a.Y, step = 0;
  while (x != b.X || y != b.Y) {
    if (w > 1 || RefDashOn(style, step))
      for (int64_t yy = y - (w - 1) / 2; yy < y - (w - 1) / 2 + w; ++yy)
        for (int64_t xx = x - (w - 1) / 2; xx < x - (w - 1) / 2 + w; ++xx)
          if (xx >= clip.Left && xx < clip.Right && yy >= clip.Top && yy < clip.Bottom)
            r.SetPixel(int32_t(xx), int32_t(yy), RefRop(mode, P, r.Pixel(int32_t(xx), int32_t(yy))));
    ++step;
    int64_t e2 = 2 * err;
    if (e2 >= dy) err += dy, x += sx;
    if (e2 <= dx) err += dx, y += sy;
  }
}

// Lines of every slope, pen width, style and mode, inside, across and far
// outside a small raster (with and without a clip rectangle) give the pixels
// of the walk that visits every step.
TEST_F(CanvasTest, LinesGiveThePixelsOfTheWalkedLine) {
  std::mt19937 gen(20260115);
  const TPenMode modes[] = {pmCopy, pmXor, pmNot, pmMaskPenNot};
  const TPenStyle styles[] = {psSolid, psDot, psDash};
  for (int round = 0; round < 4000; ++round) {
    const int far = round % 5 == 0 ? 3000 : 70;
    auto coord = [&](int lo, int hi) { return int32_t(lo - far + int(gen() % unsigned(hi - lo + 2 * far))); };
    TPoint a{coord(0, 40), coord(0, 20)}, b{coord(0, 40), coord(0, 20)};
    if (round % 7 == 0) b.Y = a.Y;
    if (round % 11 == 0) b.X = a.X;
    const int width = round % 3 ? 1 : int(gen() % 6) + (round % 13 == 0 ? 30 : 0);
    const TPenStyle style = styles[gen() % 3];
    const TPenMode mode = modes[gen() % 4];
    TRaster got(40, 20), want(40, 20);
    TCanvas c;
    const TRect clip = EdgeRound(got, want, c, gen, round % 4 == 1);
    c.Pen()->SetColor(clRed);
    c.Pen()->SetWidth(width);
    c.Pen()->SetStyle(style);
    c.Pen()->SetMode(mode);
    c.MoveTo(a.X, a.Y);
    c.LineTo(b.X, b.Y);
    RefLine(want, clip, a, b, width, style, mode, ColorToPixel(clRed));
    ASSERT_TRUE(got == want) << "round " << round << ": (" << a.X << "," << a.Y << ")-(" << b.X << "," << b.Y
                             << ") width " << width << " style " << int(style) << " mode " << int(mode);
  }
}

// Rectangles, ellipses and rounded rectangles across the edge of a small
// raster (and of a clip rectangle) give what the whole shape gives on a raster
// that holds it: its inside (what the brush alone fills) with an outline where
// a pixel up to the pen's width away straight up, down, left or right is
// outside.
TEST_F(CanvasTest, ShapesAcrossTheEdgeGiveThePixelsOfTheWholeShape) {
  std::mt19937 gen(20260116);
  constexpr int32_t kOff = 60, kBig = 160;  // the whole raster spans [-60, 100) both ways
  for (int round = 0; round < 1500; ++round) {
    const int kind = round % 3;
    auto coord = [&](int lo, int hi) { return int32_t(lo - 30 + int(gen() % unsigned(hi - lo + 60))); };
    const int32_t x1 = coord(0, 40), y1 = coord(0, 20), x2 = coord(0, 40), y2 = coord(0, 20);
    const int32_t ew = int32_t(gen() % 30), eh = int32_t(gen() % 30);
    const int width = round % 4 ? 1 + int(gen() % 4) : 25;
    const TPenMode mode = round % 2 ? pmCopy : pmXor;
    const TBrushStyle brush = round % 5 == 0 ? bsClear : bsSolid;
    auto draw = [&](TCanvas& c, int32_t d) {
      switch (kind) {
        case 0: c.Rectangle(x1 + d, y1 + d, x2 + d, y2 + d); break;
        case 1: c.Ellipse(x1 + d, y1 + d, x2 + d, y2 + d); break;
        default: c.RoundRect(x1 + d, y1 + d, x2 + d, y2 + d, ew, eh); break;
      }
    };
    // The inside, from the brush alone on the raster that holds the shape.
    TRaster whole(kBig, kBig, 0xFFFFFFFFu);
    TCanvas wc;
    wc.SetRaster(&whole);
    wc.Pen()->SetStyle(psClear);
    wc.Brush()->SetColor(clBlack);
    draw(wc, kOff);
    auto inside = [&](int64_t x, int64_t y) {
      return x + kOff >= 0 && x + kOff < kBig && y + kOff >= 0 && y + kOff < kBig &&
             whole.Pixel(int32_t(x + kOff), int32_t(y + kOff)) == 0xFF000000u;
    };
    TRaster got(40, 20), want(40, 20);
    TCanvas c;
    const TRect clip = EdgeRound(got, want, c, gen, round % 4 == 3);
    c.Pen()->SetColor(clBlue);
    c.Pen()->SetWidth(width);
    c.Pen()->SetMode(mode);
    c.Brush()->SetColor(clYellow);
    c.Brush()->SetStyle(brush);
    draw(c, 0);
    for (int32_t y = clip.Top; y < clip.Bottom; ++y)
      for (int32_t x = clip.Left; x < clip.Right; ++x) {
        if (!inside(x, y)) continue;
        bool edge = false;
        for (int k = 1; k <= width && !edge; ++k)
          edge = !inside(x - k, y) || !inside(x + k, y) || !inside(x, y - k) || !inside(x, y + k);
        if (edge) want.SetPixel(x, y, RefRop(mode, ColorToPixel(clBlue), want.Pixel(x, y)));
        else if (brush == bsSolid) want.SetPixel(x, y, ColorToPixel(clYellow));
      }
    ASSERT_TRUE(got == want) << "round " << round << " kind " << kind << ": " << x1 << "," << y1 << "," << x2 << ","
                             << y2 << " corner " << ew << "x" << eh << " width " << width;
  }
}

// Coordinates at the ends of the 32-bit range cost what the raster holds and
// give the pixels that fall on it.
TEST_F(CanvasTest, FarCoordinatesDrawWhatFallsOnTheRaster) {
  TBitmap bmp;
  bmp.SetSize(40, 20);
  TCanvas& c = *bmp.Canvas();
  auto count = [&](TColor colour) {
    int n = 0;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 40; ++x) n += c.Pixels(x, y) == colour;
    return n;
  };
  auto clear = [&] {
    c.Pen()->SetWidth(1);
    c.Pen()->SetMode(pmCopy);
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(clWhite);
    c.FillRect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  };
  clear();
  EXPECT_EQ(count(clWhite), 800);
  c.Brush()->SetColor(clRed);
  c.Rectangle(-1000000, -1000000, 1000000, 1000000);
  EXPECT_EQ(count(clRed), 800);
  c.Ellipse(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  c.RoundRect(INT32_MIN, -5, INT32_MAX, 30, INT32_MAX, INT32_MIN);
  c.Polygon({{INT32_MIN, INT32_MIN}, {INT32_MAX, 0}, {0, INT32_MAX}});
  EXPECT_EQ(count(clRed), 800);
  clear();
  c.Pen()->SetColor(clBlue);
  c.MoveTo(0, 0);
  c.LineTo(2000000000, 1);  // rises by one pixel half-way, two thousand million pixels on
  EXPECT_EQ(count(clBlue), 40);
  EXPECT_EQ(c.Pixels(39, 0), clBlue);
  c.MoveTo(INT32_MIN, 10);
  c.LineTo(INT32_MAX, 10);
  EXPECT_EQ(c.Pixels(0, 10), clBlue);
  EXPECT_EQ(count(clBlue), 80);
  clear();
  c.Pen()->SetWidth(INT32_MAX);
  c.MoveTo(INT32_MIN, INT32_MIN);
  c.LineTo(INT32_MAX, INT32_MAX);
  EXPECT_EQ(count(clBlue), 800);
  c.Pen()->SetMode(pmXor);  // many squares over every pixel: the count decides, not the time
  c.LineTo(INT32_MIN, INT32_MAX);
  EXPECT_EQ(count(clBlue) + count(clBlue ^ 0xFFFFFF), 800);
  clear();
  c.Font()->SetHeight(INT32_MIN + 1);
  c.Brush()->SetColor(clLime);
  c.Font()->SetColor(clLime);  // the glyphs' boxes too
  c.TextOut(-2000000000, -5, u"wide text");
  c.TextOut(INT32_MAX - 3, 0, u"x");
  c.TextRect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0, 0, u"y");
  EXPECT_EQ(count(clLime), 800);
  // A bitmap and a metafile stretched far past the raster, and drawn at its far end.
  TBitmap small;
  small.SetSize(4, 4);
  small.Canvas()->Brush()->SetColor(clFuchsia);
  small.Canvas()->FillRect({0, 0, 4, 4});
  c.StretchDraw({-1000000, -1000000, 1000000, 1000000}, &small);
  c.StretchDraw({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, &small);
  EXPECT_EQ(count(clFuchsia), 800);
  c.Draw(INT32_MAX - 1, INT32_MAX - 1, &small);
  TMetafile mf;
  {
    TMetafileCanvas mc(&mf);
    mc.Brush()->SetColor(clNavy);
    mc.Pen()->SetColor(clNavy);
    mc.Rectangle(0, 0, 10, 10);
    mc.MoveTo(0, 0);
    mc.LineTo(10, 10);
  }
  c.StretchDraw({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, &mf);
  c.StretchDraw({-2000000000, -2000000000, 2000000000, 2000000000}, &mf);
  EXPECT_EQ(count(clNavy), 800);
}

}  // namespace
}  // namespace qd4
