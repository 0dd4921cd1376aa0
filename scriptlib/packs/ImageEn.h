// The imaging components: bitmaps, the input and output component with its
// parameters, the processing component, and the image views.
//
// A view (TImageEnView) owns its bitmap, its IO and its Proc, which work on
// that bitmap; a TImageEnIO or TImageEnProc made on its own works on a bitmap
// of its own.  The view paints its bitmap at Zoom percent from its top-left
// corner on its colour, and the selection as a frame; with miSelect in
// MouseInteract a drag of the left button selects a rectangle of the image,
// with miZoom a left click zooms in and a right click out.
//
// Loading fills the parameters (Width, Height, FileType, Dpi) from the file;
// saving uses FileType or the file name's extension, Dpi and PNG_Compression
// (ImageEnFormats.h).  Resample scales the bitmap with one of the pack's
// filters; an unknown filter number raises EArgumentException.  PrintImage
// needs a printer, which this platform does not have: it raises EPrinter.
#pragma once

#include "platform/classes/Event.h"
#include "platform/classes/Streams.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/NoPrinter.h"
#include "scriptlib/packs/ImageEnFormats.h"

namespace qd4 {

// TIEMouseInteract bits.
inline constexpr uint32_t miZoom = 1, miScroll = 2, miSelect = 4, miSelectPolygon = 8, miSelectCircle = 16,
                          miSelectZoom = 32, miSelectMagicWand = 64, miSelectLasso = 128, miMoveLayers = 256,
                          miResizeLayers = 512, miRotateLayers = 1024, miMovingScroll = 2048;

// The resampling filters, by the pack's numbers.
enum TResampleFilter : uint8_t {
  rfNone,
  rfTriangle,
  rfHermite,
  rfBell,
  rfBSpline,
  rfLanczos3,
  rfMitchell,
  rfNearest,
  rfLinear,
  rfFastLinear,
  rfBilinear,
  rfBicubic,
  rfProjectBW,
  rfProjectWB,
  rfWICNearestNeighbor,
  rfWICLinear,
  rfWICCubic,
  rfWICFant
};
// The raster scaled to W x H (both positive); filters without a kernel of
// their own share the nearest, linear, cubic or area-average one.
TRaster ResampleRaster(const TRaster& Source, int32_t W, int32_t H, TResampleFilter Filter);

class TIEBaseBitmap : public TObject {
  QD4_DECLARE_CLASS(TIEBaseBitmap, TObject)

 public:
  int32_t Width() const { return FRaster.Width(); }
  int32_t Height() const { return FRaster.Height(); }
  TRaster& Raster() { return FRaster; }
  const TRaster& Raster() const { return FRaster; }

 protected:
  TRaster FRaster;
};

class TIEBitmap : public TIEBaseBitmap {
  QD4_DECLARE_CLASS(TIEBitmap, TIEBaseBitmap)

 public:
  void Assign(const TRaster& r) { FRaster = r; }
};

class TIOParamsVals : public TObject {
  QD4_DECLARE_CLASS(TIOParamsVals, TObject)

 public:
  int32_t Width = 0, Height = 0, FileType = ioUnknown, PNG_Compression = 5, JPEG_Quality = 80;
  double J2000_Rate = 0.015;
  int32_t DpiX = 96, DpiY = 96;
  int32_t Dpi() const { return DpiX; }
  // Both resolutions; the pack's resolution setter.
  void SetDpi(int32_t v) { DpiX = DpiY = v; }
};

class TImageEnIO : public TComponent {
  QD4_DECLARE_CLASS(TImageEnIO, TComponent)

 public:
  explicit TImageEnIO(TComponent* AOwner = nullptr);
  ~TImageEnIO() override;

  TIOParamsVals* Params() const { return FParams; }
  TIEBitmap* IEBitmap() const { return FBitmap; }
  // Works on Bitmap (not owned) instead of its own; OnChange hears of new images.
  void Attach(TIEBitmap* Bitmap, std::function<void()> OnChange);

  // From the stream's beginning; the type from the data.
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream, int32_t FileType);
  // Format -1: by content when loading, by extension (else FileType) when saving.
  void LoadFromFile(const UnicodeString& FileName, int32_t Format = -1);
  void SaveToFile(const UnicodeString& FileName, int32_t Format = -1);
  void LoadFromBytes(const uint8_t* Data, size_t Size);
  void PrintImage(double MarginLeft, double MarginTop, double MarginRight, double MarginBottom, int32_t VerticalPos,
                  int32_t HorizontalPos, int32_t Size, double SpecWidth, double SpecHeight, double GammaCorrection);

