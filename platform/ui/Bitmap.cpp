/*
 * Keeps a picture's pixels in one raster that its canvas draws on directly, and reports changes
 * through Changed(). Loading and saving go through the bmp codec; drawing hands the whole raster
 * to the target canvas or, for a transparent bitmap, copies it pixel by pixel. The canvas holds
 * the address of FRaster, so the methods replace its contents and leave the object itself in
 * place.
 */
#include "platform/ui/Bitmap.h"

#include "platform/ui/BmpFormat.h"
#include "platform/ui/Filer.h"
#include "platform/ui/Picture.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TBitmap, TGraphic) {
  r.AddProperty(
      Published(u"PixelFormat", &TBitmap::PixelFormat, &TBitmap::SetPixelFormat, tkEnumeration, u"TPixelFormat"));
  r.AddProperty(
      Published(u"TransparentColor", &TBitmap::TransparentColor, &TBitmap::SetTransparentColor, tkInteger, u"TColor"));
  r.AddProperty(Published(u"TransparentMode", &TBitmap::TransparentMode, &TBitmap::SetTransparentMode, tkEnumeration,
                          u"TTransparentMode"));
}

TBitmap::TBitmap() : FCanvas(new TCanvas) {
  FCanvas->SetRaster(&FRaster);
  FCanvas->OnChange = TNotifyEvent([this](TObject*) { Changed(); }, this);
}

TBitmap::~TBitmap() { delete FCanvas; }

void TBitmap::SetSize(int32_t w, int32_t h) {
  if (w == FRaster.Width() && h == FRaster.Height()) return;
  FRaster.SetSize(w, h);
  Changed();
}

void TBitmap::SetRaster(const TRaster& r) {
  FRaster = r;
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat v) {
  // A value beyond the enumeration falls back to pfDevice.
  if (v > pfCustom) v = pfDevice;
  if (v == FPixelFormat) return;
  FPixelFormat = v;
  Changed();
}

TColor TBitmap::TransparentColor() const {
  if (FTransparentMode == tmFixed && FTransparentColor != clDefault) return FTransparentColor;
  if (FRaster.Empty()) return clDefault;
  // Rows count from the top, so Height() - 1 is the bottom row.
  return PixelToColor(FRaster.Pixel(0, FRaster.Height() - 1));
}

void TBitmap::SetTransparentColor(TColor v) {
  FTransparentColor = v;
  // Setting clDefault returns to tmAuto, where the colour follows the bottom-left pixel.
  FTransparentMode = v == clDefault ? tmAuto : tmFixed;
  Changed();
}

void TBitmap::SetTransparentMode(TTransparentMode v) {
  if (v == FTransparentMode) return;
  FTransparentMode = v;
  if (v == tmAuto) FTransparentColor = clDefault;
  Changed();
}

void TBitmap::Draw(TCanvas& Canvas, const TRect& Rect) {
  if (FRaster.Empty()) return;
  if (!Transparent()) {
    Canvas.DrawRaster(Rect, FRaster, {0, 0, FRaster.Width(), FRaster.Height()});
    return;
  }
  // Transparent: copy through a raster whose transparent pixels are the target's.
  TRaster* dest = Canvas.Raster();
  // An empty Rect must leave here, since its width and height are the divisors below.
  if (!dest || Rect.IsEmpty()) return;
  uint32_t key = ColorToPixel(TransparentColor()) & 0xFFFFFF;
  TRect clip = Canvas.ClipRect();
  const int64_t rw = int64_t(Rect.Right) - Rect.Left, rh = int64_t(Rect.Bottom) - Rect.Top;
  for (int32_t y = std::max(Rect.Top, clip.Top); y < std::min(Rect.Bottom, clip.Bottom); ++y) {
    // Scales by nearest pixel, in 64 bits so that the product cannot overflow. With a bitmap 2
    // high in a Rect 4 high, target rows 0 to 3 take source rows 0, 0, 1, 1.
    int32_t sy = int32_t((int64_t(y) - Rect.Top) * FRaster.Height() / rh);
    for (int32_t x = std::max(Rect.Left, clip.Left); x < std::min(Rect.Right, clip.Right); ++x) {
      int32_t sx = int32_t((int64_t(x) - Rect.Left) * FRaster.Width() / rw);
      uint32_t p = FRaster.Pixel(sx, sy);
      // The key is compared without alpha; pixels with alpha 0 are skipped too, and the others are
      // written opaque.
      if ((p & 0xFFFFFF) != key && (p >> 24) != 0) dest->SetPixel(x, y, p | 0xFF000000u);
    }
  }
}

void TBitmap::LoadFromStream(TStream& Stream) {
  int64_t n = Stream.Size() - Stream.Position();
  if (n <= 0) throw EInvalidGraphic(u"Bitmap image is not valid");
  std::vector<uint8_t> b(static_cast<size_t>(n));
  Stream.ReadBuffer(b.data(), n);
  // Decodes into a local raster first, so a bad file raises before the old pixels are touched.
  // Everything left in the stream has been consumed by then.
  TRaster r = bmp::Decode(b.data(), b.size());
  FRaster = std::move(r);
  if (FPixelFormat == pfDevice) FPixelFormat = pf24bit;
  Changed();
}

void TBitmap::SaveToStream(TStream& Stream) {
  std::vector<uint8_t> b = bmp::Encode(FRaster, FPixelFormat == pf32bit ? 32 : 24);
  Stream.WriteBuffer(b.data(), int64_t(b.size()));
}

void TBitmap::Assign(const TPersistent* Source) {
  if (auto* p = dynamic_cast<const TPicture*>(Source)) {
    // Calls itself again with the picture's graphic, which then takes one of the branches below.
    if (p->Graphic()) Assign(p->Graphic());
    else SetSize(0, 0);
    return;
  }
  if (auto* b = dynamic_cast<const TBitmap*>(Source)) {
    FRaster = b->FRaster;
    FPixelFormat = b->FPixelFormat;
    FTransparentColor = b->FTransparentColor;
    FTransparentMode = b->FTransparentMode;
    SetTransparent(b->Transparent());
    Changed();
    return;
  }
  if (auto* g = dynamic_cast<const TGraphic*>(Source)) {
    g->GetRaster(FRaster);
    Changed();
    return;
  }
  if (!Source) {
    SetSize(0, 0);
    return;
  }
  inherited::Assign(Source);
}

void TBitmap::DefineProperties(TFiler& Filer) {
  Filer.DefineBinaryProperty(
      u"Data", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !FRaster.Empty());
}

}  // namespace qd4
