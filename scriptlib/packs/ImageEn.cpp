/*
 * Loads, saves, resamples, crops and pastes raster images and shows them in a view with zoom and a
 * mouse selection. The view owns one bitmap and lends it to its IO and processing helpers, so the
 * three work on the same pixels; a helper with no bitmap attached uses one of its own. A helper
 * that changes the image reports it, by callback or through its view pointer, and ImageChanged
 * then trims the selection and repaints. Selections are kept in image pixels and converted by the
 * zoom factor for painting and mouse input. The database view feeds field bytes into the same
 * loading path.
 */
#include "scriptlib/packs/ImageEn.h"

#include <algorithm>
#include <cmath>

#include "platform/classes/Published.h"
#include "platform/data/DataSet.h"
#include "platform/data/DataSource.h"
#include "platform/data/Field.h"
#include "platform/rtl/Files.h"
#include "platform/ui/Picture.h"
#include "platform/ui/UIBackend.h"

namespace qd4 {

QD4_IMPLEMENT_CLASS(TIEBaseBitmap, TObject) {}
QD4_IMPLEMENT_CLASS(TIEBitmap, TIEBaseBitmap) {}
QD4_IMPLEMENT_CLASS(TIOParamsVals, TObject) {}
QD4_IMPLEMENT_CLASS(TImageEnIO, TComponent) {}
QD4_IMPLEMENT_CLASS(TImageEnProc, TComponent) {}
QD4_IMPLEMENT_CLASS(TIEView, TCustomControl) {}
QD4_IMPLEMENT_CLASS(TImageEnView, TIEView) {
  r.AddProperty(Published(u"MouseInteract", &TImageEnView::MouseInteract, &TImageEnView::SetMouseInteract, tkSet,
                          u"TIEMouseInteract"));
  r.AddProperty(
      Published(u"Background", &TImageEnView::Background, &TImageEnView::SetBackground, tkInteger, u"TColor"));
  r.AddEvent(EventProperty(u"OnViewChange", u"TViewChangeEvent", &TImageEnView::OnViewChange));
}
QD4_IMPLEMENT_CLASS(TImageEn, TImageEnView) {}
QD4_IMPLEMENT_CLASS(TImageEnDBView, TImageEnView) {
  r.AddProperty(Published(u"DataSource", &TImageEnDBView::DataSource, &TImageEnDBView::SetDataSource));
  r.AddProperty(Published(u"DataField", &TImageEnDBView::DataField, &TImageEnDBView::SetDataField));
}

// ---- resampling ----

namespace {

double Sinc(double x) {
  // The limit at zero is 1; without this line the division would be 0 / 0.
  if (x == 0) return 1;
  x *= M_PI;
  return std::sin(x) / x;
}

// A filter kernel and the half-width of its support.
struct TKernel {
  double (*F)(double);
  // Contributions looks no further than this from the centre, so a value smaller than the reach of
  // F would cut the kernel off.
  double Support;
};

// Half open, so that a point exactly between two pixels takes one of them and not both.
double Box(double x) { return x >= -0.5 && x < 0.5 ? 1 : 0; }
double Triangle(double x) {
  x = std::fabs(x);
  return x < 1 ? 1 - x : 0;
}
double Hermite(double x) {
  x = std::fabs(x);
  return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
}
// The two pieces meet at 0.5, where both give 0.5, and the curve reaches zero at 1.5.
double Bell(double x) {
  x = std::fabs(x);
  if (x < 0.5) return 0.75 - x * x;
  if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
  return 0;
}
// The peak is 2/3 and the value at distance 1 is 1/6, so even at an unchanged size a pixel is
// mixed with its neighbours: 1/6 + 2/3 + 1/6 = 1.
double BSpline(double x) {
  x = std::fabs(x);
  if (x < 1) return x * x * (x / 2 - 1) + 2.0 / 3;
  if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6;
  return 0;
}
// Negative between 1 and 2, so a sum can leave the range 0 to 255 near sharp edges; Channel cuts
// it back at the end.
double Lanczos3(double x) {
  x = std::fabs(x);
  return x < 3 ? Sinc(x) * Sinc(x / 3) : 0;
}
// Mitchell-Netravali with B = C = 1/3; Catmull-Rom (B = 0, C = 1/2) for bicubic.
double Cubic(double x, double B, double C) {
  // With B = 0 and C = 1/2 the value is 1 at 0 and 0 at 1, so Catmull-Rom keeps the source pixels
  // at an unchanged size. With 1/3 and 1/3 it is 8/9 and 1/18, which softens slightly.
  x = std::fabs(x);
  if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
  if (x < 2)
    return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
  return 0;
}
double Mitchell(double x) { return Cubic(x, 1.0 / 3, 1.0 / 3); }
double CatmullRom(double x) { return Cubic(x, 0, 0.5); }

enum class TMethod { Nearest, Kernel };

// Sets m as well as returning the kernel. For Nearest the kernel is only a filler, since
// ResampleRaster then picks pixels directly.
TKernel KernelOf(TResampleFilter f, TMethod& m) {
  m = TMethod::Kernel;
  switch (f) {
    case rfNone:
    case rfNearest:
    case rfWICNearestNeighbor: m = TMethod::Nearest; return {Box, 0.5};
    case rfTriangle:
    case rfLinear:
    case rfFastLinear:
    case rfBilinear:
    case rfWICLinear: return {Triangle, 1};
    case rfHermite: return {Hermite, 1};
    case rfBell: return {Bell, 1.5};
    case rfBSpline: return {BSpline, 2};
    case rfLanczos3: return {Lanczos3, 3};
    case rfMitchell: return {Mitchell, 2};
    case rfBicubic:
    case rfWICCubic: return {CatmullRom, 2};
    // These three share the box kernel: plain averaging of the covered pixels when shrinking.
    case rfProjectBW:
    case rfProjectWB:
    case rfWICFant: return {Box, 0.5};
  }
  // Reached only by a value that is none of the cases above.
  return {Box, 0.5};
}

// The weights of each destination index over the source indexes.
struct TContrib {
  // W[j] is the weight of source index First + j.
  int32_t First = 0;
  std::vector<double> W;
};

// Needs src and dst above zero, which ResampleRaster has checked by then. Example with the
// triangle, 4 pixels to 2: scale 0.5, widen 2, support 2. Index 0 has its centre at 1, raw weights
// 0.75, 0.75, 0.25 and 0, and after division by 1.75 they are 3/7, 3/7, 1/7 and 0.
std::vector<TContrib> Contributions(int32_t src, int32_t dst, const TKernel& k) {
  std::vector<TContrib> out(static_cast<size_t>(dst));
  const double scale = double(dst) / src;
  const double widen = scale < 1 ? 1 / scale : 1;  // a shrinking filter spreads over more pixels
  const double support = k.Support * widen;
  for (int32_t i = 0; i < dst; ++i) {
    // Pixels are measured at their middles, hence the 0.5 here and in the kernel argument; without
    // it the image would shift when its size changes.
    const double centre = (i + 0.5) / scale;
    int32_t lo = int32_t(std::floor(centre - support)), hi = int32_t(std::ceil(centre + support));
    // At the borders the range is cut to real pixels. The weight lost outside is made up by the
    // division by sum below.
    lo = std::max(lo, 0);
    hi = std::min(hi, src - 1);
    TContrib& c = out[size_t(i)];
    c.First = lo;
    double sum = 0;
    for (int32_t j = lo; j <= hi; ++j) {
      const double w = k.F((j + 0.5 - centre) / widen);
      c.W.push_back(w);
      sum += w;
    }
    // Guards the division below when the kernel gives no weight to the pixels in range.
    if (sum == 0) {
      // The nearest source pixel alone.
      c.W.assign(c.W.size(), 0);
      const int32_t n = std::clamp(int32_t(centre), lo, hi);
      c.W[size_t(n - lo)] = 1;
    } else {
      // Weights must add up to 1, or a flat colour would come out lighter or darker.
      for (double& w : c.W) w /= sum;
    }
  }
  return out;
}

// Clamps before narrowing: a bare cast would wrap, turning -3 into 253.
uint8_t Channel(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Rejects sizes below 1; an empty source gives a new raster of the asked size with no pixels
// written to it.
TRaster ResampleRaster(const TRaster& Source, int32_t W, int32_t H, TResampleFilter Filter) {
  if (W <= 0 || H <= 0) throw EArgumentException(u"The new size of the image must be positive");
  TRaster out(W, H);
  if (Source.Empty()) return out;
  TMethod m;
  const TKernel k = KernelOf(Filter, m);
  const int32_t sw = Source.Width(), sh = Source.Height();
  if (m == TMethod::Nearest) {
    for (int32_t y = 0; y < H; ++y) {
      // The middle of row y mapped to the source in whole numbers: 4 rows to 2 gives 1 * 4 / 4 = 1
      // and 3 * 4 / 4 = 3. The 64-bit products keep large sizes from overflowing.
      const int32_t sy = std::min(sh - 1, int32_t((int64_t(y) * 2 + 1) * sh / (int64_t(H) * 2)));
      for (int32_t x = 0; x < W; ++x)
        out.Row(y)[x] = Source.Row(sy)[std::min(sw - 1, int32_t((int64_t(x) * 2 + 1) * sw / (int64_t(W) * 2)))];
    }
    return out;
  }
  // Two passes, across then down, in floating point per channel.
  const std::vector<TContrib> cx = Contributions(sw, W, k), cy = Contributions(sh, H, k);
  // Holds W columns by sh rows, four values a pixel. Nothing is rounded or clamped between the
  // passes, so overshoot from the first can still cancel out in the second.
  std::vector<double> mid(size_t(W) * sh * 4);
  for (int32_t y = 0; y < sh; ++y) {
    const uint32_t* row = Source.Row(y);
    for (int32_t x = 0; x < W; ++x) {
      double acc[4] = {0, 0, 0, 0};
      const TContrib& c = cx[size_t(x)];
      for (size_t j = 0; j < c.W.size(); ++j) {
        const uint32_t p = row[c.First + int32_t(j)];
        // The four bytes are filtered separately and alike; the packing after the second pass uses
        // the same shifts, so their order is kept.
        for (int ch = 0; ch < 4; ++ch) acc[ch] += c.W[j] * double((p >> (8 * ch)) & 0xFF);
      }
      std::copy(acc, acc + 4, mid.begin() + (size_t(y) * W + x) * 4);
    }
  }
  for (int32_t y = 0; y < H; ++y) {
    const TContrib& c = cy[size_t(y)];
    for (int32_t x = 0; x < W; ++x) {
      double acc[4] = {0, 0, 0, 0};
      for (size_t j = 0; j < c.W.size(); ++j) {
        // Steps down a column: c.First + j is a source row, and rows of mid are W pixels wide.
        const double* p = &mid[(size_t(c.First + int32_t(j)) * W + x) * 4];
        for (int ch = 0; ch < 4; ++ch) acc[ch] += c.W[j] * p[ch];
      }
      uint32_t px = 0;
      for (int ch = 0; ch < 4; ++ch) px |= uint32_t(Channel(acc[ch])) << (8 * ch);
      out.Row(y)[x] = px;
    }
  }
  return out;
}

// ---- TImageEnIO ----

TImageEnIO::TImageEnIO(TComponent* AOwner)
    : TComponent(AOwner), FParams(new TIOParamsVals), FOwn(new TIEBitmap), FBitmap(FOwn) {}

// Deletes FOwn and not FBitmap, because an attached bitmap belongs to whoever attached it.
TImageEnIO::~TImageEnIO() {
  delete FParams;
  delete FOwn;
}

// The bitmap is borrowed and must stay alive while attached; null goes back to the object's own.
// The callback is replaced on each call, also by an empty one.
void TImageEnIO::Attach(TIEBitmap* Bitmap, std::function<void()> OnChange) {
  FBitmap = Bitmap ? Bitmap : FOwn;
  FOnChange = std::move(OnChange);
}

void TImageEnIO::LoadFromBytes(const uint8_t* Data, size_t Size) {
  // Decoding goes into a local first, so an exception here leaves the bitmap and the parameters as
  // they were.
  TIEImageFile f = IEDecode(Data, Size);
  FBitmap->Assign(f.Raster);
  FParams->Width = f.Raster.Width();
  FParams->Height = f.Raster.Height();
  FParams->FileType = f.FileType;
  // A file that gives no positive resolution counts as 96 dpi.
  FParams->SetDpi(f.Dpi > 0 ? f.Dpi : 96);
  // Last, so that the listener finds both the pixels and the parameters up to date.
  if (FOnChange) FOnChange();
}

// Reads the whole stream from its start, whatever its position was. An empty stream skips the read
// but still goes to the decoder, with size 0.
void TImageEnIO::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  TBytes data(size_t(std::max<int64_t>(0, Stream.Size())));
  if (!data.empty()) Stream.ReadBuffer(data.data(), int64_t(data.size()));
  LoadFromBytes(data.data(), data.size());
}

// Writes at the stream's current position and, unlike SaveToFile, leaves the remembered file type
// alone.
void TImageEnIO::SaveToStream(TStream& Stream, int32_t FileType) {
  const std::vector<uint8_t> bytes =
      IEEncode(FBitmap->Raster(), FileType, FParams->Dpi(), FParams->JPEG_Quality, FParams->PNG_Compression);
  Stream.WriteBuffer(bytes.data(), int64_t(bytes.size()));
}

// The second argument is ignored; the decoder is given only the bytes, not the file name.
void TImageEnIO::LoadFromFile(const UnicodeString& FileName, int32_t) {
  TMemoryStream m;
  m.LoadFromFile(FileName);
  LoadFromBytes(m.Memory(), size_t(m.Size()));
}

void TImageEnIO::SaveToFile(const UnicodeString& FileName, int32_t Format) {
  // A format of 0 or more wins, a negative one means go by the file name, and if that yields
  // ioUnknown the type remembered from the last load or save is used.
  int32_t type = Format >= 0 ? Format : IEFileTypeOfName(FileName);
  if (type == ioUnknown) type = FParams->FileType;
  const std::vector<uint8_t> bytes =
      IEEncode(FBitmap->Raster(), type, FParams->Dpi(), FParams->JPEG_Quality, FParams->PNG_Compression);
  // Written whole or not at all: the old file stays until the new one is complete.
  const UnicodeString part = FileName + u".part";
  {
    // The enclosing block destroys the stream, and so closes the file, before the rename below.
    TFileStream f(part, fmCreate);
    f.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  }
  if (!RenameFile(part, FileName)) {
    DeleteFile(part);
    throw EWriteError(u"Cannot write the image file \"" + FileName + u"\"");
  }
  // Set only after the rename has succeeded, so a failed save does not change the remembered type.
  FParams->FileType = type;
}

void TImageEnIO::PrintImage(double, double, double, double, int32_t, int32_t, int32_t, double, double, double) {
  RaiseNoPrinter();
}

// ---- TImageEnProc ----

TImageEnProc::TImageEnProc(TComponent* AOwner) : TComponent(AOwner), FOwn(new TIEBitmap), FBitmap(FOwn) {}
TImageEnProc::~TImageEnProc() { delete FOwn; }

// Neither pointer is owned. Without a view there is no selection and nobody is told of changes.
void TImageEnProc::Attach(TImageEnView* View, TIEBitmap* Bitmap) {
  FView = View;
  FBitmap = Bitmap ? Bitmap : FOwn;
}

void TImageEnProc::Changed() {
  if (FView) FView->ImageChanged();
}

// An empty rectangle means no selection, and callers read that differently: CropSel does nothing,
// while copying and pasting take the whole image.
TRect TImageEnProc::Selection() const {
  if (FView && FView->HasSelection()) return FView->Selection();
  return {};
}

// A side of -1 is worked out from the other to keep the proportions: 400 x 300 with width 200 and
// height -1 becomes 200 x 150. If both are -1 neither is filled in, and ResampleRaster throws.
void TImageEnProc::Resample(int32_t NewWidth, int32_t NewHeight, int32_t FilterType) {
  if (FilterType < rfNone || FilterType > rfWICFant)
    throw EArgumentException(u"Unknown resampling filter " + AsciiToUnicode(std::to_string(FilterType)));
  const TRaster& r = FBitmap->Raster();
  if (NewWidth == -1 && NewHeight > 0 && r.Height() > 0)
    NewWidth = std::max(1, int32_t(std::lround(double(r.Width()) * NewHeight / r.Height())));
  if (NewHeight == -1 && NewWidth > 0 && r.Width() > 0)
    NewHeight = std::max(1, int32_t(std::lround(double(r.Height()) * NewWidth / r.Width())));
  FBitmap->Assign(ResampleRaster(r, NewWidth, NewHeight, static_cast<TResampleFilter>(FilterType)));
  Changed();
}

bool TImageEnProc::IsClipboardAvailable() {
  TRaster r;
  return UIBackend().ClipboardRaster(r) && !r.Empty();
}

// Replaces the whole image and ignores the selection; SelPasteFromClip is the one that pastes into
// it.
void TImageEnProc::PasteFromClipboard() {
  TRaster r;
  if (!UIBackend().ClipboardRaster(r) || r.Empty()) return;
  FBitmap->Assign(r);
  Changed();
}

void TImageEnProc::CropSel(bool) {
  const TRect s = Selection();
  if (s.IsEmpty()) return;
  const TRaster& src = FBitmap->Raster();
  TRaster out(s.Width(), s.Height());
  // The rows are read with no bounds check here; this relies on Select and ImageChanged keeping
  // the selection inside the image.
  for (int32_t y = 0; y < s.Height(); ++y)
    std::copy(src.Row(s.Top + y) + s.Left, src.Row(s.Top + y) + s.Right, out.Row(y));
  FBitmap->Assign(out);
  // The old rectangle is in coordinates of the uncropped image and means nothing in the new one.
  if (FView) FView->DeSelect();
  Changed();
}

// False only when there is no image. The bitmap is merely read, so no change is reported.
bool TImageEnProc::SelCopyToClip(bool) {
  const TRaster& src = FBitmap->Raster();
  if (src.Empty()) return false;
  TRect s = Selection();
  if (s.IsEmpty()) s = {0, 0, src.Width(), src.Height()};
  TRaster out(s.Width(), s.Height());
  for (int32_t y = 0; y < s.Height(); ++y)
    std::copy(src.Row(s.Top + y) + s.Left, src.Row(s.Top + y) + s.Right, out.Row(y));
  UIBackend().SetClipboardRaster(out);
  return true;
}

void TImageEnProc::SelPasteFromClip(bool, bool MaintainAspectRatio) {
  TRaster clip;
  if (!UIBackend().ClipboardRaster(clip) || clip.Empty()) return;
  TRaster& dst = FBitmap->Raster();
  // With no image to paste into, the clipboard picture becomes the image at its own size.
  if (dst.Empty()) {
    FBitmap->Assign(clip);
    Changed();
    return;
  }
  TRect s = Selection();
  if (s.IsEmpty()) s = {0, 0, dst.Width(), dst.Height()};
  if (MaintainAspectRatio) {
    // The smaller ratio makes the picture fit both ways, and it is then centred. A 40 x 40 picture
    // in a 100 x 50 selection: k = 1.25, so 50 x 50 placed 25 pixels from the left. The result
    // never exceeds the selection, which the row copy below depends on.
    const double k = std::min(double(s.Width()) / clip.Width(), double(s.Height()) / clip.Height());
    const int32_t w = std::max(1, int32_t(std::lround(clip.Width() * k)));
    const int32_t h = std::max(1, int32_t(std::lround(clip.Height() * k)));
    s = Bounds(s.Left + (s.Width() - w) / 2, s.Top + (s.Height() - h) / 2, w, h);
  }
  const TRaster fitted = ResampleRaster(clip, s.Width(), s.Height(), rfBilinear);
  for (int32_t y = 0; y < s.Height(); ++y)
    std::copy(fitted.Row(y), fitted.Row(y) + s.Width(), dst.Row(s.Top + y) + s.Left);
  Changed();
}

// ---- TImageEnView ----

TImageEnView::TImageEnView(TComponent* AOwner)
    : TIEView(AOwner), FBitmap(new TIEBitmap), FIO(new TImageEnIO), FProc(new TImageEnProc) {
  // Both helpers are created without an owner, so the view deletes them itself; the callback holds
  // this and is of use only while the view lives.
  FIO->Attach(FBitmap, [this] { ImageChanged(); });
  FProc->Attach(this, FBitmap);
}

TImageEnView::~TImageEnView() {
  // The helpers go before the bitmap they point at.
  delete FProc;
  delete FIO;
  delete FBitmap;
}

void TImageEnView::SetZoom(double v) {
  // Zoom is a percentage; the lower limit keeps ToImage from dividing by zero.
  v = std::max(v, 0.01);
  if (v == FZoom) return;
  FZoom = v;
  Invalidate();
  OnViewChange(this, 1);
}

void TImageEnView::SetBackground(TColor v) {
  FBackground = v;
  Invalidate();
}

void TImageEnView::Select(const TRect& r) {
  // Cut to the image, since the copying code uses the rectangle as row and column offsets.
  FSelection = r.Intersect({0, 0, FBitmap->Width(), FBitmap->Height()});
  Invalidate();
}

void TImageEnView::DeSelect() {
  FSelection = {};
  Invalidate();
}

void TImageEnView::Clear() {
  FBitmap->Assign(TRaster());
  FSelection = {};
  Invalidate();
}

// Called after the bitmap has changed: a smaller image may no longer contain the selection, so it
// is cut to what still fits.
void TImageEnView::ImageChanged() {
  FSelection = FSelection.Intersect({0, 0, FBitmap->Width(), FBitmap->Height()});
  Invalidate();
}

// Null clears the view, and so in effect does a picture without a graphic, as r stays empty. An
// unsupported type throws before the bitmap is touched.
void TImageEnView::Assign(TObject* Source) {
  if (!Source) {
    Clear();
    return;
  }
  TRaster r;
  if (auto* v = dynamic_cast<TImageEnView*>(Source)) r = v->IEBitmap()->Raster();
  else if (auto* b = dynamic_cast<TIEBaseBitmap*>(Source)) r = b->Raster();
  else if (auto* g = dynamic_cast<TGraphic*>(Source)) g->GetRaster(r);
  else if (auto* p = dynamic_cast<TPicture*>(Source)) {
    if (p->Graphic()) p->Graphic()->GetRaster(r);
  } else {
    throw EConvertError(u"Cannot assign a " + Source->ClassName() + u" to a " + ClassName());
  }
  FBitmap->Assign(r);
  ImageChanged();
}

void TImageEnView::Paint() {
  TCanvas* c = Canvas();
  if (!c) return;
  c->Brush()->SetColor(FBackground);
  c->FillRect(ClientRect());
  const TRaster& r = FBitmap->Raster();
  if (r.Empty()) return;
  // 100 is one to one; a 301 pixel wide image at 50 gives 150.5, rounded to 151. The minimum of 1
  // keeps a tiny image visible.
  const int32_t w = std::max(1, int32_t(std::lround(r.Width() * FZoom / 100)));
  const int32_t h = std::max(1, int32_t(std::lround(r.Height() * FZoom / 100)));
  c->DrawRaster({0, 0, w, h}, r, {0, 0, r.Width(), r.Height()});
  if (HasSelection()) {
    // The selection is kept in image pixels, so it is scaled by the factor used for the image and
    // follows it at any zoom.
    const double k = FZoom / 100;
    c->Brush()->SetColor(clHighlight);
    c->FrameRect({int32_t(std::lround(FSelection.Left * k)), int32_t(std::lround(FSelection.Top * k)),
                  int32_t(std::lround(FSelection.Right * k)), int32_t(std::lround(FSelection.Bottom * k))});
  }
}

TPoint TImageEnView::ToImage(int32_t X, int32_t Y) const {
  const double k = FZoom / 100;
  // Rounds down rather than toward zero, so a point just outside the left edge does not count as
  // pixel 0: at zoom 200, X = -1 gives -1. Select cuts such values off later.
  return {int32_t(std::floor(X / k)), int32_t(std::floor(Y / k))};
}

void TImageEnView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // Selecting comes before zooming when both are on: the left button then selects, and other
  // buttons still zoom out.
  if ((FMouseInteract & miSelect) && Button == mbLeft) {
    FSelecting = true;
    FAnchor = ToImage(X, Y);
    DeSelect();
  } else if (FMouseInteract & miZoom) {
    SetZoom(Button == mbLeft ? FZoom * 2 : FZoom / 2);
  }
  TIEView::MouseDown(Button, Shift, X, Y);
}

void TImageEnView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  if (FSelecting) {
    const TPoint p = ToImage(X, Y);
    // The points are sorted so that dragging works in any direction, and 1 is added because Right
    // and Bottom are exclusive. Anchor (10, 10) and pointer (4, 12) give 4, 10, 11, 13, which is 7
    // x 3 pixels with both end points inside.
    Select({std::min(FAnchor.X, p.X), std::min(FAnchor.Y, p.Y), std::max(FAnchor.X, p.X) + 1,
            std::max(FAnchor.Y, p.Y) + 1});
  }
  TIEView::MouseMove(Shift, X, Y);
}

