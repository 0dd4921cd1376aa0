#include <cstdlib>
#include <fstream>
#include <iterator>

#include "UITestEnv.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/BmpFormat.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ExtCtrls.h"
#include "platform/ui/ImgList.h"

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

}  // namespace
}  // namespace qd4
