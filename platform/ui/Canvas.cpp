#include "platform/ui/Canvas.h"

#include <cmath>
#include <functional>

#include "platform/ui/Graphic.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TCanvas, TPersistent) {
  r.AddProperty(Published(u"Brush", &TCanvas::Brush, &TCanvas::SetBrush));
  r.AddProperty(Published(u"CopyMode", &TCanvas::CopyMode, &TCanvas::SetCopyMode));
  r.AddProperty(Published(u"Font", &TCanvas::Font, &TCanvas::SetFont));
  r.AddProperty(Published(u"Pen", &TCanvas::Pen, &TCanvas::SetPen));
}

// ---- TRaster ----

void TRaster::SetSize(int32_t w, int32_t h, uint32_t fill) {
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  if (int64_t(w) * h > MaxPixels) throw EInvalidOperation(u"Bitmap too large");
  if (w == FWidth && h == FHeight) return;
  std::vector<uint32_t> p(size_t(w) * h, fill);
  int32_t cw = std::min(w, FWidth), ch = std::min(h, FHeight);
  for (int32_t y = 0; y < ch; ++y)
    std::copy(FPixels.begin() + size_t(y) * FWidth, FPixels.begin() + size_t(y) * FWidth + cw,
              p.begin() + size_t(y) * w);
  FPixels.swap(p);
  FWidth = w;
  FHeight = h;
}

void TRaster::Fill(uint32_t pixel) { std::fill(FPixels.begin(), FPixels.end(), pixel); }

// ---- text renderers ----

TSize TFixedTextRenderer::CharCell(const TFont& Font) {
  int32_t h = Font.PixelHeight();
  return {std::max(1, (h + 1) / 2), std::max(1, h + h / 5)};
}

namespace {

// Characters, counting a surrogate pair once.
int32_t CharCount(UnicodeStringView t) {
  int32_t n = 0;
  for (size_t i = 0; i < t.size(); ++i)
    if (!(t[i] >= 0xDC00 && t[i] <= 0xDFFF && i > 0 && t[i - 1] >= 0xD800 && t[i - 1] <= 0xDBFF)) ++n;
  return n;
}

void ClippedPixel(TRaster& r, const TRect& clip, int32_t x, int32_t y, uint32_t p) {
  if (clip.Contains({x, y})) r.SetPixel(x, y, p);
}

void ClippedHLine(TRaster& r, const TRect& clip, int32_t x1, int32_t x2, int32_t y, uint32_t p) {
  for (int32_t x = x1; x < x2; ++x) ClippedPixel(r, clip, x, y, p);
}

void ClippedFrame(TRaster& r, const TRect& clip, const TRect& b, uint32_t p) {
  if (b.IsEmpty()) return;
  ClippedHLine(r, clip, b.Left, b.Right, b.Top, p);
  ClippedHLine(r, clip, b.Left, b.Right, b.Bottom - 1, p);
  for (int32_t y = b.Top; y < b.Bottom; ++y) {
    ClippedPixel(r, clip, b.Left, y, p);
    ClippedPixel(r, clip, b.Right - 1, y, p);
  }
}

TFixedTextRenderer& FixedRenderer() {
  static TFixedTextRenderer r;
  return r;
}

TTextRenderer* gRenderer = nullptr;

}  // namespace

TSize TFixedTextRenderer::TextExtent(const TFont& Font, UnicodeStringView Text) {
  TSize c = CharCell(Font);
  return {int32_t(std::min<int64_t>(int64_t(c.cx) * CharCount(Text), INT32_MAX)), c.cy};
}

void TFixedTextRenderer::DrawText(TRaster& Raster, int32_t X, int32_t Y, const TFont& Font, UnicodeStringView Text,
                                  const TRect& Clip) {
  TSize c = CharCell(Font);
  uint32_t p = ColorToPixel(Font.Color());
  int32_t x = X;
  for (size_t i = 0; i < Text.size(); ++i) {
    char16_t ch = Text[i];
    if (ch >= 0xDC00 && ch <= 0xDFFF && i > 0 && Text[i - 1] >= 0xD800 && Text[i - 1] <= 0xDBFF) continue;
    if (ch > u' ' && ch != 0x7F) {
      TRect box{x + 1, Y + 1, x + c.cx - 1, Y + c.cy - 1};
      ClippedFrame(Raster, Clip, box, p);
      if (Font.Style() & fsBold)
        ClippedFrame(Raster, Clip, {box.Left + 1, box.Top + 1, box.Right - 1, box.Bottom - 1}, p);
    }
    x += c.cx;
  }
  if (Font.Style() & fsUnderline) ClippedHLine(Raster, Clip, X, x, Y + c.cy - 1, p);
  if (Font.Style() & fsStrikeOut) ClippedHLine(Raster, Clip, X, x, Y + c.cy / 2, p);
}