void TImageEnView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  if (FSelecting && Button == mbLeft) {
    // Must run while FSelecting is still set, so that the release point counts; a click without a
    // drag therefore selects the single pixel under it.
    MouseMove(Shift, X, Y);
    FSelecting = false;
  }
  TIEView::MouseUp(Button, Shift, X, Y);
}

// ---- TImageEnDBView ----

TImageEnDBView::~TImageEnDBView() {
  // The data source may outlive this view and must not notify it afterwards.
  if (FDataSource) FDataSource->RemoveFreeNotification(this);
}

void TImageEnDBView::SetDataSource(TDataSource* v) {
  if (FDataSource == v) return;
  // The old source is released before the new one is taken on; null simply disconnects.
  if (FDataSource) FDataSource->RemoveFreeNotification(this);
  FDataSource = v;
  if (v) v->FreeNotification(this);
}

void TImageEnDBView::Notification(TComponent* AComponent, TOperation Operation) {
  TImageEnView::Notification(AComponent, Operation);
  // Drops the pointer when the data source goes away, so that later calls find null and not a dead
  // object.
  if (Operation == opRemove && AComponent == FDataSource) FDataSource = nullptr;
}

// Loads only when called; nothing here follows the dataset from record to record. A null or empty
// field clears the view, and other data goes through the IO helper, whose callback trims the
// selection and repaints.
void TImageEnDBView::LoadPicture() {
  if (!FDataSource || !FDataSource->DataSet()) throw EInvalidOperation(u"Missing data source or dataset");
  TField* f = FDataSource->DataSet()->FieldByName(FDataField);
  const TBytes data = f->IsNull() ? TBytes() : f->AsBytes();
  if (data.empty()) {
    Clear();
    return;
  }
  IO()->LoadFromBytes(data.data(), data.size());
}

}  // namespace qd4
