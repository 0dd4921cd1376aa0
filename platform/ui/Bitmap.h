// TBitmap: a raster picture in the BMP file format, with a canvas to draw on it.
//
// A new bitmap is empty; a size change keeps the pixels that still fit and
// paints new ones white.  Saving writes 32 bits per pixel for pf32bit and 24
// otherwise.  A transparent bitmap does not draw the pixels of its transparent
// colour: the bottom-left pixel unless TransparentColor is set (tmFixed).
#pragma once

#include "platform/classes/Streamable.h"
#include "platform/ui/Graphic.h"

namespace qd4 {

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode : uint8_t { tmAuto, tmFixed };

class TBitmap : public TGraphic, public TStreamable {
  QD4_DECLARE_CLASS(TBitmap, TGraphic)

 public:
  TBitmap();
  ~TBitmap() override;

  int32_t Width() const override { return FRaster.Width(); }
  int32_t Height() const override { return FRaster.Height(); }
  void SetWidth(int32_t v) override { SetSize(v, FRaster.Height()); }
  void SetHeight(int32_t v) override { SetSize(FRaster.Width(), v); }
  void SetSize(int32_t w, int32_t h);

  TCanvas* Canvas() const { return FCanvas; }
  TRaster& Raster() { return FRaster; }
  const TRaster& Raster() const { return FRaster; }
  // Replaces the pixels (the canvas keeps drawing on them).
  void SetRaster(const TRaster& r);

  TPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TPixelFormat v);
  TColor TransparentColor() const;
  void SetTransparentColor(TColor v);
  TTransparentMode TransparentMode() const { return FTransparentMode; }
  void SetTransparentMode(TTransparentMode v);

  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  void GetRaster(TRaster& Out) const override { Out = FRaster; }
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  // Other graphics (a JPEG image) by their pixels; a picture by its graphic.
  void Assign(const TPersistent* Source) override;

  // "Data": the bitmap in the form stream.
  void DefineProperties(TFiler& Filer) override;

 private:
  TRaster FRaster;
  TCanvas* FCanvas;
  TPixelFormat FPixelFormat = pfDevice;
  TColor FTransparentColor = clDefault;
  TTransparentMode FTransparentMode = tmAuto;
};

}  // namespace qd4
