// TJPEGImage: a picture in the JPEG file format, coded by libjpeg.
//
// The image keeps the bytes it was loaded from and saves them unchanged; an
// image assigned from pixels (a bitmap) is coded when it is saved, at
// CompressionQuality (1..100).  Its size follows its pixels and cannot be set.
#pragma once

#include <vector>

#include "platform/classes/Streamable.h"
#include "platform/ui/Graphic.h"

namespace qd4 {

enum TJPEGPerformance : uint8_t { jpBestQuality, jpBestSpeed };

namespace jpeg {
// Raise EInvalidGraphic with libjpeg's message for data they cannot code.
TRaster Decode(const uint8_t* Data, size_t Size);
std::vector<uint8_t> Encode(const TRaster& Raster, int Quality, bool Grayscale = false, bool Progressive = false);
}  // namespace jpeg

class TJPEGImage : public TGraphic, public TStreamable {
  QD4_DECLARE_CLASS(TJPEGImage, TGraphic)

 public:
  TJPEGImage() = default;

  int32_t Width() const override { return FRaster.Width(); }
  int32_t Height() const override { return FRaster.Height(); }
  // EInvalidGraphicOperation "Cannot change the size of a JPEG image".
  void SetWidth(int32_t v) override;
  void SetHeight(int32_t v) override;

  int32_t CompressionQuality() const { return FQuality; }
  void SetCompressionQuality(int32_t v);
  bool Grayscale() const { return FGrayscale; }
  void SetGrayscale(bool v);
  bool ProgressiveEncoding() const { return FProgressive; }
  void SetProgressiveEncoding(bool v) { FProgressive = v; }
  TJPEGPerformance Performance() const { return FPerformance; }
  void SetPerformance(TJPEGPerformance v) { FPerformance = v; }

  // Codes the pixels now (an image loaded from bytes keeps its bytes).
  void Compress();
  const std::vector<uint8_t>& Data() const { return FData; }

  void Draw(TCanvas& Canvas, const TRect& Rect) override;
  void GetRaster(TRaster& Out) const override { Out = FRaster; }
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void Assign(const TPersistent* Source) override;

  void DefineProperties(TFiler& Filer) override;

 private:
  std::vector<uint8_t> FData;  // empty until loaded or compressed
  TRaster FRaster;
  int32_t FQuality = 90;
  bool FGrayscale = false;
  bool FProgressive = false;
  TJPEGPerformance FPerformance = jpBestQuality;
};

}  // namespace qd4