TTextRenderer& TextRenderer() { return gRenderer ? *gRenderer : FixedRenderer(); }
void SetTextRenderer(TTextRenderer* Renderer) { gRenderer = Renderer; }

// ---- TCanvas ----

TCanvas::TCanvas() : FFont(new TFont), FPen(new TPen), FBrush(new TBrush) {
  auto changed = [this](TObject*) { Changed(); };
  FFont->OnChange = TNotifyEvent(changed, this);
  FPen->OnChange = TNotifyEvent(changed, this);
  FBrush->OnChange = TNotifyEvent(changed, this);
}

TCanvas::~TCanvas() {
  delete FFont;
  delete FPen;
  delete FBrush;
}

void TCanvas::SetRaster(TRaster* R) { FRaster = R; }

TRect TCanvas::ClipRect() const {
  TRect all = FRaster ? TRect{0, 0, FRaster->Width(), FRaster->Height()} : TRect{};
  return FHasClip ? all.Intersect(FClip) : all;
}

namespace {

uint32_t Rop2(TPenMode m, uint32_t P, uint32_t D) {
  uint32_t r;
  switch (m) {
    case pmBlack: r = 0; break;
    case pmWhite: r = 0xFFFFFF; break;
    case pmNop: r = D; break;
    case pmNot: r = ~D; break;
    case pmCopy: r = P; break;
    case pmNotCopy: r = ~P; break;
    case pmMergePenNot: r = P | ~D; break;
    case pmMaskPenNot: r = P & ~D; break;
    case pmMergeNotPen: r = ~P | D; break;
    case pmMaskNotPen: r = ~P & D; break;
    case pmMerge: r = P | D; break;
    case pmNotMerge: r = ~(P | D); break;
    case pmMask: r = P & D; break;
    case pmNotMask: r = ~(P & D); break;
    case pmXor: r = P ^ D; break;
    case pmNotXor: r = ~(P ^ D); break;
    default: r = P; break;
  }
  return 0xFF000000u | (r & 0xFFFFFF);
}

uint32_t Rop3(TCopyMode m, uint32_t S, uint32_t D) {
  uint32_t r;
  switch (m) {
    case cmSrcInvert: r = S ^ D; break;
    case cmSrcAnd: r = S & D; break;
    case cmSrcPaint: r = S | D; break;
    case cmBlackness: r = 0; break;
    case cmWhiteness: r = 0xFFFFFF; break;
    default: r = S; break;
  }
  return 0xFF000000u | (r & 0xFFFFFF);
}

// On/off run lengths of the pen styles.
const std::vector<int>& DashPattern(TPenStyle s) {
  static const std::vector<int> none, dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3};
  switch (s) {
    case psDash: return dash;
    case psDot: return dot;
    case psDashDot: return dashDot;
    case psDashDotDot: return dashDotDot;
    default: return none;
  }
}

bool DashOn(TPenStyle s, int step) {
  const std::vector<int>& p = DashPattern(s);
  if (p.empty()) return true;
  int total = 0;
  for (int v : p) total += v;
  int k = step % total;
  for (size_t i = 0; i < p.size(); ++i) {
    if (k < p[i]) return i % 2 == 0;
    k -= p[i];
  }
  return true;
}

}  // namespace

void TCanvas::Blend(int32_t x, int32_t y, uint32_t src) {
  if (!FRaster || !ClipRect().Contains({x, y})) return;
  FRaster->SetPixel(x, y, src);
}

void TCanvas::ThickDot(int32_t x, int32_t y, uint32_t pixel) {
  int32_t w = std::max(1, FPen->Width());
  int32_t x0 = x - (w - 1) / 2, y0 = y - (w - 1) / 2;
  TRect clip = ClipRect();
  for (int32_t yy = y0; yy < y0 + w; ++yy)
    for (int32_t xx = x0; xx < x0 + w; ++xx)
      if (clip.Contains({xx, yy})) FRaster->SetPixel(xx, yy, Rop2(FPen->Mode(), pixel, FRaster->Pixel(xx, yy)));
}

