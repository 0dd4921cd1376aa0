// TRaster, a 32-bit pixel buffer, and TCanvas, the drawing surface over one.
//
// Pixels are 0xAARRGGBB words (alpha 0xFF for every drawn pixel), row by row
// from the top; colours given to the canvas are TColor values (0x00BBGGRR or
// system colours), translated through ColorToRGB.  Coordinates follow the
// platform's rules: Rectangle, FillRect, Ellipse and the like cover
// [Left, Right) x [Top, Bottom); LineTo draws up to but not including the end
// point.  Everything outside the raster or the clip rectangle is dropped.
//
// Text goes through a text renderer: the model's own fixed metrics unless a
// window backend installs one that measures and draws real fonts
// (SetTextRenderer).  The fixed metrics are what make layout deterministic:
// a character cell is CharWidth x CharHeight pixels for a font's pixel height H,
// CharWidth = max(1, (H + 1) / 2) and CharHeight = max(1, H + H / 5) (Tahoma 8:
// 6 x 13); every printable character draws as the outline of its cell inset by
// one pixel, a blank draws nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/Graphics.h"

namespace qd4 {

class TGraphic;

class TRaster {
 public:
  TRaster() = default;
  // Raises EInvalidOperation "Bitmap too large" beyond MaxPixels.
  TRaster(int32_t w, int32_t h, uint32_t fill = 0xFFFFFFFFu) { SetSize(w, h, fill); }

  static constexpr int64_t MaxPixels = int64_t(1) << 25;

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  // Keeps the pixels that still fit; new pixels get fill.  Negative sizes are 0.
  void SetSize(int32_t w, int32_t h, uint32_t fill = 0xFFFFFFFFu);
  void Fill(uint32_t pixel);

  uint32_t Pixel(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < FWidth && y < FHeight ? FPixels[size_t(y) * FWidth + x] : 0;
  }
  void SetPixel(int32_t x, int32_t y, uint32_t p) {
    if (x >= 0 && y >= 0 && x < FWidth && y < FHeight) FPixels[size_t(y) * FWidth + x] = p;
  }
  uint32_t* Row(int32_t y) { return FPixels.data() + size_t(y) * FWidth; }
  const uint32_t* Row(int32_t y) const { return FPixels.data() + size_t(y) * FWidth; }
  const std::vector<uint32_t>& Pixels() const { return FPixels; }

  friend bool operator==(const TRaster& a, const TRaster& b) {
    return a.FWidth == b.FWidth && a.FHeight == b.FHeight && a.FPixels == b.FPixels;
  }