 private:
  TIOParamsVals* FParams;
  TIEBitmap* FOwn;
  TIEBitmap* FBitmap;
  std::function<void()> FOnChange;
};

class TImageEnView;

class TImageEnProc : public TComponent {
  QD4_DECLARE_CLASS(TImageEnProc, TComponent)

 public:
  explicit TImageEnProc(TComponent* AOwner = nullptr);
  ~TImageEnProc() override;

  TIEBitmap* AttachedIEBitmap() const { return FBitmap; }
  void Attach(TImageEnView* View, TIEBitmap* Bitmap);

  // -1 for one side keeps the aspect ratio from the other.
  void Resample(int32_t NewWidth, int32_t NewHeight, int32_t FilterType = rfNone);
  bool IsClipboardAvailable();
  // The clipboard's picture becomes the image.
  void PasteFromClipboard();
  // The selection becomes the image; nothing without a selection.
  void CropSel(bool TransparencyOnly = false);
  // The selection (the whole image without one) onto the clipboard; false for an empty image.
  bool SelCopyToClip(bool UseInternalFormat = true);
  // The clipboard's picture stretched into the selection (the whole image
  // without one), fitted inside it when MaintainAspectRatio.
  void SelPasteFromClip(bool MergeAlpha = true, bool MaintainAspectRatio = false);

 private:
  TRect Selection() const;
  void Changed();
  TIEBitmap* FOwn;
  TIEBitmap* FBitmap;
  TImageEnView* FView = nullptr;
};

using TIEViewChangeEvent = TEvent<void(TObject* Sender, int32_t Change)>;

class TIEView : public TCustomControl {
  QD4_DECLARE_CLASS(TIEView, TCustomControl)

 public:
  using TCustomControl::TCustomControl;
};

class TImageEnView : public TIEView {
  QD4_DECLARE_CLASS(TImageEnView, TIEView)

 public:
  explicit TImageEnView(TComponent* AOwner = nullptr);
  ~TImageEnView() override;

  TIEBitmap* IEBitmap() const { return FBitmap; }
  TImageEnIO* IO() const { return FIO; }
  TImageEnProc* Proc() const { return FProc; }
  double Zoom() const { return FZoom; }
  // A percentage, at least 0.01; OnViewChange(1) follows a change.
  void SetZoom(double v);
  uint32_t MouseInteract() const { return FMouseInteract; }
  void SetMouseInteract(uint32_t v) { FMouseInteract = v; }
  TColor Background() const { return FBackground; }
  void SetBackground(TColor v);

  bool HasSelection() const { return !FSelection.IsEmpty(); }
  // In image pixels, inside the image.
  TRect Selection() const { return FSelection; }
  void Select(const TRect& r);
  void DeSelect();
  // An empty image, no selection.
  void Clear();
  // A view's, a bitmap's or a graphic's pixels.
  void Assign(TObject* Source);
  // The image changed: the selection is clipped to it and the view repaints.
  void ImageChanged();

  TIEViewChangeEvent OnViewChange;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;

 private:
  TPoint ToImage(int32_t X, int32_t Y) const;
  TIEBitmap* FBitmap;
  TImageEnIO* FIO;
  TImageEnProc* FProc;
  double FZoom = 100;
  uint32_t FMouseInteract = 0;
  TColor FBackground = clBtnFace;
  TRect FSelection{};
  bool FSelecting = false;
  TPoint FAnchor{};
};

class TImageEn : public TImageEnView {
  QD4_DECLARE_CLASS(TImageEn, TImageEnView)

 public:
  using TImageEnView::TImageEnView;
};

// A view of the picture in a dataset's BLOB field.
class TDataSource;

class TImageEnDBView : public TImageEnView {
  QD4_DECLARE_CLASS(TImageEnDBView, TImageEnView)

 public:
  explicit TImageEnDBView(TComponent* AOwner = nullptr) : TImageEnView(AOwner) {}
  ~TImageEnDBView() override;

  TDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TDataSource* v);
  const UnicodeString& DataField() const { return FDataField; }
  void SetDataField(const UnicodeString& v) { FDataField = v; }
  // The current record's field into the view: an empty field clears it; no
  // data source raises EInvalidOperation, an unknown field the dataset's error.
  void LoadPicture();

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TDataSource* FDataSource = nullptr;
  UnicodeString FDataField;
};

}  // namespace qd4