void TCanvas::PlotPen(int32_t x, int32_t y, uint32_t penPixel, int32_t& dashStep) {
  bool on = FPen->Width() > 1 || DashOn(FPen->Style(), dashStep);
  ++dashStep;
  if (on) ThickDot(x, y, penPixel);
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
  TPoint from = FPenPos;
  FPenPos = {X, Y};
  if (!FRaster || FPen->Style() == psClear) {
    Changed();
    return;
  }
  uint32_t p = ColorToPixel(FPen->Color());
  int32_t dx = std::abs(X - from.X), dy = -std::abs(Y - from.Y);
  int32_t sx = from.X < X ? 1 : -1, sy = from.Y < Y ? 1 : -1;
  int32_t err = dx + dy, x = from.X, y = from.Y, step = 0;
  while (x != X || y != Y) {
    PlotPen(x, y, p, step);
    int32_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  Changed();
}

void TCanvas::Polyline(const std::vector<TPoint>& Points) {
  if (Points.empty()) return;
  MoveTo(Points[0].X, Points[0].Y);
  for (size_t i = 1; i < Points.size(); ++i) LineTo(Points[i].X, Points[i].Y);
  // The platform's polyline draws the last point too.
  if (Points.size() > 1 && FRaster && FPen->Style() != psClear)
    ThickDot(Points.back().X, Points.back().Y, ColorToPixel(FPen->Color()));
}

bool TCanvas::BrushPixel(int32_t x, int32_t y, uint32_t& p) const {
  bool on;
  switch (FBrush->Style()) {
    case bsClear: return false;
    case bsSolid: on = true; break;
    case bsHorizontal: on = (y & 7) == 0; break;
    case bsVertical: on = (x & 7) == 0; break;
    case bsFDiagonal: on = ((x - y) & 7) == 0; break;
    case bsBDiagonal: on = ((x + y) & 7) == 0; break;
    case bsCross: on = (x & 7) == 0 || (y & 7) == 0; break;
    case bsDiagCross: on = ((x - y) & 7) == 0 || ((x + y) & 7) == 0; break;
    default: on = true; break;
  }
  if (on) p = ColorToPixel(FBrush->Color());
  return on;
}

void TCanvas::FillSpan(int32_t y, int32_t x1, int32_t x2) {
  TRect clip = ClipRect();
  if (y < clip.Top || y >= clip.Bottom) return;
  x1 = std::max(x1, clip.Left);
  x2 = std::min(x2, clip.Right);
  uint32_t p;
  for (int32_t x = x1; x < x2; ++x)
    if (BrushPixel(x, y, p)) FRaster->SetPixel(x, y, p);
}

void TCanvas::FillRect(const TRect& r) {
  if (!FRaster) return;
  TRect n{std::min(r.Left, r.Right), std::min(r.Top, r.Bottom), std::max(r.Left, r.Right), std::max(r.Top, r.Bottom)};
  for (int32_t y = n.Top; y < n.Bottom; ++y) FillSpan(y, n.Left, n.Right);
  Changed();
}

void TCanvas::FrameRect(const TRect& r) {
  if (!FRaster || r.IsEmpty() || FBrush->Style() == bsClear) return;
  ClippedFrame(*FRaster, ClipRect(), r, ColorToPixel(FBrush->Color()));
  Changed();
}

namespace {

// Fills a shape given by an inside test over its bounds with the brush and
// outlines it with the pen: a pixel of the shape is on the outline when one of
// its four neighbours lies outside.
template <class Inside>
void DrawShape(TCanvas& c, TRaster& r, const TRect& clip, const TRect& b, Inside inside, uint32_t penPixel, bool pen,
               int penWidth, const std::function<bool(int32_t, int32_t, uint32_t&)>& brush,
               const std::function<void(int32_t, int32_t, uint32_t)>& dot) {
  (void)c;
  int32_t w = std::max(1, penWidth);
  for (int32_t y = b.Top; y < b.Bottom; ++y)
    for (int32_t x = b.Left; x < b.Right; ++x) {
      if (!inside(x, y)) continue;
      bool edge = false;
      if (pen)
        for (int32_t k = 1; k <= w && !edge; ++k)
          edge = !inside(x - k, y) || !inside(x + k, y) || !inside(x, y - k) || !inside(x, y + k);
      if (edge) {
        dot(x, y, penPixel);
      } else if (clip.Contains({x, y})) {
        uint32_t p;
        if (brush(x, y, p)) r.SetPixel(x, y, p);
      }
    }
}

}  // namespace

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!FRaster) return;
  TRect b{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
  auto inside = [&](int32_t x, int32_t y) { return b.Contains({x, y}); };
  DrawShape(
      *this, *FRaster, ClipRect(), b, inside, ColorToPixel(FPen->Color()), FPen->Style() != psClear, FPen->Width(),
      [this](int32_t x, int32_t y, uint32_t& p) { return BrushPixel(x, y, p); },
      [this](int32_t x, int32_t y, uint32_t p) {
        if (ClipRect().Contains({x, y})) FRaster->SetPixel(x, y, Rop2(FPen->Mode(), p, FRaster->Pixel(x, y)));
      });
  Changed();
}

