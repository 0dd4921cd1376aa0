#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>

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

// Coordinates a drawing call computes from its arguments may pass the 32-bit
// range; they are 64-bit until they are clipped.
void ClippedPixel(TRaster& r, const TRect& clip, int64_t x, int64_t y, uint32_t p) {
  if (x >= clip.Left && x < clip.Right && y >= clip.Top && y < clip.Bottom) r.SetPixel(int32_t(x), int32_t(y), p);
}

void ClippedHLine(TRaster& r, const TRect& clip, int64_t x1, int64_t x2, int64_t y, uint32_t p) {
  if (y < clip.Top || y >= clip.Bottom) return;
  for (int64_t x = std::max<int64_t>(x1, clip.Left), e = std::min<int64_t>(x2, clip.Right); x < e; ++x)
    r.SetPixel(int32_t(x), int32_t(y), p);
}

// The outline of [l, r) x [t, b).
void ClippedFrame(TRaster& r, const TRect& clip, int64_t L, int64_t T, int64_t R, int64_t B, uint32_t p) {
  if (R <= L || B <= T) return;
  ClippedHLine(r, clip, L, R, T, p);
  ClippedHLine(r, clip, L, R, B - 1, p);
  for (int64_t y = std::max<int64_t>(T, clip.Top), e = std::min<int64_t>(B, clip.Bottom); y < e; ++y) {
    ClippedPixel(r, clip, L, y, p);
    ClippedPixel(r, clip, R - 1, y, p);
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
  const int64_t top = Y;
  int64_t x = X;
  for (size_t i = 0; i < Text.size(); ++i) {
    char16_t ch = Text[i];
    if (ch >= 0xDC00 && ch <= 0xDFFF && i > 0 && Text[i - 1] >= 0xD800 && Text[i - 1] <= 0xDBFF) continue;
    if (ch > u' ' && ch != 0x7F && x < Clip.Right && x + c.cx > Clip.Left) {
      ClippedFrame(Raster, Clip, x + 1, top + 1, x + c.cx - 1, top + c.cy - 1, p);
      if (Font.Style() & fsBold) ClippedFrame(Raster, Clip, x + 2, top + 2, x + c.cx - 2, top + c.cy - 2, p);
    }
    x += c.cx;
  }
  if (Font.Style() & fsUnderline) ClippedHLine(Raster, Clip, X, x, top + c.cy - 1, p);
  if (Font.Style() & fsStrikeOut) ClippedHLine(Raster, Clip, X, x, top + c.cy / 2, p);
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

bool DashOn(TPenStyle s, int64_t step) {
  const std::vector<int>& p = DashPattern(s);
  if (p.empty()) return true;
  int total = 0;
  for (int v : p) total += v;
  int k = int(step % total);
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
  const int64_t w = std::max(1, FPen->Width());
  const int64_t x0 = x - (w - 1) / 2, y0 = y - (w - 1) / 2;
  const TRect clip = ClipRect();
  for (int64_t yy = std::max<int64_t>(y0, clip.Top), ye = std::min<int64_t>(y0 + w, clip.Bottom); yy < ye; ++yy)
    for (int64_t xx = std::max<int64_t>(x0, clip.Left), xe = std::min<int64_t>(x0 + w, clip.Right); xx < xe; ++xx)
      FRaster->SetPixel(int32_t(xx), int32_t(yy), Rop2(FPen->Mode(), pixel, FRaster->Pixel(int32_t(xx), int32_t(yy))));
}

namespace {

// Bresenham's walk from a towards b in closed form.  The walk makes one dot
// per step of the major axis (the longer one, x on a tie), L dots in all,
// and the k-th dot (from 0) lies k along the major axis and
// floor((2kM + L) / 2L) along the minor one, M being the line's extent on it:
// its error term stays in a band that makes the minor step exactly when that
// figure grows.  So the dots near the clip are found without walking to them.
struct TLineDots {
  bool XMajor;
  int64_t U0, V0;  // start on the major and the minor axis
  int64_t Su, Sv;  // their steps, +1 or -1
  int64_t L, M;    // extents; L > 0

  TLineDots(TPoint a, TPoint b) {
    const int64_t dx = int64_t(b.X) - a.X, dy = int64_t(b.Y) - a.Y;
    XMajor = std::abs(dx) >= std::abs(dy);
    const int64_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
    if (XMajor) {
      U0 = a.X, V0 = a.Y, Su = sx, Sv = sy, L = std::abs(dx), M = std::abs(dy);
    } else {
      U0 = a.Y, V0 = a.X, Su = sy, Sv = sx, L = std::abs(dy), M = std::abs(dx);
    }
  }
  static __int128 CeilDiv(__int128 n, __int128 d) { return n >= 0 ? (n + d - 1) / d : -(-n / d); }
  int64_t MinorOf(int64_t k) const { return int64_t((2 * __int128(k) * M + L) / (2 * __int128(L))); }
  // The first dot whose minor offset is at least m (L when none is), and the
  // last one whose offset is at most m (-1 when none is).
  int64_t FirstFrom(int64_t m) const {
    if (M == 0) return m <= 0 ? 0 : L;
    return int64_t(std::clamp<__int128>(CeilDiv(__int128(L) * (2 * __int128(m) - 1), 2 * __int128(M)), 0, L));
  }
  int64_t LastTo(int64_t m) const {
    if (M == 0) return m >= 0 ? L - 1 : -1;
    return int64_t(std::clamp<__int128>(CeilDiv(__int128(L) * (2 * __int128(m) + 1), 2 * __int128(M)) - 1, -1, L - 1));
  }
};

// Rop2 n times over (n >= 1): per bit a mode is a constant, the destination
// or its inverse, so twice over is as many times over as any even count.
uint32_t Rop2Times(TPenMode m, uint32_t P, uint32_t D, int64_t n) {
  const uint32_t once = Rop2(m, P, D);
  return n % 2 ? once : Rop2(m, P, once);
}

}  // namespace

// Each dot of the walk is a square of the pen's width (one pixel of the dash
// pattern for a thin pen) put down through the pen mode.  Only the lines of
// the minor axis inside the clip are visited, and on each only the pixels the
// squares of its dots cover: a pixel under n squares takes the mode n times.
void TCanvas::DrawLine(TPoint From, TPoint To, uint32_t penPixel) {
  if (From == To) return;
  const TLineDots d(From, To);
  const TRect clip = ClipRect();
  const int64_t uLo = d.XMajor ? clip.Left : clip.Top, uHi = d.XMajor ? clip.Right : clip.Bottom;
  const int64_t vLo = d.XMajor ? clip.Top : clip.Left, vHi = d.XMajor ? clip.Bottom : clip.Right;
  const int64_t w = std::max(1, FPen->Width()), h = (w - 1) / 2;
  const int64_t vEnd = d.V0 + d.Sv * d.MinorOf(d.L - 1);
  const TPenMode mode = FPen->Mode();
  const TPenStyle style = FPen->Style();
  for (int64_t v = std::max(vLo, std::min(d.V0, vEnd) - h), ve = std::min(vHi, std::max(d.V0, vEnd) - h + w); v < ve;
       ++v) {
    // The dots whose squares reach this line.
    const int64_t lo = v + h - w + 1, hi = v + h;
    const int64_t ka = d.FirstFrom(d.Sv > 0 ? lo - d.V0 : d.V0 - hi);
    const int64_t kb = d.LastTo(d.Sv > 0 ? hi - d.V0 : d.V0 - lo);
    if (ka > kb) continue;
    const int64_t ua = d.U0 + d.Su * ka, ub = d.U0 + d.Su * kb;
    for (int64_t u = std::max(uLo, std::min(ua, ub) - h), ue = std::min(uHi, std::max(ua, ub) - h + w); u < ue; ++u) {
      const int64_t k1 = std::max(ka, d.Su > 0 ? u + h - w + 1 - d.U0 : d.U0 - u - h);
      const int64_t k2 = std::min(kb, d.Su > 0 ? u + h - d.U0 : d.U0 - u - h + w - 1);
      if (k1 > k2) continue;
      if (w == 1 && !DashOn(style, k1)) continue;
      const int32_t x = int32_t(d.XMajor ? u : v), y = int32_t(d.XMajor ? v : u);
      FRaster->SetPixel(x, y, Rop2Times(mode, penPixel, FRaster->Pixel(x, y), k2 - k1 + 1));
    }
  }
}

void TCanvas::LineTo(int32_t X, int32_t Y) {
  TPoint from = FPenPos;
  FPenPos = {X, Y};
  if (FRaster && FPen->Style() != psClear) DrawLine(from, FPenPos, ColorToPixel(FPen->Color()));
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
  const TRect clip = ClipRect();
  for (int32_t y = std::max(n.Top, clip.Top), e = std::min(n.Bottom, clip.Bottom); y < e; ++y)
    FillSpan(y, n.Left, n.Right);
  Changed();
}

void TCanvas::FrameRect(const TRect& r) {
  if (!FRaster || r.IsEmpty() || FBrush->Style() == bsClear) return;
  ClippedFrame(*FRaster, ClipRect(), r.Left, r.Top, r.Right, r.Bottom, ColorToPixel(FBrush->Color()));
  Changed();
}

namespace {

// Fills a shape given by an inside test over its bounds with the brush and
// outlines it with the pen: a pixel of the shape is on the outline when a
// pixel up to the pen's width away from it, straight up, down, left or right,
// lies outside.  Every row and column of the three shapes meets them in one
// run, so that is when the pixel the pen's width away lies outside; and only
// the pixels inside the clip are visited.
template <class Inside, class Brush>
void DrawShape(TRaster& r, const TRect& clip, const TRect& b, Inside inside, TPenMode mode, uint32_t penPixel, bool pen,
               int penWidth, Brush brush) {
  const int64_t w = std::max(1, penWidth);
  const TRect area = b.Intersect(clip);
  for (int32_t y = area.Top; y < area.Bottom; ++y)
    for (int32_t x = area.Left; x < area.Right; ++x) {
      if (!inside(x, y)) continue;
      if (pen && (!inside(x - w, y) || !inside(x + w, y) || !inside(x, y - w) || !inside(x, y + w))) {
        r.SetPixel(x, y, Rop2(mode, penPixel, r.Pixel(x, y)));
      } else {
        uint32_t p;
        if (brush(x, y, p)) r.SetPixel(x, y, p);
      }
    }
}

bool InRect(const TRect& b, int64_t x, int64_t y) { return x >= b.Left && x < b.Right && y >= b.Top && y < b.Bottom; }

}  // namespace

void TCanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!FRaster) return;
  TRect b{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
  DrawShape(
      *FRaster, ClipRect(), b, [&](int64_t x, int64_t y) { return InRect(b, x, y); }, FPen->Mode(),
      ColorToPixel(FPen->Color()), FPen->Style() != psClear, FPen->Width(),
      [this](int32_t x, int32_t y, uint32_t& p) { return BrushPixel(x, y, p); });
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
  DrawShape(
      *FRaster, ClipRect(), b, [&](int64_t x, int64_t y) { return InRect(b, x, y) && e(double(x), double(y)); },
      FPen->Mode(), ColorToPixel(FPen->Color()), FPen->Style() != psClear, FPen->Width(),
      [this](int32_t x, int32_t y, uint32_t& p) { return BrushPixel(x, y, p); });
  Changed();
}

void TCanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  if (!FRaster) return;
  TRect b{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2), std::max(Y1, Y2)};
  const int64_t l = b.Left, t = b.Top, r = b.Right, bt = b.Bottom;
  const int64_t ew = std::clamp<int64_t>(X3, 0, r - l), eh = std::clamp<int64_t>(Y3, 0, bt - t);
  TEllipseTest tl(l, t, l + ew, t + eh), tr(r - ew, t, r, t + eh), bl(l, bt - eh, l + ew, bt),
      br(r - ew, bt - eh, r, bt);
  const int64_t hw = ew / 2, hh = eh / 2;
  auto inside = [&](int64_t x, int64_t y) {
    if (!InRect(b, x, y)) return false;
    bool left = x < l + hw, right = x >= r - hw, top = y < t + hh, bottom = y >= bt - hh;
    if (left && top) return tl(double(x), double(y));
    if (right && top) return tr(double(x), double(y));
    if (left && bottom) return bl(double(x), double(y));
    if (right && bottom) return br(double(x), double(y));
    return true;
  };
  DrawShape(*FRaster, ClipRect(), b, inside, FPen->Mode(), ColorToPixel(FPen->Color()), FPen->Style() != psClear,
            FPen->Width(), [this](int32_t x, int32_t y, uint32_t& p) { return BrushPixel(x, y, p); });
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
  const TRect clip = ClipRect();
  for (int32_t y = std::max(top, clip.Top), e = std::min(bottom, clip.Bottom - 1); y <= e; ++y) {
    std::vector<double> xs;
    double sy = y + 0.5;
    for (size_t i = 0; i < Points.size(); ++i) {
      const TPoint& a = Points[i];
      const TPoint& b = Points[(i + 1) % Points.size()];
      if ((a.Y <= sy && b.Y > sy) || (b.Y <= sy && a.Y > sy))
        xs.push_back(a.X + (sy - a.Y) * (double(b.X) - a.X) / (double(b.Y) - a.Y));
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
      const TRect clip = ClipRect();
      const int32_t right = int32_t(std::min<int64_t>(int64_t(X) + e.cx, INT32_MAX));
      for (int64_t y = std::max<int64_t>(Y, clip.Top), ye = std::min<int64_t>(int64_t(Y) + e.cy, clip.Bottom); y < ye;
           ++y)
        FillSpan(int32_t(y), X, right);
    }
    TextRenderer().DrawText(*FRaster, X, Y, *FFont, Text, ClipRect());
  }
  FPenPos = {int32_t(std::min<int64_t>(int64_t(X) + e.cx, INT32_MAX)), Y};
  Changed();
}