 private:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<uint32_t> FPixels;
};

// TColor <-> raster pixel.
inline uint32_t ColorToPixel(TColor c) {
  uint32_t v = static_cast<uint32_t>(ColorToRGB(c));
  return 0xFF000000u | ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}
inline TColor PixelToColor(uint32_t p) {
  return static_cast<TColor>(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
}

// Measures and draws text for canvases.  DrawText paints only the glyphs (the
// canvas fills the background); Clip is in raster coordinates.
class TTextRenderer {
 public:
  virtual ~TTextRenderer() = default;
  virtual TSize TextExtent(const TFont& Font, UnicodeStringView Text) = 0;
  virtual void DrawText(TRaster& Raster, int32_t X, int32_t Y, const TFont& Font, UnicodeStringView Text,
                        const TRect& Clip) = 0;
};

// The fixed metrics described above.
class TFixedTextRenderer : public TTextRenderer {
 public:
  static TSize CharCell(const TFont& Font);
  TSize TextExtent(const TFont& Font, UnicodeStringView Text) override;
  void DrawText(TRaster& Raster, int32_t X, int32_t Y, const TFont& Font, UnicodeStringView Text,
                const TRect& Clip) override;
};

// The renderer canvases use; never null.  Set by a window backend at start-up,
// before canvases draw; nullptr restores the fixed metrics.  The renderer must
// outlive its use.
TTextRenderer& TextRenderer();
void SetTextRenderer(TTextRenderer* Renderer);

using TCopyMode = int32_t;
inline constexpr TCopyMode cmSrcCopy = 0x00CC0020, cmSrcInvert = 0x00660046, cmSrcAnd = 0x008800C6,
                           cmSrcPaint = 0x00EE0086, cmBlackness = 0x00000042, cmWhiteness = 0x00FF0062;

class TCanvas : public TPersistent {
  QD4_DECLARE_CLASS(TCanvas, TPersistent)

 public:
  // A canvas without a raster draws nothing until one is attached.
  TCanvas();
  ~TCanvas() override;

  // The raster drawn on (not owned); it must outlive the canvas or be detached.
  TRaster* Raster() const { return FRaster; }
  void SetRaster(TRaster* R);

  TFont* Font() const { return FFont; }
  void SetFont(TFont* v) { FFont->Assign(v); }
  TPen* Pen() const { return FPen; }
  void SetPen(TPen* v) { FPen->Assign(v); }
  TBrush* Brush() const { return FBrush; }
  void SetBrush(TBrush* v) { FBrush->Assign(v); }
  TPoint PenPos() const { return FPenPos; }
  void SetPenPos(TPoint p) { FPenPos = p; }
  TCopyMode CopyMode() const { return FCopyMode; }
  void SetCopyMode(TCopyMode v) { FCopyMode = v; }
  // The whole raster unless narrowed.
  TRect ClipRect() const;
  void SetClipRect(const TRect& r) {
    FClip = r;
    FHasClip = true;
  }
  void ResetClipRect() { FHasClip = false; }

  void MoveTo(int32_t X, int32_t Y) { FPenPos = {X, Y}; }
  // The drawing calls are virtual so that a canvas can record them instead
  // (TMetafileCanvas); a graphic draws itself through them.
  virtual void LineTo(int32_t X, int32_t Y);
  virtual void Polyline(const std::vector<TPoint>& Points);
  virtual void Polygon(const std::vector<TPoint>& Points);
  virtual void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  virtual void RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3);
  virtual void Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Ellipse(const TRect& r) { Ellipse(r.Left, r.Top, r.Right, r.Bottom); }
  // With the brush, no outline.
  virtual void FillRect(const TRect& r);
  // A one-pixel frame in the brush colour.
  virtual void FrameRect(const TRect& r);

  // Text in the font colour; the background is filled with the brush unless
  // the brush is clear.  The pen position moves to the end of the text.
  virtual void TextOut(int32_t X, int32_t Y, UnicodeStringView Text);
  // Clipped to r.
  virtual void TextRect(const TRect& r, int32_t X, int32_t Y, UnicodeStringView Text);
  TSize TextExtent(UnicodeStringView Text) const;
  int32_t TextWidth(UnicodeStringView Text) const { return TextExtent(Text).cx; }
  int32_t TextHeight(UnicodeStringView Text) const { return TextExtent(Text).cy; }

  // A graphic at its own size, or stretched into a rectangle.  Nothing for nullptr.
  void Draw(int32_t X, int32_t Y, TGraphic* Graphic);
  void StretchDraw(const TRect& r, TGraphic* Graphic);
  // Source rectangle of another canvas into r, stretched, through CopyMode.
  void CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect);
  // Copies raster pixels (nearest neighbour when sizes differ) through CopyMode.
  virtual void DrawRaster(const TRect& Dest, const TRaster& Source, const TRect& SourceRect);

  // Outside the raster: reading gives clNone... as the platform does, -1.
  TColor Pixels(int32_t X, int32_t Y) const;
  virtual void SetPixels(int32_t X, int32_t Y, TColor c);

  TNotifyEvent OnChange;

 protected:
  void Changed() { OnChange(this); }

 private:
  void DrawLine(TPoint From, TPoint To, uint32_t penPixel);  // [From, To)
  void Blend(int32_t x, int32_t y, uint32_t src);
  void FillSpan(int32_t y, int32_t x1, int32_t x2);  // brush, [x1, x2)
  bool BrushPixel(int32_t x, int32_t y, uint32_t& p) const;
  void ThickDot(int32_t x, int32_t y, uint32_t pixel);

  TRaster* FRaster = nullptr;
  TFont* FFont;
  TPen* FPen;
  TBrush* FBrush;
  TPoint FPenPos;
  TCopyMode FCopyMode = cmSrcCopy;
  TRect FClip;
  bool FHasClip = false;
};

}  // namespace qd4