namespace {

struct TEllipseTest {
  double cx, cy, a, b;
  TEllipseTest(double l, double t, double r, double bt)
      : cx((l + r - 1) / 2.0),
        cy((t + bt - 1) / 2.0),
        a(std::max(0.5, (r - l) / 2.0)),
        b(std::max(0.5, (bt - t) / 2.0)) {}
  bool operator()(double x, double y) const {
    double dx = (x - cx) / a, dy = (y - cy) / b;
    return dx * dx + dy * dy <= 1.0;
  }
};

}  // namespace

void TCanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!FRaster) return;
  TRect b{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
  TEllipseTest e(b.Left, b.Top, b.Right, b.Bottom);
  auto inside = [&](int32_t x, int32_t y) { return b.Contains({x, y}) && e(x, y); };
  DrawShape(
      *this, *FRaster, ClipRect(), b, inside, ColorToPixel(FPen->Color()), FPen->Style() != psClear, FPen->Width(),
      [this](int32_t x, int32_t y, uint32_t& p) { return BrushPixel(x, y, p); },
      [this](int32_t x, int32_t y, uint32_t p) {
        if (ClipRect().Contains({x, y})) FRaster->SetPixel(x, y, Rop2(FPen->Mode(), p, FRaster->Pixel(x, y)));
      });
  Changed();
}

void TCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  if (!FRaster) return;
  TRect b{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
  int32_t ew = std::clamp(X3, 0, b.Width()), eh = std::clamp(Y3, 0, b.Height());
  TEllipseTest tl(b.Left, b.Top, b.Left + ew, b.Top + eh), tr(b.Right - ew, b.Top, b.Right, b.Top + eh),
      bl(b.Left, b.Bottom - eh, b.Left + ew, b.Bottom), br(b.Right - ew, b.Bottom - eh, b.Right, b.Bottom);
  int32_t hw = ew / 2, hh = eh / 2;
  auto inside = [&](int32_t x, int32_t y) {
    if (!b.Contains({x, y})) return false;
    bool left = x < b.Left + hw, right = x >= b.Right - hw, top = y < b.Top + hh, bottom = y >= b.Bottom - hh;
    if (left && top) return tl(x, y);
    if (right && top) return tr(x, y);
    if (left && bottom) return bl(x, y);
    if (right && bottom) return br(x, y);
    return true;
  };
  DrawShape(
      *this, *FRaster, ClipRect(), b, inside, ColorToPixel(FPen->Color()), FPen->Style() != psClear, FPen->Width(),
      [this](int32_t x, int32_t y, uint32_t& p) { return BrushPixel(x, y, p); },
      [this](int32_t x, int32_t y, uint32_t p) {
        if (ClipRect().Contains({x, y})) FRaster->SetPixel(x, y, Rop2(FPen->Mode(), p, FRaster->Pixel(x, y)));
      });
  Changed();
}