void TCanvas::TextRect(const TRect& r, int32_t X, int32_t Y, UnicodeStringView Text) {
  bool had = FHasClip;
  TRect old = FClip;
  SetClipRect(had ? old.Intersect(r) : r);
  if (FRaster && FBrush->Style() != bsClear) {
    const TRect clip = ClipRect();
    for (int32_t y = std::max(r.Top, clip.Top), e = std::min(r.Bottom, clip.Bottom); y < e; ++y)
      FillSpan(y, r.Left, r.Right);
  }
  if (FRaster) TextRenderer().DrawText(*FRaster, X, Y, *FFont, Text, ClipRect());
  FClip = old;
  FHasClip = had;
  Changed();
}

void TCanvas::Draw(int32_t X, int32_t Y, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  // At the end of the coordinate range the graphic is cut there, not wrapped.
  auto end = [](int32_t at, int32_t size) { return int32_t(std::min<int64_t>(int64_t(at) + size, INT32_MAX)); };
  Graphic->Draw(*this, {X, Y, end(X, Graphic->Width()), end(Y, Graphic->Height())});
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
  const int64_t dw = int64_t(Dest.Right) - Dest.Left, dh = int64_t(Dest.Bottom) - Dest.Top;
  const int64_t sw = int64_t(SourceRect.Right) - SourceRect.Left, sh = int64_t(SourceRect.Bottom) - SourceRect.Top;
  for (int32_t y = std::max(Dest.Top, clip.Top); y < std::min(Dest.Bottom, clip.Bottom); ++y) {
    const int64_t sy = SourceRect.Top + (int64_t(y) - Dest.Top) * sh / dh;
    for (int32_t x = std::max(Dest.Left, clip.Left); x < std::min(Dest.Right, clip.Right); ++x) {
      const int64_t sx = SourceRect.Left + (int64_t(x) - Dest.Left) * sw / dw;
      if (sx < 0 || sy < 0 || sx >= Source.Width() || sy >= Source.Height()) continue;
      FRaster->SetPixel(x, y, Rop3(FCopyMode, Source.Pixel(int32_t(sx), int32_t(sy)), FRaster->Pixel(x, y)));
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