void TCanvas::Polygon(const std::vector<TPoint>& Points) {
  if (!FRaster || Points.empty()) return;
  // Even-odd scan-line fill at pixel centres, then the outline.
  int32_t top = Points[0].Y, bottom = Points[0].Y;
  for (const TPoint& p : Points) {
    top = std::min(top, p.Y);
    bottom = std::max(bottom, p.Y);
  }
  for (int32_t y = top; y <= bottom; ++y) {
    std::vector<double> xs;
    double sy = y + 0.5;
    for (size_t i = 0; i < Points.size(); ++i) {
      const TPoint& a = Points[i];
      const TPoint& b = Points[(i + 1) % Points.size()];
      if ((a.Y <= sy && b.Y > sy) || (b.Y <= sy && a.Y > sy))
        xs.push_back(a.X + (sy - a.Y) * double(b.X - a.X) / double(b.Y - a.Y));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t i = 0; i + 1 < xs.size(); i += 2)
      FillSpan(y, int32_t(std::ceil(xs[i] - 0.5)), int32_t(std::ceil(xs[i + 1] - 0.5)));
  }
  std::vector<TPoint> closed = Points;
  closed.push_back(Points[0]);
  Polyline(closed);
}

TSize TCanvas::TextExtent(UnicodeStringView Text) const { return TextRenderer().TextExtent(*FFont, Text); }

void TCanvas::TextOut(int32_t X, int32_t Y, UnicodeStringView Text) {
  TSize e = TextExtent(Text);
  if (FRaster) {
    if (FBrush->Style() != bsClear) {
      TRect clip = ClipRect();
      for (int32_t y = Y; y < Y + e.cy; ++y) FillSpan(y, X, X + e.cx);
      (void)clip;
    }
    TextRenderer().DrawText(*FRaster, X, Y, *FFont, Text, ClipRect());
  }
  FPenPos = {X + e.cx, Y};
  Changed();
}

void TCanvas::TextRect(const TRect& r, int32_t X, int32_t Y, UnicodeStringView Text) {
  bool had = FHasClip;
  TRect old = FClip;
  SetClipRect(had ? old.Intersect(r) : r);
  if (FRaster && FBrush->Style() != bsClear)
    for (int32_t y = r.Top; y < r.Bottom; ++y) FillSpan(y, r.Left, r.Right);
  if (FRaster) TextRenderer().DrawText(*FRaster, X, Y, *FFont, Text, ClipRect());
  FClip = old;
  FHasClip = had;
  Changed();
}

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Graphic->Draw(*this, Bounds(X, Y, Graphic->Width(), Graphic->Height()));
  Changed();
}

void TCanvas::StretchDraw(const TRect& r, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Graphic->Draw(*this, r);
  Changed();
}

void TCanvas::DrawRaster(const TRect& Dest, const TRaster& Source, const TRect& SourceRect) {
  if (!FRaster || Dest.IsEmpty() || SourceRect.IsEmpty()) return;
  TRect clip = ClipRect();
  int32_t dw = Dest.Width(), dh = Dest.Height(), sw = SourceRect.Width(), sh = SourceRect.Height();
  for (int32_t y = std::max(Dest.Top, clip.Top); y < std::min(Dest.Bottom, clip.Bottom); ++y) {
    int32_t sy = SourceRect.Top + int32_t(int64_t(y - Dest.Top) * sh / dh);
    for (int32_t x = std::max(Dest.Left, clip.Left); x < std::min(Dest.Right, clip.Right); ++x) {
      int32_t sx = SourceRect.Left + int32_t(int64_t(x - Dest.Left) * sw / dw);
      if (sx < 0 || sy < 0 || sx >= Source.Width() || sy >= Source.Height()) continue;
      FRaster->SetPixel(x, y, Rop3(FCopyMode, Source.Pixel(sx, sy), FRaster->Pixel(x, y)));
    }
  }
  Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas& Source, const TRect& SourceRect) {
  if (!Source.FRaster) return;
  if (&Source == this) {
    TRaster copy = *Source.FRaster;
    DrawRaster(Dest, copy, SourceRect);
  } else {
    DrawRaster(Dest, *Source.FRaster, SourceRect);
  }
}

TColor TCanvas::Pixels(int32_t X, int32_t Y) const {
  if (!FRaster || X < 0 || Y < 0 || X >= FRaster->Width() || Y >= FRaster->Height()) return -1;
  return PixelToColor(FRaster->Pixel(X, Y));
}

void TCanvas::SetPixels(int32_t X, int32_t Y, TColor c) {
  Blend(X, Y, ColorToPixel(c));
  Changed();
}

}  // namespace qd4
